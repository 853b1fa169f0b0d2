// Sync groups: sounds mixed in lockstep on one source, checked against a numpy mix of
// vorbis-tools' decodes, the integer mix itself, and the group's limits.
#include <cmath>
#include <fstream>
#include "audio/audio_ogg.h"
#include "audio_fixture.h"
#include "media_tools.h"

using namespace audio_test;

namespace {

class SyncGroups : public AudioFixture {
protected:
    media::GameFolder folder;
    std::vector<uint8_t> MakeOgg(const std::string& name, double seconds, double frequency, int rate = 44100)
    {
        std::string wav = folder / (name + ".wav"), ogg = folder / (name + ".ogg");
        EXPECT_TRUE(media::Tone(wav, seconds, {frequency}, rate, 0.3));
        EXPECT_TRUE(media::OggEncode(wav, ogg));
        return media::ReadBytes(ogg);
    }
};

}  // namespace

TEST(SyncGroupMix, samples_add_and_saturate_at_32767_with_the_gain_ramped_over_the_chunk)
{
    struct Case {
        int16_t out, in;
        float from, to;
        int16_t expected;
    };
    const Case cases[] = {
        {30000, 30000, 1, 1, 32767},     // saturates, never wraps
        {-30000, -30000, 1, 1, -32767},  // the low bound is -32767, not -32768
        {100, 200, 1, 1, 300},
        {0, 1000, 0.5f, 0.5f, 500},
        {0, 1000, 0.0f, 0.0f, 0},
        {0, 1000, 1e9f, 1e9f, 32767},      // a huge gain saturates with the sample's sign
        {-100, -1000, 1e9f, 1e9f, -32767},
        {500, 1000, NAN, NAN, 500},        // a NaN gain adds nothing
        {500, 0, INFINITY, INFINITY, 500},
    };
    for (const Case& c : cases) {
        int16_t out = c.out;
        Ogg_MixChunk(&out, &c.in, 1, c.from, c.to);
        EXPECT_EQ(out, c.expected) << c.out << " + " << c.in << " x " << c.from;
    }
    // A change from 1.0 to 0.5 moves linearly across the chunk.
    std::vector<int16_t> in(32768, 10000), out(32768, 0);
    Ogg_MixChunk(out.data(), in.data(), 32768, 1.0f, 0.5f);
    for (int i : {0, 8192, 16384, 24576, 32767})
        EXPECT_NEAR(out[size_t(i)], 10000 * (1.0 - 0.5 * i / 32768.0), 1.0) << "sample " << i;
}

TEST_F(SyncGroups, a_short_sound_keeps_its_place_against_the_group_as_numpy_mixes_it)
{
    std::vector<uint8_t> longOgg = MakeOgg("long", 10.0, 441), shortOgg = MakeOgg("short", 5.0, 661.5);
    StartGame({{"snd_long", longOgg, 102}, {"snd_short", shortOgg, 102}});
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(group, 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 1), 1);
    g_OggAudio.WaitForWorkers();
    g_OggAudio.SyncGroupCommand(group, 1);
    g_OggAudio.WaitForWorkers();
    EXPECT_TRUE(g_OggAudio.SyncGroupIsPlaying(group));
    const size_t at = size_t(7 * kRate), window = 4410;
    std::vector<float> out;
    while (out.size() < at + window) {
        std::vector<float> step = Render(8192);
        out.insert(out.end(), step.begin(), step.end());
        g_OggAudio.WaitForWorkers();
    }
    EXPECT_EQ(g_OggAudio.DryRestarts(), 0);
    EXPECT_NEAR(g_OggAudio.SyncGroupTrackPos(group), double(out.size()) / kRate, 0.01);

    // numpy: the long sound at 7 s plus the short one at 2 s, from oggdec's decodes.
    media::Run({"oggdec", "-Q", "-o", folder / "long.ref.wav", folder / "long.ogg"});
    media::Run({"oggdec", "-Q", "-o", folder / "short.ref.wav", folder / "short.ogg"});
    media::Run({"/usr/bin/python3", "-c",
                "import sys, wave, numpy as np\n"
                "def pcm(p):\n"
                "    w = wave.open(p); return np.frombuffer(w.readframes(w.getnframes()), '<i2').astype(np.int32)\n"
                "a, b = pcm(sys.argv[1]), pcm(sys.argv[2]); at, n = int(sys.argv[3]), int(sys.argv[4])\n"
                "mix = np.clip(a[at:at+n] + b[at % len(b):at % len(b) + n], -32767, 32767) / 32768.0\n"
                "mix.astype('<f4').tofile(sys.argv[5])\n",
                folder / "long.ref.wav", folder / "short.ref.wav", std::to_string(at), std::to_string(window),
                folder / "mix.f32"});
    std::vector<uint8_t> raw = media::ReadBytes(folder / "mix.f32");
    ASSERT_EQ(raw.size(), window * 4);
    const float* expected = reinterpret_cast<const float*>(raw.data());
    double worst = 0;
    for (size_t i = 0; i < window; ++i) worst = std::max(worst, double(std::abs(out[at + i] - expected[i])));
    EXPECT_LT(worst, 40.0 / 32768) << "two Tremor decodes against two oggdec decodes";
    Audio_DestroySyncGroup(group);
}

TEST_F(SyncGroups, a_group_holds_32_sounds_of_one_format_and_refuses_the_rest)
{
    std::vector<uint8_t> ogg = MakeOgg("one", 0.5, 441), other = MakeOgg("other", 0.5, 441, 22050);
    StartGame({{"snd_one", ogg, 102}, {"snd_other", other, 102}, {"snd_wav", Wav(Tone(441, 0.1))}});
    int32_t group = Audio_CreateSyncGroup(false);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), i);
    console.recorder.text.clear();
    EXPECT_EQ(Audio_PlayInSyncGroup(group, 0), 32);
    EXPECT_EQ(console.Text(), "Too many sounds added to sync group, not adding this one.\n");
    int32_t second = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(second, 0), 0);
    EXPECT_EQ(Audio_PlayInSyncGroup(second, 1), -1) << "another rate";
    EXPECT_EQ(Audio_PlayInSyncGroup(second, 2), -1) << "not an Ogg sound";
    EXPECT_EQ(Audio_PlayInSyncGroup(second, 9), -1) << "no such sound";
    EXPECT_EQ(g_OggAudio.SyncGroupTrackPos(7), -1.0);
    Audio_DestroySyncGroup(group);
    Audio_DestroySyncGroup(second);
    EXPECT_EQ(Audio_CreateSyncGroup(false), 0) << "a freed slot is reused";
}

// A group whose source played out both chunks before the worker's next pass is refilled once
// per chunk and played again, instead of refilling a stopped source that hands every buffer
// straight back.
TEST_F(SyncGroups, a_group_whose_source_ran_dry_is_refilled_and_plays_on)
{
    std::vector<uint8_t> ogg = MakeOgg("dry", 0.5, 441, 22050);
    StartGame({{"snd_dry", ogg, 102}});
    int32_t group = Audio_CreateSyncGroup(true);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    g_OggAudio.WaitForWorkers();
    g_OggAudio.SyncGroupCommand(group, 1);
    g_OggAudio.WaitForWorkers();
    ASSERT_TRUE(g_OggAudio.SyncGroupIsPlaying(group));
    Render(8 * kRate);   // two chunks of 22,050 Hz mono last 3 s
    g_OggAudio.WaitForWorkers();   // without the bound on the refills this pass never ends
    g_OggAudio.WaitForWorkers();
    EXPECT_GT(g_OggAudio.DryRestarts(), 0);
    EXPECT_TRUE(g_OggAudio.SyncGroupIsPlaying(group));
    EXPECT_GT(Rms(Render()), 0.05);
    Audio_DestroySyncGroup(group);
}

// A group that does not loop plays each of its sounds once: a sound the group has run past is
// over, not sought back to the group's position modulo its length and replayed a chunk at a
// time, and once the longest has ended the group's source is silent.
TEST_F(SyncGroups, a_group_that_does_not_loop_plays_each_sound_once_and_then_falls_silent)
{
    std::vector<uint8_t> longOgg = MakeOgg("long", 3.0, 441), shortOgg = MakeOgg("short", 1.0, 661.5);
    StartGame({{"snd_long", longOgg, 102}, {"snd_short", shortOgg, 102}});
    int32_t group = Audio_CreateSyncGroup(false);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 0), 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(group, 1), 1);
    g_OggAudio.WaitForWorkers();
    g_OggAudio.SyncGroupCommand(group, 1);
    g_OggAudio.WaitForWorkers();
    std::vector<float> out;
    while (out.size() < size_t(7 * kRate)) {
        std::vector<float> step = Render(8192);
        out.insert(out.end(), step.begin(), step.end());
        g_OggAudio.WaitForWorkers();
    }
    Audio_DestroySyncGroup(group);
    // The amplitude of one tone over a window of the output.
    auto level = [&](double frequency, double from, double to) {
        size_t a = size_t(from * kRate), b = size_t(to * kRate);
        double re = 0, im = 0;
        for (size_t i = a; i < b; ++i) {
            re += out[i] * std::cos(2 * M_PI * frequency * double(i) / kRate);
            im += out[i] * std::sin(2 * M_PI * frequency * double(i) / kRate);
        }
        return 2 * std::hypot(re, im) / double(b - a);
    };
    EXPECT_NEAR(level(441, 0.1, 2.9), 0.3, 0.03);
    EXPECT_NEAR(level(661.5, 0.1, 0.9), 0.3, 0.03);
    for (double from = 1.05; from < 2.9; from += 0.25)
        EXPECT_LT(level(661.5, from, from + 0.25), 0.01) << "the short sound heard again at " << from << " s";
    for (double from = 3.05; from < 6.9; from += 0.25) {
        EXPECT_LT(level(441, from, from + 0.25), 0.01) << "the long sound heard again at " << from << " s";
        EXPECT_LT(Rms(out, size_t(from * kRate), size_t((from + 0.25) * kRate)), 0.001) << "at " << from << " s";
    }
}
