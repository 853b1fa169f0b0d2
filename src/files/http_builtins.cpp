// http_get, http_get_file, http_post_string and http_request: the file family's HTTP rows,
// registered on their own so the family's other rows stay apart.
#include <algorithm>
#include <cstring>
#include <string>
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths.h"
#include "files/buffer.h"
#include "files/file_access.h"
#include "files/http.h"

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

const char* Text(const RValue& v) { return Value_Kind(v) == VALUE_STRING ? Value_GetCString(v) : nullptr; }

BUILTIN(F_HttpGet)
{
    (void)argc;
    Value_SetReal(result, -1);
    const char* url = Text(args[0]);
    if (!Http_IsHttpUrl(url)) return;
    HttpRequest r;
    r.url = url;
    Value_SetReal(result, Http_Start(std::move(r)));
}

BUILTIN(F_HttpGetFile)
{
    (void)argc;
    Value_SetReal(result, -1);
    const char* url = Text(args[0]);
    const char* name = Text(args[1]);
    if (!Http_IsHttpUrl(url) || !name) return;
    std::string path = Path_ResolveWrite(name);
    if (path.empty()) return;   // the policy refused the file
    File_CreateParentDirectories(path);
    HttpRequest r;
    r.url = url;
    r.result = HTTP_RESULT_FILE;
    r.filePath = path;
    Value_SetReal(result, Http_Start(std::move(r)));
}

BUILTIN(F_HttpPostString)
{
    (void)argc;
    Value_SetReal(result, -1);
    const char* url = Text(args[0]);
    if (!Http_IsHttpUrl(url)) return;
    HttpRequest r;
    r.url = url;
    r.form = true;
    const char* body = Text(args[1]);
    r.body = body ? body : "";
    Value_SetReal(result, Http_Start(std::move(r)));
}

BUILTIN(F_HttpRequest)
{
    (void)argc;
    Value_SetReal(result, -1);
    const char* url = Text(args[0]);
    const char* method = Text(args[1]);
    if (!Http_IsHttpUrl(url) || !method || !*method) return;
    // The method opens the request line: a line break in it would start lines of its own, as a
    // header holding one would.
    if (strpbrk(method, "\r\n")) return;
    HttpRequest r;
    r.url = url;
    r.method = method;
    int64_t contentLength = -1;
    if (Value_Kind(args[2]) == VALUE_REAL &&
        !Http_HeaderMapToText(Math_TruncSaturated(args[2].real), &r.headerText, &contentLength))
        return;
    if (const char* body = Text(args[3])) {
        r.body = body;
    } else if (Value_Kind(args[3]) == VALUE_REAL) {
        IBuffer* buffer = Buffer_Get(Math_TruncSaturated64(args[3].real));
        if (!buffer) return;   // a body number that names no buffer
        if (buffer->Tell() == 0) {
            r.result = HTTP_RESULT_BUFFER;
            r.targetBuffer = Math_TruncSaturated(args[3].real);
        } else {
            // Never past the buffer's end, whatever the header announces.
            int64_t length = contentLength >= 0 ? std::min(contentLength, buffer->Size()) : 0;
            if (contentLength < 0)
                while (length < buffer->Size() && buffer->GetData()[length]) ++length;
            r.body.assign(reinterpret_cast<const char*>(buffer->GetData()), size_t(length));
        }
    }
    Value_SetReal(result, Http_Start(std::move(r)));
}

const BuiltinRow kHttpRows[] = {
    {"http_post_string", F_HttpPostString, 2, false},
    {"http_get", F_HttpGet, 1, false},
    {"http_get_file", F_HttpGetFile, 2, false},
    {"http_request", F_HttpRequest, 4, false},
};

}  // namespace

void Http_RegisterBuiltins() { Function_AddTable(kHttpRows); }
