#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <set>
#include "vm_harness.h"
#include "script/vm_with.h"
#include "core/console.h"
#include "world/command_line.h"

class RunTest : public VMTest {};

TEST_F(RunTest, loop_with_branches_sums)
{
    // s = 0; for (i = 0; i < 100; i++) s += i * 2   -- kept on the stack as [i, s]
    RValue r = Run(R"(
        push.l 0
        push.l 0
    loop:
        dup.l 1 single
        push.l 100
        set.l.l lt
        bf done
        dup.l 1 single
        push.l 2
        mul.l.l
        add.l.l
        pop.e.l 2
        push.l 1
        add.l.l
        pop.e.l 2
        b loop
    done:
        ret.l
    )");
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
    EXPECT_EQ(Value_Kind(r), VALUE_REAL);
    EXPECT_EQ(r.real, 9900.0);
}

TEST_F(RunTest, results_of_a_run)
{
    RValue pushed = Run("push.d 1.5\nconv.d.v");
    EXPECT_EQ(Value_Kind(pushed), VALUE_REAL);
    EXPECT_EQ(pushed.real, 1.5);
    // Nothing left on the stack: the result stays as it was.
    RValue untouched = Run("push.d 1.5\npopz.d");
    EXPECT_EQ(untouched.real, -12345.0);
    RValue b = Run("push.i 3\npush.i 4\nset.i.i lt\nret.b");
    EXPECT_EQ(Value_Kind(b), VALUE_BOOL);
    EXPECT_EQ(b.real, 1.0);
    RValue s = Run("push.s \"x\"\npush.s \"y\"\nadd.s.s\nret.s");
    ASSERT_EQ(Value_Kind(s), VALUE_STRING);
    EXPECT_STREQ(s.str->text, "xy");
    Value_Release(s);
    RValue exited = Run("push.d 2\nconv.d.v\nexit.i\npush.d 3\nconv.d.v");
    EXPECT_EQ(exited.real, 2.0);
}

TEST_F(RunTest, branch_targets)
{
    // bt skips one instruction, b with offset 1 goes to the next one.
    RValue r = Run(R"(
        push.d 1
        push.b 1
        bt +4
        push.d 10
        add.d.d
        b +1
        conv.d.v
    )");
    EXPECT_EQ(r.real, 1.0);
}

TEST_F(RunTest, stack_grows_when_pushes_leave_less_than_the_margin)
{
    // 3,072 values (49,152 bytes) need more than the first 16,384 bytes: the count doubles
    // up to 512 and then grows by 256 at a time.
    std::string code = "push.d 7\nconv.d.v\n";
    for (int n = 1; n <= 256; n *= 2) code += "dup.v " + std::to_string(n - 1) + "\n";
    for (int i = 0; i < 10; ++i) code += "dup.v 255\n";
    RValue r = Run(code + "popz.v\nadd.v.v");
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(r.real, 14.0);
}

TEST_F(RunTest, a_long_row_of_small_constants_grows_the_stack_in_both_loops)
{
    // 6,000 int32 items (24,000 bytes) from push.i alone: each push must test the margin.
    std::string code;
    for (int i = 0; i < 6000; ++i) code += "push.i.e 1\n";
    for (int i = 1; i < 6000; ++i) code += "add.i.i\n";
    code += "conv.i.v";
    EXPECT_EQ(Run(code).real, 6000.0);
    g_VMDebuggerAttached = true;   // the debug loop runs every word through its handler
    const double debugged = Run(code).real;
    g_VMDebuggerAttached = false;
    EXPECT_EQ(debugged, 6000.0);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(RunTest, bytes_the_move_form_adds_hold_zeros_in_both_loops)
{
    // A run leaves 7s over the stack memory it gives back; the next one's move form (swapping
    // two items, or moving a deeper block) then adds 16 bytes, which its add reads as two
    // doubles: 0 + 0, never the 7s that lay there.
    std::string dirty;
    for (int i = 0; i < 32; ++i) dirty += "push.d 7\n";
    for (const bool wordLoop : {false, true}) {
        for (const char* move : {"pop.e.d 2 -4", "pop.e.d 4 -4"}) {
            g_VMDebuggerAttached = wordLoop;
            Run(dirty + "exit.i");
            const double added = Run(std::string("push.d 1\npush.d 2\npush.d 3\npush.d 4\n") + move + "\nadd.d.d\nconv.d.v").real;
            g_VMDebuggerAttached = false;
            EXPECT_EQ(added, 0.0) << move << (wordLoop ? " in the word loop" : " in the fast loop");
        }
    }
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(RunTest, runaway_stack_reports_stack_overflow_once)
{
    static int reports;
    static std::string name;
    reports = 0;
    auto saved = g_VMStackOverflowReport;
    g_VMStackOverflowReport = [](const char* codeName) { ++reports; name = codeName ? codeName : ""; };
    // Each dup.v 255 copies the top 256 values, so the run first pushes that many: a dup of
    // more than the stack holds would read past the stack memory, which game code cannot do
    // (the load check refuses it).
    std::string text;
    for (int i = 0; i < 256; ++i) text += "push.d 1\nconv.d.v\n";
    RValue r = Run(text + "loop:\ndup.v 255\nb loop");
    g_VMStackOverflowReport = saved;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(name, "gml_Script_test");
    EXPECT_EQ(r.real, -12345.0);
    // The next run goes on normally.
    EXPECT_EQ(Run("push.d 5\nconv.d.v").real, 5.0);
}

TEST_F(RunTest, caught_errors_end_the_run_and_mark_the_error)
{
    Error_SetTrap(nullptr);
    g_ErrorsCaught = true;
    g_ErrorOccurred = false;
    RValue r = Run("push.i 1\npush.i 0\ndiv.i.i\npush.d 9\nconv.d.v");
    g_ErrorsCaught = false;
    EXPECT_TRUE(g_ErrorOccurred);
    EXPECT_EQ(r.real, -12345.0);
    g_ErrorOccurred = false;
}

TEST_F(RunTest, fatal_errors_end_the_process)
{
    const struct { bool vm; int status; } cases[] = {{true, 255}, {false, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(ChildExitStatus([&] {
                      if (c.vm) Run("push.i 1\npush.i 0\nmod.i.i");
                      else Error_Runtime("boom");
                      return 42;
                  }),
                  c.status);
    }
}

TEST_F(RunTest, trace_prints_each_run)
{
    CaptureConsole capture;
    tagIConsole* saved = g_TraceConsole;
    g_TraceConsole = &capture;
    g_CommandLine.trace = true;
    Run("push.d 1\npopz.d");
    g_CommandLine.trace = false;
    g_TraceConsole = saved;
    EXPECT_EQ(capture.text, "script = gml_Script_test\n");
}

TEST_F(CallTest, scripts_take_arguments_and_return_values)
{
    const int32_t twice = AddScript("twice", Arg0() + Arg0() + "add.v.v\nret.v");
    const int32_t nothing = AddScript("nothing", "push.d 5\npopz.d");
    RValue r = Run("push.d 21\nconv.d.v\ncall.i " + std::to_string(twice) + " 1\n"
                   "call.i " + std::to_string(nothing) + " 0\nadd.v.v\nret.v");
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
    EXPECT_EQ(r.real, 42.0);
    // script_execute takes the script index from its first argument.
    RValue e = Run("push.d 4\nconv.d.v\npush.d " + std::to_string(twice - 100000) + "\nconv.d.v\ncall.i 499999 2\nret.v");
    EXPECT_EQ(e.real, 8.0);
    RValue missing = Run("call.i 100999 0\nret.v");
    EXPECT_EQ(Errors().at(0), "call to non-existent script\n");
    (void)missing;
}

TEST_F(CallTest, builtins_receive_arguments_and_leave_their_result)
{
    int id;
    ASSERT_TRUE(Function_Find("vmtest_sum", &id));
    RValue r = Run("push.d 2\nconv.d.v\npush.d 3\nconv.d.v\ncall.i vmtest_sum 2\nret.v");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(r.real, 5.0);
}

TEST_F(CallTest, deep_recursion_grows_the_stack_and_keeps_arguments)
{
    // depth(n) = n <= 0 ? 0 : depth(n - 1) + 1, with argument0 read after the inner call
    // returns, so a stack growth during the call must leave the argument position right.
    const int32_t self = 100000 + Script_Count();
    const int32_t depth = AddScript("depth", Arg0() + "push.e 0\nset.i.v le\nbf more\npush.d 0\nconv.d.v\nret.v\nmore:\n" +
                                    Arg0() + "push.e 1\nsub.i.v\ncall.i " + std::to_string(self) + " 1\n" +
                                    Arg0() + "popz.v\npush.e 1\nadd.i.v\nret.v");
    ASSERT_EQ(depth, self);
    RValue r = Run("push.d 2000\nconv.d.v\ncall.i " + std::to_string(depth) + " 1\nret.v");
    EXPECT_TRUE(Errors().empty()) << (Errors().empty() ? "" : Errors()[0]);
    EXPECT_EQ(r.real, 2000.0);
    const int32_t sum = AddScript("sumdown", Arg0() + "push.e 0\nset.i.v le\nbf more\npush.d 0\nconv.d.v\nret.v\nmore:\n" +
                                  Arg0() + "push.e 1\nsub.i.v\ncall.i " + std::to_string(self + 1) + " 1\n" +
                                  Arg0() + "add.v.v\nret.v");
    RValue s = Run("push.d 1000\nconv.d.v\ncall.i " + std::to_string(sum) + " 1\nret.v");
    EXPECT_EQ(s.real, 500500.0);
}

TEST_F(RunTest, debug_loop_runs_the_same_code_and_stops_for_a_step_request)
{
    const char* program = "push.l 0\npush.l 0\nloop:\ndup.l 1 single\npush.l 50\nset.l.l lt\nbf done\n"
                          "dup.l 1 single\nadd.l.l\npop.e.l 2\npush.l 1\nadd.l.l\npop.e.l 2\nb loop\ndone:\nret.l";
    const double plain = Run(program).real;
    g_VMDebuggerAttached = true;
    const double debug = Run(program).real;
    // A step-into request stops at once: the step break runs, then the real instruction.
    g_VMStep = {0, "other source", 1, 0, nullptr};
    const double stepped = Run(program).real;
    const int32_t modeAfter = g_VMStep.mode;
    g_VMDebuggerAttached = false;
    g_VMStep.mode = -1;
    EXPECT_EQ(plain, 1225.0);
    EXPECT_EQ(debug, plain);
    EXPECT_EQ(stepped, plain);
    EXPECT_EQ(modeAfter, -1);
}

#include "core/memory.h"
#include "world/runner_state.h"

TEST(StackGrowth, grows_only_when_less_than_the_margin_is_left_and_keeps_distances)
{
    VMContext context{};
    context.stackSize = VM_STACK_CHUNK;
    context.stackMemory = static_cast<uint8_t*>(MEM_ALLOC(size_t(VM_STACK_CHUNK)));
    uint8_t* const end = context.stackMemory + context.stackSize;
    context.frameBase = end - 256;
    RValue* const savedArgs = g_VMArgs;
    g_VMArgs = reinterpret_cast<RValue*>(end - 128);
    uint8_t* sp = context.stackMemory + 1024;
    EXPECT_EQ(VM_GrowStack(sp, &context), sp);
    EXPECT_EQ(context.stackSize, VM_STACK_CHUNK);
    sp = context.stackMemory + 1023;
    VM_Write<uint32_t>(sp, 0xABCD1234u);
    sp = VM_GrowStack(sp, &context);
    uint8_t* const newEnd = context.stackMemory + context.stackSize;
    EXPECT_GT(context.stackSize, VM_STACK_CHUNK);
    EXPECT_EQ(newEnd - sp, VM_STACK_CHUNK - 1023);
    EXPECT_EQ(VM_Read<uint32_t>(sp), 0xABCD1234u);
    EXPECT_EQ(newEnd - context.frameBase, 256);
    EXPECT_EQ(newEnd - reinterpret_cast<uint8_t*>(g_VMArgs), 128);
    g_VMArgs = savedArgs;
    MemFree(context.stackMemory);
}

TEST_F(RunTest, error_in_a_game_launched_by_another_ends_only_the_game)
{
    // The game ends at the end of the frame; the run that failed ends at once (the code after
    // the division would leave 9 as its result).
    EXPECT_EQ(ChildExitStatus([&] {
                  g_CommandLine.headless = true;
                  g_PlayerRun = true;
                  RunState = RUNSTATE_NONE;
                  const RValue r = Run("push.i 1\npush.i 0\ndiv.i.i\npush.d 9\nconv.d.v");
                  if (r.real != -12345.0) return 44;
                  return RunState == RUNSTATE_END_GAME ? 42 : 43;
              }),
              42);
}

TEST_F(RunTest, an_exception_that_no_handler_catches_ends_the_run)
{
    // call.v of a real throws a TypeError and leaves the value for this on the stack, for the
    // unwinding; with no try handler the report comes back here (the trap), and the run must
    // end rather than go on over that stack (where ret.v would return 7).
    for (const bool wordLoop : {false, true}) {
        TrappedErrors::List().clear();
        g_VMDebuggerAttached = wordLoop;
        const RValue r = Run("push.d 5\nconv.d.v\npush.d 1\nconv.d.v\ncall.v 0\npopz.v\npush.d 7\nconv.d.v\nret.v");
        g_VMDebuggerAttached = false;
        ASSERT_EQ(Errors().size(), 1u) << (wordLoop ? "word loop" : "fast loop");
        EXPECT_NE(Errors()[0].find("Unable to find a handler for exception"), std::string::npos) << Errors()[0];
        EXPECT_EQ(r.real, -12345.0) << (wordLoop ? "word loop" : "fast loop");
    }
}

namespace {
CCode* s_nestCode = nullptr;
int s_nestDepth = 0;
int s_nestDeepest = 0;
// A built-in that runs code which calls this built-in again: each level is a nested run.
void Nest(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_nestDepth;
    if (s_nestDepth > s_nestDeepest) s_nestDeepest = s_nestDepth;
    VM_Execute(s_nestCode, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    --s_nestDepth;
}
} // namespace

TEST_F(CallTest, nested_runs_past_the_limit_report_stack_overflow_once_and_unwind)
{
    int id;
    if (!Function_Find("vmtest_nest", &id)) Function_Add("vmtest_nest", Nest, 0, false);
    AsmResult words = Assemble("call.i vmtest_nest 0\npush.d 1\nconv.d.v\nadd.v.v\nret.v");
    VMBuffer buffer(words.words.data(), words.sizeBytes(), false);
    CCode code(-1, false);
    code.words = &buffer;
    code.name = "gml_Script_nest";
    s_nestCode = &code;
    static int reports;
    reports = 0;
    auto saved = g_VMStackOverflowReport;
    g_VMStackOverflowReport = [](const char*) { ++reports; };
    RValue result = Value_Real(-1);
    VM_Execute(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    g_VMStackOverflowReport = saved;
    code.words = nullptr;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(s_nestDeepest, VM_NESTING_LIMIT);
    EXPECT_EQ(s_nestDepth, 0);
    EXPECT_EQ(result.real, -1.0);
    EXPECT_EQ(g_VMNesting, 0);
    // The machine is usable again afterwards.
    EXPECT_EQ(Run("push.d 3\nconv.d.v\nret.v").real, 3.0);
}

// The with-statement target list against a model: distinct instances in first-seen order,
// duplicates answered as present, through growth past the table's first size and many clears.
TEST(WithTargetListModel, keeps_first_seen_order_without_duplicates)
{
    std::vector<char> pool(5000);
    auto at = [&](size_t i) { return reinterpret_cast<CInstance*>(&pool[i]); };
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    WithTargetList_Create();
    for (int round = 0; round < 300; ++round) {
        WithTargetList_Clear();
        std::vector<CInstance*> order;
        std::set<CInstance*> seen;
        const size_t span = round % 3 == 0 ? 4000 : 40;
        const int adds = int(next() % 3000);
        for (int k = 0; k < adds; ++k) {
            CInstance* instance = at(next() % span);
            const bool wasThere = seen.count(instance) > 0;
            ASSERT_EQ(WithTargetList_AddUnique(instance), wasThere) << "round " << round;
            if (!wasThere) {
                seen.insert(instance);
                order.push_back(instance);
            }
        }
        ASSERT_EQ(WithTargetList_Count(), int32_t(order.size()));
        std::vector<CInstance*> filled(order.size() + 1);
        CInstance* self = nullptr;
        WithTargetList_Fill(filled.data(), &self);
        if (!order.empty()) {
            EXPECT_EQ(self, order.back());
            for (size_t i = 0; i + 1 < order.size(); ++i) ASSERT_EQ(filled[i + 1], order[i]);
        }
    }
    WithTargetList_Clear();
}
