// Audio groups: group files written by mkgame, loaded on the loader thread with their progress
// and event, unloaded once their voices have stopped, and corrupt files refused.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio_fixture.h"
#include "core/ds_map.h"
#include "files/async_events.h"
#include "media_tools.h"
#include "support/child_process.h"
#include "support/peak_memory.h"

using namespace audio_test;

namespace {

std::mutex s_stepLock;
std::vector<int32_t> s_steps;
void RecordStep(int32_t, int32_t percent)
{
    std::lock_guard<std::mutex> hold(s_stepLock);
    s_steps.push_back(percent);
}

// Holds the loader thread after the first sound it prepares until Release() or, at the latest,
// for a second: what the main thread does meanwhile happens while the group is loading.
struct LoaderGate {
    std::mutex lock;
    std::condition_variable changed;
    bool reached = false, released = false;
    void Hold()
    {
        std::unique_lock<std::mutex> hold(lock);
        if (reached) return;
        reached = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(1), [&] { return released; });
    }
    void WaitReached()
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return reached; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
};
LoaderGate* s_gate = nullptr;
// The size of the sound table the loader saw after each sound it prepared.
std::vector<size_t> s_tableSizes;
void RecordStepAndHold(int32_t group, int32_t percent)
{
    RecordStep(group, percent);
    {
        std::lock_guard<std::mutex> hold(s_stepLock);
        s_tableSizes.push_back(g_Audio.assets.size());
    }
    if (s_gate) s_gate->Hold();
}

class Groups : public AudioFixture {
protected:
    media::GameFolder folder;
    LoaderGate gate;

    // The loader stops after the first sound it prepares, until gate.Release().
    void HoldLoaderAfterFirstSound()
    {
        s_steps.clear();
        s_tableSizes.clear();
        s_gate = &gate;
        g_AudioGroupLoadStep = RecordStepAndHold;
    }

    // Three sounds in group 1 (their images in audiogroup1.dat) and one in group 0.
    void StartGroupGame()
    {
        std::string tone = Hex(Wav(Tone(441, 0.5)));
        std::string json = R"({"options": {"new_audio": true}, "audio_groups": ["audiogroup_default", "music"],
            "sounds": [{"name": "snd_a", "group": 1, "audio": 0}, {"name": "snd_b", "group": 1, "audio": 1},
                       {"name": "snd_c", "group": 1, "audio": 2}, {"name": "snd_main", "group": 0, "audio": 3}],
            "audio": [{"hex": ")" + tone + R"(", "group": 1}, {"hex": ")" + tone + R"(", "group": 1},
                      {"hex": ")" + tone + R"(", "group": 1}, {"hex": ")" + tone + R"("}]})";
        StartGameFromJson(json, folder.path);
    }

    void LoadGroupOne()
    {
        ASSERT_TRUE(g_AudioGroups.Load(1));
        for (int i = 0; i < 1000 && !g_AudioGroups.IsLoaded(1); ++i) {
            usleep(1000);
            Tick();
        }
        ASSERT_TRUE(g_AudioGroups.IsLoaded(1));
    }

    void SetUp() override { Async_DeleteAll(); }
    void TearDown() override
    {
        gate.Release();
        g_AudioGroupLoadStep = nullptr;
        Async_DeleteAll();
        AudioFixture::TearDown();
        s_gate = nullptr;
    }
};

}  // namespace

TEST_F(Groups, a_group_loads_on_the_loader_thread_with_its_progress_and_event)
{
    StartGroupGame();
    EXPECT_TRUE(g_AudioGroups.IsLoaded(0));
    EXPECT_EQ(g_AudioGroups.GetProgress(0), 100.0);
    EXPECT_FALSE(g_AudioGroups.Load(0));
    EXPECT_EQ(Audio_PlaySimpleSound(0, 1, 0), -1) << "a sound of an unloaded group does not play";
    EXPECT_NE(console.Text().find("snd_a: Audio Group 1 is not loaded"), std::string::npos);

    s_steps.clear();
    g_AudioGroupLoadStep = RecordStep;
    LoadGroupOne();
    EXPECT_FALSE(g_AudioGroups.Load(1)) << "loading a loaded group";
    {
        std::lock_guard<std::mutex> hold(s_stepLock);
        EXPECT_EQ(s_steps, (std::vector<int32_t>{33, 66, 100}));
    }
    size_t loading = console.Text().find("Audio group 1 -> Loading...\n");
    EXPECT_NE(loading, std::string::npos);
    EXPECT_NE(console.Text().find("Audio group 1 -> Loaded\n", loading), std::string::npos);
    std::vector<AsyncPost> posts = Async_PendingPosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].eventCode, 72);
    EXPECT_EQ(MapText(posts[0].mapIndex, "type"), "audiogroup_load");
    EXPECT_EQ(MapText(posts[0].mapIndex, "group_id"), "1");

    int32_t voice = Audio_PlaySimpleSound(1, 1, 0);
    EXPECT_GT(voice, 0);
    EXPECT_GT(Level(Tick()), 0.2);
    EXPECT_NEAR(Audio_GetLength(2), 0.5, 1e-3);
}

TEST_F(Groups, a_group_with_no_loader_thread_to_spare_loads_on_the_caller)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer starts no thread in a child forked from threads";
#endif
    StartGroupGame();
    ChildResult child = RunInChild([]() noexcept {   // an exception ends the child, as it would the game
        UseUpThreads();
        s_steps.clear();
        g_AudioGroupLoadStep = RecordStep;
        const bool asked = g_AudioGroups.Load(1);
        g_AudioGroups.Tick();
        printf("%d %d %zu %g\n", asked, g_AudioGroups.IsLoaded(1), s_steps.size(), Audio_GetLength(2));
    });
    ASSERT_TRUE(child.exited) << "signal " << child.signal;
    EXPECT_EQ(child.out, "1 1 3 0.5\n");
}

TEST_F(Groups, unloading_waits_for_the_groups_voices_then_forgets_the_data)
{
    StartGroupGame();
    LoadGroupOne();
    int32_t voice = Audio_PlaySimpleSound(0, 1, 1);
    ASSERT_GT(voice, 0);
    Tick();
    ASSERT_TRUE(g_AudioGroups.Unload(1));
    EXPECT_EQ(g_AudioGroups.Get(1)->state, 3);
    Tick();
    EXPECT_EQ(g_AudioGroups.Get(1)->state, 3) << "the voice is still stopping";
    for (int i = 0; i < 3; ++i) Tick();
    EXPECT_EQ(g_AudioGroups.Get(1)->state, 0);
    EXPECT_FALSE(Audio_IsPlaying(voice));
    EXPECT_EQ(Audio_GetLength(1), -1.0f) << "an unloaded sound has no length";
    EXPECT_EQ(g_Audio.assets[0]->waveData, nullptr);
    LoadGroupOne();
    EXPECT_GT(Audio_PlaySimpleSound(0, 1, 0), 0) << "loaded again";
}

// A sound that ended on an emitter leaves its source free of the group's buffer, which the
// unload then deletes.
TEST_F(Groups, unloading_deletes_the_buffer_of_a_sound_that_ended_on_an_emitter)
{
    StartGroupGame();
    LoadGroupOne();
    int32_t emitter = Audio_EmitterCreate();
    ASSERT_GT(Audio_PlaySound(emitter, 0, 0, 1), 0);
    uint32_t buffer = uint32_t(Audio_GetSound(0)->alBuffer);
    for (int frame = 0; frame < 40; ++frame) Tick();
    ASSERT_FALSE(g_Audio.voices[0]->active) << "the half-second sound has ended";
    SoundDevice_GetError();
    ASSERT_TRUE(g_AudioGroups.Unload(1));
    Tick();
    EXPECT_EQ(g_AudioGroups.Get(1)->state, 0);
    EXPECT_EQ(SoundDevice_GetError(), 0);
    EXPECT_FALSE(alIsBuffer(buffer)) << "the group's samples are not kept after unloading";
    Audio_EmitterFree(emitter);
}

// A sync group decodes its sounds from the group file's image on its own worker: the image
// stays until the sync group lets go of the sound, however long the unload has waited.
TEST_F(Groups, unloading_waits_for_a_sync_group_that_plays_one_of_its_sounds)
{
    std::string wav = folder / "tone.wav", ogg = folder / "tone.ogg";
    ASSERT_TRUE(media::Tone(wav, 2.0, {441}, kRate, 0.3));
    ASSERT_TRUE(media::OggEncode(wav, ogg));
    std::string image = Hex(media::ReadBytes(ogg));
    StartGameFromJson(R"({"options": {"new_audio": true}, "audio_groups": ["audiogroup_default", "music"],
        "sounds": [{"name": "snd_theme", "kind": 102, "group": 1, "audio": 0}],
        "audio": [{"hex": ")" + image + R"(", "group": 1}]})",
                      folder.path);
    LoadGroupOne();
    int32_t sync = Audio_CreateSyncGroup(true);
    ASSERT_GE(sync, 0);
    ASSERT_EQ(Audio_PlayInSyncGroup(sync, 0), 0);
    g_OggAudio.WaitForWorkers();
    g_OggAudio.SyncGroupCommand(sync, 1);
    g_OggAudio.WaitForWorkers();
    ASSERT_TRUE(g_OggAudio.SyncGroupIsPlaying(sync));

    ASSERT_TRUE(g_AudioGroups.Unload(1));
    for (int i = 0; i < 5; ++i) {
        Render(4096);
        g_OggAudio.WaitForWorkers();
        Tick();
    }
    EXPECT_EQ(g_AudioGroups.Get(1)->state, 3) << "the sync group still decodes the sound";
    EXPECT_FALSE(g_AudioGroups.Get(1)->fileImage.empty());
    EXPECT_NE(g_Audio.assets[0]->compressedData, nullptr);

    Audio_DestroySyncGroup(sync);
    Tick();
    EXPECT_EQ(g_AudioGroups.Get(1)->state, 0);
    EXPECT_EQ(g_Audio.assets[0]->compressedData, nullptr);
    LoadGroupOne();
    EXPECT_GT(Audio_PlaySimpleSound(0, 1, 0), 0) << "loaded again";
}

TEST_F(Groups, corrupt_group_files_print_the_format_error_and_stay_unloaded)
{
    StartGroupGame();
    std::vector<uint8_t> good = media::ReadBytes(folder / "audiogroup1.dat");
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    const Case cases[] = {
        {"bad chunk tag", [](std::vector<uint8_t>& b) { b[8] = 'X'; }},
        {"zero chunk length", [&](std::vector<uint8_t>& b) { put32(b, 12, 0); }},
        {"FORM length past the end", [&](std::vector<uint8_t>& b) { put32(b, 4, uint32_t(b.size())); }},
        {"entry past the end", [&](std::vector<uint8_t>& b) { put32(b, 20, uint32_t(b.size() - 2)); }},
        {"entry length past the end", [&](std::vector<uint8_t>& b) { put32(b, b[20] | b[21] << 8, 0x7FFFFFF0u); }},
        {"truncated", [](std::vector<uint8_t>& b) { b.resize(b.size() / 2); }},
        {"shorter than a header", [](std::vector<uint8_t>& b) { b.resize(10); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.spoil(bytes);
        FILE* f = fopen((folder / "audiogroup1.dat").c_str(), "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        console.recorder.text.clear();
        EXPECT_FALSE(g_AudioGroups.Load(1)) << c.what;
        EXPECT_EQ(console.Text(), "Format error loading audiogroup1.dat\n") << c.what;
        EXPECT_EQ(g_AudioGroups.Get(1)->state, 0) << c.what;
    }
    unlink((folder / "audiogroup1.dat").c_str());
    console.recorder.text.clear();
    EXPECT_FALSE(g_AudioGroups.Load(1));
    EXPECT_EQ(console.Text(), "Failed to load audiogroup1.dat\n");
}

// Group files of big games run past 2 GiB. The file is read straight into the image the group
// keeps: read into a block first and copied, a 2.1 GiB group took 4.4 GiB at its peak. Here
// the sounds lie behind a 64 MiB hole, and still come out as written.
TEST_F(Groups, a_large_group_file_is_kept_as_read_and_its_sounds_found_past_the_gap)
{
    StartGroupGame();
    const std::vector<uint8_t> good = media::ReadBytes(folder / "audiogroup1.dat");
    auto get32 = [](const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    };
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    const uint32_t gap = 64u << 20, count = get32(good, 16);
    ASSERT_EQ(count, 4u);
    const size_t table = 20 + 4 * size_t(count);
    // The header and the table, its non-zero offsets moved past the gap; then the entries.
    std::vector<uint8_t> head(good.begin(), good.begin() + long(table));
    put32(head, 4, get32(good, 4) + gap);
    put32(head, 12, get32(good, 12) + gap);
    for (uint32_t i = 0; i < count; ++i)
        if (uint32_t at = get32(good, 20 + 4 * i)) put32(head, 20 + 4 * i, at + gap);
    FILE* f = fopen((folder / "audiogroup1.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(head.data(), 1, head.size(), f), head.size());
    ASSERT_EQ(fseeko(f, off_t(table) + gap, SEEK_SET), 0);
    ASSERT_EQ(fwrite(good.data() + table, 1, good.size() - table, f), good.size() - table);
    ASSERT_EQ(fclose(f), 0);
    const int64_t size = int64_t(good.size()) + gap;

    if (!peak_memory::Reset()) GTEST_SKIP() << "peak memory cannot be measured here (no resettable mark, or a sanitizer)";
    const int64_t before = peak_memory::Resident();
    LoadGroupOne();
    const int64_t taken = peak_memory::Peak() - before;
    EXPECT_LT(taken, size * 5 / 4) << "bytes taken at the peak for a group file of " << size;
    ASSERT_EQ(int64_t(g_AudioGroups.Get(1)->fileImage.size()), size);
    for (uint32_t i = 0; i < 3; ++i) {
        const CAudioSound* sound = g_Audio.assets[i];
        const uint32_t entry = get32(good, 20 + 4 * i);
        ASSERT_EQ(sound->waveLength, get32(good, entry)) << i;
        EXPECT_EQ(sound->waveData, g_AudioGroups.Get(1)->fileImage.data() + entry + gap + 4) << i;
        EXPECT_EQ(memcmp(sound->waveData, good.data() + entry + 4, sound->waveLength), 0) << i;
    }
    EXPECT_GT(Audio_PlaySimpleSound(0, 1, 0), 0);
}

// The loader writes the sounds of its group (buffer, bytes, stream path) while it runs: the main
// thread leaves them alone until the group has loaded, and only then measures them.
TEST_F(Groups, a_sound_of_a_loading_group_is_measured_only_once_the_group_has_loaded)
{
    std::string wav = folder / "tone.wav", ogg = folder / "theme.ogg";
    ASSERT_TRUE(media::Tone(wav, 1.0, {441}, kRate, 0.3));
    ASSERT_TRUE(media::OggEncode(wav, ogg));
    std::string packed = Hex(media::ReadBytes(ogg)), tone = Hex(Wav(Tone(441, 0.5)));
    StartGameFromJson(R"({"options": {"new_audio": true}, "audio_groups": ["audiogroup_default", "music"],
        "sounds": [{"name": "snd_first", "group": 1, "audio": 0},
                   {"name": "snd_stream", "kind": 100, "file": "theme.ogg", "group": 1, "audio": 1},
                   {"name": "snd_packed", "kind": 102, "group": 1, "audio": 2},
                   {"name": "snd_last", "group": 1, "audio": 3}],
        "audio": [{"hex": ")" + tone + R"(", "group": 1}, {"hex": ")" + packed + R"(", "group": 1},
                  {"hex": ")" + packed + R"(", "group": 1}, {"hex": ")" + tone + R"(", "group": 1}]})",
                      folder.path);
    struct Case {
        const char* what;
        int32_t sound;
        float length;
    };
    const Case cases[] = {{"a wave sound already prepared", 0, 0.5f},
                          {"a streamed sound", 1, 1.0f},
                          {"a compressed sound", 2, 1.0f},
                          {"a wave sound not yet prepared", 3, 0.5f}};
    HoldLoaderAfterFirstSound();
    ASSERT_TRUE(g_AudioGroups.Load(1));
    gate.WaitReached();
    for (const Case& c : cases) EXPECT_EQ(Audio_GetLength(c.sound), -1.0f) << c.what << " while its group loads";
    gate.Release();
    for (int i = 0; i < 1000 && !g_AudioGroups.IsLoaded(1); ++i) {
        usleep(1000);
        Tick();
    }
    ASSERT_TRUE(g_AudioGroups.IsLoaded(1));
    for (const Case& c : cases) EXPECT_NEAR(Audio_GetLength(c.sound), c.length, 1e-3) << c.what << " once loaded";
}

// Reading the game data again first empties the sound table (Audio_ClearAssets): a loader still
// at work on those records is waited for before they are deleted. The loader is held inside its
// work while the table is emptied; deleted first, the records it goes on with are gone.
TEST_F(Groups, emptying_the_sound_table_while_a_group_loads_waits_for_the_loader)
{
    constexpr int kSounds = 16;
    std::string tone = Hex(Wav(Tone(441, 0.5)));
    std::string sounds, audio;
    for (int i = 0; i < kSounds; ++i) {
        sounds += (i ? ", " : "") + std::string(R"({"name": "snd_)") + std::to_string(i) + R"(", "group": 1, "audio": )" +
                  std::to_string(i) + "}";
        audio += (i ? ", " : "") + std::string(R"({"hex": ")") + tone + R"(", "group": 1})";
    }
    StartGameFromJson(R"({"options": {"new_audio": true}, "audio_groups": ["audiogroup_default", "music"], "sounds": [)" +
                          sounds + R"(], "audio": [)" + audio + "]}",
                      folder.path);
    HoldLoaderAfterFirstSound();
    ASSERT_TRUE(g_AudioGroups.Load(1));
    gate.WaitReached();
    Audio_ClearAssets();
    {
        std::lock_guard<std::mutex> hold(s_stepLock);
        EXPECT_EQ(s_steps.size(), size_t(kSounds)) << "the loader had finished before its sounds were deleted";
        EXPECT_EQ(s_tableSizes, std::vector<size_t>(size_t(kSounds), size_t(kSounds)))
            << "the table stayed whole while the loader prepared its sounds";
    }
    EXPECT_TRUE(g_Audio.assets.empty());
    EXPECT_TRUE(g_AudioGroups.Empty());
    ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
    EXPECT_EQ(int32_t(g_Audio.assets.size()), kSounds);
}
