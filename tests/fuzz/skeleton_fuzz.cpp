// libFuzzer target: skeleton files from games and folders (an atlas text, a zero byte, then
// the skeleton JSON) read or are refused with a reason, never a memory fault; what reads is
// posed, animated, mixed and bounded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include "assets/skeleton/kit.h"

// Parsing, posing and geometry run in one pass, each stage using what the one before built; input
// refused by either reader ends the run early with 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* split = static_cast<const uint8_t*>(memchr(data, 0, size));
    const size_t atlasLength = split ? size_t(split - data) : size;
    std::string error;
    // The page callback opens no image; it only sets a width of 64.
    auto atlas = skel::Atlas_Read(reinterpret_cast<const char*>(data), atlasLength, "",
                                  [](skel::AtlasPage& page, const std::string&) { page.width = 64; }, &error);
    // Without a zero byte atlasLength equals size, and the JSON length below would wrap around.
    if (!atlas || !split) return 0;
    const char* json = reinterpret_cast<const char*>(split + 1);
    // With size 10 and the zero at index 4, the atlas is 4 bytes and the JSON 5, from index 5.
    auto skeletonData = skel::SkeletonJson_Read(json, size - atlasLength - 1, atlas.get(), 1.0f, &error);
    if (!skeletonData) return 0;
    skel::Skeleton skeleton(skeletonData.get());
    skel::AnimationStateData mixes(skeletonData.get());
    skel::AnimationState state(&mixes);
    for (size_t i = 0; i < skeletonData->animations.size() && i < 4; ++i) {
        if (i > 0) mixes.SetMix(skeletonData->animations[i - 1].get(), skeletonData->animations[i].get(), 0.5f);
        // Animations 0 and 2 go on track 0, 1 and 3 on track 1.
        state.SetAnimation(int(i % 2), skeletonData->animations[i].get(), true);
        state.Update(0.3f);
        state.Apply(skeleton);
    }
    // Each skin replaces the one before, so the last stays set for the steps below.
    for (auto& skin : skeletonData->skins) skeleton.SetSkin(skin.get());
    skeleton.SetSlotsToSetupPose();
    skeleton.UpdateWorldTransform();
    skel::SkeletonBounds bounds;
    bounds.Update(skeleton, true);
    bounds.ContainsPoint(1, 2);
    bounds.IntersectsSegment(-5, -5, 5, 5);
    std::vector<float> vertices;
    for (const skel::Slot& slot : skeleton.slots) {
        if (!slot.attachment) continue;
        // Two floats per vertex, plus 8 for a region's four corners: a vertexCount of 5 gives 18.
        vertices.resize(size_t(slot.attachment->vertexCount) * 2 + 8);
        if (slot.attachment->kind == skel::ATTACH_REGION)
            skel::RegionAttachment_ComputeWorldVertices(*slot.attachment, *slot.bone, vertices.data());
        else
            skel::VertexAttachment_ComputeWorldVertices(*slot.attachment, slot, vertices.data());
    }
    return 0;
}
