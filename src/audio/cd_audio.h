// CD audio commands. There is no CD drive on this platform: every command takes its failure
// path (nothing plays, nothing is present).
#pragma once
#include <cstdint>

void CDAudio_Play(int32_t firstTrack, int32_t lastTrack);
void CDAudio_Stop();
void CDAudio_Pause();
void CDAudio_Resume();
bool CDAudio_IsPresent();
bool CDAudio_IsPlaying();
