// The JSON object of the object model: JSON.parse through json-c's tokener into script values,
// and JSON.stringify of script values through json-c's printer.
#pragma once
#include "core/value.h"

struct ZLObjectBase;
struct CInstance;
struct json_object;

// Objects and Arrays nest at most this deep in either direction: stringify throws RangeError
// past it, and the tokener refuses deeper text, so whatever stringify writes parses back.
constexpr int JS_JSON_MAX_DEPTH = 512;

// out (holding nothing) becomes the script value of a parsed JSON value at any depth: objects
// become Objects without their null members, arrays Arrays, null (json == nullptr) null, a
// boolean a boolean, numbers reals, strings strings.
void JS_ValueFromJson(json_object* json, RValue& out);
// out becomes a new Object with the members of a JSON object (an empty one for anything else).
void JS_ObjectFromJson(json_object* json, RValue& out);

void JS_JSON_Parse(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void JS_JSON_Stringify(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
