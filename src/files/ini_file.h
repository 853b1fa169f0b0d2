// INI text: "[section]" headers, key=value lines, "#" and ";" comments. Sections and keys
// are kept in the reverse of file order (each new one goes to the front), so lookups find
// the one that came last in the file; a changed file is written back in one canonical form.
// Each name's frontmost section and key are indexed, so a lookup costs the same in a file of
// thousands of them.
#pragma once
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

class CIniFile {
public:
    struct Key {
        std::string key, value;
    };
    struct Section {
        std::string name;
        std::list<Key> keys;   // front first
        // The frontmost key of each name, keyed by a view of that key's own name.
        std::unordered_map<std::string_view, Key*> index;
    };

    CIniFile() = default;
    // The indexes point into the lists: an INI is never copied.
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;
    // Loads the file (the save area first, then the bundle) and parses it; a missing file gives
    // an empty INI. With print set the loaded text is echoed to the trace console.
    CIniFile(const char* fileName, bool print);
    void OpenFromString(const char* text);

    Section* FindSection(const char* name);
    Key* FindKey(const char* section, const char* key);
    // The value, or the default (which may be null) when the key is missing.
    const char* ReadString(const char* section, const char* key, const char* defaultValue);
    int ReadInt(const char* section, const char* key, int defaultValue);
    // False when section or key is null. Writing key "INI_FILE_FLUSH" = "NOW" of section
    // "SYSTEM_COMMAND" writes the file back at once and stores nothing.
    bool WriteString(const char* section, const char* key, const char* value);
    // Remove every entry of that name, duplicates read from the file too; false when none.
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* name);
    // The canonical text; written to the file too when it was changed and the INI has a file
    // (a failed write leaves it marked changed).
    // Only the entries lookups find are written, each name on one line, and none whose name
    // would read back as another (a key with "=" or blank ends, one starting "[", a section
    // with "]"), so the text reads back to the same values.
    std::string WriteBack();

    bool Modified() const { return m_modified; }
    const std::string& FileName() const { return m_fileName; }
    const std::list<Section>& Sections() const { return m_sections; }

private:
    void Parse(const std::string& text);
    // A new entry in front of every other of its name, and so the one lookups find.
    Section* AddSection(const std::string& name);
    static void AddKey(Section& section, const std::string& key, const std::string& value);

    std::string m_fileName;   // empty for an INI made from a string
    bool m_hasFile = false;
    std::list<Section> m_sections;   // front first
    std::unordered_map<std::string_view, Section*> m_sectionIndex;   // frontmost of each name
    bool m_modified = false;
};

// The runner's options.ini, kept for the whole run (null when the runner found none).
extern CIniFile* g_OptionsIni;

// The "Windows" section: textures on demand, the vertex-buffer method, the alternate frame
// synchronisation and the sleep margin, each unless the command line already set it.
void Options_ReadWindows(CIniFile& ini);
// The player's choice of a game file when none was named: a path, or "" when cancelled (always
// with "-headless").
std::string Runner_PickGameFile();
// Nothing to do on this platform; the runner calls it for game data that starts with "FORM".
void GameFile_IFFFound(const void* data, size_t size);
