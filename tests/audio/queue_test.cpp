// Buffer sounds, play queues and recording on a loopback device.
#include <algorithm>
#include <cstring>
#include "audio/audio_queue.h"
#include "audio_fixture.h"
#include "files/async_events.h"
#include "files/buffer.h"
#include "media_tools.h"

using namespace audio_test;

namespace {

// Turns bytes of a game buffer into buffer sounds or queue entries, plays them on a loopback
// device, and checks ids, lengths, heard levels, AL buffers, console text and posted events. A
// queue answers with posts of code 74 when it gives a buffer back; a recorder delivers its chunks
// as posts of code 73. Time moves only as a test runs frames, and posts pile up until
// Async_DeleteAll, so tests that count them in rounds clear them in between. Tests that record
// install a capture backend of their own and take it away again.
class Queues : public AudioFixture {
protected:
    media::GameFolder folder;
    void SetUp() override
    {
        Async_DeleteAll();
        StartGame({});
        SetRoomSpeed(60);
    }
    void TearDown() override
    {
        // Pending posts go first and game buffers last: a buffer sound holds the buffer it was
        // made from, so the sounds have to be gone before the buffers are.
        Async_DeleteAll();
        AudioFixture::TearDown();
        Buffer_DeleteAll();
    }
    // A buffer holding these bytes.
    static int Bytes(const void* data, size_t size)
    {
        int id = Buffer_Create(int64_t(size), 0, 1);
        memcpy(Buffer_Get(id)->GetData(), data, size);
        return id;
    }
    // Copies the pending posts with this code and consumes nothing, so asking twice without a
    // clear in between gives the same posts again.
    static std::vector<AsyncPost> Posts(int code)
    {
        std::vector<AsyncPost> out;
        for (AsyncPost p : Async_PendingPosts())
            if (p.eventCode == code) out.push_back(p);
        return out;
    }
};

// A capture device of our own: the test says how many samples wait.
int s_waiting = 0;
// Raised by the backend's open and lowered by its close, so 0 means that no recorder was left
// open.
int s_opened = 0;
// The device name carries an explicit length of 9 because the list needs its terminating zero,
// which the plain string constructor would drop. The handle is just the address of s_waiting; the
// callbacks work on the statics and ignore it.
const SoundCaptureBackend kTestCapture = {
    [] { return std::string("Test Mic\0", 9); },
    [](const char*, int, int) -> void* {
        ++s_opened;
        return &s_waiting;
    },
    [](void*) {},
    [](void*) {},
    [](void*) { --s_opened; },
    [](void*) { return s_waiting; },
    [](void*, void* into, int samples) {
        // Each sample holds its own index within the read, so a test can tell from one value
        // whether the data arrived whole and in place.
        for (int i = 0; i < samples; ++i) static_cast<int16_t*>(into)[i] = int16_t(i);
        s_waiting -= samples;
    },
};
// An empty device list, and an open that gives null should it be asked all the same.
const SoundCaptureBackend kNoDevices = {
    [] { return std::string(); }, [](const char*, int, int) -> void* { return nullptr; }, [](void*) {}, [](void*) {},
    [](void*) {},                 [](void*) { return 0; },                                [](void*, void*, int) {},
};

}  // namespace

TEST_F(Queues, buffer_sound_lengths_are_frames_over_rate_as_pythons_wave_reads_them)
{
    struct Case {
        int bits, channels, rate;
    };
    // The expected length is read back from the file, not computed: 0.3 s at 11025 Hz would be
    // 3307.5 frames, and sox has to write a whole number of them.
    for (Case c : {Case{8, 1, 22050}, Case{8, 2, 22050}, Case{16, 1, 44100}, Case{16, 2, 11025}}) {
        std::string wav = folder / "case.wav";
        ASSERT_TRUE(media::Run({"sox", "-n", "-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b",
                                std::to_string(c.bits), wav, "synth", "0.3", "sine", "441"}) == 0);
        media::Run({"/usr/bin/python3", "-c",
                    "import wave,sys; w=wave.open(sys.argv[1]); print(w.getnframes()/w.getframerate())", wav},
                   folder / "len.txt");
        double expected = std::stod(media::ReadText(folder / "len.txt"));
        std::vector<uint8_t> bytes = media::ReadBytes(wav);
        std::string text(bytes.begin(), bytes.end());
        size_t data = text.find("data");
        ASSERT_NE(data, std::string::npos);
        // The chunk's size is four little-endian bytes after its "data" tag, and the samples start
        // 8 bytes past the tag. The top byte is widened to unsigned before its shift, as shifting
        // it by 24 as an int could reach the sign bit.
        uint32_t size = bytes[data + 4] | bytes[data + 5] << 8 | bytes[data + 6] << 16 | uint32_t(bytes[data + 7]) << 24;
        int buffer = Bytes(bytes.data() + data + 8, size);
        int32_t id = Audio_CreateBufferSound(buffer, c.bits == 8 ? AUDIO_FORMAT_U8 : AUDIO_FORMAT_S16, c.rate, 0, 0,
                                             c.channels == 2 ? 1 : 0);
        ASSERT_GE(id, AUDIO_BUFFER_SOUND_BASE);
        EXPECT_NEAR(Audio_GetLength(id), expected, 1e-6) << c.bits << " bits, " << c.channels << " channels";
        EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    }
    std::vector<uint8_t> zeros(44100);
    int buffer = Bytes(zeros.data(), zeros.size());
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 3, 44100, 0, 0, 0), -1) << "an unsupported format";
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 44100, 0, 0, 5), -1) << "an unknown channel layout";
    // 40000 + 5000 is 45000, past the 44100 bytes of the buffer.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 44100, 40000, 5000, 0), -1) << "past the end of the data";
    EXPECT_EQ(Audio_CreateBufferSound(999, 4, 44100, 0, 0, 0), -1);
    // Getting the very first id shows that the refused calls above took no slot and that the
    // sounds freed in the loop gave theirs back. A length of 0 takes all the data: 44100 bytes are
    // 22050 frames of 16-bit mono.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 4, 96000, 0, 0, 0), AUDIO_BUFFER_SOUND_BASE);
    EXPECT_NEAR(Audio_GetLength(AUDIO_BUFFER_SOUND_BASE), 22050.0 / 48000, 1e-6) << "the rate is clamped to 48000";
}

TEST_F(Queues, a_buffer_sound_that_ends_inside_a_frame_plays_its_whole_frames)
{
    std::vector<int16_t> tone = Tone(441, 0.5);
    int buffer = Bytes(tone.data(), tone.size() * 2);
    struct Case {
        // The bytes expected are the length rounded down to whole frames. A 16-bit stereo frame is
        // 4 bytes, so 8821, 8822 and 8823 all give 8820, which is 2205 frames or 0.05 s. Three
        // bytes hold no frame at all: the sound is still made, empty and with length 0.
        int format, layout, length, bytes;   // layout: 0 mono, 1 stereo
    } cases[] = {
        {AUDIO_FORMAT_U8, 0, 8821, 8821},  {AUDIO_FORMAT_U8, 1, 8821, 8820},  {AUDIO_FORMAT_S16, 0, 8821, 8820},
        {AUDIO_FORMAT_S16, 1, 8821, 8820}, {AUDIO_FORMAT_S16, 1, 8822, 8820}, {AUDIO_FORMAT_S16, 1, 8823, 8820},
        {AUDIO_FORMAT_S16, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << ", layout " << c.layout << ", " << c.length << " bytes");
        int32_t id = Audio_CreateBufferSound(buffer, c.format, 44100, 0, c.length, c.layout);
        ASSERT_GE(id, AUDIO_BUFFER_SOUND_BASE);
        EXPECT_EQ(SoundDevice_GetError(), 0);
        EXPECT_EQ(SoundDevice_BufferInfo(uint32_t(Audio_GetSound(id)->alBuffer)).size, c.bytes);
        int frameBytes = (c.format == AUDIO_FORMAT_U8 ? 1 : 2) * (c.layout == 1 ? 2 : 1);
        EXPECT_NEAR(Audio_GetLength(id), double(c.bytes / frameBytes) / 44100, 1e-6);
        EXPECT_EQ(Audio_FreeBufferSound(id), 1);
    }
}

TEST_F(Queues, a_queue_reports_each_finished_buffer_and_freeing_it_reports_the_rest)
{
    std::vector<int16_t> tone = Tone(441, 0.1);
    int first = Bytes(tone.data(), tone.size() * 2), second = Bytes(tone.data(), tone.size() * 2);
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 44100, 0);
    ASSERT_EQ(queue, AUDIO_QUEUE_BASE);
    std::vector<uint32_t> alBuffers;
    ASSERT_GT(Audio_QueueSound(queue, first, 0, 0), 0);
    ASSERT_GT(Audio_QueueSound(queue, second, 0, 0), 0);
    // Audio_QueueSound returns a voice id, so the AL buffers behind the queued sounds have to be
    // found in the list of buffer sounds. Freed slots stay in that list as null.
    for (CAudioSound* s : g_Audio.bufferSounds)
        if (s) alBuffers.push_back(uint32_t(s->alBuffer));
    ASSERT_EQ(alBuffers.size(), 2u);
    ASSERT_GT(Audio_PlaySimpleSound(queue, 1, 0), 0);
    // Twenty frames at 60 a second are a third of a second, enough for both 0.1 s tones to play
    // out.
    for (int frame = 0; frame < 20; ++frame) Tick();
    std::vector<AsyncPost> posts = Posts(74);
    ASSERT_EQ(posts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(MapText(posts[i].mapIndex, "queue_id"), std::to_string(queue));
        EXPECT_EQ(MapText(posts[i].mapIndex, "buffer_id"), std::to_string(i == 0 ? first : second));
        EXPECT_EQ(MapText(posts[i].mapIndex, "queue_shutdown"), "0");
    }
    // Cleared so that the next count sees only the posts made by freeing the queue.
    Async_DeleteAll();

    ASSERT_GT(Audio_QueueSound(queue, first, 0, 0), 0);
    ASSERT_GT(Audio_QueueSound(queue, second, 0, 0), 0);
    for (CAudioSound* s : g_Audio.bufferSounds)
        if (s) alBuffers.push_back(uint32_t(s->alBuffer));
    // Freed with no frame run since the two were queued, so both are still in the queue and both
    // posts come from the free itself.
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    posts = Posts(74);
    ASSERT_EQ(posts.size(), 2u);
    for (AsyncPost p : posts) {
        EXPECT_EQ(MapText(p.mapIndex, "queue_id"), std::to_string(queue)) << "the queue id, as the frame's drain posts";
        EXPECT_EQ(MapText(p.mapIndex, "queue_shutdown"), "1");
    }
    // The list holds the names of both rounds: those the frames drained and those the free took
    // back.
    for (uint32_t b : alBuffers) EXPECT_FALSE(alIsBuffer(b)) << "every AL buffer of the queue is gone";
    EXPECT_EQ(Audio_FreePlayQueue(queue), 0);
}

TEST_F(Queues, a_buffer_freed_while_still_queued_is_deleted_when_the_queue_gives_it_back)
{
    std::vector<int16_t> tone = Tone(441, 0.1);
    int buffer = Bytes(tone.data(), tone.size() * 2);
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 44100, 0);
    ASSERT_GT(Audio_QueueSound(queue, buffer, 0, 0), 0);
    // Read now, because the sound that knows this name is freed on the next line.
    uint32_t al = uint32_t(g_Audio.bufferSounds[0]->alBuffer);
    EXPECT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE), 1);
    // OpenAL refuses to delete a buffer that is still in a source's queue, so the free can only
    // mark the sound as gone and leave the AL buffer to the drain.
    EXPECT_TRUE(alIsBuffer(al)) << "still queued";
    Audio_PlaySimpleSound(queue, 1, 0);
    for (int frame = 0; frame < 12; ++frame) Tick();
    EXPECT_FALSE(alIsBuffer(al));
    std::vector<AsyncPost> posts = Posts(74);
    ASSERT_EQ(posts.size(), 1u);
    // The sound was freed before the queue finished with it, so the post has no game buffer left
    // to name and says -1.
    EXPECT_EQ(MapText(posts[0].mapIndex, "buffer_id"), "-1");
}

TEST_F(Queues, playing_a_playing_queue_on_an_emitter_again_lists_its_voice_once)
{
    std::vector<int16_t> tone = Tone(441, 1.0);
    int buffer = Bytes(tone.data(), tone.size() * 2);
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 44100, 0);
    ASSERT_GT(Audio_QueueSound(queue, buffer, 0, 0), 0);
    int32_t emitter = Audio_EmitterCreate();
    // A game that plays its queue on the emitter every frame while it streams.
    for (int frame = 0; frame < 1000; ++frame) {
        // SoundTick renders nothing, so the one-second tone does not run out however many frames
        // pass. Listing the voice on each call would leave a thousand entries by the end.
        ASSERT_GT(Audio_PlaySound(emitter, queue, 0, 1), 0);
        SoundTick();
    }
    const std::vector<CAudioVoice*>& listed = Audio_GetEmitter(emitter)->voices;
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](CAudioVoice* v) { return v != nullptr; }), 1);
    // The size is checked besides the count, because emptied entries are null and a list could
    // also grow by those.
    EXPECT_LE(listed.size(), 1u);
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    Audio_EmitterFree(emitter);
}

// A queue's voice is played again as it is: played somewhere else, it must leave the emitter
// it played on, which would go on moving it there and would hold it past a rebuild of the pool.
TEST_F(Queues, a_queue_played_again_elsewhere_leaves_the_emitter_it_played_on)
{
    // The RMS level of a sine is its amplitude over the square root of 2, here about 0.354.
    const double toneLevel = 0.5 / std::sqrt(2.0);
    std::vector<int16_t> tone = Tone(441, 1.0, 0.5);
    auto listsNoVoice = [] {
        for (CAudioEmitter* e : g_Audio.emitters)
            for (CAudioVoice* v : e ? e->voices : std::vector<CAudioVoice*>{})
                if (v) return false;
        return true;
    };
    for (bool onEmitter : {false, true}) {
        SCOPED_TRACE(onEmitter ? "played on a nearer emitter" : "played at a nearer place");
        int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 44100, 0);
        ASSERT_GT(Audio_QueueSound(queue, Bytes(tone.data(), tone.size() * 2), 0, 0), 0);
        // The default falloff: reference 100, factor 1, inverse distance. The far emitter comes
        // later in the list, so its push of the frame would be the last one.
        int32_t near = Audio_EmitterCreate(), far = Audio_EmitterCreate();
        // At distance 1000 the gain is 100 / (100 + (1000 - 100)) = 0.1, and at 100 it is 1. The
        // same tone is thus heard at about 0.035 or 0.354, depending on which place the voice
        // follows.
        Audio_EmitterPosition(far, 0, 0, 1000);
        Audio_EmitterPosition(near, 0, 0, 100);
        ASSERT_GT(Audio_PlaySound(far, queue, 0, 1), 0);
        Tick();
        EXPECT_NEAR(Level(Tick()), toneLevel * 0.1, 0.005);

        if (onEmitter) ASSERT_GT(Audio_PlaySound(near, queue, 0, 1), 0);
        else ASSERT_GT(Audio_PlaySoundAt(queue, 0, 0, 100, 100, 100000, 1, 0, 1), 0);
        // The level is taken from the second frame, so that the change of gain during the first
        // does not blur it.
        Tick();
        EXPECT_NEAR(Level(Tick()), toneLevel, 0.01) << "heard where it was played last, not at the far emitter";
        const std::vector<CAudioVoice*>& farVoices = Audio_GetEmitter(far)->voices;
        EXPECT_EQ(std::count(farVoices.begin(), farVoices.end(), nullptr), std::ptrdiff_t(farVoices.size()));

        // 16 becomes 32 and anything else becomes 16, so the count really changes in both rounds
        // and the pool is rebuilt.
        Audio_SetChannelCount(g_Audio.channelCount == 16 ? 32 : 16);
        // Asserted before the next frame runs, since that frame would go through the emitters'
        // lists and follow a pointer to a deleted voice.
        ASSERT_TRUE(listsNoVoice()) << "an emitter still lists a voice of the pool that was deleted";
        Tick();
        EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
        Audio_EmitterFree(far);
        Audio_EmitterFree(near);
    }
}

TEST_F(Queues, a_queue_whose_voice_went_elsewhere_takes_a_new_one_and_frees_only_its_own)
{
    std::vector<int16_t> tone = Tone(441, 0.5);
    int data = Bytes(tone.data(), tone.size() * 2);
    // Counts the live sounds only; freed slots remain in the list as null.
    auto liveBufferSounds = [] { return std::count_if(g_Audio.bufferSounds.begin(), g_Audio.bufferSounds.end(),
                                                      [](CAudioSound* s) { return s != nullptr; }); };
    struct Case {
        const char* event;
        bool stolen;   // else the pool is rebuilt by a new channel count
    };
    for (Case c : {Case{"the channel count rebuilt the pool", false}, Case{"a higher priority stole it", true}}) {
        SCOPED_TRACE(c.event);
        // With two voices, the two looping sounds below leave none for the queue. In the other
        // case the count goes from 3 to 2, which deletes the queue's voice, and a single looping
        // sound then leaves one voice free.
        Audio_SetChannelCount(c.stolen ? 2 : 3);
        int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 44100, 0);
        ASSERT_GT(Audio_QueueSound(queue, data, 0, 0), 0);
        ASSERT_GT(Audio_PlaySimpleSound(queue, 1, 0), 0);
        Tick();
        if (!c.stolen) Audio_SetChannelCount(2);
        int32_t sound = Audio_CreateBufferSound(data, AUDIO_FORMAT_S16, 44100, 0, 0, 0);
        // Looping sounds at priority 50: with two voices the second takes the queue's.
        std::vector<int32_t> others;
        for (int i = 0; i < (c.stolen ? 2 : 1); ++i) others.push_back(Audio_PlaySimpleSound(sound, 50, 1));
        for (int32_t id : others) ASSERT_GT(id, 0);
        if (c.stolen) {
            auto before = liveBufferSounds();
            // The queue played at priority 1 and cannot push out sounds at 50. The call makes its
            // buffer sound on the way to finding a voice, so a failure has to take that sound
            // back.
            EXPECT_EQ(Audio_QueueSound(queue, data, 0, 0), -1) << "every voice is taken";
            EXPECT_EQ(liveBufferSounds(), before) << "no buffer sound is left behind";
            // Stopped at once, so that its voice is free for the queue in the very next call.
            Audio_StopVoice(Audio_FindVoice(others[0]), true);
            others.erase(others.begin());
        }

        int32_t voiceId = Audio_QueueSound(queue, data, 0, 0);
        ASSERT_GT(voiceId, 0);
        EXPECT_EQ(std::count(others.begin(), others.end(), voiceId), 0) << "not another sound's voice";
        auto voice = std::find_if(g_Audio.voices.begin(), g_Audio.voices.end(),
                                  [&](CAudioVoice* v) { return v->voiceId == voiceId; });
        ASSERT_NE(voice, g_Audio.voices.end());
        // The returned id must lead to a voice that belongs to the queue. An old voice pointer
        // kept by the queue would lead to one of the looping sounds, and freeing the queue would
        // then silence it.
        EXPECT_EQ((*voice)->soundId, queue);
        EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
        for (int32_t id : others) EXPECT_TRUE(Audio_IsPlaying(id)) << "freeing the queue leaves voice " << id;
        Audio_StopAll(true);
        Audio_FreeBufferSound(sound);
    }
    // Each buffer sound made from the buffer counts in inUse, so 0 after both rounds also proves
    // that the refused call left no hold behind.
    EXPECT_EQ(Buffer_Get(data)->inUse, 0) << "every buffer sound made from the buffer is gone";
}

TEST_F(Queues, recording_without_a_device_answers_with_its_messages)
{
    SoundCapture_Install(&kNoDevices);
    // The whole console text is compared at the end, so anything printed before this point must
    // go, and the calls below must keep the order of the expected lines.
    console.recorder.text.clear();
    EXPECT_EQ(Audio_GetRecorderCount(), 0);
    EXPECT_EQ(Audio_GetRecorderInfo(0), -1);
    EXPECT_EQ(Audio_GetRecorderInfo(3), -1);
    EXPECT_EQ(Audio_StartRecording(0), -1);
    EXPECT_EQ(Audio_StartRecording(-1), -1);
    EXPECT_EQ(Audio_StopRecording(0), -1);
    SoundCapture_Install(nullptr);
    EXPECT_EQ(console.Text(),
              "audio_get_recorder_info: device 0 no longer attached\n"
              "audio_get_recorder_info: device 3 not available\n"
              "audio_start_recording: device 0 not available\n"
              "audio_start_recording: device -1 out of range\n"
              "audio_stop_recording : recorder 0 is not currently recording\n");
}

TEST_F(Queues, captured_samples_arrive_once_more_than_a_tenth_of_a_second_waits)
{
    SoundCapture_Install(&kTestCapture);
    ASSERT_EQ(Audio_GetRecorderCount(), 1);
    int32_t info = Audio_GetRecorderInfo(0);
    EXPECT_EQ(MapText(info, "name"), "Test Mic");
    EXPECT_EQ(MapText(info, "sample_rate"), "16000");
    int32_t recorder = Audio_StartRecording(0);
    ASSERT_EQ(recorder, 0);
    EXPECT_EQ(Audio_StartRecording(0), -1) << "already recording";
    // The recorder runs at 16000 Hz, so 1600 samples are exactly a tenth of a second. The limit
    // itself is not enough: nothing is read until one more sample waits.
    s_waiting = 1600;
    Tick();
    EXPECT_TRUE(Posts(73).empty()) << "exactly 0.1 s waits";
    s_waiting = 1601;
    Tick();
    std::vector<AsyncPost> posts = Posts(73);
    ASSERT_EQ(posts.size(), 1u);
    // All 1601 waiting samples are delivered, at two bytes each.
    EXPECT_EQ(MapText(posts[0].mapIndex, "data_len"), "3202");
    EXPECT_EQ(MapText(posts[0].mapIndex, "channel_index"), "0");
    IBuffer* data = Buffer_Get(std::stoi(MapText(posts[0].mapIndex, "buffer_id")));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetUsedSize(), 3202);
    // The last sample equals its index, so the read filled the buffer to its end.
    EXPECT_EQ(reinterpret_cast<int16_t*>(data->GetData())[1600], 1600);
    // The refused second start did not open the device again.
    EXPECT_EQ(s_opened, 1);
    Sound_Quit();   // a recorder still open is closed at shutdown
    EXPECT_EQ(s_opened, 0);
    SoundCapture_Install(nullptr);
}

// A voice chat plays each recorded chunk straight from its event, as a buffer sound or on a
// play queue. The sound holds the buffer past the event; once the last sound made from it is
// gone the buffer goes too, where it stayed behind, one for every chunk. A buffer the game
// made itself stays the game's.
TEST_F(Queues, recorded_buffers_played_from_their_event_go_with_their_last_sound)
{
    SoundCapture_Install(&kTestCapture);
    ASSERT_EQ(Audio_GetRecorderCount(), 1);
    ASSERT_EQ(Audio_StartRecording(0), 0);
    // The ways the last hold on a buffer can end: its sound is freed, the second of two sounds is
    // freed, a queue plays it out, or a queue is freed with it still waiting.
    enum Way { FREED, TWO_SOUNDS, QUEUE_PLAYS_IT, QUEUE_FREED };
    struct Case {
        const char* name;
        Way way;
        bool recorded;   // else a buffer of the game's own
    } cases[] = {
        {"a buffer sound the game frees", FREED, true},
        {"two buffer sounds, freed one after the other", TWO_SOUNDS, true},
        {"a play queue that plays it out", QUEUE_PLAYS_IT, true},
        {"a play queue freed before it played", QUEUE_FREED, true},
        {"the game's own buffer, as a buffer sound", FREED, false},
        {"the game's own buffer, on a play queue", QUEUE_PLAYS_IT, false},
    };
    std::vector<int16_t> own(1601, 1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_waiting = 1601;
        // Reads all 1601 samples, which leaves the capture empty: the later frames of this round
        // bring no further chunk.
        Tick();
        std::vector<AsyncPost> posts = Posts(73);
        ASSERT_EQ(posts.size(), 1u);
        int buffer = std::stoi(MapText(posts[0].mapIndex, "buffer_id"));
        if (!c.recorded) {
            // Drops the recorded chunk with its post, so that this round deals only with a buffer
            // made by Buffer_Create. It has the same 3202 bytes.
            Async_DeleteAll();
            buffer = Bytes(own.data(), own.size() * 2);
        }
        IBuffer* held = Buffer_Get(buffer);
        ASSERT_NE(held, nullptr);
        // What the game does in the recording event.
        int32_t queue = -1;
        std::vector<int32_t> sounds;
        if (c.way == FREED || c.way == TWO_SOUNDS) {
            for (int i = 0; i < (c.way == TWO_SOUNDS ? 2 : 1); ++i)
                sounds.push_back(Audio_CreateBufferSound(buffer, AUDIO_FORMAT_S16, 16000, 0, 3202, 0));
            for (int32_t id : sounds) ASSERT_GE(id, AUDIO_BUFFER_SOUND_BASE);
            ASSERT_GT(Audio_PlaySimpleSound(sounds[0], 1, 0), 0);
        } else {
            queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 16000, 0);
            ASSERT_GT(Audio_QueueSound(queue, buffer, 0, 3202), 0);
        }
        Async_DeleteAll();   // the event is over
        ASSERT_EQ(Buffer_Get(buffer), held) << "its sound still holds it";

        if (c.way == TWO_SOUNDS) {
            EXPECT_EQ(Audio_FreeBufferSound(sounds[1]), 1);
            EXPECT_EQ(Buffer_Get(buffer), held) << "the other sound still holds it";
        }
        if (c.way == FREED || c.way == TWO_SOUNDS) {
            EXPECT_EQ(Audio_FreeBufferSound(sounds[0]), 1);
        }
        if (c.way == QUEUE_PLAYS_IT) {
            ASSERT_GT(Audio_PlaySimpleSound(queue, 1, 0), 0);
            // 1601 samples at 16000 Hz last about 0.1 s, so twenty frames are ample. The loop ends
            // at the first post, and fails below if none came.
            for (int frame = 0; frame < 20 && Posts(74).empty(); ++frame) Tick();
            ASSERT_EQ(Posts(74).size(), 1u);
            EXPECT_EQ(MapText(Posts(74)[0].mapIndex, "buffer_id"), std::to_string(buffer));
        }
        if (queue >= 0) {
            EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
        }
        // By here every way has released its last hold. A recorded buffer must go with it, as its
        // event is over too, while the game's own must stay, unheld, until the game deletes it.
        if (c.recorded) {
            EXPECT_EQ(Buffer_Get(buffer), nullptr) << "the recorded buffer outlived its sounds";
        } else {
            ASSERT_EQ(Buffer_Get(buffer), held);
            EXPECT_EQ(held->inUse, 0);
            Buffer_Delete(buffer);
        }
        // Clears this round's queue posts, or the next round would count them as its own.
        Async_DeleteAll();
    }
    EXPECT_EQ(Audio_StopRecording(0), 0);
    SoundCapture_Install(nullptr);
}

TEST_F(Queues, a_queue_takes_the_voice_of_a_sound_that_ended_on_an_emitter_and_plays_its_own_buffers)
{
    std::vector<int16_t> blip = Tone(441, 0.05), tone = Tone(441, 1.0);
    int32_t sound = Audio_CreateBufferSound(Bytes(blip.data(), blip.size() * 2), AUDIO_FORMAT_S16, 44100, 0, 0, 0);
    int32_t emitter = Audio_EmitterCreate();
    ASSERT_GT(Audio_PlaySound(emitter, sound, 0, 1), 0);
    for (int frame = 0; frame < 10; ++frame) Tick();
    // The case needs the queue to get this very voice, whose source has just played a buffer
    // attached to it directly.
    ASSERT_FALSE(g_Audio.voices[0]->active) << "the emitter pass let go of the ended voice";

    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 44100, 0);
    ASSERT_GT(Audio_QueueSound(queue, Bytes(tone.data(), tone.size() * 2), 0, 0), 0);
    ASSERT_GT(Audio_PlaySimpleSound(queue, 1, 0), 0);
    // OpenAL refuses to queue buffers on a source that still has a buffer attached directly, so
    // the old one must be detached before the voice goes to the queue.
    EXPECT_EQ(console.Text().find("OpenAL Error queueing buffer"), std::string::npos);
    for (int frame = 0; frame < 10; ++frame) Tick();
    EXPECT_GT(Level(Tick()), 0.2) << "a second into the queue, not the 50 ms sound the voice played before";
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);
    // The one that remains is the short sound, which the test made itself and never freed.
    EXPECT_EQ(std::count_if(g_Audio.bufferSounds.begin(), g_Audio.bufferSounds.end(),
                            [](CAudioSound* s) { return s != nullptr; }),
              1)
        << "freeing the queue frees the buffer sound it queued";
    Audio_EmitterFree(emitter);
}

// A game that keeps 100,000 buffer sounds: they take ids 100000 .. 199999 in slot order, freed
// slots are taken again lowest first, and one more finds no id, since 200000 names the first
// play queue.
TEST_F(Queues, buffer_sound_ids_end_where_queue_ids_begin_and_freed_slots_are_taken_lowest_first)
{
    std::vector<int16_t> tiny(16, 1000);
    int buffer = Bytes(tiny.data(), tiny.size() * 2);
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 22050, 0);
    ASSERT_EQ(queue, AUDIO_QUEUE_BASE);
    auto create = [&] { return Audio_CreateBufferSound(buffer, AUDIO_FORMAT_S16, 44100, 0, 0, 0); };
    constexpr int32_t kIds = AUDIO_QUEUE_BASE - AUDIO_BUFFER_SOUND_BASE;
    for (int32_t i = 0; i < kIds; ++i) {
        int32_t id = create();
        // Stops at the first wrong id, as one mistake would shift all the later ones and report
        // each of them.
        if (id != AUDIO_BUFFER_SOUND_BASE + i) FAIL() << "sound " << i << " got id " << id;
    }
    console.recorder.text.clear();
    EXPECT_EQ(create(), -1);
    EXPECT_EQ(console.Text(), "audio_create_buffer_sound: no buffer sound id is free\n");
    // Had the sound been given id 200000, two things would answer to it. The lookup must still
    // find the queue.
    CAudioSound* named = Audio_GetSound(queue);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(named->isPlayQueue) << "the queue's id still names the queue";
    EXPECT_EQ(Audio_FreePlayQueue(queue), 1);

    // Freed in mixed order and taken back as 0, 5, 70000, 99999: the lowest free slot wins, not
    // the one freed last.
    for (int32_t slot : {70000, 5, kIds - 1, 0}) ASSERT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + slot), 1);
    for (int32_t slot : {0, 5, 70000, kIds - 1}) EXPECT_EQ(create(), AUDIO_BUFFER_SOUND_BASE + slot);
    EXPECT_EQ(create(), -1);
}

// Buffers given back by a queue name the buffer they came from, also when their slots and AL
// buffers have changed hands while they were queued: a sound freed while queued reports -1, and
// the sound that took its slot is left alone.
TEST_F(Queues, finished_buffers_name_their_own_buffer_after_their_slots_are_reused)
{
    std::vector<int16_t> tone = Tone(441, 0.01);
    int a = Bytes(tone.data(), tone.size() * 2), b = Bytes(tone.data(), tone.size() * 2);
    int c = Bytes(tone.data(), tone.size() * 2), d = Bytes(tone.data(), tone.size() * 2);
    int e = Bytes(tone.data(), tone.size() * 2);
    int32_t queue = Audio_CreatePlayQueue(AUDIO_FORMAT_S16, 44100, 0);
    for (int buffer : {a, b, c}) ASSERT_GT(Audio_QueueSound(queue, buffer, 0, 0), 0);
    // Slot 1 held b's sound, whose AL buffer is still in the queue. The slot goes to d's sound
    // next, so a drain that looked a finished buffer up by slot would report d and free a sound
    // that was never queued.
    ASSERT_EQ(Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + 1), 1);
    int32_t kept = Audio_CreateBufferSound(d, AUDIO_FORMAT_S16, 44100, 0, 0, 0);
    ASSERT_EQ(kept, AUDIO_BUFFER_SOUND_BASE + 1) << "the freed slot is taken again";
    ASSERT_GT(Audio_QueueSound(queue, e, 0, 0), 0);
    ASSERT_GT(Audio_PlaySimpleSound(queue, 1, 0), 0);
    // Four tones of 0.01 s need 0.04 s, well within ten frames.
    for (int frame = 0; frame < 10; ++frame) Tick();
    std::vector<std::string> reported;
    for (AsyncPost p : Posts(74)) reported.push_back(MapText(p.mapIndex, "buffer_id"));
    // Posts come in the order queued: b's place says -1, and e, queued last, took slot 3.
    EXPECT_EQ(reported, (std::vector<std::string>{std::to_string(a), "-1", std::to_string(c), std::to_string(e)}));
    ASSERT_NE(Audio_GetSound(kept), nullptr);
    EXPECT_EQ(Audio_GetSound(kept)->bufferIndex, d);
    // The drain freed the sounds it gave back, in slots 0, 2 and 3, and left slot 1 to its new
    // owner.
    for (int32_t slot : {0, 2, 3}) EXPECT_EQ(Audio_GetSound(AUDIO_BUFFER_SOUND_BASE + slot), nullptr);
}
