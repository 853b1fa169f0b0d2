// Test harness: assembles code, runs it whole through VM_Execute or instruction by instruction
// over an inspectable stack, and collects runtime errors through the error trap.
#pragma once
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include "asm.h"
#include "core/code.h"
#include "core/console.h"
#include "core/variable_list.h"
#include "script/errors.h"
#include "script/vm.h"
#include "script/vm_stack.h"
#include "support/console_recorder.h"
#include "world/game_data.h"

using CaptureConsole = ConsoleRecorder;

struct TrappedErrors {
    static std::vector<std::string>& List()
    {
        static std::vector<std::string> list;
        return list;
    }
    static void Trap(const char* text) { List().push_back(text); }
};

// Runs body in a child process with the error trap off and its output silenced, and gives the
// child's exit status (body's result when nothing ended the process first), or -1 when it did
// not exit normally. For errors that end the process.
template <typename Body> int ChildExitStatus(Body body)
{
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        Error_SetTrap(nullptr);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Installs the error trap for a test and gives the errors it caught.
class VMTest : public ::testing::Test {
protected:
    // These tests see unset reads as errors (the game option on); tests of the option's clear
    // state turn it off themselves.
    void SetUp() override
    {
        TrappedErrors::List().clear();
        Error_SetTrap(TrappedErrors::Trap);
        g_UnsetVariableIsError = true;
    }
    void TearDown() override
    {
        Error_SetTrap(nullptr);
        g_UnsetVariableIsError = false;
    }
    const std::vector<std::string>& Errors() const { return TrappedErrors::List(); }

    // Assembles text; the test fails on an assembly error.
    AsmResult Assemble(const std::string& text)
    {
        AsmOptions options;
        options.strings = &m_strings;
        options.resolveVariable = m_resolveVariable;
        AsmResult a = Asm_Assemble(text, options);
        EXPECT_TRUE(a.ok()) << (a.errors.empty() ? "" : a.errors[0]);
        PublishStrings();
        return a;
    }

    // Runs assembled text through VM_Execute and returns the run's result value.
    RValue Run(const std::string& text, ZLObjectBase* self = nullptr, std::vector<RValue> args = {})
    {
        m_code = Assemble(text);
        VMBuffer buffer(m_code.words.data(), m_code.sizeBytes(), false);
        CCode code(-1, false);
        code.words = &buffer;
        code.name = "gml_Script_test";
        RValue result = Value_Real(-12345.0);
        VM_Execute(&code, self, self, &result, nullptr, int(args.size()), args.data(), 0, nullptr);
        code.words = nullptr;
        return result;
    }

    // The game's string table as the loader publishes it.
    void PublishStrings()
    {
        g_GameData.strings.clear();
        for (const auto& text : m_strings) g_GameData.strings.push_back(text.c_str());
    }

public:
    // Steps assembled code through the handler table over a stack the test reads afterwards.
    struct Stepper {
        std::vector<uint8_t> memory = std::vector<uint8_t>(16384, 0);
        VMContext context{};
        uint8_t* sp;
        // `values` are pushed first (the first one deepest), as variable reads would push them.
        explicit Stepper(const AsmResult& code, std::vector<RValue> values = {})
        {
            context.stackMemory = memory.data();
            context.stackSize = int32_t(memory.size());
            context.code = reinterpret_cast<const uint8_t*>(code.words.data());
            context.end = code.sizeBytes();
            context.codeName = "gml_Script_step";
            sp = memory.data() + memory.size() - 64;
            context.frameBase = sp;
            for (const RValue& v : values) {
                sp -= 16;
                std::memcpy(sp, &v, 16);
            }
            while (context.pc < context.end && !g_VMInterrupt) {
                const int32_t at = context.pc;
                uint32_t word;
                std::memcpy(&word, context.code + at, 4);
                context.currentInstruction = at;
                context.pc = at + VM_InstructionLength(word);
                sp = VM_Step(&context, sp, word);
            }
            g_VMInterrupt = 0;
        }
        int32_t Depth() const { return int32_t(context.frameBase - sp); }
        template <typename T> T Top() const { T v; std::memcpy(&v, sp, sizeof v); return v; }
        RValue TopValue() const { return Top<RValue>(); }
    };

protected:
    std::vector<std::string> m_strings;
    AsmResult m_code;
    // How the assembler names variables: unset, by the built-in registry.
    std::function<bool(const std::string& name, int32_t& id)> m_resolveVariable;
};

#include <memory>
#include "core/builtins.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "world/global_variables.h"

inline void VMTest_Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += args[i].real;
    result = Value_Real(sum);
}

// Scripts made of assembled text, with the engine's built-in variables registered.
class CallTest : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
        m_arg0 = Variable_FindBuiltIn("argument0");
        int id;
        if (!Function_Find("vmtest_sum", &id)) Function_Add("vmtest_sum", VMTest_Sum, -1, false);
    }
    void TearDown() override
    {
        Script_Clear();
        VMTest::TearDown();
    }
    // Adds a script made of assembled text; returns its function id.
    int32_t AddScript(const char* name, const std::string& text, int32_t localsCount = 0)
    {
        m_scripts.push_back(std::make_unique<AsmResult>(Assemble(text)));
        auto* code = new CCode(-1, false);
        code->words = new VMBuffer(m_scripts.back()->words.data(), m_scripts.back()->sizeBytes(), false);
        code->name = name;
        code->localsCount = localsCount;
        auto* script = new CScript(name);
        script->SetCode(code);
        return 100000 + Script_Add(script);
    }
    std::string Arg0() const { return "push.b.v " + std::to_string(m_arg0) + "\n"; }
    int32_t m_arg0 = -1;
    std::vector<std::unique_ptr<AsmResult>> m_scripts;
};
