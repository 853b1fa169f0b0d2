// CRoom: a room definition (from the ROOM chunk or made at run time) and the live room.
#pragma once
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

struct CCode;
struct CInstance;
class CPhysicsWorld;
class GameDataReader;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0, y = 0;
    bool htiled = true, vtiled = true;
    float hspeed = 0, vspeed = 0;
    float xscale = 1, yscale = 1;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1;
    bool stretch = false;  // as the record has it; the loader has scaled the slot to the room
};

struct RoomView {
    bool visible = false;
    float xview = 0, yview = 0, wview = 640, hview = 480;
    int32_t xport = 0, yport = 0, wport = 640, hport = 480;
    float angle = 0;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    int32_t object = -1;
    int32_t surface = -1;
};

// Instance and tile records as they lie in the game data (and in owned definitions).
struct __attribute__((packed)) RoomInstanceRecord {
    int32_t x, y;
    int32_t object;      // negative: no instance is made
    int32_t id;
    int32_t creationCode;  // code-table slot once loaded; -1 none
    float xscale, yscale;
    uint32_t colour;     // bits 0..23 blend, 24..31 alpha x 255
    float rotation;
};
static_assert(sizeof(RoomInstanceRecord) == 36);

struct __attribute__((packed)) RoomTileRecord {
    int32_t x, y;
    int32_t background;
    int32_t left, top, width, height;
    int32_t depth;
    int32_t id;
    float xscale, yscale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48);

// A run-time tile made from a tile record.
struct RoomTile {
    float x, y;
    int32_t background;
    int32_t left, top, width, height;
    float depth;
    int32_t id;
    float xscale, yscale;
    uint32_t blend;
    float alpha;
    bool visible;
};

enum RoomLayerKind : int32_t { LAYER_BACKGROUND = 1, LAYER_INSTANCES = 2, LAYER_TILES = 3 };

struct RoomLayerElement {
    int32_t kind;
    RoomBackground background;               // kind 1
    int32_t instanceId = -1;                 // kind 2
    std::vector<RoomTileRecord> tiles;       // kind 3 (copies of the records)
};

struct RoomLayerDefinition {
    int32_t id;
    int32_t kind;
    int32_t depth;
    std::vector<RoomLayerElement> elements;
};

struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;
    // The first instance of each depth in the list, so that inserting by depth needs no walk.
    std::map<float, CInstance*> depthHeads;
};

constexpr int ROOM_BACKGROUNDS = 8;
constexpr int ROOM_VIEWS = 8;

struct CRoom {
    int32_t tileCursor = -1;
    char* caption = nullptr;
    int32_t speed = 30;
    int32_t width = 640, height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground* backgrounds[ROOM_BACKGROUNDS];
    bool viewsEnabled = false;
    bool viewsClearScreen = false;
    bool clearDisplay = true;
    RoomView* views[ROOM_VIEWS];
    char* creationCodeText = nullptr;
    CCode* creationCode = nullptr;
    int32_t creationCodeIndex = -1;
    bool usesPhysicsWorld = false;
    float gravityX = 0, gravityY = 0;   // kept as the file's floats
    float pixelsToMetres = 0;
    RoomInstanceList activeInstances;
    RoomInstanceList deactivatedInstances;
    std::vector<int32_t> createdIds;
    uint32_t definition = 0;            // file offset of the ROOM record, 0 when none
    uint32_t definitionBase = 0;
    int16_t recordVersion = 0;
    CPhysicsWorld* physicsWorld = nullptr;
    int32_t tileCount = 0;
    std::vector<RoomTile> tiles;
    // While the draw pass walks the tiles: the index of the next one it draws, -1 otherwise.
    // Tiles removed before it (by a Draw event between two tiles) move it back with them.
    int32_t tileDrawNext = -1;
    // The places of the walks a redraw inside a Draw event interrupted, outermost first: tiles
    // removed before them move them back as well.
    std::vector<int32_t> tileDrawOuter;
    std::vector<RoomTileRecord*> tileRecords;
    std::vector<RoomInstanceRecord*> instanceRecords;
    char* name = nullptr;
    bool ownsDefinition = false;
    // Whether the definition marks instance and tile lists (ROOM words 48 and 52).
    bool definitionHasInstances = false;
    bool definitionHasTiles = false;
    int32_t definitionSpeed = 30;
    std::vector<RoomLayerDefinition> layers;

    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    void Reset();
    // Fills the room from its ROOM record at a file offset; false (failure in the reader)
    // when the record does not hold together.
    bool Load(GameDataReader& reader, uint32_t record, uint32_t base, int formatVersion);
    void SetName(const char* text);
    void SetCaption(const char* text);
    void CreateEmptyDefinition();
    static void Assign(CRoom* destination, CRoom* source, bool instantiate);
    int32_t AddInstanceRecord(double x, double y, int32_t object);
    int32_t AddTileRecord(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height,
                          double x, double y, int32_t depth, float xscale, float yscale, uint32_t colour);
    void ClearTileRecords();
    void ClearInstanceRecords();
    void CopyLayers(const std::vector<RoomLayerDefinition>& source);
    int32_t FindLayerOfInstance(int32_t id) const;
    // Every instance id the instance layers name, with the first layer that names it (what
    // FindLayerOfInstance answers for each, found in one pass for a room's entry).
    std::unordered_map<int32_t, int32_t> LayersOfInstances() const;

    // Instances of the live room (room_instances.cpp).
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    void DeleteInstance(CInstance* instance);
    void RemoveMarkedInstances();
    void DeleteAllActive();
    void DeleteAllDeactivated();
    void ApplyActivation();
    void ScrollBackgrounds();
    // Run-time tiles, by index in the tile array.
    int32_t FindTile(int32_t id);
    int32_t AddTile(const RoomTile& tile);
    void DeleteTile(int32_t index);
    // The tile at index (before its removal) is leaving the list: every draw walk's place
    // after it moves back one.
    void MoveTileDrawPlacesBack(int32_t index);
    void SortTiles();
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void SetTileLayerDepth(float depth, float newDepth);
    int32_t FindTileAt(float depth, float x, float y);
    void DeleteTileLayer(float depth);
    void DeleteTileLayerAt(float depth, float x, float y);

private:
    void FreeOwnedRecords();
    void MakeOwnedDefinition(const CRoom* source);
    void OwnRecords();
};

// The highest layer id met in the room definitions (layers made at run time count on from it).
extern int32_t g_RoomLastLayerId;

// Creates the instance a room record describes in `room` on the layer `layerId` (-1: none named;
// instances of the room entry). Returns null when no instance was made.
CInstance* Room_CreateInstanceFromRecord(CRoom* room, const RoomInstanceRecord& record, int32_t layerId);
