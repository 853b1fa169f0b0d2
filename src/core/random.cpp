/*
 * Draws pseudo-random numbers from one shared state, g_Random, which Random_Next advances one step
 * at a time. The real and integer functions scale or reduce what it returns, so a call to one of
 * them shifts the sequence the others see. Seeding refills the words and the index but leaves the
 * tempering mask alone; only Random_StartUp and Random_UseOldVersion set it. CRandom_Next runs on
 * its own separate state.
 */
#include "core/random.h"
#include <cmath>

namespace {

// Each word feeds the next after masking, so every word holds 15 bits.
constexpr void FillState(RandomState& state, uint32_t seed)
{
    uint32_t x = seed;
    for (uint32_t& word : state.words) {
        // Seed 0 gives 2531011 >> 16 = 38 as the first word, and 38 then feeds the second.
        x = ((x * 214013u + 2531011u) >> 16) & 0x7FFFu;
        word = x;
    }
    state.index = 0;
    state.seed = seed;
}

constexpr RandomState SeededWithZero()
{
    RandomState state{{}, 0, RANDOM_MASK_CURRENT, 0};
    FillState(state, 0);
    return state;
}

}  // namespace

// Seeded with 0 before anything runs: every run draws the same sequence until reseeded.
RandomState g_Random = SeededWithZero();

void Random_StartUp() { g_Random = SeededWithZero(); }

uint32_t Random_Seed(uint32_t seed)
{
    FillState(g_Random, seed);
    return seed;
}

uint32_t Random_Next()
{
    uint32_t* s = g_Random.words;
    uint32_t i = g_Random.index;
    uint32_t a = s[i];
    uint32_t c = s[(i + 13) & 15];
    uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = s[(i + 9) & 15];
    c ^= c >> 11;
    a = s[i] = b ^ c;
    uint32_t d = a ^ ((a << 5) & g_Random.mask);
    // Steps the index back by one modulo 16, so 0 goes to 15.
    i = (i + 15) & 15;
    a = s[i];
    s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    g_Random.index = i;
    return s[i];
}

double Random_Real(double x)
{
    double unit = static_cast<double>(Random_Next()) * 0.00000000023283064365386963;
    return x == 1.0 ? unit : unit * x;
}

uint32_t Random_Int(int32_t n)
{
    // Negating in unsigned arithmetic keeps INT32_MIN defined: its bound is 2147483648.
    uint32_t bound = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    // Returns before drawing, so a zero bound leaves the sequence where it was.
    if (bound == 0) return 0;
    return Random_Next() % bound;
}

int64_t Random_Int64(int64_t n)
{
    // Both words are drawn before the zero test below, so even n = 0 moves the generator two
    // steps.
    uint64_t lo = Random_Next();
    uint64_t hi = Random_Next();
    uint64_t r = ((hi & 0x7FFFFFFFu) << 32) | lo;
    // |n| as unsigned, so that INT64_MIN does not overflow.
    uint64_t m = n < 0 ? 0ull - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    if (m == 0) return 0;
    int64_t v = static_cast<int64_t>(r % m);
    return n < 0 ? -v : v;
}

double Math_Random(double x) { return Random_Real(1.0) * x; }

void Random_UseOldVersion(bool old) { g_Random.mask = old ? RANDOM_MASK_OLD : RANDOM_MASK_CURRENT; }

uint32_t Random_SeedFromClock(uint64_t t)
{
    // A reading of 1 gives 1 ^ 0 ^ 65536 = 65537.
    uint32_t high = static_cast<uint32_t>(t >> 32), low = static_cast<uint32_t>(t);
    return (high + low) ^ static_cast<uint32_t>((t >> 16) & 0xFFFF) ^ (low << 16);
}

namespace {
uint32_t s_cRandom = 0;
}

void CRandom_Seed(uint32_t seed) { s_cRandom = seed; }

int CRandom_Next()
{
    // The full 32 bits stay in the state and only bits 16 to 30 are returned; seed 1 yields 41
    // first.
    s_cRandom = s_cRandom * 214013u + 2531011u;
    return static_cast<int>((s_cRandom >> 16) & 0x7FFF);
}
