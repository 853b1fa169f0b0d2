/*
 * Turns variable names into numeric ids and reads or writes the values behind them. An id below
 * VARIABLE_USER_BASE is an index into the built-in registry and goes to that entry's getter or
 * setter; any other id is a name-table slot plus the base, and its value lies in the object's slot
 * array or, failing that, in its named list. The target functions pick instances and pass them to
 * the access by id, while the scope functions search a chain of objects by slot and then by name.
 * The format version decides which name table applies, and the tables must be sized before names
 * are put at fixed slots.
 */
#include "core/variables.h"
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/array.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "core/variable_list.h"
#include "files/buffer.h"
#include "platform/error_windows.h"
#include "script/errors.h"
#include "script/js_call.h"
#include "world/instance.h"

const char* Object_GetName(int32_t index);

// Stands in for a missing name, so Variable_GetUserName can promise its callers a non-null text.
static const char* const UNKNOWN_VARIABLE = "<unknown variable>";

// ---- Built-in variable registry ---------------------------------------------------------------

static BuiltinVariable s_builtins[VARIABLE_BUILTIN_MAX];
// Entries in use. The index of an entry is also the variable's id, so entries are appended and not
// moved.
static int32_t s_builtinCount = 0;

// Names are never null once stored: a null name is kept as "".
static char* NameCopy(const char* text) { return MemCopyText(text ? text : ""); }

// The order of registration decides the ids. A null setter makes the variable read-only:
// Variable_SetById then answers false without calling anything. When the table is full the
// registration is dropped after the error box.
void Variable_RegisterBuiltIn(const char* name, VariableGetter getter, VariableSetter setter)
{
    if (s_builtinCount >= VARIABLE_BUILTIN_MAX) {
        ErrorBox_Show("INTERNAL ERROR: Adding too many variables");
        return;
    }
    BuiltinVariable& entry = s_builtins[s_builtinCount];
    MemFree(entry.name);
    entry.name = NameCopy(name);
    entry.getter = getter;
    entry.setter = setter;
    entry.settable = setter != nullptr;
    ++s_builtinCount;
}

// Compares with every registered name in turn, so when a name was registered twice the earlier
// entry wins. A null name gives -1, like an unknown one.
int32_t Variable_FindBuiltIn(const char* name)
{
    if (!name) return -1;
    for (int32_t i = 0; i < s_builtinCount; ++i) {
        if (s_builtins[i].name && strcmp(s_builtins[i].name, name) == 0) return i;
    }
    return -1;
}

// An index outside the registered range, such as the -1 of a failed lookup, gives a placeholder
// text instead of reading past the entries in use.
const char* Variable_BuiltInName(int32_t index)
{
    if (index < 0 || index >= s_builtinCount) return "<unknown built-in variable>";
    return s_builtins[index].name;
}

int32_t Variable_BuiltInCount() { return s_builtinCount; }

// Null for an id nobody registered; Variable_GetById and Variable_SetById rely on that to answer
// false.
const BuiltinVariable* Variable_BuiltIn(int32_t index)
{
    return index >= 0 && index < s_builtinCount ? &s_builtins[index] : nullptr;
}

// ---- User-variable names ----------------------------------------------------------------------

namespace {

// A table of names by slot with a lookup by name that gives the lowest slot holding it.
struct NameTable {
    // Owned copies, indexed by slot. A null entry is a slot that Resize made and that has no name
    // yet.
    std::vector<char*> names;
    // The reverse index. For a name held by several slots it must keep the lowest, which Put
    // restores whenever a slot is renamed.
    std::unordered_map<std::string, int32_t> slots;

    int32_t Find(const char* name) const
    {
        if (!name) return -1;
        auto it = slots.find(name);
        return it == slots.end() ? -1 : it->second;
    }
    const char* At(int32_t slot) const
    {
        return slot >= 0 && size_t(slot) < names.size() ? names[size_t(slot)] : nullptr;
    }
    // Renames one slot and repairs the reverse index. It does not enlarge the table: a slot
    // outside the current size, or a null name, changes nothing.
    void Put(int32_t slot, const char* name)
    {
        if (slot < 0 || size_t(slot) >= names.size() || !name) return;
        char* old = names[size_t(slot)];
        names[size_t(slot)] = NameCopy(name);
        if (old) {
            // The old name moves on to the next slot that still holds it, if any.
            auto it = slots.find(old);
            // The index needs repair only if it pointed at this slot. With "a" in slots 0 and 2,
            // renaming slot 2 leaves the index at 0, while renaming slot 0 moves it to 2.
            if (it != slots.end() && it->second == slot) {
                slots.erase(it);
                // The index held the lowest slot of the old name, so no slot below this one can
                // have it and the search may start just above.
                for (size_t other = size_t(slot) + 1; other < names.size(); ++other) {
                    if (names[other] && strcmp(names[other], old) == 0) {
                        slots.emplace(old, int32_t(other));
                        break;
                    }
                }
            }
            MemFree(old);
        }
        auto [it, added] = slots.emplace(name, slot);
        // An existing entry gives way only to a lower slot. This also covers storing the same name
        // again: if the loop above moved the entry on to a higher slot, it comes back here.
        if (!added && it->second > slot) it->second = slot;
    }
    // The empty entry is pushed first because Put refuses a slot beyond the size. No check is made
    // for a name already present; callers try Find first.
    int32_t Append(const char* name)
    {
        names.push_back(nullptr);
        Put(int32_t(names.size() - 1), name);
        return int32_t(names.size() - 1);
    }
    // Discards every name held so far, then makes unnamed slots for Put to fill. A negative count
    // is taken as 0.
    void Resize(int32_t count)
    {
        Clear();
        names.assign(size_t(count > 0 ? count : 0), nullptr);
    }
    // The struct has no destructor, so names still in the table are freed here and nowhere else.
    void Clear()
    {
        for (char* name : names) MemFree(name);
        names.clear();
        slots.clear();
    }
};

// The local variable names of one piece of code, indexed by slot. It owns its texts but has no
// destructor, so moving a table into s_localNames cannot free them twice; LocalNames_Clear does
// the freeing.
struct LocalNames {
    char* codeName;
    std::vector<char*> names;
};

}  // namespace

// Below 15, user names resolve through s_firstUse; from 15 on, through the tables by scope, unless
// compiled code is running and an id is being looked up or added.
static int32_t s_formatVersion = 15;
// Names in the order they were first asked for; the position is the slot.
static NameTable s_firstUse;
static NameTable s_globalNames;
// Shared by all instances whatever their object, and also the table that saved variable names go
// through from format 15.
static NameTable s_instanceNames;
static std::vector<LocalNames> s_localNames;

static void LocalNames_Clear()
{
    for (LocalNames& table : s_localNames) {
        MemFree(table.codeName);
        for (char* name : table.names) MemFree(name);
    }
    s_localNames.clear();
}

void Variable_SetFormatVersion(int32_t version) { s_formatVersion = version; }
int32_t Variable_FormatVersion() { return s_formatVersion; }

// Slot numbering starts again from 0 afterwards, so user ids handed out earlier no longer stand
// for their names. The built-in registry, the format version and the global flags are left alone.
void Variable_ClearNames()
{
    s_firstUse.Clear();
    s_globalNames.Clear();
    s_instanceNames.Clear();
    LocalNames_Clear();
}

// Gives a new name the next free slot of the first-use list, so the id depends on the order of
// calls. The first name added gets VARIABLE_USER_BASE itself, the next one that plus 1.
int32_t Variable_FindOrAdd(const char* name)
{
    int32_t slot = s_firstUse.Find(name);
    if (slot < 0) slot = s_firstUse.Append(name ? name : "");
    return slot + VARIABLE_USER_BASE;
}

// A pure lookup: an unknown name gives -1 and leaves the list unchanged, unlike
// Variable_FindOrAdd.
int32_t Variable_FindUser(const char* name)
{
    int32_t slot = s_firstUse.Find(name);
    return slot < 0 ? -1 : slot + VARIABLE_USER_BASE;
}

// Built-ins are tried first, so a user variable cannot take over a built-in's name.
int32_t Variable_FindId(const char* name)
{
    int32_t builtin = Variable_FindBuiltIn(name);
    return builtin >= 0 ? builtin : Variable_FindOrAdd(name);
}

// From format 15 the game's code names a user variable by its slot in the global or the
// instance table; before it, and in compiled code, by its place in the first-use list.
static bool Variable_SlotsByScope() { return s_formatVersion >= 15 && !Code_CompiledMode(); }
// Every scope other than TARGET_GLOBAL shares the instance table.
static NameTable& Variable_ScopeNames(int32_t scope) { return scope == TARGET_GLOBAL ? s_globalNames : s_instanceNames; }

// The two tables number their slots separately, so an id has a meaning only together with its
// scope: the same name may be slot 0 among the globals and slot 3 among the instance names.
// Built-in names are settled first and add nothing to either table.
int32_t Variable_FindOrAddInScope(const char* name, int32_t scope)
{
    if (!Variable_SlotsByScope()) return Variable_FindId(name);
    int32_t builtin = Variable_FindBuiltIn(name);
    if (builtin >= 0) return builtin;
    NameTable& table = Variable_ScopeNames(scope);
    int32_t slot = table.Find(name);
    if (slot < 0) slot = table.Append(name ? name : "");
    return slot + VARIABLE_USER_BASE;
}

// Does not consult the built-ins, so a name known only as a built-in gives -1, and nothing is
// added.
int32_t Variable_FindUserInScope(const char* name, int32_t scope)
{
    if (!Variable_SlotsByScope()) return Variable_FindUser(name);
    int32_t slot = Variable_ScopeNames(scope).Find(name);
    return slot < 0 ? -1 : slot + VARIABLE_USER_BASE;
}

// Has to come before Variable_AddName: it throws away the names already present, and Put ignores
// slots beyond the sizes set here.
void Variable_SetNameTableSizes(int32_t globalCount, int32_t instanceCount)
{
    s_globalNames.Resize(globalCount);
    s_instanceNames.Resize(instanceCount);
}

// Stores a name at a slot fixed by the caller. For TARGET_BUILTIN the slot is ignored and the
// result is the registry index or -1. For a scope other than global or self nothing is stored, but
// the id is still worked out from the slot.
int32_t Variable_AddName(const char* name, int32_t scope, int32_t slot)
{
    if (scope == TARGET_BUILTIN) return Variable_FindBuiltIn(name);
    if (scope == TARGET_GLOBAL) s_globalNames.Put(slot, name);
    else if (scope == TARGET_SELF) s_instanceNames.Put(slot, name);
    return slot + VARIABLE_USER_BASE;
}

// Answers a bare slot or -1, not an id: VARIABLE_USER_BASE is not added, here or in the next two
// functions.
int32_t Variable_FindGlobalName(const char* name) { return s_globalNames.Find(name); }
int32_t Variable_FindInstanceName(const char* name) { return s_instanceNames.Find(name); }

// The globals object has its own names only while the object model is off; with it on, every
// object is looked up in the instance table.
int32_t Variable_FindSlotName(ZLObjectBase* object, const char* name)
{
    if (object && object == g_GlobalObject && !g_ObjectModelOn) return Variable_FindGlobalName(name);
    return Variable_FindInstanceName(name);
}

// Reads a count of code entries, then for each one a local count and a code-name offset, followed
// by that many 8-byte records whose second word is a name offset. Text offsets count from the
// start of the image. The old names are dropped first, and a failure answers false but keeps the
// tables finished before it.
bool Variable_LoadLocalNames(const uint8_t* image, size_t imageSize, size_t offset, size_t end)
{
    // Testing at > end first keeps the unsigned end - at from wrapping. The bytes are copied with
    // memcpy because the offset need not be aligned.
    auto word = [&](size_t at, uint32_t& out) {
        if (at > end || end - at < 4 || end > imageSize) return false;
        memcpy(&out, image + at, 4);
        return true;
    };
    // A text is accepted only if its NUL lies inside the image, so copying or comparing it cannot
    // run past the end.
    auto text = [&](uint32_t at) -> const char* {
        if (at >= imageSize || !memchr(image + at, 0, imageSize - at)) return nullptr;
        return reinterpret_cast<const char*>(image + at);
    };
    LocalNames_Clear();
    uint32_t codes = 0;
    if (!word(offset, codes)) return false;
    offset += 4;
    for (uint32_t c = 0; c < codes; ++c) {
        uint32_t count = 0, nameOffset = 0;
        if (!word(offset, count) || !word(offset + 4, nameOffset)) return false;
        offset += 8;
        const char* codeName = text(nameOffset);
        // Limits count by the bytes left before anything is reserved, and divides so that no
        // product can overflow. With 20 bytes left, 2 records fit and a count of 3 is refused.
        if (!codeName || count > (end - offset) / 8) return false;
        LocalNames table{NameCopy(codeName), {}};
        table.names.reserve(count);
        for (uint32_t i = 0; i < count; ++i, offset += 8) {
            uint32_t localOffset = 0;
            // The result needs no test: the check on count already guarantees that all 8 bytes of
            // each record lie before end.
            word(offset + 4, localOffset);
            const char* local = text(localOffset);
            table.names.push_back(NameCopy(local ? local : ""));
            // The partly filled table is still handed to s_localNames, with an empty text for the
            // bad name, because that list is what frees its texts later.
            if (!local) {
                s_localNames.push_back(std::move(table));
                return false;
            }
        }
        s_localNames.push_back(std::move(table));
    }
    return true;
}

// Before format 15 the scope and code name play no part. From 15 on the scope picks the table, and
// codeName matters for local scopes alone. A scope without a table, a slot out of range or an
// unnamed slot all end in UNKNOWN_VARIABLE.
const char* Variable_GetUserName(const char* codeName, int32_t scope, int32_t id)
{
    int32_t slot = id - VARIABLE_USER_BASE;
    const char* name = nullptr;
    if (s_formatVersion < 15) {
        name = s_firstUse.At(slot);
    } else if (slot < 0) {
        name = nullptr;
    } else if (scope == TARGET_GLOBAL) {
        name = s_globalNames.At(slot);
    } else if (scope == TARGET_LOCAL || scope == TARGET_LOCAL_NAMED) {
        for (const LocalNames& table : s_localNames) {
            // The first table with this code name settles the answer, even when the slot is beyond
            // its names.
            if (codeName && strcmp(table.codeName, codeName) == 0) {
                if (size_t(slot) < table.names.size()) name = table.names[size_t(slot)];
                break;
            }
        }
    } else if (scope == TARGET_SELF || scope == TARGET_INSTANCE_NAMES || scope == TARGET_SCOPE_CHAIN ||
               scope >= VARIABLE_USER_BASE) {
        // A scope from VARIABLE_USER_BASE up is an instance id, as in Target_First, and instances
        // use the shared table.
        name = s_instanceNames.At(slot);
    }
    return name ? name : UNKNOWN_VARIABLE;
}

const char* Variable_GetName(const char* codeName, int32_t scope, int32_t id)
{
    if (id < VARIABLE_USER_BASE) return Variable_BuiltInName(id);
    return Variable_GetUserName(codeName, scope, id);
}

// Uses the self scope whatever object owns the list, which matches the table Variable_LoadId
// searches; the two must change together.
const char* Variable_SaveName(int32_t id) { return Variable_GetName(nullptr, TARGET_SELF, id); }

// Adds no names. The -1 for an unknown or built-in name is what makes CVariableList::Load skip
// that entry.
int32_t Variable_LoadId(const char* name)
{
    if (s_formatVersion < 15) return Variable_FindUser(name);
    int32_t slot = Variable_FindInstanceName(name);
    return slot < 0 ? -1 : slot + VARIABLE_USER_BASE;
}

// ---- Global-variable flags --------------------------------------------------------------------

static std::vector<uint8_t> s_globalFlags;

// Until this has run the flag list is empty: every id reads as not global and setting a flag has
// no effect.
void Variable_InitGlobalFlags() { s_globalFlags.assign(GLOBAL_FLAG_COUNT, 0); }

bool Variable_IsGlobalVar(int32_t id)
{
    // Widened to 64 bits before subtracting, so a strongly negative id cannot overflow; it becomes
    // a negative slot and is refused.
    int64_t slot = int64_t(id) - VARIABLE_USER_BASE;
    return slot >= 0 && uint64_t(slot) < s_globalFlags.size() && s_globalFlags[size_t(slot)] != 0;
}

// An id outside the list is ignored; the list does not grow to take it.
void Variable_SetGlobalFlag(int32_t id, bool global)
{
    int64_t slot = int64_t(id) - VARIABLE_USER_BASE;
    if (slot >= 0 && uint64_t(slot) < s_globalFlags.size()) s_globalFlags[size_t(slot)] = global ? 1 : 0;
}

void Variable_FreeGlobalFlags()
{
    s_globalFlags.clear();
    // clear() alone would keep the capacity; this asks for the memory to be given back as well.
    s_globalFlags.shrink_to_fit();
}

// Ends the registry and the global flags but not the user names, which Variable_ClearNames frees.
// Resetting the count lets registration start again at index 0.
void Variable_Shutdown()
{
    for (BuiltinVariable& entry : s_builtins) {
        MemFree(entry.name);
        entry = BuiltinVariable{};
    }
    s_builtinCount = 0;
    s_globalFlags.clear();
    s_globalFlags.shrink_to_fit();
}

// ---- Access by id -----------------------------------------------------------------------------

// The value slot of a user id on an object, or null when the object keeps it in its named list.
static inline RValue* Object_UserSlot(ZLObjectBase* object, int32_t id)
{
    int32_t slot = id - VARIABLE_USER_BASE;
    // With slotCount 5, slots 0 to 4 qualify and slot 5 gives null, which sends the caller to the
    // named list. A built-in id gives a negative slot and so null too.
    if (!object->slots || slot < 0 || slot >= object->slotCount) return nullptr;
    return &object->slots[slot];
}

// Tries the built-in getter, then the slot, then the named list. For a user id the instance is
// dereferenced without a test, so callers must pass a non-null one.
bool Variable_GetById(CInstance* instance, int32_t id, int32_t arrayIndex, RValue& out)
{
    if (id < VARIABLE_USER_BASE) {
        const BuiltinVariable* entry = Variable_BuiltIn(id);
        return entry && entry->getter ? entry->getter(Instance_OfSelf(instance), arrayIndex, &out) : false;
    }
    if (RValue* slot = Object_UserSlot(instance, id)) {
        // A plain assignment is allowed only if neither side holds a counted payload. Otherwise
        // the old content of out would not be released, or the copied reference not counted;
        // Value_GetIndexed deals with those cases.
        if (arrayIndex == ARRAY_INDEX_NONE && Value_IsPlain(*slot) && Value_IsPlain(out)) {
            out = *slot;
            return true;
        }
        return Value_GetIndexed(out, *slot, arrayIndex);
    }
    // vars may be null here: the function then answers as an empty list would.
    return VariableList_GetValue(instance->vars, id, arrayIndex, out);
}

// A slot always exists, so it counts as set once its kind is no longer VALUE_UNSET; in the named
// list the presence of a node is enough.
bool Variable_IsSet(ZLObjectBase* object, int32_t id)
{
    if (!object) return false;
    if (RValue* slot = Object_UserSlot(object, id)) return Value_Kind(*slot) != VALUE_UNSET;
    return object->vars && object->vars->Contains(id);
}

// False comes from a built-in alone: unknown, without a setter, or refused by its setter. A user
// variable that does not exist yet is created in the named list.
bool Variable_SetById(CInstance* instance, int32_t id, int32_t arrayIndex, const RValue& in)
{
    if (id < VARIABLE_USER_BASE) {
        const BuiltinVariable* entry = Variable_BuiltIn(id);
        if (!entry || !entry->settable) return false;
        // A script object as self (a struct made self by with or a method call) has none of an
        // instance's fields behind its slots: instance variables refuse it, game-wide ones work.
        RValue value = in;   // setters take a non-const value; they copy what they keep
        return entry->setter(Instance_OfSelf(instance), arrayIndex, &value);
    }
    if (RValue* slot = Object_UserSlot(instance, id)) {
        // The quick path replaces the whole value, flags included, and again needs both sides to
        // be plain. Slot_WriteKeepingFlags is the variant that preserves the attributes.
        if (arrayIndex == ARRAY_INDEX_NONE && Value_IsPlain(*slot) && Value_IsPlain(in)) *slot = in;
        else Value_SetIndexed(*slot, in, arrayIndex);
        return true;
    }
    instance->Vars()->SetValue(id, arrayIndex, in);
    return true;
}

// ---- Targets ----------------------------------------------------------------------------------

static CInstance* Room_FirstActive()
{
    for (CInstance* instance = Instance_RoomFirst(); instance; instance = instance->next) {
        if (Instance_IsActive(instance)) return instance;
    }
    return nullptr;
}

static CInstance* List_FirstActiveOf(const std::vector<CInstance*>& list, int32_t objectIndex)
{
    for (CInstance* instance : list) {
        if (instance->objectIndex == objectIndex && Instance_IsActive(instance)) return instance;
    }
    return nullptr;
}

// Looks through the object's own instances first and falls back on the two pending lists, entry
// list before activation list, only when no active one was found.
static CInstance* Object_FirstActive(int32_t objectIndex)
{
    CInstance* found = nullptr;
    Instance_ForEachOfObject(objectIndex, [](CInstance* instance, void* context) {
        if (!Instance_IsActive(instance)) return true;
        *static_cast<CInstance**>(context) = instance;
        // False stops the walk, so found keeps the first active instance.
        return false;
    }, &found);
    if (!found) found = List_FirstActiveOf(g_ObjectEntryList, objectIndex);
    if (!found) found = List_FirstActiveOf(g_ActivationList, objectIndex);
    return found;
}

// An instance marked destroyed can still be in the hash, so it is filtered out here. A deactivated
// one is returned: access by id reaches it.
static CInstance* Instance_ById(int32_t instanceId)
{
    CInstance* instance = InstanceHash_Find(instanceId);
    return instance && !instance->destroyed ? instance : nullptr;
}

// The first instance a getter reads for a target; null for none and for the targets that
// name nothing here.
static CInstance* Target_First(int32_t target)
{
    if (target == TARGET_ALL) return Room_FirstActive();
    // Must be tested before the object case, since both kinds of target are non-negative: 5 is an
    // object index, VARIABLE_USER_BASE + 5 an instance id.
    if (target >= VARIABLE_USER_BASE) return Instance_ById(target);
    if (target >= 0) return Object_FirstActive(target);
    return nullptr;
}

static bool Target_Missing(RValue& out)
{
    (void)out;
    // Marks the failure as a missing instance, so it can be told from a variable that refused the
    // read. The caller's out is left as it was.
    g_IndexError.unset = true;
    return false;
}

bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue& out)
{
    // Cleared first so that a mark left by an earlier access is not taken for this one's result.
    g_IndexError.unset = false;
    CInstance* instance = Target_First(target);
    if (!instance) return Target_Missing(out);
    return Variable_GetById(instance, id, arrayIndex, out);
}

bool Variable_GetOnInstanceId(int32_t instanceId, int32_t id, int32_t arrayIndex, RValue& out)
{
    CInstance* instance = Instance_ById(instanceId);
    if (!instance) return Target_Missing(out);
    return Variable_GetById(instance, id, arrayIndex, out);
}

bool Variable_GetOnObject(int32_t objectIndex, int32_t id, int32_t arrayIndex, RValue& out)
{
    CInstance* instance = Object_FirstActive(objectIndex);
    if (!instance) return Target_Missing(out);
    return Variable_GetById(instance, id, arrayIndex, out);
}

// Calls write on every instance a setter writes for the target: every active instance of
// the room (-3), the instance of an id (deactivated too when withDeactivated), or every active
// instance of an object with the changed-object list. Answers the number written.
template <typename Write>
static int Target_ForEach(int32_t target, bool withDeactivated, Write write)
{
    int written = 0;
    if (target == TARGET_ALL) {
        for (CInstance* instance = Instance_RoomFirst(); instance;) {
            // Fetched before write runs, because a write may call a built-in setter and the walk
            // must not depend on what that does to the instance's link.
            CInstance* next = instance->next;
            if (Instance_IsActive(instance)) { write(instance); ++written; }
            instance = next;
        }
    } else if (target >= VARIABLE_USER_BASE) {
        CInstance* instance = Instance_ById(target);
        if (instance && (withDeactivated || !instance->deactivated)) { write(instance); ++written; }
    } else if (target >= 0) {
        // The matches are gathered before the first write, so a setter that changes the object's
        // instances or the entry list cannot disturb the walk over them.
        std::vector<CInstance*> matches;
        Instance_ForEachOfObject(target, [](CInstance* instance, void* context) {
            if (Instance_IsActive(instance)) static_cast<std::vector<CInstance*>*>(context)->push_back(instance);
            return true;
        }, &matches);
        for (CInstance* instance : g_ObjectEntryList) {
            if (instance->objectIndex == target && Instance_IsActive(instance)) matches.push_back(instance);
        }
        for (CInstance* instance : matches) { write(instance); ++written; }
    }
    return written;
}

// With several instances the answer is that of the last write. An instance whose setter refuses
// still counts as written, so the error is raised only when the target had no instance at all.
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue& in)
{
    // Other negative targets name no instances here and are turned down without a runtime error.
    if (target < 0 && target != TARGET_ALL) return false;
    bool result = false;
    // Access by instance id does not look at the deactivated mark.
    int written = Target_ForEach(target, true, [&](CInstance* instance) {
        result = Variable_SetById(instance, id, arrayIndex, in);
    });
    if (written == 0) Error_Runtime("Unable to find any instance for object index '%d'", target);
    return result;
}

const char* Variable_TargetObjectName(int32_t target)
{
    CInstance* instance = nullptr;
    if (target == TARGET_ALL) {
        instance = Room_FirstActive();
        if (!instance) g_IndexError.unset = true;
    } else if (target >= VARIABLE_USER_BASE) {
        // Asks the hash directly instead of Instance_ById, so an instance already marked destroyed
        // can still be named.
        instance = InstanceHash_Find(target);
    } else if (target >= 0) {
        // An object index names itself; no instance of it has to exist.
        return Object_GetName(target);
    }
    return instance ? Object_GetName(instance->objectIndex) : "<unknown_object>";
}

// Takes a bare slot, not an id, and looks at the slot array alone: no built-ins, no named list. A
// null instance is accepted and gives false, so the callers below can pass a lookup's result
// straight in.
static bool Slot_Get(CInstance* instance, int32_t slot, int32_t arrayIndex, RValue& out)
{
    if (!instance || !instance->slots || slot < 0 || slot >= instance->slotCount) return false;
    return Value_GetIndexed(out, instance->slots[slot], arrayIndex);
}

bool Variable_GetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, RValue& out)
{
    return Slot_Get(Target_First(target), slot, arrayIndex, out);
}

bool Variable_GetSlotOnInstanceId(int32_t instanceId, int32_t slot, int32_t arrayIndex, RValue& out)
{
    return Slot_Get(Instance_ById(instanceId), slot, arrayIndex, out);
}

bool Variable_GetSlotOnObject(int32_t objectIndex, int32_t slot, int32_t arrayIndex, RValue& out)
{
    return Slot_Get(Object_FirstActive(objectIndex), slot, arrayIndex, out);
}

bool Variable_SetSlotOnTarget(int32_t target, int32_t slot, int32_t arrayIndex, const RValue& in)
{
    int written = Target_ForEach(target, true, [&](CInstance* instance) {
        if (instance->slots && slot >= 0 && slot < instance->slotCount) Value_SetIndexed(instance->slots[slot], in, arrayIndex);
    });
    // Tells whether the target had an instance. One that lacks the slot is passed over but still
    // counted.
    return written > 0;
}

// ---- The globals object -----------------------------------------------------------------------

// A callable object for the built-in function of that name, or false when there is none.
static bool Builtin_AsObject(const char* name, RValue& out)
{
    int index = -1;
    if (!name || !Function_Find(name, &index) || index < 0 || index >= Function_Count()) return false;
    ZLObjectBase* callable = ZLObject_New(0, VALUE_UNDEFINED);
    ZLObject_SetNativeMethod(callable, "[[Call_Cpp]]", reinterpret_cast<void*>(Function_Entry(index)->function), 0);
    // Its index, so that a call through the object reads missing arguments as undefined as a
    // call by name does, instead of past the arguments given.
    ZLObject_AddIntProperty(callable, "[[Call_Builtin]]", index, 0);
    // Released only once the function is known to exist, so a false answer leaves out untouched.
    Value_Release(out);
    out.obj = callable;
    out.flags = 0;
    out.kind = VALUE_OBJECT;
    return true;
}

// On false, out is unchanged, which lets Variable_GetGlobal go on to its next source. A property
// that exists but is unset counts as absent.
static bool Property_CopyTo(ZLObjectBase* object, const char* name, RValue& out)
{
    if (!object->vars) return false;
    VariableListNode* node = object->vars->FindByName(name);
    if (!node || Value_Kind(node->value) == VALUE_UNSET) return false;
    Value_Release(out);
    Value_CopyInto(out, node->value);
    return true;
}

// An id without a slot is answered by the named list. For an unset slot the name is tried as a
// property of the globals object, then as a built-in function, and only then does the read become
// 0 or fail.
bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue& out)
{
    ZLObjectBase* global = g_GlobalObject;
    if (!global) return false;
    RValue* slot = global->slots ? Object_UserSlot(global, id) : nullptr;
    if (!slot) return VariableList_GetValue(global->vars, id, arrayIndex, out);
    if (Value_Kind(*slot) != VALUE_UNSET) return Value_GetIndexed(out, *slot, arrayIndex);
    const char* name = Variable_GetUserName(nullptr, TARGET_GLOBAL, id);
    if (Property_CopyTo(global, name, out)) return true;
    if (Builtin_AsObject(name, out)) return true;
    // As the named lists answer: no value reads as 0 unless the game makes that an error (the
    // script object model keeps its own rules).
    if (g_UnsetVariableIsError || g_ObjectModelOn) return false;
    Value_Release(out);
    out = Value_Real(0.0);
    return true;
}

// Writes into a slot or property that keeps its attributes; one that held nothing gets 7.
static void Slot_WriteKeepingFlags(RValue& target, const RValue& in, int32_t arrayIndex)
{
    // Kind and flags are both read before the store, which may change them.
    bool wasUnset = Value_Kind(target) == VALUE_UNSET;
    uint32_t flags = target.flags;
    Value_SetIndexed(target, in, arrayIndex);
    target.flags = wasUnset ? VALUE_FLAGS_VARIABLE : flags;
}

bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue& in)
{
    ZLObjectBase* global = g_GlobalObject;
    if (!global) return false;
    if (RValue* slot = global->slots ? Object_UserSlot(global, id) : nullptr) {
        Slot_WriteKeepingFlags(*slot, in, arrayIndex);
    } else {
        global->Vars()->SetValue(id, arrayIndex, in);
    }
    return true;
}

// ---- The scope chain --------------------------------------------------------------------------

namespace {
// Where a name was found along the scope chain: a value slot, or a named property.
struct ScopeHit {
    // The object the name was found on; accessor calls need it, and a property is removed from its
    // list.
    ZLObjectBase* scope = nullptr;
    RValue* value = nullptr;
    // Null when value points at a slot. Reading and deleting use this to tell the two kinds apart.
    VariableListNode* node = nullptr;
};
}  // namespace

// Walks from the innermost scope outwards, so an inner variable hides an outer one. On each object
// the slot is tried before the property, and an unset one is treated as missing, so the search
// goes on past it.
static ScopeHit Scope_Find(int32_t id, const char* name)
{
    for (ZLObjectBase* scope = g_GlobalScope; scope; scope = scope->outerScope) {
        RValue* slot = Object_UserSlot(scope, id);
        if (slot && Value_Kind(*slot) != VALUE_UNSET) return {scope, slot, nullptr};
        if (scope->vars) {
            VariableListNode* node = scope->vars->FindByName(name);
            if (node && Value_Kind(node->value) != VALUE_UNSET) return {scope, &node->value, node};
        }
    }
    return {};
}

bool Variable_GetFromScope(int32_t id, int32_t arrayIndex, RValue& out)
{
    Value_Release(out);
    // Unset serves as the marker for nothing found, tested after the lookup. A variable holding
    // undefined is a different kind and still counts as found.
    out.kind = VALUE_UNSET;
    const char* name = Variable_GetName(nullptr, TARGET_SCOPE_CHAIN, id);
    ScopeHit hit = Scope_Find(id, name);
    if (hit.value) {
        if (hit.node) Value_CopyInto(out, *hit.value);
        else Value_GetIndexed(out, *hit.value, arrayIndex);
        if (Value_IsAccessorPair(out)) {
            // The pair's reference passes to accessor, so out is overwritten without a release. It
            // has to stay alive through the call and is released after it, while the getter puts
            // its result in out.
            RValue accessor = out;
            Value_SetUndefined(out);
            JS_CallGetter(hit.scope, out, accessor);
            Value_Release(accessor);
        }
    }
    if (Value_Kind(out) != VALUE_UNSET) return true;
    return Builtin_AsObject(name, out);
}

bool Variable_SetInScope(int32_t id, int32_t arrayIndex, const RValue& in)
{
    const char* name = Variable_GetName(nullptr, TARGET_SCOPE_CHAIN, id);
    ScopeHit hit = Scope_Find(id, name);
    if (!hit.value) {
        ZLObjectBase* innermost = g_GlobalScope;
        if (!innermost) return false;
        hit.scope = innermost;
        // The search skips unset slots, so an existing but empty slot of the innermost scope is
        // picked up here before a property is considered.
        hit.value = Object_UserSlot(innermost, id);
        if (!hit.value) {
            // A new variable of the innermost scope is a named property: the reads above find
            // properties by name, so one keyed by id would never be seen again.
            CVariableList* vars = innermost->Vars();
            VariableListNode* node = vars->FindByName(name);
            if (!node) {
                node = VariableListNode_NewByName(name);
                if (!node) return false;
                // A new node starts as real 0. Marking it unset makes Slot_WriteKeepingFlags treat
                // this as a first store and give it the usual attributes.
                node->value.kind = VALUE_UNSET;
                vars->Add(node);
            }
            hit.value = &node->value;
        }
    }
    // An accessor property passes the value to its setter; the pair itself stays in place.
    if (Value_IsAccessorPair(*hit.value)) {
        JS_CallSetter(hit.scope, in, *hit.value);
        return true;
    }
    Slot_WriteKeepingFlags(*hit.value, in, arrayIndex);
    return true;
}

// A name that is not found counts as deleted and gives true; false means the variable exists but
// lacks the configurable flag.
bool Variable_DeleteFromScope(int32_t id, int32_t arrayIndex)
{
    const char* name = Variable_GetName(nullptr, TARGET_SCOPE_CHAIN, id);
    ScopeHit hit = Scope_Find(id, name);
    if (!hit.value) return true;
    if (!(hit.value->flags & VALUE_FLAG_CONFIGURABLE)) return false;
    if (hit.node) {
        hit.scope->vars->Remove(hit.node);
    } else {
        // A slot is part of the object's array and cannot be unlinked, so it is stored as unset,
        // which Scope_Find passes over.
        RValue unset;
        unset.v64 = 0;
        unset.flags = 0;
        unset.kind = VALUE_UNSET;
        Value_SetIndexed(*hit.value, unset, arrayIndex);
    }
    return true;
}

// ---- Globals in saved games -------------------------------------------------------------------

static void Buffer_WriteInt(IBuffer* buffer, int64_t n)
{
    RValue item = Value_Real(double(n));
    buffer->Write(BUFFER_S32, item);
}

// True only when the read answers 0 and yields a real; otherwise n is 0, so the caller has to test
// the result to tell a stored 0 from a failure.
static bool Buffer_ReadInt(IBuffer* buffer, int64_t& n)
{
    RValue item = Value_Undefined();
    bool read = buffer->Read(BUFFER_S32, item) == 0 && Value_Kind(item) == VALUE_REAL;
    n = read ? int64_t(item.real) : 0;
    Value_Release(item);
    return read;
}

// Writes the slot count, the slot values, the flag count and the flags, in the order
// Variable_LoadGlobals expects. No names are stored, so a value belongs to its position, and
// variables in the globals object's named list are not part of the record.
void Variable_SaveGlobals(IBuffer* buffer)
{
    ZLObjectBase* global = g_GlobalObject;
    int32_t count = global ? global->slotCount : 0;
    Buffer_WriteInt(buffer, count);
    for (int32_t i = 0; i < count; ++i) Value_Serialise(global->slots[i], buffer);
    Buffer_WriteInt(buffer, int64_t(s_globalFlags.size()));
    for (uint8_t flag : s_globalFlags) Buffer_WriteInt(buffer, flag);
}

bool Variable_LoadGlobals(IBuffer* buffer)
{
    ZLObjectBase* global = g_GlobalObject;
    int32_t count = global ? global->slotCount : 0;
    int64_t saved = 0;
    if (!Buffer_ReadInt(buffer, saved)) return false;
    // Values are matched by position alone, so the counts must agree exactly: a save of 12 globals
    // is refused by a game with 13.
    if (saved != count) {
        // Not fatal: the load is refused and the running game keeps its globals.
        g_MessageConsole->Output("Save game format has changed\n");
        return false;
    }
    // Everything is read before anything is stored, so a cut-short save changes nothing.
    std::vector<RValue> values(size_t(count), Value_Undefined());
    bool ok = true;
    for (RValue& value : values) {
        if (!(ok = Value_Deserialise(value, buffer))) break;
    }
    int64_t flagCount = 0;
    std::vector<uint8_t> flags;
    // The count comes from the save, so it is bounded before it sizes the list.
    if (ok && (ok = Buffer_ReadInt(buffer, flagCount) && flagCount >= 0 && flagCount <= GLOBAL_FLAG_COUNT * 16)) {
        flags.resize(size_t(flagCount));
        for (uint8_t& flag : flags) {
            int64_t n = 0;
            if (!(ok = Buffer_ReadInt(buffer, n))) break;
            flag = n != 0;
        }
    }
    if (!ok) {
        // RValue does not release itself. Entries not reached are still undefined, so the whole
        // list can be released without tracking how far reading got.
        for (RValue& value : values) Value_Release(value);
        return false;
    }
    // The record holds no attributes: each slot keeps its own, and one that held nothing gets 7 as
    // a first store gives it (a slot without them refuses the object model's stores by name).
    for (int32_t i = 0; i < count; ++i) {
        RValue& slot = global->slots[i];
        // Read before the slot is released and overwritten, since both kind and flags are lost
        // then.
        const uint32_t attributes = Value_Kind(slot) == VALUE_UNSET ? VALUE_FLAGS_VARIABLE : slot.flags;
        ZLObject_ReleaseSlot(slot);
        // Moves the reference out of values, which is why the list is not released on the
        // successful path.
        Value_Move(slot, values[size_t(i)]);
        slot.flags = Value_Kind(slot) == VALUE_UNSET ? 0 : attributes;
    }
    s_globalFlags = std::move(flags);
    return true;
}

// Scope is 0 for the global table and anything else for the instance table. The count includes
// slots that have no name yet.
int32_t Variable_NameCount(int32_t scope)
{
    const NameTable& table = scope == 0 ? s_globalNames : s_instanceNames;
    return int32_t(table.names.size());
}

// Null means either a slot out of range or one still unnamed, so a caller listing all slots must
// test each result.
const char* Variable_NameAt(int32_t scope, int32_t slot)
{
    const NameTable& table = scope == 0 ? s_globalNames : s_instanceNames;
    if (slot < 0 || slot >= int32_t(table.names.size())) return nullptr;
    return table.names[size_t(slot)];
}
