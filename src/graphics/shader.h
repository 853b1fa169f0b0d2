// Shaders: the shader table read from the game data, the pending and current shader, the
// programs compiled from each shader's Direct3D 9 HLSL pair, their uniform tables and the
// writes of uniform values into the device's constant registers.
#pragma once
#include "graphics/device.h"
#include "graphics/matrix.h"
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GameDataReader;

// One constant of a compiled program: vertex-stage constants first, then pixel-stage ones.
struct ShaderUniform {
    std::string name;
    bool vertex = true;
    int32_t registerSet = 0;  // gfx::REGSET_*
    int32_t registerIndex = 0, registerCount = 0;
    int32_t constantClass = 0, type = 0, bytes = 0;
    int32_t columns = 1, rows = 1, valuesPerElement = 1, elements = 1;
};

struct ShaderProgram {
    std::vector<ShaderUniform> uniforms;
    std::string vertexText, fragmentText;  // the translation, made into a device program on first bind
    std::vector<gfx::ProgramUniform> deviceUniforms;
    uint32_t declaredRegisters[2] = {};  // per stage, as gfx::ProgramDesc
    gfx::Program* deviceProgram = nullptr;
    gfx::Device* device = nullptr;  // the device that made deviceProgram
};

enum ShaderBuiltinSlot : int { SHADER_BASE_TEXTURE = 0, SHADER_MATRICES, SHADER_LIGHTS_DIRECTION, SHADER_LIGHTS_POSRANGE,
                               SHADER_LIGHTS_COLOUR, SHADER_AMBIENT_COLOUR, SHADER_LIGHTING_ENABLED, SHADER_BUILTIN_COUNT };

struct CShader {
    int32_t index = 0;
    const char* name = nullptr;
    int32_t type = 0;
    const char* sources[8] = {};
    const uint8_t* blobs[4] = {};
    uint32_t blobSizes[4] = {};
    const uint8_t* extraBlobs[2] = {};
    std::optional<std::string> errorText;  // none: compiled
    int32_t errorStage = 0;                // 0 vertex, 1 fragment
    std::vector<const char*> attributes;
    ShaderProgram* program = nullptr;
    int32_t builtins[SHADER_BUILTIN_COUNT] = {-1, -1, -1, -1, -1, -1, -1};
};

struct ShaderBlobs {
    const uint8_t* blobs[4] = {};
    uint32_t sizes[4] = {};
    const uint8_t* extra[2] = {};
};

// The table. Empty SHDR entries keep their index as an empty slot.
bool Shader_Load(GameDataReader& reader, uint32_t body, uint32_t length);
CShader* Shader_Add(const char* name, int32_t type, const char* const sources[8], const ShaderBlobs& blobs,
                    const std::vector<const char*>& attributes);
// Compiles an added shader; a missing or empty source pair becomes the error "Invalid shader".
bool Shader_Compile(CShader* shader);
CShader* Shader_Get(int index);
bool Shader_Exists(int index);
int Shader_Count();
int Shader_Find(const char* name);
// The name of the shader's record; null outside the table or for an empty slot.
const char* Shader_GetName(int index);
// Unbinds, releases every program and empties the table (a new load, the end of the game).
void Shader_Clear();

// The pending / current shader.
void Shader_SetPending(CShader* shader);
CShader* Shader_Pending();
CShader* Shader_Current();
bool Shader_Dirty();
// Makes the pending shader current and binds it (with its built-in uniforms).
void Shader_Apply();
// Makes a shader (or none) pending and current at once.
void Shader_Apply(CShader* shader);

// Programs.
bool ShaderProgram_Compile(CShader* shader);
void Shader_ReleaseResources(CShader* shader);
void ShaderProgram_Bind(CShader* shader);
int ShaderProgram_FindUniform(const CShader* shader, const char* name);
int ShaderProgram_FindSampler(const CShader* shader, const char* name);
bool ShaderProgram_SetFloats(int uniform, int count, const float values[4]);
bool ShaderProgram_SetInts(int uniform, int count, const int32_t values[4]);
bool ShaderProgram_SetBools(int uniform, int count, const int32_t values[4]);
bool ShaderProgram_SetFloatArray(int uniform, int count, const float* values);
bool ShaderProgram_SetIntArray(int uniform, int count, const int32_t* values);
bool ShaderProgram_SetMatrices(int uniform, int matrices, const float* values);
// The five matrix slots (view, projection, world, world-view, world-view-projection) to mv_Matrices.
void ShaderProgram_SetMatrices(CShader* shader, const Matrix* slots);

// The fixed-function lights of the device (what the d3d_light_* built-ins define).
void GR_LightDefineAmbient(uint32_t colour);
void GR_LightDefineDirection(int index, float dx, float dy, float dz, uint32_t colour);
void GR_LightDefinePoint(int index, float x, float y, float z, float range, uint32_t colour);
void GR_LightEnable(int index, bool enable);

void Shader_RegisterBuiltins();
