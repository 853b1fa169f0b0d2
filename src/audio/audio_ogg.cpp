// Ogg Vorbis through Tremor: the channel workers that keep two 64 KiB chunks queued on each
// source playing a streamed or compressed sound, measuring, and whole-file decoding.
#include "audio/audio_ogg.h"
#include <fcntl.h>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>
#include "audio/audio.h"
#include "audio/audio_ogg_internal.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/timing.h"
#include "files/file_access.h"

namespace {

// Memory reading for compressed sounds: the data source is the channel, the bytes its sound's.
size_t MemRead(void* destination, size_t size, size_t count, void* source)
{
    // Follows the fread contract: copies what is left when less than the request remains. With 100
    // bytes and readPosition at 90, a request for 1 x 4096 copies 10 and returns 10. At or past
    // the end, left is 0 instead of wrapping, and the 0 returned reads as end of file.
    auto* ch = static_cast<SOggChannel*>(source);
    if (size == 0) return 0;
    size_t total = size_t(ch->sound->compressedSize);
    size_t left = total > ch->readPosition ? total - ch->readPosition : 0;
    size_t n = std::min(size * count, left);
    memcpy(destination, ch->sound->compressedData + ch->readPosition, n);
    ch->readPosition += n;
    return n / size;
}

// Follows fseek: 0 on success, -1 on failure. The target is worked out in signed 64 bits so that a
// negative result can be refused before it becomes a size_t.
int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* ch = static_cast<SOggChannel*>(source);
    int64_t size = ch->sound->compressedSize;
    int64_t position;
    switch (whence) {
    case SEEK_SET: position = offset; break;
    case SEEK_CUR: position = int64_t(ch->readPosition) + offset; break;
    case SEEK_END: position = size + offset; break;
    default: return -1;
    }
    if (position < 0) return -1;
    // A position equal to size is valid: the library seeks to the end and asks MemTell for the
    // length. One byte further fails and leaves the channel at the end.
    if (position > size) {
        ch->readPosition = size_t(size);
        return -1;
    }
    ch->readPosition = size_t(position);
    return 0;
}

long MemTell(void* source) { return long(static_cast<SOggChannel*>(source)->readPosition); }
// ov_clear calls this, but the bytes belong to the sound record, so there is nothing to free.
int MemClose(void*) { return 0; }

// The fields are positional: read, seek, close, tell.
const ov_callbacks kMemoryCallbacks = {MemRead, MemSeek, MemClose, MemTell};

// Errors of a channel without a worker (measuring, decoding on load) go to the console.
void Report(COggThread* owner, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Report(COggThread* owner, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in a file name is not taken as a
    // format. Text over 255 characters was cut by vsnprintf.
    if (owner) owner->Error("%s", text);
    else g_TraceConsole->Output("%s", text);
}

// Only mono and stereo have a sample format to play in, and the library takes a rate up to
// INT32_MAX: the header stores 32 unsigned bits, and a rate past that would play as negative.
bool Playable(const vorbis_info* info)
{
    return info && info->channels >= 1 && info->channels <= 2 && info->rate > 0 && info->rate <= INT32_MAX;
}

// The path a streamed sound plays from: found as the file-access rules find an existing file.
void ResolveStreamPath(CAudioSound* sound)
{
    if (sound->streamed && sound->resolvedPath.empty()) sound->resolvedPath = Path_ResolveExisting(sound->fileName.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Channels

SOggChannel::SOggChannel(uint32_t source_, int32_t voiceSourceIndex_, bool makeBuffers)
    : source(source_), voiceSourceIndex(voiceSourceIndex_)
{
    // Two decode areas of one chunk each; half selects the one at offset 0 or 65536.
    memory.assign(size_t(2 * OGG_CHUNK_BYTES), 0);
    if (!makeBuffers) return;
    Audio_CheckError("SOggChannel before alGenBuffers");
    buffersMade = SoundDevice_GenBuffer(&buffers[0]) == 0 && SoundDevice_GenBuffer(&buffers[1]) == 0;
    Audio_CheckError("SOggChannel alGenBuffers");
}

// The order matters. The decoder is closed while the sound it reads from is still held, and the
// buffers are detached before deletion because OpenAL refuses to delete a buffer still queued on a
// source. A non-null sound or pending counts as one hold to drop, so a temporary channel that
// borrowed a record must null sound first.
SOggChannel::~SOggChannel()
{
    CloseStream();
    if (buffersMade) {
        if (source) SoundDevice_DetachAll(source);
        SoundDevice_DeleteBuffer(buffers[0]);
        SoundDevice_DeleteBuffer(buffers[1]);
    }
    if (sound) Audio_DropSound(sound);
    if (pending) Audio_DropSound(pending);
}

// The hold moves from pending to sound with the pointer, so no new one is taken. Run calls this
// under the worker lock while the previous stream may still be open; the play or stop command that
// goes with a pending sound makes Run close that stream before it decodes again.
void SOggChannel::TakePending()
{
    if (!pending) return;
    if (sound) Audio_DropSound(sound);
    sound = pending;
    pending = nullptr;
}

// On success state is 1 and file is open; on failure state stays 0 and file needs no ov_clear. For
// a sound in memory this also sets sound without taking a hold, even when opening then fails, so
// callers with a temporary channel clear the pointer on both outcomes.
bool SOggChannel::OpenStream(CAudioSound* s, COggThread* owner)
{
    CloseStream();
    if (!s) return false;
    int result;
    if (s->streamed) {
        int fd = s->resolvedPath.empty() ? -1 : Policy_Open(s->resolvedPath, O_RDONLY | O_CLOEXEC);
        FILE* f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
        if (!f) {
            // A failed fdopen leaves the descriptor with the caller. Once it succeeds, closing the
            // FILE closes the descriptor too, and after a successful ov_open that is done by
            // ov_clear.
            if (fd >= 0) close(fd);
            Report(owner, "Could not open Ogg file %s\n", s->resolvedPath.c_str());
            return false;
        }
        result = ov_open(f, &file, nullptr, 0);
        if (result != 0) {
            fclose(f);   // ov_open leaves the file with the caller when it fails
            Report(owner, "ov_open error %d\n", result);
            return false;
        }
    } else {
        if (!s->compressedData || s->compressedSize <= 0) {
            Report(owner, "ov_open_callbacks error %d\n", OV_EREAD);
            return false;
        }
        // Must come before ov_open_callbacks, which already reads the headers through MemRead and
        // so needs the sound and a position of 0.
        sound = s;
        readPosition = 0;
        result = ov_open_callbacks(this, &file, nullptr, 0, kMemoryCallbacks);
        if (result != 0) {
            Report(owner, "ov_open_callbacks error %d\n", result);
            return false;
        }
    }
    info = ov_info(&file, -1);
    if (!Playable(info)) {
        Report(owner, "Ogg file %s has %d channels at %ld Hz: only mono and stereo below 2^31 Hz can be played\n",
               s->fileName.c_str(), info ? info->channels : 0, info ? info->rate : 0L);
        // state is still 0 here, so CloseStream would skip this ov_clear and leave the decoder
        // open. info points into storage that ov_clear frees, hence the null.
        ov_clear(&file);
        info = nullptr;
        return false;
    }
    channels = info->channels;
    rate = int32_t(info->rate);
    // state is 0 when closed, 1 when playing once, 2 when looping and 3 when no more data came and
    // the queued buffers are playing out. Any value but 0 means file must be cleared.
    state = 1;
    return true;
}

void SOggChannel::CloseStream()
{
    // state tells whether file is open, so a second call does nothing.
    if (state != 0) ov_clear(&file);
    state = 0;
    info = nullptr;
}

// Fills out with 16-bit samples and returns the bytes written; fewer than capacity means the end
// of the stream or an error. One ov_read may return far less than asked, hence the loop. For a
// looped sound of 100000 bytes and 65536-byte chunks, the second call reads the last 34464 bytes,
// rewinds and adds 31072 from the start, so the loop has no gap.
int32_t SOggChannel::Decode(uint8_t* out, int32_t capacity, bool loop, COggThread* owner)
{
    int32_t sum = 0;
    bool rewound = false;   // an empty stream rewound once gives up instead of spinning
    while (sum < capacity) {
        int bitstream = 0;
        long n = ov_read(&file, reinterpret_cast<char*>(out + sum), capacity - sum, &bitstream);
        if (n > 0) {
            sum += int32_t(n);
            // Data arrived, so the stream is not empty and may be rewound again at its next end.
            rewound = false;
            continue;
        }
        if (n < 0) {
            Report(owner, "ov_read error: %ld\n", n);
            // A hole (a lost or corrupt page) only skips that page; after any other error
            // what was decoded before it still plays.
            if (n == OV_HOLE) continue;
            return sum;
        }
        // n is 0 here: the end of the stream. A second end with no data since the rewind also
        // stops.
        if (!loop || rewound) break;
        if (int error = ov_raw_seek(&file, 0)) {
            Report(owner, "ov_raw_seek error %d\n", error);
            break;
        }
        rewound = true;
    }
    return sum;
}

// Decodes one chunk and uploads it to buffer, but leaves queuing to the caller. A return of 0
// means the buffer was not filled and must not be queued.
int32_t SOggChannel::ReadChunkInto(uint32_t buffer, bool loop, COggThread* owner)
{
    uint8_t* chunk = memory.data() + size_t(half) * OGG_CHUNK_BYTES;
    int32_t n = Decode(chunk, OGG_CHUNK_BYTES, loop, owner);
    // Just the n decoded bytes are uploaded, so a short last chunk is not followed by old samples
    // left in memory.
    if (n > 0) SoundDevice_BufferData(buffer, 16, channels, chunk, size_t(n), rate);
    half ^= 1;
    return n;
}

// Stops the sound and the decoder but leaves active and sound as they are. Callers that are done
// with the channel follow it with MarkIdle; Run omits that when a new sound starts at once.
void SOggChannel::Close()
{
    if (source) SoundDevice_DetachAll(source);
    CloseStream();
    buffersPlayed = 0;
}

namespace {

// Fills both buffers from the current stream position, queues what was read and plays.
// False (the channel closed and idle) when nothing could be read.
bool FillAndPlay(SOggChannel* ch, COggThread* owner)
{
    ch->half = 0;
    // Looping is read from state, so Open has to set state before it calls this.
    bool loop = ch->state == 2;
    if (ch->ReadChunkInto(ch->buffers[0], loop, owner) == 0) {
        ch->Close();
        owner->MarkIdle(ch);
        return false;
    }
    // A sound that fits in one chunk is queued alone. For a 40000-byte sound played once, the
    // first read gives 40000 and the second 0, so one buffer is queued; Service later finds the
    // end and closes the channel.
    int queued = ch->ReadChunkInto(ch->buffers[1], loop, owner) > 0 ? 2 : 1;
    SoundDevice_QueueBuffers(ch->source, queued, ch->buffers);
    SoundDevice_Play(ch->source);
    return true;
}

// Tremor counts time in whole milliseconds. A failed total is negative and becomes 0, which keeps
// the clamp's bounds in order and sends the seek to the start. With a total of 5000, a request for
// 9000 gives 5000.
int64_t ClampedMs(OggVorbis_File* file, int64_t ms)
{
    int64_t total = ov_time_total(file, -1);
    if (total < 0) total = 0;
    return std::clamp<int64_t>(ms, 0, total);
}

}  // namespace

// Runs on the worker after TakePending has put the requested sound in place.
void SOggChannel::Open(bool loop, int32_t startMs, COggThread* owner)
{
    // The path was resolved on the main thread before the request (Play refuses a stream without one).
    if (!OpenStream(sound, owner)) {
        // Nothing will play: the voice is released rather than left "playing" forever.
        owner->MarkIdle(this);
        return;
    }
    state = loop ? 2 : 1;
    buffersPlayed = 0;
    SoundDevice_DetachAll(source);
    // Clears an error left by earlier calls, so the check below reports just the looping call.
    SoundDevice_GetError();
    // Looping is done by Decode. A source that loops by itself does not mark its buffers as
    // processed, so Service would get none back to refill.
    SoundDevice_SetI(source, SND_LOOPING, 0);
    if (int error = SoundDevice_GetError()) Report(owner, "AL Error %x set looping to false", unsigned(error));
    if (startMs > 0) ov_time_seek(&file, ClampedMs(&file, startMs));
    FillAndPlay(this, owner);
}

void SOggChannel::Seek(int32_t ms, COggThread* owner)
{
    if (state == 0) return;
    // Read before the restart, because FillAndPlay leaves the source playing; the pause is put
    // back at the end.
    bool paused = SoundDevice_State(source) == SOURCE_PAUSED;
    SoundDevice_DetachAll(source);
    // GetTrackPos adds the played buffers to seekSeconds, so the count restarts from the new
    // position.
    buffersPlayed = 0;
    ov_time_seek(&file, ClampedMs(&file, ms));
    // On failure the channel is already closed and marked idle, and its source must be left alone.
    if (!FillAndPlay(this, owner)) return;
    SoundDevice_SetI(source, SND_SAMPLE_OFFSET, 0);
    if (paused) SoundDevice_Pause(source);
}

void SOggChannel::Service(COggThread* owner)
{
    // A stopped source reports every buffer queued on it as processed, so a refilled buffer
    // would come straight back: each pass refills at most the two buffers it has, and a
    // source that ran dry is played again below.
    uint32_t buffer = 0;
    for (int refilled = 0; refilled < 2 && SoundDevice_UnqueueBuffers(source, 1, &buffer) == 1; ++refilled) {
        {
            std::lock_guard<std::mutex> hold(owner->lock);
            // Counted as a whole chunk for GetTrackPos, which reads it from another thread under
            // the same lock.
            buffersPlayed += 1;
        }
        // With no more data the buffer stays off the queue, and state 3 lets the other one play
        // out before the channel closes.
        if (ReadChunkInto(buffer, state == 2, owner) == 0) state = 3;
        else SoundDevice_QueueBuffers(source, 1, &buffer);
    }
    // A playing or paused source needs nothing more in this pass.
    if (SoundDevice_State(source) != SOURCE_STOPPED) return;
    if (state == 3) {
        Close();
        owner->MarkIdle(this);
    } else {
        // The source ran out before this pass refilled it. The buffers are queued again, so
        // playing resumes after a gap, and the gap is counted.
        owner->dryRestarts.fetch_add(1);
        SoundDevice_Play(source);
    }
}

// ---------------------------------------------------------------------------------------------
// Workers

void COggThread::Error(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(lock);
    // Errors wait here until FlushErrors prints them. The text is capped at 2047 characters so a
    // stream that fails on every pass cannot grow it: with 2000 held, 47 more fit and the rest is
    // dropped.
    size_t room = errorText.size() < 2047 ? 2047 - errorText.size() : 0;
    errorText.append(text, std::min(room, strlen(text)));
}

// Takes the lock itself, so it must not be called with the lock held: std::mutex is not recursive.
// The channel is closed beforehand, because the decoder may read from the sound dropped here. A
// pending sound is not touched.
void COggThread::MarkIdle(SOggChannel* channel)
{
    std::lock_guard<std::mutex> hold(lock);
    // A play request made since this pass took its commands (a voice stolen for another sound
    // right after its stop) keeps the channel active: the next pass starts it, and the frame's
    // update must not release the voice that now plays it.
    if (!(channel->command & OGG_PLAY)) channel->active = false;
    if (channel->sound) Audio_DropSound(channel->sound);
    channel->sound = nullptr;
}

void COggThread::FlushErrors()
{
    std::string text;
    {
        std::lock_guard<std::mutex> hold(lock);
        // The swap keeps the lock short; the console is written after it is released.
        text.swap(errorText);
    }
    if (!text.empty()) g_TraceConsole->Output("(%d): %s", index, text.c_str());
}

void COggThread::Join()
{
    if (!started) return;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Set under the lock that Rest holds while it tests quit, so the wake-up cannot fall
        // between that test and the wait.
        quit = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
    started = false;
}

void COggThread::EndPass()
{
    {
        std::lock_guard<std::mutex> hold(lock);
        ++passes;
    }
    passDone.notify_all();
}

void COggThread::Rest(uint64_t startMicros)
{
    uint64_t spent = (Timing_GetMicros() - startMicros) / 1000;
    // Passes start about 16 ms apart: one that took 5 ms rests 11. This return also keeps the
    // unsigned 16 - spent from wrapping.
    if (spent >= 16) return;
    std::unique_lock<std::mutex> hold(lock);
    // Only quit ends the rest early. Other notifications go back to waiting, and new commands are
    // taken when the next pass starts.
    wake.wait_for(hold, std::chrono::milliseconds(16 - spent), [&] { return quit; });
}

// Each pass copies commands and pending sounds under the lock, then decodes without it, so callers
// on other threads do not wait for a whole decode.
void COggThread::Run()
{
    for (;;) {
        uint64_t start = Timing_GetMicros();
        bool quitting;
        {
            std::lock_guard<std::mutex> hold(lock);
            quitting = quit;
            for (size_t k = 0; k < channels.size(); ++k) {
                SOggChannel* ch = channels[k].get();
                snapshots[k] = ch->command;
                ch->TakePending();
                // The cap of 2e9 ms fits in an int32_t, where converting a larger float would be
                // undefined: 3e6 seconds become 2e9 ms, not 3e9.
                ch->seekMs = int32_t(std::clamp(ch->seekSeconds * 1000.0f, 0.0f, 2e9f));
                // Cleared in the same locked section as the copy, so a command set later in this
                // pass stays for the next one. MarkIdle relies on this to notice a new play
                // request.
                ch->command = 0;
            }
        }
        if (quitting) {
            // The streams are closed on the thread that decodes them, before Join returns and the
            // channels are destroyed.
            for (auto& ch : channels) {
                ch->Close();
                MarkIdle(ch.get());
            }
            EndPass();
            return;
        }
        for (size_t k = 0; k < channels.size(); ++k) {
            SOggChannel* ch = channels[k].get();
            uint8_t snap = snapshots[k];
            // Nothing is asked and no stream is open, so the source is not touched.
            if (snap == 0 && ch->state == 0) continue;
            if ((snap & OGG_PLAY) || snap == OGG_STOP) {
                ch->Close();
                // Before a new play the channel is closed but not marked idle, which would drop
                // the sound TakePending has just put in place.
                if (snap == OGG_STOP) MarkIdle(ch);
            }
            if (snap & OGG_PLAY) {
                ch->Open(snap & OGG_LOOP, (snap & OGG_SEEK) ? ch->seekMs : 0, this);
                // Open may have failed and left state at 0, in which case there is nothing to
                // pause.
                if ((snap & OGG_PAUSED) && ch->state != 0) SoundDevice_Pause(ch->source);
            } else if (snap & OGG_SEEK) {
                ch->Seek(ch->seekMs, this);
            }
            if (ch->state != 0) ch->Service(this);
        }
        EndPass();
        Rest(start);
    }
}

// ---------------------------------------------------------------------------------------------
// The engine's Ogg player

COggAudio::COggAudio() = default;
COggAudio::~COggAudio() = default;

// Creates the worker objects without threads; WorkerFor starts a thread at the first play that
// needs it.
void COggAudio::Init(int32_t workers, int32_t channels)
{
    Shutdown();
    workers_ = workers;
    channels_ = channels;
    threads_.clear();
    for (int32_t w = 0; w < workers; ++w) threads_.push_back(std::make_unique<COggThread>());
}

static int32_t PerWorker(int32_t channels, int32_t workers)
{
    // Rounds up, so 10 channels on 4 workers give (10 + 3) / 4 = 3 for the fullest worker.
    return workers > 0 ? (channels + workers - 1) / workers : 0;
}

COggThread* COggAudio::WorkerFor(int32_t sourceIndex, int32_t* channel)
{
    if (workers_ <= 0 || sourceIndex < 0 || sourceIndex >= channels_ || size_t(sourceIndex) >= g_Audio.sources.size())
        return nullptr;
    // Sources are dealt out in turn: with 4 workers, source 9 is channel 9 / 4 = 2 of worker 9 % 4
    // = 1. Stop, Seek, PauseOrResume and GetTrackPos repeat this arithmetic and must change with
    // it.
    int32_t w = sourceIndex % workers_;
    *channel = sourceIndex / workers_;
    COggThread* worker = threads_[size_t(w)].get();
    if (worker->started) return worker;
    int32_t count = PerWorker(channels_, workers_);
    worker->index = w;
    worker->quit = false;
    worker->channels.clear();
    for (int32_t k = 0; k < count; ++k) {
        // The reverse of the split above. With 10 channels on 4 workers, worker 3 gets sources 3
        // and 7 and stops at 11.
        int32_t s = w + k * workers_;
        if (s >= channels_ || size_t(s) >= g_Audio.sources.size()) break;
        worker->channels.push_back(std::make_unique<SOggChannel>(g_Audio.sources[size_t(s)], s, true));
    }
    // Run indexes snapshots by channel without a size check, so it is sized before the thread
    // starts.
    worker->snapshots.assign(worker->channels.size(), 0);
    try {
        worker->thread = std::thread([worker] { worker->Run(); });
    } catch (const std::system_error& e) {
        g_TraceConsole->Output("Error %d creating ogg thread\n", e.code().value());
        // started stays false, so the next play on this worker builds the channels and tries
        // again.
        worker->channels.clear();
        return nullptr;
    }
    worker->started = true;
    return worker;
}

// Leaves a request for a worker and returns the channel or group slot, or -1 when refused. Nothing
// is decoded here; the worker takes the request in a later pass.
int32_t COggAudio::Play(int32_t sourceIndex, CAudioSound* sound, bool loop, float startSeconds, int32_t syncGroup)
{
    if (syncGroup >= 0) {
        COggSyncGroup* group = GetSyncGroup(syncGroup);
        if (!group || !sound) return -1;
        // The format check below needs the rate and channel count. Measuring opens the file, so it
        // is done before the group lock is taken.
        if (sound->sampleRate <= 0) Measure(sound);
        std::lock_guard<std::mutex> hold(group->lock);
        int32_t slot = group->used;
        if (slot >= int32_t(group->channels.size())) {
            g_TraceConsole->Output("Too many sounds added to sync group, not adding this one.\n");
            return slot;
        }
        // The group mixes one sample format: a sound that would need another is refused.
        for (int32_t k = 0; k < slot; ++k) {
            SOggChannel* first = group->channels[size_t(k)].get();
            // A sound not yet taken by the group is still in pending, and it is the one that will
            // play.
            CAudioSound* firstSound = first->pending ? first->pending : first->sound;
            if (!firstSound) continue;
            if (firstSound->sampleRate != sound->sampleRate || firstSound->channels != sound->channels) {
                g_TraceConsole->Output("audio_play_in_sync_group: %s has %d Hz, %d channels; the group plays %d Hz, %d "
                                       "channels\n",
                                       sound->fileName.c_str(), sound->sampleRate, sound->channels,
                                       firstSound->sampleRate, firstSound->channels);
                return -1;
            }
            // One comparison is enough, because each sound added after the first had to match it.
            break;
        }
        group->used = slot + 1;
        SOggChannel* ch = group->channels[size_t(slot)].get();
        if (ch->pending) Audio_DropSound(ch->pending);
        // This hold belongs to pending. TakePending passes it on to sound, and MarkIdle or the
        // channel's destructor drops it.
        Audio_HoldSound(sound);
        ch->pending = sound;
        ch->command = OGG_PLAY;
        ch->seekSeconds = 0;
        ch->active = true;
        ch->buffersPlayed = 0;
        return slot;
    }
    if (sound && sound->streamed && sound->resolvedPath.empty()) {
        g_TraceConsole->Output("COggAudio::PlaySound- could not find audio file for sound %s\n", sound->fileName.c_str());
        return -1;
    }
    int32_t channel = 0;
    COggThread* worker = sound ? WorkerFor(sourceIndex, &channel) : nullptr;
    if (!worker || size_t(channel) >= worker->channels.size()) return -1;
    {
        std::lock_guard<std::mutex> hold(worker->lock);
        SOggChannel* ch = worker->channels[size_t(channel)].get();
        uint8_t command = OGG_PLAY | (loop ? OGG_LOOP : 0);
        if (startSeconds > 0) command |= OGG_SEEK;
        // Assigned rather than combined, so an earlier stop, seek or pause the worker has not
        // taken is discarded.
        ch->command = command;
        // A NaN fails the comparison and becomes 0, as does a negative start.
        ch->seekSeconds = startSeconds > 0 ? startSeconds : 0.0f;
        if (ch->pending) Audio_DropSound(ch->pending);
        Audio_HoldSound(sound);
        ch->pending = sound;
        // Set before the worker has opened anything, so Update does not release the new voice in
        // the meantime.
        ch->active = true;
        ch->buffersPlayed = 0;
    }
    worker->wake.notify_all();
    return channel;
}

// Runs `act` on the channel of a started worker under its lock.
template <typename Act>
static void WithChannel(COggThread* worker, int32_t channel, Act act)
{
    // A negative channel becomes a huge size_t and is refused too. On a worker that was not
    // started the action is dropped.
    if (!worker || !worker->started || size_t(channel) >= worker->channels.size()) return;
    std::lock_guard<std::mutex> hold(worker->lock);
    act(worker->channels[size_t(channel)].get());
}

// The stop overwrites a play request not yet taken. Run still moves that request's pending sound
// into sound, and MarkIdle then drops it.
void COggAudio::Stop(int32_t sourceIndex)
{
    if (workers_ <= 0 || sourceIndex < 0) return;
    WithChannel(threads_[size_t(sourceIndex % workers_)].get(), sourceIndex / workers_,
                [](SOggChannel* ch) { ch->command = OGG_STOP; });
}

void COggAudio::Seek(int32_t sourceIndex, float seconds)
{
    if (workers_ <= 0 || sourceIndex < 0) return;
    WithChannel(threads_[size_t(sourceIndex % workers_)].get(), sourceIndex / workers_, [&](SOggChannel* ch) {
        // Combined with what is waiting, so a seek right after Play makes the sound start at that
        // position.
        ch->command |= OGG_SEEK;
        // Kept as the worker will seek (it goes no further than 2e9 ms), and a NaN as the start:
        // the track position adds these seconds and must stay a number.
        ch->seekSeconds = seconds > 0 ? std::min(seconds, 2e6f) : 0.0f;
    });
}

// Pause and resume act at once on a playing or paused source; before the worker has started
// the stream they mark (or unmark) the pending play request, which then starts paused.
void COggAudio::PauseOrResume(int32_t sourceIndex, bool pause)
{
    if (workers_ <= 0 || sourceIndex < 0 || size_t(sourceIndex) >= g_Audio.sources.size()) return;
    uint32_t source = g_Audio.sources[size_t(sourceIndex)];
    SoundSourceState state = SoundDevice_State(source);
    if (state == (pause ? SOURCE_PLAYING : SOURCE_PAUSED)) {
        if (pause) SoundDevice_Pause(source);
        else SoundDevice_Play(source);
        return;
    }
    // The source is already in the state asked for.
    if (state == SOURCE_PLAYING || state == SOURCE_PAUSED) return;
    WithChannel(threads_[size_t(sourceIndex % workers_)].get(), sourceIndex / workers_, [&](SOggChannel* ch) {
        if (!pause) ch->command &= uint8_t(~OGG_PAUSED);
        else if (ch->command & OGG_PLAY) ch->command |= OGG_PAUSED;
    });
}

void COggAudio::Pause(int32_t sourceIndex) { PauseOrResume(sourceIndex, true); }
void COggAudio::Resume(int32_t sourceIndex) { PauseOrResume(sourceIndex, false); }

void COggAudio::Update(std::vector<CAudioVoice*>& voices)
{
    for (auto& worker : threads_) {
        if (!worker->started) continue;
        worker->FlushErrors();
        for (auto& ch : worker->channels) {
            // Source indexes rise within a worker, so the channels after this one are out of range
            // as well.
            if (ch->voiceSourceIndex >= int32_t(voices.size())) break;
            CAudioVoice* voice = voices[size_t(ch->voiceSourceIndex)];
            // The voice on this source may be playing a sound that is not Ogg, and an idle channel
            // must not release it.
            if (!voice->active || !voice->isOgg) continue;
            bool active;
            {
                std::lock_guard<std::mutex> hold(worker->lock);
                active = ch->active;
            }
            if (!active) Audio_ReleaseVoice(voice);
        }
    }
}

// Fills in the format and length of a sound by opening it on a temporary channel. On failure the
// record's figures stay as they were, so callers test sampleRate again afterwards.
void COggAudio::Measure(CAudioSound* sound)
{
    if (!sound) return;
    ResolveStreamPath(sound);
    if (sound->streamed && !LoadSave_FileExistsAt(sound->resolvedPath)) {
        g_TraceConsole->Output("can't find file for %s at %s\n", sound->fileName.c_str(), sound->resolvedPath.c_str());
        return;
    }
    // Source 0 and no buffers: this channel decodes headers without touching the sound device.
    SOggChannel ch(0, -1, false);
    if (!ch.OpenStream(sound, nullptr)) {
        ch.sound = nullptr;
        return;
    }
    // Counts samples per channel over the whole stream, so 132300 at 44100 Hz give 3 seconds. A
    // negative result is an error and is stored as length 0.
    int64_t total = ov_pcm_total(&ch.file, -1);
    sound->sampleRate = ch.rate;
    sound->channels = ch.channels;
    sound->totalSamples = total > 0 ? total : 0;
    sound->length = total > 0 ? float(double(total) / ch.rate) : 0.0f;
    ch.CloseStream();
    ch.sound = nullptr;   // the temporary channel never held the record
}

float COggAudio::GetTrackPos(const CAudioVoice* voice)
{
    if (voice->stopped || workers_ <= 0) return 0.0f;
    CAudioSound* sound = Audio_GetSound(voice->soundId);
    if (!sound) return 0.0f;
    if (sound->sampleRate <= 0) Measure(sound);
    if (sound->sampleRate <= 0) return 0.0f;
    COggThread* worker = threads_[size_t(voice->sourceIndex % workers_)].get();
    int32_t channel = voice->sourceIndex / workers_;
    if (!worker->started || size_t(channel) >= worker->channels.size()) return 0.0f;
    int32_t played;
    float seekSeconds;
    {
        // Both values are read under one lock.
        std::lock_guard<std::mutex> hold(worker->lock);
        played = worker->channels[size_t(channel)]->buffersPlayed;
        seekSeconds = worker->channels[size_t(channel)]->seekSeconds;
    }
    int32_t channels = std::max(sound->channels, 1);
    // A chunk holds 32768 samples per channel in mono and 16384 in stereo. Three stereo buffers
    // played and an offset of 1000 make 50152 samples, about 1.137 seconds at 44100 Hz, to which
    // the start or seek position is added.
    double samples = double(OGG_CHUNK_BYTES / (channels * 2)) * played +
                     SoundDevice_GetI(Audio_VoiceSource(voice), SND_SAMPLE_OFFSET);
    Audio_CheckError("Audio_GetTrackPos");
    double position = samples / sound->sampleRate + seekSeconds;
    // An unknown length of 0 skips the limit. At 23.5 seconds in a 10-second sound, a looping
    // voice reports 3.5 and another reports 10.
    if (sound->length > 0 && position > sound->length)
        position = voice->loop ? std::fmod(position, double(sound->length)) : double(sound->length);
    return float(position);
}

void COggAudio::Shutdown()
{
    for (auto& worker : threads_) {
        // The thread must have ended before its channels are destroyed, and flushing after the
        // join also prints errors from its last pass.
        worker->Join();
        worker->FlushErrors();
        worker->channels.clear();
    }
    threads_.clear();
    workers_ = 0;
    for (size_t i = 0; i < syncGroups_.size(); ++i)
        if (syncGroups_[i]) DestroySyncGroup(int32_t(i));
    syncGroups_.clear();
    debugGroup = -1;
}

int32_t COggAudio::DryRestarts() const
{
    int32_t total = 0;
    for (const auto& worker : threads_) total += worker->dryRestarts.load();
    for (const auto& group : syncGroups_)
        if (group) total += group->dryRestarts.load();
    return total;
}

void COggThread::WaitPasses(uint64_t count)
{
    // Without a thread no pass would end and the wait would not return.
    if (!started) return;
    std::unique_lock<std::mutex> hold(lock);
    uint64_t target = passes + count;
    wake.notify_all();
    passDone.wait(hold, [&] { return passes >= target; });
}

void COggAudio::WaitForWorkers()
{
    // One pass is not enough: the one under way may have copied its commands before the caller's
    // request. The second starts after it and so sees the request.
    for (auto& worker : threads_) worker->WaitPasses(2);
    for (auto& group : syncGroups_)
        if (group) group->WaitPasses(2);
}

// ---------------------------------------------------------------------------------------------
// Whole-file decoding

bool Ogg_DecodeAll(const uint8_t* data, size_t size, std::vector<int16_t>* samples, int* channels, int* rate)
{
    CAudioSound scratch;
    scratch.compressedData = data;
    // compressedSize is a signed 32-bit count, so longer data is read up to INT32_MAX bytes.
    scratch.compressedSize = int32_t(std::min<size_t>(size, INT32_MAX));
    SOggChannel ch(0, -1, false);
    bool ok = ch.OpenStream(&scratch, nullptr);
    if (ok) {
        // Sized by what decodes, not by the length the last page claims (a damaged file can
        // put that anywhere, up to 2^63 samples).
        samples->clear();
        std::vector<uint8_t> chunk(OGG_CHUNK_BYTES);
        // Without looping, Decode returns 0 once the stream ends or fails with nothing new
        // decoded, which ends this loop.
        while (int32_t n = ch.Decode(chunk.data(), OGG_CHUNK_BYTES, false, nullptr)) {
            const auto* s = reinterpret_cast<const int16_t*>(chunk.data());
            // n counts bytes, and a sample takes two; stereo samples stay interleaved.
            samples->insert(samples->end(), s, s + n / 2);
        }
        *channels = ch.channels;
        *rate = ch.rate;
        ch.CloseStream();
    }
    // Otherwise the destructor would drop a hold on scratch that was not taken.
    ch.sound = nullptr;
    return ok;
}

// Decodes a compressed sound into one new device buffer and returns its name, or 0 on failure.
int64_t DecompressOgg(CAudioSound* sound)
{
    if (!sound || !sound->compressedData || sound->compressedSize <= 0) return 0;
    g_TraceConsole->Output("Decoding ogg %s ...\n", sound->fileName.c_str());
    SOggChannel ch(0, -1, false);
    struct Forget {
        SOggChannel& ch;
        ~Forget() { ch.sound = nullptr; }   // the temporary channel never held the record
    } forget{ch};
    ch.sound = sound;
    ch.readPosition = 0;
    int error = ov_open_callbacks(&ch, &ch.file, nullptr, 0, kMemoryCallbacks);
    if (error != 0) {
        g_TraceConsole->Output("Error %d opening ogg stream for %s\n", error, sound->fileName.c_str());
        return 0;
    }
    // Makes the channel's destructor clear the decoder on each return from here on.
    ch.state = 1;
    ch.info = ov_info(&ch.file, -1);
    if (!Playable(ch.info)) {
        g_TraceConsole->Output(
            "Ogg file %s has %d channels at %ld Hz: only mono and stereo below 2^31 Hz can be played\n",
            sound->fileName.c_str(), ch.info ? ch.info->channels : 0, ch.info ? ch.info->rate : 0L);
        return 0;
    }
    int32_t frameBytes = ch.info->channels == 1 ? 2 : 4;
    int64_t total = ov_pcm_total(&ch.file, -1);
    // The length is the last page's granule position, which a damaged file can put anywhere:
    // it ends the decoding (a length past any real one decodes to the end of the stream) but
    // does not size the buffer, which grows with what decodes.
    int64_t size = total > 0 && total <= INT64_MAX / frameBytes ? total * frameBytes : INT64_MAX;
    // When the total is unknown or its byte count would overflow, size is INT64_MAX and decoding
    // runs to the end of the stream.
    std::vector<uint8_t> pcm;
    int64_t decoded = 0;
    while (decoded < size) {
        int bitstream = 0;
        int want = int(std::min<int64_t>(size - decoded, 1 << 20));
        if (int64_t(pcm.size()) < decoded + want) {
            // Doubling keeps the number of copies low, and size is the upper limit. With 1 MiB
            // held and 4096 bytes decoded, a further 1 MiB request grows the vector to 2 MiB if
            // size allows.
            int64_t grown = std::min(size, std::max(decoded + want, int64_t(pcm.size()) * 2));
            try {
                pcm.resize(size_t(grown));
            } catch (const std::bad_alloc&) {
                g_TraceConsole->Output("ERROR: failed to allocate buffer of %lld bytes for sound %s\n",
                                       (long long)grown, sound->fileName.c_str());
                return 0;
            }
        }
        long n = ov_read(&ch.file, reinterpret_cast<char*>(pcm.data() + decoded), want, &bitstream);
        if (n < 0) g_TraceConsole->Output("ov_read error: %ld\n", n);
        if (n == OV_HOLE) continue;   // a lost or corrupt page: the pages after it still decode
        // Zero is the end of the stream; after other errors, what was decoded so far is kept.
        if (n < 1) break;
        decoded += n;
    }
    if (decoded != size)
        g_TraceConsole->Output("Ogg unexpected decompressed size: %lld (expected: %lld)\n", (long long)decoded,
                               (long long)size);
    uint32_t buffer = 0;
    if (SoundDevice_GenBuffer(&buffer) != 0) return 0;
    // The vector may have grown past the decoded data, so the upload is sized by decoded and not
    // by pcm.size().
    SoundDevice_BufferData(buffer, 16, ch.info->channels, pcm.data(), size_t(decoded), int(ch.info->rate));
    Audio_CheckError("DecompressOgg: alBufferData");
    return buffer;
}
