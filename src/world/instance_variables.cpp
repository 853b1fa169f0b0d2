/*
 * Exposes instance fields and a few game-wide values to scripts as named built-in variables. A
 * table pairs each name with a getter and an optional setter, and the registration function at the
 * end hands the rows to the variable registry in table order. Values cross as RValue: setters read
 * them through one conversion helper, getters write reals through another. Simple fields are
 * served by templates that take the member as an argument, while fields with dependent state go
 * through instance functions. Accessors that need an instance return false when given none.
 */
#include "world/instance_variables.h"
#include <cmath>
#include <string_view>
#include "assets/sprite.h"
#include "core/array.h"
#include "core/maths.h"
#include "core/value_convert.h"
#include "core/variables.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "physics/physics_variables.h"

int32_t g_AsyncLoadMap = -1;
int32_t g_DisplayAA = 0;
int64_t g_StepDeltaMicroseconds = 0;

namespace {

using Getter = bool (*)(CInstance*, int32_t, RValue*);
using Setter = bool (*)(CInstance*, int32_t, RValue*);

// Shared entry for incoming values, so the setters here all convert script values alike before
// narrowing or rounding.
double In(const RValue* in) { return Value_ToRealOrBool(*in); }

// round-f: narrowed to a float first.
int32_t RoundF(const RValue* in) { return Math_RoundSaturated(double(float(In(in)))); }

// Returns true unconditionally so that a getter can store its result and report success in one
// expression; a false result therefore means there was no instance, and the output was left
// untouched.
bool Out(RValue* out, double value)
{
    Value_SetReal(*out, value);
    return true;
}

// Plain fields.
template <float CInstance::*Field> bool GetFloat(CInstance* self, int32_t, RValue* out)
{
    if (!self) return false;
    return Out(out, self->*Field);
}
template <float CInstance::*Field> bool SetFloat(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    // Storage is single precision, so a value may read back slightly changed: 0.1 returns as about
    // 0.100000001.
    self->*Field = float(In(in));
    return true;
}
template <int32_t CInstance::*Field> bool GetInt(CInstance* self, int32_t, RValue* out)
{
    if (!self) return false;
    return Out(out, self->*Field);
}
template <int32_t CInstance::*Field> bool SetIntRoundF(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    // The fraction is rounded rather than cut off: 2.7 is stored as 3.
    self->*Field = RoundF(in);
    return true;
}
template <bool CInstance::*Field> bool GetFlag(CInstance* self, int32_t, RValue* out)
{
    if (!self) return false;
    return Out(out, self->*Field ? 1.0 : 0.0);
}
// flag-nz: set when round-f(value) is not 0.
template <bool CInstance::*Field> bool SetFlagNonZero(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    // Negative values count as set: -1 rounds to -1, which is not 0. A small fraction such as 0.3
    // rounds to 0 and clears the flag.
    self->*Field = RoundF(in) != 0;
    return true;
}
// flag: set when round(value) > 0.5.
template <bool CInstance::*Field> bool SetFlag(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    // Unlike SetFlagNonZero, a negative value clears the flag here. Under the default rounding
    // mode 0.6 becomes 1 and sets it, while 0.5 goes to the even neighbour 0 and clears it.
    self->*Field = std::nearbyint(In(in)) > 0.5;
    return true;
}
// Fields written through an instance setter taking a float.
template <void (*Set)(CInstance*, float)> bool SetThrough(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    // The function is a template argument, so each instantiation is a plain function that fits the
    // Setter pointer in the table. Writing the field directly would bypass whatever the instance
    // function does besides storing.
    Set(self, float(In(in)));
    return true;
}

bool SV_X(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    // The current y is passed back in, so only x is given a new value while the move still goes
    // through the common position function.
    Instance_SetPosition(self, float(In(in)), self->y);
    return true;
}
bool SV_Y(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    Instance_SetPosition(self, self->x, float(In(in)));
    return true;
}

// The && stops at a null instance, giving the same false result as the explicit checks elsewhere.
bool GV_ObjectIndex(CInstance* self, int32_t, RValue* out) { return self && Out(out, self->objectIndex); }
bool GV_Id(CInstance* self, int32_t, RValue* out) { return self && Out(out, self->id); }

// An index outside 0 to INSTANCE_ALARMS - 1 falls back to alarm 0 for reads and writes alike, so
// the alarm functions receive only valid indices. Writing alarm -1 thus changes alarm 0.
int AlarmIndex(int32_t index) { return index >= 0 && index < INSTANCE_ALARMS ? index : 0; }
bool GV_Alarm(CInstance* self, int32_t index, RValue* out)
{
    if (!self) return false;
    return Out(out, Instance_GetAlarm(self, AlarmIndex(index)));
}
bool SV_Alarm(CInstance* self, int32_t index, RValue* in)
{
    if (!self) return false;
    Instance_SetAlarm(self, AlarmIndex(index), RoundF(in));
    return true;
}

bool SV_Depth(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    float depth = float(In(in));
    // Compared after narrowing to float, the precision of the stored field, so assigning the same
    // depth again every step does not queue the instance.
    if (depth == self->depth) return true;
    self->depth = depth;
    // The field already holds the new depth at this point, so a script reads it back at once; the
    // list only records that the instance's depth changed.
    DeferredList_Add(g_DepthList, self);
    return true;
}

template <int32_t CInstance::*Side> bool GV_BBox(CInstance* self, int32_t, RValue* out)
{
    if (!self) return false;
    // Must come before the read: the side is a stored field, and this call brings it up to date
    // first.
    Instance_UpdateBoundingBox(self);
    return Out(out, self->*Side);
}

bool SV_SpriteIndex(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    Instance_SetSprite(self, RoundF(in));
    return true;
}

// Combines two fields in one value: -1 while the image speed is not 0, otherwise the current image
// index.
bool GV_ImageSingle(CInstance* self, int32_t, RValue* out)
{
    if (!self) return false;
    return Out(out, self->imageSpeed != 0 ? -1.0 : double(self->imageIndex));
}
bool SV_ImageSingle(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    double value = In(in);
    // A negative value restarts animation at speed 1, whatever the speed was before, and leaves
    // the index alone. Zero or more selects that image and stops it: writing 3 sets index 3 and
    // speed 0, so the getter then returns 3.
    if (value < 0) {
        self->imageSpeed = 1;
    } else {
        self->imageIndex = float(value);
        self->imageSpeed = 0;
    }
    return true;
}

bool GV_ImageNumber(CInstance* self, int32_t, RValue* out) { return self && Out(out, Instance_GetImageNumber(self)); }

// Sprite measures scaled by the instance's scale; 0 without a sprite.
template <int32_t CSprite::*Measure, float CInstance::*Scale> bool GV_SpriteMeasure(CInstance* self, int32_t, RValue* out)
{
    if (!self) return false;
    CSprite* sprite = Sprite_Get(self->spriteIndex);
    // The scale's sign is kept: a width of 32 at scale -2 gives -64.
    return Out(out, sprite ? double(sprite->*Measure) * double(self->*Scale) : 0.0);
}

bool GV_ImageBlend(CInstance* self, int32_t, RValue* out) { return self && Out(out, double(self->imageBlend)); }
bool SV_ImageBlend(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    // Rounding passes through float, which holds integers exactly up to 16777216, so any 24-bit
    // colour survives (0xFFFFFF is 16777215). A negative value wraps in the unsigned field: -1
    // reads back as 4294967295.
    self->imageBlend = uint32_t(RoundF(in));
    return true;
}

bool SV_MaskIndex(CInstance* self, int32_t, RValue* in)
{
    if (!self) return false;
    Instance_SetMask(self, RoundF(in));
    return true;
}

// This getter and the next three ignore the instance, so they succeed even when it is null.
bool GV_AsyncLoad(CInstance*, int32_t, RValue* out) { return Out(out, g_AsyncLoadMap); }
bool GV_DisplayAA(CInstance*, int32_t, RValue* out) { return Out(out, g_DisplayAA); }
bool GV_DeltaTime(CInstance*, int32_t, RValue* out) { return Out(out, double(g_StepDeltaMicroseconds)); }
bool GV_WebGLEnabled(CInstance*, int32_t, RValue* out) { return Out(out, 1.0); }

// One variable's registration entry; a null setter means the variable is supplied without a write
// function.
struct Row {
    const char* name;
    Getter getter;
    Setter setter;
};

using I = CInstance;
// Row order is registration order, so moving or inserting a row shifts the position of those after
// it.
const Row kRows[] = {
    {"x", GetFloat<&I::x>, SV_X},
    {"y", GetFloat<&I::y>, SV_Y},
    {"xprevious", GetFloat<&I::xprevious>, SetFloat<&I::xprevious>},
    {"yprevious", GetFloat<&I::yprevious>, SetFloat<&I::yprevious>},
    {"xstart", GetFloat<&I::xstart>, SetFloat<&I::xstart>},
    {"ystart", GetFloat<&I::ystart>, SetFloat<&I::ystart>},
    {"hspeed", GetFloat<&I::hspeed>, SetThrough<Instance_SetHSpeed>},
    {"vspeed", GetFloat<&I::vspeed>, SetThrough<Instance_SetVSpeed>},
    {"direction", GetFloat<&I::direction>, SetThrough<Instance_SetDirection>},
    {"speed", GetFloat<&I::speed>, SetThrough<Instance_SetSpeed>},
    {"friction", GetFloat<&I::friction>, SetFloat<&I::friction>},
    {"gravity", GetFloat<&I::gravity>, SetFloat<&I::gravity>},
    {"gravity_direction", GetFloat<&I::gravityDirection>, SetFloat<&I::gravityDirection>},
    {"object_index", GV_ObjectIndex, nullptr},
    {"id", GV_Id, nullptr},
    {"alarm", GV_Alarm, SV_Alarm},
    {"solid", GetFlag<&I::solid>, SetFlagNonZero<&I::solid>},
    {"visible", GetFlag<&I::visible>, SetFlagNonZero<&I::visible>},
    {"persistent", GetFlag<&I::persistent>, SetFlagNonZero<&I::persistent>},
    {"depth", GetFloat<&I::depth>, SV_Depth},
    {"bbox_left", GV_BBox<&I::bboxLeft>, nullptr},
    {"bbox_right", GV_BBox<&I::bboxRight>, nullptr},
    {"bbox_top", GV_BBox<&I::bboxTop>, nullptr},
    {"bbox_bottom", GV_BBox<&I::bboxBottom>, nullptr},
    {"sprite_index", GetInt<&I::spriteIndex>, SV_SpriteIndex},
    {"image_index", GetFloat<&I::imageIndex>, SetFloat<&I::imageIndex>},
    {"image_single", GV_ImageSingle, SV_ImageSingle},
    {"image_number", GV_ImageNumber, nullptr},
    {"sprite_width", GV_SpriteMeasure<&CSprite::width, &I::imageXScale>, nullptr},
    {"sprite_height", GV_SpriteMeasure<&CSprite::height, &I::imageYScale>, nullptr},
    {"sprite_xoffset", GV_SpriteMeasure<&CSprite::xOrigin, &I::imageXScale>, nullptr},
    {"sprite_yoffset", GV_SpriteMeasure<&CSprite::yOrigin, &I::imageYScale>, nullptr},
    {"image_xscale", GetFloat<&I::imageXScale>, SetThrough<Instance_SetImageXScale>},
    {"image_yscale", GetFloat<&I::imageYScale>, SetThrough<Instance_SetImageYScale>},
    {"image_angle", GetFloat<&I::imageAngle>, SetThrough<Instance_SetImageAngle>},
    {"image_alpha", GetFloat<&I::imageAlpha>, SetFloat<&I::imageAlpha>},
    {"image_blend", GV_ImageBlend, SV_ImageBlend},
    {"image_speed", GetFloat<&I::imageSpeed>, SetFloat<&I::imageSpeed>},
    {"mask_index", GetInt<&I::maskIndex>, SV_MaskIndex},
    {"path_index", GetInt<&I::pathIndex>, nullptr},
    {"path_position", GetFloat<&I::pathPosition>, SetThrough<Instance_SetPathPosition>},
    {"path_positionprevious", GetFloat<&I::pathPositionPrevious>,
     SetThrough<Instance_SetPathPositionPrevious>},
    {"path_speed", GetFloat<&I::pathSpeed>, SetThrough<Instance_SetPathSpeed>},
    {"path_scale", GetFloat<&I::pathScale>, SetFloat<&I::pathScale>},
    {"path_orientation", GetFloat<&I::pathOrientation>, SetFloat<&I::pathOrientation>},
    {"path_endaction", GetInt<&I::pathEndAction>, SetIntRoundF<&I::pathEndAction>},
    {"timeline_index", GetInt<&I::timelineIndex>, SetIntRoundF<&I::timelineIndex>},
    {"timeline_position", GetFloat<&I::timelinePosition>, SetFloat<&I::timelinePosition>},
    {"timeline_speed", GetFloat<&I::timelineSpeed>, SetFloat<&I::timelineSpeed>},
    {"timeline_running", GetFlag<&I::timelineRunning>, SetFlag<&I::timelineRunning>},
    {"timeline_loop", GetFlag<&I::timelineLoop>, SetFlag<&I::timelineLoop>},
    {"async_load", GV_AsyncLoad, nullptr},
    {"display_aa", GV_DisplayAA, nullptr},
    {"delta_time", GV_DeltaTime, nullptr},
    {"webgl_enabled", GV_WebGLEnabled, nullptr},
};

} // namespace

void Variable_RegisterInstanceBuiltIns()
{
    // The phy_* variables come between async_load and display_aa.
    for (const Row& row : kRows) {
        // The display_aa row also serves as the marker for the physics variables: renaming or
        // removing it would leave them unregistered, and moving it would move them too. The
        // string_view makes this a comparison of text, not of pointers.
        if (std::string_view(row.name) == "display_aa") Physics_RegisterInstanceVariables();
        Variable_RegisterBuiltIn(row.name, row.getter, row.setter);
    }
}
