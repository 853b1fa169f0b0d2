// callbuiltin: calls one registered built-in with JSON literals as arguments and prints the
// result as the engine's text form of the value.
//
//   callbuiltin NAME [ARG...]     ARG: a number is a real, a string a string, true/false the
//                                 reals 1/0, null undefined, an array a script array
//   callbuiltin --batch           one JSON array ["name", arg, ...] per line on standard input,
//                                 one result line for each
//   callbuiltin --list            every registered built-in, one "name count" line each (count
//                                 -1: any number of arguments)
//   Sound options, before the rest: --noaudio (as the runner's "-noaudio"), --new-audio (opens
//   the sound device and starts the new sound engine, as a game that chooses it), --legacy-audio
//   (opens the sound device with the legacy engine only).
//
// A JSON array of arrays makes a two-dimensional script array (one row per inner array); any
// other array makes one row, whose inner arrays become nested array values.
// A runtime error prints "error: " and its text: exit 1 in single mode, the batch goes on.
// In batch mode a result's backslashes, line feeds and carriage returns are written as \\, \n
// and \r, so that every result stays on its own line.
#include <cstdio>
#include <cstring>
#include <string>
#include <json-c/json.h>
#include "core/array.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "audio/sound_legacy.h"
#include "world/command_line.h"
#include "world/options_chunk.h"
#include "script/errors.h"

namespace {

std::string s_firstError;
bool s_errorRaised = false;

void TrapError(const char* text)
{
    if (!s_errorRaised) s_firstError = text ? text : "";
    s_errorRaised = true;
}

bool IsArrayOfArrays(json_object* json)
{
    size_t n = json_object_array_length(json);
    if (n == 0) return false;
    for (size_t i = 0; i < n; ++i)
        if (json_object_get_type(json_object_array_get_idx(json, i)) != json_type_array) return false;
    return true;
}

void JsonToValue(json_object* json, RValue& out)
{
    Value_SetUndefined(out);
    switch (json_object_get_type(json)) {
    case json_type_null: break;
    case json_type_boolean: out = Value_Real(json_object_get_boolean(json) ? 1.0 : 0.0); break;
    case json_type_int: case json_type_double: out = Value_Real(json_object_get_double(json)); break;
    case json_type_string: Value_SetStringN(out, json_object_get_string(json), static_cast<size_t>(json_object_get_string_len(json))); break;
    case json_type_array: {
        // An empty array is still an array value: a record without rows.
        out.kind = VALUE_ARRAY;
        out.arr = Array_Create(&out);
        bool rows = IsArrayOfArrays(json);
        size_t n = json_object_array_length(json);
        for (size_t r = 0; r < n; ++r) {
            json_object* item = json_object_array_get_idx(json, r);
            if (!rows) {
                RValue element;
                JsonToValue(item, element);
                Value_SetIndexed(out, element, Array_PackIndex(0, static_cast<int32_t>(r)));
                Value_Release(element);
                continue;
            }
            Array_ResizeRows(out.arr, static_cast<int32_t>(r + 1));
            size_t m = json_object_array_length(item);
            for (size_t c = 0; c < m; ++c) {
                RValue element;
                JsonToValue(json_object_array_get_idx(item, c), element);
                Value_SetIndexed(out, element, Array_PackIndex(static_cast<int32_t>(r), static_cast<int32_t>(c)));
                Value_Release(element);
            }
        }
        break;
    }
    case json_type_object: break;   // no script form of a JSON object: undefined
    }
}

json_object* ParseLiteral(const char* text)
{
    json_tokener* tokener = json_tokener_new();
    json_object* json = json_tokener_parse_ex(tokener, text, static_cast<int>(strlen(text)));
    bool complete = json_tokener_get_error(tokener) == json_tokener_success &&
                    text[json_tokener_get_parse_end(tokener)] == 0;
    json_tokener_free(tokener);
    // A bare top-level literal such as 12 is only finished at the end of the text.
    if (!json && !complete) {
        std::string padded = std::string(text) + " ";
        json_tokener* second = json_tokener_new();
        json = json_tokener_parse_ex(second, padded.c_str(), static_cast<int>(padded.size()));
        complete = json_tokener_get_error(second) == json_tokener_success;
        json_tokener_free(second);
    }
    if (json && !complete) { json_object_put(json); return nullptr; }
    return json;
}

// Calls the built-in; the result line (or the error line) goes to out. False on an error.
bool CallBuiltin(const char* name, json_object* const* jsonArgs, int argc, std::string& out)
{
    int index = Function_FindBuiltin(name);
    if (index < 0) {
        out = std::string("error: no built-in named ") + name;
        return false;
    }
    RValue* args = static_cast<RValue*>(MemAlloc(sizeof(RValue) * static_cast<size_t>(argc > 0 ? argc : 1), __FILE__, __LINE__, true));
    for (int i = 0; i < argc; ++i) JsonToValue(jsonArgs[i], args[i]);
    s_errorRaised = false;
    s_firstError.clear();
    RValue result = Value_Undefined();
    Function_Call(index, result, nullptr, nullptr, argc, args);
    if (s_errorRaised) {
        out = "error: " + s_firstError;
    } else {
        char* text = Value_ToTextAlloc(result);
        out = text ? text : "";
        MemFree(text);
    }
    Value_Release(result);
    for (int i = 0; i < argc; ++i) Value_Release(args[i]);
    MemFree(args);
    return !s_errorRaised;
}

std::string EscapeLine(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

std::string BatchLine(const char* line)
{
    json_object* json = ParseLiteral(line);
    if (!json || json_object_get_type(json) != json_type_array || json_object_array_length(json) == 0 ||
        json_object_get_type(json_object_array_get_idx(json, 0)) != json_type_string) {
        if (json) json_object_put(json);
        return "error: a line must be a JSON array [\"name\", arg, ...]";
    }
    int argc = static_cast<int>(json_object_array_length(json)) - 1;
    std::string name = json_object_get_string(json_object_array_get_idx(json, 0));
    json_object** args = new json_object*[argc > 0 ? argc : 1];
    for (int i = 0; i < argc; ++i) args[i] = json_object_array_get_idx(json, static_cast<size_t>(i + 1));
    std::string result;
    CallBuiltin(name.c_str(), args, argc, result);
    delete[] args;
    json_object_put(json);
    return EscapeLine(result);
}

int RunBatch()
{
    std::string line;
    char chunk[4096];
    while (fgets(chunk, sizeof chunk, stdin)) {
        line += chunk;
        if (line.empty() || line.back() != '\n') {
            if (!feof(stdin)) continue;
        }
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty()) {
            std::string out = BatchLine(line.c_str());
            fwrite(out.data(), 1, out.size(), stdout);
            fputc('\n', stdout);
        }
        line.clear();
    }
    if (!line.empty()) {
        std::string out = BatchLine(line.c_str());
        printf("%s\n", out.c_str());
    }
    fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || !strcmp(argv[1], "--help") || !strcmp(argv[1], "-h")) {
        fprintf(stderr, "usage: callbuiltin NAME [ARG...]   (ARG: a JSON literal)\n"
                        "       callbuiltin --batch         (lines of [\"name\", arg, ...] on stdin)\n"
                        "       callbuiltin --list          (every built-in and its argument count)\n");
        return argc < 2 ? 2 : 0;
    }
    Error_SetTrap(TrapError);
    {
        // Registration's own trace lines ("InitPushFunctions...") would precede the first result.
        struct Quiet : tagIConsole {
            void Output(const char*, ...) override {}
        } quiet;
        tagIConsole* trace = g_TraceConsole;
        g_TraceConsole = &quiet;
        Builtins_RegisterAll();
        g_TraceConsole = trace;
    }
    bool sound = false;
    for (; argc > 2; --argc, ++argv) {
        if (!strcmp(argv[1], "--noaudio")) g_CommandLine.noAudio = true;
        else if (!strcmp(argv[1], "--new-audio")) sound = g_Options.newAudio = true;
        else if (!strcmp(argv[1], "--legacy-audio")) sound = true;
        else break;
    }
    if (sound || g_CommandLine.noAudio) Sound_CreateHardware();
    if (!strcmp(argv[1], "--batch")) {
        int status = RunBatch();
        Sound_Quit();
        return status;
    }
    if (!strcmp(argv[1], "--list")) {
        // "name count" per built-in in registry order; -1 takes any number of arguments.
        for (int i = 0; i < Function_Count(); ++i)
            if (const BuiltinFunction* entry = Function_Entry(i)) printf("%s %d\n", entry->name, entry->argCount);
        Sound_Quit();
        return 0;
    }
    // The name first: a mistyped option or name is reported as such, not as a bad argument.
    if (Function_FindBuiltin(argv[1]) < 0) {
        printf("error: no built-in named %s\n", argv[1]);
        Sound_Quit();
        return 1;
    }

    int count = argc - 2;
    json_object** args = new json_object*[count > 0 ? count : 1];
    for (int i = 0; i < count; ++i) {
        args[i] = ParseLiteral(argv[i + 2]);
        // json-c gives null for the literal null too; tell it apart from a parse failure.
        if (!args[i] && strcmp(argv[i + 2], "null") != 0) {
            printf("error: argument %d is not a JSON literal: %s\n", i + 1, argv[i + 2]);
            Sound_Quit();
            return 1;
        }
    }
    std::string out;
    bool ok = CallBuiltin(argv[1], args, count, out);
    printf("%s\n", out.c_str());
    for (int i = 0; i < count; ++i)
        if (args[i]) json_object_put(args[i]);
    delete[] args;
    // An open sound device left to the exit makes OpenAL print an error line of its own.
    Sound_Quit();
    return ok ? 0 : 1;
}
