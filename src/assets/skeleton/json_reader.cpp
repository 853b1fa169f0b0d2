// Skeleton data from the JSON that 2-D skeleton editors export: bones, slots, skins with
// region, mesh, weighted-mesh and bounding-box attachments, and animations. Every name and
// index is checked; the first problem stops the read with a text saying what and where.
#include <json-c/json.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "assets/skeleton/kit.h"

namespace skel {

namespace {

// Thrown by Fail and caught in SkeletonJson_Read, which turns it into the caller's error text.
struct ReadError {
    std::string text;
};

// Never returns, so the code after a failed check can rely on the checked condition without an
// else branch.
[[noreturn]] void Fail(const std::string& text) { throw ReadError{text}; }

// The result is borrowed from the parent object and must not be released. A missing key, a JSON
// null and a parent that is not an object all give null, so callers need no separate test of the
// parent.
json_object* Get(json_object* o, const char* key)
{
    json_object* v = nullptr;
    if (o && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v)) return v;
    return nullptr;
}

bool IsNull(json_object* o) { return !o || json_object_is_type(o, json_type_null); }

// The type is tested first because json-c would otherwise convert texts and booleans to numbers.
// The limit of 1e30 lies below the largest float, so the narrowing at the end cannot overflow. A
// null element in a list fails here too.
float ToNumber(json_object* v, const std::string& where)
{
    if (!json_object_is_type(v, json_type_double) && !json_object_is_type(v, json_type_int))
        Fail(where + " is not a number");
    double d = json_object_get_double(v);
    if (!std::isfinite(d) || std::fabs(d) > 1e30) Fail(where + " is not a usable number");
    return float(d);
}

// A missing key and an explicit null both give the default; a value of the wrong type is an error
// and is not replaced by it.
float Num(json_object* o, const char* key, float def, const std::string& where)
{
    json_object* v = Get(o, key);
    return IsNull(v) ? def : ToNumber(v, where + " \"" + key + "\"");
}

std::string Str(json_object* o, const char* key, const std::string& def, const std::string& where)
{
    json_object* v = Get(o, key);
    if (IsNull(v)) return def;
    if (!json_object_is_type(v, json_type_string)) Fail(where + " \"" + key + "\" is not a text");
    return json_object_get_string(v);
}

// Null stands for a missing list, and Len counts that as 0, so loops over an optional list need no
// check of their own.
json_object* Array(json_object* o, const char* key, const std::string& where)
{
    json_object* v = Get(o, key);
    if (IsNull(v)) return nullptr;
    if (!json_object_is_type(v, json_type_array)) Fail(where + " \"" + key + "\" is not a list");
    return v;
}

size_t Len(json_object* a) { return a ? json_object_array_length(a) : 0; }
json_object* At(json_object* a, size_t i) { return json_object_array_get_idx(a, i); }

std::vector<float> Numbers(json_object* a, const std::string& where)
{
    std::vector<float> out;
    for (size_t i = 0; i < Len(a); ++i) out.push_back(ToNumber(At(a, i), where));
    return out;
}

// "RRGGBBAA" (or "RRGGBB").
Colour ParseColour(const std::string& hex, const std::string& where)
{
    if (hex.size() != 8 && hex.size() != 6) Fail(where + ": colour \"" + hex + "\" is not RRGGBBAA");
    // Alpha starts at 1 and the loop overwrites it only for eight digits, so "FF8000" comes out
    // opaque.
    float c[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < hex.size() / 2; ++i) {
        unsigned v = 0;
        for (size_t k = 0; k < 2; ++k) {
            char ch = hex[i * 2 + k];
            int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
            if (d < 0) Fail(where + ": colour \"" + hex + "\" is not hexadecimal");
            // Two digits make one byte: "80" gives 8 * 16 + 0 = 128, stored as 128 / 255, about
            // 0.502.
            v = v * 16 + unsigned(d);
        }
        c[i] = float(v) / 255.0f;
    }
    return {c[0], c[1], c[2], c[3]};
}

// Builds one SkeletonData and serves for one Read, which hands the data away. The atlas is
// borrowed, and attachments keep pointers to its regions, so it has to outlive the skeleton data.
// The scale applies to distances (positions, lengths, sizes) and not to angles, scale factors or
// weights.
class Reader {
public:
    Reader(Atlas* atlas, float scale) : atlas_(atlas), scale_(scale) {}

    // The order matters, since names are looked up in what has been read so far: slots name bones,
    // skins name slots and bone numbers, and animations name bones and slots.
    std::unique_ptr<SkeletonData> Read(json_object* root)
    {
        if (!json_object_is_type(root, json_type_object)) Fail("the skeleton is not a JSON object");
        data_ = std::make_unique<SkeletonData>();
        ReadBones(Array(root, "bones", "skeleton"));
        ReadSlots(Array(root, "slots", "skeleton"));
        ReadSkins(Get(root, "skins"));
        json_object* anims = Get(root, "animations");
        if (!IsNull(anims)) {
            if (!json_object_is_type(anims, json_type_object)) Fail("\"animations\" is not an object");
            json_object_object_foreach(anims, name, body) ReadAnimation(name, body);
        }
        // The data is a member, so a plain return would try to copy the unique pointer; the move
        // leaves the reader empty.
        return std::move(data_);
    }

private:
    Atlas* atlas_;
    float scale_;
    std::unique_ptr<SkeletonData> data_;

    void ReadBones(json_object* bones)
    {
        for (size_t i = 0; i < Len(bones); ++i) {
            json_object* b = At(bones, i);
            std::string where = "bone " + std::to_string(i);
            auto bone = std::make_unique<BoneData>();
            bone->index = int(i);
            // An entry that is not an object gives an empty name through Get, so it is refused
            // here as nameless.
            bone->name = Str(b, "name", "", where);
            if (bone->name.empty()) Fail(where + " has no name");
            where = "bone \"" + bone->name + "\"";
            if (data_->FindBone(bone->name)) Fail(where + " is named twice");
            std::string parent = Str(b, "parent", "", where);
            if (!parent.empty()) {
                // The search covers just the bones already added, so a parent must be listed
                // before its children. That rules out cycles and gives a parent a lower index than
                // its child, which lets later code go through the bones in list order.
                bone->parent = data_->FindBone(parent);
                if (!bone->parent) Fail(where + ": parent bone not found: " + parent);
            } else if (i > 0) {
                Fail(where + " has no parent; only the first bone is the root");
            }
            bone->length = Num(b, "length", 0, where) * scale_;
            bone->x = Num(b, "x", 0, where) * scale_;
            bone->y = Num(b, "y", 0, where) * scale_;
            bone->rotation = Num(b, "rotation", 0, where);
            bone->scaleX = Num(b, "scaleX", 1, where);
            bone->scaleY = Num(b, "scaleY", 1, where);
            data_->bones.push_back(std::move(bone));
        }
    }

    void ReadSlots(json_object* slots)
    {
        for (size_t i = 0; i < Len(slots); ++i) {
            json_object* s = At(slots, i);
            std::string where = "slot " + std::to_string(i);
            auto slot = std::make_unique<SlotData>();
            // The index is the slot's place in the list. Attachments, slot timelines and draw
            // orders refer to slots by this number.
            slot->index = int(i);
            slot->name = Str(s, "name", "", where);
            if (slot->name.empty()) Fail(where + " has no name");
            where = "slot \"" + slot->name + "\"";
            if (data_->FindSlot(slot->name)) Fail(where + " is named twice");
            std::string bone = Str(s, "bone", "", where);
            // A slot without a bone fails here as well: the name is then empty, and ReadBones
            // accepts no empty names.
            slot->bone = data_->FindBone(bone);
            if (!slot->bone) Fail(where + ": bone not found: " + bone);
            std::string colour = Str(s, "color", "", where);
            if (!colour.empty()) slot->colour = ParseColour(colour, where);
            // Not checked against the skins, which are read after the slots. A missing name stays
            // empty.
            slot->attachmentName = Str(s, "attachment", "", where);
            data_->slots.push_back(std::move(slot));
        }
    }

    // Skins come as {"name": {slot: {attachment: {...}}}} or [{"name", "attachments"}].
    void ReadSkins(json_object* skins)
    {
        if (IsNull(skins)) return;
        if (json_object_is_type(skins, json_type_array)) {
            for (size_t i = 0; i < Len(skins); ++i) {
                json_object* s = At(skins, i);
                std::string name = Str(s, "name", "", "skin " + std::to_string(i));
                // Both forms of the skin list end in ReadSkin, which refuses empty and repeated
                // names for either.
                ReadSkin(name, Get(s, "attachments"));
            }
        } else if (json_object_is_type(skins, json_type_object)) {
            json_object_object_foreach(skins, name, body) ReadSkin(name, body);
        } else {
            Fail("\"skins\" is neither a list nor an object");
        }
    }

    void ReadSkin(const std::string& name, json_object* slots)
    {
        std::string where = "skin \"" + name + "\"";
        if (name.empty()) Fail("a skin has no name");
        if (data_->FindSkin(name)) Fail(where + " is named twice");
        auto skin = std::make_unique<Skin>();
        skin->name = name;
        if (!IsNull(slots)) {
            if (!json_object_is_type(slots, json_type_object)) Fail(where + " does not map slots to attachments");
            json_object_object_foreach(slots, slotName, attachments)
            {
                int slotIndex = data_->FindSlotIndex(slotName);
                if (slotIndex < 0) Fail(where + ": slot not found: " + slotName);
                if (!json_object_is_type(attachments, json_type_object)) Fail(where + ": slot " + slotName + " holds no attachments");
                json_object_object_foreach(attachments, attName, body)
                {
                    auto a = ReadAttachment(attName, body, slotIndex, where + ", slot \"" + slotName + "\"");
                    // The key is the name used in the JSON map together with the slot. The
                    // attachment's own "name" field may differ from it.
                    skin->attachments[{slotIndex, attName}] = std::move(a);
                }
            }
        }
        // Must come before the move below, which empties the local pointer. The skin itself stays
        // where it is, so the stored address remains valid.
        if (name == "default") data_->defaultSkin = skin.get();
        data_->skins.push_back(std::move(skin));
    }

    // Fills either the plain vertex list or the weighted lists. The vertex count must already be
    // set, because the length of the list is compared with it to tell the two forms apart.
    void ReadVertices(Attachment& a, json_object* body, size_t uvCount, const std::string& where)
    {
        std::vector<float> v = Numbers(Array(body, "vertices", where), where + " vertex");
        // A plain vertex takes two numbers, while a vertex tied to one bone takes five: a count, a
        // bone, x, y and a weight. Three vertices are thus 6 numbers when plain and 15 with one
        // bone each.
        const size_t count = size_t(a.vertexCount) * 2;
        if (v.size() == count) {
            a.vertices = v;
            for (float& f : a.vertices) f *= scale_;
            (void)uvCount;
            return;
        }
        // Weighted: per vertex a bone count, then (bone, x, y, weight) for each bone.
        a.weighted = true;
        size_t i = 0;
        for (int vertex = 0; vertex < a.vertexCount; ++vertex) {
            if (i >= v.size()) Fail(where + ": the weighted vertices end early");
            float countF = v[i++];
            // Checked before the conversion to int, so that a fraction or a negative number cannot
            // become a loop count.
            if (countF < 0 || countF > 64 || countF != std::floor(countF)) Fail(where + ": bad bone count in the weighted vertices");
            int bonesOfVertex = int(countF);
            // The bone list holds a count and then that many bone numbers, and the weight list
            // holds x, y, weight for each of them. With a scale of 0.5, the input 2, 0, 10, 6,
            // 0.75, 3, -4, 2, 0.25 gives bones 2, 0, 3 and weights 5, 3, 0.75, -2, 1, 0.25.
            a.bones.push_back(bonesOfVertex);
            for (int k = 0; k < bonesOfVertex; ++k) {
                // The four numbers of one weight must all be there before the first is read.
                if (i + 4 > v.size()) Fail(where + ": the weighted vertices end early");
                float boneF = v[i];
                if (boneF < 0 || boneF >= float(data_->bones.size()) || boneF != std::floor(boneF))
                    Fail(where + ": a weight names a bone that does not exist");
                a.bones.push_back(int(boneF));
                a.weights.push_back(v[i + 1] * scale_);
                a.weights.push_back(v[i + 2] * scale_);
                a.weights.push_back(v[i + 3]);
                i += 4;
            }
        }
        // Numbers left over mean that the list and the vertex count disagree, even though each
        // vertex read well.
        if (i != v.size()) Fail(where + ": the vertex list does not match the vertex count");
    }

    std::unique_ptr<Attachment> ReadAttachment(const std::string& name, json_object* body, int slotIndex,
                                               const std::string& slotWhere)
    {
        (void)slotIndex;
        std::string where = slotWhere + ", attachment \"" + name + "\"";
        if (!json_object_is_type(body, json_type_object)) Fail(where + " is not an object");
        auto a = std::make_unique<Attachment>();
        // The defaults form a chain: the map key serves as the name, and the name serves as the
        // path looked up in the atlas.
        a->name = Str(body, "name", name, where);
        a->path = Str(body, "path", a->name, where);
        std::string type = Str(body, "type", "region", where);
        std::string colour = Str(body, "color", "", where);
        if (!colour.empty()) a->colour = ParseColour(colour, where);
        if (type == "region") {
            a->kind = ATTACH_REGION;
            a->x = Num(body, "x", 0, where) * scale_;
            a->y = Num(body, "y", 0, where) * scale_;
            a->rotation = Num(body, "rotation", 0, where);
            a->scaleX = Num(body, "scaleX", 1, where);
            a->scaleY = Num(body, "scaleY", 1, where);
            a->width = Num(body, "width", 32, where) * scale_;
            a->height = Num(body, "height", 32, where) * scale_;
            // Comes before the UV call, which takes the region by reference; FindRegion never
            // returns null, since it fails instead.
            a->region = FindRegion(a->path, where);
            RegionAttachment_SetUVs(*a, *a->region);
            RegionAttachment_UpdateOffset(*a);
        } else if (type == "mesh" || type == "skinnedmesh" || type == "weightedmesh") {
            a->kind = ATTACH_MESH;
            a->region = FindRegion(a->path, where);
            a->regionUVs = Numbers(Array(body, "uvs", where), where + " uv");
            // The empty case also catches a mesh without "uvs". The vertex count is taken from
            // this list, so it has to be sound before the vertices are read.
            if (a->regionUVs.size() % 2 != 0 || a->regionUVs.empty()) Fail(where + ": the uv list is not pairs");
            a->vertexCount = int(a->regionUVs.size() / 2);
            // Triangle corners are stored in 16 bits, so a larger mesh would have vertices they
            // cannot name.
            if (a->vertexCount > 65535) Fail(where + ": too many vertices");
            ReadVertices(*a, body, a->regionUVs.size(), where);
            for (float t : Numbers(Array(body, "triangles", where), where + " triangle")) {
                // Tested while still a float, because the conversion to 16 bits would drop a
                // fraction and could turn a bad number into a valid index.
                if (t < 0 || t >= float(a->vertexCount) || t != std::floor(t)) Fail(where + ": a triangle names a vertex out of range");
                a->triangles.push_back(uint16_t(t));
            }
            if (a->triangles.size() % 3 != 0) Fail(where + ": the triangle list is not triples");
            MeshAttachment_UpdateUVs(*a);
        } else if (type == "boundingbox") {
            a->kind = ATTACH_BOUNDING_BOX;
            json_object* count = Get(body, "vertexCount");
            size_t listed = Len(Array(body, "vertices", where));
            // Without a vertex count the list is taken as plain pairs, and the count derived from
            // it makes ReadVertices choose the plain form. Weighted vertices therefore need
            // "vertexCount" in the file.
            if (IsNull(count)) {
                if (listed % 2 != 0) Fail(where + ": the vertex list is not pairs");
                a->vertexCount = int(listed / 2);
            } else {
                float c = ToNumber(count, where + " \"vertexCount\"");
                if (c < 0 || c > 65535 || c != std::floor(c)) Fail(where + ": bad vertex count");
                a->vertexCount = int(c);
            }
            ReadVertices(*a, body, 0, where);
        } else {
            Fail(where + ": unknown attachment type: " + type);
        }
        return a;
    }

    AtlasRegion* FindRegion(const std::string& path, const std::string& where)
    {
        // Without an atlas each lookup fails, so such a skeleton can hold bounding boxes but no
        // regions or meshes.
        AtlasRegion* r = atlas_ ? atlas_->FindRegion(path) : nullptr;
        if (!r) Fail(where + ": region not found in the atlas: " + path);
        return r;
    }

    // Curves: "stepped", [cx1, cy1, cx2, cy2], or cx1 as "curve" with "c2", "c3", "c4".
    CurveKey ReadCurve(json_object* key, const std::string& where)
    {
        // Returned with its default values when the key has no curve or names "linear".
        CurveKey k;
        json_object* c = Get(key, "curve");
        if (IsNull(c)) return k;
        if (json_object_is_type(c, json_type_string)) {
            std::string s = json_object_get_string(c);
            if (s == "stepped") k.kind = CurveKey::STEPPED;
            else if (s != "linear") Fail(where + ": unknown curve " + s);
            return k;
        }
        if (json_object_is_type(c, json_type_array)) {
            std::vector<float> v = Numbers(c, where + " curve");
            if (v.size() != 4) Fail(where + ": a bezier curve has four numbers");
            k.kind = CurveKey::BEZIER;
            k.cx1 = v[0], k.cy1 = v[1], k.cx2 = v[2], k.cy2 = v[3];
        } else {
            // The first number sits in "curve" itself and the other three may be left out. A curve
            // of 0.25 with "c3" of 0.75 gives the points 0.25, 0 and 0.75, 1.
            k.kind = CurveKey::BEZIER;
            k.cx1 = ToNumber(c, where + " curve");
            k.cy1 = Num(key, "c2", 0, where);
            k.cx2 = Num(key, "c3", 1, where);
            k.cy2 = Num(key, "c4", 1, where);
        }
        // With both x values inside 0..1 the curve never runs backwards in time, so each moment
        // has one value. The y values are free and may overshoot.
        if (k.cx1 < 0 || k.cx1 > 1 || k.cx2 < 0 || k.cx2 > 1) Fail(where + ": a bezier curve's x values lie outside 0..1");
        return k;
    }

    // Keys must come in time order; the animation lasts until the last key.
    float KeyTime(json_object* key, Timeline& t, Animation& anim, const std::string& where)
    {
        float time = Num(key, "time", 0, where);
        // Equal times are accepted; a step back or a negative time is not. A key without "time"
        // counts as 0, so it fits at the start but not after a later key.
        if (time < 0 || (!t.times.empty() && time < t.times.back())) Fail(where + ": keys are not in time order");
        t.times.push_back(time);
        // The duration is shared by the whole animation, so the latest key among its timelines
        // sets it.
        anim.duration = std::max(anim.duration, time);
        return time;
    }

    // Collects bone, slot and draw-order timelines into one list. A timeline stores its keys as
    // parallel lists: one time per key, and a fixed number of values per key that depends on its
    // kind.
    void ReadAnimation(const std::string& name, json_object* body)
    {
        std::string where = "animation \"" + name + "\"";
        if (data_->FindAnimation(name)) Fail(where + " is named twice");
        auto anim = std::make_unique<Animation>();
        anim->name = name;
        json_object* bones = Get(body, "bones");
        if (!IsNull(bones)) {
            if (!json_object_is_type(bones, json_type_object)) Fail(where + ": \"bones\" is not an object");
            json_object_object_foreach(bones, boneName, timelines)
            {
                int bone = data_->FindBoneIndex(boneName);
                if (bone < 0) Fail(where + ": bone not found: " + boneName);
                if (!json_object_is_type(timelines, json_type_object)) Fail(where + ": bone " + boneName + " holds no timelines");
                json_object_object_foreach(timelines, kindName, keys)
                {
                    std::string tw = where + ", bone \"" + std::string(boneName) + "\" " + kindName;
                    Timeline t;
                    t.target = bone;
                    std::string kind = kindName;
                    // A "shear" timeline is passed over before its keys are read, so it adds no
                    // timeline and does not lengthen the animation. Other unknown kinds stop the
                    // read.
                    if (kind == "rotate") t.kind = TL_ROTATE;
                    else if (kind == "translate") t.kind = TL_TRANSLATE;
                    else if (kind == "scale") t.kind = TL_SCALE;
                    else if (kind == "shear") continue;
                    else Fail(tw + ": unknown bone timeline");
                    if (!json_object_is_type(keys, json_type_array)) Fail(tw + " is not a list of keys");
                    for (size_t i = 0; i < Len(keys); ++i) {
                        json_object* key = At(keys, i);
                        KeyTime(key, t, *anim, tw);
                        if (t.kind == TL_ROTATE) {
                            // The angle may be written under either key, and "angle" wins when
                            // both are present. Rotation stores one value per key, the other bone
                            // timelines two.
                            t.values.push_back(Num(key, Get(key, "angle") ? "angle" : "value", 0, tw));
                        } else {
                            // A missing axis means no change: 1 for a scale, 0 for a move.
                            float def = t.kind == TL_SCALE ? 1.0f : 0.0f;
                            // Only a translation is a distance. With a reader scale of 0.5, a move
                            // of 10 is stored as 5 while a scale of 10 stays 10.
                            float s = t.kind == TL_TRANSLATE ? scale_ : 1.0f;
                            t.values.push_back(Num(key, "x", def, tw) * s);
                            t.values.push_back(Num(key, "y", def, tw) * s);
                        }
                        // One curve per key, so the curve list keeps the same indices as the
                        // times.
                        t.curves.push_back(ReadCurve(key, tw));
                    }
                    // An empty key list leaves no timeline behind, so a stored timeline has at
                    // least one key.
                    if (!t.times.empty()) anim->timelines.push_back(std::move(t));
                }
            }
        }
        json_object* slots = Get(body, "slots");
        if (!IsNull(slots)) {
            if (!json_object_is_type(slots, json_type_object)) Fail(where + ": \"slots\" is not an object");
            json_object_object_foreach(slots, slotName, timelines)
            {
                int slot = data_->FindSlotIndex(slotName);
                if (slot < 0) Fail(where + ": slot not found: " + slotName);
                if (!json_object_is_type(timelines, json_type_object)) Fail(where + ": slot " + slotName + " holds no timelines");
                json_object_object_foreach(timelines, kindName, keys)
                {
                    std::string tw = where + ", slot \"" + std::string(slotName) + "\" " + kindName;
                    std::string kind = kindName;
                    Timeline t;
                    t.target = slot;
                    if (kind == "attachment") t.kind = TL_ATTACHMENT;
                    else if (kind == "color" || kind == "rgba") t.kind = TL_COLOUR;
                    else Fail(tw + ": unknown slot timeline");
                    if (!json_object_is_type(keys, json_type_array)) Fail(tw + " is not a list of keys");
                    for (size_t i = 0; i < Len(keys); ++i) {
                        json_object* key = At(keys, i);
                        KeyTime(key, t, *anim, tw);
                        if (t.kind == TL_ATTACHMENT) {
                            // A missing or null name is stored as empty text, keeping one name per
                            // key. Attachment changes get no curves, as there is nothing to blend
                            // between two names.
                            t.names.push_back(Str(key, "name", "", tw));
                        } else {
                            Colour c = ParseColour(Str(key, "color", "FFFFFFFF", tw), tw);
                            // Four values per key, in the order red, green, blue, alpha.
                            t.values.insert(t.values.end(), {c.r, c.g, c.b, c.a});
                            t.curves.push_back(ReadCurve(key, tw));
                        }
                    }
                    if (!t.times.empty()) anim->timelines.push_back(std::move(t));
                }
            }
        }
        json_object* order = Get(body, "drawOrder");
        // Both spellings are accepted; the second is tried when the first is missing or null.
        if (IsNull(order)) order = Get(body, "draworder");
        if (!IsNull(order)) {
            std::string tw = where + " draw order";
            if (!json_object_is_type(order, json_type_array)) Fail(tw + " is not a list of keys");
            Timeline t;
            t.kind = TL_DRAW_ORDER;
            for (size_t i = 0; i < Len(order); ++i) {
                json_object* key = At(order, i);
                KeyTime(key, t, *anim, tw);
                t.drawOrders.push_back(ReadDrawOrder(Array(key, "offsets", tw), tw));
            }
            if (!t.times.empty()) anim->timelines.push_back(std::move(t));
        }
        // Added last, so the check for repeated names sees finished animations alone. An animation
        // without timelines is kept, with whatever duration it began with.
        data_->animations.push_back(std::move(anim));
    }

    // Offsets move named slots from their setup place; the others keep their order.
    std::vector<int> ReadDrawOrder(json_object* offsets, const std::string& where)
    {
        // A key without offsets gives an empty list, whereas an empty "offsets" list gives the
        // full setup order. Code using the result has to accept both.
        if (!offsets) return {};
        const int n = int(data_->slots.size());
        // Each place in the order holds a slot number, with -1 for a place still free. Moved slots
        // are placed first, and the unmoved ones then fill the gaps. With four slots and slot 0
        // moved by 2, place 2 gets slot 0, slots 1, 2, 3 are unmoved, and the result is 1, 2, 0,
        // 3.
        std::vector<int> order(size_t(n), -1), unchanged;
        int original = 0;
        for (size_t i = 0; i < Len(offsets); ++i) {
            json_object* o = At(offsets, i);
            std::string slotName = Str(o, "slot", "", where);
            int slot = data_->FindSlotIndex(slotName);
            if (slot < 0) Fail(where + ": slot not found: " + slotName);
            // The counter stands one past the last moved slot, so this also refuses a slot that is
            // listed twice.
            if (slot < original) Fail(where + ": offsets are not in slot order");
            while (original != slot) unchanged.push_back(original++);
            float offset = Num(o, "offset", 0, where);
            long to = long(original) + long(offset);
            if (offset != std::floor(offset) || to < 0 || to >= n || order[size_t(to)] != -1)
                Fail(where + ": an offset moves a slot out of the order");
            order[size_t(to)] = original++;
        }
        while (original < n) unchanged.push_back(original++);
        // Placed and unmoved slots together number exactly n, so filling the free places from the
        // back uses up the unmoved list exactly and keeps its order.
        size_t next = unchanged.size();
        for (int i = n - 1; i >= 0; --i)
            if (order[size_t(i)] == -1) order[size_t(i)] = unchanged[--next];
        return order;
    }
};

}  // namespace

// Returns null and sets the error text on failure, and leaves that text alone on success. The
// atlas may be null if no attachment needs a region.
std::unique_ptr<SkeletonData> SkeletonJson_Read(const char* text, size_t length, Atlas* atlas, float scale,
                                                std::string* error)
{
    json_tokener* tok = json_tokener_new();
    if (!tok) {
        *error = "out of memory";
        return nullptr;
    }
    // The parser takes its length as an int, so longer text is not handed to it at all.
    json_object* root = length > size_t(INT32_MAX) ? nullptr : json_tokener_parse_ex(tok, text, int(length));
    // Fetched before the tokener is freed, as the error belongs to it. The "continue" state means
    // the parser was still waiting for more text.
    json_tokener_error jerr = json_tokener_get_error(tok);
    if (!root || jerr != json_tokener_success) {
        *error = std::string("the skeleton is not valid JSON: ") +
                 (jerr == json_tokener_continue ? "the text ends early" : json_tokener_error_desc(jerr));
        if (root) json_object_put(root);
        json_tokener_free(tok);
        return nullptr;
    }
    // The parsed tree has its own reference count and outlives the tokener.
    json_tokener_free(tok);
    std::unique_ptr<SkeletonData> data;
    try {
        // If the read throws, the assignment never happens and the result stays null, while the
        // temporary reader frees the half-built data.
        data = Reader(atlas, scale).Read(root);
    } catch (const ReadError& e) {
        *error = e.text;
    }
    // Released after both outcomes and not before, because the reader works on borrowed parts of
    // this tree. Names and error texts were copied out of it.
    json_object_put(root);
    return data;
}

}  // namespace skel
