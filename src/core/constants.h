// Named constants: the engine's built-in constants and those the game and its extensions declare.
// Later entries may repeat earlier names; lookups find the most recent.
#pragma once
#include <cstdint>
#include "core/value.h"

void Constant_Add(const char* name, const RValue& value);
void Constant_AddReal(const char* name, double number);
// Case-insensitive, newest first; null when none.
const RValue* Constant_Find(const char* name);
// asset_get_index: an asset index by exact name (objects, sprites, ... shaders in that order),
// else a constant by exact, case-sensitive name. out is real -1 when nothing matches.
bool Constant_Resolve(const char* name, RValue& out);
bool Constant_IsIdentifier(const char* text);
// Defines a game or extension constant with the value its text gives: a number (decimal, or
// hexadecimal after "$" or "0x"), a quoted string, true or false, or the name of an asset or
// constant. An invalid name shows "Constant name %s  is not valid." and answers false.
bool Constant_Define(const char* name, const char* valueText);
// Parses a constant's value text as Constant_Define does; false when the text gives no value.
bool Constant_ParseValue(const char* text, RValue& out);

// The constants declared by the game data, in order, for Code_Constant_Prepare.
struct GameConstant {
    const char* name;
    const char* value;
};
void Constant_SetGameConstants(const GameConstant* constants, int32_t count);
bool Code_Constant_Prepare();

// Whether the game may call external libraries (off for "-steam", header flag 0x1000 and a game
// launched by another game); dll_cdecl and dll_stdcall are registered only while it may.
extern bool g_ExternalCallsAllowed;
void Constant_RegisterBuiltins();
int32_t Constant_Count();
// The constant at a registry index (oldest first); false past the end.
bool Constant_GetEntry(int32_t index, const char** name, const RValue** value);
void Constant_FreeAll();

// The asset lookups Constant_Resolve tries, in this order. Each asset table installs its
// lookup (exact name -> index, -1 when none); scripts are installed from the start.
enum ConstantAssetKind : int {
    ASSET_OBJECT, ASSET_SPRITE, ASSET_SOUND, ASSET_AUDIO, ASSET_BACKGROUND, ASSET_PATH,
    ASSET_FONT, ASSET_TIMELINE, ASSET_SCRIPT, ASSET_ROOM, ASSET_SHADER, ASSET_KIND_COUNT,
};
using AssetFindFn = int32_t (*)(const char* name);
void Constant_SetAssetLookup(ConstantAssetKind kind, AssetFindFn find);
