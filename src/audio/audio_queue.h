// Buffer sounds, play queues, streams and recording: the parts of them the voice code calls.
#pragma once
#include <cstdint>

struct CAudioVoice;

// Unqueues the processed buffers of a queue voice; with shutdown, every buffer.
void Audio_DrainQueue(CAudioVoice* voice, int32_t queueId, bool shutdown);
// The recording pass of the frame, then the play-queue pass.
void Audio_CaptureTick();
void Audio_QueueTick();
// Frees the buffer sounds, play queues, streams and recorders at shutdown.
void Audio_FreeQueuesAndStreams();
