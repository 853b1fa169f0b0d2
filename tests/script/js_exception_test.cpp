// Exceptions, calls of function objects and the standard objects, run through the VM on
// assembled code.
#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <regex>
#include "vm_harness.h"
#include "support/console_recorder.h"
#include "world/command_line.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/constants.h"
#include "core/scripts.h"
#include "core/value_convert.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_exception.h"
#include "script/js_library.h"
#include "script/js_object.h"
#include "script/js_stdlib.h"
#include "script/vm_gc.h"
#include "script/vm_load_check.h"
#include "script/vm_unwind.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/script_object.h"

namespace {

void ThrowTypeErrorNative(RValue&, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("from a native"); }

// Calls its first argument (a function object) through JS_Call, as library natives do.
void CallArgumentNative(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    if (argc > 0) JS_CallValue(static_cast<ZLObjectBase*>(self), result, args[0], argc - 1, args + 1);
}

class ExceptionTest : public CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        int id;
        if (!Function_Find("@@try_hook@@", &id)) JS_RegisterInternalFunctions();
        if (!Function_Find("objcalls_throw_type", &id)) Function_Add("objcalls_throw_type", ThrowTypeErrorNative, 0, false);
        if (!Function_Find("objcalls_call_arg", &id)) Function_Add("objcalls_call_arg", CallArgumentNative, -1, false);
        g_ObjectModelOn = true;
        if (!g_GlobalObject || g_GlobalObject->slotCount < 16) g_GlobalObject = ZLObject_New(16, VALUE_UNSET);
        JS_InitStandardObjects();
        m_liveRecords = JS_LiveTryRecords();
    }
    void TearDown() override
    {
        EXPECT_EQ(JS_LiveTryRecords(), m_liveRecords) << "a try record was left";
        g_VMException.inFlight = false;
        Value_Release(g_VMException.thrown);
        g_ObjectModelOn = false;
        CallTest::TearDown();
    }

    // Replaces "%NAME" by the byte offset of the label "NAME:" (found through .line markers).
    std::string Resolve(std::string text)
    {
        std::map<std::string, int32_t> markers;
        std::string marked;
        std::regex label(R"(^(\w+):\s*$)");
        std::istringstream lines(text);
        std::string line;
        int32_t next = 900000;
        while (std::getline(lines, line)) {
            std::smatch m;
            if (std::regex_match(line, m, label)) {
                markers[m[1]] = next;
                marked += ".line " + std::to_string(next++) + "\n";
            }
            marked += line + "\n";
        }
        const std::regex use(R"(%(\w+))");
        AsmResult probe = Assemble(std::regex_replace(marked, use, "0"));
        std::map<std::string, int32_t> offsets;
        for (const auto& [name, marker] : markers)
            for (const AsmLineEntry& e : probe.lines)
                if (e.sourcePosition == marker) offsets[name] = e.codeOffset;
        std::string out;
        std::sregex_iterator it(text.begin(), text.end(), use), end;
        size_t at = 0;
        for (; it != end; ++it) {
            out += text.substr(at, size_t(it->position()) - at) + std::to_string(offsets[(*it)[1]]);
            at = size_t(it->position() + it->length());
        }
        return out + text.substr(at);
    }

    // Assembles, passes the load check (which records the handler entries), runs. With
    // `breakpointLine`, a breakpoint is planted for the run at the instruction marked
    // ".line breakpointLine".
    RValue RunChecked(const std::string& text, bool errorsExpected = false, ZLObjectBase* self = nullptr,
                      std::vector<RValue> args = {}, int32_t breakpointLine = -1)
    {
        m_code = Assemble(Resolve(text));
        std::string error;
        EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(m_code.words.data()), m_code.sizeBytes(), Limits(), &error)) << error;
        VMBuffer buffer(m_code.words.data(), m_code.sizeBytes(), false);
        CCode code(-1, false);
        code.words = &buffer;
        code.name = "gml_Script_test";
        if (breakpointLine >= 0) {
            bool planted = false;
            for (const AsmLineEntry& e : m_code.lines) {
                if (e.sourcePosition != breakpointLine) continue;
                VM_SetBreakpoint(m_code.words.data() + e.codeOffset / 4);
                planted = true;
            }
            EXPECT_TRUE(planted) << "no instruction marked .line " << breakpointLine;
            VM_ArmBreakpoints();
        }
        RValue result = Value_Real(-12345.0);
        VM_Execute(&code, self, self, &result, nullptr, int(args.size()), args.data(), 0, nullptr);
        if (breakpointLine >= 0) {
            VM_DisarmBreakpoints();
            VM_ClearBreakpoints();
        }
        code.words = nullptr;
        if (!errorsExpected)
            for (const std::string& e : Errors()) ADD_FAILURE() << "runtime error: " << e;
        return result;
    }
    // A script checked like game code, for script functions.
    int32_t AddChecked(const char* name, const std::string& text)
    {
        const int32_t id = AddScript(name, Resolve(text), 4);
        const AsmResult& a = *m_scripts.back();
        std::string error;
        EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(a.words.data()), a.sizeBytes(), Limits(), &error)) << error;
        return id;
    }
    // A script function object over a script added above (no closure).
    static RValue ScriptFunction(int32_t script)
    {
        RValue f = Value_Undefined();
        JS_NewScriptFunction(f, Script_Get(script - SCRIPT_ID_BASE), nullptr);
        return f;
    }
    static VMCodeLimits Limits()
    {
        VMCodeLimits l;
        l.stringCount = 1000;
        l.localCount = 1000;
        l.globalCount = 1000;
        l.builtinVariableCount = 10000;
        l.functionCount = Function_Count();
        l.scriptCount = 1000;
        return l;
    }
    static std::string AsText(const RValue& v)
    {
        RValue s = Value_Undefined();
        JS_ToString(s, v);
        std::string text = Value_GetCString(s) ? Value_GetCString(s) : "";
        Value_Release(s);
        return text;
    }
    static std::string Text(const RValue& object, const char* name)
    {
        RValue v = Value_Unset();
        JS_Get(object.obj, v, name);
        std::string text = AsText(v);
        Value_Release(v);
        return text;
    }
    static std::string Hook(const char* catchLabel, const char* finallyLabel)
    {
        auto arg = [](const char* l) { return l ? std::string("push.i %") + l + "\nconv.i.v\n" : std::string("push.i -1\nconv.i.v\n"); };
        return arg(finallyLabel) + arg(catchLabel) + "call.i @@try_hook@@ 2\npopz.v\n";
    }
    int64_t m_liveRecords = 0;
};

const char kUnhook[] = "call.i @@try_unhook@@ 0\npopz.v\n";
const char kFinishCatch[] = "call.i @@finish_catch@@ 0\npopz.v\n";

TEST_F(ExceptionTest, type_error_of_a_native_reaches_the_catch_with_the_error_pushed)
{
    RValue r = RunChecked(Hook("caught", nullptr) + "call.i objcalls_throw_type 0\npopz.v\n" + kUnhook +
                          "push.d 1\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "ret.v");
    ASSERT_EQ(Value_Kind(r), VALUE_OBJECT);
    EXPECT_EQ(Text(r, "name"), "TypeError");
    EXPECT_EQ(Text(r, "message"), "from a native");
    EXPECT_FALSE(g_VMException.inFlight);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ExceptionTest, finally_rethrows_unless_a_catch_finished_the_exception)
{
    // try { try { throw 5 } finally { r = 1 } } catch (e) { return e + r }: the inner finally
    // runs, then the value goes on to the outer catch.
    const std::string inner = Hook("outer", nullptr) + Hook(nullptr, "fin") + "push.d 5\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\n" +
                              kUnhook + "push.d 0\nconv.d.v\nfin:\n" + kUnhook + "popz.v\npush.d 1\nconv.d.v\npop.v.v global.#100012\n" +
                              "call.i @@finish_finally@@ 0\npopz.v\n" + kUnhook + "push.d 99\nconv.d.v\nret.v\nouter:\n" + kUnhook +
                              kFinishCatch + "push.g.v global.#100012\nadd.v.v\nret.v";
    RValue r = RunChecked(inner);
    EXPECT_EQ(Value_Kind(r), VALUE_REAL);
    EXPECT_EQ(r.real, 6.0);
    // With the catch finished first, the finally block does not rethrow.
    const std::string caught = Hook("c", "f") + "push.d 5\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\n" + kUnhook +
                               "push.d 0\nconv.d.v\nc:\n" + kUnhook + kFinishCatch + "f:\n" +
                               "call.i @@finish_finally@@ 0\npopz.v\npush.d 7\nconv.d.v\nret.v";
    RValue r2 = RunChecked(caught);
    EXPECT_EQ(r2.real, 7.0);
    EXPECT_TRUE(Errors().empty());
}

// A function whose finally block, entered by a throw, returns: the throw is over (Node: the
// function returns 2 and nothing is thrown). A later try in the same run whose finally block ends
// normally must not throw it again, whether the function ran as a script call or through a native
// in a nested run, and whether it returned by ret or by exit. A finally block that lets the throw
// go on still brings it to the caller's catch.
//   function f() { try { throw 1 } finally { return 2 } }
//   var r = f(); try { } finally { } return r + 10       -> 12
TEST_F(ExceptionTest, a_finally_block_that_returns_ends_the_throw_it_held)
{
    const std::string throwIntoFinally = Hook(nullptr, "fin") + "push.d 1\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\npush.d 0\nconv.d.v\nfin:\n" +
                                         kUnhook + "popz.v\n";
    const int32_t returns = AddChecked("gml_Script_returns", throwIntoFinally + "push.d 2\nconv.d.v\nret.v");
    const int32_t exits = AddChecked("gml_Script_exits", throwIntoFinally + "push.d 2\nconv.d.v\npop.v.v global.#100013\nexit.i");
    const int32_t passesOn = AddChecked("gml_Script_passes_on", throwIntoFinally + "call.i @@finish_finally@@ 0\npopz.v\npush.d 2\nconv.d.v\nret.v");
    const std::string later = Hook(nullptr, "g") + "push.d 0\nconv.d.v\ng:\n" + kUnhook + "popz.v\ncall.i @@finish_finally@@ 0\npopz.v\n" +
                              "push.g.v global.#100012\npush.d 10\nconv.d.v\nadd.v.v\nret.v";
    auto direct = [](int32_t script) { return "call.i " + std::to_string(script) + " 0\npop.v.v global.#100012\n"; };
    auto throughNative = [](int32_t script) {
        return "push.d " + std::to_string(script) + "\nconv.d.v\ncall.i @@script_ref@@ 1\ncall.i objcalls_call_arg 1\npop.v.v global.#100012\n";
    };
    const std::string fromGlobal13 = "push.g.v global.#100013\npop.v.v global.#100012\n";
    const struct {
        const char* name;
        std::string program;
        double expected;
    } cases[] = {
        {"script_call_ret", direct(returns) + later, 12},
        {"script_call_exit", direct(exits) + fromGlobal13 + later, 12},
        {"through_a_native", throughNative(returns) + later, 12},
        {"through_a_native_exit", throughNative(exits) + fromGlobal13 + later, 12},
        {"passed_on_to_the_catch", Hook("caught", nullptr) + direct(passesOn) + kUnhook + later + "\ncaught:\n" + kUnhook + kFinishCatch + "ret.v", 1},
    };
    for (const auto& c : cases) {
        for (const bool wordLoop : {false, true}) {
            g_VMDebuggerAttached = wordLoop;
            g_GlobalObject->slots[12] = Value_Real(0);
            g_GlobalObject->slots[13] = Value_Real(0);
            const RValue r = RunChecked(c.program, true);
            g_VMDebuggerAttached = false;
            EXPECT_EQ(Value_Kind(r), VALUE_REAL) << c.name << " " << wordLoop;
            EXPECT_EQ(r.real, c.expected) << c.name << " " << wordLoop;
            for (const std::string& e : Errors()) ADD_FAILURE() << c.name << " " << wordLoop << ": " << e;
            TrappedErrors::List().clear();
        }
    }
}

TEST_F(ExceptionTest, a_throw_two_script_calls_deep_unwinds_them_to_the_callers_catch_in_both_loops)
{
    // thrower() { throw 5 }; middle(a) { var k = a; thrower(); return 1 }; after() { return 10 }
    // try { middle(2) } catch (e) { return e + after() }: both frames end, their locals go back,
    // and the caller goes on calling with the stack as it was.
    const int32_t thrower = AddChecked("gml_Script_thrower", "push.d 5\nconv.d.v\ncall.i @@throw@@ 1\npopz.v\npush.d 0\nconv.d.v\nret.v");
    const int32_t middle = AddChecked("gml_Script_middle", Arg0() + "pop.v.v local.#100000\ncall.i " + std::to_string(thrower) +
                                                            " 0\npopz.v\npush.d 1\nconv.d.v\nret.v");
    const int32_t after = AddChecked("gml_Script_after", "push.d 10\nconv.d.v\nret.v");
    const std::string program = Hook("caught", nullptr) + "push.d 2\nconv.d.v\ncall.i " + std::to_string(middle) + " 1\npopz.v\n" +
                                kUnhook + "push.d 0\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "call.i " +
                                std::to_string(after) + " 0\nadd.v.v\nret.v";
    for (const bool wordLoop : {false, true}) {
        g_VMDebuggerAttached = wordLoop;
        RValue r = RunChecked(program);
        g_VMDebuggerAttached = false;
        EXPECT_EQ(Value_Kind(r), VALUE_REAL) << wordLoop;
        EXPECT_EQ(r.real, 15.0) << wordLoop;
        EXPECT_FALSE(g_VMException.inFlight) << wordLoop;
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ExceptionTest, a_throw_crosses_a_nested_run_to_the_outer_catch)
{
    // script -> native JS_Call -> script function that throws: the outer script catches. Both
    // runs had pushed the global array for later: the run that ends gives it back, as does the
    // frame of the catch.
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    Value_Release(g_GlobalObject->slots[12]);
    Value_CopyInto(g_GlobalObject->slots[12], a);
    const int32_t thrower = AddChecked("gml_Script_thrower", "push.g.v global.#100012\npush.d 42\nconv.d.v\ncall.i @@throw@@ 1\n"
                                                             "popz.v\npopz.v\npush.d 0\nconv.d.v\nret.v");
    RValue r = RunChecked(Hook("caught", nullptr) + "push.g.v global.#100012\npush.d " + std::to_string(thrower) +
                          "\nconv.d.v\ncall.i @@script_ref@@ 1\ncall.i objcalls_call_arg 1\npopz.v\npopz.v\n" + kUnhook +
                          "push.d 1\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "ret.v");
    EXPECT_EQ(Value_Kind(r), VALUE_REAL);
    EXPECT_EQ(r.real, 42.0);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(a.arr->refCount, 2);
    Value_Release(g_GlobalObject->slots[12]);
    g_GlobalObject->slots[12] = Value_Unset();
    Value_Release(a);
}

// A caught throw ends frames that had pushed values for operations still to come (an array
// below the throw's operands in each) and the throw's own argument: all of them go back, in
// the frame of the try, in script calls below it and in a catch block that throws again.
TEST_F(ExceptionTest, a_caught_throw_gives_back_what_every_frame_it_ends_had_pushed)
{
    const std::string pushAndThrow = Arg0() + Arg0() + "call.i @@throw@@ 1\nadd.v.v\n";
    const int32_t thrower = AddChecked("gml_Script_thrower", pushAndThrow + "ret.v");
    const int32_t middle = AddChecked("gml_Script_middle", Arg0() + Arg0() + "call.i " + std::to_string(thrower) + " 1\nadd.v.v\nret.v");
    const std::string caught = "caught:\n" + std::string(kUnhook) + kFinishCatch + "popz.v\npush.d 3\nconv.d.v\nret.v";
    const struct {
        const char* name;
        std::string program;
    } cases[] = {
        {"in_the_frame_of_the_try", Hook("caught", nullptr) + pushAndThrow + "popz.v\n" + kUnhook + "push.d 0\nconv.d.v\nret.v\n" + caught},
        {"two_script_calls_deep", Hook("caught", nullptr) + Arg0() + Arg0() + "call.i " + std::to_string(middle) + " 1\nadd.v.v\npopz.v\n" +
                                      kUnhook + "push.d 0\nconv.d.v\nret.v\n" + caught},
        {"from_a_catch_block", Hook("caught", nullptr) + Hook("inner", nullptr) + Arg0() + "call.i @@throw@@ 1\npopz.v\n" + kUnhook + kUnhook +
                                   "push.d 0\nconv.d.v\nret.v\ninner:\n" + kUnhook + kFinishCatch + "popz.v\n" + pushAndThrow + "popz.v\n" + kUnhook +
                                   "push.d 0\nconv.d.v\nret.v\n" + caught},
    };
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    for (const auto& c : cases) {
        for (const bool wordLoop : {false, true}) {
            g_VMDebuggerAttached = wordLoop;
            RValue r = RunChecked(c.program, false, nullptr, {a});
            g_VMDebuggerAttached = false;
            EXPECT_EQ(r.real, 3.0) << c.name << " " << wordLoop;
            Value_Release(g_VMException.thrown);
            EXPECT_EQ(a.arr->refCount, 1) << c.name << " " << wordLoop;
        }
    }
    Value_Release(a);
}

// A throw inside a with-statement, caught outside it: the catch runs as the frame's own self
// again, and the with frame goes, whatever its form (one target; the first of two, with the
// second still to run; a list of three), with the values pushed below it and in its body.
TEST_F(ExceptionTest, a_throw_out_of_a_with_statement_leaves_it)
{
    CInstance self(300000, 9, 4);
    self.slots[0] = Value_Real(111);
    std::vector<std::unique_ptr<CInstance>> targets;
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    const std::string program = Hook("caught", nullptr) + Arg0() + "push.e 6\npushenv end\nbody:\n" + Arg0() + Arg0() +
                                "call.i @@throw@@ 1\npopz.v\npopz.v\nend:\npopenv body\npopz.v\n" + kUnhook +
                                "push.d 0\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "popz.v\npush.v self.#100000\nret.v";
    for (int count = 1; count <= 3; ++count) {
        targets.push_back(std::make_unique<CInstance>(300000 + count, 6, 4));
        targets.back()->slots[0] = Value_Real(7);
        InstanceList_Append(targets.back().get());
        for (const bool wordLoop : {false, true}) {
            g_VMDebuggerAttached = wordLoop;
            RValue r = RunChecked(program, false, &self, {a});
            g_VMDebuggerAttached = false;
            EXPECT_EQ(r.real, 111.0) << count << " targets " << wordLoop;
            Value_Release(g_VMException.thrown);
            EXPECT_EQ(a.arr->refCount, 1) << count << " targets " << wordLoop;
        }
    }
    for (auto& t : targets) InstanceList_Remove(t.get());
    Value_Release(a);
}

// A breakpoint planted before the throw stands in the place of an instruction word (push.d,
// whose operand would read as instructions): the frame's stack is still told from the code,
// and what it had pushed goes back.
TEST_F(ExceptionTest, a_throw_after_a_planted_breakpoint_gives_back_what_the_frame_had_pushed)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    const RValue result = RunChecked(Hook("caught", nullptr) + ".line 777\npush.d 5\nconv.d.v\npopz.v\n" + Arg0() + Arg0() +
                                         "call.i @@throw@@ 1\nadd.v.v\npopz.v\n" + kUnhook + "push.d 0\nconv.d.v\nret.v\ncaught:\n" +
                                         kUnhook + kFinishCatch + "popz.v\npush.d 3\nconv.d.v\nret.v",
                                     false, nullptr, {a}, 777);
    EXPECT_EQ(result.real, 3.0);
    EXPECT_TRUE(Errors().empty());
    Value_Release(g_VMException.thrown);
    EXPECT_EQ(a.arr->refCount, 1);
    Value_Release(a);
}

// Code that throws in a loop reads its frame's flow once, and a code block that goes takes what
// was read from it along: the same words in a new block are read again.
TEST_F(ExceptionTest, a_frame_stack_read_once_is_kept_while_its_code_block_lives)
{
    RValue a = Value_Undefined();
    Value_SetIndexed(a, Value_Real(1), 0);
    // repeat 5 { try { throw [a] } catch (e) {} }, with the array pushed below the throw each time.
    m_code = Assemble(Resolve("push.e 5\nconv.i.v\npop.v.v global.#100013\nloop:\npush.g.v global.#100013\npush.e 0\nset.i.v gt\nbf done\n" +
                              Hook("caught", nullptr) + Arg0() + Arg0() + "call.i @@throw@@ 1\nadd.v.v\npopz.v\n" + kUnhook +
                              "b next\ncaught:\n" + kUnhook + kFinishCatch + "popz.v\nnext:\npush.g.v global.#100013\npush.e 1\n"
                              "sub.i.v\npop.v.v global.#100013\nb loop\ndone:\npush.d 3\nconv.d.v\nret.v"));
    std::string error;
    ASSERT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(m_code.words.data()), m_code.sizeBytes(), Limits(), &error)) << error;
    alignas(VMBuffer) unsigned char storage[sizeof(VMBuffer)];
    for (int block = 0; block < 2; ++block) {
        for (const bool wordLoop : {false, true}) {
            auto* buffer = new (storage) VMBuffer(m_code.words.data(), m_code.sizeBytes(), false);
            CCode code(-1, false);
            code.words = buffer;
            code.name = "gml_Script_test";
            const int64_t passes = VM_FrameStackPasses();
            g_VMDebuggerAttached = wordLoop;
            RValue result = Value_Real(-12345.0);
            VM_Execute(&code, nullptr, nullptr, &result, nullptr, 1, &a, 0, nullptr);
            g_VMDebuggerAttached = false;
            EXPECT_EQ(result.real, 3.0) << wordLoop << (Errors().empty() ? "" : Errors()[0]);
            // Each new block at the same address is read again, once for its five throws.
            EXPECT_EQ(VM_FrameStackPasses() - passes, 1) << block << " " << wordLoop;
            code.words = nullptr;
            buffer->~VMBuffer();
            Value_Release(g_VMException.thrown);
            EXPECT_EQ(a.arr->refCount, 1) << wordLoop;
        }
    }
    EXPECT_TRUE(Errors().empty());
    Value_Release(a);
}

TEST_F(ExceptionTest, a_throw_without_handler_reports_the_value)
{
    RunChecked("push.s \"boom\"\nconv.s.v\ncall.i @@throw@@ 1\npopz.v\npush.d 1\nconv.d.v\nret.v", true);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors()[0].find("Unable to find a handler for exception boom"), std::string::npos) << Errors()[0];
    EXPECT_FALSE(g_VMException.pending);
    // That exception is over: a later try whose finally block ends normally does not throw it
    // again, in either loop.
    const std::string later = Hook(nullptr, "f") + kUnhook + "push.d 0\nconv.d.v\nf:\n" + kUnhook +
                              "popz.v\ncall.i @@finish_finally@@ 0\npopz.v\npush.d 7\nconv.d.v\nret.v";
    for (const bool wordLoop : {false, true}) {
        g_VMDebuggerAttached = wordLoop;
        const RValue r = RunChecked(later, true);
        g_VMDebuggerAttached = false;
        EXPECT_EQ(r.real, 7.0) << wordLoop;
    }
    EXPECT_EQ(Errors().size(), 1u) << Errors().back();
    // Without the trap the report ends the process.
    const int status = ChildExitStatus([] {
        g_VMCurrentContext = nullptr;
        RValue v = Value_Real(3);
        VMContext outer{};
        std::vector<uint8_t> stack(4096);
        outer.stackMemory = stack.data();
        outer.stackSize = 4096;
        outer.frameBase = stack.data() + 2048;
        g_VMCurrentContext = &outer;
        JS_Throw(v);
        return 0;
    });
    EXPECT_NE(status, 0);
}

TEST_F(ExceptionTest, operator_errors_of_the_object_model_are_catchable)
{
    // An object without valueOf and toString has no primitive: + throws a TypeError.
    RValue bare = Value_Undefined();
    JS_Object_Construct(bare, nullptr, nullptr, 0, nullptr);
    ZLObject_AddObjectProperty(bare.obj, "[[Prototype]]", nullptr, 0);
    g_GlobalObject->slots[13] = bare;
    RValue r = RunChecked(Hook("caught", nullptr) + "push.g.v global.#100013\npush.d 1\nconv.d.v\nadd.v.v mode=1\npopz.v\n" + kUnhook +
                          "push.d 1\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "ret.v");
    ASSERT_EQ(Value_Kind(r), VALUE_OBJECT);
    EXPECT_EQ(Text(r, "name"), "TypeError");
}

// Operators on an object whose valueOf is a script function: the mode 1/2 arithmetic and the
// set kinds 7-15 take the script's answer as Node does (o = {valueOf() { return 5 }}, o OP 2),
// and when the script throws, its own TypeError (not a conversion error) reaches the catch, also
// when the script is the getter through which valueOf is read.
TEST_F(ExceptionTest, operators_use_a_script_value_of_and_its_throw_is_catchable)
{
    struct Row {
        const char* op;
        bool comparison;
        double expected;   // Node: o OP 2 (true/false as 1/0)
        bool callsValueOf;
    };
    const Row rows[] = {
        {"add.v.v mode=1", false, 7, true},  {"add.v.v mode=2", false, 7, true},
        {"sub.v.v mode=1", false, 3, true},  {"mul.v.v mode=1", false, 10, true},
        {"div.v.v mode=1", false, 2.5, true}, {"mod.v.v mode=1", false, 1, true},
        {"and.v.v mode=1", false, 0, true},  {"or.v.v mode=1", false, 7, true},
        {"xor.v.v mode=1", false, 7, true},  {"shl.v.v mode=1", false, 20, true},
        {"shr.v.v mode=1", false, 1, true},  {"shr.v.v mode=1 unsigned", false, 1, true},
        {"set.v.v js_lt", true, 0, true},    {"set.v.v js_gt", true, 1, true},
        {"set.v.v js_le", true, 0, true},    {"set.v.v js_ge", true, 1, true},
        {"set.v.v js_eq", true, 0, true},    {"set.v.v js_ne", true, 1, true},
        {"set.v.v js_seq", true, 0, false},  {"set.v.v js_sne", true, 1, false},
    };
    const int32_t five = AddChecked("gml_Script_five", "push.d 5\nconv.d.v\nret.v");
    const int32_t thrower = AddChecked("gml_Script_refuses", "call.i objcalls_throw_type 0\npopz.v\npush.d 0\nconv.d.v\nret.v");
    auto objectWith = [](int32_t script) {
        RValue o = Value_Undefined();
        JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
        RValue f = ScriptFunction(script);
        JS_Put(o.obj, f, "valueOf", false);
        Value_Release(f);
        return o;
    };
    auto throwingGetter = [thrower] {
        RValue o = Value_Undefined();
        JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
        JS_Put(o.obj, Value_Real(5), "toString", false);
        ZLObjectBase* pair = JS_NewAccessorPair();
        RValue f = ScriptFunction(thrower);
        pair->slots[0].obj = f.obj;
        pair->slots[0].flags = 0;
        pair->slots[0].kind = VALUE_ACCESSOR;
        ZLObject_AddObjectProperty(o.obj, "valueOf", pair, VALUE_FLAGS_VARIABLE);
        return o;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.op);
        const std::string body = std::string("push.g.v global.#100014\npush.d 2\nconv.d.v\n") + row.op + "\n" +
                                 (row.comparison ? "conv.b.v\n" : "");
        g_GlobalObject->slots[14] = objectWith(five);
        RValue r = RunChecked(body + "ret.v");
        EXPECT_DOUBLE_EQ(Value_Kind(r) == VALUE_BOOL ? r.real : Value_ToReal(r), row.expected) << row.op;
        Value_Release(r);

        g_GlobalObject->slots[14] = objectWith(thrower);
        RValue caught = RunChecked(Hook("caught", nullptr) + body + "popz.v\n" + kUnhook +
                                   "push.d 1\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "ret.v");
        if (row.callsValueOf) {
            ASSERT_EQ(Value_Kind(caught), VALUE_OBJECT) << row.op;
            EXPECT_EQ(Text(caught, "name"), "TypeError") << row.op;
            EXPECT_EQ(Text(caught, "message"), "from a native") << row.op;
        } else {
            EXPECT_EQ(Value_Kind(caught), VALUE_REAL) << row.op << ": strict equality never converts";
        }
        Value_Release(caught);
        EXPECT_FALSE(g_VMException.inFlight) << row.op;

        // valueOf a getter whose script throws, toString not callable
        // (o = {get valueOf() { throw ... }, toString: 5}): the getter's error reaches the
        // catch, not the operator's failed conversion.
        g_GlobalObject->slots[14] = throwingGetter();
        RValue fromGetter = RunChecked(Hook("caught", nullptr) + body + "popz.v\n" + kUnhook +
                                       "push.d 1\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "ret.v");
        if (row.callsValueOf) {
            ASSERT_EQ(Value_Kind(fromGetter), VALUE_OBJECT) << row.op;
            EXPECT_EQ(Text(fromGetter, "message"), "from a native") << row.op;
        } else {
            EXPECT_EQ(Value_Kind(fromGetter), VALUE_REAL) << row.op;
        }
        Value_Release(fromGetter);
        EXPECT_FALSE(g_VMException.inFlight) << row.op;
    }
}

struct LoadCase {
    const char* name;
    std::string code;
    const char* message;
};

TEST_F(ExceptionTest, load_check_refuses_handler_offsets_it_cannot_trust)
{
    const LoadCase cases[] = {
        {"mid_instruction", "push.i -1\nconv.i.v\npush.i 4\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n", "not an instruction"},
        {"past_the_end", "push.i -1\nconv.i.v\npush.i 4000\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n", "not an instruction"},
        {"not_constant", "push.i -1\nconv.i.v\npush.v self.#100001\ncall.i @@try_hook@@ 2\npopz.v\n", "not a constant"},
    };
    for (const LoadCase& c : cases) {
        AsmResult a = Assemble(c.code);
        std::string error;
        EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(a.words.data()), a.sizeBytes(), Limits(), &error)) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
        EXPECT_NE(error.find("offset"), std::string::npos) << c.name << ": " << error;
    }
}

TEST_F(ExceptionTest, try_hook_refuses_an_offset_the_check_did_not_record)
{
    // Run without the load check: the hook reports instead of jumping anywhere.
    Run("push.i -1\nconv.i.v\npush.i 0\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\npush.d 1\nconv.d.v\nret.v");
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors()[0].find("not a handler entry"), std::string::npos) << Errors()[0];
}

// A script reference made from a number that names no script gives no function, however far out of
// range the number is (not a number, past 32 bits, below the first script id).
TEST_F(ExceptionTest, a_script_reference_to_no_script_makes_no_function)
{
    AddChecked("gml_Script_only", "push.d 1\nconv.d.v\nret.v");
    for (const char* id : {"nan", "inf", "-inf", "1e20", "-1e20", "-2147483648", "99999", "4295067296"}) {
        RValue r = RunChecked(std::string("push.d ") + id + "\nconv.d.v\ncall.i @@script_ref@@ 1\nret.v");
        EXPECT_NE(Value_Kind(r), VALUE_OBJECT) << id;
        Value_Release(r);
    }
}

// With "-trace" a script called through its function value is printed as one called by id.
TEST_F(ExceptionTest, trace_prints_a_script_called_through_its_function_value)
{
    const int32_t f = AddChecked("gml_Script_f", "push.d 1\nconv.d.v\nret.v");
    ConsoleRecording trace(&g_TraceConsole);
    g_CommandLine.trace = true;
    RValue r = RunChecked("push.d " + std::to_string(f) + "\nconv.d.v\ncall.i @@script_ref@@ 1\npush.d " + std::to_string(f) +
                          "\nconv.d.v\ncall.i @@script_ref@@ 1\ncall.v 0\nret.v");
    g_CommandLine.trace = false;
    EXPECT_EQ(r.real, 1.0);
    EXPECT_NE(trace.Text().find("script call = gml_Script_f\n"), std::string::npos) << trace.Text();
}

TEST_F(ExceptionTest, call_v_passes_an_arguments_object_and_wraps_a_primitive_this)
{
    // f(a, b) returns arguments.length * 100 + arguments[1], with the callee and the this class
    // kept in globals for the test to read.
    const int32_t f = AddChecked("gml_Script_f",
                                 "push.l.v local.#100000\npop.v.v global.#100010\n"
                                 "call.i @@This@@ 0\npop.v.v global.#100011\n"
                                 "push.s \"length\"\nconv.s.v\npush.l.v local.#100000\npush.v -10.#100000\n"
                                 "push.d 100\nconv.d.v\nmul.v.v mode=1\n"
                                 "push.s \"1\"\nconv.s.v\npush.l.v local.#100000\npush.v -10.#100000\nadd.v.v mode=1\nret.v");
    RValue r = RunChecked("push.d 7\nconv.d.v\npush.d 5\nconv.d.v\npush.b true\nconv.b.v\npush.d " + std::to_string(f) +
                          "\nconv.d.v\ncall.i @@script_ref@@ 1\ncall.v 2\nret.v");
    EXPECT_EQ(r.real, 207.0);

    ASSERT_GT(g_GlobalObject->slotCount, 11);
    const RValue& arguments = g_GlobalObject->slots[10];
    ASSERT_EQ(Value_Kind(arguments), VALUE_OBJECT);
    EXPECT_STREQ(JS_ClassOf(arguments.obj), "Arguments");
    RValue callee = Value_Unset();
    JS_Get(arguments.obj, callee, "callee");
    EXPECT_EQ(Value_Kind(callee), VALUE_OBJECT);
    EXPECT_TRUE(JS_InternalPointer(callee.obj, "[[Call_Script]]") != nullptr);
    EXPECT_EQ(Text(arguments, "0"), "5");
    const RValue& self = g_GlobalObject->slots[11];
    ASSERT_EQ(Value_Kind(self), VALUE_OBJECT);
    EXPECT_STREQ(JS_ClassOf(self.obj), "Boolean");
}

// call.v takes its target, its this and its arguments off the stack whatever becomes of the call:
// a string this (wrapped for the call) and string arguments go back after a script function or a
// native ran, after a target that cannot be called threw to a catch, and after a this that
// cannot be made an object stopped the run. In both loops; the string is left to its holder once
// the objects the calls made are collected.
TEST_F(ExceptionTest, a_call_of_a_function_value_gives_back_its_this_and_arguments)
{
    const int32_t f = AddChecked("gml_Script_one", "push.d 1\nconv.d.v\nret.v");
    RValue text = Value_Undefined();
    Value_SetString(text, "12");
    g_GlobalObject->slots[10] = ScriptFunction(f);
    JS_Get(g_GlobalObject, g_GlobalObject->slots[11], "parseInt");
    ASSERT_EQ(Value_Kind(g_GlobalObject->slots[11]), VALUE_OBJECT);
    Value_CopyInto(g_GlobalObject->slots[13], text);
    g_GlobalObject->slots[14] = Value_Undefined();
    const std::string held = "push.g.v global.#100013\n";
    const std::string caught = std::string("popz.v\n") + kUnhook + "push.d 0\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch +
                               "popz.v\npush.d 3\nconv.d.v\nret.v";
    const struct {
        const char* name;
        std::string program;
        bool error;
    } cases[] = {
        {"a_script_function", held + held + "push.g.v global.#100010\ncall.v 1\nret.v", false},
        {"a_native_function", held + held + "push.g.v global.#100011\ncall.v 1\nret.v", false},
        {"a_number_as_target", Hook("caught", nullptr) + held + held + "push.d 3\nconv.d.v\ncall.v 1\n" + caught, false},
        {"an_object_that_is_no_function", Hook("caught", nullptr) + held + held + "call.i @@NewObject@@ 0\ncall.v 1\n" + caught, false},
        {"an_undefined_this", held + "push.g.v global.#100014\npush.g.v global.#100010\ncall.v 1\nret.v", true},
    };
    for (const auto& c : cases) {
        for (const bool wordLoop : {false, true}) {
            TrappedErrors::List().clear();
            g_VMDebuggerAttached = wordLoop;
            RValue r = RunChecked(c.program, c.error);
            g_VMDebuggerAttached = false;
            Value_Release(r);
            Value_Release(g_VMException.thrown);
            EXPECT_EQ(Errors().empty(), !c.error) << c.name << " " << wordLoop;
            // (the wrapper of this and the arguments object hold copies until they are collected)
            ZLObject_CollectGarbage(nullptr);
            EXPECT_EQ(text.str->refCount, 2) << c.name << " " << wordLoop;
        }
    }
    TrappedErrors::List().clear();
    for (int slot : {10, 11, 13}) Value_Release(g_GlobalObject->slots[slot]);
    Value_Release(text);
}

TEST_F(ExceptionTest, function_values_called_from_natives_keep_closed_over_locals_and_give_back_the_rest)
{
    // outer() keeps global 12 in its local 2 and returns a closure that reads it back through the
    // scope chain; scratch() fills its own local 2 with 999. Calls from engine code (as library
    // callbacks make them) interleave, so released locals are reused at once.
    const int32_t inner = AddChecked("gml_Script_inner", "push.v -12.#100002\nret.v");
    const int32_t outer = AddChecked("gml_Script_outer",
                                     "push.g.v global.#100012\npop.v.v local.#100002\npush.d " + std::to_string(inner) +
                                         "\nconv.d.v\ncall.i @@script_ref@@ 1\nret.v");
    const int32_t scratch = AddChecked("gml_Script_scratch", "push.d 999\nconv.d.v\npop.v.v local.#100002\n"
                                                             "push.l.v local.#100002\nret.v");
    RValue outerF = ScriptFunction(outer), scratchF = ScriptFunction(scratch);
    const double values[] = {3, -8.5, 20, 1e9};
    std::vector<RValue> closures;
    JS_FlushSpareArguments();
    const int32_t liveBefore = g_ObjectSlotTable.count;
    for (double v : values) {
        g_GlobalObject->slots[12] = Value_Real(v);
        RValue closure = Value_Undefined();
        EXPECT_EQ(JS_CallValue(g_GlobalObject, closure, outerF, 0, nullptr), 0);
        ASSERT_EQ(Value_Kind(closure), VALUE_OBJECT);
        closures.push_back(closure);
        for (int i = 0; i < 3; ++i) {
            RValue r = Value_Undefined();
            JS_CallValue(g_GlobalObject, r, scratchF, 0, nullptr);
            EXPECT_EQ(Value_ToReal(r), 999.0);
        }
    }
    const int32_t made = g_ObjectSlotTable.count - liveBefore;
    for (size_t i = 0; i < closures.size(); ++i) {
        RValue r = Value_Undefined();
        JS_CallValue(g_GlobalObject, r, closures[i], 0, nullptr);
        EXPECT_EQ(Value_ToReal(r), values[i]) << "closure " << i;
    }
    // Per outer call: its arguments object and that one's element store (the closure could reach
    // them), its kept locals, the closure and the closure's prototype object; the scratch calls
    // share one locals object, kept for the next call (and had no use for an arguments object).
    EXPECT_EQ(made, 4 * 5 + 1);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ExceptionTest, a_called_function_gets_an_arguments_object_when_its_code_can_reach_one)
{
    // Each function is called from engine code with (5, 7). `made` counts the objects the first
    // call leaves behind: the arguments object and its element store, or nothing, and for code
    // that cannot keep its locals the locals object kept for the next call; `madeAgain` those of
    // each later call: code that only reads its arguments object where it is gets the first
    // call's objects again.
    struct Row {
        const char* name;
        std::string body;
        double result;
        int32_t made;
        int32_t madeAgain;
    };
    auto argument = [](int n) { return std::to_string(Variable_FindBuiltIn(("argument" + std::to_string(n)).c_str())); };
    const Row rows[] = {
        {"element of the arguments object", "push.s \"1\"\nconv.s.v\npush.l.v local.#100000\npush.v -10.#100000\nret.v", 7, 3, 0},
        {"arguments object stored elsewhere", "push.l.v local.#100000\npop.v.v global.#100013\npush.d 1\nconv.d.v\nret.v", 1, 2, 2},
        {"argument variables only", "push.b.v " + argument(0) + "\npush.b.v " + argument(1) + "\nsub.v.v\nret.v", -2, 1, 0},
        {"locals other than the arguments slot", "push.d 3\nconv.d.v\npop.v.v local.#100002\npush.l.v local.#100002\n"
                                                  "push.b.v " + argument(1) + "\nmul.v.v\nret.v", 21, 1, 0},
        {"argument through the scope form", "push.v -13.#0\nret.v", 5, 3, 0},
        {"element stored into the arguments object", "push.d 42\nconv.d.v\npush.d 0\nconv.d.v\npush.l.v local.#100000\n"
                                                      "pop.v.v -10.#100000\npush.d 1\nconv.d.v\nret.v", 1, 2, 2},
        {"locals found along the scope chain", "push.v -12.#100000\npop.v.v global.#100013\npush.d 2\nconv.d.v\nret.v", 2, 2, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_GlobalObject->slots[13] = Value_Undefined();
        const int32_t script = AddChecked(("gml_Script_args_" + std::to_string(&row - rows)).c_str(), row.body);
        RValue f = ScriptFunction(script);
        JS_FlushSpareArguments();
        for (int call = 0; call < 3; ++call) {
            RValue args[2] = {Value_Real(5), Value_Real(7)};
            RValue r = Value_Undefined();
            const int32_t before = g_ObjectSlotTable.count;
            EXPECT_EQ(JS_CallValue(g_GlobalObject, r, f, 2, args), 0);
            EXPECT_EQ(g_ObjectSlotTable.count - before, call == 0 ? row.made : row.madeAgain);
            EXPECT_EQ(Value_ToReal(r), row.result);
            Value_Release(r);
        }
        if (row.made == 2 && Value_Kind(g_GlobalObject->slots[13]) == VALUE_OBJECT) {
            EXPECT_STREQ(JS_ClassOf(g_GlobalObject->slots[13].obj), "Arguments");
            EXPECT_EQ(Text(g_GlobalObject->slots[13], "length"), "2");
        }
        g_GlobalObject->slots[13] = Value_Undefined();
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ExceptionTest, script_execute_calls_a_function_value)
{
    if (Function_FindBuiltin("script_execute") < 0) Resource_RegisterBuiltins();
    // f returns arguments.length * 100 + arguments[1]: only a call through the object model
    // gives it an arguments object.
    const int32_t f = AddChecked("gml_Script_counted",
                                 "push.s \"length\"\nconv.s.v\npush.l.v local.#100000\npush.v -10.#100000\n"
                                 "push.d 100\nconv.d.v\nmul.v.v mode=1\n"
                                 "push.s \"1\"\nconv.s.v\npush.l.v local.#100000\npush.v -10.#100000\nadd.v.v mode=1\nret.v");
    const int32_t five = AddChecked("gml_Script_plain_five", "push.d 5\nconv.d.v\nret.v");
    RValue r = RunChecked("push.d 7\nconv.d.v\npush.d 5\nconv.d.v\npush.d " + std::to_string(f) +
                          "\nconv.d.v\ncall.i @@script_ref@@ 1\ncall.i script_execute 3\nret.v");
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(r.real, 207.0);
    Value_Release(r);
    // The built-in itself, as native code and compiled code reach it.
    RValue function = ScriptFunction(f);
    RValue args[3] = {function, Value_Real(1), Value_Real(9)};
    RValue result = Value_Real(0);
    const int builtin = Function_FindBuiltin("script_execute");
    ASSERT_GE(builtin, 0);
    BuiltinFn fn = nullptr;
    ASSERT_TRUE(Function_GetEntry(builtin, nullptr, &fn, nullptr, nullptr));
    fn(result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.real, 209.0);
    Value_Release(result);
    Value_Release(function);
    // A script index still runs the script.
    r = RunChecked("push.d " + std::to_string(five - SCRIPT_ID_BASE) + "\nconv.d.v\ncall.i script_execute 1\nret.v");
    EXPECT_EQ(Value_ToReal(r), 5.0);
    Value_Release(r);
    // An index that rounds to no script is reported, though its whole part names one.
    TrappedErrors::List().clear();
    RValue past[1] = {Value_Real(double(five - SCRIPT_ID_BASE) + 0.6)};
    result = Value_Real(0);
    fn(result, nullptr, nullptr, 1, past);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("Trying to execute non-existing script."), std::string::npos) << Errors()[0];
    TrappedErrors::List().clear();
}

TEST_F(ExceptionTest, global_object_properties_have_their_flags)
{
    struct Row {
        const char* name;
        uint32_t flags;
    } rows[] = {{"NaN", 0}, {"Infinity", 0}, {"undefined", 0}, {"parseInt", 6}, {"parseFloat", 6}, {"isNaN", 6},
                {"Object", 0}, {"Function", 0}, {"Boolean", 0}, {"TypeError", 0}, {"mv", 1}, {"global", 1}};
    for (const Row& row : rows) {
        RValue p = Value_Unset();
        JS_GetOwnProperty(g_GlobalObject, p, row.name);
        EXPECT_NE(Value_Kind(p), VALUE_UNSET) << row.name;
        EXPECT_EQ(p.flags & 7, row.flags) << row.name;
        Value_Release(p);
    }
    // "mv" holds one function per registry entry (the internal built-ins among them), no "global".
    RValue mv = Value_Unset();
    JS_Get(g_GlobalObject, mv, "mv");
    ASSERT_EQ(Value_Kind(mv), VALUE_OBJECT);
    for (const char* name : {"@@typeof@@", "@@ForInIteratorDelete@@", "objcalls_throw_type"}) {
        RValue f = Value_Unset();
        JS_GetOwnProperty(mv.obj, f, name);
        EXPECT_TRUE(Value_Kind(f) == VALUE_OBJECT && JS_IsCallableObject(f.obj)) << name;
        Value_Release(f);
    }
    RValue global = Value_Unset();
    JS_GetOwnProperty(mv.obj, global, "global");
    EXPECT_EQ(Value_Kind(global), VALUE_UNSET);
    RValue self = Value_Unset();
    JS_Get(g_GlobalObject, self, "global");
    EXPECT_EQ(self.obj, g_GlobalObject);
    // NaN cannot be replaced; parseInt can.
    JS_Put(g_GlobalObject, Value_Real(1), "NaN", false);
    RValue nan = Value_Unset();
    JS_Get(g_GlobalObject, nan, "NaN");
    EXPECT_TRUE(std::isnan(nan.real));
    JS_Put(g_GlobalObject, Value_Real(1), "parseInt", false);
    RValue replaced = Value_Unset();
    JS_Get(g_GlobalObject, replaced, "parseInt");
    EXPECT_EQ(Value_Kind(replaced), VALUE_REAL);
}

TEST_F(ExceptionTest, instance_variables_read_as_properties_run_their_getters)
{
    CInstance* instance = new CInstance(12.5f, 3.0f, 100777, -1, false);
    RValue x = Value_Unset();
    JS_Object_GetOwnProperty(instance, x, "x");
    EXPECT_EQ(Value_Kind(x), VALUE_REAL);
    EXPECT_EQ(x.real, 12.5);
    JS_Put(instance, Value_Real(40.0), "x", false);
    EXPECT_EQ(instance->x, 40.0f);
    delete instance;
}

TEST_F(ExceptionTest, the_collector_keeps_what_closures_prototypes_and_the_thrown_value_reach)
{
    RValue held = Value_Undefined(), scoped = Value_Undefined(), thrown = Value_Undefined(), loose = Value_Undefined();
    for (RValue* v : {&held, &scoped, &thrown, &loose}) JS_Object_Construct(*v, nullptr, nullptr, 0, nullptr);
    // held: a property of a standard prototype; scoped: the [[Scope]] of a function in a global.
    ZLObject_AddObjectProperty(g_ObjectPrototype, "objcalls_held", held.obj, 6);
    RValue f = Value_Undefined();
    JS_Object_Construct(f, nullptr, nullptr, 0, nullptr);
    ZLObject_AddObjectProperty(f.obj, "[[Scope]]", scoped.obj, 0);
    ZLObject_AddObjectProperty(g_GlobalObject, "objcalls_f", f.obj, 7);
    Value_Release(g_VMException.thrown);
    g_VMException.thrown = thrown;
    EXPECT_FALSE(ZLObject_CollectGarbage(held.obj));
    EXPECT_FALSE(ZLObject_CollectGarbage(scoped.obj));
    EXPECT_FALSE(ZLObject_CollectGarbage(thrown.obj));
    EXPECT_TRUE(ZLObject_CollectGarbage(loose.obj));
    g_VMException.thrown = Value_Undefined();
}

// Instance code keeps its `this` in a global, then the instance is destroyed and deleted at the
// end of the step: the next collection must not follow the global to the deleted instance.
TEST_F(ExceptionTest, the_collector_passes_over_a_value_naming_a_deleted_instance)
{
    CRoom* const savedRoom = CurrentRoom;
    CRoom room;
    CurrentRoom = &room;
    CInstance* instance = new CInstance(100778, 0, 4);
    InstanceList_Append(room.activeInstances, instance);
    RValue kept = Value_Undefined();
    JS_Object_Construct(kept, nullptr, nullptr, 0, nullptr);
    g_GlobalObject->slots[6] = kept;
    RunChecked("call.i @@This@@ 0\npop.v.v global.#100005\npush.d 0\nconv.d.v\nret.v", false, instance);
    ASSERT_EQ(Value_Kind(g_GlobalObject->slots[5]), VALUE_OBJECT);
    ASSERT_EQ(g_GlobalObject->slots[5].obj, instance);
    instance->destroyed = true;
    room.RemoveMarkedInstances();
    EXPECT_FALSE(ZLObject_CollectGarbage(nullptr));
    EXPECT_FALSE(ZLObject_CollectGarbage(kept.obj));
    g_GlobalObject->slots[5] = Value_Unset();
    g_GlobalObject->slots[6] = Value_Unset();
    CurrentRoom = savedRoom;
}

TEST_F(ExceptionTest, a_game_without_the_object_model_has_no_standard_objects_but_the_internal_built_ins)
{
    int id = -1;
    EXPECT_TRUE(Function_Find("@@NewObject@@", &id));
    const char* names[] = {"$ERROR", "ERROR", "testFailed", "@@typeof@@", "@@new@@", "@@delete@@", "@@try_hook@@",
                           "@@try_unhook@@", "@@throw@@", "@@finish_catch@@", "@@finish_finally@@", "@@script_ref@@",
                           "@@instanceof@@", "@@This@@", "@@GlobalScope@@", "@@NewArray@@", "@@NewObject@@",
                           "@@NewProperty@@", "@@ForInIterator@@", "@@ForInIteratorGetNext@@", "@@ForInIteratorDelete@@"};
    EXPECT_EQ(std::size(names), 21u);
    for (const char* name : names) EXPECT_TRUE(Function_Find(name, &id)) << name;
}

// Arguments objects the call that made them handed on. Each function is called from engine
// code with (5, 7) and leaves its arguments object where the collector sees it (global 13, or
// the locals of the function it made); many later calls of a function that only reads its own,
// then a collection, must leave that object as it was.
TEST_F(ExceptionTest, an_arguments_object_that_left_its_call_stays_whole_through_later_calls_and_a_collection)
{
    const std::string argument0 = "push.b.v " + std::to_string(Variable_FindBuiltIn("argument0")) + "\n";
    const std::string element = "conv.d.v\npush.l.v local.#100000\npush.v -10.#100000\n";
    const int32_t keep = AddChecked("gml_Script_escape_keep", argument0 + "pop.v.v global.#100013\npush.d 1\nconv.d.v\nret.v");
    const int32_t inner = AddChecked("gml_Script_escape_inner", "push.v -12.#100002\nret.v");
    // A getter on Object.prototype that keeps its this: arguments.argsobj_probe runs it with the
    // arguments object as this. Names by first use (the older formats), as the read finds them.
    const int32_t savedFormat = Variable_FormatVersion();
    Variable_SetFormatVersion(14);
    const int32_t getter = AddChecked("gml_Script_escape_getter", "call.i @@This@@ 0\npop.v.v global.#100013\npush.d 1\nconv.d.v\nret.v");
    RValue getterF = ScriptFunction(getter);
    ZLObjectBase* pair = JS_NewAccessorPair();
    pair->slots[0] = getterF;
    ZLObject_AddObjectProperty(g_ObjectPrototype, "argsobj_probe", pair, 0);
    const std::string probe = "push.l.v local.#100000\npush.v -9.#" + std::to_string(Variable_FindOrAdd("argsobj_probe")) + "\n";

    enum Where { IN_GLOBAL, RESULT, FROM_CLOSURE };
    struct Row {
        const char* name;
        std::string body;
        Where where;
    };
    const Row rows[] = {
        {"stored in a global", "push.l.v local.#100000\npop.v.v global.#100013\npush.d 1\nconv.d.v\nret.v", IN_GLOBAL},
        {"returned", "push.l.v local.#100000\nret.v", RESULT},
        {"passed to a script", "push.l.v local.#100000\ncall.i " + std::to_string(keep) + " 1\nret.v", IN_GLOBAL},
        {"kept in locals a function made in the call closes over",
         "push.l.v local.#100000\npop.v.v local.#100002\npush.d " + std::to_string(inner) +
             "\nconv.d.v\ncall.i @@script_ref@@ 1\nret.v",
         FROM_CLOSURE},
        {"this of an inherited getter", probe + "ret.v", IN_GLOBAL},
        {"this of an inherited getter after an element read", "push.d 0\n" + element + "popz.v\n" + probe + "ret.v", IN_GLOBAL},
    };
    // The reader: arguments[0] + arguments[1].
    const int32_t reader = AddChecked("gml_Script_escape_reader", "push.d 0\n" + element + "push.d 1\n" + element + "add.v.v\nret.v");
    RValue readerF = ScriptFunction(reader);
    g_GlobalObject->slots[14] = readerF;   // kept through the collections
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        g_GlobalObject->slots[13] = Value_Undefined();
        const int32_t script = AddChecked(("gml_Script_escape_" + std::to_string(&row - rows)).c_str(), row.body);
        RValue f = ScriptFunction(script);
        RValue args[2] = {Value_Real(5), Value_Real(7)};
        RValue r = Value_Undefined();
        ASSERT_EQ(JS_CallValue(g_GlobalObject, r, f, 2, args), 0);
        if (row.where == RESULT) g_GlobalObject->slots[13] = r;
        if (row.where == FROM_CLOSURE) {
            ASSERT_EQ(Value_Kind(r), VALUE_OBJECT);
            g_GlobalObject->slots[13] = r;
        }
        for (int call = 0; call < 1000; ++call) {
            RValue more[2] = {Value_Real(call), Value_Real(1000)};
            RValue sum = Value_Undefined();
            JS_CallValue(g_GlobalObject, sum, readerF, 2, more);
            ASSERT_EQ(Value_ToReal(sum), call + 1000.0);
        }
        ZLObject_CollectGarbage(nullptr);
        RValue kept = g_GlobalObject->slots[13];
        if (row.where == FROM_CLOSURE) {
            kept = Value_Undefined();
            ASSERT_EQ(JS_CallValue(g_GlobalObject, kept, g_GlobalObject->slots[13], 0, nullptr), 0);
        }
        ASSERT_EQ(Value_Kind(kept), VALUE_OBJECT);
        EXPECT_STREQ(JS_ClassOf(kept.obj), "Arguments");
        EXPECT_EQ(Text(kept, "length"), "2");
        EXPECT_EQ(Text(kept, "0"), "5");
        EXPECT_EQ(Text(kept, "1"), "7");
        RValue callee = Value_Unset();
        JS_Get(kept.obj, callee, "callee");
        EXPECT_TRUE(Value_Kind(callee) == VALUE_OBJECT && callee.obj == f.obj);
        g_GlobalObject->slots[13] = Value_Undefined();
    }
    g_GlobalObject->slots[14] = Value_Undefined();
    Variable_SetFormatVersion(savedFormat);
    EXPECT_TRUE(Errors().empty());
}

// arguments[i] = v changes the element an arguments[i] read gives afterwards; a store past the
// count is a plain property and leaves the length alone.
TEST_F(ExceptionTest, a_store_into_an_arguments_element_is_read_back)
{
    const std::string read = "conv.d.v\npush.l.v local.#100000\npush.v -10.#100000\n";
    const std::string store = "conv.d.v\npush.l.v local.#100000\npop.v.v -10.#100000\n";
    struct Row {
        const char* name;
        std::string body;
        double expected;
    };
    const Row rows[] = {
        {"element within the count", "push.d 42\nconv.d.v\npush.d 1\n" + store + "push.d 1\n" + read + "ret.v", 42},
        {"the other element untouched", "push.d 42\nconv.d.v\npush.d 1\n" + store + "push.d 0\n" + read + "ret.v", 5},
        {"past the count: a property, length unchanged",
         "push.d 42\nconv.d.v\npush.d 4\n" + store + "push.s \"length\"\nconv.s.v\npush.l.v local.#100000\npush.v -10.#100000\n"
         "push.d 4\n" + read + "add.v.v\nret.v", 44},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const int32_t script = AddChecked(("gml_Script_args_store_" + std::to_string(&row - rows)).c_str(), row.body);
        RValue f = ScriptFunction(script);
        for (int call = 0; call < 3; ++call) {   // the same function again: a reused object starts afresh
            RValue args[2] = {Value_Real(5), Value_Real(7)};
            RValue r = Value_Undefined();
            ASSERT_EQ(JS_CallValue(g_GlobalObject, r, f, 2, args), 0);
            EXPECT_EQ(Value_ToReal(r), row.expected);
        }
    }
    EXPECT_TRUE(Errors().empty());
}

// Calls from engine code of functions that only read their arguments object get one object
// again and again: each call sees its own arguments (count, elements, holes past the count, its
// own callee), and a long run of calls or a sort leaves no objects behind.
TEST_F(ExceptionTest, calls_that_only_read_their_arguments_object_see_their_own_and_leave_nothing_behind)
{
    const std::string element = "push.l.v local.#100000\npush.v -10.#100000\n";
    const int32_t length = AddChecked("gml_Script_reuse_length", "push.s \"length\"\nconv.s.v\n" + element + "ret.v");
    const int32_t third = AddChecked("gml_Script_reuse_third", "push.d 2\nconv.d.v\n" + element + "ret.v");
    const int32_t callee = AddChecked("gml_Script_reuse_callee", "push.s \"callee\"\nconv.s.v\n" + element + "ret.v");
    const RValue lengthF = ScriptFunction(length), thirdF = ScriptFunction(third), calleeF = ScriptFunction(callee);
    struct Row {
        const RValue* function;
        std::vector<double> args;
        std::string expected;   // the result as text; "callee" for the function itself
    };
    const Row rows[] = {
        {&thirdF, {1, 2, 3}, "3"},  {&thirdF, {1}, "undefined"},   {&lengthF, {1, 2, 3, 4}, "4"},
        {&thirdF, {4, 5, 6, 7}, "6"}, {&lengthF, {}, "0"},          {&calleeF, {1}, "callee"},
        {&thirdF, {8, 9}, "undefined"}, {&calleeF, {}, "callee"},   {&lengthF, {1, 1}, "2"},
    };
    JS_FlushSpareArguments();
    for (int pass = 0; pass < 2; ++pass) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "pass " << pass << " row " << (&row - rows));
            std::vector<RValue> args;
            for (double a : row.args) args.push_back(Value_Real(a));
            RValue r = Value_Undefined();
            ASSERT_EQ(JS_CallValue(g_GlobalObject, r, *row.function, int(args.size()), args.data()), 0);
            if (row.expected == "callee") EXPECT_TRUE(Value_Kind(r) == VALUE_OBJECT && r.obj == row.function->obj);
            else EXPECT_EQ(AsText(r), row.expected);
        }
    }
    EXPECT_EQ(JS_SpareArgumentsCount(), 1);

    // 100,000 calls.
    const int32_t sum = AddChecked("gml_Script_reuse_sum", "push.d 0\nconv.d.v\n" + element + "push.d 1\nconv.d.v\n" + element +
                                                           "add.v.v\nret.v");
    const RValue sumF = ScriptFunction(sum);
    const int32_t before = g_ObjectSlotTable.count;
    double total = 0;
    for (int call = 0; call < 100000; ++call) {
        RValue args[2] = {Value_Real(call), Value_Real(0.5)};
        RValue r = Value_Undefined();
        JS_CallValue(g_GlobalObject, r, sumF, 2, args);
        total += r.real;
    }
    EXPECT_EQ(total, 99999.0 * 100000.0 / 2 + 50000.0);
    EXPECT_LE(g_ObjectSlotTable.count - before, 0);

    // A sort by arguments[0] - arguments[1] of 3,000 values.
    const int32_t compare = AddChecked("gml_Script_reuse_compare", "push.d 0\nconv.d.v\n" + element + "push.d 1\nconv.d.v\n" +
                                                                   element + "sub.v.v\nret.v");
    RValue compareF = ScriptFunction(compare);
    RValue array = Value_Undefined();
    JS_NewArray(array, 0);
    for (int i = 0; i < 3000; ++i) JS_ElementStore_Set(JS_ElementStoreOf(array.obj), i, Value_Real((i * 7919) % 3001));
    const int32_t beforeSort = g_ObjectSlotTable.count;
    RValue sorted = Value_Undefined();
    JS_Array_Prototype_sort(sorted, static_cast<CInstance*>(array.obj), nullptr, 1, &compareF);
    EXPECT_LE(g_ObjectSlotTable.count - beforeSort, 0);
    ZLObjectBase* store = JS_ElementStoreOf(array.obj);
    ASSERT_EQ(store->slotCount, 3000);
    for (int i = 1; i < 3000; ++i) ASSERT_LT(store->slots[i - 1].real, store->slots[i].real) << i;

    // A function made over the locals through a built-in the look cannot see keeps them: they
    // hold arguments[0] in local 2 for it after many later calls.
    int id;
    if (!Function_Find("argsobj_make_function", &id))
        Function_Add("argsobj_make_function", [](RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
            BuiltinFn scriptRef = nullptr;
            const int at = Function_FindBuiltin("@@script_ref@@");
            if (at >= 0 && Function_GetEntry(at, nullptr, &scriptRef, nullptr, nullptr)) scriptRef(result, self, other, argc, args);
        }, 1, false);
    const int32_t inner = AddChecked("gml_Script_reuse_inner", "push.v -12.#100002\nret.v");
    const int32_t maker = AddChecked("gml_Script_reuse_maker", "push.d 0\nconv.d.v\n" + element + "pop.v.v local.#100002\npush.d " +
                                                               std::to_string(inner) + "\nconv.d.v\ncall.i argsobj_make_function 1\nret.v");
    RValue made = Value_Undefined();
    RValue five = Value_Real(5);
    ASSERT_EQ(JS_CallValue(g_GlobalObject, made, ScriptFunction(maker), 1, &five), 0);
    ASSERT_EQ(Value_Kind(made), VALUE_OBJECT);
    for (int call = 0; call < 100; ++call) {
        RValue args[1] = {Value_Real(call)};
        RValue r = Value_Undefined();
        JS_CallValue(g_GlobalObject, r, thirdF, 1, args);
        JS_CallValue(g_GlobalObject, r, ScriptFunction(maker), 1, args);
    }
    RValue kept = Value_Undefined();
    ASSERT_EQ(JS_CallValue(g_GlobalObject, kept, made, 0, nullptr), 0);
    EXPECT_EQ(AsText(kept), "5");
    EXPECT_TRUE(Errors().empty());
}

// A sort from script code whose comparison reads the arguments object: the fast loop (which
// takes the objects again) and the word loop (which a debugger gets, and which makes a new one
// per call) order alike, ties included; a throw from the comparison reaches the script's catch
// and leaves the array as it was.
TEST_F(ExceptionTest, a_sort_by_the_arguments_object_orders_as_the_word_loop_and_passes_throws_on)
{
    int id;
    if (!Function_Find("argsobj_sort_with", &id))
        Function_Add("argsobj_sort_with", [](RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
            if (argc == 2 && Value_Kind(args[0]) == VALUE_OBJECT)
                JS_Array_Prototype_sort(result, static_cast<CInstance*>(args[0].obj), nullptr, 1, &args[1]);
        }, 2, false);
    const std::string first = "push.d 0\nconv.d.v\npush.l.v local.#100000\npush.v -10.#100000\n";
    const std::string second = "push.d 1\nconv.d.v\npush.l.v local.#100000\npush.v -10.#100000\n";
    // By the last digit only: many ties.
    const int32_t byDigit = AddChecked("gml_Script_sort_digit", first + "push.d 10\nconv.d.v\nmod.v.v\n" + second +
                                                                "push.d 10\nconv.d.v\nmod.v.v\nsub.v.v\nret.v");
    // arguments[0] - arguments[1], throwing 42 when it meets 13.
    const int32_t throwing = AddChecked("gml_Script_sort_throw", first + "push.d 13\nset.d.v eq\nbf go\npush.d 42\nconv.d.v\n"
                                                                 "call.i @@throw@@ 1\npopz.v\ngo:\n" + first + second + "sub.v.v\nret.v");
    auto sortIn = [&](int32_t compare) {
        // global 12 is the array; the result is 1, or the caught value.
        return RunChecked(Hook("caught", nullptr) + "push.d " + std::to_string(compare) + "\nconv.d.v\ncall.i @@script_ref@@ 1\n"
                          "push.g.v global.#100012\ncall.i argsobj_sort_with 2\npopz.v\n" + kUnhook +
                          "push.d 1\nconv.d.v\nret.v\ncaught:\n" + kUnhook + kFinishCatch + "ret.v");
    };
    auto contents = [](const RValue& array) {
        std::string text;
        ZLObjectBase* store = JS_ElementStoreOf(array.obj);
        for (int32_t i = 0; store && i < store->slotCount; ++i) text += std::to_string(int(store->slots[i].real)) + " ";
        return text;
    };
    std::string orders[2];
    for (bool wordLoop : {false, true}) {
        SCOPED_TRACE(wordLoop ? "word loop" : "fast loop");
        g_VMDebuggerAttached = wordLoop;
        RValue array = Value_Undefined();
        JS_NewArray(array, 0);
        for (int i = 0; i < 300; ++i) JS_ElementStore_Set(JS_ElementStoreOf(array.obj), i, Value_Real((i * 37) % 301));
        g_GlobalObject->slots[12] = array;
        const std::string unsorted = contents(array);
        RValue r = sortIn(throwing);
        EXPECT_EQ(Value_ToReal(r), 42.0);
        EXPECT_EQ(contents(array), unsorted);
        r = sortIn(byDigit);
        EXPECT_EQ(Value_ToReal(r), 1.0);
        orders[wordLoop] = contents(array);
        ZLObjectBase* store = JS_ElementStoreOf(array.obj);
        for (int i = 1; i < 300; ++i) ASSERT_LE(int(store->slots[i - 1].real) % 10, int(store->slots[i].real) % 10) << i;
        g_GlobalObject->slots[12] = Value_Undefined();
    }
    g_VMDebuggerAttached = false;
    EXPECT_EQ(orders[0], orders[1]);
    EXPECT_TRUE(Errors().empty());
}

// A for-in loop's value stands for its iterator: code that copies it and ends the loop twice,
// reads a loop already ended, or keeps a loop's value past a collection (a loop left by a throw)
// gets the stack error, never an iterator already freed.
TEST_F(ExceptionTest, ended_for_in_loops_read_as_ended)
{
    const std::string begin = "call.i @@NewObject@@ 0\ncall.i @@ForInIterator@@ 1\n";
    const std::string end = "push.d 1\nconv.d.v\nret.v";
    struct Case {
        const char* name;
        std::string body;
        bool collect;   // a collection between the loop's start and the rest
    } cases[] = {
        {"ended twice", begin + "dup.v 0\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\n", false},
        {"read after its end", begin + "dup.v 0\ncall.i @@ForInIteratorDelete@@ 1\npopz.v\ncall.i @@ForInIteratorGetNext@@ 1\npopz.v\n", false},
        {"kept past a collection", begin + "pop.v.v global.#100013\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrappedErrors::List().clear();
        RValue r = RunChecked(c.body + end, true);
        if (c.collect) {
            ZLObject_CollectGarbage(nullptr);
            EXPECT_TRUE(Errors().empty());
            RunChecked("push.v global.#100013\ncall.i @@ForInIteratorGetNext@@ 1\npopz.v\n" + end, true);
            g_GlobalObject->slots[13] = Value_Undefined();
        }
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find("For-in loop stack inbalance"), std::string::npos) << Errors()[0];
        EXPECT_EQ(Value_ToReal(r), 1.0);
    }
    TrappedErrors::List().clear();
}

// The errors of new and instanceof, as the script's catch sees them. Global slot 13 holds a
// library function (its prototype slot unset), 14 a plain object; a property the object lacks
// reads as nothing.
TEST_F(ExceptionTest, new_and_instanceof_throw_their_errors_word_for_word)
{
    const std::string function = "push.v global.#100013\n", plain = "push.v global.#100014\n";
    const std::string unset = plain + "push.v -9.#" + std::to_string(Variable_FindOrAdd("construct_probe_absent")) + "\n";
    const std::string five = "push.d 5\nconv.d.v\n";
    const struct {
        const char* what;
        std::string body;
        const char* name;
        const char* message;
    } cases[] = {
        {"new with no argument", "call.i @@new@@ 0\n", "TypeError", "Trying to construct something that isn't a function"},
        {"new of a number", five + "call.i @@new@@ 1\n", "TypeError", "Trying to construct something which isn't an object"},
        {"new of nothing", unset + "call.i @@new@@ 1\n", "ReferenceError", "Trying to find a constructor which does not exist"},
        {"new of a plain object", plain + "call.i @@new@@ 1\n", "TypeError", "Trying to construct something that isn't a function"},
        {"instanceof of nothing", unset + function + "call.i @@instanceof@@ 2\n", "ReferenceError", "lhs of instanceof does not exist"},
        {"instanceof nothing", plain + unset + "call.i @@instanceof@@ 2\n", "ReferenceError", "rhs of instanceof does not exist"},
        {"instanceof a number", plain + five + "call.i @@instanceof@@ 2\n", "TypeError",
         "Trying to look for instances of something which isn't an object"},
        {"instanceof a plain object", plain + plain + "call.i @@instanceof@@ 2\n", "TypeError",
         "Trying to find instances of something which isn't a function (2)"},
        {"instanceof without a prototype", plain + function + "call.i @@instanceof@@ 2\n", "TypeError",
         "Left-hand side of instanceof is not an object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JS_NewLibraryFunction(g_GlobalObject->slots[13], &ThrowTypeErrorNative, 0, false);
        JS_Object_Construct(g_GlobalObject->slots[14], nullptr, nullptr, 0, nullptr);
        RValue e = RunChecked(Hook("caught", nullptr) + c.body + "popz.v\n" + kUnhook + "push.d 1\nconv.d.v\nret.v\ncaught:\n" +
                              kUnhook + kFinishCatch + "ret.v");
        ASSERT_EQ(Value_Kind(e), VALUE_OBJECT);
        EXPECT_EQ(Text(e, "name"), c.name);
        EXPECT_EQ(Text(e, "message"), c.message);
        Value_Release(e);
    }
    g_GlobalObject->slots[13] = g_GlobalObject->slots[14] = Value_Undefined();
}

// Game code can name an object's internal properties and make pointers (`ptr`): a pointer it
// stores as a constructor, an instanceof test or a native method is never called (the engine
// jumped to the address before); the use throws the TypeError of a missing one.
TEST_F(ExceptionTest, pointers_game_code_stores_as_internal_methods_are_never_called)
{
    if (Function_FindBuiltin("ptr") < 0) Math_RegisterBuiltins();
    auto forged = [](const char* name) {
        return std::string("call.i @@NewObject@@ 0\npop.v.v global.#100013\npush.d 12345\nconv.d.v\ncall.i ptr 1\n") +
               "push.s \"" + name + "\"\nconv.s.v\npush.v global.#100013\npop.v.v -10.#100000\n";
    };
    struct Case {
        const char* name;
        std::string body;
        const char* error;
    } cases[] = {
        {"new", forged("[[Construct]]") + "push.v global.#100013\ncall.i @@new@@ 1\npopz.v\n",
         "Trying to construct something that isn't a function"},
        {"instanceof", forged("[[HasInstance]]") + "push.d 1\nconv.d.v\npush.v global.#100013\ncall.i @@instanceof@@ 2\npopz.v\n",
         "isn't a function (1)"},
        {"a call", forged("[[Call_Cpp]]") + "push.v global.#100013\npush.v global.#100013\ncall.v 0\npopz.v\n",
         "Invalid callv target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrappedErrors::List().clear();
        RunChecked(c.body + "push.d 1\nconv.d.v\nret.v", true);
        g_GlobalObject->slots[13] = Value_Undefined();
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find(c.error), std::string::npos) << Errors()[0];
    }
    TrappedErrors::List().clear();
}

} // namespace
