// External library calls: .so files of the game bundle opened with dlopen, their functions
// found with dlsym and called through libffi with one C convention for every signature
// (0-4 mixed real/text arguments, 5-16 reals; a real or text result).
#include "services/external.h"
#include <dlfcn.h>
#include <ffi.h>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>
#include "core/console.h"
#include "core/ds_map.h"
#include "files/async_events.h"
#include "files/file_access.h"
#include "platform/paths.h"
#include "script/errors.h"
#include "world/command_line.h"

namespace {

// Turns a library name into a file of the game's folder, opens it and keeps one record per defined
// function, whose place in s_Functions is the index callers use. External_Define does the checks,
// the symbol lookup and the libffi preparation, so External_Call only has to gather values and
// make the jump. Live records of one path share a single dlopen reference, which External_Free
// gives back once. In the other direction a library calls the four callbacks: from its own threads
// they queue commands under s_StageLock, and External_PumpStaged replays that queue in order on
// the main thread.
struct ExternalFunction {
    std::string path;
    void* module = nullptr;
    std::string name;
    void* entry = nullptr;
    bool decorated = false;   // found under "_name@bytes"
    int32_t argCount = 0;
    bool stringArgs[EXTERNAL_MAX_ARGS] = {};
    bool stringResult = false;
    ffi_type* types[EXTERNAL_MAX_ARGS] = {};
    ffi_cif cif{};
};

// Held by pointer because ffi_prep_cif stores the address of the record's own types array in its
// cif. A record kept by value would move when the vector grows and leave that address dangling.
std::vector<std::unique_ptr<ExternalFunction>> s_Functions;

// Looks at whole components between slashes, so "a/../b" is caught at its second component while
// "a..b" passes.
bool HasDotDot(const std::string& name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// Follows links and needs the file to exist; the empty string stands for any failure.
std::string RealPath(const std::string& path)
{
    char buffer[PATH_MAX];
    return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Both paths must already be resolved. The added slash keeps "/data/game2/x" from counting as
// inside "/data/game", and the folder itself is not inside itself.
bool Inside(const std::string& path, const std::string& folder)
{
    if (folder.empty()) return false;
    std::string base = folder.back() == '/' ? folder : folder + "/";
    return path.compare(0, base.size(), base) == 0;
}

// ---- the four functions a library's RegisterCallbacks receives ----
// On the main thread they act at once. Library threads never touch a ds table: their calls are
// staged as commands that the next async pass replays on the main thread.
const std::thread::id s_MainThread = std::this_thread::get_id();
// Splits the id space: a map id below this is a real ds_map index, one at or above it was handed
// to a library thread and has to be looked up in s_StagedMaps.
constexpr int32_t kStagedBase = 0x40000000;

// The strings are copies, since the library's pointers need not outlive the callback. For POST,
// real carries the event code, which a double holds exactly for any int32.
struct StagedCommand {
    enum Kind { NEW_MAP, ADD_REAL, ADD_STRING, POST } kind;
    int32_t map;
    std::string key, text;
    double real = 0;
    bool hasText = false;
};
// Guards s_Staged and s_NextStaged. s_StagedMaps has no lock, so nothing but the main thread may
// touch it.
std::mutex s_StageLock;
std::vector<StagedCommand> s_Staged;
int32_t s_NextStaged = kStagedBase;
// Staged id -> ds_map index, main thread only. It outlives one pass: a library thread may
// make a map before a pass and fill or post it after; the post ends the entry.
std::map<int32_t, int32_t> s_StagedMaps;

bool OnMainThread() { return std::this_thread::get_id() == s_MainThread; }

void Stage(StagedCommand command)
{
    std::lock_guard<std::mutex> lock(s_StageLock);
    s_Staged.push_back(std::move(command));
}

// A staged id goes through the queue even from the main thread: the commands that create and fill
// its map may still be waiting there, and the post must come after them.
extern "C" void Callback_PostEvent(int32_t map, int32_t code)
{
    if (OnMainThread() && map < kStagedBase) return Async_PostEvent(map, code);
    Stage({StagedCommand::POST, map, {}, {}, double(code)});
}

// The variable arguments come in triples of key, real and text, count of them. A non-null text
// wins over the real. A library thread gets its id at once, though the map itself is made in a
// later pump.
extern "C" int32_t Callback_MapFromPairs(int32_t count, ...)
{
    va_list list;
    va_start(list, count);
    int32_t map;
    std::vector<StagedCommand> adds;
    bool main = OnMainThread();
    if (main) {
        map = DsMap_Create();
    } else {
        std::lock_guard<std::mutex> lock(s_StageLock);
        // Past the largest id the count starts again at the base (it would overflow).
        map = s_NextStaged;
        s_NextStaged = map == INT32_MAX ? kStagedBase : map + 1;
    }
    for (int32_t i = 0; i < count; ++i) {
        const char* key = va_arg(list, const char*);
        double real = va_arg(list, double);
        const char* text = va_arg(list, const char*);
        // The whole triple has been read by now, so skipping a null key leaves the next one
        // aligned.
        if (!key) continue;
        if (main) {
            if (text) DsMap_AddString(map, key, text);
            else DsMap_AddReal(map, key, real);
        } else {
            adds.push_back({text ? StagedCommand::ADD_STRING : StagedCommand::ADD_REAL, map, key, text ? text : "", real});
        }
    }
    va_end(list);
    if (!main) {
        // The new map and its entries go in under one lock, creation first, so a pump sees them
        // all together and no other thread's command falls between them.
        std::lock_guard<std::mutex> lock(s_StageLock);
        s_Staged.push_back({StagedCommand::NEW_MAP, map, {}, {}, 0, false});
        for (auto& add : adds) s_Staged.push_back(std::move(add));
    }
    return map;
}

extern "C" void Callback_AddReal(int32_t map, const char* key, double value)
{
    if (!key) return;
    if (OnMainThread() && map < kStagedBase) {
        DsMap_AddReal(map, key, value);
        return;
    }
    Stage({StagedCommand::ADD_REAL, map, key, {}, value});
}

// A null key drops the call, while a null text is stored as the empty string.
extern "C" void Callback_AddString(int32_t map, const char* key, const char* text)
{
    if (!key) return;
    if (OnMainThread() && map < kStagedBase) {
        DsMap_AddString(map, key, text ? text : "");
        return;
    }
    Stage({StagedCommand::ADD_STRING, map, key, text ? text : ""});
}

void Refuse(const char* name, const std::string& why)
{
    g_TraceConsole->Output("External library \"%s\" refused: %s\n", name ? name : "", why.c_str());
}

}  // namespace

// Tests on the text of the name come first, then those that touch the disk. For example
// "libs\foo.DLL" becomes "libs/foo.DLL", then "libs/foo.so", and is looked up under the game's
// folder. An empty result means refused.
std::string External_ResolveLibrary(const char* name, std::string* why)
{
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return std::string();
    };
    if (!name || !*name) return fail("no name");
    std::string relative = name;
    // Done before the tests below, which know just the forward slash as a separator.
    for (char& c : relative)
        if (c == '\\') c = '/';
    if (relative[0] == '/' || (relative.size() > 1 && relative[1] == ':')) return fail("an absolute path");
    if (HasDotDot(relative)) return fail("a \"..\" component");
    if (relative.size() > 4 && strcasecmp(relative.c_str() + relative.size() - 4, ".dll") == 0)
        relative.replace(relative.size() - 4, 4, ".so");
    if (g_PlayerRun) return fail("a game started by another game runs no native code");
    // A file of this name in the save area refuses the call even when the bundle has one too.
    if (LoadSave_SaveFileExists(relative.c_str())) return fail("a file of the save area");
    std::string bundle = RealPath(Platform_GetGameDirectory());
    if (bundle.empty()) return fail("the game's folder is unknown");
    std::string path = RealPath(bundle + "/" + relative);
    if (path.empty()) return fail("no such file in the game's folder");
    // The path has its links resolved by now, so this compares where the file really is and not
    // where its name points.
    if (!Inside(path, bundle)) return fail("a link out of the game's folder");
    std::string save = Platform_GetSavePrePend().empty() ? std::string() : RealPath(Platform_GetSavePrePend());
    if (!save.empty() && Inside(path, save)) return fail("a file of the save area");
    struct stat st;
    // A folder would have passed every test so far; dlopen needs a plain file.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("not a regular file");
    return path;
}

// Each success appends a record, so indexes stay valid until External_Reset, and defining the same
// function twice gives two of them.
int32_t External_Define(const char* library, const char* function, int32_t callType, int32_t argCount,
                        const bool* stringArgs, bool stringResult)
{
    (void)callType;
    if (!function || argCount < 0 || argCount > EXTERNAL_MAX_ARGS) return -1;
    // Past four arguments only reals are taken, wherever the text would stand.
    for (int32_t i = 0; argCount > 4 && i < argCount; ++i)
        if (stringArgs && stringArgs[i]) return -1;
    std::string why;
    std::string path = External_ResolveLibrary(library, &why);
    if (path.empty()) {
        Refuse(library, why);
        return -1;
    }
    void* module = nullptr;
    // Newest first, because records of a freed library stay in the list with a null module. If the
    // latest one for the path was freed as well, module stays null and the library is opened
    // again.
    for (auto it = s_Functions.rbegin(); it != s_Functions.rend(); ++it)
        if ((*it)->path == path) {
            module = (*it)->module;
            break;
        }
    // A library opened here and left without a record is closed again: its reference would
    // outlive every External_Free.
    bool opened = !module;
    if (!module) {
        // RTLD_NOW makes an unresolved symbol fail here instead of at the first call; RTLD_LOCAL
        // keeps the library's symbols out of the lookup of others.
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* error = dlerror();
            g_TraceConsole->Output("dlopen failed with error %s\n", error ? error : "(unknown)");
            return -1;
        }
    }
    auto record = std::make_unique<ExternalFunction>();
    record->path = path;
    record->module = module;
    record->name = function;
    record->entry = dlsym(module, function);
    if (!record->entry) {
        int bytes = 0;
        // Four bytes for a text and eight for a real: "f" with one text and one real is looked up
        // as "_f@12".
        for (int32_t i = 0; i < argCount; ++i) bytes += stringArgs && stringArgs[i] ? 4 : 8;
        char decorated[512];
        snprintf(decorated, sizeof decorated, "_%s@%d", function, bytes);
        record->entry = dlsym(module, decorated);
        record->decorated = true;
    }
    if (!record->entry) {
        if (opened) dlclose(module);
        return -1;
    }
    record->argCount = argCount;
    for (int32_t i = 0; i < argCount; ++i) {
        record->stringArgs[i] = stringArgs && stringArgs[i];
        record->types[i] = record->stringArgs[i] ? &ffi_type_pointer : &ffi_type_double;
    }
    record->stringResult = stringResult;
    if (ffi_prep_cif(&record->cif, FFI_DEFAULT_ABI, unsigned(argCount), stringResult ? &ffi_type_pointer : &ffi_type_double,
                     record->types) != FFI_OK) {
        if (opened) dlclose(module);
        return -1;
    }
    int32_t index = int32_t(s_Functions.size());
    // Taken out now because the move on the next line leaves record null.
    void* entry = record->entry;
    s_Functions.push_back(std::move(record));
    // Any function whose name contains this word is called as soon as it is defined, with the four
    // callbacks in this fixed order.
    if (strstr(function, "RegisterCallbacks")) {
        using Register = void (*)(void*, void*, void*, void*);
        reinterpret_cast<Register>(entry)(reinterpret_cast<void*>(Callback_PostEvent),
                                          reinterpret_cast<void*>(Callback_MapFromPairs),
                                          reinterpret_cast<void*>(Callback_AddReal),
                                          reinterpret_cast<void*>(Callback_AddString));
    }
    return index;
}

// The result starts as real 0, and each early return leaves it so: an unknown index, a count that
// differs from the definition, or a freed library.
void External_Call(int32_t index, int32_t count, RValue* args, RValue& result)
{
    Value_SetReal(result, 0);
    if (index < 0 || size_t(index) >= s_Functions.size()) return;
    ExternalFunction& f = *s_Functions[size_t(index)];
    if (count != f.argCount || !f.module) return;
    double reals[EXTERNAL_MAX_ARGS];
    const void* pointers[EXTERNAL_MAX_ARGS];
    // libffi takes the address of each argument, so values points into reals or pointers, which
    // must live until ffi_call returns.
    void* values[EXTERNAL_MAX_ARGS];
    for (int32_t i = 0; i < count; ++i) {
        // The declared kind picks the list; the value's own kind is not compared with it.
        reals[i] = args[i].real;
        uint32_t kind = Value_Kind(args[i]);
        // An argument that is neither a string nor a pointer reaches a text parameter as null.
        pointers[i] = kind == VALUE_STRING ? Value_GetCString(args[i]) : kind == VALUE_PTR ? args[i].ptr : nullptr;
        values[i] = f.stringArgs[i] ? static_cast<void*>(&pointers[i]) : static_cast<void*>(&reals[i]);
    }
    if (g_CommandLine.ext) return;
    if (f.stringResult) {
        const char* text = nullptr;
        ffi_call(&f.cif, FFI_FN(f.entry), &text, values);
        Value_SetString(result, text);
    } else {
        double real = 0;
        ffi_call(&f.cif, FFI_FN(f.entry), &real, values);
        Value_SetReal(result, real);
    }
}

// Expects the resolved path, as External_ResolveLibrary returns it. The records keep their places
// so that other indexes do not shift; the null module is what makes later calls do nothing.
void External_Free(const char* library)
{
    if (!library) return;
    bool closed = false;
    for (auto& f : s_Functions) {
        if (f->path != library || !f->module) continue;
        // The matching records share one reference, so a second dlclose would give back one that
        // was never taken.
        if (!closed) dlclose(f->module);
        closed = true;
        f->module = nullptr;
    }
}

int32_t External_Count() { return int32_t(s_Functions.size()); }

bool External_IsDecorated(int32_t index)
{
    return index >= 0 && size_t(index) < s_Functions.size() && s_Functions[size_t(index)]->decorated;
}

// Indexes start again at 0. The handles are forgotten too, so defining from the same library again
// goes through dlopen.
void External_Reset() { s_Functions.clear(); }

// Must run on the main thread. The queue is swapped out under the lock and replayed without it, so
// library threads wait just for the swap, and what they stage meanwhile is left for the next pass.
void External_PumpStaged()
{
    std::vector<StagedCommand> commands;
    {
        std::lock_guard<std::mutex> lock(s_StageLock);
        commands.swap(s_Staged);
    }
    // A plain index stands for itself, which lets a library thread fill a map made on the main
    // thread. A staged id without an entry gives -1, and its command is dropped.
    auto real = [&](int32_t map) {
        auto it = s_StagedMaps.find(map);
        return it != s_StagedMaps.end() ? it->second : map >= kStagedBase ? -1 : map;
    };
    for (const StagedCommand& c : commands) {
        int32_t map = real(c.map);
        switch (c.kind) {
        case StagedCommand::NEW_MAP: s_StagedMaps[c.map] = DsMap_Create(); break;
        case StagedCommand::ADD_REAL: if (map >= 0) DsMap_AddReal(map, c.key.c_str(), c.real); break;
        case StagedCommand::ADD_STRING: if (map >= 0) DsMap_AddString(map, c.key.c_str(), c.text.c_str()); break;
        case StagedCommand::POST:
            if (map >= 0) Async_PostEvent(map, int32_t(c.real));
            // After the post the id is unknown, so later additions to it are dropped. For a plain
            // index there is nothing to erase.
            s_StagedMaps.erase(c.map);
            break;
        }
    }
}
