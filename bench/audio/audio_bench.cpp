// The sound engine's frame update with a full pool (128 playing voices, 8 of them on emitters)
// on an OpenAL Soft loopback device, beside a raw OpenAL loop that makes the same library calls
// the update makes (the gain write of every voice; the state query, position and velocity of
// each emitter's voice; the listener; the error checks) with none of the engine's bookkeeping.
// The ratio of the two is printed at the end.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "audio/audio.h"
#include "audio/sound_device.h"
#include "audio/sound_legacy.h"
#include "core/console.h"
#include "mkgame.h"
#include "world/command_line.h"
#include "world/game_data.h"

namespace {

// Builds a one-sound game in memory, starts the sound engine on a loopback device, fills its
// voices and times Audio_Tick against plain OpenAL calls. Both benchmarks reach the shared state
// through ThePool and skip with an error when its ok flag is false. The raw loop takes its source
// names from g_Audio, so it works on the engine's own sources and needs the pool built first.
// RatioReporter gathers the times as runs are reported and prints the quotient in Finalize.
struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// Returns one second of 16-bit mono WAV as hex text, two digits a byte, to be placed in the game's
// JSON. The header sizes must agree with the sample count: 44100 samples are 88200 data bytes, so
// the RIFF size is 36 + 88200 = 88236.
std::string WavHex()
{
    std::vector<uint8_t> out;
    // Lowest byte first, as RIFF wants, whatever the host's own order: 16 comes out as 10 00 00 00
    // in hex.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    const uint32_t samples = 44100;
    out.insert(out.end(), {'R', 'I', 'F', 'F'}); u32(36 + samples * 2);
    // The fields depend on each other: 2 bytes a frame is one channel of 16 bits, and 88200 bytes
    // a second is 44100 frames of 2 bytes.
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}); u32(16); u16(1); u16(1); u32(44100); u32(88200); u16(2); u16(16);
    out.insert(out.end(), {'d', 'a', 't', 'a'}); u32(samples * 2);
    // 0.0628 radians a sample is close to a full turn every 100 samples, which gives a tone of
    // about 441 Hz.
    for (uint32_t i = 0; i < samples; ++i) u16(uint16_t(int16_t(8000 * std::sin(i * 0.0628))));
    std::string hex;
    for (uint8_t b : out) { char d[3]; snprintf(d, sizeof d, "%02x", b); hex += d; }
    return hex;
}

// The game, the loopback device and the full pool, made once for both benchmarks.
struct Pool {
    std::vector<uint8_t> data;
    ALCdevice* device = nullptr;
    // Stays false on each early return of the constructor. It turns true only with audio on and
    // exactly 128 sources, the number both benchmarks report as items.
    bool ok = false;

    Pool()
    {
        // Static because g_TraceConsole keeps pointing at it after the constructor has returned.
        static QuietConsole quiet;
        g_TraceConsole = &quiet;
        std::string json = "{\"options\": {\"new_audio\": true}, \"sounds\": [{\"name\": \"snd_tone\"}], \"audio\": [{\"hex\": \"" +
                           WavHex() + "\"}]}";
        std::string error;
        if (!MkGame_Build(json, &data, &error) || !GameData_ReadHeader(data.data(), data.size()) ||
            !GameData_LoadChunks(data.data(), data.size()))
            return;
        // The loopback call is an extension, so it is looked up at run time. A null result leaves
        // device null and the pool not ok.
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        device = open ? open(nullptr) : nullptr;
        if (!device) return;
        // Pairs of a key and its value, closed by a single 0 that ends the list.
        static const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                         ALC_FREQUENCY, 44100, 0};
        SoundDevice_HandIn(device, attributes);
        g_CommandLine.noAudio = false;
        Sound_CreateHardware();
        Sound_Prepare();
        Audio_Prepare();
        // The emitters stand at x = 0, 10 and so on up to 70, with one sound each. They are
        // started before the plain sounds that fill the pool up to 128.
        for (int e = 0; e < 8; ++e) {
            int32_t emitter = Audio_EmitterCreate();
            Audio_EmitterPosition(emitter, float(e * 10), 0, 50);
            Audio_PlaySound(emitter, 0, 1, 1);
        }
        while (g_Audio.voices.size() < 128) Audio_PlaySimpleSound(0, 1, 1);
        ok = Audio_IsOn() && g_Audio.sources.size() == 128;
    }
};

Pool& ThePool()
{
    // Built on the first call, which both benchmarks make before their timed loop, so the setup is
    // not measured.
    static Pool pool;
    return pool;
}

void BM_AudioTick(benchmark::State& state)
{
    if (!ThePool().ok) {
        state.SkipWithError("no loopback device");
        return;
    }
    for (auto _ : state) Audio_Tick();
    state.SetItemsProcessed(int64_t(state.iterations()) * 128);
}
BENCHMARK(BM_AudioTick);

// The baseline: the same OpenAL calls, straight from arrays.
void BM_RawOpenALLoop(benchmark::State& state)
{
    if (!ThePool().ok) {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<ALuint> sources(g_Audio.sources.begin(), g_Audio.sources.end());
    // The first eight sources stand for the emitters' voices. The ok check above guarantees 128
    // sources, so begin() + 8 stays in range.
    std::vector<ALuint> emitterSources(sources.begin(), sources.begin() + 8);
    const float orientation[6] = {0, 0, 1, 0, 1, 0};
    for (auto _ : state) {
        alListener3f(AL_POSITION, 0, 0, 0);
        alGetError();
        alListener3f(AL_VELOCITY, 0, 0, 0);
        alGetError();
        alListenerfv(AL_ORIENTATION, orientation);
        alGetError();
        alGetError();
        for (ALuint source : sources) alSourcef(source, AL_GAIN, 1.0f);
        for (ALuint source : emitterSources) {
            ALint sourceState = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
            if (sourceState == AL_PLAYING) {
                alSource3f(source, AL_POSITION, 10, 0, 50);
                alSource3f(source, AL_VELOCITY, 0, 0, 0);
                alGetError();
            }
        }
        alGetError();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 128);
}
BENCHMARK(BM_RawOpenALLoop);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Times are kept under the bare function name, so with repetitions the median, which is
    // reported after the single runs, replaces their values.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Single runs, or the median of repetitions.
        for (const Run& run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                nanos_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // A benchmark filter may leave out either side, and then no ratio is printed. Times of
        // 30000 and 20000 print 1.50.
        if (nanos_.count("BM_AudioTick") && nanos_.count("BM_RawOpenALLoop") && nanos_["BM_RawOpenALLoop"] > 0)
            printf("ratio Audio_Tick / raw OpenAL loop: %.2f\n", nanos_["BM_AudioTick"] / nanos_["BM_RawOpenALLoop"]);
    }

private:
    std::map<std::string, double> nanos_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The engine goes first, because alcCloseDevice refuses a device that still has a context.
    Sound_Quit();
    if (ThePool().device) alcCloseDevice(ThePool().device);
    return 0;
}
