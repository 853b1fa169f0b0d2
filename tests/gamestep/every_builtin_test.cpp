// Every registered built-in, called from an instance's event code through the VM with no
// arguments and with its registered number of undefined values, and through the registry with
// exactly that many values in a block of that size: none may crash, hang or read past what it
// was given. Runtime errors are caught; only the process surviving is checked.
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include "asm.h"
#include "gamestep_fixture.h"
#include "core/variables.h"
#include "script/vm_with.h"
#include "world/global_variables.h"
#include "script/vm.h"
#include "world/command_line.h"

namespace {

const char* kGame = R"({
  "objects": [{"name": "caller"}],
  "rooms": [{"name": "r0", "instances": [{"x": 8, "y": 8, "object": 0, "id": 100001}]}, {"name": "r1"}]
})";

// Seconds one built-in may take before it counts as a hang.
constexpr unsigned kCallSeconds = 10;

struct EveryBuiltin : GameFixture {
    // Runs "call.i id n" with n undefined values pushed, from code whose self is the instance.
    static void CallThroughVM(int id, int argc, int undefinedVariable, CInstance* self)
    {
        std::string text;
        for (int k = 0; k < argc; ++k) text += "push.b.v " + std::to_string(undefinedVariable) + "\n";
        text += "call.i " + std::to_string(id) + " " + std::to_string(argc) + "\npopz.v\n";
        AsmResult code = Asm_Assemble(text);
        if (!code.ok()) {
            printf("assembly failed: %s\n", code.errors[0].c_str());
            return;
        }
        VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
        CCode record(-1, false);
        record.words = &buffer;
        record.name = "gml_Object_caller_Step_0";
        RValue result = Value_Undefined();
        VM_Execute(&record, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
        record.words = nullptr;
        Value_Release(result);
    }

    // The registry's own call with a heap block of exactly argc values (none: a block of no
    // values), so that a read past it is seen by the address sanitizer.
    static void CallWithExactBlock(int id, int argc, CInstance* self)
    {
        std::unique_ptr<RValue[]> block(new RValue[size_t(argc)]);
        for (int k = 0; k < argc; ++k) block[size_t(k)] = Value_Undefined();
        RValue result = Value_Undefined();
        Function_Call(id, result, self, self, argc, block.get());
        for (int k = 0; k < argc; ++k) Value_Release(block[size_t(k)]);
        Value_Release(result);
    }

    // The child: calls every built-in from `first` on, printing each index before its calls, and
    // "end" after the last. The parent learns from the last index printed which one failed.
    void RunFrom(int first, int writeFd)
    {
        g_CommandLine.headless = true;
        Start(kGame);
        if (Variable_FindBuiltIn("undefined") < 0) Variable_InitBuiltIns();
        const int undefinedVariable = Variable_FindBuiltIn("undefined");
        CInstance* self = Instance_FindById(100001);
        for (int id = first; id < Function_Count(); ++id) {
            dprintf(writeFd, "%d\n", id);
            alarm(kCallSeconds);
            const int registered = Function_Entry(id)->argCount;
            const int count = registered > 0 ? registered : 0;
            CallThroughVM(id, 0, undefinedVariable, self);
            CallThroughVM(id, count, undefinedVariable, self);
            CallWithExactBlock(id, count, self);
            RunState = RUNSTATE_NONE;
        }
        alarm(0);
        dprintf(writeFd, "end\n");
    }
};

struct ChildRun {
    std::string lastLine;   // the last whole line the child wrote
    bool finished = false;  // it wrote "end" and exited normally
    std::string how;        // how it ended otherwise
};

TEST_F(EveryBuiltin, no_built_in_crashes_or_hangs_on_missing_or_undefined_arguments)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    const int total = Function_Count();
    ASSERT_GT(total, 0);
    std::vector<std::string> failures;
    int called = 0;   // built-ins whose calls began, over every child
    int first = 0;
    while (first < total) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(fds[0]);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            RunFrom(first, fds[1]);
            _exit(0);
        }
        close(fds[1]);
        std::string out;
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ChildRun run;
        for (char c : out) called += c == '\n';
        size_t end = out.rfind('\n');
        if (end != std::string::npos) {
            size_t start = out.rfind('\n', end - 1);
            run.lastLine = out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
        }
        run.finished = run.lastLine == "end" && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (run.finished) {
            --called;   // the "end" line
            break;
        }
        if (WIFSIGNALED(status)) run.how = WTERMSIG(status) == SIGALRM ? "hang" : strsignal(WTERMSIG(status));
        else run.how = "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        char* tail = nullptr;
        const long failed = strtol(run.lastLine.c_str(), &tail, 10);
        if (run.lastLine.empty() || *tail) {
            failures.push_back("the game did not start (" + run.how + ")");
            break;
        }
        failures.push_back(std::string(Function_Entry(int(failed))->name) + ": " + run.how);
        first = int(failed) + 1;
    }
    EXPECT_EQ(called, total);
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

}  // namespace
