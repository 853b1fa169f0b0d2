// Voices on a loopback device: what sounds when, for how long and how loud.
#include "audio_fixture.h"

using namespace audio_test;

namespace {

// A sine of peak 0.5 has RMS 0.5 / sqrt(2).
const double kToneLevel = 0.5 / std::sqrt(2.0);

class Voices : public AudioFixture {
protected:
    void SetUp() override
    {
        StartGame({{"snd_short", Wav(Tone(441, 0.1))},      // 4,410 samples: six frames exactly
                   {"snd_long", Wav(Tone(441, 2.0))},
                   {"snd_silence", Wav(std::vector<int16_t>(4410, 0))},
                   {"snd_missing_data", {}}});
        SetRoomSpeed(60);
    }
};

}  // namespace

TEST_F(Voices, a_wav_sounds_from_the_frame_it_is_played_and_stops_after_its_length)
{
    EXPECT_LT(Rms(Tick()), 1e-6);
    int32_t voice = Audio_PlaySimpleSound(0, 1, 0);
    ASSERT_GE(voice, AUDIO_VOICE_BASE + 1);
    for (int frame = 0; frame < 6; ++frame) EXPECT_NEAR(Rms(Render()), kToneLevel, 0.01) << "frame " << frame;
    EXPECT_LT(Rms(Render()), 0.01);
    EXPECT_FLOAT_EQ(Audio_GetLength(0), 0.1f);
    Tick();
    EXPECT_FALSE(Audio_IsPlaying(voice));
}

TEST_F(Voices, a_looping_voice_plays_on_past_its_length)
{
    int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    for (int frame = 0; frame < 20; ++frame) ASSERT_NEAR(Level(Tick()), kToneLevel, 0.01) << "frame " << frame;
    EXPECT_TRUE(Audio_IsPlaying(voice));
}

TEST_F(Voices, pause_keeps_the_position_and_resume_goes_on_from_it)
{
    int32_t voice = Audio_PlaySimpleSound(1, 1, 0);
    for (int i = 0; i < 3; ++i) Tick();
    Audio_PauseSound(voice);
    float paused = Audio_GetTrackPos(voice);
    EXPECT_NEAR(paused, 3.0 * kFrameSamples / kRate, 1e-3);
    EXPECT_TRUE(Audio_IsPaused(voice));
    for (int i = 0; i < 3; ++i) EXPECT_LT(Rms(Tick()), 1e-6);
    EXPECT_FLOAT_EQ(Audio_GetTrackPos(voice), paused);
    Audio_ResumeSound(voice);
    EXPECT_NEAR(Level(Tick()), kToneLevel, 0.01);
    EXPECT_NEAR(Audio_GetTrackPos(voice), paused + float(kFrameSamples) / kRate, 1e-3);
}

TEST_F(Voices, a_soft_stop_is_silent_at_once_and_frees_the_voice_on_the_next_frame)
{
    int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
    Tick();
    Audio_StopSound(voice);
    EXPECT_FALSE(Audio_Exists(voice));
    EXPECT_EQ(Audio_GetGain(voice), 0.0f);   // the id no longer names a voice
    EXPECT_LT(Level(RenderFrame()), 1e-4);
    ASSERT_EQ(g_Audio.voices.size(), 1u);
    EXPECT_TRUE(g_Audio.voices[0]->active);
    Tick();
    EXPECT_FALSE(g_Audio.voices[0]->active);
    int32_t next = Audio_PlaySimpleSound(1, 1, 0);
    EXPECT_EQ(next, voice + 1);
    EXPECT_EQ(g_Audio.voices.size(), 1u);   // the same record plays it
}

TEST_F(Voices, gain_fades_take_the_frames_of_the_room_speed_and_clamp)
{
    struct Case {
        float start, target;
        double ms;
        int frames;          // frames until the fade ends
        float end;           // the gain it ends at
    } cases[] = {
        {1.0f, 0.0f, 1000, 62, 0.0f},   // 1000 / (1000 / 60) = 1000 / 16
        {0.5f, 2.0f, 1000, 62, 1.0f},   // clamped at 1 on the way
        {1.0f, 0.25f, 100, 6, 0.25f},
        {1.0f, 0.5f, 1, 1, 0.5f},       // at least one frame
    };
    for (const Case& c : cases) {
        int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
        Audio_SoundGain(voice, c.start, 0);
        Tick();
        Audio_SoundGain(voice, c.target, c.ms);
        float step = (c.target - c.start) / float(c.frames);
        for (int n = 1; n <= c.frames + 2; ++n) {
            double level = Level(Tick());
            float gain = std::clamp(c.start + step * float(std::min(n, c.frames)), 0.0f, 1.0f);
            ASSERT_NEAR(Audio_GetGain(voice), gain, 1e-4) << "target " << c.target << " frame " << n;
            ASSERT_NEAR(level, kToneLevel * gain, 0.005) << "target " << c.target << " frame " << n;
        }
        EXPECT_NEAR(Audio_GetGain(voice), c.end, 1e-5);
        Audio_StopAll(true);
    }
}

// The device refuses a NaN or negative gain and would go on at the gain it had: a gain below 0
// set at once is silence, a NaN changes nothing, and a fade from either ends at its target.
TEST_F(Voices, gains_below_zero_are_silence_and_nan_gains_change_nothing)
{
    struct Case {
        bool onSound;   // the sound's gain rather than the voice's
        float given;
        double ms;
        float stored;   // the gain afterwards (0.5 before)
    } cases[] = {
        {false, -0.5f, 0, 0.0f}, {false, NAN, 0, 0.5f}, {false, NAN, 1000, 0.5f},
        {true, -0.5f, 0, 0.0f},  {true, NAN, 0, 0.5f},  {true, NAN, 1000, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.onSound ? "sound " : "voice ") << c.given << " in " << c.ms << " ms");
        int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
        int32_t id = c.onSound ? 1 : voice;
        Audio_SoundGain(id, 0.5f, 0);
        Tick();
        console.recorder.text.clear();
        Audio_SoundGain(id, c.given, c.ms);
        EXPECT_FLOAT_EQ(Audio_GetGain(id), c.stored);
        for (int n = 0; n < 3; ++n) EXPECT_NEAR(Level(Tick()), kToneLevel * c.stored, 0.005) << n;
        EXPECT_FLOAT_EQ(Audio_GetGain(id), c.stored);
        Audio_SoundGain(id, 0.25f, 100);   // six frames at room speed 60
        for (int n = 0; n < 6; ++n) Tick();
        EXPECT_FLOAT_EQ(Audio_GetGain(id), 0.25f);
        EXPECT_NEAR(Level(Tick()), kToneLevel * 0.25, 0.005);
        EXPECT_EQ(console.Text().find("OpenAL error"), std::string::npos) << console.Text();
        Audio_SoundGain(1, 1.0f, 0);
        Audio_StopAll(true);
    }
}

// A gain past float range (audio_sound_gain(id, 1e39, 0) reads it as infinity) is the loudest;
// a fade from it afterwards must still move the gain, not leave it NaN at the old level.
TEST_F(Voices, an_infinite_gain_plays_loudest_and_a_fade_from_it_keeps_the_gain_a_number)
{
    for (bool onSound : {false, true}) {
        SCOPED_TRACE(onSound ? "the sound's gain" : "the voice's gain");
        int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
        int32_t id = onSound ? 1 : voice;
        Audio_SoundGain(id, 0.5f, 0);
        Tick();
        Audio_SoundGain(id, INFINITY, 0);
        EXPECT_NEAR(Level(Tick()), kToneLevel, 0.005) << "as loud as gain 1";
        Audio_SoundGain(id, 0.25f, 100);   // six frames at room speed 60
        for (int n = 0; n < 6; ++n) Tick();
        float gain = Audio_GetGain(id);
        EXPECT_FALSE(std::isnan(gain));
        EXPECT_NEAR(Level(Tick()), kToneLevel * std::clamp(double(gain), 0.0, 1.0), 0.005)
            << "the device plays the gain the fade reached";
        Audio_SoundGain(1, 1.0f, 0);
        Audio_StopAll(true);
    }
}

TEST_F(Voices, pitch_two_doubles_the_zero_crossing_rate)
{
    int32_t voice = Audio_PlaySimpleSound(1, 1, 1);
    std::vector<float> normal = Tick();
    Audio_SoundPitch(voice, 2.0f);
    Tick();
    std::vector<float> doubled = Tick();
    // 441 Hz crosses zero 882 times a second: 14.7 times a frame.
    EXPECT_NEAR(ZeroCrossings(normal), 14.7, 1.0);
    EXPECT_NEAR(ZeroCrossings(doubled), 2 * 14.7, 1.0);
}

TEST_F(Voices, pitch_is_clamped_and_start_positions_past_the_end_are_ignored)
{
    // NaN keeps the pitch set before it.
    const std::pair<float, float> pitches[] = {{0.0f, 0.0039f}, {1000.0f, 256.0f}, {1.5f, 1.5f}, {NAN, 1.5f}};
    for (auto [given, stored] : pitches) {
        Audio_SoundPitch(0, given);
        EXPECT_FLOAT_EQ(Audio_GetPitch(0), stored);
    }
    Audio_SoundPitch(0, 1.0f);
    ASSERT_FLOAT_EQ(Audio_GetLength(0), 0.1f);
    const std::pair<float, float> positions[] = {{0.05f, 0.05f}, {0.1f, 0.05f}, {0.5f, 0.05f}, {-1.0f, 0.0f}};
    for (auto [given, stored] : positions) {
        Audio_SetTrackPos(0, given);
        EXPECT_FLOAT_EQ(Audio_GetTrackPos(0), stored) << given;
    }
}

TEST_F(Voices, plays_that_start_nothing_return_minus_one)
{
    EXPECT_EQ(Audio_PlaySimpleSound(3, 1, 0), -1);        // no sound image
    EXPECT_EQ(Audio_PlaySimpleSound(99, 1, 0), -1);       // no such sound
    EXPECT_EQ(Audio_PlaySoundAt(99, 0, 0, 0, 100, 1000, 1, 0, 1), -1);
    EXPECT_EQ(Audio_PlaySound(0, 0, 0, 1), -1);           // no emitter
    EXPECT_NE(console.Text().find("Error: no sound exists for soundid 99\n"), std::string::npos);
    EXPECT_LT(Rms(Tick()), 1e-6);
}

// After the largest voice id the ids start again above the voice base, and a voice still
// playing from long before keeps its id to itself: stopping the new one leaves it sounding.
TEST_F(Voices, ids_past_the_largest_start_again_passing_over_voices_still_playing)
{
    g_Audio.nextVoiceId = AUDIO_VOICE_BASE + 1;
    int32_t old = Audio_PlaySimpleSound(1, 1, 1);
    ASSERT_EQ(old, AUDIO_VOICE_BASE + 1);
    g_Audio.nextVoiceId = INT32_MAX;
    EXPECT_EQ(Audio_PlaySimpleSound(2, 1, 1), INT32_MAX);
    int32_t wrapped = Audio_PlaySimpleSound(2, 1, 1);
    EXPECT_EQ(wrapped, AUDIO_VOICE_BASE + 2);
    Audio_StopSound(wrapped);
    EXPECT_TRUE(Audio_IsPlaying(old));
    EXPECT_NEAR(Level(Tick()), kToneLevel, 0.01);
}

TEST_F(Voices, a_full_pool_is_stolen_only_by_a_higher_priority)
{
    // Voice 0 plays a tone, the other 127 silence, all at priority 5.
    std::vector<int32_t> ids;
    ids.push_back(Audio_PlaySimpleSound(1, 5, 1));
    for (int i = 1; i < 128; ++i) ids.push_back(Audio_PlaySimpleSound(2, 5, 1));
    ASSERT_EQ(g_Audio.voices.size(), 128u);
    for (int32_t id : ids) ASSERT_GT(id, 0);
    EXPECT_NEAR(Level(Tick()), kToneLevel, 0.01);
    EXPECT_EQ(Audio_PlaySimpleSound(2, 5, 1), -1);   // strictly lower needed
    int32_t stolen = Audio_PlaySimpleSound(2, 6, 1);
    ASSERT_GT(stolen, 0);
    EXPECT_EQ(g_Audio.voices[0]->voiceId, stolen);   // the first voice in list order
    EXPECT_FALSE(Audio_Exists(ids[0]));
    EXPECT_LT(Level(Tick()), 1e-4);                  // the tone is gone
    for (size_t i = 1; i < ids.size(); ++i) EXPECT_TRUE(Audio_Exists(ids[i]));
}

TEST_F(Voices, a_non_ogg_request_never_steals_an_ogg_voice)
{
    for (int i = 0; i < 128; ++i) ASSERT_GT(Audio_PlaySimpleSound(2, 5, 1), 0);
    // No Ogg sound can start yet, so the pool is marked as the streaming workers would leave it.
    struct Case {
        std::vector<int> oggVoices;
        int stolen;   // voice index taken by a non-Ogg request at priority 6, -1 none
    } cases[] = {
        {{}, 0},
        {{0, 1, 2}, 3},
        {[] { std::vector<int> all; for (int i = 0; i < 128; ++i) all.push_back(i); return all; }(), -1},
    };
    for (const Case& c : cases) {
        for (CAudioVoice* v : g_Audio.voices) v->isOgg = false, v->priority = 5;
        for (int i : c.oggVoices) g_Audio.voices[size_t(i)]->isOgg = true;
        CAudioVoice* taken = Audio_TakeVoice(2, 6);
        if (c.stolen < 0) {
            EXPECT_EQ(taken, nullptr);
        } else {
            ASSERT_NE(taken, nullptr);
            EXPECT_EQ(taken->sourceIndex, c.stolen);
            ASSERT_GT(Audio_PlaySimpleSound(2, 5, 1), 0);   // fill the pool again
        }
    }
    for (CAudioVoice* v : g_Audio.voices) v->isOgg = false;
}

TEST_F(Voices, the_channel_count_rebuilds_the_pool)
{
    ASSERT_GT(Audio_PlaySimpleSound(1, 1, 1), 0);
    Audio_SetChannelCount(1);   // at least two
    EXPECT_NE(console.Text().find("Audio setting channel count to 2\n"), std::string::npos);
    EXPECT_EQ(g_Audio.sources.size(), 2u);
    EXPECT_TRUE(g_Audio.voices.empty());   // every voice went with the old pool
    EXPECT_LT(Level(Tick()), 1e-4);
    ASSERT_GT(Audio_PlaySimpleSound(1, 1, 1), 0);
    ASSERT_GT(Audio_PlaySimpleSound(2, 1, 1), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(2, 1, 1), -1);
    EXPECT_NEAR(Level(Tick()), kToneLevel, 0.01);
    size_t lines = console.Text().size();
    Audio_SetChannelCount(2);   // the same count changes nothing
    EXPECT_EQ(console.Text().size(), lines);
    EXPECT_EQ(g_Audio.voices.size(), 2u);
}

TEST_F(Voices, a_channel_count_past_what_the_library_makes_holds_only_the_sources_made)
{
    Audio_SetChannelCount(INT32_MAX);
    ASSERT_GE(g_Audio.sources.size(), 2u);
    EXPECT_EQ(size_t(g_Audio.channelCount), g_Audio.sources.size());
    EXPECT_LE(g_Audio.sources.capacity(), 2 * g_Audio.sources.size()) << "no room kept for sources never made";
    ASSERT_GT(Audio_PlaySimpleSound(1, 1, 1), 0);
    EXPECT_NEAR(Level(Tick()), kToneLevel, 0.01);
}

TEST_F(Voices, the_id_spaces_name_assets_and_the_other_kinds_of_sound)
{
    const std::pair<int32_t, bool> ids[] = {
        {0, true}, {3, true}, {4, false}, {99999, false}, {100000, false}, {200000, false}, {300000, false}, {-1, false},
    };
    for (auto [id, found] : ids) EXPECT_EQ(Audio_GetSound(id) != nullptr, found) << id;
    EXPECT_STREQ(Audio_GetName(1), "snd_long");
    int32_t voice = Audio_PlaySimpleSound(1, 1, 0);
    EXPECT_STREQ(Audio_GetName(voice), "snd_long");   // a voice names the sound it plays
    EXPECT_EQ(Audio_GetType(voice), 0);
    EXPECT_STREQ(Audio_GetName(voice + 1), "<undefined>");
    EXPECT_EQ(Audio_GetType(99), -1);
}

namespace {

// Sounds in groups: group 1 has its own file, which is not loaded.
class GroupedSounds : public AudioFixture {
protected:
    void SetUp() override
    {
        StartGame({{"snd_default", Wav(Tone(441, 1.0)), 101, 1.0, 0}, {"snd_music", Wav(Tone(441, 1.0)), 101, 1.0, 1}},
                  true, ", \"audio_groups\": [\"audiogroup_default\", \"music\"]");
    }
};

class UngroupedSounds : public AudioFixture {
protected:
    void SetUp() override { StartGame({{"snd_group3", Wav(Tone(441, 1.0)), 101, 1.0, 3}}); }
};

}  // namespace

TEST_F(GroupedSounds, a_sound_of_a_group_that_is_not_loaded_plays_nothing)
{
    EXPECT_GT(Audio_PlaySimpleSound(0, 1, 0), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(1, 1, 0), -1);
    EXPECT_NE(console.Text().find("snd_music: Audio Group 1 is not loaded\n"), std::string::npos);
    int32_t e = Audio_EmitterCreate();
    EXPECT_EQ(Audio_PlaySound(e, 1, 0, 1), -1);
    EXPECT_EQ(Audio_PlaySoundAt(1, 0, 0, 0, 100, 1000, 1, 0, 1), -1);
}

TEST_F(UngroupedSounds, without_a_group_list_every_sound_is_in_group_0_and_prepared)
{
    EXPECT_EQ(Audio_GetSound(0)->group, 0);
    EXPECT_GT(Audio_GetSound(0)->alBuffer, 0);
    EXPECT_GT(Audio_PlaySimpleSound(0, 1, 0), 0);
    EXPECT_NEAR(Rms(Render()), 0.5 / std::sqrt(2.0), 0.01);
}
