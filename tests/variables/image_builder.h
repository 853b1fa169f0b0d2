// Builds small game-data images by hand: words, texts and records at known offsets.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Each append returns the offset where its piece starts, so that later records can refer to it. An
// append may move the storage, which makes earlier pointers into bytes stale.
struct ImageBuilder {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);   // offset 0 stays "none"

    uint32_t Here() const { return uint32_t(bytes.size()); }
    uint32_t Word(uint32_t w)
    {
        uint32_t at = Here();
        bytes.resize(bytes.size() + 4);
        memcpy(bytes.data() + at, &w, 4);
        return at;
    }
    uint32_t Half(uint16_t h)
    {
        uint32_t at = Here();
        bytes.resize(bytes.size() + 2);
        memcpy(bytes.data() + at, &h, 2);
        return at;
    }
    // Adds the closing zero and pads to a multiple of four, so the next word is aligned: "scr_a"
    // takes 5 + 1 + 2 = 8 bytes.
    uint32_t Text(const std::string& text)
    {
        uint32_t at = Here();
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
        while (bytes.size() % 4) bytes.push_back(0);
        return at;
    }
    // Overwrites in place; at must be the offset of a word already written.
    void Patch(uint32_t at, uint32_t w) { memcpy(bytes.data() + at, &w, 4); }
    uint32_t ReadWord(uint32_t at) const
    {
        uint32_t w;
        memcpy(&w, bytes.data() + at, 4);
        return w;
    }
};
