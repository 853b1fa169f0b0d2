/*
 * Gives scripts numbered binary files, numbered text files and one single file without a number. A
 * numbered file is a LoadSaveFile: its contents are loaded whole on opening, read and changed in
 * memory at `position`, and written to disk only when LoadSave_fclose runs. Slots start at 1, and
 * the calls look a number up in the slot tables before touching a handle. The single file is
 * instead an open C stream in s_single, with its mode kept in slot 0 of the text table.
 */
#include "files/text_files.h"
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include "core/console.h"
#include "core/memory.h"
#include "files/buffer.h"
#include "files/file_access.h"
#include "world/error_report.h"

namespace {

// The value 0 doubles as the mark of an unused slot, so a default TextSlot is free. The other two
// exclude each other: a text file is open either for reading or for writing.
enum TextMode { TEXT_FREE = 0, TEXT_READ = 1, TEXT_WRITE = 2 };

// Needs its own inUse flag because mode 0 already means reading. While the slot is in use it owns
// the handle, which LoadSave_fclose or Files_ClearTables deletes.
struct BinarySlot {
    std::string path;
    int mode = 0;   // 0 read, 1 write, 2 read and write
    LoadSaveFile* handle = nullptr;
    bool inUse = false;
};
// For slots from 1 on, a mode other than TEXT_FREE comes with an owned handle. Slot 0 keeps a null
// handle even while open, as its stream lives in s_single.
struct TextSlot {
    std::string path;
    LoadSaveFile* handle = nullptr;
    int mode = TEXT_FREE;
};
BinarySlot s_binary[FILE_SLOTS];
TextSlot s_text[FILE_SLOTS];
// The single file: slot 0 of the text table, an open C file.
FILE* s_single = nullptr;

const char* const kMaximumExceeded = "Cannot open another file (maximum exceeded).";

bool Contains(const char* text, char c) { return text && strchr(text, c) != nullptr; }

// The lookup behind the binary calls. A number out of range or not in use is reported with the
// caller's text and gives null, and the caller then returns a neutral value. The range is tested
// first so that a bad number never indexes the table.
BinarySlot* Binary(int32_t file, const char* error)
{
    if (file < 1 || file >= FILE_SLOTS || !s_binary[file].inUse) {
        Error_Report(error, false);
        return nullptr;
    }
    return &s_binary[file];
}

// Asks for one exact mode, so reading a file opened for writing fails like reading an unopened
// one. Slot 0 is refused, which keeps the single file out of reach of the numbered calls.
LoadSaveFile* TextFor(int32_t file, int mode)
{
    if (file < 1 || file >= FILE_SLOTS || s_text[file].mode != mode || !s_text[file].handle) {
        Error_Report(mode == TEXT_READ ? "File is not opened for reading." : "File not opened for writing.", false);
        return nullptr;
    }
    return s_text[file].handle;
}

// Finds a slot but does not reserve it: the mode stays TEXT_FREE until the opener fills the slot
// in, so a failed open uses nothing up.
int32_t FreeTextSlot()
{
    for (int32_t i = 1; i < FILE_SLOTS; ++i) {
        if (s_text[i].mode == TEXT_FREE) {
            s_text[i].path.clear();
            return i;
        }
    }
    Error_Report(kMaximumExceeded, false);
    return -1;
}

// The slot is written only after the open succeeds. `name` serves the message for an empty path
// alone, so it must not be null in that case.
int32_t OpenTextSlot(int32_t slot, const std::string& path, const char* mode, int textMode, const char* name)
{
    LoadSaveFile* handle = path.empty() ? nullptr : LoadSave_fopen(path.c_str(), mode);
    if (!handle) {
        g_TraceConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.empty() ? name : path.c_str());
        return -1;
    }
    s_text[slot] = {path, handle, textMode};
    return slot;
}

FILE* OpenSingle(const std::string& resolved, int flags, const char* mode)
{
    if (resolved.empty()) return nullptr;
    int fd = Policy_Open(resolved, flags);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, mode);
    // After a successful fdopen the stream owns the descriptor and fclose closes it; only on
    // failure must it be closed here.
    if (!file) close(fd);
    return file;
}

// The single file reads in text mode: a CR LF pair comes out as one LF, so a file saved with
// Windows line ends gives the same lines as one with LF ends. A lone CR stays; looking past
// a CR at the very end does not count as a read that met the end.
int SingleGetc()
{
    int c = fgetc(s_single);
    if (c != '\r') return c;
    // Looks one character ahead and pushes it back unless it completes the pair, which stays
    // within the one character ungetc guarantees. CR CR LF therefore gives a CR and then one LF.
    int next = fgetc(s_single);
    if (next == '\n') return '\n';
    if (next == EOF) clearerr(s_single);
    else ungetc(next, s_single);
    return c;
}

// Checks the mode only. A failed open for writing leaves the mode set with a null stream, so
// callers must test s_single as well.
bool SingleOpenFor(int mode, const char* error)
{
    if (s_text[0].mode != mode) {
        Error_Report(error, false);
        return false;
    }
    return true;
}

}  // namespace

FileBytes::~FileBytes() { MemFree(m_data); }

// Takes ownership of the block, which is later released with MemFree. It must have room for size +
// 1 bytes, because a terminating zero is written just past the contents.
void FileBytes::Adopt(uint8_t* block, size_t size)
{
    MemFree(m_data);
    m_data = block;
    m_size = size;
    m_capacity = size + 1;
    m_data[size] = 0;
}

// Shrinking to 0 first means that growing has no old bytes to copy. `bytes` must not point into
// this object, since the resize clears or frees that memory before the copy.
void FileBytes::assign(const char* bytes, size_t size)
{
    resize(0);
    resize(size);
    if (size) memcpy(m_data, bytes, size);
}

// Keeps two rules: the capacity is at least size + 1, and the byte after the contents is zero,
// which the strtod call in LoadSave_ReadNumber needs in order to stop.
void FileBytes::resize(size_t size)
{
    if (size + 1 > m_capacity) {
        // Grows by at least half, so writing byte by byte does not reallocate each time: a full
        // block of 100 that needs 101 becomes 150.
        size_t capacity = std::max(size + 1, m_capacity + m_capacity / 2);
        uint8_t* grown = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(capacity));
        if (m_size) memcpy(grown, m_data, m_size);
        MemFree(m_data);
        m_data = grown;
        m_capacity = capacity;
    }
    // New bytes are zero even where a larger earlier content lay. The gap left by a write beyond
    // the end relies on this.
    if (size > m_size) memset(m_data + m_size, 0, size - m_size);
    m_size = size;
    m_data[size] = 0;
}

// Reads the letters of `mode` its own way: 'r' loads the file, 'w' or '+' makes it write back, and
// 'a' does both and starts at the end. So "rw" edits an existing file, while "wb+" starts empty
// without loading. A missing file gives null only when nothing is to be written; a write handle is
// returned even if the path later proves unwritable.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode)
{
    bool text = Contains(mode, 't');
    bool append = Contains(mode, 'a');
    bool reads = Contains(mode, 'r') || append;
    bool writes = Contains(mode, 'w') || Contains(mode, '+') || append;
    bool found = false;
    LoadSaveFile* file = new LoadSaveFile;
    file->textMode = text;
    if (reads) {
        int64_t size = 0;
        uint8_t* bytes = LoadSave_ReadBundleFile(path, &size);
        // The save area is tried only when the bundle has no such file.
        if (!bytes) bytes = LoadSave_ReadSaveFile(path, &size);
        if (bytes) {
            found = true;
            file->contents.Adopt(bytes, size_t(size));
            // In text mode reading starts after a UTF-8 byte order mark. The three bytes stay in
            // the contents, so offset 0 still means the mark.
            if (text && size > 2 && memcmp(file->contents.data(), "\xEF\xBB\xBF", 3) == 0) file->position = 3;
        }
    }
    if (writes) {
        if (!found) file->contents.clear();
        else if (append) file->position = int64_t(file->contents.size());
        file->writeBackPath = path ? path : "";
        file->writeBack = true;
    } else if (!found) {
        delete file;
        return nullptr;
    }
    return file;
}

// The only place where changes reach the disk: the whole contents are written, changed or not. The
// handle is deleted even when the write fails, so it must not be used after either answer.
bool LoadSave_fclose(LoadSaveFile* file)
{
    if (!file) return false;
    bool ok = true;
    if (file->writeBack && !file->writeBackPath.empty())
        ok = LoadSave_WriteFile(file->writeBackPath.c_str(), file->contents.data(), int64_t(file->contents.size()));
    delete file;
    return ok;
}

int64_t LoadSave_ftell(const LoadSaveFile* file) { return file->position; }

void LoadSave_fseek(LoadSaveFile* file, int64_t offset, int origin)
{
    int64_t size = int64_t(file->contents.size());
    int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = file->position; break;
    case 2: base = size; break;
    default: return;
    }
    // Never before the start, and never by an offset that would wrap. From the start or the
    // position it may go past the end, as in a buffer that grows: a write there lands at that
    // offset with zeros before it (bounded by the largest size a buffer may have).
    int64_t limit = origin == 2 ? size : std::max(size, BUFFER_MAX_SIZE);
    // The comparisons subtract from the limit and never add offset to base first, so a huge offset
    // cannot overflow. With position 10 and origin 1, an offset of -20 lies below -10 and gives 0.
    if (offset > limit - base) file->position = limit;
    else if (offset < -base) file->position = 0;
    else file->position = base + offset;
}

// The position may lie beyond the contents after a seek or a read at the end, hence >= and not ==.
bool LoadSave_feof(const LoadSaveFile* file) { return file->position >= int64_t(file->contents.size()); }

bool LoadSave_eoln(const LoadSaveFile* file)
{
    // The end of the file counts as the end of a line, and this test also keeps the index below
    // within the contents.
    if (LoadSave_feof(file)) return true;
    char c = file->contents[size_t(file->position)];
    return c == '\r' || c == '\n';
}

// Past the end it returns 0xFF, the same as a real byte of that value, and still moves the
// position. Callers have to ask LoadSave_feof first to tell the two apart.
int LoadSave_getc(LoadSaveFile* file)
{
    int64_t at = file->position++;
    if (at < 0 || at >= int64_t(file->contents.size())) return 0xFF;
    return static_cast<unsigned char>(file->contents[size_t(at)]);
}

// Returns how many bytes were consumed, with leading white space included: "  12.5x" gives 12.5,
// returns 6 and stops at the x. Line ends count as white space, so a number may be found on a
// later line. If no number follows, the value is 0 but the white space stays consumed.
int64_t LoadSave_ReadNumber(LoadSaveFile* file, double* out)
{
    *out = 0;
    int64_t size = int64_t(file->contents.size());
    int64_t start = file->position;
    if (start < 0 || start >= size) return 0;
    const char* text = file->contents.c_str();
    int64_t at = start;
    while (at < size && strchr(" \t\n\v\f\r", text[at]) && text[at]) ++at;
    char* end = nullptr;
    *out = strtod(text + at, &end);
    if (end == text + at) *out = 0;
    else at = end - text;
    file->position = at;
    return at - start;
}

size_t LoadSave_fread(void* memory, size_t size, size_t count, LoadSaveFile* file)
{
    if (size == 0 || count == 0 || file->position < 0) return 0;
    size_t available = file->position < int64_t(file->contents.size()) ? file->contents.size() - size_t(file->position) : 0;
    // Only whole items are read: with 10 bytes left and items of 4, two are copied and the
    // position moves by 8.
    size_t items = std::min(count, available / size);
    if (items == 0) return 0;
    memcpy(memory, file->contents.data() + file->position, items * size);
    file->position += int64_t(items * size);
    return items;
}

size_t LoadSave_fwrite(const void* memory, size_t size, size_t count, LoadSaveFile* file)
{
    size_t bytes = size * count;
    if (bytes == 0 || file->position < 0) return 0;
    size_t at = size_t(file->position);
    // Writing inside the contents overwrites and does not insert; the contents grow only when the
    // write passes their end.
    if (at + bytes > file->contents.size()) file->contents.resize(at + bytes);
    memcpy(file->contents.data() + at, memory, bytes);
    file->position += int64_t(bytes);
    return count;
}

// Turns each LF into CR LF unless a CR already stands before it in this text, so "a\nb" is stored
// as 4 bytes. The result counts the added CRs too.
size_t LoadSave_WriteText(LoadSaveFile* file, const char* text)
{
    if (!text) return 0;
    std::string out;
    for (size_t i = 0; text[i]; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return LoadSave_fwrite(out.data(), 1, out.size(), file);
}

// Deletes the handles without LoadSave_fclose, so unsaved changes of numbered files are dropped;
// the CloseAll functions are the ones that write them. The single file's stream is closed
// normally.
void Files_ClearTables()
{
    for (BinarySlot& slot : s_binary) {
        delete slot.handle;
        slot = BinarySlot{};
    }
    for (int i = 1; i < FILE_SLOTS; ++i) {
        delete s_text[i].handle;
        s_text[i] = TextSlot{};
    }
    if (s_single) fclose(s_single);
    s_single = nullptr;
    s_text[0] = TextSlot{};
}

// ---- binary files ----

int32_t FileBin_Open(const char* name, int mode)
{
    int32_t slot = -1;
    for (int32_t i = 1; i < FILE_SLOTS && slot < 0; ++i)
        if (!s_binary[i].inUse) slot = i;
    if (slot < 0) {
        Error_Report(kMaximumExceeded, false);
        return -1;
    }
    // An existing file is preferred; only when none is found does the name resolve to a place for
    // a new one.
    std::string path = Path_ResolveExisting(name);
    if (path.empty()) path = Path_ResolveWrite(name);
    // Any mode other than 0 and 1 means reading and writing. "rw" is understood by LoadSave_fopen,
    // which keeps the existing contents and starts at offset 0.
    const char* letters = mode == 0 ? "rb" : mode == 1 ? "wb" : "rw";
    if (mode != 0 && !path.empty()) File_CreateParentDirectories(path);
    LoadSaveFile* handle = path.empty() ? nullptr : LoadSave_fopen(path.c_str(), letters);
    if (!handle) {
        g_TraceConsole->Output("Error opening binary file %s\n", name ? name : "");
        return -1;
    }
    s_binary[slot] = {path, mode, handle, true};
    return slot;
}

// Closing writes the old contents back first, then the same path is opened empty. The mode becomes
// 1, so the file can no longer be read through this number, even if it was opened for both.
void FileBin_Rewrite(int32_t file)
{
    BinarySlot* slot = Binary(file, "Trying to rewrite unopened file.");
    if (!slot) return;
    LoadSave_fclose(slot->handle);
    slot->handle = LoadSave_fopen(slot->path.c_str(), "wb+");
    // A write handle always opens; the contents start empty at position 0.
    if (slot->handle) {
        slot->handle->contents.clear();
        slot->handle->position = 0;
    }
    slot->mode = 1;
}

void FileBin_Close(int32_t file)
{
    BinarySlot* slot = Binary(file, "Trying to close unopened file.");
    if (!slot) return;
    LoadSave_fclose(slot->handle);
    *slot = BinarySlot{};
}

int64_t FileBin_Position(int32_t file)
{
    BinarySlot* slot = Binary(file, "File is not opened.");
    return slot ? LoadSave_ftell(slot->handle) : 0;
}

int64_t FileBin_Size(int32_t file)
{
    BinarySlot* slot = Binary(file, "File is not opened.");
    return slot ? int64_t(slot->handle->contents.size()) : 0;
}

// Seeks from the start of the file. A position past the end is kept, and the next write fills the
// gap with zeros.
void FileBin_Seek(int32_t file, int64_t position)
{
    if (BinarySlot* slot = Binary(file, "File is not opened.")) LoadSave_fseek(slot->handle, position, 0);
}

int32_t FileBin_ReadByte(int32_t file)
{
    BinarySlot* slot = Binary(file, "File is not opened.");
    if (!slot) return 0;
    uint8_t byte = 0;
    // A file opened only for writing and a read at the end give the same report and 0, so 0 alone
    // does not show whether a byte was read.
    if (slot->mode == 1 || LoadSave_fread(&byte, 1, 1, slot->handle) != 1) {
        Error_Report("Error reading byte.", false);
        return 0;
    }
    return byte;
}

void FileBin_WriteByte(int32_t file, int32_t value)
{
    BinarySlot* slot = Binary(file, "File is not opened.");
    // Writing to a file opened for reading is ignored without a report.
    if (!slot || slot->mode == 0) return;
    // Only the low 8 bits are stored: 300 is written as 44 and -1 as 255.
    uint8_t byte = uint8_t(value & 0xFF);
    LoadSave_fwrite(&byte, 1, 1, slot->handle);
}

void File_CloseAllBinaryFiles()
{
    for (BinarySlot& slot : s_binary) {
        if (!slot.inUse) continue;
        LoadSave_fclose(slot.handle);
        slot = BinarySlot{};
    }
}

// ---- text files ----

int32_t FileText_OpenFromString(const char* text)
{
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    LoadSaveFile* handle = new LoadSaveFile;
    handle->contents.assign(text ? text : "", text ? strlen(text) : 0);
    // The text was copied into the handle, so the caller's string is not needed afterwards. The
    // path here is only a label.
    s_text[slot] = {"FileFromString", handle, TEXT_READ};
    return slot;
}

int32_t FileText_OpenRead(const char* name)
{
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    std::string path = Path_ResolveExisting(name);
    if (path.empty()) {
        g_TraceConsole->Output("ERROR!!! :: Failed to open file: %s\n", name ? name : "");
        return -1;
    }
    return OpenTextSlot(slot, path, "rt", TEXT_READ, name);
}

int32_t FileText_OpenWrite(const char* name)
{
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    std::string path = Path_ResolveWrite(name);
    if (!path.empty()) File_CreateParentDirectories(path);
    return OpenTextSlot(slot, path, "w", TEXT_WRITE, name ? name : "");
}

int32_t FileText_OpenAppend(const char* name)
{
    int32_t slot = FreeTextSlot();
    if (slot < 0) return -1;
    std::string path = Path_ResolveWrite(name);
    if (!path.empty() && !LoadSave_FileExistsAt(path)) {
        // A file that only the bundle has is first copied whole into the save area.
        int64_t size = 0;
        // The copy has to be made before the open below, so that "a+" finds the old contents and
        // starts behind them.
        if (uint8_t* bytes = LoadSave_ReadBundleFile(name, &size)) {
            LoadSave_WriteResolved(path, bytes, size);
            MemFree(bytes);
        }
    }
    if (!path.empty()) File_CreateParentDirectories(path);
    return OpenTextSlot(slot, path, "a+", TEXT_WRITE, name ? name : "");
}

void FileText_Close(int32_t file)
{
    if (file < 1 || file >= FILE_SLOTS) {
        Error_Report("Trying to close text file that has not been opened.", false);
        return;
    }
    TextSlot& slot = s_text[file];
    // A free slot within the range is accepted without a report, so closing twice does nothing
    // more.
    if (slot.mode == TEXT_READ || slot.mode == TEXT_WRITE) LoadSave_fclose(slot.handle);
    slot = TextSlot{};
}

bool FileText_Eof(int32_t file)
{
    LoadSaveFile* f = TextFor(file, TEXT_READ);
    // An invalid file answers true, so a script loop that runs until the end of the file stops.
    return !f || LoadSave_feof(f);
}

bool FileText_Eoln(int32_t file)
{
    LoadSaveFile* f = TextFor(file, TEXT_READ);
    return !f || LoadSave_eoln(f);
}

// Returns the rest of the line and leaves the line end unread, so repeated calls at a line end
// give empty strings until FileText_ReadLine steps over it.
std::string FileText_ReadString(int32_t file)
{
    std::string out;
    LoadSaveFile* f = TextFor(file, TEXT_READ);
    if (!f) return out;
    while (!LoadSave_feof(f)) {
        int c = LoadSave_getc(f);
        if (c == '\r' || c == '\n') {
            f->position--;   // the line end stays for file_text_readln
            break;
        }
        // 0xFF is what LoadSave_getc gives past the end, so it is not added to the text.
        if (c != 0xFF) out += char(c);
    }
    return out;
}

double FileText_ReadReal(int32_t file)
{
    double value = 0;
    if (LoadSaveFile* f = TextFor(file, TEXT_READ)) LoadSave_ReadNumber(f, &value);
    return value;
}

std::string FileText_ReadLine(int32_t file)
{
    LoadSaveFile* f = TextFor(file, TEXT_READ);
    if (!f || LoadSave_feof(f)) return {};
    // The rest of the line with its line end, taken in one piece.
    const char* start = f->contents.data() + f->position;
    // Cannot wrap below zero, because the end-of-file test above has shown the position to be
    // inside the contents.
    size_t left = f->contents.size() - size_t(f->position);
    const char* lineFeed = static_cast<const char*>(memchr(start, '\n', left));
    // Only an LF ends the line, and a CR before it stays in the result: "ab\r\ncd" gives 4 bytes,
    // then "cd".
    size_t length = lineFeed ? size_t(lineFeed - start) + 1 : left;
    f->position += int64_t(length);
    return std::string(start, length);
}

void FileText_WriteString(int32_t file, const char* text)
{
    LoadSaveFile* f = TextFor(file, TEXT_WRITE);
    if (f && text && text[0]) LoadSave_WriteText(f, text);
}

void FileText_WriteReal(int32_t file, double value)
{
    LoadSaveFile* f = TextFor(file, TEXT_WRITE);
    if (!f) return;
    char text[64];
    // %g keeps six significant digits, so 3.14159265 is written as 3.14159. The trailing space
    // separates it from the next number.
    snprintf(text, sizeof text, "%g ", value);
    LoadSave_WriteText(f, text);
}

void FileText_WriteLine(int32_t file)
{
    // Passes through LoadSave_WriteText, so the stored line end is CR LF.
    if (LoadSaveFile* f = TextFor(file, TEXT_WRITE)) LoadSave_WriteText(f, "\n");
}

void File_CloseAllTextFiles()
{
    for (int i = 1; i < FILE_SLOTS; ++i) {
        if (s_text[i].mode != TEXT_FREE) LoadSave_fclose(s_text[i].handle);
        s_text[i] = TextSlot{};
    }
    FileSingle_Close();
}

// ---- the single file ----

void FileSingle_Close()
{
    if (s_single) fclose(s_single);
    s_single = nullptr;
    // Reset even without a stream, because a failed open for writing leaves the slot marked as
    // open.
    s_text[0] = TextSlot{};
}

void FileSingle_OpenRead(const char* name)
{
    FileSingle_Close();
    std::string path = name ? Path_ResolveExisting(name) : std::string();
    s_single = OpenSingle(path, O_RDONLY, "r");
    // Marked open only on success, so after a failed open the read calls report that no file is
    // open.
    if (s_single) s_text[0] = {path, nullptr, TEXT_READ};
}

// Writing opens mark the file open even when it could not be opened; writes then do nothing.
static void OpenSingleForWriting(const char* name, const char* error, int flags, const char* mode)
{
    // A null name is refused before the close, so a single file that is already open stays open.
    if (!name) {
        Error_Report(error, false);
        return;
    }
    FileSingle_Close();
    std::string path = Path_ResolveWrite(name);
    if (!path.empty()) File_CreateParentDirectories(path);
    s_single = OpenSingle(path, flags, mode);
    s_text[0] = {path, nullptr, TEXT_WRITE};
}

void FileSingle_OpenWrite(const char* name)
{
    // The flags and the stream mode must agree: fdopen neither creates nor truncates, so O_CREAT
    // and O_TRUNC do that work.
    OpenSingleForWriting(name, "Error opening file for writing.", O_RDWR | O_CREAT | O_TRUNC, "w+");
}

void FileSingle_OpenAppend(const char* name)
{
    OpenSingleForWriting(name, "Error opening file for appending.", O_RDWR | O_CREAT | O_APPEND, "a+");
}

bool FileSingle_Eof()
{
    if (!SingleOpenFor(TEXT_READ, "File is not opened for reading.")) return true;
    // The C library's state: set once a read met the end, not by looking ahead.
    return !s_single || feof(s_single) != 0;
}

// Unlike FileText_ReadString it consumes the line end, which is not returned. It stops after 1024
// characters, and a longer line continues with the next call.
std::string FileSingle_ReadString()
{
    std::string out;
    if (!SingleOpenFor(TEXT_READ, "File not opened for reading.") || !s_single) return out;
    while (out.size() < 1024) {
        int c = SingleGetc();
        if (c == EOF || c == '\n' || c == '\r') break;
        out += char(c);
    }
    return out;
}

double FileSingle_ReadReal()
{
    double value = 0;
    // fscanf skips leading white space, line ends included. Text that is not a number gives 0.
    if (SingleOpenFor(TEXT_READ, "File not opened for reading.") && s_single && fscanf(s_single, "%lf", &value) != 1)
        value = 0;
    return value;
}

// Keeps the LF in the result, so an empty line ("\n") differs from the end of the file (""). A
// lone CR does not end the line here, though it does in FileSingle_ReadString.
std::string FileSingle_ReadLine()
{
    std::string out;
    if (!SingleOpenFor(TEXT_READ, "File not opened for reading.") || !s_single) return out;
    while (out.size() < 1024) {
        int c = SingleGetc();
        if (c == EOF) break;
        out += char(c);
        if (c == '\n') break;
    }
    return out;
}

void FileSingle_WriteString(const char* text)
{
    // The text is written unchanged; an LF in it does not become CR LF as in the numbered text
    // files.
    if (SingleOpenFor(TEXT_WRITE, "File not opened for writing.") && s_single && text) fputs(text, s_single);
}

void FileSingle_WriteReal(double value)
{
    // Right-aligned in ten columns with four decimals: 3.5 is written as four spaces and 3.5000.
    // Nothing is added after it, so a number that fills all ten columns touches the text before
    // it.
    if (SingleOpenFor(TEXT_WRITE, "File not opened for writing.") && s_single) fprintf(s_single, "%10.4f", value);
}

void FileSingle_WriteLine()
{
    if (SingleOpenFor(TEXT_WRITE, "File not opened for writing.") && s_single) fputc('\n', s_single);
}
