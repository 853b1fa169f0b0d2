// The flat C entry points the engine binds from the Steam client library, and the records they
// exchange. The library hands out opaque interface pointers by version string; every call on an
// interface is one flat function taking that pointer first, so the engine never calls through
// an object layout. Handlers the engine registers are SteamHandler records: the library calls
// their `run` with the notification or result record (and the IO-failure flag for results).
//
// The same list is implemented by the test library in tests/fakes/steam/.
#pragma once
#include <cstdint>

extern "C" {

// These declarations form the binary contract between the engine and the Steam client library. The
// two X-macro lists are expanded by SteamApi into one function pointer per entry, and the slot
// enum indexes the interface pointers those functions take first. An asynchronous call returns a
// SteamAPICall handle, a handler is registered for it, and the result later arrives through `run`
// as an untyped pointer to one of the records below. Nothing checks that pointer at run time, so a
// record's fields, their order and their widths must agree with what the library, real or test,
// fills in.
struct SteamHandler {
    // The dispatchers in steam_internal.h cast `self` back to the derived handler and `data` to
    // the record type that handler expects, so a handler built with the wrong id would read one
    // record as another. Notification dispatch ignores `ioFailure`; only call results pass it on.
    void (*run)(SteamHandler* self, const void* data, bool ioFailure);
    // SteamAPI_RegisterCallResult takes no id argument, so for a call result this field is the one
    // place that says which record is expected. It has to be set before registration, which the
    // handler constructors do.
    int32_t callbackId;
};

using SteamAPICall = uint64_t;
using SteamWarningHook = void (*)(int severity, const char* text);

// Notification and result records (callback ids beside them).
struct SteamUserStatsReceived { uint64_t gameId; int32_t result; };          // 1101
// Has the same shape as the received record, so only the callback id tells a finished load from a
// finished store. Steam reports success as result 1, not 0.
struct SteamUserStatsStored { uint64_t gameId; int32_t result; };            // 1102
// Names the game but not the achievement, so a handler learns from it that something was stored
// and for which game, and no more.
struct SteamUserAchievementStored { uint64_t gameId; };                      // 1103
// `board` is the handle the later upload, download and name calls take. It means something only
// when `found` is nonzero. Flags in these records are single bytes, to be tested against 0.
struct SteamLeaderboardFindResult { uint64_t board; uint8_t found; };        // 1104
// `entries` is a handle, not an array: each row is fetched with
// UserStats_GetDownloadedLeaderboardEntry, passing this handle and an index from 0 to count - 1. A
// count of 0 leaves nothing to fetch.
struct SteamLeaderboardScoresDownloaded { uint64_t board; uint64_t entries; int32_t count; };   // 1105
// `success` and `changed` answer different questions: an upload can be accepted and still leave
// the stored score as it was, for instance when the board keeps the better score and the new one
// is worse.
struct SteamLeaderboardScoreUploaded { uint8_t success; uint64_t board; int32_t score; uint8_t changed; };  // 1106
// Not a callback record, so it has no id: the caller owns it and
// UserStats_GetDownloadedLeaderboardEntry fills it in. `details` is a single number here; the
// detail values go to the separate array passed to that call, which takes at most `max` of them.
struct SteamLeaderboardEntry { uint64_t user; int32_t globalRank; int32_t score; int32_t details; uint64_t ugc; };
// Sent on both opening and closing, so a handler must read `active` rather than treat the arrival
// itself as an opening.
struct SteamOverlayActivated { uint8_t active; };                            // 331
// The arrival is the whole message. The byte carries nothing, and the screenshot handler does not
// even name its record parameter.
struct SteamScreenshotRequested { uint8_t unused; };                         // 2302
// Answers Storage_FileShare, both for a plain share and for the shares that come before a workshop
// publish. The record does not say which of the two it belongs to, so the handler has to remember
// that itself.
struct SteamFileShareResult { int32_t result; uint64_t file; char name[260]; };   // 1307
// Answers Storage_PublishWorkshopFile, the last step of a publish. It arrives only after the file
// shares have reported, because the publish call is not made before then.
struct SteamPublishFileResult { int32_t result; uint64_t file; uint8_t legal; };  // 1309
// One layout serves two ids, 1313 for subscribing and 1315 for unsubscribing. The record does not
// tell them apart; the kind stored in the handler does.
struct SteamSubscribeResult { int32_t result; uint64_t file; };              // 1313, 1315
// `name` is the file's original name and may fill all 260 bytes, so it must be read with a bound.
// The place the file was downloaded to is not in the record, which is why the download handler
// keeps its own copy of the destination.
struct SteamDownloadUGCResult { int32_t result; uint64_t file; uint32_t app; int32_t size; char name[260]; uint64_t owner; };  // 1317
// Sent for items of other apps too, so handlers compare `app` with the running app first. The id
// alone separates subscribed (1321) from unsubscribed (1322).
struct SteamItemSubscribed { uint64_t file; uint32_t app; };                 // 1321, 1322
// The field order is the reverse of SteamItemSubscribed: here `app` comes first, then `file`. The
// two records cannot stand in for each other although they hold the same facts.
struct SteamItemInstalled { uint32_t app; uint64_t file; };                  // 3405
// Reaches the engine in two ways: embedded in SteamDetailsResult, or copied out per index by
// UGC_GetQueryUGCResult. The five text buffers alone take 129 + 8000 + 1025 + 260 + 256 = 9670
// bytes, so it is a heavy thing to put on the stack or copy. `result` is the status of this one
// item, separate from the status of the query that found it.
struct SteamUGCDetails {
    uint64_t file; int32_t result; int32_t fileType; uint32_t creatorApp; uint32_t consumerApp;
    char title[129]; char description[8000]; uint64_t owner;
    uint32_t created; uint32_t updated; uint32_t added; int32_t visibility;
    uint8_t banned; uint8_t accepted; uint8_t tagsTruncated; char tags[1025];
    uint64_t fileHandle; uint64_t previewHandle; char filename[260]; int32_t fileSize; int32_t previewSize;
    char url[256]; uint32_t votesUp; uint32_t votesDown; float score; uint32_t numChildren;
};
// `returned` counts the items on this page and `total` the matches over all pages: with 120
// matches and pages of 50, the first page has returned 50 and total 120. The items are not in the
// record; they are read through `query`, which stays readable until UGC_ReleaseQueryUGCRequest.
struct SteamQueryCompleted { uint64_t query; int32_t result; uint32_t returned; uint32_t total; uint8_t cached; };  // 3401
// There is no status at the top level: success or failure is in `details.result`, and the other
// details mean something only when that is 1.
struct SteamDetailsResult { SteamUGCDetails details; uint8_t cached; };      // 3402
// `file` is the id of the new, still empty item. Filling it takes a further step, an update
// started for that id. `legal` is nonzero when the user still has to accept the workshop
// agreement.
struct SteamCreateItemResult { int32_t result; uint64_t file; uint8_t legal; };   // 3403
// Carries no item id, so whoever started the update must match the answer by its own request id.
struct SteamSubmitItemResult { int32_t result; uint8_t legal; };             // 3404

}  // extern "C"

// The library's own entry points: X(return type, name, parameter list). Bound by these names.
#define STEAM_CORE_CALLS(X)                                                              \
    X(bool, SteamAPI_Init, ())                                                           \
    X(bool, SteamAPI_InitSafe, ())                                                       \
    X(void*, SteamClient, ())                                                            \
    X(void, SteamAPI_RunCallbacks, ())                                                   \
    X(void, SteamAPI_Shutdown, ())                                                       \
    X(int32_t, SteamAPI_GetHSteamUser, ())                                               \
    X(int32_t, SteamAPI_GetHSteamPipe, ())                                               \
    X(void, SteamAPI_RegisterCallback, (SteamHandler * handler, int32_t id))             \
    X(void, SteamAPI_UnregisterCallback, (SteamHandler * handler))                       \
    X(void, SteamAPI_RegisterCallResult, (SteamHandler * handler, SteamAPICall call))    \
    X(void, SteamAPI_UnregisterCallResult, (SteamHandler * handler, SteamAPICall call))

// One entry point per interface call, bound as "SteamFlat_" + name. `void* i` is the interface.
#define STEAM_FLAT_CALLS(X)                                                                                   \
    X(void*, Client_GetInterface, (void* client, int32_t user, int32_t pipe, const char* version))            \
    X(void, Client_SetWarningMessageHook, (void* client, SteamWarningHook hook))                              \
    X(bool, User_BLoggedOn, (void* i))                                                                        \
    X(uint64_t, User_GetSteamID, (void* i))                                                                   \
    X(const char*, Friends_GetPersonaName, (void* i))                                                         \
    X(const char*, Friends_GetFriendPersonaName, (void* i, uint64_t user))                                    \
    X(void, Friends_ActivateGameOverlay, (void* i, const char* dialog))                                       \
    X(void, Friends_ActivateGameOverlayToWebPage, (void* i, const char* url))                                 \
    X(void, Friends_ActivateGameOverlayToUser, (void* i, const char* dialog, uint64_t user))                  \
    X(void, Friends_ActivateGameOverlayToStore, (void* i, uint32_t app, int32_t flag))                        \
    X(bool, Friends_RequestUserInformation, (void* i, uint64_t user, bool namesOnly))                         \
    X(uint32_t, Utils_GetAppID, (void* i))                                                                    \
    X(bool, Utils_IsOverlayEnabled, (void* i))                                                                \
    X(bool, UserStats_RequestCurrentStats, (void* i))                                                         \
    X(bool, UserStats_SetAchievement, (void* i, const char* name))                                            \
    X(bool, UserStats_GetAchievement, (void* i, const char* name, bool* achieved))                            \
    X(bool, UserStats_ClearAchievement, (void* i, const char* name))                                          \
    X(bool, UserStats_SetStatInt, (void* i, const char* name, int32_t value))                                 \
    X(bool, UserStats_SetStatFloat, (void* i, const char* name, float value))                                 \
    X(bool, UserStats_UpdateAvgRateStat, (void* i, const char* name, float count, double duration))           \
    X(bool, UserStats_GetStatInt, (void* i, const char* name, int32_t* value))                                \
    X(bool, UserStats_GetStatFloat, (void* i, const char* name, float* value))                                \
    X(bool, UserStats_ResetAllStats, (void* i, bool achievementsToo))                                         \
    X(bool, UserStats_StoreStats, (void* i))                                                                  \
    X(SteamAPICall, UserStats_FindLeaderboard, (void* i, const char* name))                                   \
    X(SteamAPICall, UserStats_FindOrCreateLeaderboard, (void* i, const char* name, int32_t sort, int32_t display)) \
    X(const char*, UserStats_GetLeaderboardName, (void* i, uint64_t board))                                   \
    X(SteamAPICall, UserStats_UploadLeaderboardScore,                                                         \
      (void* i, uint64_t board, int32_t method, int32_t score, const int32_t* details, int32_t count))        \
    X(SteamAPICall, UserStats_DownloadLeaderboardEntries,                                                     \
      (void* i, uint64_t board, int32_t type, int32_t start, int32_t end))                                    \
    X(bool, UserStats_GetDownloadedLeaderboardEntry,                                                          \
      (void* i, uint64_t entries, int32_t index, SteamLeaderboardEntry* entry, int32_t* details, int32_t max)) \
    X(const char*, Apps_GetCurrentGameLanguage, (void* i))                                                    \
    X(const char*, Apps_GetAvailableGameLanguages, (void* i))                                                 \
    X(bool, Storage_FileForget, (void* i, const char* name))                                                  \
    X(bool, Storage_FileWrite, (void* i, const char* name, const void* data, int32_t size))                   \
    X(bool, Storage_SetSyncPlatforms, (void* i, const char* name, int32_t platforms))                         \
    X(int32_t, Storage_FileRead, (void* i, const char* name, void* data, int32_t size))                       \
    X(bool, Storage_FileExists, (void* i, const char* name))                                                  \
    X(int32_t, Storage_GetFileSize, (void* i, const char* name))                                              \
    X(bool, Storage_FileDelete, (void* i, const char* name))                                                  \
    X(bool, Storage_FilePersisted, (void* i, const char* name))                                               \
    X(bool, Storage_GetQuota, (void* i, int32_t* total, int32_t* available))                                  \
    X(bool, Storage_IsCloudEnabledForApp, (void* i))                                                          \
    X(bool, Storage_IsCloudEnabledForAccount, (void* i))                                                      \
    X(SteamAPICall, Storage_FileShare, (void* i, const char* name))                                           \
    X(SteamAPICall, Storage_PublishWorkshopFile,                                                              \
      (void* i, const char* file, const char* preview, uint32_t app, const char* title, const char* description, \
       int32_t visibility, const char* const* tags, int32_t tagCount, int32_t fileType))                      \
    X(SteamAPICall, Storage_UGCDownloadToLocation, (void* i, uint64_t ugc, const char* location, uint32_t priority)) \
    X(void, Screenshots_HookScreenshots, (void* i, bool hook))                                                \
    X(uint32_t, Screenshots_AddScreenshotToLibrary,                                                           \
      (void* i, const char* file, const char* thumbnail, int32_t width, int32_t height))                      \
    X(uint64_t, UGC_StartItemUpdate, (void* i, uint32_t app, uint64_t file))                                  \
    X(bool, UGC_SetItemTitle, (void* i, uint64_t update, const char* text))                                   \
    X(bool, UGC_SetItemDescription, (void* i, uint64_t update, const char* text))                             \
    X(bool, UGC_SetItemVisibility, (void* i, uint64_t update, int32_t visibility))                            \
    X(bool, UGC_SetItemTags, (void* i, uint64_t update, const char* const* tags, int32_t count))              \
    X(bool, UGC_SetItemContent, (void* i, uint64_t update, const char* folder))                               \
    X(bool, UGC_SetItemPreview, (void* i, uint64_t update, const char* file))                                 \
    X(SteamAPICall, UGC_SubmitItemUpdate, (void* i, uint64_t update, const char* note))                       \
    X(int32_t, UGC_GetItemUpdateProgress, (void* i, uint64_t update, uint64_t* processed, uint64_t* total))   \
    X(SteamAPICall, UGC_CreateItem, (void* i, uint32_t app, int32_t fileType))                                \
    X(SteamAPICall, UGC_SubscribeItem, (void* i, uint64_t file))                                              \
    X(SteamAPICall, UGC_UnsubscribeItem, (void* i, uint64_t file))                                            \
    X(uint32_t, UGC_GetNumSubscribedItems, (void* i))                                                         \
    X(uint32_t, UGC_GetSubscribedItems, (void* i, uint64_t* files, uint32_t max))                             \
    X(uint32_t, UGC_GetItemState, (void* i, uint64_t file))                                                   \
    X(bool, UGC_GetItemInstallInfo,                                                                           \
      (void* i, uint64_t file, uint64_t* size, char* folder, uint32_t folderSize, uint32_t* stamp))           \
    X(bool, UGC_GetItemDownloadInfo, (void* i, uint64_t file, uint64_t* downloaded, uint64_t* total))         \
    X(SteamAPICall, UGC_RequestUGCDetails, (void* i, uint64_t file, uint32_t maxAge))                         \
    X(uint64_t, UGC_CreateQueryUserUGCRequest,                                                                \
      (void* i, uint32_t account, int32_t list, int32_t match, int32_t sort, uint32_t creator, uint32_t consumer, \
       uint32_t page))                                                                                        \
    X(uint64_t, UGC_CreateQueryAllUGCRequest,                                                                 \
      (void* i, int32_t query, int32_t match, uint32_t creator, uint32_t consumer, uint32_t page))            \
    X(bool, UGC_SetCloudFileNameFilter, (void* i, uint64_t query, const char* text))                          \
    X(bool, UGC_SetMatchAnyTag, (void* i, uint64_t query, bool flag))                                         \
    X(bool, UGC_SetSearchText, (void* i, uint64_t query, const char* text))                                   \
    X(bool, UGC_SetRankedByTrendDays, (void* i, uint64_t query, uint32_t days))                               \
    X(bool, UGC_AddRequiredTag, (void* i, uint64_t query, const char* tag))                                   \
    X(bool, UGC_AddExcludedTag, (void* i, uint64_t query, const char* tag))                                   \
    X(bool, UGC_SetReturnLongDescription, (void* i, uint64_t query, bool flag))                               \
    X(bool, UGC_SetReturnTotalOnly, (void* i, uint64_t query, bool flag))                                     \
    X(bool, UGC_SetAllowCachedResponse, (void* i, uint64_t query, uint32_t maxAge))                           \
    X(SteamAPICall, UGC_SendQueryUGCRequest, (void* i, uint64_t query))                                       \
    X(bool, UGC_GetQueryUGCResult, (void* i, uint64_t query, uint32_t index, SteamUGCDetails* details))       \
    X(bool, UGC_ReleaseQueryUGCRequest, (void* i, uint64_t query))

// Interface versions in fetch order; the first one the client does not supply ends the fetch.
enum SteamInterfaceSlot {
    // Each value indexes both kSteamInterfaceVersions and SteamState::interfaces, so the order
    // here and the order of the strings must change together. The order also decides what survives
    // a failed fetch: if STEAM_IF_HTTP (slot 10) is not supplied, STEAM_IF_STORAGE (8) is still
    // usable while STEAM_IF_UGC (13) stays null. Code that uses a slot therefore has to allow for
    // null.
    STEAM_IF_USER, STEAM_IF_FRIENDS, STEAM_IF_UTILS, STEAM_IF_MATCHMAKING, STEAM_IF_MATCHMAKING_SERVERS,
    // Moving a slot earlier makes it depend on fewer others. Storage and screenshots, for example,
    // need all of slots 0 to 7 to have been supplied before them.
    STEAM_IF_USERSTATS, STEAM_IF_APPS, STEAM_IF_NETWORKING, STEAM_IF_STORAGE, STEAM_IF_SCREENSHOTS,
    STEAM_IF_HTTP, STEAM_IF_UNIFIED_MESSAGES, STEAM_IF_CONTROLLER, STEAM_IF_UGC, STEAM_IF_APPLIST,
    // STEAM_IF_COUNT must stay last: with the slots numbered from 0 it comes to 20, the size of
    // both the version table and the interface array.
    STEAM_IF_MUSIC, STEAM_IF_MUSIC_REMOTE, STEAM_IF_HTML, STEAM_IF_INVENTORY, STEAM_IF_VIDEO, STEAM_IF_COUNT
};
// Position is the only link between a string and its slot: entry 13 is the workshop version
// because STEAM_IF_UGC is 13. The explicit size makes an extra string a compile error, but a
// missing one would just leave a null pointer at the end. A version string also fixes which
// functions the returned pointer is good for, so changing one means checking the flat calls made
// on that slot.
inline constexpr const char* kSteamInterfaceVersions[STEAM_IF_COUNT] = {
    "SteamUser018", "SteamFriends015", "SteamUtils007", "SteamMatchMaking009", "SteamMatchMakingServers002",
    "STEAMUSERSTATS_INTERFACE_VERSION011", "STEAMAPPS_INTERFACE_VERSION007", "SteamNetworking005",
    "STEAMREMOTESTORAGE_INTERFACE_VERSION013", "STEAMSCREENSHOTS_INTERFACE_VERSION002",
    "STEAMHTTP_INTERFACE_VERSION002", "STEAMUNIFIEDMESSAGES_INTERFACE_VERSION001", "SteamController003",
    "STEAMUGC_INTERFACE_VERSION007", "STEAMAPPLIST_INTERFACE_VERSION001", "STEAMMUSIC_INTERFACE_VERSION001",
    "STEAMMUSICREMOTE_INTERFACE_VERSION001", "STEAMHTMLSURFACE_INTERFACE_VERSION_003",
    "STEAMINVENTORY_INTERFACE_V001", "STEAMVIDEO_INTERFACE_V001"};
