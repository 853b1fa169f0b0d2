// The steam_* built-ins: one table row per built-in with its registered count, the kinds of
// the arguments it reads, its result kind and its answer while Steam is not running.
#include <string>
#include <utility>
#include "core/args.h"
#include "core/builtins.h"
#include "core/value.h"
#include "services/steam.h"

namespace {

// Answers the steam_* script calls from one table. At registration each row of kRows gets its own
// F_Steam instance, which passes that row to Steam_Call. There the script's arguments are
// converted into SteamArg slots as the row's letters ask, the row's operation runs, and the
// SteamOut field chosen by the result letter becomes the answer. While g_bSteamInitialised is
// false the operation is skipped and the row's default is stored instead. Adding a built-in takes
// one row and a new number in the row count check, provided its letters are known to ReadArgs and
// Steam_Call.
struct SteamArg {
    int64_t i = 0;
    double r = 0;
    const char* s = "";
    RValue* v = nullptr;
};

// The fields start at zero or empty, so an operation that writes nothing still gives a defined
// answer; steam_file_read relies on this, as its row ignores the bool from Steam_FileRead. Only
// the field matching the result letter is read: a T operation in a row marked 'r' would answer 0.
struct SteamOut {
    double real = 0;
    int64_t i64 = 0;
    std::string text;
};

using SteamOp = void (*)(const SteamArg* a, SteamOut& out);

// Argument kinds: i 32-bit integer, l 64-bit integer, r real, s text, a any value (an array),
// o a 32-bit integer read only when the caller gave it (else -1).
// Result kinds: r real, l 64-bit integer, t text. Default kinds: r the real `fallback`,
// l the 64-bit integer -1, t no text, p the real 0 the caller presets.
struct SteamRow {
    const char* name;
    // The count given at registration, which need not match the length of args:
    // steam_current_game_language registers 1 and reads none, while
    // steam_ugc_get_item_update_progress registers 1 and also looks for a second.
    int count;
    // Letter k fills slot a[k], and in it only the field of its kind; i, l and o share the field
    // i. The operation must read that same field, since a[1].s under an 'i' would be the empty
    // text.
    const char* args;
    // A 'p' here, as in the two stats resets, stores the real 0 whatever the operation returned.
    char result;
    // Kept apart from result because the two can differ: steam_ugc_start_item_update answers a
    // 64-bit handle while Steam runs and the real 0 while it does not.
    char defaultKind;
    // Used by default kind r alone; the l rows hold 0 here and still answer -1.
    double fallback;
    SteamOp op;
    // Set for steam_activate_overlay alone. Its argument is converted even while Steam is not
    // running, so any effect of the conversion happens then too; the other rows give their default
    // before touching an argument.
    bool readsBeforeTest = false;
};

// A lambda without captures converts to the plain function pointer SteamOp, so a body can use only
// a, out and globals. The (void)a avoids an unused-parameter warning in rows without arguments.
// Commas in a body must sit inside parentheses, or the preprocessor splits it.
#define OP(body) [](const SteamArg* a, SteamOut& out) { (void)a; body; }
#define R(expr) OP(out.real = double(expr))
// Steam ids and handles take this way because a double is exact for whole numbers only up to 2^53,
// about 9.0e15, and a user's Steam id is around 7.6e16.
#define L(expr) OP(out.i64 = int64_t(expr))
#define T(expr) OP(out.text = (expr))
// Arguments read as 'i' are signed, so a negative one wraps: -1 becomes 4294967295.
#define U32(x) uint32_t(x)
#define U64(x) uint64_t(x)

// Constants tell apart rows that share an operation: Steam_DownloadScores gets 0 for a plain
// range, 1 around the user and 2 for friends, and steam_upload_score passes -1 where the buffer
// variant passes the script's index. The _ex queries reorder their arguments, as scripts give the
// page before the account and app ids. steam_initialised can answer a plain 1, since its operation
// runs only after the start-up test. steam_get_user_account_id keeps the low 32 bits of the Steam
// id.
const SteamRow kRows[] = {
    {"steam_activate_overlay", 1, "i", 'r', 'r', -1, R(Steam_ActivateOverlay(int32_t(a[0].i))), true},
    {"steam_is_overlay_enabled", 0, "", 'r', 'r', -1, R(Steam_IsOverlayEnabled())},
    {"steam_is_overlay_activated", 0, "", 'r', 'r', -1, R(Steam_IsOverlayActivated())},
    {"steam_get_persona_name", 0, "", 't', 't', 0, T(Steam_GetPersonaName())},
    {"steam_initialised", 0, "", 'r', 'r', 0, R(1)},
    {"steam_is_cloud_enabled_for_app", 0, "", 'r', 'r', -1, R(Steam_IsCloudEnabledForApp())},
    {"steam_is_cloud_enabled_for_account", 0, "", 'r', 'r', -1, R(Steam_IsCloudEnabledForAccount())},
    {"steam_file_persisted", 1, "s", 'r', 'r', -1, R(Steam_FilePersisted(a[0].s))},
    {"steam_get_quota_total", 0, "", 'r', 'r', -1, R(Steam_GetQuota(true))},
    {"steam_get_quota_free", 0, "", 'r', 'r', -1, R(Steam_GetQuota(false))},
    {"steam_file_write", 3, "ssi", 'r', 'r', -1, R(Steam_FileWrite(a[0].s, a[1].s, int32_t(a[2].i)))},
    {"steam_file_write_file", 2, "ss", 'r', 'r', -1, R(Steam_FileWriteFile(a[0].s, a[1].s))},
    {"steam_file_read", 1, "s", 't', 't', 0, OP(Steam_FileRead(a[0].s, &out.text))},
    {"steam_file_delete", 1, "s", 'r', 'r', -1, R(Steam_FileDelete(a[0].s))},
    {"steam_file_exists", 1, "s", 'r', 'r', -1, R(Steam_FileExists(a[0].s))},
    {"steam_file_size", 1, "s", 'r', 'r', -1, R(Steam_FileSize(a[0].s))},
    {"steam_file_share", 1, "s", 'r', 'r', -1, R(Steam_FileShare(a[0].s))},
    {"steam_publish_workshop_file", 4, "ssss", 'r', 'r', -1, R(Steam_PublishWorkshopFile(a[0].s, a[1].s, a[2].s, a[3].s))},
    {"steam_is_screenshot_requested", 0, "", 'r', 'r', -1, R(Steam_IsScreenshotRequested())},
    {"steam_send_screenshot", 3, "sii", 'r', 'r', -1, R(Steam_SendScreenshot(a[0].s, int32_t(a[1].i), int32_t(a[2].i)))},
    {"steam_is_user_logged_on", 0, "", 'r', 'r', -1, R(Steam_IsLoggedOn())},
    {"steam_get_user_steam_id", 0, "", 'l', 'l', 0, L(Steam_GetUserSteamId())},
    {"steam_current_game_language", 1, "", 't', 't', 0, T(Steam_CurrentGameLanguage())},
    {"steam_available_languages", 1, "", 't', 't', 0, T(Steam_AvailableLanguages())},
    {"steam_activate_overlay_browser", 1, "s", 'r', 'r', 0, R(Steam_ActivateOverlayBrowser(a[0].s))},
    {"steam_activate_overlay_user", 2, "sl", 'r', 'r', 0, R(Steam_ActivateOverlayUser(a[0].s, U64(a[1].i)))},
    {"steam_activate_overlay_store", 1, "i", 'r', 'r', 0, R(Steam_ActivateOverlayStore(U32(a[0].i)))},
    {"steam_get_user_persona_name", 1, "l", 'r', 'r', 0, R(Steam_GetUserPersonaName(U64(a[0].i)))},
    {"steam_set_achievement", 1, "s", 'r', 'r', -1, R(Steam_SetAchievement(a[0].s))},
    {"steam_get_achievement", 1, "s", 'r', 'r', -1, R(Steam_GetAchievement(a[0].s))},
    {"steam_clear_achievement", 1, "s", 'r', 'r', -1, R(Steam_ClearAchievement(a[0].s))},
    {"steam_set_stat_int", 2, "si", 'r', 'r', -1, R(Steam_SetStatInt(a[0].s, int32_t(a[1].i)))},
    {"steam_set_stat_float", 2, "sr", 'r', 'r', -1, R(Steam_SetStatFloat(a[0].s, a[1].r))},
    {"steam_set_stat_avg_rate", 3, "srr", 'r', 'r', -1, R(Steam_SetStatAvgRate(a[0].s, a[1].r, a[2].r))},
    {"steam_get_stat_int", 1, "s", 'r', 'r', -1, R(Steam_GetStatInt(a[0].s))},
    {"steam_get_stat_float", 1, "s", 'r', 'r', -1, R(Steam_GetStatFloat(a[0].s))},
    {"steam_get_stat_avg_rate", 1, "s", 'r', 'r', -1, R(Steam_GetStatFloat(a[0].s))},
    {"steam_reset_all_stats", 0, "", 'p', 'p', 0, OP(Steam_ResetAllStats(false))},
    {"steam_reset_all_stats_achievements", 0, "", 'p', 'p', 0, OP(Steam_ResetAllStats(true))},
    {"steam_stats_ready", 0, "", 'r', 'r', -1, R(Steam_StatsReady())},
    {"steam_create_leaderboard", 3, "sii", 'r', 'r', -1, R(Steam_CreateLeaderboard(a[0].s, int32_t(a[1].i), int32_t(a[2].i)))},
    {"steam_upload_score", 2, "si", 'r', 'r', -1, R(Steam_UploadScore(a[0].s, int32_t(a[1].i), -1))},
    {"steam_download_scores_around_user", 3, "sii", 'r', 'r', -1, R(Steam_DownloadScores(a[0].s, 1, int32_t(a[1].i), int32_t(a[2].i)))},
    {"steam_download_scores", 3, "sii", 'r', 'r', -1, R(Steam_DownloadScores(a[0].s, 0, int32_t(a[1].i), int32_t(a[2].i)))},
    {"steam_download_friends_scores", 1, "s", 'r', 'r', -1, R(Steam_DownloadScores(a[0].s, 2, 0, 0))},
    {"steam_upload_score_buffer", 3, "sii", 'r', 'r', -1, R(Steam_UploadScore(a[0].s, int32_t(a[1].i), int32_t(a[2].i)))},
    {"steam_get_app_id", 0, "", 'r', 'r', -1, R(Steam_GetAppId())},
    {"steam_get_user_account_id", 0, "", 'r', 'r', -1, R(uint32_t(Steam_GetUserSteamId()))},
    {"steam_ugc_download", 2, "ls", 'r', 'r', -1, R(Steam_UGCDownload(U64(a[0].i), a[1].s))},
    {"steam_ugc_create_item", 2, "ii", 'r', 'r', -1, R(Steam_UGCCreateItem(U32(a[0].i), int32_t(a[1].i)))},
    {"steam_ugc_start_item_update", 2, "il", 'l', 'p', 0, L(Steam_UGCStartItemUpdate(U32(a[0].i), U64(a[1].i)))},
    {"steam_ugc_set_item_title", 2, "ls", 'r', 'r', -1, R(Steam_UGCSetItemTitle(U64(a[0].i), a[1].s))},
    {"steam_ugc_set_item_description", 2, "ls", 'r', 'r', -1, R(Steam_UGCSetItemDescription(U64(a[0].i), a[1].s))},
    {"steam_ugc_set_item_visibility", 2, "li", 'r', 'r', -1, R(Steam_UGCSetItemVisibility(U64(a[0].i), int32_t(a[1].i)))},
    {"steam_ugc_set_item_tags", 2, "la", 'r', 'r', -1, R(Steam_UGCSetItemTags(U64(a[0].i), *a[1].v))},
    {"steam_ugc_set_item_content", 2, "ls", 'r', 'r', -1, R(Steam_UGCSetItemContent(U64(a[0].i), a[1].s))},
    {"steam_ugc_set_item_preview", 2, "ls", 'r', 'r', -1, R(Steam_UGCSetItemPreview(U64(a[0].i), a[1].s))},
    {"steam_ugc_submit_item_update", 2, "ls", 'r', 'r', -1, R(Steam_UGCSubmitItemUpdate(U64(a[0].i), a[1].s))},
    {"steam_ugc_get_item_update_progress", 1, "lo", 'r', 'r', -1, R(Steam_UGCGetItemUpdateProgress(U64(a[0].i), int32_t(a[1].i)))},
    {"steam_ugc_subscribe_item", 1, "l", 'r', 'r', -1, R(Steam_UGCSubscribe(U64(a[0].i), true))},
    {"steam_ugc_unsubscribe_item", 1, "l", 'r', 'r', -1, R(Steam_UGCSubscribe(U64(a[0].i), false))},
    {"steam_ugc_num_subscribed_items", 0, "", 'r', 'r', -1, R(Steam_UGCNumSubscribedItems())},
    {"steam_ugc_get_subscribed_items", 1, "i", 'r', 'r', -1, R(Steam_UGCGetSubscribedItems(int32_t(a[0].i)))},
    {"steam_ugc_get_item_install_info", 2, "li", 'r', 'r', -1, R(Steam_UGCGetItemInstallInfo(U64(a[0].i), int32_t(a[1].i)))},
    {"steam_ugc_get_item_update_info", 2, "li", 'r', 'r', -1, R(Steam_UGCGetItemUpdateInfo(U64(a[0].i), int32_t(a[1].i)))},
    {"steam_ugc_request_item_details", 2, "li", 'r', 'r', -1, R(Steam_UGCRequestItemDetails(U64(a[0].i), U32(a[1].i)))},
    {"steam_ugc_create_query_user", 4, "iiii", 'l', 'l', 0,
     L(Steam_UGCCreateQueryUser(0, false, int32_t(a[0].i), int32_t(a[1].i), int32_t(a[2].i), 0, 0, false, U32(a[3].i)))},
    {"steam_ugc_create_query_user_ex", 7, "iiiiiii", 'l', 'l', 0,
     L(Steam_UGCCreateQueryUser(U32(a[4].i), true, int32_t(a[0].i), int32_t(a[1].i), int32_t(a[2].i), U32(a[5].i),
                                U32(a[6].i), true, U32(a[3].i)))},
    {"steam_ugc_create_query_all", 3, "iii", 'l', 'l', 0,
     L(Steam_UGCCreateQueryAll(int32_t(a[0].i), int32_t(a[1].i), 0, 0, false, U32(a[2].i)))},
    {"steam_ugc_create_query_all_ex", 5, "iiiii", 'l', 'l', 0,
     L(Steam_UGCCreateQueryAll(int32_t(a[0].i), int32_t(a[1].i), U32(a[3].i), U32(a[4].i), true, U32(a[2].i)))},
    {"steam_ugc_query_set_cloud_filename_filter", 2, "ls", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 0, a[1].s, 0))},
    {"steam_ugc_query_set_match_any_tag", 2, "li", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 1, "", int32_t(a[1].i)))},
    {"steam_ugc_query_set_search_text", 2, "ls", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 2, a[1].s, 0))},
    {"steam_ugc_query_set_ranked_by_trend_days", 2, "li", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 3, "", int32_t(a[1].i)))},
    {"steam_ugc_query_add_required_tag", 2, "ls", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 4, a[1].s, 0))},
    {"steam_ugc_query_add_excluded_tag", 2, "ls", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 5, a[1].s, 0))},
    {"steam_ugc_query_set_return_long_description", 2, "li", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 6, "", int32_t(a[1].i)))},
    {"steam_ugc_query_set_return_total_only", 2, "li", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 7, "", int32_t(a[1].i)))},
    {"steam_ugc_query_set_allow_cached_response", 2, "li", 'r', 'r', -1, R(Steam_UGCQuerySet(U64(a[0].i), 8, "", int32_t(a[1].i)))},
    {"steam_ugc_send_query", 1, "l", 'r', 'r', -1, R(Steam_UGCSendQuery(U64(a[0].i)))},
};
constexpr int kRowCount = int(sizeof kRows / sizeof kRows[0]);
// Stops the build if a row is added or lost without this number changing too.
static_assert(kRowCount == 80, "one row per steam_* built-in");

// Slots without a letter keep their defaults, a null v included. Apart from 'o' no letter looks at
// argc, so args must hold a value for each of them.
void ReadArgs(const SteamRow& row, int argc, RValue* args, SteamArg* out)
{
    for (int k = 0; row.args[k]; ++k) {
        switch (row.args[k]) {
        case 'i': out[k].i = Arg_GetInt32(args, k); break;
        case 'l': out[k].i = Arg_GetInt64(args, k); break;
        case 'r': out[k].r = Arg_GetReal(args, k); break;
        case 's': {
            const char* text = Arg_GetString(args, k);
            // Null becomes the empty text, so the operations never receive a null string from the
            // table.
            out[k].s = text ? text : "";
            break;
        }
        // Points into the caller's arguments: it owns nothing and is valid only during the call.
        case 'a': out[k].v = &args[k]; break;
        // At k = 1, an argc of 1 gives -1 and an argc of 2 reads args[1].
        case 'o': out[k].i = argc > k ? Arg_GetInt32(args, k) : -1; break;
        default: break;
        }
    }
}

void Steam_Call(const SteamRow& row, RValue& result, int argc, RValue* args)
{
    // Eight slots cover the longest row, the seven letters of steam_ugc_create_query_user_ex.
    // ReadArgs does not check the bound, so a row with more than eight letters needs a larger
    // array.
    SteamArg a[8];
    if (row.readsBeforeTest) ReadArgs(row, argc, args, a);
    // Tested on every call, not at registration, so the same functions return to their defaults
    // after Steam_Shutdown.
    if (!g_bSteamInitialised) {
        switch (row.defaultKind) {
        case 'r': Value_SetReal(result, row.fallback); break;
        case 'l': Value_SetInt64(result, -1); break;
        case 't': Value_SetString(result, ""); break;
        default: Value_SetReal(result, 0); break;   // the preset answer, real 0
        }
        return;
    }
    if (!row.readsBeforeTest) ReadArgs(row, argc, args, a);
    SteamOut out;
    row.op(a, out);
    switch (row.result) {
    case 'r': Value_SetReal(result, out.real); break;
    case 'l': Value_SetInt64(result, out.i64); break;
    case 't': Value_SetString(result, out.text.c_str()); break;
    default: Value_SetReal(result, 0); break;
    }
}

template <int I> void F_Steam(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    Steam_Call(kRows[I], result, argc, args);
}

template <int... I> void Steam_AddRows(std::integer_sequence<int, I...>)
{
    // The pack expands to one entry per index, 0 to 79, in the order of kRows. Name, function and
    // count come from the same I, so they cannot drift apart when rows move.
    const BuiltinRow rows[] = {{kRows[I].name, &F_Steam<I>, kRows[I].count, false}...};
    Function_AddTable(rows);
}

}  // namespace

void Steam_RegisterBuiltins()
{
    // The outcome of the start does not decide what is registered: after a failed start, or with
    // an app id of 0, scripts still find every name and get the defaults.
    Steam_Init();
    Steam_AddRows(std::make_integer_sequence<int, kRowCount>());
}
