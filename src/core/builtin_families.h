// The registration function of each built-in family (one per family file).
#pragma once

// is_*, maths, text, array and random built-ins in their one fixed order (108 names).
void Math_RegisterBuiltins();

// point_in_rectangle, point_in_triangle, point_in_circle and the three rectangle tests.
void Geometry_RegisterBuiltins();

// The ds_* built-ins (lists, maps, grids, stacks, queues, priority queues).
void DataStructures_RegisterBuiltins();

// instance_create ... instance_activate_region (the motion family's instance built-ins).
void Instance_RegisterBuiltins();

// move_*, place_*, motion_*, distance_*, path_start, path_end, collision_*, position_empty,
// position_meeting and the mp_* built-ins (the motion family's movement and planning names).
void Motion_RegisterBuiltins();

// event_perform, event_user, event_perform_object, event_inherited.
void Event_RegisterBuiltins();

// The misc family: the event_* rows first, then external_* (only while external calls are
// allowed), window, debug, alarm, variable-by-name, clipboard and date_* built-ins.
void Misc_RegisterBuiltins();

// draw_set_font, the alignments, string_width / string_height and the draw_text family.
void Text_RegisterBuiltins();

// keyboard_*, mouse_* and joystick_* built-ins, io_clear and the two waits.
void Input_RegisterBuiltins();

// The gamepad_* built-ins.
void Gamepad_RegisterBuiltins();

// The draw-state, colour, shape and user-primitive built-ins (draw_*, make_colour*, colour_get_*).
void Draw_RegisterBuiltins();

// The display_*, window option and pixel read-back built-ins.
void Display_RegisterBuiltins();

// room_goto ... game_end, game_restart, transition_*, sleep.
void Room_RegisterBuiltins();

// draw_self, draw_sprite and its forms (ext, pos, stretched, part, general, tiled).
void SpriteDraw_RegisterBuiltins();
// draw_background and its forms (plain, ext, stretched, part, general, tiled).
void Background_RegisterBuiltins();

// The file family: file_*, directory_*, filename_*, execute_*, parameter_*,
// environment_get_variable and ini_*.
void File_RegisterBuiltins();

// The physics_* built-ins of worlds, fixtures, bodies and joints.
void Physics_RegisterBuiltins();

// part_type_*, part_system_*, part_particles_*, part_emitter_* and effect_* (61 names).
void Particle_RegisterBuiltins();

// The skeleton_* built-ins and draw_skeleton, draw_skeleton_time, draw_skeleton_collision.
void Skeleton_RegisterBuiltins();

// The buffer_* built-ins (creation, typed access, copies, hashes, files, surfaces, async saves).
void Buffer_RegisterBuiltins();
void Network_RegisterBuiltins();

// http_post_string, http_get, http_get_file and http_request (the file family's HTTP rows).
void Http_RegisterBuiltins();

// Messages, questions, text input (modal and asynchronous), high scores, file-name dialogs
// and the legacy splash and message-styling names.
void Interaction_RegisterBuiltins();

// The action_* built-ins of the drag-and-drop actions.
void Action_RegisterBuiltins();

// Starts Steam (when the game names an app id), then registers the steam_* built-ins.
void Steam_RegisterBuiltins();

// The asset family: sprite_*, background_*, sound_*, font_*, script_*, path_*, timeline_*,
// object_*, room_* editing, asset_get_index and asset_get_type.
void Resource_RegisterBuiltins();

// texture_*, the *_get_texture and *_get_uvs queries, tile_* and surface_* with draw_surface_*,
// screen_save and screen_save_part.
void Texture_RegisterBuiltins();
void Tile_RegisterBuiltins();
void Surface_RegisterBuiltins();

// push_local_notification and the other push names (registered right after the Steam names).
void InitPushFunctions();

// The platform family (virtual keys ... console-platform names, the Windows 8 names) and the
// object model's internal built-ins, registered last.
void Zelto_RegisterBuiltins();

// The sound_*, cd_*, MCI_command and audio_* built-ins (135 names, sound_builtin_table.inc).
void Sound_RegisterBuiltins();
