// CD audio commands, sent through the media-command layer. There is no CD drive on this
// platform: the layer refuses every cdaudio command, so nothing plays and every query answers
// that no disc is present.
#pragma once
#include <cstdint>

bool CDAudio_Init();
bool CDAudio_IsPresent();
int32_t CDAudio_GetTrackCount();
bool CDAudio_IsPlaying();
bool CDAudio_IsPaused();
int32_t CDAudio_GetTrack();
int32_t CDAudio_GetLength();
int32_t CDAudio_GetTrackLength(int32_t track);
int32_t CDAudio_GetPosition();
int32_t CDAudio_GetTrackPosition();
void CDAudio_Play(int32_t firstTrack, int32_t lastTrack);
void CDAudio_Stop();
void CDAudio_Pause();
void CDAudio_Resume();
void CDAudio_SetPosition(int32_t ms);
void CDAudio_SetTrackPosition(int32_t ms);
void CDAudio_OpenDoor();
void CDAudio_CloseDoor();
