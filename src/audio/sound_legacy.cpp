// The legacy sound layer and the sound device both engines share.
#include "audio/sound_legacy.h"
#include <algorithm>
#include <cstring>
#include "audio/audio.h"
#include "audio/mci.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/memory.h"
#include "core/name_index.h"
#include "files/file_access.h"
#include "net/profiler.h"
#include "world/command_line.h"
#include "world/game_data_reader.h"

// Runs the older sound functions on one SoundHardware object, which also opens and closes the
// device the newer engine plays through. A CSound holds the data of one sound and the number of
// its slot; a slot can hold a decoded SoundSample, which is one buffer with four sources. Play,
// stop and volume calls find the sample through the slot, while music goes by file name to the
// MP3_ functions. Fades are only set up by SetVolume, and SoundTick moves them forward.
// Sound_CreateHardware comes first, then Sound_Init, Wave_Init and Sound_Prepare in that order.
SoundHardware* g_SoundHardware = nullptr;

namespace {

// Set even when no device opens, so that Quit still does its clean-up.
bool s_initialised = false;
std::string s_musicName;       // the music playing now; empty when none
std::string s_musicSoundFile;  // the file name of the sound that started it
float s_musicVolume = 1.0f;
float s_musicFadeStep = 0.0f;
int32_t s_musicFadeFrames = 0;
// Slot numbers are indexes into this list and sounds keep them, so a freed slot is blanked in
// place and reused, not erased.
std::vector<SoundSlot> s_slots;
// Owns the sounds; the index is the sound's id. s_names runs in step with it, and a gap has a null
// pointer here and no name there.
std::vector<CSound*> s_sounds;
std::vector<std::optional<std::string>> s_names;
NameIndex s_index;

// The legacy layer acts only with a device open and "-noaudio" not given.
bool LegacyOn() { return !g_Audio.disabled && g_SoundHardware && SoundDevice_IsOpen(); }

// Reading the error also clears it, so it is not blamed on the next call. AL_INVALID_VALUE prints
// as 0000a003(40963).
void CheckAL()
{
    if (int error = SoundDevice_GetError()) g_TraceConsole->Output("AL Error : %08x(%d)\n", unsigned(error), error);
}

// Takes the first free slot and adds one at the end only when none is free: with 0 and 2 in use
// and 1 free it returns 1. Kind 3 is stored as 1, the kind by which Sound_SetVolume recognises
// music.
int32_t NewSlot(int32_t kind, SoundSample* sample)
{
    SoundSlot slot{true, kind == 3 ? 1 : kind, sample};
    for (size_t i = 0; i < s_slots.size(); ++i) {
        if (!s_slots[i].inUse) {
            s_slots[i] = slot;
            return int32_t(i);
        }
    }
    s_slots.push_back(slot);
    return int32_t(s_slots.size()) - 1;
}

SoundSample* SampleOf(int32_t slot)
{
    return slot >= 0 && size_t(slot) < s_slots.size() && s_slots[size_t(slot)].inUse ? s_slots[size_t(slot)].sample
                                                                                       : nullptr;
}

// AL will not delete a buffer that is still attached to a source, so the sources are stopped,
// detached and deleted first. Needs the device open, and the caller must clear the slot that
// pointed here.
void FreeSample(SoundSample* sample)
{
    for (uint32_t source : sample->sources) {
        SoundDevice_Stop(source);
        SoundDevice_SetI(source, SND_BUFFER, 0);
        SoundDevice_DeleteSource(source);
    }
    SoundDevice_DeleteBuffer(sample->buffer);
    CheckAL();
    delete sample;
}

bool EndsWith(const std::string& text, const char* tail)
{
    size_t n = strlen(tail);
    // The length test comes first because the subtraction would wrap on a text shorter than the
    // tail. Case counts: .MP3 does not match .mp3.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The extension with its dot (".wav"), and the name part, of a path.
std::string ExtensionOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: snd.old/boom has no extension, snd/boom.wav
    // gives .wav.
    return dot != std::string::npos && (slash == std::string::npos || dot > slash) ? path.substr(dot) : std::string();
}

std::string NamePart(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The gain a sample's source gets. The master volume is stored as given, but the device refuses
// a negative gain (and the NaN of an infinite master times a silent sample) and plays on at the
// gain the source last had: such a product is silence.
float SourceGain(float volume, float master)
{
    float gain = volume * master;
    return gain > 0.0f ? gain : 0.0f;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The device

void SoundHardware::Init()
{
    s_initialised = true;
    s_musicName.clear();
    if (!SoundDevice_Open()) {
        // The one silent path: from here on the game runs exactly as with "-noaudio".
        g_TraceConsole->Output("Sound: no audio device could be opened, the game runs without sound\n");
        g_Audio.disabled = true;
    }
}

// Shuts down from the users of the device to the device itself, because their sources and buffers
// need the context while they are being deleted. Before Init, or after an earlier Quit, it does
// nothing.
void SoundHardware::Quit()
{
    if (!s_initialised) return;
    Audio_Shutdown();
    for (SoundSlot& slot : s_slots) {
        if (slot.sample && SoundDevice_IsOpen()) FreeSample(slot.sample);
        else delete slot.sample;
        slot = SoundSlot{};
    }
    s_slots.clear();
    StopMusic();
    // Music devices opened by MCI_command own sources too: they go before the device.
    Mci_CloseAll();
    SoundDevice_Close();
    s_initialised = false;
}

// Decodes a sound file once into a buffer and gives it four sources, so that up to four plays of
// one sound can overlap. The caller owns the sample; null means it could not be made.
SoundSample* SoundHardware::Load(const uint8_t* data, size_t length)
{
    uint32_t buffer = 0;
    std::string text;
    if (int code = SoundDevice_BufferFromImage(data, length, &buffer, &text)) {
        g_TraceConsole->Output("ALUT error on load %08x(%d) : %s\n", unsigned(code), code, text.c_str());
        return nullptr;
    }
    if (int error = SoundDevice_GetError()) {
        g_TraceConsole->Output("AL error on load %08x(%d)\n", unsigned(error), error);
        return nullptr;
    }
    auto* sample = new SoundSample();
    sample->buffer = buffer;
    int made = 0;
    for (uint32_t& source : sample->sources) {
        if (SoundDevice_GenSource(&source) != 0) break;
        SoundDevice_SetI(source, SND_BUFFER, int(buffer));
        CheckAL();
        ++made;
    }
    if (made < 4) {
        // A sample with fewer than four sources would play on names that do not exist.
        for (int i = 0; i < made; ++i) SoundDevice_DeleteSource(sample->sources[i]);
        SoundDevice_DeleteBuffer(buffer);
        SoundDevice_GetError();
        delete sample;
        return nullptr;
    }
    return sample;
}

// Takes the four sources in turn: 0, 1, 2, 3, then 0 again, so a fifth play in quick succession
// restarts the oldest.
void SoundHardware::Play(SoundSample* sample, bool loop)
{
    uint32_t source = sample->sources[sample->nextSource];
    sample->nextSource = (sample->nextSource + 1) % 4;
    // Set on each play because Tick updates only sources that are playing; an idle one may hold an
    // old gain.
    SoundDevice_SetF(source, SND_GAIN, SourceGain(sample->volume, masterVolume));
    CheckAL();
    SoundDevice_SetI(source, SND_LOOPING, loop ? 1 : 0);
    CheckAL();
    SoundDevice_Play(source);
    CheckAL();
}

void SoundHardware::Stop(SoundSample* sample)
{
    for (uint32_t source : sample->sources) {
        SoundDevice_Stop(source);
        CheckAL();
    }
}

bool SoundHardware::Playing(SoundSample* sample)
{
    for (uint32_t source : sample->sources)
        if (SoundDevice_State(source) == SOURCE_PLAYING) return true;
    return false;
}

// Sets up a linear fade that Tick then carries out one step per call; a null target means the
// music. Going from 1.0 to 0.25 in 30 frames gives a step of -0.025. A second call replaces a fade
// still running and starts from the volume reached so far.
void SoundHardware::SetVolume(SoundSample* target, float volume, double timeMs)
{
    int32_t frames = Audio_FadeFrames(timeMs);
    if (!target) {
        s_musicFadeStep = (volume - s_musicVolume) / float(frames);
        s_musicFadeFrames = frames;
        return;
    }
    target->fadeStep = (volume - target->volume) / float(frames);
    target->fadeFrames = frames;
}

void SoundHardware::StopMusic()
{
    s_musicName.clear();
    MP3_Stop();
}

void SoundHardware::PlayMP3(const char* name, bool loop)
{
    if (!s_musicName.empty()) StopMusic();
    s_musicName = name ? name : "";
    MP3_Play(s_musicName.c_str(), loop);
}

// MIDI files are played as an MP3 of the same name: songs/theme.mid becomes songs/theme.mp3. In
// v1.2/theme the dot belongs to the folder, so .mp3 is added at the end.
std::string Sound_MidiMusicName(const char* name)
{
    std::string text = name ? name : "";
    size_t dot = text.find_last_of('.');
    size_t slash = text.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return text + ".mp3";
    return text.substr(0, dot) + ".mp3";
}

void SoundHardware::PlayMIDI(const char* name, bool loop)
{
    if (!s_musicName.empty()) StopMusic();
    s_musicName = Sound_MidiMusicName(name);
    MP3_Play(s_musicName.c_str(), loop);
}

void SoundHardware::Tick()
{
    Audio_CheckError("SoundHardware::Tick");
    for (SoundSlot& slot : s_slots) {
        SoundSample* sample = slot.inUse ? slot.sample : nullptr;
        if (!sample || sample->fadeFrames <= 0) continue;
        sample->volume = std::clamp(sample->volume + sample->fadeStep, 0.0f, 1.0f);
        sample->fadeFrames -= 1;
        for (uint32_t source : sample->sources)
            if (SoundDevice_State(source) == SOURCE_PLAYING)
                SoundDevice_SetF(source, SND_GAIN, SourceGain(sample->volume, masterVolume));
    }
    if (s_musicFadeFrames > 0) {
        s_musicFadeFrames -= 1;
        s_musicVolume += s_musicFadeStep;
        MP3_SetVolume(s_musicVolume);
    }
}

// The command-line value goes into disabled first, since Init sets it to true when no device
// opens. The object is made even with -noaudio, and Audio_Init runs in either case.
void Sound_CreateHardware()
{
    g_Audio.disabled = g_CommandLine.noAudio;
    if (!g_SoundHardware) g_SoundHardware = new SoundHardware();
    g_SoundHardware->masterVolume = 1.0f;
    if (!g_Audio.disabled) g_SoundHardware->Init();
    s_slots.clear();
    Audio_Init();
}

// Drives both engines, so the newer one is not ticked either while the device is closed or sound
// is disabled.
void SoundTick()
{
    if (!LegacyOn()) return;
    ProfilerScope section(PROFILE_ENGINE, PROF_SOUND_TICK);
    g_SoundHardware->Tick();
    Audio_Tick();
}

void Sound_Quit()
{
    if (g_SoundHardware) g_SoundHardware->Quit();
}

// The named-constant lookup finds sounds of both engines by name from the start.
void Sound_OnStartUp()
{
    Constant_SetAssetLookup(ASSET_SOUND, Sound_Find);
    Constant_SetAssetLookup(ASSET_AUDIO, Audio_FindSound);
}
void Sound_OnIniLoaded() {}
void Sound_OnShutdown() {}

// ---------------------------------------------------------------------------------------------
// Sounds

CSound::~CSound() { ReleaseSample(); }

void CSound::ReleaseSample()
{
    // Quit empties the slot list while sounds may still hold their numbers, so a number can lie
    // past its end.
    if (slot < 0 || size_t(slot) >= s_slots.size()) {
        slot = -1;
        return;
    }
    SoundSlot& entry = s_slots[size_t(slot)];
    if (entry.sample) {
        if (SoundDevice_IsOpen()) FreeSample(entry.sample);
        else delete entry.sample;
    }
    entry = SoundSlot{};
    slot = -1;
}

// Builds the slot for this sound, dropping the one it had. Kind 3, and an .mp3 of nonzero kind,
// get a slot without a sample, since music plays by file name. The others decode the file's bytes
// if the sound has them; otherwise kinds 0 and 2 decode the wave from the game data.
void CSound::CreateSample()
{
    if (!LegacyOn()) return;
    ReleaseSample();
    if (kind != 0 && extension.compare(0, 4, ".mp3") == 0) {
        slot = NewSlot(kind, nullptr);
    } else if (kind >= 0 && kind <= 2) {
        if (!waveData && !hasFileStream) return;
        SoundSample* sample = nullptr;
        if (hasFileStream) sample = g_SoundHardware->Load(fileStream.data(), fileStream.size());
        else if (kind != 1) sample = g_SoundHardware->Load(waveData, waveLength);
        // The slot is taken even when decoding gave null; GetSample then finds a slot and does not
        // decode again.
        slot = NewSlot(kind, sample);
    } else if (kind == 3) {
        slot = NewSlot(1, nullptr);
    }
    if (slot >= 0) Sound_SetVolume(slot, float(volume), 0);
}

int32_t CSound::GetSample()
{
    if (slot < 0) CreateSample();
    return slot;
}

// Takes over the file's bytes and keeps them, so the sample can be built again later. From
// snd/boom.wav it stores the extension .wav and the name boom.wav, whose ending Sound_Play tests
// for music.
bool CSound::LoadFromData(const char* file, std::vector<uint8_t> bytes, int32_t newKind, bool newPreload)
{
    std::string path = file ? file : "";
    extension = ExtensionOf(path);
    fileName = NamePart(path);
    fileStream = std::move(bytes);
    hasFileStream = true;
    kind = newKind;
    preload = newPreload;
    if (preload) CreateSample();
    return true;
}

bool CSound::LoadFromFile(const char* file, int32_t newKind, bool newPreload)
{
    if (!file) return false;
    int64_t size = 0;
    // The save area is tried first, so a file there hides one of the same name in the bundle.
    uint8_t* data = LoadSave_ReadSaveFile(file, &size);
    if (!data) data = LoadSave_ReadBundleFile(file, &size);
    if (!data) return false;
    std::vector<uint8_t> bytes(data, data + (size > 0 ? size : 0));
    MemFree(data);
    return LoadFromData(file, std::move(bytes), newKind, newPreload);
}

bool Sound_Init(GameDataReader& r, uint64_t body, uint32_t length)
{
    g_TraceConsole->Output("Sound_Init()\n");
    // The count is checked before Sound_Clear, so a broken list leaves the present sounds alone.
    int32_t count = r.ListCount(body, 4, body + length);
    if (r.Failed()) return false;
    Sound_Clear();
    s_sounds.assign(size_t(count), nullptr);
    s_names.assign(size_t(count), std::nullopt);
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        // A zero entry keeps its place as a gap, so the ids after it still match the file.
        if (record == 0) continue;
        if (!r.Check(record, 36)) return false;
        const char* name = r.String(r.U32(record));
        const char* extension = r.String(r.U32(record + 8));
        const char* file = r.String(r.U32(record + 12));
        if (!r.TakeText(name) || !r.TakeText(extension) || !r.TakeText(file)) return false;
        auto* sound = new CSound();
        sound->kind = r.I32(record + 4);
        sound->extension = extension ? extension : "";
        sound->fileName = file ? file : "";
        sound->effects = r.I32(record + 16);
        sound->volume = r.F32(record + 20);
        sound->pan = r.F32(record + 24);
        sound->preload = r.I32(record + 28) != 0;
        sound->waveIndex = r.I32(record + 32);
        s_sounds[size_t(i)] = sound;
        if (name) s_names[size_t(i)] = std::string(name);
        s_index.Changed();
    }
    return !r.Failed();
}

// Has to follow Sound_Init, whose waveIndex it looks up, and precede Sound_Prepare, as
// CreateSample gives up on a sampled sound without data.
bool Wave_Init(GameDataReader& r, uint64_t body, uint32_t length)
{
    g_TraceConsole->Output("Wave_Init()\n");
    int32_t count = r.ListCount(body, 4, body + length);
    if (r.Failed()) return false;
    for (CSound* sound : s_sounds)
        if (sound) sound->waveData = Audio_WaveEntry(r, body, count, sound->waveIndex, &sound->waveLength);
    return !r.Failed();
}

bool Sound_Prepare()
{
    for (CSound* sound : s_sounds)
        if (sound && sound->preload) sound->CreateSample();
    return true;
}

void Sound_Clear()
{
    for (CSound* sound : s_sounds) delete sound;
    s_sounds.clear();
    s_names.clear();
    s_index.Changed();
}

void Sound_DeleteAll() { Sound_Clear(); }

int32_t Sound_GetCount() { return int32_t(s_sounds.size()); }

CSound* Sound_Get(int32_t id) { return id >= 0 && size_t(id) < s_sounds.size() ? s_sounds[size_t(id)] : nullptr; }

bool Sound_Exists(int32_t id) { return Sound_Get(id) != nullptr; }

const char* Sound_GetName(int32_t id)
{
    if (id < 0 || size_t(id) >= s_names.size() || !s_names[size_t(id)] || !s_sounds[size_t(id)]) return "<undefined>";
    return s_names[size_t(id)]->c_str();
}

int32_t Sound_Find(const char* name)
{
    return s_index.Find(name, s_names.size(), [](NameIndex& index) {
        for (size_t i = 0; i < s_names.size(); ++i)
            if (s_names[i]) index.Put(s_names[i]->c_str(), int32_t(i));
    });
}

int32_t Sound_AddFromData(const char* file, std::vector<uint8_t> bytes, int32_t kind, bool preload)
{
    if (g_Audio.disabled) return -1;
    s_names.push_back(std::string(file ? file : ""));
    s_index.Appended(s_names.back()->c_str(), int32_t(s_names.size() - 1));
    auto* sound = new CSound();
    s_sounds.push_back(sound);
    return sound->LoadFromData(file, std::move(bytes), kind, preload) ? int32_t(s_sounds.size()) - 1 : -1;
}

int32_t Sound_Add(const char* file, int32_t kind, bool preload)
{
    if (g_Audio.disabled) return -1;
    s_names.push_back(std::string(file ? file : ""));
    s_index.Appended(s_names.back()->c_str(), int32_t(s_names.size() - 1));
    auto* sound = new CSound();
    s_sounds.push_back(sound);
    return sound->LoadFromFile(file, kind, preload) ? int32_t(s_sounds.size()) - 1 : -1;
}

// The old sound goes (its sample and slot with it) before the new one takes its place.
static CSound* FreshSoundAt(int32_t id)
{
    delete s_sounds[size_t(id)];
    s_sounds[size_t(id)] = new CSound();
    return s_sounds[size_t(id)];
}

bool Sound_ReplaceFromData(int32_t id, const char* file, std::vector<uint8_t> bytes, int32_t kind, bool preload)
{
    if (g_Audio.disabled || id < 0 || size_t(id) >= s_sounds.size()) return false;
    return FreshSoundAt(id)->LoadFromData(file, std::move(bytes), kind, preload);
}

bool Sound_Replace(int32_t id, const char* file, int32_t kind, bool preload)
{
    if (g_Audio.disabled || id < 0 || size_t(id) >= s_sounds.size()) return false;
    return FreshSoundAt(id)->LoadFromFile(file, kind, preload);
}

// Blanks the entry instead of erasing it, so the other ids stay valid: deleting 1 of 3 sounds
// leaves Sound_GetCount at 3.
bool Sound_Delete(int32_t id)
{
    if (g_Audio.disabled || !Sound_Get(id)) return false;
    delete s_sounds[size_t(id)];
    s_sounds[size_t(id)] = nullptr;
    s_names[size_t(id)].reset();
    s_index.Changed();
    return true;
}

// ---------------------------------------------------------------------------------------------
// Playing

const SoundSlot* Sound_GetSlot(int32_t slot)
{
    return slot >= 0 && size_t(slot) < s_slots.size() ? &s_slots[size_t(slot)] : nullptr;
}

// The ending of the file name picks the path: music for .mp3, .mid and .midi, otherwise the sample
// in the slot, if it has one. s_musicSoundFile keeps the sound's own name because PlayMIDI changes
// the ending, and Sound_Stop compares against it.
void Sound_Play(const char* fileName, int32_t slot, bool loop)
{
    if (!LegacyOn()) return;
    std::string name = fileName ? fileName : "";
    if (EndsWith(name, ".mp3")) {
        s_musicSoundFile = name;
        g_SoundHardware->PlayMP3(name.c_str(), loop);
    } else if (EndsWith(name, ".mid") || EndsWith(name, ".midi")) {
        s_musicSoundFile = name;
        g_SoundHardware->PlayMIDI(name.c_str(), loop);
    } else if (SoundSample* sample = SampleOf(slot)) {
        g_SoundHardware->Play(sample, loop);
    }
}

void Sound_Stop(const char* fileName, int32_t slot)
{
    if (!LegacyOn()) return;
    // The empty test keeps a sound without a file name from matching when no music was started.
    if (fileName && !s_musicSoundFile.empty() && s_musicSoundFile == fileName) {
        g_SoundHardware->StopMusic();
        s_musicSoundFile.clear();
    } else if (SoundSample* sample = SampleOf(slot)) {
        g_SoundHardware->Stop(sample);
    }
}

bool Sound_IsPlaying(const char* fileName, int32_t slot)
{
    if (!LegacyOn()) return false;
    if (fileName && !s_musicSoundFile.empty() && s_musicSoundFile == fileName) return MP3_IsPlaying();
    SoundSample* sample = SampleOf(slot);
    return sample && g_SoundHardware->Playing(sample);
}

void Sound_StopAll()
{
    if (!LegacyOn()) return;
    for (SoundSlot& slot : s_slots)
        if (slot.inUse && slot.sample) g_SoundHardware->Stop(slot.sample);
    g_SoundHardware->StopMusic();
}

void Sound_SetVolume(int32_t slot, float volume, double timeMs)
{
    if (!LegacyOn()) return;
    const SoundSlot* entry = Sound_GetSlot(slot);
    if (!entry || !entry->inUse) return;
    // Kind 1 is music, and one fade serves it whichever slot asked.
    if (entry->kind == 1) g_SoundHardware->SetVolume(nullptr, volume, timeMs);
    else if (entry->sample) g_SoundHardware->SetVolume(entry->sample, volume, timeMs);
}
