// A Steam client library for tests: every entry point the engine binds, answering from a small
// scripted state and recording each call. Built into the build tree only.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "fake_steam_control.h"
#include "services/steam_flat.h"

// Plays the Steam client for an engine under test, with no real client behind it. The FakeSteam_
// functions script one FakeState, reached through S(), and the SteamAPI_ and SteamFlat_ functions
// answer from it, many of them recording the call through Log. An asynchronous call queues its
// result through Start and returns a call number, for which the engine registers a handler.
// SteamAPI_RunCallbacks then delivers queued notifications first and call results second. A result
// whose call has no handler by that point is dropped, so registration must come before the next
// run.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A board has no stored rows, only a row count and a number of detail words per row; the rows are
// computed when they are read. The engine knows a board by its position in FakeState::boards plus
// one, so boards must not be reordered or removed while a handle is in use.
struct Board {
    std::string name;
    int32_t entries = 0;
    int32_t details = 0;
};

// A result waiting for the next run. The bytes are owned here because the structure they came from
// is usually a local of the entry point that started the call.
struct PendingResult {
    SteamAPICall call;
    std::vector<uint8_t> data;
    bool io;
};

// A result given by a test before the call it answers. It is matched by callback id, not by call
// number, since the number does not exist yet.
struct Scripted {
    int32_t id;
    std::vector<uint8_t> data;
    bool io;
};

struct FakeState {
    // Besides the scripted settings this holds achievements and stats, under the prefixes "ach:",
    // "stat:" and "statf:". A test can therefore preset an achievement by setting "ach:NAME" to 1.
    std::map<std::string, int64_t> settings;
    std::string log;
    std::vector<SteamHandler*> members;
    // Keyed by call number, so a call has at most one handler and a later registration for the
    // same number replaces the earlier one.
    std::map<SteamAPICall, SteamHandler*> callResults;
    std::vector<PendingResult> pending;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> notifications;
    std::vector<Scripted> scripted;
    std::vector<Board> boards;
    std::map<uint64_t, std::string> personas;
    std::map<std::string, std::string> files;
    // Starts at 1 so that 0 is not handed out as a call number.
    SteamAPICall nextCall = 1;
    uint64_t nextQuery = 100;
    std::string text;
    SteamWarningHook warningHook = nullptr;
};

// The state is made on first use and is not destroyed. That lets the load-time constructor use it
// before other globals are ready, and lets calls made during process exit still find it.
FakeState& S()
{
    static FakeState* state = new FakeState();
    return *state;
}

const std::map<std::string, int64_t> kDefaults = {
    {"init_safe", 1},   {"interfaces", 20},   {"logged_on", 1},      {"app_id", 480},        {"store_stats", 1},
    {"overlay_enabled", 1}, {"cloud_app", 1}, {"cloud_account", 1},  {"request_user_info", 0}, {"item_state", 4},
    {"installed", 1},   {"subscribed", 0},    {"query_results", 2},  {"steam_id", 76561197960287930LL},
    {"quota_total", 1000000}, {"quota_free", 900000}, {"progress_status", 3}};

// A value set by the test wins over kDefaults, and a key found in neither reads as 0. Stats and
// achievements that were never set depend on this to read as 0 and false.
int64_t Get(const char* key)
{
    auto it = S().settings.find(key);
    if (it != S().settings.end()) return it->second;
    auto d = kDefaults.find(key);
    return d == kDefaults.end() ? 0 : d->second;
}

// The format attribute makes the compiler check the arguments against the format, which is why
// callers cast 64-bit ids to unsigned long long for %llu.
void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Log(const char* format, ...)
{
    // A line longer than 1023 characters is cut to fit; vsnprintf still ends it with a zero.
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Each entry ends with a newline, and FakeSteam_Count relies on that to find where lines start
    // and end.
    S().log += line;
    S().log += '\n';
    // A whole run (another process) reads the calls from a file, line by line as they happen,
    // since the game may end without the library being shut down.
    if (const char* path = getenv("FAKE_STEAM_LOG")) {
        if (FILE* f = fopen(path, "a")) {
            fprintf(f, "%s\n", line);
            fclose(f);
        }
    }
}

// Starts an asynchronous call whose result has callback id `id`: a scripted result when the
// test gave one, else `fallback`.
template <class R> SteamAPICall Start(int32_t id, const R& fallback)
{
    // The number is taken before the result is chosen, so scripted and fallback results are
    // numbered alike.
    SteamAPICall call = S().nextCall++;
    PendingResult p{call, {}, false};
    // Takes the oldest scripted result for this id and removes it, so each one answers a single
    // call. With two results scripted for 1104, the first board lookup gets the first, the second
    // gets the second, and a third gets the fallback.
    for (size_t i = 0; i < S().scripted.size(); ++i) {
        if (S().scripted[i].id != id) continue;
        p.data = S().scripted[i].data;
        p.io = S().scripted[i].io;
        S().scripted.erase(S().scripted.begin() + long(i));
        break;
    }
    // Scripting a result of size 0 leaves the data empty, so the fallback bytes are used while the
    // scripted io flag is kept. A test can fail a call this way without building its result
    // structure. The bytes are copied, so `fallback` may be a temporary.
    if (p.data.empty()) p.data.assign(reinterpret_cast<const uint8_t*>(&fallback),
                                      reinterpret_cast<const uint8_t*>(&fallback) + sizeof fallback);
    S().pending.push_back(std::move(p));
    return call;
}

// Text that does not fit is cut, and the copy is zero-terminated as long as size is above 0.
void Copy(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text); }

// The pointer goes into the boards vector, so adding a board can invalidate it. With duplicate
// names the first one added is found.
Board* FindBoard(const char* name)
{
    for (Board& b : S().boards)
        if (b.name == name) return &b;
    return nullptr;
}

uint32_t AppId() { return uint32_t(Get("app_id")); }

// Clears the whole structure first, so fields not set below have their default values. The title
// is derived from the id: file 800 is titled "Item 800".
void FillDetails(SteamUGCDetails* d, uint64_t file)
{
    *d = SteamUGCDetails{};
    d->file = file;
    d->result = 1;
    d->consumerApp = d->creatorApp = AppId();
    Copy(d->title, sizeof d->title, ("Item " + std::to_string(file)).c_str());
    Copy(d->tags, sizeof d->tags, "a,b");
    d->owner = uint64_t(Get("steam_id"));
    d->votesUp = 3;
}

// Backs the pointer returned by FakeSteam_File. It lies outside FakeState, so a reset does not
// clear it.
std::string s_text;

}  // namespace

// Runs when the library is loaded, possibly before this file's own globals are initialised. It
// therefore goes through S() and avoids Get, which reads kDefaults.
__attribute__((constructor)) static void FakeSteam_Loaded()
{
    // Creates an empty marker file, or empties an existing one, so that another process can tell
    // the library was loaded.
    if (const char* marker = getenv("FAKE_STEAM_MARKER")) {
        if (FILE* f = fopen(marker, "w")) fclose(f);
    }
    // A whole run scripts the library from its environment: "key=value;board:NAME=entries;..."
    // sets what FakeSteam_Set and FakeSteam_AddBoard would.
    if (const char* script = getenv("FAKE_STEAM_SETTINGS")) {
        std::string text = script;
        size_t at = 0;
        // Walks the items between semicolons; the last one needs no semicolon after it. For
        // "logged_on=0;board:Best=5" the first pass sets logged_on to 0 and the second adds a
        // board named Best with 5 entries.
        while (at < text.size()) {
            size_t end = text.find(';', at);
            if (end == std::string::npos) end = text.size();
            std::string item = text.substr(at, end - at);
            size_t eq = item.find('=');
            // An item without '=' is skipped, which also covers the empty item left by a doubled
            // semicolon.
            if (eq != std::string::npos) {
                std::string key = item.substr(0, eq);
                // A value that is not a number reads as 0, since strtoll reports that when it
                // finds no digits.
                int64_t value = strtoll(item.c_str() + eq + 1, nullptr, 10);
                // The six characters of "board:" are dropped to leave the name. Boards made here
                // have no detail words; only FakeSteam_AddBoard can give them some.
                if (key.rfind("board:", 0) == 0) S().boards.push_back(Board{key.substr(6), int32_t(value), 0});
                else S().settings[key] = value;
            }
            at = end + 1;
        }
    }
}

// ---- control ----

FAKE_EXPORT void FakeSteam_Reset()
{
    // Assigns over the existing object instead of replacing it, so the pointer SteamClient
    // returned stays valid. This also drops settings and boards that came from the environment,
    // undelivered results and the warning hook, and call and query numbers start again from 1 and
    // 100.
    FakeState& s = S();
    s = FakeState();
}
FAKE_EXPORT void FakeSteam_Set(const char* key, int64_t value) { S().settings[key] = value; }
FAKE_EXPORT void FakeSteam_AddBoard(const char* name, int32_t entries, int32_t details)
{
    S().boards.push_back(Board{name, entries, details});
}
FAKE_EXPORT void FakeSteam_SetPersona(uint64_t user, const char* name) { S().personas[user] = name; }
// Copies `size` bytes, so the caller's buffer may go away at once. Nothing is delivered until
// SteamAPI_RunCallbacks.
FAKE_EXPORT void FakeSteam_Notify(int32_t id, const void* data, int32_t size)
{
    auto* bytes = static_cast<const uint8_t*>(data);
    S().notifications.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
}
// Queues behind earlier results for the same id. The result stays until a call with that id takes
// it or the state is reset.
FAKE_EXPORT void FakeSteam_ScriptResult(int32_t id, const void* data, int32_t size, bool io)
{
    auto* bytes = static_cast<const uint8_t*>(data);
    S().scripted.push_back({id, std::vector<uint8_t>(bytes, bytes + size), io});
}
// The pointer refers to the live log, so the next logged call can invalidate it; copy the text to
// keep it.
FAKE_EXPORT const char* FakeSteam_Log() { return S().log.c_str(); }
// Counts log lines whose leading text is exactly `prefix`, ended by a space or the line's end.
// "SetStatInt" therefore does not count a longer name that merely begins with it, while
// "SetStatInt kills" counts just the calls for that stat.
FAKE_EXPORT int32_t FakeSteam_Count(const char* prefix)
{
    int32_t n = 0;
    size_t at = 0;
    const std::string& log = S().log;
    size_t length = strlen(prefix);
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        // Reading the character after the match stays inside the log: a full match cannot reach
        // past the end, and the newline closing each entry comes after it.
        if (log.compare(at, length, prefix) == 0 && (log[at + length] == ' ' || log[at + length] == '\n')) ++n;
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return n;
}
FAKE_EXPORT int32_t FakeSteam_Registered() { return int32_t(S().members.size() + S().callResults.size()); }
FAKE_EXPORT void FakeSteam_Warn(int severity, const char* text)
{
    if (S().warningHook) S().warningHook(severity, text);
}
// A missing file and an empty one both give "" with size 0. The size is needed because contents
// may include zero bytes. The text lasts until the next call of this function.
FAKE_EXPORT const char* FakeSteam_File(const char* name, int32_t* size)
{
    auto it = S().files.find(name);
    s_text = it == S().files.end() ? std::string() : it->second;
    *size = int32_t(s_text.size());
    return s_text.c_str();
}

// ---- the library's own entry points ----

FAKE_EXPORT bool SteamAPI_Init() { Log("SteamAPI_Init"); return true; }
FAKE_EXPORT bool SteamAPI_InitSafe()
{
    Log("SteamAPI_InitSafe");
    return Get("init_safe") != 0;
}
// Gives a non-null client pointer; the functions that receive it here ignore it.
FAKE_EXPORT void* SteamClient() { return &S(); }
FAKE_EXPORT void SteamAPI_RunCallbacks()
{
    FakeState& s = S();
    // Takes the queue out before delivering, so a notification raised by a handler waits for the
    // next run instead of changing the list being walked.
    auto notifications = std::move(s.notifications);
    s.notifications.clear();
    for (auto& [id, data] : notifications) {
        // Handlers may register or unregister others while they run, which would upset a loop over
        // s.members itself. The copy is made anew for each notification, so a handler added during
        // one is seen by the next.
        std::vector<SteamHandler*> members = s.members;
        for (SteamHandler* m : members)
            if (m->callbackId == id) m->run(m, data.data(), false);
    }
    // Taken only after the notifications are done, so a call started by a notification handler can
    // complete in this same run. A call started by a result handler below goes into the emptied
    // queue and waits for the next run.
    auto pending = std::move(s.pending);
    s.pending.clear();
    for (PendingResult& p : pending) {
        auto it = s.callResults.find(p.call);
        // The engine never registered for this call, or unregistered before the run, so its result
        // is discarded.
        if (it == s.callResults.end()) continue;
        SteamHandler* handler = it->second;
        // The registration is removed before the handler runs. A result is delivered once, and the
        // handler is free to start another call and register itself again.
        s.callResults.erase(it);
        // The data belongs to the local queue, so a handler must copy whatever it needs before
        // this run returns.
        handler->run(handler, p.data.data(), p.io);
    }
}
FAKE_EXPORT void SteamAPI_Shutdown() { Log("SteamAPI_Shutdown"); }
FAKE_EXPORT int32_t SteamAPI_GetHSteamUser() { return 1; }
FAKE_EXPORT int32_t SteamAPI_GetHSteamPipe() { return 2; }
// The id is written into the handler, and that is what delivery compares. A handler registered
// twice is listed twice and runs twice for each notification.
FAKE_EXPORT void SteamAPI_RegisterCallback(SteamHandler* handler, int32_t id)
{
    handler->callbackId = id;
    S().members.push_back(handler);
}
// Removes one entry for the handler, the earliest, and does nothing if it is not registered.
FAKE_EXPORT void SteamAPI_UnregisterCallback(SteamHandler* handler)
{
    auto& m = S().members;
    for (size_t i = 0; i < m.size(); ++i)
        if (m[i] == handler) {
            m.erase(m.begin() + long(i));
            return;
        }
}
FAKE_EXPORT void SteamAPI_RegisterCallResult(SteamHandler* handler, SteamAPICall call) { S().callResults[call] = handler; }
// The call number alone identifies the registration; the handler argument is ignored, and an
// unknown number is harmless.
FAKE_EXPORT void SteamAPI_UnregisterCallResult(SteamHandler*, SteamAPICall call) { S().callResults.erase(call); }

// ---- interfaces ----

FAKE_EXPORT void* SteamFlat_Client_GetInterface(void*, int32_t, int32_t, const char* version)
{
    for (int i = 0; i < STEAM_IF_COUNT; ++i)
        if (strcmp(version, kSteamInterfaceVersions[i]) == 0)
            return i < Get("interfaces") ? reinterpret_cast<void*>(uintptr_t(0x1000 + i)) : nullptr;
    return nullptr;
}
FAKE_EXPORT void SteamFlat_Client_SetWarningMessageHook(void*, SteamWarningHook hook)
{
    Log("SetWarningMessageHook");
    S().warningHook = hook;
}
FAKE_EXPORT bool SteamFlat_User_BLoggedOn(void*) { return Get("logged_on") != 0; }
FAKE_EXPORT uint64_t SteamFlat_User_GetSteamID(void*) { return uint64_t(Get("steam_id")); }
FAKE_EXPORT const char* SteamFlat_Friends_GetPersonaName(void*) { return "FakePlayer"; }
// A name set by the test is returned from the map. Otherwise one is made up, such as "Player42"
// for user 42, in a buffer shared by all such answers, so the next made-up name overwrites it.
FAKE_EXPORT const char* SteamFlat_Friends_GetFriendPersonaName(void*, uint64_t user)
{
    auto it = S().personas.find(user);
    if (it != S().personas.end()) return it->second.c_str();
    S().text = "Player" + std::to_string(user);
    return S().text.c_str();
}
FAKE_EXPORT void SteamFlat_Friends_ActivateGameOverlay(void*, const char* dialog) { Log("ActivateGameOverlay %s", dialog); }
FAKE_EXPORT void SteamFlat_Friends_ActivateGameOverlayToWebPage(void*, const char* url) { Log("ActivateGameOverlayToWebPage %s", url); }
FAKE_EXPORT void SteamFlat_Friends_ActivateGameOverlayToUser(void*, const char* dialog, uint64_t user)
{
    Log("ActivateGameOverlayToUser %s %llu", dialog, (unsigned long long)user);
}
FAKE_EXPORT void SteamFlat_Friends_ActivateGameOverlayToStore(void*, uint32_t app, int32_t flag)
{
    Log("ActivateGameOverlayToStore %u %d", app, flag);
}
FAKE_EXPORT bool SteamFlat_Friends_RequestUserInformation(void*, uint64_t user, bool namesOnly)
{
    Log("RequestUserInformation %llu %d", (unsigned long long)user, namesOnly);
    return Get("request_user_info") != 0;
}
FAKE_EXPORT uint32_t SteamFlat_Utils_GetAppID(void*) { return AppId(); }
FAKE_EXPORT bool SteamFlat_Utils_IsOverlayEnabled(void*) { return Get("overlay_enabled") != 0; }

FAKE_EXPORT bool SteamFlat_UserStats_RequestCurrentStats(void*)
{
    Log("RequestCurrentStats");
    // "auto_stats": the client answers the request on its next run, as a live one does.
    if (Get("auto_stats")) {
        // A local is enough, because FakeSteam_Notify copies the bytes before this returns.
        SteamUserStatsReceived received{AppId(), 1};
        FakeSteam_Notify(1101, &received, sizeof received);
    }
    return true;
}
// Stores the achievement under its prefixed key, where GetAchievement finds it, without waiting
// for StoreStats.
FAKE_EXPORT bool SteamFlat_UserStats_SetAchievement(void*, const char* name)
{
    Log("SetAchievement %s", name);
    S().settings[std::string("ach:") + name] = 1;
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_GetAchievement(void*, const char* name, bool* achieved)
{
    *achieved = Get((std::string("ach:") + name).c_str()) != 0;
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_ClearAchievement(void*, const char* name)
{
    Log("ClearAchievement %s", name);
    S().settings[std::string("ach:") + name] = 0;
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_SetStatInt(void*, const char* name, int32_t value)
{
    Log("SetStatInt %s %d", name, value);
    S().settings[std::string("stat:") + name] = value;
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_SetStatFloat(void*, const char* name, float value)
{
    Log("SetStatFloat %s %g", name, double(value));
    // Settings are integers, so float stats are kept in thousandths: 2.5 is stored as 2500 and
    // read back as 2.5. Anything finer is cut off, so 0.0004 reads back as 0.
    S().settings[std::string("statf:") + name] = int64_t(double(value) * 1000);
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_UpdateAvgRateStat(void*, const char* name, float count, double duration)
{
    Log("UpdateAvgRateStat %s %g %g", name, double(count), duration);
    // Stores the rate of this one update in thousandths, replacing the old value instead of
    // averaging with it. A count of 30 over 60 seconds stores 500, which GetStatFloat reads as
    // 0.5.
    S().settings[std::string("statf:") + name] = int64_t(double(count) / duration * 1000);
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_GetStatInt(void*, const char* name, int32_t* value)
{
    *value = int32_t(Get((std::string("stat:") + name).c_str()));
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_GetStatFloat(void*, const char* name, float* value)
{
    *value = float(double(Get((std::string("statf:") + name).c_str())) / 1000);
    return true;
}
FAKE_EXPORT bool SteamFlat_UserStats_ResetAllStats(void*, bool achievements)
{
    Log("ResetAllStats %d", achievements);
    return true;
}
#ifndef FAKE_STEAM_WITHOUT_STORE_STATS
// Building with FAKE_STEAM_WITHOUT_STORE_STATS leaves this symbol out of the library, giving tests
// a library in which looking it up fails.
FAKE_EXPORT bool SteamFlat_UserStats_StoreStats(void*)
{
    Log("StoreStats");
    return Get("store_stats") != 0;
}
#endif
// An unknown board is still a completed call, with handle 0 and found flag 0. A known one gives
// its position plus one, so the second board added has handle 2.
FAKE_EXPORT SteamAPICall SteamFlat_UserStats_FindLeaderboard(void*, const char* name)
{
    Log("FindLeaderboard %s", name);
    Board* b = FindBoard(name);
    return Start(1104, SteamLeaderboardFindResult{b ? uint64_t(b - S().boards.data() + 1) : 0, uint8_t(b ? 1 : 0)});
}
FAKE_EXPORT SteamAPICall SteamFlat_UserStats_FindOrCreateLeaderboard(void*, const char* name, int32_t sort, int32_t display)
{
    Log("FindOrCreateLeaderboard %s %d %d", name, sort, display);
    if (!FindBoard(name)) S().boards.push_back(Board{name, 0, 0});
    // Looks the board up again instead of keeping an earlier pointer, since the push_back above
    // may have moved the vector.
    return Start(1104, SteamLeaderboardFindResult{uint64_t(FindBoard(name) - S().boards.data() + 1), 1});
}
// Handles outside 1 to the number of boards give "". The pointer is good until the boards change.
FAKE_EXPORT const char* SteamFlat_UserStats_GetLeaderboardName(void*, uint64_t board)
{
    return board >= 1 && board <= S().boards.size() ? S().boards[board - 1].name.c_str() : "";
}
FAKE_EXPORT SteamAPICall SteamFlat_UserStats_UploadLeaderboardScore(void*, uint64_t board, int32_t method, int32_t score,
                                                                    const int32_t* details, int32_t count)
{
    std::string words;
    // Each detail word adds a space and its value to the log line, after the count. Details 7 and
    // 8 end the line with "2 7 8", and with a count of 0 the line ends at the count. The board's
    // own entry count is not changed by an upload.
    for (int32_t i = 0; i < count; ++i) words += " " + std::to_string(details[i]);
    Log("UploadLeaderboardScore %llu %d %d %d%s", (unsigned long long)board, method, score, count, words.c_str());
    return Start(1106, SteamLeaderboardScoreUploaded{1, board, score, 1});
}
FAKE_EXPORT SteamAPICall SteamFlat_UserStats_DownloadLeaderboardEntries(void*, uint64_t board, int32_t type, int32_t start,
                                                                        int32_t end)
{
    Log("DownloadLeaderboardEntries %llu %d %d %d", (unsigned long long)board, type, start, end);
    // An unknown board has no rows, so the download completes with a count of 0.
    int32_t n = board >= 1 && board <= S().boards.size() ? S().boards[board - 1].entries : 0;
    int32_t count = n;
    // For type 0 the range is by rank, starting at 1 and including both ends, and is clipped to
    // the board. With 5 rows, 3 to 10 gives ranks 3 to 5, a count of 3, while 8 to 10 gives 0.
    // Other types report all rows whatever the range.
    if (type == 0) {
        int32_t first = start < 1 ? 1 : start;
        int32_t last = end > n ? n : end;
        count = last >= first ? last - first + 1 : 0;
    }
    // The board handle doubles as the handle of the downloaded entries, which lets
    // GetDownloadedLeaderboardEntry find the board's detail count again.
    return Start(1105, SteamLeaderboardScoresDownloaded{board, board, count});
}
FAKE_EXPORT bool SteamFlat_UserStats_GetDownloadedLeaderboardEntry(void*, uint64_t entries, int32_t index,
                                                                   SteamLeaderboardEntry* entry, int32_t* details,
                                                                   int32_t max)
{
    // The row is computed from `index` alone; the index is not checked against the downloaded
    // count, and the range's start does not shift it. Index 2 gives user 1002, then 3 and 4998.
    int32_t words = entries >= 1 && entries <= S().boards.size() ? S().boards[entries - 1].details : 0;
    // The caller's array holds `max` words, so no more than that are written, and the entry
    // reports the reduced count.
    if (words > max) words = max;
    *entry = SteamLeaderboardEntry{uint64_t(1000 + index), index + 1, 5000 - index, words, 0};
    // Each word encodes its row and position, so a mix-up shows in the value: word 1 of row 2 is 2
    // * 256 + 1 = 513.
    for (int32_t k = 0; k < words; ++k) details[k] = index * 256 + k;
    return true;
}
FAKE_EXPORT const char* SteamFlat_Apps_GetCurrentGameLanguage(void*) { return "english"; }
FAKE_EXPORT const char* SteamFlat_Apps_GetAvailableGameLanguages(void*) { return "english,french"; }

FAKE_EXPORT bool SteamFlat_Storage_FileForget(void*, const char* name) { Log("FileForget %s", name); return true; }
FAKE_EXPORT bool SteamFlat_Storage_FileWrite(void*, const char* name, const void* data, int32_t size)
{
    Log("FileWrite %s %d", name, size);
    // The size is passed explicitly so that zero bytes in the data are kept. An existing file of
    // that name is replaced whole.
    S().files[name] = std::string(static_cast<const char*>(data), size_t(size));
    return true;
}
FAKE_EXPORT bool SteamFlat_Storage_SetSyncPlatforms(void*, const char* name, int32_t platforms)
{
    Log("SetSyncPlatforms %s %d", name, platforms);
    return true;
}
// Copies at most `size` bytes from the start of the file and returns how many: a 10-byte file read
// with size 4 gives 4. No terminating zero is added, and a missing file gives 0 with the buffer
// untouched.
FAKE_EXPORT int32_t SteamFlat_Storage_FileRead(void*, const char* name, void* data, int32_t size)
{
    auto it = S().files.find(name);
    if (it == S().files.end()) return 0;
    int32_t n = int32_t(it->second.size()) < size ? int32_t(it->second.size()) : size;
    memcpy(data, it->second.data(), size_t(n));
    return n;
}
FAKE_EXPORT bool SteamFlat_Storage_FileExists(void*, const char* name) { return S().files.count(name) != 0; }
FAKE_EXPORT int32_t SteamFlat_Storage_GetFileSize(void*, const char* name)
{
    auto it = S().files.find(name);
    return it == S().files.end() ? 0 : int32_t(it->second.size());
}
// Returns false when there was no such file. Like the other storage queries around it, this is not
// logged, so FakeSteam_Count cannot see it.
FAKE_EXPORT bool SteamFlat_Storage_FileDelete(void*, const char* name) { return S().files.erase(name) != 0; }
FAKE_EXPORT bool SteamFlat_Storage_FilePersisted(void*, const char* name) { return S().files.count(name) != 0; }
// The figures come from the settings alone and do not move as files are written or deleted.
FAKE_EXPORT bool SteamFlat_Storage_GetQuota(void*, int32_t* total, int32_t* available)
{
    *total = int32_t(Get("quota_total"));
    *available = int32_t(Get("quota_free"));
    return true;
}
FAKE_EXPORT bool SteamFlat_Storage_IsCloudEnabledForApp(void*) { return Get("cloud_app") != 0; }
FAKE_EXPORT bool SteamFlat_Storage_IsCloudEnabledForAccount(void*) { return Get("cloud_account") != 0; }
FAKE_EXPORT SteamAPICall SteamFlat_Storage_FileShare(void*, const char* name)
{
    Log("FileShare %s", name);
    SteamFileShareResult r{1, 77, {}};
    Copy(r.name, sizeof r.name, name);
    return Start(1307, r);
}
FAKE_EXPORT SteamAPICall SteamFlat_Storage_PublishWorkshopFile(void*, const char* file, const char* preview, uint32_t app,
                                                               const char* title, const char* description, int32_t,
                                                               const char* const*, int32_t, int32_t)
{
    Log("PublishWorkshopFile %s|%s|%u|%s|%s", file, preview, app, title, description);
    return Start(1309, SteamPublishFileResult{1, 555, 0});
}
// Completes with a result naming the download, but writes nothing at `location`. A test that needs
// the file there must create it.
FAKE_EXPORT SteamAPICall SteamFlat_Storage_UGCDownloadToLocation(void*, uint64_t ugc, const char* location, uint32_t priority)
{
    Log("UGCDownloadToLocation %llu %s %u", (unsigned long long)ugc, location, priority);
    SteamDownloadUGCResult r{1, ugc, AppId(), 10, {}, 0};
    Copy(r.name, sizeof r.name, "original.dat");
    return Start(1317, r);
}
FAKE_EXPORT void SteamFlat_Screenshots_HookScreenshots(void*, bool hook) { Log("HookScreenshots %d", hook); }
FAKE_EXPORT uint32_t SteamFlat_Screenshots_AddScreenshotToLibrary(void*, const char* file, const char*, int32_t w, int32_t h)
{
    Log("AddScreenshotToLibrary %s %d %d", file, w, h);
    // Larger than a signed 32-bit integer can hold, so a caller that narrows the handle to one
    // will not get the same value back.
    return 4000000000u;
}

FAKE_EXPORT uint64_t SteamFlat_UGC_StartItemUpdate(void*, uint32_t app, uint64_t file)
{
    Log("StartItemUpdate %u %llu", app, (unsigned long long)file);
    // Sets a bit above the low 32, so an update handle differs from the file id and does not
    // survive being cut to 32 bits: file 5 gives 4294967301, which would shrink back to 5.
    return 0x100000000ULL + file;
}
FAKE_EXPORT bool SteamFlat_UGC_SetItemTitle(void*, uint64_t, const char* text) { Log("SetItemTitle %s", text); return true; }
FAKE_EXPORT bool SteamFlat_UGC_SetItemDescription(void*, uint64_t, const char* text) { Log("SetItemDescription %s", text); return true; }
FAKE_EXPORT bool SteamFlat_UGC_SetItemVisibility(void*, uint64_t, int32_t v) { Log("SetItemVisibility %d", v); return true; }
FAKE_EXPORT bool SteamFlat_UGC_SetItemTags(void*, uint64_t, const char* const* tags, int32_t count)
{
    std::string all;
    // The comma goes before every tag but the first, so the tags "a" and "b" are logged as
    // "SetItemTags 2 a,b".
    for (int32_t i = 0; i < count; ++i) all += std::string(i ? "," : "") + tags[i];
    Log("SetItemTags %d %s", count, all.c_str());
    return true;
}
FAKE_EXPORT bool SteamFlat_UGC_SetItemContent(void*, uint64_t, const char* folder) { Log("SetItemContent %s", folder); return true; }
FAKE_EXPORT bool SteamFlat_UGC_SetItemPreview(void*, uint64_t, const char* file) { Log("SetItemPreview %s", file); return true; }
FAKE_EXPORT SteamAPICall SteamFlat_UGC_SubmitItemUpdate(void*, uint64_t update, const char* note)
{
    Log("SubmitItemUpdate %llu %s", (unsigned long long)update, note);
    return Start(3404, SteamSubmitItemResult{1, 0});
}
FAKE_EXPORT int32_t SteamFlat_UGC_GetItemUpdateProgress(void*, uint64_t, uint64_t* processed, uint64_t* total)
{
    *processed = 50;
    *total = 200;
    return int32_t(Get("progress_status"));
}
FAKE_EXPORT SteamAPICall SteamFlat_UGC_CreateItem(void*, uint32_t app, int32_t type)
{
    Log("CreateItem %u %d", app, type);
    return Start(3403, SteamCreateItemResult{1, 9001, 1});
}
FAKE_EXPORT SteamAPICall SteamFlat_UGC_SubscribeItem(void*, uint64_t file)
{
    Log("SubscribeItem %llu", (unsigned long long)file);
    return Start(1313, SteamSubscribeResult{1, file});
}
FAKE_EXPORT SteamAPICall SteamFlat_UGC_UnsubscribeItem(void*, uint64_t file)
{
    Log("UnsubscribeItem %llu", (unsigned long long)file);
    return Start(1315, SteamSubscribeResult{1, file});
}
FAKE_EXPORT uint32_t SteamFlat_UGC_GetNumSubscribedItems(void*) { return uint32_t(Get("subscribed")); }
FAKE_EXPORT uint32_t SteamFlat_UGC_GetSubscribedItems(void*, uint64_t* files, uint32_t max)
{
    uint32_t n = uint32_t(Get("subscribed"));
    // Fills no more than the caller has room for and returns the number filled. With 3 subscribed
    // and room for 2, the ids are 700 and 701 and the answer is 2.
    if (n > max) n = max;
    for (uint32_t i = 0; i < n; ++i) files[i] = 700 + i;
    return n;
}
FAKE_EXPORT uint32_t SteamFlat_UGC_GetItemState(void*, uint64_t) { return uint32_t(Get("item_state")); }
FAKE_EXPORT bool SteamFlat_UGC_GetItemInstallInfo(void*, uint64_t file, uint64_t* size, char* folder, uint32_t folderSize,
                                                  uint32_t* stamp)
{
    // When nothing is installed the outputs are left untouched, so callers must check the return
    // value before reading them.
    if (!Get("installed")) return false;
    *size = 4096;
    *stamp = 1;
    // With bit 2 of "item_state" set, the path names a file inside the item's folder instead of
    // the folder. The default state 4 gives "/tmp/fake_workshop/700" for item 700, and state 6
    // adds "/item.bin". Only the text is made; nothing is created on disk.
    snprintf(folder, folderSize, "/tmp/fake_workshop/%llu%s", (unsigned long long)file,
             (Get("item_state") & 2) ? "/item.bin" : "");
    return true;
}
FAKE_EXPORT bool SteamFlat_UGC_GetItemDownloadInfo(void*, uint64_t, uint64_t* downloaded, uint64_t* total)
{
    *downloaded = 10;
    *total = 20;
    return true;
}
FAKE_EXPORT SteamAPICall SteamFlat_UGC_RequestUGCDetails(void*, uint64_t file, uint32_t maxAge)
{
    Log("RequestUGCDetails %llu %u", (unsigned long long)file, maxAge);
    auto* r = new SteamDetailsResult();
    FillDetails(&r->details, file);
    r->cached = 0;
    SteamAPICall call = Start(3402, *r);
    // Start has already copied the structure into the pending result, so it can be freed before
    // the result is delivered.
    delete r;
    return call;
}
FAKE_EXPORT uint64_t SteamFlat_UGC_CreateQueryUserUGCRequest(void*, uint32_t account, int32_t list, int32_t match,
                                                             int32_t sort, uint32_t creator, uint32_t consumer,
                                                             uint32_t page)
{
    Log("CreateQueryUserUGCRequest %u %d %d %d %u %u %u", account, list, match, sort, creator, consumer, page);
    // Both kinds of query draw from this counter, so their handles differ until a reset. The
    // handle selects no stored query; it is there to be logged and passed back.
    return S().nextQuery++;
}
FAKE_EXPORT uint64_t SteamFlat_UGC_CreateQueryAllUGCRequest(void*, int32_t query, int32_t match, uint32_t creator,
                                                            uint32_t consumer, uint32_t page)
{
    Log("CreateQueryAllUGCRequest %d %d %u %u %u", query, match, creator, consumer, page);
    return S().nextQuery++;
}
// Defines one query option that logs its own name, the handle and the text. SetSearchText on query
// 100 with "cat" logs "SetSearchText 100 cat". The option does not affect the results.
#define FAKE_QUERY_TEXT(name) \
    FAKE_EXPORT bool SteamFlat_UGC_##name(void*, uint64_t q, const char* t) { Log(#name " %llu %s", (unsigned long long)q, t); return true; }
// The same for numeric options. The value is cast to int so that one %d serves both bool and
// uint32_t; true is logged as 1.
#define FAKE_QUERY_NUMBER(name, type) \
    FAKE_EXPORT bool SteamFlat_UGC_##name(void*, uint64_t q, type v) { Log(#name " %llu %d", (unsigned long long)q, int(v)); return true; }
FAKE_QUERY_TEXT(SetCloudFileNameFilter)
FAKE_QUERY_NUMBER(SetMatchAnyTag, bool)
FAKE_QUERY_TEXT(SetSearchText)
FAKE_QUERY_NUMBER(SetRankedByTrendDays, uint32_t)
FAKE_QUERY_TEXT(AddRequiredTag)
FAKE_QUERY_TEXT(AddExcludedTag)
FAKE_QUERY_NUMBER(SetReturnLongDescription, bool)
FAKE_QUERY_NUMBER(SetReturnTotalOnly, bool)
FAKE_QUERY_NUMBER(SetAllowCachedResponse, uint32_t)
FAKE_EXPORT SteamAPICall SteamFlat_UGC_SendQueryUGCRequest(void*, uint64_t query)
{
    Log("SendQueryUGCRequest %llu", (unsigned long long)query);
    uint32_t n = uint32_t(Get("query_results"));
    // Reports the number of results and a total ten higher, so with the default 2 the total is 12
    // and the two figures can be told apart.
    return Start(3401, SteamQueryCompleted{query, 1, n, n + 10, 0});
}
FAKE_EXPORT bool SteamFlat_UGC_GetQueryUGCResult(void*, uint64_t, uint32_t index, SteamUGCDetails* details)
{
    // Only the results the query really has: a completion may report more.
    if (int64_t(index) >= Get("query_results")) return false;
    // Results have consecutive ids from 800, whichever query is asked, so index 1 is file 801.
    FillDetails(details, 800 + index);
    return true;
}
FAKE_EXPORT bool SteamFlat_UGC_ReleaseQueryUGCRequest(void*, uint64_t query)
{
    Log("ReleaseQueryUGCRequest %llu", (unsigned long long)query);
    return true;
}
