// Steam friends and overlay, screenshots, cloud files and workshop items.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>
#include "core/array.h"
#include "core/console.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/memory.h"
#include "files/async_events.h"
#include "files/file_access.h"
#include "files/file_system.h"
#include "platform/paths.h"
#include "services/steam.h"
#include "services/steam_internal.h"

namespace {

// Connects the game's Steam functions to the client library for the overlay, screenshots, cloud
// files and workshop items. Simple calls test that their interface slot is filled, call the flat
// function and turn the answer into a plain value. Slow workshop calls go through StartUGC, which
// gives the game a request id at once; UGCResultHandler later posts a map with that id as an async
// event. Notifications either set a flag the game polls or post an event. Each area's Init creates
// its handlers and its Release deletes them, so Init has to run after the entry points are bound
// and the interfaces fetched.
constexpr int ASYNC_EVENT_STEAM = 69;
// A query page holds at most 50 results; a completion reporting more is not believed past it.
constexpr uint32_t QUERY_PAGE_RESULTS = 50;
// Subscribed item ids fetched at most (the client's count sizes the fetch).
constexpr uint32_t MAX_SUBSCRIBED_ITEMS = 1u << 20;

// Null when the fetch did not reach this slot, so callers test the result before handing it to a
// flat function.
void* If(int slot) { return Steam_If(slot); }
SteamApi& Api() { return g_Steam.api; }

// ---- friends and overlay ----

struct FriendsCallbacks {
    // Starts as false because the client reports changes only; it is updated from the notification
    // and read by Steam_IsOverlayActivated.
    bool overlayActive = false;
    static void Overlay(FriendsCallbacks* self, const SteamOverlayActivated& n)
    {
        self->overlayActive = n.active != 0;
        g_TraceConsole->Output(self->overlayActive ? "Steam overlay now active\n" : "Steam overlay now inactive\n");
    }
    // Registers itself while the object is being constructed and keeps a raw pointer to it, so the
    // object must stay at one address until it is deleted. Being declared after `overlayActive`,
    // it is also initialized after it.
    SteamNotification<FriendsCallbacks, SteamOverlayActivated> member{331, this, &FriendsCallbacks::Overlay};
};
// Null before Init and after Release; the polling function relies on that to answer 0 then.
FriendsCallbacks* s_friends = nullptr;

struct ScreenshotCallbacks {
    // A latch, not a counter: several requests before the next poll count as one.
    // Steam_IsScreenshotRequested clears it.
    bool requested = false;
    static void Requested(ScreenshotCallbacks* self, const SteamScreenshotRequested&) { self->requested = true; }
    SteamNotification<ScreenshotCallbacks, SteamScreenshotRequested> member{2302, this, &ScreenshotCallbacks::Requested};
};
ScreenshotCallbacks* s_screenshots = nullptr;

// Where a file the game names lies: the save area first, then the bundle; "" when neither.
std::string ExistingFile(const char* name)
{
    // The order matters when both places hold the name: a file in the save area hides the bundled
    // one.
    if (LoadSave_SaveFileExists(name)) return Path_ResolveWrite(name);
    if (LoadSave_BundleFileExists(name)) return Path_ResolveRead(name);
    return std::string();
}

// ---- remote storage ----

struct PublishHandler : SteamCallResult {
    // Built unarmed and kept for reuse. Unlike the other call results here it does not delete
    // itself in OnResult, because the next publish arms the same object again.
    PublishHandler() : SteamCallResult(1309) {}
    void OnResult(const void* data, bool io) override;
};

// State of the one workshop publish that can run at a time. Steam_PublishWorkshopFile fills it and
// starts a share per file, the share results count `sharesPending` down, and the last one either
// makes the publish call or gives up.
struct StorageArea {
    // Owned here, created by Init and deleted by Release. While it is null, a publish ends after
    // its shares.
    PublishHandler* publish = nullptr;
    // Blocks a second publish. Every way a publish can end has to clear it, or no other could
    // start before the next Init.
    bool inProgress = false;
    bool shareFailed = false;
    // Share results still to come for the current publish; plain shares do not touch it.
    int32_t sharesPending = 0;
    // Copies, because the publish call is made from a later callback, when the caller's strings
    // may be gone.
    std::string file, preview, title, description;
};
StorageArea s_storage;

void PublishHandler::OnResult(const void* data, bool io)
{
    const auto& r = *static_cast<const SteamPublishFileResult*>(data);
    // Either sign is enough for failure: a result other than 1, or the IO flag even if the result
    // field reads 1.
    if (r.result != 1 || io) g_TraceConsole->Output("Error publishing to workshop - error code %d\n", r.result);
    else g_TraceConsole->Output("workshop publish success\n");
    // Success and failure both end here, so the game can publish again after either. The handler
    // itself stays alive.
    s_storage.inProgress = false;
}

struct FileShareHandler : SteamCallResult {
    // Decides whether the result is only logged or also moves the pending publish forward.
    bool forPublish;
    explicit FileShareHandler(bool publish) : SteamCallResult(1307), forPublish(publish) {}
    void OnResult(const void* data, bool io) override
    {
        const auto& r = *static_cast<const SteamFileShareResult*>(data);
        // A plain share ends within this branch. Falling through would count down `sharesPending`
        // for a publish it has no part in.
        if (!forPublish) {
            if (io) g_TraceConsole->Output("File share failed : IO Failure\n");
            else if (r.result != 1) g_TraceConsole->Output("File share failed with error: %d\n", r.result);
            else g_TraceConsole->Output("File share success\n");
            delete this;
            return;
        }
        if (io) {
            g_TraceConsole->Output("File share failed: IO Failure\n");
            // The failure is only noted, since the other file's share may still be running. The
            // decision waits until both have reported.
            s_storage.shareFailed = true;
        } else if (r.result != 1) {
            g_TraceConsole->Output("File share failed with error: %d\n", r.result);
            s_storage.shareFailed = true;
        } else {
            g_TraceConsole->Output("File share success\n");
        }
        // From here on no member may be used; the rest works only on the global s_storage, which
        // outlives the handler.
        delete this;
        // With a file and a preview the count starts at 2: the first result brings it to 1 and
        // returns, the second brings it to 0 and goes on. The results may come in either order.
        if (--s_storage.sharesPending > 0) return;
        if (s_storage.shareFailed || !s_storage.publish) {
            s_storage.inProgress = false;
            return;
        }
        // The shares are done, so both files can be named by their cloud names. The item goes out
        // with visibility 0, no tags and file type 0.
        SteamAPICall call = Api().Storage_PublishWorkshopFile(
            If(STEAM_IF_STORAGE), s_storage.file.c_str(), s_storage.preview.c_str(), Steam_RunningAppId(),
            s_storage.title.c_str(), s_storage.description.c_str(), 0, nullptr, 0, 0);
        // A zero call handle means PublishHandler::OnResult will never run, so the flag it would
        // have cleared is cleared here.
        if (!s_storage.publish->Arm(call)) s_storage.inProgress = false;
    }
};

// ---- workshop ----

// The ids of the `count` subscribed items the client reported, in its order.
std::vector<uint64_t> SubscribedItems(void* ugc, uint32_t count)
{
    // Bounds the allocation, since the count comes from outside: at most 1,048,576 ids of 8 bytes,
    // or 8 MiB.
    if (count > MAX_SUBSCRIBED_ITEMS) count = MAX_SUBSCRIBED_ITEMS;
    std::vector<uint64_t> items(count);
    if (count == 0) return items;
    uint32_t got = Api().UGC_GetSubscribedItems(ugc, items.data(), count);
    // The client may hand over fewer ids than it counted a moment ago. Without the cut the tail
    // would be zeros that look like item ids.
    if (got < count) items.resize(got);
    return items;
}

// Puts an installed item's folder on the list of places the game may read. It runs at startup for
// each subscribed item, on an install notification and when the game asks for install info, so it
// has to cope with being called repeatedly for the same item.
void AllowWorkshopItem(uint64_t file)
{
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) return;
    uint32_t state = Api().UGC_GetItemState(ugc, file);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024] = {};
    // False means there is no installed copy yet, and so no folder to allow. The install
    // notification brings the item back here later.
    if (!Api().UGC_GetItemInstallInfo(ugc, file, &size, folder, sizeof folder, &stamp)) return;
    folder[sizeof folder - 1] = 0;
    std::string path = folder;
    // Bit 2 marks a legacy item, whose install path names a file instead of a folder, so the
    // parent is taken: "/w/12/pack.bin" becomes "/w/12". A path with no slash, or with its only
    // slash at the start, becomes empty.
    if (state & 2) {
        size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    // An empty path names no folder, so it must not reach the allow list.
    if (path.empty()) return;
    // Workshop files are only ever read, so the folder goes on the read list.
    if (!LoadSave_IsAllowListed(g_ReadAllowList, path.c_str())) {
        g_TraceConsole->Output("Adding Workshop Item to whitelist: %s\n", path.c_str());
        // Reached only for a path not yet on the list, which keeps repeated calls from adding it
        // again.
        LoadSave_AddToAllowList(g_ReadAllowList, path.c_str(), true);
    }
}

// For notifications, which answer no request: the map has no "id" entry, and the game tells these
// events apart by "event_type".
void PostItemEvent(const char* type, uint64_t file)
{
    int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", type);
    // Stored as a 64-bit integer because a real is exact only up to 2^53 and item ids use the full
    // 64 bits.
    DsMap_AddInt64(map, "published_file_id", int64_t(file));
    Async_PostEvent(map, ASYNC_EVENT_STEAM);
}

struct UGCCallbacks {
    static void Subscribed(UGCCallbacks*, const SteamItemSubscribed& n)
    {
        // The client also reports items of other apps; those must not show up as events in this
        // game.
        if (n.app != Steam_RunningAppId()) return;
        g_TraceConsole->Output("Steam UGC - an item was subscribed (%ld)\n", long(n.file));
        PostItemEvent("ugc_item_subscribed", n.file);
    }
    static void Unsubscribed(UGCCallbacks*, const SteamItemSubscribed& n)
    {
        if (n.app != Steam_RunningAppId()) return;
        g_TraceConsole->Output("Steam UGC - an item was unsubscribed (%ld)\n", long(n.file));
        PostItemEvent("ugc_item_unsubscribed", n.file);
    }
    static void Installed(UGCCallbacks*, const SteamItemInstalled& n)
    {
        if (n.app != Steam_RunningAppId()) return;
        g_TraceConsole->Output("SteamUGC - an item was installed (%x)\n", unsigned(n.file));
        // Allowed before the event is posted, so that a game reacting to the event can already
        // read the folder.
        AllowWorkshopItem(n.file);
        PostItemEvent("ugc_item_installed", n.file);
    }
    // The three members share one owner and differ in id and method. Deleting the UGCCallbacks
    // object unregisters all of them.
    SteamNotification<UGCCallbacks, SteamItemSubscribed> subscribed{1321, this, &UGCCallbacks::Subscribed};
    SteamNotification<UGCCallbacks, SteamItemSubscribed> unsubscribed{1322, this, &UGCCallbacks::Unsubscribed};
    SteamNotification<UGCCallbacks, SteamItemInstalled> installed{3405, this, &UGCCallbacks::Installed};
};
UGCCallbacks* s_ugc = nullptr;

// Copies one item into a map, for a single details request as well as for each row of a query, so
// both events show the same keys to the game.
void AddDetails(int32_t map, const SteamUGCDetails& d)
{
    // Reads at most the size of the field, so a buffer filled to its last byte without a
    // terminator does not run on into the next field.
    auto text = [](const char* s, size_t n) { return std::string(s, strnlen(s, n)); };
    DsMap_AddInt64(map, "published_file_id", int64_t(d.file));
    DsMap_AddInt(map, "result", d.result);
    DsMap_AddInt(map, "file_type", d.fileType);
    // Unsigned 32-bit values go in as reals: a double holds 4294967295 exactly, while a signed
    // 32-bit integer stops at 2147483647.
    DsMap_AddReal(map, "creator_app_id", d.creatorApp);
    DsMap_AddReal(map, "consumer_app_id", d.consumerApp);
    DsMap_AddString(map, "title", text(d.title, sizeof d.title).c_str());
    DsMap_AddString(map, "description", text(d.description, sizeof d.description).c_str());
    DsMap_AddInt64(map, "steam_id_owner", int64_t(d.owner));
    DsMap_AddReal(map, "time_created", d.created);
    DsMap_AddReal(map, "time_updated", d.updated);
    DsMap_AddReal(map, "time_added_to_user_list", d.added);
    DsMap_AddInt(map, "visibility", d.visibility);
    DsMap_AddInt(map, "banned", d.banned ? 1 : 0);
    DsMap_AddInt(map, "accepted_for_use", d.accepted ? 1 : 0);
    DsMap_AddInt(map, "tags_truncated", d.tagsTruncated ? 1 : 0);
    DsMap_AddString(map, "tags", text(d.tags, sizeof d.tags).c_str());
    DsMap_AddInt64(map, "handle_file", int64_t(d.fileHandle));
    DsMap_AddInt64(map, "handle_preview_file", int64_t(d.previewHandle));
    DsMap_AddString(map, "filename", text(d.filename, sizeof d.filename).c_str());
    DsMap_AddInt(map, "file_size", d.fileSize);
    DsMap_AddInt(map, "preview_file_size", d.previewSize);
    DsMap_AddString(map, "url", text(d.url, sizeof d.url).c_str());
    DsMap_AddReal(map, "votes_up", d.votesUp);
    DsMap_AddReal(map, "votes_down", d.votesDown);
    DsMap_AddReal(map, "score", d.score);
    DsMap_AddReal(map, "num_children", d.numChildren);
    // The account id is the low 32 bits of the 64-bit owner id: 0xAAAAAAAA00000007 would give 7.
    DsMap_AddInt(map, "account_id_owner", int32_t(uint32_t(d.owner)));
}

// One handler class for every workshop result: the kind picks the map it posts.
enum UGCKind { UGC_DOWNLOAD, UGC_CREATE, UGC_SUBMIT, UGC_SUBSCRIBE, UGC_UNSUBSCRIBE, UGC_DETAILS, UGC_QUERY };
// Indexed by UGCKind, so the rows must keep the order of the enum: UGC_DETAILS is 5, and row 5
// holds 3402 and "ugc_item_details". A row out of place would register for one record and cast it
// to another.
const struct { int32_t callback; const char* event; } kUGCKinds[] = {
    {1317, "ugc_download"},      {3403, "ugc_create_item"},     {3404, "ugc_update_item"}, {1313, "ugc_subscribe_item"},
    {1315, "ugc_unsubscribe_item"}, {3402, "ugc_item_details"}, {3401, "ugc_query"}};

// Lives for exactly one request: created by StartUGC, it posts its event and deletes itself when
// the result comes, or is deleted earlier if the call did not start or the library shuts down.
struct UGCResultHandler : SteamCallResult {
    UGCKind kind;
    // The number StartUGC gave the game; the event repeats it so that the game can match answer to
    // request.
    int32_t id;
    // Set for downloads only and left empty for the other kinds.
    std::string destination;
    UGCResultHandler(UGCKind k, int32_t requestId) : SteamCallResult(kUGCKinds[k].callback), kind(k), id(requestId) {}
    void OnResult(const void* data, bool io) override
    {
        int32_t map = DsMap_Create();
        DsMap_AddReal(map, "id", id);
        DsMap_AddString(map, "event_type", kUGCKinds[kind].event);
        switch (kind) {
        case UGC_DOWNLOAD: {
            const auto& r = *static_cast<const SteamDownloadUGCResult*>(data);
            // An IO failure is reported as result 0, which can never be mistaken for the success
            // value 1. The other kinds follow the same rule.
            DsMap_AddReal(map, "result", io ? 0 : r.result);
            DsMap_AddString(map, "original_filename", std::string(r.name, strnlen(r.name, sizeof r.name)).c_str());
            // The name as the game passed it, not the resolved path given to the client.
            DsMap_AddString(map, "dest_filename", destination.c_str());
            DsMap_AddInt64(map, "ugc_handle", int64_t(r.file));
            break;
        }
        case UGC_CREATE: {
            const auto& r = *static_cast<const SteamCreateItemResult*>(data);
            DsMap_AddReal(map, "result", io ? 0 : r.result);
            DsMap_AddReal(map, "legal_agreement_required", r.legal ? 1 : 0);
            DsMap_AddInt64(map, "published_file_id", int64_t(r.file));
            break;
        }
        case UGC_SUBMIT: {
            const auto& r = *static_cast<const SteamSubmitItemResult*>(data);
            DsMap_AddReal(map, "result", io ? 0 : r.result);
            DsMap_AddReal(map, "legal_agreement_required", r.legal ? 1 : 0);
            break;
        }
        case UGC_SUBSCRIBE:
        case UGC_UNSUBSCRIBE: {
            const auto& r = *static_cast<const SteamSubscribeResult*>(data);
            DsMap_AddReal(map, "result", io ? 0 : r.result);
            DsMap_AddInt64(map, "published_file_id", int64_t(r.file));
            break;
        }
        case UGC_DETAILS: {
            const auto& r = *static_cast<const SteamDetailsResult*>(data);
            int32_t result = io ? 0 : r.details.result;
            DsMap_AddReal(map, "result", result);
            DsMap_AddReal(map, "cached_data", r.cached ? 1 : 0);
            // On failure the item fields are left out altogether, so the game has to check
            // "result" before reading them.
            if (result == 1) AddDetails(map, r.details);
            break;
        }
        case UGC_QUERY: {
            const auto& r = *static_cast<const SteamQueryCompleted*>(data);
            int32_t result = io ? 0 : r.result;
            DsMap_AddReal(map, "result", result);
            DsMap_AddReal(map, "num_results", r.returned);
            DsMap_AddReal(map, "total_matching", r.total);
            DsMap_AddInt64(map, "ugc_query_handle", int64_t(r.query));
            DsMap_AddReal(map, "cached_data", r.cached ? 1 : 0);
            // "results_list" exists only for a successful query with at least one row; otherwise
            // the key is missing rather than holding an empty list.
            if (result == 1 && r.returned > 0 && If(STEAM_IF_UGC)) {
                int32_t list = DsList_Create();
                // One heap buffer is reused for all rows, as each record is over 9600 bytes. It is
                // reset before every read so nothing of the previous row remains.
                auto* details = new SteamUGCDetails();
                // If the client claimed 80 rows, only indexes 0 to 49 would be read, although
                // "num_results" would still say 80.
                uint32_t count = r.returned < QUERY_PAGE_RESULTS ? r.returned : QUERY_PAGE_RESULTS;
                for (uint32_t i = 0; i < count; ++i) {
                    *details = SteamUGCDetails{};
                    // An unreadable row is skipped before its map is created, so the list can be
                    // shorter than "num_results".
                    if (!Api().UGC_GetQueryUGCResult(If(STEAM_IF_UGC), r.query, i, details)) continue;
                    int32_t item = DsMap_Create();
                    AddDetails(item, *details);
                    DsList_AddMap(list, item);
                }
                delete details;
                DsMap_AddList(map, "results_list", list);
            }
            // Done after the rows are read, because they are fetched through this handle, and done
            // for failed queries too. By the time the game sees "ugc_query_handle" the query has
            // been released, so it serves only to identify it.
            if (If(STEAM_IF_UGC)) Api().UGC_ReleaseQueryUGCRequest(If(STEAM_IF_UGC), r.query);
            break;
        }
        }
        Async_PostEvent(map, ASYNC_EVENT_STEAM);
        // Last on purpose: `id`, `kind` and `destination` are members and are gone after this.
        delete this;
    }
};

// Takes a call that has already been made and ties its result to a new request id. If the call did
// not start (handle 0), the handler is dropped and the id is still returned, but no event will
// carry it.
int32_t StartUGC(UGCKind kind, SteamAPICall call, const char* destination = nullptr)
{
    int32_t id = Async_TakeRequestId();
    auto* handler = new UGCResultHandler(kind, id);
    // Copied into the handler, since the result arrives long after the caller's string was passed
    // in.
    if (destination) handler->destination = destination;
    // May delete the handler, so the id is returned from the local variable and not read back from
    // it.
    Steam_ArmOrDrop(handler, call);
    return id;
}

}  // namespace

// ---- shared ----

uint32_t Steam_RunningAppId() { return If(STEAM_IF_UTILS) ? Api().Utils_GetAppID(If(STEAM_IF_UTILS)) : 0; }
// Compares all 64 bits, so a game id with anything set above the app id does not match. Without
// the utils interface the app id is 0.
bool Steam_IsOurGame(uint64_t gameId) { return gameId == uint64_t(Steam_RunningAppId()); }
bool Steam_LoggedOn() { return If(STEAM_IF_USER) && Api().User_BLoggedOn(If(STEAM_IF_USER)); }

void Steam_Friends_Init() { s_friends = new FriendsCallbacks(); }
void Steam_Friends_Release()
{
    // Deleting the object unregisters its notification, so the library keeps no pointer to it.
    delete s_friends;
    s_friends = nullptr;
}
void Steam_Screenshots_Init()
{
    // The handler is registered before the hook is switched on, so the first request already finds
    // a listener.
    s_screenshots = new ScreenshotCallbacks();
    // With the hook on, the client asks the game for the picture instead of capturing one itself;
    // the game answers through Steam_SendScreenshot.
    if (If(STEAM_IF_SCREENSHOTS)) Api().Screenshots_HookScreenshots(If(STEAM_IF_SCREENSHOTS), true);
}
void Steam_Screenshots_Release()
{
    delete s_screenshots;
    s_screenshots = nullptr;
}
void Steam_RemoteStorage_Init()
{
    // Starts from a clean state, so a publish left over from an earlier run cannot block new ones.
    s_storage = StorageArea{};
    s_storage.publish = new PublishHandler();
}
void Steam_RemoteStorage_Release()
{
    // Deleting the handler also unregisters a publish that is still waiting. The reset below then
    // clears the pointer and the progress flags.
    delete s_storage.publish;
    s_storage = StorageArea{};
}

void Steam_UGC_Init()
{
    // Comes before the interface check, so the notifications are registered even when the workshop
    // interface is missing.
    s_ugc = new UGCCallbacks();
    if (Steam_LoggedOn())
        g_TraceConsole->Output("Logged in steam user id %ld\n", long(uint32_t(Api().User_GetSteamID(If(STEAM_IF_USER)))));
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) {
        g_TraceConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    uint32_t count = Api().UGC_GetNumSubscribedItems(ugc);
    g_TraceConsole->Output("Found %d subscribed items\n", int(count));
    if (count == 0) return;
    // Makes items installed in earlier sessions readable from the start, since no install
    // notification comes for them now. Subscribed items not yet installed are passed over inside
    // the call.
    for (uint64_t item : SubscribedItems(ugc, count)) AllowWorkshopItem(item);
}
void Steam_UGC_Release()
{
    delete s_ugc;
    s_ugc = nullptr;
}

int Steam_IsLoggedOn() { return Steam_LoggedOn() ? 1 : 0; }
// -1 stands for no user interface. The id is returned as signed but keeps the same 64 bits.
int64_t Steam_GetUserSteamId() { return If(STEAM_IF_USER) ? int64_t(Api().User_GetSteamID(If(STEAM_IF_USER))) : -1; }
int64_t Steam_GetAppId() { return Steam_RunningAppId(); }
std::string Steam_CurrentGameLanguage()
{
    const char* t = If(STEAM_IF_APPS) ? Api().Apps_GetCurrentGameLanguage(If(STEAM_IF_APPS)) : nullptr;
    return t ? t : "";
}
std::string Steam_AvailableLanguages()
{
    const char* t = If(STEAM_IF_APPS) ? Api().Apps_GetAvailableGameLanguages(If(STEAM_IF_APPS)) : nullptr;
    return t ? t : "";
}

int Steam_ActivateOverlay(int32_t index)
{
    static const char* const kDialogs[] = {"Friends", "Community", "Players", "Settings", "OfficialGameGroup",
                                           "Achievements"};
    // The bounds match the six dialog names, 0 "Friends" to 5 "Achievements". Anything else
    // returns 0 without opening the overlay.
    if (index < 0 || index > 5 || !If(STEAM_IF_FRIENDS)) return 0;
    Api().Friends_ActivateGameOverlay(If(STEAM_IF_FRIENDS), kDialogs[index]);
    return 1;
}
int Steam_IsOverlayEnabled() { return If(STEAM_IF_UTILS) && Api().Utils_IsOverlayEnabled(If(STEAM_IF_UTILS)) ? 1 : 0; }
int Steam_IsOverlayActivated() { return s_friends && s_friends->overlayActive ? 1 : 0; }
// Returns 1 whether or not the friends interface is there, so the result does not show that a page
// was opened. The user and store variants below behave alike.
int Steam_ActivateOverlayBrowser(const char* url)
{
    if (If(STEAM_IF_FRIENDS)) Api().Friends_ActivateGameOverlayToWebPage(If(STEAM_IF_FRIENDS), url);
    return 1;
}
int Steam_ActivateOverlayUser(const char* dialog, uint64_t user)
{
    if (If(STEAM_IF_FRIENDS)) Api().Friends_ActivateGameOverlayToUser(If(STEAM_IF_FRIENDS), dialog, user);
    return 1;
}
int Steam_ActivateOverlayStore(uint32_t app)
{
    if (If(STEAM_IF_FRIENDS)) Api().Friends_ActivateGameOverlayToStore(If(STEAM_IF_FRIENDS), app, 0);
    return 1;
}
std::string Steam_GetPersonaName()
{
    const char* t = If(STEAM_IF_FRIENDS) ? Api().Friends_GetPersonaName(If(STEAM_IF_FRIENDS)) : nullptr;
    // "Unknown" is kept for a missing interface; if the client is there but gives no name, the
    // result is an empty string.
    return If(STEAM_IF_FRIENDS) ? (t ? t : "") : "Unknown";
}
int32_t Steam_GetUserPersonaName(uint64_t user)
{
    void* friends = If(STEAM_IF_FRIENDS);
    if (!friends) return 0;
    if (Api().Friends_RequestUserInformation(friends, user, true)) return Async_TakeRequestId();
    // A false answer from the request means the client already knows this user, so the name is
    // read now and the event posted at once, in the same form as a delayed answer.
    int32_t id = Async_TakeRequestId();
    const char* name = Api().Friends_GetFriendPersonaName(friends, user);
    int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", id);
    DsMap_AddString(map, "event_type", "user_persona_name");
    DsMap_AddString(map, "persona_name", name ? name : "");
    DsMap_AddInt64(map, "steamid", int64_t(user));
    Async_PostEvent(map, ASYNC_EVENT_STEAM);
    return id;
}

int Steam_IsScreenshotRequested()
{
    if (!s_screenshots || !s_screenshots->requested) return 0;
    // Reading consumes the request: the next poll gives 0 until another notification arrives.
    s_screenshots->requested = false;
    return 1;
}
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height)
{
    std::string path = ExistingFile(file);
    // Empty means the file is in neither the save area nor the bundle. Paths of 1024 characters or
    // more are refused in the same way.
    if (path.empty() || path.size() >= 1024) {
        g_TraceConsole->Output("steam_send_screenshot: failed to find file %s\n", file);
        return -1;
    }
    if (!If(STEAM_IF_SCREENSHOTS)) return -1;
    // No thumbnail is supplied. The double return type holds every 32-bit screenshot handle
    // exactly and still leaves -1 free for failure.
    return Api().Screenshots_AddScreenshotToLibrary(If(STEAM_IF_SCREENSHOTS), path.c_str(), nullptr, width, height);
}

// ---- cloud files ----

int Steam_IsCloudEnabledForApp()
{
    return If(STEAM_IF_STORAGE) && Api().Storage_IsCloudEnabledForApp(If(STEAM_IF_STORAGE)) ? 1 : 0;
}
int Steam_IsCloudEnabledForAccount()
{
    return If(STEAM_IF_STORAGE) && Api().Storage_IsCloudEnabledForAccount(If(STEAM_IF_STORAGE)) ? 1 : 0;
}
int Steam_FilePersisted(const char* name)
{
    return If(STEAM_IF_STORAGE) && Api().Storage_FilePersisted(If(STEAM_IF_STORAGE), name) ? 1 : 0;
}
double Steam_GetQuota(bool total)
{
    // Both start at 0, so if the client fails to fill them in the game sees a quota of 0 and not
    // garbage.
    int32_t all = 0, available = 0;
    if (!If(STEAM_IF_STORAGE)) return 0;
    Api().Storage_GetQuota(If(STEAM_IF_STORAGE), &all, &available);
    return total ? all : available;
}

namespace {
// The common end of both cloud writes. It returns 0 without touching the cloud when storage is
// missing or the size is negative.
int WriteBytes(const char* name, const void* data, int32_t size)
{
    void* storage = If(STEAM_IF_STORAGE);
    if (!storage || size < 0) return 0;
    Api().Storage_FileForget(storage, name);
    bool ok = Api().Storage_FileWrite(storage, name, data, size);
    // -1 sets every platform bit, so the file syncs to all platforms. It comes after the write
    // because it applies to the named file, and its own result does not affect the return value.
    Api().Storage_SetSyncPlatforms(storage, name, -1);
    return ok ? 1 : 0;
}
}  // namespace

int Steam_FileWrite(const char* name, const char* text, int32_t size)
{
    // Never more than the text and its terminator.
    int64_t most = int64_t(strlen(text)) + 1;
    // For "abc" the limit is 4: a size of 10 is cut to 4, while 2 stays 2 and writes only "ab". A
    // negative size passes through here and is refused by WriteBytes.
    if (size > most) size = int32_t(most);
    return WriteBytes(name, text, size);
}

int Steam_FileWriteFile(const char* name, const char* localFile)
{
    std::string path = ExistingFile(localFile);
    if (path.empty()) {
        g_TraceConsole->Output("Failed to find local file %s\n", localFile);
        return 0;
    }
    int64_t size = 0;
    uint8_t* bytes = LoadSave_ReadFile(path, &size);
    if (!bytes) {
        g_TraceConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return 0;
    }
    // The cloud call takes a 32-bit size, so a larger file is refused instead of having its length
    // cut. The buffer is freed below in either case.
    int ok = size <= INT32_MAX ? WriteBytes(name, bytes, int32_t(size)) : 0;
    MemFree(bytes);
    return ok;
}

// Leaves *out untouched on every failure, so the caller may rely on it only when the result is
// true.
bool Steam_FileRead(const char* name, std::string* out)
{
    void* storage = If(STEAM_IF_STORAGE);
    if (!storage) return false;
    if (!Api().Storage_FileExists(storage, name)) {
        g_TraceConsole->Output("File read failed: file does not exist\n");
        return false;
    }
    int32_t size = Api().Storage_GetFileSize(storage, name);
    // An empty cloud file is treated like a failed read.
    if (size <= 0) return false;
    std::string text(size_t(size) + 1, '\0');
    // A short read counts as failure, so a partly read file is never passed on as the whole text.
    if (Api().Storage_FileRead(storage, name, text.data(), size) != size) return false;
    // Cuts at the first zero byte. Steam_FileWrite may have stored the terminator, so the 4 bytes
    // of "abc" come back as 3 characters; binary data ends at its first zero.
    text.resize(strnlen(text.c_str(), size_t(size)));
    *out = std::move(text);
    return true;
}

int Steam_FileDelete(const char* name)
{
    return If(STEAM_IF_STORAGE) && Api().Storage_FileDelete(If(STEAM_IF_STORAGE), name) ? 1 : 0;
}
int Steam_FileExists(const char* name)
{
    return If(STEAM_IF_STORAGE) && Api().Storage_FileExists(If(STEAM_IF_STORAGE), name) ? 1 : 0;
}
double Steam_FileSize(const char* name)
{
    return If(STEAM_IF_STORAGE) ? Api().Storage_GetFileSize(If(STEAM_IF_STORAGE), name) : 0;
}

int Steam_FileShare(const char* name)
{
    void* storage = If(STEAM_IF_STORAGE);
    if (!Steam_LoggedOn()) {
        g_TraceConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    // A missing storage interface is reported with the same message as a missing file.
    if (!storage || !Api().Storage_FileExists(storage, name)) {
        g_TraceConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    g_TraceConsole->Output("Uploading %s to cloud...\n", name);
    // The outcome of this share is only logged; the game gets no event for it.
    Steam_ArmOrDrop(new FileShareHandler(false), Api().Storage_FileShare(storage, name));
    return 1;
}

// Starts a publish: checks everything first, then records the texts and shares the files. The
// publish call itself is made by the last FileShareHandler to report. Both files must already be
// in cloud storage, and a result of 1 does not yet mean the item was published.
int Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description)
{
    void* storage = If(STEAM_IF_STORAGE);
    // Checked before anything is written, because a second publish would overwrite the names and
    // the count the first one still needs.
    if (s_storage.inProgress) {
        g_TraceConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    if (!storage) return 0;
    if (!Api().Storage_FileExists(storage, file)) {
        g_TraceConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    // An empty preview name means there is no preview and skips the check.
    if (preview[0] && !Api().Storage_FileExists(storage, preview)) {
        g_TraceConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!Steam_LoggedOn()) {
        g_TraceConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    g_TraceConsole->Output("workshop publish - uploading to cloud...\n");
    s_storage.inProgress = true;
    s_storage.shareFailed = false;
    s_storage.file = file;
    s_storage.preview = preview;
    s_storage.title = title;
    s_storage.description = description;
    // The full expected number is set before any share starts; the code after the loop lowers it
    // if some did not.
    s_storage.sharesPending = preview[0] ? 2 : 1;
    int started = 0;
    for (const char* name : {file, preview}) {
        if (!name[0]) continue;
        auto* handler = new FileShareHandler(true);
        if (handler->Arm(Api().Storage_FileShare(storage, name))) ++started;
        else delete handler;
    }
    // A share that never started never reports: count it as failed so the publish can end.
    if (started < s_storage.sharesPending) {
        s_storage.shareFailed = true;
        // If one of two shares started, the count becomes 1: its result brings it to 0, finds
        // `shareFailed` set and ends the publish without making the publish call.
        s_storage.sharesPending = started;
        // With no share running, no handler will ever clear the flag, so it is cleared here.
        if (started == 0) s_storage.inProgress = false;
    }
    return 1;
}

// ---- workshop ----

int32_t Steam_UGCDownload(uint64_t ugc, const char* fileName)
{
    // The destination stays inside the save area.
    if (!fileName[0] || fileName[0] == '/' || std::string("/" + std::string(fileName) + "/").find("/../") != std::string::npos) {
        // The name is wrapped in slashes before the search, so ".." is found as a whole path part
        // at the start, middle or end: "a/.." becomes "/a/../" and is refused, while "a..b" is
        // accepted.
        g_TraceConsole->Output("steam_ugc_download: refused destination %s\n", fileName);
        return -1;
    }
    if (!If(STEAM_IF_STORAGE)) return -1;
    std::string location = Path_ResolveWrite(fileName);
    if (location.empty() || location.size() > 2048) return -1;
    // The client writes the file by its path, following links: nothing already on that path
    // may lead out of the save area (what is missing is made where the name says).
    int probe = Policy_Open(location, O_PATH);
    if (probe >= 0) {
        // Only the fact that the path could be opened matters, so the descriptor is closed again
        // at once. An existing file at the destination is no obstacle.
        close(probe);
    } else if (errno != ENOENT) {
        // ENOENT just means the file is not there yet, the usual case for a download. Any other
        // error refuses the destination.
        g_TraceConsole->Output("steam_ugc_download: refused destination %s\n", fileName);
        return -1;
    }
    // The client receives the resolved location, while the handler keeps the game's own name for
    // the event.
    return StartUGC(UGC_DOWNLOAD, Api().Storage_UGCDownloadToLocation(If(STEAM_IF_STORAGE), ugc, location.c_str(), 0),
                    fileName);
}
int32_t Steam_UGCCreateItem(uint32_t app, int32_t fileType)
{
    return If(STEAM_IF_UGC) ? StartUGC(UGC_CREATE, Api().UGC_CreateItem(If(STEAM_IF_UGC), app, fileType)) : -1;
}
// The returned handle is what the setters below take, and Steam_UGCSubmitItemUpdate finally sends
// what they collected. 0 means there is no workshop interface.
uint64_t Steam_UGCStartItemUpdate(uint32_t app, uint64_t file)
{
    return If(STEAM_IF_UGC) ? Api().UGC_StartItemUpdate(If(STEAM_IF_UGC), app, file) : 0;
}
int Steam_UGCSetItemTitle(uint64_t update, const char* text)
{
    return If(STEAM_IF_UGC) && Api().UGC_SetItemTitle(If(STEAM_IF_UGC), update, text) ? 1 : 0;
}
int Steam_UGCSetItemDescription(uint64_t update, const char* text)
{
    return If(STEAM_IF_UGC) && Api().UGC_SetItemDescription(If(STEAM_IF_UGC), update, text) ? 1 : 0;
}
int Steam_UGCSetItemVisibility(uint64_t update, int32_t visibility)
{
    return If(STEAM_IF_UGC) && Api().UGC_SetItemVisibility(If(STEAM_IF_UGC), update, visibility) ? 1 : 0;
}
// Uses only the string elements of row 0: an array holding "a", 5 and "b" sends two tags.
int Steam_UGCSetItemTags(uint64_t update, const RValue& array)
{
    if (!If(STEAM_IF_UGC) || Value_Kind(array) != VALUE_ARRAY) return 0;
    std::vector<const char*> tags;
    int32_t length = Array_RowLength(array, 0);
    for (int32_t i = 0; i < length; ++i) {
        RValue* item = Array_Element(array, 0, i);
        // Only pointers are collected, so the texts still belong to the array, which must stay
        // unchanged until the call below has returned.
        if (item && Value_Kind(*item) == VALUE_STRING && item->str) tags.push_back(item->str->text);
    }
    // With no usable tag the call is not made, so an empty array does not clear the tags already
    // on the item.
    if (tags.empty()) return 0;
    return Api().UGC_SetItemTags(If(STEAM_IF_UGC), update, tags.data(), int32_t(tags.size())) ? 1 : 0;
}
int Steam_UGCSetItemContent(uint64_t update, const char* folder)
{
    std::string path = Path_ResolveWrite(folder);
    // The save area is preferred; the bundle is tried only when the folder does not exist there.
    if (path.empty() || !File_DirectoryExists(path.c_str())) path = Path_ResolveRead(folder);
    if (path.empty() || path.size() >= 1024 || !File_DirectoryExists(path.c_str())) {
        g_TraceConsole->Output("ERROR:failed to find content directory %s\n", folder);
        return 0;
    }
    g_TraceConsole->Output("Found content directory: %s\n", path.c_str());
    // Checked after the folder, so a wrong folder name is logged even when Steam is not available.
    if (!If(STEAM_IF_UGC)) return 0;
    bool ok = Api().UGC_SetItemContent(If(STEAM_IF_UGC), update, path.c_str());
    g_TraceConsole->Output("SetItemContent result=%d\n", ok ? 1 : 0);
    return ok ? 1 : 0;
}
int Steam_UGCSetItemPreview(uint64_t update, const char* file)
{
    std::string path = ExistingFile(file);
    if (path.empty() || path.size() >= 1024) {
        g_TraceConsole->Output("ERROR:failed to find preview file %s\n", file);
        return 0;
    }
    g_TraceConsole->Output("found preview file: %s\n", path.c_str());
    if (!If(STEAM_IF_UGC)) return 0;
    bool ok = Api().UGC_SetItemPreview(If(STEAM_IF_UGC), update, path.c_str());
    g_TraceConsole->Output("SetItemPreview result=%d\n", ok ? 1 : 0);
    return ok ? 1 : 0;
}
int32_t Steam_UGCSubmitItemUpdate(uint64_t update, const char* note)
{
    return If(STEAM_IF_UGC) ? StartUGC(UGC_SUBMIT, Api().UGC_SubmitItemUpdate(If(STEAM_IF_UGC), update, note)) : -1;
}
int Steam_UGCGetItemUpdateProgress(uint64_t update, int32_t map)
{
    static const char* const kStatus[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                          "UploadingPreviewFile", "CommittingChanges"};
    if (!If(STEAM_IF_UGC)) return 0;
    uint64_t processed = 0, total = 0;
    int32_t status = Api().UGC_GetItemUpdateProgress(If(STEAM_IF_UGC), update, &processed, &total);
    // A negative map id means the caller wants no details. Otherwise old entries are cleared, so
    // nothing from an earlier poll remains.
    if (map >= 0) {
        DsMap_Clear(map);
        DsMap_AddInt(map, "status_code", status);
        // Codes outside 0 to 5 become "unknown", which keeps the table index in range, while
        // "status_code" still holds the raw number.
        DsMap_AddString(map, "status_string", status >= 0 && status <= 5 ? kStatus[status] : "unknown");
        DsMap_AddReal(map, "bytes_processed", double(processed));
        DsMap_AddReal(map, "bytes_total", double(total));
    }
    return 1;
}
int32_t Steam_UGCSubscribe(uint64_t file, bool subscribe)
{
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) return -1;
    // Only the chosen branch runs, so exactly one call is made. The kind has to match it, because
    // both results use the same record.
    return subscribe ? StartUGC(UGC_SUBSCRIBE, Api().UGC_SubscribeItem(ugc, file))
                     : StartUGC(UGC_UNSUBSCRIBE, Api().UGC_UnsubscribeItem(ugc, file));
}
double Steam_UGCNumSubscribedItems()
{
    return If(STEAM_IF_UGC) ? Api().UGC_GetNumSubscribedItems(If(STEAM_IF_UGC)) : 0;
}
double Steam_UGCGetSubscribedItems(int32_t list)
{
    void* ugc = If(STEAM_IF_UGC);
    if (list < 0 || !ugc) return 0;
    // Happens only once the list id and the interface are known to be usable; otherwise the list
    // keeps its old contents.
    DsList_Clear(list);
    std::vector<uint64_t> items = SubscribedItems(ugc, Api().UGC_GetNumSubscribedItems(ugc));
    for (uint64_t item : items) DsList_AddInt64(list, int64_t(item));
    // The number of ids actually fetched, which may be lower than what Steam_UGCNumSubscribedItems
    // reports.
    return double(items.size());
}
int Steam_UGCGetItemInstallInfo(uint64_t file, int32_t map)
{
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) return 0;
    uint32_t state = Api().UGC_GetItemState(ugc, file);
    uint64_t size = 0;
    uint32_t stamp = 0;
    char folder[1024] = {};
    bool installed = Api().UGC_GetItemInstallInfo(ugc, file, &size, folder, sizeof folder, &stamp);
    folder[sizeof folder - 1] = 0;
    if (map >= 0) {
        DsMap_Clear(map);
        // For an item that is not installed the map is left empty, so the game can tell from the
        // map as well as from the result.
        if (installed) {
            DsMap_AddReal(map, "size_on_disk", double(size));
            DsMap_AddReal(map, "legacy_item", (state & 2) ? 1 : 0);
            DsMap_AddString(map, "folder", folder);
        }
    }
    // Done even when no map was asked for, so that the folder just reported to the game can also
    // be read.
    if (installed) AllowWorkshopItem(file);
    return installed ? 1 : 0;
}
int Steam_UGCGetItemUpdateInfo(uint64_t file, int32_t map)
{
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) return 0;
    uint64_t downloaded = 0, total = 0;
    bool ok = Api().UGC_GetItemDownloadInfo(ugc, file, &downloaded, &total);
    uint32_t state = Api().UGC_GetItemState(ugc, file);
    if (map >= 0) {
        DsMap_Clear(map);
        if (ok) {
            // The state is a set of bits: 24 is 8 + 16, so both this and "is_downloading" would be
            // 1.
            DsMap_AddReal(map, "needs_update", (state & 8) ? 1 : 0);
            DsMap_AddReal(map, "is_downloading", (state & 16) ? 1 : 0);
            DsMap_AddReal(map, "bytes_downloaded", double(downloaded));
            DsMap_AddReal(map, "bytes_total", double(total));
        }
    }
    return ok ? 1 : 0;
}
int32_t Steam_UGCRequestItemDetails(uint64_t file, uint32_t maxAge)
{
    return If(STEAM_IF_UGC) ? StartUGC(UGC_DETAILS, Api().UGC_RequestUGCDetails(If(STEAM_IF_UGC), file, maxAge)) : -1;
}
uint64_t Steam_UGCCreateQueryUser(uint32_t account, bool useAccount, int32_t list, int32_t match, int32_t sort,
                                  uint32_t creator, uint32_t consumer, bool useApps, uint32_t page)
{
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) return uint64_t(-1);
    // Without an explicit account the query is for the current user: the low 32 bits of the 64-bit
    // Steam id are the account id the query expects.
    if (!useAccount) account = If(STEAM_IF_USER) ? uint32_t(Api().User_GetSteamID(If(STEAM_IF_USER))) : 0;
    if (!useApps) {
        // Without explicit apps the creator is left at 0 and the running app is the consumer, so
        // the query looks for items made for this game. Steam_UGCCreateQueryAll uses the same
        // defaults.
        creator = 0;
        consumer = Steam_RunningAppId();
    }
    return Api().UGC_CreateQueryUserUGCRequest(ugc, account, list, match, sort, creator, consumer, page);
}
uint64_t Steam_UGCCreateQueryAll(int32_t query, int32_t match, uint32_t creator, uint32_t consumer, bool useApps,
                                 uint32_t page)
{
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) return uint64_t(-1);
    if (!useApps) {
        creator = 0;
        consumer = Steam_RunningAppId();
    }
    return Api().UGC_CreateQueryAllUGCRequest(ugc, query, match, creator, consumer, page);
}
// Sets one option on a query that has been created but not yet sent. `what` picks the option and
// decides whether `text` or `number` is used; the other is ignored.
int Steam_UGCQuerySet(uint64_t query, int what, const char* text, int32_t number)
{
    void* ugc = If(STEAM_IF_UGC);
    if (!ugc) return 0;
    // For the on/off options any nonzero number, negative ones included, means on.
    bool flag = number != 0;
    bool ok = false;
    switch (what) {
    case 0: ok = Api().UGC_SetCloudFileNameFilter(ugc, query, text); break;
    case 1: ok = Api().UGC_SetMatchAnyTag(ugc, query, flag); break;
    case 2: ok = Api().UGC_SetSearchText(ugc, query, text); break;
    case 3: ok = Api().UGC_SetRankedByTrendDays(ugc, query, uint32_t(number)); break;
    case 4: ok = Api().UGC_AddRequiredTag(ugc, query, text); break;
    case 5: ok = Api().UGC_AddExcludedTag(ugc, query, text); break;
    case 6: ok = Api().UGC_SetReturnLongDescription(ugc, query, flag); break;
    case 7: ok = Api().UGC_SetReturnTotalOnly(ugc, query, flag); break;
    case 8: ok = Api().UGC_SetAllowCachedResponse(ugc, query, uint32_t(number)); break;
    // An unknown option changes nothing and returns 0, the same as a setting the client refused.
    default: break;
    }
    return ok ? 1 : 0;
}
int32_t Steam_UGCSendQuery(uint64_t query)
{
    // The result handler releases the query once its rows are read, so a handle can be sent once,
    // and another page needs a new query.
    return If(STEAM_IF_UGC) ? StartUGC(UGC_QUERY, Api().UGC_SendQueryUGCRequest(If(STEAM_IF_UGC), query)) : -1;
}
