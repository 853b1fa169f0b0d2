// The three sequences of each pass of the restart loop: starting the subsystems, starting the
// game, and shutting both down, each step in its place in the order.
#include "graphics/shader.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "script/errors.h"
#include "services/platform_builtins.h"
#include "services/platform_state.h"
#include "world/startup.h"
#include "world/splash.h"
#include "core/hash.h"
#include "graphics/display.h"
#include "graphics/draw.h"
#include "graphics/texture_slots.h"
#include "graphics/view_map.h"
#include "world/options_chunk.h"
#include "net/debugger.h"
#include "world/game_save.h"
#include "net/network.h"
#include "services/steam.h"
#include <cstring>
#include <iterator>
#include "assets/sprite.h"
#include "assets/background.h"
#include "assets/particles.h"
#include "audio/sound_legacy.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/constants.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "core/timing.h"
#include "core/variables.h"
#include "graphics/debug_overlay.h"
#include "graphics/display.h"
#include "graphics/font_table.h"
#include "graphics/image_table.h"
#include "graphics/surface.h"
#include "graphics/text.h"
#include "files/async_events.h"
#include "files/buffer.h"
#include "files/buffer_async.h"
#include "files/file_system.h"
#include "files/high_score.h"
#include "files/text_files.h"
#include "net/profiler.h"
#include "platform/main_window.h"
#include "platform/error_windows.h"
#include "platform/messages.h"
#include "script/vm.h"
#include "platform/paths.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "physics/physics_world.h"
#include "world/mp_grid.h"
#include "world/path.h"
#include "world/game_data.h"
#include "world/game_load.h"
#include "world/game_step.h"
#include "world/gamepad.h"
#include "world/global_variables.h"
#include "world/input_state.h"
#include "world/instance.h"
#include "world/layers.h"
#include "world/object.h"
#include "world/object_table.h"
#include "world/room_table.h"
#include "world/run_globals.h"
#include "world/runner.h"
#include "world/runner_state.h"
#include "world/script_object.h"
#include "world/timeline.h"

int g_RunnerExitCode = 0;
bool g_PlayerRunMark = false;

bool Runner_InitSubsystems()
{
    ImageTable_Init(nullptr, 0);
    Timing_Init();
    Crc32_InitTable();
    memset(PointerStateTable, 0, sizeof PointerStateTable);   // Platform_InitControls
    File_InitTempDirectory();
    Draw_Init();
    Constant_RegisterBuiltins();
    ViewMap_Reset();
    Particle_Init();
    Run_InitGlobals();
    Sound_OnStartUp();
    Variable_InitBuiltIns();
    Texture_ClearSlots();
    HighScore_Init();
    DeferredLists_Clear();
    PumpMessages();
    return true;
}

// The window's size from the game header; a width or height of 0 or less keeps the window's
// default for that side, and the device's back buffer starts at the same size as the window.
static void Runner_HeaderWindowSize(int32_t* width, int32_t* height)
{
    const WindowCreateInfo defaults;
    *width = g_GameData.windowWidth > 0 ? g_GameData.windowWidth : defaults.width;
    *height = g_GameData.windowHeight > 0 ? g_GameData.windowHeight : defaults.height;
}

// The game's options may ask for a display mode of their own at start-up, given as codes; a
// code outside its table keeps that part of the display's mode.
static void Runner_ApplyOptionsDisplayMode()
{
    const GameOptions& o = g_Options;
    if (!o.changeDisplayMode) return;
    static const int kBits[] = {0, 16, 32};
    static const int kSizes[][2] = {{0, 0}, {320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    static const int kHertz[] = {0, 60, 70, 85, 100, 120};
    auto inTable = [](int32_t code, size_t count) { return code >= 1 && size_t(code) < count ? size_t(code) : 0; };
    const size_t size = inTable(o.resolutionCode, std::size(kSizes));
    Display_SetMode(kSizes[size][0], kSizes[size][1], kHertz[inTable(o.frequencyCode, std::size(kHertz))],
                    kBits[inTable(o.colourDepthCode, std::size(kBits))]);
}

// The header's window flags as this run uses them: "-inawindow" keeps the game in a window
// whatever the game asks for (the header's full-screen flag is what starts a game full screen;
// the options chunk's own full-screen value is only stored).
static uint32_t Runner_WindowFlags()
{
    uint32_t flags = g_GameData.infoFlags;
    if (g_CommandLine.inAWindow) flags &= ~WINDOW_FLAG_FULLSCREEN;
    return flags;
}

bool Runner_InitGraphics()
{
    Runner_ApplyOptionsDisplayMode();
    // A headless run has no window: the device stays absent and every drawing call does
    // nothing, while the game itself runs as usual. A window whose GL context could not be
    // made (a driver below OpenGL 3.3) goes on to the device's creation, which fails with its
    // message and ends the run instead of playing on in a window nobody sees. (A context always
    // comes with its window.)
    if (g_Window.window) {
        g_TraceConsole->Output("GR_D3D_Init()\n");
        int32_t width, height;
        Runner_HeaderWindowSize(&width, &height);
        if (!GR_D3D_Init(g_Window.context, width, height, Runner_WindowFlags())) {
            ErrorBox_Show("Failed to initialise the graphics device");
            g_RunnerExitCode = 1;
            return false;
        }
    }
    // The application surface starts at the size the game header gives the window.
    if (g_GameData.windowWidth > 0 && g_GameData.windowHeight > 0) {
        g_ApplicationSurfaceWidth = g_GameData.windowWidth;
        g_ApplicationSurfaceHeight = g_GameData.windowHeight;
    }
    g_TraceConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    Background_InstallRoomDrawing();
    g_TraceConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    g_TraceConsole->Output("Font_InitTextures()\n");
    Font_InitTextures();
    return true;
}

// The main window with the header's size; a run that is not headless stops here without one.
static bool Runner_CreateWindow()
{
    if (g_CommandLine.headless) return true;
    WindowCreateInfo info;
    Runner_HeaderWindowSize(&info.width, &info.height);
    info.headerFlags = Runner_WindowFlags();
    info.displayName = g_GameData.displayName.c_str();
    if (Window_Create(info)) return true;
    ErrorBox_Show("Failed to create the main window");
    g_RunnerExitCode = 1;
    return false;
}

void Runner_Start()
{
    g_TraceConsole->Output("\n***************************************\n*     Zelto Runner v%d.%d(%d)[r%d]    *\n"
                           "***************************************\t \n",
                           1, 0, 999, 32908);
    RunnerLoadGame();
    WorkingDirectory_Init(g_GameFileName.c_str());
    g_TraceConsole->Output("Get Resolution\n");
    if (!GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size())) {
        // A game file that cannot be read is a failed run, never a quiet success (the header
        // pass has printed why).
        g_RunnerExitCode = 1;
        return;
    }
    g_TraceConsole->Output("Create Window\n");
    if (!Runner_CreateWindow()) return;
    g_TraceConsole->Output("Init Graphics\n");
    if (!Runner_InitGraphics()) return;
    g_TraceConsole->Output("IO Init\n");
    Gamepad_Init();
    IO_Init();
    g_TraceConsole->Output("Process Messages\n");
    PumpMessages();
    g_TraceConsole->Output("Splash!\n");
    Splash_Show();
    g_TraceConsole->Output("Start Frame\n");
    // Code run before the first step (creation code, Create events) may already draw.
    Start_Frame();
    g_TraceConsole->Output("Part Create Textures\n");
    Particle_CreateTextures();
    g_TraceConsole->Output("Debug Init Remote Interface\n");
    Debug_InitRemoteInterface();
    g_TraceConsole->Output("VM Init\n");
    VM_Init();
    g_TraceConsole->Output("Create Score Form\n");
    g_TraceConsole->Output("Create Load Form\n");
    g_TraceConsole->Output("Create Error Form\n");
    g_TraceConsole->Output("Do The Work\n");
    if (!PrepareGame()) g_RunnerExitCode = 1;
}

void Runner_Finish()
{
    // The debugger's client is let go and its token file removed.
    Debug_Close();
    IO_Quit();
    Sound_Quit();
    // The last report of a "-profiledump" run, with the totals of the whole run.
    if (g_Profiler.Initialised() && g_Profiler.DumpToFile() && !g_Profiler.DumpPath().empty()) g_Profiler.Dump();
}

void Runner_Shutdown()
{
    Zelto_Shutdown();
    Network_DestroyAll();
    Steam_Shutdown();
    HighScore_Save();
    Constant_FreeAll();
    Function_FreeAll();
    MPGrid_FreeAll();
    Path_FreeAll();
    Room_ClearAll();
    RunRooms_Free();
    InstanceHash_DeleteAll();
    Carried_Free();
    // Worlds went with their rooms; the definitions and joint records outlive them until here.
    PhysicsFixture_DeleteAll();
    JointRegistry_Clear();
    Layer_FreePools();
    ObjectLists_Free();
    ObjectTable_Free();
    Particle_Free();
    Sprite_Free();
    File_RemoveTempDirectory();
    File_CloseAllBinaryFiles();
    VertexBuffer_DeleteAll();
    VertexFormat_FreeAll();
    Shader_Clear();
    // The frame-rate statistics of the run (measured once a device drew frames).
    if (GR_Device()) DebugOverlay_PrintStats();
    Background_Free();
    Script_Shutdown();
    Variable_Shutdown();
    Font_Shutdown();
    Font_FreeDefault();
    // The texture shutdown of the background code: every slot still held goes with the device.
    Texture_DeleteAll();
    // (This engine keeps no table of file names apart from the open files closed here.)
    File_CloseAllTextFiles();
    TimeLine_FreeAll();
    GameData_Free();
    Sound_DeleteAll();
    Sound_OnShutdown();
    g_Profiler.Shutdown();
    GR_Shutdown();
    Window_Destroy();
    VM_Shutdown();
}

void Runner_BuildRestartArgs()
{
    // A game that asked to run another game: the new pass gets an argument vector, never a
    // command line that would be split again, and returns to this game when that one ends.
    std::string game, folder;
    if (PlatformFamily_TakeRelaunch(&game, &folder)) {
        std::string current = g_GameFileName;
        g_CommandLineArgs = {g_CommandLineArgs.empty() ? std::string() : g_CommandLineArgs[0], "-game", game, "-exit",
                             current};
        if (g_CommandLine.headless) g_CommandLineArgs.push_back("-headless");
        g_PlayerRunMark = true;
        g_PlayerRun = true;   // a game started by another game calls no native code
        RestartFlag = 1;
        PlatformFamily_NoteRestart();
        // The launched game keeps its files in the folder its launcher chose for it (already
        // resolved into this game's save area); without one it gets its own save area.
        if (folder.empty()) {
            Platform_ResetSavePrePend();
        } else {
            if (folder.back() != '/') folder += '/';
            Platform_SetSavePrePend(folder);
        }
        g_GameFileName.clear();
        return;
    }
    if (!g_CommandLine.exitGame.empty()) {
        g_ErrorShown = false;
        std::string game = g_CommandLine.exitGame;
        g_CommandLineArgs = {g_CommandLineArgs.empty() ? std::string() : g_CommandLineArgs[0], "-game", game};
        g_PlayerRunMark = false;
        g_PlayerRun = false;
        RestartFlag = 1;
        PlatformFamily_NoteRestart();
        g_CommandLine.exitGame.clear();
        Platform_ResetSavePrePend();
        g_GameFileName.clear();
    }
}

void Runner_ResetGlobals()
{
    g_Run.captionScore.reset();
    g_Run.captionLives.reset();
    g_Run.captionHealth.reset();
    g_GameFileName.clear();
    WorkingDirectory_Reset();
    Platform_ResetGameDirectory();
    RunGlobals defaults;
    g_Run.applicationSurface = defaults.applicationSurface;
    g_Run.applicationSurfaceWidth = defaults.applicationSurfaceWidth;
    g_Run.applicationSurfaceHeight = defaults.applicationSurfaceHeight;
    g_Run.applicationSurfaceEnabled = defaults.applicationSurfaceEnabled;
    g_Run.requestedSurfaceWidth = defaults.requestedSurfaceWidth;
    g_Run.requestedSurfaceHeight = defaults.requestedSurfaceHeight;
    g_Run.surfaceResizePending = false;
    // A game restarted with "-exit" starts as a fresh process would: nothing the previous game
    // stored in its globals, data structures or buffers is left for it to read.
    ZLObject_Release(g_GlobalObject);
    g_GlobalObject = nullptr;
    // Events still waiting name maps of this game's table: delivered to the next game, they
    // would be its maps of the same index.
    Async_DeleteAll();
    // A group the game left open goes too: the next game would find its group taken and its
    // saves refused as mixed with these loads.
    BufferAsync_Reset();
    Ds_ResetAll();
    Buffer_DeleteAll();
    g_QueuedSaveName.clear();
    Game_ClearLoadQueue();
    // Nothing else waits for deletion here: script objects the game left are the collector's.
}
