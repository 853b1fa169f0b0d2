// Array objects: elements live in an element store (a second script object in value slot 1
// whose value slots are the elements), "length" is an accessor, keys that are not element
// indices become keyed entries of the named list. Also the Array natives that sit on the store
// and the sort behind Array.prototype.sort.
#pragma once
#include <cstdint>
#include "core/value.h"

struct ZLObjectBase;
struct CInstance;

// Indices and lengths at or above this throw RangeError "Invalid array length".
constexpr int64_t JS_ARRAY_MAX_LENGTH = int64_t(1) << 24;

// True for an object whose "[[Class]]" is "Array".
bool JS_IsArrayObject(ZLObjectBase* object);
// The element store of an Array or Arguments object (its slot 1 object), or null.
ZLObjectBase* JS_ElementStoreOf(ZLObjectBase* object);
// A new element store of count holes.
ZLObjectBase* JS_NewElementStore(int32_t count);
bool JS_ElementStore_Set(ZLObjectBase* store, int64_t index, const RValue& value);

// True for a number key (any number kind) with a non-negative integral value.
bool JS_ElementIndexOf(const RValue& key, int64_t& index);
// True for a name made only of decimal digits (the empty name is index 0); index its value.
bool JS_IsIndexName(const char* name, int64_t& index);

bool JS_Array_GetByValue(const RValue& array, const RValue& key, RValue& out);
void JS_Array_PutByValue(const RValue& array, const RValue& key, const RValue& value);
void JS_Array_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name);
int JS_Array_DefineOwnProperty(ZLObjectBase* object, const char* name, const RValue& descriptor, bool throwFlag);
void JS_Array_PutByName(ZLObjectBase* object, const RValue& value, const char* name);

// result becomes a new Array of count holes.
void JS_NewArray(RValue& result, int64_t count);

void JS_Array_GetLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_SetLength(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_isArray(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Prototype_indexOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Prototype_lastIndexOf(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Prototype_unshift(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Array_Prototype_toString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Abort codes of the sort: an exception is pending, a comparison failed.
enum : int { JS_SORT_PENDING = -4, JS_SORT_FAILED = -5 };
using JSSortCompareFn = int (*)(void* context, const RValue& x, const RValue& y);
// Sorts values[first..last] in place; 0 or an abort code.
int JS_QuickSort(RValue* values, int64_t first, int64_t last, void* context, JSSortCompareFn compare);
// context: the compare function value (an RValue*).
int JS_SortCompareUser(void* context, const RValue& x, const RValue& y);
// context: the compare function prepared once for the whole sort (a JSPreparedCall*).
int JS_SortComparePrepared(void* context, const RValue& x, const RValue& y);
int JS_SortCompareDefault(void* context, const RValue& x, const RValue& y);
int JS_SortStatus(int status);
// Sorts an element store's present elements (holes last) through counted copies, so a
// comparison that changes the array never reaches freed slots; 0 or an abort code.
int JS_SortElementStore(ZLObjectBase* store, void* context, JSSortCompareFn compare);
