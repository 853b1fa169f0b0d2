// Buffers and files: saves and loads through the file-access policy, and asynchronous groups
// delivered by the async pass as the save/load event.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/ds_map.h"
#include "files/async_events.h"
#include "files/buffer.h"
#include "files/buffer_async.h"
#include "files/files_fixture.h"
#include "support/builtin_call.h"
#include "world/event_passes.h"
#include "world/instance_variables.h"
#include "world/startup.h"

namespace {

// One record for each event the observer sees. The three values are doubles because they come out
// of the event's map as reals, so the tests compare them with plain numbers.
struct Delivered {
    int event;
    double id, status, error;
};
// The observer is a lambda without captures, so it can reach only static data like this list.
// SetUp empties it, and a test that delivers in several rounds either clears it between them or
// indexes past the earlier entries.
std::vector<Delivered> s_delivered;

// Tests call built-ins by name, which queues the asynchronous requests, then run Async_ProcessAll
// to carry them out. During that pass the observer copies each event's map values into
// s_delivered, where the test reads them back. The plain save and load built-ins need no pass, so
// their results are checked straight after the call.
struct BufferFiles : FileTree {
    BuiltinCaller b;
    void SetUp() override
    {
        FileTree::SetUp();
        s_delivered.clear();
        g_AsyncEventObserver = [](int number) {
            // Through the registry without a second caller (whose set-up would reset the trap).
            auto get = [](const char* key) {
                // The map is read while the event is being delivered, through whatever
                // g_AsyncLoadMap names at that moment, so a test never needs the map after the
                // pass.
                RValue args[2] = {Value_Real(g_AsyncLoadMap), Str(key)};
                RValue out = Value_Undefined();
                Function_Call(Function_FindBuiltin("ds_map_find_value"), out, nullptr, nullptr, 2, args);
                Value_Release(args[1]);
                // The number is copied out before the result is released. The key string made by
                // Str is released here too, while the map index in args[0] is a plain real and
                // needs no release.
                double d = out.real;
                Value_Release(out);
                return d;
            };
            s_delivered.push_back({number, get("id"), get("status"), get("error")});
        };
    }
    void TearDown() override
    {
        // The observer goes first so that nothing below can reach it. Requests are dropped before
        // the buffers, because a queued load still holds the buffer it is to fill.
        g_AsyncEventObserver = nullptr;
        Async_DeleteAll();
        BufferAsync_Reset();
        Buffer_DeleteAll();
        FileTree::TearDown();
    }
    static RValue Str(const char* text)
    {
        RValue v = Value_Undefined();
        Value_SetString(v, text);
        return v;
    }
    double Call(const char* name, std::vector<RValue> args) { return b.Real(name, std::move(args)); }
    // Makes a buffer holding the given bytes. An empty string still asks for one byte, and byte 0
    // is set to 0 first, so the buffer has a known content even when the loop writes nothing.
    int NewBuffer(const std::string& bytes, int kind = BUFFER_GROW)
    {
        int index = Buffer_Create(int64_t(std::max<size_t>(bytes.size(), 1)), kind, 1);
        Buffer_Get(index)->Poke(0, BUFFER_U8, Value_Real(0));
        // The cast to unsigned char keeps bytes above 127 from turning negative where char is
        // signed, which would be out of range for BUFFER_U8.
        for (size_t i = 0; i < bytes.size(); ++i) Buffer_Get(index)->Poke(int64_t(i), BUFFER_U8, Value_Real((unsigned char)bytes[i]));
        return index;
    }
    std::string Bytes(int index)
    {
        IBuffer* buffer = Buffer_Get(index);
        return buffer ? std::string(reinterpret_cast<char*>(buffer->GetData()), size_t(buffer->Size())) : "<none>";
    }
};

TEST_F(BufferFiles, save_and_load_round_trip_through_the_policy)
{
    int a = NewBuffer("0123456789");
    Call("buffer_save", {Value_Real(a), Str("whole.bin")});
    // Offset 2 and size 3 of "0123456789" give "234". The next call asks for 100 bytes from offset
    // 8, where only two are left, and saves "89".
    Call("buffer_save_ext", {Value_Real(a), Str("sub/part.bin"), Value_Real(2), Value_Real(3)});
    Call("buffer_save_ext", {Value_Real(a), Str("tail.bin"), Value_Real(8), Value_Real(100)});
    Call("buffer_save", {Value_Real(a), Str(("../outside/escape.bin"))});
    EXPECT_EQ(Read(save + "/whole.bin").value_or("-"), "0123456789");
    EXPECT_EQ(Read(save + "/sub/part.bin").value_or("-"), "234");
    EXPECT_EQ(Read(save + "/tail.bin").value_or("-"), "89");
    EXPECT_FALSE(Read(outside + "/escape.bin").has_value());

    int loaded = int(Call("buffer_load", {Str("whole.bin")}));
    EXPECT_EQ(Bytes(loaded), "0123456789");
    // This file exists only in the bundle, so the load below has to look there after the save
    // area.
    Write(bundle + "/shipped.bin", "ABC");
    int fixed = NewBuffer("xxxxxx", BUFFER_FIXED);
    // The three bytes land at offset 2 of "xxxxxx" and leave the rest alone, giving "xxABCx".
    Call("buffer_load_ext", {Value_Real(fixed), Str("shipped.bin"), Value_Real(2)});
    EXPECT_EQ(Bytes(fixed), "xxABCx");
    // Reads from file offset 7 to buffer offset 0. Five bytes are asked for but the file has three
    // left, so "789" replaces "xxA" and "BCx" stays.
    Call("buffer_load_partial", {Value_Real(fixed), Str("whole.bin"), Value_Real(7), Value_Real(5), Value_Real(0)});
    EXPECT_EQ(Bytes(fixed), "789BCx");
    EXPECT_EQ(Call("buffer_load", {Str("../outside/escape.bin")}), -1);
}

TEST_F(BufferFiles, async_saves_copy_at_the_call_and_arrive_as_event_72)
{
    int a = NewBuffer("hello");
    // Size -1 stands for the whole buffer. With no group open the call returns the request's own
    // id, and the file goes under the folder "default".
    double id = Call("buffer_save_async", {Value_Real(a), Str("one.sav"), Value_Real(0), Value_Real(-1)});
    Buffer_Get(a)->Poke(0, BUFFER_U8, Value_Real('J'));   // after the call: not saved
    EXPECT_FALSE(Read(save + "/default/one.sav").has_value());
    Async_ProcessAll();
    EXPECT_EQ(Read(save + "/default/one.sav").value_or("-"), "hello");
    ASSERT_EQ(s_delivered.size(), 1u);
    EXPECT_EQ(s_delivered[0].event, 72);
    EXPECT_EQ(s_delivered[0].id, id);
    EXPECT_EQ(s_delivered[0].status, 1);
    EXPECT_EQ(s_delivered[0].error, 0);
    EXPECT_EQ(Async_Head(), nullptr);

    // A range past the buffer is clamped as buffer_save_ext clamps it.
    Call("buffer_save_async", {Value_Real(a), Str("two.sav"), Value_Real(3), Value_Real(1000)});
    // The buffer now reads "Jello". Offset 3 with size 1000 leaves two bytes to save, "lo".
    Async_ProcessAll();
    EXPECT_EQ(Read(save + "/default/two.sav").value_or("-"), "lo");
}

TEST_F(BufferFiles, two_loads_in_one_group_give_one_event_with_one_id)
{
    Write(save + "/slot/a.dat", "AAAA");
    Write(bundle + "/b.dat", "BB");   // not in the group folder: found by its plain name
    int fixed = NewBuffer("..", BUFFER_FIXED);
    int grow = NewBuffer("-");
    Call("buffer_async_group_begin", {Str("slot")});
    // Inside an open group a load returns -1, since the id that the event will carry comes from
    // buffer_async_group_end.
    EXPECT_EQ(Call("buffer_load_async", {Value_Real(fixed), Str("a.dat"), Value_Real(0), Value_Real(-1)}), -1);
    EXPECT_EQ(Call("buffer_load_async", {Value_Real(grow), Str("b.dat"), Value_Real(1), Value_Real(-1)}), -1);
    double id = Call("buffer_async_group_end", {});
    EXPECT_GE(id, 0);
    Async_ProcessAll();
    ASSERT_EQ(s_delivered.size(), 1u);
    EXPECT_EQ(s_delivered[0].id, id);
    EXPECT_EQ(s_delivered[0].status, 1);
    EXPECT_EQ(Bytes(fixed), "AAAA");   // a fixed buffer smaller than the file grows to fit
    // The load at offset 1 keeps the "-" already at offset 0, and the buffer grows from one byte
    // to three.
    EXPECT_EQ(Bytes(grow), "-BB");
    // A missing file reports status 0.
    Call("buffer_load_async", {Value_Real(grow), Str("none.dat"), Value_Real(0), Value_Real(-1)});
    Async_ProcessAll();
    ASSERT_EQ(s_delivered.size(), 2u);
    EXPECT_EQ(s_delivered[1].status, 0);
}

TEST_F(BufferFiles, a_load_at_an_offset_past_the_largest_buffer_reports_status_0)
{
    Write(save + "/default/x.dat", "xyz");
    // 3e9 is past the signed 32-bit maximum of 2147483647 but would fit an unsigned one, while
    // 1e12 fits neither. Both must be refused with the target's bytes untouched.
    struct Case {
        double offset, status;
        const char* bytes;
    } cases[] = {
        {3e9, 0, "ab"},
        {1e12, 0, "ab"},
        {-5, 1, "xyz"},   // clamped to the start
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, so bytes loaded by one case cannot pass for the result of
        // the next.
        int target = NewBuffer("ab", BUFFER_FIXED);
        s_delivered.clear();
        Call("buffer_load_async", {Value_Real(target), Str("x.dat"), Value_Real(c.offset), Value_Real(-1)});
        Async_ProcessAll();
        ASSERT_EQ(s_delivered.size(), 1u) << c.offset;
        EXPECT_EQ(s_delivered[0].status, c.status) << c.offset;
        EXPECT_EQ(Bytes(target), c.bytes) << c.offset;
    }
}

TEST_F(BufferFiles, a_buffer_loading_cannot_be_deleted_until_its_event)
{
    Write(save + "/default/x.dat", "xyz");
    int target = NewBuffer("");
    EXPECT_GE(Call("buffer_load_async", {Value_Real(target), Str("x.dat"), Value_Real(0), Value_Real(-1)}), 0);
    // The queued load counts as one holder. While the count is above zero buffer_delete reports an
    // error and leaves the buffer in place.
    EXPECT_EQ(Buffer_Get(target)->inUse, 1);
    Call("buffer_delete", {Value_Real(target)});
    ASSERT_EQ(b.errors.size(), 1u);
    EXPECT_EQ(b.errors[0], "Cannot delete buffer, it's in use");
    ASSERT_NE(Buffer_Get(target), nullptr);
    Async_ProcessAll();
    EXPECT_EQ(Bytes(target), "xyz");
    Call("buffer_delete", {Value_Real(target)});
    EXPECT_EQ(Buffer_Get(target), nullptr);
    // Still the one error from the refused delete: the second delete went through without a
    // message.
    EXPECT_EQ(b.errors.size(), 1u);
}

// The usual save-slot code reads the loaded bytes in the save/load event and deletes the
// buffer there: the load has finished with it by then.
TEST_F(BufferFiles, the_save_load_event_may_delete_the_buffers_it_filled)
{
    Write(save + "/slot/a.dat", "AAAA");
    Write(save + "/default/b.dat", "BB");
    Write(save + "/slot/b.dat", "bb");
    // Static for the observer's sake, as it cannot capture locals. They outlive the test, so
    // s_seen is cleared here and s_b is pointed at this fixture's caller.
    static std::vector<int> s_targets;
    static std::vector<std::string> s_seen;
    static BuiltinCaller* s_b;
    s_b = &b;
    s_seen.clear();
    g_AsyncEventObserver = [](int number) {
        if (number != 72) return;
        for (int target : s_targets) {
            IBuffer* buffer = Buffer_Get(target);
            // The bytes are copied before the delete below frees them. If the load still held the
            // buffer, that delete would add to b.errors.
            s_seen.push_back(buffer ? std::string(reinterpret_cast<char*>(buffer->GetData()), size_t(buffer->Size()))
                                    : "<none>");
            s_b->Real("buffer_delete", {Value_Real(target)});
        }
    };
    // One load on its own, then two in a group (the same buffer twice: held twice, freed once).
    int single = NewBuffer("");
    s_targets = {single};
    Call("buffer_load_async", {Value_Real(single), Str("b.dat"), Value_Real(0), Value_Real(-1)});
    Async_ProcessAll();
    int first = NewBuffer(""), twice = NewBuffer("");
    s_targets = {first, twice};
    Call("buffer_async_group_begin", {Str("slot")});
    Call("buffer_load_async", {Value_Real(first), Str("a.dat"), Value_Real(0), Value_Real(-1)});
    // Takes two bytes of "AAAA" to offset 0, and the next load puts "bb" at offset 2, giving
    // "AAbb". The lower case shows that b.dat came from the group's folder and not from "default",
    // which holds "BB".
    Call("buffer_load_async", {Value_Real(twice), Str("a.dat"), Value_Real(0), Value_Real(2)});
    Call("buffer_load_async", {Value_Real(twice), Str("b.dat"), Value_Real(2), Value_Real(-1)});
    Call("buffer_async_group_end", {});
    Async_ProcessAll();
    g_AsyncEventObserver = nullptr;
    // An empty list shows that both holds on the buffer loaded twice were released before the
    // event ran, not just one.
    EXPECT_EQ(b.errors, std::vector<std::string>{});
    EXPECT_EQ(s_seen, (std::vector<std::string>{"BB", "AAAA", "AAbb"}));
    EXPECT_EQ(Buffer_Get(single), nullptr);
    EXPECT_EQ(Buffer_Get(first), nullptr);
    EXPECT_EQ(Buffer_Get(twice), nullptr);
}

// A file name that ends in a separator names a folder. Writing it is a failed save, not a file
// in the folder's place that would make every later save into that folder fail.
TEST_F(BufferFiles, a_name_ending_in_a_separator_is_a_failed_save_and_leaves_the_folder_free)
{
    struct Case {
        const char* group;   // null: no group
        const char* name;
        const char* folder;  // where the file would have gone, inside the save area
        const char* next;    // a file in that folder, saved afterwards
    } cases[] = {
        {nullptr, "", "default", "next.sav"},
        {nullptr, "sub/", "default/sub", "sub/next.sav"},
        {nullptr, "sub\\", "default/sub", "sub/next.sav"},
        {"slot1", "", "slot1", "next.sav"},
        {"slot2", "deep/er/", "slot2/deep/er", "deep/er/next.sav"},
    };
    int a = NewBuffer("data");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.group ? c.group : "-") + " '" + c.name + "'");
        s_delivered.clear();
        if (c.group) Call("buffer_async_group_begin", {Str(c.group)});
        Call("buffer_save_async", {Value_Real(a), Str(c.name), Value_Real(0), Value_Real(-1)});
        if (c.group) Call("buffer_async_group_end", {});
        Async_ProcessAll();
        ASSERT_EQ(s_delivered.size(), 1u);
        EXPECT_EQ(s_delivered[0].status, 0);
        struct stat st;
        // Either nothing exists at the folder's path or it is a real directory. lstat does not
        // follow a link, so a link there would fail the check as a file would.
        EXPECT_TRUE(lstat((save + "/" + c.folder).c_str(), &st) != 0 || S_ISDIR(st.st_mode));
        // The folder still takes the files saved into it.
        s_delivered.clear();
        // The group is opened again because buffer_async_group_end closed the one used for the
        // failed save.
        if (c.group) Call("buffer_async_group_begin", {Str(c.group)});
        Call("buffer_save_async", {Value_Real(a), Str(c.next), Value_Real(0), Value_Real(-1)});
        if (c.group) Call("buffer_async_group_end", {});
        Async_ProcessAll();
        ASSERT_EQ(s_delivered.size(), 1u);
        EXPECT_EQ(s_delivered[0].status, 1);
        EXPECT_EQ(Read(save + "/" + c.folder + "/next.sav").value_or("-"), "data");
    }
    // The plain built-ins share the rule.
    Call("buffer_save", {Value_Real(a), Str("plain/")});
    // The plain call queues no event to inspect, so the check is that nothing was created under
    // that name.
    EXPECT_FALSE(Exists(save + "/plain"));
}

TEST_F(BufferFiles, temprloc_opens_only_folders_inside_the_save_area)
{
    Call("buffer_async_group_option", {Str("temprloc"), Str((outside).c_str())});
    EXPECT_FALSE(LoadSave_IsAllowListed(g_WriteAllowList, (outside + "/f").c_str()));
    // This path begins with the save area's own text but climbs out through "..", so comparing
    // prefixes alone would let it in.
    Call("buffer_async_group_option", {Str("temprloc"), Str((save + "/../outside").c_str())});
    EXPECT_FALSE(LoadSave_IsAllowListed(g_WriteAllowList, (outside + "/f").c_str()));
    Call("buffer_async_group_option", {Str("temprloc"), Str((save + "/tmp").c_str())});
    EXPECT_TRUE(LoadSave_IsAllowListed(g_WriteAllowList, (save + "/tmp/f").c_str()));
}

TEST_F(BufferFiles, posted_events_arrive_after_earlier_requests_in_order)
{
    int a = NewBuffer("q");
    double id = Call("buffer_save_async", {Value_Real(a), Str("p.sav"), Value_Real(0), Value_Real(-1)});
    int first = DsMap_Create(), second = DsMap_Create();
    // Both posted events use number 75, so the ids 100 and 200 are what tell their order apart.
    DsMap_AddReal(first, "id", 100);
    DsMap_AddReal(second, "id", 200);
    Async_PostEvent(first, 75);
    Async_PostEvent(second, 75);
    Async_ProcessAll();
    ASSERT_EQ(s_delivered.size(), 3u);
    EXPECT_EQ(s_delivered[0].id, id);
    EXPECT_EQ(s_delivered[1].event, 75);
    EXPECT_EQ(s_delivered[1].id, 100);
    EXPECT_EQ(s_delivered[2].id, 200);
    EXPECT_EQ(Async_Head(), nullptr);
}

// A game that hands over to another with a group still open, or loads still waiting in it,
// leaves nothing behind: the next game opens its own group and saves as it likes.
TEST_F(BufferFiles, a_group_left_open_when_the_game_hands_over_is_not_the_next_games)
{
    int target = NewBuffer("old");
    Call("buffer_async_group_begin", {Str("left")});
    // The -1 confirms that the group is open and the load is waiting in it when the game changes.
    EXPECT_EQ(Call("buffer_load_async", {Value_Real(target), Str("a.dat"), Value_Real(0), Value_Real(-1)}), -1);
    Runner_ResetGlobals();
    UseGame(bundle + "/game.win", save + "/");
    // Cleared so that the later check covers only the second game's calls.
    b.errors.clear();

    int next = NewBuffer("new");
    // An id of 0 or more here shows that no group is open any more, since inside one the call
    // would return -1.
    double saved = Call("buffer_save_async", {Value_Real(next), Str("n.sav"), Value_Real(0), Value_Real(-1)});
    Call("buffer_async_group_begin", {Str("mine")});
    Call("buffer_save_async", {Value_Real(next), Str("m.sav"), Value_Real(0), Value_Real(-1)});
    double grouped = Call("buffer_async_group_end", {});
    EXPECT_EQ(b.errors, std::vector<std::string>{});
    EXPECT_GE(saved, 0);
    EXPECT_GE(grouped, 0);
    Async_ProcessAll();
    EXPECT_EQ(Read(save + "/default/n.sav").value_or("-"), "new");
    EXPECT_EQ(Read(save + "/mine/m.sav").value_or("-"), "new");
    // One event for the single save and one for the group. The load abandoned by the first game
    // sends none.
    ASSERT_EQ(s_delivered.size(), 2u);
    EXPECT_EQ(s_delivered[0].status, 1);
    EXPECT_EQ(s_delivered[1].status, 1);
}

}  // namespace

// A buffer lent to an event stays the event's while it waits and goes with it, unless the
// event's code starts a load into it: that load then finds it and fills it.
TEST_F(BufferFiles, an_event_buffer_goes_after_its_event_unless_a_load_into_it_holds_it)
{
    Write(save + "/default/in.dat", "loaded");
    static int s_lent;
    static bool s_loadIntoIt;
    static BuiltinCaller* s_b;
    s_b = &b;
    for (bool loadIntoIt : {false, true}) {
        s_loadIntoIt = loadIntoIt;
        s_lent = NewBuffer("lent");
        int other = -1;
        // The event now holds the buffer, and the pass frees it after delivery if nothing else has
        // taken hold of it.
        Async_PostEventWithBuffer(DsMap_Create(), s_lent, 70);
        // The game cannot delete it before the event: the index would become another buffer's.
        b.errors.clear();
        Call("buffer_delete", {Value_Real(s_lent)});
        ASSERT_EQ(b.errors.size(), 1u);
        EXPECT_EQ(b.errors[0], "Cannot delete buffer, it's in use");
        g_AsyncEventObserver = [](int number) {
            if (number != 70 || !s_loadIntoIt) return;
            RValue args[4] = {Value_Real(s_lent), Str("in.dat"), Value_Real(0), Value_Real(-1)};
            s_b->Real("buffer_load_async", {args[0], args[1], args[2], args[3]});
        };
        Async_ProcessAll();
        g_AsyncEventObserver = nullptr;
        if (!loadIntoIt) {
            EXPECT_EQ(Buffer_Get(s_lent), nullptr);
            continue;
        }
        ASSERT_NE(Buffer_Get(s_lent), nullptr);
        // Made between the passes on purpose: had the lent index been freed, this buffer could
        // take it and the waiting load would overwrite "other".
        other = NewBuffer("other");
        Async_ProcessAll();
        EXPECT_EQ(Bytes(s_lent), "loaded");
        EXPECT_EQ(Bytes(other), "other");
        // The load's hold ended with its own event, so the game can delete the buffer itself.
        Call("buffer_delete", {Value_Real(s_lent)});
        EXPECT_EQ(Buffer_Get(s_lent), nullptr);
    }
}
