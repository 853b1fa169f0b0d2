// JSON.parse and JSON.stringify.
#include "script/js_json.h"
#include <json-c/json.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>
#include "core/variable_list.h"
#include "files/json_glue.h"
#include "script/js_array.h"
#include "script/js_convert.h"
#include "script/js_enum.h"
#include "script/js_exception.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/js_stdlib.h"
#include "script/vm.h"
#include "world/script_object.h"

namespace {

RValue NullValue()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_NULL;
    return v;
}

void AddMembers(json_object* json, ZLObjectBase* object)
{
    json_object_object_foreach(json, key, member)
    {
        // JSON null members are left out (no property).
        if (!member) continue;
        RValue v = Value_Real(0);
        JS_ValueFromJson(member, v);
        ZLObject_AddValueProperty(object, key, v, VALUE_FLAGS_VARIABLE);
        Value_Release(v);
    }
}

// --- stringify ---

enum class Written { Value, Omitted, Failed };

struct StringifyState {
    // The objects on the path from the top value to the one being written.
    std::unordered_set<ZLObjectBase*> path;
};

Written WriteValue(const RValue& value, int depth, StringifyState& state, json_object*& out);

// The value of an element or member as json-c writes it; null for what JSON has no form of.
json_object* Scalar(const RValue& value)
{
    if (Value_Kind(value) == VALUE_REAL && !(value.kind & (KIND_MARK_MAP | KIND_MARK_LIST))) {
        if (!std::isfinite(value.real)) return nullptr;
        // A number is written as its ToString text, so -0 as 0; the shared writer keeps the
        // sign for the data structures it encodes.
        if (value.real == 0.0) return Json_FromRValue(Value_Real(0.0));
    }
    return Json_FromRValue(value);
}

Written WriteArray(ZLObjectBase* array, int depth, StringifyState& state, json_object*& out)
{
    RValue length = Value_Unset();
    JS_Get(array, length, "length");
    const double n = JS_NumberValue(length);
    Value_Release(length);
    const int64_t count = n > 0 && n < double(JS_ARRAY_MAX_LENGTH) ? int64_t(n) : 0;
    ZLObjectBase* store = JS_ElementStoreOf(array);
    json_object* list = json_object_new_array_ext(int(count));
    for (int64_t i = 0; i < count; ++i) {
        json_object* element = nullptr;
        // A hole, like an undefined element in ES5, is written as null.
        if (store && i < store->slotCount && Value_Kind(store->slots[i]) != VALUE_UNSET) {
            if (WriteValue(store->slots[i], depth + 1, state, element) == Written::Failed) {
                json_object_put(list);
                return Written::Failed;
            }
        }
        json_object_array_add(list, element);
    }
    out = list;
    return Written::Value;
}

Written WriteObject(ZLObjectBase* object, int depth, StringifyState& state, json_object*& out)
{
    json_object* members = json_object_new_object();
    PropertyIterator it;
    it.Init(object, 1);
    RValue name = Value_Undefined();
    while (it.Next(name)) {
        const char* key = Value_GetCString(name);
        RValue v = Value_Unset();
        if (key) JS_Get(object, v, key);
        if (g_VMException.pending) {
            Value_Release(v);
            Value_Release(name);
            json_object_put(members);
            return Written::Failed;
        }
        json_object* member = nullptr;
        const Written w = key && Value_Kind(v) != VALUE_UNSET ? WriteValue(v, depth + 1, state, member) : Written::Omitted;
        Value_Release(v);
        if (w == Written::Failed) {
            Value_Release(name);
            json_object_put(members);
            return Written::Failed;
        }
        if (w == Written::Value) json_object_object_add(members, key, member);
        Value_Release(name);
    }
    out = members;
    return Written::Value;
}

Written WriteValue(const RValue& value, int depth, StringifyState& state, json_object*& out)
{
    out = nullptr;
    if (Value_Kind(value) != VALUE_OBJECT) {
        out = Scalar(value);
        return Written::Value;
    }
    ZLObjectBase* object = value.obj;
    if (!object) return Written::Value;
    if (JS_IsCallableObject(object)) return Written::Omitted;
    if (depth >= JS_JSON_MAX_DEPTH) {
        JS_ThrowRangeError("JSON.stringify - nesting too deep");
        return Written::Failed;
    }
    if (!state.path.insert(object).second) {
        JS_ThrowTypeError("JSON.stringify - cyclic object value");
        return Written::Failed;
    }
    const Written w = JS_IsArrayObject(object) ? WriteArray(object, depth, state, out) : WriteObject(object, depth, state, out);
    state.path.erase(object);
    return w;
}

void SetResult(RValue& result, const RValue& value)
{
    Value_Release(result);
    result = value;
}

// --- parse ---

// json-c reads a number without fraction or exponent into 64 bits and saturates one that does
// not fit: 1e30 written out in digits would read as 2^64. Such an integer of more than 18
// digits (the most that always fit) is given the fraction ".0", so that it reads as the
// nearest double, which is also what the 64-bit path gives for those that do fit.
struct ParseText {
    std::string text;
    std::vector<size_t> inserted;   // where each ".0" starts in text

    // The offset in the script's text of an offset in text.
    size_t Original(size_t at) const
    {
        size_t before = 0;
        while (before < inserted.size() && inserted[before] < at) ++before;
        return at - 2 * before;
    }
};

bool IsWordByte(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' || c == '-';
}

bool IsLongInteger(const char* word, size_t n)
{
    size_t i = word[0] == '-' ? 1 : 0;
    if (n - i <= 18) return false;
    for (; i < n; ++i)
        if (word[i] < '0' || word[i] > '9') return false;
    return true;
}

ParseText WidenLongIntegers(const char* s, size_t length)
{
    ParseText p;
    p.text.reserve(length);
    char quote = 0;
    for (size_t i = 0; i < length;) {
        const char c = s[i];
        if (quote) {
            p.text += c;
            ++i;
            if (c == '\\' && i < length) p.text += s[i++];
            else if (c == quote) quote = 0;
            continue;
        }
        if (!IsWordByte(c)) {
            // json-c also reads texts in single quotes.
            if (c == '"' || c == '\'') quote = c;
            p.text += c;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < length && IsWordByte(s[end])) ++end;
        p.text.append(s + i, end - i);
        if (IsLongInteger(s + i, end - i)) {
            p.inserted.push_back(p.text.size());
            p.text += ".0";
        }
        i = end;
    }
    return p;
}

} // namespace

void JS_ValueFromJson(json_object* json, RValue& out)
{
    switch (json_object_get_type(json)) {
    case json_type_null:
        out = NullValue();
        return;
    case json_type_boolean:
        out = Value_Bool(json_object_get_boolean(json));
        return;
    case json_type_object:
        JS_ObjectFromJson(json, out);
        return;
    case json_type_array: {
        const size_t count = json_object_array_length(json);
        JS_NewArray(out, int64_t(count));
        ZLObjectBase* store = JS_ElementStoreOf(out.obj);
        for (size_t i = 0; i < count && store; ++i) {
            RValue v = Value_Real(0);
            JS_ValueFromJson(json_object_array_get_idx(json, i), v);
            const bool stored = JS_ElementStore_Set(store, int64_t(i), v);
            Value_Release(v);
            // Past the longest array every element would throw its own RangeError.
            if (!stored) break;
        }
        return;
    }
    default:
        Json_ToRValue(json, out);
        return;
    }
}

void JS_ObjectFromJson(json_object* json, RValue& out)
{
    JS_Object_Construct(out, nullptr, nullptr, 0, nullptr);
    if (json_object_is_type(json, json_type_object)) AddMembers(json, out.obj);
}

void JS_JSON_Parse(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    RValue text = Value_Undefined();
    const int status = JS_ToString(text, argc > 0 ? args[0] : Value_Undefined());
    if (status == JS_PENDING) return Value_Release(text);
    if (status == JS_FAILED) {
        Value_Release(text);
        return JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    }
    const char* s = Value_GetCString(text);
    if (!s) s = "";
    const ParseText input = WidenLongIntegers(s, std::strlen(s));
    Value_Release(text);
    const size_t length = input.text.size();
    json_tokener* tokener = json_tokener_new_ex(JS_JSON_MAX_DEPTH);
    // The terminator is fed too: it ends a number or literal that closes the text.
    json_object* parsed = tokener ? json_tokener_parse_ex(tokener, input.text.c_str(), int(length) + 1) : nullptr;
    const json_tokener_error error = tokener ? json_tokener_get_error(tokener) : json_tokener_error_parse_eof;
    const size_t end = tokener ? json_tokener_get_parse_end(tokener) : 0;
    if (tokener) json_tokener_free(tokener);
    if (end < length) {
        json_object_put(parsed);
        char message[96];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input",
                      int(input.Original(end)));
        return JS_ThrowSyntaxError(message);
    }
    if (error != json_tokener_success) {
        json_object_put(parsed);
        return JS_ThrowSyntaxError("JSON.parse - error parsing input data");
    }
    RValue made = Value_Undefined();
    JS_ValueFromJson(parsed, made);
    json_object_put(parsed);
    SetResult(result, made);
}

void JS_JSON_Stringify(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue value = argc > 0 ? args[0] : Value_Undefined();
    // As in ES5, a value with no JSON form gives undefined rather than text.
    if (Value_Kind(value) == VALUE_UNDEFINED || Value_Kind(value) == VALUE_UNSET) return SetResult(result, Value_Undefined());
    StringifyState state;
    json_object* json = nullptr;
    const Written w = WriteValue(value, 0, state, json);
    if (w == Written::Failed) return;
    if (w == Written::Omitted) return SetResult(result, Value_Undefined());
    RValue s = Value_Undefined();
    Value_SetString(s, json_object_to_json_string(json));
    json_object_put(json);
    SetResult(result, s);
}

void JS_InitJSON()
{
    static const JSMethod kJSONMembers[] = {
        {"parse", &JS_JSON_Parse, 0},
        {"stringify", &JS_JSON_Stringify, 0},
    };
    RValue made = Value_Undefined();
    JS_Object_Construct(made, nullptr, nullptr, 0, nullptr);
    JS_DefineMethods(made.obj, kJSONMembers);
    JS_DefineGlobal("JSON", made.obj);
}
