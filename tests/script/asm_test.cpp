/*
 * Checks the assembler by turning short texts into words and comparing them bit for bit. Single
 * instructions are held in a table, with resolver callbacks in place of the real name lookups, so
 * the expected ids are fixed numbers. Labels, the caller's string table and the exact error texts
 * need longer inputs and are tested apart. The last test gives no resolver and compares the
 * assembled ids with those of the built-in variable table.
 */
#include <gtest/gtest.h>
#include "asm.h"
#include "core/variables.h"
#include "script/vm_words.h"
#include "world/global_variables.h"

TEST(Assembler, encodes_every_instruction_form)
{
    AsmOptions options;
    // Only x resolves; false tells the assembler that the name is unknown, and id is then left
    // unset.
    options.resolveVariable = [](const std::string& name, int32_t& id) {
        if (name != "x") return false;
        id = 100003;
        return true;
    };
    options.resolveFunction = [](const std::string& name, int32_t& id) {
        if (name != "show_debug_message") return false;
        id = 42;
        return true;
    };
    // The scope fills the low 16 bits of the first word: self is -1 (FFFF), global -5 (FFFB),
    // local -7 (FFF9), and instance 100005 is stored as 5. The id 100003 is 0x186A3, the low
    // digits of the second word, whose top bits vary with scope, [] and noconfig. A branch offset
    // has 23 bits, so pushenv -1 ends in 7FFFFF and the object flag is the bit above it.
    const struct { const char* text; std::vector<uint32_t> words; } cases[] = {
        {"push.i 5", {0xC0020000u, 5}},
        {"push.e -1", {0xC00FFFFFu}},
        {"push.i.e -1", {0x840FFFFFu}},
        {"push.v self.x", {0xC005FFFFu, 0xA00186A3u}},
        {"push.v global.x[]", {0xC005FFFBu, 0x200186A3u}},
        {"push.v stack.#100003", {0xC0050000u, 0x800186A3u}},
        {"push.v 100005.x", {0xC0050005u, 0xE00186A3u}},
        {"push.l.v local.x", {0xC1050000u | 0xFFF9u, 0xA00186A3u}},
        {"push.b.v 7", {0xC3050000u, 7}},
        {"pop.v.v self.x noconfig", {0x4555FFFFu, 0xB00186A3u}},
        {"pop.v.t8 self.x", {0x4585FFFFu, 0xA00186A3u}},
        {"pop.e.v 4 0", {0x055F0004u}},
        {"popv.v.v", {0x05550000u}},
        {"dup.v 2", {0x86050002u}},
        {"dup.i 1 single", {0x86028001u}},
        {"dup.v swap 1 2", {0x86050112u}},
        {"conv.d.v", {0x07500000u}},
        {"add.i.d mode=1", {0x0C020100u}},
        {"shr.i.i unsigned", {0x14220000u | 0x8000u}},
        {"set.v.d ge", {0x15050500u}},
        {"call.i show_debug_message 1", {0xD9020001u, 42}},
        {"call.i 100007 0", {0xD9020000u, 100007}},
        {"call.v 3", {0x99050003u}},
        {"ret.v", {0x9C050000u}},
        {"exit.i", {0x9D020000u}},
        {"popz.s", {0x9E060000u}},
        {"b +2", {0xB6000002u}},
        {"pushenv -1", {0xBA7FFFFFu}},
        {"pushenv +3 object", {0xBA800003u}},
        {"popenv exit", {0xBBF00000u}},
        {"break -1", {0xFF0FFFFFu}},
        {"break 0 types=0xFF", {0xFFFF0000u}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AsmResult r = Asm_Assemble(c.text, options);
        // The message is evaluated only on failure, so errors[0] is not read from an empty list.
        ASSERT_TRUE(r.ok()) << r.errors[0];
        EXPECT_EQ(r.words, c.words);
    }
}

TEST(Assembler, labels_strings_and_errors)
{
    std::vector<std::string> strings = {"old"};
    AsmOptions options;
    options.strings = &strings;
    // The pushes fill words 0 to 3, bf is word 4, b is word 5 and ret.v word 6. Offsets count
    // words from the branch itself: 0 - 4 = -4 and 6 - 5 = 1.
    AsmResult r = Asm_Assemble("start:\n push.s \"new\"\n push.s \"old\"\n bf start\n b end\nend: ret.v", options);
    ASSERT_TRUE(r.ok());
    // The caller's table is extended in place: the new text is appended as index 1, the known one
    // reuses index 0.
    EXPECT_EQ(strings, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(r.words[1], 1u);
    EXPECT_EQ(r.words[3], 0u);
    EXPECT_EQ(VM_BranchOffset(r.words[4]), -4);
    EXPECT_EQ(VM_BranchOffset(r.words[5]), 1);

    const struct { const char* text; const char* error; } bad[] = {
        {"frob.d", "line 1: unknown instruction: frob.d"},
        {"push.d", "line 1: needs one operand"},
        {"\nb nowhere", "line 2: unknown label: nowhere"},
        {"push.v self.no_such_name", "line 1: unknown variable: no_such_name"},
        {"x:\nx:", "line 2: label defined twice: x"},
        {"add.d.d.d", "line 1: unknown instruction: add.d.d.d"},
        {"push.s \"open", "line 1: unterminated string"},
    };
    for (const auto& c : bad) {
        AsmResult e = Asm_Assemble(c.text);
        ASSERT_FALSE(e.ok()) << c.text;
        EXPECT_EQ(e.errors[0], c.error);
    }
}

TEST(Assembler, names_every_built_in_variable_without_a_resolver)
{
    // The table has to be filled before Variable_FindBuiltIn can return an id.
    Variable_EnsureBuiltIns();
    for (const char* name : {"x", "room_speed", "keyboard_string", "argument15", "application_surface"}) {
        SCOPED_TRACE(name);
        const int32_t id = Variable_FindBuiltIn(name);
        ASSERT_GE(id, 0);
        for (const std::string scope : {"self.", "builtin."}) {
            AsmResult r = Asm_Assemble("pop.v.v " + scope + name);
            ASSERT_TRUE(r.ok()) << r.errors[0];
            // The reference word also holds scope and flag bits, so both sides are masked down to
            // the id.
            EXPECT_EQ(r.words[1] & VM_REF_ID_MASK, uint32_t(id) & VM_REF_ID_MASK);
        }
    }
}
