// The skeleton_* and draw_skeleton* built-ins: each reads its arguments and calls one skeleton
// operation on the calling instance's state or on the named skeleton sprite.
#include "assets/skeleton_sprite.h"
#include "assets/sprite.h"
#include "core/arg_reader.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/ds_tables.h"
#include "world/error_report.h"
#include "world/instance.h"

namespace {

using A = ArgReader;

// Turns script calls into skeleton operations. One group of functions works on the calling
// instance: a macro builds the argument reader, fetches that instance's skeleton state and returns
// early with a fallback result when there is none. The drawing and listing functions instead take
// a sprite index as their first argument and resolve it to a skeleton sprite. No state is kept
// here; the table at the end ties each function to its script name and argument count, and is
// handed over in one registration call.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
// The calling instance's skeleton, or return with the initial result.
#define STATE(n, initial)                                          \
    A a(args, argc, n);                                            \
    (void)a;                                                       \
    Value_SetReal(result, initial);                                \
    CSkeletonInstance* sk = self ? Instance_GetSkeleton(self) : nullptr; \
    if (!sk) return
// The text variant writes a result only when there is no state, so a function using it must set
// the string itself. Both macros declare a and sk and can return, so they belong at the top level
// of a function body and not under an unbraced if.
#define STRING_STATE(n)                                            \
    A a(args, argc, n);                                            \
    (void)a;                                                       \
    CSkeletonInstance* sk = self ? Instance_GetSkeleton(self) : nullptr; \
    if (!sk) {                                                     \
        Value_SetString(result, "");                               \
        return;                                                    \
    }

const char* S(RValue* args, int i) { return Arg_GetString(args, i); }

// The skeleton sprite named by the first argument, or null.
CSkeletonSprite* SkeletonSprite(RValue* args)
{
    // An index with no sprite, a sprite of another kind and a skeleton sprite without loaded
    // skeleton data all give null, so callers need a single check.
    CSprite* sprite = Sprite_Get(Arg_GetInt32(args, 0));
    return sprite && sprite->kind == SPRITE_SKELETON && sprite->skeleton ? sprite->skeleton : nullptr;
}

// The image index goes back to 0 because Pose takes its place in the animation from the frame
// number. The result 1 tells that the instance has a skeleton; an unknown name changes no
// animation and still gives 1.
BUILTIN(F_SkeletonAnimationSet)
{
    STATE(1, 0);
    sk->SetAnimation(S(a.pad.args, 0));
    self->imageIndex = 0;
    Value_SetReal(result, 1);
}

// Unlike the plain setter this leaves imageIndex alone, even for track 0, and answers -1 rather
// than 0 when there is no skeleton.
BUILTIN(F_SkeletonAnimationSetExt)
{
    STATE(2, -1);
    sk->SetAnimationExt(S(a.pad.args, 0), a.I(1));
    Value_SetReal(result, 1);
}

BUILTIN(F_SkeletonAnimationGet)
{
    STRING_STATE(0);
    Value_SetString(result, sk->GetAnimation(0));
}

// With any argument count other than one the track falls back to 0, which makes it equal to the
// plain getter.
BUILTIN(F_SkeletonAnimationGetExt)
{
    STRING_STATE(1);
    Value_SetString(result, sk->GetAnimation(argc == 1 ? a.I(0) : 0));
}

// The duration is in seconds. An unknown name gives 0 and a console warning.
BUILTIN(F_SkeletonAnimationGetDuration)
{
    STATE(1, 0);
    Value_SetReal(result, sk->GetAnimationDuration(S(a.pad.args, 0)));
}

// The result stays 0 whether or not a track was cleared.
BUILTIN(F_SkeletonAnimationClear)
{
    STATE(1, 0);
    sk->ClearTrack(a.I(0));
}

BUILTIN(F_SkeletonAnimationMix)
{
    STATE(3, -1);
    sk->SetAnimationMix(S(a.pad.args, 0), S(a.pad.args, 1), a.F(2));
    Value_SetReal(result, 1);
}

// Changing the skin also puts the slots back to their setup pose, so attachments chosen earlier by
// script have to be set again afterwards.
BUILTIN(F_SkeletonSkinSet)
{
    STATE(1, -1);
    sk->SetSkin(S(a.pad.args, 0));
    Value_SetReal(result, 1);
}

BUILTIN(F_SkeletonSkinGet)
{
    STRING_STATE(0);
    Value_SetString(result, sk->GetSkin());
}

BUILTIN(F_SkeletonAttachmentSet)
{
    STATE(2, -1);
    const RValue& which = a.pad.args[1];
    const char* name = nullptr;
    // A number is read as a sprite index and replaced by that sprite's name, which must then match
    // an attachment name. An index without a sprite, such as -1, becomes null, and null empties
    // the slot.
    if (which.kind == VALUE_REAL) {
        const int32_t sprite = a.I(1);
        name = Sprite_Exists(sprite) ? Sprite_GetName(sprite) : nullptr;
    } else {
        name = S(a.pad.args, 1);
    }
    sk->SetAttachment(S(a.pad.args, 0), name);
    Value_SetReal(result, 1);
}

BUILTIN(F_SkeletonAttachmentGet)
{
    STRING_STATE(1);
    Value_SetString(result, sk->GetAttachment(S(a.pad.args, 0)));
}

// Only makes the attachment available under its name; it shows once the attachment setter puts
// that name on a slot. A missing sprite or a negative frame keeps the result at -1.
BUILTIN(F_SkeletonAttachmentCreate)
{
    STATE(8, -1);
    const int32_t sprite = a.I(1), frame = a.I(2);
    if (!Sprite_Exists(sprite) || frame < 0) return;
    sk->CreateAttachment(S(a.pad.args, 0), sprite, frame, a.F(3), a.F(4), a.F(5), a.F(6), a.F(7));
    Value_SetReal(result, 1);
}

// The flag is read when the instance itself is drawn, where it adds the bounds outlines on top of
// the skeleton.
BUILTIN(F_SkeletonCollisionDrawSet)
{
    STATE(1, -1);
    sk->drawCollision = a.B(0);
    Value_SetReal(result, 1);
}

// The second argument is a map index: the getters fill that map and the setters read from it. The
// result is 1 on success, 0 when the bone or map is missing and -1 when the instance has no
// skeleton.
#define BONE_BUILTIN(fn, op)                                             \
    BUILTIN(fn)                                                          \
    {                                                                    \
        STATE(2, -1);                                                    \
        Value_SetReal(result, sk->op(S(a.pad.args, 0), a.I(1)) ? 1 : 0); \
    }
BONE_BUILTIN(F_SkeletonBoneDataGet, GetBoneData)
BONE_BUILTIN(F_SkeletonBoneDataSet, SetBoneData)
BONE_BUILTIN(F_SkeletonBoneStateGet, GetBoneState)
BONE_BUILTIN(F_SkeletonBoneStateSet, SetBoneState)

BUILTIN(F_DrawSkeleton)
{
    // Passing self makes the sprite pose the caller's own skeleton state when it has one, so this
    // call can change that instance's animation and skin. The result is -1 even after a successful
    // draw.
    A a(args, argc, 11);
    Value_SetReal(result, -1);
    CSkeletonSprite* s = SkeletonSprite(a.pad.args);
    if (!s) return;
    s->Draw(S(a.pad.args, 1), S(a.pad.args, 2), a.I(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.C(9), a.F(10),
            self);
}

BUILTIN(F_DrawSkeletonTime)
{
    // The fourth argument is a time in seconds instead of a frame. Self is not passed on, so the
    // caller's own state is left untouched.
    A a(args, argc, 11);
    Value_SetReal(result, -1);
    CSkeletonSprite* s = SkeletonSprite(a.pad.args);
    if (!s) return;
    s->DrawTime(S(a.pad.args, 1), S(a.pad.args, 2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.C(9), a.F(10));
}

BUILTIN(F_DrawSkeletonCollision)
{
    A a(args, argc, 9);
    Value_SetReal(result, -1);
    CSkeletonSprite* s = SkeletonSprite(a.pad.args);
    if (!s) return;
    s->DrawCollision(S(a.pad.args, 1), a.I(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7));
}

// The three list built-ins share their checks; `what` names the built-in in the message.
void FillList(RValue& result, RValue* args, int argc, const char* what,
              void (CSkeletonSprite::*fill)(int32_t) const)
{
    // The sprite is checked before the list, so with both wrong only the sprite is reported. The
    // result stays -1 on success too; the output is what the member function appends to the list.
    A a(args, argc, 2);
    Value_SetReal(result, -1);
    CSkeletonSprite* s = SkeletonSprite(a.pad.args);
    if (!s) {
        std::string text = std::string(what) + ": Sprite is not a Skeleton";
        Error_Report(text.c_str(), false);
        return;
    }
    const int32_t list = a.I(1);
    if (!Ds_Lists().Get(list)) {
        Ds_ReportMissing();
        return;
    }
    (s->*fill)(list);
}

BUILTIN(F_SkeletonAnimationList)
{
    (void)self;
    FillList(result, args, argc, "skeleton_animation_list", &CSkeletonSprite::GetAnimationList);
}
BUILTIN(F_SkeletonSkinList)
{
    (void)self;
    FillList(result, args, argc, "skeleton_skin_list", &CSkeletonSprite::GetSkinList);
}
BUILTIN(F_SkeletonSlotData)
{
    (void)self;
    FillList(result, args, argc, "skeleton_slot_map", &CSkeletonSprite::GetSlotData);
}

// The number in each row equals the count its function gives to the argument reader, so the two
// must be changed together.
constexpr BuiltinRow kSkeletonBuiltins[] = {
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1, false},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0, false},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1, false},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3, false},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2, false},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1, false},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1, false},
    {"skeleton_skin_set", F_SkeletonSkinSet, 1, false},
    {"skeleton_skin_get", F_SkeletonSkinGet, 0, false},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2, false},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 1, false},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8, false},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1, false},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2, false},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2, false},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2, false},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2, false},
    {"draw_skeleton", F_DrawSkeleton, 11, false},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11, false},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9, false},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2, false},
    {"skeleton_skin_list", F_SkeletonSkinList, 2, false},
    {"skeleton_slot_data", F_SkeletonSlotData, 2, false},
};

}  // namespace

void Skeleton_RegisterBuiltins() { Function_AddTable(kSkeletonBuiltins); }
