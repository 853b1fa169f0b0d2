// Shader programs (the parts the device layer calls).
#pragma once
#include "graphics/matrix.h"

struct CShader;

// The active shader, null when drawing uses the built-in programs.
CShader* Shader_Current();
// Makes a shader (or none) active.
void Shader_Apply(CShader* shader);
// Uploads the five matrix slots (view, projection, world, world-view, world-view-projection).
void ShaderProgram_SetMatrices(CShader* shader, const Matrix* slots);
