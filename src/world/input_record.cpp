#include "world/input_record.h"
#include "world/command_line.h"
#include "world/input_state.h"
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

FILE* s_file = nullptr;
bool s_recording = false;
bool s_playing = false;
bool s_ended = false;

// Fields in file order: the same walk writes and reads a frame, so the two cannot drift.
template <typename Visit> void ForEachField(InputGameSide& g, Visit&& visit)
{
    visit(&g.lastChar, 1);
    visit(g.keyboardString, IO_KEYBOARD_STRING_UNITS);
    visit(&g.lastKey, 1);
    visit(&g.currentKey, 1);
    visit(g.keyDown, IO_KEY_COUNT);
    visit(g.keyReleased, IO_KEY_COUNT);
    visit(g.keyPressed, IO_KEY_COUNT);
    visit(g.lastButton, IO_MOUSE_DEVICES);
    visit(g.mouseButton, IO_MOUSE_DEVICES);
    visit(&g.mouseDown[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    visit(&g.mouseReleased[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    visit(&g.mousePressed[0][0], IO_MOUSE_DEVICES * IO_MOUSE_BUTTONS);
    visit(g.wheelUp, IO_MOUSE_DEVICES);
    visit(g.wheelDown, IO_MOUSE_DEVICES);
    visit(&g.cursorX, 1);
    visit(&g.cursorY, 1);
    visit(&g.mouseX[0], 1);
    visit(&g.mouseY[0], 1);
}

template <typename T> void PutLE(uint8_t*& out, T value)
{
    auto u = static_cast<std::make_unsigned_t<T>>(value);
    for (size_t i = 0; i < sizeof(T); ++i) *out++ = uint8_t(u >> (8 * i));
}

template <typename T> T GetLE(const uint8_t*& in)
{
    std::make_unsigned_t<T> u = 0;
    for (size_t i = 0; i < sizeof(T); ++i) u |= std::make_unsigned_t<T>(*in++) << (8 * i);
    return static_cast<T>(u);
}

}  // namespace

void InputFrame_Write(uint8_t out[INPUT_FRAME_BYTES])
{
    uint8_t* cursor = out;
    ForEachField(g_InputGame, [&](auto* field, int count) {
        for (int i = 0; i < count; ++i) PutLE(cursor, field[i]);
    });
}

void InputFrame_Read(const uint8_t in[INPUT_FRAME_BYTES])
{
    const uint8_t* cursor = in;
    ForEachField(g_InputGame, [&](auto* field, int count) {
        using T = std::remove_pointer_t<decltype(field)>;
        for (int i = 0; i < count; ++i) field[i] = GetLE<T>(cursor);
    });
    g_InputGame.mouseCopyX = g_InputGame.mouseX[0];
    g_InputGame.mouseCopyY = g_InputGame.mouseY[0];
    // The length is not in the frame: it follows the string read, so the two always agree.
    g_KeyboardStringLength = IO_RecountKeyboardString();
}

void IO_OpenInputFile()
{
    IO_CloseInputFile();
    s_recording = s_playing = s_ended = false;
    const CommandLineSettings& c = g_CommandLine;
    if (c.inputFile.empty() || !(c.recordInput || c.playbackInput)) return;
    bool playback = c.playbackInput;
    // ("e": closed on exec, so programs the game starts do not inherit it)
    s_file = fopen(c.inputFile.c_str(), playback ? "rbe" : "w+be");
    if (!s_file) return;
    setvbuf(s_file, nullptr, _IONBF, 0);
    s_playing = playback;
    s_recording = !playback;
}

void IO_CloseInputFile()
{
    if (s_file) fclose(s_file);
    s_file = nullptr;
    s_recording = s_playing = false;
}

bool IO_IsRecording() { return s_file && s_recording; }
bool IO_IsPlayingBack() { return s_file && s_playing; }

void IO_Record()
{
    if (!IO_IsRecording()) return;
    uint8_t frame[INPUT_FRAME_BYTES];
    InputFrame_Write(frame);
    fwrite(frame, 1, sizeof frame, s_file);
    fflush(s_file);
}

void IO_Playback()
{
    if (!IO_IsPlayingBack() || s_ended) return;
    uint8_t frame[INPUT_FRAME_BYTES];
    // A short final frame is the end of the file: applying half a frame would mix two steps.
    if (fread(frame, 1, sizeof frame, s_file) != sizeof frame) {
        s_ended = true;
        return;
    }
    InputFrame_Read(frame);
}
