#include "files/ini_file.h"
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include "core/console.h"
#include "core/memory.h"
#include "core/timing.h"
#include "files/file_access.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "platform/file_dialog.h"
#include "world/command_line.h"

CIniFile* g_OptionsIni = nullptr;

namespace {

bool Skippable(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }

struct Cursor {
    const std::string& text;
    size_t at = 0;
    int line = 0;

    bool End() const { return at >= text.size(); }
    // White space and comments; a comment runs to the end of its line.
    void SkipWhite()
    {
        while (at < text.size()) {
            char c = text[at];
            if (c == '#' || c == ';') {
                while (at < text.size() && text[at] != '\n') ++at;
            } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
                if (c == '\n') ++line;
                ++at;
            } else {
                break;
            }
        }
    }
    void SkipLine()
    {
        while (at < text.size() && text[at] != '\n') ++at;
    }
    // "[name]" at the cursor; false when there is no "]" before the end.
    bool Header(std::string* name)
    {
        size_t close = text.find(']', at + 1);
        if (close == std::string::npos) return false;
        *name = text.substr(at + 1, close - at - 1);
        at = close + 1;
        return true;
    }
};

void TrimBlanks(std::string& s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
}

// Texts written back keep to one line.
std::string OneLine(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

// Whether a header or key line written with this one-line name reads back under it: a "]"
// ends a header early; a key line is cut at its first "=", loses the blanks and comment marks
// at its ends, and one starting with "[" reads as a header that runs on to the next "]".
bool SectionReadsBack(const std::string& name) { return name.find(']') == std::string::npos; }
bool KeyReadsBack(const std::string& name)
{
    if (name.empty()) return true;
    return name.find('=') == std::string::npos && name[0] != '[' && !Skippable(name[0]) && !Skippable(name.back());
}

// The entries of one list that are written back, and under which one-line name. A name that
// would read back as something else is left out: it could only come back in another entry's
// place or swallow the lines after it. Of the entries with one written name, the one written
// is the one lookups find under it (the first whose own name it is, else the first); the names
// are hashed so that files of many thousand keys write back in linear time.
class WrittenNames {
public:
    template <typename List, typename NameOf>
    WrittenNames(const List& list, NameOf nameOf, bool (*readsBack)(const std::string&)) : m_readsBack(readsBack)
    {
        for (const auto& entry : list) {
            const std::string& name = nameOf(entry);
            if (name.find_first_of("\r\n") == std::string::npos) m_ownNames.insert(name);
        }
    }
    // False when the entry of that name is not written.
    bool Take(const std::string& name, std::string* line)
    {
        *line = OneLine(name);
        if (!m_readsBack(*line) || (*line != name && m_ownNames.count(*line))) return false;
        return m_taken.insert(*line).second;
    }

private:
    bool (*m_readsBack)(const std::string&);
    std::unordered_set<std::string_view> m_ownNames;
    std::unordered_set<std::string> m_taken;
};

// A value as written back. One holding a double quote is read back whole only inside single
// quotes; one holding both kinds only without quotes, which it can do when nothing in it
// starts a comment and it does not begin as a quoted or blank-led value would.
std::string Quoted(const std::string& value)
{
    bool doubleQuote = value.find('"') != std::string::npos;
    if (!doubleQuote) return '"' + value + '"';
    if (value.find('\'') == std::string::npos) return '\'' + value + '\'';
    if (!Skippable(value[0]) && value[0] != '"' && value[0] != '\'' && value.find_first_of("#;") == std::string::npos)
        return value;
    return '\'' + value + '\'';
}

}  // namespace

CIniFile::CIniFile(const char* fileName, bool print)
{
    if (!fileName) return;
    m_fileName = fileName;
    m_hasFile = true;
    int64_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(fileName)) bytes = LoadSave_ReadSaveFile(fileName, &size);
    if (!bytes) bytes = LoadSave_ReadBundleFile(fileName, &size);
    if (!bytes) return;
    std::string text(reinterpret_cast<const char*>(bytes), size_t(size));
    MemFree(bytes);
    if (print) g_TraceConsole->Output("%s file contents: %s\n", fileName, text.c_str());
    Parse(text);
}

void CIniFile::OpenFromString(const char* text)
{
    m_fileName.clear();
    m_hasFile = false;
    m_sectionIndex.clear();
    m_sections.clear();
    m_modified = false;
    Parse(text ? text : "");
}

void CIniFile::Parse(const std::string& text)
{
    Cursor c{text};
    if (text.size() > 2 && memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) c.at = 3;
    c.SkipWhite();
    c.at = std::min(text.find('[', c.at), text.size());
    std::string name;
    if (c.End() || !c.Header(&name)) return;
    Section* current = AddSection(name);
    for (;;) {
        c.SkipWhite();
        if (c.End()) break;
        if (text[c.at] == '[') {
            if (!c.Header(&name)) break;
            current = AddSection(name);
            continue;
        }
        size_t equals = text.find('=', c.at);
        if (equals == std::string::npos) break;
        size_t keyEnd = equals;
        while (keyEnd > c.at && Skippable(text[keyEnd - 1])) --keyEnd;
        std::string key = text.substr(c.at, keyEnd - c.at);
        c.at = equals + 1;
        int line = c.line;
        c.SkipWhite();
        if (c.line != line) continue;   // nothing after "=" on its line: the key is dropped
        std::string value;
        if (!c.End() && (text[c.at] == '"' || text[c.at] == '\'')) {
            char quote = text[c.at++];
            while (!c.End() && text[c.at] != quote && text[c.at] != '\r' && text[c.at] != '\n') value += text[c.at++];
            if (!c.End() && text[c.at] == quote) c.SkipLine();
        } else {
            while (!c.End() && !strchr("#;\r\n", text[c.at])) value += text[c.at++];
        }
        TrimBlanks(value);
        AddKey(*current, key, value);
    }
}

CIniFile::Section* CIniFile::AddSection(const std::string& name)
{
    m_sections.push_front(Section{name, {}, {}});
    Section* s = &m_sections.front();
    // Re-keyed by the new entry's own name, which lives as long as the entry.
    m_sectionIndex.erase(s->name);
    m_sectionIndex.emplace(s->name, s);
    return s;
}

void CIniFile::AddKey(Section& section, const std::string& key, const std::string& value)
{
    section.keys.push_front({key, value});
    Key* k = &section.keys.front();
    section.index.erase(k->key);
    section.index.emplace(k->key, k);
}

CIniFile::Section* CIniFile::FindSection(const char* name)
{
    if (!name) return nullptr;
    auto it = m_sectionIndex.find(name);
    return it == m_sectionIndex.end() ? nullptr : it->second;
}

CIniFile::Key* CIniFile::FindKey(const char* section, const char* key)
{
    Section* s = FindSection(section);
    if (!s || !key) return nullptr;
    auto it = s->index.find(key);
    return it == s->index.end() ? nullptr : it->second;
}

const char* CIniFile::ReadString(const char* section, const char* key, const char* defaultValue)
{
    Key* k = FindKey(section, key);
    return k ? k->value.c_str() : defaultValue;
}

int CIniFile::ReadInt(const char* section, const char* key, int defaultValue)
{
    Key* k = FindKey(section, key);
    if (!k) return defaultValue;
    long long v = strtoll(k->value.c_str(), nullptr, 10);
    return int(v < INT_MIN ? INT_MIN : v > INT_MAX ? INT_MAX : v);
}

bool CIniFile::WriteString(const char* section, const char* key, const char* value)
{
    if (!section || !key) return false;
    m_modified = true;
    if (strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (strcmp(key, "INI_FILE_FLUSH") == 0 && value && strcmp(value, "NOW") == 0) WriteBack();
        return true;
    }
    Section* s = FindSection(section);
    if (!s) s = AddSection(section);
    if (auto it = s->index.find(key); it != s->index.end()) {
        it->second->value = value ? value : "";
        return true;
    }
    AddKey(*s, key, value ? value : "");
    return true;
}

bool CIniFile::DeleteKey(const char* section, const char* key)
{
    Section* s = FindSection(section);
    if (!s || !key) return false;
    // Every key of that name goes: an older duplicate from the file left behind would take the
    // deleted one's place in lookups and in the written file.
    size_t before = s->keys.size();
    s->index.erase(key);   // before the names its view may point into go
    s->keys.remove_if([key](const Key& k) { return k.key == key; });
    if (s->keys.size() == before) return false;
    m_modified = true;
    return true;
}

bool CIniFile::DeleteSection(const char* name)
{
    if (!name) return false;
    // As with keys, older duplicates of the section go with it.
    size_t before = m_sections.size();
    m_sectionIndex.erase(name);
    m_sections.remove_if([name](const Section& s) { return s.name == name; });
    if (m_sections.size() == before) return false;
    m_modified = true;
    return true;
}

std::string CIniFile::WriteBack()
{
    std::string out, name, key;
    WrittenNames sections(m_sections, [](const Section& s) -> const std::string& { return s.name; }, SectionReadsBack);
    for (const Section& s : m_sections) {
        if (!sections.Take(s.name, &name)) continue;
        out += "[" + name + "]\r\n";
        WrittenNames keys(s.keys, [](const Key& k) -> const std::string& { return k.key; }, KeyReadsBack);
        for (const Key& k : s.keys)
            if (keys.Take(k.key, &key)) out += key + "=" + Quoted(OneLine(k.value)) + "\r\n";
    }
    // A write that fails leaves the flag set, so the next write-back (ini_close after a flush
    // command, or the next open) tries again instead of dropping the changes.
    if (m_modified && m_hasFile && LoadSave_WriteFile(m_fileName.c_str(), out.data(), int64_t(out.size())))
        m_modified = false;
    return out;
}

void Options_ReadWindows(CIniFile& ini)
{
    const char* section = "Windows";
    if (ini.ReadInt(section, "CreateTexturesOnDemand", 0) != 0) g_GraphicsOptions.texturesOnDemand = true;
    if (g_CommandLine.vertexBufferMethod == 0) {
        int method = ini.ReadInt(section, "VertexBufferMethod", 0);
        if (method >= BATCH_SINGLE && method <= BATCH_NOBUFFER) Batch_SetMethod(method);
    }
    if (!g_CommandLine.manualVsync && ini.ReadInt(section, "AlternateSyncMethod", 0) != 0)
        g_GraphicsOptions.manualVSync = true;
    if (!g_CommandLine.sleepMarginSet) {
        int margin = ini.ReadInt(section, "SleepMargin", 10);
        g_SleepMarginMs = margin > 0 ? margin : 0;
    }
}

std::string Runner_PickGameFile()
{
    const char* chosen = Dialog_GetOpenFileName("All Files (*.*)|*.*", "", "", "");
    return chosen ? std::string(chosen) : std::string();
}

void GameFile_IFFFound(const void*, size_t) {}
