/*
 * Keeps named values in two parallel arrays, with two maps that lead from a name, exact or
 * lowercased, to its newest entry. Constant_Define trims and checks the name, has the value text
 * parsed and appends the result through Constant_Add. Parsing may look up assets and earlier
 * constants, so the asset lookups must be installed and the built-ins registered before a
 * definition uses them. Entries are only appended; Constant_FreeAll removes them all at once.
 */
#include "core/constants.h"
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include "core/array.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "platform/error_windows.h"

bool g_ExternalCallsAllowed = true;

static char** s_names = nullptr;
static RValue* s_values = nullptr;
static int32_t s_count = 0;
static int32_t s_capacity = 0;
// The newest entry of each name, exactly and with the case folded: a game may declare tens of
// thousands of constants, and every definition looks names up.
static std::unordered_map<std::string, int32_t> s_exact;
static std::unordered_map<std::string, int32_t> s_folded;

static std::string Name_Folded(const char* name)
{
    std::string folded(name);
    for (char& c : folded) c = char(tolower(static_cast<unsigned char>(c)));
    return folded;
}
static const GameConstant* s_gameConstants = nullptr;
static int32_t s_gameConstantCount = 0;
static AssetFindFn s_assetFind[ASSET_KIND_COUNT] = {};

namespace {
enum ConstantRowFlag : int { CONSTANT_EXTERNAL = 1 };
struct ConstantRow {
    const char* name;
    double value;
    int flags = 0;
};
const ConstantRow BUILTIN_CONSTANTS[] = {
#include "core/constant_table.inc"
};
}  // namespace

void Constant_Add(const char* name, const RValue& value)
{
    // Both arrays grow by half again, so that defining many constants costs no copy of the
    // table per entry; a failed growth leaves the table as it was.
    if (s_count == s_capacity) {
        if (s_capacity >= INT32_MAX / 2) return;
        int32_t capacity = s_capacity < 16 ? 16 : s_capacity + s_capacity / 2;
        auto* names = static_cast<char**>(MEM_REALLOC(s_names, size_t(capacity) * sizeof(char*)));
        if (!names) return;
        s_names = names;
        // Values_Resize keeps array owners living in the block pointing at their new addresses.
        RValue* values = Values_Resize(s_values, s_count, capacity);
        // The names block may have grown by now, but s_capacity still holds the old size, which
        // both blocks have at least.
        if (!values) return;
        s_values = values;
        s_capacity = capacity;
    }
    s_names[s_count] = MemCopyText(name ? name : "");
    Value_CopyInto(s_values[s_count], value);
    // Assigning replaces an older index while the old entry stays in the arrays. After "Max" as
    // entry 0 and "max" as entry 1, s_exact leads to both, s_folded only to 1.
    s_exact[s_names[s_count]] = s_count;
    s_folded[Name_Folded(s_names[s_count])] = s_count;
    ++s_count;
}

void Constant_AddReal(const char* name, double number) { Constant_Add(name, Value_Real(number)); }

// The pointer leads into s_values and is good only until Constant_Add grows the table or
// Constant_FreeAll runs.
const RValue* Constant_Find(const char* name)
{
    if (!name) return nullptr;
    auto it = s_folded.find(Name_Folded(name));
    return it == s_folded.end() ? nullptr : &s_values[it->second];
}

void Constant_SetAssetLookup(ConstantAssetKind kind, AssetFindFn find)
{
    if (kind >= 0 && kind < ASSET_KIND_COUNT) s_assetFind[kind] = find;
}

bool Constant_Resolve(const char* name, RValue& out)
{
    Value_Release(out);
    out = Value_Real(-1.0);
    if (!name) return false;
    // Filled only when empty, so a script lookup set through Constant_SetAssetLookup is kept.
    if (!s_assetFind[ASSET_SCRIPT]) s_assetFind[ASSET_SCRIPT] = Script_Find;
    for (AssetFindFn find : s_assetFind) {
        int32_t index = find ? find(name) : -1;
        if (index >= 0) {
            out = Value_Real(double(index));
            return true;
        }
    }
    auto it = s_exact.find(name);
    if (it == s_exact.end()) return false;
    Value_Release(out);
    Value_CopyInto(out, s_values[it->second]);
    return true;
}

bool Constant_IsIdentifier(const char* text)
{
    if (!text || !*text) return false;
    if (!isalpha(static_cast<unsigned char>(*text)) && *text != '_') return false;
    for (const char* p = text + 1; *p; ++p) {
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
    }
    return true;
}

// Drops blanks and control bytes at both ends; null gives an empty string. The unsigned casts keep
// bytes of 128 and up, as in UTF-8 text, from counting as negative and being cut.
static std::string Text_Trim(const char* text)
{
    if (!text) return {};
    const char* begin = text;
    while (*begin && static_cast<unsigned char>(*begin) <= 32) ++begin;
    const char* end = begin + strlen(begin);
    while (end > begin && static_cast<unsigned char>(end[-1]) <= 32) --end;
    return std::string(begin, end);
}

bool Constant_ParseValue(const char* text, RValue& out)
{
    std::string t = Text_Trim(text);
    Value_Release(out);
    if (t.empty()) {
        out = Value_Real(0.0);
        return true;
    }
    // At least two characters, so that a lone quote is not taken as both ends. The inside is kept
    // as it stands, without escapes.
    if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front()) {
        out.flags = 0;
        return Value_FromCString(out, t.substr(1, t.size() - 2).c_str());
    }
    bool negative = t[0] == '-';
    // The sign comes off by hand, so it also works before hexadecimal and blanks: "- $10" gives
    // -16.
    std::string digits = negative || t[0] == '+' ? Text_Trim(t.c_str() + 1) : t;
    const char* hex = nullptr;
    if (digits.size() > 1 && digits[0] == '$') hex = digits.c_str() + 1;
    else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) hex = digits.c_str() + 2;
    if (hex) {
        // Hexadecimal digits alone: strtoull would also take blanks, a sign and a second
        // prefix after ours, reading "0x-1" as 2^64 - 1 and "$0x10" as 16.
        const bool allDigits = hex[strspn(hex, "0123456789abcdefABCDEF")] == 0;
        // strtoull does not reset errno on success, so it is cleared first. More than 64 bits sets
        // it, and the text then ends as 0 with false.
        errno = 0;
        unsigned long long n = strtoull(hex, nullptr, 16);
        if (allDigits && errno == 0) {
            out = Value_Real(negative ? -double(n) : double(n));
            return true;
        }
    } else if (!digits.empty() && (isdigit(static_cast<unsigned char>(digits[0])) || digits[0] == '.')) {
        char* end = nullptr;
        double d = strtod(digits.c_str(), &end);
        // The whole text must be used up: "1e3" gives 1000, "12abc" fails.
        if (*end == 0) {
            out = Value_Real(negative ? -d : d);
            return true;
        }
    }
    if (t == "true" || t == "false") {
        out = Value_Real(t == "true" ? 1.0 : 0.0);
        return true;
    }
    // Constant_Resolve needs the exact case and Constant_Find does not, so "speed" can still find
    // a constant "Speed". A signed name such as "-speed" is no identifier and fails.
    if (Constant_IsIdentifier(t.c_str())) {
        if (Constant_Resolve(t.c_str(), out)) return true;
        if (const RValue* found = Constant_Find(t.c_str())) {
            Value_Release(out);
            Value_CopyInto(out, *found);
            return true;
        }
    }
    Value_Release(out);
    out = Value_Real(0.0);
    return false;
}

// Only a bad name gives false, and a null one counts as bad. A value that cannot be read is traced
// and still registered as 0.
bool Constant_Define(const char* name, const char* valueText)
{
    std::string trimmed = Text_Trim(name);
    if (!Constant_IsIdentifier(trimmed.c_str())) {
        std::string message = "Constant name " + trimmed + "  is not valid.";
        ErrorBox_Show(message.c_str());
        return false;
    }
    RValue value = Value_Real(0.0);
    if (!Constant_ParseValue(valueText, value)) {
        g_TraceConsole->Output("Constant %s: value \"%s\" is not a number, text or known name; using 0\n",
                               trimmed.c_str(), valueText ? valueText : "");
    }
    Constant_Add(trimmed.c_str(), value);
    Value_Release(value);
    return true;
}

void Constant_SetGameConstants(const GameConstant* constants, int32_t count)
{
    s_gameConstants = constants;
    s_gameConstantCount = constants ? count : 0;
}

bool Code_Constant_Prepare()
{
    // Order matters: a value may name an earlier constant, but a name not yet known gives 0. A bad
    // name ends the loop and keeps the constants before it.
    for (int32_t i = 0; i < s_gameConstantCount; ++i) {
        if (!Constant_Define(s_gameConstants[i].name, s_gameConstants[i].value)) return false;
    }
    return true;
}

// g_ExternalCallsAllowed is read at this moment; changing it later neither adds nor removes
// entries.
void Constant_RegisterBuiltins()
{
    for (const ConstantRow& row : BUILTIN_CONSTANTS) {
        if ((row.flags & CONSTANT_EXTERNAL) && !g_ExternalCallsAllowed) continue;
        Constant_AddReal(row.name, row.value);
    }
}

int32_t Constant_Count() { return s_count; }

// name and value must not be null, and stay untouched on false. The name text keeps its address
// when the table grows; the value may move.
bool Constant_GetEntry(int32_t index, const char** name, const RValue** value)
{
    if (index < 0 || index >= s_count) return false;
    *name = s_names[index];
    *value = &s_values[index];
    return true;
}

void Constant_FreeAll()
{
    for (int32_t i = 0; i < s_count; ++i) {
        Value_Release(s_values[i]);
        MemFree(s_names[i]);
    }
    MemFree(s_names);
    MemFree(s_values);
    s_names = nullptr;
    s_values = nullptr;
    s_count = 0;
    s_capacity = 0;
    // Left filled, the maps would send Constant_Find to entries that are gone.
    s_exact.clear();
    s_folded.clear();
}
