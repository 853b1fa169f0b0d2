// Source lines of compiled code (line tables, "#line " directives) and the disassembler.
#include "script/debug_info.h"
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/variables.h"
#include "script/vm_stack.h"
#include "script/vm_words.h"

namespace {

// Passes on the built-in table's name for id, or null when the table has no entry; the
// disassembler then prints the bare number.
const char* DefaultFunctionName(int32_t id)
{
    const BuiltinFunction* entry = Function_Entry(id);
    return entry ? entry->name : nullptr;
}

const char* DefaultVariableName(const char* codeName, int32_t scope, int32_t id)
{
    return Variable_GetName(codeName, scope, id);
}

// Bytes of the character whose lead byte is c: the length comes from the lead byte alone.
int32_t CharLength(uint8_t c) { return c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

} // namespace

// Both lookups are replaceable pointers that start at the built-in tables. The disassembler tests
// them before each use, so null is allowed and makes operands print as a number or as "<unknown
// variable>".
const char* (*g_VMFunctionName)(int32_t id) = DefaultFunctionName;
const char* (*g_VMVariableName)(const char* codeName, int32_t scope, int32_t id) = DefaultVariableName;

// Scans from the front and stops at the first entry beyond offset, so the table must be sorted by
// rising code offset. With entries at 0, 8 and 20, offset 12 yields the entry at 8.
const DebugLineEntry* DebugInfo_FindEntry(const VMBuffer* lineTable, int32_t offset)
{
    if (!lineTable || !lineTable->words || lineTable->size < int32_t(sizeof(DebugLineEntry))) return nullptr;
    const auto* entries = reinterpret_cast<const DebugLineEntry*>(lineTable->words);
    // The size is in bytes; a trailing piece shorter than an entry is dropped by the division.
    const int32_t count = lineTable->size / int32_t(sizeof(DebugLineEntry));
    const DebugLineEntry* found = nullptr;
    for (int32_t i = 0; i < count && offset >= entries[i].codeOffset; ++i) found = &entries[i];
    return found;
}

// Treats sourcePosition as a count of characters, not bytes, and walks the source from its start
// to find where the line begins. In "ab\ncd", position 4 passes the LF at 2, which sets lineStart
// to 3 and gives "cd".
const char* DebugInfo_GetSourceLine(const DebugLineEntry* entry, const char* source)
{
    static char line[256];
    if (!entry || !source) return "<unknown source line>";
    const int32_t length = int32_t(strlen(source));
    int32_t chars = 0;
    for (int32_t at = 0; at < length; at += CharLength(uint8_t(source[at]))) ++chars;
    // A position past the end is pulled back to the last character; an empty source gives -1 here,
    // which the next line turns into 0 and so an empty text.
    int32_t walk = entry->sourcePosition < chars - 1 ? entry->sourcePosition : chars - 1;
    if (walk < 0) walk = 0;
    int32_t at = 0, lineStart = 0;
    for (int32_t i = 0; i < walk && at < length; ++i) {
        const bool lf = source[at] == '\n';
        at += CharLength(uint8_t(source[at]));
        // The line start moves only after an LF has been stepped over, so a position on the LF
        // itself still belongs to the line it ends.
        if (lf) lineStart = at;
    }
    // Lines end at CR; a source with bare LF line ends stops at the LF too.
    int32_t written = 0;
    for (at = lineStart; at < length && source[at] != '\r' && source[at] != '\n';) {
        int32_t n = CharLength(uint8_t(source[at]));
        // A lead byte near the end may promise more bytes than the source has; the copy stops at
        // its last byte.
        if (at + n > length) n = length - at;
        // Leaves room for the closing zero, and drops a character that does not fit whole rather
        // than splitting it.
        if (written + n > 255) break;
        std::memcpy(line + written, source + at, size_t(n));
        written += n;
        at += n;
    }
    line[written] = 0;
    return line;
}

int32_t DebugInfo_GetLineNumber(const DebugLineEntry* entry, const char* source, char** outName)
{
    if (outName) *outName = nullptr;
    if (!entry || !source) return -1;
    const int32_t length = int32_t(strlen(source));
    int32_t q = entry->sourcePosition;
    if (q >= length) q = length - 1;
    if (q < 0) return -1;
    int32_t count = 0;
    for (;;) {
        if (source[q] == '\n') {
            // A directive is recognised only directly after an LF.
            if (strncmp(source + q + 1, "#line ", 6) == 0) break;
            ++count;
        }
        if (q == 0) return count + 1;
        // Steps over UTF-8 continuation bytes, so the walk goes from one character's lead byte to
        // the next.
        do { --q; } while (q > 0 && (uint8_t(source[q]) & 0xC0) == 0x80);
    }
    // Skips the LF and the six characters of "#line ". The name comes first, up to a blank or line
    // end, and the number follows it.
    const char* p = source + q + 7;
    const char* name = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
    const size_t nameLength = size_t(p - name);
    while (*p == ' ' || *p == '\t') ++p;
    const int32_t number = int32_t(strtol(p, nullptr, 10));
    if (outName) {
        *outName = static_cast<char*>(malloc(nameLength + 1));
        std::memcpy(*outName, name, nameLength);
        (*outName)[nameLength] = 0;
    }
    // The directive numbers the line after it. For "#line foo 10", a position on the next line has
    // counted one LF, giving 10 + 1 - 1 = 10.
    return number + count - 1;
}

// Never returns null: a byte without a case gives "unknown", so the disassembler can measure the
// name unchecked.
const char* VM_OpcodeName(uint8_t op)
{
    switch (op) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99: case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xFF: return "break";
    default: return "unknown";
    }
}

// Only the low four bits select the suffix, so the index stays within the 16 entries; those
// without a suffix give an empty text.
const char* VM_TypeSuffix(uint8_t type)
{
    static const char* const kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", ".ds",
                                            "", "", "", "", "", "", "", ".e"};
    return kSuffix[type & 0xF];
}

// Builds one line from the offset, the raw bytes, the name with its type suffixes, and the operand
// or branch target. It does not check offset itself: the caller must ensure that four bytes exist
// there.
int32_t VM_DisassembleInstruction(const char* codeName, const VMBuffer* code, int32_t offset, tagIConsole* console)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(code->words);
    uint32_t w;
    std::memcpy(&w, bytes + offset, 4);
    const uint8_t op = VM_OpByte(w);
    const uint8_t type1 = VM_Type1(w), type2 = VM_Type2(w);
    int32_t end = offset + VM_InstructionLength(w);
    // An operand cut off by the end of the code prints only the bytes that exist.
    if (end > code->size) end = code->size;
    const uint8_t* operand = bytes + offset + 4;
    // True only when every operand byte lies inside the code, which keeps the reads below within
    // the block. A cut-off operand shows its bytes in hex but no value.
    const bool hasOperand = VM_HasOperand(w) && end - offset - 4 >= VM_OperandSize(type1) && VM_OperandSize(type1) > 0;

    std::string line;
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%08x : ", uint32_t(offset));
    line += buffer;
    // Eight hex digits and " : " fill 11 columns. A 12-byte instruction ends at column 35, just
    // short of the name column at 36.
    int32_t column = 11;
    for (int32_t i = offset; i < end; ++i, column += 2) {
        snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
        line += buffer;
    }
    for (; column < 36; ++column) line += ' ';

    const char* name = VM_OpcodeName(op);
    line += name;
    column += int32_t(strlen(name));
    // Two bits of the opcode decide the suffixes: 0xC0 (push) masks to 0x80 and gets one, 0x07
    // (conv) masks to 0 and gets both, 0xB6 (b) masks to 0xA0 and gets none.
    if ((op & 0xA0) == 0x80) {
        line += VM_TypeSuffix(type1);
        column += 2;
    } else if ((op & 0xA0) == 0) {
        line += VM_TypeSuffix(type1);
        line += VM_TypeSuffix(type2);
        column += 4;
    }
    for (; column < 46; ++column) line += ' ';

    // Types without operand bytes are let in too, since a case such as VMT_ERROR takes its number
    // from the instruction word itself.
    if (VM_HasOperand(w) && (hasOperand || VM_OperandSize(type1) == 0)) {
        switch (type1) {
        case VMT_DOUBLE: snprintf(buffer, sizeof buffer, "%f", VM_Read<double>(operand)); break;
        case VMT_FLOAT: snprintf(buffer, sizeof buffer, "%f", double(VM_Read<float>(operand))); break;
        case VMT_INT32: {
            const int32_t n = VM_Read<int32_t>(operand);
            // Call ids above 99999 are not looked up and print as numbers, as do ids without a
            // name.
            const char* fn = op == VMB_CALL && n <= 99999 && g_VMFunctionName ? g_VMFunctionName(n) : nullptr;
            if (fn) snprintf(buffer, sizeof buffer, "%s", fn);
            else snprintf(buffer, sizeof buffer, "%d", n);
            break;
        }
        case VMT_INT64: snprintf(buffer, sizeof buffer, "%" PRId64, VM_Read<int64_t>(operand)); break;
        case VMT_BOOL: snprintf(buffer, sizeof buffer, "%s", VM_Read<int32_t>(operand) == 1 ? "true" : "false"); break;
        case VMT_VALUE: {
            const uint32_t ref = VM_Read<uint32_t>(operand);
            if (ref & VM_REF_IMM_TARGET) {
                // The scope sits in the instruction word, not the operand; the instance bit moves
                // it up by 100000, so 5 becomes 100005.
                const int32_t scope = VM_ImmSigned(w) + ((ref & VM_REF_INSTANCE) ? 100000 : 0);
                const char* v = g_VMVariableName ? g_VMVariableName(codeName, scope, int32_t(ref & VM_REF_ID_MASK)) : nullptr;
                snprintf(buffer, sizeof buffer, "$%s$", v ? v : "<unknown variable>");
            } else {
                snprintf(buffer, sizeof buffer, "$unknown$");
            }
            break;
        }
        case VMT_STRING: case VMT_DEBUGSTRING: {
            const int32_t n = VM_Read<int32_t>(operand);
            const char* text = type1 == VMT_STRING ? VM_StringTableText(n) : VM_DebugStringText(n);
            snprintf(buffer, sizeof buffer, "\"%s\"", text ? text : "");
            break;
        }
        case VMT_ERROR: snprintf(buffer, sizeof buffer, "%d", VM_ImmSigned(w)); break;
        default: buffer[0] = 0; break;
        }
        line += buffer;
    } else if (!VM_HasOperand(w) && (op & 0x20)) {
        // Branch distances count words from this instruction's own start: at 0x10, a distance of
        // -2 leads to 0x08.
        snprintf(buffer, sizeof buffer, "0x%08x", uint32_t(offset + VM_BranchOffset(w) * 4));
        line += buffer;
    }
    line += '\n';
    // The line goes through "%s" because names and strings in it may contain percent signs.
    if (console) console->Output("%s", line.c_str());
    // Uses the full length, not the clipped end, so a cut-off last instruction returns an offset
    // past the code and ends VM_DisassembleCode's loop.
    return offset + VM_InstructionLength(w);
}

// Lists the whole block, not just one code's part of it; fewer than four bytes left at the end are
// not printed.
void VM_DisassembleCode(const char* codeName, const VMBuffer* code, tagIConsole* console)
{
    if (!code || !code->words) return;
    for (int32_t offset = 0; offset + 4 <= code->size;)
        offset = VM_DisassembleInstruction(codeName, code, offset, console);
}
