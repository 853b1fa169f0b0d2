// Starting programs without a shell. Every program the engine runs (the dialog helper, the
// execute built-ins, xdg-open) goes through here as an argument vector, so no text a game or
// a player supplies is ever read by a shell.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

struct SpawnOptions {
    const char* workingDirectory = nullptr;   // null: the engine's own
    const std::string* input = nullptr;       // written to the standard input, then closed; null: /dev/null
    std::string* output = nullptr;            // receives the standard output; null: the engine's own
    size_t outputLimit = 64u << 20;           // bytes kept of the output; the rest is read and dropped
};

// Starts argv[0] (found on PATH when it has no "/") and returns at once: the process id, or
// -1 when it could not start. Ended processes are reaped by Spawn_Poll or a later start.
pid_t Spawn_Start(const std::vector<std::string>& argv, const char* workingDirectory = nullptr);
// Starts the program with its standard output on a pipe and returns at once: the process id,
// or -1 when it could not start. *outputFd gets the pipe's read end (non-blocking,
// close-on-exec; the caller reads and closes it). Reap the process with Spawn_Poll.
pid_t Spawn_StartReading(const std::vector<std::string>& argv, int* outputFd);
// True once the process has ended (reaped); *exitCode gets its exit status, or 128 + the
// signal that killed it.
bool Spawn_Poll(pid_t pid, int* exitCode);
// Runs the program to its end with the options' input and output. False when it could not
// start; otherwise *exitCode (may be null) gets the code as Spawn_Poll gives it.
bool Spawn_Run(const std::vector<std::string>& argv, const SpawnOptions& options, int* exitCode);
// True when a program of that name would start: an executable path, or a name found on PATH.
bool Spawn_ProgramExists(const std::string& program);
