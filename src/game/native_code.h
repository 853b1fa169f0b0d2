// What the demo's compiled event functions share: the link tables they address by position,
// the frame each event keeps for error reports, built-in calls by registry index, and the
// variable accesses on their own instance and on others.
#pragma once
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include "core/value.h"
#include "script/native_bridge.h"
#include "world/link_record.h"

struct CInstance;

namespace demo {

// Positions in the variable table; the table's order decides the user slots.
enum Var : int32_t {
    V_triangles, V_startPosX, V_startPosY, V_endPosX, V_endPosY, V_sqrt3, V_color, V_mouse_x, V_mx,
    V_mouse_y, V_my, V_ins, V_r, V_firstAngle, V_Ax, V_Ay, V_Bx, V_By, V_Cx, V_Cy, V_completeSpd,
    V_half, V_i, V_hasDivided, V_isComplete, V_ABx, V_ABy, V_BCx, V_BCy, V_CAx, V_CAy, V_x, V_y,
    V_dir, V_pktBx, V_pktBy, V_pktCx, V_pktCy, V_rectangles, V_Dx, V_Dy, V_third, V_CDx, V_CDy,
    V_DAx, V_DAy, V_pktDx, V_pktDy, V_image_alpha, V_divideRatio, V_room_width, V_room_height,
    V_COUNT
};

// Positions in the built-in table.
enum Fn : int32_t {
    F_ds_list_create, F_sqrt, F_ds_list_destroy, F_mouse_check_button, F_ds_list_size,
    F_point_distance, F_ds_list_add, F_ds_list_find_value, F_ds_list_delete, F_draw_line_width,
    F_draw_text, F_point_in_rectangle, F_draw_primitive_begin, F_draw_vertex,
    F_draw_primitive_end, F_COUNT
};

// User-variable slots (id - 100000), fixed by the order of the variable table.
enum Slot : int32_t {
    S_triangles = 0, S_startPosX = 1, S_startPosY = 2, S_endPosX = 3, S_endPosY = 4, S_sqrt3 = 5,
    S_color = 6, S_mx = 7, S_my = 8, S_ins = 9, S_r = 10, S_firstAngle = 11, S_Ax = 12, S_Ay = 13,
    S_Bx = 14, S_By = 15, S_Cx = 16, S_Cy = 17, S_completeSpd = 18, S_half = 19, S_i = 20,
    S_hasDivided = 21, S_isComplete = 22, S_ABx = 23, S_ABy = 24, S_BCx = 25, S_BCy = 26,
    S_CAx = 27, S_CAy = 28, S_dir = 29, S_pktBx = 30, S_pktBy = 31, S_pktCx = 32, S_pktCy = 33,
    S_rectangles = 34, S_Dx = 35, S_Dy = 36, S_third = 37, S_CDx = 38, S_CDy = 39, S_DAx = 40,
    S_DAy = 41, S_pktDx = 42, S_pktDy = 43, S_divideRatio = 44, S_COUNT = 45
};

extern LinkVariableEntry g_Variables[V_COUNT];
extern LinkBuiltinEntry g_Builtins[F_COUNT];

constexpr int32_t OBJ_FRACTAL_TRIANGLE = 2;
constexpr int32_t OBJ_FRACTAL_RECTANGLE = 3;
constexpr double NONE = -100.0;

// The event's place on the chain of active frames, for "called from" lines in error reports.
class Frame {
public:
    Frame(const char* name, int32_t line) : frame_{g_CallStack, name, line} { g_CallStack = &frame_; }
    ~Frame() { CallStack_Pop(&frame_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    void Line(int32_t line) { frame_.line = line; }

private:
    CallStackFrame frame_;
};

// An event's result value: lives for the whole run, released at exit.
struct Result {
    RValue value = Value_Undefined();
    ~Result() { Value_Release(value); }
};

// Real comparisons of compiled code, under the engine's comparison epsilon.
constexpr double EPSILON = 1e-10;
inline bool Eq(double a, double b) { return std::fabs(a - b) <= EPSILON; }
inline bool Lt(double a, double b) { return a - b < -EPSILON; }
inline bool Gt(double a, double b) { return a - b > EPSILON; }
inline bool Le(double a, double b) { return a - b <= EPSILON; }
inline bool Ge(double a, double b) { return a - b >= -EPSILON; }

// The payload of a real; anything else reads as 0 where compiled code needs a number.
inline double Num(const RValue& v) { return (v.kind & KIND_MASK) == VALUE_REAL ? v.real : 0.0; }
inline int32_t ToInt(double d)
{
    if (!(d > -2147483649.0 && d < 2147483648.0)) return d > 0 ? INT32_MAX : INT32_MIN;
    return int32_t(d);
}

// Calls the built-in at position fn of the built-in table; result receives its value.
RValue& Call(RValue& result, CInstance* self, CInstance* other, Fn fn, std::initializer_list<RValue> args);
// The same, reading the result's real payload.
double CallNum(RValue& result, CInstance* self, CInstance* other, Fn fn, std::initializer_list<RValue> args);

// Own user variables.
inline double Get(CInstance* self, Slot slot);
void SetNum(CInstance* self, Slot slot, double value);
void Assign(CInstance* self, Slot slot, const RValue& value);
// Own built-in variables, by the ids the loader wrote into the variable table.
double GetBuiltin(CInstance* self, Var var);
void SetBuiltin(CInstance* self, Var var, double value);
// Variables of another instance, by id (truncated); a missing instance reads 0, writes nothing.
double GetOn(double target, Slot slot);
void SetOn(double target, Slot slot, double value);
double GetBuiltinOn(double target, Var var);
// target.slot += random(amount): a string there is a fatal error, any other non-real kind stays.
void AddRandomOn(double target, Slot slot, double amount);
// make_colour_rgb(random(255), random(255), random(255)), blue drawn first.
double RandomColour();

// The two figure controllers share their drag handling and the first piece of a figure.
// While mouse button `button` is held, the first position seen is the drag's start and the
// latest its end; answers whether the button is held.
bool Controller_TrackDrag(Frame& frame, CInstance* self, CInstance* other, RValue& result, double button);
// On release: when the list `pieces` holds fewer than 1000 entries and the drag has a start and
// an end that differ in both axes, creates the figure's first piece of `object` at the start,
// gives it the controller's new colour, the drag's length as its radius and sets the
// controller's firstAngle; answers whether it did (the piece's id is then in S_ins).
bool Controller_StartFigure(Frame& frame, CInstance* self, CInstance* other, RValue& result, Slot pieces,
                            int32_t object);
// with (target) instance_destroy()
void DestroyTarget(CInstance* self, CInstance* other, double target);
// The instance's own slot; compiled code reads it directly.
RValue& SlotRef(CInstance* self, Slot slot);

inline double Get(CInstance* self, Slot slot) { return Num(SlotRef(self, slot)); }

}  // namespace demo
