// Whole frames timed on the null device: each iteration opens a frame, runs the body and ends
// it. A scene that could not start the device skips the benchmark; false then.
#pragma once
#include <benchmark/benchmark.h>
#include "graphics/display.h"

template <typename Body> bool NullDeviceFrames(benchmark::State& state, bool ready, Body body)
{
    if (!ready) {
        state.SkipWithError("no null device");
        return false;
    }
    for (auto _ : state) {
        Start_Frame();
        body();
        End_Frame(false);
    }
    return true;
}
