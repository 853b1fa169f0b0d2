// Texture slots: the small integer ids by which scripts and drawing code name textures, and the
// texture-page entries (trimmed rectangles on a page) that sprite frames, backgrounds and glyphs
// are. Also the family that draws a slot or an entry as textured quads through the batch.
//
// A TextureId is -1 (none), a slot index, or a page-entry handle. Handles are typed: they come
// from TPageEntry_Handle and are checked on use, so a wrong number from a script is refused and
// never read as an address.
#pragma once
#include <cstdint>
#include <vector>

class D3DTexture;
struct CBitmap32;

struct TextureSlot {
    D3DTexture* texture = nullptr;
    int16_t width = 0, height = 0;
    float invTextureWidth = 1.0f, invTextureHeight = 1.0f;
    bool inUse = false;
};

// One TPAG record, read in place inside the game data (or made at run time with this layout).
struct __attribute__((packed)) TexturePageEntry {
    int16_t sourceX, sourceY, sourceWidth, sourceHeight;
    int16_t targetX, targetY, targetWidth, targetHeight;
    int16_t fullWidth, fullHeight;
    int16_t texturePage;  // the TXTR page number in the file; the texture slot after loading
};
static_assert(sizeof(TexturePageEntry) == 22);

using TextureId = int64_t;
// Every page-entry handle lies at or above this value, far above any slot index.
constexpr TextureId kPageEntryHandleBase = 0x40000000;
constexpr TextureId kMaxSlotId = 16384;

// Set by shader_enable_corner_id: textured quads mark their corners in the colours' low bits.
extern bool g_CornerIdEnabled;

int TextureSlot_Find();
// pixels: width x height x 4 bytes of raw 32-bit pixels, or an encoded image of `bytes` bytes.
int Texture_Create(int width, int height, const uint8_t* pixels, int bytes);
// One TXTR page; the image data is used in place (it must stay alive).
int Texture_CreateFromPage(uint8_t* image, int bytes, bool flag);
int Texture_CreateTarget(int width, int height, bool renderTarget);
int Texture_AddExisting(D3DTexture* texture, int width, int height);
// A new slot holding the bitmap's size and pixels; -1 for a null or invalid bitmap.
int Texture_CreateFromBitmap(const CBitmap32* bitmap);
int Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha);
bool Texture_Exists(TextureId slot);
void Texture_Free(int slot);
D3DTexture* Texture_GetD3DTexture(int slot);
TextureSlot* Texture_GetSlot(int slot);
float Texture_GetUVWidth(int slot);
float Texture_GetUVHeight(int slot);
void Texture_Preload(int slot);
void Texture_SetPriority(int slot, int priority);
void Texture_FlushAll();
void Texture_ClearSlots();
void Texture_DeleteAll();
int Texture_SlotCount();

// Page-entry handles. An entry gets one handle however often it is asked for.
TextureId TPageEntry_Handle(TexturePageEntry* entry);
// The entry a handle names, or null for any value that is not a live handle.
TexturePageEntry* TPageEntry_FromId(TextureId id);
void TPageEntry_ForgetAll();
// The size an entry is drawn at: its target size, or its source size on a side with no target.
void TPageEntry_DrawnSize(const TexturePageEntry* e, int32_t* width, int32_t* height);
// The picture an entry draws, read back from its page: the source rectangle, sampled nearest to
// the drawn size as the draws sample it when the entry is stored at another size. Only the
// top-left maxWidth x maxHeight of it is kept; *width x *height is what was kept (rows of
// *width pixels). False when the page cannot be read.
bool TPageEntry_ReadDrawn(const TexturePageEntry* e, int32_t maxWidth, int32_t maxHeight, std::vector<uint32_t>* out,
                          int32_t* width, int32_t* height);

// The TXTR chunk: one slot per page (table `slots`, page number -> slot), then every entry of
// the TPAG body renumbered through that table. False only when the chunk does not hold together.
class GameDataReader;
bool TXTR_Load(GameDataReader& reader, uint32_t body, uint32_t length, uint32_t tpagBody, uint32_t tpagLength);

// Where the container's TPAG entries start, sorted: how readers of records that name a page
// entry by file offset tell an entry from any other bytes (binary_search the result).
std::vector<uint32_t> TPAG_EntryOffsets(const GameDataReader& reader);

// Drawing. Angles in radians; colours are engine colours; alphas 0..1. False when nothing
// could be drawn (bad slot, slot not in use, null entry).
bool Texture_Draw(int slot, float x, float y);
bool Texture_DrawExt(int slot, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha);
bool Texture_DrawPart(int slot, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, float angle, uint32_t colour, float alpha);
bool Texture_DrawGeneral(int slot, float left, float top, float width, float height, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
bool Texture_DrawTiled(int slot, float xo, float yo, float x, float y, float xscale, float yscale, bool htile,
                       bool vtile, float left, float top, float width, float height, uint32_t colour, float alpha);
bool TPage_Draw(TexturePageEntry* e, float x, float y);
bool TPage_DrawPos(TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                   uint32_t colour, float alpha);
bool TPage_DrawExt(TexturePageEntry* e, float xo, float yo, float x, float y, float xscale, float yscale, float angle,
                   uint32_t colour, float alpha);
bool TPage_DrawPart(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                    float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool TPage_DrawGeneral(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                       float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                       float alpha);
bool TPage_DrawTiled(TexturePageEntry* e, float xo, float yo, float x, float y, float xscale, float yscale, bool htile,
                     bool vtile, uint32_t colour, float alpha);
