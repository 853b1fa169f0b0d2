// libFuzzer target: vector sprite data from ".zls" files and sprite records is read or refused,
// never a memory fault; what is read keeps every index inside the table it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "assets/vector_sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VectorData vector;
    std::string why;
    if (!Vector_Parse(data, size, &vector, &why)) return 0;
    for (const VectorItem& item : vector.items) {
        if (item.kind == VECTOR_ITEM_BITMAP && !item.pixels.empty() &&
            item.pixels.size() != size_t(item.width) * size_t(item.height))
            abort();
        for (const VectorPart& part : item.parts) {
            for (const VectorStyle& style : part.styles) {
                int32_t w, h;
                if (style.kind == VECTOR_STYLE_GRADIENT) Vector_GradientPixels(style, &w, &h);
                if (style.bitmapItem >= int32_t(vector.items.size())) abort();
            }
            for (const VectorMesh& mesh : part.meshes) {
                const size_t fill = mesh.fillVertices.size() / 2, line = mesh.lineVertices.size() / 2;
                for (uint16_t i : mesh.fillTriangles)
                    if (i >= fill) abort();
                for (uint16_t i : mesh.lineTriangles)
                    if (i >= line) abort();
                for (uint16_t i : mesh.fillEdges)
                    if (i >= fill || i >= mesh.fillNormals.size() / 2) abort();
                for (uint16_t i : mesh.lineEdges)
                    if (i >= line || i >= mesh.lineNormals.size() / 2) abort();
            }
        }
    }
    return 0;
}
