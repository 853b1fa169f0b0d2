// libFuzzer target: image bytes from files, downloads and game data (PNG, JPEG, GIF and BMP)
// decode or are refused, never a memory fault; what decodes survives the bitmap edits.
#include <cstddef>
#include <cstdint>
#include "assets/bitmap.h"
#include "assets/bitmap32.h"
#include "files/memory_stream.h"
#include "graphics/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DecodedImage image;
    if (Image_Decode(data, size, &image)) {
        CBitmap32 bitmap(reinterpret_cast<const uint32_t*>(image.bgra.data()), image.width, image.height);
        BitmapLoader* loader = BitmapLoader_Create(bitmap.GetBits(), bitmap.GetWidth(), bitmap.GetHeight());
        if (loader) {
            IBitmap* copy = loader->CreateBitmap(0);
            CBitmap32 keyed(copy, true, true, true);
            keyed.GetOpaqueBounds();
            delete copy;
            delete loader;
        }
    }
    int w = 0, h = 0;
    PNG_GetSize(data, size, &w, &h);

    CStream stream(0);
    stream.Write(data, int64_t(size));
    stream.SetPosition(0);
    TBitmap bmp;
    if (bmp.LoadFromStream(&stream)) {
        CBitmap32 opaque(&bmp, true, true, false);
        opaque.Resize(opaque.GetWidth() / 2 + 1, opaque.GetHeight() + 1);
        TBitmap* back = opaque.ToTBitmap();
        delete back;
    }
    return 0;
}
