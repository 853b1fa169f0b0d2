// ds_list: storage growth, positions at the edges, search, sort, and nested structures.
#include <algorithm>
#include <cmath>
#include <random>
#include "core/array.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/random.h"
#include "ds/ds_fixture.h"

// Every test starts with one empty list at index 0, reachable in two ways: as Num(0) through the
// built-ins and directly through the pointer. Both act on the same object, so tests mix them
// freely, building with one and checking with the other. Lists, maps and marks that a test creates
// on top are numbered from the next free index of their own table, which is why the tests can
// write indices as plain numbers.
struct DsList : DsTest {
    // Borrowed from the table of lists; it must not be used once list 0 has been destroyed.
    CDS_List* list = nullptr;
    void SetUp() override
    {
        // The tables are emptied first, so that the list created next gets index 0.
        DsTest::SetUp();
        call.Call("ds_list_create", {});
        list = Ds_Lists().Get(0);
    }
    // The list's elements as text, "a,b,c".
    std::string Items()
    {
        std::string out;
        for (int i = 0; i < list->Size(); ++i) {
            // Show releases the value it is given, so the element is assigned to a local value
            // first. Passing the element itself would release what the list still holds.
            RValue v = Value_Undefined();
            Value_Assign(v, *list->GetItem(i));
            out += (i ? "," : "") + Show(v);
        }
        return out;
    }
};

TEST_F(DsList, add_grows_by_sixteen_then_by_an_eighth)
{
    // Pairs of element count and expected capacity. Growth is 16 up to 128 and then an eighth,
    // rounded down: 128 + 16 = 144, 144 + 18 = 162, 162 + 20 = 182, 182 + 22 = 204, 204 + 25 =
    // 229.
    const int capacities[][2] = {{1, 16}, {16, 16}, {17, 32}, {128, 128}, {129, 144}, {145, 162}, {200, 204}, {205, 229}};
    // Runs on across the pairs, so one list grows through all of them.
    int added = 0;
    for (auto& c : capacities) {
        while (added < c[0]) list->Add(Value_Real(added++));
        EXPECT_EQ(list->Capacity(), c[1]) << "after " << c[0] << " adds";
    }
}

TEST_F(DsList, positions_at_the_edges)
{
    list->Add(Value_Real(1));
    list->Insert(1, Value_Real(2));   // at count: appends
    list->Insert(3, Value_Real(9));   // past count: nothing
    list->Insert(-1, Value_Real(9));
    EXPECT_EQ(Items(), "1,2");
    // Unlike Insert, Replace does not append at the count.
    list->Replace(2, Value_Real(9));
    list->Delete(2);
    list->Delete(-1);
    EXPECT_EQ(Items(), "1,2");

    list->Clear();
    // The list held two elements before Clear, hence two undefined slots, followed by three that
    // were never used.
    list->Set(5, Value_Real(7), nullptr);
    EXPECT_EQ(list->Size(), 6);
    EXPECT_EQ(Items(), "undefined,undefined,0,0,0,7") << "slots emptied by Clear read undefined, unused ones 0";

    // Slot 5 held the 7. When Set skips over it to reach 6, it must read as a real 0 and not bring
    // the deleted value back.
    list->Delete(5);
    list->Set(6, Value_Real(8), nullptr);
    EXPECT_EQ(Value_Kind(*list->GetItem(5)), VALUE_REAL);
    EXPECT_EQ(list->GetItem(5)->real, 0.0);
    list->Set(-1, Value_Real(1), nullptr);
    // The limit itself is already refused, as is -1, so the size stays 7.
    list->Set(CDS_List::kMaxPosition, Value_Real(1), nullptr);
    EXPECT_EQ(list->Size(), 7);
}

TEST_F(DsList, builtins_read_their_positions_and_report_missing_lists)
{
    call.Call("ds_list_add", {Num(0), Num(10), Str("x"), Num(30)});
    EXPECT_EQ(S("ds_list_find_value", {Num(0), Num(1)}), "x");
    // A position past the end is an ordinary undefined; a missing list gives undefined too but
    // also reports an error.
    EXPECT_EQ(S("ds_list_find_value", {Num(0), Num(99)}), "undefined");
    EXPECT_EQ(Errors(), 0);
    EXPECT_EQ(S("ds_list_find_value", {Num(99), Num(0)}), "undefined");
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);

    // The post form returns the replaced value, the pre form the new one. A position equal to the
    // count, 3 in the last call, extends the list.
    EXPECT_EQ(S("ds_list_set_post", {Num(0), Num(1), Num(20)}), "x");
    EXPECT_EQ(S("ds_list_set_post", {Num(0), Num(-1), Num(20)}), "undefined");
    EXPECT_EQ(S("ds_list_set_pre", {Num(0.5), Num(3), Str("y")}), "y") << "index 0.5 rounds to 0";
    EXPECT_EQ(Items(), "10,20,30,y");

    // Errors accumulate over the test, so the checks below count from here.
    int before = Errors();
    call.Call("ds_list_add", {Num(0)});
    EXPECT_EQ(Errors(), before + 1) << "ds_list_add without a value reports";
    call.Call("ds_list_destroy", {Num(0)});
    call.Call("ds_list_destroy", {Num(0)});
    EXPECT_EQ(Errors(), before + 1) << "a second destroy of a freed list is silent";
}

TEST_F(DsList, find_index_uses_the_precision)
{
    // In binary 0.1 + 0.2 is not exactly 0.3, so an exact comparison would miss it. The 1.000001
    // below is a millionth off and must already count as different.
    list->Add(Value_Real(0.1 + 0.2));
    list->Add(Value_Real(1));
    EXPECT_EQ(list->FindIndex(Value_Real(0.3)), 0);
    EXPECT_EQ(list->FindIndex(Value_Real(1.000001)), -1);
    Ds_SetPrecision(0);
    // The difference 0 has to pass a precision of 0, which a strict "less than" would refuse.
    EXPECT_EQ(list->FindIndex(Value_Real(1)), 1) << "precision 0 still finds an equal real";
}

// The two nearly equal reals compare as equal, so their order shows what the sort does with ties:
// ascending keeps the order in which they were added, descending turns it around.
TEST_F(DsList, sort_keeps_or_reverses_equal_elements)
{
    // Equal elements told apart by a string mark beside them in a parallel reading.
    struct Case {
        std::vector<double> values;
        bool ascending;
        std::string expected;
    } cases[] = {
        {{2, 1.0, 1.000000001}, false, "2,1.00,1"},
        {{2, 1.0, 1.000000001}, true, "1,1.00,2"},
        {{3, 1, 2, 5, 4}, true, "1,2,3,4,5"},
        {{3, 1, 2, 5, 4}, false, "5,4,3,2,1"},
    };
    for (const Case& c : cases) {
        list->Clear();
        for (double v : c.values) list->Add(Value_Real(v));
        list->Sort(c.ascending);
        std::string got;
        for (int i = 0; i < list->Size(); ++i) {
            // An exact comparison is enough here, since the sort moves the stored value without
            // changing it.
            double v = list->GetItem(i)->real;
            // The later of two equal ones is shown with two decimals.
            got += (i ? "," : "") + std::string(v == 1.000000001 ? "1.00" : std::to_string(int(v)));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// Lists of every length sort as the element-by-element insertion does: Python's stable sort
// by group gives the ascending order, and its reverse the descending one (equal elements
// reversed). Reals of one group differ by less than the precision and carry their original
// position in those last digits; strings sort after every real.
TEST_F(DsList, sorts_of_every_length_give_the_insertion_order)
{
    std::mt19937 random(2024);
    for (int n : {2, 3, 63, 64, 65, 129, 1000, 5000}) {
        for (bool ascending : {true, false}) {
            list->Clear();
            std::string literal = "items = [";
            for (int i = 0; i < n; ++i) {
                // Groups 0 to 9 become reals and 10 and 11 strings, so roughly one element in six
                // is a string, and long lists hold many equal elements.
                const int group = int(random() % 12);
                if (group < 10) {
                    // Element 7 of group 3 is 0.75 + 7e-12. Even at position 4999 the addition is
                    // about 5e-9, far below the 0.25 between groups.
                    list->Add(Value_Real(group * 0.25 + i * 1e-12));
                    literal += "(0, " + std::to_string(group) + ", " + std::to_string(i) + "),";
                } else {
                    const std::string text(1, char('a' + random() % 3));
                    RValue v = Str(text.c_str());
                    list->Add(v);
                    // The list keeps its own hold on the text, so the one made by Str is given up
                    // here.
                    Value_Release(v);
                    literal += "(1, '" + text + "', " + std::to_string(i) + "),";
                }
            }
            literal += "]\n";
            // The key leaves out the position, so Python's stable sort keeps equal elements as
            // added. The leading 0 or 1 settles every comparison between a number and a text, two
            // types Python would refuse to compare.
            std::vector<std::string> expected = Python_Run(
                literal + "order = sorted(items, key=lambda e: (e[0], e[1]))\n" +
                (ascending ? "" : "order.reverse()\n") +
                "for e in order: print(e[2] if e[0] == 0 else e[1])\n");
            list->Sort(ascending);
            // Ends the test on a wrong length, because the loop below indexes both sides.
            ASSERT_EQ(int(expected.size()), list->Size());
            // Reports at most three differences per list, so that one wrong order does not print
            // thousands.
            int mismatches = 0;
            for (int i = 0; i < n; ++i) {
                const RValue* v = list->GetItem(i);
                // Takes the position back out of a real: 0.75 + 7e-12 leaves 7e-12 after fmod, and
                // times 1e12 that rounds to 7. Rounding absorbs the error of the double. Equal
                // strings carry no position, so only their text is compared.
                std::string got = Value_Kind(*v) == VALUE_REAL
                                      ? std::to_string(std::llround(std::fmod(v->real, 0.25) * 1e12))
                                      : Value_GetCString(*v);
                if (got != expected[size_t(i)] && ++mismatches <= 3)
                    ADD_FAILURE() << n << (ascending ? " ascending" : " descending") << " at " << i << ": " << got
                                  << " not " << expected[size_t(i)];
            }
        }
    }
}

// A chain of values each within the precision of the next is no strict weak order; a long
// list of them still sorts to an end with every element kept.
TEST_F(DsList, a_long_chain_within_the_precision_keeps_every_element)
{
    const double precision = Ds_GetPrecision();
    std::vector<double> values;
    // 7919 and 3000 share no factor, so the remainders are 0 to 2999 in a mixed order, each once.
    // Neighbours are 0.6 of the precision apart and count as equal, while values two steps apart,
    // at 1.2, do not.
    for (int i = 0; i < 3000; ++i) values.push_back((i * 7919 % 3000) * precision * 0.6);
    for (double v : values) list->Add(Value_Real(v));
    list->Sort(true);
    std::vector<double> got;
    for (int i = 0; i < list->Size(); ++i) got.push_back(list->GetItem(i)->real);
    // Which order results is left open; sorting both sides compares only which values are there.
    std::sort(values.begin(), values.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, values);
}

TEST_F(DsList, ascending_sort_puts_reals_before_strings)
{
    // The same mixture in a grid sorts the other way, with the strings first.
    call.Call("ds_list_add", {Num(0), Str("b"), Num(3), Str("a")});
    call.Call("ds_list_sort", {Num(0), Num(1)});
    EXPECT_EQ(Items(), "3,a,b");
}

TEST_F(DsList, shuffle_keeps_the_elements)
{
    for (int i = 0; i < 50; ++i) list->Add(Value_Real(i));
    call.Call("ds_list_shuffle", {Num(0)});
    std::vector<double> seen;
    for (int i = 0; i < 50; ++i) seen.push_back(list->GetItem(i)->real);
    std::vector<double> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(sorted[i], i);
    // The values were added in ascending order, so equality here would mean that the shuffle moved
    // nothing.
    EXPECT_NE(seen, sorted);
}

// Each of the 8 x count rounds draws two positions, even when only one element can be drawn,
// so the generator stands where it would after 16 x count draws.
TEST_F(DsList, shuffle_draws_two_positions_per_round_for_every_length)
{
    for (int count : {0, 1, 2, 5}) {
        Random_Seed(4321);
        // Drawn with the same range as the shuffle, so that each draw moves the generator as the
        // shuffle's own does.
        for (int i = 0; i < 16 * count; ++i) Random_Int(count);
        // The next number serves as a fingerprint of where the generator stands.
        const uint32_t expected = Random_Next();

        list->Clear();
        for (int i = 0; i < count; ++i) list->Add(Value_Real(i));
        // Back to the same seed, so that both runs start from one state.
        Random_Seed(4321);
        call.Call("ds_list_shuffle", {Num(0)});
        EXPECT_EQ(Random_Next(), expected) << count << " elements";
        EXPECT_EQ(list->Size(), count);
    }
}

TEST_F(DsList, clear_destroys_marked_structures_delete_does_not)
{
    // Creates maps 0 to 3. In ds_exists the second argument selects the table, 1 for maps and 2
    // for lists.
    for (int i = 0; i < 4; ++i) call.Call("ds_map_create", {});
    call.Call("ds_list_add", {Num(0), Num(3)});
    EXPECT_EQ(call.Real("ds_list_mark_as_map", {Num(0), Num(0)}), 3);
    // The mark is not part of the value's kind: a marked element still reads as a real.
    EXPECT_EQ(Value_Kind(*list->GetItem(0)), VALUE_REAL);
    // Removing the element drops the mark with it but leaves map 3 alive, so it can be added and
    // marked again below.
    call.Call("ds_list_delete", {Num(0), Num(0)});
    EXPECT_EQ(call.Real("ds_exists", {Num(3), Num(1)}), 1);

    call.Call("ds_list_add", {Num(0), Num(3), Num(0)});
    call.Call("ds_list_mark_as_map", {Num(0), Num(0)});
    call.Call("ds_list_clear", {Num(0)});
    EXPECT_EQ(call.Real("ds_exists", {Num(3), Num(1)}), 0);
    EXPECT_EQ(call.Real("ds_exists", {Num(0), Num(1)}), 1) << "an unmarked number is only a number";
    // The index of the destroyed map is given out again.
    EXPECT_EQ(call.Real("ds_map_create", {}), 3);
    EXPECT_EQ(S("ds_list_mark_as_map", {Num(0), Num(5)}), "undefined");
}

TEST_F(DsList, a_copy_owns_no_nested_structure)
{
    call.Call("ds_map_create", {});
    call.Call("ds_list_add", {Num(0), Num(0), Str("s")});
    call.Call("ds_list_mark_as_map", {Num(0), Num(0)});
    EXPECT_EQ(call.Real("ds_list_create", {}), 1);
    call.Call("ds_list_copy", {Num(1), Num(0)});
    // The written text is the same for both lists although only the source owns the map.
    EXPECT_EQ(S("ds_list_write", {Num(1)}), S("ds_list_write", {Num(0)}));
    // The copy is cleared first, while the source still holds its mark; the other way round the
    // map would be gone before the copy could be tested.
    call.Call("ds_list_clear", {Num(1)});
    EXPECT_EQ(call.Real("ds_exists", {Num(0), Num(1)}), 1) << "clearing the copy leaves the source's map";
    call.Call("ds_list_clear", {Num(0)});
    EXPECT_EQ(call.Real("ds_exists", {Num(0), Num(1)}), 0);
}

TEST_F(DsList, copy_onto_itself_changes_nothing)
{
    call.Call("ds_list_add", {Num(0), Str("keep"), Num(2)});
    // Emptying the target before reading the source would lose both elements here.
    call.Call("ds_list_copy", {Num(0), Num(0)});
    EXPECT_EQ(Items(), "keep,2");
}

TEST_F(DsList, marks_that_form_a_cycle_end)
{
    // List 0 marks itself; list 1 and map 0 mark each other.
    call.Call("ds_list_add", {Num(0), Num(0)});
    // The only element of list 0 is the list's own index, so clearing it meets the list that is
    // being cleared.
    call.Call("ds_list_mark_as_list", {Num(0), Num(0)});
    call.Call("ds_list_clear", {Num(0)});
    EXPECT_EQ(call.Real("ds_exists", {Num(0), Num(2)}), 1) << "clearing a list never destroys that list";

    call.Call("ds_list_create", {});
    call.Call("ds_map_create", {});
    call.Call("ds_list_add", {Num(1), Num(0)});
    call.Call("ds_list_mark_as_map", {Num(1), Num(0)});
    // Closes the circle: list 1 owns map 0, which owns list 1 under "back". Destroying either has
    // to end and take both.
    call.Call("ds_map_add_list", {Num(0), Str("back"), Num(1)});
    call.Call("ds_list_destroy", {Num(1)});
    EXPECT_EQ(call.Real("ds_exists", {Num(1), Num(2)}), 0);
    EXPECT_EQ(call.Real("ds_exists", {Num(0), Num(1)}), 0);
    call.Call("ds_list_add", {Num(0), Num(0)});
    call.Call("ds_list_mark_as_list", {Num(0), Num(0)});
    // Unlike the clear above, destroying a list that marks itself does remove it.
    call.Call("ds_list_destroy", {Num(0)});
    EXPECT_EQ(call.Real("ds_exists", {Num(0), Num(2)}), 0);
}

// A chain of structures each marked inside the one before, as a script builds it in a loop,
// goes with its head however long it is.
TEST_F(DsList, a_chain_of_marked_structures_of_any_length_goes_with_its_head)
{
    struct Case {
        const char* chain;
        bool mapAtOdd, mapAtEven;   // the kind of the structures at odd and at even places
    };
    const Case cases[] = {
        {"lists", false, false},
        {"maps", true, true},
        {"lists and maps in turn", true, false},
    };
    // Destroying one level inside the call for the level before would need 200000 nested calls,
    // more than a stack can be expected to hold.
    const int length = 200000;
    for (const Case& c : cases) {
        std::vector<double> chain;
        for (int i = 0; i < length; ++i) {
            const bool isMap = i % 2 ? c.mapAtOdd : c.mapAtEven;
            // The returned index is stored and not assumed, since list 0 of the fixture already
            // takes one.
            chain.push_back(call.Real(isMap ? "ds_map_create" : "ds_list_create", {}));
            if (i == 0) continue;
            const bool parentIsMap = (i - 1) % 2 ? c.mapAtOdd : c.mapAtEven;
            const double parent = chain[size_t(i) - 1];
            if (parentIsMap) {
                call.Call(isMap ? "ds_map_add_map" : "ds_map_add_list", {Num(parent), Str("next"), Num(chain.back())});
            } else {
                // A list parent needs two calls, adding the index and then marking position 0, its
                // only element. The map functions above do both in one.
                call.Call("ds_list_add", {Num(parent), Num(chain.back())});
                call.Call(isMap ? "ds_list_mark_as_map" : "ds_list_mark_as_list", {Num(parent), Num(0)});
            }
        }
        // The head stands at place 0, an even one. It alone is destroyed; the rest must follow
        // through the marks.
        call.Call(c.mapAtEven ? "ds_map_destroy" : "ds_list_destroy", {Num(chain[0])});
        int left = 0;
        for (int i = 0; i < length; ++i) {
            // Lists and maps are numbered separately, so the kind has to be known to look in the
            // right table.
            const bool isMap = i % 2 ? c.mapAtOdd : c.mapAtEven;
            left += isMap ? Ds_Maps().Get(int64_t(chain[size_t(i)])) != nullptr : Ds_Lists().Get(int64_t(chain[size_t(i)])) != nullptr;
        }
        EXPECT_EQ(left, 0) << c.chain;
        EXPECT_EQ(Errors(), 0) << c.chain;
    }
}

// A mark is ownership of a structure only on a real: a marked text stays text in json_encode
// (its record's address must never be read as a structure index).
TEST_F(DsList, json_export_follows_marks_on_reals_only)
{
    // List 0 and map 0 both exist, so the same real 0 leads to either one depending on its mark.
    call.Call("ds_list_add", {Num(0), Str("other")});
    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(0), Str("k"), Num(1)});
    struct Case {
        const char* text;   // the element, else the real 0
        const char* marker;
        const char* json;
    } cases[] = {
        {"text", "ds_list_mark_as_list", "\"text\""},
        {"text", "ds_list_mark_as_map", "\"text\""},
        {nullptr, "ds_list_mark_as_list", "[ \"other\" ]"},
        {nullptr, "ds_list_mark_as_map", "{ \"k\": 1 }"},
    };
    EXPECT_EQ(call.Real("ds_list_create", {}), 1);
    std::string expected = "{ \"l\": [ ";
    for (size_t i = 0; i < std::size(cases); ++i) {
        call.Call("ds_list_add", {Num(1), cases[i].text ? Str(cases[i].text) : Num(0)});
        // Called through S because the marker returns the element, and S releases that value when
        // it is a text.
        S(cases[i].marker, {Num(1), Num(static_cast<double>(i))});
        expected += std::string(i ? ", " : "") + cases[i].json;
    }
    expected += " ] }";
    // json_encode starts from a map, so list 1 is wrapped in map 1 under "l".
    EXPECT_EQ(call.Real("ds_map_create", {}), 1);
    call.Call("ds_map_add_list", {Num(1), Str("l"), Num(1)});
    EXPECT_EQ(call.Text("json_encode", {Num(1)}), expected);
}

TEST_F(DsList, engine_side_functions)
{
    int32_t l = DsList_Create();
    // 2^40 does not fit 32 bits; the element must keep the int64 kind and not turn into a real.
    DsList_AddInt64(l, int64_t{1} << 40);
    int32_t m = DsMap_Create();
    DsList_AddMap(l, m);
    EXPECT_EQ(Value_Kind(*Ds_Lists().Get(l)->GetItem(0)), VALUE_INT64);
    // The raw kind field carries the mark, while Value_Kind gives the kind without it.
    EXPECT_EQ(Ds_Lists().Get(l)->GetItem(1)->kind, KIND_MARK_MAP);
    EXPECT_EQ(Value_Kind(*Ds_Lists().Get(l)->GetItem(1)), VALUE_REAL);
    DsList_Clear(l);
    EXPECT_EQ(Ds_Maps().Get(m), nullptr);
    // The missing list is reported here just as it is by the built-ins.
    DsList_Clear(77);
    EXPECT_EQ(LastError(), DS_MISSING_TEXT);
}

// An array's owner is the address of the element slot that holds it, so whatever moves elements
// must write the new address into the array. The test asks GetItem again after each step, since an
// address taken earlier may no longer belong to the element.
TEST_F(DsList, arrays_owned_by_an_element_follow_it_when_elements_shift)
{
    RValue a = Value_Undefined();
    a.kind = VALUE_ARRAY;
    a.arr = Array_Create(nullptr);
    list->Add(Value_Real(1));
    list->Add(a);
    Value_Release(a);
    RefCountedArray* arr = list->GetItem(1)->arr;
    EXPECT_EQ(arr->owner, list->GetItem(1));
    list->Insert(0, Value_Real(0));
    EXPECT_EQ(arr->owner, list->GetItem(2));
    // Forty inserts at the front move the array from position 2 to 42. The 43 elements do not fit
    // the first 16 slots, so the slots themselves move as well.
    for (int i = 0; i < 40; ++i) list->Insert(0, Value_Real(i));   // grows the storage too
    EXPECT_EQ(arr->owner, list->GetItem(42));
    list->Delete(0);
    EXPECT_EQ(arr->owner, list->GetItem(41));
    // The sort exchanges slots in its own order, and the owner must match the final place.
    list->Sort(true);
    int at = list->Size() - 1;
    EXPECT_EQ(list->GetItem(at)->arr, arr) << "the array sorts after the reals";
    EXPECT_EQ(arr->owner, list->GetItem(at));
}

// Lists longer than one insertion run whose values the comparison does not order consistently
// (kinds with no order between them, NaN, int64 values whose differences wrap) still sort exactly
// as the element-by-element insertion does, checked against that insertion done here step by step.
TEST_F(DsList, long_lists_of_unordered_kinds_sort_as_the_insertion_does)
{
    // The kinds a case draws from. A kind listed twice is drawn twice as often, so "reals and NaN"
    // is about one third NaN.
    enum Pick { REAL, TEXT, UNDEF, INT64, INT64_EDGE, BOOL, NAN_REAL };
    struct Case {
        const char* name;
        std::vector<Pick> picks;
    } cases[] = {
        {"strings and undefined", {TEXT, UNDEF}},
        {"strings and int64", {TEXT, INT64}},
        {"undefined and int64", {UNDEF, INT64}},
        {"reals, strings and undefined", {REAL, TEXT, UNDEF}},
        {"strings and bools", {TEXT, BOOL}},
        {"reals and NaN", {REAL, REAL, NAN_REAL}},
        {"int64 whose differences wrap", {INT64, INT64_EDGE}},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        for (bool ascending : {true, false}) {
            list->Clear();
            std::vector<RValue> expected;
            for (int i = 0; i < 150; ++i) {
                RValue v = Value_Undefined();
                switch (c.picks[random() % c.picks.size()]) {
                case REAL: v = Value_Real(double(random() % 5)); break;
                case TEXT: v = Str(std::string(1, char('a' + random() % 3)).c_str()); break;
                case UNDEF: break;
                case INT64: v = Value_Int64(int64_t(random() % 5)); break;
                case INT64_EDGE:
                    // Values within 2 of either end of the range: subtracting 1 from INT64_MIN,
                    // for example, does not fit in an int64.
                    v = Value_Int64(random() % 2 ? INT64_MAX - int64_t(random() % 3) : INT64_MIN + int64_t(random() % 3));
                    break;
                case BOOL: v = Value_Bool(random() % 2); break;
                case NAN_REAL: v = Value_Real(std::nan("")); break;
                }
                list->Add(v);
                // The list keeps its own hold on the value, and this one lasts until Show releases
                // it below.
                expected.push_back(v);   // takes over the reference
            }
            const double precision = Ds_GetPrecision();
            // An element moves forward while the comparison asks for it. Ascending swaps only when
            // the earlier one is greater, so equal ones stay as added. Descending swaps whenever
            // it is not greater, so equal ones, comparing as 0, change places and end up reversed.
            // Since the order is inconsistent, the result depends on exactly which pairs are
            // compared, and the list's sort must match it.
            for (size_t i = 1; i < expected.size(); ++i)
                for (size_t p = i; p > 0 && (Value_Compare(expected[p - 1], expected[p], precision) > 0) == ascending; --p)
                    std::swap(expected[p - 1], expected[p]);
            std::string want;
            for (RValue& v : expected) want += Show(v) + ",";
            list->Sort(ascending);
            // The extra comma matches the one the loop above puts after the last element.
            EXPECT_EQ(Items() + ",", want) << c.name << (ascending ? " ascending" : " descending");
        }
    }
}
