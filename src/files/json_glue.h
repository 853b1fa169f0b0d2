// JSON text and engine values: the one place where json-c objects meet script values, maps
// and lists. json_encode / json_decode, machine-bound map files and the script JSON object
// all go through here.
//
// A map or list nested in a map or list is a real holding its index with a mark in the kind
// word (KIND_MARK_MAP / KIND_MARK_LIST); decoding makes new structures marked that way.
#pragma once
#include <cstdint>
#include <string>
#include "core/value.h"

struct json_object;

// A new json-c object for the value (null for JSON null). Marked reals become the object or
// array of their structure; a structure met a second time in one conversion (a map holding
// itself, directly or through lists) becomes null, so encoding always ends. A real is written
// as its script text.
json_object* Json_FromRValue(const RValue& value);
// The map as a JSON object; null when the index names no map. Its reals are written so that
// a reader keeping JSON integers exact still reads them as the same reals: -0 and whole reals
// past 2^53 carry ".0".
json_object* Json_FromMap(int32_t mapIndex);
// A JSON value (object may be null: JSON null) as an engine value in out (which holds
// nothing). Objects and arrays become new marked maps and lists.
void Json_ToRValue(json_object* object, RValue& out);
// A new map holding the members of a JSON object, in the object's member order; a repeated
// key keeps its first value. -1 when object is no JSON object.
int32_t Json_ObjectToMap(json_object* object);

// The JSON text of the map (json-c's printer, reals in their shortest exact form); false and
// nothing written for an index that names no map.
bool Json_EncodeMap(int32_t mapIndex, std::string* text);
// Parses text as a JSON object: with a negative index a new map is made and its index
// returned; otherwise the members are added to that map and -1 returned. -1 when the text
// is no JSON object.
int32_t Json_DecodeToMap(const char* text, int32_t mapIndex);
// json_decode: text that is not an object is wrapped as the value of the key "default" (an
// array as itself, anything else as a JSON string); a real argument as its "%.2f" text.
// Returns the new map's index, or -1.
int32_t Json_DecodeValue(const RValue& argument);
