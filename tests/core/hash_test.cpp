/*
 * Checks CRC-32, MD5, SHA-1 and Base64 against fixed vectors and then, on random bytes, against
 * Python's own modules. Helpers wrap the context calls into functions from string to hex text and
 * feed the data in chunks of a chosen size, so that input split across hash blocks is covered too.
 * A context goes through reset, input, finish and then reading the digest, in that order.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "../support/python_oracle.h"
#include "core/hash.h"

namespace {

std::string ToHex(const std::string& bytes)
{
    // Two digits per byte plus room for a terminator, which the resize then drops: 16 bytes need
    // 33 characters and return 32.
    std::string out(bytes.size() * 2 + 1, '\0');
    Hash_ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
    out.resize(bytes.size() * 2);
    return out;
}

// The chunk must not be zero, or the loop would not advance. Empty data makes no update call, so
// the digest then comes from init and final alone.
std::string Md5Hex(const std::string& data, size_t chunk)
{
    Md5Context c;
    Md5_Init(&c);
    for (size_t i = 0; i < data.size(); i += chunk) Md5_Update(&c, data.data() + i, std::min(chunk, data.size() - i));
    Md5_Final(&c);
    return ToHex(std::string(reinterpret_cast<char*>(c.digest), 16));
}

std::string Sha1Hex(const std::string& data, size_t chunk)
{
    Sha1Context c;
    Sha1_Reset(&c);
    for (size_t i = 0; i < data.size(); i += chunk) Sha1_Input(&c, data.data() + i, std::min(chunk, data.size() - i));
    // The result call does the padding, so it must come before the digest is read. The word
    // returned on failure can't match a hex digest.
    if (!Sha1_Result(&c)) return "corrupted";
    uint8_t digest[20];
    Sha1_Digest(&c, digest);
    return ToHex(std::string(reinterpret_cast<char*>(digest), 20));
}

std::string Base64(const std::string& data)
{
    std::string out(Base64_EncodedSize(data.size()), '\0');
    Base64_Encode(data.data(), data.size(), out.data());
    out.resize(strlen(out.c_str()));
    return out;
}

std::string Unbase64(const std::string& text, size_t outSize)
{
    // The nonzero filler keeps unwritten bytes from passing as decoded zeros.
    std::vector<uint8_t> out(outSize + 1, 0xEE);
    size_t n = Base64_Decode(text.c_str(), outSize, out.data(), true);
    return std::string(reinterpret_cast<char*>(out.data()), n);
}

}  // namespace

TEST(Hash, rfc_test_vectors)
{
    // This CRC leaves out the usual final inversion: the common value for "abc" is 352441C2, and
    // its complement is CADBBE3D. Empty and null input therefore give the all-ones start value.
    EXPECT_EQ(Crc32_String("abc"), 0xCADBBE3Du);
    EXPECT_EQ(Crc32_String(""), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_String(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(Crc32_Bytes("abc", 3), 0xCADBBE3Du);

    struct Vector { const char* input; const char* md5; const char* sha1; };
    const Vector vectors[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a", "50abf5706a150990a08b2c5ea40fa0e585554732"},
    };
    for (const Vector& v : vectors) {
        EXPECT_EQ(Md5Hex(v.input, 1000), v.md5) << v.input;
        EXPECT_EQ(Sha1Hex(v.input, 1000), v.sha1) << v.input;
        // Seven does not divide the 64 byte block, so for the 80 byte input the tenth chunk, bytes
        // 63 to 69, straddles the block edge.
        EXPECT_EQ(Md5Hex(v.input, 7), v.md5) << v.input;
        EXPECT_EQ(Sha1Hex(v.input, 7), v.sha1) << v.input;
    }
    // RFC 3174 test 3: a million "a".
    EXPECT_EQ(Sha1Hex(std::string(1000000, 'a'), 4096), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");

    // The lengths cover the three remainders modulo 3, which end in two, one or no padding signs.
    const char* base64[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                               {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"}};
    for (auto& pair : base64) {
        EXPECT_EQ(Base64(pair[0]), pair[1]);
        EXPECT_EQ(Unbase64(pair[1], 64), pair[0]);
    }
}

TEST(Hash, sha1_context_after_result)
{
    Sha1Context c;
    Sha1_Reset(&c);
    Sha1_Input(&c, "abc", 3);
    ASSERT_TRUE(Sha1_Result(&c));
    ASSERT_TRUE(Sha1_Result(&c));   // no second padding
    uint8_t digest[20];
    Sha1_Digest(&c, digest);
    char hex[41];
    Hash_ToHex(digest, 20, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Input after the result marks the context as corrupted, and asking for the result again then
    // fails.
    Sha1_Input(&c, "x", 1);
    EXPECT_TRUE(c.corrupted);
    EXPECT_FALSE(Sha1_Result(&c));
}

TEST(Hash, base64_decoding_stops_and_respects_the_out_size)
{
    EXPECT_EQ(Unbase64("YWJj=YWJj", 64), "abc");
    EXPECT_EQ(Unbase64("YWJj YWJj", 64), "abc");
    EXPECT_EQ(Unbase64("YWJjZGVm", 4), "abc");   // at most out size - 1 bytes
    std::vector<uint8_t> out(4, 0xEE);
    EXPECT_EQ(Base64_Decode("YWJjZGVm", 4, out.data(), true), 3u);
    EXPECT_EQ(out[3], 0);
    // A size of 1 leaves room for the terminator alone, so nothing is decoded.
    EXPECT_EQ(Base64_Decode("YWJjZGVm", 1, out.data(), true), 0u);
}

TEST(Hash, agree_with_python_on_random_inputs)
{
    // The fixed seed makes a failure repeatable.
    std::mt19937 rng(1234);
    std::vector<std::string> inputs;
    for (int i = 0; i < 200; ++i) {
        std::string s(rng() % 301, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        inputs.push_back(s);
    }
    inputs.push_back(std::string(300, '\0'));
    std::string script = "import zlib, hashlib, base64\nfor h in [\n";
    for (const std::string& s : inputs) script += "'" + ToHex(s) + "',\n";
    // The XOR undoes zlib's final inversion, and the dash stands for empty Base64 so that the line
    // still splits into four fields.
    script += "]:\n    b = bytes.fromhex(h)\n"
              "    print('%08x' % (zlib.crc32(b) ^ 0xFFFFFFFF), hashlib.md5(b).hexdigest(),"
              " hashlib.sha1(b).hexdigest(), base64.b64encode(b).decode() or '-')\n";
    std::vector<std::string> lines = Python_Run(script);
    ASSERT_EQ(lines.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string& s = inputs[i];
        std::vector<std::string> want = Fields(lines[i]);
        ASSERT_EQ(want.size(), 4u);
        char crc[9];
        snprintf(crc, sizeof crc, "%08x", Crc32_Bytes(s.data(), s.size()));
        EXPECT_EQ(crc, want[0]) << i;
        EXPECT_EQ(Md5Hex(s, 64), want[1]) << i;
        EXPECT_EQ(Sha1Hex(s, 13), want[2]) << i;
        std::string b64 = Base64(s);
        EXPECT_EQ(b64.empty() ? "-" : b64, want[3]) << i;
        EXPECT_EQ(Unbase64(b64, b64.size() * 3 / 4 + 4), s) << i;   // base64_decode's out size
    }
}
