// The achievement cache, the pause event and the script call queue.
#include "services/platform_state.h"
#include <cstring>
#include <mutex>
#include "core/console.h"
#include "core/ds_queue.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "files/file_access.h"
#include "world/error_report.h"

// Posts scores and achievements one at a time from a queue mirrored to disk, turns pause requests
// into a flag lasting one update, and runs queued script calls. Adding, removing or rotating an
// entry rewrites the cache file, so undelivered posts survive a restart. Zelto_Tick drives the
// posting machine and the pause flag; AchievementQueue_SetState moves a post on, and the next step
// acts on it. ScriptCallbacks_RunQueued drains the script calls separately.
bool g_AchievementsLoggedOn = false;
int32_t g_ScriptCallQueue = -1;

namespace {

// Held for the whole of AchievementQueue_Step, which reaches AchievementCache_Save; a std::mutex
// cannot be locked twice by one thread, so Save must not take it.
std::mutex s_AchievementLock;   // "comsachievementcache"
// Held while the queued scripts run, so a script must not lead back into
// ScriptCallbacks_RunQueued.
std::mutex s_CallbackLock;      // "comsmvlcallbacks"
std::vector<AchievementCacheEntry> s_Queue;
int32_t s_State = 0;
int32_t s_Wait = 0;
// True while the head is out for posting. Reports 2 and 3 move the head only then, so a late
// report after AchievementQueue_Clear leaves newer entries alone.
bool s_HasCurrent = false;
bool s_PauseRequested = false;
bool s_PauseEvent = false;

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void RemoveHead()
{
    if (!s_Queue.empty()) s_Queue.erase(s_Queue.begin());
    AchievementCache_Save();
}

}  // namespace

std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementCacheEntry>& entries)
{
    std::vector<uint8_t> out;
    for (const auto& e : entries) {
        Put32(out, uint32_t(e.kind));
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.push_back(0);
        Put32(out, e.valueBits);
    }
    return out;
}

std::vector<AchievementCacheEntry> AchievementCache_Decode(const uint8_t* data, size_t size)
{
    std::vector<AchievementCacheEntry> out;
    size_t at = 0;
    while (at + 4 <= size) {
        // A 13-byte record with a 4-letter name has its zero at 8 and its value at 9 to 12; given
        // only 12 bytes, 9 + 4 passes the size and the loop stops.
        const uint8_t* end = static_cast<const uint8_t*>(memchr(data + at + 4, 0, size - at - 4));
        if (!end) break;
        size_t valueAt = size_t(end - data) + 1;
        if (valueAt + 4 > size) break;   // the last record is cut off: dropped
        out.push_back({int32_t(Get32(data + at)), std::string(reinterpret_cast<const char*>(data + at + 4), end - (data + at + 4)),
                       Get32(data + valueAt)});
        at = valueAt + 4;
    }
    return out;
}

void AchievementQueue_Add(int32_t kind, const char* name, uint32_t valueBits)
{
    // Tested before the push, so the queue can reach 2,049 entries; AchievementCache_Load stops at
    // the same number.
    if (s_Queue.size() > size_t(ACHIEVEMENT_QUEUE_LIMIT)) return;
    s_Queue.push_back({kind, name ? name : "", valueBits});
    AchievementCache_Save();
}

const std::vector<AchievementCacheEntry>& AchievementQueue_Entries() { return s_Queue; }

// Does not touch the file, which keeps the old entries until the next save, at the latest in
// Zelto_Shutdown.
void AchievementQueue_Clear()
{
    s_Queue.clear();
    s_State = 0;
    s_Wait = 0;
    s_HasCurrent = false;
}

void AchievementCache_Save()
{
    // An empty queue removes the file: a post delivered last run is not posted again.
    if (s_Queue.empty()) {
        if (LoadSave_SaveFileExists(ACHIEVEMENT_CACHE_FILE)) LoadSave_DeleteFile(ACHIEVEMENT_CACHE_FILE);
        return;
    }
    std::vector<uint8_t> bytes = AchievementCache_Encode(s_Queue);
    LoadSave_WriteFile(ACHIEVEMENT_CACHE_FILE, bytes.data(), int64_t(bytes.size()));
}

void AchievementCache_Load()
{
    if (!s_Queue.empty()) return;
    int64_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(ACHIEVEMENT_CACHE_FILE, &size);
    if (!data) return;
    std::vector<AchievementCacheEntry> entries = AchievementCache_Decode(data, size_t(size));
    MemFree(data);
    for (size_t i = 0; i < entries.size() && i <= size_t(ACHIEVEMENT_QUEUE_LIMIT); ++i) s_Queue.push_back(entries[i]);
    // Writes back what was kept, which removes a cut-off tail, or the file itself if it held no
    // whole record.
    AchievementCache_Save();
}

int32_t AchievementQueue_State() { return s_State; }
void AchievementQueue_SetState(int32_t state) { s_State = state; }

void AchievementQueue_Step()
{
    std::lock_guard<std::mutex> lock(s_AchievementLock);
    // While logged off or empty the machine stands still, the wait countdown included.
    if (!g_AchievementsLoggedOn || s_Queue.empty()) return;
    switch (s_State) {
    case 0: {
        const AchievementCacheEntry& head = s_Queue.front();
        s_HasCurrent = true;
        s_State = 1;
        // The platform's posters do nothing here: no service ever reports back.
        if (head.kind != 1 && head.kind != 2 && head.kind != 3) {
            RemoveHead();
            s_HasCurrent = false;
            s_Wait = 600;
            s_State = 4;
        }
        break;
    }
    case 1: break;
    case 2:
        if (s_HasCurrent) RemoveHead();
        s_HasCurrent = false;
        s_State = 0;
        break;
    case 3:
        // The next 600 steps count down to 0, the one after returns to idle, and the one after
        // that takes the new head.
        s_Wait = 600;
        s_State = 4;
        if (s_HasCurrent && !s_Queue.empty()) {
            // Copied because the erase ends any reference. The failed post goes to the back, A B C
            // becoming B C A, so it does not hold up the others.
            AchievementCacheEntry head = s_Queue.front();
            s_Queue.erase(s_Queue.begin());
            s_Queue.push_back(head);
            AchievementCache_Save();
        }
        s_HasCurrent = false;
        break;
    case 4:
        if (s_Wait < 1) s_State = 0;
        else --s_Wait;
        break;
    default: break;
    }
}

void OS_RegisterPauseEvent() { s_PauseRequested = true; }
bool OS_IsPaused() { return s_PauseEvent; }

void OS_UpdatePauseEvent()
{
    // A request shows as paused from this update until the next, unless a new request renews it.
    if (s_PauseRequested) {
        g_TraceConsole->Output("Pause event has been registered for this frame\n");
        s_PauseEvent = true;
        s_PauseRequested = false;
    } else if (s_PauseEvent) {
        g_TraceConsole->Output("Pause event has been unregistered\n");
        s_PauseEvent = false;
    }
}

void ScriptCallbacks_RunQueued()
{
    std::lock_guard<std::mutex> lock(s_CallbackLock);
    while (g_ScriptCallQueue >= 0 && DsQueue_Size(g_ScriptCallQueue) > 0) {
        RValue head = Value_Real(0);
        DsQueue_Dequeue(g_ScriptCallQueue, head);
        // Drops values one by one until a non-negative real can serve as a script index.
        if (Value_Kind(head) != VALUE_REAL || head.real < 0) {
            Value_Release(head);
            continue;
        }
        int32_t script = Math_TruncSaturated(head.real);
        RValue countValue = Value_Real(0);
        DsQueue_Dequeue(g_ScriptCallQueue, countValue);
        int32_t count =
            Value_Kind(countValue) == VALUE_REAL && countValue.real > 0 ? Math_TruncSaturated(countValue.real) : 0;
        Value_Release(countValue);
        std::vector<RValue> args;
        // A queue of 12, 2, 5, 7 calls script 12 with 5 and 7; if it runs out early, the script
        // gets the arguments found.
        for (int32_t i = 0; i < count && DsQueue_Size(g_ScriptCallQueue) > 0; ++i) {
            RValue v = Value_Real(0);
            DsQueue_Dequeue(g_ScriptCallQueue, v);
            args.push_back(v);
        }
        RValue result = Value_Real(0);
        if (!Script_Execute(script, nullptr, nullptr, int(args.size()), &result, args.data()))
            Error_Report("The queued script call could not run.", false);
        Value_Release(result);
    }
}

void Zelto_Tick()
{
    AchievementQueue_Step();
    OS_UpdatePauseEvent();
}

void Zelto_Shutdown() { AchievementCache_Save(); }
