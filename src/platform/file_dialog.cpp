#include "platform/file_dialog.h"
#include "world/command_line.h"
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

bool Executable(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

// The dialog program: the configured one, or zenity found on PATH; empty when none.
std::string FindProgram()
{
    if (!g_DialogProgram.empty()) return Executable(g_DialogProgram) ? g_DialogProgram : std::string();
    const char* path = getenv("PATH");
    if (!path) return {};
    std::string list = path;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string candidate = list.substr(start, end - start) + "/zenity";
        if (end > start && Executable(candidate)) return candidate;
        start = end + 1;
    }
    return {};
}

// Runs the program with the arguments; its standard output, or false when it did not exit 0.
bool RunDialog(const std::string& program, const std::vector<std::string>& arguments, std::string* output)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    char buffer[1024];
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            // A path longer than any file system allows is not a path.
            if (output->size() < PATH_MAX * 4) output->append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipeFds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* ShowDialog(bool save, const char* filter, const char* name, const char* folder, const char* caption)
{
    if (g_CommandLine.headless) return nullptr;
    std::string program = FindProgram();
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
    if (!filter) return {};
    const char* bar = strchr(filter, '|');
    if (!bar) return {};
    const char* dot = strchr(bar, '.');
    if (!dot) return {};
    std::string extension;
    for (const char* p = dot + 1; *p && *p != '|' && *p != ';'; ++p) extension += *p;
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
    if (caption && caption[0]) args.push_back(std::string("--title=") + caption);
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
        args.push_back("--file-filter=" + parts[i] + " | " + patterns);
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
