// Ogg Vorbis sounds: the streaming workers that play streamed and compressed sounds on the
// pool's sources, the sync groups that mix several Ogg sounds into one source, and the
// whole-file decoding of sounds decompressed on load.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

struct CAudioSound;
struct CAudioVoice;
struct COggThread;
struct COggSyncGroup;

class COggAudio {
public:
    COggAudio();
    ~COggAudio();
    void Init(int32_t workers, int32_t channels);
    // The channel serving the source, or -1 when the request was not taken. With a sync group,
    // the slot the sound took in the group.
    int32_t Play(int32_t sourceIndex, CAudioSound* sound, bool loop, float startSeconds, int32_t syncGroup);
    void Stop(int32_t sourceIndex);
    void Seek(int32_t sourceIndex, float seconds);
    void Pause(int32_t sourceIndex);
    void Resume(int32_t sourceIndex);
    // Prints the workers' errors and releases the Ogg voices whose channel has gone idle.
    void Update(std::vector<CAudioVoice*>& voices);
    void Measure(CAudioSound* sound);
    float GetTrackPos(const CAudioVoice* voice);
    void Shutdown();

    // Sync groups (the id is the slot in the group list).
    int32_t CreateSyncGroup(bool loop);
    bool DestroySyncGroup(int32_t group);
    void SyncGroupCommand(int32_t group, int command);   // 0 stop, 1 play, 2 pause, 3 resume
    bool SyncGroupIsPlaying(int32_t group);
    double SyncGroupTrackPos(int32_t group);
    COggSyncGroup* GetSyncGroup(int32_t group);
    int32_t debugGroup = -1;

    // Times a source ran dry while its stream still had data (streams and sync groups).
    int32_t DryRestarts() const;
    // Returns once every running worker has finished two more passes (tests and tools that
    // drive the sound device by hand use it to let the workers keep up).
    void WaitForWorkers();
    int32_t WorkerCount() const { return workers_; }

private:
    void PauseOrResume(int32_t sourceIndex, bool pause);
    COggThread* WorkerFor(int32_t sourceIndex, int32_t* channel);
    int32_t workers_ = 0;
    int32_t channels_ = 0;
    std::vector<std::unique_ptr<COggThread>> threads_;
    std::vector<std::unique_ptr<COggSyncGroup>> syncGroups_;
};
extern COggAudio g_OggAudio;

// The whole Ogg image of the sound decoded into one buffer; 0 when it cannot be.
int64_t DecompressOgg(CAudioSound* sound);
// The whole Ogg image decoded into 16-bit samples (interleaved); false when it cannot be.
bool Ogg_DecodeAll(const uint8_t* data, size_t size, std::vector<int16_t>* samples, int* channels, int* rate);

// audio_create_sync_group: -1 while the engine is off.
int32_t Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int32_t group);
// audio_play_in_sync_group: the slot the sound took, or -1.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId);
void Audio_SyncGroupDebugDraw();

// Mixing one decoded chunk into a mix half, the gain moving linearly from `from` to `to`
// across it; samples saturate at +-32767.
void Ogg_MixChunk(int16_t* out, const int16_t* in, int32_t samples, float from, float to);
