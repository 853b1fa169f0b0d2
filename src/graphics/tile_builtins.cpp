// The tile_* built-ins: the run-time tiles of the current room, by id and by depth layer.
#include <vector>
#include "assets/background.h"
#include "core/arg_reader.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "script/errors.h"
#include "world/instance.h"
#include "world/room.h"

namespace {

using A = ArgReader;

// One shared signature lets each handler's address fit a BuiltinRow; maybe_unused keeps bodies
// that ignore self, other or argc free of warnings.
#define BUILTIN(name)                                                                                      \
    void name([[maybe_unused]] RValue& result, [[maybe_unused]] CInstance* self,                          \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc, [[maybe_unused]] RValue* args)

// The tile of argument 0 in the current room; null after "Tile does not exist.".
RoomTile* TileArg(A& a)
{
    // FindTile turns the script's id into an index into tiles. Without a room the index is -1, so
    // that case takes the same error path as an unknown id.
    int32_t index = CurrentRoom ? CurrentRoom->FindTile(a.I(0)) : -1;
    if (index < 0) {
        Error_Report("Tile does not exist.", false);
        return nullptr;
    }
    // This points into the room's own tiles array: use it at once and don't hold it across a call
    // that adds or deletes tiles.
    return &CurrentRoom->tiles[size_t(index)];
}

// Body of the getters: field picks one value from the tile, which is widened to double. After the
// error for a missing tile the script gets 0.
template <typename Field> void TileGet(RValue& result, RValue* args, int argc, Field field)
{
    A a(args, argc, 1);
    const RoomTile* t = TileArg(a);
    Value_SetReal(result, t ? double(field(*t)) : 0.0);
}
// The expression goes into a lambda whose parameter is named t, so each row below must spell the
// tile that way.
#define TILE_GET(name, expr) \
    BUILTIN(name) { TileGet(result, args, argc, [](const RoomTile& t) { return expr; }); }

TILE_GET(F_TileGetX, t.x)
TILE_GET(F_TileGetY, t.y)
TILE_GET(F_TileGetLeft, t.left)
TILE_GET(F_TileGetTop, t.top)
TILE_GET(F_TileGetWidth, t.width)
TILE_GET(F_TileGetHeight, t.height)
TILE_GET(F_TileGetDepth, t.depth)
TILE_GET(F_TileGetVisible, t.visible ? 1 : 0)
TILE_GET(F_TileGetXScale, t.xscale)
TILE_GET(F_TileGetYScale, t.yscale)
TILE_GET(F_TileGetBlend, t.blend)
TILE_GET(F_TileGetAlpha, t.alpha)
TILE_GET(F_TileGetBackground, t.background)

#define TILE_SET(name, need, statement)        \
    BUILTIN(name)                              \
    {                                          \
        A a(args, argc, need);                 \
        if (RoomTile* t = TileArg(a)) statement; \
    }

void SetRegion(RoomTile* t, int32_t left, int32_t top, int32_t width, int32_t height)
{
    // These four assignments sit in a function so that TILE_SET can take them as its single
    // statement.
    t->left = left;
    t->top = top;
    t->width = width;
    t->height = height;
}

// The outer parentheses are needed: without them the preprocessor would take the comma between the
// two assignments as the start of a fourth macro argument. The count includes the tile id, so two
// new values need 3.
TILE_SET(F_TileSetPosition, 3, (t->x = a.F(1), t->y = a.F(2)))
TILE_SET(F_TileSetVisible, 2, t->visible = a.B(1))
TILE_SET(F_TileSetBackground, 2, t->background = a.I(1))
TILE_SET(F_TileSetRegion, 5, SetRegion(t, a.I(1), a.I(2), a.I(3), a.I(4)))
TILE_SET(F_TileSetDepth, 2, t->depth = a.F(1))
TILE_SET(F_TileSetScale, 3, (t->xscale = a.F(1), t->yscale = a.F(2)))
TILE_SET(F_TileSetBlend, 2, t->blend = a.C(1))
TILE_SET(F_TileSetAlpha, 2, t->alpha = a.F(1))

BUILTIN(F_TileAdd)
{
    // The result is -1 from the start, so a missing background, a missing room or a refused
    // AddTile all give -1 without further code.
    A a(args, argc, 8);
    Value_SetReal(result, -1);
    if (!Background_Exists(a.I(0))) return Error_Report("Background does not exist.", false);
    if (!CurrentRoom) return;
    // The initialiser follows the field order of RoomTile, not the order of the script's
    // arguments: 5 and 6 come first, then 0 to 4, then 7. A field moved or inserted in RoomTile
    // would shift these values.
    RoomTile tile{a.F(5), a.F(6), a.I(0), a.I(1), a.I(2), a.I(3), a.I(4), a.F(7), 0, 1, 1, 0xFFFFFF, 1, true};
    int32_t index = CurrentRoom->AddTile(tile);
    // Scripts hold ids, not indexes, so the id is read back from the stored tile.
    if (index >= 0) Value_SetReal(result, CurrentRoom->tiles[size_t(index)].id);
}

// Looks the id up directly rather than through TileArg, so that asking about a missing tile gives
// 0 and no error.
BUILTIN(F_TileExists)
{
    A a(args, argc, 1);
    Value_SetReal(result, CurrentRoom && CurrentRoom->FindTile(a.I(0)) >= 0 ? 1 : 0);
}

BUILTIN(F_TileDelete)
{
    A a(args, argc, 1);
    // TileArg serves here as the check that reports a missing tile; the second lookup is there
    // because DeleteTile takes an index, not a pointer.
    if (TileArg(a)) CurrentRoom->DeleteTile(CurrentRoom->FindTile(a.I(0)));
}

// Gives 0 without a room, so a loop or range check against it keeps callers from touching a null
// CurrentRoom.
int32_t TileCount() { return CurrentRoom ? CurrentRoom->tileCount : 0; }

BUILTIN(F_TileGetCount) { Value_SetReal(result, TileCount()); }

// Maps a position to an id. With 3 tiles, 0 to 2 give ids, while -1 and 3 give -1.
BUILTIN(F_TileGetId)
{
    A a(args, argc, 1);
    const int32_t i = a.I(0);
    Value_SetReal(result, i >= 0 && i < TileCount() ? CurrentRoom->tiles[size_t(i)].id : -1);
}

BUILTIN(F_TileGetIds)
{
    if (TileCount() == 0) return;
    if (argc != 0) return Error_Report("Incorrect argument count", false);
    std::vector<double> ids;
    // Ids are collected as doubles, in the order of the tiles array, because Value_SetRealArray
    // takes doubles.
    for (int32_t i = 0; i < TileCount(); ++i) ids.push_back(CurrentRoom->tiles[size_t(i)].id);
    Value_SetRealArray(result, ids.data(), int32_t(ids.size()));
}

BUILTIN(F_TileGetIdsAtDepth)
{
    A a(args, argc, 1);
    if (TileCount() == 0) return;
    // Read through F, as tile_set_depth does, so that a depth such as 0.1 is rounded alike on both
    // sides and the exact comparison below can match.
    const float depth = a.F(0);
    std::vector<double> ids;
    for (int32_t i = 0; i < TileCount(); ++i)
        if (CurrentRoom->tiles[size_t(i)].depth == depth) ids.push_back(CurrentRoom->tiles[size_t(i)].id);
    // No match gives an empty array: a [0] would name a tile id that need not exist.
    Value_SetRealArray(result, ids.data(), int32_t(ids.size()));
}

// The statement uses the room as r. Without a current room it is skipped and no error is reported.
#define LAYER(name, need, statement)    \
    BUILTIN(name)                       \
    {                                   \
        A a(args, argc, need);          \
        if (CRoom* r = CurrentRoom) statement; \
    }

// The first argument is the depth that picks the layer.
LAYER(F_TileLayerHide, 1, r->HideTileLayer(a.F(0)))
LAYER(F_TileLayerShow, 1, r->ShowTileLayer(a.F(0)))
LAYER(F_TileLayerDelete, 1, r->DeleteTileLayer(a.F(0)))
LAYER(F_TileLayerShift, 3, r->ShiftTileLayer(a.F(0), a.F(1), a.F(2)))
LAYER(F_TileLayerDeleteAt, 3, r->DeleteTileLayerAt(a.F(0), a.F(1), a.F(2)))
LAYER(F_TileLayerDepth, 2, r->SetTileLayerDepth(a.F(0), a.F(1)))

BUILTIN(F_TileLayerFind)
{
    A a(args, argc, 3);
    // FindTileAt gives an index or a negative number; the next line turns it into an id, with -1
    // for no tile or no room.
    const int32_t index = CurrentRoom ? CurrentRoom->FindTileAt(a.F(0), a.F(1), a.F(2)) : -1;
    Value_SetReal(result, index >= 0 ? CurrentRoom->tiles[size_t(index)].id : -1);
}

// Each row holds the script name, the handler and its argument count. Keep that count equal to the
// one the handler passes to its ArgReader or tests itself: tile_set_region has 5, the tile id and
// four region values.
const BuiltinRow kTileBuiltins[] = {
    {"tile_add", F_TileAdd, 8, false},
    {"tile_delete", F_TileDelete, 1, false},
    {"tile_exists", F_TileExists, 1, false},
    {"tile_get_x", F_TileGetX, 1, false},
    {"tile_get_y", F_TileGetY, 1, false},
    {"tile_get_left", F_TileGetLeft, 1, false},
    {"tile_get_top", F_TileGetTop, 1, false},
    {"tile_get_width", F_TileGetWidth, 1, false},
    {"tile_get_height", F_TileGetHeight, 1, false},
    {"tile_get_depth", F_TileGetDepth, 1, false},
    {"tile_get_visible", F_TileGetVisible, 1, false},
    {"tile_get_xscale", F_TileGetXScale, 1, false},
    {"tile_get_yscale", F_TileGetYScale, 1, false},
    {"tile_get_blend", F_TileGetBlend, 1, false},
    {"tile_get_alpha", F_TileGetAlpha, 1, false},
    {"tile_get_background", F_TileGetBackground, 1, false},
    {"tile_set_visible", F_TileSetVisible, 2, false},
    {"tile_set_background", F_TileSetBackground, 2, false},
    {"tile_set_region", F_TileSetRegion, 5, false},
    {"tile_set_position", F_TileSetPosition, 3, false},
    {"tile_set_depth", F_TileSetDepth, 2, false},
    {"tile_set_scale", F_TileSetScale, 3, false},
    {"tile_set_blend", F_TileSetBlend, 2, false},
    {"tile_set_alpha", F_TileSetAlpha, 2, false},
    {"tile_get_count", F_TileGetCount, 0, false},
    {"tile_get_id", F_TileGetId, 1, false},
    {"tile_get_ids", F_TileGetIds, 0, false},
    {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1, false},
    {"tile_layer_hide", F_TileLayerHide, 1, false},
    {"tile_layer_show", F_TileLayerShow, 1, false},
    {"tile_layer_delete", F_TileLayerDelete, 1, false},
    {"tile_layer_shift", F_TileLayerShift, 3, false},
    {"tile_layer_find", F_TileLayerFind, 3, false},
    {"tile_layer_delete_at", F_TileLayerDeleteAt, 3, false},
    {"tile_layer_depth", F_TileLayerDepth, 2, false},
};

}  // namespace

// The handlers have internal linkage, so other source files reach them through this table and not
// by name.
void Tile_RegisterBuiltins() { Function_AddTable(kTileBuiltins); }
