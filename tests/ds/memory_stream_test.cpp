// CStream: growth, reads at the end, hexadecimal text, borrowing and inflating.
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>
#include "core/memory.h"
#include "files/memory_stream.h"
#include "support/python_oracle.h"

// Exercises a byte stream whose block grows as it is written, along with its conversions and the
// zlib inflation built on top of it. Size and position are separate: the size is that of the whole
// block, spare room included, while the position marks where the next read or write takes place.
// Writing therefore leaves the position at the end of the data, and a test must move it back
// before reading or inflating. Texts and streams handed out by the calls are released by the
// caller.
TEST(MemoryStream, writes_grow_to_double_or_what_is_needed)
{
    CStream s(0);
    EXPECT_EQ(s.Write("abcde", 5), 5);
    EXPECT_EQ(s.GetSize(), 5);
    EXPECT_EQ(s.Write("f", 1), 1);
    // One more byte needs room for 6, but doubling 5 gives 10, the larger of the two, so the size
    // exceeds the 6 bytes written.
    EXPECT_EQ(s.GetSize(), 10);
    EXPECT_EQ(s.GetPosition(), 6);
    EXPECT_EQ(s.Write(nullptr, 3), 0);
    EXPECT_EQ(s.Write("x", 0), 0);
    // Origin 1 counts from the current position, so this lands at 6 - 100 = -94. The seek accepts
    // that, and it is the write and the read that refuse to touch memory there.
    s.Seek(-100, 1);
    EXPECT_EQ(s.Write("x", 1), 0) << "a position before the block writes nothing";
    char out[4];
    EXPECT_EQ(s.Read(out, 4), 0);
}

TEST(MemoryStream, reads_at_and_past_the_end)
{
    CStream s(0);
    s.WriteInteger(0x01020304);
    s.WriteReal(2.5);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), 0x01020304);
    EXPECT_EQ(s.ReadReal(), 2.5);
    s.SetPosition(s.GetSize());
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.GetPosition(), s.GetSize()) << "nothing read, nothing advanced";
    // A value straddling the end reads the bytes that are there.
    CStream t(0);
    t.Write("\x07\x00", 2);
    t.SetPosition(0);
    // The missing upper bytes count as zero, so the low byte 07 gives 7.
    EXPECT_EQ(t.ReadInteger(), 7);
    // An incomplete length word is no string.
    t.SetPosition(0);
    // Starts as a non-null value so that the check below proves ReadString itself set the pointer
    // to null.
    char* text = reinterpret_cast<char*>(1);
    t.ReadString(&text);
    EXPECT_EQ(text, nullptr);
    // A length longer than the stream gives what remains.
    CStream u(0);
    u.WriteInteger(1000);
    // The length word fills 4 bytes and 7 are needed, so the block doubles to 8. That leaves "hey"
    // and one zero byte for ReadString, far fewer than the 1000 promised.
    u.Write("hey", 3);
    u.SetPosition(0);
    EXPECT_EQ(u.ReadString(&text), 8) << "the block grew to 8 bytes, the last one 0";
    EXPECT_STREQ(text, "hey");
    MemFree(text);
    EXPECT_EQ(u.Seek(3, 7), u.GetPosition()) << "an unknown origin leaves the position";
}

TEST(MemoryStream, strings_and_hex_text)
{
    CStream s(0);
    s.WriteString("hi");
    s.WriteString(nullptr);
    char* hex = nullptr;
    // Ten bytes are converted: the length 2, the two letters, and a zero length for the null
    // string. The conversion stops at the position, not at the block's end, which is why the
    // 8-byte stream below, still at position 0, gives null.
    EXPECT_EQ(s.ConvertToHex(&hex), 10);
    EXPECT_STREQ(hex, "02000000686900000000");
    MemFree(hex);
    CStream empty(8);
    empty.ConvertToHex(&hex);
    EXPECT_EQ(hex, nullptr);

    CStream b(0);
    b.Write("\x01\xAB", 2);
    b.ConvertToHex(&hex);
    EXPECT_STREQ(hex, "01AB");
    MemFree(hex);
    CStream c(0);
    c.ConvertFromHex("01ab");
    ASSERT_EQ(c.GetSize(), 2);
    EXPECT_EQ(c.GetData()[0], 0x01);
    EXPECT_EQ(c.GetData()[1], 0xAB);
    EXPECT_EQ(c.GetPosition(), 0);
    c.ConvertFromHex("0G0102");   // one bad pair: two pairs counted, the first two decoded
    EXPECT_EQ(c.GetSize(), 2);
    c.ConvertFromHex("");
    EXPECT_EQ(c.GetSize(), 2) << "an empty text changes nothing";
}

// A borrowed stream points into the source's block instead of holding its own bytes, so the source
// must outlive it and must not reallocate meanwhile.
TEST(MemoryStream, copy_from_borrows_or_copies_within_the_source)
{
    CStream source(0);
    source.Write("0123456789", 10);
    source.SetPosition(2);
    CStream borrowed(0);
    EXPECT_EQ(borrowed.CopyFrom(&source, 100, true), 8) << "never past the source's end";
    EXPECT_TRUE(borrowed.IsBorrowed());
    EXPECT_EQ(borrowed.GetData(), source.GetData() + 2);
    EXPECT_EQ(source.GetPosition(), 10);
    CStream whole(0);
    // A count of 0 means the whole source from its start, even though its position is at the end
    // by now.
    EXPECT_EQ(whole.CopyFrom(&source, 0, false), 10);
    EXPECT_EQ(memcmp(whole.GetData(), "0123456789", 10), 0);
    source.SetPosition(4);
    CStream part(0);
    EXPECT_EQ(part.CopyFrom(&source, 3, false), 3);
    EXPECT_EQ(memcmp(part.GetData(), "456", 3), 0);
}

TEST(MemoryStream, descramble_undoes_scramble)
{
    std::string text = "var x = 1; // a stored script";
    CStream s(0);
    s.Write(text.data(), static_cast<int64_t>(text.size()));
    // The first 4 bytes stay readable and the rest change. Descramble needs the same arguments to
    // restore them.
    s.Scramble(0x5EED, 4, 0);
    EXPECT_EQ(memcmp(s.GetData(), "var ", 4), 0);
    EXPECT_NE(memcmp(s.GetData() + 4, text.data() + 4, text.size() - 4), 0);
    s.Descramble(0x5EED, 4, 0);
    EXPECT_EQ(memcmp(s.GetData(), text.data(), text.size()), 0);
}

// Compressed sections made by Python's zlib inflate back to the original bytes.
TEST(MemoryStream, inflates_what_python_zlib_compressed)
{
    std::vector<std::string> lines = Python_Run(
        "import zlib, random\n"
        "random.seed(5)\n"
        "data = bytes(random.randrange(0, 8) for _ in range(100000))\n"
        "c = zlib.compress(data)\n"
        "print(len(c).to_bytes(4, 'little').hex() + c.hex())\n"
        "print(data.hex())\n");
    ASSERT_EQ(lines.size(), 2u);
    std::string section = Hex_Decode(lines[0]), data = Hex_Decode(lines[1]);
    CStream s(0);
    // Puts the section at offset 3, so inflating has to begin at the current position rather than
    // at the start of the block.
    s.Write("pad", 3);
    s.Write(section.data(), static_cast<int64_t>(section.size()));
    s.SetPosition(3);
    CStream* out = ZDecompressStream(&s);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetPosition(), 0);
    EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(3 + section.size()));
    // The output block may have grown beyond the data, so only a lower bound on its size is
    // checked, and the comparison covers just the data's length.
    ASSERT_GE(out->GetSize(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(memcmp(out->GetData(), data.data(), data.size()), 0);
    CStream::Delete(out);

    // Corrupt data, a section cut short and a zero length give null.
    std::string corrupt = section;
    // Byte 10 lies past the 4-byte length and the 2-byte zlib header, so the damage is in the
    // compressed data itself.
    corrupt[10] ^= 0x55;
    for (const std::string& bad : {corrupt, section.substr(0, section.size() / 2), std::string("\0\0\0\0", 4)}) {
        CStream b(0);
        b.Write(bad.data(), static_cast<int64_t>(bad.size()));
        b.SetPosition(0);
        EXPECT_EQ(ZDecompressStream(&b), nullptr);
    }
}

// A section of a few kilobytes that inflates to megabytes stops at the limit with -1 instead of
// taking whatever memory its output asks for.
TEST(MemoryStream, inflating_stops_at_the_limit)
{
    const int64_t inflated = int64_t(4) << 20;
    std::vector<uint8_t> zeros(size_t(inflated), 0), packed(compressBound(uLong(inflated)));
    uLongf packedLength = uLongf(packed.size());
    ASSERT_EQ(compress(packed.data(), &packedLength, zeros.data(), uLong(inflated)), Z_OK);
    ASSERT_LT(packedLength, 8192u);
    const struct { int64_t limit; int result; } cases[] = {
        {inflated, 0}, {inflated - 1, -1}, {int64_t(1) << 20, -1}, {100, -1}, {0, -1},
    };
    for (const auto& c : cases) {
        CStream source(0);
        // Stream_Inflate takes the bare zlib stream, without the length word that
        // ZDecompressStream expects in front.
        source.Write(packed.data(), int64_t(packedLength));
        source.SetPosition(0);
        CStream destination(0);
        EXPECT_EQ(Stream_Inflate(&source, &destination, c.limit), c.result) << c.limit;
        // Output is written in whole pieces of 16384 bytes, and a piece that would pass the limit
        // is not written. A limit one byte short of 4194304 therefore stops at 255 pieces, 4177920
        // bytes, and a limit of 100 writes nothing.
        EXPECT_EQ(destination.GetPosition(), c.result == 0 ? inflated : c.limit / 16384 * 16384) << c.limit;
        // Growth by doubling can leave the block up to twice as large as the bytes it holds, so
        // memory stays within twice the limit.
        EXPECT_LE(destination.GetSize(), 2 * c.limit) << c.limit;
    }
}
