/*
 * Keeps a table of timelines whose ids are slot positions, and the moments inside each one. A
 * moment is one position in two parallel vectors: a time, and an entry that is either an owned
 * event or a script index. Loading fills the table from game data, and a separate prepare pass
 * then compiles the events. Adding, deleting, loading and freeing all notify the name index that
 * serves lookups by name, so the two must change together.
 */
#include "world/timeline.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "core/constants.h"
#include "core/name_index.h"
#include "world/error_report.h"
#include "world/event.h"
#include "world/event_dispatch.h"
#include "world/game_data_reader.h"

namespace {

// A null timeline marks an empty slot. ownsName separates names copied with strdup, which are
// freed here, from names the reader handed out during loading, which must outlive the slot.
struct TimeLineSlot {
    CTimeLine* timeline = nullptr;
    const char* name = nullptr;
    bool ownsName = false;
};
std::vector<TimeLineSlot> s_table;
NameIndex s_index;

void ReleaseSlot(TimeLineSlot& slot)
{
    delete slot.timeline;
    if (slot.ownsName) free(const_cast<char*>(slot.name));
    slot = TimeLineSlot{};
}

void DropEntry(uintptr_t entry)
{
    // Only an even, non-zero entry is an event to delete; an odd one is a script index and must
    // not be used as a pointer.
    if (entry && !(entry & 1)) delete reinterpret_cast<CEvent*>(entry);
}

// Script 5 becomes 11. The uint32_t step stops a negative index from being sign-extended into the
// upper half.
uintptr_t ScriptEntry(int32_t script) { return (uintptr_t(uint32_t(script)) << 1) | 1; }

}  // namespace

CTimeLine::~CTimeLine() { Clear(); }

int32_t CTimeLine::GetTime(int32_t index) const { return index >= 0 && index < GetCount() ? times[size_t(index)] : 0; }

uintptr_t CTimeLine::GetEvent(int32_t index) const
{
    return index >= 0 && index < GetCount() ? entries[size_t(index)] : 0;
}

int32_t CTimeLine::FindMoment(int32_t time) const
{
    for (int32_t i = 0; i < GetCount(); ++i)
        if (times[size_t(i)] == time) return i;
    return -1;
}

int32_t CTimeLine::FindFirstAtOrAfter(double x) const
{
    // Binary search over the ascending times; NaN finds nothing (the count).
    int32_t lo = 0, hi = GetCount();
    // For times 10, 20, 30, x = 15 gives position 1 and x = 31 gives 3, one past the end.
    if (x != x) return hi;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (double(times[size_t(mid)]) >= x) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}

int32_t CTimeLine::FindLastAtOrBefore(double x) const
{
    int32_t lo = 0, hi = GetCount();
    if (x != x) return -1;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (double(times[size_t(mid)]) <= x) lo = mid + 1;
        else hi = mid;
    }
    // lo ends one past the last time not above x: for times 10, 20, 30, x = 15 gives 0 and x = 5
    // gives -1.
    return lo - 1;
}

void CTimeLine::AddMomentScript(int32_t time, int32_t script)
{
    // A time that is already taken keeps its entry; replacing it is ReplaceMomentScript's job.
    if (FindMoment(time) >= 0) return;
    size_t at = 0;
    while (at < times.size() && times[at] < time) ++at;
    // Both vectors take the insertion at the same position, which keeps the pairs aligned and the
    // times ascending for the binary searches.
    times.insert(times.begin() + ptrdiff_t(at), time);
    entries.insert(entries.begin() + ptrdiff_t(at), ScriptEntry(script));
}

void CTimeLine::ReplaceMomentScript(int32_t time, int32_t script)
{
    int32_t index = FindMoment(time);
    if (index < 0) return;
    DropEntry(entries[size_t(index)]);
    entries[size_t(index)] = ScriptEntry(script);
}

void CTimeLine::ClearMoment(int32_t time)
{
    int32_t index = FindMoment(time);
    if (index < 0) return;
    DropEntry(entries[size_t(index)]);
    entries.erase(entries.begin() + index);
    times.erase(times.begin() + index);
}

void CTimeLine::Clear()
{
    for (uintptr_t entry : entries) DropEntry(entry);
    entries.clear();
    times.clear();
}

bool CTimeLine::Compile()
{
    for (size_t i = 0; i < entries.size(); ++i) {
        // Set before each compile so that an error raised inside it carries this moment's time.
        g_ErrorContext.eventType = EVENT_TYPE_TIMELINE;
        g_ErrorContext.eventNumber = times[i];
        if (entries[i] && !(entries[i] & 1) && !reinterpret_cast<CEvent*>(entries[i])->Compile()) return false;
    }
    return true;
}

// Counts empty slots too, so it is the upper bound of the ids and not the number of live
// timelines.
int32_t TimeLine_Count() { return int32_t(s_table.size()); }

bool TimeLine_Exists(int32_t index) { return index >= 0 && index < TimeLine_Count() && s_table[size_t(index)].timeline; }

const char* TimeLine_GetName(int32_t index)
{
    if (!TimeLine_Exists(index)) return "<undefined>";
    const char* name = s_table[size_t(index)].name;
    return name ? name : "";
}

int32_t TimeLine_Find(const char* name)
{
    return s_index.Find(name, s_table.size(), [](NameIndex& index) {
        for (size_t i = 0; i < s_table.size(); ++i)
            if (s_table[i].timeline) index.Put(s_table[i].name, int32_t(i));
    });
}

CTimeLine* TimeLine_Get(int32_t index) { return TimeLine_Exists(index) ? s_table[size_t(index)].timeline : nullptr; }

// The table takes over the timeline and deletes it with the slot. A null timeline still uses up an
// id, but its name is not passed to the index.
int32_t TimeLine_AddWith(CTimeLine* timeline, const char* name)
{
    s_table.push_back({timeline, strdup(name ? name : ""), true});
    s_index.Appended(timeline ? s_table.back().name : nullptr, int32_t(s_table.size() - 1));
    return int32_t(s_table.size() - 1);
}

int32_t TimeLine_Add()
{
    char name[64];
    snprintf(name, sizeof name, "__newtimeline%d", TimeLine_Count());
    return TimeLine_AddWith(new CTimeLine(), name);
}

bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index)) return false;
    // The slot stays empty and is never reused: instances and scripts hold timeline ids, and
    // moving the later timelines down would hand theirs to other timelines.
    ReleaseSlot(s_table[size_t(index)]);
    s_index.Changed();
    return true;
}

void TimeLine_MomentAddScript(int32_t index, int32_t time, int32_t script)
{
    CTimeLine* timeline = TimeLine_Get(index);
    if (!timeline) return;
    if (timeline->FindMoment(time) >= 0) timeline->ReplaceMomentScript(time, script);
    else timeline->AddMomentScript(time, script);
}

bool TimeLine_Load(GameDataReader& r, uint32_t body, uint32_t length)
{
    TimeLine_Init();
    int32_t count = r.ListCount(body, 4, uint64_t(body) + length);
    if (r.Failed()) return false;
    s_table.resize(size_t(count));
    s_index.Changed();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        // A zero record leaves its slot empty, so later timelines keep their ids.
        if (record == 0) continue;
        const char* name = r.String(r.U32(record));
        int32_t moments = r.ListCount(uint64_t(record) + 4, 8, r.Size());
        if (!r.TakeCopy(uint64_t(moments) * 8)) return false;
        auto* timeline = new CTimeLine();
        // Stored before its moments are read: when a later step fails, the table already owns the
        // timeline and TimeLine_FreeAll can release it. The event below is pushed before its Load
        // for the same reason.
        s_table[size_t(i)] = {timeline, name, false};
        s_index.Changed();
        int32_t previous = INT32_MIN;
        for (int32_t m = 0; m < moments; ++m) {
            // The name is at offset 0, the moment count at 4 and the 8-byte moments from 8 on:
            // moment 2 has its time at 24 and its event offset at 28.
            uint64_t at = uint64_t(record) + 8 + uint64_t(m) * 8;
            int32_t time = r.I32(at);
            uint32_t eventRecord = r.U32(at + 4);
            // The moment searches rely on ascending times; a file that breaks the order is refused.
            if (time < previous) return r.Fail("timeline %d: moment times out of order", i);
            previous = time;
            auto* event = new CEvent();
            timeline->times.push_back(time);
            timeline->entries.push_back(reinterpret_cast<uintptr_t>(event));
            if (!event->Load(r, eventRecord)) return false;
        }
    }
    return !r.Failed();
}

bool TimeLine_Prepare()
{
    for (size_t i = 0; i < s_table.size(); ++i) {
        if (!s_table[i].timeline) continue;
        g_ErrorContext.objectIndex = int32_t(i);
        if (!s_table[i].timeline->Compile()) return false;
    }
    return true;
}

void TimeLine_Init()
{
    TimeLine_FreeAll();
    Constant_SetAssetLookup(ASSET_TIMELINE, TimeLine_Find);
}

void TimeLine_FreeAll()
{
    for (TimeLineSlot& slot : s_table) ReleaseSlot(slot);
    s_table.clear();
    s_index.Changed();
}

// moment is a position, not a time. A position out of range still answers true, with entry and
// time 0; on false the outputs are left untouched.
bool TimeLine_MomentEntry(int32_t index, int32_t moment, uintptr_t* entry, int32_t* time)
{
    CTimeLine* timeline = TimeLine_Get(index);
    if (!timeline) return false;
    *entry = timeline->GetEvent(moment);
    *time = timeline->GetTime(moment);
    return true;
}
