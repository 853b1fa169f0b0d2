// What one piece of work takes at its peak, whatever the process held before it: the kernel's
// high-water mark of resident memory is set back to what is resident now, and read afterwards.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace peak_memory {

// Under a sanitizer the process also holds the sanitizer's shadow of every byte it touches, so
// its peak says nothing about what the engine itself took.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
constexpr bool kMeaningful = false;
#else
constexpr bool kMeaningful = true;
#endif
#else
constexpr bool kMeaningful = true;
#endif

// A "Vm...:" line of /proc/self/status in bytes, -1 when absent.
inline int64_t StatusBytes(const char* key)
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    int64_t bytes = -1;
    const size_t length = strlen(key);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, length) == 0) bytes = int64_t(atoll(line + length)) * 1024;
    fclose(f);
    return bytes;
}

// Starts a measurement: false when the kernel cannot set the mark back, or under a sanitizer.
inline bool Reset()
{
    if (!kMeaningful) return false;
    FILE* f = fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool written = fputs("5", f) >= 0;
    return fclose(f) == 0 && written;
}

inline int64_t Resident() { return StatusBytes("VmRSS:"); }
inline int64_t Peak() { return StatusBytes("VmHWM:"); }

}  // namespace peak_memory
