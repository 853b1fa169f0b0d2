// Text, binary and single files as scripts use them, and the file and folder built-ins: the
// bytes on disk, the line-end and byte-order-mark rules, numbers read as Python's float reads
// them, the slot limits and the messages.
#include <functional>
#include "files/file_system.h"
#include "files_fixture.h"
#include "support/builtin_call.h"
#include "support/console_recorder.h"
#include "support/python_oracle.h"

namespace {

// Joins the folder tree of FileTree with a caller that runs built-ins by name. Open hands back the
// opening built-in's result as a real: a slot number counted from 1, or -1 when the open failed,
// which is why the tests assert at least 1 before they go on.
struct ScriptFiles : FileTree {
    BuiltinCaller call;
    double Open(const char* builtin, const std::string& name) { return call.Real(builtin, {Str(name.c_str())}); }
};

// Steps: "s" read_string, "l" readln, "r" read_real, "e" eof, "n" eoln; each with its expected text.
TEST_F(ScriptFiles, reading_text_follows_the_line_end_and_mark_rules)
{
    // The expected result is held as text for every op, so one comparison serves strings, reals
    // and flags alike.
    struct Step {
        char op;
        std::string want;
    };
    struct Case {
        std::string bytes;
        std::vector<Step> steps;
    };
    // In the first case read_string stops before the CR LF, so eoln is 1 and readln returns just
    // the "\r\n" still waiting. A whole EF BB BF mark is dropped, but its first two bytes alone
    // stay as text. An FF byte inside a line vanishes ("x\xFFy" reads as "xy"). At the end of a
    // file reads give "" or 0. After "-3" the position is at the line end, so read_string gives ""
    // until readln moves on to the 7.
    const std::vector<Case> cases = {
        {"a\r\nb", {{'s', "a"}, {'n', "1"}, {'l', "\r\n"}, {'s', "b"}, {'e', "1"}}},
        {"\xEF\xBB\xBFhello\nnext", {{'s', "hello"}, {'l', "\n"}, {'l', "next"}, {'l', ""}, {'e', "1"}}},
        {"\xEF\xBB", {{'s', "\xEF\xBB"}}},
        {"", {{'e', "1"}, {'s', ""}, {'l', ""}, {'r', "0"}}},
        {"x\xFFy\r\n", {{'s', "xy"}, {'l', "\r\n"}}},
        {"  12.5 -3\r\n7", {{'r', "12.5"}, {'r', "-3"}, {'s', ""}, {'l', "\r\n"}, {'r', "7"}, {'e', "1"}}},
        {"one two\r\n\r\nthree", {{'l', "one two\r\n"}, {'l', "\r\n"}, {'e', "0"}, {'l', "three"}, {'e', "1"}}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const std::string name = "case" + std::to_string(k) + ".txt";
        Write(bundle + "/" + name, cases[k].bytes);
        // The file is reopened for each case and closed after its steps, so the steps of one case
        // share a read position and no case inherits one.
        double file = Open("file_text_open_read", name);
        ASSERT_GE(file, 1) << name;
        for (const Step& step : cases[k].steps) {
            std::string got;
            switch (step.op) {
            case 's': got = call.Text("file_text_read_string", {Num(file)}); break;
            case 'l': got = call.Text("file_text_readln", {Num(file)}); break;
            case 'r': got = std::to_string(call.Real("file_text_read_real", {Num(file)})); break;
            // The cast to int makes a flag print as "1"; std::to_string on the double itself would
            // give "1.000000" and never match.
            case 'e': got = std::to_string(int(call.Real("file_text_eof", {Num(file)}))); break;
            case 'n': got = std::to_string(int(call.Real("file_text_eoln", {Num(file)}))); break;
            }
            // Both sides of a real go through std::to_string, so "12.5" is compared as "12.500000"
            // with what the built-in read. This checks six decimals; exact bits are the next
            // test's subject.
            std::string want = step.op == 'r' ? std::to_string(std::stod(step.want)) : step.want;
            EXPECT_EQ(got, want) << "case " << k << " step " << step.op;
        }
        call.Call("file_text_close", {Num(file)});
    }
    // Errors pile up over all cases, so this one check also shows that reading at the end of the
    // empty file raises none.
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

TEST_F(ScriptFiles, numbers_read_as_pythons_float_reads_them)
{
    // The tokens cover a missing digit before or after the point, a plus sign, leading zeros, a
    // subnormal (1e-310), the largest double and an integer with more digits than a double can
    // hold.
    const std::vector<std::string> tokens = {"3.25", "-1e3", ".5", "+7", "1e-310", "123456789012345678901234567890",
                                             "2.5e+2", "-0.0", "0.1", "1.7976931348623157e308", "00012", "6."};
    std::string text, python = "for t in [";
    for (size_t i = 0; i < tokens.size(); ++i) {
        // The separator after a token cycles through CR LF, space and tab, and two LFs. A read
        // that did not skip both blanks and line ends before its number would fail from the second
        // token on.
        text += tokens[i] + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? " \t" : "\n\n");
        python += "'" + tokens[i] + "',";
    }
    // hex() prints a float without rounding, and strtod reads that form back to the same double,
    // so the values can be compared with == and no tolerance.
    python += "]:\n    print(float(t).hex())\n";
    std::vector<std::string> want = Python_Run(python);
    // Has to stop the test here if Python gave too few lines, since want is indexed by token
    // below.
    ASSERT_EQ(want.size(), tokens.size());
    Write(bundle + "/numbers.txt", text);
    double file = Open("file_text_open_read", "numbers.txt");
    for (size_t i = 0; i < tokens.size(); ++i) {
        double got = call.Real("file_text_read_real", {Num(file)});
        // The comparison is by value, so -0.0 and 0.0 count as equal; the sign of zero is not
        // checked here.
        EXPECT_EQ(got, std::strtod(want[i].c_str(), nullptr)) << tokens[i];
    }
    // Only the two LFs after the last token are left, so the read finds no number and gives 0.
    EXPECT_EQ(call.Real("file_text_read_real", {Num(file)}), 0.0) << "past the end";
}

TEST_F(ScriptFiles, written_text_gets_crlf_line_ends_and_reaches_the_save_area_on_close)
{
    struct Case {
        std::vector<std::string> writes;   // "\x01" writeln, "\x02N" write_real N, other texts write_string
        std::string file;
    };
    // An LF gains a CR unless a CR stands before it in the same write: "y\r\nz" keeps its pair,
    // while "a\r" followed by "\nb" ends up as "a\r\r\nb". write_real puts a space after its
    // number, hence the blank before the final CR LF. The literals are split as "\x02" "3" because
    // a hex escape takes all the hex digits after it, and "\x023" would be the single character
    // 0x23.
    const std::vector<Case> cases = {
        {{"x\ny\r\nz"}, "x\r\ny\r\nz"},
        {{"\n", "a"}, "\r\na"},
        {{"a\r", "\nb"}, "a\r\r\nb"},
        {{"\x02" "3", "\x02" "0.5", "\x02" "-1e+20", "\x01"}, "3 0.5 -1e+20 \r\n"},
        {{"", "\x01", "\x01"}, "\r\n\r\n"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const std::string name = "out/w" + std::to_string(k) + ".txt";
        double file = Open("file_text_open_write", name);
        ASSERT_GE(file, 1);
        for (const std::string& w : cases[k].writes) {
            // The writeln marker is compared as a whole string, while the real marker is only a
            // first character with the number's text behind it, which substr(1) passes to stod.
            if (w == "\x01") call.Call("file_text_writeln", {Num(file)});
            else if (!w.empty() && w[0] == '\x02') call.Call("file_text_write_real", {Num(file), Num(std::stod(w.substr(1)))});
            else call.Call("file_text_write_string", {Num(file), Str(w.c_str())});
        }
        // Written text is held in memory until the close, so a script that looks for the file
        // before then does not find it in the save area.
        EXPECT_FALSE(Exists(save + "/" + name)) << "nothing reaches the disk before the close";
        call.Call("file_text_close", {Num(file)});
        EXPECT_EQ(Read(save + "/" + name), cases[k].file) << k;
        EXPECT_FALSE(Exists(bundle + "/" + name));
    }
}

// A file written back that cannot be written (here its folder's name is taken by a file; as
// well when no descriptor is left or the disk is full) says so on the console, whichever
// writer it came from, and what stood there stays.
TEST_F(ScriptFiles, a_write_back_that_fails_says_so)
{
    // With a plain file at this path, "blocked" cannot serve as a folder, so each write to a name
    // below it must fail.
    Write(save + "/blocked", "a plain file");
    // Each row carries its own writer as a function, so the three routes to the disk share one set
    // of checks. The lambdas capture by reference and run within this test, while the fixture they
    // use is alive.
    struct Case {
        const char* name;
        std::function<void()> write;
    } cases[] = {
        {"blocked/notes.txt",
         [&] {
             double file = Open("file_text_open_write", "blocked/notes.txt");
             call.Call("file_text_write_string", {Num(file), Str("lost?")});
             call.Call("file_text_close", {Num(file)});
         }},
        {"blocked/settings.ini",
         [&] {
             call.Call("ini_open", {Str("blocked/settings.ini")});
             call.Call("ini_write_string", {Str("s"), Str("k"), Str("v")});
             call.Call("ini_close", {});
         }},
        {"blocked/data.bin",
         [&] {
             double buffer = call.Real("buffer_create", {Num(4), Num(1), Num(1)});
             // buffer_save writes straight away, whereas the text file and the ini file meet the
             // failure at their close.
             call.Call("buffer_save", {Num(buffer), Str("blocked/data.bin")});
             call.Call("buffer_delete", {Num(buffer)});
         }},
    };
    for (const Case& c : cases) {
        // The recording is made inside the loop, so a message from one writer cannot satisfy the
        // check for the next.
        ConsoleRecording trace(&g_TraceConsole);
        c.write();
        // The message must name the full path in the save area, not the relative name the script
        // passed.
        EXPECT_NE(trace.Text().find("Error! could not write '" + save + "/" + c.name + "'"), std::string::npos)
            << c.name << ": " << trace.Text();
        // The file in the way must keep its bytes: a failed write may not remove or replace it to
        // make room for the folder.
        EXPECT_EQ(Read(save + "/blocked"), "a plain file");
    }
}

TEST_F(ScriptFiles, appending_to_a_bundle_file_copies_it_into_the_save_area)
{
    Write(bundle + "/log.txt", "line1\r\n");
    // Only the bundle has the file at this point, so the append starts from the bundle's bytes,
    // and the close stores the old and new text together in the save area.
    double file = Open("file_text_open_append", "log.txt");
    call.Call("file_text_write_string", {Num(file), Str("line2")});
    call.Call("file_text_close", {Num(file)});
    EXPECT_EQ(Read(save + "/log.txt"), "line1\r\nline2");
    EXPECT_EQ(Read(bundle + "/log.txt"), "line1\r\n");
    // Now both areas hold a log.txt, and the append must go on from the save copy. Starting from
    // the bundle again would lose "line2" and give "line1\r\n\r\n".
    file = Open("file_text_open_append", "log.txt");
    call.Call("file_text_writeln", {Num(file)});
    call.Call("file_text_close", {Num(file)});
    EXPECT_EQ(Read(save + "/log.txt"), "line1\r\nline2\r\n");
}

TEST_F(ScriptFiles, a_text_file_left_open_is_written_at_shutdown)
{
    double file = Open("file_text_open_write", "left_open.txt");
    call.Call("file_text_write_string", {Num(file), Str("still here")});
    double bin = call.Real("file_bin_open", {Str("left_open.bin"), Num(1)});
    call.Call("file_bin_write_byte", {Num(bin), Num(65)});
    // The script never closes its two files. These calls do the writing that a close would have
    // done, and text and binary files need one call each because they sit in separate tables.
    File_CloseAllTextFiles();
    File_CloseAllBinaryFiles();
    EXPECT_EQ(Read(save + "/left_open.txt"), "still here");
    EXPECT_EQ(Read(save + "/left_open.bin"), "A");
}

TEST_F(ScriptFiles, binary_files_read_write_seek_and_rewrite)
{
    double file = call.Real("file_bin_open", {Str("data/b.bin"), Num(1)});
    ASSERT_GE(file, 1);
    // Only the low byte of a value is stored: 256 + 44 = 300 becomes 44 (0x2C) and -1 becomes
    // 0xFF. Five writes move the position from 0 to 5.
    for (int v : {0, 255, 256 + 44, -1, 7}) call.Call("file_bin_write_byte", {Num(file), Num(v)});
    EXPECT_EQ(call.Real("file_bin_position", {Num(file)}), 5);
    call.Call("file_bin_close", {Num(file)});
    // The length is passed explicitly because the data begins with a zero byte; without it the
    // string would be built empty.
    EXPECT_EQ(Read(save + "/data/b.bin"), std::string("\x00\xFF\x2C\xFF\x07", 5));

    file = call.Real("file_bin_open", {Str("data/b.bin"), Num(0)});
    EXPECT_EQ(call.Real("file_bin_size", {Num(file)}), 5);
    call.Call("file_bin_seek", {Num(file), Num(2)});
    EXPECT_EQ(call.Real("file_bin_read_byte", {Num(file)}), 0x2C);
    call.Call("file_bin_write_byte", {Num(file), Num(9)});   // mode 0 ignores writes
    // The size is 5, so offset 5 is the first one with no byte. Seeking there is allowed, and it
    // is the read that gives 0 and reports the error.
    call.Call("file_bin_seek", {Num(file), Num(5)});
    // Clearing first makes sure that the text found by LastError comes from the read below.
    call.errors.clear();
    EXPECT_EQ(call.Real("file_bin_read_byte", {Num(file)}), 0);
    EXPECT_EQ(call.LastError(), "Error reading byte.");
    call.Call("file_bin_close", {Num(file)});
    EXPECT_EQ(Read(save + "/data/b.bin"), std::string("\x00\xFF\x2C\xFF\x07", 5)) << "a read file is not written";

    // Mode 2 keeps the bytes that are there and allows writes, so replacing the byte at offset 1
    // leaves the other four as they were.
    file = call.Real("file_bin_open", {Str("data/b.bin"), Num(2)});
    call.Call("file_bin_seek", {Num(file), Num(1)});
    call.Call("file_bin_write_byte", {Num(file), Num(1)});
    call.Call("file_bin_close", {Num(file)});
    EXPECT_EQ(Read(save + "/data/b.bin"), std::string("\x00\x01\x2C\xFF\x07", 5));

    // Rewrite drops the five old bytes at once, as the size of 0 shows before the close. The next
    // byte then lands at offset 0, and 42 is '*'.
    file = call.Real("file_bin_open", {Str("data/b.bin"), Num(2)});
    call.Call("file_bin_rewrite", {Num(file)});
    EXPECT_EQ(call.Real("file_bin_size", {Num(file)}), 0);
    call.Call("file_bin_write_byte", {Num(file), Num(42)});
    call.Call("file_bin_close", {Num(file)});
    EXPECT_EQ(Read(save + "/data/b.bin"), "*");
}

// A position set past the end stays there: a byte written from it lands at that offset with
// zeros before it, as in a buffer that grows; reading from it gives nothing.
TEST_F(ScriptFiles, seeking_past_the_end_of_a_binary_file_keeps_the_position)
{
    struct Case {
        std::string before;   // the file's bytes at open (mode 2), empty for a new file (mode 1)
        double seek;
        std::string after;
    };
    // For "xy" and a seek to 5, offsets 2 to 4 become zeros and the 'A' stands at 5, which makes
    // six bytes. A seek inside the data replaces one byte ("xyz" at 1 gives "xAz"), and a negative
    // seek counts as 0 ("xy" at -3 gives "Ay"). The texts with zeros inside are built from a count
    // or a length, so they are not cut short.
    const std::vector<Case> cases = {
        {"", 4, std::string(4, '\0') + "A"},
        {"xy", 5, std::string("xy\0\0\0A", 6)},
        {"xyz", 1, "xAz"},
        {"xy", -3, "Ay"},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const std::string name = "seek" + std::to_string(k) + ".bin";
        // An empty text means that no file is made beforehand, and the open below then uses mode 1
        // in place of mode 2.
        if (!cases[k].before.empty()) Write(save + "/" + name, cases[k].before);
        double file = call.Real("file_bin_open", {Str(name.c_str()), Num(cases[k].before.empty() ? 1 : 2)});
        ASSERT_GE(file, 1);
        call.Call("file_bin_seek", {Num(file), Num(cases[k].seek)});
        EXPECT_EQ(call.Real("file_bin_position", {Num(file)}), std::max(cases[k].seek, 0.0)) << k;
        // Holds for the seeks to 4 and 5 only. The seek is repeated after the failed read, so the
        // offset of the write below does not hang on what that read did to the position.
        if (cases[k].seek > double(cases[k].before.size())) {
            call.errors.clear();
            EXPECT_EQ(call.Real("file_bin_read_byte", {Num(file)}), 0) << k;
            EXPECT_EQ(call.LastError(), "Error reading byte.") << k;
            call.Call("file_bin_seek", {Num(file), Num(cases[k].seek)});
        }
        call.Call("file_bin_write_byte", {Num(file), Num(65)});
        // The gap already counts in the size while the file is open: a seek to 4 in a new file and
        // one byte give 5.
        EXPECT_EQ(call.Real("file_bin_size", {Num(file)}), double(cases[k].after.size())) << k;
        call.Call("file_bin_close", {Num(file)});
        EXPECT_EQ(Read(save + "/" + name), cases[k].after) << k;
    }
}

TEST_F(ScriptFiles, misuse_reports_the_documented_texts)
{
    // Stays in place for the whole test, so the console texts of the failed opens further down can
    // be looked up in it.
    ConsoleRecording trace(&g_TraceConsole);
    Write(bundle + "/r.txt", "r");
    double reading = Open("file_text_open_read", "r.txt");
    double writing = Open("file_text_open_write", "w.txt");
    struct Case {
        const char* builtin;
        std::vector<double> args;
        const char* error;
    };
    // The slot numbers cover 0, which lies below the first slot, 3 and 31, which are in range but
    // not open, and 40 and 99, which lie above the last. The first and third rows use open slots
    // in the wrong direction. The last three rows take no slot, as they act on the single file,
    // which is not open here.
    const std::vector<Case> cases = {
        {"file_text_read_string", {writing}, "File is not opened for reading."},
        {"file_text_eof", {99}, "File is not opened for reading."},
        {"file_text_write_string", {reading}, "File not opened for writing."},
        {"file_text_writeln", {0}, "File not opened for writing."},
        {"file_text_close", {40}, "Trying to close text file that has not been opened."},
        {"file_bin_close", {3}, "Trying to close unopened file."},
        {"file_bin_rewrite", {0}, "Trying to rewrite unopened file."},
        {"file_bin_size", {31}, "File is not opened."},
        {"file_read_string", {}, "File not opened for reading."},
        {"file_eof", {}, "File is not opened for reading."},
        {"file_writeln", {}, "File not opened for writing."},
    };
    for (const Case& c : cases) {
        call.errors.clear();
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Num(d));
        RValue r = call.Call(c.builtin, args);
        // A read built-in may return a text, so the result is released even though only the error
        // matters.
        Value_Release(r);
        EXPECT_EQ(call.LastError(), c.error) << c.builtin;
    }
    call.errors.clear();
    // A file that cannot be opened gives -1 and a console line but no script error, so scripts
    // have to test the result. The number 5 passed as a text is refused for its type in the same
    // quiet way.
    EXPECT_EQ(Open("file_text_open_read", "nothere.txt"), -1);
    EXPECT_EQ(call.Real("file_bin_open", {Str("nothere.bin"), Num(0)}), -1);
    EXPECT_EQ(call.Real("file_text_open_from_string", {Num(5)}), -1);
    EXPECT_TRUE(call.errors.empty()) << "opening failures are console texts only";
    EXPECT_NE(trace.Text().find("ERROR!!! :: Failed to open file: nothere.txt\n"), std::string::npos);
    EXPECT_NE(trace.Text().find("Error opening binary file nothere.bin\n"), std::string::npos);
    EXPECT_NE(trace.Text().find("ERROR!!! :: wrong type for filename\n"), std::string::npos);

    // 31 slots each: the next open reports the limit.
    for (const char* kind : {"text", "bin"}) {
        // Empties the slots, so that the files opened above do not count and the numbers run from
        // 1 to 31.
        Files_ClearTables();
        for (int i = 0; i < 31; ++i) {
            double slot = std::string(kind) == "text" ? call.Real("file_text_open_from_string", {Str("x")})
                                                      : call.Real("file_bin_open", {Str("b.bin"), Num(1)});
            ASSERT_EQ(slot, i + 1) << kind;
        }
        call.errors.clear();
        // Unlike a missing file, a full table raises a script error besides returning -1.
        double slot = std::string(kind) == "text" ? call.Real("file_text_open_from_string", {Str("x")})
                                                  : call.Real("file_bin_open", {Str("b.bin"), Num(1)});
        EXPECT_EQ(slot, -1) << kind;
        EXPECT_EQ(call.LastError(), "Cannot open another file (maximum exceeded).") << kind;
    }
}

TEST_F(ScriptFiles, the_single_file_goes_through_the_policy)
{
    call.Call("file_open_write", {Str("single.txt")});
    call.Call("file_write_string", {Str("word")});
    call.Call("file_write_real", {Num(2.5)});
    call.Call("file_writeln", {});
    call.Call("file_write_string", {Str("second")});
    call.Call("file_close", {});
    // The number takes ten characters with four decimals, so 2.5 follows "word" as four spaces and
    // "2.5000". file_writeln stores a bare LF here, where the slot-based text files store CR LF.
    EXPECT_EQ(Read(save + "/single.txt"), "word    2.5000\nsecond");
    EXPECT_FALSE(Exists(bundle + "/single.txt"));

    call.Call("file_open_read", {Str("single.txt")});
    // file_read_string takes the line end along with the text, so the file_readln after it gives
    // "second" and not the rest of the first line.
    EXPECT_EQ(call.Text("file_read_string", {}), "word    2.5000");
    EXPECT_EQ(call.Text("file_readln", {}), "second");
    EXPECT_EQ(call.Real("file_eof", {}), 1);
    call.Call("file_close", {});

    ConsoleRecording quiet(&g_TraceConsole);
    // The name leads out of the save area. The open raises no script error and the write and close
    // do nothing, so the script runs on and no file appears outside.
    call.Call("file_open_write", {Str("../outside/escape.txt")});
    call.Call("file_write_string", {Str("never")});   // open but unwritable: does nothing
    call.Call("file_close", {});
    EXPECT_FALSE(Exists(outside + "/escape.txt"));
    EXPECT_TRUE(call.errors.empty()) << call.LastError();
}

// Reads each file with the single file's built-ins, step by step: "l" file_readln, "s"
// file_read_string, "r" file_read_real, "e" file_eof, each with its expected text.
struct SingleFileSteps {
    struct Step {
        const char* op;
        std::string want;
    };
    struct Case {
        std::string bytes;
        std::vector<Step> steps;
    };

    // Static and given the fixture, so that two tests can share the loop. The prefix keeps their
    // file names apart, and the files go straight into the save area, so what is read does not
    // depend on the single file's own writer.
    static void Run(ScriptFiles& t, const char* prefix, const std::vector<Case>& cases)
    {
        for (size_t k = 0; k < cases.size(); ++k) {
            const std::string name = prefix + std::to_string(k) + ".txt";
            t.Write(t.save + "/" + name, cases[k].bytes);
            t.call.Call("file_open_read", {Str(name.c_str())});
            for (size_t i = 0; i < cases[k].steps.size(); ++i) {
                const Step& step = cases[k].steps[i];
                std::string got;
                switch (step.op[0]) {
                case 'l': got = t.call.Text("file_readln", {}); break;
                case 's': got = t.call.Text("file_read_string", {}); break;
                // The cast drops any fraction, so cases for this runner can expect whole numbers
                // only.
                case 'r': got = std::to_string(int(t.call.Real("file_read_real", {}))); break;
                case 'e': got = std::to_string(int(t.call.Real("file_eof", {}))); break;
                }
                // The step's index is printed because the same op comes up several times in a
                // case.
                EXPECT_EQ(got, step.want) << prefix << " case " << k << " step " << i;
            }
            t.call.Call("file_close", {});
        }
        EXPECT_TRUE(t.call.errors.empty()) << t.call.LastError();
    }
};

// file_eof is the C library's end-of-file state: set by a read that met the end, not by a
// line end that happens to be the last byte.
TEST_F(ScriptFiles, the_single_file_is_at_its_end_only_after_a_read_met_it)
{
    // After "b\n" the state is still 0; one more read must return "" before it turns to 1. Reading
    // 3 from "3" meets the end while looking for another digit and sets it, whereas in "3\n" the
    // LF stops the number first. Even an empty file starts at 0.
    SingleFileSteps::Run(*this, "eof", {
        {"a\nb\n", {{"e", "0"}, {"l", "a\n"}, {"e", "0"}, {"l", "b\n"}, {"e", "0"}, {"l", ""}, {"e", "1"}}},
        {"a\nb", {{"l", "a\n"}, {"e", "0"}, {"l", "b"}, {"e", "1"}}},
        {"x\n", {{"s", "x"}, {"e", "0"}, {"s", ""}, {"e", "1"}}},
        {"3\n", {{"r", "3"}, {"e", "0"}}},
        {"3", {{"r", "3"}, {"e", "1"}}},
        {"", {{"e", "0"}, {"l", ""}, {"e", "1"}}},
    });
}

// The single file is read in text mode: a file saved with CR LF line ends gives the lines an
// LF file gives, with no empty text between them and no CR left in a line. A lone CR is kept
// (file_read_string stops at it, file_readln keeps it).
TEST_F(ScriptFiles, the_single_file_reads_crlf_line_ends_as_one_line_feed)
{
    // In "a\r\r\nb" only the CR next to the LF is dropped, which leaves "a\r\n". file_read_real
    // stops before the line end, so after the 3 the next file_read_string gives "" and takes that
    // line end, and "x" follows. In "x\r" the CR ends the text before the end is met, so the state
    // stays 0 until another read.
    SingleFileSteps::Run(*this, "crlf", {
        {"a\r\nb\r\n", {{"s", "a"}, {"e", "0"}, {"s", "b"}, {"e", "0"}, {"s", ""}, {"e", "1"}}},
        {"one\r\ntwo", {{"l", "one\n"}, {"l", "two"}, {"e", "1"}}},
        {"a\r\n\r\nb", {{"s", "a"}, {"s", ""}, {"s", "b"}, {"e", "1"}}},
        {"3\r\nx\r\n", {{"r", "3"}, {"s", ""}, {"s", "x"}, {"e", "0"}}},
        {"a\rb\r", {{"s", "a"}, {"l", "b\r"}, {"e", "1"}}},
        {"a\r\r\nb", {{"l", "a\r\n"}, {"l", "b"}}},
        {"x\r", {{"s", "x"}, {"e", "0"}, {"s", ""}, {"e", "1"}}},
    });
}

TEST_F(ScriptFiles, file_and_folder_builtins_see_the_save_area_then_the_bundle)
{
    // The same name in both areas must show up once in the listings below.
    Write(bundle + "/both.txt", "b");
    Write(save + "/both.txt", "s");
    Write(bundle + "/bundle_only.txt", "b");
    Write(bundle + "/README", "r");
    Write(save + "/.hidden.txt", "h");
    Write(save + "/locked.txt", "l");
    // Taking away write permission is what makes the file count as read-only (0x01); the leading
    // dot makes the other one hidden (0x02).
    chmod((save + "/locked.txt").c_str(), 0444);
    // A folder whose name fits "*.txt", so that only its kind can keep it out of a listing.
    mkdir((save + "/folder.txt").c_str(), 0755);

    EXPECT_EQ(call.Real("file_exists", {Str("bundle_only.txt")}), 1);
    EXPECT_EQ(call.Real("file_exists", {Str("nowhere.txt")}), 0);
    EXPECT_EQ(call.Real("file_delete", {Str("bundle_only.txt")}), 0);
    EXPECT_TRUE(Exists(bundle + "/bundle_only.txt")) << "only the save area is deleted from";

    // Collects a whole search: first, then next until an empty name. The "<not a string>" check
    // ends the loop if a call returns something other than a text. The names are sorted because a
    // folder's order on disk is not fixed.
    auto find = [&](const char* mask, double attributes) {
        std::vector<std::string> names;
        std::string name = call.Text("file_find_first", {Str(mask), Num(attributes)});
        while (!name.empty() && name != "<not a string>") {
            names.push_back(name);
            name = call.Text("file_find_next", {});
        }
        call.Call("file_find_close", {});
        std::sort(names.begin(), names.end());
        return names;
    };
    using Names = std::vector<std::string>;
    // With attributes 0 the hidden and read-only files are listed and folders are not. The bit
    // 0x10 adds folders to that list, while 0x02 or 0x01 narrows it to files that have the
    // attribute.
    EXPECT_EQ(find("*.txt", 0), (Names{".hidden.txt", "both.txt", "bundle_only.txt", "locked.txt"}));
    EXPECT_EQ(find("*.txt", 0x10), (Names{".hidden.txt", "both.txt", "bundle_only.txt", "folder.txt", "locked.txt"}));
    EXPECT_EQ(find("*.txt", 0x02), (Names{".hidden.txt"}));
    EXPECT_EQ(find("*.txt", 0x01), (Names{"locked.txt"}));
    // "*.*" also takes names without a dot.
    EXPECT_EQ(find("*.*", 0), (Names{".hidden.txt", "README", "both.txt", "bundle_only.txt", "locked.txt"}));
    EXPECT_EQ(call.Real("file_attributes", {Str("locked.txt"), Num(0)}), 0x01);
    EXPECT_EQ(call.Real("file_attributes", {Str(".hidden.txt"), Num(0)}), 0x02);
    EXPECT_EQ(call.Real("file_attributes", {Str("folder.txt"), Num(0)}), 0x10);

    // file_copy returns 0 here although the copy is made, so the file itself is the proof; rename
    // and delete return 1 when they succeed. The source comes from the bundle and the copy goes to
    // the save area.
    EXPECT_EQ(call.Real("file_copy", {Str("bundle_only.txt"), Str("copies/c.txt")}), 0);
    EXPECT_EQ(Read(save + "/copies/c.txt"), "b");
    EXPECT_EQ(call.Real("file_rename", {Str("copies/c.txt"), Str("copies/d.txt")}), 1);
    EXPECT_EQ(Read(save + "/copies/d.txt"), "b");
    EXPECT_EQ(call.Real("file_delete", {Str("copies/d.txt")}), 1);
    EXPECT_FALSE(Exists(save + "/copies/d.txt"));
    // One call makes all the levels, a, a/b and a/b/c.
    EXPECT_EQ(call.Real("directory_create", {Str("a/b/c")}), 1);
    EXPECT_EQ(call.Real("directory_exists", {Str("a/b")}), 1);
    EXPECT_EQ(call.Real("directory_exists", {Str("a/x")}), 0);
}

TEST_F(ScriptFiles, path_texts)
{
    struct Case {
        const char* builtin;
        std::vector<const char*> args;
        const char* want;
    };
    Write(bundle + "/found.txt", "f");
    // Where a name has both separators, filename_name splits at the backslash, so "a/b\\c/d.txt"
    // gives "c/d.txt". A dot in a folder's name is no extension. filename_change_ext adds a dot
    // only when there was no extension: "pic" with "png" gives "pic.png", but "pic.bmp" with "png"
    // gives "picpng", as the old dot goes with the old extension.
    const std::vector<Case> cases = {
        {"filename_name", {"a/b\\c/d.txt"}, "c/d.txt"},
        {"filename_name", {"a\\b/c"}, "b/c"},
        {"filename_name", {"plain"}, "plain"},
        {"filename_path", {"a/b/c.txt"}, "a/b/"},
        {"filename_dir", {"a/b/c.txt"}, "a/b"},
        {"filename_dir", {"nowhere.txt"}, ""},
        {"filename_ext", {"a/b.tar.gz"}, ".gz"},
        {"filename_ext", {"a.b/c"}, ""},
        {"filename_drive", {"C:\\x"}, "C:"},
        {"filename_drive", {"/x"}, ""},
        {"filename_change_ext", {"pic", "png"}, "pic.png"},
        {"filename_change_ext", {"pic.bmp", "png"}, "picpng"},
        {"filename_change_ext", {"pic.bmp", ".png"}, "pic.png"},
        {"filename_change_ext", {"pic", ""}, "pic"},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (const char* a : c.args) args.push_back(Str(a));
        EXPECT_EQ(call.Text(c.builtin, args), c.want) << c.builtin << " " << c.args[0];
    }
    // A bare name that exists in the bundle gives the bundle's folder, unlike "nowhere.txt" above,
    // for which filename_dir gives "".
    EXPECT_EQ(call.Text("filename_path", {Str("found.txt")}), bundle + "/");
    // The text is cut at the last slash and the slash goes too, so nothing is left of "/x".
    EXPECT_EQ(File_ExtractDirectory("/x"), "");
    EXPECT_EQ(File_ExtractDirectory("a/b/"), "a/b");
}

}  // namespace
