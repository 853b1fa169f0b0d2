// The 2-D drawing layer below the draw_* built-ins: the draw state (draw colour and alpha,
// circle precision, the user-primitive store) and the primitives, each written straight into
// the vertex batch.
//
// Coordinates are room units as floats; colours are engine colours (0x00BBGGRR) unless a name
// says ARGB. Most primitives add the primitive offset (g_PrimitiveOffsetX/Y, normally 1.0) to
// some of their coordinates, exactly as each function's comment says.
#pragma once
#include "graphics/texture_slots.h"
#include <cstdint>

struct TexturePageEntry;

struct DrawState {
    uint32_t colour = 0xFF000000u;  // ARGB with the draw alpha on top
    uint8_t alpha = 255;
    int circlePrecision = 24;
    float cosTable[65], sinTable[65];
    static constexpr int kMaxPrimitiveVertices = 1001;
    int primitiveCount = 0;
    int primitiveKind = 0;
    TextureId primitiveTexture = -1;
    TexturePageEntry* primitiveEntry = nullptr;
    float pageWidth = 0, pageHeight = 0;
};
extern DrawState g_DrawState;

// Engine colour and alpha byte to the device's ARGB word (red and blue change places).
inline uint32_t Draw_ToARGB(uint32_t colour, uint32_t alphaByte)
{
    return alphaByte << 24 | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}
// Alpha 0..1 to a byte: clamped, then truncated (0.5 gives 127).
uint8_t Draw_AlphaByte(double alpha);

void Draw_Init();
void Draw_SetColour(uint32_t colour);
void Draw_SetAlpha(float alpha);
// The draw colour as an engine colour with the alpha byte still in bits 24..31.
uint32_t Draw_GetColour();
float Draw_GetAlpha();
// Flush, then clear the target with an ARGB-over-engine colour (alpha in bits 24..31).
void Draw_Clear(uint32_t colour);
void Draw_ClearAlpha(uint32_t colour, float alpha);
void Draw_SetCirclePrecision(int precision);

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Circle(float x, float y, float radius, bool outline);
void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerWidth, float cornerHeight,
                          uint32_t centre, uint32_t edge, bool outline);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int direction, bool showBack, bool showBorder);

// A primitive's texture value resolved: the slot to bind and, for a page-entry handle, the entry
// and its page's size (texture coordinates then map into the entry's rectangle).
struct PrimitiveTexture {
    TextureId slot = -1;
    TexturePageEntry* entry = nullptr;
    float pageWidth = 0, pageHeight = 0;
};
// False for a value that is neither -1, a slot in use, nor a live page-entry handle.
bool PrimitiveTexture_Resolve(TextureId texture, PrimitiveTexture* out);
// u and v (0..1 over the entry) to the page's coordinates; unchanged without an entry.
void PrimitiveTexture_MapUV(const TexturePageEntry* entry, float pageWidth, float pageHeight, float* u, float* v);

// User primitives. Begin refuses ("Illegal texture supplied.", fatal) a texture that is neither
// a live slot, nor -1, nor a page-entry handle.
void Draw_PrimitiveBegin(int kind, TextureId texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, float alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, float alpha);
void Draw_PrimitiveEnd();
// The stored vertices of the primitive under construction (tests and path drawing).
const struct BatchVertex* Draw_PrimitiveVertices();

// Switches of the display built-ins: whether the game step runs the room draw pass (and the
// frame end presents), and the vector-sprite anti-aliasing settings.
struct DisplaySwitches {
    bool drawEvent = true;
    bool swfAA = false;
    float swfAALevel = 1.0f;
};
extern DisplaySwitches g_DisplaySwitches;
