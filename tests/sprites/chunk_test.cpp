// The SPRT chunk as mkgame writes it and the loader reads it: empty slots, mask bits, one mask
// for many frames, names and collision radii; damaged records fail the load naming the chunk.
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include "gamedata/gamedata_fixture.h"
#include "assets/sprite.h"
#include "core/constants.h"
#include "graphics/texture_slots.h"
#include "sprite_fixture.h"

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Corpus(const char* name) { return ReadText(std::string(ENGINE_SOURCE_DIR "/tests/fuzz/corpus/") + name); }

struct SpriteChunk : ::testing::Test {
    void TearDown() override { Sprite_Free(); }
};

TEST_F(SpriteChunk, round_trip_keeps_empty_slots_mask_bits_and_shared_masks)
{
    LoadedGame game = LoadBytes(BuildGame(Corpus("sprites.json")));
    ASSERT_TRUE(game.Ok()) << game.error;
    ASSERT_EQ(Sprite_Count(), 4);

    // Slot 0 has a record offset of 0: an empty slot that still counts.
    EXPECT_FALSE(Sprite_Exists(0));
    EXPECT_EQ(Sprite_Get(0), nullptr);
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(4), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");

    // 10 pixels wide: two bytes a row, pixel 8 is the top bit of the second byte.
    CSprite* wide = Sprite_Get(1);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(wide->name, "spr_wide");
    EXPECT_EQ(wide->index, 1);
    ASSERT_EQ(wide->masks.size(), 1u);
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 0, 0, 0, 0, 1, 0,  //
                                           0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    EXPECT_EQ(wide->masks[0], expected);
    EXPECT_TRUE(wide->hasMasks);

    // Three frames and one mask: every frame tests against mask 0.
    CSprite* three = Sprite_Get(2);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->frameCount, 3);
    for (int frame : {0, 1, 2, -1, 5}) EXPECT_EQ(three->MaskOf(frame), three->masks[0].data()) << frame;
    EXPECT_EQ(three->pageEntries[2], nullptr);
    ASSERT_NE(three->pageEntries[1], nullptr);
    EXPECT_EQ(three->pageEntries[1]->targetX, 1);
    EXPECT_EQ(three->pageEntries[1]->fullWidth, 4);
    EXPECT_TRUE(three->HasSharedPageEntries());

    // Radius: the farthest frame corner from the origin, rounded up; maskless sprites get one too.
    EXPECT_EQ(wide->collisionRadius, 8);   // origin 3,1 in 10 x 2: sqrt(7*7 + 1)
    EXPECT_EQ(three->collisionRadius, 6);  // origin 0,0 in 4 x 4: sqrt(32)
    CSprite* plain = Sprite_Get(3);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->hasMasks);
    EXPECT_FALSE(plain->precise);
    EXPECT_EQ(plain->collisionRadius, 4);  // origin 1,1 in 3 x 4: sqrt(2*2 + 3*3)

    EXPECT_EQ(Sprite_Find("spr_three"), 2);
    EXPECT_EQ(Sprite_Find("SPR_THREE"), -1);
    EXPECT_EQ(Sprite_Find("missing"), -1);
}

TEST_F(SpriteChunk, empty_chunk_leaves_an_empty_table)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"sprites": []})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(Sprite_Count(), 0);
    EXPECT_EQ(Sprite_Find("anything"), -1);
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
}

// The lookup by name follows every change of the table: loading, adding, deleting and
// re-adding a name; a name held twice finds the lower index.
TEST_F(SpriteChunk, lookups_by_name_follow_changes_of_the_table)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"sprites": [{"name": "a"}, {"name": "b"}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(Sprite_Find("b"), 1);
    const int32_t c = Sprite_Add(new CSprite, "c");
    EXPECT_EQ(Sprite_Find("c"), c);
    const int32_t b2 = Sprite_Add(new CSprite, "b");
    EXPECT_EQ(Sprite_Find("b"), 1);
    ASSERT_TRUE(Sprite_Delete(1));
    EXPECT_EQ(Sprite_Find("b"), b2);
    ASSERT_TRUE(Sprite_Delete(0));
    EXPECT_EQ(Sprite_Find("a"), -1);
    const int32_t a2 = Sprite_Add(new CSprite, "a");
    EXPECT_EQ(Sprite_Find("a"), a2);
    Sprite_DropLast(a2);
    EXPECT_EQ(Sprite_Find("a"), -1);
    EXPECT_EQ(Sprite_Find("c"), c);
}

TEST_F(SpriteChunk, record_fields_and_box_order_match_the_file)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"sprites": [{"name": "s", "width": 7, "height": 5, "origin": [2, 3],
        "bbox": [1, 2, 6, 4], "bbox_mode": 2, "transparent": 0, "smooth": 1, "preload": 0, "frames": [null, null]}]})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    CSprite* s = Sprite_Get(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ((std::vector<int>{s->width, s->height, s->xOrigin, s->yOrigin, s->bboxLeft, s->bboxTop, s->bboxRight,
                                s->bboxBottom, s->bboxMode, s->frameCount}),
              (std::vector<int>{7, 5, 2, 3, 1, 2, 6, 4, 2, 2}));
    EXPECT_FALSE(s->transparent);
    EXPECT_TRUE(s->smooth);
    EXPECT_FALSE(s->preload);
    EXPECT_TRUE(s->precise);
    EXPECT_EQ(s->GetTexture(0), TPageEntry_Handle(nullptr));
}

TEST_F(SpriteChunk, damaged_records_fail_the_load_naming_the_chunk)
{
    struct Case {
        const char* corpus;
        const char* says;
    } cases[] = {
        {"sprites_bad_name.json", "outside the game data"},
        {"sprites_bad_frame.json", "not a texture-page entry"},
        {"sprites_masks_past_chunk.json", "past the end of the chunk"},
        {"sprites_vector.json", "vector sprite"},
        {"sprites_skeleton.json", "skeleton sprite"},
    };
    for (const Case& c : cases) {
        LoadedGame game = LoadBytes(BuildGame(Corpus(c.corpus)));
        EXPECT_FALSE(game.Ok()) << c.corpus;
        EXPECT_EQ(game.error.rfind("Chunk SPRT: ", 0), 0u) << c.corpus << ": " << game.error;
        EXPECT_NE(game.error.find(c.says), std::string::npos) << c.corpus << ": " << game.error;
    }
}

TEST_F(SpriteChunk, absurd_counts_and_sizes_fail_instead_of_allocating)
{
    const std::vector<uint8_t> good = BuildGame(Corpus("sprites.json"));
    const size_t sprt = FindChunk(good, "SPRT");
    const uint32_t wide = GetWord(good, sprt + 8 + 4 + 4);  // record of slot 1
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"slot count", sprt + 8, 0x7FFFFFFF},
        {"frame count", wide + 56, 0x40000000},
        {"negative frame count", wide + 56, uint32_t(-2)},
        {"mask count", wide + 64, 0x7FFFFFFF},
        {"width", wide + 4, 0x7FFFFFFF},
        {"negative height", wide + 8, uint32_t(-5)},
        {"record before the chunk", sprt + 8 + 4 + 4, 16},
        {"record past the chunk", sprt + 8 + 4 + 4, uint32_t(good.size() - 8)},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        PutWord(bytes, c.at, c.value);
        LoadedGame game = LoadBytes(bytes);
        EXPECT_FALSE(game.Ok()) << c.what;
        EXPECT_EQ(game.error.rfind("Chunk SPRT: ", 0), 0u) << c.what << ": " << game.error;
    }
}

// A page entry's full size is the game data's word: sprite_duplicate copies no frame larger
// than an image can be, rather than taking gigabytes for its canvas.
TEST_F(SpriteChunk, duplicating_a_frame_of_an_absurd_full_size_takes_no_canvas)
{
    LoadedGame game = LoadBytes(BuildGame(Corpus("sprites.json")));
    ASSERT_TRUE(game.Ok()) << game.error;
    CSprite* plain = Sprite_Get(3);
    ASSERT_TRUE(plain && !plain->pageEntries.empty() && plain->pageEntries[0]);
    plain->pageEntries[0]->fullWidth = 32767;
    plain->pageEntries[0]->fullHeight = 32767;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const int32_t copy = Sprite_Duplicate(3);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_GE(copy, 0);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L << 10) << "kilobytes taken at the peak";
}

TEST_F(SpriteChunk, sprite_names_resolve_as_constants)
{
    LoadedGame game = LoadBytes(BuildGame(Corpus("sprites.json")));
    ASSERT_TRUE(game.Ok()) << game.error;
    RValue value = Value_Real(0);
    ASSERT_TRUE(Constant_Resolve("spr_plain", value));
    EXPECT_EQ(value.real, 3);
    EXPECT_FALSE(Constant_Resolve("spr_nothing", value));
}

}  // namespace
