// The one interface between the engine's sound code and the sound library.
//
// Sources, buffers and the listener are named by plain numbers; the parameters are this
// interface's own, mapped to the library's by the back-end (openal/). Nothing above this file
// sees an OpenAL header. Every call except Open and HandIn needs an open device: the engine
// makes none while the device is closed, which is how it runs silently when no device opens.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum SoundSourceState : int { SOURCE_INITIAL, SOURCE_PLAYING, SOURCE_PAUSED, SOURCE_STOPPED, SOURCE_UNKNOWN };

enum SoundParam : int {
    SND_GAIN,
    SND_PITCH,
    SND_MAX_DISTANCE,
    SND_REFERENCE_DISTANCE,
    SND_ROLLOFF_FACTOR,
    SND_SEC_OFFSET,
    SND_SAMPLE_OFFSET,
    SND_LOOPING,
    SND_SOURCE_RELATIVE,
    SND_POSITION,
    SND_VELOCITY,
    SND_BUFFER,
    SND_BUFFERS_QUEUED,
    SND_BUFFERS_PROCESSED,
    SND_PARAM_COUNT,
};

// Distance models in the order the falloff constants number them (0 none .. 6 exponent clamped).
constexpr int SOUND_DISTANCE_MODEL_COUNT = 7;

// Opens the default output device (or the device a test handed in) and makes a context current.
// False when none opens; nothing is left half-open.
bool SoundDevice_Open();
bool SoundDevice_IsOpen();
// Destroys the context and closes the device (a handed-in device stays with whoever opened it).
void SoundDevice_Close();
// Tests: the next Open uses this device (an ALCdevice*, typically a loopback device) with
// these context attributes (name and value pairs ended by a zero name, may be null) instead of
// the default device.
void SoundDevice_HandIn(void* device, const int* contextAttributes);

// The pending library error (0 none), cleared by reading it.
int SoundDevice_GetError();
const char* SoundDevice_ErrorText(int code);

// 0, or the library's error code when it made no source.
int SoundDevice_GenSource(uint32_t* source);
void SoundDevice_DeleteSource(uint32_t source);
void SoundDevice_Play(uint32_t source);
void SoundDevice_Stop(uint32_t source);
void SoundDevice_Pause(uint32_t source);
SoundSourceState SoundDevice_State(uint32_t source);
void SoundDevice_SetF(uint32_t source, SoundParam param, float value);
void SoundDevice_SetI(uint32_t source, SoundParam param, int value);
void SoundDevice_Set3F(uint32_t source, SoundParam param, float x, float y, float z);
float SoundDevice_GetF(uint32_t source, SoundParam param);
int SoundDevice_GetI(uint32_t source, SoundParam param);

void SoundDevice_ListenerGain(float gain);
void SoundDevice_Listener3F(SoundParam param, float x, float y, float z);   // position, velocity
void SoundDevice_ListenerOrientation(const float atThenUp[6]);
float SoundDevice_ListenerGetGain();
void SoundDevice_DistanceModel(int model);

// A buffer from a whole sound-file image (WAV, AU, raw) decoded by ALUT. ALUT keeps one global
// error state, so every ALUT call is made under one lock (loaders on other threads decode too).
// 0, or ALUT's error code with its text in *alutError (the library's own error stays pending).
int SoundDevice_BufferFromImage(const void* bytes, size_t length, uint32_t* buffer, std::string* alutError);
struct SoundBufferInfo {
    int size = 0, bits = 0, channels = 0, frequency = 0;
};
SoundBufferInfo SoundDevice_BufferInfo(uint32_t buffer);
bool SoundDevice_IsBuffer(uint32_t buffer);
void SoundDevice_DeleteBuffer(uint32_t buffer);

// Buffers made and filled by the engine itself (decoded Ogg, buffer sounds, music).
// format: bits 8 or 16, channels 1 or 2; bytes past the last whole frame are left out. 0, or the
// library's error code.
int SoundDevice_GenBuffer(uint32_t* buffer);
void SoundDevice_BufferData(uint32_t buffer, int bits, int channels, const void* data, size_t bytes, int rate);
// Streaming: buffers queued on a source play one after another.
void SoundDevice_QueueBuffers(uint32_t source, int count, const uint32_t* buffers);
// Unqueues up to count processed buffers; returns how many were unqueued.
int SoundDevice_UnqueueBuffers(uint32_t source, int count, uint32_t* buffers);
// Every buffer still attached to the source, processed or not, is taken off it.
void SoundDevice_DetachAll(uint32_t source);

// Capture devices. The back-end may be replaced (tests feed samples through their own).
struct SoundCaptureBackend {
    // Names of the capture devices.
    std::string (*deviceList)();   // names separated by '\0'
    void* (*open)(const char* name, int rate, int samples);   // 16-bit mono; null on failure
    void (*start)(void* device);
    void (*stop)(void* device);
    void (*close)(void* device);
    int (*available)(void* device);   // samples waiting
    void (*read)(void* device, void* into, int samples);
};
// The back-end in use (OpenAL's capture unless a test installed another); null restores it.
const SoundCaptureBackend& SoundCapture();
void SoundCapture_Install(const SoundCaptureBackend* backend);
