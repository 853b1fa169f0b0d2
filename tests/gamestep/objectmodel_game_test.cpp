// End to end: a game with the object model on (info flag 0x8000) whose assembled scripts build
// objects with a constructor, call a method through its function object, walk an object with
// for-in, throw and catch a TypeError and test instanceof. Its globals must hold what Node
// computes for the JavaScript the assembly was written from (objectmodel_game.js), and the
// runner must play the same file to its end.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include "gamestep_fixture.h"
#include "asm.h"
#include "core/builtins.h"
#include "core/scripts.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "support/rungame_process.h"

namespace {

// The method and the constructor: scripts 0 and 1 (ids 100000 and 100001).
const char kMethod[] = R"(push.s "length"
conv.s.v
push.l.v local.#100000
push.v -10.#100000
push.d 100
conv.d.v
mul.v.v mode=1
push.s "0"
conv.s.v
push.l.v local.#100000
push.v -10.#100000
add.v.v mode=1
push.s "base"
conv.s.v
call.i @@This@@ 0
push.v -10.#100000
add.v.v mode=1
ret.v
)";

const char kThing[] = R"(push.s "0"
conv.s.v
push.l.v local.#100000
push.v -10.#100000
push.s "base"
conv.s.v
call.i @@This@@ 0
pop.v.v -10.#100000
call.i @@This@@ 0
ret.v
)";

// Globals: 0 t, 1 called, 2 o, 3 total of o's values by for-in (the walk's order is the
// engine's own), 4 k, 5 caught, 6 e, 7 isError, 8 Thing, 9 isThing, 10 kind.
const char kMain[] = R"(push.d 100001
conv.d.v
call.i @@script_ref@@ 1
pop.v.v global.#100008
push.d 40
conv.d.v
push.g.v global.#100008
call.i @@new@@ 2
pop.v.v global.#100000
push.d 100000
conv.d.v
call.i @@script_ref@@ 1
push.s "m"
conv.s.v
push.g.v global.#100000
pop.v.v -10.#100000
push.d 3
conv.d.v
push.d 2
conv.d.v
push.g.v global.#100000
push.s "m"
conv.s.v
push.g.v global.#100000
push.v -10.#100000
call.v 2
pop.v.v global.#100001
push.d 20
conv.d.v
push.s "b"
conv.s.v
push.d 1
conv.d.v
push.s "a"
conv.s.v
call.i @@NewObject@@ 4
pop.v.v global.#100002
push.d 0
conv.d.v
pop.v.v global.#100003
push.g.v global.#100002
call.i @@ForInIterator@@ 1
next:
dup.v 0
call.i @@ForInIteratorGetNext@@ 1
pop.v.v global.#100004
push.g.v global.#100004
call.i @@typeof@@ 1
push.s "undefined"
conv.s.v
set.v.v eq
bt walked
push.g.v global.#100003
push.g.v global.#100004
push.g.v global.#100002
push.v -10.#100000
add.v.v mode=1
pop.v.v global.#100003
b next
walked:
call.i @@ForInIteratorDelete@@ 1
popz.v
push.i -1
conv.i.v
push.i %caught
conv.i.v
call.i @@try_hook@@ 2
popz.v
push.s "bad "
conv.s.v
push.g.v global.#100000
call.i @@typeof@@ 1
add.v.v mode=1
push.s "TypeError"
conv.s.v
call.i @@GlobalScope@@ 0
push.v -10.#100000
call.i @@new@@ 2
call.i @@throw@@ 1
popz.v
call.i @@try_unhook@@ 0
popz.v
push.s "not thrown"
conv.s.v
pop.v.v global.#100005
b after
caught:
call.i @@try_unhook@@ 0
popz.v
call.i @@finish_catch@@ 0
popz.v
pop.v.v global.#100006
push.s "name"
conv.s.v
push.g.v global.#100006
push.v -10.#100000
push.s ":"
conv.s.v
add.v.v mode=1
push.s "message"
conv.s.v
push.g.v global.#100006
push.v -10.#100000
add.v.v mode=1
pop.v.v global.#100005
after:
push.g.v global.#100006
push.s "Error"
conv.s.v
call.i @@GlobalScope@@ 0
push.v -10.#100000
call.i @@instanceof@@ 2
pop.v.v global.#100007
push.g.v global.#100000
push.g.v global.#100008
call.i @@instanceof@@ 2
pop.v.v global.#100009
push.s "m"
conv.s.v
push.g.v global.#100000
push.v -10.#100000
call.i @@typeof@@ 1
pop.v.v global.#100010
call.i game_end 0
popz.v
)";

const int kResultGlobals[] = {1, 3, 5, 7, 9, 10};

std::string JsonText(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) out += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + "\"";
}

// The main code with %caught replaced by the byte offset of its "caught:" label.
std::string MainCode()
{
    std::string text = kMain;
    const std::string marked = std::string(text).replace(text.find("\ncaught:\n") + 1, 0, ".line 424242\n");
    std::string probe = marked;
    probe.replace(probe.find("%caught"), 7, "0");
    AsmOptions options;
    options.resolveVariable = [](const std::string&, int32_t& id) {
        id = 0;
        return true;
    };
    AsmResult a = Asm_Assemble(probe, options);
    EXPECT_TRUE(a.ok()) << (a.errors.empty() ? "" : a.errors[0]);
    int32_t offset = -1;
    for (const AsmLineEntry& e : a.lines)
        if (e.sourcePosition == 424242) offset = e.codeOffset;
    EXPECT_GE(offset, 0);
    return text.replace(text.find("%caught"), 7, std::to_string(offset));
}

std::string GameJson()
{
    return std::string(R"({"header": {"info_flags": 32768},
      "variables": {"globals": 12, "instances": 0, "locals": 1, "list": []},
      "code": [{"name": "gml_Script_method", "locals": 2, "asm": )") + JsonText(kMethod) +
           R"(}, {"name": "gml_Script_Thing", "locals": 2, "asm": )" + JsonText(kThing) + R"(}],
      "scripts": [{"name": "method", "code": 0}, {"name": "Thing", "code": 1}],
      "rooms": [{"name": "only", "creation_code": {"asm": )" + JsonText(MainCode()) + "}}]}";
}

std::vector<std::string> NodeLines()
{
    std::vector<std::string> lines;
    FILE* pipe = popen("node '" SOURCE_DIR "/tests/gamestep/objectmodel_game.js'", "r");
    if (!pipe) return lines;
    std::string line;
    for (int c; (c = fgetc(pipe)) != EOF;) {
        if (c == '\n') lines.push_back(std::move(line)), line.clear();
        else line.push_back(char(c));
    }
    pclose(pipe);
    return lines;
}

using ObjectModelGame = GameFixture;

TEST_F(ObjectModelGame, globals_hold_what_node_computes_and_the_runner_plays_it_to_the_end)
{
    const std::vector<std::string> expected = NodeLines();
    ASSERT_EQ(expected.size(), std::size(kResultGlobals)) << "node did not run the twin";
    if (Function_Count() == 0) Builtins_RegisterAll();
    const std::string json = GameJson();
    // Loaded as LoadData does, but the code runs as bytecode (no native code table).
    std::string error;
    ASSERT_TRUE(MkGame_Build(json, &data, &error)) << error;
    ASSERT_TRUE(GameData_ReadHeader(data.data(), data.size())) << GameData_LastError();
    CodeSource source = Code_GetSource();
    source.compiled = nullptr;
    source.compiledCount = 0;
    Code_SetSource(source);
    ASSERT_TRUE(GameData_LoadChunks(data.data(), data.size())) << GameData_LastError();
    ASSERT_TRUE(Script_Prepare());
    ASSERT_TRUE(Object_Prepare());
    Run_InitGlobals();
    StartGame();
    for (int i = 0; i < 3 && RunState == RUNSTATE_NONE; ++i) Frame();
    for (const std::string& e : errors) ADD_FAILURE() << "runtime error: " << e;
    ASSERT_NE(g_GlobalObject, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
        const int slot = kResultGlobals[i];
        ASSERT_GT(g_GlobalObject->slotCount, slot);
        RValue text = Value_Undefined();
        JS_ToString(text, g_GlobalObject->slots[slot]);
        const char* shown = Value_GetCString(text);
        EXPECT_EQ(shown ? shown : "", expected[i]) << "global " << slot;
        Value_Release(text);
    }

    // The runner plays the same file to its end.
    const RunOutcome run = RunGame_Description(json, "-headless -game fixture.win", "timeout 60");
    EXPECT_EQ(run.status, 0) << run.err;
}

} // namespace
