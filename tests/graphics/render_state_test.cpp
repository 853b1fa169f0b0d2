// The render-state cache and the engine's state setters, over the recording null device.
#include "graphics_fixture.h"
#include <cstring>

namespace {

using RenderStates = NullGraphics;

// Reads a 32-bit device state as the float whose bit pattern it holds, since fog distances are
// stored that way. memcpy keeps the bits unchanged; a cast would convert the number, and reading
// through a float pointer would break the aliasing rules.
float Bits(uint32_t v)
{
    float f;
    memcpy(&f, &v, 4);
    return f;
}

TEST_F(RenderStates, engine_values_are_translated_into_device_values)
{
    // Several rows feed in values outside the usual range to pin down what they fall back to:
    // source blend 0 and destination blend 18 both become 1, fog table mode 5 becomes 3, and write
    // mask 0x1F is cut to its low four bits, 0xF.
    const struct { int index; uint32_t engine; uint32_t state, device; } cases[] = {
        {ERS_CULLMODE, 1, gfx::RS_CULLMODE, 2},  {ERS_CULLMODE, 2, gfx::RS_CULLMODE, 3},
        {ERS_CULLMODE, 7, gfx::RS_CULLMODE, 1},  {ERS_SRCBLEND, 0, gfx::RS_SRCBLEND, 1},
        {ERS_SRCBLEND, 17, gfx::RS_SRCBLEND, 17}, {ERS_DESTBLEND, 18, gfx::RS_DESTBLEND, 1},
        {ERS_ZFUNC, 0, gfx::RS_ZFUNC, 8},        {ERS_ZFUNC, 7, gfx::RS_ZFUNC, 7},
        {ERS_FILLMODE, 2, gfx::RS_FILLMODE, 2},  {ERS_FILLMODE, 0, gfx::RS_FILLMODE, 3},
        {ERS_SHADEMODE, 1, gfx::RS_SHADEMODE, 1}, {ERS_SHADEMODE, 3, gfx::RS_SHADEMODE, 2},
        {ERS_FOGTABLEMODE, 5, gfx::RS_FOGTABLEMODE, 3}, {ERS_COLORWRITEENABLE, 0x1F, gfx::RS_COLORWRITEENABLE, 0xF},
        {ERS_STENCILFAIL, 9, gfx::RS_STENCILFAIL, 1}, {ERS_STENCILPASS, 3, gfx::RS_STENCILPASS, 3},
    };
    for (auto c : cases) {
        g_RenderStateCache.SetRenderState(c.index, c.engine);
        // The cache only records the value; the flush is what carries it to the device, so it has
        // to come before the check.
        GraphicsFlush();
        EXPECT_EQ(device->renderStates[c.state], c.device) << "engine state " << c.index << " value " << c.engine;
    }
}

TEST_F(RenderStates, a_state_set_twice_is_sent_once_and_a_state_set_back_not_at_all)
{
    g_RenderStateCache.SetRenderState(ERS_ALPHAREF, 40);
    g_RenderStateCache.SetRenderState(ERS_ALPHAREF, 40);
    // Going to 0 and back to 1 before a flush cancels out, because the fixture starts with this
    // state at 1 and the cache compares against what the device already has.
    g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, 0);
    g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, 1);
    // One bit per state number, so only the alpha reference is still waiting. The 1 is widened
    // first because the mask is 64 bits.
    EXPECT_EQ(g_RenderStateCache.dirty, uint64_t(1) << ERS_ALPHAREF);
    GraphicsFlush();
    // The log shows the device's own number for the state, 24, rather than the engine's index.
    EXPECT_EQ(device->log, std::vector<std::string>{"SetRenderState 24 40"});
    GraphicsFlush();
    EXPECT_EQ(device->log.size(), 1u);
}

TEST_F(RenderStates, samplers_follow_interpolation_and_repeat_per_stage)
{
    GR_SetTextureInterpolation(true);
    GR_SetTextureRepeat(false);
    GraphicsFlush();
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(device->samplerStates[s][gfx::SAMP_MAGFILTER], gfx::TEXF_LINEAR);
        EXPECT_EQ(device->samplerStates[s][gfx::SAMP_ADDRESSU], gfx::TADDRESS_CLAMP);
    }
    // Drops the writes of the all-stage setters so that the count below covers the per-stage calls
    // alone.
    device->ClearLog();
    GR_SetTextureInterpolationExt(3, false);
    GR_SetTextureRepeatExt(2, true);
    GR_SetTextureInterpolationExt(9, false);  // no such stage
    GR_SetTextureRepeatExt(-1, true);
    GraphicsFlush();
    EXPECT_EQ(device->samplerStates[3][gfx::SAMP_MINFILTER], gfx::TEXF_POINT);
    EXPECT_EQ(device->samplerStates[2][gfx::SAMP_ADDRESSV], gfx::TADDRESS_WRAP);
    // These writes come from the calls on stages 3 and 2; the calls on stages 9 and -1 are
    // ignored.
    EXPECT_EQ(device->Count("SetSamplerState"), 4);
    EXPECT_TRUE(GR_GetTextureInterpolation());
    EXPECT_FALSE(GR_GetTextureRepeat());
}

TEST_F(RenderStates, blend_modes_set_both_factors)
{
    // Mode 9 is not a known mode and is expected to give the same factors as mode 0.
    const struct { int mode; uint32_t src, dst; } modes[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {9, 5, 6}};
    for (auto m : modes) {
        GR_SetBlendMode(m.mode);
        EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), m.src) << m.mode;
        EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_DESTBLEND), m.dst) << m.mode;
    }
    // The first argument is bit 0 and the third is bit 2, so the mask is 1 + 4 = 5.
    GR_SetColourWriteEnable(true, false, true, false);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_COLORWRITEENABLE), 5u);
}

TEST_F(RenderStates, fog_range_is_scaled_into_an_orthographic_depth_range)
{
    GR_SetProjectionOrtho(0, 0, 640, 480, 0);
    GR_SetFog(true, 0x0000FF, 100, 1000);
    GraphicsFlush();
    EXPECT_EQ(device->renderStates[gfx::RS_FOGENABLE], 1u);
    EXPECT_EQ(device->renderStates[gfx::RS_FOGTABLEMODE], 3u);
    // Engine colours keep red in the low byte and device colours in bits 16 to 23, so 0x0000FF
    // becomes 0xFF0000, with an opaque alpha on top.
    EXPECT_EQ(device->renderStates[gfx::RS_FOGCOLOR], 0xFFFF0000u);
    // Depth runs from 1 to 32000 here, so distance 100 maps to 99 / 31999, about 0.0031.
    EXPECT_FLOAT_EQ(Bits(device->renderStates[gfx::RS_FOGSTART]), (100.0f - 1.0f) / 31999.0f);
    EXPECT_FLOAT_EQ(Bits(device->renderStates[gfx::RS_FOGEND]), (1000.0f - 1.0f) / 31999.0f);
    // A perspective projection takes the distances as they are, kept as floats (no 16-bit wrap).
    GR_SetProjectionExt(0, 0, -100, 0, 0, 0, 0, 1, 0, 60, 1.333f, 1, 50000);
    GR_SetFog(true, 0, 100.5f, 40000.0f);
    GraphicsFlush();
    EXPECT_EQ(Bits(device->renderStates[gfx::RS_FOGSTART]), 100.5f);
    EXPECT_EQ(Bits(device->renderStates[gfx::RS_FOGEND]), 40000.0f);
}

TEST_F(RenderStates, fog_uses_vertex_fog_or_stays_off_by_capability)
{
    // The fog mode follows the capabilities as they are at the call, so changing them mid-test is
    // enough to switch it.
    device->caps.rasterCaps = gfx::PRASTERCAPS_FOGVERTEX;
    EXPECT_EQ(GR_GetFogMode(), 2);
    GR_SetFog(true, 0, 10, 20);
    GraphicsFlush();
    EXPECT_EQ(device->renderStates[gfx::RS_FOGVERTEXMODE], 3u);
    EXPECT_EQ(device->renderStates[gfx::RS_RANGEFOGENABLE], 1u);
    GR_SetFog(false, 0, 10, 20);
    device->caps.rasterCaps = 0;
    EXPECT_EQ(GR_GetFogMode(), 0);
    // Without fog support the request leaves fog disabled, yet the colour is still converted and
    // kept.
    GR_SetFog(true, 0x00FF00, 10, 20);
    GraphicsFlush();
    EXPECT_EQ(device->renderStates[gfx::RS_FOGENABLE], 0u);
    EXPECT_FALSE(g_RenderFlags.fogEnabled);
    EXPECT_EQ(g_RenderFlags.fogColour, 0xFF00FF00u);
    // With both kinds on offer, table fog wins over vertex fog.
    device->caps.rasterCaps = gfx::PRASTERCAPS_FOGVERTEX | gfx::PRASTERCAPS_FOGTABLE;
    EXPECT_EQ(GR_GetFogMode(), 1);
}

TEST_F(RenderStates, device_reset_restores_every_state)
{
    GR_SetBlendMode(1);
    GR_SetAlphaTest(true);
    GR_SetAlphaTestRef(100);
    GR_SetFog(true, 0x102030, 5, 50);
    GR_SetTextureInterpolation(true);  // the game started without interpolation
    GR_SetTextureRepeatExt(0, true);
    GR_SetTextureRepeatExt(1, false);
    GraphicsFlush();
    // Wipes the recorded device state behind the cache's back. Everything was flushed just before,
    // so the values checked below can only come from the reset sending them again, not from
    // pending changes.
    memset(device->renderStates, 0, sizeof device->renderStates);
    memset(device->samplerStates, 0, sizeof device->samplerStates);
    ASSERT_TRUE(GR_ResetDevice());
    EXPECT_EQ(device->Count("Reset"), 1);
    EXPECT_EQ(device->renderStates[gfx::RS_DESTBLEND], 2u);
    EXPECT_EQ(device->renderStates[gfx::RS_ALPHATESTENABLE], 1u);
    EXPECT_EQ(device->renderStates[gfx::RS_ALPHAREF], 100u);
    EXPECT_EQ(device->renderStates[gfx::RS_FOGCOLOR], 0xFF302010u);
    EXPECT_EQ(device->renderStates[gfx::RS_ALPHABLENDENABLE], 1u);
    // Unlike the render states, samplers return to their starting values: point filtering and
    // wrapping on each stage, although interpolation was switched on and stage 1 was set not to
    // repeat.
    for (int s = 0; s < 8; ++s) {
        EXPECT_EQ(device->samplerStates[s][gfx::SAMP_MAGFILTER], gfx::TEXF_POINT) << s;
        EXPECT_EQ(device->samplerStates[s][gfx::SAMP_ADDRESSU], gfx::TADDRESS_WRAP) << s;
    }
    EXPECT_EQ(device->stageStates[0][gfx::TSS_COLOROP], gfx::TOP_MODULATE);
}

TEST(RenderStatesWithoutDevice, alpha_test_needs_a_device)
{
    // No fixture runs for a plain TEST, so globals left by an earlier test are cleared by hand.
    ResetGraphicsGlobals();
    g_RenderStateCache.Reset();
    GR_SetAlphaTest(true);
    EXPECT_FALSE(GR_GetAlphaTest());
}

TEST_F(RenderStates, save_and_restore_bring_back_the_wanted_values)
{
    g_RenderStateCache.Save();
    GR_SetBlendMode(3);
    GR_SetTextureInterpolationExt(4, false);
    g_RenderStateCache.Restore();
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_SRCBLEND), 5u);
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(4, ESS_MAGFILTER), g_RenderStateCache.savedSampler[16]);
    // Nothing was flushed since the save, so the restored values match what the device holds and
    // no write is pending.
    EXPECT_EQ(g_RenderStateCache.dirty, 0u);
    uint32_t words[32];
    EXPECT_EQ(g_RenderStateCache.WriteToBuffer(words), 32);
    // States are numbered from 1 and the buffer from 0, so this state sits one word below its
    // number.
    EXPECT_EQ(words[ERS_SRCBLEND - 1], 5u);
    // Reads out of range give 0: state 40 lies beyond the 32 words, and stage 8 is one past the
    // last stage.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(40), 0u);
    EXPECT_EQ(g_RenderStateCache.GetSamplerState(8, 0), 0u);
}

}  // namespace
