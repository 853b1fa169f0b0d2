// The out-of-memory handler: the one way the process ends when memory runs out.
#pragma once
#include <cstdint>

// Unless headless, a top-most box "Out of Memory!" titled "Fatal Memory Error"; then
// "Out of Memory allocating %lld bytes\n" on the standard output and exit code -1.
[[noreturn]] void OutOfMemory_Handler(int64_t size);

// Makes operator new's failures reach the handler and marks the allocator ready. The runner
// calls it before anything else; calling it again does no harm.
void OutOfMemory_Install();
