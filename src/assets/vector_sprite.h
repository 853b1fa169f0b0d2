// Vector sprites: pre-tessellated vector artwork (shape and bitmap items placed, frame by frame,
// with a transform, a colour transform and optional clipping). Lengths inside the data are
// twips (1/20 pixel). The reader checks every count and index against the data, so a bad file
// or record fails to load instead of being read out of bounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "graphics/matrix.h"

enum VectorItemKind : int32_t { VECTOR_ITEM_NONE = 0, VECTOR_ITEM_SHAPE = 1, VECTOR_ITEM_BITMAP = 2 };
enum VectorStyleKind : int32_t { VECTOR_STYLE_NONE = 0, VECTOR_STYLE_SOLID = 1, VECTOR_STYLE_GRADIENT = 2,
                                 VECTOR_STYLE_BITMAP = 3 };

// The largest vertex table a mesh may have: drawing transforms into scratch tables of this size.
constexpr size_t kVectorMaxVertices = 65536;

struct VectorGradientStop {
    int32_t position = 0;  // 0..255
    uint32_t colour = 0;   // 0xAARRGGBB
};

struct VectorStyle {
    int32_t kind = VECTOR_STYLE_NONE;
    uint32_t colour = 0;       // solid: 0xAARRGGBB
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t fillKind = 0;      // bitmap fill: 0 and 2 repeat, others clamp
    int32_t bitmapItem = -1;   // position of the bitmap item, -1 when none was found
    Matrix matrix{};           // shape twips to gradient square or bitmap pixels
    std::vector<VectorGradientStop> stops;
    int32_t texture = -1;      // gradient texture slot
};

// A list of (x, y) points and index lists; indices are already checked against the points.
struct VectorMesh {
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> fillVertices, lineVertices, fillNormals, lineNormals;  // x, y pairs
    std::vector<uint16_t> edges, fillTriangles, lineTriangles, fillEdges, lineEdges;
};

struct VectorPart {
    std::vector<VectorStyle> styles;
    std::vector<uint32_t> lineColours;  // 0xAARRGGBB
    std::vector<VectorMesh> meshes;
};

struct VectorItem {
    int32_t kind = VECTOR_ITEM_NONE;
    int32_t id = 0;
    float bounds[4] = {};  // shape: left, right, top, bottom in twips
    std::vector<VectorPart> parts;
    // Bitmap items: the decoded 0xAARRGGBB pixels until the texture is made, then the slot.
    int32_t format = 0;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    int32_t texture = -1;
};

// One placed item. Colour sets are in the order blue, green, red, alpha.
struct VectorInstance {
    bool visible = true;
    int32_t item = -1;
    int32_t depth = 0, clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};
    int32_t add[4] = {};
    int32_t fringeAdd[4] = {};  // blue 0, then the green, red and alpha adds
    float bounds[4] = {};       // pixels
    Matrix matrix{};            // twips of the item to twips of the sprite
};

struct VectorFrame {
    float bounds[4] = {};  // left, right, top, bottom in pixels
    std::vector<VectorInstance> instances;
};

struct VectorData {
    int32_t version = 4;
    std::vector<VectorItem> items;
    float bounds[4] = {};  // left, right, top, bottom in pixels
    std::vector<VectorFrame> frames;
    int32_t maskWidth = 0, maskHeight = 0;
    std::vector<std::vector<uint8_t>> maskRuns;
    // How many bytes of the given data the artwork took.
    uint64_t bytesRead = 0;
};

// Reads vector data. False, with the reason in *why, when the data does not hold together;
// bitmap items are decoded here (no texture is made).
bool Vector_Parse(const uint8_t* data, size_t size, VectorData* out, std::string* why);
// Texture slots for the gradient styles and bitmap items; the decoded pixels are dropped.
void Vector_CreateTextures(VectorData& data);
void Vector_FreeTextures(VectorData& data);

// The colour of a gradient at position 0..255 (0 without a style or stops).
uint32_t GradientRamp_Lookup(const VectorStyle* style, int32_t position);
// The pixels of a gradient's texture: 256 x 1 for linear, 64 x 64 for radial, none otherwise.
std::vector<uint32_t> Vector_GradientPixels(const VectorStyle& style, int32_t* width, int32_t* height);

// a when b <= 0, else the fractional part of a / b times b, in single precision.
float Sprite_WrapOffset(float a, float b);
