/*
 * Turns commands from the running game into changes of RunState or of one instance. Room commands
 * settle on a target index and pass through Command_RoomGoto, which leaves it in RunState; ending
 * and restarting store a negative code in the same variable, so a later request replaces an
 * earlier one. The instance commands work out a position or velocity and hand it to the Instance_
 * setters.
 */
#include "world/run_commands.h"
#include <cmath>
#include <cstdio>
#include "assets/sprite.h"
#include "core/timing.h"
#include "world/error_report.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/room_table.h"
#include "world/run_globals.h"
#include "world/runner_state.h"

const char* Command_MessageWithNumber(const char* text, int64_t n)
{
    static char buffer[1024];
    snprintf(buffer, sizeof buffer, "%s%lld", text, static_cast<long long>(n));
    return buffer;
}

static void FatalRoomError(const char* text)
{
    Error_Report(text, true);
    RunState = RUNSTATE_QUIT;
}

void Command_RoomGoto(int32_t room)
{
    // The request is stored first and checked after, so for a room that does not exist
    // FatalRoomError's RUNSTATE_QUIT is what remains.
    RunState = room;
    g_Run.transitionKind = 0;
    if (!Room_Exists(room)) FatalRoomError(Command_MessageWithNumber("Unexisting room number: ", room));
}

void Command_RoomGotoPrevious()
{
    if (CurrentRoomIndex == Room_First()) FatalRoomError("Moving to previous room before the first room.");
    else Command_RoomGoto(Room_Previous(CurrentRoomIndex));
}

void Command_RoomGotoNext()
{
    if (CurrentRoomIndex == Room_Last()) FatalRoomError("Moving to next room after the last room.");
    else Command_RoomGoto(Room_Next(CurrentRoomIndex));
}

void Command_RoomRestart() { Command_RoomGoto(CurrentRoomIndex); }

void Command_EndGame() { RunState = RUNSTATE_END_GAME; }
void Command_RestartGame() { RunState = RUNSTATE_RESTART; }
void Runner_RequestEnd() { Command_EndGame(); }

// The multiple of snap nearest to v; an infinite snap has only 0 near a finite v (and no NaN
// from infinity times 0).
static double SnapTo(double v, double snap)
{
    // With snap 16, 24 / 16 = 1.5 rounds to 2 and gives 32, while 8 / 16 = 0.5 rounds to 0: under
    // the default rounding mode halves go to the even multiple.
    double n = std::nearbyint(v / snap);
    return n == 0 ? n : snap * n;
}

void Command_MoveSnap(CInstance* instance, double hsnap, double vsnap)
{
    double x = instance->x, y = instance->y;
    if (hsnap > 0) x = SnapTo(x, hsnap);
    if (vsnap > 0) y = SnapTo(y, vsnap);
    Instance_SetPosition(instance, float(x), float(y));
}

void Command_MoveTowardsPoint(CInstance* instance, double x, double y, double speed)
{
    Instance_SetHSpeed(instance, float(x - double(instance->x)));
    Instance_SetVSpeed(instance, float(y - double(instance->y)));
    // The offset to the point gives the direction; the speed comes last, or the distance would
    // stay as the speed.
    Instance_SetSpeed(instance, float(speed));
}

void Command_Wrap(CInstance* instance, bool horizontal, bool vertical)
{
    if (!CurrentRoom) return;
    double sw = 0, sh = 0;
    if (CSprite* sprite = Sprite_Exists(instance->spriteIndex) ? Sprite_Get(instance->spriteIndex) : nullptr) {
        sw = double(sprite->width) * double(instance->imageXScale);
        sh = double(sprite->height) * double(instance->imageYScale);
    }
    double width = CurrentRoom->width, height = CurrentRoom->height;
    if (horizontal) {
        double x = instance->x;
        // Width 640 and sprite width 32 take x = -5 to 667. That lies past the right edge, but the
        // other branch needs a positive hspeed, so the instance is not sent straight back.
        if (instance->hspeed < 0 && x < 0) Instance_SetPosition(instance, float(width + x + sw), instance->y);
        else if (instance->hspeed > 0 && x >= width) Instance_SetPosition(instance, float(x - width - sw), instance->y);
    }
    if (vertical) {
        double y = instance->y;
        // Reads instance->x afresh, so a horizontal wrap made just above is kept.
        if (instance->vspeed < 0 && y < 0) Instance_SetPosition(instance, instance->x, float(height + y + sh));
        else if (instance->vspeed > 0 && y >= height) Instance_SetPosition(instance, instance->x, float(y - height - sh));
    }
}

void Command_Sleep(int64_t ms)
{
    if (ms <= 0) return;
    // 64-bit microseconds: no wrap for large values; the wait itself is capped at 3 seconds.
    int64_t micros = ms > 3000 ? 3000000 : ms * 1000;
    Timing_Sleep(micros);
}
