#include "platform/hlsl_translate.h"
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <pthread.h>

namespace platform {
namespace {

// Direct3D 9 puts a vertex shader's POSITION output in the position register.
const char* kVertexPreamble = "#define POSITION SV_Position\n#define POSITION0 SV_Position\n";

const char* const kClipAdjustDeclaration = "uniform vec4 mv_ClipAdjust;\n";
const char* const kTranslatedMainCall = "    mv_translated_main();\n";
const char* kClipFixups = R"(
uniform vec4 mv_ClipAdjust;
void main()
{
    mv_translated_main();
    // Row 0 at the top, GL pixel centres moved onto Direct3D's, depth 0..1 onto -1..1.
    vec4 p = gl_Position;
    gl_Position = vec4(p.x + p.w * mv_ClipAdjust.x, -p.y + p.w * mv_ClipAdjust.y, 2.0 * p.z - p.w, p.w);
}
)";

// A pixel shader's VPOS input: Direct3D 9 gives the pixel's column and row, counted from the
// top-left pixel as 0 (GL's gl_FragCoord is at the pixel's centre, and every target is drawn
// with row 0 at the top, so its rows count from the top as well).
const char* const kPixelPositionName = "mv_PixelPosition";

// Turns the translation's VPOS input into a reading of gl_FragCoord.
bool ReadPixelPosition(std::string* glsl, unsigned components)
{
    const std::string name = kPixelPositionName;
    size_t at = glsl->find(" " + name + ";\n");
    if (at == std::string::npos) return false;
    size_t line = glsl->rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    // "in TYPE NAME;", or "flat in TYPE NAME;" for integers.
    const std::string qualifiers = glsl->substr(line, at - line);
    size_t in = qualifiers.rfind("in ");
    if (in == std::string::npos || (in > 0 && qualifiers[in - 1] != ' ')) return false;
    // Made as the declared type (a float or an integer vector), the components past y 0.
    static const char* const kValues[] = {"gl_FragCoord.x - 0.5", "gl_FragCoord.xy - vec2(0.5)",
                                          "gl_FragCoord.xy - vec2(0.5), 0.0", "gl_FragCoord.xy - vec2(0.5), 0.0, 0.0"};
    const std::string type = qualifiers.substr(in + 3);
    std::string value = type + "(" + kValues[std::clamp(components, 1u, 4u) - 1] + ")";
    glsl->replace(line, at + name.size() + 2 - line, "#define " + name + " " + value + "\n");
    return true;
}

struct Semantic {
    std::string name;  // upper case, without the index
    int index = 0;
};

Semantic ParseSemantic(const char* text)
{
    Semantic s;
    std::string t = text ? text : "";
    size_t end = t.size();
    while (end > 0 && isdigit(static_cast<unsigned char>(t[end - 1]))) --end;
    for (size_t i = 0; i < end; ++i) s.name += char(toupper(static_cast<unsigned char>(t[i])));
    if (end < t.size()) s.index = atoi(t.c_str() + end);
    if (s.name.rfind("SV_", 0) == 0) s.name = s.name.substr(3);
    if (s.name == "TARGET") s.name = "COLOR";
    return s;
}

int DeclUsage(const std::string& name)
{
    static const struct {
        const char* name;
        int usage;
    } kUsages[] = {{"POSITION", gfx::DECLUSAGE_POSITION}, {"BLENDWEIGHT", gfx::DECLUSAGE_BLENDWEIGHT},
                   {"BLENDINDICES", gfx::DECLUSAGE_BLENDINDICES}, {"NORMAL", gfx::DECLUSAGE_NORMAL},
                   {"PSIZE", gfx::DECLUSAGE_PSIZE}, {"TEXCOORD", gfx::DECLUSAGE_TEXCOORD},
                   {"TANGENT", gfx::DECLUSAGE_TANGENT}, {"BINORMAL", gfx::DECLUSAGE_BINORMAL},
                   {"TESSFACTOR", gfx::DECLUSAGE_TESSFACTOR}, {"POSITIONT", gfx::DECLUSAGE_POSITIONT},
                   {"COLOR", gfx::DECLUSAGE_COLOR}, {"FOG", gfx::DECLUSAGE_FOG}, {"DEPTH", gfx::DECLUSAGE_DEPTH},
                   {"SAMPLE", gfx::DECLUSAGE_SAMPLE}};
    for (const auto& u : kUsages)
        if (name == u.name) return u.usage;
    return -1;
}

// Where each global was declared in the source, as a character offset: the constant table
// lists constants in declaration order, samplers among the rest.
using DeclarationOffsets = std::map<std::string, size_t>;

// The source with its comments blanked out (offsets, lines and columns kept).
std::string WithoutComments(const std::string& text)
{
    std::string out = text;
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '/' && out[i + 1] == '/') {
            while (i < out.size() && out[i] != '\n') out[i++] = ' ';
        } else if (out[i] == '/' && out[i + 1] == '*') {
            size_t end = out.find("*/", i + 2);
            end = end == std::string::npos ? out.size() : end + 2;
            for (; i < end; ++i)
                if (out[i] != '\n') out[i] = ' ';
            --i;
        }
    }
    return out;
}

// Calls visit with each symbol the parsed tree lists among its linker objects (the stage's
// global declarations).
template <typename Visit>
void ForEachLinkerSymbol(glslang::TIntermediate* tree, Visit visit)
{
    glslang::TIntermAggregate* root = tree && tree->getTreeRoot() ? tree->getTreeRoot()->getAsAggregate() : nullptr;
    if (!root) return;
    for (TIntermNode* node : root->getSequence()) {
        glslang::TIntermAggregate* objects = node->getAsAggregate();
        if (!objects || objects->getOp() != glslang::EOpLinkerObjects) continue;
        for (TIntermNode* object : objects->getSequence())
            if (glslang::TIntermSymbol* symbol = object->getAsSymbolNode()) visit(symbol);
    }
}

// Plain constants come from the parsed tree: the members of the global block carry their places.
void BlockMemberOffsets(glslang::TIntermediate* tree, const std::string& source, DeclarationOffsets* out)
{
    std::vector<size_t> lineStarts{0};
    for (size_t i = 0; i < source.size(); ++i)
        if (source[i] == '\n') lineStarts.push_back(i + 1);
    ForEachLinkerSymbol(tree, [&](glslang::TIntermSymbol* symbol) {
        if (symbol->getQualifier().storage != glslang::EvqUniform || !symbol->getType().isStruct()) return;
        for (const glslang::TTypeLoc& member : *symbol->getType().getStruct()) {
            int line = member.loc.line, column = member.loc.column;
            if (line < 1 || size_t(line) > lineStarts.size()) continue;
            out->emplace(member.type->getFieldName().c_str(), lineStarts[size_t(line) - 1] + size_t(std::max(column - 1, 0)));
        }
    });
}

// The samplers declared without a register(sN): the compiler gives them registers of its own.
void UnboundSamplers(glslang::TIntermediate* tree, std::set<std::string>* out)
{
    ForEachLinkerSymbol(tree, [&](glslang::TIntermSymbol* symbol) {
        if (symbol->getType().getBasicType() == glslang::EbtSampler && !symbol->getQualifier().hasBinding())
            out->insert(symbol->getName().c_str());
    });
}

bool IsWordChar(char ch) { return isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// Whether a word starts or ends at `at`.
bool WordBoundary(const std::string& text, size_t at)
{
    bool before = at > 0 && IsWordChar(text[at - 1]), after = at < text.size() && IsWordChar(text[at]);
    return before != after;
}

bool SameLetters(const std::string& text, size_t at, const std::string& word, bool anyCase)
{
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        char a = text[at + i], b = word[i];
        if (anyCase ? tolower(static_cast<unsigned char>(a)) != tolower(static_cast<unsigned char>(b)) : a != b) return false;
    }
    return true;
}

// A sampler's declaration: its name after a sampler or texture type, else its first mention
// (a global is declared before it is used); the end of the source when not found. One pass
// over the text for each: a game's source can hold runs of any length.
size_t SamplerOffset(const std::string& source, const std::string& name)
{
    const size_t size = source.size();
    for (size_t at = 0; at < size; ++at) {
        if (!WordBoundary(source, at) || !(SameLetters(source, at, "sampler", true) || SameLetters(source, at, "texture", true)))
            continue;
        size_t p = at;
        while (p < size && IsWordChar(source[p])) ++p;
        size_t spaces = p;
        while (p < size && isspace(static_cast<unsigned char>(source[p]))) ++p;
        if (p > spaces && SameLetters(source, p, name, true) && WordBoundary(source, p + name.size())) return p;
        at = p - 1;  // the run of word characters and spaces holds no other start
    }
    for (size_t at = source.find(name); at != std::string::npos; at = source.find(name, at + 1))
        if (WordBoundary(source, at) && WordBoundary(source, at + name.size())) return at;
    return size;
}

const EShMessages kHlslRules =
    EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);

EShLanguage LanguageOf(int stage) { return stage == gfx::SHADER_VERTEX ? EShLangVertex : EShLangFragment; }

// A shader of the stage over *source (which must outlive it), read as HLSL for SPIR-V.
void PrepareShader(glslang::TShader& shader, int stage, const char* const* source)
{
    shader.setStrings(source, 1);
    if (stage == gfx::SHADER_VERTEX) shader.setPreamble(kVertexPreamble);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, LanguageOf(stage), glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
}

// HLSL's fmod and % keep the sign of the dividend (x - y * trunc(x / y)), for integers as for
// floats. glslang makes both the floored remainder, which takes the divisor's sign and which
// the GLSL writer turns into mod() for floats and into %, undefined for negative operands, for
// integers; the truncated remainder is written as x - y * trunc(x / y) and x - y * (x / y).
void UseTruncatedRemainders(std::vector<unsigned>* spirv)
{
    const size_t kHeaderWords = 5;
    for (size_t at = kHeaderWords; at < spirv->size();) {
        unsigned& word = (*spirv)[at];
        unsigned words = word >> 16, op = word & 0xFFFFu;
        if (words == 0) break;
        if (op == SpvOpFMod) op = SpvOpFRem;
        else if (op == SpvOpSMod) op = SpvOpSRem;
        word = words << 16 | op;
        at += words;
    }
}

bool CompileToSpirv(int stage, const char* source, std::vector<unsigned>* spirv, std::string* messages,
                    DeclarationOffsets* offsets, std::set<std::string>* unboundSamplers)
{
    glslang::TShader shader(LanguageOf(stage));
    PrepareShader(shader, stage, &source);
    const EShMessages rules = kHlslRules;
    bool ok = shader.parse(GetDefaultResources(), 100, false, rules);
    *messages += shader.getInfoLog();
    if (!ok) return false;
    BlockMemberOffsets(shader.getIntermediate(), source, offsets);
    UnboundSamplers(shader.getIntermediate(), unboundSamplers);
    glslang::TProgram program;
    program.addShader(&shader);
    ok = program.link(rules);
    *messages += program.getInfoLog();
    // A text without the entry point links with only a warning, into a program that does nothing.
    if (!ok || program.getIntermediate(LanguageOf(stage))->getNumEntryPoints() == 0) return false;
    glslang::GlslangToSpv(*program.getIntermediate(LanguageOf(stage)), *spirv);
    UseTruncatedRemainders(spirv);
    return true;
}

struct RegisterCursor {
    uint32_t next[gfx::REGSET_COUNT] = {};
};

// Register and element counts stop at the largest count instead of wrapping to a small one.
uint32_t Saturated(uint64_t count) { return uint32_t(std::min<uint64_t>(count, UINT32_MAX)); }

uint32_t ArrayElements(spvc_type type)
{
    uint32_t elements = 1;
    for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(type); ++d)
        elements = Saturated(uint64_t(elements) * std::max<unsigned>(1, spvc_type_get_array_dimension(type, d)));
    return elements;
}

// The registers of one value of a non-structure member of a structure (the global block or a
// structure constant): its shape, register set and packing. Returns false for kinds that have
// no constant registers.
bool LeafShape(spvc_compiler c, spvc_type_id parent, unsigned member, spvc_type type, gfx::ProgramUniform* u,
               HlslConstant* k)
{
    switch (spvc_type_get_basetype(type)) {
    case SPVC_BASETYPE_FP32: u->set = gfx::REGSET_FLOAT; k->type = HLSL_FLOAT; break;
    case SPVC_BASETYPE_INT32: u->set = gfx::REGSET_INT; k->type = HLSL_INT; break;
    case SPVC_BASETYPE_UINT32:
    case SPVC_BASETYPE_BOOLEAN: u->set = gfx::REGSET_BOOL; k->type = HLSL_BOOL; break;
    default: return false;
    }
    unsigned columns = spvc_type_get_columns(type), vectorSize = spvc_type_get_vector_size(type);
    u->elements = ArrayElements(type);
    if (columns > 1) {
        // The source's rows are the translated matrix's columns; a row-major decoration in the
        // translation marks the source's default (column-major) packing.
        u->rows = columns;
        u->columns = vectorSize;
        bool columnPacked = spvc_compiler_has_member_decoration(c, parent, member, SpvDecorationRowMajor);
        u->registerPerRow = !columnPacked;
        k->constantClass = columnPacked ? HLSL_MATRIX_COLUMNS : HLSL_MATRIX_ROWS;
    } else {
        u->rows = 1;
        u->columns = vectorSize;
        k->constantClass = vectorSize > 1 ? HLSL_VECTOR : HLSL_SCALAR;
    }
    uint32_t perElement = u->rows > 1 ? (u->registerPerRow ? u->rows : u->columns) : 1;
    u->registerCount = Saturated(uint64_t(perElement) * u->elements);
    k->bytes = Saturated(uint64_t(u->rows) * u->columns * 4 * u->elements);
    return true;
}

// Registers one value of a structure takes, every member starting on a register of its own;
// kept per structure type, as a source can nest structures of many members many levels deep.
using StructureSizes = std::map<spvc_type_id, uint32_t>;
uint32_t MemberRegisters(spvc_compiler c, spvc_type_id parent, unsigned member, StructureSizes* sizes);

uint32_t StructureRegisters(spvc_compiler c, spvc_type_id structId, StructureSizes* sizes)
{
    auto known = sizes->find(structId);
    if (known != sizes->end()) return known->second;
    uint64_t used = 0;
    spvc_type structType = spvc_compiler_get_type_handle(c, structId);
    for (unsigned m = 0; m < spvc_type_get_num_member_types(structType); ++m)
        used += MemberRegisters(c, structId, m, sizes);
    return (*sizes)[structId] = Saturated(used);
}

uint32_t MemberRegisters(spvc_compiler c, spvc_type_id parent, unsigned member, StructureSizes* sizes)
{
    spvc_type type = spvc_compiler_get_type_handle(c, spvc_type_get_member_type(spvc_compiler_get_type_handle(c, parent), member));
    if (spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT)
        return Saturated(uint64_t(StructureRegisters(c, spvc_type_get_base_type_id(type), sizes)) * ArrayElements(type));
    gfx::ProgramUniform u;
    HlslConstant shape;
    return LeafShape(c, parent, member, type, &u, &shape) ? u.registerCount : 0;
}

// Lays out member `member` of structure `parent` from float register `base` on (every member of
// a structure starts on a register of its own), adding what the program reads to `out`.
// Returns the registers it takes. Only what starts inside the register file is listed: no
// register past it is ever uploaded, so the program reads those members as 0 either way.
uint32_t LayoutStructureMember(spvc_compiler c, spvc_type_id parent, unsigned member, const std::string& glslName,
                               int stage, uint32_t base, std::vector<gfx::ProgramUniform>* out, StructureSizes* sizes)
{
    if (base >= gfx::MAX_SHADER_REGISTERS) return MemberRegisters(c, parent, member, sizes);
    spvc_type_id typeId = spvc_type_get_member_type(spvc_compiler_get_type_handle(c, parent), member);
    spvc_type type = spvc_compiler_get_type_handle(c, typeId);
    if (spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT) {
        spvc_type_id structId = spvc_type_get_base_type_id(type);
        spvc_type structType = spvc_compiler_get_type_handle(c, structId);
        uint32_t elements = ArrayElements(type), perElement = StructureRegisters(c, structId, sizes);
        bool array = spvc_type_get_num_array_dimensions(type) > 0;
        for (uint64_t e = 0, at = base; e < elements && perElement > 0 && at < gfx::MAX_SHADER_REGISTERS; ++e, at += perElement) {
            std::string element = array ? glslName + "[" + std::to_string(e) + "]" : glslName;
            uint64_t used = 0;
            for (unsigned m = 0; m < spvc_type_get_num_member_types(structType); ++m)
                used += LayoutStructureMember(c, structId, m, element + "." + spvc_compiler_get_member_name(c, structId, m),
                                              stage, Saturated(at + used), out, sizes);
        }
        return Saturated(uint64_t(perElement) * elements);
    }
    gfx::ProgramUniform u;
    HlslConstant shape;
    if (!LeafShape(c, parent, member, type, &u, &shape)) return 0;
    u.glslName = glslName;
    u.stage = stage;
    u.registerIndex = base;
    // Integers and booleans inside a structure live in the structure's float registers.
    u.integerFromFloat = u.set != gfx::REGSET_FLOAT;
    out->push_back(u);
    return u.registerCount;
}

// One global constant of the block: its shape and what the program reads; registers are given
// later, once the table is in declaration order.
bool DescribeConstant(spvc_compiler c, spvc_type_id block, unsigned member, const std::string& instance, int stage,
                      HlslConstant* k)
{
    spvc_type type = spvc_compiler_get_type_handle(c, spvc_type_get_member_type(spvc_compiler_get_type_handle(c, block), member));
    k->name = spvc_compiler_get_member_name(c, block, member);
    gfx::ProgramUniform& u = k->uniform;
    u.glslName = instance + "." + k->name;
    u.stage = stage;
    if (spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT) {
        // Laid out from register 0 here and moved to the constant's first register later.
        StructureSizes sizes;
        u.registerCount = LayoutStructureMember(c, block, member, u.glslName, stage, 0, &k->programUniforms, &sizes);
        if (u.registerCount == 0) return false;
        u.set = gfx::REGSET_FLOAT;
        u.rows = 1;
        u.columns = 4;
        u.elements = ArrayElements(type);
        k->constantClass = HLSL_STRUCT;
        k->type = HLSL_VOID;
        k->bytes = Saturated(uint64_t(u.registerCount) * 16);
        return true;
    }
    if (!LeafShape(c, block, member, type, &u, k)) return false;
    k->programUniforms.push_back(u);
    return true;
}

// Gives each constant (in table order) the next free registers of its set.
void AssignRegisters(std::vector<HlslConstant>* constants)
{
    RegisterCursor cursor;
    for (HlslConstant& k : *constants) {
        if (k.uniform.sampler) continue;
        uint32_t first = cursor.next[k.uniform.set];
        cursor.next[k.uniform.set] += k.uniform.registerCount;
        k.uniform.registerIndex = first;
        for (gfx::ProgramUniform& u : k.programUniforms) u.registerIndex += first;
    }
}

// The ids of the variables the entry point really uses.
std::vector<spvc_variable_id> ActiveVariables(spvc_compiler c, spvc_resource_type kind)
{
    std::vector<spvc_variable_id> ids;
    spvc_set active = nullptr;
    spvc_resources resources = nullptr;
    if (spvc_compiler_get_active_interface_variables(c, &active) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources_for_active_variables(c, &resources, active) != SPVC_SUCCESS)
        return ids;
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
    for (size_t i = 0; i < count; ++i) ids.push_back(list[i].id);
    return ids;
}

// The translation proper, on whatever stack the caller gives it.
HlslStage TranslateHere(int stage, const char* source)
{
    HlslStage result;
    std::vector<unsigned> spirv;
    DeclarationOffsets offsets;
    std::set<std::string> unboundSamplers;
    if (!CompileToSpirv(stage, source, &spirv, &result.messages, &offsets, &unboundSamplers)) return result;
    const std::string clean = WithoutComments(source);

    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) {
        result.messages += "could not translate the shader\n";
        return result;
    }
    spvc_parsed_ir ir = nullptr;
    spvc_compiler c = nullptr;
    spvc_compiler_options options = nullptr;
    spvc_resources resources = nullptr;
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &c) !=
            SPVC_SUCCESS ||
        spvc_compiler_create_compiler_options(c, &options) != SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(c, &resources) != SPVC_SUCCESS) {
        result.messages += spvc_context_get_last_error_string(context);
        spvc_context_destroy(context);
        return result;
    }
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS, SPVC_TRUE);
    spvc_compiler_install_compiler_options(c, options);

    const char* tag = stage == gfx::SHADER_VERTEX ? "VS" : "PS";
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;

    // Stage variables by semantic.
    unsigned pixelPositionComponents = 0;  // of a VPOS input, 0 for none
    auto stageVariables = [&](spvc_resource_type kind, bool input) {
        spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            spvc_variable_id id = list[i].id;
            if (spvc_compiler_has_decoration(c, id, SpvDecorationBuiltIn)) continue;
            Semantic s = ParseSemantic(spvc_compiler_get_decoration_string(c, id, SpvDecorationHlslSemanticGOOGLE));
            std::string name = s.name + std::to_string(s.index);
            if (stage == gfx::SHADER_VERTEX && input) {
                int usage = DeclUsage(s.name);
                // An index past the byte the declaration holds names no stream (not the one it wraps to).
                bool known = usage >= 0 && s.index >= 0 && s.index <= UINT8_MAX;
                int location = known ? gfx::VertexAttribute_Location(uint8_t(usage), uint8_t(s.index)) : -1;
                if (location < 0) {
                    result.messages += "vertex input semantic " + name + " has no vertex attribute\n";
                    location = gfx::MAX_VERTEX_ATTRIBUTES - 1;
                }
                spvc_compiler_set_decoration(c, id, SpvDecorationLocation, unsigned(location));
                spvc_compiler_set_name(c, id, ("mv_in_" + name).c_str());
            } else if (stage == gfx::SHADER_PIXEL && input && s.name == "VPOS") {
                // The pixel's own position, not a value from the vertex stage: filled in below.
                spvc_compiler_unset_decoration(c, id, SpvDecorationLocation);
                spvc_compiler_set_name(c, id, kPixelPositionName);
                spvc_type type = spvc_compiler_get_type_handle(c, list[i].type_id);
                pixelPositionComponents = spvc_type_get_vector_size(type);
            } else if (stage == gfx::SHADER_PIXEL && !input) {
                spvc_compiler_set_decoration(c, id, SpvDecorationLocation, unsigned(s.index));
                spvc_compiler_set_name(c, id, ("mv_out_" + name).c_str());
            } else {
                // Between the stages: linked by name.
                spvc_compiler_unset_decoration(c, id, SpvDecorationLocation);
                spvc_compiler_set_name(c, id, ("mv_var_" + name).c_str());
            }
        }
    };
    stageVariables(SPVC_RESOURCE_TYPE_STAGE_INPUT, true);
    stageVariables(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, false);

    // The values passed between the stages that the linker matches: every output of the
    // vertex stage, the inputs the pixel stage really reads.
    auto addVaryings = [&](spvc_resource_type kind, const std::vector<spvc_variable_id>* only) {
        spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            spvc_variable_id id = list[i].id;
            if (spvc_compiler_has_decoration(c, id, SpvDecorationBuiltIn)) continue;
            if (only && std::find(only->begin(), only->end(), id) == only->end()) continue;
            if (strcmp(spvc_compiler_get_name(c, id), kPixelPositionName) == 0) continue;
            spvc_type type = spvc_compiler_get_type_handle(c, list[i].type_id);
            result.varyings.push_back({spvc_compiler_get_name(c, id), int(spvc_type_get_basetype(type)),
                                       spvc_type_get_vector_size(type) * std::max(1u, spvc_type_get_columns(type))});
        }
    };
    if (stage == gfx::SHADER_VERTEX) {
        addVaryings(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, nullptr);
    } else {
        std::vector<spvc_variable_id> read = ActiveVariables(c, SPVC_RESOURCE_TYPE_STAGE_INPUT);
        addVaryings(SPVC_RESOURCE_TYPE_STAGE_INPUT, &read);
    }

    // The constant table: the globals the code reads, in declaration order, samplers among them.
    std::vector<std::pair<size_t, HlslConstant>> table;
    StructureSizes declaredSizes;
    uint64_t declared = 0;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        std::string instance = std::string("mv_") + tag + "_globals" + std::to_string(i);
        spvc_compiler_set_name(c, list[i].id, instance.c_str());
        spvc_compiler_set_name(c, list[i].base_type_id, (std::string("mv_") + tag + "_Globals" + std::to_string(i)).c_str());
        const spvc_buffer_range* ranges = nullptr;
        size_t rangeCount = 0;
        spvc_compiler_get_active_buffer_ranges(c, list[i].id, &ranges, &rangeCount);
        spvc_type block = spvc_compiler_get_type_handle(c, list[i].base_type_id);
        unsigned members = spvc_type_get_num_member_types(block);
        for (unsigned m = 0; m < members; ++m) {
            declared = Saturated(declared + MemberRegisters(c, list[i].base_type_id, m, &declaredSizes));
            bool read = std::any_of(ranges, ranges + rangeCount, [m](const spvc_buffer_range& r) { return r.index == m; });
            HlslConstant k;
            if (!read || !DescribeConstant(c, list[i].base_type_id, m, instance, stage, &k)) continue;
            auto at = offsets.find(k.name);
            table.emplace_back(at == offsets.end() ? clean.size() : at->second, std::move(k));
        }
    }
    std::vector<spvc_variable_id> samplersRead = ActiveVariables(c, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE);
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        HlslConstant k;
        k.name = list[i].name;
        k.constantClass = HLSL_OBJECT;
        k.type = HLSL_SAMPLER2D;
        k.bytes = 4;
        gfx::ProgramUniform& u = k.uniform;
        u.stage = stage;
        u.sampler = true;
        u.registerIndex = spvc_compiler_get_decoration(c, list[i].id, SpvDecorationBinding);
        u.registerCount = 1;
        u.glslName = std::string("mv_") + tag + "_sampler_" + k.name;
        spvc_compiler_set_name(c, list[i].id, u.glslName.c_str());
        // Texture units are set through the program, not by a layout the driver may lack.
        spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationBinding);
        spvc_compiler_unset_decoration(c, list[i].id, SpvDecorationDescriptorSet);
        if (std::find(samplersRead.begin(), samplersRead.end(), list[i].id) == samplersRead.end()) continue;
        k.programUniforms.push_back(u);
        size_t at = SamplerOffset(clean, k.name);
        table.emplace_back(at, std::move(k));
    }
    std::stable_sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A sampler the code reads without naming its register takes the lowest one that no
    // register(sN) of the stage claims, in declaration order.
    std::set<uint32_t> samplerRegisters;
    for (const auto& entry : table)
        if (entry.second.uniform.sampler && !unboundSamplers.count(entry.second.name))
            samplerRegisters.insert(entry.second.uniform.registerIndex);
    for (auto& entry : table) {
        HlslConstant& k = entry.second;
        if (!k.uniform.sampler || !unboundSamplers.count(k.name)) continue;
        uint32_t free = 0;
        while (samplerRegisters.count(free)) ++free;
        samplerRegisters.insert(free);
        k.uniform.registerIndex = free;
        for (gfx::ProgramUniform& u : k.programUniforms) u.registerIndex = free;
    }
    for (auto& entry : table) result.constants.push_back(std::move(entry.second));
    AssignRegisters(&result.constants);
    result.declaredRegisters = uint32_t(declared);

    const char* text = nullptr;
    if (spvc_compiler_compile(c, &text) != SPVC_SUCCESS || !text) {
        result.messages += spvc_context_get_last_error_string(context);
        spvc_context_destroy(context);
        return result;
    }
    result.glsl = text;
    spvc_context_destroy(context);
    if (pixelPositionComponents > 0 && !ReadPixelPosition(&result.glsl, pixelPositionComponents)) {
        result.messages += "translated pixel shader does not declare its VPOS input\n";
        return result;
    }
    if (stage == gfx::SHADER_VERTEX) {
        size_t at = result.glsl.find("void main()");
        if (at == std::string::npos) {
            result.messages += "translated vertex shader has no entry point\n";
            return result;
        }
        result.glsl.replace(at, strlen("void main()"), "void mv_translated_main()");
        result.glsl += kClipFixups;
    }
    result.compiled = true;
    return result;
}

// The parser and the translator recurse once for each level of nesting, each unary operator,
// each "if" without braces and so on, a few kilobytes of stack each time: what one level costs
// is bounded, their number only by the length of the text. So they run on a thread whose stack
// grows with the text, the macros' expansion included; a text too long for such a stack is
// refused rather than overflowing the game's.
constexpr size_t kStackBase = 16u << 20;
constexpr size_t kStackPerSourceByte = 8u << 10;
constexpr size_t kLongestSource = (size_t(64) << 30) / kStackPerSourceByte;

// Runs `work` on a thread of its own with a stack of the given size; false when no such thread
// could be made.
template <typename Work> bool RunOnStack(size_t bytes, Work&& work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    bool made = pthread_attr_setstacksize(&attributes, bytes) == 0;
    pthread_t thread;
    auto trampoline = [](void* w) -> void* {
        (*static_cast<std::remove_reference_t<Work>*>(w))();
        return nullptr;
    };
    made = made && pthread_create(&thread, &attributes, trampoline, &work) == 0;
    pthread_attr_destroy(&attributes);
    if (made) pthread_join(thread, nullptr);
    return made;
}

size_t StackFor(size_t sourceBytes) { return kStackBase + sourceBytes * kStackPerSourceByte; }

// The length of the source once its macros are expanded, as far as they expand.
size_t ExpandedLength(int stage, const char* source)
{
    glslang::TShader shader(LanguageOf(stage));
    PrepareShader(shader, stage, &source);
    std::string expanded;
    glslang::TShader::ForbidIncluder includer;
    const EShMessages rules = kHlslRules;
    shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, rules, &expanded, includer);
    return expanded.size();
}

}  // namespace

HlslStage Hlsl_Translate(int stage, const char* source)
{
    HlslStage result;
    if (!source || !*source) {
        result.messages = "empty source";
        return result;
    }
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    size_t length = strlen(source), expanded = 0;
    bool ran = length <= kLongestSource &&
               RunOnStack(StackFor(length), [&] { expanded = ExpandedLength(stage, source); });
    ran = ran && expanded <= kLongestSource &&
          RunOnStack(StackFor(std::max(length, expanded)), [&] { result = TranslateHere(stage, source); });
    if (!ran) result.messages = "the shader source is too long to translate\n";
    return result;
}

std::string Hlsl_LinkStages(HlslStage* vertex, const HlslStage& pixel)
{
    std::string errors, declarations, zeros;
    for (const HlslVarying& in : pixel.varyings) {
        auto out = std::find_if(vertex->varyings.begin(), vertex->varyings.end(),
                                [&](const HlslVarying& v) { return v.name == in.name; });
        // Names are "mv_var_" and the semantic.
        std::string semantic = in.name.rfind("mv_var_", 0) == 0 ? in.name.substr(7) : in.name;
        if (out != vertex->varyings.end()) {
            if (out->baseType != in.baseType || out->components != in.components)
                errors += "pixel shader input " + semantic + " does not match the type the vertex shader writes\n";
            continue;
        }
        // Each stage compiles on its own, so a pair may leave a pixel input unwritten; it reads 0.
        static const struct {
            int baseType;
            const char *scalar, *vector, *qualifier;
        } kTypes[] = {{SPVC_BASETYPE_FP32, "float", "vec", ""},
                      {SPVC_BASETYPE_INT32, "int", "ivec", "flat "},
                      {SPVC_BASETYPE_UINT32, "uint", "uvec", "flat "}};
        auto type = std::find_if(std::begin(kTypes), std::end(kTypes), [&](const auto& t) { return t.baseType == in.baseType; });
        if (type == std::end(kTypes) || in.components < 1 || in.components > 4) {
            errors += "pixel shader input " + semantic + " is not written by the vertex shader\n";
            continue;
        }
        std::string glslType = in.components == 1 ? type->scalar : type->vector + std::to_string(in.components);
        declarations += std::string(type->qualifier) + "out " + glslType + " " + in.name + ";\n";
        zeros += "    " + in.name + " = " + glslType + "(0);\n";
    }
    if (!errors.empty() || declarations.empty()) return errors;
    size_t at = vertex->glsl.rfind(kClipAdjustDeclaration);
    size_t call = vertex->glsl.rfind(kTranslatedMainCall);
    if (at == std::string::npos || call == std::string::npos || call < at)
        return "the vertex shader does not write what the pixel shader reads\n";
    vertex->glsl.insert(call + strlen(kTranslatedMainCall), zeros);
    vertex->glsl.insert(at, declarations);
    return errors;
}

}  // namespace platform
