// libFuzzer target: any words the load check accepts run on the machine without touching
// memory outside the stack block and the code (AddressSanitizer watches). Only code without
// backward branches runs, so that every input ends; nothing else is filtered.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "core/code.h"
#include "core/console.h"
#include "script/errors.h"
#include "script/vm.h"
#include "script/vm_load_check.h"
#include "world/game_data.h"

namespace {
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

void IgnoreError(const char*) {}
void IgnoreOverflow(const char*) {}

// Backward jumps of b, bt, bf and pushenv could loop forever. A popenv jumps back only while
// targets remain, and this run has no instances.
bool RunsForward(const uint8_t* code, int32_t size)
{
    for (int32_t pc = 0; pc < size; pc += VM_InstructionLength(VM_Read<uint32_t>(code + pc))) {
        const uint32_t word = VM_Read<uint32_t>(code + pc);
        const uint8_t op = VM_Opcode(word);
        const bool jumps = op == VMOP_B || op == VMOP_BT || op == VMOP_BF || (op == VMOP_PUSHENV && word < VM_BREAK_WORDS);
        if (jumps && VM_BranchOffset(word) <= 0) return false;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_TraceConsole = &quiet;
    g_MessageConsole = &quiet;
    Error_SetTrap(IgnoreError);
    g_VMStackOverflowReport = IgnoreOverflow;
    if (size > 4096) size = 4096;
    std::vector<uint32_t> words(size / 4);
    if (words.empty()) return 0;
    std::memcpy(words.data(), data, words.size() * 4);
    const auto* code = reinterpret_cast<const uint8_t*>(words.data());
    const int32_t bytes = int32_t(words.size() * 4);

    // Two texts for push.s; no built-ins, scripts or instances, so calls and with-statements
    // take their paths without targets.
    g_GameData.strings = {"a", "text"};
    VMCodeLimits limits;
    limits.stringCount = 2;
    limits.localCount = 4;
    g_VMLocalSlotCount = 4;
    std::string error;
    bool endsWithValue = true;
    if (!VM_CheckCode(code, bytes, limits, &error, VM_CODE_START, &endsWithValue) || !RunsForward(code, bytes)) return 0;
    // As the loader does for game code: a run of code that may end without a value on top
    // takes its result from ret only.
    VM_MarkCodeEndsWithValue(words.data(), endsWithValue);

    VMBuffer buffer(words.data(), bytes, false);
    CCode object(-1, false);
    object.words = &buffer;
    object.name = "gml_fuzz";
    // The fast loop (with its fused sequences) and the word loop the debugger uses run the same
    // handlers by different dispatch: both must stay inside their memory.
    for (const bool wordLoop : {false, true}) {
        RValue result = Value_Real(0.0);
        g_VMDebuggerAttached = wordLoop;
        VM_Execute(&object, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        g_VMDebuggerAttached = false;
        Value_Release(result);
    }
    object.words = nullptr;
    VM_MarkCodeEndsWithValue(words.data(), true);
    return 0;
}
