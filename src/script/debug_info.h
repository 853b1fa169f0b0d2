// Source lines of compiled code and the disassembler.
#pragma once
#include <cstdint>

struct VMBuffer;
struct tagIConsole;

// One line-table entry: a code offset and the source position it came from.
struct DebugLineEntry {
    int32_t codeOffset;
    int32_t sourcePosition;
};

// The last entry whose code offset is at or below `offset`; null without a table or when the
// first entry already lies beyond.
const DebugLineEntry* DebugInfo_FindEntry(const VMBuffer* lineTable, int32_t offset);
// The text of the source line holding the entry's position (a static buffer, valid until the
// next call); "<unknown source line>" for a null entry.
const char* DebugInfo_GetSourceLine(const DebugLineEntry* entry, const char* source);
// The 1-based line number, or -1. With outName, the name of the governing "#line " directive
// (a C-heap text the caller frees with free(), or null when there is none).
int32_t DebugInfo_GetLineNumber(const DebugLineEntry* entry, const char* source, char** outName);

const char* VM_OpcodeName(uint8_t opByte);
const char* VM_TypeSuffix(uint8_t type);
// Prints one instruction; returns the offset of the next one.
int32_t VM_DisassembleInstruction(const char* codeName, const VMBuffer* code, int32_t offset, tagIConsole* console);
void VM_DisassembleCode(const char* codeName, const VMBuffer* code, tagIConsole* console);
// The name of a built-in function id for call operands (null when there is none).
extern const char* (*g_VMFunctionName)(int32_t id);
// The name of a variable for variable operands: (code name, scope, id).
extern const char* (*g_VMVariableName)(const char* codeName, int32_t scope, int32_t id);
