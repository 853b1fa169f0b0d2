/*
 * Exercises script objects from creation to reuse: the pool that released objects return to, the
 * index each live one holds in the global slot table, marking of whatever an object reaches, and
 * named properties. The pool is emptied before and after each test, so a test knows which object
 * the next ZLObject_New hands out. The slot table is not reset, so tests that count slots compare
 * with the count they started from. Marking depends on g_MarkPass being raised first, because an
 * object whose markWord already holds the current pass is skipped.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "core/array.h"
#include "core/variable_list.h"
#include "world/script_object.h"

namespace {

struct PoolFixture : ::testing::Test {
    void SetUp() override { ZLObject_FreePool(); }
    void TearDown() override { ZLObject_FreePool(); }
};

TEST_F(PoolFixture, a_released_object_is_reused_and_keeps_its_larger_slot_array)
{
    ZLObjectBase* a = ZLObject_New(8, VALUE_REAL);
    EXPECT_EQ(a->slotCount, 8);
    EXPECT_EQ(Value_Kind(a->slots[7]), uint32_t(VALUE_REAL));
    a->slots[2] = Value_Real(5);
    // The object refers to itself and gets a property, so that the checks after reuse can show
    // that release drops both.
    a->outerScope = a;
    ZLObject_AddRealProperty(a, "p", 1, 7);
    ZLObject_Release(a);
    // Release takes the object out of the slot table, hence -1, and puts it in the pool.
    EXPECT_EQ(a->tableIndex, -1);
    EXPECT_EQ(ZLObject_PoolSize(), 1);
    ZLObjectBase* b = ZLObject_New(3, VALUE_UNDEFINED);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->slotCount, 3);
    // Asking for 3 slots keeps the array of 8 and lowers only the count; the request for 12
    // further down exceeds 8, so the array has to grow.
    EXPECT_EQ(b->slotCapacity, 8);
    EXPECT_EQ(Value_Kind(b->slots[2]), uint32_t(VALUE_UNDEFINED));   // kind 5 leaves the release's undefined
    EXPECT_EQ(b->outerScope, nullptr);
    EXPECT_EQ(b->vars->count, 0);
    ZLObject_Release(b);
    ZLObjectBase* c = ZLObject_New(12, VALUE_UNSET);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->slotCapacity, 12);
    // The requested kind must reach all 12 slots, the eight reused ones as well as the four added.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(Value_Kind(c->slots[i]), uint32_t(VALUE_UNSET)) << i;
    ZLObject_Release(c);
}

TEST_F(PoolFixture, slot_table_grows_by_half_and_reuses_the_freed_index_first)
{
    int32_t startCount = g_ObjectSlotTable.count;
    // One object is made before the loop because the table may not exist yet, and its count and
    // capacity would then say nothing.
    std::vector<ZLObjectBase*> objects{ZLObject_New(0, VALUE_UNDEFINED)};
    while (g_ObjectSlotTable.count < g_ObjectSlotTable.capacity) objects.push_back(ZLObject_New(0, VALUE_UNDEFINED));
    int32_t capacity = g_ObjectSlotTable.capacity;
    objects.push_back(ZLObject_New(0, VALUE_UNDEFINED));
    // The table was exactly full, so this one extra object forces a single growth step.
    EXPECT_EQ(g_ObjectSlotTable.capacity, capacity * 3 / 2);
    // An earlier test may already have enlarged the table, so the step from 128 to 192 is checked
    // only when it starts there.
    if (capacity == 128) {
        EXPECT_EQ(g_ObjectSlotTable.capacity, 192);
    }
    // Read before the release, which sets tableIndex to -1.
    int32_t freed = objects[3]->tableIndex;
    ZLObject_Release(objects[3]);
    ZLObjectBase* again = ZLObject_New(0, VALUE_UNDEFINED);
    EXPECT_EQ(again->tableIndex, freed);
    objects[3] = again;
    for (ZLObjectBase* o : objects) ZLObject_Release(o);
    EXPECT_EQ(g_ObjectSlotTable.count, startCount);
}

// The slot a new object takes is the first empty one from the last freed or taken slot on,
// wrapping round: the same as walking the table, but without the walk, so a low slot freed
// while many objects live does not make every later object scan the full table.
TEST_F(PoolFixture, new_objects_take_the_slots_a_walk_from_the_last_touched_slot_would_find)
{
    ZLObject_Release(ZLObject_New(0, VALUE_UNDEFINED));   // the table exists from here on
    int32_t startCount = g_ObjectSlotTable.count;
    std::vector<ZLObjectBase*> live;
    std::vector<bool> taken(size_t(g_ObjectSlotTable.capacity), false);
    // Slots may already be occupied when the test starts, so the model copies the real occupancy
    // instead of assuming an empty table.
    for (int32_t i = 0; i < g_ObjectSlotTable.capacity; ++i) taken[size_t(i)] = g_ObjectSlotTable.slots && g_ObjectSlotTable.slots[i];
    int32_t model = g_ObjectSlotTable.nextFree;
    uint32_t seed = 12345;
    // A fixed seed makes a failing round repeatable. The low eight bits are dropped because the
    // low bits of such a generator repeat after short periods, which would spoil the remainders
    // taken below.
    auto next = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (int round = 0; round < 20000; ++round) {
        // About two rounds in three create an object, so the live set keeps growing and the table
        // has to grow several times during the run.
        if (live.empty() || next() % 3 != 0) {
            // The model: walk from `model`, wrapping, to the first empty slot (the table grows
            // by half when full, so the walk then finds the first new slot).
            size_t capacity = taken.size();
            size_t count = size_t(std::count(taken.begin(), taken.end(), true));
            if (count >= capacity) taken.resize(capacity * 3 / 2, false);
            size_t at = size_t(model < 0 ? 0 : model);
            while (taken[at % taken.size()]) ++at;
            at %= taken.size();
            ZLObjectBase* o = ZLObject_New(0, VALUE_UNDEFINED);
            ASSERT_EQ(o->tableIndex, int32_t(at)) << "round " << round;
            taken[at] = true;
            // The slot just taken is full, so the next walk steps past it unless a release moves
            // the start.
            model = int32_t(at);
            live.push_back(o);
        } else {
            size_t pick = next() % live.size();
            int32_t index = live[pick]->tableIndex;
            ZLObject_Release(live[pick]);
            live.erase(live.begin() + std::ptrdiff_t(pick));
            taken[size_t(index)] = false;
            // The walk restarts at the freed slot, so a new object made right after this release
            // gets the same index back.
            model = index;
        }
    }
    EXPECT_EQ(g_ObjectSlotTable.capacity, int32_t(taken.size()));
    for (ZLObjectBase* o : live) ZLObject_Release(o);
    EXPECT_EQ(g_ObjectSlotTable.count, startCount);
}

TEST_F(PoolFixture, marking_follows_object_slots_once_and_skips_accessor_references_in_named_variables)
{
    ZLObjectBase* a = ZLObject_New(1, VALUE_UNDEFINED);
    ZLObjectBase* b = ZLObject_New(1, VALUE_UNDEFINED);
    ZLObjectBase* viaSlot = ZLObject_New(0, VALUE_UNDEFINED);
    ZLObjectBase* viaName = ZLObject_New(0, VALUE_UNDEFINED);
    ZLObjectBase* viaAccessorName = ZLObject_New(0, VALUE_UNDEFINED);
    a->slots[0].obj = b; a->slots[0].kind = VALUE_OBJECT;
    b->slots[0].obj = a; b->slots[0].kind = VALUE_OBJECT;   // a cycle
    ZLObject_AddObjectProperty(b, "child", viaName, 7);
    RValue accessor;
    accessor.obj = viaAccessorName; accessor.flags = 0; accessor.kind = VALUE_ACCESSOR;
    ZLObject_AddValueProperty(a, "acc", accessor, 7);
    ZLObjectBase* holder = ZLObject_New(1, VALUE_UNDEFINED);
    // An accessor reference is followed when it sits in a slot, unlike the one stored under the
    // name "acc", so viaSlot is marked and viaAccessorName is not.
    holder->slots[0].obj = viaSlot; holder->slots[0].kind = VALUE_ACCESSOR;

    // One byte for each slot table index. It is sized after the last object is made, since making
    // objects can enlarge the table.
    std::vector<uint8_t> marks(size_t(g_ObjectSlotTable.capacity), 0);
    ++g_MarkPass;
    ZLObject_Mark(a, marks.data(), int32_t(marks.size()));
    ZLObject_Mark(holder, marks.data(), int32_t(marks.size()));
    EXPECT_EQ(marks[size_t(a->tableIndex)], 1);
    EXPECT_EQ(marks[size_t(b->tableIndex)], 1);
    EXPECT_EQ(marks[size_t(viaName->tableIndex)], 1);
    EXPECT_EQ(marks[size_t(viaSlot->tableIndex)], 1);
    EXPECT_EQ(marks[size_t(viaAccessorName->tableIndex)], 0);
    EXPECT_EQ(a->markWord, g_MarkPass);
    // Marked in this pass: a second call changes nothing.
    marks[size_t(b->tableIndex)] = 0;
    ZLObject_Mark(a, marks.data(), int32_t(marks.size()));
    EXPECT_EQ(marks[size_t(b->tableIndex)], 0);

    // The slot links are cut first, so that releasing one object cannot reach another through a
    // slot.
    a->slots[0].kind = b->slots[0].kind = holder->slots[0].kind = VALUE_UNDEFINED;
    for (ZLObjectBase* o : {a, b, viaSlot, viaName, viaAccessorName, holder}) ZLObject_Release(o);
}

TEST_F(PoolFixture, a_long_chain_marks_without_running_out_of_stack)
{
    std::vector<ZLObjectBase*> chain;
    for (int i = 0; i < 200000; ++i) {
        // Made with new and not through ZLObject_New, so these objects are deleted at the end
        // instead of released to the pool.
        ZLObjectBase* o = new ZLObjectBase(1, VALUE_UNDEFINED);
        if (!chain.empty()) { chain.back()->slots[0].obj = o; chain.back()->slots[0].kind = VALUE_OBJECT; }
        chain.push_back(o);
    }
    ++g_MarkPass;
    // No mark array is passed, so markWord alone shows the result: the last object carries the
    // pass only if all 199999 links were followed. One nested call for each link could exhaust the
    // stack.
    ZLObject_Mark(chain.front(), nullptr, 0);
    EXPECT_EQ(chain.back()->markWord, g_MarkPass);
    for (ZLObjectBase* o : chain) { o->slots[0].kind = VALUE_UNDEFINED; delete o; }
}

TEST_F(PoolFixture, properties_of_each_kind_and_a_closed_object)
{
    ZLObjectBase* o = ZLObject_New(0, VALUE_UNDEFINED);
    ZLObject_AddBoolProperty(o, "b", true, 1);
    ZLObject_AddIntProperty(o, "i", 7, 2);
    ZLObject_AddStringProperty(o, "s", "text", 4);
    ZLObject_AddNullProperty(o, "n", 6);
    // Copies the stored value and does not check for a missing name, so it may be used only for
    // properties known to exist.
    auto value = [&](const char* name) { return o->vars->FindByName(name)->value; };
    EXPECT_EQ(value("b").real, 1.0);
    // The last argument of the Add functions ends up as the flags of the stored value.
    EXPECT_EQ(value("b").flags, 1u);
    EXPECT_EQ(Value_Kind(value("i")), uint32_t(VALUE_REAL));
    EXPECT_EQ(value("i").real, 7.0);
    EXPECT_STREQ(Value_GetCString(value("s")), "text");
    EXPECT_EQ(Value_Kind(value("n")), uint32_t(VALUE_NULL));
    EXPECT_TRUE(ZLObject_IsExtensible(o));
    // Storing false under this name closes the object; until then the property is absent and the
    // object counts as extensible.
    ZLObject_AddBoolProperty(o, "[[Extensible]]", false, 0);
    EXPECT_FALSE(ZLObject_IsExtensible(o));
    ZLObject_AddRealProperty(o, "late", 1, 7);
    // A closed object refuses changes as well as additions: "i" keeps 7 and does not become 9.
    ZLObject_AddRealProperty(o, "i", 9, 7);
    EXPECT_EQ(o->vars->FindByName("late"), nullptr);
    EXPECT_EQ(value("i").real, 7.0);
    ZLObject_Release(o);
}

TEST_F(PoolFixture, a_value_property_shares_an_array_and_owns_it_when_unowned)
{
    ZLObjectBase* o = ZLObject_New(0, VALUE_UNDEFINED);
    RValue array = Value_Undefined();
    // Writing an element into an undefined value turns it into an array with a single reference.
    Value_SetIndexed(array, Value_Real(1), Array_PackIndex(0, 0));
    RefCountedArray* record = array.arr;
    // Clearing the owner sets up the unowned case, in which the stored property has to become the
    // owner.
    record->owner = nullptr;
    ZLObject_AddValueProperty(o, "arr", array, 7);
    // This must be a reference: the owner is compared with the address of the value inside the
    // variable, and a copy would have another address.
    RValue& stored = o->vars->FindByName("arr")->value;
    EXPECT_EQ(stored.arr, record);
    EXPECT_EQ(record->refCount, 2);
    EXPECT_EQ(record->owner, &stored);
    RValue v3;
    v3.v64 = 77; v3.flags = 0; v3.kind = VALUE_VEC3;
    ZLObject_AddValueProperty(o, "v", v3, 7);
    EXPECT_EQ(o->vars->FindByName("v")->value.v64, 0);   // kept kind, no payload
    ZLObject_Release(o);
    // Releasing the object gives back the property's share, which leaves the one held by the local
    // value.
    EXPECT_EQ(record->refCount, 1);
    Value_Release(array);
}

TEST_F(PoolFixture, iterator_visits_every_named_variable_once)
{
    CVariableList list;
    for (int id : {1, 65, 2, 63, 129}) list.SetValue(id, ARRAY_INDEX_NONE, Value_Real(id));
    VariableListIterator it;
    VariableListIterator_Begin(it, &list);
    std::vector<int> seen;
    while (VariableListNode* node = VariableListIterator_Next(it)) seen.push_back(node->key.v32);
    // The order fits 64 buckets visited from low to high with the newest entry first: 1, 65 and
    // 129 all leave 1 when divided by 64, so they come out as 129, 65, 1, ahead of 2 and 63.
    EXPECT_EQ(seen, (std::vector<int>{129, 65, 1, 2, 63}));
    EXPECT_EQ(VariableListIterator_Next(it), nullptr);
}

}  // namespace
