// State the platform family keeps across steps: the achievement cache (a queue of posts kept
// in "playerachievementcache.dat" of the save area), the one-step pause event, and the queue
// of script calls that platform code hands to the main thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct AchievementCacheEntry {
    int32_t kind;        // 1 score (int32 value), 2 and 3 achievements (float value)
    std::string name;
    uint32_t valueBits;  // the value's 32 bits as stored
};

// The cache file's name inside the save area.
constexpr const char* ACHIEVEMENT_CACHE_FILE = "playerachievementcache.dat";
constexpr int32_t ACHIEVEMENT_QUEUE_LIMIT = 2048;

// Appends an entry (dropped once more than 2,048 are queued) and saves the cache.
void AchievementQueue_Add(int32_t kind, const char* name, uint32_t valueBits);
const std::vector<AchievementCacheEntry>& AchievementQueue_Entries();
void AchievementQueue_Clear();
// Reads the file into an empty queue; a cut-off last record is dropped.
void AchievementCache_Load();
// Writes every entry as the whole file; an empty queue deletes the file.
void AchievementCache_Save();
// The file's bytes for a list of entries (13 bytes for kind, a 4-letter name and a value).
std::vector<uint8_t> AchievementCache_Encode(const std::vector<AchievementCacheEntry>& entries);
// The whole records of the bytes, in order.
std::vector<AchievementCacheEntry> AchievementCache_Decode(const uint8_t* data, size_t size);
// The posting state machine (idle, posting, delivered, failed, waiting).
extern bool g_AchievementsLoggedOn;
int32_t AchievementQueue_State();
void AchievementQueue_SetState(int32_t state);   // the service reports delivery (2) or failure (3)
void AchievementQueue_Step();

// The window lost the foreground to another application.
void OS_RegisterPauseEvent();
bool OS_IsPaused();
void OS_UpdatePauseEvent();

// The ds_queue of script calls (script index, argument count, arguments...), -1 while none.
extern int32_t g_ScriptCallQueue;
void ScriptCallbacks_RunQueued();

// Once per step after the input update, and at shutdown.
void Zelto_Tick();
void Zelto_Shutdown();
