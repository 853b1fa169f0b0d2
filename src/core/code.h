// Code records: one piece of runnable script code (event, script body, creation code or a
// constant), the table of them by code index, and the one entry that runs them.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"
#include "world/link_record.h"

struct CInstance;

// A holder of instruction words. Words read from game data live in the game-data image and
// belong to it; a buffer built by the debugger owns its words and frees them with itself.
struct VMBuffer {
    VMBuffer() = default;
    VMBuffer(uint32_t* words, int32_t sizeBytes, bool ownsWords);
    virtual ~VMBuffer();
    VMBuffer(const VMBuffer&) = delete;
    VMBuffer& operator=(const VMBuffer&) = delete;

    int32_t size = 0;          // length of the code in bytes
    int32_t localsCount = 0;
    int32_t argCount = 0;
    uint32_t* words = nullptr; // first instruction word
    bool ownsWords = false;
    // The fast run loop's table for these words, made on the first run (script/vm_shadow.h).
    // Words must not change after a run except through breakpoints, which the debug loop serves.
    void* shadow = nullptr;
};

enum CodeKind : int32_t {
    CODE_KIND_NONE = 0,
    CODE_KIND_RUN = 1,
    CODE_KIND_RUN_FLAGGED = 2,
    CODE_KIND_CONSTANT = 3,
};

struct CCode {
    // index: code index in the CODE table (or the compiled table); -1 for none.
    // flag true gives kind 2, else kind 1.
    CCode(int32_t index, bool flag);
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next = nullptr;             // link of the global code list
    int32_t kind = CODE_KIND_RUN;
    const char* sourceText = "";
    RValue constValue;                 // the result of a kind-3 code object
    VMBuffer* words = nullptr;
    VMBuffer* lineData = nullptr;
    const char* debugText = "";
    const char* name = nullptr;
    int32_t index = -1;
    const LinkCodeEntry* compiledEntry = nullptr;
    bool keepInList = false;           // the destructor leaves the global list alone
    int32_t codeOffset = 0;
    int32_t localsCount = 0;
    int32_t argCount = 0;
    // Whether a run of the code can reach the arguments object of its call: -1 until the VM has
    // looked (VM_CodeArgumentsUse), then a VMArgumentsUse.
    int8_t reachesArguments = -1;
    // The one before it in the global code list (null at its head), while `listed`: a code
    // object leaves the list without a walk of the list, so freeing every code is linear.
    CCode* previous = nullptr;
    bool listed = false;
};

// What the header pass publishes for building code records. All offsets are byte offsets into
// `data` (the game-data image, patched in place by the loader) or into `debugData`.
struct CodeSource {
    uint8_t* data = nullptr;
    size_t size = 0;
    const uint32_t* entryOffsets = nullptr; // the CODE table; null when the game has none
    int32_t entryCount = 0;
    int32_t formatVersion = 0;
    // Debug-information tables, each indexed by code index (null when absent).
    const uint8_t* debugData = nullptr;
    size_t debugSize = 0;
    const uint32_t* debugSourceTable = nullptr; // offset of a record whose first word is the text's offset
    const uint32_t* debugLineTable = nullptr;   // offset of a record {n, then n words}
    int32_t debugCount = 0;
    // Compiled-code mode: the game's native code table, indexed by code index.
    const LinkCodeEntry* compiled = nullptr;
    int32_t compiledCount = 0;
};

// Replaces the published source; the pointers must outlive every code object built from them.
void Code_SetSource(const CodeSource& source);
const CodeSource& Code_GetSource();
inline bool Code_CompiledMode() { return Code_GetSource().compiled != nullptr; }
inline bool Code_BytecodeMode() { return Code_GetSource().entryOffsets != nullptr; }

// The global code list, newest first: every code object made with an index of 0 or more.
extern CCode* g_FirstCode;
extern int32_t g_CodeCount;

// The code table by slot.
int32_t Code_Add(int32_t index, bool flag);
CCode* Code_GetByIndex(int32_t slot);
int32_t Code_TableCount();
int32_t Code_TableCapacity();
// Deletes every code object of the table and frees it (the game data is being cleared).
void Code_FreeTable();

// Runs the code on self and other; result may be null. Always true: failures inside a run
// are reported by the VM itself.
// argc/args: the arguments a bytecode run sees (argument0...); the caller keeps them.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag, int argc = 0,
                  RValue* args = nullptr);
bool Code_ExecuteReportError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag, int argc = 0,
                         RValue* args = nullptr);
void Code_Main_Shutdown();
