// Completed asynchronous results waiting for the next asynchronous pass of the game step.
#pragma once
#include <cstdint>
#include <vector>

struct AsyncPost {
    int32_t mapIndex;
    int32_t eventCode;   // 75: system event
};

// Queues a completed request: at the next asynchronous pass async_load is the map and the
// event with this code is performed.
void Async_PostEvent(int32_t mapIndex, int32_t eventCode);
// The queued posts in order (the asynchronous pass takes them).
std::vector<AsyncPost>& Async_PendingPosts();
