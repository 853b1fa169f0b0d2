// The render-state and sampler-state cache: the only road by which render and sampler states
// reach the device. Engine code writes wanted values; the vertex batch refuses to append while
// anything is dirty, and GraphicsFlush sends the dirty states after drawing the open batch, so
// every batch is drawn with the states in force while its vertices were written.
#pragma once
#include <cstdint>

// Engine render states (indices into the cache); each drives one device render state.
enum EngineRenderState : int {
    ERS_NONE = 0, ERS_ZENABLE = 1, ERS_FILLMODE = 2, ERS_SHADEMODE = 3, ERS_ZWRITEENABLE = 4,
    ERS_ALPHATESTENABLE = 5, ERS_SRCBLEND = 6, ERS_DESTBLEND = 7, ERS_CULLMODE = 8, ERS_ZFUNC = 9,
    ERS_ALPHAREF = 10, ERS_ALPHAFUNC = 11, ERS_ALPHABLENDENABLE = 12, ERS_FOGENABLE = 13,
    ERS_FOGCOLOR = 15, ERS_FOGTABLEMODE = 16, ERS_FOGSTART = 17, ERS_FOGEND = 18,
    ERS_RANGEFOGENABLE = 20, ERS_LIGHTING = 21, ERS_FOGVERTEXMODE = 23, ERS_COLORWRITEENABLE = 24,
    ERS_STENCILENABLE = 25, ERS_STENCILFAIL = 26, ERS_STENCILZFAIL = 27, ERS_STENCILPASS = 28,
    ERS_STENCILFUNC = 29, ERS_STENCILREF = 30, ERS_STENCILMASK = 31, ERS_STENCILWRITEMASK = 32,
    ERS_COUNT = 33,
};
// Sampler kinds per stage: engine value 0 = linear / wrap, non-zero = point / clamp.
enum EngineSamplerKind : int { ESS_MAGFILTER = 0, ESS_MINFILTER = 1, ESS_ADDRESSU = 2, ESS_ADDRESSV = 3 };
constexpr int kSamplerStages = 8;
constexpr int kSamplerStates = kSamplerStages * 4;

struct RenderStateCache {
    uint64_t renderDirty = 0;
    uint32_t appliedRender[ERS_COUNT] = {};
    uint32_t wantedRender[ERS_COUNT] = {};
    uint64_t samplerDirty = 0;
    uint32_t appliedSampler[kSamplerStates] = {};
    uint32_t wantedSampler[kSamplerStates] = {};
    uint64_t dirty = 0;  // render | sampler: the batch tests only this
    uint32_t savedRender[ERS_COUNT] = {};
    uint32_t savedSampler[kSamplerStates] = {};

    RenderStateCache() { Reset(); }
    void Reset();
    void SetRenderState(int index, uint32_t value);
    void SetSamplerState(int stage, int kind, uint32_t value);
    uint32_t GetRenderState(int index) const;
    uint32_t GetSamplerState(int stage, int kind) const;
    void Save();
    void Restore();
    void ApplyDirty();
    void ApplyAll();
    // Wanted values of states 1..32 as 32 words (the debugger's state snapshot); returns 32.
    int WriteToBuffer(uint32_t* out) const;
};
extern RenderStateCache g_RenderStateCache;

// Engine state kept beside the cache.
struct RenderFlags {
    uint8_t interpolation[kSamplerStages] = {};
    uint8_t repeat[kSamplerStages] = {};
    bool mode3D = false, perspective = false, hidden = false;
    bool fogEnabled = false;
    uint32_t fogColour = 0;  // ARGB
    float fogStart = 0.0f, fogEnd = 1.0f;
};
extern RenderFlags g_RenderFlags;

// Sends one engine state to the device, translated (indices without a device state do nothing).
void GR_ApplyRenderState(int index, uint32_t value);
void GR_ApplySamplerState(int stage, int kind, uint32_t value);

// Blend mode 0 normal, 1 add, 2 max, 3 subtract.
void GR_SetBlendMode(int mode);
void GR_SetBlendModeExt(int sourceFactor, int destFactor);
void GR_SetColourWriteEnable(bool red, bool green, bool blue, bool alpha);
void GR_SetAlphaTest(bool enable);
bool GR_GetAlphaTest();
void GR_SetAlphaTestRef(uint32_t value);
uint32_t GR_GetAlphaTestRef();
void GR_SetCulling(bool enable);
void GR_SetHidden(bool enable);
void GR_SetPerspective(bool enable);
void GR_SetZWriteEnable(bool enable);
void GR_SetShading(bool smooth);
void GR_SetLighting(bool enable);
// Start and end stay floats all the way to the device (no 16-bit round trip on restore).
void GR_SetFog(bool enable, uint32_t engineColour, float start, float end);
void GR_ApplyFogRange();
void GR_SetTextureInterpolation(bool linear);
void GR_SetTextureInterpolationExt(int stage, bool linear);
bool GR_GetTextureInterpolation();
void GR_SetTextureRepeat(bool repeat);
void GR_SetTextureRepeatExt(int stage, bool repeat);
bool GR_GetTextureRepeat();
void GR_SetTextureBlending(bool enable);
void GR_SetTextureStageBlending(bool enable);
void GR_RestoreDeviceState();
// The render states a new game starts with (2-D, normal blending, no alpha test, fog or culling,
// the start-up texture interpolation), for a game that starts again.
void GR_ResetRenderState();
