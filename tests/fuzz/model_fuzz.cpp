// libFuzzer target: 3-D model files (d3d_model_load) load or are refused without a memory
// fault, what loaded replays into recorders on the null device, and the text it saves loads back
// into a model that saves the same text again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/graphics_3d_model.h"
#include "graphics/graphics_recorder.h"
#include "graphics/null/null_device.h"
#include "script/errors.h"

namespace {

gfx::NullDevice* s_device = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Error_SetTrap([](const char*) {});
    s_device = new gfx::NullDevice();
    if (!GR_D3D_InitWithDevice(s_device, 640, 480, 0) || !Start_Frame()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Model_DestroyAll();
    GraphicsRecorder_SetActive(nullptr);
    s_device->ClearLog();
    // An exact-size copy: a read past the file's end is a read past this block.
    char* copy = static_cast<char*>(malloc(size ? size : 1));
    if (size) memcpy(copy, data, size);
    int m = Model_Create();
    bool loaded = Model_LoadText(m, copy, size);
    free(copy);
    if (!loaded && Model_CommandCount(m) != 0) abort();
    // Replayed twice with texture -1, the second time under another draw colour (a recolour).
    Draw_SetColour(0xFFFFFF);
    Model_Draw(m, 0, 0, 0, -1);
    Draw_SetColour(0x000000);
    Model_Draw(m, 1, 2, 3, -1);
    if (GraphicsRecorder_Active()) abort();
    std::string text = Model_SaveText(m);
    int back = Model_Create();
    if (!Model_LoadText(back, text.data(), text.size())) abort();
    if (Model_CommandCount(back) != Model_CommandCount(m)) abort();
    // Saving kept every value at what the file can hold: from there the trip is exact.
    if (Model_SaveText(back) != text) abort();
    return 0;
}
