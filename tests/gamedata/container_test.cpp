// Corrupt containers fail with a message naming the chunk and never read outside the data.
#include "gamedata_fixture.h"
#include "rich_game.h"
#include "world/object_table.h"

namespace {

// Builds games in memory, damages their bytes and checks what LoadBytes reports. Single faults
// come from the kCorruptions table, whose rows ContainerCorruption applies to a fresh build of the
// same game, while two looping tests cut that game at successive sizes or flip its bytes one at a
// time. Another test points whole offset tables at one record, so that a small file would expand
// when loaded. The outcome is read from LoadedGame: header and full tell which pass accepted the
// bytes, error holds the failure line and trace the console text.
TEST(Container, rich_game_loads)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    EXPECT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(game.error, "");
}

// One row of the corruption table. The edit is a plain function pointer, so a row's lambda can't
// capture anything and has to find its place from the bytes it is given.
struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>& bytes);
    bool headerFails;        // false: the header pass passes and the full pass fails
    const char* errorPart;   // part of the error line
};

// Changes the FORM length, the word at byte 4, by delta. The sum is made in 64 bits so that a
// negative delta subtracts: a length of 1000 with -4 is written back as 996.
void SetForm(std::vector<uint8_t>& b, int64_t delta) { PutWord(b, 4, uint32_t(int64_t(GetWord(b, 4)) + delta)); }

// FindChunk gives the place of a chunk's tag; the length is at +4 and the body at +8, which in the
// list chunks starts with a count followed by record offsets. With OBJT at byte 100, the count is
// at 108 and the first offset at 112. Offsets count from the start of the file, so a row can read
// one with GetWord and write at that place directly. The rows marked false damage only what lies
// inside OBJT or ROOM, which the header pass lets through.
const Corruption kCorruptions[] = {
    {"form_length_too_long", [](auto& b) { SetForm(b, 1); }, true, "Chunk FORM: the container length"},
    {"form_length_too_short", [](auto& b) { SetForm(b, -4); }, true, "Chunk FORM: the container length"},
    {"truncated_file", [](auto& b) { b.pop_back(); }, true, "Chunk FORM"},
    {"chunk_length_past_end",
     [](auto& b) { PutWord(b, FindChunk(b, "OBJT") + 4, 0x7FFFFFF0); }, true, "Chunk OBJT"},
    {"object_record_past_end",
     [](auto& b) { PutWord(b, FindChunk(b, "OBJT") + 12, uint32_t(b.size() + 100)); }, false, "Chunk OBJT"},
    {"object_count_negative",
     [](auto& b) { PutWord(b, FindChunk(b, "OBJT") + 8, 0xFFFFFFFF); }, false, "Chunk OBJT: negative count"},
    {"object_count_past_chunk",
     [](auto& b) { PutWord(b, FindChunk(b, "OBJT") + 8, 1000); }, false, "Chunk OBJT"},
    {"object_name_past_end",
     [](auto& b) { PutWord(b, GetWord(b, FindChunk(b, "OBJT") + 12), 0xFFFFFF00); }, false, "Chunk OBJT"},
    {"room_record_past_end",
     [](auto& b) { PutWord(b, FindChunk(b, "ROOM") + 12, 0xFFFFFFF0); }, false, "Chunk ROOM"},
    {"room_instance_list_past_end",
     [](auto& b) { PutWord(b, GetWord(b, FindChunk(b, "ROOM") + 12) + 48, uint32_t(b.size() - 2)); }, false,
     "Chunk ROOM"},
    {"string_offset_past_end",
     [](auto& b) { PutWord(b, FindChunk(b, "STRG") + 12, uint32_t(b.size())); }, true, "Chunk STRG"},
    {"last_text_unterminated", [](auto& b) { b.back() = 'x'; }, true, "runs past the end of the game data"},
    {"code_words_past_end",
     [](auto& b) { PutWord(b, GetWord(b, FindChunk(b, "CODE") + 12) + 4, 0x100000); }, true, "Chunk CODE"},
    {"code_length_not_words",
     [](auto& b) { PutWord(b, GetWord(b, FindChunk(b, "CODE") + 12) + 4, 6); }, true, "Chunk CODE"},
    {"header_too_short_for_version",
     [](auto& b) { b[FindChunk(b, "GEN8") + 9] = 200; PutWord(b, FindChunk(b, "GEN8") + 4, 60); }, true,
     "Chunk GEN8"},
};

class ContainerCorruption : public testing::TestWithParam<Corruption> {};

TEST_P(ContainerCorruption, fails_naming_the_chunk)
{
    const Corruption& c = GetParam();
    std::vector<uint8_t> bytes = BuildGame(kRichGame);
    c.apply(bytes);
    LoadedGame game = LoadBytes(bytes);
    EXPECT_FALSE(game.Ok());
    // Pins which pass refuses the game, so a fault meant for the full pass can't be hidden by an
    // earlier refusal in the header pass.
    EXPECT_EQ(game.header, !c.headerFails);
    EXPECT_NE(game.error.find(c.errorPart), std::string::npos) << game.error;
    EXPECT_NE(game.trace.find(game.error), std::string::npos) << "the error line reaches the console";
    if (c.headerFails) {
        EXPECT_NE(game.trace.find("Failed to load the game"), std::string::npos);
    }
}

// The row's name becomes the last part of the test's name. GoogleTest accepts only letters, digits
// and underscores there and wants no duplicates, so new rows must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, ContainerCorruption, testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Container, unknown_chunk_fails_the_load_but_later_chunks_still_load)
{
    std::vector<uint8_t> bytes = BuildGame(kRichGame);
    size_t optn = FindChunk(bytes, "OPTN");
    // Only the four tag bytes change. The chunk's length stays right, which lets the walk step
    // over the unknown chunk and reach the ones behind it.
    memcpy(&bytes[optn], "ZZZZ", 4);
    LoadedGame game = LoadBytes(bytes);
    EXPECT_TRUE(game.header);
    EXPECT_FALSE(game.full);
    EXPECT_NE(game.trace.find("unknown Chunk ZZZZ:"), std::string::npos);
    EXPECT_NE(game.error.find("Chunk ZZZZ"), std::string::npos);
    EXPECT_TRUE(Object_Exists(1)) << "the OBJT chunk after the unknown one was read";
}

TEST(Container, every_truncation_fails_cleanly)
{
    const std::vector<uint8_t> whole = BuildGame(kRichGame);
    // Size 8 is an empty container, which loads.
    for (size_t size = 0; size < whole.size(); ++size) {
        if (size == 8) continue;
        // A cut of 20 bytes gets a FORM length of 12. Below 8 bytes there is no complete length
        // word to rewrite, so those prefixes are loaded as they are.
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(size));
        // Keep the FORM length consistent so that the chunk walk itself meets the cut.
        if (size >= 8) PutWord(bytes, 4, uint32_t(size - 8));
        LoadedGame game = LoadBytes(bytes);
        ASSERT_FALSE(game.Ok()) << "size " << size;
        // Searching backwards from position 0 can match only at the start, so this is a test for
        // the prefix.
        ASSERT_EQ(game.error.rfind("Chunk ", 0), 0u) << "size " << size << ": " << game.error;
    }
}

TEST(Container, flipped_bytes_never_crash)
{
    const std::vector<uint8_t> whole = BuildGame(kRichGame);
    for (size_t at = 0; at < whole.size(); ++at) {
        // The first pattern inverts the whole byte and the second only its top bit: 0x05 becomes
        // 0xFA and then 0x85, which in the high byte of a word turns a small offset or count huge
        // or negative.
        for (uint8_t pattern : {uint8_t(0xFF), uint8_t(0x80)}) {
            std::vector<uint8_t> bytes = whole;
            bytes[at] ^= pattern;
            LoadedGame game = LoadBytes(bytes);
            // A flip may leave a game that still loads, for example when it hits a letter of a
            // text, so success is accepted and only the form of a failure is checked.
            if (!game.Ok()) {
                ASSERT_EQ(game.error.rfind("Chunk ", 0), 0u) << "byte " << at << ": " << game.error;
            }
        }
    }
}

// Tables whose entries all name one record (or whose records all name one text): each copy
// is small, but without a bound on what the loader copies the tables grew with the square of
// the file (a timeline chunk of 12 KB took 60 MB, a sound chunk of 100 KB took 100 MB, a room
// chunk of 90 KB 270 MB, a texture-page chunk of 320 KB naming one raw image 510 MB).
TEST(Container, tables_naming_one_record_many_times_are_refused)
{
    // Entries in each table: one full record followed by 399 empty ones, whose offsets are later
    // replaced by that of the first.
    constexpr int kCount = 400;
    // Begins with a comma so that it can follow the first record directly; the SCPT row writes its
    // own comma and drops this one with substr(2).
    std::string nulls;
    for (int i = 1; i < kCount; ++i) nulls += ", null";
    // Copied once for each of 400 entries, this text alone takes 120,000 bytes, while the entries
    // naming it take 1,600.
    const std::string text(300, 'n');
    std::string points, events, rows, constants;
    for (int i = 0; i < 100; ++i) points += std::string(i ? ", " : "") + "[" + std::to_string(i) + ", 0, 100]";
    for (int i = 0; i < 20; ++i)
        events += std::string(i ? ", " : "") + R"({"type": 4, "number": )" + std::to_string(i) + "}";
    for (int y = 0; y < 64; ++y) rows += std::string(y ? ", " : "") + "\"" + std::string(64, '#') + "\"";
    for (int i = 0; i < kCount; ++i) constants += std::string(i ? ", " : "") + R"(["c", ")" + text + R"("])";
    // Two hex digits make one byte, so the zeros stand for 64 * 64 * 4 = 16,384 bytes behind the
    // 16 bytes written before them.
    std::string glyphs, attributes, pages = R"({"hex": "52415720400000004000000000000000)" + std::string(64 * 64 * 8, '0') + "\"}";
    for (int i = 0; i < 100; ++i) glyphs += std::string(i ? ", " : "") + "[" + std::to_string(32 + i) + ", 0, 0, 1, 1, 1, 0]";
    for (int i = 0; i < 100; ++i) attributes += std::string(i ? ", " : "") + "\"a\"";
    for (int i = 1; i < kCount; ++i) pages += R"(, {"hex": "00"})";
    std::string shapes;
    for (int i = 0; i < 100; ++i)
        shapes += std::string(i ? ", " : "") + R"({"kind": 1, "id": )" + std::to_string(i + 1) +
                  R"(, "bounds": [0, 200, 0, 200], "parts": [{"styles": [{"solid": [255, 0, 0, 255]}], "meshes": [)"
                  R"({"fill": 0, "fill_vertices": [[0, 0], [200, 0], [200, 200], [0, 200]], "fill_triangles": [[0, 1, 2], [0, 2, 3]]}]}]})";
    const std::string artwork = R"({"items": [)" + shapes +
                                R"(], "bounds": [0, 200, 0, 200], "frames": [{"bounds": [0, 200, 0, 200], "instances": [{"item": 0}]}]})";
    // A timeline table of kCount entries naming one record of 100 moments, whose events have
    // no actions; written as a raw chunk and filled in once its place is known.
    constexpr int kMoments = 100;
    // Room for the count, the 400 offsets, two words at the head of the record, 100 pairs of words
    // and one closing word: 604 words, or 2,416 bytes. It must match the layout that fillTimelines
    // writes.
    const std::string zeros = [&] {
        std::string words;
        for (int i = 0; i < 1 + kCount + 2 + 2 * kMoments + 1; ++i) words += std::string(i ? ", " : "") + "0";
        return words;
    }();
    auto fillTimelines = [](std::vector<uint8_t>& b) {
        // With the body at byte 1000, the record starts at 2604 and the closing word is at 3412,
        // the last four of the chunk's 2,416 bytes.
        const size_t body = FindChunk(b, "TMLN") + 8, record = body + 4 + 4 * kCount;
        const size_t actions = record + 8 + 8 * kMoments;
        PutWord(b, body, kCount);
        for (int i = 0; i < kCount; ++i) PutWord(b, body + 4 + 4 * size_t(i), uint32_t(record));
        PutWord(b, record + 4, kMoments);
        for (int m = 0; m < kMoments; ++m) {
            PutWord(b, record + 8 + 8 * size_t(m), uint32_t(m));
            // The moments all name the same closing word, which stays 0 and so gives an action
            // count of none.
            PutWord(b, record + 12 + 8 * size_t(m), uint32_t(actions));
        }
    };
    struct Case {
        const char* tag;
        std::string json;
        bool writtenShared;   // the builder already writes one text for all the records
    };
    // Each row makes its first record costly to copy in its own way. SPRT appears twice, once with
    // masks and once with vector artwork. The flag decides only for OPTN, since TMLN is recognised
    // by its tag before the flag is looked at.
    const Case cases[] = {
        {"OBJT", R"({"objects": [{"name": "o", "events": [)" + events + "]}" + nulls + "]}", false},
        {"PATH", R"({"paths": [{"name": "p", "points": [)" + points + "]}" + nulls + "]}", false},
        {"SCPT", R"({"scripts": [{"name": ")" + text + R"(", "code": 0}, )" + nulls.substr(2) + "]}", false},
        {"SOND", R"({"sounds": [{"name": ")" + text + R"("})" + nulls + "]}", false},
        {"BGND", R"({"backgrounds": [{"name": ")" + text + R"("})" + nulls + "]}", false},
        {"SPRT", R"({"sprites": [{"name": "s", "masks": [{"rows": [)" + rows + "]}]}" + nulls + "]}", false},
        {"SPRT", R"({"sprites": [{"name": "v", "extended_kind": 1, "vector": )" + artwork + "}" + nulls + "]}", false},
        {"FONT", R"({"fonts": [{"name": "f", "glyphs": [)" + glyphs + "]}" + nulls + "]}", false},
        {"SHDR", R"({"shaders": [{"name": "s", "attributes": [)" + attributes + "]}" + nulls + "]}", false},
        {"ROOM", R"({"rooms": [{"name": ")" + text + R"(", "caption": "c"})" + nulls + R"(], "room_order": [0]})", false},
        {"TXTR", R"({"texture_pages": [)" + pages + "]}", false},
        {"OPTN", R"({"options": {"constants": [)" + constants + "]}}", true},
        {"TMLN", R"({"chunks": [{"tag": "TMLN", "words": [)" + zeros + "]}]}", true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = BuildGame(c.json);
        if (std::string(c.tag) == "TMLN") {
            fillTimelines(bytes);
        } else if (!c.writtenShared) {
            // The unshared table has to load first; otherwise a mistake in the description could
            // pass for the refusal tested below.
            ASSERT_TRUE(LoadBytes(bytes).Ok()) << c.tag << ": as written";
            const size_t list = FindChunk(bytes, c.tag) + 8;
            // Entry 0 is at list + 4, behind the count, and entries 1 to 399 are overwritten with
            // its offset. The count and the file size don't change.
            for (int i = 1; i < kCount; ++i) PutWord(bytes, list + 4 + 4 * size_t(i), GetWord(bytes, list + 4));
        }
        LoadedGame game = LoadBytes(bytes);
        EXPECT_FALSE(game.Ok()) << c.tag;
        EXPECT_EQ(game.error.rfind(std::string("Chunk ") + c.tag + ": ", 0), 0u) << c.tag << ": " << game.error;
        EXPECT_NE(game.error.find("outgrow the game data"), std::string::npos) << c.tag << ": " << game.error;
    }
}

TEST(Container, empty_chunks_are_skipped)
{
    // Neither chunk has any words. QQQQ is no known tag either, yet without a body it must not
    // fail the load as ZZZZ does above.
    std::vector<uint8_t> bytes = BuildGame(R"({"chunks": [{"tag": "SPRT"}, {"tag": "QQQQ"}], "objects": []})");
    LoadedGame game = LoadBytes(bytes);
    EXPECT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(game.trace.find("unknown Chunk"), std::string::npos);
}

}  // namespace
