#include "world/splash.h"
#include "core/memory.h"
#include "files/file_access.h"
#include "graphics/batch.h"
#include "graphics/d3d_texture.h"
#include "graphics/display.h"
#include "graphics/matrix.h"
#include "graphics/matrix_slots.h"
#include "graphics/render_state.h"
#include "platform/messages.h"
#include "world/command_line.h"

namespace {

constexpr const char* kSplashFile = "splash.png";

struct SplashImage {
    uint8_t* bytes = nullptr;   // the file, kept while its texture may read it
    int64_t size = 0;
    D3DTexture* texture = nullptr;
    int width = 0, height = 0;
    bool tried = false;         // read (or failed to) once: a bad file is not read again
};
SplashImage s_Splash;

void ReleaseSplash()
{
    if (s_Splash.texture) {
        Batch_ForgetTexture(s_Splash.texture);   // draws what the batch holds of it first
        D3DTexture_Free(s_Splash.texture);
    }
    MemFree(s_Splash.bytes);
    s_Splash = SplashImage();
}

// The file and its texture, made once; false when there is no usable image.
bool LoadSplash()
{
    if (!s_Splash.tried) {
        s_Splash.tried = true;
        s_Splash.bytes = LoadSave_ReadBundleFile(kSplashFile, &s_Splash.size);
        if (s_Splash.bytes && s_Splash.size > 0) {
            ImageInfo info;
            s_Splash.texture = D3DTexture_CreateFromImage(s_Splash.bytes, size_t(s_Splash.size), &info, TEXFMT_FILE);
            s_Splash.width = info.width;
            s_Splash.height = info.height;
        }
        // A file that does not decode gives no size: it is skipped like a missing one.
        if (s_Splash.texture && (s_Splash.width <= 0 || s_Splash.height <= 0)) {
            D3DTexture_Free(s_Splash.texture);
            s_Splash.texture = nullptr;
        }
    }
    return s_Splash.texture != nullptr;
}

}  // namespace

bool Splash_Available() { return LoadSave_BundleFileExists(kSplashFile); }

void Splash_Draw(int frame)
{
    if (frame < 0) {
        ReleaseSplash();
        return;
    }
    // (A missing file reads as no image.)
    if (!LoadSplash()) return;
    const float W = float(g_GR.clientWidth > 0 ? g_GR.clientWidth : 1), H = float(g_GR.clientHeight > 0 ? g_GR.clientHeight : 1);
    const float window = W / H, image = float(s_Splash.width) / float(s_Splash.height);
    // The image keeps its shape: bars on the sides of a wider window, above and below a taller one.
    float left = 0, right = W, top = 0, bottom = H;
    if (window > image) {
        const float m = (1.0f - image / window) / 2.0f;
        left = m * W;
        right = (1.0f - m) * W;
    } else if (window < image) {
        const float m = (1.0f - window / image) / 2.0f;
        top = m * H;
        bottom = (1.0f - m) * H;
    }
    Matrix projection, view, world;
    Matrix_BuildOrtho(&projection, W, -H, 1.0f, 32000.0f);
    // Window pixels: (0, 0) at the top left.
    Matrix_BuildTranslation(&view, -W / 2.0f, -H / 2.0f, 0.0f);
    Matrix_Identity(&world);
    GR_SetMatrix(MATRIX_PROJECTION, projection);
    GR_SetMatrix(MATRIX_VIEW, view);
    GR_SetMatrix(MATRIX_WORLD, world);
    auto* v = static_cast<BatchVertex*>(Batch_AllocVerts(gfx::PT_TRIANGLEFAN, s_Splash.texture, 24, 4));
    if (!v) return;
    const BatchVertex corners[4] = {
        {left, top, 1.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
        {right, top, 1.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
        {right, bottom, 1.0f, 0xFFFFFFFFu, 1.0f, 1.0f},
        {left, bottom, 1.0f, 0xFFFFFFFFu, 0.0f, 1.0f},
    };
    for (int i = 0; i < 4; ++i) v[i] = corners[i];
}

void Splash_Show()
{
    if (g_CommandLine.headless || !Splash_Available()) return;
    const bool interpolation = GR_GetTextureInterpolation();
    GR_SetTextureInterpolation(true);
    for (int frame = 0; frame < 5; ++frame) {
        Start_Frame();
        GR_Clear(0xFF000000u, 1.0f, 0, 7);
        Splash_Draw(frame);
        End_Frame(true);
        PumpMessages();
    }
    GR_SetTextureInterpolation(interpolation);
    Splash_Draw(-1);
}
