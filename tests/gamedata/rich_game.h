// A game that uses every record kind the loader reads; the corruption tests start from it.
#pragma once

// Gives the tests one JSON game whose records refer to each other: the room order runs against the
// room indices, the child object names its parent, instances name objects and code, and layer 7
// lists instance 100001. Empty cases are mixed in, such as a null object, an instance with object
// -1 and a room without instances. Colours carry alpha in their top byte, so 2164195328 is
// 0x80FF0000. Tests compare against these exact numbers and counts, so a change here must be
// followed there.
inline const char* kRichGame = R"({
  "version": 15,
  "header": {"name": "rich", "config": "Default", "display_name": "Rich Game", "game_id": 42,
             "window_width": 800, "window_height": 600, "info_flags": 8192},
  "room_order": [1, 0],
  "options": {"show_cursor": false, "window_colour": 255, "constants": [["VersionMajor", "3"], ["c", null]]},
  "strings": ["hello", "world"],
  "code": [{"name": "gml_a", "words": [2214592513, 2650931200, 2634022912]}, {"name": "gml_b", "words": [1073938432, 7, 0]}],
  "objects": [
    {"name": "parent", "depth": 5,
     "physics": {"uses": 1, "shape": 1, "points": [[0, 0], [4, 0], [4, 4]]},
     "events": [{"type": 3, "number": 0, "code": 0}, {"type": 4, "number": 1, "code": 1}]},
    {"name": "child", "parent": 0, "events": [{"type": 5, "number": 200, "code": 1}]},
    null
  ],
  "rooms": [
    {"name": "first", "caption": "One", "width": 320, "height": 200, "speed": 60, "colour": 123, "flags": 3,
     "creation_code": 0,
     "backgrounds": [{"visible": 1, "index": 2, "x": 5, "y": 6, "stretch": 1}],
     "views": [{"visible": 1, "xview": 10, "wview": 160, "hview": 100, "object": 1}],
     "instances": [{"x": 16, "y": 32, "object": 0, "id": 100001, "code": 1, "colour": 2164195328},
                   {"x": 0, "y": 0, "object": -1, "id": 100002}],
     "tiles": [{"x": 1, "y": 2, "background": 3, "width": 8, "height": 8, "depth": 1000, "id": 10000001}],
     "physics": {"uses": 0, "gravity_x": 0, "gravity_y": 9.8},
     "layers": [{"id": 7, "kind": 2, "depth_index": 2, "instances": [100001]},
                {"id": 3, "kind": 3, "depth_index": 0, "tiles": [{"x": 4}]},
                {"id": 9, "kind": 1, "background": {"index": 1, "colour": 2164195583}}]},
    {"name": "second", "instances": []}
  ]
})";
