// The built-in function registry: every script-callable function, by name and by index.
#pragma once
#include <cstdint>
#include "core/value.h"

struct CInstance;

// Every built-in: (result, self, other, argument count, arguments).
using BuiltinFn = void (*)(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

struct BuiltinFunction {
    char name[64];
    BuiltinFn function;
    int32_t argCount;   // -1 = any number; stored, never checked at a call
    uint8_t flag;
    int32_t reserved;
};

constexpr int32_t SCRIPT_ID_BASE = 100000;
constexpr int32_t SCRIPT_EXECUTE_ID = 499999;
constexpr int32_t EXTENSION_ID_BASE = 500000;

int Function_Add(const char* name, BuiltinFn function, int argCount, bool flag);
void Function_SetDirect(const char* name, BuiltinFn function);
bool Function_Find(const char* name, int* outId);
bool Function_GetEntry(int index, const char** outName, BuiltinFn* outFunction, int* outArgCount, bool* outFlag);
int Function_Count();
const BuiltinFunction* Function_Entry(int index);
void Function_FreeAll();

// The entry being executed; set by the VM and the native bridge before each call.
extern const BuiltinFunction* g_CurrentBuiltin;

// One row of a family's registration table.
struct BuiltinRow {
    const char* name;
    BuiltinFn function;
    int argCount;
    bool flag;
};
void Function_AddTable(const BuiltinRow* rows, int count);
template <int N> inline void Function_AddTable(const BuiltinRow (&rows)[N]) { Function_AddTable(rows, N); }

// Registers every built-in family, in the engine's fixed order (the header pass calls it).
void Builtins_RegisterAll();
