// The misc family: performing events, the external-library fronts, debug output, variables by
// name, alarms, the window and clipboard services, and the date_* built-ins.
#include <algorithm>
#include <cmath>
#include <string>
#include "core/args.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/maths.h"
#include "core/maths_builtins.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "core/variables.h"
#include "files/date_time.h"
#include "graphics/debug_overlay.h"
#include "script/errors.h"
#include "services/external.h"
#include "services/window_services.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {

// Shared signature of the handlers the two tables at the end point to. A handler answers by
// writing result; one that returns without doing so leaves in it whatever the caller had put
// there.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Gives the handler `a`, an argument array taken from the local ArgsAtLeast object for at least n
// entries. The pointer belongs to `pad`, so it must not outlive the handler, and reads past a
// short call's real arguments have to go through `a` and not `args`. It declares names, so it can
// appear only once per body.
#define ARGS(n) \
    ArgsAtLeast pad(args, argc, n); \
    RValue* a = pad.args; \
    (void)a; \
    (void)self; \
    (void)other; \
    (void)result

void SetReal(RValue& result, double v) { Value_SetReal(result, v); }

// ---- external libraries ----
constexpr const char* kDefineFailed = "Error defining an external function.";

// The shared end of the external_define forms. A failed definition is reported, yet its -1 is
// still stored, so the script can test the id; ExternalIndex uses the same -1 for an id that names
// no record.
void Define(RValue& result, const char* library, const char* function, int32_t callType, int32_t count, const bool* strings,
            bool stringResult)
{
    int32_t id = External_Define(library, function, callType, count, strings, stringResult);
    if (id == -1) Error_Report(kDefineFailed, false);
    SetReal(result, id);
}

BUILTIN(F_ExternalDefine)
{
    (void)self; (void)other;
    // The argc test comes first so that args[4] is read only when it is there. The count given by
    // the script must match the types that follow it: a call with 7 values needs 2 in args[4].
    if (argc < 5 || Arg_GetInt32(args, 4) != argc - 5) {
        Error_Report("Wrong number of arguments to external_define()", false);
        return;
    }
    int32_t count = argc - 5;
    // Keeps the writes to `strings` below within the array. The count cannot be negative here
    // because argc is at least 5.
    if (count > EXTERNAL_MAX_ARGS) {
        Error_Report("DLL functions can have at most 16 arguments", false);
        return;
    }
    bool strings[EXTERNAL_MAX_ARGS] = {};
    for (int32_t i = 0; i < count; ++i) {
        int32_t type = Arg_GetInt32(args, 5 + i);
        // With up to 4 arguments, type 1 means a string and every other value a real. With more
        // than 4, each type has to be exactly 0, so one odd value refuses the whole definition.
        if (count > 4 && type != 0) {
            Error_Report("DLL functions with more than 4 arguments cannot have string arguments", false);
            return;
        }
        strings[i] = type == 1;
    }
    // Argument order: library, function, call type, result type, count, then the types. The result
    // is a string only for a result type of exactly 1.
    Define(result, Arg_GetString(args, 0), Arg_GetString(args, 1), Arg_GetInt32(args, 2), count, strings,
           Arg_GetInt32(args, 3) == 1);
}

// external_define0 ... external_define8: dll_cdecl, the argument types (forms 1 to 4) between
// the names and the result type.
template <int Count>
BUILTIN(F_ExternalDefineN)
{
    // Up to 4 arguments the script passes two names, Count types and a result type; above that the
    // types are left out and all arguments are reals. So Count 2 reads 5 values with the result
    // type in a[4], and Count 6 reads 3 with it in a[2].
    ARGS(Count <= 4 ? Count + 3 : 3);
    bool strings[EXTERNAL_MAX_ARGS] = {};
    int typed = Count <= 4 ? Count : 0;
    // The four-argument form rounds each type to the nearest integer itself, so 0.6 counts as 1
    // and marks a string; the other forms take the integer that Arg_GetInt32 gives.
    for (int i = 0; i < typed; ++i)
        strings[i] = Count == 4 ? std::lround(Arg_GetReal(a, 2 + i)) == 1 : Arg_GetInt32(a, 2 + i) == 1;
    Define(result, Arg_GetString(a, 0), Arg_GetString(a, 1), 0, Count, strings, Arg_GetInt32(a, 2 + typed) == 1);
}

// The record index external_call names: the real rounded to the nearest integer. A NaN, an
// infinity or a real beyond 32 bits names no record (the argument reader's 0, or a wrapped
// rounding, would call whatever function was defined first).
int32_t ExternalIndex(RValue* args)
{
    // A real is read directly so that a NaN or an infinity reaches the range test unchanged; a NaN
    // fails both comparisons and ends as -1. Halves round away from zero, so 2.5 names record 3.
    // The cast follows the range test because converting a double that does not fit is undefined.
    double id = std::round(Value_Kind(args[0]) == VALUE_REAL ? args[0].real : Arg_GetReal(args, 0));
    return id >= double(INT32_MIN) && id <= double(INT32_MAX) ? int32_t(id) : -1;
}

// Runs one external call for both the counted and the numbered forms. args[0] is the record id and
// the `count` values start at args[1], so the caller must have at least count + 1 entries.
void Call(RValue& result, RValue* args, int32_t count)
{
    // Never more values than the block the library layer reads: a longer call fails like any
    // other failed call.
    if (count < 0 || count > EXTERNAL_CALL_BLOCK) {
        SetReal(result, 0);
        return;
    }
    RValue block[EXTERNAL_CALL_BLOCK];
    for (int32_t i = 0; i < count; ++i) Value_CopyInto(block[i], args[1 + i]);
    // Starts as real 0, which is what the script receives if External_Call leaves it alone.
    RValue value = Value_Real(0);
    External_Call(ExternalIndex(args), count, block, value);
    // Exactly the entries filled above are released, so both loops must keep the same bound.
    for (int32_t i = 0; i < count; ++i) Value_Release(block[i]);
    Value_Assign(result, value);
    Value_Release(value);
}

BUILTIN(F_ExternalCall)
{
    (void)self; (void)other;
    // Without an id there is nothing to call, and args[0] must not be read. Otherwise the id is
    // left out of the count: 4 arguments make a call with 3 values.
    if (argc < 1) return;
    Call(result, args, argc - 1);
}

// The fixed-size forms ignore argc and pass on exactly Count values after the id, so
// external_call2 reads three entries of `a`.
template <int Count>
BUILTIN(F_ExternalCallN)
{
    ARGS(Count + 1);
    Call(result, a, Count);
}

BUILTIN(F_ExternalFree)
{
    ARGS(1);
    // An argument of another kind, such as the numeric id from external_define, is ignored without
    // a report.
    if (Value_Kind(a[0]) == VALUE_STRING) External_Free(Arg_GetString(a, 0));
}

// ---- window, debug output, priority ----
BUILTIN(F_WindowHandle) { ARGS(0); Value_Release(result); result = Value_Ptr(Window_GetHandle()); }
// The old result is released before the new pointer value is assigned over it, so nothing it held
// is lost.
BUILTIN(F_WindowDevice) { ARGS(0); Value_Release(result); result = Value_Ptr(Window_GetDevice()); }

// A string is printed straight from its own storage; other kinds are first turned into an
// allocated text that has to be freed here. The text is passed as an argument to "%s\n" and not as
// the format, so percent signs in it print as they are.
BUILTIN(F_ShowDebugMessage)
{
    ARGS(1);
    if (Value_Kind(a[0]) == VALUE_STRING) {
        const char* text = Value_GetCString(a[0]);
        g_MessageConsole->Output("%s\n", text ? text : "");
        return;
    }
    char* text = Value_ToTextAlloc(a[0]);
    g_MessageConsole->Output("%s\n", text ? text : "");
    MemFree(text);
}

// Changes only the kOverlayFps bit, so other overlay flags survive both switching on and switching
// off.
BUILTIN(F_ShowDebugOverlay)
{
    ARGS(1);
    if (Arg_GetBool(a, 0)) g_DebugOverlay.flags |= kOverlayFps;
    else g_DebugOverlay.flags &= ~kOverlayFps;
}

// The nearest integer picks the priority: 1.6 asks for high, -0.6 for below normal.
BUILTIN(F_SetProgramPriority) { ARGS(1); Program_SetPriority(Math_RoundSaturated(Arg_GetReal(a, 0))); }
// A value that is not a string leaves the title as it was.
BUILTIN(F_SetApplicationTitle)
{
    ARGS(1);
    if (Value_Kind(a[0]) == VALUE_STRING) Application_SetTitle(Value_GetCString(a[0]));
}

// ---- alarms ----
BUILTIN(F_AlarmSet)
{
    ARGS(2);
    // Alarms belong to an instance, so without one the write is dropped; alarm_get answers -1 in
    // that case.
    if (self) Instance_SetAlarm(self, Arg_GetInt32(a, 0), Arg_GetInt32(a, 1));
}
BUILTIN(F_AlarmGet) { ARGS(1); SetReal(result, self ? Instance_GetAlarm(self, Arg_GetInt32(a, 0)) : -1); }

// ---- variables by name ----
// The plain forms act on the whole variable (no element index), so a scalar or an unset
// variable reads as it is and a write replaces it.
enum class Scope { Global, Local };

// A resolved variable: its scope, the instance for local ones, and its id. It keeps the choice
// between global and instance storage in one place. For the local scope self may be null; Get then
// gives false, Set does nothing and Holder returns null.
struct Access {
    Scope scope;
    CInstance* self;
    int32_t id;

    bool Get(int32_t index, RValue& out) const
    {
        if (scope == Scope::Global) return Variable_GetGlobal(id, index, out);
        return self && Variable_GetById(self, id, index, out);
    }
    void Set(int32_t index, const RValue& in) const
    {
        if (scope == Scope::Global) Variable_SetGlobal(id, index, in);
        else if (self) Variable_SetById(self, id, index, in);
    }
    ZLObjectBase* Holder() const { return scope == Scope::Global ? g_GlobalObject : self; }
};

// Turns the name in a[0] into an id for the scope. A null name returns before *access is written,
// and a negative id also gives false, so callers may use the access only after true.
bool Named(Scope scope, CInstance* self, RValue* a, Access* access)
{
    const char* name = Arg_GetString(a, 0);
    if (!name) return false;
    int32_t id = Variable_FindOrAddInScope(name, scope == Scope::Global ? TARGET_GLOBAL : TARGET_SELF);
    *access = Access{scope, self, id};
    return access->id >= 0;
}

// The element index of the _array_ and _array2_ forms, or false after the report.
bool ElementIndex(RValue* a, int first, bool twoLevels, int32_t* index)
{
    int32_t i = Arg_GetInt32(a, first);
    int32_t j = twoLevels ? Arg_GetInt32(a, first + 1) : 0;
    // Both levels are tested before they are packed into one index; in the one-level form j is 0.
    // Only the upper bound is checked here, so negative values go on to Array_GivenIndex.
    if (i >= ARRAY_ROW_STRIDE || j >= ARRAY_ROW_STRIDE) {
        Error_Report("Array index >= 32000", false);
        return false;
    }
    *index = Array_GivenIndex(twoLevels ? Array_PackIndex(i, j) : i);
    return true;
}

// Two ways to ask. For an id below VARIABLE_USER_BASE the handler tries to read the value and
// takes success as existence; for other ids it asks the holding object whether the variable is
// set. A name that cannot be resolved gives 0.
template <Scope S>
BUILTIN(F_VariableExists)
{
    ARGS(1);
    Access access;
    bool set = false;
    if (Named(S, self, a, &access)) {
        if (access.id < VARIABLE_USER_BASE) {
            RValue scratch = Value_Undefined();
            set = access.Get(ARRAY_INDEX_NONE, scratch);
            // Released whether or not the read succeeded, since only the flag is wanted.
            Value_Release(scratch);
        } else {
            set = Variable_IsSet(access.Holder(), access.id);
        }
    }
    SetReal(result, set ? 1 : 0);
}

// The variable and element a get or set form names; false (after any report) when none.
bool Target(Scope scope, CInstance* self, RValue* a, int levels, Access* access, int32_t* index)
{
    *index = ARRAY_INDEX_NONE;
    // The name is resolved first, so a bad name never leads to an index report. With levels 0 the
    // index stays ARRAY_INDEX_NONE, meaning the whole variable; otherwise the indices start at
    // a[1].
    return Named(scope, self, a, access) && (levels == 0 || ElementIndex(a, 1, levels == 2, index));
}

// Levels is the number of index arguments after the name. The read goes into a local value first,
// so a missing variable or a refused index leaves result untouched.
template <Scope S, int Levels>
BUILTIN(F_VariableGet)
{
    ARGS(1 + Levels);
    Access access;
    int32_t index;
    if (!Target(S, self, a, Levels, &access, &index)) return;
    RValue value = Value_Undefined();
    if (access.Get(index, value)) Value_Assign(result, value);
    Value_Release(value);
}

// The new value comes after the name and the indices: with Levels 2 the name is a[0], the indices
// are a[1] and a[2], and the value is a[3].
template <Scope S, int Levels>
BUILTIN(F_VariableSet)
{
    ARGS(2 + Levels);
    Access access;
    int32_t index;
    if (Target(S, self, a, Levels, &access, &index)) access.Set(index, a[1 + Levels]);
}

// ---- clipboard ----
BUILTIN(F_ClipboardHasText) { ARGS(0); SetReal(result, Clipboard_HasText() ? 1 : 0); }
// Only a string reaches the clipboard. Anything else sets result to 0, while the string path does
// not write result.
BUILTIN(F_ClipboardSetText)
{
    ARGS(1);
    if (Value_Kind(a[0]) == VALUE_STRING) Clipboard_SetText(Value_GetCString(a[0]));
    else SetReal(result, 0);
}
BUILTIN(F_ClipboardGetText)
{
    ARGS(0);
    std::string text = Clipboard_GetText();
    Value_SetStringN(result, text.data(), text.size());
}

// ---- dates ----
int64_t YearOf(const struct tm& fields) { return int64_t(fields.tm_year) + 1900; }

// The one step from whole seconds to the script's datetime number, shared by the current, create
// and increment handlers.
void SetDatetimeFromSeconds(RValue& result, int64_t seconds) { SetReal(result, Date_FromSeconds(seconds)); }

// Also registered as date_current_date and date_current_time, so all three give the full datetime
// and not just the day or the time part.
BUILTIN(F_DateCurrentDatetime) { ARGS(0); SetDatetimeFromSeconds(result, int64_t(time(nullptr))); }

// Composes the fields in the current mode; a date the library refuses, or fields that could not
// take the script's values (`held` false), is a runtime error and gives the datetime of second -1.
void Compose(RValue& result, struct tm fields, bool held = true)
{
    int64_t seconds = 0;
    // `held` is tested first, so fields that could not take the script's values are never
    // composed. The error does not end the function by itself: the code below still stores a
    // result.
    if (!held || !Date_Compose(fields, Date_LocalMode(), &seconds)) {
        Error_Runtime("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
        seconds = -1;
    }
    SetDatetimeFromSeconds(result, seconds);
}

// A script's year and month into the breakdown (a month beyond an int's reach carries into the
// year); false when the year cannot be held.
bool SetYearAndMonth(struct tm& fields, int64_t year, int32_t month)
{
    // Both fields start at 0 because Date_AddToField adds to what is there. Year 2023 with month
    // 14 leaves tm_year 123 and tm_mon 13, and normalising is left to composing. The subtractions
    // are done in 64 bits so that the lowest 32-bit year or month cannot overflow.
    fields.tm_year = fields.tm_mon = 0;
    return Date_AddToField(&fields, &tm::tm_year, year - 1900) && Date_AddToField(&fields, &tm::tm_mon, int64_t(month) - 1);
}

// Takes year, month, day, hour, minute and second. Day and time go into the fields unchecked, so
// out-of-range values are left to Date_Compose; date_valid_datetime is the separate test.
BUILTIN(F_DateCreateDatetime)
{
    ARGS(6);
    struct tm fields {};
    fields.tm_mday = Arg_GetInt32(a, 2);
    fields.tm_hour = Arg_GetInt32(a, 3);
    fields.tm_min = Arg_GetInt32(a, 4);
    fields.tm_sec = Arg_GetInt32(a, 5);
    // Years before 1900 count as 1900.
    const bool held = SetYearAndMonth(fields, std::max<int64_t>(Arg_GetInt32(a, 0), 1900), Arg_GetInt32(a, 1));
    Compose(result, fields, held);
}

// The time fields stay at zero, so the result is the start of that day. The year is used as given,
// without the floor of 1900 that date_create_datetime applies.
BUILTIN(F_DateCreateDate)
{
    ARGS(3);
    struct tm fields {};
    fields.tm_mday = Arg_GetInt32(a, 2);
    const bool held = SetYearAndMonth(fields, Arg_GetInt32(a, 0), Arg_GetInt32(a, 1));
    Compose(result, fields, held);
}

// A time of day alone is that fraction of a day.
BUILTIN(F_DateCreateTime)
{
    ARGS(3);
    // 6 hours and 30 minutes give 0.25 + 0.0208333 = 0.2708333. No range is enforced, so 36 hours
    // give 1.5, and the time zone mode plays no part.
    SetReal(result, Arg_GetInt32(a, 0) / 24.0 + Arg_GetInt32(a, 1) / 1440.0 + Arg_GetInt32(a, 2) / 86400.0);
}

// The bounds are inclusive, so 23:59:59 passes while hour 24 and second 60 do not.
bool ValidTime(int32_t hour, int32_t minute, int32_t second)
{
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// Scripts pass year, month, day, but Date_IsValidDate takes day, month, year, hence the reversed
// argument indices. The time is looked at only when the date is valid.
BUILTIN(F_DateValidDatetime)
{
    ARGS(6);
    bool valid = Date_IsValidDate(Arg_GetInt32(a, 2), Arg_GetInt32(a, 1), Arg_GetInt32(a, 0)) &&
                 ValidTime(Arg_GetInt32(a, 3), Arg_GetInt32(a, 4), Arg_GetInt32(a, 5));
    SetReal(result, valid ? 1 : 0);
}
BUILTIN(F_DateValidDate) { ARGS(3); SetReal(result, Date_IsValidDate(Arg_GetInt32(a, 2), Arg_GetInt32(a, 1), Arg_GetInt32(a, 0)) ? 1 : 0); }
BUILTIN(F_DateValidTime) { ARGS(3); SetReal(result, ValidTime(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2)) ? 1 : 0); }

// Increments work in UTC whatever the mode; the library normalises the field that overflows.
template <int tm::*Field, int Scale>
BUILTIN(F_DateInc)
{
    ARGS(2);
    struct tm fields;
    int64_t seconds = 0;
    // Reading and composing must use the same mode, here false for both; mixing them would shift
    // the result by the zone's offset. A date that cannot be broken down gives -1.
    if (!Date_Breakdown(Arg_GetReal(a, 0), false, &fields)) {
        SetReal(result, -1);
        return;
    }
    // The amount is multiplied in 64 bits, so seven times a large week count does not overflow
    // before the range is checked. Adding 2 weeks to the 20th makes tm_mday 34, which composing
    // carries into the next month.
    if (!Date_AddToField(&fields, Field, int64_t(Scale) * Arg_GetInt32(a, 1)) ||
        !Date_Compose(fields, false, &seconds)) {
        SetReal(result, -1);
        return;
    }
    SetDatetimeFromSeconds(result, seconds);
}

// date_get_year ... date_get_weekday: one field of the breakdown in the current mode.
template <int tm::*Field, int Offset>
BUILTIN(F_DateGet)
{
    // Offset turns the zero point of struct tm into the script's: tm_mon 0 becomes month 1 and
    // tm_year 124 becomes 2024. A date that cannot be broken down gives -1.
    ARGS(1);
    struct tm fields;
    // The year of the breakdown can be as large as an int holds, so the offset is added as a real.
    SetReal(result, Date_Breakdown(Arg_GetReal(a, 0), Date_LocalMode(), &fields) ? double(fields.*Field) + Offset : -1);
}

BUILTIN(F_DateGetWeek)
{
    ARGS(1);
    struct tm fields;
    // Counts blocks of seven days from 1 January, starting at 0, whatever the weekday: 1 to 7
    // January give 0, and day index 364 gives 52.
    SetReal(result, Date_Breakdown(Arg_GetReal(a, 0), Date_LocalMode(), &fields) ? fields.tm_yday / 7 : -1);
}

// The four _of_year forms: seconds into the year, divided. The day form counts 1 January as 1.
template <int DayOffset, int Divisor>
BUILTIN(F_DateGetOfYear)
{
    ARGS(1);
    struct tm f;
    if (!Date_Breakdown(Arg_GetReal(a, 0), Date_LocalMode(), &f)) {
        SetReal(result, 0);
        return;
    }
    // The month is passed counting from 1, unlike tm_mon. For 2 January 03:00 the time into the
    // year is 97200 seconds, so the hour form gives 27; the day form adds one day first and 183600
    // / 86400 gives 2. The division drops the remainder.
    int32_t seconds = Date_SecondsIntoYear(YearOf(f), f.tm_mon + 1, f.tm_mday + DayOffset, f.tm_hour, f.tm_min, f.tm_sec);
    SetReal(result, seconds / Divisor);
}

// Datetimes count in days, so the difference is scaled to the unit: 0.5 with 24 / 1 gives 12
// hours. The result is never negative and keeps its fraction.
template <int Numerator, int Denominator>
BUILTIN(F_DateSpan)
{
    ARGS(2);
    SetReal(result, std::fabs(Arg_GetReal(a, 0) - Arg_GetReal(a, 1)) * Numerator / Denominator);
}
// A difference of 365.25 days gives 1, so the span is an average and ignores which calendar years
// lie between the dates.
BUILTIN(F_DateYearSpan) { ARGS(2); SetReal(result, std::fabs(Arg_GetReal(a, 0) - Arg_GetReal(a, 1)) * 0.0027378507871321013); }
// A difference of 365.25 days gives 12; month lengths are not considered.
BUILTIN(F_DateMonthSpan) { ARGS(2); SetReal(result, std::fabs(Arg_GetReal(a, 0) - Arg_GetReal(a, 1)) * 0.03285420944558522); }
BUILTIN(F_DateWeekSpan) { ARGS(2); SetReal(result, std::fabs(Arg_GetReal(a, 0) - Arg_GetReal(a, 1)) * 0.14285714285714285); }
BUILTIN(F_DateDaySpan)
{
    ARGS(2);
    double d1 = Arg_GetReal(a, 0), d2 = Arg_GetReal(a, 1);
    SetReal(result, d1 > d2 ? d1 - d2 : d2 - d1);
}

// Equality is exact, with no tolerance. A NaN on either side fails both tests and gives -1.
double Compare(double x, double y) { return x == y ? 0 : x > y ? 1 : -1; }
// The sign stays with the fraction: -1.25 gives -0.25.
double Fraction(double d)
{
    double whole;
    return std::modf(d, &whole);
}

BUILTIN(F_DateCompareDatetime) { ARGS(2); SetReal(result, Compare(Arg_GetReal(a, 0), Arg_GetReal(a, 1))); }
// Each argument is read as an integer first, so two times within one day compare as equal.
BUILTIN(F_DateCompareDate) { ARGS(2); SetReal(result, Compare(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1))); }
// Only the fractions are compared, so 10.75 ranks above 200.25.
BUILTIN(F_DateCompareTime) { ARGS(2); SetReal(result, Compare(Fraction(Arg_GetReal(a, 0)), Fraction(Arg_GetReal(a, 1)))); }
BUILTIN(F_DateDateOf) { ARGS(1); SetReal(result, Arg_GetInt32(a, 0)); }
BUILTIN(F_DateTimeOf) { ARGS(1); SetReal(result, Fraction(Arg_GetReal(a, 0))); }

// The format is a template argument, so one handler body serves the three string forms.
template <const char* Format>
BUILTIN(F_DateString)
{
    ARGS(1);
    std::string text = Date_Format(Arg_GetReal(a, 0), Format);
    Value_SetStringN(result, text.data(), text.size());
}
// These have to be named arrays because a string literal cannot be a template argument. They must
// come before the table that instantiates F_DateString with them.
constexpr char kDatetimeFormat[] = "%c", kDateFormat[] = "%x", kTimeFormat[] = "%X";

BUILTIN(F_DateDaysInMonth)
{
    ARGS(1);
    struct tm f;
    bool ok = Date_Breakdown(Arg_GetReal(a, 0), Date_LocalMode(), &f);
    // Date_DaysInMonth gets the month counting from 0, straight from tm_mon, while
    // Date_SecondsIntoYear above gets it counting from 1. An unreadable date gives 0.
    SetReal(result, ok ? Date_DaysInMonth(YearOf(f), f.tm_mon) : 0);
}

// An unreadable date counts as no leap year, so date_days_in_year then gives 365 and
// date_leap_year 0.
bool LeapYearOf(double datetime)
{
    struct tm f;
    return Date_Breakdown(datetime, Date_LocalMode(), &f) && Date_IsLeapYear(YearOf(f));
}
BUILTIN(F_DateDaysInYear) { ARGS(1); SetReal(result, LeapYearOf(Arg_GetReal(a, 0)) ? 366 : 365); }
BUILTIN(F_DateLeapYear) { ARGS(1); SetReal(result, LeapYearOf(Arg_GetReal(a, 0)) ? 1 : 0); }

BUILTIN(F_DateIsToday)
{
    ARGS(1);
    struct tm f;
    struct tm now = Date_CurrentTime();
    // The breakdown comes first because `f` holds nothing until it succeeds.
    bool today = Date_Breakdown(Arg_GetReal(a, 0), Date_LocalMode(), &f) && f.tm_year == now.tm_year &&
                 f.tm_mon == now.tm_mon && f.tm_yday == now.tm_yday;
    SetReal(result, today ? 1 : 0);
}

// Argument 0 selects local time and any other value turns it off. The mode is shared state: later
// create, get and string calls may change their answers for the same number, while the date_inc
// handlers ignore it.
BUILTIN(F_DateSetTimezone)
{
    ARGS(1);
    Date_SetLocalMode(Arg_GetInt32(a, 0) == 0);
    SetReal(result, 0);
}
BUILTIN(F_DateGetTimezone) { ARGS(0); SetReal(result, Date_LocalMode() ? 0 : 1); }

// Each row's argument count equals the number its handler passes to ARGS, so the two must change
// together. The rows with -1 take a varying number and check argc themselves.
const BuiltinRow kExternalRows[] = {
    {"external_define", F_ExternalDefine, -1, true},
    {"external_call", F_ExternalCall, -1, true},
    {"external_free", F_ExternalFree, 1, true},
    {"external_define0", F_ExternalDefineN<0>, 3, true},
    {"external_call0", F_ExternalCallN<0>, 1, true},
    {"external_define1", F_ExternalDefineN<1>, 4, true},
    {"external_call1", F_ExternalCallN<1>, 2, true},
    {"external_define2", F_ExternalDefineN<2>, 5, true},
    {"external_call2", F_ExternalCallN<2>, 3, true},
    {"external_define3", F_ExternalDefineN<3>, 6, true},
    {"external_call3", F_ExternalCallN<3>, 4, true},
    {"external_define4", F_ExternalDefineN<4>, 7, true},
    {"external_call4", F_ExternalCallN<4>, 5, true},
    {"external_define5", F_ExternalDefineN<5>, 3, true},
    {"external_call5", F_ExternalCallN<5>, 6, true},
    {"external_define6", F_ExternalDefineN<6>, 3, true},
    {"external_call6", F_ExternalCallN<6>, 7, true},
    {"external_define7", F_ExternalDefineN<7>, 3, true},
    {"external_call7", F_ExternalCallN<7>, 8, true},
    {"external_define8", F_ExternalDefineN<8>, 3, true},
    {"external_call8", F_ExternalCallN<8>, 9, true},
};

// Several names share one handler through template arguments: date_inc_week is the day field with
// a scale of 7. Adding or changing an argument needs both the count here and the handler's ARGS.
const BuiltinRow kMiscRows[] = {
    {"window_handle", F_WindowHandle, 0, false},
    {"window_device", F_WindowDevice, 0, false},
    {"show_debug_message", F_ShowDebugMessage, 1, false},
    {"show_debug_overlay", F_ShowDebugOverlay, 1, false},
    {"set_program_priority", F_SetProgramPriority, 1, false},
    {"set_application_title", F_SetApplicationTitle, 1, false},
    {"alarm_set", F_AlarmSet, 2, false},
    {"alarm_get", F_AlarmGet, 1, false},
    {"variable_global_exists", F_VariableExists<Scope::Global>, 1, false},
    {"variable_global_get", F_VariableGet<Scope::Global, 0>, 1, false},
    {"variable_global_array_get", F_VariableGet<Scope::Global, 1>, 2, false},
    {"variable_global_array2_get", F_VariableGet<Scope::Global, 2>, 3, false},
    {"variable_global_set", F_VariableSet<Scope::Global, 0>, 2, false},
    {"variable_global_array_set", F_VariableSet<Scope::Global, 1>, 3, false},
    {"variable_global_array2_set", F_VariableSet<Scope::Global, 2>, 4, false},
    {"variable_local_exists", F_VariableExists<Scope::Local>, 1, false},
    {"variable_local_get", F_VariableGet<Scope::Local, 0>, 1, false},
    {"variable_local_array_get", F_VariableGet<Scope::Local, 1>, 2, false},
    {"variable_local_array2_get", F_VariableGet<Scope::Local, 2>, 3, false},
    {"variable_local_set", F_VariableSet<Scope::Local, 0>, 2, false},
    {"variable_local_array_set", F_VariableSet<Scope::Local, 1>, 3, false},
    {"variable_local_array2_set", F_VariableSet<Scope::Local, 2>, 4, false},
    {"clipboard_has_text", F_ClipboardHasText, 0, false},
    {"clipboard_set_text", F_ClipboardSetText, 1, false},
    {"clipboard_get_text", F_ClipboardGetText, 0, false},
    {"date_current_datetime", F_DateCurrentDatetime, 0, false},
    {"date_current_date", F_DateCurrentDatetime, 0, false},
    {"date_current_time", F_DateCurrentDatetime, 0, false},
    {"date_create_datetime", F_DateCreateDatetime, 6, false},
    {"date_create_date", F_DateCreateDate, 3, false},
    {"date_create_time", F_DateCreateTime, 3, false},
    {"date_valid_datetime", F_DateValidDatetime, 6, false},
    {"date_valid_date", F_DateValidDate, 3, false},
    {"date_valid_time", F_DateValidTime, 3, false},
    {"date_inc_year", F_DateInc<&tm::tm_year, 1>, 2, false},
    {"date_inc_month", F_DateInc<&tm::tm_mon, 1>, 2, false},
    {"date_inc_week", F_DateInc<&tm::tm_mday, 7>, 2, false},
    {"date_inc_day", F_DateInc<&tm::tm_mday, 1>, 2, false},
    {"date_inc_hour", F_DateInc<&tm::tm_hour, 1>, 2, false},
    {"date_inc_minute", F_DateInc<&tm::tm_min, 1>, 2, false},
    {"date_inc_second", F_DateInc<&tm::tm_sec, 1>, 2, false},
    {"date_get_year", F_DateGet<&tm::tm_year, 1900>, 1, false},
    {"date_get_month", F_DateGet<&tm::tm_mon, 1>, 1, false},
    {"date_get_week", F_DateGetWeek, 1, false},
    {"date_get_day", F_DateGet<&tm::tm_mday, 0>, 1, false},
    {"date_get_hour", F_DateGet<&tm::tm_hour, 0>, 1, false},
    {"date_get_minute", F_DateGet<&tm::tm_min, 0>, 1, false},
    {"date_get_second", F_DateGet<&tm::tm_sec, 0>, 1, false},
    {"date_get_weekday", F_DateGet<&tm::tm_wday, 0>, 1, false},
    {"date_get_day_of_year", F_DateGetOfYear<1, 86400>, 1, false},
    {"date_get_hour_of_year", F_DateGetOfYear<0, 3600>, 1, false},
    {"date_get_minute_of_year", F_DateGetOfYear<0, 60>, 1, false},
    {"date_get_second_of_year", F_DateGetOfYear<0, 1>, 1, false},
    {"date_year_span", F_DateYearSpan, 2, false},
    {"date_month_span", F_DateMonthSpan, 2, false},
    {"date_week_span", F_DateWeekSpan, 2, false},
    {"date_day_span", F_DateDaySpan, 2, false},
    {"date_hour_span", F_DateSpan<24, 1>, 2, false},
    {"date_minute_span", F_DateSpan<1440, 1>, 2, false},
    {"date_second_span", F_DateSpan<86400, 1>, 2, false},
    {"date_compare_datetime", F_DateCompareDatetime, 2, false},
    {"date_compare_date", F_DateCompareDate, 2, false},
    {"date_compare_time", F_DateCompareTime, 2, false},
    {"date_date_of", F_DateDateOf, 1, false},
    {"date_time_of", F_DateTimeOf, 1, false},
    {"date_datetime_string", F_DateString<kDatetimeFormat>, 1, false},
    {"date_date_string", F_DateString<kDateFormat>, 1, false},
    {"date_time_string", F_DateString<kTimeFormat>, 1, false},
    {"date_days_in_month", F_DateDaysInMonth, 1, false},
    {"date_days_in_year", F_DateDaysInYear, 1, false},
    {"date_leap_year", F_DateLeapYear, 1, false},
    {"date_is_today", F_DateIsToday, 1, false},
    {"date_set_timezone", F_DateSetTimezone, 1, false},
    {"date_get_timezone", F_DateGetTimezone, 0, false},
};

}  // namespace

// Adds the event built-ins, then this file's tables. The external rows go in only when
// g_ExternalCallsAllowed is set, so it must have its value before this runs. The loop at the end
// names rows of kMiscRows, so it has to follow that table.
void Misc_RegisterBuiltins()
{
    Event_RegisterBuiltins();
    if (g_ExternalCallsAllowed) Function_AddTable(kExternalRows);
    Function_AddTable(kMiscRows);
    // A struct's own variables are local variables too.
    for (const char* name : {"variable_local_exists", "variable_local_get", "variable_local_array_get",
                             "variable_local_array2_get", "variable_local_set", "variable_local_array_set",
                             "variable_local_array2_set"})
        Function_SetAnySelf(name);
}
