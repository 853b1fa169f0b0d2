// Emitters and the listener on a loopback device, measured against OpenAL's own distance
// formulas (OpenAL 1.1 specification, section 3.4).
#include "audio_fixture.h"
#include "core/ds_map.h"

using namespace audio_test;

namespace {

const double kToneLevel = 0.5 / std::sqrt(2.0);

// The gain OpenAL gives a source at `distance` under each model (0 none .. 6 exponent clamped),
// as OpenAL Soft computes it: the clamped models first hold the distance between the reference
// and the maximum; the unclamped linear model does not stop at the maximum, its gain just
// cannot go below 0; and no gain goes above 1.
double OpenALDistanceGain(int model, double distance, double reference, double maximum, double rolloff)
{
    bool clamped = model == 2 || model == 4 || model == 6;
    if (clamped) distance = std::clamp(distance, reference, maximum);
    double gain = 1.0;
    switch (model) {
    case 1:
    case 2: gain = reference / (reference + rolloff * (distance - reference)); break;
    case 3:
    case 4: gain = 1.0 - rolloff * (distance - reference) / (maximum - reference); break;
    case 5:
    case 6: gain = std::pow(distance / reference, -rolloff); break;
    default: break;
    }
    return std::clamp(gain, 0.0, 1.0);
}

class Emitters : public AudioFixture {
protected:
    void SetUp() override
    {
        StartGame({{"snd_tone", Wav(Tone(441, 2.0))}, {"snd_low", Wav(Tone(441, 2.0))}});
        SetRoomSpeed(60);
    }

    // The level heard from an emitter straight ahead at this distance.
    double LevelAt(int32_t emitter, float distance)
    {
        Audio_EmitterPosition(emitter, 0, 0, distance);
        Tick();
        return Level(Tick());
    }
};

}  // namespace

TEST_F(Emitters, distance_levels_follow_each_falloff_model_as_openal_defines_it)
{
    const float reference = 100, maximum = 1000;
    const float distances[] = {50, 100, 250, 600, 2000};
    for (float rolloff : {1.0f, 0.5f}) {
        int32_t e = Audio_EmitterCreate();
        Audio_EmitterFalloff(e, reference, maximum, rolloff);
        ASSERT_GT(Audio_PlaySound(e, 0, 1, 1), 0);
        // Without attenuation the level straight ahead is what every model scales.
        Audio_SetFalloffModel(0);
        double full = LevelAt(e, 300);
        ASSERT_GT(full, 0.1);
        for (int model = 0; model < 7; ++model) {
            Audio_SetFalloffModel(model);
            for (float d : distances) {
                double expected = OpenALDistanceGain(model, d, reference, maximum, rolloff);
                EXPECT_NEAR(LevelAt(e, d) / full, expected, 0.01 + 0.01 * expected)
                    << "model " << model << " distance " << d << " rolloff " << rolloff;
            }
        }
        Audio_StopAll(true);
        Audio_EmitterFree(e);
    }
}

TEST_F(Emitters, a_sound_played_at_a_place_keeps_its_own_falloff)
{
    Audio_SetFalloffModel(1);
    struct Case {
        float x, ref, max, rolloff;
    } cases[] = {{400, 100, 1000, 1}, {400, 200, 1000, 1}, {400, 100, 1000, 3}, {50, 100, 1000, 1}};
    int32_t e = Audio_EmitterCreate();
    Audio_EmitterFalloff(e, 300, 1e7f, 1);   // a reference level straight ahead, unattenuated
    Audio_PlaySound(e, 0, 1, 1);
    double full = LevelAt(e, 300);
    Audio_StopAll(true);
    for (const Case& c : cases) {
        ASSERT_GT(Audio_PlaySoundAt(1, 0, 0, c.x, c.ref, c.max, c.rolloff, 1, 1), 0);
        Tick();
        EXPECT_NEAR(Level(Tick()) / full, OpenALDistanceGain(1, c.x, c.ref, c.max, c.rolloff), 0.01) << c.x << " " << c.ref;
        Audio_StopAll(true);
    }
}

TEST_F(Emitters, master_gain_and_emitter_gain_scale_the_level)
{
    int32_t plain = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_GT(plain, 0);
    // A NaN changes nothing (the device would refuse it).
    const std::pair<float, float> masters[] = {{1.0f, 1.0f}, {0.5f, 0.5f}, {NAN, 0.5f}, {0.25f, 0.25f}, {-1.0f, 0.0f}};
    for (auto [given, gain] : masters) {
        Audio_SetMasterGain(0, given);
        EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), gain);
        EXPECT_NEAR(Level(Tick()), kToneLevel * gain, 0.005) << given;
    }
    Audio_SetMasterGain(0, 1.0f);
    Audio_StopAll(true);

    int32_t e = Audio_EmitterCreate();
    // At its reference distance an emitter is heard at gain 1 (nearer, OpenAL would raise the
    // distance gain above 1 and cap the product of all gains at 1, hiding the emitter's gain).
    Audio_EmitterFalloff(e, 100, 1e7f, 1);
    Audio_PlaySound(e, 0, 1, 1);
    double full = LevelAt(e, 100);
    Audio_EmitterGain(e, 0.5f);
    Audio_EmitterGain(e, -2.0f);   // ignored
    EXPECT_FLOAT_EQ(Audio_EmitterGetGain(e), 0.5f);
    EXPECT_NEAR(Level(Tick()) / full, 0.5, 0.01);
    Audio_SetMasterGain(0, 0.5f);
    EXPECT_NEAR(Level(Tick()) / full, 0.25, 0.01);
    Audio_SetMasterGain(0, 1.0f);
}

TEST_F(Emitters, emitter_pitch_multiplies_the_sound_pitch)
{
    Audio_SoundPitch(0, 0.5f);
    int32_t e = Audio_EmitterCreate();
    int32_t voice = Audio_PlaySound(e, 0, 1, 1);
    ALfloat pitch = 0;
    alGetSourcef(SourceOfVoice(voice), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 0.5f);
    Audio_EmitterPitch(e, 2.0f);
    alGetSourcef(SourceOfVoice(voice), AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 1.0f);
}

TEST_F(Emitters, freed_indices_are_reused_and_the_list_grows_by_eight)
{
    int32_t first = Audio_EmitterCreate();
    Audio_EmitterPosition(first, 5, 6, 7);
    Audio_EmitterFree(first);
    EXPECT_FALSE(Audio_EmitterExists(first));
    EXPECT_EQ(Audio_EmitterCreate(), first);
    EXPECT_FLOAT_EQ(Audio_EmitterGetX(first), 5);   // it keeps what it had when freed
    EXPECT_FLOAT_EQ(Audio_EmitterGetZ(first), 7);
    EXPECT_EQ(g_Audio.emitters.size(), 8u);
    for (int32_t expected = 1; expected <= 8; ++expected) EXPECT_EQ(Audio_EmitterCreate(), expected);
    EXPECT_EQ(g_Audio.emitters.size(), 16u);
    EXPECT_EQ(Audio_EmitterGetPitch(99), 1.0f);     // outside the list: the absent values
    EXPECT_EQ(Audio_EmitterGetGain(99), 0.0f);
    EXPECT_EQ(Audio_EmitterGetListenerMask(99), 1);
}

// Among thousands of emitters the lowest freed index is taken first, each with what it had, and
// the list grows only once every record is in use again.
TEST_F(Emitters, among_many_emitters_the_lowest_freed_index_is_taken_first)
{
    constexpr int32_t kCount = 5000;
    for (int32_t i = 0; i < kCount; ++i) ASSERT_EQ(Audio_EmitterCreate(), i);
    for (int32_t index : {4000, 17, 4999, 0}) {
        Audio_EmitterPosition(index, float(index), 1, 2);
        Audio_EmitterFree(index);
    }
    for (int32_t index : {0, 17, 4000, 4999}) {
        EXPECT_EQ(Audio_EmitterCreate(), index);
        EXPECT_FLOAT_EQ(Audio_EmitterGetX(index), float(index));
    }
    EXPECT_EQ(g_Audio.emitters.size(), size_t(kCount));
    EXPECT_EQ(Audio_EmitterCreate(), kCount);
    EXPECT_EQ(g_Audio.emitters.size(), size_t(kCount + 8));
    EXPECT_EQ(Audio_EmitterCreate(), kCount + 1);
}

TEST_F(Emitters, a_freed_emitter_plays_nothing_and_its_voices_stop)
{
    int32_t e = Audio_EmitterCreate();
    int32_t voice = Audio_PlaySound(e, 0, 1, 1);
    Audio_EmitterPosition(e, 0, 0, 50);
    EXPECT_GT(Level(Tick()), 0.1);
    Audio_EmitterFree(e);
    EXPECT_FALSE(Audio_Exists(voice));
    Tick();
    EXPECT_LT(Level(Tick()), 1e-4);
    EXPECT_EQ(Audio_PlaySound(e, 0, 1, 1), -1);
    EXPECT_NE(console.Text().find("Audio_PlaySound Attempting to play sound on inactive emitter 0\n"), std::string::npos);
}

TEST_F(Emitters, listener_queries_and_an_unknown_falloff_model)
{
    EXPECT_EQ(Audio_ListenerGetData(1), -1);
    Audio_ListenerPosition(0, 1, 2, 3);
    int32_t map = Audio_ListenerGetData(0);
    ASSERT_GE(map, 0);
    DsMap_Destroy(map);
    EXPECT_EQ(Audio_GetListenerInfo(1), -1);
    Audio_SetFalloffModel(3);
    Audio_SetFalloffModel(7);
    EXPECT_EQ(g_Audio.falloffModel, 3);
    EXPECT_NE(console.Text().find("Attempting to set audio falloff to unknown model\n"), std::string::npos);
    ALint model = 0;
    model = alGetInteger(AL_DISTANCE_MODEL);
    EXPECT_EQ(model, AL_LINEAR_DISTANCE);
}

// A restart of the runner (another game run in the same process) shuts the sound system down
// and opens the device again; the listener record is kept, and what the game reads of it is
// what it hears.
TEST_F(Emitters, the_listener_kept_across_a_restart_of_the_sound_system_is_the_one_heard)
{
    const float gains[] = {0.5f, 0.0f, 1.0f};
    for (float gain : gains) {
        Audio_SetMasterGain(0, gain);
        Sound_Quit();
        alcCloseDevice(loopback);
        loopback = nullptr;
        StartGame({{"snd_tone", Wav(Tone(441, 2.0))}});
        ASSERT_GT(Audio_PlaySimpleSound(0, 1, 1), 0);
        Tick();
        EXPECT_FLOAT_EQ(Audio_GetMasterGain(0), gain);
        EXPECT_NEAR(Level(Tick()), kToneLevel * Audio_GetMasterGain(0), 0.005) << "master gain " << gain;
    }
}

namespace {

class StereoEmitters : public AudioFixture {
protected:
    void SetUp() override
    {
        stereo = true;
        StartGame({{"snd_tone", Wav(Tone(441, 2.0))}});
        SetRoomSpeed(60);
    }
    // Left and right levels of a stereo frame after the ramp at its start.
    static std::pair<double, double> LeftRight(const std::vector<float>& frame)
    {
        double left = 0, right = 0;
        size_t n = 0;
        for (size_t i = 2 * kRampSamples; i + 1 < frame.size(); i += 2, ++n) {
            left += double(frame[i]) * frame[i];
            right += double(frame[i + 1]) * frame[i + 1];
        }
        return {std::sqrt(left / double(n)), std::sqrt(right / double(n))};
    }
};

}  // namespace

// The listener's orientation is OpenAL's: "right" is at x up. Looking along +z with +y up
// (the start-up orientation) puts +x on the left; turning round or turning the up vector over
// swaps the sides, and a listener moved past the emitter hears it on the other side.
TEST_F(StereoEmitters, the_side_a_sound_is_heard_on_follows_the_listener)
{
    struct Case {
        float at[3], up[3], listenerX, emitterX;
        bool left;
    } cases[] = {
        {{0, 0, 1}, {0, 1, 0}, 0, 100, true},    {{0, 0, 1}, {0, 1, 0}, 0, -100, false},
        {{0, 0, -1}, {0, 1, 0}, 0, 100, false},  {{0, 0, -1}, {0, 1, 0}, 0, -100, true},
        {{0, 0, 1}, {0, -1, 0}, 0, 100, false},  {{0, 0, 1}, {0, 1, 0}, 300, 100, false},
    };
    int32_t e = Audio_EmitterCreate();
    Audio_EmitterFalloff(e, 100, 1e6f, 1);
    ASSERT_GT(Audio_PlaySound(e, 0, 1, 1), 0);
    for (const Case& c : cases) {
        Audio_ListenerOrientation(0, c.at[0], c.at[1], c.at[2], c.up[0], c.up[1], c.up[2]);
        Audio_ListenerPosition(0, c.listenerX, 0, 0);
        Audio_EmitterPosition(e, c.emitterX, 0, 0);
        Tick();
        auto [left, right] = LeftRight(Tick());
        SCOPED_TRACE(testing::Message() << "at z " << c.at[2] << " up y " << c.up[1] << " listener " << c.listenerX
                                        << " emitter " << c.emitterX);
        EXPECT_GT(c.left ? left : right, 0.1);
        EXPECT_LT(c.left ? right : left, 0.01);
    }
    // A sound played without a position is in the middle.
    Audio_StopAll(true);
    ASSERT_GT(Audio_PlaySimpleSound(0, 1, 1), 0);
    Tick();
    auto [left, right] = LeftRight(Tick());
    EXPECT_GT(left, 0.1);
    EXPECT_NEAR(left, right, 1e-4);
}
