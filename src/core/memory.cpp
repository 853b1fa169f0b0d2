#include "core/memory.h"
#include "core/console.h"
#include "platform/out_of_memory.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <sched.h>

namespace {

// A game frees and makes again much the same memory frame after frame and room after room. The
// heap keeps up to 64 MiB free at its top, and serves blocks of up to 32 MiB itself, rather than
// giving them back to the system at each free and having their pages faulted in afresh.
struct HeapSettings {
    HeapSettings()
    {
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
} s_heapSettings;

// Held only for a few stores, so a spinning lock is cheaper than a mutex here.
class SpinLock {
public:
    void lock()
    {
        while (m_flag.exchange(true, std::memory_order_acquire)) {
            while (m_flag.load(std::memory_order_relaxed)) sched_yield();
        }
    }
    void unlock() { m_flag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_flag{false};
};

constexpr uint32_t GUARD_A = 0xDEADC0DEu;
constexpr uint32_t GUARD_B = 0xBAADB00Bu;

// 32 bytes so that the address handed out keeps malloc's 16-byte alignment. The size is a full
// 64-bit word, so blocks of 4 GiB and more keep their size.
struct BlockHeader {
    uint64_t size;
    uint32_t reserved[3];
    uint32_t guardA;
    uint32_t guardB;
    int32_t offset;   // always 0: this allocator hands out no interior pointers
};
static_assert(sizeof(BlockHeader) == 32);

std::atomic<bool> s_ready{false};

// The set of live engine blocks. Whether a pointer is ours is decided here, never by reading
// the memory in front of it: a foreign pointer may sit at the very start of a mapping.
// Sharded so that threads allocating at once rarely meet on one lock.
class BlockSet {
public:
    void Insert(uintptr_t p, uint64_t size)
    {
        Shard& s = ShardOf(p);
        std::lock_guard<SpinLock> lock(s.lock);
        s.bytes += int64_t(size);
        s.blocks++;
        if ((s.count + 1) * 2 > s.capacity) Grow(s);
        size_t i = Slot(s, p);
        while (s.slots[i] != 0) i = (i + 1) & (s.capacity - 1);
        s.slots[i] = p;
        s.count++;
    }
    // Removes p and reports whether it was present; takes its size out of the totals.
    bool Remove(uintptr_t p)
    {
        Shard& s = ShardOf(p);
        std::lock_guard<SpinLock> lock(s.lock);
        if (s.capacity == 0) return false;
        size_t mask = s.capacity - 1;
        size_t i = Slot(s, p);
        while (s.slots[i] != p) {
            if (s.slots[i] == 0) return false;
            i = (i + 1) & mask;
        }
        // Backward-shift deletion keeps every probe chain unbroken without tombstones.
        size_t hole = i;
        for (size_t j = (hole + 1) & mask; s.slots[j] != 0; j = (j + 1) & mask) {
            size_t home = Slot(s, s.slots[j]);
            bool movable = (hole <= j) ? (home <= hole || home > j) : (home <= hole && home > j);
            if (movable) {
                s.slots[hole] = s.slots[j];
                hole = j;
            }
        }
        s.slots[hole] = 0;
        s.count--;
        s.bytes -= int64_t(HeaderSize(p));
        s.blocks--;
        return true;
    }
    bool Contains(uintptr_t p)
    {
        Shard& s = ShardOf(p);
        std::lock_guard<SpinLock> lock(s.lock);
        if (s.capacity == 0) return false;
        for (size_t i = Slot(s, p); s.slots[i] != 0; i = (i + 1) & (s.capacity - 1))
            if (s.slots[i] == p) return true;
        return false;
    }

    // The totals are kept per shard under its lock, so that counting costs no extra atomic.
    void Totals(int64_t& bytes, int64_t& blocks)
    {
        bytes = blocks = 0;
        for (Shard& s : m_shards) {
            std::lock_guard<SpinLock> lock(s.lock);
            bytes += s.bytes;
            blocks += s.blocks;
        }
    }

private:
    static constexpr int SHARD_BITS = 6;
    struct Shard {
        SpinLock lock;
        uintptr_t* slots = nullptr;
        size_t capacity = 0;
        size_t count = 0;
        int64_t bytes = 0;
        int64_t blocks = 0;
    };
    static uint64_t HeaderSize(uintptr_t p);
    Shard m_shards[1 << SHARD_BITS];

    // Every bit of the address reaches every bit of the hash: the slot takes the low bits and
    // the shard the high ones. A plain multiply left runs of neighbouring blocks on neighbouring
    // slots, and with a million blocks alive each insert walked long probe chains.
    static uint64_t Mix(uintptr_t p)
    {
        uint64_t x = uint64_t(p) >> 4;
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        x *= 0xC4CEB9FE1A85EC53ull;
        x ^= x >> 33;
        return x;
    }
    Shard& ShardOf(uintptr_t p) { return m_shards[Mix(p) >> (64 - SHARD_BITS)]; }
    static size_t Slot(const Shard& s, uintptr_t p) { return size_t(Mix(p)) & (s.capacity - 1); }

    static void Grow(Shard& s)
    {
        size_t newCapacity = s.capacity ? s.capacity * 2 : 256;
        auto* slots = static_cast<uintptr_t*>(calloc(newCapacity, sizeof(uintptr_t)));
        if (!slots) OutOfMemory_Handler(int64_t(newCapacity * sizeof(uintptr_t)));
        uintptr_t* old = s.slots;
        size_t oldCapacity = s.capacity;
        s.slots = slots;
        s.capacity = newCapacity;
        for (size_t k = 0; k < oldCapacity; k++) {
            if (!old[k]) continue;
            size_t i = Slot(s, old[k]);
            while (s.slots[i] != 0) i = (i + 1) & (newCapacity - 1);
            s.slots[i] = old[k];
        }
        free(old);
    }
};

// Constructed on first use and never destroyed: blocks are freed by exit clean-ups and by
// static destructors of other files, whose order against this file is not fixed.
BlockSet& Blocks()
{
    static BlockSet* set = new BlockSet;
    return *set;
}

BlockHeader* HeaderOf(const void* p)
{
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(p)) - sizeof(BlockHeader));
}

uint64_t BlockSet::HeaderSize(uintptr_t p) { return HeaderOf(reinterpret_cast<void*>(p))->size; }

} // namespace

void MemoryManager_Init() { s_ready = true; }
bool MemoryManager_IsReady() { return s_ready; }

void* MemAlloc(size_t size, const char*, int, bool clear)
{
    if (size == 0) return nullptr;
    if (size > SIZE_MAX - sizeof(BlockHeader)) OutOfMemory_Handler(int64_t(size > INT64_MAX ? INT64_MAX : size));
    size_t total = size + sizeof(BlockHeader);
    void* raw = clear ? calloc(1, total) : malloc(total);
    if (!raw) OutOfMemory_Handler(int64_t(size));
    auto* h = static_cast<BlockHeader*>(raw);
    h->size = size;
    h->guardA = GUARD_A;
    h->guardB = GUARD_B;
    h->offset = 0;
    void* p = h + 1;
    Blocks().Insert(reinterpret_cast<uintptr_t>(p), size);
    return p;
}

void MemFree(void* p)
{
    if (!p) return;
    if (!Blocks().Remove(reinterpret_cast<uintptr_t>(p))) {
        free(p);
        return;
    }
    BlockHeader* h = HeaderOf(p);
    h->guardA = h->guardB = 0;   // a stale copy of the pointer no longer looks like a block
    free(h);
}

void* MemRealloc(void* p, size_t size, const char* file, int line)
{
    if (!p) return MemAlloc(size, file, line, true);
    if (!MemIsManaged(p)) {
        // Its size is unknown, so it cannot be grown: a programming error, stopped at once.
        fprintf(stderr, "MemRealloc: pointer %p was not allocated by the engine (%s:%d)\n", p,
                file ? file : "?", line);
        fflush(stderr);
        abort();
    }
    size_t oldSize = size_t(HeaderOf(p)->size);
    if (oldSize >= size) return p;
    void* grown = MemAlloc(size, file, line, true);
    memcpy(grown, p, oldSize);
    MemFree(p);
    return grown;
}

bool MemIsManaged(const void* p)
{
    return p && Blocks().Contains(reinterpret_cast<uintptr_t>(p));
}

size_t MemSize(const void* p)
{
    return MemIsManaged(p) ? size_t(HeaderOf(p)->size) : 0;
}

void MemPrintTotal()
{
    int64_t total = Mem_TotalBytes();
    g_TraceConsole->Output("Total memory used = %lld(0x%08llx) bytes\n", (long long)total,
                           (unsigned long long)total);
}

int64_t Mem_TotalBytes()
{
    int64_t bytes, blocks;
    Blocks().Totals(bytes, blocks);
    return bytes;
}

int64_t Mem_TotalBlocks()
{
    int64_t bytes, blocks;
    Blocks().Totals(bytes, blocks);
    return blocks;
}

void* MemAllocWrap(size_t size) { return MemAlloc(size, __FILE__, __LINE__, false); }
void* MemReallocWrap(void* p, size_t size) { return MemRealloc(p, size, __FILE__, __LINE__); }
void MemFreeWrap(void* p) { MemFree(p); }

char* MemCopyText(const char* text)
{
    if (!text) return nullptr;
    size_t n = strlen(text) + 1;
    char* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(n));
    memcpy(copy, text, n);
    return copy;
}
void Mem_FreeThunk(void* p) { MemFree(p); }
