// The sound device over OpenAL Soft, with freealut decoding the sound-file images.
#include "audio/sound_device.h"
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/alut.h>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Carries out the device-neutral sound calls on one OpenAL context, which these file-wide
// variables hold from Open to Close. Callers name sources and buffers by plain numbers, and two
// tables turn the interface's parameters and distance models into AL enums. Sound-file images go
// through ALUT, whose start, decoding and shutdown share one mutex. Capture runs apart from the
// context, through a replaceable table of functions. AL errors stay pending until
// SoundDevice_GetError or one of the Gen calls reads them.
ALCdevice* s_device = nullptr;
ALCcontext* s_context = nullptr;
bool s_deviceHandedIn = false;
ALCdevice* s_handIn = nullptr;
std::vector<ALCint> s_handInAttributes;
std::mutex s_alutLock;
bool s_alutReady = false;

// Indexed by SoundParam, so the entries must keep that enum's order. A missing entry would become
// zero without a compile error.
constexpr ALenum kParam[SND_PARAM_COUNT] = {
    AL_GAIN,           AL_PITCH,         AL_MAX_DISTANCE, AL_REFERENCE_DISTANCE, AL_ROLLOFF_FACTOR,
    AL_SEC_OFFSET,     AL_SAMPLE_OFFSET, AL_LOOPING,      AL_SOURCE_RELATIVE,    AL_POSITION,
    AL_VELOCITY,       AL_BUFFER,        AL_BUFFERS_QUEUED, AL_BUFFERS_PROCESSED,
};

constexpr ALenum kDistanceModel[SOUND_DISTANCE_MODEL_COUNT] = {
    AL_NONE,          AL_INVERSE_DISTANCE,        AL_INVERSE_DISTANCE_CLAMPED, AL_LINEAR_DISTANCE,
    AL_LINEAR_DISTANCE_CLAMPED, AL_EXPONENT_DISTANCE, AL_EXPONENT_DISTANCE_CLAMPED,
};

}  // namespace

// Keeps the device for the next Open and copies the attributes, so the caller's array may go away.
// A null array leaves a list of just the closing zero; {name, 0, 0} is stored as those three
// numbers.
void SoundDevice_HandIn(void* device, const int* contextAttributes)
{
    s_handIn = static_cast<ALCdevice*>(device);
    s_handInAttributes.clear();
    // Name and value pairs up to a zero name: a value may itself be zero (ALC_FALSE).
    for (const int* a = contextAttributes; a && a[0]; a += 2) {
        s_handInAttributes.push_back(a[0]);
        s_handInAttributes.push_back(a[1]);
    }
    s_handInAttributes.push_back(0);
}

bool SoundDevice_Open()
{
    if (s_context) return true;
    s_deviceHandedIn = s_handIn != nullptr;
    s_device = s_handIn ? s_handIn : alcOpenDevice(nullptr);
    const ALCint* attributes = s_handIn ? s_handInAttributes.data() : nullptr;
    // The hand-in serves one Open only; a later one goes back to the default device unless another
    // is handed in.
    s_handIn = nullptr;
    if (!s_device) return false;
    s_context = alcCreateContext(s_device, attributes);
    // Undoes the steps in reverse, context before device, and leaves both pointers null so that
    // IsOpen answers false.
    if (!s_context || !alcMakeContextCurrent(s_context)) {
        if (s_context) alcDestroyContext(s_context);
        if (!s_deviceHandedIn) alcCloseDevice(s_device);
        s_context = nullptr;
        s_device = nullptr;
        return false;
    }
    std::lock_guard<std::mutex> lock(s_alutLock);
    // ALUT must not make a context of its own, as one is already current. Its failure does not
    // fail Open: only decoding images depends on it.
    if (!s_alutReady) s_alutReady = alutInitWithoutContext(nullptr, nullptr) == AL_TRUE;
    return true;
}

bool SoundDevice_IsOpen() { return s_context != nullptr; }

void SoundDevice_Close()
{
    if (!s_context) return;
    // A context has to stop being current before it is destroyed, and the device can close only
    // after its contexts are gone.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(s_context);
    if (!s_deviceHandedIn) alcCloseDevice(s_device);
    s_context = nullptr;
    s_device = nullptr;
    // Taking the lock lets a decode on another thread finish before ALUT shuts down.
    std::lock_guard<std::mutex> lock(s_alutLock);
    if (s_alutReady) alutExit();
    s_alutReady = false;
}

int SoundDevice_GetError() { return s_context ? int(alGetError()) : 0; }

const char* SoundDevice_ErrorText(int code)
{
    const ALchar* text = alGetString(ALenum(code));
    return text ? text : "";
}

// Writes *source only on success. The error read here may have been left by an earlier call, so
// pending errors need reading first.
int SoundDevice_GenSource(uint32_t* source)
{
    ALuint name = 0;
    alGenSources(1, &name);
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) *source = name;
    return int(error);
}

void SoundDevice_DeleteSource(uint32_t source)
{
    ALuint name = source;
    alDeleteSources(1, &name);
}

void SoundDevice_Play(uint32_t source) { alSourcePlay(source); }
void SoundDevice_Stop(uint32_t source) { alSourceStop(source); }
void SoundDevice_Pause(uint32_t source) { alSourcePause(source); }

SoundSourceState SoundDevice_State(uint32_t source)
{
    ALint state = 0;
    // A failed query leaves state at 0, which matches none of the cases and comes back as
    // SOURCE_UNKNOWN.
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    switch (state) {
    case AL_INITIAL: return SOURCE_INITIAL;
    case AL_PLAYING: return SOURCE_PLAYING;
    case AL_PAUSED: return SOURCE_PAUSED;
    case AL_STOPPED: return SOURCE_STOPPED;
    default: return SOURCE_UNKNOWN;
    }
}

void SoundDevice_SetF(uint32_t source, SoundParam param, float value) { alSourcef(source, kParam[param], value); }
void SoundDevice_SetI(uint32_t source, SoundParam param, int value) { alSourcei(source, kParam[param], value); }
void SoundDevice_Set3F(uint32_t source, SoundParam param, float x, float y, float z)
{
    alSource3f(source, kParam[param], x, y, z);
}

float SoundDevice_GetF(uint32_t source, SoundParam param)
{
    ALfloat value = 0;
    alGetSourcef(source, kParam[param], &value);
    return value;
}

int SoundDevice_GetI(uint32_t source, SoundParam param)
{
    ALint value = 0;
    alGetSourcei(source, kParam[param], &value);
    return value;
}

void SoundDevice_ListenerGain(float gain) { alListenerf(AL_GAIN, gain); }
void SoundDevice_Listener3F(SoundParam param, float x, float y, float z) { alListener3f(kParam[param], x, y, z); }
void SoundDevice_ListenerOrientation(const float atThenUp[6]) { alListenerfv(AL_ORIENTATION, atThenUp); }

float SoundDevice_ListenerGetGain()
{
    ALfloat gain = 0;
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void SoundDevice_DistanceModel(int model)
{
    if (model >= 0 && model < SOUND_DISTANCE_MODEL_COUNT) alDistanceModel(kDistanceModel[model]);
}

int SoundDevice_BufferFromImage(const void* bytes, size_t length, uint32_t* buffer, std::string* alutError)
{
    std::lock_guard<std::mutex> lock(s_alutLock);
    // Drops an error left by an earlier ALUT call, which would otherwise be taken for this
    // decode's result.
    alutGetError();
    // ALUT reads the image through a signed length; larger images are not sound files we make.
    if (length > size_t(INT32_MAX)) length = 0;
    ALuint name = alutCreateBufferFromFileImage(bytes, ALsizei(length));
    ALenum error = alutGetError();
    // Without this, a zero name with no error would be returned as success.
    if (error == ALUT_ERROR_NO_ERROR && name == AL_NONE) error = ALUT_ERROR_CORRUPT_OR_TRUNCATED_DATA;
    if (error != ALUT_ERROR_NO_ERROR) {
        if (alutError) *alutError = alutGetErrorString(error);
        return int(error);
    }
    if (alutError) alutError->clear();
    *buffer = name;
    return 0;
}

SoundBufferInfo SoundDevice_BufferInfo(uint32_t buffer)
{
    SoundBufferInfo info;
    alGetBufferi(buffer, AL_SIZE, &info.size);
    alGetBufferi(buffer, AL_BITS, &info.bits);
    alGetBufferi(buffer, AL_CHANNELS, &info.channels);
    alGetBufferi(buffer, AL_FREQUENCY, &info.frequency);
    return info;
}

// AL counts name 0 as the valid null buffer, so it is ruled out by hand.
bool SoundDevice_IsBuffer(uint32_t buffer) { return buffer != 0 && alIsBuffer(buffer) == AL_TRUE; }

void SoundDevice_DeleteBuffer(uint32_t buffer)
{
    ALuint name = buffer;
    alDeleteBuffers(1, &name);
}

int SoundDevice_GenBuffer(uint32_t* buffer)
{
    ALuint name = 0;
    alGenBuffers(1, &name);
    ALenum error = alGetError();
    if (error == AL_NO_ERROR) *buffer = name;
    return int(error);
}

void SoundDevice_BufferData(uint32_t buffer, int bits, int channels, const void* data, size_t bytes, int rate)
{
    ALenum format = channels == 2 ? (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16)
                                  : (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16);
    if (bytes > size_t(INT32_MAX)) bytes = 0;
    // The library refuses (and leaves empty) a buffer that ends inside a frame: the bytes after
    // the last whole frame are left out instead.
    size_t frameBytes = size_t(channels == 2 ? 2 : 1) * (bits == 8 ? 1 : 2);
    // Sixteen-bit stereo has 4-byte frames, so 1003 bytes become 1000.
    bytes -= bytes % frameBytes;
    alBufferData(buffer, format, data, ALsizei(bytes), rate);
}

void SoundDevice_QueueBuffers(uint32_t source, int count, const uint32_t* buffers)
{
    alSourceQueueBuffers(source, count, buffers);
}

int SoundDevice_UnqueueBuffers(uint32_t source, int count, uint32_t* buffers)
{
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // Asking for more than the processed buffers is an AL error that unqueues none, hence the
    // smaller number: 3 processed with a count of 8 gives 3.
    int n = processed < count ? processed : count;
    if (n > 0) alSourceUnqueueBuffers(source, n, buffers);
    return n > 0 ? n : 0;
}

void SoundDevice_DetachAll(uint32_t source)
{
    // AL refuses to change the buffer of a playing or paused source, so the stop comes first;
    // setting buffer 0 then empties the whole queue.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
}

namespace {

std::string AlCaptureList()
{
    std::string names;
    const ALCchar* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The list is names each ended by a zero byte, with an empty name closing it. Each name is
    // copied with its zero, so devices A and B give four characters.
    while (list && *list) {
        size_t n = strlen(list);
        names.append(list, n + 1);
        list += n + 1;
    }
    return names;
}
void* AlCaptureOpen(const char* name, int rate, int samples)
{
    return alcCaptureOpenDevice(name, ALCuint(rate), AL_FORMAT_MONO16, samples);
}
void AlCaptureStart(void* d) { alcCaptureStart(static_cast<ALCdevice*>(d)); }
void AlCaptureStop(void* d) { alcCaptureStop(static_cast<ALCdevice*>(d)); }
void AlCaptureClose(void* d) { alcCaptureCloseDevice(static_cast<ALCdevice*>(d)); }
int AlCaptureAvailable(void* d)
{
    ALCint n = 0;
    alcGetIntegerv(static_cast<ALCdevice*>(d), ALC_CAPTURE_SAMPLES, 1, &n);
    return n;
}
void AlCaptureRead(void* d, void* into, int samples) { alcCaptureSamples(static_cast<ALCdevice*>(d), into, samples); }

// Filled by position, so the order must follow the fields of SoundCaptureBackend.
const SoundCaptureBackend kAlCapture = {AlCaptureList, AlCaptureOpen,      AlCaptureStart, AlCaptureStop,
                                        AlCaptureClose, AlCaptureAvailable, AlCaptureRead};
const SoundCaptureBackend* s_capture = &kAlCapture;

}  // namespace

const SoundCaptureBackend& SoundCapture() { return *s_capture; }
// Only the pointer is kept, so an installed back-end must outlive its use.
void SoundCapture_Install(const SoundCaptureBackend* backend) { s_capture = backend ? backend : &kAlCapture; }
