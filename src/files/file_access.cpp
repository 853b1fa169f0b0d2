#include "files/file_access.h"

// not built yet: the file-access policy (bundle folder, save area, allow list) replaces these
// bodies; until then no file is found.
uint8_t* LoadSave_ReadSaveFile(const char*, int64_t* outSize) { *outSize = 0; return nullptr; }
uint8_t* LoadSave_ReadBundleFile(const char*, int64_t* outSize) { *outSize = 0; return nullptr; }
bool LoadSave_SaveFileExists(const char*) { return false; }
bool LoadSave_BundleFileExists(const char*) { return false; }
