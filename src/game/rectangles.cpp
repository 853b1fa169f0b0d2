// o_controler_rectangles and o_fractal_rectangle: a right drag makes a square that fades in and
// divides into the eight outer squares of a 3 x 3 grid until they are too small, then fades out.
#include "core/maths.h"
#include "game/demo_events.h"
#include "game/native_code.h"
#include "graphics/text.h"
#include "world/instance_commands.h"

namespace demo {
namespace {
// One result per event, shared by the instances that run it. A later call through the same result
// replaces the value, so numbers are copied out before the next call.
Result s_ControllerCreate, s_ControllerDestroy, s_ControllerStep, s_ControllerDraw;
Result s_PieceStep, s_PieceDraw;

// Row k is the corner 90 * k degrees on from the first; column 0 is its x slot and column 1 its y
// slot, which lets the step below pick an axis by index.
const Slot kCorners[4][2] = {{S_Ax, S_Ay}, {S_Bx, S_By}, {S_Cx, S_Cy}, {S_Dx, S_Dy}};

// Reads the id at index S_i of the controller's list. The answer follows both S_i and the list's
// contents, so it changes as soon as either is moved or an earlier entry is deleted.
double Rectangle(RValue& result, CInstance* self, CInstance* other)
{
    return CallNum(result, self, other, F_ds_list_find_value, {SlotRef(self, S_rectangles), SlotRef(self, S_i)});
}

// One coordinate (x or y) of the parent's corners and edge thirds.
struct Axis {
    // A to D are corner offsets; AB to DA are a third of the way along that edge, signed in the
    // direction the name reads.
    double A, B, C, D, AB, BC, CD, DA;
};

// The eight children's corners A to D along one axis, in the order they are made.
void ChildCorners(const Axis& v, double out[8][4])
{
    // These are the points two thirds along an edge, counted from the edge's first corner: twoDA_D
    // is D plus two thirds of the way to A.
    double twoDA_D = (v.DA + v.DA) + v.D, twoAB_A = (v.AB + v.AB) + v.A;
    double twoBC_B = (v.BC + v.BC) + v.B, twoCD_C = (v.CD + v.CD) + v.C;
    // The children go round the ring from corner A by way of B, C and D, leaving the centre cell
    // empty, and keep the parent's corner order. With A (0,0), B (9,0), C (9,9), D (0,9) the x
    // thirds are 3, 0, -3, 0 and the y thirds 0, 3, 0, -3. The first child then gets x 0, 3, 3, 0
    // and y 0, 0, 3, 3: the 3 x 3 cell at A.
    const double children[8][4] = {
        {v.A, v.A + v.AB, twoDA_D + v.AB, twoDA_D},
        {v.A + v.AB, twoAB_A, (v.AB + v.AB) + twoDA_D, twoDA_D + v.AB},
        {twoAB_A, v.B, v.B + v.BC, twoAB_A + v.BC},
        {twoAB_A + v.BC, v.B + v.BC, twoBC_B, twoBC_B + v.CD},
        {twoBC_B + v.CD, twoBC_B, v.C, v.C + v.CD},
        {twoCD_C + v.DA, (v.C + v.CD) + v.DA, v.C + v.CD, twoCD_C},
        {v.D + v.DA, (v.D + v.DA) + v.AB, v.D + v.AB, v.D},
        {twoDA_D, twoDA_D + v.AB, (v.D + v.DA) + v.AB, v.D + v.DA},
    };
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 4; ++k) out[c][k] = children[c][k];
}
}  // namespace

void RectanglesCreate(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_rectangles_Create_0", 2);
    // The controller owns this list of piece ids until its destroy event frees it.
    Assign(self, S_rectangles, Call(s_ControllerCreate.value, self, other, F_ds_list_create, {}));
    static const Slot drag[] = {S_startPosX, S_startPosY, S_endPosX, S_endPosY};
    for (int k = 0; k < 4; ++k) {
        frame.Line(4 + k);
        // NONE in the drag slots means that no drag is under way; the draw event tests for it.
        SetNum(self, drag[k], NONE);
    }
    frame.Line(11);
    SetNum(self, S_color, RandomColour());
}

void RectanglesDestroy(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_rectangles_Destroy_0", 2);
    // Frees the list of ids, not the pieces named in it.
    Call(s_ControllerDestroy.value, self, other, F_ds_list_destroy, {SlotRef(self, S_rectangles)});
}

void RectanglesStep(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_rectangles_Step_0", 0);
    RValue& result = s_ControllerStep.value;
    // A held button only updates the drag. The figure is made on the first step that finds the
    // button up; the division pass further down runs in both cases.
    if (!Controller_TrackDrag(frame, self, other, result, 2)) {
        if (Controller_StartFigure(frame, self, other, result, S_rectangles, OBJ_FRACTAL_RECTANGLE)) {
            double ins = Get(self, S_ins);
            double angle = Get(self, S_firstAngle);
            for (int k = 0; k < 4; ++k) {
                // The first corner lies in the direction firstAngle and the others follow at
                // quarter turns, all at distance r from the piece's position.
                float dir = float(angle + 90.0 * k);
                frame.Line(30 + 2 * k);
                SetOn(ins, kCorners[k][0], Math_LengthDirX(float(GetOn(ins, S_r)), dir));
                frame.Line(31 + 2 * k);
                SetOn(ins, kCorners[k][1], Math_LengthDirY(float(GetOn(ins, S_r)), dir));
            }
            frame.Line(39);
            // Added to the 0.02 from PieceCreate, this gives a speed between 0.02 and 0.17, so a
            // first piece needs from about 6 to 50 steps to fade in.
            AddRandomOn(ins, S_completeSpd, 0.15);
            frame.Line(41);
            Call(result, self, other, F_ds_list_add, {SlotRef(self, S_rectangles), SlotRef(self, S_ins)});
        }
        static const Slot drag[] = {S_startPosX, S_startPosY, S_endPosX, S_endPosY};
        for (int k = 0; k < 4; ++k) {
            frame.Line(43 + k);
            // Clearing the drag makes a release count once: the next step without the button finds
            // no start and creates nothing.
            SetNum(self, drag[k], NONE);
        }
    }
    frame.Line(57);
    SetNum(self, S_third, 0.333333333333333);
    frame.Line(59);
    // The walk runs from the last entry down. Deleting entry i shifts only entries already
    // visited, and children are appended behind i, so they wait for the next step. An empty list
    // gives -1 and skips the loop.
    SetNum(self, S_i, CallNum(result, self, other, F_ds_list_size, {SlotRef(self, S_rectangles)}) - 1);
    while (Ge(Get(self, S_i), 0)) {
        frame.Line(61);
        // Pieces destroy themselves when faded out or outside the room, and their ids stay listed
        // until this check drops them.
        if (!Instance_Exists(self, other, ToInt(Rectangle(result, self, other)))) {
            frame.Line(63);
            Call(result, self, other, F_ds_list_delete, {SlotRef(self, S_rectangles), SlotRef(self, S_i)});
            // The continue skips the decrement at the loop's end, so it has to happen here.
            SetNum(self, S_i, Get(self, S_i) - 1);
            continue;
        }
        frame.Line(67);
        if (Eq(GetOn(Rectangle(result, self, other), S_hasDivided), 0)) {
            frame.Line(69);
            // Holds only after PieceFade has set progress to 1; an overshoot such as 1.05 waits
            // one more step.
            if (Eq(GetOn(Rectangle(result, self, other), S_isComplete), 1)) {
                frame.Line(71);
                // The size limit that ends the division. A first piece with r 100 has a side of
                // 141.4, so its descendants get r 27.2, 9.07 and 3.02: it divides three times, and
                // the pieces of 3.02 stay whole.
                if (Gt(GetOn(Rectangle(result, self, other), S_r), 9)) {
                    double third = Get(self, S_third);
                    // Edge thirds: (to - from) * third, x then y, for AB, BC, CD and DA.
                    static const Slot edges[8][3] = {
                        {S_ABx, S_Bx, S_Ax}, {S_ABy, S_By, S_Ay}, {S_BCx, S_Cx, S_Bx}, {S_BCy, S_Cy, S_By},
                        {S_CDx, S_Dx, S_Cx}, {S_CDy, S_Dy, S_Cy}, {S_DAx, S_Ax, S_Dx}, {S_DAy, S_Ay, S_Dy},
                    };
                    for (int k = 0; k < 8; ++k) {
                        frame.Line(73 + k);
                        double to = GetOn(Rectangle(result, self, other), edges[k][1]);
                        double from = GetOn(Rectangle(result, self, other), edges[k][2]);
                        SetNum(self, edges[k][0], (to - from) * third);
                    }
                    double t = Rectangle(result, self, other);
                    Axis axis[2];
                    for (int a = 0; a < 2; ++a) {
                        // The initialisers must follow the field order of Axis. Pass 0 gathers the
                        // x values and pass 1 the y values.
                        axis[a] = {GetOn(t, kCorners[0][a]), GetOn(t, kCorners[1][a]), GetOn(t, kCorners[2][a]),
                                   GetOn(t, kCorners[3][a]), Get(self, a ? S_ABy : S_ABx), Get(self, a ? S_BCy : S_BCx),
                                   Get(self, a ? S_CDy : S_CDx), Get(self, a ? S_DAy : S_DAx)};
                    }
                    double xs[8][4], ys[8][4];
                    ChildCorners(axis[0], xs);
                    ChildCorners(axis[1], ys);
                    for (int c = 0; c < 8; ++c) {
                        // Each child covers 14 reported lines: 82 for the first, 96 for the
                        // second, up to 180 for the eighth.
                        int32_t line = 82 + 14 * c;
                        frame.Line(line);
                        // Still the parent, because the children added so far sit behind index i.
                        double tid = Rectangle(result, self, other);
                        // Children take the parent's own position, not the centre of their cell;
                        // the corner offsets alone set them apart.
                        float px = float(GetBuiltinOn(tid, V_x)), py = float(GetBuiltinOn(tid, V_y));
                        SetNum(self, S_ins, Instance_CreateForCode(px, py, OBJ_FRACTAL_RECTANGLE));
                        double ins = Get(self, S_ins);
                        for (int k = 0; k < 4; ++k) {
                            frame.Line(line + 1 + 2 * k);
                            SetOn(ins, kCorners[k][0], xs[c][k]);
                            frame.Line(line + 2 + 2 * k);
                            SetOn(ins, kCorners[k][1], ys[c][k]);
                        }
                        frame.Line(line + 9);
                        SetOn(ins, S_color, Get(self, S_color));
                        frame.Line(line + 10);
                        // The root needs a value of its own, since the distance call overwrites
                        // result before the division uses it. It is released by hand afterwards.
                        RValue root = Value_Undefined();
                        Call(root, self, other, F_sqrt, {Value_Real(3)});
                        double edge = CallNum(result, self, other, F_point_distance,
                                              {Value_Real(0), Value_Real(0),
                                               Value_Real(GetOn(ins, S_Bx) - GetOn(ins, S_Ax)),
                                               Value_Real(GetOn(ins, S_By) - GetOn(ins, S_Ay))});
                        // A child's r is the length of its side A-B over the square root of 3: a
                        // side of 47.14 gives 27.2.
                        SetOn(ins, S_r, edge / Num(root));
                        Value_Release(root);
                        frame.Line(line + 11);
                        // Reads the r just stored, so it must follow that write. An r of 27.2 adds
                        // at most 0.0272 to the base speed.
                        AddRandomOn(ins, S_completeSpd, GetOn(ins, S_r) / 1000);
                        frame.Line(line + 12);
                        Call(result, self, other, F_ds_list_add, {SlotRef(self, S_rectangles), SlotRef(self, S_ins)});
                    }
                    frame.Line(194);
                    DestroyTarget(self, other, Rectangle(result, self, other));
                    frame.Line(195);
                    SetOn(Rectangle(result, self, other), S_hasDivided, 1);
                    frame.Line(196);
                    // Must come after the last use of Rectangle() for the parent: once the entry
                    // is gone, index i names the first child if the parent was last, or otherwise
                    // the entry that followed it.
                    Call(result, self, other, F_ds_list_delete, {SlotRef(self, S_rectangles), SlotRef(self, S_i)});
                } else {
                    frame.Line(198);
                    // Too small to divide: the flag starts the fade-out in PieceFade and keeps
                    // later passes from testing the piece again. Its entry stays until the
                    // instance is gone.
                    SetOn(Rectangle(result, self, other), S_hasDivided, 1);
                }
            }
        }
        SetNum(self, S_i, Get(self, S_i) - 1);
    }
}

void RectanglesDraw(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_controler_rectangles_Draw_0", 2);
    RValue& result = s_ControllerDraw.value;
    // The preview needs both ends of the drag.
    if (Eq(Get(self, S_startPosX), NONE) || Eq(Get(self, S_endPosX), NONE)) return;
    double sx = Get(self, S_startPosX), sy = Get(self, S_startPosY);
    double ex = Get(self, S_endPosX), ey = Get(self, S_endPosY);
    frame.Line(4);
    SetNum(self, S_r, CallNum(result, self, other, F_point_distance,
                              {Value_Real(0), Value_Real(0), Value_Real(ex - sx), Value_Real(ey - sy)}));
    frame.Line(5);
    SetNum(self, S_dir, Math_PointDirection(0, 0, float(ex - sx), float(ey - sy)));
    float r = float(Get(self, S_r));
    static const Slot outline[3][2] = {{S_pktBx, S_pktBy}, {S_pktCx, S_pktCy}, {S_pktDx, S_pktDy}};
    // The drag's end is the first corner; the other three are that direction turned by 90, 180 and
    // 270 degrees about the start. Start (100,100) and end (150,100) give r 50 and corners
    // (150,100), (100,50), (50,100) and (100,150).
    for (int k = 0; k < 3; ++k) {
        float dir = float(Get(self, S_dir) + 90.0 * (k + 1));
        frame.Line(7 + 2 * k);
        SetNum(self, outline[k][0], Math_LengthDirX(r, dir));
        frame.Line(8 + 2 * k);
        SetNum(self, outline[k][1], Math_LengthDirY(r, dir));
    }
    frame.Line(14);
    Draw_SetColour(uint32_t(ToInt(Get(self, S_color))));
    frame.Line(15);
    Draw_SetAlpha(1.0f);
    // The end point stands both first and last, so four segments between neighbours close the
    // outline.
    double px[5] = {ex, 0, 0, 0, ex}, py[5] = {ey, 0, 0, 0, ey};
    for (int k = 0; k < 3; ++k) {
        px[k + 1] = sx + Get(self, outline[k][0]);
        py[k + 1] = sy + Get(self, outline[k][1]);
    }
    for (int k = 0; k < 4; ++k) {
        frame.Line(18 + k);
        Call(result, self, other, F_draw_line_width,
             {Value_Real(px[k]), Value_Real(py[k]), Value_Real(px[k + 1]), Value_Real(py[k + 1]), Value_Real(2)});
    }
}

void RectangleCreate(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_fractal_rectangle_Create_0", 2);
    static const Slot corners[] = {S_Ax, S_Ay, S_Bx, S_By, S_Cx, S_Cy, S_Dx, S_Dy};
    PieceCreate(self, frame, corners, 8, 11);
}

void RectangleStep(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_fractal_rectangle_Step_0", 2);
    PieceFade(self, frame, 2);
    frame.Line(13);
    // A piece wholly outside is removed before it can divide further, which also ends that branch
    // of the figure.
    if (PieceOutsideRoom(self, other, s_PieceStep.value, kCorners, 4)) {
        frame.Line(18);
        Instance_DestroyForCode(self);
    }
}

void RectangleDraw(CInstance* self, CInstance* other)
{
    Frame frame("mvl_Object_o_fractal_rectangle_Draw_0", 2);
    // Two triangles sharing the diagonal A-C.
    static const Slot order[6][2] = {{S_Ax, S_Ay}, {S_Bx, S_By}, {S_Cx, S_Cy},
                                     {S_Ax, S_Ay}, {S_Cx, S_Cy}, {S_Dx, S_Dy}};
    // One reported line per entry of order; both tables must have the six entries passed as count.
    static const int32_t vertexLines[6] = {13, 14, 15, 17, 18, 19};
    PieceDraw(self, other, s_PieceDraw.value, frame, order, 6, {11, vertexLines, 21, 23});
}

}  // namespace demo
