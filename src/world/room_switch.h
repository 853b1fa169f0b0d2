// Starting the game in its first room, leaving and entering rooms (persistent rooms and
// persistent instances included), and the end of the game.
#pragma once
#include <cstdint>
#include <vector>

struct CInstance;
struct CRoom;

// The running copy of each room by index: the current room, and rooms left while persistent.
extern std::vector<CRoom*> g_RunRooms;
// Copies of the persistent instances of the room being left, for the next room.
extern std::vector<CInstance*> g_CarriedInstances;

void StartGame();
void Room_Enter(int32_t room, bool gameStart);
void Room_Leave(bool gameEnd);
void Run_SwitchRoom(int32_t room);
void Run_EndGame();
void Carried_Free();
// Deletes every running room and empties the array (the current room included).
void RunRooms_Free();
// Process exit: the run-time room array and the carried-instance table let go of their entries
// without destroying them (the process is ending).
void RunRooms_ForgetAll();
void Carried_ForgetAll();

// What the room switch calls of other subsystems; a null entry is skipped.
struct RoomSwitchServices {
    bool (*extensionsInit)();          // false stops the start
    bool (*extensionsFinal)();         // false stops the end
    bool (*debuggerExpected)();        // the debugger enters the first room itself
    void (*clearParticles)();          // the effect particles
    void (*applyRoomView)(CRoom* room); // views and window size of the entered room
    void (*stopSounds)();              // every voice, at once
    void (*resetDrawing)();            // the window cursor, the drawing state and the render states
    void (*collectGarbage)();
    void (*headlessExit)(int code);    // after the first room's creation code when headless
};
extern RoomSwitchServices g_RoomSwitchServices;
extern const RoomSwitchServices g_DefaultRoomSwitchServices;
