// The font table: the fonts of the FONT chunk and those added by scripts, with their resource
// names, the FONT chunk's character map, the FreeType library and the built-in default font.
#pragma once
#include <cstdint>

class CFontMV;
class GameDataReader;

// Starts FreeType once and empties the table (every game-data load and shutdown).
void Font_Init();
// Reads the FONT chunk body at a file offset; false (with the reader's failure naming the
// chunk) when a record does not hold together.
bool Font_Load(GameDataReader& reader, uint32_t body, uint32_t length);
int Font_Count();
bool Font_Exists(int index);
// "<undefined>" when the index names no font.
const char* Font_GetName(int index);
int Font_Find(const char* name);
CFontMV* Font_Get(int index);
int Font_Add(const char* fileName, int size, bool bold, bool italic, int first, int last);
// Adds a font made elsewhere (the table takes it); returns its index.
int Font_AddFont(CFontMV* font);
// The next entry of the FONT chunk (an empty entry when font is null).
void Font_AddLoaded(CFontMV* font, const char* name);
int Font_AddSprite(int sprite, int first, bool proportional, int separation);
int Font_AddSpriteExt(int sprite, const char* characterMap, bool proportional, int separation);
bool Font_Replace(int index, const char* fileName, int size, bool bold, bool italic, int first, int last);
bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation);
bool Font_ReplaceSpriteExt(int index, int sprite, const char* characterMap, bool proportional, int separation);
bool Font_Delete(int index);
void Font_InitTextures();
void Font_FreeTextures();
void Font_Shutdown();
// Makes the built-in default font ("debug") when it does not exist yet.
void Font_EnsureDefault();
// The FONT chunk's character map entry (the identity below 128 and "?" above when there was
// no chunk; "?" beyond 255).
uint16_t Font_MapCharacter(int index);
// The 256-entry map the FONT chunk carries (inside the game data); null for none.
void Font_SetCharacterMap(const uint16_t* map);
