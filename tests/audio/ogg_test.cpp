// Ogg Vorbis: whole-file decoding and streamed playback checked against vorbis-tools' own
// decoder, looping, seeking while paused, many streams at once, and refused files.
#include <regex>
#include "audio/audio_ogg.h"
#include "audio/audio_queue.h"
#include "audio_fixture.h"
#include "media_tools.h"

using namespace audio_test;

namespace {

// Tremor decodes in fixed point and oggdec in floating point: samples may differ by a few
// steps of 16-bit PCM, never more.
constexpr int kDecodeTolerance = 16;

class OggSounds : public AudioFixture {
protected:
    media::GameFolder folder;

    // An Ogg file encoded by oggenc from a sox tone; its bytes.
    std::vector<uint8_t> MakeOgg(const std::string& name, double seconds, std::initializer_list<double> frequencies)
    {
        std::string wav = folder / (name + ".wav"), ogg = folder / (name + ".ogg");
        EXPECT_TRUE(media::Tone(wav, seconds, frequencies)) << "sox";
        EXPECT_TRUE(media::OggEncode(wav, ogg)) << "oggenc";
        return media::ReadBytes(ogg);
    }
    media::Pcm Reference(const std::string& name) { return media::OggDecode(folder / (name + ".ogg"), folder / (name + ".ref.wav")); }

    // One frame with the workers given time to keep the queues full.
    std::vector<float> StreamTick(int samples = kFrameSamples)
    {
        SoundTick();
        g_OggAudio.WaitForWorkers();
        return Render(samples);
    }
};

int64_t OgginfoSamples(const std::string& ogg, const std::string& scratch)
{
    // ogginfo reports the playback length as "Xm:SS.mmms"; the exact sample count is what
    // oggdec writes, so both are read.
    media::Run({"ogginfo", ogg}, scratch);
    std::smatch m;
    std::string text = media::ReadText(scratch);
    if (!std::regex_search(text, m, std::regex(R"(Playback length: (\d+)m:([\d.]+)s)"))) return -1;
    return int64_t((std::stod(m[1]) * 60 + std::stod(m[2])) * 1000 + 0.5);
}

}  // namespace

TEST_F(OggSounds, whole_file_decoding_gives_oggdecs_samples)
{
    std::vector<uint8_t> ogg = MakeOgg("stereo", 1.5, {440, 660});
    StartGame({});
    media::Pcm ref = Reference("stereo");
    ASSERT_EQ(ref.channels, 2);
    std::vector<int16_t> ours;
    int channels = 0, rate = 0;
    ASSERT_TRUE(Ogg_DecodeAll(ogg.data(), ogg.size(), &ours, &channels, &rate));
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    ASSERT_EQ(ours.size(), ref.samples.size());
    EXPECT_EQ(int64_t(ours.size() / 2 * 1000 / 44100), OgginfoSamples(folder / "stereo.ogg", folder / "info.txt") - 0)
        << "ogginfo's playback length in milliseconds";
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max(worst, std::abs(ours[i] - ref.samples[i]));
    EXPECT_LE(worst, kDecodeTolerance);

    CAudioSound sound;
    sound.fileName = "stereo.ogg";
    sound.compressedData = ogg.data();
    sound.compressedSize = int32_t(ogg.size());
    int64_t buffer = DecompressOgg(&sound);
    ASSERT_GT(buffer, 0);
    SoundBufferInfo info = SoundDevice_BufferInfo(uint32_t(buffer));
    EXPECT_EQ(info.size, int(ref.samples.size() * 2));
    EXPECT_EQ(info.channels, 2);
    SoundDevice_DeleteBuffer(uint32_t(buffer));
}

TEST_F(OggSounds, streamed_playback_sounds_like_oggdecs_decode_for_its_whole_length)
{
    std::vector<uint8_t> ogg = MakeOgg("mono", 2.0, {441});
    StartGame({{"snd_ogg", ogg, 102}});
    media::Pcm ref = Reference("mono");
    int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_GT(voice, 0);
    g_OggAudio.WaitForWorkers();
    std::vector<float> out;
    while (out.size() < ref.samples.size() + 4 * kFrameSamples) {
        std::vector<float> frame = StreamTick(4 * kFrameSamples);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    double worst = 0;
    for (size_t i = 0; i < ref.samples.size(); ++i) worst = std::max(worst, std::abs(out[i] - ref.samples[i] / 32768.0));
    EXPECT_LT(worst, (kDecodeTolerance + 2) / 32768.0);
    EXPECT_LT(Rms(out, ref.samples.size()), 1e-6) << "silence after the last sample";
    EXPECT_EQ(g_OggAudio.DryRestarts(), 0);
    StreamTick();
    EXPECT_FALSE(Audio_IsPlaying(voice)) << "the ended stream released its voice";
    EXPECT_NEAR(Audio_GetLength(0), double(ref.Frames()) / 44100, 1e-4);
}

TEST_F(OggSounds, a_looping_stream_plays_on_and_a_seek_while_paused_stays_paused)
{
    std::vector<uint8_t> ogg = MakeOgg("short", 0.5, {441});
    StartGame({{"snd_ogg", ogg, 102}});
    int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    g_OggAudio.WaitForWorkers();
    for (int step = 0; step < 40; ++step) ASSERT_GT(Rms(StreamTick(2205)), 0.2) << "step " << step << " of 2 s";
    EXPECT_TRUE(Audio_IsPlaying(voice));
    EXPECT_GE(Audio_GetTrackPos(voice), 0.0f);
    EXPECT_LE(Audio_GetTrackPos(voice), 0.5f) << "a looping voice's position wraps";

    Audio_PauseSound(voice);
    EXPECT_LT(Rms(StreamTick()), 1e-6);
    Audio_SetTrackPos(voice, 0.25f);
    for (int frame = 0; frame < 5; ++frame) EXPECT_LT(Rms(StreamTick()), 1e-6) << "still paused after the seek";
    EXPECT_TRUE(Audio_IsPaused(voice));
    Audio_ResumeSound(voice);
    EXPECT_GT(Rms(StreamTick()), 0.2);
    EXPECT_NEAR(Audio_GetTrackPos(voice), 0.25 + double(kFrameSamples) / kRate, 0.02);
}

TEST_F(OggSounds, sixty_four_streams_play_at_once_without_running_dry)
{
    std::vector<uint8_t> ogg = MakeOgg("many", 2.0, {441});
    StartGame({{"snd_ogg", ogg, 102}});
    std::vector<int32_t> voices;
    for (int i = 0; i < 64; ++i) voices.push_back(Audio_PlaySimpleSound(0, 1, 0));
    g_OggAudio.WaitForWorkers();
    for (int step = 0; step < 40; ++step) StreamTick(2205);   // 2 s: every stream refills twice
    for (int32_t v : voices) EXPECT_TRUE(Audio_IsPlaying(v));
    EXPECT_EQ(g_OggAudio.DryRestarts(), 0);
}

TEST_F(OggSounds, a_six_channel_file_is_refused_with_a_console_line)
{
    std::vector<uint8_t> ogg = MakeOgg("six", 0.5, {100, 200, 300, 400, 500, 600});
    StartGame({{"snd_six", ogg, 102}, {"snd_six_whole", ogg, 103}});
    EXPECT_NE(console.Text().find("has 6 channels"), std::string::npos) << "decoding on load refused it";
    int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_GT(voice, 0);
    g_OggAudio.WaitForWorkers();
    StreamTick();
    EXPECT_FALSE(Audio_IsPlaying(voice)) << "the refused stream's voice is released";
    EXPECT_NE(console.Text().find("(0): Ogg file"), std::string::npos);
}

TEST_F(OggSounds, a_stream_from_a_file_that_cannot_be_opened_releases_its_voice)
{
    MakeOgg("gone", 0.5, {441});
    StartGame({});
    int32_t stream = Audio_CreateStream("gone.ogg");
    ASSERT_EQ(stream, AUDIO_STREAM_BASE);
    int32_t voice = Audio_PlaySimpleSound(stream, 1, 0);
    ASSERT_GT(voice, 0);
    ASSERT_EQ(unlink((folder / "gone.ogg").c_str()), 0);
    g_OggAudio.WaitForWorkers();
    StreamTick();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_NE(console.Text().find("Could not open Ogg file"), std::string::npos);
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
}

TEST_F(OggSounds, a_destroyed_stream_stays_alive_until_its_worker_lets_go)
{
    MakeOgg("kept", 1.0, {441});
    StartGame({});
    int32_t stream = Audio_CreateStream("kept.ogg");
    int32_t voice = Audio_PlaySimpleSound(stream, 1, 0);
    ASSERT_GT(voice, 0);
    // Destroyed before the worker has even opened it: the record must outlive the request.
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    for (int i = 0; i < 5; ++i) StreamTick();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_EQ(Audio_DestroyStream(stream), -1);
    EXPECT_EQ(Audio_DestroyStream(12), -1);
    EXPECT_NE(console.Text().find("audio_destroy_stream : Invalid stream id: 12"), std::string::npos);
}
