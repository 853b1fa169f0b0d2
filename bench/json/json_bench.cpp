// json_encode and json_decode of a map of about 1 MB of JSON, beside json-c's own parse and
// print of the same text.
#include <benchmark/benchmark.h>
#include <json-c/json.h>
#include <string>
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/json_glue.h"
#include "support/ratio_reporter.h"

namespace {

// A map of 2,000 entries, each a small map with text, reals and a list: about 1 MB of JSON.
int32_t MakeMap()
{
    int32_t root = DsMap_Create();
    for (int i = 0; i < 2000; ++i) {
        // std::to_string writes six decimals, so entry 2 has the score 2.500000 and its items
        // begin 2.000000, 2.100000. The escaped quotes and the non-ASCII letter make the codecs
        // handle more than plain text.
        std::string text = "{\"name\": \"player " + std::to_string(i) + " \\\"quoted\\\" é\", \"score\": " +
                           std::to_string(i * 1.25) + ", \"tiny\": 1e-7, \"items\": [";
        for (int k = 0; k < 40; ++k) text += std::to_string(k * 0.1 + i) + (k < 39 ? ", " : "");
        text += "], \"note\": \"" + std::string(200, 'n') + "\"}";
        // Each entry is wrapped in an object with its own key, such as e2, and decoded into the
        // existing root, which gathers all 2,000 keys.
        Json_DecodeToMap(("{\"e" + std::to_string(i) + "\": " + text + "}").c_str(), root);
    }
    return root;
}

struct Data {
    int32_t map;
    std::string text;
    // The text is encoded from the map itself, so both describe the same content and the parsers
    // read what the encoder writes.
    Data() : map(MakeMap()) { Json_EncodeMap(map, &text); }
};
Data& Shared()
{
    // Built on the first call, which each benchmark makes before its loop, so the setup is not
    // timed.
    static Data data;
    return data;
}

void BM_JsonEncodeMap(benchmark::State& state)
{
    Data& d = Shared();
    for (auto _ : state) {
        // A new string each time makes its growth part of the measured cost.
        std::string text;
        Json_EncodeMap(d.map, &text);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.text.size()));
}

void BM_JsonDecodeMap(benchmark::State& state)
{
    Data& d = Shared();
    for (auto _ : state) {
        // With -1 in place of a map index, the result goes to a map whose index is returned.
        int32_t index = Json_DecodeToMap(d.text.c_str(), -1);
        // Destroying the map is kept off the clock, but it must happen in each iteration or the
        // decoded maps would pile up.
        state.PauseTiming();
        Ds_Maps().Destroy(index);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.text.size()));
}

void BM_JsonCParseBaseline(benchmark::State& state)
{
    Data& d = Shared();
    for (auto _ : state) {
        json_object* object = json_tokener_parse(d.text.c_str());
        benchmark::DoNotOptimize(object);
        // This drops the only reference, which frees the whole tree within the timed part.
        json_object_put(object);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.text.size()));
}

void BM_JsonCPrintBaseline(benchmark::State& state)
{
    Data& d = Shared();
    json_object* object = json_tokener_parse(d.text.c_str());
    for (auto _ : state) {
        // A fresh copy each time: json-c keeps the last printed text inside the object.
        json_object* copy = nullptr;
        // json-c accepts the destination only if it starts out null. The copying is part of the
        // measured time.
        json_object_deep_copy(object, &copy, nullptr);
        // The returned characters belong to the copy, so they are taken into a string before the
        // copy is released.
        std::string text = json_object_to_json_string(copy);
        benchmark::DoNotOptimize(text.data());
        json_object_put(copy);
    }
    json_object_put(object);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.text.size()));
}

BENCHMARK(BM_JsonEncodeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonDecodeMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonCParseBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonCPrintBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // The pairs are matched by name, so these strings must follow any renaming of the benchmarks.
    return Bench_RunWithRatios(argc, argv, {{"BM_JsonEncodeMap", "BM_JsonCPrintBaseline"}, {"BM_JsonDecodeMap", "BM_JsonCParseBaseline"}});
}
