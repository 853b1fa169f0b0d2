// gfx::Device: the one interface between the engine's graphics code and the GPU.
//
// It is shaped like the Direct3D 9 calls the engine makes, with the same state, format, usage,
// lock and primitive numbers, so that the engine layers above it (render-state cache, vertex
// batch, textures, transforms, clears) keep their documented arithmetic. Two back-ends sit
// behind it: gl/ (OpenGL 3.3 core) and null/ (records every call, draws nothing).
//
// Conventions every back-end keeps (the behaviour of Direct3D 9 that the engine relies on):
// - Every target is stored with row 0 at the top; LockRect and read-back hand out rows top-down
//   and A8R8G8B8 pixels as the bytes B, G, R, A.
// - Transforms are row-vector matrices (p' = p * M), clip-space depth 0..1, pixel centres at
//   integer screen coordinates, edges and line ends resolved towards the top-left.
// - Vertex colours are D3DCOLOR words (bytes B, G, R, A in memory).
// - With no texture on stage 0 the output colour is the vertex colour.
// - Clear touches only the current viewport and ignores the colour, depth and stencil masks.
// - Resources are reference counted: Create* and Get* hand out a reference the caller Releases.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

using Result = int32_t;
constexpr Result OK = 0;
constexpr Result ERR_DEVICELOST = int32_t(0x88760868u);
constexpr Result ERR_DEVICENOTRESET = int32_t(0x88760869u);
constexpr Result ERR_INVALIDCALL = int32_t(0x8876086Cu);
constexpr Result ERR_OUTOFVIDEOMEMORY = int32_t(0x8876017Cu);
constexpr Result ERR_NOTAVAILABLE = int32_t(0x8876086Au);
constexpr Result E_FAIL = int32_t(0x80004005u);
inline bool Succeeded(Result r) { return r >= 0; }

// Surface and texture formats (Direct3D numbers; the DXT codes are their four-character codes).
constexpr uint32_t FMT_UNKNOWN = 0;
constexpr uint32_t FMT_A8R8G8B8 = 21;
constexpr uint32_t FMT_X8R8G8B8 = 22;
constexpr uint32_t FMT_A4R4G4B4 = 26;
constexpr uint32_t FMT_D32 = 71;
constexpr uint32_t FMT_D24S8 = 75;
constexpr uint32_t FMT_D16 = 80;
constexpr uint32_t FMT_R16F = 111;
constexpr uint32_t FMT_R32F = 114;
constexpr uint32_t FMT_DXT1 = 0x31545844;
constexpr uint32_t FMT_DXT2 = 0x32545844;
constexpr uint32_t FMT_DXT3 = 0x33545844;
constexpr uint32_t FMT_DXT4 = 0x34545844;
constexpr uint32_t FMT_DXT5 = 0x35545844;
inline bool Format_IsDepth(uint32_t f) { return f == FMT_D32 || f == FMT_D24S8 || f == FMT_D16; }
// Bytes per pixel of the formats a back-end stores uncompressed (compressed ones are kept as 32-bit).
int Format_BytesPerPixel(uint32_t format);

constexpr uint32_t POOL_DEFAULT = 0;
constexpr uint32_t POOL_MANAGED = 1;
constexpr uint32_t POOL_SYSTEMMEM = 2;
constexpr uint32_t USAGE_RENDERTARGET = 0x1;
constexpr uint32_t USAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t USAGE_WRITEONLY = 0x8;
constexpr uint32_t USAGE_DYNAMIC = 0x200;
constexpr uint32_t LOCK_READONLY = 0x10;
constexpr uint32_t LOCK_NOOVERWRITE = 0x1000;
constexpr uint32_t LOCK_DISCARD = 0x2000;
constexpr uint32_t CLEAR_TARGET = 1;
constexpr uint32_t CLEAR_ZBUFFER = 2;
constexpr uint32_t CLEAR_STENCIL = 4;
constexpr uint32_t TS_VIEW = 2;
constexpr uint32_t TS_PROJECTION = 3;
constexpr uint32_t TS_WORLD = 256;
constexpr uint32_t PT_POINTLIST = 1;
constexpr uint32_t PT_LINELIST = 2;
constexpr uint32_t PT_LINESTRIP = 3;
constexpr uint32_t PT_TRIANGLELIST = 4;
constexpr uint32_t PT_TRIANGLESTRIP = 5;
constexpr uint32_t PT_TRIANGLEFAN = 6;
// Flexible vertex format bits the engine uses; attributes lie in this order in a vertex.
constexpr uint32_t FVF_XYZ = 0x2;
constexpr uint32_t FVF_XYZRHW = 0x4;
constexpr uint32_t FVF_NORMAL = 0x10;
constexpr uint32_t FVF_DIFFUSE = 0x40;
constexpr uint32_t FVF_TEX1 = 0x100;
constexpr uint32_t TEXF_NONE = 0;
constexpr uint32_t TEXF_POINT = 1;
constexpr uint32_t TEXF_LINEAR = 2;
constexpr uint32_t SWAPEFFECT_DISCARD = 1;
constexpr uint32_t SWAPEFFECT_FLIP = 2;
constexpr uint32_t SWAPEFFECT_COPY = 3;
constexpr uint32_t SWAPEFFECT_FLIPEX = 5;
constexpr uint32_t PRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t PRESENT_INTERVAL_ONE = 1;
constexpr uint32_t PRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Render states the engine sends (Direct3D numbers).
constexpr uint32_t RS_ZENABLE = 7;
constexpr uint32_t RS_FILLMODE = 8;
constexpr uint32_t RS_SHADEMODE = 9;
constexpr uint32_t RS_ZWRITEENABLE = 14;
constexpr uint32_t RS_ALPHATESTENABLE = 15;
constexpr uint32_t RS_SRCBLEND = 19;
constexpr uint32_t RS_DESTBLEND = 20;
constexpr uint32_t RS_CULLMODE = 22;
constexpr uint32_t RS_ZFUNC = 23;
constexpr uint32_t RS_ALPHAREF = 24;
constexpr uint32_t RS_ALPHAFUNC = 25;
constexpr uint32_t RS_ALPHABLENDENABLE = 27;
constexpr uint32_t RS_FOGENABLE = 28;
constexpr uint32_t RS_FOGCOLOR = 34;
constexpr uint32_t RS_FOGTABLEMODE = 35;
constexpr uint32_t RS_FOGSTART = 36;
constexpr uint32_t RS_FOGEND = 37;
constexpr uint32_t RS_RANGEFOGENABLE = 48;
constexpr uint32_t RS_STENCILENABLE = 52;
constexpr uint32_t RS_STENCILFAIL = 53;
constexpr uint32_t RS_STENCILZFAIL = 54;
constexpr uint32_t RS_STENCILPASS = 55;
constexpr uint32_t RS_STENCILFUNC = 56;
constexpr uint32_t RS_STENCILREF = 57;
constexpr uint32_t RS_STENCILMASK = 58;
constexpr uint32_t RS_STENCILWRITEMASK = 59;
constexpr uint32_t RS_LIGHTING = 137;
constexpr uint32_t RS_AMBIENT = 139;
constexpr uint32_t RS_FOGVERTEXMODE = 140;
constexpr uint32_t RS_COLORWRITEENABLE = 168;
constexpr uint32_t RS_BLENDFACTOR = 193;
constexpr uint32_t RS_COUNT = 256;
constexpr uint32_t SAMP_ADDRESSU = 1;
constexpr uint32_t SAMP_ADDRESSV = 2;
constexpr uint32_t SAMP_MAGFILTER = 5;
constexpr uint32_t SAMP_MINFILTER = 6;
constexpr uint32_t SAMP_COUNT = 14;
constexpr uint32_t TSS_COLOROP = 1;
constexpr uint32_t TSS_COLORARG1 = 2;
constexpr uint32_t TSS_COLORARG2 = 3;
constexpr uint32_t TSS_ALPHAOP = 4;
constexpr uint32_t TSS_ALPHAARG1 = 5;
constexpr uint32_t TSS_ALPHAARG2 = 6;
constexpr uint32_t TSS_COUNT = 33;
constexpr uint32_t TOP_DISABLE = 1;
constexpr uint32_t TOP_SELECTARG1 = 2;
constexpr uint32_t TOP_SELECTARG2 = 3;
constexpr uint32_t TOP_MODULATE = 4;
constexpr uint32_t TA_DIFFUSE = 0;
constexpr uint32_t TA_CURRENT = 1;
constexpr uint32_t TA_TEXTURE = 2;
constexpr uint32_t TADDRESS_WRAP = 1;
constexpr uint32_t TADDRESS_MIRROR = 2;
constexpr uint32_t TADDRESS_CLAMP = 3;

// Raster capability bits the engine tests.
constexpr uint32_t PRASTERCAPS_FOGVERTEX = 0x80;
constexpr uint32_t PRASTERCAPS_FOGTABLE = 0x100;

constexpr int MAX_TEXTURE_STAGES = 8;
constexpr int MAX_RENDER_TARGETS = 4;

// Fixed-function lights and material (Direct3D's D3DLIGHT9 and D3DMATERIAL9, the fields the
// engine sets). Lights are given in world space; lighting is per vertex, with the vertex
// colour as the diffuse material (Direct3D's defaults for colour vertices).
constexpr uint32_t LIGHT_POINT = 1, LIGHT_SPOT = 2, LIGHT_DIRECTIONAL = 3;
constexpr int MAX_LIGHTS = 8;
struct Light {
    uint32_t type = LIGHT_DIRECTIONAL;
    float diffuse[4] = {1, 1, 1, 0};
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 1};
    float range = 0;
    float attenuation0 = 0, attenuation1 = 0, attenuation2 = 0;
};
struct Material {
    float diffuse[4] = {1, 1, 1, 1}, ambient[4] = {1, 1, 1, 1}, specular[4] = {1, 1, 1, 1}, emissive[4] = {0, 0, 0, 0};
    float power = 1;
};

struct Rect { int left, top, right, bottom; };
// The rectangle lies inside a width x height image and is not inverted (it may be empty).
inline bool Rect_Inside(const Rect& r, uint32_t width, uint32_t height)
{
    return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= int(width) &&
           r.bottom <= int(height);
}
inline bool Rect_Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }
struct LockedRect { int pitch; void* bits; };
struct Viewport { uint32_t x, y, width, height; float minZ, maxZ; };

struct PresentParameters {
    uint32_t backBufferWidth = 640, backBufferHeight = 480;
    uint32_t backBufferFormat = FMT_A8R8G8B8;
    uint32_t backBufferCount = 1;
    uint32_t multiSampleType = 0, multiSampleQuality = 0;
    uint32_t swapEffect = SWAPEFFECT_COPY;
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    uint32_t autoDepthStencilFormat = FMT_D24S8;
    uint32_t flags = 0, fullScreenRefreshRateHz = 0;
    uint32_t presentationInterval = PRESENT_INTERVAL_IMMEDIATE;
};

struct Caps {
    uint32_t maxTextureWidth = 8192, maxTextureHeight = 8192;
    uint32_t numSimultaneousRTs = 4;
    uint32_t rasterCaps = PRASTERCAPS_FOGVERTEX | PRASTERCAPS_FOGTABLE;
    uint32_t vertexShaderVersion = 0xFFFE0300, pixelShaderVersion = 0xFFFF0300;
    // Vertices of the 24-byte format whose u and v both hold kPlainVertexMark's bits draw their
    // vertex colour alone, as with no texture set, while the engine's own programs draw with a
    // texture: untextured shapes can then share a textured batch.
    bool plainVertexMark = false;
};
// The u and v bits of a vertex drawn without its texture (-2^100, no real texture coordinate).
constexpr uint32_t kPlainVertexMark = 0xF1800000u;

// The desktop's current mode. A colour depth of 24 in a 32-bit format is reported as 32;
// a refresh rate of 0 means the platform does not know it.
struct DisplayMode { uint32_t width, height, refreshRate, format, bitsPerPixel; };

class Resource {
public:
    virtual ~Resource() = default;
    void AddRef() { ++m_refs; }
    // Drops one reference; the object is deleted at 0. Returns the references left.
    int Release()
    {
        int left = --m_refs;
        if (left == 0) delete this;
        return left;
    }
    int RefCount() const { return m_refs; }
private:
    int m_refs = 1;
};

// A 2-D image: a render target, a depth-stencil buffer, the back buffer or a texture level.
class Surface : public Resource {
public:
    uint32_t width = 0, height = 0, format = FMT_A8R8G8B8;
    bool lockable = false;
    // Rows top-down at the returned pitch. Null rect = the whole surface.
    virtual Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class Texture : public Resource {
public:
    uint32_t width = 0, height = 0, levels = 1, usage = 0, format = FMT_A8R8G8B8, pool = POOL_MANAGED;
    void Describe(uint32_t w, uint32_t h, uint32_t levelCount, uint32_t use, uint32_t fmt, uint32_t memoryPool)
    {
        width = w;
        height = h;
        levels = levelCount ? levelCount : 1;
        usage = use;
        format = fmt;
        pool = memoryPool;
    }
    // Handed out with a reference.
    virtual Result GetSurfaceLevel(uint32_t level, Surface** out) = 0;
    virtual Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
    virtual Result AddDirtyRect(const Rect* rect) { return OK; }
    virtual void PreLoad() {}
    virtual uint32_t SetPriority(uint32_t priority) { return 0; }
};

class VertexBuffer : public Resource {
public:
    uint32_t length = 0, usage = 0, fvf = 0, pool = POOL_DEFAULT;
    // Offset and size in bytes; size 0 = to the end.
    virtual Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

// Vertex declarations (Direct3D's D3DVERTEXELEMENT9 with its type and usage numbers).
constexpr uint8_t DECLTYPE_FLOAT1 = 0, DECLTYPE_FLOAT2 = 1, DECLTYPE_FLOAT3 = 2, DECLTYPE_FLOAT4 = 3,
                  DECLTYPE_D3DCOLOR = 4, DECLTYPE_UBYTE4 = 5;
constexpr uint8_t DECLUSAGE_POSITION = 0, DECLUSAGE_BLENDWEIGHT = 1, DECLUSAGE_BLENDINDICES = 2,
                  DECLUSAGE_NORMAL = 3, DECLUSAGE_PSIZE = 4, DECLUSAGE_TEXCOORD = 5, DECLUSAGE_TANGENT = 6,
                  DECLUSAGE_BINORMAL = 7, DECLUSAGE_TESSFACTOR = 8, DECLUSAGE_POSITIONT = 9, DECLUSAGE_COLOR = 10,
                  DECLUSAGE_FOG = 11, DECLUSAGE_DEPTH = 12, DECLUSAGE_SAMPLE = 13;
struct VertexElement {
    uint16_t stream, offset;
    uint8_t type, method, usage, usageIndex;
};
// The shader input location of a (usage, usage index) pair: one table for vertex layouts and
// translated shaders alike, so both meet without a per-program lookup. -1: not fed.
// The built-in programs read position 0, normal 1, colour 2 and texture coordinate 3.
int VertexAttribute_Location(uint8_t usage, uint8_t usageIndex);
constexpr int MAX_VERTEX_ATTRIBUTES = 16;

class VertexDeclaration : public Resource {
public:
    std::vector<VertexElement> elements;
};

// Shader constant registers, as Direct3D 9 keeps them: per stage a float, an integer and a
// boolean set, each register four 32-bit words (booleans use the first).
constexpr int SHADER_VERTEX = 0, SHADER_PIXEL = 1;
constexpr int REGSET_FLOAT = 0, REGSET_INT = 1, REGSET_BOOL = 2, REGSET_COUNT = 3;
constexpr uint32_t MAX_SHADER_REGISTERS = 256;

// One constant of a translated program: the uniform in the program text and the registers it
// is read from when drawing.
struct ProgramUniform {
    std::string glslName;
    int stage = SHADER_VERTEX, set = REGSET_FLOAT;
    uint32_t registerIndex = 0, registerCount = 0;
    uint32_t rows = 1, columns = 1, elements = 1;  // per element, as the source declares it
    bool registerPerRow = false;  // a matrix packed one register per row (else per column)
    bool sampler = false;         // registerIndex is then the texture stage
    // A structure's integer or boolean member: its registers are in the float set (where the
    // whole structure lives) and the program takes them as integers.
    bool integerFromFloat = false;
};
struct ProgramDesc {
    std::string vertexText, fragmentText;  // GLSL 330
    std::vector<ProgramUniform> uniforms;
    // Per stage, the registers of all the constants the text declares. Each register holds at
    // least one uniform component of the text.
    uint32_t declaredRegisters[2] = {};
};
class Program : public Resource {};

class Device {
public:
    virtual ~Device() = default;

    virtual void GetCaps(Caps* out) = 0;
    virtual Result GetDisplayMode(DisplayMode* out) = 0;
    // Adapter description (the renderer's name): the manual-clear test looks at it.
    virtual const char* AdapterDescription() = 0;
    virtual Result CheckDeviceMultiSampleType(uint32_t format, bool windowed, uint32_t type) = 0;

    virtual Result TestCooperativeLevel() = 0;
    virtual Result Reset(PresentParameters* params) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    virtual Result Present() = 0;
    // Where the next presents put the back buffer in the window (null: the whole window), as
    // the destination rectangle of a Direct3D present; the picture is scaled into it.
    virtual void SetPresentDestination(const Rect* dest) { (void)dest; }
    // What the frames really use: samples per pixel of the back buffer, and the swap interval
    // last asked of the driver (-1 before the first present) with whether it took it.
    struct FrameInfo {
        uint32_t samples = 0;
        int swapInterval = -1;
        bool swapIntervalAccepted = false;
        bool presentedFromWindow = false;  // the last frame was drawn into the window, not copied there
    };
    virtual FrameInfo GetFrameInfo() { return FrameInfo(); }
    // The back buffer takes every pixel of a colour surface of its own size and format, as a
    // one-to-one copy would give, without copying now: the pixels are copied in only when the
    // back buffer is drawn into, read or copied from, or when the surface is about to change
    // (a colour clear of the whole surface hands its pixels to the back buffer instead), and
    // presents show the surface itself. False: not taken, the caller copies as usual.
    virtual bool DeferBackBufferCopy(Surface* source) { (void)source; return false; }

    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                 uint32_t pool, Texture** out) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                      uint32_t quality, bool lockable, Surface** out) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                             uint32_t quality, bool discard, Surface** out) = 0;
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                      VertexBuffer** out) = 0;

    virtual Result GetBackBuffer(Surface** out) = 0;
    virtual Result GetRenderTarget(uint32_t index, Surface** out) = 0;
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result GetDepthStencilSurface(Surface** out) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    // Copies (and scales) a rectangle between two colour surfaces. Null rects = whole surfaces.
    virtual Result StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect,
                               uint32_t filter) = 0;
    // Copies every level of a system-memory texture into a default-pool texture.
    virtual Result UpdateTexture(Texture* src, Texture* dst) = 0;

    virtual Result SetTexture(uint32_t stage, Texture* texture) = 0;
    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) = 0;
    virtual Result SetTransform(uint32_t type, const float matrix[16]) = 0;
    virtual Result SetLight(uint32_t index, const Light& light) = 0;
    virtual Result LightEnable(uint32_t index, bool enable) = 0;
    virtual Result SetMaterial(const Material& material) = 0;
    virtual Result SetViewport(const Viewport& viewport) = 0;
    virtual Result GetViewport(Viewport* out) = 0;
    virtual Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) = 0;

    virtual Result SetFVF(uint32_t fvf) = 0;
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) = 0;
    virtual Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) = 0;

    // Refuses (ERR_INVALIDCALL) a declaration with two elements of the same usage and index.
    virtual Result CreateVertexDeclaration(const VertexElement* elements, uint32_t count, VertexDeclaration** out);
    // Used while the flexible vertex format is 0.
    virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
    // The log receives the linker's messages when the program cannot be made.
    virtual Result CreateProgram(const ProgramDesc& desc, Program** out, std::string* log) = 0;
    // Null: the built-in programs.
    virtual Result SetProgram(Program* program) = 0;
    // registers x 4 words from start; registers past the set's end are dropped.
    virtual Result SetShaderConstants(int stage, int set, uint32_t start, const uint32_t* words, uint32_t registers) = 0;
};

// Vertices a primitive count of a type uses (the inverse of the batch's primitive count rule).
uint32_t Primitive_VertexCount(uint32_t type, uint32_t primitiveCount);
// Bytes per vertex of a flexible vertex format.
uint32_t FVF_Stride(uint32_t fvf);

// Releases a resource pointer and nulls it.
template <typename T> inline void SafeRelease(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Points a held resource pointer at another resource (or none): the new one is held before
// the old one is released, so setting the same resource again keeps it alive.
template <typename T, typename U> inline void HoldInstead(T*& slot, U* resource)
{
    if (resource) resource->AddRef();
    SafeRelease(slot);
    slot = static_cast<T*>(resource);
}

}  // namespace gfx
