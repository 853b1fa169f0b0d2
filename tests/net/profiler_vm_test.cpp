// Bytecode runs under the profiler: built-in calls and script calls become sections of their
// own, nested as the calls nest.
#include "profiler_fixture.h"
#include <memory>
#include <vector>
#include "../script/vm_harness.h"
#include "core/builtins.h"
#include "core/scripts.h"

namespace {

int s_builtinCalls = 0;
void CountCall(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_builtinCalls;
    result = Value_Real(1.0);
}

class ProfiledRun : public ProfilerTest {
protected:
    void SetUp() override
    {
        ProfilerTest::SetUp();
        TrappedErrors::List().clear();
        Error_SetTrap(TrappedErrors::Trap);
        if (!Function_Find("proftest_count", &m_builtin)) Function_Add("proftest_count", CountCall, 0, false);
        Function_Find("proftest_count", &m_builtin);
        s_builtinCalls = 0;
    }
    void TearDown() override
    {
        Script_Clear();
        Error_SetTrap(nullptr);
        ProfilerTest::TearDown();
    }

    AsmResult Assemble(const std::string& text)
    {
        AsmOptions options;
        options.strings = &m_strings;
        AsmResult a = Asm_Assemble(text, options);
        EXPECT_TRUE(a.ok()) << (a.errors.empty() ? "" : a.errors[0]);
        return a;
    }
    // A script of assembled text whose code has the given code index; returns its function id.
    int32_t AddScript(const char* name, int32_t codeIndex, const std::string& text)
    {
        m_words.push_back(std::make_unique<AsmResult>(Assemble(text)));
        auto* code = new CCode(-1, false);
        code->index = codeIndex;
        code->words = new VMBuffer(m_words.back()->words.data(), m_words.back()->sizeBytes(), false);
        code->name = name;
        auto* script = new CScript(name);
        script->SetCode(code);
        return 100000 + Script_Add(script);
    }
    // Runs text as the code object with the given code index, as event code runs.
    void Execute(int32_t codeIndex, const std::string& text)
    {
        AsmResult words = Assemble(text);
        VMBuffer buffer(words.words.data(), words.sizeBytes(), false);
        CCode code(-1, false);
        code.index = codeIndex;
        code.words = &buffer;
        RValue result = Value_Real(0.0);
        Code_Execute(nullptr, nullptr, &code, &result, 0);
        Value_Release(result);
        code.words = nullptr;
    }
    std::string Call(int32_t id, int argc = 0) const
    {
        return "call.i " + std::to_string(id) + " " + std::to_string(argc) + "\npopz.v\n";
    }

    int m_builtin = -1;
    std::vector<std::string> m_strings;
    std::vector<std::unique_ptr<AsmResult>> m_words;
};

}  // namespace

TEST_F(ProfiledRun, builtin_and_script_calls_become_nested_sections)
{
    const int32_t helper = AddScript("gml_Script_helper", 40, Call(m_builtin) + Call(m_builtin) + "push.d 0\nconv.d.v\nret.v");
    StartRecording();
    g_Profiler.BeginFrame();
    Execute(7, Call(m_builtin) + Call(helper) + Call(helper));
    ASSERT_TRUE(TrappedErrors::List().empty()) << TrappedErrors::List()[0];
    EXPECT_EQ(s_builtinCalls, 5);

    const int32_t event = NodeAt({{1, 7}});
    const int32_t direct = NodeAt({{1, 7}, {0, m_builtin}});
    const int32_t script = NodeAt({{1, 7}, {1, 40}});
    const int32_t nested = NodeAt({{1, 7}, {1, 40}, {0, m_builtin}});
    ASSERT_GE(event, 0);
    ASSERT_GE(direct, 0);
    ASSERT_GE(script, 0);
    ASSERT_GE(nested, 0);
    EXPECT_EQ(g_Profiler.Nodes().size(), 5u);
    EXPECT_EQ(Node(event).callCount, 1u);
    EXPECT_EQ(Node(direct).callCount, 1u);
    EXPECT_EQ(Node(script).callCount, 2u);
    EXPECT_EQ(Node(nested).callCount, 4u);
    EXPECT_EQ(g_Profiler.Depth(), 0);
}

TEST_F(ProfiledRun, nothing_is_recorded_while_profiling_is_off)
{
    const int32_t helper = AddScript("gml_Script_helper", 40, Call(m_builtin) + "push.d 0\nconv.d.v\nret.v");
    StartRecording();
    // Enabled, but no frame has begun: the VM's sections stay closed.
    Execute(7, Call(m_builtin) + Call(helper));
    g_Profiler.SetEnabled(false);
    g_Profiler.BeginFrame();
    Execute(7, Call(m_builtin) + Call(helper));
    EXPECT_EQ(s_builtinCalls, 4);
    EXPECT_EQ(g_Profiler.Nodes().size(), 1u);
    EXPECT_EQ(g_Profiler.Depth(), 0);
}

// A built-in with a real form runs itself while it is profiled, so that its section counts the
// call; otherwise the real form answers without running it.
TEST_F(ProfiledRun, a_built_in_with_a_real_form_is_counted_while_profiled)
{
    int formed = -1;
    if (!Function_Find("proftest_formed", &formed)) {
        const BuiltinRow rows[] = {{"proftest_formed", CountCall, 1, false, [](double x, double& r) { r = x; return true; }}};
        Function_AddTable(rows);
    }
    ASSERT_TRUE(Function_Find("proftest_formed", &formed));
    const std::string call = "push.d 2\nconv.d.v\ncall.i " + std::to_string(formed) + " 1\npopz.v\n";
    Execute(7, call);
    EXPECT_EQ(s_builtinCalls, 0);
    StartRecording();
    g_Profiler.BeginFrame();
    Execute(7, call + call);
    EXPECT_EQ(s_builtinCalls, 2);
    const int32_t section = NodeAt({{1, 7}, {0, formed}});
    ASSERT_GE(section, 0);
    EXPECT_EQ(Node(section).callCount, 2u);
}

TEST_F(ProfiledRun, a_run_ended_by_an_error_leaves_no_section_open)
{
    // The error abandons the script's frame without a return.
    const int32_t broken = AddScript("gml_Script_broken", 41, "call.i 100999 0\npopz.v\npush.d 0\nconv.d.v\nret.v");
    StartRecording();
    g_Profiler.BeginFrame();
    Execute(8, Call(broken));
    ASSERT_EQ(TrappedErrors::List().size(), 1u);
    EXPECT_EQ(g_Profiler.Depth(), 0);
    EXPECT_EQ(Node(NodeAt({{1, 8}, {1, 41}})).callCount, 1u);
    Execute(9, Call(m_builtin));
    EXPECT_GE(NodeAt({{1, 9}, {0, m_builtin}}), 0);
}

TEST_F(ProfiledRun, a_debugger_break_pauses_profiling)
{
    StartRecording();
    g_Profiler.BeginFrame();
    // A step-into request makes the debug loop break before the first instruction.
    g_VMDebuggerAttached = true;
    g_VMStep = {0, "other source", 1, 0, nullptr};
    Execute(7, Call(m_builtin));
    g_VMDebuggerAttached = false;
    g_VMStep.mode = -1;
    EXPECT_EQ(s_builtinCalls, 1);
    EXPECT_TRUE(g_Profiler.Paused());
    EXPECT_FALSE(g_ProfilerActive);
    g_Profiler.EndFrame();
    EXPECT_EQ(g_Profiler.FrameCount(), 0);
}
