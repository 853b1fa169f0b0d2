// The geometry test built-ins: every argument through the float getter, in order.
#include "core/args.h"
#include "core/builtin_families.h"
#include "core/builtins.h"
#include "core/maths_builtins.h"
#include "world/geometry.h"

namespace {

// Reads arguments 0 to N-1 as floats on construction. argc is not consulted, so the caller must
// supply at least N values.
template <int N> struct Floats {
    float v[N];
    Floats(int argc, RValue* args)
    {
        for (int k = 0; k < N; ++k) v[k] = Arg_GetFloat(args, k);
    }
};

// Gives the handlers one shared signature so that they fit the same table. The two instance
// parameters stay unnamed because these tests depend on their arguments alone.
#define BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

BUILTIN(F_PointInRectangle)
{
    Floats<6> a(argc, args);
    // The integer answer is handed back to the script as a real number.
    Value_SetReal(result, Geom_PointInRectangle(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5]));
}

BUILTIN(F_PointInTriangle)
{
    Floats<8> a(argc, args);
    Value_SetReal(result, Geom_PointInTriangle(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4], a.v[5],
                                               a.v[6], a.v[7]));
}

BUILTIN(F_PointInCircle)
{
    Floats<5> a(argc, args);
    Value_SetReal(result, Geom_PointInCircle(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4]));
}

BUILTIN(F_RectangleInRectangle)
{
    Floats<8> a(argc, args);
    Value_SetReal(result, Geom_RectangleInRectangle(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4],
                                                    a.v[5], a.v[6], a.v[7]));
}

BUILTIN(F_RectangleInTriangle)
{
    Floats<10> a(argc, args);
    Value_SetReal(result, Geom_RectangleInTriangle(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4],
                                                   a.v[5], a.v[6], a.v[7], a.v[8], a.v[9]));
}

BUILTIN(F_RectangleInCircle)
{
    Floats<7> a(argc, args);
    Value_SetReal(result, Geom_RectangleInCircle(a.v[0], a.v[1], a.v[2], a.v[3], a.v[4],
                                                 a.v[5], a.v[6]));
}

// The number in each row equals the N of the Floats its handler builds, for example 10 for
// rectangle_in_triangle. Change both together, or the handler reads a different number of
// arguments than the row declares.
const BuiltinRow kGeometryRows[] = {
    {"point_in_rectangle", F_PointInRectangle, 6, true},
    {"point_in_triangle", F_PointInTriangle, 8, true},
    {"point_in_circle", F_PointInCircle, 5, true},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8, true},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10, true},
    {"rectangle_in_circle", F_RectangleInCircle, 7, true},
};

} // namespace

// Adds the rows in one call; the handlers themselves are private to this unit and are reached
// through the table.
void Geometry_RegisterBuiltins()
{
    Function_AddTable(kGeometryRows);
}
