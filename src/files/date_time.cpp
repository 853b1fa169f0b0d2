// Datetimes over the C library's calendar functions.
#include "files/date_time.h"
#include <algorithm>
#include <climits>
#include <clocale>
#include <cmath>
#include <locale.h>

namespace {

bool s_localMode = true;

const int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The user's default locale for date texts, made once; the C locale when it cannot be made.
locale_t UserLocale()
{
    static locale_t locale = [] {
        locale_t made = newlocale(LC_ALL_MASK, "", locale_t(0));
        return made ? made : newlocale(LC_ALL_MASK, "C", locale_t(0));
    }();
    return locale;
}

}  // namespace

void Date_SetLocalMode(bool local) { s_localMode = local; }
bool Date_LocalMode() { return s_localMode; }

bool Date_IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int32_t Date_DaysInMonth(int64_t year, int32_t month0)
{
    if (month0 < 0 || month0 > 11) return 0;
    return month0 == 1 && Date_IsLeapYear(year) ? 29 : kMonthDays[month0];
}

bool Date_IsValidDate(int32_t day, int32_t month, int32_t year)
{
    if (year < 1970 || month < 1 || month > 12) return false;
    return day >= 1 && day <= Date_DaysInMonth(year, month - 1);
}

int32_t Date_SecondsIntoYear(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    if (year < 0) return 0;
    int64_t days = int64_t(day) - 1;
    for (int32_t m = 0; m < month - 1 && m < 12; ++m) days += Date_DaysInMonth(year, m);
    int64_t total = ((24 * days + hour) * 60 + minute) * 60 + second;
    return int32_t(uint32_t(uint64_t(total)));
}

struct tm Date_CurrentTime()
{
    time_t now = time(nullptr);
    struct tm fields {};
    if (s_localMode) localtime_r(&now, &fields);
    else gmtime_r(&now, &fields);
    return fields;
}

double Date_FromSeconds(int64_t seconds) { return (double(seconds) + 0.5) / 86400.0 + DATE_UNIX_EPOCH_DAY; }

int64_t Date_ToSeconds(double datetime)
{
    // The half second that Date_FromSeconds adds makes flooring exact on both sides of 1970
    // (truncation toward zero would move every earlier time one second on). A datetime made by
    // adding a fraction to a day (a date plus date_create_time) can lie a hair below the second
    // it stands for, since 1/24 and its like have no exact binary form: the time is taken to the
    // nearest microsecond before flooring, so 01:00:00 does not read as 00:59:59.
    double seconds = std::floor((datetime - DATE_UNIX_EPOCH_DAY) * 86400.0 + 5e-7);
    if (!(seconds == seconds)) return 0;
    if (seconds >= 9.2e18) return INT64_MAX;
    if (seconds <= -9.2e18) return INT64_MIN;
    return int64_t(seconds);
}

bool Date_Breakdown(double datetime, bool local, struct tm* out)
{
    time_t t = time_t(Date_ToSeconds(datetime));
    return (local ? localtime_r(&t, out) : gmtime_r(&t, out)) != nullptr;
}

bool Date_AddToField(struct tm* fields, int tm::*field, int64_t amount)
{
    // Each unit with the next larger one and how many of the larger one a carry of `per` makes.
    // Days carry whole Gregorian cycles of 400 years (146,097 days), so the calendar is kept.
    struct Carry {
        int tm::*from;
        int tm::*to;
        int64_t per, makes;
    };
    static const Carry kCarries[] = {
        {&tm::tm_sec, &tm::tm_min, 60, 1},   {&tm::tm_min, &tm::tm_hour, 60, 1},
        {&tm::tm_hour, &tm::tm_mday, 24, 1}, {&tm::tm_mday, &tm::tm_year, 146097, 400},
        {&tm::tm_mon, &tm::tm_year, 12, 1},
    };
    for (;;) {
        int64_t value = int64_t(fields->*field) + amount;
        if (value >= INT_MIN && value <= INT_MAX) {
            fields->*field = int(value);
            return true;
        }
        const Carry* carry = nullptr;
        for (const Carry& c : kCarries)
            if (c.from == field) carry = &c;
        if (!carry) return false;   // the year itself
        int64_t turns = value / carry->per;
        fields->*field = int(value - turns * carry->per);
        field = carry->to;
        amount = turns * carry->makes;
    }
}

namespace {

// The offset from UTC in force at t, in seconds; false when the library cannot break t down.
bool OffsetAt(time_t t, long* offset)
{
    struct tm fields;
    if (!localtime_r(&t, &fields)) return false;
    *offset = fields.tm_gmtoff;
    return true;
}

// mktime settles a wall-clock time that occurs twice (the clocks going back) or not at all (the
// clocks going forward) from a guess it keeps from the call before, so the same fields could give
// either instant. The choice is fixed here: the offset in force before the change is used. That is
// the earlier instant of a doubled time; a skipped time moves on by the size of the jump (02:30 on
// the night the clocks go from 02:00 to 03:00 is 03:30). `guess` is mktime's own answer, kept when
// the fields have no reading of their own.
time_t SettleLocal(const struct tm& fields, time_t guess)
{
    struct tm wall = fields;
    wall.tm_isdst = 0;
    wall.tm_wday = -1;
    const time_t asUtc = timegm(&wall);   // the wall clock read as UTC
    if (asUtc == time_t(-1) && wall.tm_wday == -1) return guess;
    // The offsets in force within a day either side (no zone changes twice within eight hours).
    long offsets[8];
    int count = 0;
    for (int k = -3; k <= 4; ++k) {
        long offset;
        if (OffsetAt(k == 4 ? guess : asUtc + time_t(k) * 28800, &offset)) offsets[count++] = offset;
    }
    if (count == 0) return guess;
    bool found = false;
    time_t best = 0;
    long largest = offsets[0];
    for (int i = 0; i < count; ++i) {
        largest = std::max(largest, offsets[i]);
        const time_t t = asUtc - offsets[i];
        long offset;
        if (OffsetAt(t, &offset) && offset == offsets[i] && (!found || t < best)) {
            best = t;
            found = true;
        }
    }
    if (found) return best;
    // Skipped: the instant the largest offset gives lies before the change, and its offset is
    // the one from before.
    long before;
    return OffsetAt(asUtc - largest, &before) ? asUtc - before : guess;
}

}  // namespace

bool Date_Compose(struct tm fields, bool local, int64_t* seconds)
{
    // -1 is both a valid time (one second before 1970) and the failure answer: a call that
    // succeeds always fills in the day of the week.
    fields.tm_wday = -1;
    time_t t;
    if (local) {
        const struct tm requested = fields;
        fields.tm_isdst = -1;
        t = mktime(&fields);
        if (t == time_t(-1) && fields.tm_wday == -1) return false;
        t = SettleLocal(requested, t);
    } else {
        t = timegm(&fields);
    }
    if (t == time_t(-1) && fields.tm_wday == -1) return false;
    *seconds = int64_t(t);
    return true;
}

std::string Date_Format(double datetime, const char* format)
{
    struct tm fields;
    if (!Date_Breakdown(datetime, s_localMode, &fields)) return "invalid time";
    char text[1024];
    size_t length = strftime_l(text, sizeof text, format, &fields, UserLocale());
    return std::string(text, length);
}
