// JSON.parse and JSON.stringify: generated documents against Node's JSON.parse, stringify's text
// read back by Node, both SyntaxErrors, cycles and deep nesting.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <random>
#include "js_library_fixture.h"
#include "script/js_array.h"
#include "script/js_enum.h"
#include "script/js_json.h"
#include "support/python_oracle.h"

namespace {

using JsonTest = JSLibraryTest;

// --- generated documents ---

struct DocumentMaker {
    // The caller fixes the seed, so the same build makes the same sequence on each run. Both tests
    // that call Documents() see the same texts, and a failure comes back when the test is run
    // again.
    std::mt19937 random;
    explicit DocumentMaker(uint32_t seed) : random(seed) {}
    // Gives 0 to n - 1, so Pick(5) is 0 to 4. n must be positive, since it is the divisor.
    int Pick(int n) { return int(random() % uint32_t(n)); }

    // Joins zero to five pieces between quotes. A piece is taken whole, so no escape is cut in the
    // middle and the surrogate pair stays together; half a pair would have no UTF-8 form to
    // compare.
    std::string Text()
    {
        // The accented e appears both as an escape and as the raw bytes C3 A9. Both spellings must
        // end up as the same string bytes.
        static const char* pieces[] = {"a", "Z", " ", "\\n", "\\t", "\\\"", "\\\\", "\\/", "\\u00e9", "\\u4e2d", "\\ud83d\\ude00",
                                       "\xc3\xa9", "\xe2\x82\xac", "\\u0041", "\\b", "\\f", "\\r", "x y"};
        std::string s = "\"";
        for (int i = Pick(6); i > 0; --i) s += pieces[Pick(int(std::size(pieces)))];
        return s + "\"";
    }
    std::string Key(int index)
    {
        static const char* stems[] = {"k", "\\u00e9t\\u00e9", "name", "caf\xc3\xa9", "x y", "0", "\\u4e2d"};
        return std::string("\"") + stems[Pick(int(std::size(stems)))] + std::to_string(index) + "\"";
    }
    std::string NumberText()
    {
        // Includes the largest exact integers, plus and minus 2^53 - 1, the smallest normal
        // double, and exponents in both letter cases. Keep -0 out: Parse and Node read it
        // differently, so the comparison would fail.
        static const char* numbers[] = {"0", "1", "-1", "42", "9007199254740991", "-9007199254740991", "0.5", "-2.25",
                                        "3.141592653589793", "1e10", "1E-7", "-1.5e+300", "2.2250738585072014e-308", "123456.789",
                                        "1e21", "0.1", "100"};
        return numbers[Pick(int(std::size(numbers)))];
    }
    std::string Value(int depth)
    {
        // At depth 0 the container kinds 5 to 7 cannot be drawn, which ends the recursion:
        // Value(5) nests at most five containers. Numbers and objects hold two of the eight kinds
        // each, so they come up more often than the rest.
        const int kind = depth <= 0 ? Pick(5) : Pick(8);
        switch (kind) {
        case 0: return NumberText();
        case 1: return Text();
        case 2: return Pick(2) ? "true" : "false";
        case 3: return "null";
        case 4: return NumberText();
        case 5: case 6: {
            std::string s = "{";
            const int n = Pick(5);
            // Objects get blanks around their members while arrays below get none, so the reader
            // meets both layouts. With n at 0 the text is just {}.
            for (int i = 0; i < n; ++i) s += (i ? ", " : " ") + Key(i) + ": " + Value(depth - 1);
            return s + "}";
        }
        default: {
            std::string s = "[";
            const int n = Pick(5);
            for (int i = 0; i < n; ++i) s += (i ? "," : "") + Value(depth - 1);
            return s + "]";
        }
        }
    }
};

// Returns 131 texts: 11 fixed ones, which guarantee top-level scalars, empty containers and outer
// blanks whatever the generator draws, and 120 generated ones.
std::vector<std::string> Documents()
{
    std::vector<std::string> docs = {"5", "-2.5e3", "\"top\"", "true", "false", "null", "[]", "{}", "[1,[2,[3,null]]]",
                                     " {\"a\": null, \"b\": [null, {\"c\": null}]} ", "\"\\u00e9\\ud83d\\ude00\""};
    DocumentMaker maker(34);
    for (int i = 0; i < 120; ++i) docs.push_back(maker.Value(5));
    return docs;
}

std::string Hex64(double d)
{
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

// A canonical form both sides print: keys sorted, texts and numbers as hex.
std::string Canonical(const RValue& v)
{
    // Must stay in step with canon() in kNodeCanonical: a change to one form without the other
    // makes the whole document comparison fail.
    switch (Value_Kind(v)) {
    case VALUE_NULL: return "null";
    case VALUE_BOOL: return v.real != 0 ? "true" : "false";
    case VALUE_REAL: return "n" + Hex64(v.real);
    case VALUE_STRING: {
        const char* s = Value_GetCString(v);
        // The length comes from the string's own size rather than from a search for the
        // terminator, so a zero byte inside the text would not cut it short.
        return "s" + Hex_Encode(std::string(s ? s : "", s ? size_t(v.str->size) : 0));
    }
    case VALUE_OBJECT: {
        if (JS_IsArrayObject(v.obj)) {
            ZLObjectBase* store = JS_ElementStoreOf(v.obj);
            std::string s = "[";
            // An array without an element store prints as [], the same as one whose store has no
            // slots.
            for (int32_t i = 0; store && i < store->slotCount; ++i) s += (i ? "," : "") + Canonical(store->slots[i]);
            return s + "]";
        }
        // Keys are sorted by their hex text. Hex is plain ASCII, so the C++ sort and the
        // JavaScript sort agree on the order even for keys that are not ASCII.
        std::vector<std::pair<std::string, std::string>> members;
        PropertyIterator it;
        it.Init(v.obj, 0);
        RValue name = Value_Undefined();
        while (it.Next(name)) {
            // The member value and the name are both released once their text is copied into
            // members, before Next writes the following name.
            RValue m = Value_Unset();
            JS_Get(v.obj, m, Value_GetCString(name));
            members.emplace_back(Hex_Encode(Value_GetCString(name)), Canonical(m));
            Value_Release(m);
            Value_Release(name);
        }
        std::sort(members.begin(), members.end());
        std::string s = "{";
        for (size_t i = 0; i < members.size(); ++i) s += (i ? "," : "") + members[i].first + ":" + members[i].second;
        return s + "}";
    }
    // Kinds that JSON cannot produce print in a form that canon() has no match for, so a stray
    // undefined shows up as a mismatch.
    default: return "kind" + std::to_string(Value_Kind(v));
    }
}

// canon() and dropNulls() leave out object members that are null but keep nulls inside arrays,
// which is what Parse is expected to do: {"a": null, "b": [null]} becomes {62:[null]}.
const char kNodeCanonical[] = R"(
const hex = s => Buffer.from(s, 'utf8').toString('hex');
const num = n => { const b = Buffer.alloc(8); b.writeDoubleBE(n); return 'n' + b.toString('hex'); };
function canon(v) {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'number') return num(v);
  if (typeof v === 'string') return 's' + hex(v);
  if (Array.isArray(v)) return '[' + v.map(canon).join(',') + ']';
  const keys = Object.keys(v).filter(k => v[k] !== null).map(k => [hex(k), canon(v[k])]);
  keys.sort((a, b) => a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
  return '{' + keys.map(([k, c]) => k + ':' + c).join(',') + '}';
}
function dropNulls(v) {
  if (Array.isArray(v)) return v.map(dropNulls);
  if (v && typeof v === 'object') { const o = {}; for (const k of Object.keys(v)) if (v[k] !== null) o[k] = dropNulls(v[k]); return o; }
  return v;
}
const unhex = h => Buffer.from(h, 'hex').toString('utf8');
)";

// Hex keeps quotes, backslashes and non-ASCII bytes out of the JavaScript source, so nothing needs
// escaping there. The trailing comma adds no element in JavaScript: one text gives an array of
// length 1.
std::string NodeHexList(const std::vector<std::string>& texts)
{
    std::string list = "[";
    for (const std::string& t : texts) list += "'" + Hex_Encode(t) + "',";
    return list + "]";
}

// Passes the text with its length and releases its own argument afterwards. An exception stays
// pending, so the caller has to collect it with TakeThrown.
RValue Parse(const std::string& text)
{
    RValue r = Value_Undefined();
    RValue arg = Value_Undefined();
    Value_SetStringN(arg, text.data(), text.size());
    JS_JSON_Parse(r, nullptr, nullptr, 1, &arg);
    Value_Release(arg);
    return r;
}

// arg is a bare copy of v and is not released here, so v remains the caller's to release. The
// result is the caller's too.
RValue Stringify(const RValue& v)
{
    RValue r = Value_Undefined();
    RValue arg = v;
    JS_JSON_Stringify(r, nullptr, nullptr, 1, &arg);
    return r;
}

// Sets the flags on a copy, so the caller's value keeps its own.
void Put(const RValue& object, const char* name, const RValue& value)
{
    RValue v = value;
    v.flags = VALUE_FLAGS_VARIABLE;
    ZLObject_AddValueProperty(object.obj, name, v, VALUE_FLAGS_VARIABLE);
}

} // namespace

TEST_F(JsonTest, parse_builds_what_node_parses_with_null_members_left_out)
{
    const std::vector<std::string> docs = Documents();
    const std::vector<std::string> node =
        Node_Run(std::string(kNodeCanonical) + "for (const h of " + NodeHexList(docs) + ") console.log(canon(JSON.parse(unhex(h))));\n");
    // One Node process handles the whole list and prints one line per document, so line i belongs
    // to docs[i]. The count has to be checked first, because Node_Run returns no lines on failure
    // and the loop would index past the end.
    ASSERT_EQ(node.size(), docs.size()) << "node did not run";
    for (size_t i = 0; i < docs.size(); ++i) {
        RValue v = Parse(docs[i]);
        EXPECT_EQ(TakeThrown(), "") << docs[i];
        EXPECT_EQ(Canonical(v), node[i]) << docs[i];
        Value_Release(v);
    }
}

// Compares values instead of texts, so spacing and member order in the output are free. Node drops
// the null members of the original first, because Parse has already lost them before Stringify
// sees the value.
TEST_F(JsonTest, stringify_text_read_by_node_equals_the_value)
{
    const std::vector<std::string> docs = Documents();
    std::vector<std::string> written;
    for (const std::string& d : docs) {
        RValue v = Parse(d);
        RValue s = Stringify(v);
        ASSERT_EQ(Value_Kind(s), VALUE_STRING) << d;
        // The text is copied into written before s is released, as the pointer belongs to s.
        written.push_back(Value_GetCString(s));
        Value_Release(s);
        Value_Release(v);
    }
    const std::vector<std::string> node = Node_Run(
        std::string(kNodeCanonical) + "const util = require('util'); const docs = " + NodeHexList(docs) + "; const ours = " +
        NodeHexList(written) +
        ";\nfor (let i = 0; i < docs.length; ++i) console.log(util.isDeepStrictEqual(dropNulls(JSON.parse(unhex(docs[i]))),"
        " JSON.parse(unhex(ours[i]))) ? 'same' : 'differ');\n");
    ASSERT_EQ(node.size(), docs.size()) << "node did not run";
    for (size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(node[i], "same") << docs[i] << "\nwritten: " << written[i];
}

TEST_F(JsonTest, malformed_text_gives_one_of_the_two_syntax_errors)
{
    // Positions count from 0 and name the offending character, not the blank before it: in {"a":
    // 1} x the brace is at 7, the blank at 8 and the x at 9. Text that merely ends too soon has no
    // such character and gets the other message.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{\"a\": 1} x", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 9 of input"},
        {"[1] [2]", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input"},
        {"{\"a\": 1", "SyntaxError: JSON.parse - error parsing input data"},
        {"", "SyntaxError: JSON.parse - error parsing input data"},
        {"   ", "SyntaxError: JSON.parse - error parsing input data"},
        {"[1, }", "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 4 of input"},
        {"{\"a\": 1}  \n", nullptr},   // trailing blanks are fine
    };
    for (const Case& c : cases) {
        RValue r = Parse(c.text);
        EXPECT_EQ(TakeThrown(), c.error ? c.error : "") << c.text;
        Value_Release(r);
    }
    // No argument reads as the text "undefined".
    RValue r = Value_Undefined();
    // With a count of 0 the argument pointer is null, so the function has to look at the count
    // before it reads an argument.
    JS_JSON_Parse(r, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(TakeThrown(), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos 0 of input");
    // json-c reads the integer -0 as 0 (Node keeps the sign); it decides what a text means.
    RValue zero = Parse("-0");
    EXPECT_EQ(Canonical(zero), "n0000000000000000");
}

TEST_F(JsonTest, nesting_is_bounded_both_ways_and_cycles_throw)
{
    // Text nested past the bound is refused with a SyntaxError rather than recursing on.
    const int deep = JS_JSON_MAX_DEPTH + 10;
    // The brackets balance, so depth is the only reason to refuse this text.
    RValue r = Parse(std::string(size_t(deep), '[') + std::string(size_t(deep), ']'));
    EXPECT_NE(TakeThrown().find("SyntaxError: JSON.parse"), std::string::npos);
    Value_Release(r);
    // Inside the bound it reads and writes back the same.
    const std::string fits = std::string(JS_JSON_MAX_DEPTH - 1, '[') + std::string(JS_JSON_MAX_DEPTH - 1, ']');
    RValue v = Parse(fits);
    EXPECT_EQ(TakeThrown(), "");
    RValue s = Stringify(v);
    std::string written = Value_GetCString(s) ? Value_GetCString(s) : "";
    // Blanks are stripped because the writer may add them; the text holds no strings, so nothing
    // else is lost.
    written.erase(std::remove(written.begin(), written.end(), ' '), written.end());
    EXPECT_EQ(written, fits);
    // An object chain built past the bound throws RangeError.
    RValue top = New("Object");
    RValue at = top;
    // at moves to the newest object each time, which makes one chain of JS_JSON_MAX_DEPTH + 10
    // objects below top and no cycle.
    for (int i = 0; i < deep; ++i) {
        RValue next = New("Object");
        Put(at, "next", next);
        at = next;
    }
    Stringify(top);
    EXPECT_EQ(TakeThrown(), "RangeError: JSON.stringify - nesting too deep");
    // Cycles, direct and through an Array.
    RValue o = New("Object");
    Put(o, "self", o);
    Stringify(o);
    EXPECT_EQ(TakeThrown(), "TypeError: JSON.stringify - cyclic object value");
    RValue a = Parse("[1, 2]");
    RValue p = New("Object");
    Put(p, "list", a);
    // Index 2 is one past the parsed elements 1 and 2, so p.list[2] is p itself. The cycle is
    // found only if the check follows arrays as well as objects.
    JS_ElementStore_Set(JS_ElementStoreOf(a.obj), 2, p);
    Stringify(p);
    EXPECT_EQ(TakeThrown(), "TypeError: JSON.stringify - cyclic object value");
    // The same object twice side by side is no cycle.
    RValue shared = Parse("{\"x\": 1}");
    RValue twice = New("Object");
    // Both members refer to one object. A check that remembered every object it had met would
    // refuse this; only objects still open on the current path count as a cycle.
    Put(twice, "a", shared);
    Put(twice, "b", shared);
    RValue text = Stringify(twice);
    EXPECT_EQ(TakeThrown(), "");
    RValue back = Parse(Value_GetCString(text));
    EXPECT_EQ(Canonical(back), Canonical(Parse("{\"a\": {\"x\": 1}, \"b\": {\"x\": 1}}")));
}

TEST_F(JsonTest, stringify_writes_own_enumerable_data_only)
{
    RValue proto = Parse("{\"inherited\": 1}");
    RValue o = New("Object");
    // Replaces the prototype, so inherited can be read through o but is not its own property and
    // must not be written.
    ZLObject_AddObjectProperty(o.obj, "[[Prototype]]", proto.obj, 0);
    Put(o, "kept", Value_Real(2));
    ZLObject_AddValueProperty(o.obj, "hidden", Value_Real(3), VALUE_FLAG_WRITABLE);   // not enumerable
    Put(o, "method", Member(Global("Object"), "keys"));
    Put(o, "flag", Value_Bool(true));
    Put(o, "i32", Value_Int32(-7));
    Put(o, "i64", Value_Int64(int64_t(1) << 40));
    Put(o, "nan", Value_Real(std::nan("")));
    Put(o, "none", Value_Undefined());
    RValue s = Stringify(o);
    // Reading both texts back makes spacing and member order irrelevant. The nan member is gone on
    // both sides, since Parse leaves out null members, while the undefined member none is expected
    // to be written as {}.
    EXPECT_EQ(Canonical(Parse(Value_GetCString(s))),
              Canonical(Parse("{\"kept\": 2, \"flag\": true, \"i32\": -7, \"i64\": 1099511627776, \"nan\": null, \"none\": {}}")));
    EXPECT_EQ(std::string(Value_GetCString(s)).find("Prototype"), std::string::npos);

    // At the top level a function or undefined gives no text at all but the value undefined, while
    // an infinity gives the text null.
    struct Case {
        RValue value;
        const char* text;   // null: the result is undefined
    } cases[] = {
        {Value_Real(5), "5"},
        {Str("a\"b"), "\"a\\\"b\""},
        {Value_Bool(false), "false"},
        {Parse("null"), "null"},
        {Value_Real(HUGE_VAL), "null"},
        {Value_Undefined(), nullptr},
        {Member(Global("Object"), "keys"), nullptr},
    };
    for (const Case& c : cases) {
        RValue r = Stringify(c.value);
        if (c.text) EXPECT_STREQ(Value_GetCString(r), c.text);
        else EXPECT_EQ(Value_Kind(r), VALUE_UNDEFINED);
        Value_Release(r);
    }
    // Starts as 1, so the check proves that the call without arguments sets the result and does
    // not just leave it alone.
    RValue missing = Value_Real(1);
    JS_JSON_Stringify(missing, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(Value_Kind(missing), VALUE_UNDEFINED);
}

TEST_F(JsonTest, integers_past_64_bits_read_as_the_nearest_double)
{
    // A reader that clamps to 64 bits would give 2^64, n43f0000000000000, for the first text.
    // 9223372036854775807 is 2^63 - 1 and rounds to 2^63, n43e0000000000000. Leading zeros do not
    // make a number large, and digits inside a string stay text. In the first failing text the 30
    // digits fill positions 1 to 30, the bracket is at 31 and the x at 33.
    struct Case {
        const char* text;
        const char* canonical;   // of Parse(text); null: a SyntaxError at pos
        int pos;
    } cases[] = {
        {"123456789012345678901234567890", "n45f8ee90ff6c373e", 0},   // not 2^64
        {"-99999999999999999999", "nc415af1d78b58c40", 0},            // not -2^63
        {"[1e2, 99999999999999999999, -1]", "[n4059000000000000,n4415af1d78b58c40,nbff0000000000000]", 0},
        {"{\"a\": 100000000000000000000000}", "{61:n44b52d02c7e14af6}", 0},
        {"9223372036854775807", "n43e0000000000000", 0},              // what fits reads as before
        {"000000000000000000001", "n3ff0000000000000", 0},
        {"12345678901234567890123.5", "n4484ea15b273b38a", 0},        // a fraction already
        {"\"123456789012345678901234567890\"", "s313233343536373839303132333435363738393031323334353637383930", 0},
        {"[123456789012345678901234567890] x", nullptr, 33},           // positions in the script's text
        {"[99999999999999999999, 99999999999999999999 x]", nullptr, 44},
    };
    for (const Case& c : cases) {
        RValue v = Parse(c.text);
        if (c.canonical) {
            EXPECT_EQ(TakeThrown(), "") << c.text;
            EXPECT_EQ(Canonical(v), c.canonical) << c.text;
        } else {
            EXPECT_EQ(TakeThrown(), "SyntaxError: JSON.parse - unexpected non-whitespace character at pos " + std::to_string(c.pos) +
                                        " of input")
                << c.text;
        }
        Value_Release(v);
    }
}

TEST_F(JsonTest, negative_zero_is_written_as_zero)
{
    RValue inner = Parse("[1]");
    // The element is set directly, because Parse would turn the text -0 into 0 before Stringify
    // saw it.
    JS_ElementStore_Set(JS_ElementStoreOf(inner.obj), 0, Value_Real(-0.0));
    RValue o = New("Object");
    Put(o, "z", Value_Real(-0.0));
    Put(o, "list", inner);
    // Covers the three places where a number is written: at the top, in an array and as a member.
    // The last text also fixes the member order, z before list.
    struct Case {
        RValue value;
        const char* text;
    } cases[] = {
        {Value_Real(-0.0), "0"},
        {inner, "[0]"},
        {o, "{\"z\":0,\"list\":[0]}"},
    };
    for (const Case& c : cases) {
        RValue r = Stringify(c.value);
        std::string written = Value_GetCString(r) ? Value_GetCString(r) : "";
        written.erase(std::remove(written.begin(), written.end(), ' '), written.end());
        EXPECT_EQ(written, c.text);
        Value_Release(r);
    }
}

TEST_F(JsonTest, the_json_object_and_its_functions)
{
    RValue json = Global("JSON");
    ASSERT_EQ(Value_Kind(json), VALUE_OBJECT);
    EXPECT_STREQ(JS_ClassOf(json.obj), "Object");
    RValue text = CallMember(Value_Object(g_ObjectPrototype), "toString");
    // Borrows Object.prototype.toString with the JSON object as this. Node answers [object JSON]
    // through Symbol.toStringTag; here the answer follows the class checked above.
    RValue tag = Call(json, Member(Value_Object(g_ObjectPrototype), "toString"));
    EXPECT_EQ(Text(tag), "[object Object]");
    Value_Release(text);
    // Both functions are expected to report length 0, where the JavaScript standard gives 2 and 3.
    for (const char* f : {"parse", "stringify"}) EXPECT_EQ(Number(Member(Member(json, f), "length")), 0) << f;
    // Through the members as scripts call them.
    RValue parsed = CallMember(json, "parse", {Str("{\"a\": [true, {\"b\": \"c\"}]}")});
    RValue written = CallMember(json, "stringify", {parsed});
    EXPECT_EQ(Canonical(Parse(Value_GetCString(written))), Canonical(Parse("{\"a\": [true, {\"b\": \"c\"}]}")));
    RValue array = Member(parsed, "a");
    // The parser has to build true Arrays with the shared Array prototype, or scripts could not
    // call array methods on parsed data.
    EXPECT_TRUE(JS_IsArrayObject(array.obj));
    EXPECT_EQ(JS_PrototypeOf(array.obj), g_ArrayPrototype);
}
