/*
 * Checks the registry of built-in functions: adding entries, finding them by name, replacing their
 * function, and calling them by index. Function_Find also considers scripts and a special id for
 * script_execute, while Function_FindBuiltin answers with registry indices alone. The small
 * functions at the top give distinct results or record what they were passed, so a test can tell
 * which one ran and with what. Table, compiled-code mode and current built-in are process-wide, so
 * the fixture empties the table and resets the mode on both sides of each test.
 */
#include <gtest/gtest.h>
#include <string>
#include "core/builtins.h"
#include "core/scripts.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {

void F_One(RValue& result, CInstance*, CInstance*, int, RValue*) { result = Value_Real(1); }
void F_Two(RValue& result, CInstance*, CInstance*, int, RValue*) { result = Value_Real(2); }
void F_Name(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Copies the name seen during the call into the result, so a test can check afterwards what
    // g_CurrentBuiltin was while the function ran.
    Value_SetString(result, g_CurrentBuiltin ? g_CurrentBuiltin->name : "none");
}

// The registry is process-wide: each test starts from an empty table and leaves one.
struct RegistryFixture : ::testing::Test {
    void SetUp() override { Function_FreeAll(); Function_SetCompiledCodeMode(false); }
    void TearDown() override { Function_FreeAll(); Function_SetCompiledCodeMode(false); }
};

}  // namespace

TEST_F(RegistryFixture, table_grows_by_five_hundred_and_keeps_entries)
{
    for (int i = 0; i < 501; ++i) {
        std::string name = "fn_" + std::to_string(i);
        // Function_Add returns the new number of entries, one more than the entry's index: fn_250
        // sits at index 250, but adding it returned 251. The arguments vary with i so that a
        // mixed-up entry is noticed after the table grows.
        EXPECT_EQ(Function_Add(name.c_str(), i % 2 ? F_One : F_Two, i % 3 - 1, i % 2), i + 1);
        if (i == 499) {
            EXPECT_EQ(Function_Capacity(), 500);
        }
    }
    EXPECT_EQ(Function_Capacity(), 1000);
    const char* name = nullptr;
    BuiltinFn fn = nullptr;
    int argc = 0;
    bool flag = false;
    ASSERT_TRUE(Function_GetEntry(499, &name, &fn, &argc, &flag));
    EXPECT_STREQ(name, "fn_499");
    EXPECT_EQ(fn, F_One);
    // 499 % 3 is 1, so the expected count is 0; the odd index also gives F_One and a true flag.
    EXPECT_EQ(argc, 499 % 3 - 1);
    EXPECT_TRUE(flag);
    EXPECT_EQ(Function_Entry(0)->reserved, -1);
    int id = -2;
    EXPECT_TRUE(Function_Find("fn_250", &id));
    EXPECT_EQ(id, 250);
}

TEST_F(RegistryFixture, get_entry_outside_the_table_leaves_outputs_alone)
{
    Function_Add("only", F_One, 0, false);
    const char* name = "untouched";
    int argc = 77;
    // Outputs may be null when the caller does not want them. An index equal to the count is
    // already outside, as is a negative one.
    EXPECT_FALSE(Function_GetEntry(1, &name, nullptr, &argc, nullptr));
    EXPECT_FALSE(Function_GetEntry(-1, &name, nullptr, &argc, nullptr));
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(argc, 77);
}

TEST_F(RegistryFixture, duplicate_names_find_and_patch_the_first)
{
    Function_Add("dup", F_One, 0, false);
    Function_Add("dup", F_Two, 0, false);
    int id = -2;
    ASSERT_TRUE(Function_Find("dup", &id));
    EXPECT_EQ(id, 0);
    // Only the first of two equal names is replaced, the same entry that Function_Find gives, so
    // the second keeps F_Two.
    Function_SetDirect("dup", F_Name);
    EXPECT_EQ(Function_Entry(0)->function, F_Name);
    EXPECT_EQ(Function_Entry(1)->function, F_Two);
    Function_SetDirect("absent", F_One);   // nothing happens
    EXPECT_EQ(Function_Count(), 2);
}

TEST_F(RegistryFixture, find_rejects_empty_names_and_knows_script_execute)
{
    Function_Add("script_execute", F_One, -1, false);
    int id = 5;
    EXPECT_FALSE(Function_Find("", &id));
    // A failed search overwrites the id with -1, unlike Function_GetEntry, which leaves its
    // outputs as they were.
    EXPECT_EQ(id, -1);
    id = 5;
    EXPECT_FALSE(Function_Find(nullptr, &id));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(Function_Find("Script_Execute", &id));   // case-sensitive

    ASSERT_TRUE(Function_Find("script_execute", &id));
    // Outside compiled-code mode the name gives a fixed id even though it is registered at index
    // 0. In compiled-code mode the same search gives that index.
    EXPECT_EQ(id, SCRIPT_EXECUTE_ID);
    Function_SetCompiledCodeMode(true);
    ASSERT_TRUE(Function_Find("script_execute", &id));
    EXPECT_EQ(id, 0);
    // The lookup for native code answers with registry indices only.
    EXPECT_EQ(Function_FindBuiltin("script_execute"), 0);
    EXPECT_EQ(Function_FindBuiltin("missing"), -1);
}

TEST_F(RegistryFixture, names_that_do_not_fit_an_entry_are_refused)
{
    // The longest name that fits has 63 characters. A refused name returns 0 and uses no entry, so
    // the next one added still returns 1.
    std::string longName(64, 'a');
    EXPECT_EQ(Function_Add(longName.c_str(), F_One, 0, false), 0);
    std::string fits(63, 'b');
    EXPECT_EQ(Function_Add(fits.c_str(), F_One, 0, false), 1);
}

TEST_F(RegistryFixture, call_sets_the_current_builtin_around_the_call)
{
    Function_Add("first", F_One, 0, false);
    Function_Add("whoami", F_Name, 0, false);
    RValue result = Value_Undefined();
    Function_Call(1, result, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ(Value_GetCString(result), "whoami");
    // The result still holds text from the previous call, and F_One simply assigns over it.
    // Without the release before the call, that text would leak.
    Function_Call(0, result, nullptr, nullptr, 0, nullptr);   // releases the old result first
    EXPECT_EQ(result.real, 1.0);
    EXPECT_EQ(g_CurrentBuiltin, nullptr);
    EXPECT_TRUE(Function_IsExtensionId(EXTENSION_ID_BASE));
    EXPECT_FALSE(Function_IsScriptId(SCRIPT_EXECUTE_ID));
    EXPECT_TRUE(Function_IsScriptId(SCRIPT_ID_BASE + 3));
}

TEST_F(RegistryFixture, scripts_hide_builtins_of_the_same_name_except_for_native_lookups)
{
    Function_Add("shared_name", F_One, 0, false);
    Script_Clear();
    Script_Add(new CScript("other_script"));
    Script_Add(new CScript("shared_name"));
    int id = -2;
    ASSERT_TRUE(Function_Find("shared_name", &id));
    // Script ids are the base plus the position in the script list, so the second script gets
    // SCRIPT_ID_BASE + 1. A script found this way wins over the built-in at index 0.
    EXPECT_EQ(id, SCRIPT_ID_BASE + 1);
    EXPECT_EQ(Function_FindBuiltin("shared_name"), 0);
    Script_Add(new CScript("script_execute"));
    // A script with this name even comes before the fixed id that script_execute otherwise gives.
    ASSERT_TRUE(Function_Find("script_execute", &id));
    EXPECT_EQ(id, SCRIPT_ID_BASE + 2);
    Script_Clear();
}

// A row's real form is kept with its entry, and a function put in its place drops it.
TEST_F(RegistryFixture, a_real_form_stays_with_its_function_only)
{
    const BuiltinReal1 twice = [](double x, double& r) { r = 2 * x; return true; };
    // The first row leaves out the last field, which then starts as null, meaning the function has
    // no real form.
    const BuiltinRow rows[] = {{"plain_fn", F_One, 1, false}, {"formed_fn", F_Two, 1, false, twice}};
    Function_AddTable(rows);
    const int plain = Function_FindBuiltin("plain_fn"), formed = Function_FindBuiltin("formed_fn");
    ASSERT_GE(plain, 0);
    ASSERT_GE(formed, 0);
    EXPECT_EQ(Function_Entry(plain)->real1, nullptr);
    EXPECT_EQ(Function_Entry(formed)->real1, twice);
    Function_SetDirect("formed_fn", F_One);
    EXPECT_EQ(Function_Entry(formed)->function, F_One);
    // The old real form would compute what F_Two's row stood for, not F_One, so keeping it would
    // let the two disagree.
    EXPECT_EQ(Function_Entry(formed)->real1, nullptr);
    // A name added again (a second entry) starts without one.
    Function_Add("formed_fn", F_Two, 1, false);
    EXPECT_EQ(Function_Entry(Function_Count() - 1)->real1, nullptr);
}

namespace {

CInstance* s_seenSelf = nullptr;
CInstance* s_seenOther = nullptr;
void F_SeeSelf(RValue& result, CInstance* self, CInstance* other, int, RValue*)
{
    s_seenSelf = self;
    s_seenOther = other;
    result = Value_Real(0);
}

}  // namespace

// Under the object model self can be a struct (with on a struct, a struct's method), which has
// none of an instance's fields: built-ins are given instances only, unless registered to work
// on any object (the object model's helpers, variable_local_*, script_execute).
TEST_F(RegistryFixture, structs_reach_only_builtins_that_take_any_object_as_self)
{
    Function_Add("sees_instances", F_SeeSelf, 0, false);
    Function_Add("sees_anything", F_SeeSelf, 0, false);
    Function_SetAnySelf("sees_anything");
    ZLObjectBase* object = ZLObject_New(1, VALUE_UNSET);
    auto* structSelf = static_cast<CInstance*>(object);
    CInstance instance(0, 0, 100001, -1, false);
    const bool wasOn = g_ObjectModelOn;
    const struct {
        bool objectModel;
        const char* builtin;
        CInstance* self;
        CInstance* other;
        CInstance* seenSelf;
        CInstance* seenOther;
    } cases[] = {
        {true, "sees_instances", structSelf, &instance, nullptr, &instance},
        {true, "sees_instances", &instance, structSelf, &instance, nullptr},
        {true, "sees_anything", structSelf, structSelf, structSelf, structSelf},
        {false, "sees_instances", &instance, &instance, &instance, &instance},
    };
    for (const auto& c : cases) {
        g_ObjectModelOn = c.objectModel;
        // Starts from an address that no case expects, so a null seen afterwards must have been
        // stored by the built-in and cannot be left from an earlier round.
        s_seenSelf = s_seenOther = reinterpret_cast<CInstance*>(1);
        RValue result = Value_Undefined();
        Function_Call(Function_FindBuiltin(c.builtin), result, c.self, c.other, 0, nullptr);
        EXPECT_EQ(s_seenSelf, c.seenSelf) << c.builtin;
        EXPECT_EQ(s_seenOther, c.seenOther) << c.builtin;
    }
    g_ObjectModelOn = wasOn;
    ZLObject_Release(object);
}
