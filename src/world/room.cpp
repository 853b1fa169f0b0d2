/*
 * Fills rooms from their records in the game data, copies one room into another and edits the
 * instance and tile records a room is built from. Load reads a definition but makes no instances
 * or tiles; Assign with instantiate set turns the source's records into live ones in the
 * destination. A room either points at records inside the game data, which several rooms may
 * share, or owns heap copies of them, and ownsDefinition tells which. Only owned records may be
 * deleted, so the editing methods call OwnRecords before they touch a list. Reset keeps owned
 * records, and their pointers are released through FreeOwnedRecords.
 */
#include "world/room.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "assets/background.h"
#include "physics/physics_world.h"
#include "world/frame_tick.h"
#include "world/game_data_reader.h"
#include "world/room_table.h"
#include "core/code.h"
#include "core/maths.h"

int32_t g_RoomLastLayerId = 0;

// The copy comes from strdup, so each text made here must be released with free, not delete. Null
// stays null.
static char* CopyText(const char* text)
{
    return text ? strdup(text) : nullptr;
}

// The background and view slots are allocated once and live as long as the room; Reset and the
// loaders write values into them, so pointers to the slots stay good. Reset also frees the caption
// and code text, which therefore have to start as null.
CRoom::CRoom()
{
    for (auto& slot : backgrounds) slot = new RoomBackground();
    for (auto& slot : views) slot = new RoomView();
    Reset();
}

// The order matters: Reset leaves owned records alone, so they are freed before it, and it writes
// through the slot pointers, so the slots are deleted after it. The name is freed last because
// Reset does not touch it.
CRoom::~CRoom()
{
    FreeOwnedRecords();
    Reset();
    for (auto* slot : backgrounds) delete slot;
    for (auto* slot : views) delete slot;
    free(name);
}

void CRoom::FreeOwnedRecords()
{
    // Without ownership the pointers lead into the game data, which must not be deleted piece by
    // piece. The flag itself stays as it was, so an owning room goes on owning its now empty
    // lists.
    if (!ownsDefinition) return;
    for (auto* record : instanceRecords) delete record;
    for (auto* record : tileRecords) delete record;
    instanceRecords.clear();
    tileRecords.clear();
}

// Puts the room back to its defaults but leaves the name, the ownership flag and definitionSpeed
// as they are.
void CRoom::Reset()
{
    free(caption);
    caption = nullptr;
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 0xC0C0C0;
    showColour = true;
    free(creationCodeText);
    creationCodeText = nullptr;
    // The code object is only forgotten here, not deleted: Assign hands the same pointer to other
    // rooms, which may still use it.
    creationCode = nullptr;
    creationCodeIndex = -1;
    Physics_DestroyRoomWorld(this);
    for (auto* background : backgrounds) {
        *background = RoomBackground();
    }
    viewsEnabled = false;
    viewsClearScreen = false;
    clearDisplay = true;
    for (auto* view : views) {
        int32_t surface = view->surface;  // only the constructor sets the surface
        *view = RoomView();
        view->surface = surface;
    }
    DeleteAllActive();
    DeleteAllDeactivated();
    createdIds.clear();
    tiles.clear();
    tileCount = 0;
    tileCursor = -1;
    layers.clear();
    definition = 0;
    definitionBase = 0;
    // Owned records are freed by the owner paths; a reset only forgets the pointers.
    if (!ownsDefinition) {
        instanceRecords.clear();
        tileRecords.clear();
    }
}

void CRoom::SetName(const char* text)
{
    // The old name is freed before the new one is copied, so text must not point at the room's
    // current name. SetCaption has the same rule.
    free(name);
    name = CopyText(text);
}

void CRoom::SetCaption(const char* text)
{
    free(caption);
    caption = CopyText(text);
}

// Background record (40 bytes) and the background part of a layer record share a shape.
static void ReadBackground(GameDataReader& r, uint64_t at, RoomBackground& bg, int32_t roomWidth, int32_t roomHeight)
{
    bg.visible = r.I32(at + 0) != 0;
    bg.foreground = r.I32(at + 4) != 0;
    bg.index = r.I32(at + 8);
    bg.x = float(r.I32(at + 12));
    bg.y = float(r.I32(at + 16));
    bg.htiled = r.I32(at + 20) != 0;
    bg.vtiled = r.I32(at + 24) != 0;
    bg.hspeed = float(r.I32(at + 28));
    bg.vspeed = float(r.I32(at + 32));
    bg.stretch = r.I32(at + 36) != 0;
    // These four are not in the shared 40 bytes. A layer's background has its blend and alpha
    // replaced by ReadLayer afterwards.
    bg.blend = 0xFFFFFF;
    bg.alpha = 1;
    bg.xscale = 1;
    bg.yscale = 1;
    // A stretched background covers the room: each scale is the room's side over the
    // background's, when the background exists and that side of it is not empty.
    if (bg.stretch) {
        // In a room 640 wide, a background 320 wide gets xscale 2. The room's size must therefore
        // be known before its backgrounds are read.
        if (const CBackground* image = Background_Get(bg.index)) {
            if (image->GetWidth() > 0) bg.xscale = float(roomWidth) / float(image->GetWidth());
            if (image->GetHeight() > 0) bg.yscale = float(roomHeight) / float(image->GetHeight());
        }
    }
}

// Reads 14 words, 56 bytes, which the caller checks beforehand. The surface is not part of the
// record and is left untouched.
static void ReadView(GameDataReader& r, uint64_t at, RoomView& view)
{
    view.visible = r.I32(at + 0) != 0;
    view.xview = float(r.I32(at + 4));
    view.yview = float(r.I32(at + 8));
    view.wview = float(r.I32(at + 12));
    view.hview = float(r.I32(at + 16));
    view.xport = r.I32(at + 20);
    view.yport = r.I32(at + 24);
    view.wport = r.I32(at + 28);
    view.hport = r.I32(at + 32);
    view.hborder = r.I32(at + 36);
    view.vborder = r.I32(at + 40);
    view.hspeed = r.I32(at + 44);
    view.vspeed = r.I32(at + 48);
    view.object = r.I32(at + 52);
    view.angle = 0;
}

// The pointers put in the list lead straight into the reader's data: they must not be deleted and
// are good only while that data stays loaded. An entry that yields no bytes is left out, so the
// list can end up shorter than the count.
template <typename Record>
static bool ReadRecordList(GameDataReader& r, uint32_t list, std::vector<Record*>& out)
{
    int32_t count = r.ListCount(list, 4, r.Size());
    out.clear();
    // Each record listed costs the list's entry word of the reader's copy budget: lists that
    // name one record many times run out of it instead of copying that record over and over.
    if (!r.TakeCopy(uint64_t(count) * 4)) return false;
    out.reserve(size_t(count));
    for (int32_t i = 0; i < count && !r.Failed(); ++i) {
        uint8_t* bytes = r.Bytes(r.ListEntry(list, i), sizeof(Record));
        if (bytes) out.push_back(reinterpret_cast<Record*>(bytes));
    }
    return !r.Failed();
}

static bool ReadLayer(GameDataReader& r, uint32_t at, RoomLayerDefinition& layer, int32_t roomWidth, int32_t roomHeight)
{
    layer.id = r.I32(at + 0);
    layer.kind = r.I32(at + 4);
    // A stored depth of 0 becomes 100, 2 becomes 300 and -1 becomes 0. The sum is made in 64 bits
    // because adding 1 to the largest 32-bit value would overflow; the result is then cut back to
    // 32 bits.
    layer.depth = int32_t((int64_t(r.I32(at + 8)) + 1) * 100);
    switch (layer.kind) {
    case LAYER_BACKGROUND: {
        RoomLayerElement element;
        element.kind = LAYER_BACKGROUND;
        ReadBackground(r, uint64_t(at) + 12, element.background, roomWidth, roomHeight);
        // This word follows the 40 shared bytes that start at 12. Its low 24 bits are the blend
        // colour and its top byte the alpha: 0x80FFFFFF gives a blend of 0xFFFFFF and an alpha of
        // 128/255, about 0.5.
        uint32_t colour = r.U32(uint64_t(at) + 52);
        element.background.blend = colour & 0xFFFFFF;
        element.background.alpha = float(colour >> 24) / 255.0f;
        layer.elements.push_back(std::move(element));
        break;
    }
    case LAYER_INSTANCES: {
        int32_t count = r.ListCount(uint64_t(at) + 12, 4, r.Size());
        if (!r.TakeCopy(uint64_t(count) * 4)) return false;
        for (int32_t i = 0; i < count && !r.Failed(); ++i) {
            RoomLayerElement element;
            element.kind = LAYER_INSTANCES;
            // The ids follow the count word at 12, so the first lies at 16. Each id becomes an
            // element of its own, whereas a tile layer packs its tiles into a single element.
            element.instanceId = r.I32(uint64_t(at) + 16 + uint64_t(i) * 4);
            layer.elements.push_back(std::move(element));
        }
        break;
    }
    case LAYER_TILES: {
        std::vector<RoomTileRecord*> records;
        uint32_t list = r.U32(uint64_t(at) + 12);
        if (list && ReadRecordList(r, list, records) && !records.empty()) {
            RoomLayerElement element;
            element.kind = LAYER_TILES;
            // Tiles are copied by value, so the layer does not depend on the records afterwards. A
            // missing or empty list adds no element.
            for (auto* record : records) element.tiles.push_back(*record);
            layer.elements.push_back(std::move(element));
        }
        break;
    }
    // A layer of another kind is still kept by Load, with its id and depth but without elements.
    default: break;
    }
    return !r.Failed();
}

// Starts from a reset room, so whatever the record does not set keeps its default. On a failure
// the room may be left partly filled. Records of format 6 and up are 32 bytes longer and hold the
// physics settings.
bool CRoom::Load(GameDataReader& r, uint32_t record, uint32_t base, int format)
{
    Reset();
    uint64_t at = record;
    const uint32_t recordBytes = format >= 6 ? 88 : 56;
    if (!r.Check(at, recordBytes)) return false;
    const char* roomName = r.String(r.U32(at + 0));
    const char* roomCaption = r.String(r.U32(at + 4));
    // Room entries may name one record: each copy takes the record and its two texts.
    if (r.Failed() || !r.TakeCopy(recordBytes) || !r.TakeText(roomName) || !r.TakeText(roomCaption)) return false;
    definition = record;
    definitionBase = base;
    SetName(roomName);
    SetCaption(roomCaption);
    width = r.I32(at + 8);
    height = r.I32(at + 12);
    // A speed of 0 or less is taken as 1, as the frame tick would store it: the room's first
    // events and the physics world made as it is entered come before that tick.
    speed = Frame_UsableRoomSpeed(r.I32(at + 16));
    definitionSpeed = speed;
    persistent = r.I32(at + 20) != 0;
    colour = r.U32(at + 24);
    showColour = r.I32(at + 28) != 0;

    creationCodeText = strdup("");
    creationCodeIndex = r.I32(at + 32);
    // An index of -1 means the room has no creation code, and the pointer stays null from the
    // reset.
    if (creationCodeIndex != -1) creationCode = new CCode(creationCodeIndex, 0);

    uint16_t flags = r.U16(at + 36);
    viewsEnabled = flags & 1;
    viewsClearScreen = flags & 2;
    // This bit is stored the other way round: flags of 5 turn the views on and clearDisplay off,
    // while flags of 0 leave clearDisplay on.
    clearDisplay = !(flags & 4);
    recordVersion = r.I16(at + 38);

    if (format >= 6) {
        usesPhysicsWorld = r.I32(at + 56) != 0;
        gravityX = r.F32(at + 76);
        gravityY = r.F32(at + 80);
        pixelsToMetres = r.F32(at + 84);
    }

    uint32_t list = r.U32(at + 40);
    if (list) {
        int32_t count = r.ListCount(list, 4, r.Size());
        // Entries beyond the fixed number of slots are ignored, and slots without an entry keep
        // the defaults from Reset. The views below work the same way.
        for (int32_t i = 0; i < std::min(count, ROOM_BACKGROUNDS) && !r.Failed(); ++i) {
            uint32_t bg = r.ListEntry(list, i);
            if (r.Check(bg, 40)) ReadBackground(r, bg, *backgrounds[i], width, height);
        }
    }
    list = r.U32(at + 44);
    if (list) {
        int32_t count = r.ListCount(list, 4, r.Size());
        for (int32_t i = 0; i < std::min(count, ROOM_VIEWS) && !r.Failed(); ++i) {
            uint32_t view = r.ListEntry(list, i);
            if (r.Check(view, 56)) ReadView(r, view, *views[i]);
        }
    }

    list = r.U32(at + 48);
    instanceRecords.clear();
    if (list) {
        if (!ReadRecordList(r, list, instanceRecords)) return false;
        // The records' creation codes are taken into the code table by Room_Load, once for each
        // record however many lists name it.
        if (instanceRecords.empty()) r.PutU32(at + 48, 0);
    }
    // The offset is read again because it may just have been zeroed. An empty instance list thus
    // counts as none, while an empty tile list still sets definitionHasTiles.
    definitionHasInstances = r.U32(at + 48) != 0;

    list = r.U32(at + 52);
    tileRecords.clear();
    if (list && !ReadRecordList(r, list, tileRecords)) return false;
    definitionHasTiles = list != 0;
    tileCount = int32_t(tileRecords.size());

    if (format >= 6 && recordVersion >= 2) {
        list = r.U32(at + 88);
        if (list) {
            int32_t count = r.ListCount(list, 4, r.Size());
            if (!r.TakeCopy(uint64_t(count) * 4)) return false;
            for (int32_t i = 0; i < count && !r.Failed(); ++i) {
                RoomLayerDefinition layer;
                if (!ReadLayer(r, r.ListEntry(list, i), layer, width, height)) return false;
                // Rises to the highest layer id met and is never lowered here: after an id of 7, a
                // layer with id 3 leaves it at 7.
                g_RoomLastLayerId = std::max(g_RoomLastLayerId, layer.id);
                layers.push_back(std::move(layer));
            }
        }
    }
    return !r.Failed();
}

// Any owned records are freed while the flag still tells whether they may be. The room should hold
// no game-data records at this point, since those left in the lists would count as owned
// afterwards.
void CRoom::CreateEmptyDefinition()
{
    FreeOwnedRecords();
    ownsDefinition = true;
    definitionSpeed = 30;
    definitionHasInstances = true;
    definitionHasTiles = true;
    tileCount = 0;
}

// Replaces the room's records with heap copies of the source's, whether the source owns its own or
// points into the game data. The caller sets ownsDefinition, and source must be another room,
// because this room's records are freed first.
void CRoom::MakeOwnedDefinition(const CRoom* source)
{
    FreeOwnedRecords();
    definitionSpeed = source->definitionSpeed;
    definitionHasInstances = true;
    definitionHasTiles = true;
    for (const RoomInstanceRecord* record : source->instanceRecords)
        instanceRecords.push_back(new RoomInstanceRecord(*record));
    for (const RoomTileRecord* record : source->tileRecords)
        tileRecords.push_back(new RoomTileRecord(*record));
    tileCount = int32_t(tileRecords.size());
}

// Makes d a copy of s, except for its name and view surfaces. The two must be different rooms,
// since d is reset before s is read; a null s leaves d just reset. With instantiate set, the
// instances and tiles are created afresh from the records of s.
void CRoom::Assign(CRoom* d, CRoom* s, bool instantiate)
{
    d->Reset();
    if (!s) return;
    d->SetCaption(s->caption);
    d->width = s->width;
    d->height = s->height;
    d->speed = s->speed;
    d->persistent = s->persistent;
    d->colour = s->colour;
    d->showColour = s->showColour;
    free(d->creationCodeText);
    d->creationCodeText = CopyText(s->creationCodeText);
    d->creationCode = s->creationCode;
    d->creationCodeIndex = s->creationCodeIndex;
    d->usesPhysicsWorld = s->usesPhysicsWorld;
    d->gravityX = s->gravityX;
    d->gravityY = s->gravityY;
    d->pixelsToMetres = s->pixelsToMetres;
    Physics_CopyRoomWorld(d, s);
    for (int i = 0; i < ROOM_BACKGROUNDS; ++i) *d->backgrounds[i] = *s->backgrounds[i];
    d->viewsEnabled = s->viewsEnabled;
    d->viewsClearScreen = s->viewsClearScreen;
    d->clearDisplay = s->clearDisplay;
    for (int i = 0; i < ROOM_VIEWS; ++i) {
        // The surface belongs to the slot of d, so it is saved around the copy, as in Reset.
        int32_t surface = d->views[i]->surface;
        *d->views[i] = *s->views[i];
        d->views[i]->surface = surface;
    }
    d->recordVersion = s->recordVersion;

    // Records owned by a room die with it, so a room copied from one gets its own copies.
    if (d->ownsDefinition || s->ownsDefinition) {
        d->ownsDefinition = true;
        d->MakeOwnedDefinition(s);
    } else {
        d->definition = s->definition;
        d->definitionBase = s->definitionBase;
        d->definitionSpeed = s->definitionSpeed;
        d->definitionHasInstances = s->definitionHasInstances;
        d->definitionHasTiles = s->definitionHasTiles;
        d->instanceRecords = s->instanceRecords;
        d->tileRecords = s->tileRecords;
        d->tileCount = s->tileCount;
    }
    // The layers have to be in place before instances are created, because LayersOfInstances below
    // reads them from d.
    d->CopyLayers(s->layers);

    bool hasDefinition = s->definition != 0 || s->ownsDefinition;
    if (instantiate && hasDefinition) {
        d->tileCount = s->definitionHasTiles ? int32_t(s->tileRecords.size()) : 0;
        if (s->definitionHasInstances && !s->instanceRecords.empty()) {
            d->createdIds.clear();
            d->createdIds.reserve(s->instanceRecords.size());
            // Built once for the whole list, so that finding an instance's layer does not walk
            // through the layers again for each record. An id found in no layer is passed on as
            // -1.
            const std::unordered_map<int32_t, int32_t> layerOf = d->LayersOfInstances();
            for (const RoomInstanceRecord* record : s->instanceRecords) {
                // A record with a negative object creates nothing, and its id stays out of
                // createdIds, as does that of an instance whose creation fails.
                if (record->object < 0) continue;
                // Records lie in the game data at any offset: the id is read by value, never
                // bound by reference to the packed field.
                const int32_t id = record->id;
                const auto layer = layerOf.find(id);
                if (Room_CreateInstanceFromRecord(d, *record, layer == layerOf.end() ? -1 : layer->second))
                    d->createdIds.push_back(id);
            }
        }
        if (s->definitionHasTiles && !s->tileRecords.empty()) {
            // The count was taken above from the same record list under the same flag, so each
            // tile has a record at its index.
            d->tiles.resize(size_t(d->tileCount));
            for (size_t i = 0; i < d->tiles.size(); ++i) {
                const RoomTileRecord& t = *s->tileRecords[i];
                d->tiles[i] = RoomTile{float(t.x), float(t.y), t.background, t.left, t.top, t.width, t.height,
                                       float(t.depth), t.id, t.xscale, t.yscale, t.colour & 0xFFFFFF,
                                       float(t.colour >> 24) / 255.0f, true};
            }
        }
    } else if (!instantiate && !d->ownsDefinition) {
        // A plain copy takes over the tiles of s as they are now, not as its records describe
        // them. An owning d gets none here and keeps just the records.
        d->tiles = s->tiles;
        d->tileCount = s->tileCount;
    }
}

// A room whose records lie in the game data gets its own copies before they change, so that
// rooms sharing the definition keep theirs.
void CRoom::OwnRecords()
{
    if (ownsDefinition) return;
    ownsDefinition = true;
    // The old pointers are set aside and not deleted, as they lead into the game data. Once the
    // room owns its records, later calls return at the top, so the copying happens once.
    std::vector<RoomInstanceRecord*> instances = instanceRecords;
    std::vector<RoomTileRecord*> tileList = tileRecords;
    instanceRecords.clear();
    tileRecords.clear();
    for (auto* record : instances) instanceRecords.push_back(new RoomInstanceRecord(*record));
    for (auto* record : tileList) tileRecords.push_back(new RoomTileRecord(*record));
    definitionHasInstances = definitionHasTiles = true;
}

// Adds to the definition only: no live instance appears until the room is the source of an Assign
// with instantiate set. The id returned is the one that instance will carry.
int32_t CRoom::AddInstanceRecord(double x, double y, int32_t object)
{
    OwnRecords();
    int32_t id = Room_TakeInstanceId();
    // Added instances have no creation code (-1), rather than the first code of the table; the
    // record holds whole pixels (a position beyond 32 bits saturates).
    instanceRecords.push_back(new RoomInstanceRecord{Math_TruncSaturated(x), Math_TruncSaturated(y), object, id, -1, 1.0f,
                                                     1.0f, 0xFFFFFFFFu, 0.0f});
    definitionHasInstances = true;
    return id;
}

int32_t CRoom::AddTileRecord(int32_t background, int32_t left, int32_t top, int32_t w, int32_t h, double x,
                             double y, int32_t depth, float xscale, float yscale, uint32_t tileColour)
{
    OwnRecords();
    int32_t id = Room_TakeTileId();
    // Positions are cut toward zero, 10.9 to 10 and -3.7 to -3, and must fit in 32 bits. The top
    // byte of tileColour is the alpha once Assign makes the tile, so 0x00FFFFFF would give a fully
    // transparent one.
    tileRecords.push_back(new RoomTileRecord{int32_t(std::trunc(x)), int32_t(std::trunc(y)), background, left, top,
                                             w, h, depth, id, xscale, yscale, tileColour});
    tileCount = int32_t(tileRecords.size());
    definitionHasTiles = true;
    return id;
}

void CRoom::ClearTileRecords()
{
    // Taking ownership first turns shared records into heap copies, so the deletes below never
    // reach the game data, and other rooms on the same definition keep their tiles.
    OwnRecords();
    for (auto* record : tileRecords) delete record;
    tileRecords.clear();
    tileCount = 0;
}

void CRoom::ClearInstanceRecords()
{
    OwnRecords();
    for (auto* record : instanceRecords) delete record;
    instanceRecords.clear();
}

void CRoom::CopyLayers(const std::vector<RoomLayerDefinition>& source)
{
    layers = source;
}

std::unordered_map<int32_t, int32_t> CRoom::LayersOfInstances() const
{
    std::unordered_map<int32_t, int32_t> layerOf;
    for (const RoomLayerDefinition& layer : layers) {
        if (layer.kind != LAYER_INSTANCES) continue;
        // emplace keeps the first entry for an id: an instance listed in layer 5 and again in
        // layer 8 maps to 5. FindLayerOfInstance gives the same answer, as it stops at the first
        // match.
        for (const RoomLayerElement& element : layer.elements) layerOf.emplace(element.instanceId, layer.id);
    }
    return layerOf;
}

// Walks the layers in order, which suits a single lookup; Assign uses the map above for many.
// Returns -1 when no instance layer lists the id.
int32_t CRoom::FindLayerOfInstance(int32_t id) const
{
    for (const RoomLayerDefinition& layer : layers) {
        if (layer.kind != LAYER_INSTANCES) continue;
        for (const RoomLayerElement& element : layer.elements)
            if (element.instanceId == id) return layer.id;
    }
    return -1;
}
