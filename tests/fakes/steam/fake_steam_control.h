// The control entry points of the test Steam library: tests reach them with dlsym on the same
// handle the engine opened ("libsteam_api.so" from LD_LIBRARY_PATH).
#pragma once
#include <cstdint>

extern "C" {
// Forgets every file, board, handler and logged call; settings return to their defaults.
void FakeSteam_Reset();
// Settings: "init_safe", "interfaces" (how many are supplied, in fetch order), "logged_on",
// "app_id", "store_stats", "overlay_enabled", "cloud_app", "cloud_account", "request_user_info",
// "item_state", "installed", "subscribed", "query_results", "steam_id", "quota_total",
// "quota_free", "progress_status".
void FakeSteam_Set(const char* key, int64_t value);
// A leaderboard the client knows, with `entries` rows and `details` words per row.
void FakeSteam_AddBoard(const char* name, int32_t entries, int32_t details);
void FakeSteam_SetPersona(uint64_t user, const char* name);
// A notification delivered to every member registered for `id` on the next run.
void FakeSteam_Notify(int32_t id, const void* data, int32_t size);
// The result of the next call whose result has callback id `id` (instead of the fake's own).
void FakeSteam_ScriptResult(int32_t id, const void* data, int32_t size, bool ioFailure);
// Every call made, one line each ("Name arg arg").
const char* FakeSteam_Log();
int32_t FakeSteam_Count(const char* prefix);
// Handlers registered now (notifications plus call results).
int32_t FakeSteam_Registered();
// Passes a warning to the hook the engine gave the client.
void FakeSteam_Warn(int severity, const char* text);
// A cloud file's bytes ("" when missing); size in *size.
const char* FakeSteam_File(const char* name, int32_t* size);
}
