// The fast run loop (side table, sequences run by one entry) against the word loop, which
// decodes every instruction: same results, same variables afterwards, same errors at the same
// instruction offsets, for every operand kind the sequences meet.
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include "vm_harness.h"
#include "core/builtin_families.h"
#include "core/maths_builtins.h"
#include "script/vm_gc.h"
#include "script/vm_load_check.h"
#include "script/vm_shadow.h"
#include "world/instance.h"
#include "world/script_object.h"
#include "core/scripts.h"
#include "core/variables.h"
#include "world/global_variables.h"

namespace {

// Errors with the offset of the instruction that raised them.
std::vector<std::string>& PlacedErrors()
{
    static std::vector<std::string> list;
    return list;
}
void PlaceError(const char* text)
{
    const VMContext* c = g_VMCurrentContext;
    PlacedErrors().push_back(std::string(text) + " @" + std::to_string(c ? c->currentInstruction : -1));
}

std::string Describe(const RValue& v)
{
    char text[128];
    switch (Value_Kind(v)) {
    case VALUE_REAL: snprintf(text, sizeof text, "real %.17g", v.real); break;
    case VALUE_BOOL: snprintf(text, sizeof text, "bool %.17g", v.real); break;
    case VALUE_INT32: snprintf(text, sizeof text, "int32 %d", v.v32); break;
    case VALUE_INT64: snprintf(text, sizeof text, "int64 %" PRId64, v.v64); break;
    case VALUE_STRING: return std::string("string ") + (v.str ? v.str->text : "(null)");
    case VALUE_UNDEFINED: return "undefined";
    case VALUE_UNSET: return "unset";
    default: snprintf(text, sizeof text, "kind %u", Value_Kind(v)); break;
    }
    return std::string(text) + " flags " + std::to_string(v.flags) + " kind word " + std::to_string(v.kind);
}

RValue Text(const char* s)
{
    RValue v = Value_Undefined();
    Value_SetString(v, s);
    return v;
}

// Operand kinds a sequence meets: reals (one with flags), the other numbers, and the kinds
// that make its first instruction or a later one fail.
struct Operand {
    const char* name;
    RValue (*make)();
};
const Operand kOperands[] = {
    {"real", [] { return Value_Real(2.5); }},
    {"negative real", [] { return Value_Real(-7.0); }},
    {"real with flags", [] { RValue v = Value_Real(3.0); v.flags = 7; return v; }},
    {"real with a mark", [] { RValue v = Value_Real(5.0); v.kind |= KIND_MARK_LIST; return v; }},
    {"int32", [] { return Value_Int32(7); }},
    {"int64", [] { return Value_Int64(int64_t(1) << 40); }},
    {"bool", [] { return Value_Bool(true); }},
    {"string", [] { return Text("ab"); }},
    {"undefined", [] { return Value_Undefined(); }},
    {"unset", [] { return Value_Unset(); }},
    {"pointer", [] { static int target; return Value_Ptr(&target); }},   // plain: it owns nothing
};

class FastLoopTest : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        PlacedErrors().clear();
        Error_SetTrap(PlaceError);
    }

    // Runs the program with locals 0 and 1 (and self's slots 0 and 1) holding a and b; the
    // outcome lists the result, the errors and every variable afterwards.
    std::string Outcome(const std::string& program, const RValue& a, const RValue& b, bool wordLoop)
    {
        PlacedErrors().clear();
        AsmResult code = Assemble(program);
        VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
        CCode object(-1, false);
        object.words = &buffer;
        object.name = "gml_Script_fused";
        ZLObjectBase* locals = VM_NewLocals(4);
        CInstance self(100001, 0, 4);
        for (ZLObjectBase* scope : {locals, static_cast<ZLObjectBase*>(&self)}) {
            Value_Assign(scope->slots[0], a);
            Value_Assign(scope->slots[1], b);
        }
        RValue result = Value_Real(-12345.0);
        g_VMDebuggerAttached = wordLoop;
        VM_Execute(&object, &self, &self, &result, locals, 0, nullptr, 0, nullptr);
        g_VMDebuggerAttached = false;
        object.words = nullptr;
        std::string out = "result " + Describe(result);
        for (const std::string& e : PlacedErrors()) out += "\nerror " + e;
        for (ZLObjectBase* scope : {locals, static_cast<ZLObjectBase*>(&self)})
            for (int32_t i = 0; i < 4; ++i) out += "\nslot " + std::to_string(i) + " " + Describe(scope->slots[i]);
        Value_Release(result);
        ZLObject_Release(locals);
        for (int32_t i = 0; i < 4; ++i) Value_Release(self.slots[i]);
        return out;
    }

    // The program through both loops with local 0 (and self's slot 0) of every operand kind and
    // real 4 beside it; answers the number of runs compared.
    int32_t CompareOverOperands(const std::string& program)
    {
        int32_t compared = 0;
        for (const Operand& a : kOperands) {
            RValue va = a.make(), vb = Value_Real(4);
            EXPECT_EQ(Outcome(program, va, vb, false), Outcome(program, va, vb, true)) << program << "\nwith " << a.name;
            Value_Release(va);
            Value_Release(vb);
            ++compared;
        }
        return compared;
    }
    // The push of builtin argumentN.
    static std::string ArgumentPush(int n)
    {
        return "push.b.v " + std::to_string(Variable_FindBuiltIn(("argument" + std::to_string(n)).c_str())) + "\n";
    }
    // A script of its own code block made of `body` (its words kept while the fixture lives);
    // gives its id as call.i takes it.
    std::string AddScript(const std::string& body, int32_t localsCount, const char* name)
    {
        m_scriptWords.push_back(std::make_unique<AsmResult>(Assemble(body)));
        auto* code = new CCode(-1, false);
        code->words = new VMBuffer(m_scriptWords.back()->words.data(), m_scriptWords.back()->sizeBytes(), false);
        code->name = m_codeNames.emplace_back(std::string("gml_Script_") + name).c_str();
        code->localsCount = localsCount;
        auto* script = new CScript(name);
        script->SetCode(code);
        return std::to_string(100000 + Script_Add(script));
    }
    std::vector<std::unique_ptr<AsmResult>> m_scriptWords;
    std::deque<std::string> m_codeNames;

    // Runs the program on `locals` alone (no self) through the fast loop or the word loop; gives
    // the result (a plain value).
    RValue RunOnLocals(const std::string& program, ZLObjectBase* locals, bool wordLoop)
    {
        AsmResult code = Assemble(program);
        VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
        CCode object(-1, false);
        object.words = &buffer;
        object.name = "gml_Script_wide";
        RValue r = Value_Real(0);
        g_VMDebuggerAttached = wordLoop;
        VM_Execute(&object, nullptr, nullptr, &r, locals, 0, nullptr, 0, nullptr);
        g_VMDebuggerAttached = false;
        object.words = nullptr;
        return r;
    }

    // The operation the side table holds for the instruction at `at`.
    VMShadowOp OpAt(const std::string& program, int32_t at)
    {
        AsmResult code = Assemble(program);
        return VM_ShadowPick(reinterpret_cast<const uint8_t*>(code.words.data()), code.sizeBytes(), at);
    }
    bool Uses(const std::string& program, VMShadowOp op)
    {
        AsmResult code = Assemble(program);
        for (int32_t at = 0; at < code.sizeBytes(); at += 4)
            if (VM_ShadowFamily(VM_ShadowPick(reinterpret_cast<const uint8_t*>(code.words.data()), code.sizeBytes(), at)) == op)
                return true;
        return false;
    }
    // The program (InScope's text) with its arrays held by a local, by self and by a global,
    // through both loops with local 0 of every operand kind; the globals start unset and are
    // compared too. Answers the number of runs compared.
    int32_t CompareInEveryScope(const std::string& shape);
};

struct Program {
    VMShadowOp uses;    // a sequence the side table holds for the program
    std::string text;
};

// Each sequence, with the variable in several scopes and forms, every constant kind, and the
// comparison kinds; results land in local 2 so that the outcome shows them.
std::vector<Program> Programs()
{
    std::vector<Program> list;
    const char* const sources[] = {"push.l.v local.#100000", "push.v local.#100000", "push.v self.#100000"};
    const char* const constants[][2] = {{"push.e 2", "i"}, {"push.i 3", "i"}, {"push.d 2.5", "d"}, {"push.d -7", "d"}};
    const char* const compares[] = {"lt", "le", "eq", "ne", "ge", "gt"};
    const std::string store = "\npop.v.v local.#100002\npush.l.v local.#100002\nret.v";
    for (const char* source : sources) {
        const bool local = std::string(source).find("local") != std::string::npos;
        for (const auto& k : constants) {
            for (const char* cmp : compares) {
                for (const char* branch : {"bf", "bt"}) {
                    list.push_back({local ? VMX_F_CMPBR_LOC : VMX_F_CMPBR, std::string(source) + "\n" + k[0] + "\nset." + k[1] + ".v " + cmp +
                                                     "\n" + branch + " other\npush.d 1\nconv.d.v\nret.v\nother:\n"
                                                     "push.d 2\nconv.d.v\nret.v"});
                }
            }
            for (const char* op : {"add", "sub", "mul"}) {
                const std::string head = std::string(source) + "\n" + k[0] + "\n" + op + "." + k[1] + ".v";
                list.push_back({VMX_F_VARK, head + "\nret.v"});
                list.push_back({local ? VMX_F_VARK_POP_LOC_A : VMX_F_VARK_POP, head + store});
                list.push_back({VMX_F_VARK_POP, head + "\npop.v.v self.#100001\npush.v self.#100001\nret.v"});
            }
        }
    }
    for (const char* op : {"add", "sub", "mul"}) {
        // A constant on the item below; the item comes from an unfused add. (Returned at once,
        // as at the top of a run, the words run one by one.)
        const std::string keep = "\npop.v.v local.#100002\npush.l.v local.#100002\nret.v";
        list.push_back({VMX_F_KOP_V_A, std::string("push.l.v local.#100000\npush.l.v local.#100001\nadd.v.v\npush.e 3\n") + op +
                                            ".i.v" + keep});
        list.push_back({VMX_F_KOP_V_A, std::string("push.l.v local.#100001\npush.l.v local.#100000\nsub.v.v\npush.d -2.5\n") + op +
                                            ".d.v" + keep});
        list.push_back({VMX_F_KOP_RET, std::string("push.l.v local.#100000\npush.l.v local.#100001\nadd.v.v\npush.e 3\n") + op +
                                            ".i.v\nret.v"});
        list.push_back({VMX_F_KOP, std::string("push.d 1.5\npush.d 4\n") + op + ".d.d\nret.d"});
        list.push_back({VMX_F_KOP, std::string("push.l 5\npush.l 9\n") + op + ".l.l\nret.l"});
        list.push_back({VMX_F_KOP_I_A, std::string("push.i 5\npush.i -9\n") + op + ".i.i\nret.i"});
        list.push_back({VMX_F_KOP_I_A, std::string("push.l.v local.#100000\nconv.v.i\npush.i 32000\n") + op + ".i.i\nret.i"});
        // Two values into a variable.
        list.push_back({VMX_F_OP_POP_LOC_A, std::string("push.l.v local.#100000\npush.l.v local.#100001\n") + op +
                                               ".v.v" + store});
        list.push_back({VMX_F_OP_POP_LOC_A, std::string("push.l.v local.#100001\npush.l.v local.#100000\n") + op +
                                               ".v.v\npop.v.v local.#100009\npush.l.v local.#100001\nret.v"});
        list.push_back({VMX_F_OP_POP_LOC_A, std::string("push.l.v local.#100001\npush.l.v local.#100000\n") + op +
                                               ".v.v\npop.v.v local.#100000\npush.l.v local.#100000\nret.v"});
        list.push_back({VMX_F_OP_POP, std::string("push.l.v local.#100001\npush.l.v local.#100000\n") + op +
                                         ".v.v\npop.v.v self.#100000\npush.v self.#100000\nret.v"});
        // Two values into a local read back at once: the value stays on the stack (the second
        // overwrites an operand's local).
        list.push_back({VMX_F_OP_POP_KEEP_LOC_A, std::string("push.l.v local.#100000\npush.l.v local.#100001\n") + op +
                                                    ".v.v\npop.v.v local.#100002\npush.l.v local.#100002\npush.e 3\nmod.i.v\nret.v"});
        list.push_back({VMX_F_OP_POP_KEEP_LOC_A, std::string("push.l.v local.#100001\npush.l.v local.#100000\n") + op +
                                                    ".v.v\npop.v.v local.#100000\npush.l.v local.#100000\n"
                                                    "push.l.v local.#100001\nsub.v.v\nret.v"});
        // Typed items on the stack: a copy of one, a constant, an operation.
        list.push_back({VMX_F_VARK_L, std::string("push.l 40\npush.l 2\ndup.l 1 single\npush.l 3\n") + op +
                                       ".l.l\nret.l"});
        list.push_back({VMX_F_VARK, std::string("push.l.v local.#100000\npush.l.v local.#100001\ndup.v 1 single\n"
                                                 "push.e 2\n") + op + ".i.v\nret.v"});
    }
    // A variable combined with another changed by a constant, stored (or left on the stack).
    const char* const pairs[][2] = {{"mul", "add"}, {"add", "sub"}, {"sub", "mul"}};
    for (const auto& op : pairs) {
        for (const char* k : {"push.e 2\n%s.i.v", "push.d 0.5\n%s.d.v"}) {
            char constant[64];
            snprintf(constant, sizeof constant, k, op[0]);
            const std::string body = std::string(constant) + "\n" + op[1] + ".v.v\n";
            for (const char* dst : {"local.#100002", "local.#100000", "self.#100001"}) {
                list.push_back({VMX_F_AXK_POP, "push.l.v local.#100000\npush.v self.#100001\n" + body + "pop.v.v " +
                                                   dst + "\npush.v " + dst + "\nret.v"});
            }
            list.push_back({VMX_F_AXK_POP_LOC_AA, "push.l.v local.#100000\npush.l.v local.#100001\n" + body +
                                                   "pop.v.v local.#100000\npush.l.v local.#100000\nret.v"});
            list.push_back({VMX_F_VARK_OP, "push.d 1.25\nconv.d.v\npush.l.v local.#100001\n" + body + "ret.v"});
            list.push_back({VMX_F_VARK_OP_STK_AA, "push.l.v local.#100000\npush.l.v local.#100001\ndup.v 1 single\n" + body +
                                               "add.v.v\nret.v"});
        }
        list.push_back({VMX_F_VARK_OP_L_AA, std::string("push.l 40\npush.l 2\ndup.l 1 single\npush.l 3\n") + op[0] +
                                             ".l.l\n" + op[1] + ".l.l\nret.l"});
        // The item below the top changed by a constant between two exchanges.
        list.push_back({VMX_F_KOP_BELOW_L_A, std::string("push.l 40\npush.l 2\npop.e.l 2\npush.l 7\n") + op[0] +
                                             ".l.l\npop.e.l 2\nsub.l.l\nret.l"});
        list.push_back({VMX_F_KOP_BELOW, std::string("push.d 40\npush.d 2\npop.e.d 2\npush.d 0.5\n") + op[0] +
                                             ".d.d\npop.e.d 2\nsub.d.d\nret.d"});
        list.push_back({VMX_F_KOP_BELOW, std::string("push.i 40\npush.i 2\npop.e.i 1\npush.i 7\n") + op[0] +
                                             ".i.i\npop.e.i 1\nsub.i.i\nret.i"});
        list.push_back({VMX_F_KOP_BELOW_V_A, std::string("push.l.v local.#100000\npush.l.v local.#100001\n"
                                                     "dup.v swap 1 1\npush.e 3\n") + op[0] +
                                             ".i.v\ndup.v swap 1 1\nsub.v.v\nret.v"});
    }
    // Whole loops: the step of the counter branches back to the test, which the step then
    // runs itself. On locals, on values kept on the stack, and on int64 items.
    list.push_back({VMX_F_AXK_POP_LOC_AA, R"(
        loop:
        push.l.v local.#100000
        push.d 5
        set.d.v lt
        bf done
        push.l.v local.#100001
        push.l.v local.#100000
        push.e 2
        mul.i.v
        add.v.v
        pop.v.v local.#100001
        push.l.v local.#100000
        push.e 1
        add.i.v
        pop.v.v local.#100000
        b loop
        done:
        push.l.v local.#100001
        ret.v)"});
    list.push_back({VMX_F_KOP_BELOW_V_A, R"(
        push.l.v local.#100000
        push.l.v local.#100001
        loop:
        dup.v 1 single
        push.d 5
        set.d.v lt
        bf done
        dup.v 1 single
        push.e 2
        mul.i.v
        add.v.v
        dup.v swap 1 1
        push.e 1
        add.i.v
        dup.v swap 1 1
        b loop
        done:
        ret.v)"});
    list.push_back({VMX_F_CMPBR_L, R"(
        push.l -3
        push.l 0
        loop:
        dup.l 1 single
        push.l 5
        set.l.l lt
        bf done
        dup.l 1 single
        push.l 2
        mul.l.l
        add.l.l
        pop.e.l 2
        push.l 1
        add.l.l
        pop.e.l 2
        b loop
        done:
        ret.l)"});
    // A locals step that runs its loop's test itself: the test on the slot it stores (itself, or
    // from another local), on a third local, and taken with either sense. Every step moves away
    // from zero (sub by -1, mul by -2), so that each loop ends for every operand.
    const char* const steps[][3] = {{"push.e 1", "add", "i"}, {"push.e -1", "sub", "i"}, {"push.e -2", "mul", "i"},
                                    {"push.d 1.5", "add", "d"}};
    for (const auto& k : steps) {
        const std::string step = std::string(k[0]) + "\n" + k[1] + "." + k[2] + ".v\n";
        for (const char* cmp : {"lt", "le"}) {
            // Stepping and testing one local with "less than": the test takes the stepped value.
            const VMShadowOp same = std::string(cmp) == "lt" ? VMX_F_STEP_SAME_LOC_A : VMX_F_STEP_TEST_LOC_A;
            list.push_back({same, std::string("loop:\npush.l.v local.#100000\npush.e 9\nset.i.v ") + cmp +
                                                       "\nbt body\nb done\nbody:\npush.l.v local.#100000\n" + step +
                                                       "pop.v.v local.#100000\nb loop\ndone:\npush.l.v local.#100000\nret.v"});
            // The same local stepped and tested, the loop leaving on the test's false sense, with a
            // body that counts into local 1.
            list.push_back({same, std::string("loop:\npush.l.v local.#100000\npush.d 6.5\nset.d.v ") + cmp +
                                                       "\nbf done\npush.l.v local.#100001\npush.e 1\nadd.i.v\n"
                                                       "pop.v.v local.#100001\npush.l.v local.#100000\n" + step +
                                                       "pop.v.v local.#100000\nb loop\ndone:\npush.l.v local.#100001\nret.v"});
            list.push_back({VMX_F_STEP_TEST_LOC_A, std::string("loop:\npush.l.v local.#100000\npush.d 6\nset.d.v ") + cmp +
                                                       "\nbf done\npush.l.v local.#100000\npush.e 1\nadd.i.v\n"
                                                       "pop.v.v local.#100001\npush.l.v local.#100001\n" + step +
                                                       "pop.v.v local.#100000\nb loop\ndone:\npush.l.v local.#100000\nret.v"});
            list.push_back({VMX_F_STEP_TEST_LOC_A, std::string("loop:\npush.l.v local.#100001\npush.e 9\nset.i.v ") + cmp +
                                                       "\nbf done\npush.l.v local.#100001\npush.e 1\nadd.i.v\n"
                                                       "pop.v.v local.#100001\npush.l.v local.#100000\n" + step +
                                                       "pop.v.v local.#100002\nb loop\ndone:\npush.l.v local.#100002\nret.v"});
            // The tested local holds an int32 when the step reaches it: the test's own entry runs it.
            list.push_back({VMX_F_STEP_TEST_LOC_A, std::string("loop:\npush.l.v local.#100001\npush.e 9\nset.i.v ") + cmp +
                                                       "\nbf done\npush.l.v local.#100001\nconv.v.i\npush.i 1\nadd.i.i\n"
                                                       "pop.v.i local.#100001\npush.l.v local.#100000\n" + step +
                                                       "pop.v.v local.#100002\nb loop\ndone:\npush.l.v local.#100002\nret.v"});
        }
    }
    // Sequences that end in the branch after them.
    list.push_back({VMX_F_VARK_POP_LOC_A, "push.l.v local.#100000\npush.e 1\nadd.i.v\npop.v.v local.#100000\nb next\n"
                                    "push.d 99\nconv.d.v\nret.v\nnext:\npush.l.v local.#100000\nret.v"});
    list.push_back({VMX_F_KOP_BELOW_V_A, "push.l.v local.#100000\npush.l.v local.#100001\ndup.v swap 1 1\npush.e 1\n"
                                     "add.i.v\ndup.v swap 1 1\nb next\npush.d 99\nconv.d.v\nret.v\nnext:\n"
                                     "add.v.v\nret.v"});
    for (const char* cmp : compares) {
        list.push_back({VMX_F_CMPBR_L, std::string("push.l 40\npush.l 2\ndup.l 1 single\npush.l 40\nset.l.l ") + cmp +
                                       "\nbt yes\npush.l 0\nret.l\nyes:\npush.l 1\nret.l"});
        list.push_back({VMX_F_CMPBR, std::string("push.d 2.5\npush.d 2\ndup.d 1 single\npush.d 2.5\nset.d.d ") + cmp +
                                       "\nbf no\npush.l 1\nret.l\nno:\npush.l 0\nret.l"});
        list.push_back({VMX_F_CMPBR_STK, std::string("push.l.v local.#100000\npush.l.v local.#100001\ndup.v 1 single\n"
                                                 "push.d 2.5\nset.d.v ") + cmp + "\nbf no\npush.l 1\nret.l\nno:\npush.l 0\nret.l"});
    }
    return list;
}

TEST_F(FastLoopTest, sequences_give_what_the_word_loop_gives_for_every_operand_kind)
{
    int32_t compared = 0;
    // Unset operands fail with the game's "uninitialised variables are errors" option and read
    // as 0 without it; both loops must agree either way. Without the option only pairs with an
    // unset operand behave differently, and a loop that steps by multiplying never leaves 0.
    for (const bool unsetIsError : {true, false}) {
        g_UnsetVariableIsError = unsetIsError;
        for (const Program& p : Programs()) {
            EXPECT_TRUE(Uses(p.text, p.uses)) << p.text;
            if (!unsetIsError && p.text.find("push.e -2\nmul") != std::string::npos) continue;
            for (const Operand& a : kOperands) {
                for (const Operand& b : {kOperands[0], kOperands[3], kOperands[6], kOperands[8]}) {
                    if (!unsetIsError && a.make != kOperands[8].make && b.make != kOperands[8].make) continue;
                    RValue va = a.make(), vb = b.make();
                    const std::string fast = Outcome(p.text, va, vb, false);
                    const std::string words = Outcome(p.text, va, vb, true);
                    EXPECT_EQ(fast, words) << p.text << "\nwith " << a.name << ", " << b.name
                                           << (unsetIsError ? "" : ", unset reads as 0");
                    Value_Release(va);
                    Value_Release(vb);
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

// `var t = a * b; ... t ...`: the store and the read right after it are one step, which leaves
// the value on the stack; the read keeps its own entry (a branch may land there), and a read
// that starts a sequence of its own is left to it.
TEST_F(FastLoopTest, a_value_stored_into_a_local_and_read_back_at_once_stays_on_the_stack)
{
    // Offsets: pushes at 0 and 8, the operation at 16, the pop at 20, the read at 28.
    const std::string kept = "push.l.v local.#100000\npush.l.v local.#100001\nmul.v.v\npop.v.v local.#100002\n"
                             "push.l.v local.#100002\npush.e 7\nmod.i.v\nret.v";
    EXPECT_EQ(OpAt(kept, 16), VMX_F_OP_POP_KEEP_LOC_M);
    EXPECT_EQ(OpAt(kept, 28), VMX_PUSHLOC);
    const RValue six = Value_Real(6), four = Value_Real(4);
    const std::string fast = Outcome(kept, six, four, false);
    EXPECT_EQ(fast, Outcome(kept, six, four, true));
    EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real 3 flags 0 kind word 0") << fast;   // 24 mod 7
    EXPECT_NE(fast.find("\nslot 2 real 24 "), std::string::npos) << fast;
    // The read starts an add of a constant (a sequence of its own), or reads another local.
    EXPECT_EQ(OpAt("push.l.v local.#100000\npush.l.v local.#100001\nmul.v.v\npop.v.v local.#100002\n"
                   "push.l.v local.#100002\npush.e 1\nadd.i.v\nret.v", 16),
              VMX_F_OP_POP_LOC_M);
    EXPECT_EQ(OpAt("push.l.v local.#100000\npush.l.v local.#100001\nmul.v.v\npop.v.v local.#100002\n"
                   "push.l.v local.#100001\npush.e 7\nmod.i.v\nret.v", 16),
              VMX_F_OP_POP_LOC_M);
}

TEST_F(FastLoopTest, an_error_inside_a_sequence_names_the_instruction_that_failed)
{
    // local 0 * 2, then + 1.5 into local 2: with a string in local 0 the multiplication (at 12)
    // fails, not the sequence's first word.
    const char* program = "push.l.v local.#100000\npush.e 2\nmul.i.v\npop.v.v local.#100002\nret.v";
    ASSERT_EQ(VM_ShadowFamily(OpAt(program, 0)), VMX_F_VARK_POP_LOC_A);
    RValue s = Text("ab");
    const std::string fast = Outcome(program, s, s, false);
    EXPECT_EQ(fast, Outcome(program, s, s, true));
    EXPECT_NE(fast.find("@12\n"), std::string::npos) << fast;
    // An unset variable fails at the read (0), before anything of the sequence happened.
    const std::string unset = Outcome(program, Value_Unset(), s, false);
    EXPECT_NE(unset.find("not set before reading it. @0\n"), std::string::npos) << unset;
    EXPECT_EQ(unset, Outcome(program, Value_Unset(), s, true));
    Value_Release(s);
}

TEST_F(FastLoopTest, a_branch_into_a_sequence_runs_its_rest_alone)
{
    // The loop enters at the constant of "local 1 < 10" and of "local 0 += 3": both sequences
    // run from their second instruction on their first pass.
    const char* program = R"(
        push.l.v local.#100001
        b enter
    loop:
        push.l.v local.#100001
    enter:
        push.e 10
        set.i.v lt
        bf done
        push.l.v local.#100000
        push.e 3
        add.i.v
        pop.v.v local.#100000
        push.l.v local.#100001
        push.e 1
        add.i.v
        pop.v.v local.#100001
        b loop
    done:
        push.l.v local.#100000
        ret.v
    )";
    const std::string fast = Outcome(program, Value_Real(0), Value_Real(0), false);
    EXPECT_EQ(fast, Outcome(program, Value_Real(0), Value_Real(0), true));
    EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real 30 flags 0 kind word 0");
}

TEST_F(FastLoopTest, a_branch_out_of_the_code_ends_the_run_as_the_word_loop_does)
{
    for (const char* program : {"push.d 1\nconv.d.v\nb +9", "push.d 1\nconv.d.v\nb -5"}) {
        const std::string fast = Outcome(program, Value_Real(4), Value_Real(5), false);
        EXPECT_EQ(fast, Outcome(program, Value_Real(4), Value_Real(5), true)) << program;
        EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real 1 flags 0 kind word 0") << program;
    }
}

// The locals-only forms hold their slot indices in 16 bits: a loop over locals up to slot 65,535
// uses them, one past that the general form, and both count as the word loop does.
TEST_F(FastLoopTest, locals_loops_beyond_slot_65535_take_the_general_form)
{
    const auto loop = [](int32_t i, int32_t s) {
        const std::string li = "local.#" + std::to_string(100000 + i), ls = "local.#" + std::to_string(100000 + s);
        return "loop:\npush.l.v " + li + "\npush.d 5\nset.d.v lt\nbf done\npush.l.v " + ls + "\npush.l.v " + li +
               "\npush.e 2\nmul.i.v\nadd.v.v\npop.v.v " + ls + "\npush.l.v " + li + "\npush.e 1\nadd.i.v\npop.v.v " +
               li + "\nb loop\ndone:\npush.l.v " + ls + "\nret.v";
    };
    struct Case {
        int32_t i, s;
        VMShadowOp step;
    };
    for (const Case& c : {Case{65535, 65534, VMX_F_AXK_POP_LOC_AA}, Case{65536, 3, VMX_F_AXK_POP},
                          Case{3, 65536, VMX_F_AXK_POP}, Case{1, 0, VMX_F_AXK_POP_LOC_AA}}) {
        const std::string program = loop(c.i, c.s);
        EXPECT_TRUE(Uses(program, c.step)) << program;
        for (bool wordLoop : {false, true}) {
            ZLObjectBase* locals = VM_NewLocals(65537);
            locals->slots[c.i] = Value_Real(0);
            locals->slots[c.s] = Value_Real(0.5);
            // A slot that 16 bits would wrap to must stay as it is.
            if (c.i > 65535 || c.s > 65535) locals->slots[0] = Value_Real(100);
            const RValue r = RunOnLocals(program, locals, wordLoop);
            EXPECT_EQ(Describe(r), "real 20.5 flags 0 kind word 0") << program << (wordLoop ? " (word loop)" : "");
            EXPECT_EQ(locals->slots[c.i].real, 5.0);
            if (c.i > 65535 || c.s > 65535) {
                EXPECT_EQ(locals->slots[0].real, 100.0);
            }
            ZLObject_Release(locals);
        }
    }
}

TEST_F(FastLoopTest, a_breakpoint_planted_after_a_fast_run_is_served_by_the_word_loop)
{
    // The side table exists from the first run; the breakpoint then sits inside a sequence.
    AsmResult code = Assemble("push.l.v local.#100000\npush.e 2\nmul.i.v\npop.v.v local.#100000\n"
                              "push.l.v local.#100000\nret.v");
    VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
    CCode object(-1, false);
    object.words = &buffer;
    object.name = "gml_Script_break";
    ZLObjectBase* locals = VM_NewLocals(2);
    locals->slots[0] = Value_Real(3);
    RValue r = Value_Real(0);
    VM_Execute(&object, nullptr, nullptr, &r, locals, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r.real, 6.0);
    ASSERT_NE(buffer.shadow, nullptr);
    VM_ClearBreakpoints();
    VM_SetBreakpoint(&code.words[3]);   // the mul
    VM_ArmBreakpoints();
    EXPECT_TRUE(g_VMInterrupt & VM_INT_BREAKPOINTS);
    VM_Execute(&object, nullptr, nullptr, &r, locals, 0, nullptr, 0, nullptr);
    EXPECT_EQ(r.real, 12.0);
    // The break ran (it takes the breakpoints out while it runs the real word, then plants
    // them again) and the code is as it was.
    EXPECT_EQ(code.words[3], VM_BREAKPOINT_WORD);
    VM_DisarmBreakpoints();
    EXPECT_FALSE(g_VMInterrupt & VM_INT_BREAKPOINTS);
    VM_ClearBreakpoints();
    object.words = nullptr;
    ZLObject_Release(locals);
}

// Scripts that return one of their arguments or the sum of two values, compare an argument with
// a constant, or change one by a constant (and pass it on to a call), called with every operand
// kind (as locals 0 and 1 of the caller), with an argument missing, and at the top of a run (no
// call to return from); and a recursive script made of these.
TEST_F(FastLoopTest, argument_sequences_and_returns_give_what_the_word_loop_gives)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const auto arg = ArgumentPush;
    std::vector<std::unique_ptr<AsmResult>> kept;
    auto addScript = [&](const std::string& body, int32_t localsCount = 0) { return AddScript(body, localsCount, "callee"); };
    const std::string pushBoth = "push.l.v local.#100001\npush.l.v local.#100000\n";
    const std::string returnArg0 = addScript(arg(0) + "ret.v");
    const struct {
        VMShadowOp uses;
        std::string body;
        std::string call;   // the caller's arguments and call; %s is the script's id
        int32_t locals = 0;
    } cases[] = {
        {VMX_F_RET_ARG, arg(0) + "ret.v", pushBoth + "call.i %s 2"},
        {VMX_F_RET_ARG, arg(1) + "ret.v", pushBoth + "call.i %s 2"},
        {VMX_F_RET_ARG, arg(1) + "ret.v", "push.l.v local.#100000\ncall.i %s 1"},   // argument1 not given
        {VMX_F_RET_OP_A, arg(0) + arg(1) + "add.v.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_RET_OP_A, arg(1) + arg(0) + "add.v.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_RET_OP_A, arg(0) + arg(1) + "add.v.v\nret.v", "push.l.v local.#100000\ncall.i %s 1"},
        {VMX_F_RET_OP_A, arg(0) + arg(1) + "sub.v.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_RET_OP_A, arg(1) + arg(0) + "mul.v.v\nret.v", pushBoth + "call.i %s 2"},
        // A computed value changed by a constant and returned (and with an argument missing).
        {VMX_F_KOP_RET, arg(0) + arg(1) + "sub.v.v\npush.e 3\nmul.i.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_KOP_RET, arg(1) + arg(0) + "add.v.v\npush.d -2.5\nsub.d.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_KOP_RET, arg(0) + arg(1) + "add.v.v\npush.e 1\nadd.i.v\nret.v", "push.l.v local.#100000\ncall.i %s 1"},
        {VMX_F_KOP_RET_MOD, arg(0) + arg(1) + "sub.v.v\npush.e 7\nmod.i.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_KOP_RET_MOD, arg(0) + arg(1) + "add.v.v\npush.i -2147483648\nmod.i.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_KOP_RET_MOD, arg(1) + arg(0) + "mul.v.v\npush.e -1\nmod.i.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_KOP_RET_DIV, arg(0) + arg(1) + "sub.v.v\npush.e -3\ndiv.i.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_KOP_RET_DIV, arg(0) + arg(1) + "sub.v.v\npush.e 0\ndiv.i.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_CMPBR_ARG, arg(1) + "push.e 2\nset.i.v lt\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
         pushBoth + "call.i %s 2"},
        {VMX_F_CMPBR_ARG, arg(1) + "push.e 2\nset.i.v lt\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
         "push.l.v local.#100000\ncall.i %s 1"},
        {VMX_F_VARK_ARG, arg(0) + "push.d 2.5\nsub.d.v\nret.v", pushBoth + "call.i %s 2"},
        {VMX_F_VARK_ARG, arg(1) + "push.e 3\nmul.i.v\nret.v", "push.l.v local.#100000\ncall.i %s 1"},
        // argument1 + 1 passed on to a script that returns its argument0.
        {VMX_F_VARK_ARG_CALL, arg(1) + "push.e 1\nadd.i.v\ncall.i " + returnArg0 + " 1\nret.v", pushBoth + "call.i %s 2"},
        // A local set from an argument, returned; and one never set.
        {VMX_F_RET_LOC, arg(1) + "pop.v.v local.#100001\npush.l.v local.#100001\nret.v", pushBoth + "call.i %s 2", 2},
        {VMX_F_RET_LOC, arg(0) + "pop.v.v local.#100000\npush.l.v local.#100001\nret.v", pushBoth + "call.i %s 2", 2},
        // A local changed by a constant and passed on to a call.
        {VMX_F_VARK_CALL, arg(1) + "pop.v.v local.#100000\npush.l.v local.#100000\npush.e 2\nmul.i.v\ncall.i " + returnArg0 +
                              " 1\nret.v", pushBoth + "call.i %s 2", 1},
        // A value stored into a local and that local returned: an operation's result, a call's, and
        // a local past the call's locals.
        {VMX_F_POP_RET_LOC, arg(0) + arg(1) + "mod.v.v\npop.v.v local.#100001\npush.l.v local.#100001\nret.v",
         pushBoth + "call.i %s 2", 2},
        {VMX_F_POP_RET_LOC, arg(1) + "call.i " + returnArg0 + " 1\npop.v.v local.#100000\npush.l.v local.#100000\nret.v",
         pushBoth + "call.i %s 2", 1},
        {VMX_F_POP_RET_LOC, arg(0) + arg(1) + "mod.v.v\npop.v.v local.#100001\npush.l.v local.#100001\nret.v",
         pushBoth + "call.i %s 2", 1},
        // (over a local that holds the first argument, of every kind)
        {VMX_F_POP_RET_LOC, arg(0) + "pop.v.v local.#100001\npush.d 2\nconv.d.v\npop.v.v local.#100001\npush.l.v local.#100001\nret.v",
         pushBoth + "call.i %s 2", 2},
        // An argument stored into a local (a given one, a missing one), then read back.
        {VMX_F_ARG_POP_LOC, arg(0) + "pop.v.v local.#100001\npush.l.v local.#100001\nret.v", pushBoth + "call.i %s 2", 2},
        {VMX_F_ARG_POP_LOC, arg(1) + "pop.v.v local.#100000\npush.l.v local.#100000\nret.v",
         "push.l.v local.#100000\ncall.i %s 1", 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Uses(c.body, c.uses)) << c.body;
        std::string program = c.call;
        program.replace(program.find("%s"), 2, addScript(c.body, c.locals));
        // The result also goes through a local, so that a wrong flags or kind word shows.
        program += "\npop.v.v local.#100002\npush.l.v local.#100002\nret.v";
        for (const Operand& a : kOperands) {
            for (const Operand& b : kOperands) {
                RValue va = a.make(), vb = b.make();
                const std::string fast = Outcome(program, va, vb, false);
                EXPECT_EQ(fast, Outcome(program, va, vb, true)) << c.body << "\nwith " << a.name << ", " << b.name;
                // (nothing the calls stored is left holding a text; a run that ends in an error
                // leaves its frames and what they hold, in both loops alike)
                for (const RValue* v : {&va, &vb})
                    if ((v->kind & KIND_MASK) == VALUE_STRING && fast.find("\nerror ") == std::string::npos) {
                        EXPECT_EQ(v->str->refCount, 1) << c.body;
                    }
                Value_Release(va);
                Value_Release(vb);
            }
        }
    }
    // At the top of a run the same words end it: the pushed item is the run's result.
    for (const std::string& program :
         {arg(0) + "ret.v", pushBoth + "add.v.v\nret.v", pushBoth + "sub.v.v\npush.e 7\nmod.i.v\nret.v"}) {
        RValue va = Value_Real(2.5), vb = Value_Real(4);
        const std::string fast = Outcome(program, va, vb, false);
        EXPECT_EQ(fast, Outcome(program, va, vb, true)) << program;
    }
    // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), with n a real and an int64.
    kept.push_back(nullptr);
    const std::string fib = std::to_string(100000 + Script_Add(new CScript("fib")));
    const std::string body = arg(0) + "push.e 2\nset.i.v lt\nbf recurse\n" + arg(0) + "ret.v\nrecurse:\n" + arg(0) +
                             "push.e 1\nsub.i.v\ncall.i " + fib + " 1\n" + arg(0) + "push.e 2\nsub.i.v\ncall.i " + fib +
                             " 1\nadd.v.v\nret.v";
    kept.back() = std::make_unique<AsmResult>(Assemble(body));
    auto* code = new CCode(-1, false);
    code->words = new VMBuffer(kept.back()->words.data(), kept.back()->sizeBytes(), false);
    code->name = "gml_Script_fib";
    Script_Get(std::stoi(fib) - 100000)->SetCode(code);
    for (const VMShadowOp op : {VMX_F_CMPBR_ARG, VMX_F_VARK_ARG_CALL, VMX_F_RET_ARG, VMX_F_RET_OP_A})
        EXPECT_TRUE(Uses(body, op)) << op;
    const std::string program = "push.l.v local.#100000\ncall.i " + fib + " 1\nret.v";
    for (const RValue n : {Value_Real(15), Value_Int64(15)}) {
        const std::string fast = Outcome(program, n, n, false);
        EXPECT_EQ(fast, Outcome(program, n, n, true));
        if (Value_Kind(n) == VALUE_REAL) {
            EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real 610 flags 0 kind word 0");
        }
    }
    // sum(n) = n < 1 ? 0 : n + sum(n - 1), 3,000 calls deep: the stack grows at calls several times.
    const std::string sum = std::to_string(100000 + Script_Add(new CScript("sum")));
    const std::string sumBody = arg(0) + "push.e 1\nset.i.v lt\nbf recurse\npush.d 0\nconv.d.v\nret.v\nrecurse:\n" + arg(0) +
                                arg(0) + "push.e 1\nsub.i.v\ncall.i " + sum + " 1\nadd.v.v\nret.v";
    kept.push_back(std::make_unique<AsmResult>(Assemble(sumBody)));
    code = new CCode(-1, false);
    code->words = new VMBuffer(kept.back()->words.data(), kept.back()->sizeBytes(), false);
    code->name = "gml_Script_sum";
    Script_Get(std::stoi(sum) - 100000)->SetCode(code);
    const std::string deep = "push.l.v local.#100000\ncall.i " + sum + " 1\nret.v";
    const std::string fast = Outcome(deep, Value_Real(3000), Value_Real(0), false);
    EXPECT_EQ(fast, Outcome(deep, Value_Real(3000), Value_Real(0), true));
    EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real 4501500 flags 0 kind word 0");
    Script_Clear();
}

// A constant pushed and made a value at once is one entry of the side table; the value it
// leaves (payload, flags word, kind word) is what the two instructions leave, and a branch to
// the conversion, a conversion of another kind and a full stack take the instructions alone.
TEST_F(FastLoopTest, constant_value_pushes_give_what_the_word_loop_gives)
{
    const std::string keep = "\npop.v.v local.#100002\npush.l.v local.#100002\nret.v";
    const struct {
        VMShadowOp uses;   // VMX_COUNT: the pair must not be taken as one
        std::string program;
        const char* result;
    } cases[] = {
        {VMX_PUSHKV_D, "push.d 2.5\nconv.d.v" + keep, "real 2.5"},
        {VMX_PUSHKV_D, "push.d -0.0\nconv.d.v" + keep, "real -0"},
        {VMX_PUSHKV_D, "push.d 1e300\nconv.d.v\npush.d 1e300\nconv.d.v\nmul.v.v" + keep, "real inf"},
        {VMX_PUSHKV_D, "push.d 0.1\nconv.d.v\npush.l.v local.#100001\nadd.v.v" + keep, nullptr},
        {VMX_PUSHKV_I, "push.i 70000\nconv.i.v" + keep, "real 70000"},
        {VMX_PUSHKV_I, "push.i -2147483648\nconv.i.v" + keep, "real -2147483648"},
        {VMX_PUSHKV_E, "push.e -3\nconv.i.v" + keep, "real -3"},
        {VMX_PUSHKV_E, "push.e 7\nconv.i.v\npush.l.v local.#100000\nmul.v.v" + keep, nullptr},
        // Converted to something else than a value, or with a conversion flag: two instructions.
        {VMX_COUNT, "push.d 2.7\nconv.d.i\nconv.i.v" + keep, "real 2"},
        {VMX_COUNT, "push.e 3\nconv.i.d\nconv.d.v" + keep, "real 3"},
        // A branch that lands on the conversion runs it alone (the push came from the other way).
        {VMX_PUSHKV_D, "push.l.v local.#100000\nconv.v.b\nbf other\npush.d 4\nb join\nother:\npush.d 5\njoin:\nconv.d.v" + keep,
         nullptr},
    };
    for (const auto& c : cases) {
        if (c.uses != VMX_COUNT) {
            EXPECT_TRUE(Uses(c.program, c.uses)) << c.program;
        } else {
            for (const VMShadowOp op : {VMX_PUSHKV_D, VMX_PUSHKV_I, VMX_PUSHKV_E}) EXPECT_FALSE(Uses(c.program, op)) << c.program;
        }
        for (const Operand& a : kOperands) {
            RValue va = a.make(), vb = Value_Real(0.25);
            const std::string fast = Outcome(c.program, va, vb, false);
            EXPECT_EQ(fast, Outcome(c.program, va, vb, true)) << c.program << "\nwith " << a.name;
            if (c.result) {
                EXPECT_EQ(fast.substr(0, 7 + std::strlen(c.result) + 1), "result " + std::string(c.result) + " ") << c.program;
            }
            Value_Release(va);
        }
    }
    // The value's flags word is 0 in both loops, never the low half of the double pushed (0.1's
    // is not 0) or an item that lay there before.
    RValue none = Value_Real(0);
    for (const bool wordLoop : {false, true}) {
        for (const char* program : {"push.d 0.1\nconv.d.v", "push.d 0.1\nconv.d.v\npopz.v\npush.e 3\nconv.i.v",
                                    "push.i 5\npush.i 3\nadd.i.i\nconv.i.v"}) {
            const std::string out = Outcome(program + keep, none, none, wordLoop);
            EXPECT_EQ(out.substr(0, out.find(" kind word")).substr(out.find(" flags")), " flags 0") << program << "\n" << out;
        }
    }
}

// A dropped result: plain values and items leave inline, a text or an array is released (its
// holder keeps it), and an unset variable read for nothing fails at its read.
// A called script that returns a constant: the value lands in the caller's slot as the push,
// conversion and ret.v leave it (flags 0), from every push form; a branch onto the conversion
// and a constant returned by the run itself take the instructions.
TEST_F(FastLoopTest, constant_returns_give_what_the_word_loop_gives)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const auto arg = ArgumentPush;
    const std::string caller = "push.l.v local.#100001\npush.l.v local.#100000\ncall.i %s 2\npop.v.v local.#100002\n"
                               "push.l.v local.#100002\nret.v";
    const struct {
        VMShadowOp uses;   // VMX_COUNT: no returning form
        std::string body;
        const char* result;   // with a = 2.5, b = 0.25
    } cases[] = {
        {VMX_PUSHKV_D_RET, "push.d 2.5\nconv.d.v\nret.v", "real 2.5 flags 0 "},
        {VMX_PUSHKV_D_RET, "push.d 0.1\nconv.d.v\nret.v", "real 0.10000000000000001 flags 0 "},
        {VMX_PUSHKV_D_RET, "push.d -0.0\nconv.d.v\nret.v", "real -0 flags 0 "},
        {VMX_PUSHKV_I_RET, "push.i 70000\nconv.i.v\nret.v", "real 70000 "},
        {VMX_PUSHKV_E_RET, "push.e -3\nconv.i.v\nret.v", "real -3 "},
        // Nor does an int constant take the flags word a dropped value left there.
        {VMX_PUSHKV_E_RET, "push.d 0.1\nconv.d.v\npopz.v\npush.e 3\nconv.i.v\nret.v", "real 3 flags 0 "},
        {VMX_PUSHKV_I_RET, "push.d 0.1\nconv.d.v\npopz.v\npush.i 9\nconv.i.v\nret.v", "real 9 flags 0 "},
        // A predicate: one constant or the other by its argument.
        {VMX_PUSHKV_D_RET, arg(0) + "push.e 1\nset.i.v gt\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v",
         "real 1 "},
        // A branch that lands on the conversion runs it and the return alone.
        {VMX_PUSHKV_D_RET, arg(0) + "conv.v.b\nbf other\npush.d 4\nb join\nother:\npush.d 5\njoin:\nconv.d.v\nret.v", "real 4 "},
        {VMX_COUNT, "push.d 2.7\nconv.d.v\npopz.v\npush.d 6\nconv.d.i\nconv.i.v\nret.v", "real 6 "},
    };
    for (const auto& c : cases) {
        if (c.uses != VMX_COUNT) {
            EXPECT_TRUE(Uses(c.body, c.uses)) << c.body;
        } else {
            for (const VMShadowOp op : {VMX_PUSHKV_D_RET, VMX_PUSHKV_I_RET, VMX_PUSHKV_E_RET}) EXPECT_FALSE(Uses(c.body, op)) << c.body;
        }
        const std::string id = AddScript(c.body, 0, "constant");
        std::string program = caller;
        program.replace(program.find("%s"), 2, id);
        for (const Operand& a : kOperands) {
            RValue va = a.make(), vb = Value_Real(0.25);
            const std::string fast = Outcome(program, va, vb, false);
            EXPECT_EQ(fast, Outcome(program, va, vb, true)) << c.body << "\nwith " << a.name;
            Value_Release(va);
        }
        RValue va = Value_Real(2.5), vb = Value_Real(0.25);
        const std::string fast = Outcome(program, va, vb, false);
        EXPECT_EQ(fast.substr(0, 7 + std::strlen(c.result)), "result " + std::string(c.result)) << c.body << "\n" << fast;
        // The run's own code returning the constant: the run's result.
        const std::string own = Outcome(c.body, va, vb, false);
        EXPECT_EQ(own, Outcome(c.body, va, vb, true)) << c.body;
    }
    Script_Clear();
}

TEST_F(FastLoopTest, dropped_results_give_what_the_word_loop_gives)
{
    const std::string programs[] = {
        "push.l.v local.#100000\npopz.v\npush.l.v local.#100001\nret.v",
        "push.l.v local.#100000\npush.l.v local.#100001\npopz.v\npopz.v\npush.e 4\nconv.i.v\nret.v",
        "push.d 2.5\npopz.d\npush.e 3\npopz.i\npush.l.v local.#100000\nret.v",
        "push.v local.#100003\npopz.v\npush.l.v local.#100000\nret.v",   // local 3 is unset
    };
    for (const std::string& program : programs) {
        for (const Operand& a : kOperands) {
            RValue va = a.make(), vb = Value_Real(0.5);
            const std::string fast = Outcome(program, va, vb, false);
            EXPECT_EQ(fast, Outcome(program, va, vb, true)) << program << "\nwith " << a.name;
            Value_Release(va);
        }
    }
    RValue text = Text("kept"), half = Value_Real(0.5);
    const int32_t holders = text.str->refCount;
    const std::string fast = Outcome(programs[0], text, half, false);
    EXPECT_EQ(text.str->refCount, holders) << "the dropped copy was not released";
    EXPECT_EQ(fast.substr(0, 15), "result real 0.5");
    const std::string failed = Outcome(programs[3], half, half, false);
    EXPECT_NE(failed.find(" not set before reading it. @0\n"), std::string::npos) << failed;
    Value_Release(text);
}

// Built-ins called from the fast loop: results, dropped results, errors they report (placed at
// the call), a built-in without arguments and negated arguments, for every operand kind, as the word loop has them.
TEST_F(FastLoopTest, builtin_calls_give_what_the_word_loop_gives)
{
    if (Function_FindBuiltin("sqrt") < 0) Math_RegisterBuiltins();
    int id;
    if (!Function_Find("vmcall_seven", &id))
        Function_Add("vmcall_seven", [](RValue& result, CInstance*, CInstance*, int, RValue*) { Value_SetReal(result, 7); }, 0, false);
    const std::string keep = "\npop.v.v local.#100002\npush.l.v local.#100002\nret.v";
    const std::string programs[] = {
        // sqrt(a) + abs(b): sqrt of -7 and of a text report errors.
        "push.l.v local.#100000\ncall.i sqrt 1\npush.l.v local.#100001\ncall.i abs 1\nadd.v.v" + keep,
        "push.l.v local.#100000\ncall.i floor 1\npopz.v\npush.l.v local.#100000\npush.l.v local.#100001\ncall.i max 2" + keep,
        "call.i vmcall_seven 0\npush.l.v local.#100000\ncall.i sign 1\nmul.v.v" + keep,
        // abs(-a) + -2.5 (a value and a double negated; a text or an undefined one is an error).
        "push.l.v local.#100000\nneg.v\ncall.i abs 1\npush.d 2.5\nneg.d\nconv.d.v\nadd.v.v" + keep,
        // An id below the scripts' that names no built-in.
        "push.l.v local.#100000\ncall.i 99998 1" + keep,
        // Built-ins with a real form (sin, floor, sqrt of -7 reported), one on a real of its own.
        "push.l.v local.#100000\ncall.i sin 1\npush.l.v local.#100000\ncall.i floor 1\nadd.v.v\npush.l.v local.#100000\n"
        "call.i sqrt 1\nadd.v.v\npush.d 60\nconv.d.v\ncall.i dcos 1\nadd.v.v" + keep,
        // Two arguments to a one-argument built-in: the call as it is.
        "push.l.v local.#100001\npush.l.v local.#100000\ncall.i floor 2" + keep,
        // An infinite real (1e308 times local 1): the built-in's own reading of it (as 0).
        "push.d 1e308\nconv.d.v\npush.l.v local.#100001\nmul.v.v\ncall.i floor 1" + keep,
    };
    // A built-in's call has an entry of its own; a script's keeps the general one.
    EXPECT_EQ(OpAt(programs[0], 8), VMX_CALLB);
    EXPECT_EQ(OpAt(programs[4], 8), VMX_CALLB);
    EXPECT_EQ(OpAt("push.l.v local.#100000\ncall.i 100000 1" + keep, 8), VMX_CALL);
    for (const std::string& program : programs) {
        for (const Operand& a : kOperands) {
            RValue va = a.make(), vb = Value_Real(-2.5);
            const std::string fast = Outcome(program, va, vb, false);
            EXPECT_EQ(fast, Outcome(program, va, vb, true)) << program << "\nwith " << a.name;
            Value_Release(va);
        }
    }
    RValue nine = Value_Real(9), negative = Value_Real(-2.5), minus = Value_Real(-7);
    EXPECT_EQ(Outcome(programs[0], nine, negative, false).substr(0, 18), "result real 5.5 fl");
    EXPECT_EQ(Outcome(programs[2], minus, negative, false).substr(0, 18), "result real -7 fla");
    EXPECT_EQ(Outcome(programs[3], minus, negative, false).substr(0, 18), "result real 4.5 fl");
    const std::string failed = Outcome(programs[0], minus, negative, false);
    EXPECT_NE(failed.find("Cannot apply sqrt to negative number. @8\n"), std::string::npos) << failed;
    // sin 9 in single precision + 9 + 3 + 0.5
    EXPECT_EQ(Outcome(programs[5], nine, negative, false).substr(0, 32), "result real 12.912118464708328 f");
    EXPECT_EQ(Outcome(programs[7], nine, negative, false).substr(0, 20), "result real 0 flags ");
    const std::string unknown = Outcome(programs[4], nine, negative, false);
    EXPECT_NE(unknown.find("error DoCall :: Execution Engine type error @8\n"), std::string::npos) << unknown;
}

// Scripts in blocks of their own call each other three deep, with and without locals, with
// arguments and locals of every kind (a text or an array in a local goes back the long way),
// and an error in the caller right after a return: the same outcome in both loops, errors at
// the same instruction.
TEST_F(FastLoopTest, calls_between_code_blocks_give_what_the_word_loop_gives)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const auto arg = ArgumentPush;
    auto addScript = [&](const std::string& body, int32_t localsCount) { return AddScript(body, localsCount, "block"); };
    // leaf(a) { var t = a; var u = t * 2; return u }   (three locals)
    const std::string leaf = addScript(arg(0) + "pop.v.v local.#100000\npush.l.v local.#100000\npush.e 2\nmul.i.v\n"
                                                "pop.v.v local.#100001\npush.l.v local.#100001\nret.v", 3);
    // middle(a, b) { return leaf(a) + leaf(b) + 1 }   (no locals)
    const std::string middle = addScript(arg(0) + "call.i " + leaf + " 1\n" + arg(1) + "call.i " + leaf +
                                         " 1\nadd.v.v\npush.e 1\nconv.i.v\nadd.v.v\nret.v", 0);
    // top(a, b) { var k = b; return middle(a, k) }   (one local, holding b's kind)
    const std::string top = addScript(arg(1) + "pop.v.v local.#100000\npush.l.v local.#100000\n" + arg(0) + "call.i " +
                                      middle + " 2\nret.v", 1);
    const std::string programs[] = {
        "push.l.v local.#100001\npush.l.v local.#100000\ncall.i " + top + " 2" + "\npop.v.v local.#100002\npush.l.v local.#100002\nret.v",
        // The same call five times in a loop, summed into local 2.
        "push.d 0\npop.v.d local.#100002\npush.d 0\npop.v.d local.#100003\nloop:\npush.l.v local.#100003\npush.d 5\n"
        "set.d.v lt\nbf done\npush.l.v local.#100002\npush.l.v local.#100001\npush.l.v local.#100000\ncall.i " + top +
        " 2\nadd.v.v\npop.v.v local.#100002\npush.l.v local.#100003\npush.e 1\nadd.i.v\npop.v.v local.#100003\nb loop\n"
        "done:\npush.l.v local.#100002\nret.v",
        // An error in the caller right after the callee returned: local 3 was never set.
        "push.l.v local.#100000\ncall.i " + leaf + " 1\npush.l.v local.#100003\nadd.v.v\nret.v",
    };
    for (const std::string& program : programs) {
        for (const Operand& a : kOperands) {
            for (const Operand& b : kOperands) {
                RValue va = a.make(), vb = b.make();
                const std::string fast = Outcome(program, va, vb, false);
                EXPECT_EQ(fast, Outcome(program, va, vb, true)) << program << "\nwith " << a.name << ", " << b.name;
                Value_Release(va);
                Value_Release(vb);
            }
        }
    }
    // top(2.5, -7) = 2.5 * 2 + -7 * 2 + 1; five times that in the loop.
    RValue va = Value_Real(2.5), vb = Value_Real(-7);
    EXPECT_EQ(Outcome(programs[0], va, vb, false).substr(0, 16), "result real -8 f");
    EXPECT_EQ(Outcome(programs[1], va, vb, false).substr(0, 16), "result real -40 ");
    const std::string failed = Outcome(programs[2], va, vb, false);
    EXPECT_NE(failed.find("\nerror "), std::string::npos) << failed;
    EXPECT_NE(failed.find(" @16\n"), std::string::npos) << failed;   // the push.l.v after the call
    Script_Clear();
}

// The call chain an error sees: the running code and depth, then every frame below it with the
// code it goes back to, the offset it goes on at and the arguments it had.
std::string FrameChain()
{
    const VMContext* c = g_VMCurrentContext;
    if (!c) return "no run";
    std::string out = std::string(VM_CodeName(c) ? VM_CodeName(c) : "?") + " depth " + std::to_string(c->callDepth) + " args";
    for (int32_t i = 0; i < g_VMArgCount; ++i) out += " [" + Describe(g_VMArgs[i]) + "]";
    for (const uint8_t* at = c->frameBase; at;) {
        const auto* frame = reinterpret_cast<const VMCallFrame*>(at);
        if (!frame->savedCodeHolder) break;
        out += " <- " + std::string(frame->savedRunning && frame->savedRunning->name ? frame->savedRunning->name : "?") + " @" + std::to_string(frame->savedPc) +
               " with " + std::to_string(frame->savedArgCount) + " args";
        at = frame->savedFrameBase;
    }
    return out;
}
void PlaceErrorInChain(const char* text)
{
    PlaceError(text);
    PlacedErrors().back() += " in " + FrameChain();
}

// Script calls through both loops: an error three calls deep (its offset, the frames below it
// and their arguments), more and fewer arguments than the callee reads, callees with 3, 1 and
// no locals taking turns (locals objects of other sizes from the spare list), a text held by a
// callee's local and by extra arguments given back on return, and a recursion that never ends.
TEST_F(FastLoopTest, script_call_frames_give_what_the_word_loop_gives)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    Error_SetTrap(PlaceErrorInChain);
    const auto arg = ArgumentPush;
    // failing(a) { var t = a; return t + u }   (u never set: fails at offset 12)
    const std::string failing = AddScript(arg(0) + "pop.v.v local.#100000\npush.l.v local.#100000\npush.l.v local.#100001\n"
                                          "add.v.v\nret.v", 2, "failing");
    // middle(a, b, c) { var k = a; return failing(b) + k }
    const std::string middle = AddScript(arg(0) + "pop.v.v local.#100000\n" + arg(1) + "call.i " + failing +
                                         " 1\npush.l.v local.#100000\nadd.v.v\nret.v", 1, "middle");
    // three(a) { var x = a; var y = x; var z = y; return z }; one(a) { var x = a; return x }; none(a) { return a * 2 }
    const std::string three = AddScript(arg(0) + "pop.v.v local.#100000\npush.l.v local.#100000\npop.v.v local.#100001\n"
                                        "push.l.v local.#100001\npop.v.v local.#100002\npush.l.v local.#100002\nret.v", 3, "three");
    const std::string one = AddScript(arg(0) + "pop.v.v local.#100000\npush.l.v local.#100000\nret.v", 1, "one");
    const std::string none = AddScript(arg(0) + "push.e 2\nmul.i.v\nret.v", 0, "none");
    // second(a, b) { return b }: called with one argument it reads past the given ones.
    const std::string second = AddScript(arg(1) + "ret.v", 0, "second");
    const struct {
        const char* what;
        std::string text;
    } programs[] = {
        {"error three calls deep", "push.e 5\nconv.i.v\npush.l.v local.#100001\npush.l.v local.#100000\ncall.i " + middle +
                                       " 3\npop.v.v local.#100002\npush.l.v local.#100002\nret.v"},
        {"more arguments than read", "push.l.v local.#100000\npush.l.v local.#100001\npush.l.v local.#100000\npush.l.v "
                                     "local.#100001\ncall.i " + one + " 4\npop.v.v local.#100003\npush.l.v local.#100003\nret.v"},
        {"fewer arguments than read", "push.l.v local.#100000\ncall.i " + second + " 1\nret.v"},
        {"locals of other sizes taking turns",
         "push.d 0\npop.v.d local.#100003\nloop:\npush.l.v local.#100003\npush.d 4\nset.d.v lt\nbf done\n"
         "push.l.v local.#100000\ncall.i " + three + " 1\npop.v.v local.#100002\npush.l.v local.#100001\ncall.i " + one +
         " 1\npopz.v\npush.l.v local.#100003\ncall.i " + none + " 1\npush.l.v local.#100002\ncall.i " + three +
         " 1\npopz.v\npopz.v\npush.l.v local.#100003\npush.e 1\nadd.i.v\npop.v.v local.#100003\nb loop\n"
         "done:\npush.l.v local.#100002\nret.v"},
    };
    for (const auto& program : programs) {
        for (const Operand& a : kOperands) {
            for (const Operand& b : kOperands) {
                RValue va = a.make(), vb = b.make();
                const std::string fast = Outcome(program.text, va, vb, false);
                EXPECT_EQ(fast, Outcome(program.text, va, vb, true)) << program.what << "\nwith " << a.name << ", " << b.name;
                Value_Release(va);
                Value_Release(vb);
            }
        }
    }
    // The error names the failing script's read of its unset local, with the frames below it:
    // middle called from the run's code, each going on after its call.i, and the arguments of
    // each call. (An error ends the run inside the calls: their arguments and locals are left.)
    RValue real = Value_Real(2.5);
    {
        RValue text = Text("ab");
        const std::string failed = Outcome(programs[0].text, real, text, false);
        EXPECT_NE(failed.find(" @24 in gml_Script_failing depth 0 args [string ab] <- gml_Script_middle @32 with 3 args"
                              " <- gml_Script_fused @32 with 0 args\n"), std::string::npos) << failed;
        EXPECT_EQ(failed.substr(0, failed.find('\n')), "result real -12345 flags 0 kind word 0");
        Value_Release(text);
    }
    // A text passed as extra arguments and kept in callees' locals is held by the caller alone
    // afterwards; the loop's result is three(a) of its last pass.
    RValue text = Text("cd");
    EXPECT_EQ(Outcome(programs[1].text, real, text, false).substr(0, 18), "result string cd\ns");
    EXPECT_EQ(Outcome(programs[3].text, text, real, false).substr(0, 18), "result string cd\ns");
    EXPECT_EQ(text.str->refCount, 1);
    Value_Release(text);
    // runaway(a) { return runaway(a) + 1 }: the stack overflow is reported once, naming it, and
    // the run ends in either loop; every call gives back its argument (a text that each of them
    // held). At most the argument pushed for the call that overflowed stays: the fast loop
    // overflows as it makes the callee's stack room, where the caller's stack top is not known.
    static int reports;
    static std::string named;
    const auto saved = g_VMStackOverflowReport;
    g_VMStackOverflowReport = [](const char* codeName) { ++reports; named = codeName ? codeName : ""; };
    const std::string runaway = std::to_string(100000 + Script_Count());
    EXPECT_EQ(AddScript(arg(0) + "call.i " + runaway + " 1\npush.e 1\nadd.i.v\nret.v", 0, "runaway"), runaway);
    for (const bool wordLoop : {false, true}) {
        reports = 0;
        named.clear();
        RValue held = Text("held");
        const std::string outcome = Outcome("push.l.v local.#100000\ncall.i " + runaway + " 1\nret.v", held, real, wordLoop);
        EXPECT_EQ(reports, 1) << wordLoop;
        EXPECT_EQ(named, "gml_Script_runaway") << wordLoop;
        EXPECT_EQ(outcome.substr(0, outcome.find('\n')), "result real -12345 flags 0 kind word 0") << wordLoop;
        EXPECT_LE(held.str->refCount, 2) << wordLoop;
        Value_Release(held);
        g_VMInterrupt &= VM_INT_BREAKPOINTS;
    }
    g_VMStackOverflowReport = saved;
    Script_Clear();
}

// A recursion 3,000 calls deep moves the stack several times: each frame still leads to its
// caller's frame and arguments afterwards. down(n, t) { return n == 0 ? 0 : n + down(n - 1, t) }
// carries t of every kind through all frames (a text is held by the caller alone afterwards);
// at the bottom, downfail reads an unset local and the error walks every frame.
TEST_F(FastLoopTest, deep_recursion_keeps_every_frame_across_stack_growth_in_both_loops)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const auto arg = ArgumentPush;
    constexpr int kDepth = 3000;
    const auto body = [&](const std::string& self, const std::string& bottom) {
        return arg(0) + "pop.v.v local.#100000\n" + arg(0) + "push.e 0\nset.i.v eq\nbt bottom\n" + arg(1) + arg(0) +
               "push.e 1\nsub.i.v\ncall.i " + self + " 2\npush.l.v local.#100000\nadd.v.v\nret.v\nbottom:\n" + bottom;
    };
    const std::string down = std::to_string(100000 + Script_Count());
    EXPECT_EQ(AddScript(body(down, "push.e 0\nconv.i.v\nret.v"), 2, "down"), down);
    const std::string downfail = std::to_string(100000 + Script_Count());
    EXPECT_EQ(AddScript(body(downfail, "push.l.v local.#100001\nret.v"), 2, "downfail"), downfail);
    const auto caller = [&](const std::string& script) {
        return "push.l.v local.#100001\npush.d " + std::to_string(kDepth) + "\nconv.d.v\ncall.i " + script +
               " 2\npop.v.v local.#100002\npush.l.v local.#100002\nret.v";
    };
    // The error's walk: the frames below the failing call, and the sum of the first argument each
    // frame's caller had (n of every caller: kDepth + ... + 1, and the run's own none).
    static int frames;
    static double argumentSum;
    Error_SetTrap([](const char* text) {
        PlaceError(text);
        frames = 0;
        argumentSum = 0;
        const VMContext* c = g_VMCurrentContext;
        for (const uint8_t* at = c->frameBase; at;) {
            const auto* frame = reinterpret_cast<const VMCallFrame*>(at);
            if (!frame->savedCodeHolder) break;
            ++frames;
            if (frame->savedArgCount > 0 && (frame->savedArgs[0].kind & KIND_MASK) == VALUE_REAL) argumentSum += frame->savedArgs[0].real;
            at = frame->savedFrameBase;
        }
    });
    for (const Operand& t : kOperands) {
        RValue vt = t.make(), zero = Value_Real(0);
        const std::string ok = Outcome(caller(down), zero, vt, false);
        EXPECT_EQ(ok, Outcome(caller(down), zero, vt, true)) << t.name;
        const bool unset = (vt.kind & KIND_MASK) == VALUE_UNSET;
        if (!unset) { EXPECT_EQ(ok.substr(0, ok.find('\n')), "result real 4501500 flags 0 kind word 0") << t.name; }
        // (An error ends the run inside the calls and leaves their arguments: the count is read
        // before the failing runs.)
        if ((vt.kind & KIND_MASK) == VALUE_STRING) { EXPECT_EQ(vt.str->refCount, 1); }
        for (const bool wordLoop : {false, true}) {
            frames = 0;
            const std::string failed = Outcome(caller(downfail), zero, vt, wordLoop);
            // (An unset t fails at its first read, in the run's own code.)
            EXPECT_EQ(frames, unset ? 0 : kDepth + 1) << t.name << " " << wordLoop;
            EXPECT_EQ(argumentSum, unset ? 0.0 : double(kDepth) * (kDepth + 1) / 2) << t.name << " " << wordLoop;
            EXPECT_NE(failed.find("\nerror "), std::string::npos) << failed;
        }
        Value_Release(vt);
    }
    Script_Clear();
}

// The fast loop's pushes rely on the room made where it enters a block. A script that holds
// 300 numbers at once (2,400 bytes, more than the stack's growth margin) called 2,000 deep:
// every call may start with less room than it needs, and the stack grows between blocks.
TEST_F(FastLoopTest, a_deep_callee_gets_its_room_at_every_level_of_a_deep_recursion)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const auto arg = ArgumentPush;
    constexpr int kItems = 300, kDepth = 2000;
    std::string numbers;
    for (int i = 0; i < kItems; ++i) numbers += "push.d 1\n";
    for (int i = 1; i < kItems; ++i) numbers += "add.d.d\n";
    // wide(n) { return (1 + 1 + ... + 1) + (n == 0 ? 0 : wide(n - 1)) }
    const std::string wide = std::to_string(100000 + Script_Count());
    EXPECT_EQ(AddScript(numbers + "conv.d.v\n" + arg(0) + "push.e 0\nset.i.v eq\nbt bottom\n" + arg(0) +
                            "push.e 1\nsub.i.v\ncall.i " + wide + " 1\nadd.v.v\nret.v\nbottom:\nret.v",
                        0, "wide"),
              wide);
    const std::string program = "push.d " + std::to_string(kDepth) + "\nconv.d.v\ncall.i " + wide + " 1\nret.v";
    RValue none = Value_Real(0);
    const std::string fast = Outcome(program, none, none, false);
    EXPECT_EQ(fast, Outcome(program, none, none, true));
    EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real " + std::to_string(kItems * (kDepth + 1)) + " flags 0 kind word 0");
    const VMBuffer* block = Script_Get(int32_t(std::stoi(wide) - 100000))->GetCode()->words;
    ASSERT_NE(block->shadow, nullptr);
    EXPECT_EQ(VM_ShadowStackRoom(block->shadow, block->size), kItems * 8);
    EXPECT_FALSE(VM_ShadowRunsWords(block, 0));
    Script_Clear();
}

// A function declared inside a script: its body lies behind a branch, so no path from the
// script's start reaches it; it is proven as an entry of its own, and a call into it runs in
// the fast loop with the room of the block they share.
TEST_F(FastLoopTest, a_call_into_a_function_body_inside_another_script_runs_in_the_fast_loop)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const auto arg = ArgumentPush;
    // outer(a) { function twice(x) { return x * 2 + 1 + 1 + 1 } return twice(a) + twice(3) }
    const std::string twiceId = std::to_string(100000 + Script_Count() + 1);
    const std::string outer = AddScript("b after\n" + arg(0) + "push.e 2\nmul.i.v\npush.d 1\npush.d 1\npush.d 1\n"
                                        "add.d.d\nadd.d.d\nadd.d.v\nret.v\nafter:\n" + arg(0) + "call.i " + twiceId +
                                        " 1\npush.e 3\nconv.i.v\ncall.i " + twiceId + " 1\nadd.v.v\nret.v", 0, "outer");
    VMBuffer* const block = Script_Get(int32_t(std::stoi(outer) - 100000))->GetCode()->words;
    auto* body = new CCode(-1, false);
    body->words = block;
    body->codeOffset = 4;
    body->name = "gml_Script_twice";
    auto* twice = new CScript("twice");
    twice->SetCode(body);
    EXPECT_EQ(std::to_string(100000 + Script_Add(twice)), twiceId);
    const std::string program = "push.l.v local.#100000\ncall.i " + outer + " 1\nret.v";
    for (const Operand& a : kOperands) {
        RValue va = a.make(), vb = Value_Real(0);
        EXPECT_EQ(Outcome(program, va, vb, false), Outcome(program, va, vb, true)) << a.name;
        Value_Release(va);
    }
    RValue va = Value_Real(2.5), vb = Value_Real(0);
    const std::string fast = Outcome(program, va, vb, false);
    EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real 17 flags 0 kind word 0");   // 8 + 9
    ASSERT_NE(block->shadow, nullptr);
    EXPECT_FALSE(VM_ShadowRunsWords(block, 4));
    EXPECT_EQ(VM_ShadowStackRoom(block->shadow, block->size), 40);   // a value and three doubles
    body->words = nullptr;   // the holder is outer's
    Script_Clear();
}

// Runs of code whose depth sits right at the room the loop makes, beyond what a block may ask
// for, or cannot be proven at all: both loops give the same result, and the side table shows
// which instructions the fast loop runs itself.
TEST_F(FastLoopTest, code_at_its_stack_room_or_without_one_gives_what_the_word_loop_gives)
{
    const auto literal = [](int items) {
        // An array literal's shape: every element pushed before the first is stored.
        std::string text;
        for (int i = 0; i < items; ++i) text += "push.e " + std::to_string(i % 7) + "\nconv.i.v\n";
        for (int i = 1; i < items; ++i) text += "add.v.v\n";
        return text + "ret.v";
    };
    struct Case {
        const char* name;
        std::string program;
        int32_t room;                  // 0 too when no depth is proven
        std::vector<int32_t> words;    // instruction starts the fast loop leaves to the word loop
                                       // ({-1}: every one)
        const char* result;
    };
    const int atCap = VM_SHADOW_STACK_CAP / 16;
    const Case cases[] = {
        // 4,096 values: four times the stack a run starts with; the room makes it grow first.
        {"exactly_the_cap", literal(atCap), VM_SHADOW_STACK_CAP, {}, nullptr},
        {"one_value_past_the_cap", literal(atCap + 1), 0, {-1}, nullptr},
        // Each pass of the loop leaves one more item: no depth holds for the loop's start.
        {"a_loop_that_grows_each_pass",
         "push.d 0\npop.v.d local.#100002\nloop:\npush.d 1\npush.l.v local.#100002\npush.e 1\nadd.i.v\n"
         "pop.v.v local.#100002\npush.l.v local.#100002\npush.d 3000\nset.d.v lt\nbt loop\npush.l.v local.#100002\nret.v",
         0, {-1}, "result real 3000 flags 0 kind word 0"},
        // Dead code that underflows: the rest runs in the fast loop.
        {"an_island_that_underflows", "push.d 2\nconv.d.v\nret.v\npopz.v\npopz.v\nexit.i", 16, {20, 24},
         "result real 2 flags 0 kind word 0"},
    };
    for (const Case& c : cases) {
        RValue a = Value_Real(1), b = Value_Real(2);
        const std::string fast = Outcome(c.program, a, b, false);
        EXPECT_EQ(fast, Outcome(c.program, a, b, true)) << c.name;
        EXPECT_EQ(fast.find("\nerror "), std::string::npos) << c.name << "\n" << fast;
        if (c.result) { EXPECT_EQ(fast.substr(0, fast.find('\n')), c.result) << c.name; }
        // The side table the fast loop made for the code.
        AsmResult code = Assemble(c.program);
        VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
        CCode object(-1, false);
        object.words = &buffer;
        object.name = "gml_Script_room";
        RValue result = Value_Real(0);
        ZLObjectBase* locals = VM_NewLocals(4);
        VM_Execute(&object, nullptr, nullptr, &result, locals, 0, nullptr, 0, nullptr);
        object.words = nullptr;
        ZLObject_Release(locals);
        Value_Release(result);
        ASSERT_NE(buffer.shadow, nullptr) << c.name;
        EXPECT_EQ(VM_ShadowStackRoom(buffer.shadow, buffer.size), c.room) << c.name;
        std::vector<int32_t> words, starts;
        const auto* bytes = reinterpret_cast<const uint8_t*>(code.words.data());
        for (int32_t pc = 0; pc < code.sizeBytes(); pc += VM_InstructionLength(VM_Read<uint32_t>(bytes + pc)))
        {
            starts.push_back(pc);
            if (VM_ShadowRunsWords(&buffer, pc)) words.push_back(pc);
        }
        EXPECT_EQ(words, c.words == std::vector<int32_t>{-1} ? starts : c.words) << c.name;
    }
    // The sums of the literals: 0 + 1 + ... + 6 repeated.
    RValue a = Value_Real(1);
    for (int items : {atCap, atCap + 1}) {
        double sum = 0;
        for (int i = 0; i < items; ++i) sum += i % 7;
        char expected[64];
        snprintf(expected, sizeof expected, "result real %.17g flags 0 kind word 0", sum);
        const std::string fast = Outcome(literal(items), a, a, false);
        EXPECT_EQ(fast.substr(0, fast.find('\n')), expected) << items;
    }
}

// A call's arguments are released once when the call returns, whatever their count and
// wherever a counted one stands among them: a text passed at each position of one to five
// arguments is held by its variable alone afterwards, and both loops agree on everything.
TEST_F(FastLoopTest, arguments_of_every_count_are_released_once_on_return_in_both_loops)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    // Returns through a plain ret.v and through an add fused with its ret.v.
    const std::string bodies[] = {"push.d 7\nconv.d.v\nret.v",
                                  ArgumentPush(0) + "pop.v.v local.#100000\npush.d 3\nconv.d.v\npush.d 4\nconv.d.v\nadd.v.v\nret.v"};
    for (const std::string& body : bodies) {
        const std::string id = AddScript(body, 1, "takes");
        for (int32_t count = 1; count <= 5; ++count) {
            for (int32_t at = 0; at < count; ++at) {
                std::string program;
                for (int32_t i = 0; i < count; ++i) program += i == at ? "push.l.v local.#100000\n" : "push.l.v local.#100001\n";
                program += "call.i " + id + " " + std::to_string(count) +
                           "\npop.v.v local.#100002\npush.l.v local.#100002\nret.v";
                for (const Operand& a : kOperands) {
                    RValue va = a.make(), vb = Value_Real(4);
                    const std::string fast = Outcome(program, va, vb, false);
                    EXPECT_EQ(fast, Outcome(program, va, vb, true)) << program << "\nwith " << a.name;
                    // (An unset text fails at its push, in the run's own code.)
                    if ((va.kind & KIND_MASK) != VALUE_UNSET) {
                        EXPECT_EQ(fast.substr(0, fast.find('\n')), "result real 7 flags 0 kind word 0") << program << a.name;
                    }
                    if ((va.kind & KIND_MASK) == VALUE_STRING) { EXPECT_EQ(va.str->refCount, 1) << program; }
                    Value_Release(va);
                }
            }
        }
    }
    Script_Clear();
}

TEST_F(FastLoopTest, text_appends_into_the_variable_they_extend_leave_every_other_holder_alone)
{
    // locals 0 and 1 (and self's 0 and 1) hold "ab" and "cd". A join stored back into the
    // variable its left text came from may extend that text in place; every other form must not
    // change any text that another variable holds.
    const std::string s = "push.l.v local.#100000\n", t = "push.l.v local.#100001\n";
    const std::string appendS = s + t + "add.v.v\npop.v.v local.#100000\n";
    const std::string ret = "push.l.v local.#100000\nret.v";
    const struct {
        std::string text;
        std::vector<std::string> expected;   // lines of the outcome
    } cases[] = {
        {appendS + appendS + appendS + ret, {"result string abcdcdcd", "slot 0 string abcdcdcd", "slot 1 string cd"}},
        {s + "pop.v.v local.#100003\n" + appendS + ret, {"result string abcd", "slot 3 string ab"}},
        {s + t + "add.v.v\npop.v.v local.#100002\n" + appendS + ret,
         {"result string abcd", "slot 2 string abcd", "slot 0 string abcd"}},
        {s + s + "add.v.v\npop.v.v local.#100000\n" + ret, {"result string abab"}},
        {t + s + "add.v.v\npop.v.v local.#100000\n" + ret, {"result string cdab", "slot 1 string cd"}},
        {"push.v self.#100000\npush.v self.#100001\nadd.v.v\npop.v.v self.#100000\n"
         "push.v self.#100000\npush.v self.#100000\nadd.v.v\npop.v.v self.#100000\npush.v self.#100000\nret.v",
         {"result string abcdabcd"}},
        // The stored value is dropped by a store into another variable before the append.
        {s + "pop.v.v local.#100003\n" + appendS + appendS + "push.l.v local.#100003\nret.v",
         {"result string ab", "slot 0 string abcdcd"}},
    };
    RValue a = Text("ab"), b = Text("cd");
    for (const auto& c : cases) {
        const std::string fast = Outcome(c.text, a, b, false);
        EXPECT_EQ(fast, Outcome(c.text, a, b, true)) << c.text;
        for (const std::string& line : c.expected) EXPECT_NE(fast.find(line + "\n"), std::string::npos) << line << "\n" << fast;
    }
    EXPECT_STREQ(a.str->text, "ab");
    EXPECT_STREQ(b.str->text, "cd");
    Value_Release(a);
    Value_Release(b);
}

TEST_F(FastLoopTest, a_text_built_by_appending_in_a_loop_keeps_one_record_with_spare_room)
{
    // s = s + "cd" 1,000 times: the text is right, held once, and its record has room beyond its
    // size (a fresh join would have none).
    AsmResult code = Assemble("push.d 0\npop.v.d local.#100002\nloop:\npush.l.v local.#100002\npush.d 1000\n"
                              "set.d.v lt\nbf done\npush.l.v local.#100000\npush.l.v local.#100001\nadd.v.v\n"
                              "pop.v.v local.#100000\npush.l.v local.#100002\npush.e 1\nadd.i.v\n"
                              "pop.v.v local.#100002\nb loop\ndone:\npush.e 0\nret.i");
    for (const bool wordLoop : {false, true}) {
        VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
        CCode object(-1, false);
        object.words = &buffer;
        object.name = "gml_Script_append";
        ZLObjectBase* locals = VM_NewLocals(4);
        locals->slots[0] = Text("ab");
        locals->slots[1] = Text("cd");
        g_VMDebuggerAttached = wordLoop;
        VM_Execute(&object, nullptr, nullptr, nullptr, locals, 0, nullptr, 0, nullptr);
        g_VMDebuggerAttached = false;
        object.words = nullptr;
        const RefCountedString* built = locals->slots[0].str;
        ASSERT_EQ(Value_Kind(locals->slots[0]), uint32_t(VALUE_STRING));
        std::string expected = "ab";
        for (int i = 0; i < 1000; ++i) expected += "cd";
        EXPECT_EQ(built->text, expected);
        EXPECT_EQ(built->size, 2002);
        EXPECT_EQ(built->refCount, 1);
        EXPECT_GT(built->capacity, built->size);
        EXPECT_LE(built->capacity, 2 * 2002);
        ZLObject_Release(locals);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FastLoopTest, local_array_elements_give_what_the_word_loop_gives)
{
    // local 2 becomes [9, 9, 9, 9] (row 0) through the general store; then element reads and
    // stores with local 0 (each operand kind) as the value or as the index's source, in range,
    // past the end, negative, into row 1, through a second holder, and on a slot without an array.
    const std::string make = "push.d 9\npop.v.d local.#100002\npush.l.v local.#100002\npush.i 3\npop.v.v local.#100002[]\n"
                             "push.l.v local.#100002\npush.i 3\npush.v local.#100002[]\npop.v.v local.#100002[]\n";
    const std::string make4 = "push.d 9\nconv.d.v\npush.i 3\npop.v.v local.#100002[]\n"
                              "push.d 9\nconv.d.v\npush.i 0\npop.v.v local.#100002[]\n";
    const std::string sum = "push.i 0\npush.v local.#100002[]\npush.i 1\npush.v local.#100002[]\nadd.v.v\n"
                            "push.i 3\npush.v local.#100002[]\nadd.v.v\nret.v";
    const std::string programs[] = {
        make4 + "push.l.v local.#100000\npush.i 1\npop.v.v local.#100002[]\n" + sum,
        make4 + "push.l.v local.#100000\npush.i 4\npop.v.v local.#100002[]\npush.i 4\npush.v local.#100002[]\nret.v",
        make4 + "push.l.v local.#100000\npush.i 32001\npop.v.v local.#100002[]\npush.i 32001\npush.v local.#100002[]\nret.v",
        make4 + "push.l.v local.#100000\npush.i -1\npop.v.v local.#100002[]\n" + sum,
        make4 + "push.i 7\npush.v local.#100002[]\nret.v",
        make4 + "push.i -2\npush.v local.#100002[]\nret.v",
        make4 + "push.i 32000\npush.v local.#100002[]\nret.v",
        make4 + "push.l.v local.#100000\nconv.v.i\npush.v local.#100002[]\nret.v",
        make4 + "push.d 5\nconv.d.v\npush.l.v local.#100000\nconv.v.i\npop.v.v local.#100002[]\n" + sum,
        // A second holder: the owner writes in place, the other holder gets its own copy.
        make4 + "push.l.v local.#100002\npop.v.v local.#100003\npush.l.v local.#100000\npush.i 0\n"
                "pop.v.v local.#100003[]\npush.i 0\npush.v local.#100003[]\npush.i 0\npush.v local.#100002[]\nadd.v.v\nret.v",
        make4 + "push.l.v local.#100002\npop.v.v local.#100003\npush.l.v local.#100000\npush.i 0\n"
                "pop.v.v local.#100002[]\npush.i 0\npush.v local.#100003[]\nret.v",
        // Local 0 itself indexed: an array only when the program made one.
        "push.i 0\npush.v local.#100000[]\nret.v",
        "push.l.v local.#100001\npush.i 0\npop.v.v local.#100000[]\npush.i 0\npush.v local.#100000[]\nret.v",
        make,
        // Computed indices (a local's int32 changed by a constant): the index comes from the stack.
        make4 + "push.l.v local.#100000\nconv.v.i\npush.i 1\nsub.i.i\npush.v local.#100002[]\nret.v",
        make4 + "push.d 5\nconv.d.v\npush.l.v local.#100000\nconv.v.i\npush.i 1\nsub.i.i\npop.v.v local.#100002[]\n" + sum,
    };
    int32_t compared = 0;
    for (const std::string& program : programs) {
        compared += CompareOverOperands(program);
    }
    RValue real = Value_Real(2.5), four = Value_Real(4);
    EXPECT_EQ(Outcome(programs[0], real, four, false).substr(0, 35), "result real 20.5 flags 0 kind word ");
    EXPECT_EQ(Outcome(programs[10], real, four, false).substr(0, 35), "result real 2.5 flags 0 kind word 0");
    EXPECT_TRUE(Uses(programs[0], VMX_PUSHK_LIDX));   // constant indices: the index is not pushed
    EXPECT_TRUE(Uses(programs[0], VMX_POPK_LIDX));
    EXPECT_TRUE(Uses(programs[7], VMX_PUSHL_LIDX));   // a local as the index: one entry for the three words
    EXPECT_TRUE(Uses(programs[8], VMX_POPL_LIDX));
    EXPECT_TRUE(Uses(programs[14], VMX_PUSH_LIDX));
    EXPECT_TRUE(Uses(programs[15], VMX_POP_LIDX));
    EXPECT_GT(compared, 100);
}

TEST_F(FastLoopTest, division_mod_and_global_stores_give_what_the_word_loop_gives)
{
    // local 0 takes every operand kind, local 1 a real, zero, an int32 or a string; globals 0 and
    // 1 start unset and as a real with flags.
    if (!g_GlobalObject) g_GlobalObject = ZLObject_New(8, VALUE_UNSET);
    const std::string programs[] = {
        "push.l.v local.#100000\npush.l.v local.#100001\ndiv.v.v\nret.v",
        "push.l.v local.#100000\npush.l.v local.#100001\nmod.v.v\nret.v",
        "push.l.v local.#100000\npush.e 3\ndiv.i.v\nret.v",
        "push.l.v local.#100000\npush.e -3\nmod.i.v\nret.v",
        "push.l.v local.#100000\npush.e 0\nmod.i.v\nret.v",
        "push.l.v local.#100000\npush.e 0\ndiv.i.v\nret.v",
        "push.l.v local.#100000\npop.v.v global.#100000\npush.g.v global.#100000\nret.v",
        "push.l.v local.#100000\npop.v.v global.#100001\npush.g.v global.#100001\nret.v",
        "push.l.v local.#100000\npop.v.v global.#100007\npush.l.v local.#100001\npop.v.v global.#100007\n"
        "push.g.v global.#100007\nret.v",
    };
    const RValue seconds[] = {Value_Real(4), Value_Real(0), Value_Real(-0.5), Value_Int32(3), Text("x")};
    int32_t compared = 0;
    for (const std::string& program : programs) {
        for (const Operand& a : kOperands) {
            for (const RValue& b : seconds) {
                std::string outcomes[2];
                for (const bool wordLoop : {false, true}) {
                    for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
                    for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i] = Value_Unset();
                    g_GlobalObject->slots[1] = Value_Real(1);
                    g_GlobalObject->slots[1].flags = 3;
                    RValue va = a.make();
                    outcomes[wordLoop] = Outcome(program, va, b, wordLoop);
                    for (int32_t i = 0; i < 2; ++i) outcomes[wordLoop] += "\nglobal " + Describe(g_GlobalObject->slots[i]);
                    Value_Release(va);
                }
                EXPECT_EQ(outcomes[0], outcomes[1]) << program << "\nwith " << a.name << ", " << Describe(b);
                ++compared;
            }
        }
    }
    for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
    RValue seven = Value_Real(7), two = Value_Real(2);
    EXPECT_EQ(Outcome(programs[1], seven, two, false).substr(0, 31), "result real 1 flags 0 kind word");
    EXPECT_EQ(Outcome(programs[2], seven, two, false).substr(0, 44), "result real 2.3333333333333335 flags 0 kind ");
    EXPECT_TRUE(Uses(programs[6], VMX_POPGLB));
    EXPECT_GT(compared, 300);
    RValue text = seconds[4];
    Value_Release(text);
}

TEST_F(FastLoopTest, a_text_extended_in_place_is_measured_again)
{
    // string_length keeps an ASCII text's length with its record; an append in place must drop it.
    AsmResult code = Assemble("push.l.v local.#100000\npush.l.v local.#100001\nadd.v.v\npop.v.v local.#100000\n"
                              "push.e 0\nret.i");
    ZLObjectBase* locals = VM_NewLocals(2);
    locals->slots[0] = Text("ab");
    const struct { const char* appended; double length; } steps[] = {{"cd", 4}, {"\xC3\xA9", 5}, {"ef", 7}};
    for (const auto& step : steps) {
        RValue length = Value_Real(0);
        F_StringLength(length, nullptr, nullptr, 1, &locals->slots[0]);
        Value_Release(locals->slots[1]);
        locals->slots[1] = Text(step.appended);
        VMBuffer buffer(code.words.data(), code.sizeBytes(), false);
        CCode object(-1, false);
        object.words = &buffer;
        object.name = "gml_Script_append";
        const RefCountedString* before = locals->slots[0].str;
        VM_Execute(&object, nullptr, nullptr, nullptr, locals, 0, nullptr, 0, nullptr);
        object.words = nullptr;
        EXPECT_EQ(locals->slots[0].str, before);   // extended in place
        F_StringLength(length, nullptr, nullptr, 1, &locals->slots[0]);
        EXPECT_EQ(length.real, step.length) << step.appended;
    }
    ZLObject_Release(locals);
}

// The same programs with the array held by a local, by self or by a global: `S` in the text names
// the scope's array variable (`S2`, `S3`), `H2` a whole-variable read of slot 2 of that scope.
std::string InScope(std::string text, const char* scope)
{
    const std::string holder = std::string(scope) == "local" ? "push.l.v local" : std::string(scope) == "global" ? "push.g.v global" : "push.v self";
    for (std::string::size_type at; (at = text.find("H2")) != std::string::npos;) text.replace(at, 2, holder + ".#100002");
    for (const char* n : {"2", "3"}) {
        const std::string key = std::string("S") + n;
        for (std::string::size_type at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, 2, std::string(scope) + ".#10000" + n);
    }
    return text;
}

int32_t FastLoopTest::CompareInEveryScope(const std::string& shape)
{
    if (!g_GlobalObject) g_GlobalObject = ZLObject_New(8, VALUE_UNSET);
    int32_t compared = 0;
    for (const char* scope : {"local", "self", "global"}) {
        const std::string program = InScope(shape, scope);
        // (the fast loop runs the code itself only where the stack pass proves it)
        AsmResult code = Assemble(program);
        int32_t room = 0;
        std::vector<uint8_t> reached;
        EXPECT_TRUE(VM_CodeStackBound(reinterpret_cast<const uint8_t*>(code.words.data()), code.sizeBytes(), room, reached))
            << program;
        for (const Operand& a : kOperands) {
            std::string outcomes[2];
            for (const bool wordLoop : {false, true}) {
                for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
                for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i] = Value_Unset();
                RValue va = a.make(), vb = Value_Real(4);
                outcomes[wordLoop] = Outcome(program, va, vb, wordLoop);
                for (int32_t i = 0; i < 4; ++i) outcomes[wordLoop] += "\nglobal " + Describe(g_GlobalObject->slots[i]);
                Value_Release(va);
                Value_Release(vb);
            }
            EXPECT_EQ(outcomes[0], outcomes[1]) << program << "\nwith " << a.name;
            ++compared;
        }
    }
    return compared;
}

TEST_F(FastLoopTest, array_elements_of_self_and_globals_and_appends_give_what_the_word_loop_gives)
{
    // Slot 2 of the scope becomes [9, 0, 0, 9] through the general store; then reads and stores
    // with local 0 (each operand kind) as the value or as the index's source; appends one past
    // the end in a loop (the row's block grows several times), into a new row, past the end by
    // more than one, and with a second holder taking the array half-way and then storing through
    // it (copy-on-write); reads past the end give the error with the row's length.
    if (!g_GlobalObject) g_GlobalObject = ZLObject_New(8, VALUE_UNSET);
    const std::string make4 = "push.d 9\nconv.d.v\npush.i 3\npop.v.v S2[]\npush.d 9\nconv.d.v\npush.i 0\npop.v.v S2[]\n";
    const std::string sum = "push.i 0\npush.v S2[]\npush.i 1\npush.v S2[]\nadd.v.v\npush.i 3\npush.v S2[]\nadd.v.v\nret.v";
    // for (n = 4; n < 40; n++) S2[row * 32000 + n] = local 0 (or n); then the sum of its row.
    const auto appends = [](const char* row, const char* value, const std::string& between) {
        return std::string("push.d 4\npop.v.d local.#100001\nloop:\npush.l.v local.#100001\npush.d 40\nset.d.v lt\nbf done\n") +
               value + "push.l.v local.#100001\nconv.v.i\npush.i " + row + "\nadd.i.i\npop.v.v S2[]\n" + between +
               "push.l.v local.#100001\npush.e 1\nadd.i.v\npop.v.v local.#100001\nb loop\ndone:\n";
    };
    const std::string readRow = "push.d 0\npop.v.d local.#100003\npush.d 0\npop.v.d local.#100001\nsum:\n"
                                "push.l.v local.#100003\npush.d 41\nset.d.v lt\nbf summed\npush.l.v local.#100001\n"
                                "push.l.v local.#100003\nconv.v.i\npush.v S2[]\nadd.v.v\npop.v.v local.#100001\n"
                                "push.l.v local.#100003\npush.e 1\nadd.i.v\npop.v.v local.#100003\nb sum\nsummed:\n"
                                "push.l.v local.#100001\nret.v";
    const std::string half = "push.l.v local.#100001\npush.d 20\nset.d.v eq\nbf on\nH2\npop.v.v S3\non:\n";
    // Then element 40 stored through the second holder, which is not the owner: it gets its own
    // copy, one longer; the owner's array keeps 40.
    const std::string storeThroughCopy = "push.d 7\nconv.d.v\npush.i 40\npop.v.v S3[]\n";
    const std::string programs[] = {
        make4 + "push.l.v local.#100000\npush.i 1\npop.v.v S2[]\n" + sum,
        make4 + "push.l.v local.#100000\npush.i 4\npop.v.v S2[]\npush.i 4\npush.v S2[]\nret.v",
        make4 + "push.l.v local.#100000\npush.i 5\npop.v.v S2[]\npush.i 4\npush.v S2[]\nret.v",
        make4 + "push.l.v local.#100000\npush.i 32001\npop.v.v S2[]\npush.i 32001\npush.v S2[]\nret.v",
        make4 + "push.l.v local.#100000\npush.i -1\npop.v.v S2[]\n" + sum,
        make4 + "push.i 7\npush.v S2[]\nret.v",
        make4 + "push.l.v local.#100000\nconv.v.i\npush.v S2[]\nret.v",
        make4 + "push.d 5\nconv.d.v\npush.l.v local.#100000\nconv.v.i\npop.v.v S2[]\n" + sum,
        make4 + "H2\npop.v.v S3\npush.l.v local.#100000\npush.i 0\npop.v.v S3[]\npush.i 0\npush.v S3[]\n"
                "push.i 0\npush.v S2[]\nadd.v.v\nret.v",
        make4 + appends("0", "push.l.v local.#100000\n", "") + readRow,
        make4 + appends("0", "push.l.v local.#100001\n", "") + readRow,
        make4 + appends("32000", "push.l.v local.#100000\n", "") + "push.i 32039\npush.v S2[]\npush.i 32040\npush.v S2[]\nret.v",
        make4 + appends("0", "push.l.v local.#100001\n", half) + storeThroughCopy + "push.i 40\npush.v S2[]\nret.v",
        "push.i 0\npush.v S2[]\nret.v",
        make4 + "push.l.v local.#100000\nconv.v.i\npush.i 1\nsub.i.i\npush.v S2[]\nret.v",
    };
    int32_t compared = 0;
    for (const std::string& shape : programs) compared += CompareInEveryScope(shape);
    // Each scope's forms: the index from the stack, from a local, and a constant index.
    const struct { const char* scope; VMShadowOp push, pop, pushK, popK, pushL, popL; } forms[] = {
        {"local", VMX_PUSH_LIDX, VMX_POP_LIDX, VMX_PUSHK_LIDX, VMX_POPK_LIDX, VMX_PUSHL_LIDX, VMX_POPL_LIDX},
        {"self", VMX_PUSH_SIDX, VMX_POP_SIDX, VMX_PUSHK_SIDX, VMX_POPK_SIDX, VMX_PUSHL_SIDX, VMX_POPL_SIDX},
        {"global", VMX_PUSH_GIDX, VMX_POP_GIDX, VMX_PUSHK_GIDX, VMX_POPK_GIDX, VMX_PUSHL_GIDX, VMX_POPL_GIDX},
    };
    for (const auto& form : forms) {
        EXPECT_TRUE(Uses(InScope(programs[6], form.scope), form.pushL)) << form.scope;
        EXPECT_TRUE(Uses(InScope(programs[7], form.scope), form.popL)) << form.scope;
        EXPECT_TRUE(Uses(InScope(programs[14], form.scope), form.push)) << form.scope;
        EXPECT_TRUE(Uses(InScope(programs[9], form.scope), form.pop)) << form.scope;
        EXPECT_TRUE(Uses(InScope(programs[0], form.scope), form.pushK)) << form.scope;
        EXPECT_TRUE(Uses(InScope(programs[0], form.scope), form.popK)) << form.scope;
        // A negative constant is left to the two instructions (the store reports it).
        EXPECT_FALSE(Uses(InScope("push.d 1\nconv.d.v\npush.i -1\npop.v.v S2[]\npush.e 0\nret.i", form.scope), form.popK))
            << form.scope;
    }
    EXPECT_TRUE(Uses(InScope(programs[9], "self"), VMX_PUSHLOC_INT));   // a local counter read as an index
    // Self's variables read by slot number: every kind of value, and a slot self does not have.
    // Stores into them: over every kind (self's slot 0 holds local 0's kind), into a slot without
    // a value, and a slot self does not have.
    for (const char* program : {"push.v self.#100000\npush.v self.#100001\nadd.v.v\nret.v", "push.v self.#100009\nret.v",
                                "push.l.v local.#100001\npop.v.v self.#100000\npush.v self.#100000\nret.v",
                                "push.l.v local.#100000\npop.v.v self.#100001\npush.l.v local.#100000\n"
                                "pop.v.v self.#100003\npush.v self.#100003\nret.v",
                                "push.l.v local.#100000\npop.v.v self.#100009\npush.v self.#100001\nret.v"}) {
        EXPECT_TRUE(Uses(program, VMX_PUSHSELF)) << program;
        EXPECT_EQ(Uses(program, VMX_POPSELF), std::string(program).find("pop.v.v self") != std::string::npos) << program;
        compared += CompareOverOperands(program);
    }
    // The end of a with body steps inline; leaving it early does not.
    const std::string with = "push.e 3\npushenv end\nbody:\npopenv exit\nend:\npopenv body\npush.e 0\nret.i";
    EXPECT_EQ(OpAt(with, 8), VMX_SLOW);
    EXPECT_EQ(OpAt(with, 12), VMX_POPENV);
    // Counters that do not fit an int32 (or are no number) clamp as conv.v.i does.
    for (const double index : {3.99, -0.5, -1.0, std::nan(""), 1e10, -1e10, 2147483647.5, -2147483648.75}) {
        RValue va = Value_Real(index), vb = Value_Real(4);
        const std::string program = InScope(programs[6], "local");
        EXPECT_EQ(Outcome(program, va, vb, false), Outcome(program, va, vb, true)) << index;
        ++compared;
    }
    for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
    for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i] = Value_Unset();
    // The values themselves: 9 + 9 + 4..39 summed into local 1, then the read of index 40 fails
    // with the row's length (40), which ends the run.
    RValue zero = Value_Real(0), four = Value_Real(4);
    const std::string summed = Outcome(InScope(programs[10], "self"), zero, four, false);
    EXPECT_NE(summed.find("\nslot 1 real 792 flags 0"), std::string::npos) << summed;
    EXPECT_NE(summed.find("Index [0,40] out of range [1,40]"), std::string::npos) << summed;
    // The holder that took the array half-way shares the owner's later appends (the owner
    // writes in place); its own store copies: element 40 is its alone.
    const std::string copied = Outcome(InScope(programs[12], "global"), zero, four, false);
    EXPECT_NE(copied.find("Index [0,40] out of range [1,40]"), std::string::npos) << copied;
    const std::string read = Outcome(InScope(make4 + appends("0", "push.l.v local.#100001\n", half) + storeThroughCopy +
                                                 "push.i 40\npush.v S3[]\npush.i 39\npush.v S3[]\nadd.v.v\n"
                                                 "push.i 39\npush.v S2[]\nadd.v.v\nret.v",
                                             "local"),
                                     zero, four, false);
    EXPECT_EQ(read.substr(0, 25), "result real 85 flags 0 ki") << read;
    for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
    for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i] = Value_Unset();
    EXPECT_GT(compared, 300);
}

TEST_F(FastLoopTest, elements_indexed_by_a_local_and_paired_local_pushes_give_what_the_word_loop_gives)
{
    // S2 becomes [9, 0, 0, 9]; local 0 takes every operand kind, local 1 is 4.
    const std::string make4 = "push.d 9\nconv.d.v\npush.i 3\npop.v.v S2[]\npush.d 9\nconv.d.v\npush.i 0\npop.v.v S2[]\n";
    const std::string sum = "push.i 0\npush.v S2[]\npush.i 1\npush.v S2[]\nadd.v.v\npush.i 3\npush.v S2[]\nadd.v.v\nret.v";
    const std::string indexed[] = {
        // Branches onto the conversion and onto the element word of push.l.v; conv.v.i; element.
        make4 + "push.d 3\nconv.d.v\nb mid\npush.l.v local.#100000\nmid:\nconv.v.i\npush.v S2[]\nret.v",
        make4 + "push.i 3\nb at\npush.l.v local.#100000\nconv.v.i\nat:\npush.v S2[]\nret.v",
        make4 + "push.l.v local.#100001\npush.d 1\nconv.d.v\nb mid\npush.l.v local.#100000\nmid:\nconv.v.i\npop.v.v S2[]\n" + sum,
        make4 + "push.l.v local.#100000\npush.i 2\nb at\npush.l.v local.#100001\nconv.v.i\nat:\npop.v.v S2[]\n" + sum,
        // A loop entered at the element word, then through the whole form: s += S2[k] for k < 4.
        make4 + "push.d 0\npop.v.d local.#100003\npush.i 0\nb at\nloop:\npush.l.v local.#100003\nconv.v.i\nat:\n"
                "push.v S2[]\npush.l.v local.#100001\nadd.v.v\npop.v.v local.#100001\npush.l.v local.#100003\npush.e 1\n"
                "add.i.v\npop.v.v local.#100003\npush.l.v local.#100003\npush.d 4\nset.d.v lt\nbt loop\n"
                "push.l.v local.#100001\nret.v",
        // The index local is local 0 (every kind; errors at the push, the conversion or the element).
        make4 + "push.l.v local.#100001\npush.l.v local.#100000\nconv.v.i\npop.v.v S2[]\n" + sum,
        // The local pushed first is local 0 (every kind), the index local 3: unset, then 1 and 3 in
        // range, 6 and 7 outside (the element word fails or stores through the whole handler after
        // the first push).
        make4 + "push.l.v local.#100000\npush.l.v local.#100003\nconv.v.i\npop.v.v S2[]\n" + sum,
        make4 + "push.d 1\npop.v.d local.#100003\npush.l.v local.#100000\npush.l.v local.#100003\nconv.v.i\npop.v.v S2[]\n" + sum,
        make4 + "push.d 3\npop.v.d local.#100003\npush.l.v local.#100000\npush.l.v local.#100003\nconv.v.i\npush.v S2[]\n"
                "add.v.v\nret.v",
        make4 + "push.d 6\npop.v.d local.#100003\npush.l.v local.#100000\npush.l.v local.#100003\nconv.v.i\npop.v.v S2[]\n" + sum,
        make4 + "push.d 7\npop.v.d local.#100003\npush.l.v local.#100001\npush.l.v local.#100003\nconv.v.i\npush.v S2[]\n"
                "add.v.v\nret.v",
        // A branch onto the second push.
        make4 + "push.d 1\nconv.d.v\nb second\npush.l.v local.#100001\nsecond:\npush.l.v local.#100000\nconv.v.i\n"
                "pop.v.v S2[]\n" + sum,
    };
    int32_t compared = 0;
    for (const std::string& shape : indexed) compared += CompareInEveryScope(shape);
    RValue real = Value_Real(2.5), four = Value_Real(4);
    const std::string loop = Outcome(InScope(indexed[4], "self"), real, four, false);
    EXPECT_EQ(loop.substr(0, 33), "result real 22 flags 0 kind word ") << loop;   // 4 + 9 + 0 + 0 + 9
    EXPECT_TRUE(Uses(InScope(indexed[4], "global"), VMX_PUSHL_GIDX));
    EXPECT_EQ(OpAt(InScope(indexed[5], "local"), 72), VMX_POPL_LIDX);
    // With the local pushed before it: one entry for the four words, per scope and direction.
    const struct { const char* scope; VMShadowOp push, pop; } both[] = {
        {"local", VMX_PUSHLL_LIDX, VMX_POPLL_LIDX}, {"self", VMX_PUSHLL_SIDX, VMX_POPLL_SIDX},
        {"global", VMX_PUSHLL_GIDX, VMX_POPLL_GIDX}};
    for (const auto& form : both) {
        EXPECT_EQ(OpAt(InScope(indexed[5], form.scope), 64), form.pop) << form.scope;
        EXPECT_EQ(OpAt(InScope(indexed[8], form.scope), 84), form.push) << form.scope;
    }
    const std::string stored = Outcome(InScope(indexed[7], "local"), real, four, false);
    EXPECT_EQ(stored.substr(0, 33), "result real 20.5 flags 0 kind wor") << stored;   // 9 + 2.5 + 9: element 1 became local 0

    // Two locals pushed by one entry, alone or with the add, sub or mul of the two: either may
    // fail (the second at its own offset, the operation at its own), a slot past the locals, a
    // branch onto the second or onto the operation; and where the second starts a sequence or is
    // read as an index, the pair is not taken, nor the operation where a sequence starts there.
    // (The first three branch to their ret.v, which keeps the sub from starting a return's sequence.)
    const struct { const char* text; VMShadowOp first; } pairs[] = {
        {"push.l.v local.#100000\npush.l.v local.#100001\nsub.v.v\nb out\nout:\nret.v", VMX_LOCALS_OP_S},
        {"push.l.v local.#100001\npush.l.v local.#100000\nsub.v.v\nb out\nout:\nret.v", VMX_LOCALS_OP_S},
        {"push.l.v local.#100001\npush.l.v local.#100009\nsub.v.v\nb out\nout:\nret.v", VMX_LOCALS_OP_S},
        {"push.l.v local.#100000\npush.l.v local.#100001\nmul.v.v\npush.l.v local.#100000\nadd.v.v\nret.v",
         VMX_LOCALS_OP_M},
        {"push.l.v local.#100001\npush.l.v local.#100000\nadd.v.v\npush.e 3\nmul.i.v\nret.v", VMX_LOCALS_OP_A},
        {"push.l.v local.#100001\npush.l.v local.#100001\nb second\npush.l.v local.#100001\nsecond:\n"
         "push.l.v local.#100000\nmul.v.v\nadd.v.v\nret.v",
         VMX_PUSHLOC2},
        {"push.l.v local.#100000\npush.l.v local.#100001\nb op\npush.l.v local.#100001\npush.l.v local.#100000\nop:\n"
         "mul.v.v\nret.v",
         VMX_PUSHLOC2},
        {"push.l.v local.#100000\npush.l.v local.#100001\npush.l.v local.#100000\nadd.v.v\nsub.v.v\nret.v", VMX_PUSHLOC2},
        {"push.l.v local.#100000\npush.l.v local.#100001\nadd.v.v\nret.v", VMX_PUSHLOC2},
        {"push.l.v local.#100000\npush.l.v local.#100001\nsub.v.v\nret.v", VMX_PUSHLOC2},
        {"push.l.v local.#100000\npush.l.v local.#100001\nsub.v.v\npop.v.v local.#100002\npush.l.v local.#100002\nret.v",
         VMX_PUSHLOC2},
        {"push.l.v local.#100000\npush.l.v local.#100001\nadd.i.v\nret.v", VMX_PUSHLOC2},
    };
    for (const auto& program : pairs) {
        EXPECT_EQ(OpAt(program.text, 0), program.first) << program.text;
        compared += CompareOverOperands(program.text);
    }
    EXPECT_EQ(Outcome(pairs[0].text, real, four, false).substr(0, 35), "result real -1.5 flags 0 kind word ");
    const std::string unsetSecond = Outcome(pairs[1].text, Value_Unset(), four, false);
    EXPECT_NE(unsetSecond.find("not set before reading it. @8\n"), std::string::npos) << unsetSecond;
    // The result keeps the first local's flags word, as the operation on the stack leaves it.
    RValue flagged = Value_Real(3);
    flagged.flags = 0x7;
    const std::string keptFlags = Outcome(pairs[3].text, flagged, four, false);
    EXPECT_EQ(keptFlags.substr(0, 31), "result real 15 flags 7 kind wor") << keptFlags;
    EXPECT_EQ(keptFlags, Outcome(pairs[3].text, flagged, four, true));
    EXPECT_EQ(OpAt(pairs[7].text, 8), VMX_LOCALS_OP_A);   // a run of three: the second and third pair up
    EXPECT_EQ(OpAt(pairs[5].text, 20), VMX_LOCALS_OP_M);  // (before the branch target)
    EXPECT_NE(OpAt(InScope(indexed[5], "local"), 64), VMX_PUSHLOC2);
    EXPECT_NE(OpAt("push.l.v local.#100001\npush.l.v local.#100000\npush.e 1\nadd.i.v\npop.v.v local.#100000\nret.v", 0),
              VMX_PUSHLOC2);
    Value_Release(real);
    Value_Release(four);
    EXPECT_GT(compared, 200);
}

// Division and mod of a value by an int32 constant, the value on top compared with a constant
// (as pushed or made a value first) and the branch after it, and globals as the variable of the
// variable-and-constant sequences: both loops give the same results, errors at the same offsets,
// every slot and the globals, over every operand kind and the reals fmod and the comparison
// treat specially.
TEST_F(FastLoopTest, constant_divisions_comparisons_of_results_and_global_sequences_give_what_the_word_loop_gives)
{
    if (!g_GlobalObject) g_GlobalObject = ZLObject_New(8, VALUE_UNSET);
    // Globals 0 and 1 hold b and a (the others unset: a sequence reading the locals' slot instead
    // would see another value); the outcome lists them.
    const auto outcome = [this](const std::string& program, const RValue& a, const RValue& b, bool wordLoop) {
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i] = Value_Unset();
        Value_Assign(g_GlobalObject->slots[0], b);
        Value_Assign(g_GlobalObject->slots[1], a);
        std::string out = Outcome(program, a, b, wordLoop);
        for (int32_t i = 0; i < 3; ++i) out += "\nglobal " + Describe(g_GlobalObject->slots[i]);
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) Value_Release(g_GlobalObject->slots[i]);
        for (int32_t i = 0; i < g_GlobalObject->slotCount; ++i) g_GlobalObject->slots[i] = Value_Unset();
        return out;
    };
    std::vector<RValue> firsts;
    for (const Operand& a : kOperands) firsts.push_back(a.make());
    for (const double d : {-6.0, 6.0, -0.0, 7.5, -7.5, 1e-300, 9007199254740994.0, double(INFINITY), double(NAN),
                           -2147483648.0, 2147483647.0, 2147483648.0, -2147483649.0, -2147483648.5})
        firsts.push_back(Value_Real(d));
    std::vector<RValue> seconds = {Value_Real(4), Value_Real(3), Value_Real(0), Value_Real(-2.5), Value_Int32(3), Text("x")};
    struct Case {
        VMShadowOp uses;   // VMX_COUNT: no sequence of this test's forms
        std::string text;
    };
    std::vector<Case> cases;
    for (const char* k : {"push.e 2", "push.e -3", "push.i 16", "push.e -1", "push.i -2147483648", "push.e 0", "push.i 0"}) {
        const bool zero = std::string(k).back() == '0';
        for (const char* op : {"mod", "div"}) {
            const bool div = std::string(op) == "div";
            const VMShadowOp form = div ? VMX_F_KOP_V_DIV : zero ? VMX_COUNT : VMX_F_KOP_V_MOD;
            cases.push_back({div ? VMX_F_KOP_RET_DIV : zero ? VMX_COUNT : VMX_F_KOP_RET_MOD,
                             std::string("push.l.v local.#100000\n") + k + "\n" + op + ".i.v\nret.v"});
            cases.push_back({form, std::string("push.l.v local.#100001\npush.l.v local.#100000\nsub.v.v\n") + k + "\n" + op +
                                       ".i.v\npop.v.v local.#100002\npush.l.v local.#100002\nret.v"});
        }
    }
    const size_t firstCompare = cases.size();
    const char* const constants[][2] = {{"push.e 0", "i"}, {"push.i 1", "i"}, {"push.d 1.5", "d"}, {"push.d 0\nconv.d.v", "v"},
                                        {"push.e 2\nconv.i.v", "v"}, {"push.i -1\nconv.i.v", "v"}};
    for (const auto& k : constants) {
        for (const char* cmp : {"lt", "le", "eq", "ne", "ge", "gt"}) {
            for (const char* branch : {"bf", "bt"}) {
                cases.push_back({VMX_F_KCMPBR, std::string("push.l.v local.#100000\npush.l.v local.#100001\nmod.v.v\n") + k[0] +
                                                   "\nset." + k[1] + ".v " + cmp + "\n" + branch +
                                                   " no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v"});
            }
        }
    }
    // A branch onto the comparison, and onto the conversion of the constant.
    cases.push_back({VMX_F_KCMPBR, "push.l.v local.#100000\npush.e 1\nb on\npush.l.v local.#100001\npush.e 2\non:\nset.i.v le\n"
                                   "bt no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v"});
    cases.push_back({VMX_F_KCMPBR, "push.l.v local.#100000\npush.d 2\nb on\npush.l.v local.#100001\npush.d 2\non:\nconv.d.v\n"
                                   "set.v.v lt\nbf no\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v"});
    // Globals read by the variable-and-constant sequences (a global past the slots fails).
    const std::string ret = "\npush.d 1\nconv.d.v\nret.v\nno:\npush.d 0\nconv.d.v\nret.v";
    cases.push_back({VMX_F_CMPBR, "push.g.v global.#100000\npush.d 2.5\nset.d.v ge\nbf no" + ret});
    cases.push_back({VMX_F_CMPBR, "push.g.v global.#100000\npush.e 4\nset.i.v lt\nbt no" + ret});
    cases.push_back({VMX_F_CMPBR, "push.g.v global.#100020\npush.e 4\nset.i.v lt\nbt no" + ret});
    cases.push_back({VMX_F_VARK, "push.g.v global.#100000\npush.e 3\nsub.i.v\nret.v"});
    cases.push_back({VMX_F_VARK_POP, "push.g.v global.#100001\npush.d 0.5\nmul.d.v\npop.v.v local.#100002\npush.l.v local.#100002\nret.v"});
    cases.push_back({VMX_F_VARK_OP, "push.l.v local.#100001\npush.g.v global.#100000\npush.e 2\nmul.i.v\nsub.v.v\nret.v"});
    // The loop of global code: i from b to 30, s (from a) += i div 3 when i mod 3 == 0, else s -= 1.
    const std::string globalLoop = R"(
    loop:
        push.g.v global.#100000
        push.d 30
        set.d.v lt
        bf done
        push.g.v global.#100000
        push.e 3
        mod.i.v
        push.e 0
        set.i.v eq
        bf other
        push.g.v global.#100001
        push.g.v global.#100000
        push.e 3
        div.i.v
        add.v.v
        pop.v.v global.#100001
        b next
    other:
        push.g.v global.#100001
        push.e 1
        sub.i.v
        pop.v.v global.#100001
    next:
        push.g.v global.#100000
        push.e 1
        add.i.v
        pop.v.v global.#100000
        b loop
    done:
        push.g.v global.#100001
        ret.v
    )";
    cases.push_back({VMX_F_KCMPBR, globalLoop});
    int32_t compared = 0;
    for (const Case& c : cases) {
        if (c.uses != VMX_COUNT) EXPECT_TRUE(Uses(c.text, c.uses)) << c.text;
        else EXPECT_FALSE(Uses(c.text, VMX_F_KOP_V_MOD) || Uses(c.text, VMX_F_KOP_RET_MOD)) << c.text;
        for (const RValue& a : firsts) {
            for (const RValue& b : seconds) {
                EXPECT_EQ(outcome(c.text, a, b, false), outcome(c.text, a, b, true)) << c.text << "\nwith " << Describe(a)
                                                                                      << ", " << Describe(b);
                ++compared;
            }
        }
    }
    EXPECT_TRUE(Uses(globalLoop, VMX_F_KOP_V_MOD));
    EXPECT_TRUE(Uses(globalLoop, VMX_F_KOP_V_DIV));
    EXPECT_TRUE(Uses(globalLoop, VMX_F_CMPBR));
    // Exact values: fmod keeps the dividend's sign (-6 mod 3 is -0), 0 + 1 + ... + 9 - 20 + 4.
    const RValue zero = Value_Real(0), four = Value_Real(4), minusSix = Value_Real(-6), nine = Value_Real(9), ten = Value_Real(10);
    EXPECT_EQ(outcome(cases[0].text, minusSix, four, false).substr(0, 22), "result real -0 flags 0");
    EXPECT_EQ(outcome(cases[6].text, minusSix, four, false).substr(0, 21), "result real 2 flags 0");
    EXPECT_EQ(outcome(globalLoop, four, zero, false).substr(0, 22), "result real 29 flags 0");
    const std::string& predicate = cases[firstCompare + 4].text;   // mod, push.e 0, eq, bf
    ASSERT_NE(predicate.find("push.e 0\nset.i.v eq\nbf"), std::string::npos) << predicate;
    EXPECT_EQ(outcome(predicate, nine, Value_Real(3), false).substr(0, 20), "result real 1 flags ");
    EXPECT_EQ(outcome(predicate, ten, Value_Real(3), false).substr(0, 20), "result real 0 flags ");
    // A text fails at the operation's own word: the mod (@12) and the sub of the global (@12).
    RValue text = Text("ab");
    const std::string failed = outcome(cases[0].text, text, four, false);
    EXPECT_NE(failed.find("@12\n"), std::string::npos) << failed;
    const std::string globalFailed = outcome(cases[cases.size() - 4].text, four, text, false);
    EXPECT_EQ(outcome(cases[cases.size() - 4].text, text, four, false).substr(0, 20), "result real 1 flags ");
    EXPECT_NE(globalFailed.find("@12\n"), std::string::npos) << globalFailed;
    Value_Release(text);
    for (RValue& v : firsts) Value_Release(v);
    for (RValue& v : seconds) Value_Release(v);
    EXPECT_GT(compared, 1000);
}

} // namespace

namespace {

// The words compiled code emits for the index of a[i, j] with i and j read from locals.
std::string GridIndex(int i, int j)
{
    return "push.l.v local.#10000" + std::to_string(i) + "\nconv.v.i\npush.i 32000\nmul.i.i\npush.l.v local.#10000" +
           std::to_string(j) + "\nconv.v.i\nadd.i.i\n";
}
std::string SetLocal3(const char* value) { return std::string("push.d ") + value + "\npop.v.d local.#100003\n"; }

} // namespace

TEST_F(FastLoopTest, two_dimensional_elements_indexed_by_locals_give_what_the_word_loop_gives)
{
    // S2 becomes a grid with [0, 0] = 5, [1, 2] = 9 and [2, 4] = 11 through the general store;
    // local 0 takes every operand kind, local 1 is 4.
    const std::string grid = "push.d 5\nconv.d.v\npush.i 0\npop.v.v S2[]\npush.d 9\nconv.d.v\npush.i 32002\npop.v.v S2[]\n"
                             "push.d 11\nconv.d.v\npush.i 64004\npop.v.v S2[]\n";
    const std::string sum = "push.i 0\npush.v S2[]\npush.i 32002\npush.v S2[]\nadd.v.v\npush.i 64004\npush.v S2[]\nadd.v.v\n"
                            "push.i 64001\npush.v S2[]\nadd.v.v\nret.v";
    const std::string read = "push.v S2[]\nret.v";
    // for (i = 0; i < 3; i++) for (j = 0; j < 3; j++) S2[i, j] = i * j; then local 0 += S2[i, j] over
    // the same grid (i in local 3, j in local 1).
    const auto loops = [](const std::string& body, const std::string& l) {
        return SetLocal3("0") + l + "i:\npush.l.v local.#100003\npush.d 3\nset.d.v lt\nbf " + l +
               "d\npush.d 0\npop.v.d local.#100001\n" + l + "j:\npush.l.v local.#100001\npush.d 3\nset.d.v lt\nbf " + l +
               "n\n" + body + "push.l.v local.#100001\npush.e 1\nadd.i.v\npop.v.v local.#100001\nb " + l + "j\n" + l +
               "n:\npush.l.v local.#100003\npush.e 1\nadd.i.v\npop.v.v local.#100003\nb " + l + "i\n" + l + "d:\n";
    };
    const std::string programs[] = {
        // Both indices in range: row from local 3, column from local 1; then the row from local 0.
        grid + SetLocal3("2") + GridIndex(3, 1) + read,
        grid + GridIndex(0, 1) + read,
        // The column from local 0 (2.5 is [1, 2]; the others fail or miss at the conversion or
        // the element).
        grid + SetLocal3("1") + GridIndex(3, 0) + read,
        // Stores: into a row at local 0, one past a row's end, far past it, into a new row.
        grid + "push.l.v local.#100001\n" + SetLocal3("1") + GridIndex(0, 3) + "pop.v.v S2[]\n" + sum,
        grid + "push.l.v local.#100000\n" + SetLocal3("2") + "push.d 5\npop.v.d local.#100001\n" + GridIndex(3, 1) +
            "pop.v.v S2[]\npush.i 64005\npush.v S2[]\nret.v",
        grid + "push.l.v local.#100000\n" + SetLocal3("1") + "push.d 9\npop.v.d local.#100001\n" + GridIndex(3, 1) +
            "pop.v.v S2[]\n" + sum,
        grid + "push.l.v local.#100000\n" + SetLocal3("3") + "push.d 1\npop.v.d local.#100001\n" + GridIndex(3, 1) +
            "pop.v.v S2[]\npush.i 96001\npush.v S2[]\nret.v",
        // A column of 32000 or more is the next rows' (32002 is [1, 2]); a row whose packed index
        // leaves int32; a negative column; a row past the grid.
        grid + SetLocal3("0") + "push.d 32002\npop.v.d local.#100001\n" + GridIndex(3, 1) + read,
        grid + SetLocal3("70000") + GridIndex(3, 1) + read,
        grid + SetLocal3("67108") + "push.d 31999\npop.v.d local.#100001\n" + GridIndex(3, 1) + read,
        grid + SetLocal3("2") + "push.d -3\npop.v.d local.#100001\n" + GridIndex(3, 1) + read,
        grid + SetLocal3("1.75") + "push.d 2.5\npop.v.d local.#100001\n" + GridIndex(3, 1) + read,
        grid + SetLocal3("-0.5") + "push.d -0.25\npop.v.d local.#100001\n" + GridIndex(3, 1) + read,
        // A second holder takes the grid, then stores through it (its own copy); the first keeps 9.
        grid + "H2\npop.v.v S3\npush.l.v local.#100000\n" + SetLocal3("1") + "push.d 2\npop.v.d local.#100001\n" +
            GridIndex(3, 1) + "pop.v.v S3[]\npush.i 32002\npush.v S3[]\npush.i 32002\npush.v S2[]\nsub.v.v\nret.v",
        // Branches onto the constant, onto the second local's push and onto the element word.
        grid + "push.i 1\nb k\npush.l.v local.#100003\nconv.v.i\nk:\npush.i 32000\nmul.i.i\npush.l.v local.#100000\n"
               "conv.v.i\nadd.i.i\n" + read,
        grid + "push.i 32000\nb second\n" + GridIndex(3, 1).substr(0, 53) + "second:\n" + GridIndex(3, 0).substr(53) + read,
        grid + "push.i 64004\nb el\n" + GridIndex(0, 1) + "el:\n" + read,
        // The nested loops, filling then summing into local 0.
        loops("push.l.v local.#100003\npush.l.v local.#100001\nmul.v.v\n" + GridIndex(3, 1) + "pop.v.v S2[]\n", "f") +
            loops("push.l.v local.#100000\n" + GridIndex(3, 1) + "push.v S2[]\nadd.v.v\npop.v.v local.#100000\n", "s") +
            "push.l.v local.#100000\nret.v",
        // A row, a column or the array in a local past the four the run has.
        grid + GridIndex(7, 1) + read,
        grid + SetLocal3("1") + GridIndex(3, 6) + read,
        grid + "push.l.v local.#100001\n" + SetLocal3("1") + GridIndex(3, 5) + "pop.v.v S2[]\n" + sum,
        grid + SetLocal3("1") + GridIndex(3, 1) + "push.v local.#100009[]\nret.v",
        grid + "push.l.v local.#100001\n" + SetLocal3("1") + GridIndex(3, 1) + "pop.v.v local.#100008[]\n" + sum,
    };
    ASSERT_EQ(GridIndex(3, 1).substr(53, 22), "push.l.v local.#100001");
    int32_t compared = 0;
    for (const std::string& shape : programs) compared += CompareInEveryScope(shape);
    EXPECT_EQ(compared, int32_t(std::size(programs)) * 3 * int32_t(std::size(kOperands)));

    RValue real = Value_Real(2.5), four = Value_Real(4);
    const struct { size_t program; const char* scope; const char* result; } exact[] = {
        {0, "local", "result real 11 flags 0"},      // [2, 4]
        {1, "self", "result real 11 flags 0"},       // [2.5 -> 2, 4]
        {2, "global", "result real 9 flags 0"},      // [1, 2.5 -> 2]
        {3, "local", "result real 29 flags 0"},      // 5 + 9 + 11 + [2, 1] = 4
        {5, "self", "result real 25 flags 0"},       // [1, 9] = 2.5, then 5 + 9 + 11 + [2, 1] (0)
        {7, "local", "result real 9 flags 0"},       // packed 32002
        {11, "global", "result real 9 flags 0"},     // [1.75 -> 1, 2.5 -> 2]
        {12, "self", "result real 5 flags 0"},       // [-0.5 -> 0, -0.25 -> 0]
        {13, "local", "result real -6.5 flags 0"},   // the copy holds 2.5 at [1, 2], the owner 9
        {17, "self", "result real 11.5 flags 0"},    // 2.5 + the sum of i * j over 3 x 3
    };
    for (const auto& e : exact) {
        const std::string out = Outcome(InScope(programs[e.program], e.scope), real, four, false);
        EXPECT_EQ(out.substr(0, std::strlen(e.result)), e.result) << e.program << " " << e.scope << "\n" << out;
    }
    const std::string far = Outcome(InScope(programs[8], "local"), real, four, false);
    EXPECT_NE(far.find("error "), std::string::npos) << far;
    for (size_t past = 18; past < 22; ++past) {   // (a store into a local past them makes it, in both)
        const std::string out = Outcome(InScope(programs[past], "local"), real, four, false);
        EXPECT_NE(out.find("error "), std::string::npos) << past << "\n" << out;
    }

    // One entry for the eight words, per scope and direction; the index words keep their own
    // entries, and a constant other than the row stride keeps the words apart.
    const struct { const char* scope; VMShadowOp push, pop; } forms[] = {
        {"local", VMX_PUSH2D_LIDX, VMX_POP2D_LIDX}, {"self", VMX_PUSH2D_SIDX, VMX_POP2D_SIDX},
        {"global", VMX_PUSH2D_GIDX, VMX_POP2D_GIDX}};
    const int32_t at = int32_t(Assemble(InScope(grid, "local")).sizeBytes());
    for (const auto& form : forms) {
        EXPECT_EQ(OpAt(InScope(programs[1], form.scope), at), form.push) << form.scope;
        EXPECT_EQ(OpAt(InScope(programs[3], form.scope), at + 8 + 20), form.pop) << form.scope;
        EXPECT_NE(OpAt(InScope(programs[1], form.scope), at + 12), form.push) << form.scope;
        std::string other = InScope(programs[1], form.scope);
        other.replace(other.find("push.i 32000"), 12, "push.i 31000");
        EXPECT_FALSE(Uses(other, form.push)) << form.scope;
    }
    Value_Release(real);
    Value_Release(four);
}

// s += a[i] and s += a[i, j] into a local s: the element added into s in place gives what the
// push, the add and the store back give, for a sum of every kind, an index of every kind, an
// element that is not a real, an index outside the array, the sum as its own index, a sum past
// the run's locals, and branches into the words; and a store into another local or a sub keeps
// the words apart.
TEST_F(FastLoopTest, sums_of_elements_into_a_local_give_what_the_word_loop_gives)
{
    // S2 is [9, 0, "ab", 9] as a row, and as a grid [1, 2] = 9, [1, 3] = "ab".
    const std::string row = "push.d 9\nconv.d.v\npush.i 3\npop.v.v S2[]\npush.d 9\nconv.d.v\npush.i 0\npop.v.v S2[]\n"
                            "push.s \"ab\"\nconv.s.v\npush.i 2\npop.v.v S2[]\n";
    const std::string grid =
        "push.d 9\nconv.d.v\npush.i 32002\npop.v.v S2[]\npush.s \"ab\"\nconv.s.v\npush.i 32003\npop.v.v S2[]\n";
    const auto add1D = [](int sum, int index) {
        const std::string s = "local.#10000" + std::to_string(sum);
        return "push.l.v " + s + "\npush.l.v local.#10000" + std::to_string(index) + "\nconv.v.i\npush.v S2[]\nadd.v.v\npop.v.v " +
               s + "\n";
    };
    const auto add2D = [](int sum, int i, int j) {
        const std::string s = "local.#10000" + std::to_string(sum);
        return "push.l.v " + s + "\n" + GridIndex(i, j) + "push.v S2[]\nadd.v.v\npop.v.v " + s + "\n";
    };
    const std::string back0 = "push.l.v local.#100000\nret.v", back1 = "push.l.v local.#100001\nret.v";
    // The words with a label before the first `at` in them.
    const auto labelled = [](const std::string& words, const char* at, const char* label) {
        const size_t cut = words.find(at);
        return words.substr(0, cut) + label + ":\n" + words.substr(cut);
    };
    // for (k = 0; k < 4; k++) if (k != 2) local 0 += S2[k]
    const std::string loop = SetLocal3("0") + "loop:\npush.l.v local.#100003\npush.d 4\nset.d.v lt\nbf done\n"
                             "push.l.v local.#100003\npush.d 2\nset.d.v eq\nbt skip\n" + add1D(0, 3) +
                             "skip:\npush.l.v local.#100003\npush.e 1\nadd.i.v\npop.v.v local.#100003\nb loop\ndone:\n" + back0;
    const std::string programs[] = {
        row + loop,
        // The sum in local 0 (every kind) over [0], then over "ab"; the index in local 0 (every kind).
        row + SetLocal3("0") + add1D(0, 3) + back0,
        row + SetLocal3("2") + add1D(0, 3) + back0,
        row + add1D(1, 0) + back1,
        // An index past the row, negative, or the sum's own value; a sum past the locals.
        row + SetLocal3("7") + add1D(0, 3) + back0,
        row + SetLocal3("-1") + add1D(0, 3) + back0,
        row + "push.d 3\npop.v.d local.#100003\n" + add1D(3, 3) + "push.l.v local.#100003\nret.v",
        row + SetLocal3("0") + add1D(9, 3) + back0,
        // Branches onto the index's push and onto the add.
        row + SetLocal3("3") + "push.l.v local.#100001\nb index\n" + labelled(add1D(0, 3), "push.l.v local.#100003", "index") +
            back0,
        row + SetLocal3("3") + "push.l.v local.#100001\npush.d 2\nconv.d.v\nb sum\n" + labelled(add1D(0, 3), "add.v.v", "sum") +
            back0,
        // Not a sum back into its own local, or not an add: the words.
        row + SetLocal3("0") + "push.l.v local.#100000\npush.l.v local.#100003\nconv.v.i\npush.v S2[]\nadd.v.v\n"
                               "pop.v.v local.#100001\n" + back1,
        row + SetLocal3("0") + "push.l.v local.#100000\npush.l.v local.#100003\nconv.v.i\npush.v S2[]\nsub.v.v\n"
                               "pop.v.v local.#100000\n" + back0,
        // The grid: [1, 2] into local 0 (every kind), "ab" at [1, 3], a row index from local 0, a
        // column past the row, the sum past the locals; a branch onto the add.
        grid + SetLocal3("1") + "push.d 2\npop.v.d local.#100001\n" + add2D(0, 3, 1) + back0,
        grid + SetLocal3("1") + "push.d 3\npop.v.d local.#100001\n" + add2D(0, 3, 1) + back0,
        grid + "push.d 2\npop.v.d local.#100003\n" + add2D(1, 0, 3) + back1,
        grid + SetLocal3("1") + "push.d 9\npop.v.d local.#100001\n" + add2D(0, 3, 1) + back0,
        grid + SetLocal3("1") + "push.d 2\npop.v.d local.#100001\n" + add2D(8, 3, 1) + back0,
        grid + SetLocal3("1") + "push.d 2\npop.v.d local.#100001\npush.l.v local.#100000\npush.d 5\nconv.d.v\nb sum\n" +
            labelled(add2D(0, 3, 1), "add.v.v", "sum") + back0,
    };
    int32_t compared = 0;
    for (const std::string& shape : programs) compared += CompareInEveryScope(shape);
    EXPECT_EQ(compared, int32_t(std::size(programs)) * 3 * int32_t(std::size(kOperands)));

    RValue real = Value_Real(2.5), four = Value_Real(4);
    RValue flagged = Value_Real(2.5), oneAndHalf = Value_Real(1.5);
    flagged.flags = 0x7;
    const struct { size_t program; const char* scope; const RValue* sum; const char* result; } exact[] = {
        {0, "local", &real, "result real 20.5 flags 0"},     // 2.5 + 9 + 0 + 9
        {0, "global", &flagged, "result real 20.5 flags 7"}, // the sum keeps its flags
        {6, "self", &real, "result real 12 flags 0"},        // 3 + S2[3]
        {12, "local", &real, "result real 11.5 flags 0"},    // 2.5 + [1, 2]
        {14, "global", &oneAndHalf, "result real 13 flags 0"}, // 4 + [1.5 -> 1, 2]
    };
    for (const auto& e : exact) {
        const std::string out = Outcome(InScope(programs[e.program], e.scope), *e.sum, four, false);
        EXPECT_EQ(out.substr(0, std::strlen(e.result)), e.result) << e.program << " " << e.scope << "\n" << out;
    }

    // One entry for the words of a sum, per scope and index form; none where the store or the
    // operation differs.
    const struct { const char* scope; VMShadowOp row, grid; } forms[] = {
        {"local", VMX_ADDLL_LIDX, VMX_ADD2D_LIDX}, {"self", VMX_ADDLL_SIDX, VMX_ADD2D_SIDX},
        {"global", VMX_ADDLL_GIDX, VMX_ADD2D_GIDX}};
    const int32_t rowAt = int32_t(Assemble(InScope(row + SetLocal3("0"), "local")).sizeBytes());
    const int32_t gridAt = int32_t(Assemble(InScope(grid + SetLocal3("1") + "push.d 2\npop.v.d local.#100001\n", "local")).sizeBytes());
    for (const auto& form : forms) {
        EXPECT_EQ(OpAt(InScope(programs[1], form.scope), rowAt), form.row) << form.scope;
        EXPECT_EQ(OpAt(InScope(programs[12], form.scope), gridAt), form.grid) << form.scope;
        EXPECT_EQ(OpAt(InScope(programs[10], form.scope), rowAt), VMShadowOp(VMX_PUSHLL_LIDX + (form.row - VMX_ADDLL_LIDX) * 2))
            << form.scope;
        EXPECT_EQ(OpAt(InScope(programs[11], form.scope), rowAt), VMShadowOp(VMX_PUSHLL_LIDX + (form.row - VMX_ADDLL_LIDX) * 2))
            << form.scope;
    }
    Value_Release(real);
    Value_Release(four);
}

TEST_F(FastLoopTest, two_dimensional_elements_beyond_slot_65535_take_the_words)
{
    // a[r, c] = 7 through the general store, then read through the 2-D index words; with the
    // array or an index local past slot 65,535 the words run one by one, and slot 0 (where 16 bits
    // would wrap to) is left alone.
    struct Case {
        int32_t array, row, column;
        bool fused;
    };
    for (const Case& c : {Case{65535, 65534, 65533, true}, Case{65536, 1, 2, false}, Case{3, 65536, 2, false},
                          Case{3, 1, 65536, false}, Case{3, 1, 2, true}}) {
        const auto local = [](int32_t slot) { return "local.#" + std::to_string(100000 + slot); };
        const std::string program = "push.d 7\nconv.d.v\npush.i 32001\npop.v.v " + local(c.array) + "[]\n" + "push.l.v " +
                                    local(c.row) + "\nconv.v.i\npush.i 32000\nmul.i.i\npush.l.v " + local(c.column) +
                                    "\nconv.v.i\nadd.i.i\npush.v " + local(c.array) + "[]\nret.v";
        EXPECT_EQ(Uses(program, VMX_PUSH2D_LIDX), c.fused) << program;
        for (bool wordLoop : {false, true}) {
            ZLObjectBase* locals = VM_NewLocals(65537);
            locals->slots[c.row] = Value_Real(1);
            locals->slots[c.column] = Value_Real(1.5);
            locals->slots[0] = Value_Real(100);
            const RValue r = RunOnLocals(program, locals, wordLoop);
            EXPECT_EQ(Describe(r), "real 7 flags 0 kind word 0") << program << (wordLoop ? " (word loop)" : "");
            EXPECT_EQ(locals->slots[0].real, 100.0);
            ZLObject_Release(locals);
        }
    }
}

// A call site keeps the script code it reached while no script's code and no script table
// entry has changed since. A built-in run between two calls from one site that gives the script
// other code, or adds scripts (the table grows and moves), is seen by the next call, in both
// loops; so is a built-in given another function, or none, between two calls of it.
TEST_F(FastLoopTest, a_call_site_follows_a_script_whose_code_changed_between_its_calls)
{
    const std::string one = AddScript("push.e 1\nconv.i.v\nret.v", 0, "cf_one");
    const std::string ten = AddScript("push.e 10\nconv.i.v\nret.v", 0, "cf_ten");
    static CScript *first, *second;
    first = Script_Get(std::stoi(one) - 100000);
    second = Script_Get(std::stoi(ten) - 100000);
    int id = -1;
    // Swaps the two scripts' code.
    if (!Function_Find("callframe_swap", &id))
        Function_Add("callframe_swap", [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            CCode* const code = first->GetCode();
            first->SetCode(second->GetCode());
            second->SetCode(code);
            result = Value_Real(0);
        }, 0, false);
    // Adds scripts with no code, enough to move the table.
    if (!Function_Find("callframe_grow", &id))
        Function_Add("callframe_grow", [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            for (int i = 0; i < 64; ++i) Script_Add(new CScript("cf_filler"));
            result = Value_Real(0);
        }, 0, false);
    // s = 0; for (i = 0; i < 6; ++i) { s = s * 100 + cf_one(); between(); } -- the same call site
    // each time; the calls give 1, 10, 10, 1, 1, 10 with between() = swap, grow, swap, grow, swap.
    const auto program = [&](const std::string& between) {
        return "push.e 0\nconv.i.v\npop.v.v local.#100002\npush.e 0\nconv.i.v\npop.v.v local.#100003\nloop:\n"
               "push.l.v local.#100003\npush.d 6\nset.d.v lt\nbf done\npush.l.v local.#100002\npush.d 100\nconv.d.v\n"
               "mul.v.v\ncall.i " + one + " 0\nadd.v.v\npop.v.v local.#100002\n" + between +
               "push.l.v local.#100003\npush.e 1\nadd.i.v\npop.v.v local.#100003\nb loop\ndone:\n"
               "push.l.v local.#100002\nret.v";
    };
    // Swap after the first, third and fifth call; grow after the second and fourth.
    const std::string between =
        "push.l.v local.#100003\npush.d 2\nconv.d.v\nmod.v.v\npush.e 0\nset.i.v eq\nbf grow\ncall.i callframe_swap 0\n"
        "popz.v\nb next\ngrow:\ncall.i callframe_grow 0\npopz.v\nnext:\n";
    const struct { std::string between; const char* result; } cases[] = {
        {"", "result real 10101010101 flags 0"},              // nothing changes: cf_one each time
        {between, "result real 11010010110 flags 0"},         // 1, 10, 10, 1, 1, 10
    };
    for (const auto& c : cases) {
        for (const bool wordLoop : {false, true}) {
            const std::string out = Outcome(program(c.between), Value_Real(0), Value_Real(0), wordLoop);
            EXPECT_EQ(out.substr(0, std::strlen(c.result)), c.result) << out << (wordLoop ? " (word loop)" : "");
            // Three swaps: put the code back where it was for the next run.
            if (!c.between.empty()) {
                CCode* const code = first->GetCode();
                first->SetCode(second->GetCode());
                second->SetCode(code);
            }
        }
    }

    // The same site calling a built-in whose function is replaced between two calls, then taken
    // away (a call of it then fails as a call of a missing function, in both loops alike).
    static int flips;
    static BuiltinFn value, valueTen;
    value = [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = Value_Real(1); };
    valueTen = [](RValue& r, CInstance*, CInstance*, int, RValue*) { r = Value_Real(10); };
    if (!Function_Find("callframe_value", &id)) Function_Add("callframe_value", value, 0, false);
    if (!Function_Find("callframe_flip", &id))
        Function_Add("callframe_flip", [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            ++flips;
            Function_SetDirect("callframe_value", flips == 5 ? nullptr : flips % 2 ? valueTen : value);
            result = Value_Real(0);
        }, 0, false);
    std::string builtins = program("call.i callframe_flip 0\npopz.v\n");
    builtins.replace(builtins.find("call.i " + one + " 0"), ("call.i " + one + " 0").size(), "call.i callframe_value 0");
    std::string outcomes[2];
    for (const bool wordLoop : {false, true}) {
        flips = 0;
        outcomes[wordLoop] = Outcome(builtins, Value_Real(0), Value_Real(0), wordLoop);
        Function_SetDirect("callframe_value", value);
        // 1, 10, 1, 10, 1, then no function: the error ends the run at the sixth call.
        EXPECT_EQ(outcomes[wordLoop].find("slot 2 real 110011001 flags"), outcomes[wordLoop].find("slot 2 ")) << outcomes[wordLoop];
        EXPECT_NE(outcomes[wordLoop].find("\nerror "), std::string::npos) << outcomes[wordLoop];
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    Script_Clear();
}

// A script call returns to the instruction after its own call site in its caller's block, also
// when the callee ran a built-in that ran scripts in a run of its own (which made and left
// frames of its own in between), in both loops.
TEST_F(FastLoopTest, script_calls_return_to_their_own_site_around_a_nested_run)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const std::string triple = AddScript(ArgumentPush(0) + "push.e 3\nmul.i.v\nret.v", 0, "cf_triple");
    // inner(x) = triple(x) + 1
    static int32_t inner;
    inner = std::stoi(AddScript(ArgumentPush(0) + "call.i " + triple + " 1\npush.e 1\nadd.i.v\nret.v", 0, "cf_inner")) -
            100000;
    int id = -1;
    // nested(x) = inner(x), run by the script runner (a run of its own).
    if (!Function_Find("callframe_nested", &id))
        Function_Add("callframe_nested", [](RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
            RValue copy = Value_Undefined();
            if (argc > 0) Value_CopyInto(copy, args[0]);
            result = Value_Real(-1);
            Script_Execute(inner, self, other, 1, &result, &copy);
        }, 1, false);
    // outer(x) = nested(x) + triple(x) = 6x + 1
    const std::string outer = AddScript(ArgumentPush(0) + "call.i callframe_nested 1\n" + ArgumentPush(0) + "call.i " + triple +
                                            " 1\nadd.v.v\nret.v", 0, "cf_outer");
    // outer(2) * outer(local 0) from two sites, then outer(3) inside outer's argument.
    const std::string program = "push.d 2\nconv.d.v\ncall.i " + outer + " 1\npush.l.v local.#100000\ncall.i " + outer +
                                " 1\nmul.v.v\npush.d 3\nconv.d.v\ncall.i " + outer + " 1\ncall.i " + outer +
                                " 1\nadd.v.v\nret.v";
    // 13 * outer(5) (31) + outer(outer(3)) (6 * 19 + 1)
    const char* const expected = "result real 518 flags 0";
    const std::string fast = Outcome(program, Value_Real(5), Value_Real(0), false);
    EXPECT_EQ(fast.substr(0, std::strlen(expected)), expected) << fast;
    EXPECT_EQ(fast, Outcome(program, Value_Real(5), Value_Real(0), true));
    Script_Clear();
}

// What a built-in sees of the run when it is called inside script calls the fast loop made
// itself (whose frames it writes in part and completes before anything out of line): the
// running code, its depth, locals and arguments, self and other, and every frame below with all
// its fields, after calls and returns in between, in a recursion, and inside a with-statement
// over three instances; the same in both loops.
TEST_F(FastLoopTest, a_builtin_inside_inline_calls_sees_the_whole_run)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    static std::vector<std::string> seen;
    int id = -1;
    if (!Function_Find("inline_probe", &id))
        Function_Add("inline_probe", [](RValue& result, CInstance*, CInstance*, int, RValue*) {
            const VMContext* c = g_VMCurrentContext;
            const auto idOf = [](const ZLObjectBase* o) { return o ? std::to_string(static_cast<const CInstance*>(o)->id) : std::string("none"); };
            std::string out = std::string(VM_CodeName(c)) + " depth " + std::to_string(c->callDepth) + " kept " +
                              std::to_string(c->localsKept) + " self " + idOf(c->self) + " other " + idOf(c->other) + " locals";
            for (int32_t i = 0; c->locals && i < c->locals->slotCount; ++i) out += " [" + Describe(c->locals->slots[i]) + "]";
            out += " args";
            for (int32_t i = 0; i < g_VMArgCount; ++i) out += " [" + Describe(g_VMArgs[i]) + "]";
            for (const uint8_t* at = c->frameBase; at;) {
                const auto* frame = reinterpret_cast<const VMCallFrame*>(at);
                if (!frame->savedCodeHolder) break;
                out += "\n  <- " + std::string(frame->savedRunning->name) + " @" + std::to_string(frame->savedPc) + " args " +
                       std::to_string(frame->savedArgCount) + " kept " + std::to_string(frame->savedLocalsKept) + " partial " +
                       std::to_string(frame->partial) + " self " + idOf(frame->savedSelf) + " other " + idOf(frame->savedOther) +
                       " code " + (frame->savedCode == reinterpret_cast<const uint8_t*>(frame->savedCodeHolder->words) ? "ok" : "wrong") +
                       " end " + std::to_string(frame->savedEnd) + " arguments " + (frame->argumentsObject ? "some" : "none") +
                       " try " + (frame->tryHandlers ? "some" : "none") + " locals " +
                       (frame->savedLocals ? std::to_string(frame->savedLocals->slotCount) : std::string("none"));
                at = frame->savedFrameBase;
            }
            seen.push_back(out);
            result = Value_Real(double(seen.size()));
        }, 0, false);
    const auto arg = ArgumentPush;
    // leaf(a) = a * 2
    const std::string leaf = AddScript(arg(0) + "push.e 2\nmul.i.v\nret.v", 0, "ip_leaf");
    // kept(a) { var t = a; var u = leaf(t); probe(); return t + u + leaf(u) }
    const std::string kept = AddScript(arg(0) + "pop.v.v local.#100000\npush.l.v local.#100000\ncall.i " + leaf +
                                       " 1\npop.v.v local.#100001\ncall.i inline_probe 0\npopz.v\npush.l.v local.#100000\n"
                                       "push.l.v local.#100001\nadd.v.v\npush.l.v local.#100001\ncall.i " + leaf + " 1\nadd.v.v\nret.v", 2, "ip_kept");
    // mid(a, b) { var k = leaf(a); return kept(k) + b }
    const std::string mid = AddScript(arg(0) + "call.i " + leaf + " 1\npop.v.v local.#100000\npush.l.v local.#100000\ncall.i " + kept +
                                      " 1\n" + arg(1) + "add.v.v\nret.v", 1, "ip_mid");
    // rec(n) { if (n == 0) { probe(); return 0 } return rec(n - 1) + leaf(n) }
    const std::string rec = std::to_string(100000 + Script_Count());
    EXPECT_EQ(AddScript(arg(0) + "push.e 0\nset.i.v eq\nbf more\ncall.i inline_probe 0\npopz.v\npush.e 0\nconv.i.v\nret.v\nmore:\n" +
                            arg(0) + "call.i " + leaf + " 1\n" + arg(0) + "push.e 1\nsub.i.v\ncall.i " + rec + " 1\nadd.v.v\nret.v",
                        0, "ip_rec"), rec);
    // over(x) { with (object 7) { probe(); x = leaf(x) }; return x }: self is each instance in turn.
    const std::string over = AddScript("push.e 7\npushenv end\nbody:\ncall.i inline_probe 0\npopz.v\n" + arg(0) + "call.i " + leaf +
                                           " 1\npop.v.v local.#100000\nend:\npopenv body\npush.l.v local.#100000\nret.v", 1, "ip_over");
    std::vector<std::unique_ptr<CInstance>> instances;
    for (int32_t i = 0; i < 3; ++i) {
        instances.push_back(std::make_unique<CInstance>(300001 + i, 7, 4));
        InstanceList_Append(instances.back().get());
    }
    const std::string program = "push.l.v local.#100001\npush.l.v local.#100000\ncall.i " + mid + " 2\ncall.i inline_probe 0\n"
                                "popz.v\npush.d 4\nconv.d.v\ncall.i " + rec + " 1\nadd.v.v\npush.l.v local.#100000\ncall.i " + over +
                                " 1\npopz.v\ncall.i inline_probe 0\npopz.v\nret.v";
    std::string outcomes[2];
    std::vector<std::string> seenBy[2];
    for (const bool wordLoop : {false, true}) {
        seen.clear();
        outcomes[wordLoop] = Outcome(program, Value_Real(3), Value_Real(0.5), wordLoop);
        seenBy[wordLoop] = seen;
    }
    EXPECT_EQ(outcomes[0], outcomes[1]);
    ASSERT_EQ(seenBy[0].size(), 7u);
    for (size_t i = 0; i < seenBy[0].size(); ++i) EXPECT_EQ(seenBy[0][i], seenBy[1][i]) << i;
    // mid(3, 0.5): k = 6, kept(6) = 6 + 12 + 24 = 42, + 0.5; rec(4) = 2 * (4 + 3 + 2 + 1).
    EXPECT_EQ(outcomes[0].substr(0, 20), "result real 62.5 fla");
    // The probe in kept sees its locals and argument, kept called from mid called from the run.
    EXPECT_EQ(seenBy[0][0].substr(0, seenBy[0][0].find('\n')),
              "gml_Script_ip_kept depth 2 kept 0 self 100001 other 100001 locals [real 6 flags 0 kind word 0] "
              "[real 12 flags 0 kind word 0] args [real 6 flags 0 kind word 0]");
    // Inside the with-statement: each instance in turn (the newest first), the run's self as other.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NE(seenBy[0][3 + i].find("self " + std::to_string(300003 - i) + " other 100001"), std::string::npos) << seenBy[0][3 + i];
    for (auto& instance : instances) InstanceList_Remove(instance.get());
    Script_Clear();
}

// A callee's local that took a text out of line is released when the callee returns, also when
// the callee made inline calls and returns after it (each of which leaves the running call to
// be written back again before the next out-of-line work), in both loops.
TEST_F(FastLoopTest, a_text_in_a_callees_local_is_released_after_inline_calls_in_between)
{
    if (Variable_FindBuiltIn("argument0") < 0) Variable_InitBuiltIns();
    const auto arg = ArgumentPush;
    const std::string leaf = AddScript(arg(0) + "push.e 2\nmul.i.v\nret.v", 0, "tl_leaf");
    // hold(s) { var t = s; var n = leaf(1) + leaf(2); return n }
    const std::string hold = AddScript(arg(0) + "pop.v.v local.#100000\npush.e 1\nconv.i.v\ncall.i " + leaf + " 1\npush.e 2\nconv.i.v\ncall.i " +
                                       leaf + " 1\nadd.v.v\npop.v.v local.#100001\npush.l.v local.#100001\nret.v", 2, "tl_hold");
    const std::string program = "push.l.v local.#100000\ncall.i " + hold + " 1\npush.l.v local.#100000\ncall.i " + hold +
                                " 1\nadd.v.v\nret.v";
    for (const bool wordLoop : {false, true}) {
        RValue text = Text("kept");
        const std::string out = Outcome(program, text, Value_Real(0), wordLoop);
        EXPECT_EQ(out.substr(0, 18), "result real 12 fla") << out;
        EXPECT_EQ(text.str->refCount, 1) << wordLoop;
        Value_Release(text);
    }
    Script_Clear();
}
