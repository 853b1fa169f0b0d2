// Every ds_* built-in through build/tools/callbuiltin: one batch that touches all 128 names,
// each line beside the result the tool must print for it.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "support/callbuiltin_tool.h"

namespace {

// One step of a session, not an independent case: structures made by earlier lines live on, so a
// line's result depends on all the lines before it. An inserted, removed or moved line can change
// the indices later creations return and the contents later queries see. For example, the second
// ds_list_create that answers 1 gets that index again because clearing map 1 also freed the list 1
// it held.
struct Line {
    // A JSON array with the built-in's name first and its arguments after it. The name must be the
    // first quoted text, because the test takes it from between the first two quotes. The text
    // must hold no line break, since a line break ends a call in the batch.
    const char* call;
    // The printed text, compared exactly. Reals appear in short form, so the disk mean over the
    // cells 2, 3 and 11, which is 16 / 3, is expected as 5.33. A failing call is expected to print
    // its message after "error: " on the same single line. Where an order is random, the script
    // sorts before it looks: ds_list_shuffle is followed by an ascending ds_list_sort, and only
    // then is the first value, 2, asked for.
    const char* expected;
};

// Indices: stack 0, queue 0, list 0 and 1, map 0 and 1, priority 0, grid 0 and 1.
const Line kScript[] = {
    {R"(["ds_set_precision", 1e-08])", "undefined"},
    {R"(["ds_exists", 0, 3])", "0"},

    {R"(["ds_stack_create"])", "0"},
    {R"(["ds_stack_push", 0, 1, "two", 3])", "undefined"},
    {R"(["ds_stack_size", 0])", "3"},
    {R"(["ds_stack_empty", 0])", "0"},
    {R"(["ds_stack_pop", 0])", "3"},
    {R"(["ds_stack_top", 0])", "two"},
    {R"(["ds_stack_write", 0])", "650000000200000000000000000000000000F03F010000000300000074776F"},
    {R"(["ds_stack_create"])", "1"},
    {R"(["ds_stack_read", 1, "650000000200000000000000000000000000F03F010000000300000074776F"])", "undefined"},
    {R"(["ds_stack_copy", 0, 1])", "undefined"},
    {R"(["ds_stack_clear", 1])", "undefined"},
    {R"(["ds_stack_destroy", 1])", "undefined"},
    {R"(["ds_exists", 1, 3])", "0"},

    {R"(["ds_queue_create"])", "0"},
    {R"(["ds_queue_enqueue", 0, "a", "b", "c"])", "undefined"},
    {R"(["ds_queue_dequeue", 0])", "a"},
    {R"(["ds_queue_head", 0])", "b"},
    {R"(["ds_queue_tail", 0])", "c"},
    {R"(["ds_queue_size", 0])", "2"},
    {R"(["ds_queue_empty", 0])", "0"},
    {R"(["ds_queue_create"])", "1"},
    {R"(["ds_queue_copy", 1, 0])", "undefined"},
    {R"(["ds_queue_clear", 1])", "undefined"},
    {R"(["ds_queue_read", 1, "C9000000010000000000000001000000010000000100000078"])", "undefined"},
    {R"(["ds_queue_write", 1])", "C9000000010000000000000001000000010000000100000078"},
    {R"(["ds_queue_destroy", 1])", "undefined"},

    {R"(["ds_list_create"])", "0"},
    {R"(["ds_list_add", 0, 5, "x"])", "undefined"},
    {R"(["ds_list_insert", 0, 0, 4])", "undefined"},
    {R"(["ds_list_replace", 0, 2, "y"])", "undefined"},
    {R"(["ds_list_size", 0])", "3"},
    {R"(["ds_list_empty", 0])", "0"},
    {R"(["ds_list_find_index", 0, 5])", "1"},
    {R"(["ds_list_find_value", 0, 2])", "y"},
    {R"(["ds_list_set", 0, 3, 1])", "undefined"},
    {R"(["ds_list_set_post", 0, 3, 2])", "1"},
    {R"(["ds_list_set_pre", 0, 4, 3])", "3"},
    {R"(["ds_list_sort", 0, false])", "undefined"},
    {R"(["ds_list_find_value", 0, 0])", "y"},
    {R"(["ds_list_delete", 0, 0])", "undefined"},
    {R"(["ds_list_write", 0])", "2D01000004000000000000000000000000001440000000000000000000001040000000000000000000000840000000000000000000000040"},
    {R"(["ds_list_shuffle", 0])", "undefined"},
    {R"(["ds_list_sort", 0, true])", "undefined"},
    {R"(["ds_list_find_value", 0, 0])", "2"},
    {R"(["ds_list_create"])", "1"},
    {R"(["ds_list_copy", 1, 0])", "undefined"},
    {R"(["ds_list_read", 1, "2D01000001000000010000000100000061"])", "undefined"},
    {R"(["ds_list_find_value", 1, 0])", "a"},
    {R"(["ds_list_clear", 1])", "undefined"},

    {R"(["ds_map_create"])", "0"},
    {R"(["ds_map_create", 16])", "1"},
    {R"(["ds_map_add", 0, "k", 1])", "1"},
    {R"(["ds_map_set", 0, "k", 2])", "undefined"},
    {R"(["ds_map_set_pre", 0, "k", 3])", "3"},
    {R"(["ds_map_set_post", 0, "k", 4])", "3"},
    {R"(["ds_map_replace", 0, "k", 5])", "1"},
    {R"(["ds_map_size", 0])", "1"},
    {R"(["ds_map_empty", 0])", "0"},
    {R"(["ds_map_exists", 0, "k"])", "1"},
    {R"(["ds_map_find_value", 0, "k"])", "5"},
    {R"(["ds_map_find_first", 0])", "k"},
    {R"(["ds_map_find_last", 0])", "k"},
    {R"(["ds_map_find_next", 0, "k"])", "undefined"},
    {R"(["ds_map_find_previous", 0, "k"])", "undefined"},
    {R"(["ds_map_write", 0])", "1:6B:4014"},
    {R"(["ds_map_read", 1, "1:6B:4014"])", "undefined"},
    {R"(["ds_map_copy", 1, 0])", "undefined"},
    {R"(["ds_map_delete", 1, "k"])", "undefined"},
    {R"(["ds_map_add_list", 1, "l", 1])", "1"},
    {R"(["ds_map_replace_list", 1, "l", 1])", "1"},
    {R"(["ds_map_add_map", 1, "m", 0])", "1"},
    {R"(["ds_map_replace_map", 1, "m", 0])", "1"},
    {R"(["ds_map_clear", 1])", "undefined"},
    {R"(["ds_exists", 1, 2])", "0"},
    {R"(["ds_exists", 0, 1])", "0"},
    {R"(["ds_map_destroy", 1])", "undefined"},
    {R"(["ds_map_secure_save", 9, "nowhere.dat"])", "-1"},   // no save area here: nothing is written
    {R"(["ds_map_secure_load", "nowhere.dat"])", "-1"},

    {R"(["ds_priority_create"])", "0"},
    {R"(["ds_priority_add", 0, "low", 1])", "undefined"},
    {R"(["ds_priority_add", 0, "high", 9])", "undefined"},
    {R"(["ds_priority_add", 0, "mid", 5])", "undefined"},
    {R"(["ds_priority_change_priority", 0, "mid", 10])", "undefined"},
    {R"(["ds_priority_find_priority", 0, "mid"])", "10"},
    {R"(["ds_priority_find_max", 0])", "mid"},
    {R"(["ds_priority_find_min", 0])", "low"},
    {R"(["ds_priority_delete_max", 0])", "mid"},
    {R"(["ds_priority_delete_min", 0])", "low"},
    {R"(["ds_priority_delete_value", 0, "none"])", "undefined"},
    {R"(["ds_priority_size", 0])", "1"},
    {R"(["ds_priority_empty", 0])", "0"},
    {R"(["ds_priority_write", 0])", "F501000001000000000000000000000000002240010000000400000068696768"},
    {R"(["ds_priority_create"])", "1"},
    {R"(["ds_priority_copy", 1, 0])", "undefined"},
    {R"(["ds_priority_clear", 1])", "undefined"},
    {R"(["ds_priority_read", 1, "F501000001000000000000000000000000002240010000000400000068696768"])", "undefined"},
    {R"(["ds_priority_find_min", 1])", "high"},
    {R"(["ds_priority_destroy", 1])", "undefined"},

    {R"(["ds_grid_create", 3, 2])", "0"},
    {R"(["ds_grid_width", 0])", "3"},
    {R"(["ds_grid_height", 0])", "2"},
    {R"(["ds_grid_clear", 0, 1])", "undefined"},
    {R"(["ds_grid_set", 0, 0, 0, 2])", "undefined"},
    {R"(["ds_grid_set_pre", 0, 1, 0, 3])", "3"},
    {R"(["ds_grid_set_post", 0, 2, 0, 4])", "1"},
    {R"(["ds_grid_add", 0, 0, 1, 10])", "undefined"},
    {R"(["ds_grid_multiply", 0, 1, 1, 10])", "undefined"},
    {R"(["ds_grid_get", 0, 0, 1])", "11"},
    {R"(["ds_grid_get_sum", 0, 0, 0, 2, 1])", "31"},
    {R"(["ds_grid_get_max", 0, 0, 0, 2, 1])", "11"},
    {R"(["ds_grid_get_min", 0, 0, 0, 2, 1])", "1"},
    {R"(["ds_grid_get_mean", 0, 0, 0, 2, 0])", "3"},
    {R"(["ds_grid_get_disk_sum", 0, 0, 0, 1])", "16"},
    {R"(["ds_grid_get_disk_max", 0, 0, 0, 1])", "11"},
    {R"(["ds_grid_get_disk_min", 0, 0, 0, 1])", "2"},
    {R"(["ds_grid_get_disk_mean", 0, 0, 0, 1])", "5.33"},
    {R"(["ds_grid_value_exists", 0, 0, 0, 2, 1, 10])", "1"},
    {R"(["ds_grid_value_x", 0, 0, 0, 2, 1, 10])", "1"},
    {R"(["ds_grid_value_y", 0, 0, 0, 2, 1, 10])", "1"},
    {R"(["ds_grid_value_disk_exists", 0, 0, 0, 1, 4])", "0"},
    {R"(["ds_grid_value_disk_x", 0, 2, 0, 1, 4])", "2"},
    {R"(["ds_grid_value_disk_y", 0, 2, 0, 1, 4])", "0"},
    {R"(["ds_grid_set_region", 0, 0, 0, 0, 1, 7])", "undefined"},
    {R"(["ds_grid_add_region", 0, 0, 0, 0, 1, 1])", "undefined"},
    {R"(["ds_grid_multiply_region", 0, 0, 0, 0, 0, 2])", "undefined"},
    {R"(["ds_grid_set_disk", 0, 2, 1, 0, 0])", "undefined"},
    {R"(["ds_grid_add_disk", 0, 2, 1, 0, 5])", "undefined"},
    {R"(["ds_grid_multiply_disk", 0, 2, 1, 0, 3])", "undefined"},
    {R"(["ds_grid_create", 1, 1])", "1"},
    {R"(["ds_grid_copy", 1, 0])", "undefined"},
    {R"(["ds_grid_set_grid_region", 1, 0, 0, 0, 0, 0, 2, 1])", "undefined"},
    {R"(["ds_grid_add_grid_region", 1, 0, 0, 1, 0, 1, 1, 0])", "undefined"},
    {R"(["ds_grid_multiply_grid_region", 1, 0, 2, 0, 2, 0, 0, 0])", "undefined"},
    {R"(["ds_grid_write", 1])", "590200000300000002000000000000000000000000005040000000000000000000002040000000000000000000002640000000000000000000002440000000000000000000001040000000000000000000003040"},
    {R"(["ds_grid_sort", 1, 0, true])", "undefined"},
    {R"(["ds_grid_get", 1, 0, 0])", "8"},
    {R"(["ds_grid_resize", 1, 1, 1])", "undefined"},
    {R"(["ds_grid_read", 0, "5902000001000000010000000000000000000000000008C0"])", "undefined"},
    {R"(["ds_grid_get", 0, 0, 0])", "-3"},
    {R"(["ds_grid_shuffle", 0])", "undefined"},
    {R"(["ds_grid_destroy", 1])", "undefined"},

    {R"(["ds_list_create"])", "1"},
    {R"(["ds_list_mark_as_list", 1, 0])", "undefined"},
    {R"(["ds_list_add", 1, 0])", "undefined"},
    {R"(["ds_list_mark_as_map", 1, 0])", "0"},
    {R"(["ds_list_destroy", 1])", "undefined"},
    {R"(["ds_exists", 0, 1])", "0"},
    {R"(["ds_list_find_value", 7, 0])", "error: Data structure with index does not exist."},
};

}  // namespace

// The script's grid steps can be followed by hand when an expectation has to change. Before grid 1
// is written, grid 0 holds 16, 11 - 8 = 3 and 4 in its top row and 8, 10 and 15 below. Grid 1
// starts as a copy; its cell (2, 1) is then set to 16, (1, 0) becomes 3 + 8 = 11 and (0, 0)
// becomes 16 x 4 = 64. Sorting its rows ascending by column 0 puts 8 above 64, so ds_grid_get then
// answers 8.
TEST(CallBuiltinDs, every_ds_builtin_answers_through_the_tool)
{
    std::string input;
    // A set, because names such as ds_stack_create occur several times and must count once.
    std::set<std::string> names;
    // The input and the set of names come from the same pass, so the count below covers just the
    // calls that are sent.
    for (const Line& line : kScript) {
        input += std::string(line.call) + "\n";
        std::string call = line.call;
        // For ["ds_exists", 0, 3] the first quote is at 1, so start is 2; the next quote is at 11,
        // and the 9 characters between them are the name. Text arguments come later in the line
        // and are not reached.
        size_t start = call.find('"') + 1;
        names.insert(call.substr(start, call.find('"', start) - start));
    }
    // This compares a number, not a list of names: a new built-in goes unnoticed here until the
    // script and the 128 are both extended. It is an EXPECT, so a wrong count still lets the
    // results below be compared.
    EXPECT_EQ(names.size(), 128u) << "the script names every ds_* built-in";

    // All calls go in as one batch, which is what lets later lines use the indices made by earlier
    // ones.
    std::string out = CallBuiltin_Batch(input).out;
    std::vector<std::string> lines;
    size_t at = 0;
    // Cuts the output at each line break. An empty line in the middle is kept as an empty string,
    // so later results stay beside their calls. A last line without a line break is still taken,
    // while a final line break adds no extra entry, because at has then reached the size and the
    // loop ends.
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    // Bounds messages of the grid go to the console between the results; none is expected.
    ASSERT_EQ(lines.size(), std::size(kScript)) << out;
    // Pairs results with calls by position alone, which the size check above makes possible: it
    // stops the test before an index could run past kScript. When one call goes wrong, later lines
    // that use the same structure may fail too, so the first mismatch is the one to look at.
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], kScript[i].expected) << kScript[i].call;
}
