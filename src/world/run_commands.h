// Commands that change the running game: room requests, the end and restart of the game,
// snapping, wrapping and aiming instances. Room requests only set the run state; the main
// loop acts on it after the frame.
#pragma once
#include <cstdint>

struct CInstance;

void Command_RoomGoto(int32_t room);
void Command_RoomGotoPrevious();
void Command_RoomGotoNext();
void Command_RoomRestart();
void Command_EndGame();
void Command_RestartGame();
// The same as game_end, for the error reporters, loaders and the window.
void Runner_RequestEnd();

void Command_MoveSnap(CInstance* instance, double hsnap, double vsnap);
void Command_MoveTowardsPoint(CInstance* instance, double x, double y, double speed);
void Command_Wrap(CInstance* instance, bool horizontal, bool vertical);

// The text followed by n in decimal, in one buffer that the next call overwrites.
const char* Command_MessageWithNumber(const char* text, int64_t n);

// sleep: waits about ms milliseconds, at most 3 seconds; 0 or less returns at once.
void Command_Sleep(int64_t ms);
