// A game with sounds loaded in-process and the sound device opened on an OpenAL Soft loopback
// device: each Tick runs the frame's sound tick and renders one frame of samples (mono float,
// 44,100 Hz, 735 samples: one step at room speed 60), which the tests measure.
#pragma once
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include "audio/audio.h"
#include "audio/sound_device.h"
#include "audio/sound_legacy.h"
#include "core/console.h"
#include "support/map_text.h"
#include "core/value_convert.h"
#include "mkgame.h"
#include "support/console_recorder.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include "world/instance.h"
#include "world/options_chunk.h"
#include "world/room.h"

namespace audio_test {

constexpr int kRate = 44100;
constexpr int kFrameSamples = 735;

// A 16-bit mono PCM WAV file image.
inline std::vector<uint8_t> Wav(const std::vector<int16_t>& samples, int rate = kRate)
{
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { out.push_back(uint8_t(v)); out.push_back(uint8_t(v >> 8)); };
    auto tag = [&](const char* t) { for (int i = 0; i < 4; ++i) out.push_back(uint8_t(t[i])); };
    uint32_t dataBytes = uint32_t(samples.size() * 2);
    tag("RIFF"); u32(36 + dataBytes); tag("WAVE");
    tag("fmt "); u32(16); u16(1); u16(1); u32(uint32_t(rate)); u32(uint32_t(rate * 2)); u16(2); u16(16);
    tag("data"); u32(dataBytes);
    for (int16_t s : samples) u16(uint16_t(s));
    return out;
}

// A sine tone: `seconds` long at `frequency` Hz, peak `amplitude` (0..1).
inline std::vector<int16_t> Tone(double frequency, double seconds, double amplitude = 0.5)
{
    std::vector<int16_t> s(size_t(seconds * kRate + 0.5));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = int16_t(std::lround(32767.0 * amplitude * std::sin(2.0 * M_PI * frequency * double(i) / kRate)));
    return s;
}

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

inline double Rms(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX)
{
    to = std::min(to, s.size());
    if (to <= from) return 0.0;
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(s[i]) * double(s[i]);
    return std::sqrt(sum / double(to - from));
}

inline int ZeroCrossings(const std::vector<float>& s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++n;
    return n;
}

inline std::string MapText(int32_t map, const char* key) { return MapEntryText(map, key); }

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

// One sound: its WAV image and the fields of its SOND record.
struct SoundDesc {
    std::string name;
    std::vector<uint8_t> wav;
    int kind = 101;
    double volume = 1.0;
    int group = 0;
};

class AudioFixture : public testing::Test {
protected:
    ConsoleRecording console{&g_TraceConsole};
    ALCdevice* loopback = nullptr;
    LPALCRENDERSAMPLESSOFT render = nullptr;
    std::vector<uint8_t> data;   // the loaded game data: the sounds point into it
    CRoom* room = nullptr;
    // Set before StartGame: the loopback device mixes to two channels (left, right
    // interleaved) so that panning can be measured.
    bool stereo = false;

    // Builds and loads a game with these sounds, then starts the sound system on a loopback
    // device. `newAudio` chooses the engine as the game's options do.
    void StartGame(const std::vector<SoundDesc>& sounds, bool newAudio = true, const std::string& extraJson = "")
    {
        std::string json = std::string("{\"options\": {\"new_audio\": ") + (newAudio ? "true" : "false") + "}";
        json += ", \"sounds\": [";
        for (size_t i = 0; i < sounds.size(); ++i) {
            char record[256];
            snprintf(record, sizeof record, "%s{\"name\": \"%s\", \"kind\": %d, \"volume\": %g, \"group\": %d, \"audio\": %zu}",
                     i ? ", " : "", sounds[i].name.c_str(), sounds[i].kind, sounds[i].volume, sounds[i].group, i);
            json += record;
        }
        json += "], \"audio\": [";
        for (size_t i = 0; i < sounds.size(); ++i) json += (i ? ", {\"hex\": \"" : "{\"hex\": \"") + Hex(sounds[i].wav) + "\"}";
        json += "]" + extraJson + "}";
        StartGameFromJson(json);
    }

    // Builds and loads the game a JSON description gives (group files are written to `groupFolder`
    // when given), then starts the sound system on a loopback device.
    void StartGameFromJson(const std::string& json, const std::string& groupFolder = "")
    {
        std::string error;
        std::map<int, std::vector<uint8_t>> groups;
        ASSERT_TRUE(MkGame_BuildAll(json, &data, &groups, &error)) << error;
        for (const auto& [group, image] : groups) {
            if (groupFolder.empty()) break;
            FILE* f = fopen((groupFolder + "/audiogroup" + std::to_string(group) + ".dat").c_str(), "wb");
            ASSERT_NE(f, nullptr);
            fwrite(image.data(), 1, image.size(), f);
            fclose(f);
        }
        ASSERT_TRUE(GameData_ReadHeader(data.data(), data.size())) << GameData_LastError();
        ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
        OpenLoopbackAndStart();
    }

    void OpenLoopbackAndStart()
    {
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        ASSERT_TRUE(open && render);
        loopback = open(nullptr);
        ASSERT_NE(loopback, nullptr);
        const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT, stereo ? ALC_STEREO_SOFT : ALC_MONO_SOFT,
                                  ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_FALSE,
                                  ALC_OUTPUT_LIMITER_SOFT, ALC_FALSE, 0};
        SoundDevice_HandIn(loopback, attributes);
        g_CommandLine.noAudio = false;
        Sound_CreateHardware();
        ASSERT_TRUE(SoundDevice_IsOpen());
        Sound_Prepare();
        Audio_Prepare();
    }

    // Fades run at this room speed (frames per second).
    void SetRoomSpeed(int speed)
    {
        if (!room) room = new CRoom();
        room->speed = speed;
        CurrentRoom = room;
    }

    void TearDown() override
    {
        Sound_Quit();
        Sound_Clear();
        Audio_ClearAssets();
        for (CAudioEmitter* e : g_Audio.emitters) delete e;
        g_Audio.emitters.clear();
        delete g_Audio.listener;
        g_Audio.listener = nullptr;
        g_Options.newAudio = false;
        if (loopback) alcCloseDevice(loopback);
        if (room) {
            CurrentRoom = nullptr;
            delete room;
        }
    }

    // Renders samples without a tick (interleaved left and right on a stereo device).
    std::vector<float> Render(int samples = kFrameSamples)
    {
        std::vector<float> out(static_cast<size_t>(samples) * (stereo ? 2 : 1));
        render(loopback, out.data(), samples);
        return out;
    }

    // One frame: the sound tick, then one frame of samples. The library moves a changed gain
    // linearly across the first block it mixes after the change, so the frame is mixed as a
    // short block that takes that ramp and the rest at the new gain.
    std::vector<float> Tick()
    {
        SoundTick();
        return RenderFrame();
    }
    std::vector<float> RenderFrame()
    {
        std::vector<float> frame = Render(kRampSamples);
        std::vector<float> rest = Render(kFrameSamples - kRampSamples);
        frame.insert(frame.end(), rest.begin(), rest.end());
        return frame;
    }
    static constexpr int kRampSamples = 64;

    // RMS of a frame after the ramp at its start.
    static double Level(const std::vector<float>& frame) { return Rms(frame, kRampSamples); }

    uint32_t SourceOfVoice(int32_t voiceId)
    {
        CAudioVoice* v = Audio_FindVoice(voiceId);
        return v ? g_Audio.sources[size_t(v->sourceIndex)] : 0;
    }
};

}  // namespace audio_test
