/*
 * Checks the disassembly listing and the mapping from code offsets to source lines. Most tests
 * assemble a text, wrap the words in a VMBuffer and capture what the disassembler prints, then
 * compare that text or feed it back to the assembler. The source line tests build their entries by
 * hand, while the line table test takes them from .line directives. Offsets in listings and tables
 * count bytes, whereas the assembler's output is counted in 4-byte words.
 */
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "vm_harness.h"
#include "core/builtins.h"
#include "core/console.h"
#include "script/debug_info.h"

namespace {
std::string Disassemble(const std::vector<uint32_t>& words)
{
    CaptureConsole capture;
    // The buffer length is in bytes, so three words give 12.
    VMBuffer buffer(const_cast<uint32_t*>(words.data()), int32_t(words.size() * 4), false);
    VM_DisassembleCode("gml_Script_x", &buffer, &capture);
    return capture.text;
}
} // namespace

class DebugInfoTest : public VMTest {};

TEST_F(DebugInfoTest, disassembly_lines_match_the_listing_format)
{
    // The low word of the double comes first: 0 and 0x3FF80000 make 1.5. The listing prints the
    // bytes of each word in memory order, so 0xC0000000 reads 000000c0.
    std::vector<uint32_t> words = {0xC0000000u, 0, 0x3FF80000u};
    EXPECT_EQ(Disassemble(words), "00000000 : 000000c0000000000000f83f push.d    1.500000\n");
    std::vector<uint32_t> code(4, 0x9E000000u);
    // Four one-word instructions put the branch at byte 0x10. Its offset of 3 words is printed as
    // an absolute byte target: 0x10 + 3 * 4 = 0x1c.
    code.push_back(0xB6000003u);
    const std::string text = Disassemble(code);
    // The byte column is 24 digits wide plus a space, so one word of 8 digits leaves 17 blanks.
    const std::string pad17(17, ' ');
    EXPECT_NE(text.find("00000010 : 030000b6" + pad17 + "b         0x0000001c\n"), std::string::npos) << text;
    EXPECT_NE(text.find("00000000 : 0000009e" + pad17 + "popz.d    \n"), std::string::npos) << text;
}

TEST_F(DebugInfoTest, assembled_code_disassembles_and_assembles_back)
{
    // Instructions whose listing text is complete: the text column alone assembles back.
    const std::string complete = R"(
    top:
        push.d 2.5
        push.f 0.25
        push.i -7
        push.l 9000000000
        push.b true
        push.s "hello"
        push.e -3
        conv.d.i
        add.i.d
        ret.v
        exit.i
        popz.v
        b top
        bt top
        bf end
        break 5
    end:
        push.e 0
    )";
    AsmResult first = Assemble(complete);
    const std::string listing = Disassemble(first.words);
    std::string textColumn;
    for (size_t at = 0; at < listing.size();) {
        size_t end = listing.find('\n', at);
        // The text column starts at 36: 8 address digits, 3 characters of separator, 24 byte
        // digits and a space. With the address cut off, the assembler must work out each branch
        // offset from the instruction's position in the text.
        textColumn += listing.substr(at + 36, end - at - 36) + "\n";
        at = end + 1;
    }
    EXPECT_EQ(Assemble(textColumn).words, first.words) << listing;
    EXPECT_NE(listing.find("\"hello\""), std::string::npos);

    // Whole listing lines carry their bytes, so immediates that the text omits survive too.
    AsmResult lossy = Assemble("push.i.e 12\nset.d.d mode=3\ndup.v 1\ncall.v 2\npushenv +2 object\npopenv exit");
    EXPECT_EQ(Assemble(Disassemble(lossy.words)).words, lossy.words);
    // The bytes 0000009e are popz.d, so the text add.d.d contradicts them, and the line is refused
    // rather than one side winning.
    AsmResult wrong = Asm_Assemble("00000000 : 0000009e                 add.d.d");
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.errors[0], "line 1: listing line does not match its bytes");
}

TEST_F(DebugInfoTest, line_numbers_and_source_lines)
{
    const char* crlf = "first\r\nsecond\r\nthird line\r\n";
    DebugLineEntry entry{0, 15};
    EXPECT_EQ(DebugInfo_GetLineNumber(&entry, crlf, nullptr), 3);
    EXPECT_STREQ(DebugInfo_GetSourceLine(&entry, crlf), "third line");
    entry.sourcePosition = 0;
    EXPECT_EQ(DebugInfo_GetLineNumber(&entry, crlf, nullptr), 1);
    EXPECT_STREQ(DebugInfo_GetSourceLine(&entry, crlf), "first");

    const char* directive = "\n#line scr_a 10\nA\nB";
    DebugLineEntry b{0, 18};
    char* name = nullptr;
    EXPECT_EQ(DebugInfo_GetLineNumber(&b, directive, &name), 11);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "scr_a");
    // The name is handed over as a heap string, which the caller must free.
    free(name);
    DebugLineEntry a{0, 16};
    EXPECT_EQ(DebugInfo_GetLineNumber(&a, directive, nullptr), 10);

    EXPECT_STREQ(DebugInfo_GetSourceLine(nullptr, crlf), "<unknown source line>");
    EXPECT_EQ(DebugInfo_GetLineNumber(nullptr, crlf, nullptr), -1);
    DebugLineEntry negative{0, -5};
    EXPECT_EQ(DebugInfo_GetLineNumber(&negative, crlf, nullptr), -1);
    // Characters, not bytes: the position counts one for each UTF-8 sequence.
    const char* utf8 = "\xc3\xa9\xc3\xa9\r\nx\xc3\xa9y\r\n";
    // Two characters and the line end take positions 0 to 3, so 4 is the x. Counted in bytes, 4
    // would still fall on the first line.
    DebugLineEntry second{0, 4};
    EXPECT_STREQ(DebugInfo_GetSourceLine(&second, utf8), "x\xc3\xa9y");
    // A four-byte sequence (outside the basic plane) is one character as well.
    const char* astral = "a\xf0\x9f\x98\x80\r\nxyz\r\n";
    // Counted as two units, the four-byte sequence would push the line feed to position 4 and give
    // the first line instead.
    DebugLineEntry afterAstral{0, 4};
    EXPECT_STREQ(DebugInfo_GetSourceLine(&afterAstral, astral), "xyz");
    DebugLineEntry onAstral{0, 1};
    EXPECT_STREQ(DebugInfo_GetSourceLine(&onAstral, astral), "a\xf0\x9f\x98\x80");
}

TEST_F(DebugInfoTest, line_table_from_line_directives)
{
    AsmResult a = Assemble(".line 0\npush.d 1\npopz.d\n.line 12\npush.i.e 1\n.line 20\npopz.i");
    ASSERT_EQ(a.lines.size(), 3u);
    // One table entry takes 8 bytes, a code offset and a source position.
    VMBuffer table(reinterpret_cast<uint32_t*>(a.lines.data()), int32_t(a.lines.size() * 8), false);
    EXPECT_EQ(DebugInfo_FindEntry(&table, 0)->sourcePosition, 0);
    // The entry found is the last one at or before the offset. push.d takes 12 bytes and popz.d 4,
    // so the entries start at 0, 16 and 20: offset 15 still belongs to the first, and 100 to the
    // last.
    EXPECT_EQ(DebugInfo_FindEntry(&table, 15)->sourcePosition, 0);
    EXPECT_EQ(DebugInfo_FindEntry(&table, 16)->sourcePosition, 12);
    EXPECT_EQ(DebugInfo_FindEntry(&table, 100)->sourcePosition, 20);
    EXPECT_EQ(DebugInfo_FindEntry(nullptr, 0), nullptr);
    AsmResult late = Assemble("push.d 1\n.line 3\npopz.d");
    VMBuffer lateTable(reinterpret_cast<uint32_t*>(late.lines.data()), 8, false);
    // The only entry starts at byte 12, after push.d, so offset 4 has nothing before it.
    EXPECT_EQ(DebugInfo_FindEntry(&lateTable, 4), nullptr);
}

namespace {
// Only the registered name matters; the listing never runs the function.
void Named(RValue&, CInstance*, CInstance*, int, RValue*) {}
} // namespace

TEST_F(DebugInfoTest, call_operands_print_the_builtin_name)
{
    int id;
    // Registering only when the lookup fails keeps a repeated run in one process from adding the
    // name twice.
    if (!Function_Find("vmtest_named", &id)) id = Function_Add("vmtest_named", Named, 0, false);
    ASSERT_TRUE(Function_Find("vmtest_named", &id));
    AsmResult a = Assemble("call.i vmtest_named 0\ncall.i 100002 0\npush.v stack.#100002");
    const std::string text = Disassemble(a.words);
    EXPECT_NE(text.find("call.i    vmtest_named\n"), std::string::npos) << text;
    // A call id without a known function prints as its number, while a variable id without a name
    // prints $unknown$.
    EXPECT_NE(text.find("call.i    100002\n"), std::string::npos) << text;
    EXPECT_NE(text.find("push.v    $unknown$\n"), std::string::npos) << text;
}
