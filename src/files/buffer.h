// Binary buffers: a block of bytes with a kind, an alignment and one read/write position, with
// typed little-endian reads and writes of script values. Scripts hold buffers by index in the
// buffer table; the engine uses them for game saves, ds_* write/read, the debugger's packets,
// network packets and value records (Value_Serialise).
//
// Sizes and positions fit 32 bits (the script-visible range); they are held in 64-bit fields so
// that arithmetic on script arguments never overflows.
#pragma once
#include <cstddef>
#include <cstdint>
#include "core/value.h"

enum BufferKind : int {
    BUFFER_FIXED = 0,
    BUFFER_GROW = 1,
    BUFFER_WRAP = 2,
    BUFFER_FAST = 3,
    BUFFER_VBUFFER = 4,   // behaves as buffer_fixed
};

enum BufferDataType : int {
    BUFFER_U8 = 1,
    BUFFER_S8 = 2,
    BUFFER_U16 = 3,
    BUFFER_S16 = 4,
    BUFFER_U32 = 5,
    BUFFER_S32 = 6,
    BUFFER_F16 = 7,   // not supported: reads and writes fail with -1
    BUFFER_F32 = 8,
    BUFFER_F64 = 9,
    BUFFER_BOOL = 10,
    BUFFER_STRING = 11,
    BUFFER_U64 = 12,
    BUFFER_TEXT = 13,
};

// The largest size a buffer may have (sizes and positions are 32-bit signed for scripts).
// Fuzzing runs under a memory limit that a legal 2 GB buffer would trip: there it is 16 MiB.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr int64_t BUFFER_MAX_SIZE = int64_t(16) << 20;
#else
constexpr int64_t BUFFER_MAX_SIZE = INT32_MAX;
#endif

// Bytes of one item of the type; 0 for strings' variable length... and unknown codes.
int Buffer_SizeOfType(int type);

class IBuffer {
public:
    // Empty: size 0, alignment 1, buffer_grow, no block (what loads and decodes fill).
    IBuffer();
    // Own zeroed storage of size bytes. The alignment is the smallest power of two not below
    // (requested % 512): 1..256 round up, 257..511 give 512, 512 and 1024 give 1.
    IBuffer(int64_t size, int kind, int alignment);
    // Over the caller's memory, released with the buffer only when owns is set.
    IBuffer(void* memory, int64_t size, int kind, int alignment, bool owns);
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0 written; -1 unsupported type or wrong value kind; -2 no room. Numbers take a real (or
    // bool, int32, int64); u64 writes the integer value (an int64 payload unchanged, a real
    // truncated); strings (11, 13) take a string value.
    virtual int Write(int type, const RValue& value);
    // 0 read; -1 with out the real -3 past the end, or with out 0 for an unsupported type.
    // Numbers come back as reals, u64 as an int64, strings as strings.
    virtual int Read(int type, RValue& out);
    // base 0: from the start; 1: from the position; 2: from the end. Returns the position.
    virtual int64_t Seek(int base, int64_t offset);
    virtual void Peek(int64_t offset, int type, RValue& out);
    virtual void Poke(int64_t offset, int type, const RValue& value);
    // The clamped range written whole through the file-access policy.
    virtual bool Save(const char* name, int64_t offset, int64_t size);
    // 1 when the file (save area first, then bundle) was read and copied in; URLs are refused.
    virtual int Load(const char* name, int64_t sourceOffset, int64_t size, int64_t destinationOffset);
    virtual void Base64Encode(RValue& out, int64_t offset, int64_t size);
    virtual int Base64Decode(const char* text, int64_t destinationOffset, int64_t size);
    virtual void MD5(RValue& out, int64_t offset, int64_t size);
    virtual void SHA1(RValue& out, int64_t offset, int64_t size);
    // Returns the used size afterwards; a negative size counts as 0.
    virtual int64_t Resize(int64_t newSize);
    virtual void Copy(int64_t sourceOffset, int64_t size, IBuffer* destination, int64_t destinationOffset);
    virtual void Fill(int64_t offset, int64_t size, int type, const RValue& value, int64_t stride, bool zeroGaps);
    virtual void GetSurface(int surface, int mode, int64_t offset, int64_t rowGap);
    virtual void SetSurface(int surface, int64_t offset, int64_t rowGap);

    // Untyped transfer of elementSize * count bytes at the position, without alignment; the
    // bytes moved. Grow buffers resize exactly, wrap buffers wrap, others clamp at the end.
    int64_t WriteBytes(const void* memory, int64_t elementSize, int64_t count);
    int64_t ReadBytes(void* memory, int64_t elementSize, int64_t count);
    // A type-11 string; null text is written as the one-character text 0x04.
    void WriteString(const char* text);
    // A new engine-allocated copy of a type-11 string (the caller frees it); null when none.
    char* ReadString();
    // A new engine block with the clamped range (offset 0..size-1, negative size: to the end).
    uint8_t* CopyRegionToMemory(int64_t offset, int64_t size, int64_t* outLength);
    int CopyMemoryToRegion(const void* memory, int64_t length, int64_t sourceOffset, int64_t size,
                           int64_t destinationOffset);

    int64_t Tell() const { return m_position; }
    int64_t Size() const { return m_size; }
    int64_t GetUsedSize() const { return m_usedSize; }
    uint8_t* GetData() { return m_data; }
    const uint8_t* GetData() const { return m_data; }
    int Kind() const { return m_kind; }
    int Alignment() const { return m_alignment; }
    int WrapPhase() const { return m_wrapPhase; }
    // Doubles the size until needed bytes fit (false beyond the largest size); writers that add
    // a little at a time grow through it instead of by each write's bytes.
    bool GrowToFit(int64_t needed);

    // While above 0 the buffer cannot be deleted by script (asynchronous loads hold it).
    int32_t inUse = 0;
    // Set when the event that lent the buffer ended while the game still held it: the engine
    // meant it to go after the event, so the sound made from it that lets go last deletes it.
    bool eventEnded = false;
    // Serialisers pass one number or string at a time through Write and Read with it.
    RValue scratch = Value_Real(0);

protected:
    friend int64_t Buffer_CopyMemoryToBuffer(IBuffer*, const void*, int64_t, int64_t, int64_t, int64_t, bool, bool,
                                             bool);
    bool Wraps() const { return m_kind == BUFFER_WRAP && m_size > 0; }
    void Align();
    void NormaliseWrap();
    void NoteUsed(int64_t end);
    bool WrapTransfer(uint8_t* memory, int64_t length, bool intoBuffer);

    uint8_t* m_block = nullptr;   // the allocation (size + alignment bytes) or the caller's memory
    uint8_t* m_data = nullptr;    // first byte, aligned
    int64_t m_size = 0;
    int m_alignment = 1;
    int m_kind = BUFFER_GROW;
    int64_t m_position = 0;
    int64_t m_usedSize = 0;
    int m_wrapPhase = 0;
    bool m_owns = true;
};

// Every buffer made by Buffer_Create but buffer_fast.
class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Standard() override;
};

// A byte stream: u8 only, fixed size, no alignment; every check but the end test is skipped.
class Buffer_Fast : public IBuffer {
public:
    Buffer_Fast(int64_t size, int alignment) : IBuffer(size, BUFFER_FAST, alignment) {}
    ~Buffer_Fast() override;
    int Write(int type, const RValue& value) override;
    int Read(int type, RValue& out) override;
    void Peek(int64_t offset, int type, RValue& out) override;
    void Poke(int64_t offset, int type, const RValue& value) override;
};

// The global buffer table (main thread only).
IBuffer* Buffer_Get(int64_t index);
int Buffer_AllocIndex();
// Kind 3 makes a Buffer_Fast, 0, 1, 2 and 4 a Buffer_Standard; any other kind is a fatal
// runtime error (-1). -1 also when the storage cannot be had.
int Buffer_Create(int64_t size, int kind, int alignment);
// A buffer_fixed over memory the caller keeps (never released by the buffer).
int Buffer_CreateOnMemory(void* memory, int64_t size, int alignment);
// Places a buffer made elsewhere in the lowest free slot; the table owns it from then on.
int Buffer_Adopt(IBuffer* buffer);
void Buffer_Delete(int64_t index);
// Ends the hold on a buffer the engine lent to an event (the table entry still `buffer`): it is
// deleted, unless something the game started in the event still holds it: an asynchronous load
// into it leaves it to the game, a sound made from it deletes it when it goes (eventEnded).
void Buffer_ReleaseEventBuffer(int64_t index, IBuffer* buffer);
// Deletes every buffer (a new process state for tests and the end of the run).
void Buffer_DeleteAll();

// Copies size bytes (negative: all) of memory from sourceOffset into the buffer at
// destinationOffset, growing it when grow is set, wrapping either side as asked. The end offset
// in the destination, or -1 when nothing could be copied.
int64_t Buffer_CopyMemoryToBuffer(IBuffer* buffer, const void* memory, int64_t memoryLength, int64_t sourceOffset,
                                  int64_t size, int64_t destinationOffset, bool grow, bool destinationWraps,
                                  bool sourceWraps);
// The same rules between two raw blocks, never growing.
int64_t Buffer_CopyMemoryToMemory(uint8_t* destination, int64_t destinationSize, const uint8_t* source,
                                  int64_t sourceSize, int64_t sourceOffset, int64_t size, int64_t destinationOffset,
                                  bool destinationWraps, bool sourceWraps);
