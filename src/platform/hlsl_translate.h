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
enum HlslConstantClass : int { HLSL_SCALAR = 0, HLSL_VECTOR = 1, HLSL_MATRIX_ROWS = 2, HLSL_MATRIX_COLUMNS = 3, HLSL_OBJECT = 4 };
enum HlslConstantType : int { HLSL_BOOL = 1, HLSL_INT = 2, HLSL_FLOAT = 3, HLSL_SAMPLER2D = 12 };

struct HlslConstant {
    std::string name;  // as declared in the source
    int constantClass = HLSL_SCALAR, type = HLSL_FLOAT;
    uint32_t bytes = 0;
    gfx::ProgramUniform uniform;  // registers, shape and the name in the GLSL text
};

struct HlslStage {
    bool compiled = false;
    std::string messages;  // errors and warnings, empty when there were none
    std::string glsl;
    std::vector<HlslConstant> constants;  // declaration order, then the samplers
};

// stage: gfx::SHADER_VERTEX or gfx::SHADER_PIXEL. Entry point "main". Warnings do not fail.
HlslStage Hlsl_Translate(int stage, const char* source);

}  // namespace platform
