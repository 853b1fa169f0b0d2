// The built-ins that Math_RegisterBuiltins enters in its one fixed order: the maths family
// itself (maths_builtins.cpp), the text family (string_builtins.cpp) and the array family
// (array_builtins.cpp). Declared here so the registrar's table can name them all.
#pragma once
#include "core/builtins.h"

// The call path gives every built-in at least its registered number of arguments, the missing
// ones undefined (Function_Invoke); a family's wrapper reads them in place through this view.
struct ArgsAtLeast {
    RValue* args;
    ArgsAtLeast(RValue* given, int /*argc*/, int /*need*/) : args(given) {}
};

#define TEXT_BUILTINS(X) \
    X(F_String) X(F_StringFormat) X(F_Chr) X(F_AnsiChar) X(F_Ord) X(F_StringLength) \
    X(F_StringPos) X(F_StringCopy) X(F_StringCharAt) X(F_StringOrdAt) X(F_StringByteLength) \
    X(F_StringByteAt) X(F_StringSetByteAt) X(F_StringDelete) X(F_StringInsert) X(F_StringLower) \
    X(F_StringUpper) X(F_StringRepeat) X(F_StringLetters) X(F_StringDigits) \
    X(F_StringLettersDigits) X(F_StringReplace) X(F_StringReplaceAll) X(F_StringCount)

#define ARRAY_BUILTINS(X) \
    X(F_ArrayLength1D) X(F_ArrayLength2D) X(F_ArrayHeight2D) X(F_ArrayGet) X(F_ArraySet) \
    X(F_ArraySetPre) X(F_ArraySetPost) X(F_ArrayGet2D) X(F_ArraySet2D) X(F_ArraySet2DPre) \
    X(F_ArraySet2DPost)

#define DECLARE_BUILTIN(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
TEXT_BUILTINS(DECLARE_BUILTIN)
ARRAY_BUILTINS(DECLARE_BUILTIN)
#undef DECLARE_BUILTIN
