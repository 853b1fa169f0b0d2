// The font code's road to the device: page textures, cell uploads and glyph quads.
#include "graphics/font_device.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include "assets/sprite.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"

D3DTexture* FontDevice_CreatePage(int width, int height, const uint8_t* pixels, int* slot)
{
    *slot = -1;
    D3DTexture* t = D3DTexture_Create(width, height, false, TEXFMT_ARGB);
    if (t && t->pixels) {
        int tw = t->Width(), rows = std::min(height, t->Height());
        int columns = std::min(width, tw);
        for (int row = 0; row < rows; ++row)
            memcpy(t->pixels + size_t(row) * tw * 4, pixels + size_t(row) * width * 4, size_t(columns) * 4);
        D3DTexture_UpdateRect(t, 0, 0, width, height);
    }
    // The page is the font's texture slot (font_get_texture); the slot owns it from here on.
    if (t) *slot = Texture_AddExisting(t, width, height);
    return t;
}

void FontDevice_FreePage(D3DTexture* texture, int slot)
{
    if (!texture) return;
    Batch_ForgetTexture(texture);
    // A slot table cleared since (a new device) no longer holds the page: it is freed directly.
    if (slot >= 0 && Texture_GetD3DTexture(slot) == texture) Texture_Free(slot);
    else D3DTexture_Free(texture);
}

void FontDevice_UploadRect(D3DTexture* t, const uint8_t* page, int pageWidth, int x, int y, int width, int height)
{
    if (!t || !t->pixels) return;
    int tw = t->Width(), th = t->Height();
    int right = std::min(x + width, tw), bottom = std::min(y + height, th);
    if (right <= x || bottom <= y) return;
    for (int row = y; row < bottom; ++row)
        memcpy(t->pixels + (size_t(row) * tw + x) * 4, page + (size_t(row) * pageWidth + x) * 4, size_t(right - x) * 4);
    D3DTexture_UpdateRect(t, x, y, right - x, bottom - y);
}

void FontDevice_Flush() { GraphicsFlush(); }

bool FontDevice_TextureSize(D3DTexture* t, int* width, int* height)
{
    if (!t) {
        *width = *height = 1;
        return false;
    }
    *width = t->Width();
    *height = t->Height();
    return true;
}

int FontDevice_MaxTextureSide() { return GR_GetMaxTextureSize(); }

// The TXTR reader has rewritten the entry's page number to a texture slot by the time fonts draw.
D3DTexture* FontDevice_PageTexture(int slot) { return Texture_GetD3DTexture(slot); }

bool FontDevice_BatchQuad(D3DTexture* texture, const GlyphQuad& q)
{
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, texture, 24, 6));
    if (!v) return false;
    float z = g_Transform.depth;
    static constexpr int kCorner[6] = {0, 1, 2, 2, 3, 0};
    for (int k = 0; k < 6; ++k) {
        int c = kCorner[k];
        v[k].x = q.x[c];
        v[k].y = q.y[c];
        v[k].z = z;
        v[k].colour = q.colour[c];
        v[k].u = (c == 0 || c == 3) ? q.u0 : q.u1;
        v[k].v = (c < 2) ? q.v0 : q.v1;
    }
    return true;
}

int FontDevice_CreateAlphaTexture(int width, int height, const uint8_t* alpha)
{
    if (width <= 0 || height <= 0) return -1;
    // The size comes from the game data's page entries (up to 32767 a side); no texture is
    // larger than the device's largest, so the staging pixels are never more than that either.
    int maxSide = FontDevice_MaxTextureSide();
    int w = std::min(width, maxSide), h = std::min(height, maxSide);
    std::vector<uint8_t> pixels(size_t(w) * size_t(h) * 4, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[(size_t(y) * w + x) * 4 + 3] = alpha ? alpha[size_t(y) * width + x] : 0;
    return Texture_Create(w, h, pixels.data(), int(pixels.size()));
}

void FontDevice_FreeTextureSlot(int slot) { Texture_Free(slot); }

static bool SpriteInfo(int sprite, int* frames, int* width, int* height)
{
    if (!Sprite_Exists(sprite)) return false;
    const CSprite* s = Sprite_Get(sprite);
    *frames = s->frameCount;
    *width = s->width;
    *height = s->height;
    return true;
}

FontSpriteServices g_FontSprites = {SpriteInfo, Sprite_FontFrameBounds, Sprite_FontDraw};
