// Files opened by scripts: binary files (file_bin_*), text files (file_text_*) and the old
// single-file interface (file_open_*, file_read_*, file_write_*). Binary and text files live
// in memory while open: the whole file is read at open and written back, through the
// file-access policy, when it is closed.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// A file's bytes in one engine block, always with a 0 after the last one (numbers are read
// with strtod straight from them). A whole file read at open is taken over, never copied.
class FileBytes {
public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    // Takes a block of at least size + 1 bytes from the engine allocator.
    void Adopt(uint8_t* block, size_t size);
    void assign(const char* bytes, size_t size);
    void resize(size_t size);   // new bytes are 0
    void clear() { resize(0); }
    size_t size() const { return m_size; }
    char* data() { return m_data ? reinterpret_cast<char*>(m_data) : const_cast<char*>(""); }
    const char* data() const { return m_data ? reinterpret_cast<const char*>(m_data) : ""; }
    const char* c_str() const { return data(); }
    char operator[](size_t at) const { return data()[at]; }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0, m_capacity = 0;   // capacity counts the terminating 0
};

struct LoadSaveFile {
    FileBytes contents;
    int64_t position = 0;
    bool textMode = false;
    std::string writeBackPath;   // empty: never written back
    bool writeBack = false;
};

// Mode letters: "t" text, "r" read, "w" write, "a" read + write + append, "+" write. Reading
// looks in the bundle, then in the save area. Null when a reading mode finds no file and the
// mode does not write.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode);
// Writes the contents back when the handle writes, then frees it. False when that write failed.
bool LoadSave_fclose(LoadSaveFile* file);
int64_t LoadSave_ftell(const LoadSaveFile* file);
void LoadSave_fseek(LoadSaveFile* file, int64_t offset, int origin);
bool LoadSave_feof(const LoadSaveFile* file);
bool LoadSave_eoln(const LoadSaveFile* file);
// The byte at the position; at or past the end 0xFF, and the position still moves on.
int LoadSave_getc(LoadSaveFile* file);
// Skips white space, reads a number as strtod does; the count of characters used.
int64_t LoadSave_ReadNumber(LoadSaveFile* file, double* out);
size_t LoadSave_fread(void* memory, size_t size, size_t count, LoadSaveFile* file);
size_t LoadSave_fwrite(const void* memory, size_t size, size_t count, LoadSaveFile* file);
// Every LF not preceded by CR in the text (one at its very start included) is written as CR LF.
size_t LoadSave_WriteText(LoadSaveFile* file, const char* text);

constexpr int FILE_SLOTS = 32;

// The tables' operations behind the built-ins. Errors are reported through the error
// reporter as the built-ins document; console texts are printed.
void Files_ClearTables();
int32_t FileBin_Open(const char* name, int mode);
void FileBin_Rewrite(int32_t file);
void FileBin_Close(int32_t file);
int64_t FileBin_Position(int32_t file);
int64_t FileBin_Size(int32_t file);
void FileBin_Seek(int32_t file, int64_t position);
int32_t FileBin_ReadByte(int32_t file);
void FileBin_WriteByte(int32_t file, int32_t value);
// Closes every open binary file, writing back the written ones (shutdown).
void File_CloseAllBinaryFiles();

int32_t FileText_OpenFromString(const char* text);
int32_t FileText_OpenRead(const char* name);
int32_t FileText_OpenWrite(const char* name);
int32_t FileText_OpenAppend(const char* name);
void FileText_Close(int32_t file);
bool FileText_Eof(int32_t file);
bool FileText_Eoln(int32_t file);
std::string FileText_ReadString(int32_t file);
double FileText_ReadReal(int32_t file);
std::string FileText_ReadLine(int32_t file);
void FileText_WriteString(int32_t file, const char* text);
void FileText_WriteReal(int32_t file, double value);
void FileText_WriteLine(int32_t file);
// Closes every open text file; the ones open for writing are written back (shutdown).
void File_CloseAllTextFiles();

// The single file (slot 0 of the text table).
void FileSingle_OpenRead(const char* name);
void FileSingle_OpenWrite(const char* name);
void FileSingle_OpenAppend(const char* name);
void FileSingle_Close();
bool FileSingle_Eof();
std::string FileSingle_ReadString();
double FileSingle_ReadReal();
std::string FileSingle_ReadLine();
void FileSingle_WriteString(const char* text);
void FileSingle_WriteReal(double value);
void FileSingle_WriteLine();
