/*
 * Finds, reads and decodes image files for loaders, trying a signature match before falling back
 * to PNG, and packs the outcome of a load into a map.
 */
#include "assets/image_files.h"
#include <string>
#include "core/ds_map.h"
#include "files/file_access.h"
#include "graphics/image_decode.h"

bool ImageFile_Exists(const char* name) { return name && !Path_ResolveExisting(name).empty(); }

uint8_t* ImageFile_Read(const char* name, int64_t* size)
{
    std::string resolved = name ? Path_ResolveExisting(name) : std::string();
    return resolved.empty() ? nullptr : LoadSave_ReadFile(resolved, size);
}

bool Image_SniffKnown(const uint8_t* bytes, size_t size) { return Image_Sniff(bytes, size) != IMAGE_UNKNOWN; }

bool Image_DecodeBySignature(const uint8_t* bytes, size_t size, DecodedImage* out)
{
    // The signature is sniffed once, so a JPEG whose reader fails skips the GIF test and is next
    // tried as PNG, after the output has been reset.
    ImageFileFormat kind = Image_Sniff(bytes, size);
    if (kind == IMAGE_JPG && ReadJPEG(bytes, size, out)) return true;
    if (kind == IMAGE_GIF && ReadGIF(bytes, size, out)) return true;
    *out = DecodedImage{};
    return ReadPNG(bytes, size, out);
}

int32_t ImageLoaded_Map(const char* url, int32_t index, int32_t httpStatus, bool decoded)
{
    int32_t map = DsMap_Create();
    DsMap_AddString(map, "filename", url ? url : "");
    DsMap_AddReal(map, "id", index);
    DsMap_AddReal(map, "http_status", httpStatus);
    DsMap_AddReal(map, "status", decoded ? 0 : -1);
    return map;
}
