// Virtual keys: pointer presses inside GUI rectangles drive keys and buttons.
#include "input_fixture.h"
#include "core/constants.h"
#include "files/buffer.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "support/builtin_call.h"
#include "world/virtual_keys.h"
#include <map>

namespace {

// Each test fills the g_VirtualKeys table, runs input passes or a draw, and checks what the game
// would see. The fixture resets the input and makes a new table before a test and frees it
// afterwards. Add writes a slot directly, while other tests fill the table through the ini reader,
// virtual_key_add or a save block. Step then puts a pointer into PointerStateTable and runs one
// pass, after which the ordinary key and mouse queries show whether a rectangle answered.
struct VirtualKeysTest : testing::Test {
    void SetUp() override
    {
        ResetInput();
        IO_VirtualKeysCreate();
    }
    void TearDown() override { IO_VirtualKeysFree(); }

    static int Add(int x, int y, int w, int h, int key, int button = 0)
    {
        // The table must still have room here, because a full one answers -1 instead of an index.
        int slot = IO_VirtualKeyFindFree();
        VirtualKey& k = g_VirtualKeys[slot];
        // The far edges are stored beside the size and must agree with it: Add(1, 2, 3, 4, ...)
        // gives right 4 and bottom 6.
        k.x = x, k.y = y, k.width = w, k.height = h, k.right = x + w, k.bottom = y + h;
        k.key = key, k.button = button;
        // The key responds but is not drawn; tests that need drawing add that flag to the returned
        // slot.
        k.flags = VIRTUAL_KEY_RESPONDS;
        return slot;
    }

    // One main-loop pass: the pointer block is copied, then the step latches and updates.
    static void Step(bool touching, int x = 0, int y = 0, int record = 0)
    {
        // Only the one record is rewritten. The others keep what a test put there, which is how a
        // second pointer stays down across steps.
        auto* records = reinterpret_cast<PointerRecord*>(PointerStateTable);
        records[record] = touching ? PointerRecord{POINTER_LEFT_DOWN, x, y, 0, 0} : PointerRecord{};
        // The copy has to come before the update, or the update would work from the previous
        // pass's pointers.
        IO_CopyPointerState(PointerStateTable);
        IO_Update();
    }
};

TEST_F(VirtualKeysTest, held_key_is_pressed_then_down_then_released)
{
    Add(10, 10, 20, 20, 'J');
    Step(true, 15, 15);
    EXPECT_TRUE(IO_KeyCheckPressed('J'));
    // The first pass reports the press alone; the key counts as down from the second pass on, when
    // the press is over.
    EXPECT_FALSE(IO_KeyCheck('J'));
    Step(true, 15, 15);
    EXPECT_FALSE(IO_KeyCheckPressed('J'));
    EXPECT_TRUE(IO_KeyCheck('J'));
    Step(false);
    EXPECT_TRUE(IO_KeyCheckReleased('J'));
    // A release lasts one pass, so a second pass without a touch clears it.
    Step(false);
    EXPECT_FALSE(IO_KeyCheckReleased('J'));
}

TEST_F(VirtualKeysTest, every_one_of_the_128_slots_responds)
{
    // The rectangles lie side by side, two wide, with buttons cycling 1, 2, 3. Slot 127 starts at
    // x 254 and gets button 2, while slot 126 gets button 1, so a hit on the neighbour cannot pass
    // for the last slot.
    for (int i = 0; i < VIRTUAL_KEY_SLOTS; ++i) Add(i * 2, 0, 2, 2, 0, 1 + i % 3);
    EXPECT_EQ(IO_VirtualKeyFindFree(), -1);
    Step(true, 127 * 2, 0);
    EXPECT_TRUE(IO_MouseCheckPressed(1 + 127 % 3, 0));
}

TEST_F(VirtualKeysTest, two_pointers_on_one_key_count_once_and_drawn_only_keys_do_not_respond)
{
    Add(0, 0, 10, 10, 'K');
    int hidden = Add(20, 0, 10, 10, 'L');
    // Assigning rather than adding the flag takes away the response that Add gave.
    g_VirtualKeys[hidden].flags = VIRTUAL_KEY_DRAWN;
    auto* records = reinterpret_cast<PointerRecord*>(PointerStateTable);
    // Record 5 is set before Step, which writes record 0, so both pointers are inside K in the
    // same pass.
    records[5] = PointerRecord{POINTER_ACTIVE, 3, 3, 0, 0};
    Step(true, 5, 5);
    EXPECT_TRUE(IO_KeyCheckPressed('K'));
    // The second pointer moves onto L, which spans x 20 to 30, while the first holds K: K goes
    // from pressed to down and L stays silent.
    records[5] = PointerRecord{POINTER_ACTIVE, 25, 3, 0, 0};
    Step(true, 5, 5);
    EXPECT_TRUE(IO_KeyCheck('K'));
    EXPECT_FALSE(IO_KeyCheck('L'));
    EXPECT_FALSE(IO_KeyCheckPressed('L'));
}

TEST_F(VirtualKeysTest, options_ini_keys_by_constant_name_character_or_button)
{
    // The static initialiser registers the built-in constants once per process; names such as
    // vk_SPACE need them to resolve.
    static bool constants = (Constant_RegisterBuiltins(), true);
    (void)constants;
    // Static, because lambdas that convert to plain function pointers cannot capture a local. The
    // c_str pointers they return stay valid while the map is unchanged.
    static std::map<std::string, std::string> ini;
    ini = {
        {"IO_VIRTUAL_BUTTONS/NUM_BUTTONS", "4"}, {"IO_VIRTUAL_BUTTONS/TEXTURE", "pad.png"},
        {"IO_BUTTON_0/KEY", "vk_SPACE"},         {"IO_BUTTON_1/KEY", "A"},
        {"IO_BUTTON_2/KEY", "MB_LEFT"},          {"IO_BUTTON_3/BUTTON", "MB_LEFT"},
        {"IO_BUTTON_0/W", "5"},                  {"IO_BUTTON_0/X", "3"},
    };
    VirtualButtonsIni source{nullptr,
                             [](void*, const char* s, const char* k) -> int32_t {
                                 auto it = ini.find(std::string(s) + "/" + k);
                                 return it == ini.end() ? 0 : std::stoi(it->second);
                             },
                             [](void*, const char* s, const char* k) -> const char* {
                                 auto it = ini.find(std::string(s) + "/" + k);
                                 return it == ini.end() ? nullptr : it->second.c_str();
                             }};
    IO_ReadVirtualButtonsIni(source);
    EXPECT_EQ(g_VirtualKeys[0].key, 32);
    // X 3 plus W 5 gives the right edge 8.
    EXPECT_EQ(g_VirtualKeys[0].right, 8);
    EXPECT_EQ(g_VirtualKeys[1].key, 'A');
    // A mouse button name under KEY sets neither key nor button; the same name under BUTTON, in
    // slot 3, gives button 1.
    EXPECT_EQ(g_VirtualKeys[2].key, 0);
    EXPECT_EQ(g_VirtualKeys[2].button, 0);
    EXPECT_EQ(g_VirtualKeys[3].key, 0);
    EXPECT_EQ(g_VirtualKeys[3].button, 1);
    EXPECT_EQ(g_VirtualKeys[3].flags, VIRTUAL_KEY_RESPONDS);
    EXPECT_STREQ(IO_VirtualKeyTextureName(), "pad.png");
}

// A size that runs past the coordinate range stops at its end: a key that reaches to the far
// side of the screen answers there, and one running off the near side never wraps round.
TEST_F(VirtualKeysTest, huge_rectangles_reach_the_range_end_without_wrapping)
{
    // In 32 bits, 100 + INT32_MAX would wrap to -2147483549 and the touch at 5000 would miss.
    // Likewise -2000000000 twice would wrap to 294967296, and the touch at 0 would wrongly hit.
    struct Case {
        int32_t x, y, width, height;
        int32_t touchX, touchY;
        bool hit;
    } cases[] = {
        {100, 100, INT32_MAX, INT32_MAX, 5000, 5000, true},
        {100, 100, INT32_MAX, 10, 3000, 105, true},
        {-2000000000, 0, -2000000000, 10, 0, 5, false},
        {0, -2000000000, 10, -2000000000, 5, 0, false},
    };
    static const Case* current = nullptr;
    VirtualButtonsIni ini{nullptr,
                          [](void*, const char* s, const char* k) -> int32_t {
                              if (strcmp(s, "IO_VIRTUAL_BUTTONS") == 0) return strcmp(k, "NUM_BUTTONS") == 0 ? 1 : 0;
                              // The first letter is enough to tell the four rectangle entries
                              // apart; other numbers read as 0.
                              switch (k[0]) {
                              case 'X': return current->x;
                              case 'Y': return current->y;
                              case 'W': return current->width;
                              case 'H': return current->height;
                              default: return 0;
                              }
                          },
                          [](void*, const char*, const char* k) -> const char* { return strcmp(k, "KEY") == 0 ? "J" : nullptr; }};
    BuiltinCaller b;
    for (const Case& c : cases) {
        for (bool fromIni : {true, false}) {
            // A new table makes virtual_key_add answer 1 every time, and the input reset lets go
            // of J, which would otherwise still be held from the previous case and give no new
            // press.
            IO_VirtualKeysCreate();
            ResetInput();
            current = &c;
            if (fromIni) {
                IO_ReadVirtualButtonsIni(ini);
            } else {
                EXPECT_EQ(b.Real("virtual_key_add", {Value_Real(c.x), Value_Real(c.y), Value_Real(c.width),
                                                     Value_Real(c.height), Value_Real('J')}),
                          1);
            }
            Step(true, c.touchX, c.touchY);
            EXPECT_EQ(IO_KeyCheckPressed('J'), c.hit)
                << (fromIni ? "ini " : "virtual_key_add ") << c.x << "," << c.y << " " << c.width << "x" << c.height;
        }
    }
}

// Every slot keeps its index as its id, whoever fills it, so the save block carries the ids
// the table was made with.
TEST_F(VirtualKeysTest, slots_keep_their_ids_through_virtual_key_add_and_the_save_block)
{
    BuiltinCaller b;
    auto add = [&](int key) {
        return b.Real("virtual_key_add", {Value_Real(0), Value_Real(0), Value_Real(10), Value_Real(10), Value_Real(key)});
    };
    // The answer is the slot index plus one: A sits in slot 0 and answers 1. Deleting 2 therefore
    // frees slot 1, which D takes over.
    EXPECT_EQ(add('A'), 1);
    EXPECT_EQ(add('B'), 2);
    EXPECT_EQ(add('C'), 3);
    b.Real("virtual_key_delete", {Value_Real(2)});
    EXPECT_EQ(add('D'), 2);
    IBuffer buffer;
    IO_WriteVirtualKeys(buffer);
    for (int slot = 0; slot < VIRTUAL_KEY_SLOTS; ++slot) {
        // The block has 8 bytes of mark and count, then 44 bytes per slot with the id 2 bytes in.
        // Slot 3's id is at 8 + 132 + 2 = 142.
        buffer.Seek(0, 8 + slot * 44 + 2);
        RValue id = Value_Undefined();
        ASSERT_EQ(buffer.Read(BUFFER_S16, id), 0);
        EXPECT_EQ(id.real, slot) << "slot " << slot;
    }
    EXPECT_EQ(g_VirtualKeys[1].key, 'D');
}

TEST_F(VirtualKeysTest, save_block_round_trips_and_broken_counts_fail)
{
    int slot = Add(1, 2, 3, 4, 'Z');
    g_VirtualKeys[slot].u = 7;
    IBuffer buffer;
    IO_WriteVirtualKeys(buffer);
    // All 128 slots are written, used or not: 8 + 128 * 44 = 5640 bytes.
    EXPECT_EQ(buffer.GetUsedSize(), 8 + 128 * (4 + 40));
    // Disabling the keys first means the values checked below must come from the block.
    IO_VirtualKeysDisableAll();
    buffer.Seek(0, 0);
    ASSERT_TRUE(IO_ReadVirtualKeys(buffer));
    EXPECT_EQ(g_VirtualKeys[slot].key, 'Z');
    EXPECT_EQ(g_VirtualKeys[slot].u, 7);
    EXPECT_EQ(g_VirtualKeys[slot].bottom, 6);

    // One more than the table holds, a negative count and a huge one must each be refused, leaving
    // the slot count as it was.
    for (double count : {129.0, -1.0, 100000.0}) {
        IBuffer bad;
        bad.Write(BUFFER_S32, Value_Real(VIRTUAL_KEY_SAVE_MARK));
        bad.Write(BUFFER_S32, Value_Real(count));
        bad.Seek(0, 0);
        EXPECT_FALSE(IO_ReadVirtualKeys(bad)) << count;
        EXPECT_EQ(g_VirtualKeyCount, VIRTUAL_KEY_SLOTS);
    }
    IBuffer noMark;
    noMark.Write(BUFFER_S32, Value_Real(850));
    noMark.Seek(0, 0);
    EXPECT_FALSE(IO_ReadVirtualKeys(noMark));
    IBuffer truncated;
    truncated.Write(BUFFER_S32, Value_Real(VIRTUAL_KEY_SAVE_MARK));
    truncated.Write(BUFFER_S32, Value_Real(2));
    // The count promises two slots, but the data ends two bytes into the first.
    truncated.Write(BUFFER_S16, Value_Real(1));
    truncated.Seek(0, 0);
    EXPECT_FALSE(IO_ReadVirtualKeys(truncated));
    EXPECT_EQ(g_VirtualKeys[slot].key, 'Z');   // a failed load changes no slot
}

TEST_F(VirtualKeysTest, drawn_keys_become_white_triangles_in_back_buffer_pixels)
{
    int slot = Add(0, 0, 100, 50, 'A');
    g_VirtualKeys[slot].flags |= VIRTUAL_KEY_DRAWN;
    static std::vector<VirtualKeyVertex> drawn;
    drawn.clear();
    // A 400x300 GUI on an 800x600 back buffer doubles both axes, so the key's far corner (100, 50)
    // lands at (200, 100).
    g_VirtualKeyDraw.guiWidth = 400;
    g_VirtualKeyDraw.guiHeight = 300;
    g_GR.backBufferWidth = 800;
    g_GR.backBufferHeight = 600;
    g_VirtualKeyDraw.drawTriangles = [](const VirtualKeyVertex* v, int n) { drawn.assign(v, v + n); };
    IO_DrawVirtualKeys();
    ASSERT_EQ(drawn.size(), 6u);
    EXPECT_EQ(drawn[2].x, 200.0f);
    EXPECT_EQ(drawn[2].y, 100.0f);
    EXPECT_EQ(drawn[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(drawn[0].z, 0.5f);
    // The target is global, so it is reset to keep later draws from reaching this test's lambda.
    g_VirtualKeyDraw = VirtualKeyDrawTarget{};
}

TEST_F(VirtualKeysTest, drawn_keys_reach_the_device_as_one_triangle_list)
{
    for (int i = 0; i < 3; ++i) {
        int slot = Add(i * 20, 0, 10, 10, 'A' + i);
        // The middle key is left undrawn, so the two drawn ones are not neighbours in the table
        // yet must share one draw call.
        if (i != 1) g_VirtualKeys[slot].flags |= VIRTUAL_KEY_DRAWN;
    }
    auto* device = new gfx::NullDevice();
    device->captureVertices = true;
    ASSERT_TRUE(GR_D3D_InitWithDevice(device, 320, 240, 0));
    ASSERT_TRUE(Start_Frame());
    // Counted after the frame has started, so earlier draws do not enter the comparison.
    size_t before = device->draws.size();
    IO_DrawVirtualKeys();
    End_Frame(false);
    ASSERT_EQ(device->draws.size(), before + 1);
    const gfx::NullDrawRecord& draw = device->draws.back();
    EXPECT_EQ(draw.type, gfx::PT_TRIANGLELIST);
    EXPECT_EQ(draw.primitiveCount, 4u);   // two keys, two triangles each
    EXPECT_EQ(draw.texture, nullptr);
    GR_Shutdown();
}

}  // namespace
