// The event passes of the game step: step events, alarms, timelines, the Other events that
// depend on where an instance is, collisions and the asynchronous events. Each pass takes a
// serial from EventPassSerial and leaves out instances created after it began.
#pragma once
#include <cstdint>
#include "files/async_events.h"

struct CInstance;

void HandleStep(int number);
void HandleAlarm();
void TimeLine_StepAll();
void HandleOther();
void HandleCollision();
void Async_ProcessAll();
void Async_PerformEvent(int number);
// Told of every asynchronous event before it is performed, with async_load set (tests, traces).
extern void (*g_AsyncEventObserver)(int number);

// The async pass: the HTTP poll, the pumps, then the request list (files/async_events.h).

