// libFuzzer target: script arguments are outside input, so no built-in may crash, hang, touch
// memory outside what it was given or end the process, whatever values it is called with.
// Each input is a short program of calls into the registry, each call with a heap block of
// exactly the values it passes (AddressSanitizer sees a read past it), made from a small game
// started once: objects, sprites, a path, a script and a room with instances. Runtime errors
// go to a trap and are counted; the call goes on with its default result.
//
// The input, byte by byte:
//   self     the room instance the calls run as (its place among them)
//   then up to kMaxCalls calls, each:
//     choice   0xFF and a name up to a NUL (a built-in by name; seeds use it), or two bytes
//              picking one from the callable list by position
//     count    the number of values passed: up to the registered count and a few more, up to
//              kMaxVariadic for the built-ins that take any number
//     values   one kind byte each, then the kind's payload (see MakeValue)
// Results of earlier calls of the same input can be passed again (the ids that ds_list_create,
// instance_create or buffer_create give), so that one call's structure reaches the next.
//
// The world is kept from input to input; what the calls create is thrown away after each
// input (data structures, buffers, surfaces, vertex buffers, grids, files, particles; score and
// lives go back to their start), and the game is loaded again every kRestartEvery inputs or as
// soon as the room's instances are not the ones it started with. Files live in a fresh
// temporary tree: the working directory is its "game" folder and the save area its "save"
// folder, so that the file built-ins may be called.
// With BUILTINS_FUZZ_TRACE set, each call is printed with its values and result (for triage);
// with BUILTINS_FUZZ_OBJECT_MODEL set, the game runs with the object model on.
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>
#include "assets/background.h"
#include "assets/effects.h"
#include "assets/particles.h"
#include "assets/sprite.h"
#include "core/array.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/variables.h"
#include "core/ds_tables.h"
#include "core/memory.h"
#include "core/scripts.h"
#include "core/string_ops.h"
#include "files/async_events.h"
#include "files/buffer.h"
#include "files/file_access.h"
#include "files/file_system.h"
#include "files/text_files.h"
#include "graphics/graphics_3d_model.h"
#include "graphics/surface.h"
#include "graphics/vertex_buffer.h"
#include "mkgame.h"
#include "platform/paths.h"
#include "script/errors.h"
#include "support/world_reset.h"
#include "script/vm_gc.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include "world/game_load.h"
#include "world/global_variables.h"
#include "world/instance.h"
#include "world/layers.h"
#include "world/mp_grid.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room.h"
#include "world/room_switch.h"
#include "world/room_table.h"
#include "world/run_globals.h"
#include "world/runner_state.h"
#include "world/script_object.h"
#include "world/timeline.h"

namespace {

// A 4 x 4 page with two entries, three sprites (one with three frames), two objects with a
// sprite each and a child, a path, a script that gives 1 and a room with four instances.
const char* kGame = R"({
  "header": {"name": "builtins_fuzz", "first_instance_id": 100010, "first_tile_id": 10000010},
  "variables": {"globals": 2, "instances": 2, "locals": 1, "list": [{"name": "hp", "scope": -1, "id": 0}]},
  "code": [{"name": "gml_Script_scr_one", "locals": 1, "asm": "push.d 1\nconv.d.v\nret.v\n"}],
  "scripts": [{"name": "scr_one", "code": 0}],
  "texture_pages": [{"hex": "89504e470d0a1a0a0000000d4948445200000004000000040806000000a9f19e7e0000001549444154789c63fccfc0f09f01093031a001c2020083d102060290ef580000000049454e44ae426082", "flags": 1}],
  "texture_entries": [{"x": 0, "y": 0, "w": 4, "h": 4, "page": 0},
                      {"x": 1, "y": 1, "w": 2, "h": 2, "target_x": 1, "target_y": 1, "full_w": 4, "full_h": 4, "page": 0}],
  "sprites": [{"name": "spr_wide", "width": 10, "height": 2, "origin": [3, 1], "frames": [0],
               "masks": [{"rows": ["#.......#.", "........##"]}]},
              {"name": "spr_three", "width": 4, "height": 4, "frames": [0, 1, null],
               "masks": [{"rows": ["#..#", ".##.", ".##.", "#..#"]}]},
              {"name": "spr_plain", "width": 3, "height": 4, "origin": [1, 1], "frames": [1], "precise": 0}],
  "backgrounds": [{"name": "bg_whole", "transparent": 1, "page_entry": 0}],
  "paths": [{"name": "pth_square", "closed": 1, "points": [[0, 0, 100], [100, 0, 100], [100, 100, 100], [0, 100, 100]]}],
  "objects": [{"name": "obj_a", "sprite": 0, "solid": 1}, {"name": "obj_b", "sprite": 1, "parent": 0}, {"name": "obj_c"}],
  "rooms": [{"name": "rm_main", "width": 320, "height": 240,
             "instances": [{"x": 16, "y": 16, "object": 0, "id": 100001}, {"x": 20, "y": 18, "object": 1, "id": 100002},
                           {"x": 200, "y": 100, "object": 2, "id": 100003}, {"x": -8, "y": 300, "object": 0, "id": 100004}],
             "tiles": [{"x": 0, "y": 0, "background": 0, "left": 0, "top": 0, "width": 4, "height": 4,
                        "depth": 100, "id": 10000001}]},
            {"name": "rm_other", "instances": [{"x": 1, "y": 1, "object": 2, "id": 100005}]}]
})";

constexpr int kMaxCalls = 8;
constexpr int kMaxVariadic = 8;
constexpr int kExtraArguments = 2;   // passed past the registered count
constexpr int kArrayDepth = 2;
constexpr int kRestartEvery = 64;

// Never called, each for the reason beside it; everything else registered is. (game_end,
// game_restart, room_goto and the like only ask for what the end of the frame does, and no
// frame ends here: each call's request is dropped after it.)
const char* const kDenied[] = {
    "sleep",                      // waits up to three seconds a call
    "action_sleep",               // the same wait
    "keyboard_wait",              // waits for a key press that never comes
    "mouse_wait",                 // waits for a mouse button that never comes
    "execute_program",            // starts a host program
    "execute_shell",              // opens a file or program through the desktop
    "url_open",                   // starts a browser (xdg-open)
    "url_open_ext",               // the same
    "url_open_full",              // the same
    "Zelto_OpenURL",              // the same
    "Zelto_OpenURL_ext",          // the same
    "Zelto_OpenURL_full",         // the same
    "action_webpage",             // the same
    "set_program_priority",       // changes the fuzzing process's scheduling for good
    "network_create_socket",      // opens host sockets
    "network_create_socket_ext",  // the same
    "network_create_server",      // listens on a host port
    "network_create_server_raw",  // the same
    "network_connect",            // connects to any host
    "network_connect_raw",        // the same
    "network_send_broadcast",     // sends datagrams to the local network
    "network_send_udp",           // sends datagrams to any host
    "network_send_udp_raw",       // the same
    "network_resolve",            // a blocking name lookup
    "http_get",                   // a real request to any host
    "http_get_file",              // the same, written to a file
    "http_post_string",           // a real request to any host
    "http_request",               // the same
};

struct QuietConsole : tagIConsole {
    void Output(const char*, ...) override {}
};

std::vector<int> s_callable;       // registry indices
std::vector<int32_t> s_instanceIds;
std::vector<uint8_t> s_gameData;
std::string s_tree, s_save;
RunGlobals s_runAtStart;   // score, lives, health and the rest as the game starts
RValue s_struct = Value_Undefined();
uint64_t s_errors = 0;
uint64_t s_inputs = 0;
bool s_trace = false;

// A value as the triage trace shows it: the kind, then the engine's text form.
std::string Shown(const RValue& v)
{
    std::string out = "(" + std::to_string(Value_Kind(v)) + ")";
    if (Value_Kind(v) == VALUE_OBJECT) return out + "struct";
    if (char* text = Value_ToString(v)) {
        out += Value_Kind(v) == VALUE_STRING ? "\"" + std::string(text) + "\"" : std::string(text);
        MemFree(text);
    }
    return out;
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW* at)
{
    if (at->level > 0) remove(path);
    return 0;
}
void EmptyFolder(const std::string& folder) { nftw(folder.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

// A run that ends in a crash, a timeout or the memory limit never removes its sandbox (fork
// mode ends many such runs): the sandboxes of processes that are gone are removed at start-up.
void RemoveDeadSandboxes()
{
    DIR* folder = opendir("/tmp");
    if (!folder) return;
    while (const dirent* entry = readdir(folder)) {
        int pid = 0;
        char rest[16];
        if (sscanf(entry->d_name, "fuzz_builtins.%d.%15s", &pid, rest) != 2 || pid <= 0) continue;
        if (kill(pid, 0) == 0 || errno != ESRCH) continue;
        const std::string tree = std::string("/tmp/") + entry->d_name;
        EmptyFolder(tree);
        rmdir(tree.c_str());
    }
    closedir(folder);
}

void StartWorld()
{
    if (Value_Kind(s_struct) != VALUE_OBJECT) {
        Value_NewObject(s_struct);
        ZLObject_AddRealProperty(s_struct.obj, "x", 3, VALUE_FLAGS_VARIABLE);
        ZLObject_AddStringProperty(s_struct.obj, "name", "st", VALUE_FLAGS_VARIABLE);
    }
    std::vector<uint8_t> copy = s_gameData;   // the loader patches the container in place
    if (!GameData_ReadHeader(copy.data(), copy.size()) || !GameData_LoadChunks(copy.data(), copy.size()) ||
        !Object_Prepare()) {
        fprintf(stderr, "fuzz_builtins: the fixture game did not load: %s\n", GameData_LastError().c_str());
        abort();
    }
    g_GameLoad.data.swap(copy);
    Run_InitGlobals();
    StartGame();
    RunState = RUNSTATE_NONE;
    s_runAtStart = g_Run;
}

// What the calls of one input made: data structures, buffers, surfaces and the rest by id.
void FreeMadeThings()
{
    Ds_ResetAll();
    Buffer_DeleteAll();
    Surface_FreeAll();
    VertexBuffer_DeleteAll();
    Model_DestroyAll();
    MPGrid_FreeAll();
    Files_ClearTables();
    Async_DeleteAll();
    // Particles live until steps age them, and no step runs here.
    Particle_Init();
    Effect_ForgetTypes();
    g_Run = s_runAtStart;
}

void StopWorld()
{
    // With the object model on, what the inputs made of script objects is collected here (the
    // struct too, which nothing holds); with it off, nothing is, and the struct stays.
    if (g_ObjectModelOn) {
        ZLObject_CollectGarbage(nullptr);
        Value_SetUndefined(s_struct);
    }
    World_FreeGame();
    Background_Free();
    Path_FreeAll();
    Script_Clear();
    FreeMadeThings();
    EmptyFolder(s_save);
    RunState = RUNSTATE_NONE;
}

// What an input may change of the room's instances that the next input's calls depend on most
// (where they stand, how big they are, what they collide with), as bytes to compare.
std::string InstanceState(const CInstance* i)
{
    std::string bytes;
    const auto add = [&bytes](const auto& field) { bytes.append(reinterpret_cast<const char*>(&field), sizeof field); };
    for (int32_t field : {i->objectIndex, i->spriteIndex, i->maskIndex, i->pathIndex, i->timelineIndex}) add(field);
    for (float field : {i->x, i->y, i->imageXScale, i->imageYScale, i->imageAngle, i->speed, i->direction, i->imageIndex})
        add(field);
    for (bool field : {i->solid, i->visible, i->persistent}) add(field);
    return bytes;
}
std::vector<std::string> s_instanceStates;

// The room as it started: the same instances, none destroyed, moved, changed or added (so that
// an input found failing behaves the same when run on its own).
bool RoomAsStarted()
{
    if (!CurrentRoom || CurrentRoomIndex != 0 || InstanceHash_Count() != int32_t(s_instanceIds.size())) return false;
    for (size_t k = 0; k < s_instanceIds.size(); ++k) {
        const CInstance* instance = InstanceHash_Find(s_instanceIds[k]);
        if (!instance || !Instance_IsActive(instance) || InstanceState(instance) != s_instanceStates[k]) return false;
    }
    return true;
}

// The interesting reals: signs, halves, the edges of 32- and 64-bit integers, the ids the
// engine hands out, huge and tiny magnitudes, NaN and infinities.
const double kReals[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, 2.0, 3.0, 4.0, 7.0, 8.0, 15.0, 16.0, 31.0, 32.0, 100.0, 255.0, 256.0,
    1000.0, 32000.0, 65535.0, 65536.0, 1e6, 1e9, -1e9, 1e12, -1e12, 1e18, 1e308, -1e308,
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967295.0, 4294967296.0,
    9007199254740992.0, 9223372036854775807.0, -9223372036854775808.0, 1.8446744073709552e19,
    5e-324, 2.2250738585072014e-308, 1e-9, 0.1, 0.9999999, 3.14159265358979, 360.0, -360.0,
    100001.0, 100002.0, 100003.0, 100004.0, 100005.0, 100010.0, 10000001.0, -2.0, -3.0, -4.0, -5.0, -6.0, -7.0, -100.0,
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
};

// Texts worth having at hand: asset and variable names, format characters, paths in and out of
// the sandbox, bytes that are not UTF-8.
const char* const kTexts[] = {
    "", " ", "0", "1", "-1", "1e309", "nan", "0x10", "abc", "ABC", "a,b;c", "%", "%s%d%n", "#", "##", "\\#", "\"", "'",
    "\\", "\xff", "\xc3", "\xe2\x82", "\xf0\x9f\x98\x80", "\xc3\xa9t\xc3\xa9", "\xed\xa0\x80", "a\tb\nc\r\n",
    "spr_wide", "spr_three", "obj_a", "obj_b", "rm_main", "rm_other", "scr_one", "pth_square", "bg_whole", "hp", "x",
    "y", "image_index", "sprite_index", "id", "argument0", "global", "file.txt", "save.ini", "sub/file.bin",
    "../outside.txt", "/tmp", "/etc/passwd", ".", "..", "*", "*.*", "game.win", "[section]\nkey=value\n",
    "{\"a\": [1, 2, {\"b\": null}]}", "[[1,2],[3]]", "a a a a a a a a a a a a a a a a a a a a a a a a a a a a a a",
};

// A bounded reader over the input: past its end every read is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Done() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint64_t Bytes(int n)
    {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(Byte()) << (8 * i);
        return v;
    }
};

// The results of this input's calls, in order (fixed addresses: arrays know their holder).
struct Results {
    RValue values[kMaxCalls];
    int count = 0;
};

enum ValueKindChoice {
    CHOICE_REAL,       // one of kReals
    CHOICE_SMALL,      // an integer 0..20 (asset indices, counts, kinds)
    CHOICE_INSTANCE,   // a room instance's id
    CHOICE_TEXT_KNOWN, // one of kTexts
    CHOICE_INT64,      // 8 bytes
    CHOICE_INT32,      // 4 bytes
    CHOICE_BOOL,
    CHOICE_UNDEFINED,
    CHOICE_TEXT,       // a length byte (up to 63) and that many bytes
    CHOICE_ARRAY,      // a shape byte and the elements (nested up to kArrayDepth)
    CHOICE_STRUCT,     // the one struct made at start-up
    CHOICE_EARLIER,    // an earlier call's result
    CHOICE_RAW_REAL,   // 8 bytes as a double
    CHOICE_COUNT
};

void MakeValue(RValue& out, Input& in, const Results& results, int depth)
{
    Value_SetUndefined(out);
    switch (in.Byte() % CHOICE_COUNT) {
    case CHOICE_REAL: out = Value_Real(kReals[in.Byte() % (sizeof kReals / sizeof kReals[0])]); break;
    case CHOICE_SMALL: out = Value_Real(in.Byte() % 21); break;
    case CHOICE_INSTANCE: out = Value_Real(s_instanceIds[in.Byte() % s_instanceIds.size()]); break;
    case CHOICE_TEXT_KNOWN: Value_FromCString(out, kTexts[in.Byte() % (sizeof kTexts / sizeof kTexts[0])]); break;
    case CHOICE_INT64: out = Value_Int64(int64_t(in.Bytes(8))); break;
    case CHOICE_INT32: out = Value_Int32(int32_t(uint32_t(in.Bytes(4)))); break;
    case CHOICE_BOOL: out = Value_Bool(in.Byte() & 1); break;
    case CHOICE_UNDEFINED: break;
    case CHOICE_TEXT: {
        size_t length = in.Byte() % 64;
        std::string text;
        while (text.size() < length && !in.Done()) text.push_back(char(in.Byte()));
        Value_SetStringN(out, text.data(), text.size());
        break;
    }
    case CHOICE_ARRAY: {
        // Bits 0-2: the element count (0..4); bit 3: a second row of the same count; bit 4:
        // no rows at all (an empty array with no row table).
        const uint8_t shape = in.Byte();
        out.arr = Array_Create(&out);
        out.flags = 0;
        out.kind = VALUE_ARRAY;
        if (shape & 16) break;
        const int count = (shape & 7) % 5;
        const int rows = (shape & 8) ? 2 : 1;
        Array_ResizeRows(out.arr, 1);
        for (int row = 0; row < rows; ++row)
            for (int column = 0; column < count; ++column) {
                RValue element;
                if (depth < kArrayDepth) MakeValue(element, in, results, depth + 1);
                else element = Value_Real(in.Byte());
                Array_SetElement(out, element, Array_PackIndex(row, column));
                Value_Release(element);
            }
        break;
    }
    case CHOICE_STRUCT: out = s_struct; break;
    case CHOICE_EARLIER: {
        const uint8_t pick = in.Byte();
        if (results.count > 0) Value_CopyInto(out, results.values[pick % results.count]);
        break;
    }
    case CHOICE_RAW_REAL: {
        uint64_t bits = in.Bytes(8);
        double d;
        memcpy(&d, &bits, sizeof d);
        out = Value_Real(d);
        break;
    }
    }
}

// The callable built-in the next bytes choose, or -1.
int ChooseBuiltin(Input& in)
{
    const uint8_t first = in.Byte();
    if (first == 0xFF) {
        std::string name;
        while (!in.Done()) {
            const char c = char(in.Byte());
            if (!c) break;
            name.push_back(c);
        }
        int id = Function_FindBuiltin(name.c_str());
        for (int callable : s_callable)
            if (callable == id) return id;
        return -1;
    }
    return s_callable[((size_t(first) << 8) | in.Byte()) % s_callable.size()];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static QuietConsole quiet;
    g_TraceConsole = &quiet;
    g_MessageConsole = &quiet;
    const char* trace = getenv("BUILTINS_FUZZ_TRACE");
    s_trace = trace && *trace;
    // No host sound device, playing or recording (the silent driver the test runs use).
    setenv("ALSOFT_DRIVERS", "null", 1);
    Error_SetTrap([](const char* text) {
        ++s_errors;
        if (s_trace) fprintf(stderr, "  error: %s\n", text);
    });
    g_CommandLine.headless = true;

    // The sandbox: the bundle (working directory, beside the game file), the save area and
    // the temporary folder, all in one fresh tree.
    RemoveDeadSandboxes();
    std::string pattern = "/tmp/fuzz_builtins." + std::to_string(getpid()) + ".XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    s_tree = pattern;
    const std::string bundle = s_tree + "/game";
    s_save = s_tree + "/save";
    const std::string temporary = s_tree + "/tmp";
    mkdir(bundle.c_str(), 0700);
    mkdir(s_save.c_str(), 0700);
    mkdir(temporary.c_str(), 0700);
    if (chdir(bundle.c_str()) != 0) abort();
    setenv("XDG_DATA_HOME", s_save.c_str(), 1);
    setenv("TMPDIR", temporary.c_str(), 1);
    g_GameFileName = bundle + "/game.win";
    Platform_ResetGameDirectory();
    Platform_SetSavePrePend(s_save + "/");
    LoadSave_ClearAllowLists();
    File_MakeTempDirectory(temporary);
    atexit([] {
        EmptyFolder(s_tree);
        rmdir(s_tree.c_str());
    });

    Builtins_RegisterAll();
    if (Variable_FindBuiltIn("undefined") < 0) Variable_InitBuiltIns();
    std::string error;
    std::string game = kGame;
    if (const char* objectModel = getenv("BUILTINS_FUZZ_OBJECT_MODEL"); objectModel && *objectModel) {
        // The game with the object model on (instances and structs are script objects).
        const std::string header = R"("header": {)";
        game.insert(game.find(header) + header.size(), R"("info_flags": 32768, )");
    }
    if (!MkGame_Build(game, &s_gameData, &error)) {
        fprintf(stderr, "fuzz_builtins: the fixture game was not built: %s\n", error.c_str());
        abort();
    }
    StartWorld();
    for (CInstance* i = CurrentRoom ? CurrentRoom->activeInstances.first : nullptr; i; i = i->next) {
        s_instanceIds.push_back(i->id);
        s_instanceStates.push_back(InstanceState(i));
    }
    if (s_instanceIds.empty()) {
        fprintf(stderr, "fuzz_builtins: the fixture room has no instances\n");
        abort();
    }

    std::set<std::string> denied(std::begin(kDenied), std::end(kDenied));
    for (int id = 0; id < Function_Count(); ++id)
        if (!denied.count(Function_Entry(id)->name)) s_callable.push_back(id);
    for (const char* name : kDenied)
        if (Function_FindBuiltin(name) < 0)
            fprintf(stderr, "fuzz_builtins: the denied name %s is not registered\n", name);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const int32_t selfId = s_instanceIds[in.Byte() % s_instanceIds.size()];
    Results results;
    for (int call = 0; call < kMaxCalls && !in.Done(); ++call) {
        const int id = ChooseBuiltin(in);
        const uint8_t countByte = in.Byte();
        // (A name that is not callable still has its values read, so the rest of the input
        // keeps its meaning.)
        const int registered = id < 0 ? -1 : Function_Entry(id)->argCount;
        const int most = registered < 0 ? kMaxVariadic : registered + kExtraArguments;
        const int argc = countByte % (most + 1);
        std::unique_ptr<RValue[]> block(new RValue[size_t(argc)]);
        for (int k = 0; k < argc; ++k) MakeValue(block[size_t(k)], in, results, 0);
        // Instances destroyed by an earlier call are freed only at the end of a step; one that
        // is gone for good ends the program.
        CInstance* self = InstanceHash_Find(selfId);
        if (id < 0 || !self) {
            for (int k = 0; k < argc; ++k) Value_Release(block[size_t(k)]);
            if (!self) break;
            continue;
        }
        RValue& result = results.values[results.count++];
        result = Value_Undefined();
        if (s_trace) {
            fprintf(stderr, "%s(", Function_Entry(id)->name);
            for (int k = 0; k < argc; ++k) fprintf(stderr, "%s%s", k ? ", " : "", Shown(block[size_t(k)]).c_str());
            fprintf(stderr, ") self %d\n", selfId);
        }
        Function_Call(id, result, self, self, argc, block.get());
        if (s_trace) fprintf(stderr, "  -> %s\n", Shown(result).c_str());
        for (int k = 0; k < argc; ++k) Value_Release(block[size_t(k)]);
        RunState = RUNSTATE_NONE;   // a room change, end or restart asked for is not carried out
    }
    for (int k = 0; k < results.count; ++k) Value_Release(results.values[k]);
    FreeMadeThings();
    if (++s_inputs % kRestartEvery == 0 || !RoomAsStarted()) {
        StopWorld();
        StartWorld();
    }
    return 0;
}
