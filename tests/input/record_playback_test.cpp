// Recording the game side of every step and feeding a run from such a file.
#include "input_fixture.h"
#include "support/python_oracle.h"
#include "world/command_line.h"
#include "world/input_record.h"
#include <fcntl.h>
#include <fstream>
#include <unistd.h>
#include <sys/stat.h>

namespace {

// Records the latched input of each step to a file and plays such files back in place of live
// input. OpenWith passes the options through the command line and opens the file; after that each
// IO_Update writes or reads one frame of INPUT_FRAME_BYTES. Snapshot serialises the game side in
// the same frame format, so two runs can be compared byte by byte. Temporary names carry the
// process id to keep parallel runs apart, and a test unlinks its file at the end.
std::string TempFile(const char* tag)
{
    return std::string("/tmp/morvane_input_") + tag + "_" + std::to_string(getpid()) + ".bin";
}

void OpenWith(const std::vector<std::string>& options)
{
    // The first token stands in for the program name, so the options start at the second.
    std::vector<std::string> tokens = {"runner"};
    tokens.insert(tokens.end(), options.begin(), options.end());
    CommandLine_Parse(tokens);
    IO_OpenInputFile();
}

struct RecordPlaybackTest : testing::Test {
    void SetUp() override { ResetInput(); }
    void TearDown() override
    {
        IO_CloseInputFile();
        // The parsed options are global; parsing a bare command line keeps this test's file out of
        // the next one.
        CommandLine_Parse({"runner"});
    }
};

// The game side that a step leaves, for comparing two runs.
std::vector<uint8_t> Snapshot()
{
    std::vector<uint8_t> frame(INPUT_FRAME_BYTES);
    InputFrame_Write(frame.data());
    return frame;
}

// A run of live input: keys, text and mouse across steps.
std::vector<std::vector<uint8_t>> LiveRun()
{
    std::vector<std::vector<uint8_t>> states;
    auto step = [&] {
        IO_Update();
        states.push_back(Snapshot());
    };
    IO_OnKeyDown('W', false);
    IO_OnChar('w');
    IO_OnMouseMove(12, 34);
    step();
    IO_OnMouseDown(1, 12, 34);
    step();
    IO_OnKeyUp('W');
    IO_OnMouseUp(1, 40, 50);
    IO_OnMouseMove(40, 50);
    // Placed in the last step so that the final frame holds a per-step flag, which playback must
    // clear once the file has run out.
    IO_OnWheelUp();
    step();
    return states;
}

TEST_F(RecordPlaybackTest, three_recorded_steps_make_9102_bytes_and_play_back_to_the_same_states)
{
    std::string file = TempFile("rec");
    OpenWith({"-record", file});
    ASSERT_TRUE(IO_IsRecording());
    std::vector<std::vector<uint8_t>> live = LiveRun();
    // Closed before it is measured and read again, so that all three frames are in it.
    IO_CloseInputFile();
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // One frame is 3034 bytes, and 3 * 3034 = 9102.
    EXPECT_EQ(st.st_size, 9102);

    // Wipes what the live run left behind, so that matching states can only come from the file.
    ResetInput();
    OpenWith({"-playback", file});
    ASSERT_TRUE(IO_IsPlayingBack());
    IO_OnKeyDown('P', false);   // live input is not used while playing back
    for (size_t i = 0; i < live.size(); ++i) {
        IO_Update();
        EXPECT_EQ(Snapshot(), live[i]) << "step " << i;
    }
    EXPECT_TRUE(IO_WheelUp(0));
    // Past the end the per-step flags clear and everything else stays.
    IO_Update();
    EXPECT_FALSE(IO_WheelUp(0));
    // The position from the last frame stays, unlike the wheel flag.
    EXPECT_EQ(IO_MouseWindowX(0), 40);
    EXPECT_FALSE(IO_KeyCheck('P'));
    unlink(file.c_str());
}

TEST_F(RecordPlaybackTest, recorded_frames_hold_a_held_key_down_and_pressed_only_first)
{
    std::string file = TempFile("held");
    OpenWith({"-record", file});
    IO_OnKeyDown('H', false);
    for (int i = 0; i < 3; ++i) IO_Update();
    IO_CloseInputFile();
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 3 * INPUT_FRAME_BYTES);
    for (int i = 0; i < 3; ++i) {
        // The down flags start at 2060: 2 bytes for the last character, 1025 units of 2 bytes for
        // the text, and two 4-byte key codes. The released and pressed flags follow at 256 bytes
        // each, so pressed starts at 2060 + 512 = 2572.
        const char* frame = bytes.data() + i * INPUT_FRAME_BYTES;
        EXPECT_EQ(frame[2060 + 'H'], 1) << i;              // down
        EXPECT_EQ(frame[2572 + 'H'], i == 0 ? 1 : 0) << i; // pressed
    }
    unlink(file.c_str());
}

TEST_F(RecordPlaybackTest, python_written_file_drives_a_fixture_game)
{
    std::string file = TempFile("py");
    // Frame 1: "A" held and pressed, text "hi", left button pressed at (25, 25).
    // Frame 2: "A" released, the left button released, wheel down. Then a short tail.
    Python_Run(R"(
import struct
def frame(last_char, text, last_key, cur_key, down, released, pressed, mdown, mrel, mpress, wup, wdown, x, y):
    units = [ord(c) for c in text] + [0] * (1025 - len(text))
    out = struct.pack('<H', last_char) + struct.pack('<1025H', *units)
    out += struct.pack('<ii', last_key, cur_key)
    for keys in (down, released, pressed):
        out += bytes(1 if k in keys else 0 for k in range(256))
    out += struct.pack('<10i', *([1] + [0] * 9)) + struct.pack('<10i', *([1 if mdown else 0] + [0] * 9))
    for flag in (mdown, mrel, mpress):
        out += bytes([1 if flag else 0, 0, 0] + [0] * 27)
    out += bytes([wup] + [0] * 9) + bytes([wdown] + [0] * 9)
    out += struct.pack('<ii', 0, 0) + struct.pack('<ii', x, y)
    assert len(out) == 3034
    return out
with open(')" + file + R"(', 'wb') as f:
    f.write(frame(ord('i'), 'hi', 65, 65, {65}, set(), {65}, True, False, True, 0, 0, 25, 25))
    f.write(frame(ord('i'), 'hi', 65, 0, set(), {65}, set(), False, True, False, 0, 1, 25, 25))
    f.write(b'\x01' * 100)
print('ok')
)");
    FakeWorld world;
    world.Install();
    world.Add(1, 0, 0, 0, 50, 50);
    world.Listen(0, EVENT_KEYPRESS, 65);
    world.Listen(0, EVENT_KEYRELEASE, 65);
    for (int n : {4, 7, 61}) world.Listen(0, EVENT_MOUSE, n);
    OpenWith({"-playback", file});
    ASSERT_TRUE(IO_IsPlayingBack());
    // One step more than the file has whole frames. The third meets only the 100-byte tail, which
    // must neither run events nor change the state.
    for (int step = 0; step < 3; ++step) {
        IO_Update();
        HandleKeyboard();
        HandleMouse();
    }
    // The first two entries come from frame 1 and the other three from frame 2; the keyboard pass
    // runs first within each step. Nothing follows for the tail.
    EXPECT_EQ(world.trace, (std::vector<std::string>{"1:9/65", "1:6/4", "1:10/65", "1:6/7", "1:6/61"}));
    EXPECT_STREQ(IO_GetKeyboardString(), "hi");
    EXPECT_EQ(g_KeyboardStringLength, 2);   // the short tail was not applied
    unlink(file.c_str());
}

TEST_F(RecordPlaybackTest, frame_string_without_terminator_keeps_length_and_text_consistent)
{
    uint8_t frame[INPUT_FRAME_BYTES] = {};
    // Fills each unit, including the last one, where a terminator belongs. Writing the low byte is
    // enough, as units are little-endian and the frame starts zeroed; the offset of 2 skips the
    // last character.
    for (int i = 0; i < IO_KEYBOARD_STRING_UNITS; ++i) frame[2 + 2 * i] = 'k';
    InputFrame_Read(frame);
    // 1025 units were given but only 1024 may count, since the final one is kept for the
    // terminator.
    EXPECT_EQ(g_KeyboardStringLength, IO_KEYBOARD_STRING_MAX);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(IO_KEYBOARD_STRING_MAX, 'k'));
}

TEST_F(RecordPlaybackTest, both_options_play_back_and_record_nothing_and_empty_files_change_nothing)
{
    std::string file = TempFile("both");
    { std::ofstream touch(file); }
    // Both options name the same file, so any recording would show up as a size above zero below.
    OpenWith({"-record", file, "-playback", file});
    EXPECT_TRUE(IO_IsPlayingBack());
    EXPECT_FALSE(IO_IsRecording());
    // Playback is on but the file holds no frame, so these steps have nothing to apply.
    IO_Update();
    IO_Update();
    EXPECT_EQ(IO_GetLastKey(), 0);
    IO_CloseInputFile();
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    unlink(file.c_str());

    // The folder does not exist, so the open fails; playback must then stay off instead of
    // blocking live input.
    OpenWith({"-playback", "/nonexistent/folder/input.bin"});
    EXPECT_FALSE(IO_IsPlayingBack());
    IO_OnKeyDown('L', false);
    IO_Update();
    EXPECT_TRUE(IO_KeyCheck('L'));   // a missing file: live input as usual
}

// The open recording or playback file is the run's own: a program the game starts does not get
// it (it would hold the file open, or write into it).
TEST_F(RecordPlaybackTest, the_input_file_is_not_handed_to_programs_the_game_starts)
{
    std::string file = TempFile("inherit");
    { std::ofstream touch(file); }
    for (const char* option : {"-record", "-playback"}) {
        OpenWith({option, file});
        ASSERT_TRUE(IO_IsRecording() || IO_IsPlayingBack()) << option;
        int found = -1;
        // Looks for the descriptor from outside the input code: on Linux each open descriptor is a
        // link under /proc/self/fd that names its file. Numbers that are not open make readlink
        // fail and are passed over.
        for (int fd = 0; fd < 1024 && found < 0; ++fd) {
            char link[64], target[4096];
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            ssize_t n = readlink(link, target, sizeof target - 1);
            // readlink adds no terminator, so the string is built from the returned length.
            if (n > 0 && std::string(target, size_t(n)) == file) found = fd;
        }
        ASSERT_GE(found, 0) << option << ": the file is open";
        EXPECT_TRUE(fcntl(found, F_GETFD) & FD_CLOEXEC) << option << ": closed on exec";
        // Closed in each round, so the next option's search cannot find this round's descriptor.
        IO_CloseInputFile();
    }
    unlink(file.c_str());
}

}  // namespace
