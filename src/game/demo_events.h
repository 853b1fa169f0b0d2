// The demo's fourteen event functions, in code-table order, and what the two piece objects share.
#pragma once
#include "game/native_code.h"

namespace demo {

void TrianglesCreate(CInstance* self, CInstance* other);
void TrianglesDestroy(CInstance* self, CInstance* other);
void TrianglesStep(CInstance* self, CInstance* other);
void TrianglesDraw(CInstance* self, CInstance* other);
void RectanglesCreate(CInstance* self, CInstance* other);
void RectanglesDestroy(CInstance* self, CInstance* other);
void RectanglesStep(CInstance* self, CInstance* other);
void RectanglesDraw(CInstance* self, CInstance* other);
void TriangleCreate(CInstance* self, CInstance* other);
void TriangleStep(CInstance* self, CInstance* other);
void TriangleDraw(CInstance* self, CInstance* other);
void RectangleCreate(CInstance* self, CInstance* other);
void RectangleStep(CInstance* self, CInstance* other);
void RectangleDraw(CInstance* self, CInstance* other);

// A new piece's Create: every corner (x, y slot pairs, count slots) and the radius 0, white,
// not divided, not complete, fully opaque, fading in by 0.02; the statements after the corners
// start at firstLine.
void PieceCreate(CInstance* self, Frame& frame, const Slot* corners, int count, int32_t firstLine);

// The fade of a piece (statements at lines 2 to 10 of both pieces' Step): fade in, fade out
// once marked, destroy itself when faded out.
void PieceFade(CInstance* self, Frame& frame, int32_t firstLine);
// True when no corner (x + offset, y + offset) lies in the room, testing corners in order and
// stopping at the first inside.
bool PieceOutsideRoom(CInstance* self, CInstance* other, RValue& result, const Slot (*corners)[2], int count);
// The piece's Draw: colour, alpha of fade-out times fade-in, a triangle list over the corners
// in the given order, and the alpha back to 1.
struct PieceDrawLines {
    int32_t begin;
    const int32_t* vertices;
    int32_t end;
    int32_t reset;
};
void PieceDraw(CInstance* self, CInstance* other, RValue& result, Frame& frame, const Slot (*vertices)[2],
               int count, const PieceDrawLines& lines);

}  // namespace demo
