// The date_* built-ins against Python's datetime, calendar.timegm and time.mktime, in UTC and
// in New York (daylight-saving edges), with dates before 1970, leap days and month overflow.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>
#include "files/date_time.h"
#include "support/builtin_call.h"

namespace {

struct Fields6 {
    int y, mo, d, h, mi, s;
};

// Creation inputs: ordinary days, the edges of 1970, leap days, overflowing fields and the
// New York daylight-saving changes (a missing and a repeated hour).
const Fields6 kDates[] = {
    {2024, 2, 29, 12, 0, 0},  {2000, 2, 29, 0, 0, 0},   {1970, 1, 1, 0, 0, 0},   {1969, 12, 31, 23, 59, 59},
    {1969, 7, 20, 20, 17, 40}, {1950, 6, 15, 6, 30, 0},  {1901, 12, 14, 0, 0, 0}, {2001, 1, 31, 10, 0, 0},
    {2001, 13, 1, 0, 0, 0},   {2001, 2, 31, 0, 0, 0},   {2021, 3, 14, 2, 30, 0}, {2021, 11, 7, 1, 30, 0},
    {2038, 1, 19, 3, 14, 8},  {2100, 3, 1, 23, 59, 60}, {1999, 12, 31, 23, 59, 59}, {2023, 1, 8, 5, 0, 0},
};

// What the engine gives for one date in one mode, one text line per date.
std::string EngineLine(BuiltinCaller& call, const Fields6& f)
{
    double d = call.Real("date_create_datetime", {Num(f.y), Num(f.mo), Num(f.d), Num(f.h), Num(f.mi), Num(f.s)});
    char text[512];
    auto get = [&](const char* name) { return int(call.Real(name, {Num(d)})); };
    auto inc = [&](const char* name, int k) { return call.Real(name, {Num(d), Num(k)}); };
    snprintf(text, sizeof text, "%.17g %d %d %d %d %d %d %d %d %d %d %d %.17g %.17g %.17g %.17g %.17g %d %d %d", d,
             get("date_get_year"), get("date_get_month"), get("date_get_day"), get("date_get_hour"),
             get("date_get_minute"), get("date_get_second"), get("date_get_weekday"), get("date_get_day_of_year"),
             get("date_get_week"), get("date_get_hour_of_year"), get("date_get_second_of_year"),
             inc("date_inc_month", 1), inc("date_inc_year", -1), inc("date_inc_day", 40), inc("date_inc_hour", -30),
             inc("date_inc_week", 2), get("date_days_in_month"), get("date_days_in_year"), get("date_leap_year"));
    return text;
}

// The same worked out in Python; mode "utc" or "local".
const char* kPython = R"PY(
import calendar, datetime, time, sys, zoneinfo
def seconds(y, mo, d, h, mi, s, local):
    # timegm takes days and seconds past the month's end; months are carried here.
    y += (mo - 1) // 12; mo = (mo - 1) % 12 + 1
    if local:
        # A wall time the clocks pass twice, or skip, takes the offset from before the change.
        wall = datetime.datetime(y, mo, 1) + datetime.timedelta(days=d - 1, hours=h, minutes=mi, seconds=s)
        return int(wall.replace(tzinfo=zoneinfo.ZoneInfo(os.environ['TZ'])).timestamp())
    return calendar.timegm((y, mo, 1, 0, 0, 0, 0, 0, 0)) + (d - 1) * 86400 + h * 3600 + mi * 60 + s
def dt(t): return (t + 0.5) / 86400 + 25569
def inc(t, field, k):
    g = time.gmtime(t)
    f = [g.tm_year, g.tm_mon, g.tm_mday, g.tm_hour, g.tm_min, g.tm_sec]
    f[field] += k
    return dt(seconds(*f, False))
def line(f, local):
    y, mo, d, h, mi, s = f
    t = seconds(max(y, 1900), mo, d, h, mi, s, local)
    b = time.localtime(t) if local else time.gmtime(t)
    into = (b.tm_yday - 1) * 86400 + b.tm_hour * 3600 + b.tm_min * 60 + b.tm_sec
    leap = calendar.isleap(b.tm_year)
    mdays = calendar.monthrange(b.tm_year, b.tm_mon)[1]
    wday = (b.tm_wday + 1) % 7
    vals = [dt(t), b.tm_year, b.tm_mon, b.tm_mday, b.tm_hour, b.tm_min, b.tm_sec, wday, b.tm_yday,
            (b.tm_yday - 1) // 7, into // 3600, into, inc(t, 1, 1), inc(t, 0, -1), inc(t, 2, 40), inc(t, 3, -30),
            inc(t, 2, 14), mdays, 366 if leap else 365, 1 if leap else 0]
    return ' '.join(('%.17g' % v) if isinstance(v, float) else str(v) for v in vals)
)PY";

struct DateTest : testing::Test {
    BuiltinCaller call;
    std::string savedTz;
    void SetUp() override
    {
        const char* tz = getenv("TZ");
        savedTz = tz ? tz : "";
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override
    {
        if (savedTz.empty()) unsetenv("TZ");
        else setenv("TZ", savedTz.c_str(), 1);
        tzset();
        Date_SetLocalMode(true);
    }
    void UseZone(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }
    std::string PythonHeader(const char* zone)
    {
        return std::string("import os, time\nos.environ['TZ'] = '") + zone + "'\ntime.tzset()\n" + kPython;
    }
};

TEST_F(DateTest, create_get_and_inc_agree_with_python_in_both_modes_and_zones)
{
    for (const char* zone : {"UTC", "America/New_York"}) {
        UseZone(zone);
        for (bool local : {true, false}) {
            call.Real("date_set_timezone", {Num(local ? 0 : 1)});
            std::string script = PythonHeader(zone);
            std::vector<std::string> engine;
            for (const Fields6& f : kDates) {
                char args[128];
                snprintf(args, sizeof args, "(%d, %d, %d, %d, %d, %d)", f.y, f.mo, f.d, f.h, f.mi, f.s);
                script += std::string("print(line(") + args + (local ? ", True))\n" : ", False))\n");
                engine.push_back(EngineLine(call, f));
            }
            std::vector<std::string> expected = Python_Run(script);
            ASSERT_EQ(expected.size(), engine.size()) << zone;
            for (size_t i = 0; i < engine.size(); ++i)
                EXPECT_EQ(engine[i], expected[i]) << zone << (local ? " local " : " utc ") << "case " << i;
            EXPECT_TRUE(call.errors.empty()) << call.LastError();
        }
    }
}

// Wall times that occur twice or not at all in the zone: the datetime made must not depend on
// what was made before it (each is made after a summer and after a winter date), and it takes the
// offset in force before the change, as Python's zoneinfo does for fold 0.
TEST_F(DateTest, doubled_and_skipped_local_times_give_one_datetime_whatever_came_before)
{
    struct Case {
        const char* zone;
        Fields6 wall;
    };
    const Case cases[] = {
        {"America/New_York", {2024, 11, 3, 1, 30, 0}},      // doubled hour
        {"America/New_York", {2024, 3, 10, 2, 30, 0}},      // skipped hour
        {"Europe/Berlin", {2024, 10, 27, 2, 30, 0}},        // doubled
        {"Europe/Berlin", {2024, 3, 31, 2, 30, 0}},         // skipped
        {"America/St_Johns", {2024, 11, 3, 1, 30, 0}},      // doubled, at -3:30
        {"Australia/Lord_Howe", {2024, 4, 7, 1, 45, 0}},    // doubled half hour
        {"Australia/Lord_Howe", {2024, 10, 6, 2, 15, 0}},   // skipped half hour
        {"Asia/Kathmandu", {1986, 1, 1, 0, 10, 0}},         // skipped quarter hour (+5:30 to +5:45)
        {"Pacific/Kiritimati", {1994, 12, 31, 12, 0, 0}},   // the skipped day (-10 to +14)
    };
    const Fields6 before[] = {{2024, 7, 1, 12, 0, 0}, {2024, 1, 1, 12, 0, 0}, {1995, 1, 2, 0, 0, 0}, {1985, 6, 1, 0, 0, 0}};
    call.Real("date_set_timezone", {Num(0)});
    std::string script = "import datetime, zoneinfo\n";
    std::vector<std::string> engine;
    for (const Case& c : cases) {
        char line[256];
        snprintf(line, sizeof line,
                 "print('%%.17g' %% ((datetime.datetime(%d, %d, %d, %d, %d, %d, tzinfo=zoneinfo.ZoneInfo('%s')).timestamp()"
                 " + 0.5) / 86400 + 25569))\n",
                 c.wall.y, c.wall.mo, c.wall.d, c.wall.h, c.wall.mi, c.wall.s, c.zone);
        script += line;
        UseZone(c.zone);
        std::string made;
        for (const Fields6& b : before) {
            call.Real("date_create_datetime", {Num(b.y), Num(b.mo), Num(b.d), Num(b.h), Num(b.mi), Num(b.s)});
            double d = call.Real("date_create_datetime",
                                 {Num(c.wall.y), Num(c.wall.mo), Num(c.wall.d), Num(c.wall.h), Num(c.wall.mi), Num(c.wall.s)});
            snprintf(line, sizeof line, "%.17g", d);
            made += (made.empty() ? "" : " after ") + std::string(line);
        }
        engine.push_back(made);
    }
    std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), engine.size());
    for (size_t i = 0; i < engine.size(); ++i) {
        const std::string& e = expected[i];
        EXPECT_EQ(engine[i], e + " after " + e + " after " + e + " after " + e) << cases[i].zone << " case " << i;
    }
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

// A datetime made by adding a time of day to a whole day has no exact binary form and can lie a
// hair below the second it stands for; it reads as that second, as Python's datetime reads it.
TEST_F(DateTest, a_day_plus_a_time_of_day_reads_as_that_time)
{
    UseZone("UTC");
    call.Real("date_set_timezone", {Num(1)});
    const double days[] = {45361, 36585, 25570, 1, -100000};
    const int times[][3] = {{0, 15, 0}, {1, 0, 0}, {2, 30, 0}, {4, 0, 0}, {13, 1, 0}, {23, 59, 59}};
    std::string script = "import datetime\nbase = datetime.datetime(1899, 12, 30)\n";
    std::vector<std::string> engine;
    for (double day : days)
        for (const auto& t : times) {
            const double datetime = day + call.Real("date_create_time", {Num(t[0]), Num(t[1]), Num(t[2])});
            char line[160];
            snprintf(line, sizeof line, "print((base + datetime.timedelta(days=%.17g)).strftime('%%Y-%%m-%%d %%H:%%M:%%S'))\n", datetime);
            script += line;
            auto get = [&](const char* name) { return int(call.Real(name, {Num(datetime)})); };
            snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d", get("date_get_year"), get("date_get_month"),
                     get("date_get_day"), get("date_get_hour"), get("date_get_minute"), get("date_get_second"));
            engine.push_back(line);
        }
    std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), engine.size());
    for (size_t i = 0; i < engine.size(); ++i) EXPECT_EQ(engine[i], expected[i]) << "case " << i;
    // A fraction of a second short of midnight is still the same second and day.
    const double almost = 45361 + 86399.9999 / 86400;
    EXPECT_EQ(call.Real("date_get_day", {Num(almost)}), 10);
    EXPECT_EQ(call.Real("date_get_second", {Num(almost)}), 59);
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

TEST_F(DateTest, texts_follow_strftime_in_the_c_locale)
{
    UseZone("America/New_York");
    std::string script = PythonHeader("America/New_York");
    std::vector<std::string> engine;
    for (const Fields6& f : kDates) {
        double d = call.Real("date_create_datetime", {Num(f.y), Num(f.mo), Num(f.d), Num(f.h), Num(f.mi), Num(f.s)});
        char line[128];
        snprintf(line, sizeof line, "t = int(round((%.17g - 25569) * 86400 - 0.5))\n", d);
        script += line;
        script += "print('|'.join(time.strftime(x, time.localtime(t)) for x in ('%c', '%x', '%X')))\n";
        engine.push_back(call.Text("date_datetime_string", {Num(d)}) + "|" + call.Text("date_date_string", {Num(d)}) + "|" +
                         call.Text("date_time_string", {Num(d)}));
    }
    std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), engine.size());
    for (size_t i = 0; i < engine.size(); ++i) EXPECT_EQ(engine[i], expected[i]) << "case " << i;
}

TEST_F(DateTest, the_present_agrees_with_python)
{
    UseZone("America/New_York");
    std::vector<std::string> out = Python_Run(PythonHeader("America/New_York") +
                                              "n = time.localtime()\nprint(time.time(), n.tm_year, n.tm_mon, n.tm_mday, n.tm_hour)\n");
    ASSERT_EQ(out.size(), 1u);
    std::vector<std::string> f = Fields(out[0]);
    double now = call.Real("date_current_datetime", {});
    EXPECT_NEAR((now - 25569) * 86400, strtod(f[0].c_str(), nullptr), 5.0);
    struct tm t = Date_CurrentTime();
    EXPECT_EQ(std::to_string(t.tm_year + 1900) + " " + std::to_string(t.tm_mon + 1) + " " + std::to_string(t.tm_mday) + " " +
                  std::to_string(t.tm_hour),
              f[1] + " " + f[2] + " " + f[3] + " " + f[4]);
    EXPECT_EQ(call.Real("date_is_today", {Num(now)}), 1);
    EXPECT_EQ(call.Real("date_is_today", {Num(now - 2)}), 0);
}

TEST_F(DateTest, fixed_cases)
{
    UseZone("UTC");
    call.Real("date_set_timezone", {Num(1)});
    const double feb29 = 36585 + 0.5 / 86400;
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    const Case cases[] = {
        {"date_get_hour", {25569.5}, 12},
        {"date_create_date", {2000, 2, 29}, feb29},
        {"date_valid_date", {1900, 2, 29}, 0},
        {"date_valid_date", {2000, 2, 29}, 1},
        {"date_valid_date", {2001, 2, 29}, 0},
        {"date_valid_datetime", {2000, 2, 29, 23, 59, 59}, 1},
        {"date_valid_datetime", {2000, 2, 29, 24, 0, 0}, 0},
        {"date_valid_time", {0, -1, 0}, 0},
        {"date_create_time", {6, 30, 0}, 6 / 24.0 + 30 / 1440.0},
        {"date_create_time", {0, 0, 0}, 0},
        {"date_get_timezone", {}, 1},
        {"date_day_span", {10.25, 12.75}, 2.5},
        {"date_hour_span", {10.25, 10.0}, 6},
        {"date_week_span", {0, 14}, 2},
        {"date_compare_datetime", {5.5, 5.25}, 1},
        {"date_compare_date", {5.9, 5.1}, 0},
        {"date_compare_time", {5.25, 9.5}, -1},
        {"date_compare_time", {-0.5, 0.5}, -1},
        {"date_date_of", {12345.75}, 12345},
        {"date_time_of", {12345.75}, 0.75},
        // Near 1 January 1970 a datetime converts like any other.
        {"date_get_year", {25569.00001}, 1970},
        {"date_get_second", {25569 + 5.5 / 86400}, 5},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        EXPECT_DOUBLE_EQ(call.Real(c.name, args), c.expected) << c.name;
    }
    // date_inc_month of 31 January 2001 normalises 31 February to 3 March.
    double jan31 = call.Real("date_create_date", {Num(2001), Num(1), Num(31)});
    double next = call.Real("date_inc_month", {Num(jan31), Num(1)});
    EXPECT_EQ(call.Real("date_get_month", {Num(next)}), 3);
    EXPECT_EQ(call.Real("date_get_day", {Num(next)}), 3);
    // One second before 1970 is a valid time, not the library's failure answer.
    double before = call.Real("date_create_datetime", {Num(1969), Num(12), Num(31), Num(23), Num(59), Num(59)});
    EXPECT_EQ(call.Real("date_get_second", {Num(before)}), 59);
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
    EXPECT_EQ(call.Real("date_set_timezone", {Num(7)}), 0);
    EXPECT_EQ(call.Real("date_get_timezone", {}), 1);
    call.Real("date_set_timezone", {Num(0)});
    EXPECT_EQ(call.Real("date_get_timezone", {}), 0);
}

TEST_F(DateTest, increments_beyond_an_int_field_carry_into_the_larger_fields)
{
    UseZone("UTC");
    call.Real("date_set_timezone", {Num(1)});
    const double start = call.Real("date_create_datetime", {Num(2000), Num(3), Num(1), Num(6), Num(30), Num(15)});
    const int64_t seconds = Date_ToSeconds(start);
    const double most = 2147483647, least = -2147483648.0;
    // Whole days, hours, minutes and seconds move the datetime by exactly that many seconds.
    struct Shift {
        const char* name;
        double amount;
        int64_t secondsEach;
    };
    const Shift shifts[] = {
        {"date_inc_week", 4e8, 7 * 86400}, {"date_inc_week", most, 7 * 86400}, {"date_inc_week", least, 7 * 86400},
        {"date_inc_day", most, 86400},     {"date_inc_hour", most, 3600},      {"date_inc_minute", most, 60},
        {"date_inc_second", most, 1},
    };
    for (const Shift& s : shifts) {
        double expected = Date_FromSeconds(seconds + int64_t(s.amount) * s.secondsEach);
        EXPECT_DOUBLE_EQ(call.Real(s.name, {Num(start), Num(s.amount)}), expected) << s.name << " " << s.amount;
    }
    // Months carry into years; a year past what the calendar holds has no datetime.
    double later = call.Real("date_inc_month", {Num(start), Num(most)});
    EXPECT_EQ(call.Real("date_get_year", {Num(later)}), 2000 + 178956970);
    EXPECT_EQ(call.Real("date_get_month", {Num(later)}), 10);
    EXPECT_EQ(call.Real("date_get_day", {Num(later)}), 1);
    EXPECT_EQ(call.Real("date_inc_year", {Num(start), Num(most)}), -1);
    EXPECT_TRUE(call.errors.empty()) << call.LastError();

    // The lowest months made dates carry into the year as well: INT_MIN months from January
    // 2000 (the month argument counts from 1) is April of year -178,954,971.
    for (const char* name : {"date_create_date", "date_create_datetime"}) {
        std::vector<RValue> args = {Num(2000), Num(least), Num(1), Num(0), Num(0), Num(0)};
        if (std::string(name) == "date_create_date") args.resize(3);
        const double made = call.Real(name, args);
        EXPECT_EQ(call.Real("date_get_year", {Num(made)}), -178954971) << name;
        EXPECT_EQ(call.Real("date_get_month", {Num(made)}), 4) << name;
    }
    // A year the breakdown cannot hold is the failed conversion: its error, second -1.
    EXPECT_DOUBLE_EQ(call.Real("date_create_date", {Num(least), Num(1), Num(1)}), Date_FromSeconds(-1));
    EXPECT_EQ(call.errors.size(), 1u);
}

TEST_F(DateTest, years_near_the_largest_an_int_holds_read_as_the_same_day_400_years_on)
{
    UseZone("UTC");
    call.Real("date_set_timezone", {Num(1)});
    // The calendar repeats every 146,097 days (400 years), so each datetime reads as the one
    // that many cycles earlier, its year 400 per cycle later. The last ones have years past
    // what an int holds once 1900 is added to the breakdown's year.
    const double cycle = 146097;
    for (double datetime : {784351600000.25, 784351800000.5, 784352000000.75}) {
        const double cycles = std::floor((datetime - DATE_UNIX_EPOCH_DAY) / cycle);
        const double modern = datetime - cycles * cycle;
        EXPECT_EQ(call.Real("date_get_year", {Num(datetime)}), call.Real("date_get_year", {Num(modern)}) + 400 * cycles)
            << std::fixed << datetime;
        for (const char* name : {"date_get_month", "date_get_day", "date_get_hour", "date_get_weekday",
                                 "date_get_day_of_year", "date_get_second_of_year", "date_days_in_month",
                                 "date_days_in_year", "date_leap_year"})
            EXPECT_EQ(call.Real(name, {Num(datetime)}), call.Real(name, {Num(modern)})) << name << " " << std::fixed << datetime;
    }
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

}  // namespace
