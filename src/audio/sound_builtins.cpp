// The sound, CD and audio built-ins: each reads its arguments and calls the sound layers. The
// names, counts, flags and gates are the rows of sound_builtin_table.inc.
#include "audio/audio.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_queue.h"
#include "audio/cd_audio.h"
#include "audio/mci.h"
#include "audio/sound_legacy.h"
#include "core/arg_reader.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/console.h"
#include "graphics/debug_overlay.h"
#include "world/command_line.h"
#include "world/error_report.h"

namespace {

using A = ArgReader;

// Binds the script-facing sound functions to the legacy sound layer, the CD and media-command
// calls and the audio engine. A BUILTIN body reads its arguments, makes its call and stores an
// answer in result where it has one. The rows of the included table pair a script name with such a
// body and a gate, and Gated wraps the body so that the gate's checks run first.
// Sound_RegisterBuiltins hands over the finished table. The bodies keep no state of their own;
// sounds, groups and overlay flags live in the layers they call.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Relies on the parameter names that BUILTIN gives. The cast to void quiets the unused-parameter
// warning in bodies that give no answer.
#define ARGS(n) \
    A a(args, argc, n); \
    (void)result

void SetReal(RValue& result, double value) { Value_SetReal(result, value); }
// Goes through uint32_t so that the top bit does not turn the mask negative: -1, all bits set,
// reaches the script as 4294967295.
void SetMask(RValue& result, int32_t mask) { Value_SetReal(result, double(uint32_t(mask))); }

// A legacy sound by index, or the non-fatal report that it does not exist.
CSound* LegacySound(int32_t id)
{
    CSound* sound = Sound_Get(id);
    if (!sound) Error_Report("Sound does not exist.", false);
    return sound;
}

// Plays one legacy sound, or reports that it is missing. Sound_Play decides by the ending of the
// file name whether this is music or a sample, which is why it gets both the name and the slot.
void PlayLegacy(int32_t id, bool loop)
{
    CSound* sound = LegacySound(id);
    if (!sound) return;
    // GetSample may build the sample on first use, so it has to run before the slot is played. It
    // can still answer -1, for which Sound_Play finds no sample.
    int32_t slot = sound->GetSample();
    Sound_Play(sound->fileName.c_str(), slot, loop);
    // Brings the volume back to the sound's own, which an earlier F_SoundFade may have moved. This
    // only sets up a fade with a time of 1; later ticks carry it out.
    Sound_SetVolume(slot, float(sound->volume), 1);
}

BUILTIN(F_SoundPlay) { ARGS(1); PlayLegacy(a.I(0), false); }
BUILTIN(F_SoundLoop) { ARGS(1); PlayLegacy(a.I(0), true); }
BUILTIN(F_SoundStop)
{
    ARGS(1);
    if (CSound* s = LegacySound(a.I(0))) Sound_Stop(s->fileName.c_str(), s->GetSample());
}
BUILTIN(F_SoundStopAll) { ARGS(0); Sound_StopAll(); }
// Looks the sound up with Sound_Get instead of LegacySound, so a missing index answers 0 without
// an error report.
BUILTIN(F_SoundIsPlaying)
{
    ARGS(1);
    CSound* s = Sound_Get(a.I(0));
    SetReal(result, s && Sound_IsPlaying(s->fileName.c_str(), s->GetSample()) ? 1.0 : 0.0);
}
// Stores the volume in the sound as well as applying it, so later plays use it. F_SoundFade below
// leaves the stored value alone, and its effect lasts only until PlayLegacy sets the volume again.
BUILTIN(F_SoundVolume)
{
    ARGS(2);
    CSound* s = LegacySound(a.I(0));
    if (!s) return;
    s->volume = a.F(1);
    Sound_SetVolume(s->GetSample(), a.F(1), 1);
}
BUILTIN(F_SoundFade)
{
    ARGS(3);
    if (CSound* s = LegacySound(a.I(0))) Sound_SetVolume(s->GetSample(), a.F(1), Arg_GetReal(args, 2));
}
BUILTIN(F_SoundCheckOnly) { ARGS(1); LegacySound(a.I(0)); }
BUILTIN(F_Nothing) { ARGS(0); }
BUILTIN(F_SoundGlobalVolume)
{
    ARGS(1);
    if (g_SoundHardware) g_SoundHardware->SetMasterVolume(a.F(0));
}

// Truth values go back to the script as the reals 1.0 and 0.0, here and in the checks below.
BUILTIN(F_CdInit) { ARGS(0); SetReal(result, CDAudio_Init() ? 1.0 : 0.0); }
BUILTIN(F_CdPresent) { ARGS(0); SetReal(result, CDAudio_IsPresent() ? 1.0 : 0.0); }
BUILTIN(F_CdNumber) { ARGS(0); SetReal(result, CDAudio_GetTrackCount()); }
BUILTIN(F_CdPlaying) { ARGS(0); SetReal(result, CDAudio_IsPlaying() ? 1.0 : 0.0); }
BUILTIN(F_CdPaused) { ARGS(0); SetReal(result, CDAudio_IsPaused() ? 1.0 : 0.0); }
BUILTIN(F_CdTrack) { ARGS(0); SetReal(result, CDAudio_GetTrack()); }
BUILTIN(F_CdLength) { ARGS(0); SetReal(result, CDAudio_GetLength()); }
BUILTIN(F_CdTrackLength) { ARGS(1); SetReal(result, CDAudio_GetTrackLength(a.I(0))); }
BUILTIN(F_CdPosition) { ARGS(0); SetReal(result, CDAudio_GetPosition()); }
BUILTIN(F_CdTrackPosition) { ARGS(0); SetReal(result, CDAudio_GetTrackPosition()); }
BUILTIN(F_CdPlay) { ARGS(2); CDAudio_Play(a.I(0), a.I(1)); }
BUILTIN(F_CdStop) { ARGS(0); CDAudio_Stop(); }
BUILTIN(F_CdPause) { ARGS(0); CDAudio_Pause(); }
BUILTIN(F_CdResume) { ARGS(0); CDAudio_Resume(); }
BUILTIN(F_CdSetPosition) { ARGS(1); CDAudio_SetPosition(a.I(0)); }
BUILTIN(F_CdSetTrackPosition) { ARGS(1); CDAudio_SetTrackPosition(a.I(0)); }
BUILTIN(F_CdOpenDoor) { ARGS(0); CDAudio_OpenDoor(); }
BUILTIN(F_CdCloseDoor) { ARGS(0); CDAudio_CloseDoor(); }
BUILTIN(F_MciCommand)
{
    ARGS(1);
    Value_SetString(result, MCI_Command(Arg_GetString(args, 0)).c_str());
}

BUILTIN(F_AudioSystem) { ARGS(0); SetReal(result, Audio_IsOn()); }
BUILTIN(F_AudioPlaySound) { ARGS(3); SetReal(result, Audio_PlaySimpleSound(a.I(0), a.F(1), Arg_GetReal(args, 2))); }
BUILTIN(F_AudioPlaySoundOn)
{
    ARGS(4);
    SetReal(result, Audio_PlaySound(a.I(0), a.I(1), Arg_GetReal(args, 2), a.F(3)));
}
BUILTIN(F_AudioPlaySoundAt)
{
    ARGS(9);
    SetReal(result, Audio_PlaySoundAt(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), Arg_GetReal(args, 7),
                                      a.F(8)));
}
BUILTIN(F_AudioStopSound) { ARGS(1); Audio_StopSound(a.I(0)); }
BUILTIN(F_AudioPauseSound) { ARGS(1); Audio_PauseSound(a.I(0)); }
BUILTIN(F_AudioResumeSound) { ARGS(1); Audio_ResumeSound(a.I(0)); }
BUILTIN(F_AudioPauseAll) { ARGS(0); Audio_PauseAll(); }
BUILTIN(F_AudioResumeAll) { ARGS(0); Audio_ResumeAll(); }
BUILTIN(F_AudioIsPlaying) { ARGS(1); SetReal(result, Audio_IsPlaying(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioIsPaused) { ARGS(1); SetReal(result, Audio_IsPaused(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioExists) { ARGS(1); SetReal(result, Audio_Exists(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioGetType) { ARGS(1); SetReal(result, Audio_GetType(a.I(0))); }
BUILTIN(F_AudioChannelNum) { ARGS(1); Audio_SetChannelCount(a.I(0)); }
BUILTIN(F_AudioStopAll) { ARGS(0); Audio_StopAll(false); }
BUILTIN(F_AudioSoundGain) { ARGS(3); Audio_SoundGain(a.I(0), a.F(1), Arg_GetReal(args, 2)); }
BUILTIN(F_AudioSoundPitch) { ARGS(2); Audio_SoundPitch(a.I(0), a.F(1)); }
BUILTIN(F_AudioSoundLength) { ARGS(1); SetReal(result, Audio_GetLength(a.I(0))); }
BUILTIN(F_AudioSoundGetGain) { ARGS(1); SetReal(result, Audio_GetGain(a.I(0))); }
BUILTIN(F_AudioSoundGetPitch) { ARGS(1); SetReal(result, Audio_GetPitch(a.I(0))); }
BUILTIN(F_AudioGetName) { ARGS(1); Value_SetString(result, Audio_GetName(a.I(0))); }
BUILTIN(F_AudioSetTrackPosition) { ARGS(2); Audio_SetTrackPos(a.I(0), a.F(1)); }
BUILTIN(F_AudioGetTrackPosition) { ARGS(1); SetReal(result, Audio_GetTrackPos(a.I(0))); }
BUILTIN(F_AudioSoundGetListenerMask) { ARGS(1); SetMask(result, Audio_GetListenerMask(a.I(0))); }
// The counterpart of SetMask: the script's number is brought back to a signed 32-bit mask.
BUILTIN(F_AudioSoundSetListenerMask) { ARGS(2); Audio_SetListenerMask(a.I(0), int32_t(a.C(1))); }

// The old music names only say that they are gone.
template <const char* Text>
void Deprecated(RValue& result, CInstance*, CInstance*, int, RValue*)
{
    // Printed through %s so that a percent sign in the text would not be read as a format. The
    // arguments are ignored and result stays untouched.
    g_TraceConsole->Output("%s", Text);
    (void)result;
}
// These have to be named arrays: a string literal cannot be a template argument, while the address
// of a constexpr array with static storage can.
constexpr char kPlayMusic[] = "audio_play_music :: deprecated function\n";
constexpr char kStopMusic[] = "audio_stop_music :: deprecated function\n";
constexpr char kPauseMusic[] = "audio_pause_music :: deprecated function\n";
constexpr char kResumeMusic[] = "audio_resume_music :: deprecated function\n";
constexpr char kMusicGain[] = "audio_music_gain :: deprecated function\n";
// Each name is a constant pointer to its own instance of Deprecated, which lets it stand as the
// function argument of Gated just like a BUILTIN function.
constexpr auto F_AudioPlayMusic = Deprecated<kPlayMusic>;
constexpr auto F_AudioStopMusic = Deprecated<kStopMusic>;
constexpr auto F_AudioPauseMusic = Deprecated<kPauseMusic>;
constexpr auto F_AudioResumeMusic = Deprecated<kResumeMusic>;
constexpr auto F_AudioMusicGain = Deprecated<kMusicGain>;
// Needs a body of its own because it answers 0 after the message, where the Deprecated functions
// answer nothing.
BUILTIN(F_AudioMusicIsPlaying)
{
    ARGS(0);
    g_TraceConsole->Output("audio_music_is_playing :: deprecated function\n");
    SetReal(result, 0.0);
}
// Assigns the whole flags word, so switching this display also drops the sync-group one, and
// F_AudioSyncGroupDebug does the same in return.
BUILTIN(F_AudioDebug) { ARGS(1); g_DebugOverlay.flags = Arg_GetReal(args, 0) > 0 ? kOverlayAudio : 0; }

// The forms without a listener index act on listener 0; the Set forms further down take the index
// first, which shifts the other arguments by one.
BUILTIN(F_AudioListenerPosition) { ARGS(3); Audio_ListenerPosition(0, a.F(0), a.F(1), a.F(2)); }
BUILTIN(F_AudioListenerVelocity) { ARGS(3); Audio_ListenerVelocity(0, a.F(0), a.F(1), a.F(2)); }
BUILTIN(F_AudioListenerOrientation)
{
    ARGS(6);
    Audio_ListenerOrientation(0, a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5));
}
BUILTIN(F_AudioListenerSetPosition) { ARGS(4); Audio_ListenerPosition(a.I(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_AudioListenerSetVelocity) { ARGS(4); Audio_ListenerVelocity(a.I(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_AudioListenerSetOrientation)
{
    ARGS(7);
    Audio_ListenerOrientation(a.I(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6));
}
BUILTIN(F_AudioListenerGetData) { ARGS(1); SetReal(result, Audio_ListenerGetData(a.I(0))); }
BUILTIN(F_AudioMasterGain) { ARGS(1); Audio_SetMasterGain(0, a.F(0)); }
BUILTIN(F_AudioSetMasterGain) { ARGS(2); Audio_SetMasterGain(a.I(0), a.F(1)); }
BUILTIN(F_AudioGetMasterGain) { ARGS(1); SetReal(result, Audio_GetMasterGain(a.I(0))); }
BUILTIN(F_AudioFalloffSetModel) { ARGS(1); Audio_SetFalloffModel(a.I(0)); }
BUILTIN(F_AudioGetListenerMask) { ARGS(0); SetMask(result, Audio_GetDefaultListenerMask()); }
BUILTIN(F_AudioSetListenerMask) { ARGS(1); Audio_SetDefaultListenerMask(int32_t(a.C(0))); }
BUILTIN(F_AudioGetListenerInfo) { ARGS(1); SetReal(result, Audio_GetListenerInfo(a.I(0))); }
BUILTIN(F_AudioGetListenerCount) { ARGS(0); SetReal(result, Audio_GetListenerCount()); }

BUILTIN(F_AudioEmitterCreate) { ARGS(0); SetReal(result, Audio_EmitterCreate()); }
BUILTIN(F_AudioEmitterFree) { ARGS(1); Audio_EmitterFree(a.I(0)); }
BUILTIN(F_AudioEmitterExists) { ARGS(1); SetReal(result, Audio_EmitterExists(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioEmitterPosition) { ARGS(4); Audio_EmitterPosition(a.I(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_AudioEmitterVelocity) { ARGS(4); Audio_EmitterVelocity(a.I(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_AudioEmitterGain) { ARGS(2); Audio_EmitterGain(a.I(0), a.F(1)); }
BUILTIN(F_AudioEmitterPitch) { ARGS(2); Audio_EmitterPitch(a.I(0), a.F(1)); }
BUILTIN(F_AudioEmitterFalloff) { ARGS(4); Audio_EmitterFalloff(a.I(0), a.F(1), a.F(2), a.F(3)); }
BUILTIN(F_AudioEmitterGetGain) { ARGS(1); SetReal(result, Audio_EmitterGetGain(a.I(0))); }
BUILTIN(F_AudioEmitterGetPitch) { ARGS(1); SetReal(result, Audio_EmitterGetPitch(a.I(0))); }
BUILTIN(F_AudioEmitterGetX) { ARGS(1); SetReal(result, Audio_EmitterGetX(a.I(0))); }
BUILTIN(F_AudioEmitterGetY) { ARGS(1); SetReal(result, Audio_EmitterGetY(a.I(0))); }
BUILTIN(F_AudioEmitterGetZ) { ARGS(1); SetReal(result, Audio_EmitterGetZ(a.I(0))); }
BUILTIN(F_AudioEmitterGetVX) { ARGS(1); SetReal(result, Audio_EmitterGetVX(a.I(0))); }
BUILTIN(F_AudioEmitterGetVY) { ARGS(1); SetReal(result, Audio_EmitterGetVY(a.I(0))); }
BUILTIN(F_AudioEmitterGetVZ) { ARGS(1); SetReal(result, Audio_EmitterGetVZ(a.I(0))); }
// Emitter masks take the same route as those of sounds: unsigned on the way out, signed on the way
// in.
BUILTIN(F_AudioEmitterGetListenerMask) { ARGS(1); SetMask(result, Audio_EmitterGetListenerMask(a.I(0))); }
BUILTIN(F_AudioEmitterSetListenerMask) { ARGS(2); Audio_EmitterSetListenerMask(a.I(0), int32_t(a.C(1))); }

BUILTIN(F_AudioGroupLoad) { ARGS(1); SetReal(result, g_AudioGroups.Load(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioGroupUnload) { ARGS(1); SetReal(result, g_AudioGroups.Unload(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioGroupIsLoaded) { ARGS(1); SetReal(result, g_AudioGroups.IsLoaded(a.I(0)) ? 1.0 : 0.0); }
BUILTIN(F_AudioGroupLoadProgress) { ARGS(1); SetReal(result, g_AudioGroups.GetProgress(a.I(0))); }
BUILTIN(F_AudioGroupName) { ARGS(1); Value_SetString(result, g_AudioGroups.GetName(a.I(0))); }
BUILTIN(F_AudioGroupStopAll) { ARGS(1); Audio_StopGroup(a.I(0)); }
BUILTIN(F_AudioGroupSetGain) { ARGS(3); Audio_GroupSetGain(a.I(0), a.F(1), Arg_GetReal(args, 2)); }
BUILTIN(F_AudioCreateBufferSound)
{
    ARGS(6);
    SetReal(result, Audio_CreateBufferSound(a.I(0), a.I(1), a.I(2), a.I(3), a.I(4), a.I(5)));
}
BUILTIN(F_AudioFreeBufferSound) { ARGS(1); SetReal(result, Audio_FreeBufferSound(a.I(0))); }
BUILTIN(F_AudioCreatePlayQueue) { ARGS(3); SetReal(result, Audio_CreatePlayQueue(a.I(0), a.I(1), a.I(2))); }
BUILTIN(F_AudioFreePlayQueue) { ARGS(1); SetReal(result, Audio_FreePlayQueue(a.I(0))); }
BUILTIN(F_AudioQueueSound) { ARGS(4); SetReal(result, Audio_QueueSound(a.I(0), a.I(1), a.I(2), a.I(3))); }
BUILTIN(F_AudioStartRecording) { ARGS(1); SetReal(result, Audio_StartRecording(a.I(0))); }
BUILTIN(F_AudioStopRecording) { ARGS(1); SetReal(result, Audio_StopRecording(a.I(0))); }
BUILTIN(F_AudioGetRecorderCount) { ARGS(0); SetReal(result, Audio_GetRecorderCount()); }
BUILTIN(F_AudioGetRecorderInfo) { ARGS(1); SetReal(result, Audio_GetRecorderInfo(a.I(0))); }
// The argument counts as true only above zero: 0.5 is true, 0 and -1 are false.
BUILTIN(F_AudioCreateSyncGroup) { ARGS(1); SetReal(result, Audio_CreateSyncGroup(Arg_GetReal(args, 0) > 0)); }
BUILTIN(F_AudioDestroySyncGroup) { ARGS(1); Audio_DestroySyncGroup(a.I(0)); }
BUILTIN(F_AudioPlayInSyncGroup) { ARGS(2); SetReal(result, Audio_PlayInSyncGroup(a.I(0), a.I(1))); }
// The four sync-group commands share one entry point and differ in the number alone: 1 starts, 0
// stops, 2 pauses and 3 resumes.
BUILTIN(F_AudioStartSyncGroup) { ARGS(1); g_OggAudio.SyncGroupCommand(a.I(0), 1); }
BUILTIN(F_AudioStopSyncGroup) { ARGS(1); g_OggAudio.SyncGroupCommand(a.I(0), 0); }
BUILTIN(F_AudioPauseSyncGroup) { ARGS(1); g_OggAudio.SyncGroupCommand(a.I(0), 2); }
BUILTIN(F_AudioResumeSyncGroup) { ARGS(1); g_OggAudio.SyncGroupCommand(a.I(0), 3); }
BUILTIN(F_AudioSyncGroupGetTrackPos) { ARGS(1); SetReal(result, g_OggAudio.SyncGroupTrackPos(a.I(0))); }
BUILTIN(F_AudioSyncGroupDebug)
{
    ARGS(1);
    // Group -1 turns the display off; other numbers, negative ones included, turn it on.
    g_DebugOverlay.flags = a.I(0) == -1 ? 0 : kOverlayAudioGroups;
    g_OggAudio.debugGroup = a.I(0);
}
BUILTIN(F_AudioSyncGroupIsPlaying)
{
    ARGS(1);
    // Audio_Active is asked first, and the group is not looked at when it says no.
    SetReal(result, Audio_Active() && g_OggAudio.SyncGroupIsPlaying(a.I(0)) ? 1.0 : 0.0);
}
BUILTIN(F_AudioCreateStream) { ARGS(1); SetReal(result, Audio_CreateStream(Arg_GetString(args, 0))); }
BUILTIN(F_AudioDestroyStream) { ARGS(1); SetReal(result, Audio_DestroyStream(a.I(0))); }

// ---------------------------------------------------------------------------------------------
// Gates

enum Gate { ALWAYS, AUDIO, LEGACY, LEGACY3D };

// Wraps a built-in in the checks of its gate, both fixed at compile time, so each pair gets its
// own plain function for the table. When a check stops the call the built-in does not run: its
// arguments go unread, no error is reported, and result keeps what the caller put there.
template <BuiltinFn F, Gate G>
void Gated(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    // An ALWAYS row compiles to the bare call at the end. AUDIO rows are tested only for the
    // command-line switch, the two legacy gates for more.
    if constexpr (G != ALWAYS) {
        if (g_CommandLine.noAudio) return;
        // Without a sound device the game runs as with "-noaudio": the new engine's flag is
        // cleared then, and the legacy built-ins would report every sound of such a game as
        // missing.
        if ((G == LEGACY || G == LEGACY3D) && g_Audio.disabled) return;
        // With the new engine in use a LEGACY function does nothing, while a LEGACY3D one still
        // runs.
        if (G == LEGACY && g_Audio.engineOn) return;
    }
    F(result, self, other, argc, args);
}

// Turns each row of the included file into one table entry. The functions and gates it names must
// be declared above the include, and a nonzero flag becomes true.
#define SOUND_BUILTIN(name, count, flag, gate, fn) {name, Gated<fn, gate>, count, flag != 0},
const BuiltinRow kSoundBuiltins[] = {
#include "audio/sound_builtin_table.inc"
};
#undef SOUND_BUILTIN

}  // namespace

void Sound_RegisterBuiltins() { Function_AddTable(kSoundBuiltins); }
