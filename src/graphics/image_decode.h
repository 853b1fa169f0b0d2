// Decoding of PNG, JPEG and GIF images (libpng, libjpeg, giflib) into 32-bit pixels in the
// device's A8R8G8B8 byte order (B, G, R, A), rows top-down: the image loading that D3DX did.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The most pixels an image from outside (a file, a download, game data) may have; a larger one
// is refused rather than allocated. Fuzzed headers may not ask for gigabytes.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t kMaxImagePixels = int64_t(1) << 18;
#else
constexpr int64_t kMaxImagePixels = int64_t(16384) * 16384;
#endif

struct DecodedImage {
    int width = 0, height = 0;
    int bitsPerPixel = 32;  // the file's depth, for the image information
    std::vector<uint8_t> bgra;
};

enum ImageFileFormat : int { IMAGE_UNKNOWN = -1, IMAGE_PNG = 3, IMAGE_JPG = 1, IMAGE_GIF = 5 };

// One decoder each; the state lives only for the call. False, with nothing decoded, for data
// that is not a whole image of that format (never reads past size). A failed PNG has width and
// height -1. 16-bit samples keep their high byte; no gamma conversion is made. A CMYK JPEG
// comes back opaque RGB. A GIF gives its first frame, at its own position and through its own
// colour table, over the logical screen (transparent outside the frame).
bool ReadPNG(const uint8_t* data, size_t size, DecodedImage* out);
bool ReadJPEG(const uint8_t* data, size_t size, DecodedImage* out);
bool ReadGIF(const uint8_t* data, size_t size, DecodedImage* out);

ImageFileFormat Image_Sniff(const uint8_t* data, size_t size);
// False for data that is not a whole image of a known format (never reads past size).
bool Image_Decode(const uint8_t* data, size_t size, DecodedImage* out);
// Width and height from a PNG header; false when the data is not a PNG.
bool PNG_GetSize(const uint8_t* data, size_t size, int* width, int* height);
