/*
 * Pins how a 32-bit instruction word is laid out: words put together by the make helpers, or
 * written as raw hex, go back through the accessors, and two tables fix the byte sizes for each of
 * the 16 type codes.
 */
#include <gtest/gtest.h>
#include "script/vm_words.h"

TEST(InstructionWords, fields_and_lengths)
{
    // An operand flag with a type that has no operand: the next word follows at +4.
    for (uint8_t t = 8; t < 16; ++t) EXPECT_EQ(VM_InstructionLength(VM_MakeWord(0xC0, t, 0, 0)), 4);
    EXPECT_EQ(VM_InstructionLength(VM_MakeWord(0xC0, VMT_DOUBLE, 0, 0)), 12);
    EXPECT_EQ(VM_InstructionLength(VM_MakeWord(0xC0, VMT_VALUE, 0, 0)), 8);
    // Opcode 0x0C carries no operand, so the double type adds nothing: 4 bytes, not 12.
    EXPECT_EQ(VM_InstructionLength(VM_MakeWord(0x0C, VMT_DOUBLE, 0, 0)), 4);
    EXPECT_EQ(VM_ImmSigned(VM_MakeWord(0x84, VMT_ERROR, 0, 0xFFFF)), -1);
    EXPECT_EQ(VM_BranchOffset(VM_MakeBranch(0xB6, 1)), 1);
    EXPECT_EQ(VM_BranchOffset(VM_MakeBranch(0xB6, 0)), 0);
    EXPECT_EQ(VM_BranchOffset(VM_MakeBranch(0xB6, -1)), -1);
    // Bit 22 acts as the sign: 0x400000 reads as -4194304.
    EXPECT_EQ(VM_BranchOffset(0xB6400000u), -4194304);
    EXPECT_EQ(VM_Opcode(0xFF000000u), VMOP_BREAK);
    EXPECT_EQ(VM_Opcode(0xD9000000u), VMOP_CALL);
    EXPECT_EQ(VM_Type2(VM_MakeWord(0x0C, 2, 0, 0)), 0);
    EXPECT_EQ(VM_Type2(VM_MakeWord(0x0C, 0, 2, 0)), 2);
    EXPECT_EQ(VM_Mode(VM_MakeWord(0x15, 0, 0, 0x0300)), 3);
}

TEST(InstructionWords, item_sizes_come_from_one_table)
{
    const int32_t expected[16] = {8, 4, 4, 8, 4, 16, int32_t(sizeof(void*)), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t t = 0; t < 16; ++t) EXPECT_EQ(VM_DataTypeSize(t), expected[t]) << int(t);
    // Types 5 to 7 differ from the item sizes.
    const int32_t operands[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t t = 0; t < 16; ++t) EXPECT_EQ(VM_OperandSize(t), operands[t]) << int(t);
}
