/*
 * Stands in for a graphics device by keeping images, buffers and state in ordinary memory and
 * drawing nothing. Calls that change something leave a text line in a log, which Count searches,
 * and draws become records that can hold a copy of their vertices. Surfaces, textures and vertex
 * buffers count themselves in and out through a pointer to the device's liveResources. The bound
 * render targets, depth surface and vertex stream are held by reference, so a bound object
 * outlives its creator's release. DrawPrimitive depends on earlier SetFVF and SetStreamSource
 * calls, while DrawPrimitiveUP brings its own vertices and stride.
 */
#include "graphics/null/null_device.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gfx {
namespace {

// Memory of one 2-D image, rows top-down, packed.
struct Image {
    // bpp is in bytes per pixel, not bits.
    uint32_t width = 0, height = 0, bpp = 4;
    std::vector<uint8_t> bytes;
    void Make(uint32_t w, uint32_t h, uint32_t format)
    {
        width = w;
        height = h;
        bpp = uint32_t(Format_BytesPerPixel(format));
        // All pixels start at zero. The width is widened first so that the product is formed in
        // size_t.
        bytes.assign(size_t(w) * h * bpp, 0);
    }
    Result Lock(LockedRect* out, const Rect* r)
    {
        // A null rectangle locks the whole image. Otherwise bits points at the rectangle's first
        // pixel while the pitch stays that of a full row: in an image 64 wide with 4 bytes per
        // pixel, left 2 and top 3 give 3 * 256 + 8 = byte 776.
        Rect whole{0, 0, int(width), int(height)};
        if (!r) r = &whole;
        if (!Rect_Inside(*r, width, height)) return ERR_INVALIDCALL;
        out->pitch = int(width * bpp);
        out->bits = bytes.data() + size_t(r->top) * out->pitch + size_t(r->left) * bpp;
        return OK;
    }
};

class NullTexture;

// Either owns its pixels or borrows a texture level's; m_image points at the ones in use, so that
// locking and copying need not tell the two cases apart.
class NullSurface : public Surface {
public:
    NullSurface(int* live, uint32_t w, uint32_t h, uint32_t fmt) : m_live(live)
    {
        // Matched by the decrement in the destructor, so the counter gives the resource objects
        // still alive. A texture and a surface of one of its levels count as two.
        ++*m_live;
        width = w;
        height = h;
        format = fmt;
        m_own.Make(w, h, fmt);
        // Points into this very object, so a surface must not be copied: the copy would still
        // point at the first one's pixels.
        m_image = &m_own;
    }
    // A level of a texture: shares its memory and keeps the texture alive.
    NullSurface(int* live, Resource* owner, Image* image, uint32_t fmt) : m_live(live), m_owner(owner), m_image(image)
    {
        ++*m_live;
        owner->AddRef();
        width = image->width;
        height = image->height;
        format = fmt;
    }
    ~NullSurface() override
    {
        --*m_live;
        // This may destroy the texture together with the image m_image points at, so the pixels
        // must not be touched afterwards.
        if (m_owner) m_owner->Release();
    }
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t) override { return m_image->Lock(out, rect); }
    // A locked pointer leads straight to the pixels, so there is nothing to copy back.
    Result UnlockRect() override { return OK; }
    Image* image() { return m_image; }

private:
    // Belongs to the device, which therefore has to outlive the surface.
    int* m_live;
    Resource* m_owner = nullptr;
    Image m_own;
    Image* m_image;
};

class NullTexture : public Texture {
public:
    NullTexture(int* live, uint32_t w, uint32_t h, uint32_t lv, uint32_t use, uint32_t fmt, uint32_t pl) : m_live(live)
    {
        ++*m_live;
        // Called first because the number of levels used below is read from the member it
        // describes, not from lv.
        Describe(w, h, lv, use, fmt, pl);
        // The vector gets its final size here. Level surfaces keep pointers to its elements, and a
        // later resize could leave them dangling.
        m_levels.resize(levels);
        // Each side halves per level but stays at least 1: an 8 x 2 texture with four levels has 8
        // x 2, 4 x 1, 2 x 1 and 1 x 1.
        for (uint32_t i = 0; i < levels; ++i)
            m_levels[i].Make(std::max(1u, w >> i), std::max(1u, h >> i), fmt);
    }
    ~NullTexture() override { --*m_live; }
    Result GetSurfaceLevel(uint32_t level, Surface** out) override
    {
        // Each successful call makes a new surface object over the same pixels, so two surfaces of
        // one level see each other's writes.
        if (level >= levels) return ERR_INVALIDCALL;
        *out = new NullSurface(m_live, this, &m_levels[level], format);
        return OK;
    }
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t) override
    {
        if (level >= levels) return ERR_INVALIDCALL;
        return m_levels[level].Lock(out, rect);
    }
    Result UnlockRect(uint32_t level) override { return level < levels ? OK : ERR_INVALIDCALL; }
    std::vector<Image> m_levels;

private:
    int* m_live;
};

class NullVertexBuffer : public VertexBuffer {
public:
    NullVertexBuffer(int* live, uint32_t len, uint32_t use, uint32_t f, uint32_t pl) : m_live(live), data(len)
    {
        ++*m_live;
        length = len;
        usage = use;
        fvf = f;
        pool = pl;
    }
    ~NullVertexBuffer() override { --*m_live; }
    // The lock flags are ignored, so earlier contents stay in place whatever kind of lock is asked
    // for.
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t) override
    {
        if (offset > length) return ERR_INVALIDCALL;
        *out = data.data() + offset;
        return OK;
    }
    Result Unlock() override { return OK; }
    int* m_live;
    std::vector<uint8_t> data;
};

}  // namespace

NullDevice::NullDevice(const PresentParameters& params) : m_params(params) { MakeBackBuffer(params); }

NullDevice::~NullDevice()
{
    // The back buffer and the depth surface may be held twice, as bound targets and by their own
    // members, and each holder gives up its own reference. The live counter still exists while
    // this body runs.
    for (auto& t : m_targets) SafeRelease(t);
    SafeRelease(m_depthTarget);
    SafeRelease(m_backBuffer);
    SafeRelease(m_depth);
    SafeRelease(m_stream);
}

void NullDevice::MakeBackBuffer(const PresentParameters& params)
{
    // Reset comes through here as well as the constructor, so the old surfaces are let go before
    // new ones are made.
    for (auto& t : m_targets) SafeRelease(t);
    SafeRelease(m_depthTarget);
    SafeRelease(m_backBuffer);
    SafeRelease(m_depth);
    // The format is fixed here and not taken from params, unlike that of the depth surface.
    m_backBuffer = new NullSurface(&liveResources, params.backBufferWidth, params.backBufferHeight, FMT_A8R8G8B8);
    m_targets[0] = m_backBuffer;
    // Slot 0 and m_backBuffer each need a reference; otherwise binding another target would
    // destroy the back buffer.
    m_backBuffer->AddRef();
    if (params.enableAutoDepthStencil) {
        m_depth = new NullSurface(&liveResources, params.backBufferWidth, params.backBufferHeight,
                                  params.autoDepthStencilFormat);
        m_depthTarget = m_depth;
        m_depth->AddRef();
    }
    viewport = Viewport{0, 0, params.backBufferWidth, params.backBufferHeight, 0.0f, 1.0f};
}

void NullDevice::Log(const char* format, ...)
{
    // Longer lines are cut to 255 characters, since vsnprintf keeps room for the terminator.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log.emplace_back(line);
}

int NullDevice::Count(const char* callName) const
{
    // The name must be the whole first word of a line: \"SetTexture\" does not count
    // \"SetTextureStageState 0 1 2\", because the character after the match is not a space.
    size_t n = strlen(callName);
    int count = 0;
    for (const auto& line : log)
        if (line.compare(0, n, callName) == 0 && (line.size() == n || line[n] == ' ')) ++count;
    return count;
}

Result NullDevice::GetDisplayMode(DisplayMode* out)
{
    *out = displayMode;
    return OK;
}

Result NullDevice::CheckDeviceMultiSampleType(uint32_t, bool, uint32_t type)
{
    // The answer depends on the type alone; the other two arguments are ignored.
    return type == 0 || type == 2 || type == 4 ? OK : ERR_NOTAVAILABLE;
}

Result NullDevice::Reset(PresentParameters* params)
{
    Log("Reset %u %u", params->backBufferWidth, params->backBufferHeight);
    m_params = *params;
    // Just the surfaces and the viewport are renewed; render states, transforms and the vertex
    // stream keep their values.
    MakeBackBuffer(*params);
    return OK;
}

Result NullDevice::BeginScene() { Log("BeginScene"); return OK; }
Result NullDevice::EndScene() { Log("EndScene"); return OK; }
// The result is whatever presentResult holds, so a failing Present can be acted out.
Result NullDevice::Present() { Log("Present"); return presentResult; }

Result NullDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                                 uint32_t pool, Texture** out)
{
    // Logged before the size check, so a refused request shows in the log too.
    Log("CreateTexture %u %u %u %u %u %u", width, height, levels, usage, format, pool);
    // The limits come from caps and are inclusive. On refusal out is not written.
    if (width == 0 || height == 0 || width > caps.maxTextureWidth || height > caps.maxTextureHeight)
        return ERR_INVALIDCALL;
    *out = new NullTexture(&liveResources, width, height, levels, usage, format, pool);
    return OK;
}

Result NullDevice::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                      uint32_t, bool lockable, Surface** out)
{
    // The multisample type shows in the log, but the surface stores one value per pixel whatever
    // it is.
    Log("CreateRenderTarget %u %u %u %u %d", width, height, format, multiSample, int(lockable));
    if (width == 0 || height == 0) return ERR_INVALIDCALL;
    *out = new NullSurface(&liveResources, width, height, format);
    (*out)->lockable = lockable;
    return OK;
}

Result NullDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSample,
                                             uint32_t, bool, Surface** out)
{
    Log("CreateDepthStencilSurface %u %u %u %u", width, height, format, multiSample);
    if (width == 0 || height == 0) return ERR_INVALIDCALL;
    *out = new NullSurface(&liveResources, width, height, format);
    return OK;
}

Result NullDevice::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                      VertexBuffer** out)
{
    Log("CreateVertexBuffer %u %u %u %u", length, usage, fvf, pool);
    // Setting failVertexBuffers makes every creation fail as if video memory had run out.
    if (length == 0 || failVertexBuffers) return ERR_OUTOFVIDEOMEMORY;
    *out = new NullVertexBuffer(&liveResources, length, usage, fvf, pool);
    return OK;
}

Result NullDevice::GetBackBuffer(Surface** out)
{
    *out = m_backBuffer;
    // The caller receives its own reference and has to release it.
    m_backBuffer->AddRef();
    return OK;
}

Result NullDevice::GetRenderTarget(uint32_t index, Surface** out)
{
    if (index >= MAX_RENDER_TARGETS || index >= caps.numSimultaneousRTs) return ERR_INVALIDCALL;
    *out = m_targets[index];
    // An empty slot within range is told apart from a bad index: out is set to null and the result
    // is ERR_NOTAVAILABLE.
    if (!*out) return ERR_NOTAVAILABLE;
    (*out)->AddRef();
    return OK;
}

Result NullDevice::SetRenderTarget(uint32_t index, Surface* surface)
{
    Log("SetRenderTarget %u %p", index, static_cast<void*>(surface));
    // Slot 0 must keep a target, while the higher slots may be emptied with null.
    if (index >= MAX_RENDER_TARGETS || index >= caps.numSimultaneousRTs || (index == 0 && !surface))
        return ERR_INVALIDCALL;
    HoldInstead(m_targets[index], surface);
    // As in Direct3D 9, binding the first target resets the viewport to its full size, so a
    // smaller viewport has to be set after the target.
    if (index == 0 && surface) viewport = Viewport{0, 0, surface->width, surface->height, 0.0f, 1.0f};
    return OK;
}

Result NullDevice::GetDepthStencilSurface(Surface** out)
{
    *out = m_depthTarget;
    // Without a bound depth surface out is null and the call fails, which DrawnClear takes as
    // having no depth to attach.
    if (!*out) return ERR_NOTAVAILABLE;
    (*out)->AddRef();
    return OK;
}

Result NullDevice::SetDepthStencilSurface(Surface* surface)
{
    Log("SetDepthStencilSurface %p", static_cast<void*>(surface));
    HoldInstead(m_depthTarget, surface);
    return OK;
}

Result NullDevice::StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, uint32_t filter)
{
    Log("StretchRect %u", filter);
    if (!src || !dst) return ERR_INVALIDCALL;
    // The casts hold only for surfaces made by this device.
    Image* s = static_cast<NullSurface*>(src)->image();
    Image* d = static_cast<NullSurface*>(dst)->image();
    Rect sr = srcRect ? *srcRect : Rect{0, 0, int(src->width), int(src->height)};
    Rect dr = dstRect ? *dstRect : Rect{0, 0, int(dst->width), int(dst->height)};
    // Bytes are copied without conversion, so both images need the same pixel size; the formats
    // themselves are not compared.
    if (!Rect_Inside(sr, s->width, s->height) || !Rect_Inside(dr, d->width, d->height) || s->bpp != d->bpp)
        return ERR_INVALIDCALL;
    int dw = dr.right - dr.left, dh = dr.bottom - dr.top, sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return ERR_INVALIDCALL;
    // Nearest sample: the null device only needs to carry pixels, not to filter them.
    for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
            // Scales the position down to the source: 2 pixels stretched to 4 read columns 0, 0,
            // 1, 1, and 4 shrunk to 2 read columns 0 and 2.
            int sx = sr.left + x * sw / dw, sy = sr.top + y * sh / dh;
            memcpy(&d->bytes[(size_t(dr.top + y) * d->width + dr.left + x) * d->bpp],
                   &s->bytes[(size_t(sy) * s->width + sx) * s->bpp], d->bpp);
        }
    return OK;
}

Result NullDevice::UpdateTexture(Texture* src, Texture* dst)
{
    Log("UpdateTexture");
    if (!src || !dst) return ERR_INVALIDCALL;
    auto* s = static_cast<NullTexture*>(src);
    auto* d = static_cast<NullTexture*>(dst);
    // Just the levels both textures have are copied, and a level whose byte size differs is
    // skipped without an error.
    for (uint32_t i = 0; i < std::min(s->levels, d->levels); ++i)
        if (s->m_levels[i].bytes.size() == d->m_levels[i].bytes.size()) d->m_levels[i].bytes = s->m_levels[i].bytes;
    return OK;
}

Result NullDevice::SetTexture(uint32_t stage, Texture* texture)
{
    Log("SetTexture %u %p", stage, static_cast<void*>(texture));
    if (stage >= MAX_TEXTURE_STAGES) return ERR_INVALIDCALL;
    textures[stage] = texture;
    return OK;
}

Result NullDevice::SetRenderState(uint32_t state, uint32_t value)
{
    Log("SetRenderState %u %u", state, value);
    if (state >= RS_COUNT) return ERR_INVALIDCALL;
    renderStates[state] = value;
    return OK;
}

Result NullDevice::SetSamplerState(uint32_t stage, uint32_t type, uint32_t value)
{
    Log("SetSamplerState %u %u %u", stage, type, value);
    if (stage >= MAX_TEXTURE_STAGES || type >= SAMP_COUNT) return ERR_INVALIDCALL;
    samplerStates[stage][type] = value;
    return OK;
}

Result NullDevice::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value)
{
    Log("SetTextureStageState %u %u %u", stage, type, value);
    if (stage >= MAX_TEXTURE_STAGES || type >= TSS_COUNT) return ERR_INVALIDCALL;
    stageStates[stage][type] = value;
    return OK;
}

Result NullDevice::SetTransform(uint32_t type, const float matrix[16])
{
    Log("SetTransform %u", type);
    // The same order as the first three values of MatrixSlot, so a matrix set through GR_SetMatrix
    // lands under the same index here.
    int slot = type == TS_VIEW ? 0 : type == TS_PROJECTION ? 1 : type == TS_WORLD ? 2 : -1;
    if (slot < 0) return ERR_INVALIDCALL;
    memcpy(transforms[slot], matrix, sizeof transforms[slot]);
    return OK;
}

Result NullDevice::SetLight(uint32_t index, const Light& light)
{
    Log("SetLight %u %u", index, light.type);
    if (index >= MAX_LIGHTS) return ERR_INVALIDCALL;
    lights[index] = light;
    return OK;
}

Result NullDevice::LightEnable(uint32_t index, bool enable)
{
    Log("LightEnable %u %d", index, int(enable));
    if (index >= MAX_LIGHTS) return ERR_INVALIDCALL;
    lightEnabled[index] = enable;
    return OK;
}

Result NullDevice::SetMaterial(const Material& m)
{
    Log("SetMaterial");
    material = m;
    return OK;
}

Result NullDevice::SetViewport(const Viewport& v)
{
    Log("SetViewport %u %u %u %u", v.x, v.y, v.width, v.height);
    viewport = v;
    return OK;
}

Result NullDevice::Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil)
{
    // The targets' pixels stay as they are; the log line is the only trace of a clear.
    Log("Clear %u %08x", flags, argb);
    return OK;
}

Result NullDevice::SetFVF(uint32_t fvf)
{
    Log("SetFVF %x", fvf);
    // Kept for the draws that follow: Record copies it into each draw record.
    m_fvf = fvf;
    return OK;
}

Result NullDevice::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride)
{
    Log("SetStreamSource %u %u %u", stream, offsetBytes, stride);
    if (stream != 0) return ERR_INVALIDCALL;
    // The buffer is held until another one replaces it or the device goes, so it stays valid for
    // later draws.
    HoldInstead(m_stream, buffer);
    m_streamOffset = offsetBytes;
    m_streamStride = stride;
    return OK;
}

void NullDevice::Record(uint32_t type, uint32_t primitiveCount, uint32_t stride, const uint8_t* vertices, bool userPointer)
{
    NullDrawRecord d;
    d.type = type;
    d.primitiveCount = primitiveCount;
    // Worked out from the primitive type and count: a strip of 2 triangles has 4 vertices, which
    // at a stride of 16 makes 64 bytes to capture.
    d.vertexCount = Primitive_VertexCount(type, primitiveCount);
    d.fvf = m_fvf;
    d.stride = stride;
    d.texture = textures[0];
    d.userPointer = userPointer;
    // Copied because the caller's memory may change or go away after the draw. Without
    // captureVertices the record keeps the counts and state but no vertex data.
    if (captureVertices) d.vertices.assign(vertices, vertices + size_t(d.vertexCount) * stride);
    draws.push_back(std::move(d));
}

Result NullDevice::DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount)
{
    Log("DrawPrimitive %u %u %u", type, startVertex, primitiveCount);
    if (!m_stream) return ERR_INVALIDCALL;
    // With a stream offset of 32, start vertex 4 and stride 16 the data begins at byte 96; 4
    // vertices then need a buffer of at least 160 bytes.
    size_t begin = m_streamOffset + size_t(startVertex) * m_streamStride;
    size_t bytes = size_t(Primitive_VertexCount(type, primitiveCount)) * m_streamStride;
    auto* vb = static_cast<NullVertexBuffer*>(m_stream);
    // A draw that would run past the buffer is refused and leaves no draw record, though its log
    // line is already written.
    if (begin + bytes > vb->data.size()) return ERR_INVALIDCALL;
    Record(type, primitiveCount, m_streamStride, vb->data.data() + begin, false);
    return OK;
}

Result NullDevice::DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride)
{
    Log("DrawPrimitiveUP %u %u %u", type, primitiveCount, stride);
    if (!vertices) return ERR_INVALIDCALL;
    // No stream is needed here, and the vertex type still comes from the last SetFVF.
    Record(type, primitiveCount, stride, static_cast<const uint8_t*>(vertices), true);
    return OK;
}

}  // namespace gfx

namespace gfx {

namespace {
class NullProgram : public Program {
public:
    // Keeps its own copy of the description, so the caller's may go away.
    explicit NullProgram(const ProgramDesc& d) : desc(d) {}
    ProgramDesc desc;
};
}  // namespace

Result NullDevice::SetVertexDeclaration(VertexDeclaration* d)
{
    // A null declaration is accepted and logged with 0 elements.
    Log("SetVertexDeclaration %zu", d ? d->elements.size() : size_t(0));
    declaration = d;
    return OK;
}

Result NullDevice::CreateProgram(const ProgramDesc& desc, Program** out, std::string* log)
{
    // Nothing is compiled, so creation succeeds for any description. The parameter log hides the
    // member of that name and is left untouched; Log still writes to the member.
    Log("CreateProgram %zu", desc.uniforms.size());
    *out = new NullProgram(desc);
    return OK;
}

Result NullDevice::SetProgram(Program* p)
{
    Log("SetProgram %s", p ? "program" : "none");
    program = p;
    return OK;
}

Result NullDevice::SetShaderConstants(int stage, int set, uint32_t start, const uint32_t* words, uint32_t registers)
{
    // Checked before logging, unlike in the other setters, so a refused call leaves no line.
    if (stage < 0 || stage > 1 || set < 0 || set >= REGSET_COUNT) return ERR_INVALIDCALL;
    Log("SetShaderConstants %d %d %u %u", stage, set, start, registers);
    // Registers past the end of the array are dropped without an error: the call still returns OK,
    // and its first log line shows the full number asked for.
    for (uint32_t r = 0; r < registers && start + r < MAX_SHADER_REGISTERS; ++r) {
        // A register is four 32-bit words, so register r of the input starts at word 4 * r.
        const uint32_t* w = words + 4 * r;
        memcpy(constants[stage][set][start + r], w, 16);
        // The words arrive untyped. The float set is copied into floats to be printed, and the
        // other sets are printed as signed integers.
        if (set == REGSET_FLOAT) {
            float f[4];
            memcpy(f, w, 16);
            // The leading spaces keep these detail lines from matching a call name in Count, so
            // one call counts once however many registers it sets.
            Log("  r%u %g %g %g %g", start + r, f[0], f[1], f[2], f[3]);
        } else {
            Log("  r%u %d %d %d %d", start + r, int32_t(w[0]), int32_t(w[1]), int32_t(w[2]), int32_t(w[3]));
        }
    }
    return OK;
}

}  // namespace gfx
