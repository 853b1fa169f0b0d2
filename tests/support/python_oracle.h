// Runs a Python script under Debian's /usr/bin/python3 and hands back its output lines:
// the outside reference that text and number tests compare against.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <sys/types.h>
#include <unistd.h>

inline std::vector<std::string> Python_Run(const std::string& script)
{
    char path[] = "/tmp/oracle_XXXXXX.py";
    int fd = mkstemps(path, 3);
    std::vector<std::string> lines;
    if (fd < 0) return lines;
    size_t written = 0;
    while (written < script.size()) {
        ssize_t n = write(fd, script.data() + written, script.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    close(fd);
    std::string command = std::string("/usr/bin/python3 ") + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe) {
        std::string line;
        int c;
        while ((c = fgetc(pipe)) != EOF) {
            if (c == '\n') { lines.push_back(line); line.clear(); }
            else line.push_back(static_cast<char>(c));
        }
        if (!line.empty()) lines.push_back(line);
        pclose(pipe);
    }
    unlink(path);
    return lines;
}

// Texts travel to and from the oracle as hex, so any byte survives the trip.
inline std::string Hex_Encode(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string Hex_Decode(const std::string& hex)
{
    std::string out;
    for (size_t k = 0; k + 1 < hex.size(); k += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    return out;
}

// Splits on single blanks (fields never contain blanks: texts travel as hex).
inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t blank = line.find(' ', start);
        out.push_back(line.substr(start, blank - start));
        if (blank == std::string::npos) return out;
        start = blank + 1;
    }
}

// Starts /usr/bin/python3 SCRIPT ARGS... as a child process. *output gets the read end of its
// standard output; with `input`, *input gets the write end of its standard input (else the
// child keeps the test's). Returns the child's pid, or -1 when no pipe or process could be made.
inline pid_t Python_Start(const std::string& script, const std::vector<std::string>& args, int* output, int* input = nullptr)
{
    int out[2], in[2] = {-1, -1};
    if (pipe(out) != 0) return -1;
    if (input && pipe(in) != 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        if (input) {
            dup2(in[0], 0);
            close(in[1]);
        }
        dup2(out[1], 1);
        close(out[0]);
        std::vector<std::string> argv = {"/usr/bin/python3", script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execv(raw[0], raw.data());
        _exit(127);
    }
    close(out[1]);
    *output = out[0];
    if (input) {
        close(in[0]);
        *input = in[1];
    }
    return pid;
}
