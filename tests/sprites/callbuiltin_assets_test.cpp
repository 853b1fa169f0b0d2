// The asset, texture, tile and surface built-ins by name through build/tools/callbuiltin, with
// no game and no device: what each answers and the error texts it reports. (Built-ins that
// print console lines are left to the in-process tests: the tool prints those lines too.)
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "support/callbuiltin_tool.h"

namespace {

// One row of the table: a request for the tool and the line it must print back.
struct Line {
    // A JSON array, the built-in's name first and its arguments after. It must hold no line break,
    // since a newline ends each request in the batch.
    const char* call;
    // Compared as text with the whole output line, so number formatting and the "error: " prefix
    // count too.
    const char* result;
};

TEST(CallBuiltinAssets, answers_and_error_texts_without_a_game)
{
    // Row order matters, because calls in the batch share state. background_create_colour makes an
    // 8 by 4 background and answers index 0; the later rows that read width 8 and look up
    // "__newbackground0" depend on it. The surface_resize rows pin the size limit: 8193 is refused
    // as a dimension, while 8192 passes that check and fails only on the missing surface 7.
    const std::vector<Line> lines = {
        {R"(["sprite_exists", 0])", "0"},
        {R"(["sprite_get_width", 3])", "-1"},
        {R"(["sprite_get_name", 3])", "<undefined>"},
        {R"(["sprite_add", "no_such_file.png", 1, 0, 0, 0, 0])", "-1"},
        {R"(["sprite_replace", 3, "no_such_file.png", 1, 0, 0, 0, 0])", "-1"},
        {R"(["sprite_set_cache_size", 1, 2])", "0"},
        {R"(["background_add", "no_such_file.png", 0, 0])", "-1"},
        {R"(["background_replace", 3, "x.png", 0, 0])", "error: Trying to replace non-existing background."},
        {R"(["background_create_colour", 8, 4, 255])", "0"},
        {R"(["background_get_width", 0])", "8"},
        {R"(["background_get_uvs", 0])", "{ { 0,0,1,1 },  }"},
        {R"(["background_save", 3, "x.png"])", "error: Trying to save non-existing background bitmap."},
        {R"(["asset_get_type", "__newbackground0"])", "4"},
        {R"(["asset_get_type", "nothing_by_this_name"])", "-1"},
        {R"(["path_duplicate", 5])", "error: Trying to duplicate non-existing path."},
        {R"(["room_duplicate", 5])", "-1"},
        {R"(["object_delete", 5])", "error: Trying to delete non-existing object."},
        {R"(["texture_exists", -1])", "0"},
        {R"(["texture_get_width", -1])", "1"},
        {R"(["tile_get_x", 5])", "error: Tile does not exist."},
        {R"(["tile_add", 9, 0, 0, 4, 4, 0, 0, 0])", "error: Background does not exist."},
        {R"(["surface_resize", 0, 0, 100])", "error: Invalid surface dimensions"},
        {R"(["surface_resize", 0, 8193, 10])", "error: Invalid surface dimensions"},
        {R"(["surface_resize", 7, 8192, 8192])", "error: Surface does not exist"},
        {R"(["surface_create_ext", 1, 1, 0])", "error: surface_create_ext() not supported"},
        {R"(["draw_surface", 7, 0, 0])", "error: Trying to use non-existing surface."},
        {R"(["surface_copy", 7, 0, 0, 8])", "error: Trying to use non-existing surface."},
        {R"(["surface_getpixel", 7, 0, 0])", "0"},
        {R"(["surface_exists", 7])", "0"},
    };
    std::string input;
    for (const Line& l : lines) input += std::string(l.call) + "\n";
    ToolRun run = CallBuiltin_Batch(input);
    ASSERT_EQ(run.status, 0) << run.out;
    std::istringstream out(run.out);
    std::string got;
    // Answers are matched to calls by position, so one extra printed line would shift every later
    // comparison.
    for (const Line& l : lines) {
        // Stops at the first missing answer, naming its call; a wrong answer below only records a
        // failure and the loop goes on.
        ASSERT_TRUE(std::getline(out, got)) << l.call;
        EXPECT_EQ(got, l.result) << l.call;
    }
}

}  // namespace
