#include "graphics/device.h"

namespace gfx {

int Format_BytesPerPixel(uint32_t format)
{
    switch (format) {
    case FMT_A4R4G4B4:
    case FMT_R16F:
    case FMT_D16: return 2;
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
    case PT_TRIANGLEFAN: return primitiveCount + 2;
    default: return primitiveCount;
    }
}

uint32_t FVF_Stride(uint32_t fvf)
{
    uint32_t stride = 0;
    if (fvf & FVF_XYZ) stride += 12;
    if (fvf & FVF_XYZRHW) stride += 16;
    if (fvf & FVF_NORMAL) stride += 12;
    if (fvf & FVF_DIFFUSE) stride += 4;
    if (fvf & FVF_TEX1) stride += 8;
    return stride;
}

}  // namespace gfx
