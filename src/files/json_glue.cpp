// JSON text and engine values through json-c.
#include "files/json_glue.h"
#include <json-c/json.h>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include "core/array.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "core/number_format.h"
#include "files/json_parse.h"

namespace {

// The structures already converted in one encoding: a second meeting writes null, which ends
// self-containing maps and lists and keeps a structure shared in many places from multiplying.
// So does a structure nested deeper than the parser reads back (depth counts the structures
// around the one being converted), which also keeps a long chain from running out of stack.
struct EncodeVisit {
    std::unordered_set<const void*> seen;
    int depth = 0;
    // Maps and lists write whole reals past 2^53 and -0 with a fraction (see NewReal); a lone
    // value keeps its script text, which JSON.stringify prints.
    bool realsKeepKind = false;

    bool Enter(const void* structure)
    {
        if (!structure || depth >= JSON_PARSE_MAX_DEPTH || !seen.insert(structure).second) return false;
        ++depth;
        return true;
    }
};

json_object* FromValue(const RValue& v, EncodeVisit& visit);

json_object* NewReal(double d, bool keepKind)
{
    if (!std::isfinite(d)) return json_object_new_double(d);
    // The shortest text that reads back as the same double, so nothing a game stored is lost.
    char text[64];
    char* end = Number_FormatShortest(text, d, 0, sizeof text - 2);
    if (!end) return json_object_new_double(d);
    // Readers that keep JSON integers exact take "-0" as 0 and the zero-padded digits of a big
    // real as another integer than the double; a fraction makes them read the real itself.
    if (keepKind && (std::fabs(d) >= 9007199254740992.0 || (d == 0 && std::signbit(d))) && !strpbrk(text, ".e"))
        memcpy(end, ".0", 3);
    return json_object_new_double_s(d, text);
}

json_object* FromMap(CDS_Map* map, EncodeVisit& visit)
{
    if (!visit.Enter(map)) return nullptr;
    json_object* object = json_object_new_object();
    map->ForEach([&](DsMapEntry& e) {
        std::string name;
        switch (Value_Kind(e.key)) {
        case VALUE_STRING: {
            const char* text = Value_GetCString(e.key);
            name = text ? text : "";
            break;
        }
        case VALUE_REAL: {
            // Every digit of the integer part, however large: distinct keys keep distinct names.
            // "%.0f" of a whole double is exact; -0 is written 0, NaN 0 and an infinity as the
            // int64 it saturates to.
            double whole = std::trunc(e.key.real);
            char text[320];
            if (std::isnan(whole) || whole == 0) snprintf(text, sizeof text, "0");
            else if (std::isinf(whole)) snprintf(text, sizeof text, "%" PRId64, whole > 0 ? INT64_MAX : INT64_MIN);
            else snprintf(text, sizeof text, "%.0f", whole);
            name = text;
            break;
        }
        default:
            break;
        }
        json_object_object_add(object, name.c_str(), FromValue(e.value, visit));
    });
    --visit.depth;
    return object;
}

json_object* FromList(CDS_List* list, EncodeVisit& visit)
{
    if (!visit.Enter(list)) return nullptr;
    json_object* array = json_object_new_array_ext(list->Size());
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, FromValue(list->Items()[i], visit));
    --visit.depth;
    return array;
}

json_object* FromValue(const RValue& v, EncodeVisit& visit)
{
    // Only a real names a nested structure: a mark on any other kind is ignored, as when the
    // structure holding it is cleared.
    if (Value_Kind(v) == VALUE_REAL) {
        if (v.kind & KIND_MARK_MAP) return FromMap(Ds_Maps().Get(Ds_MarkedIndex(v)), visit);
        if (v.kind & KIND_MARK_LIST) return FromList(Ds_Lists().Get(Ds_MarkedIndex(v)), visit);
    }
    switch (Value_Kind(v)) {
    case VALUE_REAL:
        return NewReal(v.real, visit.realsKeepKind);
    case VALUE_INT32:
        return json_object_new_int64(v.v32);
    case VALUE_INT64:
        return json_object_new_int64(v.v64);
    case VALUE_BOOL:
        return json_object_new_boolean(v.real != 0);
    case VALUE_STRING: {
        const char* text = Value_GetCString(v);
        return json_object_new_string_len(text ? text : "", text ? v.str->size : 0);
    }
    case VALUE_ARRAY: {
        if (!visit.Enter(v.arr)) return nullptr;
        // Every row after the other: a two-level array comes out flat.
        json_object* array = json_object_new_array();
        for (int32_t row = 0; row < v.arr->rowCount; ++row)
            for (int32_t i = 0; i < v.arr->rows[row].length; ++i)
                json_object_array_add(array, FromValue(v.arr->rows[row].items[i], visit));
        --visit.depth;
        return array;
    }
    case VALUE_PTR: {
        char text[32];
        snprintf(text, sizeof text, "%p", v.ptr);
        return json_object_new_string(text);
    }
    case VALUE_UNDEFINED:
        return json_object_new_object();
    default:
        return nullptr;
    }
}

// An element of a decoded array: JSON null (a missing element) reads as the real 0.
void ArrayElementToRValue(json_object* element, RValue& out)
{
    if (!element) out = Value_Real(0);
    else Json_ToRValue(element, out);
}

json_object* ParseObjectText(const char* text)
{
    bool ok = false;
    json_object* parsed = Json_Parse(text, &ok);
    if (parsed && !json_object_is_type(parsed, json_type_object)) {
        json_object_put(parsed);
        return nullptr;
    }
    return parsed;
}

// A decoded value that found no place: the structures it made go with it.
void DiscardDecoded(const RValue& value)
{
    if (value.kind & KIND_MARK_MAP) Ds_Maps().Destroy(int64_t(value.real));
    else if (value.kind & KIND_MARK_LIST) Ds_Lists().Destroy(int64_t(value.real));
}

// The members of a JSON object added to a map with Add (a repeated key keeps its first value).
void AddMembers(CDS_Map* map, json_object* object)
{
    json_object_object_foreach(object, key, member)
    {
        RValue k, value;
        Value_SetUndefined(k);
        Value_FromCString(k, key);
        Json_ToRValue(member, value);
        if (!map->Add(k, value)) DiscardDecoded(value);
        Value_Release(k);
        Value_Release(value);
    }
}

std::string Trimmed(const std::string& text)
{
    const char* start = text.c_str();
    while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r' || *start == '\f' || *start == '\v') ++start;
    const char* end = text.c_str() + text.size();
    while (end > start && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\n' || end[-1] == '\r' || end[-1] == '\f' || end[-1] == '\v')) --end;
    return std::string(start, end);
}

json_object* DefaultObject(json_object* value)
{
    json_object* wrapper = json_object_new_object();
    json_object_object_add(wrapper, "default", value);
    return wrapper;
}

}  // namespace

json_object* Json_FromRValue(const RValue& value)
{
    EncodeVisit visit;
    return FromValue(value, visit);
}

json_object* Json_FromMap(int32_t mapIndex)
{
    EncodeVisit visit;
    visit.realsKeepKind = true;
    return FromMap(Ds_Maps().Get(mapIndex), visit);
}

void Json_ToRValue(json_object* object, RValue& out)
{
    switch (json_object_get_type(object)) {
    case json_type_null:
        Value_SetUndefined(out);
        return;
    case json_type_boolean:
        out = Value_Real(json_object_get_boolean(object) ? 1 : 0);
        return;
    case json_type_double:
    case json_type_int:
        out = Value_Real(json_object_get_double(object));
        return;
    case json_type_string:
        Value_SetUndefined(out);
        Value_SetStringN(out, json_object_get_string(object), size_t(json_object_get_string_len(object)));
        return;
    case json_type_object:
        out = Value_Real(Json_ObjectToMap(object));
        out.kind |= KIND_MARK_MAP;
        return;
    case json_type_array: {
        int32_t index = DsList_Create();
        CDS_List* list = Ds_Lists().Get(index);
        size_t count = json_object_array_length(object);
        for (size_t i = 0; i < count; ++i) {
            RValue element;
            ArrayElementToRValue(json_object_array_get_idx(object, i), element);
            list->Add(element);
            Value_Release(element);
        }
        out = Value_Real(index);
        out.kind |= KIND_MARK_LIST;
        return;
    }
    }
    Value_SetUndefined(out);
}

int32_t Json_ObjectToMap(json_object* object)
{
    if (!json_object_is_type(object, json_type_object)) return -1;
    int32_t index = DsMap_Create();
    AddMembers(Ds_Maps().Get(index), object);
    return index;
}

bool Json_EncodeMap(int32_t mapIndex, std::string* text)
{
    json_object* object = Json_FromMap(mapIndex);
    if (!object) return false;
    *text = json_object_to_json_string(object);
    json_object_put(object);
    return true;
}

int32_t Json_DecodeToMap(const char* text, int32_t mapIndex)
{
    json_object* parsed = text ? ParseObjectText(text) : nullptr;
    if (!parsed) return -1;
    int32_t result = -1;
    if (mapIndex < 0) {
        result = Json_ObjectToMap(parsed);
    } else if (CDS_Map* map = Ds_Maps().Get(mapIndex)) {
        AddMembers(map, parsed);
    }
    json_object_put(parsed);
    return result;
}

int32_t Json_DecodeValue(const RValue& argument)
{
    json_object* parsed = nullptr;
    if (Value_Kind(argument) != VALUE_STRING) {
        double real = 0;
        switch (Value_Kind(argument)) {
        case VALUE_REAL: case VALUE_BOOL: real = argument.real; break;
        case VALUE_INT32: real = argument.v32; break;
        case VALUE_INT64: real = double(argument.v64); break;
        default: break;
        }
        char number[400];
        snprintf(number, sizeof number, "%.2f", real);
        parsed = DefaultObject(json_object_new_string(number));
    } else {
        const char* raw = Value_GetCString(argument);
        if (!raw) return -1;
        // The whole text, zero bytes too: a zero byte is never JSON, so such a text is only
        // ever the string value, kept whole.
        std::string text(raw, size_t(argument.str->size));
        std::string shape = Trimmed(text);
        bool json = text.find('\0') == std::string::npos;
        bool object = json && shape.size() >= 2 && shape.front() == '{' && shape.back() == '}';
        bool array = json && shape.size() >= 2 && shape.front() == '[' && shape.back() == ']';
        if (object) {
            parsed = ParseObjectText(text.c_str());
        } else if (array) {
            text = "{ \"default\" : " + text + " }";
            parsed = ParseObjectText(text.c_str());
        }
        // Text that is not JSON becomes one string value: held as a JSON string, never pasted
        // into JSON text, so quotes in it cannot add keys.
        if (!parsed) parsed = DefaultObject(json_object_new_string_len(text.data(), int(text.size())));
    }
    int32_t index = Json_ObjectToMap(parsed);
    json_object_put(parsed);
    return index;
}
