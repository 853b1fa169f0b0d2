// The file family's folder, search, attribute, path-text and zip built-ins on a temporary game.
#include <gtest/gtest.h>
#include <algorithm>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>
#include "files_fixture.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"

namespace {

struct FileFamily : FileTree {
    BuiltinCaller call;
    std::vector<std::string> FindAll(const char* mask)
    {
        std::vector<std::string> names;
        // A finished search answers a string without text.
        for (std::string name = call.Text("file_find_first", {Str(mask), Num(0)}); name != "<not a string>" && names.size() < 50;
             name = call.Text("file_find_next", {}))
            names.push_back(name);
        call.Call("file_find_close", {});
        return names;
    }
};

TEST_F(FileFamily, finding_lists_the_save_area_then_the_bundle_each_name_once)
{
    Write(bundle + "/a.txt", "a");
    Write(bundle + "/b.txt", "bundle b");
    Write(save + "/b.txt", "saved b");
    Write(save + "/c.txt", "c");
    Write(save + "/d.png", "d");
    std::vector<std::string> names = FindAll("*.txt");
    std::multiset<std::string> all(names.begin(), names.end());
    EXPECT_EQ(all, (std::multiset<std::string>{"a.txt", "b.txt", "c.txt"}));
    ASSERT_EQ(names.size(), 3u);
    EXPECT_EQ(names.back(), "a.txt");
    EXPECT_TRUE(FindAll("*.zip").empty());
    EXPECT_EQ(call.Text("file_find_next", {}), "<not a string>");
}

// Masks know two wildcards, "*" and "?", where "?" is one character of any length in UTF-8;
// every other byte ("[" and "]" among them) stands for itself, but "\" is no escape: it
// separates the mask's folder as "/" does. Python's regular expressions over the decoded names
// are the reference.
TEST_F(FileFamily, masks_know_only_star_and_question_mark)
{
    const std::vector<std::string> names = {"lvl[1].sav", "lvl1.sav", "\xC3\xA9.txt", "e.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt",
                                            "back\\slash.txt", "a*b.txt", "aXb.txt", "plain", "x.y.z", "]"};
    const std::vector<std::string> masks = {"lvl[1]*", "lvl?.sav", "?.txt", "??.txt", "*\\*", "back\\*", "*[*",
                                            "*]", "*.*", "?", "a*b.txt", "\xC3\xA9*", "*.sav", "*.?", "x.*", "[el]*"};
    for (const std::string& name : names) Write(save + "/" + name, "x");
    Write(save + "/back/slash.txt", "x");
    std::string script = "import re\nnames = [";
    for (const std::string& name : names) script += "bytes.fromhex('" + Hex_Encode(name) + "').decode(),";
    script += "]\nfolders = {'': names, 'back': ['slash.txt']}\nfor m in [";
    for (const std::string& mask : masks) script += "bytes.fromhex('" + Hex_Encode(mask) + "').decode(),";
    script += "]:\n"
              "    def ok(p, n): return re.fullmatch(''.join('.*' if c == '*' else '.' if c == '?' else re.escape(c) "
              "for c in p), n, re.S) is not None\n"
              "    folder, _, m = m.replace(chr(92), '/').rpartition('/')\n"
              "    got = [n for n in folders.get(folder, []) if ok(m, n) or (m.endswith('.*') and '.' not in n and ok(m[:-2], n))]\n"
              "    print(' '.join(sorted(n.encode().hex() for n in got)) or '-')\n";
    const std::vector<std::string> want = Python_Run(script);
    ASSERT_EQ(want.size(), masks.size());
    for (size_t k = 0; k < masks.size(); ++k) {
        std::vector<std::string> found = FindAll(masks[k].c_str());
        std::vector<std::string> hex;
        for (const std::string& name : found) hex.push_back(Hex_Encode(name));
        std::sort(hex.begin(), hex.end());
        std::string got;
        for (const std::string& h : hex) got += (got.empty() ? "" : " ") + h;
        EXPECT_EQ(got.empty() ? "-" : got, want[k]) << masks[k];
    }
}

TEST_F(FileFamily, attributes_of_files_and_folders)
{
    Write(save + "/plain.txt", "x");
    Write(save + "/.hidden", "x");
    Write(save + "/locked.txt", "x");
    chmod((save + "/locked.txt").c_str(), 0444);
    mkdir((save + "/folder").c_str(), 0755);
    Write(bundle + "/only_bundle.txt", "x");
    struct Case {
        const char* name;
        double bits;
    };
    // A name holding "[" is itself, not a set of characters to match.
    Write(save + "/slot[1].sav", "x");
    chmod((save + "/slot[1].sav").c_str(), 0444);
    Write(save + "/slot1.sav", "x");
    const Case cases[] = {
        {"plain.txt", 0}, {".hidden", 2}, {"locked.txt", 1}, {"folder", 0x10}, {"only_bundle.txt", 0}, {"missing", 0},
        {"slot[1].sav", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(call.Real("file_attributes", {Str(c.name), Num(0)}), c.bits) << c.name;
}

TEST_F(FileFamily, path_texts_agree_with_posixpath)
{
    const char* paths[] = {"/usr/lib/libz.so.1", "saves/slot1.dat", "a/b/c", "dir/.config/x.y.z",
                           "noext", "multi.part.name.tar.gz", "/x/y/"};
    std::string script = "import posixpath\n";
    std::vector<std::string> engine;
    for (const char* p : paths) {
        script += std::string("p = '") + p + "'\nd = posixpath.dirname(p)\n"
                  "print('|'.join([posixpath.basename(p), d, d + '/' if d else '', posixpath.splitext(p)[1], posixpath.splitext(p)[0] + '.png']))\n";
        engine.push_back(call.Text("filename_name", {Str(p)}) + "|" + call.Text("filename_dir", {Str(p)}) + "|" +
                         call.Text("filename_path", {Str(p)}) + "|" + call.Text("filename_ext", {Str(p)}) + "|" +
                         call.Text("filename_change_ext", {Str(p), Str(".png")}));
        EXPECT_EQ(call.Text("filename_drive", {Str(p)}), "") << p;
    }
    std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), engine.size());
    for (size_t i = 0; i < engine.size(); ++i) EXPECT_EQ(engine[i], expected[i]) << paths[i];
    // Where the rules differ: the extension is replaced as passed, a dot added only when needed.
    EXPECT_EQ(call.Text("filename_change_ext", {Str("name"), Str("png")}), "name.png");
    EXPECT_EQ(call.Text("filename_change_ext", {Str("name.txt"), Str("png")}), "namepng");
}

// Paths of games made on Windows. The extension and the drive are split as Python's ntpath
// splits them, after whichever separator comes last; the name and the folder are cut at the
// last "\" (where a path uses only "\", ntpath's too), and the folder part ends in "/".
TEST_F(FileFamily, path_texts_of_windows_paths_agree_with_ntpath)
{
    const std::vector<std::string> paths = {"saves\\slot1.sav", "C:\\games\\x\\data.win", "data\\sprites\\hero.png",
                                            "levels\\", "saves\\v1.2\\slot", "x\\a.b/c", "saves\\v1.2/slot",
                                            "a/b\\c/d.txt", "d:file.txt", "noext"};
    std::string script = "import ntpath\nfor p in [";
    for (const std::string& p : paths) script += "bytes.fromhex('" + Hex_Encode(p) + "').decode(),";
    script += "]:\n"
              "    print('|'.join([ntpath.splitext(p)[1], ntpath.splitdrive(p)[0], ntpath.basename(p), ntpath.dirname(p)]))\n";
    const std::vector<std::string> expected = Python_Run(script);
    ASSERT_EQ(expected.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& p = paths[i];
        std::vector<std::string> want;
        for (size_t from = 0, bar = 0; bar != std::string::npos; from = bar + 1) {
            bar = expected[i].find('|', from);
            want.push_back(expected[i].substr(from, bar == std::string::npos ? std::string::npos : bar - from));
        }
        ASSERT_EQ(want.size(), 4u) << p;
        EXPECT_EQ(call.Text("filename_ext", {Str(p.c_str())}), want[0]) << p;
        EXPECT_EQ(call.Text("filename_drive", {Str(p.c_str())}), want[1]) << p;
        if (p.find('\\') == std::string::npos || p.find_first_of("/:") != std::string::npos) continue;
        EXPECT_EQ(call.Text("filename_name", {Str(p.c_str())}), want[2]) << p;
        EXPECT_EQ(call.Text("filename_dir", {Str(p.c_str())}), want[3]) << p;
        EXPECT_EQ(call.Text("filename_path", {Str(p.c_str())}), want[3] + "/") << p;
    }
    // Mixed separators: the name and folder are cut at the last "\" even with a "/" after it.
    EXPECT_EQ(call.Text("filename_name", {Str("a/b\\c/d.txt")}), "c/d.txt");
    EXPECT_EQ(call.Text("filename_dir", {Str("a/b\\c/d.txt")}), "a/b");
    EXPECT_EQ(call.Text("filename_path", {Str("a/b\\c/d.txt")}), "a/b/");
    EXPECT_EQ(call.Text("filename_name", {Str("x\\a.b/c")}), "a.b/c");
}

TEST_F(FileFamily, zip_entries_never_follow_a_link_planted_in_the_destination)
{
    const std::string zip = save + "/pack.zip";
    mkdir(save.c_str(), 0700);
    std::vector<std::string> made = Python_Run("import zipfile\nz = zipfile.ZipFile('" + zip +
                                               "', 'w')\nz.writestr('sub/x.txt', 'inside')\nz.writestr('top.txt', 'top')\n"
                                               "z.writestr('link', 'over the link')\nz.close()\nprint('ok')\n");
    ASSERT_EQ(made, std::vector<std::string>{"ok"});
    // Plain extraction.
    EXPECT_EQ(call.Real("zip_unzip", {Str("pack.zip"), Str("plain")}), 3);
    EXPECT_EQ(Read(save + "/plain/sub/x.txt"), "inside");
    // Links to the outside folder in place of a folder and of a file.
    mkdir((save + "/trap").c_str(), 0700);
    ASSERT_EQ(symlink(outside.c_str(), (save + "/trap/sub").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim").c_str(), (save + "/trap/link").c_str()), 0);
    EXPECT_EQ(call.Real("zip_unzip", {Str("pack.zip"), Str("trap")}), 1);
    EXPECT_FALSE(Read(outside + "/x.txt").has_value());
    EXPECT_FALSE(Read(outside + "/victim").has_value());
    EXPECT_EQ(Read(save + "/trap/top.txt"), "top");
    // A destination outside the save area is refused whole.
    EXPECT_EQ(call.Real("zip_unzip", {Str("pack.zip"), Str(outside.c_str())}), 0);
}

TEST_F(FileFamily, zip_archive_that_is_a_link_leading_out_is_not_read)
{
    // The save area's pack.zip is a link to an archive outside: none of it may be extracted.
    mkdir(save.c_str(), 0700);
    std::vector<std::string> made = Python_Run("import zipfile\nz = zipfile.ZipFile('" + outside +
                                               "/real.zip', 'w')\nz.writestr('secret.txt', 'outside data')\nz.close()\nprint('ok')\n");
    ASSERT_EQ(made, std::vector<std::string>{"ok"});
    ASSERT_EQ(symlink((outside + "/real.zip").c_str(), (save + "/pack.zip").c_str()), 0);
    EXPECT_EQ(call.Real("zip_unzip", {Str("pack.zip"), Str("got")}), 0);
    EXPECT_FALSE(Read(save + "/got/secret.txt").has_value());
}

TEST_F(FileFamily, directory_destroy_refuses_empty_names_and_the_save_area)
{
    Write(save + "/keep.txt", "k");
    Write(save + "/old/x.txt", "x");
    call.Call("directory_destroy", {Str("")});
    call.Call("directory_destroy", {Str(save.c_str())});
    call.Call("directory_destroy", {Str(".")});
    EXPECT_EQ(Read(save + "/keep.txt"), "k");
    call.Call("directory_destroy", {Str("old")});
    EXPECT_FALSE(Read(save + "/old/x.txt").has_value());
    EXPECT_EQ(Read(save + "/keep.txt"), "k");
}

// A name that ends in a separator names a folder, as for Python's os and shutil on a twin of
// the save area: no file is found, read, renamed, replaced or deleted through "a.txt/", and
// the "\\" form answers as the "/" form does; a folder's name keeps working with either.
TEST_F(FileFamily, a_name_ending_in_a_separator_names_no_file)
{
    const std::string twin = root + "/twin";
    for (const std::string& folder : {save, twin}) {
        Write(folder + "/a.txt", "A");
        Write(folder + "/b.txt", "B");
        Write(folder + "/c.txt", "C");
        Write(folder + "/sub/in.txt", "I");
    }
    Write(bundle + "/bt.txt", "T");
    struct Case {
        const char* builtin;
        std::vector<const char*> names;
        const char* python;   // the same operation on the twin; prints 1 on success, 0 on failure
    };
    const std::vector<Case> cases = {
        {"file_exists", {"a.txt/"}, "os.path.isfile('a.txt/')"},
        {"file_exists", {"sub/"}, "os.path.isfile('sub/')"},
        {"directory_exists", {"sub/"}, "os.path.isdir('sub/')"},
        {"file_delete", {"b.txt/"}, "os.remove('b.txt/')"},
        {"file_delete", {"sub/"}, "os.remove('sub/')"},
        {"file_rename", {"c.txt/", "c2.txt"}, "os.rename('c.txt/', 'c2.txt')"},
        {"file_rename", {"c.txt", "a.txt/"}, "os.rename('c.txt', 'a.txt/')"},
        {"file_copy", {"a.txt/", "copy.txt"}, "shutil.copyfile('a.txt/', 'copy.txt')"},
        {"file_copy", {"a.txt", "b.txt/"}, "shutil.copyfile('a.txt', 'b.txt/')"},
        {"file_copy", {"a.txt", "sub/"}, "shutil.copyfile('a.txt', 'sub/')"},
    };
    std::string script = "import os, shutil\nos.chdir('" + twin + "')\n"
                         "def run(f):\n"
                         "    try:\n        r = f()\n        return 0 if r is False else 1\n"
                         "    except OSError:\n        return 0\n";
    for (const Case& c : cases) script += std::string("print(run(lambda: ") + c.python + "))\n";
    script += "for top in ['" + twin + "', '" + save + "']:\n"
              "    print(' '.join(sorted(os.path.relpath(os.path.join(d, n), top) + '=' + open(os.path.join(d, n)).read()\n"
              "                   for d, _, ns in os.walk(top) for n in ns)))\n";
    std::vector<std::string> got;
    ConsoleRecording quiet(&g_TraceConsole);
    for (const Case& c : cases) {
        std::vector<std::string> answers;
        for (char separator : {'/', '\\'}) {
            std::vector<RValue> args;
            for (std::string name : c.names) {
                if (name.back() == '/') name.back() = separator;
                args.push_back(Str(name.c_str()));
            }
            const double answer = call.Real(c.builtin, args);
            // file_copy answers 0 for a copy and -1 for none.
            answers.push_back(std::to_string(std::string(c.builtin) == "file_copy" ? int(answer + 1) : int(answer)));
        }
        EXPECT_EQ(answers[0], answers[1]) << c.builtin << " " << c.names[0];
        got.push_back(answers[0]);
    }
    const std::vector<std::string> want = Python_Run(script);
    ASSERT_EQ(want.size(), cases.size() + 2);
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], want[i]) << cases[i].python;
    EXPECT_EQ(want[cases.size() + 1], want[cases.size()]);
    EXPECT_EQ(want[cases.size() + 1], "a.txt=A b.txt=B c.txt=C sub/in.txt=I");
}

}  // namespace
