// D3DTexture: the engine's wrapper of one device texture. It knows the texture's size and
// format, keeps a memory copy of the pixels where the engine writes pixels itself, holds the
// encoded image a texture is made from when textures are made on demand, and for render targets
// the surface drawn into and its own depth-stencil surface. Also the render-target stack that
// surfaces push and pop, and the binding of textures to sampler stages.
//
// Pixels are 32-bit A8R8G8B8 words (bytes B, G, R, A), rows top-down. A texture's real size may
// be larger than its image (power-of-two enlargement); drawing code uses 1 / Width() and
// 1 / Height() to turn pixels into texture coordinates.
#pragma once
#include "graphics/device.h"
#include <cstddef>
#include <cstdint>

// Format codes: 0 from the file, 1..5 DXT1..DXT5, 6 A8R8G8B8, 7 D32, 8 D24S8, 9 R16F, 10 R32F,
// 11 A4R4G4B4; any other value is a device format number.
enum TextureFormatCode : uint32_t { TEXFMT_FILE = 0, TEXFMT_ARGB = 6, TEXFMT_ARGB4444 = 11 };
uint32_t TextureFormat_ToDevice(uint32_t code);

// The largest texture side: the packed size field holds 13 bits.
constexpr int kMaxTextureSide = 8192;

class D3DTexture {
public:
    enum Flags : uint32_t { RESOLVE_PENDING = 1, DEFAULT_POOL = 8, MANAGED_POOL = 16 };
    D3DTexture(int width, int height, int levels);
    D3DTexture(gfx::Texture* texture, int width, int height, int levels, uint32_t formatCode);
    ~D3DTexture();
    D3DTexture(const D3DTexture&) = delete;   // each one is linked into g_TextureList
    D3DTexture& operator=(const D3DTexture&) = delete;

    int Width() const { return int(packedSize & 0x1FFF) + 1; }
    int Height() const { return int((packedSize >> 13) & 0x1FFF) + 1; }
    int Levels() const { return int(packedSize >> 26) + 1; }
    void SetSize(int width, int height, int levels);

    uint32_t formatCode = TEXFMT_ARGB;
    uint32_t packedSize = 0;
    uint32_t flags = 0;
    gfx::Texture* texture = nullptr;
    gfx::Surface* renderSurface = nullptr;
    gfx::Surface* depthSurface = nullptr;
    bool ownRenderSurface = false;  // a render target drawn into apart from the texture
    void* pixelBlock = nullptr;
    uint8_t* pixels = nullptr;  // 16-byte aligned inside pixelBlock; null without a memory copy
    const uint8_t* imageData = nullptr;  // not owned
    size_t imageSize = 0;
    D3DTexture* next = nullptr;
    D3DTexture* previous = nullptr;   // (so that a texture leaves the list without a walk)
};
extern D3DTexture* g_TextureList;  // newest first

struct ImageInfo {
    int width = 0, height = 0, bitsPerPixel = 0, mipLevels = 0;
    uint32_t formatCode = 0;
    int resourceType = 0, fileFormat = 0;
};

struct RenderTargetStackEntry {
    gfx::Surface* targets[gfx::MAX_RENDER_TARGETS];
    gfx::Surface* depth;
    D3DTexture* bindings[gfx::MAX_RENDER_TARGETS];
};
constexpr int kRenderTargetStackSize = 8;
extern RenderTargetStackEntry g_RenderTargetStack[kRenderTargetStackSize];
extern int g_RenderTargetStackCount;
extern D3DTexture* g_RenderTargetBindings[gfx::MAX_RENDER_TARGETS];
extern int g_BaseTextureStage;
extern int g_TextureSwitches;  // per frame, for the debug overlay

D3DTexture* D3DTexture_Create(int width, int height, bool renderTarget, uint32_t formatCode);
D3DTexture* D3DTexture_CreateFromPixels(const uint8_t* pixels, int width, int height, ImageInfo* info);
// data: a "RAW " block (converted in place) or a PNG/JPEG/GIF image; it must outlive the texture
// when textures are made on demand.
D3DTexture* D3DTexture_CreateFromImage(uint8_t* data, size_t size, ImageInfo* info, uint32_t formatCode);
void SetupD3DTexture(D3DTexture* t);
void D3DTexture_Ensure(D3DTexture* t);
void D3DTexture_Prefetch(D3DTexture* t);
void D3DTexture_ReadPNGSize(D3DTexture* t);
bool D3DTexture_Upload(D3DTexture* t, int level, int width, int height, const uint8_t* pixels);
bool D3DTexture_UpdateRect(D3DTexture* t, int x, int y, int width, int height);
void D3DTexture_Resolve(D3DTexture* t);
void D3DTexture_SetStage(int stage, D3DTexture* t);
void D3DTexture_Release(D3DTexture* t);
void D3DTexture_Free(D3DTexture* t);
// Makes the device objects when needed and copies a drawn render target to its texture: what
// every reader of a texture's content calls first.
void D3DTexture_MakeReady(D3DTexture* t);

bool RenderTarget_Push();
bool RenderTarget_Pop();
void RenderTarget_PopAll();
bool RenderTarget_Set(int index, D3DTexture* t);
int GR_GetMaxTextureSize();
void Texture_SetPoolFlag(D3DTexture* t, uint32_t pool);
