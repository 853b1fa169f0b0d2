/*
 * Keeps the script table and runs scripts from it. Script_Load fills g_ScriptTable and the
 * parallel s_names from the game image, then appends the compiled-in list, which must have been
 * set beforehand. Script_Prepare binds each script to its code, and Script_Execute runs one by
 * index. Changes to the table also move the code epoch on and tell s_index, so that remembered
 * code and name lookups do not go stale.
 */
#include "core/scripts.h"
#include <cstring>
#include <vector>
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/name_index.h"
#include "world/instance.h"
#include "world/script_object.h"

RValue* g_ScriptArgs = nullptr;
int32_t g_ScriptArgCount = 0;

std::vector<CScript*> g_ScriptTable;
uint32_t g_ScriptCodeEpoch = 1;

void Script_CodeChanged()
{
    // The count wraps from 0xFFFFFFFF to 1, so a remembered 0 never matches it.
    if (++g_ScriptCodeEpoch == 0) g_ScriptCodeEpoch = 1;
}
// Owned copies, index for index with g_ScriptTable; a slot without a script holds null.
static std::vector<char*> s_names;
// The lowest index of each name, for Script_Find: every function reference of the game data and
// every name lookup of the runner asks it, and a game may have tens of thousands of scripts.
static NameIndex s_index;
// Borrowed from the caller, not copied: the list must outlive every load that reads it.
static const LinkScriptEntry* s_compiled = nullptr;
static int32_t s_compiledCount = 0;

static const char* Image_Text(const uint8_t* image, size_t size, uint32_t offset)
{
    // A text counts only if its terminating zero lies inside the image. The result points into the
    // image and lives no longer than it.
    if (!image || offset >= size || !memchr(image + offset, 0, size - offset)) return nullptr;
    return reinterpret_cast<const char*>(image + offset);
}

static bool Image_Word(const uint8_t* image, size_t size, size_t offset, uint32_t& out)
{
    // Subtracting instead of adding 4 to the offset avoids wrap-around. With size 10, offset 6
    // passes and offset 7 fails.
    if (!image || offset > size || size - offset < 4) return false;
    memcpy(&out, image + offset, 4);
    return true;
}

CScript::CScript(const char* scriptName) : name(scriptName) {}

CScript::~CScript()
{
    // Moves the epoch on so that a call site remembering this code object sees that it is gone.
    // The name is not freed, as the script does not own it.
    Script_CodeChanged();
    delete code_;
    MemFree(text);
}

void CScript::SetCode(CCode* code)
{
    code_ = code;
    Script_CodeChanged();
}

// On failure the script may be half changed, its name already replaced, so Script_Load deletes the
// object instead of keeping it.
bool CScript::Load(const uint8_t* image, size_t imageSize, uint32_t record)
{
    uint32_t nameOffset = 0, second = 0;
    if (!Image_Word(image, imageSize, record, nameOffset) || !Image_Word(image, imageSize, size_t(record) + 4, second))
        return false;
    name = nameOffset ? Image_Text(image, imageSize, nameOffset) : nullptr;
    if (nameOffset && !name) return false;
    textStream = nullptr;
    // SetCode does not free the old object, so it is deleted first; SetCode then clears the
    // pointer and moves the epoch on.
    delete code_;
    SetCode(nullptr);
    MemFree(text);
    text = nullptr;
    // The record's second word depends on the mode: a code index here, otherwise the image offset
    // of the source text.
    if (Code_BytecodeMode() || Code_CompiledMode()) {
        codeIndex = int32_t(second);
    } else {
        const char* source = Image_Text(image, imageSize, second);
        if (!source) return false;
        text = MemCopyText(source);
    }
    return true;
}

bool CScript::Bind()
{
    if (Code_CompiledMode()) {
        const CodeSource& source = Code_GetSource();
        // An index outside the compiled list leaves the entry null and still counts as bound;
        // Script_Execute then has nothing to call.
        compiledEntry = codeIndex >= 0 && codeIndex < source.compiledCount ? &source.compiled[codeIndex] : nullptr;
        return true;
    }
    if (!Code_BytecodeMode()) return false;
    delete code_;
    SetCode(new CCode(codeIndex, false));
    return true;
}

char* CScript::GetText() const
{
    return MemCopyText(text ? text : "");
}

void Script_SetCompiledScripts(const LinkScriptEntry* entries, int32_t count)
{
    s_compiled = entries;
    s_compiledCount = entries ? count : 0;
}

// With the object model on, a script is also a global property holding its function object,
// made by the script-reference built-in.
static void Script_Publish(int32_t index)
{
    const char* name = s_names[size_t(index)];
    if (!g_ObjectModelOn || !g_GlobalObject || !name || strchr(name, '@')) return;
    int ref = -1;
    // If the built-in is not registered, the script stays out of the global object but remains
    // usable by index.
    if (!Function_Find("@@script_ref@@", &ref) || ref < 0 || ref >= Function_Count()) return;
    RValue result = Value_Undefined();
    RValue arg = Value_Real(double(index + SCRIPT_ID_BASE));
    Function_Entry(ref)->function(result, nullptr, nullptr, 1, &arg);
    ZLObject_AddValueProperty(g_GlobalObject, name, result, VALUE_FLAGS_VARIABLE);
    Value_Release(result);
}

bool Script_Load(const uint8_t* image, size_t imageSize, size_t body, size_t length)
{
    Script_Clear();
    // Comparing with the remainder keeps body + length from overflowing in the calls below.
    if (body > imageSize || length > imageSize - body) return false;
    uint32_t n = 0;
    // The word read succeeds only when length is at least 4, so length - 4 cannot wrap. A length
    // of 20 allows at most 4 records.
    if (!Image_Word(image, body + length, body, n) || n > (length - 4) / 4) return false;
    g_ScriptTable.assign(size_t(n) + size_t(s_compiledCount), nullptr);
    // Once for the whole table: no script runs while it is filled.
    Script_CodeChanged();
    s_names.assign(g_ScriptTable.size(), nullptr);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t record = 0;
        // The count check above keeps this read inside the chunk, so its outcome needs no test.
        Image_Word(image, imageSize, body + 4 + size_t(i) * 4, record);
        // An empty record leaves a null slot, which keeps the indices of later scripts in place.
        if (record == 0) continue;
        auto* script = new CScript(nullptr);
        if (!script->Load(image, imageSize, record)) {
            // The script is not in the table yet, so Script_Clear would not free it.
            delete script;
            Script_Clear();
            return false;
        }
        g_ScriptTable[i] = script;
        MemFree(s_names[i]);
        s_names[i] = MemCopyText(script->name);
    }
    // Compiled scripts follow the chunk's: with n = 3 the first one gets index 3.
    for (int32_t c = 0; c < s_compiledCount; ++c) {
        const LinkScriptEntry& entry = s_compiled[c];
        auto* script = new CScript(entry.name);
        script->codeIndex = entry.codeIndex;
        script->extra = entry.extra;
        g_ScriptTable[n + size_t(c)] = script;
        s_names[n + size_t(c)] = MemCopyText(entry.name);
    }
    s_index.Changed();
    // Publishing waits until table and names are complete, because it calls a built-in with the
    // script's id.
    for (size_t i = 0; i < g_ScriptTable.size(); ++i) {
        if (g_ScriptTable[i]) Script_Publish(int32_t(i));
    }
    return true;
}

bool Script_Prepare()
{
    // Stops at the first script that does not bind; the ones before it stay bound. Empty slots are
    // skipped.
    for (size_t i = 0; i < g_ScriptTable.size(); ++i) {
        CScript* script = g_ScriptTable[i];
        if (script && !script->Bind()) {
            g_MessageConsole->Output("COMPILATION ERROR in Script: %s\n%s\n", s_names[i] ? s_names[i] : "", "");
            return false;
        }
    }
    return true;
}

static void Args_Release(int argc, RValue* args)
{
    for (int i = 0; args && i < argc; ++i) Value_Release(args[i]);
}

bool Script_Execute(int32_t index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args)
{
    CScript* script = Script_Get(index);
    CCode* code = script ? script->GetCode() : nullptr;
    // The call owns its arguments on every path, so a caller never has to guess whether to
    // release them.
    if (!script || (code && (code->compiledEntry || !code->words || code->words->size == 0))) {
        Args_Release(argc, args);
        // A script that exists but has nothing to run is a success, and the result is left
        // untouched.
        return script != nullptr;
    }
    // Scripts can call scripts, so the caller's arguments are put back once the inner run ends.
    RValue* savedArgs = g_ScriptArgs;
    int32_t savedCount = g_ScriptArgCount;
    g_ScriptArgs = args;
    g_ScriptArgCount = argc;
    if (code) {
        // A bytecode script reads the arguments through argument0... of its own run.
        Code_ExecuteOrError(self, other, code, result, self != nullptr, argc, args);
    } else if (script->compiledEntry && script->compiledEntry->function) {
        std::vector<RValue*> pointers(size_t(argc > 0 ? argc : 0));
        for (int i = 0; i < argc; ++i) pointers[size_t(i)] = &args[i];
        // Takes the return value when the caller passed no result, and is released after the call.
        RValue scratch = Value_Undefined();
        RValue& out = result ? *result : scratch;
        reinterpret_cast<NativeScriptFn>(reinterpret_cast<void (*)()>(script->compiledEntry->function))(self, other, out, argc, pointers.data());
        Value_Release(scratch);
    }
    Args_Release(argc, args);
    g_ScriptArgs = savedArgs;
    g_ScriptArgCount = savedCount;
    return true;
}

int32_t Script_Count() { return int32_t(g_ScriptTable.size()); }

bool Script_Exists(int32_t index) { return Script_Get(index) != nullptr; }

// Never returns null: a missing script and a nameless one both give the placeholder. A real name
// belongs to the table and is freed by Script_Clear.
const char* Script_GetName(int32_t index)
{
    if (!Script_Get(index)) return "<undefined>";
    const char* name = s_names[size_t(index)];
    return name ? name : "<undefined>";
}

int32_t Script_Find(const char* name)
{
    return s_index.Find(name, g_ScriptTable.size(), [](NameIndex& index) {
        for (size_t i = 0; i < g_ScriptTable.size(); ++i)
            if (g_ScriptTable[i]) index.Put(s_names[i], int32_t(i));
    });
}

// The table takes ownership, and Script_Clear deletes the script. A null script adds an empty
// slot. Unlike Script_Load, this does not publish the script as a global property.
int32_t Script_Add(CScript* script)
{
    g_ScriptTable.push_back(script);
    Script_CodeChanged();
    s_names.push_back(MemCopyText(script ? script->name : nullptr));
    s_index.Appended(script ? s_names.back() : nullptr, int32_t(g_ScriptTable.size() - 1));
    return int32_t(g_ScriptTable.size() - 1);
}

void Script_Clear()
{
    for (CScript* script : g_ScriptTable) delete script;
    for (char* name : s_names) MemFree(name);
    g_ScriptTable.clear();
    // Needed even though each destructor moves the epoch on: a table of empty slots runs none.
    Script_CodeChanged();
    s_names.clear();
    s_index.Changed();
}

void Script_Shutdown()
{
    Script_Clear();
    // Clearing a vector keeps its capacity; this asks for the memory back as well.
    g_ScriptTable.shrink_to_fit();
    s_names.shrink_to_fit();
}
