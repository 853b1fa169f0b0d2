// ds_stack, ds_queue and ds_priority.
#include "core/ds_priority.h"
#include "core/ds_queue.h"
#include "core/ds_stack.h"
#include "ds/ds_fixture.h"

using DsStackQueue = DsTest;
using DsPriorityTest = DsTest;

TEST_F(DsStackQueue, stack_is_last_in_first_out)
{
    call.Call("ds_stack_create", {});
    // One call pushes several values from left to right, so 3 ends on top.
    call.Call("ds_stack_push", {Num(0), Num(1), Num(2), Num(3)});
    EXPECT_EQ(S("ds_stack_pop", {Num(0)}), "3");
    EXPECT_EQ(S("ds_stack_top", {Num(0)}), "2");
    // Three pushed and one popped leaves 2: ds_stack_top only looks.
    EXPECT_EQ(call.Real("ds_stack_size", {Num(0)}), 2);
    call.Call("ds_stack_clear", {Num(0)});
    // Popping an emptied stack gives undefined and reports nothing, which the final error count
    // confirms.
    EXPECT_EQ(S("ds_stack_pop", {Num(0)}), "undefined");
    EXPECT_EQ(call.Real("ds_stack_size", {Num(0)}), 0);
    EXPECT_EQ(call.Real("ds_stack_empty", {Num(0)}), 1);
    EXPECT_EQ(Errors(), 0);
}

TEST_F(DsStackQueue, missing_values_and_double_destroy)
{
    call.Call("ds_stack_create", {});
    call.Call("ds_queue_create", {});
    call.Call("ds_queue_enqueue", {Num(0)});
    EXPECT_EQ(Errors(), 0) << "an enqueue without values is silent";
    call.Call("ds_stack_push", {Num(0)});
    EXPECT_EQ(LastError(), DS_MISSING_TEXT) << "a push without values reports even for a valid stack";
    call.Call("ds_stack_destroy", {Num(0)});
    // The push above has already reported, so only the difference across the second destroy is
    // meaningful.
    int before = Errors();
    call.Call("ds_stack_destroy", {Num(0)});
    EXPECT_EQ(Errors(), before + 1) << "a second destroy of a stack reports";
}

// Dequeuing moves the start forward and leaves the used slots behind, until the start passes half
// of the end. Then the remaining values move down to slot 0. With 40 values the threshold is 20.
TEST_F(DsStackQueue, queue_compacts_past_half)
{
    call.Call("ds_queue_create", {});
    for (int i = 1; i <= 40; ++i) call.Call("ds_queue_enqueue", {Num(0), Num(i)});
    CDS_Queue* q = Ds_Queues().Get(0);
    for (int i = 0; i < 17; ++i) call.Call("ds_queue_dequeue", {Num(0)});
    EXPECT_EQ(q->Start(), 17) << "17 is not above 40 / 2";
    // Three more dequeues bring the start to 20, still not above 40 / 2. The next one makes it 21,
    // so that call both hands out 21 and compacts.
    for (int i = 0; i < 3; ++i) call.Call("ds_queue_dequeue", {Num(0)});
    EXPECT_EQ(S("ds_queue_dequeue", {Num(0)}), "21") << "the handed-out head survives the compaction";
    EXPECT_EQ(q->Start(), 0);
    EXPECT_EQ(S("ds_queue_head", {Num(0)}), "22");
    EXPECT_EQ(S("ds_queue_tail", {Num(0)}), "40");
    // 40 enqueued less 21 dequeued.
    EXPECT_EQ(call.Real("ds_queue_size", {Num(0)}), 19);
    call.Call("ds_queue_clear", {Num(0)});
    // After a clear, head and tail must both name the one new value. A stale start or end would
    // show here.
    call.Call("ds_queue_enqueue", {Num(0), Num(5)});
    EXPECT_EQ(S("ds_queue_head", {Num(0)}), "5");
    EXPECT_EQ(S("ds_queue_tail", {Num(0)}), "5");
    EXPECT_EQ(call.Real("ds_queue_size", {Num(0)}), 1);
}

// The queue's capacity is part of its text form: it keeps growing in steps of 16 however the
// storage behind it grows, and slots it never covered read as real 0 when it reaches them.
TEST_F(DsStackQueue, queue_capacity_keeps_its_steps_and_unused_slots_read_as_zero)
{
    call.Call("ds_queue_create", {});
    CDS_Queue* q = Ds_Queues().Get(0);
    // The capacity is the number enqueued rounded up to a multiple of 16: 17 gives 32, 40 gives 48
    // and 1000 gives 63 * 16 = 1008.
    struct Case { int enqueued; int capacity; } cases[] = {{1, 16}, {16, 16}, {17, 32}, {40, 48}, {1000, 1008}};
    int total = 0;
    for (const Case& c : cases) {
        // total carries over between rows, so each row only tops the queue up to its own number.
        for (; total < c.enqueued; ++total) call.Call("ds_queue_enqueue", {Num(0), Num(total)});
        EXPECT_EQ(q->Capacity(), c.capacity) << c.enqueued;
    }
    call.Call("ds_queue_clear", {Num(0)});
    // 1010 is just past the 1008 reached above, so one more step gives 1024 and leaves slots 1010
    // to 1023 without a value of their own.
    for (int i = 0; i < 1010; ++i) call.Call("ds_queue_enqueue", {Num(0), Num(i)});
    EXPECT_EQ(q->Capacity(), 1024);
    for (int slot = 1010; slot < 1024; ++slot) {
        const RValue& v = q->Items()[slot];
        EXPECT_TRUE(Value_Kind(v) == VALUE_REAL && v.real == 0) << slot;
    }
    // A stack of many elements gives them back last first.
    call.Call("ds_stack_create", {});
    for (int i = 0; i < 5000; ++i) call.Call("ds_stack_push", {Num(0), Num(i)});
    EXPECT_EQ(call.Real("ds_stack_size", {Num(0)}), 5000);
    for (int i = 4999; i >= 4990; --i) EXPECT_EQ(call.Real("ds_stack_pop", {Num(0)}), i);
    EXPECT_EQ(Errors(), 0);
}

// The destination index comes first and the source second. The queue is filled to exactly its 16
// slots, so a copy that stopped one short would lose the tail.
TEST_F(DsStackQueue, copies_take_every_slot)
{
    call.Call("ds_queue_create", {});
    call.Call("ds_queue_create", {});
    for (int i = 0; i < 16; ++i) call.Call("ds_queue_enqueue", {Num(0), Num(i)});
    // The fractional source index 0.4 resolves to queue 0.
    call.Call("ds_queue_copy", {Num(1), Num(0.4)});
    EXPECT_EQ(S("ds_queue_tail", {Num(1)}), "15");
    // The text holds start, end, capacity and slots, so equal texts mean more than equal values.
    EXPECT_EQ(S("ds_queue_write", {Num(1)}), S("ds_queue_write", {Num(0)}));
    // Copying a queue onto itself must not empty the destination before its source has been read.
    call.Call("ds_queue_copy", {Num(1), Num(1)});
    EXPECT_EQ(call.Real("ds_queue_size", {Num(1)}), 16);

    call.Call("ds_stack_create", {});
    call.Call("ds_stack_create", {});
    call.Call("ds_stack_push", {Num(0), Str("a"), Str("b")});
    call.Call("ds_stack_copy", {Num(1), Num(0)});
    // Popping from the copy leaves the source at 2 elements, so the two do not share storage.
    EXPECT_EQ(S("ds_stack_pop", {Num(1)}), "b");
    EXPECT_EQ(call.Real("ds_stack_size", {Num(0)}), 2);
    // No stack 7 exists, and a missing source is reported just as a missing destination would be.
    call.Call("ds_stack_copy", {Num(1), Num(7)});
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);
}

// Calls the C++ functions directly instead of going through the builtins. Index -1 means no queue
// and quietly gives size 0, while 3, an index never created, reports.
TEST_F(DsStackQueue, engine_queue_functions)
{
    call.Call("ds_queue_create", {});
    call.Call("ds_queue_enqueue", {Num(0), Str("call")});
    EXPECT_EQ(DsQueue_Size(0), 1);
    EXPECT_EQ(DsQueue_Size(-1), 0);
    RValue out = Value_Undefined();
    DsQueue_Dequeue(0, out);
    EXPECT_EQ(Show(out), "call");
    EXPECT_EQ(Errors(), 0);
    DsQueue_Size(3);
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);
}

TEST_F(DsPriorityTest, ties_keep_the_lowest_position_and_delete_moves_the_last)
{
    call.Call("ds_priority_create", {});
    for (const char* v : {"a", "b", "c"}) call.Call("ds_priority_add", {Num(0), Str(v), Num(1)});
    EXPECT_EQ(S("ds_priority_find_min", {Num(0)}), "a");
    // Deleting position 0 moves the last element into the gap: a, b, c becomes c, b. The order of
    // insertion is therefore lost among equal priorities.
    EXPECT_EQ(S("ds_priority_delete_min", {Num(0)}), "a");
    EXPECT_EQ(S("ds_priority_find_min", {Num(0)}), "c") << "c moved into position 0";
    // The maximum also settles a tie by the lowest position, so it is c again and not b.
    EXPECT_EQ(S("ds_priority_find_max", {Num(0)}), "c");
}

TEST_F(DsPriorityTest, priorities_compare_in_single_precision_and_by_kind)
{
    call.Call("ds_priority_create", {});
    call.Call("ds_priority_add", {Num(0), Str("x"), Num(1)});
    // 1 + 1e-9 rounds to 1 as a float, whose neighbours near 1 are about 1e-7 apart. The two
    // priorities tie and x wins by position.
    call.Call("ds_priority_add", {Num(0), Str("y"), Num(1 + 1e-9)});
    EXPECT_EQ(S("ds_priority_find_min", {Num(0)}), "x");
    call.Call("ds_priority_add", {Num(0), Str("s"), Str("0")});
    EXPECT_EQ(S("ds_priority_find_min", {Num(0)}), "x") << "a real priority is below a string one";
    EXPECT_EQ(S("ds_priority_find_max", {Num(0)}), "s");
    // The stored priority keeps its double value: a whole number shows without decimals, so "1.00"
    // comes from 1.000000001. Only the comparison is narrowed to float.
    EXPECT_EQ(S("ds_priority_find_priority", {Num(0), Str("y")}), "1.00");
    EXPECT_EQ(S("ds_priority_find_priority", {Num(0), Str("none")}), "undefined");
}

TEST_F(DsPriorityTest, empty_results_and_changes)
{
    call.Call("ds_priority_create", {});
    // On an empty queue the delete functions give 0, whereas the find functions give undefined.
    EXPECT_EQ(S("ds_priority_delete_max", {Num(0)}), "0");
    EXPECT_EQ(S("ds_priority_find_max", {Num(0)}), "undefined");
    call.Call("ds_priority_add", {Num(0), Num(7), Num(1)});
    call.Call("ds_priority_add", {Num(0), Num(7), Num(2)});
    call.Call("ds_priority_add", {Num(0), Num(8), Num(3)});
    // The elements (value:priority) go from 7:1, 7:2, 8:3 to 7:9, 7:2, 8:3. Removing the maximum
    // then moves 8:3 into position 0, leaving 8:3, 7:2.
    call.Call("ds_priority_change_priority", {Num(0), Num(7), Num(9)});
    EXPECT_EQ(S("ds_priority_find_max", {Num(0)}), "7");
    EXPECT_EQ(S("ds_priority_delete_max", {Num(0)}), "7");
    EXPECT_EQ(S("ds_priority_find_max", {Num(0)}), "8") << "only the first 7 had its priority changed";
    call.Call("ds_priority_delete_value", {Num(0), Num(8)});
    EXPECT_EQ(call.Real("ds_priority_size", {Num(0)}), 1);
    EXPECT_EQ(S("ds_priority_find_min", {Num(0)}), "7");
    call.Call("ds_priority_create", {});
    // Copies queue 0 into queue 1. Emptying the copy must leave the original with its one element.
    call.Call("ds_priority_copy", {Num(1), Num(0)});
    EXPECT_EQ(S("ds_priority_delete_min", {Num(1)}), "7");
    EXPECT_EQ(call.Real("ds_priority_empty", {Num(1)}), 1);
    EXPECT_EQ(call.Real("ds_priority_size", {Num(0)}), 1);
    call.Call("ds_priority_clear", {Num(0)});
    EXPECT_EQ(call.Real("ds_priority_empty", {Num(0)}), 1);
}
