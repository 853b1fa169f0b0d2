// Reading a 20 MB text file line by line through file_text_readln (the built-in call, the
// whole-file read at open and the line texts it makes) beside a std::getline loop over the
// same file. The engine holds the whole file while it is open, so the first touch of 20 MB of
// fresh memory is part of its time; each side runs for a few seconds so neither is judged on
// its first pass alone.
// Also: listing a save area of 50,000 saves, the same names in the bundle, with
// file_find_first/file_find_next (each name once).
// And an INI of many keys in one section and many sections, written and read back entry by
// entry, beside a map of maps doing the same.
#include <benchmark/benchmark.h>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>
#include <unistd.h>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "files/file_access.h"
#include "files/ini_file.h"
#include "platform/paths.h"
#include "support/ratio_reporter.h"
#include "world/command_line.h"

namespace {

constexpr size_t kFileBytes = 20u << 20;

struct BigFile {
    std::string folder, path;
    size_t lines = 0;
    BigFile()
    {
        char pattern[] = "/tmp/bench_filesXXXXXX";
        folder = mkdtemp(pattern);
        path = folder + "/big.txt";
        std::ofstream out(path, std::ios::binary);
        std::string line;
        uint32_t x = 1;
        for (size_t written = 0; written < kFileBytes; written += line.size()) {
            x = x * 214013u + 2531011u;
            line = "line " + std::to_string(lines++) + " " + std::string(10 + (x >> 16) % 60, 'a' + char(x % 26)) + "\r\n";
            out << line;
        }
        // The game lives in that folder, which is also the working directory.
        if (chdir(folder.c_str()) != 0) abort();
        g_GameFileName = folder + "/game.win";
        Platform_ResetGameDirectory();
        Platform_SetSavePrePend(folder + "/save/");
        if (Function_Count() == 0) Builtins_RegisterAll();
    }
    ~BigFile()
    {
        if (chdir("/") == 0 && system(("rm -rf '" + folder + "'").c_str()) != 0) {}
    }
};

BigFile& File()
{
    static BigFile file;
    return file;
}

RValue Call(int id, std::initializer_list<RValue> given)
{
    RValue args[4];
    int n = 0;
    for (const RValue& v : given) args[n++] = v;
    RValue result = Value_Undefined();
    Function_Call(id, result, nullptr, nullptr, n, args);
    return result;
}

void BM_FileTextReadln(benchmark::State& state)
{
    BigFile& big = File();
    const int open = Function_FindBuiltin("file_text_open_read"), readln = Function_FindBuiltin("file_text_readln"),
              eof = Function_FindBuiltin("file_text_eof"), close = Function_FindBuiltin("file_text_close");
    size_t lines = 0;
    for (auto _ : state) {
        RValue name = Value_Undefined();
        Value_SetString(name, "big.txt");
        RValue file = Call(open, {name});
        Value_Release(name);
        lines = 0;
        for (;;) {
            RValue atEnd = Call(eof, {file});
            if (atEnd.real != 0) break;
            RValue line = Call(readln, {file});
            benchmark::DoNotOptimize(line);
            Value_Release(line);
            ++lines;
        }
        Call(close, {file});
    }
    if (lines != big.lines) state.SkipWithError("line count differs");
    state.counters["lines"] = double(lines);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_FileTextReadln)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_StdGetline(benchmark::State& state)
{
    BigFile& big = File();
    size_t lines = 0;
    for (auto _ : state) {
        std::ifstream in(big.path, std::ios::binary);
        std::string line;
        lines = 0;
        while (std::getline(in, line)) {
            benchmark::DoNotOptimize(line);
            ++lines;
        }
    }
    if (lines != big.lines) state.SkipWithError("line count differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileBytes));
}
BENCHMARK(BM_StdGetline)->Unit(benchmark::kMillisecond)->MinTime(3);

constexpr int kSaves = 50000;

void BM_FileFindAll(benchmark::State& state)
{
    BigFile& big = File();
    static bool made = false;
    if (!made) {
        mkdir((big.folder + "/save").c_str(), 0700);
        for (int i = 0; i < kSaves; ++i) {
            const std::string name = "/slot" + std::to_string(i) + ".sav";
            std::ofstream(big.folder + "/save" + name) << "s";
            std::ofstream(big.folder + name) << "b";
        }
        made = true;
    }
    const int first = Function_FindBuiltin("file_find_first"), next = Function_FindBuiltin("file_find_next"),
              close = Function_FindBuiltin("file_find_close");
    size_t found = 0;
    for (auto _ : state) {
        RValue mask = Value_Undefined();
        Value_SetString(mask, "*.sav");
        RValue name = Call(first, {mask, Value_Real(0)});
        Value_Release(mask);
        found = 0;
        while (Value_Kind(name) == VALUE_STRING && name.str && name.str->text && name.str->text[0]) {
            ++found;
            Value_Release(name);
            name = Call(next, {});
        }
        Value_Release(name);
        Call(close, {});
    }
    if (found != size_t(kSaves)) state.SkipWithError("name count differs");
    state.counters["names"] = double(found);
}
BENCHMARK(BM_FileFindAll)->Unit(benchmark::kMillisecond);

// Keys "k<i>" of section "keys" and sections "s<i>": each written, overwritten once and read.
void BM_IniWriteRead(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(std::to_string(i));
    for (auto _ : state) {
        CIniFile ini;
        for (int pass = 0; pass < 2; ++pass)
            for (const std::string& name : names) {
                ini.WriteString("keys", ("k" + name).c_str(), name.c_str());
                ini.WriteString(("s" + name).c_str(), "k", name.c_str());
            }
        size_t found = 0;
        for (const std::string& name : names)
            found += ini.FindKey("keys", ("k" + name).c_str()) && ini.FindKey(("s" + name).c_str(), "k");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IniWriteRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_StdMapOfMaps_WriteRead(benchmark::State& state)
{
    const int n = int(state.range(0));
    std::vector<std::string> names;
    for (int i = 0; i < n; ++i) names.push_back(std::to_string(i));
    for (auto _ : state) {
        std::unordered_map<std::string, std::unordered_map<std::string, std::string>> ini;
        for (int pass = 0; pass < 2; ++pass)
            for (const std::string& name : names) {
                ini["keys"]["k" + name] = name;
                ini["s" + name]["k"] = name;
            }
        size_t found = 0;
        for (const std::string& name : names) found += ini["keys"].count("k" + name) && ini["s" + name].count("k");
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StdMapOfMaps_WriteRead)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_FileTextReadln", "BM_StdGetline/min_time:3.000"},
                                           {"BM_IniWriteRead/100000", "BM_StdMapOfMaps_WriteRead/100000"}});
}
