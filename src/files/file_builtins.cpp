// The file family's built-ins: binary, text and single files, file and folder operations
// under the file-access policy, finding files, path texts, starting programs, the
// command-line parameters, environment variables and INI files.
#include <climits>
#include <memory>
#include <fcntl.h>
#include <unistd.h>
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/console.h"
#include "core/maths_builtins.h"
#include "core/memory.h"
#include "core/string_ops.h"
#include "core/utf8.h"
#include "files/file_access.h"
#include "files/file_system.h"
#include "files/ini_file.h"
#include "files/json_glue.h"
#include "files/text_files.h"
#include "platform/process.h"
#include "world/command_line.h"
#include "world/error_report.h"
#include "world/unzip.h"

namespace {

// Script-facing wrappers for files, folders, path texts, programs, INI, JSON and zip: they take
// arguments from an RValue array, call the engine's file helpers and put the answer in result.
// Names from scripts become real paths through the Path_Resolve* calls or helpers that take a
// name, and an empty resolved path means refused or not found, so the bodies here test for it
// before acting. The save area is looked at before the bundle where both can answer. Two pieces of
// state last between calls: the current file search and the one open script INI file, so their
// open, use and close functions depend on call order. The tables at the end tie script names to
// the functions, and File_RegisterBuiltins adds them in a fixed order.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)
// Declares locals on purpose instead of opening a block: pad has to live as long as the body,
// because a points at its arguments. Bodies read a and not args, so an index below n is covered
// even when the script passed fewer arguments. The two void casts keep bodies that use neither a
// nor result free of warnings.
#define ARGS(n) \
    ArgsAtLeast pad(args, argc, n); \
    RValue* a = pad.args; \
    (void)a; \
    (void)result

void SetReal(RValue& result, double v) { Value_SetReal(result, v); }
// Hands over the length as well, so the text's end is not left to the first 0 byte.
void SetText(RValue& result, const std::string& text) { Value_SetStringN(result, text.data(), text.size()); }
// "A string without text": the empty answer of the finders and readers.
void SetNoText(RValue& result) { Value_SetString(result, nullptr); }

// The one search in progress. Its next field is the index of the name handed out last, not of the
// one to come.
FindList s_find;
// The one INI file scripts can have open; null means none. Opening another goes through
// CloseScriptIni first, so pending changes are written before the object is replaced.
std::unique_ptr<CIniFile> s_scriptIni;

// Gives "" when getcwd fails, for instance because the working directory was deleted. Callers pass
// the temporary's c_str() straight on, which is valid only until that call returns.
std::string CurrentFolder()
{
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// A refused path arrives here as "" and counts as no folder. The test goes through Policy_Stat, so
// a link that leads out of its policy folder is not reported as a folder either.
bool IsFolder(const std::string& resolved)
{
    struct stat st;
    return !resolved.empty() && Policy_Stat(resolved, &st) && S_ISDIR(st.st_mode);
}

// ---- binary files ----
BUILTIN(F_FileBinOpen) { ARGS(2); SetReal(result, FileBin_Open(Arg_GetString(a, 0), Arg_GetInt32(a, 1))); }
BUILTIN(F_FileBinRewrite) { ARGS(1); FileBin_Rewrite(Arg_GetInt32(a, 0)); }
BUILTIN(F_FileBinClose) { ARGS(1); FileBin_Close(Arg_GetInt32(a, 0)); }
BUILTIN(F_FileBinPosition) { ARGS(1); SetReal(result, double(FileBin_Position(Arg_GetInt32(a, 0)))); }
BUILTIN(F_FileBinSize) { ARGS(1); SetReal(result, double(FileBin_Size(Arg_GetInt32(a, 0)))); }
// The offset is read in 64 bits, so a position past 2 GiB, such as 3000000000, is not cut to 32
// bits on the way.
BUILTIN(F_FileBinSeek) { ARGS(2); FileBin_Seek(Arg_GetInt32(a, 0), Arg_GetInt64(a, 1)); }
BUILTIN(F_FileBinReadByte) { ARGS(1); SetReal(result, FileBin_ReadByte(Arg_GetInt32(a, 0))); }
BUILTIN(F_FileBinWriteByte) { ARGS(2); FileBin_WriteByte(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1)); }

// ---- text files ----
BUILTIN(F_FileTextOpenFromString)
{
    ARGS(1);
    // Only a real string is accepted: a number is answered with -1 and a console line, and is not
    // converted to text and opened.
    if (Value_Kind(a[0]) != VALUE_STRING) {
        g_TraceConsole->Output("ERROR!!! :: wrong type for filename\n");
        SetReal(result, -1);
        return;
    }
    SetReal(result, FileText_OpenFromString(Arg_GetString(a, 0)));
}
BUILTIN(F_FileTextOpenRead) { ARGS(1); SetReal(result, FileText_OpenRead(Arg_GetString(a, 0))); }
BUILTIN(F_FileTextOpenWrite) { ARGS(1); SetReal(result, FileText_OpenWrite(Arg_GetString(a, 0))); }
BUILTIN(F_FileTextOpenAppend) { ARGS(1); SetReal(result, FileText_OpenAppend(Arg_GetString(a, 0))); }
BUILTIN(F_FileTextClose) { ARGS(1); FileText_Close(Arg_GetInt32(a, 0)); }
BUILTIN(F_FileTextReadString) { ARGS(1); SetText(result, FileText_ReadString(Arg_GetInt32(a, 0))); }
BUILTIN(F_FileTextReadReal) { ARGS(1); SetReal(result, FileText_ReadReal(Arg_GetInt32(a, 0))); }
BUILTIN(F_FileTextReadln) { ARGS(1); SetText(result, FileText_ReadLine(Arg_GetInt32(a, 0))); }
BUILTIN(F_FileTextEof) { ARGS(1); SetReal(result, FileText_Eof(Arg_GetInt32(a, 0)) ? 1 : 0); }
BUILTIN(F_FileTextEoln) { ARGS(1); SetReal(result, FileText_Eoln(Arg_GetInt32(a, 0)) ? 1 : 0); }
BUILTIN(F_FileTextWriteString) { ARGS(2); FileText_WriteString(Arg_GetInt32(a, 0), Arg_GetString(a, 1)); }
BUILTIN(F_FileTextWriteReal) { ARGS(2); FileText_WriteReal(Arg_GetInt32(a, 0), Arg_GetReal(a, 1)); }
BUILTIN(F_FileTextWriteln) { ARGS(1); FileText_WriteLine(Arg_GetInt32(a, 0)); }

// ---- the single file ----
BUILTIN(F_FileOpenRead) { ARGS(1); FileSingle_OpenRead(Arg_GetString(a, 0)); }
BUILTIN(F_FileOpenWrite) { ARGS(1); FileSingle_OpenWrite(Arg_GetString(a, 0)); }
BUILTIN(F_FileOpenAppend) { ARGS(1); FileSingle_OpenAppend(Arg_GetString(a, 0)); }
// This group takes no file id: the FileSingle_* calls work on a single current file, unlike the
// file_text_* functions above.
BUILTIN(F_FileClose) { ARGS(0); FileSingle_Close(); }
BUILTIN(F_FileReadString) { ARGS(0); SetText(result, FileSingle_ReadString()); }
BUILTIN(F_FileReadReal) { ARGS(0); SetReal(result, FileSingle_ReadReal()); }
BUILTIN(F_FileReadln) { ARGS(0); SetText(result, FileSingle_ReadLine()); }
BUILTIN(F_FileEof) { ARGS(0); SetReal(result, FileSingle_Eof() ? 1 : 0); }
BUILTIN(F_FileWriteString) { ARGS(1); FileSingle_WriteString(Arg_GetString(a, 0)); }
BUILTIN(F_FileWriteReal) { ARGS(1); FileSingle_WriteReal(Arg_GetReal(a, 0)); }
BUILTIN(F_FileWriteln) { ARGS(0); FileSingle_WriteLine(); }

// ---- files and folders ----
BUILTIN(F_FileExists)
{
    ARGS(1);
    const char* name = Arg_GetString(a, 0);
    // Either place is enough, and the bundle is asked only when the save area has no such file.
    SetReal(result, LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name) ? 1 : 0);
}

BUILTIN(F_FileDelete)
{
    ARGS(1);
    const char* name = Arg_GetString(a, 0);
    SetReal(result, 0);
    // Only a file in the save area can go. A name that exists just in the bundle leaves the answer
    // at 0, and after a successful delete a bundle file of the same name becomes visible to
    // file_exists again.
    if (LoadSave_SaveFileExists(name)) SetReal(result, LoadSave_DeleteFile(name) ? 1 : 0);
}

BUILTIN(F_FileRename)
{
    ARGS(2);
    const char* from = Arg_GetString(a, 0);
    SetReal(result, 0);
    // Same rule as for deleting: a file that is only in the bundle cannot be renamed, and the
    // answer stays 0.
    if (!LoadSave_SaveFileExists(from)) return;
    // A new name that ends in a separator names a folder: no file is put in its place.
    const char* to = Arg_GetString(a, 1);
    std::string source = Path_ResolveWrite(from), target = Path_ResolveWrite(to);
    // The separator test needs the name as the script gave it, because resolving "slot1/" drops
    // the final "/" and would make it look like a file name.
    SetReal(result, !target.empty() && !Path_NamesFolder(to) && Policy_Rename(source, target) ? 1 : 0);
}

// Answers 0 for success and -1 for failure, unlike the 1 and 0 of the functions around it. The
// whole source is held in memory before the target is touched, so copying a file onto itself does
// not lose its contents.
BUILTIN(F_FileCopy)
{
    ARGS(2);
    const char* from = Arg_GetString(a, 0);
    SetReal(result, -1);
    int64_t size = 0;
    std::string source = Path_ResolveExisting(from);
    uint8_t* bytes = source.empty() ? nullptr : LoadSave_ReadFile(source, &size);
    // Null means the source did not open. An empty file still gives a block with size 0, so it
    // passes this test and is copied as an empty file.
    if (!bytes) {
        g_TraceConsole->Output("Unable to open source file %s\n", from ? from : "");
        return;
    }
    const char* to = Arg_GetString(a, 1);
    std::string target = Path_ResolveWrite(to);
    bool written = !target.empty() && !Path_NamesFolder(to) && LoadSave_WriteResolved(target, bytes, size);
    // Released before the outcome is tested, so the failure return below needs no release of its
    // own.
    MemFree(bytes);
    if (!written) {
        g_TraceConsole->Output("Unable to open destination file %s\n", target.c_str());
        return;
    }
    SetReal(result, 0);
}

BUILTIN(F_DirectoryExists)
{
    ARGS(1);
    const char* name = Arg_GetString(a, 0);
    SetReal(result, IsFolder(Path_ResolveWrite(name)) || IsFolder(Path_ResolveRead(name)) ? 1 : 0);
}

BUILTIN(F_DirectoryCreate)
{
    ARGS(1);
    std::string folder = Path_ResolveWrite(Arg_GetString(a, 0));
    // A folder that is already there also answers 1, since File_CreateDirectories reports whether
    // it exists afterwards.
    SetReal(result, !folder.empty() && File_CreateDirectories(folder) ? 1 : 0);
}

BUILTIN(F_DirectoryDestroy)
{
    ARGS(1);
    std::string folder = Path_ResolveWrite(Arg_GetString(a, 0));
    // Only the write path is removed, so a bundle folder of the same name stays. A refused name
    // does nothing, and the script gets no success or failure value.
    if (!folder.empty()) Policy_RemoveTree(folder);
}

// ---- finding files ----
BUILTIN(F_FileFindFirst)
{
    ARGS(2);
    const char* mask = Arg_GetString(a, 0);
    // Has to come before collecting: FileFind_Collect adds to the names already in the list and
    // skips those it finds there, so leftovers of an earlier search would be returned again and
    // next would start in the wrong place.
    s_find = FindList{};
    // The save area's mask goes first, so its names lead the list and a bundle file of the same
    // name is left out. With a.txt in the save area and a.txt and b.txt in the bundle, the script
    // sees a.txt, then b.txt. Attributes of 0 take every matching file but no folders; adding the
    // directory bit brings in folders as well.
    FileFind_Collect(s_find, Path_ResolveWrite(mask), Path_ResolveRead(mask), Arg_GetInt32(a, 1));
    s_find.active = !s_find.names.empty();
    if (s_find.active) SetText(result, s_find.names[0]);
    else SetNoText(result);
}

BUILTIN(F_FileFindNext)
{
    ARGS(0);
    // Moves on before reading, as file_find_first already gave out index 0. With three names, two
    // calls return indexes 1 and 2; the third finds 2 + 1 < 3 false and gives no text, and next
    // stays put, so further calls answer the same.
    if (s_find.active && s_find.next + 1 < s_find.names.size()) SetText(result, s_find.names[++s_find.next]);
    else SetNoText(result);
}

BUILTIN(F_FileFindClose)
{
    ARGS(0);
    s_find = FindList{};
}

BUILTIN(F_FileAttributes)
{
    ARGS(2);
    const char* name = Arg_GetString(a, 0);
    std::string save = Path_ResolveWrite(name);
    struct stat st;
    // st serves only to learn whether the save-area entry exists; otherwise the read path is used,
    // whether or not anything is there.
    std::string path = !save.empty() && Policy_Stat(save, &st) ? save : Path_ResolveRead(name);
    // 0 is the answer for a refused or missing name and also for an ordinary writable file whose
    // name does not start with a dot, so it does not prove that the file is absent.
    SetReal(result, path.empty() ? 0 : File_GetAttributes(path));
}

// ---- path texts ----
BUILTIN(F_FilenameName) { ARGS(1); SetText(result, File_ExtractName(Arg_GetString(a, 0))); }

// The folder of a path; a bare name is looked up (save area, then bundle) for its folder.
bool FolderOf(const char* path, std::string* folder)
{
    *folder = File_ExtractDirectory(path);
    // Text with a usable folder part is answered without touching the disk: "saves/a.txt" gives
    // "saves" even if no such file exists. A path whose only separator is its first character,
    // such as "/a.txt", yields an empty folder and goes on to the lookup.
    if (!folder->empty()) return true;
    std::string found = Path_ResolveExisting(path);
    // Callers turn false into an empty text, which keeps filename_path from answering a lone "/"
    // for an unknown bare name.
    if (found.empty()) return false;
    *folder = File_ExtractDirectory(found.c_str());
    return true;
}

BUILTIN(F_FilenamePath)
{
    ARGS(1);
    const char* path = Arg_GetString(a, 0);
    // Checked before FolderOf, which reads an empty folder as a reason to look the name up.
    if (!path) {
        Error_Report("null string passed to filename_path", true);
        return;
    }
    std::string folder;
    // The separator added is "/" whichever kind the path used: both "saves/a.txt" and
    // "saves\a.txt" give "saves/".
    SetText(result, FolderOf(path, &folder) ? folder + "/" : std::string());
}

BUILTIN(F_FilenameDir)
{
    ARGS(1);
    const char* path = Arg_GetString(a, 0);
    if (!path) {
        Error_Report("null string passed to filename_dir", true);
        return;
    }
    std::string folder;
    SetText(result, FolderOf(path, &folder) ? folder : std::string());
}

BUILTIN(F_FilenameDrive) { ARGS(1); SetText(result, File_ExtractDrive(Arg_GetString(a, 0))); }
BUILTIN(F_FilenameExt) { ARGS(1); SetText(result, File_ExtractExtension(Arg_GetString(a, 0))); }

BUILTIN(F_FilenameChangeExt)
{
    ARGS(2);
    const char* path = Arg_GetString(a, 0);
    const char* ext = Arg_GetString(a, 1);
    std::string text = path ? path : "", extension = ext ? ext : "";
    size_t dot = text.rfind('.');
    // Only the last dot counts and the extension is joined as given: "a.b.txt" with ".bak" becomes
    // "a.b.bak", and an empty extension turns "a.txt" into "a". Without a dot one is supplied if
    // needed, so "save" with "dat" or with ".dat" becomes "save.dat", while an empty extension
    // adds nothing.
    if (dot != std::string::npos) text = text.substr(0, dot) + extension;
    else text += (!extension.empty() && extension[0] != '.' ? "." : "") + extension;
    SetText(result, text);
}

// ---- programs and the environment ----
BUILTIN(F_ExecuteProgram)
{
    ARGS(3);
    const char* program = Arg_GetString(a, 0);
    bool ok = Process_Run(program, Arg_GetString(a, 1), CurrentFolder().c_str(), Arg_GetBool(a, 2));
    if (!ok) g_TraceConsole->Output("Cannot execute %s\n", program ? program : "");
    SetReal(result, ok ? 0 : -1);
}

BUILTIN(F_ExecuteShell)
{
    ARGS(2);
    const char* file = Arg_GetString(a, 0);
    SetReal(result, 0);
    // A null or empty name starts nothing and keeps the 0 set above; only a failed start answers
    // -1.
    if (!file || !file[0]) return;
    if (!Shell_Execute(file, Arg_GetString(a, 1), CurrentFolder().c_str())) {
        g_TraceConsole->Output("Cannot execute %s\n", file);
        SetReal(result, -1);
    }
}

BUILTIN(F_ParameterCount) { ARGS(0); SetReal(result, double(g_ParameterList.size())); }

BUILTIN(F_ParameterString)
{
    ARGS(1);
    // In 64 bits: an index past 32 bits names no parameter instead of wrapping round onto one.
    int64_t index = Arg_GetInt64(a, 0);
    // The sign is tested first, because -1 turned into an unsigned value would be huge. An index
    // equal to the count is already out of range.
    if (index >= 0 && uint64_t(index) < g_ParameterList.size()) SetText(result, g_ParameterList[size_t(index)]);
    else SetNoText(result);
}

BUILTIN(F_EnvironmentGetVariable)
{
    ARGS(1);
    char* value = Env_GetVariable(Arg_GetString(a, 0));
    // A null value becomes "no text", so a missing variable stays apart from one that is set but
    // empty.
    if (value) Value_SetString(result, value);
    else SetNoText(result);
    // The block belongs to this function, and result has to be set from it before it is released.
    MemFree(value);
}

// ---- INI files ----
void CloseScriptIni()
{
    // Writes only when something changed, so opening another INI after mere reading leaves the
    // file on disk alone.
    if (s_scriptIni && s_scriptIni->Modified()) s_scriptIni->WriteBack();
    s_scriptIni.reset();
}

CIniFile* ScriptIni(const char* error)
{
    // The error is reported and control comes back with null, so each caller has to cope with
    // having no INI: reads fall back to the script's default, tests answer 0, and writes and
    // deletes do nothing.
    if (!s_scriptIni) Error_Report(error, false);
    return s_scriptIni.get();
}

constexpr const char* kIniReadError = "Trying to read from undefined INI file";
constexpr const char* kIniChangeError = "Trying to change undefined INI file";

BUILTIN(F_IniOpenFromString)
{
    ARGS(1);
    // The earlier INI is written and dropped first; nothing of it carries over into the one read
    // from the string.
    CloseScriptIni();
    s_scriptIni = std::make_unique<CIniFile>();
    s_scriptIni->OpenFromString(Arg_GetString(a, 0));
}

BUILTIN(F_IniOpen)
{
    ARGS(1);
    const char* name = Arg_GetString(a, 0);
    // Returns before anything is closed, so a null name leaves the current INI open with its
    // changes.
    if (!name) return;
    // Must come before the new file is opened: when a script reopens the same name, the pending
    // changes have to be on disk before it is read again.
    CloseScriptIni();
    s_scriptIni = std::make_unique<CIniFile>(name, false);
}

BUILTIN(F_IniClose)
{
    ARGS(0);
    if (!s_scriptIni) {
        SetNoText(result);
        return;
    }
    // WriteBack is called even when nothing changed, unlike in CloseScriptIni, because its text is
    // what ini_close returns. The object is dropped only after that text has been stored.
    SetText(result, s_scriptIni->WriteBack());
    s_scriptIni.reset();
}

BUILTIN(F_IniReadString)
{
    ARGS(3);
    CIniFile* ini = ScriptIni(kIniReadError);
    // Passing null as the default makes a missing key distinguishable from an empty value: "" is
    // returned as it is, and only null leads to the script's default.
    const char* value = ini ? ini->ReadString(Arg_GetString(a, 0), Arg_GetString(a, 1), nullptr) : nullptr;
    if (value) {
        Value_SetString(result, value);
        return;
    }
    // The default may be of any kind and is turned into text, so this function always works with a
    // string; the converted block is released once result is set.
    char* text = Value_ToString(a[2]);
    Value_SetString(result, text);
    MemFree(text);
}

BUILTIN(F_IniReadReal)
{
    ARGS(3);
    CIniFile* ini = ScriptIni(kIniReadError);
    const char* value = ini ? ini->ReadString(Arg_GetString(a, 0), Arg_GetString(a, 1), nullptr) : nullptr;
    // The default applies only to a missing key or no open INI. A value that is present goes
    // through strtod, which reads a leading number: "12abc" gives 12 and "abc" gives 0, not the
    // default.
    SetReal(result, value ? strtod(value, nullptr) : Arg_GetReal(a, 2));
}

BUILTIN(F_IniWriteString)
{
    ARGS(3);
    if (CIniFile* ini = ScriptIni(kIniReadError)) ini->WriteString(Arg_GetString(a, 0), Arg_GetString(a, 1), Arg_GetString(a, 2));
}

BUILTIN(F_IniWriteReal)
{
    ARGS(3);
    CIniFile* ini = ScriptIni(kIniReadError);
    if (!ini) return;
    // Large enough for any double: the longest "%f" text has a sign, 309 digits, a point and six
    // decimals, 317 characters and the final 0 byte.
    char text[400];
    // Six decimals are kept, so 0.1234567 is stored as "0.123457" and 0.0000001 as "0.000000".
    snprintf(text, sizeof text, "%f", Arg_GetReal(a, 2));
    ini->WriteString(Arg_GetString(a, 0), Arg_GetString(a, 1), text);
}

BUILTIN(F_IniKeyExists)
{
    ARGS(2);
    CIniFile* ini = ScriptIni(kIniReadError);
    // With no INI open the error is reported and the answer is 0, the same as for a missing key.
    SetReal(result, ini && ini->FindKey(Arg_GetString(a, 0), Arg_GetString(a, 1)) ? 1 : 0);
}

BUILTIN(F_IniSectionExists)
{
    ARGS(1);
    CIniFile* ini = ScriptIni(kIniReadError);
    SetReal(result, ini && ini->FindSection(Arg_GetString(a, 0)) ? 1 : 0);
}

BUILTIN(F_IniKeyDelete)
{
    ARGS(2);
    if (CIniFile* ini = ScriptIni(kIniChangeError)) ini->DeleteKey(Arg_GetString(a, 0), Arg_GetString(a, 1));
}

BUILTIN(F_IniSectionDelete)
{
    ARGS(1);
    if (CIniFile* ini = ScriptIni(kIniChangeError)) ini->DeleteSection(Arg_GetString(a, 0));
}

// ---- JSON and zip files ----
BUILTIN(F_JsonEncode)
{
    ARGS(1);
    std::string text;
    if (Json_EncodeMap(Arg_GetInt32(a, 0), &text)) SetText(result, text);
    else SetNoText(result);
}

BUILTIN(F_JsonDecode) { ARGS(1); SetReal(result, Json_DecodeValue(a[0])); }

BUILTIN(F_ZipUnzip)
{
    ARGS(2);
    const char* zip = Arg_GetString(a, 0);
    std::string archive = Path_ResolveExisting(zip);
    // When no such file is found the write path stands in, so an absent archive still has a path
    // to pass on, and archive stays empty only if that is refused too.
    if (archive.empty()) archive = Path_ResolveWrite(zip);
    std::string folder = Path_ResolveWrite(Arg_GetString(a, 1));
    // The target is made if needed and then held as a descriptor, so unpacking refers to this very
    // folder and not to a path looked up again. O_PATH is enough to name a folder for later *at
    // calls. The archive is opened only once the folder is held, with O_NONBLOCK because opening a
    // named pipe for reading would otherwise wait for a writer.
    int folderFd = !folder.empty() && File_CreateDirectories(folder) ? Policy_Open(folder, O_PATH | O_DIRECTORY) : -1;
    // The archive is opened confined too: a link in its place that leads out is not read.
    int archiveFd = !archive.empty() && folderFd >= 0 ? Policy_Open(archive, O_RDONLY | O_NONBLOCK) : -1;
    // A refused archive name or a folder that could not be opened answers 0 without calling the
    // unpacker. An archive that merely failed to open still reaches it, as descriptor -1.
    SetReal(result, archive.empty() || folderFd < 0 ? 0 : Command_UnzipFd(archiveFd, archive.c_str(), folderFd));
    if (folderFd >= 0) close(folderFd);
}

// The family's rows in its one fixed order. The http_* rows come between the INI rows and
// json_encode, so the table is registered in two halves around them.
const BuiltinRow kFileRows[] = {
    {"file_bin_open", F_FileBinOpen, 2, false},
    {"file_bin_rewrite", F_FileBinRewrite, 1, false},
    {"file_bin_close", F_FileBinClose, 1, false},
    {"file_bin_position", F_FileBinPosition, 1, false},
    {"file_bin_size", F_FileBinSize, 1, false},
    {"file_bin_seek", F_FileBinSeek, 2, false},
    {"file_bin_read_byte", F_FileBinReadByte, 1, false},
    {"file_bin_write_byte", F_FileBinWriteByte, 2, false},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1, false},
    {"file_text_open_read", F_FileTextOpenRead, 1, false},
    {"file_text_open_write", F_FileTextOpenWrite, 1, false},
    {"file_text_open_append", F_FileTextOpenAppend, 1, false},
    {"file_text_close", F_FileTextClose, 1, false},
    {"file_text_read_string", F_FileTextReadString, 1, false},
    {"file_text_read_real", F_FileTextReadReal, 1, false},
    {"file_text_readln", F_FileTextReadln, 1, false},
    {"file_text_eof", F_FileTextEof, 1, false},
    {"file_text_eoln", F_FileTextEoln, 1, false},
    {"file_text_write_string", F_FileTextWriteString, 2, false},
    {"file_text_write_real", F_FileTextWriteReal, 2, false},
    {"file_text_writeln", F_FileTextWriteln, 1, false},
    {"file_open_read", F_FileOpenRead, 1, false},
    {"file_open_write", F_FileOpenWrite, 1, false},
    {"file_open_append", F_FileOpenAppend, 1, false},
    {"file_close", F_FileClose, 0, false},
    {"file_read_string", F_FileReadString, 0, false},
    {"file_read_real", F_FileReadReal, 0, false},
    {"file_readln", F_FileReadln, 0, false},
    {"file_eof", F_FileEof, 0, false},
    {"file_write_string", F_FileWriteString, 1, false},
    {"file_write_real", F_FileWriteReal, 1, false},
    {"file_writeln", F_FileWriteln, 0, false},
    {"file_exists", F_FileExists, 1, false},
    {"file_delete", F_FileDelete, 1, false},
    {"file_rename", F_FileRename, 2, false},
    {"file_copy", F_FileCopy, 2, false},
    {"directory_exists", F_DirectoryExists, 1, false},
    {"directory_create", F_DirectoryCreate, 1, false},
    {"directory_destroy", F_DirectoryDestroy, 1, false},
    {"file_find_first", F_FileFindFirst, 2, false},
    {"file_find_next", F_FileFindNext, 0, false},
    {"file_find_close", F_FileFindClose, 0, false},
    {"file_attributes", F_FileAttributes, 2, false},
    {"filename_name", F_FilenameName, 1, false},
    {"filename_path", F_FilenamePath, 1, false},
    {"filename_dir", F_FilenameDir, 1, false},
    {"filename_drive", F_FilenameDrive, 1, false},
    {"filename_ext", F_FilenameExt, 1, false},
    {"filename_change_ext", F_FilenameChangeExt, 2, false},
    {"execute_program", F_ExecuteProgram, 3, false},
    {"execute_shell", F_ExecuteShell, 2, false},
    {"parameter_count", F_ParameterCount, 0, false},
    {"parameter_string", F_ParameterString, 1, false},
    {"environment_get_variable", F_EnvironmentGetVariable, 1, false},
    {"ini_open_from_string", F_IniOpenFromString, 1, false},
    {"ini_open", F_IniOpen, 1, false},
    {"ini_close", F_IniClose, 0, false},
    {"ini_read_string", F_IniReadString, 3, false},
    {"ini_read_real", F_IniReadReal, 3, false},
    {"ini_write_string", F_IniWriteString, 3, false},
    {"ini_write_real", F_IniWriteReal, 3, false},
    {"ini_key_exists", F_IniKeyExists, 2, false},
    {"ini_section_exists", F_IniSectionExists, 1, false},
    {"ini_key_delete", F_IniKeyDelete, 2, false},
    {"ini_section_delete", F_IniSectionDelete, 1, false},
};

// As in the first table, the number in each row equals the one its function gives to ARGS; change
// both together.
const BuiltinRow kFileRowsAfterHttp[] = {
    {"json_encode", F_JsonEncode, 1, false},
    {"json_decode", F_JsonDecode, 1, false},
    {"zip_unzip", F_ZipUnzip, 2, false},
};

}  // namespace

// The order of the calls is the order of the rows: moving the HTTP registration would shift
// json_encode and the rows after it. Files_ClearTables runs before any of the functions is
// registered.
void File_RegisterBuiltins()
{
    Files_ClearTables();
    Function_AddTable(kFileRows);
    Http_RegisterBuiltins();
    Function_AddTable(kFileRowsAfterHttp);
}

