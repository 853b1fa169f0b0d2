// The vertex_format_* and vertex_* built-ins: argument and state checks, then the format table
// and the vertex buffers.
#include "core/args.h"
#include "core/builtins.h"
#include "core/maths.h"
#include "files/buffer.h"
#include "graphics/batch.h"
#include "graphics/colour.h"
#include "graphics/d3d_texture.h"
#include "graphics/texture_slots.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "script/errors.h"
#include "world/error_report.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

// Defined in vertex_buffer.cpp but absent from its header, so a changed signature has to be
// changed here too. They must stay outside the unnamed namespace, or they would declare different
// functions and fail to link.
void VertexBuffer_Begin(VertexBuffer* b, VertexFormat* f);
void VertexBuffer_End(VertexBuffer* b);
void VertexBuffer_SetFormat(VertexBuffer* b, VertexFormat* f);
bool VertexBuffer_Reserve(VertexBuffer* b, uint64_t needed, uint32_t stride);

namespace {

#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Strict about kind: integers and pointers fail as well, not just strings. An empty argument list
// passes.
bool AllReal(int argc, RValue* args)
{
    for (int i = 0; i < argc; ++i)
        if (args[i].kind != VALUE_REAL) return false;
    return true;
}

int32_t Trunc(const RValue& v)
{
    double d = v.real;
    // The limits are exclusive, so -2147483648.7 still truncates to -2147483648. Larger values
    // saturate, and NaN fails the test and gives INT32_MIN, which as an index is refused for being
    // negative. The kind isn't looked at here, so callers test it first.
    if (!(d > -2147483649.0 && d < 2147483648.0)) return d > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(d);
}

// The false it returns is mostly discarded: callers write return (void)Fatal(...) to report and
// leave in one statement.
bool Fatal(const char* text)
{
    Error_Report(text, true);
    return false;
}

// Texture handles may arrive as pointers or integers, which is why vertex_submit can't use AllReal
// for its arguments.
bool TextureArgument(const RValue& v)
{
    return v.kind == VALUE_REAL || v.kind == VALUE_PTR || v.kind == VALUE_INT32 || v.kind == VALUE_INT64;
}

// ---- vertex formats ----

bool FormatAddChecks(const char* name, int argc, int registered)
{
    // The checks run from the call itself to the state of the format, and the first failure is the
    // only one reported. A true result means that an element may be added now.
    char text[160];
    if (argc != registered) {
        snprintf(text, sizeof text, "%s(): Illegal argument count", name);
        Error_Report(text, false);
        return false;
    }
    if (!VertexFormat_Building()) {
        snprintf(text, sizeof text, "%s(): haven't started a new format.", name);
        Error_Report(text, false);
        return false;
    }
    if (VertexFormat_Full()) {
        snprintf(text, sizeof text, "%s(): Too many elements", name);
        Error_Report(text, false);
        return false;
    }
    return true;
}

// The result is -1 whether or not the element was added; the id comes from vertex_format_end.
template <int Type, int Usage> void AddFixed(RValue& result, const char* name, int argc)
{
    Value_SetReal(result, -1);
    if (FormatAddChecks(name, argc, 0)) VertexFormat_AddElement(Type, Usage);
}

BUILTIN(F_VertexFormatBegin)
{
    Value_SetReal(result, -1);
    if (argc != 0) return Error_Report("vertex_format_begin(): Illegal argument count", false);
    // VertexFormat_Begin gives back an error text, or null when the new format was started.
    if (const char* e = VertexFormat_Begin()) Error_Report(e, false);
}
// The template numbers are type and usage, and must agree with kWriters. Types 1 to 4 are that
// many floats, 5 is a packed colour and 6 is four bytes; usage 1 is position, 2 colour, 3 normal
// and 4 texture coordinate.
BUILTIN(F_VertexFormatAddPosition) { AddFixed<2, 1>(result, "vertex_format_add_position", argc); }
BUILTIN(F_VertexFormatAddPosition3d) { AddFixed<3, 1>(result, "vertex_format_add_position_3d", argc); }
BUILTIN(F_VertexFormatAddColour) { AddFixed<5, 2>(result, "vertex_format_add_colour", argc); }
BUILTIN(F_VertexFormatAddNormal) { AddFixed<3, 3>(result, "vertex_format_add_normal", argc); }
BUILTIN(F_VertexFormatAddTextcoord) { AddFixed<2, 4>(result, "vertex_format_add_textcoord", argc); }
BUILTIN(F_VertexFormatAddCustom)
{
    Value_SetReal(result, -1);
    if (!FormatAddChecks("vertex_format_add_custom", argc, 2)) return;
    // A value of another kind is reported and then read as the number it converts to.
    if (args[0].kind != VALUE_REAL || args[1].kind != VALUE_REAL)
        Error_Report("vertex_format_add_custom(): incorrect formats.", false);
    // An argument that isn't a real becomes 0, which is below both ranges tested next, so such a
    // call reports a second error and adds nothing.
    int32_t type = args[0].kind == VALUE_REAL ? Trunc(args[0]) : 0;
    int32_t usage = args[1].kind == VALUE_REAL ? Trunc(args[1]) : 0;
    if (type < 1 || type > 6) return Error_Report("vertex_format_add_custom(): illegal types", false);
    if (usage < 1 || usage > 14) return Error_Report("vertex_format_add_custom(): illegal usage", false);
    VertexFormat_AddElement(type, usage);
}
BUILTIN(F_VertexFormatEnd)
{
    Value_SetReal(result, -1);
    if (argc != 0) return Error_Report("vertex_format_end(): Illegal argument count", false);
    if (!VertexFormat_Building())
        return Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.", false);
    // Replaces the -1 with the id that vertex_begin and the other calls take.
    Value_SetReal(result, VertexFormat_End());
}
BUILTIN(F_VertexFormatDelete)
{
    Value_SetReal(result, -1);
    if (argc != 1) return Error_Report("vertex_format_delete(): Illegal argument count", true);
    if (args[0].kind != VALUE_REAL) return Error_Report("vertex_format_delete(): Illegal argument type", true);
    // Buffers hold their own reference to a format, so one made with this format keeps its layout;
    // Submit and VertexBuffer_Freeze compare the id again because it may no longer name that
    // layout.
    VertexFormat_Delete(Trunc(args[0]));
}

// ---- vertex buffers ----

// The largest first block a buffer is made with; the block grows as vertices arrive, so a
// larger request (up to 2 GB, where a number past 32 bits saturates) only reserves memory.
constexpr int32_t kFirstBlockMost = 64 << 20;

uint32_t ClampedSize(int32_t size)
{
    // A negative size is refused as a huge allocation would be: it gets the smallest block, and
    // so does a size past the largest first block.
    if (size < 256 || size > kFirstBlockMost) return 256;
    // 1000 is kept as it is, while 100 and 67108865 (one past the limit) both become 256.
    return uint32_t(size);
}

BUILTIN(F_VertexCreateBuffer)
{
    Value_SetReal(result, -1);
    if (argc != 0) return (void)Fatal("vertex_create_buffer: Illegal argument count");
    // Only the starting size in bytes: the writers enlarge the block through VertexBuffer_Reserve.
    Value_SetReal(result, VertexBuffer_Create(32768));
}
BUILTIN(F_VertexCreateBufferExt)
{
    Value_SetReal(result, -1);
    if (argc != 1) return (void)Fatal("vertex_create_buffer: Illegal argument count");
    if (args[0].kind != VALUE_REAL) return (void)Fatal("vertex_create_buffer: Illegal argument type");
    // A size such as 1e12 first saturates to INT32_MAX in Trunc and then falls back to 256 in
    // ClampedSize.
    Value_SetReal(result, VertexBuffer_Create(ClampedSize(Trunc(args[0]))));
}
BUILTIN(F_VertexDeleteBuffer)
{
    Value_SetReal(result, -1);
    if (argc != 1) return (void)Fatal("vertex_delete_buffer: Illegal argument count");
    if (args[0].kind != VALUE_REAL) return (void)Fatal("vertex_delete_buffer: Illegal argument type");
    // The batch is flushed before the buffer is freed. The index becomes free, and a later create
    // may hand it out again.
    if (!VertexBuffer_Delete(Trunc(args[0]))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

// The common checks of vertex_begin, vertex_end and vertex_freeze: the buffer, unfrozen.
VertexBuffer* CheckedBuffer(const char* name, int argc, int count, RValue* args)
{
    std::string n = name;
    // The comma expression reports the error and then yields nullptr, so callers only test for
    // null and report nothing more. The count includes the buffer argument.
    if (argc != count) return Fatal((n + ": Illegal argument count").c_str()), nullptr;
    if (!AllReal(argc, args)) return Fatal((n + ": Illegal argument type").c_str()), nullptr;
    VertexBuffer* b = VertexBuffer_Get(Trunc(args[0]));
    if (!b || b->frozen) return Fatal((n + ": Illegal vertex buffer specified.").c_str()), nullptr;
    return b;
}

BUILTIN(F_VertexBegin)
{
    Value_SetReal(result, 0);
    VertexBuffer* b = CheckedBuffer("vertex_begin", argc, 2, args);
    if (!b) return;
    VertexFormat* f = VertexFormat_Get(Trunc(args[1]));
    if (!f) return (void)Fatal("vertex_begin: Illegal vertex format specified.");
    // Starts over at the first byte but keeps the block and its capacity. The format of the
    // previous vertex_end stays in place until the next one.
    VertexBuffer_Begin(b, f);
}
BUILTIN(F_VertexEnd)
{
    Value_SetReal(result, 0);
    VertexBuffer* b = CheckedBuffer("vertex_end", argc, 1, args);
    if (!b) return;
    // Checked writers clear the mask when a vertex is complete, so a nonzero mask means that the
    // last vertex lacks elements.
    if (b->elementMask != 0) return (void)Fatal("vertex_end: Must finish writing vertex before end.");
    // Moves the building format to the finished one. From here the writers refuse the buffer, and
    // submit and freeze can use it.
    VertexBuffer_End(b);
}

// ---- writers ----

enum WriterKind { W_POSITION, W_POSITION3D, W_COLOUR, W_ARGB, W_TEXCOORD, W_NORMAL, W_FLOAT1, W_FLOAT2, W_FLOAT3,
                  W_FLOAT4, W_UBYTE4 };
// What one writer accepts and stores: usage and type choose the element in the format, and size is
// the number of bytes written.
struct WriterInfo {
    int argCount;   // with the buffer
    int usage;      // 0: matched by type alone
    int type;
    uint32_t size;
};
// Indexed by WriterKind, so the rows must keep the order of the enum. The third row, W_COLOUR,
// takes buffer, colour and alpha (3 arguments) and fills one 4-byte element of type 5 and usage 2.
const WriterInfo kWriters[] = {{3, 1, 2, 8},  {4, 1, 3, 12}, {3, 2, 5, 4}, {2, 2, 5, 4},  {3, 4, 2, 8}, {4, 3, 3, 12},
                               {2, 0, 1, 4}, {3, 0, 2, 8},  {4, 0, 3, 12}, {5, 0, 4, 16}, {5, 0, 6, 4}};

// The element's bytes from the arguments after the buffer.
void EncodeElement(WriterKind kind, RValue* args, uint8_t* out)
{
    // The unchecked writers don't test kinds, so here a value that isn't a real counts as 0.
    auto real = [&](int i) { return args[i].kind == VALUE_REAL ? args[i].real : 0.0; };
    // Copied with memcpy because the position in the block need not be aligned for a 32-bit store.
    auto put32 = [&](int at, uint32_t v) { memcpy(out + at, &v, 4); };
    auto putF = [&](int at, double v) {
        float f = float(v);
        memcpy(out + at, &f, 4);
    };
    switch (kind) {
    case W_COLOUR: {
        double a = real(2) * 255.0;
        // Alpha runs from 0 to 1 and is truncated: 0.5 gives 127. Values above 1 give 255;
        // negative ones and NaN give 0.
        uint32_t alpha = a >= 255.0 ? 255u : a > 0.0 ? uint32_t(a) : 0u;
        uint32_t c = uint32_t(Trunc(args[1]));
        // The script's colour has red in its low byte and the vertex wants ARGB, so red and blue
        // change places: 0x0000FF with alpha 1 becomes 0xFFFF0000.
        put32(0, alpha << 24 | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF));
        break;
    }
    // Already an ARGB word: its low 32 bits go in as they are (an opaque colour is past the
    // signed range and must not saturate).
    case W_ARGB: put32(0, uint32_t(Math_TruncSaturated64(args[1].real))); break;
    case W_UBYTE4:
        // Only the low 8 bits are kept, without clamping: 256 becomes 0 and -1 becomes 255.
        for (int i = 0; i < 4; ++i) out[i] = uint8_t(Trunc(args[1 + i]) & 0xFF);
        break;
    default:
        // The remaining kinds are plain floats, so the table's size gives the count: W_POSITION
        // has 8 bytes, hence two floats from arguments 1 and 2. A new kind that isn't all floats
        // needs its own case.
        for (uint32_t i = 0; i < kWriters[kind].size / 4; ++i) putF(int(i) * 4, real(1 + int(i)));
        break;
    }
}

template <WriterKind K> BUILTIN(F_VertexWriteChecked)
{
    // Finds the element in the building format and writes it at that element's offset, so the
    // elements of one vertex may come in any order. Nothing is stored until all the checks have
    // passed.
    const WriterInfo& w = kWriters[K];
    Value_SetReal(result, 0);
    if (argc != w.argCount) return (void)Fatal("VERTEX BUILDER: Illegal argument count");
    if (!AllReal(argc, args)) return (void)Fatal("VERTEX BUILDER: Illegal argument type");
    VertexBuffer* b = VertexBuffer_Get(Trunc(args[0]));
    if (!b || b->frozen) return (void)Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
    VertexFormat* f = b->buildingFormat;
    if (!f) return (void)Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    // Room for a whole vertex is made at its first element, so the later ones need no test. With a
    // stride of 20 and 32760 bytes used of 32768, 32780 are needed and the block grows to 32768 +
    // 16384 + 20 = 49172.
    if (b->elementMask == 0 && !VertexBuffer_Reserve(b, uint64_t(b->bytesWritten) + uint32_t(f->stride), uint32_t(f->stride)))
        return (void)Fatal("VERTEX BUILDER: Out of memory");
    const VertexFormatElement* target = nullptr;
    bool matched = false;
    for (const VertexFormatElement& e : f->elements) {
        // Usage 0 matches by type alone. In a format with a two-float position and a two-float
        // texture coordinate, the first vertex_float2 of a vertex fills the position and the
        // second the texture coordinate.
        if (e.type != w.type || (w.usage && e.usage != w.usage)) continue;
        matched = true;
        if (!(b->elementMask & e.bit)) {
            target = &e;
            break;
        }
    }
    if (!matched) return (void)Fatal("VERTEX BUILDER: Vertex format does not contain selected type.\n\n");
    // The type exists in the format, but each element of it is already filled in this vertex;
    // matched is what separates this case from the one above.
    if (!target) return (void)Fatal("VERTEX BUILDER: element already written, must write the whole vertex first\n\n");
    b->elementMask |= target->bit;
    EncodeElement(K, args, b->data + b->bytesWritten + target->offset);
    // The position moves on by a whole stride, and only once all elements are present. Until then
    // the offsets count from the start of the same vertex, and the unfinished vertex isn't
    // included in vertexCount.
    if (b->elementMask == f->mask) {
        b->elementMask = 0;
        ++b->vertexCount;
        b->bytesWritten += uint32_t(f->stride);
    }
}

// The fast form: one test (a live, begun, unfrozen buffer), then the element is appended.
template <WriterKind K> BUILTIN(F_VertexWriteUnchecked)
{
    // A first argument that isn't a real becomes -1, for which VertexBuffer_Get gives null.
    VertexBuffer* b = VertexBuffer_Get(args[0].kind == VALUE_REAL ? Trunc(args[0]) : -1);
    if (!b || b->frozen || !b->buildingFormat) return;
    const uint32_t size = kWriters[K].size;
    // Added in 64 bits so that the sum can't wrap near the 32-bit limit. Space is tested per
    // element here, since bytesWritten moves with each one.
    if (b->bytesWritten + uint64_t(size) > b->capacity &&
        !VertexBuffer_Reserve(b, uint64_t(b->bytesWritten) + size, uint32_t(b->buildingFormat->stride)))
        return;
    // The bytes go to the end of the data with no lookup of the element's offset, so the script
    // has to write elements in the order of the format.
    EncodeElement(K, args, b->data + b->bytesWritten);
    b->bytesWritten += size;
    // Vertices are counted by calls, not by the mask: with position, colour and texture coordinate
    // in the format, three calls make one vertex.
    if (++b->elementsInVertex >= b->elementsPerVertex) {
        b->elementsInVertex = 0;
        ++b->vertexCount;
    }
}

D3DTexture* SubmitTexture(const RValue& v)
{
    // A real of 9e18 or more in size, or NaN, can't be converted to a 64-bit id, so it becomes -2
    // and goes on to the lookups below; -1 is kept for "no texture".
    TextureId id = v.kind == VALUE_REAL ? (std::fabs(v.real) < 9e18 ? TextureId(v.real) : -2)
                   : v.kind == VALUE_INT32 ? v.v32 : v.kind == VALUE_PTR ? TextureId(intptr_t(v.ptr)) : v.v64;
    if (id == -1) return nullptr;
    if (Texture_Exists(id)) return Texture_GetD3DTexture(int(id));
    // An id that isn't a texture may name a texture page entry, whose page is then used. If
    // neither fits, the result is null, as for no texture.
    if (TexturePageEntry* e = TPageEntry_FromId(id)) return Texture_GetD3DTexture(e->texturePage);
    return nullptr;
}

void Submit(VertexBuffer* b, int kind, D3DTexture* texture)
{
    VertexFormat* f = b->format;
    if (!f || b->vertexCount <= 0) return;
    // Only vertices the block holds: a buffer begun again with another format, or written by the
    // unchecked writers with elements that do not match its format, counts vertices of another size.
    int total = VertexBuffer_HeldVertices(b);
    // Must come before any use of b->data: freezing frees the block and leaves that pointer null.
    if (b->frozen) {
        Batch_DrawBuffer(kind, total, texture, b->deviceBuffer);
        return;
    }
    uint32_t stride = uint32_t(f->stride);
    if (total <= 0) return;
    // The batch knows layouts by format id; once the id is deleted (and perhaps given to another
    // format) the buffer's own layout is drawn directly.
    if (VertexFormat_Get(f->id) != f) {
        Batch_DrawVertices(kind, total, texture, VertexFormat_Layout(f), b->data, stride);
        return;
    }
    // Large buffers go to the batch in pieces: lists in whole primitives, strips overlapping.
    const int perPrimitive = kind == 2 ? 2 : kind == 4 ? 3 : 1;
    // A strip cut in two repeats the vertices shared by both pieces, one for kind 3 and two for
    // kind 5, or the primitives across the cut would be lost.
    const int overlap = kind == 3 ? 1 : kind == 5 ? 2 : 0;
    // A multiple of 6 divides evenly into pairs and triples, so no list primitive is cut. It also
    // makes each later piece of a triangle strip start at an even vertex, which keeps the winding
    // of its triangles.
    int most = Batch_MaxVertices() - Batch_MaxVertices() % 6;
    int first = 0;
    while (first < total) {
        // For kind 5 with 10 vertices and pieces of at most 6, the pieces are 0 to 5 and 4 to 9: 4
        // + 4 triangles, the same 8 as in the uncut strip.
        int count = std::min(most, total - first);
        if (count <= overlap) break;
        // Vertices left at the end of a list that don't fill a primitive are dropped: 7 vertices
        // of kind 4 draw as 6.
        count -= count % perPrimitive;
        if (count == 0) break;
        void* out = Batch_AllocVerts(kind, texture, uint32_t(f->id), count);
        // If no space was given, this piece is skipped and the loop still moves on to the next.
        if (out) memcpy(out, b->data + size_t(first) * stride, size_t(count) * stride);
        first += count - overlap;
        // Once a strip piece has reached the last vertex, the shared vertices alone hold nothing
        // new to draw.
        if (first + overlap >= total) break;
    }
}

BUILTIN(F_VertexSubmitChecked)
{
    Value_SetReal(result, -1);
    if (argc != 3) return (void)Fatal("vertex_submit: Illegal argument count");
    if (args[0].kind != VALUE_REAL || args[1].kind != VALUE_REAL || !TextureArgument(args[2]))
        return (void)Fatal("vertex_submit: Illegal argument type");
    VertexBuffer* b = VertexBuffer_Get(Trunc(args[0]));
    if (!b) return (void)Fatal("vertex_submit: Illegal vertex buffer specified.");
    // The format is set by vertex_end or by creation from a buffer; without it the stride of the
    // data is unknown.
    if (!b->format) return (void)Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    int kind = Trunc(args[1]);
    if (kind < 1 || kind > 5) return (void)Fatal("vertex_submit: Primitive type error.");
    Submit(b, kind, SubmitTexture(args[2]));
}
BUILTIN(F_VertexSubmitUnchecked)
{
    Value_SetReal(result, -1);
    VertexBuffer* b = VertexBuffer_Get(args[0].kind == VALUE_REAL ? Trunc(args[0]) : -1);
    int kind = args[1].kind == VALUE_REAL ? Trunc(args[1]) : 0;
    // Bad arguments end the call without a report. A buffer that has no finished format is turned
    // away inside Submit.
    if (!b || kind < 1 || kind > 5) return;
    Submit(b, kind, SubmitTexture(args[2]));
}

BUILTIN(F_VertexFreezeChecked)
{
    Value_SetReal(result, -1);
    VertexBuffer* b = CheckedBuffer("vertex_freeze", argc, 1, args);
    if (!b) return;
    // Freezing works from the finished format, which is out of step with the data while a
    // vertex_begin is open.
    if (b->buildingFormat) return (void)Fatal("vertex_freeze: must end the vertex builder first");
    // If freezing fails, for instance without a device, the buffer keeps its block and can still
    // be submitted.
    VertexBuffer_Freeze(b);
}
BUILTIN(F_VertexFreezeUnchecked)
{
    Value_SetReal(result, -1);
    VertexBuffer* b = VertexBuffer_Get(args[0].kind == VALUE_REAL ? Trunc(args[0]) : -1);
    // The same conditions as the checked form, but an unsuitable buffer is passed over in silence.
    if (b && !b->frozen && !b->buildingFormat) VertexBuffer_Freeze(b);
}

BUILTIN(F_VertexGetNumber)
{
    Value_SetReal(result, 0);
    if (argc != 1) return (void)Fatal("vertex_get_number: Illegal argument count");
    if (args[0].kind != VALUE_REAL) return (void)Fatal("vertex_get_number: Illegal argument type");
    VertexBuffer* b = VertexBuffer_Get(Trunc(args[0]));
    if (!b) return (void)Fatal("vertex_get_number: specified vertex buffer doesn't exists");
    // The count of vertices written, which for mismatched element sizes can be more than
    // VertexBuffer_HeldVertices allows for drawing.
    Value_SetReal(result, b->vertexCount);
}

BUILTIN(F_VertexGetBufferSize)
{
    VertexBuffer* b = VertexBuffer_Get(Arg_GetInt32(args, 0));
    if (!b) {
        Value_SetReal(result, -1);
        return Error_Runtime("Vertex Buffer index is out of range");
    }
    // The allocated size, not the bytes written: a new buffer from vertex_create_buffer gives
    // 32768.
    Value_SetReal(result, double(b->capacity));
}

// Both built-ins share this body: the short form copies all the used bytes of the source, while
// the ext form takes a start offset and a vertex count. Arguments are checked before
// VertexBuffer_Create runs, so a refused call leaves no buffer behind.
void CreateFromBuffer(RValue& result, int argc, RValue* args, bool ext)
{
    Value_SetReal(result, -1);
    std::string prefix = ext ? "vertex_create_buffer_from_buffer_ext: " : "vertex_create_buffer_from_buffer: ";
    if (argc != (ext ? 4 : 2)) return (void)Fatal((prefix + "Illegal argument count").c_str());
    if (!AllReal(argc, args)) return (void)Fatal((prefix + "Illegal argument type").c_str());
    IBuffer* source = Buffer_Get(Trunc(args[0]));
    if (!source) return (void)Fatal((prefix + "specified buffer doesn't exists").c_str());
    VertexFormat* f = VertexFormat_Get(Trunc(args[1]));
    if (!f) return (void)Fatal((prefix + "specified vertex format doesn't exist").c_str());
    uint32_t stride = uint32_t(f->stride);
    int index;
    uint32_t bytes;
    int32_t vertices;
    if (!ext) {
        int64_t used = std::clamp<int64_t>(source->GetUsedSize(), 0, INT32_MAX);
        // The block has at least 256 bytes even for an empty source.
        index = VertexBuffer_Create(std::max<uint32_t>(uint32_t(used), 256));
        VertexBuffer* b = VertexBuffer_Get(index);
        if (used > 0) memcpy(b->data, source->GetData(), size_t(used));
        bytes = uint32_t(used);
        // Counts whole vertices only: 100 bytes with a stride of 24 give 4, and the other 4 bytes
        // stay in the block undrawn. The test avoids a division by zero.
        vertices = stride ? int32_t(bytes / stride) : 0;
    } else {
        int32_t offset = Trunc(args[2]), count = Trunc(args[3]);
        // A negative offset is clamped to the start, or wraps round a wrapping buffer, in the copy.
        if (count < 0) return (void)Fatal((prefix + "Illegal argument type").c_str());
        // Multiplied in 64 bits so that the limit is tested on the true size: 100000000 vertices
        // of 24 bytes are 2400000000 bytes and are refused.
        uint64_t want = uint64_t(stride) * uint32_t(count);
        if (want > 0x7FFFFFFFull) return (void)Fatal((prefix + "could not create vertex buffer").c_str());
        // The new block is zero-filled, which the clipped copy below relies on.
        index = VertexBuffer_Create(uint32_t(want));
        VertexBuffer* b = VertexBuffer_Get(index);
        // The copy is clipped to the source; bytes past its end stay zero.
        bool wraps = source->Kind() == BUFFER_WRAP;
        if (want > 0 && source->Size() > 0)
            Buffer_CopyMemoryToMemory(b->data, int64_t(want), source->GetData(), source->Size(), offset, int64_t(want), 0,
                                      false, wraps);
        bytes = uint32_t(want);
        vertices = count;
    }
    VertexBuffer* b = VertexBuffer_Get(index);
    // Sets the finished format directly and takes a reference, so the buffer can be submitted or
    // frozen without vertex_begin and vertex_end.
    VertexBuffer_SetFormat(b, f);
    b->elementsPerVertex = int32_t(f->elements.size());
    // Both totals must be set: the vertices drawn are limited by the count and by the bytes
    // divided by the stride.
    b->bytesWritten = bytes;
    b->vertexCount = vertices;
    Value_SetReal(result, index);
}

BUILTIN(F_VertexCreateBufferFromBuffer) { CreateFromBuffer(result, argc, args, false); }
BUILTIN(F_VertexCreateBufferFromBufferExt) { CreateFromBuffer(result, argc, args, true); }

// A built-in that exists in two forms, and the pair that VertexBuffer_SetCheckedWriters switches
// between.
struct WriterRow {
    const char* name;
    BuiltinFn checked, unchecked;
    int argCount;
};
// The argument counts repeat those in kWriters and must change with them. Submit and freeze are
// listed as well because they too have a fast form.
const WriterRow kWriterRows[] = {
    {"vertex_position", F_VertexWriteChecked<W_POSITION>, F_VertexWriteUnchecked<W_POSITION>, 3},
    {"vertex_position_3d", F_VertexWriteChecked<W_POSITION3D>, F_VertexWriteUnchecked<W_POSITION3D>, 4},
    {"vertex_colour", F_VertexWriteChecked<W_COLOUR>, F_VertexWriteUnchecked<W_COLOUR>, 3},
    {"vertex_argb", F_VertexWriteChecked<W_ARGB>, F_VertexWriteUnchecked<W_ARGB>, 2},
    {"vertex_texcoord", F_VertexWriteChecked<W_TEXCOORD>, F_VertexWriteUnchecked<W_TEXCOORD>, 3},
    {"vertex_normal", F_VertexWriteChecked<W_NORMAL>, F_VertexWriteUnchecked<W_NORMAL>, 4},
    {"vertex_float1", F_VertexWriteChecked<W_FLOAT1>, F_VertexWriteUnchecked<W_FLOAT1>, 2},
    {"vertex_float2", F_VertexWriteChecked<W_FLOAT2>, F_VertexWriteUnchecked<W_FLOAT2>, 3},
    {"vertex_float3", F_VertexWriteChecked<W_FLOAT3>, F_VertexWriteUnchecked<W_FLOAT3>, 4},
    {"vertex_float4", F_VertexWriteChecked<W_FLOAT4>, F_VertexWriteUnchecked<W_FLOAT4>, 5},
    {"vertex_ubyte4", F_VertexWriteChecked<W_UBYTE4>, F_VertexWriteUnchecked<W_UBYTE4>, 5},
    {"vertex_submit", F_VertexSubmitChecked, F_VertexSubmitUnchecked, 3},
    {"vertex_freeze", F_VertexFreezeChecked, F_VertexFreezeUnchecked, 1},
};

const BuiltinRow kFormatRows[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0, false},
    {"vertex_format_add_position", F_VertexFormatAddPosition, 0, false},
    {"vertex_format_add_position_3d", F_VertexFormatAddPosition3d, 0, false},
    {"vertex_format_add_colour", F_VertexFormatAddColour, 0, false},
    {"vertex_format_add_normal", F_VertexFormatAddNormal, 0, false},
    {"vertex_format_add_textcoord", F_VertexFormatAddTextcoord, 0, false},
    {"vertex_format_add_custom", F_VertexFormatAddCustom, 2, false},
    {"vertex_format_end", F_VertexFormatEnd, 0, false},
    {"vertex_format_delete", F_VertexFormatDelete, 1, false},
};

// These built-ins have a single form, so the checked switch leaves them alone.
const BuiltinRow kBufferRows[] = {
    {"vertex_create_buffer", F_VertexCreateBuffer, 0, false},
    {"vertex_create_buffer_ext", F_VertexCreateBufferExt, 1, false},
    {"vertex_delete_buffer", F_VertexDeleteBuffer, 1, false},
    {"vertex_begin", F_VertexBegin, 2, false},
    {"vertex_end", F_VertexEnd, 1, false},
    {"vertex_get_number", F_VertexGetNumber, 1, false},
    {"vertex_get_buffer_size", F_VertexGetBufferSize, 1, false},
    {"vertex_create_buffer_from_buffer", F_VertexCreateBufferFromBuffer, 2, false},
    {"vertex_create_buffer_from_buffer_ext", F_VertexCreateBufferFromBufferExt, 4, false},
};

}  // namespace

void VertexFormat_RegisterBuiltins() { Function_AddTable(kFormatRows); }

void VertexBuffer_RegisterBuiltins()
{
    Function_AddTable(kBufferRows);
    // The checked forms are the ones in place at first.
    for (const WriterRow& w : kWriterRows) Function_Add(w.name, w.checked, w.argCount, false);
}

void VertexBuffer_SetCheckedWriters(bool checked)
{
    // Goes by the names that VertexBuffer_RegisterBuiltins adds, so register first. The two forms
    // track a part-written vertex differently, one by elementMask and the other by
    // elementsInVertex and bytesWritten, so switch between vertices and not inside one.
    for (const WriterRow& w : kWriterRows) Function_SetDirect(w.name, checked ? w.checked : w.unchecked);
}
