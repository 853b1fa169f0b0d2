/*
 * Checks the path from command-line text to settings: CommandLine_Tokenise splits the text, and
 * CommandLine_Parse reads the tokens from left to right and writes what they ask for into
 * process-wide globals. Those globals are shared with graphics, vertex batching, the debug overlay
 * and frame timing, so the Options fixture saves them before a test and puts them back afterwards.
 * Many tests are tables run in a loop, with an expected value or a small check function per row. A
 * parse resets only some settings, so a loop or a second parse that needs the rest at their
 * defaults has to reset them itself.
 */
#include <gtest/gtest.h>
#include "core/timing.h"
#include "graphics/batch.h"
#include "graphics/debug_overlay.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "world/command_line.h"
#include <string>
#include <vector>

using Tokens = std::vector<std::string>;

TEST(CommandLineTokens, split_on_blanks_and_quotes)
{
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // A quote is dropped and only turns splitting at blanks off or on, so it may open in the
    // middle of a token: My" "Game.win comes out as the one token My Game.win. An empty pair of
    // quotes still makes a token, which is how an empty argument can be passed.
    const Case cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"  -game   x.win  ", {"-game", "x.win"}},
        {"-game \"My Game/data.win\" -headless", {"-game", "My Game/data.win", "-headless"}},
        {"-game My\" \"Game.win", {"-game", "My Game.win"}},
        {"\"\"", {""}},
        {"a\"b c", {"ab c"}},          // an unclosed quote runs to the end
        {"x\x01y", {"x", "y"}},         // every code up to 32 separates
        {"caf\xc3\xa9 ok", {"caf\xc3\xa9", "ok"}},
    };
    for (const Case& c : cases) EXPECT_EQ(CommandLine_Tokenise(c.text), c.tokens) << c.text;
    // A null text gives no tokens, the same as an empty one.
    EXPECT_TRUE(CommandLine_Tokenise(nullptr).empty());
}

namespace {
// Each case starts from the defaults with no game file named.
class Options : public testing::Test {
protected:
    void SetUp() override
    {
        savedSettings = g_CommandLine;
        savedGame = g_GameFileName;
        savedMargin = g_SleepMarginMs;
        savedGraphics = g_GraphicsOptions;
        savedOverlay = g_DebugOverlay.flags;
        // The batch method is read and put back through functions, unlike the other saved values,
        // which are plain globals.
        savedBatchMethod = Batch_GetMethod();
        g_CommandLine = CommandLineSettings{};
        g_GameFileName.clear();
        // A start value other than 0, so that the 0 expected after "-sleepmargin" without a number
        // can only come from the parse.
        g_SleepMarginMs = 10;
    }
    void TearDown() override
    {
        g_CommandLine = savedSettings;
        g_GameFileName = savedGame;
        g_SleepMarginMs = savedMargin;
        g_GraphicsOptions = savedGraphics;
        g_DebugOverlay.flags = savedOverlay;
        Batch_SetMethod(savedBatchMethod);
        // No saved copy is needed: the one test that installs a handler starts from none. If its
        // counting function stayed in place, later parses of "-debug" would call it.
        g_InstallPhysicsAssertHandler = nullptr;
    }
    // Runs both stages. Tests that need exact tokens skip the splitter and call CommandLine_Parse
    // themselves.
    static void Parse(const char* text) { CommandLine_Parse(CommandLine_Tokenise(text)); }
    CommandLineSettings savedSettings;
    std::string savedGame;
    int savedMargin = 0;
    GraphicsOptions savedGraphics;
    uint32_t savedOverlay = 0;
    int savedBatchMethod = BATCH_SINGLE;
};

// Kept outside the test so that the handler lambda can change it without a capture.
int s_physicsInstalls = 0;
}

TEST_F(Options, each_switch_sets_its_setting)
{
    struct Case {
        const char* option;
        // A lambda without captures converts to a plain function pointer. It reads the globals
        // when it is called, after the parse, not when the table is built.
        bool (*check)();
    };
    // "-oldexec" is the row that expects a flag to be cleared, not set. "-multivb" and "-novb"
    // share one field, with the values 1 and 2.
    const Case cases[] = {
        {"-trace", [] { return g_CommandLine.trace; }},
        {"-ext", [] { return g_CommandLine.ext; }},
        {"-noerrors", [] { return g_CommandLine.noErrors; }},
        {"-oldexec", [] { return !g_CommandLine.newExecution; }},
        {"-noaudio", [] { return g_CommandLine.noAudio; }},
        {"-inawindow", [] { return g_CommandLine.inAWindow; }},
        {"-steam", [] { return g_CommandLine.steam; }},
        {"-networkdebug", [] { return g_CommandLine.networkDebug; }},
        {"-headless", [] { return g_CommandLine.headless; }},
        {"-multivb", [] { return g_CommandLine.vertexBufferMethod == 1; }},
        {"-novb", [] { return g_CommandLine.vertexBufferMethod == 2; }},
        {"-manualvsync", [] { return g_CommandLine.manualVsync; }},
        {"-debug", [] { return g_CommandLine.debug == 1; }},
    };
    for (const Case& c : cases) {
        // trace, headless and noErrors survive a parse, so without this a row would start with
        // what earlier rows had switched on.
        g_CommandLine = CommandLineSettings{};
        std::string line = std::string("prog ") + c.option;
        Parse(line.c_str());
        EXPECT_TRUE(c.check()) << c.option;
    }
}

// The switches of other subsystems land where those subsystems read them: the graphics
// options, the vertex batch and the debug overlay's flags word.
TEST_F(Options, switches_reach_the_subsystem_that_reads_them)
{
    struct Case {
        const char* option;
        bool (*check)();
    };
    // The last two rows show that order counts: "-debug" assigns the whole flags word and so wipes
    // an earlier kOverlayAudio, while "-audiodebug" adds its bit to what is there.
    const Case cases[] = {
        {"-software", [] { return g_GraphicsOptions.software; }},
        {"-intel", [] { return g_GraphicsOptions.intel; }},
        {"-vanillaGFX", [] { return g_GraphicsOptions.vanillaGFX; }},
        {"-compresstextures", [] { return g_GraphicsOptions.compressTextures; }},
        {"-manualvsync", [] { return g_GraphicsOptions.manualVSync; }},
        {"-multivb", [] { return Batch_GetMethod() == BATCH_POOL; }},
        {"-novb", [] { return Batch_GetMethod() == BATCH_NOBUFFER; }},
        {"-audiodebug", [] { return g_DebugOverlay.flags == kOverlayAudio; }},
        {"-debug", [] { return g_DebugOverlay.flags == kOverlayFps; }},
        {"-audiodebug -debug", [] { return g_DebugOverlay.flags == kOverlayFps; }},
        {"-debug -audiodebug", [] { return g_DebugOverlay.flags == (kOverlayFps | kOverlayAudio); }},
    };
    for (const Case& c : cases) {
        // The overlay flags are not reset here because a parse clears them itself. The graphics
        // options and the batch method get no such reset from the test's point of view, so each
        // row starts them afresh.
        g_CommandLine = CommandLineSettings{};
        g_GraphicsOptions = GraphicsOptions{};
        Batch_SetMethod(BATCH_SINGLE);
        std::string line = std::string("prog ") + c.option;
        Parse(line.c_str());
        EXPECT_TRUE(c.check()) << c.option;
    }

    // And the device start follows them: "-intel" turns the manual clears on, "-vanillaGFX"
    // keeps an Intel adapter from doing so, "-manualvsync" picks the alternate sync method.
    struct DeviceCase {
        const char* line;
        const char* adapter;
        bool manualClears, alternateSync;
    };
    const DeviceCase devices[] = {
        {"prog", "Null device", false, false},
        {"prog -intel", "Null device", true, false},
        {"prog", "Intel HD", true, false},
        {"prog -vanillaGFX", "Intel HD", false, false},
        {"prog -manualvsync", "Null device", false, true},
    };
    for (const DeviceCase& c : devices) {
        g_GraphicsOptions = GraphicsOptions{};
        g_GR = GraphicsDevice{};
        Parse(c.line);
        auto* device = new gfx::NullDevice();
        // The name has to be in place before the init call, which decides on the manual clears
        // from it.
        device->adapter = c.adapter;
        ASSERT_TRUE(GR_D3D_InitWithDevice(device, 64, 48, 0)) << c.line;
        EXPECT_EQ(g_GR.manualClears, c.manualClears) << c.line << " on " << c.adapter;
        EXPECT_EQ(g_GR.alternateSync, c.alternateSync) << c.line;
        GR_Shutdown();
    }
    // The fixture does not save g_GR, so the test leaves a blank one behind.
    g_GR = GraphicsDevice{};
}

TEST_F(Options, options_with_arguments_take_the_following_tokens)
{
    // The quoted path stays one token despite its blank. "-profiledump" takes two tokens, a file
    // and a frame count, so 120 must not be read as an option of its own.
    Parse("prog -game \"/tmp/My Games/a.win\" -exit b.win -dir \"some dir\" -output out.log "
          "-debugoutput dbg.log -profiledump prof.txt 120 -sleepmargin 5");
    EXPECT_EQ(g_GameFileName, "/tmp/My Games/a.win");
    EXPECT_EQ(g_CommandLine.exitGame, "b.win");
    EXPECT_EQ(g_CommandLine.dir, "some dir");
    EXPECT_EQ(g_CommandLine.outputFile, "out.log");
    EXPECT_EQ(g_CommandLine.debugOutputFile, "dbg.log");
    EXPECT_EQ(g_CommandLine.profileDumpFile, "prof.txt");
    EXPECT_EQ(g_CommandLine.profileDumpFrames, 120);
    EXPECT_EQ(g_SleepMarginMs, 5);
    EXPECT_TRUE(g_CommandLine.sleepMarginSet);
}

TEST_F(Options, case_and_exactness_matter)
{
    // A switch has to match in full: another case, a trailing character or a second dash makes it
    // an unknown token.
    Parse("prog -Headless -headless2 --headless -vanillagfx");
    EXPECT_FALSE(g_CommandLine.headless);
    EXPECT_FALSE(g_GraphicsOptions.vanillaGFX);
}

TEST_F(Options, an_option_at_the_end_takes_empty_arguments)
{
    // A missing argument reads as empty text, and empty text as the number 0, so the margin goes
    // from 10 to 0 instead of keeping its old value.
    Parse("prog -sleepmargin");
    EXPECT_EQ(g_SleepMarginMs, 0);
    Parse("prog -profiledump only.txt");
    EXPECT_EQ(g_CommandLine.profileDumpFile, "only.txt");
    EXPECT_EQ(g_CommandLine.profileDumpFrames, 0);
    Parse("prog -game");
    EXPECT_EQ(g_GameFileName, "");
}

TEST_F(Options, integers_read_leading_digits_only)
{
    struct Case {
        const char* text;
        int margin;
    };
    // Reading stops at the first character that is not a digit, so "12ms" gives 12 and "x3" gives
    // 0. A minus sign is accepted, and a number too large for 32 bits is held at 2147483647.
    const Case cases[] = {{"7", 7}, {"12ms", 12}, {"x3", 0}, {"-4", -4}, {"99999999999", 2147483647}};
    for (const Case& c : cases) {
        CommandLine_Parse({"prog", "-sleepmargin", c.text});
        EXPECT_EQ(g_SleepMarginMs, c.margin) << c.text;
    }
}

TEST_F(Options, debug_only_counts_before_a_game_file_is_named)
{
    g_InstallPhysicsAssertHandler = [] { s_physicsInstalls++; };
    s_physicsInstalls = 0;
    // Tokens take effect in order: by the time "-debug" is reached, "-game" has already filled
    // g_GameFileName.
    Parse("prog -game a.win -debug");
    EXPECT_EQ(g_CommandLine.debug, 0);
    EXPECT_EQ(s_physicsInstalls, 0);
    // The name outlives the parse that set it. Left in place, it would keep "-debug" from counting
    // in the next parse too.
    g_GameFileName.clear();
    Parse("prog -debug -game a.win");
    EXPECT_EQ(g_CommandLine.debug, 1);
    EXPECT_EQ(g_DebugOverlay.flags, kOverlayFps);
    EXPECT_EQ(s_physicsInstalls, 1);
    // "data.win" beside the program counts as a named game.
    g_GameFileName = "/somewhere/data.win";
    Parse("prog -debug");
    // The parse before this one left debug at 1, so the 0 also shows that a parse resets it.
    EXPECT_EQ(g_CommandLine.debug, 0);
}

TEST_F(Options, record_and_playback_share_the_file_name)
{
    // Both flags stay on together, and the later file name replaces the earlier one.
    Parse("prog -record in.rec -playback other.rec");
    EXPECT_TRUE(g_CommandLine.recordInput);
    EXPECT_TRUE(g_CommandLine.playbackInput);
    EXPECT_EQ(g_CommandLine.inputFile, "other.rec");
}

TEST_F(Options, player_addresses_name_the_launch_argument)
{
    struct Case {
        const char* token;
        const char* name;
    };
    // The name is what follows the colon, without the slashes before and after it. With nothing
    // after the colon it is empty, which in the last row also replaces "Other" from the row
    // before.
    const Case cases[] = {
        {"mvplayer://MyGame/", "MyGame"},
        {"mvplayer://MyGame", "MyGame"},
        {"mvplayer:Other/", "Other"},
        {"mvplayer:", ""},
    };
    for (const Case& c : cases) {
        CommandLine_Parse({"prog", c.token});
        EXPECT_EQ(g_CommandLine.launchArgument, c.name) << c.token;
    }
}

TEST_F(Options, each_parse_resets_the_listed_settings_only)
{
    Parse("prog -ext -record r -oldexec -noaudio -inawindow -audiodebug -noerrors -headless -trace");
    // Nothing is reset between the two parses, so what the first one switched on and this one
    // finds changed was reset by the parse itself.
    Parse("prog");
    EXPECT_FALSE(g_CommandLine.ext);
    EXPECT_FALSE(g_CommandLine.recordInput);
    EXPECT_TRUE(g_CommandLine.newExecution);
    EXPECT_FALSE(g_CommandLine.noAudio);
    EXPECT_FALSE(g_CommandLine.inAWindow);
    EXPECT_EQ(g_DebugOverlay.flags, 0u);
    // Not among the resets: these hold for the whole process.
    EXPECT_TRUE(g_CommandLine.noErrors);
    EXPECT_TRUE(g_CommandLine.headless);
    EXPECT_TRUE(g_CommandLine.trace);
}

TEST_F(Options, parameter_list_holds_each_token_once_up_to_one_hundred)
{
    Parse("prog -game \"a b.win\" extra");
    // The list holds the tokens after splitting: the quotes are gone and "a b.win" is one entry.
    EXPECT_EQ(g_ParameterList, (Tokens{"prog", "-game", "a b.win", "extra"}));
    CommandLine_InstallHeadlessHandlers(g_ParameterList);   // the second scan adds nothing
    EXPECT_EQ(g_ParameterList.size(), 4u);

    Tokens many;
    for (int i = 0; i < 150; i++) many.push_back("t" + std::to_string(i));
    CommandLine_Parse(many);
    // The first hundred tokens are kept, t0 to t99, and the other fifty are dropped.
    ASSERT_EQ(g_ParameterList.size(), 100u);
    EXPECT_EQ(g_ParameterList.back(), "t99");
}

TEST_F(Options, unknown_tokens_are_ignored_but_listed)
{
    // An unknown token takes no argument with it, so the "-game" behind it is still seen as an
    // option.
    Parse("prog -nonsense -game x.win");
    EXPECT_EQ(g_GameFileName, "x.win");
    EXPECT_EQ(g_ParameterList.size(), 4u);
}
