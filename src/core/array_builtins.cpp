// The array built-ins: lengths, reads and in-place writes by packed index, and the pre/post
// forms that compiled increments use. Writes go straight to the shared array (every holder
// sees them); the copy-on-write rule belongs to variable assignment, not to these.
#include "core/args.h"
#include "core/array.h"
#include "core/maths_builtins.h"

namespace {

inline bool IsArray(const RValue& v) { return v.kind == VALUE_ARRAY && v.arr != nullptr; }


// The element at a packed index copied into result, or real 0 when it is not there.
void ReadOld(RValue& result, const RValue& array, int32_t index)
{
    Value_SetReal(result, 0.0);
    if (const RValue* old = Array_Element(array, Array_IndexRow(index), Array_IndexColumn(index)))
        Value_Assign(result, *old);
}

enum class Store { Plain, Pre, Post };

void StoreAt(RValue& result, RValue& array, int32_t index, const RValue& value, Store form)
{
    if (form == Store::Post) ReadOld(result, array, index);
    // The stored value is copied before the store, so storing an element of this same array
    // never reads a slot that the store has just released or moved.
    RValue source = Value_Undefined();
    Value_Assign(source, value);
    Array_SetElement(array, source, index);
    if (form == Store::Pre) Value_Assign(result, source);
    Value_Release(source);
}

} // namespace


void F_ArrayLength1D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double length = 0;
    if (IsArray(args[0]) && args[0].arr->rows) length = args[0].arr->rows[0].length;
    Value_SetReal(result, length);
}

void F_ArrayLength2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double length = 0;
    if (IsArray(args[0])) {
        int32_t row = Arg_GetInt32(args, 1);
        // A negative row names no row: 0, like a row past the end.
        if (row >= 0 && row < args[0].arr->rowCount) length = args[0].arr->rows[row].length;
    }
    Value_SetReal(result, length);
}

void F_ArrayHeight2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double height = 0;
    if (argc == 1 && IsArray(args[0])) height = args[0].arr->rowCount;
    Value_SetReal(result, height);
}

void F_ArrayGet(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_SetReal(result, 0.0);
    if (!IsArray(args[0])) return;
    Value_GetIndexed(result, args[0], Array_GivenIndex(Arg_GetInt32(args, 1)));
}

namespace {

void Set1D(RValue& result, int argc, RValue* args, Store form)
{
    Value_SetReal(result, 0.0);
    if (argc != 3 || !IsArray(args[0])) return;
    StoreAt(result, args[0], Arg_GetInt32(args, 1), args[2], form);
}

void Set2D(RValue& result, int argc, RValue* args, Store form)
{
    Value_SetReal(result, 0.0);
    if (argc != 4 || !IsArray(args[0])) return;
    int32_t row = Arg_GetInt32(args, 1);
    int32_t column = Arg_GetInt32(args, 2);
    StoreAt(result, args[0], Array_PackIndex(row, column), args[3], form);
}

} // namespace

void F_ArraySet(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Set1D(result, argc, args, Store::Plain); }
void F_ArraySetPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Set1D(result, argc, args, Store::Pre); }
void F_ArraySetPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Set1D(result, argc, args, Store::Post); }
void F_ArraySet2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Set2D(result, argc, args, Store::Plain); }
void F_ArraySet2DPre(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Set2D(result, argc, args, Store::Pre); }
void F_ArraySet2DPost(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Set2D(result, argc, args, Store::Post); }

void F_ArrayGet2D(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Value_SetReal(result, 0.0);
    if (argc != 3 || !IsArray(args[0])) return;
    int32_t row = Arg_GetInt32(args, 1);
    int32_t column = Arg_GetInt32(args, 2);
    Value_GetIndexed(result, args[0], Array_GivenIndex(Array_PackIndex(row, column)));
}
