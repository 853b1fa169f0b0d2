// End to end: a game with the object model on (info flag 0x8000) whose assembled scripts build
// objects with a constructor, call a method through its function object, walk an object with
// for-in, throw and catch a TypeError and test instanceof. Its globals must hold what Node
// computes for the JavaScript the assembly was written from (objectmodel_game.js), and the
// runner must play the same file to its end. An instance destroyed while a global still names
// it stays readable through that value until the collector finds nothing naming it. An instance
// brought back by a game load still reads and stores its built-in variables through its self.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include "gamestep_fixture.h"
#include "asm.h"
#include "core/array.h"
#include "core/builtins.h"
#include "core/scripts.h"
#include "core/variable_list.h"
#include "script/js_convert.h"
#include "script/js_object.h"
#include "script/vm_gc.h"
#include "files/buffer.h"
#include "world/game_save.h"
#include "world/virtual_keys.h"
#include "support/console_recorder.h"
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

struct ObjectModelGame : GameFixture {
    // Loaded as LoadData does, but the code runs as bytecode (no native code table).
    void LoadAsBytecode(const std::string& json)
    {
        if (Function_Count() == 0) Builtins_RegisterAll();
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
    }
};

TEST_F(ObjectModelGame, globals_hold_what_node_computes_and_the_runner_plays_it_to_the_end)
{
    const std::vector<std::string> expected = NodeLines();
    ASSERT_EQ(expected.size(), std::size(kResultGlobals)) << "node did not run the twin";
    if (Function_Count() == 0) Builtins_RegisterAll();
    const std::string json = GameJson();
    ASSERT_NO_FATAL_FAILURE(LoadAsBytecode(json));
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

// The victim's Create event gives itself an hp of 7 and keeps its self in global 0; the
// reader's Step event reads the victim's hp (global 1), x (global 2) and type (global 4) through
// that value and stores global 3 into its depth. Globals: 0 victim, 1 hp, 2 x, 3 depth to store,
// 4 type.
const char kKeepSelf[] = R"(push.d 7
conv.d.v
pop.v.v self.hp
push.d 5
conv.d.v
pop.v.v global.#100003
call.i @@This@@ 0
pop.v.v global.#100000
)";
const char kReadThroughKept[] = R"(push.g.v global.#100000
push.v -9.hp
pop.v.v global.#100001
push.g.v global.#100000
push.v -9.x
pop.v.v global.#100002
push.g.v global.#100003
push.g.v global.#100000
pop.v.v -9.depth
push.g.v global.#100000
call.i @@typeof@@ 1
pop.v.v global.#100004
)";

std::string KeptSelfGameJson(int infoFlags)
{
    return std::string(R"({"header": {"info_flags": )") + std::to_string(infoFlags) + R"(, "first_instance_id": 100010},
      "variables": {"globals": 5, "instances": 1, "locals": 1, "list": [{"name": "hp", "id": 0}]},
      "objects": [{"name": "victim", "events": [{"type": 0, "number": 0, "asm": )" + JsonText(kKeepSelf) +
           R"(}]}, {"name": "reader", "events": [{"type": 3, "number": 0, "asm": )" + JsonText(kReadThroughKept) +
           R"(}]}], "rooms": [{"name": "r0", "instances": [{"x": 3, "y": 1, "object": 0, "id": 100001},
                                                 {"x": 1, "y": 1, "object": 1, "id": 100002}]}]})";
}

std::string GlobalText(int slot)
{
    RValue text = Value_Undefined();
    JS_ToString(text, g_GlobalObject->slots[slot]);
    const char* shown = Value_GetCString(text);
    std::string out = shown ? shown : "";
    Value_Release(text);
    return out;
}

// With the object model and without it: a game without it that takes its self as an object
// reads no variables through the value, but asks what it is.
TEST_F(ObjectModelGame, a_destroyed_instance_kept_in_a_value_is_read_safely_until_nothing_names_it)
{
    for (int infoFlags : {32768, 0}) {
        SCOPED_TRACE(infoFlags);
        ASSERT_NO_FATAL_FAILURE(LoadAsBytecode(KeptSelfGameJson(infoFlags)));
        Run_InitGlobals();
        StartGame();
        Frame();
        ASSERT_NE(g_GlobalObject, nullptr);
        const bool objectModel = infoFlags != 0;
        if (objectModel) {
            EXPECT_EQ(GlobalText(1), "7");
            EXPECT_EQ(GlobalText(2), "3");
        }
        EXPECT_EQ(GlobalText(4), "object");

        CInstance* victim = InstanceHash_Find(100001);
        ASSERT_NE(victim, nullptr);
        const int32_t slot = victim->tableIndex;
        Call("instance_destroy", {}, victim, victim);
        // Deleted at the end of this step; the next reads through the value that still names
        // it. Its own variables keep what they held; the built-in ones have no instance behind
        // them, and a store to one is refused (depth would put it back in the room's list).
        Frame();
        g_GlobalObject->slots[3] = Value_Real(9);
        Frame();
        for (const std::string& e : errors) ADD_FAILURE() << "runtime error: " << e;
        EXPECT_EQ(InstanceHash_Find(100001), nullptr);
        EXPECT_EQ(RoomOrder(CurrentRoom->activeInstances), std::vector<int>{100002});
        if (objectModel) {
            EXPECT_EQ(victim->depth, 5.0f);
            EXPECT_EQ(GlobalText(1), "7");
            EXPECT_EQ(GlobalText(2), "undefined");
        }
        EXPECT_EQ(GlobalText(4), "object");
        EXPECT_EQ(g_ObjectSlotTable.slots[slot], victim);

        // Once no value names it the collector frees it (a game without the object model
        // keeps it to its end).
        g_GlobalObject->slots[0] = Value_Real(0);
        ZLObject_CollectGarbage(nullptr);
        if (objectModel) EXPECT_NE(g_ObjectSlotTable.slots[slot], victim);
        else EXPECT_EQ(g_ObjectSlotTable.slots[slot], victim);
        GameFixture::TearDown();
        GameFixture::SetUp();
    }
}

// The mover's Step event reads its x through its self as an object (global 0) and stores
// x + 1 into its y the same way.
const char kThroughThis[] = R"(call.i @@This@@ 0
push.v -9.x
pop.v.v global.#100000
push.g.v global.#100000
push.d 1
conv.d.v
add.v.v mode=1
call.i @@This@@ 0
pop.v.v -9.y
)";

// A loaded instance still reaches its built-in variables through the object model: the
// accessors it got when it was made are not lost with the saved variable list.
TEST_F(ObjectModelGame, a_loaded_instance_reads_and_stores_its_built_in_variables_through_this)
{
    ASSERT_NO_FATAL_FAILURE(LoadAsBytecode(std::string(R"({"header": {"info_flags": 32768},
      "variables": {"globals": 1, "instances": 1, "locals": 1, "list": [{"name": "hp", "id": 0}]},
      "objects": [{"name": "mover", "events": [{"type": 3, "number": 0, "asm": )") + JsonText(kThroughThis) +
                                            R"(}]}], "rooms": [{"name": "r0", "instances": [{"x": 3, "y": 1, "object": 0, "id": 100001}]}]})"));
    Run_InitGlobals();
    StartGame();
    IO_VirtualKeysCreate();
    CInstance* mover = InstanceHash_Find(100001);
    ASSERT_NE(mover, nullptr);
    mover->Vars()->SetValue(VARIABLE_USER_BASE + 0, ARRAY_INDEX_NONE, Value_Real(12));
    Frame();
    ASSERT_EQ(GlobalText(0), "3");
    Buffer_Standard save(1024, BUFFER_GROW, 1);
    ASSERT_TRUE(Game_WriteStream(save));
    Instance_SetPosition(mover, 20, 30);
    ConsoleRecorder trace;
    tagIConsole* const savedTrace = g_TraceConsole;
    g_TraceConsole = &trace;
    const bool restored = Game_RestoreStream(save.GetData(), save.Tell());
    g_TraceConsole = savedTrace;
    ASSERT_TRUE(restored);
    EXPECT_EQ(trace.text.find("failed to find variable"), std::string::npos)
        << "the saved accessors of the built-in variables are not unknown names: " << trace.text.substr(0, 200);

    mover = InstanceHash_Find(100001);
    ASSERT_NE(mover, nullptr);
    g_GlobalObject->slots[0] = Value_Real(-1);
    Frame();
    for (const std::string& e : errors) ADD_FAILURE() << "runtime error: " << e;
    struct Case {
        const char* what;
        double seen, expected;
    };
    RValue hp = Value_Undefined();
    mover->Vars()->GetValue(VARIABLE_USER_BASE + 0, ARRAY_INDEX_NONE, hp);
    const Case cases[] = {
        {"x read through this", g_GlobalObject->slots[0].real, 3},
        {"y stored through this", mover->y, 4},
        {"the saved named variable", hp.real, 12},
    };
    for (const Case& c : cases) EXPECT_EQ(c.seen, c.expected) << c.what;
    Game_ClearLoadQueue();
}

} // namespace
