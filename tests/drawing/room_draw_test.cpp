// A fixture game drawn through the whole room draw pass on the OpenGL back-end: the application
// surface, views, the depth order of instances, the draw events in their order, and the copy
// to the back buffer, read back and checked.
#include "drawing_fixture.h"
#include "support/temp_path.h"
#include "../instances/world_fixture.h"
#include "world/command_line.h"
#include "world/global_variables.h"
#include "core/variables.h"
#include "world/instance_commands.h"
#include "world/room_draw.h"
#include "platform/main_window.h"
#include "world/virtual_keys.h"
#include "assets/background.h"
#include "assets/particles.h"
#include "core/random.h"
#include "support/python_oracle.h"
#include "graphics/font_table.h"
#include "graphics/text.h"
#include <climits>
#include <fstream>
#include <set>
#include <utility>

namespace {

// Objects: three painters at depths 10, 0 and -10 (code 0 draws a 16 x 16 square at the
// instance in a colour of its id), a watcher with every other draw event (codes 1 to 7), and an
// invisible painter.
const char* kRooms = R"({
  "objects": [
    {"name": "back", "depth": 10, "events": [{"type": 8, "number": 0, "code": 0}]},
    {"name": "middle", "depth": 0, "events": [{"type": 8, "number": 0, "code": 0}]},
    {"name": "front", "depth": -10, "events": [{"type": 8, "number": 0, "code": 0}]},
    {"name": "watcher", "depth": 5, "events": [{"type": 8, "number": 76, "code": 1}, {"type": 8, "number": 77, "code": 2},
                                              {"type": 8, "number": 64, "code": 3}, {"type": 8, "number": 72, "code": 4},
                                              {"type": 8, "number": 73, "code": 5}, {"type": 8, "number": 74, "code": 6},
                                              {"type": 8, "number": 75, "code": 7}]},
    {"name": "hidden", "visible": 0, "events": [{"type": 8, "number": 0, "code": 0}, {"type": 8, "number": 64, "code": 3}]}
  ],
  "rooms": [{"name": "plain", "width": 64, "height": 64, "colour": 2105376, "show_colour": 1,
             "instances": [{"x": 4, "y": 4, "object": 0, "id": 100001},
                           {"x": 12, "y": 12, "object": 1, "id": 100002},
                           {"x": 20, "y": 12, "object": 1, "id": 100003},
                           {"x": 8, "y": 20, "object": 2, "id": 100004},
                           {"x": 0, "y": 0, "object": 3, "id": 100005},
                           {"x": 40, "y": 40, "object": 4, "id": 100006}]}]
})";

// The same rooms with the watcher's Post-Draw event taken out.
std::string RoomsWithoutPostDraw()
{
    std::string json = kRooms;
    const std::string event = R"(, {"type": 8, "number": 77, "code": 2})";
    json.erase(json.find(event), event.size());
    return json;
}

uint32_t ColourOf(int id) { return id == 100001 ? 0x0000FF : id == 100002 ? 0x00FF00 : id == 100003 ? 0xFF0000 : 0xFFFFFF; }
uint32_t ARGBOf(int id)
{
    uint32_t c = ColourOf(id);
    return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16);
}
constexpr uint32_t kRoomARGB = 0xFF202020;

struct RoomPass : WorldFixture {
    static inline platform::GLContext* context = nullptr;
    // Tests replace the room pass's services; each starts from and leaves the start-up set.
    RoomDrawServices savedServices = g_RoomDrawServices;
    static void SetUpTestSuite()
    {
        UseOffscreenVideo();
        platform::GLContextDesc desc;
        desc.width = desc.height = kScreen;
        std::string error;
        context = platform::GLContext_Create(desc, &error);
        ASSERT_NE(context, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        platform::GLContext_Destroy(context);
        context = nullptr;
    }
    void SetUp() override
    {
        WorldFixture::SetUp();
        ASSERT_NE(context, nullptr);
        g_CommandLine.headless = true;
        ResetGraphicsGlobals();
        ASSERT_TRUE(GR_D3D_Init(context, kScreen, kScreen, 0));
        ASSERT_TRUE(Start_Frame());
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        ResetDrawState();
        g_RoomDraw = RoomDrawState();
        RoomDraw_Reset();
        g_ApplicationSurfaceId = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 0;
        hooks[0] = [](CInstance* self, CInstance*) {
            Draw_SetColour(ColourOf(self->id));
            Draw_Rectangle(self->x, self->y, self->x + 15, self->y + 15, false);
        };
    }
    void TearDown() override
    {
        Surface_FreeAll();
        End_Frame(false);
        GR_Shutdown();
        g_RoomDrawServices = savedServices;
        WorldFixture::TearDown();
    }
    std::vector<uint32_t> Frame()
    {
        DrawRoom();
        return GLDraw::Screen();
    }
    std::vector<int> EventNumbers() const
    {
        std::vector<int> out;
        for (const TraceEntry& e : trace) out.push_back(e.number);
        return out;
    }
};

TEST_F(RoomPass, instances_are_drawn_deepest_first_through_the_application_surface)
{
    Load(kRooms);
    auto img = Frame();
    ASSERT_GE(g_ApplicationSurfaceId, 0);
    EXPECT_EQ(Surface_GetWidth(g_ApplicationSurfaceId), kScreen);
    // Each pixel shows the last square drawn over it: back (10), then the two middles (0) with
    // the later inserted first, then front (-10); the room colour elsewhere.
    auto covers = [](int id, int x, int y) {
        const int pos[4][2] = {{4, 4}, {12, 12}, {20, 12}, {8, 20}};
        int i = id - 100001;
        return x >= pos[i][0] && x <= pos[i][0] + 15 && y >= pos[i][1] && y <= pos[i][1] + 15;
    };
    int misses = 0;
    for (int y = 0; y < kScreen; ++y)
        for (int x = 0; x < kScreen; ++x) {
            uint32_t want = kRoomARGB;
            for (int id : {100001, 100003, 100002, 100004})
                if (covers(id, x, y)) want = ARGBOf(id);
            if (GLDraw::At(img, x, y) != want && ++misses < 5)
                ADD_FAILURE() << x << "," << y << " " << std::hex << GLDraw::At(img, x, y) << " not " << want;
        }
    EXPECT_EQ(misses, 0);
    // Event order: Pre-Draw, Draw Begin, the Draw events by depth, Draw End, Post-Draw, then GUI.
    std::vector<int> order = EventNumbers();
    EXPECT_EQ(order, (std::vector<int>{76, 72, 0, 0, 0, 0, 73, 77, 74, 64, 75}));
    std::vector<int> drawn;
    for (const TraceEntry& e : trace)
        if (e.number == 0) drawn.push_back(e.self);
    EXPECT_EQ(drawn, (std::vector<int>{100001, 100003, 100002, 100004}));
}

TEST_F(RoomPass, a_view_scales_its_part_of_the_room_onto_its_port)
{
    std::string json = kRooms;
    json.replace(json.find("\"show_colour\": 1,"), 17,
                 "\"show_colour\": 1, \"flags\": 1, \"views\": [{\"visible\": 1, \"xview\": 4, \"yview\": 4, \"wview\": "
                 "32, \"hview\": 32, \"xport\": 0, \"yport\": 0, \"wport\": 64, \"hport\": 64}],");
    Load(json);
    ASSERT_TRUE(CurrentRoom->viewsEnabled);
    auto img = Frame();
    // Room (4, 4) lands at the window's top-left, twice the size: the back square's corner.
    EXPECT_EQ(GLDraw::At(img, 0, 0), ARGBOf(100001));
    EXPECT_EQ(GLDraw::At(img, 15, 15), ARGBOf(100001));
    // Room (24, 14) lies on both middle squares: the one inserted first is drawn last, on top.
    EXPECT_EQ(GLDraw::At(img, 40, 20), ARGBOf(100002));
    EXPECT_EQ(GLDraw::At(img, 60, 20), ARGBOf(100003));
    EXPECT_EQ(GLDraw::At(img, 20, 60), ARGBOf(100004));
    EXPECT_EQ(GLDraw::At(img, 62, 62), kRoomARGB);
}

TEST_F(RoomPass, without_the_application_surface_the_room_goes_straight_to_the_back_buffer)
{
    Load(kRooms);
    g_RoomDraw.appSurfaceEnabled = false;
    auto img = Frame();
    EXPECT_EQ(g_ApplicationSurfaceId, kNoApplicationSurface);
    EXPECT_EQ(GLDraw::At(img, 5, 5), ARGBOf(100001));
    EXPECT_EQ(GLDraw::At(img, 60, 2), kRoomARGB);
    g_RoomDraw.appSurfaceEnabled = true;
    Frame();
    EXPECT_GE(g_ApplicationSurfaceId, 0);
}

TEST_F(RoomPass, an_unbalanced_surface_stack_skips_the_copy_and_the_gui)
{
    Load(kRooms);
    static int extra = -1;
    extra = Surface_Create(8, 8, -1);
    hooks[5] = [](CInstance*, CInstance*) { Surface_SetTarget(0, extra); };
    DrawRoom();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    std::vector<int> order = EventNumbers();
    EXPECT_EQ(std::count(order.begin(), order.end(), 64), 0);
    // The target left set goes with the frame: the next, balanced frame draws its GUI again
    // instead of finding the stack still unbalanced.
    ASSERT_TRUE(End_Frame(false));
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_GetCurrentTarget(0), -1);
    ASSERT_TRUE(Start_Frame());
    hooks[5] = nullptr;
    errors.clear();
    trace.clear();
    DrawRoom();
    EXPECT_TRUE(errors.empty()) << errors.front();
    order = EventNumbers();
    EXPECT_EQ(std::count(order.begin(), order.end(), 64), 1);
}

// A surface a script set before the pass (in a Step event) and never reset is still the target
// when Post-Draw clears the window: the clear goes to the back buffer, and the surface keeps what
// was drawn into it.
TEST_F(RoomPass, the_window_clear_leaves_a_surface_left_set_before_the_pass)
{
    std::string json = RoomsWithoutPostDraw();
    const std::string preDraw = R"({"type": 8, "number": 76, "code": 1},)";
    json.erase(json.find(preDraw), preDraw.size());
    Load(json);
    const uint32_t savedColour = Window_GetColour();
    Window_SetColour(0x00FF00);
    int kept = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, kept));
    Draw_Clear(0xFFFF0000);  // blue
    DrawRoom();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
    EXPECT_EQ(Surface_GetCurrentTarget(0), kept);
    ASSERT_TRUE(Surface_ResetTarget());
    uint8_t* bits = Surface_ToBitmap(kept, 0, 0, 8, 8);
    ASSERT_NE(bits, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(bits + 4 * 9, bits + 4 * 10), (std::vector<uint8_t>{255, 0, 0, 255}));
    MemFree(bits);
    auto img = GLDraw::Screen();
    EXPECT_EQ(GLDraw::At(img, 0, 0), 0xFF00FF00u);
    EXPECT_EQ(GLDraw::At(img, 63, 63), 0xFF00FF00u);
    Window_SetColour(savedColour);
}

TEST_F(RoomPass, gui_space_follows_the_gui_size)
{
    Load(kRooms);
    g_RoomDraw.guiWidth = 32;
    g_RoomDraw.guiHeight = 16;
    hooks[3] = [](CInstance*, CInstance*) {
        Draw_SetColour(0x00FFFF);
        Draw_Rectangle(0, 0, 3, 3, false);
    };
    auto img = Frame();
    // GUI (0..3, 0..3) at x scale 2 and y scale 4: the window's 0..7 by 0..15.
    EXPECT_EQ(GLDraw::At(img, 7, 15), 0xFFFFFF00u);
    EXPECT_NE(GLDraw::At(img, 9, 17), 0xFFFFFF00u);
    EXPECT_EQ(g_RoomDraw.guiBounds.right, 32);
    EXPECT_EQ(g_RoomDraw.guiBounds.bottom, 16);
}

TEST_F(RoomPass, gui_space_is_handed_to_the_virtual_keys)
{
    Load(kRooms);
    // Something stale: the draw pass must overwrite it, not leave it.
    g_GuiInverseTransform[0] = 7.0f;
    g_VirtualKeyDraw.guiWidth = 999;
    Call("display_set_gui_size", {R(32), R(16)});
    Frame();
    EXPECT_EQ(g_VirtualKeyDraw.guiWidth, 32);
    EXPECT_EQ(g_VirtualKeyDraw.guiHeight, 16);
    // Window pixels to GUI units (x scale 2, y scale 4), as the virtual keys apply it to touches.
    auto toGui = [](float x, float y) {
        const float* m = g_GuiInverseTransform;
        return std::pair<float, float>{m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
    };
    EXPECT_EQ(toGui(10, 20), (std::pair<float, float>{5, 5}));
    EXPECT_EQ(toGui(0, 0), (std::pair<float, float>{0, 0}));
    EXPECT_EQ(toGui(float(kScreen), float(kScreen)), (std::pair<float, float>{32, 16}));

    // Back to the window's own size: identity and -1 again.
    Call("display_set_gui_size", {R(-1), R(-1)});
    Frame();
    EXPECT_EQ(g_VirtualKeyDraw.guiWidth, -1);
    EXPECT_EQ(g_VirtualKeyDraw.guiHeight, -1);
    EXPECT_EQ(toGui(10, 20), (std::pair<float, float>{10, 20}));
}

}  // namespace

namespace {

TEST_F(RoomPass, gui_maximise_scales_from_the_window_corner_and_the_surface_can_be_switched_off)
{
    Load(kRooms);
    Call("display_set_gui_maximise", {R(2), R(2)});
    EXPECT_EQ(Call("display_get_gui_width", {}), kScreen);
    hooks[3] = [](CInstance*, CInstance*) {
        Draw_SetColour(0x00FFFF);
        Draw_Rectangle(0, 0, 3, 3, false);
    };
    auto img = Frame();
    EXPECT_EQ(GLDraw::At(img, 7, 7), 0xFFFFFF00u);
    EXPECT_NE(GLDraw::At(img, 8, 8), 0xFFFFFF00u);

    Call("application_surface_enable", {R(0)});
    EXPECT_EQ(Call("application_surface_is_enabled", {}), 0.0);
    Frame();
    EXPECT_EQ(g_ApplicationSurfaceId, kNoApplicationSurface);
    Call("application_surface_enable", {R(1)});
    Frame();
    EXPECT_GE(g_ApplicationSurfaceId, 0);
    EXPECT_EQ(Surface_GetWidth(g_ApplicationSurfaceId), kScreen);
}

// What a script reads from the built-in variable application_surface.
double ApplicationSurfaceVariable()
{
    RValue out = Value_Undefined();
    const BuiltinVariable* v = Variable_BuiltIn(Variable_FindBuiltIn("application_surface"));
    return v && v->getter(nullptr, 0, &out) ? out.real : NAN;
}

TEST_F(RoomPass, application_surface_names_the_surface_the_room_is_drawn_into)
{
    Variable_EnsureBuiltIns();
    Load(kRooms);
    EXPECT_EQ(ApplicationSurfaceVariable(), kNoApplicationSurface);  // before the first frame
    Frame();
    ASSERT_GE(g_ApplicationSurfaceId, 0);
    const double app = ApplicationSurfaceVariable();
    EXPECT_EQ(app, g_ApplicationSurfaceId);
    EXPECT_EQ(Call("surface_get_width", {R(app)}), kScreen);
    EXPECT_EQ(Call("surface_resize", {R(app), R(32), R(16)}), 1.0);
    Frame();
    EXPECT_EQ(Call("surface_get_width", {R(ApplicationSurfaceVariable())}), 32);
    EXPECT_EQ(Call("surface_get_height", {R(ApplicationSurfaceVariable())}), 16);
    Call("application_surface_enable", {R(0)});
    Frame();
    EXPECT_EQ(ApplicationSurfaceVariable(), kNoApplicationSurface);
}

TEST_F(RoomPass, gui_bounds_saturate_for_a_vanishing_scale_or_a_far_offset)
{
    Load(kRooms);
    struct Case {
        double xscale, yscale, xoffset, yoffset;
        IntRect bounds;
    };
    const Case cases[] = {
        {0, 0, 0, 0, {0, 0, INT_MAX, INT_MAX}},
        {1e-9, 1e-9, 0, 0, {0, 0, INT_MAX, INT_MAX}},
        {1, 1, 1e30, -1e30, {INT_MIN, INT_MAX, INT_MIN, INT_MAX}},
        {2, 2, 0, 0, {0, 0, kScreen / 2, kScreen / 2}},
    };
    for (const Case& c : cases) {
        Call("display_set_gui_maximise", {R(c.xscale), R(c.yscale), R(c.xoffset), R(c.yoffset)});
        Frame();
        const IntRect& b = g_RoomDraw.guiBounds;
        EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}),
                  (std::vector<int>{c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom}))
            << "scale " << c.xscale << ", offset " << c.xoffset;
    }
}

}  // namespace

namespace {

std::vector<std::string> s_merged;

TEST_F(RoomPass, tiles_instances_and_particles_merge_by_depth_with_instances_first_on_ties)
{
    Load(kRooms);
    s_merged.clear();
    hooks[0] = [](CInstance* self, CInstance*) { s_merged.push_back("i" + std::to_string(int(self->depth))); };
    auto tile = [](float depth, int background) {
        RoomTile t{};
        t.x = 0;
        t.y = 0;
        t.background = background;
        t.width = t.height = 4;
        t.depth = depth;
        t.xscale = t.yscale = 1;
        t.alpha = 1;
        t.visible = true;
        return t;
    };
    CurrentRoom->tiles = {tile(-10, 1), tile(20000, 2), tile(0, 3)};
    RoomTile hidden = tile(5, 4);
    hidden.visible = false;
    CurrentRoom->tiles.push_back(hidden);
    g_RoomDrawServices.drawBackgroundPart = [](int index, int, int, int, int, float, float, float, float, uint32_t,
                                               float) {
        s_merged.push_back("t" + std::to_string(index));
        return true;
    };
    g_RoomDrawServices.nextParticleDepth = [](float above) { return above > 0 ? 0.0f : -1e9f; };
    g_RoomDrawServices.drawParticlesAt = [](float depth) { s_merged.push_back("p" + std::to_string(int(depth))); };
    DrawRoom();
    g_RoomDrawServices = RoomDrawServices{};
    // Depths 20000 (tile 2), 10 (back), 0 (two middles, then particles, then tile 3), -10 (front, then tile 1).
    EXPECT_EQ(s_merged, (std::vector<std::string>{"t2", "i10", "i0", "i0", "p0", "t3", "i-10", "t1"}));
}

// A Draw event that removes tiles (one, a layer, the tiles at a point) takes out of this pass
// only the tiles not drawn yet: removing ones already drawn must not make the walk skip the
// tiles after them, nor must a redraw of the whole room inside the event.
TEST_F(RoomPass, tiles_removed_by_a_draw_event_leave_the_rest_of_the_walk_in_place)
{
    // Tiles 1 (depth 20), 2 (5), 3 (-5), 4 (-20) around back (10), the middles (0), front (-10).
    auto tile = [](float depth, int background) {
        RoomTile t{};
        t.background = background;
        t.width = t.height = 4;
        t.depth = depth;
        t.id = 10000000 + background;
        t.xscale = t.yscale = 1;
        t.alpha = 1;
        t.visible = true;
        return t;
    };
    using Removal = void (*)(CRoom*);
    static Removal s_remove;
    struct Case {
        const char* what;
        Removal remove;  // run by the first middle's Draw event
        std::vector<std::string> drawn;
    } cases[] = {
        {"a drawn tile", [](CRoom* r) { r->DeleteTile(r->FindTile(10000001)); },
         {"t1", "i10", "t2", "i0", "i0", "t3", "i-10", "t4"}},
        {"a drawn layer", [](CRoom* r) { r->DeleteTileLayer(5); }, {"t1", "i10", "t2", "i0", "i0", "t3", "i-10", "t4"}},
        {"drawn tiles at a point", [](CRoom* r) { r->DeleteTileLayerAt(20, 1, 1); },
         {"t1", "i10", "t2", "i0", "i0", "t3", "i-10", "t4"}},
        {"every drawn tile", [](CRoom* r) { r->DeleteTile(0), r->DeleteTile(0); },
         {"t1", "i10", "t2", "i0", "i0", "t3", "i-10", "t4"}},
        {"a tile not drawn yet", [](CRoom* r) { r->DeleteTile(r->FindTile(10000003)); },
         {"t1", "i10", "t2", "i0", "i0", "i-10", "t4"}},
        {"drawn and undrawn", [](CRoom* r) { r->DeleteTileLayer(20), r->DeleteTile(r->FindTile(10000003)); },
         {"t1", "i10", "t2", "i0", "i0", "i-10", "t4"}},
        // action_sleep with a redraw: a whole pass inside the walk, which then goes on.
        {"a redraw", [](CRoom*) { DrawRoom(); },
         {"t1", "i10", "t2", "i0", "t1", "i10", "t2", "i0", "i0", "t3", "i-10", "t4", "i0", "t3", "i-10", "t4"}},
        // The redraw's own pass removes tiles that both passes have drawn: the outer walk, put
        // back after it, must still find its next tile (t3).
        {"a drawn tile in a redraw",
         [](CRoom*) {
             s_remove = [](CRoom* r) { r->DeleteTile(r->FindTile(10000002)); };
             DrawRoom();
         },
         {"t1", "i10", "t2", "i0", "t1", "i10", "t2", "i0", "i0", "t3", "i-10", "t4", "i0", "t3", "i-10", "t4"}},
        {"a drawn layer in a redraw",
         [](CRoom*) {
             s_remove = [](CRoom* r) { r->DeleteTileLayer(20); };
             DrawRoom();
         },
         {"t1", "i10", "t2", "i0", "t1", "i10", "t2", "i0", "i0", "t3", "i-10", "t4", "i0", "t3", "i-10", "t4"}},
    };
    for (const Case& c : cases) {
        Load(kRooms);
        s_merged.clear();
        s_remove = c.remove;
        hooks[0] = [](CInstance* self, CInstance*) {
            s_merged.push_back("i" + std::to_string(int(self->depth)));
            if (self->depth == 0 && s_remove) std::exchange(s_remove, nullptr)(CurrentRoom);
        };
        CurrentRoom->tiles = {tile(20, 1), tile(5, 2), tile(-5, 3), tile(-20, 4)};
        CurrentRoom->tileCount = 4;
        g_RoomDrawServices.drawBackgroundPart = [](int index, int, int, int, int, float, float, float, float, uint32_t,
                                                   float) {
            s_merged.push_back("t" + std::to_string(index));
            return true;
        };
        g_RoomDrawServices.nextParticleDepth = nullptr;
        DrawRoom();
        EXPECT_EQ(s_merged, c.drawn) << c.what;
        EXPECT_EQ(CurrentRoom->tileDrawNext, -1) << c.what;
        g_RoomDrawServices = savedServices;
        delete CurrentRoom;
        CurrentRoom = nullptr;
        InstanceHash_Clear();
        GameData_Free();
        trace.clear();
    }
}

// An instance made inside another's Draw event is drawn in the same pass when its depth puts it
// after the maker (the walk takes the maker's neighbour once the maker has drawn); one at or
// above the maker's depth is already behind the walk. One destroyed there is not drawn.
TEST_F(RoomPass, instances_made_or_destroyed_in_a_draw_event_keep_the_depth_order)
{
    static const char* kMakers = R"({
      "objects": [
        {"name": "maker", "depth": 10, "events": [{"type": 8, "number": 0, "code": 0}]},
        {"name": "front", "depth": -10, "events": [{"type": 8, "number": 0, "code": 1}]},
        {"name": "deeper", "depth": 20, "events": [{"type": 8, "number": 0, "code": 1}]},
        {"name": "level", "depth": 10, "events": [{"type": 8, "number": 0, "code": 1}]},
        {"name": "nearer", "depth": 5, "events": [{"type": 8, "number": 0, "code": 1}]},
        {"name": "nearest", "depth": -20, "events": [{"type": 8, "number": 0, "code": 1}]}
      ],
      "rooms": [{"name": "r", "width": 64, "height": 64,
                 "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001},
                               {"x": 0, "y": 0, "object": 1, "id": 100002}]}]
    })";
    struct Case {
        int object;           // made by the maker's first Draw
        bool destroyFront;    // the maker also destroys the front instance
        std::vector<int> drawn;  // objects whose Draw ran in the first pass, in order
    } cases[] = {
        {2, false, {0, 1}},     // deeper: behind the walk
        {3, false, {0, 1}},     // equal depth: placed after the maker, already passed
        {4, false, {0, 4, 1}},  // between the maker and front
        {5, false, {0, 1, 5}},  // in front of everything
        {4, true, {0, 4}},
    };
    static int s_make;
    static bool s_destroy;
    for (const Case& c : cases) {
        Load(kMakers);
        s_make = c.object;
        s_destroy = c.destroyFront;
        hooks[0] = [](CInstance* self, CInstance*) {
            if (s_make < 0) return;
            Command_InstanceCreate(std::exchange(s_make, -1), self->x, self->y);
            if (s_destroy) Command_InstanceDestroy(InstanceHash_Find(100002));
        };
        DrawRoom();
        std::vector<int> drawn;
        for (const TraceEntry& e : trace)
            if (e.type == 8 && e.number == 0) drawn.push_back(e.object);
        EXPECT_EQ(drawn, c.drawn) << "object " << c.object << (c.destroyFront ? ", front destroyed" : "");
        delete CurrentRoom;
        CurrentRoom = nullptr;
        InstanceHash_Clear();
        GameData_Free();
        trace.clear();
    }
}

// Real particle systems in the same merge: a yellow square at depth 5 lies over back (10) and
// under the middles (0); a magenta one at depth -20 lies over front (-10); a system without
// automatic draw shows nothing.
TEST_F(RoomPass, particle_systems_draw_between_instances_by_depth)
{
    Load(kRooms);
    ASSERT_EQ(g_RoomDrawServices.nextParticleDepth, &ParticleSystem_GetNextDepth);
    Particle_Init();
    Particle_CreateTextures();
    Random_Seed(3);
    auto square = [](float size, int32_t colour) {
        int32_t t = ParticleType_Create();
        ParticleType_Shape(t, 2);
        ParticleType_Size(t, size, size, 0, 0);
        ParticleType_Colour1(t, colour);
        return t;
    };
    int32_t behind = ParticleSystem_Create(), hidden = ParticleSystem_Create(), top = ParticleSystem_Create();
    ParticleSystem_Depth(behind, 5);
    ParticleSystem_CreateParticles(behind, 8, 8, square(0.25f, 0x00FFFF), 1);  // 16 x 16 around (8, 8)
    ParticleSystem_AutomaticDraw(hidden, false);
    ParticleSystem_CreateParticles(hidden, 50, 50, square(0.25f, 0x00FFFF), 1);
    ParticleSystem_Depth(top, -20);
    ParticleSystem_CreateParticles(top, 16, 28, square(0.125f, 0xFF00FF), 1);  // 8 x 8 around (16, 28)
    auto img = Frame();
    struct Probe {
        int x, y;
        uint32_t argb;
        const char* what;
    } probes[] = {
        {6, 6, 0xFFFFFF00, "particle over back"},
        {2, 2, 0xFFFFFF00, "particle alone"},
        {14, 14, ARGBOf(100002), "middle over particle"},
        {16, 28, 0xFFFF00FF, "top system over front"},
        {50, 50, kRoomARGB, "hidden system"},
    };
    for (const Probe& p : probes) EXPECT_EQ(GLDraw::At(img, p.x, p.y), p.argb) << p.what;
    Particle_Free();
}

// Systems whose depths lie within 0.01 of each other are drawn together, and each only once: a
// half-transparent square drawn twice would come out brighter than one drawn alone.
TEST_F(RoomPass, particle_systems_close_in_depth_are_each_drawn_once)
{
    Load(kRooms);
    Particle_Init();
    Particle_CreateTextures();
    Random_Seed(3);
    const int32_t type = ParticleType_Create();
    ParticleType_Shape(type, 2);
    ParticleType_Size(type, 0.125f, 0.125f, 0, 0);
    ParticleType_Colour1(type, 0xFFFFFF);
    ParticleType_Alpha1(type, 0.5f);
    const std::vector<float> cases[] = {
        {0}, {0.005f, 0}, {0, 0.005f}, {0.5f, 0.495f, 0.488f}, {0.5f, 0.4951f, 0.4901f}, {3, 3, -3}, {0.02f, 0.01f, 0},
    };
    uint32_t once = 0;
    for (const std::vector<float>& depths : cases) {
        std::vector<int32_t> systems;
        for (size_t k = 0; k < depths.size(); ++k) {
            systems.push_back(ParticleSystem_Create());
            ParticleSystem_Depth(systems.back(), depths[k]);
            ParticleSystem_CreateParticles(systems.back(), 56, 8 + 16 * float(k), type, 1);
        }
        auto img = Frame();
        if (!once) {
            once = GLDraw::At(img, 56, 8);
            ASSERT_NE(once, kRoomARGB);
        }
        for (size_t k = 0; k < depths.size(); ++k)
            EXPECT_EQ(GLDraw::At(img, 56, 8 + 16 * int(k)), once) << "system at depth " << depths[k] << " of case "
                                                                   << depths.size() << " starting " << depths[0];
        for (int32_t s : systems) ParticleSystem_Destroy(s);
    }
    Particle_Free();
}

TEST_F(RoomPass, followed_views_centre_clamp_and_limit_their_speed)
{
    std::string json = kRooms;
    json.replace(json.find("\"show_colour\": 1,"), 17,
                 "\"show_colour\": 1, \"flags\": 1, \"views\": [{\"visible\": 1, \"wview\": 32, \"hview\": 32, "
                 "\"wport\": 64, \"hport\": 64, \"hborder\": 16, \"vborder\": 4, \"hspeed\": -1, \"vspeed\": 2, "
                 "\"object\": 2}],");
    Load(json);
    RoomView& v = *CurrentRoom->views[0];
    CInstance* front = InstanceHash_Find(100004);
    ASSERT_NE(front, nullptr);
    // front at (8, 20): 2 x hborder >= 32 centres x at 8 - 16 = -8, clamped to 0; vertically 20 + 4 > 32 is
    // false, so y stays.
    DrawRoom();
    EXPECT_EQ(v.xview, 0);
    EXPECT_EQ(v.yview, 0);
    front->x = 40.7f;
    front->y = 60;
    DrawRoom();
    EXPECT_EQ(v.xview, 24);  // 40 - 16, unlimited
    EXPECT_EQ(v.yview, 2);   // wants 60 + 4 - 32 = 32, limited to 2 a frame
    CurrentRoom->width = 20;  // a room narrower than the view
    DrawRoom();
    EXPECT_EQ(v.xview, -12);
}

}  // namespace

namespace {

TEST_F(RoomPass, views_enabled_but_none_visible_draw_nothing_of_the_room)
{
    std::string json = kRooms;
    json.replace(json.find("\"show_colour\": 1,"), 17,
                 "\"show_colour\": 1, \"flags\": 1, \"views\": [{\"visible\": 0}],");
    Load(json);
    auto img = Frame();
    EXPECT_EQ(EventNumbers(), (std::vector<int>{76, 77, 74, 64, 75}));
    // Neither the room colour nor any square reaches the window.
    for (auto [x, y] : {std::pair{5, 5}, std::pair{14, 14}, std::pair{60, 60}}) {
        EXPECT_NE(GLDraw::At(img, x, y), kRoomARGB);
        EXPECT_NE(GLDraw::At(img, x, y), ARGBOf(100001));
        EXPECT_NE(GLDraw::At(img, x, y), ARGBOf(100002));
    }
}

// A view drawing into its own surface may free or resize that surface in its own draw events
// (which takes the surface off the target stack); the views after it still go to the
// application surface and reach the window.
TEST_F(RoomPass, a_view_surface_lost_while_its_view_draws_leaves_the_next_views_in_place)
{
    std::string json = kRooms;
    json.replace(json.find("\"show_colour\": 1,"), 17,
                 "\"show_colour\": 1, \"flags\": 1, \"views\": [{\"visible\": 1, \"wview\": 64, \"hview\": 64, "
                 "\"wport\": 64, \"hport\": 64}, {\"visible\": 1, \"wview\": 64, \"hview\": 64, \"wport\": 64, "
                 "\"hport\": 64}],");
    static int viewSurface = -1;
    static void (*lose)() = nullptr;
    const struct {
        const char* what;
        void (*lose)();
    } cases[] = {
        {"freed", [] { Surface_Free(viewSurface, false); }},
        {"resized", [] { Surface_Resize(viewSurface, 16, 16); }},
    };
    for (const auto& c : cases) {
        Load(json);
        viewSurface = Surface_Create(32, 32, -1);
        ASSERT_GE(viewSurface, 0);
        CurrentRoom->views[0]->surface = viewSurface;
        lose = c.lose;
        // Draw Begin of the first view.
        hooks[4] = [](CInstance*, CInstance*) {
            if (g_RoomDraw.currentView == 0) lose();
        };
        auto img = Frame();
        EXPECT_EQ(Surface_StackDepth(), 0) << c.what;
        EXPECT_TRUE(errors.empty()) << c.what;
        EXPECT_EQ(GLDraw::At(img, 5, 5), ARGBOf(100001)) << c.what;
        EXPECT_EQ(GLDraw::At(img, 60, 2), kRoomARGB) << c.what;
        while (Surface_StackDepth() > 0) Surface_ResetTarget();
        Surface_Free(viewSurface, false);
    }
}

// A background layer and a tile drawn by the pass from a texture page, against Pillow's pixels.
TEST_F(RoomPass, background_layers_and_tiles_draw_from_their_backgrounds)
{
    std::string png = TestTempPath("room_background_page.png");
    std::string page = Hex_Decode(Python_Run("from PIL import Image\nimport random\nrandom.seed(5)\n"
                                             "im = Image.new('RGB', (16, 8))\n"
                                             "im.putdata([(random.randrange(256), random.randrange(256), "
                                             "random.randrange(256)) for _ in range(128)])\n"
                                             "im.save('" + png + "')\nprint(im.tobytes().hex())\n")[0]);
    ASSERT_EQ(page.size(), 16u * 8 * 3);
    Load(R"({"texture_entries": [{"x": 0, "y": 0, "w": 16, "h": 8, "page": 0}, {"x": 2, "y": 1, "w": 12, "h": 6, "page": 0}],
             "texture_pages": [{"png": ")" + png + R"("}],
             "backgrounds": [{"name": "whole", "page_entry": 0}, {"name": "part", "page_entry": 1}],
             "rooms": [{"name": "r", "width": 64, "height": 64, "colour": 2105376, "show_colour": 1,
                        "backgrounds": [{"visible": 1, "index": 0, "x": 3, "y": 4, "htiled": 0, "vtiled": 0}],
                        "tiles": [{"x": 30, "y": 40, "background": 1, "left": 2, "top": 1, "width": 5, "height": 3,
                                   "id": 10000001}]}]})");
    Background_InstallRoomDrawing();
    auto img = Frame();
    g_RoomDrawServices = RoomDrawServices{};
    auto pagePixel = [&](int x, int y) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(page.data()) + (y * 16 + x) * 3;
        return 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    };
    int misses = 0;
    for (int y = 0; y < kScreen; ++y)
        for (int x = 0; x < kScreen; ++x) {
            uint32_t want = kRoomARGB;
            if (x >= 3 && x < 19 && y >= 4 && y < 12) want = pagePixel(x - 3, y - 4);
            // The tile's (2, 1) in the part background is (4, 2) on the page.
            if (x >= 30 && x < 35 && y >= 40 && y < 43) want = pagePixel(x - 30 + 4, y - 40 + 2);
            if (GLDraw::At(img, x, y) != want && ++misses <= 3)
                ADD_FAILURE() << x << "," << y << " " << std::hex << GLDraw::At(img, x, y) << " not " << want;
        }
    EXPECT_EQ(misses, 0);
    Background_Free();
}

// An instance without a Draw event draws its sprite: unscaled, unrotated, white and opaque as
// draw_sprite draws (white at the draw alpha, frame image_index rounded down), otherwise as
// draw_sprite_ext does (its own blend and alpha, frame image_index truncated toward zero).
TEST_F(RoomPass, instances_without_a_draw_event_draw_their_sprite_plain_or_transformed)
{
    std::string png = TestTempPath("room_default_sprite_page.png");
    Python_Run("from PIL import Image\nim = Image.new('RGB', (48, 16))\n"
               "for i, c in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255)]):\n"
               "    im.paste(c, (16 * i, 0, 16 * i + 16, 16))\n"
               "im.save('" + png + "')\nprint('ok')\n");
    Load(R"({"texture_entries": [{"x": 0, "y": 0, "w": 16, "h": 16, "page": 0},
                                 {"x": 16, "y": 0, "w": 16, "h": 16, "page": 0},
                                 {"x": 32, "y": 0, "w": 16, "h": 16, "page": 0}],
             "texture_pages": [{"png": ")" + png + R"("}],
             "sprites": [{"name": "rgb", "width": 16, "height": 16, "frames": [0, 1, 2]}],
             "objects": [{"name": "plain", "sprite": 0}],
             "rooms": [{"name": "r", "width": 64, "height": 64, "colour": 0, "show_colour": 1,
                        "instances": [{"x": 8, "y": 8, "object": 0, "id": 100001}]}]})");
    CInstance* inst = InstanceHash_Find(100001);
    ASSERT_NE(inst, nullptr);
    constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;
    const struct {
        float drawAlpha, imageIndex, xscale, imageAlpha;
        uint32_t rgb;  // at (10, 10), over the black room
        const char* what;
    } cases[] = {
        {0.5f, 0, 1, 1, 0x800000, "plain: at the draw alpha"},
        {0.5f, 0, 2, 1, kRed, "scaled: at its own alpha, whatever the draw alpha"},
        {1, 0.5f, 1, 0.5f, 0x800000, "half alpha: at its own alpha"},
        {1, 1.7f, 1, 1, kGreen, "plain: frame 1.7 is 1"},
        {1, 1.7f, 2, 1, kGreen, "scaled: frame 1.7 is 1"},
        {1, -0.5f, 1, 1, kBlue, "plain: frame -0.5 rounds down to -1, the last"},
        {1, -0.5f, 2, 1, kRed, "scaled: frame -0.5 truncates to 0"},
    };
    for (const auto& c : cases) {
        inst->imageIndex = c.imageIndex;
        inst->imageXScale = c.xscale;
        inst->imageAlpha = c.imageAlpha;
        Draw_SetAlpha(c.drawAlpha);
        auto img = Frame();
        uint32_t got = GLDraw::At(img, 10, 10) & 0xFFFFFF;
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(int(got >> shift & 0xFF), int(c.rgb >> shift & 0xFF), 1)
                << c.what << ": " << std::hex << got << " not " << c.rgb;
    }
    Draw_SetAlpha(1);
}

// A whole presented frame -- room colour, filled and blended shapes, text, a GUI layer over the
// application surface, at the window's size and scaled up from a smaller surface -- read back
// byte for byte against the frame the engine drew before its present path was trimmed (the
// golden files under data/). MORVANE_WRITE_FRAME_GOLDEN=1 rewrites them from the current code.
TEST_F(RoomPass, a_whole_frame_of_shapes_text_and_alpha_keeps_its_bytes)
{
    Font_Init();
    struct Case {
        const char* golden;
        int surfaceSize;  // 0: the window's size
        bool postDraw;    // the watcher keeps its (empty) Post-Draw event
    };
    // Without a Post-Draw event the surface's copy into the back buffer is left to the device
    // until the GUI layer draws over it: the same bytes either way.
    const Case cases[] = {{"whole_frame_64.bgra", 0, true},
                          {"whole_frame_scaled_32.bgra", 32, true},
                          {"whole_frame_64.bgra", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.golden) + (c.postDraw ? "" : ", no Post-Draw"));
        Surface_FreeAll();
        g_ApplicationSurfaceId = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = c.surfaceSize;
        Load(c.postDraw ? kRooms : RoomsWithoutPostDraw());
        hooks[0] = [](CInstance* self, CInstance*) {
            Draw_SetColour(ColourOf(self->id));
            Draw_SetAlpha(self->id == 100002 ? 0.5f : 1.0f);
            Draw_Rectangle(self->x, self->y, self->x + 15, self->y + 15, false);
            Draw_TriangleColour(self->x, self->y + 20, self->x + 12, self->y + 24, self->x + 3, self->y + 33, 0x0000FF,
                                0x00FF00, 0xFF0000, false);
            Draw_SetAlpha(0.6f);
            Draw_Circle(self->x + 8, self->y + 8, 6, false);
            Draw_SetColour(0xFFFFFF);
            Text_SetFont(-1);
            Text_Draw(self->x, self->y + 26, "Hg!", -1, -1);
            Draw_SetAlpha(1.0f);
        };
        hooks[3] = [](CInstance*, CInstance*) {
            Draw_SetColour(0xFF8000);
            Draw_SetAlpha(0.4f);
            Draw_Rectangle(30, 2, 60, 20, false);
            Draw_SetAlpha(1.0f);
            Draw_SetColour(0x00FFFF);
            Text_Draw(32, 44, "GUI", -1, -1);
        };
        DrawRoom();
        ASSERT_TRUE(End_Frame(true));
        ASSERT_TRUE(Start_Frame());
        std::vector<uint32_t> img = GLDraw::Screen();
        std::string bytes(reinterpret_cast<const char*>(img.data()), img.size() * 4);
        std::string path = std::string(ENGINE_SOURCE_DIR "/tests/drawing/data/") + c.golden;
        const char* write = getenv("MORVANE_WRITE_FRAME_GOLDEN");
        if (write && *write == '1' && c.postDraw) std::ofstream(path, std::ios::binary) << bytes;
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(want.size(), bytes.size());
        int misses = 0;
        for (size_t i = 0; i < img.size(); ++i) {
            uint32_t w;
            memcpy(&w, want.data() + i * 4, 4);
            if (img[i] != w && ++misses <= 5)
                ADD_FAILURE() << "pixel " << i % kScreen << "," << i / kScreen << " is " << std::hex << img[i] << " not "
                              << w;
        }
        EXPECT_EQ(misses, 0);
        // The golden frame itself shows every layer: the room, a blend, the text and the GUI.
        EXPECT_EQ(GLDraw::At(img, 63, 63), kRoomARGB);
        std::set<uint32_t> colours(img.begin(), img.end());
        EXPECT_GT(colours.size(), 12u);
    }
}

}  // namespace

namespace {

// Between frames the back buffer holds the frame the room pass left in it, however it is read
// and whatever the next frame does first: read whole (the reader screen_save uses), a pixel at
// a time (draw_getpixel's reader), after the next frame cleared the application surface, after
// it drew into part of the surface, and under a rectangle drawn straight onto it (only the
// rectangle changes). The golden frame was written by the engine that copied the surface into
// the back buffer with a draw at the end of every room pass.
TEST_F(RoomPass, the_back_buffer_between_frames_keeps_the_last_frame_s_bytes)
{
    std::string path = std::string(ENGINE_SOURCE_DIR "/tests/drawing/data/") + "back_buffer_64.bgra";
    struct Case {
        const char* name;
        std::function<void()> nextFrame;  // what happens before the back buffer is read
        IntRect changed;                  // pixels the action itself paints into the back buffer
        uint32_t changedTo;
        bool pixelByPixel;
    };
    auto intoSurface = [](const std::function<void()>& draw) {
        return [draw] {
            ASSERT_TRUE(Surface_SetTarget(0, g_ApplicationSurfaceId));
            draw();
            GraphicsFlush();
            ASSERT_TRUE(Surface_ResetTarget());
        };
    };
    const Case cases[] = {
        {"read whole", [] {}, {0, 0, 0, 0}, 0, false},
        {"read a pixel at a time", [] {}, {0, 0, 0, 0}, 0, true},
        {"the next frame clears the surface", intoSurface([] { GR_Clear(0xFF00FF00, 1.0f, 0, 7); }), {0, 0, 0, 0}, 0,
         false},
        {"the next frame draws into part of the surface", intoSurface([] {
             Draw_SetColour(0x00FF00);
             Draw_Rectangle(1, 1, 30, 30, false);
         }),
         {0, 0, 0, 0}, 0, false},
        {"a rectangle over the back buffer", [] {
             Draw_SetColour(0xFF00FF);
             Draw_Rectangle(40, 2, 49, 11, false);
             GraphicsFlush();
         },
         {40, 2, 50, 12}, 0xFFFF00FF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface_FreeAll();
        g_ApplicationSurfaceId = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 0;
        Load(RoomsWithoutPostDraw());
        DrawRoom();
        ASSERT_TRUE(End_Frame(true));
        ASSERT_TRUE(Start_Frame());
        c.nextFrame();
        std::vector<uint32_t> img;
        const char* write = getenv("MORVANE_WRITE_FRAME_GOLDEN");
        if (write && *write == '1' && c.name == cases[0].name) {
            img = GLDraw::Screen();
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), img.size() * 4);
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(want.size(), size_t(kScreen) * kScreen * 4);
        if (c.pixelByPixel) {
            // Every third pixel each way, read one at a time; the others are taken as expected.
            img.assign(size_t(kScreen) * kScreen, 0);
            memcpy(img.data(), want.data(), want.size());
            for (int y = 0; y < kScreen; y += 3)
                for (int x = 0; x < kScreen; x += 3) {
                    uint32_t p = GR_GetPixel(x, y);  // engine colour: red in the low byte
                    img[size_t(y) * kScreen + x] = (p & 0xFF00FF00u) | (p & 0xFF) << 16 | ((p >> 16) & 0xFF);
                }
        } else if (img.empty()) {
            img = GLDraw::Screen();
        }
        int misses = 0;
        for (size_t i = 0; i < img.size(); ++i) {
            int x = int(i % kScreen), y = int(i / kScreen);
            uint32_t w;
            memcpy(&w, want.data() + i * 4, 4);
            if (x >= c.changed.left && x < c.changed.right && y >= c.changed.top && y < c.changed.bottom) w = c.changedTo;
            if (img[i] != w && ++misses <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << img[i] << " not " << w;
        }
        EXPECT_EQ(misses, 0);
        // The golden frame shows the room colour and the painters.
        EXPECT_EQ(GLDraw::At(img, 63, 63), kRoomARGB);
        EXPECT_EQ(GLDraw::At(img, 5, 5), ARGBOf(100001));
    }
}

}  // namespace

namespace {

// Readers of a finished frame, each as ARGB words (rows top-down, kScreen x kScreen).
std::vector<uint32_t> BackBufferWhole() { return GLDraw::Screen(); }
std::vector<uint32_t> BackBufferPixelByPixel()
{
    std::vector<uint32_t> img(size_t(kScreen) * kScreen);
    for (int y = 0; y < kScreen; ++y)
        for (int x = 0; x < kScreen; ++x) {
            uint32_t p = GR_GetPixel(x, y);  // engine colour: red in the low byte
            img[size_t(y) * kScreen + x] = (p & 0xFF00FF00u) | (p & 0xFF) << 16 | ((p >> 16) & 0xFF);
        }
    return img;
}
std::vector<uint32_t> ApplicationSurfaceWhole()
{
    EXPECT_TRUE(Surface_SetTarget(0, g_ApplicationSurfaceId));
    std::vector<uint32_t> img = GLDraw::Screen();
    EXPECT_TRUE(Surface_ResetTarget());
    return img;
}
// The application surface drawn scaled and half transparent into a surface of another size.
std::vector<uint32_t> ApplicationSurfaceAsSprite()
{
    constexpr int kSize = 40;
    int id = Surface_Create(kSize, kSize, -1);
    EXPECT_TRUE(Surface_SetTarget(0, id));
    GR_Clear(0xFF102030, 1.0f, 0, 7);
    Surface_DrawStretched(g_ApplicationSurfaceId, -3, -5, 50, 30, 0xFFFFFF, 0.75f);
    std::vector<uint32_t> img = GLDraw::Screen(kSize);
    EXPECT_TRUE(Surface_ResetTarget());
    Surface_Free(id, false);
    return img;
}

}  // namespace

// From the second frame on the application surface (the window's size, copied one to one) is
// drawn straight into the window; every way of reading or using that frame gives the bytes of
// the same frames drawn through the surface's texture and copied to the window.
TEST_F(RoomPass, frames_drawn_straight_into_the_window_read_back_as_copied_ones)
{
    struct Case {
        const char* name;
        bool gui;      // the watcher's Draw GUI event draws over the copy
        bool culled;   // the painters draw both windings of a triangle with culling on
        bool hidden;   // the painters draw a farther square over their own with the depth test on
        std::function<void()> nextFrame;
        std::function<std::vector<uint32_t>()> read;
        bool direct;   // the last frame was presented straight from the window
    };
    auto intoSurface = [] {
        ASSERT_TRUE(Surface_SetTarget(0, g_ApplicationSurfaceId));
        GR_Clear(0xFF400080, 1.0f, 0, 7);
        Draw_SetColour(0x00FF00);
        Draw_Rectangle(1, 1, 30, 30, false);
        GraphicsFlush();
        ASSERT_TRUE(Surface_ResetTarget());
    };
    auto overBackBuffer = [] {
        Draw_SetColour(0xFF00FF);
        Draw_Rectangle(40, 2, 49, 11, false);
        GraphicsFlush();
    };
    const Case cases[] = {
        {"back buffer read whole", false, false, false, [] {}, BackBufferWhole, true},
        {"back buffer read a pixel at a time", false, false, false, [] {}, BackBufferPixelByPixel, true},
        {"application surface read", false, false, false, [] {}, ApplicationSurfaceWhole, true},
        {"application surface drawn into a surface of another size", false, false, false, [] {}, ApplicationSurfaceAsSprite,
         true},
        {"the next frame clears and draws into the surface, then the back buffer", false, false, false, intoSurface,
         BackBufferWhole, true},
        {"the next frame clears and draws into the surface, then the surface", false, false, false, intoSurface,
         ApplicationSurfaceWhole, true},
        {"a rectangle over the back buffer", false, false, false, overBackBuffer, BackBufferWhole, true},
        {"GUI layer over the frame", true, false, false, [] {}, BackBufferWhole, true},
        {"GUI layer, then the application surface", true, false, false, [] {}, ApplicationSurfaceWhole, true},
        {"culled triangles", false, true, false, [] {}, BackBufferWhole, true},
        {"depth-tested squares", false, false, true, [] {}, BackBufferWhole, true},
        {"depth-tested squares, then the application surface", false, false, true, [] {}, ApplicationSurfaceWhole,
         true},
    };
    static bool s_culled, s_hidden;
    hooks[0] = [](CInstance* self, CInstance*) {
        Draw_SetColour(ColourOf(self->id));
        Draw_SetAlpha(self->id == 100002 ? 0.5f : 1.0f);
        Draw_Rectangle(self->x, self->y, self->x + 15, self->y + 15, false);
        Draw_SetAlpha(1.0f);
        Draw_SetColour(0xFFFFFF);
        Text_SetFont(-1);
        Text_Draw(self->x, self->y + 26, "Hg!", -1, -1);
        if (s_hidden) {
            // In 3-D mode with the depth test on (set for the whole run below).
            float depth = std::min(self->depth, 11000.0f);
            GR_SetDepth(depth + 50.0f);
            Draw_SetColour(0x808000);
            Draw_Rectangle(self->x + 8, self->y + 8, self->x + 23, self->y + 23, false);
            GR_SetDepth(depth);
        }
        if (!s_culled) return;
        GR_SetCulling(true);
        Draw_SetColour(0x00FFFF);
        Draw_Triangle(self->x, self->y + 30, self->x + 12, self->y + 30, self->x, self->y + 42, false);
        Draw_SetColour(0xFF00FF);
        Draw_Triangle(self->x + 20, self->y + 30, self->x + 20, self->y + 42, self->x + 32, self->y + 30, false);
        GraphicsFlush();
        GR_SetCulling(false);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_culled = c.culled;
        s_hidden = c.hidden;
        hooks[3] = c.gui ? [](CInstance*, CInstance*) {
            Draw_SetColour(0xFF8000);
            Draw_SetAlpha(0.4f);
            Draw_Rectangle(30, 2, 60, 20, false);
            Draw_SetAlpha(1.0f);
        } : std::function<void(CInstance*, CInstance*)>();
        std::vector<uint32_t> bytes[2];
        for (int direct = 0; direct < 2; ++direct) {
            Surface_FreeAll();
            End_Frame(false);
            GR_Shutdown();
            setenv("MORVANE_GL_DIRECT", direct ? "1" : "0", 1);
            ResetGraphicsGlobals();
            ASSERT_TRUE(GR_D3D_Init(context, kScreen, kScreen, 0));
            ASSERT_TRUE(Start_Frame());
            g_ApplicationSurfaceId = kNoApplicationSurface;
            g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 0;
            Load(RoomsWithoutPostDraw());
            if (c.hidden) {
                GR_Set3DMode(true);
                GR_SetHidden(true);
                GR_SetZWriteEnable(true);
            }
            for (int frame = 0; frame < 3; ++frame) {
                DrawRoom();
                ASSERT_TRUE(End_Frame(true));
                ASSERT_TRUE(Start_Frame());
            }
            EXPECT_EQ(GR_Device()->GetFrameInfo().presentedFromWindow, direct && c.direct);
            c.nextFrame();
            bytes[direct] = c.read();
            if (c.hidden) {
                GR_SetHidden(false);
                GR_Set3DMode(false);
            }
        }
        unsetenv("MORVANE_GL_DIRECT");
        ASSERT_EQ(bytes[0].size(), bytes[1].size());
        int misses = 0;
        for (size_t i = 0; i < bytes[0].size(); ++i)
            if (bytes[0][i] != bytes[1][i] && ++misses <= 5)
                ADD_FAILURE() << "pixel " << i << " is " << std::hex << bytes[1][i] << " not " << bytes[0][i];
        EXPECT_EQ(misses, 0);
        // Not a blank frame: the room colour and the first painter show.
        EXPECT_NE(std::set<uint32_t>(bytes[0].begin(), bytes[0].end()).size(), 1u);
    }
}
