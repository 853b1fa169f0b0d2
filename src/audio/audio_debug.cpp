// The audio debug view: one row per playing source, drawn by the debug overlay.
#include "audio/audio.h"
#include "audio/sound_device.h"
#include "core/maths.h"
#include "graphics/debug_overlay.h"

// Draws one row of figures for each pool source that is playing, followed by a bar for each buffer
// queued on it. The values are read from the sound device on every call, and the engine's own
// state is left alone. Column widths come from measured runs of M, so they follow the debug font.
// The row position advances only after a playing source, which keeps the rows packed.
void Audio_DebugDraw()
{
    if (!Audio_Active()) return;
    const float w3 = float(DebugText_Width("MMM", 3));
    const float w5 = float(DebugText_Width("MMMMM", 5));
    const float w8 = float(DebugText_Width("MMMMMMMM", 8));
    const float line = float(g_DebugOverlay.lineHeight > 0 ? g_DebugOverlay.lineHeight : 16);
    const uint32_t outline = 0x0FF00000u, text = 0xFFFFFFFFu;
    float y = 100;
    for (int32_t i = 0; i < g_Audio.channelCount && size_t(i) < g_Audio.sources.size(); ++i) {
        uint32_t source = g_Audio.sources[size_t(i)];
        if (SoundDevice_State(source) != SOURCE_PLAYING) continue;
        int buffer = SoundDevice_GetI(source, SND_BUFFER);
        int processed = SoundDevice_GetI(source, SND_BUFFERS_PROCESSED);
        int queued = SoundDevice_GetI(source, SND_BUFFERS_QUEUED);
        int offset = SoundDevice_GetI(source, SND_SAMPLE_OFFSET);
        float x = 10;
        DebugText_PrintfOutlined(x, y, outline, text, "%d", int(source));
        x += w8;
        DebugText_PrintfOutlined(x, y, outline, text, "%d", buffer);
        x += w8;
        DebugText_PrintfOutlined(x, y, outline, text, "%d", processed);
        x += w3;
        DebugText_PrintfOutlined(x, y, outline, text, "%d", queued);
        x += w3;
        // The gain is shown as 16.16 fixed point, so 0.5 prints as 32768.
        DebugText_PrintfOutlined(x, y, outline, text, "%d", Math_TruncSaturated(SoundDevice_GetF(source, SND_GAIN) * 65536.0f));
        x += w5;
        DebugText_PrintfOutlined(x, y, outline, text, "%08x", unsigned(offset));
        x += w8;
        SoundBufferInfo info = buffer > 0 ? SoundDevice_BufferInfo(uint32_t(buffer)) : SoundBufferInfo{};
        for (int j = 0; j < queued; ++j) {
            DebugOverlay_FillRect(x, y, 100, line, 0xFFFFFFFFu);
            DebugText_Printf(x + 40, y, 0xFF0000FFu, "%d", j);
            // The offset counts samples per channel, so it is scaled to bytes: 11025 samples of
            // 16-bit stereo in an 88200-byte buffer give 11025 * 100 * 2 * 2 / 88200 = 50, the
            // middle of the bar.
            if (j == 0 && info.size > 0)
                DebugOverlay_FillRect(x + float(offset) * 100.0f * float(info.bits / 8) * float(info.channels) /
                                              float(info.size),
                                      y, 1, line, 0xFF0000FFu);
            x += 105;
        }
        y += line;
    }
}
