// Recording the game-visible input of every step to a file ("-record") and feeding a run from
// such a file ("-playback"). The file is a plain sequence of 3,034-byte frames, one per step.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t INPUT_FRAME_BYTES = 3034;

// Opens the file named on the command line (playback wins over recording); a file already
// open is closed first. When it cannot be opened the run goes on with live input.
void IO_OpenInputFile();
void IO_CloseInputFile();
bool IO_IsRecording();
bool IO_IsPlayingBack();
// Appends the game side as one frame.
void IO_Record();
// Replaces the game side with the next frame; nothing once the file has ended.
void IO_Playback();

// The frame form of the game side, field by field, little-endian.
void InputFrame_Write(uint8_t out[INPUT_FRAME_BYTES]);
void InputFrame_Read(const uint8_t in[INPUT_FRAME_BYTES]);
