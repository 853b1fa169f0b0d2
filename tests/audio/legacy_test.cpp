// The legacy sound layer on a loopback device: four sources per sample used in turn, volume
// fades over frames, and samples that give their sources back when replaced or deleted.
#include "audio_fixture.h"

using namespace audio_test;

namespace {

const double kToneLevel = 0.5 / std::sqrt(2.0);

class Legacy : public AudioFixture {
protected:
    void SetUp() override
    {
        // Kind 0: a normal sound of the legacy layer.
        StartGame({{"snd_tone", Wav(Tone(441, 2.0)), 0}, {"snd_other", Wav(Tone(882, 0.5)), 0}}, /*newAudio=*/false);
        SetRoomSpeed(60);
    }

    struct Played {
        int32_t slot;
        const SoundSample* sample;
    };
    Played Sample(int32_t id)
    {
        CSound* sound = Sound_Get(id);
        int32_t slot = sound ? sound->GetSample() : -1;
        const SoundSlot* entry = Sound_GetSlot(slot);
        return {slot, entry ? entry->sample : nullptr};
    }
    void Play(int32_t id, bool loop = false)
    {
        Sound_Play(Sound_Get(id)->fileName.c_str(), Sample(id).slot, loop);
    }

    static int Offset(uint32_t source)
    {
        ALint offset = 0;
        alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
        return offset;
    }

    // Names OpenAL has made and not deleted.
    static int LiveSources()
    {
        int n = 0;
        for (ALuint name = 1; name < 8192; ++name) n += alIsSource(name) ? 1 : 0;
        return n;
    }
};

}  // namespace

TEST_F(Legacy, the_fifth_quick_play_restarts_the_first_source)
{
    EXPECT_FALSE(Audio_IsOn());   // this game plays through the legacy layer
    Played p = Sample(0);
    ASSERT_NE(p.sample, nullptr);
    for (int play = 0; play < 4; ++play) {
        Play(0);
        Tick();
    }
    EXPECT_EQ(Offset(p.sample->sources[0]), 4 * kFrameSamples);
    EXPECT_EQ(Offset(p.sample->sources[3]), 1 * kFrameSamples);
    Play(0);
    EXPECT_EQ(p.sample->nextSource, 1);
    Tick();
    EXPECT_EQ(Offset(p.sample->sources[0]), kFrameSamples);      // started again from the top
    EXPECT_EQ(Offset(p.sample->sources[1]), 4 * kFrameSamples);  // the others play on
    EXPECT_TRUE(Sound_IsPlaying(Sound_Get(0)->fileName.c_str(), p.slot));
}

TEST_F(Legacy, sound_volume_reaches_its_target_on_the_next_frame)
{
    Played p = Sample(0);
    Play(0, true);
    EXPECT_NEAR(Level(Tick()), kToneLevel, 0.005);
    Sound_SetVolume(p.slot, 0.5f, 0);
    EXPECT_NEAR(Level(RenderFrame()), kToneLevel, 0.005);   // nothing changes before the tick
    EXPECT_NEAR(Level(Tick()), kToneLevel * 0.5, 0.005);
    EXPECT_FLOAT_EQ(p.sample->volume, 0.5f);
    Tick();
    EXPECT_FLOAT_EQ(p.sample->volume, 0.5f);
}

TEST_F(Legacy, volume_fades_last_the_frames_of_the_room_speed)
{
    Played p = Sample(0);
    const std::pair<int, int> cases[] = {{30, 30}, {60, 62}};   // 1000 / (1000 / speed)
    for (auto [speed, frames] : cases) {
        SetRoomSpeed(speed);
        Sound_SetVolume(p.slot, 1.0f, 0);
        Tick();
        Sound_SetVolume(p.slot, 0.0f, 1000);
        EXPECT_EQ(p.sample->fadeFrames, frames);
        for (int i = 0; i < frames; ++i) Tick();
        EXPECT_NEAR(p.sample->volume, 0.0f, 1e-5) << speed;
        EXPECT_EQ(p.sample->fadeFrames, 0);
    }
}

TEST_F(Legacy, replacing_and_deleting_give_the_sources_back)
{
    Sample(0);
    const int before = LiveSources();
    std::vector<uint8_t> wav = Wav(Tone(441, 0.2));
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(Sound_ReplaceFromData(0, "replacement.wav", wav, 0, true)) << i;
        ASSERT_EQ(LiveSources(), before) << "after replacement " << i + 1;
    }
    Played p = Sample(0);
    ASSERT_NE(p.sample, nullptr);
    Play(0);
    EXPECT_NEAR(Level(Tick()), kToneLevel, 0.01);
    // The slot given back is the one the next sample takes.
    int32_t slot = p.slot;
    ASSERT_TRUE(Sound_Delete(0));
    EXPECT_EQ(LiveSources(), before - 4);
    EXPECT_FALSE(Sound_Exists(0));
    EXPECT_STREQ(Sound_GetName(0), "<undefined>");
    EXPECT_EQ(Sample(1).slot, slot);
}

// sound_global_volume stores any number: a master volume whose product with a sample's volume
// the device would refuse (below 0, or the NaN of infinity times a silent sample) is silence,
// not the gain the source played with last.
TEST_F(Legacy, a_master_volume_the_device_refuses_plays_silence_not_the_sources_last_gain)
{
    Played p = Sample(0);
    // Every source of the sample has played at full gain.
    for (int i = 0; i < 4; ++i) Play(0);
    Tick();
    Sound_StopAll();
    const struct {
        float master, volume;
    } cases[] = {{-1.0f, 1.0f}, {-INFINITY, 1.0f}, {INFINITY, 0.0f}, {0.5f, 1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "master " << c.master << ", sample volume " << c.volume);
        g_SoundHardware->SetMasterVolume(1.0f);
        Sound_SetVolume(p.slot, c.volume, 0);
        Tick();
        g_SoundHardware->SetMasterVolume(c.master);
        console.recorder.text.clear();
        Play(0);
        double expected = kToneLevel * std::clamp(double(c.master) * c.volume, 0.0, 1.0);
        if (std::isnan(expected)) expected = 0;
        EXPECT_NEAR(Level(Tick()), expected, 0.005) << "played";
        // A fade step writes the gain of every playing source again.
        Sound_SetVolume(p.slot, c.volume, 0);
        EXPECT_NEAR(Level(Tick()), expected, 0.005) << "after a fade step";
        EXPECT_EQ(console.Text().find("AL Error"), std::string::npos) << console.Text();
        Sound_StopAll();
    }
    g_SoundHardware->SetMasterVolume(1.0f);
}

TEST_F(Legacy, midi_sounds_play_the_mp3_of_the_same_name)
{
    const std::pair<const char*, const char*> names[] = {
        {"theme.mid", "theme.mp3"}, {"theme.midi", "theme.mp3"}, {"music.v2/theme", "music.v2/theme.mp3"},
    };
    for (auto [midi, mp3] : names) EXPECT_EQ(Sound_MidiMusicName(midi), mp3);
}
