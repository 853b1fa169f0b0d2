#include "platform/hlsl_translate.h"
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>
#include <cctype>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// Direct3D 9 puts a vertex shader's POSITION output in the position register.
const char* kVertexPreamble = "#define POSITION SV_Position\n#define POSITION0 SV_Position\n";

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

bool CompileToSpirv(int stage, const char* source, std::vector<unsigned>* spirv, std::string* messages)
{
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
    EShLanguage language = stage == gfx::SHADER_VERTEX ? EShLangVertex : EShLangFragment;
    glslang::TShader shader(language);
    shader.setStrings(&source, 1);
    if (stage == gfx::SHADER_VERTEX) shader.setPreamble(kVertexPreamble);
    shader.setEntryPoint("main");
    shader.setSourceEntryPoint("main");
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    shader.setEnvTargetHlslFunctionality1();
    shader.setAutoMapBindings(true);
    shader.setAutoMapLocations(true);
    auto rules = EShMessages(EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslDX9Compatible);
    bool ok = shader.parse(GetDefaultResources(), 100, false, rules);
    *messages += shader.getInfoLog();
    if (!ok) return false;
    glslang::TProgram program;
    program.addShader(&shader);
    ok = program.link(rules);
    *messages += program.getInfoLog();
    if (!ok) return false;
    glslang::GlslangToSpv(*program.getIntermediate(language), *spirv);
    return true;
}

struct RegisterCursor {
    uint32_t next[gfx::REGSET_COUNT] = {};
};

// One global constant: its shape, packing and registers.
void AddConstant(spvc_compiler c, spvc_type_id structType, unsigned member, const std::string& instance, int stage,
                 RegisterCursor* cursor, std::vector<HlslConstant>* out)
{
    spvc_type_id typeId = spvc_type_get_member_type(spvc_compiler_get_type_handle(c, structType), member);
    spvc_type type = spvc_compiler_get_type_handle(c, typeId);
    spvc_basetype base = spvc_type_get_basetype(type);
    HlslConstant k;
    k.name = spvc_compiler_get_member_name(c, structType, member);
    gfx::ProgramUniform& u = k.uniform;
    u.glslName = instance + "." + k.name;
    u.stage = stage;
    switch (base) {
    case SPVC_BASETYPE_FP32: u.set = gfx::REGSET_FLOAT; k.type = HLSL_FLOAT; break;
    case SPVC_BASETYPE_INT32: u.set = gfx::REGSET_INT; k.type = HLSL_INT; break;
    case SPVC_BASETYPE_UINT32:
    case SPVC_BASETYPE_BOOLEAN: u.set = gfx::REGSET_BOOL; k.type = HLSL_BOOL; break;
    default: return;  // structures and other kinds are not addressable as registers here
    }
    unsigned columns = spvc_type_get_columns(type), vectorSize = spvc_type_get_vector_size(type);
    u.elements = 1;
    for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(type); ++d)
        u.elements *= std::max<unsigned>(1, spvc_type_get_array_dimension(type, d));
    if (columns > 1) {
        // The source's rows are the translated matrix's columns; a row-major decoration in the
        // translation marks the source's default (column-major) packing.
        u.rows = columns;
        u.columns = vectorSize;
        bool columnPacked = spvc_compiler_has_member_decoration(c, structType, member, SpvDecorationRowMajor);
        u.registerPerRow = !columnPacked;
        k.constantClass = columnPacked ? HLSL_MATRIX_COLUMNS : HLSL_MATRIX_ROWS;
    } else {
        u.rows = 1;
        u.columns = vectorSize;
        k.constantClass = vectorSize > 1 ? HLSL_VECTOR : HLSL_SCALAR;
    }
    uint32_t perElement = u.rows > 1 ? (u.registerPerRow ? u.rows : u.columns) : 1;
    u.registerCount = perElement * u.elements;
    u.registerIndex = cursor->next[u.set];
    cursor->next[u.set] += u.registerCount;
    k.bytes = u.rows * u.columns * 4 * u.elements;
    out->push_back(k);
}

}  // namespace

HlslStage Hlsl_Translate(int stage, const char* source)
{
    HlslStage result;
    if (!source || !*source) {
        result.messages = "empty source";
        return result;
    }
    std::vector<unsigned> spirv;
    if (!CompileToSpirv(stage, source, &spirv, &result.messages)) return result;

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
    auto stageVariables = [&](spvc_resource_type kind, bool input) {
        spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            spvc_variable_id id = list[i].id;
            if (spvc_compiler_has_decoration(c, id, SpvDecorationBuiltIn)) continue;
            Semantic s = ParseSemantic(spvc_compiler_get_decoration_string(c, id, SpvDecorationHlslSemanticGOOGLE));
            std::string name = s.name + std::to_string(s.index);
            if (stage == gfx::SHADER_VERTEX && input) {
                int usage = DeclUsage(s.name);
                int location = usage < 0 ? -1 : gfx::VertexAttribute_Location(uint8_t(usage), uint8_t(s.index));
                if (location < 0) {
                    result.messages += "vertex input semantic " + name + " has no vertex attribute\n";
                    location = gfx::MAX_VERTEX_ATTRIBUTES - 1;
                }
                spvc_compiler_set_decoration(c, id, SpvDecorationLocation, unsigned(location));
                spvc_compiler_set_name(c, id, ("mv_in_" + name).c_str());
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

    // Global constants, in declaration order, then samplers at their registers.
    RegisterCursor cursor;
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        std::string instance = std::string("mv_") + tag + "_globals" + std::to_string(i);
        spvc_compiler_set_name(c, list[i].id, instance.c_str());
        spvc_compiler_set_name(c, list[i].base_type_id, (std::string("mv_") + tag + "_Globals" + std::to_string(i)).c_str());
        spvc_type block = spvc_compiler_get_type_handle(c, list[i].base_type_id);
        unsigned members = spvc_type_get_num_member_types(block);
        for (unsigned m = 0; m < members; ++m) AddConstant(c, list[i].base_type_id, m, instance, stage, &cursor, &result.constants);
    }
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
        result.constants.push_back(k);
    }

    const char* text = nullptr;
    if (spvc_compiler_compile(c, &text) != SPVC_SUCCESS || !text) {
        result.messages += spvc_context_get_last_error_string(context);
        spvc_context_destroy(context);
        return result;
    }
    result.glsl = text;
    spvc_context_destroy(context);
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

}  // namespace platform
