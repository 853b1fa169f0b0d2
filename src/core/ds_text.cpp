#include "core/ds_text.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include "core/array.h"
#include "core/ds_values.h"
#include "core/memory.h"
#include "files/memory_stream.h"

// Rows and row lengths of a script array stop at 32,000.
constexpr int32_t kArrayLimit = 32000;

static void WriteNumber(CStream& stream, double number)
{
    stream.WriteInteger(VALUE_REAL);
    stream.WriteReal(number);
}

// The arrays enclosing the value being written, outermost first, and the length of stream
// past which arrays go out with no rows.
struct ArrayPath {
    std::vector<const RefCountedArray*> open;
    int64_t maxBytes;
};

static void WriteValueAt(CStream& stream, const RValue& value, ArrayPath& path);

static void WriteValuesAt(CStream& stream, const RValue* values, int32_t count, ArrayPath& path)
{
    for (int32_t i = 0; i < count; ++i) WriteValueAt(stream, values[i], path);
}

// An array that holds itself (directly or further down) has no finite text: met again inside
// itself it goes out with no rows. So does an array nested deeper than any reader takes, and
// any array once the text is full: one array held twice by each of a chain of others is written
// out once per way down to it, which doubles with every link of the chain.
static void WriteArray(CStream& stream, const RefCountedArray* array, ArrayPath& path)
{
    if (!array || !array->rows || path.open.size() >= static_cast<size_t>(DS_TEXT_MAX_NESTING) ||
        stream.GetPosition() >= path.maxBytes ||
        std::find(path.open.begin(), path.open.end(), array) != path.open.end()) {
        stream.WriteInteger(0);
        return;
    }
    path.open.push_back(array);
    stream.WriteInteger(array->rowCount);
    for (int32_t r = 0; r < array->rowCount; ++r) {
        const ArrayRow& row = array->rows[r];
        int32_t length = row.items ? row.length : 0;
        stream.WriteInteger(length);
        WriteValuesAt(stream, row.items, length, path);
    }
    path.open.pop_back();
}

static void WriteValueAt(CStream& stream, const RValue& value, ArrayPath& path)
{
    switch (Value_Kind(value)) {
    case VALUE_REAL:
        // A mark is ownership inside this run only: the number goes out as a plain real.
        WriteNumber(stream, value.real);
        return;
    case VALUE_INT32: WriteNumber(stream, value.v32); return;
    case VALUE_INT64: WriteNumber(stream, static_cast<double>(value.v64)); return;
    case VALUE_BOOL: WriteNumber(stream, value.real); return;
    case VALUE_STRING:
        stream.WriteInteger(VALUE_STRING);
        stream.WriteString(Value_GetCString(value));
        return;
    case VALUE_ARRAY:
        stream.WriteInteger(VALUE_ARRAY);
        WriteArray(stream, value.arr, path);
        return;
    default:
        stream.WriteInteger(static_cast<int32_t>(Value_Kind(value)));
        return;
    }
}

void DsText_WriteValue(CStream& stream, const RValue& value, int64_t maxBytes)
{
    ArrayPath path{{}, maxBytes};
    WriteValueAt(stream, value, path);
}

void DsText_WriteValues(CStream& stream, const RValue* values, int32_t count, int64_t maxBytes)
{
    ArrayPath path{{}, maxBytes};
    WriteValuesAt(stream, values, count, path);
}

void DsText_WriteCountedValues(CStream& stream, const RValue* values, int32_t count, int64_t maxBytes)
{
    stream.WriteInteger(count);
    DsText_WriteValues(stream, values, count, maxBytes);
}

bool DsText_ReadInt(CStream& stream, int32_t* out)
{
    if (stream.Remaining() < 4) return false;
    *out = stream.ReadInteger();
    return true;
}

static bool ReadReal(CStream& stream, double* out)
{
    if (stream.Remaining() < 8) return false;
    *out = stream.ReadReal();
    return true;
}

static bool ReadString(CStream& stream, RValue& out)
{
    Value_SetUndefined(out);
    int32_t length;
    if (!DsText_ReadInt(stream, &length) || length < 0 || length > stream.Remaining()) return false;
    const char* bytes = reinterpret_cast<const char*>(stream.GetData() + stream.GetPosition());
    stream.Seek(length, 1);
    // A length of 0 reads as the empty text (a record that every string operation can use).
    return Value_SetStringN(out, length > 0 ? bytes : "", static_cast<size_t>(length));
}

static bool ReadValueAt(CStream& stream, bool legacy, RValue& out, int depth);

// Smallest number of bytes one value takes in the stream.
static int64_t MinValueBytes(bool legacy) { return legacy ? 16 : 4; }

static bool ReadArray(CStream& stream, RValue& out, int depth)
{
    int32_t rows;
    if (!DsText_ReadInt(stream, &rows) || rows < 0 || rows > kArrayLimit || int64_t{rows} * 4 > stream.Remaining())
        return false;
    Value_SetUndefined(out);
    out.kind = VALUE_ARRAY;
    out.arr = Array_Create(&out);
    if (!out.arr) return false;
    if (rows > 0 && !Array_ResizeRows(out.arr, rows)) return false;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t length;
        if (!DsText_ReadInt(stream, &length) || length < 0 || length > kArrayLimit ||
            int64_t{length} * MinValueBytes(false) > stream.Remaining())
            return false;
        if (length > 0 && !Array_ResizeRow(out.arr, r, length)) return false;
        RValue* items = out.arr->rows[r].items;
        for (int32_t i = 0; i < length; ++i) {
            RValue item;
            if (!ReadValueAt(stream, false, item, depth + 1)) return false;
            Value_Release(items[i]);
            Value_Move(items[i], item);
        }
    }
    return true;
}

// A kind word with no payload behind it: the zero-payload kinds that are sound values stay,
// a marked real loses its mark (it would otherwise name structure 0), anything else is undefined.
static void ZeroPayloadValue(uint32_t kindWord, RValue& out)
{
    Value_SetUndefined(out);
    switch (kindWord & KIND_MASK) {
    case VALUE_REAL: out = Value_Real(0.0); return;
    case VALUE_PTR: case VALUE_INT32: case VALUE_INT64: case VALUE_NULL: case VALUE_BOOL:
        out.kind = kindWord & KIND_MASK;
        return;
    default:
        return;
    }
}

static bool ReadValueAt(CStream& stream, bool legacy, RValue& out, int depth)
{
    Value_SetUndefined(out);
    if (depth > DS_TEXT_MAX_NESTING) return false;
    int32_t kindWord;
    if (!DsText_ReadInt(stream, &kindWord)) return false;
    if (legacy) {
        // {kind, real, string}: a string kind takes the text, every other kind the number.
        double number;
        RValue text = Value_Undefined();   // released below even when the real is cut short
        if (!ReadReal(stream, &number) || !ReadString(stream, text)) {
            Value_Release(text);
            return false;
        }
        if (kindWord == VALUE_STRING) {
            Value_Move(out, text);
        } else {
            Value_Release(text);
            out = Value_Real(number);
        }
        return true;
    }
    switch (kindWord) {
    case VALUE_REAL: {
        double number;
        if (!ReadReal(stream, &number)) return false;
        out = Value_Real(number);
        return true;
    }
    case VALUE_STRING:
        if (ReadString(stream, out)) return true;
        Value_Release(out);
        return false;
    case VALUE_ARRAY:
        if (ReadArray(stream, out, depth)) return true;
        Value_Release(out);
        return false;
    default:
        ZeroPayloadValue(static_cast<uint32_t>(kindWord), out);
        return true;
    }
}

bool DsText_ReadValue(CStream& stream, bool legacy, RValue& out) { return ReadValueAt(stream, legacy, out, 0); }

bool DsText_ReadValues(CStream& stream, bool legacy, int64_t count, RValue** out)
{
    *out = nullptr;
    if (count < 0 || count * MinValueBytes(legacy) > stream.Remaining()) return false;
    if (count == 0) return true;
    RValue* values = Ds_ResizeValues(nullptr, 0, static_cast<int32_t>(count));
    if (!values) return false;
    for (int64_t i = 0; i < count; ++i) {
        RValue item;
        if (!ReadValueAt(stream, legacy, item, 0)) {
            Ds_ReleaseValues(values, count);
            Ds_FreeValues(values, static_cast<int32_t>(count));
            return false;
        }
        Value_Move(values[i], item);
    }
    *out = values;
    return true;
}

bool DsText_ReadCountedValues(CStream& stream, bool legacy, RValue** out, int32_t* outCount)
{
    int32_t count;
    *out = nullptr;
    *outCount = 0;
    if (!DsText_ReadInt(stream, &count) || !DsText_ReadValues(stream, legacy, count, out)) return false;
    *outCount = count;
    return true;
}

char* DsText_ToHex(const CStream& stream)
{
    char* text = nullptr;
    stream.ConvertToHex(&text);
    return text;
}
