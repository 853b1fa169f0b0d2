// Script calls and returns: where the result lands for each argument count and returned type,
// what comes back to the caller, in both run loops.
#include <cmath>
#include <functional>
#include <string>
#include "vm_harness.h"
#include "core/array.h"
#include "core/value_convert.h"
#include "core/builtin_families.h"
#include "script/native_bridge.h"

namespace {

// Runs each case in the plain loop and in the debugger's loop, which makes its calls and
// returns through the handlers.
class ScriptCallTest : public CallTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        g_VMDebuggerAttached = GetParam();
    }
    void TearDown() override
    {
        g_VMDebuggerAttached = false;
        CallTest::TearDown();
    }
    static std::string Id(int32_t id) { return std::to_string(id); }
};

TEST_P(ScriptCallTest, the_result_takes_the_slot_of_the_arguments_for_every_count_and_type)
{
    // The result slot is the 16 bytes where the call's arguments ended; a typed item fills its
    // start and the rest of the slot stays on the stack. The caller keeps 1000 below the call,
    // takes the item, drops the rest of the slot and adds: the sum shows that the slot was
    // exactly the place of the call's arguments, whatever their number.
    const struct {
        const char* body;
        const char* take;   // turns the returned item into a value and drops the rest of the slot
        double expected;
    } returns[] = {
        {"push.d 2.5\nret.d", "conv.d.v\npop.v.v local.#100000\npopz.d", 2.5},
        {"push.i 7\nret.i", "conv.i.v\npop.v.v local.#100000\npopz.i\npopz.d", 7},
        {"push.l 9\nret.l", "conv.l.v\npop.v.v local.#100000\npopz.d", 9},
        {"push.b true\nret.b", "conv.b.v\npop.v.v local.#100000\npopz.i\npopz.d", 1},
        {"push.d 4\nconv.d.v\nret.v", "pop.v.v local.#100000", 4},
        {"push.d 3\npopz.d", "pop.v.v local.#100000", 0},   // the code ends: real 0
        {"push.d 3\nexit.t8\npush.d 8\nret.d", "pop.v.v local.#100000", 0},
    };
    for (const auto& r : returns) {
        for (int argc = 0; argc <= 3; ++argc) {
            SCOPED_TRACE(std::string(r.body) + " with " + std::to_string(argc) + " arguments");
            TrappedErrors::List().clear();
            const int32_t callee = AddScript("gml_Script_callee", r.body);
            std::string caller = "push.d 1000\nconv.d.v\n";
            for (int i = argc; i-- > 0;) caller += "push.d " + std::to_string(i + 1) + "\nconv.d.v\n";
            caller += "call.i " + Id(callee) + " " + std::to_string(argc) + "\n" + r.take + "\n";
            caller += "push.l.v local.#100000\nadd.v.v\nret.v";
            const int32_t run = AddScript("gml_Script_caller", caller, 1);
            RValue result = Run("call.i " + Id(run) + " 0\nret.v");
            EXPECT_TRUE(Errors().empty()) << Errors()[0];
            EXPECT_EQ(Value_Kind(result), VALUE_REAL);
            EXPECT_EQ(result.real, 1000.0 + r.expected);
        }
    }
}

TEST_P(ScriptCallTest, a_typed_item_returned_reads_as_a_value_of_its_kind)
{
    // The slot was a text argument's: taken as a value, the returned item must not come back
    // as a text whose pointer is the item's bits.
    const struct {
        const char* body;
        uint32_t kind;
        double real;
    } returns[] = {
        {"push.d 2.5\nret.d", VALUE_REAL, 2.5},
        {"push.i -7\nret.i", VALUE_INT32, -7},
        {"push.l 9\nret.l", VALUE_INT64, 9},
        {"push.b true\nret.b", VALUE_INT32, 1},
        {"push.d 1.5\nconv.d.f\nret.f", VALUE_UNDEFINED, 0},
        {"push.s \"back\"\nret.s", VALUE_STRING, 0},
    };
    for (const auto& r : returns) {
        SCOPED_TRACE(r.body);
        TrappedErrors::List().clear();
        const int32_t callee = AddScript("gml_Script_callee", r.body);
        RValue result = Run("push.s \"gone\"\nconv.s.v\ncall.i " + Id(callee) + " 1\nret.v");
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
        ASSERT_EQ(Value_Kind(result), r.kind);
        if (r.kind == VALUE_STRING) {
            EXPECT_STREQ(result.str->text, "back");
        } else if (r.kind != VALUE_UNDEFINED) {
            EXPECT_EQ(Value_ToReal(result), r.real);
        } else {
            EXPECT_EQ(result.v64, 0u) << "an undefined holds none of the float's bits";
        }
        Value_Release(result);
    }
}

TEST_P(ScriptCallTest, undefined_from_ret_e_reaches_the_caller)
{
    const int32_t callee = AddScript("gml_Script_callee", "ret.e");
    RValue result = Run("push.d 1\nconv.d.v\ncall.i " + Id(callee) + " 1\nret.v");
    EXPECT_EQ(Value_Kind(result), VALUE_UNDEFINED);
}

TEST_P(ScriptCallTest, ret_of_a_type_without_an_item_ends_the_call_as_exit_does)
{
    // The result slot is the argument's: it must get real 0, not keep the argument's bytes (a
    // text released as the call ends, read afterwards).
    for (const char* type : {"t7", "t8", "t11", "t14"}) {
        const int32_t callee = AddScript("gml_Script_callee", std::string("ret.") + type);
        for (const char* argument : {"push.d 7\nconv.d.v\n", "push.s \"gone\"\nconv.s.v\n"}) {
            SCOPED_TRACE(std::string(type) + " with " + argument);
            RValue result = Run(std::string(argument) + "call.i " + Id(callee) + " 1\nret.v");
            EXPECT_TRUE(Errors().empty()) << Errors()[0];
            EXPECT_EQ(Value_Kind(result), VALUE_REAL);
            EXPECT_EQ(result.real, 0.0);
            Value_Release(result);
        }
    }
}

TEST_P(ScriptCallTest, each_call_has_its_own_locals_and_the_callers_come_back)
{
    // inner: local0 = argument0 * 3; return local0. outer: local0 = 5; local1 = inner(3);
    // return local0 * 100 + local1 (the inner call must not touch the outer locals).
    const int32_t inner = AddScript("gml_Script_inner", Arg0() + "push.e 3\nmul.i.v\npop.v.v local.#100000\n"
                                                        "push.l.v local.#100000\nret.v", 1);
    const int32_t outer = AddScript("gml_Script_outer", "push.d 5\npop.v.d local.#100000\n"
                                                        "push.d 3\nconv.d.v\ncall.i " + Id(inner) + " 1\npop.v.v local.#100001\n"
                                                        "push.l.v local.#100000\npush.e 100\nmul.i.v\n"
                                                        "push.l.v local.#100001\nadd.v.v\nret.v", 2);
    // A script without locals between them.
    const int32_t middle = AddScript("gml_Script_middle", "call.i " + Id(outer) + " 0\nret.v");
    RValue result = Run("call.i " + Id(middle) + " 0\nret.v");
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(result.real, 509.0);
}

TEST_P(ScriptCallTest, script_execute_shifts_the_arguments_and_reports_a_missing_script)
{
    // sum3 = argument0 * 100 + argument_count.
    const int32_t count = Variable_FindBuiltIn("argument_count");
    const int32_t callee = AddScript("gml_Script_sum3", Arg0() + "push.e 100\nmul.i.v\npush.b.v " + Id(count) + "\nadd.v.v\nret.v");
    RValue r = Run("push.d 6\nconv.d.v\npush.d 2\nconv.d.v\npush.d " + Id(callee - 100000) + "\nconv.d.v\ncall.i 499999 3\nret.v");
    EXPECT_EQ(r.real, 202.0);
    Run("push.d 77\nconv.d.v\ncall.i 499999 1\nret.v");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "call to non-existent script\n");
}

TEST_P(ScriptCallTest, returns_after_the_stack_grew_inside_the_call)
{
    // grow: pushes 2,000 values, drops them, then returns argument0 + 1; the caller's own
    // items below the call and its argument position must have moved with the stack.
    std::string body;
    for (int i = 0; i < 2000; ++i) body += "push.d 1\nconv.d.v\n";
    for (int i = 0; i < 2000; ++i) body += "popz.v\n";
    const int32_t grow = AddScript("gml_Script_grow", body + Arg0() + "push.e 1\nadd.i.v\nret.v");
    const int32_t outer = AddScript("gml_Script_outer", "push.d 50\nconv.d.v\n" + Arg0() + "call.i " + Id(grow) + " 1\n" +
                                                        "add.v.v\n" + Arg0() + "add.v.v\nret.v");
    RValue r = Run("push.d 7\nconv.d.v\ncall.i " + Id(outer) + " 1\nret.v");
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(r.real, 50.0 + 8.0 + 7.0);
}

TEST_P(ScriptCallTest, every_call_starts_with_unset_locals)
{
    // fill(k) sets all three locals (one to a string) and returns their count; fillReals sets
    // them to reals only (a call the fast loop makes and leaves inline); peek reads the local
    // `slot` of a fresh call with `count` locals, which must be unset whatever the calls before
    // left in theirs.
    const int32_t fill = AddScript("gml_Script_fill", "push.s \"left\"\nconv.s.v\npop.v.v local.#100000\n"
                                                      "push.d 1\npop.v.d local.#100001\npush.d 2\npop.v.d local.#100002\n"
                                                      "push.d 3\nconv.d.v\nret.v", 3);
    const int32_t fillReals = AddScript("gml_Script_fillReals", "push.d 1\nconv.d.v\npop.v.v local.#100000\n"
                                                                "push.d 2\nconv.d.v\npop.v.v local.#100001\n"
                                                                "push.d 3\nconv.d.v\npop.v.v local.#100002\n"
                                                                "push.l.v local.#100002\nret.v", 3);
    for (const int32_t filler : {fill, fillReals}) {
        for (const int32_t count : {1, 3, 5}) {
            for (int32_t slot = 0; slot < count; ++slot) {
                SCOPED_TRACE("filler " + Id(filler) + ", slot " + std::to_string(slot) + " of " + std::to_string(count));
                TrappedErrors::List().clear();
                const int32_t peek = AddScript("gml_Script_peek", "push.l.v local.#" + std::to_string(100000 + slot) + "\nret.v", count);
                RValue r = Run("call.i " + Id(filler) + " 0\npopz.v\ncall.i " + Id(filler) + " 0\npopz.v\n"
                               "call.i " + Id(peek) + " 0\nret.v");
                ASSERT_EQ(Errors().size(), 1u);
                EXPECT_NE(Errors()[0].find("not set before reading it"), std::string::npos) << Errors()[0];
                Value_Release(r);
            }
        }
    }
    // And a call that sets its locals still reads them back.
    for (const int32_t filler : {fill, fillReals}) {
        TrappedErrors::List().clear();
        RValue r = Run("call.i " + Id(filler) + " 0\nret.v");
        EXPECT_TRUE(Errors().empty());
        EXPECT_EQ(r.real, 3.0);
    }
}

TEST_P(ScriptCallTest, arguments_compared_and_changed_by_constants)
{
    // probe(a, b) = a < 2 ? 10 : (a - 1) * 100 + (b + 3); b may be missing (undefined + 3 is an
    // error) or not a number.
    const int32_t b = Variable_FindBuiltIn("argument1");
    const std::string arg1 = "push.b.v " + Id(b) + "\n";
    const int32_t probe = AddScript("gml_Script_probe", Arg0() + "push.e 2\nset.i.v lt\nbf more\npush.d 10\nconv.d.v\nret.v\nmore:\n" +
                                                        Arg0() + "push.e 1\nsub.i.v\npush.e 100\nmul.i.v\n" + arg1 +
                                                        "push.e 3\nadd.i.v\nadd.v.v\nret.v");
    const struct {
        const char* args;   // pushed last argument first
        double expected;
    } cases[] = {
        {"push.d 7\nconv.d.v\npush.d 1\nconv.d.v\n", 10},
        {"push.d 7\nconv.d.v\npush.d 5\nconv.d.v\n", 410},
        {"push.d 0.5\nconv.d.v\npush.d 2.5\nconv.d.v\n", 153.5},
        {"push.l 7\nconv.l.v\npush.l 5\nconv.l.v\n", 410},   // int64 values take the instructions one by one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        TrappedErrors::List().clear();
        RValue r = Run(std::string(c.args) + "call.i " + Id(probe) + " 2\nret.v");
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
        EXPECT_EQ(Value_ToReal(r), c.expected);
        Value_Release(r);
    }
    // With one argument, argument1 is undefined and adding 3 to it is an error in both loops.
    TrappedErrors::List().clear();
    Run("push.d 5\nconv.d.v\ncall.i " + Id(probe) + " 1\nret.v");
    EXPECT_EQ(Errors().size(), 1u);
}


// A built-in registered for three arguments that notes what it was given.
struct Probe {
    static inline int argc = -1;
    static inline uint32_t kinds[3];
    static inline double reals[3];
    static void Fn(RValue& result, CInstance*, CInstance*, int n, RValue* args)
    {
        argc = n;
        for (int k = 0; k < 3; ++k) {
            kinds[k] = Value_Kind(args[k]);
            reals[k] = kinds[k] == VALUE_REAL ? args[k].real : 0;
        }
        result = Value_Real(n);
    }
    static int Index()
    {
        int index = Function_FindBuiltin("vmtest_probe3");
        if (index < 0) index = Function_Add("vmtest_probe3", Fn, 3, false) - 1;
        return index;
    }
};

// Whatever the path, a built-in called with fewer arguments than it is registered for reads
// the missing ones as undefined and is told how many the caller gave.
TEST_F(CallTest, missing_arguments_read_as_undefined_on_every_call_path)
{
    const int probe = Probe::Index();
    const std::string call = "call.i " + std::to_string(probe);
    struct Case {
        const char* path;
        int given;
        std::function<void()> run;
    } cases[] = {
        // The values pushed before the arguments must not show through as missing ones.
        {"vm, none", 0, [&] { Run("push.d 7\nconv.d.v\npush.d 8\nconv.d.v\n" + call + " 0\npopz.v\npopz.v\npopz.v\npush.e 0\nret.i"); }},
        {"vm, one", 1, [&] { Run("push.d 7\nconv.d.v\npush.d 8\nconv.d.v\npush.d 1\nconv.d.v\n" + call + " 1\npopz.v\npopz.v\npopz.v\npush.e 0\nret.i"); }},
        {"native bridge, none", 0, [&] {
             RValue result = Value_Real(0);
             Builtin_CallByIndex(nullptr, nullptr, &result, 0, probe, nullptr);
         }},
        {"native bridge, one", 1, [&] {
             RValue one = Value_Real(1), result = Value_Real(0);
             RValue* args[] = {&one};
             Builtin_CallByIndex(nullptr, nullptr, &result, 1, probe, args);
         }},
        {"registry, one", 1, [&] {
             RValue* block = new RValue[1]{Value_Real(1)};
             RValue result = Value_Real(0);
             Function_Call(probe, result, nullptr, nullptr, 1, block);
             delete[] block;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Probe::argc = -1;
        for (uint32_t& k : Probe::kinds) k = VALUE_REAL;
        c.run();
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
        EXPECT_EQ(Probe::argc, c.given);
        if (c.given == 1) {
            EXPECT_EQ(Probe::reals[0], 1.0);
        }
        for (int k = c.given; k < 3; ++k) EXPECT_EQ(Probe::kinds[k], uint32_t(VALUE_UNDEFINED)) << "argument " << k;
    }
}

// The random built-ins read their bound as a number: with none given they give 0, never a value
// read from beyond the arguments (a bound of 1000 lies just past them here).
TEST_F(CallTest, random_built_ins_with_no_arguments_give_zero)
{
    for (const char* name : {"random", "random_range", "irandom", "irandom_range"}) {
        if (Function_FindBuiltin(name) < 0) Builtins_RegisterAll();
        RValue result = Run(std::string("push.d 1000\nconv.d.v\npush.d 1000\nconv.d.v\ncall.i ") + name +
                            " 0\nret.v");
        EXPECT_EQ(Value_Kind(result), uint32_t(VALUE_REAL)) << name;
        EXPECT_EQ(result.real, 0.0) << name;
        Value_Release(result);
    }
}

// Native code names its built-ins by registry index; an index outside the registry is refused
// with a runtime error instead of being called.
TEST_F(CallTest, the_native_bridge_refuses_an_index_outside_the_registry)
{
    for (int32_t index : {-1, Function_Count(), 100000, 500000}) {
        TrappedErrors::List().clear();
        RValue result = Value_Real(5);
        Builtin_CallByIndex(nullptr, nullptr, &result, 0, index, nullptr);
        EXPECT_EQ(Value_Kind(result), uint32_t(VALUE_UNDEFINED)) << index;
        ASSERT_EQ(Errors().size(), 1u) << index;
        EXPECT_NE(Errors()[0].find(std::to_string(index)), std::string::npos) << Errors()[0];
    }
}

// script_execute reads its script index as its own argument: an undefined there is reported
// under its name, also right after another built-in ran.
TEST_F(CallTest, script_execute_reports_a_wrong_index_under_its_own_name)
{
    const int32_t nothing = AddScript("gml_Script_nothing", "ret.e");
    for (const bool wordLoop : {false, true}) {
        TrappedErrors::List().clear();
        g_VMDebuggerAttached = wordLoop;
        RValue result = Run("push.d 1\nconv.d.v\ncall.i vmtest_sum 1\npopz.v\ncall.i " + std::to_string(nothing) +
                            " 0\ncall.i 499999 1\nret.v");
        g_VMDebuggerAttached = false;
        ASSERT_FALSE(Errors().empty()) << wordLoop;
        EXPECT_EQ(Errors()[0].rfind("script_execute argument 1 incorrect type (5)", 0), 0u) << Errors()[0];
        Value_Release(result);
    }
}

// script_execute of an index that names no script: the error gives back the arguments meant for
// it, in either loop (the run's own reference to the array is all that is left).
TEST_F(CallTest, script_execute_of_a_missing_script_gives_back_its_arguments)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    for (const bool wordLoop : {false, true}) {
        TrappedErrors::List().clear();
        g_VMDebuggerAttached = wordLoop;
        RValue result = Run(Arg0() + Arg0() + "push.d 9999\nconv.d.v\ncall.i 499999 3\npopz.v\npush.d 0\nconv.d.v\nret.v",
                            nullptr, {a});
        g_VMDebuggerAttached = false;
        ASSERT_EQ(Errors().size(), 1u) << wordLoop;
        EXPECT_EQ(Errors()[0].rfind("call to non-existent script", 0), 0u) << Errors()[0];
        EXPECT_EQ(a.arr->refCount, 1) << wordLoop;
        Value_Release(result);
    }
    Value_Release(a);
}

// An error two script calls deep ends the run there, and the calls give back what their returns
// would have: the inner one's locals (which took the array), both calls' arguments, and the
// run's own arguments; and every frame gives back the array it had pushed for the addition
// after its call. The failing frame gives back what lies below the failing instruction, and
// the operands of an operation that failed on them. Nothing is left holding the array, in
// either loop.
TEST_F(CallTest, an_error_inside_script_calls_gives_back_their_locals_and_arguments)
{
    const struct {
        const char* name;
        std::string failing;
        const char* error;
    } cases[] = {
        {"a_read_that_fails", Arg0() + "pop.v.v local.#100000\n" + Arg0() + "push.v 100777.#100000\nadd.v.v\nret.v",
         "Unable to find any instance for object index '100777'"},
        {"an_addition_that_fails_on_the_array", Arg0() + "pop.v.v local.#100000\n" + Arg0() + Arg0() + "push.d 1\nconv.d.v\nadd.v.v\nadd.v.v\nret.v",
         "DoAdd :2: illegal array use"},
        {"a_negation_that_fails_on_the_array", Arg0() + "pop.v.v local.#100000\n" + Arg0() + Arg0() + "neg.v\nadd.v.v\nret.v",
         "DoNeg :1: illegal array use"},
    };
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    for (const auto& c : cases) {
        const int32_t failing = AddScript((std::string("gml_Script_") + c.name).c_str(), c.failing, 2);
        const int32_t middle = AddScript((std::string("gml_Script_middle_") + c.name).c_str(),
                                         Arg0() + Arg0() + "call.i " + std::to_string(failing) + " 1\nadd.v.v\nret.v", 1);
        for (const bool wordLoop : {false, true}) {
            TrappedErrors::List().clear();
            g_VMDebuggerAttached = wordLoop;
            RValue result = Run(Arg0() + Arg0() + "call.i " + std::to_string(middle) + " 1\nadd.v.v\nret.v", nullptr, {a, a, a});
            g_VMDebuggerAttached = false;
            ASSERT_EQ(Errors().size(), 1u) << c.name << " " << wordLoop;
            EXPECT_EQ(Errors()[0].rfind(c.error, 0), 0u) << Errors()[0];
            EXPECT_EQ(a.arr->refCount, 1) << c.name << " " << wordLoop;
            Value_Release(result);
        }
    }
    Value_Release(a);
}

INSTANTIATE_TEST_SUITE_P(BothLoops, ScriptCallTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "debug_loop" : "plain_loop"; });

} // namespace
