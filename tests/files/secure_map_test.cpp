// Machine-bound map files: a round trip, the file opened by Python over libsodium with the
// key file, every kind of damage or foreign key refused, and the key file shared by copies of
// the game that run at once or are killed while making it.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_tables.h"
#include "files/secure_map.h"
#include "files_fixture.h"
#include "support/builtin_call.h"

namespace {

struct SecureMaps : FileTree {
    BuiltinCaller call;
    void TearDown() override
    {
        Ds_Maps().Reset();
        Ds_Lists().Reset();
        FileTree::TearDown();
    }
    int32_t SampleMap()
    {
        int32_t map = int32_t(call.Real("ds_map_create", {}));
        call.Call("ds_map_add", {Num(map), Str("name"), Str("Ada \"quoted\" é")});
        call.Call("ds_map_add", {Num(map), Str("score"), Num(1e-7)});
        call.Call("ds_map_add", {Num(map), Num(7), Num(-2.5)});
        return map;
    }
    std::string Get(double map, const char* key)
    {
        RValue v = call.Call("ds_map_find_value", {Num(map), Str(key)});
        std::string text = Value_Kind(v) == VALUE_STRING ? Value_GetCString(v) : std::to_string(v.real);
        Value_Release(v);
        return text;
    }
};

TEST_F(SecureMaps, a_saved_map_loads_back_with_its_pairs)
{
    int32_t map = SampleMap();
    EXPECT_EQ(call.Real("ds_map_secure_save", {Num(map), Str("slot.dat")}), 0);
    double loaded = call.Real("ds_map_secure_load", {Str("slot.dat")});
    ASSERT_GE(loaded, 0);
    EXPECT_NE(loaded, map);
    EXPECT_EQ(Get(loaded, "name"), "Ada \"quoted\" é");
    RValue score = call.Call("ds_map_find_value", {Num(loaded), Str("score")});
    EXPECT_EQ(score.real, 1e-7);
    Value_Release(score);
    EXPECT_EQ(Get(loaded, "7"), std::to_string(-2.5));
    // An index without a map is saved as an empty map.
    EXPECT_EQ(call.Real("ds_map_secure_save", {Num(555), Str("empty.dat")}), 0);
    double empty = call.Real("ds_map_secure_load", {Str("empty.dat")});
    ASSERT_GE(empty, 0);
    EXPECT_EQ(call.Real("ds_map_size", {Num(empty)}), 0);
}

TEST_F(SecureMaps, the_key_file_is_private_and_python_opens_the_file_with_it)
{
    int32_t map = SampleMap();
    ASSERT_EQ(call.Real("ds_map_secure_save", {Num(map), Str("slot.dat")}), 0);
    struct stat st;
    ASSERT_EQ(stat((save + "/" + SECURE_MAP_KEY_FILE).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::vector<std::string> out = Python_Run(R"PY(
import ctypes, ctypes.util, json
lib = ctypes.CDLL(ctypes.util.find_library('sodium'))
lib.sodium_init()
key = open(')PY" + save + "/" + SECURE_MAP_KEY_FILE + R"PY(', 'rb').read()
data = open(')PY" + save + R"PY(/slot.dat', 'rb').read()
assert data[:4] == b'MVSM' and data[4] == 1
nonce, sealed = data[5:29], data[29:]
plain = ctypes.create_string_buffer(len(sealed) - 16)
ok = lib.crypto_secretbox_open_easy(plain, sealed, ctypes.c_ulonglong(len(sealed)), nonce, key)
print(ok, json.loads(plain.raw.decode()) == {'name': 'Ada "quoted" é', 'score': 1e-7, '7': -2.5})
)PY");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "0 True");
}

TEST_F(SecureMaps, damaged_foreign_and_truncated_files_do_not_load)
{
    int32_t map = SampleMap();
    ASSERT_EQ(call.Real("ds_map_secure_save", {Num(map), Str("slot.dat")}), 0);
    const std::string file = save + "/slot.dat";
    const std::string good = *Read(file);
    // Every single flipped byte: magic, version, nonce, tag or text.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        bad[i] = char(bad[i] ^ 0x01);
        Write(file, bad);
        EXPECT_EQ(call.Real("ds_map_secure_load", {Str("slot.dat")}), -1) << "byte " << i;
    }
    for (size_t length : {size_t(0), size_t(4), size_t(29), good.size() - 1}) {
        Write(file, good.substr(0, length));
        EXPECT_EQ(call.Real("ds_map_secure_load", {Str("slot.dat")}), -1) << "length " << length;
    }
    // Another install's key.
    Write(file, good);
    ASSERT_GE(call.Real("ds_map_secure_load", {Str("slot.dat")}), 0);
    Write(save + "/" + SECURE_MAP_KEY_FILE, std::string(32, 'k'));
    EXPECT_EQ(call.Real("ds_map_secure_load", {Str("slot.dat")}), -1);
    // No key at all, and no file.
    unlink((save + "/" + SECURE_MAP_KEY_FILE).c_str());
    EXPECT_EQ(call.Real("ds_map_secure_load", {Str("slot.dat")}), -1);
    EXPECT_EQ(call.Real("ds_map_secure_load", {Str("missing.dat")}), -1);
}

// A copy killed while it writes the new key (here by the file-size limit, which ends it in the
// write) must not leave the key's name on a part-written file: another copy reading it then
// could not save, and nor could any later run.
TEST_F(SecureMaps, a_copy_killed_while_making_the_key_leaves_no_key_behind)
{
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        setrlimit(RLIMIT_FSIZE, &none);
        signal(SIGXFSZ, SIG_DFL);
        call.Real("ds_map_secure_save", {Num(SampleMap()), Str("slot.dat")});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    EXPECT_FALSE(Exists(save + "/" + SECURE_MAP_KEY_FILE));
    if (DIR* dir = opendir(save.c_str())) {
        while (dirent* entry = readdir(dir))
            EXPECT_TRUE(entry->d_name == std::string(".") || entry->d_name == std::string("..")) << entry->d_name;
        closedir(dir);
    }
    // The next run makes the key and saves.
    ASSERT_EQ(call.Real("ds_map_secure_save", {Num(SampleMap()), Str("slot.dat")}), 0);
    double loaded = call.Real("ds_map_secure_load", {Str("slot.dat")});
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(Get(loaded, "name"), "Ada \"quoted\" é");
}

// Copies of the game that save for the first time at once: each finds no key, one makes it and
// every copy seals with that one key, so each copy's save loads in the others.
TEST_F(SecureMaps, copies_saving_for_the_first_time_at_once_share_one_key)
{
    constexpr int kCopies = 6;
    for (int round = 0; round < 30; ++round) {
        unlink((save + "/" + SECURE_MAP_KEY_FILE).c_str());
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        pid_t children[kCopies];
        for (int i = 0; i < kCopies; ++i) {
            children[i] = fork();
            ASSERT_GE(children[i], 0);
            if (children[i] == 0) {
                close(gate[1]);
                char byte;
                while (read(gate[0], &byte, 1) < 0) {}   // all start when the gate closes
                const std::string name = "copy" + std::to_string(i) + ".dat";
                _exit(call.Real("ds_map_secure_save", {Num(SampleMap()), Str(name.c_str())}) == 0 ? 0 : 1);
            }
        }
        close(gate[0]);
        close(gate[1]);
        for (int i = 0; i < kCopies; ++i) {
            int status = 0;
            ASSERT_EQ(waitpid(children[i], &status, 0), children[i]);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round << " copy " << i;
        }
        for (int i = 0; i < kCopies; ++i) {
            const std::string name = "copy" + std::to_string(i) + ".dat";
            double loaded = call.Real("ds_map_secure_load", {Str(name.c_str())});
            ASSERT_GE(loaded, 0) << "round " << round << " copy " << i;
            EXPECT_EQ(Get(loaded, "name"), "Ada \"quoted\" é");
        }
        Ds_Maps().Reset();
    }
}

// A key file of the wrong length (what an older build left when killed while writing it) has
// sealed nothing: saving replaces it with a whole private key, and the save loads back.
TEST_F(SecureMaps, a_key_file_of_the_wrong_length_is_replaced_by_the_next_save)
{
    const std::string keyFile = save + "/" + SECURE_MAP_KEY_FILE;
    for (size_t length : {size_t(0), size_t(1), size_t(31), size_t(33), size_t(4096)}) {
        Write(keyFile, std::string(length, 'k'));
        chmod(keyFile.c_str(), 0600);
        EXPECT_EQ(call.Real("ds_map_secure_load", {Str("slot.dat")}), -1) << "length " << length;
        ASSERT_EQ(call.Real("ds_map_secure_save", {Num(SampleMap()), Str("slot.dat")}), 0) << "length " << length;
        struct stat st;
        ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 32) << "length " << length;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "length " << length;
        double loaded = call.Real("ds_map_secure_load", {Str("slot.dat")});
        ASSERT_GE(loaded, 0) << "length " << length;
        EXPECT_EQ(Get(loaded, "name"), "Ada \"quoted\" é");
        // A whole key stays: the next save seals with the same one.
        const std::string key = *Read(keyFile);
        ASSERT_EQ(call.Real("ds_map_secure_save", {Num(SampleMap()), Str("slot2.dat")}), 0);
        EXPECT_EQ(*Read(keyFile), key) << "length " << length;
        unlink(keyFile.c_str());
    }
}

// The key that replaces a wrong-length file is a new secret: it is private to the user
// whatever the file it replaces allowed (that one held no key).
TEST_F(SecureMaps, the_key_that_replaces_a_wrong_length_file_is_private)
{
    const std::string keyFile = save + "/" + SECURE_MAP_KEY_FILE;
    for (mode_t mode : {mode_t(0644), mode_t(0666), mode_t(0640)}) {
        Write(keyFile, std::string(5, 'k'));
        ASSERT_EQ(chmod(keyFile.c_str(), mode), 0);
        ASSERT_EQ(call.Real("ds_map_secure_save", {Num(SampleMap()), Str("slot.dat")}), 0) << std::oct << mode;
        struct stat st;
        ASSERT_EQ(stat(keyFile.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 32) << std::oct << mode;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "replacing a file of mode " << std::oct << mode;
        EXPECT_GE(call.Real("ds_map_secure_load", {Str("slot.dat")}), 0) << std::oct << mode;
        unlink(keyFile.c_str());
    }
}

TEST_F(SecureMaps, a_save_that_writes_nothing_says_so)
{
    int32_t map = SampleMap();
    EXPECT_EQ(call.Real("ds_map_secure_save", {Num(map), Str((outside + "/x.dat").c_str())}), -1);
    EXPECT_FALSE(Read(outside + "/x.dat").has_value());
}

}  // namespace
