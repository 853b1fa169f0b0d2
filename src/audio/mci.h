// Music through the media-command layer: ".mp3" files (and MIDI sounds played as the ".mp3" of
// the same name) for the legacy sound layer, and the CD commands.
#pragma once

void MP3_Play(const char* fileName, bool loop);
void MP3_Stop();
void MP3_SetVolume(float volume);
bool MP3_IsPlaying();
bool MP3_IsActive();
