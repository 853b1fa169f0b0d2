/*
 * Keeps the script-callable functions in one growing table, finds them by name or index, and runs
 * them. An entry's index is its position, so registration order decides it, and it holds until
 * Function_FreeAll. Name lookups scan from the start, so the earliest of two equal names wins. A
 * call by index goes through Function_Call, which marks the entry as current, then
 * Function_Invoke, which turns to Function_CallPadded when arguments are missing.
 */
#include "services/extension.h"
#include "core/builtins.h"
#include <cstring>
#include "core/memory.h"
#include "core/scripts.h"
#include "world/instance.h"

const BuiltinFunction* g_CurrentBuiltin = nullptr;

BuiltinFunction* g_BuiltinTable = nullptr;
int g_BuiltinCount = 0;

namespace {
// References to the public globals, so the inline Function_Entry sees each change made here at
// once.
BuiltinFunction*& s_table = g_BuiltinTable;
int& s_count = g_BuiltinCount;
int s_capacity = 0;
bool s_compiledCodeMode = false;
constexpr int kGrowth = 500;
}  // namespace


void Function_SetCompiledCodeMode(bool compiled) { s_compiledCodeMode = compiled; }

// Returns the new count, not the index: the first success gives 1 for entry 0. An unchanged count
// means the entry was refused.
int Function_Add(const char* name, BuiltinFn function, int argCount, bool flag)
{
    // A name must fit the entry with its NUL; a longer one is a programming error, refused.
    if (!name || strlen(name) >= sizeof s_table->name) return s_count;
    // The first add makes room for 500 entries, the 501st for 1000. Growing can move the table, so
    // hold an index across an add, not an entry pointer.
    if (s_count == s_capacity) {
        int capacity = s_capacity + kGrowth;
        auto* grown = static_cast<BuiltinFunction*>(MEM_REALLOC(s_table, sizeof(BuiltinFunction) * capacity));
        if (!grown) return s_count;
        memset(grown + s_capacity, 0, sizeof(BuiltinFunction) * kGrowth);
        // The current-built-in pointer follows its entry when the table moves.
        if (g_CurrentBuiltin >= s_table && g_CurrentBuiltin < s_table + s_count)
            g_CurrentBuiltin = grown + (g_CurrentBuiltin - s_table);
        s_table = grown;
        s_capacity = capacity;
    }
    BuiltinFunction& entry = s_table[s_count];
    strcpy(entry.name, name);
    entry.function = function;
    entry.argCount = argCount;
    entry.flag = flag ? 1 : 0;
    entry.reserved = -1;
    entry.anySelf = false;
    entry.real1 = nullptr;
    return ++s_count;
}

void Function_AddTable(const BuiltinRow* rows, int count, bool anySelf)
{
    for (int i = 0; i < count; ++i) {
        const int before = s_count;
        // A refused row leaves the count at `before`, where no entry exists to write to.
        if (Function_Add(rows[i].name, rows[i].function, rows[i].argCount, rows[i].flag) > before) {
            s_table[before].real1 = rows[i].real1;
            s_table[before].anySelf = anySelf;
        }
    }
}

CInstance* Function_InstanceOnly(CInstance* object) { return Instance_OfSelf(object); }

static int FindBuiltin(const char* name)
{
    for (int i = 0; i < s_count; ++i)
        if (strcmp(s_table[i].name, name) == 0) return i;
    return -1;
}

void Function_SetAnySelf(const char* name)
{
    const int index = FindBuiltin(name);
    if (index >= 0) s_table[index].anySelf = true;
}

void Function_SetDirect(const char* name, BuiltinFn function)
{
    if (!name) return;
    int index = FindBuiltin(name);
    if (index >= 0) {
        s_table[index].function = function;
        // The shortcut computes the old function's value; left in place, it would let a caller
        // bypass the replacement.
        s_table[index].real1 = nullptr;
    }
}

bool Function_Find(const char* name, int* outId)
{
    *outId = -1;
    if (!name || !*name) return false;
    // Scripts hide extension functions, which hide built-ins. Script 7 yields 100007 and extension
    // function 3 yields 500003, while a built-in yields its bare index.
    int index = Script_Find(name);
    if (index >= 0) { *outId = index + SCRIPT_ID_BASE; return true; }
    index = Extension_FindFunction(name);
    if (index >= 0) { *outId = index + EXTENSION_ID_BASE; return true; }
    if (!s_compiledCodeMode && strcmp(name, "script_execute") == 0) { *outId = SCRIPT_EXECUTE_ID; return true; }
    index = FindBuiltin(name);
    if (index < 0) return false;
    *outId = index;
    return true;
}

int Function_FindBuiltin(const char* name)
{
    return name ? FindBuiltin(name) : -1;
}

bool Function_GetEntry(int index, const char** outName, BuiltinFn* outFunction, int* outArgCount, bool* outFlag)
{
    if (index < 0 || index >= s_count) return false;
    const BuiltinFunction& entry = s_table[index];
    // Points into the table itself, so the name lasts only until the table grows or is freed.
    if (outName) *outName = entry.name;
    if (outFunction) *outFunction = entry.function;
    if (outArgCount) *outArgCount = entry.argCount;
    if (outFlag) *outFlag = entry.flag != 0;
    return true;
}

int Function_Count() { return s_count; }
int Function_Capacity() { return s_capacity; }

void Function_FreeAll()
{
    if (g_CurrentBuiltin >= s_table && g_CurrentBuiltin < s_table + s_count) g_CurrentBuiltin = nullptr;
    MemFree(s_table);
    s_table = nullptr;
    // With a null table and zero capacity, the next Function_Add allocates afresh.
    s_count = s_capacity = 0;
}

void Function_Call(int index, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const BuiltinFunction* entry = Function_Entry(index);
    Value_Release(result);
    if (!entry || !entry->function) return;
    // Built-ins can nest, so the outer call's entry is put back afterwards rather than null.
    const BuiltinFunction* previous = g_CurrentBuiltin;
    g_CurrentBuiltin = entry;
    Function_Invoke(entry, result, self, other, argc, args);
    g_CurrentBuiltin = previous;
}

void Function_CallHeld(int index, BuiltinFn function, RValue& result, CInstance* self, CInstance* other, int argc,
                       RValue* args)
{
    const BuiltinFunction* entry = Function_Entry(index);
    // The index alone is not enough: Function_SetDirect may have given that entry another function
    // since.
    if (entry && entry->function == function) Function_Call(index, result, self, other, argc, args);
    else function(result, self, other, argc, args);
}

void Function_CallPadded(const BuiltinFunction* entry, RValue& result, CInstance* self, CInstance* other, int argc,
                         RValue* args)
{
    // With argCount 3 and argc 1, slot 0 holds the caller's value, slots 1 and 2 are undefined,
    // and the built-in is still told 1.
    const int count = entry->argCount;
    constexpr int kInline = 16;
    RValue inlineBlock[kInline];
    RValue* block = count <= kInline ? inlineBlock : new RValue[size_t(count)];
    // The given values are borrowed (the caller releases them); a built-in that changed one in
    // place hands the change back below, as if it had worked on the caller's own block.
    for (int i = 0; i < count; ++i) {
        if (i < argc) block[i] = args[i];
        else Value_SetUndefined(block[i]);
    }
    entry->function(result, self, other, argc, block);
    // Given slots go back unreleased because the caller owns them; the padding belongs to this
    // call, so whatever the built-in left there is released here.
    for (int i = 0; i < count; ++i) {
        if (i < argc) args[i] = block[i];
        else Value_Release(block[i]);
    }
    if (block != inlineBlock) delete[] block;
}
