// Voices over the source pool: taking and stealing voices by priority, the three ways to play,
// soft and hard stops, pause and resume, gain fades over frames, pitch, track position and the
// per-frame update.
#include <algorithm>
#include <cfloat>
#include "audio/audio.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_queue.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "files/file_access.h"
#include "world/instance.h"
#include "world/room.h"

namespace {


uint32_t SourceOf(const CAudioVoice* voice) { return Audio_VoiceSource(voice); }
bool HasSource(const CAudioVoice* voice) { return Audio_VoiceHasSource(voice); }
bool VoicePlaying(const CAudioVoice* voice) { return Audio_VoicePlaying(voice); }

bool VoicePaused(const CAudioVoice* voice)
{
    return voice->active && HasSource(voice) && SoundDevice_State(SourceOf(voice)) == SOURCE_PAUSED;
}

float EffectiveGain(const CAudioVoice* voice)
{
    CAudioSound* sound = Audio_GetSound(voice->soundId);
    float gain = voice->gain * (sound ? sound->gain : 1.0f);
    if (voice->emitter) gain *= voice->emitter->gain;
    return gain;
}

void WriteGain(const CAudioVoice* voice)
{
    if (voice->active && !voice->stopping && HasSource(voice))
        SoundDevice_SetF(SourceOf(voice), SND_GAIN, EffectiveGain(voice));
}

// One step of a fade: gain += step, kept inside 0..1.
void FadeStep(float& gain, float step, int32_t& frames)
{
    gain = std::clamp(gain + step, 0.0f, 1.0f);
    frames -= 1;
}

// A missing sound, or a sound whose group is not loaded: a message and no voice.
bool CanPlay(int32_t soundId, CAudioSound* sound)
{
    if (!sound) {
        g_TraceConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return false;
    }
    if (!g_AudioGroups.Empty() && !g_AudioGroups.IsLoaded(sound->group)) {
        const char* name = Audio_GetSoundNameAt(soundId);
        g_TraceConsole->Output("%s: Audio Group %d is not loaded\n", name ? name : "<undefined>", sound->group);
        return false;
    }
    return true;
}

// The sound of a play and the voice it takes; null when there is no playable sound or no voice.
CAudioVoice* VoiceFor(int32_t soundId, float priority, CAudioSound** sound)
{
    *sound = Audio_GetSound(soundId);
    return CanPlay(soundId, *sound) ? Audio_TakeVoice(soundId, priority) : nullptr;
}

// The voice fields every play sets. A play queue's voice is played again as it is and may still
// be listed on the emitter it played on last: it leaves that emitter, which would otherwise go on
// moving it (and, once the pool is rebuilt, hold a voice that no longer exists). A play on an
// emitter lists it again.
void StartRecord(CAudioVoice* voice, int32_t soundId, double loop, float priority)
{
    if (voice->emitter) voice->emitter->RemoveVoice(voice);
    voice->voiceId = Audio_TakeVoiceId();
    voice->soundId = soundId;
    voice->gain = 1.0f;
    voice->fadeFrames = 0;
    voice->loop = loop > 0;
    voice->priority = priority;
}

}  // namespace

bool Audio_VoicePlaying(const CAudioVoice* voice)
{
    if (!voice->active) return false;
    if (voice->isOgg) return true;
    if (!Audio_VoiceHasSource(voice)) return false;
    SoundSourceState state = SoundDevice_State(Audio_VoiceSource(voice));
    return state == SOURCE_PLAYING || state == SOURCE_PAUSED;
}

int32_t Audio_FadeFrames(double timeMs)
{
    int32_t speed = CurrentRoom ? CurrentRoom->speed : 30;
    if (speed < 1) speed = 1;
    int64_t perFrame = std::max<int64_t>(1000 / speed, 1);
    // NaN counts as the shortest fade, as any time below one frame does.
    double ms = timeMs > 2e18 ? 2e18 : timeMs >= -2e18 ? timeMs : -2e18;
    int64_t frames = int64_t(ms) / perFrame;
    return int32_t(std::clamp<int64_t>(frames, 1, INT32_MAX));
}

// ---------------------------------------------------------------------------------------------
// Taking and starting

CAudioVoice* Audio_FindVoice(int32_t voiceId)
{
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->active && !voice->stopping && voice->voiceId == voiceId) return voice;
    return nullptr;
}

int32_t Audio_TakeVoiceId()
{
    for (;;) {
        const int32_t id = g_Audio.nextVoiceId;
        g_Audio.nextVoiceId = id == INT32_MAX ? AUDIO_VOICE_BASE + 1 : id + 1;
        bool held = false;
        for (const CAudioVoice* voice : g_Audio.voices) held = held || (voice->active && voice->voiceId == id);
        if (!held) return id;
    }
}

CAudioVoice* Audio_TakeVoice(int32_t soundId, float priority)
{
    CAudioSound* sound = Audio_GetSound(soundId);
    bool newIsOgg = sound && sound->IsOgg();
    if (sound && sound->isPlayQueue)
        for (CAudioVoice* voice : g_Audio.voices)
            if (!voice->stopping && voice->soundId == soundId) return voice;
    for (CAudioVoice* voice : g_Audio.voices) {
        if (Audio_IsQueueId(voice->soundId) && SoundDevice_GetI(SourceOf(voice), SND_BUFFERS_QUEUED) > 0) continue;
        if (!voice->active) return voice;
        if (!voice->isOgg) {
            SoundSourceState state = SoundDevice_State(SourceOf(voice));
            if (state == SOURCE_STOPPED || state == SOURCE_INITIAL) {
                Audio_ReleaseVoice(voice);
                return voice;
            }
        } else if (voice->stopped && newIsOgg && voice->stopping == 0) {
            if (voice->emitter) voice->emitter->RemoveVoice(voice);
            return voice;
        }
    }
    if (int32_t(g_Audio.voices.size()) < g_Audio.voiceLimit) {
        auto* voice = new CAudioVoice();
        voice->sourceIndex = int32_t(g_Audio.voices.size());
        voice->listenerMask = g_Audio.defaultListenerMask;
        g_Audio.voices.push_back(voice);
        return voice;
    }
    float best = priority;
    CAudioVoice* victim = nullptr;
    for (CAudioVoice* voice : g_Audio.voices) {
        if (voice->priority < best && (!voice->isOgg || newIsOgg)) {
            victim = voice;
            best = voice->priority;
        }
    }
    if (!victim) return nullptr;
    Audio_StopVoice(victim, true);
    // A stolen Ogg voice stays active until its worker lets go, so the stop did not take it
    // off its emitter: left there, that emitter would go on moving and stopping the new sound.
    if (victim->emitter) victim->emitter->RemoveVoice(victim);
    // Nor did it end a soft stop the voice was in (a stopped voice is the first one stolen):
    // the count left running would hide the new sound's id and stop it a frame later.
    victim->stopping = 0;
    return victim;
}

bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice)
{
    uint32_t source = SourceOf(voice);
    if (sound->isPlayQueue) {
        SoundDevice_Play(source);
    } else if (sound->IsOgg()) {
        const char* file = sound->fileName.c_str();
        if (sound->streamed && sound->resolvedPath.empty()) sound->resolvedPath = Path_ResolveExisting(file);
        if (g_OggAudio.Play(voice->sourceIndex, sound, voice->loop, sound->startPosition, -1) < 0) return false;
    } else {
        if (sound->alBuffer <= 0) return false;
        SoundDevice_SetI(source, SND_BUFFER, int(sound->alBuffer));
        if (SoundDevice_GetError() != 0) g_TraceConsole->Output("Error setting sample buffer\n");
        SoundDevice_SetI(source, SND_LOOPING, voice->loop ? 1 : 0);
        if (sound->startPosition > 0) {
            SoundDevice_SetF(source, SND_SEC_OFFSET, sound->startPosition);
            Audio_CheckError("set track position offset failed");
        }
        SoundDevice_Play(source);
    }
    voice->stopped = false;
    voice->isOgg = sound->IsOgg();
    voice->active = true;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Playing

int32_t Audio_PlaySimpleSound(int32_t soundId, float priority, double loop)
{
    if (!Audio_Active()) return -1;
    CAudioSound* sound = nullptr;
    CAudioVoice* voice = VoiceFor(soundId, priority, &sound);
    if (!voice) return -1;
    uint32_t source = SourceOf(voice);
    if (sound->isPlayQueue && SoundDevice_State(source) == SOURCE_PLAYING) return -1;
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error before playing sample %d\n", error);
    StartRecord(voice, soundId, loop, priority);
    voice->listenerMask = g_Audio.defaultListenerMask;
    SoundDevice_SetF(source, SND_MAX_DISTANCE, g_Audio.defaultMaxDistance);
    SoundDevice_SetF(source, SND_GAIN, sound->gain);
    SoundDevice_SetF(source, SND_PITCH, sound->pitch);
    SoundDevice_SetI(source, SND_SOURCE_RELATIVE, 1);
    SoundDevice_Set3F(source, SND_POSITION, 0, 0, 0);
    SoundDevice_Set3F(source, SND_VELOCITY, 0, 0, 0);
    bool started = Audio_StartVoice(sound, voice);
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error playing simple sound %d\n", error);
    return started ? voice->voiceId : -1;
}

int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffRef, float falloffMax,
                          float falloffFactor, double loop, float priority)
{
    if (!Audio_Active()) return -1;
    CAudioSound* sound = nullptr;
    CAudioVoice* voice = VoiceFor(soundId, priority, &sound);
    if (!voice) return -1;
    uint32_t source = SourceOf(voice);
    if (SoundDevice_GetError()) g_TraceConsole->Output("Error prior to playing sample\n");
    StartRecord(voice, soundId, loop, priority);
    SoundDevice_SetI(source, SND_SOURCE_RELATIVE, 0);
    SoundDevice_SetF(source, SND_GAIN, sound->gain);
    SoundDevice_SetF(source, SND_PITCH, sound->pitch);
    SoundDevice_SetF(source, SND_MAX_DISTANCE, falloffMax);
    SoundDevice_SetF(source, SND_REFERENCE_DISTANCE, falloffRef);
    SoundDevice_SetF(source, SND_ROLLOFF_FACTOR, falloffFactor);
    SoundDevice_Set3F(source, SND_POSITION, x, y, z);
    SoundDevice_Set3F(source, SND_VELOCITY, 0, 0, 0);
    if (SoundDevice_GetError()) g_TraceConsole->Output("Error updating sample position\n");
    bool started = Audio_StartVoice(sound, voice);
    if (SoundDevice_GetError()) g_TraceConsole->Output("Error playing sample\n");
    return started ? voice->voiceId : -1;
}

int32_t Audio_PlaySound(int32_t emitterIndex, int32_t soundId, double loop, float priority)
{
    if (!Audio_Active()) return -1;
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error prior to playing sample 2 %d\n", error);
    if (emitterIndex < 0 || size_t(emitterIndex) >= g_Audio.emitters.size()) return -1;
    CAudioEmitter* emitter = g_Audio.emitters[size_t(emitterIndex)];
    if (!emitter || !emitter->active) {
        g_TraceConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n", emitterIndex);
        return -1;
    }
    CAudioSound* sound = nullptr;
    CAudioVoice* voice = VoiceFor(soundId, priority, &sound);
    if (!voice) return -1;
    uint32_t source = SourceOf(voice);
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error prior to playing sample %d\n", error);
    StartRecord(voice, soundId, loop, priority);
    emitter->AddVoice(voice);
    SoundDevice_SetI(source, SND_SOURCE_RELATIVE, 0);
    SoundDevice_SetF(source, SND_MAX_DISTANCE, emitter->falloffMaximum);
    SoundDevice_SetF(source, SND_GAIN, sound->gain * emitter->gain);
    SoundDevice_SetF(source, SND_PITCH, sound->pitch * emitter->pitch);
    SoundDevice_SetF(source, SND_REFERENCE_DISTANCE, emitter->falloffReference);
    SoundDevice_SetF(source, SND_ROLLOFF_FACTOR, emitter->falloffFactor);
    SoundDevice_Set3F(source, SND_POSITION, emitter->x, emitter->y, emitter->z);
    SoundDevice_Set3F(source, SND_VELOCITY, emitter->vx, emitter->vy, emitter->vz);
    bool started = Audio_StartVoice(sound, voice);
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("Error playing sample %d\n", error);
    if (!started) emitter->RemoveVoice(voice);
    return started ? voice->voiceId : -1;
}

// ---------------------------------------------------------------------------------------------
// Stopping, pausing

void Audio_ReleaseVoice(CAudioVoice* voice)
{
    voice->active = false;
    voice->stopping = 0;
    voice->stopped = false;
    if (voice->emitter) voice->emitter->RemoveVoice(voice);
    if (Audio_IsQueueId(voice->soundId)) Audio_DrainQueue(voice, voice->soundId, true);
    SoundDevice_SetI(SourceOf(voice), SND_BUFFER, 0);
}

void Audio_StopVoice(CAudioVoice* voice, bool immediately)
{
    if (!voice || (!voice->active && !Audio_IsQueueId(voice->soundId))) return;
    if (!immediately) {
        if (voice->stopping) return;
        voice->stopping = 1;
        voice->gain = 0.0f;
        voice->priority = -1e9f;
        SoundDevice_SetF(SourceOf(voice), SND_GAIN, 0.0f);
        return;
    }
    voice->stopped = true;
    if (voice->isOgg) {
        g_OggAudio.Stop(voice->sourceIndex);
        return;
    }
    SoundDevice_Stop(SourceOf(voice));
    if (int error = SoundDevice_GetError())
        g_TraceConsole->Output("Error stopping sound %d error code %d\n", voice->soundId, error);
    Audio_ReleaseVoice(voice);
}

void Audio_StopSound(int32_t id)
{
    if (!Audio_Active()) return;
    if (id >= AUDIO_VOICE_BASE) {
        Audio_StopVoice(Audio_FindVoice(id), false);
        return;
    }
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->active && voice->soundId == id && !voice->stopped) Audio_StopVoice(voice, false);
}

void Audio_StopAll(bool immediately)
{
    if (!Audio_Active()) return;
    for (CAudioVoice* voice : g_Audio.voices) Audio_StopVoice(voice, immediately);
}

void Audio_StopGroup(int32_t group)
{
    if (!Audio_Active()) return;
    for (CAudioVoice* voice : g_Audio.voices) {
        CAudioSound* sound = voice->active ? Audio_GetSound(voice->soundId) : nullptr;
        if (sound && sound->group == group) Audio_StopVoice(voice, false);
    }
}

// Pause and resume mirror each other: each acts only from the other's state.
static void PauseOrResume(CAudioVoice* voice, bool pause)
{
    if (!voice || !voice->active) return;
    if (voice->isOgg) {
        if (pause) g_OggAudio.Pause(voice->sourceIndex);
        else g_OggAudio.Resume(voice->sourceIndex);
        return;
    }
    uint32_t source = SourceOf(voice);
    if (SoundDevice_State(source) != (pause ? SOURCE_PLAYING : SOURCE_PAUSED)) return;
    if (pause) SoundDevice_Pause(source);
    else SoundDevice_Play(source);
    if (int error = SoundDevice_GetError())
        g_TraceConsole->Output(pause ? "Error pausing sound %d error code %d\n" : "Error resuming sound %d error code %d\n",
                               voice->soundId, error);
}

void Audio_PauseVoice(CAudioVoice* voice) { PauseOrResume(voice, true); }
void Audio_ResumeVoice(CAudioVoice* voice) { PauseOrResume(voice, false); }

template <typename Act>
static void ForVoicesOf(int32_t id, Act act)
{
    if (!Audio_Active()) return;
    if (id >= AUDIO_VOICE_BASE) {
        act(Audio_FindVoice(id));
        return;
    }
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->soundId == id) act(voice);
}

void Audio_PauseSound(int32_t id) { ForVoicesOf(id, Audio_PauseVoice); }
void Audio_ResumeSound(int32_t id) { ForVoicesOf(id, Audio_ResumeVoice); }

void Audio_PauseAll()
{
    if (!Audio_Active()) return;
    for (CAudioVoice* voice : g_Audio.voices) Audio_PauseVoice(voice);
}

void Audio_ResumeAll()
{
    if (!Audio_Active()) return;
    for (CAudioVoice* voice : g_Audio.voices) Audio_ResumeVoice(voice);
}

template <typename Test>
static bool AnyVoiceOf(int32_t id, Test test)
{
    if (!Audio_Active()) return false;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* voice = Audio_FindVoice(id);
        return voice && test(voice);
    }
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->soundId == id && test(voice)) return true;
    return false;
}

bool Audio_IsPlaying(int32_t id) { return AnyVoiceOf(id, VoicePlaying); }
bool Audio_IsPaused(int32_t id) { return AnyVoiceOf(id, VoicePaused); }

// ---------------------------------------------------------------------------------------------
// Gain, pitch, listener mask

// A fade of (gain, step, frames) toward the target, or with no time the target at once; true
// when the gain was changed at once (the sources then need it now).
static bool SetOrFade(float& gain, float& step, int32_t& frames, float target, double timeMs)
{
    // The device refuses a NaN or negative gain and goes on at the one it had, and a fade from
    // either would end far from its target: a NaN is ignored (as a NaN pitch is), and a gain
    // below 0 set at once is silence. A fade toward a negative gain stops at 0 on its way.
    if (target != target) return false;
    if (timeMs != 0) {
        frames = Audio_FadeFrames(timeMs);
        step = (target - gain) / float(frames);
        return false;
    }
    // An infinite gain (a number past float range) plays as the loudest, but a later fade from
    // it would step by infinity and leave the gain NaN for good: it is kept at the largest float.
    target = std::clamp(target, 0.0f, FLT_MAX);
    if (target == gain && frames <= 0) return false;
    gain = target;
    frames = 0;
    return true;
}

void Audio_SoundGain(int32_t id, float gain, double timeMs)
{
    if (!Audio_Active()) return;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* voice = Audio_FindVoice(id);
        if (voice && SetOrFade(voice->gain, voice->gainStep, voice->fadeFrames, gain, timeMs)) WriteGain(voice);
        return;
    }
    CAudioSound* sound = Audio_GetSound(id);
    if (sound && SetOrFade(sound->gain, sound->gainStep, sound->fadeFrames, gain, timeMs))
        for (CAudioVoice* voice : g_Audio.voices)
            if (voice->soundId == id) WriteGain(voice);
}

// For a voice id the live voice's field, for a sound id the sound's; else the absent value.
static float VoiceOrSound(int32_t id, float CAudioVoice::*voiceField, float CAudioSound::*soundField, float absent)
{
    if (!Audio_Active()) return absent;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* voice = Audio_FindVoice(id);
        return voice ? voice->*voiceField : absent;
    }
    CAudioSound* sound = Audio_GetSound(id);
    return sound ? sound->*soundField : absent;
}

float Audio_GetGain(int32_t id) { return VoiceOrSound(id, &CAudioVoice::gain, &CAudioSound::gain, 0.0f); }
float Audio_GetPitch(int32_t id) { return VoiceOrSound(id, &CAudioVoice::pitch, &CAudioSound::pitch, 1.0f); }

void Audio_SoundPitch(int32_t id, float pitch)
{
    // A NaN would pass the clamp and be refused by the device, leaving the source at whatever
    // pitch it last played with: it is ignored, as an emitter ignores it.
    if (!Audio_Active() || pitch != pitch) return;
    pitch = std::clamp(pitch, 0.0039f, 256.0f);
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* voice = Audio_FindVoice(id);
        if (!voice) return;
        voice->pitch = pitch;
        SoundDevice_SetF(SourceOf(voice), SND_PITCH, pitch);
        return;
    }
    CAudioSound* sound = Audio_GetSound(id);
    if (!sound) return;
    sound->pitch = pitch;
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->soundId == id && voice->active && !voice->stopping)
            SoundDevice_SetF(SourceOf(voice), SND_PITCH, pitch * (voice->emitter ? voice->emitter->pitch : 1.0f));
}

int32_t Audio_GetListenerMask(int32_t voiceId)
{
    CAudioVoice* voice = Audio_Active() ? Audio_FindVoice(voiceId) : nullptr;
    return voice ? voice->listenerMask : 1;
}

void Audio_SetListenerMask(int32_t voiceId, int32_t mask)
{
    CAudioVoice* voice = Audio_Active() ? Audio_FindVoice(voiceId) : nullptr;
    if (voice) voice->listenerMask = mask;
}

// ---------------------------------------------------------------------------------------------
// Track position and length

static CAudioVoice* QueueVoice(int32_t queueId)
{
    for (CAudioVoice* voice : g_Audio.voices)
        if (!voice->stopping && voice->soundId == queueId) return voice;
    return nullptr;
}

void Audio_SetTrackPos(int32_t id, float seconds)
{
    if (!Audio_Active()) return;
    if (seconds < 0) seconds = 0;
    if (id >= AUDIO_VOICE_BASE) {
        CAudioVoice* voice = Audio_FindVoice(id);
        if (!voice) return;
        if (voice->isOgg) {
            g_OggAudio.Seek(voice->sourceIndex, seconds);
        } else if (VoicePlaying(voice)) {
            SoundDevice_SetF(SourceOf(voice), SND_SEC_OFFSET, seconds);
            Audio_CheckError("Set track position failed");
        }
        return;
    }
    if (Audio_IsQueueId(id)) {
        g_TraceConsole->Output("Error: audio_sound_set_track_position not supported on sound queues.\n");
        return;
    }
    CAudioSound* sound = Audio_GetSound(id);
    if (sound && seconds < sound->length) sound->startPosition = seconds;
}

float Audio_GetTrackPos(int32_t id)
{
    if (!Audio_Active()) return 0.0f;
    CAudioVoice* voice = nullptr;
    if (id >= AUDIO_VOICE_BASE) voice = Audio_FindVoice(id);
    else if (Audio_IsQueueId(id)) voice = QueueVoice(id);
    else {
        CAudioSound* sound = Audio_GetSound(id);
        return sound ? sound->startPosition : 0.0f;
    }
    if (!voice) return 0.0f;
    if (voice->isOgg) return g_OggAudio.GetTrackPos(voice);
    return SoundDevice_GetF(SourceOf(voice), SND_SEC_OFFSET);
}

float Audio_GetLength(int32_t id)
{
    CAudioSound* sound = Audio_Active() ? Audio_GetSound(Audio_SoundIdOf(id)) : nullptr;
    if (!sound) return -1.0f;
    // While its group loads, the loader thread is writing the record's data (buffer, bytes,
    // stream path): it is measured once the group has loaded.
    if (sound->length < 0 && !g_AudioGroups.IsLoading(sound->group)) {
        if (sound->IsOgg()) {
            g_OggAudio.Measure(sound);
        } else if (sound->alBuffer > 0) {
            SoundBufferInfo info = SoundDevice_BufferInfo(uint32_t(sound->alBuffer));
            if (SoundDevice_GetError() != 0) return -1.0f;
            // A buffer with a nonsense format measures as empty rather than dividing by zero.
            int bytesPerFrame = info.channels * (info.bits / 8);
            int64_t frames = bytesPerFrame > 0 ? info.size / bytesPerFrame : 0;
            sound->totalSamples = frames;
            sound->sampleRate = info.frequency;
            sound->channels = info.channels;
            sound->length = info.frequency > 0 ? float(double(frames) / info.frequency) : 0.0f;
        }
    }
    return sound->length;
}

// ---------------------------------------------------------------------------------------------
// Channel count and the frame update

void Audio_SetChannelCount(int32_t count)
{
    if (!Audio_Active()) return;
    if (count < 2) count = 2;
    if (count == g_Audio.channelCount) return;
    g_TraceConsole->Output("Audio setting channel count to %d\n", count);
    Audio_StopAll(true);
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->emitter) voice->emitter->RemoveVoice(voice);
    g_OggAudio.Shutdown();
    for (uint32_t source : g_Audio.sources) {
        SoundDevice_SetI(source, SND_BUFFER, 0);
        SoundDevice_DeleteSource(source);
    }
    g_Audio.sources.clear();
    Audio_ForgetQueueVoices();
    for (CAudioVoice* voice : g_Audio.voices) delete voice;
    g_Audio.voices.clear();
    Audio_CreateSources(count);
}

void Audio_Tick()
{
    if (!Audio_Active()) return;
    g_AudioGroups.Tick();
    Audio_ListenerTick();
    Audio_CheckError("Audio_Tick Start");
    g_OggAudio.Update(g_Audio.voices);
    for (auto* list : {&g_Audio.assets, &g_Audio.bufferSounds, &g_Audio.playQueues})
        for (CAudioSound* sound : *list)
            if (sound && sound->fadeFrames > 0) FadeStep(sound->gain, sound->gainStep, sound->fadeFrames);
    for (CAudioVoice* voice : g_Audio.voices) {
        if (!voice->active) continue;
        if (voice->stopping != 0) {
            if (++voice->stopping > 2) voice->stopping = 0;
            if (voice->stopping == 2) Audio_StopVoice(voice, true);
            continue;
        }
        if (voice->fadeFrames > 0) FadeStep(voice->gain, voice->gainStep, voice->fadeFrames);
        SoundDevice_SetF(SourceOf(voice), SND_GAIN, EffectiveGain(voice));
    }
    for (auto* list : {&g_Audio.assets, &g_Audio.bufferSounds, &g_Audio.streams})
        for (CAudioSound* sound : *list)
            if (sound) sound->sharedGain.store(sound->gain, std::memory_order_relaxed);
    Audio_EmitterTick();
    Audio_CaptureTick();
    Audio_QueueTick();
    Audio_CheckError("Audio_Tick End");
}
