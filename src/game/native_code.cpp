/*
 * Gives the demo's event functions their access to variables, builtins and other instances, and
 * holds the mouse-drag steps of a controller. Slots of self are reached directly, built-in
 * variables by the id in g_Variables, and other instances through a target number cut to an
 * integer. Controller_TrackDrag records the drag's two ends in slots of self, and
 * Controller_StartFigure turns them into a new instance.
 */
#include "game/native_code.h"
#include <vector>
#include "core/maths.h"
#include "core/random.h"
#include "core/variables.h"
#include "script/errors.h"
#include "script/native_bridge.h"
#include "world/instance.h"
#include "world/instance_commands.h"

namespace demo {
namespace {
// The lowest int32_t, passed as array index when a variable is accessed as a whole.
constexpr int32_t NO_ARRAY_INDEX = int32_t(0x80000000u);
}

// Takes at most 8 arguments, the size of the pointer array. The returned reference is the caller's
// own result, which CallNum reads as a number.
RValue& Call(RValue& result, CInstance* self, CInstance* other, Fn fn, std::initializer_list<RValue> args)
{
    // The arguments are the caller's own values, passed by address; the bridge copies them
    // without taking references.
    RValue* pointers[8];
    int32_t argc = 0;
    for (const RValue& arg : args) pointers[argc++] = const_cast<RValue*>(&arg);
    Builtin_CallByIndex(self, other, &result, argc, g_Builtins[fn].index, pointers);
    return result;
}

double CallNum(RValue& result, CInstance* self, CInstance* other, Fn fn, std::initializer_list<RValue> args)
{
    return Num(Call(result, self, other, fn, args));
}

RValue& SlotRef(CInstance* self, Slot slot)
{
    return self->slots[slot];
}

void SetNum(CInstance* self, Slot slot, double value)
{
    Value_SetReal(self->slots[slot], value);
}

void Assign(CInstance* self, Slot slot, const RValue& value)
{
    Value_Assign(self->slots[slot], value);
}

double GetBuiltin(CInstance* self, Var var)
{
    RValue v = Value_Undefined();
    Variable_GetById(self, g_Variables[var].id, NO_ARRAY_INDEX, v);
    // The number is taken out before the release, as v may not be read afterwards.
    double d = Num(v);
    Value_Release(v);
    return d;
}

void SetBuiltin(CInstance* self, Var var, double value)
{
    Variable_SetById(self, g_Variables[var].id, NO_ARRAY_INDEX, Value_Real(value));
}

double GetOn(double target, Slot slot)
{
    RValue v = Value_Undefined();
    Variable_GetSlotOnTarget(ToInt(target), slot, NO_ARRAY_INDEX, v);
    double d = Num(v);
    Value_Release(v);
    return d;
}

void SetOn(double target, Slot slot, double value)
{
    Variable_SetSlotOnTarget(ToInt(target), slot, NO_ARRAY_INDEX, Value_Real(value));
}

double GetBuiltinOn(double target, Var var)
{
    RValue v = Value_Undefined();
    Variable_GetOnTarget(ToInt(target), g_Variables[var].id, NO_ARRAY_INDEX, v);
    double d = Num(v);
    Value_Release(v);
    return d;
}

// Reads, adds and writes back. The random number is drawn before the kind is checked, so the
// generator moves on even when a string ends in the error. A real 10 with a draw of 3.5 becomes
// 13.5; kinds other than real and string are written back unchanged.
void AddRandomOn(double target, Slot slot, double amount)
{
    RValue v = Value_Undefined();
    Variable_GetSlotOnTarget(ToInt(target), slot, NO_ARRAY_INDEX, v);
    double add = Math_Random(amount);
    uint32_t kind = v.kind & KIND_MASK;
    if (kind == VALUE_STRING) {
        Value_Release(v);
        Error_Runtime("unable to add a number to string");
        return;
    }
    if (kind == VALUE_REAL) v.real += add;
    Variable_SetSlotOnTarget(ToInt(target), slot, NO_ARRAY_INDEX, v);
    Value_Release(v);
}

// Red sits in the low byte: red 16, green 32, blue 64 give 16 + 8192 + 4194304 = 4202512. Separate
// statements fix the draw order as blue, green, red; inside one expression C++ would leave it
// open.
double RandomColour()
{
    int32_t blue = ToInt(Math_Random(255));
    int32_t green = ToInt(Math_Random(255));
    int32_t red = ToInt(Math_Random(255));
    return double((red & 0xFF) | ((green & 0xFF) << 8) | ((blue & 0xFF) << 16));
}

void DestroyTarget(CInstance* self, CInstance* other, double target)
{
    VMWithIterator with;
    // The iterator changes the local self and other, so the caller's pointers stay as they were.
    // WithIterator_End runs even when no instance matched.
    if (WithIterator_Begin(&with, &self, &other, ToInt(target)) > 0) {
        do {
            Instance_DestroyForCode(self);
        } while (WithIterator_Next(&with, &self));
    }
    WithIterator_End(&with, &self, &other);
}

bool Controller_TrackDrag(Frame& frame, CInstance* self, CInstance* other, RValue& result, double button)
{
    frame.Line(2);
    if (!Eq(CallNum(result, self, other, F_mouse_check_button, {Value_Real(button)}), 1)) return false;
    frame.Line(4);
    SetNum(self, S_mx, GetBuiltin(self, V_mouse_x));
    frame.Line(5);
    SetNum(self, S_my, GetBuiltin(self, V_mouse_y));
    frame.Line(8);
    // NONE in startPosX means no drag has begun. Held first at (100, 50) and then at (160, 130),
    // the first call stores the start and the second the end.
    if (Eq(Get(self, S_startPosX), NONE)) {
        frame.Line(10);
        Assign(self, S_startPosX, SlotRef(self, S_mx));
        frame.Line(11);
        Assign(self, S_startPosY, SlotRef(self, S_my));
    } else {
        frame.Line(15);
        Assign(self, S_endPosX, SlotRef(self, S_mx));
        frame.Line(16);
        Assign(self, S_endPosY, SlotRef(self, S_my));
    }
    return true;
}

bool Controller_StartFigure(Frame& frame, CInstance* self, CInstance* other, RValue& result, Slot pieces,
                            int32_t object)
{
    frame.Line(21);
    // Both coordinates must differ, so a purely horizontal or vertical drag creates nothing;
    // neither does a list already holding 1000 pieces.
    if (!(Lt(CallNum(result, self, other, F_ds_list_size, {SlotRef(self, pieces)}), 1000) &&
          !Eq(Get(self, S_startPosX), Get(self, S_endPosX)) && !Eq(Get(self, S_startPosY), Get(self, S_endPosY)) &&
          !Eq(Get(self, S_startPosX), NONE) && !Eq(Get(self, S_endPosX), NONE)))
        return false;
    double sx = Get(self, S_startPosX), sy = Get(self, S_startPosY);
    frame.Line(23);
    SetNum(self, S_ins, Instance_CreateForCode(float(sx), float(sy), object));
    double ins = Get(self, S_ins);
    frame.Line(24);
    SetNum(self, S_color, RandomColour());
    frame.Line(25);
    SetOn(ins, S_color, Get(self, S_color));
    double dx = Get(self, S_endPosX) - sx, dy = Get(self, S_endPosY) - sy;
    frame.Line(27);
    // The drag's length becomes the radius: from (100, 50) to (160, 130), dx = 60 and dy = 80 give
    // 100.
    SetOn(ins, S_r, CallNum(result, self, other, F_point_distance,
                            {Value_Real(0), Value_Real(0), Value_Real(dx), Value_Real(dy)}));
    frame.Line(29);
    // The angle stays on self; the new instance does not receive it here.
    SetNum(self, S_firstAngle, Math_PointDirection(0, 0, float(dx), float(dy)));
    return true;
}

}  // namespace demo
