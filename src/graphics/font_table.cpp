/*
 * Keeps the fonts in an indexed table and looks them up by number or by name. New fonts are built
 * first and then appended or swapped into a slot, after which the table owns them. Deleting
 * empties a slot instead of closing the gap, so font numbers stay stable. Changes to the table are
 * reported to the name index, which Font_Find depends on. Sprite fonts given a first character
 * have their character text generated here, one character per frame.
 */
#include "graphics/font_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "core/constants.h"
#include "core/memory.h"
#include "core/name_index.h"
#include "core/utf8.h"
#include "graphics/debug_overlay.h"
#include "graphics/font.h"
#include "graphics/font_device.h"
#include "graphics/image_table.h"
#include "graphics/text.h"

namespace {

// The two vectors run in parallel and must grow together. A null font marks an empty slot.
struct FontTable {
    std::vector<CFontMV*> fonts;
    std::vector<char*> names;
    const uint16_t* characterMap = nullptr;  // 256 entries inside the game data, or null
    NameIndex index;
};
FontTable s_Fonts;

// The position before the push is both the returned index and the number in the generated name, so
// the thirteenth entry is "__newfont12".
int Append(CFontMV* font)
{
    int index = int(s_Fonts.fonts.size());
    char name[256];
    snprintf(name, sizeof name, "__newfont%d", index);
    s_Fonts.fonts.push_back(font);
    s_Fonts.names.push_back(Font_CopyText(name));
    s_Fonts.index.Appended(font ? s_Fonts.names.back() : nullptr, index);
    return index;
}

// True for an emptied slot too, which lets a replacement refill one; Font_Exists adds the null
// test.
bool InRange(int index) { return index >= 0 && index < int(s_Fonts.fonts.size()); }

// Takes the entry at index for a new font; the resource name stays.
void ReplaceAt(int index, CFontMV* font)
{
    CFontMV* old = s_Fonts.fonts[size_t(index)];
    s_Fonts.fonts[size_t(index)] = font;
    // Filling an emptied slot changes which entries Font_Find may list, so the index is told even
    // though no name changes.
    s_Fonts.index.Changed();
    delete old;
}

// One character of the map text per frame. A character that 16-bit text cannot hold becomes
// "?": 0 would end the map there, and a surrogate half encodes as three bytes that decode as
// three characters, moving every later character onto another frame.
std::string EncodeMap(const std::vector<uint32_t>& characters)
{
    std::string text;
    for (uint32_t c : characters) {
        if (c == 0 || c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
        // Four bytes are enough: after the test above, a character is at most 0xFFFF, which takes
        // three bytes in UTF-8.
        char buffer[4];
        char* cursor = buffer;
        UTF8_Encode(&cursor, c);
        text.append(buffer, size_t(cursor - buffer));
    }
    return text;
}

// The frames a sprite font takes: one map character is built for each.
int SpriteFrames(int sprite)
{
    int frames = 0, w = 0, h = 0;
    if (!g_FontSprites.info || !g_FontSprites.info(sprite, &frames, &w, &h)) return 0;
    return std::min(frames, CFontMV::kSpriteFontFrames);
}

// Frame i gets map entry first + i. With first 250 and ten frames, frames 0 to 5 take entries 250
// to 255 and the other four become "?". The 64-bit sum keeps a huge first from wrapping back into
// range.
std::string MappedCharacters(int sprite, int first)
{
    std::vector<uint32_t> chars;
    int frames = SpriteFrames(sprite);
    for (int i = 0; i < frames; ++i) {
        int64_t index = int64_t(first) + i;
        chars.push_back(Font_MapCharacter(index >= 0 && index <= 255 ? int(index) : -1));
    }
    return EncodeMap(chars);
}

// Numbers characters directly, without the character map: first 65 with three frames gives "ABC".
std::string RunOfCharacters(int sprite, int first)
{
    std::vector<uint32_t> chars;
    int frames = SpriteFrames(sprite);
    for (int i = 0; i < frames; ++i) {
        int64_t c = int64_t(first) + i;
        // Checked here too: a number past 32 bits would wrap onto a character that fits.
        chars.push_back(c >= 1 && c <= 0xFFFF ? uint32_t(c) : uint32_t('?'));
    }
    return EncodeMap(chars);
}

}  // namespace

uint16_t Font_MapCharacter(int index)
{
    if (index < 0 || index > 255) return '?';
    if (s_Fonts.characterMap) {
        // Copied bytewise because the map points into the game data, where its offset need not be
        // even.
        uint16_t c;
        memcpy(&c, s_Fonts.characterMap + index, 2);
        return c;
    }
    // Without a map, only the ASCII range stands for itself.
    return index < 128 ? uint16_t(index) : uint16_t('?');
}

// Keeps the pointer without copying, so the game data must outlive its use here.
void Font_SetCharacterMap(const uint16_t* map) { s_Fonts.characterMap = map; }

// Serves as both start-up and teardown: it frees every font and name and leaves an empty table, so
// indices and font pointers obtained earlier are no longer valid.
void Font_Init()
{
    Font_InitFreeType();
    Constant_SetAssetLookup(ASSET_FONT, Font_Find);
    for (CFontMV* f : s_Fonts.fonts) delete f;
    for (char* n : s_Fonts.names)
        if (n) MemFree(n);
    s_Fonts.fonts.clear();
    s_Fonts.fonts.shrink_to_fit();
    s_Fonts.names.clear();
    s_Fonts.names.shrink_to_fit();
    s_Fonts.index.Changed();
    s_Fonts.characterMap = nullptr;
}

int Font_Count() { return int(s_Fonts.fonts.size()); }

bool Font_Exists(int index) { return InRange(index) && s_Fonts.fonts[size_t(index)] != nullptr; }

const char* Font_GetName(int index)
{
    if (!Font_Exists(index) || !s_Fonts.names[size_t(index)]) return "<undefined>";
    return s_Fonts.names[size_t(index)];
}

int Font_Find(const char* name)
{
    // The callback lists slots in ascending order and skips emptied ones, whose names are null.
    return s_Fonts.index.Find(name, s_Fonts.fonts.size(), [](NameIndex& index) {
        for (size_t k = 0; k < s_Fonts.fonts.size(); ++k)
            if (s_Fonts.fonts[k]) index.Put(s_Fonts.names[k], int32_t(k));
    });
}

// Null means either out of range or emptied. The table keeps ownership, so the pointer lasts only
// until the slot is replaced or deleted.
CFontMV* Font_Get(int index) { return InRange(index) ? s_Fonts.fonts[size_t(index)] : nullptr; }

int Font_AddFont(CFontMV* font) { return Append(font); }

void Font_AddLoaded(CFontMV* font, const char* name)
{
    s_Fonts.fonts.push_back(font);
    // An empty slot gets a null name, which keeps both vectors the same length.
    s_Fonts.names.push_back(font && name ? Font_CopyText(name) : nullptr);
    s_Fonts.index.Appended(s_Fonts.names.back(), int32_t(s_Fonts.fonts.size() - 1));
}

int Font_Add(const char* fileName, int size, bool bold, bool italic, int first, int last)
{
    auto* font = new CFontMV;
    // CreateFromFile returns no result, so a font is appended and an index returned whatever came
    // of the file.
    font->CreateFromFile(fileName, size, bold, italic, first, last);
    return Append(font);
}

int Font_AddSpriteExt(int sprite, const char* characterMap, bool proportional, int separation)
{
    auto* font = new CFontMV;
    font->CreateFromSprite(sprite, characterMap, proportional, separation);
    return Append(font);
}

int Font_AddSprite(int sprite, int first, bool proportional, int separation)
{
    // The temporary string lives until the call returns, so its c_str() stays valid throughout.
    return Font_AddSpriteExt(sprite, MappedCharacters(sprite, first).c_str(), proportional, separation);
}

bool Font_Replace(int index, const char* fileName, int size, bool bold, bool italic, int first, int last)
{
    // Tested before the font is built, so a bad index costs no allocation.
    if (!InRange(index)) return false;
    auto* font = new CFontMV;
    font->CreateFromFile(fileName, size, bold, italic, first, last);
    ReplaceAt(index, font);
    return true;
}

bool Font_ReplaceSpriteExt(int index, int sprite, const char* characterMap, bool proportional, int separation)
{
    if (!InRange(index)) return false;
    auto* font = new CFontMV;
    font->CreateFromSprite(sprite, characterMap, proportional, separation);
    ReplaceAt(index, font);
    return true;
}

bool Font_ReplaceSprite(int index, int sprite, int first, bool proportional, int separation)
{
    if (!InRange(index)) return false;
    // Takes consecutive character numbers, whereas Font_AddSprite goes through the character map.
    return Font_ReplaceSpriteExt(index, sprite, RunOfCharacters(sprite, first).c_str(), proportional, separation);
}

bool Font_Delete(int index)
{
    if (!Font_Exists(index)) return false;
    delete s_Fonts.fonts[size_t(index)];
    // The slot stays, so the fonts after it keep their numbers.
    s_Fonts.fonts[size_t(index)] = nullptr;
    MemFree(s_Fonts.names[size_t(index)]);
    s_Fonts.names[size_t(index)] = nullptr;
    s_Fonts.index.Changed();
    return true;
}

void Font_InitTextures()
{
    for (CFontMV* f : s_Fonts.fonts)
        if (f) f->CreateTexture();
}

void Font_FreeTextures()
{
    for (CFontMV* f : s_Fonts.fonts)
        if (f) f->FreeTexture();
}

void Font_Shutdown()
{
    // Must come first, since Font_Init deletes the fonts this walks over.
    Font_FreeTextures();
    Font_Init();
}

void Font_EnsureDefault()
{
    // Made once, on first need. It is held by the text state outside the table, so it has no index
    // and Font_Init does not delete it.
    if (g_TextState.defaultFont) return;
    auto* font = new CFontMV;
    font->CreateDefault(DebugFont_Glyphs(), kDebugFontFirst, kDebugFontLast, -1);
    g_TextState.defaultFont = font;
}
