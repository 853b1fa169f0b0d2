// Steam services: the client library bound at run time, its start-up, per-step service and
// shutdown, and the operations behind the steam_* built-ins. Without the library (or with an
// app id of 0) every operation is unreachable and the built-ins answer with their defaults.
#pragma once
#include <cstdint>
#include <string>

extern bool g_bSteamInitialised;

// Start-up with the game-data header's app id; and with a given id (tests).
void Steam_Init();
void Steam_InitWithAppId(int32_t appId);
bool LoadSteamLib();
void Steam_Tick();
void Steam_Shutdown();
// Forgets a failed start (a new run in the same process: tests).
void Steam_ResetForTests();
void Steam_RegisterBuiltins();

// Whether an interface (SteamInterfaceSlot) was supplied.
bool Steam_HasInterface(int slot);

// Stats and achievements: each needs the stats to have arrived.
int Steam_SetAchievement(const char* name);
int Steam_GetAchievement(const char* name);
int Steam_ClearAchievement(const char* name);
int Steam_SetStatInt(const char* name, int32_t value);
int Steam_SetStatFloat(const char* name, double value);
int Steam_SetStatAvgRate(const char* name, double count, double duration);
double Steam_GetStatInt(const char* name);
double Steam_GetStatFloat(const char* name);
int Steam_ResetAllStats(bool achievementsToo);
int Steam_StatsReady();
// Leaderboards.
int Steam_CreateLeaderboard(const char* name, int32_t sort, int32_t display);
int32_t Steam_UploadScore(const char* name, int32_t score, int32_t bufferIndex);
int32_t Steam_DownloadScores(const char* name, int32_t type, int32_t start, int32_t end);

// User, friends, overlay, screenshots.
int Steam_IsLoggedOn();
int64_t Steam_GetUserSteamId();
int64_t Steam_GetAppId();
std::string Steam_CurrentGameLanguage();
std::string Steam_AvailableLanguages();
int Steam_ActivateOverlay(int32_t index);
int Steam_IsOverlayEnabled();
int Steam_IsOverlayActivated();
int Steam_ActivateOverlayBrowser(const char* url);
int Steam_ActivateOverlayUser(const char* dialog, uint64_t user);
int Steam_ActivateOverlayStore(uint32_t app);
std::string Steam_GetPersonaName();
int32_t Steam_GetUserPersonaName(uint64_t user);
int Steam_IsScreenshotRequested();
double Steam_SendScreenshot(const char* file, int32_t width, int32_t height);

// Cloud files.
int Steam_IsCloudEnabledForApp();
int Steam_IsCloudEnabledForAccount();
int Steam_FilePersisted(const char* name);
double Steam_GetQuota(bool total);
int Steam_FileWrite(const char* name, const char* text, int32_t size);
int Steam_FileWriteFile(const char* name, const char* localFile);
// False for no text.
bool Steam_FileRead(const char* name, std::string* out);
int Steam_FileDelete(const char* name);
int Steam_FileExists(const char* name);
double Steam_FileSize(const char* name);
int Steam_FileShare(const char* name);
int Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description);

// Workshop.
int32_t Steam_UGCDownload(uint64_t ugc, const char* fileName);
int32_t Steam_UGCCreateItem(uint32_t app, int32_t fileType);
uint64_t Steam_UGCStartItemUpdate(uint32_t app, uint64_t file);
int Steam_UGCSetItemTitle(uint64_t update, const char* text);
int Steam_UGCSetItemDescription(uint64_t update, const char* text);
int Steam_UGCSetItemVisibility(uint64_t update, int32_t visibility);
int Steam_UGCSetItemTags(uint64_t update, const struct RValue& array);
int Steam_UGCSetItemContent(uint64_t update, const char* folder);
int Steam_UGCSetItemPreview(uint64_t update, const char* file);
int32_t Steam_UGCSubmitItemUpdate(uint64_t update, const char* note);
int Steam_UGCGetItemUpdateProgress(uint64_t update, int32_t map);
int32_t Steam_UGCSubscribe(uint64_t file, bool subscribe);
double Steam_UGCNumSubscribedItems();
double Steam_UGCGetSubscribedItems(int32_t list);
int Steam_UGCGetItemInstallInfo(uint64_t file, int32_t map);
int Steam_UGCGetItemUpdateInfo(uint64_t file, int32_t map);
int32_t Steam_UGCRequestItemDetails(uint64_t file, uint32_t maxAge);
uint64_t Steam_UGCCreateQueryUser(uint32_t account, bool useAccount, int32_t list, int32_t match, int32_t sort,
                                  uint32_t creator, uint32_t consumer, bool useApps, uint32_t page);
uint64_t Steam_UGCCreateQueryAll(int32_t query, int32_t match, uint32_t creator, uint32_t consumer, bool useApps,
                                 uint32_t page);
// Query settings: what 0..8 = filter, match any, search, trend days, required, excluded, long
// description, total only, cached; text or number by kind.
int Steam_UGCQuerySet(uint64_t query, int what, const char* text, int32_t number);
int32_t Steam_UGCSendQuery(uint64_t query);
