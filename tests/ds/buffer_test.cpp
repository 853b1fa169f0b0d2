// Typed items in a growing buffer: the bytes each type writes and the value it reads back.
#include <gtest/gtest.h>
#include <cstdint>
#include <vector>
#include "files/buffer.h"

namespace {

// The value read back can differ from the one written, since narrowing to the type's width is part
// of the check.
struct ItemCase {
    int type;
    double written;
    std::vector<uint8_t> bytes;
    double read;
};

TEST(Buffer, each_number_type_writes_its_width_little_endian_and_reads_back)
{
    // U8 keeps 300 - 256 = 44 and U16 keeps 65537 - 65536 = 1, while S32 turns 2147483648 into the
    // sign bit alone, which reads back negative.
    const ItemCase cases[] = {
        {BUFFER_U8, 300, {0x2C}, 44},                          // low bits of an integer out of range
        {BUFFER_S8, -1, {0xFF}, -1},
        {BUFFER_BOOL, 1, {0x01}, 1},
        {BUFFER_U16, 65537, {0x01, 0x00}, 1},
        {BUFFER_S16, -2, {0xFE, 0xFF}, -2},
        {BUFFER_U32, -1, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
        {BUFFER_S32, 2147483648.0, {0x00, 0x00, 0x00, 0x80}, -2147483648.0},
        {BUFFER_F32, 0.5, {0x00, 0x00, 0x00, 0x3F}, 0.5},
        {BUFFER_F64, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}, 1.0},
    };
    for (const ItemCase& c : cases) {
        // A fresh buffer for each case makes the used size the width of that single item.
        IBuffer buffer;
        buffer.Write(c.type, Value_Real(c.written));
        ASSERT_EQ(buffer.GetUsedSize(), int64_t(c.bytes.size())) << c.type;
        EXPECT_EQ(std::vector<uint8_t>(buffer.GetData(), buffer.GetData() + buffer.GetUsedSize()), c.bytes) << c.type;
        buffer.Seek(0, 0);
        RValue out = Value_Undefined();
        ASSERT_EQ(buffer.Read(c.type, out), 0) << c.type;
        EXPECT_EQ(Value_Kind(out), VALUE_REAL) << c.type;
        EXPECT_EQ(out.real, c.read) << c.type;
    }
}

TEST(Buffer, an_item_running_past_the_end_reads_nothing)
{
    IBuffer buffer;
    buffer.Write(BUFFER_U8, Value_Real(7));
    buffer.Seek(0, 0);
    // The 3 shows that a failed read still overwrites its output: S16 needs two bytes and one is
    // there, so out becomes -3.
    RValue out = Value_Real(3);
    EXPECT_EQ(buffer.Read(BUFFER_S16, out), -1);
    EXPECT_EQ(Value_Kind(out), VALUE_REAL);
    EXPECT_EQ(out.real, -3);
    EXPECT_EQ(buffer.Tell(), 0);
}

TEST(Buffer, seek_saturates_in_the_32_bit_range_even_for_offsets_at_the_int64_limits)
{
    IBuffer buffer;
    buffer.Write(BUFFER_U32, Value_Real(1));
    // Base 0 counts from the start, 1 from the current position, and 2 backwards from the end:
    // with 4 bytes, offset 1 gives 3 and -2 stays at 4.
    const struct { int base; int64_t offset; int64_t at; } cases[] = {
        {1, INT64_MAX, INT32_MAX}, {2, INT64_MAX, 0}, {0, INT64_MAX, INT32_MAX}, {0, INT64_MIN, 0}, {2, -2, 4},
        {2, 1, 3}, {1, INT64_MIN, 0},
    };
    for (const auto& c : cases) {
        // From position 4, adding INT64_MAX would overflow 64 bits.
        buffer.Seek(2, 0);   // at the end
        buffer.Seek(c.base, c.offset);
        EXPECT_EQ(buffer.Tell(), c.at) << c.base << " " << c.offset;
    }
}

}  // namespace
