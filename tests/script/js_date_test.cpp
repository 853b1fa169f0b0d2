// Dates: the time arithmetic against Node and Python's datetime, Date.parse's own format, the
// constructor's forms, toISOString and the members this engine leaves unimplemented.
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <sstream>
#include "js_library_fixture.h"
#include "script/js_date.h"
#include "support/python_oracle.h"

namespace {

using DateTest = JSLibraryTest;

// Prints without an exponent, so the text can serve as a literal in the Node and Python scripts
// and be compared with what they print. Every whole time value up to 8.64e15 is below 2^53 and
// prints exactly; a fraction would be rounded away.
std::string Whole(double d)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.0f", d);
    return text;
}

// Time values over the whole range: month starts and ends around leap, century and negative
// years, the range limits, and reals drawn at random.
std::vector<double> SweepTimes()
{
    std::vector<double> times = {-8.64e15, 8.64e15, 0, -1, 1, -86400000, 86399999, 951782400000, 1e12};
    const double years[] = {-271821, -10000, -401, -400, -399, -101, -100, -5, -4, -1, 0, 1, 4, 99, 100,
                            1600, 1700, 1899, 1900, 1969, 1970, 1999, 2000, 2004, 2100, 2400, 9999, 10000, 99999, 275759, 275760};
    for (double y : years)
        for (int m = 0; m < 12; ++m) {
            const double start = Date_MakeDate(Date_MakeDay(y, m, 1), 0);
            // For December this passes month 12, which must carry into January of the next year,
            // so that next - 1 is the last millisecond of the month.
            const double next = Date_MakeDate(Date_MakeDay(y, m + 1, 1), 0);
            // In the years -271821 and 275760 some months lie outside the valid range; those times
            // are dropped here, as toISOString would throw for them.
            for (double t : {start - 1, start, start + 43200000 + 1234, next - 1})
                if (std::fabs(t) <= 8.64e15) times.push_back(t);
        }
    // The fixed seed gives each caller the same times on every run. The floor below keeps them
    // whole, since Whole would round a fraction and the scripts would then see another time than
    // the engine.
    std::mt19937_64 random(34);
    std::uniform_real_distribution<double> range(-8.64e15, 8.64e15);
    for (int i = 0; i < 400; ++i) times.push_back(std::floor(range(random)));
    return times;
}

std::string JsList(const std::vector<double>& times)
{
    std::string list = "[";
    // The comma after the last number adds no element: JavaScript ignores one trailing comma in an
    // array literal.
    for (double t : times) list += Whole(t) + ",";
    return list + "]";
}

// Builds the Date straight from a time value instead of through the constructor, so a test can
// also hand it NaN or a time past the range.
RValue MakeDate(double t)
{
    RValue d = Value_Undefined();
    JS_Date_Create(d, t);
    return d;
}

} // namespace

TEST_F(DateTest, fields_utc_and_iso_text_match_node_over_the_whole_time_range)
{
    const std::vector<double> times = SweepTimes();
    const std::vector<std::string> node = Node_Run(
        "for (const t of " + JsList(times) + ") { const d = new Date(t);\n"
        "  const f = [d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate(), d.getUTCHours(), d.getUTCMinutes(),"
        " d.getUTCSeconds(), d.getUTCMilliseconds()];\n"
        "  console.log(f.join(' ') + ' ' + Date.UTC(...f) + ' ' + d.toISOString()); }\n");
    ASSERT_EQ(node.size(), times.size()) << "node did not run";
    RValue utc = Member(Global("Date"), "UTC");
    for (size_t i = 0; i < times.size(); ++i) {
        const double t = times[i];
        std::istringstream fields(node[i]);
        double f[7], expectedUtc;
        std::string expectedIso;
        for (double& x : f) fields >> x;
        fields >> expectedUtc >> expectedIso;
        SCOPED_TRACE("t = " + Whole(t));
        EXPECT_EQ(Date_YearFromTime(t), f[0]);
        EXPECT_EQ(Date_MonthFromTime(t), f[1]);
        EXPECT_EQ(Date_DateFromTime(t), f[2]);
        std::vector<RValue> args;
        for (double x : f) args.push_back(Value_Real(x));
        // Date.UTC adds 1900 to the years 0 to 99, so for them expectedUtc is not t: the year 99
        // comes back as a time in 1999. Ours gets the same seven fields as Node's and must make
        // the same shift.
        RValue ours = Call(Value_Undefined(), utc, args);
        EXPECT_EQ(Number(ours), expectedUtc);
        RValue date = MakeDate(t);
        RValue iso = CallMember(date, "toISOString");
        // Years outside 0..9999 keep the engine's "%04d" form instead of ES5's six digits.
        if (f[0] < 0 || f[0] > 9999) {
            char text[64];
            // The minus sign counts towards the width of four, so year -1 becomes "-001", and
            // 10000 keeps its five digits. The month is counted from 0 in f and from 1 in the
            // text.
            std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", int(f[0]), int(f[1]) + 1, int(f[2]), int(f[3]),
                          int(f[4]), int(f[5]), int(f[6]));
            expectedIso = text;
        }
        EXPECT_EQ(Text(iso), expectedIso);
        Value_Release(iso);
    }
    Value_Release(utc);
}

TEST_F(DateTest, iso_text_of_years_1_to_9999_matches_python_datetime)
{
    std::vector<double> times;
    // Python's datetime holds only the years 1 to 9999, and a time outside them would raise an
    // error and cut the output short.
    for (double t : SweepTimes())
        if (Date_YearFromTime(t) >= 1 && Date_YearFromTime(t) <= 9999) times.push_back(t);
    ASSERT_GT(times.size(), 100u);
    std::string list;
    for (double t : times) list += Whole(t) + ",";
    // The datetime carries no time zone and counts from the epoch, so the fields are UTC on every
    // machine. Microseconds are divided down to the milliseconds of the engine's text.
    const std::vector<std::string> python = Python_Run(
        "from datetime import datetime, timedelta\n"
        "for t in [" + list + "]:\n"
        "    d = datetime(1970, 1, 1) + timedelta(milliseconds=t)\n"
        "    print('%04d-%02d-%02dT%02d:%02d:%02d.%03dZ' % (d.year, d.month, d.day, d.hour, d.minute, d.second, d.microsecond // 1000))\n");
    ASSERT_EQ(python.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        RValue date = MakeDate(times[i]);
        RValue iso = CallMember(date, "toISOString");
        EXPECT_EQ(Text(iso), python[i]) << "t = " << Whole(times[i]);
        Value_Release(iso);
    }
}

TEST_F(DateTest, arithmetic_edge_cases)
{
    const double nan = std::nan("");
    EXPECT_EQ(Date_YearFromTime(0), 1970);
    EXPECT_EQ(Date_YearFromTime(-1), 1969);
    EXPECT_EQ(Date_YearFromTime(951782400000), 2000);
    EXPECT_EQ(Date_MonthFromTime(951782400000), 1);
    EXPECT_EQ(Date_DateFromTime(951782400000), 29);
    // 1 March 2000: 10957 days to the start of 2000, then 31 + 29. A leap day missed would give
    // 11016.
    EXPECT_EQ(Date_MakeDay(2000, 2, 1), 11017);
    EXPECT_EQ(Date_MakeDay(2000, 13, 1), Date_MakeDay(2001, 1, 1));
    EXPECT_EQ(Date_MakeDay(2000, -1, 1), Date_MakeDay(1999, 11, 1));
    EXPECT_TRUE(std::isnan(Date_TimeClip(8.64e15 + 1)));
    EXPECT_EQ(Date_TimeClip(-8.64e15), -8.64e15);
    EXPECT_EQ(Date_TimeClip(1.7), 1);
    // NaN and infinities give NaN everywhere, and reals far outside the range end at once.
    for (double bad : {nan, HUGE_VAL, -HUGE_VAL}) {
        EXPECT_TRUE(std::isnan(Date_YearFromTime(bad)));
        EXPECT_TRUE(std::isnan(Date_MonthFromTime(bad)));
        EXPECT_TRUE(std::isnan(Date_DateFromTime(bad)));
        EXPECT_TRUE(std::isnan(Date_MakeDay(bad, 0, 1)));
        EXPECT_TRUE(std::isnan(Date_MakeDay(2000, bad, 1)));
        EXPECT_TRUE(std::isnan(Date_MakeTime(0, 0, bad, 0)));
        EXPECT_TRUE(std::isnan(Date_MakeDate(0, bad)));
        EXPECT_TRUE(std::isnan(Date_TimeClip(bad)));
    }
    EXPECT_TRUE(std::isfinite(Date_YearFromTime(1e300)));
    EXPECT_TRUE(std::isfinite(Date_YearFromTime(-1e300)));
}

TEST_F(DateTest, parse_reads_its_own_format_field_by_field)
{
    // 2000-01-01 is 946684800000, and T10:20 adds 10 * 3600000 + 20 * 60000 = 37200000. Reading
    // stops at the first field that does not fit and keeps what came before it, so "2000-1-01" is
    // the start of 2000. Text that does not open with a four-digit year gives 0, not NaN. In the
    // last row the literal is split because the hex escape would otherwise swallow the digits of
    // 2000.
    struct Case {
        const char* text;
        double expected;
    } cases[] = {
        {"2000-01-01", 946684800000},
        {"2000-01-01T10:20", 946684800000 + 37200000},
        {"2000", 946684800000},
        {"2000-03", 951868800000},
        {"2000-02-29T23:59:59", 951868799000},
        {"2000-02-29T23:59:59:999", 951868799999},
        {"2000-01-01T00:00:00:000+02", 946684800000 + 7200000},   // the offset is added
        {"2000-01-01T00:00:00:000-02:30", 946684800000 - 9000000},
        {"2000-01-01T00:00:00.500", 946684800000},                // "." is no field mark: reading stops
        {"2000-01-01T10:20Z", 946684800000 + 37200000},
        {"2000-1-01", 946684800000},                               // a one-digit month is not read
        {"0000-01-01", -62167219200000},
        {"1969-12-31T23:59:59", -1000},
        {"", 0},
        {"garbage", 0},
        {"99-01-01", 0},
        {"\xc3\xa9" "2000", 0},
    };
    RValue parse = Member(Global("Date"), "parse");
    for (const Case& c : cases) {
        RValue r = Call(Value_Undefined(), parse, {Str(c.text)});
        EXPECT_EQ(Number(r), c.expected) << c.text;
        Value_Release(r);
        // The constructor must read a string just as Date.parse does. The time is taken with
        // JS_Date_TimeOf because getTime throws in this engine.
        RValue d = New("Date", {Str(c.text)});
        double t = 0;
        EXPECT_TRUE(JS_Date_TimeOf(d.obj, t));
        EXPECT_EQ(t, c.expected) << "new Date(\"" << c.text << "\")";
    }
    Value_Release(parse);
}

TEST_F(DateTest, node_agrees_on_the_iso_forms_both_read)
{
    const char* texts[] = {"2000-01-01", "2000-01-01T10:20", "1969-12-31T23:59:59", "2024-02-29T12:00:01", "0001-01-01"};
    std::string list;
    for (const char* t : texts) list += std::string("'") + t + "',";
    const std::vector<std::string> node = Node_Run("for (const s of [" + list + "]) console.log(Date.parse(s));\n");
    ASSERT_EQ(node.size(), std::size(texts));
    // The leading zeros make 0001 the year 1 itself; neither side moves it to 1901 as Date.UTC
    // would move the number 1.
    for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(Whole(Date_ParseText(texts[i])), node[i]) << texts[i];
}

TEST_F(DateTest, constructor_forms_and_utc)
{
    struct Case {
        std::vector<double> args;
        double expected;   // NaN compares by isnan
    } constructed[] = {
        {{1.5}, 1.5},                                      // one number is kept as it is
        {{2000, 0, 1, 0, 0, 0, 0.7}, 946684800000},        // clipped to a whole millisecond
        {{99, 0}, 915148800000},                           // 1999-01-01
        {{2000, 1, 29, 12}, 951825600000},
        {{2000, 0, 1, 0, 0, 0, 8.64e15}, std::nan("")},    // past the range
    };
    // A single number skips the clip, while two or more are built up like Date.UTC and clipped:
    // 0.7 ms is dropped, and 8.64e15 ms on top of 2000 leaves the range and gives NaN.
    for (const Case& c : constructed) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Value_Real(a));
        RValue d = New("Date", args);
        double t = 0;
        ASSERT_TRUE(JS_Date_TimeOf(d.obj, t));
        if (std::isnan(c.expected)) EXPECT_TRUE(std::isnan(t));
        else EXPECT_EQ(t, c.expected) << c.args.size() << " arguments";
        EXPECT_STREQ(JS_ClassOf(d.obj), "Date");
        EXPECT_EQ(JS_PrototypeOf(d.obj), g_DatePrototype);
    }
    RValue utc = Member(Global("Date"), "UTC");
    struct UtcCase {
        std::vector<double> args;
        double expected;
    } utcCases[] = {
        {{99, 0}, 915148800000},
        {{100, 0}, -59011459200000},   // the year 100
        {{}, -2208988800000},          // no arguments: 1900-01-01
        {{2000, 13, 1}, 980985600000}, // month 13 runs into the next year
        {{-1, 0, 1}, -62198755200000},
    };
    // {2000, 13, 1} is February 2001: 978307200000 for the start of that year plus 31 * 86400000.
    // Only the years 0 to 99 are moved, so 100 and -1 are taken as they stand.
    for (const UtcCase& c : utcCases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Value_Real(a));
        RValue r = Call(Value_Undefined(), utc, args);
        EXPECT_EQ(Number(r), c.expected) << c.args.size() << " arguments";
    }
    Value_Release(utc);
    // The clock: whole seconds of time().
    const double before = double(std::time(nullptr)) * 1000;
    RValue now = CallMember(Global("Date"), "now");
    RValue d = New("Date");
    double t = 0;
    ASSERT_TRUE(JS_Date_TimeOf(d.obj, t));
    // Read after both values, so that before and after enclose them. All are cut to whole seconds;
    // a clock that answered 5300 would fail against an after of 5000.
    const double after = double(std::time(nullptr)) * 1000;
    for (double v : {Number(now), t}) {
        EXPECT_GE(v, before);
        EXPECT_LE(v, after);
        EXPECT_EQ(std::fmod(v, 1000), 0);
    }
}

TEST_F(DateTest, two_digit_year_test_looks_at_the_integer_part)
{
    struct Case {
        double year;
        double expected;   // Date.UTC(year, 0) and new Date(year, 0)
    } cases[] = {
        {99.5, 915148800000},      // 1999-01-01, not the year 99
        {99.9, 915148800000},
        {0.5, -2208988800000},     // 1900
        {-0.5, -2208988800000},    // the integer part is -0: 1900, not the year -1
        {-0.9, -2208988800000},
        {100.5, -59011459200000},  // the year 100
        {-1, -62198755200000},     // the year -1
    };
    RValue utc = Member(Global("Date"), "UTC");
    // The cut towards zero comes before the range test: 99.9 becomes 99 and then 1999, and -0.5
    // becomes -0 and then 1900. Testing 99.9 itself against 99 would leave the year 99. Date.UTC
    // and the constructor get the same arguments, since both must follow this rule.
    for (const Case& c : cases) {
        std::vector<RValue> args = {Value_Real(c.year), Value_Real(0)};
        RValue r = Call(Value_Undefined(), utc, args);
        EXPECT_EQ(Number(r), c.expected) << c.year;
        RValue d = New("Date", args);
        double t = 0;
        ASSERT_TRUE(JS_Date_TimeOf(d.obj, t));
        EXPECT_EQ(t, c.expected) << "new Date " << c.year;
    }
    Value_Release(utc);
}

TEST_F(DateTest, iso_text_of_edge_values_and_of_what_is_no_date)
{
    struct Case {
        double t;
        const char* iso;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1e12, "2001-09-09T01:46:40.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {1.5, "1970-01-01T00:00:00.001Z"},
        {253402300800000, "10000-01-01T00:00:00.000Z"},   // all digits of a year above 9999
        {-62198755200000, "-001-01-01T00:00:00.000Z"},
        // Fractions before 0 belong to the millisecond below, however close to it they lie.
        {-0.5, "1969-12-31T23:59:59.999Z"},
        {-1e-13, "1969-12-31T23:59:59.999Z"},
        {-1e-20, "1969-12-31T23:59:59.999Z"},
        {-5e-324, "1969-12-31T23:59:59.999Z"},
        {946684800000 - 1e-4, "1999-12-31T23:59:59.999Z"},
    };
    // The tiny negatives catch a remainder made positive by addition: -1e-20 + 1000 rounds to
    // exactly 1000, and the millisecond before would be lost. Near 946684800000 doubles lie about
    // 1.2e-4 apart, so taking off 1e-4 does reach the next one below.
    for (const Case& c : cases) {
        RValue iso = CallMember(MakeDate(c.t), "toISOString");
        EXPECT_EQ(Text(iso), c.iso);
        Value_Release(iso);
    }
    for (double bad : {std::nan(""), 8.64e15 + 1, 1e300, -HUGE_VAL}) {
        RValue iso = CallMember(MakeDate(bad), "toISOString");
        EXPECT_EQ(TakeThrown(), "RangeError: Invalid time value") << bad;
        Value_Release(iso);
    }
    // Called on an object that is no Date.
    RValue f = Member(Value_Object(g_DatePrototype), "toISOString");
    RValue plain = New("Object");
    // The message differs from the "Invalid time value" above, which tells a receiver of the wrong
    // kind from a Date with a bad time.
    Call(plain, f);
    EXPECT_EQ(TakeThrown(), "RangeError: NoMessage");
    Value_Release(f);
}

TEST_F(DateTest, every_member_but_to_iso_string_is_unimplemented)
{
    const char* members[] = {"toString", "toDateString", "toTimeString", "toLocaleString", "toLocaleDateString",
                             "toLocaleTimeString", "valueOf", "getTime", "getFullYear", "getUTCFullYear", "getMonth",
                             "getUTCMonth", "getDate", "getUTCDate", "getDay", "getUTCDay", "getHours", "getUTCHours",
                             "getMinutes", "getUTCMinutes", "getSeconds", "getUTCSeconds", "getMilliseconds",
                             "getUTCMilliseconds", "getTimezoneOffset", "setTime", "setMilliseconds", "setUTCMilliseconds",
                             "setSeconds", "setUTCSeconds", "setMinutes", "setUTCMinutes", "setHours", "setUTCHours",
                             "setDate", "setUTCDate", "setMonth", "setUTCMonth", "setFullYear", "setUTCFullYear",
                             "toUTCString", "toJSON"};
    // Time 0 is valid, so the error that each call throws comes from the member and not from the
    // date.
    RValue d = MakeDate(0);
    for (const char* m : members) {
        RValue f = Member(d, m);
        ASSERT_TRUE(JS_IsCallable(f)) << m;
        EXPECT_EQ(Number(Member(f, "length")), 0) << m;
        Call(d, f);
        EXPECT_EQ(TakeThrown(), "ReferenceError: unimplemented function") << m;
    }
    // Text of a Date runs its toString; so does calling Date as a function.
    RValue text = Value_Undefined();
    // JS_PENDING, not JS_FAILED: toString itself threw, so its exception already waits to be
    // taken.
    EXPECT_EQ(JS_ToString(text, d), JS_PENDING);
    EXPECT_EQ(TakeThrown(), "ReferenceError: unimplemented function");
    Call(Value_Undefined(), Global("Date"));
    EXPECT_EQ(TakeThrown(), "ReferenceError: unimplemented function");
    EXPECT_EQ(Number(Member(Global("Date"), "length")), 7);
    EXPECT_EQ(Number(Member(Member(Global("Date"), "UTC"), "length")), 7);
    EXPECT_EQ(Number(Member(Member(Global("Date"), "now"), "length")), 0);
    EXPECT_EQ(JS_PrototypeOf(g_DatePrototype), g_ObjectPrototype);
    EXPECT_STREQ(JS_ClassOf(g_DatePrototype), "Date");
}
