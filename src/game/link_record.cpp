/*
 * Connects the demo's native code to the engine by filling a record that points at the game data,
 * the variable and builtin name tables and the code table. The record holds addresses, not copies,
 * so ids and indices written through it land in g_Variables and g_Builtins, where the helpers in
 * native_code.cpp read them. A load must therefore come before those helpers run.
 */
#include "game/link_record.h"
#include "game/demo_data.h"
#include "game/demo_events.h"

namespace demo {

// Ids and indices are written by the loader at every load.
LinkVariableEntry g_Variables[V_COUNT] = {
    {"triangles", 0}, {"startPosX", 0}, {"startPosY", 0}, {"endPosX", 0}, {"endPosY", 0}, {"sqrt3", 0},
    {"color", 0}, {"mouse_x", 0}, {"mx", 0}, {"mouse_y", 0}, {"my", 0}, {"ins", 0}, {"r", 0},
    {"firstAngle", 0}, {"Ax", 0}, {"Ay", 0}, {"Bx", 0}, {"By", 0}, {"Cx", 0}, {"Cy", 0},
    {"completeSpd", 0}, {"half", 0}, {"i", 0}, {"hasDivided", 0}, {"isComplete", 0}, {"ABx", 0},
    {"ABy", 0}, {"BCx", 0}, {"BCy", 0}, {"CAx", 0}, {"CAy", 0}, {"x", 0}, {"y", 0}, {"dir", 0},
    {"pktBx", 0}, {"pktBy", 0}, {"pktCx", 0}, {"pktCy", 0}, {"rectangles", 0}, {"Dx", 0}, {"Dy", 0},
    {"third", 0}, {"CDx", 0}, {"CDy", 0}, {"DAx", 0}, {"DAy", 0}, {"pktDx", 0}, {"pktDy", 0},
    {"image_alpha", 0}, {"divideRatio", 0}, {"room_width", 0}, {"room_height", 0},
};

// Call looks up g_Builtins[fn], so the rows must keep the order of the F_ constants. A row left
// out still compiles: the array keeps its size and its last entry is zeroed.
LinkBuiltinEntry g_Builtins[F_COUNT] = {
    {"ds_list_create", 0}, {"sqrt", 0}, {"ds_list_destroy", 0}, {"mouse_check_button", 0},
    {"ds_list_size", 0}, {"point_distance", 0}, {"ds_list_add", 0}, {"ds_list_find_value", 0},
    {"ds_list_delete", 0}, {"draw_line_width", 0}, {"draw_text", 0}, {"point_in_rectangle", 0},
    {"draw_primitive_begin", 0}, {"draw_vertex", 0}, {"draw_primitive_end", 0},
};

namespace {
LinkCodeEntry s_Code[] = {
    {"mvl_Object_o_controler_triangles_Create_0", TrianglesCreate},
    {"mvl_Object_o_controler_triangles_Destroy_0", TrianglesDestroy},
    {"mvl_Object_o_controler_triangles_Step_0", TrianglesStep},
    {"mvl_Object_o_controler_triangles_Draw_0", TrianglesDraw},
    {"mvl_Object_o_controler_rectangles_Create_0", RectanglesCreate},
    {"mvl_Object_o_controler_rectangles_Destroy_0", RectanglesDestroy},
    {"mvl_Object_o_controler_rectangles_Step_0", RectanglesStep},
    {"mvl_Object_o_controler_rectangles_Draw_0", RectanglesDraw},
    {"mvl_Object_o_fractal_triangle_Create_0", TriangleCreate},
    {"mvl_Object_o_fractal_triangle_Step_0", TriangleStep},
    {"mvl_Object_o_fractal_triangle_Draw_0", TriangleDraw},
    {"mvl_Object_o_fractal_rectangle_Create_0", RectangleCreate},
    {"mvl_Object_o_fractal_rectangle_Step_0", RectangleStep},
    {"mvl_Object_o_fractal_rectangle_Draw_0", RectangleDraw},
};

// Points at the N entries of a table and adds a null pointer as end mark, since GameLink_Fill sets
// no length for these two tables. With N = 3, pointers 0 to 2 lead to entries and pointer 3 is
// null.
template <typename Entry, int N>
struct PointerTable {
    Entry* pointers[N + 1];
    explicit PointerTable(Entry (&entries)[N])
    {
        for (int k = 0; k < N; ++k) pointers[k] = &entries[k];
        pointers[N] = nullptr;
    }
};
PointerTable<LinkVariableEntry, V_COUNT> s_VariableTable(g_Variables);
PointerTable<LinkBuiltinEntry, F_COUNT> s_BuiltinTable(g_Builtins);
}  // namespace

}  // namespace demo

void GameLink_Fill(GameLinkRecord* record)
{
    record->gameData = g_DemoGameData;
    record->gameDataSize = g_DemoGameDataSize;
    record->globalVariableCount = 0;
    record->instanceVariableCount = demo::S_COUNT;
    // Counted from the array itself, so a row added to s_Code needs no change here.
    record->codeCount = int32_t(sizeof demo::s_Code / sizeof demo::s_Code[0]);
    record->variables = demo::s_VariableTable.pointers;
    record->builtins = demo::s_BuiltinTable.pointers;
    record->code = demo::s_Code;
}
