// Random operation sequences on ds_list, ds_stack, ds_queue and ds_priority, run through the
// built-ins and by a model in Python (list, collections.deque, and a priority list whose
// minimum and maximum go by insertion position); the two transcripts must be equal.
#include <random>
#include "ds/ds_fixture.h"

namespace {

// One step of a run. The name leaves out the "ds_" prefix, because the model matches on the bare
// name and the engine call puts the prefix back.
struct Op {
    std::string name;
    // A position, a value or the sort direction in a, and a value or a priority in b. Both are
    // filled for every op, and the ones an op does not use are ignored.
    int a, b;
};

// The Python side: the ops as a literal, then the model, printing one line per op.
const char* kModel = R"PY(
from collections import deque
lst, stack, queue, prio = [], [], deque(), []
def sel(sign):
    best = 0
    for i in range(1, len(prio)):
        if (prio[i][1] < prio[best][1]) if sign < 0 else (prio[i][1] > prio[best][1]):
            best = i
    return best
def take(i):
    v = prio[i][0]
    prio[i] = prio[-1]
    prio.pop()
    return v
for name, a, b in ops:
    out = 'undefined'
    if name == 'list_add': lst.append(a)
    elif name == 'list_insert':
        if 0 <= a <= len(lst): lst.insert(a, b)
    elif name == 'list_delete':
        if 0 <= a < len(lst): del lst[a]
    elif name == 'list_replace':
        if 0 <= a < len(lst): lst[a] = b
    elif name == 'list_set':
        if a >= 0:
            if a >= len(lst): lst.extend([0] * (a + 1 - len(lst)))
            lst[a] = b
    elif name == 'list_find_value': out = lst[a] if 0 <= a < len(lst) else 'undefined'
    elif name == 'list_find_index': out = lst.index(a) if a in lst else -1
    elif name == 'list_size': out = len(lst)
    elif name == 'list_sort':
        lst.sort(reverse=(a == 0))
    elif name == 'stack_push': stack.append(a)
    elif name == 'stack_pop': out = stack.pop() if stack else 'undefined'
    elif name == 'stack_top': out = stack[-1] if stack else 'undefined'
    elif name == 'stack_size': out = len(stack)
    elif name == 'queue_enqueue': queue.append(a)
    elif name == 'queue_dequeue': out = queue.popleft() if queue else 'undefined'
    elif name == 'queue_head': out = queue[0] if queue else 'undefined'
    elif name == 'queue_tail': out = queue[-1] if queue else 'undefined'
    elif name == 'queue_size': out = len(queue)
    elif name == 'priority_add': prio.append((a, b))
    elif name == 'priority_find_min': out = prio[sel(-1)][0] if prio else 'undefined'
    elif name == 'priority_find_max': out = prio[sel(1)][0] if prio else 'undefined'
    elif name == 'priority_delete_min': out = take(sel(-1)) if prio else 0
    elif name == 'priority_delete_max': out = take(sel(1)) if prio else 0
    elif name == 'priority_size': out = len(prio)
    elif name == 'priority_delete_value':
        for i, e in enumerate(prio):
            if e[0] == a:
                take(i)
                break
    elif name == 'priority_change_priority':
        for i, e in enumerate(prio):
            if e[0] == a:
                prio[i] = (a, b)
                break
    print(out)
)PY";

}  // namespace

using DsDifferential = DsTest;

// For each seed the whole sequence runs in the engine first, one text per op, and is recorded as a
// Python literal. The model then replays it in a single Python process and the two lists are
// compared line by line. Ops without a result must show as "undefined", since that is what the
// model prints for them.
TEST_F(DsDifferential, random_sequences_match_python_models)
{
    // A repeated name is drawn more often: of the 32 entries three are queue_enqueue and two
    // queue_dequeue, so the queue tends to grow while still running through its front.
    static const char* names[] = {
        "list_add", "list_add", "list_insert", "list_delete", "list_replace", "list_set", "list_find_value",
        "list_find_index", "list_size", "list_sort",
        "stack_push", "stack_push", "stack_pop", "stack_top", "stack_size",
        "queue_enqueue", "queue_enqueue", "queue_enqueue", "queue_dequeue", "queue_dequeue", "queue_head",
        "queue_tail", "queue_size",
        "priority_add", "priority_add", "priority_find_min", "priority_find_max", "priority_delete_min",
        "priority_delete_max", "priority_size", "priority_delete_value", "priority_change_priority",
    };
    // Fixed seeds with plain remainders of mt19937 give the same ops on every platform, which the
    // standard distributions would not promise.
    for (unsigned seed : {1u, 2u, 3u}) {
        // SetUp only covers the first seed. Without this reset the later seeds would create
        // structures with other indices than the 0 used in every call below.
        Ds_ResetAll();
        call.Call("ds_list_create", {});
        call.Call("ds_stack_create", {});
        call.Call("ds_queue_create", {});
        call.Call("ds_priority_create", {});
        std::mt19937 rng(seed);
        std::vector<Op> ops;
        std::vector<std::string> engine;
        std::string literal = "ops = [";
        int listSize = 0;
        for (int i = 0; i < 3000; ++i) {
            Op op{names[rng() % std::size(names)], 0, 0};
            // This also holds for list_size, which ignores its position, and list_sort, whose a is
            // replaced below. With 5 elements the position is a remainder of 9 less 2, so -2 to 6.
            // The cast comes before the subtraction to keep the negative ones.
            const bool listPosition = op.name.rfind("list_", 0) == 0 && op.name != "list_add" && op.name != "list_find_index";
            // Positions around the list's ends (some outside it), values from a small range,
            // priorities from a smaller one so that ties are common.
            op.a = listPosition ? static_cast<int>(rng() % (listSize + 4)) - 2 : static_cast<int>(rng() % 40);
            // Ties matter because the model picks the lowest position among equals and fills a
            // removed place with the last element. From 10, 20, 30, 40 with priorities 0, 1, 1, 1,
            // deleting the maximum takes 20 and leaves 10, 40, 30, so the next maximum is 40 and
            // not 30.
            op.b = static_cast<int>(rng() % (op.name.rfind("priority_", 0) == 0 ? 6 : 40));
            if (op.name == "list_sort") op.a = static_cast<int>(rng() % 2);
            ops.push_back(op);

            const bool twoArgs = op.name == "priority_add" || op.name == "priority_change_priority" ||
                                 op.name == "list_insert" || op.name == "list_replace" || op.name == "list_set";
            // Matched by parts of the name, so a new op that takes arguments must not contain one
            // of these parts, or its arguments would be dropped from the engine call only.
            const bool noArg = op.name.find("size") != std::string::npos || op.name.find("pop") != std::string::npos ||
                               op.name.find("top") != std::string::npos || op.name.find("dequeue") != std::string::npos ||
                               op.name.find("head") != std::string::npos || op.name.find("tail") != std::string::npos ||
                               op.name.find("_min") != std::string::npos || op.name.find("_max") != std::string::npos;
            std::vector<RValue> args{Num(0)};
            if (!noArg) args.push_back(Num(op.a));
            if (twoArgs) args.push_back(Num(op.b));
            engine.push_back(Show(call.Call(("ds_" + op.name).c_str(), args)));
            literal += "('" + op.name + "'," + std::to_string(op.a) + "," + std::to_string(op.b) + "),";
            // Read back after every op so that the next position is drawn around the list's
            // current end.
            listSize = static_cast<int>(call.Real("ds_list_size", {Num(0)}));
        }
        literal += "]\n";
        std::vector<std::string> python = Python_Run(literal + kModel);
        // Checked before the loop, which indexes both lists by the same i; a model that stops
        // early prints fewer lines.
        ASSERT_EQ(python.size(), engine.size()) << "seed " << seed;
        for (size_t i = 0; i < engine.size(); ++i) {
            // Stops at the first difference, since later ones may only follow from it.
            ASSERT_EQ(engine[i], python[i]) << "seed " << seed << " op " << i << " " << ops[i].name << " "
                                            << ops[i].a << " " << ops[i].b;
        }
    }
    // Empty structures and positions outside the list are ordinary input here and must not report
    // an error.
    EXPECT_EQ(Errors(), 0);
}
