// The pieces the Ogg channel workers and the sync-group workers share: a channel (one open
// Vorbis stream with its decode memory) and a worker (a thread, its lock and its channels).
#pragma once
#include <tremor/ivorbisfile.h>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct CAudioSound;

constexpr int32_t OGG_CHUNK_BYTES = 65536;

enum OggCommand : uint8_t {
    OGG_PLAY = 0x01,
    OGG_LOOP = 0x02,
    OGG_PAUSED = 0x04,
    OGG_STOP = 0x08,
    OGG_SEEK = 0x10,
};

struct COggThread;

struct SOggChannel {
    OggVorbis_File file{};
    vorbis_info* info = nullptr;
    std::vector<uint8_t> memory;        // two halves of 64 KiB
    int32_t half = 0;
    uint32_t buffers[2] = {0, 0};
    uint32_t source = 0;
    int32_t voiceSourceIndex = -1;
    CAudioSound* sound = nullptr;       // held (Audio_HoldSound) while set
    size_t readPosition = 0;
    int32_t state = 0;                  // 0 closed, 1 open, 2 open and looping, 3 ended
    bool buffersMade = false;
    bool active = false;
    uint8_t command = 0;
    CAudioSound* pending = nullptr;     // held while set
    // Counted by the worker and reset by a play request under the lock, read for the position.
    std::atomic<int32_t> buffersPlayed = 0;
    int32_t seekMs = 0;
    float seekSeconds = 0.0f;
    float previousGain = 1.0f;
    int64_t totalSamples = 0;
    int32_t channels = 1;
    int32_t rate = 0;

    // sourceless: no pool source (sync groups, measuring and decoding).
    SOggChannel(uint32_t source, int32_t voiceSourceIndex, bool makeBuffers);
    ~SOggChannel();
    SOggChannel(const SOggChannel&) = delete;
    SOggChannel& operator=(const SOggChannel&) = delete;

    // Opens the sound's stream (its file, or its bytes in memory) without touching a source;
    // errors go to the worker's text (or the console when there is no worker).
    bool OpenStream(CAudioSound* sound, COggThread* owner);
    void CloseStream();
    // Decodes up to `capacity` bytes into `out`; at the end rewinds when looping. Returns the
    // bytes decoded (0 at the end or on an error).
    int32_t Decode(uint8_t* out, int32_t capacity, bool loop, COggThread* owner);
    // Decodes one chunk into the current half and gives it to the buffer; flips the half.
    int32_t ReadChunkInto(uint32_t buffer, bool loop, COggThread* owner);

    // The source-serving operations of the channel worker.
    void Open(bool loop, int32_t startMs, COggThread* owner);
    void Close();
    void Seek(int32_t ms, COggThread* owner);
    void Service(COggThread* owner);
    // Makes the pending sound current (dropping the one it replaces).
    void TakePending();
};

struct COggThread {
    std::mutex lock;                    // "OggMutex"
    std::condition_variable wake;
    std::thread thread;
    std::string errorText;
    bool quit = false;
    bool started = false;
    int32_t index = -1;
    std::vector<std::unique_ptr<SOggChannel>> channels;
    std::vector<uint8_t> snapshots;
    uint64_t passes = 0;                // guarded by lock
    std::condition_variable passDone;
    std::atomic<int32_t> dryRestarts{0};

    virtual ~COggThread() = default;
    // Appends a formatted message to the error text (at most 2047 characters are kept).
    void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Takes the lock itself.
    void MarkIdle(SOggChannel* channel);
    // Prints and clears a pending error text as "(%d): " + text; the caller holds no lock.
    void FlushErrors();
    void Join();
    void EndPass();
    // Returns once the running worker has finished `count` more passes.
    void WaitPasses(uint64_t count);
    // Sleeps what is left of 16 ms since `startMicros`, waking early for quit.
    void Rest(uint64_t startMicros);
    virtual void Run();
};

struct COggSyncGroup : COggThread {
    bool loop = false;
    uint8_t commands[4] = {0, 0, 0, 0};   // stop, play, pause, resume
    bool playing = false;
    int32_t used = 0;
    std::vector<int16_t> mix;             // two halves of 32768 samples
    uint32_t source = 0;
    uint32_t buffers[2] = {0, 0};
    int32_t mixHalf = 0;
    int64_t runningPosition = 0;
    std::atomic<int64_t> reportedPosition{0};
    int32_t restarts = 0;
    bool running = false;
    int32_t mixed = 0;                    // channels mixed (n)
    int32_t framesPerHalf = 0;
    int32_t formatChannels = 1;
    int32_t formatRate = 44100;

    void Run() override;
    // Mixes the next chunk of every audible channel into the current half.
    void MixNext();
    void Refill(uint32_t buffer);
    void StopSource();
};
