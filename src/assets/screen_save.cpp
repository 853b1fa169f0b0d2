#include "assets/screen_save.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "core/memory.h"
#include "files/file_access.h"
#include "graphics/display.h"
#include "graphics/readback.h"
#include "graphics/surface.h"
#include "graphics/texture_slots.h"
#include "script/errors.h"

bool Pixels_SavePng(const char* fileName, uint8_t* bgra, int width, int height, bool opaque)
{
    if (!fileName || !bgra || width <= 0 || height <= 0) return false;
    std::string path = Path_ResolveWrite(fileName);
    if (path.empty()) return false;
    // A name ending in a separator names a folder: the resolved path (without the separator)
    // would put the picture over a file of that name, or where the folder belongs. The named
    // write refuses it and says so.
    if (Path_NamesFolder(fileName)) return LoadSave_WriteFile(fileName, nullptr, 0);
    const int count = width * height;
    Pixels_SwapRedBlue(bgra, count);
    if (opaque)
        for (int i = 0; i < count; ++i) bgra[i * 4 + 3] = 255;
    // Encoded whole in memory, then saved as every game file is: a full disk or a kill while
    // writing leaves the picture that was there before.
    char* bytes = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&bytes, &size);
    bool ok = memory && write_png_stream(memory, bgra, width, height);
    ok = ok && LoadSave_WriteResolved(path, bytes, int64_t(size));
    free(bytes);
    return ok;
}

void Command_SaveScreenPart(const char* fileName, int x, int y, int width, int height)
{
    const int bw = g_GR.backBufferWidth, bh = g_GR.backBufferHeight;
    // In 64 bits: a position near the 32-bit limit must not wrap a negative width positive.
    int64_t w = width, h = height;
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    w = std::min<int64_t>(w, int64_t(bw) - x);
    h = std::min<int64_t>(h, int64_t(bh) - y);
    if (w <= 0 || h <= 0) return;
    width = int(w), height = int(h);
    uint8_t* pixels = GR_ReadScreenPixels(bw, bh, x, y, &width, &height);
    if (!pixels) return;
    Pixels_SavePng(fileName, pixels, width, height, true);
    MemFree(pixels);
}

void Command_SaveScreen(const char* fileName)
{
    if (!fileName || !*fileName) return Error_Report("Trying to save screen to empty image file name.", false);
    Command_SaveScreenPart(fileName, 0, 0, g_GR.backBufferWidth, g_GR.backBufferHeight);
}

bool Surface_SavePart(int surface, const char* fileName, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0) return false;
    uint8_t* pixels =
        GR_ReadTexturePixels(Texture_GetD3DTexture(Surface_GetTexture(surface)), x, y, width, height);
    if (!pixels) return false;
    bool ok = Pixels_SavePng(fileName, pixels, width, height, false);
    MemFree(pixels);
    return ok;
}
