// Property enumeration: the order of names against Python's zlib.crc32 buckets, filters,
// prototype levels, and a walk that survives deletions made while it runs.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/variable_list.h"
#include "script/js_array.h"
#include "script/js_enum.h"
#include "script/js_object.h"
#include "support/js_prototypes.h"
#include "support/python_oracle.h"
#include "world/instance.h"
#include <algorithm>
#include <set>

namespace {

ZLObjectBase* NewObject()
{
    RValue v = Value_Undefined();
    JS_Object_Construct(v, nullptr, nullptr, 0, nullptr);
    return v.obj;
}

std::vector<std::string> Names(ZLObjectBase* o, int32_t filter, bool prototypes)
{
    PropertyIterator it;
    it.Init(o, filter);
    it.walkPrototypes = prototypes;
    std::vector<std::string> names;
    RValue name = Value_Unset();
    while (it.Next(name)) names.push_back(Value_GetCString(name) ? Value_GetCString(name) : "<key>");
    Value_Release(name);
    return names;
}

class EnumerationTest : public ::testing::Test {
protected:
    void SetUp() override { JSProto_SetUp(); }
    void TearDown() override { JSProto_TearDown(); }
};

} // namespace

// The order is the same for a small object and for one whose names have outgrown the inline
// buckets (a struct used as a dictionary).
class EnumerationSizeTest : public EnumerationTest, public ::testing::WithParamInterface<int> {};

TEST_P(EnumerationSizeTest, names_come_in_bucket_order_newest_first_as_python_computes)
{
    const int generated = GetParam();
    std::vector<std::string> added;
    for (int i = 0; i < generated; ++i) added.push_back("name" + std::to_string(i * 7919 % (generated < 1000 ? 1000 : 100003)));
    added.insert(added.end(), {"x", "y", "length", "constructor", "a b", "\xC3\xA9t\xC3\xA9"});
    ZLObjectBase* o = NewObject();
    for (const auto& n : added) ZLObject_AddRealProperty(o, n.c_str(), 1, VALUE_FLAGS_VARIABLE);
    std::string script = "import zlib\nnames = [\n";
    for (const auto& n : added) script += "  bytes.fromhex('" + [&] {
        std::string hex;
        for (unsigned char c : n) {
            static const char d[] = "0123456789abcdef";
            hex += d[c >> 4];
            hex += d[c & 15];
        }
        return hex;
    }() + "'),\n";
    script += "]\n"
              "order = sorted(range(len(names)), key=lambda i: ((zlib.crc32(names[i]) ^ 0xFFFFFFFF) & 63, -i))\n"
              "for i in order: print(names[i].hex())\n";
    const std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), added.size());
    std::vector<std::string> expected;
    for (const auto& l : lines) expected.push_back(Hex_Decode(l));
    EXPECT_EQ(Names(o, 1, false), expected) << "internal properties never appear, whatever their flags";
}

INSTANTIATE_TEST_SUITE_P(Sizes, EnumerationSizeTest, ::testing::Values(20, 64, 150, 700, 3000));

TEST_F(EnumerationTest, elements_then_names_then_prototype_levels)
{
    RValue array = Value_Undefined();
    JS_NewArray(array, 0);
    ZLObjectBase* store = JS_ElementStoreOf(array.obj);
    for (int i = 0; i < 4; ++i) JS_ElementStore_Set(store, i, Value_Real(i));
    store->slots[0].flags = store->slots[1].flags = VALUE_FLAGS_VARIABLE;  // as a literal makes them
    ZLObject_ReleaseSlot(store->slots[1]);
    store->slots[1] = Value_Unset();                                        // a hole is never listed
    store->slots[3].flags = VALUE_FLAGS_VARIABLE;
    Value_SetUndefined(store->slots[3]);
    store->slots[3].flags = VALUE_FLAGS_VARIABLE;                           // an undefined element is
    ZLObject_AddRealProperty(array.obj, "own", 1, VALUE_FLAGS_VARIABLE);
    ZLObjectBase* proto = NewObject();
    ZLObject_AddRealProperty(proto, "own", 2, VALUE_FLAGS_VARIABLE);        // shadowed: listed once
    ZLObject_AddRealProperty(proto, "inherited", 3, VALUE_FLAGS_VARIABLE);
    ZLObject_AddRealProperty(proto, "2", 3, VALUE_FLAGS_VARIABLE);          // shadowed by element 2
    ZLObject_AddObjectProperty(array.obj, "[[Prototype]]", proto, 0);
    EXPECT_EQ(Names(array.obj, 1, true), (std::vector<std::string>{"0", "3", "own", "inherited"}))
        << "element 2 was written by index (flags 6): for-in skips it but it still hides the prototype's";
    const std::vector<std::string> all = Names(array.obj, 0, false);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 3), (std::vector<std::string>{"0", "2", "3"}));
    EXPECT_EQ(std::set<std::string>(all.begin() + 3, all.end()), (std::set<std::string>{"length", "own"}));
    // An equal value on the nearer object still hides the name.
    ZLObjectBase* child = NewObject();
    ZLObject_AddObjectProperty(child, "[[Prototype]]", proto, 0);
    ZLObject_AddRealProperty(child, "inherited", 3, VALUE_FLAGS_VARIABLE);
    const std::vector<std::string> names = Names(child, 1, true);
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names[0], "inherited");
    EXPECT_EQ(std::set<std::string>(names.begin() + 1, names.end()), (std::set<std::string>{"own", "2"}));
}

TEST_P(EnumerationSizeTest, deletions_during_a_walk_are_never_listed_and_never_touched)
{
    ZLObjectBase* o = NewObject();
    std::vector<std::string> all;
    for (int i = 0; i < GetParam(); ++i) {
        all.push_back("p" + std::to_string(i));
        ZLObject_AddRealProperty(o, all.back().c_str(), i, VALUE_FLAGS_VARIABLE);
    }
    const std::vector<std::string> order = Names(o, 1, false);
    ASSERT_EQ(order.size(), all.size());
    PropertyIterator it;
    it.Init(o, 1);
    RValue name = Value_Unset();
    std::vector<std::string> seen;
    while (it.Next(name)) {
        seen.push_back(Value_GetCString(name));
        // Delete the name just listed and the one two places later; add a new one (made from
        // a recycled node, the case a kept node pointer would fall into).
        const size_t at = size_t(std::find(order.begin(), order.end(), seen.back()) - order.begin());
        RValue out = Value_Undefined();
        JS_Object_Delete(o, out, order[at].c_str(), false);
        if (at + 2 < order.size()) JS_Object_Delete(o, out, order[at + 2].c_str(), false);
        ZLObject_AddRealProperty(o, ("new" + std::to_string(at)).c_str(), 0, VALUE_FLAGS_VARIABLE);
    }
    Value_Release(name);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].rfind("new", 0), std::string::npos) << "a name added during the walk was not taken";
    }
    // Every third name from the start survives to its turn: 0 listed, 2 deleted by 0, 1 listed...
    std::vector<std::string> expected;
    std::vector<bool> deleted(order.size(), false);
    for (size_t i = 0; i < order.size(); ++i) {
        if (deleted[i]) continue;
        expected.push_back(order[i]);
        if (i + 2 < order.size()) deleted[i + 2] = true;
    }
    EXPECT_EQ(seen, expected);

    // A store that shrinks under the walk ends the element phase.
    RValue array = Value_Undefined();
    JS_NewArray(array, 0);
    for (int i = 0; i < 10; ++i) JS_ElementStore_Set(JS_ElementStoreOf(array.obj), i, Value_Real(i));
    PropertyIterator elements;
    elements.Init(array.obj, 0);
    int listed = 0;
    while (elements.Next(name)) {
        if (++listed == 3) {
            RValue zero = Value_Real(0);
            RValue r = Value_Undefined();
            // Through the setter, as a script's length store would.
            JS_Array_SetLength(r, static_cast<CInstance*>(array.obj), nullptr, 1, &zero);
        }
    }
    Value_Release(name);
    EXPECT_EQ(listed, 4) << "0, 1, 2, then the length accessor; no element past the new end";
}

// Object.prototype's own link is writable, so a script can close a chain into a cycle; a chain
// can also be longer than a read follows. The walk lists each name once and goes no further
// than a read reaches.
TEST_F(EnumerationTest, a_cyclic_or_overlong_chain_ends_where_reads_end)
{
    struct Named {
        int32_t level;
        const char* name;
    };
    const struct {
        const char* what;
        int32_t length;
        bool cyclic;
        std::vector<Named> named;
        std::vector<std::string> listed;
    } cases[] = {
        {"two objects linked both ways", 2, true, {{0, "a"}, {1, "b"}}, {"a", "b"}},
        {"a chain longer than a read follows", 10001, false, {{0, "first"}, {9999, "farthest"}, {10000, "beyond"}},
         {"first", "farthest"}},
    };
    for (const auto& c : cases) {
        std::vector<ZLObjectBase*> chain;
        for (int32_t i = 0; i < c.length; ++i) {
            chain.push_back(NewObject());
            if (i > 0) ZLObject_AddObjectProperty(chain[size_t(i) - 1], "[[Prototype]]", chain.back(), 0);
        }
        if (c.cyclic) ZLObject_AddObjectProperty(chain.back(), "[[Prototype]]", chain.front(), 0);
        for (const Named& n : c.named) ZLObject_AddRealProperty(chain[size_t(n.level)], n.name, n.level, VALUE_FLAGS_VARIABLE);
        EXPECT_EQ(Names(chain.front(), 1, true), c.listed) << c.what;
        for (const Named& n : c.named) {
            RValue v = Value_Unset();
            JS_Get(chain.front(), v, n.name);
            const bool listed = std::find(c.listed.begin(), c.listed.end(), n.name) != c.listed.end();
            EXPECT_EQ(Value_Kind(v) != VALUE_UNSET, listed) << c.what << ": a read and the walk agree on " << n.name;
            Value_Release(v);
        }
    }
}
