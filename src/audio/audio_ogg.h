// Ogg Vorbis sounds: the streaming workers that play streamed and compressed sounds on the
// pool's sources, and the whole-file decoding of sounds decompressed on load.
#pragma once
#include <cstdint>
#include <vector>

struct CAudioSound;
struct CAudioVoice;

class COggAudio {
public:
    void Init(int32_t workers, int32_t channels);
    // The channel serving the source, or -1 when the request was not taken.
    int32_t Play(int32_t sourceIndex, CAudioSound* sound, bool loop, float startSeconds, int32_t syncGroup);
    void Stop(int32_t sourceIndex);
    void Seek(int32_t sourceIndex, float seconds);
    void Pause(int32_t sourceIndex);
    void Resume(int32_t sourceIndex);
    // Releases the Ogg voices whose channel has gone idle.
    void Update(std::vector<CAudioVoice*>& voices);
    void Measure(CAudioSound* sound);
    float GetTrackPos(const CAudioVoice* voice);
    void Shutdown();

private:
    int32_t workers_ = 0;
    int32_t channels_ = 0;
    std::vector<uint8_t> channelBusy_;   // by source index
};
extern COggAudio g_OggAudio;

// The whole Ogg image of the sound decoded into one buffer; 0 when it cannot be.
int64_t DecompressOgg(CAudioSound* sound);
