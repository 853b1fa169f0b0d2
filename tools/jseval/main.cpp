// jseval ROWS.json: runs rows of the object-model oracle through the engine and prints one
// canonical line per row, "ID<TAB>RESULT", in the form tests/oracle/node_eval.mjs prints for
// Node.js (that file describes the rows and the results).
//
// Conversions call the engine's conversions; operators run as assembled fragments through the
// VM's object-model handlers (mode 1 arithmetic, the js_ comparisons of set, in); obj[key]
// reads, stores and deletes run as -10 variable accesses; library functions are resolved
// through a table of natives, with the prototypes they need made here.
// A thrown error prints as "throw:" and its name; a runtime error as "error:" and its text.
#include <array>
#include <cmath>
#include <utility>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>
#include <json-c/json.h>
#include "asm.h"
#include "support/js_prototypes.h"
#include "core/memory.h"
#include "script/errors.h"
#include "script/js_array.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/js_call.h"
#include "script/js_stdlib.h"
#include "world/global_variables.h"
#include "script/js_text.h"
#include "script/vm.h"
#include "script/vm_words.h"
#include "world/instance.h"
#include "world/script_object.h"

namespace {

// Text of the first runtime error of the current row. main clears it before each row, and an empty
// string there means that the row raised none.
std::string s_error;

// Keeps the first text and drops the later ones, since one error often sets off others.
void TrapError(const char* text)
{
    if (s_error.empty()) s_error = text ? text : "";
}

// Ends the whole run, not just one row: main reports it on stderr and returns 2 before any result
// is printed. It marks a row that cannot be run, such as one with an unknown operator or a bad
// value, whereas Thrown is a valid outcome of a row.
struct RowFailure {
    std::string what;
};

// Functions that return a fixed value: each {"fn": value} of a row takes the next one.
constexpr int kReturners = 64;
RValue s_returns[kReturners];
// Next free slot, set back to 0 for each row; the values of earlier rows stay in place until their
// slot is reused.
int s_returnerCount = 0;

// A native function gets no data of its own, so the slot number is compiled in as the template
// argument. The slot keeps its value and the caller receives a copy, which allows repeated calls.
template <int I> void Returner(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Value_Release(result);
    Value_CopyInto(result, s_returns[I]);
}

template <int... I> constexpr std::array<BuiltinFn, sizeof...(I)> ReturnerTable(std::integer_sequence<int, I...>)
{
    return {&Returner<I>...};
}
const auto kReturnerFns = ReturnerTable(std::make_integer_sequence<int, kReturners>());

// The named callbacks of the rows ({"cb": name}), as node_eval.mjs writes them in script.
double ArgNumber(int argc, RValue* args, int i)
{
    // A missing argument is converted as undefined, as a script callback would see it.
    RValue n = Value_Undefined();
    JS_ToNumber(n, i < argc ? args[i] : Value_Undefined());
    const double d = JS_NumberValue(n);
    Value_Release(n);
    return d;
}

// Gives the empty string when the conversion does not leave a string value.
std::string ArgString(int argc, RValue* args, int i)
{
    RValue t = Value_Undefined();
    JS_ToString(t, i < argc ? args[i] : Value_Undefined());
    std::string s = Value_Kind(t) == VALUE_STRING && Value_GetCString(t) ? Value_GetCString(t) : "";
    Value_Release(t);
    return s;
}

// Takes v over without copying it: the caller must not release v afterwards.
void SetResult(RValue& result, const RValue& v)
{
    Value_Release(result);
    result = v;
}

// Decode looks these up by name and wraps them as library functions. Each entry leaves its answer
// through SetResult, so the previous content of the result is released first.
const std::map<std::string, BuiltinFn> kCallbacks = {
    {"double", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetResult(r, Value_Real(ArgNumber(argc, args, 0) * 2)); }},
    {"gt1", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
         // x > 1 is asked as 1 < x. The comparison can also come out as something other than a
         // real, as JavaScript's does for NaN, and that counts as false.
         RValue one = Value_Real(1), out = Value_Undefined();
         JS_RelationalCompare(out, one, argc > 0 ? args[0] : Value_Undefined(), false);
         SetResult(r, Value_Bool(Value_Kind(out) == VALUE_REAL && out.real != 0.0));
     }},
    {"trace", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) {
         // Joins the first two arguments with a colon: "a" and 0 give "a:0". The order and the
         // arguments of the calls thus become visible in the result.
         RValue t = Value_Undefined();
         Value_SetString(t, (ArgString(argc, args, 0) + ":" + ArgString(argc, args, 1)).c_str());
         SetResult(r, t);
     }},
    {"numAsc", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetResult(r, Value_Real(ArgNumber(argc, args, 0) - ArgNumber(argc, args, 1))); }},
    {"numDesc", [](RValue& r, CInstance*, CInstance*, int argc, RValue* args) { SetResult(r, Value_Real(ArgNumber(argc, args, 1) - ArgNumber(argc, args, 0))); }},
};

// Fallback for library functions that FindCallee does not reach from the global object. These are
// called directly, without JS_Call.
const std::map<std::string, BuiltinFn> kNatives = {
    {"Array.isArray", &JS_Array_isArray},
    {"Array.prototype.indexOf", &JS_Array_Prototype_indexOf},
    {"Array.prototype.lastIndexOf", &JS_Array_Prototype_lastIndexOf},
    {"Array.prototype.unshift", &JS_Array_Prototype_unshift},
    {"Array.prototype.toString", &JS_Array_Prototype_toString},
    {"Object.prototype.toString", &JS_Object_Prototype_toString},
    {"Object.prototype.valueOf", &JS_Object_Prototype_valueOf},
    {"Object.prototype.hasOwnProperty", &JS_Object_Prototype_hasOwnProperty},
    {"Object.prototype.isPrototypeOf", &JS_Object_Prototype_isPrototypeOf},
    {"Object.prototype.propertyIsEnumerable", &JS_Object_Prototype_propertyIsEnumerable},
    {"isNaN", &JS_Global_isNaN},
    {"isFinite", &JS_Global_isFinite},
};

// A string value of UTF-16 units; a lone surrogate is kept as its three-byte form.
RValue FromUnits(const std::vector<uint16_t>& units)
{
    // An empty list keeps this empty string and its length of 0. Otherwise the units are copied as
    // they are, two bytes each, while length counts units and not bytes.
    C_UTF16String s("");
    if (!units.empty()) {
        s.units = static_cast<uint16_t*>(MEM_ALLOC(units.size() * 2));
        memcpy(s.units, units.data(), units.size() * 2);
        s.length = int32_t(units.size());
    }
    RValue out = Value_Undefined();
    C_UTF16String_RangeToValue(&s, out, 0, s.length);
    return out;
}

// Declared ahead because Decode and ApplyProps call each other, and Decode resolves "global"
// values through FindGlobal.
RValue Decode(json_object* j);
ZLObjectBase* FindGlobal(const std::string& path);

// Puts the properties in the order in which json-c holds them, which is that of the text; for-in
// rows can depend on it. A null props is an object without extra properties.
void ApplyProps(ZLObjectBase* object, json_object* props)
{
    if (!props) return;
    json_object_object_foreach(props, key, val)
    {
        RValue v = Decode(val);
        JS_Put(object, v, key, false);
        Value_Release(v);
    }
}

// Builds an engine value from its JSON form; the caller releases it. Plain JSON covers null,
// booleans, reals and strings, and a number such as 3 becomes a real, never an integer kind.
// Everything else is an object whose tag names the kind, with the tags tried in the order below. A
// bare JSON array is refused: arrays need the "arr" tag.
RValue Decode(json_object* j)
{
    switch (json_object_get_type(j)) {
    case json_type_null: { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_NULL; return v; }
    case json_type_boolean: return Value_Bool(json_object_get_boolean(j));
    case json_type_int: case json_type_double: return Value_Real(json_object_get_double(j));
    case json_type_string: {
        RValue v = Value_Undefined();
        Value_SetStringN(v, json_object_get_string(j), size_t(json_object_get_string_len(j)));
        return v;
    }
    case json_type_object: break;
    default: throw RowFailure{"bad value"};
    }
    json_object* x;
    // The sixteen hex digits of the double's bits, so that NaN, infinities, -0 and exact fractions
    // survive the JSON: "3ff8000000000000" is 1.5.
    if (json_object_object_get_ex(j, "f64", &x)) {
        const uint64_t bits = strtoull(json_object_get_string(x), nullptr, 16);
        double d;
        memcpy(&d, &bits, 8);
        return Value_Real(d);
    }
    if (json_object_object_get_ex(j, "i32", &x)) return Value_Int32(json_object_get_int(x));
    // Read through its text in base 10, because a double holds integers exactly only up to 2^53.
    if (json_object_object_get_ex(j, "i64", &x)) return Value_Int64(strtoll(json_object_get_string(x), nullptr, 10));
    if (json_object_object_get_ex(j, "u16", &x)) {
        std::vector<uint16_t> units;
        for (size_t i = 0; i < json_object_array_length(x); ++i)
            units.push_back(uint16_t(json_object_get_int(json_object_array_get_idx(x, i))));
        return FromUnits(units);
    }
    // undefined and hole are different kinds: a hole is an unset value, which the "arr" case below
    // leaves unstored.
    if (json_object_object_get_ex(j, "t", &x)) {
        if (strcmp(json_object_get_string(x), "undefined") == 0) return Value_Undefined();
        if (strcmp(json_object_get_string(x), "hole") == 0) return Value_Unset();
        throw RowFailure{"bad value"};
    }
    if (json_object_object_get_ex(j, "cb", &x)) {
        auto named = kCallbacks.find(json_object_get_string(x));
        if (named == kCallbacks.end()) throw RowFailure{"unknown callback"};
        RValue f = Value_Undefined();
        JS_NewLibraryFunction(f, named->second, 2, false);
        return f;
    }
    // A path that does not end at an object fails the run instead of passing for undefined.
    if (json_object_object_get_ex(j, "global", &x)) {
        ZLObjectBase* found = FindGlobal(json_object_get_string(x));
        if (!found) throw RowFailure{std::string("no global ") + json_object_get_string(x)};
        return Value_Object(found);
    }
    if (json_object_object_get_ex(j, "fn", &x)) {
        if (s_returnerCount >= kReturners) throw RowFailure{"too many functions in one row"};
        // The slot is taken before the inner value is decoded, so nested functions get slots of
        // their own: in {"fn": {"fn": 1}} the outer function has slot 0 and the inner one slot 1.
        const int at = s_returnerCount++;
        // Frees what an earlier row left in this slot.
        Value_Release(s_returns[at]);
        s_returns[at] = Decode(x);
        RValue f = Value_Undefined();
        JS_NewLibraryFunction(f, kReturnerFns[size_t(at)], 0, false);
        return f;
    }
    if (json_object_object_get_ex(j, "arr", &x)) {
        const size_t n = json_object_array_length(x);
        RValue a = Value_Undefined();
        // Created for all n elements at once, so a hole needs no write of its own and the elements
        // after it keep their index.
        JS_NewArray(a, int64_t(n));
        ZLObjectBase* store = JS_ElementStoreOf(a.obj);
        for (size_t i = 0; i < n; ++i) {
            RValue e = Decode(json_object_array_get_idx(x, i));
            if (Value_Kind(e) != VALUE_UNSET) {
                JS_ElementStore_Set(store, int64_t(i), e);
                store->slots[i].flags = VALUE_FLAGS_VARIABLE;   // as an array literal makes them
            }
            Value_Release(e);
        }
        json_object* props = nullptr;
        // Named properties besides the elements; without "props" the pointer stays null and
        // ApplyProps does nothing.
        json_object_object_get_ex(j, "props", &props);
        ApplyProps(a.obj, props);
        return a;
    }
    if (json_object_object_get_ex(j, "obj", &x)) {
        RValue o = Value_Undefined();
        JS_Object_Construct(o, nullptr, nullptr, 0, nullptr);
        json_object* proto;
        // Without "proto" the object keeps the prototype its constructor gave it. A "proto" that
        // does not decode to an object, such as null, sets a null prototype.
        if (json_object_object_get_ex(j, "proto", &proto)) {
            RValue p = Decode(proto);
            if (Value_Kind(p) == VALUE_OBJECT) ZLObject_AddObjectProperty(o.obj, "[[Prototype]]", p.obj, 0);
            else ZLObject_AddNullProperty(o.obj, "[[Prototype]]", 0);
            Value_Release(p);
        }
        // Comes after the prototype is set, because a JavaScript put looks along the prototype
        // chain.
        ApplyProps(o.obj, x);
        return o;
    }
    throw RowFailure{"bad value"};
}

std::string Text(const RValue& v)
{
    C_UTF16String s(Value_GetCString(v));
    std::string out;
    for (int32_t i = 0; i < s.length; ++i) {
        const uint16_t u = s.units[i];
        if (u >= 0x20 && u < 0x7F && u != '\\' && u != '"') {
            out += char(u);
        } else {
            char hex[8];
            snprintf(hex, sizeof hex, "\\u%04x", u);
            out += hex;
        }
    }
    return out;
}

// One text per distinct script value. The three number kinds print alike, as the bits of their
// double: 1 is num:0x3ff0000000000000 whether real, int32 or int64. An object prints as the bare
// word, without its content.
std::string Canon(const RValue& v)
{
    switch (Value_Kind(v)) {
    case VALUE_REAL: case VALUE_INT32: case VALUE_INT64: {
        const double d = JS_NumberValue(v);
        // NaN has many bit patterns but is one value in script, so it gets one text. The sign of
        // zero, in contrast, does show in the bits.
        if (std::isnan(d)) return "num:NaN";
        uint64_t bits;
        memcpy(&bits, &d, 8);
        char text[32];
        snprintf(text, sizeof text, "num:0x%016llx", static_cast<unsigned long long>(bits));
        return text;
    }
    case VALUE_STRING: return "str:" + Text(v);
    case VALUE_BOOL: return v.real != 0.0 ? "bool:true" : "bool:false";
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_NULL: return "null";
    case VALUE_UNSET: return "hole";
    case VALUE_OBJECT: return "object";
    default: return "kind:" + std::to_string(Value_Kind(v));
    }
}

// Like Canon, but opens an array by one level; arrays inside it print as "object". Both an element
// store and the class "Array" are needed, else the value goes to Canon.
std::string CanonShown(const RValue& v)
{
    ZLObjectBase* store = Value_Kind(v) == VALUE_OBJECT ? JS_ElementStoreOf(v.obj) : nullptr;
    const char* cls = Value_Kind(v) == VALUE_OBJECT ? JS_ClassOf(v.obj) : nullptr;
    if (!store || !cls || strcmp(cls, "Array") != 0) return Canon(v);
    std::string out = "arr:[";
    constexpr int32_t kShown = 32;
    for (int32_t i = 0; i < store->slotCount && i < kShown; ++i) out += (i ? "," : "") + Canon(store->slots[i]);
    // Elements after the first 32 are only counted: 40 slots end in ",+8".
    if (store->slotCount > kShown) out += ",+" + std::to_string(store->slotCount - kShown);
    return out + "]";
}

// --- fragments through the VM ------------------------------------------------------------

std::map<std::string, AsmResult> s_fragments;

// Assembles each text once. A std::map does not move its entries, so the reference, and the code
// pointer RunFragment takes from it, stay valid when more fragments are added. A text that fails
// to assemble is not stored.
const AsmResult& Fragment(const std::string& text)
{
    auto it = s_fragments.find(text);
    if (it != s_fragments.end()) return it->second;
    AsmResult a = Asm_Assemble(text);
    if (!a.ok()) throw RowFailure{"assembly: " + a.errors[0]};
    return s_fragments.emplace(text, std::move(a)).first->second;
}

// Pushes values (the first deepest), runs the fragment, and gives the top of the stack as a
// value: 16 bytes, or the int32 that set leaves (as a boolean).
RValue RunFragment(const std::string& text, const std::vector<RValue>& values, bool boolResult)
{
    const AsmResult& code = Fragment(text);
    // A new zeroed stack for each run, so nothing is left over from the fragment before.
    std::vector<uint8_t> memory(16384, 0);
    VMContext context{};
    context.stackMemory = memory.data();
    context.stackSize = int32_t(memory.size());
    context.code = reinterpret_cast<const uint8_t*>(code.words.data());
    context.end = code.sizeBytes();
    context.codeName = "gml_Script_jseval";
    // The stack grows downwards from here. The 64 bytes above keep the 16-byte read at the end
    // inside the memory even when a fragment has popped every operand.
    uint8_t* sp = memory.data() + memory.size() - 64;
    context.frameBase = sp;
    for (const RValue& v : values) {
        sp -= 16;
        RValue copy;
        // The stack gets copies of its own, so the caller still owns, and releases, the values it
        // passed. The bytes are then moved into place without a second copy.
        Value_CopyInto(copy, v);
        memcpy(sp, &copy, 16);
    }
    while (context.pc < context.end && !g_VMInterrupt) {
        const int32_t at = context.pc;
        uint32_t word;
        memcpy(&word, context.code + at, 4);
        context.currentInstruction = at;
        // pc already points behind the instruction when the handler runs; currentInstruction keeps
        // the start of the one being run.
        context.pc = at + VM_InstructionLength(word);
        sp = VM_Step(&context, sp, word);
    }
    // Lowered here because a row can run several fragments, and a raised flag would stop the next
    // one before its first instruction.
    g_VMInterrupt = 0;
    // After a throw the stack top is no result, so it is not read. Callers use CheckThrown to tell
    // this unset value from a real one.
    if (g_VMException.pending) return Value_Unset();
    if (boolResult) {
        int32_t r;
        // set leaves four bytes, not a 16-byte value; reading a whole value here would take in the
        // bytes above it.
        memcpy(&r, sp, 4);
        return Value_Bool(r != 0);
    }
    RValue r;
    // Taken from the stack without copying, so the caller now owns it.
    memcpy(&r, sp, 16);
    return r;
}

// For each operator, the fragment and whether its result is the int32 of set. The arithmetic ones
// need mode=1 to reach the object-model handlers, and >>> differs from >> only by "unsigned".
const std::map<std::string, std::pair<std::string, bool>> kOperators = {
    {"<", {"set.v.v js_lt", true}}, {">", {"set.v.v js_gt", true}}, {"<=", {"set.v.v js_le", true}},
    {">=", {"set.v.v js_ge", true}}, {"==", {"set.v.v js_eq", true}}, {"!=", {"set.v.v js_ne", true}},
    {"===", {"set.v.v js_seq", true}}, {"!==", {"set.v.v js_sne", true}}, {"in", {"set.v.v in", true}},
    {"+", {"add.v.v mode=1", false}}, {"-", {"sub.v.v mode=1", false}}, {"*", {"mul.v.v mode=1", false}},
    {"/", {"div.v.v mode=1", false}}, {"%", {"mod.v.v mode=1", false}}, {"&", {"and.v.v mode=1", false}},
    {"|", {"or.v.v mode=1", false}}, {"^", {"xor.v.v mode=1", false}}, {"<<", {"shl.v.v mode=1", false}},
    {">>", {"shr.v.v mode=1", false}}, {">>>", {"shr.v.v mode=1 unsigned", false}},
};

// --- rows ----------------------------------------------------------------------------------

struct Thrown {};

// The "name" of the value last thrown (an error object), else the engine's last error type.
std::string ThrownName()
{
    if (Value_Kind(g_VMException.thrown) == VALUE_OBJECT && g_VMException.thrown.obj) {
        // Read as a property, so a name inherited from the error's prototype is found too. A name
        // that is no string gives "Error".
        RValue name = Value_Unset();
        JS_Get(g_VMException.thrown.obj, name, "name");
        std::string text = Value_Kind(name) == VALUE_STRING && Value_GetCString(name) ? Value_GetCString(name) : "Error";
        Value_Release(name);
        return text;
    }
    return g_JSThrownErrorName ? g_JSThrownErrorName : "Error";
}

// Turns the engine's pending flag into a C++ exception that leaves Evaluate. The flag stays set,
// since main still needs the thrown value for its name. Values still held at the call are not
// released by it, so callers release what they can first.
void CheckThrown()
{
    if (g_VMException.pending) throw Thrown{};
}

// A library function by its path from the global object ("Object.prototype.toString"); a
// constructor's "prototype" is its prototype slot.
ZLObjectBase* FindGlobal(const std::string& path)
{
    // Each part is looked up in the object the part before it gave: "Object.prototype.toString"
    // goes from the global object to Object, to its slot 0, to toString. A part that is no object
    // ends the walk with null.
    ZLObjectBase* at = g_GlobalObject;
    size_t start = 0;
    while (at && start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        RValue v = Value_Unset();
        // Falls back to an ordinary property read when slot 0 holds no object.
        if (part == "prototype" && at->slotCount > 0 && Value_Kind(at->slots[0]) == VALUE_OBJECT) v = at->slots[0];
        else JS_Get(at, v, part.c_str());
        at = Value_Kind(v) == VALUE_OBJECT ? v.obj : nullptr;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return at;
}

// Something found but not callable counts as not found, which sends Evaluate to kNatives.
ZLObjectBase* FindCallee(const std::string& path)
{
    ZLObjectBase* at = FindGlobal(path);
    return at && JS_IsCallableObject(at) ? at : nullptr;
}

// Calls an internal built-in ("@@typeof@@") as compiled code does.
RValue CallInternal(const char* name, std::vector<RValue>& args)
{
    // The arguments stay the caller's to release, as does the result. A throw is not checked here;
    // callers that care use CheckThrown.
    int id;
    if (!Function_Find(name, &id)) throw RowFailure{std::string("no internal built-in ") + name};
    RValue result = Value_Undefined();
    Function_Invoke(Function_Entry(id), result, nullptr, nullptr, int(args.size()), args.data());
    return result;
}

std::string Conversion(const std::string& name, const RValue& v)
{
    RValue out = Value_Undefined();
    // ToBoolean and ToInteger report no status, so for them this stays JS_DONE.
    int status = JS_DONE;
    if (name == "ToNumber") status = JS_ToNumber(out, v);
    else if (name == "ToString") status = JS_ToString(out, v);
    else if (name == "ToInt32") status = JS_ToInt32(out, v);
    else if (name == "ToUint32") status = JS_ToUint32(out, v);
    else if (name == "ToBoolean") out = Value_Bool(JS_ToBoolean(v));
    else if (name == "ToInteger") out = Value_Real(JS_ToInteger(v));
    else throw RowFailure{"unknown conversion " + name};
    // Must come before the status test: an exception thrown by the value's own valueOf or toString
    // keeps its name instead of being reported as TypeError.
    CheckThrown();
    if (status == JS_FAILED) {
        // The callers raise TypeError for a failed conversion.
        Value_Release(out);
        return "throw:TypeError";
    }
    std::string r = Canon(out);
    Value_Release(out);
    return r;
}

// The first key present decides the kind of row: conv, op, callee, internal, forin, then seq. The
// result text is returned, while a script exception leaves as Thrown.
std::string Evaluate(json_object* row)
{
    json_object *x, *y;
    if (json_object_object_get_ex(row, "conv", &x)) {
        json_object_object_get_ex(row, "v", &y);
        RValue v = Decode(y);
        std::string r = Conversion(json_object_get_string(x), v);
        Value_Release(v);
        return r;
    }
    if (json_object_object_get_ex(row, "op", &x)) {
        auto op = kOperators.find(json_object_get_string(x));
        if (op == kOperators.end()) throw RowFailure{"unknown operator"};
        json_object *a, *b;
        json_object_object_get_ex(row, "a", &a);
        json_object_object_get_ex(row, "b", &b);
        RValue va = Decode(a), vb = Decode(b);
        // a lies deepest and b on top. With "-", a 5 and b 3, this runs "sub.v.v mode=1" and the
        // row prints num:0x4000000000000000, which is 2.
        RValue r = RunFragment(op->second.first, {va, vb}, op->second.second);
        Value_Release(va);
        Value_Release(vb);
        // Placed after the releases, which a throw from here would skip.
        CheckThrown();
        std::string text = Canon(r);
        Value_Release(r);
        return text;
    }
    if (json_object_object_get_ex(row, "callee", &x)) {
        // The function reachable from the global object has priority; the table only fills in for
        // what is not there.
        ZLObjectBase* found = FindCallee(json_object_get_string(x));
        auto native = kNatives.find(json_object_get_string(x));
        if (!found && native == kNatives.end()) throw RowFailure{std::string("no native ") + json_object_get_string(x)};
        RValue self = json_object_object_get_ex(row, "this", &y) ? Decode(y) : Value_Undefined();
        std::vector<RValue> args;
        if (json_object_object_get_ex(row, "args", &y))
            for (size_t i = 0; i < json_object_array_length(y); ++i) args.push_back(Decode(json_object_array_get_idx(y, i)));
        RValue result = Value_Undefined();
        // Stays null for a primitive this. Only the path through JS_Call wraps one; a native from
        // the table gets the null.
        ZLObjectBase* selfObject = Value_Kind(self) == VALUE_OBJECT ? self.obj : nullptr;
        if (found) {
            // Called as Function.prototype.call would: a primitive this is wrapped.
            RValue wrapper = Value_Undefined();
            if (!selfObject && Value_Kind(self) != VALUE_UNDEFINED && Value_Kind(self) != VALUE_NULL &&
                F_JS_ToObject(wrapper, self) == JS_DONE && Value_Kind(wrapper) == VALUE_OBJECT)
                selfObject = wrapper.obj;
            JS_Call(selfObject, result, found, int(args.size()), args.data());
        } else {
            native->second(result, static_cast<CInstance*>(selfObject), static_cast<CInstance*>(selfObject), int(args.size()),
                           args.data());
        }
        for (RValue& a : args) Value_Release(a);
        CheckThrown();
        // "result" is the default and prints an array only as "object"; "value" opens it. "this"
        // shows the receiver after the call, for functions that change it in place. Any other word
        // prints both, result first.
        std::string show = json_object_object_get_ex(row, "show", &y) ? json_object_get_string(y) : "result";
        std::string out = show == "result" ? Canon(result)
                          : show == "value" ? CanonShown(result)
                          : show == "this"  ? CanonShown(self)
                                            : Canon(result) + " " + CanonShown(self);
        Value_Release(result);
        Value_Release(self);
        return out;
    }
    if (json_object_object_get_ex(row, "internal", &x)) {
        std::vector<RValue> args;
        if (json_object_object_get_ex(row, "args", &y))
            for (size_t i = 0; i < json_object_array_length(y); ++i) args.push_back(Decode(json_object_array_get_idx(y, i)));
        RValue result = CallInternal(json_object_get_string(x), args);
        for (RValue& a : args) Value_Release(a);
        CheckThrown();
        std::string out = CanonShown(result);
        // "props": the result's properties, read as obj.name reads them.
        if (json_object_object_get_ex(row, "props", &y) && Value_Kind(result) == VALUE_OBJECT) {
            for (size_t i = 0; i < json_object_array_length(y); ++i) {
                RValue v = Value_Unset();
                JS_Get(result.obj, v, json_object_get_string(json_object_array_get_idx(y, i)));
                // A property that does not exist reads as unset, which Canon would call a hole;
                // script sees undefined there.
                out += ";" + (Value_Kind(v) == VALUE_UNSET ? std::string("undefined") : CanonShown(v));
                Value_Release(v);
            }
        }
        Value_Release(result);
        return out;
    }
    if (json_object_object_get_ex(row, "forin", &x)) {
        // for (k in v): the names the iterator gives, in its order.
        std::vector<RValue> args{Decode(x)};
        RValue iterator = CallInternal("@@ForInIterator@@", args);
        CheckThrown();
        std::string out = "keys:[";
        // An undefined iterator gives an empty list. The limit of 1000 names ends the loop even if
        // the iterator never reports its end. Names a and b print as keys:[str:a,str:b].
        for (int n = 0; Value_Kind(iterator) != VALUE_UNDEFINED && n < 1000; ++n) {
            std::vector<RValue> step{iterator};
            RValue name = CallInternal("@@ForInIteratorGetNext@@", step);
            if (Value_Kind(name) == VALUE_UNDEFINED) break;
            out += (n ? "," : "") + Canon(name);
            Value_Release(name);
        }
        std::vector<RValue> done{iterator};
        // The iterator is ended before the object it walks is released.
        CallInternal("@@ForInIteratorDelete@@", done);
        Value_Release(args[0]);
        return out + "]";
    }
    if (json_object_object_get_ex(row, "seq", &x)) {
        // All steps work on this one object, so each sees the changes of those before it. A step
        // is an array: its name, then the key, then the value for "set".
        RValue object = Decode(x);
        std::vector<std::string> out;
        json_object_object_get_ex(row, "ops", &y);
        for (size_t i = 0; i < json_object_array_length(y); ++i) {
            json_object* op = json_object_array_get_idx(y, i);
            const std::string what = json_object_get_string(json_object_array_get_idx(op, 0));
            // Steps without a key, such as ["len"], get undefined and replace it below.
            RValue key = json_object_array_length(op) > 1 ? Decode(json_object_array_get_idx(op, 1)) : Value_Undefined();
            if (what == "len" || what == "setlen") {
                if (what == "setlen") {
                    // For "setlen" the second item is the new length and not a key, so it moves to
                    // n and the key becomes "length".
                    RValue n = key;
                    key = Value_Undefined();
                    Value_SetString(key, "length");
                    // A store takes the value deepest, then the key, with the object on top. The
                    // result is ignored, as a store leaves no value.
                    RValue none = RunFragment("pop.v.v -10.#100000", {n, key, object}, false);
                    (void)none;
                } else {
                    Value_SetString(key, "length");
                    RValue r = RunFragment("push.v -10.#100000", {key, object}, false);
                    CheckThrown();
                    out.push_back(Canon(r));
                    Value_Release(r);
                }
            } else if (what == "get") {
                RValue r = RunFragment("push.v -10.#100000", {key, object}, false);
                CheckThrown();
                out.push_back(Canon(r));
                Value_Release(r);
            } else if (what == "set") {
                RValue v = Decode(json_object_array_get_idx(op, 2));
                RunFragment("pop.v.v -10.#100000", {v, key, object}, false);
                Value_Release(v);
            } else if (what == "del") {
                // The type t8 makes this access a delete, and unlike a store it leaves a result,
                // which is recorded.
                RValue r = RunFragment("pop.v.t8 -10.#100000", {key, object}, false);
                CheckThrown();
                out.push_back(Canon(r));
            } else {
                throw RowFailure{"unknown step " + what};
            }
            Value_Release(key);
            // A throw in any step ends the row, and the results collected so far give way to the
            // throw line.
            CheckThrown();
        }
        // The object's final state is the last entry: one "len" step on [5] prints
        // num:0x3ff0000000000000;arr:[num:0x4014000000000000].
        out.push_back(CanonShown(object));
        std::string joined;
        for (size_t i = 0; i < out.size(); ++i) joined += (i ? ";" : "") + out[i];
        return joined;
    }
    throw RowFailure{"unknown row"};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: jseval ROWS.json\n");
        return 2;
    }
    // Tested separately so that an unreadable file is not reported as bad JSON.
    if (access(argv[1], R_OK) != 0) {
        fprintf(stderr, "jseval: cannot read %s\n", argv[1]);
        return 2;
    }
    json_object* rows = json_object_from_file(argv[1]);
    if (!rows || json_object_get_type(rows) != json_type_array) {
        fprintf(stderr, "jseval: %s is not a JSON array of rows\n", argv[1]);
        return 2;
    }
    Error_SetTrap(TrapError);
    g_ObjectModelOn = true;
    // Needed before the first Decode, which releases a slot's old value before filling it.
    for (RValue& r : s_returns) r = Value_Undefined();
    // The standard objects as a game with the object model has them; Array.prototype as the
    // test set-up makes it until the Array set-up exists.
    Variable_EnsureBuiltIns();
    JS_RegisterInternalFunctions();
    // The root from which FindGlobal resolves every path; it is made before the standard objects
    // are initialised.
    g_GlobalObject = ZLObject_New(4, VALUE_UNSET);
    JS_InitStandardObjects();
    if (!g_ArrayPrototype) {
        // JSProto_SetUp is run for the array prototype alone. The object and function prototypes
        // are saved and put back, so that the standard objects made above and the values made
        // later share the same ones, and the array prototype is then linked to that object
        // prototype.
        ZLObjectBase* objectPrototype = g_ObjectPrototype;
        ZLObjectBase* functionPrototype = g_FunctionPrototype;
        JSProto_SetUp();
        g_ObjectPrototype = objectPrototype;
        g_FunctionPrototype = functionPrototype;
        ZLObject_AddObjectProperty(g_ArrayPrototype, "[[Prototype]]", objectPrototype, 0);
    }
    std::string output;
    for (size_t i = 0; i < json_object_array_length(rows); ++i) {
        json_object* row = json_object_array_get_idx(rows, i);
        json_object* id;
        const char* idText = json_object_object_get_ex(row, "id", &id) ? json_object_get_string(id) : "?";
        s_error.clear();
        s_returnerCount = 0;
        // A fragment's context is a local of RunFragment, so no pointer to one may be carried into
        // the next row.
        g_VMCurrentContext = nullptr;
        std::string result;
        try {
            result = Evaluate(row);
        } catch (const Thrown&) {
            result = std::string("throw:") + ThrownName();
        } catch (const RowFailure& f) {
            fprintf(stderr, "jseval: row %s: %s\n", idText, f.what.c_str());
            // Results of earlier rows are dropped too, so a run gives either all its lines or
            // none.
            return 2;
        }
        // A flag left set would make the next row's first CheckThrown report this row's exception.
        if (g_VMException.pending) {
            g_VMException.pending = false;
            Value_Release(g_VMException.thrown);
        }
        // Library calls do not pass through RunFragment, which lowers the flag itself, so it is
        // lowered here for every kind of row.
        g_VMInterrupt = 0;
        // A trapped error replaces whatever text Evaluate returned.
        if (s_error.rfind("Unable to find a handler for exception", 0) == 0) result = "throw:" + ThrownName();
        else if (!s_error.empty()) result = "error:" + s_error;
        output += idText;
        output += '\t';
        output += result;
        output += '\n';
    }
    // Rows that throw or raise an error are ordinary results, so the exit status is still 0.
    fputs(output.c_str(), stdout);
    json_object_put(rows);
    return 0;
}
