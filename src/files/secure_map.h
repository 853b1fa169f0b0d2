// Machine-bound map files (ds_map_secure_save / ds_map_secure_load). The map's JSON text is
// sealed with an authenticated cipher (libsodium's secretbox) under a random key made on the
// first save and kept in a 0600 file in the save area, so a file from another install, or any
// edited byte, does not load.
//
// File layout: the magic "MVSM", a version byte (1), a 24-byte nonce, then the secretbox
// (16-byte tag and the encrypted JSON text).
#pragma once
#include <cstdint>
#include <string>

constexpr char SECURE_MAP_MAGIC[4] = {'M', 'V', 'S', 'M'};
constexpr uint8_t SECURE_MAP_VERSION = 1;
// The key file's name in the save area.
constexpr char SECURE_MAP_KEY_FILE[] = ".secure_map.key";

// 0 when the file was written, -1 when nothing was written (a refused name, no save area, no
// key). An index without a map is saved as an empty map.
int32_t SecureMap_Save(int32_t mapIndex, const char* name);
// The index of a new map holding the file's pairs, or -1 (missing, foreign, damaged file).
int32_t SecureMap_Load(const char* name);
// The key file's full path; empty while no save area is known.
std::string SecureMap_KeyPath();
