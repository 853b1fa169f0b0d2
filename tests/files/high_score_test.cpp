// The high-score table: the ordering rule, and "hiscore.dat" against files packed by
// Python's struct, including truncated and lying files.
#include "core/memory.h"
#include "files/high_score.h"
#include "files_fixture.h"
#include "support/python_oracle.h"

namespace {

// The Python packer of the format, shared by the tests: entries is a list of (name bytes or
// None, score); total overrides the length field.
const char* const kPack = R"(import struct
def pack(entries, total=None):
    body = b''
    for name, score in entries:
        n = len(name) if name else 0
        body += struct.pack('<I', n)
        if n:
            body += name + b'\xf0' * ((4 - n % 4) % 4)
        body += struct.pack('<i', score)
    data = b'HISC' + struct.pack('<I', 8 + len(body)) + body
    if total is not None:
        data = data[:4] + struct.pack('<I', total) + data[8:]
    return data
)";

// These tests work on bytes in memory, so they need no directory tree. Each starts from ten places
// of "<nobody>" with 0 points; the nobody name is set before HighScore_Init so that the fresh
// table carries it.
struct HighScores : ::testing::Test {
    void SetUp() override
    {
        HighScore_SetNobodyName("<nobody>");
        HighScore_Init();
        HighScore_Encode();   // clears the changed flag
    }
    static std::vector<int32_t> Scores()
    {
        std::vector<int32_t> out;
        for (int p = 1; p <= HIGHSCORE_PLACES; ++p) out.push_back(HighScore_GetValue(p));
        return out;
    }
    // Loads the bytes and flattens all ten places into one string such as "ok=3;<nobody>=0;", so a
    // single comparison covers the whole table. A place with no name shows as "-".
    static std::string Decode(const std::string& bytes)
    {
        // An exact-size heap copy, so a read past the end is caught by the address checker.
        uint8_t* copy = static_cast<uint8_t*>(malloc(bytes.size() ? bytes.size() : 1));
        memcpy(copy, bytes.data(), bytes.size());
        // Empty input is passed with its true length of 0, though its buffer holds one byte
        // because malloc(0) may return null.
        HighScore_Decode(copy, int64_t(bytes.size()));
        // The buffer is freed before the names are read, so a table that kept pointers into it
        // would also be caught by the address checker.
        free(copy);
        std::string out;
        for (int p = 1; p <= HIGHSCORE_PLACES; ++p) {
            const char* name = HighScore_GetName(p);
            out += std::string(name ? name : "-") + "=" + std::to_string(HighScore_GetValue(p)) + ";";
        }
        return out;
    }
};

TEST_F(HighScores, the_default_table_is_packed_as_python_packs_it)
{
    std::vector<std::string> want = Python_Run(std::string(kPack) + "print(pack([(b'<nobody>', 0)] * 10).hex())\n");
    ASSERT_EQ(want.size(), 1u);
    std::string file = HighScore_Encode();
    // 8 header bytes plus 10 places of 16: 4 for the name's length, 8 for "<nobody>", which needs
    // no padding, and 4 for the score.
    EXPECT_EQ(file.size(), 168u);
    EXPECT_EQ(Hex_Encode(file), want[0]);

    // The five bytes of "five!" need three bytes of padding and the four of "four" need none,
    // which covers both sides of the alignment rule. The scores show that the field is signed and
    // keeps its full 32-bit range.
    HighScore_SetEntry(1, "five!", -3);
    HighScore_SetEntry(2, "four", 2147483647);
    // An empty name and a null one are stored alike, as length 0 with no name bytes.
    HighScore_SetEntry(3, "", 9);
    HighScore_SetEntry(4, nullptr, 8);
    // Places run from 1 to 10. Setting 0 or 11 changes nothing, as the packed table below shows,
    // and reading them gives 0 or a null name.
    HighScore_SetEntry(0, "outside", 1);
    HighScore_SetEntry(11, "outside", 1);
    want = Python_Run(std::string(kPack) +
                      "print(pack([(b'five!', -3), (b'four', 2147483647), (None, 9), (None, 8)] + "
                      "[(b'<nobody>', 0)] * 6).hex())\n");
    EXPECT_EQ(Hex_Encode(HighScore_Encode()), want[0]);
    EXPECT_EQ(HighScore_GetValue(0), 0);
    EXPECT_EQ(HighScore_GetName(11), nullptr);
}

TEST_F(HighScores, a_score_goes_after_every_score_not_below_it)
{
    HighScore_Add("zero", 0);
    EXPECT_FALSE(HighScore_Changed()) << "0 does not beat ten zeros";
    HighScore_Add("one", 1);
    EXPECT_TRUE(HighScore_Changed());
    EXPECT_STREQ(HighScore_GetName(1), "one");
    EXPECT_STREQ(HighScore_GetName(2), "<nobody>");

    // 50 goes behind the two 50s already there, into place 4. The 20 of "p4" moves down to place 5
    // and the 1 in place 10 falls off the end.
    const int32_t table[] = {100, 50, 50, 20, 10, 5, 4, 3, 2, 1};
    for (int p = 1; p <= 10; ++p) HighScore_SetEntry(p, ("p" + std::to_string(p)).c_str(), table[p - 1]);
    HighScore_Add("new", 50);
    EXPECT_EQ(Scores(), (std::vector<int32_t>{100, 50, 50, 50, 20, 10, 5, 4, 3, 2}));
    EXPECT_STREQ(HighScore_GetName(4), "new");
    EXPECT_STREQ(HighScore_GetName(5), "p4");
    // The table now ends in the 2 of "p9". An equal score would go behind it, into an eleventh
    // place, so it is not entered.
    HighScore_Add("low", 2);
    EXPECT_EQ(HighScore_GetValue(10), 2);
    EXPECT_STREQ(HighScore_GetName(10), "p9");

    // Packing clears the changed flag, so the check below sees only what HighScore_Clear sets.
    HighScore_Encode();
    HighScore_Clear();
    EXPECT_TRUE(HighScore_Changed()) << "a cleared table is written at the end";
    EXPECT_EQ(Scores(), std::vector<int32_t>(10, 0));
}

TEST_F(HighScores, files_from_outside_never_read_past_their_end)
{
    struct Case {
        std::string python;   // an expression giving the file's bytes
        std::string table;    // the table afterwards
    };
    const std::string nobody = "<nobody>=0;";
    std::string rest9;
    for (int i = 0; i < 9; ++i) rest9 += nobody;
    // A file that is too short for its own length field, or lacks the "HISC" mark, leaves the
    // default table. Otherwise places are read until one does not fit. With total=30 the first
    // 12-byte entry ends at byte 20 and the second would end at 32, so only the first counts. A
    // name may have 256 bytes; at 257 reading stops, but the places before it stay.
    const std::vector<Case> cases = {
        {"pack([(b'abcde', 7)] + [(None, 1)] * 9)", "abcde=7;" + std::string("-=1;-=1;-=1;-=1;-=1;-=1;-=1;-=1;-=1;")},
        {"pack([(b'x', 1)] * 10)[:-1]", nobody + rest9},
        {"pack([(b'x', 1)] * 10, total=200)", nobody + rest9},
        {"pack([(b'x', 1)] * 10, total=30)", "x=1;" + rest9},
        {"b'HISC' + struct.pack('<I', 20) + struct.pack('<I', 0xFFFFFFFF) + b'\\0' * 8", nobody + rest9},
        {"b'HISC' + struct.pack('<I', 16) + struct.pack('<I', 12) + b'abcd'", nobody + rest9},
        {"pack([(b'a' * 257, 5)] + [(b'x', 1)] * 9)", nobody + rest9},
        {"pack([(b'ok', 3), (b'b' * 300, 5)] + [(b'x', 1)] * 8)", "ok=3;" + rest9},
        {"pack([(b'a' * 256, 5)] + [(b'x', 1)] * 9)", std::string(256, 'a') + "=5;" + "x=1;x=1;x=1;x=1;x=1;x=1;x=1;x=1;x=1;"},
        {"b'HISD' + pack([(b'x', 1)] * 10)[4:]", nobody + rest9},
        {"b'HIS'", nobody + rest9},
        {"b''", nobody + rest9},
    };
    for (const Case& c : cases) {
        std::vector<std::string> bytes = Python_Run(std::string(kPack) + "print((" + c.python + ").hex())\n");
        ASSERT_EQ(bytes.size(), 1u) << c.python;
        HighScore_Init();
        // The second HighScore_Init must drop this entry. If it stayed, "dirty=1000" would show up
        // in the rows that expect default places.
        HighScore_Add("dirty", 1000);
        HighScore_Init();
        EXPECT_EQ(Decode(Hex_Decode(bytes[0])), c.table) << c.python;
        EXPECT_FALSE(HighScore_Changed()) << "every load clears the flag";
    }
}

TEST_F(HighScores, a_name_longer_than_the_file_keeps_is_cut_and_the_table_reads_back)
{
    struct Case {
        std::string name;
        std::string stored;   // the name as the next run reads it
    };
    const std::string e = "\xC3\xA9";   // two bytes of UTF-8
    // The file keeps at most 256 bytes of a name and does not split a character. After 255 letters
    // the two-byte character would end at byte 257, so it is dropped whole; after 254 it ends
    // exactly at 256 and stays.
    const std::vector<Case> cases = {
        {std::string(300, 'L'), std::string(256, 'L')},
        {std::string(256, 'x'), std::string(256, 'x')},
        {std::string(255, 'a') + e + "tail", std::string(255, 'a')},
        {std::string(254, 'a') + e + "tail", std::string(254, 'a') + e},
    };
    std::string rest8;
    for (int i = 0; i < 8; ++i) rest8 += "<nobody>=0;";
    for (const Case& c : cases) {
        HighScore_Init();
        HighScore_Add(c.name.c_str(), 100);
        HighScore_Add("second", 50);
        std::string file = HighScore_Encode();
        // Empties the table in between, so the names compared below can only come from the packed
        // bytes.
        HighScore_Init();
        EXPECT_EQ(Decode(file), c.stored + "=100;second=50;" + rest8) << c.name.size();
    }
}

TEST_F(FileTree, the_table_lives_in_the_save_area_and_is_written_only_when_changed)
{
    HighScore_Init();
    // Packing clears the changed flag, which leaves the save below nothing to write.
    HighScore_Encode();
    HighScore_Save();
    EXPECT_FALSE(Exists(save + "/hiscore.dat")) << "unchanged: nothing written";
    HighScore_Add("me", 10);
    HighScore_Save();
    std::optional<std::string> file = Read(save + "/hiscore.dat");
    ASSERT_TRUE(file);
    // The 168 bytes of the default table, less the 8 of one "<nobody>", plus "me" padded from 2
    // bytes to 4, make 164.
    EXPECT_EQ(file->size(), 168u - 8u + 4u);
    HighScore_Init();
    HighScore_Load();
    EXPECT_STREQ(HighScore_GetName(1), "me");
    EXPECT_EQ(HighScore_GetValue(1), 10);
    // HighScore_SetEntry does not set the changed flag, so the save after it leaves the file with
    // "me" in it. HighScore_Add does set the flag when the score is entered.
    HighScore_SetEntry(1, "quiet", 99);
    HighScore_Save();
    EXPECT_EQ(Read(save + "/hiscore.dat"), file) << "setting an entry is no change";
}

TEST_F(FileTree, a_table_file_longer_than_any_table_is_read_only_as_far_as_the_table_goes)
{
    // A good table whose file goes on: junk after it, or a sparse tail of a terabyte that takes
    // no room on the disk but would not fit in memory when read whole.
    struct Case {
        const char* python;   // the head of the file
        int64_t length;       // the file's length, 0 for the head alone
    };
    // The last row also claims a length of 0xFFFFFFFF. The length field can therefore not decide
    // how much memory to take, and the ten places at the head must still load.
    const Case cases[] = {
        {"pack([(b'good', 50), (b'ok', 20)] + [(b'<nobody>', 0)] * 8) + b'junk' * 2000", 0},
        {"pack([(b'good', 50), (b'ok', 20)] + [(b'<nobody>', 0)] * 8)", int64_t(1) << 40},
        {"pack([(b'good', 50), (b'ok', 20)] + [(b'<nobody>', 0)] * 8, total=0xFFFFFFFF)", int64_t(1) << 40},
    };
    const std::string path = save + "/hiscore.dat";
    for (const Case& c : cases) {
        std::vector<std::string> head = Python_Run(std::string(kPack) + "print((" + c.python + ").hex())\n");
        ASSERT_EQ(head.size(), 1u) << c.python;
        Write(path, Hex_Decode(head[0]));
        // Growing a file with truncate adds a hole that reads as zeros. A file system may refuse
        // this length, and then the test is skipped rather than failed.
        if (c.length && truncate(path.c_str(), c.length) != 0) GTEST_SKIP() << "no sparse files of " << c.length << " bytes here";
        HighScore_Init();
        HighScore_Load();
        EXPECT_STREQ(HighScore_GetName(1), "good") << c.python << " " << c.length;
        EXPECT_EQ(HighScore_GetValue(1), 50);
        EXPECT_STREQ(HighScore_GetName(2), "ok");
        EXPECT_EQ(HighScore_GetValue(2), 20);
        // The last place is checked too, to show that reading went on through all ten and did not
        // stop after the named ones.
        EXPECT_STREQ(HighScore_GetName(10), "<nobody>");
    }
}

}  // namespace
