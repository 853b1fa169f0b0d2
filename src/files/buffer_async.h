// Asynchronous buffer saves and loads: each call queues an entry; without an open group (or at
// the group's end) the queued entries become one request context whose files are written or
// read on the next async pass, which then delivers the save/load event (Other event 72).
#pragma once
#include <cstdint>
#include "core/value.h"

// Both return the request id when no group is open, else -1. The saved bytes are copied now;
// a load keeps its target buffer in use until the bytes have been copied into it.
int32_t BufferAsync_Save(int32_t buffer, const char* name, int64_t offset, int64_t size);
int32_t BufferAsync_Load(int32_t buffer, const char* name, int64_t offset, int64_t size);
void BufferAsync_GroupBegin(const char* name);
int32_t BufferAsync_GroupEnd();
// 1 for the accepted display options, else 0.
int32_t BufferAsync_GroupOption(const char* option, const RValue& value);
// Forgets the pending entries and the open group (a new state for tests).
void BufferAsync_Reset();
