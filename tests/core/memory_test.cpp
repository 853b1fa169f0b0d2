/*
 * Tests the engine allocator through its totals, its lookup of managed pointers, its resizing and
 * the header in front of a block, then the ways in which it ends the program. The totals belong to
 * the whole process, so tests record them first and compare differences. Cases that end the
 * process run in a child, whose exit code and output the parent checks.
 */
#include <gtest/gtest.h>
#include "core/memory.h"
#include "platform/out_of_memory.h"
#include "world/command_line.h"
#include "../support/child_process.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The nested test is needed because a compiler without __has_feature could not parse the call even
// behind a defined check in the same condition.
#define ENGINE_CLANG_ASAN 1
#endif
#endif
#ifndef ENGINE_CLANG_ASAN
#define ENGINE_CLANG_ASAN 0
#endif

TEST(Allocator, size_zero_gives_null_and_leaves_totals)
{
    int64_t bytes = Mem_TotalBytes(), blocks = Mem_TotalBlocks();
    EXPECT_EQ(MemAlloc(0, __FILE__, __LINE__, true), nullptr);
    EXPECT_EQ(Mem_TotalBytes(), bytes);
    EXPECT_EQ(Mem_TotalBlocks(), blocks);
}

TEST(Allocator, totals_follow_live_blocks)
{
    int64_t bytes = Mem_TotalBytes(), blocks = Mem_TotalBlocks();
    void* a = MemAlloc(10, __FILE__, __LINE__, true);
    void* b = MemAlloc(20, __FILE__, __LINE__, false);
    // The totals count the bytes asked for, without header or rounding, so 10 and 20 add up to 30.
    EXPECT_EQ(Mem_TotalBytes() - bytes, 30);
    EXPECT_EQ(Mem_TotalBlocks() - blocks, 2);
    MemFree(a);
    EXPECT_EQ(Mem_TotalBytes() - bytes, 20);
    EXPECT_EQ(Mem_TotalBlocks() - blocks, 1);
    MemFree(b);
    EXPECT_EQ(Mem_TotalBytes(), bytes);
}

TEST(Allocator, blocks_are_sixteen_byte_aligned_and_cleared_on_request)
{
    // The sizes lie below, at and above the 16 byte alignment, and 4096 covers a larger block.
    for (size_t size : {1, 7, 16, 33, 4096}) {
        auto* p = static_cast<unsigned char*>(MemAlloc(size, __FILE__, __LINE__, true));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << size;
        MemFree(p);
    }
}

TEST(Allocator, realloc_never_shrinks_and_zeroes_the_grown_tail)
{
    auto* p = static_cast<unsigned char*>(MemAlloc(100, __FILE__, __LINE__, false));
    memset(p, 0xAB, 100);
    // A smaller request hands back the same block, so the caller's pointer stays valid.
    EXPECT_EQ(MemRealloc(p, 50, __FILE__, __LINE__), p);
    auto* q = static_cast<unsigned char*>(MemRealloc(p, 200, __FILE__, __LINE__));
    ASSERT_NE(q, nullptr);
    for (int i = 0; i < 100; i++) ASSERT_EQ(q[i], 0xAB) << i;
    // Bytes 100 to 199 must be zero even though the block was first allocated without clearing.
    for (int i = 100; i < 200; i++) ASSERT_EQ(q[i], 0) << i;
    // Growth may move the block or extend it in place. If it stayed, the test asks about null
    // instead, which is not managed either, so the expectation holds both ways.
    EXPECT_FALSE(MemIsManaged(p == q ? nullptr : p));
    EXPECT_EQ(MemSize(q), 200u);
    MemFree(q);

    int* table = nullptr;
    // Updates the caller's pointer itself, and a null pointer acts as a first allocation.
    MemReallocInPlace(table, 8 * sizeof(int), __FILE__, __LINE__);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(MemSize(table), 8 * sizeof(int));
    MemFree(table);
}

TEST(Allocator, header_carries_size_guards_and_a_zero_offset_word)
{
    auto* p = static_cast<uint8_t*>(MemAlloc(77, __FILE__, __LINE__, true));
    uint32_t words[3];
    // The three 32 bit words sit at 12, 8 and 4 bytes before the block, and the 64 bit size at 32
    // bytes before it. Copying them out avoids reading through a pointer of another type.
    memcpy(words, p - 12, sizeof words);
    EXPECT_EQ(words[0], 0xDEADC0DEu);
    EXPECT_EQ(words[1], 0xBAADB00Bu);
    EXPECT_EQ(words[2], 0u);
    uint64_t size;
    memcpy(&size, p - 32, sizeof size);
    EXPECT_EQ(size, 77u);
    MemFree(p);
}

TEST(Allocator, foreign_pointers_are_freed_by_the_c_heap_and_not_counted)
{
    int64_t bytes = Mem_TotalBytes();
    void* p = malloc(64);
    EXPECT_FALSE(MemIsManaged(p));
    EXPECT_EQ(MemSize(p), 0u);
    MemFree(p);
    EXPECT_EQ(Mem_TotalBytes(), bytes);
}

TEST(Allocator, managed_test_reads_nothing_in_front_of_foreign_pointers)
{
    // A pointer at the very start of a mapping whose preceding page is inaccessible: any read
    // in front of it faults.
    long page = sysconf(_SC_PAGESIZE);
    auto* region = static_cast<char*>(mmap(nullptr, size_t(page) * 2, PROT_READ | PROT_WRITE,
                                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(region, size_t(page), PROT_NONE), 0);
    // The first address of the readable page, with the protected page directly before it. A lookup
    // that peeked at header words would crash here, so it has to work from the address alone.
    char* start = region + page;
    EXPECT_FALSE(MemIsManaged(start));
    EXPECT_EQ(MemSize(start), 0u);
    munmap(region, size_t(page) * 2);
}

TEST(Allocator, pointer_into_the_middle_of_a_block_is_not_managed)
{
    auto* p = static_cast<char*>(MemAlloc(64, __FILE__, __LINE__, true));
    EXPECT_TRUE(MemIsManaged(p));
    // Only the exact start address counts as managed, not one inside the block.
    EXPECT_FALSE(MemIsManaged(p + 8));
    EXPECT_FALSE(MemIsManaged(nullptr));
    MemFree(p);
    EXPECT_FALSE(MemIsManaged(p));
}

TEST(Allocator, block_of_more_than_four_gib_keeps_its_size)
{
    // Reserved lazily by the kernel: the untouched pages cost nothing.
    const size_t size = (size_t(4) << 30) + 123;
    int64_t bytes = Mem_TotalBytes();
    // Clearing stays off, since it would write to all of the pages.
    void* p = MemAlloc(size, __FILE__, __LINE__, false);
    ASSERT_NE(p, nullptr);
    // A size kept in 32 bits would come back as 123.
    EXPECT_EQ(MemSize(p), size);
    EXPECT_EQ(Mem_TotalBytes() - bytes, int64_t(size));
    // Had the size been cut to 123, this request would look like growth and could move the block.
    EXPECT_EQ(MemRealloc(p, size - 1, __FILE__, __LINE__), p);
    MemFree(p);
    EXPECT_EQ(Mem_TotalBytes(), bytes);
}

TEST(Allocator, totals_are_exact_with_threads_allocating_at_once)
{
    int64_t bytes = Mem_TotalBytes(), blocks = Mem_TotalBlocks();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t] {
            std::vector<void*> held;
            for (int i = 0; i < 20000; i++) {
                // Sizes run from 1 to 61 and never reach zero, which would return null. One block
                // in three is freed at once and the others when the thread ends, so allocations
                // and frees overlap between threads.
                held.push_back(MemAlloc(size_t(1 + (i + t) % 61), __FILE__, __LINE__, false));
                if (i % 3 == 0) {
                    MemFree(held.back());
                    held.pop_back();
                }
            }
            for (void* p : held) MemFree(p);
        });
    }
    // The totals are final only after the threads have ended.
    for (auto& th : threads) th.join();
    EXPECT_EQ(Mem_TotalBytes(), bytes);
    EXPECT_EQ(Mem_TotalBlocks(), blocks);
}

TEST(Allocator, many_live_blocks_stay_distinguishable_through_frees)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 5000; i++) blocks.push_back(MemAlloc(8, __FILE__, __LINE__, false));
    // Frees every second block, so the lookups below must still find 2500 live blocks among 2500
    // removed ones.
    for (size_t i = 0; i < blocks.size(); i += 2) MemFree(blocks[i]);
    for (size_t i = 0; i < blocks.size(); i++) {
        if (i % 2) ASSERT_TRUE(MemIsManaged(blocks[i])) << i;
        else ASSERT_FALSE(MemIsManaged(blocks[i])) << i;
    }
    for (size_t i = 1; i < blocks.size(); i += 2) MemFree(blocks[i]);
}

TEST(AllocatorDeath, realloc_of_a_foreign_pointer_stops_the_program)
{
    void* p = malloc(16);
    EXPECT_DEATH(MemRealloc(p, 32, __FILE__, __LINE__), "not allocated by the engine");
    // The death test runs its statement in a child process, so this block is still the parent's to
    // free.
    free(p);
}

TEST(AllocatorDeath, allocation_failure_ends_through_the_out_of_memory_handler)
{
    // Headless, so no box is attempted; the line and exit code -1 are the contract.
    ChildResult r = RunInChild([] {
        g_CommandLine.headless = true;
        MemAlloc(SIZE_MAX / 2, __FILE__, __LINE__, false);
    });
    EXPECT_TRUE(r.exited);
    // The parent sees just the low eight bits of an exit code, so -1 arrives as 255.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "Out of Memory allocating " + std::to_string(SIZE_MAX / 2) + " bytes\n");
}

// Where the children's blocks go, so that no allocation is optimised away; the size is read at
// run time (a constant one this large is refused by the compiler in an array new).
char* volatile s_keptBlock = nullptr;
volatile size_t s_hugeSize = SIZE_MAX / 4;

TEST(AllocatorDeath, failing_operator_new_ends_through_the_same_handler)
{
#if defined(__SANITIZE_ADDRESS__) || ENGINE_CLANG_ASAN
    // AddressSanitizer's own operator new reports the failure itself and never calls the
    // installed new-handler, so there is nothing of ours to observe.
    GTEST_SKIP() << "operator new is replaced by AddressSanitizer";
#endif
    // The line names the size that was asked for, whichever form of new asked for it.
    constexpr size_t kHuge = SIZE_MAX / 4;
    // Lambdas without captures convert to plain function pointers, and kHuge, being constexpr, can
    // be used in them uncaptured. It stays below the vector's own length limit, so reserve reaches
    // operator new instead of throwing a length error.
    const struct {
        const char* form;
        void (*allocate)();
        size_t asked;
    } cases[] = {
        {"a container's reserve", [] { std::vector<char>().reserve(kHuge); }, kHuge},
        {"new[]", [] { s_keptBlock = new char[s_hugeSize]; }, kHuge},
        {"nothrow new[]", [] { s_keptBlock = new (std::nothrow) char[s_hugeSize]; }, kHuge},
        {"a string (with its terminator)", [] { std::string(kHuge, 'x'); }, kHuge + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        ChildResult r = RunInChild([&c] {
            g_CommandLine.headless = true;
            // Installed inside the child, so the test process keeps its own handler.
            OutOfMemory_Install();
            c.allocate();
        });
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(r.out, "Out of Memory allocating " + std::to_string(c.asked) + " bytes\n");
    }
}
