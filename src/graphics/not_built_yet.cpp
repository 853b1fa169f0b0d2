// Minimal bodies for services of other graphics work that the device layer calls. Each owner
// replaces its bodies here with the real ones in its own file.
#include "graphics/batch.h"
#include "graphics/debug_overlay.h"
#include "graphics/shader.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "graphics/vertex_buffer.h"

// not built yet: shaders.
CShader* Shader_Current() { return nullptr; }
void Shader_Apply(CShader*) {}
void ShaderProgram_SetMatrices(CShader*, const Matrix*) {}

// not built yet: script vertex buffers and the vertex-format table.
void VertexBuffer_ReleaseDeviceBuffers() {}
uint32_t VertexFormat_Stride(uint32_t) { return 0; }
