// The resource object.
#include "script/js_resource.h"
#include <cstdint>
#include "assets/background.h"
#include "assets/sprite.h"
#include "audio/audio.h"
#include "audio/sound_legacy.h"
#include "core/scripts.h"
#include "graphics/font_table.h"
#include "graphics/shader.h"
#include "script/js_object.h"
#include "script/js_stdlib.h"
#include "world/object_table.h"
#include "world/path.h"
#include "world/room_table.h"
#include "world/script_object.h"
#include "world/timeline.h"

namespace {

// The table stores function pointers, so the object count, a plain global, needs a function around
// it to fit the same column as the other kinds.
int32_t ObjectCount() { return g_ObjectCount; }
int32_t FontCount() { return Font_Count(); }
bool FontExists(int32_t i) { return Font_Exists(i); }
const char* FontName(int32_t i) { return Font_GetName(i); }

// One row per asset kind, so one loop can walk them all. The count is an upper bound on the index,
// not a number of live assets, which is why exists is asked for each index.
struct AssetKind {
    int32_t (*count)();
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
};

// The order decides which index a name shared by two kinds keeps: the later kind's.
const AssetKind kAssetKinds[] = {
    {&ObjectCount, &Object_Exists, &Object_GetName},
    {&Sprite_Count, &Sprite_Exists, &Sprite_GetName},
    {&Sound_GetCount, &Sound_Exists, &Sound_GetName},
    {&Audio_GetSoundCount, &Audio_Exists, &Audio_GetSoundNameAt},
    {&Background_Count, &Background_Exists, &Background_GetName},
    {&Path_Count, &Path_Exists, &Path_GetName},
    {&FontCount, &FontExists, &FontName},
    {&TimeLine_Count, &TimeLine_Exists, &TimeLine_GetName},
    {&Script_Count, &Script_Exists, &Script_GetName},
    {&Room_Count, &Room_Exists, &Room_GetName},
    {&Shader_Count, &Shader_Exists, &Shader_GetName},
};

} // namespace

void JS_CreateResourceObject()
{
    RValue made = Value_Undefined();
    JS_Object_Construct(made, nullptr, nullptr, 0, nullptr);
    for (const AssetKind& kind : kAssetKinds) {
        const int32_t count = kind.count();
        for (int32_t i = 0; i < count; ++i) {
            // A gap is skipped without renumbering what follows: with indices 0 and 2 in use, the
            // properties hold 0 and 2.
            if (!kind.exists(i)) continue;
            const char* name = kind.name(i);
            // The index is stored as a real, and an asset without a name gets no property.
            if (name) ZLObject_AddValueProperty(made.obj, name, Value_Real(double(i)), VALUE_FLAG_ENUMERABLE);
        }
    }
    // Published only once filled; with no globals object, JS_DefineGlobal stores nothing.
    JS_DefineGlobal("resource", made.obj, VALUE_FLAG_ENUMERABLE);
}
