/*
 * Turns assembly text into the 32-bit words of the script machine. Asm_Assemble hands the source
 * line by line to an Assembler, which tokenizes it, records labels and appends the words of each
 * instruction to the result; Finish then fills in the branches that name labels. The length of the
 * word list doubles as the current position, so words must be appended strictly in program order.
 * Errors are collected with their line numbers and do not stop the work, so a caller must look at
 * the errors before using the words.
 */
#include "asm.h"
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include "core/builtins.h"
#include "core/variables.h"
#include "script/vm_words.h"
#include "world/global_variables.h"

namespace {

struct Mnemonic {
    // May hold a dot of its own, as push.i does, so a token cannot simply be cut at its first dot.
    const char* name;
    uint8_t op;
};
// call is listed once per form: .i calls by function id, .v calls a function value.
const Mnemonic kMnemonics[] = {
    {"popv", 0x05}, {"conv", 0x07}, {"mul", 0x08}, {"div", 0x09}, {"rem", 0x0A}, {"mod", 0x0B},
    {"add", 0x0C}, {"sub", 0x0D}, {"and", 0x0E}, {"or", 0x0F}, {"xor", 0x10}, {"neg", 0x11},
    {"not", 0x12}, {"shl", 0x13}, {"shr", 0x14}, {"set", 0x15}, {"pop", 0x45}, {"pushv", 0x80},
    {"push.i", 0x84}, {"dup", 0x86}, {"call", 0xD9}, {"ret", 0x9C}, {"exit", 0x9D},
    {"popz", 0x9E}, {"b", 0xB6}, {"bt", 0xB7}, {"bf", 0xB8}, {"pushenv", 0xBA}, {"popenv", 0xBB},
    {"push", 0xC0}, {"push.l", 0xC1}, {"push.g", 0xC2}, {"push.b", 0xC3}, {"break", 0xFF},
};

// Fallback lookup for when the caller supplies no resolver. The table has to be set up before the
// search, and id is overwritten even when the name is not found.
bool BuiltinVariable(const std::string& name, int32_t& id)
{
    Variable_EnsureBuiltIns();
    id = Variable_FindBuiltIn(name.c_str());
    return id >= 0;
}

// The number goes into bits 8 to 11 of a set instruction, the same place mode= writes to: "eq"
// gives 0x300.
const std::map<std::string, uint8_t> kCompare = {
    {"lt", 1}, {"le", 2}, {"eq", 3}, {"ne", 4}, {"ge", 5}, {"gt", 6}, {"js_lt", 7}, {"js_gt", 8},
    {"js_le", 9}, {"js_ge", 10}, {"in", 11}, {"js_eq", 12}, {"js_ne", 13}, {"js_seq", 14}, {"js_sne", 15},
};

// "stack" is not listed because VariableRef handles it before looking here. Scopes that are not
// listed must be numbers.
const std::map<std::string, int32_t> kScopes = {
    {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"builtin", -6},
    {"local", -7},
};

// Reads the number of type suffixes from two bits of the opcode: 0x80 without 0x20 means one,
// neither means two, 0x20 means none. So push (0xC0) takes one, add (0x0C) two and b (0xB6) none.
int SuffixCount(uint8_t op)
{
    if ((op & 0xA0) == 0x80) return 1;
    if ((op & 0xA0) == 0) return 2;
    return 0;
}

// Reads one suffix at p and moves p past it; on failure p stays where it was.
bool ParseSuffix(const char*& p, uint8_t& type)
{
    static const struct { const char* s; uint8_t t; } kSuffixes[] = {
        {".ds", 7}, {".d", 0}, {".f", 1}, {".i", 2}, {".l", 3}, {".b", 4}, {".v", 5}, {".s", 6}, {".e", 15},
    };
    // The numeric form reaches type numbers that have no letter: .t9 gives 9, and 15 is the
    // highest accepted.
    if (p[0] == '.' && p[1] == 't' && isdigit(uint8_t(p[2]))) {
        char* end;
        long n = strtol(p + 2, &end, 10);
        if (n < 0 || n > 15) return false;
        type = uint8_t(n);
        p = end;
        return true;
    }
    for (const auto& s : kSuffixes) {
        size_t n = strlen(s.s);
        // The suffix must end at a dot or at the end of the token; otherwise ".d" would also match
        // the start of a longer suffix.
        if (strncmp(p, s.s, n) == 0 && (p[n] == 0 || p[n] == '.')) {
            type = s.t;
            p += n;
            return true;
        }
    }
    return false;
}

// Splits a mnemonic token into its opcode byte and types.
bool ParseMnemonic(const std::string& token, uint8_t& op, uint8_t& t1, uint8_t& t2)
{
    for (const auto& m : kMnemonics) {
        size_t n = strlen(m.name);
        // The name must fill the token or be followed by a dot, so "pop" does not match "popv.v".
        if (token.compare(0, n, m.name) != 0 || (token.size() > n && token[n] != '.')) continue;
        const char* p = token.c_str() + n;
        uint8_t types[2] = {0, 0};
        int count = 0;
        bool good = true;
        while (*p) {
            if (count == 2 || !ParseSuffix(p, types[count])) { good = false; break; }
            ++count;
        }
        // A two-type instruction written with one type (neg.i, popv.v) repeats it.
        const bool repeated = SuffixCount(m.op) == 2 && count == 1;
        // Goes on to the next entry instead of failing, because names overlap. "push.i" matches
        // the entry push.i first, but that one needs a suffix and finds none; the later entry push
        // then takes ".i" as its type. "push.i.e" fits the first entry.
        if (!good || (count != SuffixCount(m.op) && !repeated)) continue;
        op = m.op;
        t1 = types[0];
        t2 = repeated ? types[0] : types[1];
        // Clears bit 0x40, which marks an inline operand: a call through a function value has no
        // function id following it.
        if (op == 0xD9 && t1 == VMT_VALUE) op = 0x99;
        return true;
    }
    return false;
}

// Splits a line at blanks and commas, up to a semicolon outside quotes. A quoted text keeps its
// opening quote but loses the closing one, so later code can tell the text "abc" from the name
// abc.
std::vector<std::string> Tokenize(const std::string& line, std::string& error)
{
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ';') break;
        if (isspace(uint8_t(c)) || c == ',') { ++i; continue; }
        std::string token;
        if (c == '"') {
            token += '"';
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    // Only n, r and t have a special meaning; after a backslash any other
                    // character stands for itself, which is how a quote or a backslash gets into a
                    // text.
                    token += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                } else if (d == '"') {
                    closed = true;
                    break;
                } else {
                    token += d;
                }
            }
            if (!closed) error = "unterminated string";
            tokens.push_back(token);
            continue;
        }
        while (i < line.size() && !isspace(uint8_t(line[i])) && line[i] != ',' && line[i] != ';') token += line[i++];
        tokens.push_back(token);
    }
    return tokens;
}

// Accepts a number only if the whole text is used up. Base 0 means that 0x starts a hexadecimal
// number and a leading 0 an octal one, so "010" is 8. v may be changed even when the result is
// false.
bool ParseInt64(const std::string& s, int64_t& v)
{
    if (s.empty()) return false;
    char* end;
    // strtoll and strtoull set errno on overflow but do not clear it, so an old value would look
    // like a failure here.
    errno = 0;
    // Without a minus sign the unsigned parser is used, so that full 64-bit patterns pass:
    // 0xFFFFFFFFFFFFFFFF is accepted and becomes -1.
    if (s[0] == '-') v = strtoll(s.c_str(), &end, 0);
    else v = int64_t(strtoull(s.c_str(), &end, 0));
    return *end == 0 && errno == 0;
}

bool ParseDouble(const std::string& s, double& v)
{
    if (s.empty()) return false;
    char* end;
    v = strtod(s.c_str(), &end);
    return *end == 0;
}

// Recognizes the shape "00000010 : 01000F84 ...": eight hex digits, a colon standing alone, then a
// hex column. A label such as "deadbeef:" does not match because its colon is attached. The
// address is checked for form only and is not used as a position.
bool IsHexListingLine(const std::vector<std::string>& t)
{
    if (t.size() < 3 || t[0].size() != 8 || t[1] != ":") return false;
    for (char c : t[0]) if (!isxdigit(uint8_t(c))) return false;
    for (char c : t[2]) if (!isxdigit(uint8_t(c))) return false;
    return true;
}

// A branch to a label, written with an empty distance and completed in Finish.
struct Fixup {
    size_t wordIndex;
    int32_t at;           // byte offset of the branch word
    std::string label;
    // Kept because by the time of Finish the assembler's current line is the last one of the
    // source.
    int lineNumber;
};

// Works for one source: Line for each line in order, then Finish once. It holds references to the
// options and the result, so both must outlive it. It may also point to its own string tables, so
// a copy would still use the tables of the original.
class Assembler {
public:
    Assembler(const AsmOptions& options, AsmResult& result) : m_options(options), m_result(result)
    {
        // Tables passed in by the caller are extended in place, so several sources can share one
        // numbering. The private ones go away with the assembler.
        m_strings = options.strings ? options.strings : &m_ownStrings;
        m_debugStrings = options.debugStrings ? options.debugStrings : &m_ownDebugStrings;
    }

    void Line(const std::string& text, int lineNumber)
    {
        m_line = lineNumber;
        std::string tokError;
        std::vector<std::string> t = Tokenize(text, tokError);
        if (!tokError.empty()) return Fail(tokError);
        if (IsHexListingLine(t)) return ListingLine(t);
        // Several labels may stand before one instruction. The length test leaves a lone colon
        // alone, and the quote test keeps a text ending in a colon from being taken for a label.
        while (!t.empty() && t[0].size() > 1 && t[0].back() == ':' && t[0][0] != '"') {
            std::string label = t[0].substr(0, t[0].size() - 1);
            if (m_labels.count(label)) Fail("label defined twice: " + label);
            // A label stands for the byte offset of the next word to be written. For a name
            // defined twice the error is recorded and the later offset replaces the earlier.
            m_labels[label] = Offset();
            t.erase(t.begin());
        }
        if (t.empty()) return;
        if (t[0] == ".line") {
            int64_t n;
            if (t.size() != 2 || !ParseInt64(t[1], n)) return Fail(".line needs one number");
            // Ties the current offset to a source line number and writes no words.
            m_result.lines.push_back({Offset(), int32_t(n)});
            return;
        }
        Instruction(t);
    }

    void Finish()
    {
        for (const Fixup& f : m_fixups) {
            auto it = m_labels.find(f.label);
            if (it == m_labels.end()) {
                // Sets the line back to that of the branch, so the error points to where the label
                // was used.
                m_line = f.lineNumber;
                Fail("unknown label: " + f.label);
                continue;
            }
            // The distance is counted in words from the branch word itself. A branch at byte 8 to
            // a label at 20 gets 3; to a label at 0 it gets -2, stored in 23 bits as 0x7FFFFE.
            const int32_t words = (it->second - f.at) / 4;
            // The upper nine bits, which hold the opcode and one flag, must stay as they were.
            m_result.words[f.wordIndex] = (m_result.words[f.wordIndex] & ~0x7FFFFFu) | (uint32_t(words) & 0x7FFFFF);
        }
    }

private:
    // A disassembler listing line: its hex column is the instruction, which the mnemonic
    // column must name.
    void ListingLine(const std::vector<std::string>& t)
    {
        const std::string& hex = t[2];
        if (hex.size() % 8 != 0) return Fail("listing bytes are not whole words");
        std::vector<uint32_t> words;
        for (size_t i = 0; i < hex.size(); i += 8) {
            uint8_t bytes[4];
            // The hex column shows bytes in memory order, so they are gathered one at a time and
            // copied into the word instead of being parsed as one number.
            for (int b = 0; b < 4; ++b) bytes[b] = uint8_t(strtoul(hex.substr(i + size_t(b) * 2, 2).c_str(), nullptr, 16));
            uint32_t w;
            std::memcpy(&w, bytes, 4);
            words.push_back(w);
        }
        uint8_t op, t1, t2;
        // Opcode, total length and types must agree between the two columns. The operand text
        // after the mnemonic is not compared, and the words come from the hex column alone.
        if (t.size() < 4 || !ParseMnemonic(t[3], op, t1, t2) || op != VM_OpByte(words[0]) ||
            int32_t(words.size() * 4) != VM_InstructionLength(words[0]) ||
            (SuffixCount(op) >= 1 && t1 != VM_Type1(words[0])) || (SuffixCount(op) == 2 && t2 != VM_Type2(words[0])))
            return Fail("listing line does not match its bytes");
        for (uint32_t w : words) Emit(w);
    }

    int32_t Offset() const { return int32_t(m_result.words.size() * 4); }
    void Fail(const std::string& message) { m_result.errors.push_back("line " + std::to_string(m_line) + ": " + message); }

    // Equal texts share one index. New ones are added at the end, so indexes handed out earlier
    // stay valid.
    int32_t StringIndex(std::vector<std::string>& table, const std::string& text)
    {
        for (size_t i = 0; i < table.size(); ++i) if (table[i] == text) return int32_t(i);
        table.push_back(text);
        return int32_t(table.size() - 1);
    }

    // A number is taken as the id without any lookup. The caller's resolver, if there is one,
    // replaces the function table: a name it rejects is not searched for there.
    bool Function(const std::string& name, int32_t& id)
    {
        int64_t n;
        if (ParseInt64(name, n)) { id = int32_t(n); return true; }
        if (m_options.resolveFunction) return m_options.resolveFunction(name, id);
        int found;
        if (Function_Find(name.c_str(), &found)) { id = found; return true; }
        return false;
    }

    // SCOPE.NAME[] or SCOPE.#ID: the reference word and the immediate (target).
    bool VariableRef(const std::string& token, uint32_t& ref, int32_t& imm)
    {
        std::string s = token;
        bool indexed = false;
        if (s.size() > 2 && s.compare(s.size() - 2, 2, "[]") == 0) { indexed = true; s.resize(s.size() - 2); }
        const size_t dot = s.find('.', s[0] == '-' ? 1 : 0);
        if (dot == std::string::npos) { Fail("variable reference needs SCOPE.NAME: " + token); return false; }
        const std::string scopeText = s.substr(0, dot), name = s.substr(dot + 1);
        int64_t id;
        if (!name.empty() && name[0] == '#') {
            if (!ParseInt64(name.substr(1), id)) { Fail("bad variable id: " + name); return false; }
        } else {
            int32_t found;
            // Only one lookup is used, the most specific one available: the caller's resolver that
            // knows the scope, else the one for names alone, else the built-in variables.
            bool known = m_options.resolveScopedVariable ? m_options.resolveScopedVariable(scopeText, name, found)
                         : m_options.resolveVariable     ? m_options.resolveVariable(name, found)
                                                         : BuiltinVariable(name, found);
            if (!known) {
                Fail("unknown variable: " + name);
                return false;
            }
            id = found;
        }
        ref = uint32_t(id) & VM_REF_ID_MASK;
        if (!indexed) ref |= VM_REF_NO_INDEX;
        imm = 0;
        // For "stack" the immediate stays 0 and the target flag stays clear, since the word itself
        // names no target.
        if (scopeText != "stack") {
            int64_t scope;
            auto it = kScopes.find(scopeText);
            if (it != kScopes.end()) scope = it->second;
            else if (!ParseInt64(scopeText, scope)) { Fail("unknown scope: " + scopeText); return false; }
            ref |= VM_REF_IMM_TARGET;
            // The target must fit a signed 16-bit immediate. Larger numbers are taken as instance
            // ids, reduced by 100000 and flagged: 100005 is stored as 5. A value such as 40000
            // becomes -60000 and is refused by the next check.
            if (scope > 32767) {
                scope -= 100000;
                ref |= VM_REF_INSTANCE;
            }
            if (scope < -32768 || scope > 32767) { Fail("scope out of range: " + scopeText); return false; }
            imm = int32_t(scope);
        }
        return true;
    }

    void Emit(uint32_t word) { m_result.words.push_back(word); }
    // n must be 4 or 8: the buffer holds two words and the loop writes whole words only.
    void EmitBytes(const void* p, size_t n)
    {
        uint32_t w[2] = {0, 0};
        std::memcpy(w, p, n);
        for (size_t i = 0; i < n / 4; ++i) Emit(w[i]);
    }

    void Instruction(const std::vector<std::string>& t)
    {
        uint8_t op, t1, t2;
        if (!ParseMnemonic(t[0], op, t1, t2)) return Fail("unknown instruction: " + t[0]);
        std::vector<std::string> args(t.begin() + 1, t.end());
        uint32_t low = 0;
        // Negative means that types= was not given and the suffixes decide the type byte.
        int32_t typeByte = -1;
        uint32_t extra = 0;
        // Modifiers that may follow any instruction.
        for (size_t i = 0; i < args.size();) {
            const std::string& a = args[i];
            int64_t n;
            // Modifiers act in the order written. mode= adds its bits, while imm= replaces all
            // sixteen low bits, so a mode= placed before an imm= is lost.
            if (a.compare(0, 5, "mode=") == 0 && ParseInt64(a.substr(5), n)) { low |= uint32_t(n & 0xF) << 8; }
            else if (a.compare(0, 6, "types=") == 0 && ParseInt64(a.substr(6), n)) { typeByte = int32_t(n & 0xFF); }
            else if (a.compare(0, 4, "imm=") == 0 && ParseInt64(a.substr(4), n)) { low = (low & ~0xFFFFu) | (uint32_t(n) & 0xFFFF); }
            else if (a == "unsigned" && op == VMB_SHR) { low |= VM_WORD_UNSIGNED; }
            else if (op == VMB_SET && kCompare.count(a)) { low |= uint32_t(kCompare.at(a)) << 8; }
            else { ++i; continue; }
            // The index does not move after an erase, because the next argument slides into this
            // place. The reference a must not be used beyond this point.
            args.erase(args.begin() + long(i));
        }
        // Captures by reference, so a typeByte set later, as for break below, still takes effect.
        // When present it overrides both suffix types.
        auto word = [&](uint32_t lowBits) {
            uint32_t w = VM_MakeWord(op, t1, t2, uint16_t(lowBits));
            if (typeByte >= 0) w = (w & 0xFF00FFFFu) | (uint32_t(typeByte) << 16);
            return w | extra;
        };
        const bool hasOperand = (op & 0x40) != 0;

        // Branch words are built by hand because the distance takes the low 23 bits, which leaves
        // no room for a type byte.
        if (op == VMB_B || op == VMB_BT || op == VMB_BF || op == VMB_PUSHENV || op == VMB_POPENV) {
            uint32_t w = uint32_t(op) << 24;
            std::string target;
            for (const auto& a : args) {
                if (a == "object" && op == VMB_PUSHENV) w |= VM_WORD_ENV_OBJECT;
                else if (a == "exit" && op == VMB_POPENV) w |= 0xF00000u;
                else target = a;
            }
            // The exit form of popenv has no target, so it leaves before the check for one.
            if ((w & 0xF00000u) == 0xF00000u && op == VMB_POPENV) { Emit(w); return; }
            if (target.empty()) return Fail("branch needs a target");
            int64_t n;
            // A signed number is a distance in words, and a 0x number is a byte offset in the
            // output: 0x20 used at offset 8 gives (32 - 8) / 4 = 6. Everything else is a label.
            if ((target[0] == '+' || target[0] == '-') && ParseInt64(target, n)) {
                w |= uint32_t(n) & 0x7FFFFF;
            } else if (target.compare(0, 2, "0x") == 0 && ParseInt64(target, n)) {
                w |= uint32_t((n - Offset()) / 4) & 0x7FFFFF;
            } else {
                // Labels already seen go through the fix-up list as well, so one place does the
                // arithmetic. This must come before Emit, because it records the index the branch
                // word is about to get.
                m_fixups.push_back({m_result.words.size(), Offset(), target, m_line});
            }
            Emit(w);
            return;
        }

        switch (op) {
        case VMB_PUSHI:
        case VMB_BREAK: {
            int64_t n = 0;
            if (args.size() > 1 || (args.size() == 1 && !ParseInt64(args[0], n))) return Fail("needs one integer");
            // break has no suffix to supply a type, so its type byte is set here unless types=
            // chose one.
            if (op == VMB_BREAK && typeByte < 0) typeByte = 0x0F;
            if (op == VMB_PUSHI && typeByte < 0) typeByte = 0x0F;
            // Only the low 16 bits of the number are kept: -1 becomes 0xFFFF. A missing number
            // counts as 0.
            Emit(word((low & ~0xFFFFu) | (uint32_t(n) & 0xFFFF)));
            return;
        }
        case VMB_DUP: {
            if (!args.empty() && args[0] == "swap") {
                int64_t e, f;
                if (args.size() != 3 || !ParseInt64(args[1], e) || !ParseInt64(args[2], f)) return Fail("dup swap needs E F");
                // Two four-bit counts with bit 8 as the mark of the swap form: "swap 2 1" gives
                // 0x121.
                Emit(word(0x100u | (uint32_t(e & 0xF) << 4) | uint32_t(f & 0xF)));
                return;
            }
            int64_t n = 0;
            bool single = false;
            for (const auto& a : args) {
                if (a == "single") single = true;
                else if (!ParseInt64(a, n)) return Fail("dup needs a count");
            }
            // The count takes the low 15 bits and "single" sets the one above them; bits given by
            // mode= are added to the count.
            Emit(word((low & 0xF00u) | (uint32_t(n) & 0x7FFF) | (single ? 0x8000u : 0)));
            return;
        }
        case VMB_CALL: {
            int32_t id;
            int64_t argc = 0;
            if (args.empty() || !Function(args[0], id)) return Fail("unknown function: " + (args.empty() ? std::string() : args[0]));
            if (args.size() > 1 && !ParseInt64(args[1], argc)) return Fail("bad argument count");
            // The argument count sits in the instruction word and the function id follows as a
            // word of its own. Without a count it is 0.
            Emit(word(uint32_t(argc) & 0xFFFF));
            EmitBytes(&id, 4);
            return;
        }
        case VMB_CALLV: {
            int64_t argc = 0;
            if (!args.empty() && !ParseInt64(args[0], argc)) return Fail("bad argument count");
            Emit(word(uint32_t(argc) & 0xFFFF));
            return;
        }
        case VMB_POP:
            if (t1 == VMT_ERROR) {
                int64_t n = 0, m = 0;
                if (args.empty() || !ParseInt64(args[0], n) || (args.size() > 1 && !ParseInt64(args[1], m)))
                    return Fail("pop.e needs N [M]");
                // The move form carries no operand.
                Emit(word((uint32_t(n) & 0xFF) | ((uint32_t(m) & 0xFF) << 8)) & ~VM_WORD_OPERAND);
                return;
            }
            break;
        default:
            break;
        }

        // From here on the instruction is a single word. A type whose operand size is 0 lands here
        // even when the opcode could carry an operand.
        if (!hasOperand || VM_OPERAND_SIZE[t1] == 0) {
            int64_t n = 0;
            if (op == VMB_PUSH && t1 == VMT_ERROR) {
                if (args.size() != 1 || !ParseInt64(args[0], n)) return Fail("push.e needs an integer");
                low = (low & ~0xFFFFu) | (uint32_t(n) & 0xFFFF);
            } else if (!args.empty()) {
                if (args.size() != 1 || !ParseInt64(args[0], n)) return Fail("unexpected operand: " + args[0]);
                // A plain number takes over all sixteen low bits, including those the modifiers
                // have set.
                low = (low & ~0xFFFFu) | (uint32_t(n) & 0xFFFF);
            }
            Emit(word(low));
            return;
        }

        // Instructions with an inline operand.
        bool noConfig = false;
        // Taken out before the operand is counted. It has an effect only on variable references.
        for (size_t i = 0; i < args.size();) {
            if (args[i] == "noconfig") { noConfig = true; args.erase(args.begin() + long(i)); }
            else ++i;
        }
        if (args.size() != 1) return Fail("needs one operand");
        const std::string& a = args[0];
        switch (t1) {
        case VMT_DOUBLE: {
            double d;
            // As in the cases below, the operand is checked before anything is written, so a
            // failed line leaves no half instruction and later offsets stay consistent.
            if (!ParseDouble(a, d)) return Fail("bad number: " + a);
            Emit(word(low));
            EmitBytes(&d, 8);
            return;
        }
        case VMT_FLOAT: {
            double d;
            if (!ParseDouble(a, d)) return Fail("bad number: " + a);
            float f = float(d);
            Emit(word(low));
            EmitBytes(&f, 4);
            return;
        }
        case VMT_INT32: case VMT_INT64: {
            int64_t n;
            // A number is tried first; only a text that is not a number and holds a dot is read as
            // a variable reference.
            if (!ParseInt64(a, n)) {
                // pop.i.* and push of a reference: variable references are int32 operands too.
                uint32_t ref;
                int32_t imm;
                if (a.find('.') == std::string::npos || !VariableRef(a, ref, imm)) return Fail("bad integer: " + a);
                if (noConfig) ref |= VM_REF_NOT_CONFIG;
                // A reference splits in two: the target goes into the low half of the instruction
                // word, and the id with its flags into the word after it.
                Emit(word((low & ~0xFFFFu) | (uint32_t(imm) & 0xFFFF)));
                EmitBytes(&ref, 4);
                return;
            }
            Emit(word(low));
            if (t1 == VMT_INT32) { int32_t v = int32_t(n); EmitBytes(&v, 4); }
            else EmitBytes(&n, 8);
            return;
        }
        case VMT_BOOL: {
            // A bool fills a whole operand word, and a number is stored as given, not reduced to 0
            // or 1.
            int32_t v;
            int64_t n;
            if (a == "true") v = 1;
            else if (a == "false") v = 0;
            else if (ParseInt64(a, n)) v = int32_t(n);
            else return Fail("bad bool: " + a);
            Emit(word(low));
            EmitBytes(&v, 4);
            return;
        }
        case VMT_STRING: case VMT_DEBUGSTRING: {
            if (a.empty() || a[0] != '"') return Fail("needs a quoted text");
            // Drops the opening quote that Tokenize left as a mark. The operand is the index in
            // the table; ordinary and debug texts are numbered separately.
            int32_t index = StringIndex(t1 == VMT_STRING ? *m_strings : *m_debugStrings, a.substr(1));
            Emit(word(low));
            EmitBytes(&index, 4);
            return;
        }
        case VMT_VALUE: {
            uint32_t ref;
            int32_t imm;
            int64_t n;
            // With a plain number that number is the raw reference word and the low half comes
            // from imm=, so no scope or index flags are worked out.
            if (op == VMB_PUSHBLTN && ParseInt64(a, n)) {
                ref = uint32_t(n);
                imm = int32_t(low & 0xFFFF);
            } else if (op == VMB_CALL) {
                return Fail("call.v takes no operand");
            } else if (!VariableRef(a, ref, imm)) {
                // VariableRef has already recorded the error.
                return;
            }
            if (noConfig) ref |= VM_REF_NOT_CONFIG;
            Emit(word((low & ~0xFFFFu) | (uint32_t(imm) & 0xFFFF)));
            EmitBytes(&ref, 4);
            return;
        }
        default:
            return Fail("type without an operand");
        }
    }

    const AsmOptions& m_options;
    AsmResult& m_result;
    // Point either to the caller's tables or to the two private ones below.
    std::vector<std::string>* m_strings;
    std::vector<std::string>* m_debugStrings;
    std::vector<std::string> m_ownStrings, m_ownDebugStrings;
    // Byte offsets in the output, by label name.
    std::map<std::string, int32_t> m_labels;
    std::vector<Fixup> m_fixups;
    int m_line = 0;
};

} // namespace

AsmResult Asm_Assemble(const std::string& text, const AsmOptions& options)
{
    AsmResult result;
    Assembler assembler(options, result);
    size_t start = 0;
    int lineNumber = 1;
    // The comparison includes the end, so a last line without a newline is handled, and a text
    // ending in a newline yields one more, empty line. For the last line start becomes size + 1,
    // which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Removes the carriage return of files with Windows line ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        assembler.Line(line, lineNumber++);
        start = end + 1;
    }
    // Must wait for the last line, since a branch may name a label defined further down.
    assembler.Finish();
    return result;
}
