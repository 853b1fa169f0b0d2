/*
 * Splits a command line into tokens and applies them to the program's settings. CommandLine_Parse
 * resets part of g_CommandLine, keeps a copy of the tokens in g_ParameterList, then looks each one
 * up in a table whose handlers write g_CommandLine, g_GraphicsOptions, g_DebugOverlay and a few
 * other globals. Options take effect from left to right, so their order can change the result. The
 * headless handlers scan the tokens on their own and do not depend on a parse having run.
 */
#include "world/command_line.h"
#include "core/timing.h"
#include "graphics/batch.h"
#include "graphics/debug_overlay.h"
#include "graphics/display.h"
#include "physics/physics_world.h"
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>

CommandLineSettings g_CommandLine;
std::string g_GameFileName;
std::vector<std::string> g_ParameterList;
// Held in a pointer so that it can be replaced; null is allowed and means -debug installs nothing.
void (*g_InstallPhysicsAssertHandler)() = Physics_InstallAssertHandler;

std::vector<std::string> CommandLine_Tokenise(const char* text)
{
    std::vector<std::string> tokens;
    if (!text) return tokens;
    // Read as unsigned so that bytes from 128 up, as in UTF-8 text, are not negative and taken for
    // blanks.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        while (*p && *p <= 32) p++;
        if (!*p) break;
        std::string token;
        bool quoted = false;
        for (; *p && (quoted || *p > 32); p++) {
            // Quotes are dropped and only switch whether blanks end the token, even in mid-word:
            // a"b c"d becomes the single token ab cd. A pair with nothing inside gives an empty
            // token, and an unclosed quote runs to the end of the text.
            if (*p == '"') quoted = !quoted;
            else token += char(*p);
        }
        tokens.push_back(std::move(token));
    }
    return tokens;
}

namespace {

// The C library's string-to-integer reading: leading digits, 0 when there are none; values
// beyond the int range saturate rather than wrap.
int ToInt(const std::string& text)
{
    long v = strtol(text.c_str(), nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return int(v);
}

using Args = const std::string*;
// argCount may be at most 2, the size of the array CommandLine_Parse fills. The handlers must not
// capture anything, or they would not convert to a plain function pointer.
struct Option {
    const char* name;
    int argCount;
    void (*apply)(Args args);
};

// Compared in this order; the first exact (case-sensitive) match wins.
const Option s_options[] = {
    {"-debug", 0, [](Args) {
         // Has no effect once a game name is set: "-debug -game x" turns debugging on, "-game x
         // -debug" does not. The name is not reset by CommandLine_Parse, so one set earlier counts
         // too.
         if (!g_GameFileName.empty()) return;
         g_CommandLine.debug = 1;
         // Assigns rather than adds, so an audio overlay flag set by an earlier -audiodebug is
         // replaced; given after -debug it is kept.
         g_DebugOverlay.flags = kOverlayFps;
         if (g_InstallPhysicsAssertHandler) g_InstallPhysicsAssertHandler();
     }},
    {"-debugport", 1, [](Args a) {
         char* end = nullptr;
         const long port = strtol(a[0].c_str(), &end, 10);
         // The whole argument must be a number in range: "6502" is kept, while "80x", "70000" and
         // an empty argument all give 0.
         g_CommandLine.debugPort = (end && *end == 0 && port >= 0 && port <= 65535) ? int(port) : 0;
     }},
    {"-trace", 0, [](Args) { g_CommandLine.trace = true; }},
    {"-ext", 0, [](Args) { g_CommandLine.ext = true; }},
    {"-noerrors", 0, [](Args) { g_CommandLine.noErrors = true; }},
    {"-oldexec", 0, [](Args) { g_CommandLine.newExecution = false; }},
    {"-noaudio", 0, [](Args) { g_CommandLine.noAudio = true; }},
    {"-inawindow", 0, [](Args) { g_CommandLine.inAWindow = true; }},
    {"-game", 1, [](Args a) { g_GameFileName = a[0]; }},
    {"-exit", 1, [](Args a) { g_CommandLine.exitGame = a[0]; }},
    {"-dir", 1, [](Args a) { g_CommandLine.dir = a[0]; }},
    {"-record", 1, [](Args a) {
         // Shares inputFile with -playback; if both are given both flags stay set and the later
         // name stands.
         g_CommandLine.recordInput = true;
         g_CommandLine.inputFile = a[0];
     }},
    {"-steam", 0, [](Args) { g_CommandLine.steam = true; }},
    {"-software", 0, [](Args) { g_GraphicsOptions.software = true; }},
    {"-intel", 0, [](Args) { g_GraphicsOptions.intel = true; }},
    {"-audiodebug", 0, [](Args) { g_DebugOverlay.flags |= kOverlayAudio; }},
    {"-networkdebug", 0, [](Args) { g_CommandLine.networkDebug = true; }},
    {"-vanillaGFX", 0, [](Args) { g_GraphicsOptions.vanillaGFX = true; }},
    {"-playback", 1, [](Args a) {
         g_CommandLine.playbackInput = true;
         g_CommandLine.inputFile = a[0];
     }},
    {"-output", 1, [](Args a) { g_CommandLine.outputFile = a[0]; }},
    {"-debugoutput", 1, [](Args a) { g_CommandLine.debugOutputFile = a[0]; }},
    {"-headless", 0, [](Args) { g_CommandLine.headless = true; }},
    {"-profiledump", 2, [](Args a) {
         g_CommandLine.profileDumpFile = a[0];
         g_CommandLine.profileDumpFrames = ToInt(a[1]);
     }},
    {"-sleepmargin", 1, [](Args a) {
         // The flag tells a margin given here apart from the default, even when the two are equal.
         g_SleepMarginMs = ToInt(a[0]);
         g_CommandLine.sleepMarginSet = true;
     }},
    {"-multivb", 0, [](Args) {
         // Stored in the settings and also applied at once; between -multivb and -novb the later
         // one wins.
         g_CommandLine.vertexBufferMethod = BATCH_POOL;
         Batch_SetMethod(BATCH_POOL);
     }},
    {"-novb", 0, [](Args) {
         g_CommandLine.vertexBufferMethod = BATCH_NOBUFFER;
         Batch_SetMethod(BATCH_NOBUFFER);
     }},
    {"-compresstextures", 0, [](Args) { g_GraphicsOptions.compressTextures = true; }},
    {"-manualvsync", 0, [](Args) {
         g_CommandLine.manualVsync = true;
         g_GraphicsOptions.manualVSync = true;
     }},
};

// "mvplayer://name/" and "mvplayer:name" both name the game "name".
void ApplyPlayerAddress(const std::string& token)
{
    const char* longPrefix = "mvplayer://";
    // The caller has already checked for "mvplayer:", so the shorter prefix can be skipped unseen.
    // The longer one must be tried first, or its two slashes would end up in the name.
    size_t skip = token.rfind(longPrefix, 0) == 0 ? strlen(longPrefix) : strlen("mvplayer:");
    std::string name = token.substr(skip);
    if (!name.empty() && name.back() == '/') name.pop_back();
    g_CommandLine.launchArgument = name;
}

} // namespace

void CommandLine_Parse(const std::vector<std::string>& tokens)
{
    // Only the settings listed here go back to their defaults. The others, such as trace, headless
    // and the file names, keep what they held before the call.
    g_CommandLine.debug = 0;
    g_CommandLine.ext = false;
    g_CommandLine.recordInput = false;
    g_CommandLine.playbackInput = false;
    g_CommandLine.newExecution = true;
    g_CommandLine.noAudio = false;
    g_CommandLine.inAWindow = false;
    g_DebugOverlay.flags = 0;

    // Takes the raw tokens, options and their arguments alike, up to PARAMETER_LIST_MAX. The limit
    // applies to this list only; the loop below still reads every token.
    g_ParameterList.clear();
    for (const std::string& token : tokens) {
        if (int(g_ParameterList.size()) >= PARAMETER_LIST_MAX) break;
        g_ParameterList.push_back(token);
    }

    static const std::string s_empty;
    for (size_t i = 0; i < tokens.size(); i++) {
        const std::string& token = tokens[i];
        if (token.rfind("mvplayer:", 0) == 0) {
            ApplyPlayerAddress(token);
            continue;
        }
        for (const Option& option : s_options) {
            if (token != option.name) continue;
            // An option at the end of the line takes empty arguments.
            std::string args[2];
            for (int k = 0; k < option.argCount; k++) {
                // Moving i past the argument keeps it from being read as an option itself. It is
                // taken whatever it looks like: "-game -debug" names the game "-debug".
                if (i + 1 < tokens.size()) args[k] = tokens[++i];
                else args[k] = s_empty;
            }
            option.apply(args);
            break;
        }
    }
}

namespace {
// Async-signal-safe: write(2) and _exit only.
void HeadlessFault(int)
{
    // A fixed array needs no formatting or allocation inside the handler, and the - 1 below leaves
    // out its closing zero byte.
    static const char text[] = "Exception detected during the unit tests!\n";
    ssize_t ignored = write(STDOUT_FILENO, text, sizeof text - 1);
    (void)ignored;
    // Skips exit handlers and static destructors, which could fail again in a process that has
    // just faulted.
    _exit(1);
}

void HeadlessTerminate()
{
    fputs("Exception detected during the unit tests!\n", stdout);
    // Needed because _exit does not flush stdio buffers, so the message could be lost.
    fflush(stdout);
    _exit(1);
}
}

void CommandLine_InstallHeadlessHandlers(const std::vector<std::string>& tokens)
{
    for (const std::string& token : tokens) {
        if (token != "-headless") continue;
        // SIGABRT also covers abort() and failed asserts, so those end with the message and exit
        // code 1 too.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) signal(sig, HeadlessFault);
        std::set_terminate(HeadlessTerminate);
        return;
    }
}
