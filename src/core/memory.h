// The engine allocator: every engine block carries a header and counts in the totals.
#pragma once
#include <cstddef>
#include <cstdint>

void* MemAlloc(size_t size, const char* file, int line, bool clear);
void MemFree(void* p);
void* MemRealloc(void* p, size_t size, const char* file, int line);
template <typename T> inline void MemReallocInPlace(T*& p, size_t size, const char* file, int line)
{
    p = static_cast<T*>(MemRealloc(p, size, file, line));
}
bool MemIsManaged(const void* p);
void MemPrintTotal();
int64_t Mem_TotalBytes();
int64_t Mem_TotalBlocks();

#define MEM_ALLOC(size) MemAlloc((size), __FILE__, __LINE__, true)
#define MEM_REALLOC(p, size) MemRealloc((p), (size), __FILE__, __LINE__)
