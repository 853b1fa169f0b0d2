// Vertex formats and script vertex buffers: layouts, the writers' bytes against Python's struct
// packing, the built-ins' errors, conversions from binary buffers, and submits drawn pixel-equal
// to the same primitives drawn with draw_primitive_*.
#include "files/buffer.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "graphics_fixture.h"
#include "support/builtin_call.h"
#include <cstring>
#include <functional>
#include <limits>

namespace {

RValue R(double d) { return Value_Real(d); }

// Begins a format, runs the adds (names without the prefix) and ends it.
int MakeFormat(BuiltinCaller& call, const std::vector<const char*>& adds)
{
    call.Real("vertex_format_begin", {});
    // "colour" becomes "vertex_format_add_colour". The joined string is a temporary that lives
    // until the call returns, so its c_str stays valid for that long.
    for (const char* a : adds) call.Real((std::string("vertex_format_add_") + a).c_str(), {});
    return int(call.Real("vertex_format_end", {}));
}

// A buffer of position and colour written by the unchecked writers with single floats: six
// vertices of two 4-byte elements, 48 bytes, four vertices of the format's 12. The checked
// writers are left off.
int UncheckedFloats(BuiltinCaller& call)
{
    int f = MakeFormat(call, {"position", "colour"});
    VertexBuffer_SetCheckedWriters(false);
    int b = int(call.Real("vertex_create_buffer", {}));
    call.Real("vertex_begin", {R(b), R(f)});
    // With the checks off a single float completes an element, so two floats count as a vertex
    // though they fill 8 of its 12 bytes: 12 floats make 6 counted vertices, but 48 / 12 = 4 whole
    // ones.
    for (int i = 0; i < 12; ++i) call.Real("vertex_float1", {R(b), R(i)});
    call.Real("vertex_end", {R(b)});
    return b;
}

class VertexBuiltins : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Buffers, formats, the writer mode and the error list are global state. They are reset
        // before a test so that ids start from the first one and no earlier error is read.
        VertexBuffer_DeleteAll();
        VertexFormat_Reset();
        VertexBuffer_SetCheckedWriters(true);
        BuiltinCaller::errors.clear();
    }
    void TearDown() override
    {
        // A test can stop at a failed ASSERT while the checks are off. TearDown still runs then,
        // so the mode is put back here and does not leak into later tests.
        VertexBuffer_SetCheckedWriters(true);
        VertexBuffer_DeleteAll();
        VertexFormat_Reset();
    }
    // Begins a format, runs the adds (names without the prefix) and ends it.
    int Format(const std::vector<const char*>& adds) { return MakeFormat(call, adds); }
    // Gives an empty text when nothing has been reported, since back() on an empty vector is
    // undefined.
    std::string LastError() { return BuiltinCaller::errors.empty() ? "" : BuiltinCaller::errors.back(); }
    BuiltinCaller call;
};

TEST_F(VertexBuiltins, formats_lay_out_elements_in_order)
{
    struct Case {
        std::vector<const char*> adds;
        std::vector<int> offsets;
        int stride;
    };
    // Two floats for position take 8 bytes, three for position_3d or normal take 12, a packed
    // colour 4 and a textcoord 8. The second row adds up to 12 + 12 + 4 + 8 = 36. A format with no
    // elements is legal and has stride 0.
    const Case cases[] = {
        {{"position_3d", "colour", "textcoord"}, {0, 12, 16}, 24},
        {{"position_3d", "normal", "colour", "textcoord"}, {0, 12, 24, 28}, 36},
        {{"position", "colour"}, {0, 8}, 12},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        int id = Format(c.adds);
        VertexFormat* f = VertexFormat_Get(id);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(f->elements.size(), c.offsets.size());
        for (size_t i = 0; i < c.offsets.size(); ++i) {
            EXPECT_EQ(f->elements[i].offset, c.offsets[i]);
            EXPECT_EQ(f->elements[i].bit, 1u << i);
        }
        EXPECT_EQ(f->stride, c.stride);
    }
    EXPECT_TRUE(BuiltinCaller::errors.empty());
}

TEST_F(VertexBuiltins, ids_start_at_bit_24_and_deleted_ids_are_reused)
{
    int first = Format({"position"});
    EXPECT_EQ(first, 0x1000000);
    int second = Format({"colour"});
    EXPECT_EQ(second, 0x1000001);
    call.Real("vertex_format_delete", {R(first)});
    // A deleted id resolves to null until a new format takes its slot, after which the old number
    // names the new format. Code that holds on to an id may therefore find another layout behind
    // it.
    EXPECT_EQ(VertexFormat_Get(first), nullptr);
    EXPECT_EQ(Format({"normal"}), first);
}

TEST_F(VertexBuiltins, format_misuse_is_reported)
{
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    // The cases run inside this one open format, and a refused call must not close it: the adds
    // after the loop depend on it still being open.
    call.Real("vertex_format_begin", {});
    const Case cases[] = {
        {"vertex_format_begin", {}, "vertex_format_begin(): Can't start a new format, still creating another one."},
        {"vertex_format_add_custom", {7, 1}, "vertex_format_add_custom(): illegal types"},
        {"vertex_format_add_custom", {1, 15}, "vertex_format_add_custom(): illegal usage"},
        {"vertex_format_add_position", {1}, "vertex_format_add_position(): Illegal argument count"},
        {"vertex_format_end", {1}, "vertex_format_end(): Illegal argument count"},
    };
    for (const Case& c : cases) {
        BuiltinCaller::errors.clear();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        call.Real(c.name, std::move(args));
        EXPECT_EQ(LastError(), c.error) << c.name;
    }
    // 32 elements fit; the 33rd is refused and the format keeps 32.
    for (int i = 0; i < 32; ++i) call.Real("vertex_format_add_custom", {R(1), R(5)});
    BuiltinCaller::errors.clear();
    call.Real("vertex_format_add_custom", {R(1), R(5)});
    EXPECT_EQ(LastError(), "vertex_format_add_custom(): Too many elements");
    int id = int(call.Real("vertex_format_end", {}));
    EXPECT_EQ(VertexFormat_Get(id)->elements.size(), 32u);
    BuiltinCaller::errors.clear();
    call.Real("vertex_format_end", {});
    EXPECT_EQ(LastError(), "vertex_format_end(): Can't end format, you haven't started one yet.");
    call.Real("vertex_format_add_colour", {});
    EXPECT_EQ(LastError(), "vertex_format_add_colour(): haven't started a new format.");
}

// The bytes of three vertices (position_3d, colour, textcoord) as Python's struct packs them.
// The bytes a vertex buffer holds, in hex.
std::string WrittenHex(const VertexBuffer* vb)
{
    std::string hex;
    // Room for two hex digits and the terminator. The loop stops at bytesWritten because the
    // block's capacity can be larger than what was written.
    char digits[3];
    for (uint32_t i = 0; i < vb->bytesWritten; ++i) {
        snprintf(digits, sizeof digits, "%02x", vb->data[i]);
        hex += digits;
    }
    return hex;
}

std::string ExpectedBytesHex()
{
    // Worked out apart from the C++ code. Alpha 0.5 gives int(127.5) = 127, or 0x7F, and colour
    // 0x3366CC turns into the word 0x7FCC6633, stored as the bytes 33 66 cc 7f. The '<' means
    // little-endian without padding, so a vertex is 24 bytes.
    return RunPython(R"(
import struct
out = b''
for i in range(3):
    a = int(0.5 * 255)
    colour = 0x3366CC  # engine colour: red 0xCC, green 0x66, blue 0x33
    argb = (a << 24) | ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF)
    out += struct.pack('<fffIff', 1.5 + i, -2.25, 0.1 * i, argb, 0.25, 1.0 / 3)
print(out.hex())
)");
}

TEST_F(VertexBuiltins, checked_and_unchecked_writers_pack_like_struct)
{
    int f = Format({"position_3d", "colour", "textcoord"});
    std::string expect = ExpectedBytesHex();
    for (bool checked : {true, false}) {
        VertexBuffer_SetCheckedWriters(checked);
        int b = int(call.Real("vertex_create_buffer", {}));
        call.Real("vertex_begin", {R(b), R(f)});
        for (int i = 0; i < 3; ++i) {
            if (checked) {
                // Any order within a vertex: each element lands at its offset.
                call.Real("vertex_texcoord", {R(b), R(0.25), R(1.0 / 3)});
                call.Real("vertex_position_3d", {R(b), R(1.5 + i), R(-2.25), R(0.1 * i)});
                call.Real("vertex_colour", {R(b), R(0x3366CC), R(0.5)});
            } else {
                // Unchecked writers append where the last write ended, so this branch has to
                // follow the order of the format.
                call.Real("vertex_position_3d", {R(b), R(1.5 + i), R(-2.25), R(0.1 * i)});
                call.Real("vertex_colour", {R(b), R(0x3366CC), R(0.5)});
                call.Real("vertex_texcoord", {R(b), R(0.25), R(1.0 / 3)});
            }
        }
        call.Real("vertex_end", {R(b)});
        VertexBuffer* vb = VertexBuffer_Get(b);
        ASSERT_EQ(vb->vertexCount, 3);
        ASSERT_EQ(vb->bytesWritten, 72u);
        // Python's print ends its output with a newline, so one is added to this side before
        // comparing.
        EXPECT_EQ(WrittenHex(vb) + "\n", expect) << (checked ? "checked" : "unchecked");
    }
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << LastError();
}

// vertex_argb writes the word as given, in both forms: opaque colours lie past the signed 32-bit
// range and keep all their bits (Python's struct packs the low 32 bits of each value).
TEST_F(VertexBuiltins, argb_words_go_in_unchanged)
{
    // The values lie on both sides of the signed limit: 2147483648 is 0x80000000, the first one a
    // signed 32-bit integer cannot hold, and 4278190335 is 0xFF0000FF. The -1 has to wrap to
    // 0xFFFFFFFF.
    const double words[] = {4294967295.0, 4278190335.0, 2164260863.0, 2147483648.0, 2147483647.0, 0x12345678, 0, -1};
    std::string script = "import struct\nprint(struct.pack('<" + std::to_string(std::size(words)) + "I', *[int(v) & 0xFFFFFFFF for v in [";
    // to_string writes a double with six decimals, as in 4294967295.000000, which Python reads as
    // a float. That is why the script applies int before it masks.
    for (double w : words) script += std::to_string(w) + ",";
    script += "]]).hex())\n";
    const std::string expect = RunPython(script);
    int f = Format({"colour"});
    for (bool checked : {true, false}) {
        VertexBuffer_SetCheckedWriters(checked);
        int b = int(call.Real("vertex_create_buffer", {}));
        call.Real("vertex_begin", {R(b), R(f)});
        for (double w : words) call.Real("vertex_argb", {R(b), R(w)});
        call.Real("vertex_end", {R(b)});
        VertexBuffer* vb = VertexBuffer_Get(b);
        ASSERT_EQ(vb->bytesWritten, 4 * std::size(words));
        EXPECT_EQ(WrittenHex(vb) + "\n", expect) << (checked ? "checked" : "unchecked");
    }
    EXPECT_TRUE(BuiltinCaller::errors.empty()) << LastError();
}

TEST_F(VertexBuiltins, writer_and_buffer_errors_are_fatal_texts)
{
    int f = Format({"position", "colour"});
    int b = int(call.Real("vertex_create_buffer", {}));
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
    };
    // None of these calls may begin the buffer. The fifth row shows that the argument count is
    // checked before the begun state: the same writer with all its arguments, in the first row,
    // gets the other error.
    const Case before[] = {
        {"vertex_position", {double(b), 1, 2}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_submit", {double(b), 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_delete_buffer", {99}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_begin", {double(b), 5}, "vertex_begin: Illegal vertex format specified."},
        {"vertex_position", {double(b), 1}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_get_number", {77}, "vertex_get_number: specified vertex buffer doesn't exists"},
    };
    for (const Case& c : before) {
        BuiltinCaller::errors.clear();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        call.Real(c.name, std::move(args));
        EXPECT_EQ(LastError(), c.error) << c.name;
    }
    call.Real("vertex_begin", {R(b), R(f)});
    // Leaves the vertex half written on purpose, with colour set and position missing. The first
    // and last cases below need exactly this state.
    call.Real("vertex_colour", {R(b), R(0), R(1)});
    const Case during[] = {
        {"vertex_colour", {double(b), 0, 1}, "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {"vertex_normal", {double(b), 0, 0, 1}, "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {"vertex_end", {double(b)}, "vertex_end: Must finish writing vertex before end."},
    };
    for (const Case& c : during) {
        BuiltinCaller::errors.clear();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(R(d));
        call.Real(c.name, std::move(args));
        EXPECT_EQ(LastError(), c.error) << c.name;
    }
    // The refused calls must have left the half vertex as it was, so that this position completes
    // it and vertex_end succeeds. Otherwise the submit below would stop at the unfinished buffer
    // before it looked at the primitive type, where 6 lies beyond the kinds 1 to 5 that the pixel
    // test draws.
    call.Real("vertex_position", {R(b), R(1), R(2)});
    call.Real("vertex_end", {R(b)});
    BuiltinCaller::errors.clear();
    call.Real("vertex_submit", {R(b), R(6), R(-1)});
    EXPECT_EQ(LastError(), "vertex_submit: Primitive type error.");
}

TEST_F(VertexBuiltins, capacities_grow_and_clamp)
{
    struct Case {
        double size;
        double capacity;
    };
    // A first block past 64 MiB is refused as a negative size is (the block grows as vertices
    // arrive); a size past 32 bits or an infinity saturates first.
    const double inf = std::numeric_limits<double>::infinity();
    // 256 is the smallest block, so 10 is raised to it. 64 << 20 is 67108864 bytes and still
    // granted in full, while one byte more drops to 256.
    const Case cases[] = {{10, 256},          {-5, 256},   {256, 256},  {1000, 1000},       {64 << 20, 64 << 20},
                          {(64 << 20) + 1, 256}, {2147483647.0, 256}, {1e12, 256}, {inf, 256}, {-inf, 256}};
    for (const Case& c : cases) {
        int b = int(call.Real("vertex_create_buffer_ext", {R(c.size)}));
        EXPECT_EQ(call.Real("vertex_get_buffer_size", {R(b)}), c.capacity) << c.size;
    }
    // 40,000 bytes into 32,768: the first vertex that does not fit grows it by half plus a stride.
    int f = Format({"position_3d", "colour", "textcoord"});
    int b = int(call.Real("vertex_create_buffer", {}));
    call.Real("vertex_begin", {R(b), R(f)});
    // 40000 / 24 gives 1666 vertices, or 39984 bytes. The first 1365 take 32760 of the 32768
    // bytes, so the 1366th is the one that makes the block grow.
    for (int i = 0; i < 40000 / 24; ++i) {
        call.Real("vertex_position_3d", {R(i), R(0), R(0)});
        call.Real("vertex_position_3d", {R(b), R(i), R(0), R(0)});
        call.Real("vertex_colour", {R(b), R(0), R(1)});
        call.Real("vertex_texcoord", {R(b), R(0), R(0)});
    }
    // The 49176 bytes hold all 39984, so one growth is enough, and a second one would show up in
    // this sum.
    EXPECT_EQ(call.Real("vertex_get_buffer_size", {R(b)}), 32768 + 16384 + 24);
}

TEST_F(VertexBuiltins, buffers_come_from_binary_buffer_bytes)
{
    int f = Format({"position_3d", "colour", "textcoord"});
    int source = Buffer_Create(100, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(source);
    // Each byte holds its own index, so a byte found in a vertex buffer tells which source
    // position it came from.
    for (int i = 0; i < 100; ++i) buffer->Poke(i, 1, Value_Real(i));
    // 100 / 24 gives 4 whole vertices with 4 bytes over. The spare bytes are copied too, hence the
    // check of data[99], but they do not count as a vertex. The block is raised to the smallest
    // size, 256.
    int b = int(call.Real("vertex_create_buffer_from_buffer", {R(source), R(f)}));
    ASSERT_GE(b, 0) << LastError();
    EXPECT_EQ(call.Real("vertex_get_number", {R(b)}), 4);
    EXPECT_EQ(call.Real("vertex_get_buffer_size", {R(b)}), 256);
    EXPECT_EQ(VertexBuffer_Get(b)->data[99], 99);

    // The ext form: offset and count, the copy clipped to the source.
    int ext = int(call.Real("vertex_create_buffer_from_buffer_ext", {R(source), R(f), R(90), R(2)}));
    ASSERT_GE(ext, 0) << LastError();
    VertexBuffer* v = VertexBuffer_Get(ext);
    EXPECT_EQ(v->vertexCount, 2);
    EXPECT_EQ(v->data[0], 90);
    EXPECT_EQ(v->data[9], 99);
    EXPECT_EQ(v->data[10], 0);
    // A negative offset starts a fixed buffer's copy at its first byte and wraps round a
    // wrapping buffer: offset -24 of 100 bytes is byte 76.
    int ring = Buffer_Create(100, BUFFER_WRAP, 1);
    for (int i = 0; i < 100; ++i) Buffer_Get(ring)->Poke(i, 1, Value_Real(i));
    struct OffsetCase {
        int buffer;
        double offset;
        uint8_t first, last;  // the new block's first and 24th bytes
    };
    // In the wrapping buffer -90 is byte 10, so 24 bytes run from 10 to 33, while -24 runs from 76
    // exactly to the last byte, 99.
    const OffsetCase offsets[] = {{source, -1, 0, 23}, {source, -1000, 0, 23}, {ring, -24, 76, 99}, {ring, -90, 10, 33}};
    for (const OffsetCase& c : offsets) {
        BuiltinCaller::errors.clear();
        int made = int(call.Real("vertex_create_buffer_from_buffer_ext", {R(c.buffer), R(f), R(c.offset), R(1)}));
        ASSERT_GE(made, 0) << c.offset << " " << LastError();
        EXPECT_TRUE(BuiltinCaller::errors.empty()) << LastError();
        EXPECT_EQ(VertexBuffer_Get(made)->data[0], c.first) << c.offset;
        EXPECT_EQ(VertexBuffer_Get(made)->data[23], c.last) << c.offset;
    }
    Buffer_Delete(ring);

    // A stride-0 format makes a buffer of no vertices.
    int empty = Format({});
    // Dividing the source size by this stride would be a division by zero, so the count has to be
    // settled without it.
    int z = int(call.Real("vertex_create_buffer_from_buffer", {R(source), R(empty)}));
    EXPECT_EQ(call.Real("vertex_get_number", {R(z)}), 0);
    Buffer_Delete(source);
}

TEST_F(VertexBuiltins, a_buffer_keeps_its_format_after_the_id_is_deleted)
{
    int f = Format({"position", "colour"});
    int b = int(call.Real("vertex_create_buffer", {}));
    call.Real("vertex_begin", {R(b), R(f)});
    call.Real("vertex_position", {R(b), R(1), R(2)});
    call.Real("vertex_colour", {R(b), R(0), R(1)});
    call.Real("vertex_end", {R(b)});
    call.Real("vertex_format_delete", {R(f)});
    // The new format has to take the freed id, or the test would prove nothing: only then would a
    // lookup by id find stride 36 in place of the buffer's own 12.
    int other = Format({"position_3d", "normal", "colour", "textcoord"});
    EXPECT_EQ(other, f);
    EXPECT_EQ(VertexBuffer_Get(b)->format->stride, 12);
}

// Binary buffers made from a vertex buffer take only the vertices its block holds: after
// vertex_begin with a smaller format, and after unchecked writes whose elements are smaller
// than the format's, the vertex count is of vertices of another size.
TEST_F(VertexBuiltins, binary_buffers_take_only_the_vertices_the_block_holds)
{
    struct Case {
        const char* name;
        // A function, so that the buffer is built inside the loop after the buffers and formats
        // have been emptied. Buffers built along with the table would be gone by then.
        std::function<int()> make;
        double bytes;  // 0: an empty vertex buffer
    };
    // A buffer ended with a 36-byte format, then begun again with a 4-byte one and given
    // `colours` vertices of it.
    auto begunAgain = [this](int colours) {
        int large = Format({"position_3d", "normal", "colour", "textcoord"});
        int small = Format({"colour"});
        int b = int(call.Real("vertex_create_buffer_ext", {R(256)}));
        call.Real("vertex_begin", {R(b), R(large)});
        call.Real("vertex_end", {R(b)});
        // This second begin has no matching end, and the sizes expected below still go by the
        // 36-byte format. Three colours are 12 bytes, less than one whole vertex.
        call.Real("vertex_begin", {R(b), R(small)});
        for (int i = 0; i < colours; ++i) call.Real("vertex_colour", {R(b), R(i), R(1)});
        return b;
    };
    const Case cases[] = {
        // 20 vertices of 4 bytes: 80 bytes, two vertices of 36.
        {"begun again with a smaller format", [&] { return begunAgain(20); }, 72},
        {"fewer bytes than one vertex of the format", [&] { return begunAgain(3); }, 0},
        {"unchecked elements smaller than the format's",
         [this] {
             int b = UncheckedFloats(call);
             VertexBuffer_SetCheckedWriters(true);
             return b;
         },
         48},
    };
    for (const Case& c : cases) {
        VertexBuffer_DeleteAll();
        VertexFormat_Reset();
        int b = c.make();
        BuiltinCaller::errors.clear();
        int made = int(call.Real("buffer_create_from_vertex_buffer", {R(b), R(BUFFER_FIXED), R(1)}));
        int grow = Buffer_Create(1, BUFFER_GROW, 1);
        // The 100 vertices asked for are more than any row holds, so the copy has to be clipped to
        // the held ones, and the growing buffer must end at exactly that size.
        call.Real("buffer_copy_from_vertex_buffer", {R(b), R(0), R(100), R(grow), R(0)});
        if (c.bytes == 0) {
            EXPECT_EQ(made, -1) << c.name;
            // Both calls fail on an empty buffer, and the text read here is from the later one.
            // The target must keep its single byte.
            EXPECT_EQ(LastError(), "buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.") << c.name;
            EXPECT_EQ(Buffer_Get(grow)->Size(), 1) << c.name;
        } else {
            ASSERT_NE(Buffer_Get(made), nullptr) << c.name << " " << LastError();
            EXPECT_EQ(Buffer_Get(made)->Size(), c.bytes) << c.name;
            EXPECT_EQ(memcmp(Buffer_Get(made)->GetData(), VertexBuffer_Get(b)->data, size_t(c.bytes)), 0) << c.name;
            EXPECT_EQ(Buffer_Get(grow)->Size(), c.bytes) << c.name;
            Buffer_Delete(made);
        }
        Buffer_Delete(grow);
    }
}

// vertex_submit draws the pixels draw_primitive_* draws, frozen or not.
using VertexPixels = GLDeviceTest<64, 48>;

TEST_F(VertexPixels, submits_match_draw_primitive_pixels)
{
    BuiltinCaller call;
    VertexBuffer_DeleteAll();
    VertexFormat_Reset();
    call.Real("vertex_format_begin", {});
    call.Real("vertex_format_add_position", {});
    call.Real("vertex_format_add_colour", {});
    int f = int(call.Real("vertex_format_end", {}));
    // Six points divide evenly into lines and triangles, so the list kinds leave no vertex over:
    // as a triangle list, kind 4, they give two triangles.
    const double pts[6][2] = {{5, 5}, {40, 8}, {12, 30}, {44, 40}, {20, 44}, {58, 20}};
    for (int kind = 1; kind <= 5; ++kind) {
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        call.Real("draw_primitive_begin", {R(kind)});
        for (auto& p : pts) call.Real("draw_vertex_colour", {R(p[0]), R(p[1]), R(0x00FF00), R(1)});
        call.Real("draw_primitive_end", {});
        // Vertices gather in a batch, so the flush has to come before the read, or the screen
        // could lack what was just drawn.
        GraphicsFlush();
        std::vector<uint8_t> expect = ReadScreen();
        int b = int(call.Real("vertex_create_buffer", {}));
        call.Real("vertex_begin", {R(b), R(f)});
        for (auto& p : pts) {
            call.Real("vertex_position", {R(b), R(p[0]), R(p[1])});
            call.Real("vertex_colour", {R(b), R(0x00FF00), R(1)});
        }
        call.Real("vertex_end", {R(b)});
        // Unfrozen comes first because both passes share one buffer and nothing here turns the
        // freeze back.
        for (bool frozen : {false, true}) {
            if (frozen) call.Real("vertex_freeze", {R(b)});
            GR_Clear(0xFF000000, 1.0f, 0, 7);
            call.Real("vertex_submit", {R(b), R(kind), R(-1)});
            GraphicsFlush();
            std::vector<uint8_t> got = ReadScreen();
            int differing = 0;
            for (size_t i = 0; i < got.size(); ++i) differing += got[i] != expect[i];
            EXPECT_EQ(differing, 0) << "kind " << kind << (frozen ? " frozen" : "");
        }
        // The text after the macro is evaluated only on a failure, so back() is not called on an
        // empty list.
        EXPECT_TRUE(BuiltinCaller::errors.empty()) << BuiltinCaller::errors.back();
    }
    VertexBuffer_DeleteAll();
    VertexFormat_Reset();
}

// A format ended while no device is up (a script's create event before the first frame, a
// restart) still draws its vertices once the device is there, frozen or not.
TEST_F(VertexPixels, format_made_without_a_device_draws)
{
    BuiltinCaller call;
    VertexBuffer_DeleteAll();
    VertexFormat_Reset();
    End_Frame(false);
    GR_Shutdown();
    // The format is ended with no device, so anything the device needs for this layout cannot be
    // made here and has to come later.
    call.Real("vertex_format_begin", {});
    call.Real("vertex_format_add_position", {});
    call.Real("vertex_format_add_colour", {});
    int f = int(call.Real("vertex_format_end", {}));
    ASSERT_TRUE(GR_D3D_Init(s_context, 64, 48, 0));
    ASSERT_TRUE(Start_Frame());
    const double pts[3][2] = {{4, 4}, {60, 6}, {30, 44}};
    int b = int(call.Real("vertex_create_buffer", {}));
    call.Real("vertex_begin", {R(b), R(f)});
    for (auto& p : pts) {
        call.Real("vertex_position", {R(b), R(p[0]), R(p[1])});
        call.Real("vertex_colour", {R(b), R(0xFF8000), R(1)});
    }
    call.Real("vertex_end", {R(b)});
    for (bool frozen : {false, true}) {
        if (frozen) call.Real("vertex_freeze", {R(b)});
        GR_Clear(0xFF000000, 1.0f, 0, 7);
        call.Real("vertex_submit", {R(b), R(4), R(-1)});
        GraphicsFlush();
        // Engine colour 0xFF8000 has its red in the low byte: red 0x00, green 0x80, blue 0xFF.
        // With alpha 1 the pixel is 0xFF0080FF, and (30, 15) lies well inside the triangle.
        EXPECT_EQ(Pixel(ReadScreen(), 30, 15), 0xFF0080FFu) << (frozen ? "frozen" : "unfrozen");
    }
    VertexBuffer_DeleteAll();
    VertexFormat_Reset();
}

// A submit draws the vertices the buffer's block holds, in the buffer's own layout: after its
// format id was deleted or given to another format, after vertex_begin with another format, and
// after unchecked writes whose elements are smaller than the format's, frozen or not.
class VertexSubmits : public NullGraphics {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the device used below comes from it. With capturing
        // on, the draw records keep the vertex bytes that the test compares.
        NullGraphics::SetUp();
        VertexBuffer_DeleteAll();
        VertexFormat_Reset();
        device->captureVertices = true;
    }
    void TearDown() override
    {
        // UncheckedFloats leaves the checks off, so they are put back here. Buffers and formats
        // are dropped before the base class tears down its own state.
        VertexBuffer_SetCheckedWriters(true);
        VertexBuffer_DeleteAll();
        VertexFormat_Reset();
        NullGraphics::TearDown();
    }
    int Format(const std::vector<const char*>& adds) { return MakeFormat(call, adds); }
    // A buffer of three vertices of position and colour.
    int Triangle(int format)
    {
        int b = int(call.Real("vertex_create_buffer", {}));
        call.Real("vertex_begin", {R(b), R(format)});
        for (int i = 0; i < 3; ++i) {
            // All three points lie on y = 5, so the triangle has no area. That does not matter
            // here, since draw records are compared and not pixels.
            call.Real("vertex_position", {R(b), R(10 * i), R(5)});
            call.Real("vertex_colour", {R(b), R(0xFF), R(1)});
        }
        call.Real("vertex_end", {R(b)});
        return b;
    }
    BuiltinCaller call;
};

TEST_F(VertexSubmits, draw_the_vertices_the_buffer_holds_in_its_own_layout)
{
    struct Case {
        const char* name;
        std::function<int()> make;  // the buffer to submit as a triangle list
        uint32_t stride;
        uint32_t triangles;  // 0: nothing drawn
        bool freeze = false;  // frozen after it is made
    };
    const Case cases[] = {
        {"id deleted",
         [this] {
             int f = Format({"position", "colour"});
             int b = Triangle(f);
             call.Real("vertex_format_delete", {R(f)});
             return b;
         },
         12, 1},
        {"id given to a smaller format",
         [this] {
             int f = Format({"position", "colour"});
             int b = Triangle(f);
             call.Real("vertex_format_delete", {R(f)});
             // Colour alone has stride 4, so a lookup by the reused id would split the 36 bytes
             // into nine vertices and draw three triangles in place of one.
             Format({"colour"});
             return b;
         },
         12, 1},
        {"id given to a larger format",
         [this] {
             int f = Format({"position", "colour"});
             int b = Triangle(f);
             call.Real("vertex_format_delete", {R(f)});
             // With stride 36 the buffer's 36 bytes would be a single vertex, and no triangle
             // would be drawn.
             Format({"position_3d", "normal", "colour", "textcoord"});
             return b;
         },
         12, 1},
        {"frozen after the id was given to another format",
         [this] {
             int f = Format({"position", "colour"});
             int b = Triangle(f);
             call.Real("vertex_format_delete", {R(f)});
             Format({"position_3d", "normal", "colour", "textcoord"});
             call.Real("vertex_freeze", {R(b)});
             return b;
         },
         12, 1},
        {"begun again with a smaller format",
         [this] {
             int large = Format({"position_3d", "normal", "colour", "textcoord"});
             int small = Format({"colour"});
             int b = Triangle(Format({"position", "colour"}));
             call.Real("vertex_begin", {R(b), R(large)});
             call.Real("vertex_end", {R(b)});
             call.Real("vertex_begin", {R(b), R(small)});
             // Three vertices are counted, enough for a triangle, but their 12 bytes do not fill
             // one 36-byte vertex, so nothing may be drawn.
             for (int i = 0; i < 3; ++i) call.Real("vertex_colour", {R(b), R(0), R(1)});
             return b;
         },
         0, 0},
        {"unchecked elements smaller than the format's",
         [this] { return UncheckedFloats(call); },
         12, 1},
        // Six vertices counted, four held: the two never written are not drawn from the device buffer.
        {"frozen with unchecked elements smaller than the format's",
         [this] { return UncheckedFloats(call); },
         12, 1, true},
    };
    for (const Case& c : cases) {
        VertexBuffer_DeleteAll();
        VertexFormat_Reset();
        VertexBuffer_SetCheckedWriters(true);
        int b = c.make();
        VertexBuffer* vb = VertexBuffer_Get(b);
        // A copy made before the submit, so that the comparison does not depend on the block
        // staying unchanged through it.
        std::vector<uint8_t> held(vb->data, vb->data + vb->bytesWritten);
        if (c.freeze) {
            VertexBuffer_SetCheckedWriters(true);
            call.Real("vertex_freeze", {R(b)});
        }
        ASSERT_EQ(vb->frozen, c.freeze) << c.name;
        device->ClearLog();
        call.Real("vertex_submit", {R(b), R(4), R(-1)});
        GraphicsFlush();
        if (c.triangles == 0) {
            EXPECT_TRUE(device->draws.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(device->draws.size(), 1u) << c.name;
        const gfx::NullDrawRecord& d = device->draws[0];
        EXPECT_EQ(d.stride, c.stride) << c.name;
        // In the unchecked rows the four held vertices give one triangle with a vertex left over,
        // where the six counted ones would have given two.
        EXPECT_EQ(d.primitiveCount, c.triangles) << c.name;
        ASSERT_EQ(d.vertices.size(), size_t(c.triangles) * 3 * c.stride) << c.name;
        // The drawn part alone is compared: 1 * 3 * 12 = 36 bytes, fewer than the 48 that the
        // unchecked buffers hold.
        EXPECT_EQ(memcmp(d.vertices.data(), held.data(), d.vertices.size()), 0) << c.name;
    }
}

}  // namespace
