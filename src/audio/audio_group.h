// Audio groups: the table built from the game data's group list. Group 0 holds the sounds
// whose data live in the game data itself; the others load from "audiogroup%d.dat" on request.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct CAudioSound;

struct CAudioGroup {
    int32_t state = 0;   // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t id = 0;
    int32_t soundCount = 0;
    int32_t fillCount = 0;
    int32_t loadedCount = 0;
    int32_t percent = 0;
    std::vector<uint8_t> fileImage;
    std::string name;
    std::vector<CAudioSound*> sounds;
};

class CAudioGroupTable {
public:
    // An empty table means there are no groups: every sound counts as group 0.
    bool Empty() const { return groups_.empty(); }
    int32_t Count() const { return int32_t(groups_.size()); }
    bool Contains(int32_t index) const { return index >= 0 && index < Count(); }
    void Create(const std::vector<std::string>& names);
    CAudioGroup* Get(int32_t index) { return Contains(index) ? &groups_[size_t(index)] : nullptr; }

    void AssignSounds(const std::vector<CAudioSound*>& assets);
    bool Load(int32_t index);
    bool Unload(int32_t index);
    bool IsLoaded(int32_t index) const;
    double GetProgress(int32_t index) const;
    const char* GetName(int32_t index) const;
    void Tick();
    void Destroy();

private:
    std::vector<CAudioGroup> groups_;
};
extern CAudioGroupTable g_AudioGroups;

// audio_group_set_gain: a sound-gain fade of every sound of the group.
void Audio_GroupSetGain(int32_t group, float gain, double timeMs);
