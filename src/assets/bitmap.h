// Raw images passed between the decoders, the graphics code and the sprite and background code.
// TBitmap holds an image in a block laid out like a BMP file without its two signature bytes;
// BitmapLoader holds one decoded 32-bit image and hands out TBitmap copies of it.
#pragma once
#include <cstddef>
#include <cstdint>

class CStream;

// Size of the block header: the BMP file header minus "BM" plus the 40-byte information header.
constexpr int kBitmapHeaderSize = 52;

enum BitmapFormat : int32_t {
    BITMAP_1BIT = 1,
    BITMAP_4BIT = 2,
    BITMAP_8BIT = 3,   // palette
    BITMAP_15BIT = 4,
    BITMAP_16BIT = 5,
    BITMAP_24BIT = 6,  // bytes blue, green, red
    BITMAP_32BIT = 7,  // bytes blue, green, red, alpha
};

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual bool LoadFromStream(CStream* stream) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    // The address of `row` and the row pitch; makes a cleared block when there is none yet.
    virtual uint8_t* GetScanLine(int32_t row, uint8_t** rowOut, int32_t* pitchOut) = 0;
    virtual void Unlock(uint8_t* pixels) = 0;
    virtual void Assign(const IBitmap* source) = 0;
    virtual void FreeData() = 0;
    virtual int32_t GetReserved() const = 0;
    // Adopts a 32-bit block made with the header above (the bitmap frees it).
    virtual void Attach(uint8_t* block, size_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Reads a BMP file (1, 4, 8, 16, 24 or 32 bits; bottom-up or top-down rows; plain, bit-field
    // or run-length 8 and 4 bits) into a 32-bit block, top row first. False, with
    // the bitmap left empty, for anything else or a header that does not fit the stream.
    bool LoadFromStream(CStream* stream) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    uint8_t* GetScanLine(int32_t row, uint8_t** rowOut, int32_t* pitchOut) override;
    void Unlock(uint8_t*) override {}
    void Assign(const IBitmap* source) override;
    void FreeData() override;
    int32_t GetReserved() const override { return m_reserved; }
    void Attach(uint8_t* block, size_t size) override;

    int32_t GetPitch() const { return m_pitch; }
    int32_t GetChangeCount() const { return m_changes; }
    const uint8_t* GetBlock() const { return m_block; }
    size_t GetBlockSize() const { return m_blockSize; }
    // The pixel rows, or null when there is no block.
    uint8_t* GetPixels() const { return m_pixels; }

private:
    void Release();
    void UpdatePitch();

    uint8_t* m_block = nullptr;
    int32_t m_reserved = 0;
    uint8_t* m_pixels = nullptr;
    size_t m_blockSize = 0;
    int32_t m_format = BITMAP_32BIT;
    int32_t m_width = 0, m_height = 0;
    int32_t m_pitch = 0;
    int32_t m_changes = -1;
};

TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    // True when the image holds separate frames rather than one strip.
    virtual bool GetFlag() const = 0;
    virtual int32_t GetCount() const = 0;
    virtual IBitmap* CreateBitmap(int32_t n) const = 0;
};

class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader(const uint32_t* pixels, int32_t width, int32_t height);
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool GetFlag() const override { return false; }
    int32_t GetCount() const override { return m_count; }
    // A new TBitmap holding its own copy of the image, or null when n is not below the count.
    IBitmap* CreateBitmap(int32_t n) const override;

private:
    uint8_t* m_block = nullptr;
    size_t m_blockSize = 0;
    int32_t m_count = 1;
};

// pixels: width x height 32-bit values (0xAARRGGBB); null for a bad size.
BitmapLoader* BitmapLoader_Create(const uint32_t* pixels, int32_t width, int32_t height);
