// The asset, room-editing and tile built-ins by name, without a device: their answers for
// missing assets, their error texts and the edits they make to the world's tables.
#include <gtest/gtest.h>
#include <limits>
#include "assets/background.h"
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "core/array.h"
#include "core/constants.h"
#include "graphics/shader.h"
#include "support/builtin_call.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/timeline.h"

namespace {

// Indices, flags, colours and coordinates are all passed as reals, as a script passes them, so
// this is the usual way to build an argument here.
RValue N(double d) { return Value_Real(d); }
// Value_SetString writes into an existing value, so v is first made undefined rather than left
// with unset bytes.
RValue S(const char* s)
{
    RValue v = Value_Undefined();
    Value_SetString(v, s);
    return v;
}

// The reals of a one-row array result, or {-999} for anything else.
std::vector<double> Reals(RValue r)
{
    // Takes r over and releases it, so a call's result can be passed straight in and must not be
    // used afterwards. An empty array gives {}, which stays distinct from the {-999} of a result
    // that is no array.
    std::vector<double> out;
    if (Value_Kind(r) != VALUE_ARRAY) out.push_back(-999);
    else
        for (int32_t i = 0; i < Array_RowLength(r, 0); ++i) out.push_back(Array_Element(r, 0, i)->real);
    // Released after the loop, because the elements are read through r.
    Value_Release(r);
    return out;
}

// Sprite and background tables start fresh for each test, so their indices count up from 0 and
// tests can name background 0 outright. Rooms, paths, timelines, objects and shaders are not reset
// here: a test that uses them sets them up itself or works with the index its add call returned.
struct ResourceBuiltins : ::testing::Test {
    BuiltinCaller call;
    void SetUp() override
    {
        Sprite_Init();
        Background_Init();
    }
    void TearDown() override
    {
        Sprite_Free();
        Background_Free();
    }
    double Real(const char* name, std::vector<RValue> args) { return call.Real(name, std::move(args)); }
    // For calls made for their effect or their error text: the result is released unseen, whatever
    // its kind.
    void Run(const char* name, std::vector<RValue> args)
    {
        RValue r = call.Call(name, std::move(args));
        Value_Release(r);
    }
};

TEST_F(ResourceBuiltins, queries_of_missing_assets_answer_their_defaults)
{
    // The defaults are not uniform, so each query is listed with its own. Among the flags,
    // path_get_closed and font_get_bold answer 0 but sprite_get_transparent answers -1; among the
    // fonts, font_get_size answers 0 but font_get_first answers -1.
    struct Case {
        const char* name;
        double want;
    } cases[] = {
        {"sprite_exists", 0},        {"sprite_get_width", -1},     {"sprite_get_transparent", -1},
        {"sprite_get_number", -1},   {"sprite_get_bbox_left", -1}, {"background_exists", 0},
        {"background_get_width", -1}, {"background_get_preload", -1}, {"font_get_size", 0},
        {"font_get_bold", 0},        {"font_get_first", -1},       {"path_get_length", -1},
        {"path_get_closed", 0},      {"timeline_size", -1},        {"object_get_sprite", -1},
        {"object_get_solid", 0},     {"room_exists", 0},           {"sprite_delete", -1},
        {"sprite_duplicate", -1},    {"room_duplicate", -1},       {"path_exists", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, {N(777)}), c.want) << c.name;
    EXPECT_EQ(call.Text("sprite_get_name", {N(777)}), "<undefined>");
    EXPECT_EQ(call.Text("background_name", {N(777)}), "<undefined>");
    // Asking about a missing asset is no error, so the list must still be empty after all these
    // calls. The message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << BuiltinCaller::errors.front();
}

TEST_F(ResourceBuiltins, missing_assets_report_their_errors)
{
    // Each row holds plain doubles, made into values in the loop. Where a call takes two assets
    // both are missing, so these rows give the text for that case alone. path_append has another
    // text for a missing source with a valid destination, checked in the path test below.
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
    } cases[] = {
        {"background_delete", {777}, "Trying to delete non-existing background."},
        {"background_duplicate", {777}, "Trying to duplicate non-existing background."},
        {"background_assign", {777, 778}, "Error assigning a background."},
        {"path_duplicate", {777}, "Trying to duplicate non-existing path."},
        {"path_delete", {777}, "Trying to delete non-existing path."},
        {"path_append", {777, 778}, "Appending to non-existing path."},
        {"timeline_delete", {777}, "Trying to delete non-existing timeline."},
        {"font_delete", {777}, "Trying to delete non-existing font."},
        {"font_add_sprite", {777, 32, 1, 0}, "Trying to create font from non-existing sprite."},
        {"sprite_assign", {777, 778}, "Cannot assign to or from non-existing sprite"},
        {"sprite_merge", {777, 778}, "Cannot merge to or from non-existing sprite"},
        {"room_assign", {777, 778}, "Error assigning a room."},
        {"sprite_get_texture", {777, 0}, "Trying to get texture from non-existing sprite."},
        {"background_get_uvs", {777}, "Trying to get texture from non-existing background."},
        {"font_get_texture", {777}, "trying to get texture from non-existing font"},
        {"tile_get_x", {777}, "Tile does not exist."},
        {"tile_add", {777, 0, 0, 4, 4, 0, 0, 0}, "Background does not exist."},
    };
    for (const Case& c : cases) {
        // Cleared for each row, so the text of an earlier row cannot stand in for an error that
        // this call failed to report.
        BuiltinCaller::errors.clear();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(N(d));
        Run(c.name, args);
        EXPECT_EQ(call.LastError(), c.error) << c.name;
    }
    EXPECT_EQ(Real("path_duplicate", {N(777)}), -1) << "a missing path duplicates to no index";
}

TEST_F(ResourceBuiltins, sprite_kind_checks_run_in_their_order)
{
    // Bare sprites with nothing set but their kind are enough, because the checks under test
    // reject them before any frame is needed. They are handed to Sprite_Add and not deleted by the
    // test.
    auto* vector = new CSprite;
    vector->kind = SPRITE_VECTOR;
    auto* skeleton = new CSprite;
    skeleton->kind = SPRITE_SKELETON;
    const double bitmap = Sprite_Add(new CSprite, "spr_bitmap");
    const double v = Sprite_Add(vector, "spr_vector");
    const double k = Sprite_Add(skeleton, "spr_skeleton");
    // The first two rows fix the order. With a vector destination and a skeleton source the vector
    // text wins, and with the two swapped it still does, so both sides are tested for vector
    // before either is tested for skeleton. The merge of bitmap with bitmap passes both kind
    // checks and reaches the later one about duplication.
    struct Case {
        const char* name;
        double a, b;
        const char* error;
    } cases[] = {
        {"sprite_assign", v, k, "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", k, v, "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign", k, bitmap, "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_assign", bitmap, k, "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge", bitmap, v, "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_merge", k, bitmap, "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_merge", bitmap, bitmap, "sprite_merge() requires the destination sprite to have been duplicated"},
        {"sprite_duplicate", v, 0, "sprite_duplicate: not supported for vector sprites"},
        {"sprite_duplicate", k, 0, "sprite_duplicate: not supported for skeleton based sprites"},
        {"sprite_set_alpha_from_sprite", v, bitmap, "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_alpha_from_sprite", bitmap, k, "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a vector sprite"},
        {"sprite_set_precise", v, 1, "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated"},
        {"sprite_collision_mask", v, 0, "sprite_collision_mask: not supported for vector sprites"},
        {"sprite_save_strip", k, 0, "sprite_save_strip: not supported for vector sprites"},
        {"sprite_get_texture", v, 0, "sprite_get_texture: not supported for vector sprites"},
        {"sprite_get_texture", k, 0, "sprite_get_texture: not supported for skeleton based sprites"},
        {"sprite_get_uvs", k, 0, "sprite_get_uvs: not supported for vector sprites"},
    };
    for (const Case& c : cases) {
        BuiltinCaller::errors.clear();
        // Two arguments serve most rows; for sprite_duplicate the second is a spare 0.
        std::vector<RValue> args = {N(c.a), N(c.b)};
        // This call takes nine arguments, so seven zeros follow the first two.
        if (std::string(c.name) == "sprite_collision_mask")
            for (int i = 0; i < 7; ++i) args.push_back(N(0));
        // The second argument is a file name here, so the row's number is replaced by a string.
        if (std::string(c.name) == "sprite_save_strip") args[1] = S("x.png");
        Run(c.name, args);
        EXPECT_EQ(call.LastError(), c.error) << c.name << " " << c.a << " " << c.b;
    }
    // A refused call still gives a result that a script can test: -1 along with the error.
    EXPECT_EQ(Real("sprite_get_texture", {N(v), N(0)}), -1);
    EXPECT_EQ(Reals(call.Call("sprite_get_uvs", {N(bitmap), N(0)})), (std::vector<double>{0, 0, 1, 1, 0, 0, 1, 1}))
        << "frames off the texture pages use the whole texture";
}

TEST_F(ResourceBuiltins, asset_lookups_follow_the_kind_order)
{
    // The first sprite takes index 0, which puts spr_only at index 1.
    Sprite_Add(new CSprite, "spr_shared");
    Sprite_Add(new CSprite, "spr_only");
    const int32_t bg = Background_AddEmpty();
    ASSERT_EQ(bg, 0);
    // Initialising again starts the background table over, so the background created next takes
    // index 0 once more, as the check on colour confirms.
    Background_Init();
    int32_t colour = int32_t(Real("background_create_colour", {N(4), N(4), N(255)}));
    EXPECT_EQ(colour, 0);
    EXPECT_EQ(Real("asset_get_type", {S("spr_only")}), 1);
    EXPECT_EQ(Real("asset_get_index", {S("spr_only")}), 1);
    // The created background is named from its index, so it can be looked up although the test
    // gave it no name. Type 4 stands for backgrounds here and type 1 for sprites, while -1 means
    // that no asset has the name.
    EXPECT_EQ(Real("asset_get_type", {S("__newbackground0")}), 4);
    EXPECT_EQ(Real("asset_get_index", {S("__newbackground0")}), 0);
    EXPECT_EQ(Real("asset_get_type", {S("no_such_asset_anywhere")}), -1);
    EXPECT_EQ(Real("asset_get_index", {S("no_such_asset_anywhere")}), -1);
}

// Shaders are the last asset kind asset_get_index looks at: after rooms, before the constants.
// asset_get_type knows no shader kind.
TEST_F(ResourceBuiltins, asset_get_index_finds_shaders_after_rooms_and_before_constants)
{
    // Both tables are emptied so that the shaders get indices 0, 1 and 2 in the order they are
    // added, and no room from another test can match a name.
    Shader_Clear();
    Room_Init();
    const double room = Real("room_add", {});
    ASSERT_GE(room, 0);
    // The room's generated name is read back rather than assumed, then given to the third shader
    // to make the clash.
    const std::string roomName = call.Text("room_get_name", {N(room)});
    // Eight null sources are enough, since the lookup goes by name.
    const char* sources[8] = {};
    Shader_Add("sh_lookup_only", 0, sources, ShaderBlobs(), {});
    Shader_Add("sh_lookup_constant", 0, sources, ShaderBlobs(), {});
    Shader_Add(roomName.c_str(), 0, sources, ShaderBlobs(), {});
    // Shares its name with shader 1. If constants were looked at first, the lookup would answer 77
    // instead of 1.
    Constant_AddReal("sh_lookup_constant", 77);
    // The third name belongs to both the room and shader 2. The expected answer is the room's
    // index with type 3, so a lookup that tried shaders first would show up as a 2. The two shader
    // rows have an index but type -1.
    struct Case {
        std::string name;
        double index, type;
    } cases[] = {
        {"sh_lookup_only", 0, -1},
        {"sh_lookup_constant", 1, -1},
        {roomName, room, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Real("asset_get_index", {S(c.name.c_str())}), c.index) << c.name;
        EXPECT_EQ(Real("asset_get_type", {S(c.name.c_str())}), c.type) << c.name;
    }
    // The fixture does not own the shader table, so the names are cleared here to keep them out of
    // later lookups.
    Shader_Clear();
}

TEST_F(ResourceBuiltins, backgrounds_of_colours_and_gradients)
{
    // Script colours hold red in the low byte, so 0x0000FF is red. The bitmap holds red below the
    // alpha byte and is opaque, which is why the same colour is read back below as 0xFFFF0000.
    double c = Real("background_create_colour", {N(5), N(3), N(0x0000FF)});
    double g = Real("background_create_gradient", {N(8), N(2), N(0x000000), N(0xFFFFFF), N(0)});
    EXPECT_EQ(Real("background_get_width", {N(c)}), 5);
    EXPECT_EQ(Real("background_get_height", {N(c)}), 3);
    EXPECT_EQ(Real("background_get_width", {N(g)}), 8);
    // Fatal, because the next check reads through this pointer.
    ASSERT_NE(Background_Get(int32_t(g))->bitmap, nullptr);
    EXPECT_EQ(Background_Get(int32_t(g))->bitmap->At(0, 0), 0xFF000000u) << "the gradient starts at colour 1";
    EXPECT_EQ(Background_Get(int32_t(c))->bitmap->At(2, 1), 0xFFFF0000u) << "red, stored A R G B";
    double d = Real("background_duplicate", {N(g)});
    EXPECT_EQ(Real("background_delete", {N(g)}), 1);
    EXPECT_EQ(Real("background_get_width", {N(d)}), 8) << "the duplicate outlives its source";
}

TEST_F(ResourceBuiltins, paths_and_timelines_edit_through_the_built_ins)
{
    double p = Real("path_add", {});
    // Kind 0 joins the points with straight lines, which the length and the midpoint below rely
    // on.
    Run("path_set_kind", {N(p), N(0)});
    Run("path_add_point", {N(p), N(0), N(0), N(100)});
    Run("path_add_point", {N(p), N(30), N(40), N(100)});
    // Left open, the path is one segment from (0, 0) to (30, 40), with length sqrt(900 + 1600) =
    // 50 and x = 15 halfway. Closed, it would also count the way back.
    Run("path_set_closed", {N(p), N(0)});
    EXPECT_EQ(Real("path_get_number", {N(p)}), 2);
    EXPECT_FLOAT_EQ(Real("path_get_length", {N(p)}), 50);
    // The multiplier is a real: a fraction that no float holds keeps every digit.
    const double time = Path_Get(int32_t(p))->GetTime();
    // EXPECT_DOUBLE_EQ allows only a few units in the last place, so 0.1 or 1/3 narrowed to float
    // on the way would fail. The other values cover a whole number, a negative one and a large
    // one.
    for (double x : {2.0, 0.1, 1.0 / 3.0, -0.7, 1e10})
        EXPECT_DOUBLE_EQ(Real("path_get_time", {N(p), N(x)}), x * time) << x;
    EXPECT_FLOAT_EQ(Real("path_get_x", {N(p), N(0.5)}), 15);
    double q = Real("path_duplicate", {N(p)});
    // Appending the source to its own duplicate gives 2 + 2 = 4 points in q.
    Run("path_append", {N(q), N(p)});
    EXPECT_EQ(Real("path_get_number", {N(q)}), 4);
    // Here the destination exists and the source does not, which has its own error text.
    Run("path_append", {N(q), N(9999)});
    EXPECT_EQ(call.LastError(), "Appending a non-existing path.");

    double t = Real("timeline_add", {});
    // Moments are added at steps 20, 5 and 20 again. The repeated step makes no third moment, and
    // the largest step is 20 although 5 was added after it.
    Run("timeline_moment_add_script", {N(t), N(20), N(1)});
    Run("timeline_moment_add_script", {N(t), N(5), N(2)});
    Run("timeline_moment_add_script", {N(t), N(20), N(3)});
    EXPECT_EQ(Real("timeline_size", {N(t)}), 2) << "the same step replaces its script";
    EXPECT_EQ(Real("timeline_max_moment", {N(t)}), 20);
    Run("timeline_clear", {N(t)});
    EXPECT_EQ(Real("timeline_size", {N(t)}), 0);
}

TEST_F(ResourceBuiltins, objects_parents_and_events)
{
    // The object table is not part of the fixture, so this test creates it here and frees it at
    // the end.
    ObjectTable_Init();
    double a = Real("object_add", {}), b = Real("object_add", {}), c = Real("object_add", {});
    // Builds the chain c, b, a, so that a is an ancestor of c through two links. An object does
    // not count as its own ancestor.
    Run("object_set_parent", {N(b), N(a)});
    Run("object_set_parent", {N(c), N(b)});
    EXPECT_EQ(Real("object_is_ancestor", {N(c), N(a)}), 1);
    EXPECT_EQ(Real("object_is_ancestor", {N(a), N(a)}), 0);
    // Putting a under c would close the loop a, c, b, a. Code that walks up the parents would then
    // have no end to reach, so the call must refuse.
    Run("object_set_parent", {N(a), N(c)});
    EXPECT_EQ(call.LastError(), "Creating a cycle in the parent relation.");
    Run("object_set_parent", {N(a), N(4242)});
    EXPECT_EQ(call.LastError(), "Setting a non-existing parent.");
    // An index of -1 means no parent and is accepted, unlike 4242 above, which names an object
    // that does not exist. The object holds its parent both as an index and as a pointer, and the
    // two have to change together.
    Run("object_set_parent", {N(c), N(-1)});
    EXPECT_EQ(Real("object_get_parent", {N(c)}), -1);
    EXPECT_EQ(Object_Get(int32_t(c))->parentObject, nullptr) << "the parent link goes with the index";
    Run("object_set_solid", {N(a), N(1)});
    Run("object_set_visible", {N(a), N(0)});
    EXPECT_EQ(Real("object_get_solid", {N(a)}), 1);
    EXPECT_EQ(Real("object_get_visible", {N(a)}), 0);
    Run("object_set_depth", {N(a), N(-7)});
    EXPECT_EQ(Real("object_get_depth", {N(a)}), -7);
    // By now c has been detached, so b is deleted as an object with a parent but no children.
    EXPECT_EQ(Real("object_delete", {N(b)}), 1);
    EXPECT_EQ(Real("object_exists", {N(b)}), 0);
    ObjectTable_Free();
}

TEST_F(ResourceBuiltins, room_editing_keeps_records_and_counters)
{
    double r = Real("room_add", {});
    ASSERT_GE(r, 0);
    // Makes background 0, which the tile calls below refer to; 99 names none.
    Real("background_create_colour", {N(4), N(4), N(0)});
    // Records hold whole positions: 10.7 is cut to 10, not rounded to 11.
    double first = Real("room_instance_add", {N(r), N(10.7), N(20), N(0)});
    double second = Real("room_instance_add", {N(r), N(1), N(2), N(0)});
    EXPECT_EQ(second, first + 1);
    // This pointer holds until room_assign replaces the record, so the last check fetches the room
    // by index again.
    CRoom* room = Room_Get(int32_t(r));
    ASSERT_EQ(room->instanceRecords.size(), 2u);
    EXPECT_EQ(room->instanceRecords[0]->x, 10);
    Run("room_instance_clear", {N(r)});
    EXPECT_TRUE(room->instanceRecords.empty());

    // Alpha is clamped to 0..1 and becomes the top byte of the colour, over white. So 2 counts as
    // 1 and gives FF, 0.5 gives 127.5 cut to 7F, and -1 counts as 0 and gives 00.
    struct TileCase {
        double alpha;
        uint32_t blend;
    } tiles[] = {{2, 0xFFFFFFFFu}, {0.5, 0x7FFFFFFFu}, {-1, 0x00FFFFFFu}};
    for (const TileCase& t : tiles) {
        double id = Real("room_tile_add_ext", {N(r), N(0), N(0), N(0), N(4), N(4), N(1), N(2), N(100), N(2), N(3), N(t.alpha)});
        ASSERT_GE(id, 0);
        EXPECT_EQ(room->tileRecords.back()->colour, t.blend) << t.alpha;
    }
    // A missing background gives -1 in place of a tile id.
    EXPECT_EQ(Real("room_tile_add", {N(r), N(99), N(0), N(0), N(4), N(4), N(1), N(2), N(100)}), -1);
    Run("room_tile_clear", {N(r)});
    EXPECT_TRUE(room->tileRecords.empty());

    // A copy rather than a pointer: a pointer would show the edited slot and make the comparison
    // of blend below pass whatever happened.
    RoomBackground before = *room->backgrounds[0];
    // A room has background slots 0 to 7, so this names one past the end. The next call edits slot
    // 0, whose values are read back.
    Run("room_set_background", {N(r), N(8), N(1), N(1), N(3), N(4), N(5), N(0), N(0), N(1), N(1), N(0.5)});
    Run("room_set_background", {N(r), N(0), N(1), N(0), N(3), N(4), N(5), N(0), N(1), N(1), N(2), N(0.5)});
    EXPECT_EQ(room->backgrounds[0]->index, 3);
    EXPECT_FLOAT_EQ(room->backgrounds[0]->alpha, 0.5f);
    // The call takes an alpha but no blend colour, so the slot's old blend must survive the edit.
    EXPECT_EQ(room->backgrounds[0]->blend, before.blend);
    // After the room and the view number come the visible flag and the view's position. The sixth
    // argument, 300, is its width in the room and the last, 5, the object it follows.
    Run("room_set_view", {N(r), N(1), N(1), N(10), N(20), N(300), N(200), N(0), N(0), N(600), N(400), N(8), N(9), N(-1), N(-1), N(5)});
    EXPECT_FLOAT_EQ(room->views[1]->wview, 300);
    EXPECT_EQ(room->views[1]->object, 5);
    Run("room_set_caption", {N(r), S("Hello")});
    EXPECT_STREQ(room->caption, "Hello");
    Run("room_set_width", {N(r), N(1234)});
    EXPECT_EQ(room->width, 1234);
    Run("room_set_code", {N(r), S("x = 1;")});
    EXPECT_STREQ(room->creationCodeText, "x = 1;");
    // Assigning replaces (and frees) the room record with its code text.
    double copy = Real("room_add", {});
    // The room goes to copy and back again. The width read at the end has therefore passed through
    // two assignments, the second of which took its values from the copy.
    Run("room_assign", {N(copy), N(r)});
    EXPECT_STREQ(Room_Get(int32_t(copy))->creationCodeText, "x = 1;");
    Run("room_assign", {N(r), N(copy)});
    EXPECT_EQ(Room_Get(int32_t(r))->width, 1234);
}

TEST_F(ResourceBuiltins, instances_added_far_off_saturate_to_the_record_range)
{
    double r = Real("room_add", {});
    ASSERT_GE(r, 0);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Finite values beyond the 32-bit range stop at its nearer end, so 3e9 becomes 2147483647.
    // Infinity and NaN become 0 instead. Values in range are cut towards zero: -2.5 gives -2, not
    // -3.
    struct Case {
        double x, y;
        int32_t recordX, recordY;
    } cases[] = {{1e20, -1e20, INT32_MAX, INT32_MIN}, {3e9, -3e9, INT32_MAX, INT32_MIN}, {inf, nan, 0, 0}, {-2.5, 7.9, -2, 7}};
    CRoom* room = Room_Get(int32_t(r));
    for (const Case& c : cases) {
        Real("room_instance_add", {N(r), N(c.x), N(c.y), N(0)});
        // Fatal, because back() on an empty vector is undefined.
        ASSERT_FALSE(room->instanceRecords.empty());
        EXPECT_EQ(room->instanceRecords.back()->x, c.recordX) << c.x;
        EXPECT_EQ(room->instanceRecords.back()->y, c.recordY) << c.y;
    }
}

TEST_F(ResourceBuiltins, tiles_of_the_current_room_by_id_and_layer)
{
    // A room on the stack serves as the current one, so CurrentRoom must be put back before the
    // test returns or it would point at a dead object. The checks here are all EXPECT for that
    // reason: an ASSERT would return early and skip the restore.
    CRoom room;
    CRoom* saved = CurrentRoom;
    CurrentRoom = &room;
    Real("background_create_colour", {N(4), N(4), N(0)});
    EXPECT_EQ(Value_Kind(call.Call("tile_get_ids_at_depth", {N(5)})), VALUE_UNDEFINED)
        << "a room without tiles leaves the result as it was";
    // The last argument is the depth: a and c lie at 5 and b at 6. The two numbers before it are
    // the position in the room.
    double a = Real("tile_add", {N(0), N(0), N(0), N(4), N(4), N(10), N(20), N(5)});
    double b = Real("tile_add", {N(0), N(1), N(1), N(2), N(2), N(30), N(40), N(6)});
    double c = Real("tile_add", {N(0), N(1), N(1), N(2), N(2), N(50), N(60), N(5)});
    EXPECT_EQ(Real("tile_get_count", {}), 3);
    EXPECT_EQ(Real("tile_get_x", {N(b)}), 30);
    EXPECT_EQ(Real("tile_get_blend", {N(a)}), 0xFFFFFF);
    EXPECT_EQ(Reals(call.Call("tile_get_ids_at_depth", {N(5)})), (std::vector<double>{a, c}));
    // The room has tiles now, so a depth that none of them has gives an empty array. The undefined
    // result above belongs to a room with no tiles at all.
    EXPECT_EQ(Reals(call.Call("tile_get_ids_at_depth", {N(1000)})), std::vector<double>{})
        << "no match is an empty list, not a tile id 0";
    EXPECT_EQ(Reals(call.Call("tile_get_ids", {})), (std::vector<double>{a, b, c}));
    // Takes a out of layer 5, so the shift and the layer delete below affect c alone.
    Run("tile_set_depth", {N(a), N(9)});
    EXPECT_EQ(Real("tile_get_id", {N(0)}), a) << "a new depth does not reorder at once";
    Run("tile_layer_shift", {N(5), N(1), N(2)});
    // c was placed at y = 60 and its layer was shifted down by 2.
    EXPECT_EQ(Real("tile_get_y", {N(c)}), 62);
    // b covers 2 x 2 pixels from (30, 40), so (31, 41) lies inside it.
    EXPECT_EQ(Real("tile_layer_find", {N(6), N(31), N(41)}), b);
    Run("tile_layer_delete", {N(5)});
    EXPECT_EQ(Real("tile_exists", {N(c)}), 0);
    Run("tile_delete", {N(b)});
    // Of the three tiles c went with its layer and b by its id, which leaves a.
    EXPECT_EQ(Real("tile_get_count", {}), 1);
    // For a missing tile the position reads as 0, not -1, so a script can tell it from a tile at 0
    // only by the error or by tile_exists.
    EXPECT_EQ(Real("tile_get_x", {N(b)}), 0);
    EXPECT_EQ(call.LastError(), "Tile does not exist.");
    CurrentRoom = saved;
}

TEST_F(ResourceBuiltins, a_tile_scaled_past_float_range_is_still_found_at_its_layer)
{
    // As in the test above, the room lives on the stack, so nothing may return before CurrentRoom
    // is restored.
    CRoom room;
    CRoom* saved = CurrentRoom;
    CurrentRoom = &room;
    Real("background_create_colour", {N(4), N(4), N(0)});
    // 1e30 keeps the scale finite but puts the centre's squared distance past float range; 1e300
    // makes the scale itself infinite.
    for (double scale : {1.0, 1e30, 1e300}) {
        double id = Real("tile_add", {N(0), N(0), N(0), N(4), N(4), N(0), N(0), N(7)});
        Run("tile_set_scale", {N(id), N(scale), N(scale)});
        EXPECT_EQ(Real("tile_layer_find", {N(7), N(2), N(2)}), id) << scale;
        // Deleting by position has to find the tile as well, so it is held to the same extreme
        // scales.
        Run("tile_layer_delete_at", {N(7), N(2), N(2)});
        EXPECT_EQ(Real("tile_exists", {N(id)}), 0) << scale;
    }
    CurrentRoom = saved;
}

}  // namespace
