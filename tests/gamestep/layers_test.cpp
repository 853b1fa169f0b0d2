// Run-time layers built from a room's layer definitions and taken down at room end.
#include "gamestep_fixture.h"

namespace {

// Builds small games from JSON, starts them through GameFixture and reads what the room start left
// in g_ActiveLayers, in the instances' onLayer and layerId fields and in the figures of
// Layer_PoolStats. Starting the room builds its layers and places its instances, so the checks
// come after Start. Instances are found by their room ids, and walking the list from its head
// shows the order of the layers.
struct Layers : GameFixture {
    std::vector<int> ActiveDepths()
    {
        std::vector<int> depths;
        for (CLayer* l = g_ActiveLayers.first; l; l = l->next) depths.push_back(l->depth);
        return depths;
    }
};

TEST_F(Layers, layers_are_ordered_by_depth_and_instances_join_their_layer)
{
    Start(R"({"objects": [{"name": "o"}],
      "rooms": [{"name": "r0", "record_version": 2,
                 "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001},
                               {"x": 1, "y": 1, "object": 0, "id": 100002}],
                 "layers": [{"id": 7, "kind": 2, "depth_index": 2, "instances": [100002]},
                            {"id": 5, "kind": 1, "depth_index": 0, "background": {}},
                            {"id": 6, "kind": 3, "depth_index": 1,
                             "tiles": [{"x": 1, "y": 2, "colour": 2164260863}]}]}]})");
    // The room lists depth_index 2, 0, 1 but the list is sorted: index 0 lies at depth 100, 1 at
    // 200 and 2 at 300.
    EXPECT_EQ(ActiveDepths(), (std::vector<int>{100, 200, 300}));
    CInstance* a = InstanceHash_Find(100001);
    CInstance* b = InstanceHash_Find(100002);
    EXPECT_TRUE(a->onLayer);
    EXPECT_EQ(a->layerId, 5) << "no layer of its own: the first active layer";
    EXPECT_TRUE(b->onLayer);
    EXPECT_EQ(b->layerId, 7);
    CLayer* tiles = g_ActiveLayers.first->next;
    ASSERT_EQ(tiles->count, 1);
    EXPECT_EQ(tiles->first->tileCount, 1);
    // The colour 2164260863 is 0x80FFFFFF: its top byte 0x80 becomes alpha 128/255 and its low 24
    // bits the blend.
    EXPECT_FLOAT_EQ(tiles->first->tiles[0].alpha, 128.0f / 255.0f);
    EXPECT_EQ(tiles->first->tiles[0].blend, 0xFFFFFFu);
    EXPECT_EQ(Layer_AddInstance(a), nullptr) << "already on a layer";

    // The instances outlive their layers here, so the release must clear their mark too, or they
    // would still count as placed.
    Layer_ReleaseAll();
    EXPECT_FALSE(a->onLayer);
    EXPECT_EQ(g_ActiveLayers.count, 0);
    EXPECT_EQ(Layer_PoolStats().tilesUsed, 0) << "the room's tiles are given back";
}

TEST_F(Layers, a_room_without_layers_leaves_instances_off_layers)
{
    Start(R"({"objects": [{"name": "o"}], "rooms": [{"name": "r0",
             "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]})");
    CInstance* a = InstanceHash_Find(100001);
    EXPECT_FALSE(a->onLayer);
    EXPECT_EQ(a->layerId, -1);
    EXPECT_EQ(g_ActiveLayers.count, 0);
}

TEST_F(Layers, the_instance_pool_grows_by_its_growth_size)
{
    Start(R"({"objects": [{"name": "o"}], "rooms": [{"name": "r0", "record_version": 2,
             "layers": [{"id": 1, "kind": 1, "depth_index": 0, "background": {}}]}]})");
    LayerPoolStats before = Layer_PoolStats();
    for (int i = 0; i < 300; ++i) CurrentRoom->CreateInstance(0, 0, 0);
    LayerPoolStats after = Layer_PoolStats();
    // Holds when 300 creations outrun the free elements exactly once. Starting from 256 free and a
    // growth of 256, say, 212 would remain and the next growth would be 512.
    EXPECT_EQ(before.freeInstances + before.instanceGrowth - 300, after.freeInstances);
    EXPECT_EQ(after.instanceGrowth, 2 * before.instanceGrowth);
    // Made directly and not through the room, so the test owns it and deletes it itself.
    CInstance* stray = new CInstance(0, 0, 999999, 0, false);
    stray->layerId = 42;
    EXPECT_EQ(Layer_AddInstance(stray), nullptr) << "its layer is not active";
    EXPECT_FALSE(stray->onLayer);
    delete stray;
}

// Many layers given deepest first, with two layers at each depth: the run-time list is in depth
// order with each pair in the room's order, and an instance two layers name joins the first the
// room lists.
TEST_F(Layers, layers_of_one_depth_keep_the_rooms_order_and_an_instance_joins_the_first_layer_naming_it)
{
    std::string layers;
    constexpr int kDepths = 20;
    for (int d = kDepths - 1; d >= 0; --d)
        for (int k = 0; k < 2; ++k) {
            // Depth index 19 gives ids 138 and 139, index 0 gives 100 and 101, so the room lists
            // 138, 139, 136, 137 and so on down to 100, 101.
            const int id = 100 + 2 * d + k;
            layers += std::string(layers.empty() ? "" : ",") + R"({"id": )" + std::to_string(id) +
                      R"(, "kind": 2, "depth_index": )" + std::to_string(d) + R"(, "instances": [100001]})";
        }
    Start(R"({"objects": [{"name": "o"}], "rooms": [{"name": "r0", "record_version": 2,
             "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}], "layers": [)" + layers + "]}]}");
    std::vector<int> ids, expected;
    for (CLayer* l = g_ActiveLayers.first; l; l = l->next) ids.push_back(l->id);
    for (int d = 0; d < kDepths; ++d) expected.insert(expected.end(), {100 + 2 * d, 101 + 2 * d});
    EXPECT_EQ(ids, expected);
    CInstance* a = InstanceHash_Find(100001);
    // This is 138, next to last in the sorted list, so the room's order decides and not the depth.
    EXPECT_EQ(a->layerId, 100 + 2 * (kDepths - 1)) << "the first layer of the room's list";
    ASSERT_TRUE(a->onLayer);
    // The sum over all 40 layers shows that the other 39 naming the instance hold no second
    // element for it.
    int holding = 0;
    for (CLayer* l = g_ActiveLayers.first; l; l = l->next) holding += l->count;
    EXPECT_EQ(holding, 1);
}

}  // namespace
