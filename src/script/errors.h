// Runtime errors of script code: reported through the error reporter, then fatal.
#pragma once

struct VMContext;

void Error_Runtime(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Error_VM(VMContext* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends the run of `context` (none when null) after the step that is executing: its pc goes to
// the end and its call depth to 0 (the calls' frames, locals and arguments are given back when
// the run sees the error, as returns would give them). For an error that returns to a run
// whose step it left unfinished (a handler's error, an exception no handler catches): the step
// ends with what it has, which can leave the stack other than the instruction would, and
// nothing may run over it.
void Error_EndRun(VMContext* context);

// A runtime-error report that need not end the game (fatal = false lets it go on); built by
// the error reporter (world/error_report.h).
void Error_Report(const char* text, bool fatal);

// While set, errors neither print nor end anything; they only set g_ErrorOccurred.
extern bool g_ErrorsCaught;
extern bool g_ErrorOccurred;

// Tools and tests: when a trap is installed, a runtime error's text is handed to it and the
// caller goes on with its default result instead of the process ending.
using ErrorTrapFn = void (*)(const char* text);
void Error_SetTrap(ErrorTrapFn trap);
ErrorTrapFn Error_CurrentTrap();

// Set when this game was launched by another game: a runtime error then ends only the game.
extern bool g_PlayerRun;
