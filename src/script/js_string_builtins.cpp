// String.prototype, the String constructor, String.fromCharCode and String objects. Script
// strings are UTF-8; the methods that count characters count UTF-16 code units, the others
// (replace, split, localeCompare) work on the bytes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include <utf8proc.h>
#include "core/variable_list.h"
#include "script/js_array.h"
#include "script/js_convert.h"
#include "script/js_library.h"
#include "script/js_object.h"
#include "script/js_pending.h"
#include "script/js_stdlib.h"
#include "script/js_text.h"
#include "world/script_object.h"

// Implements script strings: conversion by String(), wrapper objects made by new String,
// fromCharCode and the prototype methods, all registered by JS_InitString. A typical method gets
// its this text through WithThisText, converts arguments with ArgText or Position, works on the
// UTF-8 bytes or on a decoded C_UTF16String, and then writes result. When a text conversion fails,
// a TypeError is thrown or an exception stays pending and the method leaves without a result. The
// pointer below is set during JS_InitString and read by JS_String_Construct, so an object made
// earlier gets no [[Prototype]] link.
ZLObjectBase* g_StringPrototype = nullptr;

namespace {

// Standard UTF-8 of one code point (a surrogate is written as its three bytes).
void AppendCodePoint(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | ((cp >> 18) & 0x07));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

bool IsHigh(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The text of UTF-16 units as fromCharCode builds it: a high unit pairs with a following low
// unit, a high unit followed by anything else is dropped, and a unit 0 ends the text.
std::string TextOfUnits(const std::vector<uint16_t>& units)
{
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        uint32_t cp = u;
        // A high unit in last place skips this block and is written alone as three bytes.
        // Single-unit reads such as charAt depend on that: half of a pair still yields a non-empty
        // string.
        if (IsHigh(u) && i + 1 < units.size()) {
            const uint32_t next = units[i + 1];
            if (!IsLow(next)) continue;
            // Each half carries ten bits above 0x10000. For 0xD83D, 0xDE00 this is 0x3D * 0x400 +
            // 0x200 + 0x10000 = 0x1F600.
            cp = (u - 0xD800) * 0x400 + (next - 0xDC00) + 0x10000;
            ++i;
        }
        if (cp == 0) break;
        AppendCodePoint(out, cp);
    }
    return out;
}

// ToInteger of a position, saturated to 32 bits.
int32_t Position(const RValue& v)
{
    const double d = JS_ToInteger(v);
    // The bounds are tested on the double because casting one outside the int32_t range is
    // undefined. 1e10 becomes INT32_MAX, which slice and substring then clamp to the text length.
    if (d >= 2147483647.0) return INT32_MAX;
    if (d <= -2147483648.0) return INT32_MIN;
    return int32_t(d);
}

// S: the text of the this object. False (a TypeError thrown or an exception pending) when the
// method must stop.
bool ThisText(CInstance* self, RValue& text)
{
    ZLObjectBase* o = JSLib_Self(self);
    if (!o) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    const int status = JS_ToString(text, Value_Object(o));
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return status == JS_DONE;
}

// ToString of an argument (undefined when missing), with TypeError "NoMessage" on failure.
bool ArgText(int argc, RValue* args, int i, RValue& text)
{
    const int status = JS_ToString(text, JSLib_Arg(argc, args, i));
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return status == JS_DONE;
}

// A method body over S: runs body(S) when S could be made.
template <typename Body> void WithThisText(CInstance* self, Body body)
{
    RValue s = Value_Undefined();
    // The pointer handed to body belongs to s and ends with the release below, so a body must copy
    // whatever should outlive the call.
    if (ThisText(self, s)) body(JSLib_Text(s));
    Value_Release(s);
}

void SetStdText(RValue& result, const std::string& text) { JSLib_SetText(result, text.c_str()); }

// Maps one code point to one code point. The limit matters because UTF8Reader does not validate: a
// four-byte sequence can decode to as much as 0x1FFFFF, and such values pass through unchanged.
uint32_t SimpleUpper(uint32_t c)
{
    // The sharp s has no one-to-one upper case in the Unicode data (only the full mapping SS).
    if (c == 0xDF || c > 0x10FFFF) return c;
    return uint32_t(utf8proc_toupper(utf8proc_int32_t(c)));
}

uint32_t SimpleLower(uint32_t c) { return c > 0x10FFFF ? c : uint32_t(utf8proc_tolower(utf8proc_int32_t(c))); }

// The number of code points stays the same, but the byte length may change, so the text is encoded
// anew instead of being altered in place.
std::string MapCase(const char* text, uint32_t (*map)(uint32_t))
{
    std::string out;
    UTF8Reader reader;
    reader.Init(text);
    for (uint32_t c; (c = reader.Next()) != 0;) AppendCodePoint(out, map(c));
    return out;
}

// Takes a decoded code point, not a byte: 0xA0, 0x2028 and 0x2029 need two or three bytes in
// UTF-8, so trim has to decode first.
bool IsTrimmed(uint32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x2028: case 0x2029: return true;
    default: return false;
    }
}

// The expansion of a replacement text: $$, $&, $` and $' are replaced, any other $ pair stays.
void ExpandReplacement(FixedTextBuffer& out, const char* r, const std::string& match, const std::string& before,
                       const std::string& after)
{
    // With match "b", before "a" and after "c", the text "[$&$']" expands to "[bc]", while "$1"
    // stays as written. A $ in last place has no partner and stays too. Inserted pieces are not
    // scanned again, so a $ inside them is literal.
    std::string plain;
    for (const char* p = r; *p; ++p) {
        if (*p != '$' || p[1] == 0) {
            plain += *p;
            continue;
        }
        const char next = *++p;
        if (next == '$') plain += '$';
        else if (next == '&') plain += match;
        else if (next == '`') plain += before;
        else if (next == '\'') plain += after;
        else {
            plain += '$';
            plain += next;
        }
    }
    out.Append(plain.c_str());
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Constructor, String objects and fromCharCode

void JS_String_GetOwnProperty(ZLObjectBase* object, RValue& out, const char* name)
{
    // An ordinary property with a value wins. The index placeholders made by the constructor hold
    // undefined, so they fall through to the unit lookup below.
    JS_Object_GetOwnProperty(object, out, name);
    const uint32_t kind = Value_Kind(out);
    if (kind != VALUE_UNDEFINED && kind != VALUE_UNSET) return;
    Value_Release(out);
    out = Value_Unset();
    // Only the canonical decimal text of an index names a character.
    if (!name || !*name || (name[0] == '0' && name[1] != 0) || std::strlen(name) > 10) return;
    // At most ten digits reach the loop, so index cannot overflow 64 bits; no int32_t length needs
    // more digits than that.
    int64_t index = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return;
        index = index * 10 + (*p - '0');
    }
    const auto* units = static_cast<const C_UTF16String*>(
        static_cast<ValueOwnedObject*>(JS_InternalPointer(object, "[[PrimitiveValue_UTF16]]")));
    if (!units || index >= units->length) return;
    // The string is built on each read instead of being kept in the placeholder. One half of a
    // pair comes out as the three bytes of that surrogate.
    Value_SetString(out, TextOfUnits({units->units[index]}).c_str());
    out.flags = VALUE_FLAG_ENUMERABLE;
}

// Converts the argument before the object exists, so a failed conversion leaves no half-built
// object behind. The object holds the text twice: as UTF-8 in [[PrimitiveValue]] for toString, and
// as UTF-16 units for index reads.
void JS_String_Construct(RValue& result, ZLObjectBase*, CInstance*, int argc, RValue* args)
{
    RValue text = Value_Undefined();
    if (argc == 0) {
        Value_SetString(text, "");
    } else {
        const int status = JS_ToString(text, args[0]);
        if (status == JS_FAILED) JS_ThrowTypeError("Could not convert argument to a string in new String");
        if (status != JS_DONE) {
            Value_Release(text);
            return;
        }
    }
    JS_Object_Construct(result, nullptr, nullptr, 0, nullptr);
    ZLObjectBase* o = result.obj;
    ZLObject_AddStringProperty(o, "[[Class]]", "String", 0);
    if (g_StringPrototype) ZLObject_AddObjectProperty(o, "[[Prototype]]", g_StringPrototype, 0);
    ZLObject_AddBoolProperty(o, "[[Extensible]]", true, 0);
    ZLObject_SetNativeMethod(o, "[[GetOwnProperty]]", reinterpret_cast<void*>(&JS_String_GetOwnProperty), 0);
    ZLObject_AddValueProperty(o, "[[PrimitiveValue]]", text, 0);
    auto* units = new C_UTF16String(JSLib_Text(text));
    const int32_t n = units->length;
    // The owned flag makes the property's value delete units when it is released, so this function
    // must not delete them itself.
    ZLObject_SetNativeMethod(o, "[[PrimitiveValue_UTF16]]", static_cast<ValueOwnedObject*>(units), VALUE_FLAG_OWNED_PTR);
    // Placeholders make the indices exist and enumerate; their values come from the own read.
    // The object is new and has no index names yet: they are added without a search each, so
    // a long text does not cost a walk of the list per character.
    CVariableList* vars = o->Vars();
    for (int32_t i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%d", i);
        VariableListNode* node = VariableListNode_NewByName(name);
        if (!node) break;
        node->value = Value_Undefined();
        node->value.flags = VALUE_FLAGS_VARIABLE;
        vars->Add(node);
    }
    // Counts UTF-16 units: a text of one code point above 0xFFFF has length 2 and the indices 0
    // and 1.
    ZLObject_AddRealProperty(o, "length", double(n), 0);
    Value_Release(text);
}

void JS_String_Call(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc == 0 || Value_Kind(args[0]) == VALUE_UNSET) {
        JSLib_SetText(result, "");
        return;
    }
    RValue text = Value_Undefined();
    const int status = JS_ToString(text, args[0]);
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    if (status == JS_DONE) {
        // text moves into result: the old value is released first, and the return skips the
        // release of text, because result now holds it.
        Value_Release(result);
        result = text;
        return;
    }
    Value_Release(text);
}

// Drops the fraction and wraps modulo 65536 into 0 to 65535. out is 0 whenever the conversion does
// not finish; the returned status tells that case from a real 0.
int JS_ToUint16(double& out, const RValue& value)
{
    RValue n = Value_Undefined();
    const int status = JS_ToNumber(n, value);
    const double d = status == JS_DONE ? n.real : 0.0;
    Value_Release(n);
    out = 0.0;
    if (status != JS_DONE) return status;
    if (std::isnan(d) || std::isinf(d) || d == 0.0) return JS_DONE;
    // fmod keeps the sign of its first operand, hence the correction below: 65601 gives 65, while
    // -1 gives -1 and then 65535.
    double m = std::fmod(std::trunc(d), 65536.0);
    if (m < 0) m += 65536.0;
    out = m;
    return JS_DONE;
}

// Collects all units before building the text, because a pair may be spread over two arguments:
// fromCharCode(0xD83D, 0xDE00) is one character. An argument that fails to convert ends the call
// with result untouched.
void JS_String_FromCharCode(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::vector<uint16_t> units;
    units.reserve(size_t(argc));
    for (int i = 0; i < argc; ++i) {
        double u;
        const int status = JS_ToUint16(u, args[i]);
        if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
        if (status != JS_DONE) return;
        units.push_back(uint16_t(u));
    }
    SetStdText(result, TextOfUnits(units));
}

// ---------------------------------------------------------------------------------------------
// String.prototype

void JS_String_Prototype_toString(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    // Accepts only an object of class "String" that holds [[PrimitiveValue]]. The stored text is
    // read directly, since converting the object with JS_ToString could lead back to this method.
    ZLObjectBase* o = JSLib_Self(self);
    const char* cls = o ? JS_ClassOf(o) : nullptr;
    VariableListNode* node = cls && std::strcmp(cls, "String") == 0 ? JS_FindNode(o, "[[PrimitiveValue]]") : nullptr;
    if (!node) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSLib_SetText(result, JSLib_Text(node->value));
}

// A position outside the text makes UTF8_CodeUnitAt return 0, which TextOfUnits turns into an
// empty string. A code point above 0xFFFF fills two positions, each giving one surrogate.
void JS_String_Prototype_charAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        const uint32_t u = UTF8_CodeUnitAt(s, Position(JSLib_Arg(argc, args, 0)));
        SetStdText(result, TextOfUnits({uint16_t(u)}));
    });
}

// The text is decoded from its start on each call, so a script loop over all positions takes
// quadratic time.
void JS_String_Prototype_charCodeAt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) { JSLib_SetReal(result, double(UTF8_CodeUnitAt(s, Position(JSLib_Arg(argc, args, 0))))); });
}

void JS_String_Prototype_concat(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        // Gathers into a separate string, so result changes only after every argument has been
        // converted.
        std::string text = s;
        RValue piece = Value_Undefined();
        for (int i = 0; i < argc; ++i) {
            if (!ArgText(argc, args, i, piece)) {
                Value_Release(piece);
                return;
            }
            text += JSLib_Text(piece);
        }
        Value_Release(piece);
        SetStdText(result, text);
    });
}

// The search text is converted before the position, so its errors come first. The start is clamped
// to 0 through the length: "abc".indexOf("b", -5) starts at 0 and gives 1.
void JS_String_Prototype_indexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        RValue search = Value_Undefined();
        if (ArgText(argc, args, 0, search)) {
            const C_UTF16String text(s), target(JSLib_Text(search));
            const int64_t position = argc >= 2 ? Position(args[1]) : 0;
            const int32_t start = int32_t(std::min<int64_t>(std::max<int64_t>(position, 0), text.length));
            JSLib_SetReal(result, double(C_UTF16String_IndexOf(&text, &target, start)));
        }
        Value_Release(search);
    });
}

// Scans backwards from the given position or from n - m, the last place where the target fits,
// whichever is lower. "canal".lastIndexOf("a", 2) starts at 2, fails on "n" and gives 1. A target
// longer than the text makes the start negative, so the loop never runs and -1 remains.
void JS_String_Prototype_lastIndexOf(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        RValue search = Value_Undefined();
        if (ArgText(argc, args, 0, search)) {
            const C_UTF16String text(s), target(JSLib_Text(search));
            const int64_t n = text.length, m = target.length;
            // A position that is not a number searches from the end; one before the start
            // still looks at the start.
            RValue number = Value_Undefined();
            if (argc >= 2 && JS_ToNumber(number, args[1]) != JS_DONE) return Value_Release(search);
            const bool fromEnd = Value_Kind(number) != VALUE_REAL || std::isnan(number.real);
            const int64_t position = fromEnd ? n : std::max<int64_t>(Position(number), 0);
            int64_t found = -1;
            for (int64_t k = std::min(position, n - m); k >= 0; --k) {
                // An empty target has no units buffer, so m == 0 is tested before memcmp.
                if (m == 0 || std::memcmp(text.units + k, target.units, size_t(m) * 2) == 0) {
                    found = k;
                    break;
                }
            }
            JSLib_SetReal(result, double(found));
        }
        Value_Release(search);
    });
}

// Compares bytes without locale rules, so "Z" sorts before "a". strcmp promises only a sign, which
// is reduced to -1, 0 or 1.
void JS_String_Prototype_localeCompare(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        RValue that = Value_Undefined();
        if (ArgText(argc, args, 0, that)) {
            const int c = std::strcmp(s, JSLib_Text(that));
            JSLib_SetReal(result, c < 0 ? -1.0 : c > 0 ? 1.0 : 0.0);
        }
        Value_Release(that);
    });
}

// Replaces the first occurrence only, and always takes the search value as text. The pieces are
// joined in out and assigned at the end, so an error on the way leaves result unchanged.
void JS_String_Prototype_replace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        RValue search = Value_Undefined(), replacement = Value_Undefined();
        auto finish = [&] {
            Value_Release(search);
            Value_Release(replacement);
        };
        if (!ArgText(argc, args, 0, search)) return finish();
        const char* t = JSLib_Text(search);
        // An empty search text matches at offset 0, so replacing "" by "x" in "abc" gives "xabc".
        const char* at = std::strstr(s, t);
        if (!at) {
            JSLib_SetText(result, s);
            return finish();
        }
        // offset counts bytes: in "é-" the "-" lies at 2, and a replacement function receives that
        // number.
        const size_t offset = size_t(at - s), matched = std::strlen(t);
        const std::string before(s, offset), match(t), after(at + matched);
        FixedTextBuffer out;
        out.Init();
        out.Append(before.c_str());
        const RValue replaceValue = JSLib_Arg(argc, args, 1);
        if (Value_Kind(replaceValue) == VALUE_OBJECT && JS_IsCallable(replaceValue)) {
            // The function gets the matched text, its offset and the whole text. Only the first
            // and third hold strings, so only those are released after the call.
            RValue callArgs[3] = {Value_Undefined(), Value_Real(double(offset)), Value_Undefined()};
            Value_SetString(callArgs[0], t);
            Value_SetString(callArgs[2], s);
            RValue r = Value_Undefined();
            const int status = JS_Call(JSLib_Self(self), r, replaceValue.obj, 3, callArgs);
            Value_Release(callArgs[0]);
            Value_Release(callArgs[2]);
            // The function's result may be any value: its text is what goes in.
            const int converted = status == JS_DONE && !JSLib_ExceptionPending() ? JS_ToString(replacement, r) : JS_PENDING;
            Value_Release(r);
            if (converted == JS_FAILED) JS_ThrowTypeError("NoMessage");
            if (converted != JS_DONE) return finish();
            // Goes in as it is; $ pairs are expanded only in a replacement given as text.
            out.Append(JSLib_Text(replacement));
        } else {
            if (!ArgText(argc, args, 1, replacement)) return finish();
            ExpandReplacement(out, JSLib_Text(replacement), match, before, after);
        }
        out.Append(after.c_str());
        JSLib_SetText(result, out.text);
        finish();
    });
}

// Negative positions count back from the end, stopping at 0. "hello".slice(-3, -1) becomes start
// 2, end 4 and gives "ll"; an end before the start makes the count 0 and the string empty.
void JS_String_Prototype_slice(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        const C_UTF16String text(s);
        const int64_t n = text.length;
        auto relative = [n](int64_t r) { return r < 0 ? std::max<int64_t>(n + r, 0) : std::min(r, n); };
        const int64_t start = relative(Position(JSLib_Arg(argc, args, 0)));
        const RValue endArg = JSLib_Arg(argc, args, 1);
        const int64_t end = Value_Kind(endArg) == VALUE_UNDEFINED ? n : relative(Position(endArg));
        C_UTF16String_RangeToValue(&text, result, int32_t(start), int32_t(std::max<int64_t>(end - start, 0)));
    });
}

// Unlike in slice, a negative position becomes 0 and reversed bounds are swapped:
// "hello".substring(4, 1) takes units 1 to 3 and gives "ell".
void JS_String_Prototype_substring(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        const C_UTF16String text(s);
        const int64_t n = text.length;
        auto clamp = [n](int64_t r) { return std::min(std::max<int64_t>(r, 0), n); };
        int64_t start = clamp(Position(JSLib_Arg(argc, args, 0)));
        const RValue endArg = JSLib_Arg(argc, args, 1);
        int64_t end = Value_Kind(endArg) == VALUE_UNDEFINED ? n : clamp(Position(endArg));
        if (start > end) std::swap(start, end);
        C_UTF16String_RangeToValue(&text, result, int32_t(start), int32_t(end - start));
    });
}

// Converts the limit, then the separator, and only then starts to cut. A limit of -1 means no
// limit, because the piece count never equals it; 4294967295 becomes the same value through the
// cast.
void JS_String_Prototype_split(RValue& result, CInstance* self, CInstance*, int argc, RValue* args)
{
    WithThisText(self, [&](const char* s) {
        RValue made = Value_Undefined();
        JS_NewArray(made, 0);
        ZLObjectBase* a = made.obj;
        int32_t limit = -1;
        if (argc >= 2) {
            RValue n = Value_Undefined();
            const int status = JS_ToUint32(n, args[1]);
            limit = status == JS_DONE ? int32_t(uint32_t(n.real)) : 0;
            Value_Release(n);
            if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
            if (status != JS_DONE) return;
        }
        RValue separator = Value_Undefined();
        if (!ArgText(argc, args, 0, separator)) {
            Value_Release(separator);
            return;
        }
        const std::string r = JSLib_Text(separator);
        Value_Release(separator);
        // False once the array is full (RangeError thrown): the split stops there.
        auto append = [&](const char* from, size_t bytes) {
            RValue piece = Value_Undefined();
            Value_SetStringN(piece, from, bytes);
            ZLObjectBase* store = JS_ElementStoreOf(a);
            const bool stored = !store || JS_ElementStore_Set(store, store->slotCount, piece);
            Value_Release(piece);
            return stored;
        };
        auto count = [&] {
            ZLObjectBase* store = JS_ElementStoreOf(a);
            return store ? store->slotCount : 0;
        };
        // From here result owns the array, so each later return hands back the pieces stored so
        // far.
        Value_Release(result);
        result = made;
        const size_t length = std::strlen(s);
        if (limit == 0) return;
        if (argc == 0) {
            append(s, length);
            return;
        }
        // Empty text never enters the loop below: it gives one empty piece, or none when the
        // separator is empty too.
        if (length == 0) {
            if (!r.empty()) append(s, 0);
            return;
        }
        // p is the start of the current piece and q the place being tested. "a,,b" with ","
        // matches at 1 and 2 and gives "a", "" and "b".
        size_t p = 0, q = 0;
        while (q != length) {
            const size_t e = q + r.size();
            // The length test comes first to keep memcmp inside the text. e != p refuses an empty
            // match at the start of a piece; without it an empty separator would never move q
            // forward.
            if (e <= length && std::memcmp(s + q, r.data(), r.size()) == 0 && e != p) {
                if (!append(s + p, q - p) || count() == limit) return;
                p = q = e;
            } else {
                ++q;
            }
        }
        // What follows the last separator is a piece even when empty: "a," gives "a" and "".
        append(s + p, length - p);
    });
}

void JS_String_Prototype_toLowerCase(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    WithThisText(self, [&](const char* s) { SetStdText(result, MapCase(s, &SimpleLower)); });
}

void JS_String_Prototype_toUpperCase(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    WithThisText(self, [&](const char* s) { SetStdText(result, MapCase(s, &SimpleUpper)); });
}

void JS_String_Prototype_trim(RValue& result, CInstance* self, CInstance*, int, RValue*)
{
    WithThisText(self, [&](const char* s) {
        // UTF8Reader only moves forward, so the code points are collected to let the end be
        // trimmed backwards. Text made only of blanks ends with first == last and gives an empty
        // string.
        std::vector<uint32_t> points;
        UTF8Reader reader;
        reader.Init(s);
        for (uint32_t c; (c = reader.Next()) != 0;) points.push_back(c);
        size_t first = 0, last = points.size();
        while (first < last && IsTrimmed(points[first])) ++first;
        while (last > first && IsTrimmed(points[last - 1])) --last;
        std::string out;
        for (size_t i = first; i < last; ++i) AppendCodePoint(out, points[i]);
        SetStdText(result, out);
    });
}

void JS_InitString()
{
    static const JSMethod kPrototype[] = {
        {"toString", &JS_String_Prototype_toString, 0},
        {"valueOf", &JS_String_Prototype_toString, 0},
        {"charAt", &JS_String_Prototype_charAt, 1},
        {"charCodeAt", &JS_String_Prototype_charCodeAt, 1},
        {"concat", &JS_String_Prototype_concat, 1},
        {"indexOf", &JS_String_Prototype_indexOf, 1},
        {"lastIndexOf", &JS_String_Prototype_lastIndexOf, 1},
        {"localeCompare", &JS_String_Prototype_localeCompare, 1},
        {"match", &JS_Unimplemented, 1},
        {"replace", &JS_String_Prototype_replace, 1},
        {"search", &JS_Unimplemented, 1},
        {"slice", &JS_String_Prototype_slice, 2},
        {"split", &JS_String_Prototype_split, 2},
        {"substring", &JS_String_Prototype_substring, 2},
        {"toLowerCase", &JS_String_Prototype_toLowerCase, 0},
        {"toLocaleLowerCase", &JS_Unimplemented, 0},
        {"toUpperCase", &JS_String_Prototype_toUpperCase, 0},
        {"toLocaleUpperCase", &JS_Unimplemented, 0},
        {"trim", &JS_String_Prototype_trim, 0},
    };
    static const JSMethod kConstructor[] = {{"fromCharCode", &JS_String_FromCharCode, 1, 0}};
    // d carries the address of this pointer, through which JS_MakeStandardObject sets the new
    // prototype that the property calls below rely on.
    g_StringPrototype = nullptr;
    const JSStandardObject d{"String", &g_StringPrototype, "[[String]]", nullptr, &JS_String_Call, &JS_String_Construct, 1,
                             kPrototype, kConstructor, 0};
    ZLObjectBase* constructor = JS_MakeStandardObject(d);
    if (constructor->slotCount > 0) constructor->slots[0].flags = 0;
    ZLObject_AddRealProperty(g_StringPrototype, "length", 0.0, 0);
    ZLObject_AddStringProperty(g_StringPrototype, "[[PrimitiveValue]]", "", 0);
    JS_DefineGlobal("String", constructor);
}
