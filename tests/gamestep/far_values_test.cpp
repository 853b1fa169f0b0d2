// Games whose records hold values at the far ends of the int range (an origin, a box, a port, a
// view) that the loader takes as they are: stepped and drawn on the null device, each gives the
// saturated answer instead of one wrapped round to the other end of the range.
#include "gamestep_fixture.h"
#include <algorithm>
#include "assets/background.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "world/room_draw.h"

void Instance_UpdateBoundingBox(CInstance* self);

namespace {

// A 4 x 4 texture page, for a background that draws.
constexpr const char* kPage =
    R"({"hex": "89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e0000001549444154789c63fccfc0f09f01093031a001c2020083d102060290ef580000000049454e44ae426082"})";

struct FarValues : GameFixture {
    gfx::NullDevice* device = nullptr;
    void SetUp() override
    {
        GameFixture::SetUp();
        device = new gfx::NullDevice();
        ASSERT_TRUE(GR_D3D_InitWithDevice(device, 320, 240, 0));
        Background_InstallRoomDrawing();
    }
    void TearDown() override
    {
        GameFixture::TearDown();
        GR_Shutdown();
    }
    // Starts the game with the application surface off (ports then scale to the window) and
    // logs the device calls of one drawn room.
    void StartAndDraw(const std::string& json)
    {
        ASSERT_NO_FATAL_FAILURE(Start(json));
        Call("application_surface_enable", {R(0)});
        ASSERT_TRUE(Start_Frame());
        device->ClearLog();
        DrawRoom();
        End_Frame(false);
    }
};

TEST_F(FarValues, a_box_far_from_its_origin_lies_on_the_side_of_the_origin_it_faces)
{
    // Sprite 0 has its origin far left and far down of its frame, sprite 1 far right and far up.
    ASSERT_NO_FATAL_FAILURE(Start(R"({
        "sprites": [{"name": "s0", "width": 4, "height": 4, "origin": [-2147483648, 2147483647], "bbox_mode": 2,
                     "bbox": [0, 0, 3, 3]},
                    {"name": "s1", "width": 4, "height": 4, "origin": [2147483647, -2147483648], "bbox_mode": 2,
                     "bbox": [0, 0, 3, 3]}],
        "objects": [{"name": "o0", "sprite": 0}, {"name": "o1", "sprite": 1}],
        "rooms": [{"name": "r", "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001},
                                              {"x": 1, "y": 1, "object": 1, "id": 100002},
                                              {"x": 1, "y": 1, "object": 0, "id": 100003}]}]})"));
    struct Case {
        int id;
        float angle;
        int xSide, ySide;  // +1: the box lies past 2e9, -1: before -2e9
    } cases[] = {
        {100001, 0, +1, -1},
        {100002, 0, -1, +1},
        {100003, 180, -1, +1},
    };
    auto side = [](int32_t low, int32_t high) {
        if (low > 2000000000 && high > 2000000000) return 1;
        return low < -2000000000 && high < -2000000000 ? -1 : 0;
    };
    for (const Case& c : cases) {
        CInstance* self = InstanceHash_Find(c.id);
        ASSERT_NE(self, nullptr);
        self->imageAngle = c.angle;
        self->bboxDirty = true;
        Instance_UpdateBoundingBox(self);
        EXPECT_EQ(side(self->bboxLeft, self->bboxRight), c.xSide)
            << c.id << ": " << self->bboxLeft << ".." << self->bboxRight;
        EXPECT_EQ(side(self->bboxTop, self->bboxBottom), c.ySide)
            << c.id << ": " << self->bboxTop << ".." << self->bboxBottom;
    }
}

TEST_F(FarValues, a_port_scaled_past_the_int_range_stays_at_the_far_edge)
{
    // Both ports together span 10 x 10 pixels, so they scale by 32 x 24 to the window; the
    // second starts 2e9 pixels to the right.
    StartAndDraw(R"({"rooms": [{"name": "r", "flags": 1, "views": [
        {"visible": 1, "xport": 0, "yport": 0, "wport": 10, "hport": 10},
        {"visible": 1, "xport": 2000000000, "yport": 0, "wport": -1999999995, "hport": 10}]}]})");
    std::vector<std::string> ports;
    for (const std::string& line : device->log)
        if (line.rfind("SetViewport", 0) == 0) ports.push_back(line);
    EXPECT_NE(std::find(ports.begin(), ports.end(), "SetViewport 0 0 320 240"), ports.end());
    EXPECT_NE(std::find(ports.begin(), ports.end(), "SetViewport 2147483647 0 0 240"), ports.end())
        << ::testing::PrintToString(ports);
}

TEST_F(FarValues, a_tiled_background_fills_a_view_as_wide_as_the_int_range)
{
    StartAndDraw(R"({"texture_pages": [)" + std::string(kPage) + R"(],
        "texture_entries": [{"x": 0, "y": 0, "w": 4, "h": 4, "page": 0}],
        "backgrounds": [{"name": "b", "page_entry": 0}],
        "rooms": [{"name": "r", "flags": 1,
                   "views": [{"visible": 1, "xview": -2147483648, "yview": -2147483648, "wview": 2147483647,
                              "hview": 2147483647}],
                   "backgrounds": [{"visible": 1, "index": 0, "htiled": 1, "vtiled": 1}]}]})");
    uint32_t triangles = 0;
    for (const gfx::NullDrawRecord& d : device->draws)
        if (d.type == gfx::PT_TRIANGLELIST) triangles += d.primitiveCount;
    EXPECT_GT(triangles, 0u);
}

}  // namespace
