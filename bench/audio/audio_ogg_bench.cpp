// Ogg decoding: DecompressOgg of a 3-minute stereo track, and one mixed chunk of a sync group
// of 8 streams, each beside a bare Tremor ov_read loop over the same bytes. The ratios are
// printed at the end. The track is made at start by sox and oggenc.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tremor/ivorbisfile.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "audio/audio.h"
#include "audio/audio_ogg.h"
#include "audio/audio_ogg_internal.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "support/ratio_reporter.h"

// Makes a test track with outside programs and times the engine's Ogg decoding against plain
// Tremor loops over the same bytes. Track holds the compressed bytes for the whole process. The
// engine benchmarks hand them over in a CAudioSound, while the bare ones read them through Memory
// and kCallbacks and decode with BareDecode. main makes the track before any benchmark runs and
// closes the sound device after the last.
extern char** environ;

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// Looks the program up on the PATH, starts it with this process's environment and waits for it to
// end. Returns the wait status, 0 for a normal exit with code 0, or -1 when the program could not
// be started. args is a copy because argv needs writable pointers into strings that last through
// the spawn.
int Run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    return status;
}

// Encodes the track on the first call only and deletes both temporary files once the bytes are
// read. 180 seconds at 44100 Hz are 7,938,000 frames, or 31,752,000 bytes once decoded to 16-bit
// stereo.
const std::vector<uint8_t>& Track()
{
    static std::vector<uint8_t> bytes = [] {
        std::string wav = "/tmp/morvane_bench_track.wav", ogg = "/tmp/morvane_bench_track.ogg";
        Run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav, "synth", "180", "sine", "220-880", "sine",
             "330-990", "vol", "0.4"});
        Run({"oggenc", "-Q", "-q", "4", "-o", ogg, wav});
        std::ifstream in(ogg, std::ios::binary);
        std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        unlink(wav.c_str());
        unlink(ogg.c_str());
        return b;
    }();
    return bytes;
}

void OpenDevice()
{
    // The static initialiser runs once, so repeated calls of a benchmark function share one
    // device.
    static bool open = [] {
        auto openLoopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        static const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                         ALC_FLOAT_SOFT, ALC_FREQUENCY, 44100, 0};
        SoundDevice_HandIn(openLoopback(nullptr), attributes);
        return SoundDevice_Open();
    }();
    (void)open;
}

// A read position over borrowed bytes. Read and Seek keep at between 0 and the size of the bytes,
// which Read's subtraction relies on.
struct Memory {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};
// Works like fread: the request is cut to what is left, and 0 tells Tremor that the data has
// ended. With 100 bytes and at = 90, a request for 4096 single bytes copies 10 and returns 10.
size_t Read(void* out, size_t size, size_t count, void* source)
{
    auto* m = static_cast<Memory*>(source);
    size_t n = std::min(size * count, m->bytes->size() - m->at);
    memcpy(out, m->bytes->data() + m->at, n);
    m->at += n;
    return n / size;
}
int Seek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<Memory*>(source);
    int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->at) : int64_t(m->bytes->size());
    int64_t to = base + offset;
    // A target equal to the size is allowed, since seeking to the end is how the length is found.
    // A refused seek leaves the position as it was.
    if (to < 0 || to > int64_t(m->bytes->size())) return -1;
    m->at = size_t(to);
    return 0;
}
long Tell(void* source) { return long(static_cast<Memory*>(source)->at); }
// The close callback is null because the bytes belong to Track, so ov_clear has nothing to
// release.
const ov_callbacks kCallbacks = {Read, Seek, nullptr, Tell};

// Decodes `bytes` bytes (all of them when 0) with ov_read into one block.
int64_t BareDecode(OggVorbis_File* file, std::vector<char>& block, int64_t bytes)
{
    int64_t done = 0;
    int bitstream = 0;
    while (bytes == 0 || done < bytes) {
        // Asks for at most 1 MiB and never for more than the room left: with a block of 3,000,000
        // bytes and 2,500,000 done, want is 500,000.
        int want = int(std::min<int64_t>(int64_t(block.size()) - done, 1 << 20));
        if (bytes) want = int(std::min<int64_t>(want, bytes - done));
        if (want <= 0) break;
        long n = ov_read(file, block.data() + done, want, &bitstream);
        // ov_read gives 0 at the end and a negative number on an error. Both stop the loop, and
        // done counts only decoded bytes.
        if (n <= 0) break;
        done += n;
    }
    return done;
}

void BM_DecompressOgg(benchmark::State& state)
{
    OpenDevice();
    CAudioSound sound;
    sound.fileName = "track.ogg";
    sound.compressedData = Track().data();
    sound.compressedSize = int32_t(Track().size());
    for (auto _ : state) {
        int64_t buffer = DecompressOgg(&sound);
        if (buffer <= 0) state.SkipWithError("no buffer");
        // Deleted on each pass so that decoded tracks don't pile up in the device. The deletion is
        // part of the measured time.
        SoundDevice_DeleteBuffer(uint32_t(buffer));
    }
}

void BM_BareTremorDecode(benchmark::State& state)
{
    for (auto _ : state) {
        Memory m{&Track()};
        OggVorbis_File file;
        ov_open_callbacks(&m, &file, nullptr, 0, kCallbacks);
        // Four bytes a frame, for two channels of 16 bits. The -1 asks for the length of the whole
        // file rather than of one logical stream.
        std::vector<char> block(size_t(ov_pcm_total(&file, -1) * 4));
        benchmark::DoNotOptimize(BareDecode(&file, block, 0));
        ov_clear(&file);
    }
}

void BM_SyncGroupMix8(benchmark::State& state)
{
    CAudioSound sound;
    sound.compressedData = Track().data();
    sound.compressedSize = int32_t(Track().size());
    COggSyncGroup group;
    group.mix.assign(OGG_CHUNK_BYTES, 0);
    group.loop = true;
    group.formatChannels = 2;
    group.framesPerHalf = OGG_CHUNK_BYTES / 4;
    for (int k = 0; k < 8; ++k) {
        group.channels.push_back(std::make_unique<SOggChannel>(0, -1, false));
        SOggChannel* ch = group.channels.back().get();
        ch->OpenStream(&sound, &group);
        ch->state = 2;
        ch->totalSamples = ov_pcm_total(&ch->file, -1);
        ch->sound = &sound;
        Audio_HoldSound(&sound);
    }
    group.mixed = 8;
    for (auto _ : state) {
        group.MixNext();
        // Flips between 0 and 1, and the position then moves on by the frames of one half, so each
        // pass starts where the last one ended.
        group.mixHalf ^= 1;
        group.runningPosition += group.framesPerHalf;
    }
}

void BM_BareTremorRead8(benchmark::State& state)
{
    std::vector<Memory> sources(8, Memory{&Track()});
    std::vector<OggVorbis_File> files(8);
    // Each file keeps a pointer to its Memory, so sources gets its full size beforehand and must
    // not grow while the files are open.
    for (int k = 0; k < 8; ++k) ov_open_callbacks(&sources[size_t(k)], &files[size_t(k)], nullptr, 0, kCallbacks);
    std::vector<char> block(OGG_CHUNK_BYTES);
    int64_t total = ov_pcm_total(&files[0], -1);
    for (auto _ : state) {
        for (auto& f : files) {
            // Rewinds before a chunk would reach the end, so each read can fill the whole block.
            // For a chunk of 4096 bytes, or 1024 frames, that happens from frame 7,936,976 on.
            if (ov_pcm_tell(&f) + OGG_CHUNK_BYTES / 4 >= total) ov_raw_seek(&f, 0);
            benchmark::DoNotOptimize(BareDecode(&f, block, OGG_CHUNK_BYTES));
        }
    }
    for (auto& f : files) ov_clear(&f);
}

}  // namespace

BENCHMARK(BM_DecompressOgg)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BareTremorDecode)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SyncGroupMix8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareTremorRead8)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    static QuietConsole quiet;
    g_TraceConsole = &quiet;
    // Made here because BM_BareTremorDecode first asks for the track inside its timed loop, which
    // would otherwise include the encoding.
    Track();
    // MinTime(1.0) adds a suffix to the benchmark's run name, so the baseline is given with it.
    RatioReporter reporter({{"BM_DecompressOgg", "BM_BareTremorDecode/min_time:1.000"}, {"BM_SyncGroupMix8", "BM_BareTremorRead8"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SoundDevice_Close();
    return 0;
}
