// The engine's pseudo-random generator: WELL512a with a seeding rule built on the linear
// congruence x * 214013 + 2531011, and two tempering masks.
#pragma once
#include <cstdint>
#include "core/builtins.h"

constexpr uint32_t RANDOM_MASK_CURRENT = 0xDA442D24u;
constexpr uint32_t RANDOM_MASK_OLD = 0xDA442D20u;

struct RandomState {
    uint32_t words[16];
    uint32_t index;
    uint32_t mask;
    uint32_t seed;
};
extern RandomState g_Random;

uint32_t Random_Seed(uint32_t seed);
// The generator as the process starts: seeded with 0.
void Random_StartUp();
uint32_t Random_Next();
double Random_Real(double x);          // [0, x): next * 2^-32, times x unless x is exactly 1
uint32_t Random_Int(int32_t n);        // 0 .. |n| - 1; n must not be 0
int64_t Random_Int64(int64_t n);       // 0 .. |n| - 1 with the sign of n; n must not be 0
double Math_Random(double x);          // for the compiled game's native code
void Random_UseOldVersion(bool old);
// The seed randomize() would take from a clock reading in microseconds.
uint32_t Random_SeedFromClock(uint64_t micros);

// The C library's rand() of Windows: our own generator with the same LCG and RAND_MAX 32767.
void CRandom_Seed(uint32_t seed);
int CRandom_Next();

// The random built-ins, in the maths registrar's order: random, random_range, irandom,
// irandom_range, random_use_old_version, random_set_seed, random_get_seed, randomize.
extern const BuiltinRow g_RandomBuiltins[8];
void F_Choose(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
