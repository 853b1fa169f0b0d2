// zip_unzip over archives made by Python's zipfile: file entries written, folder entries
// skipped, names that would leave the destination refused.
#include <gtest/gtest.h>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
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
    // fails, after most of the file was written. Backslashes separate folders as "/" does.
    const struct {
        const char* entry;
        fs::path written;
    } cases[] = {
        {"bad.bin", "bad.bin"},
        {"a\\\\b\\\\bad.bin", fs::path("a") / "b" / "bad.bin"},
    };
    for (const auto& c : cases) {
        const std::string script =
            "import zipfile,sys,os\n"
            "p=sys.argv[1]\n"
            "z=zipfile.ZipFile(p,'w',zipfile.ZIP_STORED)\n"
            "z.writestr('" + std::string(c.entry) + "',os.urandom(300000))\n"
            "z.writestr('good.txt','kept')\n"
            "z.close()\n"
            "i=zipfile.ZipFile(p).infolist()[0]\n"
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
        EXPECT_EQ(Command_Unzip((dir / "a.zip").c_str(), out.c_str()), 1) << c.entry;
        EXPECT_FALSE(fs::exists(out / c.written)) << c.entry;
        EXPECT_EQ(ReadText(out / "good.txt"), "kept") << c.entry;
        // A file already in the entry's place stays as it was, and nothing else is left over.
        std::ofstream(out / c.written) << "earlier";
        EXPECT_EQ(Command_Unzip((dir / "a.zip").c_str(), out.c_str()), 1) << c.entry;
        EXPECT_EQ(ReadText(out / c.written), "earlier") << c.entry;
        int files = 0;
        for (const auto& item : fs::recursive_directory_iterator(out)) files += item.is_regular_file();
        EXPECT_EQ(files, 2) << c.entry;
        fs::remove_all(out);
    }
}

TEST_F(Unzip, entries_that_share_one_compressed_block_stop_at_the_total_limit)
{
    // One deflated entry of 10 MB of zeros, and a central directory of twenty names that all
    // point at its data: a few kilobytes that would expand to 200 MB.
    const std::string script =
        "import zipfile,struct,sys\n"
        "p=sys.argv[1]\n"
        "z=zipfile.ZipFile(p,'w',zipfile.ZIP_DEFLATED)\n"
        "z.writestr('e00',bytes(10000000))\n"
        "z.close()\n"
        "b=open(p,'rb').read()\n"
        "eocd=b.rfind(b'PK\\x05\\x06')\n"
        "size,off=struct.unpack('<II',b[eocd+12:eocd+20])\n"
        "cd=b[off:off+size]\n"
        "recs=b''.join(cd[:46]+('e%02d'%i).encode()+cd[49:] for i in range(20))\n"
        "end=b[eocd:eocd+8]+struct.pack('<HHII',20,20,len(recs),off)+b[eocd+20:]\n"
        "open(p,'wb').write(b[:off]+recs+end)\n";
    std::ofstream(dir / "make.py") << script;
    const std::string command = "/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + (dir / "a.zip").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_LT(fs::file_size(dir / "a.zip"), 100000u);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    const int folder = open(out.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(Command_UnzipAt((dir / "a.zip").c_str(), folder, 25000000), 2);
    close(folder);
    EXPECT_EQ(fs::file_size(out / "e01"), 10000000u);
    EXPECT_FALSE(fs::exists(out / "e02"));
    EXPECT_FALSE(fs::exists(out / "e19"));
}

}  // namespace
