// The remote debugger's data commands: the game's structure, and the replies that show or
// change live state (instances, script objects, watches, the VM state, arrays, data
// structures, buffers, values and images).
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "files/buffer.h"
#include "graphics/batch.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "net/debugger.h"
#include "net/socket.h"
#include "script/errors.h"
#include "script/vm.h"
#include "script/vm_load_check.h"
#include "script/vm_snapshot.h"
#include "script/vm_stack.h"
#include "script/vm_words.h"
#include "script/vm_with.h"
#include "world/event.h"
#include "world/game_data.h"
#include "world/instance.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/runner_state.h"
#include "world/script_object.h"
#include "world/timeline.h"

// Answers the debugger's requests that show or change the game's data. Debug_ReadCommand picks a
// handler by command number; the handler takes its arguments from the request reader and appends
// its answer to the reply writer, while ProcessDebugPacket lays down the packet header before and
// sends the reply after. Debug_SendGameStructure instead builds a whole packet, header included.
// Script objects and arrays are asked for by handles looked up in g_DebugHandles, which a state
// request clears, so the client must take fresh handles from the newest state reply. Watches
// arrive as VM code, which is patched by name, checked and then run with the VM's global state
// saved around it.
int64_t Debug_MemoryInUse();
void Debug_WriteStatus(DebugWriter& w, DebugReader& request);

namespace {

constexpr uint32_t kTag(const char (&text)[5])
{
    // The first letter goes into the top byte: "CODE" becomes 0x434F4445. The cast through uint8_t
    // keeps a negative char from spreading its sign bits over the other letters.
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}
// Counted in bytes, so a watch may hold up to 16,384 words. ReadWatch still steps over a longer
// one, but marks it invalid.
constexpr int32_t kWatchCodeLimit = 64 * 1024;
// Message pumps a watch's run may reach (one every 4,096 branches): about a million branches.
constexpr int32_t kWatchPumps = 256;
// Rows sent for one array in one answer; the client asks again with a later first row for the
// rest.
constexpr int32_t kArrayRowsMax = 10;
constexpr int64_t kBufferBlock = 1024;

// The client gets a value made from the code's index and position 0, not a memory pointer.
// Breakpoint requests send such addresses back, and DebugCode_Word turns them into a word again.
// No code gives 0.
uint64_t CodeWordsAddress(const CCode* code) { return code ? DebugCode_Make(code->index, 0) : 0; }

// A section tag, then a list whose count (visit's answer) is written before it.
template <class F> void CountedSection(DebugWriter& w, const char (&tag)[5], F&& visit)
{
    w.U32(kTag(tag));
    const int64_t at = w.Mark();
    // The visit runs while the arguments are worked out, so the whole list is in the buffer before
    // Patch goes back to the place Mark held for the count.
    w.Patch(at, visit());
}

// --- game structure ---

void WriteCodeSection(DebugWriter& w)
{
    CountedSection(w, "CODE", [&] {
        uint32_t n = 0;
        // One entry per code index, in index order.
        std::map<int32_t, CCode*> codes;
        // Negative indexes, such as the -1 a watch's temporary code is made with, are left out.
        // When two codes share an index, try_emplace keeps the one met first in the list.
        for (CCode* code = g_FirstCode; code; code = code->next)
            if (code->index >= 0) codes.try_emplace(code->index, code);
        for (const auto& [index, code] : codes) {
            w.U32(uint32_t(code->index));
            w.String(code->name);
            // An offset equal to the size passes and gives an empty block. Code without words also
            // sends an empty block, so an entry has the same fields either way.
            const bool hasWords = code->words && code->words->words && code->codeOffset >= 0 &&
                                  code->codeOffset <= code->words->size;
            // The offset is in bytes, hence the cast before the addition. The block runs from
            // there to the end of the word buffer.
            if (hasWords)
                w.ByteBlock(reinterpret_cast<const uint8_t*>(code->words->words) + code->codeOffset,
                            code->words->size - code->codeOffset);
            else w.ByteBlock(nullptr, 0);
            ++n;
        }
        return n;
    });
}

void WriteObjectSection(DebugWriter& w)
{
    CountedSection(w, "OBJ_", [&] {
        uint32_t n = 0;
        for (int32_t index = 0; index < g_ObjectCount; ++index) {
            CObject* object = Object_Get(index);
            // Empty slots are neither sent nor counted, so the client must take the object's
            // number from the entry, not from its place in the list.
            if (!object) continue;
            w.U32(uint32_t(index));
            w.U32(object->flags);
            w.U32(uint32_t(object->sprite));
            w.U32(uint32_t(object->mask));
            w.U32(uint32_t(object->depth));
            w.U32(uint32_t(object->parent));
            w.String(object->name);
            // The eleven event types go out in order without a type number. A type with no events
            // still writes its count of 0, which keeps the later lists in their places.
            for (int type = 0; type <= 10; ++type) {
                const ObjectEventTable& table = object->events[type];
                const int64_t countAt = w.Mark();
                uint32_t defined = 0;
                for (const auto& [number, e] : table.events) {
                    // Null entries may sit in the table, so the count is of the events written
                    // rather than the table's size.
                    if (!e) continue;
                    w.U32(uint32_t(number));
                    // An event whose code is not resolved sends its stored code index, with a zero
                    // address and a null name.
                    w.U32(uint32_t(e->code ? e->code->index : e->codeIndex));
                    w.U64(CodeWordsAddress(e->code));
                    w.String(e->code ? e->code->name : nullptr);
                    ++defined;
                }
                w.Patch(countAt, defined);
            }
            ++n;
        }
        return n;
    });
}

void WriteScriptSection(DebugWriter& w)
{
    CountedSection(w, "SCRT", [&] {
        uint32_t n = 0;
        for (int32_t i = 0; i < Script_Count(); ++i) {
            CScript* script = Script_Get(i);
            if (!script) continue;
            const int32_t index = script->GetCode() ? script->GetCode()->index : script->codeIndex;
            w.U32(uint32_t(index));
            // The address is present only for an index of 0 or more, so the reader must look at
            // the index before it knows the entry's length.
            if (index >= 0) w.U64(CodeWordsAddress(script->GetCode()));
            w.String(script->name);
            ++n;
        }
        return n;
    });
}

void WriteNameSection(DebugWriter& w)
{
    // One tag covers several lists in a row: functions, built-in variables, user variables of two
    // scopes, and the strings. Functions and built-ins are known by position, so a null name is
    // still written.
    w.U32(kTag("FUNC"));
    const int functions = Function_Count();
    w.U32(uint32_t(functions));
    for (int i = 0; i < functions; ++i) {
        const char* name = nullptr;
        Function_GetEntry(i, &name, nullptr, nullptr, nullptr);
        w.String(name);
    }
    const int32_t variables = Variable_BuiltInCount();
    w.U32(uint32_t(variables));
    for (int32_t i = 0; i < variables; ++i) w.String(Variable_BuiltInName(i));
    for (int32_t scope = 0; scope < 2; ++scope) {
        const int64_t at = w.Mark();
        uint32_t n = 0;
        for (int32_t slot = 0; slot < Variable_NameCount(scope); ++slot) {
            const char* name = Variable_NameAt(scope, slot);
            if (!name) continue;
            // Unused slots are skipped, so the id travels with the name. The offset tells the
            // scopes apart: slot 5 is 5 in scope 0 and 100005 in scope 1.
            w.S32(scope == 0 ? slot : slot + 100000);
            w.String(name);
            ++n;
        }
        w.Patch(at, n);
    }
    w.U32(0);
    // The string table travels by position; no address of it does.
    w.U64(0);
    w.U32(uint32_t(g_GameData.strings.size()));
    for (const char* text : g_GameData.strings) w.String(text);
}

void WriteRoomSection(DebugWriter& w)
{
    w.U32(kTag("CCOD"));
    const int32_t rooms = Room_Count();
    // A negative count must become 0 here: cast as it is, -1 would announce 4,294,967,295 rooms
    // while the loop writes none.
    w.U32(uint32_t(rooms > 0 ? rooms : 0));
    for (int32_t r = 0; r < rooms; ++r) {
        CRoom* room = Room_Get(r);
        // A missing room still writes an entry, with a null name, no creation code and no
        // instances, because the client knows rooms by their position.
        w.String(room ? Room_GetName(r) : nullptr);
        if (room && room->creationCode && room->creationCode->index >= 0) {
            w.U32(uint32_t(room->creationCode->index));
            w.U64(CodeWordsAddress(room->creationCode));
        } else {
            // No address follows this marker, unlike the branch above.
            w.U32(0xFFFFFFFFu);
        }
        const int64_t at = w.Mark();
        uint32_t n = 0;
        if (room) {
            for (const RoomInstanceRecord* record : room->instanceRecords) {
                // Records without an id or creation code are passed over, as are those whose code
                // index finds nothing, so the count is patched in afterwards.
                if (!record || record->id < 0 || record->creationCode < 0) continue;
                CCode* code = Code_GetByIndex(record->creationCode);
                if (!code) continue;
                w.U32(uint32_t(code->index));
                w.U64(CodeWordsAddress(code));
                w.String(code->name);
                w.U32(uint32_t(record->id));
                ++n;
            }
        }
        w.Patch(at, n);
    }
}

void WriteTimelineSection(DebugWriter& w)
{
    w.U32(kTag("TMLN"));
    const int32_t count = TimeLine_Count();
    w.U32(uint32_t(count > 0 ? count : 0));
    for (int32_t t = 0; t < count; ++t) {
        CTimeLine* timeline = TimeLine_Get(t);
        w.String(TimeLine_GetName(t));
        // A missing timeline keeps its place in the list, with no moments.
        const int32_t moments = timeline ? timeline->GetCount() : 0;
        w.U32(uint32_t(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const uintptr_t entry = timeline->GetEvent(m);
            // A moment holds an event, or a script index n stored as 2n + 1.
            CCode* code = nullptr;
            // The low bit tells the two apart, since an event pointer is even. An entry of 7 is
            // script 7 >> 1 = 3.
            if (entry & 1) {
                CScript* script = Script_Get(int32_t(entry >> 1));
                code = script ? script->GetCode() : nullptr;
            } else if (entry) {
                code = reinterpret_cast<CEvent*>(entry)->code;
            }
            w.U32(uint32_t(timeline->GetTime(m)));
            // Unlike a room without creation code, a moment without code still sends an address,
            // which is then 0.
            w.U32(code ? uint32_t(code->index) : 0xFFFFFFFFu);
            w.U64(CodeWordsAddress(code));
        }
    }
}

// --- data commands ---

void WriteInstances(DebugWriter& w, DebugReader& r)
{
    const uint32_t count = r.Count(4);
    const int64_t countAt = w.Mark();
    uint32_t i = 0;
    // A full reply ends the list early. The test comes before each entry, so the entry during
    // which the reply filled up is still counted.
    for (; i < count && !w.Full(); ++i) {
        const uint32_t id = r.U32();
        w.U32(id);
        CInstance* instance = Instance_FindById(int32_t(id));
        if (instance) {
            w.U32(1);
            Debug_WriteInstance(w, instance);
        } else {
            w.U32(0);
        }
    }
    w.Patch(countAt, i);
}

void WriteObjects(DebugWriter& w, DebugReader& r)
{
    const uint32_t count = r.Count(8);
    const int64_t countAt = w.Mark();
    uint32_t i = 0;
    for (; i < count && !w.Full(); ++i) {
        const uint64_t handle = r.U64();
        w.U64(handle);
        // A handle that is no longer known gives null; the answer is then the handle and a 0, and
        // the list goes on.
        ZLObjectBase* object = g_DebugHandles.Object(handle);
        if (!object) {
            w.U32(0);
            continue;
        }
        w.U32(1);
        Debug_WriteObjectProperties(w, object, true);
    }
    w.Patch(countAt, i);
}

// In a batch, requests for objects or arrays placed after this one must not rely on handles from
// earlier replies, because those are cleared here.
void WriteState(DebugWriter& w, DebugReader& r)
{
    const int32_t flags = r.S32();
    // Without its flags the request is dropped before the handles are cleared, and nothing is
    // written.
    if (!r.Ok()) return;
    // Each snapshot hands out a new set of handles.
    g_DebugHandles.Clear();
    w.U32(DebugPaused ? 1 : 0);
    // While paused the full VM snapshot is sent, after the memory figure and a zero; while the
    // game runs, the lighter running state goes out instead.
    if (DebugPaused) {
        w.U32(uint32_t(Debug_MemoryInUse()));
        w.U64(0);
        VM_Snapshot(w, flags);
    } else {
        Debug_WriteRunningState(w, flags);
    }
}

void WriteArrays(DebugWriter& w, DebugReader& r)
{
    const uint32_t count = r.Count(12);
    const int64_t countAt = w.Mark();
    uint32_t i = 0;
    for (; i < count && !w.Full(); ++i) {
        const uint64_t handle = r.U64();
        int32_t first = r.S32();
        w.U64(handle);
        RefCountedArray* array = g_DebugHandles.Array(handle);
        // An unknown handle counts as an array of no rows, so its entry is still complete. With
        // nothing to send, the loop below never touches the null pointer.
        const int32_t rows = array && array->rows ? array->rowCount : 0;
        int32_t sent;
        if (first >= 0) {
            // With 25 rows, a first row of 20 sends 5; a first row of 30 gives -5, which is
            // clamped to 0.
            sent = std::clamp(rows - first, 0, kArrayRowsMax);
        } else {
            // A negative first row asks for the whole array if it is small: 7 rows are all sent,
            // while for 25 only the row count goes back and the client then asks by range.
            sent = rows <= kArrayRowsMax ? rows : 0;
            first = 0;
        }
        w.U32(uint32_t(rows));
        w.U32(uint32_t(first));
        w.U32(uint32_t(sent));
        for (int32_t row = first; row < first + sent; ++row) {
            const ArrayRow& data = array->rows[row];
            const int32_t length = data.items ? data.length : 0;
            w.U32(uint32_t(length));
            for (int32_t k = 0; k < length; ++k) Debug_WriteValue(w, data.items[k]);
        }
    }
    w.Patch(countAt, i);
}

void WriteDataStructures(DebugWriter& w, DebugReader& r)
{
    const uint32_t count = r.Count(12);
    const int64_t countAt = w.Mark();
    uint32_t i = 0;
    for (; i < count && !w.Full(); ++i) {
        const uint32_t kind = r.U32();
        const auto index = int32_t(r.U32());
        const auto start = int32_t(r.U32());
        w.U32(kind);
        w.U32(uint32_t(index));
        // The reply reports a negative start as 0, but Debug_WriteDs below receives it as it was
        // sent.
        w.U32(uint32_t(start < 0 ? 0 : start));
        Debug_WriteDs(w, kind, index, start);
    }
    w.Patch(countAt, i);
}

void WriteBuffers(DebugWriter& w, DebugReader& r)
{
    const uint32_t count = r.Count(8);
    const int64_t countAt = w.Mark();
    uint32_t i = 0;
    for (; i < count && !w.Full(); ++i) {
        const int32_t index = r.S32();
        const uint32_t block = r.U32();
        w.U32(uint32_t(index));
        IBuffer* buffer = Buffer_Get(index);
        // The reply buffer itself is not shown (it is being written).
        if (!buffer || buffer == w.Buffer() || buffer->Size() <= 0 || !buffer->GetData()) {
            // This marker stands where the size would be, and no other field of the entry follows.
            w.U32(0xFFFFFFFFu);
            continue;
        }
        const int64_t size = buffer->Size();
        // Multiplied in 64 bits, as a large block number times 1,024 does not fit in 32.
        int64_t offset = int64_t(block) * kBufferBlock;
        // A block past the end becomes the last one. With 2,500 bytes, block 9 starts at 9,216, so
        // the offset becomes 2499 / 1024 * 1024 = 2,048 and 452 bytes are sent. The -1 matters
        // when the size is a multiple of 1,024: without it the offset would be the size itself and
        // the block empty.
        if (offset >= size) offset = (size - 1) / kBufferBlock * kBufferBlock;
        const int64_t bytes = std::clamp<int64_t>(size - offset, 0, kBufferBlock);
        w.U32(uint32_t(size));
        w.U32(uint32_t(buffer->Kind()));
        w.U32(uint32_t(buffer->Alignment()));
        w.U32(uint32_t(buffer->Tell()));
        // The client learns from this offset which block it really got.
        w.U32(uint32_t(offset));
        w.U32(uint32_t(bytes));
        w.Bytes(buffer->GetData() + offset, bytes);
    }
    w.Patch(countAt, i);
}

void SetValue(DebugWriter& w, DebugReader& r)
{
    const uint32_t kind = r.U32();
    const auto index = int32_t(r.U32());
    const auto position = int32_t(r.U32());
    const auto second = int32_t(r.U32());
    const uint32_t valueKind = r.U32();
    RValue value = Value_Undefined();
    // Kind 1 is a string; any other kind is read as an eight-byte real.
    if (valueKind == 1) {
        std::string text;
        if (r.String(text)) Value_SetString(value, text.c_str());
    } else {
        Value_SetReal(value, r.F64());
    }
    // The reader is checked once, after every field has been taken, so a request cut short
    // anywhere changes nothing and is answered with 0.
    const bool stored = r.Ok() && Debug_SetDsValue(kind, index, position, second, value);
    Value_Release(value);
    w.U32(stored ? 1 : 0);
}

void WriteImages(DebugWriter& w, DebugReader& r)
{
    const uint32_t count = r.Count(8);
    const int64_t countAt = w.Mark();
    uint32_t i = 0;
    for (; i < count && !w.Full(); ++i) {
        const auto id = int32_t(r.U32());
        const bool isTexture = r.U32() != 0;
        int32_t texture = id;
        Surface* surface = nullptr;
        if (!isTexture) {
            surface = Surface_Find(id);
            // An id that names no surface leaves -1, which ends in the failure answer below.
            texture = surface ? surface->texture : -1;
        }
        D3DTexture* d3d = texture >= 0 ? Texture_GetD3DTexture(texture) : nullptr;
        TextureSlot* slot = texture >= 0 ? Texture_GetSlot(texture) : nullptr;
        const int width = surface ? surface->width : slot ? slot->width : 0;
        const int height = surface ? surface->height : slot ? slot->height : 0;
        uint8_t* pixels = nullptr;
        if (d3d && width > 0 && height > 0) {
            // Drawing still held in the batch must reach the texture first, or the picture read
            // back would lack it.
            GraphicsFlush();
            pixels = isTexture ? GR_GetTexturePixels(d3d, 0, 0, width, height)
                               : GR_ReadTexturePixels(d3d, 0, 0, width, height);
        }
        if (!pixels) {
            // A failed image is a lone -1 without its id, so the client must match answers to its
            // requests by order.
            w.S32(-1);
            continue;
        }
        w.S32(texture);
        w.S32(isTexture ? -1 : id);
        w.U32(uint32_t(width));
        w.U32(uint32_t(height));
        // Four bytes a pixel: 640 by 480 gives 1,228,800. The product is taken in 64 bits so that
        // a large image does not overflow int.
        const int64_t bytes = int64_t(width) * height * 4;
        w.U32(uint32_t(bytes));
        w.Bytes(pixels, bytes);
        // The pixel block belongs to this function once it is returned, so it is freed for each
        // image.
        MemFree(pixels);
    }
    w.Patch(countAt, i);
}

// --- watches ---

// Whether a byte offset of the block starts an instruction and its operand word lies inside.
bool OperandAt(const std::vector<uint32_t>& words, int32_t size, uint32_t offset)
{
    // Instruction and operand take 4 bytes each: in a block of 16, offset 8 passes and 12 does
    // not. The sum is made in 64 bits so that an offset near the 32-bit limit cannot wrap to a
    // small one, and the int32_t cast below stays in range.
    if (offset % 4 != 0 || int64_t(offset) + 8 > size) return false;
    return VM_IsInstructionStart(reinterpret_cast<const uint8_t*>(words.data()), size, int32_t(offset));
}

// One watch as read from the request. A false valid means it was read but cannot be run, and
// EvaluateWatch then answers with its failure text; words is a private copy, so patching never
// touches the game's code.
struct WatchRequest {
    uint32_t id = 0;
    std::string name;
    std::vector<uint32_t> words;
    std::vector<std::string> strings;
    bool valid = true;
};

// Reads one watch and patches its code; false when the request ended inside it.
bool ReadWatch(DebugReader& r, WatchRequest& watch)
{
    watch.id = r.U32();
    r.String(watch.name);
    const uint32_t size = r.U32();
    // The size must be checked against the bytes left before the copy below reads them.
    if (!r.Ok() || int64_t(size) > r.Remaining()) return false;
    if (size > uint32_t(kWatchCodeLimit) || size % 4 != 0) watch.valid = false;
    if (watch.valid) {
        watch.words.resize(size / 4);
        std::memcpy(watch.words.data(), r.At(), size);
    }
    // Bad code is skipped at its full stated size, so the tables after it, and the next watches,
    // are still read from the right place.
    r.Skip(size);
    const int32_t bytes = int32_t(watch.words.size() * 4);
    // Variable references: the operand word keeps its top 4 bits and takes the id's low 28.
    const uint32_t variables = r.Count(8);
    for (uint32_t v = 0; v < variables && r.Ok(); ++v) {
        std::string name;
        r.String(name);
        // Only names the game knows: a watch never adds a variable.
        const int32_t builtin = Variable_FindBuiltIn(name.c_str());
        const uint32_t offsets = r.Count(4);
        for (uint32_t k = 0; k < offsets; ++k) {
            const uint32_t offset = r.U32();
            // The offset has already been taken from the request, so an invalid watch goes on
            // consuming its tables without being patched.
            if (!watch.valid) continue;
            if (!OperandAt(watch.words, bytes, offset)) {
                watch.valid = false;
                continue;
            }
            // A user variable's id depends on the scope the instruction names (its low 16 bits).
            const int32_t scope = int16_t(VM_Imm16(watch.words[offset / 4]));
            // A built-in name wins whatever the scope; a local is looked up by name alone, and
            // other user variables within their scope.
            const int32_t id = builtin >= 0              ? builtin
                               : scope == TARGET_LOCAL ? Variable_FindUser(name.c_str())
                                                         : Variable_FindUserInScope(name.c_str(), scope);
            if (id < 0) {
                watch.valid = false;
                continue;
            }
            uint32_t& word = watch.words[offset / 4 + 1];
            // An operand of 0xA0001234 and an id of 0x2A give 0xA000002A.
            word = (word & 0xF0000000u) | (uint32_t(id) & 0x0FFFFFFFu);
        }
    }
    const uint32_t functions = r.Count(8);
    for (uint32_t f = 0; f < functions && r.Ok(); ++f) {
        std::string name;
        r.String(name);
        int id = -1;
        const bool found = Function_Find(name.c_str(), &id);
        const uint32_t offsets = r.Count(4);
        for (uint32_t k = 0; k < offsets; ++k) {
            const uint32_t offset = r.U32();
            if (!watch.valid) continue;
            // An unknown function spoils the watch only where an offset uses it; a name listed
            // without uses does no harm.
            if (!found || !OperandAt(watch.words, bytes, offset)) {
                watch.valid = false;
                continue;
            }
            watch.words[offset / 4 + 1] = uint32_t(id);
        }
    }
    const uint32_t strings = r.Count(4);
    for (uint32_t s = 0; s < strings && r.Ok(); ++s) {
        std::string text;
        // Order matters: EvaluateWatch hands the strings to the VM in this order, as a table
        // indexed by position.
        if (r.String(text)) watch.strings.push_back(text);
    }
    // String uses: the instruction before the operand becomes the push of a debugger string.
    const uint32_t uses = r.Count(4);
    for (uint32_t u = 0; u < uses; ++u) {
        const uint32_t offset = r.U32();
        if (!watch.valid) continue;
        // These offsets point at the operand, not at the instruction as in the two tables above.
        // Offset 12 has its instruction at byte 8, which is word 12 / 4 - 1 = 2; the operand
        // itself stays as sent.
        if (offset < 4 || !OperandAt(watch.words, bytes, offset - 4)) {
            watch.valid = false;
            continue;
        }
        watch.words[offset / 4 - 1] = 0xC0070000u;
    }
    return r.Ok();
}

void EvaluateWatch(const WatchRequest& watch, RValue& result)
{
    // The result starts as 0, so it holds a proper value even if the run gives none.
    Value_SetReal(result, 0);
    bool failed = !watch.valid || watch.words.empty();
    bool endsWithValue = true;
    const int32_t size = int32_t(watch.words.size() * 4);
    if (!failed) {
        // The patched code must pass the same check as game code before it runs.
        VMCodeLimits limits;
        // The limits are taken afresh for each watch, because the counts of the running game are
        // what its operands must fit.
        limits.stringCount = int32_t(g_GameData.strings.size());
        limits.globalCount = g_GlobalObject ? g_GlobalObject->slotCount : 0;
        limits.localCount = g_VMLocalSlotCount;
        limits.builtinVariableCount = Variable_BuiltInCount();
        limits.functionCount = Function_Count();
        limits.scriptCount = Script_Count();
        std::string error;
        failed = !VM_CheckCode(reinterpret_cast<const uint8_t*>(watch.words.data()), size, limits, &error,
                               VM_CODE_START, &endsWithValue);
    }
    if (!failed) {
        std::vector<const char*> texts;
        // These pointers look into watch.strings, so neither vector may change while the VM uses
        // them; the globals are put back before texts goes out of scope.
        for (const std::string& s : watch.strings) texts.push_back(s.c_str());
        const char* const* savedStrings = g_VMDebugStrings;
        const int32_t savedStringCount = g_VMDebugStringCount;
        g_VMDebugStrings = texts.data();
        g_VMDebugStringCount = int32_t(texts.size());
        const bool savedCaught = g_ErrorsCaught;
        const bool savedOccurred = g_ErrorOccurred;
        g_ErrorsCaught = true;
        // Cleared so that an error already noted for the game is not taken for this watch's own.
        g_ErrorOccurred = false;

        // When game code is on hold, the watch runs with that code's self, other and locals, so it
        // sees its variables and can also change them. With no code running, the hidden instance
        // serves as both self and other, and there are no locals.
        VMContext* current = g_VMCurrentContext;
        ZLObjectBase* self = current ? current->self : Debug_WatchInstance();
        ZLObjectBase* other = current ? current->other : Debug_WatchInstance();
        ZLObjectBase* locals = current ? current->locals : nullptr;

        auto* words = static_cast<uint32_t*>(MemAlloc(size_t(size), __FILE__, __LINE__, false));
        std::memcpy(words, watch.words.data(), size_t(size));
        VMBuffer* holder = new VMBuffer(words, size, true);
        CCode code(-1, false);
        code.keepInList = true;
        code.words = holder;
        code.name = "watch";
        code.localsCount = g_VMLocalSlotCount;
        // As game code: a watch that may end with a number or a string item on top gives its
        // result only through `ret`, and one that loops on and on ends with an error.
        VM_MarkCodeEndsWithValue(words, endsWithValue);
        // Game code may be stopped in mid-run, so its own allowance is kept aside and returned
        // once the watch is done.
        const int32_t savedPumps = g_VMPumpsLeft;
        g_VMPumpsLeft = kWatchPumps;
        VM_Execute(&code, self, other, &result, locals, 0, nullptr, 0, nullptr);
        g_VMPumpsLeft = savedPumps;
        // Undone before the holder is deleted, while words still points at the watch's code.
        VM_MarkCodeEndsWithValue(words, true);
        // The code object is a local and ends after the holder has been deleted, so it must not
        // keep a pointer to it, nor to the literal used as its name.
        code.words = nullptr;
        code.name = nullptr;
        delete holder;

        // Read before the saved flag goes back, or the watch's own error would be lost.
        failed = g_ErrorOccurred;
        g_ErrorsCaught = savedCaught;
        g_ErrorOccurred = savedOccurred;
        g_VMDebugStrings = savedStrings;
        g_VMDebugStringCount = savedStringCount;
    }
    // Bad patches, a failed check and a run-time error all end here, so the client sees the same
    // text for each and no partial result.
    if (failed) Value_SetString(result, "Unable to evaluate");
}

void EvaluateWatches(DebugWriter& w, DebugReader& r)
{
    const uint32_t count = r.Count(16);
    // This reply has no count in front; an answer starts with the watch's id, which is how the
    // client tells them apart.
    for (uint32_t i = 0; i < count && r.Ok() && !w.Full(); ++i) {
        WatchRequest watch;
        // Once a request has ended inside a watch, the place of the next one is unknown, so the
        // rest is given up.
        if (!ReadWatch(r, watch)) break;
        RValue result = Value_Real(0);
        EvaluateWatch(watch, result);
        w.U32(watch.id);
        Debug_WriteValue(w, result);
        Value_Release(result);
    }
}

}  // namespace

CInstance* Debug_WatchInstance()
{
    static CInstance* hidden = nullptr;
    // Made once and kept, so a variable that one watch sets on it can still be there for a later
    // watch.
    if (!hidden) hidden = new CInstance(0, -1, 2);
    return hidden;
}

void Debug_WriteSurfaceInfo(DebugWriter& w, bool flag)
{
    if (!flag) {
        w.U32(0);
        return;
    }
    const int32_t slots = Texture_SlotCount();
    w.S32(slots);
    // A first number of 0 means that nothing follows, whether the information was not asked for or
    // there are no texture slots.
    if (slots <= 0) return;
    w.S32(g_ApplicationSurfaceId);
    const std::vector<int32_t> ids = Surface_Ids();
    w.U32(uint32_t(ids.size()));
    for (int32_t id : ids) w.U32(uint32_t(id));
}

void Debug_ReadCommand(uint32_t command, DebugWriter& w, DebugReader& r, int64_t)
{
    switch (command) {
    case 1: Debug_WriteStatus(w, r); break;
    case 7: WriteInstances(w, r); break;
    case 8: WriteObjects(w, r); break;
    case 10: EvaluateWatches(w, r); break;
    case 11: WriteState(w, r); break;
    case 12: WriteArrays(w, r); break;
    case 13: WriteDataStructures(w, r); break;
    case 16: WriteBuffers(w, r); break;
    case 17: SetValue(w, r); break;
    case 18: WriteImages(w, r); break;
    // Batches do not nest: command 19 is unpacked by ProcessDebugPacket, so a 19 inside a batch
    // ends up here and is only logged.
    default: g_TraceConsole->Output("Debug_ReadCommand: unknown command %d\n", int(command)); break;
    }
}

void Debug_SendGameStructure(zlSocket* socket, IBuffer* reply)
{
    // The reply must stand at position 0, as ProcessDebugPacket leaves it, because the length
    // below is the writer's position.
    DebugWriter w(reply);
    w.U32(NET_DEBUG_MAGIC);
    const int64_t lengthAt = w.Mark();
    w.U32(2);
    w.U32(kTag("VER_"));
    w.U32(4);
    w.U32(0);
    WriteCodeSection(w);
    WriteObjectSection(w);
    WriteScriptSection(w);
    WriteNameSection(w);
    WriteRoomSection(w);
    WriteTimelineSection(w);
    // The total includes the magic number and the length word itself, as in the other replies.
    const auto total = uint32_t(w.Tell());
    w.Patch(lengthAt, total);
    g_TraceConsole->Output("Debug_SendGameStructure: packet size %d\n", int(total));
    Debug_SendReply(socket, reply);
}
