// Dates of the object model.
#include "script/js_date.h"
#include <cmath>
#include <cstdio>
#include <ctime>
#include "core/args.h"
#include "core/variable_list.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_stdlib.h"
#include "world/instance.h"
#include "world/script_object.h"

ZLObjectBase* g_DatePrototype = nullptr;

namespace {

// Day of the year at which each month starts in a common year; from March on a leap year adds 1.
constexpr double kMonthStart[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

bool Finite(double d) { return std::isfinite(d); }

double Day(double t) { return std::floor(t / DATE_MS_PER_DAY); }

// The ES5 modulo: the result has the sign of the divisor.
double Modulo(double a, double b)
{
    const double r = std::fmod(a, b);
    return r < 0 ? r + b : r;
}

double LeapDays(double year) { return Date_DaysInYear(year) == 366 ? 1 : 0; }

// The day within the year and whether that year is a leap year.
void DayInYear(double t, double& d, double& leap)
{
    const double year = Date_YearFromTime(t);
    d = Day(t) - Date_DayFromYear(year);
    leap = LeapDays(year);
}

void SetResult(RValue& result, const RValue& value)
{
    Value_Release(result);
    result = value;
}

double Now() { return double(std::time(nullptr)) * 1000.0; }

// Year, month, date, hours, minutes, seconds, ms from the arguments (absent ones take the
// defaults given); a year whose integer part is 0 to 99 means 1900 to 1999.
double TimeFromComponents(int argc, RValue* args, const double defaults[7])
{
    double c[7];
    for (int i = 0; i < 7; ++i) c[i] = i < argc ? Arg_GetReal(args, i) : defaults[i];
    // The test is on the integer part: 99.5 is 1999 and -0.5 is 1900, not the years 99 and -1.
    const double whole = std::trunc(c[0]);
    if (!std::isnan(c[0]) && whole >= 0 && whole <= 99) c[0] = 1900 + whole;
    return Date_MakeDate(Date_MakeDay(c[0], c[1], c[2]), Date_MakeTime(c[3], c[4], c[5], c[6]));
}

} // namespace

double Date_DaysInYear(double y)
{
    if (!Finite(y)) return JS_NaN();
    if (std::fmod(y, 4) != 0) return 365;
    if (std::fmod(y, 100) == 0 && std::fmod(y, 400) != 0) return 365;
    return 366;
}

double Date_DayFromYear(double y)
{
    if (!Finite(y)) return JS_NaN();
    return 365 * (y - 1970) + std::floor((y - 1969) / 4) - std::floor((y - 1901) / 100) + std::floor((y - 1601) / 400);
}

double Date_TimeFromYear(double y) { return DATE_MS_PER_DAY * Date_DayFromYear(y); }

double Date_YearFromTime(double t)
{
    if (!Finite(t)) return JS_NaN();
    // An estimate from the mean year is off by at most one inside the time range; the few
    // steps allowed also end for reals far outside it, where a year of steps changes nothing.
    double y = std::floor(t / (DATE_MS_PER_DAY * 365.2425)) + 1970;
    for (int i = 0; i < 4 && Date_TimeFromYear(y) > t; ++i) y -= 1;
    for (int i = 0; i < 4 && Date_TimeFromYear(y + 1) <= t; ++i) y += 1;
    return y;
}

double Date_MonthFromTime(double t)
{
    if (!Finite(t)) return JS_NaN();
    double d, leap;
    DayInYear(t, d, leap);
    if (d < 31) return 0;
    for (int m = 2; m < 12; ++m)
        if (d < kMonthStart[m] + leap) return m - 1;
    return 11;
}

double Date_DateFromTime(double t)
{
    if (!Finite(t)) return JS_NaN();
    double d, leap;
    DayInYear(t, d, leap);
    const double m = Date_MonthFromTime(t);
    if (m == 0) return d + 1;
    if (m == 1) return d - 30;
    return d - (kMonthStart[int(m)] - 1) - leap;
}

double Date_MakeTime(double h, double m, double s, double ms)
{
    if (!Finite(h) || !Finite(m) || !Finite(s) || !Finite(ms)) return JS_NaN();
    return std::floor(h) * 3600000.0 + std::floor(m) * 60000.0 + std::floor(s) * 1000.0 + std::floor(ms);
}

double Date_MakeDay(double year, double month, double date)
{
    if (!Finite(year) || !Finite(month) || !Finite(date)) return JS_NaN();
    const double y = std::floor(year), m = std::floor(month);
    const double ym = y + std::floor(m / 12);
    const double mn = Modulo(m, 12);
    const double start = kMonthStart[int(mn)] + (mn >= 2 ? LeapDays(ym) : 0);
    const double t = Date_TimeFromYear(ym) + start * DATE_MS_PER_DAY;
    return std::floor(t / DATE_MS_PER_DAY) + std::floor(date) - 1;
}

double Date_MakeDate(double day, double time)
{
    if (!Finite(day) || !Finite(time)) return JS_NaN();
    return day * DATE_MS_PER_DAY + time;
}

double Date_TimeClip(double t)
{
    if (!Finite(t) || std::fabs(t) > DATE_MAX_TIME) return JS_NaN();
    return std::floor(t);
}

double Date_ParseText(const char* text)
{
    const char* p = text ? text : "";
    // Each field is read only when every field before it was; the first mismatch (or the end
    // of the text) ends the reading.
    auto digits = [&p](int count, double& out) {
        double v = 0;
        for (int i = 0; i < count; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            v = v * 10 + (p[i] - '0');
        }
        p += count;
        out = v;
        return true;
    };
    auto field = [&p, &digits](char mark, int count, double& out) {
        if (*p != mark) return false;
        ++p;
        return digits(count, out);
    };
    double year = 1970, month = 1, day = 1, hours = 0, minutes = 0, seconds = 0, ms = 0;
    double sign = 1, offsetHours = 0, offsetMinutes = 0;
    if (digits(4, year) && field('-', 2, month) && field('-', 2, day) && field('T', 2, hours) && field(':', 2, minutes) &&
        field(':', 2, seconds) && field(':', 3, ms) && (*p == '+' || *p == '-')) {
        sign = *p == '-' ? -1 : 1;
        if (field(*p, 2, offsetHours)) field(':', 2, offsetMinutes);
    }
    const double d = Date_MakeDay(year, month - 1, day);
    const double time = Date_MakeTime(hours, minutes, seconds, ms);
    const double t = !Finite(d) || !Finite(time) ? JS_NaN() : d * DATE_MS_PER_DAY + time;
    return t + sign * Date_MakeTime(offsetHours, offsetMinutes, 0, 0);
}

void JS_Date_Create(RValue& result, double time)
{
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* o = result.obj;
    if (g_DatePrototype) ZLObject_AddObjectProperty(o, "[[Prototype]]", g_DatePrototype, 0);
    ZLObject_AddStringProperty(o, "[[Class]]", "Date", 0);
    ZLObject_AddRealProperty(o, "[[PrimitiveValue]]", time, 0);
}

bool JS_Date_TimeOf(ZLObjectBase* object, double& time)
{
    VariableListNode* node = object ? JS_FindNode(object, "[[PrimitiveValue]]") : nullptr;
    if (!node) return false;
    const uint32_t kind = Value_Kind(node->value);
    time = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ? JS_NumberValue(node->value) : JS_NaN();
    return true;
}

void Date_Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const char* text = argc > 0 ? Arg_GetString(args, 0) : "";
    SetResult(result, Value_Real(Date_ParseText(text)));
}

void JS_Date_Now(RValue& result, CInstance*, CInstance*, int, RValue*) { SetResult(result, Value_Real(Now())); }

void JS_Date_UTC(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    static const double kDefaults[7] = {0, 0, 1, 0, 0, 0, 0};
    SetResult(result, Value_Real(Date_TimeClip(TimeFromComponents(argc, args, kDefaults))));
}

void JS_Date_Construct(RValue& result, ZLObjectBase*, CInstance*, int argc, RValue* args)
{
    double time;
    if (argc <= 0) {
        time = Now();
    } else if (argc == 1) {
        time = Value_Kind(args[0]) == VALUE_STRING ? Date_ParseText(Value_GetCString(args[0])) : Arg_GetReal(args, 0);
    } else {
        static const double kDefaults[7] = {0, 0, 1, 0, 0, 0, 0};
        time = Date_TimeClip(TimeFromComponents(argc, args, kDefaults));
    }
    JS_Date_Create(result, time);
}

void JS_Date_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    RValue date = Value_Undefined();
    JS_Date_Construct(date, nullptr, other, argc, args);
    (void)self;
    RValue text = Value_Undefined();
    const int status = JS_ToString(text, date);
    if (status == JS_DONE) SetResult(result, text);
    else Value_Release(text);
    // The Date object itself is left to the collector: nothing else holds it.
}

void JS_Date_ToISOString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    double time;
    if (!JS_Date_TimeOf(static_cast<ZLObjectBase*>(self), time)) return JS_ThrowRangeError("NoMessage");
    // A time value outside the range (NaN, or a real set directly by new Date(x)) names no
    // calendar date: its fields would not fit the integers they are printed from.
    if (!Finite(time) || std::fabs(time) > DATE_MAX_TIME) return JS_ThrowRangeError("Invalid time value");
    // Every field is one of the whole millisecond the time value lies in. A fraction just below
    // 0 (new Date(-1e-20) keeps it) would otherwise round away in the divisions: its millisecond
    // would come out as 1000 and its day, through a quotient of -0, as December 32nd.
    const double t = std::floor(time);
    const int ms = int(Modulo(t, 1000));
    const int seconds = int(Modulo(std::floor(t / 1000), 60));
    const int minutes = int(Modulo(std::floor(t / 60000), 60));
    const int hours = int(Modulo(std::floor(t / 3600000), 24));
    const int date = int(Date_DateFromTime(t)), month = int(Date_MonthFromTime(t)), year = int(Date_YearFromTime(t));
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month + 1, date, hours, minutes, seconds, ms);
    RValue s = Value_Undefined();
    Value_SetString(s, text);
    SetResult(result, s);
}

void JS_InitDate()
{
    static const JSMethod kDatePrototypeMembers[] = {
        {"toString", &JS_Unimplemented, 0},
        {"toDateString", &JS_Unimplemented, 0},
        {"toTimeString", &JS_Unimplemented, 0},
        {"toLocaleString", &JS_Unimplemented, 0},
        {"toLocaleDateString", &JS_Unimplemented, 0},
        {"toLocaleTimeString", &JS_Unimplemented, 0},
        {"valueOf", &JS_Unimplemented, 0},
        {"getTime", &JS_Unimplemented, 0},
        {"getFullYear", &JS_Unimplemented, 0},
        {"getUTCFullYear", &JS_Unimplemented, 0},
        {"getMonth", &JS_Unimplemented, 0},
        {"getUTCMonth", &JS_Unimplemented, 0},
        {"getDate", &JS_Unimplemented, 0},
        {"getUTCDate", &JS_Unimplemented, 0},
        {"getDay", &JS_Unimplemented, 0},
        {"getUTCDay", &JS_Unimplemented, 0},
        {"getHours", &JS_Unimplemented, 0},
        {"getUTCHours", &JS_Unimplemented, 0},
        {"getMinutes", &JS_Unimplemented, 0},
        {"getUTCMinutes", &JS_Unimplemented, 0},
        {"getSeconds", &JS_Unimplemented, 0},
        {"getUTCSeconds", &JS_Unimplemented, 0},
        {"getMilliseconds", &JS_Unimplemented, 0},
        {"getUTCMilliseconds", &JS_Unimplemented, 0},
        {"getTimezoneOffset", &JS_Unimplemented, 0},
        {"setTime", &JS_Unimplemented, 0},
        {"setMilliseconds", &JS_Unimplemented, 0},
        {"setUTCMilliseconds", &JS_Unimplemented, 0},
        {"setSeconds", &JS_Unimplemented, 0},
        {"setUTCSeconds", &JS_Unimplemented, 0},
        {"setMinutes", &JS_Unimplemented, 0},
        {"setUTCMinutes", &JS_Unimplemented, 0},
        {"setHours", &JS_Unimplemented, 0},
        {"setUTCHours", &JS_Unimplemented, 0},
        {"setDate", &JS_Unimplemented, 0},
        {"setUTCDate", &JS_Unimplemented, 0},
        {"setMonth", &JS_Unimplemented, 0},
        {"setUTCMonth", &JS_Unimplemented, 0},
        {"setFullYear", &JS_Unimplemented, 0},
        {"setUTCFullYear", &JS_Unimplemented, 0},
        {"toUTCString", &JS_Unimplemented, 0},
        {"toISOString", &JS_Date_ToISOString, 0},
        {"toJSON", &JS_Unimplemented, 0},
    };
    static const JSMethod kDateFunctions[] = {
        {"now", &JS_Date_Now, 0, 0},
        {"UTC", &JS_Date_UTC, 7, 0},
        {"parse", &Date_Parse, 0, 0},
    };
    g_DatePrototype = nullptr;
    JSStandardObject d{"Date", &g_DatePrototype, "Date", nullptr, &JS_Date_Call, &JS_Date_Construct, 7,
                       kDatePrototypeMembers, kDateFunctions};
    JS_DefineGlobal("Date", JS_MakeStandardObject(d));
}
