// The remote debugger's wire helpers: strings, byte blocks, code positions and handles.
#include "script/debug_wire.h"
#include "core/code.h"
#include "script/vm_load_check.h"
#include "world/script_object.h"

// Turns engine state into what the debugger can name and back again. Code positions are resolved
// through the global code list, as an index plus an offset from that code's first instruction.
// Arrays, objects and pointers are entered in this shared table by ForValue, and the handle it
// returns is later resolved by Array or Object, which check it afresh. Clear empties the table,
// after which earlier handles no longer stand for their old values.
DebugHandles g_DebugHandles;

// The length counts the closing zero: "ab" goes out as 3 and three bytes, a null text as 7 and
// "<null>" with its zero.
void DebugWriter::String(const char* text)
{
    if (!text) text = "<null>";
    const uint32_t length = uint32_t(strlen(text));
    U32(length + 1);
    Bytes(text, int64_t(length) + 1);
}

void DebugWriter::ByteBlock(const void* bytes, int64_t length)
{
    if (!bytes || length < 0) length = 0;
    U32(uint32_t(length));
    Bytes(bytes, length);
    static const uint8_t kZeros[4] = {};
    // The outer mask turns a padding of 4 into 0: length 5 gets three zero bytes, length 8 none.
    Bytes(kZeros, (4 - (length & 3)) & 3);
}

bool DebugReader::String(std::string& out)
{
    out.clear();
    const uint32_t length = U32();
    if (!m_ok || int64_t(length) > Remaining()) {
        m_ok = false;
        return false;
    }
    const auto* text = reinterpret_cast<const char*>(At());
    // The text may end early at a zero, but the reader still moves on by the full length, so the
    // next field is read from its proper place.
    out.assign(text, strnlen(text, length));
    Skip(length);
    return m_ok;
}

// Several codes can share one block, so the lowest codeOffset wins. Codes with a negative index
// are passed over, since DebugCode_ForIndex would refuse to find them again.
CCode* DebugCode_ForWords(const void* words)
{
    if (!words) return nullptr;
    CCode* best = nullptr;
    for (CCode* code = g_FirstCode; code; code = code->next) {
        if (!code->words || code->words->words != words || code->index < 0) continue;
        if (!best || code->codeOffset < best->codeOffset) best = code;
    }
    return best;
}

CCode* DebugCode_ForIndex(int32_t index)
{
    if (index < 0) return nullptr;
    for (CCode* code = g_FirstCode; code; code = code->next)
        if (code->index == index && code->words && code->words->words) return code;
    return nullptr;
}

uint32_t* DebugCode_Word(uint64_t address)
{
    CCode* code = DebugCode_ForIndex(int32_t(address >> 32));
    const auto offset = int32_t(uint32_t(address));
    // Subtracting codeOffset from the size, rather than adding it to offset, keeps a huge offset
    // from overflowing.
    if (!code || offset < 0 || offset > code->words->size - code->codeOffset) return nullptr;
    const int32_t at = code->codeOffset + offset;
    if (!VM_IsInstructionStart(reinterpret_cast<const uint8_t*>(code->words->words), code->words->size, at)) return nullptr;
    // With codeOffset 16 and offset 8, the byte position is 24 and the result is word 6 of the
    // block.
    return code->words->words + at / 4;
}

// The returned address always has offset 0. Block offset 24 in code 3 starting at 16 gives 3 <<
// 32, with 8 in outOffset; for unknown words outOffset gets blockOffset unchanged.
uint64_t DebugCode_Address(const void* words, int32_t blockOffset, int32_t* outOffset)
{
    CCode* code = DebugCode_ForWords(words);
    const int32_t offset = code ? blockOffset - code->codeOffset : blockOffset;
    if (outOffset) *outOffset = offset;
    if (!code) return DEBUG_NO_CODE;
    return DebugCode_Make(code->index, 0);
}

int32_t DebugHandles::LiveIndex(const void* pointer)
{
    const ObjectSlotTable& table = g_ObjectSlotTable;
    const auto held = [&](int32_t at) { return at >= 0 && at < table.capacity && table.slots[at] == pointer; };
    // The map is reused only while change count, slot array and capacity all match. A hit must
    // also still be in its slot; otherwise the map is rebuilt below.
    if (m_liveChanges == table.changes && m_liveSlots == table.slots && m_liveCapacity == table.capacity) {
        const auto it = m_live.find(pointer);
        if (it == m_live.end()) return -1;
        if (held(it->second)) return it->second;
    }
    m_live.clear();
    for (int32_t i = 0; table.slots && i < table.capacity; ++i)
        if (table.slots[i]) m_live.emplace(table.slots[i], i);
    m_liveChanges = table.changes;
    m_liveSlots = table.slots;
    m_liveCapacity = table.capacity;
    const auto it = m_live.find(pointer);
    return it != m_live.end() && held(it->second) ? it->second : -1;
}

uint64_t DebugHandles::ForValue(const RValue& value)
{
    const uint32_t kind = Value_Kind(value);
    void* pointer = kind == VALUE_ARRAY ? static_cast<void*>(value.arr) : kind == VALUE_OBJECT ? value.obj : value.ptr;
    if (!pointer) return 0;
    int32_t tableIndex = -1;
    uint32_t serial = 0;
    if (kind == VALUE_OBJECT) {
        // An object that has left the table is gone: it travels as null.
        tableIndex = LiveIndex(pointer);
        // This test must come before the serial is read, because the pointer may name an object
        // already deleted.
        if (tableIndex < 0) return 0;
        serial = value.obj->serial;
    }
    // The same item gets the same handle again. The serial keeps a new object at a reused address
    // from taking the old one's handle.
    for (size_t i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].pointer == pointer && m_entries[i].kind == kind && m_entries[i].serial == serial) return i + 1;
    Entry e{kind, Value_Undefined(), pointer, tableIndex, serial};
    // The reference keeps the array's memory from being reused, so its address identifies it until
    // Clear.
    if (kind == VALUE_ARRAY) Value_CopyInto(e.held, value);
    m_entries.push_back(e);
    return m_entries.size();
}

// The caller borrows the array: no reference is added, so the pointer should not be kept beyond
// Clear.
RefCountedArray* DebugHandles::Array(uint64_t handle) const
{
    if (handle == 0 || handle > m_entries.size()) return nullptr;
    const Entry& e = m_entries[handle - 1];
    return e.kind == VALUE_ARRAY ? e.held.arr : nullptr;
}

ZLObjectBase* DebugHandles::Object(uint64_t handle) const
{
    if (handle == 0 || handle > m_entries.size()) return nullptr;
    const Entry& e = m_entries[handle - 1];
    if (e.kind != VALUE_OBJECT) return nullptr;
    // Still in its place: a collected object has left the table.
    const ObjectSlotTable& table = g_ObjectSlotTable;
    // The slot is compared by address first; only a match allows the object's serial to be read
    // below.
    if (e.tableIndex < 0 || e.tableIndex >= table.capacity || table.slots[e.tableIndex] != e.pointer) return nullptr;
    // The same memory back from the pool, in the same place, is another object.
    auto* object = static_cast<ZLObjectBase*>(e.pointer);
    return object->serial == e.serial ? object : nullptr;
}

// Releases what ForValue retained; numbering then restarts at 1. The address map can stay, as
// LiveIndex checks it before use.
void DebugHandles::Clear()
{
    for (Entry& e : m_entries) Value_Release(e.held);
    m_entries.clear();
}
