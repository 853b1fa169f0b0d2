/*
 * Holds a fixed table of screen rectangles and turns pointer positions into keyboard and mouse
 * input flags. Slots are filled from the ini settings or a saved game, and non-zero flags mark a
 * slot as taken. Each update tests the active pointers against the responding slots and compares
 * the result with the previous update's hits to tell a press from a hold or a release. Drawing is
 * separate: it maps the rectangles from GUI to back-buffer coordinates and passes triangles to a
 * replaceable callback. The table must be created before ini settings are read, while reading a
 * save creates it if needed.
 */
#include "world/virtual_keys.h"
#include "core/constants.h"
#include "core/value_convert.h"
#include "files/buffer.h"
#include "graphics/batch.h"
#include "graphics/debug_overlay.h"
#include "graphics/device.h"
#include "graphics/display.h"
#include "graphics/view_map.h"
#include "world/input_state.h"
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

VirtualKey* g_VirtualKeys = nullptr;
int32_t g_VirtualKeyCount = 0;
float g_GuiInverseTransform[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
VirtualKeyDrawTarget g_VirtualKeyDraw;

namespace {

// One bit per slot: every one of the 128 slots can respond.
struct HitMask {
    uint64_t bits[2] = {0, 0};
    // Slot 70 is bit 6 of the second word: 70 >> 6 is 1 and 70 & 63 is 6.
    void Set(int i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }
    bool Get(int i) const { return (bits[i >> 6] >> (i & 63)) & 1; }
};
HitMask s_previousHits;
std::string s_textureName;

// Zeroed flags make the slot free again; the id returns to the slot's own position.
void ResetSlot(VirtualKey& key, int index)
{
    key = VirtualKey{};
    key.id = uint16_t(index);
}

// Pressed, down and released of one key by hit h and change c.
void Drive(uint8_t& pressed, uint8_t& down, uint8_t& released, bool h, bool c)
{
    // A touch sets pressed on the first update, down on the following ones and released on the
    // update after it ends. The flags are OR-ed in, so input from other sources or from another
    // slot with the same key is kept.
    pressed |= uint8_t(h && c);
    down |= uint8_t(h && !c);
    released |= uint8_t(!h && c);
}

int32_t ConstantAsByte(const char* name)
{
    const RValue* value = Constant_Find(name);
    if (!value) return 0;
    double d = Value_ToReal(*value);
    // Written so that NaN fails as well; whatever passes fits int32_t once truncated. The mask
    // then keeps the low byte, so 256 becomes 0 and -1 becomes 255.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return 0;
    return int32_t(d) & 0xFF;
}

int32_t KeyFromText(const char* text)
{
    if (!text || !text[0]) return 0;
    if (strncasecmp(text, "VK_", 3) == 0) return ConstantAsByte(text);
    if (strncasecmp(text, "MB_", 3) == 0 || isspace(static_cast<unsigned char>(text[0]))) return 0;
    // Other text gives its first byte with no case folding: "A" is 65 and "a" is 97.
    return static_cast<unsigned char>(text[0]);
}

int32_t ButtonFromText(const char* text)
{
    if (!text || strncasecmp(text, "MB_", 3) != 0) return 0;
    return ConstantAsByte(text);
}

int32_t ReadS32(IBuffer& buffer, bool& ok)
{
    RValue v = Value_Undefined();
    // ok is sticky: after one failed read the later ones are skipped and give 0, so a caller can
    // test it once after a run of reads.
    ok = ok && buffer.Read(BUFFER_S32, v) == 0;
    return ok ? int32_t(v.real) : 0;
}

int16_t ReadS16(IBuffer& buffer, bool& ok)
{
    RValue v = Value_Undefined();
    ok = ok && buffer.Read(BUFFER_S16, v) == 0;
    return ok ? int16_t(v.real) : 0;
}

}  // namespace

void IO_VirtualKeysCreate()
{
    if (!g_VirtualKeys) g_VirtualKeys = new VirtualKey[VIRTUAL_KEY_SLOTS];
    g_VirtualKeyCount = VIRTUAL_KEY_SLOTS;
    for (int i = 0; i < VIRTUAL_KEY_SLOTS; ++i) ResetSlot(g_VirtualKeys[i], i);
    // Forgetting the old hits keeps a reset slot from reporting a change left over from its former
    // key.
    s_previousHits = HitMask{};
}

void IO_VirtualKeysFree()
{
    delete[] g_VirtualKeys;
    g_VirtualKeys = nullptr;
    g_VirtualKeyCount = 0;
    s_textureName.clear();
}

// Finding a slot does not reserve it: until the caller sets non-zero flags, the next call returns
// the same one.
int32_t IO_VirtualKeyFindFree()
{
    for (int32_t i = 0; i < g_VirtualKeyCount; ++i)
        if (g_VirtualKeys[i].flags == 0) return i;
    return -1;
}

// The index stays 64-bit until it has passed the range check, so a huge value cannot wrap round to
// a valid slot.
void IO_VirtualKeyDelete(int64_t index)
{
    if (g_VirtualKeys && index >= 0 && index < g_VirtualKeyCount) ResetSlot(g_VirtualKeys[index], int(index));
}

void IO_VirtualKeySetRect(VirtualKey& key, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto edge = [](int32_t start, int32_t size) {
        // Summed in 64 bits, then clamped: x = 100 with width 2147483647 gives right = 2147483647
        // and not a negative edge.
        return int32_t(std::clamp<int64_t>(int64_t(start) + size, INT32_MIN, INT32_MAX));
    };
    key.x = x;
    key.y = y;
    key.width = width;
    key.height = height;
    key.right = edge(x, width);
    key.bottom = edge(y, height);
}

void IO_VirtualKeysDisableAll()
{
    for (int32_t i = 0; i < g_VirtualKeyCount; ++i) ResetSlot(g_VirtualKeys[i], i);
}

void IO_UpdateVirtualKeys()
{
    if (!g_VirtualKeys) return;
    const float* m = g_GuiInverseTransform;
    HitMask hits;
    for (PointerRecord& p : g_PreviousPointers) {
        if (!(p.flags & POINTER_ACTIVE)) continue;
        double fx = double(m[0]) * p.x + double(m[4]) * p.y + m[12];
        double fy = double(m[1]) * p.x + double(m[5]) * p.y + m[13];
        // Converting a double outside the int64_t range is undefined, so such values, and NaN,
        // become 0.
        int64_t X = fx > -9e18 && fx < 9e18 ? int64_t(fx) : 0;
        int64_t Y = fy > -9e18 && fy < 9e18 ? int64_t(fy) : 0;
        for (int i = 0; i < g_VirtualKeyCount; ++i) {
            const VirtualKey& k = g_VirtualKeys[i];
            // Right and bottom are exclusive: x = 10 with width 5 covers 10 to 14, so adjacent
            // keys do not share a pixel. Overlapping keys are all hit.
            if ((k.flags & VIRTUAL_KEY_RESPONDS) && k.x <= X && X < k.right && k.y <= Y && Y < k.bottom) hits.Set(i);
        }
        // The record is used up here; a pointer still held has to be marked active again before
        // the next update, or its keys are released.
        p.flags = 0;
    }
    InputGameSide& g = g_InputGame;
    for (int i = 0; i < g_VirtualKeyCount; ++i) {
        const VirtualKey& k = g_VirtualKeys[i];
        if (!(k.flags & VIRTUAL_KEY_RESPONDS)) continue;
        bool h = hits.Get(i), c = h != s_previousHits.Get(i);
        if (k.key > 0 && k.key < IO_KEY_COUNT) {
            // A valid key code takes precedence; the button counts only when the key is 0.
            Drive(g.keyPressed[k.key], g.keyDown[k.key], g.keyReleased[k.key], h, c);
        } else if (k.key == 0 && k.button >= 1 && k.button <= IO_MOUSE_BUTTONS) {
            int b = k.button - 1;
            Drive(g.mousePressed[0][b], g.mouseDown[0][b], g.mouseReleased[0][b], h, c);
        }
    }
    s_previousHits = hits;
}

void IO_DrawVirtualKeys()
{
    if (!g_VirtualKeys || !g_VirtualKeyDraw.drawTriangles) return;
    std::vector<VirtualKeyVertex> vertices;
    int32_t W = g_GR.backBufferWidth, H = g_GR.backBufferHeight;
    float guiW = float(g_VirtualKeyDraw.guiWidth < 0 ? W : g_VirtualKeyDraw.guiWidth);
    float guiH = float(g_VirtualKeyDraw.guiHeight < 0 ? H : g_VirtualKeyDraw.guiHeight);
    // Both sizes are divisors in the mappings below.
    if (guiW <= 0 || guiH <= 0) return;
    int32_t left, top, right, bottom;
    AppSurface_GetDrawRect(&left, &top, &right, &bottom);
    // Scales into the area between equal borders: with W = 1920, left = 240 and a GUI width of
    // 640, x = 320 lands on 960.
    auto mapX = [&](int32_t x) { return float(x) / guiW * float(W - 2 * left) + float(left); };
    auto mapY = [&](int32_t y) { return float(y) / guiH * float(H - 2 * top) + float(top); };
    for (int i = 0; i < g_VirtualKeyCount; ++i) {
        const VirtualKey& k = g_VirtualKeys[i];
        if (!(k.flags & VIRTUAL_KEY_DRAWN)) continue;
        float x0 = mapX(k.x), y0 = mapY(k.y), x1 = mapX(k.right), y1 = mapY(k.bottom);
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (const auto& c : corners) vertices.push_back({c[0], c[1], 0.5f, 0xFFFFFFFFu, 0, 0});
    }
    if (!vertices.empty()) g_VirtualKeyDraw.drawTriangles(vertices.data(), int(vertices.size()));
}

void IO_DrawVirtualKeyTriangles(const VirtualKeyVertex* vertices, int count)
{
    if (!GR_Device()) return;
    // The vertices are copied as raw bytes. Only the size is checked here, so the order of the
    // fields must be kept the same in both types.
    static_assert(sizeof(VirtualKeyVertex) == sizeof(BatchVertex));
    DebugOverlay_BeginDraw();
    for (int done = 0; done < count;) {
        // Rounded down to a multiple of six so that a rectangle is not split between batches: a
        // limit of 1000 gives 996.
        int n = std::min(count - done, Batch_MaxVertices() / 6 * 6);
        void* out = Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, sizeof(BatchVertex), n);
        if (!out) break;
        memcpy(out, vertices + done, sizeof(BatchVertex) * size_t(n));
        done += n;
    }
    DebugOverlay_EndDraw();
}

void IO_ReadVirtualButtonsIni(const VirtualButtonsIni& ini)
{
    if (!g_VirtualKeys) return;
    int32_t count = ini.readInt(ini.context, "IO_VIRTUAL_BUTTONS", "NUM_BUTTONS");
    const char* texture = ini.readText(ini.context, "IO_VIRTUAL_BUTTONS", "TEXTURE");
    if (texture) s_textureName = texture;
    for (int32_t n = 0; n < count; ++n) {
        int32_t slot = IO_VirtualKeyFindFree();
        if (slot < 0) break;
        char section[32];
        snprintf(section, sizeof section, "IO_BUTTON_%d", n);
        VirtualKey& k = g_VirtualKeys[slot];
        IO_VirtualKeySetRect(k, ini.readInt(ini.context, section, "X"), ini.readInt(ini.context, section, "Y"),
                             ini.readInt(ini.context, section, "W"), ini.readInt(ini.context, section, "H"));
        k.u = ini.readInt(ini.context, section, "U");
        k.v = ini.readInt(ini.context, section, "V");
        k.key = KeyFromText(ini.readText(ini.context, section, "KEY"));
        k.button = ButtonFromText(ini.readText(ini.context, section, "BUTTON"));
        // Setting the flags claims the slot, so the next pass finds another one. Keys from the ini
        // respond but are not drawn.
        k.flags = VIRTUAL_KEY_RESPONDS;
    }
}

// The pointer holds only until the name is next changed or cleared.
const char* IO_VirtualKeyTextureName() { return s_textureName.c_str(); }

// IO_ReadVirtualKeys reads the same fields in the same order and widths, so the two must be
// changed together.
void IO_WriteVirtualKeys(IBuffer& buffer)
{
    auto s32 = [&](int32_t v) { buffer.Write(BUFFER_S32, Value_Real(v)); };
    auto s16 = [&](int32_t v) { buffer.Write(BUFFER_S16, Value_Real(v)); };
    s32(VIRTUAL_KEY_SAVE_MARK);
    s32(g_VirtualKeyCount);
    for (int i = 0; i < g_VirtualKeyCount; ++i) {
        const VirtualKey& k = g_VirtualKeys[i];
        s16(int16_t(k.flags));
        s16(int16_t(k.id));
        for (int32_t v : {k.x, k.y, k.right, k.bottom, k.width, k.height, k.u, k.v, k.key, k.button}) s32(v);
    }
}

bool IO_ReadVirtualKeys(IBuffer& buffer)
{
    bool ok = true;
    if (ReadS32(buffer, ok) != VIRTUAL_KEY_SAVE_MARK || !ok) return false;
    int32_t count = ReadS32(buffer, ok);
    // The table has 128 slots whatever a save says: a larger or negative count is a broken save.
    if (!ok || count < 0 || count > VIRTUAL_KEY_SLOTS) return false;
    if (!g_VirtualKeys) IO_VirtualKeysCreate();
    // Read into a local copy first, so a save that breaks off midway leaves the existing keys as
    // they were. Only the first count entries are filled and may be used.
    VirtualKey loaded[VIRTUAL_KEY_SLOTS];
    for (int i = 0; i < count && ok; ++i) {
        VirtualKey& k = loaded[i];
        k.flags = uint16_t(ReadS16(buffer, ok));
        k.id = uint16_t(ReadS16(buffer, ok));
        for (int32_t* f : {&k.x, &k.y, &k.right, &k.bottom, &k.width, &k.height, &k.u, &k.v, &k.key, &k.button})
            *f = ReadS32(buffer, ok);
    }
    if (!ok) return false;
    for (int i = 0; i < VIRTUAL_KEY_SLOTS; ++i) {
        if (i < count) g_VirtualKeys[i] = loaded[i];
        else ResetSlot(g_VirtualKeys[i], i);
    }
    g_VirtualKeyCount = VIRTUAL_KEY_SLOTS;
    return true;
}
