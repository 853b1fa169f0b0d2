// The file-access policy in a temporary tree: where names resolve for reading and writing
// (normalised as Python's posixpath does), look-alike folders, ".." escapes, links that lead
// out of the bundle or the save area (judged by Python's os.path.realpath), allow-listed
// choices, and whole-file writes that never lose the old file.
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <map>
#include <sys/resource.h>
#include "files/buffer.h"
#include "files/file_system.h"
#include "files_fixture.h"
#include "support/builtin_call.h"
#include "support/child_process.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"
#include "core/memory.h"

namespace {

// Names travel as hex so that a quote, a backslash or a line break in one cannot break the
// generated Python source. Python accepts the comma left after the last item, and an empty vector
// gives "[]".
std::string PythonList(const std::vector<std::string>& items)
{
    std::string out = "[";
    for (const std::string& s : items) out += "bytes.fromhex('" + Hex_Encode(s) + "').decode(),";
    return out + "]";
}

// Where a name should land: "B" the bundle + the name's path below the working directory,
// "S" the save area + the same, "F" the full path unchanged, "-" refused. A "\" in a name
// separates components as "/" does.
struct Case {
    const char* name;
    const char* read;
    const char* write;
};

// A table-driven check in which Python supplies the normalised paths and the table supplies the
// decision (bundle, save area, unchanged or refused). A wrong normalisation and a wrong decision
// therefore both show up as a path mismatch.
struct PolicyTable : FileTree {
    // cwd is passed on to Python only; the process itself is not moved. The caller must already
    // have made the same folder the working directory, since Path_ResolveRead and
    // Path_ResolveWrite are given nothing but the name.
    void Check(const std::vector<Case>& cases, const std::string& cwd)
    {
        std::vector<std::string> names;
        for (const Case& c : cases) names.push_back(c.name);
        // One Python run handles the whole table and prints one line per name: the normalised full
        // path and the same path relative to cwd, both in hex. chr(92) is the backslash, written
        // this way to avoid escaping it through two languages.
        std::vector<std::string> lines = Python_Run(
            "import posixpath\ncwd = bytes.fromhex('" + Hex_Encode(cwd) + "').decode()\n"
            "for n in " + PythonList(names) + ":\n"
            "    full = posixpath.normpath(posixpath.join(cwd, n.replace(chr(92), '/')))\n"
            "    print(full.encode().hex(), posixpath.relpath(full, cwd).encode().hex())\n");
        // The loop below indexes lines by case number, so a script that stopped early must end the
        // check here. The assertion returns from Check alone; the calling test carries on after
        // it.
        ASSERT_EQ(lines.size(), cases.size());
        for (size_t i = 0; i < cases.size(); ++i) {
            // Hex contains no spaces, so a path with a space in it still arrives as one field.
            std::vector<std::string> f = Fields(lines[i]);
            const std::string full = Hex_Decode(f[0]), below = Hex_Decode(f[1]);
            // Turns a table letter into the exact path expected. With the bundle as cwd,
            // "data/../c.txt" has full = bundle/c.txt and below = "c.txt", so "F" gives
            // bundle/c.txt and "S" gives save/c.txt. A refusal is the empty string, the value both
            // resolvers return for it.
            auto expect = [&](const char* where) -> std::string {
                std::string w = where;
                if (w == "-") return "";
                if (w == "F") return full;
                std::string base = w == "B" ? bundle : save;
                // Python's relpath gives "." for the working directory itself. Without this case
                // the expected path for the name "." would end in "/.".
                return below == "." ? base : base + "/" + below;
            };
            ConsoleRecording quiet(&g_TraceConsole);
            EXPECT_EQ(Path_ResolveRead(cases[i].name), expect(cases[i].read)) << "read " << cases[i].name;
            EXPECT_EQ(Path_ResolveWrite(cases[i].name), expect(cases[i].write)) << "write " << cases[i].name;
        }
    }
};

TEST_F(PolicyTable, names_resolve_by_whole_components_with_the_working_directory_in_the_bundle)
{
    // The folder names are chosen to share prefixes: "gamesave" and "gamesaveextra" both begin
    // with "game", and "gam" is the start of it. A comparison of plain string prefixes, without a
    // check for a separator after the match, would let look-alikes through.
    Check({{"data/a.txt", "F", "S"},
           {"./data//b.txt", "F", "S"},
           {"data/../c.txt", "F", "S"},
           {"game.win", "F", "S"},
           {".", "F", "S"},
           {"../game/d.txt", "F", "S"},
           // The save area's look-alike name is the save area only for writing.
           {"../gamesave/x.txt", "-", "F"},
           {"../gamesaveextra/x.txt", "-", "-"},
           {"../gam/x.txt", "-", "-"},
           {"../outside/e.txt", "-", "-"},
           {"sub/../../outside/f.txt", "-", "-"},
           {"../../../../../../etc/passwd", "-", "-"}},
          bundle);
}

TEST_F(PolicyTable, names_below_a_working_directory_outside_the_bundle_are_taken_into_it)
{
    // The working directory becomes the parent of the bundle, and the game file is then named
    // relative to it. A relative name no longer lies in the bundle by itself, which is what makes
    // the "B" outcomes below possible.
    ASSERT_EQ(chdir(root.c_str()), 0);
    UseGame("game/game.win", save + "/");
    // "data/a.txt" is root/data/a.txt in full, outside the bundle, so reading takes it to
    // bundle/data/a.txt. "game/data/a.txt" already lies in the bundle and is read where it is, but
    // its write goes to save/game/data/a.txt, because the path below the working directory is kept
    // whole. "outside/e.txt" likewise becomes bundle/outside/e.txt and does not reach the real
    // outside folder.
    Check({{"data/a.txt", "B", "S"},
           {"game/data/a.txt", "F", "S"},
           // The save area lies inside this working directory: its paths stay where they are.
           {"gamesave/q.txt", "B", "F"},
           {"outside/e.txt", "B", "S"}},
          root);
}

// Names from scripts written on Windows: "\" is a separator, alone or mixed with "/", so a
// "..\" escape is refused exactly as "../" is; a drive names a disk this system does not have.
TEST_F(PolicyTable, windows_separators_divide_names_as_slashes_do)
{
    // In the source "\\" stands for one backslash. For the "-" rows Python's answer is not used,
    // which matters for the drive names: posixpath would take "C:/temp/log.txt" for an ordinary
    // relative name below the working directory. The trailing separator of "levels\\" disappears
    // in normalising, so the expected write is save/levels.
    const std::vector<Case> names = {{"saves\\slot1.sav", "F", "S"},
                                     {"data\\sprites\\hero.png", "F", "S"},
                                     {"data/sub\\mixed.txt", "F", "S"},
                                     {".\\data\\\\doubled.txt", "F", "S"},
                                     {"levels\\", "F", "S"},
                                     {"data\\..\\c.txt", "F", "S"},
                                     {"..\\game\\d.txt", "F", "S"},
                                     {"..\\gamesave\\x.txt", "-", "F"},
                                     {"..\\gamesaveextra\\x.txt", "-", "-"},
                                     {"..\\outside\\e.txt", "-", "-"},
                                     {"..\\outside/e.txt", "-", "-"},
                                     {"sub\\..\\..\\outside\\f.txt", "-", "-"},
                                     {"..\\..\\..\\..\\..\\..\\etc\\passwd", "-", "-"},
                                     {"\\etc\\passwd", "-", "-"},
                                     {"\\\\server\\share\\x.txt", "-", "-"},
                                     {"C:\\temp\\log.txt", "-", "-"},
                                     {"c:/temp/log.txt", "-", "-"},
                                     {"C:log.txt", "-", "-"}};
    Check(names, bundle);
    ASSERT_EQ(chdir(root.c_str()), 0);
    UseGame("game/game.win", save + "/");
    Check({{"data\\a.txt", "B", "S"}, {"game\\data\\a.txt", "F", "S"}, {"gamesave\\q.txt", "B", "F"}}, root);

    // A game's own absolute folders with a Windows-style rest.
    ASSERT_EQ(chdir(bundle.c_str()), 0);
    // The bundle is now given as an absolute path, so names that begin with it can be matched
    // against it directly, with only the rest needing its separators turned.
    UseGame(bundle + "/game.win", save + "/");
    EXPECT_EQ(Path_ResolveRead((bundle + "/data\\levels.json").c_str()), bundle + "/data/levels.json");
    ConsoleRecording trace(&g_TraceConsole);
    EXPECT_EQ(Path_ResolveWrite((save + "/saves\\slot1.sav").c_str()), save + "/saves/slot1.sav");
    // The separators must be turned before the ".." is resolved. Taken as one long component,
    // "\..\outside\x" would hide the step out of the bundle.
    EXPECT_EQ(Path_ResolveWrite((bundle + "\\..\\outside\\x").c_str()), "");
    // The refusal quotes the normalised path, here outside/x, while the drive name further down is
    // quoted just as the caller gave it.
    EXPECT_NE(trace.Text().find("Error! not allowing save with filename '" + outside + "/x'\n"), std::string::npos);
    EXPECT_EQ(Path_ResolveWrite("C:\\temp\\log.txt"), "");
    EXPECT_NE(trace.Text().find("Error! not allowing save with filename 'C:\\temp\\log.txt'\n"), std::string::npos);
}

TEST_F(FileTree, empty_and_null_names_are_refused_everywhere)
{
    // An empty result means refusal, so an empty or null name must give that same value and not
    // the working directory, which is what joining "" to it would produce.
    EXPECT_EQ(Path_ResolveRead(""), "");
    EXPECT_EQ(Path_ResolveWrite(""), "");
    EXPECT_EQ(Path_ResolveRead(nullptr), "");
    EXPECT_EQ(Path_ResolveWrite(nullptr), "");
    // 5000 characters is more than PATH_MAX, 4096 on Linux, so the name must be refused as a whole
    // and not cut to a shorter path that names something else.
    EXPECT_EQ(Path_ResolveWrite(std::string(5000, 'a').c_str()), "") << "longer than any path";
}

TEST_F(FileTree, the_write_rule_never_skips_a_separator_that_is_not_there)
{
    // "/" is a working directory that already ends in its separator. Dropping the directory's
    // length plus one from "/tmp/x.txt" would remove "/t" and leave "mp/x.txt"; the two checks
    // below need the full "tmp/x.txt" and "etc/x.txt".
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(Path_ResolveWrite("tmp/x.txt"), save + "/tmp/x.txt");
    EXPECT_EQ(Path_ResolveRead("etc/x.txt"), bundle + "/etc/x.txt");
}

TEST_F(FileTree, a_write_creates_the_private_save_area_and_the_folders_of_the_name)
{
    Write(bundle + "/data/a.txt", "bundle text");
    int64_t size = 0;
    // The block returned belongs to the caller, who releases it with MemFree. Its length comes
    // back through size, and the text is built from that length instead of relying on a
    // terminator.
    uint8_t* bytes = LoadSave_ReadBundleFile("data/a.txt", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(size)), "bundle text");
    MemFree(bytes);

    // The save area must not exist yet, or the write below would not show that it creates the
    // folder along with "data" inside it.
    ASSERT_FALSE(Exists(save));
    ASSERT_TRUE(LoadSave_WriteFile("data/a.txt", "saved", 5));
    EXPECT_EQ(Read(save + "/data/a.txt"), "saved");
    // The same name now exists in both places. The bundle's copy must keep its text, as writing
    // redirects and does not modify the game's own files.
    EXPECT_EQ(Read(bundle + "/data/a.txt"), "bundle text");
    struct stat st;
    ASSERT_EQ(stat(save.c_str(), &st), 0);
    // The mask drops the file-type bits. What remains must give the owner full access and nobody
    // else any, because the folder holds one user's saves.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    Write(save + "/empty.dat", "");
    // Null is how a read reports failure, so an empty file has to come back as a non-null block
    // with size 0. Otherwise a caller could not tell it from a missing one.
    bytes = LoadSave_ReadSaveFile("empty.dat", &size);
    ASSERT_NE(bytes, nullptr) << "a 0-byte file still gives a block";
    EXPECT_EQ(size, 0);
    MemFree(bytes);
}

TEST_F(FileTree, players_choices_are_allowed_exactly_and_inside_the_game_still_redirected)
{
    ConsoleRecording trace(&g_TraceConsole);
    const std::string picked = outside + "/picked.txt";
    // The last argument says whether the entry stands for a folder. With false it covers this one
    // path, and folder_entries_match_whole_components exercises true.
    LoadSave_AddToAllowList(g_WriteAllowList, picked.c_str(), false);
    EXPECT_TRUE(LoadSave_WriteFile(picked.c_str(), "chosen", 6));
    EXPECT_EQ(Read(picked), "chosen");
    EXPECT_EQ(trace.Text().find("Warning!"), std::string::npos) << "an outside choice is written quietly";

    // Three near misses: another name in the same folder, the same name in other letter case, and
    // a longer name that starts with the chosen one. They show that matching is neither by folder,
    // nor case-insensitive, nor by prefix.
    for (std::string other : {outside + "/other.txt", outside + "/PICKED.txt", outside + "/picked.txt.bak"}) {
        EXPECT_FALSE(LoadSave_WriteFile(other.c_str(), "x", 1)) << other;
        EXPECT_FALSE(Exists(other)) << other;
        EXPECT_NE(trace.Text().find("Error! not allowing save with filename '" + other + "'\n"), std::string::npos);
    }

    const std::string inside = bundle + "/inside.txt";
    LoadSave_AddToAllowList(g_WriteAllowList, inside.c_str(), false);
    // Being on the list does not open the bundle to writing: a chosen path inside it is still
    // mapped to the save area, and the warning tells the user where the file really went.
    EXPECT_EQ(Path_ResolveWrite(inside.c_str()), save + "/inside.txt");
    EXPECT_NE(trace.Text().find("Warning! Save location - redirected to: '" + save + "/inside.txt'\n"),
              std::string::npos);

    Write(outside + "/secret.txt", "open me");
    Write(outside + "/neighbour.txt", "not me");
    // The entry is added with a ".." in it and asked for below without one, so both must be
    // brought to the same normalised form before they are compared.
    LoadSave_AddToAllowList(g_ReadAllowList, (outside + "/../outside/secret.txt").c_str(), false);
    int64_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile((outside + "/secret.txt").c_str(), &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(size)), "open me");
    MemFree(bytes);
    // Reading uses its own list, with the same exact matching: neither a change of letter case nor
    // a file beside the listed one is accepted.
    for (std::string other : {outside + "/SECRET.txt", outside + "/neighbour.txt"})
        EXPECT_EQ(LoadSave_ReadBundleFile(other.c_str(), &size), nullptr) << other;

    // Asking whether an outside name exists in the save area prints the refusal.
    const size_t before = trace.Text().size();
    EXPECT_FALSE(LoadSave_SaveFileExists("/elsewhere/x.txt"));
    EXPECT_NE(trace.Text().find("Error! not allowing save with filename '/elsewhere/x.txt'", before), std::string::npos);
}

TEST_F(FileTree, folder_entries_match_whole_components)
{
    // The folder is listed without a trailing separator, so the match has to check for the
    // component boundary itself. "/workshop" begins with "/work" but is a different folder.
    LoadSave_AddToAllowList(g_WriteAllowList, (root + "/work").c_str(), true);
    EXPECT_TRUE(LoadSave_IsAllowListed(g_WriteAllowList, (root + "/work/a.txt").c_str()));
    // The listed folder counts as being inside itself, not just the paths below it.
    EXPECT_TRUE(LoadSave_IsInAllowedFolder(g_WriteAllowList, (root + "/work").c_str()));
    EXPECT_FALSE(LoadSave_IsAllowListed(g_WriteAllowList, (root + "/workshop/a.txt").c_str()));
    EXPECT_FALSE(LoadSave_IsAllowListed(g_WriteAllowList, (root + "/Work/a.txt").c_str()));
    // As text this path begins with the listed folder, but it normalises to root/a.txt, which lies
    // outside. Normalising must come before the comparison.
    EXPECT_FALSE(LoadSave_IsAllowListed(g_WriteAllowList, (root + "/work/../a.txt").c_str()));
}

// Links placed in the bundle and the save area; each operation is allowed exactly when
// Python's realpath of the target stays inside the folder the name resolved into.
TEST_F(FileTree, no_operation_follows_a_link_out_of_the_bundle_or_the_save_area)
{
    Write(bundle + "/data/in.txt", "inside");
    Write(outside + "/secret.txt", "secret");
    Write(outside + "/victim.txt", "victim");
    mkdir(save.c_str(), 0700);
    Write(save + "/sub/kept.txt", "kept");
    // A relative link target is resolved from the folder that holds the link, so "data" means
    // bundle/data and "../outside" means root/outside. Relative and absolute targets are both
    // covered, as are links to folders and links to single files.
    ASSERT_EQ(symlink("data", (bundle + "/inner").c_str()), 0);
    ASSERT_EQ(symlink("../outside", (bundle + "/out").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (bundle + "/abs").c_str()), 0);
    ASSERT_EQ(symlink("../outside/secret.txt", (bundle + "/filelink").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (save + "/escape").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (save + "/fileout").c_str()), 0);
    ASSERT_EQ(symlink("sub", (save + "/ok").c_str()), 0);

    struct Op {
        const char* name;
        bool save;   // the name is meant for the save area (write, delete, find there)
    };
    const std::vector<Op> ops = {{"inner/in.txt", false}, {"out/secret.txt", false}, {"abs/secret.txt", false},
                                 {"filelink", false},     {"escape/victim.txt", true}, {"fileout", true},
                                 {"ok/kept.txt", true}};
    std::vector<std::string> resolved;
    // Resolving works on the name, so a link's path still lies in the bundle or the save area as
    // text. The following of links is judged separately, by the operations in the loop below.
    for (const Op& op : ops) resolved.push_back(op.save ? Path_ResolveWrite(op.name) : Path_ResolveRead(op.name));
    // Both folders go through realpath first, since the temporary tree may itself be reached
    // through a link. commonpath compares whole components: for root/gamesave and root/game it is
    // root, so a look-alike does not count as inside. A target under either folder is accepted.
    std::vector<std::string> lines = Python_Run(
        "import os\nbundle = os.path.realpath(bytes.fromhex('" + Hex_Encode(bundle) + "').decode())\n"
        "save = os.path.realpath(bytes.fromhex('" + Hex_Encode(save) + "').decode())\n"
        "for p in " + PythonList(resolved) + ":\n"
        "    r = os.path.realpath(p)\n"
        "    print(int(any(os.path.commonpath([r, f]) == f for f in (bundle, save))))\n");
    ASSERT_EQ(lines.size(), ops.size());

    for (size_t i = 0; i < ops.size(); ++i) {
        const bool inside = lines[i] == "1";
        const Op& op = ops[i];
        int64_t size = 0;
        // The read must succeed exactly where Python says the target is inside. For a refused row
        // bytes is null and still goes to MemFree, so that call has to accept null.
        uint8_t* bytes = op.save ? LoadSave_ReadSaveFile(op.name, &size) : LoadSave_ReadBundleFile(op.name, &size);
        EXPECT_EQ(bytes != nullptr, inside) << "read " << op.name;
        MemFree(bytes);
        // A link to a file is itself only a name in its folder; a link to a folder is a way in.
        if (!strchr(op.name, '/')) continue;
        FindList found;
        std::string mask = resolved[i].substr(0, resolved[i].rfind('/')) + "/*";
        FileFind_Collect(found, mask, "", 0);
        EXPECT_EQ(!found.names.empty(), inside) << "find " << mask;
        // Writing and deleting resolve into the save area, so the bundle rows end with reading and
        // listing.
        if (!op.save) continue;
        ConsoleRecording quiet(&g_TraceConsole);
        // The write comes before the delete because both need the file in place. For "ok/kept.txt"
        // the pair overwrites and then removes save/sub/kept.txt, which the check after the loop
        // relies on.
        EXPECT_EQ(LoadSave_WriteFile(op.name, "overwritten", 11), inside) << "write " << op.name;
        EXPECT_EQ(LoadSave_DeleteFile(op.name), inside) << "delete " << op.name;
    }
    EXPECT_EQ(Read(outside + "/secret.txt"), "secret");
    EXPECT_EQ(Read(outside + "/victim.txt"), "victim");
    EXPECT_FALSE(Exists(save + "/sub/kept.txt")) << "the link inside the save area reaches its own file";
    // A link itself is a name in the save area: replacing it writes a file there, never its target.
    EXPECT_TRUE(LoadSave_WriteFile("fileout", "mine", 4));
    EXPECT_EQ(Read(save + "/fileout"), "mine");
    EXPECT_EQ(Read(outside + "/victim.txt"), "victim");
}

// Every file and folder below a folder, with the contents of the files.
std::map<std::string, std::string> TreeAt(const std::string& folder)
{
    std::map<std::string, std::string> tree;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        // Contents are read from regular files alone; a folder gets a fixed marker in the line
        // below, so that creating or removing an empty folder also changes the snapshot.
        if (entry.is_regular_file()) text << in.rdbuf();
        tree[entry.path().string()] = entry.is_directory() ? "<folder>" : text.str();
    }
    return tree;
}

// A folder a game opens with temprloc is a name in the save area like any other: a link
// planted under that name leads nowhere, whichever built-in writes, deletes, renames or makes
// a folder through it, while a link to a folder inside the save area still works.
TEST_F(FileTree, a_listed_folder_inside_the_save_area_is_no_way_out_of_it)
{
    BuiltinCaller call;
    mkdir(save.c_str(), 0700);
    mkdir((save + "/sub").c_str(), 0700);
    ASSERT_EQ(symlink(outside.c_str(), (save + "/escape").c_str()), 0);
    ASSERT_EQ(symlink("sub", (save + "/inner").c_str()), 0);
    // The links are in place before the folders are listed, so the listing meets a link that
    // already leads out. "inner" is the control: the same steps through it must succeed.
    for (const char* folder : {"escape", "inner"}) call.Call("buffer_async_group_option", {Str("temprloc"), Str(folder)});
    // Confirms that the escaping folder really is on the write list. Without this the refusals
    // below could come from the ordinary rules and would say nothing about listed folders.
    ASSERT_TRUE(LoadSave_IsInAllowedFolder(g_WriteAllowList, (save + "/escape/x").c_str()));

    auto name = [](const std::string& folder, const char* leaf) { return Str((folder + "/" + leaf).c_str()); };
    // One built-in with the steps that use it. run takes the folder as an argument so that the
    // identical steps are tried through the link that leads out and the one that stays in.
    struct Row {
        const char* builtin;
        std::function<void(BuiltinCaller&, const std::string& folder)> run;
        const char* made;   // what a normal call leaves below the folder ("" for nothing)
        const char* gone;   // what a normal call takes away there ("" for nothing)
    };
    const std::vector<Row> rows = {
        {"file_text_open_write", [&](BuiltinCaller& c, const std::string& f) {
             // The id is used without checking it, as a careless script would. Whatever the open
             // returned for a path leading out, the write and close that follow must not change
             // anything outside.
             double id = c.Real("file_text_open_write", {name(f, "victim.txt")});
             c.Call("file_text_write_string", {Value_Real(id), Str("x")});
             c.Call("file_text_close", {Value_Real(id)});
         }, "victim.txt", ""},
        {"file_text_open_append", [&](BuiltinCaller& c, const std::string& f) {
             double id = c.Real("file_text_open_append", {name(f, "victim.txt")});
             c.Call("file_text_write_string", {Value_Real(id), Str("x")});
             c.Call("file_text_close", {Value_Real(id)});
         }, "victim.txt", ""},
        {"file_bin_open", [&](BuiltinCaller& c, const std::string& f) {
             double id = c.Real("file_bin_open", {name(f, "victim.txt"), Value_Real(1)});
             c.Call("file_bin_write_byte", {Value_Real(id), Value_Real('x')});
             c.Call("file_bin_close", {Value_Real(id)});
         }, "victim.txt", ""},
        {"file_open_write", [&](BuiltinCaller& c, const std::string& f) {
             c.Call("file_open_write", {name(f, "victim.txt")});
             c.Call("file_write_string", {Str("x")});
             c.Call("file_close", {});
         }, "victim.txt", ""},
        {"buffer_save", [&](BuiltinCaller& c, const std::string& f) {
             int buffer = Buffer_Create(1, BUFFER_GROW, 1);
             Buffer_Get(buffer)->Poke(0, BUFFER_U8, Value_Real('x'));
             c.Call("buffer_save", {Value_Real(buffer), name(f, "victim.txt")});
             c.Call("buffer_delete", {Value_Real(buffer)});
         }, "victim.txt", ""},
        {"ini_close", [&](BuiltinCaller& c, const std::string& f) {
             // The row is named after ini_close, not ini_open: the change is made in between, and
             // the file is examined after the close.
             c.Call("ini_open", {name(f, "victim.txt")});
             c.Call("ini_write_string", {Str("s"), Str("k"), Str("x")});
             c.Call("ini_close", {});
         }, "victim.txt", ""},
        {"file_copy", [&](BuiltinCaller& c, const std::string& f) {
             c.Call("file_copy", {Str("own.txt"), name(f, "victim.txt")});
         }, "victim.txt", ""},
        {"file_rename", [&](BuiltinCaller& c, const std::string& f) {
             c.Call("file_rename", {Str("own.txt"), name(f, "victim.txt")});
         }, "victim.txt", ""},
        {"file_delete", [&](BuiltinCaller& c, const std::string& f) { c.Call("file_delete", {name(f, "doomed.txt")}); },
         "", "doomed.txt"},
        {"directory_create", [&](BuiltinCaller& c, const std::string& f) {
             c.Call("directory_create", {name(f, "made")});
         }, "made", ""},
        {"directory_destroy", [&](BuiltinCaller& c, const std::string& f) {
             c.Call("directory_destroy", {name(f, "doomed")});
         }, "", "doomed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.builtin);
        // Both places get the same files, so a call that slipped through the link would find
        // something to overwrite or delete. They are written again for every row because the
        // previous row has changed or removed them.
        for (const std::string& place : {outside, save + "/sub"}) {
            Write(place + "/victim.txt", "victim");
            Write(place + "/doomed.txt", "d");
            Write(place + "/doomed/a.txt", "a");
        }
        // file_rename takes this file away when it succeeds, so it is put back before every row.
        // The run through "escape" comes first and must leave it there for the run through
        // "inner".
        Write(save + "/own.txt", "x");
        // Taken after the seeding, so that the seeding itself does not count as a change.
        const auto before = TreeAt(outside);
        ConsoleRecording quiet(&g_TraceConsole);
        row.run(call, save + "/escape");
        EXPECT_EQ(TreeAt(outside), before) << "through the link out of the save area";
        row.run(call, save + "/inner");
        if (row.made[0]) {
            EXPECT_TRUE(Exists(save + "/sub/" + row.made));
        }
        // victim.txt was seeded above, so its existence proves nothing; changed contents show that
        // the call went through the inner link. The comparison builds a std::string because
        // comparing two char pointers would compare addresses.
        if (row.made == std::string("victim.txt")) {
            EXPECT_NE(Read(save + "/sub/victim.txt"), "victim");
        }
        if (row.gone[0]) {
            EXPECT_FALSE(Exists(save + "/sub/" + row.gone));
        }
        EXPECT_EQ(TreeAt(outside), before);
        // The seeding restores the victim and doomed entries but does not clear "made", so the
        // folder made by directory_create is removed here. For other rows there is nothing to
        // remove, which remove_all accepts.
        std::filesystem::remove_all(save + "/sub/made");
    }
}

// Every file-taking built-in given the names of a game made on Windows: what it writes lands in
// folders of the save area (never in one file whose name holds "\"), what it reads comes from
// folders of the bundle, and a "..\" escape changes and reveals exactly what its "../" form
// does: nothing outside.
TEST_F(FileTree, file_builtins_take_windows_names_into_folders_and_refuse_their_escapes)
{
    BuiltinCaller call;
    // Relative escapes from the bundle with backslashes, with both separators mixed, by way of a
    // folder name, and finally in plain "/" form, which sets the behaviour the others must share.
    const std::string escapes[] = {"..\\outside\\", "sub\\..\\..\\outside\\", "..\\outside/", "../outside/"};
    struct Writer {
        const char* builtin;
        std::function<void(const std::string& name)> run;
        bool removes;   // the call takes the named file or folder away instead of making it
    };
    const std::vector<Writer> writers = {
        {"file_text_open_write", [&](const std::string& n) {
             double id = call.Real("file_text_open_write", {Str(n.c_str())});
             call.Call("file_text_write_string", {Value_Real(id), Str("x")});
             call.Call("file_text_close", {Value_Real(id)});
         }, false},
        {"file_text_open_append", [&](const std::string& n) {
             double id = call.Real("file_text_open_append", {Str(n.c_str())});
             call.Call("file_text_write_string", {Value_Real(id), Str("x")});
             call.Call("file_text_close", {Value_Real(id)});
         }, false},
        {"file_bin_open", [&](const std::string& n) {
             double id = call.Real("file_bin_open", {Str(n.c_str()), Value_Real(1)});
             call.Call("file_bin_write_byte", {Value_Real(id), Value_Real('x')});
             call.Call("file_bin_close", {Value_Real(id)});
         }, false},
        {"file_open_write", [&](const std::string& n) {
             call.Call("file_open_write", {Str(n.c_str())});
             call.Call("file_write_string", {Str("x")});
             call.Call("file_close", {});
         }, false},
        {"buffer_save", [&](const std::string& n) {
             int buffer = Buffer_Create(1, BUFFER_GROW, 1);
             Buffer_Get(buffer)->Poke(0, BUFFER_U8, Value_Real('x'));
             call.Call("buffer_save", {Value_Real(buffer), Str(n.c_str())});
             call.Call("buffer_delete", {Value_Real(buffer)});
         }, false},
        {"ini_close", [&](const std::string& n) {
             call.Call("ini_open", {Str(n.c_str())});
             call.Call("ini_write_string", {Str("s"), Str("k"), Str("x")});
             call.Call("ini_close", {});
         }, false},
        {"ds_map_secure_save", [&](const std::string& n) {
             double map = call.Real("ds_map_create", {});
             call.Call("ds_map_add", {Value_Real(map), Str("k"), Value_Real(1)});
             call.Call("ds_map_secure_save", {Value_Real(map), Str(n.c_str())});
         }, false},
        {"file_copy", [&](const std::string& n) { call.Call("file_copy", {Str("own\\x.txt"), Str(n.c_str())}); }, false},
        {"file_rename", [&](const std::string& n) { call.Call("file_rename", {Str("own\\x.txt"), Str(n.c_str())}); }, false},
        {"directory_create", [&](const std::string& n) { call.Call("directory_create", {Str((n + "\\").c_str())}); }, false},
        {"file_delete", [&](const std::string& n) { call.Call("file_delete", {Str(n.c_str())}); }, true},
        {"directory_destroy", [&](const std::string& n) { call.Call("directory_destroy", {Str((n + "\\").c_str())}); }, true},
    };
    for (const Writer& row : writers) {
        SCOPED_TRACE(row.builtin);
        ConsoleRecording quiet(&g_TraceConsole);
        // Each built-in writes to its own folder, so a file left by one row cannot pass for the
        // result of another. The name "slots\buffer_save\target" must land at
        // save/slots/buffer_save/target, which made spells out with "/".
        const std::string folder = std::string("slots\\") + row.builtin;
        const std::string made = save + "/slots/" + row.builtin + "/target";
        Write(save + "/own/x.txt", "x");
        // A rename moves into a folder that is there; it makes none.
        if (row.builtin == std::string("file_rename")) std::filesystem::create_directories(save + "/slots/file_rename");
        // The removing built-ins need their target first: file_delete a file called target,
        // directory_destroy a folder of that name with a file in it.
        if (row.removes) {
            if (row.builtin == std::string("file_delete")) Write(made, "doomed");
            else Write(made + "/a.txt", "doomed");
        }
        row.run(folder + "\\target");
        EXPECT_EQ(Exists(made), !row.removes);

        // One target is a file and the other a folder with a file inside, so both the deleting and
        // the destroying calls would have something to harm. The snapshot is taken once both
        // exist.
        Write(outside + "/target", "victim");
        Write(outside + "/folder/target/a.txt", "victim");
        const auto before = TreeAt(outside);
        for (const std::string& escape : escapes) {
            row.run(escape + "target");
            row.run(escape + "folder\\target");
            EXPECT_EQ(TreeAt(outside), before) << escape;
        }
    }
    // Looks through all that the writers left behind. The search starts after the save area's own
    // path, so just the part a built-in chose is examined.
    for (const auto& [path, contents] : TreeAt(save))
        EXPECT_EQ(path.find('\\', save.size()), std::string::npos) << path;

    // Readers: the Windows name reads what its "/" twin reads; an escape reads what a missing
    // name does, though the file outside holds the same text.
    const std::string text = "[s]\nk=inside\n";
    // The same text is stored inside and at both places the escaped names would reach. A reader
    // that got out would therefore return what it returns for the bundle's file, and that differs
    // from its answer for a missing name.
    Write(bundle + "/data/levels/one.ini", text);
    Write(outside + "/data/levels/one.ini", text);
    Write(outside + "/one.ini", text);
    struct Reader {
        const char* builtin;
        std::function<std::string(const std::string& name)> run;
    };
    // The folder readers take the file's folder, with its trailing separator for some.
    auto folderOf = [](const std::string& n, size_t keep) { return n.substr(0, n.find_last_of("/\\") + keep); };
    // Each reader reduces its outcome to a string, so successes and failures can be compared in
    // the same way for numbers, text and file contents.
    const std::vector<Reader> readers = {
        {"file_exists", [&](const std::string& n) { return std::to_string(call.Real("file_exists", {Str(n.c_str())})); }},
        {"file_text_open_read", [&](const std::string& n) {
             double id = call.Real("file_text_open_read", {Str(n.c_str())});
             std::string line = id < 0 ? "-" : call.Text("file_text_read_string", {Value_Real(id)});
             call.Call("file_text_close", {Value_Real(id)});
             return line;
         }},
        {"file_bin_open", [&](const std::string& n) {
             double id = call.Real("file_bin_open", {Str(n.c_str()), Value_Real(0)});
             double byte = id < 0 ? -1 : call.Real("file_bin_read_byte", {Value_Real(id)});
             call.Call("file_bin_close", {Value_Real(id)});
             return std::to_string(byte);
         }},
        {"buffer_load", [&](const std::string& n) {
             double buffer = call.Real("buffer_load", {Str(n.c_str())});
             // A negative id means nothing was loaded, so the function returns before peeking at
             // or deleting a buffer that does not exist.
             if (buffer < 0) return std::string("-");
             std::string first = std::to_string(call.Real("buffer_peek", {Value_Real(buffer), Value_Real(0), Value_Real(1)}));
             call.Call("buffer_delete", {Value_Real(buffer)});
             return first;
         }},
        {"ini_open", [&](const std::string& n) {
             call.Call("ini_open", {Str(n.c_str())});
             // "none" is the fallback for a missing key, which makes an ini that was not found
             // differ from one that holds "inside".
             std::string value = call.Text("ini_read_string", {Str("s"), Str("k"), Str("none")});
             call.Call("ini_close", {});
             // If closing left a copy in the save area, it is removed so that the next spelling of
             // the name has to find the bundle's file again.
             std::filesystem::remove(save + "/data/levels/one.ini");
             return value;
         }},
        {"file_copy", [&](const std::string& n) {
             call.Call("file_copy", {Str(n.c_str()), Str("copied.ini")});
             // The copy is read and then removed at once; otherwise a later call whose source is
             // missing would pick up the copy made by an earlier one.
             std::optional<std::string> copied = Read(save + "/copied.ini");
             std::filesystem::remove(save + "/copied.ini");
             return copied.value_or("-");
         }},
        {"file_attributes", [&](const std::string& n) {
             // Keeping 0 characters after the cut drops the separator and keeping 1 leaves it:
             // "data/levels/one.ini" gives "data/levels" here and "data/levels/" for the
             // directory_exists and file_find_first readers.
             return std::to_string(call.Real("file_attributes", {Str(folderOf(n, 0).c_str()), Value_Real(16)}));
         }},
        {"directory_exists", [&](const std::string& n) {
             return std::to_string(call.Real("directory_exists", {Str(folderOf(n, 1).c_str())}));
         }},
        {"file_find_first", [&](const std::string& n) {
             std::string found = call.Text("file_find_first", {Str((folderOf(n, 1) + "*.ini").c_str()), Value_Real(0)});
             // The search is closed even when nothing was found, so that it is not still open when
             // the next name is tried.
             call.Call("file_find_close", {});
             return found;
         }},
    };
    for (const Reader& row : readers) {
        SCOPED_TRACE(row.builtin);
        ConsoleRecording quiet(&g_TraceConsole);
        const std::string found = row.run("data/levels/one.ini");
        EXPECT_EQ(row.run("data\\levels\\one.ini"), found);
        EXPECT_EQ(row.run("data\\levels/one.ini"), found);
        const std::string missing = row.run("nowhere/levels/one.ini");
        // Guards the test itself: a reader that gave one answer for everything would otherwise
        // pass all the comparisons around it.
        EXPECT_NE(found, missing);
        for (const std::string& escape : escapes) {
            EXPECT_EQ(row.run(escape + "one.ini"), missing) << escape;
            EXPECT_EQ(row.run(escape + "data\\levels\\one.ini"), missing) << escape;
        }
    }
}

// Earlier versions took "\\" for part of a name: a save they wrote as "saves\\slot1.sav" is one
// file of that name, which the game's name still reaches while the folder form names nothing.
TEST_F(FileTree, a_file_saved_under_a_windows_name_by_earlier_versions_is_still_found)
{
    BuiltinCaller call;
    ConsoleRecording quiet(&g_TraceConsole);
    // On this system the backslash is an ordinary character in a file name, so this creates a
    // single file directly in the save area and no "saves" folder.
    const std::string old = save + "/saves\\slot1.sav";
    Write(old, "from before");
    auto readText = [&](const char* name) {
        double id = call.Real("file_text_open_read", {Str(name)});
        std::string line = id < 0 ? "-" : call.Text("file_text_read_string", {Value_Real(id)});
        call.Call("file_text_close", {Value_Real(id)});
        return line;
    };
    EXPECT_EQ(call.Real("file_exists", {Str("saves\\slot1.sav")}), 1);
    EXPECT_EQ(readText("saves\\slot1.sav"), "from before");
    // The fallback goes one way. The name with "/" means a folder and a file in it, and must not
    // be matched to the single file whose name holds a backslash.
    EXPECT_EQ(call.Real("file_exists", {Str("saves/slot1.sav")}), 0);

    // Saving again under that name keeps the one file up to date rather than starting a second.
    double id = call.Real("file_text_open_write", {Str("saves\\slot1.sav")});
    call.Call("file_text_write_string", {Value_Real(id), Str("saved again")});
    call.Call("file_text_close", {Value_Real(id)});
    EXPECT_EQ(Read(old).value_or("-"), "saved again");
    // A "saves" folder here would mean the new text went to a second file, leaving the player with
    // two versions of one save.
    EXPECT_FALSE(Exists(save + "/saves"));

    // Once the folder form names a file, it is the one read.
    Write(save + "/saves/slot1.sav", "in the folder");
    // Both forms now exist with different contents, so the text read shows which is tried first:
    // the folder form, with the old single file as the fallback.
    EXPECT_EQ(readText("saves\\slot1.sav"), "in the folder");
}

TEST_F(FileTree, the_bundle_and_the_save_area_may_themselves_be_links)
{
    Write(bundle + "/data/a.txt", "through the link");
    const std::string bundleLink = root + "/bundlelink", saveReal = root + "/realsave", saveLink = root + "/savelink";
    mkdir(saveReal.c_str(), 0700);
    ASSERT_EQ(symlink(bundle.c_str(), bundleLink.c_str()), 0);
    ASSERT_EQ(symlink(saveReal.c_str(), saveLink.c_str()), 0);
    // The game is started through the links, so the names resolve to paths below bundlelink and
    // savelink. The real path of bundlelink/data/a.txt lies under the bundle's own folder, not
    // under the text "bundlelink"; both sides of the containment check must be made real or
    // nothing could be read.
    UseGame(bundleLink + "/game.win", saveLink + "/");
    int64_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile("data/a.txt", &size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size_t(size)), "through the link");
    MemFree(bytes);
    EXPECT_TRUE(LoadSave_WriteFile("slot/1.sav", "saved", 5));
    // Read through the real folder to show that the write reached the link's target and did not
    // put a new folder in the link's place.
    EXPECT_EQ(Read(saveReal + "/slot/1.sav"), "saved");
}

TEST_F(FileTree, folder_destruction_never_reaches_the_working_directory_the_save_area_or_the_root)
{
    BuiltinCaller call;
    Write(bundle + "/keep.txt", "k");
    Write(save + "/keep.txt", "k");
    Write(save + "/doomed/a/b.txt", "b");
    // "" and "." name the working directory, which maps to the save area itself. ".." is the
    // parent that holds both the bundle and the save area, and "doomed/../.." comes to the same
    // parent by way of a folder that exists. The keep.txt files show whether anything was removed.
    for (const char* name : {"", ".", "..", "/", "../..", "doomed/../.."}) {
        ConsoleRecording quiet(&g_TraceConsole);
        call.Call("directory_destroy", {Str(name)});
        EXPECT_TRUE(Exists(bundle + "/keep.txt")) << name;
        EXPECT_TRUE(Exists(save + "/keep.txt")) << name;
    }
    // The refused names must not have removed the folder they passed through. Destroying it by its
    // plain name next shows that the built-in does work when it is allowed to.
    EXPECT_TRUE(Exists(save + "/doomed/a/b.txt"));
    call.Call("directory_destroy", {Str("doomed")});
    EXPECT_FALSE(Exists(save + "/doomed"));
    EXPECT_TRUE(Exists(save + "/keep.txt"));
}

// The write itself fails in a child whose file-size limit is below the new contents: reported,
// or, with SIGXFSZ at its default, the process is killed in the middle of the write.
TEST_F(FileTree, a_failed_write_leaves_the_previous_file_byte_for_byte)
{
    std::string old(3000, '\0');
    // The values run 3, 10, 17 and so on, wrapping at 256, and include zero bytes. As 7 and 256
    // share no factor, the pattern repeats only after 256 bytes, so truncated or shifted contents
    // do not compare equal.
    for (size_t i = 0; i < old.size(); ++i) old[i] = char(i * 7 + 3);
    Write(save + "/slot.sav", old);
    // Counts what is in the save area apart from "." and "..", hidden names included, so a
    // leftover staging file is noticed whatever it is called.
    auto entries = [&] {
        int count = 0;
        if (DIR* dir = opendir(save.c_str())) {
            while (dirent* e = readdir(dir)) count += strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0;
            closedir(dir);
        }
        return count;
    };
    for (bool ignoreSignal : {true, false}) {
        // The size limit and the signal setting belong to the process, so they are applied in a
        // child and leave the other tests alone.
        ChildResult child = RunInChild([&] {
            // Ignoring SIGXFSZ makes the oversized write fail with the error EFBIG, which the
            // program can report. With the default action the system ends the process instead.
            if (ignoreSignal) signal(SIGXFSZ, SIG_IGN);
            // 1000 bytes is below both the old size, 3000, and the new one, 5000. Overwriting in
            // place would therefore leave the slot damaged, with neither the old contents nor the
            // new.
            rlimit limit{1000, 1000};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string bigger(5000, 'n');
            printf("%d", LoadSave_WriteFile("slot.sav", bigger.data(), int64_t(bigger.size())) ? 1 : 0);
        });
        if (ignoreSignal) {
            // "File too large" is the system's text for EFBIG. The final 0 is the child's own
            // printf, showing that the call returned false after printing the error.
            EXPECT_EQ(child.out, "Error! could not write '" + save + "/slot.sav': File too large\n0")
                << "the write reports its failure, on the console as well";
        } else {
            EXPECT_EQ(child.signal, SIGXFSZ);
        }
        EXPECT_EQ(Read(save + "/slot.sav"), old) << ignoreSignal;
        // A writer that saw its failure removed its staging file; one killed while writing
        // (as SIGXFSZ kills it here) leaves none in the save area either.
        EXPECT_EQ(entries(), 1) << ignoreSignal;
    }
}

}  // namespace
