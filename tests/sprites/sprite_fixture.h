// Sprite frames drawn by Pillow (sprite_art.py), packed trimmed on one texture page, and the
// game data that carries them as sprites; with the grids Pillow makes of each frame (its mask
// as alpha > 0, resized by NEAREST, turned by 90 degrees) for the tests to compare against.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "assets/sprite.h"

struct ArtFrame {
    int width = 0, height = 0, pageX = 0, pageY = 0, trimLeft = 0, trimTop = 0, trimWidth = 0, trimHeight = 0;
};

// A grid of cells: 0/1 for masks, 0xRRGGBBAA for pixels.
struct ArtGrid {
    int width = 0, height = 0;
    std::vector<uint32_t> cells;
    uint32_t At(int x, int y) const { return cells[size_t(y) * size_t(width) + size_t(x)]; }
    bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

struct SpriteArt {
    std::string dir;
    std::map<std::string, ArtFrame> frames;
    std::map<std::string, ArtGrid> grids;  // "name/kind"
    bool ok = false;

    const ArtGrid& Grid(const std::string& name, const std::string& kind) const { return grids.at(name + "/" + kind); }

    static const SpriteArt& Get()
    {
        static SpriteArt art = Make();
        return art;
    }

    static SpriteArt Make()
    {
        SpriteArt art;
        char pattern[] = "/tmp/sprite_artXXXXXX";
        if (!mkdtemp(pattern)) return art;
        art.dir = pattern;
        std::string command = "/usr/bin/python3 '" ENGINE_SOURCE_DIR "/tests/sprites/sprite_art.py' '" + art.dir + "'";
        FILE* p = popen(command.c_str(), "r");
        if (!p) return art;
        std::string text;
        char buf[65536];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
        pclose(p);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream in(line);
            std::string what, name;
            in >> what >> name;
            if (what == "frame") {
                ArtFrame& f = art.frames[name];
                in >> f.width >> f.height >> f.pageX >> f.pageY >> f.trimLeft >> f.trimTop >> f.trimWidth >> f.trimHeight;
            } else if (what == "grid") {
                std::string kind;
                ArtGrid g;
                in >> kind >> g.width >> g.height;
                bool mask = kind.rfind("mask", 0) == 0;
                for (int y = 0; y < g.height; ++y) {
                    std::string row;
                    in >> row;
                    for (int x = 0; x < g.width; ++x)
                        g.cells.push_back(mask ? uint32_t(row[size_t(x)] == '1')
                                               : uint32_t(std::stoul(row.substr(size_t(x) * 8, 8), nullptr, 16)));
                }
                art.grids[name + "/" + kind] = g;
            }
        }
        art.ok = art.frames.size() == 3 && art.grids.size() == 27;
        return art;
    }

    // The texture_entries record of a frame: its trimmed rectangle on the page.
    std::string Entry(const std::string& name) const
    {
        const ArtFrame& f = frames.at(name);
        char text[256];
        snprintf(text, sizeof text,
                 R"({"x": %d, "y": %d, "w": %d, "h": %d, "target_x": %d, "target_y": %d, "full_w": %d, "full_h": %d, "page": 0})",
                 f.pageX, f.pageY, f.trimWidth, f.trimHeight, f.trimLeft, f.trimTop, f.width, f.height);
        return text;
    }
    std::string Png(const std::string& name) const { return "\"" + dir + "/" + name + ".png\""; }

    // Texture entries 0 blob, 1 ring, 2 bar; sprites:
    //   0 spr_blob (origin 8,9), 1 spr_rot (the blob with its origin at the bottom-left corner),
    //   2 spr_bar, 3 spr_anim (blob then ring, a mask each, origin 12,10), 4 spr_plain (the blob,
    //   not precise, no masks).
    std::string Description(const std::string& extra = "") const
    {
        return R"({"texture_pages": [{"png": ")" + dir + R"(/page.png"}],
          "texture_entries": [)" + Entry("blob") + ", " + Entry("ring") + ", " + Entry("bar") + R"(],
          "sprites": [
            {"name": "spr_blob", "origin": [8, 9], "frames": [0], "masks": [{"png": )" + Png("blob") + R"(}]},
            {"name": "spr_rot", "origin": [0, 20], "frames": [0], "masks": [{"png": )" + Png("blob") + R"(}]},
            {"name": "spr_bar", "frames": [2], "masks": [{"png": )" + Png("bar") + R"(}]},
            {"name": "spr_anim", "origin": [12, 10], "frames": [0, 1],
             "masks": [{"png": )" + Png("blob") + R"(}, {"png": )" + Png("ring") + R"(}]},
            {"name": "spr_plain", "width": 24, "height": 20, "frames": [0], "precise": 0}]
          )" + extra + "}";
    }
};

enum ArtSprite : int32_t { SPR_BLOB = 0, SPR_ROT = 1, SPR_BAR = 2, SPR_ANIM = 3, SPR_PLAIN = 4 };
