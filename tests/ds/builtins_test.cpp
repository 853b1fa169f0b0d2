// What every ds_* built-in does with a missing structure and with arguments left out.
#include "core/builtins.h"
#include "ds/ds_fixture.h"

using DsBuiltins = DsTest;

// Each name with an index that names nothing: the text of the result and whether the
// missing-structure error is reported.
TEST_F(DsBuiltins, missing_structures_report_and_leave_the_documented_result)
{
    struct Case {
        const char* name;
        const char* result;
        bool reports;
    } cases[] = {
        {"ds_map_add", "0", true},          {"ds_map_add_list", "0", true},   {"ds_map_add_map", "0", true},
        {"ds_map_replace", "0", true},      {"ds_map_replace_map", "0", true}, {"ds_grid_width", "0", true},
        {"ds_grid_height", "0", true},      {"ds_list_size", "undefined", true}, {"ds_stack_pop", "undefined", true},
        {"ds_queue_head", "undefined", true}, {"ds_priority_delete_min", "undefined", true},
        {"ds_list_destroy", "undefined", true}, {"ds_map_destroy", "undefined", true},
        {"ds_exists", "0", false},          {"ds_grid_get", "undefined", true}, {"ds_map_find_value", "undefined", true},
    };
    for (const Case& c : cases) {
        BuiltinCaller::errors.clear();
        EXPECT_EQ(S(c.name, {Num(3), Str("k"), Num(0), Num(0)}), c.result) << c.name;
        EXPECT_EQ(!BuiltinCaller::errors.empty(), c.reports) << c.name;
        if (c.reports) {
            EXPECT_EQ(LastError(), DS_MISSING_TEXT) << c.name;
        }
    }
}

// Scripts may call with fewer arguments than a built-in reads: every ds_* name is called, through
// the call path every caller takes, with none and with only an index, on a valid structure of
// each kind; nothing may read past them.
TEST_F(DsBuiltins, short_argument_lists_are_safe)
{
    for (const char* create : {"ds_stack_create", "ds_queue_create", "ds_list_create", "ds_map_create", "ds_priority_create"})
        call.Call(create, {});
    call.Call("ds_grid_create", {Num(2), Num(2)});
    int checked = 0;
    for (int i = 0; i < Function_Count(); ++i) {
        const BuiltinFunction* entry = Function_Entry(i);
        if (!entry || strncmp(entry->name, "ds_", 3) != 0) continue;
        if (strstr(entry->name, "destroy") || strcmp(entry->name, "ds_grid_resize") == 0) continue;
        RValue r = Value_Undefined();
        Function_Invoke(entry, r, nullptr, nullptr, 0, nullptr);
        Value_Release(r);
        RValue index = Num(0);
        r = Value_Undefined();
        Function_Invoke(entry, r, nullptr, nullptr, 1, &index);
        Value_Release(r);
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

// Each argument is read once, and none past the structure index when that index names nothing:
// the built-in returns after the missing-structure report. An undefined argument stands for one
// of the wrong kind; every case lists the whole sequence of reports.
TEST_F(DsBuiltins, arguments_are_read_once_and_not_after_a_missing_structure)
{
    call.Call("ds_grid_create", {Num(3), Num(3)});
    const std::string missing = DS_MISSING_TEXT;
    auto wrongIndex = [](const char* name) { return std::string(name) + " argument 1 incorrect type (5) expecting a Number (ZLQI32)"; };
    struct Case {
        const char* name;
        std::vector<RValue> args;
        std::vector<std::string> reports;
    } cases[] = {
        // Grid cells: the index (undefined reads as grid 0) is read once.
        {"ds_grid_set", {Undef(), Num(0), Num(0), Num(1)}, {wrongIndex("ds_grid_set")}},
        {"ds_grid_add", {Undef(), Num(0), Num(0), Num(1)}, {wrongIndex("ds_grid_add")}},
        {"ds_grid_multiply", {Undef(), Num(0), Num(0), Num(1)}, {wrongIndex("ds_grid_multiply")}},
        {"ds_grid_set_pre", {Undef(), Num(0), Num(0), Num(1)}, {wrongIndex("ds_grid_set_pre")}},
        {"ds_grid_set_post", {Undef(), Num(0), Num(0), Num(1)}, {wrongIndex("ds_grid_set_post")}},
        {"ds_grid_get", {Undef(), Num(0), Num(0)}, {wrongIndex("ds_grid_get")}},
        // Region and disk queries on a missing grid: the region is not read.
        {"ds_grid_get_sum", {Num(5), Undef(), Num(0), Num(0), Num(0)}, {missing}},
        {"ds_grid_get_mean", {Num(5), Undef(), Num(0), Num(0), Num(0)}, {missing}},
        {"ds_grid_get_max", {Num(5), Undef(), Num(0), Num(0), Num(0)}, {missing}},
        {"ds_grid_get_min", {Num(5), Undef(), Num(0), Num(0), Num(0)}, {missing}},
        {"ds_grid_get_disk_sum", {Num(5), Undef(), Num(0), Num(0)}, {missing}},
        {"ds_grid_get_disk_mean", {Num(5), Undef(), Num(0), Num(0)}, {missing}},
        {"ds_grid_get_disk_max", {Num(5), Undef(), Num(0), Num(0)}, {missing}},
        {"ds_grid_get_disk_min", {Num(5), Undef(), Num(0), Num(0)}, {missing}},
        // Reads into a missing structure: the legacy flag is not read.
        {"ds_stack_read", {Num(9), Str(""), Undef()}, {missing}},
        {"ds_queue_read", {Num(9), Str(""), Undef()}, {missing}},
        {"ds_list_read", {Num(9), Str(""), Undef()}, {missing}},
        {"ds_grid_read", {Num(9), Str(""), Undef()}, {missing}},
        {"ds_priority_read", {Num(9), Str(""), Undef()}, {missing}},
    };
    for (Case& c : cases) {
        BuiltinCaller::errors.clear();
        RValue result = call.Call(c.name, std::move(c.args));
        Value_Release(result);
        EXPECT_EQ(BuiltinCaller::errors, c.reports) << c.name;
    }
}

// The script machine hands every built-in a result already holding real 0 (not the undefined
// the other callers prepare): "nothing there" must still come back as undefined, or a script
// walking a map until the key is undefined sees the key 0 at the end and never stops.
TEST_F(DsBuiltins, nothing_found_is_undefined_over_the_script_machines_real_0)
{
    auto fromScript = [this](const char* name, std::vector<RValue> args) {
        return Show(call.CallFromScript(name, std::move(args)));
    };
    // Map 0 holds "a" -> 1, map 1 is empty; list, stack, queue and priority queue 0 are empty;
    // grid 0 is 2 x 2 with 5 at (1, 1).
    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(0), Str("a"), Num(1)});
    call.Call("ds_map_create", {});
    for (const char* create : {"ds_list_create", "ds_stack_create", "ds_queue_create", "ds_priority_create"})
        call.Call(create, {});
    call.Call("ds_grid_create", {Num(2), Num(2)});
    call.Call("ds_grid_set", {Num(0), Num(1), Num(1), Num(5)});
    struct Case {
        const char* name;
        std::vector<double> args;   // after the index; a Str("zz") key where noted
        bool textKey;
    } cases[] = {
        {"ds_map_find_value", {}, true},   {"ds_map_find_next", {}, false},    {"ds_map_find_previous", {}, false},
        {"ds_map_find_first", {}, false},  {"ds_map_find_last", {}, false},    {"ds_list_find_value", {5}, false},
        {"ds_list_mark_as_list", {5}, false}, {"ds_list_mark_as_map", {5}, false}, {"ds_list_set_post", {-1, 3}, false},
        {"ds_stack_pop", {}, false},       {"ds_stack_top", {}, false},        {"ds_queue_dequeue", {}, false},
        {"ds_queue_head", {}, false},      {"ds_queue_tail", {}, false},       {"ds_priority_find_priority", {9}, false},
        {"ds_priority_find_min", {}, false}, {"ds_priority_find_max", {}, false}, {"ds_grid_get", {9, 9}, false},
        {"ds_grid_set_pre", {9, 9, 1}, false}, {"ds_grid_set_post", {9, 9, 1}, false},
        // Regions and disks wholly outside the grid cover no cell.
        {"ds_grid_get_max", {7, 7, 8, 8}, false}, {"ds_grid_get_min", {7, 7, 8, 8}, false},
        {"ds_grid_get_disk_max", {9, 9, 1}, false}, {"ds_grid_get_disk_min", {-9, 0, 2}, false},
    };
    for (const Case& c : cases) {
        // The map calls past the end use map 0's only key "a", or the empty map 1.
        std::string name = c.name;
        bool emptyMap = name == "ds_map_find_first" || name == "ds_map_find_last";
        std::vector<RValue> args{Num(emptyMap ? 1 : 0)};
        if (c.textKey) args.push_back(Str("zz"));
        else if (name == "ds_map_find_next" || name == "ds_map_find_previous") args.push_back(Str("a"));
        for (double d : c.args) args.push_back(Num(d));
        EXPECT_EQ(fromScript(c.name, std::move(args)), "undefined") << c.name;
    }
    // What is there still comes back, and an empty priority queue's deletion stays real 0.
    EXPECT_EQ(fromScript("ds_map_find_value", {Num(0), Str("a")}), "1");
    EXPECT_EQ(fromScript("ds_map_find_first", {Num(0)}), "a");
    EXPECT_EQ(fromScript("ds_priority_delete_min", {Num(0)}), "0");
    EXPECT_EQ(fromScript("ds_grid_get_max", {Num(0), Num(0), Num(0), Num(1), Num(1)}), "5");
    EXPECT_EQ(fromScript("ds_grid_get_disk_max", {Num(0), Num(1), Num(1), Num(0)}), "5");
}
