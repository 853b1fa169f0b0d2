// Every buffer_* built-in through build/tools/callbuiltin: one batch, each line beside what the
// tool must print for it, error texts included.
#include <gtest/gtest.h>
#include <string>
#include "support/callbuiltin_tool.h"

namespace {

// Runs a fixed list of built-in calls through the command-line tool in one batch and compares its
// printed answers line by line. The entries form one running session: buffers made by early calls
// are written, read, resized and deleted by later ones, so moving, adding or removing an entry can
// change the answers after it. Failed calls are part of the session too, since an error prints its
// text and the batch goes on. The test joins the calls into one input, splits the output at
// newlines and pairs the two by position, so every call must answer with exactly one line.
struct Line {
    // A JSON array with the built-in's name first and its arguments after it, kept on one line
    // because a newline ends the call. The JSON type matters: a size given as "4" is a string and
    // draws the argument type error, where the number 4 would be accepted.
    const char* call;
    // The exact text, without quotes around strings, so reading back "abc" prints abc. Whole
    // numbers print without decimals, and a call with no result prints undefined. Errors start
    // with "error: ", and some go on with the built-in's name while others do not, so the wording
    // has to be copied per call.
    const char* expected;
};

// Buffers: 0 fixed 8 (align 4), 1 grow 2, 2 wrap 5, 3 fast 3.
const Line kScript[] = {
    {R"(["buffer_create", 8, 0, 4])", "0"},
    {R"(["buffer_create", 2, 1, 1])", "1"},
    {R"(["buffer_create", 5, 2, 1])", "2"},
    {R"(["buffer_create", 3, 3, 1])", "3"},
    {R"(["buffer_create", 0, 1, 1])", "error: buffer_create: Illegal size"},
    {R"(["buffer_create", 4, 1, 0])", "error: buffer_create: Illegal alignment size"},
    {R"(["buffer_create", 4, 1, 1025])", "error: buffer_create: Illegal alignment size"},
    {R"(["buffer_create", 4, 1])", "error: buffer_create: Illegal argument count"},
    {R"(["buffer_create", "4", 1, 1])", "error: buffer_create: Illegal argument type"},
    {R"(["buffer_create", 4, 5, 1])",
     "error: Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    {R"(["buffer_sizeof", 9])", "8"},
    {R"(["buffer_sizeof", 11])", "0"},
    {R"(["buffer_sizeof", "x"])", "error: Illegal argument type"},

    {R"(["buffer_write", 0, 1, 7])", "0"},
    {R"(["buffer_write", 0, 6, -2])", "0"},
    {R"(["buffer_tell", 0])", "8"},
    {R"(["buffer_write", 0, 1, 1])", "-2"},
    {R"(["buffer_write", 0, 7, 1])", "-2"},
    {R"(["buffer_write", 1, 7, 1])", "-1"},
    {R"(["buffer_write", 0, 11, 3])", "error: Wrong mvl type for buffer type"},
    {R"(["buffer_write", 0, 6, "x"])", "error: Wrong mvl type for buffer type"},
    {R"(["buffer_write", 9, 6, 1])", "error: Illegal Buffer Index"},
    {R"(["buffer_write", 0, 6])", "error: Illegal argument count"},
    {R"(["buffer_write", 3, 6, 1])", "-4"},
    {R"(["buffer_write", 1, 11, "abc"])", "0"},
    {R"(["buffer_get_size", 1])", "4"},
    {R"(["buffer_write", 1, 13, "de"])", "0"},
    {R"(["buffer_get_size", 1])", "8"},
    {R"(["buffer_seek", 1, 0, 0])", "0"},
    {R"(["buffer_read", 1, 11])", "abc"},
    {R"(["buffer_read", 1, 11])", "de"},
    {R"(["buffer_seek", 0, 0, 0])", "0"},
    {R"(["buffer_read", 0, 1])", "7"},
    {R"(["buffer_read", 0, 6])", "-2"},
    {R"(["buffer_read", 0, 6])", "error: Attempting to read from outside the buffer, returning 0"},
    {R"(["buffer_read", 0, 7])", "error: Attempting to read from outside the buffer, returning 0"},
    {R"(["buffer_read", -1, 1])", "error: Illegal Buffer Index"},
    {R"(["buffer_seek", 0, 2, 0])", "8"},
    {R"(["buffer_seek", 0, 7, 3])", "8"},
    {R"(["buffer_seek", 0, 0, -5])", "0"},
    {R"(["buffer_seek", 0, 1])", "error: Illegal argument count"},

    {R"(["buffer_poke", 0, 6, 3, 513])", "0"},
    {R"(["buffer_peek", 0, 6, 3])", "513"},
    {R"(["buffer_peek", 0, 7, 3])", "0"},
    {R"(["buffer_poke", 2, 4, 3, 258])", "0"},
    {R"(["buffer_peek", 2, 0, 1])", "1"},
    {R"(["buffer_peek", 2, 9, 3])", "258"},
    {R"(["buffer_poke", 3, 1, 1, 9])", "0"},
    {R"(["buffer_poke", 3, 1, 1, "x"])", "0"},
    {R"(["buffer_peek", 3, 1, 1])", "9"},
    {R"(["buffer_peek", 5, 0, 1])", "error: Illegal Buffer Index"},

    {R"(["buffer_fill", 2, 0, 1, 171, -1])", "0"},
    {R"(["buffer_md5", 2, 0, -1])", "e9ca123e29dd0bad299e46c925344710"},
    {R"(["buffer_sha1", 2, 0, 10])", "be7260878e3f7ee80903f3c2b0e93ab21dc9e163"},
    {R"(["buffer_md5", 8, 0, -1])", "error: Illegal Buffer Index"},
    {R"(["buffer_base64_encode", 2, 0, 3])", "q6ur"},
    {R"(["buffer_base64_encode", 2])", "error: Illegal argument count"},
    {R"(["buffer_base64_decode", "AQID"])", "4"},
    {R"(["buffer_get_size", 4])", "3"},
    {R"(["buffer_base64_decode", 5])", "error: Illegal argument type"},
    {R"(["buffer_base64_decode_ext", 4, "/w==", 1])", "0"},
    {R"(["buffer_peek", 4, 1, 1])", "255"},
    {R"(["buffer_peek", 4, 2, 1])", "3"},

    {R"(["buffer_copy", 0, 0, 4, 1, 2])", "0"},
    {R"(["buffer_peek", 1, 2, 1])", "7"},
    {R"(["buffer_copy", 1, 0, 4, 1, 0])", "error: Source and Destination buffers can't be the same"},
    {R"(["buffer_copy", 1, 0, 4, 9, 0])", "error: Illegal Source Buffer Index"},
    {R"(["buffer_resize", 3, 10])", "0"},
    {R"(["buffer_get_size", 3])", "10"},
    {R"(["buffer_resize", 3, -4])", "0"},
    {R"(["buffer_get_size", 3])", "0"},

    {R"(["buffer_save", 9, "a.bin"])", "error: Illegal Buffer Index"},
    {R"(["buffer_save_ext", 0, 5, 0, 1])", "error: Illegal argument type"},
    {R"(["buffer_load", "missing.bin"])", "error: Cannot load buffer file"},
    {R"(["buffer_load", "http://127.0.0.1/x"])", "error: Cannot load buffer file"},
    {R"(["buffer_load_ext", 9, "a", 0])", "error: Illegal Buffer Index"},
    {R"(["buffer_load_partial", 0, "a", 0, 1])", "error: Illegal argument count"},
    {R"(["buffer_save_async", 9, "a", 0, -1])", "error: Illegal Buffer Index"},
    {R"(["buffer_load_async", 9, "a", 0, -1])", "error: Illegal Buffer Index"},
    {R"(["buffer_async_group_end"])", "error: no matching buffer_group_begin"},
    {R"(["buffer_async_group_begin", "a/b"])", "error: Group name should not contain whitespace or slash characters."},
    {R"(["buffer_async_group_begin", "slot1"])", "undefined"},
    {R"(["buffer_async_group_begin", "slot2"])", "error: only one buffer group at a time"},
    {R"(["buffer_async_group_option", "showdialog", 1])", "1"},
    {R"(["buffer_async_group_option", "saveslotsize", 3])", "0"},
    {R"(["buffer_async_group_end"])", "error: no content in group to save"},
    {R"(["buffer_async_group_begin", "slot3"])", "undefined"},
    {R"(["buffer_save_async", 0, "a.bin", 0, -1])", "-1"},
    {R"(["buffer_load_async", 0, "a.bin", 0, -1])", "error: mixing async save and loads in the same group"},
    {R"(["buffer_async_group_end"])", "0"},
    {R"(["buffer_load_async", 1, "a.bin", 0, -1])", "1"},
    {R"(["buffer_delete", 1])", "error: Cannot delete buffer, it's in use"},
    {R"(["buffer_delete", 31])", "0"},
    {R"(["buffer_delete", 3])", "0"},
    {R"(["buffer_get_size", 3])", "error: Illegal Buffer Index"},
    {R"(["buffer_create", 1, 0, 1])", "3"},

    {R"(["buffer_get_address", 9])", "error: buffer_get_address: Illegal Buffer Index"},
    {R"(["buffer_get_address"])", "error: buffer_get_address: Illegal argument count"},
    {R"(["buffer_get_address", "0"])", "error: buffer_get_address: Illegal argument type"},
    {R"(["buffer_get_surface", 0, 0, 0, 0, 0])", "error: Error in buffer_get_surface(): surface does not exist"},
    {R"(["buffer_get_surface", 9, 0, 0, 0, 0])", "error: Error in buffer_get_surface(): Illegal Buffer Index"},
    {R"(["buffer_get_surface", 0, 0, 0, 0])", "error: Error in buffer_get_surface(): Illegal argument count"},
    {R"(["buffer_get_surface", 0, "s", 0, 0, 0])", "error: Error in buffer_get_surface(): Illegal argument type"},
    {R"(["buffer_set_surface", 0, 0, 0, 0, 0])", "error: Error in buffer_set_surface(): surface does not exist"},
    {R"(["buffer_set_surface", 9, 0, 0, 0, 0])", "error: Error in buffer_set_surface(): Illegal Buffer Index"},
    {R"(["buffer_set_surface", 0])", "error: Error in buffer_set_surface(): Illegal argument count"},
    {R"(["buffer_set_surface", 0, 0, 0, 0, "x"])", "error: Error in buffer_set_surface(): Illegal argument type"},
    {R"(["buffer_create_from_vertex_buffer", 0, 1, 1])",
     "error: buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
    {R"(["buffer_create_from_vertex_buffer", 0, 1])", "error: buffer_create_from_vertex_buffer: Illegal argument count"},
    {R"(["buffer_create_from_vertex_buffer_ext", 0, 1, 1, 0, "x"])",
     "error: buffer_create_from_vertex_buffer_ext: Illegal argument type"},
    {R"(["buffer_create_from_vertex_buffer_ext", 0, 1, 1, 0, 3])",
     "error: buffer_create_from_vertex_buffer_ext: Specified vertex buffer doesn't exist."},
    {R"(["buffer_copy_from_vertex_buffer", 0, 0, 3, 0, 0])",
     "error: buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
};

// Indexes in the script follow from slot use. Buffers 0 to 3 are created first, and the failed
// creates after them take no slot, so the first Base64 decode returns 4. Deleting 3 frees its
// slot, and the last create gets 3 again. Contents carry over as well: the 7 written to buffer 0
// at the start is what buffer_copy later places at offset 2 of buffer 1. Buffer 1 cannot be
// deleted near the end because the asynchronous load just before it still uses it.
TEST(BufferCallBuiltin, every_buffer_builtin_and_its_error_texts)
{
    std::string input;
    for (const Line& line : kScript) input += std::string(line.call) + "\n";
    // All calls go to the tool in a single batch, which is what lets buffers and the open group
    // survive from one line to the next. Only the printed output is examined here.
    ToolRun run = CallBuiltin_Batch(input);
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits by hand so that an empty line in the middle still counts as an answer and keeps later
    // ones in step. A newline at the very end adds no extra entry: for "0\n" the next start is 2,
    // equal to the size, and the loop stops.
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        // The last line may lack its newline; it then runs to the end of the output, and the next
        // start lies beyond the size, which ends the loop.
        if (end == std::string::npos) end = run.out.size();
        lines.push_back(run.out.substr(start, end - start));
        start = end + 1;
    }
    // This must hold before the loop below indexes lines by script position. A wrong count means
    // that a call printed more or less than one line, or that the batch stopped early, so the
    // whole output is shown to help find the place.
    ASSERT_EQ(lines.size(), std::size(kScript)) << run.out;
    // A mismatch does not stop the loop, and each one is reported with its call. Since later calls
    // build on earlier state, one wrong answer can bring others after it, so the first reported
    // mismatch is the one to start from.
    for (size_t i = 0; i < std::size(kScript); ++i) EXPECT_EQ(lines[i], kScript[i].expected) << kScript[i].call;
}

}  // namespace
