#include "world/layers.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "world/instance.h"
#include "world/room.h"

LayerList g_ActiveLayers;

namespace {

// A free pool of one kind of node: taking from an empty pool allocates `growth` nodes at once
// and doubles the growth.
template <class Node> struct Pool {
    std::vector<Node*> free;
    int32_t growth = 0;
    std::vector<Node*> blocks;   // every allocation, freed at program exit

    void Init(int32_t count)
    {
        growth = count;
        Allocate(count);
    }
    void Allocate(int32_t n)
    {
        Node* block = new Node[size_t(n)];
        blocks.push_back(block);
        for (int32_t i = n - 1; i >= 0; --i) free.push_back(&block[i]);
    }
    Node* Take()
    {
        if (free.empty()) {
            Allocate(growth);
            growth *= 2;
        }
        Node* node = free.back();
        free.pop_back();
        return node;
    }
    void Give(Node* node) { free.push_back(node); }
    void Release()
    {
        for (Node* block : blocks) delete[] block;
        blocks.clear();
        free.clear();
        growth = 0;
    }
};

Pool<CLayer> s_layers;
Pool<CLayerElement> s_backgrounds, s_instances, s_tiles;
bool s_ready = false;
std::vector<RoomTile> s_tileBlock;
size_t s_tilesUsed = 0;

Pool<CLayerElement>& PoolOf(int32_t kind)
{
    return kind == LAYER_ELEMENT_BACKGROUND ? s_backgrounds : kind == LAYER_ELEMENT_INSTANCE ? s_instances : s_tiles;
}

void Append(CLayer* layer, CLayerElement* element)
{
    element->next = nullptr;
    element->previous = layer->last;
    (layer->last ? layer->last->next : layer->first) = element;
    layer->last = element;
    ++layer->count;
}

void Unlink(CLayer* layer, CLayerElement* element)
{
    (element->previous ? element->previous->next : layer->first) = element->next;
    (element->next ? element->next->previous : layer->last) = element->previous;
    --layer->count;
}

void GiveElement(CLayerElement* element)
{
    int32_t kind = element->kind;
    *element = CLayerElement{};
    PoolOf(kind).Give(element);
}

// n run-time tiles from the shared block; the block grows by doubling, and every tile element
// of the active layers is moved onto the new block.
RoomTile* TakeTiles(size_t n)
{
    if (s_tilesUsed + n > s_tileBlock.size()) {
        size_t capacity = std::max<size_t>(s_tileBlock.size(), 1);
        while (capacity < s_tilesUsed + n) capacity *= 2;
        RoomTile* oldBase = s_tileBlock.data();
        std::vector<RoomTile> block(capacity);
        std::copy(s_tileBlock.begin(), s_tileBlock.begin() + ptrdiff_t(s_tilesUsed), block.begin());
        s_tileBlock.swap(block);
        for (CLayer* l = g_ActiveLayers.first; l; l = l->next)
            for (CLayerElement* e = l->first; e; e = e->next)
                if (e->kind == LAYER_ELEMENT_TILES && e->tiles) e->tiles = s_tileBlock.data() + (e->tiles - oldBase);
    }
    RoomTile* tiles = s_tileBlock.data() + s_tilesUsed;
    s_tilesUsed += n;
    return tiles;
}

void AddTiles(CLayer* layer, const RoomLayerElement& definition)
{
    size_t n = definition.tiles.size();
    CLayerElement* element = s_tiles.Take();
    element->kind = LAYER_ELEMENT_TILES;
    element->tileDefinition = &definition;
    element->tileCount = element->tileCapacity = int32_t(n);
    element->tiles = n ? TakeTiles(n) : nullptr;
    for (size_t i = 0; i < n; ++i) {
        const RoomTileRecord& t = definition.tiles[i];
        element->tiles[i] = RoomTile{float(t.x), float(t.y), t.background, t.left, t.top, t.width, t.height,
                                     float(t.depth), t.id, t.xscale, t.yscale, t.colour & 0xFFFFFF,
                                     float(t.colour >> 24) / 255.0f, true};
    }
    Append(layer, element);
}

CLayerElement* AddInstanceTo(CLayer* layer, CInstance* instance)
{
    CLayerElement* element = s_instances.Take();
    element->kind = LAYER_ELEMENT_INSTANCE;
    element->instanceId = instance->id;
    element->instance = instance;
    instance->onLayer = true;
    instance->layerElement = element;
    Append(layer, element);
    return element;
}

void InsertByDepth(CLayer* layer)
{
    CLayer* after = g_ActiveLayers.last;
    while (after && after->depth > layer->depth) after = after->previous;
    layer->previous = after;
    layer->next = after ? after->next : g_ActiveLayers.first;
    (layer->next ? layer->next->previous : g_ActiveLayers.last) = layer;
    (after ? after->next : g_ActiveLayers.first) = layer;
    ++g_ActiveLayers.count;
}

// An instance that names no layer goes on the first in depth order.
void TakeDefaultLayer(CInstance* instance)
{
    if (instance->layerId == -1 && g_ActiveLayers.first) instance->layerId = g_ActiveLayers.first->id;
}

}  // namespace

CLayer::~CLayer()
{
    for (CLayerElement* e = first; e;) {
        CLayerElement* next = e->next;
        if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) {
            e->instance->onLayer = false;
            e->instance->layerElement = nullptr;
        }
        e = next;
    }
}

void Layer_InitPools()
{
    if (s_ready) return;
    s_layers.Init(32);
    s_backgrounds.Init(32);
    s_instances.Init(256);
    s_tiles.Init(32);
    s_tileBlock.assign(1024, RoomTile{});
    s_tilesUsed = 0;
    s_ready = true;
}

void Layer_BuildFromRoom(CRoom* room)
{
    if (!room) return;
    Layer_InitPools();
    // In depth order (a stable sort keeps the room's order among equal depths, as inserting one
    // by one would), so that each layer goes in at the end without a walk of those before it.
    std::vector<const RoomLayerDefinition*> definitions;
    for (const RoomLayerDefinition& definition : room->layers)
        if (!definition.elements.empty()) definitions.push_back(&definition);
    std::stable_sort(definitions.begin(), definitions.end(),
                     [](const RoomLayerDefinition* a, const RoomLayerDefinition* b) { return a->depth < b->depth; });
    for (const RoomLayerDefinition* definition : definitions) {
        CLayer* layer = s_layers.Take();
        layer->id = definition->id;
        layer->depth = definition->depth;
        layer->first = layer->last = nullptr;
        layer->count = 0;
        for (const RoomLayerElement& element : definition->elements) {
            if (element.kind == LAYER_BACKGROUND) {
                CLayerElement* e = s_backgrounds.Take();
                e->kind = LAYER_ELEMENT_BACKGROUND;
                e->background = &element.background;
                Append(layer, e);
            } else if (element.kind == LAYER_TILES) {
                AddTiles(layer, element);
            }
        }
        InsertByDepth(layer);
    }
    // The first layer of each id, as Layer_AddInstance finds it, looked up once per instance.
    std::unordered_map<int32_t, CLayer*> byId;
    for (CLayer* layer = g_ActiveLayers.first; layer; layer = layer->next) byId.emplace(layer->id, layer);
    InstanceHashCursor cursor;
    for (CInstance* instance = InstanceHash_Seek(cursor); instance; instance = InstanceHash_Next(cursor)) {
        if (instance->onLayer) continue;
        TakeDefaultLayer(instance);
        if (const auto found = byId.find(instance->layerId); found != byId.end()) AddInstanceTo(found->second, instance);
    }
}

CLayerElement* Layer_AddInstance(CInstance* instance)
{
    if (!instance || instance->onLayer) return nullptr;
    TakeDefaultLayer(instance);
    for (CLayer* layer = g_ActiveLayers.first; layer; layer = layer->next)
        if (layer->id == instance->layerId) return AddInstanceTo(layer, instance);
    return nullptr;
}

void Layer_RemoveInstance(CInstance* instance)
{
    if (!instance || !instance->onLayer) return;
    instance->onLayer = false;
    // The element is kept on the instance: destroying many instances of a layer in another
    // order than they joined it must not walk the layer for each one.
    CLayerElement* e = instance->layerElement;
    instance->layerElement = nullptr;
    for (CLayer* layer = g_ActiveLayers.first; layer; layer = layer->next) {
        if (layer->id != instance->layerId) continue;
        if (e && e->kind == LAYER_ELEMENT_INSTANCE && e->instance == instance) {
            Unlink(layer, e);
            GiveElement(e);
        }
        return;
    }
}

void Layer_ReleaseAll()
{
    while (CLayer* layer = g_ActiveLayers.first) {
        for (CLayerElement* e = layer->first; e;) {
            CLayerElement* next = e->next;
            if (e->kind == LAYER_ELEMENT_INSTANCE && e->instance) {
                e->instance->onLayer = false;
                e->instance->layerElement = nullptr;
            }
            GiveElement(e);
            e = next;
        }
        layer->first = layer->last = nullptr;
        layer->count = 0;
        g_ActiveLayers.first = layer->next;
        (layer->next ? layer->next->previous : g_ActiveLayers.last) = nullptr;
        --g_ActiveLayers.count;
        layer->next = layer->previous = nullptr;
        layer->id = -1;
        s_layers.Give(layer);
    }
    // The tiles the room took from the shared block are given back with its layers (nothing
    // else points into the block once every layer is released).
    s_tilesUsed = 0;
}

void Layer_FreePools()
{
    Layer_ReleaseAll();
    s_layers.Release();
    s_backgrounds.Release();
    s_instances.Release();
    s_tiles.Release();
    s_tileBlock.clear();
    s_tileBlock.shrink_to_fit();
    s_tilesUsed = 0;
    s_ready = false;
}

LayerPoolStats Layer_PoolStats()
{
    return {int32_t(s_layers.free.size()), int32_t(s_backgrounds.free.size()), int32_t(s_instances.free.size()),
            int32_t(s_tiles.free.size()), s_instances.growth, int32_t(s_tilesUsed), int32_t(s_tileBlock.size())};
}
