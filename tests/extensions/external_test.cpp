// Library calls through the test library placed in a game's bundle folder: every signature
// class, the argument limits, the decorated name, freeing, "-ext", the callbacks a library
// receives, libm against Python, and the names that must never load.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <filesystem>
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/async_events.h"
#include "files/files_fixture.h"
#include "services/external.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"

namespace {

namespace fs = std::filesystem;
const std::string kFixture = std::string(ENGINE_BINARY_DIR) + "/fakes/extlib/fixture.so";

// The pointer returned leads into the map's own entry, so it must not be used after the map is
// changed or deleted. A missing map and a missing key both give null.
const RValue* MapValue(int32_t map, const char* key)
{
    CDS_Map* m = DsMap_Get(map);
    if (!m) return nullptr;
    RValue k = Str(key);
    DsMapEntry* e = m->Find(k);
    // The key was made only for the search, so it is released before the entry is used.
    Value_Release(k);
    return e ? &e->value : nullptr;
}
std::string MapText(int32_t map, const char* key)
{
    const RValue* v = MapValue(map, key);
    const char* text = v ? Value_GetCString(*v) : nullptr;
    return text ? text : "(missing)";
}
double MapReal(int32_t map, const char* key)
{
    const RValue* v = MapValue(map, key);
    // A missing entry and a value of another kind both give -12345, a number no test here expects,
    // so neither can pass for a real answer such as 0.
    return v && Value_Kind(*v) == VALUE_REAL ? v->real : -12345;
}

struct ExternalCalls : FileTree {
    void SetUp() override
    {
        FileTree::SetUp();
        External_Reset();
        // The option lives in a global and silences calls, so it is cleared before and after each
        // test; left on, it would make later tests read 0 everywhere.
        g_CommandLine.ext = false;
        fs::copy_file(kFixture, bundle + "/fixture.so");
    }
    void TearDown() override
    {
        g_CommandLine.ext = false;
        External_Reset();
        FileTree::TearDown();
    }
    // What the library recorded last (the engine's copy of it, loaded by the same path).
    std::string Last()
    {
        // RTLD_NOLOAD gives a handle only when the library is already open, and then it is the
        // engine's own instance with its recorded text. An ordinary dlopen would load the file
        // itself and hide that the engine had closed it.
        void* handle = dlopen((bundle + "/fixture.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return "(not loaded)";
        auto last = reinterpret_cast<const char* (*)()>(dlsym(handle, "fx_last"));
        // The text is copied before the handle is given back, because the pointer belongs to the
        // library.
        std::string text = last ? last() : "(no fx_last)";
        // Even with RTLD_NOLOAD a successful dlopen adds a reference. Without this close the
        // library would stay open after External_Free and the unloading test could not tell.
        dlclose(handle);
        return text;
    }
    // In `kinds` true declares a text and false a real. Returns the new function's index, or -1
    // when the definition is refused.
    int32_t Define(const char* function, std::vector<bool> kinds, bool textResult, const char* library = "fixture.so")
    {
        // vector<bool> packs its bits and has no bool array to hand over, so the flags are copied
        // out. The array has one slot beyond the limit, and the true count is passed on, which
        // leaves it to External_Define to refuse too many.
        bool flags[EXTERNAL_MAX_ARGS + 1] = {};
        for (size_t i = 0; i < kinds.size() && i <= EXTERNAL_MAX_ARGS; ++i) flags[i] = kinds[i];
        return External_Define(library, function, 0, int32_t(kinds.size()), flags, textResult);
    }
    // The result as text: a real as %.17g, a string as itself, "(none)" for a string with no text.
    static std::string Call(int32_t index, std::vector<RValue> args)
    {
        // The result starts as -1, so a "0" in these tests was written by the call and is not
        // simply what was there before.
        RValue result = Value_Real(-1);
        External_Call(index, int32_t(args.size()), args.data(), result);
        std::string out;
        if (Value_Kind(result) == VALUE_STRING) {
            const char* text = Value_GetCString(result);
            out = text ? text : "(none)";
        } else {
            char buffer[64];
            // Seventeen significant digits are enough to tell any two doubles apart, so comparing
            // the texts is as strict as comparing the numbers.
            snprintf(buffer, sizeof buffer, "%.17g", result.real);
            out = buffer;
        }
        Value_Release(result);
        // The arguments are released here, so callers pass newly made values and must not release
        // or use them again.
        for (RValue& v : args) Value_Release(v);
        return out;
    }
};

// Each case is checked from both sides: the result the engine hands back and the text the library
// recorded about what it received.
TEST_F(ExternalCalls, every_signature_class_passes_its_arguments_and_reads_its_result)
{
    struct Case {
        const char* function;
        std::vector<bool> kinds;
        bool textResult;
        std::vector<RValue> args;
        const char* result;
        const char* received;
    };
    std::vector<Case> cases;
    cases.push_back({"fx_answer", {}, false, {}, "42", "answer"});
    cases.push_back({"fx_hello", {}, true, {}, "hello", "hello"});
    // The two bytes of the accented letter come back unchanged, so text crosses in UTF-8 in both
    // directions without conversion.
    cases.push_back({"fx_upper1", {true}, true, {Str("ab\xc3\xa9z")}, "AB\xc3\xa9Z", "AB\xc3\xa9Z"});
    cases.push_back({"fx_add", {false, false}, false, {Num(1.5), Num(-0.25)}, "1.25", "add 1.5 -0.25"});
    cases.push_back({"fx_join3", {true, false, true}, true, {Str("a"), Num(0.1), Str("c")}, "a|0.10000000000000001|c",
                     "a|0.10000000000000001|c"});
    cases.push_back({"fx_mix4", {true, false, true, false}, false, {Str("xy"), Num(3), Str("abc"), Num(4)}, "4332",
                     "mix4 xy 3 abc 4"});
    cases.push_back({"fx_list5", {false, false, false, false, false}, true,
                     {Num(1), Num(2), Num(3), Num(4), Num(5)}, "1,2,3,4,5", "1,2,3,4,5"});
    std::vector<RValue> sixteen;
    double expected = 0;
    // Each argument is weighted by its place, so swapped arguments change the sum. The values 0.5
    // to 8 in steps of 0.5 give half the sum of the squares 1 to 16, which is 748.
    for (int i = 1; i <= 16; ++i) {
        sixteen.push_back(Num(i * 0.5));
        expected += i * 0.5 * i;
    }
    char sum[32];
    snprintf(sum, sizeof sum, "%.17g", expected);
    cases.push_back({"fx_sum16", std::vector<bool>(16, false), false, sixteen, sum, "sum16 0.5 8"});
    for (Case& c : cases) {
        int32_t index = Define(c.function, c.kinds, c.textResult);
        ASSERT_GE(index, 0) << c.function;
        EXPECT_EQ(Call(index, c.args), c.result) << c.function;
        EXPECT_EQ(Last(), c.received) << c.function;
    }
}

TEST_F(ExternalCalls, argument_limits_and_kinds)
{
    // Past four arguments only reals are taken: a text in any place refuses the definition.
    const struct {
        const char* function;
        int count;
        int text;   // the argument declared a text, -1 for none
        bool accepted;
    } limits[] = {
        {"fx_sum16", 16, -1, true}, {"fx_sum16", 17, -1, false}, {"fx_list5", 5, -1, true},
        {"fx_list5", 5, 4, false},  {"fx_list5", 5, 0, false},   {"fx_list5", 5, 3, false},
        {"fx_sum16", 16, 1, false}, {"fx_sum16", 16, 15, false}, {"fx_mix4", 4, 3, true},
        {"fx_mix4", 4, 0, true},
    };
    // The same text position may be fine or not depending on the count: a text at 0 or 3 is
    // accepted for fx_mix4 with four arguments and refused for fx_list5 with five.
    for (const auto& l : limits) {
        std::vector<bool> kinds(size_t(l.count), false);
        if (l.text >= 0) kinds[size_t(l.text)] = true;
        int32_t count = External_Count();
        // Of these functions only fx_list5 returns a text, so the result kind is chosen by name to
        // keep the result from being the cause of a refusal.
        int32_t index = Define(l.function, kinds, l.function == std::string("fx_list5"));
        EXPECT_EQ(index >= 0, l.accepted) << l.function << " of " << l.count << ", text at " << l.text;
        if (!l.accepted) {
            EXPECT_EQ(External_Count(), count) << "a refused definition adds no record";
        }
    }
    // A real passed where a text is declared arrives as a null pointer.
    int32_t mix = Define("fx_mix4", {true, false, true, false}, false);
    Call(mix, {Num(1), Num(2), Str("t"), Num(3)});
    EXPECT_EQ(Last(), "mix4 (null) 2 t 3");
    // A wrong argument count calls nothing.
    int32_t add = Define("fx_add", {false, false}, false);
    // This complete call leaves "add 1 2" in the library. The short call after it answers 0, and
    // the unchanged record proves the library was not entered.
    Call(add, {Num(1), Num(2)});
    EXPECT_EQ(Call(add, {Num(5)}), "0");
    EXPECT_EQ(Last(), "add 1 2");
    // A null text result is a string with no text.
    EXPECT_EQ(Call(Define("fx_null", {}, true), {}), "(none)");
}

// ELF linkers read "@" in a symbol name as a version, so no test library can export
// "_name@16"; what shows here is the plain name winning and a name found under neither form.
TEST_F(ExternalCalls, the_plain_name_is_found_first_and_a_missing_one_is_refused)
{
    int32_t plain = Define("fx_add", {false, false}, false);
    ASSERT_GE(plain, 0);
    EXPECT_FALSE(External_IsDecorated(plain));
    int32_t count = External_Count();
    // The library itself loads, since fx_add was just found in it; only the missing symbol makes
    // the definition fail.
    EXPECT_EQ(Define("fx_missing", {false, false}, false), -1);
    EXPECT_EQ(External_Count(), count) << "a failed definition adds no record";
}

TEST_F(ExternalCalls, freeing_a_library_silences_its_functions_until_defined_again)
{
    int32_t add = Define("fx_add", {false, false}, false);
    int32_t answer = Define("fx_answer", {}, false);
    // External_Free compares with the resolved path, so a caller that knows only the short name
    // has to resolve it first.
    std::string path = External_ResolveLibrary("fixture.so");
    ASSERT_FALSE(path.empty());
    External_Free("fixture.so");   // not the resolved path: nothing happens
    EXPECT_EQ(Call(answer, {}), "42");
    External_Free(path.c_str());
    EXPECT_EQ(Call(add, {Num(1), Num(2)}), "0");
    EXPECT_EQ(Call(answer, {}), "0");
    int32_t again = Define("fx_add", {false, false}, false);
    // Defining again makes a new record and does not revive the old one: the index is higher than
    // both earlier ones, and the old index stays silent even though the library is open again.
    EXPECT_GT(again, answer);
    EXPECT_EQ(Call(again, {Num(1), Num(2)}), "3");
    EXPECT_EQ(Call(add, {Num(1), Num(2)}), "0");
}

// The system counts how often a library is opened. If either failed definition kept its reference,
// the single free below would not bring the count to zero.
TEST_F(ExternalCalls, freeing_unloads_a_library_whose_first_definition_failed)
{
    EXPECT_EQ(Define("fx_missing", {}, false), -1);
    EXPECT_EQ(Define("fx_missing", {}, false), -1);
    ASSERT_GE(Define("fx_answer", {}, false), 0);
    External_Free(External_ResolveLibrary("fixture.so").c_str());
    EXPECT_EQ(Last(), "(not loaded)") << "a failed definition must not keep the library open";
}

TEST_F(ExternalCalls, an_id_that_rounds_to_no_index_calls_nothing)
{
    BuiltinCaller calls;
    // Index 0 is essential: an id wrongly turned into 0 would run fx_answer and return 42, so a
    // bad conversion shows up instead of passing quietly.
    ASSERT_EQ(Define("fx_answer", {}, false), 0);
    const struct {
        double id;
        double result;
    } cases[] = {
        {0.4, 42},
        {-0.4, 42},
        {std::nan(""), 0},
        {HUGE_VAL, 0},
        {-HUGE_VAL, 0},
        {4294967296.0, 0},   // 2^32: its low 32 bits are 0
        {1e19, 0},
        {-1e19, 0},
        {1e300, 0},
    };
    // Both 0.4 and -0.4 round to 0 and reach the function. The others are not numbers, not finite
    // or too large for an index, and have to be turned away before the conversion to an integer.
    for (const auto& c : cases) EXPECT_EQ(calls.Real("external_call", {Num(c.id)}), c.result) << c.id;
}

TEST_F(ExternalCalls, the_ext_option_makes_every_call_do_nothing)
{
    int32_t add = Define("fx_add", {false, false}, false);
    // This call runs with the option off, so its record is what Last must still show after the
    // silenced one.
    Call(add, {Num(1), Num(1)});
    g_CommandLine.ext = true;
    EXPECT_EQ(Call(add, {Num(20), Num(22)}), "0");
    EXPECT_EQ(Last(), "add 1 1");
}

TEST_F(ExternalCalls, register_callbacks_runs_once_and_a_library_thread_posts_through_the_main_thread)
{
    // Maps and posted events outlive a test, so both stores are emptied first; the counts of posts
    // below rely on starting from none.
    Ds_ResetAll();
    Async_DeleteAll();
    // The test never calls this function itself. Defining the name is enough for the engine to run
    // it, as the library's own count of 1 shows.
    ASSERT_GE(Define("fx_RegisterCallbacks", {false, false, false, false}, false), 0);
    void* handle = dlopen((bundle + "/fixture.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(dlsym(handle, "fx_register_calls"))(), 1);
    dlclose(handle);

    int32_t fromThread = Define("fx_post_from_thread", {false}, false);
    EXPECT_EQ(Call(fromThread, {Num(70)}), "1");
    EXPECT_TRUE(Async_PendingPosts().empty()) << "the thread must not touch the event list";
    // What the library thread asked for waits in a staging area until the main thread calls this.
    // Only then do the map and the post exist for the game.
    External_PumpStaged();
    std::vector<AsyncPost> posts = Async_PendingPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].eventCode, 70);
    ASSERT_NE(DsMap_Get(posts[0].mapIndex), nullptr);
    EXPECT_EQ(MapText(posts[0].mapIndex, "source"), "thread");
    EXPECT_EQ(MapText(posts[0].mapIndex, "note"), "from a library thread");
    EXPECT_EQ(MapReal(posts[0].mapIndex, "count"), 3);
    EXPECT_EQ(MapReal(posts[0].mapIndex, "extra"), 7.5);

    // On the main thread the same calls act at once.
    int32_t here = Define("fx_post_here", {false}, false);
    Call(here, {Num(71)});
    // There is no pump between the call and this check, so a post made on the main thread must
    // reach the list directly.
    EXPECT_EQ(Async_PendingPosts().size(), 2u);
    Async_DeleteAll();
    Ds_ResetAll();
}

TEST_F(ExternalCalls, a_map_a_library_thread_finishes_after_an_async_pass_keeps_its_values)
{
    Ds_ResetAll();
    Async_DeleteAll();
    ASSERT_GE(Define("fx_RegisterCallbacks", {false, false, false, false}, false), 0);
    EXPECT_EQ(Call(Define("fx_thread_start", {}, false), {}), "1");
    // This pass runs while the map is still unfinished. The handle the library holds must survive
    // it, or the value added and the post made afterwards would have nowhere to go.
    External_PumpStaged();
    EXPECT_EQ(Call(Define("fx_thread_finish", {false}, false), {Num(72)}), "1");
    External_PumpStaged();
    std::vector<AsyncPost> posts = Async_PendingPosts();
    ASSERT_EQ(posts.size(), 1u) << "the post of a map made before the last pass must arrive";
    EXPECT_EQ(posts[0].eventCode, 72);
    EXPECT_EQ(MapText(posts[0].mapIndex, "stage"), "started");
    EXPECT_EQ(MapReal(posts[0].mapIndex, "result"), 99);
    Async_DeleteAll();
    Ds_ResetAll();
}

TEST_F(ExternalCalls, pow_and_fma_from_a_copy_of_libm_agree_with_python)
{
    // Names outside the bundle are refused, so the system's library is copied in. It is then asked
    // for once as libm.dll and once as libm.so, and both must find the copy.
    fs::copy_file("/lib/x86_64-linux-gnu/libm.so.6", bundle + "/libm.so");
    int32_t pow = Define("pow", {false, false}, false, "libm.dll");
    int32_t fma = Define("fma", {false, false, false}, false, "libm.so");
    ASSERT_GE(pow, 0);
    ASSERT_GE(fma, 0);
    // The last case tells a true fma from a multiplication followed by an addition: rounding the
    // product first gives exactly 1 and then 0, while a single rounding gives about 1.1e-16.
    const double cases[][3] = {{2, 0.5, 1}, {1.1, 13.7, -3}, {0.1, 0.2, -0.02}, {1e308, 1.5, -1e308}, {-2.5, 3, 0.75},
                               {1 + 1e-15, 1 - 1e-15, -1}};
    std::string script = "import math\nfrom fractions import Fraction as F\nX = float.fromhex\n";
    std::vector<std::string> ours;
    for (const auto& c : cases) {
        char line[200];
        // Python's math.pow raises an error on overflow instead of returning infinity, so the
        // script prints 'inf' itself for the 1e308 case. The %a form carries each double over
        // exactly.
        snprintf(line, sizeof line, "print(repr(math.pow(X('%a'), X('%a'))) if abs(X('%a')) < 1e300 else 'inf')\n", c[0],
                 c[1], c[0]);
        script += line;
        // Fractions are exact, so the only rounding is in the final float(), which is how fma is
        // defined.
        snprintf(line, sizeof line, "print(repr(float(F(X('%a')) * F(X('%a')) + F(X('%a')))))\n", c[0], c[1], c[2]);
        script += line;
        // The results are stored in the order the script prints them, pow and then fma for each
        // case, because the comparison goes by position.
        ours.push_back(Call(pow, {Num(c[0]), Num(c[1])}));
        ours.push_back(Call(fma, {Num(c[0]), Num(c[1]), Num(c[2])}));
    }
    std::vector<std::string> python = Python_Run(script);
    ASSERT_EQ(python.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        if (python[i] == "inf") {
            EXPECT_EQ(ours[i], "inf") << i;
            continue;
        }
        // Python prints the shortest digits that identify a number and Call prints seventeen, so
        // the texts can differ for equal values; both are read back before comparing.
        EXPECT_EQ(std::strtod(ours[i].c_str(), nullptr), std::strtod(python[i].c_str(), nullptr)) << i << " " << ours[i];
    }
}

TEST_F(ExternalCalls, names_outside_the_bundle_never_load)
{
    Write(save + "/saved.so", "not a library");
    fs::copy_file(kFixture, outside + "/outside.so");
    fs::create_symlink(outside + "/outside.so", bundle + "/link.so");
    fs::create_directories(bundle + "/lib");
    fs::copy_file(kFixture, bundle + "/lib/inner.so");
    // The same name is put in both places. The copy in the save area causes a refusal even though
    // the bundle's own copy could have been loaded.
    fs::copy_file(kFixture, save + "/fixture2.so");
    fs::copy_file(kFixture, bundle + "/fixture2.so");
    const struct {
        std::string name;
        const char* why;
    } refused[] = {
        {"saved.so", "a file of the save area"},
        {"fixture2.so", "a file of the save area"},
        {"../outside/outside.so", "a \"..\" component"},
        {"lib/../fixture.so", "a \"..\" component"},
        {outside + "/outside.so", "an absolute path"},
        {bundle + "/fixture.so", "an absolute path"},
        {"link.so", "a link out of the game's folder"},
        {"missing.so", "no such file in the game's folder"},
    };
    for (const auto& r : refused) {
        // A new recorder for each name keeps an earlier refusal's reason from satisfying the
        // search for this one.
        ConsoleRecording trace(&g_TraceConsole);
        EXPECT_EQ(Define("fx_answer", {}, false, r.name.c_str()), -1) << r.name;
        EXPECT_NE(trace.Text().find(r.why), std::string::npos) << r.name << ": " << trace.Text();
    }
    EXPECT_GE(Define("fx_answer", {}, false, "lib/inner.so"), 0);
    EXPECT_GE(Define("fx_answer", {}, false, "fixture.dll"), 0);
    // The resolver turns a backslash into a slash and .dll into .so, so a name written for Windows
    // finds the file in the subfolder.
    EXPECT_EQ(External_ResolveLibrary("lib\\inner.dll"), bundle + "/lib/inner.so");
}

}  // namespace
