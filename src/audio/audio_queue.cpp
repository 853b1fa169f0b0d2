// Buffer sounds made from buffers of PCM bytes, play queues that play them one after another on
// one voice, streams played from Ogg files, and recorders that deliver captured samples.
#include "audio/audio_queue.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include "audio/audio.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/ds_map.h"
#include "files/async_events.h"
#include "files/buffer.h"
#include "files/file_access.h"
#include "world/error_report.h"

namespace {

// One capture device held open for recording. Its slot in s_recorders is the recorder id that
// scripts get, and CloseRecorder closes the device and deletes the record together.
struct CAudioRecorder {
    int32_t sampleRate = 16000;
    std::string deviceName;
    bool recording = false;
    void* device = nullptr;
};

// The device names as of the last Audio_GetRecorderCount call. The info and start functions index
// into this snapshot, so before the first count call it is empty and they refuse any index.
std::vector<std::string> s_recorderDevices;
std::vector<CAudioRecorder*> s_recorders;
// AL buffers of freed buffer sounds that were still queued on a source: deleted once unqueued.
std::vector<uint32_t> s_orphanBuffers;
// The slot of each live buffer sound by its AL buffer, so that a queue giving a buffer back finds
// its sound without walking every buffer sound; and the lowest slot of the buffer-sound list that
// may be empty (every slot below it is taken), so that a new one does not walk the taken ones.
std::unordered_map<uint32_t, size_t> s_bufferSlotOf;
// This is only a lower bound: creating a sound moves it just past the slot taken, and freeing one
// pulls it back to the freed slot if that is lower. Zero is always a correct value.
size_t s_bufferFirstFree = 0;

// The slot is 64-bit so that an id far below its base becomes a plain negative number and is
// refused, with no 32-bit wrap. A slot inside the list that holds null counts as not live.
bool LiveSlot(const std::vector<CAudioSound*>& list, int64_t slot)
{
    return slot >= 0 && slot < int64_t(list.size()) && list[size_t(slot)];
}

// Buffer sounds have 100,000 ids, 100000 + slot: a slot past them would be named by the first
// play-queue ids.
constexpr size_t kBufferSoundSlots = size_t(AUDIO_QUEUE_BASE - AUDIO_BUFFER_SOUND_BASE);

// The first empty slot of the list, or a new one at its end; every slot below `from` is taken.
size_t TakeSlot(std::vector<CAudioSound*>& list, size_t grow, size_t from = 0)
{
    // The start can equal the list size. With 16 slots all taken and `from` at 16, the loop is
    // skipped, the list grows by `grow` empty entries and slot 16 is returned. The slot is not
    // reserved: until the caller stores a sound in it, the next call may return it again.
    for (size_t i = std::min(from, list.size()); i < list.size(); ++i)
        if (!list[i]) return i;
    size_t slot = list.size();
    list.resize(list.size() + grow, nullptr);
    return slot;
}

// Tells the script that one buffer of a queue is done with. The event map carries the queue id,
// the script buffer's id (-1 when its buffer sound was already freed) and whether the queue is
// being shut down.
void PostPlayback(int32_t queueId, int32_t bufferId, bool shutdown)
{
    int32_t map = DsMap_Create();
    DsMap_AddReal(map, "queue_id", double(queueId));
    DsMap_AddReal(map, "buffer_id", double(bufferId));
    DsMap_AddReal(map, "queue_shutdown", shutdown ? 1.0 : 0.0);
    Async_PostEvent(map, ASYNC_EVENT_AUDIO_PLAYBACK);
}

// One unqueued AL buffer: frees the buffer sound it came from (or the orphan it was) and
// reports it to the queue's owner.
void FinishBuffer(uint32_t buffer, int32_t queueId, bool isQueue, bool shutdown)
{
    // Stays -1 when no buffer sound owns the AL buffer any more, which is the case for an orphan.
    int32_t bufferIndex = -1;
    bool found = false;
    // The map entry is a hint that is checked against the sound itself. If it does not match,
    // `first` stays 0 and the loop below walks the whole list; if it does, the loop succeeds on
    // its first step.
    auto known = s_bufferSlotOf.find(buffer);
    size_t first = 0;
    if (known != s_bufferSlotOf.end() && known->second < g_Audio.bufferSounds.size()) {
        CAudioSound* sound = g_Audio.bufferSounds[known->second];
        if (sound && sound->alBuffer == int64_t(buffer)) first = known->second;
    }
    for (size_t i = first; i < g_Audio.bufferSounds.size(); ++i) {
        CAudioSound* sound = g_Audio.bufferSounds[i];
        if (sound && sound->alBuffer == int64_t(buffer)) {
            // Read before the free, because Audio_FreeBufferSound may destroy the record. The
            // buffer is already off its source here, so the delete inside that call is not refused
            // for being queued.
            bufferIndex = sound->bufferIndex;
            Audio_FreeBufferSound(AUDIO_BUFFER_SOUND_BASE + int32_t(i));
            found = true;
            break;
        }
    }
    if (!found) {
        auto orphan = std::find(s_orphanBuffers.begin(), s_orphanBuffers.end(), buffer);
        if (orphan != s_orphanBuffers.end()) {
            SoundDevice_DeleteBuffer(buffer);
            s_orphanBuffers.erase(orphan);
        }
    }
    if (isQueue) PostPlayback(queueId, bufferIndex, shutdown);
}

// The queue's voice while it still plays the queue: a voice that was stolen by another sound,
// or released and taken again, is no longer the queue's and must not be queued on or stopped.
CAudioVoice* LiveQueueVoice(CAudioSound* queue, int32_t queueId)
{
    // The voice pointer can outlive the queue's claim on it, so the sound id on the voice decides.
    // Clearing the pointer makes the next Audio_QueueSound take a new voice.
    if (queue->queueVoice && queue->queueVoice->soundId != queueId) queue->queueVoice = nullptr;
    return queue->queueVoice;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Buffer sounds

int32_t Audio_CreateBufferSound(int32_t bufferId, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels)
{
    // The arguments are checked before Audio_Active, so a script's mistakes are reported even
    // while audio is off. Every refusal up to the AL buffer leaves the script buffer's use count
    // untouched.
    if (format != AUDIO_FORMAT_U8 && format != AUDIO_FORMAT_S16) {
        Error_Show("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferId);
    if (!buffer) {
        g_TraceConsole->Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferId);
        return -1;
    }
    int64_t used = buffer->GetUsedSize();
    if (used == 0) {
        g_TraceConsole->Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferId);
        return -1;
    }
    rate = std::clamp(rate, 1000, 48000);
    if (channels < 0 || channels > 2) {
        Error_Show("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (offset < 0) offset = 0;
    // The sum is made in 64 bits so that a large offset and length cannot wrap round and pass. A
    // length of 0 passes here as long as the offset lies within the used bytes.
    if (length < 0 || used < int64_t(offset) + length) {
        g_TraceConsole->Output("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d "
                               "length %d",
                               offset, length);
        return -1;
    }
    // Zero means everything from the offset on: with 1000 used bytes and an offset of 200 the
    // length becomes 800.
    if (length == 0) length = int32_t(used - offset);
    if (!Audio_Active()) return -1;
    size_t slot = TakeSlot(g_Audio.bufferSounds, 16, s_bufferFirstFree);
    if (slot >= kBufferSoundSlots) {
        g_TraceConsole->Output("audio_create_buffer_sound: no buffer sound id is free\n");
        return -1;
    }
    uint32_t al = 0;
    Audio_CheckError("Audio_CreateBufferSound(1)");
    // Giving up here leaves the slot empty and s_bufferFirstFree unmoved, so the next call finds
    // the same slot.
    if (SoundDevice_GenBuffer(&al) != 0) return -1;
    // Of the layout codes 0 to 2, only 1 gives two channels; 0 and 2 both give one.
    int outChannels = channels == 1 ? 2 : 1;
    int bytesPerSample = format == AUDIO_FORMAT_U8 ? 1 : 2;
    SoundDevice_BufferData(al, bytesPerSample * 8, outChannels, buffer->GetData() + offset, size_t(length), rate);
    Audio_CheckError("Audio_CreateBufferSound(2)");
    auto* sound = new CAudioSound();
    sound->alBuffer = al;
    sound->channels = outChannels;
    sound->sampleRate = rate;
    // Seconds of the bytes given: frames = bytes / (bytes per sample x channels).
    int64_t frames = int64_t(length) / (bytesPerSample * outChannels);
    sound->totalSamples = frames;
    sound->length = float(double(frames) / rate);
    sound->bufferIndex = bufferId;
    sound->dataFormat = format;
    // Counts this sound as a user of the script buffer. Audio_FreeBufferSound takes the count
    // back, and the last sound to do so deletes a buffer whose event has ended.
    buffer->inUse += 1;
    g_Audio.bufferSounds[slot] = sound;
    // TakeSlot returned the lowest empty slot, so with this one filled every slot up to and
    // including it is taken.
    s_bufferFirstFree = slot + 1;
    s_bufferSlotOf[al] = slot;
    return AUDIO_BUFFER_SOUND_BASE + int32_t(slot);
}

// Frees a buffer sound by id, returning 1, or 0 when the id names no live one. FinishBuffer also
// calls it for each buffer a queue gives back, so it must cope with buffers both on and off a
// source.
int32_t Audio_FreeBufferSound(int32_t id)
{
    int64_t slot = int64_t(id) - AUDIO_BUFFER_SOUND_BASE;
    if (!LiveSlot(g_Audio.bufferSounds, slot)) return 0;
    CAudioSound* sound = g_Audio.bufferSounds[size_t(slot)];
    // This stops only voices playing the sound under its own id. A sound placed in a play queue
    // sounds under the queue's id, so its buffer can still be queued after this loop.
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->active && voice->soundId == id) Audio_StopVoice(voice, true);
    if (IBuffer* buffer = Buffer_Get(sound->bufferIndex); buffer && buffer->inUse > 0) {
        buffer->inUse -= 1;
        // Recorded samples or a packet queued to play straight from their event: the sound has
        // its own copy of the data, and the buffer, meant to go after the event, goes now.
        if (buffer->inUse == 0 && buffer->eventEnded) Buffer_Delete(sound->bufferIndex);
    }
    // The library refuses to delete a buffer that is still queued on a source: such a buffer
    // is deleted when the queue gives it back.
    s_bufferSlotOf.erase(uint32_t(sound->alBuffer));
    if (sound->alBuffer > 0) {
        // OpenAL keeps an error until it is read. Reading it first clears an older one, so that
        // the check after the delete speaks of the delete alone and a deleted buffer is not listed
        // as an orphan.
        SoundDevice_GetError();
        SoundDevice_DeleteBuffer(uint32_t(sound->alBuffer));
        if (SoundDevice_GetError() != 0) s_orphanBuffers.push_back(uint32_t(sound->alBuffer));
        sound->alBuffer = 0;
    }
    g_Audio.bufferSounds[size_t(slot)] = nullptr;
    s_bufferFirstFree = std::min(s_bufferFirstFree, size_t(slot));
    Audio_DropSound(sound);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Play queues

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels)
{
    if (channels < 0 || channels > 2) {
        Error_Show("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d", false);
        return -1;
    }
    if (format != AUDIO_FORMAT_U8 && format != AUDIO_FORMAT_S16) {
        Error_Show("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)", false);
        return -1;
    }
    // The format, rate and layout are fixed here for the queue's life and passed to each buffer
    // sound queued on it, because OpenAL requires all buffers queued on one source to share a
    // format.
    size_t slot = TakeSlot(g_Audio.playQueues, 1);
    auto* queue = new CAudioSound();
    queue->dataFormat = format;
    queue->sampleRate = std::clamp(rate, 1000, 48000);
    queue->channelLayout = channels;
    queue->isPlayQueue = true;
    queue->alBuffer = 0;
    queue->channels = 1;
    queue->length = 0;
    g_Audio.playQueues[slot] = queue;
    int32_t id = AUDIO_QUEUE_BASE + int32_t(slot);
    g_TraceConsole->Output("create queue %d\n", id);
    return id;
}

// Turns a piece of a script buffer into a buffer sound and appends it to the queue's source. The
// queue takes a voice only when it has none of its own left, so sounds queued while it keeps that
// voice get the same voice id back.
int32_t Audio_QueueSound(int32_t queueId, int32_t bufferId, int32_t offset, int32_t length)
{
    int64_t slot = int64_t(queueId) - AUDIO_QUEUE_BASE;
    if (!LiveSlot(g_Audio.playQueues, slot)) {
        g_TraceConsole->Output("audio_queue_buffer_sound : Invalid queue id: %d\n", queueId);
        return -1;
    }
    CAudioSound* queue = g_Audio.playQueues[size_t(slot)];
    int32_t soundId = Audio_CreateBufferSound(bufferId, queue->dataFormat, queue->sampleRate, offset, length,
                                              queue->channelLayout);
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_TraceConsole->Output("audio_queue_buffer_sound : Invalid buffer sound id: %d\n", soundId);
        return -1;
    }
    if (!LiveQueueVoice(queue, queueId)) {
        CAudioVoice* voice = Audio_TakeVoice(queueId, 10.0f);
        if (!voice) {
            // Nothing will ever play or free the buffer sound: it would hold its buffer for good.
            Audio_FreeBufferSound(soundId);
            return -1;
        }
        // A voice may come with settings from the sound it served before, so those that matter to
        // a queue are set afresh. The sound id is the queue's, which is how LiveQueueVoice and
        // Audio_QueueTick recognise it.
        voice->voiceId = Audio_TakeVoiceId();
        voice->soundId = queueId;
        voice->gain = 1.0f;
        voice->fadeFrames = 0;
        voice->listenerMask = g_Audio.defaultListenerMask;
        voice->loop = false;
        voice->priority = 10.0f;
        voice->isOgg = false;
        uint32_t source = Audio_VoiceSource(voice);
        SoundDevice_SetF(source, SND_MAX_DISTANCE, 100000.0f);
        SoundDevice_SetF(source, SND_GAIN, queue->gain);
        SoundDevice_SetF(source, SND_PITCH, queue->pitch);
        // A relative source at the origin sits on the listener, so the queue is heard the same
        // wherever the listener moves.
        SoundDevice_SetI(source, SND_SOURCE_RELATIVE, 1);
        SoundDevice_Set3F(source, SND_POSITION, 0, 0, 0);
        SoundDevice_Set3F(source, SND_VELOCITY, 0, 0, 0);
        queue->queueVoice = voice;
    }
    uint32_t source = Audio_VoiceSource(queue->queueVoice);
    if (sound->alBuffer > 0) {
        SoundDevice_GetError();
        uint32_t al = uint32_t(sound->alBuffer);
        SoundDevice_QueueBuffers(source, 1, &al);
        if (SoundDevice_GetError()) g_TraceConsole->Output("audio_queue_buffer_sound : OpenAL Error queueing buffer\n");
        // The buffers of a looping source are never marked processed, so Audio_DrainQueue could
        // not unqueue them, free their sounds or report them.
        SoundDevice_SetI(source, SND_LOOPING, 0);
        if (SoundDevice_GetError())
            g_TraceConsole->Output("audio_queue_buffer_sound : OpenAL Error playing queued sound\n");
    }
    return queue->queueVoice->voiceId;
}

// Takes the played buffers off the voice's source one at a time until none is left to unqueue,
// handing each to FinishBuffer. Events are posted only if the voice's sound is still a play queue,
// so the queue must be in its list when this runs.
void Audio_DrainQueue(CAudioVoice* voice, int32_t queueId, bool shutdown)
{
    if (!voice || !Audio_VoiceHasSource(voice)) return;
    uint32_t source = Audio_VoiceSource(voice);
    CAudioSound* owner = Audio_GetSound(voice->soundId);
    bool isQueue = owner && owner->isPlayQueue;
    uint32_t buffer = 0;
    while (SoundDevice_UnqueueBuffers(source, 1, &buffer) == 1) FinishBuffer(buffer, queueId, isQueue, shutdown);
}

// Gives back what each queue has finished playing since the last tick. The first voice that
// carries the queue's id and is not stopping is drained, and the search ends there.
void Audio_QueueTick()
{
    for (size_t slot = 0; slot < g_Audio.playQueues.size(); ++slot) {
        if (!g_Audio.playQueues[slot]) continue;
        int32_t id = AUDIO_QUEUE_BASE + int32_t(slot);
        for (CAudioVoice* voice : g_Audio.voices) {
            if (voice->stopping || voice->soundId != id) continue;
            Audio_DrainQueue(voice, id, false);
            break;
        }
    }
}

// Ends a queue, reporting every buffer still on it with the shutdown flag set. When the queue has
// no voice of its own, nothing is drained and only the record is dropped.
int32_t Audio_FreePlayQueue(int32_t queueId)
{
    int64_t slot = int64_t(queueId) - AUDIO_QUEUE_BASE;
    if (!LiveSlot(g_Audio.playQueues, slot)) return 0;
    CAudioSound* queue = g_Audio.playQueues[size_t(slot)];
    if (CAudioVoice* voice = LiveQueueVoice(queue, queueId); voice && Audio_VoiceHasSource(voice)) {
        uint32_t source = Audio_VoiceSource(voice);
        // Playing and at once stopping the source marks every queued buffer processed.
        SoundDevice_Play(source);
        SoundDevice_Stop(source);
        // The drain comes before the slot is cleared below, because it looks the queue up by the
        // voice's sound id to decide whether to post events.
        Audio_DrainQueue(voice, queueId, true);
        Audio_StopVoice(voice, true);
        // Cuts the last tie to the id, which a later queue in the same slot will reuse.
        voice->soundId = -1;
    }
    g_Audio.playQueues[size_t(slot)] = nullptr;
    Audio_DropSound(queue);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Streams

int32_t Audio_CreateStream(const char* fileName)
{
    std::string path = Path_ResolveExisting(fileName);
    if (path.empty()) {
        g_TraceConsole->Output("audio_create_stream : could not file file '%s'\n", fileName ? fileName : "");
        return -1;
    }
    // Only the path is resolved here. The file is not opened, so the channel count of 1 and the
    // length of 0 set below do not describe its contents.
    size_t slot = TakeSlot(g_Audio.streams, 1);
    auto* stream = new CAudioSound();
    stream->fileName = path;
    stream->resolvedPath = path;
    stream->streamed = true;
    stream->compressed = true;
    stream->alBuffer = 0;
    stream->channels = 1;
    stream->length = 0;
    stream->group = 0;
    g_Audio.streams[slot] = stream;
    int32_t id = AUDIO_STREAM_BASE + int32_t(slot);
    g_TraceConsole->Output("create stream %d\n", id);
    return id;
}

// Returns 1 when the stream is destroyed and -1 for an id outside the stream range or an empty
// slot. Voices playing it are stopped before the slot is emptied, while the id still names the
// stream.
int32_t Audio_DestroyStream(int32_t id)
{
    if (id < AUDIO_STREAM_BASE || id >= AUDIO_VOICE_BASE) {
        g_TraceConsole->Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    int64_t slot = int64_t(id) - AUDIO_STREAM_BASE;
    if (!LiveSlot(g_Audio.streams, slot)) return -1;
    for (CAudioVoice* voice : g_Audio.voices)
        if (voice->active && voice->soundId == id) Audio_StopVoice(voice, true);
    // A worker may still be reading the record: it goes when the worker lets go of it.
    CAudioSound* stream = g_Audio.streams[size_t(slot)];
    g_Audio.streams[size_t(slot)] = nullptr;
    Audio_DropSound(stream);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Recording

int32_t Audio_GetRecorderCount()
{
    // The names come as one string, each ended by a zero byte, with an empty name closing the
    // list. "Mic", zero, "Line", zero, zero gives "Mic" from 0 to 3 and "Line" from 4 to 8; at 9
    // the end equals the start and the loop stops, with a count of 2.
    s_recorderDevices.clear();
    std::string names = SoundCapture().deviceList();
    for (size_t at = 0; at < names.size();) {
        size_t end = names.find('\0', at);
        if (end == std::string::npos) end = names.size();
        if (end == at) break;
        s_recorderDevices.push_back(names.substr(at, end - at));
        at = end + 1;
    }
    return int32_t(s_recorderDevices.size());
}

// Describes a device from the last count in a new map, which passes to the caller, or returns -1.
// An index equal to the count gets past the first check and is caught by the second, before the
// list is read.
int32_t Audio_GetRecorderInfo(int32_t index)
{
    int32_t count = int32_t(s_recorderDevices.size());
    if (index < 0 || index > count) {
        g_TraceConsole->Output("audio_get_recorder_info: device %d not available\n", index);
        return -1;
    }
    if (index == count || s_recorderDevices[size_t(index)].empty()) {
        g_TraceConsole->Output("audio_get_recorder_info: device %d no longer attached\n", index);
        return -1;
    }
    int32_t map = DsMap_Create();
    DsMap_AddString(map, "name", s_recorderDevices[size_t(index)].c_str());
    DsMap_AddReal(map, "index", index);
    DsMap_AddReal(map, "data_format", AUDIO_FORMAT_S16);
    DsMap_AddReal(map, "sample_rate", 16000);
    // This is a layout code, not a number of channels: Audio_CreateBufferSound turns 0 into one
    // channel.
    DsMap_AddReal(map, "channels", 0);
    return map;
}

// Takes a device index but returns a recorder slot, and the two can differ. The slot is what
// Audio_StopRecording expects and what recording events carry as channel_index.
int32_t Audio_StartRecording(int32_t index)
{
    int32_t count = int32_t(s_recorderDevices.size());
    if (index < 0 || index > count) {
        g_TraceConsole->Output("audio_start_recording: device %d out of range\n", index);
        return -1;
    }
    if (index == count || s_recorderDevices[size_t(index)].empty()) {
        g_TraceConsole->Output("audio_start_recording: device %d not available\n", index);
        return -1;
    }
    const std::string& name = s_recorderDevices[size_t(index)];
    // An open recorder is matched by device name, because a new count can give the same device
    // another index.
    for (size_t i = 0; i < s_recorders.size(); ++i) {
        CAudioRecorder* r = s_recorders[i];
        if (!r || r->deviceName != name) continue;
        if (r->recording) {
            g_TraceConsole->Output("audio_start_recording: device %d already recording\n", index);
            return -1;
        }
        SoundCapture().start(r->device);
        r->recording = true;
        return int32_t(i);
    }
    size_t slot = 0;
    while (slot < s_recorders.size() && s_recorders[slot]) ++slot;
    // The new entry stays null until the device has opened. If opening fails, it is simply an
    // empty slot for the next call to fill.
    if (slot == s_recorders.size()) s_recorders.push_back(nullptr);
    void* device = SoundCapture().open(name.c_str(), 16000, 32000);
    Audio_CheckError("alcCaptureOpenDevice");
    if (!device) {
        g_TraceConsole->Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
        return -1;
    }
    auto* recorder = new CAudioRecorder();
    recorder->deviceName = name;
    recorder->device = device;
    SoundCapture().start(device);
    Audio_CheckError("alcCaptureStart");
    recorder->recording = true;
    s_recorders[slot] = recorder;
    return int32_t(slot);
}

// The caller must have checked that the slot holds a recorder. The slot is emptied, not erased, so
// that the ids of the other recorders stay the same.
static void CloseRecorder(size_t slot)
{
    CAudioRecorder* r = s_recorders[slot];
    SoundCapture().stop(r->device);
    SoundCapture().close(r->device);
    delete r;
    s_recorders[slot] = nullptr;
}

// Stopping closes the device as well, so samples not yet delivered by Audio_CaptureTick are lost
// and the id becomes free for another recorder.
int32_t Audio_StopRecording(int32_t recorder)
{
    if (recorder < 0 || size_t(recorder) >= s_recorders.size() || !s_recorders[size_t(recorder)] ||
        !s_recorders[size_t(recorder)]->recording) {
        g_TraceConsole->Output("audio_stop_recording : recorder %d is not currently recording\n", recorder);
        return -1;
    }
    CloseRecorder(size_t(recorder));
    return 0;
}

void Audio_CaptureTick()
{
    for (size_t i = 0; i < s_recorders.size(); ++i) {
        CAudioRecorder* r = s_recorders[i];
        if (!r || !r->recording) continue;
        int samples = SoundCapture().available(r->device);
        // Waits for more than a tenth of a second of sound, so that events carry useful amounts:
        // at 16000 Hz, 1600 samples are left waiting and 1601 are read.
        if (double(samples) / r->sampleRate <= 0.1) continue;
        int bufferId = Buffer_Create(int64_t(samples) * 2, 3, 1);
        IBuffer* buffer = Buffer_Get(bufferId);
        // The read below writes two bytes per sample straight into the buffer, so it must hold
        // them all. On a skip the samples stay in the device for a later tick.
        if (!buffer || buffer->Size() < int64_t(samples) * 2) continue;
        SoundCapture().read(r->device, buffer->GetData(), samples);
        int32_t map = DsMap_Create();
        DsMap_AddReal(map, "buffer_id", bufferId);
        DsMap_AddReal(map, "channel_index", double(i));
        // The length is in bytes: 1601 samples are reported as 3202.
        DsMap_AddReal(map, "data_len", double(samples) * 2);
        Async_PostEventWithBuffer(map, bufferId, ASYNC_EVENT_AUDIO_RECORDING);
    }
}

void Audio_FreeQueuesAndStreams()
{
    for (size_t i = 0; i < s_recorders.size(); ++i)
        if (s_recorders[i]) CloseRecorder(i);
    s_recorders.clear();
    // Orphans are normally deleted when their queue gives them back, which will no longer happen.
    // The device is asked only while it is open, and only about names it still knows.
    for (uint32_t buffer : s_orphanBuffers)
        if (SoundDevice_IsOpen() && SoundDevice_IsBuffer(buffer)) SoundDevice_DeleteBuffer(buffer);
    s_orphanBuffers.clear();
    // The buffer sounds themselves go next, with the engine's other sound lists.
    s_bufferSlotOf.clear();
    // The slot map and this bound go together: once the sound lists are emptied, a kept bound
    // would skip free slots, and old map entries would point at sounds that are gone.
    s_bufferFirstFree = 0;
    Audio_ForgetQueueVoices();
}

// Clears each queue's voice pointer but keeps the queue itself, so its next Audio_QueueSound takes
// and sets up a fresh voice.
void Audio_ForgetQueueVoices()
{
    for (CAudioSound* queue : g_Audio.playQueues)
        if (queue) queue->queueVoice = nullptr;
}
