/*
 * Connects the script-visible global variables to engine state through pairs of getter and setter
 * functions, and also keeps the game's working directory. A table ties each name to its pair, and
 * registration walks it in order after the instance variables have been added. Getters write their
 * answer into an output value; setters convert the incoming value first and then store it, pass it
 * to another subsystem or drop it. Most of the state lives elsewhere, in the current room, the run
 * globals and the input layer, so room-based accessors must cope with there being no room. A
 * separate list of names answers whether a name is a global built-in, without consulting the
 * registered table.
 */
#include "platform/os_services.h"
#include "platform/main_window.h"
#include "world/global_variables.h"
#include "assets/background.h"
#include "files/date_time.h"
#include "files/file_system.h"
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include "core/array.h"
#include "core/console.h"
#include "core/maths.h"
#include "core/timing.h"
#include "core/value.h"
#include "core/utf8.h"
#include "core/value_convert.h"
#include "core/variables.h"
#include "graphics/surface.h"
#include "graphics/view_map.h"
#include "platform/paths.h"
#include "script/vm_arguments.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/frame_tick.h"
#include "world/game_data.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/instance_variables.h"
#include "world/object.h"
#include "world/room.h"
#include "world/room_draw.h"
#include "world/room_table.h"
#include "world/run_commands.h"
#include "world/run_globals.h"

namespace {

// Either empty or a path that still ends in its separator.
std::string s_workingDirectory;
// Kept apart from the string because an empty directory is also a valid outcome of
// WorkingDirectory_Init.
bool s_workingDirectorySet = false;

double In(const RValue* in) { return Value_ToRealOrBool(*in); }

// Rounds to an integer before comparing, so a value is true when it rounds to 1 or more: 0.7 is
// true, 0.3 and -1 are false.
bool BoolSet(const RValue* in) { return Math_RoundSaturated(In(in)) > 0.5; }

// Returns true so that a getter can store its answer and report success in one statement.
bool Out(RValue* out, double value)
{
    Value_SetReal(*out, value);
    return true;
}
// A null text is stored as the empty text, so callers may pass on a pointer that can be null.
bool OutText(RValue* out, const char* text)
{
    Value_SetString(*out, text ? text : "");
    return true;
}

// An index of an [8] variable outside 0..7 (or the no-index mark) is treated as 0.
int Slot(int32_t index) { return index >= 0 && index < 8 ? index : 0; }

// The two macros fix the signatures that the table's function pointers need. Accessors that take
// no notice of the instance or the index still have to declare both, and UNUSED keeps the compiler
// quiet about them.
#define GETTER(name) bool name(CInstance* self, int32_t index, RValue* out)
#define SETTER(name) bool name(CInstance* self, int32_t index, RValue* in)
#define UNUSED (void)self, (void)index

GETTER(GV_Room) { UNUSED; return Out(out, CurrentRoomIndex); }
// Assigning room is a request rather than a store: the rounded number goes to Command_RoomGoto,
// and CurrentRoomIndex is not written here.
SETTER(SV_Room) { UNUSED; Command_RoomGoto(Math_RoundSaturated(In(in))); return true; }
GETTER(GV_RoomFirst) { UNUSED; return Out(out, Room_First()); }
GETTER(GV_RoomLast) { UNUSED; return Out(out, Room_Last()); }
GETTER(GV_TransitionKind) { UNUSED; return Out(out, g_Run.transitionKind); }
SETTER(SV_TransitionKind)
{
    UNUSED;
    g_Run.transitionKind = Math_RoundSaturated(In(in));
    g_TraceConsole->Output(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn SV_TransitionKind() .\n");
    // Overwrites the value stored above, so the field holds 0 after an assignment whatever number
    // the script gave.
    g_Run.transitionKind = 0;
    return true;
}
GETTER(GV_Zero) { UNUSED; return Out(out, 0); }
// Accepts the value and drops it while reporting success. Paired with GV_Zero, it makes
// transition_steps assignable although it still reads 0.
SETTER(SV_Ignore) { UNUSED; (void)in; return true; }
GETTER(GV_Score) { UNUSED; return Out(out, g_Run.score); }
SETTER(SV_Score) { UNUSED; g_Run.score = Math_RoundSaturated(In(in)); return true; }
GETTER(GV_Lives) { UNUSED; return Out(out, g_Run.lives); }
SETTER(SV_Lives)
{
    UNUSED;
    int32_t old = g_Run.lives;
    g_Run.lives = Math_RoundSaturated(In(in));
    // The event fires only on the step from above 0 to below 1: going from 1 to 0 triggers it,
    // going on from 0 to -1 does not. The new count is stored first, so code run by the event
    // already reads it.
    if (old > 0 && g_Run.lives < 1) Event_PerformAll(EVENT_OTHER, 6);
    return true;
}
GETTER(GV_Health) { UNUSED; return Out(out, g_Run.health); }
SETTER(SV_Health)
{
    UNUSED;
    double old = g_Run.health;
    g_Run.health = In(in);
    // Works like the lives check but on an unrounded value: dropping from 10 to 0.5 fires nothing,
    // and dropping from 0.5 to 0 fires the event. Setting it to 0 again stays silent because the
    // old value is no longer positive.
    if (old > 0 && g_Run.health <= 0) Event_PerformAll(EVENT_OTHER, 9);
    return true;
}
GETTER(GV_GameId) { UNUSED; return Out(out, g_GameData.gameId); }
GETTER(GV_GameGuid) { UNUSED; return OutText(out, ""); }
GETTER(GV_GameDisplayName)
{
    UNUSED;
    return OutText(out, g_GameData.hasDisplayName ? g_GameData.displayName.c_str() : "Made with Morvane");
}
GETTER(GV_GameProjectName) { UNUSED; return OutText(out, g_GameData.gameName.c_str()); }
GETTER(GV_GameSaveId) { UNUSED; return OutText(out, Platform_GetSavePrePend().c_str()); }
GETTER(GV_WorkingDirectory) { UNUSED; return OutText(out, s_workingDirectory.c_str()); }
GETTER(GV_ProgramDirectory)
{
    UNUSED;
    std::string path = Platform_GetExecutablePath();
    // Cuts at the last separator of either style and leaves the separator out, unlike
    // working_directory, which keeps it: /opt/demo/run gives /opt/demo. A path without a separator
    // gives an empty text.
    size_t slash = path.find_last_of("/\\");
    return OutText(out, slash == std::string::npos ? "" : path.substr(0, slash).c_str());
}
// The sense is inverted: debug_mode reads 0 when the lowest bit of debugFlag is set and 1 when it
// is clear.
GETTER(GV_DebugMode) { UNUSED; return Out(out, (g_GameData.debugFlag & 1) ? 0 : 1); }
GETTER(GV_PointerInvalid) { UNUSED; *out = Value_Ptr(reinterpret_cast<void*>(intptr_t(-1))); return true; }
GETTER(GV_PointerNull) { UNUSED; *out = Value_Ptr(nullptr); return true; }
GETTER(GV_Undefined) { UNUSED; Value_SetUndefined(*out); return true; }
GETTER(GV_Null)
{
    UNUSED;
    // Payload, flags and kind are all written, so nothing of the value previously held in out
    // shows through.
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_NULL;
    return true;
}
GETTER(GV_ArgumentRelative) { UNUSED; return Out(out, g_ArgumentRelative ? 1 : 0); }

GETTER(GV_InstanceCount) { UNUSED; return Out(out, CurrentRoom ? CurrentRoom->activeInstances.count : 0); }
GETTER(GV_InstanceId)
{
    (void)self;
    if (index == ARRAY_INDEX_NONE) index = 0;   // instance_id without an index is instance_id[0]
    // The count check also protects the walk below, which follows next pointers without testing
    // for null; the count must therefore agree with the links.
    if (CurrentRoom && index >= 0 && index < CurrentRoom->activeInstances.count) {
        // Read for 0, 1, 2, ... in a loop: each read goes on from the one before while the list
        // is as it was (no instance linked, unlinked or freed since).
        static struct {
            uint64_t stamp = 0;
            const RoomInstanceList* list = nullptr;
            int32_t index = 0;
            CInstance* instance = nullptr;
        } s_place;
        const RoomInstanceList* list = &CurrentRoom->activeInstances;
        // Resuming needs the same list, an unchanged stamp and a target that is not behind the
        // saved place, because the walk only goes forward. After reading index 4, index 5 costs
        // one step, while index 2 starts again from the first instance and takes two. The initial
        // null list can never match, so the very first read starts at the head.
        const bool resume = s_place.list == list && s_place.stamp == InstanceWalkStamp && s_place.index <= index;
        CInstance* i = resume ? s_place.instance : list->first;
        for (int32_t n = resume ? s_place.index : 0; n < index; ++n) i = i->next;
        // Saved after every successful read, so a full loop over n instances takes about n steps
        // in total instead of walking from the head each time.
        s_place = {InstanceWalkStamp, list, index, i};
        return Out(out, i->id);
    }
    // Reached without a room, or with an index that is negative or past the last active instance.
    return Out(out, -4);
}

// Room fields: a getter and setter for each, read from the current room (0 without one).
template <class T, T CRoom::*Field> GETTER(GV_RoomField)
{
    UNUSED;
    return Out(out, CurrentRoom ? double(CurrentRoom->*Field) : 0.0);
}
// The field is a template argument, so each instantiation is an ordinary function whose address
// fits a table row. Without a room the assignment is dropped but still reported as handled.
template <int32_t CRoom::*Field> SETTER(SV_RoomInt)
{
    UNUSED;
    if (CurrentRoom) CurrentRoom->*Field = Math_RoundSaturated(In(in));
    return true;
}
template <bool CRoom::*Field> SETTER(SV_RoomBool)
{
    UNUSED;
    if (CurrentRoom) CurrentRoom->*Field = BoolSet(in);
    return true;
}
SETTER(SV_RoomSpeed)
{
    UNUSED;
    int32_t n = Math_RoundSaturated(In(in));
    // The test comes after rounding, so 0.3 is refused as 0. It also comes before the room check,
    // so a bad speed is reported even when there is no room. The false result tells the caller
    // that the assignment did not take place.
    if (n < 1) {
        Error_Report("Trying to set the room speed to a value <= 0.", false);
        return false;
    }
    if (CurrentRoom) CurrentRoom->speed = n;
    return true;
}
GETTER(GV_BackgroundColour) { UNUSED; return Out(out, CurrentRoom ? double(CurrentRoom->colour) : 0.0); }
SETTER(SV_BackgroundColour)
{
    UNUSED;
    // The signed result is reinterpreted as unsigned, so assigning -1 stores 4294967295, and
    // background_colour reads back that large number.
    if (CurrentRoom) CurrentRoom->colour = uint32_t(Math_RoundSaturated(In(in)));
    return true;
}
GETTER(GV_RoomCaption) { UNUSED; return OutText(out, CurrentRoom ? CurrentRoom->caption : ""); }
SETTER(SV_RoomCaption)
{
    UNUSED;
    if (!CurrentRoom) return true;
    // A value of another kind is not converted to text; SetCaption receives null for it.
    CurrentRoom->SetCaption(Value_Kind(*in) == VALUE_STRING ? Value_GetCString(*in) : nullptr);
    return true;
}

// Background and view slots [8].
template <class T, T RoomBackground::*Field> GETTER(GV_Background)
{
    (void)self;
    // The slot entry is followed without a null test, so a current room must have an object in
    // each of its eight background slots. The same holds for the other background accessors.
    return Out(out, CurrentRoom ? double(CurrentRoom->backgrounds[Slot(index)]->*Field) : 0.0);
}
// A slot's blend colour reads back as the signed integer it was given (-1 stays -1); only
// background_colour reads as an unsigned value.
GETTER(GV_BackgroundBlend)
{
    (void)self;
    return Out(out, CurrentRoom ? double(int32_t(CurrentRoom->backgrounds[Slot(index)]->blend)) : 0.0);
}
// The size of the background the slot shows, 0 when it names none.
template <bool Height> GETTER(GV_BackgroundSize)
{
    (void)self;
    // Without a room the lookup is skipped, so that case and an unknown background both end up as
    // null and read 0. The slot's own scale factors are not applied to the size.
    const CBackground* b = CurrentRoom ? Background_Get(CurrentRoom->backgrounds[Slot(index)]->index) : nullptr;
    return Out(out, b ? double(Height ? b->GetHeight() : b->GetWidth()) : 0.0);
}
template <class T, T RoomBackground::*Field> SETTER(SV_Background)
{
    (void)self;
    if (!CurrentRoom) return true;
    T& field = CurrentRoom->backgrounds[Slot(index)]->*Field;
    // The field's type picks the conversion: a bool goes through BoolSet, a float keeps its
    // fraction, and the rest are rounded. So background_x = 2.5 stays 2.5. For the unsigned blend
    // field, -1 wraps to 4294967295, which GV_BackgroundBlend turns back into -1.
    if constexpr (std::is_same_v<T, bool>) field = BoolSet(in);
    else if constexpr (std::is_same_v<T, float>) field = float(In(in));
    else field = T(Math_RoundSaturated(In(in)));
    return true;
}
template <class T, T RoomView::*Field> GETTER(GV_View)
{
    (void)self;
    // As with backgrounds, a current room must have all eight view entries filled, because the
    // pointer is followed unchecked.
    return Out(out, CurrentRoom ? double(CurrentRoom->views[Slot(index)]->*Field) : 0.0);
}
template <class T, T RoomView::*Field> SETTER(SV_View)
{
    (void)self;
    if (!CurrentRoom) return true;
    T& field = CurrentRoom->views[Slot(index)]->*Field;
    // Uses the same choice by type as SV_Background: view_xview accepts fractions, while
    // view_xport is rounded to a whole number.
    if constexpr (std::is_same_v<T, bool>) field = BoolSet(in);
    else if constexpr (std::is_same_v<T, float>) field = float(In(in));
    else field = T(Math_RoundSaturated(In(in)));
    return true;
}

// Game-wide values.
template <class T, T RunGlobals::*Field> GETTER(GV_Run)
{
    UNUSED;
    // The conversion to double lets one template serve both the bool and the integer fields.
    return Out(out, double(g_Run.*Field));
}
template <int32_t RunGlobals::*Field> SETTER(SV_RunInt)
{
    UNUSED;
    g_Run.*Field = Math_RoundSaturated(In(in));
    return true;
}
template <bool RunGlobals::*Field> SETTER(SV_RunBool)
{
    UNUSED;
    g_Run.*Field = BoolSet(in);
    return true;
}
SETTER(SV_ShowScore)
{
    UNUSED;
    // Raised on every assignment, even when the value stays the same. This extra flag is why
    // show_score has its own setter while show_lives and show_health share SV_RunBool.
    g_Run.scoreCaptionChanged = true;
    g_Run.showScore = BoolSet(in);
    return true;
}
template <std::optional<std::string> RunGlobals::*Field> GETTER(GV_Caption)
{
    UNUSED;
    const auto& caption = g_Run.*Field;
    // A caption that was never set reads as empty text, so a script cannot tell it from one set to
    // the empty text.
    return OutText(out, caption ? caption->c_str() : "");
}
template <std::optional<std::string> RunGlobals::*Field> SETTER(SV_Caption)
{
    UNUSED;
    // Only text is taken. Another kind leaves the caption as it was, whereas room_caption passes
    // null on in that case.
    if (Value_Kind(*in) == VALUE_STRING) g_Run.*Field = std::string(Value_GetCString(*in));
    return true;
}

GETTER(GV_ViewCurrent) { UNUSED; return Out(out, g_RoomDraw.currentView); }
// The surface the room pass draws into, as the pass (or a device reset freeing it) left it.
GETTER(GV_ApplicationSurface) { UNUSED; return Out(out, g_ApplicationSurfaceId); }
GETTER(GV_Fps) { UNUSED; return Out(out, g_FrameTiming.fps); }
GETTER(GV_FpsReal) { UNUSED; return Out(out, double(g_FrameTiming.fpsReal)); }
GETTER(GV_CurrentTime) { UNUSED; return Out(out, double(Timing_GetMicros() / 1000)); }
template <int Part> GETTER(GV_Date)
{
    UNUSED;
    struct tm t = Date_CurrentTime();
    // The C library counts years from 1900 and months from 0, hence the two corrections: a tm_year
    // of 100 reads as 2000 and a tm_mon of 0 as month 1. The weekday is passed on as it is, 0 for
    // Sunday. Part indexes this array, so its order must match the GV_Date rows. Each read takes
    // the time anew, so two variables read in turn can fall on either side of a change of minute
    // or day.
    const int values[] = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday, t.tm_hour, t.tm_min, t.tm_sec};
    return Out(out, values[Part]);
}
GETTER(GV_EventType) { UNUSED; return Out(out, g_ErrorContext.eventType); }
GETTER(GV_EventNumber) { UNUSED; return Out(out, g_ErrorContext.eventNumber); }
GETTER(GV_EventObject) { UNUSED; return Out(out, g_ErrorContext.objectIndex); }
GETTER(GV_ErrorOccurred) { UNUSED; return Out(out, g_ErrorOccurredVariable ? 1 : 0); }
SETTER(SV_ErrorOccurred)
{
    UNUSED;
    // Compares the unrounded number, unlike BoolSet, so exactly 0.5 already counts as true.
    g_ErrorOccurredVariable = In(in) >= 0.5;
    return true;
}
// The platform's answers: os_type 0 (as the engine has always reported), no device, the
// kernel version, not a browser, and the window's client size.
GETTER(GV_OsType) { UNUSED; return Out(out, 0); }
GETTER(GV_OsDevice) { UNUSED; return Out(out, -1); }
GETTER(GV_OsVersion) { UNUSED; return Out(out, OS_GetVersion()); }
GETTER(GV_OsBrowser) { UNUSED; return Out(out, -1); }
GETTER(GV_BrowserWidth) { UNUSED; return Out(out, Window_GetClientWidth()); }
GETTER(GV_BrowserHeight) { UNUSED; return Out(out, Window_GetClientHeight()); }
GETTER(GV_TempDirectory)
{
    UNUSED;
    Value_SetString(*out, File_GetTempDirectory());
    return true;
}

GETTER(GV_ErrorLast)
{
    UNUSED;
    // Copies the stored value only while it is text; in any other state the variable reads as
    // empty text.
    if (Value_Kind(g_ErrorLast) == VALUE_STRING) Value_CopyInto(*out, g_ErrorLast);
    else Value_SetString(*out, "");
    return true;
}
SETTER(SV_ErrorLast)
{
    UNUSED;
    // A value that is not text is ignored, and the previous message stays in place.
    if (Value_Kind(*in) == VALUE_STRING) Value_Assign(g_ErrorLast, *in);
    return true;
}

GETTER(GV_MouseButton) { UNUSED; return Out(out, IO_MouseButton(0)); }
GETTER(GV_MouseX) { UNUSED; return Out(out, Mouse_GetRoomX(0)); }
GETTER(GV_MouseY) { UNUSED; return Out(out, Mouse_GetRoomY(0)); }
SETTER(SV_MouseButton)
{
    UNUSED;
    int32_t b = Math_RoundSaturated(In(in));
    // Only buttons 1 to 3 are passed on. Other numbers, 0 included, are ignored without an error,
    // so assigning 0 does not clear the button.
    if (b >= 1 && b <= 3) IO_SetButton(b, 0);
    return true;
}
GETTER(GV_MouseLastButton) { UNUSED; return Out(out, IO_GetLastButton(0)); }
SETTER(SV_MouseLastButton)
{
    UNUSED;
    int32_t b = Math_RoundSaturated(In(in));
    if (b >= 1 && b <= 3) IO_SetLastButton(b, 0);
    return true;
}
GETTER(GV_KeyboardKey) { UNUSED; return Out(out, IO_GetKey()); }
SETTER(SV_KeyboardKey)
{
    UNUSED;
    int32_t k = Math_RoundSaturated(In(in));
    // Numbers outside 0 to 255 are dropped silently, and the current key stays as it was.
    if (k >= 0 && k <= 255) IO_SetKey(k);
    return true;
}
GETTER(GV_KeyboardLastKey) { UNUSED; return Out(out, IO_GetLastKey()); }
SETTER(SV_KeyboardLastKey)
{
    UNUSED;
    IO_SetLastKey(Math_RoundSaturated(In(in)));
    return true;
}
GETTER(GV_KeyboardString) { UNUSED; return OutText(out, IO_GetKeyboardString()); }
// Text-entry screens assign it (often the empty text); another kind clears it.
SETTER(SV_KeyboardString)
{
    UNUSED;
    // The mask leaves only the kind bits for the comparison. The pointer test makes a text value
    // without storage count as no text, so in->str is not followed when null.
    const bool text = (in->kind & KIND_MASK) == VALUE_STRING && in->str;
    IO_SetKeyboardString(text ? in->str->text : nullptr);
    return true;
}
GETTER(GV_KeyboardLastChar)
{
    UNUSED;
    // Zero-filled so that the encoded bytes are followed by a terminator: a 16-bit unit needs at
    // most three bytes in UTF-8. When no character was typed, nothing is written and the text
    // stays empty. The encoder gets the address of a separate cursor, so bytes still marks the
    // start.
    char bytes[8] = {};
    char* cursor = bytes;
    // Half of a surrogate pair (the last unit of a character typed beyond the basic plane) is
    // no character of its own: it reads as U+FFFD, as in keyboard_string.
    if (uint16_t unit = IO_GetLastChar())
        UTF8_Encode(&cursor, unit >= 0xD800 && unit < 0xE000 ? UTF8_REPLACEMENT : unit);
    return OutText(out, bytes);
}
// The first character of the text, decoded: a first byte alone would turn "é" into "Ã".
SETTER(SV_KeyboardLastChar)
{
    UNUSED;
    // Another kind or an empty text leaves the last character unchanged, in contrast to
    // keyboard_string, which is cleared by a value of another kind.
    if ((in->kind & KIND_MASK) != VALUE_STRING || !in->str || !in->str->text[0]) return true;
    const char* cursor = in->str->text;
    uint32_t cp = UTF8_Decode(&cursor);
    // The last character is held as a single 16-bit unit. Without the check, U+1F600 would be cut
    // down to 0xF600, an unrelated character; it is stored as the replacement character instead.
    IO_SetLastChar(uint16_t(cp > 0xFFFF ? UTF8_REPLACEMENT : cp));
    return true;
}

// One variable: its script name and its two accessors. The setter is null where no assignment
// function is offered, and the null is passed to registration as it is.
struct Row {
    const char* name;
    VariableGetter getter;
    VariableSetter setter;
};

// BG and VIEW each expand to a getter and a setter, so their rows show two columns but fill all
// three members. ROOMF and RUN give only the getter, because those rows name their setter
// separately.
#define ROOMF(T, f) GV_RoomField<T, &CRoom::f>
#define BG(T, f) GV_Background<T, &RoomBackground::f>, SV_Background<T, &RoomBackground::f>
#define VIEW(T, f) GV_View<T, &RoomView::f>, SV_View<T, &RoomView::f>
#define RUN(T, f) GV_Run<T, &RunGlobals::f>

// Rows are registered from top to bottom. Keep argument0 to argument15 together and in number
// order, since only the position of argument0 is recorded. Both spellings of the colour variables
// use the same accessors, so they read and write one field.
const Row kRows[] = {
    {"argument_relative", GV_ArgumentRelative, nullptr},
    {"argument", GV_Argument, SV_Argument},
    {"argument0", g_ArgumentNGetters[0], g_ArgumentNSetters[0]},
    {"argument1", g_ArgumentNGetters[1], g_ArgumentNSetters[1]},
    {"argument2", g_ArgumentNGetters[2], g_ArgumentNSetters[2]},
    {"argument3", g_ArgumentNGetters[3], g_ArgumentNSetters[3]},
    {"argument4", g_ArgumentNGetters[4], g_ArgumentNSetters[4]},
    {"argument5", g_ArgumentNGetters[5], g_ArgumentNSetters[5]},
    {"argument6", g_ArgumentNGetters[6], g_ArgumentNSetters[6]},
    {"argument7", g_ArgumentNGetters[7], g_ArgumentNSetters[7]},
    {"argument8", g_ArgumentNGetters[8], g_ArgumentNSetters[8]},
    {"argument9", g_ArgumentNGetters[9], g_ArgumentNSetters[9]},
    {"argument10", g_ArgumentNGetters[10], g_ArgumentNSetters[10]},
    {"argument11", g_ArgumentNGetters[11], g_ArgumentNSetters[11]},
    {"argument12", g_ArgumentNGetters[12], g_ArgumentNSetters[12]},
    {"argument13", g_ArgumentNGetters[13], g_ArgumentNSetters[13]},
    {"argument14", g_ArgumentNGetters[14], g_ArgumentNSetters[14]},
    {"argument15", g_ArgumentNGetters[15], g_ArgumentNSetters[15]},
    {"argument_count", GV_ArgumentCount, nullptr},
    {"debug_mode", GV_DebugMode, nullptr},
    {"pointer_invalid", GV_PointerInvalid, nullptr},
    {"pointer_null", GV_PointerNull, nullptr},
    {"undefined", GV_Undefined, nullptr},
    {"null", GV_Null, nullptr},
    {"room", GV_Room, SV_Room},
    {"room_first", GV_RoomFirst, nullptr},
    {"room_last", GV_RoomLast, nullptr},
    {"transition_kind", GV_TransitionKind, SV_TransitionKind},
    {"transition_steps", GV_Zero, SV_Ignore},
    {"score", GV_Score, SV_Score},
    {"lives", GV_Lives, SV_Lives},
    {"health", GV_Health, SV_Health},
    {"game_id", GV_GameId, nullptr},
    {"game_guid", GV_GameGuid, nullptr},
    {"game_display_name", GV_GameDisplayName, nullptr},
    {"game_project_name", GV_GameProjectName, nullptr},
    {"game_save_id", GV_GameSaveId, nullptr},
    {"working_directory", GV_WorkingDirectory, nullptr},
    {"program_directory", GV_ProgramDirectory, nullptr},
    {"instance_count", GV_InstanceCount, nullptr},
    {"instance_id", GV_InstanceId, nullptr},
    {"room_width", ROOMF(int32_t, width), SV_RoomInt<&CRoom::width>},
    {"room_height", ROOMF(int32_t, height), SV_RoomInt<&CRoom::height>},
    {"room_caption", GV_RoomCaption, SV_RoomCaption},
    {"room_speed", ROOMF(int32_t, speed), SV_RoomSpeed},
    {"room_persistent", ROOMF(bool, persistent), SV_RoomBool<&CRoom::persistent>},
    {"background_color", GV_BackgroundColour, SV_BackgroundColour},
    {"background_colour", GV_BackgroundColour, SV_BackgroundColour},
    {"background_showcolor", ROOMF(bool, showColour), SV_RoomBool<&CRoom::showColour>},
    {"background_showcolour", ROOMF(bool, showColour), SV_RoomBool<&CRoom::showColour>},
    {"background_visible", BG(bool, visible)},
    {"background_foreground", BG(bool, foreground)},
    {"background_index", BG(int32_t, index)},
    {"background_x", BG(float, x)},
    {"background_y", BG(float, y)},
    {"background_htiled", BG(bool, htiled)},
    {"background_vtiled", BG(bool, vtiled)},
    {"background_xscale", BG(float, xscale)},
    {"background_yscale", BG(float, yscale)},
    {"background_hspeed", BG(float, hspeed)},
    {"background_vspeed", BG(float, vspeed)},
    {"background_blend", GV_BackgroundBlend, SV_Background<uint32_t, &RoomBackground::blend>},
    {"background_alpha", BG(float, alpha)},
    {"background_width", GV_BackgroundSize<false>, nullptr},
    {"background_height", GV_BackgroundSize<true>, nullptr},
    {"view_enabled", ROOMF(bool, viewsEnabled), SV_RoomBool<&CRoom::viewsEnabled>},
    {"view_current", GV_ViewCurrent, nullptr},
    {"view_visible", VIEW(bool, visible)},
    {"view_xview", VIEW(float, xview)},
    {"view_yview", VIEW(float, yview)},
    {"view_wview", VIEW(float, wview)},
    {"view_hview", VIEW(float, hview)},
    {"view_xport", VIEW(int32_t, xport)},
    {"view_yport", VIEW(int32_t, yport)},
    {"view_wport", VIEW(int32_t, wport)},
    {"view_hport", VIEW(int32_t, hport)},
    {"view_angle", VIEW(float, angle)},
    {"view_hborder", VIEW(int32_t, hborder)},
    {"view_vborder", VIEW(int32_t, vborder)},
    {"view_hspeed", VIEW(int32_t, hspeed)},
    {"view_vspeed", VIEW(int32_t, vspeed)},
    {"view_object", VIEW(int32_t, object)},
    {"view_surface_id", VIEW(int32_t, surface)},
    {"mouse_x", GV_MouseX, nullptr},
    {"mouse_y", GV_MouseY, nullptr},
    {"mouse_button", GV_MouseButton, SV_MouseButton},
    {"mouse_lastbutton", GV_MouseLastButton, SV_MouseLastButton},
    {"keyboard_key", GV_KeyboardKey, SV_KeyboardKey},
    {"keyboard_lastkey", GV_KeyboardLastKey, SV_KeyboardLastKey},
    {"keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar},
    {"keyboard_string", GV_KeyboardString, SV_KeyboardString},
    {"cursor_sprite", RUN(int32_t, cursorSprite), SV_RunInt<&RunGlobals::cursorSprite>},
    {"show_score", RUN(bool, showScore), SV_ShowScore},
    {"show_lives", RUN(bool, showLives), SV_RunBool<&RunGlobals::showLives>},
    {"show_health", RUN(bool, showHealth), SV_RunBool<&RunGlobals::showHealth>},
    {"caption_score", GV_Caption<&RunGlobals::captionScore>, SV_Caption<&RunGlobals::captionScore>},
    {"caption_lives", GV_Caption<&RunGlobals::captionLives>, SV_Caption<&RunGlobals::captionLives>},
    {"caption_health", GV_Caption<&RunGlobals::captionHealth>, SV_Caption<&RunGlobals::captionHealth>},
    {"fps", GV_Fps, nullptr},
    {"fps_real", GV_FpsReal, nullptr},
    {"current_time", GV_CurrentTime, nullptr},
    {"current_year", GV_Date<0>, nullptr},
    {"current_month", GV_Date<1>, nullptr},
    {"current_day", GV_Date<2>, nullptr},
    {"current_weekday", GV_Date<3>, nullptr},
    {"current_hour", GV_Date<4>, nullptr},
    {"current_minute", GV_Date<5>, nullptr},
    {"current_second", GV_Date<6>, nullptr},
    {"event_type", GV_EventType, nullptr},
    {"event_number", GV_EventNumber, nullptr},
    {"event_object", GV_EventObject, nullptr},
    {"event_action", GV_Zero, nullptr},
    {"secure_mode", GV_Zero, nullptr},
    {"error_occurred", GV_ErrorOccurred, SV_ErrorOccurred},
    {"error_last", GV_ErrorLast, SV_ErrorLast},
    {"application_surface", GV_ApplicationSurface, nullptr},
    {"temp_directory", GV_TempDirectory, nullptr},
    {"os_type", GV_OsType, nullptr},
    {"os_device", GV_OsDevice, nullptr},
    {"os_version", GV_OsVersion, nullptr},
    {"os_browser", GV_OsBrowser, nullptr},
    {"browser_width", GV_BrowserWidth, nullptr},
    {"browser_height", GV_BrowserHeight, nullptr},
};

// Maintained by hand and not derived from kRows, so a new row does not appear here by itself. The
// two differ: delta_time and webgl_enabled are listed without a row above, while working_directory
// and null have a row but are not listed. The search is linear, so the order has no effect.
const char* const kGlobalNames[] = {
    "application_surface", "argument", "argument0", "argument1", "argument2", "argument3", "argument4",
    "argument5", "argument6", "argument7", "argument8", "argument9", "argument10", "argument11", "argument12",
    "argument13", "argument14", "argument15", "argument_count", "argument_relative", "async_load",
    "background_alpha", "background_blend", "background_color", "background_colour", "background_foreground",
    "background_height", "background_hspeed", "background_htiled", "background_index", "background_showcolor",
    "background_showcolour", "background_visible", "background_vspeed", "background_vtiled", "background_width",
    "background_x", "background_xscale", "background_y", "background_yscale", "browser_height", "browser_width",
    "caption_health", "caption_lives", "caption_score", "current_day", "current_hour", "current_minute",
    "current_month", "current_second", "current_time", "current_weekday", "current_year", "cursor_sprite",
    "debug_mode", "delta_time", "display_aa", "error_last", "error_occurred", "event_action", "event_number",
    "event_object", "event_type", "fps", "fps_real", "game_display_name", "game_id", "game_project_name",
    "game_save_id", "morvane_version", "health", "instance_count", "instance_id", "keyboard_key",
    "keyboard_lastchar", "keyboard_lastkey", "keyboard_string", "lives", "mouse_button", "mouse_lastbutton",
    "mouse_x", "mouse_y", "os_browser", "os_device", "os_type", "os_version", "pointer_invalid", "pointer_null",
    "program_directory", "room", "room_caption", "room_first", "room_height", "room_last", "room_persistent",
    "room_speed", "room_width", "score", "secure_mode", "show_health", "show_lives", "show_score",
    "temp_directory", "transition_color", "transition_kind", "transition_steps", "undefined", "view_angle",
    "view_current", "view_enabled", "view_hborder", "view_hport", "view_hspeed", "view_hview", "view_object",
    "view_surface_id", "view_vborder", "view_visible", "view_vspeed", "view_wport", "view_wview", "view_xport",
    "view_xview", "view_yport", "view_yview", "webgl_enabled",
};

}  // namespace

void Variable_RegisterGlobalBuiltIns()
{
    for (const Row& row : kRows) {
        // Takes the count before argument0 is added, so the base is the number of entries that
        // precede it; taken after the call below, it would be one too high. The row is recognised
        // by its getter, not by its name.
        if (row.getter == g_ArgumentNGetters[0]) g_VMArgumentVariableBase = Variable_BuiltInCount();
        Variable_RegisterBuiltIn(row.name, row.getter, row.setter);
    }
}

// The order matters: the shutdown comes before new rows are added, and the instance rows go in
// ahead of the global ones, which is what Variable_EnsureBuiltIns relies on.
void Variable_InitBuiltIns()
{
    Variable_Shutdown();
    Variable_RegisterInstanceBuiltIns();
    Variable_RegisterGlobalBuiltIns();
}

// Can be called repeatedly, as it costs two lookups when both names are found. If either is
// missing, the whole table is rebuilt, not just the absent half.
void Variable_EnsureBuiltIns()
{
    // The instance rows come first and the global rows last: a table holding both ends holds all.
    if (Variable_FindBuiltIn("x") < 0 || Variable_FindBuiltIn("application_surface") < 0) Variable_InitBuiltIns();
}

// Needs an exact, case-sensitive match and gives false for null. It looks only at the fixed list,
// so the answer does not depend on whether registration has run.
bool Variable_IsGlobalBuiltIn(const char* name)
{
    if (!name) return false;
    for (const char* entry : kGlobalNames)
        if (strcmp(entry, name) == 0) return true;
    return false;
}

void WorkingDirectory_Init(const char* gameFile)
{
    // The first call with a path wins until WorkingDirectory_Reset. A null path returns before the
    // flag is set, so it does not use up that one chance.
    if (s_workingDirectorySet || !gameFile) return;
    s_workingDirectorySet = true;
    std::string path = gameFile;
    size_t slash = path.rfind('/');
    // The backslash is tried only when the path has no forward slash at all.
    if (slash == std::string::npos) slash = path.rfind('\\');
    // Keeps the separator so that a file name can be appended directly: /games/demo.dat gives
    // /games/. A bare demo.dat, or a file directly under the root such as /demo.dat, gives an
    // empty directory.
    s_workingDirectory = (slash == std::string::npos || slash == 0) ? "" : path.substr(0, slash + 1);
    // Only a directory that was found is traced; with an empty one the flag above stays set all
    // the same.
    if (!s_workingDirectory.empty()) {
        std::string line(73, '#');
        g_TraceConsole->Output("%s\n", line.c_str());
        g_TraceConsole->Output("####!!!!$$$$$$ pwd - %s\n", s_workingDirectory.c_str());
        g_TraceConsole->Output("%s\n", line.c_str());
    }
}

// The pointer refers to the stored string itself, so it must not be kept across a call to
// WorkingDirectory_Init or WorkingDirectory_Reset.
const char* WorkingDirectory_Get() { return s_workingDirectory.c_str(); }

void WorkingDirectory_Reset()
{
    s_workingDirectory.clear();
    // Clearing the flag as well as the text is what lets the next WorkingDirectory_Init take
    // effect; otherwise it would return early and the directory would stay empty.
    s_workingDirectorySet = false;
}
