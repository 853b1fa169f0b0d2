// A JSON text parser that builds json-c objects and keeps the FIRST value of a repeated key
// (json-c's own tokener keeps the last), which is what maps decoded from JSON promise.
#pragma once

struct json_object;

// The parsed value (json-c's null is a null pointer), or *ok false for text that is not one
// JSON value (surrounding white space allowed). Nesting deeper than JSON_PARSE_MAX_DEPTH fails.
constexpr int JSON_PARSE_MAX_DEPTH = 512;
json_object* Json_Parse(const char* text, bool* ok);
