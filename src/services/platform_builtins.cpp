// The platform family: OS and device queries, URLs, hashing and encoding, the GUI layer and
// application surface switches, and the names of services this platform lacks, which answer
// with fixed results. Every name comes from platform_builtins.inc, in registration order.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include "core/arg_check.h"
#include "core/args.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/ds_grid.h"
#include "core/hash.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/timing.h"
#include "files/async_events.h"
#include "files/file_access.h"
#include "graphics/view_map.h"
#include "platform/main_window.h"
#include "platform/os_services.h"
#include "script/js_stdlib.h"
#include "services/platform_builtins.h"
#include "services/platform_state.h"
#include "services/window_services.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/game_data.h"
#include "world/input_state.h"
#include "world/room_draw.h"
#include "world/virtual_keys.h"

// Answers the script functions of the platform family, some with real work and many with a fixed
// value. The rows of platform_builtins.inc are compiled into two tables, and each row gets an
// entry function of its own that leads to RunRow. RunRow checks the arguments the row describes,
// then either passes the call to the row's handler or gives the answer its letter stands for.
// Zelto_RegisterBuiltins must run to register the first table and InitPushFunctions the second. A
// requested relaunch is merely noted here, until PlatformFamily_TakeRelaunch hands it over.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

// The GUI-size and application-surface bodies live with the room draw pass they steer.
BUILTIN(F_ApplicationSurfaceEnable);
// Declared outside the unnamed namespace below; inside it, each would name a separate function
// private to this source and never reach the shared body.
BUILTIN(F_ApplicationSurfaceDrawEnable);
BUILTIN(F_ApplicationSurfaceIsEnabled);
BUILTIN(F_DisplaySetGUISize);
BUILTIN(F_DisplaySetGUIMaximise);
BUILTIN(F_DisplayGetGUIWidth);
BUILTIN(F_DisplayGetGUIHeight);

namespace {

// Silences warnings about unread parameters and changes nothing, so a handler may still use any of
// them after it.
#define UNUSED (void)self; (void)other; (void)argc; (void)args; (void)result

// The two strings below count just while this is set.
bool s_RelaunchPending = false;
std::string s_RelaunchGame, s_RelaunchFolder;

void SetText(RValue& result, const std::string& text) { Value_SetStringN(result, text.data(), text.size()); }
// A missing argument is simply not a string, so callers can test a position without checking argc
// first. IsReal works the same way.
bool IsString(const RValue* args, int argc, int i) { return i < argc && Value_Kind(args[i]) == VALUE_STRING; }
bool IsReal(const RValue* args, int argc, int i) { return i < argc && Value_Kind(args[i]) == VALUE_REAL; }
// A missing argument reads as 0.
int32_t IntArg(RValue* args, int argc, int i) { return i < argc ? Arg_GetInt32(args, i) : 0; }

// ---- virtual keys ----
BUILTIN(F_VirtualKeyAdd)
{
    UNUSED;
    if (argc != 5) return Error_Report("Illegal argument count", false);
    for (int i = 0; i < 5; ++i)
        if (!IsReal(args, argc, i)) return Error_Report("Illegal argument type", false);
    // Without a key table there is no slot to search for, and the call answers 0, as it does when
    // the table is full.
    int32_t slot = g_VirtualKeys ? IO_VirtualKeyFindFree() : -1;
    if (slot < 0) return Value_SetReal(result, 0);
    VirtualKey& k = g_VirtualKeys[slot];
    // Clears what an earlier key left in the slot before the new values go in.
    k = VirtualKey{};
    k.id = uint16_t(slot);   // a slot's id is its index for as long as the table lives
    IO_VirtualKeySetRect(k, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
    k.key = Arg_GetInt32(args, 4);
    // The new key reacts to input but is not drawn until F_VirtualKeyShow sets the other flag.
    k.flags = VIRTUAL_KEY_RESPONDS;
    // Handles are the slot plus one, which leaves 0 free to mean failure: slot 0 is handle 1.
    Value_SetReal(result, slot + 1);
}

// Turns a script's handle back into its slot. Null means the error has already been reported, so
// callers just do nothing.
VirtualKey* KeySlot(RValue* args, int argc)
{
    if (argc != 1) {
        Error_Report("Illegal argument count", false);
        return nullptr;
    }
    if (!IsReal(args, argc, 0)) {
        Error_Report("Illegal argument", false);
        return nullptr;
    }
    // Widened before the subtraction, since the smallest int32 minus one would overflow. Handle 0
    // becomes -1 and is refused below.
    int64_t index = int64_t(Arg_GetInt32(args, 0)) - 1;
    if (!g_VirtualKeys || index < 0 || index >= g_VirtualKeyCount) {
        Error_Report("Illegal virtual key handle", false);
        return nullptr;
    }
    return &g_VirtualKeys[index];
}

BUILTIN(F_VirtualKeyDelete)
{
    UNUSED;
    // The distance from the start of the table is the slot index again.
    if (VirtualKey* k = KeySlot(args, argc)) IO_VirtualKeyDelete(k - g_VirtualKeys);
}
BUILTIN(F_VirtualKeyShow)
{
    UNUSED;
    if (VirtualKey* k = KeySlot(args, argc)) k->flags |= VIRTUAL_KEY_DRAWN;
}
BUILTIN(F_VirtualKeyHide)
{
    UNUSED;
    // Clears the drawn bit alone, so a hidden key keeps its other flags, including the one that
    // makes it respond. The cast narrows the int that ~ produces back to 16 bits.
    if (VirtualKey* k = KeySlot(args, argc)) k->flags &= uint16_t(~VIRTUAL_KEY_DRAWN);
}

// ---- achievements (the service is never logged on here) ----
BUILTIN(F_AchievementAvailable) { UNUSED; Value_SetReal(result, g_AchievementsLoggedOn ? 1 : 0); }
// Answers 0 whether or not anything was queued; the arguments are not read at all while logged
// off.
BUILTIN(F_AchievementPost)
{
    UNUSED;
    if (g_AchievementsLoggedOn) {
        float value = float(Arg_GetReal(args, 1));
        uint32_t bits;
        // The queue entry takes an integer, so the value travels as the bit pattern of its
        // single-precision form: 1.0 goes in as 0x3F800000. F_AchievementPostScore below passes
        // its number as an integer instead.
        memcpy(&bits, &value, 4);
        AchievementQueue_Add(2, Value_GetCString(args[0]), bits);
    }
    Value_SetReal(result, 0);
}
BUILTIN(F_AchievementPostScore)
{
    UNUSED;
    if (g_AchievementsLoggedOn) AchievementQueue_Add(1, Value_GetCString(args[0]), uint32_t(Arg_GetInt32(args, 1)));
    Value_SetReal(result, 0);
}

// The event's line goes to the message console, where show_debug_message writes.
BUILTIN(F_AchievementEvent)
{
    UNUSED;
    // Read for the argument check alone; the text itself is not used.
    if (argc > 0) (void)Arg_GetString(args, 0);
    g_MessageConsole->Output("Calling F_Zelto_AchievementEvent\n");
    Value_SetReal(result, 0);
}

// ---- cloud saves (no cloud service: the hook does nothing) ----
bool CloudArgsOk(RValue* args, int argc)
{
    if (argc != 2) {
        Error_Report("Illegal argument count", false);
        return false;
    }
    if (!IsString(args, argc, 0) && !IsString(args, argc, 1)) {
        Error_Report("Illegal argument type", false);
        return false;
    }
    return true;
}
// The first argument names a file, which has to be readable for the call to answer a request id. A
// missing or unreadable one logs a line and answers 0.
BUILTIN(F_CloudFileSave)
{
    UNUSED;
    if (!CloudArgsOk(args, argc)) return;
    const char* name = Arg_GetString(args, 0);
    std::string path = name && *name ? Path_ResolveExisting(name) : std::string();
    int64_t size = 0;
    uint8_t* data = path.empty() ? nullptr : LoadSave_ReadFile(path, &size);
    if (!data) {
        g_TraceConsole->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return Value_SetReal(result, 0);
    }
    // The file was loaded just to learn whether it can be read, so its buffer is released unused.
    MemFree(data);
    (void)Arg_GetString(args, 1);
    Value_SetReal(result, Async_PeekRequestId());
}
// Here the first argument is the data itself, so no file is looked for and valid arguments are
// enough to get a request id.
BUILTIN(F_CloudStringSave)
{
    UNUSED;
    if (!CloudArgsOk(args, argc)) return;
    (void)Arg_GetString(args, 1);
    (void)Arg_GetString(args, 0);
    Value_SetReal(result, Async_PeekRequestId());
}

// ---- URLs ----
// url_open takes exactly its URL; its _ext and _full sisters take it with any further values.
void OpenUrl(RValue& result, int argc, RValue* args, bool further)
{
    if (further ? argc < 1 : argc != 1) return Error_Report("Illegal argument count", false);
    if (!IsString(args, argc, 0)) return Error_Report("Illegal argument type", false);
    const char* text = Value_GetCString(args[0]);
    std::string url = text ? text : "";
    size_t colon = url.find(':');
    // A colon at position 1 is a drive letter, as in "C:\a.txt", and not a protocol, so that text
    // is treated as a file name as well.
    if (colon == std::string::npos || colon == 1) {
        std::string path;
        if (LoadSave_SaveFileExists(url.c_str())) path = Path_ResolveWrite(url.c_str());
        else if (LoadSave_BundleFileExists(url.c_str())) path = Path_ResolveRead(url.c_str());
        else {
            Error_Report("Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                         "included file.",
                         false);
            return Value_SetReal(result, 0);
        }
        // If the name could not be resolved to a path, the text falls through and is tried as a
        // URL.
        if (!path.empty()) return Value_SetReal(result, OS_OpenFile(path));
    }
    if (strncasecmp(url.c_str(), "file:/", 6) == 0) {
        Error_Report("file URI protocol not support.", false);
        return Value_SetReal(result, 0);
    }
    Value_SetReal(result, OS_OpenURL(url.c_str()));
}
BUILTIN(F_UrlOpen) { UNUSED; OpenUrl(result, argc, args, false); }
BUILTIN(F_UrlOpenExt) { UNUSED; OpenUrl(result, argc, args, true); }
BUILTIN(F_UrlGetDomain) { UNUSED; SetText(result, "localhost"); }

// ---- ads ----
bool SlotOk(int32_t slot)
{
    if (slot < 0 || slot > 4) {
        Error_Report("Illegal advertising slot number", false);
        return false;
    }
    return true;
}
// One body serves several names and asks g_CurrentBuiltin which of them was called. Names that
// begin with "ads_get_display" (the 15 characters compared) answer 0; for the others result keeps
// what the caller put there.
BUILTIN(F_AdsSlot)
{
    UNUSED;
    bool answers = g_CurrentBuiltin && strncmp(g_CurrentBuiltin->name, "ads_get_display", 15) == 0;
    if (SlotOk(IntArg(args, argc, 0)) && answers) Value_SetReal(result, 0);
}
BUILTIN(F_AdsMove)
{
    UNUSED;
    // The slot is the third argument here. The first two are read for their checks and then
    // dropped.
    if (SlotOk(IntArg(args, argc, 2))) {
        (void)IntArg(args, argc, 0);
        (void)IntArg(args, argc, 1);
    }
}

// ---- queries ----
BUILTIN(F_GetTimer) { UNUSED; Value_SetReal(result, double(Timing_GetMicros())); }
BUILTIN(F_OsGetConfig) { UNUSED; SetText(result, g_GameData.configName); }
BUILTIN(F_OsGetInfo) { UNUSED; Value_SetReal(result, OS_GetInfoMap()); }
BUILTIN(F_OsGetLanguage) { UNUSED; SetText(result, OS_GetLanguage()); }
BUILTIN(F_OsGetRegion) { UNUSED; SetText(result, OS_GetRegion()); }
// A fixed answer; no display is asked.
BUILTIN(F_Dpi) { UNUSED; Value_SetReal(result, 96); }
BUILTIN(F_OsIsNetworkConnected) { UNUSED; Value_SetReal(result, OS_IsNetworkConnected() ? 1 : 0); }
BUILTIN(F_OsIsPaused) { UNUSED; Value_SetReal(result, OS_IsPaused() ? 1 : 0); }
BUILTIN(F_WindowHasFocus) { UNUSED; Value_SetReal(result, Window_HasFocus() ? 1 : 0); }

// ---- device mouse ----
// The nearest integer, in 64 bits: a real far past the devices or buttons names none of them
// instead of wrapping round onto device 0 or a real button.
int64_t Nearest(RValue* args, int argc, int i) { return i < argc ? Math_RoundSaturated64(Arg_GetReal(args, i)) : 0; }
// Scripts pass the device first and the button second, while the IO_CheckMouseButton calls below
// take them the other way round.
int64_t Device(RValue* args, int argc) { return Nearest(args, argc, 0); }
int64_t Button(RValue* args, int argc) { return Nearest(args, argc, 1); }
BUILTIN(F_MouseCheckButton) { UNUSED; Value_SetReal(result, IO_CheckMouseButton(Button(args, argc), Device(args, argc))); }
BUILTIN(F_MouseCheckButtonPressed)
{
    UNUSED;
    Value_SetReal(result, IO_CheckMouseButtonPressed(Button(args, argc), Device(args, argc)));
}
BUILTIN(F_MouseCheckButtonReleased)
{
    UNUSED;
    Value_SetReal(result, IO_CheckMouseButtonReleased(Button(args, argc), Device(args, argc)));
}
BUILTIN(F_MouseX) { UNUSED; Value_SetReal(result, Mouse_GetRoomX(Device(args, argc))); }
BUILTIN(F_MouseY) { UNUSED; Value_SetReal(result, Mouse_GetRoomY(Device(args, argc))); }
BUILTIN(F_MouseRawX)
{
    UNUSED;
    // The index goes straight into an array here, so it is tested against IO_MOUSE_DEVICES first,
    // and a device outside the range reads as 0.
    int32_t d = IntArg(args, argc, 0);
    Value_SetReal(result, d >= 0 && d < IO_MOUSE_DEVICES ? g_InputGame.mouseX[d] : 0);
}
BUILTIN(F_MouseRawY)
{
    UNUSED;
    int32_t d = IntArg(args, argc, 0);
    Value_SetReal(result, d >= 0 && d < IO_MOUSE_DEVICES ? g_InputGame.mouseY[d] : 0);
}

// floor((mouse - left) * GUI size / (client size - 2 * left)), in single precision. With no
// GUI size set the GUI layer is drawn one pixel to one unit from the application surface's
// corner, so the scale is 1 there.
void MouseToGui(RValue& result, RValue* args, int argc, bool y)
{
    int32_t d = IntArg(args, argc, 0);
    // Unlike the raw positions above, an unknown device leaves result as the caller set it.
    if (d < 0 || d >= IO_MOUSE_DEVICES) return;
    int32_t left, top, right, bottom;
    AppSurface_GetDrawRect(&left, &top, &right, &bottom);
    int32_t offset = y ? top : left;
    int32_t client = y ? Window_GetClientHeight() : Window_GetClientWidth();
    float gui = float(y ? g_RoomDraw.guiHeight : g_RoomDraw.guiWidth);
    // With a client width of 1280, a left edge of 160 and a GUI width of 480, the surface is 960
    // wide and the scale is 0.5, so a mouse at 400 gives (400 - 160) * 0.5 = 120. A negative GUI
    // size means none is set. The second test avoids a division by zero when the borders take up
    // the whole client area.
    float scale = gui >= 0 && client - 2 * offset != 0 ? gui / float(client - 2 * offset) : 1.0f;
    float mouse = float(y ? g_InputGame.mouseY[d] : g_InputGame.mouseX[d]);
    // Floor and not truncation, so positions left of or above the surface stay negative: with the
    // numbers above, a mouse at 159 gives -0.5 and then -1.
    Value_SetReal(result, std::floor((mouse - float(offset)) * scale));
}
BUILTIN(F_MouseXToGui) { UNUSED; MouseToGui(result, args, argc, false); }
BUILTIN(F_MouseYToGui) { UNUSED; MouseToGui(result, args, argc, true); }

// ---- hashing and encoding ----
BUILTIN(F_Base64Encode)
{
    UNUSED;
    const char* text = Arg_GetString(args, 0);
    size_t length = text ? strlen(text) : 0;
    std::string out(Base64_EncodedSize(length), '\0');
    Base64_Encode(text ? text : "", length, out.data());
    // Cuts the buffer at the encoder's terminating zero, which cannot occur inside the text
    // because the base64 alphabet has no zero byte.
    out.resize(strlen(out.c_str()));
    SetText(result, out);
}
BUILTIN(F_Base64Decode)
{
    UNUSED;
    const char* text = Arg_GetString(args, 0);
    size_t length = text ? strlen(text) : 0;
    // Four characters carry three bytes, and four more are spare for the rounding of the division:
    // 8 characters give a buffer of 10 for at most 6 decoded bytes.
    std::string out(length * 3 / 4 + 4, '\0');
    size_t n = Base64_Decode(text ? text : "", out.size(), reinterpret_cast<uint8_t*>(out.data()), true);
    out.resize(n);
    out.resize(strlen(out.c_str()));   // up to the first zero byte
    SetText(result, out);
}

// One 16-bit unit per character (1- to 3-byte sequences; above U+FFFF the low 16 bits), low
// byte first.
std::string Utf16Units(const char* text)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        uint32_t c = *p++;
        // The lead byte tells how many continuation bytes should follow. A stray continuation byte
        // counts as a character of its own.
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // Keeps the payload bits of the lead byte: the mask is 0x1F, 0x0F or 0x07 for one, two or
        // three following bytes.
        if (more) c &= 0x3Fu >> more;
        // Each following byte adds six bits. E2 82 AC goes 0x2, 0x82, 0x20AC and is written as AC
        // 20. The loop stops at the first byte that is not a continuation, so a sequence cut short
        // never reads past the terminating zero.
        for (; more > 0 && (*p & 0xC0) == 0x80; --more) c = c << 6 | (*p++ & 0x3F);
        out += char(c & 0xFF);
        out += char((c >> 8) & 0xFF);
    }
    return out;
}

std::string Md5Hex(const void* data, size_t length)
{
    Md5Context md5;
    Md5_Init(&md5);
    Md5_Update(&md5, data, length);
    Md5_Final(&md5);
    // Two digits for each of the 16 digest bytes, plus the terminating zero. Sha1Hex needs 41 for
    // its 20 bytes.
    char hex[33];
    Hash_ToHex(md5.digest, 16, hex);
    return hex;
}
std::string Sha1Hex(const void* data, size_t length)
{
    Sha1Context sha;
    Sha1_Reset(&sha);
    Sha1_Input(&sha, data, length);
    Sha1_Result(&sha);
    uint8_t digest[20];
    Sha1_Digest(&sha, digest);
    char hex[41];
    Hash_ToHex(digest, 20, hex);
    return hex;
}

// The hash and the encoding are template parameters because a builtin has a fixed signature with
// no room for them; each combination becomes a function of its own.
template <std::string (*Hash)(const void*, size_t), bool Unicode>
BUILTIN(F_HashString)
{
    UNUSED;
    const char* text = Arg_GetString(args, 0);
    // A null text is hashed as the empty one, so the answer is still a full digest.
    std::string bytes = Unicode ? Utf16Units(text) : std::string(text ? text : "");
    SetText(result, Hash(bytes.data(), bytes.size()));
}

// A file of the save area first, then of the bundle; the empty text when it is nowhere.
template <std::string (*Hash)(const void*, size_t)>
BUILTIN(F_HashFile)
{
    UNUSED;
    const char* name = Arg_GetString(args, 0);
    std::string path = name && *name ? Path_ResolveExisting(name) : std::string();
    int64_t size = 0;
    uint8_t* data = path.empty() ? nullptr : LoadSave_ReadFile(path, &size);
    // The empty answer covers an empty name, a name found nowhere and a file that cannot be read.
    if (!data) return SetText(result, "");
    SetText(result, Hash(data, size_t(size)));
    // The buffer belongs to this function once read, and may go only after the hash has used it.
    MemFree(data);
}

// Plain names for the template instances. Written directly as a P or U argument,
// F_HashString<Md5Hex, false> would be split at its comma by the preprocessor.
constexpr BuiltinFn F_Md5Utf8 = F_HashString<Md5Hex, false>;
constexpr BuiltinFn F_Md5Unicode = F_HashString<Md5Hex, true>;
constexpr BuiltinFn F_Sha1Utf8 = F_HashString<Sha1Hex, false>;
constexpr BuiltinFn F_Sha1Unicode = F_HashString<Sha1Hex, true>;
constexpr BuiltinFn F_Md5File = F_HashFile<Md5Hex>;
constexpr BuiltinFn F_Sha1File = F_HashFile<Sha1Hex>;

// ---- analytics and tiles ----
BUILTIN(F_AnalyticsEventExt)
{
    UNUSED;
    if (argc > 0) (void)Arg_GetString(args, 0);
    // Pairs start after the event name. With four arguments, 1 and 2 are checked as a pair and the
    // lone argument 3 is not looked at.
    for (int i = 1; i + 1 < argc; i += 2)
        if (!IsString(args, argc, i) || !IsReal(args, argc, i + 1))
            return Error_Show("malformed analytics parameter must be string, number pair", false);
}
BUILTIN(F_TileCycleImages)
{
    UNUSED;
    if (argc >= 1 && argc <= 9 && IsString(args, argc, 0)) {
        g_TraceConsole->Output("Windows Phone functionality not supported on this platform\n");
    } else {
        g_TraceConsole->Output("incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
        Error_Report("Illegal argument count", false);
    }
    Value_SetReal(result, 0);
}

// ---- release mode, application surface, relaunch ----
BUILTIN(F_ReleaseMode)
{
    UNUSED;
    DsGrid_SetReleaseMode(Arg_GetReal(args, 0) < 0.5);
}
BUILTIN(F_ApplicationGetPosition)
{
    UNUSED;
    int32_t r[4];
    AppSurface_GetDrawRect(&r[0], &r[1], &r[2], &r[3]);
    // The old value has to be let go before the fields below overwrite it, or what it refers to
    // would be lost.
    Value_Release(result);
    result.arr = Array_Create(&result);
    result.flags = 0;
    // The kind is set before the elements are stored, since Array_SetElement is handed result
    // itself and needs to find an array there. The four elements are left, top, right and bottom.
    result.kind = VALUE_ARRAY;
    Array_ResizeRows(result.arr, 1);
    for (int i = 0; i < 4; ++i) Array_SetElement(result, Value_Real(r[i]), i);
}
// Notes what to start next and returns; nothing is launched here. A later call replaces a request
// that has not been taken yet, and an empty game name leaves it alone.
BUILTIN(F_PlayerRun)
{
    UNUSED;
    const char* game = Arg_GetString(args, 0);
    const char* folder = Arg_GetString(args, 1);
    if (!game || !*game) return;
    // A file in the save area wins over one of the same name in the bundle. A name found in
    // neither is resolved as a save-area path.
    bool bundled = !LoadSave_SaveFileExists(game) && LoadSave_BundleFileExists(game);
    s_RelaunchGame = bundled ? Path_ResolveRead(game) : Path_ResolveWrite(game);
    s_RelaunchFolder = folder && *folder ? Path_ResolveWrite(folder) : std::string();
    s_RelaunchPending = !s_RelaunchGame.empty();
}
BUILTIN(F_PlayerRestarted) { UNUSED; Value_SetReal(result, PlatformFamily_Restarts() > 0 ? 1 : 0); }
BUILTIN(F_PlayerLaunchArgs) { UNUSED; SetText(result, g_CommandLine.launchArgument); }

// ---- the table ----
struct PlatformRow {
    const char* name;
    int count;
    bool flag;
    const char* reads;
    char answer;
    const char* line;
    BuiltinFn handler;
};

// The .inc file is included twice, each time with one of P and U producing rows and the other
// producing nothing, so one list fills two tables and keeps its order in both.
#define P(name, count, flag, reads, answer, line, fn) {name, count, flag != 0, reads, answer, line, fn},
#define U(...)
constexpr PlatformRow kRows[] = {
#include "services/platform_builtins.inc"
};
#undef P
#undef U
#define P(...)
#define U(name, count, flag, reads, answer, line, fn) {name, count, flag != 0, reads, answer, line, fn},
constexpr PlatformRow kPushRows[] = {
#include "services/platform_builtins.inc"
};
#undef P
#undef U

// Takes exactly one argument, of the kind the row's first letter names. Both outcomes answer 0;
// they differ in the console line.
void TileAnswer(const PlatformRow& row, RValue& result, int argc, RValue* args)
{
    bool text = argc == 1 && Value_Kind(args[0]) == VALUE_STRING;
    bool real = argc == 1 && Value_Kind(args[0]) == VALUE_REAL;
    if ((row.reads[0] == 's' && text) || (row.reads[0] == 'r' && real))
        g_TraceConsole->Output("Windows Phone functionality not supported on this platform\n");
    else g_TraceConsole->Output("incorrect arguments to %s( %s )\n", row.name, row.line);
    Value_SetReal(result, 0);
}

void RunRow(const PlatformRow& row, RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    const char* reads = row.reads;
    // "!sr" demands exactly two arguments, a string and then a number. Without the mark, fewer or
    // more are let through and the checks are left to the reads below.
    if (*reads == '!') {
        ++reads;
        if (argc != int(strlen(reads))) return Error_Report("Illegal argument count", false);
        for (int i = 0; reads[i]; ++i) {
            bool fits = reads[i] == 's' ? Value_Kind(args[i]) == VALUE_STRING : Arg_IsNumber(args[i]);
            if (!fits) return Error_Report("Illegal argument type", false);
        }
    }
    // Handlers read their own arguments, so they are called before the loop that reads on behalf
    // of the fixed answers.
    if (row.answer == 'W') return row.handler(result, self, other, argc, args);
    // A tile tests its argument's kind itself and answers a wrong one with its console line.
    if (row.answer == 'T') return TileAnswer(row, result, argc, args);
    // Read what the service would use elsewhere, so wrong kinds are still reported; never past
    // the arguments given.
    for (int i = 0; reads[i] && i < argc; ++i) {
        if (reads[i] == 's') (void)Arg_GetString(args, i);
        else if (reads[i] == 'r') (void)Arg_GetReal(args, i);
        else if (reads[i] == 'i') (void)Arg_GetInt32(args, i);
    }
    // Passed through "%s" so that a percent sign in the line is printed and not taken as a format.
    if (*row.line) g_TraceConsole->Output("%s", row.line);
    switch (row.answer) {
    case '0': Value_SetReal(result, 0); break;
    case '1': Value_SetReal(result, 1); break;
    case '-': Value_SetReal(result, -1); break;
    case 'e': SetText(result, ""); break;
    case 'I': SetText(result, "IDLE"); break;
    case 'c': Value_SetReal(result, Async_PeekRequestId()); break;
    default: break;   // 'n': the caller's preset stays
    }
}

// A registered function gets no hint of which row it serves, so the row's index is baked in as a
// template argument and every row has its own entry point.
template <const PlatformRow* Rows, size_t I>
void RowEntry(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RunRow(Rows[I], result, self, other, argc, args);
}

// Expands to one BuiltinRow per index, so the names are registered in the order of the .inc file.
template <const PlatformRow* Rows, size_t... I>
void RegisterRows(std::index_sequence<I...>)
{
    const BuiltinRow table[] = {{Rows[I].name, &RowEntry<Rows, I>, Rows[I].count, Rows[I].flag}...};
    Function_AddTable(table, int(sizeof...(I)));
}

int s_Restarts = 0;

}  // namespace

int PlatformFamily_Restarts() { return s_Restarts; }
void PlatformFamily_NoteRestart() { ++s_Restarts; }

// Hands a request over once: the flag is cleared here, so the next call returns false until
// F_PlayerRun sets it again. Both pointers must be valid when a request is pending, and are left
// untouched otherwise. The folder is empty when none was given.
bool PlatformFamily_TakeRelaunch(std::string* game, std::string* folder)
{
    if (!s_RelaunchPending) return false;
    s_RelaunchPending = false;
    *game = s_RelaunchGame;
    *folder = s_RelaunchFolder;
    return true;
}
bool PlatformFamily_RelaunchPending() { return s_RelaunchPending; }

// Counts the rows of both tables, whether or not they have been registered yet.
size_t PlatformFamily_NameCount() { return std::size(kRows) + std::size(kPushRows); }

void Zelto_RegisterBuiltins()
{
    AchievementQueue_Clear();
    AchievementCache_Load();
    // While this stays false, the achievement posts above queue nothing and F_AchievementAvailable
    // answers 0.
    g_AchievementsLoggedOn = false;
    RegisterRows<kRows>(std::make_index_sequence<std::size(kRows)>());
    JS_RegisterInternalFunctions();
}

// Registers the rows marked U, which Zelto_RegisterBuiltins leaves out; until this runs, their
// names are not added from here.
void InitPushFunctions()
{
    g_TraceConsole->Output("InitPushFunctions...");
    RegisterRows<kPushRows>(std::make_index_sequence<std::size(kPushRows)>());
}
