#include "platform/file_dialog.h"
#include "core/utf8.h"
#include "world/command_line.h"
#include "platform/spawn.h"
#include <algorithm>
#include <climits>
#include <unistd.h>

std::string g_DialogProgram;

namespace {

constexpr size_t FILE_NAME_BYTES = 260;
std::string s_result;

std::vector<std::string> SplitBars(const char* filter)
{
    std::vector<std::string> parts;
    if (!filter) return parts;
    std::string current;
    for (const char* p = filter; *p; ++p) {
        if (*p == '|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    parts.push_back(current);
    return parts;
}

}  // namespace

std::string Dialog_FindProgram()
{
    if (!g_DialogProgram.empty()) return Spawn_ProgramExists(g_DialogProgram) ? g_DialogProgram : std::string();
    return Spawn_ProgramExists("zenity") ? std::string("zenity") : std::string();
}

namespace {

// Runs the program with the arguments; its standard output, or false when it did not exit 0.
bool RunDialog(const std::string& program, const std::vector<std::string>& arguments, std::string* output)
{
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    SpawnOptions options;
    options.output = output;
    // A path longer than any file system allows is not a path.
    options.outputLimit = PATH_MAX * 4;
    int code = -1;
    return Spawn_Run(argv, options, &code) && code == 0;
}

const char* ShowDialog(bool save, const char* filter, const char* name, const char* folder, const char* caption)
{
    if (g_CommandLine.headless) return nullptr;
    std::string program = Dialog_FindProgram();
    if (program.empty()) return nullptr;
    char cwd[PATH_MAX];
    bool haveCwd = getcwd(cwd, sizeof cwd) != nullptr;
    std::string output;
    bool confirmed = RunDialog(program, Dialog_ZenityArguments(save, filter, name, folder, caption), &output);
    if (haveCwd && chdir(cwd) != 0) {}
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    if (!confirmed || output.empty()) return nullptr;
    if (save) {
        std::string extension = Dialog_DefaultExtension(filter);
        size_t slash = output.rfind('/');
        std::string base = output.substr(slash == std::string::npos ? 0 : slash + 1);
        if (!extension.empty() && base.find('.') == std::string::npos) output += "." + extension;
    }
    s_result = output;
    return s_result.c_str();
}

}  // namespace

std::string Dialog_DefaultExtension(const char* filter)
{
    // Only the patterns are searched: a dot in a later description ("Saves (*.sav)") would
    // otherwise give "sav)".
    std::vector<std::string> parts = SplitBars(filter);
    size_t dot = std::string::npos, pattern = 1;
    for (; pattern < parts.size(); pattern += 2) {
        dot = parts[pattern].find('.');
        if (dot != std::string::npos) break;
    }
    if (dot == std::string::npos) return {};
    const std::string& patterns = parts[pattern];
    size_t end = std::min(patterns.find(';', dot + 1), patterns.size());
    std::string extension = patterns.substr(dot + 1, end - (dot + 1));
    // A wildcard names no extension to add.
    if (extension.find_first_of("*?") != std::string::npos) return {};
    return extension;
}

std::vector<std::string> Dialog_ZenityArguments(bool save, const char* filter, const char* name, const char* folder,
                                                const char* caption)
{
    std::vector<std::string> args = {"--file-selection"};
    if (save) {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    // zenity refuses a title or filter name that is not UTF-8 and then shows no dialog at all;
    // the texts only label the dialog, so broken bytes show as U+FFFD. Names and patterns are
    // matched against real files and go as given.
    if (caption && caption[0]) args.push_back("--title=" + UTF8_Repaired(caption));
    std::string start;
    if (folder && folder[0]) {
        start = folder;
        if (start.back() != '/') start += '/';
    }
    if (name) start += std::string(name).substr(0, FILE_NAME_BYTES);
    if (!start.empty()) args.push_back("--filename=" + start);
    std::vector<std::string> parts = SplitBars(filter);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string patterns = parts[i + 1];
        for (char& c : patterns)
            if (c == ';') c = ' ';
        args.push_back("--file-filter=" + UTF8_Repaired(parts[i].c_str()) + " | " + patterns);
    }
    return args;
}

const char* Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* caption)
{
    return ShowDialog(false, filter, name, folder, caption);
}

const char* Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* caption)
{
    return ShowDialog(true, filter, name, folder, caption);
}
