// The buffer_* built-ins: each checks its arguments, then calls the buffer layer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include "core/arg_check.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "files/buffer.h"
#include "graphics/vertex_buffer.h"
#include "files/buffer_async.h"
#include "script/errors.h"
#include "graphics/surface.h"
#include "world/error_report.h"

namespace {

// Gives each built-in the one signature the table at the end expects; the two instance pointers
// are unnamed because no buffer function needs them.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

bool IsNumber(const RValue& v) { return Arg_IsNumber(v); }

double Real(const RValue& v) { return Arg_NumberOrZero(v); }

// Truncated toward zero, saturating (NaN is 0).
int64_t Int(const RValue& v)
{
    double d = Real(v);
    if (std::isnan(d)) return 0;
    // Converting a double outside the int64 range is undefined, so the value is capped first;
    // infinities end here too. The cap lies about 2.3e16 below the int64 limit, which leaves room
    // to add ordinary offsets without overflow.
    if (d >= 9.2e18) return INT64_C(9200000000000000000);
    if (d <= -9.2e18) return -INT64_C(9200000000000000000);
    return int64_t(d);
}

// Clamps instead of dropping high bits: 4294967297 becomes 2147483647, not 1, so a huge number
// cannot pass for a small index or type code.
int32_t Int32(const RValue& v)
{
    int64_t i = Int(v);
    return i > INT32_MAX ? INT32_MAX : i < INT32_MIN ? INT32_MIN : int32_t(i);
}

const char* Text(const RValue& v) { return Value_GetCString(v); }

// Returns void, which lets the built-ins report and leave in one statement, as in return
// Report(...).
void Report(const char* prefix, const char* text) { Error_Report((std::string(prefix) + text).c_str(), false); }

// The kinds string has one letter per argument: r where a number is read, s where text is read, *
// where the value is passed on or tested by the built-in itself.
bool Checked(int argc, const RValue* args, const char* kinds, const char* prefix = "")
{
    return Args_Checked(argc, args, kinds, prefix);
}

// Looks the index up in 64 bits and reports a missing buffer, so callers only have to return on
// null.
IBuffer* CheckedBuffer(const RValue& index, const char* prefix = "")
{
    IBuffer* buffer = Buffer_Get(Int(index));
    if (!buffer) Report(prefix, "Illegal Buffer Index");
    return buffer;
}

// Returns from the enclosing built-in, so the result for refused arguments must be set before it.
#define CHECK(kinds) \
    if (!Checked(argc, args, kinds)) return
// Expands to a declaration of buffer plus a test. It therefore works once per scope and cannot be
// the body of an if without braces.
#define BUFFER_ARG(i) \
    IBuffer* buffer = CheckedBuffer(args[i]); \
    if (!buffer) return

BUILTIN(F_BufferCreate)
{
    // Preset so that each refusal below leaves -1, the value for no buffer.
    Value_SetReal(result, -1);
    const char* prefix = "buffer_create: ";
    if (!Checked(argc, args, "rrr", prefix)) return;
    int64_t size = Int(args[0]);
    int64_t alignment = Int(args[2]);
    // Tested after truncation, so 0.9 counts as 0 and is refused. Both limits are checked in 64
    // bits, before the alignment is narrowed to int.
    if (size < 1 || size > BUFFER_MAX_SIZE) return Report(prefix, "Illegal size");
    if (alignment < 1 || alignment > 1024) return Report(prefix, "Illegal alignment size");
    // The kind is not tested here; Buffer_Create raises the fatal error for an unknown one.
    Value_SetReal(result, Buffer_Create(size, Int32(args[1]), int(alignment)));
}

BUILTIN(F_BufferDelete)
{
    Value_SetReal(result, 0);
    CHECK("r");
    // Uses the plain lookup, so deleting an index that holds no buffer is silently ignored.
    IBuffer* buffer = Buffer_Get(Int(args[0]));
    if (!buffer) return;
    // An asynchronous load still has to copy its bytes into this buffer; it drops the hold once
    // they are in.
    if (buffer->inUse > 0) return Report("", "Cannot delete buffer, it's in use");
    Buffer_Delete(Int(args[0]));
}

BUILTIN(F_BufferWrite)
{
    Value_SetReal(result, -1);
    CHECK("rr*");
    BUFFER_ARG(0);
    int type = Int32(args[1]);
    bool isString = Value_Kind(args[2]) == VALUE_STRING;
    // buffer_string takes only a string, buffer_text a string or a number, and the other types
    // only a number.
    bool fits = type == BUFFER_STRING ? isString : (IsNumber(args[2]) || (type == BUFFER_TEXT && isString));
    if (!fits) return Report("", "Wrong mvl type for buffer type");
    // The script sees the code from Write: 0 written, -1 unsupported, -2 no room.
    Value_SetReal(result, buffer->Write(type, args[2]));
}

BUILTIN(F_BufferRead)
{
    Value_SetReal(result, 0);
    CHECK("rr");
    BUFFER_ARG(0);
    // Both tests are needed: a stored -3 that was read properly also gives the real -3, but then
    // Read returns 0. An unsupported type fails with 0 in the result and is not reported.
    if (buffer->Read(Int32(args[1]), result) != 0 && Value_Kind(result) == VALUE_REAL && result.real == -3) {
        Report("", "Attempting to read from outside the buffer, returning 0");
        Value_SetReal(result, 0);
    }
}

BUILTIN(F_BufferPoke)
{
    Value_SetReal(result, 0);
    CHECK("rrr*");
    BUFFER_ARG(0);
    buffer->Poke(Int(args[1]), Int32(args[2]), args[3]);
}

BUILTIN(F_BufferPeek)
{
    Value_SetReal(result, 0);
    CHECK("rrr");
    BUFFER_ARG(0);
    buffer->Peek(Int(args[1]), Int32(args[2]), result);
}

BUILTIN(F_BufferSeek)
{
    Value_SetReal(result, -1);
    CHECK("rrr");
    BUFFER_ARG(0);
    // Positions fit 32 bits, so the double holds them exactly.
    Value_SetReal(result, double(buffer->Seek(Int32(args[1]), Int(args[2]))));
}

BUILTIN(F_BufferSave)
{
    Value_SetReal(result, 0);
    CHECK("rs");
    BUFFER_ARG(0);
    // Offset 0 with size -1 means the whole buffer. Whether the save worked is not passed on: the
    // result is 0 either way.
    buffer->Save(Text(args[1]), 0, -1);
}

BUILTIN(F_BufferSaveExt)
{
    Value_SetReal(result, 0);
    CHECK("rsrr");
    BUFFER_ARG(0);
    buffer->Save(Text(args[1]), Int(args[2]), Int(args[3]));
}

// An empty buffer filled by load; it gets an index only when that worked.
template <typename Fill>
void NewBufferFrom(RValue& result, Fill fill)
{
    // Starts as an empty growing buffer, so the fill can make it as large as its data needs.
    auto* buffer = new Buffer_Standard();
    // The fill runs before the buffer enters the table, so a failure uses up no index. Until
    // Buffer_Adopt the buffer belongs to this function and must be deleted here. The caller has
    // already set the result to -1, which a failure leaves in place.
    if (!fill(buffer)) {
        delete buffer;
        return Report("", "Cannot load buffer file");
    }
    Value_SetReal(result, Buffer_Adopt(buffer));
}

BUILTIN(F_BufferLoad)
{
    Value_SetReal(result, -1);
    CHECK("s");
    const char* name = Text(args[0]);
    // Load answers 1 only when the file was read and copied in; anything else counts as failure.
    NewBufferFrom(result, [name](IBuffer* b) { return b->Load(name, 0, -1, 0) == 1; });
}

BUILTIN(F_BufferLoadExt)
{
    Value_SetReal(result, 0);
    CHECK("rsr");
    BUFFER_ARG(0);
    // Reads the file from its start into an existing buffer; the script's third argument is the
    // destination offset.
    buffer->Load(Text(args[1]), 0, -1, Int(args[2]));
}

BUILTIN(F_BufferLoadPartial)
{
    Value_SetReal(result, 0);
    CHECK("rsrrr");
    BUFFER_ARG(0);
    // The script's order is source offset, size, destination offset, the same as that of Load.
    buffer->Load(Text(args[1]), Int(args[2]), Int(args[3]), Int(args[4]));
}

BUILTIN(F_BufferSaveAsync)
{
    Value_SetReal(result, -1);
    CHECK("rsrr");
    // The lookup is made only for its error report: BufferAsync_Save looks the buffer up again and
    // returns -1 without a message.
    if (!CheckedBuffer(args[0])) return;
    Value_SetReal(result, BufferAsync_Save(Int32(args[0]), Text(args[1]), Int(args[2]), Int(args[3])));
}

BUILTIN(F_BufferLoadAsync)
{
    Value_SetReal(result, -1);
    CHECK("rsrr");
    if (!CheckedBuffer(args[0])) return;
    // Gives the request id, or -1 while a group is open.
    Value_SetReal(result, BufferAsync_Load(Int32(args[0]), Text(args[1]), Int(args[2]), Int(args[3])));
}

BUILTIN(F_BufferAsyncGroupBegin)
{
    CHECK("s");
    BufferAsync_GroupBegin(Text(args[0]));
}

BUILTIN(F_BufferAsyncGroupEnd)
{
    Value_SetReal(result, -1);
    (void)argc;
    (void)args;
    // The id stands for the entire group, so one save/load event answers all its entries.
    Value_SetReal(result, BufferAsync_GroupEnd());
}

BUILTIN(F_BufferAsyncGroupOption)
{
    Value_SetReal(result, 0);
    // Checked by hand because the value may be of different kinds and may be absent; an absent one
    // is passed as undefined and acts as empty text or 0.
    if (argc < 1 || Value_Kind(args[0]) != VALUE_STRING) return;
    Value_SetReal(result, BufferAsync_GroupOption(Text(args[0]), argc > 1 ? args[1] : Value_Undefined()));
}

BUILTIN(F_BufferCopy)
{
    Value_SetReal(result, 0);
    CHECK("rrrrr");
    // Compared after truncation and before the lookup, so 2.2 and 2.7 count as the same buffer.
    if (Int(args[0]) == Int(args[3])) return Report("", "Source and Destination buffers can't be the same");
    IBuffer* source = Buffer_Get(Int(args[0]));
    IBuffer* destination = Buffer_Get(Int(args[3]));
    // A missing destination gets this same message.
    if (!source || !destination) return Report("", "Illegal Source Buffer Index");
    source->Copy(Int(args[1]), Int(args[2]), destination, Int(args[4]));
}

BUILTIN(F_BufferFill)
{
    Value_SetReal(result, 0);
    CHECK("rrr*r");
    BUFFER_ARG(0);
    // The script gives offset, type, value, size, while Fill wants the size second, so the
    // arguments are reordered here.
    buffer->Fill(Int(args[1]), Int(args[4]), Int32(args[2]), args[3], -1, true);
}

BUILTIN(F_BufferGetSize)
{
    Value_SetReal(result, -1);
    CHECK("r");
    BUFFER_ARG(0);
    Value_SetReal(result, double(buffer->Size()));
}

BUILTIN(F_BufferTell)
{
    Value_SetReal(result, -1);
    CHECK("r");
    BUFFER_ARG(0);
    Value_SetReal(result, double(buffer->Tell()));
}

BUILTIN(F_BufferResize)
{
    Value_SetReal(result, 0);
    CHECK("rr");
    BUFFER_ARG(0);
    // The used size that Resize returns is dropped; the script gets 0.
    buffer->Resize(Int(args[1]));
}

BUILTIN(F_BufferMd5)
{
    // A refused call leaves this string result instead of a number; MD5 otherwise writes its
    // digest into the same value.
    Value_SetString(result, nullptr);
    CHECK("rrr");
    BUFFER_ARG(0);
    buffer->MD5(result, Int(args[1]), Int(args[2]));
}

BUILTIN(F_BufferSha1)
{
    Value_SetString(result, nullptr);
    CHECK("rrr");
    BUFFER_ARG(0);
    buffer->SHA1(result, Int(args[1]), Int(args[2]));
}

BUILTIN(F_BufferBase64Encode)
{
    Value_SetReal(result, -1);
    CHECK("rrr");
    BUFFER_ARG(0);
    buffer->Base64Encode(result, Int(args[1]), Int(args[2]));
}

BUILTIN(F_BufferBase64Decode)
{
    Value_SetReal(result, -1);
    CHECK("s");
    const char* text = Text(args[0]);
    // Text that cannot be decoded ends in the same "Cannot load buffer file" report as a failed
    // load, and in -1.
    NewBufferFrom(result, [text](IBuffer* b) { return b->Base64Decode(text, 0, -1) == 1; });
}

BUILTIN(F_BufferBase64DecodeExt)
{
    Value_SetReal(result, 0);
    CHECK("rsr");
    BUFFER_ARG(0);
    buffer->Base64Decode(Text(args[1]), Int(args[2]), -1);
}

BUILTIN(F_BufferSizeof)
{
    Value_SetReal(result, -1);
    CHECK("r");
    // Needs no buffer; string types and unknown codes give 0.
    Value_SetReal(result, Buffer_SizeOfType(Int32(args[0])));
}

BUILTIN(F_BufferGetAddress)
{
    const char* prefix = "buffer_get_address: ";
    if (!Checked(argc, args, "r", prefix)) return;
    IBuffer* buffer = CheckedBuffer(args[0], prefix);
    if (!buffer) return;
    // The old value is released before the assignment replaces it. The pointer leads into the
    // buffer's own storage and raises no inUse count, so deleting the buffer remains possible
    // while a script keeps the address.
    Value_Release(result);
    result = Value_Ptr(buffer->GetData());
}

BUILTIN(F_BufferGetSurface)
{
    Value_SetReal(result, -1);
    const char* prefix = "Error in buffer_get_surface(): ";
    if (!Checked(argc, args, "rrrrr", prefix)) return;
    IBuffer* buffer = CheckedBuffer(args[0], prefix);
    if (!buffer) return;
    // The surface is checked after the buffer, so with both missing only the buffer is reported.
    if (!Surface_Exists(Int32(args[1]))) return Report(prefix, "surface does not exist");
    buffer->GetSurface(Int32(args[1]), Int32(args[2]), Int(args[3]), Int(args[4]));
}

BUILTIN(F_BufferSetSurface)
{
    Value_SetReal(result, -1);
    const char* prefix = "Error in buffer_set_surface(): ";
    if (!Checked(argc, args, "rrrrr", prefix)) return;
    IBuffer* buffer = CheckedBuffer(args[0], prefix);
    if (!buffer) return;
    if (!Surface_Exists(Int32(args[1]))) return Report(prefix, "surface does not exist");
    // The third argument must be a number, as in buffer_get_surface, but SetSurface takes no mode
    // and it is not passed on.
    buffer->SetSurface(Int32(args[1]), Int(args[3]), Int(args[4]));
}

// Serves both forms: the plain one copies all vertices, the ext one a range given by first vertex
// and count.
void CreateFromVertexBuffer(RValue& result, int argc, RValue* args, bool ext)
{
    Value_SetReal(result, -1);
    const char* prefix = ext ? "buffer_create_from_vertex_buffer_ext: " : "buffer_create_from_vertex_buffer: ";
    if (!Checked(argc, args, ext ? "rrrrr" : "rrr", prefix)) return;
    VertexBufferView view;
    if (!VertexBuffer_View(Int32(args[0]), &view)) return Report(prefix, "Specified vertex buffer doesn't exist.");
    if (view.frozen) return Report(prefix, "Can't create buffer from frozen vertex buffer.");
    if (view.vertexCount <= 0 || view.bytesPerVertex <= 0) return Report(prefix, "Can't create buffer from empty vertex buffer.");
    int64_t alignment = Int(args[2]);
    if (alignment < 1 || alignment > 1024) return Report(prefix, "Illegal alignment size");
    int64_t first = 0, count = view.vertexCount;
    if (ext) {
        first = Int(args[3]);
        count = Int(args[4]);
        if (count <= 0) return Report(prefix, "Specified number of verts invalid.");
        if (first < 0 || first >= view.vertexCount) return Report(prefix, "Specified start vertex out of range.");
        // Limits the count to what is left: with 100 vertices, first 90 and count 50, 10 are
        // copied. Subtracting first, already known to be in range, avoids the overflow that first
        // + count could give.
        count = std::min(count, view.vertexCount - first);
    }
    int index = Buffer_Create(count * view.bytesPerVertex, Int32(args[1]), int(alignment));
    // Set before the lookup, so a failed creation leaves its -1 as the result.
    Value_SetReal(result, index);
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer) return Report(prefix, "Error occurred created buffer");
    // The buffer was made exactly as large as the data, so neither growing nor wrapping is asked
    // for. At 24 bytes a vertex, 10 vertices from vertex 90 are 240 bytes starting at byte 2160.
    Buffer_CopyMemoryToBuffer(buffer, view.data + first * view.bytesPerVertex, count * view.bytesPerVertex, 0, -1, 0,
                              false, false, false);
}

BUILTIN(F_BufferCreateFromVertexBuffer) { CreateFromVertexBuffer(result, argc, args, false); }
BUILTIN(F_BufferCreateFromVertexBufferExt) { CreateFromVertexBuffer(result, argc, args, true); }

BUILTIN(F_BufferCopyFromVertexBuffer)
{
    (void)argc;
    const char* prefix = "buffer_copy_from_vertex_buffer: ";
    VertexBufferView view;
    if (!VertexBuffer_View(Int32(args[0]), &view)) return Report(prefix, "Illegal Vertex Buffer Index");
    if (view.frozen) return Report(prefix, "Can't copy from frozen vertex buffer.");
    if (view.vertexCount <= 0 || view.bytesPerVertex <= 0) return Report(prefix, "Can't copy from empty vertex buffer.");
    int64_t first = Int(args[1]), count = Int(args[2]);
    if (count <= 0) return Report(prefix, "Specified number of verts invalid.");
    // Must come before the count is limited, since a first vertex past the end would make the
    // remainder zero or negative.
    if (first < 0 || first >= view.vertexCount) return Report(prefix, "Specified start vertex out of range.");
    IBuffer* destination = Buffer_Get(Int(args[3]));
    if (!destination) return Report(prefix, "Illegal Destination Buffer Index");
    count = std::min(count, view.vertexCount - first);
    // The destination's kind picks the rule: a grow buffer, or one of size 0, may be enlarged, and
    // a wrap buffer wraps.
    Buffer_CopyMemoryToBuffer(destination, view.data + first * view.bytesPerVertex, count * view.bytesPerVertex, 0, -1,
                              Int(args[4]), destination->Kind() == BUFFER_GROW || destination->Size() == 0,
                              destination->Kind() == BUFFER_WRAP, false);
    (void)result;
}

// Each row ties a script name to its function and argument count; the count must cover the highest
// index the function reads, as with buffer_fill, which has 5 and reads up to args[4].
const BuiltinRow kBufferRows[] = {
    {"buffer_create", F_BufferCreate, 3, false},
    {"buffer_delete", F_BufferDelete, 1, false},
    {"buffer_write", F_BufferWrite, 3, false},
    {"buffer_read", F_BufferRead, 2, false},
    {"buffer_poke", F_BufferPoke, 4, false},
    {"buffer_peek", F_BufferPeek, 3, false},
    {"buffer_seek", F_BufferSeek, 3, false},
    {"buffer_save", F_BufferSave, 2, false},
    {"buffer_save_ext", F_BufferSaveExt, 4, false},
    {"buffer_load", F_BufferLoad, 1, false},
    {"buffer_load_ext", F_BufferLoadExt, 3, false},
    {"buffer_load_partial", F_BufferLoadPartial, 5, false},
    {"buffer_save_async", F_BufferSaveAsync, 4, false},
    {"buffer_load_async", F_BufferLoadAsync, 4, false},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1, false},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0, false},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2, false},
    {"buffer_copy", F_BufferCopy, 5, false},
    {"buffer_fill", F_BufferFill, 5, false},
    {"buffer_get_size", F_BufferGetSize, 1, false},
    {"buffer_tell", F_BufferTell, 1, false},
    {"buffer_resize", F_BufferResize, 2, false},
    {"buffer_md5", F_BufferMd5, 3, false},
    {"buffer_sha1", F_BufferSha1, 3, false},
    {"buffer_base64_encode", F_BufferBase64Encode, 3, false},
    {"buffer_base64_decode", F_BufferBase64Decode, 1, false},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3, false},
    {"buffer_sizeof", F_BufferSizeof, 1, false},
    {"buffer_get_address", F_BufferGetAddress, 1, false},
    {"buffer_get_surface", F_BufferGetSurface, 5, false},
    {"buffer_set_surface", F_BufferSetSurface, 5, false},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3, false},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5, false},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5, false},
};

}  // namespace

// The only function here with external linkage; the built-ins are reached through the table it
// registers.
void Buffer_RegisterBuiltins() { Function_AddTable(kBufferRows); }
