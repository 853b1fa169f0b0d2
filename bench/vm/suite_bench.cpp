// Ordinary game code on the bytecode machine beside the same algorithms in Lua 5.4 and in
// LuaJIT's interpreter (`luajit -joff`), in the same run. Each program is written as compiled
// code emits it (locals through push.l/pop local, globals through push.g/pop global, array
// elements through an int32 packed index under the reference, built-ins and scripts through
// call.i with the last argument pushed first) and checks its own result. The Lua programs time
// themselves with os.clock(), so interpreter start-up is not counted, and each interpreter process
// runs its program kRunsPerProcess times (after a full collection each time, untimed), as the
// engine's side runs its program that many times per repetition: each side's best run is then the
// least of as many warm runs as the other's.
//
// `bench_vm_suite --once NAME` runs one program once and nothing else (for callgrind counts;
// `--once none` is the start-up floor to subtract). `--lua NAME` prints the Lua twin and
// `--lua-setup NAME` its untimed part alone (bench/vm/callgrind.sh uses all three); `--asm NAME`
// prints the program's assembler text (bench/vm/survey_pairs.py --asm reads it). With
// VMSUITE_CHECK_LOOPS set, `--once` also runs the program through the word loop and compares;
// VMSUITE_REPEAT=N runs it N times (long enough for a sampling profiler: perf record).
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "asm.h"
#include "support/asm_code.h"
#include "support/lua_compare.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "script/vm.h"
#include "world/game_data.h"
#include "world/global_variables.h"
#include "world/instance.h"

namespace {

// Loop helpers in the compiled shape: `local = k`, `local += 1`, `while (local < n)`.
std::string SetLocal(int slot, double k)
{
    return "push.d " + std::to_string(k) + "\npop.v.d local.#" + std::to_string(100000 + slot) + "\n";
}
std::string L(int slot) { return "local.#" + std::to_string(100000 + slot); }
std::string IncLocal(int slot) { return "push.l.v " + L(slot) + "\npush.e 1\nadd.i.v\npop.v.v " + L(slot) + "\n"; }
std::string WhileLess(int slot, int n, const std::string& exit)
{
    return "push.l.v " + L(slot) + "\npush.d " + std::to_string(n) + "\nset.d.v lt\nbf " + exit + "\n";
}

struct Program {
    const char* name;
    std::string (*text)();
    int32_t locals;
    double expected;
    double tolerance;
    const char* luaSetup;   // untimed
    const char* luaWork;    // timed; leaves its result in `result`
    const char* luaReset = nullptr;   // untimed, before each run: undoes what the work changed
};

constexpr int kRunsPerProcess = 10;

std::vector<std::string>& Strings()
{
    static std::vector<std::string> strings;
    return strings;
}

int32_t ScriptId(const char* name);

constexpr int kFillN = 32000, kFillPasses = 20;
constexpr int kGlobalN = 1000000;
constexpr int kStringN = 20000;
constexpr int kCallN = 300000;
constexpr int kMathN = 300000;
constexpr int kAppendN = 16000;
constexpr int kGridN = 200, kGridPasses = 5;
constexpr int kWithCount = 1000, kWithPasses = 200;

double ExpectedCalls()
{
    double s = 0;
    for (int i = 0; i < kCallN; ++i) s += std::fmod(double(i) * 2 + 3, 7.0);
    return s;
}
double ExpectedMaths()
{
    double s = 0;
    for (int i = 0; i < kMathN; ++i) s += std::sqrt(double(i)) + std::fabs(-double(i)) + std::floor(double(i) / 3) + std::sin(double(i));
    return s;
}
double ExpectedString()
{
    double n = 0;
    for (int i = 0; i < kStringN; ++i) n += 65 + i % 26;
    return n;
}

const Program kPrograms[] = {
    // var a; for (r...) { for (i = 0; i < N; i++) a[i] = i; for (i...) s += a[i]; } return s
    {"ArrayFillSum",
     [] {
         const int a = 0, i = 1, s = 2, r = 3;
         return SetLocal(s, 0) + SetLocal(r, 0) + "outer:\n" + WhileLess(r, kFillPasses, "done") + SetLocal(i, 0) +
                "fill:\n" + WhileLess(i, kFillN, "filled") + "push.l.v " + L(i) + "\npush.l.v " + L(i) +
                "\nconv.v.i\npop.v.v " + L(a) + "[]\n" + IncLocal(i) + "b fill\nfilled:\n" + SetLocal(i, 0) +
                "sum:\n" + WhileLess(i, kFillN, "summed") + "push.l.v " + L(s) + "\npush.l.v " + L(i) +
                "\nconv.v.i\npush.v " + L(a) + "[]\nadd.v.v\npop.v.v " + L(s) + "\n" + IncLocal(i) +
                "b sum\nsummed:\n" + IncLocal(r) + "b outer\ndone:\npush.l.v " + L(s) + "\nret.v\n";
     },
     4, double(kFillPasses) * (double(kFillN) * (kFillN - 1) / 2), 0, "local N, R = 32000, 20",
     "local a, s = {}, 0 for r = 1, R do for i = 0, N - 1 do a[i + 1] = i end for i = 0, N - 1 do s = s + a[i + 1] end end "
     "result = s"},
    // global.i = 0; global.s = 0; while (global.i < N) { if (global.i mod 3 == 0) global.s += global.i / 3
    // else global.s -= 1; global.i += 1 } return global.s
    {"GlobalsLoop",
     [] {
         const std::string gi = "global.#100000", gs = "global.#100001";
         return "push.d 0\npop.v.d " + gi + "\npush.d 0\npop.v.d " + gs + "\nloop:\npush.g.v " + gi + "\npush.d " +
                std::to_string(kGlobalN) + "\nset.d.v lt\nbf done\npush.g.v " + gi +
                "\npush.e 3\nmod.i.v\npush.e 0\nset.i.v eq\nbf other\npush.g.v " + gs + "\npush.g.v " + gi +
                "\npush.e 3\ndiv.i.v\nadd.v.v\npop.v.v " + gs + "\nb next\nother:\npush.g.v " + gs +
                "\npush.e 1\nsub.i.v\npop.v.v " + gs + "\nnext:\npush.g.v " + gi + "\npush.e 1\nadd.i.v\npop.v.v " +
                gi + "\nb loop\ndone:\npush.g.v " + gs + "\nret.v\n";
     },
     0,
     [] {
         double s = 0;
         for (int i = 0; i < kGlobalN; ++i) s += i % 3 == 0 ? double(i) / 3 : -1.0;
         return s;
     }(),
     1e-6, "N = 1000000",
     "i = 0 s = 0 while i < N do if i % 3 == 0 then s = s + i / 3 else s = s - 1 end i = i + 1 end result = s"},
    // var s = ""; for (i...) s += chr(65 + i mod 26); var n = 0;
    // for (i = 0; i < string_length(s); i++) n += ord(string_char_at(s, i + 1)); return n
    {"Strings",
     [] {
         const int s = 0, i = 1, n = 2;
         return "push.s \"\"\npop.v.s " + L(s) + "\n" + SetLocal(i, 0) + "build:\n" + WhileLess(i, kStringN, "built") +
                "push.l.v " + L(s) + "\npush.l.v " + L(i) + "\npush.e 26\nmod.i.v\npush.e 65\nadd.i.v\ncall.i chr 1\n"
                "add.v.v\npop.v.v " + L(s) + "\n" + IncLocal(i) + "b build\nbuilt:\n" + SetLocal(n, 0) + SetLocal(i, 0) +
                "read:\npush.l.v " + L(i) + "\npush.l.v " + L(s) + "\ncall.i string_length 1\nset.v.v lt\nbf done\n"
                "push.l.v " + L(n) + "\npush.l.v " + L(i) + "\npush.e 1\nadd.i.v\npush.l.v " + L(s) +
                "\ncall.i string_char_at 2\ncall.i ord 1\nadd.v.v\npop.v.v " + L(n) + "\n" + IncLocal(i) +
                "b read\ndone:\npush.l.v " + L(n) + "\nret.v\n";
     },
     3, ExpectedString(), 0, "local N = 20000",
     "local s = '' for i = 0, N - 1 do s = s .. string.char(65 + i % 26) end local n = 0 "
     "for i = 0, #s - 1 do n = n + string.byte(string.sub(s, i + 1, i + 1)) end result = n"},
    // script f(a, b, c) { var t = a * b; var u = t + c; return u mod 7 }  s += f(i, 2, 3)
    {"ScriptCalls",
     [] {
         const int s = 0, i = 1;
         return SetLocal(s, 0) + SetLocal(i, 0) + "loop:\n" + WhileLess(i, kCallN, "done") + "push.l.v " + L(s) +
                "\npush.e 3\nconv.i.v\npush.e 2\nconv.i.v\npush.l.v " + L(i) + "\ncall.i " +
                std::to_string(ScriptId("f3")) + " 3\nadd.v.v\npop.v.v " + L(s) + "\n" + IncLocal(i) +
                "b loop\ndone:\npush.l.v " + L(s) + "\nret.v\n";
     },
     2, ExpectedCalls(), 0, "local N = 300000 local function f(a, b, c) local t = a * b local u = t + c return u % 7 end",
     "local s = 0 for i = 0, N - 1 do s = s + f(i, 2, 3) end result = s"},
    // s += sqrt(i) + abs(-i) + floor(i / 3) + sin(i)
    {"MathsBuiltins",
     [] {
         const int s = 0, i = 1;
         const std::string pi = "push.l.v " + L(i) + "\n";
         return SetLocal(s, 0) + SetLocal(i, 0) + "loop:\n" + WhileLess(i, kMathN, "done") + "push.l.v " + L(s) + "\n" +
                pi + "call.i sqrt 1\n" + pi + "neg.v\ncall.i abs 1\nadd.v.v\n" + pi +
                "push.e 3\ndiv.i.v\ncall.i floor 1\nadd.v.v\n" + pi + "call.i sin 1\nadd.v.v\nadd.v.v\npop.v.v " + L(s) +
                "\n" + IncLocal(i) + "b loop\ndone:\npush.l.v " + L(s) + "\nret.v\n";
     },
     2, ExpectedMaths(), 1e-2, "local N = 300000",
     "local s = 0 for i = 0, N - 1 do s = s + math.sqrt(i) + math.abs(-i) + math.floor(i / 3) + math.sin(i) end "
     "result = s"},
    // var a; for (n = 0; n < 16000; n++) a[n] = n; return a[15999] + n
    {"ArrayAppend",
     [] {
         const int a = 0, n = 1;
         return SetLocal(n, 0) + "loop:\n" + WhileLess(n, kAppendN, "done") + "push.l.v " + L(n) + "\npush.l.v " + L(n) +
                "\nconv.v.i\npop.v.v " + L(a) + "[]\n" + IncLocal(n) + "b loop\ndone:\npush.i " +
                std::to_string(kAppendN - 1) + "\npush.v " + L(a) + "[]\npush.l.v " + L(n) + "\nadd.v.v\nret.v\n";
     },
     2, double(kAppendN - 1) + kAppendN, 0, "local N = 16000",
     "local a = {} local n = 0 while n < N do a[n + 1] = n n = n + 1 end result = a[N] + n"},
    // for (i...) for (j...) a[i, j] = i * j; then s += a[i, j] over the same grid; R passes
    {"Grid2D",
     [] {
         const int a = 0, i = 1, j = 2, s = 3, r = 4;
         const std::string index = "push.l.v " + L(i) + "\nconv.v.i\npush.i 32000\nmul.i.i\npush.l.v " + L(j) +
                                   "\nconv.v.i\nadd.i.i\n";
         return SetLocal(s, 0) + SetLocal(r, 0) + "outer:\n" + WhileLess(r, kGridPasses, "done") + SetLocal(i, 0) +
                "fi:\n" + WhileLess(i, kGridN, "filled") + SetLocal(j, 0) + "fj:\n" + WhileLess(j, kGridN, "fnext") +
                "push.l.v " + L(i) + "\npush.l.v " + L(j) + "\nmul.v.v\n" + index + "pop.v.v " + L(a) + "[]\n" +
                IncLocal(j) + "b fj\nfnext:\n" + IncLocal(i) + "b fi\nfilled:\n" + SetLocal(i, 0) + "si:\n" +
                WhileLess(i, kGridN, "summed") + SetLocal(j, 0) + "sj:\n" + WhileLess(j, kGridN, "snext") + "push.l.v " +
                L(s) + "\n" + index + "push.v " + L(a) + "[]\nadd.v.v\npop.v.v " + L(s) + "\n" + IncLocal(j) +
                "b sj\nsnext:\n" + IncLocal(i) + "b si\nsummed:\n" + IncLocal(r) + "b outer\ndone:\npush.l.v " + L(s) +
                "\nret.v\n";
     },
     5, double(kGridPasses) * (double(kGridN) * (kGridN - 1) / 2) * (double(kGridN) * (kGridN - 1) / 2), 0,
     "local N, R = 200, 5",
     "local a, s = {}, 0 for r = 1, R do for i = 0, N - 1 do local row = a[i] if not row then row = {} a[i] = row end "
     "for j = 0, N - 1 do row[j] = i * j end end for i = 0, N - 1 do local row = a[i] for j = 0, N - 1 do "
     "s = s + row[j] end end end result = s"},
    // repeat (R) with (object 0) x += y; over 1,000 instances with y = 1; returns the last x
    {"WithInstances",
     [] {
         const int r = 0;
         return SetLocal(r, 0) + "loop:\n" + WhileLess(r, kWithPasses, "done") +
                "push.e 0\npushenv end\nbody:\npush.v self.#100000\npush.v self.#100001\nadd.v.v\n"
                "pop.v.v self.#100000\nend:\npopenv body\n" + IncLocal(r) + "b loop\ndone:\npush.l.v " + L(r) + "\nret.v\n";
     },
     1, double(kWithPasses), 0, "local N, R = 1000, 200 local objs = {} for k = 1, N do objs[k] = {x = 0, y = 1} end",
     "for r = 1, R do for k = 1, N do local o = objs[k] o.x = o.x + o.y end end result = objs[N].x",
     "for k = 1, N do local o = objs[k] o.x = 0 o.y = 1 end"},
    // s += is_multiple(i, 3) for i < N, where is_multiple(a, b) returns 1 or 0 (a script that
    // answers with a constant, as predicates do)
    {"ScriptPredicates",
     [] {
         const int s = 0, i = 1;
         return SetLocal(s, 0) + SetLocal(i, 0) + "loop:\n" + WhileLess(i, kCallN, "done") + "push.l.v " + L(s) +
                "\npush.e 3\nconv.i.v\npush.l.v " + L(i) + "\ncall.i " + std::to_string(ScriptId("is_multiple")) +
                " 2\nadd.v.v\npop.v.v " + L(s) + "\n" + IncLocal(i) + "b loop\ndone:\npush.l.v " + L(s) + "\nret.v\n";
     },
     2, double((kCallN + 2) / 3), 0,
     "local N = 300000 local function is_multiple(a, b) if a % b == 0 then return 1 end return 0 end",
     "local s = 0 for i = 0, N - 1 do s = s + is_multiple(i, 3) end result = s"},
};

std::vector<std::unique_ptr<CInstance>>& Instances()
{
    static std::vector<std::unique_ptr<CInstance>> instances;
    return instances;
}

void ResetInstances()
{
    for (auto& instance : Instances()) {
        instance->slots[0] = Value_Real(0);
        instance->slots[1] = Value_Real(1);
    }
}

void Setup()
{
    static bool done = false;
    if (done) return;
    done = true;
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    Math_RegisterBuiltins();
    if (!g_GlobalObject) g_GlobalObject = ZLObject_New(8, VALUE_UNSET);
    for (int32_t i = 0; i < kWithCount; ++i) {
        Instances().push_back(std::make_unique<CInstance>(200000 + i, 0, 4));
        InstanceList_Append(Instances().back().get());
    }
    ResetInstances();
}

AsmOptions Options()
{
    AsmOptions options;
    options.strings = &Strings();
    return options;
}

void PublishStrings()
{
    g_GameData.strings.clear();
    for (const auto& text : Strings()) g_GameData.strings.push_back(text.c_str());
}

int32_t ScriptId(const char* name)
{
    const auto arg = [](int n) { return "push.b.v " + std::to_string(Variable_FindBuiltIn(("argument" + std::to_string(n)).c_str())) + "\n"; };
    const auto add = [](const char* scriptName, const char* codeName, int32_t locals, const std::string& body) {
        auto* script = new CScript(scriptName);
        script->SetCode(Bench_MakeCode(body, codeName, Options(), locals));
        return 100000 + Script_Add(script);
    };
    if (std::strcmp(name, "f3") == 0) {
        static const int32_t id = add("f3", "gml_Script_f3", 2, arg(0) + arg(1) + "mul.v.v\npop.v.v local.#100000\npush.l.v local.#100000\n" +
                                                arg(2) + "add.v.v\npop.v.v local.#100001\npush.l.v local.#100001\n"
                                                         "push.e 7\nmod.i.v\nret.v\n");
        return id;
    }
    // is_multiple(a, b): a % b == 0 ? 1 : 0, the constants returned as compiled code returns them.
    static const int32_t id = add("is_multiple", "gml_Script_is_multiple", 0, arg(0) + arg(1) + "mod.v.v\npush.e 0\nset.i.v eq\nbf no\npush.d 1\n"
                                                                   "conv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v\n");
    return id;
}

CCode* CodeOf(const Program& p)
{
    static std::vector<CCode*> codes(std::size(kPrograms), nullptr);
    CCode*& code = codes[size_t(&p - kPrograms)];
    if (!code) code = Bench_MakeCode(p.text(), p.name, Options(), p.locals);
    PublishStrings();
    return code;
}

// Undoes what a run of the program changed outside its locals (the instances' variables).
void PrepareRun(const Program& p)
{
    if (std::strcmp(p.name, "WithInstances") == 0) ResetInstances();
}

double RunOnce(const Program& p)
{
    RValue result = Value_Real(0.0);
    VM_Execute(CodeOf(p), nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    double r = Value_Kind(result) == VALUE_INT64 ? double(result.v64) : result.real;
    if (std::strcmp(p.name, "WithInstances") == 0) r = Instances().back()->slots[0].real;
    Value_Release(result);
    return r;
}

bool Right(const Program& p, double r) { return std::fabs(r - p.expected) <= p.tolerance; }

// The program through the word loop (the debugger's loop, which decodes every instruction)
// and through the fast loop: the same result bit for bit, and the same globals afterwards.
bool LoopsAgree(const Program& p)
{
    std::string slots[2];
    double results[2];
    for (const bool wordLoop : {false, true}) {
        g_VMDebuggerAttached = wordLoop;
        PrepareRun(p);
        results[wordLoop] = RunOnce(p);
        g_VMDebuggerAttached = false;
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i)
            slots[wordLoop] += std::string(reinterpret_cast<const char*>(&g_GlobalObject->slots[i]), sizeof(RValue));
    }
    return std::memcmp(&results[0], &results[1], sizeof(double)) == 0 && slots[0] == slots[1];
}

void RunVM(benchmark::State& state, const Program* p)
{
    Setup();
    double r = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PrepareRun(*p);
        state.ResumeTiming();
        const double start = Bench_ThreadMs();
        benchmark::DoNotOptimize(r = RunOnce(*p));
        Bench_NoteBest(std::string("VM_") + p->name, Bench_ThreadMs() - start);
    }
    if (!Right(*p, r)) state.SkipWithError(("wrong result " + std::to_string(r)).c_str());
    else if (!LoopsAgree(*p)) state.SkipWithError("the word loop gives another outcome");
}

// The Lua twin under `interpreter`, kRunsPerProcess times in one process: the least of the runs'
// seconds (negative when the interpreter is absent or stopped early), with `result` the first
// result that is not the program's, else the last run's.
double ScriptSeconds(const char* interpreter, const Program& p, double& result)
{
    const std::string program = std::string(p.luaSetup) + " for bench_run = 1, " + std::to_string(kRunsPerProcess) +
                                " do " + (p.luaReset ? p.luaReset : "") + " collectgarbage() local t = os.clock() " +
                                p.luaWork + " io.write(string.format('%.9f %.17g ', os.clock() - t, result)) end";
    const std::string command = std::string(interpreter) + " -e \"" + program + "\" 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    double best = -1;
    for (int run = 0; run < kRunsPerProcess; ++run) {
        double seconds = 0, r = 0;
        if (fscanf(pipe, "%lf %lf", &seconds, &r) != 2) {
            best = -1;
            break;
        }
        if (run == 0 || Right(p, result)) result = r;
        if (best < 0 || seconds < best) best = seconds;
    }
    pclose(pipe);
    return best;
}

void RunScript(benchmark::State& state, const Program* p, const char* interpreter, const char* prefix)
{
    for (auto _ : state) {
        double result = 0;
        const double seconds = ScriptSeconds(interpreter, *p, result);
        if (seconds < 0) {
            state.SkipWithError((std::string(interpreter) + " not found").c_str());
            return;
        }
        if (!Right(*p, result)) {
            state.SkipWithError(("wrong result " + std::to_string(result)).c_str());
            return;
        }
        state.SetIterationTime(seconds);
        Bench_NoteBest(std::string(prefix) + p->name, seconds * 1e3);
    }
}

// Appending one past the end, 1,000,000 times (the packed index spills into rows past 31,999,
// so each row grows by appending too), beside std::vector::push_back of the same values.
void Array_Append1M(benchmark::State& state)
{
    for (auto _ : state) {
        RValue a = Value_Undefined();
        for (int32_t n = 0; n < 1000000; ++n) Value_SetIndexed(a, Value_Real(n), n);
        if (Array_RowCount(a) != 32 || Array_RowLength(a, 31) != 1000000 - 31 * 32000) state.SkipWithError("wrong shape");
        Value_Release(a);
    }
}
void Vector_PushBack1M(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<RValue> v;
        for (int32_t n = 0; n < 1000000; ++n) v.push_back(Value_Real(n));
        benchmark::DoNotOptimize(v.data());
    }
}

int RunOnceMode(const char* name)
{
    Setup();
    for (const Program& p : kPrograms)
        if (std::strcmp(p.name, name) == 0) {
            PrepareRun(p);
            const char* repeat = std::getenv("VMSUITE_REPEAT");
            double r = RunOnce(p);
            for (int k = 1, n = repeat ? std::atoi(repeat) : 1; k < n; ++k) {
                PrepareRun(p);
                r = RunOnce(p);
            }
            const bool agree = std::getenv("VMSUITE_CHECK_LOOPS") ? LoopsAgree(p) : true;
            printf("%s %.17g %s%s\n", p.name, r, Right(p, r) ? "ok" : "WRONG", agree ? "" : ", the word loop disagrees");
            return Right(p, r) && agree ? 0 : 1;
        }
    return std::strcmp(name, "none") == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--once") == 0) return RunOnceMode(argv[2]);
    if (argc == 3 && (std::strcmp(argv[1], "--lua") == 0 || std::strcmp(argv[1], "--lua-setup") == 0)) {
        const bool whole = std::strcmp(argv[1], "--lua") == 0;
        for (const Program& p : kPrograms)
            if (std::strcmp(p.name, argv[2]) == 0) printf("%s %s\n", p.luaSetup, whole ? p.luaWork : "");
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--asm") == 0) {
        for (const Program& p : kPrograms)
            if (std::strcmp(p.name, argv[2]) == 0) printf("%s", p.text().c_str());
        return 0;
    }
    constexpr int kRepetitions = 8;
    for (const Program& p : kPrograms) {
        benchmark::RegisterBenchmark((std::string("VM_") + p.name).c_str(), RunVM, &p)
            ->Unit(benchmark::kMillisecond)->Iterations(kRunsPerProcess)->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark((std::string("Lua_") + p.name).c_str(), RunScript, &p, "lua5.4", "Lua_")
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRepetitions);
        benchmark::RegisterBenchmark((std::string("LuaJIT_") + p.name).c_str(), RunScript, &p, "luajit -joff", "LuaJIT_")
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(kRepetitions);
    }
    benchmark::RegisterBenchmark("Array_Append1M", Array_Append1M)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Vector_PushBack1M", Vector_PushBack1M)->Unit(benchmark::kMillisecond);
    // The repetitions of every side and program are run in a shuffled order, so that a slow
    // stretch of the host falls on all sides alike rather than on one program's runs of one side.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (std::none_of(args.begin(), args.end(), [](const char* a) { return std::strstr(a, "random_interleaving") != nullptr; }))
        args.insert(args.begin() + 1, interleave.data());
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    Bench_PinToOneCore();
    benchmark::RunSpecifiedBenchmarks();
    // Every ratio on the best pass of each side, then the geometric means.
    auto& best = Bench_BestMs();
    double logLua = 0, logJit = 0;
    int nLua = 0, nJit = 0;
    printf("%-14s %9s %9s %9s %8s %8s\n", "program", "vm ms", "lua ms", "luajit ms", "vm/lua", "vm/jit");
    for (const Program& p : kPrograms) {
        const std::string n = p.name;
        if (!best.count("VM_" + n)) continue;
        const double vm = best["VM_" + n];
        const double lua = best.count("Lua_" + n) ? best["Lua_" + n] : 0;
        const double jit = best.count("LuaJIT_" + n) ? best["LuaJIT_" + n] : 0;
        printf("%-14s %9.2f %9.2f %9.2f %8.2f %8.2f\n", p.name, vm, lua, jit, lua > 0 ? vm / lua : 0, jit > 0 ? vm / jit : 0);
        if (lua > 0) logLua += std::log(vm / lua), ++nLua;
        if (jit > 0) logJit += std::log(vm / jit), ++nJit;
    }
    if (nLua) printf("geometric mean vm/lua %.2f\n", std::exp(logLua / nLua));
    if (nJit) printf("geometric mean vm/luajit %.2f\n", std::exp(logJit / nJit));
    benchmark::Shutdown();
    return 0;
}
