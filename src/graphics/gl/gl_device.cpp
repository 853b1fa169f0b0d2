// Carries out Direct3D 9 style device calls on an OpenGL 3.3 core context. Setters mostly record
// state in Direct3D's own terms, and a draw or clear then brings framebuffer, viewport, fixed
// states, program and vertex attributes up to date in that order, redoing what its dirty flags
// mark. Textures and vertex buffers keep a memory copy for locks, with flags or byte ranges
// telling which side is newer. The back buffer's pixels may sit in its texture, in multisampled
// buffers, in another surface's texture or in the window itself, so code that reads or overwrites
// colour first goes through the hooks that bring them home. The functions at the top translate
// enumerations, formats and shader text, and CreateGLDevice at the end makes the context current
// and sets a device up.
#define GL_GLEXT_PROTOTYPES 1
#include "graphics/gl/gl_device.h"
#include "core/console.h"
#include "platform/gl_context.h"
#include <GL/glcorearb.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace gfx {
namespace {

// The internal format plus the client format and type used in both directions, so a texel read
// back has the same bytes as one sent up. bpp counts bytes per pixel, not bits.
struct GLFormat {
    GLenum internal, format, type;
    uint32_t bpp;
};

// Formats the GL back-end stores; compressed and unknown formats are kept as 32-bit ARGB.
GLFormat GLFormatOf(uint32_t format)
{
    // GL_BGRA with a reversed packed type describes a pixel as one integer with alpha in the top
    // bits, so the memory copy can be handed to a caller as Direct3D pixels without reordering.
    // For instance opaque red is the 32-bit value 0xFFFF0000.
    switch (format) {
    case FMT_A4R4G4B4: return {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 2};
    case FMT_R16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT, 2};
    case FMT_R32F: return {GL_R32F, GL_RED, GL_FLOAT, 4};
    default: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 4};
    }
}

// Both APIs list the eight comparisons in the same order and GL's values are consecutive, so an
// offset does the translation: 4 gives GL_NEVER + 3, which is GL_LEQUAL. Values outside 1..8, 0
// included, let everything pass.
GLenum CompareFunc(uint32_t d3d) { return d3d >= 1 && d3d <= 8 ? GL_NEVER + (d3d - 1) : GL_ALWAYS; }

// Indexed by the Direct3D factor number: 5 gives GL_SRC_ALPHA and 6 its complement. Entries 12 and
// 13 are the source half of the "both" factors; ApplyStates supplies the matching destination
// factor. Numbers past the table give GL_ZERO.
GLenum BlendFactor(uint32_t d3d)
{
    static const GLenum map[] = {GL_ZERO,
                                 GL_ZERO,
                                 GL_ONE,
                                 GL_SRC_COLOR,
                                 GL_ONE_MINUS_SRC_COLOR,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA,
                                 GL_DST_COLOR,
                                 GL_ONE_MINUS_DST_COLOR,
                                 GL_SRC_ALPHA_SATURATE,
                                 GL_SRC_ALPHA,
                                 GL_ONE_MINUS_SRC_ALPHA,
                                 GL_CONSTANT_COLOR,
                                 GL_ONE_MINUS_CONSTANT_COLOR,
                                 GL_SRC1_COLOR,
                                 GL_ONE_MINUS_SRC1_COLOR};
    return d3d < sizeof map / sizeof map[0] ? map[d3d] : GL_ZERO;
}

// Entries 4 and 5 stop at the ends of the stencil range, while 7 and 8 wrap round. An operation
// outside the table leaves the stencil value as it is.
GLenum StencilOp(uint32_t d3d)
{
    static const GLenum map[] = {GL_KEEP, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                 GL_DECR_WRAP};
    return d3d < 9 ? map[d3d] : GL_KEEP;
}

GLenum PrimitiveMode(uint32_t type)
{
    switch (type) {
    case PT_LINELIST: return GL_LINES;
    case PT_LINESTRIP: return GL_LINE_STRIP;
    case PT_TRIANGLELIST: return GL_TRIANGLES;
    case PT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case PT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_POINTS;
    }
}

// Splits a packed colour into red, green, blue, alpha order in 0..1. For example 0x80FF0000
// becomes 1, 0, 0 and 128/255, about 0.502.
void ArgbToFloats(uint32_t argb, float out[4])
{
    out[0] = float((argb >> 16) & 0xFF) / 255.0f;
    out[1] = float((argb >> 8) & 0xFF) / 255.0f;
    out[2] = float(argb & 0xFF) / 255.0f;
    out[3] = float(argb >> 24) / 255.0f;
}

// Row-major product for row vectors, so a is the transformation applied first: world times view,
// then times projection.
void MatrixMultiply(float out[16], const float a[16], const float b[16])
{
    // The product is gathered in a local array because out may be the same storage as a or b;
    // writing directly would spoil elements that are still to be read.
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a[i * 4 + k] * b[k * 4 + j];
            r[i * 4 + j] = s;
        }
    memcpy(out, r, sizeof r);
}

// The built-in programs are compiled per combination of these switches (defined in front of
// the source), so that each draw runs only the fixed-function steps it uses.
constexpr unsigned SW_FLAT = 1, SW_FOG = 2, SW_PRETRANSFORMED = 4, SW_TEXTURED = 8, SW_ALPHATEST = 16, SW_LIGHTING = 32;
// Two to the power of the six switches. The switch bits themselves index the program array, so
// textured plus alpha test is entry 8 + 16 = 24, and a seventh switch needs the array doubled.
constexpr unsigned kProgramVariants = 64;

// The fog weight of a distance, shared by both stages: table fog weighs each pixel, vertex fog
// each vertex.
const char* kFogFunction = R"(
#if FOG
uniform int u_fogMode;        // 1 exp, 2 exp2, 3 linear
uniform float u_fogStart, u_fogEnd, u_fogDensity;
float FogFactor(float d)
{
    float f;
    if (u_fogMode == 3) f = u_fogEnd == u_fogStart ? 1.0 : (u_fogEnd - d) / (u_fogEnd - u_fogStart);
    else if (u_fogMode == 1) f = exp(-d * u_fogDensity);
    else f = exp(-(d * u_fogDensity) * (d * u_fogDensity));
    return clamp(f, 0.0, 1.0);
}
#endif
)";

// CompileShader cuts this text at the line that begins "void main()" and puts the fog function
// there, so that line has to stay at the start of a line. In the non-pretransformed case the
// matrices do the whole way to clip space; pre-transformed positions are window pixels and are
// mapped back through the viewport, so x equal to the viewport's left edge gives -1 and its right
// edge gives 1. The y flip and the depth change at the end apply to both cases.
const char* kVertexShader = R"(
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec4 a_colour;
layout(location = 3) in vec2 a_uv;
uniform mat4 u_worldViewProj;
uniform mat4 u_worldView;
uniform vec4 u_adjust;        // clip-space shift per unit w: x, y; z: 1, or -1 into the window
uniform vec4 u_viewport;      // x, y, width, height (pre-transformed vertices)
uniform int u_fogSource;      // table fog: 1 depth (z/w), 2 eye w; vertex fog: 3 eye z, 4 eye distance
#if LIGHTING
// Per-vertex lighting in world space with the vertex colour as diffuse material.
uniform mat4 u_world;
uniform mat3 u_worldNormal;
uniform vec4 u_ambient;          // global ambient x material ambient + emissive
uniform int u_lightCount;        // enabled lights, packed
uniform vec4 u_lightDiffuse[8];
uniform vec4 u_lightVector[8];   // w 0: towards a directional light; w 1: a point light's position
uniform vec4 u_lightAttenuation[8];  // constant, linear, quadratic, range
#endif
#if FLAT
flat out vec4 v_colour;
#else
out vec4 v_colour;
#endif
#if TEXTURED
out vec2 v_uv;
flat out int v_plain;  // 1: the vertex colour alone (a shape sharing a textured batch)
#endif
#if FOG
out float v_fog;
#endif
void main()
{
#if PRETRANSFORMED
    vec4 p = vec4((a_position.x - u_viewport.x) / u_viewport.z * 2.0 - 1.0,
                  1.0 - (a_position.y - u_viewport.y) / u_viewport.w * 2.0, a_position.z, 1.0);
#else
    vec4 p = u_worldViewProj * vec4(a_position.xyz, 1.0);
#endif
#if FOG
    // Table fog hands the depth on and weighs it per pixel; vertex fog weighs each vertex and
    // the weights are interpolated.
    if (u_fogSource == 1) v_fog = p.z / p.w;
    else if (u_fogSource == 2) v_fog = p.w;
    else if (u_fogSource == 3) v_fog = FogFactor((u_worldView * vec4(a_position.xyz, 1.0)).z);
    else v_fog = FogFactor(length((u_worldView * vec4(a_position.xyz, 1.0)).xyz));
#endif
    // Row 0 at the top, GL pixel centres moved onto Direct3D's, depth 0..1 onto -1..1.
    // Drawn straight into the window (row 0 at the bottom) the whole y is turned back: z = -1.
    gl_Position = vec4(p.x + p.w * u_adjust.x, (p.w * u_adjust.y - p.y) * u_adjust.z, 2.0 * p.z - p.w, p.w);
#if LIGHTING
    vec3 wp = (u_world * vec4(a_position.xyz, 1.0)).xyz;
    vec3 n = u_worldNormal * a_normal;
    vec3 diffuse = vec3(0.0);
    for (int i = 0; i < u_lightCount; ++i) {
        vec3 l = u_lightVector[i].xyz;
        float attenuation = 1.0;
        if (u_lightVector[i].w != 0.0) {
            vec3 d = l - wp;
            float dist = length(d);
            l = d / dist;
            vec4 a = u_lightAttenuation[i];
            attenuation = dist > a.w ? 0.0 : 1.0 / (a.x + a.y * dist + a.z * dist * dist);
        }
        diffuse += u_lightDiffuse[i].rgb * max(dot(n, l), 0.0) * attenuation;
    }
    v_colour = vec4(clamp(u_ambient.rgb + a_colour.rgb * diffuse, 0.0, 1.0), a_colour.a);
#else
    v_colour = a_colour;
#endif
#if TEXTURED
    const int mark = PLAIN_MARK;
    v_plain = floatBitsToInt(a_uv.x) == mark && floatBitsToInt(a_uv.y) == mark ? 1 : 0;
    v_uv = v_plain != 0 ? vec2(0.0) : a_uv;
#endif
}
)";

const char* kFragmentShader = R"(
#if FLAT
flat in vec4 v_colour;
#else
in vec4 v_colour;
#endif
#if TEXTURED
in vec2 v_uv;
flat in int v_plain;
#endif
#if FOG
in float v_fog;
#endif
out vec4 o_colour;
uniform sampler2D u_texture;
uniform vec2 u_uvNudge;       // the tie nudge of the vertices, in window pixels
uniform int u_colourOp;       // 0 modulate, 1 texture only, 2 diffuse only
uniform int u_alphaOp;
uniform int u_alphaTest;      // comparison 1..8
uniform float u_alphaRef;     // 0..255
uniform vec4 u_fogColour;
#if FOG
uniform int u_fogSource;
#endif
bool Compare(int f, float a, float b)
{
    if (f == 1) return false;
    if (f == 2) return a < b;
    if (f == 3) return a == b;
    if (f == 4) return a <= b;
    if (f == 5) return a > b;
    if (f == 6) return a != b;
    if (f == 7) return a >= b;
    return true;
}
void main()
{
    vec4 c = v_colour;
#if TEXTURED
    // Read the texture where the pixel centre falls without the tie nudge: a texel drawn onto a
    // pixel at scale one is then sampled at its centre, and linear filtering mixes in nothing.
    vec2 uv = v_uv + dFdx(v_uv) * u_uvNudge.x + dFdy(v_uv) * u_uvNudge.y;
    vec4 t = texture(u_texture, uv);
    if (v_plain == 0) {
        vec3 rgb = u_colourOp == 0 ? t.rgb * c.rgb : (u_colourOp == 1 ? t.rgb : c.rgb);
        float a = u_alphaOp == 0 ? t.a * c.a : (u_alphaOp == 1 ? t.a : c.a);
        c = vec4(rgb, a);
    }
#endif
#if ALPHATEST
    if (!Compare(u_alphaTest, floor(c.a * 255.0 + 0.5), u_alphaRef)) discard;
#endif
#if FOG
    float f = u_fogSource >= 3 ? clamp(v_fog, 0.0, 1.0) : FogFactor(v_fog);
    c.rgb = mix(u_fogColour.rgb, c.rgb, f);
#endif
    o_colour = c;
}
)";

class GLDevice;
class GLTexture;
// Declared here because GLTexture must be able to call back into the device, whose class is
// defined further down.
void BringBackFromWindow(GLDevice* device, GLTexture* texture);

// A texture with a memory copy of each level beside the GL one. Locks work on the memory copy;
// gpuNewer says that the GPU has drawn since the copy was taken, cpuNewer that the copy holds
// pixels the GPU has not received. At most one of the two describes the latest pixels, and while
// window is set neither does, because the pixels are in the window's colour buffer.
class GLTexture : public Texture {
public:
    // The storage loops use the levels member set up by Describe, not the lv argument, so the
    // arrays, the GL levels and the later range checks agree with one another.
    GLTexture(uint32_t w, uint32_t h, uint32_t lv, uint32_t use, uint32_t fmt, uint32_t pl)
    {
        Describe(w, h, lv, use, fmt, pl);
        gl = GLFormatOf(fmt);
        shadow.resize(levels);
        locked.resize(levels);
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // GL expects a mipmap chain down to 1x1 by default. Naming the last level allocated here
        // lets a shorter chain count as complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, int(levels) - 1);
        for (uint32_t i = 0; i < levels; ++i) {
            // Each level starts as zeroes in memory and on the GPU, so both copies agree from the
            // start. A 64x32 texture at 4 bytes takes 8192 bytes for level 0 and 2048 for the
            // 32x16 level 1.
            shadow[i].assign(size_t(LevelWidth(i)) * LevelHeight(i) * gl.bpp, 0);
            glTexImage2D(GL_TEXTURE_2D, int(i), int(gl.internal), int(LevelWidth(i)), int(LevelHeight(i)), 0,
                         gl.format, gl.type, shadow[i].data());
        }
    }
    ~GLTexture() override { glDeleteTextures(1, &name); }
    // Sizes halve per level and stop at 1: a width of 5 gives 5, 2, 1, 1.
    uint32_t LevelWidth(uint32_t level) const { return std::max(1u, width >> level); }
    uint32_t LevelHeight(uint32_t level) const { return std::max(1u, height >> level); }

    // Defined after GLSurface, since it has to construct one.
    Result GetSurfaceLevel(uint32_t level, Surface** out) override;

    // Brings the memory copy up to date with what the GPU drew into the texture.
    void Download(uint32_t level)
    {
        // This has to come before the gpuNewer test, because resolving or copying into the texture
        // is what may set that flag, and bringing pixels back from the window clears it.
        PrepareRead();
        if (!gpuNewer) return;
        glBindTexture(GL_TEXTURE_2D, name);
        // Rows in the memory copy have no padding. With the default alignment of 4, a row of odd
        // width at 2 bytes per pixel would be padded and the following rows would slip.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The flag covers the whole texture, so each level is fetched whichever one was asked for.
        // Fetching one and then clearing the flag would leave the others stale for good.
        for (uint32_t i = 0; i < levels; ++i) glGetTexImage(GL_TEXTURE_2D, int(i), gl.format, gl.type, shadow[i].data());
        gpuNewer = false;
    }
    // Sends one rectangle of the memory copy to the GPU. The row length tells GL how far apart
    // source rows are, as the rectangle is usually narrower than the level. In a level 256 wide at
    // 4 bytes, a rectangle starting at left 16, top 8 is read from byte (8 * 256 + 16) * 4 = 8256.
    void Upload(uint32_t level, const Rect& r)
    {
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, int(LevelWidth(level)));
        const uint8_t* src = shadow[level].data() + (size_t(r.top) * LevelWidth(level) + r.left) * gl.bpp;
        glTexSubImage2D(GL_TEXTURE_2D, int(level), r.left, r.top, r.right - r.left, r.bottom - r.top, gl.format,
                        gl.type, src);
        // The row length is context state, not texture state. Left set, it would distort the next
        // upload that expects tightly packed rows, such as the one in the constructor.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    // Hands out a pointer into the memory copy after making it current. The order matters: pixels
    // held by the window come back first, then a write lock lets the back buffer take its copy of
    // the old picture, and then the GPU's drawing is fetched.
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override
    {
        if (level >= levels) return ERR_INVALIDCALL;
        Rect whole{0, 0, int(LevelWidth(level)), int(LevelHeight(level))};
        Rect r = rect ? *rect : whole;
        // An out-of-range rectangle is refused before anything is touched, so a failed lock
        // changes neither the lock state nor where the pixels live.
        if (!Rect_Inside(r, whole.right, whole.bottom)) return ERR_INVALIDCALL;
        if (window) BringBackFromWindow(window, this);
        // A read-only lock leaves a deferred back-buffer copy in place, since the pixels it
        // depends on do not change.
        if (!(flags & LOCK_READONLY) && beforeWrite) beforeWrite(beforeWriteOwner);
        Download(level);
        // The rectangle and flags are kept per level for UnlockRect, which is told only the level.
        locked[level] = {r, flags, true};
        // The pitch spans the whole level even for a small rectangle. At 100 pixels wide and 4
        // bytes it is 400, and a rectangle at left 10, top 2 starts at byte 840.
        out->pitch = int(LevelWidth(level) * gl.bpp);
        out->bits = shadow[level].data() + size_t(r.top) * out->pitch + size_t(r.left) * gl.bpp;
        return OK;
    }
    // Sends the locked rectangle up unless the lock was read-only or the texture lives in system
    // memory; the latter reaches the GPU through UpdateTexture, which copies from the memory copy.
    // Unlocking a level that is not locked fails.
    Result UnlockRect(uint32_t level) override
    {
        if (level >= levels || !locked[level].active) return ERR_INVALIDCALL;
        locked[level].active = false;
        if (!(locked[level].flags & LOCK_READONLY) && pool != POOL_SYSTEMMEM) Upload(level, locked[level].rect);
        return OK;
    }

    // What an open lock needs to be finished. A level holds one such record, so a second lock of
    // the same level replaces the first.
    struct LockState {
        Rect rect;
        uint32_t flags;
        bool active;
    };
    // A multisampled back buffer is resolved into this texture before anything reads it.
    void PrepareRead()
    {
        // The hook runs first because it may end with the window standing for this very texture:
        // materialising a deferred copy can pass the window on to the back buffer. The window test
        // after it then brings those pixels back too.
        if (beforeRead) beforeRead(beforeReadOwner);
        if (window) BringBackFromWindow(window, this);
    }
    // MakeBackBuffer sets this pair on the back buffer's texture, with the device as owner, so
    // that reading it through a lock or a copy first resolves multisampling and carries out a
    // deferred copy.
    void (*beforeRead)(void*) = nullptr;
    void* beforeReadOwner = nullptr;
    // Set while the back buffer stands for this texture's pixels (see DeferBackBufferCopy).
    void (*beforeWrite)(void*) = nullptr;
    void* beforeWriteOwner = nullptr;
    GLuint name = 0;
    GLFormat gl;
    // One tightly packed byte array per level, rows from the top down, in the layout that GLFormat
    // describes.
    std::vector<std::vector<uint8_t>> shadow;
    std::vector<LockState> locked;
    // Set by draws, copies and resolves into the texture and cleared by Download once the memory
    // copy has caught up.
    bool gpuNewer = false;
    // The memory copy is newer than the GPU's (pixels read back from the window): sent up
    // whole before the GPU next reads or partly writes the texture.
    bool cpuNewer = false;
    // Set while the window's own colour buffer holds this texture's pixels (the device's
    // direct path); reading it brings them back first.
    GLDevice* window = nullptr;
};

// A colour target, a depth-stencil buffer or a level of a texture.
class GLSurface : public Surface {
public:
    // Colour target or depth-stencil buffer of its own.
    GLSurface(uint32_t w, uint32_t h, uint32_t fmt, bool depth)
    {
        width = w;
        height = h;
        format = fmt;
        if (depth) {
            glGenRenderbuffers(1, &renderbuffer);
            glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
            // The storage is 24-bit depth with 8-bit stencil whatever fmt says; fmt is only kept
            // for the record. GL copies depth and stencil between framebuffers only when their
            // formats match, and WindowCanHoldTargets asks the window for these same sizes.
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, int(w), int(h));
        } else {
            // There is no AddRef here: the reference that comes with creating the texture is the
            // one the destructor gives back. The level constructor below takes a reference of its
            // own instead.
            own = new GLTexture(w, h, 1, USAGE_RENDERTARGET, fmt, POOL_DEFAULT);
            texture = own;
        }
    }
    GLSurface(GLTexture* t, uint32_t lv) : texture(t), level(lv)
    {
        // Keeps the texture alive for as long as a surface on one of its levels exists, even if
        // the creator has released the texture itself.
        t->AddRef();
        width = t->LevelWidth(lv);
        height = t->LevelHeight(lv);
        format = t->format;
        lockable = t->pool != POOL_DEFAULT;
    }
    ~GLSurface() override
    {
        if (renderbuffer) glDeleteRenderbuffers(1, &renderbuffer);
        if (texture) texture->Release();
    }
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) override
    {
        // A depth-stencil surface has a renderbuffer and no texture, so it has no memory to hand
        // out and both lock calls fail.
        if (!texture) return ERR_INVALIDCALL;
        return texture->LockRect(level, out, rect, flags);
    }
    Result UnlockRect() override { return texture ? texture->UnlockRect(level) : ERR_INVALIDCALL; }
    // Attaches the storage to the bound framebuffer. For a depth-stencil buffer the attachment
    // argument is ignored, as the renderbuffer goes to the combined depth-stencil point whatever
    // the caller names.
    void Attach(GLenum target, GLenum attachment) const
    {
        if (renderbuffer)
            glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        else
            glFramebufferTexture2D(target, attachment, GL_TEXTURE_2D, texture->name, int(level));
    }

    // The same pointer as texture when the surface made its own storage. It carries no second
    // reference; the destructor releases through texture alone.
    GLTexture* own = nullptr;
    GLTexture* texture = nullptr;  // colour storage (own or a texture's level)
    uint32_t level = 0;
    // Zero for colour surfaces, which is how the device code tells whether a surface can serve as
    // depth-stencil buffer.
    GLuint renderbuffer = 0;
    // A depth-stencil buffer's clear of the whole buffer, made when a draw first tests it.
    uint32_t pendingClear = 0;  // CLEAR_ZBUFFER | CLEAR_STENCIL
    // The depth and stencil values of a kept clear are separate because the two parts may be
    // cleared by different calls. Each is meaningful only while its bit is set in pendingClear.
    float pendingZ = 1.0f;
    uint32_t pendingStencil = 0;
};

// Makes a new surface object per call, so two surfaces on the same level are different pointers
// over the same pixels. That is why the device compares textures, not just surfaces, when it looks
// for the back buffer.
Result GLTexture::GetSurfaceLevel(uint32_t level, Surface** out)
{
    if (level >= levels) return ERR_INVALIDCALL;
    *out = new GLSurface(this, level);
    return OK;
}

// A vertex buffer whose master copy is in memory. Lock hands out that memory, Unlock widens the
// range of bytes the GPU lacks, and Sync sends the part of that range that a draw is about to
// read.
class GLVertexBuffer : public VertexBuffer {
public:
    GLVertexBuffer(uint32_t len, uint32_t use, uint32_t f, uint32_t pl) : memory(len)
    {
        length = len;
        usage = use;
        fvf = f;
        pool = pl;
        glGenBuffers(1, &name);
        glBindBuffer(GL_ARRAY_BUFFER, name);
        glBufferData(GL_ARRAY_BUFFER, len, nullptr, (use & USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    }
    ~GLVertexBuffer() override { glDeleteBuffers(1, &name); }
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override
    {
        if (offset > length) return ERR_INVALIDCALL;
        // A size of zero means the rest of the buffer, and a length past the end is cut back. With
        // 1000 bytes, locking 200 from offset 900 gives 100.
        if (size == 0 || offset + size > length) size = length - offset;
        lockOffset = offset;
        lockSize = size;
        lockFlags = flags;
        *out = memory.data() + offset;
        return OK;
    }
    // Written bytes reach the GPU when a draw reads them (Sync), so a lock over the rest of the
    // buffer costs only what is drawn.
    Result Unlock() override
    {
        // Zero means that no lock is open or that the lock covered nothing, as with an offset
        // exactly at the end; there is nothing to mark.
        if (lockSize == 0) return OK;
        // The request for fresh storage is remembered and not carried out here, because several
        // locks may pass before the next draw.
        if (lockFlags & LOCK_DISCARD) orphan = true;
        // One range is kept, not a list: writes to 0..100 and 300..400 make 0..400 dirty. The gap
        // is sent as well, which is harmless because the memory copy holds the right bytes for it.
        dirtyBegin = std::min(dirtyBegin, lockOffset);
        dirtyEnd = std::max(dirtyEnd, lockOffset + lockSize);
        lockSize = 0;
        return OK;
    }
    // Takes the byte range a draw will read and sends the dirty part of it. It leaves this buffer
    // bound to GL_ARRAY_BUFFER, and the attribute pointers set later in the draw refer to whatever
    // is bound there.
    void Sync(uint32_t begin, uint32_t end)
    {
        glBindBuffer(GL_ARRAY_BUFFER, name);
        if (orphan) {
            // Fresh storage of the same size replaces the old, which GL keeps alive for draws
            // already queued. It has to come before the unsynchronised mapping below, so that the
            // write lands in memory those draws do not read.
            glBufferData(GL_ARRAY_BUFFER, length, nullptr, (usage & USAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW);
            orphan = false;
        }
        // Clips the draw's range to the dirty one. With 0..4096 dirty and a draw of 0..960, 960
        // bytes are sent and the rest waits for a draw that needs it.
        begin = std::max(begin, dirtyBegin);
        end = std::min(end, dirtyEnd);
        if (begin >= end) return;
        if (usage & USAGE_DYNAMIC) {
            // The batch only appends behind what queued draws read (and discards before it
            // wraps), so the write needs no wait and no copy of the buffer.
            void* p = glMapBufferRange(GL_ARRAY_BUFFER, begin, end - begin,
                                       GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
            // Mapping can fail, and then the slower copy call does the same job. Either way the
            // bytes are on the GPU before the range is marked as sent.
            if (p) {
                memcpy(p, memory.data() + begin, end - begin);
                glUnmapBuffer(GL_ARRAY_BUFFER);
            } else {
                glBufferSubData(GL_ARRAY_BUFFER, begin, end - begin, memory.data() + begin);
            }
        } else {
            glBufferSubData(GL_ARRAY_BUFFER, begin, end - begin, memory.data() + begin);
        }
        // The range shrinks only when the part sent touches one of its ends. From 0..1000, sending
        // 0..400 leaves 400..1000, but sending 200..400 leaves the range whole, and those bytes go
        // up again with a later draw.
        if (begin == dirtyBegin) dirtyBegin = end;
        else if (end == dirtyEnd) dirtyEnd = begin;
        if (dirtyBegin >= dirtyEnd) {
            // The empty range is written as the largest begin and the smallest end, so the min and
            // max in Unlock take over the first new range unchanged and the test in Sync sees
            // nothing to do.
            dirtyBegin = UINT32_MAX;
            dirtyEnd = 0;
        }
    }
    GLuint name = 0;
    // The bytes a caller sees through Lock. They persist between locks, a discarding one included.
    std::vector<uint8_t> memory;
    uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
    uint32_t dirtyBegin = UINT32_MAX, dirtyEnd = 0;
    bool orphan = false;
};

// One compiled switch combination with its uniform locations. An id of 0 means not built yet. A
// uniform that the combination does not use gets location -1, which GL ignores on upload, so the
// drawing code may set some of them without asking.
struct BuiltinProgram {
    GLuint id = 0;
    GLint worldViewProj, worldView, adjust, viewport, fogSource, colourOp, alphaOp, alphaTest, alphaRef, fogMode,
        fogColour, fogStart, fogEnd, fogDensity, world, worldNormal, ambient, lightCount, lightDiffuse, lightVector,
        lightAttenuation, uvNudge;
};

// Puts the text together in the order GLSL demands: the version line first, then a define for each
// switch, then the stage's declarations, the fog function and main. A compile failure is logged
// here, and the shader is returned all the same; the link that follows then fails and reports it
// to the caller.
GLuint CompileShader(GLenum kind, const char* source, unsigned switches)
{
    std::string text = "#version 330 core\n";
    // The position in this list is the bit number of the matching SW_ constant, so both have to be
    // changed together. Switches of 10, which is 2 + 8, define FOG and TEXTURED as 1 and the rest
    // as 0.
    const char* names[] = {"FLAT", "FOG", "PRETRANSFORMED", "TEXTURED", "ALPHATEST", "LIGHTING"};
    for (unsigned i = 0; i < 6; ++i)
        text += std::string("#define ") + names[i] + ((switches >> i) & 1 ? " 1\n" : " 0\n");
    // Written as a signed number because the vertex shader compares it with floatBitsToInt, which
    // yields a signed int. Comparing bits avoids float rules, under which some patterns are not
    // equal to themselves.
    text += "#define PLAIN_MARK " + std::to_string(int32_t(kPlainVertexMark)) + "\n";
    // Each stage's declarations come first, then the shared fog function, then the rest.
    const char* body = strstr(source, "\nvoid main()");
    // With no main found, the whole source is taken and the fog function follows it. The fog text
    // sits inside its own #if, so it vanishes from variants without fog.
    text.append(source, body ? size_t(body - source) : strlen(source));
    text += kFogFunction;
    if (body) text += body;
    GLuint s = glCreateShader(kind);
    const char* p = text.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[1024];
        glGetShaderInfoLog(s, sizeof info, nullptr, info);
        g_TraceConsole->Output("GL shader compile failed: %s\n", info);
    }
    return s;
}

// Links the two stages (and lets go of them); on failure the log receives the linker's text.
GLuint LinkProgram(GLuint vs, GLuint fs, std::string* log)
{
    GLuint id = glCreateProgram();
    glAttachShader(id, vs);
    glAttachShader(id, fs);
    glLinkProgram(id);
    // Deleting an attached shader only marks it; GL frees it when the program goes. The program is
    // therefore the one object left to manage.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    // On failure the log is given some text even if the driver has none, because BuildProgram
    // takes an empty log as success. The program id is returned in both cases.
    if (!ok) {
        char info[2048] = {};
        glGetProgramInfoLog(id, sizeof info, nullptr, info);
        *log += info[0] ? info : "link failed";
    }
    return id;
}

// Compiles one switch combination, looks up its uniforms and leaves the program in use. Returns
// false after logging when the link fails.
bool BuildProgram(BuiltinProgram* p, unsigned switches)
{
    std::string log;
    p->id = LinkProgram(CompileShader(GL_VERTEX_SHADER, kVertexShader, switches),
                        CompileShader(GL_FRAGMENT_SHADER, kFragmentShader, switches), &log);
    if (!log.empty()) {
        g_TraceConsole->Output("GL program link failed: %s\n", log.c_str());
        return false;
    }
// The struct's field name is also the uniform's name without its "u_" prefix, so renaming one
// means renaming the other in the shader text.
#define U(name) p->name = glGetUniformLocation(p->id, "u_" #name)
    U(worldViewProj); U(worldView); U(adjust); U(viewport); U(fogSource); U(colourOp); U(alphaOp); U(alphaTest);
    U(alphaRef); U(fogMode); U(fogColour); U(fogStart); U(fogEnd); U(fogDensity); U(world); U(worldNormal);
    U(ambient); U(lightCount); U(lightDiffuse); U(lightVector); U(lightAttenuation); U(uvNudge);
#undef U
    glUseProgram(p->id);
    // Draw binds its one texture to unit 0, so the sampler can be set once here. The program has
    // to be in use for that, hence the call before it.
    glUniform1i(glGetUniformLocation(p->id, "u_texture"), 0);
    return true;
}

// A program translated from a game's shader source, with its uniforms and the registers they read.
class GLProgram : public Program {
public:
    // A constant as the translator describes it, paired with where the linked program expects it.
    struct Uniform {
        ProgramUniform desc;
        GLint location = -1;
    };
    // The id may be 0 when creation did not get that far. A program that failed to link is deleted
    // through here as well, by CreateProgram's Release.
    ~GLProgram() override
    {
        if (id) glDeleteProgram(id);
    }
    GLuint id = 0;
    // Location of the translated vertex shader's position correction, or -1 when the linked
    // program does not have it; uploading to -1 does nothing.
    GLint clipAdjust = -1;
    // Constants only. Samplers are tied to their texture units when the program is created and
    // need no upload afterwards.
    std::vector<Uniform> uniforms;
};

// Compiles a complete translated text, with no defines added. Errors go to the log for the caller
// to see, not to the console, and CreateProgram finds the failure through the link status.
GLuint CompileTranslated(GLenum kind, const std::string& text, std::string* log)
{
    GLuint s = glCreateShader(kind);
    const char* p = text.c_str();
    glShaderSource(s, 1, &p, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char info[2048] = {};
        glGetShaderInfoLog(s, sizeof info, nullptr, info);
        if (log) *log += info;
    }
    return s;
}

// Render states carry floats as raw 32-bit patterns; this reads one back, so 0x3F800000 becomes
// 1.0. Copying the bytes avoids reading an integer through a float pointer, which C++ does not
// define.
float FloatBits(uint32_t v)
{
    float f;
    memcpy(&f, &v, 4);
    return f;
}

// Edges, points and line ends that fall exactly on a pixel centre or boundary go to the
// top-left as in Direct3D: every vertex is moved this far up and left (in pixels), well above
// the rasteriser's sub-pixel step and far below anything visible.
constexpr float kTieNudgePixels = 1.0f / 64.0f;

// Three flags postpone work: m_fboDirty for the framebuffer attachments, m_statesApplied for fixed
// states and samplers, m_constantsDirty for shader registers. Code that binds a framebuffer or
// changes a write mask for its own purpose has to reset the matching flag, otherwise the next draw
// runs with the leftovers. GL calls assume that the context is current.
class GLDevice : public Device {
public:
    GLDevice(platform::GLContext* context, const PresentParameters& params) : m_context(context), m_params(params) {}
    ~GLDevice() override
    {
        // The deferred copy goes first, while the texture it hooks is still held: the hook points
        // at this device, and the texture may live on after it.
        DropDeferredCopy();
        // A texture that outlives the device must not call back into it. Its pixels in the window
        // are given up, not read back.
        if (m_window) m_window->window = nullptr;
        SafeRelease(m_window);
        SafeRelease(m_windowDepth);
        SafeRelease(m_directCandidate);
        for (auto& t : m_targets) SafeRelease(t);
        SafeRelease(m_depthTarget);
        SafeRelease(m_backBuffer);
        SafeRelease(m_autoDepth);
        SafeRelease(m_stream);
        SafeRelease(m_declaration);
        SafeRelease(m_program);
        for (auto& t : m_textures) SafeRelease(t);
        // GL ignores the name 0 in these calls, so the destructor also works after an Init that
        // failed before creating the objects.
        glDeleteFramebuffers(1, &m_fbo);
        glDeleteFramebuffers(1, &m_readFbo);
        glDeleteFramebuffers(1, &m_drawFbo);
        FreeMultisampleBuffers();
        glDeleteFramebuffers(1, &m_msFbo);
        glDeleteBuffers(1, &m_upBuffer);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteSamplers(MAX_TEXTURE_STAGES, m_samplers);
        for (BuiltinProgram& p : m_programs)
            if (p.id) glDeleteProgram(p.id);
    }

    // Sets up the GL objects and the initial state. It returns false when no context answers or
    // when the plainest built-in program cannot be built, and CreateGLDevice then deletes the
    // device.
    bool Init()
    {
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // A null version string means that no usable context is current, and nothing further would
        // work.
        if (!version) return false;
        m_adapter = renderer ? renderer : "OpenGL";
        GLint maxSize = 0, maxDraw = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        glGetIntegerv(GL_MAX_DRAW_BUFFERS, &maxDraw);
        m_caps.maxTextureWidth = m_caps.maxTextureHeight = uint32_t(maxSize);
        // Bounded by the fixed size of m_targets as well as by the driver, since calls check
        // target indices against this number.
        m_caps.numSimultaneousRTs = uint32_t(std::min(maxDraw, MAX_RENDER_TARGETS));
        // Tells users of the device that the built-in shaders recognise the plain-vertex mark, so
        // untextured shapes may go into a textured batch.
        m_caps.plainVertexMark = true;
        // Variant 0 is built right away as a check that the driver takes the shaders. The other
        // combinations are built in Draw when first needed.
        if (!BuildProgram(&m_programs[0], 0)) return false;
        glGenVertexArrays(1, &m_vao);
        // A core profile refuses vertex attributes without a vertex array object. This one stays
        // bound for the device's whole life, so the attribute calls need not bind it again.
        glBindVertexArray(m_vao);
        glGenBuffers(1, &m_upBuffer);
        glGenFramebuffers(1, &m_fbo);
        glGenFramebuffers(1, &m_readFbo);
        glGenFramebuffers(1, &m_drawFbo);
        glGenFramebuffers(1, &m_msFbo);
        // Has to be known before MakeBackBuffer runs, because the multisampled buffers are made
        // only for a count found here.
        m_sampleCounts = SupportedSampleCounts();
        glGenSamplers(MAX_TEXTURE_STAGES, m_samplers);
        // Direct3D takes the colour of a flat-shaded triangle from its first vertex, GL by default
        // from the last.
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        // The scissor test stays on with its rectangle equal to the viewport, which confines
        // clears to the viewport as Direct3D does. Code that copies or clears a whole image turns
        // it off and on again around that step.
        glEnable(GL_SCISSOR_TEST);
        SetDefaults();
        MakeBackBuffer();
        // MORVANE_GL_DIRECT=0 keeps every target in textures (to compare, or to rule the path out).
        const char* direct = getenv("MORVANE_GL_DIRECT");
        // The environment switch is tested first, so setting it to 0 also avoids the probe, which
        // clears and swaps the window four times.
        m_directOK = !(direct && strcmp(direct, "0") == 0) && WindowCanHoldTargets();
        return true;
    }

    void GetCaps(Caps* out) override { *out = m_caps; }
    Result GetDisplayMode(DisplayMode* out) override
    {
        platform::DesktopMode m{};
        // Without a desktop mode the window's client size stands in, with 32 bits per pixel and a
        // refresh rate of 0.
        if (!platform::Platform_GetDesktopMode(&m) || m.width <= 0 || m.height <= 0) {
            int w = 0, h = 0;
            platform::GLContext_GetClientSize(m_context, &w, &h);
            m = {w, h, 32, 0};
        }
        *out = {uint32_t(m.width), uint32_t(m.height), uint32_t(m.refreshHz), FMT_X8R8G8B8, uint32_t(m.bitsPerPixel)};
        return OK;
    }
    const char* AdapterDescription() override { return m_adapter.c_str(); }
    // The back buffer can be multisampled with any count the context's colour and depth
    // renderbuffers take; surfaces stay single-sampled textures.
    Result CheckDeviceMultiSampleType(uint32_t, bool, uint32_t type) override
    {
        if (type == 0) return OK;
        // Bit n of the mask stands for n samples: with 2 and 4 supported the mask is 20, so type 4
        // passes and type 3 does not. The bound of 32 keeps the shift within the mask's width.
        return type < 32 && (m_sampleCounts >> type) & 1 ? OK : ERR_NOTAVAILABLE;
    }
    Result TestCooperativeLevel() override { return OK; }
    Result Reset(PresentParameters* params) override
    {
        // Pixels the window holds for surfaces go back to them before the back buffer and the
        // targets are replaced, because those surfaces can outlive the reset.
        EvictWindow();
        EvictWindowDepth();
        m_params = *params;
        MakeBackBuffer();
        return OK;
    }
    Result BeginScene() override { return OK; }
    Result EndScene() override { return OK; }
    Result Present() override
    {
        // Asked of the driver only when it changes: the call can cost a round trip.
        int interval = m_params.presentationInterval == PRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
        // The stored interval starts at -1, which matches neither 0 nor 1, so the first Present
        // does ask. A refused interval is stored too and is not tried again each frame.
        if (interval != m_swapInterval) {
            m_swapAccepted = platform::GLContext_SetSwapInterval(m_context, interval);
            m_swapInterval = interval;
        }
        // Brings multisampled drawing into the back buffer's texture, which is what the code below
        // shows.
        Resolve();
        int w = 0, h = 0;
        platform::GLContext_GetClientSize(m_context, &w, &h);
        // The destination is measured from the window's top-left corner. Without one set, the
        // picture fills the client area.
        Rect dest = m_hasPresentDest ? m_presentDest : Rect{0, 0, w, h};
        // A deferred copy shows its surface straight away: the same pixels, one pass fewer.
        GLTexture* shownTexture = m_deferredSource ? m_deferredSource : m_backBuffer->texture;
        bool whole = dest.left == 0 && dest.top == 0 && dest.right == w && dest.bottom == h;
        // The swap alone is enough when the window already holds the picture to be shown and that
        // picture covers the client area pixel for pixel. If the window has been resized since the
        // drawing, the test fails and the copying path below takes over.
        if (m_window && m_window == shownTexture && whole && WindowFits(m_window)) {
            // Drawn into the window already: nothing to copy.
            platform::GLContext_Swap(m_context);
            m_presentedFromWindow = true;
            m_fboDirty = true;
            return OK;
        }
        m_presentedFromWindow = false;
        // The window is about to be painted over, so a texture living in it gets its pixels back
        // first. The upload comes after, because eviction leaves them in memory only, and the
        // shown texture may be the one evicted.
        EvictWindow();
        UploadIfNewer(shownTexture);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        GLuint shown = shownTexture->name;
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shown, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Scissor and colour mask would both limit what follows to leftovers of the last draw. The
        // scissor is switched back on below; the mask is restored by marking the states as not
        // applied.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        m_statesApplied = false;
        // Black bars only where the picture leaves part of the window uncovered.
        if (dest.left > 0 || dest.top > 0 || dest.right < w || dest.bottom < h) {
            // Only runs when the picture leaves a margin, as with a destination from 50 to 550 in
            // a window 600 high.
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        // The only place an image is turned over: targets keep row 0 at the top, the window at the bottom.
        bool same = dest.right - dest.left == int(m_backBuffer->width) && dest.bottom - dest.top == int(m_backBuffer->height);
        // GL counts window rows from the bottom, so the destination's top and bottom are given as
        // h - top and h - bottom. In a window 600 high, top 50 and bottom 550 become 550 and 50,
        // and the reversed order turns the image over. Equal sizes are copied without filtering.
        glBlitFramebuffer(0, 0, int(m_backBuffer->width), int(m_backBuffer->height), dest.left, h - dest.top, dest.right,
                          h - dest.bottom, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        glEnable(GL_SCISSOR_TEST);
        platform::GLContext_Swap(m_context);
        m_fboDirty = true;
        return OK;
    }
    // Null goes back to filling the whole client area. The rectangle is copied, so the caller's
    // need not stay alive.
    void SetPresentDestination(const Rect* dest) override
    {
        m_hasPresentDest = dest != nullptr;
        if (dest) m_presentDest = *dest;
    }
    // Makes the back buffer stand for source without copying. It returns true when that has been
    // arranged; on false nothing has changed and the caller has to copy the pixels itself.
    bool DeferBackBufferCopy(Surface* source) override
    {
        auto* s = static_cast<GLSurface*>(source);
        GLTexture* bb = m_backBuffer->texture;
        // The sizes, formats and memory copies have to match exactly, because
        // HandOverDeferredSource may later swap the two textures' storage. A multisampled back
        // buffer is ruled out, as its pixels are not in a texture.
        if (!s || !s->texture || s->texture == bb || s->level != 0 || s->texture->levels != 1 || m_msColour ||
            s->width != m_backBuffer->width || s->height != m_backBuffer->height ||
            s->texture->gl.internal != bb->gl.internal || s->texture->shadow[0].size() != bb->shadow[0].size())
            return false;
        // Remembered, with a reference, as the surface shown pixel for pixel. MaybeDrawIntoWindow
        // uses this to recognise the target that may be drawn straight into the window next time.
        if (m_directCandidate != s->texture) {
            SafeRelease(m_directCandidate);
            m_directCandidate = s->texture;
            m_directCandidate->AddRef();
        }
        if (m_deferredSource == s->texture) return true;
        // An earlier deferral is dropped without being carried out, since the new copy would have
        // replaced the whole back buffer anyway.
        DropDeferredCopy();
        if (m_window == bb) DropWindow();  // the frame it held is no longer the back buffer's
        m_deferredSource = s->texture;
        m_deferredSource->AddRef();
        // A write lock on the source runs this first, so the back buffer receives the picture as
        // it was when the copy was asked for.
        m_deferredSource->beforeWrite = [](void* self) { static_cast<GLDevice*>(self)->MaterialiseDeferredCopy(); };
        m_deferredSource->beforeWriteOwner = this;
        return true;
    }
    // The sample count is asked of the renderbuffer itself, so it tells what the driver allocated
    // and not what was requested. It is 0 without multisampling.
    FrameInfo GetFrameInfo() override
    {
        FrameInfo info;
        info.samples = 0;
        if (m_msColour) {
            GLint samples = 0;
            glBindRenderbuffer(GL_RENDERBUFFER, m_msColour);
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
            info.samples = uint32_t(samples);
        }
        info.swapInterval = m_swapInterval;
        info.swapIntervalAccepted = m_swapAccepted;
        info.presentedFromWindow = m_presentedFromWindow;
        return info;
    }

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, uint32_t format,
                         uint32_t pool, Texture** out) override
    {
        // Sizes of zero and sizes beyond the driver's limit are refused before any GL object is
        // made.
        if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight)
            return ERR_INVALIDCALL;
        *out = new GLTexture(width, height, levels, usage, format, pool);
        return OK;
    }
    Result CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t, uint32_t, bool lockable,
                              Surface** out) override
    {
        if (width == 0 || height == 0 || width > m_caps.maxTextureWidth || height > m_caps.maxTextureHeight)
            return ERR_INVALIDCALL;
        auto* s = new GLSurface(width, height, format, false);
        s->lockable = lockable;
        *out = s;
        return OK;
    }
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t, uint32_t, bool,
                                     Surface** out) override
    {
        if (width == 0 || height == 0) return ERR_INVALIDCALL;
        *out = new GLSurface(width, height, format, true);
        return OK;
    }
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                              VertexBuffer** out) override
    {
        if (length == 0) return ERR_INVALIDCALL;
        *out = new GLVertexBuffer(length, usage, fvf, pool);
        return OK;
    }

    Result GetBackBuffer(Surface** out) override
    {
        *out = m_backBuffer;
        // The caller gets a reference of its own and has to release it. The same holds for the
        // render-target and depth-buffer getters below.
        m_backBuffer->AddRef();
        return OK;
    }
    Result GetRenderTarget(uint32_t index, Surface** out) override
    {
        if (index >= m_caps.numSimultaneousRTs) return ERR_INVALIDCALL;
        *out = m_targets[index];
        // An empty slot yields null together with an error, so a caller may test either.
        if (!*out) return ERR_NOTAVAILABLE;
        (*out)->AddRef();
        return OK;
    }
    Result SetRenderTarget(uint32_t index, Surface* surface) override
    {
        // Slot 0 cannot be emptied, and other code relies on it for the viewport; the further
        // slots may be set to null.
        if (index >= m_caps.numSimultaneousRTs || (index == 0 && !surface)) return ERR_INVALIDCALL;
        HoldInstead(m_targets[index], surface);
        // As in Direct3D, a new first target resets the viewport to its full size, so a caller
        // that wants a smaller one sets it afterwards.
        if (index == 0) SetViewport(Viewport{0, 0, surface->width, surface->height, 0.0f, 1.0f});
        m_fboDirty = true;
        return OK;
    }
    Result GetDepthStencilSurface(Surface** out) override
    {
        *out = m_depthTarget;
        if (!*out) return ERR_NOTAVAILABLE;
        (*out)->AddRef();
        return OK;
    }
    Result SetDepthStencilSurface(Surface* surface) override
    {
        // Null is allowed and leaves later draws without a depth-stencil attachment.
        HoldInstead(m_depthTarget, surface);
        m_fboDirty = true;
        return OK;
    }
    Result StretchRect(Surface* src, const Rect* srcRect, Surface* dst, const Rect* dstRect, uint32_t filter) override
    {
        auto* s = static_cast<GLSurface*>(src);
        auto* d = static_cast<GLSurface*>(dst);
        // Surfaces without a texture, meaning depth-stencil buffers, cannot take part on either
        // side.
        if (!s || !d || !s->texture || !d->texture) return ERR_INVALIDCALL;
        Rect sr = srcRect ? *srcRect : Rect{0, 0, int(s->width), int(s->height)};
        Rect dr = dstRect ? *dstRect : Rect{0, 0, int(d->width), int(d->height)};
        if (!Rect_Inside(sr, s->width, s->height) || !Rect_Inside(dr, d->width, d->height) || Rect_Empty(sr) ||
            Rect_Empty(dr))
            return ERR_INVALIDCALL;
        // The destination is prepared first, because the back buffer may still stand for its old
        // pixels or the window may hold them. The source is then made readable, and after that
        // whatever is newest in memory goes up.
        BeforeColourWrite(d->texture);
        s->texture->PrepareRead();
        UploadIfNewer(s->texture);
        // The destination is sent up too, since the copy may cover only part of it and the rest
        // has to be right.
        UploadIfNewer(d->texture);
        // A texture whose memory copy was written last must reach the GPU before it is read.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        s->Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        d->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        // A copy without scaling needs no filter, whatever the caller asked for: nearest then
        // reproduces the pixels exactly.
        bool same = sr.right - sr.left == dr.right - dr.left && sr.bottom - sr.top == dr.bottom - dr.top;
        glBlitFramebuffer(sr.left, sr.top, sr.right, sr.bottom, dr.left, dr.top, dr.right, dr.bottom,
                          GL_COLOR_BUFFER_BIT, same || filter == TEXF_POINT ? GL_NEAREST : GL_LINEAR);
        glEnable(GL_SCISSOR_TEST);
        d->texture->gpuNewer = true;
        m_fboDirty = true;
        return OK;
    }
    Result UpdateTexture(Texture* src, Texture* dst) override
    {
        auto* s = static_cast<GLTexture*>(src);
        auto* d = static_cast<GLTexture*>(dst);
        // There is no conversion, so the formats must match, and below each shared level must have
        // the same byte size.
        if (!s || !d || s->format != d->format) return ERR_INVALIDCALL;
        BeforeColourWrite(d);
        for (uint32_t i = 0; i < std::min(s->levels, d->levels); ++i) {
            if (s->shadow[i].size() != d->shadow[i].size()) return ERR_INVALIDCALL;
            // The source's memory copy is made current first, as the GPU may have drawn into it.
            // From there the bytes go through the destination's memory copy to the GPU, which
            // leaves both of its copies equal.
            s->Download(i);
            d->shadow[i] = s->shadow[i];
            d->Upload(i, Rect{0, 0, int(d->LevelWidth(i)), int(d->LevelHeight(i))});
        }
        // Clears both flags: a stale one would make a later lock or draw overwrite the new pixels
        // with older ones.
        d->gpuNewer = false;
        d->cpuNewer = false;
        return OK;
    }

    Result SetTexture(uint32_t stage, Texture* texture) override
    {
        if (stage >= MAX_TEXTURE_STAGES) return ERR_INVALIDCALL;
        // Nothing is marked dirty here because each draw binds its textures anew.
        HoldInstead(m_textures[stage], texture);
        return OK;
    }
    Result SetRenderState(uint32_t state, uint32_t value) override
    {
        if (state >= RS_COUNT) return ERR_INVALIDCALL;
        // Setting a state to the value it already has costs no GL work at the next draw. Some
        // states, such as fog and lighting, are read directly in Draw and do not pass through
        // ApplyStates.
        if (m_rs[state] != value) m_statesApplied = false;
        m_rs[state] = value;
        return OK;
    }
    Result SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) override
    {
        if (stage >= MAX_TEXTURE_STAGES || type >= SAMP_COUNT) return ERR_INVALIDCALL;
        if (m_samp[stage][type] != value) m_statesApplied = false;
        m_samp[stage][type] = value;
        return OK;
    }
    Result SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) override
    {
        if (stage >= MAX_TEXTURE_STAGES || type >= TSS_COUNT) return ERR_INVALIDCALL;
        // Stage states need no dirty flag: Draw reads them afresh and passes them on as uniforms.
        m_tss[stage][type] = value;
        return OK;
    }
    Result SetTransform(uint32_t type, const float m[16]) override
    {
        // Slots are 0 for view, 1 for projection and 2 for world; other transform types are
        // refused. The matrix products in Draw rely on this numbering.
        int slot = type == TS_VIEW ? 0 : type == TS_PROJECTION ? 1 : type == TS_WORLD ? 2 : -1;
        if (slot < 0) return ERR_INVALIDCALL;
        memcpy(m_transform[slot], m, sizeof m_transform[slot]);
        return OK;
    }
    Result SetLight(uint32_t index, const Light& light) override
    {
        if (index >= uint32_t(MAX_LIGHTS)) return ERR_INVALIDCALL;
        m_lights[index] = light;
        return OK;
    }
    Result LightEnable(uint32_t index, bool enable) override
    {
        if (index >= uint32_t(MAX_LIGHTS)) return ERR_INVALIDCALL;
        m_lightEnabled[index] = enable;
        return OK;
    }
    Result SetMaterial(const Material& material) override
    {
        m_material = material;
        return OK;
    }
    Result SetViewport(const Viewport& v) override
    {
        // Just recorded. ApplyViewport compares it with what GL has at the next draw or clear.
        m_viewport = v;
        return OK;
    }
    Result GetViewport(Viewport* out) override
    {
        *out = m_viewport;
        return OK;
    }
    // Clears within the viewport. Depth and stencil may merely be noted on their buffer, and a
    // whole colour clear is also the moment when drawing can move into the window, as nothing of
    // the old picture has to be kept.
    Result Clear(uint32_t flags, uint32_t argb, float z, uint32_t stencil) override
    {
        // Runs before the clear so that a back buffer standing for the cleared surface receives or
        // takes over its old picture.
        if (flags & CLEAR_TARGET) BeforeTargetsWritten(true);
        uint32_t depthFlags = flags & (CLEAR_ZBUFFER | CLEAR_STENCIL);
        // Comes before MaybeDrawIntoWindow, which looks for a kept whole clear on the depth
        // buffer. What has been noted is taken out of flags, so it is not made twice.
        if (depthFlags && m_depthTarget && DeferDepthClear(depthFlags, z, stencil)) flags &= ~depthFlags;
        if (flags & CLEAR_TARGET) {
            // A whole clear leaves nothing of what was there: no memory copy to send up first.
            for (GLSurface* t : m_targets)
                if (t && t->texture && ViewportCovers(t)) t->texture->cpuNewer = false;
            MaybeDrawIntoWindow();
        }
        // Nothing is left to do when the colour was not asked for and the depth part was deferred
        // or has no buffer.
        if (!(flags & CLEAR_TARGET) && !(m_depthTarget && (flags & depthFlags))) return OK;
        BindTargets();
        ApplyViewport();
        GLbitfield bits = 0;
        if (flags & CLEAR_TARGET) {
            float c[4];
            ArgbToFloats(argb, c);
            glClearColor(c[0], c[1], c[2], c[3]);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            bits |= GL_COLOR_BUFFER_BIT;
        }
        if (m_depthTarget) bits |= DepthClearBits(flags, z, stencil);
        if (bits) glClear(bits);
        MarkTargetsDrawn();
        m_statesApplied = false;  // the masks were forced on for the clear
        return OK;
    }

    Result SetFVF(uint32_t fvf) override
    {
        m_fvf = fvf;
        return OK;
    }
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offsetBytes, uint32_t stride) override
    {
        // Vertices come from stream 0 alone; elements of other streams are skipped when attributes
        // are set.
        if (stream != 0) return ERR_INVALIDCALL;
        HoldInstead(m_stream, buffer);
        m_streamOffset = offsetBytes;
        m_streamStride = stride;
        return OK;
    }
    Result DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override
    {
        if (!m_stream || primitiveCount == 0) return ERR_INVALIDCALL;
        uint32_t count = Primitive_VertexCount(type, primitiveCount);
        // Turns the vertex range into bytes so that just this part is sent. Two listed triangles
        // from vertex 6 at a stride of 24 read bytes 144 to 288, given a stream offset of 0.
        uint32_t begin = m_streamOffset + startVertex * m_streamStride;
        m_stream->Sync(begin, begin + count * m_streamStride);
        Draw(type, begin, m_streamStride, count);
        return OK;
    }
    Result DrawPrimitiveUP(uint32_t type, uint32_t primitiveCount, const void* vertices, uint32_t stride) override
    {
        if (!vertices || primitiveCount == 0) return ERR_INVALIDCALL;
        uint32_t count = Primitive_VertexCount(type, primitiveCount);
        glBindBuffer(GL_ARRAY_BUFFER, m_upBuffer);
        // The caller's vertices are copied into a scratch buffer whose storage is replaced on each
        // call, so they may be freed on return and earlier queued draws are not disturbed.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count) * stride, vertices, GL_STREAM_DRAW);
        Draw(type, 0, stride, count);
        return OK;
    }

    Result SetVertexDeclaration(VertexDeclaration* declaration) override
    {
        // Takes effect only while the vertex format is 0; a non-zero format wins in SetAttributes.
        HoldInstead(m_declaration, declaration);
        return OK;
    }
    Result CreateProgram(const ProgramDesc& desc, Program** out, std::string* log) override
    {
        *out = nullptr;
        // The driver's compile and link take time and memory for every element a text declares,
        // and refuse it past their uniform limit only after that: a short source declaring an
        // array of millions is refused here, where it costs nothing.
        const GLenum kLimits[2] = {GL_MAX_VERTEX_UNIFORM_COMPONENTS, GL_MAX_FRAGMENT_UNIFORM_COMPONENTS};
        for (int stage = 0; stage < 2; ++stage) {
            GLint components = 0;
            glGetIntegerv(kLimits[stage], &components);
            // A limit the driver reports as 0 is not applied.
            if (components > 0 && desc.declaredRegisters[stage] > uint32_t(components)) {
                if (log)
                    *log += std::string(stage == SHADER_VERTEX ? "vertex" : "fragment") + " shader declares " +
                            std::to_string(desc.declaredRegisters[stage]) + " constant registers, more than the " +
                            std::to_string(components) + " uniform components the driver holds\n";
                return E_FAIL;
            }
        }
        std::string messages;
        auto* p = new GLProgram;
        // Both stages append to one message text, so a compile error and the link error it causes
        // reach the caller together.
        p->id = LinkProgram(CompileTranslated(GL_VERTEX_SHADER, desc.vertexText, &messages),
                            CompileTranslated(GL_FRAGMENT_SHADER, desc.fragmentText, &messages), &messages);
        GLint ok = 0;
        glGetProgramiv(p->id, GL_LINK_STATUS, &ok);
        if (!ok) {
            if (log) *log += messages;
            // Releasing the unfinished program also deletes its GL object through the destructor,
            // and the caller's pointer stays null.
            p->Release();
            return E_FAIL;
        }
        glUseProgram(p->id);
        p->clipAdjust = glGetUniformLocation(p->id, "mv_ClipAdjust");
        for (const ProgramUniform& u : desc.uniforms) {
            GLProgram::Uniform g{u, glGetUniformLocation(p->id, u.glslName.c_str())};
            // A sampler is tied once to the texture unit with its register's number, the unit
            // where DrawTranslated binds the stage of that number. Registers beyond the last stage
            // share the last unit.
            if (u.sampler) {
                if (g.location >= 0) glUniform1i(g.location, int(std::min<uint32_t>(u.registerIndex, MAX_TEXTURE_STAGES - 1)));
                continue;
            }
            // Constants the linker dropped are not uploaded.
            if (g.location >= 0) p->uniforms.push_back(g);
        }
        *out = p;
        return OK;
    }
    Result SetProgram(Program* program) override
    {
        HoldInstead(m_program, program);
        // Uniform values belong to a GL program, so the newly set one may lack register values
        // that were sent to another.
        m_constantsDirty = true;
        return OK;
    }
    // Stores four 32-bit words per register for one stage and one register set, without converting
    // them. Registers past the end of the file are dropped and the call still succeeds.
    Result SetShaderConstants(int stage, int set, uint32_t start, const uint32_t* words, uint32_t registers) override
    {
        if (stage < 0 || stage > 1 || set < 0 || set >= REGSET_COUNT) return ERR_INVALIDCALL;
        for (uint32_t r = 0; r < registers && start + r < MAX_SHADER_REGISTERS; ++r)
            memcpy(m_constants[stage][set][start + r], words + 4 * r, 16);
        m_constantsDirty = true;
        return OK;
    }

private:
    // One uniform from its registers. Matrices are rebuilt from their register packing and go up
    // row after row: the translated program holds each source matrix turned over (its rows are
    // the GL matrix's columns), so row-major data is exactly what GL reads without transposing.
    void UploadUniform(const GLProgram::Uniform& g)
    {
        // The registers are read from the set the constant belongs to, except that an integer or
        // boolean marked integerFromFloat takes its value from the float registers and is
        // converted.
        const ProgramUniform& u = g.desc;
        const auto& regs = m_constants[u.stage][u.integerFromFloat ? REGSET_FLOAT : u.set];
        auto word = [&](uint32_t reg, uint32_t comp) {
            // A register beyond the file reads as zero, which covers a declared array that runs
            // past the end.
            uint32_t w = reg < MAX_SHADER_REGISTERS ? regs[reg][comp & 3] : 0u;
            if (!u.integerFromFloat) return w;
            float f;
            memcpy(&f, &w, 4);
            if (u.set == REGSET_BOOL) return uint32_t(f != 0.0f);
            // The conversion cuts off the fraction, so 2.9 becomes 2. Clamping keeps it within
            // int32, since converting a larger float is undefined in C++; 2147483520 is the
            // largest float below 2 to the power 31. Infinities and NaN become 0.
            return std::isfinite(f) ? uint32_t(int32_t(std::clamp(f, -2147483648.0f, 2147483520.0f))) : 0u;
        };
        bool matrix = u.rows > 1;
        // Registers taken by one array element. A matrix of 4 rows and 3 columns stored by column
        // takes 3, so element 2 starts 6 registers after the first.
        uint32_t perElement = matrix ? (u.registerPerRow ? u.rows : u.columns) : 1;
        uint32_t values = u.rows * u.columns;
        m_uniformScratch.resize(size_t(values) * u.elements);
        uint32_t* out = m_uniformScratch.data();
        // Whatever the packing, values are written out row by row without gaps, which is the
        // layout the upload calls below expect. Only the indexing into the registers differs.
        for (uint32_t e = 0; e < u.elements; ++e) {
            uint32_t base = u.registerIndex + e * perElement;
            for (uint32_t r = 0; r < u.rows; ++r)
                for (uint32_t c = 0; c < u.columns; ++c)
                    *out++ = matrix ? (u.registerPerRow ? word(base + r, c) : word(base + c, r)) : word(base, c);
        }
        const void* data = m_uniformScratch.data();
        GLsizei n = GLsizei(u.elements);
        if (u.set == REGSET_FLOAT) {
            auto* f = static_cast<const float*>(data);
            if (matrix) {
                // Indexed by source rows, then source columns. GL names its calls columns first,
                // and source rows are GL columns here, so a source of 4 rows and 3 columns picks
                // glUniformMatrix4x3fv.
                static void (*const kMatrix[3][3])(GLint, GLsizei, GLboolean, const GLfloat*) = {
                    {glUniformMatrix2fv, glUniformMatrix2x3fv, glUniformMatrix2x4fv},
                    {glUniformMatrix3x2fv, glUniformMatrix3fv, glUniformMatrix3x4fv},
                    {glUniformMatrix4x2fv, glUniformMatrix4x3fv, glUniformMatrix4fv}};
                if (u.rows <= 4 && u.columns >= 2 && u.columns <= 4) kMatrix[u.rows - 2][u.columns - 2](g.location, n, GL_FALSE, f);
                return;
            }
            static void (*const kVector[4])(GLint, GLsizei, const GLfloat*) = {glUniform1fv, glUniform2fv, glUniform3fv, glUniform4fv};
            if (u.columns >= 1 && u.columns <= 4) kVector[u.columns - 1](g.location, n, f);
        } else if (u.set == REGSET_INT) {
            static void (*const kVector[4])(GLint, GLsizei, const GLint*) = {glUniform1iv, glUniform2iv, glUniform3iv, glUniform4iv};
            if (!matrix && u.columns >= 1 && u.columns <= 4) kVector[u.columns - 1](g.location, n, static_cast<const GLint*>(data));
        } else {
            // Booleans reach the translated program as unsigned integers.
            static void (*const kVector[4])(GLint, GLsizei, const GLuint*) = {glUniform1uiv, glUniform2uiv, glUniform3uiv, glUniform4uiv};
            // Any non-zero word counts as true and becomes 1.
            for (uint32_t& w : m_uniformScratch) w = w != 0;
            if (!matrix && u.columns >= 1 && u.columns <= 4) kVector[u.columns - 1](g.location, n, static_cast<const GLuint*>(data));
        }
    }

    void EnableAttribute(GLuint index)
    {
        glEnableVertexAttribArray(index);
        // Remembered so that the next draw can switch off arrays it does not use. An array left on
        // would keep reading from an old buffer.
        m_enabledAttributes |= 1u << index;
    }

    // Attributes from the vertex declaration, at the locations of the shared location table.
    void SetDeclarationAttributes(uint32_t offset, uint32_t stride)
    {
        for (const VertexElement& e : m_declaration->elements) {
            int location = VertexAttribute_Location(e.usage, e.usageIndex);
            // Elements the location table does not know, or from another stream, are skipped;
            // their attribute keeps the constant value set beforehand.
            if (location < 0 || e.stream != 0) continue;
            // With a buffer bound, GL takes the pointer argument as a byte offset into it, hence
            // the cast from a number.
            const void* at = reinterpret_cast<const void*>(uintptr_t(offset + e.offset));
            EnableAttribute(GLuint(location));
            switch (e.type) {
            // The colour lies in memory as blue, green, red, alpha bytes. GL_BGRA puts the
            // channels in order and normalising maps 255 to 1.0.
            case DECLTYPE_D3DCOLOR: glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, int(stride), at); break;
            case DECLTYPE_UBYTE4: glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, int(stride), at); break;
            // The plain float types are numbered from 0 by component count, so type 2 means 3
            // floats.
            default: glVertexAttribPointer(location, int(e.type) + 1, GL_FLOAT, GL_FALSE, int(stride), at); break;
            }
        }
    }

    void SetDefaults()
    {
        // Direct3D 9's initial device state.
        m_rs[RS_ZENABLE] = m_params.enableAutoDepthStencil ? 1 : 0;
        // These are Direct3D enumeration values as ApplyStates reads them: fill mode 3 is solid,
        // source factor 2 is one, destination factor 1 is zero, cull mode 3 drops back faces,
        // comparison 4 is less-or-equal and 8 lets everything pass.
        m_rs[RS_FILLMODE] = 3;
        m_rs[RS_SHADEMODE] = 2;
        m_rs[RS_ZWRITEENABLE] = 1;
        m_rs[RS_SRCBLEND] = 2;
        m_rs[RS_DESTBLEND] = 1;
        m_rs[RS_CULLMODE] = 3;
        m_rs[RS_ZFUNC] = 4;
        m_rs[RS_ALPHAFUNC] = 8;
        // The bit pattern of 1.0f, because float states are stored as raw words and read through
        // FloatBits.
        m_rs[RS_FOGEND] = 0x3F800000;
        m_rs[RS_STENCILFAIL] = m_rs[RS_STENCILZFAIL] = m_rs[RS_STENCILPASS] = 1;
        m_rs[RS_STENCILFUNC] = 8;
        m_rs[RS_STENCILMASK] = m_rs[RS_STENCILWRITEMASK] = 0xFFFFFFFF;
        m_rs[RS_LIGHTING] = 1;
        m_rs[RS_COLORWRITEENABLE] = 0xF;
        m_rs[RS_BLENDFACTOR] = 0xFFFFFFFF;
        m_rs[38] = 0x3F800000;  // fog density 1.0
        for (int s = 0; s < MAX_TEXTURE_STAGES; ++s) {
            m_samp[s][SAMP_ADDRESSU] = m_samp[s][SAMP_ADDRESSV] = TADDRESS_WRAP;
            m_samp[s][SAMP_MAGFILTER] = m_samp[s][SAMP_MINFILTER] = TEXF_POINT;
            // Stage 0 multiplies the texture's colour by the vertex colour but takes its alpha
            // from the texture alone until told otherwise; the further stages are off.
            m_tss[s][TSS_COLOROP] = s == 0 ? TOP_MODULATE : TOP_DISABLE;
            m_tss[s][TSS_ALPHAOP] = s == 0 ? TOP_SELECTARG1 : TOP_DISABLE;
            m_tss[s][TSS_COLORARG1] = m_tss[s][TSS_ALPHAARG1] = TA_TEXTURE;
            m_tss[s][TSS_COLORARG2] = m_tss[s][TSS_ALPHAARG2] = TA_CURRENT;
        }
        // The transforms start as identity, so a program that sets none draws in clip space
        // directly.
        for (auto& m : m_transform) {
            memset(m, 0, sizeof m);
            m[0] = m[5] = m[10] = m[15] = 1.0f;
        }
    }

    // Replaces the back buffer, its multisampled twin and the automatic depth buffer from
    // m_params, and binds them as current targets. It serves both Init and Reset, so it starts by
    // letting go of whatever was bound before.
    void MakeBackBuffer()
    {
        // The deferral refers to the back buffer about to be released, so its hooks are removed
        // first.
        DropDeferredCopy();
        for (auto& t : m_targets) SafeRelease(t);
        SafeRelease(m_depthTarget);
        SafeRelease(m_backBuffer);
        SafeRelease(m_autoDepth);
        // A size of zero, as from a minimised window, is raised to 1 so that the GL storage is
        // valid.
        uint32_t w = std::max(1u, m_params.backBufferWidth), h = std::max(1u, m_params.backBufferHeight);
        m_backBuffer = new GLSurface(w, h, FMT_A8R8G8B8, false);
        // Before the texture is read, multisampled drawing is resolved into it and a deferred copy
        // is made real. Each step returns at once when there is nothing pending.
        m_backBuffer->texture->beforeRead = [](void* self) {
            static_cast<GLDevice*>(self)->Resolve();
            static_cast<GLDevice*>(self)->MaterialiseDeferredCopy();
        };
        m_backBuffer->texture->beforeReadOwner = this;
        MakeMultisampleBuffers(w, h);
        m_targets[0] = m_backBuffer;
        // The target slot holds a reference beside m_backBuffer's own, so changing the target does
        // not destroy the back buffer. The automatic depth buffer below is treated the same way.
        m_backBuffer->AddRef();
        if (m_params.enableAutoDepthStencil) {
            m_autoDepth = new GLSurface(w, h, m_params.autoDepthStencilFormat, true);
            m_depthTarget = m_autoDepth;
            m_autoDepth->AddRef();
        }
        m_viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
        m_fboDirty = true;
    }

    // Sample counts (bit n for n samples) that both colour and depth-stencil renderbuffers take.
    static uint32_t SupportedSampleCounts()
    {
        GLint maxSamples = 0;
        // Empties the error queue first, so that an error seen in the loop comes from the trial
        // and not from earlier calls.
        while (glGetError() != GL_NO_ERROR) {}
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        uint32_t mask = 0;
        for (uint32_t n : {2u, 4u, 8u, 16u}) {
            if (int(n) > maxSamples) break;
            // A count the implementation would round up is not offered as itself.
            GLuint rb[2];
            glGenRenderbuffers(2, rb);
            GLint got[2] = {0, 0};
            const GLenum formats[2] = {GL_RGBA8, GL_DEPTH24_STENCIL8};
            for (int k = 0; k < 2; ++k) {
                glBindRenderbuffer(GL_RENDERBUFFER, rb[k]);
                // A 4x4 trial buffer is enough to learn how many samples the driver really
                // allocates; the count is read back because GL may give more than was asked.
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, int(n), formats[k], 4, 4);
                glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &got[k]);
            }
            glDeleteRenderbuffers(2, rb);
            // Both buffers must have exactly n samples. With 2 and 4 accepted, the mask has bits 2
            // and 4 set and equals 20.
            if (glGetError() == GL_NO_ERROR && got[0] == int(n) && got[1] == int(n)) mask |= 1u << n;
        }
        return mask;
    }

    void FreeMultisampleBuffers()
    {
        if (m_msColour) glDeleteRenderbuffers(1, &m_msColour);
        if (m_msDepth) glDeleteRenderbuffers(1, &m_msDepth);
        // Zero names also mean that multisampling is off; MultisampleBound and the deferral code
        // test m_msColour for this. Drawing that was not resolved yet is given up.
        m_msColour = m_msDepth = 0;
        m_msDirty = false;
    }

    // With a multisample type the back buffer is drawn into multisampled renderbuffers and
    // resolved into its texture when read or presented.
    void MakeMultisampleBuffers(uint32_t w, uint32_t h)
    {
        FreeMultisampleBuffers();
        uint32_t samples = m_params.multiSampleType;
        // A count the probe did not accept leaves both names at 0, and drawing goes into the plain
        // texture instead.
        if (samples == 0 || samples >= 32 || !((m_sampleCounts >> samples) & 1)) return;
        glGenRenderbuffers(1, &m_msColour);
        glBindRenderbuffer(GL_RENDERBUFFER, m_msColour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, int(samples), GL_RGBA8, int(w), int(h));
        glGenRenderbuffers(1, &m_msDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, m_msDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, int(samples), GL_DEPTH24_STENCIL8, int(w), int(h));
        glBindFramebuffer(GL_FRAMEBUFFER, m_msFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_msColour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, m_msDepth);
        // The driver may accept each buffer and still refuse the pair. Freeing them falls back to
        // single-sampled drawing without failing the device.
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            g_TraceConsole->Output("Multisampled back buffer refused; drawing without it\n");
            FreeMultisampleBuffers();
        }
        m_fboDirty = true;
    }

    // True while the back buffer itself is target 0 and has multisampled storage. Drawing to
    // another surface uses the ordinary framebuffer even then.
    bool MultisampleBound() const { return m_msColour && m_targets[0] == m_backBuffer; }

    // Averages the multisampled picture into the back buffer's texture, if something was drawn
    // since the last time.
    void Resolve()
    {
        if (!m_msDirty) return;
        m_msDirty = false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_msFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        m_backBuffer->Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0);
        glDisable(GL_SCISSOR_TEST);
        int w = int(m_backBuffer->width), h = int(m_backBuffer->height);
        // GL requires equal rectangles when it resolves samples, so any scaling has to wait for
        // the copy in Present.
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glEnable(GL_SCISSOR_TEST);
        // The texture now holds the newest picture and its memory copy does not; a lock will fetch
        // it.
        m_backBuffer->texture->gpuNewer = true;
        m_fboDirty = true;
    }

    // The direct path. Where the application surface goes to the window pixel for pixel (it was
    // handed to DeferBackBufferCopy), the next frame that clears it whole draws it straight into
    // the window's own buffers, turned over (row 0 at the bottom), and presents without a copy.
    // Its pixels come back into its texture (read back, the rows turned) only when something
    // reads it, samples it, copies it or draws into it with another target; the window's depth
    // and stencil stand for the surface's depth-stencil buffer the same way.
    //
    // Only where the window can stand for a target exactly: 8-bit RGBA with 24-bit depth and
    // 8-bit stencil, and its back buffer kept over a swap, which the copy swap of the back
    // buffer needs (the pixels of the last frame are read back from it in the next one).
    bool WindowCanHoldTargets()
    {
        // The queries ask about framebuffer 0, which is the window itself.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint r = 0, g = 0, b = 0, a = 0, depth = 0, stencil = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, &r);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE, &g);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, &b);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE, &a);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
        // A failed query leaves its size at 0 or raises an error, and either rules the window out.
        bool ok = glGetError() == GL_NO_ERROR && r == 8 && g == 8 && b == 8 && a == 8 && depth == 24 && stencil == 8;
        // Whether a swap keeps the back buffer: a few swaps of distinct (invisible) alpha values.
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Writes alpha 51, 102, 153 and 204, swaps, and reads one pixel back. If swapping
        // exchanges buffers, an older value or something undefined shows up and the direct path
        // stays off. Multiples of 51 are exact in 8 bits, so the comparison can be strict.
        for (int k = 1; ok && k <= 4; ++k) {
            glClearColor(0.0f, 0.0f, 0.0f, float(k * 51) / 255.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            platform::GLContext_Swap(m_context);
            uint8_t px[4] = {};
            glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, px);
            ok = glGetError() == GL_NO_ERROR && px[3] == k * 51 && px[0] == 0;
        }
        glEnable(GL_SCISSOR_TEST);
        // The probe has bound framebuffer 0 and opened the colour mask, so both have to be set up
        // again before the first draw.
        m_fboDirty = true;
        m_statesApplied = false;
        return ok;
    }
    // The texture, the back buffer and the client area must have the same size, and the texture
    // must be a single level of 8-bit RGBA. Asked anew each time, as the window can be resized
    // between frames.
    bool WindowFits(const GLTexture* t)
    {
        int w = 0, h = 0;
        platform::GLContext_GetClientSize(m_context, &w, &h);
        return t->width == uint32_t(w) && t->height == uint32_t(h) && t->width == m_backBuffer->width &&
               t->height == m_backBuffer->height && t->levels == 1 && t->gl.internal == GL_RGBA8 && t->gl.bpp == 4;
    }
    // True when a clear through the scissor rectangle reaches the whole surface; a viewport larger
    // than the surface counts too.
    bool ViewportCovers(const GLSurface* t) const
    {
        const Viewport& v = m_viewport;
        return v.x == 0 && v.y == 0 && v.width >= t->width && v.height >= t->height;
    }
    static void UploadIfNewer(GLTexture* t)
    {
        // Sends level 0, which is enough: the flag is set by EvictWindow, and a texture has to
        // have a single level to get into the window.
        if (!t || !t->cpuNewer) return;
        t->cpuNewer = false;
        t->Upload(0, Rect{0, 0, int(t->width), int(t->height)});
    }
    // From here on the window's colour buffer is the one place with the texture's pixels, so both
    // newer flags are cleared. m_window is overwritten without a release, so a previous occupant
    // must have been evicted before.
    void HoldInWindow(GLTexture* t)
    {
        m_window = t;
        t->AddRef();
        t->window = this;
        t->gpuNewer = false;
        t->cpuNewer = false;
        m_fboDirty = true;
    }
    // Before a whole colour clear of the bound target: whether to draw it into the window.
    void MaybeDrawIntoWindow()
    {
        GLSurface* t = m_targets[0];
        // Only a single-sampled, whole-cleared target 0 that was last shown pixel for pixel
        // qualifies. A target already in the window needs no change.
        if (!m_directOK || m_msColour || !t || !t->texture || t->texture != m_directCandidate || t->level != 0 ||
            t->texture == m_window || !ViewportCovers(t))
            return;
        for (int i = 1; i < MAX_RENDER_TARGETS; ++i)
            if (m_targets[i]) return;
        // The depth-stencil buffer goes along, so it must be one the window can stand for and
        // cleared whole (nothing of it to carry over).
        GLSurface* d = m_depthTarget;
        // A kept clear of both depth and stencil means the buffer's old contents are void, so the
        // window's can take its place without a copy.
        if (!d || !d->renderbuffer || d->width != t->width || d->height != t->height ||
            (d->pendingClear & (CLEAR_ZBUFFER | CLEAR_STENCIL)) != (CLEAR_ZBUFFER | CLEAR_STENCIL))
            return;
        if (!WindowFits(t->texture)) return;
        // The previous occupant still has its picture in the window and gets it back before the
        // clear destroys it.
        EvictWindow();
        // The kept clear stays noted on the buffer; FlushDepthClear makes it in the window because
        // m_windowDepth now names this buffer.
        if (d != m_windowDepth) {
            EvictWindowDepth();
            m_windowDepth = d;
            d->AddRef();
        }
        HoldInWindow(t->texture);
    }
    // Whether the bound targets are drawn into the window; a target or depth buffer the window
    // stands for that is bound otherwise gets its pixels back first.
    bool BindWindow()
    {
        // With nothing held in the window, the ordinary framebuffer is used at once.
        if (!m_window && !m_windowDepth) return false;
        GLSurface* t = m_targets[0];
        // Drawing into the window needs exactly one target: level 0 of the texture the window
        // holds, with the other slots empty.
        bool single = t && t->texture == m_window && t->level == 0;
        for (int i = 1; i < MAX_RENDER_TARGETS; ++i)
            if (m_targets[i]) single = false;
        GLSurface* d = m_depthTarget;
        if (m_window && single && d && d->renderbuffer && d->width == t->width && d->height == t->height) {
            // The application changed its depth buffer while the picture stays in the window: the
            // old one gets its contents back and the new one's are copied in.
            if (d != m_windowDepth) {
                EvictWindowDepth();
                LoadWindowDepth(d);
            }
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return true;
        }
        // The held texture is bound in a way the window cannot serve, for instance beside a second
        // target, so its pixels return to it. When it is not bound at all it stays in the window
        // while other targets are drawn.
        for (GLSurface* s : m_targets)
            if (s && s->texture && s->texture == m_window) EvictWindow();
        // The depth buffer is about to be attached as a renderbuffer, so its contents have to be
        // there.
        if (m_windowDepth && d == m_windowDepth) EvictWindowDepth();
        return false;
    }
    // The window no longer stands for the texture, whose pixels are not needed.
    void DropWindow()
    {
        // Unlike EvictWindow this loses the pixels, so it suits just the cases where the texture
        // is replaced whole.
        if (!m_window) return;
        m_window->window = nullptr;
        SafeRelease(m_window);
        m_fboDirty = true;
    }
    // The window's pixels back into the texture it held (the rows turned).
    void EvictWindow()
    {
        GLTexture* t = m_window;
        if (!t) return;
        // Both links are cut before the pixels are read, so nothing called from here can evict the
        // same texture again. The reference m_window held lives on in t until the Release at the
        // end.
        m_window = nullptr;
        t->window = nullptr;
        size_t row = size_t(t->width) * t->gl.bpp;
        int h = int(t->height);
        m_readBack.resize(row * size_t(h));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, int(t->width), h, t->gl.format, t->gl.type, m_readBack.data());
        uint8_t* out = t->shadow[0].data();
        // The window's first row is the bottom one, the memory copy's the top one. With 4 rows,
        // row 0 is taken from row 3 of what was read.
        for (int y = 0; y < h; ++y) memcpy(out + size_t(y) * row, m_readBack.data() + size_t(h - 1 - y) * row, row);
        // The pixels are in memory only at this point; UploadIfNewer sends them up when the GPU
        // next needs them, and a lock in between costs no transfer.
        t->gpuNewer = false;
        t->cpuNewer = true;
        m_fboDirty = true;
        t->Release();
    }
    // Depth and stencil between the window and a buffer it stands for; a buffer with a whole
    // clear kept on it has nothing to carry.
    void BlitWindowDepth(GLSurface* d, bool toWindow)
    {
        // A kept clear of both parts will replace the contents anyway. With just one part pending
        // everything is copied, and the kept clear still applies to its own part.
        if ((d->pendingClear & (CLEAR_ZBUFFER | CLEAR_STENCIL)) == (CLEAR_ZBUFFER | CLEAR_STENCIL)) return;
        GLuint fbo = toWindow ? m_readFbo : m_drawFbo;
        GLenum side = toWindow ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER;
        glBindFramebuffer(side, fbo);
        glFramebufferTexture2D(side, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        d->Attach(side, GL_DEPTH_STENCIL_ATTACHMENT);
        glBindFramebuffer(toWindow ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        int w = int(d->width), h = int(d->height);
        // The destination's top and bottom are exchanged, because rows run the other way in the
        // window. GL allows only nearest filtering for depth and stencil.
        glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
        glEnable(GL_SCISSOR_TEST);
        glBindFramebuffer(side, fbo);
        // The helper framebuffers also serve colour copies of other sizes, so the depth buffer is
        // taken off again.
        glFramebufferRenderbuffer(side, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        m_fboDirty = true;
    }
    void EvictWindowDepth()
    {
        GLSurface* d = m_windowDepth;
        if (!d) return;
        // The link is cleared after which a still pending clear will go to the renderbuffer and no
        // longer to the window.
        m_windowDepth = nullptr;
        BlitWindowDepth(d, false);
        d->Release();
    }
    // Expects that the window stands for no other depth buffer, as it overwrites m_windowDepth;
    // BindWindow evicts the old one first.
    void LoadWindowDepth(GLSurface* d)
    {
        BlitWindowDepth(d, true);
        m_windowDepth = d;
        d->AddRef();
    }
    // Sets the clear values and opens the write masks for the depth and stencil parts of flags;
    // the bits glClear then takes.
    static GLbitfield DepthClearBits(uint32_t flags, float z, uint32_t stencil)
    {
        // glClear obeys the write masks, so they are opened here whatever the current states say.
        // The callers mark the states as not applied so that the next draw restores them.
        GLbitfield bits = 0;
        if (flags & CLEAR_ZBUFFER) {
            glClearDepth(z);
            glDepthMask(GL_TRUE);
            bits |= GL_DEPTH_BUFFER_BIT;
        }
        if (flags & CLEAR_STENCIL) {
            glClearStencil(int(stencil));
            glStencilMask(0xFFFFFFFF);
            bits |= GL_STENCIL_BUFFER_BIT;
        }
        return bits;
    }
    static void ClearDepthBits(const GLSurface* d) { glClear(DepthClearBits(d->pendingClear, d->pendingZ, d->pendingStencil)); }
    // The texture hook needs to reach m_window and EvictWindow, which are private.
    friend void BringBackFromWindow(GLDevice* device, GLTexture* texture);

    // The deferred back-buffer copy (DeferBackBufferCopy): the back buffer holds its source's
    // pixels only in name until one of these brings them in.
    void DropDeferredCopy()
    {
        // Ends the deferral without moving pixels: the back buffer goes back to its own storage
        // with whatever was in it. Callers use it after the pixels have been brought in, or when
        // the back buffer is replaced or painted over.
        if (!m_deferredSource) return;
        m_deferredSource->beforeWrite = nullptr;
        m_deferredSource->beforeWriteOwner = nullptr;
        SafeRelease(m_deferredSource);
    }
    // Gives the back buffer real pixels of its own. It runs before the source changes or the back
    // buffer is read or partly written, and does nothing without a deferral.
    void MaterialiseDeferredCopy()
    {
        if (!m_deferredSource) return;
        GLTexture* src = m_deferredSource;
        GLTexture* bb = m_backBuffer->texture;
        if (src == m_window) {
            // The window shows the frame the back buffer stands for: the surface gets its pixels
            // read back and the back buffer takes over the window.
            EvictWindow();
            DropDeferredCopy();
            if (WindowFits(bb)) HoldInWindow(bb);
            return;
        }
        // The copy below reads the GPU's version of the source, so pixels that are newer in memory
        // have to go up first.
        UploadIfNewer(src);
        if (m_window == bb) DropWindow();  // painted over whole
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, src->name, 0);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bb->name, 0);
        glDisable(GL_SCISSOR_TEST);
        int w = int(m_backBuffer->width), h = int(m_backBuffer->height);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glEnable(GL_SCISSOR_TEST);
        // The back buffer was painted over whole, so an older memory copy waiting to be sent up is
        // void.
        bb->gpuNewer = true;
        bb->cpuNewer = false;
        m_fboDirty = true;
        // Comes last because it may release the final reference to the source.
        DropDeferredCopy();
    }
    // The source of the deferred copy is about to be painted over whole: the back buffer takes
    // its storage (the frame it stands for) and the source the back buffer's, so no pixel moves.
    void HandOverDeferredSource()
    {
        // The eviction puts the picture into the source's memory copy with cpuNewer set, and the
        // swaps below then carry both over to the back buffer.
        if (m_deferredSource == m_window) EvictWindow();
        GLTexture* src = m_deferredSource;
        GLTexture* bb = m_backBuffer->texture;
        // The four fields describe one set of pixels and have to change owner together; a flag
        // left behind would make a later upload or download use the wrong picture. Hooks and
        // references stay with their objects.
        std::swap(src->name, bb->name);
        std::swap(src->cpuNewer, bb->cpuNewer);
        std::swap(src->shadow, bb->shadow);
        std::swap(src->gpuNewer, bb->gpuNewer);
        // The framebuffer may still have the old GL name attached.
        m_fboDirty = true;
        DropDeferredCopy();
    }
    // Before a copy or upload changes a texture's colour.
    void BeforeColourWrite(GLTexture* written)
    {
        // Writing either side matters: changing the source would alter the picture the back buffer
        // stands for, and a write to the back buffer has to land on that picture.
        if (m_deferredSource && (written == m_deferredSource || written == m_backBuffer->texture))
            MaterialiseDeferredCopy();
        // Tested second, because materialising can put the back buffer into the window, and the
        // texture about to be written may be the back buffer's.
        if (written == m_window) EvictWindow();
    }
    // Before a draw or a colour clear (of the viewport) changes the bound colour targets.
    void BeforeTargetsWritten(bool clear)
    {
        if (!m_deferredSource) return;
        for (GLSurface* t : m_targets) {
            // The deferral is tested again for each target since handling an earlier slot may have
            // ended it.
            if (!t || !t->texture || !m_deferredSource) continue;
            bool whole = clear && ViewportCovers(t);
            if (t == m_backBuffer || t->texture == m_backBuffer->texture) {
                // A whole clear wipes the back buffer, so the copy is not needed at all; a draw or
                // partial clear needs the picture underneath.
                if (whole) DropDeferredCopy(); else MaterialiseDeferredCopy();
            } else if (t->texture == m_deferredSource) {
                // On a whole clear the source's old picture is handed over by swapping storage;
                // otherwise the source goes on being used and has to be copied.
                if (whole) HandOverDeferredSource(); else MaterialiseDeferredCopy();
            }
        }
    }

    // A clear of the whole bound depth-stencil buffer is kept on the buffer and made only when
    // a draw tests depth or stencil against it (draws that test neither write neither), so a
    // frame that never does pays nothing for it. A clear of part of it makes the kept one first.
    bool DeferDepthClear(uint32_t flags, float z, uint32_t stencil)
    {
        GLSurface* d = m_depthTarget;
        // With the multisampled back buffer bound, the depth in use is its multisampled twin, so a
        // note on this buffer would clear the wrong one.
        if (!d->renderbuffer || MultisampleBound()) return false;
        bool whole = ViewportCovers(d);
        // GL limits drawing to the area common to all attachments. A colour target smaller than
        // the depth buffer would leave part of it untouched, so such a clear is not whole.
        for (GLSurface* t : m_targets)
            if (t && (t->width < d->width || t->height < d->height)) whole = false;
        if (!whole) {
            // The kept clear has to happen before the partial one that the caller now makes, or it
            // would wipe that out later.
            FlushDepthClear(d);
            return false;
        }
        // A later clear of one part replaces that value and leaves the other. Depth to 1.0 and
        // then stencil to 0 ends as one kept clear of both.
        if (flags & CLEAR_ZBUFFER) d->pendingZ = z;
        if (flags & CLEAR_STENCIL) d->pendingStencil = stencil;
        d->pendingClear |= flags;
        return true;
    }
    // Makes the kept clear in whichever place currently holds the buffer. It binds other
    // framebuffers, so it has to run before BindTargets in a draw.
    void FlushDepthClear(GLSurface* d)
    {
        if (!d->pendingClear) return;
        if (d == m_windowDepth) {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // The kept clear covers the whole buffer, while the scissor rectangle may have become
            // smaller since.
            glDisable(GL_SCISSOR_TEST);
            ClearDepthBits(d);
            glEnable(GL_SCISSOR_TEST);
            d->pendingClear = 0;
            m_fboDirty = true;
            m_statesApplied = false;
            return;
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        d->Attach(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT);
        // There is no colour image here, and GL 3.3 wants the draw buffer set to none for a
        // framebuffer without one. It is set back below because this framebuffer also takes colour
        // copies.
        glDrawBuffer(GL_NONE);
        glDisable(GL_SCISSOR_TEST);
        ClearDepthBits(d);
        glEnable(GL_SCISSOR_TEST);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        d->pendingClear = 0;
        m_fboDirty = true;
        m_statesApplied = false;  // the masks were forced on for the clear
    }

    void BindTargets()
    {
        // Present and StretchRect bind other framebuffers and mark the attachments dirty.
        if (!m_fboDirty) return;
        bool wasOnWindow = m_onWindow;
        m_onWindow = BindWindow();
        // The winding of front faces depends on whether the picture is upside down in the
        // framebuffer, so the states are set again on a change.
        if (m_onWindow != wasOnWindow) m_statesApplied = false;  // the front face turns over
        if (m_onWindow) {
            m_fboDirty = false;
            return;
        }
        // Drawing may cover just part of a target, so pixels waiting in memory are sent up before
        // the first draw. A later upload would wipe out what was drawn.
        for (GLSurface* t : m_targets)
            if (t && t->texture) UploadIfNewer(t->texture);
        if (MultisampleBound()) {
            glBindFramebuffer(GL_FRAMEBUFFER, m_msFbo);
            // The auto depth buffer's multisampled twin serves the multisampled back buffer.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      m_depthTarget == m_autoDepth ? m_msDepth : 0);
            m_fboDirty = false;
            return;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
        GLenum buffers[MAX_RENDER_TARGETS];
        int count = 0;
        for (int i = 0; i < MAX_RENDER_TARGETS; ++i) {
            if (m_targets[i] && m_targets[i]->texture) {
                m_targets[i]->Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i);
                buffers[i] = GL_COLOR_ATTACHMENT0 + i;
                // Counts up to the highest slot in use, and gaps stay GL_NONE: targets 0 and 2
                // give a count of 3 with the middle one empty. Fragment output n therefore still
                // reaches slot n.
                count = i + 1;
            } else {
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
                buffers[i] = GL_NONE;
            }
        }
        glDrawBuffers(count, buffers);
        if (m_depthTarget && m_depthTarget->renderbuffer)
            m_depthTarget->Attach(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT);
        else
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        m_fboDirty = false;
    }

    void MarkTargetsDrawn()
    {
        if (m_onWindow) return;  // its pixels are in the window until they are read back
        // The samples are newer than the texture now; the texture's own flag is set when Resolve
        // copies them over.
        if (MultisampleBound()) {
            m_msDirty = true;
            return;
        }
        for (auto* t : m_targets)
            if (t && t->texture) t->texture->gpuNewer = true;
    }

    void ApplyViewport()
    {
        const Viewport& v = m_viewport;
        // Skipped when nothing changed. A move between window and texture counts as a change even
        // with the same viewport, because y is measured from the other end. It therefore has to
        // run after BindTargets.
        if (m_viewportApplied && m_appliedOnWindow == m_onWindow && memcmp(&v, &m_appliedViewport, sizeof v) == 0)
            return;
        m_appliedViewport = v;
        m_viewportApplied = true;
        m_appliedOnWindow = m_onWindow;
        // Targets keep row 0 at the top and clip y is turned over, so the viewport's top is GL's y;
        // the window keeps row 0 at the bottom.
        int y = m_onWindow ? int(m_window->height) - int(v.y) - int(v.height) : int(v.y);
        // In a window 600 high, a viewport with y 0 and height 100 starts at GL row 500; in a
        // texture it starts at row 0.
        glViewport(int(v.x), y, int(v.width), int(v.height));
        // The scissor rectangle follows the viewport, which is what keeps clears inside it.
        glScissor(int(v.x), y, int(v.width), int(v.height));
        glDepthRange(v.minZ, v.maxZ);
    }

    // Translates the recorded render and sampler states into GL in one go. It runs after
    // BindTargets, since the front face depends on m_onWindow.
    void ApplyStates()
    {
        const uint32_t* rs = m_rs;
        if (rs[RS_ZENABLE]) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs[RS_ZFUNC]));
        glDepthMask(rs[RS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        glPolygonMode(GL_FRONT_AND_BACK, rs[RS_FILLMODE] == 1 ? GL_POINT : rs[RS_FILLMODE] == 2 ? GL_LINE : GL_FILL);
        if (rs[RS_ALPHABLENDENABLE]) glEnable(GL_BLEND); else glDisable(GL_BLEND);
        // Copied into locals so that the adjustment below does not alter the recorded states.
        uint32_t src = rs[RS_SRCBLEND], dst = rs[RS_DESTBLEND];
        // The "both" factors set the destination factor too.
        if (src == 12) dst = 6;
        if (src == 13) dst = 5;
        glBlendFunc(BlendFactor(src), BlendFactor(dst));
        float bf[4];
        ArgbToFloats(rs[RS_BLENDFACTOR], bf);
        glBlendColor(bf[0], bf[1], bf[2], bf[3]);
        // Direct3D's clockwise is GL's counter-clockwise once y is turned over.
        if (rs[RS_CULLMODE] == 2 || rs[RS_CULLMODE] == 3) {
            glEnable(GL_CULL_FACE);
            // Textures are drawn with y turned over, which reverses the winding; the window is
            // drawn without that turn, so the front face is the opposite one.
            glFrontFace(m_onWindow ? GL_CW : GL_CCW);
            glCullFace(rs[RS_CULLMODE] == 3 ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        uint32_t cw = rs[RS_COLORWRITEENABLE];
        // Bits 0 to 3 allow red, green, blue and alpha, so a value of 7 writes colour and leaves
        // the target's alpha alone.
        glColorMask(cw & 1, (cw >> 1) & 1, (cw >> 2) & 1, (cw >> 3) & 1);
        if (rs[RS_STENCILENABLE]) glEnable(GL_STENCIL_TEST); else glDisable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(rs[RS_STENCILFUNC]), int(rs[RS_STENCILREF]), rs[RS_STENCILMASK]);
        glStencilOp(StencilOp(rs[RS_STENCILFAIL]), StencilOp(rs[RS_STENCILZFAIL]), StencilOp(rs[RS_STENCILPASS]));
        glStencilMask(rs[RS_STENCILWRITEMASK]);
        for (int s = 0; s < MAX_TEXTURE_STAGES; ++s) {
            GLuint sm = m_samplers[s];
            auto wrap = [](uint32_t a) {
                return a == TADDRESS_CLAMP ? GL_CLAMP_TO_EDGE : a == TADDRESS_MIRROR ? GL_MIRRORED_REPEAT : GL_REPEAT;
            };
            glSamplerParameteri(sm, GL_TEXTURE_WRAP_S, wrap(m_samp[s][SAMP_ADDRESSU]));
            glSamplerParameteri(sm, GL_TEXTURE_WRAP_T, wrap(m_samp[s][SAMP_ADDRESSV]));
            // Anything other than linear is treated as nearest. The minifying filter names no
            // mipmap mode, so sampling stays on the base level.
            glSamplerParameteri(sm, GL_TEXTURE_MAG_FILTER, m_samp[s][SAMP_MAGFILTER] == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            glSamplerParameteri(sm, GL_TEXTURE_MIN_FILTER, m_samp[s][SAMP_MINFILTER] == TEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
            // A bound sampler object overrides the texture's own filter and wrap settings, so
            // these belong to the stage, as in Direct3D.
            glBindSampler(s, sm);
        }
    }

    // Reduces a texture stage to the three codes the fragment shader knows: 0 multiplies, 1 takes
    // the texture, 2 the vertex colour. At stage 0 the "current" argument is the vertex colour, so
    // it gives 2, and so does any operation not listed here.
    int StageOp(uint32_t op, uint32_t arg1, uint32_t arg2)
    {
        if (op == TOP_MODULATE) return 0;
        uint32_t arg = op == TOP_SELECTARG1 ? arg1 : op == TOP_SELECTARG2 ? arg2 : TA_CURRENT;
        return arg == TA_TEXTURE ? 1 : 2;
    }

    void SetLightingUniforms(const BuiltinProgram& p)
    {
        const float* w = m_transform[2];
        glUniformMatrix4fv(p.world, 1, GL_FALSE, w);
        // Normals go through the inverse of the world's 3x3 part (transposed for row vectors).
        float a = w[0], b = w[1], c = w[2], d = w[4], e = w[5], f = w[6], g = w[8], h = w[9], i = w[10];
        float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
        // A world matrix that cannot be inverted gives a zero matrix: the normals vanish and only
        // ambient and emissive light remain.
        float k = det != 0.0f ? 1.0f / det : 0.0f;
        const float inverse[9] = {(e * i - f * h) * k, (c * h - b * i) * k, (b * f - c * e) * k,
                                  (f * g - d * i) * k, (a * i - c * g) * k, (c * d - a * f) * k,
                                  (d * h - e * g) * k, (b * g - a * h) * k, (a * e - b * d) * k};
        // The array holds the inverse row by row, hence GL_TRUE. Multiplying a column normal by it
        // equals multiplying a row normal by the inverse's transpose, which keeps normals
        // perpendicular under uneven scaling; a scale of 2 in x weighs the normal's x by 0.5.
        glUniformMatrix3fv(p.worldNormal, 1, GL_TRUE, inverse);
        float ambient[4];
        ArgbToFloats(m_rs[RS_AMBIENT], ambient);
        // The part of the light that does not depend on the vertex is worked out once here. Alpha
        // is left out, as the shader uses just the colour of this value.
        for (int n = 0; n < 3; ++n) ambient[n] = ambient[n] * m_material.ambient[n] + m_material.emissive[n];
        glUniform4fv(p.ambient, 1, ambient);
        float diffuse[MAX_LIGHTS][4], vector[MAX_LIGHTS][4], attenuation[MAX_LIGHTS][4];
        int count = 0;
        // Enabled lights are packed to the front, so the shader loops over count entries and needs
        // no test per light. Lights 0 and 5 become entries 0 and 1.
        for (int n = 0; n < MAX_LIGHTS; ++n) {
            if (!m_lightEnabled[n]) continue;
            const Light& l = m_lights[n];
            memcpy(diffuse[count], l.diffuse, sizeof diffuse[count]);
            if (l.type == LIGHT_DIRECTIONAL) {
                float len = std::sqrt(l.direction[0] * l.direction[0] + l.direction[1] * l.direction[1] +
                                      l.direction[2] * l.direction[2]);
                // The shader wants the direction towards the light at unit length, so it is
                // negated: (0, 0, 2) becomes (0, 0, -1). A zero direction stays zero, and the
                // light adds nothing.
                float s = len > 0.0f ? -1.0f / len : 0.0f;
                const float v[4] = {l.direction[0] * s, l.direction[1] * s, l.direction[2] * s, 0.0f};
                memcpy(vector[count], v, sizeof v);
            } else {
                // The 1 in the last place tells the shader that this is a position. Every type
                // other than directional takes this path.
                const float v[4] = {l.position[0], l.position[1], l.position[2], 1.0f};
                memcpy(vector[count], v, sizeof v);
            }
            const float at[4] = {l.attenuation0, l.attenuation1, l.attenuation2, l.range};
            memcpy(attenuation[count], at, sizeof at);
            ++count;
        }
        // Sent even when it is 0, so that the loop does not run over lights from an earlier draw.
        glUniform1i(p.lightCount, count);
        if (count) {
            glUniform4fv(p.lightDiffuse, count, &diffuse[0][0]);
            glUniform4fv(p.lightVector, count, &vector[0][0]);
            glUniform4fv(p.lightAttenuation, count, &attenuation[0][0]);
        }
    }

    // The common path of both draw calls, entered with the vertex buffer bound. First the pixels
    // of textures and targets are put where GL needs them, which may bind framebuffers; then the
    // targets, viewport and states are applied, in that order because the later ones depend on
    // m_onWindow; then a program is chosen and fed.
    void Draw(uint32_t type, uint32_t offset, uint32_t stride, uint32_t count)
    {
        for (GLTexture* t : m_textures)
            if (t) {
                // The window's colour buffer cannot be sampled, so a held texture is read back and
                // then sent up by the next line.
                if (t == m_window) EvictWindow();
                UploadIfNewer(t);
            }
        // A game's shader may read the pixel position or its derivatives: it draws into textures.
        if (m_program && m_window && m_targets[0] && m_targets[0]->texture == m_window) EvictWindow();
        // Draws with both tests off neither read nor write depth and stencil, so the kept clear
        // can go on waiting.
        if (m_depthTarget && m_depthTarget->pendingClear && (m_rs[RS_ZENABLE] || m_rs[RS_STENCILENABLE]))
            FlushDepthClear(m_depthTarget);
        // A draw is treated as covering part of the targets, so a back buffer standing for one of
        // them gets its copy.
        BeforeTargetsWritten(false);
        BindTargets();
        ApplyViewport();
        if (!m_statesApplied) {
            ApplyStates();
            m_statesApplied = true;
        }
        const uint32_t* rs = m_rs;
        bool pretransformed = (m_fvf & FVF_XYZRHW) != 0;
        int fogMode = 0, fogSource = 0;
        if (rs[RS_FOGENABLE]) {
            uint32_t table = rs[RS_FOGTABLEMODE], vertex = rs[RS_FOGVERTEXMODE];
            if (table != 0) {
                // Table fog takes precedence when both modes are set. The mode number passes
                // straight to the shader, where 1 is exponential, 2 squared exponential and 3
                // linear.
                fogMode = int(table);
                // Projections with a w row use eye depth ("w fog"); the others use z.
                fogSource = m_transform[1][11] != 0.0f && !pretransformed ? 2 : 1;
            } else if (vertex != 0 && !pretransformed) {
                fogMode = int(vertex);
                // Range fog measures the true distance from the eye, otherwise depth along the
                // view axis counts. Pre-transformed vertices have no eye space, so they get no
                // vertex fog.
                fogSource = rs[RS_RANGEFOGENABLE] ? 4 : 3;
            }
        }
        GLTexture* tex = m_textures[0];
        unsigned switches = (rs[RS_SHADEMODE] == 1 ? SW_FLAT : 0) | (fogMode ? SW_FOG : 0) |
                            (pretransformed ? SW_PRETRANSFORMED : 0) | (tex ? SW_TEXTURED : 0) |
                            (rs[RS_ALPHATESTENABLE] ? SW_ALPHATEST : 0) |
                            (rs[RS_LIGHTING] && !pretransformed ? SW_LIGHTING : 0);
        if (m_program) {
            DrawTranslated(type, offset, stride, count);
            return;
        }
        BuiltinProgram& p = m_programs[switches];
        // A switch combination is compiled when it is first drawn, which makes that draw slower.
        // If the build fails, the draw is skipped.
        if (!p.id && !BuildProgram(&p, switches)) return;
        UseProgram(p.id);

        float wv[16], wvp[16];
        // World, then view, then projection, in the order that row vectors pass through them. The
        // product without the projection serves the fog distances.
        MatrixMultiply(wv, m_transform[2], m_transform[0]);
        MatrixMultiply(wvp, wv, m_transform[1]);
        // Row-vector matrices read as column-major are already the transpose GLSL wants.
        glUniformMatrix4fv(p.worldViewProj, 1, GL_FALSE, wvp);
        if (fogMode) glUniformMatrix4fv(p.worldView, 1, GL_FALSE, wv);
        // At least 1, so that the divisions below hold for an empty viewport.
        float vw = float(std::max(1u, m_viewport.width)), vh = float(std::max(1u, m_viewport.height));
        float nudge = 2.0f * kTieNudgePixels;
        // A pixel is 2 / width in clip space, so 1 / width is the half pixel between the two APIs'
        // centres. Taking off the nudge leaves 0.5 - 1/64 = 0.484375 of a pixel, to the right and
        // down in the picture. The third value tells the shader whether y is turned over.
        glUniform4f(p.adjust, (1.0f - nudge) / vw, (1.0f - nudge) / vh, m_onWindow ? -1.0f : 1.0f, 0.0f);
        // The nudge is up and left in the picture; in the window's own rows up is +y.
        glUniform2f(p.uvNudge, -kTieNudgePixels, m_onWindow ? kTieNudgePixels : -kTieNudgePixels);
        if (pretransformed) glUniform4f(p.viewport, float(m_viewport.x), float(m_viewport.y), vw, vh);
        if (switches & SW_LIGHTING) SetLightingUniforms(p);

        glActiveTexture(GL_TEXTURE0);
        // With no texture set, 0 clears the unit; the variant chosen above does not sample then.
        glBindTexture(GL_TEXTURE_2D, tex ? tex->name : 0);
        if (tex) {
            glUniform1i(p.colourOp, StageOp(m_tss[0][TSS_COLOROP], m_tss[0][TSS_COLORARG1], m_tss[0][TSS_COLORARG2]));
            glUniform1i(p.alphaOp, StageOp(m_tss[0][TSS_ALPHAOP], m_tss[0][TSS_ALPHAARG1], m_tss[0][TSS_ALPHAARG2]));
        }
        if (rs[RS_ALPHATESTENABLE]) {
            glUniform1i(p.alphaTest, int(rs[RS_ALPHAFUNC]));
            // The reference is compared as a whole number in 0..255, the same scale the shader
            // brings the alpha to.
            glUniform1f(p.alphaRef, float(rs[RS_ALPHAREF] & 0xFF));
        }
        if (fogMode) {
            glUniform1i(p.fogMode, fogMode);
            glUniform1i(p.fogSource, fogSource);
            float fc[4];
            ArgbToFloats(rs[RS_FOGCOLOR], fc);
            glUniform4fv(p.fogColour, 1, fc);
            glUniform1f(p.fogStart, FloatBits(rs[RS_FOGSTART]));
            glUniform1f(p.fogEnd, FloatBits(rs[RS_FOGEND]));
            glUniform1f(p.fogDensity, FloatBits(rs[38]));
        }

        SetAttributes(offset, stride, (switches & SW_LIGHTING) != 0);
        // The first vertex is 0 because the starting offset is already part of the attribute
        // pointers.
        glDrawArrays(PrimitiveMode(type), 0, int(count));
        MarkTargetsDrawn();
    }

    void UseProgram(GLuint id) { glUseProgram(id); }

    // A game's shader: its constants come from the registers, its samplers read every stage.
    void DrawTranslated(uint32_t type, uint32_t offset, uint32_t stride, uint32_t count)
    {
        GLProgram& p = *m_program;
        UseProgram(p.id);
        // The registers go up only after a change to them or to the program; uniforms keep their
        // values between draws.
        if (m_constantsDirty) {
            for (const GLProgram::Uniform& u : p.uniforms) UploadUniform(u);
            m_constantsDirty = false;
        }
        float vw = float(std::max(1u, m_viewport.width)), vh = float(std::max(1u, m_viewport.height));
        float nudge = 2.0f * kTieNudgePixels;
        // The same half-pixel and nudge correction as for the built-in programs. There is no turn
        // for the window, because Draw has already evicted a target the window held.
        glUniform4f(p.clipAdjust, (1.0f - nudge) / vw, (1.0f - nudge) / vh, 0.0f, 0.0f);
        // Counting down leaves unit 0 active at the end.
        for (int s = MAX_TEXTURE_STAGES - 1; s >= 0; --s) {
            glActiveTexture(GL_TEXTURE0 + s);
            glBindTexture(GL_TEXTURE_2D, m_textures[s] ? m_textures[s]->name : 0);
        }
        SetAttributes(offset, stride, false);
        glDrawArrays(PrimitiveMode(type), 0, int(count));
        MarkTargetsDrawn();
    }

    // Describes the vertices in the bound buffer, starting at a byte offset, either from the
    // declaration or from the vertex format bits. Attributes the vertices lack get a constant
    // value instead.
    void SetAttributes(uint32_t offset, uint32_t stride, bool lighting)
    {
        uint32_t fvf = m_fvf, at = offset;
        auto pointer = [](uint32_t o) { return reinterpret_cast<const void*>(uintptr_t(o)); };
        // Switches off whatever the previous draw enabled; the loop ends when no bit is left.
        for (GLuint i = 0; m_enabledAttributes; ++i)
            if (m_enabledAttributes & (1u << i)) {
                glDisableVertexAttribArray(i);
                m_enabledAttributes &= ~(1u << i);
            }
        if (fvf == 0 && m_declaration) {
            // Constants go in first for all locations, and the declaration then overrides those it
            // supplies. A colour it does not supply is white, or the material's diffuse colour
            // under lighting.
            glVertexAttrib4f(0, 0.0f, 0.0f, 0.0f, 1.0f);
            glVertexAttrib3f(1, 0.0f, 0.0f, 0.0f);
            if (lighting) glVertexAttrib4fv(2, m_material.diffuse); else glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
            for (GLuint i = 3; i < MAX_VERTEX_ATTRIBUTES; ++i) glVertexAttrib4f(i, 0.0f, 0.0f, 0.0f, 1.0f);
            SetDeclarationAttributes(offset, stride);
            return;
        }
        // Attributes in flexible-vertex-format order.
        if (fvf & FVF_XYZRHW) {
            EnableAttribute(0);
            glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, int(stride), pointer(at));
            // Offsets add up as the parts are found. Position, normal, colour and one texture
            // coordinate lie at 0, 12, 24 and 28, which makes 36 bytes per vertex.
            at += 16;
        } else {
            EnableAttribute(0);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, int(stride), pointer(at));
            at += 12;
        }
        if (fvf & FVF_NORMAL) {
            EnableAttribute(1);
            glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, int(stride), pointer(at));
            at += 12;
        } else {
            // GL keeps a constant attribute value until it is changed, so the absent ones are set
            // again for each draw.
            glVertexAttrib3f(1, 0.0f, 0.0f, 0.0f);
        }
        if (fvf & FVF_DIFFUSE) {
            EnableAttribute(2);
            glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, int(stride), pointer(at));
            at += 4;
        } else if (lighting) {
            glVertexAttrib4fv(2, m_material.diffuse);
        } else {
            glVertexAttrib4f(2, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if (fvf & FVF_TEX1) {
            EnableAttribute(3);
            glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, int(stride), pointer(at));
        } else {
            glVertexAttrib2f(3, 0.0f, 0.0f);
        }
    }

    platform::GLContext* m_context;
    PresentParameters m_params;
    std::string m_adapter;
    Caps m_caps;
    // Indexed by the switch bits; an entry whose id is 0 has not been built yet.
    BuiltinProgram m_programs[kProgramVariants];
    // m_fbo takes the application's targets, while m_readFbo and m_drawFbo are the two ends of
    // copies, so a copy does not disturb the attachments used for drawing.
    GLuint m_vao = 0, m_upBuffer = 0, m_fbo = 0, m_readFbo = 0, m_drawFbo = 0;
    GLuint m_msFbo = 0, m_msColour = 0, m_msDepth = 0;
    bool m_msDirty = false;
    uint32_t m_sampleCounts = 0;
    int m_swapInterval = -1;
    bool m_swapAccepted = false;
    bool m_hasPresentDest = false;
    Rect m_presentDest{};
    GLuint m_samplers[MAX_TEXTURE_STAGES] = {};
    GLSurface* m_backBuffer = nullptr;
    GLTexture* m_deferredSource = nullptr;  // the surface the back buffer stands for, held
    GLTexture* m_window = nullptr;           // the texture the window's colour buffer holds, held
    GLSurface* m_windowDepth = nullptr;      // the depth-stencil buffer the window's stands for, held
    GLTexture* m_directCandidate = nullptr;  // the surface last shown pixel for pixel, held
    bool m_directOK = false;
    bool m_presentedFromWindow = false;
    bool m_onWindow = false;                 // the window's own framebuffer is bound for drawing
    bool m_appliedOnWindow = false;
    std::vector<uint8_t> m_readBack;
    GLSurface* m_autoDepth = nullptr;
    GLSurface* m_targets[MAX_RENDER_TARGETS] = {};
    GLSurface* m_depthTarget = nullptr;
    // Set by whatever binds another framebuffer, changes a target or moves its pixels; BindTargets
    // clears it.
    bool m_fboDirty = true;
    // False when a recorded state differs from GL's, or when a clear or copy has forced a mask or
    // the front face has to turn over.
    bool m_statesApplied = false;
    GLTexture* m_textures[MAX_TEXTURE_STAGES] = {};
    GLVertexBuffer* m_stream = nullptr;
    uint32_t m_streamOffset = 0, m_streamStride = 0, m_fvf = 0;
    uint32_t m_rs[RS_COUNT] = {};
    uint32_t m_samp[MAX_TEXTURE_STAGES][SAMP_COUNT] = {};
    uint32_t m_tss[MAX_TEXTURE_STAGES][TSS_COUNT] = {};
    // Row-major, for row vectors with the translation in the last row. SetDefaults fills them in.
    float m_transform[3][16];  // view, projection, world
    Viewport m_viewport{};
    Light m_lights[MAX_LIGHTS];
    bool m_lightEnabled[MAX_LIGHTS] = {};
    Material m_material;
    Viewport m_appliedViewport{};
    bool m_viewportApplied = false;
    VertexDeclaration* m_declaration = nullptr;
    GLProgram* m_program = nullptr;
    bool m_constantsDirty = true;
    // Bit n is set while vertex attribute array n is switched on.
    uint32_t m_enabledAttributes = 0;
    // Kept between uploads so that its memory is reused.
    std::vector<uint32_t> m_uniformScratch;
    // By stage, register set and register, four words each. Stored as raw bits, since the same
    // words may be floats, integers or booleans depending on the set.
    uint32_t m_constants[2][REGSET_COUNT][MAX_SHADER_REGISTERS][4] = {};
};

// Goes through the device, but acts only if the window still holds this very texture.
void BringBackFromWindow(GLDevice* device, GLTexture* texture)
{
    if (device->m_window == texture) device->EvictWindow();
}

}  // namespace

// Returns a ready device that the caller has to release, or null without a context or when the
// set-up fails. The context is used and not destroyed here, also on failure.
Device* CreateGLDevice(platform::GLContext* context, const PresentParameters& params)
{
    if (!context) return nullptr;
    // Init makes GL calls straight away, and these act on whichever context is current in the
    // calling thread.
    platform::GLContext_MakeCurrent(context);
    auto* device = new GLDevice(context, params);
    if (!device->Init()) {
        g_TraceConsole->Output("OpenGL 3.3 device could not be set up\n");
        delete device;
        return nullptr;
    }
    return device;
}

}  // namespace gfx
