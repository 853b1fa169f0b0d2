/*
 * Keeps the table of shaders, turns each HLSL source pair into program text, and writes uniform
 * values into the device's constant registers. Loading adds and compiles each record, but the
 * device program is created only when a shader is first bound. Switching is done in two steps: a
 * shader is made pending, then applying it flushes the open batch, makes it current, binds it and
 * uploads the built-in uniforms. The setters take a position in the current shader's uniform list,
 * so a shader must be current before its uniforms can be written. The last part sets up the
 * device's fixed-function lights, apart from the light values in g_Lights that shaders receive.
 */
#include "graphics/shader.h"
#include "core/console.h"
#include "core/constants.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "platform/hlsl_translate.h"
#include "world/error_report.h"
#include "world/game_data_reader.h"
#include <algorithm>
#include <cstring>

namespace {

// Owns its shaders. A null entry is an empty record whose place is kept, so a shader's index is
// its position here.
std::vector<CShader*> s_shaders;
CShader* s_pending = nullptr;
CShader* s_current = nullptr;
// True while the pending shader differs from the current one, that is, while Shader_Apply still
// has work to do.
bool s_dirty = false;

// Indexed by ShaderBuiltinSlot, so the order must match that enum. Entry 0 is looked up as a
// sampler, the others as plain uniforms.
const char* const kBuiltinNames[SHADER_BUILTIN_COUNT] = {"mv_BaseTexture", "mv_Matrices", "mv_Lights_Direction",
                                                        "mv_Lights_PosRange", "mv_Lights_Colour", "mv_AmbientColour",
                                                        "mv_LightingEnabled"};

void DeleteShader(CShader* s)
{
    if (!s) return;
    Shader_ReleaseResources(s);
    delete s;
}

// The uniform a setter writes, or null when it cannot be written.
const ShaderUniform* SetterTarget(int uniform)
{
    // The number is resolved against the current shader, not the one it was looked up in, so the
    // same number means another uniform after a switch. The -1 of a failed lookup ends here as
    // null, which lets callers pass it on unchecked.
    CShader* s = s_current;
    if (uniform < 0 || !s || !s->program || uniform >= int(s->program->uniforms.size())) return nullptr;
    return &s->program->uniforms[size_t(uniform)];
}

// Having no device or nothing to write counts as success, so a setter's false means that the
// uniform was not found or the count was unusable, not that the device refused.
bool WriteRegisters(const ShaderUniform& u, int set, const uint32_t* words, uint32_t registers)
{
    gfx::Device* d = GR_Device();
    if (!d || registers == 0) return true;
    d->SetShaderConstants(u.vertex ? gfx::SHADER_VERTEX : gfx::SHADER_PIXEL, set, uint32_t(u.registerIndex), words,
                          registers);
    return true;
}

// Copies the bits without converting the value: 1.0f becomes 0x3F800000, the int 1 stays 1. This
// lets floats, ints and bools share one register path.
template <typename T> uint32_t Word(T v)
{
    uint32_t w;
    static_assert(sizeof(T) == 4);
    memcpy(&w, &v, 4);
    return w;
}

// One register of up to four values, the rest 0.
template <typename T> bool SetOne(int uniform, int count, const T values[4], int set)
{
    const ShaderUniform* u = SetterTarget(uniform);
    if (!u) return false;
    uint32_t words[4] = {};
    for (int i = 0; i < std::clamp(count, 0, 4); ++i) words[i] = Word(values[i]);
    return WriteRegisters(*u, set, words, 1);
}

// Packs a flat list of values into registers of four words, following the uniform's rows and
// columns. The current shader's type decides whether square matrices are transposed.
template <typename T> bool SetArray(int uniform, int n, const T* values, int set)
{
    const ShaderUniform* u = SetterTarget(uniform);
    if (!u || n <= 0) return false;
    uint32_t limit = uint32_t(std::max(0, u->registerCount));
    // Four-wide vectors fill their registers exactly, so no padding is needed: 32 values make 8
    // registers, cut to the number the uniform owns.
    if (u->columns == 4 && u->rows == 1 && n % 4 == 0) {
        std::vector<uint32_t> direct(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) direct[size_t(i)] = Word(values[i]);
        return WriteRegisters(*u, set, direct.data(), std::min(uint32_t(n / 4), limit));
    }
    // Narrower types start each row in a new register, and a partial last element is rounded up to
    // a whole one. For a float3 array, 7 values give (7 + 2) / 3 = 3 registers; value 3 lands in
    // word 4, value 6 in word 8, and the unused words stay 0.
    int columns = std::max(1, u->columns), rows = std::max(1, u->rows);
    int k = columns * rows;
    uint32_t registers = uint32_t((n + k - 1) / k) * uint32_t(rows);
    std::vector<uint32_t> staging(size_t(registers) * 4, 0);
    int at = 0;
    for (uint32_t r = 0; r < registers && at < n; ++r)
        for (int c = 0; c < columns && c < 4; ++c, ++at)
            if (at < n) staging[r * 4 + uint32_t(c)] = Word(values[at]);
    // Swaps across the diagonal of each whole matrix. For a 3x3 with values 0 to 8, the first
    // register goes from 0, 1, 2 to 0, 3, 6. Non-square matrices and other shader types keep the
    // order given.
    if (rows >= 2 && rows == columns && rows <= 4 && s_current->type == 1) {
        for (uint32_t b = 0; b + uint32_t(rows) <= registers; b += uint32_t(rows))
            for (int i = 0; i < rows; ++i)
                for (int j = i + 1; j < rows; ++j)
                    std::swap(staging[(b + uint32_t(i)) * 4 + uint32_t(j)], staging[(b + uint32_t(j)) * 4 + uint32_t(i)]);
    }
    // Staging is sized by the caller's count, which may exceed the uniform, so the write is cut to
    // the registers it owns.
    return WriteRegisters(*u, set, staging.data(), std::min(registers, limit));
}

// The shader must already be current, because the setters below write to the current one.
// Built-ins that it does not declare hold -1 and are skipped by the setters.
void UploadBuiltins(CShader* s)
{
    ShaderProgram_SetMatrices(s, g_MatrixSlots);
    // This slot holds a sampler register rather than a uniform index, so it serves directly as the
    // texture stage. A missing or out-of-range register falls back to stage 0.
    int base = s->builtins[SHADER_BASE_TEXTURE];
    g_BaseTextureStage = base >= 0 && base < gfx::MAX_TEXTURE_STAGES ? base : 0;
    uint32_t ambient = uint32_t(g_Lights.ambient);
    float a[4];
    // The lowest byte goes first: 0x00FF8040 gives about 0.25, 0.50, 1.0 and 0.
    for (int i = 0; i < 4; ++i) a[i] = float((ambient >> (8 * i)) & 0xFF) / 255.0f;
    ShaderProgram_SetFloats(s->builtins[SHADER_AMBIENT_COLOUR], 4, a);
    float colour[32];
    // Scaling by the enabled value turns a light holding 0 there black, so its direction and
    // position can still be sent unchanged.
    for (int l = 0; l < 8; ++l)
        for (int c = 0; c < 4; ++c) colour[l * 4 + c] = g_Lights.colour[l][c] * g_Lights.enabled[l];
    ShaderProgram_SetFloatArray(s->builtins[SHADER_LIGHTS_DIRECTION], 32, &g_Lights.direction[0][0]);
    ShaderProgram_SetFloatArray(s->builtins[SHADER_LIGHTS_COLOUR], 32, colour);
    ShaderProgram_SetFloatArray(s->builtins[SHADER_LIGHTS_POSRANGE], 32, &g_Lights.positionRange[0][0]);
    int32_t lighting[4] = {g_RenderStateCache.GetRenderState(ERS_LIGHTING) ? 1 : 0, 0, 0, 0};
    ShaderProgram_SetBools(s->builtins[SHADER_LIGHTING_ENABLED], 1, lighting);
}

}  // namespace

// Also run before every game-data pass, which installs the name lookup: asset_get_index finds
// shaders by name, after every other asset kind.
void Shader_Clear()
{
    Constant_SetAssetLookup(ASSET_SHADER, Shader_Find);
    // Nothing may keep pointing at a shader of the old table.
    s_pending = s_current = nullptr;
    s_dirty = false;
    g_BaseTextureStage = 0;
    // Unbinds before the loop below releases the programs, so that the device is not left with a
    // deleted one.
    if (gfx::Device* d = GR_Device()) d->SetProgram(nullptr);
    g_BatchProgramSet = false;
    for (CShader* s : s_shaders) DeleteShader(s);
    s_shaders.clear();
}

// Replaces the whole table. A shader that fails to compile stays in it with its error text and
// does not make the load fail; only a reader failure does.
bool Shader_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    Shader_Clear();
    int32_t count = r.ListCount(body, 4, uint64_t(body) + length);
    for (int32_t i = 0; i < count && !r.Failed(); ++i) {
        uint32_t record = r.ListEntry(body, i);
        if (record == 0) {
            // Skipping the entry instead would shift the index of every later shader.
            s_shaders.push_back(nullptr);
            continue;
        }
        // The record holds the name at 0, the type at 4, eight source strings from 8, the
        // attribute count at 40 and the attribute names from 44.
        const char* name = r.String(r.U32(record));
        uint32_t type = r.U32(uint64_t(record) + 4);
        const char* sources[8];
        for (int k = 0; k < 8; ++k) sources[k] = r.String(r.U32(uint64_t(record) + 8 + 4 * uint64_t(k)));
        int32_t attributeCount = r.ListCount(uint64_t(record) + 40, 4, r.Size());
        // Shader entries may name one record: each copy takes the record, its attribute list
        // and the HLSL pair that the compile translates into texts of its own.
        if (!r.TakeCopy(44 + uint64_t(attributeCount) * 4) || !r.TakeText(sources[4]) || !r.TakeText(sources[5])) break;
        std::vector<const char*> attributes;
        for (int32_t a = 0; a < attributeCount && !r.Failed(); ++a)
            attributes.push_back(r.String(r.U32(uint64_t(record) + 44 + 4 * uint64_t(a))));
        ShaderBlobs blobs;
        // The top bit of the type says that a version and binary blocks follow the attribute
        // names. It is stripped because later code compares the type with 1.
        if (type & 0x80000000u) {
            type &= 0x7FFFFFFFu;
            // With two attributes the version sits at record + 52. Four offset and size pairs
            // follow it, and from version 2 on two more eight-byte entries start at 36, of which
            // the offset is read.
            uint64_t at = uint64_t(record) + 44 + 4 * uint64_t(attributeCount);
            int32_t version = r.I32(at);
            if (version >= 1) {
                for (int b = 0; b < 4; ++b) {
                    uint32_t offset = r.U32(at + 4 + 8 * uint64_t(b));
                    uint32_t size = r.U32(at + 8 + 8 * uint64_t(b));
                    blobs.blobs[b] = offset ? r.Bytes(offset, size) : nullptr;
                    blobs.sizes[b] = size;
                }
            }
            if (version >= 2) {
                for (int b = 0; b < 2; ++b) {
                    uint32_t offset = r.U32(at + 36 + 8 * uint64_t(b));
                    blobs.extra[b] = offset ? r.Bytes(offset, 0) : nullptr;
                }
            }
        }
        // Stops before a shader is built from fields whose reads failed.
        if (r.Failed()) break;
        Shader_Compile(Shader_Add(name, int32_t(type), sources, blobs, attributes));
    }
    return !r.Failed();
}

// ShaderProgram_Compile leaves the error text unset only when a source is missing or empty, which
// is how that case is told apart from a real compile error here.
bool Shader_Compile(CShader* s)
{
    if (ShaderProgram_Compile(s)) return true;
    if (!s->errorText) {
        g_TraceConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                               s->name ? s->name : "");
        s->errorText = "Invalid shader";
    }
    return false;
}

// Keeps the name, source, blob and attribute pointers without copying what they point to, so that
// data must outlive the shader. The new shader is not compiled yet.
CShader* Shader_Add(const char* name, int32_t type, const char* const sources[8], const ShaderBlobs& blobs,
                    const std::vector<const char*>& attributes)
{
    auto* s = new CShader;
    s->index = int32_t(s_shaders.size());
    s->name = name;
    s->type = type;
    for (int i = 0; i < 8; ++i) s->sources[i] = sources ? sources[i] : nullptr;
    for (int i = 0; i < 4; ++i) {
        s->blobs[i] = blobs.blobs[i];
        s->blobSizes[i] = blobs.sizes[i];
    }
    s->extraBlobs[0] = blobs.extra[0];
    s->extraBlobs[1] = blobs.extra[1];
    s->attributes = attributes;
    s_shaders.push_back(s);
    return s;
}

CShader* Shader_Get(int index) { return index >= 0 && index < int(s_shaders.size()) ? s_shaders[size_t(index)] : nullptr; }
bool Shader_Exists(int index) { return Shader_Get(index) != nullptr; }
int Shader_Count() { return int(s_shaders.size()); }
const char* Shader_GetName(int index)
{
    const CShader* shader = Shader_Get(index);
    return shader ? shader->name : nullptr;
}

// The match is case-sensitive, and the first of several equal names wins. Empty slots are passed
// over.
int Shader_Find(const char* name)
{
    if (!name) return -1;
    for (size_t i = 0; i < s_shaders.size(); ++i)
        if (s_shaders[i] && s_shaders[i]->name && strcmp(s_shaders[i]->name, name) == 0) return int(i);
    return -1;
}

void Shader_SetPending(CShader* shader)
{
    if (shader == s_pending) return;
    s_pending = shader;
    // Going back to the current shader clears the flag: with A current, setting B and then A
    // leaves nothing to apply.
    s_dirty = shader != s_current;
}

CShader* Shader_Pending() { return s_pending; }
CShader* Shader_Current() { return s_current; }
bool Shader_Dirty() { return s_dirty; }

void Shader_Apply()
{
    // The open batch must be drawn while the old program is still bound, or its vertices would be
    // drawn with the new one.
    GraphicsFlush();
    // Must precede the upload, since the uniform setters look only at the current shader.
    s_current = s_pending;
    s_dirty = false;
    ShaderProgram_Bind(s_current);
    if (!s_current) {
        g_BaseTextureStage = 0;
        return;
    }
    UploadBuiltins(s_current);
}

// Does not test for a change, so it flushes and binds again even when the shader is already
// current.
void Shader_Apply(CShader* shader)
{
    s_pending = shader;
    Shader_Apply();
}

// Translates sources 4 (vertex) and 5 (fragment) and builds the uniform list. It needs no device,
// as only text is produced here. A vertex failure returns before the fragment source is
// translated.
bool ShaderProgram_Compile(CShader* s)
{
    const char* vertex = s->sources[4];
    const char* fragment = s->sources[5];
    if (!vertex || !*vertex || !fragment || !*fragment) return false;
    platform::HlslStage stages[2] = {platform::Hlsl_Translate(gfx::SHADER_VERTEX, vertex), {}};
    for (int stage = 0; stage < 2; ++stage) {
        if (stage == 1) {
            stages[1] = platform::Hlsl_Translate(gfx::SHADER_PIXEL, fragment);
            // A pair whose stages do not meet is refused here, where the error can be kept and
            // reported, rather than when it is first bound.
            if (stages[1].compiled && stages[0].compiled) {
                std::string mismatch = platform::Hlsl_LinkStages(&stages[0], stages[1]);
                if (!mismatch.empty()) {
                    stages[1].messages += mismatch;
                    stages[1].compiled = false;
                }
            }
        }
        const platform::HlslStage& t = stages[stage];
        if (!t.messages.empty()) {
            // Warnings are logged; only a failed compile fails the shader.
            g_TraceConsole->Output(stage == 0 ? "Error in vertex shader \"%s\":\n\n %s\n" : "Error in fragment shader \"%s\"\n\n %s\n",
                                   s->name ? s->name : "", t.messages.c_str());
        }
        if (!t.compiled) {
            // The text must be set on failure, because its presence is what marks the shader as
            // broken when it is bound.
            s->errorText = t.messages.empty() ? std::string("D3DXCompile failed - result\n") : t.messages;
            s->errorStage = stage;
            Shader_ReleaseResources(s);
            return false;
        }
    }
    // The texts are taken only after linking, which receives the vertex stage through a non-const
    // pointer and may change it.
    auto* p = new ShaderProgram;
    p->vertexText = stages[0].glsl;
    p->fragmentText = stages[1].glsl;
    p->declaredRegisters[0] = stages[0].declaredRegisters;
    p->declaredRegisters[1] = stages[1].declaredRegisters;
    // A position in this list is the number handed to the setters. Vertex constants come first, so
    // a name used in both stages resolves to the vertex one.
    for (const platform::HlslStage& t : stages)
        for (const platform::HlslConstant& k : t.constants) {
            ShaderUniform u;
            u.name = k.name;
            u.vertex = k.uniform.stage == gfx::SHADER_VERTEX;
            u.registerSet = k.uniform.set;
            u.registerIndex = int32_t(k.uniform.registerIndex);
            u.registerCount = int32_t(k.uniform.registerCount);
            u.constantClass = k.constantClass;
            u.type = k.type;
            u.bytes = int32_t(k.bytes);
            u.rows = int32_t(k.uniform.rows);
            u.columns = int32_t(k.uniform.columns);
            u.valuesPerElement = u.rows * u.columns;
            u.elements = int32_t(k.uniform.elements);
            p->uniforms.push_back(u);
            p->deviceUniforms.insert(p->deviceUniforms.end(), k.programUniforms.begin(), k.programUniforms.end());
        }
    // Must be set before the lookups below, which search s->program.
    s->program = p;
    s->builtins[SHADER_BASE_TEXTURE] = ShaderProgram_FindSampler(s, kBuiltinNames[0]);
    for (int i = 1; i < SHADER_BUILTIN_COUNT; ++i) s->builtins[i] = ShaderProgram_FindUniform(s, kBuiltinNames[i]);
    return true;
}

// Drops the program but keeps the shader, its sources and any error text. Does nothing when there
// is no program, so repeated calls are harmless.
void Shader_ReleaseResources(CShader* s)
{
    if (!s || !s->program) return;
    gfx::SafeRelease(s->program->deviceProgram);
    delete s->program;
    s->program = nullptr;
}

// Binds the shader's program, creating it first if this device has none. A null shader unbinds
// instead, and a shader with an error is reported on each attempt and leaves the device's program
// as it was.
void ShaderProgram_Bind(CShader* s)
{
    gfx::Device* d = GR_Device();
    if (!s) {
        if (d) d->SetProgram(nullptr);
        g_BatchProgramSet = false;
        return;
    }
    if (s->errorText) {
        g_ErrorContext.shaderName = s->name;
        g_ErrorContext.shaderFragment = s->errorStage == 1;
        Error_Report(s->errorText->c_str(), true);
        return;
    }
    if (!d || !s->program) return;
    ShaderProgram* p = s->program;
    if (p->deviceProgram && p->device != d) p->deviceProgram = nullptr;  // made by a device that is gone
    // The translated texts stay in the ShaderProgram, so the program can be built again for a new
    // device without recompiling the HLSL.
    if (!p->deviceProgram) {
        gfx::ProgramDesc desc{p->vertexText, p->fragmentText, p->deviceUniforms,
                              {p->declaredRegisters[0], p->declaredRegisters[1]}};
        std::string log;
        if (!gfx::Succeeded(d->CreateProgram(desc, &p->deviceProgram, &log)) || !p->deviceProgram) {
            p->deviceProgram = nullptr;
            // The failure is stored as the shader's error, so the call below takes the reporting
            // branch and returns, and later binds report it without trying to link again.
            s->errorText = log.empty() ? std::string("the shader's program could not be linked") : log;
            s->errorStage = 1;
            ShaderProgram_Bind(s);
            return;
        }
        p->device = d;
    }
    d->SetProgram(p->deviceProgram);
    g_BatchProgramSet = true;
}

int ShaderProgram_FindUniform(const CShader* s, const char* name)
{
    if (!s || !s->program || !name) return -1;
    const auto& list = s->program->uniforms;
    // The underscored form is searched through the whole list first, so "_mv_Matrices" wins over
    // "mv_Matrices" wherever the two stand.
    std::string underscored = std::string("_") + name;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == underscored) return int(i);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return int(i);
    return -1;
}

// Returns the sampler's register, not its place in the uniform list, so the result must not be
// passed to the setters.
int ShaderProgram_FindSampler(const CShader* s, const char* name)
{
    int i = ShaderProgram_FindUniform(s, name);
    return i < 0 ? -1 : s->program->uniforms[size_t(i)].registerIndex;
}

bool ShaderProgram_SetFloats(int uniform, int count, const float values[4])
{
    return SetOne(uniform, count, values, gfx::REGSET_FLOAT);
}
bool ShaderProgram_SetInts(int uniform, int count, const int32_t values[4])
{
    return SetOne(uniform, count, values, gfx::REGSET_INT);
}
bool ShaderProgram_SetBools(int uniform, int count, const int32_t values[4])
{
    return SetOne(uniform, count, values, gfx::REGSET_BOOL);
}
bool ShaderProgram_SetFloatArray(int uniform, int count, const float* values)
{
    return SetArray(uniform, count, values, gfx::REGSET_FLOAT);
}
bool ShaderProgram_SetIntArray(int uniform, int count, const int32_t* values)
{
    return SetArray(uniform, count, values, gfx::REGSET_INT);
}

// Reads 16 floats per matrix. The transposing is done on a copy, which leaves the caller's
// matrices untouched.
bool ShaderProgram_SetMatrices(int uniform, int matrices, const float* values)
{
    const ShaderUniform* u = SetterTarget(uniform);
    if (!u || matrices <= 0) return false;
    std::vector<float> data(values, values + size_t(matrices) * 16);
    // Swaps elements 1 and 4, 2 and 8 and so on, but only for a 4x4 uniform of a type 1 shader.
    if (u->rows == 4 && u->columns == 4 && s_current->type == 1)
        for (int m = 0; m < matrices; ++m)
            for (int i = 0; i < 4; ++i)
                for (int j = i + 1; j < 4; ++j) std::swap(data[size_t(m) * 16 + size_t(i) * 4 + size_t(j)], data[size_t(m) * 16 + size_t(j) * 4 + size_t(i)]);
    std::vector<uint32_t> words(data.size());
    memcpy(words.data(), data.data(), data.size() * 4);
    // Never past the registers the uniform owns.
    uint32_t registers = std::min(uint32_t(matrices) * 4, uint32_t(std::max(0, u->registerCount)));
    return WriteRegisters(*u, gfx::REGSET_FLOAT, words.data(), registers);
}

void ShaderProgram_SetMatrices(CShader* shader, const Matrix* slots)
{
    // Uniform numbers resolve against the current shader, so sending another shader's number would
    // write to the wrong uniform.
    if (!shader || shader != s_current) return;
    // Reads all slots as one run of floats from the first, which relies on each Matrix being
    // exactly 16 floats with no padding.
    ShaderProgram_SetMatrices(shader->builtins[SHADER_MATRICES], MATRIX_SLOT_COUNT, slots[0].data());
}

void GR_LightDefineAmbient(uint32_t colour)
{
    gfx::Device* d = GR_Device();
    if (!d) return;
    gfx::Material m;
    m.power = 1;
    d->SetMaterial(m);
    // Swaps the red and blue bytes to get from the engine's order to ARGB: 0x00FF8040 becomes
    // 0x004080FF.
    uint32_t argb = (colour & 0xFF000000u) | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    d->SetRenderState(gfx::RS_AMBIENT, argb);
}

// Red is the lowest byte, so 0x0000FF gives 1, 0, 0. The top byte is ignored.
static void SetLightColour(gfx::Light* l, uint32_t colour)
{
    l->diffuse[0] = float(colour & 0xFF) / 255.0f;
    l->diffuse[1] = float((colour >> 8) & 0xFF) / 255.0f;
    l->diffuse[2] = float((colour >> 16) & 0xFF) / 255.0f;
    l->diffuse[3] = 0.0f;
}

void GR_LightDefineDirection(int index, float dx, float dy, float dz, uint32_t colour)
{
    gfx::Device* d = GR_Device();
    if (!d) return;
    gfx::Light l;
    l.type = gfx::LIGHT_DIRECTIONAL;
    SetLightColour(&l, colour);
    l.direction[0] = dx;
    l.direction[1] = dy;
    l.direction[2] = dz;
    // The mask wraps the index into the eight lights: 8 reaches light 0 and -1 reaches light 7.
    d->SetLight(uint32_t(index & 7), l);
}

void GR_LightDefinePoint(int index, float x, float y, float z, float range, uint32_t colour)
{
    gfx::Device* d = GR_Device();
    if (!d) return;
    gfx::Light l;
    l.type = gfx::LIGHT_POINT;
    SetLightColour(&l, colour);
    l.direction[0] = l.direction[1] = l.direction[2] = 0.0f;
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.range = range;
    l.attenuation0 = 1.0f;
    // Makes the falloff depend on the range: a range of 100 gives 0.01, so the two terms add up to
    // 2 at distance 100. The test avoids dividing by zero.
    l.attenuation1 = range > 0.0f ? 1.0f / range : 0.0f;
    d->SetLight(uint32_t(index & 7), l);
}

// Defining a light does not switch it on; that happens here, with the same index wrap so that both
// reach the same light.
void GR_LightEnable(int index, bool enable)
{
    if (gfx::Device* d = GR_Device()) d->LightEnable(uint32_t(index & 7), enable);
}
