// The argument variables (argument, argument0 .. argument15, argument_count) as scripts see them.
#include <cmath>
#include "vm_harness.h"
#include "core/scripts.h"
#include "world/instance.h"

namespace {

// A fixture for scripts that touch their own arguments. Test bodies are assembler text with
// "@name" placeholders: Ids turns the names into the ids the assembler takes, and CallWith wraps a
// body in a script and a caller that pushes the arguments. Both results and errors then come out
// through the shared harness.
class ArgumentsTest : public CallTest {
protected:
    // Assembler text with every "@name" of a built-in variable replaced by its id: "#id" in a
    // variable reference (after a '.'), the bare number as the operand of push.b.
    static std::string Ids(std::string text)
    {
        // The search goes on from the start of the replaced text, which holds only an optional '#'
        // and a number, so no replacement is matched again. Text without an '@' comes back
        // unchanged.
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
            // The name ends at the first character that is neither alphanumeric nor '_', so in
            // "self.@argument[]" the "[]" stays behind the id and still marks an indexed access.
            size_t end = at + 1;
            while (end < text.size() && (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
            std::string id = std::to_string(Variable_FindBuiltIn(text.substr(at + 1, end - at - 1).c_str()));
            // "self.@argument1" gets "#id", while in "push.b.v @argument1" a space precedes the
            // name and the bare number stays. The test for at > 0 keeps a name at the very start
            // from reading before the text.
            if (at > 0 && text[at - 1] == '.') id = "#" + id;
            text.replace(at, end - at, id);
        }
        return text;
    }

    // Calls a script made of `body` with the given real arguments from a run whose self is an
    // instance; the script's result is the run's result.
    RValue CallWith(const std::string& body, const std::vector<double>& args)
    {
        // The body goes through Ids here, so callers may leave the names in. A body already
        // converted passes through unchanged.
        const int32_t id = AddScript("gml_Script_probe", Ids(body));
        std::string caller;
        // Arguments are pushed last to first, so {10, 20, 30} pushes 30, 20, 10 and argument0 ends
        // on top. The decrement inside the condition lets the unsigned index stop after 0 without
        // wrapping round.
        for (size_t i = args.size(); i-- > 0;) caller += "push.d " + std::to_string(args[i]) + "\nconv.d.v\n";
        caller += "call.i " + std::to_string(id) + " " + std::to_string(args.size()) + "\nret.v";
        return Run(caller, &m_self);
    }

    CInstance m_self{200001, 0, 0};
};

TEST_F(ArgumentsTest, reads_and_writes_of_the_running_scripts_arguments)
{
    // An indexed read takes its index from the top of the stack; an indexed write takes the index
    // from the top and the value below it. With three arguments, reading argument3 by name gives
    // undefined without an error. A write through argument[] with index 20 or -1 lands in
    // argument0, which is why both cases read 8 back from there.
    const struct {
        const char* body;
        double expected;   // NAN: undefined
    } cases[] = {
        {"push.b.v @argument_count", 3},
        {"push.b.v @argument0", 10},
        {"push.b.v @argument2", 30},
        {"push.b.v @argument3", NAN},
        {"push.b.v @argument15", NAN},
        {"push.v self.@argument1", 20},
        {"push.v self.@argument3", NAN},
        {"push.v self.@argument", 10},
        {"push.i 2\npush.v self.@argument[]", 30},
        {"push.v self.@argument_count", 3},
        // Writes, read back.
        {"push.d 99\nconv.d.v\npop.v.v self.@argument1\npush.b.v @argument1", 99},
        {"push.d 5\nconv.d.v\npush.i 2\npop.v.v self.@argument[]\npush.b.v @argument2", 5},
        {"push.d 6\nconv.d.v\npop.v.v self.@argument\npush.b.v @argument0", 6},
        {"push.d 8\nconv.d.v\npush.i 20\npop.v.v self.@argument[]\npush.b.v @argument0", 8},
        {"push.d 8\nconv.d.v\npush.i -1\npop.v.v self.@argument[]\npush.b.v @argument0", 8},
        {"push.d 4\nconv.d.v\npush.i 1\npop.v.v self.@argument2[]\npush.i 1\npush.v self.@argument2[]", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The error list outlives a case, so without this an error from one body would also fail
        // the bodies after it.
        TrappedErrors::List().clear();
        RValue r = CallWith(std::string(c.body) + "\nret.v", {10, 20, 30});
        EXPECT_TRUE(Errors().empty()) << Errors()[0];
        // NaN is unequal to itself, so the marker for undefined has to be recognised with isnan.
        if (std::isnan(c.expected)) {
            EXPECT_EQ(Value_Kind(r), VALUE_UNDEFINED);
        } else {
            EXPECT_EQ(Value_Kind(r), VALUE_REAL);
            EXPECT_EQ(r.real, c.expected);
        }
        Value_Release(r);
    }
}

TEST_F(ArgumentsTest, the_run_itself_reads_the_arguments_it_was_given)
{
    // The run's own arguments are 4 and 6, so argument1 + argument_count = 6 + 2 = 8.
    RValue r = Run(Ids("push.b.v @argument1\npush.b.v @argument_count\nadd.v.v\nret.v"), &m_self,
                   {Value_Real(4), Value_Real(6)});
    EXPECT_EQ(r.real, 8.0);
    RValue none = Run(Ids("push.b.v @argument_count\nret.v"), &m_self);
    EXPECT_EQ(none.real, 0.0);
}

TEST_F(ArgumentsTest, each_call_sees_its_own_arguments_and_the_callers_come_back)
{
    // inner(5) = argument_count * 100 + argument0 = 105; outer(1, 2) = inner(5) + argument_count
    // * 10 + argument1, read after the call returns.
    const int32_t inner = AddScript("gml_Script_inner", Ids("push.b.v @argument_count\npush.e 100\nmul.i.v\n"
                                                            "push.b.v @argument0\nadd.v.v\nret.v"));
    // The result of inner stays on the stack while outer reads its own count and argument1. Had
    // the call left its arguments in place, the count would read 1 and argument1 undefined.
    const int32_t outer = AddScript("gml_Script_outer", Ids("push.d 5\nconv.d.v\ncall.i " + std::to_string(inner) + " 1\n"
                                                            "push.b.v @argument_count\npush.e 10\nmul.i.v\nadd.v.v\n"
                                                            "push.b.v @argument1\nadd.v.v\nret.v"));
    RValue r = Run("push.d 2\nconv.d.v\npush.d 1\nconv.d.v\ncall.i " + std::to_string(outer) + " 2\nret.v", &m_self);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    // 105 + 2 * 10 + 2: the caller pushes 2 before 1, so argument1 of outer is 2.
    EXPECT_EQ(r.real, 127.0);
    // script_execute passes the arguments after the script index.
    RValue e = Run("push.d 4\nconv.d.v\npush.d 5\nconv.d.v\npush.d " + std::to_string(inner - 100000) +
                   "\nconv.d.v\ncall.i 499999 3\nret.v", &m_self);
    // Of the three arguments the first names the script, so inner sees two, 5 and 4: 2 * 100 + 5 =
    // 205.
    EXPECT_EQ(e.real, 205.0);
}

TEST_F(ArgumentsTest, an_array_argument_is_read_by_element_and_written_as_a_copy)
{
    // inner: argument0[2] + (argument0[2] = 1, argument0[2]); the caller's array keeps its 7.
    const int32_t inner = AddScript("gml_Script_inner", Ids("push.i 2\npush.v self.@argument0[]\n"
                                                            "push.d 1\nconv.d.v\npush.i 2\npop.v.v self.@argument0[]\n"
                                                            "push.i 2\npush.v self.@argument0[]\nadd.v.v\nret.v"));
    // The array is stored in the first local and passed from there; its element 2 is read again
    // only after the call has written to its argument.
    const int32_t outer = AddScript("gml_Script_outer", "push.d 7\nconv.d.v\npush.i 2\npop.v.v local.#100000[]\n"
                                                        "push.l.v local.#100000\ncall.i " + std::to_string(inner) + " 1\n"
                                                        "push.e 10\nmul.i.v\npush.i 2\npush.v local.#100000[]\nadd.v.v\nret.v",
                                    1);
    RValue r = Run("call.i " + std::to_string(outer) + " 0\nret.v", &m_self);
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    // inner gives 7 + 1 = 8, and 8 * 10 + 7 = 87. If the write had reached the caller's array, the
    // last term would be 1 and the sum 81.
    EXPECT_EQ(r.real, 87.0);
}

TEST_F(ArgumentsTest, access_past_the_argument_count_is_an_error_and_writes_nothing)
{
    const struct {
        const char* body;
        const char* error;
    } cases[] = {
        {"push.i 2\npush.v self.@argument[]", "illegal access of argument, argument is not provided to script"},
        {"push.i -1\npush.v self.@argument[]", "illegal access of argument, argument is not provided to script"},
        {"push.d 1\nconv.d.v\npop.v.v self.@argument2", "Pop :: Execution Error - Variable set failed argument2 - read only variable?"},
        {"push.d 1\nconv.d.v\npush.i 7\npop.v.v self.@argument[]", "Pop :: Execution Error - Variable set failed argument - read only variable?"},
        {"push.d 1\nconv.d.v\npop.v.v self.@argument_count", "Pop :: Execution Error - Variable set failed argument_count - read only variable?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        TrappedErrors::List().clear();
        RValue r = CallWith(std::string(c.body) + "\npush.d 0\nconv.d.v\nret.v", {10, 20});
        // A fatal assertion, because the next line indexes the list and must not run when it is
        // empty.
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_EQ(Errors()[0], c.error);
        Value_Release(r);
    }
    // Without a script around, argument[0] has nothing to read either.
    TrappedErrors::List().clear();
    Run(Ids("push.v self.@argument\nret.v"), &m_self);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "illegal access of argument, argument is not provided to script");
}

TEST_F(ArgumentsTest, reading_argument_past_the_count_ends_the_process)
{
    const std::string body = Ids("push.i 3\npush.v self.@argument[]\nret.v");
    // The 42 is returned only if the call comes back, so it cannot be mistaken for the expected
    // 255.
    EXPECT_EQ(ChildExitStatus([&] {
                  CallWith(body, {1, 2, 3});
                  return 42;
              }),
              255);
}

TEST_F(ArgumentsTest, a_bytecode_script_run_by_index_sees_its_arguments_and_the_caller_keeps_its_references)
{
    // argument1 is overwritten with a string; argument0 and argument_count are read.
    const int32_t id = AddScript("gml_Script_direct", Ids("push.s \"new\"\nconv.s.v\npop.v.v self.@argument1\n"
                                                          "push.b.v @argument0\npush.b.v @argument_count\nadd.v.v\nret.v"));
    RValue args[2];
    args[0] = Value_Real(40);
    Value_SetUndefined(args[1]);
    Value_SetString(args[1], "held");
    RefCountedString* record = args[1].str;
    // The count goes from 1 to 2 here and must be 1 after the call. Without this reference the
    // overwrite of argument1 could free the record, and reading its count afterwards would touch
    // freed memory.
    ++record->refCount;   // our own reference, to watch the call drop exactly its one
    RValue result = Value_Real(0);
    // Script_Execute takes the script's index, which is the id used by call.i less 100000.
    EXPECT_TRUE(Script_Execute(id - 100000, &m_self, &m_self, 2, &result, args));
    EXPECT_TRUE(Errors().empty()) << Errors()[0];
    EXPECT_EQ(Value_Kind(result), uint32_t(VALUE_REAL));
    // argument0 + argument_count = 40 + 2.
    EXPECT_EQ(result.real, 42.0);
    EXPECT_EQ(record->refCount, 1);
    String_Release(record);
}

} // namespace
