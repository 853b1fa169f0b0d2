// libFuzzer target: any words the load check accepts run on the machine without touching
// memory outside the stack block and the code (AddressSanitizer watches), and the fast loop
// gives what the word loop gives: the result and every variable afterwards (locals, globals,
// instances), or the first error with the offset that raised it. The words after the first
// exit are a script (id 100000) that the code before and the script itself may call, with the
// argument variables; the maths family's built-ins (numbers, texts, arrays) may be called
// anywhere. Loops and recursion run: a run ends at the first message pump, after 4,096
// branches (the target is linked with the pump wrapped, see CMakeLists.txt), or at a stack
// overflow (a fuzzing build's stack ends at 256 KiB), and a run that ended so on either loop
// is not compared. Built-ins that reach outside the run (the random ones, math_set_epsilon)
// are not called. A fourth pass runs with the object model on, with its internal built-ins.
#include <cstddef>
#include <cstdint>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/maths.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "script/debug_info.h"
#include "script/errors.h"
#include "script/vm.h"
#include "script/js_stdlib.h"
#include "script/vm_gc.h"
#include "script/vm_load_check.h"
#include "world/game_data.h"
#include "world/global_variables.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// A stack overflow ends the run: where it comes depends on when each loop grows the stack.
bool g_Overflowed = false;
void NoteOverflow(const char*) { g_Overflowed = true; }

// The message pump as the run loops call it every 4,096th branch: here it ends the run, so that
// loops that never end do end.
bool g_PumpEndedRun = false;
}  // namespace
extern "C" void __wrap__Z12PumpMessagesv()
{
    g_PumpEndedRun = true;
    Error_EndRun(g_VMCurrentContext);
}
namespace {

// What a run reported, in order: each error's text with the instruction that raised it.
std::string g_Reported;
void RecordError(const char* text)
{
    const VMContext* c = g_VMCurrentContext;
    g_Reported += std::string("error ") + text + " @" + std::to_string(c ? c->currentInstruction : -1) + "\n";
}

// An array is listed by its elements; an array inside one by a hash of its own listing, worked
// out once per array (arrays may hold each other many times over, or themselves). A row
// written far past its end holds long runs of one element, each listed once with its count.
struct SeenArrays {
    std::map<const RefCountedArray*, std::string> named;
    std::set<const RefCountedArray*> open;
};
std::string Describe(const RValue& v, SeenArrays& seen, bool inside = false)
{
    char text[96];
    switch (Value_Kind(v)) {
    case VALUE_STRING: return std::string("string ") + (v.str ? v.str->text : "(null)");
    case VALUE_REAL:
    case VALUE_BOOL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
    case VALUE_PTR:
        snprintf(text, sizeof text, "kind word %u flags %u bits %016" PRIx64, v.kind, v.flags, v.v64);
        return text;
    case VALUE_ARRAY: {
        if (inside) {
            if (seen.open.count(v.arr)) return "array (one that holds it)";
            if (const auto at = seen.named.find(v.arr); at != seen.named.end()) return at->second;
        }
        seen.open.insert(v.arr);
        std::string out = "array";
        for (int32_t row = 0; row < Array_RowCount(v); ++row) {
            out += " [";
            std::string last;
            int32_t repeats = 0;
            const auto flush = [&] {
                if (repeats > 0) out.append(" ").append(last);
                if (repeats > 1) out.append(" x").append(std::to_string(repeats));
            };
            const RValue* previous = nullptr;
            for (int32_t column = 0; column < Array_RowLength(v, row); ++column) {
                // (The same bits again need no listing of their own.)
                const RValue* const at = Array_Element(v, row, column);
                const bool plain = Value_Kind(*at) != VALUE_STRING && Value_Kind(*at) != VALUE_ARRAY;
                if (previous && plain && at->kind == previous->kind && at->flags == previous->flags && at->v64 == previous->v64) {
                    ++repeats;
                    continue;
                }
                previous = plain ? at : nullptr;
                std::string element = Describe(*at, seen, true);
                if (repeats > 0 && element == last) {
                    ++repeats;
                    continue;
                }
                flush();
                last = std::move(element);
                repeats = 1;
            }
            flush();
            out += " ]";
        }
        seen.open.erase(v.arr);
        uint64_t hash = 1469598103934665603ull;
        for (const char c : out) hash = (hash ^ uint8_t(c)) * 1099511628211ull;
        snprintf(text, sizeof text, "array hashed %016" PRIx64, hash);
        seen.named[v.arr] = text;
        return inside ? std::string(text) : out;
    }
    default: return "kind " + std::to_string(Value_Kind(v));
    }
}

// The locals a run starts with: all reals (the fused forms' fast paths), one of each of the
// kinds that make them step aside, or the holders (an array, a text, a real with flags, a bool).
enum OperandSet { REALS, MIXED, HOLDERS };
RValue Operand(OperandSet set, int32_t slot)
{
    RValue v = Value_Undefined();
    switch (set) {
    case REALS: return Value_Real(slot * 1.5 + 2.0);
    case MIXED:
        switch (slot) {
        case 0: return Value_Int32(7);
        case 1: Value_SetString(v, "ab"); return v;
        case 2: return v;
        default: return Value_Int64(int64_t(1) << 40);
        }
    case HOLDERS:
        switch (slot) {
        case 0: v = Value_Real(1.0); v.flags = 7; return v;
        case 1: Value_SetString(v, "text"); return v;
        case 2: return Value_Bool(true);
        default:
            for (int32_t i = 0; i < 3; ++i) Value_SetIndexed(v, Value_Real(i + 0.5), i);
            return v;
        }
    }
    return v;
}

const char* const kEndedAtPump = "ended at the message pump\n";
const char* const kEndedAtOverflow = "ended at a stack overflow\n";

// One run through the chosen loop: its result, its locals, the globals and the instances'
// variables afterwards, or its first error. Four globals and three bare instances (two of
// object 0, one of object 1, so that with-statements have targets) are made for the run and
// set as the locals are: what one run writes into them the next does not see.
std::string Outcome(CCode& object, bool wordLoop, OperandSet set, bool objectModel)
{
    ZLObjectBase* locals = VM_NewLocals(4);
    for (int32_t i = 0; i < 4; ++i) locals->slots[i] = Operand(set, i);
    g_GlobalObject = ZLObject_New(4, VALUE_UNSET);
    for (int32_t i = 0; i < 4; ++i) g_GlobalObject->slots[i] = Operand(set, i);
    std::vector<CInstance*> instances;
    for (int32_t n = 0; n < 3; ++n) {
        instances.push_back(new CInstance(100000 + n, n < 2 ? 0 : 1, 4));
        for (int32_t i = 0; i < 4; ++i) instances.back()->slots[i] = Operand(set, i);
        InstanceList_Append(instances.back());
    }
    // Every run starts as a game's first would: nothing that an earlier run raised is left.
    if (g_VMInterrupt || g_VMException.pending || g_VMException.inFlight || g_ErrorsCaught) {
        fprintf(stderr, "an earlier run left interrupt %u, pending %d, in flight %d, caught %d before the %s loop\n",
                g_VMInterrupt, g_VMException.pending, g_VMException.inFlight, g_ErrorsCaught, wordLoop ? "word" : "fast");
        abort();
    }
    g_Reported.clear();
    g_MathEpsilon = MATH_EPSILON_DEFAULT;
    g_VMBranchCount = 0;
    g_PumpEndedRun = false;
    g_Overflowed = false;
    RValue result = Value_Real(0.0);
    g_VMDebuggerAttached = wordLoop;
    g_ObjectModelOn = objectModel;
    VM_Execute(&object, nullptr, nullptr, &result, locals, 0, nullptr, 0, nullptr);
    g_ObjectModelOn = false;
    g_VMDebuggerAttached = false;
    // A game's run ends at its first error; here the trap lets it go on, over whatever the
    // failed instruction left, so only that error is compared.
    std::string out = g_PumpEndedRun ? kEndedAtPump
                      : g_Overflowed ? kEndedAtOverflow
                                     : g_Reported.substr(0, g_Reported.find('\n') + 1);
    if (out.empty()) {
        SeenArrays seen;
        out = "result " + Describe(result, seen) + "\n";
        for (int32_t i = 0; i < 4; ++i) out += "local " + std::to_string(i) + " " + Describe(locals->slots[i], seen) + "\n";
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i)
            out += "global " + std::to_string(i) + " " + Describe(g_GlobalObject->slots[i], seen) + "\n";
        for (const CInstance* instance : instances)
            for (int32_t i = 0; i < instance->slotCount; ++i)
                out += "instance " + std::to_string(instance->id) + " variable " + std::to_string(i) + " " +
                       Describe(instance->slots[i], seen) + "\n";
    }
    Value_Release(result);
    ZLObject_Release(locals);
    ZLObject_Release(g_GlobalObject);
    g_GlobalObject = nullptr;
    for (CInstance* instance : instances) {
        InstanceList_Remove(instance);
        delete instance;
    }
    // The objects a run made (wrappers that accesses through a text or a number make, the
    // object model's arguments objects and errors) wait for the collector, which a game runs
    // while its object model is on; here it runs after every run.
    g_ObjectModelOn = true;
    ZLObject_CollectGarbage(nullptr);
    g_ObjectModelOn = false;
    return out;
}

// The script's words: those after the first exit of the code (0: there is none).
int32_t ScriptStart(const uint8_t* code, int32_t size)
{
    for (int32_t pc = 0; pc < size; pc += VM_InstructionLength(VM_Read<uint32_t>(code + pc)))
        if (VM_Opcode(VM_Read<uint32_t>(code + pc)) == VMOP_EXIT) return pc + 4 < size ? pc + 4 : 0;
    return 0;
}

// The built-ins a run may call: each gives the same for the same arguments and changes nothing
// outside the run (the random ones draw from the generator both loops share). The object
// model's internal built-ins come after the maths family, whose ids the seeds use; its
// standard objects are made with them.
struct Callable {
    std::set<int32_t> refused;
    Callable()
    {
        Math_RegisterBuiltins();
        for (const char* name : {"random", "random_range", "irandom", "irandom_range", "random_use_old_version",
                                 "random_set_seed", "random_get_seed", "randomize", "choose", "math_set_epsilon"})
            refused.insert(Function_FindBuiltin(name));
        JS_RegisterInternalFunctions();
        g_ObjectModelOn = true;
        JS_InitStandardObjects();
        g_ObjectModelOn = false;
    }
};

// Of the built-in variables only the argument ones may be named, also where the target comes
// from the stack (which the load check leaves to the run): the others read the clock or keep
// what one run set for the next (score, room, error_occurred...).
bool RunsInside(const uint8_t* code, int32_t size, const Callable& callable, int32_t argumentVariables)
{
    for (int32_t pc = 0; pc < size; pc += VM_InstructionLength(VM_Read<uint32_t>(code + pc))) {
        const uint32_t word = VM_Read<uint32_t>(code + pc);
        const uint8_t op = VM_Opcode(word);
        const uint8_t t1 = VM_Type1(word);
        const bool names = VM_HasOperand(word) && VM_OperandSize(t1) >= 4 &&
                           ((op == VMOP_PUSH && t1 == VMT_VALUE) || op == VMOP_PUSHLOC || op == VMOP_PUSHGLB ||
                            op == VMOP_PUSHBLTN || (op == VMOP_POP && (t1 == VMT_VALUE || t1 == VMT_INT32)));
        if (names) {
            const int32_t id = int32_t(VM_Read<uint32_t>(code + pc + 4) & VM_REF_ID_MASK);
            if (id < VARIABLE_USER_BASE && id >= argumentVariables) return false;
        }
        if (op == VMOP_CALL && VM_Type1(word) == VMT_INT32 && VM_HasOperand(word)) {
            const int32_t id = VM_Read<int32_t>(code + pc + 4);
            if (callable.refused.count(id)) return false;
        }
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QuietConsole quiet;
    g_TraceConsole = &quiet;
    g_MessageConsole = &quiet;
    Error_SetTrap(RecordError);
    g_VMStackOverflowReport = NoteOverflow;
    static const Callable callable;
    // (For checking that new seeds run at all, and as meant.)
    static const bool show = std::getenv("VM_FUZZ_SHOW") != nullptr;
    // Of the built-in variables only the global ones that read the call's arguments.
    static const int32_t argumentVariables = [] {
        Variable_Shutdown();
        Variable_RegisterGlobalBuiltIns();
        return Variable_FindBuiltIn("argument_count") + 1;
    }();
    static CScript* const script = [] {
        auto* s = new CScript("fuzz_script");
        Script_Add(s);
        return s;
    }();
    if (size > 4096) size = 4096;
    std::vector<uint32_t> words(size / 4);
    if (words.empty()) return 0;
    std::memcpy(words.data(), data, words.size() * 4);
    const auto* code = reinterpret_cast<const uint8_t*>(words.data());
    const int32_t bytes = int32_t(words.size() * 4);

    // Two texts for push.s.
    g_GameData.strings = {"a", "text"};
    VMCodeLimits limits;
    limits.stringCount = 2;
    limits.localCount = 4;
    limits.globalCount = 4;
    limits.builtinVariableCount = argumentVariables;
    limits.functionCount = Function_Count();
    limits.scriptCount = Script_Count();
    g_VMLocalSlotCount = 4;
    const int32_t scriptStart = ScriptStart(code, bytes);
    const int32_t entries[2] = {0, scriptStart};
    std::string error;
    bool endsWithValue = true;
    if (!VM_CheckCode(code, bytes, limits, &error, std::span<const int32_t>(entries, scriptStart > 0 ? 2 : 1), &endsWithValue) ||
        !RunsInside(code, bytes, callable, argumentVariables)) {
        if (show) fprintf(stderr, "not run: %s\n", error.empty() ? "a refused call or built-in variable" : error.c_str());
        return 0;
    }
    // As the loader does for game code: a run of code that may end without a value on top
    // takes its result from ret only.
    VM_MarkCodeEndsWithValue(words.data(), endsWithValue);

    VMBuffer buffer(words.data(), bytes, false);
    CCode object(-1, false);
    object.words = &buffer;
    object.name = "gml_fuzz";
    // The script shares the body, as code records of a game file may.
    CCode scriptCode(-1, false);
    scriptCode.words = &buffer;
    scriptCode.name = "gml_Script_fuzz_script";
    scriptCode.codeOffset = scriptStart;
    scriptCode.localsCount = 4;
    script->SetCode(scriptStart > 0 ? &scriptCode : nullptr);
    // The fast loop (with its fused sequences) and the word loop the debugger uses run the same
    // handlers by different dispatch: both must stay inside their memory and agree.
    // The fourth pass runs the holders with the object model on (its arguments objects, errors
    // thrown as exceptions, the try and throw built-ins).
    struct Pass {
        OperandSet set;
        bool objectModel;
        const char* name;
    };
    static const Pass kPasses[] = {
        {REALS, false, "real"}, {MIXED, false, "mixed"}, {HOLDERS, false, "holder"}, {HOLDERS, true, "holder (object model)"}};
    // (The two loops count a loop's step and test as two branches at once, so one may reach the
    // pump a branch before the other; the fast loop makes a block's stack room as it enters the
    // block, so it may overflow a call earlier.)
    const auto endedEarly = [](const std::string& outcome) { return outcome == kEndedAtPump || outcome == kEndedAtOverflow; };
    for (const Pass& pass : kPasses) {
        const std::string fast = Outcome(object, false, pass.set, pass.objectModel),
                          stepped = Outcome(object, true, pass.set, pass.objectModel);
        if (endedEarly(fast) || endedEarly(stepped)) {
            if (show) fprintf(stderr, "with %s locals the run %s", pass.name, fast == stepped ? fast.c_str() : "ended early\n");
            continue;
        }
        if (fast != stepped) {
            TErrStreamConsole listing;
            VM_DisassembleCode("gml_fuzz", &buffer, &listing);
            fputs(listing.Text(), stderr);
            fprintf(stderr, "with %s locals the fast loop gives\n%sthe word loop gives\n%s", pass.name,
                    fast.c_str(), stepped.c_str());
            abort();
        }
        if (show) fprintf(stderr, "with %s locals\n%s", pass.name, fast.c_str());
    }
    script->SetCode(nullptr);
    scriptCode.words = nullptr;
    object.words = nullptr;
    VM_MarkCodeEndsWithValue(words.data(), true);
    return 0;
}
