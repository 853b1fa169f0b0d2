/*
 * Turns records of the game-data image into code objects, keeps them in a slot table and a global
 * list, and runs them. Code_SetSource must come before Code_Add, whose new CCode reads the
 * published source for its bytecode record or native entry. Code_Execute then hands the object to
 * the VM, calls the native function or copies a constant. Instruction words are used in place, so
 * the image must outlive the objects.
 */
#include "core/code.h"
#include <cstring>
#include "core/memory.h"
#include "net/profiler.h"
#include "script/errors.h"
#include "script/vm.h"
#include "script/vm_unwind.h"
#include "world/command_line.h"
#include "world/instance.h"

CCode* g_FirstCode = nullptr;
int32_t g_CodeCount = 0;

static CodeSource s_source;
static CCode** s_table = nullptr;
static int32_t s_tableCount = 0;
static int32_t s_tableCapacity = 0;

void Code_SetSource(const CodeSource& source) { s_source = source; }
const CodeSource& Code_GetSource() { return s_source; }

VMBuffer::VMBuffer(uint32_t* w, int32_t sizeBytes, bool owns) : size(sizeBytes), words(w), ownsWords(owns) {}

VMBuffer::~VMBuffer()
{
    VM_ForgetFrameStacks(this);
    if (ownsWords) MemFree(words);
    if (shadow) MemFree(shadow);
}

namespace {

// Bounds-checked reads of the game-data and debug images: a record that points outside
// its image yields nothing instead of a read past the end.
struct Image {
    const uint8_t* base;
    size_t size;

    bool Has(size_t offset, size_t length) const
    {
        // Subtracting after the first test cannot wrap, while offset + length could. With size
        // 100, offset 96 has room for 4 bytes, offset 97 only for 3.
        return base && offset <= size && length <= size - offset;
    }
    bool Word(size_t offset, uint32_t& out) const
    {
        if (!Has(offset, 4)) return false;
        memcpy(&out, base + offset, 4);
        return true;
    }
    bool Half(size_t offset, uint16_t& out) const
    {
        if (!Has(offset, 2)) return false;
        memcpy(&out, base + offset, 2);
        return true;
    }
    // A zero-terminated text wholly inside the image, or null.
    const char* Text(size_t offset) const
    {
        if (!base || offset >= size) return nullptr;
        if (!memchr(base + offset, 0, size - offset)) return nullptr;
        return reinterpret_cast<const char*>(base + offset);
    }
};

}  // namespace

// index must be below entryCount, as the constructor checks. A record whose header or code fails a
// bounds test leaves words null, and Code_Execute then skips the object.
static void Code_ReadRecord(CCode* code, int32_t index)
{
    const CodeSource& src = s_source;
    Image image{src.data, src.size};
    uint32_t entry = src.entryOffsets[index];
    uint32_t nameOffset = 0, length = 0;
    if (!image.Word(entry, nameOffset) || !image.Word(entry + size_t(4), length)) return;
    code->name = nameOffset ? image.Text(nameOffset) : nullptr;

    size_t start = size_t(entry) + 8;
    // Older formats have the code right after the first two words, and their counts stay 0.
    if (src.formatVersion >= 15) {
        uint16_t locals = 0, args = 0;
        uint32_t relative = 0, codeOffset = 0;
        if (!image.Half(entry + size_t(8), locals) || !image.Half(entry + size_t(10), args) ||
            !image.Word(entry + size_t(12), relative) || !image.Word(entry + size_t(16), codeOffset))
            return;
        code->localsCount = locals;
        code->argCount = args;
        code->codeOffset = int32_t(codeOffset);
        // The signed distance counts from its own field: entry 1000 with -212 gives 800. The
        // 64-bit sum keeps a result below 0 visible.
        int64_t at = int64_t(entry) + 12 + int32_t(relative);
        if (at < 0) return;
        start = size_t(at);
    }
    if (length > INT32_MAX || !image.Has(start, length)) return;
    auto* buffer = new VMBuffer(reinterpret_cast<uint32_t*>(src.data + start), int32_t(length), false);
    buffer->localsCount = code->localsCount;
    buffer->argCount = code->argCount;
    code->words = buffer;

    // The code can run from here on; bad debug data costs only the source text or the line data.
    if (index >= src.debugCount) return;
    Image debug{src.debugData, src.debugSize};
    uint32_t record = 0, textOffset = 0;
    if (src.debugSourceTable && debug.Word(src.debugSourceTable[index], textOffset)) {
        if (const char* text = debug.Text(textOffset)) code->sourceText = text;
    }
    uint32_t n = 0;
    // The limit keeps n * 4 within int32_t. A record at 40 with n = 3 gives 12 bytes of words from
    // 44.
    if (src.debugLineTable && debug.Word(record = src.debugLineTable[index], n) &&
        n < (INT32_MAX / 4) && debug.Has(size_t(record) + 4, size_t(n) * 4)) {
        auto* words = reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(src.debugData) + record + 4);
        code->lineData = new VMBuffer(words, int32_t(n * 4), false);
    }
}

CCode::CCode(int32_t idx, bool flag) : index(idx)
{
    if (Code_CompiledMode()) {
        if (idx >= 0 && idx < s_source.compiledCount) {
            compiledEntry = &s_source.compiled[idx];
            name = compiledEntry->name;
        }
    } else if (s_source.entryOffsets && idx >= 0 && idx < s_source.entryCount) {
        Code_ReadRecord(this, idx);
    }
    debugText = sourceText;
    kind = flag ? CODE_KIND_RUN_FLAGGED : CODE_KIND_RUN;
    constValue = Value_Real(0.0);
    if (idx >= 0) {
        next = g_FirstCode;
        if (next) next->previous = this;
        g_FirstCode = this;
        listed = true;
        ++g_CodeCount;
    }
}

CCode::~CCode()
{
    // An object made with a negative index was never linked: without the listed test its null
    // previous would make g_FirstCode null and lose the whole list.
    if (listed && !keepInList) {
        (previous ? previous->next : g_FirstCode) = next;
        if (next) next->previous = previous;
        --g_CodeCount;
    }
    // The holders are ours even when the words they point at belong to the game data.
    delete words;
    delete lineData;
    Value_Release(constValue);
}

// Returns the slot, which is not the code index. A slot is used up even when index is -1 or no
// mode is set, and then holds null.
int32_t Code_Add(int32_t index, bool flag)
{
    if (s_tableCount + 1 > s_tableCapacity) {
        // Grows by half, rounded up: 5 gives 8, 10 gives 15. From 0 it stays 0, so the first
        // growth takes entryCount, enough for one slot per entry.
        int64_t capacity = (int64_t(s_tableCapacity) * 3 + 1) / 2;
        if (capacity == 0) capacity = s_source.entryCount;
        // A game with no CODE entries still needs room for the slot being added.
        if (capacity < s_tableCount + 1) capacity = s_tableCount + 1;
        auto* grown = static_cast<CCode**>(MEM_REALLOC(s_table, size_t(capacity) * sizeof(CCode*)));
        if (!grown) return 0;
        for (int64_t i = s_tableCapacity; i < capacity; ++i) grown[i] = nullptr;
        s_table = grown;
        s_tableCapacity = int32_t(capacity);
    }
    int32_t slot = s_tableCount++;
    s_table[slot] = ((Code_BytecodeMode() || Code_CompiledMode()) && index != -1) ? new CCode(index, flag) : nullptr;
    return slot;
}

CCode* Code_GetByIndex(int32_t slot)
{
    if (slot < 0 || slot >= s_tableCount) return nullptr;
    return s_table[slot];
}

int32_t Code_TableCount() { return s_tableCount; }
int32_t Code_TableCapacity() { return s_tableCapacity; }

// Each deleted object takes itself off the global list unless keepInList is set. With the capacity
// at 0, the next Code_Add sizes the table from entryCount again.
void Code_FreeTable()
{
    for (int32_t i = 0; i < s_tableCount; ++i) delete s_table[i];
    MemFree(s_table);
    s_table = nullptr;
    s_tableCount = 0;
    s_tableCapacity = 0;
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag, int argc, RValue* args)
{
    // "-oldexec": no code runs, and every run reports success.
    if (!g_CommandLine.newExecution) return true;
    // Cleared before the null test, so a call without code also leaves the flag false, while the
    // exit above does not touch it.
    g_ErrorOccurred = false;
    if (!code || code->kind <= CODE_KIND_NONE) return true;
    if (code->kind == CODE_KIND_RUN || code->kind == CODE_KIND_RUN_FLAGGED) {
        // A native entry wins over bytecode and gets only self and other; result, flag and the
        // arguments do not reach it.
        if (code->compiledEntry) {
            if (code->compiledEntry->function) code->compiledEntry->function(self, other);
        } else if (code->words && code->words->size > 0) {
            ProfilerScope section(PROFILE_CODE, code->index);
            VM_Execute(code, self, other, result, nullptr, argc, args, flag, nullptr);
        }
    } else if (code->kind == CODE_KIND_CONSTANT && result) {
        // The old value is released first, so the caller must pass a result that is already
        // initialised.
        Value_Release(*result);
        Value_CopyInto(*result, code->constValue);
    }
    return true;
}

bool Code_ExecuteReportError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    return Code_Execute(self, other, code, result, flag);
}

bool Code_ExecuteOrError(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag, int argc,
                         RValue* args)
{
    return Code_Execute(self, other, code, result, flag, argc, args);
}

void Code_Main_Shutdown() {}
