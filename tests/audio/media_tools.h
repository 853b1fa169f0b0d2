// Sound fixtures made at test time by Debian's tools (sox, oggenc, oggdec, ogginfo, lame), and
// a game folder in a temporary directory for the files a game reads by name.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>
#include "files/file_access.h"
#include "platform/paths.h"
#include "world/command_line.h"

// Runs sound tools as child processes and reads back the files they leave, so a test can go from a
// generated tone to an encoded file and back to samples. Each launch waits for its child, so an
// output file is complete once the helper returns success. GameFolder changes state of the whole
// process (working directory, game file name, save prefix), and children started while it lives
// inherit that directory, so relative paths given to the tools resolve inside it.
extern char** environ;

namespace media {

// Runs a program with these arguments (no shell); its output goes to `output` when given.
inline int Run(std::initializer_list<std::string> argv, const std::string& output = "/dev/null")
{
    std::vector<std::string> words(argv);
    // These pointers refer to the strings in words, which must therefore stay unchanged until the
    // spawn; the copy exists because initializer_list elements are const.
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // If the spawn fails, -1 remains, which does not count as a normal exit, so the caller gets
    // -1, as it does for a child killed by a signal.
    int status = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

// 16-bit PCM of a WAV file (interleaved), its channels and rate.
struct Pcm {
    std::vector<int16_t> samples;
    int channels = 0;
    int rate = 0;
    // Samples per channel: 88200 samples in 2 channels are 44100 frames. A default Pcm has 0
    // channels and gives 0 instead of dividing by zero.
    size_t Frames() const { return channels ? samples.size() / size_t(channels) : 0; }
};

inline Pcm ReadWav(const std::string& path)
{
    Pcm pcm;
    std::vector<uint8_t> b = ReadBytes(path);
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    // The chunks start after the 12 bytes of RIFF tag, length and WAVE tag.
    size_t at = 12;
    while (at + 8 <= b.size()) {
        uint32_t size = u32(at + 4);
        std::string tag(b.begin() + long(at), b.begin() + long(at) + 4);
        if (tag == "fmt ") {
            pcm.channels = b[at + 10];
            pcm.rate = int(u32(at + 12));
        } else if (tag == "data") {
            // A declared length beyond the file is cut to the bytes present; the loop condition
            // keeps this subtraction from wrapping.
            size_t n = std::min<size_t>(size, b.size() - at - 8) / 2;
            pcm.samples.resize(n);
            for (size_t i = 0; i < n; ++i) pcm.samples[i] = int16_t(b[at + 8 + 2 * i] | b[at + 9 + 2 * i] << 8);
            break;
        }
        // Chunks are padded to even length: one of 5 bytes advances by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return pcm;
}

// A tone file made by sox: `seconds` long, one sine per channel at these frequencies.
inline bool Tone(const std::string& wav, double seconds, std::initializer_list<double> frequencies, int rate = 44100,
                 double amplitude = 0.5)
{
    // The channel count is the number of frequencies, so {441} makes a mono file.
    std::vector<std::string> args = {"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(frequencies.size()),
                                     "-b", "16", wav, "synth", std::to_string(seconds)};
    for (double f : frequencies) {
        args.push_back("sine");
        args.push_back(std::to_string(f));
    }
    args.push_back("vol");
    args.push_back(std::to_string(amplitude));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, "sox", nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline bool OggEncode(const std::string& wav, const std::string& ogg)
{
    return Run({"oggenc", "-Q", "-q", "4", "-o", ogg, wav}) == 0;
}

// Returns an empty Pcm when decoding fails; on success scratchWav stays on disk for the caller to
// remove.
inline Pcm OggDecode(const std::string& ogg, const std::string& scratchWav)
{
    if (Run({"oggdec", "-Q", "-o", scratchWav, ogg}) != 0) return {};
    return ReadWav(scratchWav);
}

// A folder in /tmp that is the game's bundle folder (the working directory) while it lives.
class GameFolder {
public:
    GameFolder()
    {
        char pattern[] = "/tmp/morvane-audio-XXXXXX";
        char real[PATH_MAX];
        // mkdtemp fills in the pattern in place, and realpath resolves links so that path matches
        // what getcwd reports.
        if (mkdtemp(pattern) && realpath(pattern, real)) path = real;
        char cwd[PATH_MAX];
        saved_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
        // An empty path marks a folder that could not be entered, and the destructor then deletes
        // nothing.
        if (chdir(path.c_str()) != 0) path.clear();
        g_GameFileName = path + "/game.win";
        Platform_ResetGameDirectory();
        Platform_SetSavePrePend(path + "/save/");
        LoadSave_ClearAllowLists();
    }
    ~GameFolder()
    {
        // Leaves the folder before it is deleted, so the process is not left in a directory that
        // no longer exists.
        if (chdir(saved_.c_str()) != 0) {}
        g_GameFileName.clear();
        Platform_ResetGameDirectory();
        Platform_ResetSavePrePend();
        if (!path.empty()) Run({"rm", "-rf", path});
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::string path;

private:
    std::string saved_;
};

}  // namespace media
