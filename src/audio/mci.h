// Music through the media-command layer: ".mp3" files (and MIDI sounds played as the ".mp3" of
// the same name) for the legacy sound layer, the CD commands and MCI_command.
//
// The layer is our own: it parses each command itself (no shell, no other program), plays MP3
// files through libmpg123 on an OpenAL source of its own, streaming them a few buffers at a
// time, and answers every CD command with the no-drive failure.
#pragma once
#include <string>

void MP3_Play(const char* fileName, bool loop);
void MP3_Stop();
void MP3_SetVolume(float volume);
bool MP3_IsPlaying();
bool MP3_IsActive();

// Error numbers of the layer (0 is success).
enum MciError : int {
    MCI_OK = 0,
    MCI_ERR_UNRECOGNIZED_COMMAND = 261,
    MCI_ERR_INVALID_DEVICE = 263,
    MCI_ERR_FILE_NOT_FOUND = 275,
    MCI_ERR_BAD_ARGUMENT = 274,
    MCI_ERR_NO_DRIVE = 286,
    MCI_ERR_CANNOT_DECODE = 296,
};
// Opens a file as a music device under an alias. The path is one value, never parsed as
// command text; it must already have passed the file-access read rules.
int Mci_OpenFile(const std::string& resolvedPath, const std::string& alias);
// Parses and runs one command text; the reply (for status commands) goes to *reply.
int Mci_Send(const char* command, std::string* reply);
const char* Mci_ErrorText(int error);
// MCI_command: the reply, or the error text when the command failed; at most 255 characters.
std::string MCI_Command(const char* text);
// Closes every open device (shutdown).
void Mci_CloseAll();
// Returns once every open music device's worker has finished two more passes.
void Mci_WaitForWorkers();
// The alias number of the music the legacy layer opened last (0 when none is open).
int MP3_AliasCounter();
