// Backgrounds: single images for room backgrounds, tiles and script drawing, kept in one table
// by index. Game-data backgrounds draw from a texture-page entry inside the loaded game data;
// backgrounds made at run time (duplicates, colours, gradients, later files) own a CBitmap32
// and a texture slot of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include "graphics/texture_slots.h"

struct CBitmap32;
class IBitmap;
class GameDataReader;

struct CBackground {
    int32_t width = 0, height = 0;
    bool transparent = false, smooth = false, preload = false;
    int32_t textureSlot = -1;
    CBitmap32* bitmap = nullptr;           // owned; null for a game-data background
    TexturePageEntry* pageEntry = nullptr;  // inside the game data; null once there is a bitmap

    CBackground() = default;
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Bitmap freed, texture released, every field back to its cleared value.
    void Clear();
    void CreateTexture();
    void ReleaseTexture();
    // The page entry's handle when there is one, else the texture slot (-1 for none).
    TextureId GetTexture() const;
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool GetTransparent() const { return transparent; }
    bool GetSmooth() const { return smooth; }
    bool GetPreload() const { return preload; }

    void Assign(const CBackground& source);
    // Gives a game-data background its own bitmap, read back from its texture page.
    void CopyFromPage();
    void CreateFromBitmap(const IBitmap* image, bool transparent, bool smooth, bool preload, bool keepAlpha);
    void CreateColour(int32_t width, int32_t height, uint32_t colour, bool preload);
    void CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind, bool preload);
    void SetAlphaFrom(const CBackground& source);
    // Reads the file (save area first, then the bundle) and decodes it; false when nothing was
    // read or the bytes did not decode.
    bool LoadFromFile(const char* name, bool transparent, bool smooth, bool preload, bool keepAlpha);
    // Decodes PNG, JPEG or GIF bytes (recognised by their first bytes) into the background.
    bool LoadFromMemory(const char* name, const uint8_t* bytes, size_t size, bool transparent, bool smooth,
                        bool preload, bool keepAlpha);

    // Drawing; angles in degrees, colours engine colours. Each returns the drawer's success.
    bool Draw(float x, float y) const;
    bool DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha) const;
    bool DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const;
    bool DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha) const;
    bool DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                     float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const;
    bool DrawTiled(float x, float y, float xscale, float yscale, bool htile, bool vtile, float areaLeft,
                   float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const;
};

void Background_Init();
// The BGND chunk: a counted list of record offsets (0 = empty slot). A record names its text
// and its texture-page entry by file offset; both must lie in the game data, and the entry
// must be one of the TPAG chunk's.
bool Background_Load(GameDataReader& r, uint32_t body, uint32_t length);
void Background_InitTextures();
int32_t Background_Count();
bool Background_Exists(int32_t index);
CBackground* Background_Get(int32_t index);
const char* Background_GetName(int32_t index);
int32_t Background_Find(const char* name);
// Appends a cleared background named "__newbackground<index>".
int32_t Background_AddEmpty();
// File names go through the file-access policy; an http:// or https:// name is fetched in the
// background and posts the image-loaded event when it is done.
int32_t Background_Add(const char* name, bool transparent, bool smooth, bool preload);
bool Background_Replace(int32_t index, const char* name, bool transparent, bool smooth, bool preload);
int32_t Background_AddAlpha(const char* name, bool preload);
bool Background_ReplaceAlpha(int32_t index, const char* name, bool preload);
// The background at an index inside the table, made cleared when the slot is empty; null outside.
CBackground* Background_EnsureSlot(int32_t index);
bool Background_Delete(int32_t index);
int32_t Background_Duplicate(int32_t index);
bool Background_Assign(int32_t index, int32_t source);
void Background_Free();

// Fills the room draw pass's background and tile lines.
void Background_InstallRoomDrawing();
