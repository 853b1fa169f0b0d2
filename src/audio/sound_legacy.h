// The legacy sound layer: whole samples with four sources each, music through the media-command
// layer, and the sound device that both sound engines play through.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class GameDataReader;

struct SoundSample {
    uint32_t buffer = 0;
    uint32_t sources[4] = {};
    int32_t nextSource = 0;
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
};

struct SoundSlot {
    bool inUse = false;
    int32_t kind = 0;               // kind 3 is kept as 1 (music)
    SoundSample* sample = nullptr;  // null for music slots
};

struct CSound {
    int32_t kind = -1;              // 0 normal, 1 background music, 2 3-D, 3 multimedia
    std::string extension;
    std::string fileName;
    std::vector<uint8_t> fileStream;  // the whole file, for sounds added from files
    bool hasFileStream = false;
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t slot = -1;
    const uint8_t* waveData = nullptr;
    uint32_t waveLength = 0;
    int32_t waveIndex = 0;

    ~CSound();
    // False when the file cannot be read (save area first, then the bundle).
    bool LoadFromFile(const char* file, int32_t kind, bool preload);
    // The same with the file's bytes already in hand.
    bool LoadFromData(const char* file, std::vector<uint8_t> bytes, int32_t kind, bool preload);
    void CreateSample();
    // The slot, making the sample first when there is none.
    int32_t GetSample();
    // Frees the sample (its sources and buffer) and gives its slot back for reuse.
    void ReleaseSample();
};

struct SoundHardware {
    float masterVolume = 1.0f;

    void Init();
    void Quit();
    SoundSample* Load(const uint8_t* data, size_t length);
    void Play(SoundSample* sample, bool loop);
    void Stop(SoundSample* sample);
    bool Playing(SoundSample* sample);
    void SetMasterVolume(float volume) { masterVolume = volume; }
    // target null: the music.
    void SetVolume(SoundSample* target, float volume, double timeMs);
    void StopMusic();
    void PlayMP3(const char* name, bool loop);
    void PlayMIDI(const char* name, bool loop);
    void Tick();
};
extern SoundHardware* g_SoundHardware;

// Opens the sound device (unless "-noaudio"), empties the slot table and starts the sound engine.
// When no device opens, one console line says so and everything runs as with "-noaudio".
void Sound_CreateHardware();
bool Sound_Init(GameDataReader& r, uint64_t body, uint32_t length);
bool Wave_Init(GameDataReader& r, uint64_t body, uint32_t length);
bool Sound_Prepare();
void Sound_Clear();
void Sound_DeleteAll();

int32_t Sound_GetCount();
bool Sound_Exists(int32_t id);
CSound* Sound_Get(int32_t id);
const char* Sound_GetName(int32_t id);
int32_t Sound_Find(const char* name);
int32_t Sound_Add(const char* file, int32_t kind, bool preload);
bool Sound_Replace(int32_t id, const char* file, int32_t kind, bool preload);
bool Sound_Delete(int32_t id);
// Sound_Add and Sound_Replace with the file's bytes already read.
int32_t Sound_AddFromData(const char* file, std::vector<uint8_t> bytes, int32_t kind, bool preload);
bool Sound_ReplaceFromData(int32_t id, const char* file, std::vector<uint8_t> bytes, int32_t kind, bool preload);

const SoundSlot* Sound_GetSlot(int32_t slot);
void Sound_Play(const char* fileName, int32_t slot, bool loop);
void Sound_Stop(const char* fileName, int32_t slot);
bool Sound_IsPlaying(const char* fileName, int32_t slot);
void Sound_StopAll();
void Sound_SetVolume(int32_t slot, float volume, double timeMs);
// The file the music of a MIDI sound is played from: the same name with the extension ".mp3".
std::string Sound_MidiMusicName(const char* name);

// Once per frame: the legacy fades, then the sound engine's tick.
void SoundTick();
void Sound_Quit();
void Sound_OnStartUp();
void Sound_OnIniLoaded();
void Sound_OnShutdown();
