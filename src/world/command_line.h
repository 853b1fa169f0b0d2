// The runner's command line: tokenising, the parameter list and the settings the options set.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Settings taken from the command line. Every pass of the restart loop parses again; only the
// fields named in CommandLine_Parse's reset go back to their defaults on each parse.
struct CommandLineSettings {
    int debug = 0;                 // "-debug" (only before a game file is named)
    int debugPort = 0;             // "-debugport": the remote debugger's port (0: any free one)
    bool trace = false;            // "-trace": trace executed code
    bool ext = false;              // "-ext": external calls do nothing
    bool noErrors = false;         // "-noerrors": no error dialog; survives the game load
    bool newExecution = true;      // cleared by "-oldexec": code execution off
    bool noAudio = false;          // "-noaudio"
    bool inAWindow = false;        // "-inawindow"
    std::string exitGame;          // "-exit": the game to run when this one ends
    std::string dir;               // "-dir": kept, read by nothing else
    bool recordInput = false;      // "-record"
    bool playbackInput = false;    // "-playback"
    std::string inputFile;         // shared by "-record" and "-playback"
    bool steam = false;            // "-steam": no external-library built-ins
    bool networkDebug = false;     // "-networkdebug"
    std::string outputFile;        // "-output": the message console's log file
    std::string debugOutputFile;   // "-debugoutput": the trace console's log file
    bool headless = false;         // "-headless"
    std::string profileDumpFile;   // "-profiledump" file
    int profileDumpFrames = 0;     // "-profiledump" frames (the profiler reads it as seconds)
    std::string launchArgument;    // from a "mvplayer:" token
    bool sleepMarginSet = false;   // "-sleepmargin" given: options.ini no longer changes it
    int vertexBufferMethod = 0;    // 1 "-multivb", 2 "-novb", 0 not given
    bool manualVsync = false;      // "-manualvsync" given: options.ini no longer changes it
};
// The graphics switches ("-software", "-intel", "-vanillaGFX", "-compresstextures",
// "-manualvsync") go straight into the graphics layer's options, "-multivb" and "-novb" into the
// vertex batch, and the debug-flags word of "-debug" and "-audiodebug" is the debug overlay's.
extern CommandLineSettings g_CommandLine;

// The full path of the game-data file; empty while none is known. Set by the restart loop
// ("data.win" beside the program), by "-game" and by the game loader.
extern std::string g_GameFileName;

// The parameter list read by parameter_count and parameter_string: each token of the
// command line once, at most PARAMETER_LIST_MAX of them.
constexpr int PARAMETER_LIST_MAX = 100;
extern std::vector<std::string> g_ParameterList;

// Splits a command-line text the way the runner always has: blanks (codes up to 32) separate
// tokens; a double quote is dropped and switches quoting, so blanks inside quotes are kept.
std::vector<std::string> CommandLine_Tokenise(const char* text);

// Applies the options of a token list (restart arguments stay a token list; they are never
// joined into a text and split again). Records the tokens in g_ParameterList.
void CommandLine_Parse(const std::vector<std::string>& tokens);

// Installs the exit-on-fault handlers of a headless run when "-headless" is among the tokens.
void CommandLine_InstallHeadlessHandlers(const std::vector<std::string>& tokens);

// Physics assertion handler hook installed by "-debug"; set by the physics code when it exists.
extern void (*g_InstallPhysicsAssertHandler)();
