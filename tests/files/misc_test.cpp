// The misc family: variables by name, the external_define checks, debug output, alarms and
// the registration order of the event rows.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/variables.h"
#include "graphics/debug_overlay.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {

struct MiscTest : testing::Test {
    BuiltinCaller call;
    CInstance* self = nullptr;
    void SetUp() override
    {
        g_GlobalObject = ZLObject_New(0, VALUE_UNSET);
        self = new CInstance(100001, 0, 0);
    }
    void TearDown() override
    {
        delete self;
        ZLObject_Release(g_GlobalObject);
        g_GlobalObject = nullptr;
    }
    RValue On(const char* name, std::vector<RValue> args)
    {
        RValue result = Value_Undefined();
        int id = Function_FindBuiltin(name);
        EXPECT_GE(id, 0) << name;
        if (id >= 0) Function_Call(id, result, self, self, int(args.size()), args.data());
        for (RValue& v : args) Value_Release(v);
        return result;
    }
    std::string Show(RValue v)
    {
        std::string text = Value_Kind(v) == VALUE_STRING ? Value_GetCString(v)
                           : Value_Kind(v) == VALUE_REAL ? std::to_string(v.real)
                                                          : "kind " + std::to_string(Value_Kind(v));
        Value_Release(v);
        return text;
    }
};

TEST_F(MiscTest, variables_by_name_on_scalars_arrays_and_unset_names)
{
    for (const char* scope : {"global", "local"}) {
        std::string p = std::string("variable_") + scope + "_";
        auto name = [&](const char* rest) { return p + rest; };
        // An unset name does not exist, and reading it raises nothing.
        EXPECT_EQ(Show(On(name("exists").c_str(), {Str("never_set")})), std::to_string(0.0)) << scope;
        On(name("get").c_str(), {Str("never_set")});
        // A scalar is read and written whole.
        On(name("set").c_str(), {Str("score"), Num(42)});
        EXPECT_EQ(Show(On(name("exists").c_str(), {Str("score")})), std::to_string(1.0)) << scope;
        EXPECT_EQ(Show(On(name("get").c_str(), {Str("score")})), std::to_string(42.0)) << scope;
        On(name("set").c_str(), {Str("title"), Str("hi")});
        EXPECT_EQ(Show(On(name("get").c_str(), {Str("title")})), "hi") << scope;
        // Arrays by element, one and two levels.
        On(name("array_set").c_str(), {Str("row"), Num(3), Num(7)});
        EXPECT_EQ(Show(On(name("array_get").c_str(), {Str("row"), Num(3)})), std::to_string(7.0)) << scope;
        On(name("array2_set").c_str(), {Str("grid"), Num(2), Num(5), Str("x")});
        EXPECT_EQ(Show(On(name("array2_get").c_str(), {Str("grid"), Num(2), Num(5)})), "x") << scope;
        RValue whole = On(name("get").c_str(), {Str("grid")});
        EXPECT_EQ(Value_Kind(whole), VALUE_ARRAY) << scope;
        if (Value_Kind(whole) == VALUE_ARRAY) {
            RValue* element = Array_Element(whole, 2, 5);
            ASSERT_NE(element, nullptr);
            EXPECT_STREQ(Value_GetCString(*element), "x");
        }
        Value_Release(whole);
        EXPECT_TRUE(call.errors.empty()) << scope << ": " << call.LastError();
        // Index 32000 is refused with its message.
        On(name("array_get").c_str(), {Str("row"), Num(32000)});
        EXPECT_EQ(call.LastError(), "Array index >= 32000");
        call.errors.clear();
        On(name("array2_set").c_str(), {Str("grid"), Num(1), Num(32000), Num(1)});
        EXPECT_EQ(call.LastError(), "Array index >= 32000");
        call.errors.clear();
    }
}

// An element index that packs to 0x80000000 (the engine's mark for the whole variable) names no
// element: the array forms neither replace the variable nor read it whole.
TEST_F(MiscTest, variables_by_name_at_an_index_that_packs_to_the_no_index_mark_leave_the_array)
{
    for (const char* scope : {"global", "local"}) {
        std::string p = std::string("variable_") + scope + "_";
        auto name = [&](const char* rest) { return p + rest; };
        On(name("array_set").c_str(), {Str("row"), Num(3), Num(7)});
        const struct { const char* form; std::vector<double> indices; } cases[] = {
            {"array", {-1e10}},
            {"array2", {-67108, -27648}},
        };
        for (const auto& c : cases) {
            auto named = [&] {
                std::vector<RValue> args{Str("row")};
                for (double index : c.indices) args.push_back(Num(index));
                return args;
            };
            std::vector<RValue> store = named();
            store.push_back(Num(9));
            On((name(c.form) + "_set").c_str(), std::move(store));
            RValue read = On((name(c.form) + "_get").c_str(), named());
            EXPECT_NE(Value_Kind(read), uint32_t(VALUE_ARRAY)) << scope << " " << c.form << ": read whole";
            Value_Release(read);
            RValue whole = On(name("get").c_str(), {Str("row")});
            ASSERT_EQ(Value_Kind(whole), uint32_t(VALUE_ARRAY)) << scope << " " << c.form << ": replaced";
            RValue* element = Array_Element(whole, 0, 3);
            ASSERT_NE(element, nullptr) << scope << " " << c.form;
            EXPECT_EQ(element->real, 7.0) << scope << " " << c.form;
            Value_Release(whole);
        }
    }
}

// From format 15 the game's code names its variables by the slots of the VARI chunk's tables:
// a name reaches the variable the code uses, and a name the tables lack takes a slot after
// theirs instead of one of a declared variable.
TEST_F(MiscTest, variables_by_name_reach_the_variables_of_the_game_data)
{
    Variable_SetFormatVersion(15);
    Variable_SetNameTableSizes(2, 1);
    Variable_AddName("coins", TARGET_GLOBAL, 0);
    Variable_AddName("level", TARGET_GLOBAL, 1);
    Variable_AddName("hp", TARGET_SELF, 0);
    ZLObject_Release(g_GlobalObject);
    g_GlobalObject = ZLObject_New(2, VALUE_UNSET);
    delete self;
    self = new CInstance(100001, 0, 1);
    g_GlobalObject->slots[0] = Num(11);
    g_GlobalObject->slots[1] = Num(22);
    self->slots[0] = Num(5);

    EXPECT_EQ(Show(On("variable_global_get", {Str("coins")})), std::to_string(11.0));
    EXPECT_EQ(Show(On("variable_local_get", {Str("hp")})), std::to_string(5.0));
    On("variable_global_set", {Str("level"), Num(23)});
    On("variable_local_set", {Str("hp"), Num(6)});
    On("variable_global_set", {Str("fresh"), Num(3)});
    On("variable_local_set", {Str("mana"), Num(8)});
    EXPECT_EQ(Show(On("variable_global_get", {Str("fresh")})), std::to_string(3.0));
    EXPECT_EQ(Show(On("variable_global_exists", {Str("fresh")})), std::to_string(1.0));
    EXPECT_EQ(Show(On("variable_local_get", {Str("mana")})), std::to_string(8.0));
    EXPECT_EQ(g_GlobalObject->slots[0].real, 11.0);
    EXPECT_EQ(g_GlobalObject->slots[1].real, 23.0);
    EXPECT_EQ(self->slots[0].real, 6.0);
    Variable_ClearNames();
}

TEST_F(MiscTest, external_define_checks_its_arguments_in_order)
{
    struct Case {
        std::vector<double> numbers;   // call type, result type, count, the types
        const char* error;
    };
    const Case cases[] = {
        {{0, 0, 2, 0}, "Wrong number of arguments to external_define()"},
        {{0, 0}, "Wrong number of arguments to external_define()"},
        {{0, 0, 17, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "DLL functions can have at most 16 arguments"},
        {{0, 0, 5, 0, 0, 1, 0, 0}, "DLL functions with more than 4 arguments cannot have string arguments"},
        // Accepted: the library layer then answers (no library is loaded here).
        {{0, 0, 4, 1, 0, 1, 0}, "Error defining an external function."},
        {{0, 0, 0}, "Error defining an external function."},
    };
    for (const Case& c : cases) {
        call.errors.clear();
        std::vector<RValue> args{Str("lib.so"), Str("fn")};
        for (double d : c.numbers) args.push_back(Num(d));
        RValue r = call.Call("external_define", args);
        EXPECT_EQ(call.LastError(), c.error) << c.numbers.size();
        Value_Release(r);
    }
    // A call with more values than the block takes is refused, not copied.
    std::vector<RValue> many{Num(500000)};
    for (int i = 0; i < 40; ++i) many.push_back(Num(i));
    EXPECT_EQ(call.Real("external_call", many), 0);
    EXPECT_EQ(call.Real("external_call3", {Num(500000), Num(1), Num(2), Num(3)}), 0);
}

TEST_F(MiscTest, show_debug_message_writes_the_text_form_and_a_line_break)
{
    ConsoleRecording recording(&g_MessageConsole);
    call.Call("show_debug_message", {Num(12)});
    call.Call("show_debug_message", {Str("hello %s")});
    call.Call("show_debug_message", {Num(0.5)});
    EXPECT_EQ(recording.Text(), "12\nhello %s\n0.50\n");
}

// show_debug_overlay turns the overlay's fps line and timing bars on and off and leaves its
// other views (the audio view of audio_debug) as they are.
TEST_F(MiscTest, show_debug_overlay_switches_the_overlays_fps_view)
{
    const uint32_t saved = g_DebugOverlay.flags;
    g_DebugOverlay.flags = kOverlayAudio;
    call.Call("show_debug_overlay", {Num(1)});
    EXPECT_EQ(g_DebugOverlay.flags, kOverlayAudio | kOverlayFps);
    call.Call("show_debug_overlay", {Num(0)});
    EXPECT_EQ(g_DebugOverlay.flags, kOverlayAudio);
    g_DebugOverlay.flags = saved;
}

TEST_F(MiscTest, alarms_and_the_event_rows_in_the_family_order)
{
    On("alarm_set", {Num(3), Num(25)});
    EXPECT_EQ(Show(On("alarm_get", {Num(3)})), std::to_string(25.0));
    EXPECT_EQ(Show(On("alarm_get", {Num(12)})), std::to_string(-1.0));
    int inherited = Function_FindBuiltin("event_inherited");
    ASSERT_GE(inherited, 0);
    EXPECT_EQ(Function_FindBuiltin("event_perform"), inherited + 1);
    EXPECT_EQ(Function_FindBuiltin("event_user"), inherited + 2);
    EXPECT_EQ(Function_FindBuiltin("event_perform_object"), inherited + 3);
    EXPECT_EQ(Function_FindBuiltin("external_define"), inherited + 4);
}

}  // namespace
