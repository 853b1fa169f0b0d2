// The usual benchmark table, then each benchmark's real time over its baseline's: the runs
// named by a pair's first text (every name starting with it) against the pair's second.
#pragma once
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    explicit RatioReporter(Pairs pairs)
        : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None), pairs_(std::move(pairs))
    {
    }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0 && run.run_type == Run::RT_Iteration)
                times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [prefix, baseline] : pairs_) {
            auto base = times_.find(baseline);
            if (base == times_.end() || base->second <= 0) continue;
            for (const auto& [name, time] : times_)
                if (name != baseline && name.rfind(prefix, 0) == 0)
                    printf("ratio %s / %s: %.2f\n", name.c_str(), baseline.c_str(), time / base->second);
        }
    }

private:
    Pairs pairs_;
    std::map<std::string, double> times_;
};

// A benchmark program's main: every benchmark, then the ratios.
inline int Bench_RunWithRatios(int argc, char** argv, RatioReporter::Pairs pairs)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
