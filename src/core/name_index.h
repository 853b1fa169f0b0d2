// The lookup by name of an asset or script table. Every constant of a game whose value is a name
// asks every table for it while the game starts, and every function reference of the game data
// asks the scripts, so a scan per lookup would cost the product of the two counts; the index is
// built once from the table and kept until the table changes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class NameIndex {
public:
    // Any change to the table's entries or names: the next lookup builds the index again.
    void Changed() { stale_ = true; }

    // An entry added after every other one, as entry `index` of a table of index + 1 entries:
    // it takes a name only when no earlier entry holds it.
    void Appended(const char* name, int32_t index)
    {
        if (stale_ || size_t(index) != builtCount_) {
            stale_ = true;
            return;
        }
        ++builtCount_;
        if (name) names_.emplace(name, index);
    }

    // The index that fill gave first for the name, or -1. fill(index) is called on a stale index
    // and is to call Put for every named entry in the order the table's own search visits them;
    // `count` is the table's size, so that a table that grew or shrank is never answered from
    // an old index.
    template <typename Fill>
    int32_t Find(const char* name, size_t count, Fill fill)
    {
        if (!name) return -1;
        if (stale_ || count != builtCount_) {
            names_.clear();
            fill(*this);
            builtCount_ = count;
            stale_ = false;
        }
        auto it = names_.find(name);
        return it == names_.end() ? -1 : it->second;
    }

    void Put(const char* name, int32_t index)
    {
        if (name) names_.emplace(name, index);
    }

private:
    std::unordered_map<std::string, int32_t> names_;
    size_t builtCount_ = 0;
    bool stale_ = true;
};
