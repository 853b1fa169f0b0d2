// Sync groups: several Ogg sounds decoded in lockstep by one worker, mixed in 16-bit integers
// with a per-chunk gain ramp, and played on one source of the group's own.
#include <algorithm>
#include <cstring>
#include "audio/audio.h"
#include "audio/audio_group.h"
#include "audio/audio_ogg.h"
#include "audio/audio_ogg_internal.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/timing.h"
#include "files/file_access.h"
#include "graphics/debug_overlay.h"

namespace {
// Counts 16-bit samples across all channels, not frames; mix holds two such halves back to back.
constexpr int32_t kHalfSamples = OGG_CHUNK_BYTES / 2;
// Below this gain MixNext neither decodes nor mixes a member, and the debug view shows it in its
// quiet colour.
constexpr float kAudibleGain = 0.01f;
}  // namespace

// Adds one member's samples onto what out already holds, so the caller clears the buffer first.
// The gain at sample i is from + span * i / samples: going from 0 to 1 over 4 samples gives 0,
// 0.25, 0.5 and 0.75. The value of to itself is left for the next chunk, which starts there, so
// the steps join without a click.
void Ogg_MixChunk(int16_t* out, const int16_t* in, int32_t samples, float from, float to)
{
    if (samples <= 0) return;
    float span = to - from;
    for (int32_t i = 0; i < samples; ++i) {
        float g = from + span * float(i) / float(samples);
        // A script can set any gain: a product past twice full scale saturates the same once
        // added, and a NaN one (an infinite gain on a zero sample too) adds nothing.
        float scaled = g * float(in[i]);
        // The comparison with itself fails for NaN alone. The bound also keeps the conversion to
        // int32_t within range, as converting an oversized float is undefined. 65534 is twice
        // 32767, so even on top of -32767 it still reaches full scale.
        scaled = scaled == scaled ? std::clamp(scaled, -65534.0f, 65534.0f) : 0.0f;
        int32_t v = int32_t(scaled) + out[i];
        // Saturates after each member rather than once at the end: 30000 plus 10000 is held at
        // 32767 instead of wrapping to a negative sample.
        out[i] = int16_t(std::clamp(v, -32767, 32767));
    }
}

// Builds the chunk that starts at runningPosition in the half picked by mixHalf, taking the
// members in channel order. It moves neither of the two; Refill does that once the data has been
// handed over.
void COggSyncGroup::MixNext()
{
    int16_t* half = mix.data() + size_t(mixHalf) * kHalfSamples;
    // Members are added onto this silence, so a chunk in which nobody is audible is still a valid
    // one and the group's clock keeps running.
    std::fill(half, half + kHalfSamples, int16_t(0));
    for (int32_t k = 0; k < mixed && size_t(k) < channels.size(); ++k) {
        SOggChannel* ch = channels[size_t(k)].get();
        if (ch->state == 0 || !ch->sound) continue;
        float gain = ch->sound->sharedGain.load(std::memory_order_relaxed);
        // A skipped member's decoder stays where it was; the seek below puts it back in step when
        // its gain rises again.
        if (gain < kAudibleGain) continue;
        {
            std::lock_guard<std::mutex> hold(lock);
            ch->buffersPlayed += 1;
        }
        // Each sound keeps its place against the group: in a looping group a shorter one wraps
        // around; in a group that plays once a sound the group has run past is over, rather
        // than sought back into and played again a chunk at a time.
        bool over = false;
        // A total of 0 means the length is unknown, and such a member simply decodes onward
        // without being steered.
        if (ch->totalSamples > 0) {
            // With 30000 samples in the sound and the group at 100000, a looping group wants
            // sample 10000, while one that plays once finds the sound over.
            int64_t target = loop ? runningPosition % ch->totalSamples : runningPosition;
            over = target >= ch->totalSamples;
            // In steady play the decoder already stands at the target, so the seek is saved for
            // members that were skipped or have wrapped.
            if (!over && ov_pcm_tell(&ch->file) != target) ov_pcm_seek(&ch->file, target);
        }
        // Interleaved samples with another channel count would not line up with the mix, so such a
        // member yields nothing and is retired just below.
        int32_t n = !over && ch->channels == formatChannels
                        ? ch->Decode(ch->memory.data(), OGG_CHUNK_BYTES, loop, this)
                        : 0;
        if (n == 0) {
            ch->state = 3;
            ch->CloseStream();
            MarkIdle(ch);
            continue;
        }
        // n is in bytes, hence the halving. After a short decode the ramp ends with the data and
        // the rest of the half keeps what it had.
        Ogg_MixChunk(half, reinterpret_cast<const int16_t*>(ch->memory.data()), n / 2, ch->previousGain, gain);
        ch->previousGain = gain;
    }
}

// Mixes, uploads, then advances, in that order: MixNext and the upload must see the same mixHalf,
// and runningPosition must still be the start of this chunk while it is mixed.
void COggSyncGroup::Refill(uint32_t buffer)
{
    MixNext();
    SoundDevice_BufferData(buffer, 16, formatChannels, mix.data() + size_t(mixHalf) * kHalfSamples, OGG_CHUNK_BYTES,
                           formatRate);
    mixHalf ^= 1;
    runningPosition += framesPerHalf;
}

void COggSyncGroup::StopSource()
{
    SoundDevice_DetachAll(source);
}

// The worker's loop. Each pass copies the requests under the lock, then does the decoding and
// device work without holding it throughout, so callers are not kept waiting for a whole pass.
// Command 0 stops, 1 starts, 2 pauses and 3 resumes.
void COggSyncGroup::Run()
{
    running = true;
    for (;;) {
        uint64_t start = Timing_GetMicros();
        bool quitting;
        uint8_t command[4];
        {
            std::lock_guard<std::mutex> hold(lock);
            quitting = quit;
            // Copied and cleared under one hold, so a command set meanwhile falls either in this
            // pass or in the next and is not lost between the two.
            memcpy(command, commands, 4);
            memset(commands, 0, 4);
            for (auto& ch : channels) {
                ch->TakePending();
                ch->command = 0;
            }
        }
        // Quitting comes before the commands, so those taken in the same pass are dropped.
        if (quitting) {
            StopSource();
            for (auto& ch : channels) {
                ch->CloseStream();
                MarkIdle(ch.get());
            }
            running = false;
            EndPass();
            return;
        }
        SoundSourceState state = SoundDevice_State(source);
        bool restart = false;
        if (command[1]) {
            StopSource();
            std::fill(mix.begin(), mix.end(), int16_t(0));
            runningPosition = 0;
            reportedPosition = 0;
            mixed = 0;
            // Ends as the highest occupied index plus one: sounds in channels 0 and 2 give 3, and
            // the empty channel 1 is skipped wherever the members are walked.
            for (size_t k = 0; k < channels.size(); ++k)
                if (channels[k]->sound) mixed = int32_t(k) + 1;
            mixHalf = 0;
            for (int32_t k = 0; k < mixed; ++k) {
                SOggChannel* ch = channels[size_t(k)].get();
                if (!ch->sound) continue;
                // Starting the ramp at the current gain makes the first chunk play at its level at
                // once instead of sliding from a gain left by an earlier play.
                ch->previousGain = ch->sound->sharedGain.load(std::memory_order_relaxed);
                if (!ch->OpenStream(ch->sound, this)) continue;
                ch->state = 2;
                ch->buffersPlayed = 0;
                // Asks for the length of the whole file. vorbisfile answers with a negative error
                // when it cannot tell, which is stored as 0 for unknown.
                int64_t total = ov_pcm_total(&ch->file, -1);
                ch->totalSamples = total > 0 ? total : 0;
            }
            SOggChannel* first = channels.empty() ? nullptr : channels[0].get();
            // Channel 0 sets the format of the whole mix, so without its stream the group does not
            // start, even if other members opened.
            if (mixed > 0 && first && first->state != 0) {
                formatChannels = first->channels;
                formatRate = first->rate;
                // Two bytes per sample: a 65536-byte chunk in stereo would hold 16384 frames.
                framesPerHalf = OGG_CHUNK_BYTES / (formatChannels * 2);
                // Both buffers are filled before playing, so one is in reserve while the other is
                // being refilled.
                Refill(buffers[0]);
                Refill(buffers[1]);
                SoundDevice_QueueBuffers(source, 2, buffers);
                SoundDevice_Play(source);
                // Member gains are already in the mix, so the source itself plays at full level;
                // it was created at 0.
                SoundDevice_SetF(source, SND_GAIN, 1.0f);
                // The state was read before the start; without this update, a pause taken in the
                // same pass would be ignored.
                state = SOURCE_PLAYING;
            } else {
                mixed = 0;
            }
        } else if (command[0]) {
            StopSource();
            // With mixed left above 0, the next pass would take the stopped source for one that
            // ran dry and start it again.
            mixed = 0;
        } else if (mixed > 0 && state == SOURCE_STOPPED) {
            // Nobody asked for this stop: the source used up both buffers before the worker came
            // back, so it is refilled and played again.
            restart = true;
        }
        if (mixed > 0 && (state == SOURCE_PLAYING || restart)) {
            // Once per buffer of the pair: a stopped source gives a refilled buffer straight back.
            uint32_t buffer = 0;
            for (int refilled = 0; refilled < 2 && SoundDevice_UnqueueBuffers(source, 1, &buffer) == 1; ++refilled) {
                // Advances when a buffer has been played out, whereas runningPosition advances
                // when one is mixed. The first follows what is heard, the second runs ahead by
                // what is queued.
                reportedPosition += framesPerHalf;
                Refill(buffer);
                SoundDevice_QueueBuffers(source, 1, &buffer);
            }
            if (restart) {
                SoundDevice_Play(source);
                ++restarts;
                dryRestarts.fetch_add(1);
            }
        }
        if (command[2] && state == SOURCE_PLAYING) SoundDevice_Pause(source);
        if (command[3] && state == SOURCE_PAUSED) SoundDevice_Play(source);
        EndPass();
        Rest(start);
    }
}

// ---------------------------------------------------------------------------------------------
// The group list

COggSyncGroup* COggAudio::GetSyncGroup(int32_t group)
{
    // A negative, too large or freed index gives null, which the callers here test for.
    return group >= 0 && size_t(group) < syncGroups_.size() ? syncGroups_[size_t(group)].get() : nullptr;
}

// Returns the group's slot number, or -1 on failure. Slots freed by DestroySyncGroup are used
// again, so an old number can later name a new group.
int32_t COggAudio::CreateSyncGroup(bool loop)
{
    if (workers_ <= 0) return -1;
    size_t slot = 0;
    while (slot < syncGroups_.size() && syncGroups_[slot]) ++slot;
    if (slot == syncGroups_.size()) syncGroups_.resize(syncGroups_.size() + 8);
    auto group = std::make_unique<COggSyncGroup>();
    group->index = int32_t(slot);
    group->loop = loop;
    // Comes to channels_ / workers_ rounded up, one worker's share of the channels: 10 channels
    // over 4 workers give 3.
    int32_t count = workers_ > 0 ? (workers_ * ((channels_ + workers_ - 1) / workers_)) / workers_ : 0;
    for (int32_t k = 0; k < count; ++k) group->channels.push_back(std::make_unique<SOggChannel>(0, -1, false));
    group->snapshots.assign(size_t(count), 0);
    group->mix.assign(size_t(2 * kHalfSamples), 0);
    if (SoundDevice_GenSource(&group->source) != 0 || SoundDevice_GenBuffer(&group->buffers[0]) != 0 ||
        SoundDevice_GenBuffer(&group->buffers[1]) != 0) {
        Audio_CheckError("Audio_CreateSyncGroup");
        return -1;
    }
    SoundDevice_SetF(group->source, SND_GAIN, 0.0f);
    // Relative to the listener, so the group sounds the same wherever the listener moves.
    SoundDevice_SetI(group->source, SND_SOURCE_RELATIVE, 1);
    // The thread keeps the address of the group itself, which stays put when the unique_ptr is
    // moved into the list.
    COggSyncGroup* raw = group.get();
    try {
        raw->thread = std::thread([raw] { raw->Run(); });
    } catch (const std::system_error& e) {
        g_TraceConsole->Output("Error %d creating ogg thread\n", e.code().value());
        SoundDevice_DeleteSource(raw->source);
        SoundDevice_DeleteBuffer(raw->buffers[0]);
        SoundDevice_DeleteBuffer(raw->buffers[1]);
        return -1;
    }
    raw->started = true;
    // The slot is filled after the thread has started, so a failed creation leaves it free.
    syncGroups_[slot] = std::move(group);
    Audio_CheckError("Audio_CreateSyncGroup");
    return int32_t(slot);
}

bool COggAudio::DestroySyncGroup(int32_t index)
{
    COggSyncGroup* group = GetSyncGroup(index);
    if (!group) return false;
    // The worker uses the channels, source and buffers, so it has to end before they are taken
    // apart.
    group->Join();
    group->FlushErrors();
    group->channels.clear();
    SoundDevice_DetachAll(group->source);
    SoundDevice_DeleteSource(group->source);
    SoundDevice_DeleteBuffer(group->buffers[0]);
    SoundDevice_DeleteBuffer(group->buffers[1]);
    syncGroups_[size_t(index)].reset();
    if (debugGroup == index) debugGroup = -1;
    return true;
}

void COggAudio::SyncGroupCommand(int32_t index, int command)
{
    COggSyncGroup* group = GetSyncGroup(index);
    if (!group || command < 0 || command > 3) return;
    {
        std::lock_guard<std::mutex> hold(group->lock);
        if (command == 1) {
            // An empty group cannot be started: playing stays as it was and the worker is not
            // woken.
            if (group->used <= 0) return;
            group->playing = true;
        } else if (command == 0) {
            group->playing = false;
        }
        // A flag rather than a queue: the same command sent twice before the worker's next pass
        // counts once.
        group->commands[command] = 1;
    }
    group->wake.notify_all();
}

bool COggAudio::SyncGroupIsPlaying(int32_t index)
{
    COggSyncGroup* group = GetSyncGroup(index);
    if (!group) return false;
    std::lock_guard<std::mutex> hold(group->lock);
    // Reports what was last asked for, ahead of the worker acting on it. SyncGroupCommand leaves
    // the flag alone on pause and resume, so a paused group still counts as playing.
    return group->playing;
}

double COggAudio::SyncGroupTrackPos(int32_t index)
{
    COggSyncGroup* group = GetSyncGroup(index);
    if (!group) return -1.0;
    CAudioSound* first = nullptr;
    {
        std::lock_guard<std::mutex> hold(group->lock);
        // A pending sound has been handed over but not yet taken by the worker; it is preferred as
        // the one about to play.
        if (!group->channels.empty()) first = group->channels[0]->pending ? group->channels[0]->pending : group->channels[0]->sound;
    }
    int32_t rate = 44100;
    if (first) {
        // Done after the lock is released, so the worker is not held up while the sound is
        // measured.
        if (first->sampleRate <= 0) Measure(first);
        rate = first->sampleRate > 0 ? first->sampleRate : 44100;
    }
    // Finished chunks plus the offset within the queue: 32768 + 5000 frames at 44100 Hz is about
    // 0.86 seconds. Nothing is wrapped here, so a looping group counts on past the length of its
    // sounds.
    int64_t frames = group->reportedPosition.load() + SoundDevice_GetI(group->source, SND_SAMPLE_OFFSET);
    return double(frames) / rate;
}

int32_t Audio_CreateSyncGroup(bool loop)
{
    if (!Audio_Active()) return -1;
    return g_OggAudio.CreateSyncGroup(loop);
}

void Audio_DestroySyncGroup(int32_t group) { g_OggAudio.DestroySyncGroup(group); }

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId)
{
    if (!Audio_Active()) return -1;
    CAudioSound* sound = Audio_GetSound(soundId);
    if (!sound) {
        g_TraceConsole->Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->IsOgg()) {
        g_TraceConsole->Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!g_AudioGroups.Empty() && !g_AudioGroups.IsLoaded(sound->group)) {
        const char* name = Audio_GetSoundNameAt(soundId);
        g_TraceConsole->Output("%s: Audio Group %d is not loaded\n", name ? name : "<undefined>", sound->group);
        return -1;
    }
    // Resolved on the first play and kept in the sound, so later plays skip the search.
    if (sound->streamed && sound->resolvedPath.empty()) sound->resolvedPath = Path_ResolveExisting(sound->fileName.c_str());
    // The -1 stands where a pool voice's source index would go, as the group has its own source.
    // Looping is decided by the group, so the sound's own flag is false.
    return g_OggAudio.Play(-1, sound, false, 0.0f, group);
}

void Audio_SyncGroupDebugDraw()
{
    COggSyncGroup* group = g_OggAudio.GetSyncGroup(g_OggAudio.debugGroup);
    if (!group || !Audio_Active()) return;
    const uint32_t outline = 0xFF000000u;
    const float line = float(g_DebugOverlay.lineHeight > 0 ? g_DebugOverlay.lineHeight : 16);
    int32_t used;
    std::vector<CAudioSound*> sounds;
    {
        // The sounds are copied out under the lock and drawn afterwards, so the worker does not
        // wait for the text output.
        std::lock_guard<std::mutex> hold(group->lock);
        used = std::min<int32_t>(group->used, int32_t(group->channels.size()));
        for (int32_t j = 0; j < used; ++j) {
            SOggChannel* ch = group->channels[size_t(j)].get();
            sounds.push_back(ch->pending ? ch->pending : ch->sound);
        }
    }
    DebugText_PrintfOutlined(10, 100, outline, 0xFFFFFFFFu, "Audio Sync Debug %d, %d channels, %d fails",
                             g_OggAudio.debugGroup, used, group->dryRestarts.load());
    float y = 100 + 2 * line;
    int queued = SoundDevice_GetI(group->source, SND_BUFFERS_QUEUED);
    int offset = SoundDevice_GetI(group->source, SND_SAMPLE_OFFSET);
    int channels = !sounds.empty() && sounds[0] ? std::max(sounds[0]->channels, 1) : 1;
    for (int i = 0; i < queued; ++i) {
        float x = 10.0f + 105.0f * float(i);
        DebugOverlay_FillRect(x, y, 100, line, 0xFFFFFFFFu);
        // Marks the play position by turning frames into bytes on a 100-pixel bar standing for
        // 65536 bytes: frame 8192 in stereo is 32768 bytes, so 50 pixels in.
        if (i == 0) DebugOverlay_FillRect(x + float(offset) * 100.0f * 2.0f * float(channels) / 65536.0f, y, 1, line, 0xFF0000FFu);
    }
    DebugText_PrintfOutlined(10, y, outline, 0xFFFFFFFFu, "%d buffers queued", queued);
    y += 2 * line;
    SoundSourceState state = SoundDevice_State(group->source);
    for (int32_t j = 0; j < used; ++j) {
        CAudioSound* sound = sounds[size_t(j)];
        uint32_t colour = sound && sound->sharedGain.load() > kAudibleGain ? 0xFF00FF00u : 0xFF0000FFu;
        // Any state other than playing replaces the colour chosen from the gain.
        if (state == SOURCE_INITIAL) colour = 0xFF00FFFFu;
        else if (state == SOURCE_PAUSED) colour = 0xFFFF0000u;
        else if (state == SOURCE_STOPPED) colour = 0xFFFF00FFu;
        int64_t total = sound ? sound->totalSamples : 0;
        int64_t running = group->reportedPosition.load();
        // The last number is the group's position wrapped to this sound's own length; the test on
        // total avoids a division by zero for a missing or unmeasured sound.
        DebugText_PrintfOutlined(10, y, outline, colour, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)",
                                 j, sound ? sound->fileName.c_str() : "NULL",
                                 (long long)(state != SOURCE_INITIAL ? total : 0), sound ? sound->channels : 0,
                                 sound ? sound->sampleRate : 44100, (long long)total,
                                 (long long)(total > 0 ? running % total : 0));
        y += line;
    }
}
