// Variables of every scope, script calls with locals, with-statements, the native bridge,
// breakpoints, the load-time code check and the script-object collector.
#include <iterator>
#include <memory>
#include "core/array.h"
#include "core/builtins.h"
#include "core/ds_list.h"
#include "core/ds_priority.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "core/value_convert.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/native_bridge.h"
#include "script/vm_gc.h"
#include "script/vm_load_check.h"
#include "script/vm_with.h"
#include "vm_harness.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_switch.h"
#include "world/script_object.h"

namespace {

std::vector<int32_t> g_seen;   // ids of self (and other) recorded by vmtest_record

// Appends two entries per call, so the ids of self sit at even positions of g_seen and those of
// other at odd ones, with -1 standing for a null pointer. Tests that read g_seen depend on this
// pairing: g_seen[1] is the other of the first call, and a loop over the selves steps by two.
void RecordSelf(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    g_seen.push_back(self ? self->id : -1);
    g_seen.push_back(other ? other->id : -1);
    result = Value_Real(0);
}

// Adds the real field of each argument without looking at its kind, so callers must pass reals;
// the bytecode tests convert with conv.d.v first. No arguments give 0. The result is overwritten
// without a release, which leaves any earlier value in it to the caller.
void Sum(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    double s = 0;
    for (int i = 0; i < argc; ++i) s += args[i].real;
    result = Value_Real(s);
}

// Looks the name up before adding it, because SetUp runs for every test and would otherwise add
// the same built-in again each time. When the name is already registered its index comes back and
// fn is ignored, so two tests must not use one name for different functions.
int32_t RegistryIndex(const char* name, BuiltinFn fn)
{
    int id;
    if (!Function_Find(name, &id)) id = Function_Add(name, fn, -1, false);
    return id;
}

} // namespace

// Fixture that runs assembled bytecode against bare instances, registered scripts and one global
// object. In tests with four-slot instances, variable id 100000 + n means slot n, so #100002 is
// slots[2], while #100009 lies past the slots. The fixture owns the instances; the instance list
// and the id hash hold plain pointers to them.
class ScopeTest : public VMTest {
public:
    void SetUp() override
    {
        VMTest::SetUp();
        g_seen.clear();
        RegistryIndex("vmtest_record", RecordSelf);
        RegistryIndex("vmtest_add", Sum);
        // The global object is made once and outlives the test, so each SetUp has to empty it. Its
        // eight slots cover #100000 to #100007. The first pass gives back what a slot still holds,
        // and the second marks it unset; marking first would lose the kind that the release needs.
        if (!g_GlobalObject) g_GlobalObject = ZLObject_New(8, VALUE_UNSET);
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i].kind = VALUE_UNSET;
        // The number of local slots is process-wide state, kept here so that TearDown can put it
        // back. With four slots, #100000 to #100003 are slots of the locals, and #100009 has to be
        // looked up among the named variables.
        m_savedLocals = g_VMLocalSlotCount;
        g_VMLocalSlotCount = 4;
        VM_Init();
    }
    void TearDown() override
    {
        // Every instance leaves the list and the hash before m_instances is cleared. Clearing
        // first would destroy the objects while both still pointed at them, and the id needed for
        // the hash removal would be gone as well.
        for (auto& i : m_instances) {
            InstanceList_Remove(i.get());
            InstanceHash_Remove(i->id);
        }
        m_instances.clear();
        Script_Clear();
        g_VMLocalSlotCount = m_savedLocals;
        VMTest::TearDown();
    }

    // A bare instance with four value slots on the loose list (the room list without a room).
    CInstance* AddInstance(int32_t id, int32_t objectIndex)
    {
        // Each instance has its own heap allocation, so the returned pointer stays valid when the
        // vector grows, up to TearDown. List order follows the order of the calls, which the
        // with-statement tests rely on when they compare visiting orders.
        m_instances.push_back(std::make_unique<CInstance>(id, objectIndex, 4));
        InstanceList_Append(m_instances.back().get());
        InstanceHash_Add(id, m_instances.back().get());
        return m_instances.back().get();
    }

    // Assembles and runs the text as one top-level run with no arguments. The result starts as
    // -12345, so a run that writes no result can be told from one that returns 0. The buffer is a
    // local object, so the code object lets go of it before it is destroyed. A reference in the
    // returned value belongs to the caller, who releases it.
    RValue RunOn(const std::string& text, CInstance* self, CInstance* other = nullptr)
    {
        m_code = Assemble(text);
        VMBuffer buffer(m_code.words.data(), m_code.sizeBytes(), false);
        CCode code(-1, false);
        code.words = &buffer;
        code.name = "gml_Script_scope";
        RValue result = Value_Real(-12345.0);
        VM_Execute(&code, self, other, &result, nullptr, 0, nullptr, 0, nullptr);
        code.words = nullptr;
        return result;
    }

    // Returns the number that call.i takes for a script: 100000 plus its index, so the script at
    // index 0 is called as 100000. Subtracting 100000 gives the index for Script_Get. The
    // assembled words stay in m_scripts, each in its own allocation, so their address holds while
    // further scripts are added.
    int32_t AddScript(const char* name, const std::string& text, int32_t locals)
    {
        m_scripts.push_back(std::make_unique<AsmResult>(Assemble(text)));
        auto* code = new CCode(-1, false);
        code->words = new VMBuffer(m_scripts.back()->words.data(), m_scripts.back()->sizeBytes(), false);
        code->name = name;
        code->localsCount = locals;
        auto* script = new CScript(name);
        script->SetCode(code);
        return 100000 + Script_Add(script);
    }

    std::string FirstError() const { return Errors().empty() ? "" : Errors()[0]; }

    std::vector<std::unique_ptr<CInstance>> m_instances;
    std::vector<std::unique_ptr<AsmResult>> m_scripts;
    int32_t m_savedLocals = 0;
};

TEST_F(ScopeTest, every_variable_form_stores_and_reads_back)
{
    CInstance* self = AddInstance(100001, 0);
    CInstance* other = AddInstance(100002, 0);
    // Each pair names one variable in two ways, and 7.5 comes back only when both lead to the same
    // storage. For example, 100002.#100003 is written by instance id and read through other, which
    // is the instance with that id. Index 0 finds self because 100001 was the first instance made
    // for object 0.
    struct Case { const char* store; const char* load; } cases[] = {
        {"pop.v.d local.#100001", "push.l.v local.#100001"},
        {"pop.v.d local.#100002", "push.v local.#100002"},
        {"pop.v.d global.#100003", "push.g.v global.#100003"},
        {"pop.v.d global.#100001", "push.v global.#100001"},
        {"pop.v.d self.#100002", "push.v self.#100002"},
        {"pop.v.d other.#100001", "push.v other.#100001"},
        {"pop.v.d 100002.#100003", "push.v other.#100003"},
        {"pop.v.d self.#100003", "push.v 100001.#100003"},
        {"pop.v.d self.#100000", "push.v 0.#100000"},        // an object index reads its first instance
        {"pop.v.d -8.#100001", "push.v -8.#100001"},           // the locals when the run has them
    };
    for (const Case& c : cases) {
        TrappedErrors::List().clear();
        RValue r = RunOn(std::string("push.d 7.5\n") + c.store + "\n" + c.load + "\nret.v", self, other);
        EXPECT_TRUE(Errors().empty()) << c.store << ": " << FirstError();
        EXPECT_EQ(Value_Kind(r), uint32_t(VALUE_REAL)) << c.store;
        EXPECT_EQ(r.real, 7.5) << c.store;
    }
    // Values of other kinds travel with their references: a string read back twice.
    RValue s = RunOn("push.s \"hi\"\nconv.s.v\npop.v.v self.#100000\npush.v self.#100000\npush.v self.#100000\n"
                     "add.v.v\nret.v", self);
    ASSERT_EQ(Value_Kind(s), uint32_t(VALUE_STRING));
    EXPECT_STREQ(s.str->text, "hihi");
    // Both reads took a reference to the string and add.v.v gave them back, so the slot's own
    // reference is the one left. A read or an addition that forgot its release would show here as
    // a count above 1.
    EXPECT_EQ(self->slots[0].str->refCount, 1);
    Value_Release(s);
    // Typed stores become reals (int32, int64) or bools.
    RValue b = RunOn("push.e 1\nconv.i.b\npop.v.b self.#100001\npush.v self.#100001\nret.v", self);
    EXPECT_EQ(Value_Kind(b), uint32_t(VALUE_BOOL));
    RValue i = RunOn("push.i 41\npop.v.i local.#100000\npush.l.v local.#100000\npush.e 1\nadd.i.v\nret.v", self);
    EXPECT_EQ(i.real, 42.0);
}

TEST_F(ScopeTest, arrays_store_and_read_by_packed_index_and_report_out_of_range)
{
    CInstance* self = AddInstance(100001, 0);
    // The value goes on the stack first and the index on top of it, and the store takes both. Here
    // element 2 receives 3, then the same index is pushed again for the read.
    RValue r = RunOn("push.d 3\npush.e 2\npop.v.d self.#100000[]\npush.e 2\npush.v self.#100000[]\nret.v", self);
    EXPECT_TRUE(Errors().empty()) << FirstError();
    EXPECT_EQ(r.real, 3.0);
    RunOn("push.d 3\npush.e 2\npop.v.d local.#100001[]\npush.e 5\npush.v local.#100001[]\nret.v", self);
    ASSERT_EQ(Errors().size(), 1u);
    // Storing at index 2 makes one row of three elements, hence the range [1,3] for the refused
    // index [0,5]; -7 is the target number of local. A search with rfind from position 0 can match
    // at the start alone, so a result of 0 means that the message begins with this text.
    EXPECT_EQ(Errors()[0].rfind("Push :: Execution Error - Variable Index [0,5] out of range [1,3] - -7.", 0), 0u) << Errors()[0];
}

TEST_F(ScopeTest, an_index_that_lands_on_the_no_index_mark_addresses_no_element)
{
    CInstance* self = AddInstance(100001, 0);
    // Both give the int32 0x80000000: a real below the int range, and a row whose times 32000
    // wraps round to it.
    const struct { const char* name; const char* index; } cases[] = {
        {"a[-1e10]", "push.d -1e10\nconv.d.i\n"},
        {"a[8388608, 0]", "push.i 8388608\npush.i 32000\nmul.i.i\npush.e 0\nadd.i.i\n"},
    };
    // The second index works out as 8388608 * 32000 = 2^23 * 2^8 * 125 = 125 * 2^31. An odd
    // multiple of 2^31 keeps just the top bit in 32 bits, which is 0x80000000. Both cases
    // therefore reach the store and the read with the same int32, though one comes from a
    // conversion and the other from a multiplication.
    for (const auto& c : cases) {
        TrappedErrors::List().clear();
        // Element 2 gets 3 through a good index first, so the slot already holds an array when the
        // bad store of 9 arrives. Without that array the checks below could not tell a refused
        // store from one that replaced the whole variable.
        RunOn(std::string("push.d 3\npush.e 2\npop.v.d self.#100000[]\npush.d 9\n") + c.index + "pop.v.d self.#100000[]\nret.v", self);
        ASSERT_EQ(Errors().size(), 1u) << c.name;
        EXPECT_EQ(Errors()[0].rfind("Pop :: Execution Error - Variable Index [", 0), 0u) << c.name << ": " << Errors()[0];
        ASSERT_EQ(Value_Kind(self->slots[0]), uint32_t(VALUE_ARRAY)) << c.name << ": the store replaced the array";
        RValue* kept = Array_Element(self->slots[0], 0, 2);
        ASSERT_NE(kept, nullptr) << c.name;
        EXPECT_EQ(kept->real, 3.0) << c.name;

        TrappedErrors::List().clear();
        // Reading through the same index must fail in the same way as the store. If the mark were
        // taken to mean that no index was given, the variable itself would come back, which here
        // is the array.
        RValue r = RunOn(std::string(c.index) + "push.v self.#100000[]\nret.v", self);
        ASSERT_EQ(Errors().size(), 1u) << c.name;
        EXPECT_EQ(Errors()[0].rfind("Push :: Execution Error - Variable Index [", 0), 0u) << c.name << ": " << Errors()[0];
        EXPECT_NE(Value_Kind(r), uint32_t(VALUE_ARRAY)) << c.name << ": the read gave the whole array";
        Value_Release(r);
    }
}

TEST_F(ScopeTest, reads_and_stores_that_fail_report_the_texts)
{
    CInstance* self = AddInstance(100001, 0);
    // The list holds the beginning of each message, since the rest depends on names and numbers.
    // The unset slots are in range (local 3 of four, global 5 of eight), so those cases fail for
    // lack of a value. The two break -1 cases test the column of a packed index, row * 32000 +
    // column: -3 is negative, and 32000 would run into the next row.
    const struct { const char* code; const char* start; } cases[] = {
        {"push.v self.#100002\nret.v", "Variable "},
        {"push.l.v local.#100003\nret.v", "local variable "},
        {"push.g.v global.#100005\nret.v", "global variable "},
        {"push.d 1\npop.v.d all.#100000\n", "Pop :: Execution Error - Variable references invalid object (-3)."},
        {"push.v noone.#100000\nret.v", "Unable to find any instance for object index '-4'"},
        {"push.v 100777.#100000\nret.v", "Unable to find any instance for object index '100777'"},
        {"push.i 2\npush.e -3\nbreak -1\n", "Array index must be +'ve"},
        {"push.i 2\npush.i 32000\nbreak -1\n", "Array index must be < 32000"},
        {"push.b.v 9999\nret.v", "DoPushBuiltin :: variable index is out of range 9999 max is"},
    };
    for (const auto& c : cases) {
        TrappedErrors::List().clear();
        RunOn(c.code, self);
        ASSERT_FALSE(Errors().empty()) << c.code;
        EXPECT_EQ(Errors()[0].rfind(c.start, 0), 0u) << c.code << " gave " << Errors()[0];
    }
    // The unset read names the variable's owner object first and the not-set text last.
    TrappedErrors::List().clear();
    RunOn("push.v self.#100002\nret.v", self);
    ASSERT_FALSE(Errors().empty());
    EXPECT_NE(Errors()[0].find("(100002, -2147483648) not set before reading it."), std::string::npos) << Errors()[0];
}

// A target without an instance is "no instance", named by its object index's name; a read that
// fails on an instance that exists is a failed get, whichever way the target names it.
TEST_F(ScopeTest, a_read_by_target_tells_a_missing_instance_from_a_failed_get)
{
    AddInstance(100001, 0);   // object 0, which has no record: its name is "<undefined>"
    // The message shows self as the instance id, 100001, but keeps an object index as it was
    // written: 0.#100009 reports 0 even though it found instance 100001. An id below 100000, such
    // as 9999, is reported as a built-in variable.
    const struct { const char* code; const char* text; } cases[] = {
        {"push.v noone.#100000\nret.v", "Unable to find any instance for object index '-4' name '<undefined>'"},
        {"push.v 100777.#100000\nret.v", "Unable to find any instance for object index '100777' name '<undefined>'"},
        {"push.v 5.#100000\nret.v", "Unable to find any instance for object index '5' name '<undefined>'"},
        // #100009 lies past the instance's four slots and is not among its named variables
        {"push.v self.#100009\nret.v", "Push :: Execution Error - Variable Get 100001.<unknown variable>(100009, -2147483648)"},
        {"push.v 100001.#100009\nret.v", "Push :: Execution Error - Variable Get 100001.<unknown variable>(100009, -2147483648)"},
        {"push.v 0.#100009\nret.v", "Push :: Execution Error - Variable Get 0.<unknown variable>(100009, -2147483648)"},
        {"push.v 100001.#9999\nret.v", "Push :: Execution Error - Variable Get 100001.<unknown built-in variable>(9999, -2147483648)"},
    };
    for (const auto& c : cases) {
        TrappedErrors::List().clear();
        RValue r = RunOn(c.code, m_instances[0].get());
        ASSERT_EQ(Errors().size(), 1u) << c.code;
        EXPECT_EQ(Errors()[0], c.text) << c.code;
        Value_Release(r);
    }
}

TEST_F(ScopeTest, unset_variables_read_as_zero_while_the_game_option_is_off)
{
    CInstance* self = AddInstance(100001, 0);
    const char* reads[] = {
        "push.v self.#100002\nret.v",
        "push.v 100001.#100003\nret.v",
        "push.l.v local.#100003\nret.v",
        "push.v local.#100002\nret.v",
        // past the locals' four slots: their named variables, none of which is set
        "push.v local.#100009\nret.v",
        "push.l.v local.#100009\nret.v",
        "push.g.v global.#100005\nret.v",
        "push.v global.#100005\nret.v",
    };
    // The same reads run under both settings. With the option on, each must give exactly one
    // error, which proves that these variables really have no value and that the zeros of the
    // first pass come from the option.
    for (const bool unsetIsError : {false, true}) {
        g_UnsetVariableIsError = unsetIsError;
        for (const char* code : reads) {
            SCOPED_TRACE(std::string(code) + (unsetIsError ? " (option on)" : " (option off)"));
            TrappedErrors::List().clear();
            RValue r = RunOn(code, self);
            if (unsetIsError) {
                EXPECT_EQ(Errors().size(), 1u);
            } else {
                EXPECT_TRUE(Errors().empty()) << FirstError();
                EXPECT_EQ(Value_Kind(r), uint32_t(VALUE_REAL));
                EXPECT_EQ(r.real, 0.0);
            }
            Value_Release(r);
        }
    }
    // A missing instance is still an error: only a variable without a value reads as 0.
    g_UnsetVariableIsError = false;
    TrappedErrors::List().clear();
    RunOn("push.v 100777.#100000\nret.v", self);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0].rfind("Unable to find any instance for object index '100777'", 0), 0u) << Errors()[0];
}

TEST_F(ScopeTest, calls_between_scripts_keep_locals_apart_and_return)
{
    // double_plus_one(x) = local t = x * 2; t + 1. The caller keeps 10 in its own slot 0.
    const int32_t inner = AddScript("inner", "push.d 2\nconv.d.v\npop.v.v local.#100000\n"
                                             "push.l.v local.#100000\npush.e 3\nmul.i.v\nret.v", 1);
    // The inner script stores 2 in its slot 0 and returns 2 * 3 = 6; the outer one then adds the
    // 10 from its own slot 0, giving 16. If both used one set of locals, the outer script would
    // read back 2 and the result would be 8.
    const int32_t outer = AddScript("outer", "push.d 10\npop.v.d local.#100000\ncall.i " + std::to_string(inner) + " 0\n"
                                             "push.l.v local.#100000\nadd.v.v\nret.v", 1);
    RValue r = RunOn("call.i " + std::to_string(outer) + " 0\nret.v", nullptr);
    EXPECT_TRUE(Errors().empty()) << FirstError();
    EXPECT_EQ(r.real, 16.0);
    // exit inside a script returns real 0 to the caller; a script without ret also does.
    const int32_t quits = AddScript("quits", "push.d 5\nconv.d.v\nexit.i\nret.v", 0);
    const int32_t falls = AddScript("falls", "push.d 5\npopz.d", 0);
    // Both calls contribute 0, so the sum is 0 + 0 + 1 = 1. The 5 that quits leaves on its stack
    // before exit.i must not reach the caller; if it did, the sum would be 6.
    RValue q = RunOn("call.i " + std::to_string(quits) + " 0\ncall.i " + std::to_string(falls) + " 0\nadd.v.v\n"
                     "push.d 1\nconv.d.v\nadd.v.v\nret.v", nullptr);
    EXPECT_EQ(q.real, 1.0);
}

TEST_F(ScopeTest, with_statements_visit_targets_in_order_and_restore_self)
{
    CInstance* runner = AddInstance(100100, 9);
    AddInstance(100001, 3);
    AddInstance(100002, 3);
    AddInstance(100003, 4);
    AddInstance(100004, 3);
    const std::string body = "call.i vmtest_record 0\npopz.v\n";
    // Runs one with-statement over the given target, with a recording call in the body and another
    // after the statement. The last pair in g_seen therefore shows what was restored and is taken
    // off; the ids returned are the visited targets in order. An empty target list still leaves
    // that one final pair.
    auto with = [&](const std::string& target) {
        g_seen.clear();
        TrappedErrors::List().clear();
        RunOn(target + "\npushenv end\nbody:\n" + body + "end:\npopenv body\n" + body + "push.e 0\nret.i", runner);
        EXPECT_TRUE(Errors().empty()) << target << ": " << FirstError();
        std::vector<int32_t> selves;
        for (size_t i = 0; i < g_seen.size(); i += 2) selves.push_back(g_seen[i]);
        // The last record is after the statement: self is back.
        if (selves.empty() || g_seen.size() < 2) {
            ADD_FAILURE() << target << ": nothing recorded";
            return selves;
        }
        EXPECT_EQ(selves.back(), 100100) << target;
        // The run starts with a null other, which is recorded as -1, so -1 at the end means that
        // the statement put other back and did not leave its own self there.
        EXPECT_EQ(g_seen[g_seen.size() - 1], -1) << target;   // other restored
        selves.pop_back();
        return selves;
    };
    // Three or more targets run last collected first; two run in order.
    EXPECT_EQ(with("push.e 3"), (std::vector<int32_t>{100004, 100002, 100001}));
    EXPECT_EQ(with("push.e 4"), (std::vector<int32_t>{100003}));
    EXPECT_EQ(with("push.e 7"), (std::vector<int32_t>{}));
    EXPECT_EQ(with("push.i 100002"), (std::vector<int32_t>{100002}));
    EXPECT_EQ(with("push.i 100999"), (std::vector<int32_t>{}));
    EXPECT_EQ(with("push.e -1"), (std::vector<int32_t>{100100}));
    EXPECT_EQ(with("push.e -4"), (std::vector<int32_t>{}));
    // All instances were collected in the order they were made, with the runner first, and the
    // list is run from its end. That is why 100004 comes first and the runner 100100 last.
    EXPECT_EQ(with("push.e -3"), (std::vector<int32_t>{100004, 100003, 100002, 100001, 100100}));
    // Inside the body other is the statement's self.
    with("push.e 4");
    EXPECT_EQ(g_seen[1], 100100);
    // Two instances of one object run first to second.
    m_instances[4]->destroyed = true;
    // Instance 100004 is marked as destroyed but is still on the instance list. The statement has
    // to pass over it, which leaves object 3 with two targets, and two targets run in the order
    // they were made.
    EXPECT_EQ(with("push.e 3"), (std::vector<int32_t>{100001, 100002}));
}

TEST_F(ScopeTest, with_other_swaps_self_and_other_and_break_leaves_early)
{
    CInstance* a = AddInstance(100001, 3);
    CInstance* b = AddInstance(100002, 3);
    AddInstance(100003, 3);
    const std::string record = "call.i vmtest_record 0\npopz.v\n";
    RunOn("push.e -2\npushenv end\nbody:\n" + record + "end:\npopenv body\n" + record + "push.e 0\nret.i", a, b);
    // The first pair comes from the body, where self is 100002 and other is 100001; the second
    // comes from after the statement, with both back as the run began.
    EXPECT_EQ(g_seen, (std::vector<int32_t>{100002, 100001, 100001, 100002}));
    // break out of a list-form loop on its first target, and of a single-form one.
    for (const char* target : {"push.e 3", "push.i 100002"}) {
        g_seen.clear();
        // The early way out is popenv exit followed by a jump past the closing popenv. One record
        // in the body and one after it make four entries. Object 3 has three instances, so a loop
        // that kept going would give eight.
        RunOn(std::string(target) + "\npushenv end\nbody:\n" + record + "popenv exit\nb after\nend:\npopenv body\nafter:\n" +
                  record + "push.e 0\nret.i",
              a, b);
        EXPECT_TRUE(Errors().empty()) << FirstError();
        ASSERT_EQ(g_seen.size(), 4u) << target;
        EXPECT_EQ(g_seen[2], 100001) << target;
        EXPECT_EQ(g_seen[3], 100002) << target;
    }
    // An instance made inside the body is not visited by that loop.
    g_seen.clear();
    int made = 0;
    // The built-in is a lambda with no captures, as a plain function is needed, so it reaches the
    // fixture and the counter through statics. They are set again here because both point at
    // objects that live for this test.
    static ScopeTest* fixture;
    static int* counter;
    fixture = this;
    counter = &made;
    RegistryIndex("vmtest_spawn", [](RValue& r, CInstance*, CInstance*, int, RValue*) {
        fixture->AddInstance(100500 + (*counter)++, 3);
        r = Value_Real(0);
    });
    RunOn("push.e 3\npushenv end\nbody:\ncall.i vmtest_spawn 0\npopz.v\nend:\npopenv body\npush.e 0\nret.i", a);
    // Object 3 has three instances when the statement starts, and each visit adds one more of the
    // same object. The count stays at 3 because the targets were collected up front; a loop that
    // looked at the live instance list would also visit the new ones.
    EXPECT_EQ(made, 3);
}

// A ret or exit inside with-statements, without the popenv that leaves each: the statements'
// target lists and the values the frame had pushed for later go back, the caller's self and
// other come back, and the script's result reaches the caller. An exit that ends the run over a
// value leaves that value as the run's result, counted once. In a script call (made at the top
// of the caller and inside a with-statement of its own) and as the run itself, in both loops,
// inside statements over one, two and three or more targets (each a frame of its own form).
TEST_F(ScopeTest, a_return_inside_with_statements_gives_back_what_the_frame_holds)
{
    CInstance* runner = AddInstance(100100, 9);
    for (int32_t id : {100001, 100002, 100003}) AddInstance(id, 3);
    for (int32_t id : {100004, 100005}) AddInstance(id, 4);
    AddInstance(100006, 5);
    RValue a = Value_Undefined();
    // One array, held by a and by global slot 1, serves as the value left on the stack. Its
    // reference count then shows whether a frame gave back each copy it had pushed, once and no
    // more than once.
    Value_SetIndexed(a, Value_Real(1), 0);
    Value_CopyInto(g_GlobalObject->slots[1], a);
    // These negative numbers stand for results that are not plain numbers. The numeric results
    // expected in the table are 0 and 5, so they cannot be mistaken for one of these marks.
    constexpr double kArray = -1, kUndefined = -2;   // the result is the array itself, undefined
    // The run ends over a with frame: game code that may end so is marked by the load check and
    // its runs take no result; this code is not, and the run reads the frame's top as one.
    constexpr double kNone = -12345;
    const std::string end = "end:\npopenv body\npush.e 0\nret.i";
    const std::string array = "push.g.v global.#100001\n", inner = "push.e -3\npushenv end2\nbody2:\n",
                      innerEnd = "end2:\npopenv body2\n";
    const struct {
        const char* name;
        std::string body;   // inside the with-statement
        std::string before;   // before it
        double inCall, asRun;
    } cases[] = {
        {"exit_two_statements_deep", inner + "exit.i\n" + innerEnd, "", 0, kNone},
        {"ret_two_statements_deep", inner + "push.d 5\nconv.d.v\nret.v\n" + innerEnd, "", 5, 5},
        {"a_constant_returned", "push.d 5\nconv.d.v\nret.v\n", "", 5, 5},
        {"a_typed_item_returned", "push.i 5\nret.i\n", "", 5, 5},
        {"a_local_returned", "push.l.v local.#100001\nret.v\n", "push.d 5\nconv.d.v\npop.v.v local.#100001\n", 5, 5},
        {"a_sum_returned", "push.d 2\nconv.d.v\npush.d 3\nconv.d.v\nadd.v.v\nret.v\n", "", 5, 5},
        {"undefined_returned", "ret.e\n", "", kUndefined, kUndefined},
        {"exit_over_an_array_pushed_for_later", "exit.i\n", array, 0, kNone},
        {"ret_over_an_array_pushed_for_later", "push.d 5\nconv.d.v\nret.v\n", array, 5, 5},
        {"exit_over_the_result", array + "exit.i\n", "", 0, kArray},
        {"ret_of_nothing_over_the_result", array + "ret.ds\n", "", 0, kArray},
        {"exit_over_the_result_and_an_array_below", array + "exit.i\n", array, 0, kArray},
    };
    // One target by id, the two instances of object 4 and the three of object 3. The order
    // matters, since the test names end in t + 1, the number of targets.
    const char* targets[] = {"push.i 100006", "push.e 4", "push.e 3"};
    // Runs one script in three ways: called from the top of a caller, called inside a caller's own
    // with-statement, and as the run itself. Each is done in both interpreter loops. The result
    // must match, the memory blocks and the array's references must return to their earlier
    // numbers, and a caller must find its self and other unchanged.
    auto check = [&](const std::string& name, const std::string& script, double inCall, double asRun) {
        const int32_t id = AddScript(("gml_Script_" + name).c_str(), script, 2);
        // The caller stores the script's result in global slot 2, because its own result is the 0
        // that it returns after recording self. This is why the checks read slot 2 for a call and
        // r when the script is the run.
        const std::string call = "call.i " + std::to_string(id) + " 0\npop.v.v global.#100002\n",
                          record = "call.i vmtest_record 0\npopz.v\npush.e 0\nret.i";
        const std::string callers[] = {call + record, "push.i 100100\npushenv cend\ncbody:\n" + call +
                                                          "cend:\npopenv cbody\n" + record};
        for (const bool wordLoop : {false, true}) {
            g_VMDebuggerAttached = wordLoop;
            for (const std::string& program : {callers[0], callers[1], script}) {
                const std::string what = name + (wordLoop ? " word loop" : " fast loop") +
                                         (program == script ? " as the run" : " in a call");
                RunOn(program, runner);   // (the first run makes the code's side tables)
                Value_Release(g_GlobalObject->slots[2]);
                // Slot 2 is emptied before the baseline is taken. Otherwise an array stored there
                // by the first run would be counted in both the block total and the reference
                // count, and the comparison after the second run would be off.
                g_GlobalObject->slots[2] = Value_Unset();
                g_seen.clear();
                const int64_t blocks = Mem_TotalBlocks();
                const int32_t refs = a.arr->refCount;
                RValue r = RunOn(program, runner);
                const double expected = program == script ? asRun : inCall;
                const RValue& got = program == script ? r : g_GlobalObject->slots[2];
                if (expected == kArray) {
                    EXPECT_TRUE(Value_Kind(got) == VALUE_ARRAY && got.arr == a.arr) << what;
                    // While the result is held, the array has one reference more than before the
                    // run. A count of refs + 2 would mean that a copy under a frame was left
                    // behind, and a count of refs that the result was not counted.
                    EXPECT_EQ(a.arr->refCount, refs + 1) << what;
                } else if (expected == kUndefined) {
                    EXPECT_EQ(Value_Kind(got), VALUE_UNDEFINED) << what;
                } else if (expected != kNone || program != script) {
                    EXPECT_EQ(Value_ToReal(got), expected) << what;
                }
                Value_Release(r);
                Value_Release(g_GlobalObject->slots[2]);
                g_GlobalObject->slots[2] = Value_Unset();
                // Both possible holders of the result have just been released, so the run must
                // have no net effect on memory. This also covers the runs marked kNone, whose
                // result is not compared.
                EXPECT_EQ(Mem_TotalBlocks(), blocks) << what;
                EXPECT_EQ(a.arr->refCount, refs) << what;
                if (program != script) {
                    EXPECT_EQ(g_seen, (std::vector<int32_t>{100100, -1})) << what;
                }
                EXPECT_TRUE(Errors().empty()) << what << ": " << FirstError();
                TrappedErrors::List().clear();
            }
            g_VMDebuggerAttached = false;
        }
    };
    for (const auto& c : cases)
        for (size_t t = 0; t < std::size(targets); ++t)
            check(std::string(c.name) + "_over_" + std::to_string(t + 1),
                  c.before + targets[t] + "\npushenv end\nbody:\n" + c.body + end, c.inCall, c.asRun);
    // Outside any statement.
    check("ret_over_an_array_outside_any_statement", array + "push.d 5\nconv.d.v\nret.v", 5, 5);
    // Two copies of the array are on the stack at the exit. The top one becomes the result of the
    // run and the one below must be given back; in a call both are dropped and the caller gets 0.
    check("exit_over_the_result_and_an_array_below_outside_any_statement", array + array + "exit.i", 0, kArray);
    Value_Release(g_GlobalObject->slots[1]);
    g_GlobalObject->slots[1] = Value_Unset();
    Value_Release(a);
}

TEST_F(ScopeTest, with_bodies_over_many_targets_give_what_the_word_loop_gives)
{
    // Each target's slot 0 += slot 1; its array in slot 2 gets element n = slot 0 (made, padded,
    // or appended one past its end); element 0 is summed into a local. Passes over four, two, one
    // and again the four targets, the last leaving the list early on its second target.
    CInstance* runner = AddInstance(100100, 9);
    for (int32_t id = 100001; id <= 100004; ++id) AddInstance(id, 3);
    AddInstance(100005, 4);
    AddInstance(100006, 4);
    AddInstance(100007, 5);
    // Written out, one visit does slot0 += slot1, slot2[n] = slot0 and sum += slot2[0], with n in
    // local 1 and the sum in local 0. The value is pushed before the index, and n has to be
    // converted to an int because locals hold values.
    const std::string body = "push.v self.#100000\npush.v self.#100001\nadd.v.v\npop.v.v self.#100000\n"
                             "push.v self.#100000\npush.l.v local.#100001\nconv.v.i\npop.v.v self.#100002[]\n"
                             "push.l.v local.#100000\npush.i 0\npush.v self.#100002[]\nadd.v.v\npop.v.v local.#100000\n";
    // For object 4, n = 1 on a slot without an array makes element 0 as a padding zero, so 100006
    // ends with 0 and 16. For object 3, the first pass makes element 0 and the last appends
    // element 1. The padding zeros add nothing to the sum.
    const struct { int object, n; bool leaves; } passes[] = {{3, 0, false}, {4, 1, false}, {5, 2, false}, {3, 1, true}};
    std::string program = "push.d 0\npop.v.d local.#100000\n";
    for (size_t k = 0; k < std::size(passes); ++k) {
        const std::string end = "end" + std::to_string(k), top = "body" + std::to_string(k);
        program += "push.d " + std::to_string(passes[k].n) + "\npop.v.d local.#100001\npush.e " +
                   std::to_string(passes[k].object) + "\npushenv " + end + "\n" + top + ":\n" + body;
        // Slot 0 is compared with 23.5 and the loop goes on when it is not less. 100004 has
        // reached 24 and goes on; 100003 has 23, so the loop leaves through popenv exit and 100002
        // and 100001 are not visited a second time.
        if (passes[k].leaves)
            program += "push.v self.#100000\npush.d 23.5\nset.d.v lt\nbf " + end + "\npopenv exit\nb after" +
                       std::to_string(k) + "\n";
        program += end + ":\npopenv " + top + "\n" + (passes[k].leaves ? "after" + std::to_string(k) + ":\n" : "");
    }
    program += "push.v self.#100000\npush.l.v local.#100000\nadd.v.v\nret.v";
    std::string outcomes[2];
    for (const bool wordLoop : {false, true}) {
        // The first loop's run changes the slots and makes arrays, so every instance starts again
        // from the same state: slot 0 is the last two digits of its id, slot 1 is 10, and the rest
        // are unset. The runner's slot 0 is 100100 % 100 = 0, so adding it at the end leaves the
        // sum as it is.
        for (auto& instance : m_instances) {
            for (int32_t i = 0; i < 4; ++i) Value_Release(instance->slots[i]);
            instance->slots[0] = Value_Real(instance->id % 100);
            instance->slots[1] = Value_Real(10);
            instance->slots[2] = Value_Unset();
            instance->slots[3] = Value_Unset();
        }
        TrappedErrors::List().clear();
        g_VMDebuggerAttached = wordLoop;
        RValue r = RunOn(program, runner);
        g_VMDebuggerAttached = false;
        // The fast loop's text goes in entry 0 and the word loop's in entry 1. Result, errors,
        // slots and row lengths are all written to one string, so a single comparison covers them;
        // a dash marks an element that does not exist, which keeps it apart from a padded zero.
        std::string& out = outcomes[wordLoop];
        out = "result " + std::to_string(r.real) + " kind " + std::to_string(Value_Kind(r));
        for (const std::string& e : Errors()) out += "\nerror " + e;
        for (auto& instance : m_instances) {
            out += "\n" + std::to_string(instance->id) + ": " + std::to_string(instance->slots[0].real);
            for (int32_t n = 0; n < 5; ++n) {
                const RValue* element = Array_Element(instance->slots[2], 0, n);
                out += element ? " " + std::to_string(element->real) : " -";
            }
            out += " length " + std::to_string(Array_RowLength(instance->slots[2], 0));
        }
        Value_Release(r);
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    // The list form runs last collected first: the last pass runs 100004 (24), then 100003 (23,
    // below 23.5: leaves). Element 0 summed: 14 + 13 + 12 + 11, then 14 + 13.
    EXPECT_EQ(outcomes[0].substr(0, outcomes[0].find('\n')), "result 77.000000 kind 0");
    for (const char* line : {"\n100004: 24.000000 14.000000 24.000000 - - - length 2",
                             "\n100003: 23.000000 13.000000 23.000000 - - - length 2",
                             "\n100002: 12.000000 12.000000 - - - - length 1",
                             "\n100006: 16.000000 0.000000 16.000000 - - - length 2",
                             "\n100007: 17.000000 0.000000 0.000000 17.000000 - - length 3"})
        EXPECT_NE(outcomes[0].find(line), std::string::npos) << line << " in\n" << outcomes[0];
}

TEST_F(ScopeTest, native_code_calls_builtins_and_iterates_with_statements_through_the_bridge)
{
    const int32_t add = RegistryIndex("vmtest_add", Sum);
    RValue a = Value_Real(2), b = Value_Real(40);
    // The bridge receives an array of pointers, whereas Sum reads consecutive values. The values 2
    // and 40 are separate variables here, so 42 comes out only if the bridge lays the arguments
    // out in a row for the built-in.
    RValue* args[] = {&a, &b};
    RValue result;
    result.str = new RefCountedString("old");
    result.kind = VALUE_STRING;
    Builtin_CallByIndex(nullptr, nullptr, &result, 2, add, args);
    EXPECT_EQ(result.real, 42.0);
    EXPECT_EQ(g_CurrentBuiltin, Function_Entry(add));
    // With no arguments the previous result is still released first.
    const int32_t rec = RegistryIndex("vmtest_record", RecordSelf);
    result = Value_Real(0);
    Builtin_CallByIndex(nullptr, nullptr, &result, 0, rec, nullptr);

    CInstance* self = AddInstance(100100, 9);
    CInstance* other = AddInstance(100101, 9);
    AddInstance(100001, 3);
    AddInstance(100002, 3);
    AddInstance(100003, 3);
    // The begin column holds the return values that callers must tell apart: the number of targets
    // when there are some, 0 for an object without instances, and -1 for the targets -4 and -5.
    // The list form gives the same reversed order as the with-statement in bytecode.
    struct Case { int32_t target; int32_t begin; std::vector<int32_t> order; } cases[] = {
        {3, 3, {100003, 100002, 100001}},
        {-1, 1, {100100}},
        {-2, 1, {100101}},
        {100002, 1, {100002}},
        {-4, -1, {}},
        {-5, -1, {}},
        {8, 0, {}},
    };
    for (const Case& c : cases) {
        CInstance* s = self;
        CInstance* o = other;
        VMWithIterator it;
        std::vector<int32_t> order;
        const int32_t n = WithIterator_Begin(&it, &s, &o, c.target);
        EXPECT_EQ(n, c.begin) << c.target;
        // WithIterator_Begin has already set s to the first target, so the body runs before the
        // first call of WithIterator_Next. With 0 or -1 there is no target and the body must be
        // skipped. WithIterator_End is called in either case, and self and other must then be as
        // they were.
        if (n > 0) {
            do {
                order.push_back(s->id);
                if (c.target != -2) {
                    EXPECT_EQ(o, self) << c.target;
                }
            } while (WithIterator_Next(&it, &s));
        }
        WithIterator_End(&it, &s, &o);
        EXPECT_EQ(order, c.order) << c.target;
        EXPECT_EQ(s, self);
        EXPECT_EQ(o, other);
    }
    // Frames of compiled code show in the call stack; popping gives back the previous head.
    CallStackFrame frame{g_CallStack, "gml_Object_o_test_Create_0", 12};
    g_CallStack = &frame;
    CallStack_Pop(&frame);
    EXPECT_EQ(g_CallStack, frame.previous);
}

TEST_F(ScopeTest, breakpoints_plant_and_restore_words_and_stop_the_run_once)
{
    std::vector<uint32_t> words(300);
    for (size_t i = 0; i < words.size(); ++i) words[i] = 0x84020000u | uint32_t(i);   // pushi.i i
    const std::vector<uint32_t> original = words;
    VM_ClearBreakpoints();
    VM_SetBreakpoint(&words[5]);
    VM_SetBreakpoint(&words[5]);
    EXPECT_EQ(VM_BreakpointCount(), 1);
    // Word 5 is already in the table, so this loop adds words 0 to 4 and 6 to 254 before the limit
    // of 255 is reached. Words 255 and later are turned away without an error, which is why word
    // 254 is planted below and word 255 keeps its value.
    for (int i = 0; i < 300; ++i) VM_SetBreakpoint(&words[size_t(i)]);
    EXPECT_EQ(VM_BreakpointCount(), 255);
    VM_ArmBreakpoints();
    EXPECT_EQ(words[0], VM_BREAKPOINT_WORD);
    EXPECT_EQ(words[254], VM_BREAKPOINT_WORD);
    EXPECT_EQ(words[255], original[255]);
    VM_DisarmBreakpoints();
    EXPECT_EQ(words, original);
    VM_ClearBreakpoint(&words[3]);
    // Clearing word 3 brings the count to 254, so its place can be used for word 280 and the table
    // is full again.
    VM_SetBreakpoint(&words[280]);
    EXPECT_EQ(VM_BreakpointCount(), 255);
    VM_ClearBreakpoints();
    VM_ArmBreakpoints();
    EXPECT_EQ(words, original);

    // A planted break in running code runs the real instruction and leaves the code intact.
    AsmResult code = Assemble("push.d 1\nconv.d.v\npush.d 2\nconv.d.v\nadd.v.v\nret.v");
    VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
    CCode object(-1, false);
    object.words = &buffer;
    object.name = "gml_Script_break";
    // A push.d takes three words, its own and two for the double, so index 3 is the first word
    // after the opening instruction. A breakpoint has to be set on the first word of an
    // instruction, since a word inside an operand is read as data.
    VM_SetBreakpoint(&code.words[3]);   // the second push.d
    VM_ArmBreakpoints();
    RValue r = Value_Real(0);
    VM_Execute(&object, nullptr, nullptr, &r, nullptr, 0, nullptr, 0, nullptr);
    object.words = nullptr;
    EXPECT_EQ(r.real, 3.0);
    EXPECT_EQ(code.words[3], VM_BREAKPOINT_WORD);   // armed again after the stop
    VM_DisarmBreakpoints();
    VM_ClearBreakpoints();
    EXPECT_EQ(code.words, Assemble("push.d 1\nconv.d.v\npush.d 2\nconv.d.v\nadd.v.v\nret.v").words);
}

TEST_F(ScopeTest, the_load_check_rejects_bad_indices_targets_and_calls)
{
    // The limits are small so that the last good index and the first bad one are neighbours:
    // locals end at #100001, globals at #100002 and scripts at 100000. Built-in variables and
    // functions use the real counts.
    VMCodeLimits limits;
    limits.stringCount = 1;
    limits.localCount = 2;
    limits.globalCount = 3;
    limits.builtinVariableCount = Variable_BuiltInCount();
    limits.functionCount = Function_Count();
    limits.scriptCount = 1;
    // Branch offsets count words from the branch itself. In "b +2, b -1" the first goes to word 2,
    // the end of the code, and the second back to word 0; both are allowed. In "b +3, push.d 1"
    // word 3 is the last operand word of push.d, so the target is refused. An instance variable
    // past the slots passes, as its owner is not known until the run.
    const struct { const char* code; bool ok; } cases[] = {
        {"push.l.v local.#100001\nret.v", true},
        {"push.l.v local.#100002\nret.v", false},
        {"push.g.v global.#100002\nret.v", true},
        {"push.g.v global.#100003\nret.v", false},
        {"push.d 1\npop.v.d local.#100005\n", false},
        {"push.s \"a\"\npopz.s", true},
        {"push.v self.#100009\nret.v", true},
        {"b +2\nb -1", true},
        {"b +3\npush.d 1", false},      // into the operand of push.d
        {"b +9", false},
        {"b -1", false},
        {"b +1", true},                 // the end of the code
        {"call.i 100000 0\nret.v", true},
        {"call.i 100001 0\nret.v", false},
        {"call.i 99999 0\nret.v", false},
        {"call.i 499999 0\nret.v", true},
        {"call.i 500000 0\nret.v", true},
        {"push.e 3\npushenv +9\n", false},
        {"popenv exit", false},        // no with-statement to leave
        {"push.d 1\nconv.d.v\npopv.v.v", true},
        {"push.b.v 9999\nret.v", false},
    };
    for (const auto& c : cases) {
        AsmResult a = Assemble(c.code);
        std::string error;
        EXPECT_EQ(VM_CheckCode(reinterpret_cast<const uint8_t*>(a.words.data()), a.sizeBytes(), limits, &error), c.ok)
            << c.code << " : " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
        }
    }
    // A string index beyond the table, and an instruction cut off by the end.
    uint32_t strings[] = {0xC0060000u, 5};
    // The operand is string index 5 while the table holds one string. With a size of 4 bytes the
    // same instruction ends before its operand. Neither call asks for the error text, so both pass
    // null for it.
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(strings), 8, limits, nullptr));
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(strings), 4, limits, nullptr));
}

// Adds the object model to the fixture, since the collector frees nothing while that switch is
// off. The old setting is kept and put back, and TearDown also drops the lists and queues that the
// tests create and leave behind.
class CollectorTest : public ScopeTest {
protected:
    void SetUp() override
    {
        ScopeTest::SetUp();
        m_modelWas = g_ObjectModelOn;
        g_ObjectModelOn = true;
    }
    void TearDown() override
    {
        g_ObjectModelOn = m_modelWas;
        Ds_ResetAll();
        ScopeTest::TearDown();
    }
    // Wraps the pointer without counting a reference. The tests can therefore drop an object from
    // a slot just by marking the slot unset, and whether the object lives depends on what the
    // collector can reach.
    static RValue ObjectValue(ZLObjectBase* o)
    {
        RValue v;
        v.obj = o;
        v.flags = 0;
        v.kind = VALUE_OBJECT;
        return v;
    }
    bool m_modelWas = false;
};

TEST_F(CollectorTest, reachable_objects_survive_and_unreachable_cycles_are_freed)
{
    CInstance* holder = AddInstance(100001, 0);
    // Reachable only through an array held by an instance.
    ZLObjectBase* inArray = ZLObject_New(1, VALUE_UNSET);
    RValue array;
    array.kind = VALUE_UNDEFINED;
    Value_SetIndexed(array, ObjectValue(inArray), 3);
    Value_Assign(holder->slots[0], array);
    // The instance's slot holds its own reference to the array, so giving up this one leaves the
    // slot as the single way to reach inArray.
    Value_Release(array);
    // Reachable only through a ds_list.
    ZLObjectBase* inList = ZLObject_New(1, VALUE_UNSET);
    const int32_t list = Ds_Lists().Create();
    Ds_Lists().Get(list)->Add(ObjectValue(inList));
    // Reachable through a global's chain of objects.
    ZLObjectBase* chainHead = ZLObject_New(1, VALUE_UNSET);
    ZLObjectBase* chainTail = ZLObject_New(1, VALUE_UNSET);
    chainHead->slots[0] = ObjectValue(chainTail);
    g_GlobalObject->slots[1] = ObjectValue(chainHead);
    // A cycle nothing reaches.
    ZLObjectBase* a = ZLObject_New(1, VALUE_UNSET);
    ZLObjectBase* b = ZLObject_New(1, VALUE_UNSET);
    // The two objects hold each other, so each has a holder, yet no path leads to them from an
    // instance, a list or the global object. Reachability has to decide here.
    a->slots[0] = ObjectValue(b);
    b->slots[0] = ObjectValue(a);

    // With an object as its argument the call answers whether that object would be collected and
    // frees nothing; with null it does the sweep and returns false. The questions come first,
    // while all the objects still exist.
    EXPECT_FALSE(ZLObject_CollectGarbage(inArray));
    EXPECT_FALSE(ZLObject_CollectGarbage(inList));
    EXPECT_FALSE(ZLObject_CollectGarbage(chainTail));
    EXPECT_TRUE(ZLObject_CollectGarbage(a));
    // The table positions are read before the sweep, because a and b may not be read afterwards.
    // The later checks compare the table entry with the old pointer and do not follow it.
    const int32_t aIndex = a->tableIndex, bIndex = b->tableIndex;
    ASSERT_GE(aIndex, 0);
    EXPECT_EQ(g_ObjectSlotTable.slots[aIndex], a);   // asking frees nothing

    EXPECT_FALSE(ZLObject_CollectGarbage(nullptr));
    EXPECT_NE(g_ObjectSlotTable.slots[aIndex], a);
    EXPECT_NE(g_ObjectSlotTable.slots[bIndex], b);
    EXPECT_EQ(g_ObjectSlotTable.slots[inArray->tableIndex], inArray);
    EXPECT_EQ(g_ObjectSlotTable.slots[inList->tableIndex], inList);
    EXPECT_EQ(g_ObjectSlotTable.slots[chainTail->tableIndex], chainTail);
    // Several passes keep what a global holds; the instance itself is never swept.
    EXPECT_FALSE(ZLObject_CollectGarbage(nullptr));
    EXPECT_FALSE(ZLObject_CollectGarbage(chainTail));
    // Dropping the head of the chain takes only a change of kind, while the array in the holder is
    // counted and needs a release. After both, nothing leads to chainHead or inArray, so the same
    // questions that gave false now give true.
    g_GlobalObject->slots[1].kind = VALUE_UNSET;
    Value_Release(holder->slots[0]);
    holder->slots[0].kind = VALUE_UNSET;
    EXPECT_TRUE(ZLObject_CollectGarbage(chainHead));
    EXPECT_TRUE(ZLObject_CollectGarbage(inArray));
    ZLObject_CollectGarbage(nullptr);
    EXPECT_EQ(holder->id, 100001);

    g_ObjectModelOn = false;
    ZLObjectBase* loose = ZLObject_New(1, VALUE_UNSET);
    const int32_t looseIndex = loose->tableIndex;
    // With the object model off, even an object that nothing holds stays in the table after a
    // sweep. The test has to release it by hand.
    EXPECT_FALSE(ZLObject_CollectGarbage(nullptr));
    EXPECT_EQ(g_ObjectSlotTable.slots[looseIndex], loose);
    ZLObject_Release(loose);
}

// An object that only serves as the key of a keyed entry (obj[key] on an object's named list)
// lives as long as the entry does.
TEST_F(CollectorTest, an_object_used_as_a_key_lives_as_long_as_its_entry)
{
    ZLObjectBase* holder = ZLObject_New(1, VALUE_UNSET);
    g_GlobalObject->slots[1] = ObjectValue(holder);
    ZLObjectBase* key = ZLObject_New(1, VALUE_UNSET);
    VariableListNode* node = VariableListNode_New(ObjectValue(key), Value_Real(1));
    holder->Vars()->Add(node);
    // The key is in no slot, and the entry's value is the real 1, so the collector finds this
    // object only by walking the keys of the holder's named list. The holder itself is reached
    // through global slot 1.
    EXPECT_FALSE(ZLObject_CollectGarbage(key));
    holder->vars->Remove(node);
    EXPECT_TRUE(ZLObject_CollectGarbage(key));
    g_GlobalObject->slots[1] = Value_Unset();
}

// Holders the room step does not walk: a priority queue's values and priorities, and the
// instances of a persistent room the game has left (they come back when it returns there).
TEST_F(CollectorTest, objects_held_by_a_priority_queue_or_a_room_left_behind_survive)
{
    CRoom* const savedRoom = CurrentRoom;
    const std::vector<CRoom*> savedRunRooms = g_RunRooms;
    // The current room is empty and both instances belong to the other, persistent room, one on
    // its active list and one on its deactivated list. A collector that walked the current room
    // alone would find neither and would free what they hold.
    CRoom current, left;
    left.persistent = true;
    CurrentRoom = &current;
    g_RunRooms = {&current, &left};
    CInstance resident(100001, 0, 4), asleep(100002, 0, 4);
    InstanceList_Append(left.activeInstances, &resident);
    InstanceList_Append(left.deactivatedInstances, &asleep);

    struct Case {
        const char* holder;
        std::function<void(const RValue&)> hold;
    };
    const Case cases[] = {
        {"a priority queue's value", [](const RValue& v) { Ds_Priorities().Get(Ds_Priorities().Create())->Add(v, Value_Real(1)); }},
        {"a priority queue's priority", [](const RValue& v) { Ds_Priorities().Get(Ds_Priorities().Create())->Add(Value_Real(1), v); }},
        {"an instance of a room left behind", [&](const RValue& v) { Value_Assign(resident.slots[0], v); }},
        {"a deactivated instance of a room left behind", [&](const RValue& v) { Value_Assign(asleep.slots[1], v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.holder);
        ZLObjectBase* held = ZLObject_New(1, VALUE_UNSET);
        // After this call the queue or the instance is the sole holder of the object. It is first
        // asked about and then put through a real sweep, so the answer and the sweep must agree.
        c.hold(ObjectValue(held));
        EXPECT_FALSE(ZLObject_CollectGarbage(held));
        const int32_t index = held->tableIndex;
        ZLObject_CollectGarbage(nullptr);
        EXPECT_EQ(g_ObjectSlotTable.slots[index], held);
    }

    // The instances are local objects, so they leave the room's lists before the function ends.
    // The globals also get their old values back here, as they point at the two local rooms until
    // then.
    InstanceList_Remove(left.activeInstances, &resident);
    InstanceList_Remove(left.deactivatedInstances, &asleep);
    g_RunRooms = savedRunRooms;
    CurrentRoom = savedRoom;
}

TEST_F(CollectorTest, a_new_object_value_has_the_instance_slots_unset_and_is_collected_when_unreachable)
{
    const int32_t saved = Instance_SlotCount();
    for (int32_t slots : {0, 5}) {
        SCOPED_TRACE(slots);
        Instance_SetSlotCount(slots);
        RValue v;
        Value_NewObject(v);
        ASSERT_EQ(Value_Kind(v), uint32_t(VALUE_OBJECT));
        ZLObjectBase* object = v.obj;
        // An object value has at least two slots: a setting of 0 still gives 2, and a setting of 5
        // gives 5. The two rounds cover both sides of that minimum.
        EXPECT_EQ(object->slotCount, slots > 2 ? slots : 2);
        for (int32_t i = 0; i < object->slotCount; ++i) EXPECT_EQ(Value_Kind(object->slots[i]), uint32_t(VALUE_UNSET));
        const int32_t index = object->tableIndex;
        ASSERT_GE(index, 0);
        EXPECT_EQ(g_ObjectSlotTable.slots[index], object);
        ZLObject_CollectGarbage(nullptr);   // nothing holds it
        EXPECT_NE(g_ObjectSlotTable.slots[index], object);
    }
    Instance_SetSlotCount(saved);
}

TEST_F(CollectorTest, with_the_object_model_an_unset_variable_reads_without_an_error)
{
    CInstance* self = AddInstance(100001, 0);
    RValue r = RunOn("push.v self.#100002\nret.v", self);
    EXPECT_TRUE(Errors().empty()) << FirstError();
    // The value arrives with the kind unset, unlike the read under the switched-off option in the
    // test above, which turns it into the real 0.
    EXPECT_EQ(Value_Kind(r), uint32_t(VALUE_UNSET));
}

TEST_F(CollectorTest, function_values_call_native_functions_and_scripts)
{
    ZLObjectBase* native = ZLObject_New(0, VALUE_UNDEFINED);
    ZLObject_SetNativeMethod(native, "[[Call_Cpp]]", reinterpret_cast<void*>(&Sum), 0);
    const int32_t id = AddScript("twice_this", "push.v self.#100000\npush.e 2\nmul.i.v\nret.v", 1);
    ZLObjectBase* scripted = ZLObject_New(0, VALUE_UNDEFINED);
    // The id is the call.i number, so 100000 comes off to get the script's index. The name of the
    // method, [[Call_Script]] here and [[Call_Cpp]] above, goes with the type of the pointer: a
    // script in one case, a C++ function in the other.
    ZLObject_SetNativeMethod(scripted, "[[Call_Script]]", Script_Get(id - 100000), 0);
    CInstance* target = AddInstance(100001, 0);
    target->slots[0] = Value_Real(21);
    g_GlobalObject->slots[2] = ObjectValue(native);
    g_GlobalObject->slots[3] = ObjectValue(scripted);
    g_GlobalObject->slots[4] = ObjectValue(target);
    // For call.v the arguments are pushed first, then the value for this, and the function value
    // last; the operand 2 counts the arguments alone. Sum receives 2 and 5 and gives 7, so neither
    // this nor the function is counted among them.
    RValue r = RunOn("push.d 2\nconv.d.v\npush.d 5\nconv.d.v\npush.g.v global.#100004\npush.g.v global.#100002\n"
                     "call.v 2\nret.v", nullptr);
    EXPECT_TRUE(Errors().empty()) << FirstError();
    EXPECT_EQ(r.real, 7.0);
    // The run itself has no self, so the 21 that the script reads from self.#100000 can come only
    // from the instance passed as this. The script doubles it to 42.
    RValue s = RunOn("push.g.v global.#100004\npush.g.v global.#100003\ncall.v 0\nret.v", nullptr);
    EXPECT_TRUE(Errors().empty()) << FirstError();
    EXPECT_EQ(s.real, 42.0);
    // The global object outlives the test, so its slots let go of the objects before the two
    // function objects are released. The instance in slot 4 belongs to the fixture and is freed in
    // TearDown.
    for (int i = 2; i <= 4; ++i) g_GlobalObject->slots[i].kind = VALUE_UNSET;
    ZLObject_Release(native);
    ZLObject_Release(scripted);
}
