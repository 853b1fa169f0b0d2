// INI files: the parse rules, agreement with Python's configparser on plain key=value text,
// write-back that reads back to the same values, the flush command, the ini_* built-ins and
// the "Windows" section of options.ini.
#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include "core/timing.h"
#include "files/ini_file.h"
#include "files_fixture.h"
#include "graphics/batch.h"
#include "graphics/display.h"
#include "platform/file_dialog.h"
#include "support/builtin_call.h"
#include "support/child_process.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"

namespace {

// A lookup's expected answer; null: the key is not found.
struct Lookup {
    const char* section;
    const char* key;
    const char* value;
};

// Each case parses a text and asks for entries that must or must not be found. Section names keep
// their blanks and are compared exactly, while blanks around keys and unquoted values are dropped.
// Keys before the first header belong to no section, and a byte order mark at the start is
// skipped.
TEST(IniParse, lines_parse_as_the_rules_say)
{
    struct Case {
        std::string text;
        std::vector<Lookup> lookups;
    };
    // Some results are easy to break. A key runs on to the next "=", even over a line end, so
    // "noequals" joins the line below it. An empty value stores no entry. Of two equal keys the
    // later wins, and a repeated header hides the whole earlier section: after "[s] k=1 [s] j=3" k
    // is not found. A header without "]" swallows the rest of the text, and only the first "="
    // splits a line, so a link with a query stays whole.
    const std::vector<Case> cases = {
        {"[s]\nkey = value ; note\n", {{"s", "key", "value"}}},
        {"[s]\nk = \"a b  \" # c\n", {{"s", "k", "a b"}}},
        {"[s]\nk=\nnext=2\n", {{"s", "k", nullptr}, {"s", "next", "2"}}},
        {"[s]\nk= ; only a comment\nnext=2\n", {{"s", "k", nullptr}, {"s", "next", "2"}}},
        {"[s]\nnoequals\nk=1\n", {{"s", "noequals\nk", "1"}, {"s", "k", nullptr}}},
        {"[ a ]\nx=1\n", {{" a ", "x", "1"}, {"a", "x", nullptr}, {" A ", "x", nullptr}}},
        {"\xEF\xBB\xBF[s]\nk=v", {{"s", "k", "v"}}},
        {"[s]\nk=1\nk=2\n", {{"s", "k", "2"}}},
        {"[s]\nk=1\n[s]\nj=3\n", {{"s", "j", "3"}, {"s", "k", nullptr}}},
        {"k=1\n[s]\nj=2\n", {{"s", "k", nullptr}, {"s", "j", "2"}}},
        {"[s]\nk='single \" quote' tail\n", {{"s", "k", "single \" quote"}}},
        {"[s]\nk=\"open to the end\nj=2", {{"s", "k", "open to the end"}, {"s", "j", "2"}}},
        {"[s]\r\nk=v\t \r\nj = w#c\r\n", {{"s", "k", "v"}, {"s", "j", "w"}}},
        {"[s]\nk\t;= 1\n", {{"s", "k", "1"}}},
        {"[unterminated\nk=1\n", {{"unterminated\nk=1\n", "k", nullptr}}},
        {"; a comment [x]\n[s]\nk=1", {{"s", "k", "1"}}},
        {"[s]\nurl=http://a/b?c=d\n", {{"s", "url", "http://a/b?c=d"}}},
    };
    for (const Case& c : cases) {
        CIniFile ini;
        ini.OpenFromString(c.text.c_str());
        for (const Lookup& l : c.lookups) {
            // A null default tells a missing key apart from any text that a file could hold.
            const char* got = ini.ReadString(l.section, l.key, nullptr);
            if (!l.value) EXPECT_EQ(got, nullptr) << c.text << " [" << l.section << "] " << l.key;
            else EXPECT_STREQ(got, l.value) << c.text;
        }
    }
}

// New entries go in front, whether parsed or written by a call, and write-back goes from front to
// back. The text therefore comes out in reverse order, and a second pass would turn it round
// again. A section without keys keeps its header.
TEST(IniParse, written_back_the_order_is_reversed_and_values_quoted)
{
    CIniFile ini;
    ini.OpenFromString("[a]\nx=1\ny=2\n[b]\n");
    EXPECT_EQ(ini.WriteBack(), "[b]\r\n[a]\r\ny=\"2\"\r\nx=\"1\"\r\n");
    ini.WriteString("a", "new", "3");
    ini.WriteString("c", "k", "v");
    EXPECT_EQ(ini.WriteBack(), "[c]\r\nk=\"v\"\r\n[b]\r\n[a]\r\nnew=\"3\"\r\ny=\"2\"\r\nx=\"1\"\r\n");
}

// A fixed pseudo-random stream (the test must fail the same way every time).
struct Random {
    uint32_t state;
    // Returns a number from 0 to n - 1; n must not be 0. The multiplication wraps at 32 bits,
    // which is well defined for unsigned numbers. From state 12345 the new state is 2644521496,
    // its bits 16 to 30 give 7584, and with n = 4 the result is 0.
    uint32_t Next(uint32_t n)
    {
        state = state * 214013u + 2531011u;
        return ((state >> 16) & 0x7FFF) % n;
    }
    // Gives between minimum and minimum + extra characters. One draw sets the length and one more
    // picks each character, so adding or moving a draw changes every text generated after it.
    std::string Word(const char* alphabet, int minimum, int extra)
    {
        std::string out;
        int length = minimum + int(Next(uint32_t(extra + 1)));
        size_t size = strlen(alphabet);
        for (int i = 0; i < length; ++i) out += alphabet[Next(uint32_t(size))];
        return out;
    }
};

// Generates texts in the part of the format where both parsers follow the same rules, then looks
// up in CIniFile each entry that Python found. Quotes, comment marks inside values and empty
// values are kept out, as there the rules may differ.
TEST(IniParse, configparser_agrees_on_plain_key_value_text)
{
    Random random{12345};
    size_t compared = 0;
    for (int round = 0; round < 20; ++round) {
        std::string text;
        int sections = 1 + int(random.Next(4));
        for (int s = 0; s < sections; ++s) {
            // The number keeps section names apart within a text. A repeated header would be
            // merged by configparser but hides the earlier section in CIniFile. Repeated keys may
            // occur, since the last one wins in both.
            text += "[sec" + std::to_string(s) + random.Word("abcXYZ_", 0, 4) + "]\n";
            int keys = int(random.Next(6));
            for (int k = 0; k < keys; ++k) {
                std::string key = random.Word("abcdefKLM019_", 1, 6);
                std::string value = random.Word("abc xyz.,:/-019", 1, 12);
                while (!value.empty() && value.back() == ' ') value.pop_back();
                while (!value.empty() && value[0] == ' ') value.erase(0, 1);
                // An empty value would be stored by configparser but dropped by CIniFile, so one
                // that was all blanks becomes "x".
                if (value.empty()) value = "x";
                text += key + (random.Next(2) ? " = " : "=") + value + "\n";
                if (random.Next(4) == 0) text += "; a comment\n\n";
            }
        }
        // strict=False lets a key occur twice, and optionxform = str stops configparser from
        // lowering the case of keys. Names and values travel as hex so that blanks in them cannot
        // upset the splitting into fields, and "-" stands for an empty value so that each line
        // still has three fields.
        std::vector<std::string> lines = Python_Run(
            "import configparser\np = configparser.ConfigParser(interpolation=None, strict=False, "
            "default_section='\\x00none')\np.optionxform = str\np.read_string(bytes.fromhex('" + Hex_Encode(text) +
            "').decode())\nfor s in p.sections():\n    for k, v in p.items(s):\n"
            "        print(s.encode().hex(), k.encode().hex(), v.encode().hex() or '-')\n");
        CIniFile ini;
        ini.OpenFromString(text.c_str());
        for (const std::string& line : lines) {
            std::vector<std::string> f = Fields(line);
            ASSERT_EQ(f.size(), 3u) << line;
            std::string section = Hex_Decode(f[0]), key = Hex_Decode(f[1]), value = f[2] == "-" ? "" : Hex_Decode(f[2]);
            const char* got = ini.ReadString(section.c_str(), key.c_str(), nullptr);
            ASSERT_NE(got, nullptr) << text << "\n[" << section << "] " << key;
            EXPECT_EQ(std::string(got), value) << text;
        }
        compared += lines.size();
    }
    // If Python printed nothing, the loop above would pass without comparing anything.
    EXPECT_GT(compared, 40u) << "the oracle saw the keys";
}

// What a written text reads back as: one line, no trailing blanks.
std::string ReadBackForm(std::string value)
{
    // Line breaks turn into blanks first, so those at the end are then dropped along with the
    // other trailing blanks: "a\r\nb\n" becomes "a  b".
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    return value;
}

// Writes random entries into one CIniFile, reads its text into a second and compares the two. The
// fixed seed makes a failing round come back on each run.
TEST(IniParse, random_sections_keys_and_values_read_back_unchanged)
{
    Random random{777};
    for (int round = 0; round < 50; ++round) {
        CIniFile ini;
        std::vector<std::array<std::string, 3>> written;
        int writes = 1 + int(random.Next(15));
        for (int w = 0; w < writes; ++w) {
            std::string section = random.Word("abc XY_.-", 1, 5);
            // Blanks and comment marks can stand only inside a key, as in "k ;k", because the
            // first character and the closing "k" are plain. Keys that begin or end with a blank
            // read back under another name and have a test of their own below.
            std::string key = random.Word("kKz019_", 1, 4) + random.Word("kK z;#.", 0, 3) + "k";
            // Values carry quotes of one kind, comment marks, equals signs and line breaks.
            std::string value = random.Word(random.Next(2) ? "ab ;#=\"\r\n\t" : "ab ;#='\r\n\t", 0, 10);
            // About one write in five goes to a section used before, so that sections gather
            // several keys and some writes may replace an earlier value.
            if (random.Next(5) == 0 && !written.empty()) {
                section = written[random.Next(uint32_t(written.size()))][0];
            }
            ini.WriteString(section.c_str(), key.c_str(), value.c_str());
            written.push_back({section, key, value});
        }
        CIniFile again;
        again.OpenFromString(ini.WriteBack().c_str());
        for (const auto& w : written) {
            // The expected value is taken from the first object and not from the list of writes,
            // because a later write to the same section and key replaces the earlier one.
            const char* want = ini.ReadString(w[0].c_str(), w[1].c_str(), nullptr);
            ASSERT_NE(want, nullptr);
            std::string expected = ReadBackForm(want);
            const char* got = again.ReadString(w[0].c_str(), w[1].c_str(), nullptr);
            ASSERT_NE(got, nullptr) << "[" << w[0] << "] " << w[1] << "\n" << ini.WriteBack();
            EXPECT_EQ(std::string(got), expected) << "[" << w[0] << "] " << w[1] << "\n" << ini.WriteBack();
        }
    }
}

// Neither kind of quote can simply be put around these values, since each of them occurs inside.
// The last value also ends in blanks, which are lost in reading back, so the result is compared in
// its read-back form.
TEST(IniParse, values_holding_both_kinds_of_quote_read_back_whole)
{
    const char* const values[] = {
        "he said \"it's\"",
        "a'b\"c",
        "x = \"y\" and 'z'",
        "it's \"quoted\"  ",
    };
    for (const char* value : values) {
        CIniFile ini;
        ini.WriteString("s", "k", value);
        CIniFile again;
        again.OpenFromString(ini.WriteBack().c_str());
        EXPECT_STREQ(again.ReadString("s", "k", "<none>"), ReadBackForm(value).c_str()) << ini.WriteBack();
    }
}

// A reader lets the last duplicate win, while write-back puts the newest first. Writing all of
// them would thus bring back "k=old". The older [s] must stay hidden as well, so "j" is missing
// both before and after the round trip.
TEST(IniParse, duplicated_entries_write_back_what_lookups_find)
{
    CIniFile ini;
    ini.OpenFromString("[s]\nk=old\nj=1\n[t]\nx=1\n[s]\nk=new\n");
    CIniFile again;
    again.OpenFromString(ini.WriteBack().c_str());
    for (Lookup l : {Lookup{"s", "k", "new"}, Lookup{"s", "j", nullptr}, Lookup{"t", "x", "1"}}) {
        const char* want = ini.ReadString(l.section, l.key, nullptr);
        const char* got = again.ReadString(l.section, l.key, nullptr);
        EXPECT_EQ(want ? std::string(want) : "<none>", l.value ? l.value : "<none>");
        EXPECT_EQ(got ? std::string(got) : "<none>", l.value ? l.value : "<none>");
    }
}

// Lookups show only the front entry of a name, so removing just that one would bring an older one
// back into view. Deleting "j" must remove both 3 and 4, and deleting "s" must remove both
// sections of that name, or "old" would appear again.
TEST(IniParse, a_deleted_entry_takes_its_older_duplicates_with_it)
{
    struct Case {
        const char* deleteSection;
        const char* deleteKey;   // null: the whole section goes
        std::vector<Lookup> lookups;
    };
    // The later [s] hides the first one, so "k" gives 2 and neither "a" nor "b" before anything is
    // deleted.
    const char* const text = "[s]\nold=1\nk=a\nk=b\n[t]\nx=1\n[s]\nk=2\nj=3\nj=4\n";
    const std::vector<Case> cases = {
        {"s", "j", {{"s", "j", nullptr}, {"s", "k", "2"}, {"t", "x", "1"}}},
        {"s", nullptr, {{"s", "k", nullptr}, {"s", "old", nullptr}, {"t", "x", "1"}}},
    };
    for (const Case& c : cases) {
        CIniFile ini;
        ini.OpenFromString(text);
        EXPECT_TRUE(c.deleteKey ? ini.DeleteKey(c.deleteSection, c.deleteKey) : ini.DeleteSection(c.deleteSection));
        CIniFile again;
        again.OpenFromString(ini.WriteBack().c_str());
        for (const Lookup& l : c.lookups) {
            // Both the changed object and the copy read from its text are asked, as an older
            // duplicate could come back in either.
            for (CIniFile* read : {&ini, &again}) {
                const char* got = read->ReadString(l.section, l.key, nullptr);
                EXPECT_EQ(got ? std::string(got) : "<none>", l.value ? l.value : "<none>")
                    << "[" << l.section << "] " << l.key << (read == &ini ? " after the delete" : " written back");
            }
        }
        if (!c.deleteKey) {
            // A header left without keys would pass the lookups above, so the section itself is
            // checked too.
            EXPECT_EQ(again.FindSection(c.deleteSection), nullptr);
        }
    }
}

TEST(IniParse, a_name_that_cannot_read_back_leaves_the_other_entries_as_they_were)
{
    struct Write {
        const char* section;
        const char* key;
        const char* value;
    };
    struct Case {
        std::vector<Write> writes;   // in this order
        std::vector<Lookup> lookups; // of names that read back; value: what they must give
    };
    // The order of writes matters. After "k " and then "k", the text holds "k" first and "k "
    // last; both would read as "k", and the later line would win with "other". The pairs given in
    // both orders show that the real entry survives whichever was written first.
    const std::vector<Case> cases = {
        // A key line starting with "[" would read as a header running to the next "]".
        {{{"t", "x", "1"}, {"s", "next", "2"}, {"s", "[item", "v"}}, {{"s", "next", "2"}, {"t", "x", "1"}}},
        {{{"s", "next", "2"}, {"s", "[item]", "v"}}, {{"s", "next", "2"}}},
        // A section name holding "]" would end its header early.
        {{{"a]b", "k", "other"}, {"a", "k", "real"}}, {{"a", "k", "real"}}},
        // Names that read back as another entry's name must not take its place.
        {{{"s", "k ", "other"}, {"s", "k", "real"}}, {{"s", "k", "real"}}},
        {{{"s", " k", "other"}, {"s", "k", "real"}}, {{"s", "k", "real"}}},
        {{{"s", "k;", "other"}, {"s", "k", "real"}}, {{"s", "k", "real"}}},
        {{{"s", "a=b", "other"}, {"s", "a", "real"}}, {{"s", "a", "real"}}},
        {{{"s", "a\nb", "other"}, {"s", "a b", "real"}}, {{"s", "a b", "real"}}},
        {{{"s", "a b", "real"}, {"s", "a\nb", "other"}}, {{"s", "a b", "real"}}},
        {{{"a\nb", "k", "other"}, {"a b", "k", "real"}}, {{"a b", "k", "real"}}},
        {{{"a b", "k", "real"}, {"a\nb", "k", "other"}}, {{"a b", "k", "real"}}},
        // With no entry of its own name to hide, a name with a line break is written on one line.
        {{{"a\nb", "c\r\nd", "v"}}, {{"a b", "c  d", "v"}}},
    };
    for (const Case& c : cases) {
        CIniFile ini;
        for (const Write& w : c.writes) ini.WriteString(w.section, w.key, w.value);
        const std::string text = ini.WriteBack();
        CIniFile again;
        again.OpenFromString(text.c_str());
        for (const Lookup& l : c.lookups) {
            const char* got = again.ReadString(l.section, l.key, nullptr);
            if (!l.value) EXPECT_EQ(got, nullptr) << text;
            else EXPECT_STREQ(got, l.value) << "[" << l.section << "] " << l.key << " in\n" << text;
        }
    }
}

TEST(IniParse, a_file_of_many_keys_and_sections_writes_back_without_comparing_every_pair)
{
    // 200,000 keys in one section and 200,000 sections: comparing each name with every one
    // written before took minutes; hashed, well under a second.
    ChildResult run = RunInChild([] {
        // The alarm ends the child process after 60 seconds, so slow code shows up as a signal
        // instead of holding up the whole test run. The test's own process is not touched by it.
        alarm(60);
        constexpr int kCount = 200000;
        std::string text = "[keys]\n";
        for (int i = 0; i < kCount; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
        for (int i = 0; i < kCount; ++i) text += "[section" + std::to_string(i) + "]\n";
        CIniFile ini;
        ini.OpenFromString(text.c_str());
        CIniFile again;
        again.OpenFromString(ini.WriteBack().c_str());
        // The first, middle and last keys stand for the rest. Each value equals its key's number,
        // so a mixed-up lookup would show in the output.
        for (int i : {0, kCount / 2, kCount - 1}) {
            const char* value = again.ReadString("keys", ("key" + std::to_string(i)).c_str(), nullptr);
            printf("%s ", value ? value : "<none>");
        }
        printf("%d\n", again.FindSection(("section" + std::to_string(kCount - 1)).c_str()) ? 1 : 0);
    });
    // A child ended by SIGALRM is reported as a hang, and one ended by another signal by that
    // signal's name.
    ASSERT_TRUE(run.exited) << (run.signal == SIGALRM ? "hang" : strsignal(run.signal));
    EXPECT_EQ(run.out, "0 100000 199999 1\n") << "every key and section read back";
}

// Lookups go through an index of each name's frontmost entry; after any mix of parsed
// duplicates, writes and deletes they must find what a walk over the entries, front first,
// finds. The model below is that walk.
TEST(IniParse, lookups_after_duplicates_writes_and_deletes_find_the_frontmost_entry)
{
    // Holds duplicates as separate items and keeps no index, so that it can share no mistake with
    // the lookups it checks.
    struct ModelSection {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;   // front first
    };
    std::vector<ModelSection> model;   // front first
    // Returns the first match from the front, which is the newest section of that name. The
    // pointer holds only until a section is added or removed, so it is fetched again for each
    // step.
    const auto modelSection = [&model](const std::string& name) -> ModelSection* {
        for (ModelSection& s : model)
            if (s.name == name) return &s;
        return nullptr;
    };
    // An item with an empty key is a header; other items go to the front of the newest section.
    // The first item must be a header, because front() on an empty model is not allowed.
    const auto modelParse = [&model](const std::vector<std::array<std::string, 3>>& lines) {
        model.clear();
        for (const auto& l : lines) {
            if (l[1].empty()) model.insert(model.begin(), ModelSection{l[0], {}});
            else model.front().keys.insert(model.front().keys.begin(), {l[1], l[2]});
        }
    };
    // With only four names, duplicates and repeated operations on the same entry are frequent.
    // "ab" begins like "a", which would reveal a comparison by prefix.
    const char* const names[] = {"a", "b", "c", "ab"};
    Random random{4242};
    for (int round = 0; round < 40; ++round) {
        // A file with repeated sections and keys: lines of [section] or key=value.
        std::vector<std::array<std::string, 3>> lines;
        std::string text;
        int count = 1 + int(random.Next(12));
        for (int i = 0; i < count; ++i) {
            // The first line is always a header, as modelParse needs; after that, about one line
            // in three is.
            if (i == 0 || random.Next(3) == 0) {
                lines.push_back({names[random.Next(4)], "", ""});
                text += "[" + lines.back()[0] + "]\n";
            } else {
                // The value is the line's number, so a wrong answer shows which duplicate was
                // found.
                lines.push_back({"", names[random.Next(4)], std::to_string(i)});
                text += lines.back()[1] + "=" + lines.back()[2] + "\n";
            }
        }
        CIniFile ini;
        ini.OpenFromString(text.c_str());
        modelParse(lines);
        for (int op = 0; op < 30; ++op) {
            std::string section = names[random.Next(4)], key = names[random.Next(4)];
            // Two of the four numbers choose a write, one a key delete and one a section delete,
            // so that entries tend not to run out before the round ends.
            switch (random.Next(4)) {
            case 0: case 1: {
                std::string value = "w" + std::to_string(op);
                ini.WriteString(section.c_str(), key.c_str(), value.c_str());
                ModelSection* s = modelSection(section);
                // A missing section is made at the front. insert returns the new item's position,
                // which stays right although the other items have moved.
                if (!s) s = &*model.insert(model.begin(), ModelSection{section, {}});
                auto k = std::find_if(s->keys.begin(), s->keys.end(), [&](const auto& e) { return e.first == key; });
                // A write changes the front entry of that name where there is one, and leaves
                // older duplicates behind it alone.
                if (k != s->keys.end()) k->second = value;
                else s->keys.insert(s->keys.begin(), {key, value});
                break;
            }
            case 2: {
                // Only the front section of that name loses the key, but it loses every duplicate
                // of it. The result tells whether anything was removed.
                ModelSection* s = modelSection(section);
                bool had = false;
                if (s) {
                    size_t before = s->keys.size();
                    s->keys.erase(std::remove_if(s->keys.begin(), s->keys.end(), [&](const auto& e) { return e.first == key; }),
                                  s->keys.end());
                    had = s->keys.size() != before;
                }
                EXPECT_EQ(ini.DeleteKey(section.c_str(), key.c_str()), had) << text;
                break;
            }
            default: {
                size_t before = model.size();
                // Every section of that name goes, not only the front one.
                model.erase(std::remove_if(model.begin(), model.end(), [&](const ModelSection& s) { return s.name == section; }),
                            model.end());
                EXPECT_EQ(ini.DeleteSection(section.c_str()), model.size() != before) << text;
                break;
            }
            }
            // All four sections and all sixteen pairs are checked after each operation, so a
            // failure names the step that caused it and not a later one that happened to show it.
            for (const char* sn : names) {
                ModelSection* s = modelSection(sn);
                EXPECT_EQ(ini.FindSection(sn) != nullptr, s != nullptr) << "[" << sn << "] after op " << op << " of\n" << text;
                for (const char* kn : names) {
                    const char* want = nullptr;
                    // Only the front section counts. A key that is present just in an older
                    // section of the same name is not found.
                    if (s)
                        for (const auto& e : s->keys)
                            if (e.first == kn) { want = e.second.c_str(); break; }
                    const char* got = ini.ReadString(sn, kn, nullptr);
                    EXPECT_EQ(got ? std::string(got) : "<none>", want ? std::string(want) : "<none>")
                        << "[" << sn << "] " << kn << " after op " << op << " of\n" << text;
                }
            }
        }
        // Stops at the first failing round. The checks above let the test go on, and later rounds
        // would bury the useful message.
        ASSERT_FALSE(HasFailure()) << "round " << round;
    }
}

// The file is found in the bundle, but the flush writes to the save area. Since nothing was
// changed, only the command itself can have caused the write.
TEST_F(FileTree, the_flush_command_writes_an_unchanged_file)
{
    Write(bundle + "/cfg.ini", "[s]\nk=v\n");
    CIniFile ini("cfg.ini", false);
    EXPECT_STREQ(ini.ReadString("s", "k", nullptr), "v");
    EXPECT_FALSE(Exists(save + "/cfg.ini"));
    // This section, key and value together are a command and not an entry: the call reports
    // success, and the section is neither stored nor written.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(Read(save + "/cfg.ini"), "[s]\r\nk=\"v\"\r\n");
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
    EXPECT_FALSE(ini.Modified());
    // A null section name is refused with false.
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
}

// A folder standing where the file goes makes the flush's write fail; once it is gone, the
// next write-back still has the changes.
TEST_F(FileTree, a_failed_flush_leaves_the_changes_for_the_next_write_back)
{
    BuiltinCaller call;
    ConsoleRecording quiet(&g_TraceConsole);
    const std::string written = "[s]\r\nk=\"v\"\r\n";
    // The save area does not exist yet, and the blocking folder below needs it as its parent.
    mkdir(save.c_str(), 0700);
    // Both ways of leaving a file are tried: closing it, and opening another one while it is still
    // open.
    for (const char* next : {"ini_close", "ini_open"}) {
        call.Call("ini_open", {Str("cfg.ini")});
        call.Call("ini_write_string", {Str("s"), Str("k"), Str("v")});
        // Opening a path for writing fails while a folder stands there, so the flush below cannot
        // succeed.
        ASSERT_EQ(mkdir((save + "/cfg.ini").c_str(), 0755), 0);
        call.Call("ini_write_string", {Str("SYSTEM_COMMAND"), Str("INI_FILE_FLUSH"), Str("NOW")});
        // rmdir removes only an empty folder, so this also shows that the failed flush left
        // nothing inside it.
        ASSERT_EQ(rmdir((save + "/cfg.ini").c_str()), 0) << next;
        if (std::string(next) == "ini_close") {
            EXPECT_EQ(call.Text("ini_close", {}), written);
        } else {
            // Opening another file writes the changed one back first; the close then leaves no
            // file open for the next round.
            call.Call("ini_open", {Str("other.ini")});
            call.Call("ini_close", {});
        }
        EXPECT_EQ(Read(save + "/cfg.ini"), written) << next;
        // The next round needs the path free, as its mkdir would fail on an existing file.
        ASSERT_EQ(unlink((save + "/cfg.ini").c_str()), 0);
    }
}

// Goes through a file's life from the game's side: entries in memory, calls with no file open, and
// write-back when the next file is opened. The caller collects error messages, so each part can
// check that it gave the expected one or none.
TEST_F(FileTree, ini_builtins_read_write_and_close)
{
    BuiltinCaller call;
    ConsoleRecording quiet(&g_TraceConsole);
    call.Call("ini_open_from_string", {Str("[s]\nk=v\nn=2.5x\n")});
    EXPECT_EQ(call.Text("ini_read_string", {Str("s"), Str("k"), Str("d")}), "v");
    EXPECT_EQ(call.Text("ini_read_string", {Str("s"), Str("missing"), Num(3)}), "3");
    // A number given as the default comes back as text: a whole one without decimals, and 2.5 with
    // two.
    EXPECT_EQ(call.Text("ini_read_string", {Str("s"), Str("missing"), Num(2.5)}), "2.50");
    // The number at the start of "2.5x" is used and the rest is ignored.
    EXPECT_EQ(call.Real("ini_read_real", {Str("s"), Str("n"), Num(0)}), 2.5);
    EXPECT_EQ(call.Real("ini_read_real", {Str("s"), Str("missing"), Num(-4)}), -4);
    call.Call("ini_write_real", {Str("s"), Str("half"), Num(0.5)});
    // Reals are stored as text with six decimals, so 0.5 reads back as "0.500000".
    EXPECT_EQ(call.Text("ini_read_string", {Str("s"), Str("half"), Str("")}), "0.500000");
    EXPECT_EQ(call.Real("ini_key_exists", {Str("s"), Str("k")}), 1);
    EXPECT_EQ(call.Real("ini_section_exists", {Str("S")}), 0);
    call.Call("ini_key_delete", {Str("s"), Str("k")});
    EXPECT_EQ(call.Real("ini_key_exists", {Str("s"), Str("k")}), 0);
    // Closing returns the full text even when it came from a string. The new "half" stands in
    // front, "n" keeps its "x", and the deleted "k" is gone.
    EXPECT_EQ(call.Text("ini_close", {}), "[s]\r\nhalf=\"0.500000\"\r\nn=\"2.5x\"\r\n");
    EXPECT_TRUE(call.errors.empty()) << call.LastError();

    call.errors.clear();
    // No file is open after the close. Reading gives the default and reports an error; writing
    // reports the same text as reading, while deleting a section has a message of its own.
    EXPECT_EQ(call.Real("ini_read_real", {Str("s"), Str("k"), Num(9)}), 9);
    EXPECT_EQ(call.LastError(), "Trying to read from undefined INI file");
    call.Call("ini_write_string", {Str("s"), Str("k"), Str("v")});
    EXPECT_EQ(call.LastError(), "Trying to read from undefined INI file");
    call.Call("ini_section_delete", {Str("s")});
    EXPECT_EQ(call.LastError(), "Trying to change undefined INI file");

    call.Call("ini_open", {Str("config/settings.ini")});
    call.Call("ini_write_string", {Str("video"), Str("mode"), Str("say \"hi\"")});
    // Writes stay in memory until the file is closed, flushed or replaced by another.
    EXPECT_FALSE(Exists(save + "/config/settings.ini"));
    call.Call("ini_open", {Str("other.ini")});   // the next open writes the changed one back
    // The value holds double quotes, so it is written between single ones. The write also had to
    // create the save area and the "config" folder in it.
    EXPECT_EQ(Read(save + "/config/settings.ini"), "[video]\r\nmode='say \"hi\"'\r\n");
    call.Call("ini_close", {});
    EXPECT_FALSE(Exists(save + "/other.ini")) << "an unchanged file is not written";
}

TEST(RunnerOptions, the_windows_section_sets_what_the_command_line_left_alone)
{
    struct Case {
        const char* ini;
        // These say what the command line has already fixed. A vertexBufferMethod of 0 means that
        // it chose nothing, so options.ini may decide.
        bool sleepMarginSet, manualVsync;
        int vertexBufferMethod;
        int wantMargin;
        bool wantOnDemand, wantAlternate;
        int wantBatch;
    };
    // A missing SleepMargin gives 10, a negative one becomes 0, and " 12abc" reads as 12. Method 1
    // selects BATCH_POOL and 2 BATCH_NOBUFFER, while 7 leaves BATCH_SINGLE. In the row with all
    // command-line values set, nothing changes: the margin stays at 25 and the batch method stays
    // as it was before the call.
    const Case cases[] = {
        {"[Windows]\n", false, false, 0, 10, false, false, BATCH_SINGLE},
        {"[Windows]\nSleepMargin=4\nCreateTexturesOnDemand=1\nAlternateSyncMethod=2\nVertexBufferMethod=2\n", false,
         false, 0, 4, true, true, BATCH_NOBUFFER},
        {"[Windows]\nSleepMargin=-3\nVertexBufferMethod=7\n", false, false, 0, 0, false, false, BATCH_SINGLE},
        {"[Windows]\nSleepMargin=4\nVertexBufferMethod=1\nAlternateSyncMethod=1\n", true, true, 2, 25, false, false,
         BATCH_SINGLE},
        {"[Windows]\nSleepMargin= 12abc\nVertexBufferMethod=1\n", false, false, 0, 12, false, false, BATCH_POOL},
    };
    for (const Case& c : cases) {
        // 25 is neither the default of 10 nor a value in any of the texts, so finding it
        // afterwards proves that the margin was left alone.
        g_SleepMarginMs = 25;
        g_GraphicsOptions = GraphicsOptions{};
        Batch_SetMethod(BATCH_SINGLE);
        g_CommandLine.sleepMarginSet = c.sleepMarginSet;
        g_CommandLine.manualVsync = c.manualVsync;
        g_CommandLine.vertexBufferMethod = c.vertexBufferMethod;
        CIniFile ini;
        ini.OpenFromString(c.ini);
        Options_ReadWindows(ini);
        EXPECT_EQ(g_SleepMarginMs, c.wantMargin) << c.ini;
        EXPECT_EQ(g_GraphicsOptions.texturesOnDemand, c.wantOnDemand) << c.ini;
        EXPECT_EQ(g_GraphicsOptions.manualVSync, c.wantAlternate) << c.ini;
        EXPECT_EQ(Batch_GetMethod(), c.wantBatch) << c.ini;
    }
    // These settings are global and would otherwise carry over into tests that run later in the
    // same process.
    g_CommandLine = CommandLineSettings{};
    g_SleepMarginMs = 10;
    g_GraphicsOptions = GraphicsOptions{};
    Batch_SetMethod(BATCH_SINGLE);
}

}  // namespace

namespace {

// A small shell script takes the place of the dialog program. It writes its arguments to a file,
// one per line, and prints the chosen path, so the test can check both what was asked and what
// came back without opening a window.
TEST_F(FileTree, the_game_file_picker_returns_the_whole_utf8_path_or_nothing)
{
    const std::string picked = outside + "/\xC3\xBC\x6E\xC3\xAF/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.win";
    const std::string fake = outside + "/fake-zenity";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run. It prints a line end after the path, which the picker must remove for the
    // comparison below to hold.
    std::ofstream(fake) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << outside << "/args'\nprintf '%s\\n' '" << picked
                        << "'\n";
    chmod(fake.c_str(), 0700);
    g_DialogProgram = fake;
    g_CommandLine.headless = false;
    EXPECT_EQ(Runner_PickGameFile(), picked);
    std::optional<std::string> args = Read(outside + "/args");
    ASSERT_TRUE(args);
    // The filter's label and pattern must arrive together in one argument, and the line end in the
    // search shows that nothing follows them.
    EXPECT_NE(args->find("--file-filter=All Files (*.*) | *.*\n"), std::string::npos) << *args;
    // The script is still in place, so the empty result comes from the headless setting and not
    // from a missing program.
    g_CommandLine.headless = true;
    EXPECT_EQ(Runner_PickGameFile(), "") << "no dialog in a headless run";
    g_CommandLine.headless = false;
    g_DialogProgram.clear();
}

}  // namespace
