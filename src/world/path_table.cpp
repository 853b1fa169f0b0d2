// The game's paths: those of the PATH chunk and those made at run time.
#include <string>
#include "core/constants.h"
#include "core/name_index.h"
#include "world/error_report.h"
#include "world/game_data_reader.h"
#include "world/path.h"

namespace {

// The slot owns its path through a raw pointer, so whoever empties the slot deletes the path
// first. The named flag is kept apart from the text, so a path whose stored name is empty still
// counts as named.
struct PathSlot {
    CPath* path = nullptr;
    std::string name;
    bool named = false;
};
std::vector<PathSlot> s_paths;
NameIndex s_index;

PathSlot* SlotOf(int32_t index)
{
    return index >= 0 && size_t(index) < s_paths.size() ? &s_paths[size_t(index)] : nullptr;
}

// The name is built from the index the slot is about to get: with three slots in the table the new
// one is 3, called "__newpath3". No index is used twice before the table is freed, since deleted
// slots stay in place.
int32_t AppendNew()
{
    int32_t index = int32_t(s_paths.size());
    s_paths.push_back({new CPath(), "__newpath" + std::to_string(index), true});
    s_index.Appended(s_paths.back().name.c_str(), index);
    return index;
}

}  // namespace

bool Path_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    const uint64_t end = uint64_t(body) + length;
    int32_t count = r.ListCount(body, 4, end);
    if (r.Failed()) return false;
    // The old table goes only once the new count has been read, so a bad list header leaves the
    // current paths alone. A failure further down returns with the slots filled so far.
    Path_FreeAll();
    s_paths.resize(size_t(count));
    s_index.Changed();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        // A zero entry leaves its slot empty but still uses up the index, so the paths after it
        // keep their numbers.
        if (record == 0) continue;
        if (record < body) return r.Fail("path %d: record offset %u lies before the chunk", i, record);
        PathSlot& slot = s_paths[size_t(i)];
        slot.path = new CPath();
        s_index.Changed();
        if (!slot.path->LoadFromChunk(r, record, end)) return false;
        const char* name = r.String(r.U32(record));
        if (!r.TakeText(name)) return false;
        if (name) {
            slot.name = name;
            slot.named = true;
        }
    }
    return true;
}

int32_t Path_Count() { return int32_t(s_paths.size()); }

bool Path_Exists(int32_t index) { return Path_Get(index) != nullptr; }

const char* Path_GetName(int32_t index)
{
    PathSlot* slot = SlotOf(index);
    return slot && slot->path && slot->named ? slot->name.c_str() : "<undefined>";
}

int32_t Path_Find(const char* name)
{
    return s_index.Find(name, s_paths.size(), [](NameIndex& index) {
        for (size_t i = 0; i < s_paths.size(); ++i)
            if (s_paths[i].path && s_paths[i].named) index.Put(s_paths[i].name.c_str(), int32_t(i));
    });
}

CPath* Path_Get(int32_t index)
{
    PathSlot* slot = SlotOf(index);
    return slot ? slot->path : nullptr;
}

int32_t Path_Add() { return AppendNew(); }

bool Path_Delete(int32_t index)
{
    PathSlot* slot = SlotOf(index);
    if (!slot || !slot->path) return false;
    delete slot->path;
    *slot = PathSlot{};
    s_index.Changed();
    return true;
}

int32_t Path_Duplicate(int32_t index)
{
    CPath* source = Path_Get(index);
    if (!source) return -1;
    int32_t copy = AppendNew();
    // The source pointer is still good even if AppendNew made the table grow: that moves the
    // slots, not the paths they point to.
    s_paths[size_t(copy)].path->Assign(*source);
    return copy;
}

bool Path_Assign(int32_t destination, int32_t source)
{
    CPath* from = Path_Get(source);
    PathSlot* to = SlotOf(destination);
    if (!from || !to) return false;
    if (destination == source) {
        Error_Report("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    // Assigning to a deleted slot brings it back with a new path but no name, so Path_GetName
    // still answers "<undefined>" for it.
    if (!to->path) {
        to->path = new CPath();
        s_index.Changed();
    }
    to->path->Assign(*from);
    return true;
}

// Also run by the loader before every game-data pass, which installs the name lookup.
void Path_FreeAll()
{
    Constant_SetAssetLookup(ASSET_PATH, Path_Find);
    for (PathSlot& slot : s_paths) delete slot.path;
    s_paths.clear();
    s_paths.shrink_to_fit();
    s_index.Changed();
}
