// What a loaded and started game leaves in the world (layers, rooms, instances and their
// lists, timelines, the game data, sprites and the globals object sized for its globals), freed
// so that another game can be loaded: the game-step fixture ends each test so, the built-ins
// fuzzing target each of its games.
#pragma once
#include "assets/sprite.h"
#include "world/game_load.h"
#include "world/instance.h"
#include "world/layers.h"
#include "world/room_switch.h"
#include "world/script_object.h"
#include "world/timeline.h"

inline void World_FreeGame()
{
    Layer_ReleaseAll();
    RunRooms_Free();
    Carried_Free();
    InstanceHash_Clear();
    DeferredList_Clear(g_ObjectEntryList);
    DeferredList_Clear(g_DepthList);
    DeferredList_Clear(g_ActivationList);
    TimeLine_FreeAll();
    GameData_Free();
    Sprite_Free();
    ZLObject_Release(g_GlobalObject);
    g_GlobalObject = nullptr;
}
