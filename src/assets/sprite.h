// Sprites: the image assets that instances show and collide with. One table indexed by the
// sprite index that scripts, objects and instances use, filled from the SPRT chunk and by
// run-time additions. A game-data sprite draws its frames from the texture pages; a run-time
// sprite keeps its frames as bitmaps with texture slots and page entries of its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CBitmap32;
class IBitmap;
struct TexturePageEntry;
class GameDataReader;
class CSkeletonSprite;
struct VectorData;
struct VectorInstance;
struct Matrix;

enum SpriteKind : int32_t { SPRITE_BITMAP = 0, SPRITE_VECTOR = 1, SPRITE_SKELETON = 2 };
enum SpriteBBoxMode : int32_t { BBOX_AUTOMATIC = 0, BBOX_FULL_IMAGE = 1, BBOX_MANUAL = 2 };

struct SpriteBox {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The largest frame side a texture-page entry (16-bit sizes) can describe.
constexpr int32_t kMaxSpriteFrameSide = 32767;

struct CSprite {
    CSprite() = default;
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;
    virtual ~CSprite();

    int32_t bboxMode = BBOX_AUTOMATIC;
    int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    int32_t frameCount = 0;
    int32_t width = 1, height = 1;
    int32_t xOrigin = 0, yOrigin = 0;
    // Largest distance from the origin to a frame corner, rounded up: the cull circle.
    int32_t collisionRadius = 0;
    bool precise = true;
    bool hasMasks = false;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    bool ownsPageEntries = false;
    // One byte per frame pixel, row-major, 1 solid; frame f uses mask f mod the mask count.
    std::vector<std::vector<uint8_t>> masks;
    // Run-time frames (owned); none for game-data sprites.
    std::vector<CBitmap32*> frameBitmaps;
    // A texture slot per frame bitmap, -1 where none.
    std::vector<int32_t> ownTextures;
    // One per frame: shared (inside the game data) or, with ownsPageEntries, made here.
    std::vector<TexturePageEntry*> pageEntries;
    const char* name = nullptr;  // the table's text for this slot (not owned)
    int32_t index = 0;
    int32_t kind = SPRITE_BITMAP;
    CSkeletonSprite* skeleton = nullptr;  // kind 2 only; owned
    VectorData* vector = nullptr;         // kind 1 only; owned
    bool vectorFromChunk = false;         // the vector flag: 1 from the sprite chunk, 0 from a file

    // Back to the state of a new sprite; frees masks, bitmaps, own textures and own entries.
    void Clear();
    // One SPRT record at a file offset. `pageEntries` is the sorted list of TPAG entry offsets
    // a frame may name. False (with the reader's failure) when the record does not hold together.
    bool LoadFromChunk(GameDataReader& reader, uint32_t record, uint64_t chunkEnd,
                       const std::vector<uint32_t>& pageEntryOffsets);

    void CreateTextures();
    void CreatePageEntries();
    void FreeTextures();
    bool HasSharedPageEntries() const { return !pageEntries.empty() && !ownsPageEntries; }
    // -1 for no frames or a vector sprite; a page-entry handle or an own texture slot.
    int64_t GetTexture(int32_t frame) const;
    // The frame index reduced into 0..frameCount-1 (frameCount must be above 0).
    int32_t WrapFrame(int32_t frame) const;
    void ComputeCollisionRadius();
    void ComputeBoundingBox();
    void SetBBoxMode(int32_t mode);
    void SetBBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // The visible part of a frame; all zeros for a frame outside the sprite.
    SpriteBox GetFrameBounds(int32_t frame) const;

    // Collision masks (sprite_mask.cpp).
    void FreeMasks();
    void CreateMasks();
    void SetPrecise(bool flag);
    void CreateCollisionMask(bool separate, int32_t mode, const SpriteBox& box, int32_t maskKind, uint32_t tolerance);
    void BuildMask(const std::vector<uint8_t>* base, std::vector<uint8_t>& target, const CBitmap32* bitmap,
                   int32_t maskKind, uint32_t tolerance) const;
    void SetMasksFromRuns(const uint8_t* const* runs, const int32_t* lengths, int32_t count);
    // The mask of a frame, or null when the sprite has none.
    const uint8_t* MaskOf(int32_t frame) const;

    // Drawing (sprite_draw.cpp). Angles in degrees; colours engine colours; alpha 0..1.
    void Draw(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
              float alpha);
    void DrawSimple(int32_t frame, float x, float y);
    void DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour, float alpha);
    void DrawPart(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                  float yscale, uint32_t colour, float alpha);
    void DrawGeneral(int32_t frame, float left, float top, float w, float h, float x, float y, float xscale,
                     float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htile, bool vtile,
                   float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);

    // Run-time images (sprite_load.cpp). keepAlpha keeps the image's alpha; otherwise the image
    // is made opaque, with its background colour removed when transparent and edges softened
    // when smooth.
    bool LoadFromFile(const char* name, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                      int32_t xorigin, int32_t yorigin, bool keepAlpha);
    // Encoded PNG, JPEG or GIF bytes (told apart by their first bytes; anything else is tried
    // as PNG). False when they do not decode.
    bool LoadFromMemory(const uint8_t* bytes, size_t size, int32_t frames, bool precise, bool transparent,
                        bool smooth, int32_t xorigin, int32_t yorigin, bool keepAlpha);
    // A ".zls" file of vector artwork.
    bool LoadVectorFile(const char* name, int32_t xorigin, int32_t yorigin);
    // Vector artwork (vector_sprite.cpp). LoadVector reads the data (false when it does not hold
    // together) and sets size, box, masks and frame count from it.
    bool LoadVector(const uint8_t* data, size_t size, int32_t xorigin, int32_t yorigin, std::string* why = nullptr);
    void FreeVector();
    void DrawVector(int32_t frame, float xorigin, float yorigin, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    // colour and fringe are device ARGB words; the number of triangles emitted.
    int32_t DrawVectorInstance(const VectorInstance& instance, const Matrix& spriteMatrix, const Matrix& gradientMatrix,
                               uint32_t colour, uint32_t fringe, bool antialias);
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, float areaLeft, float areaTop,
                         float areaWidth, float areaHeight, uint32_t colour, float alpha);
    // 0xAARRGGBB pixels cut into `frames` frames side by side. False, the sprite untouched, when
    // a frame would be wider or taller than kMaxSpriteFrameSide.
    bool LoadFromPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t frames, bool precise,
                        bool transparent, bool smooth, int32_t xorigin, int32_t yorigin, bool keepAlpha);
    void CreateFromBitmap(const IBitmap* image, bool precise, bool transparent, bool smooth, bool preload,
                          int32_t xorigin, int32_t yorigin, bool keepAlpha);
    void AddFrameFromBitmap(const IBitmap* image, bool transparent, bool smooth, bool keepAlpha);
    void Merge(const CSprite& source);
    void SetAlphaFromSprite(const CSprite& source);
    void Assign(const CSprite& source);
    // Gives a sprite whose frames are shared page entries bitmaps of its own frames.
    bool CopyFramesFromPages();
    // A copy of the frame's bitmap, or null (frame outside, no bitmaps, not a bitmap sprite).
    CBitmap32* GetFrameBitmap(int32_t frame) const;
    // Textures, page entries, box and masks after the frame bitmaps changed.
    void RebuildFromBitmaps();
};

// The inputs of every mask test besides the shape: which frame, where the instance's box lies,
// its rounded position, scales and angle (degrees).
struct SpriteMaskPlacement {
    float imageIndex;
    int32_t left, top, right, bottom;
    int32_t x, y;
    float xscale, yscale, angle;
};

// The frame an image index shows: rounded down, saturated to 32 bits (NaN shows frame 0).
int32_t Sprite_FrameOfImage(float imageIndex);

// ---- The table --------------------------------------------------------------------------------

// Empties the table before a full game-data load and installs the name lookup for constants.
void Sprite_Init();
// The SPRT chunk body. False, with the reader's failure naming the chunk, when it does not
// hold together.
bool Sprite_Load(GameDataReader& reader, uint32_t body, uint32_t length);
void Sprite_InitTextures();
int32_t Sprite_Count();
bool Sprite_Exists(int32_t index);
CSprite* Sprite_Get(int32_t index);
// "<undefined>" for an index outside the table or an empty slot.
const char* Sprite_GetName(int32_t index);
// Lowest index with exactly this name, -1 when none.
int32_t Sprite_Find(const char* name);
// Appends a sprite (the table owns it) under `name`, or "__newsprite%d" when null; its index.
int32_t Sprite_Add(CSprite* sprite, const char* name = nullptr);
// The run-time table operations (sprite_load.cpp). File names go through the file-access
// policy (save area first, then the bundle); an http:// or https:// name is fetched in the
// background and posts the image-loaded event when it is done.
int32_t Sprite_Add(const char* name, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xorigin, int32_t yorigin);
int32_t Sprite_AddAlpha(const char* name, int32_t frames, bool precise, bool preload, int32_t xorigin, int32_t yorigin);
bool Sprite_Replace(int32_t index, const char* name, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xorigin, int32_t yorigin);
bool Sprite_ReplaceAlpha(int32_t index, const char* name, int32_t frames, bool precise, bool preload, int32_t xorigin,
                         int32_t yorigin);
int32_t Sprite_AddEmpty();
bool Sprite_Delete(int32_t index);
int32_t Sprite_Duplicate(int32_t index);
bool Sprite_Assign(int32_t index, int32_t source);
// Removes the table's last slot when it is `index` (an add that failed).
void Sprite_DropLast(int32_t index);
// The sprite at an index inside the table, made when the slot is empty; null outside.
CSprite* Sprite_EnsureSlot(int32_t index);
// Sets the sprite's index and name from its slot ("__newsprite<index>" for a slot without one).
void Sprite_Rename(int32_t index);
// Shutdown: names, own textures, then every sprite.
void Sprite_Free();
void Sprite_DeleteAll();

// ---- Precise tests behind the world's collision code --------------------------------------------

bool Sprite_PointCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t px, int32_t py);
bool Sprite_RectangleCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2);
bool Sprite_EllipseCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2);
bool Sprite_LineCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                          int32_t y2);
bool Sprite_SpriteCollision(CSprite* sprite, const SpriteMaskPlacement& at, CSprite* other,
                            const SpriteMaskPlacement& otherAt);

// ---- Drawing services -----------------------------------------------------------------------------

// draw_self: the instance's sprite at its image state, transformed, frame image_index rounded down.
void Sprite_DrawInstance(struct CInstance* instance);
// The room pass: an instance without a Draw event, and the cursor sprite.
void Sprite_DrawInstanceDefault(struct CInstance* instance);
void Sprite_DrawCursor();
// Sprites fonts: the visible columns of a frame, and a glyph draw: the sprite draw about the
// origin, or with `general` the whole frame from its top-left with four corner colours.
bool Sprite_FontFrameBounds(int sprite, int frame, int* left, int* right);
void Sprite_FontDraw(int sprite, int frame, float x, float y, float xscale, float yscale, float angle,
                     const uint32_t* colours, float alpha, bool general);
