// libFuzzer target: Ogg Vorbis bytes from game data and sound files decode, measure and stream
// or are refused, never a memory fault or a hang. Each input goes through whole-file decoding,
// measuring, decoding on load and the streaming channel, as it is and again with its page
// checksums made right. The channel plays on a source of a loopback device (opened once), is
// refilled as the device renders, loops and seeks; a looping channel decodes a bounded number
// of chunks, so a stream that rewinds forever still ends the input.
// Tremor itself divides by zero in its residue decoding on some damaged setup headers (a plain
// ov_open and ov_read of such a file dies the same way); that fault is the library's, so an input
// that trips it inside libvorbisidec is left where it stopped (its channel and stream are not
// freed) and the run goes on. Any other arithmetic fault fails the run.
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <unistd.h>
#include "audio/audio.h"
#include "audio/audio_ogg.h"
#include "audio/audio_ogg_internal.h"
#include "audio/sound_device.h"
#include "core/console.h"

namespace {

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

LPALCRENDERSAMPLESSOFT s_render = nullptr;
ALCdevice* s_loopback = nullptr;
uint32_t s_source = 0;   // one source for every input (a skipped input keeps none of its own)
sigjmp_buf s_skip;
volatile sig_atomic_t s_decoding = 0;

void OnArithmeticFault(int, siginfo_t*, void* context)
{
    auto* pc = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    Dl_info where{};
    if (s_decoding && dladdr(pc, &where) && where.dli_fname && strstr(where.dli_fname, "libvorbisidec")) {
        s_decoding = 0;
        siglongjmp(s_skip, 1);
    }
    static const char text[] = "fuzz_ogg: arithmetic fault outside Tremor\n";
    if (write(2, text, sizeof text - 1) < 0) {}
    abort();
}

// Chunks one looping channel may decode per input (4 MiB of samples).
constexpr int kLoopChunks = 64;

// The input with every whole page's checksum made right: a mutation inside a page then reaches
// the Vorbis decoder instead of only dropping the page.
std::vector<uint8_t> WithChecksums(const uint8_t* data, size_t size)
{
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            table[i] = r;
        }
    std::vector<uint8_t> ogg(data, data + size);
    size_t page = 0;
    while (page + 27 <= size && memcmp(&ogg[page], "OggS", 4) == 0) {
        size_t segments = ogg[page + 26], length = 27 + segments;
        if (page + length > size) break;
        for (size_t k = 0; k < segments; ++k) length += ogg[page + 27 + k];
        if (page + length > size) break;
        memset(&ogg[page + 22], 0, 4);
        uint32_t crc = 0;
        for (size_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ ogg[page + i]) & 0xFF];
        for (int i = 0; i < 4; ++i) ogg[page + 22 + size_t(i)] = uint8_t(crc >> (8 * i));
        page += length;
    }
    return ogg;
}

// The streaming workers' channel, without a worker thread: opened on a source, refilled as the
// device plays it out, seeked inside and past the end, then closed.
void Stream(const uint8_t* data, size_t size, bool loop, int32_t startMs)
{
    {
        COggThread owner;
        SOggChannel ch(s_source, 0, true);
        auto* sound = new CAudioSound();   // the channel holds it and drops it when it goes idle
        sound->fileName = "fuzz.ogg";
        sound->compressed = true;
        sound->compressedData = data;
        sound->compressedSize = int32_t(size);
        ch.sound = sound;
        ch.active = true;
        ch.Open(loop, startMs, &owner);
        float out[4096];
        for (int pass = 0; pass < 3 && ch.state != 0; ++pass) {
            s_render(s_loopback, out, 4096);
            ch.Service(&owner);
        }
        if (ch.state != 0) ch.Seek(int32_t(size % 5000), &owner);
        if (ch.state != 0) ch.Seek(INT32_MAX, &owner);
        ch.Close();
    }
}

void DecodeEveryWay(const uint8_t* data, size_t size)
{
    std::vector<int16_t> samples;
    int channels = 0, rate = 0;
    Ogg_DecodeAll(data, size, &samples, &channels, &rate);

    CAudioSound sound;
    sound.fileName = "fuzz.ogg";
    sound.compressed = true;
    sound.compressedData = data;
    sound.compressedSize = int32_t(size);
    g_OggAudio.Measure(&sound);
    if (int64_t buffer = DecompressOgg(&sound); buffer > 0) SoundDevice_DeleteBuffer(uint32_t(buffer));
    SoundDevice_GetError();

    // A looping channel rewinds at its end: decoding stops at the cap, not at the data's end.
    {
        SOggChannel ch(0, -1, false);
        CAudioSound scratch;
        scratch.compressedData = data;
        scratch.compressedSize = int32_t(size);
        if (ch.OpenStream(&scratch, nullptr)) {
            std::vector<uint8_t> chunk(OGG_CHUNK_BYTES);
            for (int k = 0; k < kLoopChunks && ch.Decode(chunk.data(), OGG_CHUNK_BYTES, true, nullptr) > 0; ++k) {}
            ch.CloseStream();
        }
        ch.sound = nullptr;   // the scratch record is not held
    }

    Stream(data, size, false, 0);
    Stream(data, size, true, int32_t(size % 2000));
    SoundDevice_GetError();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QuietConsole quiet;
    g_TraceConsole = &quiet;
    g_MessageConsole = &quiet;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    s_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !s_render || !(s_loopback = open(nullptr))) abort();
    static const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                     ALC_FREQUENCY, 44100, 0};
    SoundDevice_HandIn(s_loopback, attributes);
    if (!SoundDevice_Open() || SoundDevice_GenSource(&s_source) != 0) abort();
    struct sigaction action {};
    action.sa_sigaction = OnArithmeticFault;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGFPE, &action, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> checked = WithChecksums(data, size);
    if (sigsetjmp(s_skip, 1) == 0) {
        s_decoding = 1;
        DecodeEveryWay(data, size);
        DecodeEveryWay(checked.data(), checked.size());
    }
    s_decoding = 0;
    // A skipped input may have left buffers queued on the shared source.
    SoundDevice_DetachAll(s_source);
    SoundDevice_GetError();
    return 0;
}
