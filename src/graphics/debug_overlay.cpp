/*
 * Times sections of a frame, works out the frame rate and draws both, along with an information
 * panel, over the back buffer. A reset opens the frame's first bar, begin and end calls nest
 * inside it, and DebugOverlay_Draw closes the frame, handles a click, draws, and marks timing as
 * not begun so that the next begin starts afresh. The parts share g_DebugOverlay, whose flags
 * choose what is shown and are changed by tap sequences and clicks. Drawing is bracketed by saving
 * and restoring render states and matrices, and text becomes batched triangles in DebugText_Draw.
 */
#include "graphics/debug_overlay.h"
#include "audio/audio.h"
#include "audio/audio_ogg.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "core/console.h"
#include "core/timing.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/font.h"
#include "graphics/image_table.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "graphics/transform.h"
#include "world/game_data.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/options_chunk.h"

DebugOverlayState g_DebugOverlay;

namespace {

// Engine colour (alpha on top) to the vertex word: red and blue change places.
inline uint32_t SwapRedBlue(uint32_t c) { return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu); }

// Tap sequences over a 10 x 10 grid of the window: column in bits 0-7, row 8-15, tolerance 16-23.
constexpr uint32_t Cell(int column, int row, int tolerance) { return uint32_t(column | row << 8 | tolerance << 16); }
// The four corners clockwise from the top-left, then the centre three times.
constexpr uint32_t kOpenPanel[7] = {Cell(0, 0, 1), Cell(9, 0, 1), Cell(9, 9, 1), Cell(0, 9, 1),
                                    Cell(5, 5, 1), Cell(5, 5, 1), Cell(5, 5, 1)};
// The centre, then the four corners counter-clockwise from the top-left, then the centre twice.
constexpr uint32_t kShowToggles[8] = {Cell(5, 5, 1), Cell(0, 0, 1), Cell(0, 9, 1), Cell(9, 9, 1),
                                      Cell(9, 0, 1), Cell(5, 5, 1), Cell(5, 5, 1), Cell(5, 5, 1)};

// There is one such slot, so DebugOverlay_BeginDraw and DebugOverlay_EndDraw must come in pairs
// and cannot be nested.
struct SavedDrawState {
    uint32_t zenable, cull, lighting, fog;
    Matrix view, projection;
    float znear, zfar;
    bool orthographicFog;
};
SavedDrawState s_Saved;


}  // namespace

// Made at first use and tried again on later calls while there is none, so the result can be null
// before a device exists.
D3DTexture* DebugOverlay_FontTexture()
{
    DebugOverlayState& o = g_DebugOverlay;
    if (!o.fontTexture && GR_Device()) o.fontTexture = ImageTable_CreateTexture(kDebugFontImage);
    return o.fontTexture;
}

void DebugOverlay_Init()
{
    DebugOverlayState& o = g_DebugOverlay;
    // Microseconds spanned by the window's width in DrawTimingBars: about 66.7 ms, which makes
    // each quarter mark about 16.7 ms.
    o.scale = 66666.664f;
    o.depth = 0;
    o.ignoredDepth = 0;
    DebugOverlay_FontTexture();
    // Entry 3 of a glyph is its height, as DebugText_Draw uses it; 2 more pixels separate the
    // lines.
    o.lineHeight = DebugFont_Glyphs()['@' - kDebugFontFirst][3] + 2;
    o.timingBegun = false;
}

void DebugOverlay_Shutdown()
{
    DebugOverlayState& o = g_DebugOverlay;
    if (o.fontTexture) {
        Batch_ForgetTexture(o.fontTexture);
        D3DTexture_Free(o.fontTexture);
    }
    // Nulled so that DebugOverlay_FontTexture makes a new one if text is drawn again.
    o.fontTexture = nullptr;
}

void DebugOverlay_Reset()
{
    DebugOverlayState& o = g_DebugOverlay;
    o.depth = 0;
    o.ignoredDepth = 0;
    // Has to be set before the BeginTiming call below, which would otherwise call back here
    // without end.
    o.timingBegun = true;
    o.frameStart = Timing_GetMicros();
    o.barCount = 0;
    o.textureChanges = 0;
    o.drawCalls = 0;
    // The batch counter is not reset here, so its value now is kept and subtracted when the frame
    // is drawn.
    o.drawCallBase = g_BatchStats.drawCalls;
    g_TextureSwitches = 0;
    // This becomes bar 0, which DebugOverlay_MeasureFrame reads as the length of the frame.
    DebugOverlay_BeginTiming(0xFF000080u, "Total");
}

void DebugOverlay_BeginTiming(uint32_t colour, const char* name)
{
    DebugOverlayState& o = g_DebugOverlay;
    if (!o.timingBegun) DebugOverlay_Reset();
    if (o.barCount >= kOverlayMaxBars || o.depth >= kOverlayMaxDepth) {
        // A bar that is not kept: its end must not close an outer bar.
        ++o.ignoredDepth;
        return;
    }
    TimingBar& bar = o.bars[o.barCount];
    bar.start = Timing_GetMicros();
    // A bar that never gets its end stays at zero length.
    bar.end = bar.start;
    bar.colour = colour;
    bar.name = name ? name : "";
    // open is a stack of bar indices: the bar keeps its place in bars while its entry in open goes
    // away when it ends.
    o.open[o.depth++] = o.barCount++;
}

void DebugOverlay_EndTiming()
{
    DebugOverlayState& o = g_DebugOverlay;
    // Once a begin is ignored, those nested inside it are ignored too. The ignored bars are
    // therefore the innermost, and their ends come first.
    if (o.ignoredDepth > 0) {
        --o.ignoredDepth;
        return;
    }
    // An end without a begin is dropped.
    if (o.depth == 0) return;
    o.bars[o.open[--o.depth]].end = Timing_GetMicros();
}

void DebugOverlay_MeasureFrame(int64_t lastPresentMicros)
{
    DebugOverlayState& o = g_DebugOverlay;
    int64_t total = o.barCount > 0 ? int64_t(o.bars[0].end - o.bars[0].start) : 0;
    // The last present is added to the Total bar: 2000 and 14000 microseconds make 16000, which
    // gives 62 frames per second.
    float frameTime = float(lastPresentMicros + total);
    // A frame that took no measurable time keeps the last rate.
    if (frameTime > 0.0f) {
        float rate = 1000000.0f / frameTime;
        o.fps = rate >= 2147483647.0f ? 2147483647 : int(rate);
    }
    // The first frames are left out of the statistics until the count has passed 100.
    if (o.framesMeasured > 100) {
        if (o.fps < o.minFps) o.minFps = o.fps;
        if (o.fps > o.maxFps) o.maxFps = o.fps;
        // A running average in which the newest frame weighs half: from 60, two frames at 30 give
        // 45 and then 37. The sum is 64-bit so that a capped rate cannot overflow it.
        o.avgFps = int((int64_t(o.avgFps) + o.fps) / 2);
    }
    ++o.framesMeasured;
}

// Follows one tap through a sequence and returns true on the tap that completes it. Progress is
// kept in o.taps, which is shared by all sequences, so only one can be followed at a time.
bool DebugOverlay_TapSequence(const uint32_t* targets, int count, int mx, int my, int width, int height)
{
    DebugOverlayState& o = g_DebugOverlay;
    if (width <= 0 || height <= 0) return false;
    // Tenths of the window: x = 650 in a width of 1280 falls in column 5.
    int column = int(float(mx) / float(width) * 10.0f);
    int row = int(float(my) / float(height) * 10.0f);
    // Negative positions need their own test, because the cut towards zero would put -5 in column
    // 0. A tap outside the grid leaves the progress as it is.
    if (mx < 0 || my < 0 || column > 9 || row > 9) return false;
    if (o.taps >= count) o.taps = 0;
    uint32_t t = targets[o.taps];
    int tc = int(t & 0xFF), tr = int((t >> 8) & 0xFF), tol = int((t >> 16) & 0xFF);
    // With a tolerance of 1, a target at cell (0, 0) also takes taps in column 1 or row 1.
    if (std::abs(column - tc) <= tol && std::abs(row - tr) <= tol) {
        if (++o.taps == count) {
            o.taps = 0;
            return true;
        }
    } else {
        // A wrong tap starts the sequence over and is not itself tried as its first tap.
        o.taps = 0;
    }
    return false;
}

void DebugOverlay_Click(int mx, int my, int width, int height)
{
    DebugOverlayState& o = g_DebugOverlay;
    int ww = g_GR.windowedWidth;
    // While the panel is closed, clicks count only towards the sequence that opens it.
    if (!(o.flags & kOverlayPanel)) {
        if (DebugOverlay_TapSequence(kOpenPanel, 7, mx, my, width, height)) o.flags |= kOverlayPanel;
        return;
    }
    // The area of the CLOSE label that DrawPanel places at ww - 80. Closing also hides the
    // toggles, but leaves the frame rate and audio displays as they were.
    if (mx > ww - 80 && mx < ww - 16 && my >= 81 && my <= 95) {
        o.flags &= ~(kOverlayPanel | kOverlayToggles);
        o.taps = 0;
        return;
    }
    // The toggles need a sequence of their own; until it is complete no click reaches the two
    // switches below.
    if (!(o.flags & kOverlayToggles)) {
        if (DebugOverlay_TapSequence(kShowToggles, 8, mx, my, width, height)) o.flags |= kOverlayToggles;
        return;
    }
    // These boxes lie over the labels DrawPanel writes at (10, 10) and (10, 30), so moving a label
    // means moving its box.
    if (mx >= 11 && mx <= 73 && my >= 11 && my <= 25) o.flags ^= kOverlayFps;
    else if (mx > 10 && mx < 74 && my > 30 && my < 46) o.flags ^= kOverlayAudio;
}

// The mouse in the overlay's space: window pixels scaled to the room (or its first view's
// port) over the back buffer. Only a released left button of device 0 counts as a click.
static void HandleInput()
{
    if (!IO_MouseCheckReleased(1, 0)) return;
    // Never zero, as both are divisors below.
    int64_t bw = g_GR.backBufferWidth > 0 ? g_GR.backBufferWidth : 1;
    int64_t bh = g_GR.backBufferHeight > 0 ? g_GR.backBufferHeight : 1;
    int64_t w = bw, h = bh;
    if (CurrentRoom) {
        w = CurrentRoom->width;
        h = CurrentRoom->height;
        const RoomView* v = CurrentRoom->views[0];
        if (CurrentRoom->viewsEnabled && v && v->visible) {
            w = v->wport;
            h = v->hport;
        }
    }
    // Multiplied before dividing, in 64 bits, to keep precision without overflow: x = 480 with a
    // 640-wide room on a 1280-wide buffer gives 240.
    int mx = int(int64_t(IO_MouseWindowX(0)) * w / bw);
    int my = int(int64_t(IO_MouseWindowY(0)) * h / bh);
    DebugOverlay_Click(mx, my, g_GR.windowedWidth, g_GR.windowedHeight);
}

// Sets a matrix with the half-pixel shift switched off, then puts the switch and both primitive
// offsets back, so that the call leaves none of the three changed.
static void SetUnshifted(int slot, const Matrix& m)
{
    bool halfPixel = g_HalfPixel;
    float ox = g_PrimitiveOffsetX, oy = g_PrimitiveOffsetY;
    g_HalfPixel = false;
    GR_SetMatrix(slot, m);
    g_HalfPixel = halfPixel;
    g_PrimitiveOffsetX = ox;
    g_PrimitiveOffsetY = oy;
}

void DebugOverlay_BeginDraw()
{
    int w = g_GR.backBufferWidth, h = g_GR.backBufferHeight;
    SavedDrawState& s = s_Saved;
    s.zenable = g_RenderStateCache.GetRenderState(ERS_ZENABLE);
    s.cull = g_RenderStateCache.GetRenderState(ERS_CULLMODE);
    s.lighting = g_RenderStateCache.GetRenderState(ERS_LIGHTING);
    s.fog = g_RenderStateCache.GetRenderState(ERS_FOGENABLE);
    GR_GetMatrix(MATRIX_VIEW, &s.view);
    GR_GetMatrix(MATRIX_PROJECTION, &s.projection);
    s.znear = g_Transform.znear;
    s.zfar = g_Transform.zfar;
    s.orthographicFog = g_Transform.orthographicFog;

    Matrix view, projection, world;
    float fw = float(w > 0 ? w : 1), fh = float(h > 0 ? h : 1);
    // Moves the origin to the top-left corner. The depth of 16000 puts the overlay's vertices,
    // with z between 0 and 1, about halfway between the near plane at 1 and the far plane at
    // 32000.
    Matrix_BuildTranslation(&view, -float(w / 2) - 1.0f / fw, -float(h / 2) + 1.0f / fh, 16000.0f);
    // The negative height turns the y axis, so that y grows downwards.
    Matrix_BuildOrtho(&projection, float(w), -float(h), 1.0f, 32000.0f);
    // The overlay's projection takes the device's half-pixel shift like any other, so that
    // pixel (x, y) of the text and the panels lands on pixel (x, y) of the back buffer.
    GR_SetMatrix(MATRIX_VIEW, view);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    // These fields describe the projection just set and have to change along with it.
    g_Transform.znear = 1.0f;
    g_Transform.zfar = 32000.0f;
    g_Transform.orthographicFog = true;
    g_RenderStateCache.SetRenderState(ERS_CULLMODE, 0);
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, 0);
    g_RenderStateCache.SetRenderState(ERS_LIGHTING, 0);
    g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 0);
    g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
    Matrix_Identity(&world);
    GR_SetMatrix(MATRIX_WORLD, world);
}

void DebugOverlay_EndDraw()
{
    // The overlay's vertices are still batched; they have to be drawn before its states and
    // matrices are replaced.
    GraphicsFlush();
    SavedDrawState& s = s_Saved;
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, s.zenable);
    g_RenderStateCache.SetRenderState(ERS_CULLMODE, s.cull);
    g_RenderStateCache.SetRenderState(ERS_LIGHTING, s.lighting);
    g_RenderStateCache.SetRenderState(ERS_FOGENABLE, s.fog);
    g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
    // The saved projection already carries its shift: it goes back as it was, not shifted again.
    SetUnshifted(MATRIX_VIEW, s.view);
    SetUnshifted(MATRIX_PROJECTION, s.projection);
    g_Transform.znear = s.znear;
    g_Transform.zfar = s.zfar;
    g_Transform.orthographicFog = s.orthographicFog;
}

void DebugOverlay_FillRect(float x, float y, float width, float height, uint32_t argb)
{
    // The 24 is the size of one vertex in bytes: three floats, a colour and two texture
    // coordinates.
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLESTRIP, nullptr, 24, 4));
    if (!v) return;
    // Strip order: top-left, top-right, bottom-left, bottom-right, so that four vertices make both
    // triangles.
    const float xs[4] = {x, x + width, x, x + width}, ys[4] = {y, y, y + height, y + height};
    for (int k = 0; k < 4; ++k) v[k] = BatchVertex{xs[k], ys[k], 0.0f, argb, 0.0f, 0.0f};
}

static void DrawTimingBars()
{
    DebugOverlayState& o = g_DebugOverlay;
    if (o.remotePaused || o.barCount == 0) return;
    float ww = float(g_GR.windowedWidth);
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 6 * o.barCount));
    if (v) {
        for (int k = 0; k < o.barCount; ++k) {
            const TimingBar& b = o.bars[k];
            // Time since the frame's start becomes a window position: 16667 microseconds at the
            // initial scale in a 1280-wide window is about x = 320.
            float x0 = float(int64_t(b.start - o.frameStart)) / o.scale * ww;
            float x1 = float(int64_t(b.end - o.frameStart)) / o.scale * ww;
            uint32_t c = SwapRedBlue(b.colour);
            // Two triangles between y = 10 and y = 20. All bars share this strip, so a nested bar,
            // being later in the list, covers part of its outer one.
            const float xs[6] = {x0, x1, x1, x1, x0, x0}, ys[6] = {10, 10, 20, 20, 20, 10};
            for (int i = 0; i < 6; ++i) v[k * 6 + i] = BatchVertex{xs[i], ys[i], 0.5f, c, 0.0f, 0.0f};
        }
    }
    // Five upright marks, at both ends of the window and at each quarter, two vertices apiece.
    auto* l = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_LINELIST, nullptr, 24, 10));
    if (!l) return;
    int q = g_GR.windowedWidth / 4;
    for (int k = 0; k < 5; ++k) {
        l[k * 2] = BatchVertex{float(k * q), 8.0f, 0.4f, 0xFFFFFFFFu, 0.0f, 0.0f};
        l[k * 2 + 1] = BatchVertex{float(k * q), 20.0f, 0.4f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
}


static void DrawPanel()
{
    DebugOverlayState& o = g_DebugOverlay;
    float ww = float(g_GR.windowedWidth);
    DebugOverlay_FillRect(0, 0, ww, 100, 0xC0000000u);
    DebugText_PrintfCentred(40, ww, 0xFFFFFFFFu, "Zelto Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908", ' ');
    // The game's line needs its data header and is left out when there is none.
    if (g_GameData.header)
        DebugText_PrintfCentred(54, ww, 0xFFFFFFFFu, "Game : %s v%d.%d", g_GameData.gameName.c_str(),
                                g_Options.versionMajor, g_Options.versionMinor);
    DebugText_Printf(ww - 80, 80, 0xFFFFFFFFu, "CLOSE");
    if (o.flags & kOverlayToggles) {
        DebugText_Printf(10, 10, 0xFFFFFFFFu, (o.flags & kOverlayFps) ? "FPS : ON" : "FPS : OFF");
        DebugText_Printf(10, 30, 0xFFFFFFFFu, (o.flags & kOverlayAudio) ? "AUDIO : ON" : "AUDIO : OFF");
    }
}

void DebugOverlay_Draw()
{
    DebugOverlayState& o = g_DebugOverlay;
    if (!o.timingBegun) DebugOverlay_Reset();
    // Ends the innermost bar still open. When the other bars have been closed, that is Total,
    // which has to be final before the frame is measured.
    if (o.depth > 0) o.bars[o.open[o.depth - 1]].end = Timing_GetMicros();
    o.depth = 0;
    o.ignoredDepth = 0;
    o.textureChanges = g_TextureSwitches;
    o.drawCalls = g_BatchStats.drawCalls - o.drawCallBase;
    DebugOverlay_MeasureFrame(g_GR.lastPresentMicros);
    HandleInput();
    DebugOverlay_BeginDraw();
    if (o.flags & kOverlayFps) {
        DrawTimingBars();
        DebugText_PrintfOutlined(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%d)(%d)", o.fps, o.textureChanges,
                                 o.drawCalls);
    }
    if (o.flags & kOverlayPanel) DrawPanel();
    if (o.flags & kOverlayAudio) Audio_DebugDraw();
    if (o.flags & kOverlayAudioGroups) Audio_SyncGroupDebugDraw();
    DebugOverlay_EndDraw();
    // Makes the next begin, or the next draw, reset the bars for a new frame.
    o.timingBegun = false;
    ++g_FontFrame;
}

// Draws up to maxChars characters and returns how far the pen moved. The start is cut to whole
// pixels.
float DebugText_Draw(float x, float y, float xscale, float yscale, uint32_t colour, const char* text, int maxChars)
{
    if (!text) return 0.0f;
    int length = int(strnlen(text, size_t(maxChars > 0 ? maxChars : 0)));
    int n = std::min(maxChars, length);
    if (n <= 0) return 0.0f;
    D3DTexture* tex = DebugOverlay_FontTexture();
    // Asks for six vertices per character, the most that can be needed; what is left over is given
    // back at the end.
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, tex, 24, 6 * n));
    float startX = float(int(x));
    float px = startX, py = float(int(y));
    uint32_t c = SwapRedBlue(colour);
    const uint8_t (*glyphs)[4] = DebugFont_Glyphs();
    int written = 0;
    for (int k = 0; k < n; ++k) {
        uint32_t ch = uint8_t(text[k]);
        if (ch == 9) {
            // Moves on to the next multiple of 64, counted from the left edge and not from the
            // text's start: 10 goes to 64 and 70 to 128, while a pen already on a stop stays
            // there.
            px = float(int((px + 63.0f) / 64.0f) * 64);
            continue;
        }
        int w = DebugFont_GlyphWidth(ch);
        // A zero width is skipped before the glyph table is indexed. Without vertices nothing is
        // drawn, but the pen still moves, so the returned width holds.
        if (ch == 32 || w == 0 || !v) {
            px += float(w) * xscale;
            continue;
        }
        const uint8_t* g = glyphs[ch - kDebugFontFirst];
        float x1 = px + float(g[2]) * xscale, y1 = py + float(g[3]) * yscale;
        // Glyph positions are in pixels of a 256 x 128 font image, turned into fractions here.
        float u0 = float(g[0]) / 256.0f, v0 = float(g[1]) / 128.0f;
        float u1 = float(g[0] + g[2]) / 256.0f, v1 = float(g[1] + g[3]) / 128.0f;
        BatchVertex* q = v + written * 6;
        q[0] = BatchVertex{px, py, 0.7f, c, u0, v0};
        q[1] = BatchVertex{x1, py, 0.7f, c, u1, v0};
        q[2] = BatchVertex{x1, y1, 0.7f, c, u1, v1};
        q[3] = q[2];
        q[4] = BatchVertex{px, y1, 0.7f, c, u0, v1};
        q[5] = q[0];
        ++written;
        px = x1;
    }
    // Spaces, tabs and characters without a glyph wrote no vertices, and the batch must not draw
    // the unset ones.
    if (v && written < n) Batch_GiveBack(6 * (n - written));
    return px - startX;
}

namespace {
// Formats into a fixed buffer: longer text is cut, never overrun.
struct Formatted {
    char text[2048];
    Formatted(const char* format, va_list args) { vsnprintf(text, sizeof text, format, args); }
};
}  // namespace

float DebugText_Printf(float x, float y, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Formatted f(format, args);
    va_end(args);
    return DebugText_Draw(x, y, 1.0f, 1.0f, colour, f.text, int(sizeof f.text));
}

float DebugText_PrintfOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Formatted f(format, args);
    va_end(args);
    static constexpr float kAround[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Four copies shifted diagonally by one pixel form the outline. They go first so that the text
    // itself lies on top.
    for (const auto& d : kAround) DebugText_Draw(x + d[0], y + d[1], 1.0f, 1.0f, outline, f.text, int(sizeof f.text));
    // Two more for the outline, which reaches one pixel past the text on either side.
    return DebugText_Draw(x, y, 1.0f, 1.0f, colour, f.text, int(sizeof f.text)) + 2.0f;
}

float DebugText_PrintfCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Formatted f(format, args);
    va_end(args);
    // Text 100 pixels wide in a width of 640 starts at 270.5, which DebugText_Draw cuts to 270.
    float x = (width + 1.0f - float(DebugText_Width(f.text, int(sizeof f.text)))) * 0.5f;
    return DebugText_Draw(x, y, 1.0f, 1.0f, colour, f.text, int(sizeof f.text));
}

// Sums unscaled glyph widths and knows nothing of tab stops, so for text with tabs it can differ
// from what DebugText_Draw returns.
int DebugText_Width(const char* text, int n)
{
    if (!text) return 0;
    int width = 0;
    for (int k = 0; k < n && text[k]; ++k) width += DebugFont_GlyphWidth(uint8_t(text[k]));
    return width;
}

void DebugOverlay_PrintStats()
{
    const DebugOverlayState& o = g_DebugOverlay;
    const char* dashes = "------------------------------------------------------------";
    g_TraceConsole->Output("%s\n", dashes);
    g_TraceConsole->Output("minFPS, maxFPS, avgFPS\n");
    g_TraceConsole->Output("%d, %d, %d\n", o.minFps, o.maxFps, o.avgFps);
    g_TraceConsole->Output("%s\n", dashes);
}
