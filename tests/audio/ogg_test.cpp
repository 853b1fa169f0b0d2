// Ogg Vorbis: whole-file decoding and streamed playback checked against vorbis-tools' own
// decoder, looping, seeking while paused, many streams at once, refused and damaged files, and
// stream voices taken from an emitter.
#include <cstring>
#include <regex>
#include "audio/audio_ogg.h"
#include "audio/audio_ogg_internal.h"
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

namespace {

// The start of every page of an Ogg image.
std::vector<size_t> OggPages(const std::vector<uint8_t>& ogg)
{
    std::vector<size_t> pages;
    for (size_t at = 0; at + 27 <= ogg.size(); ++at)
        if (memcmp(ogg.data() + at, "OggS", 4) == 0) pages.push_back(at);
    return pages;
}

// Gives a changed page the checksum that makes the decoder take it.
void SetChecksum(std::vector<uint8_t>& ogg, size_t page)
{
    size_t segments = ogg[page + 26], length = 27 + segments;
    for (size_t s = 0; s < segments; ++s) length += ogg[page + 27 + s];
    for (int i = 0; i < 4; ++i) ogg[page + 22 + i] = 0;
    uint32_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= uint32_t(ogg[page + i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i) ogg[page + 22 + i] = uint8_t(crc >> (8 * i));
}

void SetGranule(std::vector<uint8_t>& ogg, size_t page, uint64_t granule)
{
    for (int i = 0; i < 8; ++i) ogg[page + 6 + i] = uint8_t(granule >> (8 * i));
    SetChecksum(ogg, page);
}

}  // namespace

TEST_F(OggSounds, a_damaged_page_loses_only_itself_and_a_false_length_decodes_what_is_there)
{
    std::vector<uint8_t> ogg = MakeOgg("damaged", 10.0, {441, 1234});
    StartGame({});
    std::vector<size_t> pages = OggPages(ogg);
    ASSERT_GT(pages.size(), 6u);
    std::vector<int16_t> whole;
    int channels = 0, rate = 0;
    ASSERT_TRUE(Ogg_DecodeAll(ogg.data(), ogg.size(), &whole, &channels, &rate));
    const int64_t wholeBytes = int64_t(whole.size() * 2);
    // One Vorbis block of stereo frames: the last page's length trims the last block, so a
    // wrong one leaves it a little longer or shorter.
    const int64_t block = 2048 * 4;
    struct Case {
        const char* name;
        uint64_t granule;       // 0: one payload byte of a middle page is changed instead
        int64_t leastBytes;
    } cases[] = {
        {"middle_page_fails_its_checksum", 0, wholeBytes * 8 / 10},
        {"last_page_claims_2^33_samples", uint64_t(1) << 33, wholeBytes - block},
        {"last_page_claims_2^62_samples", uint64_t(1) << 62, wholeBytes - block},
        {"last_page_claims_a_negative_length", ~uint64_t(0) - 5, wholeBytes - block},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = ogg;
        if (c.granule == 0) bytes[pages[pages.size() / 2] + 40] ^= 0x55;
        else SetGranule(bytes, pages.back(), c.granule);
        CAudioSound sound;
        sound.fileName = c.name;
        sound.compressedData = bytes.data();
        sound.compressedSize = int32_t(bytes.size());
        int64_t buffer = DecompressOgg(&sound);
        ASSERT_GT(buffer, 0) << c.name;
        int64_t loaded = SoundDevice_BufferInfo(uint32_t(buffer)).size;
        SoundDevice_DeleteBuffer(uint32_t(buffer));
        EXPECT_GE(loaded, c.leastBytes) << c.name << ": decoded on load";
        EXPECT_LE(loaded, wholeBytes + block) << c.name << ": decoded on load";
        // The streaming workers' decoder (whole-file decoding runs it chunk by chunk): a false
        // length sizes nothing there either.
        std::vector<int16_t> streamed;
        ASSERT_TRUE(Ogg_DecodeAll(bytes.data(), bytes.size(), &streamed, &channels, &rate)) << c.name;
        EXPECT_GE(int64_t(streamed.size() * 2), c.leastBytes) << c.name << ": streamed";
        EXPECT_LE(int64_t(streamed.size() * 2), wholeBytes + block) << c.name << ": streamed";
        EXPECT_LE(int64_t(streamed.capacity() * 2), 2 * (wholeBytes + block))
            << c.name << ": room was kept for the false length";
        if (c.granule != 0) continue;
        EXPECT_NE(console.Text().find("ov_read error: -3\n"), std::string::npos) << "the hole is still reported";
    }
}

TEST_F(OggSounds, a_seek_to_nan_or_infinity_keeps_the_track_position_a_number)
{
    std::vector<uint8_t> ogg = MakeOgg("seek", 1.0, {441});
    StartGame({{"snd_ogg", ogg, 102}});
    for (bool loop : {true, false}) {
        for (float seconds : {NAN, INFINITY}) {
            int32_t voice = Audio_PlaySimpleSound(0, 1, loop ? 1 : 0);
            StreamTick();
            Audio_SetTrackPos(voice, seconds);
            StreamTick();
            float position = Audio_GetTrackPos(voice);
            EXPECT_TRUE(position >= 0.0f && position <= 1.0f) << seconds << (loop ? " looping: " : ": ") << position;
            Audio_StopSound(voice);
            StreamTick();
            StreamTick();
        }
    }
}

TEST_F(OggSounds, a_stolen_stream_voice_leaves_the_emitter_it_was_on)
{
    std::vector<uint8_t> ogg = MakeOgg("stolen", 2.0, {441});
    StartGame({{"snd_ogg", ogg, 102}});
    Audio_SetChannelCount(2);
    int32_t first = Audio_EmitterCreate(), second = Audio_EmitterCreate();
    ASSERT_GT(Audio_PlaySound(first, 0, 1, 1), 0);
    ASSERT_GT(Audio_PlaySound(first, 0, 1, 1), 0);
    int32_t stealer = Audio_PlaySound(second, 0, 1, 5);
    ASSERT_GT(stealer, 0);
    StreamTick();
    Audio_EmitterFree(first);
    EXPECT_TRUE(Audio_IsPlaying(stealer)) << "freeing the first emitter left the second one's sound alone";
    // The emitter taken again, and the voices remade: it must hold none of the old ones.
    EXPECT_EQ(Audio_EmitterCreate(), first);
    Audio_SetChannelCount(4);
    StreamTick();
}


// The race behind a stolen stream voice going silent: the worker takes a stop request, and
// before it has closed the stream the voice is given to another sound, whose play request lands
// on the same channel. The worker's closing of the stopped stream must leave the channel
// active, or the frame's update releases the voice that now plays the new sound. Played out on
// a channel of a worker that is not running, step by step as the two threads would.
TEST(OggChannels, closing_a_stopped_stream_keeps_a_play_request_made_meanwhile)
{
    struct Case {
        const char* name;
        uint8_t commandMeanwhile;
        bool active;
    } cases[] = {
        {"nothing asked since the stop", 0, false},
        {"played again since the stop", OGG_PLAY, true},
        {"played again, looping and seeking", uint8_t(OGG_PLAY | OGG_LOOP | OGG_SEEK), true},
        {"stopped again since the stop", OGG_STOP, false},
    };
    for (const Case& c : cases) {
        COggThread worker;
        worker.channels.push_back(std::make_unique<SOggChannel>(0u, -1, false));
        SOggChannel* ch = worker.channels[0].get();
        ch->active = true;
        ch->command = c.commandMeanwhile;   // what the game thread asked after the pass took its commands
        worker.MarkIdle(ch);                // the pass ends the stream it was told to stop
        EXPECT_EQ(ch->active, c.active) << c.name;
    }
}

TEST_F(OggSounds, a_rate_past_what_the_library_takes_is_refused_not_measured_as_negative)
{
    std::vector<uint8_t> ogg = MakeOgg("rate", 0.5, {441});
    StartGame({});
    // The identification header ("\x01vorbis", version, channels, rate) is on the first page.
    size_t header = 0;
    while (header + 16 <= ogg.size() && memcmp(ogg.data() + header, "\x01vorbis", 7) != 0) ++header;
    ASSERT_LT(header + 16, ogg.size());
    struct Case {
        uint32_t rate;
        bool plays;
    } cases[] = {
        {22050, true},
        {0x7FFFFFFFu, true},
        {0x80000000u, false},
        {0xFFFFFFFFu, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        std::vector<uint8_t> bytes = ogg;
        for (int i = 0; i < 4; ++i) bytes[header + 12 + i] = uint8_t(c.rate >> (8 * i));
        SetChecksum(bytes, OggPages(bytes)[0]);
        CAudioSound sound;
        sound.fileName = "rate.ogg";
        sound.compressedData = bytes.data();
        sound.compressedSize = int32_t(bytes.size());
        int64_t buffer = DecompressOgg(&sound);
        EXPECT_EQ(buffer > 0, c.plays) << "decoded on load";
        if (buffer > 0) {
            EXPECT_EQ(uint32_t(SoundDevice_BufferInfo(uint32_t(buffer)).frequency), c.rate);
            SoundDevice_DeleteBuffer(uint32_t(buffer));
        }
        g_OggAudio.Measure(&sound);
        EXPECT_EQ(uint32_t(sound.sampleRate), c.plays ? c.rate : 0u);
        EXPECT_GE(sound.length, 0.0f);
        sound.compressedData = nullptr;
    }
    EXPECT_NE(console.Text().find("has 1 channels at 2147483648 Hz"), std::string::npos);
}

// A stream voice stopped this frame (or the frame before) is the first a full pool gives up.
// The sound that takes it plays on as a voice of its own: it is not the stop finishing off.
TEST_F(OggSounds, a_stream_voice_taken_while_it_stops_plays_the_new_sound_on)
{
    std::vector<uint8_t> ogg = MakeOgg("taken", 2.0, {441});
    StartGame({{"snd_ogg", ogg, 102}});
    Audio_SetChannelCount(2);
    struct Case {
        const char* what;
        int ticksAfterStop;   // frames between the soft stop and the play that takes the voice
    } cases[] = {{"stop requested", 0}, {"stop done this frame", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int32_t stopped = Audio_PlaySimpleSound(0, 1, 1);
        ASSERT_GT(Audio_PlaySimpleSound(0, 1, 1), 0);
        StreamTick();
        Audio_StopSound(stopped);
        for (int i = 0; i < c.ticksAfterStop; ++i) StreamTick();
        int32_t taker = Audio_PlaySimpleSound(0, 1, 1);
        ASSERT_GT(taker, 0);
        EXPECT_EQ(g_Audio.voices[0]->voiceId, taker) << "the stopping voice was taken";
        EXPECT_TRUE(Audio_IsPlaying(taker));
        for (int i = 0; i < 4; ++i) StreamTick();
        EXPECT_TRUE(Audio_IsPlaying(taker));
        EXPECT_NEAR(Audio_GetGain(taker), 1.0f, 1e-6);
        Audio_StopAll(true);
        for (int i = 0; i < 3; ++i) StreamTick();
    }
}

// A looping sound whose source plays out both queued chunks before the worker's next pass (a
// long stall, or a header rate so high that one mix takes a whole chunk) is refilled once per
// chunk and played again: the worker's pass ends and the sound goes on.
TEST_F(OggSounds, a_looping_sound_whose_source_ran_dry_is_refilled_and_plays_on)
{
    std::vector<uint8_t> ogg = MakeOgg("dry", 0.5, {441});
    size_t header = 0;
    while (header + 16 <= ogg.size() && memcmp(ogg.data() + header, "\x01vorbis", 7) != 0) ++header;
    ASSERT_LT(header + 16, ogg.size());
    std::vector<uint8_t> fast = ogg;
    for (int i = 0; i < 4; ++i) fast[header + 12 + i] = uint8_t(0x7FFFFFFFu >> (8 * i));
    SetChecksum(fast, OggPages(fast)[0]);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* file;
        int kind;           // 102 compressed in the game data, 100 a stream from its file
        int stallSamples;   // mixed at once, with the worker not running
        bool audible;       // the restarted source is heard in the next frame
    } cases[] = {
        {"compressed_after_a_stall_of_eight_seconds", &ogg, 102, 8 * kRate, true},
        {"stream_after_a_stall_of_eight_seconds", &ogg, 100, 8 * kRate, true},
        {"compressed_at_2^31-1_hz", &fast, 102, kFrameSamples, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SoundDesc> sounds;
        if (c.kind == 102) sounds.push_back({"snd_dry", *c.file, 102});
        StartGame(sounds);
        int32_t sound = 0;
        if (c.kind == 100) {
            FILE* f = fopen((folder / "dry_stream.ogg").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(c.file->data(), 1, c.file->size(), f);
            fclose(f);
            sound = Audio_CreateStream("dry_stream.ogg");
            ASSERT_GE(sound, 0);
        }
        int32_t voice = Audio_PlaySimpleSound(sound, 1, 1);
        ASSERT_GT(voice, 0);
        StreamTick();
        int restarts = g_OggAudio.DryRestarts();
        Render(c.stallSamples);
        StreamTick();   // without the bound on the refills the worker never ends this pass
        StreamTick();
        EXPECT_GT(g_OggAudio.DryRestarts(), restarts);
        EXPECT_TRUE(Audio_IsPlaying(voice));
        if (c.audible) {
            EXPECT_GT(Rms(StreamTick()), 0.05);
        }
        TearDown();
        loopback = nullptr;
    }
}
