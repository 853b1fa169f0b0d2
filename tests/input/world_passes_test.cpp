// The input passes over a loaded fixture game: object lists, own-instance lists, inherited
// events and the point test of real instances.
#include "world_fixture.h"
#include "world/input_passes.h"
#include "world/input_state.h"

namespace {

// 0 base (Keyboard 65: 0, Key press any: 1, Left pressed: 2, Mouse enter: 3, Glob left pressed: 4),
// 1 child of base, 2 without events.
const char* kGame = R"({
  "objects": [
    {"name": "base", "events": [{"type": 5, "number": 65, "code": 0}, {"type": 9, "number": 1, "code": 1},
                                {"type": 6, "number": 4, "code": 2}, {"type": 6, "number": 10, "code": 3},
                                {"type": 6, "number": 53, "code": 4}]},
    {"name": "child", "parent": 0},
    {"name": "plain"}
  ],
  "rooms": [{"name": "r0", "instances": [{"x": 0, "y": 0, "object": 1, "id": 100001},
                                         {"x": 100, "y": 100, "object": 0, "id": 100002},
                                         {"x": 0, "y": 0, "object": 2, "id": 100003}]}]
})";

struct WorldPasses : WorldFixture {
    void SetUp() override
    {
        WorldFixture::SetUp();
        memset(&g_InputGame, 0, sizeof g_InputGame);
        memset(&g_InputMessages, 0, sizeof g_InputMessages);
        IO_KeyMapReset();
        IO_Resync = 0;
        Load(kGame);
        Object_BuildEventLists();
        int32_t sprite = AddSprite(32, 32, 0, 0);
        for (int id : {100001, 100002, 100003}) Instance_SetSprite(InstanceHash_Find(id), sprite);
    }
};

TEST_F(WorldPasses, keys_and_clicks_reach_own_and_inherited_events)
{
    IO_OnKeyDown(65, false);
    IO_OnMouseMove(10, 10);
    IO_OnMouseDown(1, 10, 10);
    IO_Update();
    HandleKeyboard();
    HandleMouse();
    // Objects in index order, each object's own instances: base (100002) before child (100001).
    std::vector<TraceEntry> expected = {
        {EVENT_KEYBOARD, 65, 0, 100002, 100002}, {EVENT_KEYBOARD, 65, 0, 100001, 100001},
        {EVENT_KEYPRESS, 1, 0, 100002, 100002},  {EVENT_KEYPRESS, 1, 0, 100001, 100001},
        {EVENT_MOUSE, 4, 0, 100001, 100001},     // only the instance under the mouse
        {EVENT_MOUSE, 53, 0, 100002, 100002},    {EVENT_MOUSE, 53, 0, 100001, 100001},
        {EVENT_MOUSE, 10, 0, 100001, 100001},    // the mouse is over it from the first pass
    };
    EXPECT_EQ(trace, expected);
    trace.clear();
    IO_Update();
    HandleMouse();
    EXPECT_TRUE(trace.empty()) << trace.size();
}

}  // namespace
