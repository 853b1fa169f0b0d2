// The audio-group table as the game data declares it, the group queries the voice code and the
// prepare pass use, and the loading and unloading of "audiogroup%d.dat" files.
#include "audio/audio_group.h"
#include <cstring>
#include <system_error>
#include "audio/audio.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/ds_map.h"
#include "core/memory.h"
#include "files/async_events.h"
#include "files/file_access.h"
#include "world/game_data_reader.h"

CAudioGroupTable g_AudioGroups;

void CAudioGroupTable::Create(const std::vector<std::string>& names)
{
    groups_.clear();
    groups_.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        groups_[i].id = int32_t(i);
        groups_[i].name = names[i];
    }
}

void CAudioGroupTable::AssignSounds(const std::vector<CAudioSound*>& assets)
{
    if (Empty()) return;
    for (CAudioGroup& group : groups_) {
        group.soundCount = group.fillCount = 0;
        group.sounds.clear();
    }
    for (CAudioSound* sound : assets)
        if (sound && Contains(sound->group)) ++groups_[size_t(sound->group)].soundCount;
    for (CAudioSound* sound : assets) {
        if (!sound || !Contains(sound->group)) continue;
        CAudioGroup& group = groups_[size_t(sound->group)];
        if (group.fillCount < group.soundCount) {
            group.sounds.push_back(sound);
            ++group.fillCount;
        }
    }
}

bool CAudioGroupTable::IsLoaded(int32_t index) const
{
    if (index == 0) return true;
    return Contains(index) && groups_[size_t(index)].state == 2;
}

double CAudioGroupTable::GetProgress(int32_t index) const
{
    if (index == 0) return 100.0;
    if (!Contains(index)) return 0.0;
    const CAudioGroup& group = groups_[size_t(index)];
    if (group.state == 2) return 100.0;
    if (group.state != 1) return 0.0;
    std::lock_guard<std::mutex> hold(*group.progressLock);
    return double(group.percent);
}

const char* CAudioGroupTable::GetName(int32_t index) const
{
    return Contains(index) ? groups_[size_t(index)].name.c_str() : "<undefined>";
}

void CAudioGroupTable::Destroy()
{
    // Every loader is waited for before the sounds and images it writes go away.
    for (CAudioGroup& group : groups_) group.JoinLoader();
    groups_.clear();
}

void Audio_GroupSetGain(int32_t group, float gain, double timeMs)
{
    for (size_t i = 0; i < g_Audio.assets.size(); ++i)
        if (g_Audio.assets[i] && g_Audio.assets[i]->group == group) Audio_SoundGain(int32_t(i), gain, timeMs);
}

// ---------------------------------------------------------------------------------------------
// Group files and their loader

void (*g_AudioGroupLoadStep)(int32_t group, int32_t percent) = nullptr;

CAudioGroup::CAudioGroup(CAudioGroup&& other) noexcept { *this = std::move(other); }

CAudioGroup& CAudioGroup::operator=(CAudioGroup&& other) noexcept
{
    JoinLoader();
    other.JoinLoader();
    state = other.state;
    id = other.id;
    soundCount = other.soundCount;
    fillCount = other.fillCount;
    loadedCount = other.loadedCount;
    percent = other.percent;
    fileImage = std::move(other.fileImage);
    name = std::move(other.name);
    sounds = std::move(other.sounds);
    return *this;
}

CAudioGroup::~CAudioGroup() { JoinLoader(); }

void CAudioGroup::JoinLoader()
{
    if (loader.joinable()) loader.join();
    loading = false;
}

static const char* const kGroupStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

void CAudioGroupTable::SetState(CAudioGroup& group, int32_t state)
{
    if (group.state == state) return;
    group.state = state;
    g_TraceConsole->Output("Audio group %d -> %s\n", group.id, kGroupStateNames[state]);
}

namespace {

uint32_t ReadU32(const std::vector<uint8_t>& b, uint64_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// A group file is outside input: the FORM length, the AUDO chunk and every entry of its table
// must lie inside the file.
bool GroupFileIsWellFormed(const std::vector<uint8_t>& b)
{
    uint64_t size = b.size();
    if (size < 20 || memcmp(b.data(), "FORM", 4) != 0 || memcmp(b.data() + 8, "AUDO", 4) != 0) return false;
    uint64_t formLength = ReadU32(b, 4), chunkLength = ReadU32(b, 12);
    if (chunkLength == 0 || 8 + formLength > size || 16 + chunkLength > 8 + formLength) return false;
    uint64_t count = ReadU32(b, 16);
    if (4 + count * 4 > chunkLength) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t offset = ReadU32(b, 20 + 4 * i);
        if (offset == 0) continue;
        if (offset + 4 > size || offset + 4 + ReadU32(b, offset) > size) return false;
    }
    return true;
}

void LoadGroupSounds(CAudioGroup* group)
{
    for (CAudioSound* sound : g_Audio.assets) {
        if (!sound || sound->group != group->id) continue;
        Audio_PrepareSound(sound, group->id);
        int32_t percent;
        {
            std::lock_guard<std::mutex> hold(*group->progressLock);
            group->loadedCount += 1;
            group->percent = group->soundCount > 0 ? group->loadedCount * 100 / group->soundCount : 100;
            percent = group->percent;
        }
        if (g_AudioGroupLoadStep) g_AudioGroupLoadStep(group->id, percent);
    }
    group->loading = false;
}

// Forgets everything a sound took from its group's file (the file image is going away).
void ForgetGroupData(CAudioSound* sound)
{
    if (sound->alBuffer > 0 && SoundDevice_IsBuffer(uint32_t(sound->alBuffer)))
        SoundDevice_DeleteBuffer(uint32_t(sound->alBuffer));
    sound->alBuffer = -1;
    sound->waveData = nullptr;
    sound->waveLength = 0;
    if (!sound->streamed) {
        sound->compressedData = nullptr;
        sound->compressedSize = 0;
        sound->length = -1.0f;
        sound->sampleRate = 0;
    }
}

}  // namespace

bool CAudioGroupTable::Load(int32_t index)
{
    if (index == 0 || !Contains(index)) return false;
    CAudioGroup& group = groups_[size_t(index)];
    if (group.soundCount == 0 || group.state != 0) return false;
    char name[128];
    snprintf(name, sizeof name, "audiogroup%d.dat", index);
    std::vector<uint8_t> image;
    // Straight into the group's image: group files run to GiBs.
    if (!LoadSave_ReadBundleFileInto(name, image)) {
        g_TraceConsole->Output("Failed to load %s\n", name);
        return false;
    }
    if (!GroupFileIsWellFormed(image)) {
        g_TraceConsole->Output("Format error loading %s\n", name);
        return false;
    }
    group.JoinLoader();
    group.fileImage = std::move(image);
    SetState(group, 1);
    {
        std::lock_guard<std::mutex> hold(*group.progressLock);
        group.loadedCount = 0;
        group.percent = 0;
    }
    GameDataReader reader(group.fileImage.data(), group.fileImage.size());
    Audio_WAVs(reader, 16, ReadU32(group.fileImage, 12), index);
    group.loading = true;
    CAudioGroup* target = &group;
    try {
        group.loader = std::thread([target] { LoadGroupSounds(target); });
    } catch (const std::system_error& e) {
        // No thread to spare: the sounds are prepared here, and the group is loaded on return.
        g_TraceConsole->Output("Error %d creating audio group loader thread\n", e.code().value());
        LoadGroupSounds(target);
    }
    return true;
}

bool CAudioGroupTable::Unload(int32_t index)
{
    if (index == 0 || !Contains(index)) return false;
    CAudioGroup& group = groups_[size_t(index)];
    if (group.state != 2) return false;
    SetState(group, 3);
    Audio_StopGroup(index);
    return true;
}

static bool GroupHasActiveVoice(int32_t index)
{
    for (CAudioVoice* voice : g_Audio.voices) {
        if (!voice->active) continue;
        CAudioSound* sound = Audio_GetSound(voice->soundId);
        if (sound && sound->group == index) return true;
    }
    return false;
}

// Whether a streaming worker still reads one of the group's sounds: a voice's channel until it
// has closed its stream (a frame or so after the voice stopped), a sync group's channel until
// the group lets go of it (the sound ended, was replaced, or the sync group was destroyed).
static bool GroupSoundInWorkerUse(const CAudioGroup& group)
{
    for (CAudioSound* sound : group.sounds)
        if (sound && sound->holders.load() > 1) return true;
    return false;
}

void CAudioGroupTable::Tick()
{
    for (size_t i = 1; i < groups_.size(); ++i) {
        CAudioGroup& group = groups_[i];
        if (group.state == 3 && !GroupHasActiveVoice(int32_t(i)) && !GroupSoundInWorkerUse(group)) {
            for (CAudioSound* sound : group.sounds) ForgetGroupData(sound);
            group.fileImage.clear();
            group.fileImage.shrink_to_fit();
            SetState(group, 0);
        } else if (group.state == 1 && !group.loading) {
            group.JoinLoader();
            SetState(group, 2);
            int32_t map = DsMap_Create();
            DsMap_AddString(map, "type", "audiogroup_load");
            DsMap_AddReal(map, "group_id", double(group.id));
            Async_PostEvent(map, ASYNC_EVENT_AUDIO_GROUP);
        }
    }
}
