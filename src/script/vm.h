// The bytecode machine: per-run context, call frames, process-wide state and the run entry.
#pragma once
#include <cstdint>
#include <cstring>
#include "core/value.h"
#include "script/vm_words.h"

struct ZLObjectBase;
struct CCode;
struct VMBuffer;

// One run of VM_Execute. Contexts of nested runs chain through next/previous.
struct VMContext {
    VMContext* next;
    VMContext* previous;
    uint8_t* stackMemory;
    int32_t localsKept;        // 0: the run made its locals and releases them at the end
    ZLObjectBase* locals;
    ZLObjectBase* self;
    ZLObjectBase* other;
    const uint8_t* code;       // instruction words of the running code
    uint8_t* frameBase;        // current VMCallFrame (the base frame outside script calls)
    VMBuffer* codeHolder;
    const CCode* running;      // the code object being run (its name, lines and text); null in
                               // a context made without one, which gives the three below
    const char* codeName;
    VMBuffer* lineTable;       // debug offsets; null without debug information
    const char* sourceText;
    int32_t stackSize;
    int32_t pc;                // byte offset of the next instruction
    int32_t callDepth;         // script-call frames of this run
    int32_t end;               // byte size of the running code
    int32_t currentInstruction;
    bool errorExit;            // a caught error ended the run: its stack top is no result
    bool returned;             // `ret` ended the run and left a whole value on top
    bool operandsKept;         // the instruction at currentInstruction reported an error and
                               // left its operands on the stack as they were
    int32_t endedCalls;        // script calls an error ended (Error_EndRun) whose frames are
                               // still to be given back
    uint8_t* instructionTop;   // the stack as the instruction at currentInstruction found it,
                               // while its handler runs out of line and until an interrupt it
                               // raised is handled (null else): what a frame that a throw or an
                               // error ends holds is read from there
};

// The running code's name, debug offsets and source text (VMContext::running, else the
// context's own fields).
const char* VM_CodeName(const VMContext* context);
VMBuffer* VM_LineTable(const VMContext* context);
const char* VM_SourceText(const VMContext* context);

// Written on the stack by a script call, right before the call's arguments. The caller's
// context fields from localsKept to code and from codeHolder to running are kept as two
// blocks in the context's own order (moved whole, vm_calls.h). The caller's frame and
// arguments are kept as addresses in the stack memory; a stack growth moves them with the
// frames (VM_MoveFrames).
struct VMCallFrame {
    int32_t savedLocalsKept;
    // VM_FRAME_PARTIAL: the fast loop wrote the frame and nothing has run out of line since, so
    // it holds only what the loop's own return reads (the fields marked (*) below are left as
    // they were); the loop fills the rest before any out-of-line work (VM_CompleteFrames).
    // 0 in every whole frame.
    int32_t partial;
    ZLObjectBase* savedLocals;
    ZLObjectBase* savedSelf;   // (*)
    ZLObjectBase* savedOther;  // (*)
    const uint8_t* savedCode;  // (*)
    VMBuffer* savedCodeHolder; // null only in the base frame
    const CCode* savedRunning;
    int32_t savedPc;
    int32_t savedEnd;          // (*)
    int32_t savedArgCount;     // (*)
    int32_t argCount;          // the call's own arguments, which start right after the frame
    uint8_t* savedFrameBase;   // null: none (the base frame)
    RValue* savedArgs;         // (*)
    ZLObjectBase* argumentsObject;  // (*)
    void* tryHandlers;              // (*)
    // The caller's side table, when the fast loop made the call inline from that table: the
    // loop then goes back to the caller's block without checking it again (its holder, words,
    // end and return pc are the ones the loop ran). Null for every other call.
    const void* savedTable;
};

constexpr int32_t VM_FRAME_PARTIAL = 1;
// Fills the partial frames from `frameBase` down (the newest ones, contiguous): self and other
// are the context's (nothing that runs inline changes them while a partial frame is on the
// stack), the code and end come from the caller's block, the caller's arguments are those after
// the caller's frame, and there is no arguments object and no try record.
void VM_CompleteFrames(uint8_t* frameBase, const VMContext* context);

// Native compiled code and built-in calls push these; the error reporter prints them.
struct CallStackFrame {
    CallStackFrame* previous;
    const char* name;
    int32_t line;
};

// Handler signature: (word, stack pointer, operand position, context) -> new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMContext* context);
extern const VMHandler g_VMHandlers[32];

// --- process-wide VM state (main thread only) ---
extern VMContext* g_VMCurrentContext;
extern int32_t g_VMArgCount;
extern RValue* g_VMArgs;
extern CallStackFrame* g_CallStack;
extern uint32_t g_VMBranchCount;
// A run that must end in time (a debugger's watch) sets how many more message pumps (one every
// 4,096 branches) it may reach; at the next one it ends with an error. -1: no bound.
extern int32_t g_VMPumpsLeft;
extern int32_t g_VMDebugInstructionCount;

// Settings read by the run entry.
// The "-trace" switch is g_CommandLine.trace; the object-model switch is g_ObjectModelOn.
extern bool g_VMDebuggerAttached;
extern int32_t g_VMLocalSlotCount;
extern ZLObjectBase* g_VMGlobalScope;  // the current global-scope object (null: the globals object)

// A step request of the remote debugger: mode -1 none, 0 into, 1 over, 2 out.
struct VMStepRequest {
    int32_t mode;
    const char* source;
    int32_t line;
    int32_t callDepth;
    const uint8_t* code;   // the instruction words the step started in
};
extern VMStepRequest g_VMStep;
// The source line of an instruction for stepping; without line information each instruction
// counts as a line of its own.
int32_t VM_StepLine(const VMContext* context, int32_t at);
// The debugger's frame service (also called from the debug loop of a long run).
void Debug_ServiceFrame();
extern bool g_VMStopPending;
// The remote debugger holds the game here while a break has paused it.
void Debug_PauseLoop();
extern int64_t g_DebugLastServiceMicros;

// A thrown script exception waiting to be caught by the context that set up the handler.
// `pending`: a handler has been chosen and its context must resume there; `inFlight`: a value
// was thrown and no catch has finished it yet. The handler's frame is kept as its distance from
// the end of the context's stack memory (a growth of the stack leaves it valid).
struct VMPendingException {
    bool pending;
    bool inFlight;
    VMContext* catchContext;
    RValue thrown;
    int64_t handlerFrame;
    int32_t handlerPc;
};
extern VMPendingException g_VMException;

// Non-zero while a run loop must leave its fast path after the current instruction: an
// exception is pending, a caught error ended the run, or a stack overflow unwinds the runs.
extern uint8_t g_VMInterrupt;
// VM_INT_BREAKPOINTS stays set while breakpoints are planted in code: the fast loop, which
// does not read the words it runs, then hands the run to the word loop.
enum : uint8_t { VM_INT_EXCEPTION = 1, VM_INT_ERROR = 2, VM_INT_OVERFLOW = 4, VM_INT_BREAKPOINTS = 8 };
void VM_RaiseException();         // sets the exception interrupt (the thrower fills g_VMException)

// Limits that turn runaway recursion into the "Stack overflow..." report instead of a crash.
constexpr int32_t VM_STACK_CHUNK = 16384;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
// (Fuzzing builds: recursion without an end overflows after some thousand calls, not millions.)
constexpr int32_t VM_STACK_LIMIT = 256 * 1024;
#else
constexpr int32_t VM_STACK_LIMIT = 64 * 1024 * 1024;
#endif
constexpr int32_t VM_NESTING_LIMIT = 256;
extern int32_t g_VMNesting;
// Shows the stack-overflow report for a run; tools may replace it (the default prints).
extern void (*g_VMStackOverflowReport)(const char* codeName);
// Reports the overflow (once until the runs have unwound) and makes every run unwind.
void VM_StackOverflow(VMContext* context);

// --- run entry ---
// flags: 1 makes self the innermost scope of the run; VM_EXEC_OWN_LOCALS hands the given
// locals to the run, which releases them at its end unless a function made inside closed over
// them (without it, given locals stay the caller's).
constexpr int VM_EXEC_OWN_LOCALS = 2;
void VM_Execute(CCode* code, ZLObjectBase* self, ZLObjectBase* other, RValue* result,
                ZLObjectBase* locals, int argc, RValue* args, int flags, ZLObjectBase* argumentsObject);
void VM_Run(VMContext* context, RValue* result);
void VM_RunDebug(VMContext* context, RValue* result, bool releaseLocals);
// Whether a run that ends (in its own frame) with the stack at sp takes the top 16 bytes as
// its result, when it has a result to give and no error or overflow ended it.
bool VM_RunTakesTop(const VMContext* context, const uint8_t* sp);
void VM_Init();
void VM_Shutdown();

// Grows the stack when fewer than 1,024 bytes lie below sp; returns the moved sp.
uint8_t* VM_GrowStackSlow(uint8_t* sp, VMContext* context);
inline uint8_t* VM_GrowStack(uint8_t* sp, VMContext* context)
{
    if (sp >= context->stackMemory + 1024) return sp;
    return VM_GrowStackSlow(sp, context);
}

// Makes room for `bytes` more below sp before they are written; returns the moved sp, or null
// after a stack overflow (reported, the runs unwind).
uint8_t* VM_EnsureStack(uint8_t* sp, int64_t bytes, VMContext* context);

// Reads one stack item as a value without taking references; returns the position after it.
uint8_t* VM_StackItemToValue(RValue& out, uint8_t type, uint8_t* position);

// Starts a script call inside the run: writes the frame right before the arguments (which lie
// on top of the stack) and switches the context to the callee. Returns the new stack pointer.
uint8_t* VM_CallScript(CCode* code, int32_t argc, uint8_t* args, VMContext* context, ZLObjectBase* locals,
                       ZLObjectBase* argumentsObject);

// Script calls end through here (the code ran out, `exit`, exception unwinding).
uint8_t* VM_ReturnFromScript(uint8_t* sp, VMContext* context);

// Runs one instruction through the handler table (debug loop, breakpoints).
uint8_t* VM_Step(VMContext* context, uint8_t* sp, uint32_t word);

// --- helpers of the machine used across the engine ---
char* String_Dup(const char* text);
char* String_DupWithLength(const char* text, int32_t* outLength);
char* String_Concat(const char* a, const char* b);
ZLObjectBase* VM_NewLocals(int32_t slotCount);
void VM_ReleaseLocals(ZLObjectBase* locals);

// --- stack item access: items are packed without padding, so every access is unaligned ---
template <typename T> inline T VM_Read(const uint8_t* p) { T v; std::memcpy(&v, p, sizeof v); return v; }
template <typename T> inline void VM_Write(uint8_t* p, T v) { std::memcpy(p, &v, sizeof v); }
// Writes a value field by field: a value just built in memory by narrower stores is read back
// the same way, which store forwarding serves without a stall.
inline void VM_PutValue(uint8_t* p, const RValue& v)
{
    VM_Write<int64_t>(p, v.v64);
    VM_Write<uint32_t>(p + 8, v.flags);
    VM_Write<uint32_t>(p + 12, v.kind);
}
// Moves a 4-, 8- or 16-byte stack item with fixed-size word moves.
inline void VM_MoveItem(uint8_t* to, const uint8_t* from, int32_t size)
{
    if (size == 16) {
        // Moved word by word as values are written (payload, flags, kind): a value is often just
        // made by such stores, or by a payload and a kind alone, and a load that spans two of
        // them waits until both reach the cache instead of being served from them. The barrier
        // keeps the compiler from merging the words again.
        uint64_t a = VM_Read<uint64_t>(from);
        uint32_t b = VM_Read<uint32_t>(from + 8), c = VM_Read<uint32_t>(from + 12);
        asm("" : "+r"(a), "+r"(b), "+r"(c));
        VM_Write<uint64_t>(to, a);
        VM_Write<uint32_t>(to + 8, b);
        VM_Write<uint32_t>(to + 12, c);
    } else if (size == 8) {
        VM_Write<uint64_t>(to, VM_Read<uint64_t>(from));
    } else if (size == 4) {
        VM_Write<uint32_t>(to, VM_Read<uint32_t>(from));
    } else if (size > 0) {
        std::memmove(to, from, size_t(size));
    }
}
