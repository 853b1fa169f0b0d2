// Shader programs (the parts the device layer calls).
#pragma once
#include <cstdint>
#include "graphics/matrix.h"

struct CShader;

// The active shader, null when drawing uses the built-in programs.
CShader* Shader_Current();
// Makes a shader (or none) active.
void Shader_Apply(CShader* shader);
// Uploads the five matrix slots (view, projection, world, world-view, world-view-projection).
void ShaderProgram_SetMatrices(CShader* shader, const Matrix* slots);

// The shader table of the game data.
int32_t Shader_Count();
bool Shader_Exists(int32_t index);
// The name of the shader's record; null outside the table.
const char* Shader_GetName(int32_t index);
