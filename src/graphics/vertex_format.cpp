/*
 * Builds script vertex formats one element at a time and keeps finished ones in a table whose slot
 * numbers give their ids. Begin opens a single format, AddElement appends to it, and End moves it
 * into the table and asks the device for a declaration. AddElement and End use the open format
 * unchecked, so Begin must come first. Delete and FreeAll drop only the table's reference, so a
 * format lives on while something else holds one.
 */
#include "graphics/vertex_format.h"
#include "graphics/batch.h"
#include "graphics/display.h"

namespace {

std::vector<VertexFormat*> s_formats;
VertexFormat* s_building = nullptr;
// Mask bit for the next element, starting at 1 and doubling. After 32 elements it shifts out to 0,
// which is what VertexFormat_Full tests; it is also 0 while nothing is being built.
uint32_t s_nextBit = 0;

// Engine usages 1..14 as the device's declaration usages.
const uint8_t kDeclUsage[15] = {0,
                                gfx::DECLUSAGE_POSITION,
                                gfx::DECLUSAGE_COLOR,
                                gfx::DECLUSAGE_NORMAL,
                                gfx::DECLUSAGE_TEXCOORD,
                                gfx::DECLUSAGE_BLENDWEIGHT,
                                gfx::DECLUSAGE_BLENDWEIGHT,
                                gfx::DECLUSAGE_TANGENT,
                                gfx::DECLUSAGE_TANGENT,
                                gfx::DECLUSAGE_BINORMAL,
                                gfx::DECLUSAGE_TESSFACTOR,
                                gfx::DECLUSAGE_POSITIONT,
                                gfx::DECLUSAGE_FOG,
                                gfx::DECLUSAGE_DEPTH,
                                gfx::DECLUSAGE_SAMPLE};
const uint8_t kDeclType[7] = {0, gfx::DECLTYPE_FLOAT1, gfx::DECLTYPE_FLOAT2, gfx::DECLTYPE_FLOAT3,
                              gfx::DECLTYPE_FLOAT4, gfx::DECLTYPE_D3DCOLOR, gfx::DECLTYPE_UBYTE4};

void MakeDeclaration(VertexFormat* f)
{
    gfx::Device* d = GR_Device();
    if (!d) return;
    std::vector<gfx::VertexElement> elements;
    for (size_t i = 0; i < f->elements.size(); ++i) {
        const VertexFormatElement& e = f->elements[i];
        // Counts earlier elements of the same usage, so repeats stay distinct to the device: two
        // elements of usage 4 get indices 0 and 1.
        uint8_t index = 0;
        for (size_t j = 0; j < i; ++j)
            if (f->elements[j].usage == e.usage) ++index;
        elements.push_back({0, uint16_t(e.offset), kDeclType[e.type], 0, kDeclUsage[e.usage], index});
    }
    if (!gfx::Succeeded(d->CreateVertexDeclaration(elements.data(), uint32_t(elements.size()), &f->declaration)))
        f->declaration = nullptr;
}

}  // namespace

int32_t VertexFormat_TypeSize(int32_t type)
{
    static const int32_t kSizes[7] = {0, 4, 8, 12, 16, 4, 4};
    return type >= 1 && type <= 6 ? kSizes[type] : 0;
}

VertexFormat* VertexFormat_Get(int32_t id)
{
    if (id < kVertexFormatIdBase) return nullptr;
    // Clears the base bit to recover the slot, so 0x1000002 gives 2. Other high bits survive and
    // fail the size test.
    uint32_t index = uint32_t(id) & ~uint32_t(kVertexFormatIdBase);
    return index < s_formats.size() ? s_formats[index] : nullptr;
}

void VertexFormat_AddRef(VertexFormat* f)
{
    if (f) ++f->refs;
}

void VertexFormat_Release(VertexFormat* f)
{
    if (!f || --f->refs > 0) return;
    gfx::SafeRelease(f->declaration);
    delete f;
}

gfx::VertexDeclaration* VertexFormat_Declaration(uint32_t id) { return VertexFormat_Layout(VertexFormat_Get(int32_t(id))); }

gfx::VertexDeclaration* VertexFormat_Layout(VertexFormat* f)
{
    if (!f) return nullptr;
    // A format ended while no device was up gets its layout when it is first drawn: without it
    // the draw would read no attributes and silently show nothing.
    if (!f->declaration) MakeDeclaration(f);
    return f->declaration;
}

uint32_t VertexFormat_Stride(uint32_t id)
{
    VertexFormat* f = VertexFormat_Get(int32_t(id));
    return f ? uint32_t(f->stride) : 0;
}

void VertexFormat_FreeAll()
{
    // Must come first: queued draws name formats by id, and no id resolves once the table is
    // empty.
    GraphicsFlush();
    for (VertexFormat*& f : s_formats) {
        VertexFormat_Release(f);
        f = nullptr;
    }
    s_formats.clear();
}

void VertexFormat_Reset()
{
    VertexFormat_FreeAll();
    // A half-built format is not in the table yet, so FreeAll cannot reach it.
    VertexFormat_Release(s_building);
    s_building = nullptr;
    s_nextBit = 0;
}

const char* VertexFormat_Begin()
{
    if (s_building) return "vertex_format_begin(): Can't start a new format, still creating another one.";
    s_building = new VertexFormat;
    s_nextBit = 1;
    return nullptr;
}

bool VertexFormat_Building() { return s_building != nullptr; }
bool VertexFormat_Full() { return s_nextBit == 0; }

const char* VertexFormat_AddElement(int32_t type, int32_t usage)
{
    VertexFormat* f = s_building;
    VertexFormatElement e;
    // Elements are packed without padding: type 3 then type 5 land at offsets 0 and 12, for a
    // stride of 16.
    e.offset = f->stride;
    e.type = type;
    e.usage = usage;
    e.bit = s_nextBit;
    f->elements.push_back(e);
    f->mask |= s_nextBit;
    f->stride = e.offset + VertexFormat_TypeSize(type);
    s_nextBit <<= 1;
    return nullptr;
}

int32_t VertexFormat_End()
{
    VertexFormat* f = s_building;
    // Takes the first emptied slot before growing the table, so a deleted id can come back for
    // another format. The reference the object was created with passes to the table.
    size_t slot = 0;
    while (slot < s_formats.size() && s_formats[slot]) ++slot;
    if (slot == s_formats.size()) s_formats.push_back(nullptr);
    s_formats[slot] = f;
    f->id = int32_t(slot) + kVertexFormatIdBase;
    MakeDeclaration(f);
    s_building = nullptr;
    s_nextBit = 0;
    return f->id;
}

bool VertexFormat_Delete(int32_t id)
{
    for (VertexFormat*& f : s_formats) {
        if (!f || f->id != id) continue;
        // Nothing queued may still name the id once another format can take it.
        GraphicsFlush();
        VertexFormat_Release(f);
        f = nullptr;
        return true;
    }
    return false;
}
