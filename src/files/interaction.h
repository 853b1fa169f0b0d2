// The logic behind the interaction built-ins: the texts shown to the player, the modal
// dialogs with the debugger kept alive around them, and the high-score table drawn as text.
#pragma once
#include "core/value.h"
#include <string>

// The value's text form with each "#" a line break ("\#" stays one "#").
std::string Interaction_TextOf(const RValue& value);
// The caption of the dialogs, copied once when the family registers.
const char* Interaction_DialogCaption();
void Interaction_SetDialogCaption(const char* caption);

// The modal dialogs as the built-ins run them: the debugger's connection kept alive around
// them when one is connected (keepAlive), input cleared afterwards.
bool Interaction_Question(const char* caption, const char* text, bool keepAlive);
// The answer after OK; false after Cancel.
bool Interaction_InputQuery(const char* prompt, const char* defaultText, std::string* answer);
void Interaction_Message(const char* text, bool keepAlive);

// The ten places from (x1, y1) to (x2, y2): names left-aligned at x1, scores ending at x2,
// one row every (y2 - y1) / 10 pixels (truncated), in the current font, colour and alignment.
void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// A chosen file joins the read (open) or write (save) allow-list as an exact entry; a
// cancelled dialog gives "" and adds nothing.
std::string Interaction_GetFileName(bool save, const char* filter, const char* name, const char* folder,
                                    const char* caption);
