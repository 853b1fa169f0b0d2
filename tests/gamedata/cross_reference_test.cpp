// Records that name other records oddly: a record named twice, records named out of their order,
// offsets naming bytes of the wrong kind. Each either keeps the meaning the file gives it or the
// load is refused naming the chunk.
#include <cstring>
#include "gamedata_fixture.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/texture_slots.h"

namespace {

// A 4 x 4 PNG.
const char* kPage = "89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e0000001549444154789c63fccfc0f09f01"
                    "093031a001c2020083d102060290ef580000000049454e44ae426082";

std::vector<uint8_t> PagesAndRoomGame()
{
    return BuildGame(std::string(R"({
      "texture_entries": [{"x": 0, "y": 0, "w": 4, "h": 4, "page": 0}, {"x": 0, "y": 0, "w": 2, "h": 2, "page": 1}],
      "texture_pages": [{"hex": ")") + kPage + R"("}, {"hex": ")" + kPage + R"("}],
      "fonts": [{"name": "f", "page_entry": 0, "glyphs": [[65, 0, 0, 2, 2, 2, 0]]}],
      "code": [{"name": "gml_a", "words": [1073938432, 7, 0]}, {"name": "gml_b", "words": [1073938432, 7, 0]}],
      "objects": [{"name": "o"}],
      "rooms": [{"name": "a", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001, "code": 1}]}]})");
}

// Appends a copy of the chunk; its offsets still name the records of the first.
void AppendCopy(std::vector<uint8_t>& bytes, const char* tag)
{
    const size_t at = FindChunk(bytes, tag);
    const std::vector<uint8_t> chunk(bytes.begin() + ptrdiff_t(at), bytes.begin() + ptrdiff_t(at + 8 + GetWord(bytes, at + 4)));
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    PutWord(bytes, 4, uint32_t(bytes.size() - 8));
}

TEST(TexturePages, an_entry_listed_twice_is_renumbered_once)
{
    // A slot taken before the load: page n is not slot n, so a second renumbering shows.
    uint8_t pixel[4] = {};
    Texture_Create(1, 1, pixel, 4);
    std::vector<uint8_t> bytes = PagesAndRoomGame();
    const size_t list = FindChunk(bytes, "TPAG") + 8;
    PutWord(bytes, list + 8, GetWord(bytes, list + 4));
    LoadedGame game = LoadBytes(bytes);
    ASSERT_TRUE(game.Ok()) << game.error;
    ASSERT_EQ(g_GameData.textureSlots.size(), 2u);
    ASSERT_NE(g_GameData.textureSlots[0], 0);
    const CFontMV* font = Font_Get(0);
    ASSERT_TRUE(font && font->pageEntry);
    EXPECT_EQ(font->pageEntry->texturePage, g_GameData.textureSlots[0]);
}

TEST(CrossReferences, odd_files_are_refused_naming_the_chunk)
{
    struct Case {
        const char* what;
        void (*patch)(std::vector<uint8_t>&);
        const char* error;
    };
    const Case cases[] = {
        {"the texture-page entries after the pages: their pages would never become slots",
         [](std::vector<uint8_t>& b) {
             AppendCopy(b, "TPAG");
             memcpy(&b[FindChunk(b, "TPAG")], "DAFL", 4);
         },
         "Chunk TPAG: the texture-page entries come after the texture pages they name"},
        {"a font naming bytes that are no texture-page entry",
         [](std::vector<uint8_t>& b) {
             const size_t record = GetWord(b, FindChunk(b, "FONT") + 12);
             PutWord(b, record + 28, uint32_t(record));
         },
         "is not a texture-page entry"},
        {"a second ROOM chunk: its instance's creation code would be converted again",
         [](std::vector<uint8_t>& b) { AppendCopy(b, "ROOM"); }, "Chunk ROOM: a second chunk of this kind"},
        {"a second TXTR chunk: the entries' slots would be renumbered as pages",
         [](std::vector<uint8_t>& b) { AppendCopy(b, "TXTR"); }, "Chunk TXTR: a second chunk of this kind"},
    };
    ASSERT_TRUE(LoadBytes(PagesAndRoomGame()).Ok()) << "as written";
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = PagesAndRoomGame();
        c.patch(bytes);
        LoadedGame game = LoadBytes(bytes);
        EXPECT_FALSE(game.Ok()) << c.what;
        EXPECT_NE(game.error.find(c.error), std::string::npos) << c.what << ": " << game.error;
    }
}

}  // namespace
