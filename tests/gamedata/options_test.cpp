// The OPTN chunk in both layouts.
#include "gamedata_fixture.h"
#include "world/command_line.h"
#include "core/constants.h"
#include "world/options_chunk.h"
#include "world/timeline.h"
#include "core/variable_list.h"
#include "platform/main_window.h"
#include "world/game_step.h"
#include "world/startup.h"
#include "graphics/display.h"
#include "platform/gl_context.h"

namespace {

// Checks how the OPTN chunk fills g_Options and what the options then steer. The tests describe a
// game in JSON, turn it into file bytes with BuildGame, load it with LoadBytes and read the
// globals afterwards. g_Options outlives a test, so the tests depend on each load starting again
// from the defaults. Other globals a test changes, such as g_CommandLine, g_GR, g_Window and the
// timeline table, are put back by hand before it ends, or later tests would see them.
TEST(Options, a_game_without_options_runs_with_the_defaults)
{
    // Set against its default first, so the check below passes only if the load itself restores
    // it, not because the value was still untouched.
    g_Options.showCursor = false;
    LoadedGame game = LoadBytes(BuildGame(R"({})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_TRUE(g_Options.showCursor);
    EXPECT_FALSE(g_Options.newAudio);
    EXPECT_EQ(g_Options.windowColour, 0xFFFFFFu);
    EXPECT_TRUE(g_Options.altEnterFullScreen);
    EXPECT_TRUE(g_Options.constantNames.empty());
}

TEST(Options, word_layout_reads_each_option_from_its_word)
{
    // show_cursor and alt_enter are given as 0 because they are on by default, while new_audio is
    // off by default and given as 1; a word that was not read would therefore show up as a
    // default.
    LoadedGame game = LoadBytes(BuildGame(R"({"options": {"full_screen": 1, "new_audio": 1, "show_cursor": 0,
        "window_colour": 255, "change_display_mode": 1, "colour_depth": 2, "resolution": 4, "frequency": 5,
        "alt_enter": 0, "freeze": 1, "abort_on_errors": 1, "uninitialised_errors": 1, "raw": {"64": 0, "136": 1}}})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    const GameOptions& o = g_Options;
    EXPECT_TRUE(o.fullScreen);
    EXPECT_TRUE(o.newAudio);
    EXPECT_FALSE(o.showCursor);
    EXPECT_EQ(o.windowColour, 255u);
    EXPECT_TRUE(o.changeDisplayMode);
    EXPECT_EQ(o.colourDepthCode, 2);
    EXPECT_EQ(o.resolutionCode, 4);
    EXPECT_EQ(o.frequencyCode, 5);
    EXPECT_FALSE(o.altEnterFullScreen);
    EXPECT_TRUE(o.freezeWhenInactive);
    EXPECT_TRUE(o.abortOnAllErrors);
    EXPECT_TRUE(o.uninitialisedAreErrors);
    EXPECT_FALSE(o.flag64);
    EXPECT_TRUE(o.flag136);
}

// Graphics start-up asks the display for the mode the options give as codes; a code outside its
// table keeps that part of the current mode. The display is the test machine's (offscreen: its
// desktop mode only, 32 bits), so the sizes are found from it.
TEST(Options, change_display_mode_asks_the_display_for_the_coded_mode)
{
    platform::DesktopMode desktop{};
    if (!platform::Platform_GetDesktopMode(&desktop)) GTEST_SKIP() << "no display to ask";
    // Indexed by code - 1, so codes 1 to 6 name a size while 0 and 7 lie outside the table.
    static const int kSizes[][2] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    int desktopCode = 0, otherCode = 0;
    for (int code = 1; code <= 6; ++code) {
        const bool same = kSizes[code - 1][0] == desktop.width && kSizes[code - 1][1] == desktop.height;
        // desktopCode stays 0 when the desktop has none of these sizes. otherCode is the first
        // size that is not the desktop's: 1 for a 640 x 480 desktop, whose own code is 2. At most
        // one entry can match, so otherCode is set in every run.
        if (same) desktopCode = code; else if (!otherCode) otherCode = code;
    }
    // The asked column says whether graphics start-up should end with a display mode. Where the
    // desktop's size has no code, the fourth row has all three codes 0 and expects none, although
    // codes 3, 7 and 6, which are outside their tables, still lead to a mode.
    const struct {
        const char* what;
        int change, depth, resolution, frequency;
        bool asked;
    } cases[] = {
        {"option off", 0, 2, desktopCode, 0, false},
        {"32 bits, the rest kept", 1, 2, 0, 0, true},
        {"codes outside their tables keep the mode", 1, 3, 7, 6, true},
        {"the desktop's size by its code", 1, 0, desktopCode, 0, desktopCode != 0},
        {"a size the display does not have", 1, 0, otherCode, 0, false},
        {"16 bits, which the display does not have", 1, 1, 0, 0, desktop.bitsPerPixel == 16},
    };
    for (const auto& c : cases) {
        LoadedGame game = LoadBytes(BuildGame(R"({"options": {"change_display_mode": )" + std::to_string(c.change) +
                                              R"(, "colour_depth": )" + std::to_string(c.depth) +
                                              R"(, "resolution": )" + std::to_string(c.resolution) +
                                              R"(, "frequency": )" + std::to_string(c.frequency) + "}}"));
        ASSERT_TRUE(game.Ok()) << game.error;
        // Cleared for every case, because a mode left by the case before would pass for one found
        // now.
        g_GR.hasDisplayMode = false;
        ASSERT_TRUE(Runner_InitGraphics());
        EXPECT_EQ(g_GR.hasDisplayMode, c.asked) << c.what;
        // Rows that expect a mode either keep the desktop's size or name it by its code, so one
        // comparison serves them all. The second condition avoids reading displayMode when none
        // was set.
        if (c.asked && g_GR.hasDisplayMode) {
            EXPECT_EQ(g_GR.displayMode.width, desktop.width) << c.what;
            EXPECT_EQ(g_GR.displayMode.height, desktop.height) << c.what;
        }
    }
    // Both are global: the last case leaves change_display_mode on, and a later test that starts
    // the graphics should not inherit it.
    g_GR.hasDisplayMode = false;
    Option_Reset();
}

TEST(Options, flag_layout_sets_only_the_given_flags)
{
    // 20 is 16 + 4, so two flag bits are set, and newAudio and showCursor are the two options
    // expected on. The show_cursor 0 beside it has no effect, since this layout takes the switch
    // from the flags; the colour and resolution still come from values of their own.
    LoadedGame game = LoadBytes(BuildGame(R"({"options": {"layout": "flags", "flags": 20, "show_cursor": 0,
        "alt_enter": 0, "window_colour": 65280, "resolution": 7}})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    const GameOptions& o = g_Options;
    EXPECT_TRUE(o.newAudio);
    EXPECT_TRUE(o.showCursor);
    EXPECT_FALSE(o.fullScreen);
    EXPECT_FALSE(o.altEnterFullScreen) << "every flag not given is cleared";
    EXPECT_FALSE(o.flag64);
    EXPECT_EQ(o.windowColour, 0xFF00u);
    // 7 is outside the resolution table but is stored as it stands; the range matters only when
    // the graphics start.
    EXPECT_EQ(o.resolutionCode, 7);
}

TEST(Options, flag_layout_of_another_version_keeps_the_defaults)
{
    // The load succeeds but takes nothing from the record: show_cursor 0 would otherwise turn the
    // cursor off.
    LoadedGame game = LoadBytes(BuildGame(R"({"options": {"layout": "flags", "flag_version": 3, "flags": 1,
        "show_cursor": 0}})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_FALSE(g_Options.fullScreen);
    EXPECT_TRUE(g_Options.showCursor);
}

TEST(Options, constants_give_the_game_version)
{
    // The constants are laid out after either kind of fixed part, so both layouts must reach the
    // same list.
    for (const char* layout : {"words", "flags"}) {
        LoadedGame game = LoadBytes(BuildGame(std::string(R"({"options": {"layout": ")") + layout +
                                              R"(", "constants": [["VersionMajor", "2"], ["VersionMinor", "15b"],
                                               ["versionmajor", "9"], ["Other", null]]}})"));
        ASSERT_TRUE(game.Ok()) << game.error;
        // Names match by exact case: the later "versionmajor" with 9 does not replace the 2. The
        // minor version "15b" is read up to its first non-digit, giving 15. Both stay in the list
        // as ordinary constants, hence four names, and a null value reads as an empty string.
        EXPECT_EQ(g_Options.versionMajor, 2);
        EXPECT_EQ(g_Options.versionMinor, 15);
        ASSERT_EQ(g_Options.constantNames.size(), 4u);
        EXPECT_EQ(g_Options.constantNames[3], "Other");
        EXPECT_EQ(g_Options.constantValues[3], "");
    }
}

// A game constant whose value names an asset takes that asset's index, whatever kind it is.
TEST(Options, constants_naming_assets_take_their_indices)
{
    // The null font keeps slot 0, so font1 has index 1; an index counts the gaps too. "Font1"
    // differs from the asset only in case and must not match it.
    LoadedGame game = LoadBytes(BuildGame(R"({
      "objects": [{"name": "obj0"}, {"name": "obj1"}],
      "rooms": [{"name": "room0"}, {"name": "room1"}, {"name": "room2"}],
      "fonts": [null, {"name": "font1", "size": 8, "first": 32, "last": 127, "page": [0, 0, 8, 8, 0, 0, 8, 8, 8, 8, 0],
                      "glyphs": [[32, 0, 0, 4, 8, 4, 0]]}],
      "options": {"constants": [["FONT_ID", "font1"], ["OBJECT_ID", "obj1"], ["ROOM_ID", "room2"],
                                ["TIMELINE_ID", "tl1"], ["NOT_AN_ASSET", "Font1"]]}})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    // Timelines are added by hand after the load, in this order, so tl1 gets index 1. They must
    // exist before Code_Constant_Prepare, which turns the constants' texts into values.
    TimeLine_AddWith(new CTimeLine(), "tl0");
    TimeLine_AddWith(new CTimeLine(), "tl1");
    ASSERT_TRUE(Code_Constant_Prepare());
    struct Case { const char* name; double value; } cases[] = {
        {"FONT_ID", 1}, {"OBJECT_ID", 1}, {"ROOM_ID", 2}, {"TIMELINE_ID", 1}, {"NOT_AN_ASSET", 0},
    };
    for (const Case& c : cases) {
        const RValue* v = Constant_Find(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_EQ(v->real, c.value) << c.name;
    }
    // One value serves all the lookups. It still holds 1 from room1 when "Font1" is looked up, so
    // the -1 expected there shows that a failed lookup writes its result as well.
    RValue out = Value_Undefined();
    struct Resolve { const char* name; bool found; double value; } resolves[] = {
        {"font1", true, 1}, {"tl0", true, 0}, {"room1", true, 1}, {"Font1", false, -1},
    };
    for (const Resolve& r : resolves) {
        EXPECT_EQ(Constant_Resolve(r.name, out), r.found) << r.name;
        EXPECT_EQ(out.real, r.value) << r.name;
    }
    // The table is shared, so timelines left here would shift the indices of any added by a later
    // test.
    TimeLine_FreeAll();
}

TEST(Options, in_a_window_forces_full_screen_off)
{
    // The switch has to be on during the load, because that is when the options are applied. It is
    // turned off again before the first ASSERT, which could leave the test early and keep it on
    // for the others.
    g_CommandLine.inAWindow = true;
    LoadedGame game = LoadBytes(BuildGame(R"({"options": {"full_screen": 1}})"));
    g_CommandLine.inAWindow = false;
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_FALSE(g_Options.fullScreen);
}

TEST(Options, constant_count_past_the_chunk_fails)
{
    std::vector<uint8_t> bytes = BuildGame(R"({"options": {"constants": [["a", "b"]]}})");
    // 8 bytes of chunk header and 140 bytes of fixed part (35 words) come before the constant
    // count. Raising it from 1 to 1000 makes the list run past the end of the chunk.
    PutWord(bytes, FindChunk(bytes, "OPTN") + 8 + 140, 1000);
    LoadedGame game = LoadBytes(bytes);
    EXPECT_FALSE(game.Ok());
    // rfind with position 0 can match only at the start, so this asks that the message begins with
    // the chunk's name.
    EXPECT_EQ(game.error.rfind("Chunk OPTN", 0), 0u) << game.error;
}

// A record shorter than its layout's fixed part fails the load naming the chunk, whatever
// follows it in the file; a flag-layout record of another version needs only its version word.
TEST(Options, records_shorter_than_their_layout_fail)
{
    // The hex rows end inside a word: "ff" is a single byte, and "ffffffff02" is the flag marker
    // -1 followed by one byte of the version.
    struct Case {
        const char* chunk;
        bool loads;
    } cases[] = {
        {R"("hex": "ff")", false},
        {R"("words": [-1])", false},               // flag marker without its version
        {R"("hex": "ffffffff02")", false},
        {R"("words": [-1, 2, 0, 0, 0, 0])", false},  // version 2 without its options
        {R"("words": [-1, 3])", true},             // another version: the defaults stay
        {R"("words": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                      0, 0, 0, 0, 0, 0])", false},  // 35 words: no constant count
    };
    for (const Case& c : cases) {
        // A sound chunk follows, so that a short record has words after it to misread.
        LoadedGame game = LoadBytes(BuildGame(std::string(R"({"chunks": [{"tag": "OPTN", )") + c.chunk +
                                              R"(}], "sounds": [{"name": "s"}]})"));
        EXPECT_EQ(game.Ok(), c.loads) << c.chunk;
        if (c.loads) {
            EXPECT_TRUE(g_Options.showCursor) << c.chunk;
        } else {
            EXPECT_EQ(game.error.rfind("Chunk OPTN", 0), 0u) << c.chunk << ": " << game.error;
        }
    }
}

TEST(Options, each_option_reaches_what_it_steers)
{
    LoadedGame game = LoadBytes(BuildGame(R"({"options": {"window_colour": 255, "show_cursor": 0, "alt_enter": 0,
        "freeze": 1, "uninitialised_errors": 1}})"));
    ASSERT_TRUE(game.Ok()) << game.error;
    EXPECT_EQ(Window_GetColour(), 255u) << "the draw pass clears with the window colour";
    EXPECT_FALSE(g_Window.showCursorOption);
    EXPECT_FALSE(g_Window.allowFullscreenSwitch);
    EXPECT_TRUE(g_UnsetVariableIsError);
    // Freezing needs a main window that has lost the focus.
    EXPECT_FALSE(Game_PausedWhileInactive()) << "no window";
    // Only a non-null address is wanted, so an int takes the window's place; it must not reach an
    // SDL call.
    int stand_in = 0;
    g_Window.window = reinterpret_cast<SDL_Window*>(&stand_in);
    g_Window.focused = true;
    EXPECT_FALSE(Game_PausedWhileInactive());
    // Now all three conditions hold: the freeze option, a window and no focus.
    g_Window.focused = false;
    EXPECT_TRUE(Game_PausedWhileInactive());
    // The game step calls the check through this table, so the option would do nothing if another
    // function stood there.
    EXPECT_EQ(g_DefaultGameStepServices.pausedWhileInactive, &Game_PausedWhileInactive);

    // The next game without options goes back to the defaults.
    LoadedGame plain = LoadBytes(BuildGame(R"({})"));
    ASSERT_TRUE(plain.Ok()) << plain.error;
    EXPECT_EQ(Window_GetColour(), 0xFFFFFFu);
    EXPECT_TRUE(g_Window.showCursorOption);
    EXPECT_TRUE(g_Window.allowFullscreenSwitch);
    EXPECT_FALSE(g_UnsetVariableIsError);
    // The window is still set and without focus, so only the reset freeze option can make this
    // false.
    EXPECT_FALSE(Game_PausedWhileInactive());
    // The pointer would dangle once stand_in goes out of scope.
    g_Window.window = nullptr;
    g_Window.focused = true;
}

}  // namespace
