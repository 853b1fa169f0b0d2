// Saving the whole running game (game values, globals, every live room with its tiles and
// instances, the virtual keys) into one binary stream, and loading it back at the start of the
// next game step.
//
// Loading is all or nothing: the stream is read into detached rooms and instances and checked
// whole (counts against the bytes left, strings ending inside it, instance ids unique in each
// room, known objects, both format marks) before the running world is touched. A stream that
// fails any check is refused with a console warning and the game goes on as it was.
#pragma once
#include <cstdint>
#include <string>

class IBuffer;

// The value at the start of the stream and of the virtual-key block.
constexpr int32_t GAME_SAVE_MARK = 851;

// game_save and the save action: the stream to a file in the save area, replaced whole (a
// failed write leaves an older save as it was).
void Game_SaveToFile(const char* fileName);
// game_save_buffer: the stream at the buffer's position, only when all of it fits; false
// (buffer unchanged) otherwise or when no buffer has the index.
bool Game_SaveToBuffer(int64_t bufferIndex);
// game_load and the load action: read the file and queue it for the next step.
void Game_LoadFromFile(const char* fileName);
// game_load_buffer: queue the buffer (from its position) for the next step. The buffer is held
// in use until the load has been made.
bool Game_LoadFromBuffer(int64_t bufferIndex);
// The first thing of a game step: restore a queued stream. False when nothing was queued or
// the stream was refused.
bool Game_PerformQueuedLoad();
// Forgets a queued load (a new game state at start-up).
void Game_ClearLoadQueue();

// The stream of the running game appended to buffer; false (nothing written) when a live room
// uses a physics world.
bool Game_WriteStream(IBuffer& buffer);
// Checks and restores a whole stream; false (the world untouched) when it is refused.
bool Game_RestoreStream(const uint8_t* data, int64_t size);
// Reads and checks a whole stream without restoring it (the reader alone).
bool Game_CheckStream(const uint8_t* data, int64_t size);

// The saved-game file that the run state "load a saved game" loads.
extern std::string g_QueuedSaveName;
