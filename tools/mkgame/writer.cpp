// The JSON description (every key optional unless noted):
//   "version": format version (default 15)
//   "header": {"tag": "GEN8"|"GEN7"|"GENL", "debug", "config", "name", "display_name",
//              "game_id", "first_instance_id", "first_tile_id", "window_width",
//              "window_height", "info_flags", "feature_mask", "steam_app_id"}
//   "room_order": [room index...] (default: every room that is not null, in index order)
//   "options": {"layout": "words"|"flags", "flag_version": 2, "full_screen", "new_audio",
//               "show_cursor", "window_colour", "change_display_mode", "colour_depth",
//               "resolution", "frequency", "alt_enter", "freeze", "abort_on_errors",
//               "uninitialised_errors", "raw": {"<byte offset>": word...},
//               "constants": [["name", "value"]...]}
//   "strings": [text...]                                        the STRG table
//   "code": [{"name", "words": [word...] | "asm": text, "locals", "args", "code_offset"}]
//            words are written as given; assembly is written in the opcode numbers of the
//            format (the older numbers below format 15); assembly resolves variables by name from "variables" (user ids 100000 + id) or
//            the built-in variables, functions from the built-in registry, and adds its
//            string operands to "strings"
//   "variables": {"globals", "instances", "locals",
//                 "list": [{"name", "scope", "id", "refs": [[code index, byte offset]...]}]}
//   "functions": {"list": [{"name", "refs": [[code index, byte offset]...]}],
//                 "locals": [{"code": name, "names": [text...]}]}
//   "scripts": [null | {"name", "code": code index}]
//   "objects": [null | {"name", "sprite", "visible", "solid", "depth", "persistent", "parent",
//               "mask", "physics": {"uses", "sensor", "shape", "density", "restitution",
//               "group", "linear_damping", "angular_damping", "friction", "awake",
//               "kinematic", "points": [[x, y]...]},
//               "events": [{"type", "number", "code": index | "words": [...] | "asm": text |
//                           "actions": 0}]}]
//   "rooms": [null | {"name", "caption", "width", "height", "speed", "persistent", "colour",
//             (creation code of rooms and instances: a code index, or {"words"|"asm"})
//             "show_colour", "creation_code": index | {"words"|"asm"}, "flags",
//             "record_version", "physics": {"uses", "gravity_x", "gravity_y",
//             "pixels_to_metres"}, "backgrounds": [...], "views": [...],
//             "instances": [{"x", "y", "object", "id", "code", "xscale", "yscale", "colour",
//             "rotation"}], "tiles": [{"x", "y", "background", "left", "top", "width",
//             "height", "depth", "id", "xscale", "yscale", "colour"}],
//             "layers": [{"id", "kind", "depth_index", "background": {...}, "instances": [id...],
//             "tiles": [...]}]}]
//   "fonts": [null | {"name", "family", "size", "bold", "italic", "first", "last", "charset",
//             "antialias", "xscale", "yscale", "page": [x, y, w, h, target x, y, w, h,
//             frame w, h, texture page] (appended to the TPAG chunk, so the texture page is
//             renumbered to its slot like every entry) | "page_entry": index of a
//             "texture_entries" record (the font then uses that record), "glyphs": [[character, x, y,
//             width, height, shift, offset, [[character, amount]...]]...]}],
//   "backgrounds": [null | {"name", "transparent", "smooth", "preload", "page_entry": index of a
//             "texture_entries" record (absent: entry offset 0, no image)}]   the BGND chunk
//   "shaders": [null | {"name", "type" (1), "version" (absent: no version word), "sources":
//             [8 texts or null; the fifth and sixth are the compiled HLSL pair], "attributes":
//             [name...], "blobs": [up to 4 hex texts, version >= 1], "extra_blobs": [up to 2
//             hex texts, version >= 2]}]                       the SHDR chunk
//   "paths": [null | {"name", "kind" (0 straight, 1 smooth), "closed", "precision",
//             "points": [[x, y, speed]...]}]                     the PATH chunk
//   "font_map": [256 characters] (default: identity below 128, "?" above)
//   "extensions": [null | {"name", "second", "third", "files": [null | {"file", "init", "final",
//             "kind" (1), "functions": [{"name", "id" (its index), "call_type" (11), "result" (2),
//             "external" (the name), "args": [kind...], "arg_count" (as written; default the
//             number of kinds)}]}]}]                       the EXTN chunk, after OPTN
//   "chunks": [{"tag", "words": [word...] | "hex": "..."}]   written as given, after EXTN
//   "sounds": [null | {"name", "kind" (101), "extension" (".wav"), "file" (name + extension),
//             "effects", "volume" (1), "pan", "group" (0), "audio" (index into "audio", 0)}]
//             the SOND chunk, after the raw chunks
//   "audio_groups": [name...]                                 the AGRP chunk, after SOND
//   "audio": [null | {"file": sound file | "hex": bytes, "group": N}]   the AUDO chunk (entries are the
//             whole sound-file images), written last before the text pool
//   "texture_pages": [{"png": file name | "hex": image bytes, "flags"}]   the TXTR chunk
//   "texture_entries": [{"x", "y", "w", "h", "target_x", "target_y", "target_w", "target_h",
//             "full_w", "full_h", "page"}]                   the TPAG chunk (target and full
//             sizes default to w and h)
//   "sprites": [null | {"name", "width", "height" (default: the first mask's size, else 1),
//             "origin": [x, y], "bbox": [left, top, right, bottom] (default the whole frame),
//             "bbox_mode", "transparent", "smooth", "preload", "precise",
//             "frames": [index of a "texture_entries" record | null...],
//             "masks": [{"png": file (solid where alpha > 0)} | {"rows": ["#..#"...]}],
//             "mask_count": the count word as written (default: the number of masks),
//             "extended_kind": writes the extended record form with that kind instead,
//             "skeleton": {"json" | "json_text", "atlas" | "atlas_text", "png" | "hex",
//                 "page_size": [w, h] (default: the PNG's), "lengths": [J, A, T] as written}
//                 the kind-2 block (texts scrambled as the loader expects),
//             "vector": vector data as described above VectorWriter (with "extended_kind": 1),
//             "name_offset": the name word as written, "frame_offsets": [raw word...]}]
//             the SPRT chunk, written before TPAG as game files have it
// Code given inline by events and rooms is appended to the code table.
#include "mkgame.h"
#include "assets/skeleton/scramble.h"
#include <json-c/json.h>
#include <zlib.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include "asm.h"
#include "graphics/image_decode.h"
#include "core/builtins.h"
#include "core/variables.h"
#include "script/vm_words.h"
#include "world/global_variables.h"
#include "world/room_table.h"

namespace {

struct BuildError {
    std::string text;
};

[[noreturn]] void Fail(const std::string& text)
{
    throw BuildError{text};
}

json_object* Get(json_object* o, const char* key)
{
    json_object* v = nullptr;
    if (o && json_object_is_type(o, json_type_object) && json_object_object_get_ex(o, key, &v)) return v;
    return nullptr;
}

int64_t Int(json_object* o, const char* key, int64_t def)
{
    json_object* v = Get(o, key);
    if (!v || json_object_is_type(v, json_type_null)) return def;
    if (json_object_is_type(v, json_type_boolean)) return json_object_get_boolean(v) ? 1 : 0;
    if (json_object_is_type(v, json_type_double)) return int64_t(json_object_get_double(v));
    if (json_object_is_type(v, json_type_string)) return strtoll(json_object_get_string(v), nullptr, 0);
    return json_object_get_int64(v);
}

uint64_t UInt64(json_object* o, const char* key, uint64_t def)
{
    json_object* v = Get(o, key);
    if (!v) return def;
    if (json_object_is_type(v, json_type_string)) return strtoull(json_object_get_string(v), nullptr, 0);
    return uint64_t(json_object_get_int64(v));
}

double Real(json_object* o, const char* key, double def)
{
    json_object* v = Get(o, key);
    return v ? json_object_get_double(v) : def;
}

std::optional<std::string> Text(json_object* o, const char* key)
{
    json_object* v = Get(o, key);
    if (!v || json_object_is_type(v, json_type_null)) return std::nullopt;
    return std::string(json_object_get_string(v));
}

size_t Len(json_object* a)
{
    return (a && json_object_is_type(a, json_type_array)) ? json_object_array_length(a) : 0;
}

json_object* At(json_object* a, size_t i)
{
    return json_object_array_get_idx(a, i);
}

bool IsNull(json_object* o)
{
    return !o || json_object_is_type(o, json_type_null);
}

struct CodeDesc {
    std::string name;
    std::vector<uint32_t> words;
    int locals = 0, args = 0;
    uint32_t codeOffset = 0;
    size_t wordsAt = 0;  // file offset of the words once written
};

class Writer {
public:
    std::vector<uint8_t> b;

    size_t Pos() const { return b.size(); }
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)); U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i))); }
    void I32(int64_t v) { U32(uint32_t(int32_t(v))); }
    void F32(double v)
    {
        float f = float(v);
        uint32_t bits;
        memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Set32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    uint32_t Get32(size_t at) const
    {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }
    void Pad(size_t to) { while (b.size() < to) U8(0); }
    // A text reference: 0 for none, else patched when the text pool is written.
    void TextRef(const std::optional<std::string>& text)
    {
        if (text) texts_.push_back({Pos(), *text});
        U32(0);
    }
    // The same for a word already in place.
    void TextRefAt(size_t at, const std::optional<std::string>& text)
    {
        if (text) texts_.push_back({at, *text});
    }
    size_t Placeholder() { size_t at = Pos(); U32(0); return at; }
    void PointHere(size_t at) { Set32(at, uint32_t(Pos())); }

    size_t BeginChunk(const char* tag)
    {
        if (strlen(tag) != 4) Fail(std::string("chunk tag \"") + tag + "\" is not four letters");
        for (int i = 0; i < 4; ++i) U8(uint8_t(tag[i]));
        return Placeholder();
    }
    void EndChunk(size_t lengthAt) { Set32(lengthAt, uint32_t(Pos() - lengthAt - 4)); }

    // Writes every referenced text (and the table strings) and patches the references.
    void WriteTextPool(const std::vector<std::string>& table)
    {
        size_t chunk = BeginChunk("STRG");
        U32(uint32_t(table.size()));
        std::vector<size_t> tableRefs;
        for (size_t i = 0; i < table.size(); ++i) tableRefs.push_back(Placeholder());
        std::map<std::string, uint32_t> placed;
        auto place = [&](const std::string& text) {
            auto it = placed.find(text);
            if (it != placed.end()) return it->second;
            uint32_t at = uint32_t(Pos());
            for (char c : text) U8(uint8_t(c));
            U8(0);
            placed[text] = at;
            return at;
        };
        for (size_t i = 0; i < table.size(); ++i) Set32(tableRefs[i], place(table[i]));
        for (const auto& fix : texts_) Set32(fix.at, place(fix.text));
        EndChunk(chunk);
    }

private:
    struct TextFix {
        size_t at;
        std::string text;
    };
    std::vector<TextFix> texts_;
};

std::vector<uint32_t> WordsOf(json_object* words)
{
    std::vector<uint32_t> out;
    for (size_t i = 0; i < Len(words); ++i) out.push_back(uint32_t(json_object_get_int64(At(words, i))));
    return out;
}

// Formats before 15 number the opcodes the older way, which the loader turns back into the
// current numbers: old 1 to 16 are 5 to 20, the six comparisons old 17 to 22 (the kind in
// bits 8 to 15 now), old 23 to 30 are 22 to 29. The current opcodes 1 to 4 and 30 have no
// older number.
std::vector<uint32_t> ToOlderOpcodes(std::vector<uint32_t> words, const std::string& name)
{
    for (size_t at = 0; at < words.size();) {
        uint32_t& word = words[at];
        uint32_t opcode = (word >> 24) & 0x1F, old = 0;
        if (opcode == 0 || opcode == 31) old = opcode;
        else if (opcode >= 5 && opcode <= 20) old = opcode - 4;
        else if (opcode == 21) old = 16 + ((word >> 8) & 0xFF);
        else if (opcode >= 22 && opcode <= 29) old = opcode + 1;
        if ((opcode != 0 && old == 0) || (opcode == 21 && (old < 17 || old > 22)))
            Fail(name + ": opcode " + std::to_string(opcode) + " at word " + std::to_string(at) +
                 " has no number before format 15");
        word = (word & 0xE0FFFFFFu) | (old << 24);
        if (opcode == 21) word &= 0xFFFF00FFu;
        at += 1 + ((word & 0x40000000u) ? size_t(VM_OperandSize(uint8_t(word >> 16))) / 4 : 0);
    }
    return words;
}

// Assembly text names variables and functions; the ids are resolved here, against the
// description's variable list and this engine's built-in registry, and written into the code.
struct AsmContext {
    json_object* variables = nullptr;  // the description's "variables"
    std::vector<std::string>* strings = nullptr;
};

std::vector<uint32_t> Assemble(const std::string& text, const std::string& where, const AsmContext& context)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    Variable_EnsureBuiltIns();
    AsmOptions options;
    options.strings = context.strings;
    options.resolveScopedVariable = [&](const std::string& scope, const std::string& name, int32_t& id) {
        // A name listed in several scopes (a global and an instance variable both called "s")
        // is the entry of the reference's own scope; otherwise the first entry of the name.
        const int64_t wanted = scope == "global" ? -5 : scope == "local" ? -7 : -1;
        json_object* list = Get(context.variables, "list");
        json_object* chosen = nullptr;
        size_t chosenIndex = 0;
        for (size_t i = 0; i < Len(list); ++i) {
            json_object* v = At(list, i);
            if (Text(v, "name").value_or("") != name) continue;
            if (!chosen) {
                if (Int(v, "scope", -1) == -6) break;
                chosen = v, chosenIndex = i;
            }
            if (Int(v, "scope", -1) == wanted) {
                chosen = v, chosenIndex = i;
                break;
            }
        }
        if (chosen) {
            id = int32_t(100000 + Int(chosen, "id", int64_t(chosenIndex)));
            return true;
        }
        id = Variable_FindBuiltIn(name.c_str());
        return id >= 0;
    };
    AsmResult result = Asm_Assemble(text, options);
    if (!result.ok()) Fail(where + ": " + result.errors.front());
    return result.words;
}

// The bytes of a {"file"} or {"hex"} (also {"png"}) description.
std::vector<uint8_t> BytesOf(json_object* o, const std::string& what)
{
    std::vector<uint8_t> bytes;
    std::optional<std::string> file = Text(o, "file");
    if (!file) file = Text(o, "png");
    if (file) {
        FILE* f = fopen(file->c_str(), "rb");
        if (!f) Fail(what + ": cannot open " + *file);
        uint8_t buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
        fclose(f);
    } else if (auto hex = Text(o, "hex")) {
        if (hex->size() % 2) Fail(what + ": odd number of hex digits");
        for (size_t k = 0; k < hex->size(); k += 2) bytes.push_back(uint8_t(strtoul(hex->substr(k, 2).c_str(), nullptr, 16)));
    }
    return bytes;
}

// Vector data (the whole of a ".zls" file, and the data of a vector sprite record):
//   {"version": 4..6 (default 6; 4 writes the short header), "jpeg_tables": {"hex" | "file"},
//    "header": the first word as written,
//    "items": [{"kind": 1, "id", "bounds": [l, r, t, b] (twips), "parts": [{
//                  "styles": [{"solid": [r, g, b, a]} | {"linear" | "radial": [[position, [r, g, b, a]]...],
//                             "matrix": [a, b, c, d, tx, ty]} | {"bitmap": item id, "fill_kind",
//                             "matrix"} | {"kind": other}],
//                  "line_colours": [[r, g, b, a]...],
//                  "meshes": [{"fill", "line" (style indices, default -1), "fill_vertices": [[x, y]...],
//                              "edges": [[i, j]...], "fill_triangles": [[i, j, k]...], "line_vertices",
//                              "line_triangles", "fill_aa_edges", "fill_normals", "line_aa_edges",
//                              "line_normals", "counts": [nine counts as written]}]}]}
//              | {"kind": 2, "id", "format", "width", "height", "a", "b", "c": {"hex" | "file"},
//                 "alpha": {"hex"} (one byte per pixel, written zlib-compressed as block b),
//                 "sizes": [A, B, C] as written}
//              | {"kind": other, "id"}],
//    "bounds": [l, r, t, b] (twips), "frames": [{"bounds", "instances": [{"visible" (1), "item", "depth",
//              "clip" (0), "multiply": [r, g, b, a] (256s), "add": [r, g, b, a] (0s), "bounds",
//              "matrix": [a, b, c, d, tx, ty] (identity; twips)}]}],
//    "mask_size": [w, h], "masks": [{"hex": run bytes}...], "mask_count": the count as written}
class VectorWriter {
public:
    explicit VectorWriter(Writer& w) : w_(w) {}

    void Write(json_object* v)
    {
        const int64_t version = Int(v, "version", 6);
        std::vector<uint8_t> tables = Get(v, "jpeg_tables") ? BytesOf(Get(v, "jpeg_tables"), "jpeg tables")
                                                            : std::vector<uint8_t>();
        if (Get(v, "header")) {
            w_.U32(uint32_t(Int(v, "header", 0)));
            if (Int(v, "header", 0) & 0x80000000LL) w_.I32(version);
        } else if (version == 4) {
            w_.U32(uint32_t(tables.size()));
        } else {
            w_.U32(0x80000000u | uint32_t(tables.size()));
            w_.I32(version);
        }
        Bytes(tables);
        json_object* items = Get(v, "items");
        w_.I32(int64_t(Len(items)));
        for (size_t i = 0; i < Len(items); ++i) Item(At(items, i), version);
        json_object* frames = Get(v, "frames");
        json_object* maskList = Get(v, "masks");
        w_.U32(0);
        w_.I32(int64_t(Len(frames)));
        Floats(Get(v, "bounds"), 4, 0);
        w_.I32(Int(v, "mask_count", int64_t(Len(maskList))));
        json_object* size = Get(v, "mask_size");
        w_.I32(Len(size) > 0 ? json_object_get_int64(At(size, 0)) : 0);
        w_.I32(Len(size) > 1 ? json_object_get_int64(At(size, 1)) : 0);
        for (size_t f = 0; f < Len(frames); ++f) Frame(At(frames, f));
        for (size_t m = 0; m < Len(maskList); ++m) {
            std::vector<uint8_t> runs = BytesOf(At(maskList, m), "a mask");
            w_.I32(int64_t(runs.size()));
            Bytes(runs);
        }
    }

private:
    Writer& w_;

    void Bytes(const std::vector<uint8_t>& bytes)
    {
        for (uint8_t b : bytes) w_.U8(b);
        w_.Pad((w_.Pos() + 3) & ~size_t(3));
    }
    void Floats(json_object* list, size_t count, double def)
    {
        for (size_t k = 0; k < count; ++k) w_.F32(Len(list) > k ? json_object_get_double(At(list, k)) : def);
    }
    // [r, g, b, a] as the bytes red, green, blue, alpha of one word.
    void Colour(json_object* c)
    {
        for (size_t k = 0; k < 4; ++k) w_.U8(uint8_t(Len(c) > k ? json_object_get_int64(At(c, k)) : 255));
    }
    // [a, b, c, d, tx, ty] written a, c, tx, b, d, ty, then three unused words.
    void Matrix2D(json_object* m)
    {
        const double identity[6] = {1, 0, 0, 1, 0, 0};
        double v[6];
        for (size_t k = 0; k < 6; ++k) v[k] = Len(m) > k ? json_object_get_double(At(m, k)) : identity[k];
        for (int k : {0, 2, 4, 1, 3, 5}) w_.F32(v[k]);
        for (int k = 0; k < 3; ++k) w_.U32(0);
    }
    void Item(json_object* item, int64_t version)
    {
        const int64_t kind = Int(item, "kind", 0);
        w_.I32(kind);
        w_.I32(Int(item, "id", 0));
        if (kind == 1) {
            Floats(Get(item, "bounds"), 4, 0);
            json_object* parts = Get(item, "parts");
            w_.I32(int64_t(Len(parts)));
            for (size_t p = 0; p < Len(parts); ++p) Part(At(parts, p), version);
        } else if (kind == 2) {
            Bitmap(item);
        }
    }
    void Part(json_object* part, int64_t version)
    {
        json_object* styles = Get(part, "styles");
        json_object* colours = Get(part, "line_colours");
        json_object* meshes = Get(part, "meshes");
        w_.I32(int64_t(Len(styles)));
        w_.I32(int64_t(Len(colours)));
        w_.I32(int64_t(Len(meshes)));
        for (size_t s = 0; s < Len(styles); ++s) Style(At(styles, s));
        for (size_t c = 0; c < Len(colours); ++c) Colour(At(colours, c));
        for (size_t m = 0; m < Len(meshes); ++m) Mesh(At(meshes, m), version);
    }
    void Style(json_object* s)
    {
        if (json_object* c = Get(s, "solid")) {
            w_.I32(1);
            Colour(c);
        } else if (Get(s, "linear") || Get(s, "radial")) {
            json_object* stops = Get(s, "linear") ? Get(s, "linear") : Get(s, "radial");
            w_.I32(2);
            w_.I32(Get(s, "linear") ? 0 : 1);
            Matrix2D(Get(s, "matrix"));
            w_.I32(int64_t(Len(stops)));
            for (size_t k = 0; k < Len(stops); ++k) {
                json_object* stop = At(stops, k);
                w_.I32(json_object_get_int64(At(stop, 0)));
                Colour(At(stop, 1));
            }
        } else if (Get(s, "bitmap")) {
            w_.I32(3);
            w_.I32(Int(s, "fill_kind", 0));
            w_.I32(Int(s, "bitmap", 0));
            Matrix2D(Get(s, "matrix"));
        } else {
            w_.I32(Int(s, "kind", 0));
        }
    }
    void Mesh(json_object* m, int64_t version)
    {
        static const char* const kArrays[9] = {"fill_vertices", "edges", "fill_triangles", "line_vertices",
                                               "line_triangles", "fill_aa_edges", "fill_normals", "line_aa_edges",
                                               "line_normals"};
        static const bool kPoints[9] = {true, false, false, true, false, false, true, false, true};
        const int counts = version >= 6 ? 9 : version >= 5 ? 7 : 5;
        json_object* given = Get(m, "counts");
        w_.U32(0);
        w_.I32(Int(m, "fill", -1));
        w_.I32(Int(m, "line", -1));
        for (int k = 0; k < counts; ++k)
            w_.I32(Len(given) > size_t(k) ? json_object_get_int64(At(given, size_t(k))) : int64_t(Len(Get(m, kArrays[k]))));
        for (int k = 0; k < counts; ++k) {
            json_object* list = Get(m, kArrays[k]);
            for (size_t i = 0; i < Len(list); ++i) {
                json_object* e = At(list, i);
                for (size_t j = 0; j < Len(e); ++j) {
                    if (kPoints[k]) w_.F32(json_object_get_double(At(e, j)));
                    else w_.U32(uint32_t(json_object_get_int64(At(e, j))));
                }
            }
        }
    }
    void Bitmap(json_object* item)
    {
        w_.I32(Int(item, "format", 0));
        w_.I32(Int(item, "width", 0));
        w_.I32(Int(item, "height", 0));
        std::vector<uint8_t> blocks[3];
        const char* names[3] = {"a", "b", "c"};
        for (int k = 0; k < 3; ++k)
            if (json_object* o = Get(item, names[k])) blocks[k] = BytesOf(o, std::string("bitmap block ") + names[k]);
        if (json_object* alpha = Get(item, "alpha")) {
            std::vector<uint8_t> raw = BytesOf(alpha, "bitmap alpha");
            uLongf packed = compressBound(uLong(raw.size()));
            blocks[1].resize(packed);
            if (compress(blocks[1].data(), &packed, raw.data(), uLong(raw.size())) != Z_OK) Fail("bitmap alpha: zlib failed");
            blocks[1].resize(packed);
        }
        json_object* sizes = Get(item, "sizes");
        for (size_t k = 0; k < 3; ++k)
            w_.I32(Len(sizes) > k ? json_object_get_int64(At(sizes, k)) : int64_t(blocks[k].size()));
        for (const std::vector<uint8_t>& b : blocks)
            for (uint8_t byte : b) w_.U8(byte);
        w_.Pad((w_.Pos() + 3) & ~size_t(3));
    }
    void Frame(json_object* f)
    {
        json_object* instances = Get(f, "instances");
        w_.I32(int64_t(Len(instances)));
        Floats(Get(f, "bounds"), 4, 0);
        for (size_t i = 0; i < Len(instances); ++i) {
            json_object* in = At(instances, i);
            w_.I32(Int(in, "visible", 1));
            w_.I32(Int(in, "item", 0));
            w_.I32(Int(in, "depth", int64_t(i) + 1));
            w_.I32(Int(in, "clip", 0));
            json_object* mul = Get(in, "multiply");
            json_object* add = Get(in, "add");
            for (size_t k = 0; k < 4; ++k) w_.I32(Len(mul) > k ? json_object_get_int64(At(mul, k)) : 256);
            for (size_t k = 0; k < 4; ++k) w_.I32(Len(add) > k ? json_object_get_int64(At(add, k)) : 0);
            Floats(Get(in, "bounds"), 4, 0);
            Matrix2D(Get(in, "matrix"));
        }
    }
};

class Builder {
public:
    explicit Builder(json_object* root) : root_(root)
    {
        version_ = int(Int(root, "version", 15));
        if (version_ < 1 || version_ > 255) Fail("version must be 1 to 255");
    }

    std::vector<uint8_t> Build()
    {
        json_object* strings = Get(root_, "strings");
        for (size_t i = 0; i < Len(strings); ++i) strings_.push_back(json_object_get_string(At(strings, i)));
        asm_.variables = Get(root_, "variables");
        asm_.strings = &strings_;
        CollectCode();
        w_.U32(0x4D524F46);  // "FORM"
        size_t formLength = w_.Placeholder();
        WriteHeader();
        if (Get(root_, "options")) WriteOptions(Get(root_, "options"));
        if (Get(root_, "extensions")) WriteExtensions();
        WriteRawChunks();
        if (Get(root_, "sprites")) WriteSprites();
        if (Get(root_, "sounds")) WriteSounds();
        if (Get(root_, "audio_groups")) WriteAudioGroups();
        if (Get(root_, "texture_entries") || FontPagesGiven()) WriteTextureEntries();
        PatchSpriteFrames();
        if (Get(root_, "texture_pages")) WriteTexturePages();
        // The asset chunks come before the objects and rooms that name them, as in a game's own
        // file: a room reads its backgrounds' sizes while it loads.
        if (Get(root_, "backgrounds")) WriteBackgrounds();
        if (Get(root_, "paths")) WritePaths();
        if (Get(root_, "scripts")) WriteScripts();
        if (Get(root_, "shaders")) WriteShaders();
        if (Get(root_, "fonts")) WriteFonts();
        if (Get(root_, "objects")) WriteObjects();
        if (Get(root_, "rooms")) WriteRooms();
        if (!code_.empty() || Get(root_, "code")) WriteCode();
        if (Get(root_, "variables")) WriteVariables();
        if (Get(root_, "functions")) WriteFunctions();
        if (Get(root_, "audio")) WriteAudio();
        w_.WriteTextPool(strings_);
        w_.Set32(formLength, uint32_t(w_.Pos() - 8));
        return std::move(w_.b);
    }

private:
    json_object* root_;
    std::vector<size_t> entryOffsets_;     // file offsets of the listed TPAG records, in order
    std::vector<size_t> fontPageOffsets_;  // per font: its inline entry's TPAG record, or 0
    int version_;
    Writer w_;
    std::vector<CodeDesc> code_;
    std::map<const json_object*, int> inlineCode_;
    std::vector<std::string> strings_;  // the STRG table; assembly adds its texts
    AsmContext asm_;

    std::vector<uint32_t> AssembleForFormat(const std::string& text, const std::string& name)
    {
        std::vector<uint32_t> words = Assemble(text, name, asm_);
        return version_ >= 15 ? words : ToOlderOpcodes(std::move(words), name);
    }

    int AddInlineCode(json_object* o, const std::string& name)
    {
        CodeDesc code;
        code.name = name;
        if (json_object* words = Get(o, "words")) code.words = WordsOf(words);
        else if (auto text = Text(o, "asm")) code.words = AssembleForFormat(*text, name);
        else return -1;
        code_.push_back(code);
        return int(code_.size()) - 1;
    }

    // Code given inline as {"words"} or {"asm"} under `key`.
    void AddInlineCodeAt(json_object* owner, const char* key, const std::string& name)
    {
        json_object* code = Get(owner, key);
        if (!code || !json_object_is_type(code, json_type_object)) return;
        int index = AddInlineCode(code, name);
        if (index >= 0) inlineCode_[code] = index;
    }

    void CollectCode()
    {
        json_object* code = Get(root_, "code");
        for (size_t i = 0; i < Len(code); ++i) {
            json_object* c = At(code, i);
            CodeDesc d;
            d.name = Text(c, "name").value_or("gml_code_" + std::to_string(i));
            if (json_object* words = Get(c, "words")) d.words = WordsOf(words);
            else if (auto text = Text(c, "asm")) d.words = AssembleForFormat(*text, d.name);
            d.locals = int(Int(c, "locals", 0));
            d.args = int(Int(c, "args", 0));
            d.codeOffset = uint32_t(Int(c, "code_offset", 0));
            code_.push_back(d);
        }
        json_object* objects = Get(root_, "objects");
        for (size_t i = 0; i < Len(objects); ++i) {
            json_object* events = Get(At(objects, i), "events");
            std::string objectName = Text(At(objects, i), "name").value_or("object" + std::to_string(i));
            for (size_t e = 0; e < Len(events); ++e) {
                json_object* ev = At(events, e);
                std::string name = "gml_Object_" + objectName + "_" + std::to_string(Int(ev, "type", 0)) + "_" +
                                   std::to_string(Int(ev, "number", 0));
                int index = AddInlineCode(ev, name);
                if (index >= 0) inlineCode_[ev] = index;
            }
        }
        json_object* rooms = Get(root_, "rooms");
        for (size_t i = 0; i < Len(rooms); ++i) {
            std::string roomName = Text(At(rooms, i), "name").value_or("room" + std::to_string(i));
            AddInlineCodeAt(At(rooms, i), "creation_code", "gml_Room_" + roomName + "_Create");
            json_object* instances = Get(At(rooms, i), "instances");
            for (size_t k = 0; k < Len(instances); ++k)
                AddInlineCodeAt(At(instances, k), "code",
                                "gml_RoomCC_" + roomName + "_" + std::to_string(Int(At(instances, k), "id", 0)) + "_Create");
        }
    }

    int CodeIndexOf(json_object* o, const char* key)
    {
        json_object* v = Get(o, key);
        if (!v || json_object_is_type(v, json_type_null)) return -1;
        if (json_object_is_type(v, json_type_object)) {
            auto it = inlineCode_.find(v);
            return it == inlineCode_.end() ? -1 : it->second;
        }
        return int(json_object_get_int64(v));
    }

    void WriteHeader()
    {
        json_object* h = Get(root_, "header");
        std::string tag = Text(h, "tag").value_or("GEN8");
        size_t chunk = w_.BeginChunk(tag.c_str());
        size_t body = w_.Pos();
        std::vector<int64_t> order;
        json_object* orderJson = Get(root_, "room_order");
        if (orderJson) {
            for (size_t i = 0; i < Len(orderJson); ++i) order.push_back(json_object_get_int64(At(orderJson, i)));
        } else {
            json_object* rooms = Get(root_, "rooms");
            for (size_t i = 0; i < Len(rooms); ++i)
                if (At(rooms, i)) order.push_back(int64_t(i));
        }
        uint32_t orderAt = Room_OrderOffset(version_);
        w_.Pad(body + orderAt + 4 + 4 * order.size());
        w_.Pad(body + 132);
        auto at = [&](uint32_t offset) { return body + offset; };
        w_.b[at(0)] = uint8_t(Int(h, "debug", 0));
        w_.b[at(1)] = uint8_t(version_);
        auto text = [&](uint32_t offset, const char* key) { w_.TextRefAt(at(offset), Text(h, key)); };
        text(8, "config");
        w_.Set32(at(12), uint32_t(Int(h, "first_instance_id", 100000)));
        w_.Set32(at(16), uint32_t(Int(h, "first_tile_id", 10000000)));
        w_.Set32(at(20), uint32_t(Int(h, "game_id", 0)));
        if (version_ >= 8) {
            text(40, "name");
            w_.Set32(at(60), uint32_t(Int(h, "window_width", 640)));
            w_.Set32(at(64), uint32_t(Int(h, "window_height", 480)));
            w_.Set32(at(68), uint32_t(Int(h, "info_flags", 0)));
        }
        if (version_ >= 10) text(100, "display_name");
        if (version_ >= 12) {
            uint64_t mask = UInt64(h, "feature_mask", ~0ull);
            w_.Set32(at(112), uint32_t(mask));
            w_.Set32(at(116), uint32_t(mask >> 32));
        }
        if (version_ >= 13) w_.Set32(at(120), uint32_t(Int(h, "steam_app_id", 0)));
        w_.Set32(at(orderAt), uint32_t(order.size()));
        for (size_t i = 0; i < order.size(); ++i) w_.Set32(at(orderAt + 4 + 4 * uint32_t(i)), uint32_t(order[i]));
        w_.EndChunk(chunk);
    }

    void WriteOptions(json_object* o)
    {
        size_t chunk = w_.BeginChunk("OPTN");
        size_t body = w_.Pos();
        json_object* constants = Get(o, "constants");
        bool flags = Text(o, "layout").value_or("words") == "flags";
        struct Opt { const char* key; uint32_t word; uint32_t flag; bool def; };
        static const Opt bools[] = {
            {"full_screen", 0, 0x1, false}, {"new_audio", 8, 0x4, false}, {"show_cursor", 16, 0x10, true},
            {"change_display_mode", 36, 0x80, false}, {"alt_enter", 60, 0x200, true},
            {"freeze", 88, 0x8000, false}, {"abort_on_errors", 128, 0x200000, false},
            {"uninitialised_errors", 132, 0x400000, false},
        };
        json_object* raw = Get(o, "raw");
        if (flags) {
            w_.I32(-1);
            w_.I32(Int(o, "flag_version", 2));
            uint32_t bits = uint32_t(Int(o, "flags", 0));
            for (const Opt& opt : bools)
                if (Int(o, opt.key, opt.def)) bits |= opt.flag;
            w_.U32(bits);
            w_.U32(0);
            w_.I32(Int(o, "int20", 100));
            w_.U32(uint32_t(Int(o, "window_colour", 0xFFFFFF)));
            w_.I32(Int(o, "colour_depth", 0));
            w_.I32(Int(o, "resolution", 0));
            w_.I32(Int(o, "frequency", 0));
            w_.I32(Int(o, "int56", 0));
            w_.I32(Int(o, "int84", 0));
            w_.U32(0);
            w_.U32(0);
            w_.U32(0);  // file offset option
            w_.I32(Int(o, "one_or_zero", 1));
        } else {
            w_.Pad(body + 140);
            for (const Opt& opt : bools) w_.Set32(body + opt.word, Int(o, opt.key, opt.def) ? 1 : 0);
            static const uint32_t trueByDefault[] = {64, 68, 72, 76, 80, 92, 116};
            for (uint32_t word : trueByDefault) w_.Set32(body + word, 1);
            w_.Set32(body + 20, uint32_t(Int(o, "int20", 100)));
            w_.Set32(body + 32, uint32_t(Int(o, "window_colour", 0xFFFFFF)));
            w_.Set32(body + 40, uint32_t(Int(o, "colour_depth", 0)));
            w_.Set32(body + 44, uint32_t(Int(o, "resolution", 0)));
            w_.Set32(body + 48, uint32_t(Int(o, "frequency", 0)));
            w_.Set32(body + 112, uint32_t(Int(o, "one_or_zero", 1)));
            if (raw && json_object_is_type(raw, json_type_object)) {
                json_object_object_foreach(raw, key, value) {
                    uint32_t offset = uint32_t(strtoul(key, nullptr, 0));
                    if (offset + 4 > 140) Fail("options raw offset " + std::string(key) + " is past the words");
                    w_.Set32(body + offset, uint32_t(json_object_get_int64(value)));
                }
            }
        }
        w_.U32(uint32_t(Len(constants)));
        for (size_t i = 0; i < Len(constants); ++i) {
            json_object* pair = At(constants, i);
            auto text = [&](size_t k) -> std::optional<std::string> {
                json_object* v = At(pair, k);
                if (IsNull(v)) return std::nullopt;
                return std::string(json_object_get_string(v));
            };
            w_.TextRef(text(0));
            w_.TextRef(text(1));
        }
        w_.EndChunk(chunk);
    }

    // Packages, their files and functions; every record is written where its offset word
    // points, right after the list that names it.
    void WriteExtensions()
    {
        RecordChunk("EXTN", "extensions", [&](json_object* p) {
            for (const char* key : {"name", "second", "third"}) w_.TextRef(Text(p, key));
            json_object* files = Get(p, "files");
            w_.U32(uint32_t(Len(files)));
            std::vector<size_t> fileRefs = RawOffsets(Len(files));
            for (size_t j = 0; j < fileRefs.size(); ++j) {
                json_object* f = At(files, j);
                if (IsNull(f)) continue;
                w_.PointHere(fileRefs[j]);
                for (const char* key : {"file", "final", "init"}) w_.TextRef(Text(f, key));
                w_.I32(Int(f, "kind", 1));
                json_object* functions = Get(f, "functions");
                w_.U32(uint32_t(Len(functions)));
                std::vector<size_t> fnRefs = RawOffsets(Len(functions));
                for (size_t k = 0; k < fnRefs.size(); ++k) {
                    json_object* fn = At(functions, k);
                    w_.PointHere(fnRefs[k]);
                    w_.TextRef(Text(fn, "name"));
                    w_.I32(Int(fn, "id", int64_t(k)));
                    w_.I32(Int(fn, "call_type", 11));
                    w_.I32(Int(fn, "result", 2));
                    w_.TextRef(Text(fn, "external").has_value() ? Text(fn, "external") : Text(fn, "name"));
                    json_object* kinds = Get(fn, "args");
                    w_.I32(Get(fn, "arg_count") ? Int(fn, "arg_count", 0) : int64_t(Len(kinds)));
                    for (size_t a = 0; a < Len(kinds); ++a) w_.I32(json_object_get_int64(At(kinds, a)));
                }
            }
        });
    }

    std::vector<size_t> RawOffsets(size_t count)
    {
        std::vector<size_t> refs;
        for (size_t i = 0; i < count; ++i) refs.push_back(w_.Placeholder());
        return refs;
    }

    void WriteRawChunks()
    {
        json_object* chunks = Get(root_, "chunks");
        for (size_t i = 0; i < Len(chunks); ++i) {
            json_object* c = At(chunks, i);
            std::string tag = Text(c, "tag").value_or("");
            size_t chunk = w_.BeginChunk(tag.c_str());
            if (json_object* words = Get(c, "words")) {
                for (uint32_t word : WordsOf(words)) w_.U32(word);
            } else if (auto hex = Text(c, "hex")) {
                if (hex->size() % 2) Fail("chunk " + tag + ": odd number of hex digits");
                for (size_t k = 0; k < hex->size(); k += 2)
                    w_.U8(uint8_t(strtoul(hex->substr(k, 2).c_str(), nullptr, 16)));
            }
            w_.EndChunk(chunk);
        }
    }

    // Fonts whose page entry is given inline: their entries go into TPAG after the listed ones.
    std::vector<json_object*> InlineFontPages()
    {
        std::vector<json_object*> pages;
        json_object* fonts = Get(root_, "fonts");
        for (size_t i = 0; i < Len(fonts); ++i) {
            json_object* f = At(fonts, i);
            pages.push_back(!IsNull(f) && !Get(f, "page_entry") ? Get(f, "page") : nullptr);
        }
        return pages;
    }
    bool FontPagesGiven()
    {
        for (json_object* page : InlineFontPages())
            if (page) return true;
        return false;
    }

    void WriteTextureEntries()
    {
        json_object* entries = Get(root_, "texture_entries");
        std::vector<json_object*> fontPages = InlineFontPages();
        size_t listed = Len(entries);
        size_t chunk = w_.BeginChunk("TPAG");
        std::vector<size_t> refs =
            OffsetList(listed + size_t(std::count_if(fontPages.begin(), fontPages.end(), [](json_object* p) { return p; })));
        fontPageOffsets_.assign(fontPages.size(), 0);
        size_t next = listed;
        for (size_t i = 0; i < listed; ++i) {
            json_object* e = At(entries, i);
            w_.PointHere(refs[i]);
            entryOffsets_.push_back(w_.Pos());
            int64_t width = Int(e, "w", 0), height = Int(e, "h", 0);
            const int64_t fields[11] = {Int(e, "x", 0), Int(e, "y", 0), width, height, Int(e, "target_x", 0),
                                        Int(e, "target_y", 0), Int(e, "target_w", width), Int(e, "target_h", height),
                                        Int(e, "full_w", width), Int(e, "full_h", height), Int(e, "page", 0)};
            for (int64_t f : fields) w_.U16(uint16_t(f));
            w_.Pad((w_.Pos() + 3) & ~size_t(3));
        }
        for (size_t i = 0; i < fontPages.size(); ++i) {
            if (!fontPages[i]) continue;
            w_.PointHere(refs[next++]);
            fontPageOffsets_[i] = w_.Pos();
            for (size_t k = 0; k < 11; ++k)
                w_.U16(uint16_t(k < Len(fontPages[i]) ? json_object_get_int64(At(fontPages[i], k)) : 0));
            w_.Pad((w_.Pos() + 3) & ~size_t(3));
        }
        w_.EndChunk(chunk);
    }

    void WriteTexturePages()
    {
        json_object* pages = Get(root_, "texture_pages");
        size_t chunk = w_.BeginChunk("TXTR");
        std::vector<size_t> refs = OffsetList(Len(pages));
        std::vector<size_t> images;
        for (size_t i = 0; i < refs.size(); ++i) {
            w_.PointHere(refs[i]);
            w_.U32(uint32_t(Int(At(pages, i), "flags", 0)));
            images.push_back(w_.Placeholder());
        }
        for (size_t i = 0; i < refs.size(); ++i) {
            std::vector<uint8_t> bytes = BytesOf(At(pages, i), "texture page " + std::to_string(i));
            w_.Pad((w_.Pos() + 15) & ~size_t(15));
            w_.PointHere(images[i]);
            for (uint8_t byte : bytes) w_.U8(byte);
        }
        w_.EndChunk(chunk);
    }

    void WriteSounds()
    {
        RecordChunk("SOND", "sounds", [&](json_object* s) {
            std::string extension = Text(s, "extension").value_or(".wav");
            w_.TextRef(Text(s, "name"));
            w_.I32(Int(s, "kind", 101));
            w_.TextRef(extension);
            w_.TextRef(Text(s, "file").value_or(Text(s, "name").value_or("") + extension));
            w_.I32(Int(s, "effects", 0));
            w_.F32(Real(s, "volume", 1.0));
            w_.F32(Real(s, "pan", 0.0));
            w_.I32(Int(s, "group", 0));
            w_.I32(Int(s, "audio", 0));
        });
    }

    void WriteAudioGroups()
    {
        json_object* names = Get(root_, "audio_groups");
        size_t chunk = w_.BeginChunk("AGRP");
        std::vector<size_t> refs = OffsetList(Len(names));
        for (size_t i = 0; i < refs.size(); ++i) {
            w_.PointHere(refs[i]);
            w_.TextRef(std::string(json_object_get_string(At(names, i))));
        }
        w_.EndChunk(chunk);
    }

    // Entry offsets count from the start of the file; each entry is a length and the image.
    // An entry with "group" above 0 is written only into that group's own file.
    void WriteAudioTable(Writer& w, int64_t group)
    {
        json_object* entries = Get(root_, "audio");
        size_t chunk = w.BeginChunk("AUDO");
        w.U32(uint32_t(Len(entries)));
        std::vector<size_t> refs;
        for (size_t i = 0; i < Len(entries); ++i) refs.push_back(w.Placeholder());
        for (size_t i = 0; i < refs.size(); ++i) {
            json_object* e = At(entries, i);
            if (IsNull(e) || Int(e, "group", 0) != group) continue;
            std::vector<uint8_t> bytes = BytesOf(e, "audio " + std::to_string(i));
            w.Pad((w.Pos() + 3) & ~size_t(3));
            w.PointHere(refs[i]);
            w.U32(uint32_t(bytes.size()));
            for (uint8_t byte : bytes) w.U8(byte);
        }
        w.EndChunk(chunk);
    }

    void WriteAudio() { WriteAudioTable(w_, 0); }

public:
    // "audiogroup%d.dat" images: FORM with one AUDO chunk holding that group's entries.
    std::map<int, std::vector<uint8_t>> BuildGroupFiles()
    {
        std::map<int, std::vector<uint8_t>> files;
        json_object* entries = Get(root_, "audio");
        for (size_t i = 0; i < Len(entries); ++i) {
            json_object* e = At(entries, i);
            int64_t group = IsNull(e) ? 0 : Int(e, "group", 0);
            if (group <= 0 || files.count(int(group))) continue;
            Writer w;
            w.U32(0x4D524F46);  // "FORM"
            size_t formLength = w.Placeholder();
            WriteAudioTable(w, group);
            w.Set32(formLength, uint32_t(w.Pos() - 8));
            files[int(group)] = std::move(w.b);
        }
        return files;
    }

private:
    // A mask as one byte per pixel (1 solid) from a PNG's alpha or from rows of '#' and '.'.
    struct MaskDesc {
        int width = 0, height = 0;
        std::vector<uint8_t> solid;
    };
    MaskDesc ReadMask(json_object* m, const std::string& where)
    {
        MaskDesc mask;
        if (auto file = Text(m, "png")) {
            std::vector<uint8_t> bytes = BytesOf(m, where);
            DecodedImage image;
            if (!ReadPNG(bytes.data(), bytes.size(), &image)) Fail(where + ": " + *file + " is not a PNG");
            mask.width = image.width;
            mask.height = image.height;
            for (size_t k = 0; k < size_t(image.width) * size_t(image.height); ++k)
                mask.solid.push_back(image.bgra[k * 4 + 3] > 0 ? 1 : 0);
        } else {
            json_object* rows = Get(m, "rows");
            mask.height = int(Len(rows));
            for (size_t y = 0; y < Len(rows); ++y) {
                std::string row = json_object_get_string(At(rows, y));
                if (y == 0) mask.width = int(row.size());
                if (int(row.size()) != mask.width) Fail(where + ": mask rows differ in length");
                for (char c : row) mask.solid.push_back(c == '#' || c == '1' ? 1 : 0);
            }
        }
        return mask;
    }

    struct FramePatch {
        size_t at;
        size_t entry;
    };
    std::vector<FramePatch> framePatches_;

    void WriteSprites()
    {
        RecordChunk("SPRT", "sprites", [&](json_object* sp) {
            std::string where = "sprite \"" + Text(sp, "name").value_or("") + "\"";
            json_object* maskList = Get(sp, "masks");
            std::vector<MaskDesc> masks;
            for (size_t k = 0; k < Len(maskList); ++k) masks.push_back(ReadMask(At(maskList, k), where));
            int64_t width = Int(sp, "width", masks.empty() ? 1 : masks[0].width);
            int64_t height = Int(sp, "height", masks.empty() ? 1 : masks[0].height);
            for (const MaskDesc& m : masks)
                if (m.width != width || m.height != height) Fail(where + ": a mask is not the frame's size");
            if (Get(sp, "name_offset")) w_.U32(uint32_t(Int(sp, "name_offset", 0)));
            else w_.TextRef(Text(sp, "name").value_or("sprite"));
            json_object* box = Get(sp, "bbox");
            auto boxAt = [&](size_t k, int64_t def) { return Len(box) > k ? json_object_get_int64(At(box, k)) : def; };
            json_object* origin = Get(sp, "origin");
            auto originAt = [&](size_t k) { return Len(origin) > k ? json_object_get_int64(At(origin, k)) : 0; };
            w_.I32(width);
            w_.I32(height);
            w_.I32(boxAt(0, 0));           // left
            w_.I32(boxAt(2, width - 1));   // right
            w_.I32(boxAt(3, height - 1));  // bottom
            w_.I32(boxAt(1, 0));           // top
            IntFields(sp, {{"transparent", 1}, {"smooth", 0}, {"preload", 1}, {"bbox_mode", 0}, {"precise", 1}});
            w_.I32(originAt(0));
            w_.I32(originAt(1));
            if (Get(sp, "extended_kind")) {
                w_.I32(-1);
                w_.I32(1);  // record format version
                w_.I32(Int(sp, "extended_kind", 1));
                w_.I32(0);
                if (json_object* sk = Get(sp, "skeleton")) WriteSkeletonBlock(sk, where);
                if (json_object* vector = Get(sp, "vector")) VectorWriter(w_).Write(vector);
                w_.Pad((w_.Pos() + 3) & ~size_t(3));
                return;
            }
            json_object* frames = Get(sp, "frames");
            json_object* raw = Get(sp, "frame_offsets");
            w_.I32(int64_t(raw ? Len(raw) : Len(frames)));
            for (size_t f = 0; f < (raw ? Len(raw) : Len(frames)); ++f) {
                if (raw) {
                    w_.U32(uint32_t(json_object_get_int64(At(raw, f))));
                    continue;
                }
                json_object* e = At(frames, f);
                if (!IsNull(e)) framePatches_.push_back({w_.Pos(), size_t(json_object_get_int64(e))});
                w_.U32(0);
            }
            w_.I32(Int(sp, "mask_count", int64_t(masks.size())));
            const size_t rowBytes = (size_t(width) + 7) / 8;
            for (const MaskDesc& m : masks)
                for (int y = 0; y < m.height; ++y) {
                    std::vector<uint8_t> row(rowBytes, 0);
                    for (int x = 0; x < m.width; ++x)
                        if (m.solid[size_t(y) * size_t(m.width) + size_t(x)]) row[size_t(x) >> 3] |= uint8_t(0x80 >> (x & 7));
                    for (uint8_t byte : row) w_.U8(byte);
                }
            w_.Pad((w_.Pos() + 3) & ~size_t(3));
        });
    }

    std::vector<uint8_t> TextOrFile(json_object* o, const char* textKey, const char* fileKey, const std::string& what)
    {
        if (auto text = Text(o, textKey)) return std::vector<uint8_t>(text->begin(), text->end());
        auto file = Text(o, fileKey);
        if (!file) Fail(what + ": needs \"" + textKey + "\" or \"" + fileKey + "\"");
        json_object* holder = json_object_new_object();
        json_object_object_add(holder, "file", json_object_new_string(file->c_str()));
        std::vector<uint8_t> bytes = BytesOf(holder, what);
        json_object_put(holder);
        return bytes;
    }

    // J, A, T, page width and height, the scrambled texts, then the page PNG.
    void WriteSkeletonBlock(json_object* sk, const std::string& where)
    {
        std::vector<uint8_t> json = TextOrFile(sk, "json_text", "json", where + " skeleton");
        std::vector<uint8_t> atlas = TextOrFile(sk, "atlas_text", "atlas", where + " skeleton");
        std::vector<uint8_t> png = BytesOf(sk, where + " skeleton page");
        int64_t pw = 0, ph = 0;
        if (png.size() >= 24 && png[12] == 'I' && png[13] == 'H' && png[14] == 'D' && png[15] == 'R') {
            pw = int64_t(png[16]) << 24 | int64_t(png[17]) << 16 | int64_t(png[18]) << 8 | png[19];
            ph = int64_t(png[20]) << 24 | int64_t(png[21]) << 16 | int64_t(png[22]) << 8 | png[23];
        }
        json_object* size = Get(sk, "page_size");
        if (Len(size) == 2) {
            pw = json_object_get_int64(At(size, 0));
            ph = json_object_get_int64(At(size, 1));
        }
        json_object* lengths = Get(sk, "lengths");
        auto lengthAt = [&](size_t k, size_t real) {
            return Len(lengths) > k ? json_object_get_int64(At(lengths, k)) : int64_t(real);
        };
        w_.I32(lengthAt(0, json.size()));
        w_.I32(lengthAt(1, atlas.size()));
        w_.I32(lengthAt(2, png.size()));
        w_.I32(pw);
        w_.I32(ph);
        Skeleton_Scramble(json.data(), json.size(), false);
        Skeleton_Scramble(atlas.data(), atlas.size(), false);
        for (uint8_t b : json) w_.U8(b);
        for (uint8_t b : atlas) w_.U8(b);
        for (uint8_t b : png) w_.U8(b);
    }

    // Frames name texture entries, which are written after the sprites.
    void PatchSpriteFrames()
    {
        for (const FramePatch& p : framePatches_) {
            if (p.entry >= entryOffsets_.size()) Fail("a sprite frame names texture entry " + std::to_string(p.entry) + ", which does not exist");
            w_.Set32(p.at, uint32_t(entryOffsets_[p.entry]));
        }
    }

    // Writes a counted list of placeholders; returns their positions.
    std::vector<size_t> OffsetList(size_t count)
    {
        w_.U32(uint32_t(count));
        std::vector<size_t> refs;
        for (size_t i = 0; i < count; ++i) refs.push_back(w_.Placeholder());
        return refs;
    }

    void WriteFonts()
    {
        json_object* fonts = Get(root_, "fonts");
        size_t chunk = w_.BeginChunk("FONT");
        std::vector<size_t> refs = OffsetList(Len(fonts));
        auto item = [](json_object* a, size_t k) { return k < Len(a) ? json_object_get_int64(At(a, k)) : 0; };
        for (size_t i = 0; i < refs.size(); ++i) {
            json_object* f = At(fonts, i);
            if (IsNull(f)) continue;
            size_t pageAt = i < fontPageOffsets_.size() ? fontPageOffsets_[i] : 0;
            if (Get(f, "page_entry")) {
                int64_t index = Int(f, "page_entry", -1);
                if (index < 0 || size_t(index) >= entryOffsets_.size())
                    Fail("font " + std::to_string(i) + ": page_entry names no texture entry");
                pageAt = entryOffsets_[size_t(index)];
            }
            w_.PointHere(refs[i]);
            w_.TextRef(Text(f, "name"));
            w_.TextRef(Text(f, "family"));
            w_.I32(Int(f, "size", 12));
            w_.I32(Int(f, "bold", 0));
            w_.I32(Int(f, "italic", 0));
            w_.U32(uint32_t(Int(f, "first", 32) & 0xFFFF) | uint32_t(Int(f, "charset", 0) & 0xFF) << 16 |
                   uint32_t((Int(f, "antialias", -1) + 1) & 0xFF) << 24);
            w_.I32(Int(f, "last", 127));
            w_.U32(uint32_t(pageAt));
            w_.F32(Real(f, "xscale", 1.0));
            w_.F32(Real(f, "yscale", 1.0));
            json_object* glyphs = Get(f, "glyphs");
            std::vector<size_t> glyphRefs = OffsetList(Len(glyphs));
            for (size_t g = 0; g < glyphRefs.size(); ++g) {
                json_object* glyph = At(glyphs, g);
                w_.PointHere(glyphRefs[g]);
                w_.U16(uint16_t(item(glyph, 0)));
                for (size_t k = 1; k < 7; ++k) w_.U16(uint16_t(item(glyph, k)));
                json_object* kerning = Len(glyph) > 7 ? At(glyph, 7) : nullptr;
                w_.U16(uint16_t(Len(kerning)));
                for (size_t k = 0; k < Len(kerning); ++k) {
                    w_.U16(uint16_t(item(At(kerning, k), 0)));
                    w_.U16(uint16_t(item(At(kerning, k), 1)));
                }
            }
        }
        json_object* map = Get(root_, "font_map");
        for (size_t k = 0; k < 256; ++k)
            w_.U16(uint16_t(map ? item(map, k) : (k < 128 ? int64_t(k) : int64_t('?'))));
        w_.EndChunk(chunk);
    }

    // A chunk holding the list under `key`, each record written by `write`; a null entry keeps
    // a zero offset, which readers take as an empty slot.
    template <typename Write>
    void RecordChunk(const char* tag, const char* key, Write write)
    {
        json_object* items = Get(root_, key);
        size_t chunk = w_.BeginChunk(tag);
        std::vector<size_t> refs = OffsetList(Len(items));
        for (size_t i = 0; i < refs.size(); ++i) {
            json_object* item = At(items, i);
            if (IsNull(item)) continue;
            w_.PointHere(refs[i]);
            write(item);
        }
        w_.EndChunk(chunk);
    }

    void WriteBackgrounds()
    {
        RecordChunk("BGND", "backgrounds", [&](json_object* b) {
            w_.TextRef(Text(b, "name"));
            IntFields(b, {{"transparent", 0}, {"smooth", 0}, {"preload", 0}});
            size_t entry = 0;
            if (Get(b, "page_entry")) {
                int64_t index = Int(b, "page_entry", -1);
                if (index < 0 || size_t(index) >= entryOffsets_.size()) Fail("background: page_entry names no texture entry");
                entry = entryOffsets_[size_t(index)];
            }
            w_.U32(uint32_t(entry));
        });
    }

    void WriteScripts()
    {
        RecordChunk("SCPT", "scripts", [&](json_object* s) {
            w_.TextRef(Text(s, "name"));
            w_.I32(Int(s, "code", -1));
        });
    }

    void WriteShaders()
    {
        RecordChunk("SHDR", "shaders", [&](json_object* s) {
            w_.TextRef(Text(s, "name"));
            int64_t version = Int(s, "version", -1);
            uint32_t type = uint32_t(Int(s, "type", 1)) & 0x7FFFFFFFu;
            w_.U32(version >= 0 ? type | 0x80000000u : type);
            json_object* sources = Get(s, "sources");
            for (size_t k = 0; k < 8; ++k) {
                json_object* text = k < Len(sources) ? At(sources, k) : nullptr;
                if (IsNull(text)) w_.U32(0);
                else w_.TextRef(std::string(json_object_get_string(text)));
            }
            json_object* attributes = Get(s, "attributes");
            w_.U32(uint32_t(Len(attributes)));
            for (size_t k = 0; k < Len(attributes); ++k) w_.TextRef(std::string(json_object_get_string(At(attributes, k))));
            if (version < 0) return;
            w_.I32(version);
            // {offset, size} pairs, filled once the blob bytes follow the record.
            std::vector<std::pair<size_t, json_object*>> pending;
            auto pairs = [&](const char* key, size_t count) {
                json_object* blobs = Get(s, key);
                for (size_t k = 0; k < count; ++k) {
                    size_t at = w_.Placeholder();
                    w_.U32(0);
                    json_object* blob = k < Len(blobs) ? At(blobs, k) : nullptr;
                    if (!IsNull(blob)) pending.push_back({at, blob});
                }
            };
            if (version >= 1) pairs("blobs", 4);
            if (version >= 2) pairs("extra_blobs", 2);
            for (auto& [at, blob] : pending) {
                std::string hex = json_object_get_string(blob);
                if (hex.size() % 2) Fail("shader blob: odd number of hex digits");
                w_.Set32(at, uint32_t(w_.Pos()));
                w_.Set32(at + 4, uint32_t(hex.size() / 2));
                for (size_t k = 0; k < hex.size(); k += 2) w_.U8(uint8_t(strtoul(hex.substr(k, 2).c_str(), nullptr, 16)));
            }
        });
    }

    void WritePaths()
    {
        RecordChunk("PATH", "paths", [&](json_object* p) {
            w_.TextRef(Text(p, "name"));
            IntFields(p, {{"kind", 0}, {"closed", 0}, {"precision", 4}});
            json_object* points = Get(p, "points");
            w_.U32(uint32_t(Len(points)));
            for (size_t k = 0; k < Len(points); ++k) {
                json_object* point = At(points, k);
                for (size_t c = 0; c < 3; ++c) w_.F32(c < Len(point) ? json_object_get_double(At(point, c)) : 100.0);
            }
        });
    }

    void WriteObjects()
    {
        RecordChunk("OBJT", "objects", [&](json_object* o) { WriteObject(o); });
    }

    void WriteObject(json_object* o)
    {
        w_.TextRef(Text(o, "name"));
        w_.U32(uint32_t(Int(o, "sprite", -1)));
        IntFields(o, {{"visible", 1}, {"solid", 0}, {"depth", 0}, {"persistent", 0}, {"parent", -1}, {"mask", -1}});
        if (version_ >= 6) {
            json_object* p = Get(o, "physics");
            json_object* points = Get(p, "points");
            w_.I32(Int(p, "uses", 0));
            w_.I32(Int(p, "sensor", 0));
            w_.I32(Int(p, "shape", 0));
            w_.F32(Real(p, "density", 0.5));
            w_.F32(Real(p, "restitution", 0.1));
            w_.I32(Int(p, "group", 0));
            w_.F32(Real(p, "linear_damping", 0.1));
            w_.F32(Real(p, "angular_damping", 0.1));
            w_.I32(int64_t(Len(points)));
            if (version_ >= 9) {
                w_.F32(Real(p, "friction", 0.2));
                w_.I32(Int(p, "awake", 1));
                w_.I32(Int(p, "kinematic", 0));
            }
            for (size_t k = 0; k < Len(points); ++k) {
                w_.F32(json_object_get_double(At(At(points, k), 0)));
                w_.F32(json_object_get_double(At(At(points, k), 1)));
            }
        }
        // Event block: type lists 0..11, each the entries of that type in description order.
        json_object* events = Get(o, "events");
        int typeLists = int(Int(o, "type_lists", 12));
        std::vector<size_t> lists = OffsetList(size_t(typeLists));
        for (int type = 0; type < typeLists; ++type) {
            std::vector<json_object*> ofType;
            for (size_t e = 0; e < Len(events); ++e)
                if (Int(At(events, e), "type", 0) == type) ofType.push_back(At(events, e));
            w_.PointHere(lists[size_t(type)]);
            std::vector<size_t> entries = OffsetList(ofType.size());
            for (size_t e = 0; e < ofType.size(); ++e) {
                json_object* ev = ofType[e];
                w_.PointHere(entries[e]);
                w_.I32(Int(ev, "number", 0));
                int64_t actions = Int(ev, "actions", 1);
                std::vector<size_t> actionRefs = OffsetList(size_t(actions));
                for (size_t a = 0; a < actionRefs.size(); ++a) {
                    w_.PointHere(actionRefs[a]);
                    size_t action = w_.Pos();
                    w_.Pad(action + 32);
                    w_.I32(a == 0 ? CodeIndexOf(ev, "code") >= 0 ? CodeIndexOf(ev, "code") : InlineIndex(ev) : -1);
                }
            }
        }
    }

    int InlineIndex(json_object* ev)
    {
        auto it = inlineCode_.find(ev);
        return it == inlineCode_.end() ? -1 : it->second;
    }

    // 32-bit integer fields in the order given, each the key's value or its default.
    void IntFields(json_object* o, std::initializer_list<std::pair<const char*, int64_t>> fields)
    {
        for (const auto& [key, fallback] : fields) w_.I32(Int(o, key, fallback));
    }

    void WriteBackground(json_object* b, bool layer)
    {
        IntFields(b, {{"visible", 0}, {"foreground", 0}, {"index", -1}, {"x", 0}, {"y", 0}, {"htiled", 1},
                      {"vtiled", 1}, {"hspeed", 0}, {"vspeed", 0}, {"stretch", 0}});
        if (layer) w_.U32(uint32_t(Int(b, "colour", 0xFFFFFFFF)));
    }

    void WriteTileRecord(json_object* t)
    {
        IntFields(t, {{"x", 0}, {"y", 0}, {"background", -1}, {"left", 0}, {"top", 0}, {"width", 16},
                      {"height", 16}, {"depth", 0}, {"id", 10000000}});
        w_.F32(Real(t, "xscale", 1));
        w_.F32(Real(t, "yscale", 1));
        w_.U32(uint32_t(Int(t, "colour", 0xFFFFFFFF)));
    }

    // A counted list of records, each written by `write`.
    template <typename Write>
    void RecordList(json_object* items, Write write)
    {
        std::vector<size_t> refs = OffsetList(Len(items));
        for (size_t i = 0; i < refs.size(); ++i) {
            w_.PointHere(refs[i]);
            write(At(items, i));
        }
    }

    void WriteRooms()
    {
        RecordChunk("ROOM", "rooms", [&](json_object* r) { WriteRoom(r); });
    }

    void WriteRoom(json_object* r)
    {
        size_t at = w_.Pos();
        int recordVersion = int(Int(r, "record_version", 1));
        json_object* layers = Get(r, "layers");
        if (layers && !Get(r, "record_version")) recordVersion = 2;
        w_.TextRef(Text(r, "name"));
        w_.TextRef(Text(r, "caption"));
        w_.I32(Int(r, "width", 640));
        w_.I32(Int(r, "height", 480));
        w_.I32(Int(r, "speed", 30));
        w_.I32(Int(r, "persistent", 0));
        w_.U32(uint32_t(Int(r, "colour", 0)));
        w_.I32(Int(r, "show_colour", 1));
        w_.I32(CodeIndexOf(r, "creation_code"));
        w_.U16(uint16_t(Int(r, "flags", 0)));
        w_.U16(uint16_t(recordVersion));
        size_t backgroundsRef = w_.Placeholder();
        size_t viewsRef = w_.Placeholder();
        size_t instancesRef = w_.Placeholder();
        size_t tilesRef = w_.Placeholder();
        size_t layersRef = 0;
        if (version_ >= 6) {
            json_object* p = Get(r, "physics");
            w_.I32(Int(p, "uses", 0));
            for (int k = 0; k < 4; ++k) w_.U32(0);
            w_.F32(Real(p, "gravity_x", 0));
            w_.F32(Real(p, "gravity_y", 10));
            w_.F32(Real(p, "pixels_to_metres", 0.1));
            layersRef = w_.Placeholder();
        }
        (void)at;
        w_.PointHere(backgroundsRef);
        RecordList(Get(r, "backgrounds"), [&](json_object* b) { WriteBackground(b, false); });
        w_.PointHere(viewsRef);
        RecordList(Get(r, "views"), [&](json_object* v) {
            w_.I32(Int(v, "visible", 0));
            w_.I32(Int(v, "xview", 0));
            w_.I32(Int(v, "yview", 0));
            w_.I32(Int(v, "wview", 640));
            w_.I32(Int(v, "hview", 480));
            w_.I32(Int(v, "xport", 0));
            w_.I32(Int(v, "yport", 0));
            w_.I32(Int(v, "wport", 640));
            w_.I32(Int(v, "hport", 480));
            w_.I32(Int(v, "hborder", 32));
            w_.I32(Int(v, "vborder", 32));
            w_.I32(Int(v, "hspeed", -1));
            w_.I32(Int(v, "vspeed", -1));
            w_.I32(Int(v, "object", -1));
        });
        if (json_object* instances = Get(r, "instances")) {
            w_.PointHere(instancesRef);
            RecordList(instances, [&](json_object* n) {
                w_.I32(Int(n, "x", 0));
                w_.I32(Int(n, "y", 0));
                w_.I32(Int(n, "object", 0));
                w_.I32(Int(n, "id", 100001));
                w_.I32(CodeIndexOf(n, "code"));
                w_.F32(Real(n, "xscale", 1));
                w_.F32(Real(n, "yscale", 1));
                w_.U32(uint32_t(Int(n, "colour", 0xFFFFFFFF)));
                w_.F32(Real(n, "rotation", 0));
            });
        }
        w_.PointHere(tilesRef);
        RecordList(Get(r, "tiles"), [&](json_object* t) { WriteTileRecord(t); });
        if (layersRef && layers) {
            w_.PointHere(layersRef);
            RecordList(layers, [&](json_object* l) {
                int kind = int(Int(l, "kind", 2));
                w_.I32(Int(l, "id", 0));
                w_.I32(kind);
                w_.I32(Int(l, "depth_index", 0));
                if (kind == 1) WriteBackground(Get(l, "background"), true);
                if (kind == 2) {
                    json_object* ids = Get(l, "instances");
                    w_.U32(uint32_t(Len(ids)));
                    for (size_t k = 0; k < Len(ids); ++k) w_.I32(json_object_get_int64(At(ids, k)));
                }
                if (kind == 3) {
                    size_t list = w_.Placeholder();
                    w_.PointHere(list);
                    RecordList(Get(l, "tiles"), [&](json_object* t) { WriteTileRecord(t); });
                }
            });
        }
    }

    void WriteCode()
    {
        size_t chunk = w_.BeginChunk("CODE");
        std::vector<size_t> refs = OffsetList(code_.size());
        for (size_t i = 0; i < code_.size(); ++i) {
            CodeDesc& c = code_[i];
            w_.PointHere(refs[i]);
            w_.TextRef(c.name);
            w_.U32(uint32_t(c.words.size() * 4));
            if (version_ >= 15) {
                w_.U16(uint16_t(c.locals));
                w_.U16(uint16_t(c.args));
                w_.I32(8);  // the words follow this record: 8 bytes on from this field
                w_.U32(c.codeOffset);
            }
            c.wordsAt = w_.Pos();
            for (uint32_t word : c.words) w_.U32(word);
        }
        w_.EndChunk(chunk);
    }

    // Links the operand words of the given references into a chain of distances and returns
    // the file offset of the first referencing instruction.
    uint32_t Chain(json_object* refs, int bits, bool variable, const std::string& name)
    {
        std::vector<size_t> at;
        for (size_t i = 0; i < Len(refs); ++i) {
            json_object* ref = At(refs, i);
            int64_t code = json_object_get_int64(At(ref, 0));
            int64_t offset = json_object_get_int64(At(ref, 1));
            if (code < 0 || size_t(code) >= code_.size()) Fail(name + ": reference to a code that does not exist");
            if (offset < 0 || offset % 4 || size_t(offset) + 8 > code_[size_t(code)].words.size() * 4)
                Fail(name + ": reference offset " + std::to_string(offset) + " is not an instruction with an operand");
            at.push_back(code_[size_t(code)].wordsAt + size_t(offset));
        }
        for (size_t i = 0; i < at.size(); ++i) {
            int64_t distance = i + 1 < at.size() ? int64_t(at[i + 1]) - int64_t(at[i]) : 0;
            uint32_t old = w_.Get32(at[i] + 4);
            uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
            uint32_t word = variable ? ((old & ~mask) | (uint32_t(distance) & mask)) : uint32_t(distance);
            w_.Set32(at[i] + 4, word);
        }
        return at.empty() ? 0 : uint32_t(at[0]);
    }

    void WriteVariables()
    {
        json_object* v = Get(root_, "variables");
        json_object* list = Get(v, "list");
        size_t chunk = w_.BeginChunk("VARI");
        if (version_ >= 15) {
            w_.I32(Int(v, "globals", 0));
            w_.I32(Int(v, "instances", 0));
            w_.I32(Int(v, "locals", 0));
        }
        for (size_t i = 0; i < Len(list); ++i) {
            json_object* e = At(list, i);
            std::string name = Text(e, "name").value_or("");
            json_object* refs = Get(e, "refs");
            uint32_t first = Chain(refs, version_ >= 15 ? 28 : 29, true, name);
            w_.TextRef(name);
            if (version_ >= 15) {
                w_.I32(Int(e, "scope", -1));
                w_.I32(Int(e, "id", int64_t(i)));
            }
            w_.I32(int64_t(Len(refs)));
            w_.U32(first);
        }
        w_.EndChunk(chunk);
    }

    void WriteFunctions()
    {
        json_object* f = Get(root_, "functions");
        json_object* list = Get(f, "list");
        size_t chunk = w_.BeginChunk("FUNC");
        if (version_ >= 15) w_.U32(uint32_t(Len(list)));
        for (size_t i = 0; i < Len(list); ++i) {
            json_object* e = At(list, i);
            std::string name = Text(e, "name").value_or("");
            json_object* refs = Get(e, "refs");
            uint32_t first = Chain(refs, 32, false, name);
            w_.TextRef(name);
            w_.I32(int64_t(Len(refs)));
            w_.U32(first);
        }
        if (version_ >= 15) {
            json_object* locals = Get(f, "locals");
            w_.U32(uint32_t(Len(locals)));
            for (size_t i = 0; i < Len(locals); ++i) {
                json_object* l = At(locals, i);
                json_object* names = Get(l, "names");
                w_.U32(uint32_t(Len(names)));
                w_.TextRef(Text(l, "code"));
                for (size_t k = 0; k < Len(names); ++k) {
                    w_.U32(uint32_t(k));
                    w_.TextRef(std::string(json_object_get_string(At(names, k))));
                }
            }
        }
        w_.EndChunk(chunk);
    }
};

}  // namespace

bool MkGame_Build(const std::string& json, std::vector<uint8_t>* out, std::string* error)
{
    return MkGame_BuildAll(json, out, nullptr, error);
}

bool MkGame_BuildAll(const std::string& json, std::vector<uint8_t>* out, std::map<int, std::vector<uint8_t>>* groups,
                     std::string* error)
{
    json_tokener* tokener = json_tokener_new();
    json_object* root = json_tokener_parse_ex(tokener, json.c_str(), int(json.size()));
    json_tokener_error status = json_tokener_get_error(tokener);
    json_tokener_free(tokener);
    if (!root || status != json_tokener_success) {
        if (error) *error = std::string("the description is not JSON: ") + json_tokener_error_desc(status);
        if (root) json_object_put(root);
        return false;
    }
    bool ok = true;
    try {
        Builder builder(root);
        *out = builder.Build();
        if (groups) *groups = builder.BuildGroupFiles();
    } catch (const BuildError& e) {
        if (error) *error = e.text;
        ok = false;
    }
    json_object_put(root);
    return ok;
}

bool MkGame_BuildVector(const std::string& json, std::vector<uint8_t>* out, std::string* error)
{
    json_object* root = json_tokener_parse(json.c_str());
    if (!root) {
        if (error) *error = "the description is not JSON";
        return false;
    }
    bool ok = true;
    try {
        Writer w;
        VectorWriter(w).Write(root);
        *out = std::move(w.b);
    } catch (const BuildError& e) {
        if (error) *error = e.text;
        ok = false;
    }
    json_object_put(root);
    return ok;
}
