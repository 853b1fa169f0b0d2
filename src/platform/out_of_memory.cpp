#include "platform/out_of_memory.h"
#include "core/memory.h"
#include "platform/message_box.h"
#include "world/command_line.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

void OutOfMemory_Handler(int64_t size)
{
    if (!g_CommandLine.headless) Platform_MessageBox("Fatal Memory Error", "Out of Memory!", MessageBoxKind::Error);
    printf("Out of Memory allocating %lld bytes\n", (long long)size);
    fflush(stdout);
    exit(-1);
}

namespace {
// The size the failing operator new of this thread asked for; the standard handler is given
// none.
thread_local size_t t_newSize = 0;

void NewHandler() { OutOfMemory_Handler(int64_t(t_newSize > size_t(INT64_MAX) ? size_t(INT64_MAX) : t_newSize)); }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ENGINE_SANITIZER_NEW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ENGINE_SANITIZER_NEW 1
#endif

// A sanitizer brings an operator new of its own, which does its own reporting.
#ifndef ENGINE_SANITIZER_NEW
// The standard library's array and nothrow forms come through here. Blocks are the C heap's,
// as with the standard operator new, so the matching delete is free.
void* operator new(size_t size)
{
    if (size == 0) size = 1;
    for (;;) {
        if (void* block = malloc(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        t_newSize = size;
        handler();
    }
}

void operator delete(void* block) noexcept { free(block); }

void operator delete(void* block, size_t) noexcept { free(block); }
#endif

void OutOfMemory_Install()
{
    std::set_new_handler(NewHandler);
    MemoryManager_Init();
}
