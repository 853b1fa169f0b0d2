// The shader_* built-ins, texture_set_stage and the texel sizes: argument checks, then the
// shader table and programs.
#include "core/arg_check.h"
#include "core/args.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/matrix_slots.h"
#include "graphics/shader.h"
#include "graphics/texture_slots.h"
#include "world/error_report.h"
#include <cmath>
#include <string>
#include <vector>

namespace {

// The two instance pointers stay unnamed because no handler here reads them; what a handler gets
// from the script comes through args.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

int32_t Trunc(double d)
{
    // Casting a double that is out of range is undefined in C++, so this test must come before the
    // cast. It is written as a negation so that NaN, which fails each comparison, is caught too
    // and ends as INT32_MIN.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return d > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(d);
}

// The constant false lets a check report and fail in one return statement.
bool Report(const char* text)
{
    Error_Report(text, false);
    return false;
}

bool Count(int argc, int want, const char* name)
{
    if (argc == want) return true;
    return Report((std::string(name) + ": Illegal argument count").c_str());
}

// These four kinds are the ones TextureOf can turn into an id. It reads whatever is not a real,
// int32 or pointer as a 64-bit integer, so callers must ask this first.
bool IsTextureKind(const RValue& v)
{
    return v.kind == VALUE_REAL || v.kind == VALUE_PTR || v.kind == VALUE_INT32 || v.kind == VALUE_INT64;
}

// The shader of a real argument, with the shader errors.
CShader* ShaderArgument(const RValue& v, bool* ok)
{
    *ok = false;
    // The comma operator files the report first and then yields the null pointer. The ok flag, not
    // the pointer, tells the caller whether the argument passed.
    if (v.kind != VALUE_REAL) return Report("Illegal argument type"), nullptr;
    int index = Trunc(v.real);
    if (index < 0 || index >= Shader_Count()) return Report("Illegal shader handle"), nullptr;
    *ok = true;
    return Shader_Get(index);
}

// Used before a uniform is written: batched drawing goes out with the old values first, then a
// pending shader is made current so that the new value reaches the right program.
void FlushAndApply()
{
    GraphicsFlush();
    if (Shader_Dirty()) Shader_Apply();
}

// The first row of an array argument, as doubles; false (with no report) when the value is no array.
bool FirstRow(const RValue& v, std::vector<double>* out)
{
    // A non-array leaves the output untouched. An array without rows or items returns true with an
    // empty vector, which callers report as a bad count instead of a bad type.
    if (v.kind != VALUE_ARRAY) return false;
    out->clear();
    const RefCountedArray* a = v.arr;
    if (a && a->rowCount > 0 && a->rows && a->rows[0].items)
        for (int i = 0; i < a->rows[0].length; ++i) {
            const RValue& item = a->rows[0].items[i];
            // Every number kind is a number (an int or a bool from a buffer or a JSON read, a
            // real a data structure marked); anything else uploads 0.
            out->push_back(Arg_NumberOrZero(item));
        }
    return true;
}

BUILTIN(F_ShaderSet)
{
    Value_SetReal(result, -1);
    if (!Count(argc, 1, "shader_set")) return;
    if (args[0].kind != VALUE_REAL) return (void)Report("Illegal argument type");
    int index = Trunc(args[0].real);
    // -1 is the script's way to choose no shader, so it is taken out before the range check that
    // would refuse it; -2 still ends in the handle report.
    if (index == -1) {
        Shader_SetPending(nullptr);
    } else {
        if (index < 0 || index >= Shader_Count()) return (void)Report("Illegal shader handle");
        Shader_SetPending(Shader_Get(index));
    }
    if (Shader_Dirty()) Shader_Apply();
}
BUILTIN(F_ShaderReset)
{
    Value_SetReal(result, -1);
    if (!Count(argc, 0, "shader_reset")) return;
    // Anything batched belongs to the shader in use, so it is sent before that shader is dropped.
    GraphicsFlush();
    Shader_SetPending(nullptr);
    if (Shader_Dirty()) Shader_Apply();
}
BUILTIN(F_ShaderIsCompiled)
{
    // The answer starts as 0, so a wrong count or a bad handle reads as "not compiled" besides
    // being reported.
    Value_SetReal(result, 0);
    if (!Count(argc, 1, "shader_is_compiled")) return;
    bool ok;
    CShader* s = ShaderArgument(args[0], &ok);
    // The handle may be in range and still have no shader behind it, hence the null test before
    // the error text is read.
    if (ok) Value_SetReal(result, s && !s->errorText ? 1 : 0);
}
// Shared lookup for uniforms and samplers. The number it returns is what scripts later pass as the
// first argument of the uniform setters; -1 stays in place when a check fails.
void FindIn(RValue& result, int argc, RValue* args, const char* name, bool sampler)
{
    Value_SetReal(result, -1);
    if (!Count(argc, 2, name)) return;
    if (args[0].kind != VALUE_REAL || args[1].kind != VALUE_STRING) return (void)Report("Illegal argument type");
    bool ok;
    CShader* s = ShaderArgument(args[0], &ok);
    // ShaderArgument has already reported the problem, so a second report here would double it.
    if (!ok) return;
    const char* text = Arg_GetString(args, 1);
    Value_SetReal(result, sampler ? ShaderProgram_FindSampler(s, text) : ShaderProgram_FindUniform(s, text));
}
BUILTIN(F_ShaderGetUniform) { FindIn(result, argc, args, "shader_get_uniform", false); }
BUILTIN(F_ShaderGetSamplerIndex) { FindIn(result, argc, args, "shader_get_sampler_index", true); }

void SetUniform(RValue& result, int argc, RValue* args, bool floats)
{
    Value_SetReal(result, -1);
    // One uniform handle plus one to four components makes two to five arguments.
    if (argc < 2 || argc > 5) return (void)Report(floats ? "shader_set_uniform_f: Illegal argument count" : "shader_set_uniform_i: Illegal argument count");
    // All arguments are checked before the flush, so a rejected call changes neither the batch nor
    // the shader.
    for (int i = 0; i < argc; ++i)
        if (args[i].kind != VALUE_REAL) return (void)Report("Illegal argument type");
    FlushAndApply();
    int uniform = Trunc(args[0].real);
    if (floats) {
        // Components that were not passed stay 0, and argc - 1 tells how many count: a handle
        // followed by 0.5 and 1 gives {0.5, 1, 0, 0} with a count of 2.
        float v[4] = {};
        for (int i = 1; i < argc; ++i) v[i - 1] = float(args[i].real);
        ShaderProgram_SetFloats(uniform, argc - 1, v);
    } else {
        int32_t v[4] = {};
        for (int i = 1; i < argc; ++i) v[i - 1] = Trunc(args[i].real);
        ShaderProgram_SetInts(uniform, argc - 1, v);
    }
}
BUILTIN(F_ShaderSetUniformF) { SetUniform(result, argc, args, true); }
BUILTIN(F_ShaderSetUniformI) { SetUniform(result, argc, args, false); }

// Array form of the setters. The whole first row is uploaded, and its length is the element count;
// a wrong argument count is reported as a type error here.
void SetUniformArray(RValue& result, int argc, RValue* args, bool floats)
{
    Value_SetReal(result, -1);
    std::vector<double> row;
    if (argc != 2 || args[0].kind != VALUE_REAL || !FirstRow(args[1], &row)) return (void)Report("Illegal argument type");
    FlushAndApply();
    // An empty row must stop here, because the upload below needs at least one element.
    if (row.empty()) return (void)Report("Illegal array count");
    int uniform = Trunc(args[0].real);
    if (floats) {
        std::vector<float> v(row.begin(), row.end());
        ShaderProgram_SetFloatArray(uniform, int(v.size()), v.data());
    } else {
        std::vector<int32_t> v;
        // Integers go through Trunc one by one, so fractions are dropped and large values clamp,
        // as in the setter for single values.
        for (double d : row) v.push_back(Trunc(d));
        ShaderProgram_SetIntArray(uniform, int(v.size()), v.data());
    }
}
BUILTIN(F_ShaderSetUniformFArray) { SetUniformArray(result, argc, args, true); }
BUILTIN(F_ShaderSetUniformIArray) { SetUniformArray(result, argc, args, false); }

BUILTIN(F_ShaderSetUniformMatrix)
{
    Value_SetReal(result, -1);
    if (argc < 1 || args[0].kind != VALUE_REAL) return (void)Report("Illegal argument type");
    FlushAndApply();
    Matrix world;
    // The matrix is not an argument: the world matrix in force at the moment of the call is copied
    // into the uniform, and later changes to it do not follow.
    GR_GetMatrix(MATRIX_WORLD, &world);
    ShaderProgram_SetMatrices(Trunc(args[0].real), 1, world.data());
}
BUILTIN(F_ShaderSetUniformMatrixArray)
{
    Value_SetReal(result, -1);
    if (!Count(argc, 2, "shader_set_uniform_matrix_array")) return;
    std::vector<double> row;
    if (args[0].kind != VALUE_REAL || !FirstRow(args[1], &row)) return (void)Report("Illegal argument type");
    FlushAndApply();
    // Sixteen floats make one matrix, so a shorter row cannot fill even one.
    if (row.size() < 16) return (void)Report("Illegal array count");
    // A trailing partial matrix is cut off: 35 values leave 35 - 3 = 32, which upload as 2
    // matrices.
    std::vector<float> v(row.begin(), row.begin() + long(row.size() - row.size() % 16));
    ShaderProgram_SetMatrices(Trunc(args[0].real), int(v.size() / 16), v.data());
}

// The device texture behind a handle: a slot in use, a live page-entry handle, or none.
D3DTexture* TextureOf(const RValue& v, bool* pageEntryInvalid)
{
    *pageEntryInvalid = false;
    // The bound keeps the cast below 2^63, about 9.22e18. NaN and larger values become -2, which
    // is neither "no texture" nor a slot and so goes on to the page-entry lookup.
    TextureId id = v.kind == VALUE_REAL ? (std::fabs(v.real) < 9e18 ? TextureId(v.real) : -2)
                   : v.kind == VALUE_INT32 ? v.v32 : v.kind == VALUE_PTR ? TextureId(intptr_t(v.ptr)) : v.v64;
    // -1 means "no texture" on purpose: null comes back with the invalid flag clear, so
    // texture_set_stage empties the stage.
    if (id == -1) return nullptr;
    // Ids inside the slot range are settled here, even when the slot is free; page entries are
    // tried only for ids outside it.
    if (id >= 0 && id < Texture_SlotCount()) return Texture_Exists(id) ? Texture_GetD3DTexture(int(id)) : nullptr;
    TexturePageEntry* e = TPageEntry_FromId(id);
    if (!e || !Texture_Exists(e->texturePage)) {
        *pageEntryInvalid = e != nullptr;
        return nullptr;
    }
    return Texture_GetD3DTexture(e->texturePage);
}

BUILTIN(F_TextureSetStage)
{
    Value_SetReal(result, -1);
    if (!Count(argc, 2, "texture_set_stage")) return;
    if (args[0].kind != VALUE_REAL || !IsTextureKind(args[1])) return (void)Report("Illegal argument type");
    int stage = Trunc(args[0].real);
    // A stage outside 0 to 8 is ignored without a report, and the result stays -1.
    if (stage < 0 || stage > 8) return;
    // Batched draws still count on the texture now bound to the stage, so they go out first.
    GraphicsFlush();
    bool invalidEntry;
    D3DTexture* t = TextureOf(args[1], &invalidEntry);
    // A page entry whose page is gone leaves the stage as it was, instead of emptying it.
    if (invalidEntry) return;
    D3DTexture_SetStage(stage, t);
}

// One texel's share of the 0 to 1 texture range: a width of 256 gives 1 / 256 = 0.00390625.
// Without a usable texture the answer stays 1.
void TexelSize(RValue& result, RValue* args, bool width)
{
    Value_SetReal(result, 1);
    bool invalidEntry;
    // The flag is filled in only when TextureOf runs, so it must not be read after this line.
    D3DTexture* t = IsTextureKind(args[0]) ? TextureOf(args[0], &invalidEntry) : nullptr;
    if (t) Value_SetReal(result, 1.0 / double(width ? t->Width() : t->Height()));
}
BUILTIN(F_TextureGetTexelWidth) { TexelSize(result, args, true); }
BUILTIN(F_TextureGetTexelHeight) { TexelSize(result, args, false); }

BUILTIN(F_ShadersAreSupported)
{
    Value_SetReal(result, 0);
    if (!Count(argc, 0, "shaders_are_supported")) return;
    gfx::Device* d = GR_Device();
    if (!d) return;
    gfx::Caps caps;
    d->GetCaps(&caps);
    // Direct3D keeps the shader version in the low word as major * 256 + minor, so 0x200 is 2.0
    // and 0x300 passes as well. The mask removes the marker in the high word, and both shader
    // types must qualify.
    bool ok = (caps.vertexShaderVersion & 0xFFFF) >= 0x200 && (caps.pixelShaderVersion & 0xFFFF) >= 0x200;
    Value_SetReal(result, ok ? 1 : 0);
}

// Each row ties a script name to its handler. The -1 marks the two setters with a varying argument
// count, which check for two to five themselves.
const BuiltinRow kShaderBuiltins[] = {
    {"shader_set", F_ShaderSet, 1, false},
    {"shader_reset", F_ShaderReset, 1, false},
    {"shader_is_compiled", F_ShaderIsCompiled, 1, false},
    {"shader_get_uniform", F_ShaderGetUniform, 2, false},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2, false},
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1, false},
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1, false},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, false},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, false},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, false},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, false},
    {"texture_set_stage", F_TextureSetStage, 2, false},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1, false},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1, false},
    {"shaders_are_supported", F_ShadersAreSupported, 0, false},
};

}  // namespace

void Shader_RegisterBuiltins() { Function_AddTable(kShaderBuiltins); }
