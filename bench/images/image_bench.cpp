// Image decoding and the ellipse gradient, each beside a baseline in the same run: the PNG
// decoder beside libpng's simplified reader (what the engine used before, with its gamma
// conversion), and the ellipse gradient by bisection beside painting every ring over the image.
#include <benchmark/benchmark.h>
#include <png.h>
#include <cmath>
#include <cstdio>
#include <vector>
#include "assets/bitmap32.h"
#include "graphics/image_decode.h"
#include "support/ratio_reporter.h"

namespace {

std::vector<uint8_t> MakePNG(int size)
{
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    uint32_t seed = 7;
    for (size_t i = 0; i < rgba.size(); ++i) {
        seed = seed * 214013 + 2531011;
        // Smooth gradients with some noise compress like real art rather than like random bytes.
        rgba[i] = uint8_t((i / 4 % size) + (seed >> 28));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = uint32_t(size);
    image.height = uint32_t(size);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t bytes = 0;
    png_image_write_to_memory(&image, nullptr, &bytes, 0, rgba.data(), 0, nullptr);
    std::vector<uint8_t> out(bytes);
    png_image_write_to_memory(&image, out.data(), &bytes, 0, rgba.data(), 0, nullptr);
    out.resize(bytes);
    return out;
}

const std::vector<uint8_t>& Png()
{
    static const std::vector<uint8_t> png = MakePNG(512);
    return png;
}

void BM_ReadPNG(benchmark::State& state)
{
    Png();  // made before the clock starts
    for (auto _ : state) {
        DecodedImage image;
        benchmark::DoNotOptimize(ReadPNG(Png().data(), Png().size(), &image));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_ReadPNG)->Unit(benchmark::kMicrosecond);

void BM_PngSimplifiedApi_Baseline(benchmark::State& state)
{
    std::vector<uint8_t> out(size_t(512) * 512 * 4);
    Png();
    for (auto _ : state) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        png_image_begin_read_from_memory(&image, Png().data(), Png().size());
        image.format = PNG_FORMAT_BGRA;
        benchmark::DoNotOptimize(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 512 * 512 * 4);
}
BENCHMARK(BM_PngSimplifiedApi_Baseline)->Unit(benchmark::kMicrosecond);

constexpr int kSide = 256;

void BM_EllipseGradient(benchmark::State& state)
{
    for (auto _ : state) {
        CBitmap32 b(kSide, kSide, 0x000000, 0xFFFFFF, 3);
        benchmark::DoNotOptimize(b.GetBits());
    }
}
BENCHMARK(BM_EllipseGradient)->Unit(benchmark::kMicrosecond);

// Every ring painted over the image in turn, as the shape is defined.
void BM_EllipseGradientRings_Baseline(benchmark::State& state)
{
    std::vector<uint32_t> img(size_t(kSide) * kSide);
    const double g = kSide / 2.0;
    for (auto _ : state) {
        for (int i = 0; i < g; ++i)
            for (int y = i; y < kSide - i; ++y)
                for (int x = i; x < kSide - i; ++x) {
                    double ex = (x - kSide / 2.0) / ((kSide - 2.0 * i) / 2.0);
                    double ey = (y - kSide / 2.0) / ((kSide - 2.0 * i) / 2.0);
                    if (ex * ex + ey * ey <= 1.0) img[size_t(y) * kSide + x] = Colour_Blend(0, 0xFFFFFF, i / g);
                }
        benchmark::DoNotOptimize(img.data());
    }
}
BENCHMARK(BM_EllipseGradientRings_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    return Bench_RunWithRatios(argc, argv, {{"BM_ReadPNG", "BM_PngSimplifiedApi_Baseline"},
                                            {"BM_EllipseGradient", "BM_EllipseGradientRings_Baseline"}});
}
