// Skeleton sprites (sprite kind 2): skeleton data and its atlas, loaded from game data or from
// a ".json" file with its ".atlas" beside it, and the per-instance skeleton state that poses,
// draws, bounds and collides. Built on the skeleton kit (assets/skeleton/kit.h).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "assets/skeleton/kit.h"

struct CInstance;
struct CSprite;
struct SpriteBox;

class CSkeletonSprite {
public:
    CSkeletonSprite();
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // A game-data block of `available` bytes (writable: the texts are unscrambled in place).
    // False with *error when the block's lengths do not fit or the texts do not read.
    bool CreateFromData(uint8_t* block, uint64_t available, std::string* error);
    // A ".json" path; its atlas is the same base name with ".atlas". Prints the load lines.
    void CreateFromFile(const char* path);
    bool IsValid() const { return atlas && data && jsonRead; }
    void Free();

    void GetAnimationList(int32_t list) const;
    void GetSkinList(int32_t list) const;
    void GetSlotData(int32_t list) const;

    void Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale, float yscale,
              float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale, float yscale,
                  float angle, uint32_t colour, float alpha);
    void DrawCollision(const char* animation, int32_t frame, float x, float y, float xscale, float yscale, float angle);
    void DrawInstance(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha);
    static void DrawSkeleton(const skel::Skeleton& skeleton, uint32_t colour, float alpha);
    static void DrawBounds(const skel::SkeletonBounds& bounds);

    std::unique_ptr<skel::Atlas> atlas;
    std::unique_ptr<skel::SkeletonData> data;
    bool jsonRead = false;
    std::string error;  // the reader's text of the last failed read
    // Ends with the sprite: states made from it see that their data has gone.
    std::shared_ptr<const bool> lifetime = std::make_shared<const bool>(true);
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    void CopyFrom(const CSkeletonInstance& other);
    bool Complete() const { return skeleton && state; }
    // False once the sprite it was made from is deleted or replaced: its pointers into the
    // sprite's data are then stale and the state must be dropped unread.
    bool SpriteAlive() const { return !sprite || !spriteLifetime.expired(); }

    // Animation and skin; a null name means the first animation or the default skin.
    void SetAnimation(const char* name);
    void SetAnimationExt(const char* name, int32_t track);
    const char* GetAnimation(int32_t track) const;
    float GetAnimationDuration(const char* name) const;
    void ClearTrack(int32_t track);
    void SetAnimationMix(const char* from, const char* to, float duration);
    void SetSkin(const char* name);
    const char* GetSkin() const;
    void SetAttachment(const char* slot, const char* attachment);
    const char* GetAttachment(const char* slot) const;
    void CreateAttachment(const char* name, int32_t sprite, int32_t frame, float x, float y, float xscale,
                          float yscale, float rotation);

    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);

    // With an instance, runs its Animation Update event between the animation and the world
    // transforms. False when that event dropped this state or the sprite it poses (a new
    // sprite_index, sprite_delete, sprite_replace): this state must not be touched again.
    bool Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance);
    bool GetBoundingBox(SpriteBox* out, int32_t frame, float x, float y, float xscale, float yscale, float angle);
    bool CollidePoint(int32_t frame, float x, float y, float xs, float ys, float angle, float px, float py);
    bool CollideLine(int32_t frame, float x, float y, float xs, float ys, float angle, float x1, float y1, float x2,
                     float y2);
    bool CollideRectangle(int32_t frame, float x, float y, float xs, float ys, float angle, float x1, float y1,
                          float x2, float y2);
    bool CollideEllipse(int32_t frame, float x, float y, float xs, float ys, float angle, const SpriteBox& box);
    bool CollideSprite(int32_t frame, float x, float y, float xs, float ys, float angle, CSprite* sprite,
                       const SpriteBox& box, int32_t spriteFrame, float sx, float sy, float sxscale, float syscale,
                       float sangle);
    bool CollideSkeleton(int32_t frame, float x, float y, float xs, float ys, float angle, CSkeletonInstance* other,
                         int32_t oframe, float ox, float oy, float oxs, float oys, float oangle);

    int32_t lastFrame = 0;
    bool mustPose = false;
    bool drawCollision = false;
    float baseXScale = 1, baseYScale = 1;
    struct SpriteAttachment {
        std::unique_ptr<skel::Atlas> atlas;
        std::unique_ptr<skel::Attachment> attachment;
    };
    std::vector<SpriteAttachment> spriteAttachments;
    std::unique_ptr<skel::Skeleton> skeleton;
    skel::SkeletonBounds bounds;
    skel::Animation* currentAnimation = nullptr;
    std::unique_ptr<skel::AnimationStateData> stateData;
    std::unique_ptr<skel::AnimationState> state;
    skel::SkeletonData* data = nullptr;
    CSkeletonSprite* sprite = nullptr;

private:
    std::weak_ptr<const bool> spriteLifetime;
    // Ends with this state, for Pose to tell whether its own event deleted it.
    std::shared_ptr<const bool> lifetime = std::make_shared<const bool>(true);
    void Init(CSkeletonSprite* sprite);
    skel::Attachment* FindAttachment(int slotIndex, const std::string& name) const;
};

// The room speed frames are counted in: the current room's, 30 without one.
int32_t Skeleton_RoomSpeed();
// The instance whose default drawing or draw_self is under way (null otherwise).
extern CInstance* g_SkeletonDrawnInstance;
// The instance's state, made on first use when its sprite is a skeleton sprite.
CSkeletonInstance* Skeleton_StateOf(CInstance* instance);
