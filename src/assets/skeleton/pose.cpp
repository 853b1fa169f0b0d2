// Posing: bone world transforms, skins and slots, keyed timelines, animation tracks with
// cross-fades, attachment vertices and the bounding polygons.
#include <algorithm>
#include <cmath>
#include "assets/skeleton/kit.h"

namespace skel {

namespace {

constexpr float kRadians = 3.14159265358979f / 180.0f;
bool g_YDown = false;

// The shortest turn from one angle to another, in (-180, 180].
float Wrap180(float degrees)
{
    // fmod keeps the sign of its input and leaves a value strictly between -360 and 360, so one
    // correction is enough: 350 becomes -10, -270 becomes 90, and -180 becomes 180.
    degrees = std::fmod(degrees, 360.0f);
    if (degrees > 180) degrees -= 360;
    else if (degrees <= -180) degrees += 360;
    return degrees;
}

}  // namespace

// The flag is shared by all skeletons and read both when matrices are built and when WorldRotation
// decodes them. After changing it, run UpdateWorldTransform again before reading any world value.
void Skel_SetYDown(bool yDown) { g_YDown = yDown; }
bool Skel_GetYDown() { return g_YDown; }

// ---- Data lookups ---------------------------------------------------------------------------

template <typename T> static T* FindByName(const std::vector<std::unique_ptr<T>>& list, const std::string& name)
{
    // A linear, case-sensitive scan; with duplicate names the first in the list wins. The returned
    // pointer is still owned by the list.
    for (const auto& item : list)
        if (item->name == name) return item.get();
    return nullptr;
}

BoneData* SkeletonData::FindBone(const std::string& name) const { return FindByName(bones, name); }
SlotData* SkeletonData::FindSlot(const std::string& name) const { return FindByName(slots, name); }
Skin* SkeletonData::FindSkin(const std::string& name) const { return FindByName(skins, name); }
Animation* SkeletonData::FindAnimation(const std::string& name) const { return FindByName(animations, name); }
int SkeletonData::FindBoneIndex(const std::string& name) const
{
    BoneData* b = FindBone(name);
    return b ? b->index : -1;
}
int SkeletonData::FindSlotIndex(const std::string& name) const
{
    SlotData* s = FindSlot(name);
    return s ? s->index : -1;
}

Attachment* Skin::Get(int slotIndex, const std::string& name) const
{
    // The key pairs slot index with name, so the same name can stand for different attachments on
    // different slots. The skin keeps ownership of the result.
    auto it = attachments.find({slotIndex, name});
    return it == attachments.end() ? nullptr : it->second.get();
}

// ---- Attachments ----------------------------------------------------------------------------

void RegionAttachment_SetUVs(Attachment& a, const AtlasRegion& r)
{
    // Corners 1..4: bottom-left, top-left, top-right, bottom-right of the picture (y up).
    if (r.rotate) {
        // A clockwise turn moves each corner one place round the page rectangle: the picture's
        // top-left lands at the page's top-right (u2, v), and its bottom-left at (u, v).
        const float uv[8] = {r.u, r.v, r.u2, r.v, r.u2, r.v2, r.u, r.v2};
        std::copy(uv, uv + 8, a.uvs);
    } else {
        const float uv[8] = {r.u, r.v2, r.u, r.v, r.u2, r.v, r.u2, r.v2};
        std::copy(uv, uv + 8, a.uvs);
    }
}

// Works out where the trimmed picture sits inside its untrimmed rectangle, which is centred on the
// attachment's origin. Width 50, original width 100 and scaleX 2 give rsx 1, so the full picture
// spans -50 to 50; with offsetX 10 and a packed width of 60, the corners run from -40 to 20. Run
// it again after changing the region, size, scale, rotation or position, because the world
// vertices are built from the stored offsets.
void RegionAttachment_UpdateOffset(Attachment& a)
{
    const AtlasRegion* r = a.region;
    // Without a region, or without an original size, the attachment's own size stands in. The
    // checks on ow and oh below then keep a zero size from causing a division by zero.
    const float ow = r && r->originalWidth > 0 ? float(r->originalWidth) : a.width;
    const float oh = r && r->originalHeight > 0 ? float(r->originalHeight) : a.height;
    const float rsx = ow > 0 ? a.width / ow * a.scaleX : a.scaleX;
    const float rsy = oh > 0 ? a.height / oh * a.scaleY : a.scaleY;
    const float packedW = r ? float(r->width) : ow, packedH = r ? float(r->height) : oh;
    const float offX = r ? float(r->offsetX) : 0, offY = r ? float(r->offsetY) : 0;
    float x1 = -a.width / 2 * a.scaleX + offX * rsx;
    float y1 = -a.height / 2 * a.scaleY + offY * rsy;
    float x2 = x1 + packedW * rsx;
    float y2 = y1 + packedH * rsy;
    const float rad = a.rotation * kRadians, c = std::cos(rad), s = std::sin(rad);
    const float corners[8] = {x1, y1, x1, y2, x2, y2, x2, y1};
    for (int i = 0; i < 4; ++i) {
        float px = corners[i * 2], py = corners[i * 2 + 1];
        // Rotation comes before the shift by (a.x, a.y), so the picture turns about its own centre
        // and not about the bone's origin.
        a.offset[i * 2] = px * c - py * s + a.x;
        a.offset[i * 2 + 1] = px * s + py * c + a.y;
    }
}

void MeshAttachment_UpdateUVs(Attachment& a)
{
    a.meshUVs.resize(a.regionUVs.size());
    const AtlasRegion* r = a.region;
    if (!r) {
        a.meshUVs = a.regionUVs;
        return;
    }
    for (size_t i = 0; i + 1 < a.regionUVs.size(); i += 2) {
        float u = a.regionUVs[i], v = a.regionUVs[i + 1];
        // The mapping agrees with RegionAttachment_SetUVs: for a rotated region, (0, 0), the
        // picture's top-left, gives (u2, v), and (1, 1) gives (u, v2).
        if (r->rotate) {
            // The picture lies turned clockwise: its x runs down the page, its y leftward.
            a.meshUVs[i] = r->u + (1 - v) * (r->u2 - r->u);
            a.meshUVs[i + 1] = r->v + u * (r->v2 - r->v);
        } else {
            a.meshUVs[i] = r->u + u * (r->u2 - r->u);
            a.meshUVs[i + 1] = r->v + v * (r->v2 - r->v);
        }
    }
}

void RegionAttachment_ComputeWorldVertices(const Attachment& a, const Bone& bone, float* out)
{
    // Uses the bone's stored matrix, so UpdateWorldTransform must have run since the last pose
    // change.
    for (int i = 0; i < 4; ++i) {
        float px = a.offset[i * 2], py = a.offset[i * 2 + 1];
        out[i * 2] = px * bone.a + py * bone.b + bone.worldX;
        out[i * 2 + 1] = px * bone.c + py * bone.d + bone.worldY;
    }
}

// The weighted path reaches bone 0 by stepping back from slot.bone by its data index. That holds
// only while the slot's bone lives in a Skeleton's bones vector and each bone sits at the position
// its index names.
void VertexAttachment_ComputeWorldVertices(const Attachment& a, const Slot& slot, float* out)
{
    if (!a.weighted) {
        const Bone& bone = *slot.bone;
        for (int i = 0; i < a.vertexCount; ++i) {
            float px = a.vertices[size_t(i) * 2], py = a.vertices[size_t(i) * 2 + 1];
            out[i * 2] = px * bone.a + py * bone.b + bone.worldX;
            out[i * 2 + 1] = px * bone.c + py * bone.d + bone.worldY;
        }
        return;
    }
    // The skeleton owning the slot holds the bones the weights name.
    const Bone* bones = slot.bone - slot.bone->data->index;
    // b walks the mixed list of counts and bone indices while w moves three floats per influence.
    // With bones {2, 0, 3, 1, 0}, the first vertex uses bones 0 and 3 with weights[0..5], and the
    // second uses bone 0 with weights[6..8].
    size_t b = 0, w = 0;
    for (int i = 0; i < a.vertexCount; ++i) {
        float wx = 0, wy = 0;
        int count = a.bones[b++];
        for (int k = 0; k < count; ++k, ++b, w += 3) {
            const Bone& bone = bones[a.bones[b]];
            float px = a.weights[w], py = a.weights[w + 1], weight = a.weights[w + 2];
            // Each influence carries its own position in that bone's frame. Weights are used as
            // given, without normalising: world x of 10 at 0.25 and 20 at 0.75 gives 17.5. They
            // should add up to 1, or the vertex is pulled towards or away from the world origin.
            wx += (px * bone.a + py * bone.b + bone.worldX) * weight;
            wy += (px * bone.c + py * bone.d + bone.worldY) * weight;
        }
        out[i * 2] = wx;
        out[i * 2 + 1] = wy;
    }
}

// ---- Bones and skeletons ----------------------------------------------------------------------

void Bone::SetToSetupPose()
{
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
}

// Measured with y up, as bone rotations are: turning y down for the screen mirrors the matrix's
// second row, not the angle the bone's x axis makes.
float Bone::WorldRotation() const { return std::atan2(g_YDown ? -c : c, a) / kRadians; }
// World scales are the lengths of the matrix columns, so they are never negative: a root bone with
// scaleX -2 reports 2, and mirroring has to be read from the matrix itself.
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

// Both vectors get their full size before any address is taken. Parent links, slot bones and
// drawOrder point into them, so neither may be resized later. The skeleton data is only borrowed
// and must outlive the skeleton.
Skeleton::Skeleton(SkeletonData* d) : data(d)
{
    bones.resize(d->bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        bones[i].data = d->bones[i].get();
        bones[i].parent = d->bones[i]->parent ? &bones[size_t(d->bones[i]->parent->index)] : nullptr;
        bones[i].SetToSetupPose();
    }
    slots.resize(d->slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].data = d->slots[i].get();
        slots[i].bone = &bones[size_t(d->slots[i]->bone->index)];
    }
    SetSlotsToSetupPose();
}

Bone* Skeleton::FindBone(const std::string& name)
{
    for (Bone& b : bones)
        if (b.data->name == name) return &b;
    return nullptr;
}

Slot* Skeleton::FindSlot(const std::string& name)
{
    for (Slot& s : slots)
        if (s.data->name == name) return &s;
    return nullptr;
}

// Turns the local pose into world matrices and leaves the local fields alone, so call it after
// animating or moving bones and before asking for vertices or bounds. Position and flips enter
// only at root bones; children inherit them through the parent. flipY and y-down cancel each
// other: with both set, fy is 1.
void Skeleton::UpdateWorldTransform()
{
    // Bones are listed parents first, so one pass in order composes every chain.
    const float fx = flipX ? -1.0f : 1.0f, fy = (flipY != g_YDown) ? -1.0f : 1.0f;
    for (Bone& bone : bones) {
        const float rad = bone.rotation * kRadians, c = std::cos(rad), s = std::sin(rad);
        // Scale is applied before rotation. At 90 degrees with scaleX 2, la is about 0 and lc is
        // 2, so the bone's x axis points up its parent's y axis with length 2.
        const float la = c * bone.scaleX, lb = -s * bone.scaleY, lc = s * bone.scaleX, ld = c * bone.scaleY;
        if (!bone.parent) {
            bone.a = fx * la;
            bone.b = fx * lb;
            bone.c = fy * lc;
            bone.d = fy * ld;
            bone.worldX = x + fx * bone.x;
            bone.worldY = y + fy * bone.y;
            continue;
        }
        const Bone& p = *bone.parent;
        // The bone's position is a point in its parent's frame, so it takes the parent's full
        // transform. Its own rotation and scale do not move its origin.
        bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
        bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
        bone.a = p.a * la + p.b * lc;
        bone.b = p.a * lb + p.b * ld;
        bone.c = p.c * la + p.d * lc;
        bone.d = p.c * lb + p.d * ld;
    }
}

void Skeleton::SetBonesToSetupPose()
{
    for (Bone& b : bones) b.SetToSetupPose();
}

// Resets draw order and colours as well as attachments. Setup attachments are looked up through
// the current skin, so the result depends on which skin is set.
void Skeleton::SetSlotsToSetupPose()
{
    drawOrder.clear();
    for (Slot& s : slots) {
        drawOrder.push_back(&s);
        s.colour = s.data->colour;
        s.attachment = s.data->attachmentName.empty() ? nullptr : GetAttachment(s.data->index, s.data->attachmentName);
    }
}

Attachment* Skeleton::GetAttachment(int slotIndex, const std::string& name) const
{
    // A name the current skin lacks falls through to the default skin, so a skin need only hold
    // the attachments it changes.
    if (skin)
        if (Attachment* a = skin->Get(slotIndex, name)) return a;
    return data->defaultSkin ? data->defaultSkin->Get(slotIndex, name) : nullptr;
}

void Skeleton::SetSkin(Skin* newSkin)
{
    // Passing null only drops the skin; slots go on showing what they had. A slot also keeps its
    // attachment when the new skin has none of that name, or when what it shows did not come from
    // the old skin.
    if (newSkin) {
        for (Slot& s : slots) {
            const int i = s.data->index;
            if (skin) {
                // Swap what the old skin was showing for the new skin's attachment of that name.
                if (s.attachment && skin->Get(i, s.attachment->name) == s.attachment)
                    if (Attachment* a = newSkin->Get(i, s.attachment->name)) s.attachment = a;
            } else if (!s.data->attachmentName.empty()) {
                if (Attachment* a = newSkin->Get(i, s.data->attachmentName)) s.attachment = a;
            }
        }
    }
    // Assigned last because the loop above still compares against the old skin.
    skin = newSkin;
}

bool Skeleton::SetSkinByName(const std::string& name)
{
    Skin* s = data->FindSkin(name);
    if (!s) return false;
    SetSkin(s);
    return true;
}

// ---- Curves and timelines ---------------------------------------------------------------------

float CurveKey::Apply(float percent) const
{
    if (kind == LINEAR) return percent;
    if (kind == STEPPED) return 0;
    // Cubic bezier from (0,0) to (1,1): find the parameter whose x is the percent, then its y.
    auto coord = [](float p1, float p2, float t) {
        float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // Bisection relies on x rising with t, which holds when cx1 and cx2 lie in 0..1. With handles
    // (0.5, 0) and (1, 1), a percent of 0.6875 settles at t = 0.5 and returns 0.5. Forty halvings
    // go beyond float precision.
    float lo = 0, hi = 1, t = percent;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (coord(cx1, cx2, t) < percent) lo = t;
        else hi = t;
    }
    return coord(cy1, cy2, (lo + hi) / 2);
}

namespace {

// The key at or before time (-1 before the first key) and the fraction towards the next.
int FindKey(const Timeline& t, float time, float* percent)
{
    // Needs at least one key and ascending times. On -1 the percent is left unset, so callers must
    // test the result first.
    if (time < t.times.front()) return -1;
    size_t last = t.times.size() - 1;
    if (time >= t.times[last]) {
        *percent = 0;
        return int(last);
    }
    // upper_bound finds the first key strictly later than time. With times {0, 1, 3} and time 2,
    // next is 2, k is 1 and the raw fraction is 0.5. Among keys with equal times, the last one
    // wins.
    size_t next = size_t(std::upper_bound(t.times.begin(), t.times.end(), time) - t.times.begin());
    size_t k = next - 1;
    float span = t.times[next] - t.times[k];
    float p = span > 0 ? (time - t.times[k]) / span : 0;
    *percent = t.curves.size() > k ? t.curves[k].Apply(std::clamp(p, 0.0f, 1.0f)) : p;
    return int(k);
}

float KeyValue(const Timeline& t, int k, float percent, int stride, int i)
{
    const float a = t.values[size_t(k) * size_t(stride) + size_t(i)];
    // The last key has no successor to blend with, so it must return before the read below. A
    // percent of 0, as stepped curves give, also returns the key's value exactly.
    if (size_t(k) + 1 >= t.times.size() || percent == 0) return a;
    const float b = t.values[size_t(k + 1) * size_t(stride) + size_t(i)];
    return a + (b - a) * percent;
}

}  // namespace

// Moves the current pose towards the animation by alpha and does not reset it first, so repeated
// calls with an alpha below 1 creep closer each time. Bone keys are relative to the setup pose,
// while colour keys are absolute.
void Animation_Apply(const Animation& anim, Skeleton& sk, float time, bool loop, float alpha, bool setDiscrete)
{
    // With duration 2, a looped time of 5 becomes 1, and exactly 2 becomes 0. Unlooped time runs
    // on, and FindKey holds the last key.
    if (loop && anim.duration > 0) time = std::fmod(time, anim.duration);
    for (const Timeline& t : anim.timelines) {
        float p = 0;
        int k = FindKey(t, time, &p);
        // Before its first key a timeline leaves its target as it was, so values from an earlier
        // animation or track show through.
        if (k < 0) continue;
        switch (t.kind) {
        case TL_ROTATE: {
            Bone& bone = sk.bones[size_t(t.target)];
            float a = t.values[size_t(k)];
            // Blends the short way round: from 170 to -170 the difference of -340 wraps to 20, so
            // halfway is 180 rather than 0.
            if (size_t(k) + 1 < t.times.size() && p != 0) a += Wrap180(t.values[size_t(k) + 1] - a) * p;
            float target = bone.data->rotation + a;
            // The turn to the target is also the shortest one, so the stored angle may differ from
            // it by whole turns: from 0, a target of 270 gives -90.
            bone.rotation += Wrap180(target - bone.rotation) * alpha;
            break;
        }
        case TL_TRANSLATE: {
            Bone& bone = sk.bones[size_t(t.target)];
            float tx = bone.data->x + KeyValue(t, k, p, 2, 0), ty = bone.data->y + KeyValue(t, k, p, 2, 1);
            bone.x += (tx - bone.x) * alpha;
            bone.y += (ty - bone.y) * alpha;
            break;
        }
        case TL_SCALE: {
            Bone& bone = sk.bones[size_t(t.target)];
            // Scale keys multiply the setup scale, where translate keys add to the setup position;
            // a key of 1 therefore means no change.
            float tx = bone.data->scaleX * KeyValue(t, k, p, 2, 0), ty = bone.data->scaleY * KeyValue(t, k, p, 2, 1);
            bone.scaleX += (tx - bone.scaleX) * alpha;
            bone.scaleY += (ty - bone.scaleY) * alpha;
            break;
        }
        case TL_COLOUR: {
            Slot& slot = sk.slots[size_t(t.target)];
            float* c[4] = {&slot.colour.r, &slot.colour.g, &slot.colour.b, &slot.colour.a};
            for (int i = 0; i < 4; ++i) *c[i] += (KeyValue(t, k, p, 4, i) - *c[i]) * alpha;
            break;
        }
        case TL_ATTACHMENT: {
            // Attachments and draw order cannot be blended. During a cross-fade the outgoing
            // animation is applied with setDiscrete false, so only the incoming one switches them.
            if (!setDiscrete) break;
            Slot& slot = sk.slots[size_t(t.target)];
            const std::string& name = t.names[size_t(k)];
            slot.attachment = name.empty() ? nullptr : sk.GetAttachment(t.target, name);
            break;
        }
        case TL_DRAW_ORDER: {
            if (!setDiscrete) break;
            const std::vector<int>& order = t.drawOrders[size_t(k)];
            // Entry i of a key names the slot that takes place i, so a non-empty key needs a valid
            // index for every slot. {2, 0, 1} puts slot 2 first.
            for (size_t i = 0; i < sk.slots.size(); ++i)
                sk.drawOrder[i] = &sk.slots[order.empty() ? i : size_t(order[i])];
            break;
        }
        }
    }
}

// ---- Animation state --------------------------------------------------------------------------

bool AnimationStateData::SetMix(const std::string& from, const std::string& to, float duration)
{
    const Animation* a = data->FindAnimation(from);
    const Animation* b = data->FindAnimation(to);
    if (!a || !b) return false;
    SetMix(a, b, duration);
    return true;
}

float AnimationStateData::GetMix(const Animation* from, const Animation* to) const
{
    // The pair is directional: a mix set from one animation to another says nothing about the way
    // back, which uses defaultMix unless set too.
    auto it = mixes.find({from, to});
    return it == mixes.end() ? defaultMix : it->second;
}

TrackEntry* AnimationState::GetCurrent(int track) const
{
    return track >= 0 && size_t(track) < tracks.size() ? tracks[size_t(track)].get() : nullptr;
}

TrackEntry* AnimationState::SetAnimation(int track, Animation* animation, bool loop)
{
    if (track < 0 || track > 1000 || !animation) return nullptr;
    // Growing the list leaves null entries in the gaps, which is why Update and Apply skip empty
    // tracks.
    if (size_t(track) >= tracks.size()) tracks.resize(size_t(track) + 1);
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->loop = loop;
    std::unique_ptr<TrackEntry>& slot = tracks[size_t(track)];
    if (slot) {
        // The mix must be looked up before the old entry is moved away. With no mix time the old
        // entry is destroyed when the slot is overwritten below.
        entry->mixDuration = data->GetMix(slot->animation, animation);
        if (entry->mixDuration > 0) {
            slot->previous.reset();  // a fade already under way is cut short
            entry->previous = std::move(slot);
        }
    }
    slot = std::move(entry);
    return slot.get();
}

void AnimationState::ClearTrack(int track)
{
    // Only the entry goes; the list keeps its length, so other tracks keep their numbers. The
    // skeleton stays in its last pose.
    if (track >= 0 && size_t(track) < tracks.size()) tracks[size_t(track)].reset();
}

void AnimationState::Update(float delta)
{
    for (auto& entry : tracks) {
        if (!entry) continue;
        entry->time += delta;
        if (entry->previous) {
            // The outgoing animation keeps playing while it fades. With a mix of 0.5 and steps of
            // 0.25, the first step gives an alpha of 0.5 and the second drops the previous entry.
            entry->previous->time += delta;
            entry->mixTime += delta;
            if (entry->mixTime >= entry->mixDuration) entry->previous.reset();
        }
    }
}

void AnimationState::Apply(Skeleton& sk) const
{
    // Tracks apply in ascending order, so a higher track overrides a lower one where both key the
    // same property. World transforms are not refreshed here; call UpdateWorldTransform
    // afterwards.
    for (const auto& entry : tracks) {
        if (!entry) continue;
        if (entry->previous) {
            const TrackEntry& p = *entry->previous;
            // The outgoing pose goes on at full strength first, then the incoming one is blended
            // over it. The reverse order would overwrite the fade.
            Animation_Apply(*p.animation, sk, p.time, p.loop, 1, false);
            float alpha = entry->mixDuration > 0 ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1.0f;
            Animation_Apply(*entry->animation, sk, entry->time, entry->loop, alpha, true);
        } else {
            Animation_Apply(*entry->animation, sk, entry->time, entry->loop, 1, true);
        }
    }
}

// ---- Bounds ---------------------------------------------------------------------------------

void SkeletonBounds::Update(const Skeleton& sk, bool updateBox)
{
    // Polygons are a snapshot in world coordinates. Run this after UpdateWorldTransform and again
    // whenever the pose changes, since the hit tests below read only the stored copy.
    polygons.clear();
    for (const Slot& slot : sk.slots) {
        const Attachment* a = slot.attachment;
        if (!a || a->kind != ATTACH_BOUNDING_BOX || a->vertexCount < 1) continue;
        std::vector<float> poly(size_t(a->vertexCount) * 2);
        VertexAttachment_ComputeWorldVertices(*a, slot, poly.data());
        polygons.push_back(std::move(poly));
    }
    if (!updateBox) return;
    // Starting from inverted extremes lets the first vertex set all four limits; the check at the
    // end turns a box with no polygons into zeros.
    minX = minY = 1e30f;
    maxX = maxY = -1e30f;
    for (const auto& p : polygons)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            minX = std::min(minX, p[i]);
            maxX = std::max(maxX, p[i]);
            minY = std::min(minY, p[i + 1]);
            maxY = std::max(maxY, p[i + 1]);
        }
    if (polygons.empty()) minX = minY = maxX = maxY = 0;
}

bool Polygon_ContainsPoint(const std::vector<float>& p, float x, float y)
{
    const size_t n = p.size() / 2;
    bool inside = false;
    // Starting j at the last vertex closes the outline. For an empty polygon n - 1 wraps round,
    // but the loop body never runs.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        float xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // Counts the edges crossed by a ray towards positive x; an odd count means inside. For the
        // square (0,0) to (4,4) and the point (2,2), only the right edge counts. The uneven
        // comparison counts a shared vertex once when the outline passes through it, and skips
        // level edges, so yj - yi is never zero.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
    }
    return inside;
}

namespace {

double Cross(double ax, double ay, double bx, double by, double cx, double cy)
{
    // The sign tells which side of the line a-b the point c lies on, and zero means on the line.
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool OnSegment(double ax, double ay, double bx, double by, double px, double py)
{
    // Only a box test, so it is valid only for a point already known to lie on the line through
    // the segment.
    return std::min(ax, bx) <= px && px <= std::max(ax, bx) && std::min(ay, by) <= py && py <= std::max(ay, by);
}

// Whether two closed segments share a point.
bool SegmentsMeet(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4)
{
    double d1 = Cross(x3, y3, x4, y4, x1, y1), d2 = Cross(x3, y3, x4, y4, x2, y2);
    double d3 = Cross(x1, y1, x2, y2, x3, y3), d4 = Cross(x1, y1, x2, y2, x4, y4);
    // A true crossing needs each segment's ends strictly on opposite sides of the other. The zero
    // cases below catch touching ends and overlapping collinear segments.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    if (d1 == 0 && OnSegment(x3, y3, x4, y4, x1, y1)) return true;
    if (d2 == 0 && OnSegment(x3, y3, x4, y4, x2, y2)) return true;
    if (d3 == 0 && OnSegment(x1, y1, x2, y2, x3, y3)) return true;
    if (d4 == 0 && OnSegment(x1, y1, x2, y2, x4, y4)) return true;
    return false;
}

}  // namespace

bool Polygon_IntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2)
{
    // Tests the outline only: a segment lying wholly inside the polygon meets no edge and gives
    // false.
    const size_t n = p.size() / 2;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (SegmentsMeet(x1, y1, x2, y2, p[j * 2], p[j * 2 + 1], p[i * 2], p[i * 2 + 1])) return true;
    return false;
}

bool SkeletonBounds::ContainsPoint(float x, float y) const
{
    for (const auto& p : polygons)
        if (Polygon_ContainsPoint(p, x, y)) return true;
    return false;
}

bool SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const
{
    for (const auto& p : polygons)
        if (Polygon_IntersectsSegment(p, x1, y1, x2, y2)) return true;
    return false;
}

}  // namespace skel
