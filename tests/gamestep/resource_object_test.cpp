// The global "resource" of a game with the object model: every asset name mapped to its index,
// kinds taken in their fixed order so that a name shared by an object and a sprite holds the
// sprite's index, and empty slots leaving no property. The runner plays the same file to its end.
#include <map>
#include "gamestep_fixture.h"
#include "core/builtins.h"
#include "script/js_convert.h"
#include "script/js_enum.h"
#include "script/js_object.h"
#include "support/rungame_process.h"

namespace {

const char kGame[] = R"({"header": {"info_flags": 32768},
  "variables": {"globals": 2, "instances": 0, "locals": 1, "list": []},
  "code": [{"name": "gml_Script_scr_go", "locals": 1, "asm": "push.d 1\nconv.d.v\nret.v\n"}],
  "scripts": [{"name": "scr_go", "code": 0}, null],
  "objects": [{"name": "obj_player"}, null, {"name": "shared"}],
  "sprites": [{"name": "spr_wall", "width": 4, "height": 4}, {"name": "shared", "width": 2, "height": 2}],
  "rooms": [{"name": "rm_first", "creation_code": {"asm": "call.i game_end 0\npopz.v\n"}}, null]})";

using ResourceObject = GameFixture;

TEST_F(ResourceObject, names_map_to_indices_in_kind_order_and_the_runner_plays_the_file)
{
    if (Function_Count() == 0) Builtins_RegisterAll();
    std::string error;
    ASSERT_TRUE(MkGame_Build(kGame, &data, &error)) << error;
    ASSERT_TRUE(GameData_ReadHeader(data.data(), data.size())) << GameData_LastError();
    ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
    ASSERT_NE(g_GlobalObject, nullptr);
    RValue resource = Value_Unset();
    JS_GetOwnProperty(g_GlobalObject, resource, "resource");
    ASSERT_EQ(Value_Kind(resource), VALUE_OBJECT);
    EXPECT_EQ(resource.flags, uint32_t(VALUE_FLAG_ENUMERABLE));
    std::map<std::string, double> found;
    PropertyIterator it;
    it.Init(resource.obj, 0);
    RValue name = Value_Undefined();
    while (it.Next(name)) {
        RValue v = Value_Unset();
        JS_GetOwnProperty(resource.obj, v, Value_GetCString(name));
        EXPECT_EQ(v.flags, uint32_t(VALUE_FLAG_ENUMERABLE)) << Value_GetCString(name);
        found[Value_GetCString(name)] = JS_NumberValue(v);
        Value_Release(v);
        Value_Release(name);
    }
    const std::map<std::string, double> expected = {
        {"obj_player", 0}, {"spr_wall", 0}, {"shared", 1}, {"scr_go", 0}, {"rm_first", 0},
    };
    EXPECT_EQ(found, expected);

    // The runner plays the same file to its end.
    const RunOutcome run = RunGame_Description(kGame, "-headless -game fixture.win", "timeout 60");
    EXPECT_EQ(run.status, 0) << run.err;
}

} // namespace
