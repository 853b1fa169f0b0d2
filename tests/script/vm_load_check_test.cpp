// The load check's stack flow: code that compilers write passes; code that would take more
// from the stack than it pushed, meet itself at different depths or leave with-statements
// unpaired is refused, naming the offset. The last tests hold the handlers to the depths the
// check counts where those depended on run-time facts.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "script/js_exception.h"
#include "asm.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "script/vm_load_check.h"
#include "script/vm_objectmodel.h"
#include "vm_harness.h"

namespace {

VMCodeLimits Limits()
{
    VMCodeLimits limits;
    limits.stringCount = 2;
    limits.localCount = 4;
    limits.globalCount = 4;
    limits.builtinVariableCount = VARIABLE_BUILTIN_LIMIT;
    limits.functionCount = 10;
    limits.scriptCount = 2;
    return limits;
}

struct FlowCase {
    const char* name;
    const char* code;
    std::vector<int32_t> entries;   // empty: the code starts at 0
    const char* error;              // null: the code passes; else the start of the message
};

void PrintTo(const FlowCase& c, std::ostream* os) { *os << c.name; }

std::string Check(const FlowCase& c, bool& ok)
{
    AsmResult a = Asm_Assemble(c.code);
    EXPECT_TRUE(a.ok()) << c.name << ": " << (a.ok() ? "" : a.errors[0]);
    std::string error;
    const auto* bytes = reinterpret_cast<const uint8_t*>(a.words.data());
    ok = c.entries.empty() ? VM_CheckCode(bytes, a.sizeBytes(), Limits(), &error)
                           : VM_CheckCode(bytes, a.sizeBytes(), Limits(), &error, c.entries);
    return error;
}

const FlowCase kPasses[] = {
    {"counting_loop", R"(
        push.i 0
        pop.v.i local.#100000
    loop:
        push.v local.#100000
        push.i 10
        set.i.v lt
        bf end
        push.v local.#100000
        push.i 1
        add.i.v
        pop.v.v local.#100000
        b loop
    end:
        exit.i)", {}, nullptr},
    {"ternary_merges_one_value", R"(
        push.v self.#100001
        conv.v.b
        bf other
        push.d 1
        b join
    other:
        push.i 2
        conv.i.d
    join:
        pop.v.d self.#100002)", {}, nullptr},
    {"switch_keeps_its_value_across_cases", R"(
        push.v self.#100001
        dup.v 0
        push.i 1
        conv.i.v
        set.v.v eq
        bt one
        dup.v 0
        push.i 2
        conv.i.v
        set.v.v eq
        bt two
        b done
    one:
        push.i 10
        pop.v.i self.#100002
        b done
    two:
        push.s "a"
        pop.v.s self.#100002
    done:
        popz.v
        exit.i)", {}, nullptr},
    {"nested_with_and_break", R"(
        push.e 3
        pushenv end1
    body1:
        push.e -3
        pushenv end2
    body2:
        push.v self.#100001
        conv.v.b
        bf stay
        popenv exit
        b after2
    stay:
        push.d 1
        pop.v.d self.#100002
    end2:
        popenv body2
    after2:
    end1:
        popenv body1
        exit.i)", {}, nullptr},
    {"with_over_an_object_value", R"(
        push.v self.#100001
        pushenv end object
    body:
        push.d 1
        pop.v.d self.#100002
    end:
        popenv body)", {}, nullptr},
    {"calls_take_their_arguments", R"(
        push.d 2
        conv.d.v
        push.i 1
        conv.i.v
        call.i 3 2
        push.v self.#100001
        push.v self.#100002
        call.v 1
        popz.v
        call.i 100000 0
        ret.v)", {}, nullptr},
    {"child_function_inside_its_parent", R"(
        push.i 1
        pop.v.i local.#100000
        b skip
        push.v local.#100000
        ret.v
    skip:
        exit.i)", {0, 20}, nullptr},
    {"array_element_with_index_check", R"(
        push.i -1
        push.i 3
        break -1
        push.v stack.#100001[]
        pop.v.v self.#100002)", {}, nullptr},
    {"swaps_and_moves", R"(
        push.d 1
        push.d 2
        pop.e.d 2
        popz.d
        popz.d
        push.v self.#100001
        push.v self.#100002
        dup.v swap 1 1
        popz.v
        popz.v)", {}, nullptr},
    {"falls_off_the_end_with_items_left", "push.d 1\npush.d 2", {}, nullptr},
    {"exits_inside_a_with_body", "push.e -1\npushenv end\nbody:\npush.d 1\nexit.i\nend:\npopenv body", {}, nullptr},
    {"unreachable_code_is_not_analysed", "exit.i\npopz.v\npopenv exit", {}, nullptr},
};

const FlowCase kFailures[] = {
    {"underflow", "push.i 1\npopz.v", {}, "offset 8: stack underflow: needs 16 bytes, 4 on the stack"},
    {"underflow_into_the_with_frame", "push.e -1\npushenv end\nbody:\npopz.i\nend:\npopenv body", {},
     "offset 8: stack underflow: needs 4 bytes, 0 on the stack of the with body"},
    {"return_without_its_item", "ret.v", {}, "offset 0: stack underflow"},
    {"dup_deeper_than_the_stack", "push.i 1\ndup.i 1 single", {}, "offset 8: stack underflow: needs 8 bytes"},
    {"merge_at_different_depths", "push.v self.#100001\nconv.v.b\nbf join\npush.d 1\njoin:\nexit.i", {},
     "offset 28: paths meet with 0 and 8 bytes on the stack (from offset 16)"},
    {"loop_that_grows_each_time", "loop:\npush.i 1\nb loop", {}, "offset 0: paths meet with 0 and 4 bytes"},
    {"popenv_without_pushenv", "popenv exit", {}, "offset 0: popenv without a matching pushenv"},
    {"popenv_loop_without_pushenv", "push.d 1\npopz.d\npopenv +1", {}, "offset 16: popenv without a matching pushenv"},
    {"pushenv_target_is_not_its_popenv", "push.e -1\npushenv after\nbody:\npopenv body\nafter:\nexit.i", {},
     "offset 4: pushenv jumps to offset 12, which is not a popenv"},
    {"popenv_jumps_back_elsewhere", "push.e -1\npushenv end\nbody:\npush.i 1\npopz.i\nend:\npopenv +1\nexit.i", {},
     "offset 20: popenv jumps back to offset 24, not to the body start 8 of the pushenv at offset 4"},
    {"with_body_leaves_items_at_its_early_exit", "push.e -1\npushenv end\nbody:\npush.i 1\npopenv exit\nexit.i\nend:\npopenv body", {},
     "offset 16: popenv with 4 bytes left on the stack of the with body"},
    {"with_body_leaves_items_at_its_end", "push.e -1\npushenv end\nbody:\npush.i 1\nend:\npopenv body", {},
     "offset 16: paths meet with 0 and 4 bytes"},
    {"branch_out_of_a_with_body", "push.e -1\npushenv end\nbody:\nb out\nend:\npopenv body\nout:\nexit.i", {},
     "offset 16: paths meet inside different with-statements"},
    {"call_with_more_arguments_than_pushed", "push.i 1\nconv.i.v\ncall.i 3 2\nexit.i", {},
     "offset 12: call with 2 arguments finds 16 bytes on the stack"},
    {"callv_without_this", "push.v self.#100001\ncall.v 0", {}, "offset 8: call with 0 arguments finds 16 bytes"},
    {"child_starts_inside_an_instruction", "push.d 1\nexit.i", {0, 4}, "offset 4: the code starts where no instruction starts"},
    {"child_entry_underflows", "b skip\npopz.v\nexit.i\nskip:\nexit.i", {0, 4}, "offset 4: stack underflow"},
    // Numbers read as a string or a value would be a forged pointer.
    {"numbers_discarded_as_a_value", "push.d 1\npush.d 2\npopz.v", {},
     "offset 24: takes a value of 16 bytes where the stack holds a number of 16 bytes"},
    {"number_returned_as_a_string", "push.d 1\nret.s", {}, "offset 12: takes a string of 8 bytes where the stack holds a number"},
    {"numbers_passed_as_arguments", "push.d 1\npush.d 2\ncall.i 3 1", {}, "offset 24: takes a value of 16 bytes"},
    {"value_taken_as_a_with_target", "push.v self.#100001\npushenv end\nbody:\nend:\npopenv body", {},
     "offset 8: takes a number of 4 bytes where the stack holds a value of 16 bytes"},
    {"string_halved_by_a_number_pop", "push.s \"a\"\npopz.i", {}, "offset 8: takes a number of 4 bytes where the stack holds a string"},
    {"swap_of_numbers_as_values", "push.d 1\npush.d 2\npush.d 3\npush.d 4\ndup.v swap 1 1", {}, "offset 48: dup swaps a number"},
    {"dup_copies_numbers_as_a_value", "push.d 1\npush.d 2\ndup.v 0", {}, "offset 24: dup copies a number of 16 bytes as a value"},
    {"move_form_cuts_a_value", "push.v self.#100001\npush.i 1\npop.e.i 1 2", {},
     "offset 16: the move form moves part of a string or value"},
    {"merge_of_different_items", R"(
        push.v self.#100001
        conv.v.b
        bf other
        push.v self.#100002
        b join
    other:
        push.d 1
        push.d 2
    join:
        popz.v)", {}, "offset 52: paths meet with different items on the stack (from offset 40)"},
    {"break_with_an_operand", "break 0 types=0x02\nexit.i", {}, "offset 0: break with an operand, word 0xff020000"},
    {"move_form_reaches_below_the_stack", "push.d 1\npop.e.d 2", {}, "offset 12: stack underflow: needs 16 bytes, 8"},
};

class LoadCheckFlow : public testing::TestWithParam<FlowCase> {};
class LoadCheckRefusal : public testing::TestWithParam<FlowCase> {};

TEST_P(LoadCheckFlow, compiled_shapes_pass)
{
    bool ok = false;
    const std::string error = Check(GetParam(), ok);
    EXPECT_TRUE(ok) << error;
}

TEST_P(LoadCheckRefusal, refuses_naming_the_offset)
{
    bool ok = true;
    const std::string error = Check(GetParam(), ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.rfind(GetParam().error, 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadCheckFlow, testing::ValuesIn(kPasses), [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Cases, LoadCheckRefusal, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadCheck, pushes_past_the_growth_margin_without_a_test_are_refused)
{
    // Comparisons of items that take no stack bytes push a bool out of nothing and never test
    // the margin; a long row of them would write below the stack memory.
    std::string code;
    for (int i = 0; i < 128; ++i) code += "set.t9.t9 js_eq\n";
    AsmResult fits = Asm_Assemble(code + "exit.i");
    ASSERT_TRUE(fits.ok()) << fits.errors[0];
    std::string error;
    EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(fits.words.data()), fits.sizeBytes(), Limits(), &error)) << error;
    AsmResult over = Asm_Assemble(code + "set.t9.t9 js_eq\nexit.i");
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(over.words.data()), over.sizeBytes(), Limits(), &error));
    EXPECT_EQ(error, "offset 512: the stack grows 516 bytes without a growth test");
    // A push that tests the margin starts the count again.
    AsmResult tested = Asm_Assemble(code + "push.i 1\n" + code + "exit.i");
    EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(tested.words.data()), tested.sizeBytes(), Limits(), &error)) << error;
}

TEST(LoadCheck, operands_that_the_word_does_not_make_room_for_are_refused)
{
    // push.g with the operand flag but a type without operand bytes: its handler still reads a
    // reference, from past the word.
    const uint32_t global[] = {0x62FFFFFFu};
    std::string error;
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(global), 4, Limits(), &error));
    EXPECT_EQ(error.rfind("offset 0: variable push without a reference", 0), 0u) << error;
    // bt with the operand flag and an 8-byte type: the run loop would land 8 bytes past the
    // target the offset names.
    const uint32_t branch[] = {0x840F0001u, 0xF7000002u, 0, 0, 0x9D000000u};
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(branch), 20, Limits(), &error));
    EXPECT_EQ(error.rfind("offset 4: branch with an operand", 0), 0u) << error;
}

TEST(LoadCheck, push_reading_its_constant_past_the_end_is_refused)
{
    // A push.d word without the operand flag reads the next 8 bytes as its constant.
    const uint32_t inside[] = {0x00000000u, 0x9E000000u, 0x9D000000u};   // push.d, popz.d, exit
    const uint32_t outside[] = {0x84000001u, 0x00000000u};               // push.i 1, push.d
    std::string error;
    EXPECT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(inside), 12, Limits(), &error)) << error;
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(outside), 8, Limits(), &error));
    EXPECT_EQ(error, "offset 4: push reads its constant past the end of the code");
}

// The stack depth the fast loop makes room for: the most bytes any instruction start (or the
// end) has above the frame base or the innermost with frame, from the shape of the code alone.
struct BoundCase {
    const char* name;
    std::string code;
    bool proven;
    int32_t bound;
    std::vector<int32_t> unreached;   // instruction starts left to the word loop
};

std::string Repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(StackBound, counts_the_deepest_point_of_every_path_and_entry)
{
    const BoundCase cases[] = {
        {"a_sum_of_numbers", "push.d 1\npush.d 2\nadd.d.d\npush.i 3\nconv.i.d\nadd.d.d\npopz.d\nexit.i", true, 16, {}},
        {"value_arguments_of_a_call", "push.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i 3 2\npopz.v\nexit.i", true, 32, {}},
        {"items_left_at_the_end", "push.d 1\npush.d 2", true, 16, {}},
        {"several_items_copied_at_once", "push.d 1\npush.d 2\ndup.d 1\n" + Repeat("popz.d\n", 4) + "exit.i", true, 32, {}},
        // The body counts from its own frame: 24 bytes there, not 20 + the frame + 24.
        {"a_with_body", "push.d 1\npush.d 2\npush.e -1\npushenv end\nbody:\npush.d 5\npush.d 6\npush.d 7\nadd.d.d\n"
                        "add.d.d\npopz.d\nend:\npopenv body\npopz.d\npopz.d\nexit.i",
         true, 24, {}},
        // A function declared inside the code: reached by no path, taken as an entry of its own.
        {"a_function_body_behind_a_branch", "b after\npush.d 1\npush.d 2\npush.d 3\nadd.d.d\nadd.d.d\nret.d\nafter:\nexit.i",
         true, 24, {}},
        // Dead code that would take more than an empty stack holds stays with the word loop.
        {"an_island_that_underflows", "exit.i\npopz.v\npush.d 1\npush.d 1\nadd.d.d\npopz.d\nexit.i", true, 16, {4}},
        {"an_array_literal", Repeat("push.e 1\nconv.i.v\n", 100) + "exit.i", true, 1600, {}},
        // Only depths matter here: the kinds the load check holds game code to are not looked at.
        {"numbers_taken_as_values", "push.d 1\npush.d 2\npush.d 3\npush.d 4\nadd.v.v\npopz.v\nexit.i", true, 32, {}},
        {"a_loop_that_grows_each_time", "loop:\npush.i 1\nb loop", false, 0, {}},
        {"takes_more_than_the_start_has", "popz.v\nexit.i", false, 0, {}},
        {"a_with_end_without_its_start", "popenv exit", false, 0, {}},
        {"a_branch_out_of_the_code", "push.b 1\nbt +20\nexit.i", false, 0, {}},
    };
    for (const BoundCase& c : cases) {
        AsmResult a = Asm_Assemble(c.code);
        ASSERT_TRUE(a.ok()) << c.name << ": " << (a.ok() ? "" : a.errors[0]);
        const auto* bytes = reinterpret_cast<const uint8_t*>(a.words.data());
        int32_t bound = -1;
        std::vector<uint8_t> reached;
        ASSERT_EQ(VM_CodeStackBound(bytes, a.sizeBytes(), bound, reached), c.proven) << c.name;
        if (!c.proven) continue;
        EXPECT_EQ(bound, c.bound) << c.name;
        ASSERT_EQ(reached.size(), size_t(a.sizeBytes() / 4 + 1)) << c.name;
        EXPECT_EQ(reached.back(), 1) << c.name;
        std::vector<int32_t> unreached;
        for (int32_t pc = 0; pc < a.sizeBytes(); pc += VM_InstructionLength(VM_Read<uint32_t>(bytes + pc)))
            if (!reached[size_t(pc / 4)]) unreached.push_back(pc);
        EXPECT_EQ(unreached, c.unreached) << c.name;
    }
    // The load check refuses the last proven one for its kinds.
    AsmResult kinds = Asm_Assemble(cases[8].code);
    std::string error;
    EXPECT_FALSE(VM_CheckCode(reinterpret_cast<const uint8_t*>(kinds.words.data()), kinds.sizeBytes(), Limits(), &error));
}

class StackTargets : public VMTest {
protected:
    void TearDown() override
    {
        g_VMException.pending = false;
        Value_Release(g_VMException.thrown);
        VMTest::TearDown();
    }
};

// The depth after a variable access must follow from the word alone: an object-model target
// (-9) takes the object value below it only when the word names it.
TEST_F(StackTargets, object_targets_take_their_object_only_when_the_word_names_them)
{
    const RValue object = Value_Real(1.0);
    Stepper named(Assemble("push.v -9.#100001"), {object});
    EXPECT_EQ(named.Depth(), 16) << "the object value was taken and one value read in its place";
    g_VMException.pending = false;
    Value_Release(g_VMException.thrown);

    Stepper computed(Assemble("push.i -9\npush.v stack.#100001"), {object});
    EXPECT_EQ(computed.Depth(), 32) << "only the target was taken";
    ASSERT_TRUE(g_VMException.pending);
    EXPECT_NE(std::string(JS_ExceptionMessage()).find("cannot be resolved"), std::string::npos);
}

// A script without code still replaces its arguments by its result, so the caller's stack
// holds what the load check counted: one value where the arguments were.
TEST_F(CallTest, a_script_without_code_leaves_one_value_in_place_of_its_arguments)
{
    const int32_t id = 100000 + Script_Add(new CScript("gml_Script_empty"));
    for (bool debugger : {false, true}) {
        g_VMDebuggerAttached = debugger;
        RValue r = Run("push.d 1000\nconv.d.v\npush.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i " + std::to_string(id) +
                       " 2\npopz.v\nret.v");
        g_VMDebuggerAttached = false;
        EXPECT_EQ(r.real, 1000.0) << (debugger ? "debug loop" : "run loop");
    }
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
}

// A run takes the top 16 bytes as its result. Code that may end with numbers there would hand
// its caller a forged value (here a string at address 1234), so such code gives a result only
// through ret.
TEST_F(VMTest, code_that_may_end_without_a_value_gives_its_result_only_through_ret)
{
    const struct {
        const char* choice;
        double expected;
    } cases[] = {{"push.e 1", -12345.0}, {"push.e 0", 2.0}};
    for (const auto& c : cases) {
        AsmResult a = Assemble(std::string(c.choice) + R"(
            bt forged
            push.d 2
            conv.d.v
            ret.v
        forged:
            push.l 4294967296
            push.l 1234
            exit.i)");
        bool endsWithValue = true;
        std::string error;
        ASSERT_TRUE(VM_CheckCode(reinterpret_cast<const uint8_t*>(a.words.data()), a.sizeBytes(), Limits(), &error,
                                 VM_CODE_START, &endsWithValue)) << error;
        EXPECT_FALSE(endsWithValue);
        VM_MarkCodeEndsWithValue(a.words.data(), false);
        VMBuffer buffer(a.words.data(), a.sizeBytes(), false);
        CCode code(-1, false);
        code.words = &buffer;
        code.name = "gml_Script_forge";
        RValue result = Value_Real(-12345.0);
        VM_Execute(&code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        code.words = nullptr;
        VM_MarkCodeEndsWithValue(a.words.data(), true);
        EXPECT_EQ(Value_Kind(result), VALUE_REAL) << c.choice;
        EXPECT_EQ(result.real, c.expected) << c.choice;
    }
}

} // namespace

// What a frame holds where it stops: the pieces from the frame base up that the instruction
// marked ".line 777" leaves alone (v value, s string item, nN N bytes, w with frame), then its
// operands above them and their bytes; with `afterCall` the mark is where the caller goes on.
TEST(FrameStack, tells_the_pieces_below_an_instructions_operands)
{
    const struct {
        const char* name;
        std::string code;
        bool afterCall;
        const char* pieces;   // null: not told
    } cases[] = {
        {"items_below_an_operator", "push.d 1\nconv.d.v\npush.s \"x\"\npush.i 4\npush.d 2\nconv.d.v\npush.d 3\nconv.d.v\n.line 777\n"
                                    "add.v.v\npopz.v\npopz.i\npopz.s\npopz.v\nexit.i",
         false, "v s n4 | v v | 32"},
        {"numbers_in_one_run", "push.i 1\npush.d 2\npush.e 3\n.line 777\npopz.i\npopz.d\npopz.i\nexit.i", false, "n12 | n4 | 4"},
        {"part_of_a_run_taken", "push.d 2\n.line 777\npopz.i\npopz.i\nexit.i", false, "n4 | n4 | 4"},
        {"an_instruction_that_takes_nothing", "push.s \"x\"\n.line 777\npush.d 1\npopz.d\npopz.s\nexit.i", false, "s | | 0"},
        {"a_swap_moves_what_it_exchanges", "push.s \"x\"\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\n.line 777\ndup.v swap 1 1\npopz.v\n"
                                           "popz.v\npopz.s\nexit.i",
         false, "s | v v | 32"},
        {"a_caller_below_its_call", "push.s \"x\"\npush.d 1\nconv.d.v\npush.d 2\nconv.d.v\ncall.i 3 2\n.line 777\npopz.v\npopz.s\nexit.i",
         true, "s | v v | 32"},
        {"inside_two_with_statements", "push.d 1\nconv.d.v\npush.e -1\npushenv end1\nbody1:\npush.s \"x\"\npush.e -1\npushenv end2\n"
                                       "body2:\npush.d 5\nconv.d.v\npush.d 6\nconv.d.v\n.line 777\nadd.v.v\npopz.v\nend2:\npopenv body2\n"
                                       "popz.s\nend1:\npopenv body1\npopz.v\nexit.i",
         false, "v w s w | v v | 32"},
        {"a_with_target_taken", "push.s \"x\"\npush.e -1\n.line 777\npushenv end\nbody:\nend:\npopenv body\npopz.s\nexit.i", false, "s | n4 | 4"},
        // Not told: a popenv (its frame may be gone), a caller mark after no call, an instruction
        // no path reaches, code whose flow does not prove.
        {"a_popenv", "push.e -1\npushenv end\nbody:\nend:\n.line 777\npopenv body\nexit.i", false, nullptr},
        {"after_no_call", "push.d 1\n.line 777\npopz.d\nexit.i", true, nullptr},
        {"unreached", "exit.i\n.line 777\npush.d 1\npopz.d\nexit.i", false, nullptr},
        {"a_flow_that_does_not_prove", "push.d 1\n.line 777\npopz.d\npopz.v\nexit.i", false, nullptr},
        {"numbers_taken_as_a_value", "push.d 1\npush.d 2\n.line 777\npopz.v\nexit.i", false, nullptr},
    };
    for (const auto& c : cases) {
        AsmResult a = Asm_Assemble(c.code);
        ASSERT_TRUE(a.ok()) << c.name << ": " << (a.ok() ? "" : a.errors[0]);
        int32_t at = -1;
        for (const AsmLineEntry& e : a.lines)
            if (e.sourcePosition == 777) at = e.codeOffset;
        ASSERT_GE(at, 0) << c.name;
        VMFrameStack layout;
        const bool told = VM_FrameStackAt(reinterpret_cast<const uint8_t*>(a.words.data()), a.sizeBytes(), 0, at, c.afterCall, layout);
        ASSERT_EQ(told, c.pieces != nullptr) << c.name;
        if (!told) continue;
        std::string pieces;
        for (const auto* list : {&layout.pieces, &layout.operands}) {
            for (const VMStackPiece& p : *list) {
                pieces += p.kind == VM_PIECE_VALUE ? "v" : p.kind == VM_PIECE_STRING ? "s" : p.kind == VM_PIECE_WITH ? "w" : "n" + std::to_string(p.size);
                pieces += " ";
            }
            pieces += "| ";
        }
        EXPECT_EQ(pieces + std::to_string(layout.operandBytes), c.pieces) << c.name;
    }
}
