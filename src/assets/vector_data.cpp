// The vector data reader: items (shapes with their styles and meshes, bitmaps), the frames of
// placed instances and the run-length masks. Every count is checked against the bytes left
// before anything is allocated, and every index against the table it names.
#include "assets/vector_sprite.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "files/memory_stream.h"
#include "assets/image_files.h"
#include "graphics/image_decode.h"
#include "graphics/texture_slots.h"
#include "world/game_data_reader.h"

namespace {

// Brings stored bounds from twips to pixels, twenty to one, so a stored 640 reads as 32. Only the
// overall, frame and instance bounds in ReadFrames are scaled by it; shape bounds in ReadShape are
// kept as stored.
constexpr float kTwipsToPixels = 0.05f;
// Bitmap items and masks larger than this are taken for broken data, not artwork.
constexpr int64_t kMaxBitmapSide = 16384;
// 268,435,456, compared with width times height times mask count, so a single 16384 x 16384 mask
// just passes and two of them do not.
constexpr uint64_t kMaxMaskBytes = uint64_t(1) << 28;

// A forward cursor over the data, failing (once) on anything that would leave it.
class Cursor {
public:
    // The data is borrowed, not owned: Bytes hands out pointers into it, so the buffer must
    // outlive the cursor and whatever still uses those pointers.
    Cursor(const uint8_t* data, size_t size) : r_(const_cast<uint8_t*>(data), size) {}

    bool Failed() const { return failed_; }
    const std::string& Why() const { return why_; }
    uint64_t Left() const { return failed_ ? 0 : r_.Size() - at_; }

    // Latches the first reason and ignores later ones, so Why names the original cause and not a
    // knock-on error. Returning false lets a reader write `return in.Fail(...)`.
    bool Fail(const std::string& why)
    {
        if (!failed_) why_ = why;
        failed_ = true;
        return false;
    }
    // Room for `count` records of `bytes` each, or a failure naming what did not fit.
    bool Need(uint64_t count, uint64_t bytes, const char* what)
    {
        if (failed_) return false;
        // Dividing the bytes left avoids the overflow that count times bytes could hit. With 100
        // left and records of 8, 100 / 8 is 12, so 12 records pass and 13 fail.
        if (bytes != 0 && count > Left() / bytes) return Fail(std::string(what) + " run past the end of the data");
        return true;
    }
    uint32_t U32()
    {
        // After a failure this yields 0 and the position stays put, so callers can read a run of
        // fields and test Failed once at the end instead of after each word.
        if (!Need(1, 4, "the data")) return 0;
        uint32_t v = r_.U32(at_);
        at_ += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        uint32_t bits = U32();
        float f;
        // Copying the bits reinterprets the word as a float without breaking the aliasing rules.
        memcpy(&f, &bits, 4);
        return f;
    }
    // A count word that must be 0..limit and whose records (of `bytes` each) must fit.
    int32_t Count(uint64_t bytes, const char* what, uint64_t limit = 0x7FFFFFFF)
    {
        // The word is read as signed, so 0x80000000 and above turn negative and are refused. The 0
        // returned on failure keeps a caller's resize harmless until it notices the failure.
        int32_t n = I32();
        if (failed_) return 0;
        if (n < 0 || uint64_t(n) > limit) {
            Fail(std::string(what) + " count " + std::to_string(n) + " is out of range");
            return 0;
        }
        return Need(uint64_t(n), bytes, what) ? n : 0;
    }
    const uint8_t* Bytes(uint64_t length, const char* what)
    {
        // The block is treated as one record of `length` bytes. A length of 0 passes even at the
        // very end of the data, and null is the mark of failure, as Vector_Parse relies on for the
        // JPEG tables.
        if (!Need(1, length, what)) return nullptr;
        const uint8_t* p = length ? r_.Data() + at_ : r_.Data();
        at_ += length;
        return p;
    }
    void Skip(uint64_t length, const char* what) { Bytes(length, what); }
    // Pads relative to `start`, the beginning of the block just read, not to the beginning of the
    // data. A block of 5 bytes skips 3 more; one of 8 skips none.
    void AlignTo4(uint64_t start)
    {
        uint64_t used = at_ - start;
        Skip(((used + 3) & ~uint64_t(3)) - used, "padding");
    }
    uint64_t Position() const { return at_; }

private:
    GameDataReader r_;
    uint64_t at_ = 0;
    bool failed_ = false;
    std::string why_;
};

// Bytes red, green, blue, alpha in a word become 0xAARRGGBB.
uint32_t ColourFromRGBA(uint32_t word)
{
    // For example 0x80332211 splits into r 0x11, g 0x22, b 0x33 and a 0x80, and is returned as
    // 0x80112233.
    uint32_t r = word & 0xFF, g = (word >> 8) & 0xFF, b = (word >> 16) & 0xFF, a = word >> 24;
    return a << 24 | r << 16 | g << 8 | b;
}

// {a, c, tx, b, d, ty} as stored; rows (a, b), (c, d), (tx, ty).
Matrix ReadMatrix(Cursor& in, float translationScale)
{
    // The declarators are evaluated left to right, so their order here is the stored order;
    // rearranging them would swap matrix entries.
    float a = in.F32(), c = in.F32(), tx = in.F32(), b = in.F32(), d = in.F32(), ty = in.F32();
    Matrix m;
    Matrix_Identity(&m);
    m.m[0][0] = a;
    m.m[0][1] = b;
    m.m[1][0] = c;
    m.m[1][1] = d;
    // Row 3 holds the translation, so a point maps to x' = a*x + c*y + tx and y' = b*x + d*y + ty.
    m.m[3][0] = tx * translationScale;
    m.m[3][1] = ty * translationScale;
    return m;
}

// Two floats per point. The count is trusted here: ReadMesh has already held it against the bytes
// left, which bounds the resize.
void ReadPoints(Cursor& in, int32_t count, std::vector<float>& out)
{
    out.resize(size_t(count) * 2);
    for (float& v : out) v = in.F32();
}

// `count` groups of `per` indices, each below `limit`.
void ReadIndices(Cursor& in, int32_t count, int per, uint32_t limit, const char* what, std::vector<uint16_t>& out)
{
    out.resize(size_t(count) * size_t(per));
    for (uint16_t& v : out) {
        // Indices are stored as whole words of which the low 16 bits are kept. That is enough
        // because ReadMesh refuses more than 65536 vertices, making 65535 the highest valid index.
        v = uint16_t(in.U32() & 0xFFFF);
        if (v >= limit && !in.Failed()) {
            in.Fail(std::string(what) + " index " + std::to_string(v) + " is outside the " + std::to_string(limit) +
                    " vertices");
            return;
        }
    }
}

// Reads the counts first, proves that all nine arrays fit together, then reads the arrays in the
// fixed stored order. Each index array is checked against its vertex count as it is read, so a
// mesh that returns true can be drawn without further range checks.
bool ReadMesh(Cursor& in, int32_t version, VectorMesh& mesh)
{
    in.U32();
    mesh.fillStyle = in.I32();
    mesh.lineStyle = in.I32();
    // Counts that the version does not store stay 0: below 5 there are no fringe arrays, and
    // version 5 has them for fills only. The later reads then produce empty arrays with no version
    // test.
    int32_t counts[9] = {};
    for (int k = 0; k < 5; ++k) counts[k] = in.I32();
    if (version >= 5) counts[5] = in.I32(), counts[6] = in.I32();
    if (version >= 6) counts[7] = in.I32(), counts[8] = in.I32();
    if (in.Failed()) return false;
    // Words per record: vertices 2, edges 2, triangles 3, vertices 2, triangles 3, edges 2,
    // normals 2, edges 2, normals 2.
    static const int kWords[9] = {2, 2, 3, 2, 3, 2, 2, 2, 2};
    // Nine 31-bit counts times at most 3 cannot overflow 64 bits, so the total is exact. For 4
    // vertices, 4 edges and 2 triangles alone it is 8 + 8 + 6 = 22 words, or 88 bytes.
    uint64_t words = 0;
    for (int k = 0; k < 9; ++k) {
        if (counts[k] < 0) return in.Fail("a mesh count is negative");
        words += uint64_t(counts[k]) * uint64_t(kWords[k]);
    }
    if (!in.Need(words, 4, "a mesh's arrays")) return false;
    const int32_t fv = counts[0], lv = counts[3];
    if (uint64_t(fv) > kVectorMaxVertices || uint64_t(lv) > kVectorMaxVertices)
        return in.Fail("a mesh has more than 65536 vertices");
    // Fringe edges name a vertex and its normal alike.
    const uint32_t fillFringe = uint32_t(std::min(fv, counts[6])), lineFringe = uint32_t(std::min(lv, counts[8]));
    // The read order must match the stored one. It differs between the two halves: edges come
    // before triangles for fills, while line fringe edges and normals come last.
    ReadPoints(in, fv, mesh.fillVertices);
    ReadIndices(in, counts[1], 2, uint32_t(fv), "an edge", mesh.edges);
    ReadIndices(in, counts[2], 3, uint32_t(fv), "a fill triangle", mesh.fillTriangles);
    ReadPoints(in, lv, mesh.lineVertices);
    ReadIndices(in, counts[4], 3, uint32_t(lv), "a line triangle", mesh.lineTriangles);
    ReadIndices(in, counts[5], 2, fillFringe, "a fill fringe edge", mesh.fillEdges);
    ReadPoints(in, counts[6], mesh.fillNormals);
    ReadIndices(in, counts[7], 2, lineFringe, "a line fringe edge", mesh.lineEdges);
    ReadPoints(in, counts[8], mesh.lineNormals);
    return !in.Failed();
}

// A style of unknown kind consumes just its kind word, so the next style is read from the word
// right after it.
bool ReadStyle(Cursor& in, const std::vector<VectorItem>& itemsSoFar, VectorStyle& style)
{
    int32_t kind = in.I32();
    switch (kind) {
    case VECTOR_STYLE_SOLID:
        style.kind = kind;
        style.colour = ColourFromRGBA(in.U32());
        break;
    case VECTOR_STYLE_GRADIENT: {
        style.kind = kind;
        style.gradientKind = in.I32();
        style.matrix = ReadMatrix(in, 1.0f);
        // These 12 bytes are stepped over unread, as in the bitmap case below; dropping the skip
        // would shift what follows by three words.
        in.Skip(12, "a gradient");
        int32_t stops = in.Count(8, "gradient stops");
        style.stops.resize(size_t(stops));
        for (VectorGradientStop& s : style.stops) {
            s.position = in.I32();
            s.colour = ColourFromRGBA(in.U32());
        }
        break;
    }
    case VECTOR_STYLE_BITMAP: {
        style.kind = kind;
        style.fillKind = in.I32();
        int32_t id = in.I32();
        style.matrix = ReadMatrix(in, 1.0f);
        in.Skip(12, "a bitmap fill");
        // A bitmap fill names its item by id, which is turned into an index here. Only items read
        // earlier can match, since Vector_Parse appends an item after reading it, and the first
        // wins if ids repeat. With no match bitmapItem keeps its default and reading goes on.
        for (size_t i = 0; i < itemsSoFar.size(); ++i)
            if (itemsSoFar[i].id == id) {
                style.bitmapItem = int32_t(i);
                break;
            }
        break;
    }
    default: style.kind = VECTOR_STYLE_NONE; break;
    }
    return !in.Failed();
}

bool ReadShape(Cursor& in, int32_t version, const std::vector<VectorItem>& itemsSoFar, VectorItem& item)
{
    // Read before the parts are counted, because the four bounds come first in the record.
    for (float& b : item.bounds) b = in.F32();
    // Every part, style and mesh takes at least one word: counts beyond the words left are lies.
    int32_t parts = in.Count(12, "shape parts");
    item.parts.resize(size_t(parts));
    for (VectorPart& part : item.parts) {
        int32_t styles = in.I32(), colours = in.I32(), meshes = in.I32();
        if (styles < 0 || colours < 0 || meshes < 0) return in.Fail("a shape part count is negative");
        // A style or colour needs at least one word and a mesh at least 8: an ignored word, two
        // style numbers and five counts. This bounds the three resizes below before the real sizes
        // are known.
        if (!in.Need(uint64_t(styles) + uint64_t(colours) + uint64_t(meshes) * 8, 4, "a shape part")) return false;
        part.styles.resize(size_t(styles));
        for (VectorStyle& s : part.styles)
            if (!ReadStyle(in, itemsSoFar, s)) return false;
        part.lineColours.resize(size_t(colours));
        for (uint32_t& c : part.lineColours) c = ColourFromRGBA(in.U32());
        part.meshes.resize(size_t(meshes));
        for (VectorMesh& m : part.meshes)
            if (!ReadMesh(in, version, m)) return false;
    }
    return !in.Failed();
}

// Pixels of a decoded image (B, G, R, A bytes) as 0xAARRGGBB words.
bool TakeDecoded(const uint8_t* bytes, size_t size, VectorItem& item)
{
    // Returning false leaves the item and the cursor untouched. ReadBitmap therefore does not
    // reject the data over an image that will not decode; the item just stays without pixels and
    // Vector_CreateTextures passes over it.
    DecodedImage image;
    if (!bytes || size == 0 || !Image_DecodeBySignature(bytes, size, &image)) return false;
    if (image.width <= 0 || image.height <= 0 || image.width > kMaxBitmapSide || image.height > kMaxBitmapSide ||
        image.bgra.size() < size_t(image.width) * size_t(image.height) * 4)
        return false;
    item.width = image.width;
    item.height = image.height;
    item.pixels.resize(size_t(image.width) * size_t(image.height));
    // On a little-endian machine the bytes B, G, R, A already form the word 0xAARRGGBB, so a plain
    // copy does the conversion.
    memcpy(item.pixels.data(), image.bgra.data(), item.pixels.size() * 4);
    return true;
}

// The alpha block of format 2: a zlib stream inflated through the engine's memory stream.
bool ApplyAlpha(const uint8_t* block, int32_t length, VectorItem& item, Cursor& in)
{
    CStream packed;
    // The block goes into the stream behind its own length, and the position is returned to 0 so
    // that decompression starts at that length.
    packed.WriteInteger(length);
    packed.Write(block, length);
    packed.SetPosition(0);
    CStream* alpha = ZDecompressStream(&packed);
    const size_t need = item.pixels.size();
    bool ok = alpha && uint64_t(alpha->GetSize()) >= need;
    // One inflated byte per pixel replaces the decoded alpha while the colour bits are kept.
    // Surplus bytes are ignored; too few fail the whole parse, unlike an image that does not
    // decode.
    if (ok)
        for (size_t i = 0; i < need; ++i) item.pixels[i] = (item.pixels[i] & 0x00FFFFFFu) | uint32_t(alpha->GetData()[i]) << 24;
    CStream::Delete(alpha);
    return ok || in.Fail("a bitmap's alpha block does not inflate to one byte per pixel");
}

// Reads the three blocks whatever the format, so the cursor ends up in the right place for the
// next item even when a format uses only some of them or is unknown.
bool ReadBitmap(Cursor& in, const std::vector<uint8_t>& jpegTables, VectorItem& item)
{
    item.format = in.I32();
    int32_t w = in.I32(), h = in.I32();
    // A braced list is evaluated left to right, so the three sizes are read in stored order.
    int32_t sizes[3] = {in.I32(), in.I32(), in.I32()};
    if (in.Failed()) return false;
    for (int32_t s : sizes)
        if (s < 0) return in.Fail("a bitmap block size is negative");
    const uint64_t start = in.Position();
    const uint8_t* a = in.Bytes(uint64_t(sizes[0]), "a bitmap's first block");
    const uint8_t* b = in.Bytes(uint64_t(sizes[1]), "a bitmap's second block");
    const uint8_t* c = in.Bytes(uint64_t(sizes[2]), "a bitmap's third block");
    // The blocks lie back to back and are padded once as a group: sizes 5, 0 and 6 take 11 bytes
    // and one of padding.
    in.AlignTo4(start);
    if (in.Failed()) return false;
    // For these formats width and height come from the record and must be checked here. The others
    // take their size from the decoded image, which TakeDecoded checks.
    const bool sizedByRecord = item.format >= 5 && item.format <= 9;
    if (sizedByRecord && (w <= 0 || h <= 0 || w > kMaxBitmapSide || h > kMaxBitmapSide))
        return in.Fail("a bitmap of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
    const size_t pixels = sizedByRecord ? size_t(w) * size_t(h) : 0;
    switch (item.format) {
    case 0: {
        // The shared tables go in front of the item's own bytes, and the joined buffer is decoded
        // as one image.
        std::vector<uint8_t> joined(jpegTables);
        joined.insert(joined.end(), a, a + sizes[0]);
        TakeDecoded(joined.data(), joined.size(), item);
        break;
    }
    case 1: TakeDecoded(a, size_t(sizes[0]), item); break;
    case 2:
        if (TakeDecoded(a, size_t(sizes[0]), item) && !ApplyAlpha(b, sizes[1], item, in)) return false;
        break;
    case 3:
    case 4: TakeDecoded(a, size_t(sizes[0]), item); break;
    case 5:
    case 8: {
        // Index rows are padded to a multiple of 4 bytes: a width of 5 gives rows of 8, so 3 rows
        // need 24 bytes. The pixels written out are packed without that padding.
        const size_t row = (size_t(w) + 3) & ~size_t(3);
        if (uint64_t(sizes[0]) < uint64_t(row) * uint64_t(h)) return in.Fail("a palette bitmap's indices run short");
        const uint32_t entries = uint32_t(sizes[2]) / 4;
        item.width = w;
        item.height = h;
        item.pixels.resize(pixels);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                uint8_t index = a[size_t(y) * row + size_t(x)];
                // Keeps the 4-byte copy below inside the third block. A block of 64 bytes holds 16
                // entries, so index 16 is refused.
                if (index >= entries)
                    return in.Fail("a palette index " + std::to_string(index) + " is outside the " +
                                   std::to_string(entries) + " entries");
                uint32_t word;
                memcpy(&word, c + size_t(index) * 4, 4);
                item.pixels[size_t(y) * size_t(w) + size_t(x)] = ColourFromRGBA(word);
            }
        break;
    }
    case 6:
    case 7:
    case 9:
        if (uint64_t(sizes[0]) < uint64_t(pixels) * 4) return in.Fail("a bitmap's pixels run short");
        item.width = w;
        item.height = h;
        item.pixels.resize(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t word;
            // Copied rather than read through a uint32_t pointer, because nothing guarantees that
            // the block is aligned in memory.
            memcpy(&word, a + i * 4, 4);
            item.pixels[i] = ColourFromRGBA(word);
        }
        break;
    default: break;
    }
    return true;
}

// Reads the frame table and then the masks. The mask count and size sit ahead of the frames but
// are judged only after them, and the size is checked only if there are masks.
bool ReadFrames(Cursor& in, VectorData& out)
{
    in.U32();
    // 20 bytes is the least a frame takes: its instance count and four bounds.
    int32_t frames = in.Count(20, "frames");
    for (float& b : out.bounds) b = in.F32() * kTwipsToPixels;
    int32_t masks = in.I32();
    out.maskWidth = in.I32();
    out.maskHeight = in.I32();
    if (in.Failed()) return false;
    out.frames.resize(size_t(frames));
    for (VectorFrame& f : out.frames) {
        // An instance is exactly 25 words: 4 fields, 8 colour terms, 4 bounds, 6 matrix entries
        // and 3 skipped.
        int32_t count = in.Count(25 * 4, "frame instances");
        for (float& b : f.bounds) b = in.F32() * kTwipsToPixels;
        f.instances.resize(size_t(count));
        for (VectorInstance& inst : f.instances) {
            inst.visible = in.I32() != 0;
            inst.item = in.I32();
            inst.depth = in.I32();
            inst.clipDepth = in.I32();
            int32_t mr = in.I32(), mg = in.I32(), mb = in.I32(), ma = in.I32();
            int32_t ar = in.I32(), ag = in.I32(), ab = in.I32(), aa = in.I32();
            // The first three terms are stored in the opposite order to the slots: slot 0 takes
            // the third word, slot 2 the first. The add terms below follow the same order.
            inst.multiply[0] = mb, inst.multiply[1] = mg, inst.multiply[2] = mr, inst.multiply[3] = ma;
            inst.add[0] = ab, inst.add[1] = ag, inst.add[2] = ar, inst.add[3] = aa;
            inst.fringeAdd[0] = 0, inst.fringeAdd[1] = ag, inst.fringeAdd[2] = ar, inst.fringeAdd[3] = aa;
            for (float& b : inst.bounds) b = in.F32() * kTwipsToPixels;
            // The translation stays in twips: drawing applies it before the twips-to-pixels scale.
            inst.matrix = ReadMatrix(in, 1.0f);
            in.Skip(12, "an instance");
        }
        // Within a frame, reads after a failure give zeros; checking here stops the loop before
        // the next frame.
        if (in.Failed()) return false;
    }
    if (masks < 0) return in.Fail("the mask count is negative");
    if (masks > 0) {
        if (out.maskWidth <= 0 || out.maskHeight <= 0 || out.maskWidth > kMaxBitmapSide || out.maskHeight > kMaxBitmapSide ||
            uint64_t(out.maskWidth) * uint64_t(out.maskHeight) * uint64_t(masks) > kMaxMaskBytes)
            return in.Fail("masks of " + std::to_string(out.maskWidth) + " x " + std::to_string(out.maskHeight));
        if (!in.Need(uint64_t(masks), 4, "masks")) return false;
        out.maskRuns.resize(size_t(masks));
        for (std::vector<uint8_t>& runs : out.maskRuns) {
            int32_t length = in.I32();
            if (length < 0) return in.Fail("a mask length is negative");
            const uint64_t start = in.Position();
            const uint8_t* bytes = in.Bytes(uint64_t(length), "a mask");
            in.AlignTo4(start);
            if (in.Failed()) return false;
            // The runs are copied still encoded, so the result does not depend on the caller's
            // buffer.
            runs.assign(bytes, bytes + length);
        }
    }
    return !in.Failed();
}

}  // namespace

// The output is reset first and again on failure, so a caller sees either a complete result or an
// empty one. `why` may be null. Bytes after the last mask are not an error; bytesRead tells where
// reading stopped.
bool Vector_Parse(const uint8_t* data, size_t size, VectorData* out, std::string* why)
{
    *out = VectorData();
    if (!data || size == 0) {
        if (why) *why = "no vector data";
        return false;
    }
    Cursor in(data, size);
    uint32_t header = in.U32();
    uint32_t tables = header;
    out->version = 4;
    // The top bit says that a version word follows, and the other 31 bits are the length of the
    // tables. 0x80000010 means 16 bytes of tables after the version; a plain 0x10 means the same
    // length with version 4.
    if (header & 0x80000000u) {
        tables = header & 0x7FFFFFFFu;
        out->version = in.I32();
    }
    std::vector<uint8_t> jpegTables;
    const uint64_t tablesAt = in.Position();
    if (const uint8_t* t = in.Bytes(tables, "the JPEG tables")) jpegTables.assign(t, t + tables);
    in.AlignTo4(tablesAt);
    int32_t items = in.Count(8, "items");
    out->items.reserve(size_t(items));
    for (int32_t i = 0; i < items && !in.Failed(); ++i) {
        VectorItem item;
        item.kind = in.I32();
        item.id = in.I32();
        // The results are ignored because the cursor remembers any failure: the loop condition
        // ends the reading and the check after the frames reports it. An item of another kind
        // consumes only its kind and id.
        if (item.kind == VECTOR_ITEM_SHAPE) ReadShape(in, out->version, out->items, item);
        else if (item.kind == VECTOR_ITEM_BITMAP) ReadBitmap(in, jpegTables, item);
        else item.kind = VECTOR_ITEM_NONE;
        out->items.push_back(std::move(item));
    }
    if (!in.Failed()) ReadFrames(in, *out);
    if (in.Failed()) {
        if (why) *why = in.Why();
        *out = VectorData();
        return false;
    }
    out->bytesRead = in.Position();
    return true;
}

// Finds the two stops around `p` and blends them channel by channel. Positions are on a 0 to 255
// scale; before the first stop or past the last, the nearest end colour is used, and without stops
// the result is 0.
uint32_t GradientRamp_Lookup(const VectorStyle* style, int32_t p)
{
    if (!style || style->stops.empty()) return 0;
    const std::vector<VectorGradientStop>& stops = style->stops;
    p = std::clamp(p, 0, 255);
    if (p < stops[0].position) return stops[0].colour;
    size_t i = 1;
    while (i < stops.size() && stops[i].position < p) ++i;
    if (i >= stops.size()) return stops.back().colour;
    const int64_t p0 = stops[i - 1].position, p1 = stops[i].position;
    const uint32_t c0 = stops[i - 1].colour, c1 = stops[i].colour;
    // The weight runs from 0 to 256, and at p1 it is 256, giving c1 exactly. From 0 to 255 with p
    // 128, w is 32768 / 255 = 128, and a channel going from 0 to 255 becomes 127. Two stops both
    // at `p` would divide by zero, so the first one's colour is taken.
    const int64_t w = p0 == p1 ? 0 : (int64_t(p) - p0) * 256 / (p1 - p0);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int64_t b0 = (c0 >> shift) & 0xFF, b1 = (c1 >> shift) & 0xFF;
        int64_t v = ((b0 * (256 - w)) >> 8) + ((b1 * w) >> 8);
        out |= uint32_t(std::clamp<int64_t>(v, 0, 255)) << shift;
    }
    return out;
}

// Kind 0 gives a 256 x 1 strip and kind 1 a 64 x 64 disc. Any other kind gives no pixels and a
// size of 0 x 0, which Vector_CreateTextures takes as nothing to create.
std::vector<uint32_t> Vector_GradientPixels(const VectorStyle& style, int32_t* width, int32_t* height)
{
    std::vector<uint32_t> pixels;
    *width = *height = 0;
    if (style.gradientKind == 0) {
        *width = 256;
        *height = 1;
        for (int32_t i = 0; i < 256; ++i) pixels.push_back(GradientRamp_Lookup(&style, i));
    } else if (style.gradientKind == 1) {
        *width = *height = 64;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                // Distance from pixel (31, 31) in units of 31: x = 0 on the middle row gives 1.0
                // and position 255. Column 63 gives 32 / 31, position 263, which the lookup clamps
                // to 255.
                float d = std::sqrt(float((x - 31) * (x - 31) + (y - 31) * (y - 31))) / 31.0f;
                pixels.push_back(GradientRamp_Lookup(&style, int32_t(d * 255.0f)));
            }
    }
    return pixels;
}

// Can be called again: whatever already has a texture is passed over.
void Vector_CreateTextures(VectorData& data)
{
    for (VectorItem& item : data.items) {
        if (item.kind == VECTOR_ITEM_BITMAP && !item.pixels.empty() && item.texture < 0) {
            // The byte count fits an int because ReadBitmap limits each side to 16384, which makes
            // at most 2^30 bytes.
            item.texture = Texture_Create(item.width, item.height, reinterpret_cast<const uint8_t*>(item.pixels.data()),
                                          int(item.pixels.size() * 4));
            // Swapping with an empty vector releases the memory, which clear() need not do.
            // Afterwards the bitmap exists only as a texture, so it cannot be created again once
            // freed, whereas gradients can be rebuilt from their stops.
            std::vector<uint32_t>().swap(item.pixels);
        }
        for (VectorPart& part : item.parts)
            for (VectorStyle& style : part.styles) {
                if (style.kind != VECTOR_STYLE_GRADIENT || style.texture >= 0) continue;
                int32_t w, h;
                std::vector<uint32_t> pixels = Vector_GradientPixels(style, &w, &h);
                if (!pixels.empty())
                    style.texture = Texture_Create(w, h, reinterpret_cast<const uint8_t*>(pixels.data()),
                                                   int(pixels.size() * 4));
            }
    }
}

// Resetting each handle to -1 makes a second call harmless and keeps stale handles from being
// used.
void Vector_FreeTextures(VectorData& data)
{
    for (VectorItem& item : data.items) {
        if (item.texture >= 0) Texture_Free(item.texture);
        item.texture = -1;
        for (VectorPart& part : item.parts)
            for (VectorStyle& style : part.styles) {
                if (style.texture >= 0) Texture_Free(style.texture);
                style.texture = -1;
            }
    }
}

// Wraps `a` into the span from 0 to `b`. Using floor rather than truncation handles negatives: -3
// with 10 gives q = -0.3, floor -1, and so 7; 25 gives 5. A `b` of zero or less returns `a`
// unchanged, which also avoids dividing by zero.
float Sprite_WrapOffset(float a, float b)
{
    if (b <= 0.0f) return a;
    float q = a / b;
    return (q - std::floor(q)) * b;
}
