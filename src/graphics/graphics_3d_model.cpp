/*
 * Keeps 3D models as lists of drawing commands, each model reached by an integer index, and turns
 * them into recorded geometry when they are drawn. Commands arrive one at a time or from a text
 * file, and both routes end in the same append. The first draw with a given texture replays the
 * list through the D3D_ primitive calls while a recorder is active; later draws with that texture
 * reuse the recorder. Clearing, destroying or loading a model drops its recorders along with its
 * commands. The model table is shared and has no locking here.
 */
#include "graphics/graphics_3d_model.h"
#include "core/maths.h"
#include "files/file_access.h"
#include "core/memory.h"
#include "graphics/d3d_primitive.h"
#include "graphics/d3d_texture.h"
#include "graphics/draw.h"
#include "graphics/graphics_recorder.h"
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>
#include <memory>
#include <vector>

namespace {

// Model_LoadText compares the first line with the text "100", so a change here needs the same
// change there.
constexpr int kFormatVersion = 100;

struct Model3D {
    std::vector<ModelCommand> commands;
    // One recorder per texture id the model has been drawn with, in order of first draw.
    std::vector<std::unique_ptr<GraphicsRecorder>> recorders;
};
// The position is the model's index. A destroyed model leaves a null entry, so the other indices
// stay put.
std::vector<std::unique_ptr<Model3D>> s_models;

// Null for a negative index, one past the end, or a destroyed model. Models live on the heap, so
// the pointer survives growth of the table.
Model3D* Find(int index)
{
    if (index < 0 || size_t(index) >= s_models.size()) return nullptr;
    return s_models[size_t(index)].get();
}

locale_t CLocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

// Formats and parses numbers in the C locale whatever the process's locale is.
class CNumericScope {
public:
    // uselocale switches the calling thread only and returns the locale that the destructor puts
    // back.
    CNumericScope() : m_old(uselocale(CLocale())) {}
    ~CNumericScope() { uselocale(m_old); }
    CNumericScope(const CNumericScope&) = delete;
    CNumericScope& operator=(const CNumericScope&) = delete;
private:
    locale_t m_old;
};

// Half to even when rounding, as the FPU rounds.
int32_t ToInt32(double v, bool round) { return round ? Math_RoundSaturated(v) : Math_TruncSaturated(v); }

// Kinds whose replay takes the draw colour.
bool TakesDrawColour(int32_t kind)
{
    // The range test relies on the solid shapes, from MODEL_BLOCK to MODEL_FLOOR, being
    // consecutive in the enum.
    switch (kind) {
    case MODEL_VERTEX: case MODEL_VERTEX_TEXTURE: case MODEL_VERTEX_NORMAL: case MODEL_VERTEX_NORMAL_TEXTURE:
        return true;
    default: return kind >= MODEL_BLOCK && kind <= MODEL_FLOOR;
    }
}

// The slots read here with i() must be the ones ModelCommand_IsInteger names, since
// ModelCommand_Make fills just one member of each value. The texture comes from the draw call and
// is not part of a command.
void Replay(const ModelCommand& c, TextureId texture)
{
    auto f = [&c](int i) { return c.value[i].f; };
    auto i = [&c](int n) { return c.value[n].i; };
    switch (c.kind) {
    case MODEL_PRIMITIVE_BEGIN: D3D_PrimitiveBegin(ToInt32(f(0), true), texture); break;
    case MODEL_PRIMITIVE_END: D3D_PrimitiveEnd(); break;
    case MODEL_VERTEX: D3D_Vertex(f(0), f(1), f(2)); break;
    case MODEL_VERTEX_COLOUR: D3D_VertexColour(f(0), f(1), f(2), uint32_t(i(3)), f(4)); break;
    case MODEL_VERTEX_TEXTURE: D3D_VertexTexture(f(0), f(1), f(2), f(3), f(4)); break;
    case MODEL_VERTEX_TEXTURE_COLOUR:
        D3D_VertexTextureColour(f(0), f(1), f(2), f(3), f(4), uint32_t(i(5)), f(6));
        break;
    case MODEL_VERTEX_NORMAL: D3D_VertexNormal(f(0), f(1), f(2), f(3), f(4), f(5)); break;
    case MODEL_VERTEX_NORMAL_COLOUR:
        D3D_VertexNormalColour(f(0), f(1), f(2), f(3), f(4), f(5), uint32_t(i(6)), f(7));
        break;
    case MODEL_VERTEX_NORMAL_TEXTURE: D3D_VertexNormalTexture(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7)); break;
    case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR:
        D3D_VertexNormalTextureColour(f(0), f(1), f(2), f(3), f(4), f(5), f(6), f(7), uint32_t(i(8)), f(9));
        break;
    case MODEL_BLOCK: D3D_DrawBlock(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
    case MODEL_CYLINDER:
        D3D_DrawCylinder(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), i(8) != 0, i(9));
        break;
    case MODEL_CONE: D3D_DrawCone(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), i(8) != 0, i(9)); break;
    case MODEL_ELLIPSOID: D3D_DrawEllipsoid(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7), i(8)); break;
    case MODEL_WALL: D3D_DrawWall(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
    case MODEL_FLOOR: D3D_DrawFloor(f(0), f(1), f(2), f(3), f(4), f(5), texture, f(6), f(7)); break;
    default: break;
    }
}

D3DTexture* DeviceTextureOf(TextureId texture)
{
    PrimitiveTexture t;
    if (!PrimitiveTexture_Resolve(texture, &t) || t.slot == -1) return nullptr;
    return Texture_GetD3DTexture(int(t.slot));
}

// The next line of the data: blank lines before it skipped; it ends at "\n", "\r", a zero
// byte or the end. False when no line is left.
bool NextLine(const char* data, size_t size, size_t* pos, std::string* line)
{
    // Because both characters count as breaks and empty lines are skipped, "\r\n" files read the
    // same as "\n" files.
    auto isBreak = [](char ch) { return ch == '\n' || ch == '\r' || ch == '\0'; };
    size_t p = *pos;
    while (p < size && isBreak(data[p])) ++p;
    if (p >= size) {
        *pos = p;
        return false;
    }
    size_t start = p;
    while (p < size && !isBreak(data[p])) ++p;
    line->assign(data + start, p - start);
    *pos = p;
    return true;
}

// "%d %f %f ..." read in the C locale; values a short line does not give stay 0.
ModelCommand ParseCommand(const std::string& line)
{
    double values[10] = {};
    const char* p = line.c_str();
    char* end = nullptr;
    long long kind = strtoll(p, &end, 10);
    // Without a leading number the kind is 0, and the loop below does not run because end still
    // equals p.
    if (end == p) kind = 0;
    for (int n = 0; n < 10 && end != p; ++n) {
        p = end;
        // strtod_l skips leading blanks, so the padded columns written by Model_SaveText need no
        // special handling.
        double v = strtod_l(p, &end, CLocale());
        if (end == p) break;
        values[n] = v;
    }
    // Clamped rather than wrapped: 3000000000 becomes INT32_MAX.
    int32_t k = kind > INT32_MAX ? INT32_MAX : kind < INT32_MIN ? INT32_MIN : int32_t(kind);
    return ModelCommand_Make(k, values, false);
}

}  // namespace

// The one table of integer slots; making, replaying and saving commands must all agree with it.
bool ModelCommand_IsInteger(int32_t kind, int slot)
{
    switch (kind) {
    case MODEL_VERTEX_COLOUR: return slot == 3;
    case MODEL_VERTEX_TEXTURE_COLOUR: return slot == 5;
    case MODEL_VERTEX_NORMAL_COLOUR: return slot == 6;
    case MODEL_VERTEX_NORMAL_TEXTURE_COLOUR: return slot == 8;
    case MODEL_CYLINDER: case MODEL_CONE: return slot == 8 || slot == 9;
    case MODEL_ELLIPSOID: return slot == 8;
    default: return false;
    }
}

// Integer slots round for scripts and truncate for files: 2.7 gives 3 from a script but 2 from a
// file.
ModelCommand ModelCommand_Make(int32_t kind, const double values[10], bool fromScript)
{
    ModelCommand c;
    c.kind = kind;
    for (int n = 0; n < 10; ++n) {
        double v = values[n];
        if (fromScript && kind == MODEL_PRIMITIVE_BEGIN && n == 0) {
            // The primitive kind is kept as a float, but a script's kind is a whole number first.
            c.value[n].f = float(ToInt32(v, true));
        } else if (!ModelCommand_IsInteger(kind, n)) {
            c.value[n].f = float(v);
        } else if (fromScript && n == 8 && (kind == MODEL_CYLINDER || kind == MODEL_CONE)) {
            // A threshold, not rounding: 0.5 gives 1 here, while half to even would give 0.
            c.value[n].i = v >= 0.5 ? 1 : 0;
        } else {
            c.value[n].i = ToInt32(v, fromScript);
        }
    }
    return c;
}

// Takes the lowest free slot, so the index of a destroyed model is handed out again.
int Model_Create()
{
    size_t slot = 0;
    while (slot < s_models.size() && s_models[slot]) ++slot;
    if (slot == s_models.size()) s_models.emplace_back();
    s_models[slot] = std::make_unique<Model3D>();
    return int(slot);
}

void Model_Destroy(int index)
{
    if (!Find(index)) return;
    Model_Clear(index);
    s_models[size_t(index)].reset();
}

void Model_Clear(int index)
{
    Model3D* m = Find(index);
    if (!m) return;
    // Assigning a new vector gives up the old storage too, which lets Model_AddCommand make its
    // first reservation again.
    m->commands = std::vector<ModelCommand>();
    m->recorders.clear();
}

void Model_DestroyAll() { s_models.clear(); }

// The recorders themselves stay in their models; just their buffers are released.
void Model_ReleaseDeviceBuffers()
{
    for (auto& m : s_models)
        if (m)
            for (auto& r : m->recorders) r->ReleaseBuffers();
}

void Model_AddCommand(int index, const ModelCommand& command)
{
    Model3D* m = Find(index);
    if (!m) return;
    if (m->commands.capacity() == 0) m->commands.reserve(32);
    m->commands.push_back(command);
}

void Model_Draw(int index, float x, float y, float z, TextureId texture)
{
    Model3D* m = Find(index);
    if (!m || !D3D_CheckTexture(texture)) return;
    // Bit 0 is cleared because a set bit in a recorder's colour turns recolouring off below.
    // Colours that differ in that bit alone, such as 0xFFFFFF and 0xFFFFFE, therefore compare as
    // equal.
    uint32_t drawColour = g_DrawState.colour & ~1u;
    for (auto& r : m->recorders) {
        if (r->textureKey != texture) continue;
        // Looked up again: the slot may hold another texture since the recording.
        r->texture = DeviceTextureOf(texture);
        if (!(r->colour & 1) && r->colour != drawColour) r->Recolour(g_DrawState.colour);
        r->Draw(x, y, z);
        return;
    }
    auto owned = std::make_unique<GraphicsRecorder>();
    // The raw pointer stays good after the move below, as the recorder itself does not change
    // address.
    GraphicsRecorder* r = owned.get();
    r->colour = drawColour;
    r->textureKey = texture;
    r->texture = DeviceTextureOf(texture);
    m->recorders.push_back(std::move(owned));
    GraphicsRecorder* previous = GraphicsRecorder_Active();
    GraphicsRecorder_SetActive(r);
    bool drawColoured = false;
    for (const ModelCommand& c : m->commands) {
        Replay(c, texture);
        drawColoured = drawColoured || TakesDrawColour(c.kind);
    }
    // No replayed command used the draw colour, so a later change of it need not touch this
    // recorder.
    if (!drawColoured) r->colour = GraphicsRecorder::kOwnColoursOnly;
    // Restored before drawing, so that r is no longer the active recorder while its own Draw runs.
    GraphicsRecorder_SetActive(previous);
    r->Draw(x, y, z);
}

// Writes the version, the command count, then one line per command with its kind and all ten
// values, used or not. An unknown index gives an empty string.
std::string Model_SaveText(int index)
{
    const Model3D* m = Find(index);
    if (!m) return std::string();
    CNumericScope numbers;
    std::string out;
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%d\n%d\n", kFormatVersion, int(m->commands.size()));
    out += buffer;
    for (const ModelCommand& c : m->commands) {
        snprintf(buffer, sizeof buffer, "%d", int(c.kind));
        out += buffer;
        for (int n = 0; n < 10; ++n) {
            double v = ModelCommand_IsInteger(c.kind, n) ? double(c.value[n].i) : double(c.value[n].f);
            // Four decimals are kept, so 0.00001 is saved as 0.0000. The largest float needs 39
            // digits before the point, about 46 characters in all, which fits the buffer.
            snprintf(buffer, sizeof buffer, " %10.4f", v);
            out += buffer;
        }
        out += '\n';
    }
    return out;
}

bool Model_Save(int index, const std::string& path)
{
    if (!Find(index) || path.empty()) return false;
    std::string text = Model_SaveText(index);
    return LoadSave_WriteResolved(path, text.data(), int64_t(text.size()));
}

bool Model_LoadText(int index, const char* data, size_t length)
{
    Model3D* m = Find(index);
    if (!m) return false;
    // The old contents go before the data is checked, so a failed load leaves an existing but
    // empty model. Clearing does not free the model, so m stays valid.
    Model_Clear(index);
    size_t pos = 0;
    std::string line;
    if (!data || !NextLine(data, length, &pos, &line) || line != "100") return false;
    long long count = NextLine(data, length, &pos, &line) ? strtoll(line.c_str(), nullptr, 10) : 0;
    // Every command takes at least two bytes of the file: a count beyond that is not believed.
    long long bound = (long long)(length / 2) + 1;
    // The count is just a reservation hint: a 1000-byte file reserves at most 501 commands, and
    // the loop below reads to the end of the data whatever the count says.
    if (count > 0) m->commands.reserve(size_t(count < bound ? count : bound));
    while (NextLine(data, length, &pos, &line)) Model_AddCommand(index, ParseCommand(line));
    return true;
}

bool Model_Load(int index, const std::string& path)
{
    if (!Find(index)) return false;
    Model_Clear(index);
    int64_t size = 0;
    uint8_t* block = LoadSave_ReadFile(path, &size);
    if (!block) return false;
    bool ok = Model_LoadText(index, reinterpret_cast<const char*>(block), size_t(size));
    // The commands hold parsed values and no pointers into the block, so it can be freed here
    // whether or not parsing succeeded.
    MemFree(block);
    return ok;
}

bool Model_Exists(int index) { return Find(index) != nullptr; }
int Model_CommandCount(int index)
{
    const Model3D* m = Find(index);
    return m ? int(m->commands.size()) : 0;
}
// The pointer is good until the model is next appended to, cleared, loaded or destroyed;
// Model_CommandCount gives its length.
const ModelCommand* Model_Commands(int index)
{
    const Model3D* m = Find(index);
    return m ? m->commands.data() : nullptr;
}
int Model_RecorderCount(int index)
{
    const Model3D* m = Find(index);
    return m ? int(m->recorders.size()) : 0;
}
// The model keeps ownership, and the recorder goes when the model is cleared.
GraphicsRecorder* Model_Recorder(int index, int n)
{
    const Model3D* m = Find(index);
    if (!m || n < 0 || size_t(n) >= m->recorders.size()) return nullptr;
    return m->recorders[size_t(n)].get();
}
