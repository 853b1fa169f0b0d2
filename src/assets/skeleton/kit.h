// The skeleton kit: texture atlases, skeleton data read from JSON, posed skeletons, animation
// tracks with cross-fades, bounding polygons and attachment vertices. The engine's skeleton
// sprites (assets/skeleton_sprite.h) stand on it; nothing here draws or touches the engine.
//
// Coordinates: bone data is y-up as editors export it. With Skel_SetYDown(true) the world
// transform flips y so that world positions come out in screen pixels (y down).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace skel {

// ---- Atlas ----------------------------------------------------------------------------------

struct AtlasPage {
    std::string name;
    std::string format = "RGBA8888";
    std::string minFilter = "Linear", magFilter = "Linear";
    bool repeatX = false, repeatY = false;
    int width = 0, height = 0;  // from the "size" line; the texture callback may set them
    int64_t rendererObject = -1;  // the host's texture handle; -1 none
};

struct AtlasRegion {
    std::string name;
    AtlasPage* page = nullptr;
    int x = 0, y = 0;
    int width = 0, height = 0;                  // packed size, as shown (before rotation in the page)
    int originalWidth = 0, originalHeight = 0;  // untrimmed size
    int offsetX = 0, offsetY = 0;               // trimmed-away pixels at the left and bottom
    int index = -1;
    bool rotate = false;                        // stored turned 90 degrees clockwise in the page
    float u = 0, v = 0, u2 = 0, v2 = 0;
};

struct Atlas {
    std::vector<std::unique_ptr<AtlasPage>> pages;
    std::vector<std::unique_ptr<AtlasRegion>> regions;
    AtlasRegion* FindRegion(const std::string& name) const;
};

// Called for every page as it is read: the host makes the texture (and may fix the size).
using PageLoader = std::function<void(AtlasPage& page, const std::string& path)>;

// Reads atlas text; pages are named relative to `folder` (may be empty). Null with *error set
// when the text does not hold together.
std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const std::string& folder, const PageLoader& loader,
                                  std::string* error);
// Texture coordinates of a region inside its page (after a page's size changed).
void AtlasRegion_UpdateUVs(AtlasRegion& region);

// ---- Skeleton data --------------------------------------------------------------------------

struct Colour {
    float r = 1, g = 1, b = 1, a = 1;
};

struct BoneData {
    int index = 0;
    std::string name;
    BoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SlotData {
    int index = 0;
    std::string name;
    BoneData* bone = nullptr;
    Colour colour;
    std::string attachmentName;  // empty: none at the setup pose
};

enum AttachmentKind { ATTACH_REGION, ATTACH_MESH, ATTACH_BOUNDING_BOX };

struct Attachment {
    AttachmentKind kind = ATTACH_REGION;
    std::string name;
    std::string path;
    AtlasRegion* region = nullptr;
    Colour colour;
    // Region.
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    float offset[8] = {};  // corners 1..4 in the attachment's bone frame
    float uvs[8] = {};
    // Mesh and bounding box: either plain (x, y per vertex, in the slot's bone frame) or weighted
    // (per vertex: bone count, then bone index, x, y, weight for each).
    int vertexCount = 0;
    bool weighted = false;
    std::vector<float> vertices;
    std::vector<int> bones;        // weighted: per vertex: count, then bone indices
    std::vector<float> weights;    // weighted: x, y, weight per influence
    std::vector<float> regionUVs;  // 0..1 inside the region
    std::vector<float> meshUVs;    // in the page
    std::vector<uint16_t> triangles;
};

// Corner offsets of a region attachment from its settings and region.
void RegionAttachment_UpdateOffset(Attachment& a);
void RegionAttachment_SetUVs(Attachment& a, const AtlasRegion& region);
void MeshAttachment_UpdateUVs(Attachment& a);

struct Skin {
    std::string name;
    std::map<std::pair<int, std::string>, std::unique_ptr<Attachment>> attachments;
    Attachment* Get(int slotIndex, const std::string& name) const;
};

struct CurveKey {
    enum Kind : uint8_t { LINEAR, STEPPED, BEZIER } kind = LINEAR;
    float cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
    // The curve's value (0..1) at a linear fraction of the key's span.
    float Apply(float percent) const;
};

enum TimelineKind { TL_ROTATE, TL_TRANSLATE, TL_SCALE, TL_ATTACHMENT, TL_COLOUR, TL_DRAW_ORDER };

struct Timeline {
    TimelineKind kind = TL_ROTATE;
    int target = 0;              // bone or slot index
    std::vector<float> times;
    std::vector<float> values;   // per key: 1 (rotate), 2 (translate, scale), 4 (colour)
    std::vector<CurveKey> curves;
    std::vector<std::string> names;            // attachment keys ("" clears)
    std::vector<std::vector<int>> drawOrders;  // draw-order keys (empty: setup order)
};

struct Animation {
    std::string name;
    float duration = 0;
    std::vector<Timeline> timelines;
};

struct SkeletonData {
    std::vector<std::unique_ptr<BoneData>> bones;
    std::vector<std::unique_ptr<SlotData>> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    Skin* defaultSkin = nullptr;
    std::vector<std::unique_ptr<Animation>> animations;
    BoneData* FindBone(const std::string& name) const;
    int FindBoneIndex(const std::string& name) const;
    SlotData* FindSlot(const std::string& name) const;
    int FindSlotIndex(const std::string& name) const;
    Skin* FindSkin(const std::string& name) const;
    Animation* FindAnimation(const std::string& name) const;
};

// Reads JSON skeleton data; attachments find their regions in the atlas. Null with *error.
std::unique_ptr<SkeletonData> SkeletonJson_Read(const char* text, size_t length, Atlas* atlas, float scale,
                                                std::string* error);

// ---- Posed skeletons ------------------------------------------------------------------------

void Skel_SetYDown(bool yDown);
bool Skel_GetYDown();

struct Bone {
    BoneData* data = nullptr;
    Bone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    // World transform: (worldX, worldY) + [a b; c d] * local point.
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    void SetToSetupPose();
    float WorldRotation() const;  // degrees, counter-clockwise with y up, whichever way y points
    float WorldScaleX() const;
    float WorldScaleY() const;
};

struct Slot {
    SlotData* data = nullptr;
    Bone* bone = nullptr;
    Colour colour;
    Attachment* attachment = nullptr;
};

struct Skeleton {
    explicit Skeleton(SkeletonData* data);
    SkeletonData* data;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<Slot*> drawOrder;
    Skin* skin = nullptr;
    Colour colour;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;

    Bone* RootBone() { return bones.empty() ? nullptr : &bones[0]; }
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);
    void UpdateWorldTransform();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    // Changes the skin; attachments of the old skin that are showing are swapped for the new
    // skin's ones of the same name, and with no old skin the setup attachments are shown.
    void SetSkin(Skin* newSkin);
    bool SetSkinByName(const std::string& name);
    // Current skin, then the default skin.
    Attachment* GetAttachment(int slotIndex, const std::string& name) const;
};

// Apply an animation at a time (looped when asked), blending by alpha (1 replaces).
void Animation_Apply(const Animation& animation, Skeleton& skeleton, float time, bool loop, float alpha,
                     bool setDiscrete);

// World vertices of a region attachment: 8 floats, corners 1..4.
void RegionAttachment_ComputeWorldVertices(const Attachment& a, const Bone& bone, float* out);
// World vertices of a mesh or bounding box on a slot: 2 floats per vertex.
void VertexAttachment_ComputeWorldVertices(const Attachment& a, const Slot& slot, float* out);

// ---- Animation state ------------------------------------------------------------------------

struct AnimationStateData {
    explicit AnimationStateData(SkeletonData* d) : data(d) {}
    SkeletonData* data;
    float defaultMix = 0;
    std::map<std::pair<const Animation*, const Animation*>, float> mixes;
    bool SetMix(const std::string& from, const std::string& to, float duration);
    void SetMix(const Animation* from, const Animation* to, float duration) { mixes[{from, to}] = duration; }
    float GetMix(const Animation* from, const Animation* to) const;
};

struct TrackEntry {
    Animation* animation = nullptr;
    bool loop = false;
    float time = 0;
    float mixTime = 0, mixDuration = 0;
    std::unique_ptr<TrackEntry> previous;
};

struct AnimationState {
    explicit AnimationState(AnimationStateData* d) : data(d) {}
    AnimationStateData* data;
    std::vector<std::unique_ptr<TrackEntry>> tracks;
    void* rendererObject = nullptr;
    TrackEntry* SetAnimation(int track, Animation* animation, bool loop);
    TrackEntry* GetCurrent(int track) const;
    void ClearTrack(int track);
    void Update(float delta);
    void Apply(Skeleton& skeleton) const;
};

// ---- Bounds -------------------------------------------------------------------------------

struct SkeletonBounds {
    std::vector<std::vector<float>> polygons;  // x, y pairs
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Update(const Skeleton& skeleton, bool updateBox);
    bool ContainsPoint(float x, float y) const;
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
};

bool Polygon_ContainsPoint(const std::vector<float>& polygon, float x, float y);
bool Polygon_IntersectsSegment(const std::vector<float>& polygon, float x1, float y1, float x2, float y2);

}  // namespace skel
