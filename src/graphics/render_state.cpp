/*
 * Keeps the engine's render and sampler states in a cache and sends the device only what differs
 * from what it was last told. Setters record a wanted value and a dirty bit; ApplyDirty later
 * translates the marked states into device values and notes them as applied. Alongside the cache,
 * g_RenderFlags holds settings that a single state cannot express, such as the fog range before
 * scaling. Texture stage blending bypasses the cache and goes straight to the device, so the
 * vertex batch must be flushed before it changes.
 */
#include "graphics/render_state.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "graphics/transform.h"
#include <cstring>

RenderStateCache g_RenderStateCache;
RenderFlags g_RenderFlags;

namespace {

// Names the rule Translate uses to turn an engine value into a device value; AS_IS passes it
// through.
enum Translation { AS_IS, FILLMODE, SHADEMODE, BLEND, CULL, COMPARE, FOGMODE, COLOURWRITE, STENCILOP };

struct EngineStateInfo {
    uint32_t device;  // 0: never sent
    Translation translation;
    uint32_t defaultValue;
};

// The row position is the engine state index, so rows must stay in the order of the ERS_
// constants. Defaults are engine values, before translation: culling defaults to 0 here and
// reaches the device as 1. Rows with device 0 are cached and can be read back, but nothing is sent
// for them.
const EngineStateInfo kStates[ERS_COUNT] = {
    {0, AS_IS, 0},
    {gfx::RS_ZENABLE, AS_IS, 0},
    {gfx::RS_FILLMODE, FILLMODE, 3},
    {gfx::RS_SHADEMODE, SHADEMODE, 2},
    {gfx::RS_ZWRITEENABLE, AS_IS, 1},
    {gfx::RS_ALPHATESTENABLE, AS_IS, 0},
    {gfx::RS_SRCBLEND, BLEND, 5},
    {gfx::RS_DESTBLEND, BLEND, 6},
    {gfx::RS_CULLMODE, CULL, 0},
    {gfx::RS_ZFUNC, COMPARE, 4},
    {gfx::RS_ALPHAREF, AS_IS, 0},
    {gfx::RS_ALPHAFUNC, COMPARE, 5},
    {gfx::RS_ALPHABLENDENABLE, AS_IS, 1},
    {gfx::RS_FOGENABLE, AS_IS, 0},
    {0, AS_IS, 0},
    {gfx::RS_FOGCOLOR, AS_IS, 0},
    {gfx::RS_FOGTABLEMODE, FOGMODE, 1},
    {gfx::RS_FOGSTART, AS_IS, 0x00000000},  // 0.0f
    {gfx::RS_FOGEND, AS_IS, 0x3F800000},    // 1.0f
    {0, AS_IS, 0},
    {gfx::RS_RANGEFOGENABLE, AS_IS, 0},
    {gfx::RS_LIGHTING, AS_IS, 0},
    {0, AS_IS, 0},
    {gfx::RS_FOGVERTEXMODE, FOGMODE, 3},
    {gfx::RS_COLORWRITEENABLE, COLOURWRITE, 15},
    {gfx::RS_STENCILENABLE, AS_IS, 0},
    {gfx::RS_STENCILFAIL, STENCILOP, 1},
    {gfx::RS_STENCILZFAIL, STENCILOP, 1},
    {gfx::RS_STENCILPASS, STENCILOP, 1},
    {gfx::RS_STENCILFUNC, COMPARE, 8},
    {gfx::RS_STENCILREF, AS_IS, 0},
    {gfx::RS_STENCILMASK, AS_IS, 0xFFFFFFFF},
    {gfx::RS_STENCILWRITEMASK, AS_IS, 0xFFFFFFFF},
};

// Values outside a rule's range fall back to a fixed valid one instead of reaching the device, so
// a blend factor of 40 becomes 1 and a comparison of 0 becomes 8. Culling is shifted by one: 0, 1
// and 2 become 1, 2 and 3.
uint32_t Translate(Translation t, uint32_t v)
{
    switch (t) {
    case FILLMODE: return v == 1 || v == 2 ? v : 3;
    case SHADEMODE: return v == 1 ? 1 : 2;
    case BLEND: return v >= 2 && v <= 17 ? v : 1;
    case CULL: return v == 1 ? 2 : v == 2 ? 3 : 1;
    case COMPARE: return v >= 1 && v <= 7 ? v : 8;
    case FOGMODE: return v <= 2 ? v : 3;
    case COLOURWRITE: return v & 0xF;
    case STENCILOP: return v >= 2 && v <= 8 ? v : 1;
    default: return v;
    }
}

// Render states are 32-bit integers, so a float travels as its bit pattern: 1.0f becomes
// 0x3F800000. A cast would send 1 instead.
uint32_t FloatBits(float f)
{
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

}  // namespace

// Wanted and applied both take the defaults, yet each render state is marked dirty, because the
// device has not necessarily been told of them. This sends nothing itself; ApplyDirty or ApplyAll
// has to follow.
void RenderStateCache::Reset()
{
    for (int i = 0; i < ERS_COUNT; ++i) wantedRender[i] = appliedRender[i] = kStates[i].defaultValue;
    for (int i = 0; i < kSamplerStates; ++i) wantedSampler[i] = appliedSampler[i] = 0;
    renderDirty = (uint64_t(1) << ERS_COUNT) - 1;
    dirty = renderDirty | samplerDirty;
    g_RenderFlags.fogStart = 0.0f;
    g_RenderFlags.fogEnd = 1.0f;
    g_RenderFlags.hidden = g_RenderFlags.perspective = true;
    memset(g_RenderFlags.interpolation, 1, sizeof g_RenderFlags.interpolation);
    memset(g_RenderFlags.repeat, 0, sizeof g_RenderFlags.repeat);
    g_RenderFlags.fogEnabled = false;
    g_RenderFlags.fogColour = 0;
}

void RenderStateCache::SetRenderState(int index, uint32_t value)
{
    if (index < 0 || index >= ERS_COUNT || wantedRender[index] == value) return;
    wantedRender[index] = value;
    uint64_t bit = uint64_t(1) << index;
    // Comparing with the applied value lets a change cancel itself. If 5 is applied, setting 1
    // raises the bit and setting 5 again clears it, so the device gets no call.
    if (value != appliedRender[index]) renderDirty |= bit; else renderDirty &= ~bit;
    dirty = renderDirty | samplerDirty;
}

void RenderStateCache::SetSamplerState(int stage, int kind, uint32_t value)
{
    if (stage < 0 || stage >= kSamplerStages || kind < 0 || kind > 3) return;
    // Each stage owns four consecutive slots, so stage 2, kind 3 is slot 11. Save, Restore and the
    // apply loops rely on the same layout through i / 4 and i % 4.
    int i = stage * 4 + kind;
    if (wantedSampler[i] == value) return;
    wantedSampler[i] = value;
    uint64_t bit = uint64_t(1) << i;
    if (value != appliedSampler[i]) samplerDirty |= bit; else samplerDirty &= ~bit;
    dirty = renderDirty | samplerDirty;
}

// Answers with the wanted value, which may not have reached the device yet; an index out of range
// gives 0.
uint32_t RenderStateCache::GetRenderState(int index) const
{
    return index >= 0 && index < ERS_COUNT ? wantedRender[index] : 0;
}

uint32_t RenderStateCache::GetSamplerState(int stage, int kind) const
{
    return stage >= 0 && stage < kSamplerStages && kind >= 0 && kind <= 3 ? wantedSampler[stage * 4 + kind] : 0;
}

// There is one saved copy, so a second Save before Restore replaces the first. g_RenderFlags is
// not part of it.
void RenderStateCache::Save()
{
    memcpy(savedRender, wantedRender, sizeof savedRender);
    memcpy(savedSampler, wantedSampler, sizeof savedSampler);
}

// Goes through the setters rather than copying the arrays back, so that the dirty bits are worked
// out against what the device currently has.
void RenderStateCache::Restore()
{
    for (int i = 0; i < ERS_COUNT; ++i)
        if (savedRender[i] != wantedRender[i]) SetRenderState(i, savedRender[i]);
    for (int i = 0; i < kSamplerStates; ++i) SetSamplerState(i / 4, i % 4, savedSampler[i]);
}

// Wanted values are stored as applied in engine form, untranslated, because the setters compare in
// that form.
void RenderStateCache::ApplyDirty()
{
    for (int i = 0; i < ERS_COUNT; ++i)
        if (renderDirty & (uint64_t(1) << i)) {
            GR_ApplyRenderState(i, wantedRender[i]);
            appliedRender[i] = wantedRender[i];
        }
    renderDirty = 0;
    for (int i = 0; i < kSamplerStates; ++i)
        if (samplerDirty & (uint64_t(1) << i)) {
            GR_ApplySamplerState(i / 4, i % 4, wantedSampler[i]);
            appliedSampler[i] = wantedSampler[i];
        }
    samplerDirty = 0;
    dirty = 0;
}

// Marks every state dirty whatever the cache believes, for when the device's own state cannot be
// relied on to match. The masks are built by a 64-bit shift, so each set must have fewer than 64
// states.
void RenderStateCache::ApplyAll()
{
    renderDirty = (uint64_t(1) << ERS_COUNT) - 1;
    samplerDirty = (uint64_t(1) << kSamplerStates) - 1;
    dirty = renderDirty | samplerDirty;
    ApplyDirty();
}

// Index 0 is skipped, so state i lands in out[i - 1] and out needs room for ERS_COUNT - 1 values.
// The returned 32 is a literal and must be kept in step with that count when states are added.
int RenderStateCache::WriteToBuffer(uint32_t* out) const
{
    for (int i = 1; i < ERS_COUNT; ++i) out[i - 1] = wantedRender[i];
    return 32;
}

// Calls the device at once and leaves the cache untouched; used directly, it would leave the
// applied value out of date.
void GR_ApplyRenderState(int index, uint32_t value)
{
    gfx::Device* d = GR_Device();
    if (!d || index < 0 || index >= ERS_COUNT || kStates[index].device == 0) return;
    d->SetRenderState(kStates[index].device, Translate(kStates[index].translation, value));
}

void GR_ApplySamplerState(int stage, int kind, uint32_t value)
{
    gfx::Device* d = GR_Device();
    if (!d || stage < 0 || stage >= kSamplerStages || kind < 0 || kind > 3) return;
    static const uint32_t kDeviceState[4] = {gfx::SAMP_MAGFILTER, gfx::SAMP_MINFILTER, gfx::SAMP_ADDRESSU,
                                             gfx::SAMP_ADDRESSV};
    // Kinds 0 and 1 are the filters, 2 and 3 the addressing. Zero selects linear or wrap, and any
    // other value selects point or clamp.
    uint32_t deviceValue = kind < 2 ? (value ? gfx::TEXF_POINT : gfx::TEXF_LINEAR)
                                    : (value ? gfx::TADDRESS_CLAMP : gfx::TADDRESS_WRAP);
    d->SetSamplerState(uint32_t(stage), kDeviceState[kind], deviceValue);
}

// Unknown modes, including 0, get the default pair 5 and 6, the same as the table's defaults.
void GR_SetBlendMode(int mode)
{
    switch (mode) {
    case 1: GR_SetBlendModeExt(5, 2); break;
    case 2: GR_SetBlendModeExt(5, 4); break;
    case 3: GR_SetBlendModeExt(1, 4); break;
    default: GR_SetBlendModeExt(5, 6); break;
    }
}

void GR_SetBlendModeExt(int sourceFactor, int destFactor)
{
    g_RenderStateCache.SetRenderState(ERS_SRCBLEND, uint32_t(sourceFactor));
    g_RenderStateCache.SetRenderState(ERS_DESTBLEND, uint32_t(destFactor));
}

void GR_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha)
{
    // One bit per channel: red and alpha alone give 1 + 8 = 9, and all four give 15, the default.
    g_RenderStateCache.SetRenderState(ERS_COLORWRITEENABLE, red * 1u + green * 2u + blue * 4u + alpha * 8u);
}

void GR_SetAlphaTest(bool enable)
{
    if (GR_Device()) g_RenderStateCache.SetRenderState(ERS_ALPHATESTENABLE, enable);
}
bool GR_GetAlphaTest() { return g_RenderStateCache.GetRenderState(ERS_ALPHATESTENABLE) != 0; }
void GR_SetAlphaTestRef(uint32_t value) { g_RenderStateCache.SetRenderState(ERS_ALPHAREF, value); }
uint32_t GR_GetAlphaTestRef() { return g_RenderStateCache.GetRenderState(ERS_ALPHAREF); }
void GR_SetCulling(bool enable) { g_RenderStateCache.SetRenderState(ERS_CULLMODE, enable ? 2 : 0); }

// Depth testing needs both this flag and 3D mode. The flag is remembered even while 3D mode is
// off, so that it can take effect later.
void GR_SetHidden(bool enable)
{
    g_RenderFlags.hidden = enable;
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, g_RenderFlags.mode3D && g_RenderFlags.hidden);
}

void GR_SetPerspective(bool enable) { g_RenderFlags.perspective = enable; }
void GR_SetZWriteEnable(bool enable) { g_RenderStateCache.SetRenderState(ERS_ZWRITEENABLE, enable); }
void GR_SetShading(bool smooth) { g_RenderStateCache.SetRenderState(ERS_SHADEMODE, smooth ? 2 : 1); }
void GR_SetLighting(bool enable) { g_RenderStateCache.SetRenderState(ERS_LIGHTING, enable); }

void GR_SetFog(bool enable, uint32_t engineColour, float start, float end)
{
    g_RenderFlags.fogEnabled = enable;
    // Swaps red and blue and forces alpha to 255: the engine's pure red 0x0000FF becomes
    // 0xFFFF0000.
    g_RenderFlags.fogColour = 0xFF000000u | ((engineColour & 0xFF) << 16) | (engineColour & 0xFF00) |
                              ((engineColour >> 16) & 0xFF);
    g_RenderFlags.fogStart = start;
    g_RenderFlags.fogEnd = end;
    int mode = GR_GetFogMode();
    if (enable && mode == 0) {
        // Without fog support the fog stays off; colour and range are still kept.
        g_RenderFlags.fogEnabled = false;
        enable = false;
    }
    if (!enable) {
        // Returning here leaves the cached fog colour and range states as they were; the new
        // values wait in g_RenderFlags for the next enabling.
        g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 0);
        return;
    }
    g_RenderStateCache.SetRenderState(ERS_FOGENABLE, 1);
    // Mode 1 uses table fog, any other nonzero mode vertex fog with range fog switched on.
    if (mode == 1) {
        g_RenderStateCache.SetRenderState(ERS_FOGTABLEMODE, 3);
    } else {
        g_RenderStateCache.SetRenderState(ERS_FOGVERTEXMODE, 3);
        g_RenderStateCache.SetRenderState(ERS_RANGEFOGENABLE, 1);
    }
    g_RenderStateCache.SetRenderState(ERS_FOGCOLOR, g_RenderFlags.fogColour);
    GR_ApplyFogRange();
}

// With orthographicFog set, distances are rescaled to fractions of the depth range: with znear 0
// and zfar 1000, a start of 250 becomes 0.25. zfar must differ from znear. The unscaled values
// stay in g_RenderFlags, so repeated calls do not scale twice.
void GR_ApplyFogRange()
{
    float start = g_RenderFlags.fogStart, end = g_RenderFlags.fogEnd;
    const TransformState& t = g_Transform;
    if (t.orthographicFog) {
        start = (start - t.znear) / (t.zfar - t.znear);
        end = (end - t.znear) / (t.zfar - t.znear);
    }
    g_RenderStateCache.SetRenderState(ERS_FOGSTART, FloatBits(start));
    g_RenderStateCache.SetRenderState(ERS_FOGEND, FloatBits(end));
}

namespace {
// A stage's flag and its pair of sampler kinds (filters or addressing): 0 when on, 1 when off.
void SetStagePair(uint8_t* flags, int stage, bool on, int firstKind)
{
    // The flag and the sampler value run opposite ways: on stores 1 in the flag but 0 in both
    // kinds. firstKind must be the first of its pair, as the second is reached by adding 1.
    if (stage < 0 || stage >= kSamplerStages) return;
    flags[stage] = on;
    g_RenderStateCache.SetSamplerState(stage, firstKind, on ? 0 : 1);
    g_RenderStateCache.SetSamplerState(stage, firstKind + 1, on ? 0 : 1);
}
}  // namespace

void GR_SetTextureInterpolation(bool linear)
{
    for (int s = 0; s < kSamplerStages; ++s) GR_SetTextureInterpolationExt(s, linear);
}

void GR_SetTextureInterpolationExt(int stage, bool linear)
{
    SetStagePair(g_RenderFlags.interpolation, stage, linear, ESS_MAGFILTER);
}

bool GR_GetTextureInterpolation() { return g_RenderFlags.interpolation[0] != 0; }

void GR_SetTextureRepeat(bool repeat)
{
    for (int s = 0; s < kSamplerStages; ++s) GR_SetTextureRepeatExt(s, repeat);
}

void GR_SetTextureRepeatExt(int stage, bool repeat) { SetStagePair(g_RenderFlags.repeat, stage, repeat, ESS_ADDRESSU); }

bool GR_GetTextureRepeat() { return g_RenderFlags.repeat[0] != 0; }

// The flush lets vertices already queued be drawn with the old blending, since the stage states
// change on the device immediately.
void GR_SetTextureBlending(bool enable)
{
    GraphicsFlush();
    GR_SetTextureStageBlending(enable);
}

void GR_SetTextureStageBlending(bool enable)
{
    gfx::Device* d = GR_Device();
    if (!d) return;
    // On: texture times vertex colour, for colour and alpha. Off: the texture alone.
    uint32_t op = enable ? gfx::TOP_MODULATE : gfx::TOP_SELECTARG1;
    const uint32_t states[][2] = {{gfx::TSS_COLOROP, op}, {gfx::TSS_COLORARG1, gfx::TA_TEXTURE},
                                  {gfx::TSS_COLORARG2, gfx::TA_DIFFUSE}, {gfx::TSS_ALPHAOP, op},
                                  {gfx::TSS_ALPHAARG1, gfx::TA_TEXTURE}, {gfx::TSS_ALPHAARG2, gfx::TA_DIFFUSE}};
    for (const auto& st : states) d->SetTextureStageState(0, st[0], st[1]);
}

// 3D mode is switched off separately because Reset leaves mode3D alone. Reset must come before
// GR_RestoreDeviceState, which reads the flags it sets.
void GR_ResetRenderState()
{
    GraphicsFlush();
    GR_Set3DMode(false);
    // As the device's creation leaves them: the cache's defaults, then the device told of each.
    g_RenderStateCache.Reset();
    GR_RestoreDeviceState();
}

void GR_RestoreDeviceState()
{
    gfx::Device* d = GR_Device();
    if (!d) return;
    g_BaseTextureStage = 0;
    g_RenderStateCache.SetRenderState(ERS_ALPHABLENDENABLE, 1);
    g_RenderStateCache.SetRenderState(ERS_ZENABLE, g_RenderFlags.mode3D && g_RenderFlags.hidden);
    // The stored colour is ARGB; GR_SetFog takes an engine colour (red low).
    uint32_t c = g_RenderFlags.fogColour;
    // The inverse of the swap in GR_SetFog. Without it, passing the stored colour back would
    // exchange red and blue on each restore.
    uint32_t engineColour = ((c >> 16) & 0xFF) | (c & 0xFF00) | ((c & 0xFF) << 16);
    GR_SetFog(g_RenderFlags.fogEnabled, engineColour, g_RenderFlags.fogStart, g_RenderFlags.fogEnd);
    d->SetTexture(0, nullptr);
    // Filtering comes from the g_GR setting for all stages, whereas repeat below is taken from
    // stage 0's flag and spread to the others.
    GR_SetTextureInterpolation(g_GR.textureInterpolation);
    GraphicsFlush();
    GR_SetTextureStageBlending(true);
    GR_SetTextureRepeat(g_RenderFlags.repeat[0] != 0);
    // Last, so that it sends the values the setters above have just recorded, along with all the
    // rest of the cache.
    g_RenderStateCache.ApplyAll();
}
