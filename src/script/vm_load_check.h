// The load-time check of bytecode from a game file. Code that passes runs on handlers that
// trust their operands: every string, local, global and built-in-variable index is in range,
// every branch lands on an instruction start inside the code (or at its very end), every
// call id resolves, and no instruction runs past the end. A flow pass over every reachable
// instruction then proves that the VM stack stays balanced: no handler takes more than the
// code pushed (so nothing reads the call frame or the memory beyond it), every merge of paths
// agrees on the stack depth, every popenv closes the with-statement its pushenv opened, and
// no run of pushes outgrows the stack's growth margin.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct VMCodeLimits {
    int32_t stringCount = 0;
    int32_t localCount = 0;      // slots of a run's locals object
    int32_t globalCount = 0;     // slots of the globals object
    int32_t builtinVariableCount = 0;
    int32_t functionCount = 0;   // registry entries
    int32_t scriptCount = 0;
};

inline constexpr int32_t VM_CODE_START[1] = {0};

// False with a message naming the byte offset and the fault. `entries` are the offsets where
// runs start (each with an empty stack): every code record that shares this body adds its
// start offset; a plain code object starts at 0.
// `endsWithValue` (optional) tells whether every way the code can end its run (running off
// its end, exit, ret of a type without an item) leaves nothing or a whole value on top.
bool VM_CheckCode(const uint8_t* code, int32_t sizeBytes, const VMCodeLimits& limits, std::string* error,
                  std::span<const int32_t> entries = VM_CODE_START, bool* endsWithValue = nullptr);
// A run takes the top 16 bytes of its stack as its result. Code from a game file that may end
// with a number, a string item or a with frame there is marked, and its runs take a result
// only from `ret` (the bytes would otherwise be read as a value: a forged pointer).
bool VM_CodeEndsWithValue(const void* words);
void VM_MarkCodeEndsWithValue(const void* words, bool endsWithValue);
// Handler entries: the catch and finally offsets that calls of "@@try_hook@@" pass as constants.
// The check records them for the code it passed (each an entry with one value on the stack);
// the try statement's built-in jumps only to a recorded one.
bool VM_IsResumePoint(const void* code, int32_t offset);
// Whether `at` starts an instruction of the code (walked from its first word).
bool VM_IsInstructionStart(const uint8_t* code, int32_t sizeBytes, int32_t at);
// The stack depth of code, from its shape alone (any code: from a game file or made at run
// time, checked or not): false when the pass cannot prove it. Else `bound` is the most bytes
// any instruction can have on the stack above its frame base or its innermost with frame,
// counted from the start, the try handlers and every instruction start no path reaches (each
// with an empty stack), and `reached` (per word, plus one past the end, which is always set)
// marks the instruction starts that bound holds for: 2 for a ret or exit that ends its frame
// over more than it returns (an open with-statement, items pushed for later), 1 for the rest.
bool VM_CodeStackBound(const uint8_t* code, int32_t sizeBytes, int32_t& bound, std::vector<uint8_t>& reached);
// What a frame of code holds on its stack at the instruction at `at` that the instruction
// leaves alone, for giving back what a frame ended early (by a throw, an error, an overflow)
// holds: the pieces from the frame base up, each an item (bytes, a string item, a value) or a
// with frame (whose size only the frame itself tells), and the instruction's own operands
// above them (their items, and their bytes). With `afterCall`, `at` is where a caller goes on after a call: the
// pieces are those below the call's operands. False when the code's flow from `entry` (where
// the frame's run or call started) and its try handlers cannot be proven, `at` is not reached
// there, or it is a popenv (which may have ended its frame or gone back into the body).
enum VMStackPieceKind : uint8_t { VM_PIECE_BYTES, VM_PIECE_STRING, VM_PIECE_VALUE, VM_PIECE_WITH };
struct VMStackPiece {
    VMStackPieceKind kind;
    int32_t size;   // 0 for a with frame
};
struct VMFrameStack {
    std::vector<VMStackPiece> pieces;     // bottom first
    std::vector<VMStackPiece> operands;   // bottom first
    int32_t operandBytes = 0;
};
bool VM_FrameStackAt(const uint8_t* code, int32_t sizeBytes, int32_t entry, int32_t at, bool afterCall, VMFrameStack& out);
// Checks every code object of the loaded game; false with a message naming the code object.
// Also fixes the slot count of every run's locals (g_VMLocalSlotCount) to what was checked.
// variLocals -1: the format keeps locals in named lists only, so local ids are not bounded.
bool VM_CheckGameCode(int32_t variLocals, std::string* error);
