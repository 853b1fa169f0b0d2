#include <gtest/gtest.h>
#include "core/value.h"

TEST(Value, real_copy_keeps_all_eight_payload_bytes)
{
    RValue a = Value_Int64(0x123456789ABCDEF0ll);
    RValue b = Value_Undefined();
    Value_Assign(b, a);
    EXPECT_EQ(b.v64, 0x123456789ABCDEF0ll);
    EXPECT_EQ(Value_Kind(b), VALUE_INT64);
}
