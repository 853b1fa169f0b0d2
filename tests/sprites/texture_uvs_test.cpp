// sprite_get_uvs on frames that live on a game-data texture page: the page region an entry
// uses (its source rectangle, also when the entry is drawn scaled), its trim offset and the
// share of the full frame it covers.
#include "../graphics/graphics_fixture.h"
#include "assets/sprite.h"
#include "core/array.h"
#include "gamedata/gamedata_fixture.h"
#include "support/builtin_call.h"
#include "world/game_load.h"

namespace {

class PageUVs : public GLDeviceTest<16, 16> {
protected:
    void TearDown() override
    {
        Sprite_Free();
        GameData_Free();
        GLDeviceTest::TearDown();
    }
};

TEST_F(PageUVs, sprite_uvs_name_the_source_region_of_the_page)
{
    // A 64 x 32 page written by Pillow.
    const std::string page = testing::TempDir() + "uv_page_" + std::to_string(getpid()) + ".png";
    RunPython("from PIL import Image\nImage.new('RGBA', (64, 32), (10, 20, 30, 255)).save('" + page + "')\n");
    const std::string game = R"({"texture_pages": [{"png": ")" + page + R"("}],
        "texture_entries": [
          {"x": 8, "y": 4, "w": 16, "h": 8, "target_x": 2, "target_y": 3, "target_w": 32, "target_h": 16,
           "full_w": 40, "full_h": 20, "page": 0},
          {"x": 0, "y": 16, "w": 64, "h": 16, "page": 0}],
        "sprites": [{"name": "spr_paged", "width": 40, "height": 20, "frames": [0, 1]}]})";
    LoadedGame loaded = LoadBytes(BuildGame(game));
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    remove(page.c_str());
    struct Case {
        int frame;
        std::vector<double> uvs;
    } cases[] = {
        // Right and bottom from the source size (8 + 16, 4 + 8), not the scaled target size.
        {0, {8 / 64.0, 4 / 32.0, 24 / 64.0, 12 / 32.0, 2, 3, 16 / 40.0, 8 / 20.0}},
        {1, {0, 0.5, 1, 1, 0, 0, 1, 1}},
        {2, {8 / 64.0, 4 / 32.0, 24 / 64.0, 12 / 32.0, 2, 3, 16 / 40.0, 8 / 20.0}},  // frames wrap
    };
    BuiltinCaller call;
    for (const Case& c : cases) {
        RValue r = call.Call("sprite_get_uvs", {Value_Real(0), Value_Real(c.frame)});
        ASSERT_EQ(Value_Kind(r), VALUE_ARRAY) << c.frame;
        ASSERT_EQ(Array_RowLength(r, 0), 8) << c.frame;
        for (int i = 0; i < 8; ++i) EXPECT_NEAR(Array_Element(r, 0, i)->real, c.uvs[size_t(i)], 1e-6) << c.frame << " " << i;
        Value_Release(r);
    }
}

}  // namespace
