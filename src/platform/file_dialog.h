// The open-file and save-file dialogs, through zenity when it is installed (spawned with an
// argument vector, never a shell). Without zenity, and always with "-headless", a dialog
// answers as a cancelled one.
#pragma once
#include <string>
#include <vector>

// The chosen path (UTF-8), or null on cancel; the text stays valid until the next dialog.
// Every argument may be null.
const char* Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* caption);
const char* Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* caption);

// The zenity arguments of a dialog (exposed for tests): "--file-selection", the title, the
// start file and one "--file-filter=Description | *.a *.b" per pair of the filter.
std::vector<std::string> Dialog_ZenityArguments(bool save, const char* filter, const char* name, const char* folder,
                                                const char* caption);
// The save dialog's default extension: the text after the first "." in the filter's patterns
// (the parts after its first, third... "|"), up to the next "|" or ";" (empty when none).
std::string Dialog_DefaultExtension(const char* filter);
// The dialog program: g_DialogProgram when it can run, else zenity found on PATH; empty when
// neither exists.
std::string Dialog_FindProgram();
// Overridable for tests: the program run for a dialog; empty means look for "zenity" on PATH.
extern std::string g_DialogProgram;
