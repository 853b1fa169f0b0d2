// The record through which a program with compiled-in game data hands it to the engine.
#pragma once
#include <cstdint>

struct CInstance;

struct LinkVariableEntry {
    const char* name;
    int32_t id;          // written by the loader
};

struct LinkBuiltinEntry {
    const char* name;
    int32_t index;       // written by the loader
};

using NativeEventFn = void (*)(CInstance* self, CInstance* other);

struct LinkCodeEntry {
    const char* name;
    NativeEventFn function;
};

struct GameLinkRecord {
    const uint8_t* gameData;       // null: the loader reads the game file as usual
    int32_t gameDataSize;
    int32_t globalVariableCount;
    int32_t instanceVariableCount;
    int32_t codeCount;
    LinkVariableEntry** variables; // null-terminated
    LinkBuiltinEntry** builtins;   // null-terminated
    LinkCodeEntry* code;           // codeCount entries
};

// Fills the record the loader passes; null for a program with no compiled-in game.
using GameLinkFillFn = void (*)(GameLinkRecord* record);
