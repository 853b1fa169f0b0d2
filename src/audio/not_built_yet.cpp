// not built yet: the parts of the sound system that later work fills in, each with the least
// body that keeps its callers safe. Group files, the Ogg workers, buffer sounds, play queues,
// streams, recording and the media-command music all replace their bodies here.
#include "audio/audio.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_queue.h"
#include "audio/mci.h"

// not built yet: group files ("audiogroup%d.dat") and their loader thread; no group but 0 loads.
bool CAudioGroupTable::Load(int32_t) { return false; }
bool CAudioGroupTable::Unload(int32_t) { return false; }
void CAudioGroupTable::Tick() {}

// not built yet: the Ogg streaming workers. No play request is taken, so no Ogg voice starts;
// a voice marked Ogg and stopped counts as idle at once, as its channel would.
void COggAudio::Init(int32_t workers, int32_t channels)
{
    workers_ = workers;
    channels_ = channels;
}
int32_t COggAudio::Play(int32_t, CAudioSound*, bool, float, int32_t) { return -1; }
void COggAudio::Stop(int32_t) {}
void COggAudio::Seek(int32_t, float) {}
void COggAudio::Pause(int32_t) {}
void COggAudio::Resume(int32_t) {}
void COggAudio::Update(std::vector<CAudioVoice*>& voices)
{
    for (CAudioVoice* voice : voices)
        if (voice->active && voice->isOgg && voice->stopped) Audio_ReleaseVoice(voice);
}
void COggAudio::Measure(CAudioSound*) {}
float COggAudio::GetTrackPos(const CAudioVoice*) { return 0.0f; }
void COggAudio::Shutdown() { workers_ = 0; }
int64_t DecompressOgg(CAudioSound*) { return 0; }

// not built yet: buffer sounds, play queues, streams and recording.
void Audio_DrainQueue(CAudioVoice*, int32_t, bool) {}
void Audio_CaptureTick() {}
void Audio_QueueTick() {}
void Audio_FreeQueuesAndStreams() {}

// not built yet: the media-command music layer; music plays nothing.
void MP3_Play(const char*, bool) {}
void MP3_Stop() {}
void MP3_SetVolume(float) {}
bool MP3_IsPlaying() { return false; }
bool MP3_IsActive() { return false; }
