/*
 * Compares the random generator and the built-ins on top of it with Python scripts that compute
 * the same sequences independently, and checks ranges and extreme bounds. The generator's state is
 * one global, and a draw advances it, so the number and order of calls matter as much as their
 * arguments. The fixture puts that state back after a test. Tests that call built-ins by name
 * first register them and free the function table at the end.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include "../support/python_oracle.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/random.h"

namespace {

// The published WELL512a (Panneton, L'Ecuyer, Matsumoto) in its own macro form, seeded by the
// engine's rule, printed as the first outputs for a few seeds and both tempering masks.
const char* kWellReference = R"PY(
M = 0xFFFFFFFF
def seeded(seed):
    x, s = seed, []
    for _ in range(16):
        x = (((x * 214013 + 2531011) & M) >> 16) & 0x7FFF
        s.append(x)
    return s
def well(seed, mask, n):
    S, i, out = seeded(seed), 0, []
    for _ in range(n):
        z0 = S[(i + 15) & 15]
        z1 = (S[i] ^ (S[i] << 16) & M) ^ (S[(i + 13) & 15] ^ (S[(i + 13) & 15] << 15) & M)
        v = S[(i + 9) & 15]
        z2 = v ^ (v >> 11)
        S[i] = z1 ^ z2
        S[(i + 15) & 15] = ((z0 ^ (z0 << 2)) ^ (z1 ^ (z1 << 18)) ^ (z2 << 28) ^ (S[i] ^ ((S[i] << 5) & mask))) & M
        i = (i + 15) & 15
        out.append(S[i])
    return out
for seed in [0, 1, 2101988, 0xFFFFFFFF, 123456789]:
    for mask in [0xDA442D24, 0xDA442D20]:
        print(seed, mask, ' '.join(str(v) for v in well(seed, mask, 40)))
x = 7
print(' '.join(str(((x := (x * 214013 + 2531011) & M) >> 16) & 0x7FFF) for _ in range(20)))
)PY";

// Copies the whole state, seed, words, index and mask included, so a test may reseed or switch the
// mask without affecting the next one.
struct RandomFixture : ::testing::Test {
    RandomState saved{};
    void SetUp() override { saved = g_Random; }
    void TearDown() override { g_Random = saved; }
};

// Looks a built-in up by name, copies the arguments into a local array with room for eight, and
// returns the result's real field without looking at its kind, so it suits numeric built-ins.
double CallReal(const char* name, std::initializer_list<RValue> args)
{
    int id = Function_FindBuiltin(name);
    EXPECT_GE(id, 0) << name;
    RValue argv[8];
    int argc = 0;
    for (const RValue& a : args) argv[argc++] = a;
    RValue result = Value_Undefined();
    Function_Call(id, result, nullptr, nullptr, argc, argv);
    return result.real;
}

}  // namespace

TEST_F(RandomFixture, well512a_matches_the_published_algorithm)
{
    std::vector<std::string> lines = Python_Run(kWellReference);
    // Five seeds times two masks, plus a last line for the C-style generator.
    ASSERT_EQ(lines.size(), 11u);
    for (size_t l = 0; l < 10; ++l) {
        std::vector<std::string> f = Fields(lines[l]);
        // Seed, mask and 40 outputs.
        ASSERT_EQ(f.size(), 42u);
        Random_Seed(static_cast<uint32_t>(std::stoul(f[0])));
        g_Random.mask = static_cast<uint32_t>(std::stoul(f[1]));
        for (size_t k = 2; k < f.size(); ++k) EXPECT_EQ(Random_Next(), std::stoul(f[k])) << lines[l].substr(0, 30) << " #" << k - 2;
    }
    std::vector<std::string> lcg = Fields(lines[10]);
    // This generator carries its full 32 bit state from step to step, while the seeding rule in
    // the script feeds back the shortened 15 bit value. From 7 the first state is 4029102, and
    // shifted right by 16 that gives 61.
    CRandom_Seed(7);
    for (const std::string& v : lcg) EXPECT_EQ(CRandom_Next(), std::stoi(v));
}

TEST_F(RandomFixture, seeding_with_zero_is_the_start_state)
{
    RandomState start = g_Random;
    Random_Seed(0);
    // From seed 0 the first step leaves 2531011, and shifted right by 16 that is 38.
    EXPECT_EQ(g_Random.words[0], 38u);
    // The seeding rule keeps 15 bits, so no word can exceed 32767.
    for (uint32_t w : g_Random.words) EXPECT_LE(w, 32767u);
    EXPECT_EQ(g_Random.index, 0u);
    EXPECT_EQ(start.mask, RANDOM_MASK_CURRENT);
    // Drawing, reseeding and drawing again shows that a seed rewinds the words and the index, not
    // just the stored seed.
    uint32_t first = Random_Next();
    Random_Seed(0);
    EXPECT_EQ(Random_Next(), first);
}

TEST_F(RandomFixture, the_old_mask_is_kept_but_cannot_change_a_draw)
{
    // The two masks differ only in bit 2, and the tempering applies them to a word shifted left
    // by 5, so the draws are the same under both; the switch is kept as the flag it is.
    Random_Seed(99);
    RandomState before = g_Random;
    std::vector<uint32_t> current;
    for (int i = 0; i < 1000; ++i) current.push_back(Random_Next());
    // Goes back to the state before the first run, so both masks work on the same words.
    g_Random = before;
    Random_UseOldVersion(true);
    EXPECT_EQ(g_Random.mask, RANDOM_MASK_OLD);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Random_Next(), current[i]) << i;
    Random_UseOldVersion(false);
    EXPECT_EQ(g_Random.mask, RANDOM_MASK_CURRENT);
}

TEST_F(RandomFixture, builtins_stay_in_their_ranges)
{
    Function_FreeAll();
    Builtins_RegisterAll();
    std::set<double> seen;
    for (int i = 0; i < 300; ++i) {
        // The bound itself can be drawn and may be negative: 0 leaves one value, 1 gives two, and
        // -2 gives 0, -1 or -2.
        EXPECT_EQ(CallReal("irandom", {Value_Real(0)}), 0.0);
        double one = CallReal("irandom", {Value_Real(1)});
        EXPECT_TRUE(one == 0 || one == 1);
        double neg = CallReal("irandom", {Value_Real(-2)});
        EXPECT_TRUE(neg == 0 || neg == -1 || neg == -2) << neg;
        // The bounds are given in both orders and must yield the same range of 3 to 5.
        double r1 = CallReal("irandom_range", {Value_Real(5), Value_Real(3)});
        double r2 = CallReal("irandom_range", {Value_Real(3), Value_Real(5)});
        EXPECT_TRUE(r1 >= 3 && r1 <= 5 && r1 == (int)r1);
        EXPECT_TRUE(r2 >= 3 && r2 <= 5 && r2 == (int)r2);
        seen.insert(r1);
        double range = CallReal("random_range", {Value_Real(10), Value_Real(5)});
        EXPECT_TRUE(range >= 5 && range < 10);
        double x = CallReal("random", {Value_Real(3)});
        EXPECT_TRUE(x >= 0 && x < 3);
    }
    // The values 3, 4 and 5 must all turn up; in 300 draws the chance of missing one is
    // negligible.
    EXPECT_EQ(seen.size(), 3u);
    // Extreme bounds keep a defined result.
    double wide = CallReal("irandom_range", {Value_Int64(INT64_MIN), Value_Int64(INT64_MAX)});
    EXPECT_FALSE(std::isnan(wide));
    Function_FreeAll();
}

TEST_F(RandomFixture, random_range_stays_below_its_upper_bound_at_the_extremes)
{
    Function_FreeAll();
    Builtins_RegisterAll();
    struct Case { double a, b; };
    // The span of the first pair is 3.4e308, above the largest double. Near 1e16 doubles lie 2
    // apart, so low plus a fraction of the span can round up to the excluded bound; the low bound
    // is then the only valid answer.
    const Case cases[] = {
        {-1.7e308, 1.7e308},                                    // the span overflows
        {1.7976931348623157e308, -1.7976931348623157e308},     // the same, reversed
        {1e16, 1e16 + 2},                                       // one step apart: sums round up
        {-1e16 - 2, -1e16},
    };
    for (const Case& c : cases) {
        double low = std::min(c.a, c.b), high = std::max(c.a, c.b);
        for (int i = 0; i < 200; ++i) {
            double r = CallReal("random_range", {Value_Real(c.a), Value_Real(c.b)});
            ASSERT_TRUE(r >= low && r < high) << c.a << " " << c.b << " gave " << r;
        }
    }
    Function_FreeAll();
}

TEST_F(RandomFixture, seed_builtins_and_choose)
{
    Function_FreeAll();
    Builtins_RegisterAll();
    // -1 is kept as its 32 bit pattern and read back unsigned.
    CallReal("random_set_seed", {Value_Real(-1)});
    EXPECT_EQ(CallReal("random_get_seed", {}), 4294967295.0);

    RValue result = Value_Undefined();
    Function_Call(Function_FindBuiltin("choose"), result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.kind, VALUE_REAL);
    EXPECT_EQ(result.real, 0.0);
    RValue text = Value_Undefined();
    Value_SetString(text, "only");
    Function_Call(Function_FindBuiltin("choose"), result, nullptr, nullptr, 1, &text);
    // The chosen string is shared, not copied: two references, one in the argument and one in the
    // result, so both must be released.
    EXPECT_EQ(result.str, text.str);
    EXPECT_EQ(text.str->refCount, 2);
    Value_Release(result);
    Value_Release(text);

    double seed = CallReal("randomize", {});
    // Goes through the signed type first, because converting a negative double straight to
    // unsigned is undefined.
    EXPECT_EQ(static_cast<uint32_t>(static_cast<int32_t>(seed)), g_Random.seed);
    // The clock's high and low halves add up to 0x00010003, and the two XORs turn that into
    // 0x00030002.
    EXPECT_EQ(Random_SeedFromClock(0x0000000100010002ull), (1u + 0x00010002u) ^ 0x0001u ^ 0x00020000u);
    Function_FreeAll();
}

namespace {

// The built-ins as the generator's text composes them: reals from one draw times 2^-32, 64-bit
// integers from a low then a high draw, irandom and irandom_range over |span| + 1 values, and
// choose through Random_Int of the count. Each line is the draw sequence for one seed; the calls
// cycle through the bounds below, zero and negative ones included.
const char* kBuiltinReference = R"PY(
import math
M = 0xFFFFFFFF
class Well:
    def __init__(self, seed):
        x, self.S, self.i = seed, [], 0
        for _ in range(16):
            x = (((x * 214013 + 2531011) & M) >> 16) & 0x7FFF
            self.S.append(x)
    def next(self):
        S, i = self.S, self.i
        a, c = S[i], S[(i + 13) & 15]
        b = (a ^ c ^ (a << 16) ^ (c << 15)) & M
        c = S[(i + 9) & 15]; c ^= c >> 11
        a = S[i] = b ^ c
        d = (a ^ ((a << 5) & 0xDA442D24)) & M
        i = self.i = (i + 15) & 15
        a = S[i]
        S[i] = (a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28)) & M
        return S[i]
    def unit(self): return self.next() * 2.0 ** -32
    def int64(self, n):
        lo = self.next(); hi = self.next()
        r = ((hi & 0x7FFFFFFF) << 32) | lo
        s = -1 if n < 0 else 1
        return s * (r % (s * n))
X = [0, 1, -1, -2, 5, 1000000, -7, 3.6, 2.5, -2.5, 0.4, -0.6]
for seed in [0, 1, 42, 0xFFFFFFFF, 2101988]:
    g, out = Well(seed), []
    for k in range(120):
        x, y = X[k % 12], X[(k * 7 + 3) % 12]
        a, b = int(x), int(y)
        out.append(g.int64(a + 1 if a >= 0 else a - 1))
        out.append(g.int64(abs(b - a) + 1) + min(a, b))
        out.append(g.unit() * x)
        out.append(g.unit() * (max(x, y) - min(x, y)) + min(x, y))
        out.append(10 * (g.next() % (1 + k % 5)))
    print(seed, ' '.join(repr(float(v)) for v in out))
)PY";

}  // namespace

TEST_F(RandomFixture, builtins_draw_the_sequence_of_the_generator_text)
{
    Function_FreeAll();
    Builtins_RegisterAll();
    // Must match the script's X in values and order, since both sides pick their arguments by the
    // same index formulas.
    const double X[] = {0, 1, -1, -2, 5, 1000000, -7, 3.6, 2.5, -2.5, 0.4, -0.6};
    std::vector<std::string> lines = Python_Run(kBuiltinReference);
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& line : lines) {
        std::vector<std::string> f = Fields(line);
        ASSERT_EQ(f.size(), 1u + 120 * 5);
        // The seed passes through a signed value, so 4294967295 is handed over as -1 with the same
        // bits.
        CallReal("random_set_seed", {Value_Real(double(static_cast<int32_t>(std::stoul(f[0]))))});
        size_t at = 1;
        for (int k = 0; k < 120; ++k) {
            // At k = 0 this gives x = 0 and y = -2, so irandom_range picks from three values, -2
            // to 0.
            double x = X[k % 12], y = X[(k * 7 + 3) % 12];
            RValue choices[5];
            // The choices are ten times their index, so the result shows which index was drawn, as
            // in the script.
            for (int i = 0; i < 5; ++i) choices[i] = Value_Real(i * 10);
            RValue chosen = Value_Undefined();
            // A braced list is evaluated from left to right, so the five calls draw in the
            // script's order. The comma expression runs choose first and then yields its result;
            // at k = 7 it has three choices.
            const double got[] = {
                CallReal("irandom", {Value_Real(x)}),
                CallReal("irandom_range", {Value_Real(x), Value_Real(y)}),
                CallReal("random", {Value_Real(x)}),
                CallReal("random_range", {Value_Real(x), Value_Real(y)}),
                (Function_Call(Function_FindBuiltin("choose"), chosen, nullptr, nullptr, 1 + k % 5, choices), chosen.real),
            };
            // The script prints enough digits to restore the exact double, so equality is the
            // right test. The first mismatch stops the test, as one extra or missing draw would
            // shift the values after it. The index has already moved on when the message is built,
            // hence the 2: the first value reports #0, irandom.
            for (double g : got) ASSERT_EQ(g, std::stod(f[at++])) << "seed " << f[0] << " call " << k << " #" << (at - 2) % 5;
        }
    }
    Function_FreeAll();
}
