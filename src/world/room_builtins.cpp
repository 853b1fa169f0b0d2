// The room and game built-ins: room requests, game end and restart, transitions and sleep.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "world/game_save.h"
#include "world/room_table.h"
#include "world/run_commands.h"
#include "world/runner_state.h"

namespace {

// Script-callable handlers for changing rooms, ending, restarting, saving or loading the game, and
// sleeping. They hold no state of their own: they unpack script arguments and pass them to the
// command, save and room-table functions, or set RunState. The table after them ties script names
// to handlers, and registering it makes them known to the function table.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
#define UNUSED (void)result, (void)self, (void)other, (void)argc, (void)args

// A missing argument reads as 0, so room_goto called with none requests room 0.
int32_t IntArg(int argc, RValue* args, int index) { return index < argc ? Arg_GetInt32(args, index) : 0; }

BUILTIN(F_RoomGoto) { UNUSED; Command_RoomGoto(IntArg(argc, args, 0)); }
BUILTIN(F_RoomGotoPrevious) { UNUSED; Command_RoomGotoPrevious(); }
BUILTIN(F_RoomGotoNext) { UNUSED; Command_RoomGotoNext(); }
BUILTIN(F_RoomRestart) { UNUSED; Command_RoomRestart(); }
BUILTIN(F_RoomPrevious)
{
    UNUSED;
    int32_t room = IntArg(argc, args, 0);
    // Room_Exists is tested first, so an unknown room and the first room both give -1 without
    // reaching Room_Previous.
    Value_SetReal(result, Room_Exists(room) && room != Room_First() ? Room_Previous(room) : -1);
}
BUILTIN(F_RoomNext)
{
    UNUSED;
    int32_t room = IntArg(argc, args, 0);
    // Mirror of room_previous: an unknown room or the last one gives -1.
    Value_SetReal(result, Room_Exists(room) && room != Room_Last() ? Room_Next(room) : -1);
}
BUILTIN(F_GameEnd) { UNUSED; Command_EndGame(); }
// Only the state changes here; control returns to the calling script before any restart happens.
BUILTIN(F_GameRestart) { UNUSED; RunState = RUNSTATE_RESTART; }
BUILTIN(F_GameSave) { UNUSED; Game_SaveToFile(argc > 0 ? Arg_GetString(args, 0) : nullptr); }
BUILTIN(F_GameLoad) { UNUSED; Game_LoadFromFile(argc > 0 ? Arg_GetString(args, 0) : nullptr); }
BUILTIN(F_GameSaveBuffer) { UNUSED; Game_SaveToBuffer(IntArg(argc, args, 0)); }
BUILTIN(F_GameLoadBuffer) { UNUSED; Game_LoadFromBuffer(IntArg(argc, args, 0)); }
// Serves both transition names, ignoring their arguments and answering -1.
BUILTIN(F_TransitionNothing) { UNUSED; Value_SetReal(result, -1); }
BUILTIN(F_Sleep) { UNUSED; Command_Sleep(argc > 0 ? Arg_GetInt64(args, 0) : 0); }

// The number in each row matches the arguments its handler reads, except for the transition rows,
// whose handler reads none.
const BuiltinRow kRoomRows[] = {
    {"room_goto", F_RoomGoto, 1, false},
    {"room_goto_previous", F_RoomGotoPrevious, 0, false},
    {"room_goto_next", F_RoomGotoNext, 0, false},
    {"room_restart", F_RoomRestart, 0, false},
    {"room_previous", F_RoomPrevious, 1, false},
    {"room_next", F_RoomNext, 1, false},
    {"game_end", F_GameEnd, 0, false},
    {"game_restart", F_GameRestart, 0, false},
    {"game_save", F_GameSave, 1, false},
    {"game_load", F_GameLoad, 1, false},
    {"game_save_buffer", F_GameSaveBuffer, 1, false},
    {"game_load_buffer", F_GameLoadBuffer, 1, false},
    {"transition_define", F_TransitionNothing, 2, true},
    {"transition_exists", F_TransitionNothing, 1, true},
    {"sleep", F_Sleep, 1, false},
};

}  // namespace

void Room_RegisterBuiltins() { Function_AddTable(kRoomRows); }
