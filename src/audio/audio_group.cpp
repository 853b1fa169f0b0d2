// The audio-group table as the game data declares it, and the group queries the voice code
// and the prepare pass use. Loading and unloading group files is in not_built_yet.cpp.
#include "audio/audio_group.h"
#include "audio/audio.h"

CAudioGroupTable g_AudioGroups;

void CAudioGroupTable::Create(const std::vector<std::string>& names)
{
    groups_.assign(names.size(), CAudioGroup{});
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
    return group.state == 1 ? double(group.percent) : 0.0;
}

const char* CAudioGroupTable::GetName(int32_t index) const
{
    return Contains(index) ? groups_[size_t(index)].name.c_str() : "<undefined>";
}

void CAudioGroupTable::Destroy() { groups_.clear(); }

void Audio_GroupSetGain(int32_t group, float gain, double timeMs)
{
    for (size_t i = 0; i < g_Audio.assets.size(); ++i)
        if (g_Audio.assets[i] && g_Audio.assets[i]->group == group) Audio_SoundGain(int32_t(i), gain, timeMs);
}
