// Script vertex formats: the layouts scripts describe with vertex_format_begin ... end.
// A format is reference counted: the table holds one reference while its id is alive and every
// vertex buffer built with it holds one, so a deleted id never leaves a buffer with a freed layout.
#pragma once
#include "graphics/device.h"
#include <cstdint>
#include <vector>

constexpr int32_t kVertexFormatIdBase = 0x1000000;

struct VertexFormatElement {
    int32_t offset = 0, type = 0, usage = 0;
    uint32_t bit = 0;
};

struct VertexFormat {
    int32_t id = 0;
    std::vector<VertexFormatElement> elements;
    gfx::VertexDeclaration* declaration = nullptr;  // none when the device could not make it
    uint32_t mask = 0;
    int32_t stride = 0;
    int refs = 1;
};

// Size in bytes of element types 1..6 (0 for others).
int32_t VertexFormat_TypeSize(int32_t type);
VertexFormat* VertexFormat_Get(int32_t id);
void VertexFormat_AddRef(VertexFormat* format);
void VertexFormat_Release(VertexFormat* format);
// The declaration of a live format id (none otherwise).
gfx::VertexDeclaration* VertexFormat_Declaration(uint32_t id);
// The format's own declaration, made on first use when the format was ended without a device.
gfx::VertexDeclaration* VertexFormat_Layout(VertexFormat* format);
void VertexFormat_FreeAll();
void VertexFormat_Reset();

// The construction steps behind the built-ins; each returns the error text or null.
const char* VertexFormat_Begin();
const char* VertexFormat_AddElement(int32_t type, int32_t usage);  // type/usage already checked
bool VertexFormat_Building();
bool VertexFormat_Full();
int32_t VertexFormat_End();
// False when no format has that id.
bool VertexFormat_Delete(int32_t id);

void VertexFormat_RegisterBuiltins();
