// The text form: exact texts for small cases, round trips of every structure, and texts from
// outside that break the form.
#include <cmath>
#include <cstring>
#include <random>
#include "core/array.h"
#include "core/ds_grid.h"
#include "core/ds_list.h"
#include "core/ds_map.h"
#include "core/ds_text.h"
#include "core/ds_values.h"
#include "ds/ds_fixture.h"
#include "files/memory_stream.h"

using DsText = DsTest;

// Except for maps, a text is the hexadecimal form of little-endian 32-bit words: a code for the
// structure, its counts, then for each value a kind word and its payload.
TEST_F(DsText, exact_texts_of_small_structures)
{
    call.Call("ds_list_create", {});
    EXPECT_EQ(S("ds_list_write", {Num(0)}), "2D01000000000000");
    call.Call("ds_list_add", {Num(0), Num(1)});
    // Code 301, count 1, kind 0 (real), then the eight bytes of 1.0, lowest byte first.
    EXPECT_EQ(S("ds_list_write", {Num(0)}), "2D0100000100000000000000000000000000F03F");

    call.Call("ds_grid_create", {Num(2), Num(1)});
    call.Call("ds_grid_set", {Num(0), Num(0), Num(0), Num(1)});
    call.Call("ds_grid_set", {Num(0), Num(1), Num(0), Num(2)});
    // A grid writes width and height where a list writes its count: here 2 and 1.
    EXPECT_EQ(S("ds_grid_write", {Num(0)}),
              "59020000" "02000000" "01000000" "00000000000000000000F03F" "000000000000000000000040");
    call.Call("ds_grid_create", {Num(1), Num(2)});
    call.Call("ds_grid_set", {Num(1), Num(0), Num(1), Num(2)});
    // The first cell was never set and is written as real 0.
    EXPECT_EQ(S("ds_grid_write", {Num(1)}),
              "59020000" "01000000" "02000000" "000000000000000000000000" "000000000000000000000040");

    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(0), Str("a"), Num(1)});
    // A map entry is a digit, the key and the value, with colons between. The digit adds 1 for a
    // string key and 2 for a string value. 61 is "a", and 1.0 is 3FF0 followed by six zero bytes
    // that are left off.
    EXPECT_EQ(S("ds_map_write", {Num(0)}), "1:61:3FF0");
    call.Call("ds_map_replace", {Num(0), Str("a"), Num(0)});
    // A real 0 consists of zero bytes only, so its field is empty.
    EXPECT_EQ(S("ds_map_write", {Num(0)}), "1:61:");
    call.Call("ds_map_replace", {Num(0), Str("a"), Str("hi")});
    EXPECT_EQ(S("ds_map_write", {Num(0)}), "3:61:6869");
    call.Call("ds_map_clear", {Num(0)});
    call.Call("ds_map_add", {Num(0), Num(2.5), Num(-2)});
    // Both sides are real, so the digit is 0. 2.5 is 4004 and -2 is C0 once the trailing zero
    // bytes are gone.
    EXPECT_EQ(S("ds_map_write", {Num(0)}), "0:4004:C0");
    call.Call("ds_map_clear", {Num(0)});
    EXPECT_EQ(S("ds_map_write", {Num(0)}), "");

    call.Call("ds_stack_create", {});
    call.Call("ds_stack_push", {Num(0), Str("ab")});
    // Code 101, count 1, kind 1 (string), length 2 and the two bytes, with no terminator.
    EXPECT_EQ(S("ds_stack_write", {Num(0)}), "65000000" "01000000" "01000000" "02000000" "6162");
}

TEST_F(DsText, queue_text_carries_start_end_and_every_slot)
{
    call.Call("ds_queue_create", {});
    call.Call("ds_queue_enqueue", {Num(0), Num(1), Num(2), Num(3)});
    call.Call("ds_queue_dequeue", {Num(0)});
    std::string text = S("ds_queue_write", {Num(0)});
    // Code 201, end 3, start 1 and capacity 16. The dequeue only moved the start.
    EXPECT_EQ(text.substr(0, 32), "C9000000" "03000000" "01000000" "10000000");
    // The header is 32 digits. The 16 slots take 24 digits each, a 4-byte kind and an 8-byte real,
    // and that includes the slot already dequeued and those not yet used.
    EXPECT_EQ(text.size(), 32u + 16 * 24);
    call.Call("ds_queue_create", {});
    call.Call("ds_queue_read", {Num(1), Str(text.c_str())});
    EXPECT_EQ(S("ds_queue_head", {Num(1)}), "2");
    EXPECT_EQ(S("ds_queue_write", {Num(1)}), text);
}

// Builds one of each structure holding reals, strings, undefined and a two-row array, writes
// it, reads it into a fresh one and writes that again: the two texts must be equal.
TEST_F(DsText, every_structure_reads_back_what_it_wrote)
{
    RValue array = Value_Undefined();
    array.kind = VALUE_ARRAY;
    array.arr = Array_Create(&array);
    // Array_PackIndex takes the row first and then the column. Row 0 gets 5 at column 1, leaving
    // column 0 unset, and row 1 gets a string, so the rows differ in length.
    Value_SetIndexed(array, Num(5), Array_PackIndex(0, 1));
    RValue s = Str("row");
    Value_SetIndexed(array, s, Array_PackIndex(1, 0));
    Value_Release(s);
    auto values = [&]() {
        RValue a = Value_Undefined();
        Value_Assign(a, array);
        return std::vector<RValue>{Num(-1.5), Str("text"), Undef(), a, Str("")};
    };

    const char* kinds[] = {"list", "stack", "queue", "priority", "grid"};
    for (const char* kind : kinds) {
        std::string create = std::string("ds_") + kind + "_create";
        std::vector<RValue> sizeArgs;
        // Only a grid needs a size. Five values go into 3 by 2 cells, so one cell stays at its
        // default. The target starts as 1 by 1, so the read has to resize it.
        if (std::string(kind) == "grid") sizeArgs = {Num(3), Num(2)};
        double a = call.Real(create.c_str(), sizeArgs);
        double b = call.Real(create.c_str(), std::string(kind) == "grid" ? std::vector<RValue>{Num(1), Num(1)} : std::vector<RValue>{});
        int i = 0;
        for (RValue v : values()) {
            std::string k = kind;
            if (k == "list") call.Call("ds_list_add", {Num(a), v});
            else if (k == "stack") call.Call("ds_stack_push", {Num(a), v});
            else if (k == "queue") call.Call("ds_queue_enqueue", {Num(a), v});
            else if (k == "priority") call.Call("ds_priority_add", {Num(a), v, Num(i)});
            else call.Call("ds_grid_set", {Num(a), Num(i % 3), Num(i / 3), v});
            ++i;
        }
        std::string write = std::string("ds_") + kind + "_write", read = std::string("ds_") + kind + "_read";
        std::string text = S(write.c_str(), {Num(a)});
        call.Call(read.c_str(), {Num(b), Str(text.c_str())});
        EXPECT_EQ(S(write.c_str(), {Num(b)}), text) << kind;
        // Lower-case digits read the same.
        std::string lower = text;
        for (char& c : lower) c = static_cast<char>(tolower(c));
        call.Call(read.c_str(), {Num(b), Str(lower.c_str())});
        EXPECT_EQ(S(write.c_str(), {Num(b)}), text) << kind;
    }
    // Lists 0 and 1 are the source and target of the first round, and position 3 holds the array.
    // This checks the array as a script would see it, apart from the text.
    EXPECT_EQ(S("ds_list_find_value", {Num(0), Num(3)}), S("ds_list_find_value", {Num(1), Num(3)}));
    EXPECT_EQ(Errors(), 0);
    Value_Release(array);
}

// Element `column` of row 0 of target becomes value, written in place as a script's
// target[column] = value is (the value a copy on the stack, as the VM holds it).
static void SetElement(RValue& target, const RValue& value, int column)
{
    RValue copy = Value_Undefined();
    Value_Assign(copy, value);
    // When target and value are the same array, as in SetElement(a, a, 1), the copy keeps the
    // stored value separate from the variable being written to.
    Value_SetIndexed(target, copy, Array_PackIndex(0, column));
    Value_Release(copy);
}

// An array that holds itself has no finite text, and one nested deeper than a reader takes has
// no readable one: both are cut (no rows) where they would repeat or go too deep, and the text
// reads back.
TEST_F(DsText, self_holding_and_very_deep_arrays_write_a_text_that_reads_back)
{
    // Builds a = [1, a]. The first element is set beforehand so that a is already an array when it
    // is stored in itself.
    auto selfHolding = [] {
        RValue a = Value_Undefined();
        SetElement(a, Num(1), 0);
        SetElement(a, a, 1);
        return a;
    };
    // a must become an array before b stores it, otherwise b would hold an undefined value and no
    // cycle would form. At the end a holds b and b holds a, so b's own reference can be released.
    auto holdingEachOther = [] {
        RValue a = Value_Undefined(), b = Value_Undefined();
        SetElement(a, Num(0), 0);
        SetElement(b, a, 0);
        SetElement(a, b, 0);
        Value_Release(b);
        return a;
    };
    // Wraps [0] in 100 more arrays. The old a is released once outer holds it, so a single
    // reference leads to the whole chain.
    auto deepChain = [] {
        RValue a = Value_Undefined();
        SetElement(a, Num(0), 0);
        for (int i = 0; i < 100; ++i) {
            RValue outer = Value_Undefined();
            SetElement(outer, a, 0);
            Value_Release(a);
            a = outer;
        }
        return a;
    };
    // In the first text the array kind (2) is followed by one row of two columns: the real 1, then
    // kind 2 again with 0 rows where a would repeat. In the second, both arrays appear once before
    // the cut.
    struct Case {
        const char* name;
        RValue (*build)();
        const char* text;   // the whole list text, when pinned
    } cases[] = {
        {"self", selfHolding,
         "2D010000" "01000000" "02000000" "01000000" "02000000" "00000000000000000000F03F" "02000000" "00000000"},
        {"each other", holdingEachOther,
         "2D010000" "01000000" "02000000" "01000000" "01000000" "02000000" "01000000" "01000000" "02000000" "00000000"},
        {"deep", deepChain, nullptr},
    };
    for (const Case& c : cases) {
        double written = call.Real("ds_list_create", {}), read = call.Real("ds_list_create", {});
        call.Call("ds_list_add", {Num(written), c.build()});
        // The target starts with an old value, so equal texts also show that a read replaces the
        // contents instead of adding to them.
        call.Call("ds_list_add", {Num(read), Str("old")});
        std::string text = S("ds_list_write", {Num(written)});
        // The deep chain has no pinned text. Only its round trip is checked.
        if (c.text) {
            EXPECT_EQ(text, c.text) << c.name;
        }
        call.Call("ds_list_read", {Num(read), Str(text.c_str())});
        EXPECT_EQ(S("ds_list_write", {Num(read)}), text) << c.name;
        call.Call("ds_list_destroy", {Num(written)});
        call.Call("ds_list_destroy", {Num(read)});
    }
}

// The hexadecimal text of what a writer put in stream.
static std::string HexOf(const CStream& stream)
{
    // DsText_ToHex hands over a buffer that must go back through MemFree, so it is copied into a
    // std::string first. A null result counts as empty text.
    char* text = DsText_ToHex(stream);
    std::string out = text ? text : "";
    MemFree(text);
    return out;
}

// a = [a, a], links times over: a few arrays, but a text that writes each one once per way
// down to it doubles with every link. Well inside the limit the text is whole; past it the
// arrays left go out with no rows, and the text still reads back.
TEST_F(DsText, arrays_shared_down_a_chain_stop_growing_at_the_text_limit)
{
    constexpr int64_t kLimit = 1 << 16;
    struct Case {
        // With 6 links the text holds 1 + 2 + ... + 64 = 127 arrays of 12 bytes and 64 reals of 12
        // bytes, 2292 bytes in total and far below the limit. The longer chain is
        // DS_TEXT_MAX_NESTING arrays deep, so doubling overruns the limit.
        int links;
        bool whole;
    } cases[] = {{6, true}, {DS_TEXT_MAX_NESTING - 1, false}};
    for (const Case& c : cases) {
        RValue a = Value_Undefined();
        SetElement(a, Num(0), 0);
        for (int i = 0; i < c.links; ++i) {
            RValue outer = Value_Undefined();
            // Both elements refer to the same inner array, so memory grows by one array per link
            // while the text doubles.
            SetElement(outer, a, 0);
            SetElement(outer, a, 1);
            Value_Release(a);
            a = outer;
        }
        CStream limited(0);
        DsText_WriteValues(limited, &a, 1, kLimit);
        // The limit is not exact: arrays still open when it is reached must finish, with headers
        // for the elements left. 4096 bytes is the allowance for that.
        EXPECT_LT(limited.GetPosition(), kLimit + 4096) << c.links;
        std::string text = HexOf(limited);
        if (c.whole) {
            // Only the short chain is written without a limit, because the long one would double
            // at each link.
            CStream unlimited(0);
            DsText_WriteValues(unlimited, &a, 1);
            EXPECT_EQ(text, HexOf(unlimited)) << c.links;
        }
        CStream back(0);
        back.ConvertFromHex(text.c_str());
        RValue* read = nullptr;
        ASSERT_TRUE(DsText_ReadValues(back, false, 1, &read)) << c.links;
        CStream again(0);
        // The text does not record sharing, so the arrays read back are separate ones. Written
        // under the same limit they must be cut at the same places.
        DsText_WriteValues(again, read, 1, kLimit);
        EXPECT_EQ(HexOf(again), text) << c.links;
        // The values give up their contents first, and only then is the storage that holds them
        // freed.
        Ds_ReleaseValues(read, 1);
        Ds_FreeValues(read, 1);
        Value_Release(a);
    }
}

// Mixes string and real keys, a negative fraction and a zero, whose field is empty. The target map
// already has an entry, which the read must remove.
TEST_F(DsText, map_reads_back_what_it_wrote)
{
    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(0), Str("name"), Str("value")});
    call.Call("ds_map_add", {Num(0), Num(-3.25), Num(1e300)});
    call.Call("ds_map_add", {Num(0), Str("zero"), Num(0)});
    call.Call("ds_map_add", {Num(0), Num(7), Str("seven")});
    std::string text = S("ds_map_write", {Num(0)});
    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(1), Str("old"), Num(1)});
    call.Call("ds_map_read", {Num(1), Str(text.c_str())});
    // Equal texts also mean that the entries come out in the same order.
    EXPECT_EQ(S("ds_map_write", {Num(1)}), text);
    EXPECT_EQ(S("ds_map_find_value", {Num(1), Num(-3.25)}), S("ds_map_find_value", {Num(0), Num(-3.25)}));
    EXPECT_EQ(call.Real("ds_map_exists", {Num(1), Str("old")}), 0);
}

TEST_F(DsText, nested_marks_travel_as_plain_numbers)
{
    call.Call("ds_map_create", {});
    call.Call("ds_list_create", {});
    call.Call("ds_list_create", {});
    call.Call("ds_map_add_list", {Num(0), Str("l"), Num(1)});
    std::string text = S("ds_map_write", {Num(0)});
    // The text is that of a plain 1 under the key "l" (6C). Nothing in it says that the 1 stood
    // for a list.
    EXPECT_EQ(text, "1:6C:3FF0");
    call.Call("ds_map_create", {});
    call.Call("ds_map_read", {Num(1), Str(text.c_str())});
    // Clearing a map takes marked structures with it. List 1 surviving therefore shows that the
    // value came back as an ordinary number.
    call.Call("ds_map_clear", {Num(1)});
    EXPECT_EQ(call.Real("ds_exists", {Num(1), Num(2)}), 1) << "the read-back value is unmarked";

    call.Call("ds_list_add", {Num(0), Num(1)});
    call.Call("ds_list_mark_as_list", {Num(0), Num(0)});
    // The item is marked as list 1 in memory, yet its kind word is written as plain 0.
    EXPECT_EQ(S("ds_list_write", {Num(0)}), "2D0100000100000000000000000000000000F03F");
    // A text holding a marked kind word with no payload (as older writers made) never marks
    // structure 0.
    call.Call("ds_list_read", {Num(1), Str("2D010000010000000000004000000000")});
    EXPECT_EQ(Ds_Lists().Get(1)->Size(), 1);
    EXPECT_EQ(Ds_Lists().Get(1)->GetItem(0)->kind, VALUE_REAL);
    // With the mark kept, this clear would destroy list 0 as well.
    call.Call("ds_list_clear", {Num(1)});
    EXPECT_EQ(call.Real("ds_exists", {Num(0), Num(2)}), 1);
}

TEST_F(DsText, wrong_code_or_absent_text_changes_nothing)
{
    call.Call("ds_grid_create", {Num(2), Num(2)});
    call.Call("ds_grid_set", {Num(0), Num(1), Num(1), Num(4)});
    std::string before = S("ds_grid_write", {Num(0)});
    // This is a valid empty list, but its code 301 is not the grid's 601, so the grid stays as it
    // was.
    call.Call("ds_grid_read", {Num(0), Str("2D01000000000000")});
    call.Call("ds_grid_read", {Num(0), Undef()});
    EXPECT_EQ(S("ds_grid_write", {Num(0)}), before);
    call.Call("ds_list_create", {});
    call.Call("ds_list_add", {Num(0), Num(1)});
    call.Call("ds_list_read", {Num(0), Undef()});
    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(0), Num(1), Num(1)});
    call.Call("ds_map_read", {Num(0), Undef()});
    EXPECT_EQ(call.Real("ds_list_size", {Num(0)}), 1);
    EXPECT_EQ(call.Real("ds_map_size", {Num(0)}), 1);
}

TEST_F(DsText, legacy_values_take_kind_number_and_text)
{
    // list 301, count 2: {0, 2.5, ""} and {1, 0, "hi"}
    std::string text = "2D010000" "02000000" "00000000" "0000000000000440" "00000000"
                       "01000000" "0000000000000000" "02000000" "6869";
    call.Call("ds_list_create", {});
    // The third argument selects the older layout, in which a value always has a kind, a real and
    // a text length, whichever of them it uses.
    call.Call("ds_list_read", {Num(0), Str(text.c_str()), Num(1)});
    EXPECT_EQ(S("ds_list_find_value", {Num(0), Num(0)}), "2.50");
    EXPECT_EQ(S("ds_list_find_value", {Num(0), Num(1)}), "hi");
    call.Call("ds_list_read", {Num(0), Str(text.c_str())});
    // Read this way, the first value is again 2.5. The second takes kind 0 from the old length
    // field and its real from the next eight bytes. The bytes left over are ignored.
    EXPECT_EQ(call.Real("ds_list_size", {Num(0)}), 2) << "read as the current form, the same bytes still fit";
}

// Texts that lie about their counts, nest too deep or stop short fail cleanly.
TEST_F(DsText, broken_texts_fail_without_touching_the_structure)
{
    call.Call("ds_list_create", {});
    call.Call("ds_list_add", {Num(0), Str("kept")});
    std::string deep = "2D010000" "01000000";
    // Each step opens an array of one row and one column whose element is the next array. The
    // innermost value is kind 5, which has no payload, so only the depth can make this text fail.
    for (int i = 0; i < 100; ++i) deep += "02000000" "01000000" "01000000";
    deep += "05000000";
    // Counts are little-endian, so the last but one text claims a row of 0xFFFF = 65535 columns
    // with no bytes behind it. Counts have to be checked against the remaining bytes before memory
    // is reserved for them.
    const char* broken[] = {
        "2D010000" "FFFFFF7F",                          // a count of 2^31 - 1 with no values
        "2D010000" "FFFFFFFF",                          // a negative count
        "2D010000" "02000000" "05000000",               // one value of two
        "2D010000" "01000000" "00000000" "0000",        // a real cut short
        "2D010000" "01000000" "01000000" "FFFFFF7F41",  // a string longer than the text
        "2D010000" "01000000" "02000000" "10000000",    // array rows beyond the bytes
        "2D010000" "01000000" "02000000" "01000000" "FFFF0000",
        deep.c_str(),
    };
    for (const char* text : broken) {
        call.Call("ds_list_read", {Num(0), Str(text)});
        // The same list is used throughout, so a reader that cleared it before checking the text
        // would fail here.
        EXPECT_EQ(S("ds_list_find_value", {Num(0), Num(0)}), "kept") << text;
    }
    call.Call("ds_queue_create", {});
    // The words after the code are end, start and capacity. Here the start 6 lies beyond the end
    // 5, and the next text claims one value in a queue of capacity 0.
    call.Call("ds_queue_read", {Num(0), Str("C9000000" "05000000" "06000000" "00000000")});
    call.Call("ds_queue_read", {Num(0), Str("C9000000" "01000000" "00000000" "00000000")});
    call.Call("ds_grid_create", {Num(1), Num(1)});
    // 65536 by 65536 is 2^32 cells, which becomes 0 in 32 bits, so the product must not be trusted
    // as a size. The next text has a width of -1.
    call.Call("ds_grid_read", {Num(0), Str("59020000" "00000100" "00000100")});
    call.Call("ds_grid_read", {Num(0), Str("59020000" "FFFFFFFF" "01000000")});
    EXPECT_EQ(call.Real("ds_grid_width", {Num(0)}), 1);

    call.Call("ds_map_create", {});
    call.Call("ds_map_add", {Num(0), Str("kept"), Num(1)});
    // In order: no value field, an unknown digit, half a byte in the key, nine bytes for a real,
    // half a byte in the value, digits that are not hexadecimal, empty fields, and a comma with no
    // entry after it.
    const char* brokenMaps[] = {"1:61", "4:61:00", "1:6:00", "0:001122334455667788:", "3:61:6", "1:zz:00", ":", "0:00:00,"};
    for (const char* text : brokenMaps) {
        call.Call("ds_map_read", {Num(0), Str(text)});
        EXPECT_EQ(call.Real("ds_map_exists", {Num(0), Str("kept")}), 1) << text;
    }
    EXPECT_EQ(Errors(), 0);
}

TEST_F(DsText, random_bytes_never_crash_a_reader)
{
    std::mt19937 rng(99);
    static const char digits[] = "0123456789ABCDEFabcdef:,0123";
    for (const char* kind : {"list", "stack", "queue", "priority", "grid", "map"}) {
        std::vector<RValue> args;
        if (std::string(kind) == "grid") args = {Num(1), Num(1)};
        double index = call.Real((std::string("ds_") + kind + "_create").c_str(), args);
        std::string read = std::string("ds_") + kind + "_read";
        for (int round = 0; round < 300; ++round) {
            std::string text;
            // A random prefix would almost never match a code, so one of the five real codes is
            // put in front and about one text in five gets past that check. Map texts carry no
            // code.
            if (std::string(kind) != "map") {
                static const char* codes[] = {"65000000", "C9000000", "2D010000", "F5010000", "59020000"};
                text = codes[rng() % 5];
            }
            size_t length = rng() % 80;
            // The - 1 leaves out the terminating zero of digits. Lengths run from 0 to 79, so odd
            // numbers of digits occur too.
            for (size_t i = 0; i < length; ++i) text += digits[rng() % (sizeof digits - 1)];
            // The structure is kept for all 300 rounds, so a read also meets whatever an earlier
            // accepted text left in it.
            call.Call(read.c_str(), {Num(index), Str(text.c_str())});
        }
    }
    // There is nothing to compare: reaching this line is the result.
    SUCCEED();
}

// The real fields of the map text are the big-endian IEEE bytes with trailing zero bytes left
// off: checked against Python's struct.pack('>d') on random reals.
TEST_F(DsText, map_real_fields_match_python_struct)
{
    std::mt19937_64 rng(21);
    // The fixed values cover the edges: 0.0 gives an empty field, -0.0 keeps only its sign byte
    // 80, and 5e-324 ends in a 01 byte, so nothing can be left off.
    std::vector<double> reals = {0.0, -0.0, 1.0, 2.5, -2.0, 1e300, 5e-324, 0.1};
    for (int i = 0; i < 100; ++i) {
        uint64_t bits = rng();
        if (i % 3 == 0) bits &= ~uint64_t{0xFFFFFFFF};   // some with many trailing zero bytes
        double d;
        memcpy(&d, &bits, 8);
        // NaN is skipped because its hexadecimal float form does not carry the exact bits.
        if (!std::isnan(d)) reals.push_back(d);
    }
    // Reals travel to Python as C hexadecimal floats, which float.fromhex reads exactly.
    std::string script = "import struct\nfor h in [";
    for (double d : reals) {
        char hex[64];
        snprintf(hex, sizeof hex, "%a", d);
        script += "'" + std::string(hex) + "',";
    }
    // The doubled backslash leaves \0 for Python, so rstrip removes zero bytes and not the digit
    // 0.
    script += "]:\n    print(struct.pack('>d', float.fromhex(h)).rstrip(b'\\0').hex().upper())\n";
    std::vector<std::string> expected = Python_Run(script);
    // 0.0 prints an empty line, which has to count as a result for the two sizes to agree.
    ASSERT_EQ(expected.size(), reals.size());
    for (size_t i = 0; i < reals.size(); ++i) {
        double m = call.Real("ds_map_create", {});
        call.Call("ds_map_add", {Num(m), Str("k"), Num(reals[i])});
        EXPECT_EQ(S("ds_map_write", {Num(m)}), "1:6B:" + expected[i]) << reals[i];
        // Reads into the same map, replacing the entry, so the value found below comes from
        // Python's digits.
        call.Call("ds_map_read", {Num(m), Str(("1:6B:" + expected[i]).c_str())});
        RValue back = call.Call("ds_map_find_value", {Num(m), Str("k")});
        // Compares bytes because == would accept 0.0 for -0.0.
        EXPECT_EQ(memcmp(&back.real, &reals[i], 8), 0) << reals[i];
        Value_Release(back);
        call.Call("ds_map_destroy", {Num(m)});
    }
}
