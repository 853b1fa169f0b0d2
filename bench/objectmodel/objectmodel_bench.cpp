// Script objects from bytecode beside Lua 5.4 tables in the same run:
// - 1,000,000 reads of o.x where x lives two prototype links up (o -> p -> q), against Lua
//   tables chained by __index metatables;
// - 1,000,000 element updates a[i & 1023] = a[i & 1023] + 1 on a 1,024-element Array, against
//   a Lua sequence;
// - 1,000,000 calls of one script through its function object (call.v, a new arguments object
//   each call), against call.i of the same script by id;
// - JSON.parse then JSON.stringify of a 1 MB document, against json-c's own parse and print of
//   the same text.
// - Array.prototype.sort of 100,000 reals (random, already sorted, all equal) with a script
//   comparison function, against table.sort with a comparison function on the same numbers;
//   the random case also with the comparison reading named parameters (argument0, argument1)
//   instead of the arguments object.
// - Array.prototype.map over 100,000 reals with a script callback returning its first argument
//   plus one, read through the arguments object or as argument0, against a Lua loop calling a
//   function per element (element, index, table) into a new table.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <cstdio>
#include <sched.h>
#include <string>
#include "asm.h"
#include "core/code.h"
#include "core/variables.h"
#include "core/scripts.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_json.h"
#include "script/vm_gc.h"
#include "script/js_library.h"
#include "script/js_stdlib.h"
#include "script/js_object.h"
#include "script/vm.h"
#include "support/asm_code.h"
#include "support/lua_compare.h"
#include "world/global_variables.h"
#include "world/script_object.h"

namespace {

// Assembles bytecode text into a code object. The resolver adds a variable name it has not seen,
// so a new name such as x gets an id here instead of failing.
CCode* MakeCode(const std::string& text, const char* name, int32_t locals)
{
    AsmOptions options;
    options.resolveVariable = [](const std::string& n, int32_t& id) {
        id = Variable_FindOrAdd(n.c_str());
        return true;
    };
    return Bench_MakeCode(text, name, options, locals);
}

// s and i in locals 0 and 1; the object is argument0. One loop shape, one body per benchmark.
std::string Loop(const std::string& body, const std::string& tail)
{
    // Local #100000 is s and #100001 is i. The compare and bf leave the loop once i reaches
    // 1,000,000, so the body runs for i = 0 to 999,999. The body must leave the stack as it found
    // it, and the tail must push the value that its ret.v returns.
    return "push.d 0\npop.v.d local.#100000\npush.d 0\npop.v.d local.#100001\nloop:\n"
           "push.l.v local.#100001\npush.d 1000000\nset.d.v lt\nbf done\n" +
           body +
           "push.l.v local.#100001\npush.e 1\nadd.i.v\npop.v.v local.#100001\nb loop\ndone:\n" + tail;
}

// Gives the instruction that pushes the first argument, addressed by its built-in id. The built-in
// table is filled on first need, because the id is spliced into the text as a number and must
// exist before assembly. The trailing newline lets callers join the pieces directly.
std::string Argument0()
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    return "push.b.v " + std::to_string(Variable_FindBuiltIn("argument0")) + "\n";
}

// Executes the code with the object as its single argument. The script must return a real, which
// is copied out before the result is released.
double Run(CCode* code, RValue object)
{
    RValue result = Value_Real(0.0);
    VM_Execute(code, nullptr, nullptr, &result, nullptr, 1, &object, 0, nullptr);
    const double r = result.real;
    Value_Release(result);
    return r;
}

RValue NewObject()
{
    RValue v = Value_Undefined();
    JS_Object_Construct(v, nullptr, nullptr, 0, nullptr);
    return v;
}

// Runs the code once per iteration and notes each pass's thread time under the given name, which
// callers supply because __func__ here would name this helper. The scripts start s at 0 on every
// pass, so checking the last result is enough; sums of whole numbers this small are exact in a
// double, so plain inequality will do.
void TimePasses(benchmark::State& state, const char* name, CCode* code, RValue object, double expected)
{
    double r = 0;
    for (auto _ : state) {
        const double start = Bench_ThreadMs();
        benchmark::DoNotOptimize(r = Run(code, object));
        Bench_NoteBest(name, Bench_ThreadMs() - start);
    }
    if (r != expected) state.SkipWithError(("wrong result " + std::to_string(r)).c_str());
}

void VM_PrototypeChainReads(benchmark::State& state)
{
    // Built once and kept, since the library enters this function several times. Only q holds x,
    // so each read misses on leaf, then on p, and is answered by q.
    static RValue o = [] {
        RValue q = NewObject(), p = NewObject(), leaf = NewObject();
        ZLObject_AddRealProperty(q.obj, "x", 1, VALUE_FLAGS_VARIABLE);
        ZLObject_AddObjectProperty(p.obj, "[[Prototype]]", q.obj, 0);
        ZLObject_AddObjectProperty(leaf.obj, "[[Prototype]]", p.obj, 0);
        return leaf;
    }();
    // The body pushes s, then the object, and push.v -9.x replaces the object with its x; the sum
    // goes back to s. With x = 1, a pass returns 1,000,000.
    static CCode* code = MakeCode(Loop("push.l.v local.#100000\n" + Argument0() + "push.v -9.x\nadd.v.v\npop.v.v local.#100000\n",
                                       "push.l.v local.#100000\nret.v"),
                                  "chain_reads", 2);
    TimePasses(state, __func__, code, o, 1000000.0);
}

void VM_ArrayElementUpdates(benchmark::State& state)
{
    static RValue a = [] {
        RValue v = Value_Undefined();
        JS_NewArray(v, 0);
        // Filling all 1,024 elements up front means the timed loop only overwrites existing
        // elements and never grows the array.
        for (int k = 0; k < 1024; ++k) JS_ElementStore_Set(JS_ElementStoreOf(v.obj), k, Value_Real(0));
        return v;
    }();
    // The index i & 1023 is computed twice per update, once for the read and once for the write.
    // Both take the index below the object on the stack; for the write, the new value lies beneath
    // them.
    const std::string key = "push.l.v local.#100001\npush.e 1023\nand.i.v\n";
    static CCode* code = MakeCode(Loop(key + Argument0() + "push.v -10.#100000\npush.e 1\nadd.i.v\n" + key + Argument0() +
                                           "pop.v.v -10.#100000\n",
                                       "push.d 5\nconv.d.v\n" + Argument0() + "push.v -10.#100000\nret.v"),
                                  "array_updates", 2);
    // Every pass adds 1,000,000 / 1,024 rounded up to element 5, counted from zero here.
    const double perPass = 977.0;
    // The array outlives this call while passes starts again at 0, so counts left by an earlier
    // run have to be wiped or the final check would fail.
    for (int k = 0; k < 1024; ++k) JS_ElementStore_Set(JS_ElementStoreOf(a.obj), k, Value_Real(0));
    double r = 0;
    double passes = 0;
    // TimePasses does not fit here, because the element keeps growing from pass to pass. 976 full
    // rounds of 1,024 cover 999,424 updates, and the remaining 576 reach elements 0 to 575, so
    // element 5 gains 977 per pass: 977 after one, 2,931 after three.
    for (auto _ : state) {
        const double start = Bench_ThreadMs();
        benchmark::DoNotOptimize(r = Run(code, a));
        Bench_NoteBest(__func__, Bench_ThreadMs() - start);
        passes += 1;
    }
    if (r != perPass * passes) state.SkipWithError(("wrong element " + std::to_string(r)).c_str());
}

// The called script: returns its first argument plus one (argument 0 of call.v is local 0's
// arguments object, of call.i the built-in argument0).
struct CalledScript {
    // What call.i takes: 100000 plus the script's index, so index 0 is called as 100000.
    int32_t id;
    // The same script wrapped as an object, which call.v takes from the stack.
    RValue function;
};

// Registers one script on first use and hands out both ways of calling it, so the two call
// benchmarks differ only in the call instruction. The script returns the constant 1, which makes a
// million calls add up to 1,000,000.
const CalledScript& Called()
{
    static CalledScript called = [] {
        auto* script = new CScript("bench_called");
        const int32_t index = Script_Add(script);
        script->SetCode(MakeCode("push.d 1\nconv.d.v\nret.v", "gml_Script_bench_called", 1));
        CalledScript c{100000 + index, Value_Undefined()};
        JS_NewScriptFunction(c.function, script, nullptr);
        return c;
    }();
    return called;
}

// s += f(1) a million times; f's call instruction is `call`.
CCode* CallLoop(const char* name, const std::string& call)
{
    // s is pushed first and stays beneath the argument 1 and whatever the call pushes. The call
    // must consume its own operands and leave one result, which add.v.v then adds to s.
    return MakeCode(Loop("push.l.v local.#100000\npush.d 1\nconv.d.v\n" + call + "add.v.v\npop.v.v local.#100000\n",
                         "push.l.v local.#100000\nret.v"),
                    name, 2);
}

void VM_CallThroughFunctionObject(benchmark::State& state)
{
    // call.v: arguments, then this (the function object itself here), then the function on top.
    static CCode* code = CallLoop("callv_loop", Argument0() + Argument0() + "call.v 1\n");
    // The function travels as argument0, which is how the loop gets at it without a global lookup.
    TimePasses(state, __func__, code, Called().function, 1000000.0);
}

void VM_CallById(benchmark::State& state)
{
    // The script id is part of the instruction, so nothing but the argument is pushed and the
    // object handed to Run can stay undefined.
    static CCode* code = CallLoop("calli_loop", "call.i " + std::to_string(Called().id) + " 1\n");
    TimePasses(state, __func__, code, Value_Undefined(), 1000000.0);
}

void Lua_PrototypeChainReads(benchmark::State& state)
{
    // The same shape as leaf, p and q: neither o nor p has x, so each read follows two __index
    // tables.
    Bench_RunLua(state, __func__,
        "local q = {x = 1} local p = setmetatable({}, {__index = q}) local o = setmetatable({}, {__index = p}) local s = 0",
        "for i = 0, 999999 do s = s + o.x end");
}

void Lua_ArrayElementUpdates(benchmark::State& state)
{
    // Lua sequences start at 1, hence the + 1: i = 0 updates a[1], i = 1023 updates a[1024] and i
    // = 1024 is back at a[1].
    Bench_RunLua(state, __func__, "local a = {} for k = 1, 1024 do a[k] = 0 end",
        "for i = 0, 999999 do local k = (i & 1023) + 1 a[k] = a[k] + 1 end");
}

// About 1 MB of JSON: records with numbers, texts, booleans, a null and a nested list.
const std::string& JsonDocument()
{
    // Built on the first call and returned unchanged afterwards, so both JSON benchmarks read the
    // same bytes.
    static std::string text;
    if (!text.empty()) return text;
    text = "[";
    // The size is tested before each record, so the text ends up past 1,000,000 bytes by less than
    // one record plus the closing bracket.
    for (int i = 0; text.size() < 1000000; ++i) {
        char record[256];
        std::snprintf(record, sizeof record,
                      "%s{\"id\": %d, \"name\": \"item \\u00e9 %d\", \"x\": %.3f, \"on\": %s, \"gone\": null, "
                      "\"tags\": [\"a\", \"b\", %d], \"at\": {\"row\": %d, \"col\": %d}}",
                      i ? ", " : "", i, i, i * 0.125, i % 2 ? "true" : "false", i % 7, i / 10, i % 10);
        text += record;
    }
    text += "]";
    return text;
}

void JSON_ParseThenStringify(benchmark::State& state)
{
    const std::string& document = JsonDocument();
    for (auto _ : state) {
        // The clock covers making the string value and releasing all three values as well as the
        // parse and print, much as the json-c side includes freeing its tree.
        const double start = Bench_ThreadMs();
        RValue text = Value_Undefined();
        Value_SetStringN(text, document.data(), document.size());
        RValue parsed = Value_Undefined();
        JS_JSON_Parse(parsed, nullptr, nullptr, 1, &text);
        RValue written = Value_Undefined();
        JS_JSON_Stringify(written, nullptr, nullptr, 1, &parsed);
        benchmark::DoNotOptimize(written.str);
        Value_Release(written);
        Value_Release(parsed);
        Value_Release(text);
        Bench_NoteBest(__func__, Bench_ThreadMs() - start);
        // Garbage from the pass is collected here, outside both the noted time and the library's
        // timer, so it neither piles up nor counts against the next pass.
        state.PauseTiming();
        ZLObject_CollectGarbage(nullptr);
        state.ResumeTiming();
    }
}

void JsonC_ParseThenPrint(benchmark::State& state)
{
    const std::string& document = JsonDocument();
    for (auto _ : state) {
        const double start = Bench_ThreadMs();
        json_object* parsed = json_tokener_parse(document.c_str());
        // The printed text belongs to the parsed object and is valid only until json_object_put,
        // so the object is freed last.
        benchmark::DoNotOptimize(json_object_to_json_string(parsed));
        json_object_put(parsed);
        Bench_NoteBest(__func__, Bench_ThreadMs() - start);
    }
}
// The numbers both sides sort: a 31-bit linear congruential sequence scaled into [0, 1), the
// same sequence ascending, or one value repeated.
constexpr int kSortCount = 100000;
// The values index kLuaSortFill, so the two lists must keep the same order.
enum SortInput { SORT_RANDOM, SORT_SORTED, SORT_EQUAL };
// Each fill has to produce the numbers SortValue gives for the same input, or the two sides would
// sort different data. The random one also starts from x = 1; its products stay below 2^63, so
// Lua's integers do not overflow.
const char* const kLuaSortFill[] = {
    "local t = {} local x = 1 for i = 1, 100000 do x = (x * 1103515245 + 12345) % 2147483648 t[i] = x / 2147483648 end",
    "local t = {} for i = 1, 100000 do t[i] = i end",
    "local t = {} for i = 1, 100000 do t[i] = 0.5 end",
};

// Only the random case uses x, which the caller seeds and which moves on by one step per call, so
// elements must be asked for in order. From x = 1 the first step gives 1103527590, already below
// 2^31, and so a value of about 0.514. The sorted case is i + 1, that is 1 to 100,000.
double SortValue(SortInput input, int i, uint64_t& x)
{
    if (input == SORT_SORTED) return double(i + 1);
    if (input == SORT_EQUAL) return 0.5;
    x = (x * 1103515245 + 12345) % 2147483648u;
    return double(x) / 2147483648.0;
}

// The comparison function: a script returning arguments[0] - arguments[1].
const RValue& CompareFunction()
{
    static RValue function = [] {
        auto* script = new CScript("bench_compare");
        Script_Add(script);
        // Local 0 holds the arguments object. Each operand pushes an index, then that object, then
        // reads the element, so the result is first minus second: 0.25 against 0.5 gives -0.25,
        // and a negative result puts the first one ahead.
        script->SetCode(MakeCode("push.d 0\nconv.d.v\npush.l.v local.#100000\npush.v -10.#100000\n"
                                "push.d 1\nconv.d.v\npush.l.v local.#100000\npush.v -10.#100000\nsub.v.v\nret.v",
                                "gml_Script_bench_compare", 1));
        RValue f = Value_Undefined();
        JS_NewScriptFunction(f, script, nullptr);
        return f;
    }();
    return function;
}

// The same comparison as compiled code writes it with named parameters: argument0 - argument1.
const RValue& CompareNamedFunction()
{
    static RValue function = [] {
        // The ids go into the text as numbers, so the built-in table must be filled before they
        // are looked up.
        if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
        const std::string a0 = std::to_string(Variable_FindBuiltIn("argument0"));
        const std::string a1 = std::to_string(Variable_FindBuiltIn("argument1"));
        auto* script = new CScript("bench_compare_named");
        Script_Add(script);
        script->SetCode(MakeCode(("push.b.v " + a0 + "\npush.b.v " + a1 + "\nsub.v.v\nret.v").c_str(),
                                "gml_Script_bench_compare_named", 1));
        RValue f = Value_Undefined();
        JS_NewScriptFunction(f, script, nullptr);
        return f;
    }();
    return function;
}

// Sorts the same array on every pass, with the comparison reading its parameters by name or
// through the arguments object. The noted time covers the sort call alone; refilling and checking
// stay outside it.
void SortPasses(benchmark::State& state, const char* name, SortInput input, bool named = false)
{
    RValue array = Value_Undefined();
    JS_NewArray(array, 0);
    RValue compare = named ? CompareNamedFunction() : CompareFunction();
    bool ordered = true;
    for (auto _ : state) {
        // Sorting happens in place, so each pass refills the array, and restarting x at 1 gives
        // every pass the same numbers.
        uint64_t x = 1;
        ZLObjectBase* store = JS_ElementStoreOf(array.obj);
        for (int i = 0; i < kSortCount; ++i) JS_ElementStore_Set(store, i, Value_Real(SortValue(input, i, x)));
        RValue result = Value_Undefined();
        const double start = Bench_ThreadMs();
        JS_Array_Prototype_sort(result, static_cast<CInstance*>(array.obj), nullptr, 1, &compare);
        Bench_NoteBest(name, Bench_ThreadMs() - start);
        // The element store is fetched again, so the check does not depend on the sort having kept
        // the earlier one.
        store = JS_ElementStoreOf(array.obj);
        // Once false, ordered stays false and later passes skip the check, so one bad pass is
        // enough to report an error. Equal neighbours count as ordered.
        for (int i = 1; i < kSortCount && ordered; ++i) ordered = store->slots[i - 1].real <= store->slots[i].real;
    }
    if (!ordered) state.SkipWithError("the array did not come out sorted");
}

void VM_SortRandom(benchmark::State& state) { SortPasses(state, __func__, SORT_RANDOM); }
void VM_SortSorted(benchmark::State& state) { SortPasses(state, __func__, SORT_SORTED); }
void VM_SortEqual(benchmark::State& state) { SortPasses(state, __func__, SORT_EQUAL); }
void VM_SortRandomNamed(benchmark::State& state) { SortPasses(state, __func__, SORT_RANDOM, true); }
// Lua's comparison answers with a boolean where the scripts return a difference; both ask for
// ascending order.
constexpr const char* kLuaSort = "table.sort(t, function(a, b) return a < b end)";
void Lua_SortRandom(benchmark::State& state) { Bench_RunLua(state, __func__, kLuaSortFill[SORT_RANDOM], kLuaSort); }
void Lua_SortSorted(benchmark::State& state) { Bench_RunLua(state, __func__, kLuaSortFill[SORT_SORTED], kLuaSort); }
void Lua_SortEqual(benchmark::State& state) { Bench_RunLua(state, __func__, kLuaSortFill[SORT_EQUAL], kLuaSort); }

// A callback returning its first argument plus one: arguments[0] + 1, or argument0 + 1.
const RValue& MapFunction(bool named)
{
    // One cached function per form, undefined until first asked for. f refers to the slot itself,
    // so JS_NewScriptFunction fills the cache directly and later calls return early.
    static RValue functions[2] = {Value_Undefined(), Value_Undefined()};
    RValue& f = functions[named ? 1 : 0];
    if (Value_Kind(f) == VALUE_OBJECT) return f;
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    // Only the way the first argument is fetched differs between the two forms; the instructions
    // that add 1 and return are shared.
    const std::string first = named ? "push.b.v " + std::to_string(Variable_FindBuiltIn("argument0")) + "\n"
                                    : "push.d 0\nconv.d.v\npush.l.v local.#100000\npush.v -10.#100000\n";
    auto* script = new CScript(named ? "bench_map_named" : "bench_map");
    Script_Add(script);
    script->SetCode(MakeCode(first + "push.d 1\nconv.d.v\nadd.v.v\nret.v", named ? "gml_Script_bench_map_named" : "gml_Script_bench_map", 1));
    JS_NewScriptFunction(f, script, nullptr);
    return f;
}

void MapPasses(benchmark::State& state, const char* name, bool named)
{
    RValue array = Value_Undefined();
    JS_NewArray(array, 0);
    ZLObjectBase* store = JS_ElementStoreOf(array.obj);
    // Filled once, outside the loop, because map writes to a new array and this callback leaves
    // its input alone. The elements are 0 to 99,999, so the results are 1 to 100,000.
    for (int i = 0; i < kSortCount; ++i) JS_ElementStore_Set(store, i, Value_Real(double(i)));
    RValue callback = MapFunction(named);
    // Both live through the collections between passes.
    ZLObject_AddObjectProperty(g_GlobalObject, "bench_map_array", array.obj, 0);
    // Each form has a global name of its own, so adding one does not touch the other, which
    // MapFunction still caches.
    ZLObject_AddObjectProperty(g_GlobalObject, named ? "bench_map_named" : "bench_map", callback.obj, 0);
    double sum = 0;
    for (auto _ : state) {
        RValue result = Value_Undefined();
        const double start = Bench_ThreadMs();
        JS_Array_Prototype_map(result, static_cast<CInstance*>(array.obj), nullptr, 1, &callback);
        Bench_NoteBest(name, Bench_ThreadMs() - start);
        sum = 0;
        // If map returns no object the sum stays 0, and the check after the loop reports it. The
        // sum must be taken before the collection below, since nothing on the global object keeps
        // this result alive.
        if (ZLObjectBase* out = Value_Kind(result) == VALUE_OBJECT ? JS_ElementStoreOf(result.obj) : nullptr)
            for (int i = 0; i < out->slotCount; ++i) sum += out->slots[i].real;
        state.PauseTiming();
        ZLObject_CollectGarbage(nullptr);
        state.ResumeTiming();
    }
    // 1 + 2 + ... + 100,000.
    if (sum != 5000050000.0) state.SkipWithError(("wrong sum " + std::to_string(sum)).c_str());
}

void VM_MapCallback(benchmark::State& state) { MapPasses(state, __func__, false); }
void VM_MapCallbackNamed(benchmark::State& state) { MapPasses(state, __func__, true); }
void Lua_MapCallback(benchmark::State& state)
{
    // t starts at 0 like the script array, and f gets a zero-based index, so i = 1 passes element
    // 0, index 0 and the table, the three arguments of a map callback.
    Bench_RunLua(state, __func__, "local t = {} for i = 1, 100000 do t[i] = i - 1 end local f = function(x, i, a) return x + 1 end",
                 "local r = {} for i = 1, #t do r[i] = f(t[i], i - 1, t) end");
}

} // namespace

// Repetitions enter each benchmark function several times, which is why scripts and fixed objects
// are kept in statics.
BENCHMARK(VM_MapCallback)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(VM_MapCallbackNamed)->Unit(benchmark::kMillisecond)->Repetitions(3);
// With manual time the library reports what the benchmark hands it for each iteration, not its own
// clock; the benchmarks that go through Bench_RunLua are registered this way.
BENCHMARK(Lua_MapCallback)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);
BENCHMARK(VM_SortRandom)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Lua_SortRandom)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);
BENCHMARK(VM_SortRandomNamed)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(VM_SortSorted)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Lua_SortSorted)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);
BENCHMARK(VM_SortEqual)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Lua_SortEqual)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);
BENCHMARK(VM_PrototypeChainReads)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Lua_PrototypeChainReads)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);
BENCHMARK(VM_CallThroughFunctionObject)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(VM_CallById)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(VM_ArrayElementUpdates)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(Lua_ArrayElementUpdates)->Unit(benchmark::kMillisecond)->UseManualTime()->Repetitions(3);
BENCHMARK(JSON_ParseThenStringify)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(JsonC_ParseThenPrint)->Unit(benchmark::kMillisecond)->Repetitions(3);

int main(int argc, char** argv)
{
    // Runs first so that the library can take its own flags out of argc and argv.
    benchmark::Initialize(&argc, argv);
    Bench_PinToOneCore();
    // Property names by first use; ids 100000 and 100001 would name the value slots that
    // objects keep for their prototype object and element store.
    Variable_SetFormatVersion(14);
    // These two names must be added before anything else adds one, the library setup below
    // included, so that ordinary properties such as x get later ids.
    Variable_FindOrAdd("reserved_slot_0");
    Variable_FindOrAdd("reserved_slot_1");
    g_ObjectModelOn = true;
    JS_RegisterInternalFunctions();
    // Created only if there is none yet, and ahead of the standard objects; MapPasses also hangs
    // its array and callbacks on it.
    if (!g_GlobalObject) g_GlobalObject = ZLObject_New(16, VALUE_UNSET);
    JS_InitStandardObjects();
    // The benchmarks build their scripts and objects on first entry, so all of the setup above has
    // to be complete by now.
    benchmark::RunSpecifiedBenchmarks();
    // The strings must match the function names under which times were noted through __func__. The
    // measured side comes first and its baseline second; Lua_SortRandom and Lua_MapCallback each
    // serve two rows.
    const std::pair<const char*, const char*> pairs[] = {{"VM_PrototypeChainReads", "Lua_PrototypeChainReads"},
                                                         {"VM_ArrayElementUpdates", "Lua_ArrayElementUpdates"},
                                                         {"VM_CallThroughFunctionObject", "VM_CallById"},
                                                         {"JSON_ParseThenStringify", "JsonC_ParseThenPrint"},
                                                         {"VM_SortRandom", "Lua_SortRandom"},
                                                         {"VM_SortRandomNamed", "Lua_SortRandom"},
                                                         {"VM_SortSorted", "Lua_SortSorted"},
                                                         {"VM_SortEqual", "Lua_SortEqual"},
                                                         {"VM_MapCallback", "Lua_MapCallback"},
                                                         {"VM_MapCallbackNamed", "Lua_MapCallback"}};
    Bench_PrintRatios(pairs, sizeof pairs / sizeof pairs[0]);
    benchmark::Shutdown();
    return 0;
}
