// The media-command layer: a parser for the command texts the engine and MCI_command send, MP3
// music streamed through libmpg123 onto an OpenAL source, and the no-drive answers of cdaudio.
#include "audio/mci.h"
#include <fcntl.h>
#include <mpg123.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <vector>
#include "audio/audio_ogg_internal.h"
#include "audio/sound_device.h"
#include "core/console.h"
#include "core/maths.h"
#include "core/timing.h"
#include "files/file_access.h"

namespace {

// Parses command texts, runs them on open MP3 devices and carries the legacy music calls over the
// same commands. Mci_Send splits a text into words and Command finds the device in s_devices; a
// play from the start only sets flags through Start, and the device's own worker in Run then
// decodes into buffers and keeps the source fed. Once the worker runs, the flags are shared under
// lock and the decoder under decoderLock. Mci_OpenFile must succeed before other commands reach a
// device, and erasing its map entry destroys it. The MP3_ functions address the device numbered by
// s_aliasCounter.
constexpr int kMusicBuffers = 4;
// At 44100 Hz in 16-bit stereo a frame is 4 bytes, so a chunk holds 4096 frames, about 93 ms, and
// the four buffers together about 370 ms. The worker must come round within that time or the
// source runs dry.
constexpr size_t kMusicChunkBytes = 16384;

// One open music device: a decoder and a worker that keeps its source's queue filled. It is a
// worker like the Ogg ones (lock, passes, quit) with no channels of its own.
struct MciMusic : COggThread {
    std::string alias;
    mpg123_handle* decoder = nullptr;
    int fd = -1;   // the decoder reads it but never closes it
    // The worker decodes while the script's commands seek and ask for the length and position:
    // every call on the decoder is made under this lock.
    std::mutex decoderLock;
    // 0 means no source was made; the destructor relies on it after an open that failed halfway.
    uint32_t source = 0;
    uint32_t buffers[kMusicBuffers] = {};
    bool buffersMade = false;
    // Rate and channels are set while the file is opened, before the worker exists, and do not
    // change afterwards, so both threads read them without a lock.
    long rate = 44100;
    int channels = 2;
    bool loop = false;       // guarded by lock
    // It stays true when the music runs out; Mode therefore looks at ended as well.
    bool playing = false;    // guarded by lock: play given and not stopped
    bool paused = false;     // guarded by lock
    bool ended = false;      // guarded by lock: the decoder ran out and the queue drained
    // Set by Start and taken by the worker at the top of a pass, so that the worker does the first
    // filling of the queue.
    bool startRequest = false;   // guarded by lock
    std::vector<uint8_t> chunk = std::vector<uint8_t>(kMusicChunkBytes);

    ~MciMusic() override
    {
        // The worker uses the source, the buffers and the decoder, so it has to be gone before
        // they are released. Waiting for the base destructor would be too late, as the members
        // here would already be destroyed.
        Join();
        if (source) {
            // OpenAL refuses to delete a buffer that is still attached to a source, so the source
            // is emptied and deleted before the buffers.
            SoundDevice_DetachAll(source);
            SoundDevice_DeleteSource(source);
        }
        if (buffersMade)
            for (uint32_t b : buffers) SoundDevice_DeleteBuffer(b);
        if (decoder) {
            mpg123_close(decoder);
            mpg123_delete(decoder);
        }
        if (fd >= 0) close(fd);
    }

    // Decodes the next chunk into the buffer; 0 at the end (after rewinding when looping).
    size_t Decode(uint32_t buffer, bool looping)
    {
        size_t done = 0;
        std::lock_guard<std::mutex> hold(decoderLock);
        // The second attempt exists only for the read after a rewind. Its limit keeps a looping
        // file that yields no sound from being rewound forever.
        for (int attempt = 0; attempt < 2; ++attempt) {
            int result = mpg123_read(decoder, chunk.data(), chunk.size(), &done);
            // The last read can report the end and still deliver bytes. They are played first, and
            // the next call, which gets none, handles the end.
            if (done > 0) break;
            if (result == MPG123_DONE && looping && attempt == 0) {
                mpg123_seek(decoder, 0, SEEK_SET);
                continue;
            }
            break;
        }
        // With nothing decoded the buffer keeps its old content, and the caller must not queue it.
        if (done > 0) SoundDevice_BufferData(buffer, 16, channels, chunk.data(), done, int(rate));
        return done;
    }

    // Each pass takes over the flags, handles a quit or a new start, refills the buffers that have
    // been played and then rests. The lock is held only to copy or set flags, never while
    // decoding, so commands do not wait for a chunk to be decoded.
    void Run() override
    {
        for (;;) {
            uint64_t start = Timing_GetMicros();
            bool quitting, begin, looping;
            {
                std::lock_guard<std::mutex> hold(lock);
                quitting = quit;
                begin = startRequest;
                // Cleared under the same lock that read it, so a Start arriving later in this pass
                // is kept for the next one.
                startRequest = false;
                looping = loop;
            }
            if (quitting) {
                SoundDevice_DetachAll(source);
                EndPass();
                return;
            }
            if (begin) {
                // Detaching takes back whatever an earlier play had queued, which leaves all four
                // buffers free to be filled from the first.
                SoundDevice_DetachAll(source);
                int queued = 0;
                while (queued < kMusicBuffers && Decode(buffers[queued], looping) > 0) ++queued;
                if (queued > 0) {
                    SoundDevice_QueueBuffers(source, queued, buffers);
                    SoundDevice_Play(source);
                }
                std::lock_guard<std::mutex> hold(lock);
                // If not even one chunk could be decoded the music counts as ended at once;
                // otherwise Mode would go on answering "playing" for a silent device.
                ended = queued == 0;
            }
            bool active, isPaused, isEnded;
            {
                // The flags are read again because filling the queue takes time and a stop or
                // pause may have come in meanwhile.
                std::lock_guard<std::mutex> hold(lock);
                active = playing;
                isPaused = paused;
                isEnded = ended;
            }
            if (active && !isEnded) {
                uint32_t buffer = 0;
                bool drained = false;
                // At most once per buffer: a stopped source gives a refilled buffer straight back.
                for (int refilled = 0;
                     refilled < kMusicBuffers && SoundDevice_UnqueueBuffers(source, 1, &buffer) == 1; ++refilled) {
                    if (Decode(buffer, looping) > 0) SoundDevice_QueueBuffers(source, 1, &buffer);
                    else drained = true;
                }
                SoundSourceState state = SoundDevice_State(source);
                if (!isPaused && state == SOURCE_STOPPED) {
                    // Data still queued on a stopped source means it ran dry before this pass, so
                    // it is started again and counted. With an empty queue, or a decoder that ran
                    // out in this pass, the music is over.
                    if (SoundDevice_GetI(source, SND_BUFFERS_QUEUED) > 0 && !drained) {
                        dryRestarts.fetch_add(1);
                        SoundDevice_Play(source);
                    } else {
                        std::lock_guard<std::mutex> hold(lock);
                        ended = true;
                    }
                }
            }
            EndPass();
            Rest(start);
        }
    }
};

// Keys are lower-case aliases, so lookups ignore case. The map owns the devices: removing an entry
// runs the destructor and waits for the worker.
std::map<std::string, std::unique_ptr<MciMusic>> s_devices;
// 0 means the legacy layer has no music; otherwise it is the number in the alias "MediaFile1",
// "MediaFile2" and so on.
int s_aliasCounter = 0;
bool s_mpg123Ready = false;

std::string Lower(std::string text)
{
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : text) c = char(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Words of a command: separated by blanks; a double-quoted word may hold blanks.
std::vector<std::string> Words(const char* text)
{
    // For example, open "a b.mp3" alias X gives four words: open, a b.mp3, alias and X. A quote
    // that is never closed takes the rest of the text, and "" gives an empty word. A quote inside
    // a word is an ordinary character.
    std::vector<std::string> words;
    const char* p = text ? text : "";
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string word;
        if (*p == '"') {
            ++p;
            while (*p && *p != '"') word += *p++;
            if (*p == '"') ++p;
        } else {
            while (*p && *p != ' ' && *p != '\t') word += *p++;
        }
        words.push_back(word);
    }
    return words;
}

// The pointer is borrowed from the map and is valid only until that alias is closed or opened
// again.
MciMusic* Find(const std::string& alias)
{
    auto it = s_devices.find(Lower(alias));
    return it == s_devices.end() ? nullptr : it->second.get();
}

// Takes the device's lock itself, so a caller already holding it would deadlock.
std::string Mode(MciMusic* m)
{
    std::lock_guard<std::mutex> hold(m->lock);
    if (!m->playing || m->ended) return "stopped";
    return m->paused ? "paused" : "playing";
}

// Only leaves the request and wakes the worker. Clearing ended here makes Mode answer "playing"
// straight away, before the first chunk is decoded.
void Start(MciMusic* m, bool loop)
{
    {
        std::lock_guard<std::mutex> hold(m->lock);
        m->loop = loop;
        m->playing = true;
        m->paused = false;
        m->ended = false;
        m->startRequest = true;
    }
    m->wake.notify_all();
}

int Command(const std::vector<std::string>& w, std::string* reply)
{
    if (w.empty()) return MCI_ERR_UNRECOGNIZED_COMMAND;
    std::string verb = Lower(w[0]);
    static const char* const kVerbs[] = {"open", "close", "play", "stop", "pause", "resume",
                                         "seek", "set", "setaudio", "status"};
    // The verb is checked before the number of words: "foo" alone is an unrecognized command,
    // while "play" alone is a bad argument.
    if (std::none_of(std::begin(kVerbs), std::end(kVerbs), [&](const char* v) { return verb == v; }))
        return MCI_ERR_UNRECOGNIZED_COMMAND;
    if (w.size() < 2) return MCI_ERR_BAD_ARGUMENT;
    std::string device = Lower(w[1]);
    // There is no CD drive: every cdaudio command fails the way an absent drive does.
    if (device == "cdaudio") return MCI_ERR_NO_DRIVE;
    if (verb == "open") {
        // open PATH [type mpegvideo] alias NAME (the path through the read rules).
        std::string alias = w[1];
        // The path itself is the alias when none is given. The last alias word wins, and one with
        // no name after it is ignored.
        for (size_t i = 2; i + 1 < w.size(); ++i)
            if (Lower(w[i]) == "alias") alias = w[i + 1];
        std::string resolved = Path_ResolveRead(w[1].c_str());
        if (resolved.empty()) return MCI_ERR_FILE_NOT_FOUND;
        return Mci_OpenFile(resolved, alias);
    }
    if (device == "all" && verb == "close") {
        Mci_CloseAll();
        return MCI_OK;
    }
    MciMusic* m = Find(w[1]);
    if (!m) return MCI_ERR_INVALID_DEVICE;
    // A missing word reads as empty, so the comparisons below need no size checks of their own.
    auto word = [&](size_t i) { return i < w.size() ? Lower(w[i]) : std::string(); };
    if (verb == "close") {
        // This destroys the device, so m must not be used after it.
        s_devices.erase(Lower(w[1]));
    } else if (verb == "play") {
        // A bare play continues paused music where it was; "play X repeat" starts over even when
        // paused. Mode is asked before the lock is taken because it takes that lock too.
        if (word(2) == "" && Mode(m) == "paused") {
            std::lock_guard<std::mutex> hold(m->lock);
            m->paused = false;
            SoundDevice_Play(m->source);
            return MCI_OK;
        }
        {
            std::lock_guard<std::mutex> hold(m->decoderLock);
            mpg123_seek(m->decoder, 0, SEEK_SET);
        }
        Start(m, word(2) == "repeat");
    } else if (verb == "stop") {
        std::lock_guard<std::mutex> hold(m->lock);
        m->playing = false;
        SoundDevice_Stop(m->source);
    } else if (verb == "pause") {
        std::lock_guard<std::mutex> hold(m->lock);
        if (m->playing) {
            m->paused = true;
            SoundDevice_Pause(m->source);
        }
    } else if (verb == "resume") {
        std::lock_guard<std::mutex> hold(m->lock);
        if (m->paused) {
            m->paused = false;
            SoundDevice_Play(m->source);
        }
    } else if (verb == "seek") {
        if (word(2) != "to") return MCI_ERR_BAD_ARGUMENT;
        {
            std::lock_guard<std::mutex> hold(m->lock);
            if (m->playing) return MCI_OK;   // seeking while playing is done by the play that follows
        }
        // Milliseconds from the script: kept where the product with the rate is a number of frames.
        int64_t ms = std::clamp<int64_t>(strtoll(word(3).c_str(), nullptr, 10), 0, INT64_MAX / m->rate);
        std::lock_guard<std::mutex> hold(m->decoderLock);
        mpg123_seek(m->decoder, word(3) == "start" ? 0 : off_t(ms * m->rate / 1000), SEEK_SET);
    } else if (verb == "set") {
        // time format and seek mode: the layer always works in milliseconds and seeks exactly.
        if (w.size() < 3) return MCI_ERR_BAD_ARGUMENT;
    } else if (verb == "setaudio") {
        if (word(2) != "volume" || word(3) != "to" || w.size() < 5) return MCI_ERR_BAD_ARGUMENT;
        // The command's scale is 0 to 1000: 500 gives a gain of 0.5, and 5000 is held at 1.
        float volume = std::clamp(float(atof(w[4].c_str())) / 1000.0f, 0.0f, 1.0f);
        SoundDevice_SetF(m->source, SND_GAIN, volume);
    } else if (verb == "status") {
        std::string what = word(2);
        // Mode takes lock while decoderLock is held here. Code that needs both must keep this
        // order, since taking them the other way round could deadlock with a status command.
        std::lock_guard<std::mutex> hold(m->decoderLock);
        if (what == "mode") *reply = Mode(m);
        else if (what == "length") {
            // An unknown length comes back negative and is answered as 0. 441000 frames at 44100
            // Hz give 10000 ms, multiplied in 64 bits so that long files do not overflow.
            off_t frames = mpg123_length(m->decoder);
            *reply = std::to_string(frames > 0 ? int64_t(frames) * 1000 / m->rate : 0);
        } else if (what == "position") {
            *reply = std::to_string(int64_t(mpg123_tell(m->decoder)) * 1000 / m->rate);
        } else {
            return MCI_ERR_BAD_ARGUMENT;
        }
    }
    return MCI_OK;
}

}  // namespace

// Builds the device step by step in a local owner, so each early return below destroys it and
// releases just what has been made so far.
int Mci_OpenFile(const std::string& resolvedPath, const std::string& alias)
{
    if (!SoundDevice_IsOpen()) return MCI_ERR_INVALID_DEVICE;
    if (!s_mpg123Ready) s_mpg123Ready = mpg123_init() == MPG123_OK;
    int fd = Policy_Open(resolvedPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MCI_ERR_FILE_NOT_FOUND;
    auto m = std::make_unique<MciMusic>();
    m->alias = alias;
    int error = 0;
    // Stored before the first step that can fail, so the destructor closes the descriptor on those
    // paths.
    m->fd = fd;
    m->decoder = mpg123_new(nullptr, &error);
    if (!m->decoder) return MCI_ERR_CANNOT_DECODE;
    mpg123_param(m->decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // All formats are cleared and only 16-bit mono and stereo allowed, because Decode hands the
    // bytes on as 16-bit samples.
    mpg123_format_none(m->decoder);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        mpg123_format(m->decoder, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_fd(m->decoder, fd) != MPG123_OK) return MCI_ERR_CANNOT_DECODE;
    int encoding = 0;
    if (mpg123_getformat(m->decoder, &m->rate, &m->channels, &encoding) != MPG123_OK || m->channels < 1 ||
        m->channels > 2)
        return MCI_ERR_CANNOT_DECODE;
    // The format found is now the only one allowed, so a change within the stream cannot make the
    // data differ from the rate and channels kept here.
    mpg123_format_none(m->decoder);
    mpg123_format(m->decoder, m->rate, m->channels, MPG123_ENC_SIGNED_16);
    if (SoundDevice_GenSource(&m->source) != 0) return MCI_ERR_INVALID_DEVICE;
    // A position relative to the listener keeps the music in place when the listener moves.
    SoundDevice_SetI(m->source, SND_SOURCE_RELATIVE, 1);
    m->buffersMade = true;
    for (uint32_t& b : m->buffers) m->buffersMade = m->buffersMade && SoundDevice_GenBuffer(&b) == 0;
    // The worker keeps this address; moving the owner into the map below does not move the object.
    MciMusic* raw = m.get();
    try {
        raw->thread = std::thread([raw] { raw->Run(); });
    } catch (const std::system_error& e) {
        // The device goes again unopened: its source, buffers and decoder with it.
        g_TraceConsole->Output("Error %d creating mp3 thread\n", e.code().value());
        return MCI_ERR_INVALID_DEVICE;
    }
    raw->started = true;
    std::string key = Lower(alias);
    // Reached only when the new device is complete, so a failed open leaves the music already
    // under this alias untouched.
    s_devices.erase(key);
    s_devices[key] = std::move(m);
    return MCI_OK;
}

int Mci_Send(const char* command, std::string* reply)
{
    std::string ignored;
    // Command writes through the pointer unchecked, so a caller that wants no reply gets a local
    // string. Clearing it also removes any text left from an earlier command.
    if (!reply) reply = &ignored;
    reply->clear();
    return Command(Words(command), reply);
}

const char* Mci_ErrorText(int error)
{
    switch (error) {
    case MCI_OK: return "The specified command was carried out.";
    case MCI_ERR_UNRECOGNIZED_COMMAND: return "The driver cannot recognize the specified command.";
    case MCI_ERR_INVALID_DEVICE: return "The specified device is not open or is not recognized by MCI.";
    case MCI_ERR_FILE_NOT_FOUND: return "Cannot find the specified file. Make sure the path and filename are correct.";
    case MCI_ERR_BAD_ARGUMENT: return "The specified command requires a parameter. Please supply one.";
    case MCI_ERR_NO_DRIVE: return "There is no CD drive: the device cannot be opened.";
    case MCI_ERR_CANNOT_DECODE: return "The file cannot be played: it is not an MPEG audio file this layer decodes.";
    default: return "Unknown problem while loading the specified device driver.";
    }
}

std::string MCI_Command(const char* text)
{
    std::string reply;
    int error = Mci_Send(text, &reply);
    if (error != MCI_OK) reply = Mci_ErrorText(error);
    if (reply.size() > 255) reply.resize(255);
    return reply;
}

void Mci_CloseAll() { s_devices.clear(); }

void Mci_WaitForWorkers()
{
    // One pass may already be halfway when this is called; the second is sure to have started
    // afterwards and to have seen flags set before the call.
    for (auto& [alias, m] : s_devices) m->WaitPasses(2);
}

// ---------------------------------------------------------------------------------------------
// The legacy layer's music

namespace {
// Kept apart from any device, so a volume set while nothing plays applies to the next music.
float s_musicVolume = 1.0f;

// Sends a command about the current music alias; prints the message with the error text.
bool MusicCommand(const char* format, const char* message, const char* subject, std::string* reply = nullptr)
{
    char command[256];
    // The format must hold exactly one %d, for the alias number.
    snprintf(command, sizeof command, format, s_aliasCounter);
    int error = Mci_Send(command, reply);
    if (error == MCI_OK) return true;
    // The message needs two %s when a subject is given and one when it is null; a mismatch would
    // make the output read a wrong argument.
    if (subject) g_TraceConsole->Output(message, subject, Mci_ErrorText(error));
    else g_TraceConsole->Output(message, Mci_ErrorText(error));
    return false;
}
}  // namespace

// An empty answer means no music or a failed status command, which is different from "stopped",
// the answer for music that is open but has ended.
static std::string MusicMode()
{
    if (s_aliasCounter == 0) return "";
    std::string reply;
    if (!MusicCommand("status MediaFile%d mode", "error getting mp3 status - %s\n", nullptr, &reply)) return "";
    return Lower(reply);
}

int MP3_AliasCounter() { return s_aliasCounter; }

void MP3_Play(const char* fileName, bool loop)
{
    std::string name = fileName ? fileName : "";
    std::string path = Path_ResolveRead(name.c_str());
    s_aliasCounter += 1;
    char alias[32];
    snprintf(alias, sizeof alias, "MediaFile%d", s_aliasCounter);
    int error = path.empty() ? MCI_ERR_FILE_NOT_FOUND : Mci_OpenFile(path, alias);
    if (error != MCI_OK) {
        g_TraceConsole->Output("error opening mp3 file %s - %s\n", name.c_str(), Mci_ErrorText(error));
        return;
    }
    MusicCommand("set MediaFile%d time format milliseconds", "error opening set file time format for %s - %s\n",
                 name.c_str());
    MusicCommand("set MediaFile%d seek exactly on", "error opening set file seek exactly for %s - %s\n", name.c_str());
    MusicCommand(loop ? "play MediaFile%d repeat" : "play MediaFile%d", "error playing file for %s - %s\n", name.c_str());
    // Comes last because the volume belongs to the source, which exists only once the file is
    // open.
    MP3_SetVolume(s_musicVolume);
}

void MP3_Stop()
{
    if (s_aliasCounter == 0) return;
    std::string mode = MusicMode();
    if (mode.empty()) return;
    if (mode == "playing" || mode == "paused") {
        MusicCommand("seek MediaFile%d to start", "error stopping mp3 file seeking - %s\n", nullptr);
        MusicCommand("stop MediaFile%d", "error stopping mp3 - %s\n", nullptr);
    }
    // Music that played to its end is still an open device (a worker, a source, a file).
    MusicCommand("close MediaFile%d", "error closing mp3 - %s\n", nullptr);
    // The alias is free again after the close, so the next music starts once more at MediaFile1.
    s_aliasCounter = 0;
}

void MP3_SetVolume(float volume)
{
    s_musicVolume = volume;
    if (s_aliasCounter == 0) return;
    // The fade that sets it has no bounds: a thousandfold past 32 bits saturates.
    int scaled = Math_TruncSaturated(volume * 1000.0f);
    char command[64];
    snprintf(command, sizeof command, "setaudio MediaFile%d volume to %d", s_aliasCounter, scaled);
    // Mci_Send is used directly because this message also prints the two volume numbers, which
    // MusicCommand has no place for.
    if (int error = Mci_Send(command, nullptr))
        g_TraceConsole->Output("error setting mp3 volume to %g(%d) - %s\n", double(volume), scaled, Mci_ErrorText(error));
}

bool MP3_IsPlaying() { return MusicMode() == "playing"; }

// Unlike MP3_IsPlaying, this also counts paused music; music that ran to its end counts in
// neither.
bool MP3_IsActive()
{
    std::string mode = MusicMode();
    return mode == "playing" || mode == "paused";
}
