// The file-access policy's whole-file helpers: every loader and writer goes through these.
#pragma once
#include <cstdint>

// Engine-allocated block with the whole file (free with MemFree), or null when it does not open.
uint8_t* LoadSave_ReadSaveFile(const char* name, int64_t* outSize);
uint8_t* LoadSave_ReadBundleFile(const char* name, int64_t* outSize);
bool LoadSave_SaveFileExists(const char* name);
bool LoadSave_BundleFileExists(const char* name);
