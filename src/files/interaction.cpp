/*
 * Turns script values into dialog text, runs the blocking dialogs and draws the score table. The
 * question, text input and message dialogs go through KeptAlive, which brackets the blocking call
 * with the debugger's keep-alive, and input is cleared once they return. The file-name dialogs
 * clear input as well but run without the keep-alive. The caption is shared state that has to be
 * set before a dialog uses it.
 */
#include "files/interaction.h"
#include "core/memory.h"
#include "core/utf8.h"
#include "core/value_convert.h"
#include "files/dialogs.h"
#include "files/file_access.h"
#include "files/high_score.h"
#include "graphics/text.h"
#include "net/debug_keepalive.h"
#include "platform/error_windows.h"
#include "platform/file_dialog.h"
#include "world/input_state.h"
#include <cstdio>

namespace {

// Interaction_DialogCaption hands out a pointer into this string, so that pointer is good only
// until the caption is set again.
std::string s_caption;

// Runs a modal dialog with the debugger's connection kept alive while it blocks.
template <typename Fn> auto KeptAlive(bool keepAlive, Fn dialog)
{
    // Sampled once, so start and stop stay paired even if the debugger connects or drops while the
    // dialog is open.
    bool alive = keepAlive && Debug_IsConnected();
    if (alive) Debug_StartKeepAlive();
    auto answer = dialog();
    if (alive) Debug_StopKeepAlive();
    return answer;
}

}  // namespace

std::string Interaction_TextOf(const RValue& value)
{
    char* text = Value_ToTextAlloc(value);
    if (!text) return {};
    // Converts the allocated text in place; the result is copied into a string before the buffer
    // is freed.
    Common_HashToLineBreak(text);
    std::string out = text;
    MemFree(text);
    return out;
}

const char* Interaction_DialogCaption() { return s_caption.c_str(); }
void Interaction_SetDialogCaption(const char* caption) { s_caption = caption ? caption : ""; }

bool Interaction_Question(const char* caption, const char* text, bool keepAlive)
{
    bool yes = KeptAlive(keepAlive, [&] { return Dialog_Question(caption, text); });
    IO_Clear();
    return yes;
}

bool Interaction_InputQuery(const char* prompt, const char* defaultText, std::string* answer)
{
    bool ok = KeptAlive(true, [&] { return Dialog_InputQuery(s_caption.c_str(), prompt, defaultText, answer); });
    IO_Clear();
    return ok;
}

void Interaction_Message(const char* text, bool keepAlive)
{
    // The lambda has to return a value, because KeptAlive stores the answer in a variable.
    KeptAlive(keepAlive, [&] { return ErrorBox_Show(text); });
    IO_Clear();
}

void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Subtracting in 64 bits keeps far-apart coordinates from overflowing. With y1 = 0 and y2 =
    // 105 the step is 10, so the tenth row is at 90.
    int32_t step = int32_t((int64_t(y2) - y1) / 10);
    for (int place = 1; place <= HIGHSCORE_PLACES; ++place) {
        float y = float(int64_t(y1) + int64_t(place - 1) * step);
        // A place without a name still gets its score drawn.
        if (const char* name = HighScore_GetName(place)) Text_Draw(float(x1), y, name, -1, -1);
        char score[16];
        snprintf(score, sizeof score, "%d", HighScore_GetValue(place));
        Text_Draw(float(x2 - Text_Width(score, -1, -1)), y, score, -1, -1);
    }
}

std::string Interaction_GetFileName(bool save, const char* filter, const char* name, const char* folder,
                                    const char* caption)
{
    const char* path = save ? Dialog_GetSaveFileName(filter, name, folder, caption)
                            : Dialog_GetOpenFileName(filter, name, folder, caption);
    std::string chosen = path ? path : "";
    if (!chosen.empty()) LoadSave_AddToAllowList(save ? g_WriteAllowList : g_ReadAllowList, chosen.c_str(), false);
    IO_Clear();
    return chosen;
}
