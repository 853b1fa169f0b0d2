// Skeleton sprites and per-instance skeleton states: loading, posing at an image index,
// drawing through the vertex batch, bounds and collision tests, and the operations behind the
// skeleton built-ins.
#include "assets/skeleton_sprite.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "assets/skeleton/scramble.h"
#include "assets/sprite.h"
#include "core/console.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/value.h"
#include "files/file_access.h"
#include "graphics/batch.h"
#include "graphics/device.h"
#include "graphics/draw.h"
#include "graphics/image_decode.h"
#include "graphics/texture_slots.h"
#include "graphics/transform.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"

using namespace skel;

// Loads skeletons from a game-data block or from files, and keeps a playable state for each
// instance. A sprite owns the atlas and the parsed data; a state points into that data and adds
// its own skeleton, animation tracks and bounds. Drawing and collision both go through Pose, which
// advances the animation by the change in frame number, places the root bone and refreshes world
// transforms and bounds. The result is then sent to the vertex batch or tested against shapes. A
// state must not outlive the sprite data it points to, and the world positions and bounds are only
// as fresh as the last Pose.
CInstance* g_SkeletonDrawnInstance = nullptr;

namespace {

constexpr int kOtherEvent = 7;
constexpr int kAnimationUpdateEvent = 58;

// The page image of the game-data skeleton being loaded; null while pages come from files.
struct PendingPage {
    // Borrowed from the block being loaded; nothing here frees it.
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    int width = 0, height = 0;
};
// The page callback takes no context argument, so this pointer carries the image to it. It must be
// null outside CreateFromData's atlas read, as it points at a local of that function.
PendingPage* s_pending = nullptr;

// The texture is made at the decoded size in every case; only the page size differs by source.
// Game data supplies its own page width and height, while a file takes the size of its image. A
// failed decode returns early and leaves the page without a new texture.
void MakePageTexture(AtlasPage& page, const uint8_t* bytes, size_t length, bool takeDecodedSize, int width,
                     int height)
{
    DecodedImage image;
    if (!bytes || !ReadPNG(bytes, length, &image) || image.width <= 0 || image.height <= 0) return;
    page.width = takeDecodedSize ? image.width : width;
    page.height = takeDecodedSize ? image.height : height;
    page.rendererObject = Texture_Create(image.width, image.height, image.bgra.data(), int(image.bgra.size()));
}

// The host side of page loading: the pending game-data image, or the file through the policy.
void CreatePageTexture(AtlasPage& page, const std::string& path)
{
    // An atlas in game data has one image, so any page it names is given the same bytes and the
    // path is ignored.
    if (s_pending) {
        MakePageTexture(page, s_pending->bytes, s_pending->length, false, s_pending->width, s_pending->height);
        return;
    }
    int64_t size = 0;
    uint8_t* bytes = nullptr;
    // A save file takes precedence over a bundle file of the same path. If the save file exists
    // but cannot be read, the bundle is not tried.
    if (LoadSave_SaveFileExists(path.c_str())) bytes = LoadSave_ReadSaveFile(path.c_str(), &size);
    else if (LoadSave_BundleFileExists(path.c_str())) bytes = LoadSave_ReadBundleFile(path.c_str(), &size);
    if (!bytes) return;
    MakePageTexture(page, bytes, size_t(size), true, 0, 0);
    // The buffer belongs to this function once read, and the decoder has finished with it here.
    MemFree(bytes);
}

// A whole file read through the file-access policy, like the page images.
bool ReadFile(const std::string& path, std::string* out)
{
    int64_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(path.c_str())) bytes = LoadSave_ReadSaveFile(path.c_str(), &size);
    else if (LoadSave_BundleFileExists(path.c_str())) bytes = LoadSave_ReadBundleFile(path.c_str(), &size);
    if (!bytes) return false;
    // The size is passed explicitly, so zero bytes inside the file are kept and no terminator is
    // needed.
    out->assign(reinterpret_cast<const char*>(bytes), size_t(size));
    MemFree(bytes);
    return true;
}

std::string NameOr(const char* name) { return name ? std::string(name) : std::string(); }

// The caller owns the returned value and must release it, as MapReal and AppendNames do.
RValue StringKey(const char* key)
{
    RValue k;
    Value_SetUndefined(k);
    Value_SetString(k, key);
    return k;
}

// A real stored under key in the map; false when absent or not a number.
bool MapReal(CDS_Map* map, const char* key, float* out)
{
    RValue k = StringKey(key);
    DsMapEntry* e = map->Find(k);
    // The key is only needed for the lookup, so it is released before the early return below; the
    // entry belongs to the map.
    Value_Release(k);
    if (!e || e->value.kind != VALUE_REAL) return false;
    *out = float(e->value.real);
    return true;
}

uint8_t ColourByte(float value)
{
    // Truncated, then only the low byte is used.
    double v = double(value);
    // Written as a negated range test so that NaN also gives 0, since converting NaN or an
    // out-of-range double to an integer is undefined. A value of 510 passes and becomes 254, its
    // low byte, so colours wrap instead of clamping.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return 0;
    return uint8_t(int32_t(v) & 0xFF);
}

// y down for every pose the engine makes: world positions are room pixels.
struct YDownOnce {
    YDownOnce() { Skel_SetYDown(true); }
};

}  // namespace

// Frames per second used to turn animation seconds into frame numbers, 30 when no room is current.
// DrawTime and Pose must both use it, or the frame one computes would mean another moment to the
// other.
int32_t Skeleton_RoomSpeed() { return CurrentRoom ? CurrentRoom->speed : 30; }

// ---- CSkeletonSprite ----------------------------------------------------------------------------

CSkeletonSprite::CSkeletonSprite() { static YDownOnce once; }
CSkeletonSprite::~CSkeletonSprite() { Free(); }

// The data goes first because its attachments point at regions owned by the atlas.
void CSkeletonSprite::Free()
{
    data.reset();
    atlas.reset();
    jsonRead = false;
}

// The block holds five 32-bit integers (JSON length, atlas length, image length, page width, page
// height), then the three parts in that order. With lengths 100, 50 and 200 the JSON starts at 20,
// the atlas text at 120 and the image at 170, and 370 bytes are needed. Both texts are unscrambled
// in place, so the same block cannot be loaded twice.
bool CSkeletonSprite::CreateFromData(uint8_t* block, uint64_t available, std::string* why)
{
    // Copied by memcpy because the block may start at an address not aligned for a 32-bit read.
    auto word = [&](uint64_t at) {
        int32_t v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    if (available < 20) {
        *why = "the skeleton block is shorter than its header";
        return false;
    }
    const int32_t j = word(0), a = word(4), t = word(8), pw = word(12), ph = word(16);
    // Negative lengths are refused before the casts, and the sum is made in 64 bits so that three
    // large lengths cannot wrap around and pass.
    if (j < 0 || a < 0 || t < 0 || uint64_t(20) + uint64_t(j) + uint64_t(a) + uint64_t(t) > available) {
        *why = "the skeleton block's lengths (" + std::to_string(j) + ", " + std::to_string(a) + ", " +
               std::to_string(t) + ") run past its record";
        return false;
    }
    PendingPage pending{block + 20 + j + a, size_t(t), pw, ph};
    uint8_t* json = block + 20;
    uint8_t* atlasText = json + j;
    // Two calls are needed because each text restarts the key; one call over both would spoil the
    // atlas text.
    Skeleton_Scramble(json, size_t(j), true);
    Skeleton_Scramble(atlasText, size_t(a), true);
    s_pending = &pending;
    std::string err;
    atlas = Atlas_Read(reinterpret_cast<const char*>(atlasText), size_t(a), "", CreatePageTexture, &err);
    // Cleared before the result is looked at, so that neither the failure return nor a later load
    // from files sees a pointer to the dead local.
    s_pending = nullptr;
    if (!atlas) {
        *why = "skeleton atlas: " + err;
        return false;
    }
    // Set before parsing: it records that the JSON stage was reached, while a null data tells that
    // it failed.
    jsonRead = true;
    data = SkeletonJson_Read(reinterpret_cast<const char*>(json), size_t(j), atlas.get(), 1.0f, &err);
    if (!data) {
        error = err;
        *why = "skeleton: " + err;
        return false;
    }
    return true;
}

// Only the folder and base name of the path count. For art/hero.png the folder is art/ and the
// base is hero, so art/hero.atlas and art/hero.json are read. The extension is searched for after
// the last separator, so a dot in a folder name does no harm.
void CSkeletonSprite::CreateFromFile(const char* path)
{
    const std::string p = NameOr(path);
    const size_t sep = p.find_last_of("/\\");
    const std::string folder = sep == std::string::npos ? std::string() : p.substr(0, sep + 1);
    const std::string file = sep == std::string::npos ? p : p.substr(sep + 1);
    const size_t dot = file.find_last_of('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    s_pending = nullptr;
    std::string atlasText, jsonText, err;
    // A missing atlas file ends the load without a message and with jsonRead not set here; a
    // missing JSON file is reported and stored in error.
    if (!ReadFile(folder + base + ".atlas", &atlasText)) return;
    atlas = Atlas_Read(atlasText.data(), atlasText.size(), folder, CreatePageTexture, &err);
    if (!atlas) {
        g_MessageConsole->Output("Error: %s\n", err.c_str());
        return;
    }
    if (!atlas->regions.empty()) {
        const AtlasRegion& r = *atlas->regions.front();
        g_MessageConsole->Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
    }
    if (!atlas->pages.empty()) {
        const AtlasPage& pg = *atlas->pages.front();
        g_MessageConsole->Output("First page name: %s, size: %d, %d\n", pg.name.c_str(), pg.width, pg.height);
    }
    jsonRead = true;
    if (!ReadFile(folder + base + ".json", &jsonText)) {
        error = "cannot read " + folder + base + ".json";
        g_MessageConsole->Output("Error: %s\n", error.c_str());
        return;
    }
    data = SkeletonJson_Read(jsonText.data(), jsonText.size(), atlas.get(), 1.0f, &err);
    if (!data) {
        error = err;
        g_MessageConsole->Output("Error: %s\n", err.c_str());
        return;
    }
    if (data->defaultSkin) g_MessageConsole->Output("Default skin name: %s\n", data->defaultSkin->name.c_str());
}

namespace {

// Appends each item's name to the list as a string.
template <typename T> void AppendNames(int32_t list, const std::vector<std::unique_ptr<T>>& items)
{
    CDS_List* l = Ds_Lists().Get(list);
    if (!l) return;
    for (const auto& item : items) {
        RValue v = StringKey(item->name.c_str());
        l->Add(v);
        Value_Release(v);
    }
}

}  // namespace

void CSkeletonSprite::GetAnimationList(int32_t list) const
{
    if (data) AppendNames(list, data->animations);
}

void CSkeletonSprite::GetSkinList(int32_t list) const
{
    if (data) AppendNames(list, data->skins);
}

// Appends one map per slot with its name, bone and setup attachment, taken from the shared data
// and not from any instance's present state. The maps are new and only their indices are put in
// the list; nothing here destroys them.
void CSkeletonSprite::GetSlotData(int32_t list) const
{
    CDS_List* l = Ds_Lists().Get(list);
    if (!l || !data) return;
    for (const auto& slot : data->slots) {
        const char* attachment = slot->attachmentName.empty() ? "(none)" : slot->attachmentName.c_str();
        int32_t map = DsMap_FromPairs(3, "name", 0.0, slot->name.c_str(), "bone", 0.0, slot->bone->name.c_str(),
                                      "attachment", 0.0, attachment);
        RValue v;
        Value_SetUndefined(v);
        Value_SetReal(v, double(map));
        l->Add(v);
    }
}

// Sends the slots to the batch in draw order, so later slots cover earlier ones. The skeleton must
// already have its world transforms. Bounding boxes and attachments without a region or page are
// skipped.
void CSkeletonSprite::DrawSkeleton(const Skeleton& sk, uint32_t colour, float alpha)
{
    const float depth = g_Transform.depth;
    std::vector<float> world;
    for (const Slot* slot : sk.drawOrder) {
        const Attachment* a = slot->attachment;
        if (!a || a->kind == ATTACH_BOUNDING_BOX || !a->region || !a->region->page) continue;
        const uint8_t A = ColourByte(slot->colour.a * sk.colour.a * alpha * 255.0f);
        // The incoming colour has red in its low byte while the vertex colour has it in bits 16 to
        // 23, so the channels are swapped here. With a white slot and skeleton at full alpha,
        // 0x0000FF becomes 0xFFFF0000.
        const uint8_t R = ColourByte(slot->colour.r * sk.colour.r * (float(colour & 0xFF) / 255.0f) * 255.0f);
        const uint8_t G = ColourByte(slot->colour.g * sk.colour.g * (float((colour >> 8) & 0xFF) / 255.0f) * 255.0f);
        const uint8_t B = ColourByte(slot->colour.b * sk.colour.b * (float((colour >> 16) & 0xFF) / 255.0f) * 255.0f);
        const uint32_t vc = uint32_t(A) << 24 | uint32_t(R) << 16 | uint32_t(G) << 8 | B;
        const int64_t slotId = a->region->page->rendererObject;
        // A page whose texture failed to load may carry an index outside the slot range; it then
        // draws with a null texture instead of indexing past the slots.
        D3DTexture* texture = slotId >= 0 && slotId < kMaxSlotId ? Texture_GetD3DTexture(int(slotId)) : nullptr;
        if (a->kind == ATTACH_REGION) {
            float v8[8];
            RegionAttachment_ComputeWorldVertices(*a, *slot->bone, v8);
            // 24 is the vertex size in bytes: six 4-byte fields for x, y, depth, colour, u and v.
            // A null answer ends the whole draw, not just this slot.
            auto* out = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, texture, 24, 6));
            if (!out) return;
            // Two triangles that share the edge between corners 1 and 3 make up the quad.
            static constexpr int kCorners[6] = {1, 2, 3, 3, 0, 1};  // corners 2, 3, 4, 4, 1, 2
            for (int i = 0; i < 6; ++i) {
                const int c = kCorners[i];
                out[i] = {v8[c * 2], v8[c * 2 + 1], depth, vc, a->uvs[c * 2], a->uvs[c * 2 + 1]};
            }
            continue;
        }
        world.resize(size_t(a->vertexCount) * 2);
        VertexAttachment_ComputeWorldVertices(*a, *slot, world.data());
        size_t done = 0;
        while (done < a->triangles.size()) {
            // A large mesh is split over several batch requests. The limit is rounded down to a
            // multiple of three so that no triangle is cut: a limit of 1000 gives pieces of 999.
            const size_t count = std::min(a->triangles.size() - done, size_t(Batch_MaxVertices() / 3 * 3));
            auto* out = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLELIST, texture, 24, int(count)));
            if (!out) return;
            for (size_t i = 0; i < count; ++i) {
                // The triangle list holds vertex numbers, so shared vertices are written out once
                // per use.
                const size_t v = a->triangles[done + i];
                out[i] = {world[v * 2], world[v * 2 + 1], depth, vc, a->meshUVs[v * 2], a->meshUVs[v * 2 + 1]};
            }
            done += count;
        }
    }
}

// Outlines the enclosing box and then every polygon. Points are stored flat as x, y pairs, so
// eight floats are four points, and the modulo joins point 3 back to point 0.
void CSkeletonSprite::DrawBounds(const SkeletonBounds& b)
{
    Draw_Line(b.minX, b.minY, b.minX, b.maxY);
    Draw_Line(b.minX, b.maxY, b.maxX, b.maxY);
    Draw_Line(b.maxX, b.maxY, b.maxX, b.minY);
    Draw_Line(b.maxX, b.minY, b.minX, b.minY);
    for (const auto& p : b.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            Draw_Line(p[i * 2], p[i * 2 + 1], p[j * 2], p[j * 2 + 1]);
        }
    }
}

void CSkeletonSprite::Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    Skel_SetYDown(true);
    CSkeletonInstance* own = instance ? Skeleton_StateOf(instance) : nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    // Without an instance, or when it has no state, a throwaway state is built from this sprite
    // and freed on return.
    if (!own) {
        temporary = std::make_unique<CSkeletonInstance>(this);
        own = temporary.get();
    }
    if (!own->Complete()) return;
    // The instance's own state may have been made from another skeleton sprite: with no names
    // it takes the first animation and the default skin of its own data, since animations of
    // this sprite's data key bones and slots that state's skeleton need not have.
    if (animation) {
        // Setting the animation that is already playing would restart the track and put lastFrame
        // back to 0, so equal names are left alone. The skin test below likewise avoids resetting
        // the slots on each draw.
        if (std::strcmp(animation, own->GetAnimation(0)) != 0) own->SetAnimation(animation);
    } else {
        own->SetAnimation(nullptr);
    }
    if (skin) {
        if (std::strcmp(skin, own->GetSkin()) != 0) own->SetSkin(skin);
    } else {
        own->SetSkin(nullptr);
    }
    // A null instance keeps the animation update event from running in this kind of draw.
    own->Pose(frame, x, y, xscale, yscale, angle, nullptr);
    DrawSkeleton(*own->skeleton, colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha)
{
    Skel_SetYDown(true);
    CSkeletonInstance temp(this);
    if (!temp.Complete()) return;
    temp.SetAnimation(animation);
    temp.SetSkin(skin);
    int32_t frame = 0;
    if (temp.currentAnimation && temp.currentAnimation->duration > 0) {
        // Converts seconds to the frame number that Pose expects. At 30 frames per second an
        // animation of 2 seconds has 60 frames, so a time of 0.5 gives 60 * 0.25, frame 15. A time
        // of 2.5 gives 75, which Pose wraps to the same place.
        const double d = temp.currentAnimation->duration;
        const double n = std::trunc(double(Skeleton_RoomSpeed()) * d + 0.5);
        const double f = std::trunc(n * (double(time) / d) + 0.5);
        // NaN and values that do not fit 32 bits fall back to frame 0.
        frame = f > -2147483648.0 && f < 2147483648.0 ? int32_t(f) : 0;
    }
    temp.Pose(frame, x, y, xscale, yscale, angle, nullptr);
    DrawSkeleton(*temp.skeleton, colour, alpha);
}

void CSkeletonSprite::DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale,
                                    float yscale, float angle)
{
    Skel_SetYDown(true);
    CSkeletonInstance temp(this);
    if (!temp.Complete()) return;
    temp.SetAnimation(animation);
    temp.Pose(frame, x, y, xscale, yscale, angle, nullptr);
    DrawBounds(temp.bounds);
}

void CSkeletonSprite::DrawInstance(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                   uint32_t colour, float alpha)
{
    CInstance* inst = g_SkeletonDrawnInstance;
    CSkeletonInstance* own = inst ? Skeleton_StateOf(inst) : nullptr;
    // Passing a null instance in the fallback makes Draw build a temporary state with the first
    // animation and default skin.
    if (!own || !own->Complete()) {
        Draw(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
        return;
    }
    Skel_SetYDown(true);
    // The update event inside Pose can destroy the state or its sprite. On false neither own nor
    // this may be touched again, so the function leaves at once.
    if (!own->Pose(frame, x, y, xscale, yscale, angle, inst)) return;
    DrawSkeleton(*own->skeleton, colour, alpha);
    if (own->drawCollision) DrawBounds(own->bounds);
}

// ---- CSkeletonInstance --------------------------------------------------------------------------

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* s) { Init(s); }
CSkeletonInstance::~CSkeletonInstance() = default;

// Builds the state from the sprite's data, with the first animation on track 0, the default skin
// and slots in setup pose. When the sprite is null or has no data it returns before touching
// skeleton or tracks, leaving the state incomplete if those were empty.
void CSkeletonInstance::Init(CSkeletonSprite* s)
{
    sprite = s;
    spriteLifetime = s ? s->lifetime : nullptr;
    lastFrame = 0;
    drawCollision = false;
    spriteAttachments.clear();
    data = s ? s->data.get() : nullptr;
    if (!data) return;
    skeleton = std::make_unique<Skeleton>(data);
    if (Bone* root = skeleton->RootBone()) {
        // Keeps the root's scale as authored. Pose overwrites the root scale, so this is the only
        // place the original factor survives to be multiplied with the instance's scale.
        baseXScale = root->scaleX;
        baseYScale = root->scaleY;
    }
    stateData = std::make_unique<AnimationStateData>(data);
    state = std::make_unique<AnimationState>(stateData.get());
    state->rendererObject = this;
    if (!data->animations.empty()) {
        currentAnimation = data->animations.front().get();
        state->SetAnimation(0, currentAnimation, true);
        lastFrame = 0;
    }
    if (data->defaultSkin) skeleton->SetSkinByName(data->defaultSkin->name);
    skeleton->SetSlotsToSetupPose();
    bounds = SkeletonBounds();
}

// Rebuilds this state from the other's sprite and then replays its tracks, skin, attachments and
// mixes by name. No pointer into the other state is kept, so that one may be destroyed afterwards.
void CSkeletonInstance::CopyFrom(const CSkeletonInstance& other)
{
    // Cleared first because Init returns early without data and would otherwise leave the old
    // skeleton in place. The state goes before stateData, which it points to.
    skeleton.reset();
    state.reset();
    stateData.reset();
    currentAnimation = nullptr;
    Init(other.sprite);
    if (!Complete() || !other.Complete()) return;
    for (size_t t = 0; t < other.state->tracks.size(); ++t) {
        const TrackEntry* e = other.state->tracks[t].get();
        if (!e) continue;
        Animation* anim = data->FindAnimation(e->animation->name);
        if (!anim) continue;
        state->SetAnimation(int(t), anim, true);
        if (t == 0) {
            currentAnimation = anim;
            lastFrame = 0;
        }
    }
    if (other.skeleton->skin) SetSkin(other.skeleton->skin->name.empty() ? nullptr : other.skeleton->skin->name.c_str());
    else SetSkin("");
    skeleton->SetSlotsToSetupPose();
    // These copies must exist before the slots are restored below, since SetAttachment finds
    // sprite-made attachments by name in this list.
    for (const SpriteAttachment& sa : other.spriteAttachments) {
        SpriteAttachment copy;
        copy.atlas = std::make_unique<Atlas>();
        auto page = std::make_unique<AtlasPage>(*sa.atlas->pages.front());
        auto region = std::make_unique<AtlasRegion>(*sa.atlas->regions.front());
        // The copied region and attachment still point at the other state's objects until they are
        // redirected to the new page and region.
        region->page = page.get();
        copy.attachment = std::make_unique<Attachment>(*sa.attachment);
        copy.attachment->region = region.get();
        copy.atlas->pages.push_back(std::move(page));
        copy.atlas->regions.push_back(std::move(region));
        spriteAttachments.push_back(std::move(copy));
    }
    for (const Slot& s : other.skeleton->slots)
        if (s.attachment) SetAttachment(s.data->name.c_str(), s.attachment->name.c_str());
    stateData->mixes = other.stateData->mixes;
    stateData->defaultMix = other.stateData->defaultMix;
    drawCollision = other.drawCollision;
    const Bone* root = other.skeleton->bones.empty() ? nullptr : &other.skeleton->bones[0];
    // A copy is always posed afresh, whatever the position (x = 0 included).
    mustPose = true;
    skeleton->x = -other.skeleton->x;
    const float sx = root ? root->scaleX : 1, sy = root ? root->scaleY : 1;
    // Recovers the scale originally passed to Pose: the sign comes from the flip flag and the
    // authored scale is divided out. A root scale of 2 with an authored 2 and flipX set gives -1.
    // An authored scale of 0 is replaced by 1 to avoid dividing by zero.
    const float xs = (other.skeleton->flipX ? -sx : sx) / (baseXScale != 0 ? baseXScale : 1);
    const float ys = (other.skeleton->flipY ? -sy : sy) / (baseYScale != 0 ? baseYScale : 1);
    // Track 0 was restarted with lastFrame 0, so posing at the other's last frame advances the
    // animation from its start to that frame.
    Pose(other.lastFrame, other.skeleton->x, other.skeleton->y, xs, ys, root ? root->rotation : 0, nullptr);
}

void CSkeletonInstance::SetAnimation(const char* name) { SetAnimationExt(name, 0); }

// A null name means the first animation and is accepted for track 0 only. An unknown name leaves
// the track as it was.
void CSkeletonInstance::SetAnimationExt(const char* name, int32_t track)
{
    if (!Complete()) return;
    Animation* anim = nullptr;
    if (!name) {
        if (track != 0 || data->animations.empty()) return;
        anim = data->animations.front().get();
    } else {
        anim = data->FindAnimation(name);
    }
    if (!anim || !state->SetAnimation(track, anim, true)) return;
    // Only track 0 decides currentAnimation, whose length Pose uses to turn frames into seconds.
    // Animations on other tracks are advanced by that same time.
    if (track == 0) {
        currentAnimation = anim;
        lastFrame = 0;
    }
}

// The text belongs to the animation data, so it must not be freed or kept beyond it. An empty
// track gives an empty string.
const char* CSkeletonInstance::GetAnimation(int32_t track) const
{
    const TrackEntry* e = state ? state->GetCurrent(track) : nullptr;
    return e ? e->animation->name.c_str() : "";
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const Animation* anim = data && name ? data->FindAnimation(name) : nullptr;
    if (!anim) {
        g_MessageConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    return anim->duration;
}

// Clearing track 0 leaves currentAnimation and lastFrame alone, so Pose still has a length to time
// the remaining tracks by.
void CSkeletonInstance::ClearTrack(int32_t track)
{
    if (state) state->ClearTrack(track);
}

void CSkeletonInstance::SetAnimationMix(const char* from, const char* to, float duration)
{
    if (stateData && from && to) stateData->SetMix(from, to, duration);
}

void CSkeletonInstance::SetSkin(const char* name)
{
    if (!Complete()) return;
    if (!name) {
        if (data->defaultSkin) skeleton->SetSkinByName(data->defaultSkin->name);
    } else {
        skeleton->SetSkinByName(name);
    }
    // Slots go back to their setup attachments, which are then looked up through the new skin.
    // Attachments placed by SetAttachment are lost by this.
    skeleton->SetSlotsToSetupPose();
}

const char* CSkeletonInstance::GetSkin() const
{
    return skeleton && skeleton->skin ? skeleton->skin->name.c_str() : "";
}

// Searches all skins of the data, not just the active one, and the first match wins. Sprite-made
// attachments come last and match by name alone, so they fit any slot but are hidden by a skin
// attachment of the same name in that slot.
Attachment* CSkeletonInstance::FindAttachment(int slotIndex, const std::string& name) const
{
    for (const auto& skin : data->skins)
        if (Attachment* a = skin->Get(slotIndex, name)) return a;
    for (const SpriteAttachment& sa : spriteAttachments)
        if (sa.attachment->name == name) return sa.attachment.get();
    return nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* attachment)
{
    if (!Complete() || !slotName) return;
    Slot* slot = skeleton->FindSlot(slotName);
    if (!slot) return;
    // Null empties the slot on purpose, while a name that is not found leaves the present
    // attachment in place.
    if (!attachment) {
        slot->attachment = nullptr;
        return;
    }
    if (Attachment* a = FindAttachment(slot->data->index, attachment)) slot->attachment = a;
}

const char* CSkeletonInstance::GetAttachment(const char* slotName) const
{
    const Slot* slot = skeleton && slotName ? skeleton->FindSlot(slotName) : nullptr;
    return slot && slot->attachment ? slot->attachment->name.c_str() : "";
}

// Wraps one frame of an ordinary sprite as a region attachment, with a private atlas of one page
// and one region. It refers to the sprite's existing texture page, so no new texture is created.
void CSkeletonInstance::CreateAttachment(const char* name, int32_t spriteIndex, int32_t frame, float x, float y,
                                         float xscale, float yscale, float rotation)
{
    CSprite* s = Sprite_Get(spriteIndex);
    if (!s || !Complete()) return;
    if (s->pageEntries.empty() || s->frameCount <= 0) {
        g_MessageConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", s->name ? s->name : "");
        return;
    }
    const int32_t count = int32_t(s->pageEntries.size());
    // The double modulo wraps negative frames too: with 4 entries, frame 6 gives 2 and frame -1
    // gives 3.
    const TexturePageEntry* entry = s->pageEntries[size_t(((frame % count) + count) % count)];
    if (!entry) return;
    const int slot = entry->texturePage;
    TextureSlot* texture = Texture_GetSlot(slot);
    // A missing or empty texture counts as size 1, so the divisions below stay defined.
    const float tw = texture && texture->width > 0 ? float(texture->width) : 1.0f;
    const float th = texture && texture->height > 0 ? float(texture->height) : 1.0f;
    SpriteAttachment sa;
    sa.atlas = std::make_unique<Atlas>();
    auto page = std::make_unique<AtlasPage>();
    page->name = s->name ? s->name : "";
    page->rendererObject = slot;
    page->width = int(tw);
    page->height = int(th);
    auto region = std::make_unique<AtlasRegion>();
    region->name = NameOr(name);
    region->page = page.get();
    // Texture coordinates are fractions of the page: a source at 64 with width 32 on a page 256
    // wide gives u 0.25 and u2 0.375.
    region->u = float(entry->sourceX) / tw;
    region->v = float(entry->sourceY) / th;
    region->u2 = float(entry->sourceX + entry->sourceWidth) / tw;
    region->v2 = float(entry->sourceY + entry->sourceHeight) / th;
    region->width = region->originalWidth = s->width;
    region->height = region->originalHeight = s->height;
    sa.attachment = std::make_unique<Attachment>();
    Attachment& a = *sa.attachment;
    a.kind = ATTACH_REGION;
    a.name = a.path = region->name;
    a.region = region.get();
    a.x = x;
    a.y = y;
    a.scaleX = xscale;
    a.scaleY = yscale;
    a.rotation = rotation;
    a.width = float(s->width);
    a.height = float(s->height);
    // Both calls work from the fields filled in above, so they come after size, scale, rotation
    // and region are set.
    RegionAttachment_SetUVs(a, *region);
    RegionAttachment_UpdateOffset(a);
    // Moving the unique pointers does not move the objects, so the raw page and region pointers
    // taken above stay valid. For the same reason slots can keep pointing at an attachment while
    // the list grows.
    sa.atlas->pages.push_back(std::move(page));
    sa.atlas->regions.push_back(std::move(region));
    spriteAttachments.push_back(std::move(sa));
}

namespace {

// The local transform keys that bone data and bone state share.
template <typename B>
void MapPutLocal(CDS_Map* map, const B& bone)
{
    map->AddStringKey("x", bone.x, nullptr);
    map->AddStringKey("y", bone.y, nullptr);
    map->AddStringKey("angle", bone.rotation, nullptr);
    map->AddStringKey("xscale", bone.scaleX, nullptr);
    map->AddStringKey("yscale", bone.scaleY, nullptr);
}

// Reads back the keys that MapPutLocal writes. A key that is absent or not a real leaves its field
// unchanged, so a script may pass just the values it wants to alter.
template <typename B>
void MapTakeLocal(CDS_Map* map, B* bone)
{
    MapReal(map, "x", &bone->x);
    MapReal(map, "y", &bone->y);
    MapReal(map, "angle", &bone->rotation);
    MapReal(map, "xscale", &bone->scaleX);
    MapReal(map, "yscale", &bone->scaleY);
}

}  // namespace

bool CSkeletonInstance::GetBoneData(const char* name, int32_t mapIndex) const
{
    CDS_Map* map = Ds_Maps().Get(mapIndex);
    BoneData* bone = data && name ? data->FindBone(name) : nullptr;
    if (!map || !bone) return false;
    map->AddStringKey("length", bone->length, nullptr);
    MapPutLocal(map, *bone);
    // The key is left out for a bone without a parent, and a value already stored under it in the
    // map stays.
    if (bone->parent) map->AddStringKey("parent", 0, bone->parent->name.c_str());
    return true;
}

// Changes the data owned by the sprite, so the edit reaches every state built on that sprite and
// not only this instance.
bool CSkeletonInstance::SetBoneData(const char* name, int32_t mapIndex)
{
    CDS_Map* map = Ds_Maps().Get(mapIndex);
    BoneData* bone = data && name ? data->FindBone(name) : nullptr;
    if (!map || !bone) return false;
    MapReal(map, "length", &bone->length);
    MapTakeLocal(map, bone);
    return true;
}

// The local values are current, but the world values date from the last UpdateWorldTransform, so
// they do not yet reflect a SetBoneState made since.
bool CSkeletonInstance::GetBoneState(const char* name, int32_t mapIndex) const
{
    CDS_Map* map = Ds_Maps().Get(mapIndex);
    Bone* bone = skeleton && name ? skeleton->FindBone(name) : nullptr;
    if (!map || !bone) return false;
    MapPutLocal(map, *bone);
    map->AddStringKey("worldX", bone->worldX, nullptr);
    map->AddStringKey("worldY", bone->worldY, nullptr);
    map->AddStringKey("worldAngle", bone->WorldRotation(), nullptr);
    map->AddStringKey("worldScaleX", bone->WorldScaleX(), nullptr);
    map->AddStringKey("worldScaleY", bone->WorldScaleY(), nullptr);
    if (bone->parent) map->AddStringKey("parent", 0, bone->parent->data->name.c_str());
    return true;
}

// Changes local values only; world positions follow at the next UpdateWorldTransform. The
// animation may overwrite them when it is applied again, so the animation update event, which runs
// between those two steps, is where a change takes effect in the same pose.
bool CSkeletonInstance::SetBoneState(const char* name, int32_t mapIndex)
{
    CDS_Map* map = Ds_Maps().Get(mapIndex);
    Bone* bone = skeleton && name ? skeleton->FindBone(name) : nullptr;
    if (!map || !bone) return false;
    MapTakeLocal(map, bone);
    return true;
}

// Brings the state to a frame and placement, doing the work only when something differs from the
// last pose. Returns false only if the update event destroyed this state or its sprite, after
// which the caller must not use it. An incomplete state returns true with nothing posed.
bool CSkeletonInstance::Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                             CInstance* instance)
{
    if (!Complete()) return true;
    Bone* root = skeleton->RootBone();
    const float sx = std::fabs(xscale * baseXScale), sy = std::fabs(baseYScale * yscale);
    const bool stale = mustPose || frame != lastFrame || skeleton->x != x || skeleton->y != y ||
                       (root && (root->scaleX != sx || root->scaleY != sy || root->rotation != angle));
    if (stale) {
        if (currentAnimation) {
            const double duration = currentAnimation->duration;
            // The animation's length in frames, rounded. A length of zero frames skips the update,
            // which also avoids a modulo by zero.
            const double nd = std::trunc(double(Skeleton_RoomSpeed()) * duration + 0.5);
            const int64_t n = nd > 0 && nd < 2147483647.0 ? int64_t(nd) : 0;
            if (n > 0) {
                // Advances by the difference between the wrapped frames. With 60 frames over 2
                // seconds, going from frame 58 to 61 compares 58 with 1: -57 plus 60 gives 3
                // frames, or 0.1 seconds. A change of position alone gives 0 and just applies the
                // animation again.
                const int64_t am = int64_t(frame) % n, lm = int64_t(lastFrame) % n;
                int64_t delta = am - lm;
                if (lm > am) delta += n;
                state->Update(float(double(delta) / double(n) * duration));
                state->Apply(*skeleton);
            }
        }
        mustPose = false;
        lastFrame = frame;
        skeleton->x = x;
        skeleton->y = y;
        // The sign of the scale is kept in the flip flags, and the root bone gets the absolute
        // value.
        skeleton->flipX = xscale * baseXScale < 0;
        skeleton->flipY = baseYScale * yscale < 0;
        // Done after Apply so that the instance's scale and angle replace whatever the animation
        // wrote to the root bone.
        if (root) {
            root->scaleX = sx;
            root->scaleY = sy;
            root->rotation = angle;
        }
    }
    // With an instance the event runs on every call, even for an unchanged pose, and the world
    // transforms are then recomputed because the event may have moved bones.
    if (stale || instance) {
        if (instance) {
            // The weak pointer is a local copy, so it can still be asked after the event has
            // deleted this object. It is tested first, since SpriteAlive reads members.
            std::weak_ptr<const bool> alive = lifetime;
            Event_Perform(instance, instance, kOtherEvent, kAnimationUpdateEvent);
            if (alive.expired() || !SpriteAlive()) return false;
        }
        // World transforms come before the bounds, which are computed from them.
        skeleton->UpdateWorldTransform();
        bounds.Update(*skeleton, true);
    }
    return true;
}

bool CSkeletonInstance::GetBoundingBox(SpriteBox* out, int32_t frame, float x, float y, float xs, float ys,
                                       float angle)
{
    if (bounds.polygons.empty()) return false;
    Pose(frame, x, y, xs, ys, angle, nullptr);
    auto round = [](float v) {
        // Adds a half and truncates, so 10.5 gives 11 while -10.6 gives -10. Values beyond 32 bits
        // go to the nearest limit instead of an undefined conversion.
        double d = std::trunc(double(v) + 0.5);
        return d > -2147483648.0 && d < 2147483648.0 ? int32_t(d) : (d > 0 ? INT32_MAX : INT32_MIN);
    };
    out->left = round(bounds.minX);
    out->top = round(bounds.minY);
    out->right = round(bounds.maxX);
    out->bottom = round(bounds.maxY);
    return true;
}

// The first position places the skeleton and px, py is the room point tested. As in the other
// collision tests, the pose is made with a null instance, so testing does not run the update
// event.
bool CSkeletonInstance::CollidePoint(int32_t frame, float x, float y, float xs, float ys, float angle, float px,
                                     float py)
{
    Pose(frame, x, y, xs, ys, angle, nullptr);
    return bounds.ContainsPoint(px, py);
}

bool CSkeletonInstance::CollideLine(int32_t frame, float x, float y, float xs, float ys, float angle, float x1,
                                    float y1, float x2, float y2)
{
    Pose(frame, x, y, xs, ys, angle, nullptr);
    return bounds.IntersectsSegment(x1, y1, x2, y2);
}

bool CSkeletonInstance::CollideRectangle(int32_t frame, float x, float y, float xs, float ys, float angle, float x1,
                                         float y1, float x2, float y2)
{
    Pose(frame, x, y, xs, ys, angle, nullptr);
    // Tests the diagonal first and then the four edges, stopping at the first hit.
    return bounds.IntersectsSegment(x1, y1, x2, y2) || bounds.IntersectsSegment(x1, y1, x2, y1) ||
           bounds.IntersectsSegment(x2, y1, x2, y2) || bounds.IntersectsSegment(x2, y2, x1, y2) ||
           bounds.IntersectsSegment(x1, y2, x1, y1);
}

namespace {

// Drops the fraction, so 12.9 gives 12 and -12.9 gives -12, where GetBoundingBox rounds.
// Out-of-range values go to the limits.
int32_t TruncBound(float v)
{
    double d = std::trunc(double(v));
    return d > -2147483648.0 && d < 2147483648.0 ? int32_t(d) : (d > 0 ? INT32_MAX : INT32_MIN);
}

// The steps between the points a walk over i0..i1 by j0..j1 looks at: every point up to
// kWalkMost of them; past that at most kWalkAlong along each axis, so that bounds or a box scaled
// to millions of pixels are looked at in bounded time (a part thinner than a step can then be
// missed).
struct WalkSteps {
    int64_t i = 1, j = 1;
};
WalkSteps StepsOf(int64_t i0, int64_t i1, int64_t j0, int64_t j1)
{
    constexpr double kWalkMost = 1 << 22;
    constexpr int64_t kWalkAlong = 2048;
    // The 64-bit arguments keep the subtraction from overflowing for bounds at the integer limits.
    // A reversed range counts as 0, and the caller's loop then does not run.
    const int64_t across = std::max<int64_t>(i1 - i0 + 1, 0), down = std::max<int64_t>(j1 - j0 + 1, 0);
    // The product is taken in double because two spans of 32-bit size can exceed 64 bits. An area
    // of 3000 by 1000 stays at step 1; one of 10000 by 1000 gets (10000 + 2047) / 2048 = 5 across
    // and 1 down.
    if (double(across) * double(down) <= kWalkMost) return {};
    return {std::max<int64_t>(1, (across + kWalkAlong - 1) / kWalkAlong),
            std::max<int64_t>(1, (down + kWalkAlong - 1) / kWalkAlong)};
}

}  // namespace

// Walks the points where the skeleton's bounds overlap the box, and reports a hit at the first one
// that lies in the ellipse and in a bounding polygon. The polygon test comes last because it costs
// the most.
bool CSkeletonInstance::CollideEllipse(int32_t frame, float x, float y, float xs, float ys, float angle,
                                       const SpriteBox& box)
{
    Pose(frame, x, y, xs, ys, angle, nullptr);
    const int64_t cx = (int64_t(box.left) + box.right) / 2, cy = (int64_t(box.top) + box.bottom) / 2;
    const int64_t rx = (int64_t(box.right) - box.left) / 2, ry = (int64_t(box.bottom) - box.top) / 2;
    // The radii are whole numbers, so a box less than 2 wide or high has radius 0 and is no hit;
    // the return also guards the divisions in the loop.
    if (rx == 0 || ry == 0) return false;
    const int32_t i0 = std::max(TruncBound(bounds.minX), box.left), i1 = std::min(TruncBound(bounds.maxX), box.right);
    const int32_t j0 = std::max(TruncBound(bounds.minY), box.top), j1 = std::min(TruncBound(bounds.maxY), box.bottom);
    const float ox = skeleton->x - bounds.minX, oy = skeleton->y - bounds.minY;
    const float w = bounds.maxX - bounds.minX, h = bounds.maxY - bounds.minY;
    const bool plain = xs == 1 && ys == 1 && std::fabs(angle) < 0.0001f;
    const double r = -double(angle) * 3.14159265358979 / 180.0, c = std::cos(r), s = std::sin(r);
    const WalkSteps step = StepsOf(i0, i1, j0, j1);
    // The counters are 64-bit so that stepping past an upper bound at the 32-bit limit cannot
    // overflow.
    for (int64_t i = i0; i <= i1; i += step.i)
        for (int64_t j = j0; j <= j1; j += step.j) {
            // Distance from the centre in units of the radii. For a box of 0..100 by 0..50, point
            // (80, 35) gives 0.6 and 0.4, a sum of 0.52 and inside; (90, 45) gives 0.8 twice, 1.28
            // and outside.
            const double u0 = double(i - cx) / double(rx), v0 = double(j - cy) / double(ry);
            if (u0 * u0 + v0 * v0 > 1) continue;
            double u, v;
            if (plain) {
                u = double(i) - std::trunc(double(x) - ox - 0.5);
                v = double(j) - std::trunc(double(y) - oy - 0.5);
            } else {
                u = std::floor((c * (double(i) - x) + s * (double(j) - y)) / xs + ox);
                v = std::floor((c * (double(j) - y) - s * (double(i) - x)) / ys + oy);
            }
            if (u < 0 || u >= w || v < 0 || v >= h) continue;
            if (bounds.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

// Checks the points shared by the skeleton's bounds and the sprite's box. Each is mapped back into
// the sprite's own pixels to consult its mask, and a solid pixel must also lie in a bounding
// polygon.
bool CSkeletonInstance::CollideSprite(int32_t frame, float x, float y, float xs, float ys, float angle, CSprite* s,
                                      const SpriteBox& box, int32_t spriteFrame, float sx, float sy, float sxscale,
                                      float syscale, float sangle)
{
    if (!s || s->frameCount <= 0) return false;
    Pose(frame, x, y, xs, ys, angle, nullptr);
    const uint8_t* mask = s->MaskOf(spriteFrame);
    const double r = -double(sangle) * 0.017453292, c = std::cos(r), sn = std::sin(r);
    const int32_t i0 = std::max(TruncBound(bounds.minX), box.left), i1 = std::min(TruncBound(bounds.maxX), box.right);
    const int32_t j0 = std::max(TruncBound(bounds.minY), box.top), j1 = std::min(TruncBound(bounds.maxY), box.bottom);
    // A sprite scaled to nothing covers no points, and the mapping below divides by both scales.
    if (sxscale == 0 || syscale == 0) return false;
    const WalkSteps step = StepsOf(i0, i1, j0, j1);
    for (int64_t i = i0; i <= i1; i += step.i)
        for (int64_t j = j0; j <= j1; j += step.j) {
            // Undoes the sprite's placement: turn back by its angle, divide by its scale, add its
            // origin. Unrotated at x 100 with scale 2 and origin 8, room x 110 maps to 10 / 2 + 8
            // = pixel 13.
            const double ud = (c * (double(i) - sx) + sn * (double(j) - sy)) / sxscale + s->xOrigin;
            const double vd = (c * (double(j) - sy) - sn * (double(i) - sx)) / syscale + s->yOrigin;
            // Tested before the conversion so that NaN and huge values never reach it. Values
            // between -1 and 0 pass and truncate to pixel 0.
            if (!(ud > -1 && vd > -1 && ud < s->width && vd < s->height)) continue;
            const int32_t u = int32_t(ud), v = int32_t(vd);
            if (u < 0 || v < 0 || u >= s->width || v >= s->height) continue;
            // The mask has one byte per pixel, row by row. Without a mask the whole sprite
            // rectangle counts as solid.
            if (mask && !mask[size_t(v) * size_t(s->width) + size_t(u)]) continue;
            if (bounds.ContainsPoint(float(i), float(j))) return true;
        }
    return false;
}

bool CSkeletonInstance::CollideSkeleton(int32_t frame, float x, float y, float xs, float ys, float angle,
                                        CSkeletonInstance* other, int32_t oframe, float ox, float oy, float oxs,
                                        float oys, float oangle)
{
    if (!other) return false;
    Pose(frame, x, y, xs, ys, angle, nullptr);
    // The two states must be different objects, since posing the same one again would replace the
    // first placement.
    other->Pose(oframe, ox, oy, oxs, oys, oangle, nullptr);
    // Takes each edge of the other's polygons, including the closing one, and tests it against
    // this state's bounds.
    for (const auto& p : other->bounds.polygons) {
        const size_t n = p.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t k = (i + 1) % n;
            if (bounds.IntersectsSegment(p[i * 2], p[i * 2 + 1], p[k * 2], p[k * 2 + 1])) return true;
        }
    }
    return false;
}

CSkeletonInstance* Skeleton_StateOf(CInstance* instance) { return Instance_GetSkeleton(instance); }
