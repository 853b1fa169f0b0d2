// The windows that report trouble to the player: the error box, the "Code Error" dialog.
#pragma once
#include <string>

// The game's name for window captions: the header's display name, else its game name, else
// the engine's name.
std::string Platform_GameCaption();

// A top-most message box with the game's name as caption. Headless runs show no window and
// write the text to the standard error instead, so that the failure is still seen.
int ErrorBox_Show(const char* text);

// The record the "Code Error" dialog shows: the text and whether Ignore is offered.
struct ErrorFormRecord {
    std::string text;
    bool hasText = false;
    bool allowContinue = false;
};
extern ErrorFormRecord g_ErrorForm;

void ErrorForm_Create();
void ScoreForm_Create();

// Shows the dialog for g_ErrorForm: 1 when Abort was chosen, 0 for Ignore, -1 when no dialog
// could be shown (callers treat that like Ignore).
int ErrorForm_ShowDialog();

// The dialog's buttons, by their ids.
enum ErrorFormCommand { ERRORFORM_ABORT = 3, ERRORFORM_IGNORE = 4, ERRORFORM_COPY = 1063, ERRORFORM_CLEAR = 1064 };
// Acts on one button of the dialog; returns 1 or 0 when the button ends the dialog (Abort,
// Ignore), -1 when the dialog stays open (Copy, Clear).
int ErrorForm_Command(int command);

// The dialog box itself; tests replace it to press buttons. Returns the pressed button's id,
// or -1 when no box could be shown.
using ErrorFormShowFn = int (*)(const char* caption, const char* text, bool allowContinue);
extern ErrorFormShowFn g_ErrorFormShow;

// The clipboard the Copy button writes to; tests replace it.
using ClipboardSetFn = void (*)(const char* text);
extern ClipboardSetFn g_ClipboardSet;
