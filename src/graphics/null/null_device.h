// The null back-end: a device that draws nothing and records every call, so that tests can see
// what the engine asked of the GPU (which draws, with which texture and vertex count, in which
// order with the state changes) without a GPU. Textures, surfaces and vertex buffers hold real
// memory, so locks, uploads, read-backs and StretchRect copies behave like a device's.
#pragma once
#include "graphics/device.h"
#include <string>
#include <vector>

namespace gfx {

struct NullDrawRecord {
    uint32_t type = 0, primitiveCount = 0, vertexCount = 0, fvf = 0, stride = 0;
    Texture* texture = nullptr;   // the texture on stage 0 when the draw was made
    bool userPointer = false;     // DrawPrimitiveUP
    std::vector<uint8_t> vertices;  // copied only while NullDevice::captureVertices is set
};

class NullDevice : public Device {
public:
    explicit NullDevice(const PresentParameters& params = PresentParameters());
    ~NullDevice() override;

    // One line per call, e.g. "SetRenderState 19 5", "DrawPrimitive 4 0 2", "Clear 1 ff000000".
    std::vector<std::string> log;
    std::vector<NullDrawRecord> draws;
    bool captureVertices = false;
    Caps caps;
    DisplayMode displayMode{1024, 768, 60, FMT_X8R8G8B8, 32};
    std::string adapter = "Null device";
    Result cooperativeLevel = OK;
    Result presentResult = OK;
    bool failVertexBuffers = false;  // every CreateVertexBuffer fails
    uint32_t renderStates[RS_COUNT] = {};
    uint32_t samplerStates[MAX_TEXTURE_STAGES][SAMP_COUNT] = {};
    uint32_t stageStates[MAX_TEXTURE_STAGES][TSS_COUNT] = {};
    float transforms[3][16] = {};  // view, projection, world
    Texture* textures[MAX_TEXTURE_STAGES] = {};
    Light lights[MAX_LIGHTS];
    bool lightEnabled[MAX_LIGHTS] = {};
    Material material;
    Viewport viewport{};
    int liveResources = 0;  // resources made and not yet deleted
    void ClearLog() { log.clear(); draws.clear(); }
    // Lines of the log that start with the given call name.
    int Count(const char* callName) const;

    void GetCaps(Caps* out) override { *out = caps; }
    Result GetDisplayMode(DisplayMode* out) override;
    const char* AdapterDescription() override { return adapter.c_str(); }
    Result CheckDeviceMultiSampleType(uint32_t format, bool windowed, uint32_t type) override;
    Result TestCooperativeLevel() override { return cooperativeLevel; }
    Result Reset(PresentParameters* params) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Present() override;
    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, Texture** out) override;
    Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                              uint32_t quality, bool lockable, Surface** out) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface** out) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                              VertexBuffer** out) override;
    Result GetBackBuffer(Surface** out) override;
    Result GetRenderTarget(uint32_t index, Surface** out) override;
    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result GetDepthStencilSurface(Surface** out) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, uint32_t filter) override;
    Result UpdateTexture(Texture* src, Texture* dst) override;
    Result SetTexture(uint32_t stage, Texture* texture) override;
    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override;
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override;
    Result SetTransform(uint32_t type, const float matrix[16]) override;
    Result SetLight(uint32_t index, const Light& light) override;
    Result LightEnable(uint32_t index, bool enable) override;
    Result SetMaterial(const Material& material) override;
    Result SetViewport(const Viewport& viewport) override;
    Result GetViewport(Viewport* out) override { *out = viewport; return OK; }
    Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override;
    Result SetFVF(uint32_t fvf) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) override;
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override;
    Result SetVertexDeclaration(VertexDeclaration* declaration) override;
    // Every program links; the description is kept for tests.
    Result CreateProgram(const ProgramDesc& desc, Program** out, std::string* log) override;
    Result SetProgram(Program* program) override;
    // Logged as "SetShaderConstants <stage> <set> <start> <registers>" and one line per register
    // ("  r<n> <four words as floats for the float set, integers otherwise>").
    Result SetShaderConstants(int stage, int set, uint32_t start, const uint32_t* words, uint32_t registers) override;

    // The register files as last written: [stage][set][register][component].
    uint32_t constants[2][REGSET_COUNT][MAX_SHADER_REGISTERS][4] = {};
    Program* program = nullptr;
    VertexDeclaration* declaration = nullptr;

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void MakeBackBuffer(const PresentParameters& params);
    void Record(uint32_t type, uint32_t primitiveCount, uint32_t stride, const uint8_t* vertices, bool userPointer);
    PresentParameters m_params;
    Surface* m_backBuffer = nullptr;
    Surface* m_depth = nullptr;
    Surface* m_targets[MAX_RENDER_TARGETS] = {};
    Surface* m_depthTarget = nullptr;
    VertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0, m_streamStride = 0, m_fvf = 0;
};

}  // namespace gfx
