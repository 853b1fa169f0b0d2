#include "files/dialogs.h"
#include "core/utf8.h"
#include "files/dialog_answer.h"
#include "graphics/display.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/spawn.h"
#include "world/command_line.h"
#include <cstdlib>
#include <cstring>

namespace {

int SdlDialogBox(const char* caption, const char* text, bool question)
{
    if (!question) return Platform_MessageBox(caption, text, MessageBoxKind::Information) ? 1 : -1;
    // Enter picks the first button (Yes), Escape the last (No).
    const MessageBoxButton buttons[] = {{1, "Yes"}, {0, "No"}};
    return Platform_MessageBoxButtons(caption, text, MessageBoxKind::Information, buttons, 2);
}

// The text as valid UTF-8: the dialog program refuses an argument that is not (it shows no
// dialog and fails).
std::string Text(const char* text) { return UTF8_Repaired(text); }

// The input's prompt: that label reads backslash escapes ("\n", "\t", "\\") and takes "_" as
// the mark of a shortcut letter, so both are doubled to show as given.
std::string PromptText(const char* text)
{
    std::string out;
    for (char c : Text(text)) {
        if (c == '\\' || c == '_') out += c;
        out += c;
    }
    return out;
}

}  // namespace

DialogBoxFn g_DialogBox = SdlDialogBox;

void Dialog_Wipe(std::string& text)
{
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

std::vector<std::string> Dialog_ProgramArguments(DialogKind kind, const char* caption, const char* text,
                                                 const char* defaultText)
{
    // Every value travels inside its own "--name=value" item, so no text can pose as an option.
    switch (kind) {
    case DIALOG_INPUT:
        return {"--entry", "--title=" + Text(caption), "--text=" + PromptText(text),
                "--entry-text=" + Text(Dialog_CutText(defaultText ? defaultText : "").c_str())};
    case DIALOG_QUESTION:
        return {"--question", "--no-markup", "--title=" + Text(caption), "--text=" + Text(text), "--ok-label=Yes",
                "--cancel-label=No"};
    case DIALOG_MESSAGE:
        return {"--info", "--no-markup", "--title=" + Text(caption), "--text=" + Text(text)};
    case DIALOG_LOGIN:
        return {"--password", "--username", "--title=Login"};
    }
    return {};
}

std::string Dialog_TrimAnswer(std::string text)
{
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return Dialog_CutText(std::move(text));
}

std::string Dialog_CutText(std::string text)
{
    if (text.size() > DIALOG_ANSWER_BYTES) {
        size_t end = DIALOG_ANSWER_BYTES;
        // Step back over continuation bytes to the start of the character that would be split.
        while (end > 0 && (uint8_t(text[end]) & 0xC0) == 0x80) --end;
        explicit_bzero(text.data() + end, text.size() - end);
        text.resize(end);
    }
    return text;
}

double Dialog_LeadingNumber(const char* text)
{
    if (!text) return 0;
    char* end = nullptr;
    double value = strtod(text, &end);
    return end == text ? 0 : value;
}

bool Dialog_RunProgram(DialogKind kind, const char* caption, const char* text, const char* defaultText,
                       std::string* answer)
{
    std::string program = Dialog_FindProgram();
    if (program.empty()) return false;
    std::vector<std::string> argv = {program};
    for (std::string& a : Dialog_ProgramArguments(kind, caption, text, defaultText)) argv.push_back(std::move(a));
    std::string output;
    output.reserve(DIALOG_OUTPUT_LIMIT);
    SpawnOptions options;
    options.output = &output;
    options.outputLimit = DIALOG_OUTPUT_LIMIT;
    int code = -1;
    bool confirmed = Spawn_Run(argv, options, &code) && code == 0;
    if (confirmed) *answer = Dialog_TrimAnswer(output);
    Dialog_Wipe(output);
    return confirmed;
}

bool Dialog_Question(const char* caption, const char* text)
{
    Display_LeaveFullscreen();
    if (g_CommandLine.headless) return false;
    return g_DialogBox(caption ? caption : "", text ? text : "", true) == 1;
}

bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer)
{
    Display_LeaveFullscreen();
    if (g_CommandLine.headless) return false;
    std::string typed;
    if (!Dialog_RunProgram(DIALOG_INPUT, caption, prompt, defaultText, &typed)) return false;
    *answer = typed;
    Dialog_Wipe(typed);
    return true;
}
