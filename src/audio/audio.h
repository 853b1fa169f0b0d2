// The sound engine: sound assets from the game data, voices over a fixed pool of sources with
// priorities and fades, emitters and the listener. One engine state for the process.
//
// Sound ids share one integer space: assets 0 .. N-1, buffer sounds 100000 + i, play queues
// 200000 .. 299999, streams 300000 .. 399999, and playing voices from 400000 up (the first
// voice is 400001; voice ids are never reused).
#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class GameDataReader;
struct CAudioEmitter;
struct CAudioVoice;

constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_VOICE_BASE = 400000;
// Whether a sound id names a play queue.
inline bool Audio_IsQueueId(int32_t id) { return id >= AUDIO_QUEUE_BASE && id < AUDIO_STREAM_BASE; }

struct CAudioSound {
    std::string fileName;
    float gain = 1.0f;
    float pitch = 1.0f;
    const uint8_t* waveData = nullptr;   // the sound-file image of its AUDO entry; null when none
    uint32_t waveLength = 0;
    int32_t bufferIndex = -1;            // buffer sounds: the buffer they were made from
    int32_t audioIndex = 0;              // into the AUDO table
    int64_t alBuffer = -1;               // -1 new, 0 none yet, else the library's buffer
    float gainStep = 0.0f;
    int32_t fadeFrames = 0;
    bool streamed = false;
    bool compressed = false;
    bool decompressOnLoad = false;
    const uint8_t* compressedData = nullptr;
    int32_t compressedSize = 0;
    std::string resolvedPath;
    float length = 0.0f;                 // seconds; below 0 until measured
    int32_t sampleRate = 0;
    int32_t channels = 1;
    int64_t totalSamples = 0;
    float startPosition = 0.0f;
    int32_t group = 0;
    int32_t dataFormat = 0;
    int32_t channelLayout = 0;
    CAudioVoice* queueVoice = nullptr;
    bool isPlayQueue = false;
    // The gain the streaming workers read (published by the main thread every frame).
    std::atomic<float> sharedGain{1.0f};
    // One for the list that owns the record, one more for every worker request that names it:
    // the record is deleted when the last holder lets go (Audio_DropSound).
    std::atomic<int32_t> holders{1};

    // Played by the streaming workers rather than from one buffer.
    bool IsOgg() const { return streamed || compressed; }
};

struct CAudioVoice {
    bool loop = false;
    bool active = false;
    int32_t stopping = 0;      // soft stop: 0 none, 1 requested, 2 done
    bool isOgg = false;
    bool stopped = false;      // a hard stop was issued and not yet released
    int32_t sourceIndex = -1;  // equals its place in the voice list
    int32_t voiceId = 0;
    int32_t soundId = 0;
    float priority = 1.0f;
    float pitch = 1.0f;
    float gain = 1.0f;
    float gainStep = 0.0f;
    int32_t fadeFrames = 0;
    int32_t listenerMask = 1;
    CAudioEmitter* emitter = nullptr;
};

struct CAudioEmitter {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float falloffReference = 100.0f;
    float falloffMaximum = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    std::vector<CAudioVoice*> voices;   // a slot may be null

    void AddVoice(CAudioVoice* voice);
    void RemoveVoice(CAudioVoice* voice);
};

struct CAudioListener {
    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    float atX = 0, atY = 0, atZ = -1;
    float upX = 0, upY = 1, upZ = 0;
    float gain = 1.0f;
};

struct AudioEngine {
    bool engineOn = false;     // the game's options chose this engine; cleared when disabled
    bool disabled = false;     // "-noaudio", or no sound device opened
    bool ready = false;        // between Audio_Init and Audio_Shutdown
    CAudioListener* listener = nullptr;
    std::vector<uint32_t> sources;
    int32_t channelCount = 128;
    int32_t voiceLimit = 127;
    std::vector<CAudioVoice*> voices;
    std::vector<CAudioEmitter*> emitters;
    std::vector<CAudioSound*> assets;
    std::vector<CAudioSound*> bufferSounds;
    std::vector<CAudioSound*> playQueues;
    std::vector<CAudioSound*> streams;
    std::vector<std::optional<std::string>> assetNames;
    int32_t nextVoiceId = AUDIO_VOICE_BASE + 1;
    int32_t defaultListenerMask = 1;
    float defaultMaxDistance = 100000.0f;
    int32_t falloffModel = 1;
};
extern AudioEngine g_Audio;

// Whether the engine acts: on, ready, and not disabled.
inline bool Audio_Active() { return g_Audio.engineOn && g_Audio.ready && !g_Audio.disabled; }

// A worker's hold on a sound record, and the matching release; the owner's release is the
// last one when no worker holds the record any more, and only then is it deleted.
inline void Audio_HoldSound(CAudioSound* sound) { sound->holders.fetch_add(1); }
void Audio_DropSound(CAudioSound* sound);

// Start-up, chunks and assets
void Audio_Init();
void Audio_CreateSources(int32_t count);
bool Audio_Load(GameDataReader& r, uint64_t body, uint32_t length);
// Entry offsets are relative to the start of the reader's file (the game data or a group file).
bool Audio_WAVs(GameDataReader& r, uint64_t body, uint32_t length, int32_t group);
bool AudioGroup_Load(GameDataReader& r, uint64_t body, uint32_t length);
// The sound image of entry `index` of an AUDO table with `count` entries; null (a missing entry)
// for an index outside the table, an offset of 0, or an image that does not lie wholly inside
// the reader's file.
const uint8_t* Audio_WaveEntry(GameDataReader& r, uint64_t body, int32_t count, int32_t index, uint32_t* length);
void Audio_Prepare();
void Audio_PrepareSound(CAudioSound* sound, int32_t group);
CAudioSound* Audio_GetSound(int32_t id);
// A sound id as it is, a live voice's id as the id of the sound it plays, -1 for another voice id.
int32_t Audio_SoundIdOf(int32_t id);
int32_t Audio_FindSound(const char* name);
const char* Audio_GetName(int32_t id);
int32_t Audio_GetSoundCount();
const char* Audio_GetSoundNameAt(int32_t index);
bool Audio_Exists(int32_t id);
int32_t Audio_GetType(int32_t id);
int32_t Audio_IsOn();
int32_t Audio_CheckError(const char* where);
void Audio_Shutdown();
// Empties the asset tables (the game data they point into is going away).
void Audio_ClearAssets();

// Voices
inline bool Audio_VoiceHasSource(const CAudioVoice* voice)
{
    return voice->sourceIndex >= 0 && size_t(voice->sourceIndex) < g_Audio.sources.size();
}
inline uint32_t Audio_VoiceSource(const CAudioVoice* voice) { return g_Audio.sources[size_t(voice->sourceIndex)]; }
// Playing or paused: active and (Ogg, or its source is playing or paused).
bool Audio_VoicePlaying(const CAudioVoice* voice);
CAudioVoice* Audio_TakeVoice(int32_t soundId, float priority);
bool Audio_StartVoice(CAudioSound* sound, CAudioVoice* voice);
int32_t Audio_PlaySimpleSound(int32_t soundId, float priority, double loop);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffRef, float falloffMax,
                          float falloffFactor, double loop, float priority);
int32_t Audio_PlaySound(int32_t emitter, int32_t soundId, double loop, float priority);
CAudioVoice* Audio_FindVoice(int32_t voiceId);
// The id for a voice being started: after the largest the count starts again above the voice
// base, passing over the ids of voices still active.
int32_t Audio_TakeVoiceId();
void Audio_StopVoice(CAudioVoice* voice, bool immediately);
void Audio_ReleaseVoice(CAudioVoice* voice);
void Audio_StopSound(int32_t id);
void Audio_StopAll(bool immediately);
void Audio_StopGroup(int32_t group);
void Audio_PauseVoice(CAudioVoice* voice);
void Audio_ResumeVoice(CAudioVoice* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
void Audio_SoundGain(int32_t id, float gain, double timeMs);
float Audio_GetGain(int32_t id);
void Audio_SoundPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
int32_t Audio_GetListenerMask(int32_t voiceId);
void Audio_SetListenerMask(int32_t voiceId, int32_t mask);
void Audio_SetTrackPos(int32_t id, float seconds);
float Audio_GetTrackPos(int32_t id);
float Audio_GetLength(int32_t id);
void Audio_SetChannelCount(int32_t count);
void Audio_Tick();
void Audio_DebugDraw();
// Frames a fade of timeMs lasts at the current room's speed (30 without a room); at least 1.
int32_t Audio_FadeFrames(double timeMs);

// Listener
void Audio_ListenerPosition(int32_t index, float x, float y, float z);
void Audio_ListenerVelocity(int32_t index, float x, float y, float z);
void Audio_ListenerOrientation(int32_t index, float atX, float atY, float atZ, float upX, float upY, float upZ);
int32_t Audio_ListenerGetData(int32_t index);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);
void Audio_SetFalloffModel(int32_t model);
int32_t Audio_GetListenerInfo(int32_t index);
int32_t Audio_GetListenerCount();
int32_t Audio_GetDefaultListenerMask();
void Audio_SetDefaultListenerMask(int32_t mask);
void Audio_ListenerTick();

// Emitters
int32_t Audio_EmitterCreate();
void Audio_EmitterFree(int32_t index);
bool Audio_EmitterExists(int32_t index);
CAudioEmitter* Audio_GetEmitter(int32_t index);
void Audio_EmitterPosition(int32_t index, float x, float y, float z);
void Audio_EmitterVelocity(int32_t index, float x, float y, float z);
void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_EmitterGain(int32_t index, float gain);
void Audio_EmitterPitch(int32_t index, float pitch);
void Audio_EmitterSetListenerMask(int32_t index, int32_t mask);
float Audio_EmitterGetGain(int32_t index);
float Audio_EmitterGetPitch(int32_t index);
float Audio_EmitterGetX(int32_t index);
float Audio_EmitterGetY(int32_t index);
float Audio_EmitterGetZ(int32_t index);
float Audio_EmitterGetVX(int32_t index);
float Audio_EmitterGetVY(int32_t index);
float Audio_EmitterGetVZ(int32_t index);
int32_t Audio_EmitterGetListenerMask(int32_t index);
// Per-frame pass: positions to playing voices, stopped voices dropped.
void Audio_EmitterTick();
