// What the modal and the asynchronous dialogs share: running the dialog program and handling
// its answer, which may hold a password and is wiped after use.
#pragma once
#include "files/dialogs.h"
#include <string>

// Output kept of the dialog program: room for a user name, a separator and a password.
constexpr size_t DIALOG_OUTPUT_LIMIT = 2 * DIALOG_ANSWER_BYTES + 8;

// Overwrites the text's bytes, then empties it.
void Dialog_Wipe(std::string& text);
// Runs the program for the kind and waits for it: true when it was confirmed (exit 0), and
// then *answer is its trimmed output. False without a program.
bool Dialog_RunProgram(DialogKind kind, const char* caption, const char* text, const char* defaultText,
                       std::string* answer);
