// The built-in function registry: every script-callable function, by name and by index.
#pragma once
#include <cstdint>
#include "core/value.h"

struct CInstance;

// Every built-in: (result, self, other, argument count, arguments).
using BuiltinFn = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// A one-argument built-in's value for a finite real argument, for a caller that has one in hand
// (the run loop's call): the same real the built-in gives it (flags 0), with nothing reported
// and no other effect; false where the built-in must run itself (an argument it reports on).
using BuiltinReal1 = bool (*)(double x, double& result);

struct BuiltinFunction {
    char name[64];
    BuiltinFn function;
    int32_t argCount;   // -1 = any number; a call with fewer reads the missing ones as undefined
    uint8_t flag;
    int32_t reserved;
    BuiltinReal1 real1;   // null: none (and whenever the function is replaced)
    // Given self and other as they are, script objects included (the object model's own helpers,
    // the variable_local_* family); every other built-in is given instances only.
    bool anySelf;
};

constexpr int32_t SCRIPT_ID_BASE = 100000;
constexpr int32_t SCRIPT_EXECUTE_ID = 499999;
constexpr int32_t EXTENSION_ID_BASE = 500000;

int Function_Add(const char* name, BuiltinFn function, int argCount, bool flag);
void Function_SetDirect(const char* name, BuiltinFn function);
bool Function_Find(const char* name, int* outId);
bool Function_GetEntry(int index, const char** outName, BuiltinFn* outFunction, int* outArgCount, bool* outFlag);
int Function_Count();
int Function_Capacity();
// The registry (written only by Function_Add and Function_FreeAll): read inline, since the
// run loop looks a built-in up on every call.
extern BuiltinFunction* g_BuiltinTable;
extern int g_BuiltinCount;
inline const BuiltinFunction* Function_Entry(int index)
{
    return uint32_t(index) < uint32_t(g_BuiltinCount) ? &g_BuiltinTable[index] : nullptr;
}
void Function_FreeAll();
// The registry index of a built-in by name, -1 when none: never a script or extension id
// (the lookup for native code, which calls built-ins by registry index only).
int Function_FindBuiltin(const char* name);
// In compiled-code mode "script_execute" is found as the built-in, not as id 499999.
void Function_SetCompiledCodeMode(bool compiled);
// Calls the built-in at a registry index with the current-built-in pointer set around the call;
// result is released and made undefined first. Nothing happens for a bad index.
void Function_Call(int index, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Every call path (the VM's call instruction, the native bridge, Function_Call) goes through
// here: a script may pass fewer arguments than the built-in is registered for, and the built-in
// then reads the missing ones as undefined. It is still told the number the caller gave, so
// built-ins with optional arguments see what was passed.
void Function_CallPadded(const BuiltinFunction* entry, RValue& result, CInstance* self, CInstance* other, int argc,
                         RValue* args);
// Set while the object model is on: self and other may then be script objects that are not
// instances (a struct made self by with, a struct's method), with none of an instance's fields.
extern bool g_ObjectModelOn;
// The object itself when it is an instance, else null.
CInstance* Function_InstanceOnly(CInstance* object);
inline void Function_Invoke(const BuiltinFunction* entry, RValue& result, CInstance* self, CInstance* other, int argc,
                            RValue* args)
{
    // A built-in that works on instances is given none rather than a struct read as one.
    if (__builtin_expect(g_ObjectModelOn, 0) && !entry->anySelf) {
        self = Function_InstanceOnly(self);
        other = Function_InstanceOnly(other);
    }
    if (__builtin_expect(argc < entry->argCount, 0)) Function_CallPadded(entry, result, self, other, argc, args);
    else entry->function(result, self, other, argc, args);
}
// A built-in held by a script as a function object, called with the arguments the script gave:
// when it is still entry `index` of the table, through the table (self and other as a call by
// name gives them, missing arguments read as undefined); else as it is.
void Function_CallHeld(int index, BuiltinFn function, RValue& result, CInstance* self, CInstance* other, int argc,
                       RValue* args);
// Calls extension function `index` (its function id less 500000); false when there is none.
bool Extension_CallFunction(int32_t index, int32_t argc, RValue* args, RValue& result);
inline bool Function_IsExtensionId(int id) { return id >= EXTENSION_ID_BASE; }
inline bool Function_IsScriptId(int id) { return id >= SCRIPT_ID_BASE && id < SCRIPT_EXECUTE_ID; }

// The entry being executed; set by the VM and the native bridge before each call.
extern const BuiltinFunction* g_CurrentBuiltin;

// One row of a family's registration table.
struct BuiltinRow {
    const char* name;
    BuiltinFn function;
    int argCount;
    bool flag;
    BuiltinReal1 real1 = nullptr;
};
void Function_AddTable(const BuiltinRow* rows, int count, bool anySelf = false);
template <int N> inline void Function_AddTable(const BuiltinRow (&rows)[N], bool anySelf = false)
{
    Function_AddTable(rows, N, anySelf);
}
// Marks a registered built-in as given self and other as they are (see BuiltinFunction).
void Function_SetAnySelf(const char* name);

// Registers every built-in family, in the engine's fixed order (the header pass calls it).
void Builtins_RegisterAll();
