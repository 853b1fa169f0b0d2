// The stand-in for the HLSL compiler of Direct3D 9: one shader stage of Direct3D 9 HLSL
// (sampler2D/tex2D, POSITION/COLOR/TEXCOORDn semantics, register(sN)) turned into GLSL 330 for
// the GL back-end, with the table of its constants as the compiler's constant table lists them.
//
// glslang's HLSL front end (DX9-compatible mode) makes SPIR-V, and SPIRV-Cross writes GLSL with
// the global constants as plain uniforms. Stage variables are named by semantic so that the two
// stages link by name; vertex inputs sit at the locations of gfx::VertexAttribute_Location; the
// vertex stage ends with the device's clip-space fix-ups (uniform mv_ClipAdjust).
#pragma once
#include "graphics/device.h"
#include <string>
#include <vector>

namespace platform {

// Direct3D's constant classes and types, as the constant table reports them.
enum HlslConstantClass : int {
    HLSL_SCALAR = 0, HLSL_VECTOR = 1, HLSL_MATRIX_ROWS = 2, HLSL_MATRIX_COLUMNS = 3, HLSL_OBJECT = 4, HLSL_STRUCT = 5
};
enum HlslConstantType : int { HLSL_VOID = 0, HLSL_BOOL = 1, HLSL_INT = 2, HLSL_FLOAT = 3, HLSL_SAMPLER2D = 12 };

// One constant of the stage's table: a global the compiled code reads. Constants the code never
// reads are left out and take no registers, as the compiler's constant table leaves them out.
struct HlslConstant {
    std::string name;  // as declared in the source
    int constantClass = HLSL_SCALAR, type = HLSL_FLOAT;
    uint32_t bytes = 0;
    // Registers and shape of the whole constant. A structure is one constant whose members
    // each start on a register of their own; it counts as rows of four floats.
    gfx::ProgramUniform uniform;
    // What the GL program reads from those registers: the constant itself, or one entry per
    // member (and element) of a structure.
    std::vector<gfx::ProgramUniform> programUniforms;
};

// A value passed from the vertex to the pixel stage, named by semantic.
struct HlslVarying {
    std::string name;
    int baseType = 0;       // SPIR-V-Cross base type
    unsigned components = 0;
};

struct HlslStage {
    bool compiled = false;
    std::string messages;  // errors and warnings, empty when there were none
    std::string glsl;
    std::vector<HlslConstant> constants;  // in declaration order, samplers among the rest
    // Registers of every global constant the text declares, read or not (they all stay in the
    // translation as uniforms); stops at the largest count.
    uint32_t declaredRegisters = 0;
    // Vertex stage: the values it writes for the pixel stage; pixel stage: the values it reads.
    std::vector<HlslVarying> varyings;
};

// stage: gfx::SHADER_VERTEX or gfx::SHADER_PIXEL. Entry point "main". Warnings do not fail.
HlslStage Hlsl_Translate(int stage, const char* source);

// Fits a translated pair together for linking: a value the pixel stage reads that the vertex
// stage does not write is written as 0 by the vertex stage (each stage compiles on its own, so
// such pairs are valid). Returns the errors the linker would meet (a value written with another
// type than the pixel stage reads); empty when the pair fits.
std::string Hlsl_LinkStages(HlslStage* vertex, const HlslStage& pixel);

}  // namespace platform
