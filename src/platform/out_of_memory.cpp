#include "platform/out_of_memory.h"
#include "core/memory.h"
#include "platform/message_box.h"
#include "world/command_line.h"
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
// operator new does not tell its handler the size it wanted.
void NewHandler() { OutOfMemory_Handler(0); }
}

void OutOfMemory_Install()
{
    std::set_new_handler(NewHandler);
    MemoryManager_Init();
}
