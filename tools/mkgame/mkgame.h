// The game-data writer behind tools/mkgame: a JSON description in, a FORM container out.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Builds a container from the JSON text of a description. On failure returns false and
// says why in *error.
bool MkGame_Build(const std::string& json, std::vector<uint8_t>* out, std::string* error);
// The same, with the "audiogroup%d.dat" images of the audio entries whose "group" is above 0
// (those entries are left out of the container's own AUDO table), by group number.
bool MkGame_BuildAll(const std::string& json, std::vector<uint8_t>* out, std::map<int, std::vector<uint8_t>>* groups,
                     std::string* error);

// Vector sprite data (a ".zls" file) from its JSON description (see writer.cpp).
bool MkGame_BuildVector(const std::string& json, std::vector<uint8_t>* out, std::string* error);

// Prints a container's chunk table and, when it loads, its records. Returns 0 when the
// container loads, 1 when it does not.
int MkGame_Dump(const std::vector<uint8_t>& data, std::string* text);
