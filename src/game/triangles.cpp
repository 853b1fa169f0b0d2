// o_controler_triangles and o_fractal_triangle: a left drag makes an equilateral triangle that
// fades in and divides into three half-size triangles until they are too small, then fades out.
#include "core/maths.h"
#include "game/demo_events.h"
#include "game/native_code.h"
#include "graphics/text.h"
#include "world/instance_commands.h"

namespace demo {
namespace {
const char HINT[] = "USE LEFT OR RIGHT MOUSE BUTTON";
Result s_ControllerCreate, s_ControllerDestroy, s_ControllerStep, s_ControllerDraw;
Result s_PieceStep, s_PieceDraw;

// Reads the id at index S_i of the controller's list, so S_i must name the wanted entry before the
// call.
double Triangle(RValue& result, CInstance* self, CInstance* other)
{
    return CallNum(result, self, other, F_ds_list_find_value, {SlotRef(self, S_triangles), SlotRef(self, S_i)});
}

// One child of a division: corners as offsets from the parent's position.
void MakeChild(CInstance* self, CInstance* other, RValue& result, double px, double py, double ax, double ay,
               double bx, double by, double cx, double cy, Frame& frame, int32_t line)
{
    // The caller passes the child's first reported line; the three children start at 71, 83 and
    // 95.
    frame.Line(line);
    // The id goes through the controller's ins slot because the list call at the end reads it from
    // there. A child sits at the parent's position and differs by its corner offsets.
    SetNum(self, S_ins, Instance_CreateForCode(float(px), float(py), OBJ_FRACTAL_TRIANGLE));
    double ins = Get(self, S_ins);
    // The six corner writes share one reported line.
    frame.Line(line + 1);
    SetOn(ins, S_Ax, ax);
    SetOn(ins, S_Ay, ay);
    SetOn(ins, S_Bx, bx);
    SetOn(ins, S_By, by);
    SetOn(ins, S_Cx, cx);
    SetOn(ins, S_Cy, cy);
    frame.Line(line + 7);
    SetOn(ins, S_color, Get(self, S_color));
    frame.Line(line + 8);
    // Kept apart from result, which the distance call below overwrites before the division uses
    // the root. It must be released after that.
    RValue root = Value_Undefined();
    Call(root, self, other, F_sqrt, {Value_Real(3)});
    double length = CallNum(result, self, other, F_point_distance,
                            {Value_Real(0), Value_Real(0), Value_Real(GetOn(ins, S_Bx) - GetOn(ins, S_Ax)),
                             Value_Real(GetOn(ins, S_By) - GetOn(ins, S_Ay))});
    // For an equilateral triangle, side over the square root of 3 is the distance from centre to
    // corner, the same measure the first piece takes from the drag. A side of 86.6 gives 50, so r
    // halves with each division.
    SetOn(ins, S_r, length / Num(root));
    Value_Release(root);
    frame.Line(line + 9);
    // Builds on the 0.02 set at creation, for a speed between 0.02 and 0.17; siblings therefore
    // finish, and divide, at different steps.
    AddRandomOn(ins, S_completeSpd, 0.15);
    frame.Line(line + 10);
    Call(result, self, other, F_ds_list_add, {SlotRef(self, S_triangles), SlotRef(self, S_ins)});
}
}  // namespace

void TrianglesCreate(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_triangles_Create_0", 2);
    // The list of piece ids belongs to this controller and is freed in its destroy event.
    Assign(self, S_triangles, Call(s_ControllerCreate.value, self, other, F_ds_list_create, {}));
    frame.Line(4);
    // The drag slots start out as NONE, so nothing is previewed or created before a first drag.
    SetNum(self, S_startPosX, NONE);
    frame.Line(5);
    SetNum(self, S_startPosY, NONE);
    frame.Line(6);
    SetNum(self, S_endPosX, NONE);
    frame.Line(7);
    SetNum(self, S_endPosY, NONE);
    frame.Line(10);
    SetNum(self, S_color, RandomColour());
}

void TrianglesDestroy(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_triangles_Destroy_0", 2);
    // Only the list goes; the pieces whose ids it holds are not destroyed by this.
    Call(s_ControllerDestroy.value, self, other, F_ds_list_destroy, {SlotRef(self, S_triangles)});
}

void TrianglesStep(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_triangles_Step_0", 0);
    RValue& result = s_ControllerStep.value;
    // While the button is held the drag is merely followed. Once it is up, a finished drag may
    // become a figure, and the list is walked either way.
    if (!Controller_TrackDrag(frame, self, other, result, 1)) {
        if (Controller_StartFigure(frame, self, other, result, S_triangles, OBJ_FRACTAL_TRIANGLE)) {
            double ins = Get(self, S_ins);
            double angle = Get(self, S_firstAngle);
            static const Slot corners[3][2] = {{S_Ax, S_Ay}, {S_Bx, S_By}, {S_Cx, S_Cy}};
            for (int k = 0; k < 3; ++k) {
                frame.Line(30 + 2 * k);
                // The corners stand a third of a turn apart on a circle of radius r around the
                // piece's position, the first one in the direction firstAngle.
                float dir = float(angle + 120.0 * k);
                SetOn(ins, corners[k][0], Math_LengthDirX(float(GetOn(ins, S_r)), dir));
                frame.Line(31 + 2 * k);
                SetOn(ins, corners[k][1], Math_LengthDirY(float(GetOn(ins, S_r)), dir));
            }
            frame.Line(37);
            AddRandomOn(ins, S_completeSpd, 0.15);
            frame.Line(39);
            // Being listed is what makes a piece divide: the walk below finds pieces through this
            // list alone.
            Call(result, self, other, F_ds_list_add, {SlotRef(self, S_triangles), SlotRef(self, S_ins)});
        }
        frame.Line(41);
        // Forgetting the drag here keeps the following steps from creating the same figure again.
        SetNum(self, S_startPosX, NONE);
        frame.Line(42);
        SetNum(self, S_startPosY, NONE);
        frame.Line(43);
        SetNum(self, S_endPosX, NONE);
        frame.Line(44);
        SetNum(self, S_endPosY, NONE);
    }
    frame.Line(48);
    SetNum(self, S_half, 0.5);
    frame.Line(50);
    // Goes from the last index down to 0, so a deletion does not move entries still to be visited
    // and children appended in this pass are first looked at in the next step. With an empty list
    // the index starts at -1 and the loop does not run.
    SetNum(self, S_i, CallNum(result, self, other, F_ds_list_size, {SlotRef(self, S_triangles)}) - 1);
    while (Ge(Get(self, S_i), 0)) {
        frame.Line(52);
        double t = Triangle(result, self, other);
        if (Instance_Exists(self, other, ToInt(t))) {
            frame.Line(58);
            // A piece that has its flag set is already fading out and is left alone.
            if (Eq(GetOn(Triangle(result, self, other), S_hasDivided), 0)) {
                frame.Line(60);
                // PieceFade stores exactly 1 on the step after progress reaches or passes it, so
                // division waits for the full fade-in.
                if (Eq(GetOn(Triangle(result, self, other), S_isComplete), 1)) {
                    frame.Line(62);
                    // Division stops at this size. From r 100 the generations have 50, 25, 12.5,
                    // 6.25 and 3.125; the last is not above 5, so there are five divisions and up
                    // to 243 smallest pieces.
                    if (Gt(GetOn(Triangle(result, self, other), S_r), 5)) {
                        double half = Get(self, S_half);
                        // Gives the point a fraction half of the way between two corners on one
                        // axis: with 10 and 4 it is (10 - 4) * 0.5 + 4 = 7. It looks the piece up
                        // again for each read, so S_i must not move meanwhile.
                        auto mid = [&](Slot to, Slot from, int32_t line) {
                            frame.Line(line);
                            double a = GetOn(Triangle(result, self, other), to);
                            double b = GetOn(Triangle(result, self, other), from);
                            return (a - b) * half + b;
                        };
                        SetNum(self, S_ABx, mid(S_Bx, S_Ax, 64));
                        SetNum(self, S_ABy, mid(S_By, S_Ay, 65));
                        SetNum(self, S_BCx, mid(S_Cx, S_Bx, 66));
                        SetNum(self, S_BCy, mid(S_Cy, S_By, 67));
                        SetNum(self, S_CAx, mid(S_Ax, S_Cx, 68));
                        SetNum(self, S_CAy, mid(S_Ay, S_Cy, 69));
                        // The parent's position and corners are copied into locals before any
                        // child is made, so the three calls below work from the same numbers.
                        double tid = Triangle(result, self, other);
                        double px = GetBuiltinOn(tid, V_x), py = GetBuiltinOn(tid, V_y);
                        double ax = GetOn(tid, S_Ax), ay = GetOn(tid, S_Ay), bx = GetOn(tid, S_Bx);
                        double by = GetOn(tid, S_By), cx = GetOn(tid, S_Cx), cy = GetOn(tid, S_Cy);
                        double abx = Get(self, S_ABx), aby = Get(self, S_ABy), bcx = Get(self, S_BCx);
                        double bcy = Get(self, S_BCy), cax = Get(self, S_CAx), cay = Get(self, S_CAy);
                        // Each child keeps one parent corner, in its own place in the A, B, C
                        // order, and takes the two neighbouring midpoints for the others. The
                        // triangle between the three midpoints stays empty.
                        MakeChild(self, other, result, px, py, ax, ay, abx, aby, cax, cay, frame, 71);
                        MakeChild(self, other, result, px, py, abx, aby, bx, by, bcx, bcy, frame, 83);
                        MakeChild(self, other, result, px, py, cax, cay, bcx, bcy, cx, cy, frame, 95);
                        frame.Line(107);
                        // The flag and the destruction both find the parent through index i, so
                        // the list entry is deleted last.
                        SetOn(Triangle(result, self, other), S_hasDivided, 1);
                        frame.Line(108);
                        DestroyTarget(self, other, Triangle(result, self, other));
                        frame.Line(109);
                        Call(result, self, other, F_ds_list_delete, {SlotRef(self, S_triangles), SlotRef(self, S_i)});
                    } else {
                        frame.Line(111);
                        // With no division left to do, the flag lets PieceFade lower image_alpha
                        // until the piece destroys itself.
                        SetOn(Triangle(result, self, other), S_hasDivided, 1);
                    }
                }
            }
        } else {
            frame.Line(54);
            // The piece is gone, having faded out or left the room, so its id is dropped. The
            // decrement below serves this branch too.
            Call(result, self, other, F_ds_list_delete, {SlotRef(self, S_triangles), SlotRef(self, S_i)});
        }
        SetNum(self, S_i, Get(self, S_i) - 1);
    }
}

void TrianglesDraw(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_triangles_Draw_0", 2);
    RValue& result = s_ControllerDraw.value;
    // The outline appears only once the drag has both a start and an end; the hint further down is
    // drawn regardless.
    if (!Eq(Get(self, S_startPosX), NONE) && !Eq(Get(self, S_endPosX), NONE)) {
        double sx = Get(self, S_startPosX), sy = Get(self, S_startPosY);
        double ex = Get(self, S_endPosX), ey = Get(self, S_endPosY);
        frame.Line(4);
        SetNum(self, S_r, CallNum(result, self, other, F_point_distance,
                                  {Value_Real(0), Value_Real(0), Value_Real(ex - sx), Value_Real(ey - sy)}));
        frame.Line(5);
        SetNum(self, S_dir, Math_PointDirection(0, 0, float(ex - sx), float(ey - sy)));
        float r = float(Get(self, S_r));
        frame.Line(7);
        // The drag's end serves as the first corner, so only the corners 120 and 240 degrees
        // further round the start are computed. They are offsets and get the start added before
        // drawing.
        SetNum(self, S_pktBx, Math_LengthDirX(r, float(Get(self, S_dir) + 120)));
        SetNum(self, S_pktBy, Math_LengthDirY(r, float(Get(self, S_dir) + 120)));
        SetNum(self, S_pktCx, Math_LengthDirX(r, float(Get(self, S_dir) + 240)));
        SetNum(self, S_pktCy, Math_LengthDirY(r, float(Get(self, S_dir) + 240)));
        frame.Line(12);
        Draw_SetColour(uint32_t(ToInt(Get(self, S_color))));
        frame.Line(13);
        Draw_SetAlpha(1.0f);
        double bx = sx + Get(self, S_pktBx), by = sy + Get(self, S_pktBy);
        double cx = sx + Get(self, S_pktCx), cy = sy + Get(self, S_pktCy);
        auto line = [&](double x1, double y1, double x2, double y2, int32_t at) {
            frame.Line(at);
            Call(result, self, other, F_draw_line_width,
                 {Value_Real(x1), Value_Real(y1), Value_Real(x2), Value_Real(y2), Value_Real(2)});
        };
        // The three sides: end to B, B to C, and end to C.
        line(ex, ey, bx, by, 16);
        line(bx, by, cx, cy, 17);
        line(ex, ey, cx, cy, 18);
    }
    frame.Line(21);
    Graphics_SetFont(0);
    frame.Line(22);
    // Sets white again, because the preview may have left the controller's own colour in place.
    Draw_SetColour(16777215u);
    frame.Line(23);
    // This local value holds the hint's string for the call and must be released afterwards.
    RValue text = Value_Undefined();
    Value_SetString(text, HINT);
    Call(result, self, other, F_draw_text, {Value_Real(GetBuiltin(self, V_x)), Value_Real(700), text});
    Value_Release(text);
}

// The piece's own events.
void TriangleCreate(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_fractal_triangle_Create_0", 2);
    static const Slot corners[] = {S_Ax, S_Ay, S_Bx, S_By, S_Cx, S_Cy};
    PieceCreate(self, frame, corners, 6, 9);
}

void TriangleStep(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_fractal_triangle_Step_0", 2);
    PieceFade(self, frame, 3);
    frame.Line(13);
    static const Slot corners[3][2] = {{S_Ax, S_Ay}, {S_Bx, S_By}, {S_Cx, S_Cy}};
    // True only when all three corners are outside the room. The controller drops the id on a
    // later walk.
    if (PieceOutsideRoom(self, other, s_PieceStep.value, corners, 3)) {
        frame.Line(17);
        Instance_DestroyForCode(self);
    }
}

void TriangleDraw(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_fractal_triangle_Draw_0", 2);
    static const Slot order[3][2] = {{S_Ax, S_Ay}, {S_Bx, S_By}, {S_Cx, S_Cy}};
    // Three vertices make one triangle; the table holds a reported line for each of them.
    static const int32_t vertexLines[3] = {12, 13, 14};
    PieceDraw(self, other, s_PieceDraw.value, frame, order, 3, {10, vertexLines, 17, 19});
}

}  // namespace demo
