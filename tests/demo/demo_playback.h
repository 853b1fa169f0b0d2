// Input files for "-playback" that drive the demo: one frame per step, the mouse position and
// the left and right buttons as the game side sees them.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "world/input_record.h"
#include "world/input_state.h"

namespace demo_test {

struct MouseStep {
    int x, y;
    bool left, right;
};

// A drag: pressed at start for one step, moved to end over `moves` steps with the button
// held, released and left idle for `idle` steps.
inline void AppendDrag(std::vector<MouseStep>& steps, int x0, int y0, int x1, int y1, bool right, int moves, int idle)
{
    for (int k = 0; k <= moves; ++k)
        steps.push_back({x0 + (x1 - x0) * k / moves, y0 + (y1 - y0) * k / moves, !right, right});
    for (int k = 0; k < idle; ++k) steps.push_back({x1, y1, false, false});
}

// The drags of the end-to-end runs: a triangle, then a square.
inline std::vector<MouseStep> DemoPlaybackSteps()
{
    std::vector<MouseStep> steps;
    for (int k = 0; k < 10; ++k) steps.push_back({0, 0, false, false});
    AppendDrag(steps, 640, 360, 700, 440, false, 5, 30);
    AppendDrag(steps, 300, 300, 360, 380, true, 5, 30);
    return steps;
}

// Writes the steps as frames, the pressed and released edges worked out between them.
inline bool WritePlayback(const std::string& path, const std::vector<MouseStep>& steps)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    InputGameSide saved = g_InputGame;
    memset(&g_InputGame, 0, sizeof g_InputGame);
    bool was[2] = {false, false};
    uint8_t frame[INPUT_FRAME_BYTES];
    bool ok = true;
    for (const MouseStep& s : steps) {
        bool now[2] = {s.left, s.right};
        for (int b = 0; b < 2; ++b) {
            g_InputGame.mouseDown[0][b] = now[b];
            g_InputGame.mousePressed[0][b] = now[b] && !was[b];
            g_InputGame.mouseReleased[0][b] = !now[b] && was[b];
            was[b] = now[b];
        }
        g_InputGame.mouseButton[0] = s.left ? 1 : s.right ? 2 : 0;
        g_InputGame.mouseX[0] = g_InputGame.mouseCopyX = s.x;
        g_InputGame.mouseY[0] = g_InputGame.mouseCopyY = s.y;
        InputFrame_Write(frame);
        ok &= fwrite(frame, 1, sizeof frame, f) == sizeof frame;
    }
    g_InputGame = saved;
    return fclose(f) == 0 && ok;
}

}  // namespace demo_test
