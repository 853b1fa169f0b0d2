// Virtual keys: rectangles in GUI coordinates that act as a keyboard key or a mouse button of
// device 0 while a pointer presses inside them. They come from options.ini and from
// virtual_key_add; each step they set input flags after the latch; visible ones are drawn as
// white rectangles at the end of the frame.
#pragma once
#include <cstdint>

class IBuffer;

constexpr int VIRTUAL_KEY_SLOTS = 128;
constexpr int VIRTUAL_KEY_SAVE_MARK = 851;
constexpr uint16_t VIRTUAL_KEY_RESPONDS = 1;
constexpr uint16_t VIRTUAL_KEY_DRAWN = 2;

struct VirtualKey {
    uint16_t flags;
    uint16_t id;
    int32_t x, y, right, bottom, width, height;
    int32_t u, v;
    int32_t key;      // virtual-key code; 0: none
    int32_t button;   // mouse button 1..3 of device 0 when key is 0
};

// The table (null before IO_Init and after IO_Quit).
extern VirtualKey* g_VirtualKeys;
extern int32_t g_VirtualKeyCount;

void IO_VirtualKeysCreate();
void IO_VirtualKeysFree();
// The first free slot, -1 when every slot is in use.
int32_t IO_VirtualKeyFindFree();
void IO_VirtualKeyDelete(int64_t index);
// Places a key: its right and bottom edges from the position and size. An edge past the
// coordinate range stops at its end, so a huge size covers the rest of the screen.
void IO_VirtualKeySetRect(VirtualKey& key, int32_t x, int32_t y, int32_t width, int32_t height);
void IO_VirtualKeysDisableAll();

// The step's update: pressed pointer records against the responding keys.
void IO_UpdateVirtualKeys();

// The inverse GUI transform (4x4, row vectors) that the room draw pass keeps; identity until
// it sets one.
extern float g_GuiInverseTransform[16];

// Drawing: two white triangles per drawn slot at depth 0.5.
struct VirtualKeyVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
// Hands the triangles (a list of count vertices) to the vertex batch inside the debug
// overlay's drawing state; nothing while no graphics device exists.
void IO_DrawVirtualKeyTriangles(const VirtualKeyVertex* vertices, int count);
struct VirtualKeyDrawTarget {
    int32_t guiWidth = -1, guiHeight = -1;   // display_set_gui_size; -1: the back-buffer size
    void (*drawTriangles)(const VirtualKeyVertex* vertices, int count) = IO_DrawVirtualKeyTriangles;
};
extern VirtualKeyDrawTarget g_VirtualKeyDraw;
void IO_DrawVirtualKeys();

// options.ini, read while the game is loaded.
struct VirtualButtonsIni {
    void* context;
    int32_t (*readInt)(void* context, const char* section, const char* key);      // 0 when absent
    const char* (*readText)(void* context, const char* section, const char* key); // null when absent
};
void IO_ReadVirtualButtonsIni(const VirtualButtonsIni& ini);
// The TEXTURE text from options.ini (kept, not drawn with).
const char* IO_VirtualKeyTextureName();

// The game-save block.
void IO_WriteVirtualKeys(IBuffer& buffer);
bool IO_ReadVirtualKeys(IBuffer& buffer);
