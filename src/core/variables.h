// Variable ids, the tables that turn them into names and back, the built-in variable registry,
// and reading and writing a variable by id on an instance, a target, the globals object or the
// object model's scope chain.
//
// Ids: 0 .. 9999 built-in variables (index into the registry); 100000 + slot user variables
// (slot in the owner's value-slot array, or key in its named-variable list).
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

struct CInstance;
struct ZLObjectBase;
class IBuffer;

constexpr int32_t VARIABLE_BUILTIN_LIMIT = 10000;
constexpr int32_t VARIABLE_USER_BASE = 100000;
constexpr int32_t VARIABLE_BUILTIN_MAX = 500;
constexpr int32_t GLOBAL_FLAG_COUNT = 10000;

// Target and scope numbers.
enum : int32_t {
    TARGET_SELF = -1,
    TARGET_OTHER = -2,
    TARGET_ALL = -3,
    TARGET_NOONE = -4,
    TARGET_GLOBAL = -5,
    TARGET_BUILTIN = -6,
    TARGET_LOCAL = -7,
    TARGET_INSTANCE_NAMES = -9,
    TARGET_SCOPE_CHAIN = -11,
    TARGET_LOCAL_NAMED = -12,
};

using VariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* out);
using VariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* in);

struct BuiltinVariable {
    char* name;
    VariableGetter getter;
    VariableSetter setter;
    bool settable;
};

// Built-in variable registry.
void Variable_RegisterBuiltIn(const char* name, VariableGetter getter, VariableSetter setter);
int32_t Variable_FindBuiltIn(const char* name);
const char* Variable_BuiltInName(int32_t index);
int32_t Variable_BuiltInCount();
const BuiltinVariable* Variable_BuiltIn(int32_t index);
void Variable_Shutdown();
// Frees the global-variable flag array (process exit).
void Variable_FreeGlobalFlags();

// Which naming scheme the game data uses: below 15 one first-use list, from 15 the global,
// instance and local tables of the VARI and FUNC chunks. The header pass sets it.
void Variable_SetFormatVersion(int32_t version);
int32_t Variable_FormatVersion();

// Names and ids.
int32_t Variable_FindOrAdd(const char* name);
int32_t Variable_FindUser(const char* name);
int32_t Variable_FindId(const char* name);
// The id a variable of the game's code has in a scope (TARGET_GLOBAL, else instance scope), for
// the by-name built-ins: a built-in variable's index, else the user id, a new name being added.
// From format 15 the code's ids are slots of the global and instance name tables, so a new name
// goes after the slots the game data declares; before it, and for compiled code, the ids are
// those of the first-use list (as Variable_FindId).
int32_t Variable_FindOrAddInScope(const char* name, int32_t scope);
// The same for a name already known, never adding one: -1 when the scope's table lacks it.
int32_t Variable_FindUserInScope(const char* name, int32_t scope);
void Variable_SetNameTableSizes(int32_t globalCount, int32_t instanceCount);
int32_t Variable_AddName(const char* name, int32_t scope, int32_t slot);
int32_t Variable_FindGlobalName(const char* name);
int32_t Variable_FindInstanceName(const char* name);
// The name tables of the game data by slot (scope 0 globals, else instance variables); a slot
// without a name answers null.
int32_t Variable_NameCount(int32_t scope);
const char* Variable_NameAt(int32_t scope, int32_t slot);
int32_t Variable_FindSlotName(ZLObjectBase* object, const char* name);
// The locals part of the FUNC chunk, at [offset, end) of the game-data image; offsets of names
// are from the image's start. False when a count or offset points outside the image.
bool Variable_LoadLocalNames(const uint8_t* image, size_t imageSize, size_t offset, size_t end);
const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id);
const char* Variable_GetUserName(const char* codeName, int32_t scope, int32_t id);
// The one naming used by saved named-variable lists in both directions: the instance name of
// a user id, and back. -1 for a name that has no id.
const char* Variable_SaveName(int32_t id);
int32_t Variable_LoadId(const char* name);
// Drops every user name table (a new game is being loaded).
void Variable_ClearNames();

// Global-variable flags (1 marks a user variable that is global).
void Variable_InitGlobalFlags();
bool Variable_IsGlobalVar(int32_t id);
void Variable_SetGlobalFlag(int32_t id, bool global);

// Access by id on one instance.
bool Variable_GetById(CInstance* instance, int32_t id, int32_t arrayIndex, RValue& out);
bool Variable_SetById(CInstance* instance, int32_t id, int32_t arrayIndex, const RValue& in);

// Whether a user variable (id from VARIABLE_USER_BASE) holds a value on the object: a slot
// that is not unset, or an entry of its named list.
bool Variable_IsSet(ZLObjectBase* object, int32_t id);

// Access on targets (-3 all, 0..99999 an object, 100000 and above an instance id).
bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue& out);
bool Variable_GetOnInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, RValue& out);
bool Variable_GetOnObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, RValue& out);
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue& in);
const char* Variable_TargetObjectName(int32_t target);
bool Variable_GetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, RValue& out);
bool Variable_GetSlotOnInstanceId(int32_t instanceId, int32_t slot, int32_t arrayIndex, RValue& out);
bool Variable_GetSlotOnObject(int32_t objectIndex, int32_t slot, int32_t arrayIndex, RValue& out);
bool Variable_SetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, const RValue& in);

// The globals object.
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue& out);
bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue& in);

// The object model's scope chain, from the current global-scope object outwards.
bool Variable_GetFromScope(int32_t id, int32_t arrayIndex, RValue& out);
bool Variable_SetInScope(int32_t id, int32_t arrayIndex, const RValue& in);
bool Variable_DeleteFromScope(int32_t id, int32_t arrayIndex);

// Globals in saved games. Load answers false and changes nothing when the saved global count
// differs from the running game's (the error is reported, the game goes on).
void Variable_SaveGlobals(IBuffer* buffer);
bool Variable_LoadGlobals(IBuffer* buffer);
