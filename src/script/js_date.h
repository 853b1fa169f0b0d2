// Dates of the object model: the time-value arithmetic (milliseconds since 1970-01-01 UTC as
// reals), Date objects, the Date constructor with now, UTC and parse, and toISOString.
// There is no local time anywhere: every field is UTC.
#pragma once
#include "core/value.h"

struct ZLObjectBase;
struct CInstance;

constexpr double DATE_MS_PER_DAY = 86400000.0;
constexpr double DATE_MAX_TIME = 8.64e15;

// The time arithmetic: reals in and out, NaN for a NaN or infinite input. Each takes constant
// time whatever the value (the year is found from an estimate, not by stepping).
double Date_DaysInYear(double year);
double Date_DayFromYear(double year);
double Date_TimeFromYear(double year);
double Date_YearFromTime(double t);
double Date_MonthFromTime(double t);
double Date_DateFromTime(double t);
double Date_MakeTime(double hour, double minute, double second, double ms);
double Date_MakeDay(double year, double month, double date);
double Date_MakeDate(double day, double time);
double Date_TimeClip(double t);

// The time value of a date text in this engine's own format: YYYY[-MM[-DD[THH[:mm[:ss[:mmm
// [(+|-)hh[:mm]]]]]]]]; reading stops at the first character that does not fit, and the fields
// not read keep 1970-01-01T00:00:00.000. The offset is added to the time.
double Date_ParseText(const char* text);

// The engine's Date objects: the prototype (null until the standard objects are set up).
extern ZLObjectBase* g_DatePrototype;
// result becomes a new Date object holding the time value.
void JS_Date_Create(RValue& result, double time);
// The time value of a Date object; false for anything else.
bool JS_Date_TimeOf(ZLObjectBase* object, double& time);

// Natives.
void Date_Parse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_Now(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_UTC(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_Call(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_Date_Construct(RValue& result, ZLObjectBase* function, CInstance* other, int argc, RValue* args);
void JS_Date_ToISOString(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
