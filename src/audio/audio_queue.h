// Buffer sounds, play queues, streams and recording: sounds made at run time from buffers and
// files, and samples captured from a recording device.
#pragma once
#include <cstdint>

struct CAudioVoice;

constexpr int32_t AUDIO_FORMAT_U8 = 1;    // buffer_u8
constexpr int32_t AUDIO_FORMAT_S16 = 4;   // buffer_s16

int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queue);
int32_t Audio_CreateStream(const char* fileName);
int32_t Audio_DestroyStream(int32_t id);

int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t index);
int32_t Audio_StartRecording(int32_t index);
int32_t Audio_StopRecording(int32_t recorder);

// Unqueues the processed buffers of a queue voice; with shutdown, every buffer.
void Audio_DrainQueue(CAudioVoice* voice, int32_t queueId, bool shutdown);
// The recording pass of the frame, then the play-queue pass.
void Audio_CaptureTick();
void Audio_QueueTick();
// Closes the recorders and lets go of the buffers still waiting to be unqueued (shutdown).
void Audio_FreeQueuesAndStreams();
// The voice pool is about to be deleted: no queue keeps a voice of it.
void Audio_ForgetQueueVoices();
