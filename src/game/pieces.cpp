/*
 * Gives triangle and rectangle pieces their shared life: start values, fading in and out, the test
 * for having left the room, and drawing. A piece climbs from isComplete 0 to 1, waits there until
 * its controller sets hasDivided, then loses image_alpha until it is destroyed. The shape comes in
 * as a table of corner slots, so the same code serves three corners or four. Corners are offsets
 * from the piece's x and y.
 */
#include "game/demo_events.h"
#include "graphics/text.h"
#include "world/instance_commands.h"

namespace demo {

void PieceCreate(CInstance* self, Frame& frame, const Slot* corners, int count, int32_t firstLine)
{
    for (int k = 0; k < count; ++k) {
        frame.Line(2 + k);
        SetNum(self, corners[k], 0);
    }
    frame.Line(firstLine);
    SetNum(self, S_color, 16777215);
    frame.Line(firstLine + 1);
    SetNum(self, S_hasDivided, 0);
    frame.Line(firstLine + 2);
    SetNum(self, S_isComplete, 0);
    frame.Line(firstLine + 3);
    SetBuiltin(self, V_image_alpha, 1);
    frame.Line(firstLine + 4);
    // The controllers add a random amount to this base after creation, so it must already hold a
    // real.
    SetNum(self, S_completeSpd, 0.02);
    frame.Line(firstLine + 6);
    SetNum(self, S_r, 0);
}

void PieceFade(CInstance* self, Frame& frame, int32_t)
{
    frame.Line(2);
    // Progress may overshoot; the step after that pulls it back to exactly 1, the value the
    // controllers compare with. At speed 0.15 seven steps give 1.05 and the eighth sets 1.
    if (Lt(Get(self, S_isComplete), 1)) {
        RValue& progress = SlotRef(self, S_isComplete);
        const RValue& speed = SlotRef(self, S_completeSpd);
        if ((progress.kind & KIND_MASK) == VALUE_REAL) progress.real += Num(speed);
    } else {
        frame.Line(3);
        SetNum(self, S_isComplete, 1);
    }
    frame.Line(5);
    if (Eq(Get(self, S_hasDivided), 1)) SetBuiltin(self, V_image_alpha, GetBuiltin(self, V_image_alpha) - 0.01);
    frame.Line(7);
    if (Le(GetBuiltin(self, V_image_alpha), 0)) {
        frame.Line(9);
        SetBuiltin(self, V_image_alpha, 0);
        frame.Line(10);
        Instance_DestroyForCode(self);
    }
}

bool PieceOutsideRoom(CInstance* self, CInstance* other, RValue& result, const Slot (*corners)[2], int count)
{
    double x = GetBuiltin(self, V_x), y = GetBuiltin(self, V_y);
    for (int k = 0; k < count; ++k) {
        double inside = CallNum(result, self, other, F_point_in_rectangle,
                                {Value_Real(x + Get(self, corners[k][0])), Value_Real(y + Get(self, corners[k][1])),
                                 Value_Real(0), Value_Real(0), Value_Real(GetBuiltin(self, V_room_width)),
                                 Value_Real(GetBuiltin(self, V_room_height))});
        // One corner inside the room is enough to keep the piece.
        if (!Eq(inside, 0)) return false;
    }
    return true;
}

void PieceDraw(CInstance* self, CInstance* other, RValue& result, Frame& frame, const Slot (*vertices)[2],
               int count, const PieceDrawLines& lines)
{
    frame.Line(2);
    Draw_SetColour(uint32_t(ToInt(Get(self, S_color))));
    frame.Line(3);
    // isComplete drives the fade-in while image_alpha is 1; image_alpha drives the fade-out once
    // isComplete is 1.
    Draw_SetAlpha(float(GetBuiltin(self, V_image_alpha) * Get(self, S_isComplete)));
    frame.Line(lines.begin);
    // Kind 4 is a triangle list, so count must be a multiple of three.
    Call(result, self, other, F_draw_primitive_begin, {Value_Real(4)});
    double x = GetBuiltin(self, V_x), y = GetBuiltin(self, V_y);
    for (int k = 0; k < count; ++k) {
        frame.Line(lines.vertices[k]);
        Call(result, self, other, F_draw_vertex,
             {Value_Real(x + Get(self, vertices[k][0])), Value_Real(y + Get(self, vertices[k][1]))});
    }
    frame.Line(lines.end);
    Call(result, self, other, F_draw_primitive_end, {});
    frame.Line(lines.reset);
    Draw_SetAlpha(1.0f);
}

}  // namespace demo
