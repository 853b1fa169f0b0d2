// zip_unzip over archives made by Python's zipfile: file entries written, folder entries
// skipped, names that would leave the destination refused.
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include "world/unzip.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Unzip : ::testing::Test {
    fs::path dir;
    void SetUp() override
    {
        char pattern[] = "/tmp/gamestep_unzipXXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Builds dir/a.zip with Python's zipfile from (name, text) pairs; a name ending in "/" is
    // a folder entry.
    void MakeZip(const std::string& entries)
    {
        std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                             "for n,t in " + entries + ":\n    z.writestr(n,t)\nz.close()\n";
        std::ofstream(dir / "make.py") << script;
        std::string command = "/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + (dir / "a.zip").string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
};

TEST_F(Unzip, files_are_written_and_folders_skipped)
{
    MakeZip(R"([("sub/", ""), ("sub/one.txt", "first"), ("two.bin", "x" * 200000)])");
    fs::path out = dir / "out";
    EXPECT_EQ(Command_Unzip((dir / "a.zip").c_str(), out.c_str()), 2);
    EXPECT_EQ(ReadText(out / "sub" / "one.txt"), "first");
    EXPECT_EQ(ReadText(out / "two.bin"), std::string(200000, 'x'));
}

TEST_F(Unzip, names_that_leave_the_destination_are_refused)
{
    MakeZip(R"([("../escape.txt", "no"), ("/abs.txt", "no"), ("a/../../up.txt", "no"), ("ok.txt", "yes")])");
    fs::path out = dir / "deep" / "out";
    EXPECT_EQ(Command_Unzip((dir / "a.zip").c_str(), out.c_str()), 1);
    EXPECT_EQ(ReadText(out / "ok.txt"), "yes");
    EXPECT_FALSE(fs::exists(dir / "deep" / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir / "deep" / "up.txt"));
    EXPECT_FALSE(fs::exists(dir / "deep" / "out" / "abs.txt"));
}

TEST_F(Unzip, an_archive_that_cannot_be_opened_gives_zero)
{
    std::ofstream(dir / "a.zip") << "not a zip";
    EXPECT_EQ(Command_Unzip((dir / "a.zip").c_str(), dir.c_str()), 0);
    EXPECT_EQ(Command_Unzip((dir / "missing.zip").c_str(), dir.c_str()), 0);
}

TEST_F(Unzip, an_entry_that_fails_to_read_leaves_no_partial_file)
{
    // A stored entry with one byte changed near its end: every block reads, then the checksum
    // fails, after most of the file was written.
    const std::string script =
        "import zipfile,sys,os\n"
        "p=sys.argv[1]\n"
        "z=zipfile.ZipFile(p,'w',zipfile.ZIP_STORED)\n"
        "z.writestr('bad.bin',os.urandom(300000))\n"
        "z.writestr('good.txt','kept')\n"
        "z.close()\n"
        "i=zipfile.ZipFile(p).getinfo('bad.bin')\n"
        "b=bytearray(open(p,'rb').read())\n"
        "n=int.from_bytes(b[i.header_offset+26:i.header_offset+28],'little')\n"
        "e=int.from_bytes(b[i.header_offset+28:i.header_offset+30],'little')\n"
        "at=i.header_offset+30+n+e+i.file_size-10\n"
        "b[at]^=0xFF\n"
        "open(p,'wb').write(b)\n";
    std::ofstream(dir / "make.py") << script;
    const std::string command = "/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + (dir / "a.zip").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const fs::path out = dir / "out";
    EXPECT_EQ(Command_Unzip((dir / "a.zip").c_str(), out.c_str()), 1);
    EXPECT_FALSE(fs::exists(out / "bad.bin"));
    EXPECT_EQ(ReadText(out / "good.txt"), "kept");
}

}  // namespace
