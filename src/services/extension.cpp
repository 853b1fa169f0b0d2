// Extension packages: the chunk reader, binding before the game starts, lookup, dispatch by id
// and the per-file initialisation and finalisation functions.
#include "services/extension.h"
#include <algorithm>
#include <cstring>
#include "core/builtins.h"
#include "core/scripts.h"
#include "services/external.h"
#include "world/error_report.h"
#include "world/game_data_reader.h"
#include "world/instance.h"

namespace {

// Turns an extension chunk into a tree of packages, files and functions, and runs those functions
// by id. Extension_Load builds the tree; Extension_Prepare then flattens it into two tables
// indexed by function id, which Extension_CallFunction reads without walking the tree. Prepare
// must follow each load, since until then the id tables are empty and a call answers false. Lookup
// by name and the initialisation and finalisation calls still walk the tree, where a null slot
// stands for an absent package.
std::vector<std::unique_ptr<CExtensionPackage>> s_Packages;
// Indexed by function id: 0 a library function, 2 answered without a call.
std::vector<int32_t> s_DispatchKind;
// Kept the same size as s_DispatchKind, so one bounds check covers both; -1 marks an id with no
// library entry bound.
std::vector<int32_t> s_ExternalIndex;

// Records and texts may be named by many list entries; each copy is charged to the reader's
// allowance, so the table grows with the file and not with the product of its lists.
ExtText ReadText(GameDataReader& r, uint64_t at)
{
    uint32_t offset = r.U32(at);
    // Offset 0 means the text is absent, which stays distinct from a text that is present but
    // empty.
    if (offset == 0) return std::nullopt;
    const char* text = r.String(offset);
    return text && r.TakeText(text) ? ExtText(text) : std::nullopt;
}

// A signed count of offset words at `at`, checked to fit in the container; negative is none.
int32_t ReadCount(GameDataReader& r, uint64_t at)
{
    int32_t count = r.I32(at);
    if (count <= 0) return 0;
    return r.Check(at + 4, uint64_t(count) * 4) ? count : 0;
}

bool ReadFunction(GameDataReader& r, uint32_t record, CExtensionFunction& f)
{
    if (!r.Check(record, 24) || !r.TakeCopy(24)) return false;
    f.name = ReadText(r, record);
    f.id = r.I32(record + 4);
    f.callType = r.I32(record + 8);
    f.resultKind = r.I32(record + 12);
    f.externalName = ReadText(r, record + 16);
    f.argCount = r.I32(record + 20);
    // Extension_Prepare sizes its tables by the highest id, so this limit bounds them to 1048576
    // entries each. Negative ids pass here and are skipped when binding.
    if (f.id > EXTENSION_MAX_FUNCTION_ID)
        return r.Fail("function %s has id %d, above %d", f.name ? f.name->c_str() : "(unnamed)", f.id,
                      EXTENSION_MAX_FUNCTION_ID);
    // The whole declared list must fit in the file, but at most 16 kinds are kept and charged:
    // argCount 20 checks 80 bytes, charges 64, and stays 20. A count of -1 reads no kinds and
    // leaves the defaults.
    if (f.argCount > 0 && !r.Check(record + 24, uint64_t(f.argCount) * 4)) return false;
    if (f.argCount > 0 && !r.TakeCopy(uint64_t(std::min(f.argCount, 16)) * 4)) return false;
    for (int32_t k = 0; k < f.argCount && k < 16; ++k) f.SetArgKind(k, r.I32(record + 24 + uint64_t(k) * 4));
    return !r.Failed();
}

bool ReadFile(GameDataReader& r, uint32_t record, CExtensionFile& file)
{
    if (!r.Check(record, 20)) return false;
    file.fileName = ReadText(r, record);
    file.finalName = ReadText(r, record + 4);
    file.initName = ReadText(r, record + 8);
    file.kind = r.I32(record + 12);
    int32_t count = ReadCount(r, record + 16);
    if (!r.TakeCopy(20 + uint64_t(count) * 4)) return false;
    for (int32_t k = 0; k < count && !r.Failed(); ++k) {
        uint32_t offset = r.U32(record + 20 + uint64_t(k) * 4);
        // Stricter than the lists above it: a zero file offset leaves an empty file and a zero
        // package offset a null slot, while a zero function offset fails the load.
        if (offset == 0) return r.Fail("function record %d of a file has no offset", k);
        auto f = std::make_unique<CExtensionFunction>();
        if (!ReadFunction(r, offset, *f)) return false;
        file.functions.push_back(std::move(f));
    }
    return !r.Failed();
}

bool ReadPackage(GameDataReader& r, uint32_t record, CExtensionPackage& package)
{
    if (!r.Check(record, 16)) return false;
    package.name = ReadText(r, record);
    package.second = ReadText(r, record + 4);
    package.third = ReadText(r, record + 8);
    int32_t count = ReadCount(r, record + 12);
    if (!r.TakeCopy(16 + uint64_t(count) * 4)) return false;
    package.files.resize(size_t(count));
    for (int32_t j = 0; j < count && !r.Failed(); ++j) {
        package.files[size_t(j)] = std::make_unique<CExtensionFile>();
        uint32_t offset = r.U32(record + 16 + uint64_t(j) * 4);
        // With offset 0 the file keeps its defaults: kind 0, no names and no functions, so nothing
        // is bound or run for it.
        if (offset != 0 && !ReadFile(r, offset, *package.files[size_t(j)])) return false;
    }
    return !r.Failed();
}

bool Named(const ExtText& text, const char* name) { return text && name && *text == name; }

// The first function of that name in the package (over its files in order).
const CExtensionFunction* FindInPackage(const CExtensionPackage& package, const char* name)
{
    // The first match wins even if its id is negative, so callers that need a callable id must
    // test it.
    for (const auto& file : package.files)
        if (file)
            for (const auto& f : file->functions)
                if (Named(f->name, name)) return f.get();
    return nullptr;
}

// Walks packages and files in table order for both passes; finalisation is not reversed. The first
// failure ends the walk, leaving later files' functions unrun.
bool CallEach(bool init)
{
    for (const auto& package : s_Packages) {
        if (!package) continue;
        for (const auto& file : package->files) {
            if (!file) continue;
            const ExtText& name = init ? file->initName : file->finalName;
            if (!name || name->empty()) continue;
            // Serves as both self and other for the script, and is deleted below before a failure
            // can return.
            CInstance* temporary = new CInstance(0, 0, 0, 0, false);
            RValue result = Value_Real(0);
            // A script takes precedence over an extension function of the same name.
            int32_t script = Script_Find(name->c_str());
            bool ok = true;
            if (script >= 0) {
                // An error already shown counts as failure even if the script reports success; the
                // general message appears only when nothing else was shown.
                ok = Script_Execute(script, temporary, temporary, 0, &result, nullptr) && !g_ErrorShown;
                if (!ok && !g_ErrorShown) Error_Show("The extension's script did not run.", true);
            } else if (const CExtensionFunction* f = FindInPackage(*package, name->c_str())) {
                Extension_CallFunction(f->id, 0, nullptr, result);
            } else {
                std::string text = std::string(init ? "Could not locate initialization function "
                                                    : "Could not locate finalization function ") +
                                   *name;
                Error_Show(text.c_str(), true);
                ok = false;
            }
            Value_Release(result);
            delete temporary;
            if (!ok) return false;
        }
    }
    return true;
}

}  // namespace

bool Extension_Load(GameDataReader& r, uint64_t body, uint64_t length)
{
    // The id tables go too, so ids of the previous game cannot dispatch before the next
    // Extension_Prepare.
    s_Packages.clear();
    s_DispatchKind.clear();
    s_ExternalIndex.clear();
    // Also keeps the unsigned length - 4 below from wrapping round.
    if (length < 4) return r.Fail("the chunk is shorter than its package count");
    if (!r.Check(body, 4)) return false;
    uint32_t count = r.U32(body);
    // The offset list must fit both the chunk and the container: a length of 20 leaves 16 bytes,
    // room for 4 packages. The product is taken in 64 bits so a huge count cannot wrap.
    if (uint64_t(count) * 4 > length - 4 || !r.Check(body + 4, uint64_t(count) * 4))
        return r.Fail("%u packages run past the end of the chunk", count);
    s_Packages.resize(count);
    for (uint32_t i = 0; i < count && !r.Failed(); ++i) {
        uint32_t offset = r.U32(body + 4 + uint64_t(i) * 4);
        if (offset == 0) continue;
        s_Packages[i] = std::make_unique<CExtensionPackage>();
        if (!ReadPackage(r, offset, *s_Packages[i])) break;
    }
    // A failed load leaves no partly read packages behind.
    if (r.Failed()) s_Packages.clear();
    return !r.Failed();
}

bool Extension_Prepare()
{
    // Emptying the slot keeps the other packages' positions. It comes before the id scan so
    // dropped packages neither enlarge the tables nor get bound.
    for (auto& package : s_Packages)
        if (package && Named(package->name, "Zelto")) package.reset();
    int32_t highest = 0;
    for (const auto& package : s_Packages)
        if (package)
            for (const auto& file : package->files)
                if (file)
                    for (const auto& f : file->functions) highest = std::max(highest, f->id);
    // Highest ids 3 and 7 give 8 entries; with no packages there is still one. Unclaimed ids keep
    // kind 0 and index -1, so calling them succeeds without doing anything.
    s_DispatchKind.assign(size_t(highest) + 1, 0);
    s_ExternalIndex.assign(size_t(highest) + 1, -1);
    for (const auto& package : s_Packages) {
        if (!package) continue;
        for (const auto& file : package->files) {
            if (!file) continue;
            for (const auto& f : file->functions) {
                if (f->id < 0) continue;
                if (file->kind == 1) {
                    // Only 16 kinds are stored, and ArgKind answers 2 beyond them, so the
                    // seventeenth flag stays false.
                    bool strings[17] = {};
                    for (int k = 0; k < 17; ++k) strings[k] = f->ArgKind(k) == 1;
                    // The library is named relative to the game's folder and loads only from there.
                    int32_t index = External_Define(file->fileName ? file->fileName->c_str() : nullptr,
                                                    f->externalName ? f->externalName->c_str() : "", f->callType != 12,
                                                    f->argCount, strings, f->resultKind == 1);
                    s_ExternalIndex[size_t(f->id)] = index;
                    // Written although 0 is the default: if two functions share an id the later
                    // one wins, and the earlier may have set 2.
                    s_DispatchKind[size_t(f->id)] = 0;
                } else if (file->kind == 4) {
                    s_DispatchKind[size_t(f->id)] = 2;
                }
            }
        }
    }
    return true;
}

int Extension_FindFunction(const char* name)
{
    if (!name) return -1;
    for (const auto& package : s_Packages) {
        if (!package) continue;
        const CExtensionFunction* f = FindInPackage(*package, name);
        // A negative id hides later functions of that name in the same package, but the search
        // goes on to the next package.
        if (f && f->id >= 0) return f->id;
    }
    return -1;
}

bool Extension_CallFunction(int32_t id, int32_t argc, RValue* args, RValue& result)
{
    if (id < 0 || size_t(id) >= s_DispatchKind.size()) return false;
    switch (s_DispatchKind[size_t(id)]) {
    case 0:
        // For an unbound id result is left untouched and the call still answers true, so callers
        // should give result a value first, as CallEach does.
        if (s_ExternalIndex[size_t(id)] >= 0) External_Call(s_ExternalIndex[size_t(id)], argc, args, result);
        return true;
    case 2: return true;
    default: return false;
    }
}

bool Extension_CallInitFunctions() { return CallEach(true); }
bool Extension_CallFinalFunctions() { return CallEach(false); }

// This is the live table, not a copy: loading, preparing or clearing destroys packages a caller
// may still point to.
const std::vector<std::unique_ptr<CExtensionPackage>>& Extension_Packages() { return s_Packages; }

void Extension_IdInfo(int32_t id, int32_t* kind, int32_t* externalIndex)
{
    bool in = id >= 0 && size_t(id) < s_DispatchKind.size();
    *kind = in ? s_DispatchKind[size_t(id)] : -1;
    *externalIndex = in ? s_ExternalIndex[size_t(id)] : -1;
}

// Does not run the finalisation functions; Extension_CallFinalFunctions has to come first, while
// the packages still exist.
void Extension_Clear()
{
    s_Packages.clear();
    s_DispatchKind.clear();
    s_ExternalIndex.clear();
}
