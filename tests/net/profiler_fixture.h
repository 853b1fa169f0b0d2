// A profiler on a clock the test drives: every read returns the next scripted value, or the
// manual time once the script is used up. Nothing sleeps.
#pragma once
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include "core/console.h"
#include "net/profiler.h"
#include "support/console_recorder.h"

struct ProfilerClock {
    static uint64_t& Now()
    {
        static uint64_t now = 0;
        return now;
    }
    static std::deque<uint64_t>& Script()
    {
        static std::deque<uint64_t> script;
        return script;
    }
    static uint64_t Read()
    {
        if (Script().empty()) return Now();
        uint64_t value = Script().front();
        Script().pop_front();
        return value;
    }
};

using ProfilerConsole = ConsoleRecorder;

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProfilerClock::Now() = 1000;
        ProfilerClock::Script().clear();
        Profiler_SetClock(ProfilerClock::Read);
        m_savedConsole = g_TraceConsole;
        g_TraceConsole = &m_console;
    }
    void TearDown() override
    {
        g_Profiler.Shutdown();
        Profiler_SetClock(nullptr);
        g_TraceConsole = m_savedConsole;
    }
    // Debugger mode with recording on: profiling runs from the next frame.
    void StartRecording()
    {
        g_Profiler.Init(nullptr, 0);
        g_Profiler.SetEnabled(true);
    }
    static void At(uint64_t micros) { ProfilerClock::Now() = micros; }

    // The node reached from the root by a path of keys (kind, id) ..., or -1.
    static int32_t NodeAt(std::initializer_list<std::pair<int32_t, int32_t>> path)
    {
        const auto& nodes = g_Profiler.Nodes();
        int32_t node = 0;
        for (auto [kind, id] : path) {
            const uint32_t key = uint32_t(kind) << 28 | uint32_t(id);
            int32_t child = nodes[size_t(node)].firstChild;
            while (child >= 0 && nodes[size_t(child)].key != key) child = nodes[size_t(child)].nextSibling;
            if (child < 0) return -1;
            node = child;
        }
        return node;
    }
    static const ProfilerNode& Node(int32_t index) { return g_Profiler.Nodes().at(size_t(index)); }

    ProfilerConsole m_console;
    tagIConsole* m_savedConsole = nullptr;
};
