// The byte scrambling of the skeleton and atlas texts inside game data. Byte i is stored as the
// plain byte plus k_i (mod 256), k_0 = kSkeletonKeyStart, k_(i+1) = k_i * (k_i + 1) mod 256;
// every text starts from k_0 again. mkgame and the loader share these.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t kSkeletonKeyStart = 0x5B;

inline void Skeleton_Scramble(uint8_t* bytes, size_t length, bool unscramble)
{
    uint8_t k = kSkeletonKeyStart;
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = unscramble ? uint8_t(bytes[i] - k) : uint8_t(bytes[i] + k);
        k = uint8_t(k * (k + 1));
    }
}
