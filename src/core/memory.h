// The engine allocator: every engine block carries a header and counts in the totals.
#pragma once
#include <cstddef>
#include <cstdint>

// Size 0 gives null; any other size gives a block or ends the process through the
// out-of-memory handler. Blocks come back 16-byte aligned.
void* MemAlloc(size_t size, const char* file, int line, bool clear);
// Null does nothing; an engine block leaves the totals; anything else goes to free().
void MemFree(void* p);
// Grows only: a block already big enough comes back unchanged; a grown block's new tail is zero.
void* MemRealloc(void* p, size_t size, const char* file, int line);
template <typename T> inline void MemReallocInPlace(T*& p, size_t size, const char* file, int line)
{
    p = static_cast<T*>(MemRealloc(p, size, file, line));
}
// True only for a pointer that MemAlloc handed out and that is not yet freed.
bool MemIsManaged(const void* p);
// The size an engine block was asked for; 0 for null and for foreign pointers.
size_t MemSize(const void* p);
// A copy of text, terminator included, in a new engine block (MemFree); null for null.
char* MemCopyText(const char* text);
// "Total memory used = %d(0x%08lx) bytes\n" on the trace console.
void MemPrintTotal();
int64_t Mem_TotalBytes();
int64_t Mem_TotalBlocks();

// Marks the allocator ready; the out-of-memory handler's installation calls it.
void MemoryManager_Init();
bool MemoryManager_IsReady();

void* MemAllocWrap(size_t size);
void* MemReallocWrap(void* p, size_t size);
void MemFreeWrap(void* p);
void Mem_FreeThunk(void* p);

#define MEM_ALLOC(size) MemAlloc((size), __FILE__, __LINE__, true)
#define MEM_ALLOC_NOCLEAR(size) MemAlloc((size), __FILE__, __LINE__, false)
#define MEM_REALLOC(p, size) MemRealloc((p), (size), __FILE__, __LINE__)
#define MEM_REALLOC_IN_PLACE(p, size) MemReallocInPlace((p), (size), __FILE__, __LINE__)
