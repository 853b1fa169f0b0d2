// The remote debugger service: with "-debug" the runner listens on 127.0.0.1 for one debugger
// client at a time, which logs in with this run's random token (written to a 0600 file in the
// save area), then pauses, steps, sets breakpoints and reads the game's state through request
// packets.
#pragma once
#include <cstdint>
#include <string>
#include "net/debug_keepalive.h"

class IBuffer;
class zlSocket;
class DebugWriter;
class DebugReader;

// The start-up step: opens the service when the command line asked for it.
void Debug_InitRemoteInterface();
// Opens the service on a port (0: a free one); false when the server cannot start.
bool Debug_Open(int port);
// Closes the service and forgets its client.
void Debug_Close();
bool Debug_IsOpen();
// The port the service listens on (-1 when closed), the token file and the token's 16 bytes.
int Debug_ServerPort();
const std::string& Debug_TokenFile();
const uint8_t* Debug_Token();

// Dispatches one request (header included). With a null socket the reply stays in the buffer.
void ProcessDebugPacket(zlSocket* socket, IBuffer* reply, const uint8_t* bytes, int64_t length);
void Debug_ReadCommand(uint32_t command, DebugWriter& reply, DebugReader& request, int64_t requestLength);
void Debug_SendGameStructure(zlSocket* socket, IBuffer* reply);
// Sends the reply buffer up to its position, all of it: the client reads replies by their length.
void Debug_SendReply(zlSocket* socket, IBuffer* reply);

void Debug_PauseLoop();
void Debug_SetConnected(bool connected);
void Debug_SetPausedState(bool paused);
bool Debug_IsPaused();
void Debug_ClearBreakpoints();
void Debug_CaptureOutput(const char* text);
// A runtime error text waiting for the next state reply.
void Debug_SetErrorMessage(const char* text);
// The instance picked with the mouse while paused (-1 none).
int32_t Debug_PickedInstance();
void Debug_PickInstance();
// The hidden instance a watch runs on while the game runs (made on first use).
struct CInstance;
CInstance* Debug_WatchInstance();
