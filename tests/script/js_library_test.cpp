// The Array, String, Number, Boolean and Math objects as scripts reach them: calls through the
// VM's call.v inside a try statement, error texts as a catch sees them, primitive receivers,
// and callbacks that change the array under the method. Node.js agreement over tables of
// values is the oracle run (tests/oracle/library.json).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "vm_harness.h"
#include "js_library_fixture.h"
#include "core/builtin_families.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_exception.h"
#include "script/js_library.h"
#include "script/js_object.h"
#include "script/js_stdlib.h"
#include "script/vm_load_check.h"
#include "core/variables.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {

// The global slots the scripts read: the function, the this value, then the arguments.
constexpr int32_t kFunctionSlot = 10, kThisSlot = 11, kFirstArgSlot = 12, kSlots = 24;

// A native that empties the array it is called with (its last argument, or its this).
void EmptyTheArray(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    // The array methods pass the array as the last argument, after value and index, or after
    // accumulator, value and index for the reduce pair, so one native serves them all. Without an
    // object there, the this object is emptied.
    ZLObjectBase* array = argc >= 1 && Value_Kind(args[argc - 1]) == VALUE_OBJECT ? args[argc - 1].obj : static_cast<ZLObjectBase*>(self);
    if (ZLObjectBase* store = array ? JS_ElementStoreOf(array) : nullptr) {
        // Releases the values and drops the count at once, so a method still holding a pointer to
        // a slot, or expecting the old count, would read an element that is gone.
        for (int32_t i = 0; i < store->slotCount; ++i) ZLObject_ReleaseSlot(store->slots[i]);
        store->slotCount = 0;
    }
    RValue none = Value_Real(0);
    JS_Put(array, none, "length", false);
    Value_Release(result);
    // -1 counts as true, so every does not stop after the first element, and map shows it at index
    // 0.
    result = Value_Real(-1);
}

// A getter that throws TypeError "boom"; a function that counts its calls.
void ThrowBoom(RValue&, CInstance*, CInstance*, int, RValue*) { JS_ThrowTypeError("boom"); }
// Shared by the tests that must prove a function was not called; they set it to 0 before they
// start.
int s_countedCalls = 0;
void CountCall(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    ++s_countedCalls;
    Value_Release(result);
    result = Value_Real(7);
}

// A comparator receives only the two values and not the array, so the array to empty is handed
// over here. It is null outside that one sort.
ZLObjectBase* s_sortTarget = nullptr;
void EmptyTargetAndCompare(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    // The first comparison empties the store; later ones find no slots left and only compare.
    if (ZLObjectBase* store = s_sortTarget ? JS_ElementStoreOf(s_sortTarget) : nullptr) {
        for (int32_t i = 0; i < store->slotCount; ++i) ZLObject_ReleaseSlot(store->slots[i]);
        store->slotCount = 0;
    }
    Value_Release(result);
    // The arguments are read after the store was emptied, so the order comes out right only if
    // they are copies and not the slots themselves.
    result = Value_Real(argc >= 2 ? JS_NumberValue(args[0]) - JS_NumberValue(args[1]) : 0);
}

// Calls library functions from assembled VM code, so that errors travel through the VM's try and
// catch as they do for a script. Lookup finds the function, CallInTry runs it and returns either
// its result or the caught exception, and Text and Field turn the outcome into text for the
// checks.
class LibraryTest : public CallTest {
protected:
    // User variable names take ids by first use, as games of the older formats give them.
    void NameVariablesByFirstUse()
    {
        // Replaces the assembler's name lookup, so a name in the code text gets an id when it
        // first appears. A negative id is reported as unresolved.
        m_resolveVariable = [](const std::string& name, int32_t& id) {
            id = Variable_FindOrAdd(name.c_str());
            return id >= 0;
        };
    }
    void SetUp() override
    {
        CallTest::SetUp();
        int id;
        // The functions are registered only when they are missing, since an earlier test may have
        // put them in the table already.
        if (!Function_Find("@@try_hook@@", &id)) JS_RegisterInternalFunctions();
        g_ObjectModelOn = true;
        // 24 slots leave room for twelve arguments, in slots 12 to 23, after the function in 10
        // and the this value in 11.
        if (!g_GlobalObject || g_GlobalObject->slotCount < kSlots) g_GlobalObject = ZLObject_New(kSlots, VALUE_UNSET);
        JS_InitStandardObjects();
    }
    void TearDown() override
    {
        // Clears an exception that a test left pending on purpose, as the ones that call the
        // library outside a try do.
        g_VMException.inFlight = false;
        g_VMException.pending = false;
        Value_Release(g_VMException.thrown);
        g_ObjectModelOn = false;
        CallTest::TearDown();
    }

    // A value by its path from the global object ("Array.prototype.join"); a constructor's
    // "prototype" is its prototype slot.
    static RValue Lookup(const std::string& path)
    {
        // Takes one part of the path per turn: "Array.prototype.join" reads Array from the global
        // object, then slot 0 of the constructor, then join by name. A part that is not an object
        // before the path ends gives unset, so callers check the kind first.
        RValue at = Value_Object(g_GlobalObject);
        size_t start = 0;
        while (true) {
            const size_t dot = path.find('.', start);
            const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            RValue next = Value_Unset();
            if (Value_Kind(at) != VALUE_OBJECT) return Value_Unset();
            if (part == "prototype") next = at.obj->slots[0];
            else JS_Get(at.obj, next, part.c_str());
            at = next;
            if (dot == std::string::npos) return at;
            start = dot + 1;
        }
    }

    static RValue Str(const char* text)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, text);
        return v;
    }

    // try { return f.call(self, args...) } catch (e) { return e }, run as script code.
    RValue CallInTry(const RValue& function, const RValue& self, const std::vector<RValue>& args)
    {
        // The function, the this value and the arguments travel in global slots, because the
        // assembled text can name a slot but cannot hold an RValue.
        RValue* slots = g_GlobalObject->slots;
        Value_Assign(slots[kFunctionSlot], function);
        // A constructor called as a function gets the global object as this.
        Value_Assign(slots[kThisSlot], Value_Kind(self) == VALUE_UNDEFINED ? Value_Object(g_GlobalObject) : self);
        // Opens the try. The 900 only holds the place of the catch offset, which is not known
        // until the code before the handler has been assembled; the replacement further down finds
        // it by this exact text.
        std::string code = "push.i -1\nconv.i.v\npush.i 900\nconv.i.v\ncall.i @@try_hook@@ 2\npopz.v\n";
        // Goes from the last argument to the first, so argument 0 is pushed last, then the this
        // value and then the function, the order call.v takes them in. Slot 12 is written as
        // global.#100012, that is 100000 plus the slot number.
        for (size_t i = args.size(); i-- > 0;) {
            Value_Assign(slots[kFirstArgSlot + int32_t(i)], args[i]);
            code += "push.g.v global.#" + std::to_string(100000 + kFirstArgSlot + int32_t(i)) + "\n";
        }
        // Both ways out unhook the try and drop the results of those helper calls with popz.v, so
        // that what remains for ret.v is the call's result on the normal path and the exception on
        // the other.
        code += "push.g.v global.#100011\npush.g.v global.#100010\ncall.v " + std::to_string(args.size()) + "\n" +
                "call.i @@try_unhook@@ 0\npopz.v\nret.v\n" + "caught:\n" +
                "call.i @@try_unhook@@ 0\npopz.v\ncall.i @@finish_catch@@ 0\npopz.v\nret.v\n";
        // The catch offset: the first instruction after the label, found by assembling twice.
        AsmResult probe = Assemble(".line 1\n" + code.substr(0, code.find("caught:")) + ".line 2\n" + "popz.v\n");
        int32_t offset = -1;
        for (const AsmLineEntry& e : probe.lines)
            if (e.sourcePosition == 2) offset = e.codeOffset;
        // 10 is the length of "push.i 900". The label is erased next, with 8 characters for its
        // text and newline, as it was only a marker for this function and not code.
        code.replace(code.find("push.i 900"), 10, "push.i " + std::to_string(offset));
        code.erase(code.find("caught:\n"), 8);
        m_code = Assemble(code);
        std::string error;
        VMCodeLimits limits;
        // The fixed limits are simply large; the function count is the real one, so a call to a
        // function that is not in the table fails the check.
        limits.stringCount = limits.localCount = limits.globalCount = limits.scriptCount = 1000;
        limits.builtinVariableCount = 10000;
        limits.functionCount = Function_Count();
        // A failed check marks the test as failed but does not stop the run.
        EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(m_code.words.data()), m_code.sizeBytes(), limits, &error)) << error;
        VMBuffer buffer(m_code.words.data(), m_code.sizeBytes(), false);
        CCode ccode(-1, false);
        ccode.words = &buffer;
        ccode.name = "gml_Script_library";
        RValue result = Value_Undefined();
        VM_Execute(&ccode, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        // The buffer is a local, so ccode has to let go of it before both are destroyed.
        ccode.words = nullptr;
        return result;
    }

    static std::string Text(const RValue& v)
    {
        RValue s = Value_Undefined();
        JS_ToString(s, v);
        std::string text = Value_GetCString(s) ? Value_GetCString(s) : "";
        Value_Release(s);
        return text;
    }
    static std::string Field(const RValue& object, const char* name)
    {
        // The two markers in angle brackets keep a wrong kind and a missing member apart from an
        // empty text, so a failed comparison shows which of them happened.
        if (Value_Kind(object) != VALUE_OBJECT) return "<not an object: " + Text(object) + ">";
        RValue v = Value_Unset();
        JS_Get(object.obj, v, name);
        std::string text = Value_Kind(v) == VALUE_UNSET ? "<absent>" : Text(v);
        Value_Release(v);
        return text;
    }
    static RValue Array(std::vector<RValue> items)
    {
        RValue a = Value_Undefined();
        // The length is fixed first and the elements follow. An unset item is skipped and so
        // becomes a hole: it counts in the length but has no element.
        JS_NewArray(a, int64_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            if (Value_Kind(items[i]) != VALUE_UNSET) JS_ElementStore_Set(JS_ElementStoreOf(a.obj), int64_t(i), items[i]);
        return a;
    }
    // Wraps a C++ function as a script function object with a length of 2.
    static RValue Native(BuiltinFn fn)
    {
        RValue f = Value_Undefined();
        JS_NewLibraryFunction(f, fn, 2, false);
        return f;
    }
};

// callee is a path for Lookup. A self of undefined means a plain call, for which CallInTry
// supplies the global object as this.
struct ErrorCase {
    const char* callee;
    RValue self;
    std::vector<RValue> args;
    const char* name;
    const char* message;
};

TEST_F(LibraryTest, every_error_text_reaches_the_scripts_catch_word_for_word)
{
    const RValue undef = Value_Undefined();
    const RValue number = Value_Real(1), array = Array({Value_Real(1)}), empty = Array({});
    RValue plain = Value_Undefined();
    JS_Object_Construct(plain, nullptr, nullptr, 0, nullptr);
    // A Boolean object and a Number object, each used as the wrong receiver for the other's
    // methods. The cast is needed because the constructors take a non-const argument pointer.
    RValue boolean = Value_Undefined();
    JS_Boolean_Construct(boolean, nullptr, nullptr, 1, &const_cast<RValue&>(number));
    RValue numberObject = Value_Undefined();
    JS_Number_Construct(numberObject, nullptr, nullptr, 1, &const_cast<RValue&>(number));
    // A missing callback ({}) and one passed as undefined are separate cases, since the first
    // changes the argument count and the second does not. "NoMessage" is the literal text expected
    // from the library and not a gap in the table.
    const ErrorCase cases[] = {
        {"Array.prototype.sort", array, {undef}, "TypeError", "Could not call comparison function from Array.prototype.sort"},
        {"Array.prototype.sort", plain, {}, "TypeError", "Array.prototype.sort called on an object that is not an Array"},
        {"Array.prototype.every", array, {}, "TypeError", "Could not call comparison function from Array.prototype.every"},
        {"Array.prototype.some", array, {number}, "TypeError", "Could not call comparison function from Array.prototype.some"},
        {"Array.prototype.forEach", array, {undef}, "TypeError", "Could not call comparison function from Array.prototype.forEach"},
        {"Array.prototype.map", array, {plain}, "TypeError", "Could not call comparison function from Array.prototype.map"},
        {"Array.prototype.filter", array, {}, "TypeError", "Could not call comparison function from Array.prototype.filter"},
        {"Array.prototype.reduce", array, {}, "TypeError", "Could not call comparison function from Array.prototype.reduce"},
        {"Array.prototype.reduceRight", array, {}, "TypeError", "Could not call comparison function from Array.prototype.reduceRight"},
        {"Array.prototype.reduce", empty, {Lookup("Math.abs")}, "TypeError", "Reduce of empty array with no initial value"},
        {"Array.prototype.reduceRight", empty, {Lookup("Math.abs")}, "TypeError", "Reduce of empty array with no initial value"},
        {"Array.prototype.forEach", plain, {Lookup("Math.abs")}, "TypeError", "Array.prototype.forEach called on an object that is not an Array"},
        {"Array", undef, {Value_Real(-1)}, "RangeError", "Invalid array length"},
        {"Number.prototype.toString", boolean, {}, "TypeError", "Cannot use Number.prototype.toString on an object which is not of type Number."},
        {"Number.prototype.toString", numberObject, {Value_Real(1)}, "RangeError", "Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {"Number.prototype.toString", numberObject, {Value_Real(37)}, "RangeError", "Number.prototype.toString radix must be between 2 and 36 inclusive."},
        {"Number.prototype.toFixed", numberObject, {Value_Real(-1)}, "RangeError", "Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"Number.prototype.toFixed", numberObject, {Value_Real(21)}, "RangeError", "Number.prototype.toFixed fraction digits should be >= 1 and <= 20"},
        {"Number.prototype.toExponential", numberObject, {Value_Real(21)}, "RangeError", "Number.prototype.toExponential fraction digits should be >= 1 and <= 20"},
        {"Number.prototype.toPrecision", numberObject, {Value_Real(0)}, "RangeError", "Number.prototype.toPrecision fraction digits should be > 1 and <= 20"},
        {"Number.prototype.toFixed", plain, {}, "TypeError", "NoMessage"},
        {"Number.prototype.valueOf", boolean, {}, "TypeError", "NoMessage"},
        {"Boolean.prototype.toString", numberObject, {}, "TypeError", "Boolean.toString : object is not a Boolean"},
        {"Boolean.prototype.valueOf", numberObject, {}, "TypeError", "Boolean.valueOf : object is not a Boolean"},
        {"String.prototype.toString", numberObject, {}, "TypeError", "NoMessage"},
        {"String.prototype.toString", Value_Object(g_StringPrototype), {}, "TypeError", "NoMessage"},
        {"String.prototype.match", Str("a"), {Str("a")}, "ReferenceError", "unimplemented function"},
    };
    for (const ErrorCase& c : cases) {
        RValue f = Lookup(c.callee);
        // Stops at a path that leads nowhere, because calling unset would raise some other error
        // and hide the real cause.
        ASSERT_EQ(Value_Kind(f), VALUE_OBJECT) << c.callee;
        RValue e = CallInTry(f, c.self, c.args);
        EXPECT_EQ(Field(e, "name"), c.name) << c.callee << " -> " << Text(e);
        EXPECT_EQ(Field(e, "message"), c.message) << c.callee;
    }
    // An exception that the script caught must not be reported by the VM as well. Errors()[0] is
    // evaluated only when the list is not empty, since the message is built only on failure.
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(LibraryTest, a_toString_that_throws_becomes_the_methods_type_error)
{
    // An object whose toString and valueOf give objects has no text.
    RValue bare = Value_Undefined();
    JS_Object_Construct(bare, nullptr, nullptr, 0, nullptr);
    // Without a prototype the object finds neither method, so its conversion to text or number
    // throws. The methods below are expected to replace that exception with a text of their own.
    ZLObject_AddObjectProperty(bare.obj, "[[Prototype]]", nullptr, 0);
    const struct {
        const char* callee;
        RValue self;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"Array.prototype.join", Array({Value_Real(1)}), {bare}, "Array.join : toString on seperator caused exception"},
        {"Array.prototype.join", Array({bare}), {}, "Array.join : toString on element caused exception"},
        {"Array.prototype.concat", Array({}), {bare}, "Array.concat : toString on element caused exception"},
        {"Array.prototype.sort", Array({bare, Value_Real(1)}), {}, "Could not convert array entry to string in call to Array.prototype.sort."},
        {"String", Value_Undefined(), {bare}, "NoMessage"},
        {"Number", Value_Undefined(), {bare}, "Could not convert to a number"},
        {"String.prototype.concat", Str("a"), {bare}, "NoMessage"},
    };
    // The name is TypeError in all of these; only the message depends on the method that asked for
    // the conversion.
    for (const auto& c : cases) {
        RValue e = CallInTry(Lookup(c.callee), c.self, c.args);
        EXPECT_EQ(Field(e, "name"), "TypeError") << c.callee << " -> " << Text(e);
        EXPECT_EQ(Field(e, "message"), c.message) << c.callee;
    }
    // new String(bare) has its own text.
    RValue made = Value_Undefined();
    // This call runs outside a try, so the exception stays where JS_ExceptionMessage can read it,
    // and TearDown clears it afterwards.
    JS_String_Construct(made, nullptr, nullptr, 1, &bare);
    EXPECT_EQ(Value_Kind(made), VALUE_UNDEFINED);
    // Accepts either form of failure, a pending exception or an entry in the error list, before
    // the message is compared.
    ASSERT_TRUE(g_VMException.pending || !Errors().empty());
    EXPECT_STREQ(JS_ExceptionMessage(), "Could not convert argument to a string in new String");
}

TEST_F(LibraryTest, primitive_receivers_work_from_assembled_code)
{
    // Ids 100000 and 100001 would name the value slots that objects keep for their prototype
    // object and element store.
    const int32_t savedFormat = Variable_FormatVersion();
    Variable_SetFormatVersion(14);
    // These two names use up the first ids, so length, charAt and the others cannot land on the
    // reserved ones.
    Variable_FindOrAdd("reserved_slot_0");
    Variable_FindOrAdd("reserved_slot_1");
    NameVariablesByFirstUse();
    // push.v -9.name takes its object from the stack, so a method call pushes the receiver twice:
    // one copy is used up by the lookup and the other stays as this. For charAt the stack goes
    // from 1, "abc", "abc" to 1, "abc", function, and call.v 1 gives "b". The second length counts
    // UTF-16 units: one for h, one for the accented e and two for the emoji make 4. 1.005 is
    // stored slightly below its decimal value, so two digits give 1.00.
    const struct {
        const char* code;
        const char* expected;
    } cases[] = {
        {"push.s \"abc\"\nconv.s.v\npush.v -9.length\nret.v", "3"},
        {"push.s \"h\xC3\xA9\xF0\x9F\x98\x80\"\nconv.s.v\npush.v -9.length\nret.v", "4"},
        {"push.d 1\nconv.d.v\npush.s \"abc\"\nconv.s.v\npush.s \"abc\"\nconv.s.v\npush.v -9.charAt\ncall.v 1\nret.v", "b"},
        {"push.d 16\nconv.d.v\npush.d 255\nconv.d.v\npush.d 255\nconv.d.v\npush.v -9.toString\ncall.v 1\nret.v", "ff"},
        {"push.d 2\nconv.d.v\npush.d 1.005\nconv.d.v\npush.d 1.005\nconv.d.v\npush.v -9.toFixed\ncall.v 1\nret.v", "1.00"},
        {"push.b true\nconv.b.v\npush.b true\nconv.b.v\npush.v -9.toString\ncall.v 0\nret.v", "true"},
    };
    for (const auto& c : cases) {
        RValue result = Run(c.code);
        EXPECT_EQ(Text(result), c.expected) << c.code;
        Value_Release(result);
    }
    // Reached even after a mismatch, because the loop uses EXPECT, which does not leave the test.
    Variable_SetFormatVersion(savedFormat);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

// A pointer (`ptr`, a buffer's address) is no object: a property read through one, or a method
// called with one as `this`, gives the conversion's error (the engine took the address for an
// object's before and read through it).
TEST_F(LibraryTest, pointers_are_not_objects)
{
    // Registers the built-ins only if ptr is not there yet.
    if (Function_FindBuiltin("ptr") < 0) Math_RegisterBuiltins();
    const int32_t savedFormat = Variable_FormatVersion();
    Variable_SetFormatVersion(14);
    NameVariablesByFirstUse();
    // Makes a pointer value out of the number 12345. It is no valid address, so code that followed
    // it would crash rather than pass unnoticed.
    const std::string pointer = "push.d 12345\nconv.d.v\ncall.i ptr 1\n";
    // The first text reads a property through the pointer. The second finds charAt on a string and
    // then calls it with the pointer as this, so the conversion inside the method is tested as
    // well.
    for (const std::string& text : {pointer + "push.v -9.length\nret.v",
                                    "push.d 1\nconv.d.v\n" + pointer +
                                        "push.s \"abc\"\nconv.s.v\npush.v -9.charAt\ncall.v 1\nret.v"}) {
        SCOPED_TRACE(text);
        // Emptied for each text, so that Errors()[0] below belongs to this run and not to the one
        // before.
        TrappedErrors::List().clear();
        RValue result = Run(text);
        Value_Release(result);
        ASSERT_FALSE(Errors().empty());
        EXPECT_NE(Errors()[0].find("F_JS_ToObject"), std::string::npos) << Errors()[0];
    }
    // The errors were expected, so they are removed and the list is left empty.
    TrappedErrors::List().clear();
    Variable_SetFormatVersion(savedFormat);
}

TEST_F(LibraryTest, callbacks_that_empty_their_array_leave_no_dangling_element)
{
    const RValue emptier = Native(&EmptyTheArray);
    for (const char* method : {"forEach", "map", "filter", "every", "some", "reduce", "reduceRight"}) {
        std::vector<RValue> items;
        // Strings rather than reals, because their text is shared by reference: a method that kept
        // using a released element would touch memory that may be gone.
        for (int i = 0; i < 50; ++i) items.push_back(Str(("element " + std::to_string(i)).c_str()));
        RValue a = Array(items);
        // Gives up the local references, so that emptying the array really ends the life of its
        // elements.
        for (RValue& v : items) Value_Release(v);
        RValue r = CallInTry(Lookup(std::string("Array.prototype.") + method), a, {emptier});
        // The methods must not write elements back into the emptied store.
        EXPECT_EQ(JS_ElementStoreOf(a.obj)->slotCount, 0) << method;
        if (std::string(method) == "map") {
            // map takes its length, 50, before the first callback. That callback returns -1 for
            // element 0 and empties the array, so elements 1 to 49 are gone when their turn comes
            // and stay holes in the result.
            ASSERT_EQ(Value_Kind(r), VALUE_OBJECT);
            EXPECT_EQ(Field(r, "length"), "50") << "the holes after the emptied elements still count";
            EXPECT_EQ(Field(r, "0"), "-1");
            EXPECT_EQ(Field(r, "1"), "<absent>");
        }
        Value_Release(r);
    }
    // A comparator that empties the array: the sort finishes on its copies.
    std::vector<RValue> reals;
    // 37 and 200 share no factor, so this visits each value from 0 to 199 once in mixed order: 0,
    // 37, 74 and so on, with i = 6 giving 222 - 200 = 22.
    for (int i = 0; i < 200; ++i) reals.push_back(Value_Real(double((i * 37) % 200)));
    RValue a = Array(reals);
    // Set just before the sort and reset right after it, so the comparator cannot reach an array
    // from an earlier use.
    s_sortTarget = a.obj;
    RValue r = CallInTry(Lookup("Array.prototype.sort"), a, {Native(&EmptyTargetAndCompare)});
    s_sortTarget = nullptr;
    EXPECT_EQ(Value_Kind(r), VALUE_OBJECT);
    // The sorted copies are not put back: the store stays as empty as the comparator left it.
    EXPECT_EQ(JS_ElementStoreOf(a.obj)->slotCount, 0);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

// An arguments object answers its elements from its element store: the generic methods, which
// write through [[Put]], must write them there, both the elements that hold an argument and the
// undefined slot of a parameter that got none. f(a, b, c, d) is called with 3, 1, 2.
TEST_F(LibraryTest, generic_array_methods_write_the_elements_of_an_arguments_object)
{
    // nodeArgs repeats args in JavaScript syntax. The two must be changed together, or Node and
    // the library would run different calls.
    struct Case {
        const char* method;
        std::vector<RValue> args;
        const char* nodeArgs;
    };
    const std::vector<Case> cases = {
        {"reverse", {}, ""},
        {"shift", {}, ""},
        {"pop", {}, ""},
        {"push", {Str("x")}, "'x'"},
        {"push", {Str("x"), Str("y")}, "'x','y'"},
        {"splice", {Value_Real(0), Value_Real(1)}, "0,1"},
        {"splice", {Value_Real(1), Value_Real(0), Str("x"), Str("y")}, "1,0,'x','y'"},
        {"splice", {Value_Real(0), Value_Real(2), Str("x")}, "0,2,'x'"},
    };
    // Each output line holds the result, the joined elements and the length. For shift on 3, 1, 2
    // that is 3|1,2|2, and for push of x it is 4|3,1,2,x|4. Strict mode keeps Node's arguments
    // object separate from the parameters a to d.
    std::string program = "function f(a, b, c, d) { 'use strict'; const r = Array.prototype[M].apply(arguments, A);"
                          " return String(r) + '|' + Array.prototype.join.call(arguments) + '|' + arguments.length; }\n"
                          "let M, A;\n";
    for (const Case& c : cases)
        program += std::string("M = '") + c.method + "'; A = [" + c.nodeArgs + "]; console.log(f(3, 1, 2));\n";
    const std::vector<std::string> node = Node_Run(program);
    ASSERT_EQ(node.size(), cases.size()) << "node did not run";
    RValue function = Value_Undefined();
    // Only serves as the callee of the arguments objects and is not called. Its length of 4
    // against three given values creates the parameter that got none.
    JS_NewLibraryFunction(function, &EmptyTheArray, 4, false);
    for (size_t i = 0; i < cases.size(); ++i) {
        // A new arguments object for each case, because the methods change the one they work on.
        RValue given[3] = {Value_Real(3), Value_Real(1), Value_Real(2)};
        RValue arguments = Value_Undefined();
        JS_CreateArgumentsObject(arguments, function.obj, 3, given, true);
        const RValue r = CallInTry(Lookup(std::string("Array.prototype.") + cases[i].method), arguments, cases[i].args);
        // join runs after the method, so it shows the elements as the method left them, read back
        // through the library itself.
        const RValue joined = CallInTry(Lookup("Array.prototype.join"), arguments, {});
        EXPECT_EQ(Text(r) + "|" + Text(joined) + "|" + Field(arguments, "length"), node[i])
            << cases[i].method << "(" << cases[i].nodeArgs << ")";
    }
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

// A generic method whose element read throws (a getter) stops at the throw: it writes nothing
// in place of the element it could not read, shortens nothing and sets no result; apply does
// not call its function. The this object is {length: 3, 0: "a", 1: "b", 2: "c"} with the
// element at the getter index replaced by a getter that throws.
TEST_F(LibraryTest, a_throwing_element_read_ends_a_generic_method_before_it_writes)
{
    // getterAt is the index whose read throws. As above, args and nodeArgs describe the same call
    // twice and have to agree.
    struct Case {
        const char* method;
        int getterAt;
        std::vector<RValue> args;
        const char* nodeArgs;
    };
    const std::vector<Case> cases = {
        {"shift", 1, {}, ""},
        {"shift", 2, {}, ""},
        {"pop", 2, {}, ""},
        {"reverse", 2, {}, ""},
        {"reverse", 0, {}, ""},
        {"splice", 1, {Value_Real(0), Value_Real(1)}, "0,1"},
        {"splice", 0, {Value_Real(0), Value_Real(1), Str("x")}, "0,1,'x'"},
        {"splice", 2, {Value_Real(0), Value_Real(1)}, "0,1"},
    };
    // own() reports the getter's index as get without reading it, and an absent index as a dash.
    // With shift and the getter at 1 nothing has been written yet: TypeError: boom|a,get,c,-|3.
    // With the getter at 2, b has already moved down and stays there: TypeError: boom|b,b,get,-|3.
    std::string program =
        "function run(m, at, args) { const o = {length: 3, 0: 'a', 1: 'b', 2: 'c'};\n"
        "  Object.defineProperty(o, at, {get() { throw new TypeError('boom'); }, enumerable: true, configurable: true});\n"
        "  let r; try { r = Array.prototype[m].apply(o, args); } catch (e) { r = e; }\n"
        "  const own = (k) => k == at ? 'get' : Object.prototype.hasOwnProperty.call(o, k) ? String(o[k]) : '-';\n"
        "  return String(r) + '|' + [0, 1, 2, 3].map(own).join(',') + '|' + o.length; }\n";
    for (const Case& c : cases)
        program += std::string("console.log(run('") + c.method + "', " + std::to_string(c.getterAt) + ", [" + c.nodeArgs + "]));\n";
    const std::vector<std::string> node = Node_Run(program);
    ASSERT_EQ(node.size(), cases.size()) << "node did not run";
    const RValue thrower = Native(&ThrowBoom);
    // Builds the same object for the library: length is an ordinary property and the two other
    // elements are plain strings.
    auto arrayLike = [&](int getterAt) {
        RValue o = Value_Undefined();
        JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
        JS_Put(o.obj, Value_Real(3), "length", false);
        const char* names[] = {"0", "1", "2"};
        const char* values[] = {"a", "b", "c"};
        for (int k = 0; k < 3; ++k) {
            if (k != getterAt) {
                RValue v = Str(values[k]);
                JS_Put(o.obj, v, names[k], false);
                Value_Release(v);
                continue;
            }
            // An accessor is stored as a pair object whose slot 0 holds the getter. The kind
            // VALUE_ACCESSOR, set on the slot, marks it as a function to call rather than a value
            // to return.
            ZLObjectBase* pair = JS_NewAccessorPair();
            pair->slots[0].obj = thrower.obj;
            pair->slots[0].flags = 0;
            pair->slots[0].kind = VALUE_ACCESSOR;
            ZLObject_AddObjectProperty(o.obj, names[k], pair, VALUE_FLAGS_VARIABLE);
        }
        return o;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Built anew for each case, since a method that stops halfway may have changed some
        // elements.
        const RValue o = arrayLike(cases[i].getterAt);
        const RValue r = CallInTry(Lookup(std::string("Array.prototype.") + cases[i].method), o, cases[i].args);
        std::string state = Text(r) + "|";
        for (int k = 0; k < 4; ++k) {
            const std::string name = std::to_string(k);
            RValue stored = Value_Unset();
            // Looks at the stored node instead of using JS_Get, so inspecting the object
            // afterwards runs no getter and throws nothing.
            if (VariableListNode* node = JS_FindNode(o.obj, name.c_str())) stored = node->value;
            state += (k ? "," : "") + (k == cases[i].getterAt ? "get" : Value_Kind(stored) == VALUE_UNSET ? "-" : Text(stored));
        }
        EXPECT_EQ(state + "|" + Field(o, "length"), node[i]) << cases[i].method << " with the getter at " << cases[i].getterAt;
    }
    // apply reads the argument list first: a throw there leaves the function uncalled.
    s_countedCalls = 0;
    const RValue counted = Native(&CountCall);
    // At 0 the list fails on its first element, at 1 after one argument has already been
    // collected. Neither may lead to a call with a partial list.
    for (int getterAt : {0, 1}) {
        const RValue r = CallInTry(Lookup("Function.prototype.apply"), counted, {Value_Undefined(), arrayLike(getterAt)});
        EXPECT_EQ(Text(r), "TypeError: boom");
    }
    // The same when "length" itself is the getter.
    RValue lengthGetter = Value_Undefined();
    // An object whose only member is the length getter, so apply fails before it knows how many
    // elements to read.
    JS_Object_Construct(lengthGetter, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* pair = JS_NewAccessorPair();
    pair->slots[0].obj = thrower.obj;
    pair->slots[0].flags = 0;
    pair->slots[0].kind = VALUE_ACCESSOR;
    ZLObject_AddObjectProperty(lengthGetter.obj, "length", pair, VALUE_FLAGS_VARIABLE);
    EXPECT_EQ(Text(CallInTry(Lookup("Function.prototype.apply"), counted, {Value_Undefined(), lengthGetter})), "TypeError: boom");
    EXPECT_EQ(s_countedCalls, 0);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

TEST_F(LibraryTest, long_texts_and_wide_numbers_are_never_cut)
{
    // 2^20 characters, so a fixed buffer on the way would show up as a shorter result. Only the a
    // and b of the receiver are added, hence the + 2.
    const std::string big(1 << 20, 'z');
    RValue r = CallInTry(Lookup("String.prototype.replace"), Str("a-b"), {Str("-"), Str(big.c_str())});
    const std::string text = Text(r);
    EXPECT_EQ(text.size(), big.size() + 2);
    EXPECT_EQ(text.substr(0, 2), "az");
    EXPECT_EQ(text.back(), 'b');
    // A long receiver: the match and the text after it expanded into the replacement.
    const std::string longer(1 << 18, 'y');
    // Only the first y is replaced. For n characters the replacement is two brackets, the match
    // (1), the text after it (n - 1) and the empty text before it, together n + 2. The remaining n
    // - 1 characters follow, which makes 2n + 1.
    r = CallInTry(Lookup("String.prototype.replace"), Str(longer.c_str()), {Str("y"), Str("[$&$'$`]")});
    EXPECT_EQ(Text(r).size(), 2 * longer.size() + 1);

    RValue minus = Value_Real(-1e300);
    RValue n = Value_Undefined();
    JS_Number_Construct(n, nullptr, nullptr, 1, &minus);
    r = CallInTry(Lookup("Number.prototype.toFixed"), n, {Value_Real(20)});
    const std::string fixed = Text(r);
    // The sign, the 301 digits of 1e300, the point and 20 decimals: 323 characters.
    ASSERT_EQ(fixed.size(), 1 + 301 + 1 + 20);
    EXPECT_EQ(fixed.substr(0, 3), "-10");
    EXPECT_EQ(fixed.substr(fixed.size() - 21), "." + std::string(20, '0'));
    r = CallInTry(Lookup("Number.prototype.toPrecision"), n, {Value_Real(20)});
    // Twenty digits are more than a double holds, so the tail shows the exact value of the double
    // nearest to 1e300 instead of zeros.
    EXPECT_EQ(Text(r), "-1.0000000000000000525e+300");

    // concat of numbers: each becomes its text.
    r = CallInTry(Lookup("String.prototype.concat"), Str("n"), {Value_Real(1.5), Value_Real(-0.0), Value_Int32(7)});
    // The pieces are n, 1.5, 0 and 7: negative zero loses its sign when it becomes text.
    EXPECT_EQ(Text(r), "n1.507");
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

namespace {

// Counts the calls of the report hook that the overflow test installs.
int s_overflowReports = 0;
void CountOverflowReport(const char*) { ++s_overflowReports; }

// An object whose property's getter is the given function.
RValue WithGetter(const char* name, const RValue& getter)
{
    RValue o = Value_Undefined();
    JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
    // The pair's slot 0 is the getter. The property is defined through JS_DefineOwnProperty with
    // only the configurable flag, so it is not enumerable.
    ZLObjectBase* pair = JS_NewAccessorPair();
    pair->slots[0] = Value_Object(getter.obj);
    pair->slots[0].kind = VALUE_ACCESSOR;
    RValue descriptor = Value_Object(pair);
    descriptor.flags = VALUE_FLAG_CONFIGURABLE;
    JS_DefineOwnProperty(o.obj, name, descriptor, false);
    return o;
}

} // namespace

TEST_F(LibraryTest, library_functions_calling_each_other_without_end_report_a_stack_overflow)
{
    RValue selfHolding = Array({Value_Real(1)});
    // The array becomes [1, itself], so the text of element 1 needs join on the same array again.
    JS_ElementStore_Set(JS_ElementStoreOf(selfHolding.obj), 1, selfHolding);
    // None of these loops passes through script code, so a depth check in the VM's instruction
    // loop alone would not stop them. In the second case reading length calls join, which reads
    // length again; the third does the same with toString and toLocaleString.
    const struct {
        const char* what;
        const char* function;
        RValue self;
    } cases[] = {
        {"an array holding itself", "Array.prototype.join", selfHolding},
        {"a length read by join", "Array.prototype.join", WithGetter("length", Lookup("Array.prototype.join"))},
        {"a toString read by toLocaleString", "Object.prototype.toLocaleString",
         WithGetter("toString", Lookup("Object.prototype.toLocaleString"))},
    };
    // The hook is global, so the previous one is kept and put back after the loop.
    void (*const savedReport)(const char*) = g_VMStackOverflowReport;
    g_VMStackOverflowReport = &CountOverflowReport;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        s_overflowReports = 0;
        RValue r = CallInTry(Lookup(c.function), c.self, {});
        Value_Release(r);
        // Exactly one report, although the overflow unwinds through many nested calls.
        EXPECT_EQ(s_overflowReports, 1);
        EXPECT_EQ(g_VMInterrupt & VM_INT_OVERFLOW, 0) << "the overflow ends with the run";
    }
    g_VMStackOverflowReport = savedReport;
    // An ordinary join right afterwards shows that no depth count or interrupt was left over from
    // the overflows.
    EXPECT_EQ(Text(CallInTry(Lookup("Array.prototype.join"), Array({Value_Real(1), Value_Real(2)}), {})), "1,2");
}

TEST_F(LibraryTest, concat_past_the_longest_array_throws_once)
{
    // What one RangeError and the new array cost in objects.
    int32_t before = g_ObjectSlotTable.count;
    RValue made = Value_Undefined();
    JS_NewArray(made, 0);
    JS_ThrowRangeError("Invalid array length");
    const int32_t oneError = g_ObjectSlotTable.count - before;
    // Clears the sample exception, so the concat below starts with none pending.
    g_VMException.pending = false;
    g_VMInterrupt = 0;

    // Present (undefined) elements up to one below the longest length, then 40 more.
    RValue full = Array({});
    // The length becomes the maximum less 1, and 40 more elements would bring it to the maximum
    // plus 39. A method that threw for each element too many would create far more than one error
    // object.
    JS_Put(full.obj, Value_Real(double(JS_ARRAY_MAX_LENGTH - 1)), "length", false);
    RValue more = Array(std::vector<RValue>(40, Value_Real(7)));
    RValue result = Value_Undefined();
    before = g_ObjectSlotTable.count;
    // Called directly and not through CallInTry, so the exception stays pending for the checks and
    // no catch code can add objects to the count. TearDown clears it.
    JS_CallValue(full.obj, result, Lookup("Array.prototype.concat"), 1, &more);
    EXPECT_EQ(g_ObjectSlotTable.count - before, oneError) << "one error however far past the length";
    EXPECT_EQ(Value_Kind(result), VALUE_UNDEFINED) << "a method that throws leaves its result";
    EXPECT_TRUE(g_VMException.pending);
    EXPECT_EQ(Field(g_VMException.thrown, "name"), "RangeError");
}

TEST_F(LibraryTest, standard_objects_have_their_shape)
{
    // Math functions: length 0 and flags 0; constants fixed.
    RValue math = Lookup("Math");
    ASSERT_EQ(Value_Kind(math), VALUE_OBJECT);
    EXPECT_STREQ(JS_ClassOf(math.obj), "Math");
    for (const char* name : {"abs", "pow", "round", "random", "PI"}) {
        // Reads the property itself, because its flags are what is tested: 0 means not writable,
        // not enumerable and not configurable.
        RValue own = Value_Unset();
        JS_GetOwnProperty(math.obj, own, name);
        EXPECT_EQ(own.flags, 0u) << name;
    }
    // Math.abs is expected to report 0, where the JavaScript standard gives 1; String and splice
    // report the standard's 1 and 2.
    EXPECT_EQ(Field(Lookup("Math.abs"), "length"), "0");
    EXPECT_EQ(Field(Lookup("String"), "length"), "1");
    EXPECT_EQ(Field(Lookup("Array.prototype.splice"), "length"), "2");
    EXPECT_STREQ(JS_ClassOf(g_ArrayPrototype), "[[Array]]");
    EXPECT_STREQ(JS_ClassOf(g_StringPrototype), "[[String]]");
    // Constructors inherit from Function.prototype, which is where scripts find call and apply.
    EXPECT_EQ(JS_PrototypeOf(Lookup("Number").obj), g_FunctionPrototype) << "call and apply reach Number";
    // Boolean.prototype is false.
    EXPECT_EQ(Text(CallInTry(Lookup("Boolean.prototype.toString"), Value_Object(g_BooleanPrototype), {})), "false");
    // A String object: length, enumerable indices, nothing past the end.
    RValue text = Str("ab");
    RValue s = Value_Undefined();
    JS_String_Construct(s, nullptr, nullptr, 1, &text);
    EXPECT_EQ(Field(s, "length"), "2");
    EXPECT_EQ(Field(s, "1"), "b");
    RValue own = Value_Unset();
    JS_GetOwnProperty(s.obj, own, "0");
    EXPECT_EQ(Text(own), "a");
    // Enumerable but neither writable nor configurable, so a script cannot change a character
    // through its index.
    EXPECT_EQ(own.flags, uint32_t(VALUE_FLAG_ENUMERABLE));
    RValue past = Value_Unset();
    // The text ab has the indices 0 and 1, so 2 is the first one past the end.
    JS_Get(s.obj, past, "2");
    EXPECT_EQ(Value_Kind(past), VALUE_UNSET);
    RValue keys = CallInTry(Lookup("Object.keys"), Value_Undefined(), {s});
    const std::string listed = Text(keys);
    // length must not be listed, as it is not enumerable. The order of the two indices is left
    // open.
    EXPECT_TRUE(listed == "0,1" || listed == "1,0") << listed;
}

TEST_F(LibraryTest, transcendental_functions_agree_with_node_within_one_ulp)
{
    const char* functions[] = {"sin", "cos", "tan", "asin", "acos", "atan", "exp", "log"};
    // The values reach outside some domains on purpose: asin(2) and log(-1) are NaN, and exp(1e6)
    // is infinite.
    std::vector<double> xs = {0.5, -0.5, 1, -1, 2, 3.14159, 10, 100, 1e-10, 0.9999, 700, -700, 1e6, 12345.678};
    std::string script = "const xs = [";
    for (double x : xs) {
        char text[40];
        // 17 significant digits are enough for Node to read back exactly the same double.
        std::snprintf(text, sizeof text, "%.17g,", x);
        script += text;
    }
    script += "];\nfor (const f of [";
    for (const char* f : functions) script += std::string("'") + f + "',";
    // Functions in the outer loop and values in the inner one: the comparison below walks the
    // results in this same order.
    script += "]) for (const x of xs) console.log(Math[f](x).toPrecision(17));\n";
    char path[] = "/tmp/library_math_XXXXXX.js";
    const int fd = mkstemps(path, 3);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, script.data(), script.size()), ssize_t(script.size()));
    close(fd);
    FILE* pipe = popen((std::string("node ") + path + " 2>/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<double> expected;
    char line[64];
    while (std::fgets(line, sizeof line, pipe)) expected.push_back(std::strtod(line, nullptr));
    const int status = pclose(pipe);
    unlink(path);
    // Unlike the tests that use Node_Run, this one is skipped and not failed when node cannot be
    // run.
    if (status != 0 || expected.empty()) GTEST_SKIP() << "node is not installed";
    ASSERT_EQ(expected.size(), std::size(functions) * xs.size());
    size_t at = 0;
    for (const char* f : functions) {
        for (double x : xs) {
            RValue r = CallInTry(Lookup(std::string("Math.") + f), Value_Undefined(), {Value_Real(x)});
            // The index moves on before any of the early exits, so a NaN result does not shift the
            // pairs that follow.
            const double want = expected[at++], got = JS_NumberValue(r);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << f << "(" << x << ")";
                continue;
            }
            // Needed for more than speed: two equal infinities have a difference of NaN, which
            // would fail the comparison below.
            if (got == want) continue;
            // The tolerance is the gap between the expected value and the next double above it, so
            // it scales with the size of the result.
            EXPECT_LE(std::fabs(got - want), std::fabs(std::nextafter(want, HUGE_VAL) - want)) << f << "(" << x << ")";
        }
    }
}

} // namespace

// A getter that throws while a conversion looks up valueOf or toString, or while a descriptor's
// fields are read, ends the operation with its own exception: the other method is not called,
// no TypeError of the library replaces the thrown one, and nothing is defined.
TEST_F(LibraryTest, a_getter_that_throws_in_a_conversion_or_a_descriptor_is_what_the_catch_sees)
{
    const RValue thrower = Native(&ThrowBoom);
    const RValue counted = Native(&CountCall);
    // Builds an object with ordinary members first and then getters under the names in throwing.
    // The two lists have to name different properties.
    auto object = [](std::vector<std::pair<const char*, RValue>> members, std::vector<const char*> throwing, const RValue& getter) {
        RValue o = Value_Undefined();
        JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
        for (auto& [name, value] : members) JS_Put(o.obj, value, name, false);
        for (const char* name : throwing) {
            ZLObjectBase* pair = JS_NewAccessorPair();
            pair->slots[0].obj = getter.obj;
            pair->slots[0].flags = 0;
            pair->slots[0].kind = VALUE_ACCESSOR;
            ZLObject_AddObjectProperty(o.obj, name, pair, VALUE_FLAGS_VARIABLE);
        }
        return o;
    };
    // node is the same call as a JavaScript expression, in which t stands for the target; it must
    // be kept in step with callee, self and args.
    struct Case {
        const char* callee;
        RValue self;
        std::vector<RValue> args;
        RValue target;      // an object whose "x" the call must not define, or undefined
        const char* node;   // the same call in JS
    };
    auto fresh = [] {
        RValue o = Value_Undefined();
        JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
        return o;
    };
    // One target per defining case, so an x defined by one call cannot be mistaken for the work of
    // another.
    const RValue t1 = fresh(), t2 = fresh(), t3 = fresh(), t4 = fresh();
    // Each object offers a second way to go wrong after the getter has thrown. With toString: 5 a
    // conversion that went on would raise the library's own TypeError, with a counted method it
    // would raise the call count, and get: 5 in a descriptor would be refused as not callable.
    // Stopping at the getter avoids them all.
    const std::vector<Case> cases = {
        {"Number", Value_Undefined(), {object({{"toString", Value_Real(5)}}, {"valueOf"}, thrower)}, Value_Undefined(),
         "Number(obj({toString: 5}, ['valueOf']))"},
        {"Number", Value_Undefined(), {object({{"toString", counted}}, {"valueOf"}, thrower)}, Value_Undefined(),
         "Number(obj({toString: counted}, ['valueOf']))"},
        {"String", Value_Undefined(), {object({{"valueOf", counted}}, {"toString"}, thrower)}, Value_Undefined(),
         "String(obj({valueOf: counted}, ['toString']))"},
        {"isNaN", Value_Undefined(), {object({{"toString", Value_Real(5)}}, {"valueOf"}, thrower)}, Value_Undefined(),
         "isNaN(obj({toString: 5}, ['valueOf']))"},
        {"Array.prototype.sort", Array({object({{"valueOf", Value_Real(5)}}, {"toString"}, thrower), Value_Real(1)}), {},
         Value_Undefined(), "[obj({valueOf: 5}, ['toString']), 1].sort()"},
        {"Object.defineProperty", Value_Undefined(), {t1, Str("x"), object({{"get", Value_Real(5)}}, {"value"}, thrower)}, t1,
         "Object.defineProperty(t, 'x', obj({get: 5}, ['value']))"},
        {"Object.defineProperty", Value_Undefined(), {t2, Str("x"), object({{"value", Value_Real(1)}}, {"enumerable"}, thrower)}, t2,
         "Object.defineProperty(t, 'x', obj({value: 1}, ['enumerable']))"},
        {"Object.defineProperties", Value_Undefined(), {t3, object({{"x", object({}, {"value"}, thrower)}}, {}, thrower)}, t3,
         "Object.defineProperties(t, {x: obj({}, ['value'])})"},
        {"Object.defineProperties", Value_Undefined(), {t4, object({}, {"x"}, thrower)}, t4,
         "Object.defineProperties(t, obj({}, ['x']))"},
        {"Object.create", Value_Undefined(), {Lookup("Object.prototype"), object({{"x", object({{"set", Value_Real(5)}}, {"get"}, thrower)}}, {}, thrower)},
         Value_Undefined(), "Object.create(Object.prototype, {x: obj({set: 5}, ['get'])})"},
    };
    // run() prints the outcome, whether x was defined and the number of counted calls. A call that
    // ends with the getter's exception gives TypeError: boom|false|0.
    std::string program =
        "let calls = 0; const counted = () => (++calls, 7);\n"
        "function obj(members, throwing) { const o = Object.assign({}, members);\n"
        "  for (const k of throwing) Object.defineProperty(o, k, {get() { throw new TypeError('boom'); }, enumerable: true});\n"
        "  return o; }\n"
        "function run(f) { calls = 0; const t = {}; let r; try { r = f(t); } catch (e) { r = e; }\n"
        "  return String(r) + '|' + ('x' in t) + '|' + calls; }\n";
    for (const Case& c : cases) program += std::string("console.log(run((t) => ") + c.node + "));\n";
    const std::vector<std::string> node = Node_Run(program);
    ASSERT_EQ(node.size(), cases.size()) << "node did not run";
    for (size_t i = 0; i < cases.size(); ++i) {
        // Reset for each case, as run() does with calls on the Node side.
        s_countedCalls = 0;
        const RValue r = CallInTry(Lookup(cases[i].callee), cases[i].self, cases[i].args);
        bool defined = false;
        // Cases without a target report false, which matches Node, where t stays an unused empty
        // object.
        if (Value_Kind(cases[i].target) == VALUE_OBJECT) {
            RValue x = Value_Unset();
            JS_GetOwnProperty(cases[i].target.obj, x, "x");
            defined = Value_Kind(x) != VALUE_UNSET;
        }
        const std::string ours = Text(r) + "|" + (defined ? "true" : "false") + "|" + std::to_string(s_countedCalls);
        EXPECT_EQ(ours, node[i]) << cases[i].node;
    }
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}
