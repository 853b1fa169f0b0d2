#include "script/vm_unwind.h"
#include <cstring>
#include <vector>
#include "core/code.h"
#include "core/value.h"
#include "script/vm.h"
#include "script/vm_gc.h"
#include "script/vm_load_check.h"
#include "script/vm_with.h"

namespace {

template <typename T> T ReadAt(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Where the frame's code started: the running code object's offset in its block, else 0.
int32_t FrameEntry(const VMContext* context)
{
    const CCode* running = context->running;
    return running && running->words == context->codeHolder ? running->codeOffset : 0;
}

// The last stacks read, by code block and place. Never freed: a block may go during the
// process's own exit, after every static.
struct KeptStack {
    const VMBuffer* holder;   // its words and size never change while it lives
    int32_t entry, at;
    bool inCall;
    bool told;   // false: the flow does not prove there (the frame is left as it is)
    VMFrameStack layout;
};
constexpr size_t kKeptStacks = 32;
std::vector<KeptStack>& Kept()
{
    static auto* kept = new std::vector<KeptStack>();
    return *kept;
}
size_t s_nextKept = 0;
int64_t s_passes = 0;

// VM_FrameStackAt for the frame, from the kept stacks when its block's place was read before.
bool FrameStack(const VMContext* context, int32_t at, bool inCall, VMFrameStack& layout)
{
    const VMBuffer* const holder = context->codeHolder;
    const int32_t entry = FrameEntry(context);
    // Only a block whose words are the running code is kept (its words stay while it does).
    const bool keep = holder && reinterpret_cast<const uint8_t*>(holder->words) == context->code && holder->size == context->end;
    if (keep) {
        for (const KeptStack& k : Kept()) {
            if (k.holder == holder && k.entry == entry && k.at == at && k.inCall == inCall) {
                layout = k.layout;
                return k.told;
            }
        }
    }
    ++s_passes;
    // Planted breakpoints stand in the place of instruction words (an operand after one would
    // read as instructions): the flow is that of the code without them.
    const bool armed = (g_VMInterrupt & VM_INT_BREAKPOINTS) != 0;
    if (armed) VM_DisarmBreakpoints();
    const bool told = VM_FrameStackAt(context->code, context->end, entry, at, inCall, layout);
    if (armed) VM_ArmBreakpoints();
    if (!keep) return told;
    KeptStack k{holder, entry, at, inCall, told, layout};
    std::vector<KeptStack>& kept = Kept();
    if (kept.size() < kKeptStacks) {
        kept.push_back(std::move(k));
    } else {
        kept[s_nextKept] = std::move(k);
        s_nextKept = (s_nextKept + 1) % kKeptStacks;
    }
    return told;
}

} // namespace

void VM_ForgetFrameStacks(const VMBuffer* holder)
{
    std::vector<KeptStack>& kept = Kept();
    for (size_t i = kept.size(); i-- > 0;)
        if (kept[i].holder == holder) kept.erase(kept.begin() + ptrdiff_t(i));
    s_nextKept = 0;
}

int64_t VM_FrameStackPasses() { return s_passes; }

uint8_t* VM_EndFramesAbove(VMContext* context, const uint8_t* keep, const uint8_t*& top, VMFrameStop& stop)
{
    uint8_t* sp = context->frameBase;
    for (; context->callDepth > 0 && context->frameBase != keep; stop = VM_STOP_IN_CALL) {
        VM_ReleaseFrameStack(context, top, stop, false);
        sp = VM_ReturnFromScript(sp, context);
        top = sp + 16;
    }
    return sp;
}

const uint8_t* VM_TakeInstructionTop(VMContext* context, VMFrameStop& stop)
{
    const uint8_t* top = context->instructionTop;
    stop = context->operandsKept ? VM_STOP_AT_KEPT_OPERANDS : VM_STOP_AT_INSTRUCTION;
    context->instructionTop = nullptr;
    context->operandsKept = false;
    return top;
}

void VM_OperandsKept(VMContext* context)
{
    if (context) context->operandsKept = true;
}

bool VM_ReleaseFrameStack(VMContext* context, const uint8_t* top, VMFrameStop stop, bool restoreSelf, int32_t keepBytes)
{
    if (!context || !top || !context->code || !context->stackMemory || context->end <= 0) return false;
    const uint8_t* const base = context->frameBase;
    if (!base || base < context->stackMemory || base > context->stackMemory + context->stackSize || top < context->stackMemory ||
        top > base)
        return false;
    VMFrameStack layout;
    const bool inCall = stop == VM_STOP_IN_CALL;
    const int32_t at = inCall ? context->pc : context->currentInstruction;
    if (!FrameStack(context, at, inCall, layout)) return false;
    if (stop == VM_STOP_AT_KEPT_OPERANDS) {
        layout.pieces.insert(layout.pieces.end(), layout.operands.begin(), layout.operands.end());
        layout.operandBytes = 0;
    }
    // The pieces from the top down, each where the one above it ends: nothing is given back
    // unless they end exactly at the frame base.
    struct Found {
        VMStackPieceKind kind;
        const uint8_t* at;
        int32_t size;
    };
    std::vector<Found> found;
    const uint8_t* p = top + (inCall ? 0 : layout.operandBytes);
    for (size_t i = layout.pieces.size(); i-- > 0;) {
        const VMStackPiece& piece = layout.pieces[i];
        int32_t size = piece.size;
        if (piece.kind == VM_PIECE_WITH) {
            // Top first: the list form's marker, cursor and list; else the single form's next
            // target (when one is left) above its null marker; then saved other and self.
            if (base - p < 24) return false;
            const intptr_t word = ReadAt<intptr_t>(p);
            if (word == VM_WITH_LIST_MARKER) size = 40;
            else if (word == 0) size = 24;
            else if (base - p >= 32 && ReadAt<intptr_t>(p + 8) == 0) size = 32;
            else return false;
        }
        if (size < 0 || base - p < size) return false;
        found.push_back(Found{piece.kind, p, size});
        p += size;
    }
    if (p != base) return false;
    // (Pieces are found top down, each right below the one before.)
    const uint8_t* const kept = top + (inCall ? 0 : layout.operandBytes) + keepBytes;
    for (const Found& f : found) {
        if (f.at < kept) continue;
        switch (f.kind) {
        case VM_PIECE_VALUE: {
            RValue v = ReadAt<RValue>(f.at);
            Value_Release(v);
            break;
        }
        case VM_PIECE_STRING:
            if (auto* s = ReadAt<RefCountedString*>(f.at)) String_Release(s);
            break;
        case VM_PIECE_WITH:
            if (f.size == 40) WithTargets_Free(ReadAt<CInstance**>(f.at + 16));
            break;
        default: break;
        }
    }
    if (restoreSelf) {
        // The outermost with frame is the last one found.
        for (size_t i = found.size(); i-- > 0;) {
            if (found[i].kind != VM_PIECE_WITH) continue;
            const uint8_t* saved = found[i].at + found[i].size - 16;
            context->other = ReadAt<ZLObjectBase*>(saved);
            context->self = ReadAt<ZLObjectBase*>(saved + 8);
            break;
        }
    }
    return true;
}

void VM_ReleaseAtReturn(VMContext* context, const uint8_t* sp, bool endsLikeExit)
{
    // An exit (or a ret of nothing) that ends the run leaves its top 16 bytes to be taken as
    // the run's result, by the same rule the run's end takes them with.
    const int32_t keep = endsLikeExit && context->callDepth <= 0 && VM_RunTakesTop(context, sp) ? 16 : 0;
    VM_ReleaseFrameStack(context, sp, VM_STOP_AT_INSTRUCTION, true, keep);
}
