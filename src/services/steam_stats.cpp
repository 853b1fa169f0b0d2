// Steam stats, achievements and leaderboards.
#include <algorithm>
#include <cstring>
#include <json-c/json.h>
#include <string>
#include <vector>
#include "core/console.h"
#include "core/ds_map.h"
#include "core/hash.h"
#include "files/async_events.h"
#include "files/buffer.h"
#include "services/steam.h"
#include "services/steam_internal.h"

namespace {

// Keeps a local table of Steam leaderboards, forwards stat and achievement calls to the user stats
// interface, and turns leaderboard results into async events for the game. A score request first
// looks its board up by name: a known handle is used at once, otherwise the request waits in a
// queue while a find runs. When the find succeeds the queue is drained for that board, and when it
// reports no such board the waiting requests are purged. Stat changes only mark a shared dirty
// flag, which the service call turns into a store once Steam has delivered the current stats. Init
// must run before the rest, since it creates the notification listeners and asks for those stats.
constexpr int ASYNC_EVENT_STEAM = 69;
constexpr size_t LEADERBOARD_NAME_MAX = 128;
constexpr int MAX_ENTRIES = 100;
constexpr int MAX_DETAILS = 64;

// One record per board name. It is added before its handle is known, so the handle may be used
// only once found is true. createRequested stops Steam_CreateLeaderboard from sending a second
// create while the first is pending.
struct LeaderboardInfo {
    uint64_t handle = 0;
    std::string name;
    bool found = false;
    bool createRequested = false;
};

// Payload of a download's AsyncContext: filled by DownloadHandler, read by DownloadComplete and
// freed by DownloadCleanup. Row i of details belongs to entries[i], and only the first count rows
// hold results.
struct LeaderboardScores {
    bool failed = false;
    uint64_t board = 0;
    std::string name;
    int32_t count = 0;
    SteamLeaderboardEntry entries[MAX_ENTRIES];
    int32_t details[MAX_ENTRIES][MAX_DETAILS];
};

// A score request parked until its board is found. Uploads use score, postId and details;
// downloads use type, start, end and context. The context pointer is borrowed, so dropping a
// request does not free it.
struct QueuedRequest {
    std::string name;
    bool upload = false;
    int32_t type = 0, score = 0, start = 0, end = 0;
    AsyncContext* context = nullptr;   // downloads
    int32_t postId = 0;
    std::vector<int32_t> details;
};

struct UserStatCallbacks;

// Shared state of the whole module. ready means Steam has delivered the current stats, and dirty
// means a change still has to be stored.
struct StatsArea {
    bool ready = false;
    bool dirty = false;
    UserStatCallbacks* callbacks = nullptr;
    std::vector<LeaderboardInfo> boards;
    std::vector<QueuedRequest> queue;   // front = newest
    int32_t nextPostId = 1;
};
StatsArea s_stats;

void* Stats() { return Steam_If(STEAM_IF_USERSTATS); }

// Listeners for Steam's stats notifications. Each handler drops notifications for other games
// first. The members register this object's address, so it lives on the heap and must not be moved
// or copied while they are active.
struct UserStatCallbacks {
    static void Stored(UserStatCallbacks*, const SteamUserStatsStored& n)
    {
        if (!Steam_IsOurGame(n.gameId)) return;
        if (n.result == 1) g_TraceConsole->Output("StoreStats - success\n");
        else if (n.result == 8) g_TraceConsole->Output("StoreStats - some failed to validate\n");
        else g_TraceConsole->Output("Error storing stats\n");
    }
    static void AchievementStored(UserStatCallbacks*, const SteamUserAchievementStored& n)
    {
        if (!Steam_IsOurGame(n.gameId)) return;
        g_TraceConsole->Output("achievement store SUCCESS\n");
    }
    static void Received(UserStatCallbacks*, const SteamUserStatsReceived& n)
    {
        if (!Steam_IsOurGame(n.gameId)) return;
        if (n.result == 1) {
            g_TraceConsole->Output("Received stats and achievements from Steam\n");
            // This opens the gate: until it is set, the stat and achievement calls return 0 and
            // nothing is stored.
            s_stats.ready = true;
        } else {
            g_TraceConsole->Output("RequestStats - failed: %d\n", n.result);
        }
    }
    SteamNotification<UserStatCallbacks, SteamUserStatsStored> stored{1102, this, &UserStatCallbacks::Stored};
    SteamNotification<UserStatCallbacks, SteamUserAchievementStored> achievement{1103, this, &UserStatCallbacks::AchievementStored};
    SteamNotification<UserStatCallbacks, SteamUserStatsReceived> received{1101, this, &UserStatCallbacks::Received};
};

// Linear search by exact name. The pointer goes into the boards vector, so a later push_back or
// pop_back can invalidate it; use it at once and don't keep it.
LeaderboardInfo* FindBoard(const char* name)
{
    for (LeaderboardInfo& b : s_stats.boards)
        if (b.name == name) return &b;
    return nullptr;
}

// Gives an empty string rather than null, so callers can pass the result straight to %s or
// std::string.
const char* BoardName(uint64_t board)
{
    const char* name = Stats() ? g_Steam.api.UserStats_GetLeaderboardName(Stats(), board) : nullptr;
    return name ? name : "";
}

// Waits for one upload's result and posts it as an async event. It is created with new in
// SendUpload and deletes itself at the end of OnResult, so nothing may touch it after that.
struct UploadHandler : SteamCallResult {
    int32_t postId;
    explicit UploadHandler(int32_t post) : SteamCallResult(1106), postId(post) {}
    void OnResult(const void* data, bool io) override
    {
        const auto& r = *static_cast<const SteamLeaderboardScoreUploaded*>(data);
        std::string name = BoardName(r.board);
        // Both stay 0 on an I/O error or a refused upload. An accepted score that did not replace
        // the stored one gives success 1 and updated 0.
        int success = 0, updated = 0;
        if (io) {
            g_TraceConsole->Output("IO Error uploading score %d to \"%s\"\n", r.score, name.c_str());
        } else if (r.success) {
            g_TraceConsole->Output(r.changed ? "uploaded score %d to lb %s - score was updated\n"
                                             : "uploaded score %d to lb %s - score was not updated\n",
                                   r.score, name.c_str());
            success = 1;
            updated = r.changed ? 1 : 0;
        } else {
            g_TraceConsole->Output("Failed to upload score %d to \"%s\"\n", r.score, name.c_str());
        }
        int32_t map = DsMap_Create();
        DsMap_AddString(map, "event_type", "leaderboard_upload");
        DsMap_AddString(map, "lb_name", name.c_str());
        DsMap_AddReal(map, "success", success);
        DsMap_AddReal(map, "updated", updated);
        // The same number Steam_UploadScore returned, so the game can match this event to its call
        // even if the upload was queued first.
        DsMap_AddReal(map, "post_id", postId);
        DsMap_AddReal(map, "score", r.score);
        Async_PostEvent(map, ASYNC_EVENT_STEAM);
        delete this;
    }
};

AsyncContext* FindContext(int32_t id)
{
    for (AsyncContext* c = Async_Head(); c; c = c->next)
        if (c->id == id) return c;
    return nullptr;
}

// Carries the request's id instead of a context pointer, because the context may be gone by the
// time Steam answers. FindContext then returns null and the handler only logs and deletes itself.
struct DownloadHandler : SteamCallResult {
    int32_t requestId;
    explicit DownloadHandler(int32_t id) : SteamCallResult(1105), requestId(id) {}
    void OnResult(const void* data, bool io) override
    {
        AsyncContext* context = FindContext(requestId);
        if (!context) {
            g_TraceConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
            delete this;
            return;
        }
        auto* scores = static_cast<LeaderboardScores*>(context->payload);
        const auto& r = *static_cast<const SteamLeaderboardScoresDownloaded*>(data);
        if (io) {
            g_TraceConsole->Output("Download leaderboard scores: IO Failure\n");
            scores->failed = true;
        } else {
            scores->failed = false;
            // The count is clamped to the fixed arrays: -1 becomes 0 and 250 becomes 100, so the
            // loop below cannot run past entries or details.
            scores->count = r.count < 0 ? 0 : (r.count > MAX_ENTRIES ? MAX_ENTRIES : r.count);
            scores->board = r.board;
            scores->name = std::string(BoardName(r.board)).substr(0, LEADERBOARD_NAME_MAX);
            g_TraceConsole->Output("got scores for lb:%s %d entries\n", scores->name.c_str(), scores->count);
            for (int i = 0; i < scores->count; ++i) {
                SteamLeaderboardEntry& e = scores->entries[i];
                // Cleared first, so a failed fetch leaves zeros, with no details, instead of old
                // data.
                e = SteamLeaderboardEntry{};
                g_Steam.api.UserStats_GetDownloadedLeaderboardEntry(Stats(), r.entries, i, &e, scores->details[i],
                                                                    MAX_DETAILS);
                // EntriesText uses this count to index the details row and to fill a fixed byte
                // array, so it must stay within 0 to 64.
                if (e.details < 0) e.details = 0;
                if (e.details > MAX_DETAILS) e.details = MAX_DETAILS;
            }
        }
        // Set last, once the payload is complete, because DownloadComplete reads the payload to
        // build the event.
        context->status = ASYNC_DONE;
        delete this;
    }
};

// The entries text, written by json-c so every persona name gives valid JSON.
std::string EntriesText(const LeaderboardScores& s)
{
    json_object* list = json_object_new_array();
    for (int i = 0; i < s.count; ++i) {
        const SteamLeaderboardEntry& e = s.entries[i];
        json_object* entry = json_object_new_object();
        const char* persona = Steam_If(STEAM_IF_FRIENDS)
                                  ? g_Steam.api.Friends_GetFriendPersonaName(Steam_If(STEAM_IF_FRIENDS), e.user)
                                  : nullptr;
        // A missing Friends interface or a null persona gives an empty name, so the key is present
        // in every entry.
        json_object_object_add(entry, "name", json_object_new_string(persona ? persona : ""));
        json_object_object_add(entry, "score", json_object_new_int(e.score));
        json_object_object_add(entry, "rank", json_object_new_int(e.globalRank));
        // The data key is added only when the entry has details, so readers must allow for its
        // absence.
        if (e.details > 0) {
            uint8_t bytes[MAX_DETAILS * 4];
            for (int k = 0; k < e.details; ++k)
                for (int b = 0; b < 4; ++b) bytes[k * 4 + b] = uint8_t(uint32_t(s.details[i][k]) >> (8 * b));
            std::string text(Base64_EncodedSize(size_t(e.details) * 4), '\0');
            Base64_Encode(bytes, size_t(e.details) * 4, text.data());
            // The string was sized for the encoder's whole output, so it is cut back to the text
            // before the terminator.
            text.resize(strlen(text.c_str()));
            json_object_object_add(entry, "data", json_object_new_string(text.c_str()));
        }
        json_object_array_add(list, entry);
    }
    json_object* root = json_object_new_object();
    json_object_object_add(root, "entries", list);
    // The text belongs to root, so it is copied into out before json_object_put frees root
    // together with the list and entries it owns.
    std::string out = json_object_to_json_string_ext(root, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
    json_object_put(root);
    return out;
}

// Builds the event map for a finished download. A failure sends status -1 with numeric zeros for
// lb_name and entries, while a success sends status 0 with strings there, so the game should check
// status before reading them.
int DownloadComplete(AsyncContext* context, void* payload, int32_t* mapOut)
{
    auto* s = static_cast<LeaderboardScores*>(payload);
    int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", "leaderboard_download");
    DsMap_AddReal(map, "id", context->id);
    if (s->failed) {
        DsMap_AddReal(map, "status", -1);
        DsMap_AddReal(map, "lb_name", 0);
        DsMap_AddReal(map, "num_entries", 0);
        DsMap_AddReal(map, "entries", 0);
    } else {
        DsMap_AddReal(map, "status", 0);
        DsMap_AddString(map, "lb_name", s->name.c_str());
        DsMap_AddReal(map, "num_entries", s->count);
        DsMap_AddString(map, "entries", EntriesText(*s).c_str());
    }
    *mapOut = map;
    return ASYNC_EVENT_STEAM;
}

// The payload was allocated in Steam_DownloadScores and is released here; the pointer is cleared
// so the context keeps no dangling address.
void DownloadCleanup(AsyncContext* context)
{
    delete static_cast<LeaderboardScores*>(context->payload);
    context->payload = nullptr;
}

// An empty details vector is sent as a null pointer with length 0. Needs a real board handle, so
// callers go through LookupBoard or DrainQueue first.
void SendUpload(uint64_t board, int32_t score, const std::vector<int32_t>& details, int32_t postId)
{
    SteamAPICall call = g_Steam.api.UserStats_UploadLeaderboardScore(Stats(), board, 1, score,
                                                                     details.empty() ? nullptr : details.data(),
                                                                     int32_t(details.size()));
    Steam_ArmOrDrop(new UploadHandler(postId), call);
}

void SendDownload(uint64_t board, int32_t type, int32_t start, int32_t end, int32_t id)
{
    SteamAPICall call = g_Steam.api.UserStats_DownloadLeaderboardEntries(Stats(), board, type, start, end);
    Steam_ArmOrDrop(new DownloadHandler(id), call);
}

// Sends each queued request whose board is now found and leaves the rest waiting. The walk starts
// at the front, so newer requests go out before older ones.
void DrainQueue()
{
    for (size_t i = 0; i < s_stats.queue.size();) {
        QueuedRequest& q = s_stats.queue[i];
        LeaderboardInfo* b = FindBoard(q.name.c_str());
        if (!b || !b->found) {
            ++i;
            continue;
        }
        if (q.upload) {
            g_TraceConsole->Output("Sending queued LB post: %s, %d \n", BoardName(b->handle), q.score);
            SendUpload(b->handle, q.score, q.details, q.postId);
        } else {
            g_TraceConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", BoardName(b->handle), q.context->id,
                                   q.type, q.start, q.end);
            SendDownload(b->handle, q.type, q.start, q.end, q.context->id);
        }
        // The index is not advanced after an erase, because the next request has moved into slot
        // i. The reference q is dead from here on.
        s_stats.queue.erase(s_stats.queue.begin() + long(i));
    }
}

// Drops the requests waiting for a board that does not exist. A download is finished as failed so
// the game still gets its event with status -1; a queued upload is dropped without an event.
void PurgeQueue(const std::string& name)
{
    for (size_t i = 0; i < s_stats.queue.size();) {
        QueuedRequest& q = s_stats.queue[i];
        if (q.name != name) {
            ++i;
            continue;
        }
        if (!q.upload && q.context) {
            static_cast<LeaderboardScores*>(q.context->payload)->failed = true;
            q.context->status = ASYNC_DONE;
        }
        s_stats.queue.erase(s_stats.queue.begin() + long(i));
    }
}

// Resolves a board name to a handle, creating the board when create is set. It keeps its own copy
// of the name and settings, so it can repeat the call after an I/O error and does not depend on
// the board record staying in place.
struct FindHandler : SteamCallResult {
    std::string name;
    bool create;
    int32_t sort, display;
    FindHandler(const std::string& board, bool orCreate, int32_t s, int32_t d)
        : SteamCallResult(1104), name(board), create(orCreate), sort(s), display(d) {}
    SteamAPICall Call()
    {
        return create ? g_Steam.api.UserStats_FindOrCreateLeaderboard(Stats(), name.c_str(), sort, display)
                      : g_Steam.api.UserStats_FindLeaderboard(Stats(), name.c_str());
    }
    void OnResult(const void* data, bool io) override
    {
        const auto& r = *static_cast<const SteamLeaderboardFindResult*>(data);
        LeaderboardInfo* b = FindBoard(name.c_str());
        if (!b) {
            g_TraceConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", name.c_str());
        } else if (io) {
            g_TraceConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", name.c_str());
            // If the retry is armed, this same handler waits for the new result, so it must return
            // before the delete below.
            if (Arm(Call())) return;
        } else if (r.found) {
            g_TraceConsole->Output("found leaderboard: %s\n", name.c_str());
            b->handle = r.board;
            b->found = true;
            // handle and found must be set first, because DrainQueue sends only to boards marked
            // found.
            DrainQueue();
        } else {
            g_TraceConsole->Output("Failed to find leaderboard \"%s\"\n", name.c_str());
            PurgeQueue(name);
            *b = s_stats.boards.back();
            s_stats.boards.pop_back();
        }
        delete this;
    }
};

// Names longer than the table keeps are refused, so two long names never share a record.
bool NameFits(const char* name)
{
    if (strlen(name) <= LEADERBOARD_NAME_MAX) return true;
    g_TraceConsole->Output("Leaderboard name longer than %d characters refused: %.32s...\n", int(LEADERBOARD_NAME_MAX),
                           name);
    return false;
}

// The board's handle, or 0 while a find is under way (started here when the name is new).
uint64_t LookupBoard(const char* name)
{
    if (LeaderboardInfo* b = FindBoard(name)) return b->found ? b->handle : 0;
    s_stats.boards.push_back(LeaderboardInfo{0, name, false, false});
    auto* handler = new FindHandler(name, false, 0, 0);
    Steam_ArmOrDrop(handler, handler->Call());
    return 0;
}

}  // namespace

// Resets the state, so post ids restart at 1 and ready is false until the stats requested here
// arrive.
void Steam_UserStats_Init()
{
    s_stats = StatsArea{};
    s_stats.boards.reserve(64);
    s_stats.callbacks = new UserStatCallbacks();
    if (Stats()) g_Steam.api.UserStats_RequestCurrentStats(Stats());
}

// Stores pending changes, so several stat changes made between two calls go out as one store.
void Steam_UserStats_Service()
{
    if (!s_stats.ready || !s_stats.dirty || !Stats()) return;
    g_TraceConsole->Output("StoreStats called\n");
    // A refused store leaves dirty set, so the next service call tries again.
    s_stats.dirty = !g_Steam.api.UserStats_StoreStats(Stats());
}

// Deletes the listeners and forgets boards and queued requests. Download contexts are not freed
// here, since the queue only borrowed them.
void Steam_UserStats_Release()
{
    delete s_stats.callbacks;
    s_stats.callbacks = nullptr;
    s_stats.boards.clear();
    s_stats.queue.clear();
    s_stats.ready = s_stats.dirty = false;
}

namespace {
// Marks the stats for storing only when Steam accepted the change, and turns the result into the 1
// or 0 the callers return.
int MarkIf(bool ok)
{
    if (ok) s_stats.dirty = true;
    return ok ? 1 : 0;
}
bool StatsUsable() { return s_stats.ready && Stats(); }
}  // namespace

int Steam_SetAchievement(const char* name)
{
    return StatsUsable() ? MarkIf(g_Steam.api.UserStats_SetAchievement(Stats(), name)) : 0;
}
// Returns 1 only when the stats are ready, the call succeeds and the achievement is unlocked. A
// locked achievement and a failed call both give 0.
int Steam_GetAchievement(const char* name)
{
    bool achieved = false;
    return StatsUsable() && g_Steam.api.UserStats_GetAchievement(Stats(), name, &achieved) && achieved ? 1 : 0;
}
int Steam_ClearAchievement(const char* name)
{
    return StatsUsable() ? MarkIf(g_Steam.api.UserStats_ClearAchievement(Stats(), name)) : 0;
}
int Steam_SetStatInt(const char* name, int32_t value)
{
    return StatsUsable() ? MarkIf(g_Steam.api.UserStats_SetStatInt(Stats(), name, value)) : 0;
}
int Steam_SetStatFloat(const char* name, double value)
{
    return StatsUsable() ? MarkIf(g_Steam.api.UserStats_SetStatFloat(Stats(), name, float(value))) : 0;
}
int Steam_SetStatAvgRate(const char* name, double count, double duration)
{
    return StatsUsable() ? MarkIf(g_Steam.api.UserStats_UpdateAvgRateStat(Stats(), name, float(count), duration)) : 0;
}
// A failed or too early read gives 0, which looks the same as a stored 0; Steam_StatsReady tells
// whether the stats have arrived.
double Steam_GetStatInt(const char* name)
{
    int32_t value = 0;
    return StatsUsable() && g_Steam.api.UserStats_GetStatInt(Stats(), name, &value) ? value : 0;
}
double Steam_GetStatFloat(const char* name)
{
    float value = 0;
    return StatsUsable() && g_Steam.api.UserStats_GetStatFloat(Stats(), name, &value) ? value : 0;
}
int Steam_ResetAllStats(bool achievementsToo)
{
    if (!s_stats.ready) return 0;
    s_stats.dirty = true;
    if (!Stats()) return 0;
    g_Steam.api.UserStats_ResetAllStats(Stats(), achievementsToo);
    return 1;
}
int Steam_StatsReady() { return s_stats.ready ? 1 : 0; }

// Returns 1 when the board is known, a create is already pending or a new one was started. It does
// not mean the board exists yet; that is settled later in FindHandler.
int Steam_CreateLeaderboard(const char* name, int32_t sort, int32_t display)
{
    if (!Steam_LoggedOn()) {
        g_TraceConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    if (!Stats() || !NameFits(name)) return 0;
    LeaderboardInfo* b = FindBoard(name);
    if (b && (b->found || b->createRequested)) return 1;
    // The name may already have a record from a plain find that is still running. That record is
    // reused, so the table holds one per name.
    if (b) b->createRequested = true;
    else s_stats.boards.push_back(LeaderboardInfo{0, name, false, true});
    auto* handler = new FindHandler(name, true, sort, display);
    Steam_ArmOrDrop(handler, handler->Call());
    return 1;
}

// Returns a post id, or -1 when not logged on, without the stats interface or with too long a
// name. A negative bufferIndex means no details, and a missing buffer is logged but the score is
// still sent.
int32_t Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex)
{
    if (!Steam_LoggedOn()) {
        g_TraceConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    if (!Stats() || !NameFits(name)) return -1;
    std::vector<int32_t> details;
    if (bufferIndex >= 0) {
        IBuffer* buffer = Buffer_Get(bufferIndex);
        if (!buffer) {
            g_TraceConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferIndex);
        } else if (buffer->Tell() >= 1 && buffer->Size() >= 1) {
            // A seek may leave the position past the buffer's end: only its bytes are read.
            int64_t bytes = std::min(buffer->Tell(), buffer->Size());
            if (bytes > 256) {
                g_TraceConsole->Output(
                    "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n",
                    int(bytes));
                bytes = 256;
            }
            // The zeroed area pads the last detail. For 5 bytes, (5 + 3) / 4 gives 2 details, so 8
            // bytes are copied and the last 3 are zero. The full 256 bytes give 64 details, which
            // equals MAX_DETAILS.
            uint8_t area[256] = {};
            memcpy(area, buffer->GetData(), size_t(bytes));
            details.resize(size_t((bytes + 3) / 4));
            memcpy(details.data(), area, details.size() * 4);
        }
    }
    // Taken before the lookup, so the game gets the same id whether the score is sent now or
    // queued.
    int32_t postId = s_stats.nextPostId++;
    uint64_t board = LookupBoard(name);
    if (board) SendUpload(board, score, details, postId);
    else {
        QueuedRequest q;
        q.name = name;
        q.upload = true;
        q.score = score;
        q.postId = postId;
        q.details = std::move(details);
        s_stats.queue.insert(s_stats.queue.begin(), std::move(q));
    }
    return postId;
}

// Returns the id of a new async context, or -1 when refused. The id comes back in the event's id
// field.
int32_t Steam_DownloadScores(const char* name, int32_t type, int32_t start, int32_t end)
{
    if (!Steam_LoggedOn()) {
        g_TraceConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    if (!Stats() || !NameFits(name)) return -1;
    // The context is made before the lookup because both routes need it: a direct send passes its
    // id, and a queued request keeps its pointer so that PurgeQueue can fail it.
    auto* scores = new LeaderboardScores();
    auto* context = new AsyncContext(nullptr, 0, DownloadComplete, DownloadCleanup, scores, false);
    int32_t id = context->id;
    uint64_t board = LookupBoard(name);
    if (board) SendDownload(board, type, start, end, id);
    else {
        QueuedRequest q;
        q.name = name;
        q.type = type;
        q.start = start;
        q.end = end;
        q.context = context;
        s_stats.queue.insert(s_stats.queue.begin(), std::move(q));
    }
    return id;
}
