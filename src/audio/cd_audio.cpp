// The CD commands: each sends its command texts and reads the replies (20 characters) as a
// drive would answer them. CD commands ignore the layer's errors; an absent disc answers 0.
#include "audio/cd_audio.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include "audio/mci.h"

namespace {

// Turns CD queries and controls into cdaudio command texts and their replies into numbers and
// flags. Send makes a failed command an empty string, which reads as false or 0, and Present opens
// the device and asks for media before a function relies on further replies. No state is kept
// here: the time format belongs to the device, so the functions that deal in times choose the
// format first, and those that switch to milliseconds go back to tmsf after their work.
std::string Send(const char* command)
{
    std::string reply;
    if (Mci_Send(command, &reply) != MCI_OK) reply.clear();
    if (reply.size() > 19) reply.resize(19);
    return reply;
}

bool Present()
{
    Send("open cdaudio");
    return Send("status cdaudio media present") == "true";
}

std::string Mode() { return Present() ? Send("status cdaudio mode") : std::string(); }

}  // namespace

bool CDAudio_Init()
{
    Send("close cdaudio");
    // Mci_Send is called directly because the result code is needed here, which Send would hide.
    return Mci_Send("open cdaudio", nullptr) == MCI_OK;
}

bool CDAudio_IsPresent() { return Present(); }
int32_t CDAudio_GetTrackCount() { return Present() ? atoi(Send("status cdaudio number of tracks").c_str()) : 0; }
bool CDAudio_IsPlaying() { return Mode() == "playing"; }

bool CDAudio_IsPaused()
{
    std::string mode = Mode();
    // A stopped disc counts as paused too; with no disc the mode is empty and the answer is false.
    return mode == "paused" || mode == "stopped";
}

int32_t CDAudio_GetTrack()
{
    Send("set cdaudio time format tmsf wait");
    if (!Present()) return 0;
    // In tmsf format the reply starts with the track: "03:01:25:10" gives 3.
    return atoi(Send("status cdaudio position").substr(0, 2).c_str());
}

int32_t CDAudio_GetLength()
{
    Send("set cdaudio time format ms wait");
    if (!Present()) return 0;
    int32_t length = atoi(Send("status cdaudio length wait").c_str());
    Send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CDAudio_GetTrackLength(int32_t track)
{
    // A bad track number returns before the time format is touched, so there is nothing to
    // restore.
    if (track < 1 || track > CDAudio_GetTrackCount()) return 0;
    Send("set cdaudio time format milliseconds wait");
    char command[256];
    snprintf(command, sizeof command, "status cdaudio length track %d", track);
    int32_t length = Present() ? atoi(Send(command).c_str()) : 0;
    Send("set cdaudio time format tmsf wait");
    return length;
}

int32_t CDAudio_GetPosition()
{
    Send("set cdaudio time format milliseconds wait");
    int32_t position = Present() ? atoi(Send("status cdaudio position").c_str()) : 0;
    Send("set cdaudio time format tmsf wait");
    return position;
}

int32_t CDAudio_GetTrackPosition()
{
    Send("set cdaudio time format tmsf wait");
    if (!Present()) return 0;
    std::string reply = Send("status cdaudio position");
    // The size checks keep substr within a short or empty reply. For "03:01:25:10" the minutes are
    // 1 and the seconds 25, giving 85000 ms; the last field is dropped.
    int32_t minutes = reply.size() > 4 ? atoi(reply.substr(3, 2).c_str()) : 0;
    int32_t seconds = reply.size() > 7 ? atoi(reply.substr(6, 2).c_str()) : 0;
    return minutes * 60000 + seconds * 1000;
}

void CDAudio_Play(int32_t first, int32_t last)
{
    if (!Present()) return;
    Send("set cdaudio time format tmsf wait");
    if (last < first) return;
    if (first < 1) first = 1;
    char command[256];
    // The end is given as the start of the track after the last one: tracks 2 to 4 of 10 become
    // "from 2 to 5". When last is the final track or beyond there is no such start, so the disc
    // plays on to its end.
    if (last < CDAudio_GetTrackCount()) snprintf(command, sizeof command, "play cdaudio from %d to %d", first, last + 1);
    else snprintf(command, sizeof command, "play cdaudio from %d", first);
    Send(command);
}

void CDAudio_Stop()
{
    if (Present()) Send("stop cdaudio");
}
void CDAudio_Pause()
{
    if (Present()) Send("pause cdaudio");
}
void CDAudio_Resume()
{
    if (Present()) Send("play cdaudio");
}

void CDAudio_SetPosition(int32_t ms)
{
    if (!Present()) return;
    Send("set cdaudio time format milliseconds wait");
    char command[256];
    // The verb follows the present mode, so a disc that is not playing moves without starting to
    // play.
    snprintf(command, sizeof command, CDAudio_IsPlaying() ? "play cdaudio from %d" : "seek cdaudio to %d", ms);
    Send(command);
    Send("set cdaudio time format tmsf");
}

void CDAudio_SetTrackPosition(int32_t ms)
{
    if (!Present()) return;
    int32_t track = CDAudio_GetTrack();
    if (track <= 0) return;
    char position[64], command[256];
    // For track 3 and 85400 ms this writes "3:1:25"; the part below a second is lost.
    snprintf(position, sizeof position, "%d:%d:%d", track, ms / 60000, ms % 60000 / 1000);
    Send("set cdaudio time format tmsf wait");
    snprintf(command, sizeof command, "%s%s", CDAudio_IsPlaying() ? "play cdaudio from " : "seek cdaudio to ", position);
    Send(command);
    Send("set cdaudio time format tmsf");
}

void CDAudio_OpenDoor()
{
    Send("open cdaudio");
    Send("set cdaudio door open");
}

void CDAudio_CloseDoor()
{
    Send("open cdaudio");
    Send("set cdaudio door closed");
}
