// 3-D models: a list of drawing commands a script records once (primitive begin and end, the
// eight vertex kinds, the six shapes) and draws many times at a position with a texture. The
// first draw with a texture replays the commands into a graphics recorder; later draws with
// that texture draw the recorder. Models save to and load from a small text file:
//     100
//     <command count>
//     <kind> followed by ten values, each " %10.4f", one line per command
// always written and read in the C locale. Main thread only.
#pragma once
#include "graphics/texture_slots.h"
#include <cstddef>
#include <cstdint>
#include <string>

enum ModelCommandKind : int32_t {
    MODEL_PRIMITIVE_BEGIN = 0, MODEL_PRIMITIVE_END, MODEL_VERTEX, MODEL_VERTEX_COLOUR, MODEL_VERTEX_TEXTURE,
    MODEL_VERTEX_TEXTURE_COLOUR, MODEL_VERTEX_NORMAL, MODEL_VERTEX_NORMAL_COLOUR, MODEL_VERTEX_NORMAL_TEXTURE,
    MODEL_VERTEX_NORMAL_TEXTURE_COLOUR, MODEL_BLOCK, MODEL_CYLINDER, MODEL_CONE, MODEL_ELLIPSOID, MODEL_WALL,
    MODEL_FLOOR, MODEL_KIND_COUNT
};

// One value slot: a float, or an integer where the kind keeps one there (colours, closed, steps).
union ModelValue {
    float f;
    int32_t i;
};
struct ModelCommand {
    int32_t kind;
    ModelValue value[10];
};
// Whether value slot (0-based) of the kind holds an integer.
bool ModelCommand_IsInteger(int32_t kind, int slot);

int Model_Create();
void Model_Destroy(int index);
void Model_Clear(int index);
// A command from ten reals: float slots narrowed, integer slots rounded to the nearest integer,
// half to even (scripts; closed becomes 1 when >= 0.5) or truncated (files), saturated, NaN as 0.
// A script's primitive kind is rounded the same way and kept as a float.
ModelCommand ModelCommand_Make(int32_t kind, const double values[10], bool fromScript);
void Model_AddCommand(int index, const ModelCommand& command);
void Model_Draw(int index, float x, float y, float z, TextureId texture);
// Resolved paths (the caller applies the file-access policy).
bool Model_Save(int index, const std::string& path);
bool Model_Load(int index, const std::string& path);
// The bytes of a model file (Model_Load reads the file and hands them here): the model cleared,
// then the commands the text holds; false when it is no model text.
bool Model_LoadText(int index, const char* data, size_t length);

// Tests and tools.
bool Model_Exists(int index);
int Model_CommandCount(int index);
const ModelCommand* Model_Commands(int index);
int Model_RecorderCount(int index);
class GraphicsRecorder;
GraphicsRecorder* Model_Recorder(int index, int n);
// The whole file text Model_Save writes.
std::string Model_SaveText(int index);
// Destroys every model (a new game).
void Model_DestroyAll();
// Releases every recorder's device buffers (the device is going away); the next draw makes them
// again.
void Model_ReleaseDeviceBuffers();
