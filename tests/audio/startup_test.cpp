// The sound system's place in the start sequence and the frame loop, on OpenAL Soft's null
// driver (a real default device that plays to nowhere).
#include <cstdlib>
#include "audio_fixture.h"
#include "core/constants.h"
#include "core/value.h"
#include "world/frame_tick.h"
#include "world/game_load.h"
#include "world/room_switch.h"
#include "world/runner_state.h"

using namespace audio_test;

namespace {

uint64_t s_now = 0;
uint64_t FakeNow() { return s_now; }
void FakeSleep(int64_t micros) { s_now += uint64_t(micros); }
const FrameClock kFakeClock = {FakeNow, FakeSleep};

class SoundStartUp : public testing::Test {
protected:
    ConsoleRecording console{&g_TraceConsole};
    std::vector<uint8_t> data;

    void SetUp() override { setenv("ALSOFT_DRIVERS", "null", 1); }

    // Loads a game with one looping-friendly sound and runs the prepare steps of the start.
    void Prepare(bool newAudio, bool noAudio)
    {
        std::string json = std::string("{\"options\": {\"new_audio\": ") + (newAudio ? "true" : "false") +
                           "}, \"sounds\": [{\"name\": \"snd_tone\", \"kind\": " + (newAudio ? "101" : "0") +
                           ", \"group\": 1}], \"audio\": [{\"hex\": \"" + Hex(Wav(Tone(441, 1.0))) + "\"}]}";
        std::string error;
        ASSERT_TRUE(MkGame_Build(json, &data, &error)) << error;
        ASSERT_TRUE(GameData_ReadHeader(data.data(), data.size()));
        ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
        g_CommandLine.noAudio = noAudio;
        ASSERT_TRUE(Runner_PrepareResources()) << console.Text();
    }

    void TearDown() override
    {
        Sound_Quit();
        Sound_Clear();
        Audio_ClearAssets();
        g_Options.newAudio = false;
        g_CommandLine.noAudio = false;
        delete g_Audio.listener;
        g_Audio.listener = nullptr;
        Frame_SetClock(nullptr);
        Frame_ResetServices();
        RunFlag = 0;
    }

    // Runs frames of the main loop with only the sound tick wired in.
    void RunFrames(int frames)
    {
        Frame_SetClock(&kFakeClock);
        FrameServices s{};
        s.soundTick = g_DefaultFrameServices.soundTick;
        g_FrameServices = s;
        RunFlag = 1;
        RunState = RUNSTATE_NONE;
        for (int i = 0; i < frames; ++i) Frame_Tick();
    }
};

}  // namespace

TEST_F(SoundStartUp, the_prepare_step_opens_the_device_with_128_sources_and_every_frame_ticks_it)
{
    Prepare(true, false);
    EXPECT_NE(console.Text().find("Sound_Prepare() \n"), std::string::npos);
    EXPECT_EQ(console.Text().find("no audio device"), std::string::npos);
    EXPECT_TRUE(SoundDevice_IsOpen());
    EXPECT_EQ(g_Audio.sources.size(), 128u);
    EXPECT_EQ(Audio_IsOn(), 1);
    int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_GT(voice, 0);
    // Without a room a fade of 1000 ms lasts 1000 / (1000 / 30) = 30 frames: each frame's tick
    // moves it one step.
    Audio_SoundGain(voice, 0.0f, 1000);
    RunFrames(10);
    EXPECT_NEAR(Audio_GetGain(voice), 1.0f - 10.0f / 30.0f, 1e-5);
    // The end of the game stops every voice at once.
    g_DefaultRoomSwitchServices.stopSounds();
    EXPECT_FALSE(Audio_IsPlaying(voice));
    for (CAudioVoice* v : g_Audio.voices) EXPECT_FALSE(v->active);
    Sound_Quit();
    EXPECT_FALSE(SoundDevice_IsOpen());
    EXPECT_TRUE(g_Audio.sources.empty());
}

TEST_F(SoundStartUp, noaudio_creates_nothing_and_every_query_answers_absent)
{
    Prepare(true, true);
    EXPECT_FALSE(SoundDevice_IsOpen());
    EXPECT_TRUE(g_Audio.sources.empty());
    EXPECT_EQ(g_Audio.listener, nullptr);
    EXPECT_EQ(Audio_IsOn(), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 1), -1);
    EXPECT_FALSE(Audio_Exists(0));
    EXPECT_EQ(Audio_GetType(0), -1);
    EXPECT_STREQ(Audio_GetName(0), "<undefined>");
    EXPECT_EQ(Audio_EmitterCreate(), -1);
    EXPECT_EQ(Sound_Add("x.wav", 0, true), -1);
    RunFrames(3);
    EXPECT_TRUE(g_Audio.voices.empty());
}

TEST_F(SoundStartUp, a_game_on_the_legacy_layer_opens_the_device_but_no_source_pool)
{
    Prepare(false, false);
    EXPECT_TRUE(SoundDevice_IsOpen());
    EXPECT_TRUE(g_Audio.sources.empty());
    EXPECT_EQ(Audio_IsOn(), 0);
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 1), -1);
    // Its sound was made at prepare (the preload word) and plays through the legacy layer.
    ASSERT_TRUE(Sound_Exists(0));
    EXPECT_GE(Sound_Get(0)->slot, 0);
    // Names of sounds resolve as constants through the lookup the start-up hook installs.
    Sound_OnStartUp();
    RValue index = Value_Real(-5);
    EXPECT_TRUE(Constant_Resolve("snd_tone", index));
    EXPECT_EQ(index.real, 0.0);
}

TEST_F(SoundStartUp, a_handed_in_device_takes_every_attribute_after_one_whose_value_is_zero)
{
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    ASSERT_NE(open, nullptr);
    ALCdevice* loopback = open(nullptr);
    ASSERT_NE(loopback, nullptr);
    // The list is pairs ended by a zero name: ALC_FALSE is a value and the pairs after it count.
    const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                              ALC_HRTF_SOFT, ALC_FALSE, ALC_FREQUENCY, 22050, 0};
    SoundDevice_HandIn(loopback, attributes);
    EXPECT_TRUE(SoundDevice_Open());
    ALCint rate = 0;
    alcGetIntegerv(loopback, ALC_FREQUENCY, 1, &rate);
    EXPECT_EQ(rate, 22050);
    SoundDevice_Close();
    alcCloseDevice(loopback);
}
