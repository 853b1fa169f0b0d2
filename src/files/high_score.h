// The table of the ten best scores, kept for the whole process and stored in "hiscore.dat"
// in the save area.
#pragma once
#include <cstdint>
#include <string>

constexpr int HIGHSCORE_PLACES = 10;

// Every place becomes (the nobody name, 0); the changed flag is left alone.
void HighScore_Init();
void HighScore_Clear();
// Places outside 1..10 are ignored; a null name stores the empty text.
void HighScore_SetEntry(int place, const char* name, int32_t score);
// Inserts after every score not below it; nothing when it does not beat place 10.
void HighScore_Add(const char* name, int32_t score);
// Places outside 1..10 give 0 and null.
int32_t HighScore_GetValue(int place);
const char* HighScore_GetName(int place);   // null when the entry has no name
void HighScore_SetNobodyName(const char* name);
bool HighScore_Changed();

// "hiscore.dat" through the save area: read during the registration pass, written at
// shutdown when the table changed.
void HighScore_Load();
void HighScore_Save();
// The file's bytes for the table (a name keeps at most the 256 bytes a load accepts), and the
// table from bytes (outside input: a bad length ends the load; nothing is read past the end).
// Both clear the changed flag.
std::string HighScore_Encode();
void HighScore_Decode(const uint8_t* bytes, int64_t size);
bool HighScore_WriteFile(const char* path);
void HighScore_ReadFile(const char* path);
