// MP3 music through the media-command layer: a lame-encoded tone heard for its whole length
// with its frequency found by numpy, a fade, names with quotes, and the CD commands' answers.
#include <sstream>
#include "audio/cd_audio.h"
#include "audio/mci.h"
#include "audio_fixture.h"
#include "media_tools.h"
#include "support/child_process.h"

using namespace audio_test;

namespace {

class Mp3Music : public AudioFixture {
protected:
    media::GameFolder folder;
    void SetUp() override
    {
        StartGame({}, false);
        MP3_SetVolume(1.0f);   // the music volume outlives a game, as the legacy layer keeps it
    }
    void MakeMp3(const std::string& name, double seconds)
    {
        ASSERT_TRUE(media::Tone(folder / "tone.wav", seconds, {440}));
        ASSERT_EQ(media::Run({"lame", "--quiet", "-b", "128", folder / "tone.wav", folder / name}), 0);
    }
    std::vector<float> Music(size_t samples)
    {
        std::vector<float> out;
        while (out.size() < samples) {
            std::vector<float> step = Render(4096);
            out.insert(out.end(), step.begin(), step.end());
            Mci_WaitForWorkers();
        }
        return out;
    }
};

}  // namespace

TEST_F(Mp3Music, a_tone_plays_for_its_whole_length_at_its_frequency)
{
    MakeMp3("tone.mp3", 2.0);
    g_SoundHardware->PlayMP3("tone.mp3", false);
    EXPECT_EQ(MP3_AliasCounter(), 1);
    EXPECT_TRUE(MP3_IsPlaying());
    Mci_WaitForWorkers();
    std::vector<float> out = Music(size_t(2.5 * kRate));
    FILE* f = fopen((folder / "out.f32").c_str(), "wb");
    fwrite(out.data(), 4, out.size(), f);
    fclose(f);
    // The dominant frequency of each tenth of a second (numpy's FFT), and its level.
    media::Run({"/usr/bin/python3", "-c",
                "import sys, numpy as np\n"
                "s = np.fromfile(sys.argv[1], '<f4'); n = 4410\n"
                "for i in range(len(s) // n):\n"
                "    w = s[i*n:(i+1)*n]; f = np.abs(np.fft.rfft(w * np.hanning(n)))\n"
                "    print(round(np.argmax(f) * 44100 / n), round(float(np.sqrt(np.mean(w*w))), 3))\n",
                folder / "out.f32"},
               folder / "fft.txt");
    std::istringstream lines(media::ReadText(folder / "fft.txt"));
    int window = 0, loud = 0;
    for (int hz; lines >> hz; ++window) {
        double rms = 0;
        lines >> rms;
        if (window >= 1 && window <= 18) {   // the whole 2 s but the encoder's edges
            EXPECT_EQ(hz, 440) << "window " << window;
            EXPECT_GT(rms, 0.3) << "window " << window;
        }
        if (window >= 22) {
            EXPECT_LT(rms, 0.01) << "after the end, window " << window;
        }
        loud += rms > 0.3;
    }
    EXPECT_EQ(window, 25);
    EXPECT_GE(loud, 19);
    EXPECT_FALSE(MP3_IsPlaying()) << "ended";
}

TEST_F(Mp3Music, music_fades_with_the_legacy_volume_and_stops)
{
    MakeMp3("tone.mp3", 3.0);
    g_SoundHardware->PlayMP3("tone.mp3", true);
    Mci_WaitForWorkers();
    double before = Rms(Music(4410), 2048);
    EXPECT_GT(before, 0.3);
    SetRoomSpeed(10);
    g_SoundHardware->SetVolume(nullptr, 0.0f, 1000);   // ten frames
    std::vector<double> levels;
    for (int frame = 0; frame < 10; ++frame) {
        SoundTick();
        levels.push_back(Rms(Music(4410), 2048));
    }
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_LT(levels[i], levels[i - 1]) << "frame " << i;
    EXPECT_LT(levels.back(), 0.01);
    g_SoundHardware->StopMusic();
    EXPECT_EQ(MP3_AliasCounter(), 0);
    EXPECT_FALSE(MP3_IsActive());
}

// The legacy layer's music fade is not clamped (sound_volume takes any number): a volume whose
// thousandfold is past 32 bits is the loudest, not a wrapped or undefined one.
TEST_F(Mp3Music, music_volumes_beyond_the_command_range_saturate)
{
    MakeMp3("tone.mp3", 3.0);
    g_SoundHardware->PlayMP3("tone.mp3", true);
    Mci_WaitForWorkers();
    const double full = Rms(Music(4410), 2048);
    ASSERT_GT(full, 0.3);
    const struct {
        float volume;
        double level;   // of the full level
    } cases[] = {{0.5f, 0.5}, {1e7f, 1.0}, {3e9f, 1.0}, {-1e7f, 0.0}, {0.25f, 0.25}};
    for (const auto& c : cases) {
        MP3_SetVolume(c.volume);
        Music(4410);   // the library's gain ramp
        EXPECT_NEAR(Rms(Music(4410), 2048) / full, c.level, 0.02) << c.volume;
    }
    g_SoundHardware->StopMusic();
}

TEST_F(Mp3Music, music_that_played_to_its_end_is_closed_when_the_music_stops)
{
    MakeMp3("jingle.mp3", 0.2);
    for (int round = 0; round < 3; ++round) {
        g_SoundHardware->PlayMP3("jingle.mp3", false);
        EXPECT_EQ(MP3_AliasCounter(), 1) << "the ended music before it was closed, round " << round;
        Mci_WaitForWorkers();
        Music(kRate);
        EXPECT_FALSE(MP3_IsPlaying()) << "ended";
    }
    g_SoundHardware->StopMusic();
    EXPECT_EQ(Mci_Send("status MediaFile1 mode", nullptr), MCI_ERR_INVALID_DEVICE);
    EXPECT_EQ(console.Text().find("error"), std::string::npos) << console.Text();
}

TEST_F(Mp3Music, a_name_with_quotes_and_spaces_plays_that_file)
{
    MakeMp3("my \"odd\" song.mp3", 1.0);
    MP3_Play("my \"odd\" song.mp3", false);
    EXPECT_TRUE(MP3_IsPlaying());
    Mci_WaitForWorkers();
    EXPECT_GT(Rms(Music(8192), 4096), 0.3);
    EXPECT_EQ(console.Text().find("error"), std::string::npos) << console.Text();
    MP3_Stop();
    console.recorder.text.clear();
    MP3_Play("missing.mp3", false);
    EXPECT_EQ(MP3_AliasCounter(), 1) << "a failed open still takes its alias number";
    EXPECT_NE(console.Text().find("error opening mp3 file missing.mp3 - "), std::string::npos);
}

TEST_F(Mp3Music, the_cd_commands_find_no_disc_and_unknown_commands_answer_an_error)
{
    EXPECT_FALSE(CDAudio_Init());
    EXPECT_FALSE(CDAudio_IsPresent());
    EXPECT_EQ(CDAudio_GetTrackCount(), 0);
    EXPECT_EQ(CDAudio_GetLength(), 0);
    EXPECT_EQ(CDAudio_GetTrackPosition(), 0);
    EXPECT_FALSE(CDAudio_IsPlaying());
    CDAudio_Play(1, 2);
    EXPECT_EQ(MCI_Command("status cdaudio media present"), "There is no CD drive: the device cannot be opened.");
    EXPECT_EQ(MCI_Command("explode everything"), "The driver cannot recognize the specified command.");
    EXPECT_EQ(MCI_Command("play nothing_open"), "The specified device is not open or is not recognized by MCI.");
    EXPECT_EQ(MCI_Command("open \"/etc/passwd\" type mpegvideo alias x"),
              "Cannot find the specified file. Make sure the path and filename are correct.")
        << "outside the game's folders";
}

TEST_F(Mp3Music, music_that_gets_no_thread_fails_to_open_and_the_game_goes_on)
{
    MakeMp3("tone.mp3", 0.5);
    ChildResult child = RunInChild([]() noexcept {   // an exception ends the child, as it would the game
        UseUpThreads();
        printf("%d %d\n", Mci_Send("open tone.mp3 alias music", nullptr), Mci_Send("status music mode", nullptr));
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signal;
    EXPECT_EQ(child.out, std::to_string(MCI_ERR_INVALID_DEVICE) + " " + std::to_string(MCI_ERR_INVALID_DEVICE) + "\n");
    EXPECT_EQ(Mci_Send("open tone.mp3 alias music", nullptr), MCI_OK) << "with threads to spare";
    Mci_CloseAll();
}

TEST_F(Mp3Music, a_seek_past_any_track_length_lands_past_the_end_not_wrapped_into_the_track)
{
    MakeMp3("tone.mp3", 0.5);
    ASSERT_EQ(Mci_Send("open tone.mp3 alias music", nullptr), MCI_OK);
    std::string length, position;
    ASSERT_EQ(Mci_Send("status music length", &length), MCI_OK);
    // 2^62 + 250 ms: times the rate (44,100 = 4 x 11,025) it is 250 ms past a multiple of 2^64.
    for (const char* ms : {"4611686018427387954", "9223372036854775807", "99999999999999999999999"}) {
        ASSERT_EQ(Mci_Send((std::string("seek music to ") + ms).c_str(), nullptr), MCI_OK);
        ASSERT_EQ(Mci_Send("status music position", &position), MCI_OK);
        EXPECT_GE(std::stoll(position), std::stoll(length)) << ms;
    }
    Mci_CloseAll();
}

// Looping music whose source played out all its buffers before the worker's next pass is
// refilled once per buffer and played again; the worker's pass ends and the music goes on.
TEST_F(Mp3Music, looping_music_whose_source_ran_dry_is_refilled_and_plays_on)
{
    MakeMp3("loop.mp3", 0.5);
    g_SoundHardware->PlayMP3("loop.mp3", true);
    Mci_WaitForWorkers();
    Render(4096);
    Mci_WaitForWorkers();
    Render(8 * kRate);   // four 16 KiB buffers last well under a second
    Mci_WaitForWorkers();   // without the bound on the refills this pass never ends
    Mci_WaitForWorkers();
    EXPECT_TRUE(MP3_IsPlaying());
    EXPECT_GT(Rms(Music(kRate / 2)), 0.05);
    g_SoundHardware->StopMusic();
}
