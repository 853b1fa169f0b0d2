// Script objects: internal methods over data and accessor properties, attributes, the two
// readings of a missing "[[Extensible]]", and property access from bytecode.
#include "vm_harness.h"
#include <cmath>
#include <string>
#include "core/variable_list.h"
#include "core/variables.h"
#include "script/js_array.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "support/js_prototypes.h"
#include "world/instance.h"

namespace {

constexpr uint32_t E = VALUE_FLAG_ENUMERABLE, C = VALUE_FLAG_CONFIGURABLE, W = VALUE_FLAG_WRITABLE;

// The result carries a reference of its own. Tests that keep the value drop it with Value_Release,
// while a string handed to a Stepper belongs to that stepper's stack and must not be released
// again.
RValue Str(const char* text)
{
    RValue v = Value_Undefined();
    Value_SetString(v, text);
    return v;
}

// The value travels by copy, so the caller's value keeps its own flags. The flags are replaced,
// not merged: WithFlags(v, E) leaves an attribute set of E alone. JS_DefineOwnProperty takes the
// attributes of a data property from this field.
RValue WithFlags(RValue v, uint32_t flags)
{
    v.flags = flags;
    return v;
}

// Goes through the Object constructor and not Value_NewObject, because a bare object has no
// "[[Extensible]]" and would refuse JS_Object_DefineOwnProperty. Tests that define properties rely
// on this difference.
ZLObjectBase* NewObject()
{
    RValue v = Value_Undefined();
    JS_Object_Construct(v, nullptr, nullptr, 0, nullptr);
    return v.obj;
}

RValue Get(ZLObjectBase* o, const char* name)
{
    // Starting from unset keeps two answers apart: a name found nowhere stays VALUE_UNSET, while a
    // property that holds undefined, or an accessor without a getter, reads as VALUE_UNDEFINED.
    RValue out = Value_Unset();
    JS_Get(o, out, name);
    return out;
}

double GetReal(ZLObjectBase* o, const char* name)
{
    RValue v = Get(o, name);
    // EXPECT and not ASSERT, because a function that returns a value cannot use ASSERT. After a
    // kind mismatch the payload is still returned, so the caller's own comparison may fail as
    // well.
    EXPECT_EQ(Value_Kind(v), VALUE_REAL) << name;
    return v.real;
}

// Natives behind test accessors: the getter answers the object's "backing" property, the
// setter stores its argument there.
void BackingGet(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // The lookup covers own properties of self and skips the prototype chain. A getter inherited
    // from a prototype therefore answers with the receiver's "backing", which is how the tests
    // tell which object was passed as this.
    RValue v = Value_Unset();
    JS_Object_GetOwnProperty(static_cast<ZLObjectBase*>(self), v, "backing");
    // What result held before is let go first, since the plain assignment below would overwrite it
    // without dropping its reference.
    Value_Release(result);
    result = v;
}
void BackingSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    (void)result;
    // Stored on self with W alone, so repeated stores work but "backing" is neither enumerable nor
    // configurable. Run through an inherited accessor, this creates the property on the child.
    if (argc > 0) ZLObject_AddValueProperty(static_cast<ZLObjectBase*>(self), "backing", args[0], W);
}

// An accessor pair made through a descriptor object, as defineProperty would make it.
RValue AccessorDescriptor(bool getter, bool setter, uint32_t flags)
{
    // The pair is built the long way, through an ordinary object with "get" and "set" members, so
    // that JS_ToPropertyDescriptor does the conversion. Leaving out getter or setter leaves that
    // member absent and not undefined.
    ZLObjectBase* d = NewObject();
    if (getter) {
        RValue g = Value_Undefined();
        JS_NewLibraryFunction(g, &BackingGet, 0, false);
        JS_Put(d, g, "get", false);
    }
    if (setter) {
        RValue s = Value_Undefined();
        JS_NewLibraryFunction(s, &BackingSet, 1, false);
        JS_Put(d, s, "set", false);
    }
    // The masked bit becomes a bool, so any nonzero result counts as true. W in flags is ignored
    // here, as accessors have no writable attribute and a descriptor mixing the two kinds would
    // not be valid.
    JS_Put(d, Value_Bool(flags & E), "enumerable", false);
    JS_Put(d, Value_Bool(flags & C), "configurable", false);
    const RValue object = Value_Object(d);
    RValue out = Value_Undefined();
    // Zero means the descriptor was accepted; descriptors_convert_both_ways shows 1 for a refused
    // one.
    EXPECT_EQ(JS_ToPropertyDescriptor(out, object), 0);
    return out;
}

// Brings up the VM first, then the object model switch, then the prototypes, and takes them down
// in the opposite order. Both the switch and the exception state are global, so a test that left
// them set would change the ones after it.
class ObjectModelTest : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        g_ObjectModelOn = true;
        JSProto_SetUp();
    }
    void TearDown() override
    {
        // A test may end with a throw still pending. Its value is released here, while the
        // prototypes and the VM are still up.
        if (g_VMException.pending) {
            g_VMException.pending = false;
            Value_Release(g_VMException.thrown);
        }
        g_VMInterrupt = 0;
        JSProto_TearDown();
        g_ObjectModelOn = false;
        VMTest::TearDown();
    }
    // Consumes the current throw: the name is compared first, then the pending mark, the thrown
    // value and the interrupt are cleared whatever the outcome. A test can thus check several
    // throws in a row. The null check on g_JSThrownErrorName matters because a std::string cannot
    // be built from a null pointer.
    bool TakeThrow(const char* name)
    {
        const bool thrown = g_VMException.pending && g_JSThrownErrorName && std::string(g_JSThrownErrorName) == name;
        g_VMException.pending = false;
        Value_Release(g_VMException.thrown);
        g_VMInterrupt = 0;
        return thrown;
    }
};

} // namespace

TEST_F(ObjectModelTest, data_properties_follow_their_attributes_on_define_put_and_delete)
{
    // Each case defines "p" = 1 with the given flags, then redefines, stores and deletes.
    struct Case {
        // Attributes of the first definition. They stay in force for the later store and delete
        // when the redefinition is refused.
        uint32_t flags;
        uint32_t redefineFlags;
        int redefine;      // status of redefining with the value 2
        double afterPut;   // value after a quiet [[Put]] of 3
        bool deleted;
    };
    const Case cases[] = {
        {E | C | W, E | C | W, JS_DEFINED, 3, true},
        {E | C, E | C | W, JS_DEFINED, 3, true},        // configurable: anything may change
        {E | W, E | W, JS_DEFINED, 3, false},           // writable, not configurable: the value may change
        {E | W, E | C | W, JS_REJECT, 3, false},        // ...but it cannot become configurable
        {W, E | W, JS_REJECT, 3, false},                // ...nor enumerable
        {E, E, JS_REJECT, 1, false},                    // fixed: neither value nor store
        {E, E | W, JS_REJECT, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " -> " << c.redefineFlags);
        // A new object for each case, since a fixed "p" could not be removed before the next one.
        ZLObjectBase* o = NewObject();
        ASSERT_EQ(JS_DefineOwnProperty(o, "p", WithFlags(Value_Real(1), c.flags), false), JS_DEFINED);
        EXPECT_EQ(GetReal(o, "p"), 1.0);
        EXPECT_EQ(JS_DefineOwnProperty(o, "p", WithFlags(Value_Real(2), c.redefineFlags), false), c.redefine);
        if (c.redefine == JS_REJECT) {
            // The last argument selects how a refusal is reported, not whether it happens: the
            // same request gives JS_REJECT when false and JS_REJECT_THROW when true. The pending
            // check further down shows that this status alone raises no exception.
            EXPECT_EQ(JS_DefineOwnProperty(o, "p", WithFlags(Value_Real(2), c.redefineFlags), true), JS_REJECT_THROW);
        }
        // Runs against whatever attributes survived the redefinition. From E | C to E | C | W the
        // property has gained W, so 3 is stored. From E | W to E | C | W the change was refused,
        // but the old W remains and 3 is stored too. From E to E | W nothing changed, so the value
        // stays 1.
        JS_Put(o, Value_Real(3), "p", false);
        EXPECT_EQ(GetReal(o, "p"), c.afterPut);
        EXPECT_FALSE(g_VMException.pending);
        RValue out = Value_Undefined();
        JS_Delete(o, out, "p", false);
        EXPECT_EQ(Value_Kind(out), VALUE_BOOL);
        EXPECT_EQ(out.real != 0.0, c.deleted);
        // Ties the reported result to the real state: the name must read as unset exactly when the
        // delete claimed success.
        EXPECT_EQ(Value_Kind(Get(o, "p")) == VALUE_UNSET, c.deleted);
    }
}

TEST_F(ObjectModelTest, refused_stores_and_deletes_throw_only_when_asked)
{
    ZLObjectBase* o = NewObject();
    // Enumerable alone, so the property is neither writable nor configurable: the first refuses
    // the store, the second the delete.
    JS_DefineOwnProperty(o, "fixed", WithFlags(Value_Real(1), E), false);
    JS_Put(o, Value_Real(2), "fixed", true);
    EXPECT_TRUE(TakeThrow("TypeError"));
    RValue out = Value_Undefined();
    JS_Object_Delete(o, out, "fixed", true);
    EXPECT_TRUE(TakeThrow("TypeError"));
    // The result is written even when the delete throws, so it holds false here and not the
    // undefined it started with.
    EXPECT_EQ(out.real, 0.0);
    // A name that exists nowhere deletes fine.
    JS_Object_Delete(o, out, "nowhere", true);
    EXPECT_EQ(out.real, 1.0);
    EXPECT_FALSE(g_VMException.pending);
}

TEST_F(ObjectModelTest, accessors_run_their_getter_and_setter)
{
    ZLObjectBase* o = NewObject();
    ASSERT_EQ(JS_DefineOwnProperty(o, "both", AccessorDescriptor(true, true, E | C), false), JS_DEFINED);
    ASSERT_EQ(JS_DefineOwnProperty(o, "getOnly", AccessorDescriptor(true, false, E), false), JS_DEFINED);
    ASSERT_EQ(JS_DefineOwnProperty(o, "setOnly", AccessorDescriptor(false, true, E), false), JS_DEFINED);
    EXPECT_TRUE(JS_CanPut(o, "both"));
    EXPECT_FALSE(JS_CanPut(o, "getOnly"));
    JS_Put(o, Value_Real(7), "both", false);
    EXPECT_EQ(GetReal(o, "both"), 7.0) << "the setter stored, the getter read back";
    // All accessors made by this test's helper share one "backing" per object, so the 7 stored
    // through "both" shows through "getOnly" as well.
    EXPECT_EQ(GetReal(o, "getOnly"), 7.0);
    JS_Put(o, Value_Real(8), "getOnly", false);  // no setter: ignored
    // Had the store to "getOnly" reached any setter, the shared "backing" would now be 8.
    EXPECT_EQ(GetReal(o, "both"), 7.0);
    EXPECT_EQ(Value_Kind(Get(o, "setOnly")), VALUE_UNDEFINED) << "no getter reads undefined";
    // The default own read already yields the getter's value.
    RValue own = Value_Unset();
    JS_GetOwnProperty(o, own, "both");
    EXPECT_EQ(own.real, 7.0);
    // An inherited accessor's setter runs for a store on the child; no own property appears.
    ZLObjectBase* child = NewObject();
    ZLObject_AddObjectProperty(child, "[[Prototype]]", o, 0);
    JS_Put(child, Value_Real(9), "both", false);
    RValue stored = Value_Unset();
    JS_Object_GetOwnProperty(child, stored, "backing");
    EXPECT_EQ(stored.real, 9.0) << "the setter ran with the child as this";
    // JS_FindNode looks at the child's own properties. A store that ignored the inherited setter
    // would have left a data property "both" here, hiding the accessor.
    EXPECT_EQ(JS_FindNode(child, "both"), nullptr);
}

TEST_F(ObjectModelTest, redefining_between_data_and_accessor_needs_configurable)
{
    struct Case {
        bool configurable;
        bool fromAccessor;
        int status;
    };
    for (const Case& c : {Case{true, false, JS_DEFINED}, Case{false, false, JS_REJECT}, Case{true, true, JS_DEFINED},
                          Case{false, true, JS_REJECT}}) {
        SCOPED_TRACE(testing::Message() << "configurable " << c.configurable << " from accessor " << c.fromAccessor);
        ZLObjectBase* o = NewObject();
        // W is left out, so in the fixed case the data property is fixed in its value as well.
        const uint32_t flags = E | (c.configurable ? C : 0);
        if (c.fromAccessor) JS_DefineOwnProperty(o, "p", AccessorDescriptor(true, false, flags), false);
        else JS_DefineOwnProperty(o, "p", WithFlags(Value_Real(1), flags), false);
        // The replacement is always of the other kind but carries the same flags, so a refusal
        // comes from the change of kind and not from a changed attribute.
        const RValue replacement = c.fromAccessor ? WithFlags(Value_Real(5), flags) : AccessorDescriptor(true, true, flags);
        EXPECT_EQ(JS_DefineOwnProperty(o, "p", replacement, false), c.status);
        EXPECT_TRUE(Errors().empty()) << "a refused change is a rejection, not a runtime error";
    }
    // A fixed accessor keeps its functions: another getter is refused, the same pair is fine.
    ZLObjectBase* o = NewObject();
    // Kept in a variable because each AccessorDescriptor call makes a new function object. Two
    // descriptors built from the same native still hold different getters, so the second is
    // refused, whereas this very pair matches what is stored.
    RValue pair = AccessorDescriptor(true, false, E);
    JS_DefineOwnProperty(o, "p", pair, false);
    EXPECT_EQ(JS_DefineOwnProperty(o, "p", AccessorDescriptor(true, false, E), false), JS_REJECT);
    EXPECT_EQ(JS_DefineOwnProperty(o, "p", pair, false), JS_DEFINED);
}

TEST_F(ObjectModelTest, a_descriptor_of_neither_kind_cannot_replace_a_fixed_accessor)
{
    // Object.defineProperty(o, "p", {}) and ({enumerable: true}) give undefined descriptors.
    for (const uint32_t flags : {0u, E}) {
        SCOPED_TRACE(testing::Message() << "descriptor flags " << flags);
        ZLObjectBase* o = NewObject();
        ZLObject_AddRealProperty(o, "backing", 3, W);
        JS_DefineOwnProperty(o, "p", AccessorDescriptor(true, false, E), false);
        EXPECT_EQ(JS_DefineOwnProperty(o, "p", WithFlags(Value_Undefined(), flags), false), JS_REJECT);
        // Reading 3 and not undefined proves the refused descriptor did not overwrite the pair
        // before the status was returned.
        EXPECT_EQ(GetReal(o, "p"), 3.0) << "the getter still answers";
    }
}

TEST_F(ObjectModelTest, a_missing_extensible_is_read_two_ways)
{
    RValue plain = Value_Undefined();
    Value_NewObject(plain);  // no "[[Extensible]]" at all
    ZLObject_AddRealProperty(plain.obj, "bySetter", 1, E | C | W);
    EXPECT_NE(JS_FindNode(plain.obj, "bySetter"), nullptr) << "the property setters take an absent value as extensible";
    EXPECT_TRUE(ZLObject_IsExtensible(plain.obj));
    EXPECT_EQ(JS_Object_DefineOwnProperty(plain.obj, "byDefine", WithFlags(Value_Real(1), 7), false), JS_REJECT)
        << "[[DefineOwnProperty]] takes it as not extensible";
    // With an explicit false the two readings agree: the property setter drops the new name
    // without a report, and the define call refuses it with a status.
    ZLObjectBase* closed = NewObject();
    ZLObject_AddBoolProperty(closed, "[[Extensible]]", false, 0);
    ZLObject_AddRealProperty(closed, "late", 1, 7);
    EXPECT_EQ(JS_FindNode(closed, "late"), nullptr);
    EXPECT_EQ(JS_DefineOwnProperty(closed, "late", WithFlags(Value_Real(1), 7), true), JS_REJECT_THROW);
}

TEST_F(ObjectModelTest, undefined_counts_as_absent_for_define_but_present_for_reading)
{
    ZLObjectBase* o = NewObject();
    // The same attributes with a real value would reject the redefinition below, as the E to E | W
    // case of the first test shows. Here it is accepted because the current value is undefined,
    // which define takes as no property at all.
    JS_DefineOwnProperty(o, "u", WithFlags(Value_Undefined(), E), false);  // fixed, holding undefined
    EXPECT_EQ(Value_Kind(Get(o, "u")), VALUE_UNDEFINED);
    RValue has = Value_Undefined();
    RValue name = Str("u");
    JS_Object_Prototype_hasOwnProperty(has, static_cast<CInstance*>(o), nullptr, 1, &name);
    EXPECT_EQ(Value_Kind(has), VALUE_BOOL);
    EXPECT_EQ(has.real, 1.0);
    // A first definition: no configurable check applies.
    EXPECT_EQ(JS_DefineOwnProperty(o, "u", WithFlags(Value_Real(4), E | W), false), JS_DEFINED);
    EXPECT_EQ(GetReal(o, "u"), 4.0);
    Value_Release(name);
}

TEST_F(ObjectModelTest, descriptors_convert_both_ways)
{
    ZLObjectBase* source = NewObject();
    JS_Put(source, Value_Real(5), "value", false);
    JS_Put(source, Value_Bool(true), "writable", false);
    // A number and not a boolean, to show that attributes are converted by truth value.
    // "configurable" is left out altogether and must come out as false, which gives exactly E | W.
    JS_Put(source, Value_Real(1), "enumerable", false);
    RValue src = Value_Object(source);
    RValue d = Value_Undefined();
    ASSERT_EQ(JS_ToPropertyDescriptor(d, src), 0);
    EXPECT_EQ(d.real, 5.0);
    EXPECT_EQ(d.flags, E | W);
    RValue back = Value_Undefined();
    JS_FromPropertyDescriptor(back, d);
    ASSERT_EQ(Value_Kind(back), VALUE_OBJECT);
    EXPECT_EQ(GetReal(back.obj, "value"), 5.0);
    // The first element spells out std::pair so that the type of the list can be deduced; the
    // braced elements after it are then converted to that type.
    for (auto [name, expected] : {std::pair{"writable", true}, {"enumerable", true}, {"configurable", false}}) {
        RValue b = Get(back.obj, name);
        EXPECT_EQ(Value_Kind(b), VALUE_BOOL) << name;
        EXPECT_EQ(b.real != 0.0, expected) << name;
    }
    // value with get is not a valid descriptor; neither is a getter that cannot be called.
    RValue g = Value_Undefined();
    JS_NewLibraryFunction(g, &BackingGet, 0, false);
    // The object already has "value" and "writable", so adding "get" mixes the data and accessor
    // kinds in one descriptor.
    JS_Put(source, g, "get", false);
    EXPECT_EQ(JS_ToPropertyDescriptor(d, src), 1);
    ZLObjectBase* bad = NewObject();
    JS_Put(bad, Value_Real(3), "get", false);
    // Only the object behind src is swapped. The new one has no "value", so the refusal comes from
    // its "get" being the number 3.
    src.obj = bad;
    EXPECT_EQ(JS_ToPropertyDescriptor(d, src), 1);
    EXPECT_EQ(JS_ToPropertyDescriptor(d, Value_Real(1)), 1);
    RValue none = Value_Undefined();
    JS_FromPropertyDescriptor(none, Value_Unset());
    EXPECT_EQ(Value_Kind(none), VALUE_UNDEFINED);
}

TEST_F(ObjectModelTest, same_value_treats_number_kinds_as_one_type_and_booleans_by_payload)
{
    // Two strings made separately with equal text, so the a, b case checks comparison by content.
    RValue a = Str("x"), b = Str("x");
    ZLObjectBase* o = NewObject();
    const RValue obj = Value_Object(o);
    const struct {
        RValue x, y;
        bool same;
    } cases[] = {
        {Value_Int32(5), Value_Real(5), true},     {Value_Int64(5), Value_Int32(5), true},
        {Value_Real(0.5), Value_Int32(0), false},  {Value_Real(NAN), Value_Real(NAN), false},
        {Value_Bool(true), Value_Bool(true), true}, {Value_Bool(true), Value_Bool(false), false},
        {Value_Bool(true), Value_Real(1), false},  {a, b, true},
        {obj, obj, true},                          {Value_Undefined(), Value_Unset(), false},
    };
    // NaN equals NaN here, unlike with the == operator. Integers and reals compare by number
    // across their kinds, but a boolean true is not the same as 1, and undefined is not the same
    // as unset.
    for (const auto& c : cases) EXPECT_EQ(JS_SameValue(c.x, c.y), c.same) << Value_Kind(c.x) << " " << Value_Kind(c.y);
    Value_Release(a);
    Value_Release(b);
}

TEST_F(ObjectModelTest, object_prototype_natives_answer_with_their_documented_kinds)
{
    ZLObjectBase* base = NewObject();
    ZLObjectBase* child = NewObject();
    ZLObject_AddObjectProperty(child, "[[Prototype]]", base, 0);
    JS_DefineOwnProperty(child, "seen", WithFlags(Value_Real(1), E), false);
    JS_DefineOwnProperty(child, "hidden", WithFlags(Value_Real(1), W), false);
    // Calls a native directly, with self as this and exactly one argument. The argument is a
    // by-value parameter, so its address stays valid for the whole call; toString is simply given
    // an undefined one.
    auto call = [](BuiltinFn f, ZLObjectBase* self, RValue arg) {
        RValue r = Value_Undefined();
        f(r, static_cast<CInstance*>(self), nullptr, 1, &arg);
        return r;
    };
    const RValue childValue = Value_Object(child);
    RValue seen = Str("seen"), hidden = Str("hidden");
    EXPECT_EQ(call(&JS_Object_Prototype_propertyIsEnumerable, child, seen).real, 1.0);
    // The answer for a property that is not enumerable is the number 0, not a boolean, so the kind
    // is checked apart from the payload.
    EXPECT_EQ(Value_Kind(call(&JS_Object_Prototype_propertyIsEnumerable, child, hidden)), VALUE_REAL);
    EXPECT_EQ(call(&JS_Object_Prototype_propertyIsEnumerable, child, hidden).real, 0.0);
    EXPECT_EQ(call(&JS_Object_Prototype_isPrototypeOf, base, childValue).real, 1.0);
    EXPECT_EQ(call(&JS_Object_Prototype_isPrototypeOf, child, childValue).real, 0.0) << "the value itself is not counted";
    RValue text = call(&JS_Object_Prototype_toString, child, Value_Undefined());
    EXPECT_STREQ(Value_GetCString(text), "[object Object]");
    Value_Release(text);
    Value_Release(seen);
    Value_Release(hidden);
}

TEST_F(ObjectModelTest, descriptor_list_disposal_modes_empty_the_list)
{
    for (int mode : {0, 1, 2, 3}) {
        DescriptorList list;
        RValue name = Str("n"), value = Str("v");
        list.Append(name, value);
        list.Append(name, value);
        // One reference belongs to the local value and one to each of the two nodes: 1 + 2 = 3.
        EXPECT_EQ(name.str->refCount, 3);
        // Clear sets list.head to null, so the first node must be remembered beforehand for the
        // mode that does not free the nodes.
        DescriptorList::Node* head = list.head;
        list.Clear(mode);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.head, nullptr);
        // Modes 1 and 3 release the values; 2 and the others leave them to their owner.
        EXPECT_EQ(name.str->refCount, mode == 1 || mode == 3 ? 1 : 3) << "mode " << mode;
        // In modes 0 and 2 the count is still 3 although no node will give its references back.
        // Setting it to 1 leaves just the local reference, so the Value_Release calls at the end
        // of the loop bring it to zero.
        if (mode != 1 && mode != 3) {
            name.str->refCount = 1;
            value.str->refCount = 1;
        }
        // Mode 0 empties the list but leaves its nodes to the caller, so they are deleted here. In
        // the other modes the saved head must not be followed.
        if (mode != 1 && mode != 2 && mode != 3) {
            while (head) {
                DescriptorList::Node* next = head->next;
                delete head;
                head = next;
            }
        }
        Value_Release(name);
        Value_Release(value);
    }
}

// Bytecode reads and stores: obj.name through -9, obj[key] through -10, delete through both.
class PropertyAccessTest : public ObjectModelTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, so the VM is up before any variable name is registered.
        ObjectModelTest::SetUp();
        // Ids 100000 and 100001 would name value slots 0 and 1, which objects of the model
        // keep for their prototype object and element store: the names under test come later.
        Variable_FindOrAdd("reserved_slot_0");
        // The names must be registered in this order and before any name a test uses, since the
        // ids are handed out by first use under the format set below.
        Variable_FindOrAdd("reserved_slot_1");
        // Names by first use, as games of the older formats give them.
        m_savedFormat = Variable_FormatVersion();
        Variable_SetFormatVersion(14);
    }
    void TearDown() override
    {
        // The format version is global; putting the saved value back keeps later tests from
        // assigning ids by this fixture's rule.
        Variable_SetFormatVersion(m_savedFormat);
        ObjectModelTest::TearDown();
    }
    int32_t m_savedFormat = 0;
    // Assembles a snippet whose variable names are resolved as they are met: an unknown name is
    // registered on the spot, and a negative id is reported to the assembler as a failure. The
    // strings go to m_strings, and PublishStrings runs once assembly is done.
    AsmResult AssembleNamed(const std::string& text)
    {
        AsmOptions options;
        options.strings = &m_strings;
        options.resolveVariable = [](const std::string& name, int32_t& id) {
            id = Variable_FindOrAdd(name.c_str());
            return id >= 0;
        };
        AsmResult a = Asm_Assemble(text, options);
        EXPECT_TRUE(a.ok()) << (a.errors.empty() ? "" : a.errors[0]);
        PublishStrings();
        return a;
    }
    static RValue ObjectValue(ZLObjectBase* o) { return Value_Object(o); }
};

TEST_F(PropertyAccessTest, length_reads_through_the_named_property_path)
{
    RValue array = Value_Undefined();
    JS_NewArray(array, 3);
    Stepper s(AssembleNamed("push.v -9.length"), {array});
    // The message is evaluated only when the assertion fails, so Errors()[0] is not read from an
    // empty list.
    ASSERT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_FALSE(g_VMException.pending);
    RValue v = s.TopValue();
    ASSERT_EQ(Value_Kind(v), VALUE_REAL);
    EXPECT_EQ(v.real, 3.0);
    // A store through the same path runs the length setter.
    Stepper w(AssembleNamed("pop.v.v -9.length"), {Value_Real(1), array});
    // The array began with three slots. Storing 1 to length must shorten the element store itself,
    // not add a property called "length".
    EXPECT_EQ(JS_ElementStoreOf(array.obj)->slotCount, 1);
}

TEST_F(PropertyAccessTest, reads_follow_the_prototype_chain_and_run_getters_with_the_receiver)
{
    ZLObjectBase* base = NewObject();
    ZLObjectBase* child = NewObject();
    ZLObject_AddObjectProperty(child, "[[Prototype]]", base, 0);
    JS_DefineOwnProperty(base, "inherited", WithFlags(Value_Real(4), E | W), false);
    JS_DefineOwnProperty(base, "computed", AccessorDescriptor(true, true, E | C), false);
    // At this point the base has no "backing" of its own, so 11 can only be read if the getter
    // receives the child.
    ZLObject_AddRealProperty(child, "backing", 11, W);
    Stepper named(AssembleNamed("push.v -9.inherited"), {ObjectValue(child)});
    EXPECT_EQ(named.TopValue().real, 4.0);
    Stepper getter(AssembleNamed("push.v -9.computed"), {ObjectValue(child)});
    EXPECT_EQ(getter.TopValue().real, 11.0) << "the getter ran with the child as this";
    // The stepper's stack owns what is pushed: each run gets its own text.
    Stepper keyed(AssembleNamed("push.v -10.#100000"), {Str("computed"), ObjectValue(child)});
    EXPECT_EQ(keyed.TopValue().real, 11.0) << "obj[key] runs the getter too, never handing out the pair";
    // Operands are listed from the bottom of the stack up: the value to store, then the key, then
    // the object. A keyed read takes the same order without the value.
    Stepper set(AssembleNamed("pop.v.v -10.#100000"), {Value_Real(12), Str("computed"), ObjectValue(child)});
    RValue backing = Value_Unset();
    JS_Object_GetOwnProperty(child, backing, "backing");
    EXPECT_EQ(backing.real, 12.0) << "obj[key] = v runs the inherited setter";
    // Library reads and the keyed read of an array go through [[Get]]: the getter's this is
    // the object read, never the prototype holding the pair.
    ZLObject_AddRealProperty(base, "backing", 99, W);
    RValue viaGet = Value_Unset();
    // The base now holds 99 and the child 12, so the result tells which of them the getter was
    // given.
    JS_Get(child, viaGet, "computed");
    EXPECT_EQ(viaGet.real, 12.0);
    RValue array = Value_Undefined();
    JS_NewArray(array, 2);
    ZLObject_AddObjectProperty(array.obj, "[[Prototype]]", base, 0);
    // A third distinct number: 99 on the base, 12 on the child, 5 on the array. A wrong receiver
    // shows up as a wrong value.
    ZLObject_AddRealProperty(array.obj, "backing", 5, W);
    Stepper arrayKeyed(AssembleNamed("push.v -10.#100000"), {Str("computed"), array});
    EXPECT_EQ(arrayKeyed.TopValue().real, 5.0) << "an array's obj[key] runs an inherited getter with the array as this";
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PropertyAccessTest, delete_goes_through_the_objects_delete)
{
    RValue array = Value_Undefined();
    JS_NewArray(array, 3);
    // The slots are filled with 0, 1 and 2, so that the undefined found in slot 1 afterwards must
    // come from the delete.
    for (int i = 0; i < 3; ++i) JS_ElementStore_Set(JS_ElementStoreOf(array.obj), i, Value_Real(i));
    const struct {
        RValue key;
        bool deleted;
        int32_t count;
    } cases[] = {{Value_Real(3), false, 3}, {Value_Real(1), true, 3}, {Value_Real(7), false, 3}};
    // All cases share one array. Key 3 equals the length and is already outside, key 1 empties its
    // slot, and key 7 is far past the end. The slot count stays 3 throughout, because a delete
    // leaves a hole and does not move later elements down.
    for (const auto& c : cases) {
        Stepper s(AssembleNamed("pop.v.t8 -10.#100000"), {c.key, array});
        RValue r = s.TopValue();
        ASSERT_EQ(Value_Kind(r), VALUE_BOOL);
        EXPECT_EQ(r.real != 0.0, c.deleted) << c.key.real;
        EXPECT_EQ(JS_ElementStoreOf(array.obj)->slotCount, c.count);
    }
    EXPECT_EQ(Value_Kind(JS_ElementStoreOf(array.obj)->slots[1]), VALUE_UNDEFINED);
    ZLObjectBase* o = NewObject();
    JS_DefineOwnProperty(o, "fixed", WithFlags(Value_Real(1), E), false);
    Stepper fixed(AssembleNamed("pop.v.t8 -9.fixed"), {ObjectValue(o)});
    // The refused delete answers false and the property survives.
    EXPECT_EQ(fixed.TopValue().real, 0.0);
    EXPECT_NE(JS_FindNode(o, "fixed"), nullptr);
}
