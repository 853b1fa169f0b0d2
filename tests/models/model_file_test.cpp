// The model file: lines written as Python's '%d' + ' %10.4f' * 10 writes them, read back into
// the same commands, outside input handled (wrong version, huge counts, extra and short lines),
// and the same bytes whatever the process's locale.
#include "../files/files_fixture.h"
#include "graphics/graphics_3d_model.h"
#include "support/builtin_call.h"
#include "support/python_oracle.h"
#include <clocale>
#include <cmath>
#include <cstdio>

namespace {

struct ModelFile : FileTree {
    BuiltinCaller caller;
    void SetUp() override
    {
        FileTree::SetUp();
        Model_DestroyAll();
    }
    void TearDown() override
    {
        Model_DestroyAll();
        FileTree::TearDown();
    }
    double Call(const char* name, std::vector<double> args) { return Builtin_CallReal(name, args); }
    double Save(int m, const char* name) { return caller.Real("d3d_model_save", {Num(m), Str(name)}); }
    double Load(int m, const char* name) { return caller.Real("d3d_model_load", {Num(m), Str(name)}); }
};

struct Row {
    const char* call;
    std::vector<double> args;  // after the model index
};

// Builds a model from the rows and gives the text Python writes for the same values: float
// slots as the 32-bit floats the model keeps, integer slots as integers.
std::string PythonText(int m)
{
    std::string script = "rows = []\n";
    const ModelCommand* c = Model_Commands(m);
    for (int k = 0; k < Model_CommandCount(m); ++k) {
        script += "rows.append((" + std::to_string(c[k].kind);
        for (int n = 0; n < 10; ++n) {
            char value[64];
            if (ModelCommand_IsInteger(c[k].kind, n)) snprintf(value, sizeof value, ", %d", c[k].value[n].i);
            else snprintf(value, sizeof value, ", float('%.17g')", double(c[k].value[n].f));
            script += value;
        }
        script += "))\n";
    }
    script += "import sys\nsys.stdout.write('%d\\n%d\\n' % (100, len(rows)))\n"
              "for r in rows: sys.stdout.write(('%d' + ' %10.4f' * 10) % r + '\\n')\n";
    std::string out;
    for (const std::string& line : Python_Run(script)) out += line + "\n";
    return out;
}

const std::vector<Row> kRows = {
    {"d3d_model_primitive_begin", {5}},
    {"d3d_model_vertex", {-1.5, 2.25, 1e5}},
    {"d3d_model_vertex_colour", {1, 2, 3, 255, 0.5}},
    {"d3d_model_vertex_texture", {0.00005, -0.00005, 0.00015, 123456.789, -0.0}},
    {"d3d_model_vertex_texture_colour", {1, 2, 3, 0.1, 0.2, 16777215, 1}},
    {"d3d_model_vertex_normal", {0, 0, 0, 0.577350269, -0.577350269, 1e39}},
    {"d3d_model_vertex_normal_colour", {9, 8, 7, 0, 1, 0, 65280.6, 0.25}},
    {"d3d_model_vertex_normal_texture", {1, 1, 1, 0, 0, -1, 2.5, 3.75}},
    {"d3d_model_vertex_normal_texture_colour", {1, 2, 3, 4, 5, 6, 7, 8, -2.5, 0.75}},
    {"d3d_model_primitive_end", {}},
    {"d3d_model_block", {0, 0, 0, 10, 20, 30, 2, 3}},
    {"d3d_model_cylinder", {0, 0, 0, 10, 10, 10, 1, 1, 1, 24}},
    {"d3d_model_cone", {1, 2, 3, 4, 5, 6, 7, 8, 0.49, 31.5}},
    {"d3d_model_ellipsoid", {-10, -10, -10, 10, 10, 10, 1, 1, 16}},
    {"d3d_model_wall", {0, 0, 0, 3, 4, 5, 1, 1}},
    {"d3d_model_floor", {0, 0, 0, 3, 4, 5, 0.5, 0.5}},
};

int BuildModel(ModelFile& t)
{
    int m = int(t.Call("d3d_model_create", {}));
    for (const Row& r : kRows) {
        std::vector<double> args = {double(m)};
        args.insert(args.end(), r.args.begin(), r.args.end());
        t.Call(r.call, args);
    }
    return m;
}

TEST_F(ModelFile, saved_lines_are_pythons_formatting_of_the_same_values)
{
    int m = BuildModel(*this);
    ASSERT_EQ(Model_CommandCount(m), int(kRows.size()));
    // Colours and steps rounded to the nearest (halves to even), closed from one half up.
    const ModelCommand* c = Model_Commands(m);
    EXPECT_EQ(c[6].value[6].i, 65281);
    EXPECT_EQ(c[8].value[8].i, -2);  // halves round to even
    EXPECT_EQ(c[12].value[8].i, 0);
    EXPECT_EQ(c[12].value[9].i, 32);
    std::string want = PythonText(m);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(Model_SaveText(m), want);
    EXPECT_EQ(Save(m, "models/one.txt"), -1.0);
    EXPECT_EQ(Read(save + "/models/one.txt").value_or("<missing>"), want);
    // The documented three lines of a one-vertex model.
    int one = int(Call("d3d_model_create", {}));
    Call("d3d_model_vertex_colour", {double(one), 1, 2, 3, 255, 0.5});
    EXPECT_EQ(Model_SaveText(one), "100\n1\n3     1.0000     2.0000     3.0000   255.0000     0.5000     0.0000     0.0000"
                                   "     0.0000     0.0000     0.0000\n");
}

// A script's primitive kind is a whole number before it is kept (as a float): the file shows the
// kind that draws. A kind read from a file is kept as written and rounded when replayed.
TEST_F(ModelFile, a_scripts_primitive_kind_is_rounded_before_it_is_kept)
{
    struct Case {
        double given;
        float kept;
        const char* line;
    } cases[] = {
        {4.6, 5.0f, "0     5.0000"},
        {4.5, 4.0f, "0     4.0000"},  // halves to even
        {5.5, 6.0f, "0     6.0000"},
        {-0.4, 0.0f, "0     0.0000"},
        {3.0, 3.0f, "0     3.0000"},
    };
    const std::string rest = "     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000     0.0000"
                             "     0.0000\n";
    for (const Case& c : cases) {
        int m = int(Call("d3d_model_create", {}));
        Call("d3d_model_primitive_begin", {double(m), c.given});
        ASSERT_EQ(Model_CommandCount(m), 1) << c.given;
        EXPECT_EQ(Model_Commands(m)[0].value[0].f, c.kept) << c.given;
        EXPECT_EQ(Model_SaveText(m), "100\n1\n" + std::string(c.line) + rest) << c.given;
        Call("d3d_model_destroy", {double(m)});
    }
    Write(save + "/kind.txt", "100\n1\n0 4.6\n");
    int m = int(Call("d3d_model_create", {}));
    EXPECT_EQ(Load(m, "kind.txt"), 1.0);
    ASSERT_EQ(Model_CommandCount(m), 1);
    EXPECT_EQ(Model_Commands(m)[0].value[0].f, 4.6f);
}

TEST_F(ModelFile, a_saved_model_loads_back_into_the_same_commands)
{
    int m = BuildModel(*this);
    ASSERT_EQ(Save(m, "round.txt"), -1.0);
    int back = int(Call("d3d_model_create", {}));
    EXPECT_EQ(Load(back, "round.txt"), 1.0);
    ASSERT_EQ(Model_CommandCount(back), Model_CommandCount(m));
    const ModelCommand* a = Model_Commands(m);
    const ModelCommand* b = Model_Commands(back);
    for (int k = 0; k < Model_CommandCount(m); ++k) {
        EXPECT_EQ(a[k].kind, b[k].kind);
        for (int n = 0; n < 10; ++n) {
            if (ModelCommand_IsInteger(a[k].kind, n)) {
                EXPECT_EQ(a[k].value[n].i, b[k].value[n].i) << k << "/" << n;
            } else if (std::isinf(a[k].value[n].f)) {
                EXPECT_EQ(a[k].value[n].f, b[k].value[n].f);
            } else {
                // Four decimals survive the trip.
                EXPECT_NEAR(a[k].value[n].f, b[k].value[n].f, 5e-5 * std::max(1.0f, std::fabs(a[k].value[n].f)))
                    << k << "/" << n;
            }
        }
    }
    // The cylinder keeps closed 1 and steps 24 as integers.
    EXPECT_EQ(b[11].value[8].i, 1);
    EXPECT_EQ(b[11].value[9].i, 24);
    // Saving the loaded model writes the same file again.
    EXPECT_EQ(Model_SaveText(back), Model_SaveText(m));
}

TEST_F(ModelFile, outside_files_load_what_they_hold_and_nothing_more)
{
    struct Case {
        const char* name;
        std::string text;
        int commands;
        int32_t firstKind;
        float firstValue;
    } cases[] = {
        {"wrong version", "101\n1\n2 1 2 3 0 0 0 0 0 0 0\n", 0, 0, 0},
        {"version with a space", "100 \n1\n2 1 2 3 0 0 0 0 0 0 0\n", 0, 0, 0},
        {"empty", "", 0, 0, 0},
        {"huge count", "100\n2000000000\n2 1 2 3 0 0 0 0 0 0 0\n2 4 5 6 0 0 0 0 0 0 0\n", 2, 2, 1},
        {"negative count", "100\n-5\n2 7 0 0 0 0 0 0 0 0 0\n", 1, 2, 7},
        {"more lines than the count", "100\n1\n2 1 0 0 0 0 0 0 0 0 0\n2 2 0 0 0 0 0 0 0 0 0\n2 3 0 0 0 0 0 0 0 0 0", 3, 2, 1},
        {"fewer lines than the count", "100\n5\n3 1 2 3 255 1 0 0 0 0 0\n", 1, 3, 1},
        {"short line", "100\n1\n11 1.5\n", 1, 11, 1.5f},
        {"no count line", "100", 0, 0, 0},
        {"blank lines and carriage returns", "\r\n\n100\r\n1\r\n\r\n2 8.25 0 0\r\n", 1, 2, 8.25f},
        {"zero bytes end lines", std::string("100\0" "1\0" "2 9 0 0", 13), 1, 2, 9},
        {"text instead of numbers", "100\n1\nabc def\n", 1, 0, 0},
        {"kind beyond 32 bits", "100\n1\n99999999999 1\n", 1, INT32_MAX, 1},
    };
    for (const Case& c : cases) {
        Write(save + "/in.txt", c.text);
        int m = int(Call("d3d_model_create", {}));
        Call("d3d_model_vertex", {double(m), 1, 1, 1});  // replaced by the load
        EXPECT_EQ(Load(m, "in.txt"), 1.0) << c.name;
        ASSERT_EQ(Model_CommandCount(m), c.commands) << c.name;
        if (c.commands > 0) {
            EXPECT_EQ(Model_Commands(m)[0].kind, c.firstKind) << c.name;
            EXPECT_EQ(Model_Commands(m)[0].value[0].f, c.firstValue) << c.name;
        }
        Call("d3d_model_destroy", {double(m)});
    }
    // A short cylinder line reads its missing closed and steps as 0.
    Write(save + "/short.txt", "100\n1\n11 1 2 3 4 5 6\n");
    int m = int(Call("d3d_model_create", {}));
    Load(m, "short.txt");
    ASSERT_EQ(Model_CommandCount(m), 1);
    EXPECT_EQ(Model_Commands(m)[0].value[5].f, 6.0f);
    EXPECT_EQ(Model_Commands(m)[0].value[8].i, 0);
    EXPECT_EQ(Model_Commands(m)[0].value[9].i, 0);
}

TEST_F(ModelFile, loading_finds_the_save_area_first_then_the_bundle_and_reports_missing_files)
{
    Write(bundle + "/b.txt", "100\n1\n2 1 0 0 0 0 0 0 0 0 0\n");
    int m = int(Call("d3d_model_create", {}));
    EXPECT_EQ(Load(m, "b.txt"), 1.0);
    EXPECT_EQ(Model_Commands(m)[0].value[0].f, 1.0f);
    Write(save + "/b.txt", "100\n1\n2 2 0 0 0 0 0 0 0 0 0\n");
    EXPECT_EQ(Load(m, "b.txt"), 1.0);
    EXPECT_EQ(Model_Commands(m)[0].value[0].f, 2.0f);
    EXPECT_EQ(Load(m, "missing.txt"), 0.0);
    EXPECT_EQ(Model_CommandCount(m), 1) << "a missing file leaves the model as it was";
    // Wrong kinds of argument do nothing and give -1.
    EXPECT_EQ(caller.Real("d3d_model_load", {Str("0"), Str("b.txt")}), -1.0);
    EXPECT_EQ(caller.Real("d3d_model_load", {Num(m), Num(3)}), -1.0);
    EXPECT_EQ(caller.Real("d3d_model_save", {Num(m), Num(3)}), -1.0);
    EXPECT_EQ(caller.Real("d3d_model_load", {Num(m)}), -1.0);
    // Names outside the game's folders are refused for writing.
    EXPECT_EQ(Save(m, (outside + "/x.txt").c_str()), -1.0);
    EXPECT_FALSE(Exists(outside + "/x.txt"));
}

// The same bytes under a locale whose decimal mark is a comma, and the same values read back.
TEST_F(ModelFile, a_comma_locale_changes_neither_the_file_nor_what_loads)
{
    int m = BuildModel(*this);
    std::string c = Model_SaveText(m);
    std::string previous = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed";
    char probe[16];
    snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale has a comma decimal mark";
    std::string german = Model_SaveText(m);
    ASSERT_EQ(Save(m, "de.txt"), -1.0);
    int back = int(Call("d3d_model_create", {}));
    Load(back, "de.txt");
    std::string reloaded = Model_SaveText(back);
    setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(german, c);
    EXPECT_EQ(reloaded, c);
    EXPECT_EQ(Model_Commands(back)[1].value[1].f, 2.25f);
}

}  // namespace
