// Buffers against Python: typed items as struct packs them for every kind, alignment and wrap
// phase; MD5 and SHA-1 of ranges as hashlib computes them; Base64 as the base64 module does;
// value records as a struct reader parses them.
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "core/array.h"
#include "core/value_convert.h"
#include "files/buffer.h"
#include "support/python_oracle.h"

namespace {

// Checks the buffer classes by putting tables of cases through real buffers and comparing the
// outcome with Python's answer or with literals in the table. Where Python supplies it, a test
// gathers its cases into one script, runs that once through Python_Run, asserts the number of
// lines returned, and then matches lines to cases by index, so both sides must keep the same
// order. Item carries one value to both sides: as text for the script, and through Make as an
// RValue that the test releases after use. Pattern fills buffers with a byte formula that the
// scripts repeat, so the two must change together.
struct Item {
    char kind;          // 'r' real, 's' string, 'i' int64
    double real;
    const char* text;
    int64_t integer;
};
Item R(double d) { return {'r', d, nullptr, 0}; }
Item S(const char* t) { return {'s', 0, t, 0}; }
Item I(int64_t i) { return {'i', 0, nullptr, i}; }

struct Write {
    int type;
    Item value;
    // In the tables 0 is success, -1 an unsupported type or a value of the wrong kind, -2 no room
    // left, and -4 a type other than u8 on a fast buffer. Room is judged before the type: an f16
    // gives -2 on a full fixed buffer but -1 on a grow buffer.
    int code;     // what Write returns
    // This is the offset after rounding up to the alignment, so on a grid of 8 a u16 that follows
    // an s8 at 8 lands at 16. A write that finds no room still moves the position to the grid:
    // with size 4 and alignment 4, a u8 and then a refused s32 leave it at 4, not 1.
    int64_t at;   // where the item lands (-1: nowhere)
};

struct LayoutCase {
    const char* name;
    int kind;
    // Grow buffers double until the item fits. From 4, three packed s32 need 4, 8 and 12 bytes, so
    // the size goes 4, 8, 16. The empty buffer has nothing to double: a u8 makes it 1 byte, and a
    // u16 at 1 then needs 3, which takes it to 4.
    int64_t size;   // -1: the empty grow buffer that loads fill
    int alignment;
    std::vector<Write> writes;
    // The phase is what completed laps add to the grid, modulo the alignment; an offset is aligned
    // when offset plus phase divides evenly. In a wrap buffer of 10 with alignment 4, an s32 at 8
    // covers 8, 9, 0 and 1. The position becomes 2 and the phase 10 mod 4 = 2, so the next u16 may
    // sit at 2, since 2 + 2 = 4.
    int64_t size_after, position_after, phase_after;
};

// The result belongs to the caller, which must pass it to Value_Release once the buffer has used
// it.
RValue Make(const Item& item)
{
    if (item.kind == 's') {
        RValue v = Value_Undefined();
        Value_SetString(v, item.text);
        return v;
    }
    return item.kind == 'i' ? Value_Int64(item.integer) : Value_Real(item.real);
}

// Strings travel as hex, so quotes and UTF-8 bytes need no escaping in the JSON or in the Python
// literal around it. Seventeen digits are enough for a double to come back unchanged, and an int64
// is printed whole because passing through a double would lose bits above 2^53.
std::string Json(const Item& item)
{
    std::ostringstream out;
    out.precision(17);
    if (item.kind == 's') out << "[\"s\",\"" << Hex_Encode(item.text) << "\"]";
    else if (item.kind == 'i') out << "[\"i\"," << item.integer << "]";
    else out << "[\"r\"," << item.real << "]";
    return out.str();
}

// Packs each landed item with struct at its offset into zeroed bytes, wrapping at the end, in
// the order written; then unpacks every numeric item from the result.
const char* kPacker = R"PY(
import json, struct, sys
FMT = {1:'B',2:'B',3:'H',4:'H',5:'I',6:'I',8:'f',9:'d',10:'B',12:'Q'}
READ = {1:'B',2:'b',3:'H',4:'h',5:'I',6:'i',8:'f',9:'d',10:'B',12:'q'}
BITS = {1:8,2:8,3:16,4:16,5:32,6:32,12:64}
for line in sys.stdin.read().splitlines():
    case = json.loads(line)
    data = bytearray(case['size'])
    def put(at, raw):
        for k, b in enumerate(raw):
            data[(at + k) % len(data) if case['wrap'] else at + k] = b
    def get(at, n):
        return bytes(data[(at + k) % len(data)] for k in range(n))
    for at, t, (kind, v) in case['items']:
        if t in (11, 13):
            raw = bytes.fromhex(v) + (b'\0' if t == 11 else b'')
        elif t == 10:
            raw = struct.pack('<B', 1 if v > 0.5 else 0)
        elif t in BITS:
            raw = struct.pack('<' + FMT[t], int(v) % (1 << BITS[t]))
        else:
            raw = struct.pack('<' + FMT[t], v)
        put(at, raw)
    reads = []
    for at, t, _ in case['items']:
        if t in READ:
            reads.append(repr(float(struct.unpack('<' + READ[t], get(at, struct.calcsize(READ[t])))[0])))
    print(data.hex(), *reads)
)PY";

TEST(BufferOracle, typed_items_land_where_kind_alignment_and_wrap_phase_put_them)
{
    // 2^31 is one more than an s32 can hold. Reduced modulo 2^32 it is stored as 0x80000000, which
    // reads back as -2147483648.
    const double kBig = 2147483648.0;
    // Integer types drop the fraction and keep the low bits: 300.9 as a u8 becomes 300 and then
    // 44. A bool is 1 only above 0.5, hence the pair 0.6 and 0.5. Doubles near 0x1234567890ABCDEF
    // are 256 apart, so going through one would turn its low byte 0xEF into 0x00; the int64 rows
    // catch that. Among the u64 reals, 18446744073709549568 is the largest double below 2^64, and
    // all three lie beyond the signed range.
    const std::vector<LayoutCase> cases = {
        {"fixed: an s32 at 1 aligns to 4 and finds no room", BUFFER_FIXED, 4, 4,
         {{BUFFER_U8, R(7), 0, 0}, {BUFFER_S32, R(1), -2, -1}}, 4, 4, 0},
        {"grow from 4, alignment 1: three s32 double it twice", BUFFER_GROW, 4, 1,
         {{BUFFER_S32, R(1), 0, 0}, {BUFFER_S32, R(-2), 0, 4}, {BUFFER_S32, R(3), 0, 8}}, 16, 12, 0},
        {"wrap 10, alignment 4: an s32 at 8 wraps and shifts the grid by 2", BUFFER_WRAP, 10, 4,
         {{BUFFER_U8, R(255), 0, 0}, {BUFFER_S32, R(-1), 0, 4}, {BUFFER_S32, R(0x01020304), 0, 8},
          {BUFFER_U16, R(0xBEEF), 0, 2}},
         10, 4, 2},
        {"wrap 6, alignment 4: the phase returns to 0 after two laps", BUFFER_WRAP, 6, 4,
         {{BUFFER_U32, R(1), 0, 0}, {BUFFER_U32, R(0xAABBCCDD), 0, 4}, {BUFFER_U32, R(3), 0, 2},
          {BUFFER_U32, R(4), 0, 0}},
         6, 4, 0},
        {"wrap 10, alignment 1: an f64 crosses the end", BUFFER_WRAP, 10, 1,
         {{BUFFER_F64, R(1.5), 0, 0}, {BUFFER_F64, R(-2.25e-300), 0, 8}}, 10, 6, 0},
        {"grow, alignment 8: every type on the grid, values out of range truncated", BUFFER_GROW, 8, 8,
         {{BUFFER_U8, R(300.9), 0, 0},
          {BUFFER_S8, R(-1), 0, 8},
          {BUFFER_U16, R(65537), 0, 16},
          {BUFFER_S16, R(-2.7), 0, 24},
          {BUFFER_U32, R(-1), 0, 32},
          {BUFFER_S32, R(kBig), 0, 40},
          {BUFFER_F32, R(0.1), 0, 48},
          {BUFFER_F64, R(-1e300), 0, 56},
          {BUFFER_BOOL, R(0.6), 0, 64},
          {BUFFER_U64, R(1e15), 0, 72},
          {BUFFER_U64, I(-5), 0, 80},
          {BUFFER_STRING, S("h\xc3\xa9llo"), 0, 88},
          {BUFFER_TEXT, S("ab"), 0, 96},
          {BUFFER_BOOL, R(0.5), 0, 104}},
         128, 105, 0},
        {"fixed, alignment 1: every type packed until the end", BUFFER_FIXED, 36, 1,
         {{BUFFER_U8, R(1), 0, 0},
          {BUFFER_S8, R(-128), 0, 1},
          {BUFFER_U16, R(513), 0, 2},
          {BUFFER_S16, R(-32768), 0, 4},
          {BUFFER_U32, R(4294967295.0), 0, 6},
          {BUFFER_S32, R(-7), 0, 10},
          {BUFFER_F32, R(3.25), 0, 14},
          {BUFFER_F64, R(6.5e-10), 0, 18},
          {BUFFER_BOOL, R(2), 0, 26},
          {BUFFER_U64, R(-1), 0, 27},
          {BUFFER_U8, R(9), 0, 35},
          {BUFFER_U8, R(9), -2, -1},
          {BUFFER_F16, R(1), -2, -1}},
         36, 36, 0},
        {"u64 takes reals from 2^63 up to 2^64 as the unsigned values they are", BUFFER_FIXED, 24, 1,
         {{BUFFER_U64, R(9223372036854775808.0), 0, 0},
          {BUFFER_U64, R(1.8e19), 0, 8},
          {BUFFER_U64, R(18446744073709549568.0), 0, 16}},
         24, 24, 0},
        {"an int64 above 2^53 gives every integer type its own low bytes, not those of its double", BUFFER_FIXED, 48, 1,
         {{BUFFER_U8, I(0x1234567890ABCDEF), 0, 0},
          {BUFFER_S8, I(0x1234567890ABCDEF), 0, 1},
          {BUFFER_U16, I(0x1234567890ABCDEF), 0, 2},
          {BUFFER_S16, I(-0x1234567890ABCDEF), 0, 4},
          {BUFFER_U32, I(0x1234567890ABCDEF), 0, 6},
          {BUFFER_S32, I(-0x1234567890ABCDEF), 0, 10},
          {BUFFER_U32, I(INT64_MAX), 0, 14},
          {BUFFER_U32, I(INT64_MIN + 1), 0, 18},
          {BUFFER_U64, I(0x1234567890ABCDEF), 0, 22},
          {BUFFER_F64, I(0x1234567890ABCDEF), 0, 30},
          {BUFFER_F32, I(0x1234567890ABCDEF), 0, 38},
          {BUFFER_U16, I(9007199254740993), 0, 42},
          {BUFFER_S32, I(INT64_MIN), 0, 44}},
         48, 48, 0},
        {"vbuffer acts as fixed", BUFFER_VBUFFER, 3, 2,
         {{BUFFER_U16, R(0x1234), 0, 0}, {BUFFER_U16, R(1), -2, -1}}, 3, 2, 0},
        {"fast: bytes only, fixed size", BUFFER_FAST, 2, 4,
         {{BUFFER_U8, R(1), 0, 0}, {BUFFER_S32, R(1), -4, -1}, {BUFFER_U8, R(258), 0, 1}, {BUFFER_U8, R(3), -2, -1}},
         2, 2, 0},
        {"fast: an int64 byte is its own low byte", BUFFER_FAST, 2, 1,
         {{BUFFER_U8, I(9007199254740993), 0, 0}, {BUFFER_U8, I(-0x1234567890ABCDEF), 0, 1}}, 2, 2, 0},
        {"the empty grow buffer starts at the bytes needed, then doubles", BUFFER_GROW, -1, 1,
         {{BUFFER_U8, R(1), 0, 0}, {BUFFER_U16, R(2), 0, 1}}, 4, 3, 0},
        {"unsupported types and wrong kinds write nothing", BUFFER_GROW, 4, 1,
         {{BUFFER_F16, R(1), -1, -1}, {BUFFER_STRING, R(1), -1, -1}, {BUFFER_U8, S("x"), -1, -1}, {99, R(1), -1, -1}},
         4, 0, 0},
    };

    std::string input;
    for (const LayoutCase& c : cases) {
        // The packer gets the size the buffer should end with, not the one it starts with. Its
        // bytes start as zero, so the comparison also requires unwritten space, such as the last 4
        // bytes after growing from 4 to 16, to be zero.
        input += "{\"size\":" + std::to_string(c.size_after) + ",\"wrap\":" + (c.kind == BUFFER_WRAP ? "true" : "false") +
                 ",\"items\":[";
        bool first = true;
        for (const Write& w : c.writes) {
            // Refused writes are left out of the script, so they must leave no trace in the bytes.
            // The read-back loop skips the same entries to stay in step with Python's fields.
            if (w.at < 0) continue;
            input += std::string(first ? "" : ",") + "[" + std::to_string(w.at) + "," + std::to_string(w.type) + "," +
                     Json(w.value) + "]";
            first = false;
        }
        input += "]}\n";
    }
    // The packer reads standard input, so the cases are put there from a triple-quoted literal
    // placed ahead of it. That works because the JSON holds no single quote or backslash; a new
    // item form must keep to this.
    std::vector<std::string> expected =
        Python_Run(std::string("import sys, io\nsys.stdin = io.StringIO(") + "'''" + input + "''')\n" + kPacker);
    ASSERT_EQ(expected.size(), cases.size());

    for (size_t n = 0; n < cases.size(); ++n) {
        const LayoutCase& c = cases[n];
        SCOPED_TRACE(c.name);
        // A negative size selects the base class itself, which starts empty and grows. The other
        // cases need the constructor that fits their kind, as Buffer_Fast takes no kind argument.
        IBuffer* buffer = c.size < 0 ? new IBuffer()
                          : c.kind == BUFFER_FAST ? static_cast<IBuffer*>(new Buffer_Fast(c.size, c.alignment))
                                                  : new Buffer_Standard(c.size, c.kind, c.alignment);
        for (const Write& w : c.writes) {
            RValue v = Make(w.value);
            EXPECT_EQ(buffer->Write(w.type, v), w.code) << "type " << w.type;
            Value_Release(v);
        }
        EXPECT_EQ(buffer->Size(), c.size_after);
        EXPECT_EQ(buffer->Tell(), c.position_after);
        EXPECT_EQ(buffer->WrapPhase(), c.phase_after);
        // Field 0 is the hex dump and the rest are the numeric items in the order written, which
        // is why r starts at 1.
        std::vector<std::string> fields = Fields(expected[n]);
        std::string bytes(reinterpret_cast<const char*>(buffer->GetData()), size_t(buffer->Size()));
        EXPECT_EQ(Hex_Encode(bytes), fields[0]);
        // Every numeric item reads back as struct unpacks it (u64 as its integer).
        size_t r = 1;
        // Reading starts after all writes, as in the packer, so an item that was partly
        // overwritten is compared by its final bytes. In the wrap buffer of 6, the u32 at 2
        // replaces bytes 4 and 5 of the one written at 4.
        for (const Write& w : c.writes) {
            if (w.at < 0 || w.type == BUFFER_STRING || w.type == BUFFER_TEXT) continue;
            ASSERT_LT(r, fields.size());
            // Python prints floats with repr, which parses back to the same double. An f32 such as
            // 0.1 is widened from the same four bytes on both sides, so exact equality holds.
            double want = std::stod(fields[r++]);
            RValue got = Value_Undefined();
            if (w.type == BUFFER_U64) {
                // Read aligns before it reads, so the seek has to land on an offset that is
                // already on the grid, as each recorded one is.
                buffer->Seek(0, w.at);
                ASSERT_EQ(buffer->Read(w.type, got), 0);
                EXPECT_EQ(Value_Kind(got), VALUE_INT64);
                // Python unpacks the eight bytes as signed, to match v64, so 2^63 comes back
                // negative here. Both sides are rounded to a double, which hides the lowest bits
                // of large values; the hex comparison above covers those.
                EXPECT_EQ(double(got.v64), want) << "u64 at " << w.at;
            } else if (c.kind == BUFFER_FAST) {
                buffer->Peek(w.at, w.type, got);
                EXPECT_EQ(got.real, want);
            } else {
                buffer->Peek(w.at, w.type, got);
                EXPECT_EQ(got.real, want) << "type " << w.type << " at " << w.at;
            }
        }
        delete buffer;
    }
}

TEST(BufferOracle, strings_read_to_the_terminator_or_the_used_size)
{
    Buffer_Standard buffer(8, BUFFER_FIXED, 1);
    buffer.Resize(0);   // used size 0
    buffer.Resize(8);
    RValue text = Value_Undefined();
    Value_SetString(text, "abc");
    ASSERT_EQ(buffer.Write(BUFFER_TEXT, text), 0);   // no terminator: used size 3
    buffer.Seek(0, 0);
    RValue out = Value_Undefined();
    // The string type reads back text stored without a terminator. The position still advances by
    // 4, three letters and one more, just as it would past a stored terminator.
    ASSERT_EQ(buffer.Read(BUFFER_STRING, out), 0);
    EXPECT_STREQ(Value_GetCString(out), "abc");
    EXPECT_EQ(buffer.Tell(), 4);
    Value_Release(out);
    Value_Release(text);
}

TEST(BufferOracle, seek_follows_each_base)
{
    Buffer_Standard buffer(10, BUFFER_FIXED, 1);
    // The entries run in sequence on one buffer, so a relative seek depends on the one before it.
    // Base 2 counts back from the end, so offset 4 gives 10 - 4 = 6. Results below 0 become 0, but
    // 25 stays 25 although the size is 10. The unknown base 7 leaves the position at 3.
    const struct { int base; int64_t offset; int64_t at; } cases[] = {
        {2, 0, 10}, {0, -5, 0}, {1, 3, 3}, {7, 100, 3}, {1, -10, 0}, {0, 25, 25}, {2, 4, 6}, {2, 40, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(buffer.Seek(c.base, c.offset), c.at) << c.base << " " << c.offset;
    // Backwards across the start of a wrap buffer moves the grid back.
    Buffer_Standard wrap(10, BUFFER_WRAP, 4);
    EXPECT_EQ(wrap.Seek(1, -3), 7);
    EXPECT_EQ(wrap.WrapPhase(), 2);   // (0 - 10) mod 4
    // From 7, a move of 25 reaches 32, which is three laps of 10 and offset 2.
    EXPECT_EQ(wrap.Seek(1, 25), 2);
    EXPECT_EQ(wrap.WrapPhase(), (2 + 3 * 10) % 4);   // three laps forward
}

TEST(BufferOracle, alignment_rounds_to_a_power_of_two_below_512)
{
    // Requests from 1 to 511 round up to a power of two, so 300 becomes 512. A request of 512
    // itself, anything larger listed here, and 0 all fall back to 1.
    const struct { int requested, alignment; } cases[] = {
        {1, 1}, {3, 4}, {8, 8}, {200, 256}, {256, 256}, {300, 512}, {511, 512}, {512, 1}, {1024, 1}, {0, 1},
    };
    for (const auto& c : cases) {
        Buffer_Standard buffer(16, BUFFER_FIXED, c.requested);
        EXPECT_EQ(buffer.Alignment(), c.alignment) << c.requested;
        // The memory address has to meet the alignment too, not just the offsets inside the
        // buffer.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % uintptr_t(c.alignment), 0u);
    }
}

// Fills a buffer with distinct bytes.
void Pattern(IBuffer& buffer)
{
    // 37 is odd, so the values repeat only after 256 bytes, and a range taken from the wrong
    // offset shows up. The first ten bytes contain no zero, which lets the fill test tell a zeroed
    // gap from an untouched one.
    for (int64_t i = 0; i < buffer.Size(); ++i) buffer.Poke(i, BUFFER_U8, Value_Real(double((i * 37 + 11) & 255)));
}

TEST(BufferOracle, md5_and_sha1_of_ranges_match_hashlib)
{
    struct HashCase {
        int kind;
        // A negative length means the whole size. On a fixed buffer the offset is clamped into the
        // data first: 500 becomes 99 and leaves one byte to hash, and -5 becomes 0. On a wrap
        // buffer -10 becomes 90, so a length of 30 takes bytes 90 to 99 and then 0 to 19.
        int64_t size, offset, length;
    };
    const HashCase cases[] = {
        {BUFFER_FIXED, 100, 0, -1},  {BUFFER_FIXED, 100, 10, 20}, {BUFFER_FIXED, 100, 90, 50},
        {BUFFER_FIXED, 100, -5, 10}, {BUFFER_FIXED, 100, 500, 10}, {BUFFER_FIXED, 100, 0, 0},
        {BUFFER_WRAP, 100, 90, 20},  {BUFFER_WRAP, 100, -10, 30},  {BUFFER_WRAP, 7, 3, 1000},
        {BUFFER_GROW, 64, 0, 64},
    };
    std::string script = "import hashlib\n";
    for (const HashCase& c : cases) {
        // The range as the engine takes it: clamped, or wrapping (and repeating) on a wrap buffer.
        script += "data = bytes(((i * 37 + 11) & 255) for i in range(" + std::to_string(c.size) + "))\n";
        script += "off, n, size = " + std::to_string(c.offset) + ", " + std::to_string(c.length) + ", len(data)\n";
        script += "n = size if n < 0 else n\n";
        if (c.kind == BUFFER_WRAP) {
            script += "off %= size\npart = bytes(data[(off + k) % size] for k in range(n))\n";
        } else {
            script += "off = min(max(off, 0), size - 1)\npart = data[off:off + min(n, size - off)]\n";
        }
        script += "print(hashlib.md5(part).hexdigest(), hashlib.sha1(part).hexdigest())\n";
    }
    std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t n = 0; n < std::size(cases); ++n) {
        const HashCase& c = cases[n];
        Buffer_Standard buffer(c.size, c.kind, 1);
        Pattern(buffer);
        RValue md5 = Value_Undefined(), sha = Value_Undefined();
        buffer.MD5(md5, c.offset, c.length);
        buffer.SHA1(sha, c.offset, c.length);
        EXPECT_EQ(std::string(Value_GetCString(md5)) + " " + Value_GetCString(sha), expected[n]) << n;
        Value_Release(md5);
        Value_Release(sha);
    }
}

TEST(BufferOracle, md5_of_a_wrap_buffer_repeats_up_to_the_script_range_only)
{
    // A script's size of 1e18 arrives saturated; the repeats stop at 2^31 - 1 bytes, whose
    // digest (hashlib's, of that many bytes 0xAB) comes back instead of a hash without end.
    Buffer_Standard buffer(1, BUFFER_WRAP, 1);
    buffer.Poke(0, BUFFER_U8, Value_Real(0xAB));
    RValue md5 = Value_Undefined();
    buffer.MD5(md5, 0, INT64_C(9200000000000000000));
    ASSERT_EQ(Value_Kind(md5), VALUE_STRING);
    EXPECT_STREQ(Value_GetCString(md5), "8675fcf02b4b22f6cfa40a1bde969f2e");
    Value_Release(md5);
}

TEST(BufferOracle, base64_matches_the_base64_module_and_decoding_keeps_what_follows)
{
    Buffer_Standard buffer(50, BUFFER_FIXED, 1);
    Pattern(buffer);
    // The ranges cover each padding form: 1 byte ends in two equals signs, 2 bytes in one, and 3
    // bytes in none. {40, 100} is cut to the last 10 bytes, and {-3, 4} starts at 0 and still
    // takes 4.
    const struct { int64_t offset, size; } ranges[] = {{0, -1}, {0, 1}, {3, 2}, {7, 3}, {40, 100}, {-3, 4}};
    std::string script = "import base64\ndata = bytes(((i * 37 + 11) & 255) for i in range(50))\n";
    for (const auto& r : ranges) {
        script += "off = min(max(" + std::to_string(r.offset) + ", 0), 49)\nn = " + std::to_string(r.size) +
                  "\nn = 50 - off if n < 0 else min(n, 50 - off)\n";
        script += "print(base64.b64encode(data[off:off + n]).decode())\n";
    }
    script += "print(base64.b64encode(b'\\x01\\x02\\x03').decode(), base64.b64encode(b'Morvane!!').decode())\n";
    std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), std::size(ranges) + 1);
    for (size_t n = 0; n < std::size(ranges); ++n) {
        RValue text = Value_Undefined();
        buffer.Base64Encode(text, ranges[n].offset, ranges[n].size);
        EXPECT_EQ(Value_GetCString(text), expected[n]) << n;
        Value_Release(text);
    }
    std::vector<std::string> encoded = Fields(expected.back());
    // Into an empty grow buffer: exactly the three decoded bytes.
    IBuffer empty;
    // Decoding sizes the buffer to the data, where typed writes would double it: a u8 and a u16
    // also need 3 bytes but leave a size of 4.
    EXPECT_EQ(empty.Base64Decode(encoded[0].c_str(), 0, -1), 1);
    ASSERT_EQ(empty.Size(), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(empty.GetData()), 3), "\x01\x02\x03");
    // Into the middle of a buffer: the bytes behind the decoded ones stay.
    buffer.Base64Decode(encoded[1].c_str(), 10, -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()) + 10, 9), "Morvane!!");
    RValue after = Value_Undefined();
    buffer.Peek(19, BUFFER_U8, after);
    EXPECT_EQ(after.real, double((19 * 37 + 11) & 255));
}

TEST(BufferOracle, fills_place_values_on_the_grid_or_in_cells_and_run_round_wrap_buffers)
{
    struct FillCase {
        const char* name;
        int kind;
        int64_t size;
        int alignment;
        int64_t offset, length;
        int type;
        Item value;
        // A positive stride places the value in cells of that many bytes, cutting it if it is
        // longer: an f64 with stride 3 writes its first 3 bytes. At -1 the values follow each
        // other on the alignment grid instead.
        int64_t stride;
        // Decides whether bytes skipped between values become 0 or keep what they held. Bytes left
        // at the end because no whole value fits are untouched either way.
        bool zeroGaps;
        int64_t pythonLength = 0;   // the length Python fills when it is not `length` (see below)
    };
    // A fill of 2^31 - 1 bytes over a 10-byte wrap buffer ends as the fill of any length that
    // leaves the same remainder after whole periods of 20 bytes (u32 cells round 10 bytes); with
    // one cell longer than the fill, as any fill whose first cell runs a lap past its value.
    const int64_t kHuge = BUFFER_MAX_SIZE;
    // Later laps overwrite earlier ones. In the first case the fifth u32 ends at byte 19, so bytes
    // 0 and 1 finish as 02 01, the tail of the third value, not 04 03. The nine bytes of
    // "abcdefgh" and its terminator, put at 1 in a buffer of 5, leave "efgh" and a zero; only 8 of
    // the 17 bytes remain then, too few for a second copy.
    const std::vector<FillCase> cases = {
        {"a u32 fill of two laps: the second lap shows", BUFFER_WRAP, 10, 1, 0, 20, BUFFER_U32, R(0x01020304), -1,
         true},
        {"u16 on the 4-grid from a misaligned offset, many laps", BUFFER_WRAP, 7, 4, 5, 50, BUFFER_U16, R(0xBEEF), -1,
         true},
        {"s32 from 3 for a thousand bytes", BUFFER_WRAP, 10, 1, 3, 1000, BUFFER_S32, R(-2), -1, true},
        {"a negative offset counts back from the end", BUFFER_WRAP, 10, 4, -3, 30, BUFFER_U8, R(0xAA), -1, true},
        {"u16 in cells of 4, gaps zeroed", BUFFER_WRAP, 9, 1, 2, 100, BUFFER_U16, R(0x1234), 4, true},
        {"u16 in cells of 4, gaps kept", BUFFER_WRAP, 9, 1, 2, 100, BUFFER_U16, R(0x1234), 4, false},
        {"a string longer than the buffer", BUFFER_WRAP, 5, 1, 1, 17, BUFFER_STRING, S("abcdefgh"), -1, true},
        {"a million bytes", BUFFER_WRAP, 10, 1, 0, 1000003, BUFFER_U32, R(0x0A0B0C0D), -1, true},
        {"the largest size ends", BUFFER_WRAP, 10, 1, 4, kHuge, BUFFER_U32, R(0x0A0B0C0D), -1, true,
         40 + kHuge % 20},
        {"a cell longer than any fill: its gap covers the whole buffer", BUFFER_WRAP, 10, 1, 3, kHuge, BUFFER_U16,
         R(0x1234), INT64_MAX, true, 41},
        {"the same with the gap kept", BUFFER_WRAP, 10, 1, 3, kHuge, BUFFER_U16, R(0x1234), INT64_MAX, false, 41},
        {"fixed: misaligned start zeroed up to the grid", BUFFER_FIXED, 10, 4, 1, -1, BUFFER_U16, R(0xAABB), -1, true},
        {"fixed: f64 cut to cells of 3, clamped at the end", BUFFER_FIXED, 10, 1, 3, 100, BUFFER_F64, R(1.5), 3,
         true},
        {"fixed: an s32 fill over 10 bytes leaves the 2 left over", BUFFER_FIXED, 10, 1, 0, 10, BUFFER_S32, R(7), -1,
         true},
    };
    // The script keeps its offset running past the end and wraps it only when storing a byte, so
    // the grid carries on across laps. Its tables cover the types used above; a u64 or text fill
    // would need an entry first.
    std::string script = R"PY(
import struct
FMT = {1:'B',2:'B',3:'H',4:'H',5:'I',6:'I',8:'f',9:'d',10:'B'}
BITS = {1:8,2:8,3:16,4:16,5:32,6:32}
def fill(size, align, wrap, offset, n, t, v, stride, zero):
    data = bytearray(((i * 37 + 11) & 255) for i in range(size))
    raw = bytes.fromhex(v) + b'\0' if t == 11 else struct.pack('<' + FMT[t], int(v) % (1 << BITS[t]) if t in BITS else v)
    if n < 0: n = size
    if wrap: offset %= size
    elif offset < 0 or offset >= size: return data
    else: n = min(n, size - offset)
    def put(at, b, length):
        for i in range(length):
            p = (at + i) % size if wrap else at + i
            if b is not None: data[p] = b[i]
            elif zero: data[p] = 0
    at, left = offset, n
    if stride > 0:
        L = min(len(raw), stride)
        while left >= L and left > 0:
            put(at, raw, L); gap = min(stride - L, left - L); put(at + L, None, gap); at += L + gap; left -= L + gap
        return data
    while left > 0:
        mis = at % align
        if mis:
            gap = min(align - mis, left); put(at, None, gap); at += gap; left -= gap; continue
        if len(raw) > left: break
        put(at, raw, len(raw)); at += len(raw); left -= len(raw)
    return data
)PY";
    for (const FillCase& c : cases) {
        std::ostringstream line;
        line.precision(17);
        // std::to_string writes six decimals, which is exact for the reals in this table but would
        // shorten one like 0.0000001. A pythonLength of 0 means that Python uses the case's own
        // length.
        line << "print(fill(" << c.size << ", " << c.alignment << ", " << (c.kind == BUFFER_WRAP ? "True" : "False")
             << ", " << c.offset << ", " << (c.pythonLength ? c.pythonLength : c.length) << ", " << c.type << ", "
             << (c.value.kind == 's' ? "'" + Hex_Encode(c.value.text) + "'" : std::to_string(c.value.real)) << ", "
             << c.stride << ", " << (c.zeroGaps ? "True" : "False") << ").hex())\n";
        script += line.str();
    }
    std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t n = 0; n < cases.size(); ++n) {
        const FillCase& c = cases[n];
        SCOPED_TRACE(c.name);
        Buffer_Standard buffer(c.size, c.kind, c.alignment);
        Pattern(buffer);
        // The position starts at 2 rather than 0 so that a fill which moved or reset it would be
        // noticed.
        buffer.Seek(0, 2);
        RValue v = Make(c.value);
        buffer.Fill(c.offset, c.length, c.type, v, c.stride, c.zeroGaps);
        Value_Release(v);
        EXPECT_EQ(Hex_Encode(std::string(reinterpret_cast<char*>(buffer.GetData()), size_t(buffer.Size()))),
                  expected[n]);
        EXPECT_EQ(buffer.Tell(), 2) << "the position does not move";
    }
}

TEST(BufferOracle, value_records_of_nested_arrays_read_back_with_a_struct_reader)
{
    // [[1], ["a"]] and a deeper one: [[2.5, [ "xy", undefined ]], []]
    RValue inner = Value_Undefined(), outer = Value_Undefined(), deep = Value_Undefined(), text = Value_Undefined();
    Value_SetIndexed(outer, Value_Real(1), Array_PackIndex(0, 0));
    Value_SetString(text, "a");
    Value_SetIndexed(outer, text, Array_PackIndex(1, 0));
    // The same text value is reused after "a" went into outer, and the expected output requires
    // that element to remain "a".
    Value_SetString(text, "xy");
    Value_SetIndexed(inner, text, Array_PackIndex(0, 0));
    Value_SetIndexed(inner, Value_Undefined(), Array_PackIndex(0, 1));
    Value_SetIndexed(deep, Value_Real(2.5), Array_PackIndex(0, 0));
    Value_SetIndexed(deep, inner, Array_PackIndex(0, 1));
    // Writing row 2 without ever setting row 1 creates row 1 as an empty row, recorded as a count
    // of 0. That is the [] in the middle of the expected text.
    Value_SetIndexed(deep, outer, Array_PackIndex(2, 0));
    std::string hexes;
    for (RValue* v : {&outer, &deep}) {
        Buffer_Standard buffer(1, BUFFER_GROW, 1);
        buffer.Seek(0, 0);
        Value_Serialise(*v, &buffer);
        // Only the bytes up to the position belong to the record, as a grow buffer may be larger.
        // The reader checks that it ends exactly there. For outer that is 34 bytes: 8 for kind and
        // row count, 16 for the row with 1, and 10 for the row with "a".
        hexes += "'" + Hex_Encode(std::string(reinterpret_cast<char*>(buffer.GetData()), size_t(buffer.Tell()))) + "',";
    }
    std::vector<std::string> parsed = Python_Run(R"PY(
import struct
def value(b, p):
    (kind,) = struct.unpack_from('<i', b, p); p += 4
    if kind == 0:
        (d,) = struct.unpack_from('<d', b, p); return d, p + 8
    if kind == 1:
        end = b.index(0, p); return b[p:end].decode(), end + 1
    if kind == 2:
        (rows,) = struct.unpack_from('<i', b, p); p += 4; out = []
        for _ in range(rows):
            (n,) = struct.unpack_from('<i', b, p); p += 4; row = []
            for _ in range(n):
                item, p = value(b, p); row.append(item)
            out.append(row)
        return out, p
    return 'kind%d' % kind, p
for h in [)PY" + hexes + R"PY(]:
    b = bytes.fromhex(h)
    v, end = value(b, 0)
    print(repr(v), end == len(b))
)PY");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], "[[1.0], ['a']] True");
    // 'kind5' stands for the undefined element, which is a bare kind number with no data behind
    // it.
    EXPECT_EQ(parsed[1], "[[2.5, [['xy', 'kind5']]], [], [[[1.0], ['a']]]] True");
    for (RValue* v : {&inner, &outer, &deep, &text}) Value_Release(*v);
}

}  // namespace

namespace {

TEST(BufferBytes, raw_bytes_grow_exactly_wrap_or_clamp_by_kind)
{
    const char bytes[] = "ABCDEFGH";
    struct Case {
        int kind;
        int64_t size, start, count;
        // moved is the count WriteBytes returns, which falls below the requested count when a
        // fixed buffer runs out: from 3 in a buffer of 5, only 2 of 4 bytes fit.
        int64_t moved, position, sizeAfter;
        const char* content;
    } cases[] = {
        {BUFFER_GROW, 4, 2, 6, 6, 8, 8, "\0\0ABCDEF"},   // resized to exactly position + length
        {BUFFER_WRAP, 5, 3, 4, 4, 2, 5, "CD\0AB"},         // continues at 0
        {BUFFER_FIXED, 5, 3, 4, 2, 5, 5, "\0\0\0AB"},     // clamped to the end
        {BUFFER_FIXED, 5, 5, 4, 0, 5, 5, "\0\0\0\0\0"},
    };
    for (const Case& c : cases) {
        Buffer_Standard buffer(c.size, c.kind, 1);
        // Going through size 0 clears the used size, so the value checked for the wrap case comes
        // from this write alone.
        buffer.Resize(0);   // used size 0, then the size back
        buffer.Resize(c.size);
        buffer.Seek(0, c.start);
        EXPECT_EQ(buffer.WriteBytes(bytes, 1, c.count), c.moved) << c.kind;
        EXPECT_EQ(buffer.Tell(), c.position) << c.kind;
        EXPECT_EQ(buffer.Size(), c.sizeAfter) << c.kind;
        // The contents include zero bytes, so both strings are built with an explicit length; a
        // plain C string would stop at the first one.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetData()), size_t(buffer.Size())),
                  std::string(c.content, size_t(c.sizeAfter)))
            << c.kind;
        if (c.kind == BUFFER_WRAP) {
            // The used size is 5 although the position has wrapped round to 2, so it follows the
            // furthest byte written and not the position.
            EXPECT_EQ(buffer.GetUsedSize(), c.size);   // the write reached the end
        }
    }
}

}  // namespace
