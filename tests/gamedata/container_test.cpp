// Corrupt containers fail with a message naming the chunk and never read outside the data.
#include "gamedata_fixture.h"
#include "rich_game.h"
#include "world/object_table.h"

namespace {

TEST(Container, rich_game_loads)
{
    LoadedGame game = LoadBytes(BuildGame(kRichGame));
    EXPECT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(game.error, "");
}

struct Corruption {
    const char* name;
    void (*apply)(std::vector<uint8_t>& bytes);
    bool headerFails;        // false: the header pass passes and the full pass fails
    const char* errorPart;   // part of the error line
};

void SetForm(std::vector<uint8_t>& b, int64_t delta) { PutWord(b, 4, uint32_t(int64_t(GetWord(b, 4)) + delta)); }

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
    EXPECT_EQ(game.header, !c.headerFails);
    EXPECT_NE(game.error.find(c.errorPart), std::string::npos) << game.error;
    EXPECT_NE(game.trace.find(game.error), std::string::npos) << "the error line reaches the console";
    if (c.headerFails) {
        EXPECT_NE(game.trace.find("Failed to load the game"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainerCorruption, testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Container, unknown_chunk_fails_the_load_but_later_chunks_still_load)
{
    std::vector<uint8_t> bytes = BuildGame(kRichGame);
    size_t optn = FindChunk(bytes, "OPTN");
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
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(size));
        // Keep the FORM length consistent so that the chunk walk itself meets the cut.
        if (size >= 8) PutWord(bytes, 4, uint32_t(size - 8));
        LoadedGame game = LoadBytes(bytes);
        ASSERT_FALSE(game.Ok()) << "size " << size;
        ASSERT_EQ(game.error.rfind("Chunk ", 0), 0u) << "size " << size << ": " << game.error;
    }
}

TEST(Container, flipped_bytes_never_crash)
{
    const std::vector<uint8_t> whole = BuildGame(kRichGame);
    for (size_t at = 0; at < whole.size(); ++at) {
        for (uint8_t pattern : {uint8_t(0xFF), uint8_t(0x80)}) {
            std::vector<uint8_t> bytes = whole;
            bytes[at] ^= pattern;
            LoadedGame game = LoadBytes(bytes);
            if (!game.Ok()) {
                ASSERT_EQ(game.error.rfind("Chunk ", 0), 0u) << "byte " << at << ": " << game.error;
            }
        }
    }
}

TEST(Container, empty_chunks_are_skipped)
{
    std::vector<uint8_t> bytes = BuildGame(R"({"chunks": [{"tag": "SPRT"}, {"tag": "QQQQ"}], "objects": []})");
    LoadedGame game = LoadBytes(bytes);
    EXPECT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(game.trace.find("unknown Chunk"), std::string::npos);
}

}  // namespace
