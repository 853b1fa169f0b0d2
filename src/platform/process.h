// Starting programs and opening files with the desktop's handler, for the execute built-ins.
#pragma once

// Starts program with the parameters split as the command line is split (quotes group
// blanks; no shell ever reads them) in folder (null or empty: the engine's own). True when it
// started. With wait, the window keeps pumping messages every 50 ms until the program ends or
// the game is closed; *exitCode (may be null) then gets its exit code, -1 when the game was
// closed first.
bool Process_Run(const char* program, const char* parameters, const char* folder, bool wait, int* exitCode = nullptr);
// "xdg-open FILE" started the same way (parameters have no meaning for it and are dropped).
bool Shell_Execute(const char* file, const char* parameters, const char* folder);

// Overridable for tests: the opener program; empty means "xdg-open".
extern const char* g_ShellOpenProgram;
