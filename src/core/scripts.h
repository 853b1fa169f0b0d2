// The script table: the game's named functions by script index, read from the SCPT chunk and,
// for a game compiled to native code, from its compiled-in script list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "core/value.h"
#include "world/link_record.h"

struct CCode;
struct CInstance;

// A compiled script: (self, other, result, argument count, pointers to the arguments).
using NativeScriptFn = void (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);

// One entry of the compiled-in script list: {name, code index, extra word}.
struct LinkScriptEntry {
    const char* name;
    int32_t codeIndex;
    int32_t extra;
};

struct CScript {
    explicit CScript(const char* name);
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Reads the SCPT record at a file offset of the game-data image. False when the record
    // or its texts lie outside the image.
    bool Load(const uint8_t* image, size_t imageSize, uint32_t record);
    bool Bind();
    // script_get_text: the source text, or a new empty text (the caller frees it with MemFree).
    char* GetText() const;
    CCode* GetCode() const { return code_; }
    // Gives the script other code (the old object is not freed; null: none). Every change of a
    // script's code goes through here, so that the script-call sites that remember the code
    // they reached last see the change (g_ScriptCodeEpoch).
    void SetCode(CCode* code);

    void* textStream = nullptr;     // scrambled source text of old games; not read by this engine
    const LinkCodeEntry* compiledEntry = nullptr;
    int32_t codeIndex = -1;         // bytecode and compiled-code mode
    char* text = nullptr;           // text mode: a private copy of the source
    const char* name = nullptr;
    int32_t extra = 0;

private:
    CCode* code_ = nullptr;
};

// Moves on whenever the script table or the code of one of its scripts changes (never 0), so
// that a call site may keep the code object it reached while the count it saw stands.
extern uint32_t g_ScriptCodeEpoch;
void Script_CodeChanged();

// The compiled-in script list of the game's link record, appended after the SCPT scripts.
void Script_SetCompiledScripts(const LinkScriptEntry* entries, int32_t count);

// The SCPT chunk body at [body, body + length) of the game-data image. False when the chunk
// does not hold together (a count or record outside it); the table is then left empty.
bool Script_Load(const uint8_t* image, size_t imageSize, size_t body, size_t length);
bool Script_Prepare();
// Runs a script. Always takes ownership of the arguments: every argument value is released
// when the call returns, whatever the outcome. False for a missing script.
bool Script_Execute(int32_t index, CInstance* self, CInstance* other, int argc, RValue* result, RValue* args);

int32_t Script_Count();
bool Script_Exists(int32_t index);
const char* Script_GetName(int32_t index);
int32_t Script_Find(const char* name);
// The table by script index; script calls of the VM look scripts up inline. Changed only
// through the functions here, which move g_ScriptCodeEpoch on.
extern std::vector<CScript*> g_ScriptTable;
inline CScript* Script_Get(int32_t index)
{
    return index >= 0 && size_t(index) < g_ScriptTable.size() ? g_ScriptTable[size_t(index)] : nullptr;
}
// Adds a script at the end of the table (for tools and tests building a table by hand).
int32_t Script_Add(CScript* script);
void Script_Clear();
void Script_Shutdown();

// The arguments of the script being run (the argument built-in variables read them).
extern RValue* g_ScriptArgs;
extern int32_t g_ScriptArgCount;
