/*
 * Queues saves and loads of buffers and carries them out later as one request. Save and load calls
 * append entries to the shared s_pending lists; the end of a group, or a call made with no group
 * open, moves one list into a SaveLoadContext, whose tick does the file work and whose completion
 * builds the result map. A save copies its bytes at the call, while a load raises inUse on its
 * target and must give that hold back once, through Entry_Release. Saves and loads cannot share a
 * group.
 */
#include "files/buffer_async.h"
#include <string>
#include <vector>
#include "core/console.h"
#include "core/ds_map.h"
#include "core/memory.h"
#include "files/async_events.h"
#include "files/buffer.h"
#include "files/file_access.h"
#include "platform/paths.h"
#include "script/errors.h"

namespace {

// Has no destructor that drops the hold, so entries can be moved between lists without changing
// inUse; whoever discards a load entry must call Entry_Release first.
struct AsyncEntry {
    int32_t bufferIndex = -1;   // load: the target, held in use
    IBuffer* buffer = nullptr;
    std::string name;
    std::vector<uint8_t> data;  // save: the bytes at the time of the call
    int64_t size = 0;
    int64_t offset = 0;
};

// Clearing the pointer makes a second call do nothing, so the run and the context's destructor can
// both release the same entry.
void Entry_Release(AsyncEntry& entry)
{
    // The buffer may only be gone if the engine itself deleted every buffer.
    if (entry.buffer && Buffer_Get(entry.bufferIndex) == entry.buffer && entry.buffer->inUse > 0)
        --entry.buffer->inUse;
    entry.buffer = nullptr;
}

struct SaveLoadContext : AsyncContext {
    std::vector<AsyncEntry> entries;
    std::string group;
    bool saving;
    // Stays 1 unless some entry fails; one failure marks the whole request.
    int32_t resultStatus = 1;
    int32_t groupFlag;

    SaveLoadContext(std::vector<AsyncEntry> list, std::string name, bool save, int32_t flag);
    ~SaveLoadContext() override
    {
        // Covers a context destroyed before its tick ran; after a run the load entries are already
        // released.
        for (AsyncEntry& entry : entries) Entry_Release(entry);
    }
};

struct Pending {
    std::vector<AsyncEntry> saves, loads;
    // While this is false both lists are empty, because a call outside a group starts its request
    // at once.
    bool groupOpen = false;
    std::string group;
    // Display options that change nothing on this platform.
    std::string subtitle, slotTitle;
    bool showDialog = false;
    int32_t padIndex = 0, slotSize = 0;
} s_pending;

void BufferAsync_Run(AsyncContext* base)
{
    auto* context = static_cast<SaveLoadContext*>(base);
    if (context->status == ASYNC_DONE) return;
    if (context->saving) {
        for (const AsyncEntry& entry : context->entries) {
            std::string path = context->group + "/" + entry.name;
            // A failed write does not stop the loop: the remaining files are still written.
            if (!LoadSave_WriteFile(path.c_str(), entry.data.data(), int64_t(entry.data.size())))
                context->resultStatus = 0;
        }
    } else {
        for (AsyncEntry& entry : context->entries) {
            std::string grouped = context->group + "/" + entry.name;
            int64_t length = 0;
            uint8_t* bytes = nullptr;
            // The group's folder is tried before the bare name, and for each the save area before
            // the bundle. A lone load of "a.dat" looks for "default/a.dat", then "a.dat", which
            // finds both files saved by this code and files shipped without a group folder.
            for (const std::string& name : {grouped, entry.name}) {
                if (LoadSave_SaveFileExists(name.c_str())) bytes = LoadSave_ReadSaveFile(name.c_str(), &length);
                else if (LoadSave_BundleFileExists(name.c_str())) bytes = LoadSave_ReadBundleFile(name.c_str(), &length);
                if (bytes) break;
            }
            // The table is asked again because the buffer may have been deleted since the call;
            // the stored pointer is used only if it is still the entry at that index.
            if (!bytes || Buffer_Get(entry.bufferIndex) != entry.buffer) {
                context->resultStatus = 0;
            } else if (Buffer_CopyMemoryToBuffer(entry.buffer, bytes, length, 0, entry.size, entry.offset, true, false,
                                                 false) < 0 &&
                       length > 0) {
                // An offset past the largest buffer, or a buffer that could not grow: nothing landed.
                context->resultStatus = 0;
            }
            MemFree(bytes);
            // Filled: the buffer is the game's again, and its event may delete it.
            Entry_Release(entry);
        }
    }
    // Set last, so the test at the top turns a further tick into a no-op.
    context->status = ASYNC_DONE;
}

int BufferAsync_Complete(AsyncContext* base, void*, int32_t* map)
{
    auto* context = static_cast<SaveLoadContext*>(base);
    int32_t m = DsMap_Create();
    DsMap_AddReal(m, "id", context->id);
    DsMap_AddReal(m, "status", context->resultStatus);
    DsMap_AddReal(m, "error", 0);
    *map = m;
    return ASYNC_EVENT_SAVE_LOAD;
}

SaveLoadContext::SaveLoadContext(std::vector<AsyncEntry> list, std::string name, bool save, int32_t flag)
    : AsyncContext(nullptr, 0, BufferAsync_Complete, nullptr, nullptr, false), entries(std::move(list)),
      group(std::move(name)), saving(save), groupFlag(flag)
{
    tick = BufferAsync_Run;
}

// Only the list that was asked for moves into the context; both are then cleared so that the next
// request starts empty. The holds of loads travel with their entries.
int32_t BufferAsync_Start(bool save, const std::string& group, int32_t flag)
{
    std::vector<AsyncEntry>& list = save ? s_pending.saves : s_pending.loads;
    auto* context = new SaveLoadContext(std::move(list), group, save, flag);
    s_pending.saves.clear();
    s_pending.loads.clear();
    return context->id;
}

}  // namespace

int32_t BufferAsync_Save(int32_t bufferIndex, const char* name, int64_t offset, int64_t size)
{
    // Can only trigger inside an open group, since outside one the lists are emptied by each call.
    if (!s_pending.loads.empty()) {
        Error_Runtime("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer || !name) return -1;
    AsyncEntry entry;
    entry.name = name;
    int64_t length = 0;
    uint8_t* bytes = buffer->CopyRegionToMemory(offset, size, &length);
    // With no bytes copied the data stays empty, and the entry is still queued and written as an
    // empty file.
    if (bytes) entry.data.assign(bytes, bytes + length);
    MemFree(bytes);
    entry.size = length;
    entry.offset = offset;
    s_pending.saves.push_back(std::move(entry));
    // Inside a group the entry is queued even though -1 comes back; the id is returned by
    // BufferAsync_GroupEnd.
    return s_pending.groupOpen ? -1 : BufferAsync_Start(true, "default", 0);
}

int32_t BufferAsync_Load(int32_t bufferIndex, const char* name, int64_t offset, int64_t size)
{
    if (!s_pending.saves.empty()) {
        Error_Runtime("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer || !name) return -1;
    AsyncEntry entry;
    entry.bufferIndex = bufferIndex;
    entry.buffer = buffer;
    // One hold per entry: two queued loads into the same buffer count 2 and are released
    // separately.
    ++buffer->inUse;
    entry.name = name;
    entry.size = size;
    entry.offset = offset;
    s_pending.loads.push_back(std::move(entry));
    return s_pending.groupOpen ? -1 : BufferAsync_Start(false, "default", 0);
}

void BufferAsync_GroupBegin(const char* name)
{
    if (s_pending.groupOpen) {
        Error_Runtime("only one buffer group at a time");
        return;
    }
    std::string group = name ? name : "";
    // The name becomes a folder in front of each file name, so "slot1" is accepted and "slot/1" is
    // not. After a refusal no group is open.
    if (group.find_first_of(" \t\r\n\\/") != std::string::npos) {
        Error_Runtime("Group name should not contain whitespace or slash characters.");
        return;
    }
    s_pending.group = group;
    s_pending.groupOpen = true;
}

int32_t BufferAsync_GroupEnd()
{
    if (!s_pending.groupOpen) {
        Error_Runtime("no matching buffer_group_begin");
        return -1;
    }
    // Closed before the lists are looked at, so an empty group ends too, although it reports an
    // error.
    s_pending.groupOpen = false;
    if (!s_pending.loads.empty()) return BufferAsync_Start(false, s_pending.group, 1);
    if (!s_pending.saves.empty()) return BufferAsync_Start(true, s_pending.group, 1);
    Error_Runtime("no content in group to save");
    return -1;
}

int32_t BufferAsync_GroupOption(const char* option, const RValue& value)
{
    if (!option) return 0;
    std::string o = option;
    const char* text = Value_Kind(value) == VALUE_STRING ? Value_GetCString(value) : nullptr;
    // Values of other kinds count as 0 here, and as empty text for the two titles.
    double number = Value_Kind(value) == VALUE_REAL || Value_Kind(value) == VALUE_BOOL ? value.real : 0;
    if (o == "subtitle") s_pending.subtitle = text ? text : "";
    else if (o == "slottitle") s_pending.slotTitle = text ? text : "";
    else if (o == "showdialog") s_pending.showDialog = number > 0;
    else if (o == "savepadindex") s_pending.padIndex = int32_t(number);
    else if (o == "saveslotsize") s_pending.slotSize = int32_t(number);
    else if (o == "temprloc") {
        // Only a folder inside the save area may be opened for writing this way.
        const std::string& area = Platform_GetSavePrePend();
        std::string full = text && !area.empty() ? Path_FullPath(area, text) : "";
        std::string root = area.empty() ? "" : Path_FullPath(area, ".");
        // The folder must be longer than the root, start with it and have a slash right after it.
        // With root "/save", "/save/a" passes, while "/saves" and "/save" itself are refused.
        if (!full.empty() && !root.empty() && full.size() > root.size() && full.compare(0, root.size(), root) == 0 &&
            full[root.size()] == '/') {
            LoadSave_AddToAllowList(g_WriteAllowList, full.c_str(), true);
        } else {
            g_MessageConsole->Output("temprloc refused: %s is not a folder inside the save area\n", text ? text : "");
        }
        return 0;
    } else {
        g_MessageConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
        return 0;
    }
    // The two numeric options are stored but still answer 0.
    return o == "savepadindex" || o == "saveslotsize" ? 0 : 1;
}

void BufferAsync_Reset()
{
    // Holds are dropped before the entries vanish, or the buffers would stay undeletable. Requests
    // already started are not touched.
    for (AsyncEntry& entry : s_pending.loads) Entry_Release(entry);
    s_pending = Pending{};
}
