// Error types (prototype chains, names, messages and toString) against Node, and the RegExp
// object, whose every member throws ReferenceError "unimplemented function".
#include "js_library_fixture.h"
#include "script/js_error.h"
#include "script/js_exception.h"

namespace {

using ErrorTest = JSLibraryTest;

// Looks one link up the chain. "other" is a word the Node script never prints, so a type linked to
// anything else cannot match its line.
std::string ParentName(ZLObjectBase* prototype)
{
    ZLObjectBase* parent = JS_PrototypeOf(prototype);
    return parent == g_JSErrorPrototypes[JS_ERROR_ERROR] ? "Error" : parent == g_ObjectPrototype ? "Object" : "other";
}

} // namespace

TEST_F(ErrorTest, each_type_matches_node_in_chain_name_message_and_text)
{
    // One line per type, with its parts joined by "|". The types stand in the order of the
    // engine's error kinds, since line k is compared with g_JSErrorNames[k].
    const std::vector<std::string> node = Node_Run(
        "for (const T of [Error, EvalError, RangeError, ReferenceError, SyntaxError, TypeError, URIError]) {\n"
        "  const parent = Object.getPrototypeOf(T.prototype) === Error.prototype ? 'Error' : 'Object';\n"
        "  const e = new T('went wrong'), f = T('called'), g = new T(), h = new T(undefined), i = T(undefined);\n"
        "  console.log([parent, e.name, e.message, String(e), String(f), String(g), g.message === '',\n"
        "    Object.getPrototypeOf(e) === T.prototype, T.prototype.constructor === T,\n"
        "    Object.prototype.toString.call(e), h.message, String(h), i.message, String(i)].join('|'));\n"
        "}\n");
    ASSERT_EQ(node.size(), size_t(JS_ERROR_KIND_COUNT)) << "node did not run";
    RValue objectToString = Member(Value_Object(g_ObjectPrototype), "toString");
    for (int k = 0; k < JS_ERROR_KIND_COUNT; ++k) {
        const char* type = g_JSErrorNames[k];
        ZLObjectBase* prototype = g_JSErrorPrototypes[k];
        RValue e = New(type, {Str("went wrong")});
        RValue f = Call(Value_Undefined(), Global(type), {Str("called")});
        RValue g = New(type);
        // An undefined message must count as no message, so the text is the bare type name with no
        // ": undefined" after it. The next line asks the same of a call without new.
        RValue h = New(type, {Value_Undefined()});
        RValue i = Call(Value_Undefined(), Global(type), {Value_Undefined()});
        RValue constructor = Member(Value_Object(prototype), "constructor");
        RValue global = Global(type);
        // The parts must keep the order of the list in the Node script, as the two strings are
        // compared whole. Where Node uses String(), the engine's toString member is called
        // directly.
        const std::string ours = ParentName(prototype) + "|" + Text(Member(e, "name")) + "|" + Text(Member(e, "message")) + "|" +
                                 Text(CallMember(e, "toString")) + "|" + Text(CallMember(f, "toString")) + "|" +
                                 Text(CallMember(g, "toString")) + "|" + (Text(Member(g, "message")).empty() ? "true" : "false") +
                                 "|" + (JS_PrototypeOf(e.obj) == prototype ? "true" : "false") + "|" +
                                 (constructor.obj == global.obj ? "true" : "false") + "|" + Text(Call(e, objectToString)) + "|" +
                                 Text(Member(h, "message")) + "|" + Text(CallMember(h, "toString")) + "|" +
                                 Text(Member(i, "message")) + "|" + Text(CallMember(i, "toString"));
        EXPECT_EQ(ours, node[size_t(k)]) << type;
        // Each prototype has a toString function of its own (Node's inherit Error's).
        EXPECT_NE(JS_FindNode(prototype, "toString"), nullptr) << type;
        // Kind 0 is Error itself, whose function would be compared with itself.
        if (k > 0) {
            RValue own = Member(Value_Object(prototype), "toString"), base = Member(Value_Object(g_JSErrorPrototypes[0]), "toString");
            EXPECT_NE(own.obj, base.obj) << type;
        }
        EXPECT_EQ(Number(Member(global, "length")), 0) << type;   // the engine's length, not ES5's 1
    }
}

TEST_F(ErrorTest, to_string_cases)
{
    // An error the engine raises: Object.getPrototypeOf of a number.
    Call(Value_Undefined(), Member(Global("Object"), "getPrototypeOf"), {Value_Real(5)});
    // Stops here if nothing was thrown, since the thrown value read next would mean nothing. That
    // one error is then read twice, by its own toString and by TakeThrown, and both must give the
    // same text.
    ASSERT_TRUE(g_VMException.pending);
    RValue thrown = g_VMException.thrown;
    EXPECT_EQ(Text(CallMember(thrown, "toString")), "TypeError: NoMessage");
    EXPECT_EQ(TakeThrown(), "TypeError: NoMessage");

    struct Case {
        RValue name;   // unset: leave the type's own
        const char* message;
        const char* text;
    } cases[] = {
        {Value_Unset(), "m", "Error: m"},
        {Value_Unset(), "", "Error"},
        {Str(""), "only the message", "only the message"},
        {Str(""), "", ""},
        {Value_Undefined(), "m", "undefined: m"},   // no default "Error" for an undefined name
        {Value_Real(7), "m", "7: m"},
    };
    // The separator appears only between two parts that are both non-empty: "Error" and "m" give
    // "Error: m", while an empty name or message leaves the other alone.
    for (const Case& c : cases) {
        RValue e = New("Error", {Str(c.message)});
        // Unset means no own name, so the prototype's is found; undefined is a value of its own
        // and hides it.
        if (Value_Kind(c.name) != VALUE_UNSET) ZLObject_AddValueProperty(e.obj, "name", c.name, 0);
        EXPECT_EQ(Text(CallMember(e, "toString")), c.text);
    }
    // On an object that is no error.
    RValue plain = New("Object");
    // Node's toString accepts any object, but here a receiver that is no error is refused.
    Call(plain, Member(Value_Object(g_JSErrorPrototypes[JS_ERROR_TYPE]), "toString"));
    EXPECT_EQ(TakeThrown(), "TypeError: NoMessage");
}

TEST_F(ErrorTest, every_reg_exp_member_throws)
{
    RValue regexp = Global("RegExp");
    ASSERT_EQ(Value_Kind(regexp), VALUE_OBJECT);
    New("RegExp", {Str("a+")});
    EXPECT_EQ(TakeThrown(), "ReferenceError: unimplemented function");
    Call(Value_Undefined(), regexp, {Str("a+")});
    EXPECT_EQ(TakeThrown(), "ReferenceError: unimplemented function");
    // Guards the read of slots[0] below. The prototype is taken from the slot and not by name, and
    // must be the very object in g_RegExpPrototype.
    ASSERT_GT(regexp.obj->slotCount, 0);
    const RValue prototype = regexp.obj->slots[0];   // the constructor's prototype slot
    ASSERT_EQ(Value_Kind(prototype), VALUE_OBJECT);
    EXPECT_EQ(prototype.obj, g_RegExpPrototype);
    EXPECT_STREQ(JS_ClassOf(g_RegExpPrototype), "RegExp");
    EXPECT_EQ(Member(prototype, "constructor").obj, regexp.obj);
    // The members are called on the prototype itself, since the constructor throws and gives no
    // RegExp instance to call them on.
    for (const char* m : {"toString", "exec", "test"}) {
        CallMember(prototype, m, {Str("aaa")});
        EXPECT_EQ(TakeThrown(), "ReferenceError: unimplemented function") << m;
    }
}
