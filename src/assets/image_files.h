// What the sprite and background loaders share: finding and reading an image file through the
// file-access policy, decoding by signature, and the map of the image-loaded event.
#pragma once
#include <cstddef>
#include <cstdint>

struct DecodedImage;

// The async event that URL image loads post.
constexpr int ASYNC_EVENT_IMAGE_LOADED = 60;

// Whether the name exists in the save area or the bundle (a name the policy refuses does not).
bool ImageFile_Exists(const char* name);
// The whole file (save area first, then the bundle), engine-allocated (MemFree); null when
// nothing could be read.
uint8_t* ImageFile_Read(const char* name, int64_t* size);
// Whether the bytes start as a JPEG, a GIF or a PNG.
bool Image_SniffKnown(const uint8_t* bytes, size_t size);
// JPEG when the bytes say so, then GIF when they say so, then PNG whatever they say.
bool Image_DecodeBySignature(const uint8_t* bytes, size_t size, DecodedImage* out);
// {"filename", "id", "http_status", "status"}: status 0 only for an HTTP 200 whose image decoded.
int32_t ImageLoaded_Map(const char* url, int32_t index, int32_t httpStatus, bool decoded);
