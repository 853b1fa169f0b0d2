#include "core/memory.h"
#include <cstdlib>
#include <cstring>

// not built yet: the guarded engine blocks and totals replace these plain heap calls.
void* MemAlloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    return clear ? calloc(1, size) : malloc(size);
}
void MemFree(void* p) { free(p); }
void* MemRealloc(void* p, size_t size, const char*, int) { return realloc(p, size); }
bool MemIsManaged(const void*) { return false; }
void MemPrintTotal() {}
int64_t Mem_TotalBytes() { return 0; }
int64_t Mem_TotalBlocks() { return 0; }
