/*
 * Builds a small world of instances and a globals object, then checks how a variable id and a
 * target are turned into a stored value. User ids begin at 100000 and lead to a slot, a named list
 * entry or a scope property; lower ids go to registered built-ins. The fixture enters instances in
 * the id table and the room list, and the tests then mark them deactivated or destroyed to see
 * which ones a target still reaches. Later tests cover globals, callable objects, the scope chain
 * and saves. Much of this state is global, so teardown has to undo it.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "../core/error_capture.h"
#include "core/array.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "files/buffer.h"
#include "image_builder.h"
#include "script/js_call.h"
#include "world/command_line.h"
#include "world/instance.h"
#include "world/instance_variables.h"
#include "world/script_object.h"
#include "support/headless_boxes.h"

namespace {

constexpr int32_t NONE = ARRAY_INDEX_NONE;
// The size of both the instance name table and each instance's slot array, so ids from 100000 +
// SLOTS on have no slot of their own.
constexpr int SLOTS = 4;

// A room of instances (entered in the id table and the room list) and the globals object.
struct WorldFixture : ::testing::Test {
    // The owner of the instances. The id table and the room list refer to the same objects by
    // pointer.
    std::vector<std::unique_ptr<CInstance>> instances;

    void SetUp() override
    {
        Variable_SetFormatVersion(15);
        // Three global slots, to match the object made below, and four instance slots. Instance
        // slots 2 and 3 get no name, which the lookups of an empty slot rely on.
        Variable_SetNameTableSizes(3, SLOTS);
        Variable_AddName("score", TARGET_GLOBAL, 0);
        Variable_AddName("lives", TARGET_GLOBAL, 1);
        Variable_AddName("show_debug_message", TARGET_GLOBAL, 2);
        Variable_AddName("hp", TARGET_SELF, 0);
        Variable_AddName("name", TARGET_SELF, 1);
        g_GlobalObject = ZLObject_New(3, VALUE_UNSET);
        // The scope chain starts at the globals; tests that put an inner scope in front must set
        // this back before releasing it.
        g_GlobalScope = g_GlobalObject;
    }
    void TearDown() override
    {
        // The ids are read from the instances, so they must leave the table before the instances
        // are destroyed.
        for (auto& instance : instances) InstanceHash_Remove(instance->id);
        instances.clear();
        InstanceList_Clear();
        g_ObjectEntryList.clear();
        g_ActivationList.clear();
        ZLObject_Release(g_GlobalObject);
        g_GlobalObject = g_GlobalScope = nullptr;
        Variable_Shutdown();
        Variable_ClearNames();
    }
    // The returned pointer stays good when more instances are made, since a growing vector moves
    // the unique_ptrs and not the instances they own.
    CInstance* Make(int32_t id, int32_t object, double hp)
    {
        instances.push_back(std::make_unique<CInstance>(id, object, SLOTS));
        CInstance* instance = instances.back().get();
        // Slot 0 is "hp", variable id 100000, the one read and written by the target tests.
        instance->slots[0] = Value_Real(hp);
        // Lookups by instance id use this table, while walks over an object or over all instances
        // use the room list, so an instance needs both entries.
        InstanceHash_Add(id, instance);
        InstanceList_Append(instance);
        return instance;
    }
    static double Real(const RValue& v) { return v.real; }
};

double ReadOn(int32_t target, int32_t id, bool* ok = nullptr)
{
    RValue out = Value_Undefined();
    bool result = Variable_GetOnTarget(target, id, NONE, out);
    if (ok) *ok = result;
    // -999 marks an output that was not a real, so a read that found nothing cannot pass for a
    // stored 0.
    double d = Value_Kind(out) == VALUE_REAL ? out.real : -999;
    Value_Release(out);
    return d;
}

TEST_F(WorldFixture, names_by_scope_and_id)
{
    // Takes over slot 2 from "show_debug_message". The result is the variable id, 100000 + 2,
    // whereas the Find calls below return the bare slot.
    EXPECT_EQ(Variable_AddName("x", TARGET_GLOBAL, 2), 100002);
    // The scope decides which table an id is looked up in: 100000 is "score" among the globals but
    // "hp" for an instance.
    struct Case { const char* code; int32_t scope; int32_t id; const char* name; } cases[] = {
        {nullptr, TARGET_GLOBAL, 100002, "x"},
        {nullptr, TARGET_GLOBAL, 100000, "score"},
        {nullptr, TARGET_SELF, 100001, "name"},
        {nullptr, TARGET_INSTANCE_NAMES, 100000, "hp"},
        {nullptr, TARGET_SCOPE_CHAIN, 100000, "hp"},
        {nullptr, 100005, 100000, "hp"},                 // an instance id names instance variables
        {nullptr, 5, 100000, "<unknown variable>"},      // an object index names nothing
        {nullptr, TARGET_SELF, 100009, "<unknown variable>"},
        {nullptr, TARGET_SELF, 100003, "<unknown variable>"},   // an empty slot
        {nullptr, TARGET_GLOBAL, 99999, "<unknown built-in variable>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Variable_GetName(c.code, c.scope, c.id), c.name) << c.scope << " " << c.id;
    EXPECT_EQ(Variable_FindGlobalName("lives"), 1);
    EXPECT_EQ(Variable_FindInstanceName("name"), 1);
    EXPECT_EQ(Variable_FindInstanceName("Name"), -1);
    // Built-in names cannot be added this way, and the refusal is -1.
    EXPECT_EQ(Variable_AddName("nope", TARGET_BUILTIN, 0), -1);
}

TEST_F(WorldFixture, a_renamed_slot_leaves_the_old_name_to_the_next_slot_holding_it)
{
    // The lookups give the lowest slot holding the name; renaming that slot hands the name on.
    Variable_SetNameTableSizes(4, 4);
    // "a" first holds slots 0, 2 and 3. The last step gives slot 0 to "c", so the lookup of "a"
    // must move on to slot 2 and not fail.
    struct Step { const char* name; int32_t slot; } steps[] = {{"a", 0}, {"a", 2}, {"b", 1}, {"a", 3}, {"c", 0}};
    for (const Step& s : steps) {
        Variable_AddName(s.name, TARGET_GLOBAL, s.slot);
        Variable_AddName(s.name, TARGET_SELF, s.slot);
    }
    struct Case { const char* name; int32_t slot; } cases[] = {{"a", 2}, {"b", 1}, {"c", 0}, {"d", -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Variable_FindGlobalName(c.name), c.slot) << c.name;
        EXPECT_EQ(Variable_FindInstanceName(c.name), c.slot) << c.name;
    }
    // Renaming the last holder forgets the name.
    Variable_AddName("e", TARGET_GLOBAL, 2);
    // Slots 2 and 3 were the last ones named "a". Now "e" holds both, and the lower one answers.
    Variable_AddName("e", TARGET_GLOBAL, 3);
    EXPECT_EQ(Variable_FindGlobalName("a"), -1);
    EXPECT_EQ(Variable_FindGlobalName("e"), 2);
}

// Local names are kept per function: index 1 is "j" in one function and unknown in the other,
// which has a single local.
TEST_F(WorldFixture, local_names_come_from_the_functions_chunk_by_code_name)
{
    ImageBuilder image;
    uint32_t codeA = image.Text("gml_Script_a"), codeB = image.Text("gml_Script_b");
    uint32_t i = image.Text("i"), j = image.Text("j"), k = image.Text("k");
    // The chunk begins with the number of functions. `start` is the offset of that word, so start
    // + 4 is the first function's count of locals and start + 8 the offset of its name.
    uint32_t start = image.Word(2);
    // One function: count of locals, name, then pairs of index and name. Index 1 becomes variable
    // id 100001.
    image.Word(2); image.Word(codeA); image.Word(0); image.Word(i); image.Word(1); image.Word(j);
    image.Word(1); image.Word(codeB); image.Word(0); image.Word(k);
    uint32_t end = image.Here();
    ASSERT_TRUE(Variable_LoadLocalNames(image.bytes.data(), image.bytes.size(), start, end));
    EXPECT_STREQ(Variable_GetName("gml_Script_a", TARGET_LOCAL, 100001), "j");
    EXPECT_STREQ(Variable_GetName("gml_Script_b", TARGET_LOCAL_NAMED, 100000), "k");
    EXPECT_STREQ(Variable_GetName("gml_Script_b", TARGET_LOCAL, 100001), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName("gml_Script_c", TARGET_LOCAL, 100000), "<unknown variable>");
    // A count running past the chunk and a name outside the image are refused.
    image.Patch(start + 4, 1000);
    EXPECT_FALSE(Variable_LoadLocalNames(image.bytes.data(), image.bytes.size(), start, end));
    // The count is put right again so that the bad name offset alone can cause the next refusal.
    image.Patch(start + 4, 2);
    image.Patch(start + 8, 0xFFFFFF);
    EXPECT_FALSE(Variable_LoadLocalNames(image.bytes.data(), image.bytes.size(), start, end));
}

// Format 14 gives one numbering to all user variables, so an id has the same name in whatever
// scope it is asked for. FindOrAdd hands out the next number for a new name; FindUser just looks
// and answers -1.
TEST_F(WorldFixture, old_format_names_every_user_variable_in_order_of_first_use)
{
    Variable_SetFormatVersion(14);
    int32_t a = Variable_FindOrAdd("alpha");
    EXPECT_EQ(Variable_FindOrAdd("beta"), a + 1);
    EXPECT_EQ(Variable_FindOrAdd("alpha"), a);
    EXPECT_EQ(Variable_FindUser("beta"), a + 1);
    EXPECT_EQ(Variable_FindUser("gamma"), -1);
    EXPECT_STREQ(Variable_GetName(nullptr, 5, a + 1), "beta");   // any scope
    EXPECT_STREQ(Variable_GetName(nullptr, TARGET_SELF, a + 50), "<unknown variable>");
}

// The old content of `out` is released before it is overwritten, as the caller may pass in a value
// that holds a reference.
static bool GetX(CInstance* self, int32_t, RValue* out) { Value_Release(*out); *out = Value_Real(self ? self->id : -1); return true; }
static double s_set = 0;
static bool SetY(CInstance*, int32_t, RValue* in) { s_set = in->real; return true; }

TEST_F(WorldFixture, built_in_variables_read_through_getters_and_refuse_writes_without_setter)
{
    // Built-in ids are the order of registration, so "x" is 0 and "y" is 1, far below the user
    // ids.
    Variable_RegisterBuiltIn("x", GetX, nullptr);
    Variable_RegisterBuiltIn("y", GetX, SetY);
    EXPECT_EQ(Variable_FindBuiltIn("y"), 1);
    EXPECT_EQ(Variable_FindId("y"), 1);
    EXPECT_EQ(Variable_FindBuiltIn("z"), -1);
    CInstance* self = Make(100010, 0, 1);
    RValue out = Value_Undefined();
    EXPECT_TRUE(Variable_GetById(self, 0, NONE, out));
    EXPECT_EQ(out.real, 100010);
    // "x" has no setter, which makes it read-only: the write is refused and the caller learns it
    // from the return value.
    EXPECT_FALSE(Variable_SetById(self, 0, NONE, Value_Real(5)));
    EXPECT_TRUE(Variable_SetById(self, 1, NONE, Value_Real(5)));
    EXPECT_EQ(s_set, 5);
    EXPECT_FALSE(Variable_GetById(self, 7, NONE, out));   // beyond the registered count
}

// A struct made self (by with or a method call) holds slots only: an instance variable read or
// written on it is refused instead of reaching past the struct for an instance's field, and a
// game-wide built-in still answers.
TEST_F(WorldFixture, built_in_instance_variables_refuse_a_script_object_as_self)
{
    Variable_RegisterInstanceBuiltIns();
    ZLObjectBase* object = ZLObject_New(1, VALUE_UNSET);
    auto* self = static_cast<CInstance*>(object);
    RValue out = Value_Undefined();
    for (const char* name : {"x", "depth", "alarm", "image_index", "sprite_index", "path_position"}) {
        const int32_t id = Variable_FindBuiltIn(name);
        // Stops at a name that is not registered, because an id of -1 would be refused too and the
        // checks below would pass for the wrong reason.
        ASSERT_GE(id, 0) << name;
        EXPECT_FALSE(Variable_GetById(self, id, NONE, out)) << name;
        // "alarm" is written with an index and the others without, so the refusal comes from the
        // kind of self and not from a missing index.
        EXPECT_FALSE(Variable_SetById(self, id, name == std::string("alarm") ? 0 : NONE, Value_Real(5))) << name;
    }
    EXPECT_TRUE(Variable_GetById(self, Variable_FindBuiltIn("async_load"), NONE, out));
    Value_Release(out);
    ZLObject_Release(object);
}

// Each refused registration shows the error box (whose text a headless run writes to the
// standard error), not a console line.
TEST_F(WorldFixture, registering_more_than_500_built_in_variables_is_ignored)
{
    HeadlessBoxes boxes;
    const std::string shown = boxes.Shown([] {
        // v0 to v499 fill the table, and v500 to v504 are turned away, one message each.
        for (int i = 0; i < 505; ++i) Variable_RegisterBuiltIn(("v" + std::to_string(i)).c_str(), GetX, nullptr);
    });
    EXPECT_EQ(Variable_BuiltInCount(), 500);
    EXPECT_EQ(Variable_FindBuiltIn("v500"), -1);
    std::string expected;
    for (int i = 0; i < 5; ++i) expected += "INTERNAL ERROR: Adding too many variables\n";
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(boxes.console.find("too many"), std::string::npos) << boxes.console;
}

// Each instance answers from its own storage for the same id, whether the value lies in a slot or
// in the named list.
TEST_F(WorldFixture, self_and_other_keep_their_own_slots_and_named_variables)
{
    CInstance* self = Make(100001, 0, 10);
    CInstance* other = Make(100002, 0, 20);
    RValue out = Value_Undefined();
    EXPECT_TRUE(Variable_GetById(other, 100000, NONE, out));
    EXPECT_EQ(out.real, 20);
    // Slot 0 held the plain number 10 until now; an indexed write is accepted on it all the same.
    EXPECT_TRUE(Variable_SetById(self, 100000, Array_PackIndex(0, 2), Value_Real(7)));
    EXPECT_TRUE(Variable_GetById(self, 100000, Array_PackIndex(0, 2), out));
    EXPECT_EQ(out.real, 7);
    // A slot beyond the instance's array lives in its named list.
    EXPECT_TRUE(Variable_SetById(self, 100000 + SLOTS + 3, NONE, Value_Real(3)));
    ASSERT_NE(self->vars, nullptr);
    // Id 100007 is slot 7, past the four slots, so it becomes the one node in a list that belongs
    // to this instance.
    EXPECT_EQ(self->vars->count, 1);
    EXPECT_TRUE(Variable_GetById(self, 100000 + SLOTS + 3, NONE, out));
    EXPECT_EQ(out.real, 3);
    EXPECT_TRUE(Variable_GetById(other, 100000 + SLOTS + 3, NONE, out));
    // The other instance never got this variable. The read still succeeds and gives 0, since unset
    // variables are not an error here.
    EXPECT_EQ(out.real, 0);
    Value_Release(out);
}

TEST_F(WorldFixture, all_instances_read_the_first_active_one)
{
    CInstance* first = Make(100001, 0, 1);
    Make(100002, 1, 2);
    // Either mark takes the first instance out of the running, and the read then falls to the
    // second, whose hp is 2. The flags are tried one at a time so that each is proved on its own.
    first->deactivated = true;
    EXPECT_EQ(ReadOn(TARGET_ALL, 100000), 2);
    first->deactivated = false;
    first->destroyed = true;
    EXPECT_EQ(ReadOn(TARGET_ALL, 100000), 2);
}

TEST_F(WorldFixture, targets_that_find_nothing_answer_false_with_the_unset_flag)
{
    // The only instance is destroyed, so neither its id, nor its object 0, nor the target for all
    // instances may find it.
    Make(100001, 0, 1)->destroyed = true;
    for (int32_t target : std::initializer_list<int32_t>{TARGET_ALL, 100001, 100099, 0, 3, TARGET_NOONE, TARGET_SELF, -14}) {
        bool ok = true;
        // Cleared for each target, or a flag left by the one before would hide a target that fails
        // without setting it.
        g_IndexError.unset = false;
        ReadOn(target, 100000, &ok);
        EXPECT_FALSE(ok) << target;
        EXPECT_TRUE(g_IndexError.unset) << target;
    }
}

TEST_F(WorldFixture, instance_ids_ignore_deactivation_and_objects_fall_back_to_changed_lists)
{
    CInstance* a = Make(100001, 0, 1);
    a->deactivated = true;
    // An instance id reaches a deactivated instance, while its object index does not.
    EXPECT_EQ(ReadOn(100001, 100000), 1);
    EXPECT_EQ(ReadOn(0, 100000), -999);   // the only instance of object 0 is deactivated
    // An instance that changed into object 5 this step is found before its lists are rebuilt.
    CInstance* changed = Make(100002, 2, 7);
    g_ObjectEntryList.push_back(changed);
    // Changes the field alone. No list for object 5 has the instance yet, so just the pending list
    // can lead to it.
    changed->objectIndex = 5;
    EXPECT_EQ(ReadOn(5, 100000), 7);
    // Emptied first, so that the second read is answered by the activation list alone.
    g_ObjectEntryList.clear();
    g_ActivationList.push_back(changed);
    EXPECT_EQ(ReadOn(5, 100000), 7);
}

TEST_F(WorldFixture, setting_on_targets_writes_every_match)
{
    CInstance* a = Make(100001, 0, 1);
    CInstance* b = Make(100002, 0, 2);
    CInstance* c = Make(100003, 1, 3);
    b->deactivated = true;
    // Object 0 has two instances, but the deactivated one keeps its 2.
    EXPECT_TRUE(Variable_SetOnTarget(0, 100000, NONE, Value_Real(50)));
    EXPECT_EQ(a->slots[0].real, 50);
    EXPECT_EQ(b->slots[0].real, 2);
    EXPECT_EQ(c->slots[0].real, 3);
    EXPECT_TRUE(Variable_SetOnTarget(TARGET_ALL, 100000, NONE, Value_Real(60)));
    EXPECT_EQ(a->slots[0].real, 60);
    EXPECT_EQ(b->slots[0].real, 2);
    EXPECT_EQ(c->slots[0].real, 60);
    // Named by its id, the deactivated instance is written after all, the same rule as for
    // reading.
    EXPECT_TRUE(Variable_SetOnTarget(100002, 100000, NONE, Value_Real(70)));
    EXPECT_EQ(b->slots[0].real, 70);
}

TEST_F(WorldFixture, setting_on_a_target_without_instances_is_the_runtime_error)
{
    ErrorCapture errors;
    Make(100001, 0, 1);
    // The text says "object index" even when the target is an instance id such as 100050.
    struct Case { int32_t target; const char* text; } cases[] = {
        {7, "Unable to find any instance for object index '7'"},
        {100050, "Unable to find any instance for object index '100050'"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Variable_SetOnTarget(c.target, 100000, NONE, Value_Real(1)));
        EXPECT_EQ(errors.Last(), c.text);
    }
    size_t before = errors.Count();
    // Setting on no one fails as well but raises no error, so the number of errors must stay as it
    // was.
    EXPECT_FALSE(Variable_SetOnTarget(TARGET_NOONE, 100000, NONE, Value_Real(1)));   // quietly
    EXPECT_EQ(errors.Count(), before);
}

// These calls take a bare slot number, not a variable id: slot 0 here is what id 100000 means
// elsewhere. Instead of raising an error when nothing matches, they return false.
TEST_F(WorldFixture, slot_access_works_on_value_slots_and_reports_nothing)
{
    CInstance* a = Make(100001, 3, 1);
    CInstance* b = Make(100002, 3, 2);
    b->deactivated = true;
    RValue out = Value_Undefined();
    EXPECT_TRUE(Variable_GetSlotOnTarget(3, 0, NONE, out));
    EXPECT_EQ(out.real, 1);
    EXPECT_TRUE(Variable_GetSlotOnInstanceId(100002, 0, NONE, out));
    EXPECT_EQ(out.real, 2);
    EXPECT_FALSE(Variable_GetSlotOnObject(9, 0, NONE, out));
    // Valid slots are 0 to 3, so 4 is the first one past the end and must not be read.
    EXPECT_FALSE(Variable_GetSlotOnTarget(3, SLOTS, NONE, out));   // past the slots
    EXPECT_TRUE(Variable_SetSlotOnTarget(100002, 1, NONE, Value_Real(8)));   // deactivated, by id
    EXPECT_EQ(b->slots[1].real, 8);
    EXPECT_TRUE(Variable_SetSlotOnTarget(3, 1, NONE, Value_Real(9)));
    EXPECT_EQ(a->slots[1].real, 9);
    // The write through object 3 passed over the deactivated instance, which keeps the 8 it was
    // given by id.
    EXPECT_EQ(b->slots[1].real, 8);
    EXPECT_FALSE(Variable_SetSlotOnTarget(4, 1, NONE, Value_Real(9)));
}

TEST_F(WorldFixture, target_object_names_for_error_texts)
{
    EXPECT_STREQ(Variable_TargetObjectName(TARGET_NOONE), "<unknown_object>");
    g_IndexError.unset = false;
    // With no instance in the room there is no object to name, so the placeholder comes back and
    // the unset flag is raised.
    EXPECT_STREQ(Variable_TargetObjectName(TARGET_ALL), "<unknown_object>");
    EXPECT_TRUE(g_IndexError.unset);
}

TEST_F(WorldFixture, globals_live_in_the_global_slots_with_new_ones_writable)
{
    RValue out = Value_Undefined();
    EXPECT_TRUE(Variable_SetGlobal(100000, NONE, Value_Real(12)));
    // The first store into an unset slot gives it the attributes of an ordinary variable.
    EXPECT_EQ(g_GlobalObject->slots[0].flags, uint32_t(VALUE_FLAGS_VARIABLE));
    // Leaves out the writable bit. The next store still succeeds, so this path does not check that
    // bit, and it must not put the default attributes back either.
    g_GlobalObject->slots[0].flags = VALUE_FLAG_ENUMERABLE;
    EXPECT_TRUE(Variable_SetGlobal(100000, NONE, Value_Real(13)));
    EXPECT_EQ(g_GlobalObject->slots[0].flags, uint32_t(VALUE_FLAG_ENUMERABLE));   // kept
    EXPECT_TRUE(Variable_GetGlobal(100000, NONE, out));
    EXPECT_EQ(out.real, 13);
    // Unset, no property, no built-in: a failure when the game makes that an error, else 0.
    g_UnsetVariableIsError = true;
    // Id 100001 is "lives", which has a name but was never given a value.
    EXPECT_FALSE(Variable_GetGlobal(100001, NONE, out));
    g_UnsetVariableIsError = false;
    EXPECT_TRUE(Variable_GetGlobal(100001, NONE, out));
    EXPECT_EQ(Value_Kind(out), uint32_t(VALUE_REAL));
    EXPECT_EQ(out.real, 0.0);
}

// The kinds of the three arguments a built-in of three was given.
static uint32_t s_echoKinds[3];
// Reads three arguments without looking at the count it is given, so the caller has to supply a
// full set.
static void BuiltinEchoKinds(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    for (int i = 0; i < 3; ++i) s_echoKinds[i] = Value_Kind(args[i]);
    result = Value_Real(1);
}

// Global slot 2 carries the name of a registered function and was never set. Reading it makes an
// object whose hidden property holds the function pointer, so game code can pass the function
// around as a value.
TEST_F(WorldFixture, an_unset_global_named_like_a_built_in_function_reads_as_a_callable_object)
{
    Function_Add("show_debug_message", BuiltinEchoKinds, 3, false);
    RValue out = Value_Undefined();
    ASSERT_TRUE(Variable_GetGlobal(100002, NONE, out));
    ASSERT_EQ(Value_Kind(out), uint32_t(VALUE_OBJECT));
    VariableListNode* call = out.obj->vars->FindByName("[[Call_Cpp]]");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->value.ptr, reinterpret_cast<void*>(&BuiltinEchoKinds));
    // Called through the object with fewer arguments than it takes, it sees the missing ones
    // as undefined, as a call by name does, and not what lies past the given ones.
    RValue given[3] = {Value_Real(5), Value_Real(6), Value_Real(7)};
    // All three elements of `given` are reals but just one is passed. If the call read past its
    // argument count, the kinds recorded would be real and not undefined.
    RValue result = Value_Undefined();
    EXPECT_EQ(JS_Call(nullptr, result, out.obj, 1, given), 0);
    EXPECT_EQ(result.real, 1);
    EXPECT_EQ(s_echoKinds[0], uint32_t(VALUE_REAL));
    EXPECT_EQ(s_echoKinds[1], uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(s_echoKinds[2], uint32_t(VALUE_UNDEFINED));
    // The read handed over a new object, and the test has to release it.
    ZLObject_Release(out.obj);
    // The fixture does not empty the function table, so a function left here would stay known to
    // later tests.
    Function_FreeAll();
}

TEST_F(WorldFixture, scope_chain_reads_innermost_first_and_writes_where_found)
{
    ZLObjectBase* inner = ZLObject_New(SLOTS, VALUE_UNSET);
    // Lookups go from `inner` to the globals through this link.
    inner->outerScope = g_GlobalObject;
    g_GlobalScope = inner;
    // The globals hold "hp" as a named property and not in a slot, so the chain can match it by
    // name only, through the instance name of id 100000.
    ZLObject_AddRealProperty(g_GlobalObject, "hp", 5, VALUE_FLAGS_VARIABLE);   // "hp" is slot 0 of instances
    RValue out = Value_Undefined();
    EXPECT_TRUE(Variable_GetFromScope(100000, NONE, out));
    EXPECT_EQ(out.real, 5);
    EXPECT_TRUE(Variable_SetInScope(100000, NONE, Value_Real(6)));   // the outer property takes it
    // `inner` has a slot 0 that could have taken the value. It must stay unset, or it would hide
    // the outer property from then on.
    EXPECT_EQ(Value_Kind(inner->slots[0]), uint32_t(VALUE_UNSET));
    EXPECT_EQ(g_GlobalObject->vars->FindByName("hp")->value.real, 6);
    // A name found nowhere becomes a variable of the innermost scope, readable again.
    ZLObjectBase* bare = ZLObject_New(0, VALUE_UNSET);
    bare->outerScope = g_GlobalObject;
    g_GlobalScope = bare;
    // `bare` has no slots at all, so the new variable "name" has to be kept by name in its list.
    EXPECT_TRUE(Variable_SetInScope(100001, NONE, Value_Real(4)));
    EXPECT_TRUE(Variable_GetFromScope(100001, NONE, out));
    EXPECT_EQ(out.real, 4);
    EXPECT_EQ(bare->vars->FindByName("name")->value.flags, uint32_t(VALUE_FLAGS_VARIABLE));
    // The scope must point elsewhere before the two objects are released, or it would be left
    // pointing at freed memory.
    g_GlobalScope = g_GlobalObject;
    ZLObject_Release(bare);
    ZLObject_Release(inner);
}

// The ordinary variable attributes allow deletion; the writable bit alone does not, and then the
// property stays in place.
TEST_F(WorldFixture, deleting_from_scope_needs_the_configurable_bit)
{
    ZLObject_AddRealProperty(g_GlobalObject, "hp", 1, VALUE_FLAGS_VARIABLE);
    ZLObject_AddRealProperty(g_GlobalObject, "name", 2, VALUE_FLAG_WRITABLE);
    EXPECT_TRUE(Variable_DeleteFromScope(100000, NONE));
    EXPECT_EQ(g_GlobalObject->vars->FindByName("hp"), nullptr);
    EXPECT_FALSE(Variable_DeleteFromScope(100001, NONE));
    EXPECT_NE(g_GlobalObject->vars->FindByName("name"), nullptr);
    // Instance slot 3 has no name, so there is nothing to delete, and that counts as success.
    EXPECT_TRUE(Variable_DeleteFromScope(100003, NONE));   // nothing there
}

TEST_F(WorldFixture, globals_save_and_load_back_with_their_flags)
{
    Variable_InitGlobalFlags();
    // Marks one global of the two, so that a load which set or cleared all flags alike would be
    // noticed.
    Variable_SetGlobalFlag(100001, true);
    Variable_SetGlobal(100000, NONE, Value_Real(3));
    RValue text = Value_Undefined();
    Value_SetString(text, "three");
    Variable_SetGlobal(100001, NONE, text);
    Value_Release(text);
    IBuffer buffer;
    Variable_SaveGlobals(&buffer);
    // Both the value and the flag are changed after the save, so what is found later can only come
    // from the load.
    Variable_SetGlobal(100000, NONE, Value_Real(0));
    Variable_SetGlobalFlag(100001, false);
    buffer.Seek(0, 0);
    EXPECT_TRUE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(g_GlobalObject->slots[0].real, 3);
    EXPECT_STREQ(Value_GetCString(g_GlobalObject->slots[1]), "three");
    EXPECT_TRUE(Variable_IsGlobalVar(100001));
    EXPECT_FALSE(Variable_IsGlobalVar(100000));
    // Ids below 100000 are built-ins and have no flag, so the answer is no.
    EXPECT_FALSE(Variable_IsGlobalVar(99999));
    // Loaded slots keep the attributes a store gives them: the object model refuses to write a
    // slot without them.
    EXPECT_EQ(g_GlobalObject->slots[0].flags, uint32_t(VALUE_FLAGS_VARIABLE));
    EXPECT_EQ(g_GlobalObject->slots[1].flags, uint32_t(VALUE_FLAGS_VARIABLE));
}

TEST_F(WorldFixture, a_save_with_another_global_count_is_refused_and_changes_nothing)
{
    Variable_InitGlobalFlags();
    Variable_SetGlobal(100000, NONE, Value_Real(1));
    IBuffer buffer;
    Variable_SaveGlobals(&buffer);
    ZLObject_Release(g_GlobalObject);
    // Five slots against the three in the save. The counts must agree because the saved values are
    // placed by position.
    g_GlobalObject = g_GlobalScope = ZLObject_New(5, VALUE_UNSET);
    Variable_SetGlobal(100000, NONE, Value_Real(2));
    // Slot 3 exists only in the larger object, and its flag shows that the refused load left the
    // flags alone too.
    Variable_SetGlobalFlag(100003, true);
    buffer.Seek(0, 0);
    EXPECT_FALSE(Variable_LoadGlobals(&buffer));
    EXPECT_EQ(g_GlobalObject->slots[0].real, 2);
    EXPECT_TRUE(Variable_IsGlobalVar(100003));
    // A save cut short is refused the same way.
    ZLObject_Release(g_GlobalObject);
    // Back to three slots, so the count agrees and the missing six bytes are the one cause of
    // refusal.
    g_GlobalObject = g_GlobalScope = ZLObject_New(3, VALUE_UNSET);
    Variable_SetGlobal(100000, NONE, Value_Real(9));
    IBuffer cut;
    for (int64_t i = 0; i < buffer.GetUsedSize() - 6; ++i) cut.Write(BUFFER_U8, Value_Real(buffer.GetData()[i]));
    cut.Resize(cut.GetUsedSize());   // typed writes grow by doubling; the cut save ends here
    cut.Seek(0, 0);
    EXPECT_FALSE(Variable_LoadGlobals(&cut));
    // The saved value of slot 0, a 1, was still whole in the cut buffer. That 9 survives means
    // nothing is stored until the complete save has been read.
    EXPECT_EQ(g_GlobalObject->slots[0].real, 9);
}

}  // namespace
