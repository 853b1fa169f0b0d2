#include "platform/error_windows.h"
#include "core/timing.h"
#include "graphics/display.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "services/window_services.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include <cstdio>

ErrorFormRecord g_ErrorForm;

namespace {
int ShowCodeErrorBox(const char* caption, const char* text, bool allowContinue)
{
    MessageBoxButton buttons[4];
    int count = 0;
    buttons[count++] = {ERRORFORM_ABORT, "Abort"};
    if (allowContinue) buttons[count++] = {ERRORFORM_IGNORE, "Ignore"};
    buttons[count++] = {ERRORFORM_COPY, "Copy"};
    buttons[count++] = {ERRORFORM_CLEAR, "Clear"};
    return Platform_MessageBoxButtons(caption, text, MessageBoxKind::Error, buttons, count);
}

// Through the clipboard's own layer, which refuses a text the display cannot take.
void SetClipboard(const char* text) { Clipboard_SetText(text); }
}

std::string Platform_GameCaption()
{
    if (!g_GameData.displayName.empty()) return g_GameData.displayName;
    if (!g_GameData.gameName.empty()) return g_GameData.gameName;
    return "Morvane";
}

ErrorFormShowFn g_ErrorFormShow = ShowCodeErrorBox;
ClipboardSetFn g_ClipboardSet = SetClipboard;

int ErrorBox_Show(const char* text)
{
    if (!text) text = "";
    // The box must not open behind a full-screen window the player cannot leave.
    Display_LeaveFullscreen();
    if (!g_CommandLine.headless && Platform_MessageBox(Platform_GameCaption().c_str(), text, MessageBoxKind::Error))
        return 1;
    // No window (headless, or no display): the text still reaches the player.
    fprintf(stderr, "%s\n", text);
    return 0;
}

void ErrorForm_Create() { g_ErrorForm = ErrorFormRecord{}; }
void ScoreForm_Create() {}

int ErrorForm_Command(int command)
{
    switch (command) {
    case ERRORFORM_ABORT: return 1;
    case ERRORFORM_IGNORE: return 0;
    case ERRORFORM_COPY:
        if (g_ErrorForm.hasText && g_ClipboardSet) g_ClipboardSet(g_ErrorForm.text.c_str());
        return -1;
    case ERRORFORM_CLEAR:
        g_ErrorForm.text.clear();
        g_ErrorForm.hasText = false;
        return -1;
    default: return -1;
    }
}

int ErrorForm_ShowDialog()
{
    // Lets the game window finish repainting before the modal box takes over.
    for (int i = 0; i < 2; i++) {
        Thread_Sleep(100);
        PumpMessages();
    }
    // A message box cannot change its text in place: Copy and Clear show it again.
    for (;;) {
        const char* shown = g_ErrorForm.hasText ? g_ErrorForm.text.c_str() : " ";
        int pressed = g_ErrorFormShow("Code Error", shown, g_ErrorForm.allowContinue);
        if (pressed < 0) return -1;
        if (pressed == ERRORFORM_IGNORE && !g_ErrorForm.allowContinue) continue;
        int result = ErrorForm_Command(pressed);
        if (result >= 0) return result;
    }
}
