// Skeleton sprites made in-process from JSON and atlas text (no page images), for the tests.
#pragma once
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include "assets/skeleton_sprite.h"

inline std::unique_ptr<CSkeletonSprite> MakeSkeletonSprite(const std::string& json, const std::string& atlasText)
{
    auto sprite = std::make_unique<CSkeletonSprite>();
    std::string error;
    sprite->atlas = skel::Atlas_Read(atlasText.data(), atlasText.size(), "",
                                     [](skel::AtlasPage&, const std::string&) {}, &error);
    EXPECT_TRUE(sprite->atlas) << error;
    sprite->jsonRead = true;
    sprite->data = skel::SkeletonJson_Read(json.data(), json.size(), sprite->atlas.get(), 1.0f, &error);
    EXPECT_TRUE(sprite->data) << error;
    return sprite;
}

// A body bone turned 20 degrees carrying a concave bounding polygon (an L with a notch),
// a 1-second "walk" that moves the body 30 pixels right, and a 0-second "still".
inline std::string PolygonRigJson(const char* polygon = "[0,0, 60,0, 60,20, 25,20, 25,50, 0,50]")
{
    return std::string(R"({"bones": [{"name": "root"}, {"name": "body", "parent": "root", "x": 4, "y": -6, "rotation": 20}],
      "slots": [{"name": "hit", "bone": "body", "attachment": "box"}],
      "skins": {"default": {"hit": {"box": {"type": "boundingbox", "vertices": )") +
           polygon + R"(}}}},
      "animations": {"walk": {"bones": {"body": {"translate": [{"time": 0, "x": 0}, {"time": 1, "x": 30}]}}},
                     "still": {"bones": {"body": {"rotate": [{"time": 0, "angle": 0}]}}}}})";
}

inline const char* kEmptyAtlas = "page.png\nsize: 16, 16\n";
