// Variable reads and writes by slot, by id in a named list and by name, beside a plain
// std::unordered_map<int, RValue> holding the same variables.
#include <benchmark/benchmark.h>
#include <string>
#include <unordered_map>
#include <vector>
#include "core/array.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "world/instance.h"

namespace {

constexpr int kVariables = 32;

// Reads and writes go round the variables by id; where they live is up to the instance.
void GetRoundById(benchmark::State& state, CInstance& instance)
{
    RValue out = Value_Real(0);
    int i = 0;
    for (auto _ : state) {
        Variable_GetById(&instance, VARIABLE_USER_BASE + (i++ & (kVariables - 1)), ARRAY_INDEX_NONE, out);
        benchmark::DoNotOptimize(out.real);
    }
}

void SetRoundById(benchmark::State& state, CInstance& instance)
{
    RValue in = Value_Real(1);
    int i = 0;
    for (auto _ : state) {
        in.real = i;
        Variable_SetById(&instance, VARIABLE_USER_BASE + (i++ & (kVariables - 1)), ARRAY_INDEX_NONE, in);
    }
}

void BM_GetBySlot(benchmark::State& state)
{
    CInstance instance(100001, 0, kVariables);
    for (int i = 0; i < kVariables; ++i) instance.slots[i] = Value_Real(i);
    GetRoundById(state, instance);
}
BENCHMARK(BM_GetBySlot);

void BM_SetBySlot(benchmark::State& state)
{
    CInstance instance(100001, 0, kVariables);
    SetRoundById(state, instance);
    benchmark::DoNotOptimize(instance.slots[0].real);
}
BENCHMARK(BM_SetBySlot);

// An instance without a slot array keeps its variables in its named list, keyed by id.
void BM_GetByIdInList(benchmark::State& state)
{
    CInstance instance(100001, 0, 0);
    for (int i = 0; i < kVariables; ++i) Variable_SetById(&instance, VARIABLE_USER_BASE + i, ARRAY_INDEX_NONE, Value_Real(i));
    GetRoundById(state, instance);
}
BENCHMARK(BM_GetByIdInList);

void BM_SetByIdInList(benchmark::State& state)
{
    CInstance instance(100001, 0, 0);
    SetRoundById(state, instance);
}
BENCHMARK(BM_SetByIdInList);

// Named properties, as the object model reads them: a CRC32 of the name, then the bucket.
void BM_GetByName(benchmark::State& state)
{
    CVariableList list;
    std::vector<std::string> names;
    for (int i = 0; i < kVariables; ++i) {
        names.push_back("property_" + std::to_string(i));
        VariableListNode* node = VariableListNode_NewByName(names.back().c_str());
        node->value = Value_Real(i);
        list.Add(node);
    }
    int i = 0;
    for (auto _ : state) {
        VariableListNode* node = list.FindByName(names[size_t(i++ & (kVariables - 1))].c_str());
        benchmark::DoNotOptimize(node->value.real);
    }
}
BENCHMARK(BM_GetByName);

void BM_SetByName(benchmark::State& state)
{
    CVariableList list;
    std::vector<std::string> names;
    for (int i = 0; i < kVariables; ++i) {
        names.push_back("property_" + std::to_string(i));
        list.Add(VariableListNode_NewByName(names.back().c_str()));
    }
    RValue in = Value_Real(1);
    int i = 0;
    for (auto _ : state) {
        in.real = i;
        VariableListNode* node = list.FindByName(names[size_t(i++ & (kVariables - 1))].c_str());
        Value_Assign(node->value, in);
    }
}
BENCHMARK(BM_SetByName);

// Lists far past the inline buckets: a struct used as a dictionary, JSON parsed into structs,
// variable_instance_set with generated names. Reads go round the members in a scattered order
// (a stride prime to the count) so that no chain stays in cache by luck.
size_t Scatter(int i, int64_t count) { return size_t((int64_t(i) * 7919) % count); }

void BM_GetByIdInLargeList(benchmark::State& state)
{
    const int64_t count = state.range(0);
    CInstance instance(100001, 0, 0);
    for (int64_t i = 0; i < count; ++i)
        Variable_SetById(&instance, VARIABLE_USER_BASE + int32_t(i), ARRAY_INDEX_NONE, Value_Real(double(i)));
    RValue out = Value_Real(0);
    int i = 0;
    for (auto _ : state) {
        Variable_GetById(&instance, VARIABLE_USER_BASE + int32_t(Scatter(i++, count)), ARRAY_INDEX_NONE, out);
        benchmark::DoNotOptimize(out.real);
    }
}
BENCHMARK(BM_GetByIdInLargeList)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

void BM_GetByNameInLargeList(benchmark::State& state)
{
    const int64_t count = state.range(0);
    CVariableList list;
    std::vector<std::string> names;
    for (int64_t i = 0; i < count; ++i) {
        names.push_back("member_" + std::to_string(i));
        VariableListNode* node = VariableListNode_NewByName(names.back().c_str());
        node->value = Value_Real(double(i));
        list.Add(node);
    }
    int i = 0;
    for (auto _ : state) {
        VariableListNode* node = list.FindByName(names[Scatter(i++, count)].c_str());
        benchmark::DoNotOptimize(node->value.real);
    }
}
BENCHMARK(BM_GetByNameInLargeList)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000);

void BM_GetUnorderedMap(benchmark::State& state)
{
    std::unordered_map<int, RValue> map;
    for (int i = 0; i < kVariables; ++i) map[VARIABLE_USER_BASE + i] = Value_Real(i);
    RValue out = Value_Real(0);
    int i = 0;
    for (auto _ : state) {
        Value_Assign(out, map.find(VARIABLE_USER_BASE + (i++ & (kVariables - 1)))->second);
        benchmark::DoNotOptimize(out.real);
    }
}
BENCHMARK(BM_GetUnorderedMap);

void BM_SetUnorderedMap(benchmark::State& state)
{
    std::unordered_map<int, RValue> map;
    for (int i = 0; i < kVariables; ++i) map[VARIABLE_USER_BASE + i] = Value_Real(i);
    RValue in = Value_Real(1);
    int i = 0;
    for (auto _ : state) {
        in.real = i;
        Value_Assign(map[VARIABLE_USER_BASE + (i++ & (kVariables - 1))], in);
    }
    benchmark::DoNotOptimize(map.size());
}
BENCHMARK(BM_SetUnorderedMap);

}  // namespace

BENCHMARK_MAIN();
