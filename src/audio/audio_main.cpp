// Start-up and shutdown of the sound engine, the sound assets read from the game data, the
// sound-id spaces and the library error check.
#include "audio/audio.h"
#include <cstring>
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_queue.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/name_index.h"
#include "world/game_data_reader.h"
#include "world/options_chunk.h"

// Starts and stops the sound engine, turns the game data's chunks into CAudioSound records and
// finds those records by id or name. Audio_WAVs has to follow both Audio_Load and AudioGroup_Load:
// it fills records that already exist and moves every sound to group 0 if the group table is
// empty. Preparing comes after that, since a sound without wave data is skipped. Records are
// counted through `holders` and freed by the last holder. Loader threads work on the asset
// records, so Audio_ClearAssets and Audio_Shutdown destroy the group table before deleting them.
AudioEngine g_Audio;
COggAudio g_OggAudio;
// Speeds up Audio_FindSound over g_Audio.assetNames. Code that changes those names has to call
// Changed() afterwards, or lookups could answer from the old list.
static NameIndex s_assetIndex;

// Returns the code as well as printing it, 0 meaning no error; `where` may be null.
int32_t Audio_CheckError(const char* where)
{
    int code = SoundDevice_GetError();
    if (code != 0) {
        if (where) g_TraceConsole->Output("OpenAL error: %d (%s)\n", code, where);
        else g_TraceConsole->Output("OpenAL error: %d\n", code);
    }
    return code;
}

void Audio_CreateSources(int32_t count)
{
    // Made one by one so that a library that gives fewer leaves a pool of valid names only. No
    // room is set aside for the count asked: a script may ask for billions, the library makes
    // a few hundred at most.
    g_Audio.sources.clear();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t source = 0;
        if (int error = SoundDevice_GenSource(&source)) {
            g_TraceConsole->Output("Error creating audio sources %d\n", error);
            break;
        }
        g_Audio.sources.push_back(source);
    }
    // The limits follow what the library really gave: if 128 sources are asked for and 100 are
    // made, the channel count and the voice limit both become 100.
    g_Audio.channelCount = int32_t(g_Audio.sources.size());
    g_OggAudio.Init(4, g_Audio.channelCount);
    g_Audio.voiceLimit = g_Audio.channelCount;
    Audio_CheckError("Audio_CreateSources");
}

void Audio_Init()
{
    g_Audio.engineOn = g_Options.newAudio;
    // `disabled` wins over the game's option.
    if (g_Audio.disabled) {
        g_Audio.engineOn = false;
        return;
    }
    if (!g_Audio.engineOn) return;
    if (!g_Audio.listener) g_Audio.listener = new CAudioListener();
    // Audio_CreateSources writes the number made back into voiceLimit, so each further start would
    // ask for one more source if Audio_Shutdown did not restore the default.
    Audio_CreateSources(g_Audio.voiceLimit + 1);
    g_Audio.falloffModel = 1;
    SoundDevice_DistanceModel(1);
    CAudioListener& l = *g_Audio.listener;
    l.x = l.y = l.z = 0;
    l.atX = 0, l.atY = 0, l.atZ = 1;
    l.upX = 0, l.upY = 1, l.upZ = 0;
    // The listener outlives the device: after a restart of the runner the gain it kept is
    // given to the device opened again (the frame's push leaves the gain out).
    SoundDevice_ListenerGain(l.gain);
    // Raised only once the listener and the sources exist.
    g_Audio.ready = true;
    Audio_CheckError("Audio_Init");
}

void Audio_DropSound(CAudioSound* sound)
{
    // fetch_sub gives the count before the decrement, so just the caller that sees 1 goes on to
    // delete. With two holders, the first call sees 2 and returns, and the second frees the record
    // and its buffer.
    if (!sound || sound->holders.fetch_sub(1) != 1) return;
    // Both 0 and -1 stand for no buffer, and a buffer name means nothing once the device is
    // closed.
    if (sound->alBuffer > 0 && SoundDevice_IsOpen() && SoundDevice_IsBuffer(uint32_t(sound->alBuffer)))
        SoundDevice_DeleteBuffer(uint32_t(sound->alBuffer));
    delete sound;
}

static void DeleteSound(CAudioSound* sound) { Audio_DropSound(sound); }

static void DeleteSounds(std::vector<CAudioSound*>& list)
{
    // Null entries are allowed, as empty records leave them in the asset list. A sound that
    // someone else still holds survives this and is freed by that holder's own drop.
    for (CAudioSound* sound : list) DeleteSound(sound);
    list.clear();
}

void Audio_ClearAssets()
{
    // A group loader still running prepares these very records: it is waited for first.
    g_AudioGroups.Destroy();
    DeleteSounds(g_Audio.assets);
    g_Audio.assetNames.clear();
    s_assetIndex.Changed();
}

// ---------------------------------------------------------------------------------------------
// Chunks

// Streamed, compressed, decompressed on load, by the kind word.
static void DecodeKind(int32_t kind, CAudioSound* sound)
{
    // For example, 100 becomes 0 (streamed and compressed), 102 becomes 2 (compressed), 103
    // becomes 3 (decompressed on load) and 50 becomes 0. Kind 0 itself becomes 1, which sets none
    // of the flags: a plain wave image.
    if (kind >= 100) kind -= 100;
    else if (kind > 0) kind = 0;   // the older kinds 1 .. 99 all stream
    else kind = 1;
    sound->streamed = kind == 0;
    sound->compressed = kind == 0 || kind == 2;
    sound->decompressOnLoad = kind == 3;
}

bool Audio_Load(GameDataReader& r, uint64_t body, uint32_t length)
{
    g_TraceConsole->Output("Audio_Load()\n");
    int32_t count = r.ListCount(body, 4, body + length);
    if (r.Failed()) return false;
    // Only the sounds: the group table may have been read first.
    DeleteSounds(g_Audio.assets);
    g_Audio.assets.assign(size_t(count), nullptr);
    g_Audio.assetNames.assign(size_t(count), std::nullopt);
    s_assetIndex.Changed();
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        // The slot stays null so that a sound's id remains its position in the chunk's list.
        if (record == 0) continue;
        // The last field read is the 4-byte one at offset 32, hence 36 bytes.
        if (!r.Check(record, 36)) return false;
        const char* name = r.String(r.U32(record));
        const char* file = r.String(r.U32(record + 12));
        if (!r.TakeText(name) || !r.TakeText(file)) return false;
        auto* sound = new CAudioSound();
        sound->fileName = file ? file : "";
        sound->gain = r.F32(record + 20);
        sound->pitch = 1.0f;
        sound->audioIndex = r.I32(record + 32);
        sound->alBuffer = 0;
        sound->length = -1.0f;
        sound->group = r.I32(record + 28);
        DecodeKind(r.I32(record + 4), sound);
        g_Audio.assets[size_t(i)] = sound;
        if (name) g_Audio.assetNames[size_t(i)] = std::string(name);
        s_assetIndex.Changed();
    }
    return !r.Failed();
}

bool Audio_WAVs(GameDataReader& r, uint64_t body, uint32_t length, int32_t group)
{
    g_TraceConsole->Output("Audio_WAVs()\n");
    // The table is walked by sound, not by entry, so several sounds may share one entry through
    // the same audioIndex.
    int32_t count = r.ListCount(body, 4, body + length);
    if (r.Failed()) return false;
    for (CAudioSound* sound : g_Audio.assets) {
        if (!sound) continue;
        if (g_AudioGroups.Empty()) sound->group = 0;
        // The game data fills group 0, and a group file fills just the sounds of its own group.
        if (sound->group != group) continue;
        sound->waveData = Audio_WaveEntry(r, body, count, sound->audioIndex, &sound->waveLength);
    }
    return !r.Failed();
}

// An entry is a 4-byte length followed by that many bytes. The result points into the reader's
// data without a copy, so that memory has to outlive the sound's use of it. A bad index, a zero
// offset or data running past the end gives null and length 0.
const uint8_t* Audio_WaveEntry(GameDataReader& r, uint64_t body, int32_t count, int32_t index, uint32_t* length)
{
    *length = 0;
    if (index < 0 || index >= count) return nullptr;
    uint32_t offset = r.ListEntry(body, index);
    if (offset == 0 || uint64_t(offset) + 4 > r.Size()) return nullptr;
    uint32_t bytes = r.U32(offset);
    // Summed in 64 bits so that a huge length cannot wrap round and pass. An entry at 100 with 50
    // bytes needs a size of at least 154, and its data start at 104.
    if (uint64_t(offset) + 4 + bytes > r.Size()) return nullptr;
    *length = bytes;
    return r.Data() + offset + 4;
}

bool AudioGroup_Load(GameDataReader& r, uint64_t body, uint32_t length)
{
    g_TraceConsole->Output("AudioGroup_Load()\n");
    int32_t count = r.ListCount(body, 4, body + length);
    if (r.Failed()) return false;
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t record = r.ListEntry(body, i);
        const char* name = record ? r.String(r.U32(record)) : nullptr;
        if (!r.TakeText(name)) return false;
        names.push_back(name ? name : "");
    }
    // The old table is replaced only after all names have been read, so a failed read leaves it in
    // place. With a count of 0 the table stays empty, and every sound then counts as group 0.
    g_AudioGroups.Destroy();
    if (count > 0) g_AudioGroups.Create(names);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Prepare

void Audio_PrepareSound(CAudioSound* sound, int32_t group)
{
    if (g_Audio.disabled || !sound || !sound->waveData) return;
    if (g_AudioGroups.Empty()) sound->group = 0;
    else if (sound->group != group) return;
    if (sound->streamed) {
        sound->resolvedPath.clear();
        return;
    }
    if (sound->decompressOnLoad || sound->compressed) {
        // The compressed data are the wave bytes themselves, not a copy. They are set first
        // because DecompressOgg is given nothing but the sound.
        sound->compressedData = sound->waveData;
        sound->compressedSize = int32_t(sound->waveLength);
        if (sound->decompressOnLoad) sound->alBuffer = DecompressOgg(sound);
        return;
    }
    uint32_t buffer = 0;
    std::string alutError;
    if (SoundDevice_BufferFromImage(sound->waveData, sound->waveLength, &buffer, &alutError) != 0) {
        SoundDevice_GetError();   // nothing is printed: the sound simply has no buffer
        return;
    }
    if (SoundDevice_GetError() != 0) return;
    // Reached only when both the conversion and the error check succeed; otherwise alBuffer keeps
    // its earlier value.
    sound->alBuffer = buffer;
}

void Audio_Prepare()
{
    if (!Audio_Active()) return;
    // Counts the sounds of each group first, because CAudioGroupTable::Load refuses a group whose
    // count is 0.
    g_AudioGroups.AssignSounds(g_Audio.assets);
    for (CAudioSound* sound : g_Audio.assets)
        if (sound) Audio_PrepareSound(sound, 0);
}

// ---------------------------------------------------------------------------------------------
// Ids and names

static CAudioSound* At(const std::vector<CAudioSound*>& list, int64_t index)
{
    return index >= 0 && index < int64_t(list.size()) ? list[size_t(index)] : nullptr;
}

// The id ranges are tested in ascending order, so the base constants have to stay in that order.
// AUDIO_QUEUE_BASE + 3, for example, is playQueues[3]. Voice ids give null; Audio_SoundIdOf turns
// them into sound ids first.
CAudioSound* Audio_GetSound(int32_t id)
{
    if (id < 0) return nullptr;
    if (id < AUDIO_BUFFER_SOUND_BASE) return At(g_Audio.assets, id);
    if (id < AUDIO_QUEUE_BASE) return At(g_Audio.bufferSounds, id - AUDIO_BUFFER_SOUND_BASE);
    if (id < AUDIO_STREAM_BASE) return At(g_Audio.playQueues, id - AUDIO_QUEUE_BASE);
    if (id < AUDIO_VOICE_BASE) return At(g_Audio.streams, id - AUDIO_STREAM_BASE);
    return nullptr;
}

int32_t Audio_SoundIdOf(int32_t id)
{
    // Ids below the voice range pass through unchecked, negative ones included.
    if (id < AUDIO_VOICE_BASE) return id;
    CAudioVoice* voice = Audio_FindVoice(id);
    return voice ? voice->soundId : -1;
}

int32_t Audio_FindSound(const char* name)
{
    // The last sound of a name is the one found.
    return s_assetIndex.Find(name, g_Audio.assetNames.size(), [](NameIndex& index) {
        // Runs from the end, so the last sound of a name is put first. The test comes before the
        // decrement, so index 0 is still visited and an empty list is skipped.
        for (size_t i = g_Audio.assetNames.size(); i-- > 0;)
            if (g_Audio.assetNames[i]) index.Put(g_Audio.assetNames[i]->c_str(), int32_t(i));
    });
}

const char* Audio_GetName(int32_t id)
{
    if (!Audio_Active()) return "<undefined>";
    id = Audio_SoundIdOf(id);
    // Only assets have names here: the ids of buffer sounds, queues and streams end up as
    // "<undefined>".
    if (id < 0 || size_t(id) >= g_Audio.assetNames.size() || !g_Audio.assetNames[size_t(id)]) return "<undefined>";
    return g_Audio.assetNames[size_t(id)]->c_str();
}

// Counts slots, including those without a name, for which Audio_GetSoundNameAt returns null.
int32_t Audio_GetSoundCount() { return int32_t(g_Audio.assetNames.size()); }

const char* Audio_GetSoundNameAt(int32_t index)
{
    if (index < 0 || size_t(index) >= g_Audio.assetNames.size() || !g_Audio.assetNames[size_t(index)]) return nullptr;
    return g_Audio.assetNames[size_t(index)]->c_str();
}

bool Audio_Exists(int32_t id)
{
    if (g_Audio.disabled) return false;
    // A voice id exists for as long as it plays, whereas among the sound ids only assets can
    // answer true.
    if (id >= AUDIO_VOICE_BASE) return Audio_IsPlaying(id);
    return id >= 0 && id < AUDIO_BUFFER_SOUND_BASE && At(g_Audio.assets, id) != nullptr;
}

int32_t Audio_GetType(int32_t id)
{
    CAudioSound* sound = g_Audio.disabled ? nullptr : Audio_GetSound(Audio_SoundIdOf(id));
    if (!sound) return -1;
    return sound->streamed ? 1 : 0;
}

int32_t Audio_IsOn() { return Audio_Active() ? 1 : 0; }

// ---------------------------------------------------------------------------------------------
// Shutdown

void Audio_Shutdown()
{
    if (!Audio_Active()) {
        g_Audio.ready = false;
        return;
    }
    // The order matters: voices are stopped, then the streaming side is shut down and the group
    // loaders are waited for, and only then are the sounds they use deleted.
    Audio_StopAll(true);
    g_OggAudio.Shutdown();
    g_AudioGroups.Destroy();
    // Emitter records outlive the shutdown, so their lists are emptied before the voices they
    // point to are deleted.
    for (CAudioEmitter* emitter : g_Audio.emitters)
        if (emitter) emitter->voices.clear();
    for (uint32_t source : g_Audio.sources) {
        // OpenAL refuses to delete a buffer that is still attached to a source, so sources let go
        // of theirs before the sounds are dropped.
        SoundDevice_SetI(source, SND_BUFFER, 0);
        SoundDevice_DeleteSource(source);
    }
    g_Audio.sources.clear();
    DeleteSounds(g_Audio.assets);
    for (CAudioVoice* voice : g_Audio.voices) delete voice;
    g_Audio.voices.clear();
    g_Audio.assetNames.clear();
    s_assetIndex.Changed();
    Audio_FreeQueuesAndStreams();
    // The next start (a restart of the game) makes the same 128 sources again, not one more.
    g_Audio.voiceLimit = AudioEngine().voiceLimit;
    DeleteSounds(g_Audio.bufferSounds);
    DeleteSounds(g_Audio.playQueues);
    DeleteSounds(g_Audio.streams);
    g_Audio.ready = false;
}
