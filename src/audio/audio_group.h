// Audio groups: the table built from the game data's group list. Group 0 holds the sounds
// whose data live in the game data itself; the others load from "audiogroup%d.dat" on request.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CAudioSound;

struct CAudioGroup {
    CAudioGroup() = default;
    CAudioGroup(CAudioGroup&& other) noexcept;
    CAudioGroup& operator=(CAudioGroup&& other) noexcept;
    ~CAudioGroup();

    int32_t state = 0;   // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t id = 0;
    int32_t soundCount = 0;
    int32_t fillCount = 0;
    int32_t loadedCount = 0;
    int32_t percent = 0;
    std::vector<uint8_t> fileImage;
    std::string name;
    std::vector<CAudioSound*> sounds;
    // The loader: started by Load, finished when `loading` falls; loadedCount and percent are
    // written by it under `progressLock`.
    std::thread loader;
    std::atomic<bool> loading{false};
    std::unique_ptr<std::mutex> progressLock = std::make_unique<std::mutex>();

    // Waits for a running loader.
    void JoinLoader();
};

// Tests: called on the loader thread after each sound is prepared, with the group's percent.
extern void (*g_AudioGroupLoadStep)(int32_t group, int32_t percent);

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
    // Whether the group's loader is at work (state 1).
    bool IsLoading(int32_t index) const { return Contains(index) && groups_[size_t(index)].state == 1; }
    double GetProgress(int32_t index) const;
    const char* GetName(int32_t index) const;
    void Tick();
    void Destroy();

private:
    void SetState(CAudioGroup& group, int32_t state);
    std::vector<CAudioGroup> groups_;
};
extern CAudioGroupTable g_AudioGroups;

// audio_group_set_gain: a sound-gain fade of every sound of the group.
void Audio_GroupSetGain(int32_t group, float gain, double timeMs);
