// Run-time room layers: built from a room's layer definitions when the room is entered, kept
// in step with the instances, and taken down when the room is left. Layers and their elements
// come from free pools that are filled once and reused, so room changes allocate nothing.
#pragma once
#include <cstdint>

struct CInstance;
struct CRoom;
struct RoomBackground;
struct RoomTile;
struct RoomLayerElement;

enum : int32_t { LAYER_ELEMENT_BACKGROUND = 1, LAYER_ELEMENT_INSTANCE = 2, LAYER_ELEMENT_TILES = 3 };

struct CLayerElement {
    int32_t kind = 0;
    CLayerElement* next = nullptr;
    CLayerElement* previous = nullptr;
    const RoomBackground* background = nullptr;   // kind 1 (not owned)
    int32_t instanceId = -1;                      // kind 2
    CInstance* instance = nullptr;
    const RoomLayerElement* tileDefinition = nullptr;   // kind 3 (not owned)
    int32_t tileCount = 0, tileCapacity = 0;
    RoomTile* tiles = nullptr;                    // inside the shared tile block
};

struct CLayer {
    int32_t id = -1;
    int32_t depth = 0;
    CLayerElement* first = nullptr;
    CLayerElement* last = nullptr;
    int32_t count = 0;
    CLayer* next = nullptr;
    CLayer* previous = nullptr;
    virtual ~CLayer();
};

struct LayerList {
    CLayer* first = nullptr;
    CLayer* last = nullptr;
    int32_t count = 0;
};
// The active layers, ascending depth.
extern LayerList g_ActiveLayers;

void Layer_InitPools();
void Layer_BuildFromRoom(CRoom* room);
CLayerElement* Layer_AddInstance(CInstance* instance);
void Layer_RemoveInstance(CInstance* instance);
void Layer_ReleaseAll();
// Frees the pools, the active layers and the tile block (program exit).
void Layer_FreePools();

// Pool sizes (free nodes and the next growth) and the shared tile block, for tests.
struct LayerPoolStats {
    int32_t freeLayers, freeBackgrounds, freeInstances, freeTiles;
    int32_t instanceGrowth;
    int32_t tilesUsed, tileCapacity;
};
LayerPoolStats Layer_PoolStats();
