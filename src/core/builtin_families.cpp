// Every built-in family's registration, in the engine's fixed order.
#include "graphics/d3d_builtins.h"
#include "graphics/shader.h"
#include "graphics/vertex_buffer.h"
#include "graphics/vertex_format.h"
#include "script/js_stdlib.h"
#include "core/builtins.h"
#include "core/builtin_families.h"

void Builtins_RegisterAll()
{
    // Families add their call on their own line; keep a blank line between entries.

    Math_RegisterBuiltins();

    // The motion family's geometry tests (point_in_rectangle ... rectangle_in_circle).
    Geometry_RegisterBuiltins();

    DataStructures_RegisterBuiltins();

    // sound_play ... audio_destroy_stream: the legacy, CD and audio built-ins.
    Sound_RegisterBuiltins();

    // The motion family's instance built-ins (instance_create ... instance_activate_region).
    Instance_RegisterBuiltins();

    // The motion family's moves, collision searches and planners (move_random ... mp_grid_to_ds_grid).
    Motion_RegisterBuiltins();

    // event_inherited ... event_perform_object, the external_* fronts, debug output, variables
    // by name, alarms, window and clipboard services and the date_* built-ins.
    Misc_RegisterBuiltins();

    Text_RegisterBuiltins();

    // Keyboard, mouse and joystick.
    Input_RegisterBuiltins();

    Gamepad_RegisterBuiltins();

    Draw_RegisterBuiltins();

    // shader_*, texture_set_stage, the texel sizes, vertex_format_* and vertex_*.
    Shader_RegisterBuiltins();
    VertexFormat_RegisterBuiltins();
    VertexBuffer_RegisterBuiltins();

    // d3d_* and matrix_*: 3-D state, transforms, lights, primitives, shapes and models.
    D3D_RegisterBuiltins();

    Display_RegisterBuiltins();

    // room_goto ... game_end, game_restart, transitions, sleep.
    Room_RegisterBuiltins();

    // draw_self and the draw_sprite family.
    SpriteDraw_RegisterBuiltins();
    Background_RegisterBuiltins();

    // Querying and editing assets at run time (sprite_add ... asset_get_type).
    Resource_RegisterBuiltins();

    // Texture handles and sampling, tiles, surfaces and screen saves.
    Texture_RegisterBuiltins();
    Tile_RegisterBuiltins();
    Surface_RegisterBuiltins();

    // Skeleton animation of instances and the draw_skeleton family.
    Skeleton_RegisterBuiltins();

    // Files, folders, path texts, programs, parameters, INI files, HTTP requests, JSON and zip.
    File_RegisterBuiltins();

    // physics_world_* ... physics_joint_delete (the physics family without its particles).
    Physics_RegisterBuiltins();

    // Particle types, systems and emitters, and the ready-made effects.
    Particle_RegisterBuiltins();

    // buffer_create ... buffer_copy_from_vertex_buffer.
    Buffer_RegisterBuiltins();

    // network_create_socket ... network_set_config; clears the socket table.
    Network_RegisterBuiltins();

    // Messages, questions, text input, high scores and file-name dialogs.
    Interaction_RegisterBuiltins();

    // The action_* built-ins.
    Action_RegisterBuiltins();

    // steam_activate_overlay ... steam_ugc_send_query; starts Steam first when the game names an app id.
    Steam_RegisterBuiltins();

    // push_local_notification and its three sisters.
    InitPushFunctions();

    // The platform family last: OS queries, URLs, hashing, the GUI layer, the names of services
    // this platform lacks, the Windows 8 names, then the object model's internal built-ins.
    Zelto_RegisterBuiltins();
}
