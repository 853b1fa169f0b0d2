#include "graphics/shader.h"
#include "services/extension.h"
#include "script/js_stdlib.h"
#include "script/js_resource.h"
#include "world/command_line.h"
#include "world/game_data.h"
#include "files/high_score.h"
#include "script/vm_load_check.h"
#include "world/timeline.h"
#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_set>
#include "assets/background.h"
#include "core/builtins.h"
#include "core/code.h"
#include "core/console.h"
#include "core/constants.h"
#include "audio/audio.h"
#include "audio/sound_legacy.h"
#include "graphics/font_table.h"
#include "script/errors.h"
#include "world/game_data_reader.h"
#include "world/game_load.h"
#include "world/instance.h"
#include "world/object_table.h"
#include "world/options_chunk.h"
#include "world/path.h"
#include "world/room_table.h"
#include "world/script_object.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "assets/sprite.h"
#include "graphics/texture_slots.h"

GameDataState g_GameData;
static std::string s_LastError;
static std::vector<uint32_t> s_CodeOffsets;
static bool s_TexturesRead = false;  // the full pass has read the TXTR chunk
// By file offset: the operand words the reference chains of this game data have rewritten.
static std::vector<bool> s_PatchedOperands;

const std::string& GameData_LastError()
{
    return s_LastError;
}

void GameData_Reset()
{
    g_GameData = GameDataState();
    s_CodeOffsets.clear();
    s_PatchedOperands.clear();
    Code_SetSource(CodeSource());
}

// The header pass starts from nothing but what the debug-information file gave.
static void ResetKeepingDebugInfo()
{
    GameDataState& g = g_GameData;
    const uint8_t* dbgi = g.debugDBGI;
    const uint8_t* scpt = g.debugSCPT;
    const uint8_t* inst = g.debugINST;
    int32_t instCount = g.debugINSTCount;
    CodeSource source = Code_GetSource();
    GameData_Reset();
    g.debugDBGI = dbgi;
    g.debugSCPT = scpt;
    g.debugINST = inst;
    g.debugINSTCount = instCount;
    CodeSource debug;
    debug.debugData = source.debugData;
    debug.debugSize = source.debugSize;
    debug.debugSourceTable = source.debugSourceTable;
    debug.debugLineTable = source.debugLineTable;
    debug.debugCount = source.debugCount;
    Code_SetSource(debug);
}

const GameCodeRecord* GameData_GetCodeRecord(int index)
{
    if (index < 0 || size_t(index) >= g_GameData.code.size()) return nullptr;
    return &g_GameData.code[size_t(index)];
}

const char* GameData_GetString(int index)
{
    if (index < 0 || size_t(index) >= g_GameData.strings.size()) return nullptr;
    return g_GameData.strings[size_t(index)];
}

static std::string TagText(uint32_t tag)
{
    char text[5];
    for (int i = 0; i < 4; ++i) {
        char c = char((tag >> (8 * i)) & 0xFF);
        text[i] = (c >= 32 && c < 127) ? c : '?';
    }
    text[4] = 0;
    return text;
}

// ---------------------------------------------------------------------------------------------
// The container walk shared by every pass.

struct ChunkRef {
    uint32_t tag;
    uint32_t body;    // file offset of the body
    uint32_t length;
};

// Calls visit(chunk) for each chunk, empty ones included; stops at the first failure. False when the
// container does not hold together (wrong FORM length, a chunk running past the end) or a
// visit failed. With eachTagOnce, a second non-empty chunk of one tag fails too: the readers
// rewrite what their records name in place (code slots, texture slots, translated opcodes,
// reference chains), and a second chunk naming the same records would rewrite them again.
template <typename Visit>
static bool WalkChunks(GameDataReader& r, bool eachTagOnce, Visit visit)
{
    std::unordered_set<uint32_t> seen;
    r.SetChunk("FORM");
    if (r.Size() < 8) return r.Fail("the game data is only %zu bytes", r.Size());
    uint32_t formLength = r.U32(4);
    if (uint64_t(formLength) != r.Size() - 8)
        return r.Fail("the container length %u does not match the file size %zu", formLength, r.Size());
    uint64_t at = 8;
    while (at < r.Size()) {
        r.SetChunk("FORM");
        if (!r.Check(at, 8)) return false;
        uint32_t tag = r.U32(at);
        uint32_t length = r.U32(at + 4);
        std::string name = TagText(tag);
        r.SetChunk(name.c_str());
        if (!r.Check(at + 8, length)) return false;
        if (eachTagOnce && length > 0 && !seen.insert(tag).second)
            return r.Fail("a second chunk of this kind at offset %llu", (unsigned long long)at);
        if (!visit(ChunkRef{tag, uint32_t(at + 8), length})) {
            if (!r.Failed()) r.Fail("the chunk could not be read");
            return false;
        }
        at += 8 + uint64_t(length);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Header chunk

// Bytes of the header body each format version reads.
static uint32_t HeaderBytesNeeded(int version)
{
    if (version >= 14) return 128;
    if (version >= 13) return 124;
    if (version >= 12) return 120;
    if (version >= 11) return 112;
    if (version >= 10) return 104;
    if (version >= 8) return 72;
    return 56;
}

static bool ReadHeaderText(GameDataReader& r, uint64_t at, std::string& out, bool& present)
{
    const char* text = r.String(r.U32(at));
    present = text != nullptr;
    out = text ? text : "";
    return !r.Failed();
}

static bool ReadHeaderChunk(GameDataReader& r, const ChunkRef& chunk)
{
    GameDataState& g = g_GameData;
    uint64_t h = chunk.body;
    int version = r.U8(h + 1);
    if (chunk.length < HeaderBytesNeeded(version))
        return r.Fail("the header of format version %d needs %u bytes, it has %u", version,
                      HeaderBytesNeeded(version), chunk.length);
    g.header = r.Data() + chunk.body;
    g.headerOffset = chunk.body;
    g.headerLength = chunk.length;
    g.debugFlag = r.U8(h);
    g.formatVersion = version;
    ReadHeaderText(r, h + 8, g.configName, g.hasConfigName);
    // Below format 8 the room order starts at 36, so its entries cover the game-name word.
    if (version >= 8) ReadHeaderText(r, h + 40, g.gameName, g.hasGameName);
    g.gameId = r.I32(h + 20);
    if (version >= 8) {
        g.windowWidth = r.I32(h + 60);
        g.windowHeight = r.I32(h + 64);
        g.infoFlags = r.U32(h + 68);
    }
    g.noExternalCalls = (g.infoFlags & GAMEINFO_NO_EXTERNAL_CALLS) != 0;
    if (version >= 10) ReadHeaderText(r, h + 100, g.displayName, g.hasDisplayName);
    g.featureMask = version >= 12 ? r.U64(h + 112) : ~0ull;
    if (version >= 13) g.steamAppId = r.I32(h + 120);
    g.bytecode = version >= 15;
    g.compatibility = 800;
    return !r.Failed();
}

// ---------------------------------------------------------------------------------------------
// Code, strings, variables, functions

// Inline operand bytes by the first data type of an instruction word.
static const uint8_t kOperandSize[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

// Checks that the instructions of a code body, operands included, end exactly at its end.
static bool CheckInstructions(GameDataReader& r, uint64_t words, uint32_t length, int index)
{
    uint64_t at = words, end = words + length;
    while (at < end) {
        uint32_t word = r.U32(at);
        at += 4;
        if (word & 0x40000000u) at += kOperandSize[(word >> 16) & 0xF];
    }
    if (at != end) return r.Fail("code %d: the last instruction runs past the end of the code", index);
    return !r.Failed();
}

static bool ReadCodeTable(GameDataReader& r, const ChunkRef& chunk)
{
    GameDataState& g = g_GameData;
    int32_t count = r.ListCount(chunk.body, 4, uint64_t(chunk.body) + chunk.length);
    if (r.Failed()) return false;
    g.codePresent = true;
    g.code.assign(size_t(count), GameCodeRecord{});
    s_CodeOffsets.assign(size_t(count), 0);
    // Records may share a body (functions declared inside a script): each body is walked once.
    std::set<std::pair<uint64_t, uint32_t>> checked;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t entry = r.ListEntry(chunk.body, i);
        s_CodeOffsets[size_t(i)] = entry;
        GameCodeRecord& rec = g.code[size_t(i)];
        rec.name = r.String(r.U32(entry));
        rec.sizeBytes = r.U32(uint64_t(entry) + 4);
        uint64_t words = uint64_t(entry) + 8;
        if (g.bytecode) {
            rec.localsCount = r.U16(uint64_t(entry) + 8);
            rec.argumentCount = r.U16(uint64_t(entry) + 10);
            int64_t start = int64_t(entry) + 12 + r.I32(uint64_t(entry) + 12);
            rec.codeOffset = r.U32(uint64_t(entry) + 16);
            if (start < 0) return r.Fail("code %d: its instructions start before the game data", i);
            words = uint64_t(start);
        }
        if (r.Failed()) return false;
        if (rec.sizeBytes % 4 != 0) return r.Fail("code %d: length %u is not a whole number of words", i, rec.sizeBytes);
        rec.words = reinterpret_cast<uint32_t*>(r.Bytes(words, rec.sizeBytes));
        if (!rec.words) return false;
        if (checked.insert({words, rec.sizeBytes}).second && !CheckInstructions(r, words, rec.sizeBytes, i))
            return false;
    }
    CodeSource source = Code_GetSource();
    source.data = r.Data();
    source.size = r.Size();
    source.entryOffsets = s_CodeOffsets.empty() ? nullptr : s_CodeOffsets.data();
    source.entryCount = count;
    source.formatVersion = g.formatVersion;
    Code_SetSource(source);
    return true;
}

static bool ReadStringTable(GameDataReader& r, const ChunkRef& chunk)
{
    int32_t count = r.ListCount(chunk.body, 4, uint64_t(chunk.body) + chunk.length);
    g_GameData.strings.assign(size_t(count), nullptr);
    for (int32_t i = 0; i < count && !r.Failed(); ++i) {
        uint32_t offset = r.ListEntry(chunk.body, i);
        g_GameData.strings[size_t(i)] = r.String(offset);
    }
    return !r.Failed();
}

// Rewrites the operand words of a reference chain. `bits` is the width of the distance field
// (28, or 29 in the older format; 32 for functions); a variable operand keeps its top 4 bits.
// `room` is what is left of the chunk's references: each is an instruction and its operand, so
// all the chains of a chunk together cannot hold more than the data has room for (chains that
// come back to a word would otherwise be walked once per name that lists them).
// The whole chain is walked before any operand changes: a chain that comes back to one of its
// own words follows the distance the word held, not the id written over it. An operand that an
// earlier chain rewrote holds that chain's id: it cannot name this one too, and its distance is
// gone, so the walk would go on through words that are no references at all.
static bool PatchChain(GameDataReader& r, uint32_t first, int32_t count, uint32_t id, int bits, bool variable,
                       const char* name, uint64_t& room)
{
    if (count < 0 || uint64_t(count) > room)
        return r.Fail("%s: %d references cannot fit in the game data", name ? name : "?", count);
    room -= uint64_t(count);
    if (s_PatchedOperands.size() != r.Size()) s_PatchedOperands.assign(r.Size(), false);
    std::vector<uint64_t> operands;
    operands.reserve(size_t(count));
    uint64_t at = first;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t old = r.U32(at + 4);
        if (r.Failed()) return false;
        if (s_PatchedOperands[size_t(at + 4)])
            return r.Fail("%s: reference %d is also a reference of another name", name ? name : "?", i);
        operands.push_back(at + 4);
        int64_t distance = bits >= 32 ? int64_t(int32_t(old)) : int64_t(int32_t(old << (32 - bits)) >> (32 - bits));
        int64_t next = int64_t(at) + distance;
        if (i + 1 < count && (next < 0 || uint64_t(next) + 8 > r.Size()))
            return r.Fail("%s: reference %d points outside the game data", name ? name : "?", i + 1);
        at = uint64_t(next);
    }
    for (uint64_t operand : operands) {
        uint32_t old = r.U32(operand);
        r.PutU32(operand, variable ? ((old & 0xF0000000u) | (id & 0x0FFFFFFFu)) : id);
        s_PatchedOperands[size_t(operand)] = true;
    }
    return !r.Failed();
}

static bool ReadVariables(GameDataReader& r, const ChunkRef& chunk)
{
    GameDataState& g = g_GameData;
    g.variOffset = chunk.body;
    g.variLength = chunk.length;
    uint64_t at = chunk.body, end = uint64_t(chunk.body) + chunk.length;
    uint64_t room = r.Size() / 8;
    if (!g.bytecode) {
        for (; at + 12 <= end && !r.Failed(); at += 12) {
            const char* name = r.String(r.U32(at));
            if (!name) return r.Fail("a variable has no name");
            int32_t id = Variable_FindId(name);
            if (!PatchChain(r, r.U32(at + 8), r.I32(at + 4), uint32_t(id), 29, true, name, room)) return false;
        }
        return !r.Failed();
    }
    if (chunk.length < 12) return r.Fail("the variable counts need 12 bytes, the chunk has %u", chunk.length);
    int32_t globals = r.I32(at), instances = r.I32(at + 4), locals = r.I32(at + 8);
    if (globals < 0 || instances < 0 || locals < 0)
        return r.Fail("negative variable counts %d, %d, %d", globals, instances, locals);
    // Tables are sized from these counts: more slots than the file has words is no real game.
    int64_t limit = int64_t(r.Size() / 4);
    if (globals > limit || instances > limit || locals > limit)
        return r.Fail("variable counts %d, %d, %d are larger than the game data", globals, instances, locals);
    if (instances == 0) instances = 2;
    g.variGlobals = globals;
    g.variInstances = instances;
    g.variLocals = locals;
    Variable_SetNameTableSizes(globals, instances);
    g_TraceConsole->Output("got %d global variables\n", globals);
    g_TraceConsole->Output("got %d instance variables\n", instances);
    g_TraceConsole->Output("got %d local variables\n", locals);
    for (at += 12; at + 20 <= end && !r.Failed(); at += 20) {
        const char* name = r.String(r.U32(at));
        int32_t scope = r.I32(at + 4), slot = r.I32(at + 8);
        if (!name) return r.Fail("a variable has no name");
        if (slot == -6) scope = -6;
        int32_t id = Variable_AddName(name, scope, slot);
        if (!PatchChain(r, r.U32(at + 16), r.I32(at + 12), uint32_t(id), 28, true, name, room)) return false;
    }
    return !r.Failed();
}

// Built-ins, scripts and extension functions all resolve through the registry.
static bool ResolveFunction(GameDataReader& r, const char* name, int32_t* id)
{
    int found = -1;
    if (Function_Find(name, &found)) {
        *id = found;
        return true;
    }
    return r.Fail("Error on load\nUnable to find function %s", name);
}

static bool ReadFunctions(GameDataReader& r, const ChunkRef& chunk)
{
    uint64_t at = chunk.body, end = uint64_t(chunk.body) + chunk.length;
    uint64_t recordsEnd = end;
    uint64_t room = r.Size() / 8;
    if (g_GameData.bytecode) {
        int32_t count = r.ListCount(at, 12, end);
        at += 4;
        recordsEnd = at + uint64_t(count) * 12;
    }
    for (; at + 12 <= recordsEnd && !r.Failed(); at += 12) {
        const char* name = r.String(r.U32(at));
        if (!name) return r.Fail("a function has no name");
        int32_t id = 0;
        if (!ResolveFunction(r, name, &id)) return false;
        if (!PatchChain(r, r.U32(at + 8), r.I32(at + 4), uint32_t(id), 32, false, name, room)) return false;
    }
    if (r.Failed()) return false;
    if (g_GameData.bytecode && recordsEnd < end &&
        !Variable_LoadLocalNames(r.Data(), r.Size(), size_t(recordsEnd), size_t(end)))
        return r.Fail("the local-variable names do not hold together");
    return true;
}

// Older code used other opcode numbers: old opcode (low 5 bits of the top byte) -> new.
static uint8_t TranslateOpcode(uint8_t old)
{
    if (old == 0) return 0;
    if (old <= 16) return uint8_t(old + 4);
    if (old <= 22) return 21;
    if (old <= 30) return uint8_t(old - 1);
    return 31;
}

void Code_TranslateOpcodes(uint32_t* words, uint32_t sizeBytes)
{
    for (uint32_t at = 0; at < sizeBytes / 4;) {
        uint32_t word = words[at];
        uint32_t top = word >> 24;
        uint32_t next = TranslateOpcode(uint8_t(top & 0x1F));
        uint32_t translated = (word & 0xE0FFFFFFu) | (next << 24);
        if (next == 21) translated = (translated & 0xFFFF00FFu) | (((top - 16) & 0xFF) << 8);
        words[at] = translated;
        at += 1 + ((word & 0x40000000u) ? kOperandSize[(word >> 16) & 0xF] / 4 : 0);
    }
}

static bool LoadCodeChunk(GameDataReader& r, const ChunkRef& chunk)
{
    if (!g_GameData.codePresent && !ReadCodeTable(r, chunk)) return false;
    if (g_GameData.bytecode) return true;
    // Shared bodies are translated once.
    std::unordered_set<const uint32_t*> done;
    for (const GameCodeRecord& rec : g_GameData.code)
        if (done.insert(rec.words).second) Code_TranslateOpcodes(rec.words, rec.sizeBytes);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Chunks read by other parts of the engine

static bool ReadExtensions(GameDataReader& r, const ChunkRef& chunk)
{
    return Extension_Load(r, chunk.body, chunk.length);
}

static bool ReadScripts(GameDataReader& r, const ChunkRef& chunk)
{
    int32_t count = r.ListCount(chunk.body, 4, uint64_t(chunk.body) + chunk.length);
    for (int32_t i = 0; i < count && !r.Failed(); ++i) {
        uint32_t record = r.ListEntry(chunk.body, i);
        if (record == 0) continue;
        r.Check(record, 8);
        // The table keeps a copy of each name, and of each source text in the older formats.
        r.TakeText(r.String(r.U32(record)));
        if (!Code_BytecodeMode() && !Code_CompiledMode()) r.TakeText(r.String(r.U32(uint64_t(record) + 4)));
    }
    if (r.Failed()) return false;
    if (!Script_Load(r.Data(), r.Size(), chunk.body, chunk.length)) return r.Fail("the script table does not hold together");
    return true;
}

static bool ReadTexturePageEntries(GameDataReader& r, const ChunkRef& chunk)
{
    // The pages were made already: these entries would keep the page numbers the renumbering
    // turns into texture slots, and draw from whatever slot has that number.
    if (s_TexturesRead) return r.Fail("the texture-page entries come after the texture pages they name");
    g_GameData.tpagOffset = chunk.body;
    g_GameData.tpagLength = chunk.length;
    // The entries are renumbered by the TXTR reader, which must come after this chunk.
    return true;
}

static bool ReadTextures(GameDataReader& r, const ChunkRef& chunk)
{
    g_GameData.textureSlots.clear();
    s_TexturesRead = true;
    return TXTR_Load(r, chunk.body, chunk.length, g_GameData.tpagOffset, g_GameData.tpagLength);
}

static bool ReadSprites(GameDataReader& r, const ChunkRef& chunk)
{
    return Sprite_Load(r, chunk.body, chunk.length);
}

static bool ReadBackgrounds(GameDataReader& r, const ChunkRef& chunk)
{
    return Background_Load(r, chunk.body, chunk.length);
}

static bool ReadFonts(GameDataReader& r, const ChunkRef& chunk)
{
    return Font_Load(r, chunk.body, chunk.length);
}

static bool ReadPaths(GameDataReader& r, const ChunkRef& chunk)
{
    return Path_Load(r, chunk.body, chunk.length);
}

static bool ReadShaders(GameDataReader& r, const ChunkRef& chunk)
{
    return Shader_Load(r, chunk.body, chunk.length);
}

static bool ReadTimeLines(GameDataReader& r, const ChunkRef& chunk)
{
    return TimeLine_Load(r, chunk.body, chunk.length);
}

static bool ReadOptions(GameDataReader& r, const ChunkRef& chunk)
{
    Option_Load(r, chunk.body, chunk.length);
    return !r.Failed();
}

static bool ReadObjects(GameDataReader& r, const ChunkRef& chunk)
{
    return Object_Load(r, chunk.body, chunk.length);
}

static bool ReadRooms(GameDataReader& r, const ChunkRef& chunk)
{
    return Room_Load(r, chunk.body, chunk.length);
}

// The game's options choose the sound engine whose readers take the sound chunks.
static bool ReadSounds(GameDataReader& r, const ChunkRef& chunk)
{
    return g_Options.newAudio ? Audio_Load(r, chunk.body, chunk.length) : Sound_Init(r, chunk.body, chunk.length);
}

static bool ReadWaves(GameDataReader& r, const ChunkRef& chunk)
{
    return g_Options.newAudio ? Audio_WAVs(r, chunk.body, chunk.length, 0) : Wave_Init(r, chunk.body, chunk.length);
}

static bool ReadAudioGroups(GameDataReader& r, const ChunkRef& chunk)
{
    return g_Options.newAudio ? AudioGroup_Load(r, chunk.body, chunk.length) : true;
}

static bool Ignore(GameDataReader&, const ChunkRef&)
{
    return true;
}

static bool LoadHeader(GameDataReader& r, const ChunkRef& chunk)
{
    GameDataState& g = g_GameData;
    if (!ReadHeaderChunk(r, chunk)) return false;
    uint64_t h = chunk.body;
    g.firstInstanceId = r.I32(h + 12);
    g.firstTileId = r.I32(h + 16);
    g.objectModel = (g.infoFlags & GAMEINFO_OBJECT_MODEL) != 0;
    g_ObjectModelOn = g.objectModel;
    if (g.objectModel) JS_InitStandardObjects();
    if (chunk.tag != ChunkTag("GEN8")) g.compatibility = 700;
    if (!Room_ReadOrder(r, chunk.body, chunk.length)) return false;
    Room_SetNextInstanceId(g.firstInstanceId);
    Room_SetNextTileId(g.firstTileId);
    return true;
}

using ChunkReader = bool (*)(GameDataReader&, const ChunkRef&);
struct ChunkDispatch {
    uint32_t tag;
    ChunkReader read;
};

// The full pass. Readers of assets that later parts of the engine load start as
// ReadCountedNotYet; each is replaced by the asset's own reader.
static const ChunkDispatch kFullPass[] = {
    {ChunkTag("GEN7"), LoadHeader},
    {ChunkTag("GENL"), LoadHeader},
    {ChunkTag("GEN8"), LoadHeader},
    {ChunkTag("OPTN"), ReadOptions},
    {ChunkTag("EXTN"), ReadExtensions},
    {ChunkTag("SOND"), ReadSounds},
    {ChunkTag("AGRP"), ReadAudioGroups},
    {ChunkTag("SPRT"), ReadSprites},
    {ChunkTag("BGND"), ReadBackgrounds},
    {ChunkTag("PATH"), ReadPaths},
    {ChunkTag("SCPT"), ReadScripts},
    {ChunkTag("SHDR"), ReadShaders},
    {ChunkTag("FONT"), ReadFonts},
    {ChunkTag("TMLN"), ReadTimeLines},
    {ChunkTag("OBJT"), ReadObjects},
    {ChunkTag("ROOM"), ReadRooms},
    {ChunkTag("TPAG"), ReadTexturePageEntries},
    {ChunkTag("CODE"), LoadCodeChunk},
    {ChunkTag("FUNC"), ReadFunctions},
    {ChunkTag("TXTR"), ReadTextures},
    {ChunkTag("AUDO"), ReadWaves},
    {ChunkTag("STRG"), Ignore},
    {ChunkTag("VARI"), Ignore},
    {ChunkTag("DAFL"), Ignore},
    {ChunkTag("HELP"), Ignore},
    {ChunkTag("STAT"), Ignore},
};

static bool Finish(GameDataReader& r, bool ok)
{
    if (!ok) {
        s_LastError = r.Error().empty() ? std::string("Chunk FORM: the game data could not be read") : r.Error();
        g_TraceConsole->Output("%s\n", s_LastError.c_str());
    }
    return ok;
}

bool GameData_ReadHeader(uint8_t* data, size_t size)
{
    s_LastError.clear();
    ResetKeepingDebugInfo();
    GameDataState& g = g_GameData;
    g.data = data;
    g.size = size;
    GameDataReader r(data, size);
    bool ok = WalkChunks(r, true, [&](const ChunkRef& chunk) {
        if (chunk.length == 0) return true;
        switch (chunk.tag) {
        case ChunkTag("GEN7"):
        case ChunkTag("GEN8"):
        case ChunkTag("GENL"):
            g_TraceConsole->Output("Get Header Information\n");
            if (!ReadHeaderChunk(r, chunk)) return false;
            Variable_SetFormatVersion(g.formatVersion);
            // Each game is marked anew: the game that a launched game returns to ("-exit")
            // may call external libraries again.
            g_ExternalCallsAllowed = !(g.noExternalCalls || g_PlayerRun || g_CommandLine.steam);
            g_TraceConsole->Output("InitMVLFunctions\n");
            // Once per process (or after the registry was freed for a restart).
            if (Function_Count() == 0) {
                // The high-score table is read before any group of built-ins is registered.
                g_TraceConsole->Output("HighScore..\n");
                HighScore_Load();
                Builtins_RegisterAll();
            }
            return true;
        case ChunkTag("CODE"):
            g_TraceConsole->Output("Code_Load()\n");
            return ReadCodeTable(r, chunk);
        case ChunkTag("STRG"):
            g_TraceConsole->Output("ID_STRG\n");
            return ReadStringTable(r, chunk);
        case ChunkTag("VARI"):
            g_TraceConsole->Output("VARI_Load()\n");
            return ReadVariables(r, chunk);
        default:
            return true;
        }
    });
    if (!ok) g_TraceConsole->Output("Failed to load the game\n");
    return Finish(r, ok);
}

bool GameData_LoadChunks(uint8_t* data, size_t size)
{
    s_LastError.clear();
    g_TraceConsole->Output("initialise everything!\n");
    Sound_Clear();
    Audio_ClearAssets();
    Script_Clear();
    ObjectTable_Init();
    Path_FreeAll();
    Room_Init();
    TimeLine_Init();
    Option_Reset();
    Font_Init();
    Sprite_Init();
    Background_Init();
    g_GameData.data = data;
    g_GameData.size = size;
    s_TexturesRead = false;

    // The globals object, sized for the larger of the two variable counts; a compiled-in
    // game's own counts take the place of those of its VARI chunk.
    int32_t globals = g_GameData.variGlobals, instances = g_GameData.variInstances;
    if (g_GameLoad.link && g_GameLoad.link->globalVariableCount > 0) globals = g_GameLoad.link->globalVariableCount;
    if (g_GameLoad.link && g_GameLoad.link->instanceVariableCount > 0) instances = g_GameLoad.link->instanceVariableCount;
    Instance_SetSlotCount(instances);
    // A compiled-in game's events run its native functions: the code records are built from
    // its code table, as many as the link record says (its CODE chunk is empty).
    if (g_GameLoad.link && g_GameLoad.link->code && g_GameLoad.link->codeCount > 0) {
        CodeSource source = Code_GetSource();
        source.compiled = g_GameLoad.link->code;
        source.compiledCount = g_GameLoad.link->codeCount;
        Code_SetSource(source);
    }
    if (!g_GlobalObject) {
        g_GlobalObject = ZLObject_New(globals > instances ? globals : instances, VALUE_UNSET);
        g_GlobalObject->outerScope = nullptr;
    }

    GameDataReader r(data, size);
    std::string unknown;
    bool ok = WalkChunks(r, true, [&](const ChunkRef& chunk) {
        g_TraceConsole->Output("Process Chunk: %s   %u\n", TagText(chunk.tag).c_str(), chunk.length);
        if (chunk.length == 0) return true;
        for (const ChunkDispatch& entry : kFullPass)
            if (entry.tag == chunk.tag) return entry.read(r, chunk);
        g_TraceConsole->Output("unknown Chunk %s:%d\n", TagText(chunk.tag).c_str(), int(chunk.tag));
        // The known chunks after it still load; the pass fails at the end.
        if (unknown.empty()) unknown = "Chunk " + TagText(chunk.tag) + ": unknown chunk tag";
        return true;
    });
    if (ok && !unknown.empty()) {
        s_LastError = unknown;
        g_TraceConsole->Output("%s\n", s_LastError.c_str());
        return false;
    }
    if (ok) ok = Room_CheckOrder(r);
    if (ok) ok = GameLoad_ResolveLinkTables(r);
    // Older formats run on the same machine once their opcodes are translated, so their code
    // is checked too; their locals live in named lists, without a slot count to hold them to.
    if (ok && g_GameData.codePresent) {
        std::string fault;
        const int32_t locals = g_GameData.bytecode ? g_GameData.variLocals : -1;
        // The fault is the code's, whichever chunk was read last.
        r.SetChunk("CODE");
        if (!VM_CheckGameCode(locals, &fault)) ok = r.Fail("Error on load\nbad code: %s", fault.c_str());
    }
    // Scripts of the object model name assets through the global "resource".
    if (ok && g_ObjectModelOn) JS_CreateResourceObject();
    // Every chain has been walked.
    std::vector<bool>().swap(s_PatchedOperands);
    return Finish(r, ok);
}

// ---------------------------------------------------------------------------------------------
// Debug-information file

void DebugInfo_Free()
{
    GameDataState& g = g_GameData;
    g.debugDBGI = g.debugSCPT = g.debugINST = nullptr;
    g.debugINSTCount = 0;
    CodeSource source = Code_GetSource();
    source.debugData = nullptr;
    source.debugSize = 0;
    source.debugLineTable = source.debugSourceTable = nullptr;
    source.debugCount = 0;
    Code_SetSource(source);
}

// DBGI holds the line tables and SCPT the source texts, each a count and then one file
// offset per code index; the code records read them through the code source.
bool DebugInfo_Load(uint8_t* data, size_t size)
{
    GameDataState& g = g_GameData;
    g.debugDBGI = g.debugSCPT = g.debugINST = nullptr;
    g.debugINSTCount = 0;
    GameDataReader r(data, size);
    int32_t lineCount = 0, sourceCount = 0;
    bool ok = WalkChunks(r, false, [&](const ChunkRef& chunk) {
        g_TraceConsole->Output("Process Chunk: %s   %u\n", TagText(chunk.tag).c_str(), chunk.length);
        if (chunk.length < 4) return true;
        const uint8_t* second = data + chunk.body + 4;
        uint64_t end = uint64_t(chunk.body) + chunk.length;
        if (chunk.tag == ChunkTag("DBGI")) {
            lineCount = r.ListCount(chunk.body, 4, end);
            g.debugDBGI = second;
        }
        if (chunk.tag == ChunkTag("SCPT")) {
            sourceCount = r.ListCount(chunk.body, 4, end);
            g.debugSCPT = second;
        }
        if (chunk.tag == ChunkTag("INST")) {
            g.debugINST = second;
            g.debugINSTCount = r.I32(chunk.body);
        }
        return !r.Failed();
    });
    CodeSource source = Code_GetSource();
    source.debugData = ok ? data : nullptr;
    source.debugSize = ok ? size : 0;
    source.debugLineTable = ok && g.debugDBGI ? reinterpret_cast<const uint32_t*>(g.debugDBGI) : nullptr;
    source.debugSourceTable = ok && g.debugSCPT ? reinterpret_cast<const uint32_t*>(g.debugSCPT) : nullptr;
    source.debugCount = !ok ? 0 : g.debugDBGI && g.debugSCPT ? std::min(lineCount, sourceCount)
                                                             : (g.debugDBGI ? lineCount : sourceCount);
    Code_SetSource(source);
    if (!ok) g.debugDBGI = g.debugSCPT = g.debugINST = nullptr;
    return Finish(r, ok);
}
