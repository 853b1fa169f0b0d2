// The skeleton kit against outside references: world transforms of rigs written by Python
// and composed with numpy, keyed timelines evaluated by Python's own bezier solver, and hand
// worked attachment, colour, draw-order and mix cases.
#include <gtest/gtest.h>
#include <cmath>
#include <sstream>
#include "assets/skeleton/kit.h"
#include "support/python_oracle.h"

using namespace skel;

namespace {

// Turns pairs of hex digits back into bytes, so "41" becomes "A". The scripts send their JSON as
// hex because it then holds no spaces and a single stream extraction reads it whole. A lone digit
// at the end is dropped.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Reads a rig at scale 1. A failure is recorded with the reader's own message but does not stop
// the test, and null comes back, so callers assert on the result before using it. Rigs without
// attachments can leave the atlas out.
std::unique_ptr<SkeletonData> ReadOrFail(const std::string& json, Atlas* atlas = nullptr)
{
    std::string error;
    auto data = SkeletonJson_Read(json.data(), json.size(), atlas, 1.0f, &error);
    EXPECT_TRUE(data) << error;
    return data;
}

// Reads an atlas with no folder prefix and a page callback that does nothing, so no image has to
// exist on disk; texture coordinates come from the sizes written in the text. The error text is
// copied out when the caller asks for it, on success as well as on failure.
std::unique_ptr<Atlas> AtlasOf(const std::string& text, std::string* error = nullptr)
{
    std::string e;
    auto atlas = Atlas_Read(text.data(), text.size(), "", [](AtlasPage&, const std::string&) {}, &e);
    if (error) *error = e;
    return atlas;
}

// The y direction is a global setting that would leak into later tests. The value is saved when
// the guard is made and put back by the destructor, which also runs when a failed ASSERT returns
// early from the test.
struct YDownGuard {
    bool saved = Skel_GetYDown();
    ~YDownGuard() { Skel_SetYDown(saved); }
};

}  // namespace

// Bone chains with rotated, scaled and negatively scaled parents, in both y directions and
// with skeleton flips: every world matrix equals numpy's product of 2-D affine transforms. The
// world angle is the one the rig has with y up (counter-clockwise, as bone rotations turn):
// pointing y down for the screen leaves it as it is.
TEST(SkeletonKit, world_transforms_equal_numpy_affine_composition)
{
    // Prints one RIG line, then a BONE line for each of its bones, parents before children because
    // a child multiplies onto its parent's finished matrix. The flip sits outside the root's own
    // transform, so the whole chain inherits it. In F a y flip and y down cancel out, as in the
    // last rig; Fup leaves y down aside and serves the angle alone.
    const char* script = R"PY(
import json, numpy as np
def T(x, y): return np.array([[1,0,x],[0,1,y],[0,0,1.0]])
def R(d):
    r = np.radians(d); c, s = np.cos(r), np.sin(r)
    return np.array([[c,-s,0],[s,c,0],[0,0,1.0]])
def S(x, y): return np.array([[x,0,0],[0,y,0],[0,0,1.0]])
rigs = [
  ([("root",None,0,0,0,1,1),("arm","root",50,0,0,1,1)], 0, 0, False, False, False),
  ([("root",None,10,5,30,1,1),("arm","root",40,0,45,1,1),("hand","arm",20,3,-60,1,1)], 100, 200, False, False, True),
  ([("root",None,0,0,90,2,0.5),("a","root",10,10,30,1.5,1),("b","a",7,-3,15,1,2)], 0, 0, False, False, True),
  ([("root",None,3,4,20,-1,1),("a","root",10,0,30,1,-2),("b","a",5,5,-45,-0.5,1.5)], 40, 60, True, False, True),
  ([("root",None,0,0,0,1,1),("a","root",12,0,33,1,1),("b","root",-8,4,170,0.7,1.3)], 5, 7, False, True, False),
  ([("root",None,1,2,10,1,1),("a","root",30,0,200,-1,-1),("b","a",10,10,95,2,2)], -30, 12, True, True, True),
]
for bones, x, y, fx, fy, ydown in rigs:
    doc = {"bones": [dict(name=n, **({"parent": p} if p else {}), x=bx, y=by, rotation=r, scaleX=sx, scaleY=sy)
                     for n, p, bx, by, r, sx, sy in bones]}
    print("RIG", json.dumps(doc).encode().hex(), x, y, int(fx), int(fy), int(ydown))
    F = S(-1 if fx else 1, -1 if (fy != ydown) else 1)
    Fup = S(-1 if fx else 1, -1 if fy else 1)
    world, up = {}, {}
    for n, p, bx, by, r, sx, sy in bones:
        local = T(bx, by) @ R(r) @ S(sx, sy)
        m = (T(x, y) @ F @ local) if p is None else world[p] @ local
        u = (T(x, y) @ Fup @ local) if p is None else up[p] @ local
        world[n], up[n] = m, u
        print("BONE", n, m[0,2], m[1,2], m[0,0], m[0,1], m[1,0], m[1,1], np.degrees(np.arctan2(u[1,0], u[0,0])))
)PY";
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_FALSE(lines.empty());
    // Declared outside the loop, since each RIG line sets the direction anew and the value from
    // before the test has to come back at the end.
    YDownGuard guard;
    // These live across iterations: a RIG line fills them and the BONE lines after it read them.
    // The skeleton is built on a raw pointer to the data, so the data is declared first and
    // destroyed last.
    std::unique_ptr<SkeletonData> data;
    std::unique_ptr<Skeleton> sk;
    int bones = 0;
    for (const std::string& line : lines) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "RIG") {
            std::string hex;
            float x, y;
            int fx, fy, ydown;
            in >> hex >> x >> y >> fx >> fy >> ydown;
            data = ReadOrFail(Unhex(hex));
            ASSERT_TRUE(data);
            sk = std::make_unique<Skeleton>(data.get());
            sk->x = x;
            sk->y = y;
            sk->flipX = fx;
            sk->flipY = fy;
            // Position, flips and y direction all have to be in place before the update, because
            // the world matrices compared below are worked out there and are not recomputed by the
            // BONE lines.
            Skel_SetYDown(ydown);
            sk->UpdateWorldTransform();
            continue;
        }
        std::string name;
        double wx, wy, a, b, c, d, angle;
        in >> name >> wx >> wy >> a >> b >> c >> d >> angle;
        Bone* bone = sk->FindBone(name);
        ASSERT_TRUE(bone) << name;
        EXPECT_NEAR(bone->worldX, wx, 1e-3) << line;
        EXPECT_NEAR(bone->worldY, wy, 1e-3) << line;
        EXPECT_NEAR(bone->a, a, 1e-4) << line;
        EXPECT_NEAR(bone->b, b, 1e-4) << line;
        EXPECT_NEAR(bone->c, c, 1e-4) << line;
        EXPECT_NEAR(bone->d, d, 1e-4) << line;
        // The remainder brings the difference into -180 to 180, so that two names for one
        // direction agree: 180 against -180 differs by 360, which becomes 0.
        EXPECT_NEAR(std::remainder(bone->WorldRotation() - angle, 360.0), 0, 1e-3) << line;
        ++bones;
    }
    // One rig of two bones and five of three. Without this count a script that printed too few
    // BONE lines would pass unnoticed.
    EXPECT_EQ(bones, 17);
}

// Translate keys with linear, stepped and bezier curves, sampled across the animation:
// Python solves the bezier by its own bisection in double precision.
TEST(SkeletonKit, keyed_values_follow_linear_stepped_and_bezier_curves)
{
    // A key's curve governs the span up to the next key. Key values are offsets from the setup
    // position (5, 1): at 0.2 s the first span is 0.4 done, so x is 5 + 40 and y is 1 + 2. The
    // stepped key holds its value, giving 105 and -9 at 0.7 s. For a bezier, bisection finds the
    // parameter whose x equals the elapsed fraction, and the curve's y there is the blend.
    const char* script = R"PY(
import json
keys = [dict(time=0, x=0, y=10), dict(time=0.5, x=100, y=-10, curve="stepped"),
        dict(time=1.0, x=40, y=30, curve=[0.25, 0.1, 0.25, 1.0]), dict(time=2.0, x=-60, y=90),
        dict(time=2.5, x=10, y=10)]
doc = {"bones": [{"name": "root"}, {"name": "b", "parent": "root", "x": 5, "y": 1}],
       "animations": {"move": {"bones": {"b": {"translate": keys}}}}}
print("DOC", json.dumps(doc).encode().hex())
def bez(c, p):
    x1, y1, x2, y2 = c
    f = lambda a, b, t: 3*(1-t)**2*t*a + 3*(1-t)*t*t*b + t**3
    lo, hi = 0.0, 1.0
    for _ in range(200):
        m = (lo + hi) / 2
        if f(x1, x2, m) < p: lo = m
        else: hi = m
    return f(y1, y2, (lo + hi) / 2)
def value(t):
    if t >= keys[-1]["time"]: return keys[-1]["x"], keys[-1]["y"]
    for k, n in zip(keys, keys[1:]):
        if k["time"] <= t < n["time"]:
            p = (t - k["time"]) / (n["time"] - k["time"])
            c = k.get("curve")
            if c == "stepped": p = 0
            elif isinstance(c, list): p = bez(c, p)
            return k["x"] + (n["x"] - k["x"]) * p, k["y"] + (n["y"] - k["y"]) * p
for i in range(0, 27):
    t = i * 0.1
    x, y = value(t)
    print("AT", t, 5 + x, 1 + y)
)PY";
    std::vector<std::string> lines = Python_Run(script);
    // The script prints the document and 27 samples; this stops the test before the first line is
    // read if the output came up short.
    ASSERT_GT(lines.size(), 20u);
    std::istringstream head(lines[0]);
    std::string tag, hex;
    head >> tag >> hex;
    auto data = ReadOrFail(Unhex(hex));
    ASSERT_TRUE(data);
    Skeleton sk(data.get());
    const Animation* anim = data->FindAnimation("move");
    ASSERT_TRUE(anim);
    // The duration is the time of the last key.
    EXPECT_FLOAT_EQ(anim->duration, 2.5f);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        double t, x, y;
        in >> tag >> t >> x >> y;
        // The skeleton is not reset between samples, so each result must start from the setup pose
        // and not add to the previous one. Looping is off: the sample at 2.6 s, past the end, has
        // to hold the last key and not wrap round to 0.1 s.
        Animation_Apply(*anim, sk, float(t), false, 1, true);
        Bone* b = sk.FindBone("b");
        EXPECT_NEAR(b->x, x, 2e-3) << lines[i];
        EXPECT_NEAR(b->y, y, 2e-3) << lines[i];
    }
}

namespace {

// Shared by three of the tests below. The slot "mid" has no attachment in the setup pose, so
// whatever it shows comes from the keys of "swing". Rotation keys add to the arm's setup angle of
// 10, while colour keys replace the setup colour. The draw-order offset of 2 takes "back" from the
// first place to the last of three.
const char* kSlotRig = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "rotation": 10}],
  "slots": [{"name": "back", "bone": "root", "attachment": "plate"},
            {"name": "mid", "bone": "arm", "color": "ff000080"},
            {"name": "front", "bone": "arm", "attachment": "hand"}],
  "skins": {"default": {
     "back": {"plate": {"width": 4, "height": 4}},
     "mid": {"sword": {"width": 8, "height": 2}, "axe": {"width": 8, "height": 2}},
     "front": {"hand": {"width": 2, "height": 2}}}},
  "animations": {
    "swing": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
      "slots": {"mid": {"attachment": [{"time": 0, "name": "sword"}, {"time": 0.5, "name": "axe"},
                                        {"time": 0.8, "name": null}],
                        "color": [{"time": 0, "color": "ffffffff"}, {"time": 1, "color": "00ff0000"}]}},
      "drawOrder": [{"time": 0.5, "offsets": [{"slot": "back", "offset": 2}]}]
    },
    "rest": {"bones": {"arm": {"rotate": [{"time": 0, "angle": -40}]}}}
  }
})";

// Region names match the attachment names, which is how an attachment without a path finds its
// region. The page is 64 pixels each way, so texture coordinates are pixels / 64. "hand" is stored
// turned, and "sword" and "axe" leave out the optional fields.
const char* kSlotAtlas = "page.png\nsize: 64, 64\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
                         "plate\n  rotate: false\n  xy: 0, 0\n  size: 4, 4\n  orig: 4, 4\n  offset: 0, 0\n  index: -1\n"
                         "sword\n  xy: 8, 0\n  size: 8, 2\n"
                         "axe\n  xy: 8, 4\n  size: 8, 2\n"
                         "hand\n  rotate: true\n  xy: 20, 0\n  size: 2, 2\n";

}  // namespace

// Attachment keys swap and clear the slot's attachment, colour keys blend linearly and the
// draw-order key moves a slot by its offset, all at the times the keys name.
TEST(SkeletonKit, attachment_colour_and_draw_order_timelines)
{
    auto atlas = AtlasOf(kSlotAtlas);
    ASSERT_TRUE(atlas);
    auto data = ReadOrFail(kSlotRig, atlas.get());
    ASSERT_TRUE(data);
    Skeleton sk(data.get());
    const Animation& swing = *data->FindAnimation("swing");
    // At 0.25 s red and alpha have gone a quarter of the way from 1 to 0, green stays at 1 and the
    // arm stands at 10 + 90 * 0.25 = 32.5. The row at 0.5 s lies exactly on two keys, which
    // already count at their own time. The row at 1.5 s is past the end and holds the final
    // values. An empty name means no attachment.
    struct Case {
        float time;
        const char* mid;
        float r, g, a;
        const char* firstDrawn;
        float armRotation;
    } cases[] = {
        {0.0f, "sword", 1, 1, 1, "back", 10},
        {0.25f, "sword", 0.75f, 1, 0.75f, "back", 32.5f},
        {0.5f, "axe", 0.5f, 1, 0.5f, "mid", 55},
        {0.9f, "", 0.1f, 1, 0.1f, "mid", 91},
        {1.5f, "", 0, 1, 0, "mid", 100},
    };
    for (const Case& c : cases) {
        // Puts the slots back so that no row depends on what the row before it left behind. Bones
        // are not reset here; the arm's angle has to come out right from the apply alone.
        sk.SetSlotsToSetupPose();
        Animation_Apply(swing, sk, c.time, false, 1, true);
        const Slot* mid = sk.FindSlot("mid");
        EXPECT_EQ(mid->attachment ? mid->attachment->name : "", c.mid) << c.time;
        EXPECT_NEAR(mid->colour.r, c.r, 1e-5) << c.time;
        EXPECT_NEAR(mid->colour.g, c.g, 1e-5) << c.time;
        EXPECT_NEAR(mid->colour.a, c.a, 1e-5) << c.time;
        EXPECT_EQ(sk.drawOrder[0]->data->name, c.firstDrawn) << c.time;
        EXPECT_NEAR(sk.FindBone("arm")->rotation, c.armRotation, 1e-3) << c.time;
    }
    // The moved slot lands at its offset; the others keep their order.
    Animation_Apply(swing, sk, 0.6f, false, 1, true);
    // From back, mid, front the key takes "back" from 0 to 0 + 2, and the other two close up: mid,
    // front, back.
    EXPECT_EQ(sk.drawOrder[1]->data->name, "front");
    EXPECT_EQ(sk.drawOrder[2]->data->name, "back");
}

// Half-way through a one-second mix the bone stands half-way between the two animations;
// after the mix only the new one counts.
TEST(SkeletonKit, half_way_mix_blends_the_two_animations)
{
    auto atlas = AtlasOf(kSlotAtlas);
    auto data = ReadOrFail(kSlotRig, atlas.get());
    ASSERT_TRUE(data);
    Skeleton sk(data.get());
    AnimationStateData mixes(data.get());
    // Mix times are stored per ordered pair of animation names, here from "rest" to "swing". A
    // name the skeleton does not have is refused with false, as the next line checks.
    ASSERT_TRUE(mixes.SetMix("rest", "swing", 1.0f));
    EXPECT_FALSE(mixes.SetMix("rest", "missing", 1.0f));
    AnimationState state(&mixes);
    // "rest" has a single key at 0 s, so it gives the same angle at whatever time it is played,
    // and the blend below has a fixed starting point.
    state.SetAnimation(0, data->FindAnimation("rest"), true);
    // Update moves the clocks on and Apply writes the pose, so each check needs both, in this
    // order.
    state.Update(0.1f);
    state.Apply(sk);
    EXPECT_NEAR(sk.FindBone("arm")->rotation, -30, 1e-3);  // setup 10 + key -40
    state.SetAnimation(0, data->FindAnimation("swing"), true);
    // The mix has run 0.5 of its 1.0 s, so the result is -30 + (55 - -30) * 0.5 = 12.5.
    state.Update(0.5f);  // swing at 0.5 s (55 degrees), rest still -30, alpha 0.5
    state.Apply(sk);
    EXPECT_NEAR(sk.FindBone("arm")->rotation, 12.5f, 1e-3);
    // Brings the mix to 1.1 s, past its length of 1.0 s, so the entry for "rest" must be gone and
    // add nothing to the angle.
    state.Update(0.6f);
    state.Apply(sk);
    EXPECT_EQ(state.GetCurrent(0)->previous, nullptr);
    EXPECT_NEAR(sk.FindBone("arm")->rotation, 10 + 90 * 0.1f, 1e-3);  // looped: 1.1 s -> 0.1 s
}

// Region corners: a region on a rotated bone lands where the rotation puts it, and a region
// stored turned in the page swaps its texture corners.
TEST(SkeletonKit, region_vertices_and_rotated_region_uvs)
{
    auto atlas = AtlasOf(kSlotAtlas);
    auto data = ReadOrFail(kSlotRig, atlas.get());
    ASSERT_TRUE(data);
    YDownGuard guard;
    // The expected corners are written with y up, so the direction is fixed here and not taken
    // from whatever is set globally.
    Skel_SetYDown(false);
    Skeleton sk(data.get());
    // Vertices are computed from the bones' world matrices, which are not filled in until this
    // call.
    sk.UpdateWorldTransform();
    float v[8];
    const Slot& back = *sk.FindSlot("back");
    RegionAttachment_ComputeWorldVertices(*back.attachment, *back.bone, v);
    // The plate is 4 by 4 and centred on the unturned root, so each corner is 2 away on both axes.
    // The order is bottom-left, top-left, top-right, bottom-right, as x, y pairs; the texture
    // coordinates use the same order.
    const float expected[8] = {-2, -2, -2, 2, 2, 2, 2, -2};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(v[i], expected[i], 1e-5) << i;
    const Attachment& plate = *back.attachment;
    EXPECT_FLOAT_EQ(plate.uvs[2], 0.0f);      // corner 2 (top-left) at u
    EXPECT_FLOAT_EQ(plate.uvs[3], 0.0f);      // and v
    EXPECT_FLOAT_EQ(plate.uvs[6], 4 / 64.0f); // corner 4 (bottom-right)
    EXPECT_FLOAT_EQ(plate.uvs[7], 4 / 64.0f);
    // The region takes 2 by 2 pixels from (20, 0), so it spans 20 to 22 across the page. Read as
    // if it were not turned, its top-left corner would be at 20 / 64.
    const Attachment& hand = *sk.FindSlot("front")->attachment;
    EXPECT_FLOAT_EQ(hand.uvs[2], 22 / 64.0f);  // turned: top-left comes from the page's top-right
    EXPECT_FLOAT_EQ(hand.uvs[3], 0.0f);
}

// Meshes: a plain mesh follows its bone; a weighted vertex is the weighted sum of its bones.
TEST(SkeletonKit, mesh_and_weighted_mesh_world_vertices)
{
    // Both attachments have the type "mesh"; what sets them apart is the vertex list. The plain
    // one has an x, y pair for each uv pair, 6 numbers in all. The weighted one has 19: for each
    // vertex a bone count, then bone index, local x, local y and weight for each bone. Its second
    // vertex reads as 2 bones, index 1 at (0, 0) with 0.25 and index 2 at (0, 0) with 0.75.
    const char* json = R"({
      "bones": [{"name": "root"}, {"name": "a", "parent": "root", "x": 10},
                {"name": "b", "parent": "root", "y": 20, "rotation": 90}],
      "slots": [{"name": "s", "bone": "a", "attachment": "m"}, {"name": "w", "bone": "root", "attachment": "wm"}],
      "skins": [{"name": "default", "attachments": {
        "s": {"m": {"type": "mesh", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2],
                    "vertices": [0, 0, 4, 0, 4, 4], "path": "plate"}},
        "w": {"wm": {"type": "mesh", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2], "path": "plate",
                     "vertices": [1, 1, 2, 3, 1, 2, 1, 0, 0, 0.25, 2, 0, 0, 0.75, 1, 2, 5, 0, 1]}}}}]
    })";
    auto atlas = AtlasOf(kSlotAtlas);
    auto data = ReadOrFail(json, atlas.get());
    ASSERT_TRUE(data);
    YDownGuard guard;
    Skel_SetYDown(false);
    Skeleton sk(data.get());
    sk.UpdateWorldTransform();
    float v[6];
    const Slot& s = *sk.FindSlot("s");
    VertexAttachment_ComputeWorldVertices(*s.attachment, s, v);
    // Bone "a" is at x = 10 with no rotation, so the mesh's own points just move 10 to the right.
    const float plain[6] = {10, 0, 14, 0, 14, 4};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], plain[i], 1e-5) << i;
    const Slot& w = *sk.FindSlot("w");
    // The sums below would mean nothing if the list had been taken for plain x, y pairs, so the
    // test stops here in that case.
    ASSERT_TRUE(w.attachment->weighted);
    VertexAttachment_ComputeWorldVertices(*w.attachment, w, v);
    // Vertex 0: bone a (at 10, 0) local (2, 3) -> (12, 3). Vertex 1: a's origin weighted 0.25
    // and b's origin (0, 20) weighted 0.75. Vertex 2: b turned 90 degrees, local (5, 0) -> (0, 25).
    const float weighted[6] = {12, 3, 2.5f, 15, 0, 25};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(v[i], weighted[i], 1e-4) << i;
    // Mesh uvs run from 0 to 1 over the region, not over the page: the second vertex has u = 1,
    // the right edge of "plate", which is pixel 4 of 64.
    EXPECT_FLOAT_EQ(w.attachment->meshUVs[2], 4 / 64.0f);
}

// Outside input: every broken skeleton or atlas gives a text saying what is wrong.
TEST(SkeletonKit, broken_files_fail_with_a_reason)
{
    // A valid atlas, so that the attachment cases fail for the fault in their JSON and not for
    // want of a region to look up.
    auto atlas = AtlasOf(kSlotAtlas);
    // The reason is searched for inside the message, so the reader may add context round it. Each
    // document has one fault: triangle index 3 where three vertices allow 0 to 2, bone 7 in a rig
    // of one bone, a draw-order offset of 5 with one slot, or 1e999, which is too large for a
    // double.
    struct Case {
        const char* json;
        const char* reason;
    } cases[] = {
        {"{\"bones\": [{\"name\": \"root\"}, {\"name\": \"a\", \"parent\": \"nope\"}]}", "parent bone not found: nope"},
        {"{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"x\"}]}", "bone not found: x"},
        {"{\"bones\": [{\"name\": \"root\", \"x\": \"1e\"}]}", "is not a number"},
        {"{\"bones\": [{\"name\": \"root\", \"rotation\": 1e999}]}", "usable number"},
        {"{\"bones\": [{\"name\": \"root\"}], \"skins\": {\"default\": {\"ghost\": {}}}}", "slot not found: ghost"},
        {"{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"root\"}],"
         " \"skins\": {\"default\": {\"s\": {\"m\": {\"type\": \"mesh\", \"path\": \"plate\", \"uvs\": [0,0,1,0,1,1],"
         " \"vertices\": [0,0,1,0,1,1], \"triangles\": [0,1,3]}}}}}", "vertex out of range"},
        {"{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"root\"}],"
         " \"skins\": {\"default\": {\"s\": {\"m\": {\"type\": \"mesh\", \"path\": \"plate\", \"uvs\": [0,0],"
         " \"vertices\": [1, 7, 0, 0, 1], \"triangles\": []}}}}}", "bone that does not exist"},
        {"{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"root\"}],"
         " \"skins\": {\"default\": {\"s\": {\"r\": {\"path\": \"missing\"}}}}}", "region not found"},
        {"{\"bones\": [{\"name\": \"root\"}], \"animations\": {\"a\": {\"bones\": {\"zz\": {}}}}}", "bone not found: zz"},
        {"{\"bones\": [{\"name\": \"root\"}], \"animations\": {\"a\": {\"slots\": {\"zz\": {}}}}}", "slot not found: zz"},
        {"{\"bones\": [{\"name\": \"root\"}], \"slots\": [{\"name\": \"s\", \"bone\": \"root\"}],"
         " \"animations\": {\"a\": {\"drawOrder\": [{\"offsets\": [{\"slot\": \"s\", \"offset\": 5}]}]}}}", "out of the order"},
        {"{\"bones\": [{\"name\": \"root\"}], \"animations\": {\"a\": {\"bones\": {\"root\": {\"rotate\":"
         " [{\"time\": 1}, {\"time\": 0.5}]}}}}}", "time order"},
        {"{\"bones\": [", "not valid JSON"},
        {"[1, 2]", "not a JSON object"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto data = SkeletonJson_Read(c.json, strlen(c.json), atlas.get(), 1.0f, &error);
        EXPECT_FALSE(data) << c.json;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.json << " -> " << error;
    }
    // The first three name pages outside the atlas's folder; "dir/../../x.png" goes one level down
    // and two up, so it ends above it. The others lack a second number, have a letter for a
    // number, use an unknown field, or give a field before any page name.
    struct AtlasCase {
        const char* text;
        const char* reason;
    } atlases[] = {
        {"../secret.png\nsize: 4, 4\n", "inside the atlas's folder"},
        {"/etc/page.png\nsize: 4, 4\n", "inside the atlas's folder"},
        {"dir/../../x.png\n", "inside the atlas's folder"},
        {"p.png\nsize: 4\n", "bad page size"},
        {"p.png\nr\n  xy: 1, z\n", "bad xy"},
        {"p.png\nr\n  wobble: 1\n", "unknown region field"},
        {"  xy: 1, 2\n", "before the first page"},
    };
    for (const AtlasCase& c : atlases) {
        std::string error;
        EXPECT_FALSE(AtlasOf(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

// The atlas fields as written: several pages, each with its regions and settings.
TEST(SkeletonKit, atlas_reads_pages_and_regions)
{
    // A page begins with its name on the first line after a blank one, so the empty line in the
    // middle is what makes "second.png" a page and not another region. Region "b" leaves out the
    // optional fields.
    const std::string text = "\nfirst.png\nsize: 128, 64\nformat: RGBA4444\nfilter: Nearest, Linear\nrepeat: xy\n"
                             "a\n  rotate: true\n  xy: 2, 3\n  size: 10, 20\n  orig: 12, 24\n  offset: 1, 2\n  index: 3\n"
                             "\nsecond.png\nsize: 32, 32\nformat: RGBA8888\nfilter: Linear, Linear\nrepeat: none\n"
                             "b\n  xy: 0, 16\n  size: 16, 16\n";
    std::vector<std::string> paths;
    std::string error;
    auto atlas = Atlas_Read(text.data(), text.size(), "art/",
                            [&](AtlasPage& p, const std::string& path) {
                                // The callback runs once per page, in file order, and gets the
                                // path with the folder already put in front.
                                paths.push_back(path);
                                p.rendererObject = 7;
                            },
                            &error);
    ASSERT_TRUE(atlas) << error;
    ASSERT_EQ(atlas->pages.size(), 2u);
    EXPECT_EQ(paths, (std::vector<std::string>{"art/first.png", "art/second.png"}));
    const AtlasPage& p = *atlas->pages[0];
    EXPECT_EQ(p.width, 128);
    EXPECT_EQ(p.format, "RGBA4444");
    // The filter line gives the minifying filter first, then the magnifying one.
    EXPECT_EQ(p.minFilter, "Nearest");
    EXPECT_TRUE(p.repeatX && p.repeatY);
    const AtlasRegion* a = atlas->FindRegion("a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->rotate);
    // Regions point at their page inside the atlas, so the same address is expected, not an equal
    // copy.
    EXPECT_EQ(a->page, atlas->pages[0].get());
    // The original size, 12 by 24, is kept apart from the packed 10 by 20; the offset says where
    // the packed part lies within it.
    EXPECT_EQ(a->originalWidth, 12);
    EXPECT_EQ(a->offsetY, 2);
    EXPECT_EQ(a->index, 3);
    EXPECT_FLOAT_EQ(a->u2, (2 + 20) / 128.0f);  // turned: 20 wide in the page
    EXPECT_FLOAT_EQ(a->v2, (3 + 10) / 64.0f);
    const AtlasRegion* b = atlas->FindRegion("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->page, atlas->pages[1].get());
    // Divided by the height of its own page: 16 / 32. Measured against the first page it would be
    // 16 / 64 = 0.25.
    EXPECT_FLOAT_EQ(b->v, 0.5f);
}
