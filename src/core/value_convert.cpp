#include "core/value_convert.h"
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include "core/array.h"
#include "core/builtins.h"
#include "core/hash.h"
#include "core/maths.h"
#include "core/memory.h"
#include "core/string_ops.h"
#include "files/buffer.h"
#include "script/errors.h"

ObjectTextFn g_ObjectTextHook = nullptr;

// ---------------------------------------------------------------------------------------------
// Text builder

TextBuilder::~TextBuilder()
{
    if (text) MemFree(text);
}

void TextBuilder::Append(const char* s, size_t n)
{
    // An array holding one long text many times prints far more than it holds: the text stops
    // at the longest string rather than growing without end.
    if (tooLong || static_cast<int64_t>(n) > STRING_MAX_BYTES - length) {
        tooLong = true;
        return;
    }
    int64_t needed = length + static_cast<int64_t>(n) + 1;
    if (needed > capacity) {
        int64_t grown = capacity + capacity / 2;
        if (grown < needed) grown = needed;
        if (grown < 256) grown = 256;
        if (grown > STRING_MAX_BYTES + 1) grown = STRING_MAX_BYTES + 1;
        char* bigger = static_cast<char*>(MemRealloc(text, static_cast<size_t>(grown), __FILE__, __LINE__));
        if (!bigger) return;
        text = bigger;
        capacity = grown;
    }
    if (n) memcpy(text + length, s, n);
    length += static_cast<int64_t>(n);
    text[length] = 0;
}

void TextBuilder::Append(const char* s)
{
    if (s) Append(s, strlen(s));
}

void TextBuilder::Appendf(const char* format, ...)
{
    char small[128];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof small) { Append(small, static_cast<size_t>(n)); return; }
    char* big = static_cast<char*>(MemAlloc(static_cast<size_t>(n) + 1, __FILE__, __LINE__, false));
    if (!big) return;
    va_start(args, format);
    vsnprintf(big, static_cast<size_t>(n) + 1, format, args);
    va_end(args);
    Append(big, static_cast<size_t>(n));
    MemFree(big);
}

char* TextBuilder::Detach()
{
    char* t = text;
    text = nullptr;
    capacity = length = 0;
    tooLong = false;
    return t;
}

// ---------------------------------------------------------------------------------------------
// Text form

namespace {

// The pass number of the current outermost conversion. A container stamped with it was already
// printed in this pass (a cycle or a shared child) and prints empty. Comparing for equality keeps
// the rule sound when the counter wraps.
int32_t s_visitPass = 0;
int s_textDepth = 0;

void AppendReal(TextBuilder& out, double d)
{
    if (std::isnan(d)) { out.Append("NaN"); return; }
    // The integer test truncates to 64 bits and back; values outside that range are not integers.
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        int64_t i = static_cast<int64_t>(d);
        if (static_cast<double>(i) == d) { out.Appendf("%" PRId64, i); return; }
    }
    out.Appendf("%.2f", d);
}

// Opens an array's text; true when its rows are to follow (the first meeting in this pass).
bool OpenArray(TextBuilder& out, RefCountedArray* array)
{
    out.Append("{ ");
    if (array && Value_VisitFirst(array->visitMark)) return true;
    out.Append(" }");
    return false;
}

// Arrays inside arrays are walked with a list of the open ones rather than by recursion: a
// chain built as a = [x, a] prints at any depth without running out of stack.
void AppendArray(TextBuilder& out, RefCountedArray* array)
{
    struct OpenPlace {
        RefCountedArray* array;
        int32_t row;
        int32_t column;   // -1 before the row's opening brace
    };
    if (!OpenArray(out, array)) return;
    std::vector<OpenPlace> open{{array, 0, -1}};
    while (!open.empty()) {
        OpenPlace& at = open.back();
        if (at.row >= at.array->rowCount) {
            out.Append(" }");
            open.pop_back();
            continue;
        }
        const ArrayRow& row = at.array->rows[at.row];
        if (at.column < 0) {
            out.Append("{ ");
            at.column = 0;
        }
        if (at.column >= row.length) {
            out.Append(" }, ");
            ++at.row;
            at.column = -1;
            continue;
        }
        if (at.column) out.Append(",");
        const RValue& item = row.items[at.column++];
        if ((item.kind & KIND_MASK) != VALUE_ARRAY) {
            out.AppendValue(item);
        } else if (OpenArray(out, item.arr)) {
            open.push_back({item.arr, 0, -1});
        }
    }
}

}  // namespace

bool Value_VisitFirst(int32_t& visitMark)
{
    if (visitMark == s_visitPass) return false;
    visitMark = s_visitPass;
    return true;
}

void TextBuilder::AppendValue(const RValue& v)
{
    if (s_textDepth == 0) {
        s_visitPass = static_cast<int32_t>(static_cast<uint32_t>(s_visitPass) + 1);
        if (s_visitPass == 0) s_visitPass = 1;   // 0 is the mark of a container never printed
    }
    ++s_textDepth;
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: AppendReal(*this, v.real); break;
    case VALUE_STRING: if (v.str && v.str->text) Append(v.str->text, static_cast<size_t>(strlen(v.str->text))); break;
    case VALUE_ARRAY: AppendArray(*this, v.arr); break;
    case VALUE_PTR: Appendf("%p", v.ptr); break;
    case VALUE_UNDEFINED: Append("undefined"); break;
    case VALUE_OBJECT:
        if (!v.obj) Append("null");
        else if (g_ObjectTextHook) g_ObjectTextHook(v.obj, *this);
        break;
    case VALUE_INT32: Appendf("%d", v.v32); break;
    case VALUE_INT64: Appendf("%" PRId64, v.v64); break;
    case VALUE_BOOL: Append(v.real == 0.0 ? "0" : "1"); break;
    default: break;
    }
    --s_textDepth;
}

void Value_ToText(char** writePos, char** start, int64_t* capacity, const RValue& v)
{
    TextBuilder text;
    text.AppendValue(v);
    int64_t used = (*start && *writePos) ? *writePos - *start : 0;
    int64_t needed = used + text.length + 1;
    if (needed > *capacity || !*start) {
        int64_t grown = *capacity * 2;
        if (grown < needed + 1) grown = needed + 1;
        char* bigger = static_cast<char*>(MemRealloc(*start, static_cast<size_t>(grown), __FILE__, __LINE__));
        if (!bigger) return;
        *start = bigger;
        *capacity = grown;
    }
    memcpy(*start + used, text.CStr(), static_cast<size_t>(text.length) + 1);
    *writePos = *start + used + text.length;
}

char* Value_ToTextAlloc(const RValue& v)
{
    TextBuilder text;
    text.AppendValue(v);
    if (!text.text) text.Append("", 0);
    return text.Detach();
}

// ---------------------------------------------------------------------------------------------
// Conversions of the real(), int64() and ptr() built-ins

static const char* CurrentBuiltinName()
{
    return g_CurrentBuiltin ? g_CurrentBuiltin->name : "<unknown>";
}

// A real truncated toward zero into 64 bits, saturating outside the range (NaN gives 0).
static int64_t TruncateToInt64(double d)
{
    if (std::isnan(d)) return 0;
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(d);
}

double Value_ToReal(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: return v.real;
    case VALUE_STRING: return (v.str && v.str->text) ? atof(v.str->text) : 0.0;
    case VALUE_INT32: return v.v32;
    case VALUE_PTR: return static_cast<double>(reinterpret_cast<intptr_t>(v.ptr));
    case VALUE_INT64: {
        double d = static_cast<double>(v.v64);
        if (d >= 9223372036854775808.0 || static_cast<int64_t>(d) != v.v64)
            Error_Runtime("%s conversion results in loss of data", CurrentBuiltinName());
        return d;
    }
    default:
        Error_Runtime("%s argument incorrect type", CurrentBuiltinName());
        return 0.0;
    }
}

double Value_ToRealOrBool(const RValue& v)
{
    return (v.kind & KIND_MASK) == VALUE_BOOL ? v.real : Value_ToReal(v);
}

int64_t Value_ToInt64(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: return TruncateToInt64(v.real);
    case VALUE_STRING: return (v.str && v.str->text) ? strtoll(v.str->text, nullptr, 10) : 0;
    case VALUE_PTR: return static_cast<int64_t>(reinterpret_cast<intptr_t>(v.ptr));
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return v.v64;
    default:
        Error_Runtime("%s argument incorrect type", CurrentBuiltinName());
        return 0;
    }
}

intptr_t Value_ToPointer(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: return static_cast<intptr_t>(TruncateToInt64(v.real));
    case VALUE_STRING: return (v.str && v.str->text) ? static_cast<intptr_t>(strtoull(v.str->text, nullptr, 16)) : 0;
    case VALUE_PTR: return reinterpret_cast<intptr_t>(v.ptr);
    case VALUE_INT32: return v.v32;
    case VALUE_INT64: return static_cast<intptr_t>(v.v64);
    default:
        Error_Runtime("%s argument incorrect type", CurrentBuiltinName());
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Equality and hashing

bool Value_Equal(const RValue& a, const RValue& b)
{
    uint32_t kind = a.kind & KIND_MASK;
    if (kind != (b.kind & KIND_MASK)) return false;
    switch (kind) {
    case VALUE_REAL: return fabs(a.real - b.real) <= g_MathEpsilon;
    case VALUE_STRING:
        if (a.str == b.str) return true;
        if (!a.str || !b.str) return false;
        if (!a.str->text || !b.str->text) return a.str->text == b.str->text;
        return strcmp(a.str->text, b.str->text) == 0;
    case VALUE_ARRAY:
        if (a.arr == b.arr) return true;
        if (!a.arr || !b.arr) return false;
        // Distinct records never share rows, except both without rows.
        return a.arr->rows == b.arr->rows;
    case VALUE_INT32: return a.v32 == b.v32;
    case VALUE_PTR: case VALUE_OBJECT: case VALUE_INT64: return a.v64 == b.v64;
    case VALUE_UNDEFINED: return true;
    default: return false;
    }
}

static uint32_t FoldPointer(const void* p)
{
    uint64_t bits = reinterpret_cast<uintptr_t>(p);
    return static_cast<uint32_t>(bits ^ (bits >> 32));
}

uint32_t Value_Hash(const RValue& v)
{
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: return static_cast<uint32_t>(TruncateToInt64(v.real));
    case VALUE_STRING: return v.str ? Crc32_String(v.str->text) : 0;
    case VALUE_ARRAY: return v.arr ? FoldPointer(v.arr->rows) : 0;
    case VALUE_UNDEFINED: return 0;
    case VALUE_INT32: return static_cast<uint32_t>(v.v32);
    case VALUE_INT64: return static_cast<uint32_t>(v.v64);
    default: return FoldPointer(v.ptr);
    }
}

// ---------------------------------------------------------------------------------------------
// Serialisation: the value record of saved games, ds_* data and the debugger

namespace {

void WriteInt(IBuffer* buffer, int64_t n)
{
    buffer->Write(BUFFER_S32, Value_Real(static_cast<double>(n)));
}

bool ReadInt(IBuffer* buffer, int64_t& n)
{
    RValue item = Value_Undefined();
    if (buffer->Read(BUFFER_S32, item) != 0) return false;
    n = static_cast<int64_t>(item.real);
    return true;
}

// Every value record takes at least its 4-byte kind word, so a count above a quarter of the
// bytes left cannot be real data.
bool CountFits(IBuffer* buffer, int64_t count)
{
    return count >= 0 && count <= (buffer->GetUsedSize() - buffer->Tell()) / 4;
}

bool ReadValue(RValue& v, IBuffer* buffer, int depth)
{
    Value_Release(v);
    int64_t kindWord;
    if (!ReadInt(buffer, kindWord)) return false;
    uint32_t kind = static_cast<uint32_t>(kindWord);
    switch (kind & KIND_MASK) {
    case VALUE_REAL: {
        RValue item = Value_Undefined();
        if (buffer->Read(BUFFER_F64, item) != 0) return false;
        v.real = item.real;
        break;
    }
    case VALUE_STRING: {
        char* text = buffer->ReadString();
        if (!text) return false;
        // A text read up to the end of the data without its terminator is a cut record.
        if (buffer->Tell() > buffer->GetUsedSize()) {
            MemFree(text);
            return false;
        }
        bool made = Value_SetString(v, text);
        MemFree(text);
        if (!made) return false;
        break;
    }
    case VALUE_ARRAY: {
        v.kind = VALUE_ARRAY;
        v.arr = Array_Create(&v);
        int64_t rowCount;
        // Past the nesting limit only the empty arrays the writer cuts to are accepted.
        if (!v.arr || !ReadInt(buffer, rowCount) || !CountFits(buffer, rowCount) || rowCount > INT32_MAX ||
            (depth >= VALUE_MAX_NESTING && rowCount != 0) ||
            !Array_ResizeRows(v.arr, static_cast<int32_t>(rowCount)))
            return false;
        for (int32_t r = 0; r < v.arr->rowCount; ++r) {
            int64_t length;
            if (!ReadInt(buffer, length) || !CountFits(buffer, length) || length > INT32_MAX ||
                !Array_ResizeRow(v.arr, r, static_cast<int32_t>(length)))
                return false;
            for (int32_t c = 0; c < length; ++c)
                if (!ReadValue(v.arr->rows[r].items[c], buffer, depth + 1)) return false;
        }
        break;
    }
    default:
        break;
    }
    v.kind = kind;
    return true;
}

}  // namespace

namespace {

// The arrays being written around the current value, outermost first (at most
// VALUE_MAX_NESTING of them).
using OpenArrays = std::vector<const RefCountedArray*>;

void WriteValue(const RValue& v, IBuffer* buffer, OpenArrays& open)
{
    WriteInt(buffer, static_cast<int32_t>(v.kind));
    // The payload follows the kind proper: a real carrying a data-structure mark keeps its value.
    switch (v.kind & KIND_MASK) {
    case VALUE_REAL: buffer->Write(BUFFER_F64, Value_Real(v.real)); break;
    case VALUE_STRING: buffer->WriteString(Value_GetCString(v)); break;
    case VALUE_ARRAY: {
        // An array that holds itself has no finite record: met again inside itself it is written
        // empty. So is an array nested deeper than a reader accepts. Cutting only at the depth
        // would leave an array holding itself twice to be written 2^depth times over.
        const RefCountedArray* array = v.arr;
        if (open.size() >= static_cast<size_t>(VALUE_MAX_NESTING) ||
            std::find(open.begin(), open.end(), array) != open.end())
            array = nullptr;
        WriteInt(buffer, array ? array->rowCount : 0);
        if (!array) break;
        open.push_back(array);
        for (int32_t r = 0; r < array->rowCount; ++r) {
            const ArrayRow& row = array->rows[r];
            WriteInt(buffer, row.length);
            for (int32_t c = 0; c < row.length; ++c) WriteValue(row.items[c], buffer, open);
        }
        open.pop_back();
        break;
    }
    default:
        break;
    }
}

}  // namespace

void Value_Serialise(const RValue& v, IBuffer* buffer)
{
    OpenArrays open;
    WriteValue(v, buffer, open);
}

bool Value_Deserialise(RValue& v, IBuffer* buffer)
{
    if (ReadValue(v, buffer, 0)) return true;
    // A partial array was owned by v: releasing it frees every element read so far.
    Value_Release(v);
    return false;
}
