#include "script/vm_load_check.h"
#include <cstdio>
#include <unordered_map>
#include <vector>
#include "core/builtins.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "script/vm.h"
#include "world/game_data.h"
#include "world/script_object.h"

namespace {

bool Fail(std::string* error, int32_t at, const char* what, int64_t value)
{
    if (error) {
        char text[160];
        std::snprintf(text, sizeof text, "offset %d: %s %lld", at, what, static_cast<long long>(value));
        *error = text;
    }
    return false;
}

// A variable reference: its local or global slot must exist.
bool CheckReference(uint32_t word, uint32_t ref, int32_t at, const VMCodeLimits& limits, std::string* error)
{
    const int32_t id = int32_t(ref & VM_REF_ID_MASK);
    const uint8_t op = VM_Opcode(word);
    int32_t scope = (ref & VM_REF_IMM_TARGET) ? VM_ImmSigned(word) : 0;
    if (op == VMOP_PUSHLOC) scope = -7;
    if (op == VMOP_PUSHGLB) scope = -5;
    if (!(ref & VM_REF_IMM_TARGET) && op != VMOP_PUSHLOC && op != VMOP_PUSHGLB) return true;
    if (scope == -7 || (op == VMOP_PUSHLOC)) {
        if (id < VARIABLE_USER_BASE || id - VARIABLE_USER_BASE >= limits.localCount)
            return Fail(error, at, "local variable id out of range:", id);
    } else if (op == VMOP_PUSHGLB) {
        if (id < VARIABLE_USER_BASE || id - VARIABLE_USER_BASE >= limits.globalCount)
            return Fail(error, at, "global variable id out of range:", id);
    } else if (scope != -13 && id < VARIABLE_USER_BASE && id >= limits.builtinVariableCount && scope != -9 && scope != -10 &&
               scope != -11 && scope != -12) {
        return Fail(error, at, "built-in variable id out of range:", id);
    }
    return true;
}

} // namespace

bool VM_IsInstructionStart(const uint8_t* code, int32_t sizeBytes, int32_t at)
{
    if (at < 0 || (at & 3)) return false;
    for (int32_t pc = 0; pc < sizeBytes;) {
        if (pc == at) return true;
        if (pc > at) return false;
        pc += VM_InstructionLength(VM_Read<uint32_t>(code + pc));
    }
    return false;
}

bool VM_CheckCode(const uint8_t* code, int32_t sizeBytes, const VMCodeLimits& limits, std::string* error)
{
    if (sizeBytes < 0 || (sizeBytes & 3)) return Fail(error, 0, "code length is not whole words:", sizeBytes);
    // Instruction starts, in words; the position just past the end counts as a start.
    std::vector<uint8_t> starts(size_t(sizeBytes / 4) + 1, 0);
    std::vector<int32_t> branches;
    for (int32_t pc = 0; pc < sizeBytes;) {
        starts[size_t(pc / 4)] = 1;
        const uint32_t word = VM_Read<uint32_t>(code + pc);
        const int32_t length = VM_InstructionLength(word);
        if (pc + length > sizeBytes) return Fail(error, pc, "instruction runs past the end of the code at length", length);
        const uint8_t* operand = code + pc + 4;
        const uint8_t op = VM_Opcode(word);
        const uint8_t type = VM_Type1(word);
        switch (op) {
        case VMOP_PUSH:
            if (type == VMT_STRING && VM_HasOperand(word)) {
                const int32_t index = VM_Read<int32_t>(operand);
                if (index < 0 || index >= limits.stringCount) return Fail(error, pc, "string index out of range:", index);
            } else if (type == VMT_VALUE && VM_HasOperand(word)) {
                if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, limits, error)) return false;
            }
            break;
        case VMOP_PUSHLOC: case VMOP_PUSHGLB:
            if (!VM_HasOperand(word)) return Fail(error, pc, "variable push without a reference, word", word);
            if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, limits, error)) return false;
            break;
        case VMOP_POP:
            // popv (no operand) stores through a reference taken from the stack.
            if ((type == VMT_VALUE || type == VMT_INT32) && VM_HasOperand(word)) {
                if (!CheckReference(word, VM_Read<uint32_t>(operand), pc, limits, error)) return false;
            }
            break;
        case VMOP_PUSHBLTN: {
            if (!VM_HasOperand(word)) return Fail(error, pc, "built-in push without an index, word", word);
            const int32_t index = int32_t(VM_Read<uint32_t>(operand) & VM_REF_ID_MASK);
            if (index >= limits.builtinVariableCount) return Fail(error, pc, "built-in variable index out of range:", index);
            break;
        }
        case VMOP_CALL:
            if (type == VMT_INT32) {
                if (!VM_HasOperand(word)) return Fail(error, pc, "call without a function id, word", word);
                const int32_t id = VM_Read<int32_t>(operand);
                const bool ok = (id >= 0 && id < SCRIPT_ID_BASE && id < limits.functionCount) ||
                                (id >= SCRIPT_ID_BASE && id < SCRIPT_EXECUTE_ID && id - SCRIPT_ID_BASE < limits.scriptCount) ||
                                id == SCRIPT_EXECUTE_ID || id >= EXTENSION_ID_BASE;
                if (!ok) return Fail(error, pc, "call of an unknown function id", id);
            }
            break;
        case VMOP_B: case VMOP_BT: case VMOP_BF:
            branches.push_back(pc);
            break;
        case VMOP_PUSHENV:
            if (!(word & VM_WORD_ENV_OBJECT)) branches.push_back(pc);
            break;
        case VMOP_POPENV:
            if (VM_TypeByte(word) != 0xF0) branches.push_back(pc);
            break;
        default: break;
        }
        pc += length;
    }
    starts.back() = 1;
    for (int32_t at : branches) {
        const int64_t target = int64_t(at) + int64_t(VM_BranchOffset(VM_Read<uint32_t>(code + at))) * 4;
        if (target < 0 || target > sizeBytes || !starts[size_t(target / 4)] || (target & 3))
            return Fail(error, at, "branch target is not an instruction of the code:", target);
    }
    return true;
}

bool VM_CheckGameCode(int32_t variLocals, std::string* error)
{
    int32_t locals = variLocals;
    // Functions declared inside a script share its body: the body's locals are the largest.
    std::unordered_map<const uint32_t*, int32_t> bodyLocals;
    for (const GameCodeRecord& record : g_GameData.code) {
        if (record.localsCount > locals) locals = record.localsCount;
        int32_t& n = bodyLocals[record.words];
        if (record.localsCount > n) n = record.localsCount;
    }
    VMCodeLimits limits;
    limits.stringCount = int32_t(g_GameData.strings.size());
    limits.globalCount = g_GlobalObject ? g_GlobalObject->slotCount : 0;
    // Before the registry is filled (tools) any id of the built-in range is let through.
    limits.builtinVariableCount = Variable_BuiltInCount() > 0 ? Variable_BuiltInCount() : VARIABLE_BUILTIN_LIMIT;
    limits.functionCount = Function_Count();
    limits.scriptCount = Script_Count();
    for (size_t i = 0; i < g_GameData.code.size(); ++i) {
        const GameCodeRecord& record = g_GameData.code[i];
        if (!record.words || record.codeOffset != 0) continue;   // bodies shared with a parent are checked once
        std::string what;
        limits.localCount = bodyLocals[record.words] > variLocals ? bodyLocals[record.words] : variLocals;
        if (!VM_CheckCode(reinterpret_cast<const uint8_t*>(record.words), int32_t(record.sizeBytes), limits, &what)) {
            if (error) *error = "code " + std::to_string(i) + " (" + (record.name ? record.name : "?") + "): " + what;
            return false;
        }
    }
    g_VMLocalSlotCount = locals;
    return true;
}
