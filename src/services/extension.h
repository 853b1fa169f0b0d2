// Extension packages: the EXTN chunk's packages, files and functions, bound to library entry
// points before the game starts and called by scripts as if they were built-ins.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "core/value.h"

class GameDataReader;

using ExtText = std::optional<std::string>;

struct CExtensionFunction {
    virtual ~CExtensionFunction() = default;
    ExtText name;
    ExtText externalName;
    int32_t callType = 0;
    int32_t id = 0;
    int32_t argCount = -1;
    int32_t argKinds[16] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};   // 1 text, 2 real
    int32_t resultKind = 2;
    void SetArgKind(int slot, int32_t kind)
    {
        if (slot >= 0 && slot < 16) argKinds[slot] = kind;
    }
    int32_t ArgKind(int slot) const { return slot >= 0 && slot < 16 ? argKinds[slot] : 2; }
};

struct CExtensionConstant {
    virtual ~CExtensionConstant() = default;
    ExtText name, value;
};

struct CExtensionFile {
    virtual ~CExtensionFile() = default;
    ExtText fileName;
    int32_t kind = 0;   // 1 library, 4 answered without a call
    ExtText initName, finalName;
    std::vector<std::unique_ptr<CExtensionFunction>> functions;
    std::vector<std::unique_ptr<CExtensionConstant>> constants;
};

struct CExtensionPackage {
    virtual ~CExtensionPackage() = default;
    ExtText name, second, third;
    std::vector<std::unique_ptr<CExtensionFile>> files;
};

// Highest function id a game file may give; a larger one fails the load.
constexpr int32_t EXTENSION_MAX_FUNCTION_ID = 1048575;

// Reads the chunk body at [body, body + length) into the package table (replacing the last
// game's). False, with the reader's failure naming the chunk, when a record does not fit.
bool Extension_Load(GameDataReader& r, uint64_t body, uint64_t length);
// Drops "Zelto" packages, sizes the id tables and binds the library functions. Always true.
bool Extension_Prepare();
// The extension function id of a name (first match by package order), or -1.
int Extension_FindFunction(const char* name);
bool Extension_CallFunction(int32_t id, int32_t argc, RValue* args, RValue& result);
bool Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();

// The table as loaded (empty slots are null); for tests and tools.
const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages();
// The dispatch kind and external index of an id (-1, -1 outside the tables).
void Extension_IdInfo(int32_t id, int32_t* kind, int32_t* externalIndex);
void Extension_Clear();
