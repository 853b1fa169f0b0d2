// Skeleton states: the posing rules (frame steps across the wrap, no work on a repeated pose,
// flips from negative scales, no box before the first pose), copies, and the skeleton
// built-ins on an instance of a running fixture game.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include "assets/sprite.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "gamestep/gamestep_fixture.h"
#include "skeleton_fixture.h"
#include "support/console_recorder.h"
#include "support/rungame_process.h"
#include "world/global_variables.h"
#include "world/instance_collision.h"

namespace {

RValue StringValue(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

float BodyX(CSkeletonInstance& s) { return s.skeleton->FindBone("body")->x; }

}  // namespace

// "walk" moves the body 30 pixels over one second: 30 frames at room speed 30, so each frame
// is one pixel, and the frame count wraps at 30.
TEST(SkeletonPose, frames_advance_by_their_difference_modulo_the_animation)
{
    auto sprite = MakeSkeletonSprite(PolygonRigJson(), kEmptyAtlas);
    CSkeletonInstance s(sprite.get());
    ASSERT_TRUE(s.Complete());
    EXPECT_STREQ(s.GetAnimation(0), "walk");
    struct Step {
        int frame;
        float bodyX;  // setup x 4 plus one pixel per frame into the loop
    } steps[] = {{10, 14}, {12, 16}, {12, 16}, {29, 33}, {31, 5}, {30, 4}, {-1, 33}};
    for (const Step& st : steps) {
        s.Pose(st.frame, 50, 50, 1, 1, 0, nullptr);
        EXPECT_NEAR(BodyX(s), st.bodyX, 1e-3) << "frame " << st.frame;
        EXPECT_EQ(s.lastFrame, st.frame);
    }
}

// Posing twice with the same arguments and no instance does nothing: a change made to a bone
// in between shows only once something else changes.
TEST(SkeletonPose, a_repeated_pose_does_no_work)
{
    auto sprite = MakeSkeletonSprite(PolygonRigJson(), kEmptyAtlas);
    CSkeletonInstance s(sprite.get());
    s.Pose(3, 20, 30, 1, 1, 0, nullptr);
    skel::Bone* body = s.skeleton->FindBone("body");
    const float a = body->a, worldX = body->worldX;
    body->rotation += 90;  // no key of "walk" turns the body
    s.Pose(3, 20, 30, 1, 1, 0, nullptr);
    EXPECT_FLOAT_EQ(body->a, a);
    s.Pose(3, 21, 30, 1, 1, 0, nullptr);
    EXPECT_NEAR(body->a, std::cos((20 + 90) * 3.14159265f / 180), 1e-4);
    EXPECT_NEAR(body->worldX, worldX + 1, 1e-3);
}

// Negative scales flip the skeleton and keep the root bone's scale positive.
TEST(SkeletonPose, negative_scales_flip_and_keep_the_root_scale_positive)
{
    auto sprite = MakeSkeletonSprite(PolygonRigJson(), kEmptyAtlas);
    CSkeletonInstance s(sprite.get());
    struct Case {
        float xs, ys;
        bool flipX, flipY;
    } cases[] = {{1, 1, false, false}, {-2, 1, true, false}, {1, -0.5f, false, true}, {-1, -3, true, true}};
    for (const Case& c : cases) {
        s.Pose(0, 10, 10, c.xs, c.ys, 0, nullptr);
        EXPECT_EQ(s.skeleton->flipX, c.flipX) << c.xs;
        EXPECT_EQ(s.skeleton->flipY, c.flipY) << c.ys;
        EXPECT_FLOAT_EQ(s.skeleton->RootBone()->scaleX, std::fabs(c.xs));
        EXPECT_FLOAT_EQ(s.skeleton->RootBone()->scaleY, std::fabs(c.ys));
    }
    // Mirrored in x: the body bone (x 4 with walk at frame 0) lies left of the skeleton.
    s.Pose(0, 10, 10, -1, 1, 0, nullptr);
    EXPECT_NEAR(s.skeleton->FindBone("body")->worldX, 10 - 4, 1e-3);
}

// The bone state's world angle turns the way bone angles and image_angle turn (counter-
// clockwise on screen): a root posed at 30 degrees reads 30, its child turned 20 more reads 50,
// and the flips mirror both.
TEST(SkeletonPose, bone_state_world_angle_turns_as_the_pose_does)
{
    auto sprite = MakeSkeletonSprite(PolygonRigJson(), kEmptyAtlas);
    CSkeletonInstance s(sprite.get());
    struct Case {
        float xs, ys;
        double root, body;
    } cases[] = {{1, 1, 30, 50}, {-1, 1, 150, 130}, {1, -1, -30, -50}, {-1, -1, -150, -130}, {2, 2, 30, 50}};
    float x = 40;
    for (const Case& c : cases) {
        s.Pose(0, x++, 40, c.xs, c.ys, 30, nullptr);  // a new place each time, so that it poses
        for (const char* bone : {"root", "body"}) {
            const int32_t map = DsMap_Create();
            ASSERT_TRUE(s.GetBoneState(bone, map));
            RValue key = StringValue("worldAngle");
            DsMapEntry* e = DsMap_Get(map)->Find(key);
            Value_Release(key);
            ASSERT_TRUE(e && e->value.kind == VALUE_REAL);
            const double want = std::string(bone) == "root" ? c.root : c.body;
            EXPECT_NEAR(std::remainder(e->value.real - want, 360.0), 0, 1e-3)
                << bone << " at scales " << c.xs << ", " << c.ys;
            DsMap_Destroy(map);
        }
    }
}

// No box before the first pose; afterwards the box of the polygons, rounded.
TEST(SkeletonPose, bounding_box_waits_for_the_first_pose)
{
    auto sprite = MakeSkeletonSprite(PolygonRigJson("[0,0, 10,0, 10,20, 0,20]"), kEmptyAtlas);
    CSkeletonInstance s(sprite.get());
    SpriteBox box;
    EXPECT_FALSE(s.GetBoundingBox(&box, 0, 100, 100, 1, 1, 0));
    s.Pose(0, 100, 100, 1, 1, 0, nullptr);
    ASSERT_TRUE(s.GetBoundingBox(&box, 0, 100, 100, 1, 1, 0));
    const auto& b = s.bounds;
    EXPECT_EQ(box.left, int(b.minX + 0.5f));
    EXPECT_EQ(box.bottom, int(b.maxY + 0.5f));
    // y down: the body at y -6 (up in the rig) stands 6 pixels above the position.
    EXPECT_NEAR(s.skeleton->FindBone("body")->worldY, 106, 1e-3);
    EXPECT_LT(b.minY, 100);  // the polygon reaches upward from the body
}

// A copy plays the same tracks and skin and poses afresh even at x = 0.
TEST(SkeletonPose, a_copy_is_posed_afresh_with_the_same_tracks)
{
    auto sprite = MakeSkeletonSprite(PolygonRigJson(), kEmptyAtlas);
    CSkeletonInstance a(sprite.get());
    a.SetAnimationExt("still", 1);
    a.SetAnimationMix("walk", "still", 0.25f);
    a.drawCollision = true;
    a.Pose(7, 0, 40, 1, 1, 0, nullptr);
    CSkeletonInstance b(sprite.get());
    b.CopyFrom(a);
    EXPECT_STREQ(b.GetAnimation(0), "walk");
    EXPECT_STREQ(b.GetAnimation(1), "still");
    EXPECT_STREQ(b.GetAnimation(5), "");
    EXPECT_TRUE(b.drawCollision);
    EXPECT_EQ(b.lastFrame, 7);
    EXPECT_FALSE(b.bounds.polygons.empty());
    EXPECT_NEAR(b.skeleton->FindBone("body")->worldX, a.skeleton->FindBone("body")->worldX, 1e-3);
    EXPECT_FLOAT_EQ(b.stateData->GetMix(sprite->data->FindAnimation("walk"), sprite->data->FindAnimation("still")), 0.25f);
}

// ---- In a running game ---------------------------------------------------------------------

namespace {

std::string Escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::string SkeletonGame(const std::string& json = PolygonRigJson(), const std::string& lengths = "")
{
    const std::string atlas = "page.png\nsize: 16, 16\nplate\n  xy: 0, 0\n  size: 4, 4\n";
    return R"({"header": {"first_instance_id": 100010},
      "sprites": [{"name": "hero", "width": 64, "height": 64, "origin": [32, 32], "extended_kind": 2,
                   "skeleton": {"json_text": ")" + Escape(json) + R"(", "atlas_text": ")" + Escape(atlas) +
           R"(", "hex": "")" + lengths + R"(}},
                  {"name": "plain", "width": 8, "height": 8, "frames": []}],
      "objects": [{"name": "o_hero", "sprite": 0, "events": [{"type": 7, "number": 58, "code": 0}]},
                  {"name": "o_plain", "sprite": 1, "events": []}],
      "rooms": [{"name": "r0", "width": 200, "height": 200, "instances": [
        {"x": 100, "y": 100, "object": 0, "id": 100001}, {"x": 10, "y": 10, "object": 1, "id": 100002}]}]})";
}

struct SkeletonWorld : GameFixture {
    // LoadData's steps, answering instead of asserting.
    bool LoadDataQuietly(const std::string& json, std::string* error)
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
        if (!MkGame_Build(json, &data, error)) return false;
        if (!GameData_ReadHeader(data.data(), data.size()) || !GameData_LoadChunks(data.data(), data.size())) {
            *error = GameData_LastError();
            return false;
        }
        return true;
    }
};

const char* kSlotsRig = R"({"bones": [{"name": "root"}, {"name": "body", "parent": "root", "length": 12, "x": 4, "y": -6, "rotation": 20}],
  "slots": [{"name": "hit", "bone": "body", "attachment": "box"}, {"name": "hand", "bone": "body"}],
  "skins": {"default": {"hit": {"box": {"type": "boundingbox", "vertices": [0,0, 60,0, 60,20, 0,20]}},
                        "hand": {"plain": {"path": "plate", "width": 4, "height": 4}}},
            "red": {"hand": {"plain": {"path": "plate", "width": 8, "height": 8}}}},
  "animations": {"walk": {"bones": {"body": {"translate": [{"time": 0, "x": 0}, {"time": 2, "x": 30}]}}},
                 "still": {}}})";

// Sprite 2 ("tall") is a second skeleton with more bones and slots than the hero's; its only
// animation keys its last bones and slot.
const char* kTallRig = R"({"bones": [{"name": "root"}, {"name": "a", "parent": "root"}, {"name": "b", "parent": "a"},
      {"name": "c", "parent": "b"}, {"name": "d", "parent": "c"}, {"name": "e", "parent": "d"}],
  "slots": [{"name": "s0", "bone": "root"}, {"name": "s1", "bone": "a"}, {"name": "s2", "bone": "b"}, {"name": "s3", "bone": "e"}],
  "animations": {"spin": {"bones": {"e": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]},
                                    "d": {"translate": [{"time": 0, "x": 0}, {"time": 1, "x": 9}]}},
                          "slots": {"s3": {"color": [{"time": 0, "color": "ff0000ff"}]}}}}})";

std::string TwoSkeletonGame()
{
    std::string game = SkeletonGame(kSlotsRig);
    const std::string atlas = "page.png\nsize: 16, 16\n";
    const std::string tall = R"({"name": "tall", "width": 64, "height": 64, "origin": [32, 32], "extended_kind": 2,
                   "skeleton": {"json_text": ")" + Escape(kTallRig) + R"(", "atlas_text": ")" + Escape(atlas) +
                             R"(", "hex": ""}})";
    const std::string plainEnd = R"("frames": []})";
    game.insert(game.find(plainEnd) + plainEnd.size(), ",\n" + tall);
    return game;
}


}  // namespace

// The game-data skeleton loads through mkgame's scrambled block, and the Animation Update
// event runs at every draw of the instance itself, even when nothing moved.
TEST_F(SkeletonWorld, animation_update_runs_at_every_self_draw)
{
    Start(SkeletonGame());
    CInstance* hero = First(0);
    ASSERT_NE(hero, nullptr);
    CSprite* sprite = Sprite_Get(0);
    ASSERT_TRUE(sprite && sprite->skeleton);
    EXPECT_EQ(sprite->frameCount, 0x7FFFFFFF);
    trace.clear();
    for (int i = 0; i < 3; ++i) Call("draw_self", {}, hero);
    std::vector<TraceEntry> updates = Only(7);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[0].number, 58);
    EXPECT_EQ(updates[0].self, 100001);
}

// Before the first pose an instance collides through its sprite's box; once drawn, through
// its pose's polygons.
TEST_F(SkeletonWorld, collisions_use_the_pose_once_there_is_one)
{
    Start(SkeletonGame());
    CInstance* hero = First(0);
    ASSERT_NE(hero, nullptr);
    // The sprite box is 64 x 64 around the origin: (70, 70) is inside it, outside the polygon.
    EXPECT_EQ(Call("collision_point", {R(70), R(70), R(0), R(1), R(0)}, hero), 100001);
    Call("draw_self", {}, hero);
    EXPECT_EQ(Call("collision_point", {R(70), R(70), R(0), R(1), R(0)}, hero), -4);
    CSkeletonInstance* s = Instance_GetSkeleton(hero);
    ASSERT_TRUE(s);
    const auto& b = s->bounds;
    float px = 0, py = 0;
    for (float x = b.minX; x < b.maxX && px == 0; x += 1)
        if (b.ContainsPoint(x, (b.minY + b.maxY) / 2)) px = x + 1, py = (b.minY + b.maxY) / 2;
    EXPECT_EQ(Call("collision_point", {R(px), R(py), R(0), R(1), R(0)}, hero), 100001);
    EXPECT_EQ(Call("collision_line", {R(0), R(py), R(200), R(py), R(0), R(1), R(0)}, hero), 100001);
    EXPECT_EQ(Call("collision_line", {R(0), R(190), R(200), R(190), R(0), R(1), R(0)}, hero), -4);
}

// Once posed, a line is first clipped to the pose's box like any other: one that only shares
// the box's extents, passing outside a corner, misses with or without precise checking.
TEST_F(SkeletonWorld, a_line_past_a_corner_of_the_posed_box_misses)
{
    Start(SkeletonGame());
    CInstance* hero = First(0);
    ASSERT_NE(hero, nullptr);
    Call("draw_self", {}, hero);
    ASSERT_TRUE(Instance_GetSkeleton(hero) && !Instance_GetSkeleton(hero)->bounds.polygons.empty());
    Instance_UpdateBoundingBox(hero);
    const float l = float(hero->bboxLeft), t = float(hero->bboxTop);
    const float r = float(hero->bboxRight) + 1, b = float(hero->bboxBottom) + 1;
    struct Case {
        const char* what;
        float x1, y1, x2, y2;
    } misses[] = {
        {"past the top left corner", l - 10, t + 5, l + 5, t - 10},
        {"past the top right corner", r + 10, t + 5, r - 5, t - 10},
        {"past the bottom left corner", l - 10, b - 5, l + 5, b + 10},
        {"past the bottom right corner", r - 5, b + 10, r + 10, b - 5},
    };
    for (const Case& c : misses)
        for (double precise : {0.0, 1.0})
            EXPECT_EQ(Call("collision_line", {R(c.x1), R(c.y1), R(c.x2), R(c.y2), R(0), R(precise), R(0)}, hero), -4)
                << c.what << (precise != 0 ? ", precise" : "");
    // Across the whole box through its middle: the box alone is a hit.
    EXPECT_EQ(Call("collision_line", {R(l - 10), R((t + b) / 2), R(r + 10), R((t + b) / 2), R(0), R(0), R(0)}, hero),
              100001);
}

// Each built-in with its results: animation, tracks, mixes, skins, attachments, bones.
TEST_F(SkeletonWorld, instance_builtins_drive_the_calling_instances_skeleton)
{
    Start(SkeletonGame(kSlotsRig));
    CInstance* hero = First(0);
    CInstance* plain = First(1);
    ASSERT_TRUE(hero && plain);
    auto S = [](const char* text) { return StringValue(text); };
    auto Text = [&](const char* name, std::vector<RValue> args, CInstance* self) {
        RValue result = Value_Real(0);
        int id = Function_FindBuiltin(name);
        Function_Call(id, result, self, nullptr, int(args.size()), args.empty() ? nullptr : args.data());
        for (RValue& v : args) Value_Release(v);
        std::string out = result.kind == VALUE_STRING ? Value_GetCString(result) : "(not a string)";
        Value_Release(result);
        return out;
    };
    hero->imageIndex = 5;
    EXPECT_EQ(Call("skeleton_animation_set", {S("still")}, hero), 1);
    EXPECT_EQ(hero->imageIndex, 0);
    EXPECT_EQ(Text("skeleton_animation_get", {}, hero), "still");
    EXPECT_EQ(Call("skeleton_animation_set", {S("still")}, plain), 0);
    EXPECT_EQ(Text("skeleton_animation_get", {}, plain), "");
    EXPECT_EQ(Call("skeleton_animation_set_ext", {S("walk"), R(1)}, hero), 1);
    EXPECT_EQ(Call("skeleton_animation_set_ext", {S("walk"), R(1)}, plain), -1);
    EXPECT_EQ(Text("skeleton_animation_get_ext", {R(1)}, hero), "walk");
    EXPECT_EQ(Text("skeleton_animation_get_ext", {R(5)}, hero), "");
    EXPECT_EQ(Call("skeleton_animation_get_duration", {S("walk")}, hero), 2);
    {
        ConsoleRecording console(&g_MessageConsole);
        EXPECT_EQ(Call("skeleton_animation_get_duration", {S("fly")}, hero), 0);
        EXPECT_NE(console.Text().find("WARNING: Could not find animation \"fly\"\n"), std::string::npos);
    }
    EXPECT_EQ(Call("skeleton_animation_clear", {R(1)}, hero), 0);
    EXPECT_EQ(Text("skeleton_animation_get_ext", {R(1)}, hero), "");
    EXPECT_EQ(Call("skeleton_animation_mix", {S("still"), S("walk"), R(0.5)}, hero), 1);
    EXPECT_EQ(Call("skeleton_animation_mix", {S("still"), S("walk"), R(0.5)}, plain), -1);
    EXPECT_EQ(Text("skeleton_skin_get", {}, hero), "default");
    EXPECT_EQ(Call("skeleton_skin_set", {S("red")}, hero), 1);
    EXPECT_EQ(Text("skeleton_skin_get", {}, hero), "red");
    EXPECT_EQ(Call("skeleton_skin_set", {S("red")}, plain), -1);
    EXPECT_EQ(Text("skeleton_attachment_get", {S("hit")}, hero), "box");
    EXPECT_EQ(Text("skeleton_attachment_get", {S("hand")}, hero), "");
    EXPECT_EQ(Call("skeleton_attachment_set", {S("hand"), S("plain")}, hero), 1);
    EXPECT_EQ(Text("skeleton_attachment_get", {S("hand")}, hero), "plain");
    // A sprite index names the attachment by the sprite's name ("plain", found in a skin).
    EXPECT_EQ(Call("skeleton_attachment_set", {S("hand"), R(-1)}, hero), 1);
    EXPECT_EQ(Text("skeleton_attachment_get", {S("hand")}, hero), "");
    EXPECT_EQ(Call("skeleton_attachment_set", {S("hand"), R(1)}, hero), 1);
    EXPECT_EQ(Text("skeleton_attachment_get", {S("hand")}, hero), "plain");
    EXPECT_EQ(Text("skeleton_attachment_get", {S("nope")}, hero), "");
    EXPECT_EQ(Call("skeleton_collision_draw_set", {R(1)}, hero), 1);
    EXPECT_TRUE(Instance_GetSkeleton(hero)->drawCollision);
    EXPECT_EQ(Call("skeleton_collision_draw_set", {R(1)}, plain), -1);
    EXPECT_EQ(Call("skeleton_attachment_create", {S("made"), R(99), R(0), R(0), R(0), R(1), R(1), R(0)}, hero), -1);

    int32_t map = DsMap_Create();
    EXPECT_EQ(Call("skeleton_bone_data_get", {S("body"), R(map)}, hero), 1);
    CDS_Map* m = DsMap_Get(map);
    auto Real = [&](const char* key) {
        RValue k = StringValue(key);
        DsMapEntry* e = m->Find(k);
        Value_Release(k);
        return e && e->value.kind == VALUE_REAL ? e->value.real : -999.0;
    };
    EXPECT_EQ(Real("length"), 12);
    EXPECT_EQ(Real("angle"), 20);
    EXPECT_EQ(Real("y"), -6);
    EXPECT_EQ(Call("skeleton_bone_data_get", {S("nobone"), R(map)}, hero), 0);
    EXPECT_EQ(Call("skeleton_bone_data_get", {S("body"), R(map + 50)}, hero), 0);
    EXPECT_EQ(Call("skeleton_bone_data_get", {S("body"), R(map)}, plain), -1);
    int32_t set = DsMap_Create();
    DsMap_AddReal(set, "x", 9);
    DsMap_AddReal(set, "angle", 45);
    EXPECT_EQ(Call("skeleton_bone_state_set", {S("body"), R(set)}, hero), 1);
    int32_t got = DsMap_Create();
    EXPECT_EQ(Call("skeleton_bone_state_get", {S("body"), R(got)}, hero), 1);
    m = DsMap_Get(got);
    EXPECT_EQ(Real("x"), 9);
    EXPECT_EQ(Real("angle"), 45);
    EXPECT_NE(Real("worldX"), -999.0);
    EXPECT_EQ(Call("skeleton_bone_data_set", {S("body"), R(set)}, hero), 1);
    EXPECT_FLOAT_EQ(Sprite_Get(0)->skeleton->data->FindBone("body")->x, 9);
}

// The bone built-ins answer true and false as the reals 1 and 0, like every other graphics
// built-in: a script's is_real of the answer holds, is_bool does not.
TEST_F(SkeletonWorld, bone_builtins_answer_reals)
{
    Start(SkeletonGame(kSlotsRig));
    CInstance* hero = First(0);
    CInstance* plain = First(1);
    ASSERT_TRUE(hero && plain);
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "x", 3);
    struct Case {
        const char* name;
        const char* bone;
        double map;
        CInstance* self;
        double want;
    } cases[] = {
        {"skeleton_bone_data_get", "body", double(map), hero, 1},
        {"skeleton_bone_data_get", "nobone", double(map), hero, 0},
        {"skeleton_bone_data_set", "body", double(map), hero, 1},
        {"skeleton_bone_state_get", "body", double(map), hero, 1},
        {"skeleton_bone_state_set", "body", double(map + 50), hero, 0},
        {"skeleton_bone_state_set", "body", double(map), plain, -1},
    };
    for (const Case& c : cases) {
        RValue result = Value_Real(0);
        RValue args[2] = {StringValue(c.bone), R(c.map)};
        Function_Call(Function_FindBuiltin(c.name), result, c.self, nullptr, 2, args);
        for (RValue& v : args) Value_Release(v);
        EXPECT_EQ(Value_Kind(result), uint32_t(VALUE_REAL)) << c.name << " " << c.bone;
        EXPECT_EQ(result.real, c.want) << c.name << " " << c.bone;
        Value_Release(result);
    }
}

// The sprite built-ins: lists of names and slot maps, and their refusals.
TEST_F(SkeletonWorld, list_builtins_fill_lists_or_say_why_not)
{
    Start(SkeletonGame(kSlotsRig));
    CInstance* hero = First(0);
    int32_t list = DsList_Create();
    EXPECT_EQ(Call("skeleton_animation_list", {R(0), R(list)}, hero), -1);
    EXPECT_EQ(Call("skeleton_skin_list", {R(0), R(list)}, hero), -1);
    CDS_List* l = Ds_Lists().Get(list);
    ASSERT_EQ(l->Size(), 4);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) names.push_back(Value_GetCString(*l->GetItem(i)));
    EXPECT_EQ(names, (std::vector<std::string>{"walk", "still", "default", "red"}));
    int32_t slots = DsList_Create();
    Call("skeleton_slot_data", {R(0), R(slots)}, hero);
    CDS_List* sl = Ds_Lists().Get(slots);
    ASSERT_EQ(sl->Size(), 2);
    CDS_Map* first = DsMap_Get(int32_t(sl->GetItem(1)->real));
    ASSERT_TRUE(first);
    RValue key = StringValue("attachment");
    EXPECT_STREQ(Value_GetCString(first->Find(key)->value), "(none)");
    Value_Release(key);
    struct Case {
        const char* name;
        double sprite, list;
        const char* message;
    } cases[] = {
        {"skeleton_animation_list", 1, double(list), "skeleton_animation_list: Sprite is not a Skeleton"},
        {"skeleton_skin_list", 7, double(list), "skeleton_skin_list: Sprite is not a Skeleton"},
        {"skeleton_slot_data", 1, double(list), "skeleton_slot_map: Sprite is not a Skeleton"},
        {"skeleton_animation_list", 0, 999, "Data structure with index does not exist."},
        {"skeleton_slot_data", 0, -1, "Data structure with index does not exist."},
    };
    for (const Case& c : cases) {
        errors.clear();
        EXPECT_EQ(Call(c.name, {R(c.sprite), R(c.list)}, hero), -1) << c.name;
        ASSERT_FALSE(errors.empty()) << c.name;
        EXPECT_NE(errors.back().find(c.message), std::string::npos) << c.name << ": " << errors.back();
    }
    EXPECT_EQ(Call("draw_skeleton", {R(1), R(0), R(0), R(0), R(0), R(0), R(1), R(1), R(0), R(0xFFFFFF), R(1)}, hero), -1);
}

// Deleting the skeleton sprite takes the instance's state with it: a copy of the instance and
// the built-ins then find no skeleton instead of reading the freed data.
TEST_F(SkeletonWorld, a_deleted_sprite_takes_the_instance_state_with_it)
{
    Start(SkeletonGame(kSlotsRig));
    CInstance* hero = First(0);
    ASSERT_TRUE(hero);
    EXPECT_EQ(Call("skeleton_animation_set", {StringValue("walk")}, hero), 1);
    EXPECT_EQ(Call("sprite_delete", {R(0)}), 1);
    CInstance* copy = InstanceHash_Find(int32_t(Call("instance_copy", {R(0)}, hero)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->skeleton, nullptr);
    struct Case {
        const char* name;
        std::vector<const char*> texts;  // null: the number 1
        double expected;
    } cases[] = {
        {"skeleton_animation_set", {"still"}, 0},
        {"skeleton_animation_set_ext", {"still", nullptr}, -1},
        {"skeleton_skin_set", {"red"}, -1},
        {"skeleton_collision_draw_set", {nullptr}, -1},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (const char* t : c.texts) args.push_back(t ? StringValue(t) : R(1));
        EXPECT_EQ(Call(c.name, args, hero), c.expected) << c.name;
    }
    EXPECT_EQ(Instance_GetSkeleton(hero), nullptr);
}

// A skeleton sprite's image count is the number of steps its current animation lasts at the
// room speed, rounded half up: the count image_index wraps at, once per pass of the animation.
TEST_F(SkeletonWorld, image_number_is_the_current_animation_in_steps_and_image_index_wraps_at_it)
{
    const char* rig = R"({"bones": [{"name": "root"}, {"name": "body", "parent": "root"}],
      "animations": {"walk": {"bones": {"body": {"translate": [{"time": 0, "x": 0}, {"time": 2, "x": 30}]}}},
                     "blink": {"bones": {"body": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.3, "angle": 9}]}}},
                     "still": {}}})";
    Start(SkeletonGame(rig));
    CInstance* hero = First(0);
    ASSERT_TRUE(hero);
    struct Case {
        const char* animation;
        int32_t roomSpeed;
        int32_t imageNumber;
    } cases[] = {
        {"walk", 30, 60},
        {"walk", 7, 14},
        {"blink", 30, 9},   // 0.3 s is 9 steps
        {"blink", 5, 2},    // 1.5 steps round up to 2
        {"blink", 10, 3},
        {"still", 30, 0},
    };
    for (const Case& c : cases) {
        CurrentRoom->speed = c.roomSpeed;
        EXPECT_EQ(Call("skeleton_animation_set", {StringValue(c.animation)}, hero), 1) << c.animation;
        EXPECT_EQ(Instance_GetImageNumber(hero), c.imageNumber) << c.animation << " at " << c.roomSpeed;
    }
    // 60 steps of "walk" at speed 30 are one pass: the 61st step starts the next at image 1.
    CurrentRoom->speed = 30;
    Call("skeleton_animation_set", {StringValue("walk")}, hero);
    hero->imageIndex = 0;
    hero->imageSpeed = 1;
    for (int i = 0; i < 61; ++i) Frame();
    EXPECT_FLOAT_EQ(hero->imageIndex, 1);
}

// Broken game-data blocks fail the load with a line naming SPRT, never a crash.
TEST_F(SkeletonWorld, broken_blocks_fail_the_load_naming_the_chunk)
{
    struct Case {
        std::string json, lengths;
        const char* reason;
    } cases[] = {
        {PolygonRigJson(), R"(, "lengths": [100000, 10, 0])", "run past its record"},
        {PolygonRigJson(), R"(, "lengths": [-1, 10, 0])", "run past its record"},
        {"{\"bones\": [{\"name\": \"root\", \"parent\": \"ghost\"}]}", "", "parent bone not found"},
        {"{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"b\"}]}", "", "bone not found: b"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(LoadDataQuietly(SkeletonGame(c.json, c.lengths), &error));
        EXPECT_NE(error.find("SPRT"), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// ---- End to end ------------------------------------------------------------------------------

namespace {

struct SkeletonRunGame : RunGameFolder {
    void SetUp() override
    {
        Variable_InitBuiltIns();
        RunGameFolder::SetUp();
    }
};

std::string AsmLine(const std::string& code)
{
    std::string out;
    for (char c : code) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

}  // namespace

// A walking skeleton (its box polygon moves 2 pixels a frame) meets a standing one whose
// sprite box it overlaps from the start: the collision event comes only once the polygons
// touch, near frame 20, and ends the game with status 0. An early collision destroys the
// walker, so the game would run on until the timeout.
TEST_F(SkeletonRunGame, a_walking_skeleton_collides_through_its_bounds)
{
    const char* rig = R"({"bones": [{"name": "root"}, {"name": "body", "parent": "root"}],
      "slots": [{"name": "hit", "bone": "body", "attachment": "box"}],
      "skins": {"default": {"hit": {"box": {"type": "boundingbox", "vertices": [0,-10, 20,-10, 20,10, 0,10]}}}},
      "animations": {"walk": {"bones": {"body": {"translate": [{"time": 0, "x": 0}, {"time": 1, "x": 60}]}}}}})";
    const std::string collide = AsmLine(
        "push.v self.image_index\npush.d 17\nconv.d.v\nset.v.v ge\nbf notyet\ncall.i game_end 0\npopz.v\nb done\n"
        "notyet:\npush.v self.image_index\npush.d 5\nconv.d.v\nset.v.v ge\nbf done\n"
        "push.v self.image_index\npush.d 15\nconv.d.v\nset.v.v lt\nbf done\ncall.i instance_destroy 0\npopz.v\ndone:\n");
    const std::string stand = AsmLine("push.d 0\nconv.d.v\npop.v.v self.image_speed\n");
    const std::string atlas = "page.png\\nsize: 16, 16\\n";
    Write(std::string(R"({"header": {"first_instance_id": 100010, "window_width": 200, "window_height": 200},
      "sprites": [{"name": "hero", "width": 64, "height": 64, "origin": [32, 32], "extended_kind": 2,
                   "skeleton": {"json_text": ")") + Escape(rig) + R"(", "atlas_text": ")" + atlas + R"(", "hex": ""}}],
      "objects": [{"name": "o_walker", "sprite": 0, "events": [{"type": 4, "number": 1, "asm": ")" + collide + R"("}]},
                  {"name": "o_stander", "sprite": 0, "events": [{"type": 0, "number": 0, "asm": ")" + stand + R"("}]}],
      "rooms": [{"name": "r0", "width": 200, "height": 200, "speed": 30, "instances": [
        {"x": 50, "y": 100, "object": 0, "id": 100001}, {"x": 110, "y": 100, "object": 1, "id": 100002}]}]})");
    RunOutcome r = RunGame_InFolder(dir, "-game fixture.win", "SDL_VIDEODRIVER=offscreen timeout 20");
    EXPECT_EQ(r.status, 0) << r.err;
}

// mkgame writes the kind-2 block and --dump shows what the engine read back from it.
TEST_F(SkeletonRunGame, mkgame_round_trip_shows_the_skeleton)
{
    const std::string atlas = "page.png\\nsize: 16, 16\\nplate\\n  rotate: true\\n  xy: 2, 3\\n  size: 4, 6\\n";
    std::ofstream(dir / "game.json") << R"({"sprites": [{"name": "hero", "extended_kind": 2, "skeleton": {"json_text": ")" +
                                            Escape(PolygonRigJson()) + R"(", "atlas_text": ")" + atlas +
                                            R"(", "hex": "", "page_size": [16, 16]}}]})";
    const std::string win = (dir / "game.win").string(), out = (dir / "dump.txt").string();
    ASSERT_EQ(std::system((std::string(MKGAME) + " " + (dir / "game.json").string() + " " + win).c_str()), 0);
    ASSERT_EQ(std::system((std::string(MKGAME) + " --dump " + win + " > " + out).c_str()), 0);
    std::ifstream in(out);
    std::string dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const char* line : {"kind 2 frames 2147483647", "skeleton: bones 2 slots 1 skins 1 animations 2",
                             "animation \"walk\" 1.000 s", "animation \"still\" 0.000 s",
                             "region \"plate\" at 2,3 size 4x6 rotated"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    // The texts are stored scrambled: the plain JSON is not in the file.
    std::ifstream raw(win, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("\"bones\""), std::string::npos);
    EXPECT_EQ(bytes.find("plate"), std::string::npos);
}

// The Animation Update event runs while the instance's pose is being drawn. An event that
// deletes the skeleton sprite, sets another sprite or changes the object frees what the draw
// was posing (the sprite's data, or the instance's state itself): the draw ends there. (Only
// the sanitizer sees the freed reads of the old draw; here the draw must end and leave the
// instance with no stale state.)
TEST_F(SkeletonWorld, an_update_event_that_drops_the_pose_ends_the_draw)
{
    struct Case {
        const char* what;
        std::function<void(CInstance*)> act;
    } cases[] = {
        {"sprite_delete", [](CInstance*) { Call("sprite_delete", {R(0)}); }},
        {"sprite_index", [](CInstance* self) { Instance_SetSprite(self, 1); }},
        {"instance_change", [](CInstance* self) { Call("instance_change", {R(1), R(0)}, self); }},
    };
    for (const Case& c : cases) {
        Start(SkeletonGame(kSlotsRig));
        CInstance* hero = First(0);
        ASSERT_TRUE(hero) << c.what;
        hooks[0] = [&c](CInstance* self, CInstance*) { c.act(self); };
        trace.clear();
        Call("draw_self", {}, hero);
        hooks[0] = nullptr;
        EXPECT_EQ(Only(7).size(), 1u) << c.what;
        EXPECT_EQ(Instance_GetSkeleton(hero), nullptr) << c.what;
        World_FreeGame();
    }
}

// draw_skeleton from an instance poses the instance's own state whatever sprite it names; with
// no animation or skin name that state takes the first animation and default skin of its own
// data, never the named sprite's (whose timelines key bones the state's skeleton lacks).
TEST_F(SkeletonWorld, draw_skeleton_of_another_sprite_keeps_the_instances_own_data)
{
    Start(TwoSkeletonGame());
    CInstance* hero = First(0);
    ASSERT_TRUE(hero && Sprite_Get(2) && Sprite_Get(2)->skeleton);
    EXPECT_EQ(Call("skeleton_animation_set", {StringValue("still")}, hero), 1);
    EXPECT_EQ(Call("skeleton_skin_set", {StringValue("red")}, hero), 1);
    for (int frame = 0; frame < 3; ++frame)
        Call("draw_skeleton", {R(2), Value_Undefined(), Value_Undefined(), R(frame * 7), R(50), R(50), R(1), R(1), R(0),
                               R(0xFFFFFF), R(1)},
             hero);
    CSkeletonInstance* s = Instance_GetSkeleton(hero);
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->GetAnimation(0), "walk");
    EXPECT_EQ(s->currentAnimation, Sprite_Get(0)->skeleton->data->FindAnimation("walk"));
    EXPECT_STREQ(s->GetSkin(), "default");
    EXPECT_EQ(s->lastFrame, 14);
}
