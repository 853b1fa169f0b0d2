// The action_* built-ins: each reads its arguments, applies the relative rule where the action
// has one and calls the owning subsystem (or the logic in actions.cpp). They act on self.
#include "assets/asset_replace.h"
#include "assets/background.h"
#include "assets/effects.h"
#include "assets/sprite.h"
#include "audio/audio.h"
#include "audio/cd_audio.h"
#include "audio/sound_legacy.h"
#include "core/arg_reader.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/scripts.h"
#include "core/timing.h"
#include "core/memory.h"
#include "core/value_convert.h"
#include "files/dialogs.h"
#include "files/file_system.h"
#include "files/high_score.h"
#include "files/interaction.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/text.h"
#include "platform/main_window.h"
#include "platform/process.h"
#include "platform/splash_player.h"
#include "script/errors.h"
#include "world/actions.h"
#include "world/error_report.h"
#include "world/event_dispatch.h"
#include "world/game_save.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/instance_commands.h"
#include "world/motion.h"
#include "world/room.h"
#include "world/room_draw.h"
#include "world/room_table.h"
#include "world/run_commands.h"
#include "world/run_globals.h"
#include "assets/screen_save.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using A = ArgReader;

// Every built-in in this family shares this one signature, so the rows of kActionRows can hold
// plain pointers to them. The parameters are named here, which is why the bodies can use result,
// self, other and args without declaring them.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
// Sets up the argument reader, named a, that the body uses. The casts to void keep the compiler
// quiet in bodies that leave result, self or other unused. The macro declares a local, so it has
// to stand as the first statement of a body and cannot appear twice in one scope.
#define ARGS(n) \
    A a(args, argc, n); \
    (void)result; (void)self; (void)other
// Actions that move or change self do nothing without one.
#define SELF_ARGS(n) \
    ARGS(n); \
    if (!self) return

// The base for the relative rule is self's own position. Without a self the coordinate is returned
// unchanged, so actions that use plain ARGS can still run with absolute coordinates.
float RelX(CInstance* self, float x) { return self ? Action_Relative(x, self->x) : x; }
float RelY(CInstance* self, float y) { return self ? Action_Relative(y, self->y) : y; }
// Stores the answer as the real number 1 or 0, the form the question actions give back.
void SetBool(RValue& result, bool value) { Value_SetReal(result, value ? 1 : 0); }
// With no current room the size reads as 0 rather than dereferencing a null pointer. Callers that
// centre or tile by it then work with an empty room.
int32_t RoomWidth() { return CurrentRoom ? CurrentRoom->width : 0; }
int32_t RoomHeight() { return CurrentRoom ? CurrentRoom->height : 0; }

// Shared body for the table names that have no effect. It writes neither result nor any state,
// whatever number of arguments the row declares.
BUILTIN(F_Nothing) { ARGS(0); }
// The flag is global and outlives this call, so it governs the actions that run after it. It must
// be set before the action it is meant for, and it holds until it is written again.
BUILTIN(F_SetRelative) { ARGS(1); g_ArgumentRelative = a.B(0); }

// ---- Motion and paths ---------------------------------------------------------------------------

BUILTIN(F_Move) { SELF_ARGS(2); Action_Move(self, Arg_GetString(args, 0), a.F(1)); }
BUILTIN(F_SetMotion)
{
    SELF_ARGS(2);
    // Relative motion is not a matter of adding a base to each argument. Direction and speed go
    // together into Instance_AddMotion, while the absolute case replaces the two one by one.
    if (g_ArgumentRelative) {
        Instance_AddMotion(self, a.F(0), a.F(1));
    } else {
        Instance_SetDirection(self, a.F(0));
        Instance_SetSpeed(self, a.F(1));
    }
}
// The base is the current horizontal speed, and the new value goes through the setter. Gravity and
// friction below are assigned to their fields directly.
BUILTIN(F_SetHSpeed) { SELF_ARGS(1); Instance_SetHSpeed(self, Action_Relative(a.F(0), self->hspeed)); }
BUILTIN(F_SetVSpeed) { SELF_ARGS(1); Instance_SetVSpeed(self, Action_Relative(a.F(0), self->vspeed)); }
// Argument 0 is the direction and argument 1 the strength. Each is relative to its own field, so
// with the flag set both change in one call.
BUILTIN(F_SetGravity)
{
    SELF_ARGS(2);
    self->gravityDirection = Action_Relative(a.F(0), self->gravityDirection);
    self->gravity = Action_Relative(a.F(1), self->gravity);
}
BUILTIN(F_SetFriction) { SELF_ARGS(1); self->friction = Action_Relative(a.F(0), self->friction); }
// Only the target point follows the relative rule; the speed in argument 2 is taken as given.
BUILTIN(F_MovePoint) { SELF_ARGS(3); Command_MoveTowardsPoint(self, RelX(self, a.F(0)), RelY(self, a.F(1)), a.F(2)); }
BUILTIN(F_MoveTo) { SELF_ARGS(2); Instance_SetPosition(self, RelX(self, a.F(0)), RelY(self, a.F(1))); }
// Goes to the stored start position whatever the relative flag says.
BUILTIN(F_MoveStart) { SELF_ARGS(0); Instance_SetPosition(self, self->xstart, self->ystart); }
BUILTIN(F_MoveRandom) { SELF_ARGS(2); Action_MoveRandom(self, a.I(0), a.I(1)); }
BUILTIN(F_Snap) { SELF_ARGS(2); Command_MoveSnap(self, a.I(0), a.I(1)); }
BUILTIN(F_Wrap)
{
    SELF_ARGS(1);
    int32_t code = a.I(0);
    // Code 0 sets the first flag, 1 the second and 2 both. Any other code still makes the call,
    // with both flags false.
    Command_Wrap(self, code == 0 || code == 2, code == 1 || code == 2);
}
BUILTIN(F_ReverseX) { SELF_ARGS(0); Instance_SetHSpeed(self, -self->hspeed); }
BUILTIN(F_ReverseY) { SELF_ARGS(0); Instance_SetVSpeed(self, -self->vspeed); }
BUILTIN(F_MoveContact) { SELF_ARGS(3); Motion_MoveContact(self, a.F(0), a.F(1), a.B(2)); }
BUILTIN(F_Bounce) { SELF_ARGS(2); Motion_MoveBounce(self, a.B(0), a.B(1)); }
// The last two script arguments swap places on the way: argument 3 is inverted and passed before
// argument 2. An argument 3 of 0 therefore arrives as true.
BUILTIN(F_Path) { SELF_ARGS(4); Instance_StartPath(self, a.I(0), a.F(1), 1, 0, !a.B(3), a.I(2)); }
// Ending a path is the same call as starting one, with path index -1 and speed 0.
BUILTIN(F_PathEnd) { SELF_ARGS(0); Instance_StartPath(self, -1, 0, 1, 0, false, 0); }
BUILTIN(F_PathPosition) { SELF_ARGS(1); Instance_SetPathPosition(self, Action_Relative(a.F(0), self->pathPosition)); }
BUILTIN(F_PathSpeed) { SELF_ARGS(1); Instance_SetPathSpeed(self, Action_Relative(a.F(0), self->pathSpeed)); }
// The target point follows the relative rule but the step size in argument 2 does not. The flag in
// argument 3 is read with B here, whereas F_PotentialStep compares an integer with zero.
BUILTIN(F_LinearStep) { SELF_ARGS(4); Motion_LinearStep(self, RelX(self, a.F(0)), RelY(self, a.F(1)), a.F(2), -3, a.B(3)); }
BUILTIN(F_PotentialStep)
{
    SELF_ARGS(4);
    // A negative argument 3 counts as false here, because the test is greater than zero and not
    // unequal to zero.
    Motion_PotentialStep(self, RelX(self, a.F(0)), RelY(self, a.F(1)), a.F(2), -3, a.I(3) > 0);
}

// ---- Instances and sprites ----------------------------------------------------------------------

BUILTIN(F_KillObject) { SELF_ARGS(0); Action_KillObject(self); }
// The coordinates are handed over as they were given, with self beside them, so no offset is
// applied at this level. The false flag and the two zeros stand where F_CreateObjectMotion passes
// true and its two motion arguments. A null self is passed on as well.
BUILTIN(F_CreateObject) { ARGS(3); Action_CreateObject(self, a.I(0), a.F(1), a.F(2), false, 0, 0); }
BUILTIN(F_CreateObjectMotion) { ARGS(5); Action_CreateObject(self, a.I(0), a.F(1), a.F(2), true, a.F(3), a.F(4)); }
BUILTIN(F_CreateObjectRandom)
{
    ARGS(6);
    // The four candidate objects are gathered first so that Action_CreateObjectRandom can choose
    // among them; no index is checked or dropped here.
    const int32_t objects[4] = {a.I(0), a.I(1), a.I(2), a.I(3)};
    Action_CreateObjectRandom(self, objects, a.F(4), a.F(5));
}
BUILTIN(F_ChangeObject) { SELF_ARGS(2); Command_ChangeObject(self, a.I(0), a.B(1)); }
// Works without a self, in which case the point is taken as absolute.
BUILTIN(F_KillPosition) { ARGS(2); Instance_DestroyAtPosition(RelX(self, a.F(0)), RelY(self, a.F(1))); }
BUILTIN(F_SetSprite)
{
    SELF_ARGS(2);
    Command_SetSprite(self, a.I(0));
    float scale = a.F(1);
    // A scale of zero or less means the image scales are left as they are. A positive scale goes
    // to both axes, so the proportions are equal.
    if (scale > 0) {
        Instance_SetImageXScale(self, scale);
        Instance_SetImageYScale(self, scale);
    }
}
BUILTIN(F_SpriteSet)
{
    SELF_ARGS(3);
    Command_SetSprite(self, a.I(0));
    float subimage = a.F(1);
    // A negative subimage keeps the current imageIndex. The assignment comes after
    // Command_SetSprite, so a given subimage wins over anything the sprite change did to the
    // index. The speed below is written in either case.
    if (subimage >= 0) self->imageIndex = subimage;
    self->imageSpeed = a.F(2);
}
BUILTIN(F_SpriteTransform)
{
    SELF_ARGS(4);
    Instance_SetImageXScale(self, a.F(0));
    Instance_SetImageYScale(self, a.F(1));
    Instance_SetImageAngle(self, a.F(2));
    // The mirror step negates what the scale fields hold, so the new scales must be stored before
    // it. Code 1 flips x, 2 flips y and 3 both; scales 2 and 3 with mirror 3 end as -2 and -3. Any
    // other code leaves the scales as set above.
    int32_t mirror = a.I(3);
    if (mirror == 1 || mirror == 3) Instance_SetImageXScale(self, -self->imageXScale);
    if (mirror == 2 || mirror == 3) Instance_SetImageYScale(self, -self->imageYScale);
}
BUILTIN(F_SpriteColour)
{
    SELF_ARGS(2);
    self->imageBlend = a.C(0);
    self->imageAlpha = a.F(1);
}

// ---- Sound ----------------------------------------------------------------------------------------

BUILTIN(F_Sound)
{
    ARGS(2);
    // There are two audio paths. The engine takes the sound index directly, so this path returns
    // early; the older one below needs the sound object for its file name and sample.
    if (g_Audio.engineOn) {
        Audio_PlaySimpleSound(a.I(0), 1, a.B(1) ? 1 : 0);
        return;
    }
    // The lookup can give null for an unknown index, so the pointer is tested before its file name
    // is used. A missing sound is reported and nothing plays.
    CSound* sound = Sound_Get(a.I(0));
    if (!sound) Error_Report("Trying to play non-existing sound.", false);
    else Sound_Play(sound->fileName.c_str(), sound->GetSample(), a.B(1));
}
BUILTIN(F_EndSound)
{
    ARGS(1);
    // The same choice of path as in F_Sound, so a sound is stopped by the system that started it
    // as long as engineOn has not changed in between.
    if (g_Audio.engineOn) {
        Audio_StopSound(a.I(0));
        return;
    }
    CSound* sound = Sound_Get(a.I(0));
    if (!sound) Error_Report("Trying to stop non-existing sound.", false);
    else Sound_Stop(sound->fileName.c_str(), sound->GetSample());
}
BUILTIN(F_IfSound)
{
    ARGS(1);
    if (g_Audio.engineOn) {
        SetBool(result, Audio_IsPlaying(a.I(0)));
        return;
    }
    CSound* sound = Sound_Get(a.I(0));
    // Unlike playing or stopping, asking about a missing sound reports no error and answers 0. The
    // && keeps a null sound from being dereferenced.
    SetBool(result, sound && Sound_IsPlaying(sound->fileName.c_str(), sound->GetSample()));
}

// ---- Rooms, timing and the game --------------------------------------------------------------------

BUILTIN(F_AnotherRoom) { ARGS(1); Command_RoomGoto(a.I(0)); }
BUILTIN(F_CurrentRoom) { ARGS(0); Command_RoomRestart(); }
BUILTIN(F_PreviousRoom) { ARGS(0); Command_RoomGotoPrevious(); }
BUILTIN(F_NextRoom) { ARGS(0); Command_RoomGotoNext(); }
// Compares with the first room index only, so the answer is 1 in every room but that one.
// F_IfNextRoom does the same with the last.
BUILTIN(F_IfPreviousRoom) { ARGS(0); SetBool(result, CurrentRoomIndex != Room_First()); }
BUILTIN(F_IfNextRoom) { ARGS(0); SetBool(result, CurrentRoomIndex != Room_Last()); }
BUILTIN(F_SetAlarm)
{
    SELF_ARGS(2);
    int32_t value = a.I(0), number = a.I(1);
    // Guards the alarm index before it is used to read or write; a number outside 0 to
    // INSTANCE_ALARMS - 1 is ignored without an error.
    if (number < 0 || number >= INSTANCE_ALARMS) return;
    int32_t current = Instance_GetAlarm(self, number);
    // The relative rule applies only to an alarm whose count is not negative. With value 5, an
    // alarm at 10 becomes 15, but one at -1 becomes 5 and not 4. The sum is made in 64 bits so
    // that adding two large values is not a signed overflow.
    if (g_ArgumentRelative && current >= 0) value = int32_t(int64_t(value) + current);
    Instance_SetAlarm(self, number, value);
}
BUILTIN(F_Sleep)
{
    ARGS(2);
    double ms = Arg_GetReal(args, 0);
    // An argument of at least 0.5 asks for a redraw. The room is drawn and the frame ended before
    // the wait, so the screen is up to date during it, and a new frame is started for whatever
    // draws afterwards.
    if (Arg_GetReal(args, 1) >= 0.5) {
        DrawRoom();
        End_Frame(true);
        Start_Frame();
    }
    // Milliseconds become whole microseconds: 1.5 gives 1500, while 0.0004 rounds to 0 and causes
    // no wait.
    double micros = std::round(ms * 1000);
    // Negative times and NaN fail the first comparison and skip the sleep. Converting a double
    // beyond the int64_t range is undefined, so anything above 9e18, infinity included, becomes
    // INT64_MAX instead.
    if (micros > 0) Timing_Sleep(micros > 9e18 ? INT64_MAX : int64_t(micros));
}
// Starts the timeline at the given position at once. Both values are absolute whatever the
// relative flag says, and the speed and loop settings stay as they were.
BUILTIN(F_SetTimeline)
{
    SELF_ARGS(2);
    self->timelineIndex = a.I(0);
    self->timelinePosition = a.F(1);
    self->timelineRunning = true;
}
BUILTIN(F_SetTimelinePosition) { SELF_ARGS(1); self->timelinePosition = Action_Relative(a.F(0), self->timelinePosition); }
BUILTIN(F_SetTimelineSpeed) { SELF_ARGS(1); self->timelineSpeed = Action_Relative(a.F(0), self->timelineSpeed); }
BUILTIN(F_TimelineSet)
{
    SELF_ARGS(4);
    self->timelineIndex = a.I(0);
    self->timelinePosition = a.F(1);
    // The two codes run opposite ways: 0 in argument 2 means running, while argument 3 must be
    // exactly 1 for looping. Arguments 0 and 1 there give a running, looping timeline.
    self->timelineRunning = a.I(2) == 0;
    self->timelineLoop = a.I(3) == 1;
}
// Leaves the position alone, so after a pause the timeline goes on from where it stood.
BUILTIN(F_TimelineStart) { SELF_ARGS(0); self->timelineRunning = true; }
BUILTIN(F_TimelinePause) { SELF_ARGS(0); self->timelineRunning = false; }
// Differs from a pause in that the position goes back to 0, so a later start begins again from the
// beginning.
BUILTIN(F_TimelineStop)
{
    SELF_ARGS(0);
    self->timelinePosition = 0;
    self->timelineRunning = false;
}
BUILTIN(F_Message)
{
    ARGS(1);
    Interaction_Message(Interaction_TextOf(a.pad.args[0]).c_str(), false);
}
BUILTIN(F_ShowInfo) { ARGS(0); IO_Clear(); }
BUILTIN(F_ShowVideo)
{
    ARGS(3);
    if (!SplashPlayer_Show(SplashKind::Video, Arg_GetString(args, 0)))
        Error_Report("Video file not found (or name too long).", false);
    // Runs whether or not the video could be shown, since the failure above only reports an error.
    // Of the three arguments, only the file name is read.
    IO_Clear();
}
BUILTIN(F_EndGame) { ARGS(0); Command_EndGame(); }
BUILTIN(F_RestartGame) { ARGS(0); Command_RestartGame(); }
BUILTIN(F_SaveGame) { ARGS(1); Game_SaveToFile(Arg_GetString(args, 0)); }
BUILTIN(F_LoadGame) { ARGS(1); Game_LoadFromFile(Arg_GetString(args, 0)); }

// ---- Resources --------------------------------------------------------------------------------------

// The checks shared by the replace actions: the resource, then the file.
bool CanReplace(bool exists, const char* file)
{
    // The first failed check reports its error and ends the test, so one call gives at most one
    // message.
    if (!exists) {
        Error_Report("Trying to replace non-existing resource.", false);
        return false;
    }
    // The null test comes first, so File_Exists is not called without a name.
    if (!file || !File_Exists(file)) {
        Error_Report("File does not exist.", false);
        return false;
    }
    return true;
}
BUILTIN(F_ReplaceSprite)
{
    ARGS(3);
    const char* file = Arg_GetString(args, 1);
    // This check must pass before the sprite is fetched, because its settings are read through the
    // pointer without a further test.
    if (!CanReplace(Sprite_Exists(a.I(0)), file)) return;
    CSprite* s = Sprite_Get(a.I(0));
    // Only the file and argument 2 come from the action. The remaining settings are read from the
    // existing sprite as the arguments are evaluated, before the replacement starts, so they carry
    // over.
    Sprite_Replace(a.I(0), file, a.I(2), s->precise, s->transparent, s->smooth, s->preload, s->xOrigin, s->yOrigin);
}
BUILTIN(F_ReplaceSound)
{
    ARGS(2);
    const char* file = Arg_GetString(args, 1);
    if (!CanReplace(Sound_Exists(a.I(0)), file)) return;
    CSound* s = Sound_Get(a.I(0));
    // The sound's kind and preload setting are kept from the old resource; only the file changes.
    Sound_Replace(a.I(0), file, s->kind, s->preload);
}
BUILTIN(F_ReplaceBackground)
{
    ARGS(2);
    const char* file = Arg_GetString(args, 1);
    if (!CanReplace(Background_Exists(a.I(0)), file)) return;
    CBackground* b = Background_Get(a.I(0));
    Background_Replace(a.I(0), file, b->GetTransparent(), b->GetSmooth(), b->GetPreload());
}

// ---- Questions --------------------------------------------------------------------------------------

BUILTIN(F_IfEmpty)
{
    // With no self the macro returns before result is written, so the caller's initial value of
    // result stands as the answer.
    SELF_ARGS(3);
    float x = RelX(self, a.F(0)), y = RelY(self, a.F(1));
    // Argument 2 chooses the test: 0 asks Motion_PlaceFree and anything else asks
    // Motion_PlaceEmpty.
    SetBool(result, a.I(2) == 0 ? Motion_PlaceFree(self, x, y) : Motion_PlaceEmpty(self, x, y));
}
BUILTIN(F_IfCollision)
{
    SELF_ARGS(3);
    float x = RelX(self, a.F(0)), y = RelY(self, a.F(1));
    // The choice is the reverse of the one in F_IfEmpty: 0 negates Motion_PlaceEmpty and other
    // values negate Motion_PlaceFree. At the same point, this question with 0 is the opposite of
    // F_IfEmpty with 1, not with 0.
    SetBool(result, a.I(2) == 0 ? !Motion_PlaceEmpty(self, x, y) : !Motion_PlaceFree(self, x, y));
}
// The value is passed on as it is, without being turned into 1 or 0, so the code that receives it
// decides what counts as true.
BUILTIN(F_If) { ARGS(1); Value_Assign(result, a.pad.args[0]); }
BUILTIN(F_IfNumber) { ARGS(3); SetBool(result, Action_IfNumber(a.I(0), Arg_GetReal(args, 1), a.I(2))); }
BUILTIN(F_IfObject)
{
    SELF_ARGS(3);
    // The object comes first and the point after it, so the coordinates are arguments 1 and 2
    // here, not 0 and 1.
    SetBool(result, Motion_PlaceMeeting(self, a.I(0), RelX(self, a.F(1)), RelY(self, a.F(2))));
}
BUILTIN(F_IfQuestion)
{
    ARGS(1);
    std::string text = Interaction_TextOf(a.pad.args[0]);
    SetBool(result, Interaction_Question("", text.c_str(), false));
}
BUILTIN(F_IfDice) { ARGS(1); SetBool(result, Action_IfDice(Arg_GetReal(args, 0))); }
BUILTIN(F_IfMouse) { ARGS(1); SetBool(result, Action_IfMouse(a.I(0))); }
BUILTIN(F_IfAligned) { SELF_ARGS(2); SetBool(result, Action_IfAligned(self, Arg_GetReal(args, 0), Arg_GetReal(args, 1))); }
// Stores what Action_CompareValues returns directly, without the reduction to 1 or 0 that SetBool
// makes.
BUILTIN(F_IfVariable) { ARGS(3); Value_SetReal(result, Action_CompareValues(a.pad.args[0], a.pad.args[1], a.I(2))); }
BUILTIN(F_ExecuteScript)
{
    ARGS(6);
    RValue copies[5];
    // Argument 0 is the script, so its five parameters are arguments 1 to 5. Each slot is made
    // undefined first, which gives Value_Assign a valid destination to overwrite.
    for (int i = 0; i < 5; ++i) {
        Value_SetUndefined(copies[i]);
        Value_Assign(copies[i], a.pad.args[i + 1]);
    }
    // The error flag is saved and cleared so that the test after the call sees only errors raised
    // by this script.
    bool occurred = g_ErrorOccurred;
    g_ErrorOccurred = false;
    Script_Execute(a.I(0), self, other, 5, &result, copies);
    if (g_ErrorsCaught && g_ErrorOccurred) {
        // The last error may hold something other than a string, or a string value without data;
        // the report then carries an empty text.
        std::string text = Value_Kind(g_ErrorLast) == VALUE_STRING && g_ErrorLast.str ? g_ErrorLast.str->text : "";
        Error_Report(text.c_str(), false);
    }
    // Puts back what was known before the call: an earlier error stays recorded even when this
    // script ran without one, and a new one is kept too.
    g_ErrorOccurred = g_ErrorOccurred || occurred;
}
// Null until Action_RegisterBuiltins finds event_inherited; while it is null, action_inherited
// does nothing.
BuiltinFn s_eventInherited = nullptr;
BUILTIN(F_Inherited)
{
    // Forwards the call unchanged, argc and args included, so the target sees just what the caller
    // passed.
    if (s_eventInherited) s_eventInherited(result, self, other, argc, args);
}

// ---- Score, lives and health ---------------------------------------------------------------------------

// The caption's text with "#" line breaks, then the number.
void DrawCaptioned(CInstance* self, float x, float y, const RValue& caption, int32_t number)
{
    std::string text = Interaction_TextOf(caption);
    // The number follows the caption with no space added, so "Score: " with 120 gives "Score: 120"
    // and "Score:" gives "Score:120".
    text += std::to_string(number);
    Text_Draw(RelX(self, x), RelY(self, y), text.c_str(), -1, -1);
}

// Relative adds to the present score: 50 on a score of 100 gives 150. The addition is done in 64
// bits and then narrowed. The score is stored directly, while lives and health go through their
// own setters.
BUILTIN(F_SetScore) { ARGS(1); g_Run.score = int32_t(int64_t(a.I(0)) + (g_ArgumentRelative ? g_Run.score : 0)); }
BUILTIN(F_IfScore)
{
    ARGS(2);
    // The value compared with is kept as a real, and the comparison code is rounded to the nearest
    // integer. F_IfLife reads both of its arguments as integers.
    SetBool(result, Action_Test(g_Run.score, Arg_GetReal(args, 0), int32_t(std::lround(Arg_GetReal(args, 1)))));
}
BUILTIN(F_DrawScore) { ARGS(3); DrawCaptioned(self, a.F(0), a.F(1), a.pad.args[2], g_Run.score); }
BUILTIN(F_HighscoreShow)
{
    ARGS(0);
    int32_t cx = RoomWidth() / 2, cy = RoomHeight() / 2;
    // A 200 by 200 box around the room's centre. A 640 by 480 room has its centre at 320, 240, so
    // the box runs from 220, 140 to 420, 340. None of the arguments the table row allows is read.
    HighScore_Draw(cx - 100, cy - 100, cx + 100, cy + 100);
}
BUILTIN(F_HighscoreClear) { ARGS(0); HighScore_Clear(); }
BUILTIN(F_SetLife) { ARGS(1); Action_SetLives(int32_t(int64_t(a.I(0)) + (g_ArgumentRelative ? g_Run.lives : 0))); }
BUILTIN(F_IfLife) { ARGS(2); SetBool(result, Action_Test(g_Run.lives, a.I(0), a.I(1))); }
BUILTIN(F_DrawLife) { ARGS(3); DrawCaptioned(self, a.F(0), a.F(1), a.pad.args[2], g_Run.lives); }
// Lives past this many get no image: the row would already run that many sprite widths to the
// right, and lives as many as 2^31 would keep the call drawing for minutes.
constexpr int32_t kLifeImagesMost = 1 << 16;
BUILTIN(F_DrawLifeImages)
{
    ARGS(3);
    // A missing sprite gives null, and the action then draws nothing and reports no error.
    CSprite* sprite = Sprite_Exists(a.I(2)) ? Sprite_Get(a.I(2)) : nullptr;
    if (!sprite) return;
    float x = RelX(self, a.F(0)), y = RelY(self, a.F(1));
    // Zero or negative lives make the loop run no times. Each image is one sprite width further
    // right: with 3 lives, x 10 and a width of 32, they are drawn at 10, 42 and 74.
    const int32_t images = std::min(g_Run.lives, kLifeImagesMost);
    for (int32_t i = 0; i < images; ++i)
        sprite->Draw(0, x + float(i) * float(sprite->width), y, 1, 1, 0, 0xFFFFFF, 1);
}
// Health is kept as a real, so fractions survive the addition and no 64-bit step is needed.
BUILTIN(F_SetHealth) { ARGS(1); Action_SetHealth(Arg_GetReal(args, 0) + (g_ArgumentRelative ? g_Run.health : 0)); }
BUILTIN(F_IfHealth) { ARGS(2); SetBool(result, Action_Test(g_Run.health, Arg_GetReal(args, 0), a.I(1))); }
BUILTIN(F_DrawHealth)
{
    ARGS(6);
    // One offset serves both corners, so a relative bar moves without changing size. With self at
    // 100, 50 the corners 0, 0 and 40, 10 become 100, 50 and 140, 60. Without a self or the flag
    // the offset is zero.
    float dx = self && g_ArgumentRelative ? self->x : 0, dy = self && g_ArgumentRelative ? self->y : 0;
    Action_DrawHealth(a.F(0) + dx, a.F(1) + dy, a.F(2) + dx, a.F(3) + dy, a.I(4), a.I(5));
}
BUILTIN(F_SetCaption)
{
    ARGS(6);
    // A null string becomes an empty one, so each caption field ends up holding a value and is not
    // left as an empty optional.
    auto caption = [&](int i) { const char* t = Arg_GetString(args, i); return std::optional<std::string>(t ? t : ""); };
    g_Run.showScore = a.B(0);
    g_Run.captionScore = caption(1);
    g_Run.showLives = a.B(2);
    g_Run.captionLives = caption(3);
    g_Run.showHealth = a.B(4);
    g_Run.captionHealth = caption(5);
    // Set on each call, even when the new captions equal the old ones.
    g_Run.scoreCaptionChanged = true;
}

// ---- Particles ----------------------------------------------------------------------------------------

using PS = ActionParticleServices;
// The type settings below are made through the callable members of this global table, so those
// members must be filled in before a particle type action runs.
PS& Particles() { return g_ActionParticleServices; }

BUILTIN(F_PartSystCreate) { ARGS(1); ActionParticles_SystemCreate(a.F(0)); }
BUILTIN(F_PartSystDestroy) { ARGS(0); ActionParticles_SystemDestroy(); }
BUILTIN(F_PartSystClear) { ARGS(0); ActionParticles_SystemClear(); }
BUILTIN(F_PartTypeCreateOld)
{
    ARGS(6);
    // Turns the action's own type number into the index that the particle services use. A negative
    // result means there is no type to set up, and the action ends silently; the other type
    // actions follow the same rule.
    int32_t type = ActionParticles_EnsureType(a.I(0));
    if (type < 0) return;
    Particles().typeShape(type, a.I(1));
    Particles().typeSize(type, a.F(2), a.F(3), 0, 0);
    Particles().typeColour2(type, a.C(4), a.C(5));
}
BUILTIN(F_PartTypeCreate)
{
    ARGS(6);
    int32_t type = ActionParticles_EnsureType(a.I(0));
    if (type < 0) return;
    Particles().typeShape(type, a.I(1));
    Particles().typeSprite(type, a.I(2), true, false, false);
    Particles().typeSize(type, a.F(3), a.F(4), a.F(5), 0);
}
// A nonzero argument 1 selects typeColour2 and zero selects typeColourMix. Both take the type and
// two colours, so a single call expression serves either choice.
BUILTIN(F_PartTypeColour)
{
    ARGS(6);
    int32_t type = ActionParticles_EnsureType(a.I(0));
    if (type < 0) return;
    (a.I(1) != 0 ? Particles().typeColour2 : Particles().typeColourMix)(type, a.C(2), a.C(3));
    Particles().typeAlpha2(type, a.F(4), a.F(5));
}
BUILTIN(F_PartTypeLife)
{
    ARGS(3);
    int32_t type = ActionParticles_EnsureType(a.I(0));
    if (type >= 0) Particles().typeLife(type, a.I(1), a.I(2));
}
BUILTIN(F_PartTypeSpeed)
{
    ARGS(6);
    int32_t type = ActionParticles_EnsureType(a.I(0));
    if (type < 0) return;
    // The last argument is negated on the way: 0.1 from the action arrives as -0.1. Speeds are
    // arguments 1 and 2, and directions follow in 3 and 4.
    Particles().typeSpeed(type, a.F(1), a.F(2), -a.F(5), 0);
    Particles().typeDirection(type, a.F(3), a.F(4), 0, 0);
}
BUILTIN(F_PartTypeGravity)
{
    ARGS(3);
    int32_t type = ActionParticles_EnsureType(a.I(0));
    if (type >= 0) Particles().typeGravity(type, a.F(1), a.F(2));
}
BUILTIN(F_PartTypeSecondary)
{
    ARGS(5);
    int32_t type = ActionParticles_EnsureType(a.I(0));
    if (type < 0) return;
    // The action gives a type and then a number, but the services take the number first. With
    // arguments 0, 1, 5, 2, 8 the step call gets 5 and the type for 1, and the death call gets 8
    // and the type for 2. The secondary types are looked up with ActionParticles_TypeIn, not
    // ActionParticles_EnsureType.
    Particles().typeStep(type, a.I(2), ActionParticles_TypeIn(a.I(1)));
    Particles().typeDeath(type, a.I(4), ActionParticles_TypeIn(a.I(3)));
}
BUILTIN(F_PartEmitCreate) { ARGS(6); ActionParticles_EmitterCreate(a.I(0), a.I(1), a.F(2), a.F(3), a.F(4), a.F(5)); }
BUILTIN(F_PartEmitDestroy) { ARGS(1); ActionParticles_EmitterDestroy(a.I(0)); }
// Burst and stream share one function; the last flag, false here and true for a stream, is the
// only difference.
BUILTIN(F_PartEmitBurst) { ARGS(3); ActionParticles_Emit(a.I(0), a.I(1), a.I(2), false); }
BUILTIN(F_PartEmitStream) { ARGS(3); ActionParticles_Emit(a.I(0), a.I(1), a.I(2), true); }

// ---- CD, window and outside ------------------------------------------------------------------------------

BUILTIN(F_CdPlay) { ARGS(2); CDAudio_Play(a.I(0), a.I(1)); }
BUILTIN(F_CdStop) { ARGS(0); CDAudio_Stop(); }
BUILTIN(F_CdPause) { ARGS(0); CDAudio_Pause(); }
BUILTIN(F_CdResume) { ARGS(0); CDAudio_Resume(); }
BUILTIN(F_CdPresent) { ARGS(0); SetBool(result, CDAudio_IsPresent()); }
BUILTIN(F_CdPlaying) { ARGS(0); SetBool(result, CDAudio_IsPlaying()); }
BUILTIN(F_SetCursor)
{
    ARGS(2);
    g_Run.cursorSprite = a.I(0);
    // Reduces argument 1 to two values: 0 when it is positive and -1 otherwise. The sprite above
    // is stored without checking that it exists.
    Window_SetCursor(a.I(1) > 0 ? 0 : -1);
}
BUILTIN(F_Webpage)
{
    ARGS(1);
    const char* address = Arg_GetString(args, 0);
    char folder[4096];
    // The steps run left to right and stop at the first failure, so an address that is not allowed
    // does not reach Shell_Execute. getcwd fails if the folder's path does not fit the buffer.
    // Whichever step fails, the same error is reported.
    bool opened = Action_WebAddressAllowed(address) && getcwd(folder, sizeof folder) &&
                  Shell_Execute(address, "", folder);
    if (!opened) Error_Report("Failed to open the webpage.", false);
}
BUILTIN(F_Fullscreen)
{
    ARGS(1);
    int32_t code = a.I(0);
    // Code 1 selects a window, 2 selects fullscreen, and any other code switches to the opposite
    // of the present state.
    Window_SetFullscreen(code == 1 ? false : code == 2 ? true : !Window_GetFullscreen());
}
BUILTIN(F_Snapshot) { ARGS(1); Command_SaveScreen(Arg_GetString(args, 0)); }
BUILTIN(F_Effect)
{
    ARGS(6);
    // "where" true puts the effect in the lower system, behind everything.
    Effect_Create(a.B(5), a.I(0), RelX(self, a.F(1)), RelY(self, a.F(2)), a.I(3), int32_t(a.C(4)));
}

// ---- Drawing --------------------------------------------------------------------------------------------

BUILTIN(F_DrawVariable)
{
    ARGS(3);
    // The text is allocated for this call, so it must be released after drawing. A null text is
    // drawn as an empty string. The value does not go through Interaction_TextOf as it does in
    // F_DrawText.
    char* text = Value_ToTextAlloc(a.pad.args[0]);
    Text_Draw(RelX(self, a.F(1)), RelY(self, a.F(2)), text ? text : "", -1, -1);
    MemFree(text);
}
BUILTIN(F_DrawSprite)
{
    ARGS(4);
    if (!Sprite_Exists(a.I(0))) {
        Error_Report("Trying to draw a non-existing sprite.", false);
        return;
    }
    int32_t frame = a.I(3);
    // A negative frame stands for the one self is showing at present. Without a self there is no
    // image to follow, so frame 0 is used.
    if (frame < 0) frame = self ? Sprite_FrameOfImage(self->imageIndex) : 0;
    Sprite_Get(a.I(0))->Draw(frame, RelX(self, a.F(1)), RelY(self, a.F(2)), 1, 1, 0, 0xFFFFFF, 1);
}
BUILTIN(F_DrawBackground)
{
    ARGS(4);
    if (!Background_Exists(a.I(0))) {
        Error_Report("Trying to draw a non-existing background.", false);
        return;
    }
    // One flag switches tiling for both axes together. The room size is passed as the area, which
    // is zero by zero when there is no current room.
    bool tiled = a.I(3) > 0;
    Background_Get(a.I(0))->DrawTiled(RelX(self, a.F(1)), RelY(self, a.F(2)), 1, 1, tiled, tiled, 0, 0,
                                      float(RoomWidth()), float(RoomHeight()), 0xFFFFFF, 1);
}
BUILTIN(F_DrawText)
{
    ARGS(3);
    // The temporary string lives until the end of the full expression, so the pointer from c_str
    // stays valid throughout the draw call.
    Text_Draw(RelX(self, a.F(1)), RelY(self, a.F(2)), Interaction_TextOf(a.pad.args[0]).c_str(), -1, -1);
}
BUILTIN(F_DrawTextTransformed)
{
    ARGS(6);
    Text_DrawTransformed(RelX(self, a.F(1)), RelY(self, a.F(2)), Interaction_TextOf(a.pad.args[0]).c_str(), -1, -1,
                         a.F(3), a.F(4), a.F(5));
}
// The four corners of a shape action, with the relative rule on both points.
struct Corners {
    float x1, y1, x2, y2;
};
// Reads arguments 0 to 3, so callers must have set up the reader for at least four. Both points
// get the same offset, so a relative shape moves with self and keeps its size.
Corners Points(CInstance* self, A& a)
{
    return {RelX(self, a.F(0)), RelY(self, a.F(1)), RelX(self, a.F(2)), RelY(self, a.F(3))};
}
BUILTIN(F_DrawRectangle)
{
    ARGS(5);
    Corners c = Points(self, a);
    // A negative argument 4 counts as false here, while F_DrawEllipse reads its flag with B.
    Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, a.I(4) > 0);
}
BUILTIN(F_DrawGradientHor)
{
    ARGS(6);
    Corners c = Points(self, a);
    // The first and last colours match and so do the middle two, which makes the blend run across
    // the rectangle. F_DrawGradientVert pairs the first two and the last two instead, so its blend
    // runs down.
    Draw_RectangleColour(c.x1, c.y1, c.x2, c.y2, a.C(4), a.C(5), a.C(5), a.C(4), false);
}
BUILTIN(F_DrawGradientVert)
{
    ARGS(6);
    Corners c = Points(self, a);
    Draw_RectangleColour(c.x1, c.y1, c.x2, c.y2, a.C(4), a.C(4), a.C(5), a.C(5), false);
}
BUILTIN(F_DrawEllipse)
{
    ARGS(5);
    Corners c = Points(self, a);
    Draw_Ellipse(c.x1, c.y1, c.x2, c.y2, a.B(4));
}
BUILTIN(F_DrawEllipseGradient)
{
    ARGS(6);
    Corners c = Points(self, a);
    Draw_EllipseColour(c.x1, c.y1, c.x2, c.y2, a.C(4), a.C(5), false);
}
BUILTIN(F_DrawLine)
{
    ARGS(4);
    Corners c = Points(self, a);
    Draw_Line(c.x1, c.y1, c.x2, c.y2);
}
BUILTIN(F_DrawArrow)
{
    ARGS(5);
    Corners c = Points(self, a);
    Draw_Arrow(c.x1, c.y1, c.x2, c.y2, a.F(4));
}
BUILTIN(F_Colour) { ARGS(1); Draw_SetColour(a.C(0)); }
BUILTIN(F_Font)
{
    // Changes the font and the horizontal alignment together, so an action that wants only a new
    // font must still pass the alignment to keep.
    ARGS(2);
    Text_SetFont(a.I(0));
    Text_SetHAlign(a.I(1));
}

// Each row ties a script name to its body and argument count. The count should agree with the
// number given to ARGS in the body; F_Nothing and F_HighscoreShow read no arguments, so their rows
// may declare more. Both spellings of colour need a row of their own, pointing to the same body.
const BuiltinRow kActionRows[] = {
    {"action_path_old", F_Nothing, 3, false},
    {"action_set_sprite", F_SetSprite, 2, false},
    {"action_draw_font", F_Nothing, 1, false},
    {"action_draw_font_old", F_Nothing, 6, false},
    {"action_fill_color", F_Nothing, 1, false},
    {"action_fill_colour", F_Nothing, 1, false},
    {"action_line_color", F_Nothing, 1, false},
    {"action_line_colour", F_Nothing, 1, false},
    {"action_highscore", F_Nothing, 0, false},
    {"action_set_relative", F_SetRelative, 1, false},
    {"action_move", F_Move, 2, false},
    {"action_set_motion", F_SetMotion, 2, false},
    {"action_set_hspeed", F_SetHSpeed, 1, false},
    {"action_set_vspeed", F_SetVSpeed, 1, false},
    {"action_set_gravity", F_SetGravity, 2, false},
    {"action_set_friction", F_SetFriction, 1, false},
    {"action_move_point", F_MovePoint, 3, false},
    {"action_move_to", F_MoveTo, 2, false},
    {"action_move_start", F_MoveStart, 0, false},
    {"action_move_random", F_MoveRandom, 2, false},
    {"action_snap", F_Snap, 2, false},
    {"action_wrap", F_Wrap, 1, false},
    {"action_reverse_xdir", F_ReverseX, 0, false},
    {"action_reverse_ydir", F_ReverseY, 0, false},
    {"action_move_contact", F_MoveContact, 3, false},
    {"action_bounce", F_Bounce, 2, false},
    {"action_path", F_Path, 4, false},
    {"action_path_end", F_PathEnd, 0, false},
    {"action_path_position", F_PathPosition, 1, false},
    {"action_path_speed", F_PathSpeed, 1, false},
    {"action_linear_step", F_LinearStep, 4, false},
    {"action_potential_step", F_PotentialStep, 4, false},
    {"action_kill_object", F_KillObject, 0, false},
    {"action_create_object", F_CreateObject, 3, false},
    {"action_create_object_motion", F_CreateObjectMotion, 5, false},
    {"action_create_object_random", F_CreateObjectRandom, 6, false},
    {"action_change_object", F_ChangeObject, 2, false},
    {"action_kill_position", F_KillPosition, 2, false},
    {"action_sprite_set", F_SpriteSet, 3, false},
    {"action_sprite_transform", F_SpriteTransform, 4, true},
    {"action_sprite_color", F_SpriteColour, 2, true},
    {"action_sprite_colour", F_SpriteColour, 2, true},
    {"action_sound", F_Sound, 2, false},
    {"action_end_sound", F_EndSound, 1, false},
    {"action_if_sound", F_IfSound, 1, false},
    {"action_another_room", F_AnotherRoom, 1, false},
    {"action_current_room", F_CurrentRoom, 0, false},
    {"action_previous_room", F_PreviousRoom, 0, false},
    {"action_next_room", F_NextRoom, 0, false},
    {"action_if_previous_room", F_IfPreviousRoom, 0, false},
    {"action_if_next_room", F_IfNextRoom, 0, false},
    {"action_set_alarm", F_SetAlarm, 2, false},
    {"action_sleep", F_Sleep, 2, false},
    {"action_set_timeline", F_SetTimeline, 2, false},
    {"action_set_timeline_position", F_SetTimelinePosition, 1, false},
    {"action_set_timeline_speed", F_SetTimelineSpeed, 1, false},
    {"action_timeline_set", F_TimelineSet, 4, false},
    {"action_timeline_start", F_TimelineStart, 0, false},
    {"action_timeline_pause", F_TimelinePause, 0, false},
    {"action_timeline_stop", F_TimelineStop, 0, false},
    {"action_message", F_Message, 1, false},
    {"action_show_info", F_ShowInfo, 0, false},
    {"action_show_video", F_ShowVideo, 3, true},
    {"action_end_game", F_EndGame, 0, false},
    {"action_restart_game", F_RestartGame, 0, false},
    {"action_save_game", F_SaveGame, 1, false},
    {"action_load_game", F_LoadGame, 1, false},
    {"action_replace_sprite", F_ReplaceSprite, 3, true},
    {"action_replace_sound", F_ReplaceSound, 2, true},
    {"action_replace_background", F_ReplaceBackground, 2, true},
    {"action_if_empty", F_IfEmpty, 3, false},
    {"action_if_collision", F_IfCollision, 3, false},
    {"action_if", F_If, 1, false},
    {"action_if_number", F_IfNumber, 3, false},
    {"action_if_object", F_IfObject, 3, false},
    {"action_if_question", F_IfQuestion, 1, false},
    {"action_if_dice", F_IfDice, 1, false},
    {"action_if_mouse", F_IfMouse, 1, false},
    {"action_if_aligned", F_IfAligned, 2, false},
    {"action_execute_script", F_ExecuteScript, 6, false},
    {"action_inherited", F_Inherited, 0, false},
    {"action_if_variable", F_IfVariable, 3, false},
    {"action_draw_variable", F_DrawVariable, 3, false},
    {"action_set_score", F_SetScore, 1, false},
    {"action_if_score", F_IfScore, 2, false},
    {"action_draw_score", F_DrawScore, 3, false},
    {"action_highscore_show", F_HighscoreShow, 11, false},
    {"action_highscore_clear", F_HighscoreClear, 0, false},
    {"action_set_life", F_SetLife, 1, false},
    {"action_if_life", F_IfLife, 2, false},
    {"action_draw_life", F_DrawLife, 3, false},
    {"action_draw_life_images", F_DrawLifeImages, 3, false},
    {"action_set_health", F_SetHealth, 1, false},
    {"action_if_health", F_IfHealth, 2, false},
    {"action_draw_health", F_DrawHealth, 6, false},
    {"action_set_caption", F_SetCaption, 6, false},
    {"action_partsyst_create", F_PartSystCreate, 1, true},
    {"action_partsyst_destroy", F_PartSystDestroy, 0, true},
    {"action_partsyst_clear", F_PartSystClear, 0, true},
    {"action_parttype_create_old", F_PartTypeCreateOld, 6, true},
    {"action_parttype_create", F_PartTypeCreate, 6, true},
    {"action_parttype_color", F_PartTypeColour, 6, true},
    {"action_parttype_colour", F_PartTypeColour, 6, true},
    {"action_parttype_life", F_PartTypeLife, 3, true},
    {"action_parttype_speed", F_PartTypeSpeed, 6, true},
    {"action_parttype_gravity", F_PartTypeGravity, 3, true},
    {"action_parttype_secondary", F_PartTypeSecondary, 5, true},
    {"action_partemit_create", F_PartEmitCreate, 6, true},
    {"action_partemit_destroy", F_PartEmitDestroy, 1, true},
    {"action_partemit_burst", F_PartEmitBurst, 3, true},
    {"action_partemit_stream", F_PartEmitStream, 3, true},
    {"action_cd_play", F_CdPlay, 2, true},
    {"action_cd_stop", F_CdStop, 0, true},
    {"action_cd_pause", F_CdPause, 0, true},
    {"action_cd_resume", F_CdResume, 0, true},
    {"action_cd_present", F_CdPresent, 0, true},
    {"action_cd_playing", F_CdPlaying, 0, true},
    {"action_set_cursor", F_SetCursor, 2, true},
    {"action_webpage", F_Webpage, 1, true},
    {"action_draw_sprite", F_DrawSprite, 4, false},
    {"action_draw_background", F_DrawBackground, 4, false},
    {"action_draw_text", F_DrawText, 3, false},
    {"action_draw_text_transformed", F_DrawTextTransformed, 6, true},
    {"action_draw_rectangle", F_DrawRectangle, 5, false},
    {"action_draw_gradient_hor", F_DrawGradientHor, 6, true},
    {"action_draw_gradient_vert", F_DrawGradientVert, 6, true},
    {"action_draw_ellipse", F_DrawEllipse, 5, false},
    {"action_draw_ellipse_gradient", F_DrawEllipseGradient, 6, true},
    {"action_draw_line", F_DrawLine, 4, false},
    {"action_draw_arrow", F_DrawArrow, 5, false},
    {"action_color", F_Colour, 1, false},
    {"action_colour", F_Colour, 1, false},
    {"action_font", F_Font, 2, false},
    {"action_fullscreen", F_Fullscreen, 1, false},
    {"action_snapshot", F_Snapshot, 1, true},
    {"action_effect", F_Effect, 6, true},
};
// Stops the build when a row is added or lost without changing the number here, so the two must be
// edited together.
static_assert(sizeof kActionRows / sizeof kActionRows[0] == 136, "the action family has 136 names");

}  // namespace

// Must run after event_inherited has been registered, or the lookup finds nothing and
// action_inherited stays without effect. The table is added last, so the particle state and the
// inherited pointer are ready before these names can be called.
void Action_RegisterBuiltins()
{
    ActionParticles_Reset();
    // action_inherited is event_inherited's body, registered before this family.
    int index = Function_FindBuiltin("event_inherited");
    // A negative index skips the lookup, and a null entry leaves s_eventInherited unchanged, so
    // neither case is dereferenced.
    if (const BuiltinFunction* entry = index >= 0 ? Function_Entry(index) : nullptr) s_eventInherited = entry->function;
    Function_AddTable(kActionRows);
}
