/*
 * Turns format, primitive and vertex-layout codes into sizes, counts and shader input locations
 * without touching device state, and supplies the default vertex declaration, a checked copy of
 * the caller's element list.
 */
#include "graphics/device.h"

namespace gfx {

int Format_BytesPerPixel(uint32_t format)
{
    switch (format) {
    case FMT_A4R4G4B4:
    case FMT_R16F:
    case FMT_D16: return 2;
    // Unlisted formats also count as 4, including the DXT codes, whose pixels are kept as 32-bit.
    default: return 4;
    }
}

uint32_t Primitive_VertexCount(uint32_t type, uint32_t primitiveCount)
{
    switch (type) {
    case PT_LINELIST: return primitiveCount * 2;
    case PT_LINESTRIP: return primitiveCount + 1;
    case PT_TRIANGLELIST: return primitiveCount * 3;
    case PT_TRIANGLESTRIP:
    // Each triangle after the first adds one vertex, so 10 triangles take 12; a count of 0 still
    // gives 2.
    case PT_TRIANGLEFAN: return primitiveCount + 2;
    default: return primitiveCount;
    }
}

uint32_t FVF_Stride(uint32_t fvf)
{
    // Sizes add up per bit: FVF_XYZ, FVF_DIFFUSE and FVF_TEX1 give 12 + 4 + 8 = 24.
    uint32_t stride = 0;
    if (fvf & FVF_XYZ) stride += 12;
    if (fvf & FVF_XYZRHW) stride += 16;
    if (fvf & FVF_NORMAL) stride += 12;
    if (fvf & FVF_DIFFUSE) stride += 4;
    if (fvf & FVF_TEX1) stride += 8;
    return stride;
}

}  // namespace gfx

namespace gfx {

int VertexAttribute_Location(uint8_t usage, uint8_t usageIndex)
{
    switch (usage) {
    case DECLUSAGE_POSITION:
    case DECLUSAGE_POSITIONT: return usageIndex == 0 ? 0 : -1;
    case DECLUSAGE_NORMAL: return usageIndex == 0 ? 1 : -1;
    case DECLUSAGE_COLOR: return usageIndex == 0 ? 2 : usageIndex == 1 ? 4 : -1;
    // Indices 1 to 7 land on 5 to 11, stepping over 4, which the second colour holds.
    case DECLUSAGE_TEXCOORD: return usageIndex == 0 ? 3 : usageIndex <= 7 ? 4 + usageIndex : -1;
    case DECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? 12 : -1;
    case DECLUSAGE_BLENDINDICES: return usageIndex == 0 ? 13 : -1;
    case DECLUSAGE_TANGENT: return usageIndex == 0 ? 14 : -1;
    case DECLUSAGE_BINORMAL: return usageIndex == 0 ? 15 : -1;
    default: return -1;
    }
}

Result Device::CreateVertexDeclaration(const VertexElement* elements, uint32_t count, VertexDeclaration** out)
{
    *out = nullptr;
    // Checked before allocating, so a refusal leaves a null result and nothing to free; the stream
    // is not compared.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = 0; j < i; ++j)
            if (elements[i].usage == elements[j].usage && elements[i].usageIndex == elements[j].usageIndex)
                return ERR_INVALIDCALL;
    auto* d = new VertexDeclaration;
    d->elements.assign(elements, elements + count);
    *out = d;
    return OK;
}

}  // namespace gfx
