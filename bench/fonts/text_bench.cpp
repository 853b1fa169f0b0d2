// Text quads and line splitting: the per-frame cost of drawing and measuring text.
#include <benchmark/benchmark.h>
#include <string>
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/text.h"

namespace {

// Times text drawing and wrapped-height measurement with no renderer: the sink accepts each quad
// and only counts it. A drawing benchmark points g_GlyphSink at its local sink, draws in the loop,
// then clears the pointer before that sink goes out of scope.
struct CountingSink : GlyphSink {
    int64_t quads = 0;
    bool Quad(D3DTexture*, const GlyphQuad&) override
    {
        ++quads;
        return true;
    }
};

const char* kParagraph =
    "The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs. "
    "How vexingly quick daft zebras jump!#Sphinx of black quartz, judge my vow.";

void BM_DrawTextDefaultFont(benchmark::State& state)
{
    CountingSink sink;
    g_GlyphSink = &sink;
    Text_SetFont(-1);
    for (auto _ : state) Text_Draw(10, 10, kParagraph, -1, -1);
    // The sink has counted over all iterations, so the total is not multiplied by them again.
    state.SetItemsProcessed(sink.quads);
    g_GlyphSink = nullptr;
}
BENCHMARK(BM_DrawTextDefaultFont);

void BM_DrawTextTransformedColour(benchmark::State& state)
{
    CountingSink sink;
    g_GlyphSink = &sink;
    Text_SetFont(-1);
    for (auto _ : state) Text_DrawTransformedColour(10, 10, kParagraph, -1, 200, 1.5f, 1.5f, 30.0f, 255, 65280, 16711680, 0, 1.0f);
    state.SetItemsProcessed(sink.quads);
    g_GlyphSink = nullptr;
}
BENCHMARK(BM_DrawTextTransformedColour);

void BM_WrappedHeight(benchmark::State& state)
{
    Text_SetFont(-1);
    std::string text;
    for (int k = 0; k < 20; ++k) text += kParagraph;
    // The text is built beforehand, so only measuring is timed, at a width of 80 or 400.
    for (auto _ : state) benchmark::DoNotOptimize(Text_Height(text.c_str(), -1, int(state.range(0))));
}
BENCHMARK(BM_WrappedHeight)->Arg(80)->Arg(400);

}  // namespace

BENCHMARK_MAIN();
