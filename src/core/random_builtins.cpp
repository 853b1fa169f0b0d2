#include <algorithm>
#include <cmath>
#include <time.h>
#include "core/args.h"
#include "core/random.h"

namespace {

void F_Random(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Value_SetReal(result, Random_Real(1.0) * Arg_GetReal(args, 0));
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    double a = Arg_GetReal(args, 0), b = Arg_GetReal(args, 1);
    double low = std::min(a, b), high = std::max(a, b);
    double unit = Random_Real(1.0);
    double span = high - low;
    // Bounds of opposite sign near the ends of the double range have a span that overflows;
    // weighting each bound instead keeps every term finite.
    double value = std::isinf(span) ? low * (1.0 - unit) + high * unit : unit * span + low;
    // A span that is small beside the bounds can round the sum up onto high itself.
    if (value >= high && high > low) value = std::nextafter(high, low);
    Value_SetReal(result, value);
}

// |x| + 1 possible values; the bound saturates at the ends of the 64-bit range.
int64_t WidenBound(int64_t x)
{
    if (x >= 0) return x == INT64_MAX ? x : x + 1;
    return x == INT64_MIN ? x : x - 1;
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Value_SetReal(result, static_cast<double>(Random_Int64(WidenBound(Arg_GetInt64(args, 0)))));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    int64_t a = Arg_GetInt64(args, 0), b = Arg_GetInt64(args, 1);
    int64_t low = std::min(a, b), high = std::max(a, b);
    // The span in unsigned arithmetic: a range wider than 63 bits is clamped, never overflowed.
    uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    int64_t n = span >= static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(span) + 1;
    Value_SetReal(result, static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(Random_Int64(n)) + static_cast<uint64_t>(low))));
}

void F_RandomUseOldVersion(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Random_UseOldVersion(Arg_GetInt32(args, 0) > 0);
    Value_SetReal(result, 0.0);
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int, RValue* args)
{
    Random_Seed(static_cast<uint32_t>(Arg_GetInt32(args, 0)));
    Value_SetReal(result, 0.0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    Value_SetReal(result, static_cast<double>(g_Random.seed));
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // The clock since start-up plus its start reading is simply the raw monotonic reading.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t micros = static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
    uint32_t seed = Random_Seed(Random_SeedFromClock(micros));
    Value_SetReal(result, static_cast<double>(static_cast<int32_t>(seed)));
}

}  // namespace

void F_Choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc <= 0) { Value_SetReal(result, 0.0); return; }
    // Through single precision and floored, as the engine always did; limited to the last.
    int k = static_cast<int>(std::floor(static_cast<float>(Random_Int(argc))));
    if (k > argc - 1) k = argc - 1;
    Value_Assign(result, args[k]);
}

const BuiltinRow g_RandomBuiltins[8] = {
    {"random", F_Random, 1, false},
    {"random_range", F_RandomRange, 2, false},
    {"irandom", F_IRandom, 1, false},
    {"irandom_range", F_IRandomRange, 2, false},
    {"random_use_old_version", F_RandomUseOldVersion, 1, false},
    {"random_set_seed", F_RandomSetSeed, 1, false},
    {"random_get_seed", F_RandomGetSeed, 0, false},
    {"randomize", F_Randomize, 0, false},
};
