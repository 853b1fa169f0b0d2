#include "world/game_save.h"
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>
#include "core/console.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "core/variable_list.h"
#include "core/variables.h"
#include "files/buffer.h"
#include "files/file_access.h"
#include "graphics/draw.h"
#include "script/js_stdlib.h"
#include "world/error_report.h"
#include "world/frame_tick.h"
#include "world/game_data.h"
#include "world/game_step.h"
#include "world/instance.h"
#include "world/instance_collision.h"
#include "world/layers.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room.h"
#include "world/room_switch.h"
#include "world/room_table.h"
#include "world/run_globals.h"
#include "world/runner_state.h"
#include "world/virtual_keys.h"

// The room draw header's rectangle type clashes with the collision header's.
void Room_FitWindow();

static_assert(std::endian::native == std::endian::little, "the stream is read by copying little-endian bytes");

std::string g_QueuedSaveName;

namespace {

// Sane upper bounds on the counts of a stream, beside the bytes-left checks.
constexpr int64_t MAX_ROOM_SLOTS = 1 << 20;
constexpr int64_t MAX_VALUE_SLOTS = 1 << 24;
// The least bytes one record of each kind takes, to bound a count by the bytes left.
constexpr int64_t INSTANCE_RECORD_MIN = 63 * 4 + 4;
constexpr int64_t TILE_RECORD_BYTES = 14 * 4;
constexpr int64_t NAMED_VARIABLE_MIN = 1 + 4;
constexpr int64_t VALUE_RECORD_MIN = 4;
constexpr int64_t VIRTUAL_KEY_BYTES = 2 + 2 + 10 * 4;

// Float to s32 toward zero; out-of-range values saturate and NaN gives 0.
int32_t TruncateToS32(float v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return int32_t(v);
}

// ---- Writing ---------------------------------------------------------------------------------

struct StreamOut {
    IBuffer& b;
    void s32(int32_t v) { b.Write(BUFFER_S32, Value_Real(v)); }
    void u32(uint32_t v) { b.Write(BUFFER_U32, Value_Real(v)); }
    void f32(float v) { b.Write(BUFFER_F32, Value_Real(v)); }
    void f64(double v) { b.Write(BUFFER_F64, Value_Real(v)); }
    void flag(bool v) { s32(v ? 1 : 0); }
    void bits(uint32_t v) { s32(int32_t(v)); }
    void truncated(float v) { s32(TruncateToS32(v)); }
    void text(const char* v) { b.WriteString(v); }
    void text(const std::string& v) { b.WriteString(v.c_str()); }
};

// ---- Reading: one bounds-checked reader over the stream's bytes -----------------------------

struct StreamIn {
    IBuffer& b;
    bool ok = true;
    const char* failure = nullptr;

    int64_t Left() const { return b.Size() - b.Tell(); }
    bool Fail(const char* why)
    {
        if (ok) failure = why;
        ok = false;
        return false;
    }
    void Take(void* out, int64_t n)
    {
        if (!ok || Left() < n) {
            memset(out, 0, size_t(n));
            Fail("the save ends early");
            return;
        }
        memcpy(out, b.GetData() + b.Tell(), size_t(n));
        b.Seek(0, b.Tell() + n);
    }
    void s32(int32_t& v) { Take(&v, 4); }
    void u32(uint32_t& v) { Take(&v, 4); }
    void f32(float& v) { Take(&v, 4); }
    void f64(double& v) { Take(&v, 8); }
    void flag(bool& v)
    {
        int32_t n = 0;
        s32(n);
        v = n != 0;
    }
    void bits(uint32_t& v)
    {
        int32_t n = 0;
        s32(n);
        v = uint32_t(n);
    }
    void truncated(float& v)
    {
        int32_t n = 0;
        s32(n);
        v = float(n);
    }
    void text(std::string& v)
    {
        v.clear();
        if (!ok) return;
        const uint8_t* start = b.GetData() + b.Tell();
        const void* end = memchr(start, 0, size_t(Left()));
        if (!end) {
            Fail("a text runs past the end of the save");
            return;
        }
        v.assign(reinterpret_cast<const char*>(start), static_cast<const uint8_t*>(end) - start);
        b.Seek(0, b.Tell() + int64_t(v.size()) + 1);
    }
    // A count that must fit in the bytes left at recordBytes each and stay under limit.
    int32_t count(int64_t recordBytes, int64_t limit, const char* what)
    {
        int32_t n = 0;
        s32(n);
        if (ok && (n < 0 || n > limit || int64_t(n) * recordBytes > Left())) Fail(what);
        return ok ? n : 0;
    }
};

// The one-character text the buffer writes for an absent text.
bool IsAbsentText(const std::string& text) { return text.size() == 1 && text[0] == 0x04; }
char* TextOrNull(const std::string& text)
{
    return IsAbsentText(text) ? nullptr : strdup(text.c_str());
}

// ---- Records ---------------------------------------------------------------------------------

// The game-wide values at the head of the stream.
struct GameState {
    int32_t mark = GAME_SAVE_MARK;
    int32_t gameId = 0, room = -1, runState = RUNSTATE_NONE, transitionKind = 0, score = 0;
    bool showScore = true, scoreCaptionChanged = false;
    std::string captionScore;
    int32_t lives = -1;
    bool showLives = false;
    std::string captionLives;
    double health = 100;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1, stepCounter = 0;
    bool drawEvents = true;

    template <class IO> void Visit(IO& io)
    {
        io.s32(gameId);
        io.s32(room);
        io.s32(runState);
        io.s32(transitionKind);
        io.s32(score);
        io.flag(showScore);
        io.flag(scoreCaptionChanged);
        io.text(captionScore);
        io.s32(lives);
        io.flag(showLives);
        io.text(captionLives);
        io.f64(health);
        io.flag(showHealth);
        io.text(captionHealth);
        io.s32(cursorSprite);
        io.s32(stepCounter);
        io.flag(drawEvents);
    }

    void Capture()
    {
        // The id of the game-data header, which the game_id variable reads.
        gameId = g_GameData.gameId;
        room = CurrentRoomIndex;
        runState = RunState;
        transitionKind = g_Run.transitionKind;
        score = g_Run.score;
        showScore = g_Run.showScore;
        scoreCaptionChanged = g_Run.scoreCaptionChanged;
        captionScore = g_Run.captionScore.value_or("");
        lives = g_Run.lives;
        showLives = g_Run.showLives;
        captionLives = g_Run.captionLives.value_or("");
        health = g_Run.health;
        showHealth = g_Run.showHealth;
        captionHealth = g_Run.captionHealth.value_or("");
        cursorSprite = g_Run.cursorSprite;
        stepCounter = int32_t(uint32_t(uint64_t(g_StepCounter)));
        drawEvents = g_DisplaySwitches.drawEvent;
    }

    void Apply() const
    {
        // Saves written before the id was stored hold 0 there: the game keeps its own.
        if (gameId != 0) g_GameData.gameId = gameId;
        RunState = runState;
        g_Run.transitionKind = transitionKind;
        g_Run.score = score;
        g_Run.showScore = showScore;
        g_Run.scoreCaptionChanged = scoreCaptionChanged;
        g_Run.captionScore = captionScore;
        g_Run.lives = lives;
        g_Run.showLives = showLives;
        g_Run.captionLives = captionLives;
        g_Run.health = health;
        g_Run.showHealth = showHealth;
        g_Run.captionHealth = captionHealth;
        g_Run.cursorSprite = cursorSprite;
        g_StepCounter = stepCounter;
        g_DisplaySwitches.drawEvent = drawEvents;
    }
};

template <class IO, class B> void VisitBackground(IO& io, B& g)
{
    io.flag(g.visible);
    io.flag(g.foreground);
    io.s32(g.index);
    io.f32(g.x);
    io.f32(g.y);
    io.flag(g.htiled);
    io.flag(g.vtiled);
    io.f32(g.hspeed);
    io.f32(g.vspeed);
    io.f32(g.xscale);
    io.f32(g.yscale);
    io.bits(g.blend);
    io.f32(g.alpha);
}

// View rectangles are whole numbers in the stream (older saves rely on the layout).
template <class IO, class V> void VisitView(IO& io, V& v)
{
    io.flag(v.visible);
    io.truncated(v.xview);
    io.truncated(v.yview);
    io.truncated(v.wview);
    io.truncated(v.hview);
    io.s32(v.xport);
    io.s32(v.yport);
    io.s32(v.wport);
    io.s32(v.hport);
    io.f32(v.angle);
    io.s32(v.hborder);
    io.s32(v.vborder);
    io.s32(v.hspeed);
    io.s32(v.vspeed);
    io.s32(v.object);
    io.s32(v.surface);
}

template <class IO, class T> void VisitTile(IO& io, T& t)
{
    io.f32(t.x);
    io.f32(t.y);
    io.s32(t.background);
    io.s32(t.left);
    io.s32(t.top);
    io.s32(t.width);
    io.s32(t.height);
    io.f32(t.depth);
    io.s32(t.id);
    io.f32(t.xscale);
    io.f32(t.yscale);
    io.bits(t.blend);
    io.f32(t.alpha);
    io.flag(t.visible);
}

// The instance record after id, deactivated and object index.
template <class IO, class I> void VisitInstance(IO& io, I& i)
{
    io.s32(i.spriteIndex);
    io.f32(i.imageIndex);
    io.f32(i.imageSpeed);
    io.f32(i.imageXScale);
    io.f32(i.imageYScale);
    io.f32(i.imageAngle);
    io.f32(i.imageAlpha);
    io.u32(i.imageBlend);
    io.s32(i.maskIndex);
    io.f32(i.depth);
    // The instance keeps one flag for a per-pixel (or skeleton-posed) box: it is the box flag.
    io.flag(i.precise);
    io.f32(i.x);
    io.f32(i.y);
    io.f32(i.xstart);
    io.f32(i.ystart);
    io.f32(i.xprevious);
    io.f32(i.yprevious);
    io.f32(i.direction);
    io.f32(i.speed);
    io.f32(i.friction);
    io.f32(i.gravityDirection);
    io.f32(i.gravity);
    io.f32(i.hspeed);
    io.f32(i.vspeed);
    io.s32(i.bboxLeft);
    io.s32(i.bboxRight);
    io.s32(i.bboxTop);
    io.s32(i.bboxBottom);
    io.flag(i.visible);
    io.flag(i.solid);
    io.flag(i.persistent);
    for (auto& alarm : i.alarm) io.s32(alarm);
    io.flag(i.destroyed);
    io.s32(i.pathIndex);
    io.f32(i.pathPosition);
    io.f32(i.pathPositionPrevious);
    io.f32(i.pathSpeed);
    io.f32(i.pathScale);
    io.f32(i.pathOrientation);
    io.s32(i.pathEndAction);
    io.f32(i.pathXStart);
    io.f32(i.pathYStart);
    io.s32(i.timelineIndex);
    io.f32(i.timelinePrevious);
    io.f32(i.timelinePosition);
    io.f32(i.timelineSpeed);
    io.flag(i.timelineRunning);
    io.flag(i.timelineLoop);
    io.flag(i.outside);
}

// The writer visits copies: the visit templates take mutable records.
void Instance_Save(StreamOut& out, CInstance* instance)
{
    if (instance->bboxDirty) Compute_BoundingBox(instance);
    out.s32(instance->id);
    out.flag(instance->deactivated);
    out.s32(instance->objectIndex);
    VisitInstance(out, *instance);
    if (instance->vars) instance->vars->Save(&out.b);
    else out.s32(0);
    if (instance->slotCount > 0) {
        out.s32(instance->slotCount);
        for (int32_t i = 0; i < instance->slotCount; ++i) Value_Serialise(instance->slots[i], &out.b);
    }
}

int32_t CountList(const RoomInstanceList& list)
{
    int32_t n = 0;
    for (CInstance* i = list.first; i; i = i->next) ++n;
    return n;
}

void Room_Serialise(StreamOut& out, CRoom* room)
{
    out.text(room->caption);
    out.s32(room->width);
    out.s32(room->height);
    out.s32(room->speed);
    out.flag(room->persistent);
    out.u32(room->colour);
    out.flag(room->showColour);
    out.text(room->creationCodeText);
    for (RoomBackground* background : room->backgrounds) VisitBackground(out, *background);
    out.flag(room->viewsEnabled);
    for (RoomView* view : room->views) VisitView(out, *view);
    out.s32(int32_t(room->tiles.size()));
    for (RoomTile& tile : room->tiles) VisitTile(out, tile);
    for (RoomInstanceList* list : {&room->activeInstances, &room->deactivatedInstances}) {
        out.s32(CountList(*list));
        for (CInstance* i = list->first; i; i = i->next) Instance_Save(out, i);
    }
}

bool UsesPhysics(const CRoom* room) { return room && (room->usesPhysicsWorld || room->physicsWorld); }

// ---- The staged load -------------------------------------------------------------------------

// A room read from the stream, detached from the world: its instances are in its own lists
// only (no id table, no object lists, no layer).
void DiscardDetachedRoom(CRoom* room)
{
    if (!room) return;
    for (RoomInstanceList* list : {&room->activeInstances, &room->deactivatedInstances}) {
        while (CInstance* instance = list->first) {
            InstanceList_Remove(*list, instance);
            delete instance;
        }
        *list = RoomInstanceList();
    }
    delete room;
}

struct StagedGame {
    GameState state;
    int64_t globalsAt = 0;
    int32_t nextInstanceId = 0, nextTileId = 0;
    std::vector<CRoom*> rooms;
    int64_t keysAt = 0;
    StagedGame() = default;
    StagedGame(const StagedGame&) = delete;
    ~StagedGame()
    {
        for (CRoom* room : rooms) DiscardDetachedRoom(room);
    }
};

// The globals block, read through without storing anything.
bool CheckGlobals(StreamIn& in)
{
    int32_t count = 0;
    in.s32(count);
    if (!in.ok) return false;
    int32_t current = g_GlobalObject ? g_GlobalObject->slotCount : 0;
    if (count != current) {
        g_MessageConsole->Output("Save game format has changed\n");
        return in.Fail("the saved global variables do not match the game's");
    }
    for (int32_t i = 0; i < count; ++i) {
        RValue value = Value_Undefined();
        bool read = Value_Deserialise(value, &in.b);
        Value_Release(value);
        if (!read) return in.Fail("a global value is damaged");
    }
    int32_t flags = in.count(4, GLOBAL_FLAG_COUNT * 16, "the global flag count is out of range");
    if (in.ok) in.b.Seek(0, in.b.Tell() + int64_t(flags) * 4);
    return in.ok;
}

// A named-variable list, read through without storing anything; its entry count.
int32_t CheckNamedVariables(StreamIn& in)
{
    int32_t n = in.count(NAMED_VARIABLE_MIN, INT32_MAX, "a named-variable count is out of range");
    std::string name;
    for (int32_t i = 0; i < n && in.ok; ++i) {
        in.text(name);
        RValue value = Value_Undefined();
        bool read = in.ok && Value_Deserialise(value, &in.b);
        Value_Release(value);
        if (in.ok && !read) in.Fail("a named variable's value is damaged");
    }
    return in.ok ? n : 0;
}

void CheckVirtualKeys(StreamIn& in)
{
    int32_t mark = 0;
    in.s32(mark);
    if (in.ok && mark != GAME_SAVE_MARK) in.Fail("the virtual-key mark is missing");
    int32_t n = in.count(VIRTUAL_KEY_BYTES, VIRTUAL_KEY_SLOTS, "the virtual-key count is out of range");
    if (in.ok) in.b.Seek(0, in.b.Tell() + int64_t(n) * VIRTUAL_KEY_BYTES);
}

CInstance* Instance_Load(StreamIn& in, std::unordered_set<int32_t>& ids)
{
    int32_t id = 0, objectIndex = 0;
    bool deactivated = false;
    in.s32(id);
    in.flag(deactivated);
    in.s32(objectIndex);
    if (!in.ok) return nullptr;
    if (!Object_Exists(objectIndex)) return in.Fail("an instance names an object the game does not have"), nullptr;
    if (!ids.insert(id).second) return in.Fail("two instances have the same id"), nullptr;
    // The object sets mask, depth, flags and sprite; the saved values then overwrite them.
    auto instance = std::make_unique<CInstance>(0.0f, 0.0f, id, objectIndex, false);
    instance->deactivated = deactivated;
    VisitInstance(in, *instance);
    if (!in.ok) return nullptr;
    instance->bboxDirty = false;
    instance->createDone = true;

    int64_t listAt = in.b.Tell();
    int32_t named = CheckNamedVariables(in);
    if (!in.ok) return nullptr;
    if (named > 0) {
        int64_t end = in.b.Tell();
        in.b.Seek(0, listAt);
        instance->Vars()->Load(&in.b);
        if (in.b.Tell() != end) return in.Fail("a named-variable list is damaged"), nullptr;
        // The list load starts from an empty list and cannot bring back the object model's
        // accessors of the built-in variables (they are saved without their functions): the
        // instance gets fresh ones, as at its creation, or this.x would no longer read x.
        if (g_ObjectModelOn) JS_AddInstanceAccessors(instance.get());
    }

    if (instance->slotCount > 0) {
        int32_t saved = in.count(VALUE_RECORD_MIN, MAX_VALUE_SLOTS, "a variable count is out of range");
        if (!in.ok) return nullptr;
        if (saved != instance->slotCount)
            g_TraceConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
        for (int32_t i = 0; i < saved; ++i) {
            RValue value = Value_Undefined();
            if (!Value_Deserialise(value, &in.b)) {
                Value_Release(value);
                return in.Fail("an instance variable is damaged"), nullptr;
            }
            if (i < instance->slotCount) {
                ZLObject_ReleaseSlot(instance->slots[i]);
                Value_Move(instance->slots[i], value);
            } else {
                Value_Release(value);
            }
        }
    }
    return instance.release();
}

// A save made in the step that activated or deactivated instances holds them in the list
// they were leaving (the step's activation pass is not in the stream): they move as that pass
// would have moved them, without the object lists of the pass, which the detached room has not.
void MoveToFlaggedLists(CRoom& room)
{
    for (CInstance* instance = room.deactivatedInstances.first; instance;) {
        CInstance* next = instance->next;
        if (!instance->deactivated) {
            InstanceList_Remove(room.deactivatedInstances, instance);
            instance->inDeactivatedList = false;
            InstanceList_InsertByDepth(room.activeInstances, instance);
        }
        instance = next;
    }
    for (CInstance* instance = room.activeInstances.first; instance;) {
        CInstance* next = instance->next;
        if (instance->deactivated) {
            InstanceList_Remove(room.activeInstances, instance);
            InstanceList_Append(room.deactivatedInstances, instance);
            instance->inDeactivatedList = true;
        }
        instance = next;
    }
}

CRoom* Room_Deserialise(StreamIn& in, int32_t index)
{
    auto room = std::make_unique<CRoom>();
    std::string text;
    in.text(text);
    room->caption = in.ok ? TextOrNull(text) : nullptr;
    in.s32(room->width);
    in.s32(room->height);
    in.s32(room->speed);
    // The events of the loading step run before the next frame tick stores a speed of 1.
    room->speed = Frame_UsableRoomSpeed(room->speed);
    in.flag(room->persistent);
    in.u32(room->colour);
    in.flag(room->showColour);
    in.text(text);
    room->creationCodeText = in.ok ? TextOrNull(text) : nullptr;
    for (RoomBackground* background : room->backgrounds) VisitBackground(in, *background);
    in.flag(room->viewsEnabled);
    for (RoomView* view : room->views) VisitView(in, *view);
    int32_t tiles = in.count(TILE_RECORD_BYTES, INT32_MAX, "a tile count is out of range");
    room->tiles.reserve(size_t(tiles));
    for (int32_t i = 0; i < tiles && in.ok; ++i) {
        RoomTile tile{};
        VisitTile(in, tile);
        // Only NaN is damage: an infinite depth is one a script can give a tile (a value past
        // the float range).
        if (in.ok && std::isnan(tile.depth)) in.Fail("a tile depth is not a number");
        room->tiles.push_back(tile);
    }
    room->tileCount = int32_t(room->tiles.size());
    // The room's name and layers are not in the stream: they come from its definition.
    if (const CRoom* definition = Room_Get(index)) room->CopyLayers(definition->layers);
    room->SetName(Room_GetName(index));
    // Ids are unique within a room only: a duplicated room starts with the ids of its source,
    // and both may be kept (persistent) at once.
    std::unordered_set<int32_t> ids;
    for (RoomInstanceList* list : {&room->activeInstances, &room->deactivatedInstances}) {
        bool deactivatedList = list == &room->deactivatedInstances;
        int32_t n = in.count(INSTANCE_RECORD_MIN, INT32_MAX, "an instance count is out of range");
        for (int32_t i = 0; i < n && in.ok; ++i) {
            CInstance* instance = Instance_Load(in, ids);
            if (!instance) break;
            instance->inDeactivatedList = deactivatedList;
            if (deactivatedList) InstanceList_Append(*list, instance);
            else InstanceList_InsertByDepth(*list, instance);
        }
    }
    if (!in.ok) {
        DiscardDetachedRoom(room.release());
        return nullptr;
    }
    MoveToFlaggedLists(*room);
    return room.release();
}

bool ValidRunState(int32_t state)
{
    switch (state) {
    case RUNSTATE_NONE:
    case RUNSTATE_END_GAME:
    case RUNSTATE_RESTART:
    case RUNSTATE_LOAD_GAME:
    case RUNSTATE_QUIT: return true;
    default: return state >= 0 && Room_Exists(state);
    }
}

// Reads the whole stream into staged records; false with in.failure set when it is refused.
bool Stage(StreamIn& in, StagedGame& staged)
{
    int32_t mark = 0;
    in.s32(mark);
    if (in.ok && mark != GAME_SAVE_MARK) return in.Fail("this is not a saved game");
    staged.state.Visit(in);
    if (in.ok && !ValidRunState(staged.state.runState)) return in.Fail("the saved run state is not valid");

    staged.globalsAt = in.b.Tell();
    if (!in.ok || !CheckGlobals(in)) return false;

    int32_t slots = in.count(4, MAX_ROOM_SLOTS, "the room count is out of range");
    in.s32(staged.nextInstanceId);
    in.s32(staged.nextTileId);
    if (!in.ok) return false;
    staged.rooms.assign(size_t(slots), nullptr);
    for (int32_t i = 0; i < slots; ++i) {
        bool present = false;
        in.flag(present);
        if (!in.ok) return false;
        if (!present) continue;
        if (!Room_Exists(i)) return in.Fail("a saved room is not in the game");
        staged.rooms[size_t(i)] = Room_Deserialise(in, i);
        if (!in.ok) return false;
    }
    int32_t current = staged.state.room;
    if (current < 0 || current >= slots || !staged.rooms[size_t(current)])
        return in.Fail("the saved current room is not in the save");

    staged.keysAt = in.b.Tell();
    CheckVirtualKeys(in);
    return in.ok;
}

// Puts the staged rooms in place of the running ones.
void ApplyRooms(StagedGame& staged)
{
    if (CurrentRoom) {
        CurrentRoom->DeleteAllActive();
        CurrentRoom->DeleteAllDeactivated();
    }
    Layer_ReleaseAll();
    ObjectTable_ClearInstanceLists();
    InstanceHash_Clear();
    DeferredLists_Clear();
    bool currentListed = false;
    for (CRoom* room : g_RunRooms) {
        currentListed = currentListed || room == CurrentRoom;
        delete room;
    }
    if (!currentListed) delete CurrentRoom;
    g_RunRooms.swap(staged.rooms);
    staged.rooms.clear();
    Room_RestoreNextIds(staged.nextInstanceId, staged.nextTileId);

    CurrentRoomIndex = staged.state.room;
    CurrentRoom = g_RunRooms[size_t(CurrentRoomIndex)];
    for (RoomInstanceList* list : {&CurrentRoom->activeInstances, &CurrentRoom->deactivatedInstances}) {
        for (CInstance* instance = list->first; instance; instance = instance->next) {
            if (!InstanceHash_Find(instance->id)) InstanceHash_Add(instance->id, instance);
            if (!instance->deactivated) Instance_LinkToObject(instance, instance->object);
        }
    }
    // The deactivated instances of the other rooms stay known by id, as when the game left those
    // rooms; without this they would be lost to the id table once their room is resumed. One
    // with the id of an instance of another room is added beside it, as leaving its room left it
    // (the current room's, added first, is the one found by id).
    for (CRoom* room : g_RunRooms) {
        if (!room || room == CurrentRoom) continue;
        for (CInstance* instance = room->deactivatedInstances.first; instance; instance = instance->next) {
            instance->parked = true;
            InstanceHash_Add(instance->id, instance);
        }
    }
    Layer_BuildFromRoom(CurrentRoom);
    Room_FitWindow();
}

// ---- The load queue --------------------------------------------------------------------------

struct LoadQueue {
    IBuffer* buffer = nullptr;
    int64_t index = -1;
    int64_t fileBufferIndex = -1;
};
LoadQueue s_queue;

// The queued buffer when it is still the one at its index.
IBuffer* QueuedBuffer()
{
    return s_queue.buffer && Buffer_Get(s_queue.index) == s_queue.buffer ? s_queue.buffer : nullptr;
}

void ReleaseQueuedBuffer()
{
    if (IBuffer* buffer = QueuedBuffer(); buffer && buffer->inUse > 0) --buffer->inUse;
    s_queue.buffer = nullptr;
    s_queue.index = -1;
}

}  // namespace

bool Game_WriteStream(IBuffer& buffer)
{
    bool physics = UsesPhysics(CurrentRoom);
    for (CRoom* room : g_RunRooms) physics = physics || UsesPhysics(room);
    if (physics) {
        // A save without the room's physics state would not resume it: nothing is written.
        Error_Report("ERROR: game_save unavailable for rooms using physics", true);
        return false;
    }
    StreamOut out{buffer};
    GameState state;
    state.Capture();
    out.s32(GAME_SAVE_MARK);
    state.Visit(out);
    Variable_SaveGlobals(&buffer);
    out.s32(int32_t(g_RunRooms.size()));
    out.s32(g_RoomNextInstanceId);
    out.s32(g_RoomNextTileId);
    for (CRoom* room : g_RunRooms) {
        out.flag(room != nullptr);
        if (room) Room_Serialise(out, room);
    }
    IO_WriteVirtualKeys(buffer);
    return true;
}

void Game_SaveToFile(const char* fileName)
{
    Buffer_Standard buffer(131072, BUFFER_GROW, 1);
    if (!Game_WriteStream(buffer)) return;
    if (!LoadSave_WriteFile(fileName, buffer.GetData(), buffer.Tell()))
        g_TraceConsole->Output("WARNING: Game save failed, %s could not be written\n", fileName ? fileName : "");
}

bool Game_SaveToBuffer(int64_t bufferIndex)
{
    IBuffer* target = Buffer_Get(bufferIndex);
    if (!target) return false;
    Buffer_Standard scratch(131072, BUFFER_GROW, 1);
    if (!Game_WriteStream(scratch)) return false;
    int64_t length = scratch.Tell();
    int64_t at = target->Tell();
    bool fits;
    switch (target->Kind()) {
    case BUFFER_GROW: fits = at + length <= BUFFER_MAX_SIZE; break;
    case BUFFER_WRAP: fits = length <= target->Size(); break;
    default: fits = at + length <= target->Size(); break;
    }
    if (!fits) return false;
    return target->WriteBytes(scratch.GetData(), 1, length) == length;
}

bool Game_LoadFromBuffer(int64_t bufferIndex)
{
    if (s_queue.fileBufferIndex != -1) {
        g_TraceConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (!buffer) {
        g_TraceConsole->Output("WARNING: No buffer available for %d\n", int(bufferIndex));
        return false;
    }
    ReleaseQueuedBuffer();
    s_queue.buffer = buffer;
    s_queue.index = bufferIndex;
    ++buffer->inUse;
    return true;
}

void Game_LoadFromFile(const char* fileName)
{
    if (!fileName) {
        g_TraceConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    std::string path = Path_ResolveExisting(fileName);
    int64_t size = 0;
    uint8_t* data = path.empty() ? nullptr : LoadSave_ReadFile(path, &size);
    if (!data) {
        g_TraceConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return;
    }
    if (s_queue.fileBufferIndex != -1) {
        MemFree(data);
        g_TraceConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    int index = Buffer_Create(size, BUFFER_GROW, 1);
    if (index >= 0 && size > 0) memcpy(Buffer_Get(index)->GetData(), data, size_t(size));
    MemFree(data);
    if (index < 0) {
        g_TraceConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return;
    }
    if (Game_LoadFromBuffer(index)) s_queue.fileBufferIndex = index;
    else Buffer_Delete(index);
}

bool Game_PerformQueuedLoad()
{
    if (!s_queue.buffer) return false;
    IBuffer* buffer = QueuedBuffer();
    std::vector<uint8_t> bytes;
    if (buffer && buffer->GetData() && buffer->Tell() < buffer->Size())
        bytes.assign(buffer->GetData() + buffer->Tell(), buffer->GetData() + buffer->Size());
    ReleaseQueuedBuffer();
    if (s_queue.fileBufferIndex != -1) {
        Buffer_Delete(s_queue.fileBufferIndex);
        s_queue.fileBufferIndex = -1;
    }
    if (!buffer) return false;
    return Game_RestoreStream(bytes.data(), int64_t(bytes.size()));
}

void Game_ClearLoadQueue()
{
    ReleaseQueuedBuffer();
    if (s_queue.fileBufferIndex != -1) Buffer_Delete(s_queue.fileBufferIndex);
    s_queue = LoadQueue();
}

bool Game_CheckStream(const uint8_t* data, int64_t size)
{
    Buffer_Standard copy(const_cast<uint8_t*>(data), size, BUFFER_FIXED, 1, false);
    StreamIn in{copy};
    StagedGame staged;
    return Stage(in, staged);
}

bool Game_RestoreStream(const uint8_t* data, int64_t size)
{
    Buffer_Standard copy(const_cast<uint8_t*>(data), size, BUFFER_FIXED, 1, false);
    StreamIn in{copy};
    StagedGame staged;
    if (!Stage(in, staged)) {
        g_TraceConsole->Output("WARNING: Game load failed, %s; the game goes on unchanged\n",
                               in.failure ? in.failure : "the save is damaged");
        return false;
    }
    // Everything below was checked above and cannot fail.
    staged.state.Apply();
    copy.Seek(0, staged.globalsAt);
    Variable_LoadGlobals(&copy);
    ApplyRooms(staged);
    copy.Seek(0, staged.keysAt);
    IO_ReadVirtualKeys(copy);
    return true;
}
