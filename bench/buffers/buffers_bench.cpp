// One million typed writes and reads (u8, s32, f64, string) on a buffer_grow, beside a plain
// memcpy loop of the same bytes into a std::vector.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>
#include "files/buffer.h"
#include "support/ratio_reporter.h"

namespace {

// Writes a million small items of four alternating kinds and reads them back, once through
// Buffer_Standard and once through a byte vector. Item i uses entry i & 3 of a table in both
// passes, so reading has to follow the writing order to find each item at its place. Every
// iteration starts with a fresh 1024-byte container, so the cost of growing is measured too.
constexpr int kItems = 1000000;
const int kTypes[4] = {BUFFER_U8, BUFFER_S32, BUFFER_F64, BUFFER_STRING};

void BM_BufferTypedWriteRead(benchmark::State& state)
{
    RValue text = Value_Undefined();
    Value_SetString(text, "item");
    for (auto _ : state) {
        Buffer_Standard buffer(1024, BUFFER_GROW, 1);
        for (int i = 0; i < kItems; ++i) {
            int type = kTypes[i & 3];
            buffer.Write(type, type == BUFFER_STRING ? text : Value_Real(i));
        }
        buffer.Seek(0, 0);
        RValue out = Value_Undefined();
        double sum = 0;
        for (int i = 0; i < kItems; ++i) {
            buffer.Read(kTypes[i & 3], out);
            if (Value_Kind(out) == VALUE_REAL) sum += out.real;
        }
        // The last index, 999,999, has i & 3 = 3, so out ends on a string read and is released.
        Value_Release(out);
        benchmark::DoNotOptimize(sum);
    }
    Value_Release(text);
}
BENCHMARK(BM_BufferTypedWriteRead)->Unit(benchmark::kMillisecond);

void BM_VectorMemcpy(benchmark::State& state)
{
    // The 5 is "item" with its terminator. Four items take 18 bytes, so a pass covers 4,500,000
    // bytes.
    const int sizes[4] = {1, 4, 8, 5};
    const char item[8] = {'i', 't', 'e', 'm', 0, 0, 0, 0};
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        bytes.reserve(1024);
        for (int i = 0; i < kItems; ++i) {
            size_t at = bytes.size();
            // The old size is taken first as the write offset, and data() is called after the
            // resize because growing may move the block.
            bytes.resize(at + size_t(sizes[i & 3]));
            memcpy(bytes.data() + at, item, size_t(sizes[i & 3]));
        }
        size_t at = 0;
        double sum = 0;
        for (int i = 0; i < kItems; ++i) {
            uint8_t b[8];
            memcpy(b, bytes.data() + at, size_t(sizes[i & 3]));
            at += size_t(sizes[i & 3]);
            sum += b[0];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_VectorMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return Bench_RunWithRatios(argc, argv, {{"BM_BufferTypedWriteRead", "BM_VectorMemcpy"}}); }
