#include "game/native_code.h"
#include <vector>
#include "core/random.h"
#include "core/variables.h"
#include "script/errors.h"
#include "script/native_bridge.h"
#include "world/instance.h"
#include "world/instance_commands.h"

namespace demo {
namespace {
constexpr int32_t NO_ARRAY_INDEX = int32_t(0x80000000u);
}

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
    if (WithIterator_Begin(&with, &self, &other, ToInt(target)) > 0) {
        do {
            Instance_DestroyForCode(self);
        } while (WithIterator_Next(&with, &self));
    }
    WithIterator_End(&with, &self, &other);
}

}  // namespace demo
