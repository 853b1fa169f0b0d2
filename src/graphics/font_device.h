// What the font and text code needs from the device, textures and sprites, in one place, so the
// layout and the glyph cache stay testable without a device.
#pragma once
#include <cstdint>

class D3DTexture;
struct GlyphQuad;

// A blank page texture (B, G, R, A pixels) with its texture slot; null without a device.
D3DTexture* FontDevice_CreatePage(int width, int height, const uint8_t* pixels, int* slot);
void FontDevice_FreePage(D3DTexture* texture, int slot);
// Copies a rectangle of the page's memory pixels (page width wide) to the texture.
void FontDevice_UploadRect(D3DTexture* texture, const uint8_t* pagePixels, int pageWidth, int x, int y, int width,
                           int height);
// Flushes the vertex batch (quads already in it may still use a cell about to change).
void FontDevice_Flush();
// Texture size in texels; false (and 1, 1) when unknown.
bool FontDevice_TextureSize(D3DTexture* texture, int* width, int* height);
// The largest texture side the device takes.
int FontDevice_MaxTextureSide();
// The texture of a texture-page entry's page field (a texture slot once the pages have loaded);
// null when the slot holds nothing.
D3DTexture* FontDevice_PageTexture(int slot);
// Sends one glyph quad to the vertex batch at the current 2-D depth; false when the batch has
// no room.
bool FontDevice_BatchQuad(D3DTexture* texture, const GlyphQuad& quad);
// A texture slot for a white texture of width x height whose alpha is `alpha` (0 where null),
// cut to the largest texture side.
int FontDevice_CreateAlphaTexture(int width, int height, const uint8_t* alpha);
void FontDevice_FreeTextureSlot(int slot);

// The sprite services sprite fonts use. Frame bounds are the visible columns left..right of a
// frame. Replaced wholesale by tests.
struct FontSpriteServices {
    bool (*info)(int sprite, int* frames, int* width, int* height);
    bool (*frameBounds)(int sprite, int frame, int* left, int* right);
    // Draws a frame at (x, y): scales, angle in degrees, four corner colours (engine colours)
    // and alpha; as the sprite draw does (about the origin, colours[0]), or with `general` as
    // the general draw of the whole frame (its top-left at x, y).
    void (*draw)(int sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                 const uint32_t* colours, float alpha, bool general);
};
extern FontSpriteServices g_FontSprites;
