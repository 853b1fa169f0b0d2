// The vertex batch over the recording null device: where it flushes and what each draw holds.
#include "graphics_fixture.h"
#include <algorithm>
#include <cstring>
#include "script/errors.h"

namespace {

using Batch = NullGraphics;

// Creates a new 8x8 texture on each call, so two calls give two textures the batch must tell
// apart. The test that asks for one has to free it with D3DTexture_Free.
D3DTexture* MakeTexture() { return D3DTexture_Create(8, 8, false, TEXFMT_ARGB); }

// The third argument of AppendQuads counts vertices, not quads: two requests of 6 end up as one
// draw of 12 vertices, which a triangle list turns into 12 / 3 = 4 primitives.
TEST_F(Batch, same_texture_and_states_make_one_draw_call)
{
    D3DTexture* t = MakeTexture();
    AppendQuads(gfx::PT_TRIANGLELIST, t, 6);
    AppendQuads(gfx::PT_TRIANGLELIST, t, 6);
    // An open batch has not been drawn yet. Without this flush the draw list would still be empty
    // when it is checked.
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].vertexCount, 12u);
    EXPECT_EQ(device->draws[0].primitiveCount, 4u);
    EXPECT_EQ(device->draws[0].texture, t->texture);
    EXPECT_EQ(device->draws[0].fvf, 0x142u);
    D3DTexture_Free(t);
}

// A state change must not reach the device while vertices asked for under the old state are still
// waiting, or those vertices would be drawn additively too. The log is what proves the order,
// since the draw records alone only show that there were two draws.
TEST_F(Batch, blend_change_between_draws_splits_and_the_first_keeps_the_old_mode)
{
    D3DTexture* t = MakeTexture();
    AppendQuads(gfx::PT_TRIANGLELIST, t, 6);
    GR_SetBlendMode(1);
    AppendQuads(gfx::PT_TRIANGLELIST, t, 6);
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 2u);
    // The additive destination factor (one = 2) reaches the device after the first draw.
    auto draw = std::find_if(device->log.begin(), device->log.end(),
                             [](const std::string& l) { return l.rfind("DrawPrimitive ", 0) == 0; });
    auto blend = std::find(device->log.begin(), device->log.end(), "SetRenderState 20 2");
    ASSERT_NE(blend, device->log.end());
    // Both searches give the first match, so this compares the first draw with the first switch to
    // additive blending. Had no draw been logged, its iterator would be the end of the log and the
    // comparison would fail as well.
    EXPECT_LT(draw - device->log.begin(), blend - device->log.begin());
    D3DTexture_Free(t);
}

// What counts is the state when vertices are next requested, not how often it was set in between.
// Mode 0 is back before the second request, so nothing differs from the open batch and no render
// state is sent at all.
TEST_F(Batch, blend_changed_and_changed_back_keeps_the_batch_open)
{
    D3DTexture* t = MakeTexture();
    AppendQuads(gfx::PT_TRIANGLELIST, t, 6);
    GR_SetBlendMode(1);
    GR_SetBlendMode(0);
    AppendQuads(gfx::PT_TRIANGLELIST, t, 6);
    GraphicsFlush();
    EXPECT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->Count("SetRenderState"), 0);
    D3DTexture_Free(t);
}

TEST_F(Batch, primitive_texture_and_format_changes_flush)
{
    D3DTexture* a = MakeTexture();
    D3DTexture* b = MakeTexture();
    struct Request {
        int primitive;
        D3DTexture* texture;
        uint32_t format;
        int count;
    };
    // Each row changes at most one thing that matters against the row above, so a missing or extra
    // split points to a single cause. The seven requests make five draws.
    const Request requests[] = {
        {gfx::PT_TRIANGLELIST, a, 24, 3},  // opens
        {gfx::PT_TRIANGLELIST, a, 24, 3},  // appends
        {gfx::PT_TRIANGLELIST, b, 24, 3},  // texture
        {gfx::PT_LINELIST, b, 24, 2},      // primitive
        {gfx::PT_LINELIST, b, 16, 2},      // format
        {gfx::PT_LINELIST, nullptr, 16, 4},  // no texture
        {gfx::PT_LINELIST, nullptr, 16, 2},  // appends
    };
    // The returned pointers are ignored because only counts, formats and textures are checked
    // here; the vertices stay unwritten.
    for (const Request& r : requests) Batch_AllocVerts(r.primitive, r.texture, r.format, r.count);
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 5u);
    // Requests that joined are summed: 3 + 3 = 6 for the first draw and 4 + 2 = 6 for the last,
    // with 3, 2 and 2 standing alone between them.
    const uint32_t vertices[] = {6, 3, 2, 2, 6};
    // The requests give a vertex size, while the device receives a format code: 24 bytes becomes
    // 0x142 and 16 bytes becomes 0x42.
    const uint32_t fvf[] = {0x142, 0x142, 0x142, 0x42, 0x42};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(device->draws[i].vertexCount, vertices[i]) << i;
        EXPECT_EQ(device->draws[i].fvf, fvf[i]) << i;
    }
    EXPECT_EQ(device->draws[4].texture, nullptr);
    D3DTexture_Free(a);
    D3DTexture_Free(b);
}

// On a device that draws marked vertices without the texture, an untextured request of the 2-D
// vertex joins the textured batch it follows (its u and v marked once it is complete) and a
// textured request takes over the untextured batch it follows (marking what is already there).
// The 16-byte vertex and game shaders keep textured and untextured apart as before.
TEST_F(Batch, untextured_shapes_share_textured_batches_with_their_vertices_marked)
{
    D3DTexture* a = MakeTexture();
    D3DTexture* b = MakeTexture();
    // The null device has to be told to keep the vertex bytes; the marks are read back from them
    // below.
    device->captureVertices = true;
    struct Request {
        D3DTexture* texture;
        uint32_t format;
        // The number of vertices handed back to the batch after the request has been written,
        // counted from its end.
        int count, givenBack;
    };
    struct Case {
        const char* name;
        bool gameShader;
        std::vector<Request> requests;
        // Per draw: its texture (a, b or - for none), then per vertex p marked or . as written.
        std::vector<std::string> draws;
    };
    const Case cases[] = {
        {"shape between texts", false, {{a, 24, 3, 0}, {nullptr, 24, 6, 0}, {a, 24, 3, 0}}, {"a:...pppppp..."}},
        {"shapes then a text", false, {{nullptr, 24, 3, 0}, {nullptr, 24, 3, 0}, {a, 24, 3, 0}}, {"a:pppppp..."}},
        {"shape, text, other text", false, {{nullptr, 24, 3, 0}, {a, 24, 3, 0}, {b, 24, 3, 0}}, {"a:ppp...", "b:..."}},
        {"shapes alone", false, {{nullptr, 24, 3, 0}, {nullptr, 24, 3, 0}}, {"-:......"}},
        {"shape given back in part", false, {{a, 24, 3, 0}, {nullptr, 24, 6, 3}, {a, 24, 3, 0}}, {"a:...ppp..."}},
        {"shape given back whole", false, {{a, 24, 3, 0}, {nullptr, 24, 3, 3}, {a, 24, 3, 0}}, {"a:......"}},
        {"16-byte shape", false, {{a, 24, 3, 0}, {nullptr, 16, 3, 0}, {a, 24, 3, 0}}, {"a:...", "-:...", "a:..."}},
        {"game shader", true, {{a, 24, 3, 0}, {nullptr, 24, 3, 0}, {a, 24, 3, 0}}, {"a:...", "-:...", "a:..."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This capability and the shader flag below are globals. The loop holds only non-fatal
        // checks, so the lines that clear both after it are reached even when a case fails.
        g_GR.caps.plainVertexMark = true;
        g_BatchProgramSet = c.gameShader;
        // Clears the recorded draws along with the log, so each case sees only its own.
        device->ClearLog();
        for (const Request& r : c.requests) {
            void* v = Batch_AllocVerts(gfx::PT_TRIANGLELIST, r.texture, r.format, r.count);
            for (int i = 0; i < r.count; ++i) {
                // The caller writes ordinary texture coordinates after the request returns. A mark
                // placed at request time would be overwritten here, which is why marking has to
                // wait until the shape's vertices are complete.
                if (r.format == 24) static_cast<BatchVertex*>(v)[i] = {float(i), 0, 0, 0xFFFFFFFF, 0.25f, 0.5f};
                else static_cast<BatchVertexColour*>(v)[i] = {float(i), 0, 0, 0xFFFFFFFF};
            }
            // Called for every request, with 0 when all of it is kept. In the partial case 6 are
            // asked for and 3 returned, so the draw holds 3 textured, 3 marked and 3 textured
            // vertices.
            Batch_GiveBack(r.givenBack);
        }
        GraphicsFlush();
        std::vector<std::string> got;
        for (const gfx::NullDrawRecord& d : device->draws) {
            // A texture that is neither of the two shows as "?", which no expected string
            // contains, so a stray texture fails the case instead of passing as untextured.
            std::string line = d.texture == a->texture ? "a:" : d.texture == b->texture ? "b:" : d.texture ? "?:" : "-:";
            for (size_t at = 0; at + d.stride <= d.vertices.size(); at += d.stride) {
                uint32_t uv[2] = {0, 0};
                // The coordinates follow three floats and a colour, 12 + 4 = 16 bytes in. They are
                // copied as raw integers because the mark is compared as a bit pattern. The
                // 16-byte vertex has no coordinates, so its pair stays zero.
                if (d.stride == sizeof(BatchVertex)) memcpy(uv, d.vertices.data() + at + 16, 8);
                line += uv[0] == gfx::kPlainVertexMark && uv[1] == gfx::kPlainVertexMark ? 'p' : '.';
            }
            got.push_back(line);
        }
        EXPECT_EQ(got, c.draws);
    }
    g_BatchProgramSet = false;
    g_GR.caps.plainVertexMark = false;
    D3DTexture_Free(a);
    D3DTexture_Free(b);
}

// Consecutive vertices of these kinds are connected, so appending a second shape to the first
// would draw extra primitives between them. Two equal requests therefore give two draws, unlike
// with the list kinds.
TEST_F(Batch, strips_and_fans_always_end_their_batch)
{
    for (int primitive : {gfx::PT_TRIANGLEFAN, gfx::PT_TRIANGLESTRIP, gfx::PT_LINESTRIP}) {
        device->ClearLog();
        AppendQuads(primitive, nullptr, 4);
        AppendQuads(primitive, nullptr, 4);
        GraphicsFlush();
        ASSERT_EQ(device->draws.size(), 2u) << primitive;
        EXPECT_EQ(device->draws[0].vertexCount, 4u);
    }
}

// The two requests share a batch, so the second pointer must continue right behind the first: 4
// vertices of 16 bytes give the 64 bytes checked below, and index 2 is the first vertex of the
// second request.
TEST_F(Batch, vertices_written_reach_the_draw_in_order)
{
    device->captureVertices = true;
    auto* v = static_cast<BatchVertexColour*>(Batch_AllocVerts(gfx::PT_LINELIST, nullptr, 16, 2));
    v[0] = {1, 2, 3, 0xAABBCCDD};
    v[1] = {4, 5, 6, 0x11223344};
    auto* w = static_cast<BatchVertexColour*>(Batch_AllocVerts(gfx::PT_LINELIST, nullptr, 16, 2));
    w[0] = {7, 8, 9, 1};
    w[1] = {10, 11, 12, 2};
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 1u);
    ASSERT_EQ(device->draws[0].vertices.size(), 64u);
    auto* got = reinterpret_cast<const BatchVertexColour*>(device->draws[0].vertices.data());
    EXPECT_EQ(got[0].x, 1.0f);
    EXPECT_EQ(got[1].colour, 0x11223344u);
    EXPECT_EQ(got[2].x, 7.0f);
    EXPECT_EQ(got[3].z, 12.0f);
}

// For a caller that asks for the largest number it may need and then writes fewer. The count comes
// off the end of the latest request: 9 - 3 = 6 vertices, still whole triangles.
TEST_F(Batch, give_back_drops_unwritten_vertices)
{
    AppendQuads(gfx::PT_TRIANGLELIST, nullptr, 9);
    Batch_GiveBack(3);
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].vertexCount, 6u);
}

TEST_F(Batch, single_buffer_wraps_with_a_discarding_lock_and_grows_by_doubling)
{
    // 294912 / 24 = 12288 vertices fit, so each request takes 6144. Points are used because any
    // number of them is a whole number of primitives.
    const int perRequest = 294912 / 24 / 2;  // two requests fill the buffer
    AppendQuads(gfx::PT_POINTLIST, nullptr, perRequest);
    GraphicsFlush();
    AppendQuads(gfx::PT_POINTLIST, nullptr, perRequest);
    GraphicsFlush();
    AppendQuads(gfx::PT_POINTLIST, nullptr, 10);  // no room left: back to the start
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 3u);
    std::vector<std::string> streams;
    for (const auto& l : device->log)
        if (l.rfind("SetStreamSource", 0) == 0) streams.push_back(l);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0], "SetStreamSource 0 0 24");
    // The second draw starts where the first ended, at 6144 * 24 = 147456 bytes. Together they
    // fill the buffer exactly, which sends the third draw back to offset 0 in the same buffer.
    EXPECT_EQ(streams[1], "SetStreamSource 0 " + std::to_string(perRequest * 24) + " 24");
    EXPECT_EQ(streams[2], "SetStreamSource 0 0 24");
    EXPECT_EQ(device->Count("CreateVertexBuffer"), 1);
    // A request larger than the whole buffer makes a new one of twice the size.
    AppendQuads(gfx::PT_POINTLIST, nullptr, 294912 / 24 + 1);
    GraphicsFlush();
    EXPECT_EQ(device->Count("CreateVertexBuffer"), 2);
    // 12289 vertices need 294936 bytes, 24 more than the buffer holds, so the size doubles once to
    // 589824.
    EXPECT_NE(std::find(device->log.begin(), device->log.end(), "CreateVertexBuffer 589824 512 0 2"), device->log.end());
}

// A pool buffer that has been drawn from is left alone for a while instead of being locked again
// at once. Drawing once a frame therefore settles at five buffers taken in turn.
TEST_F(Batch, pool_buffer_rests_five_frames_before_reuse)
{
    Batch_SetMethod(BATCH_POOL);
    ASSERT_EQ(Batch_GetMethod(), BATCH_POOL);
    AppendQuads(gfx::PT_TRIANGLELIST, nullptr, 6);
    GraphicsFlush();
    EXPECT_EQ(device->Count("CreateVertexBuffer"), 1);
    // The buffer used before the loop belongs to frame 0. Frames 1 to 4 find all earlier buffers
    // still resting and bring the count to 2, 3, 4 and 5; in frame 5 the first has rested long
    // enough and the count stays.
    for (int frame = 1; frame <= 5; ++frame) {
        End_Frame(false);
        Start_Frame();
        AppendQuads(gfx::PT_TRIANGLELIST, nullptr, 6);
        GraphicsFlush();
        // Frames 1..4 cannot take the resting buffer; frame 5 takes the first one again.
        EXPECT_EQ(device->Count("CreateVertexBuffer"), frame < 5 ? frame + 1 : 5) << frame;
    }
    // Goes back to the single buffer, the method the wrapping and growth test above uses without
    // selecting it.
    Batch_SetMethod(BATCH_SINGLE);
}

// Without the workaround a pool grows by frames; with it, three flushes inside one frame take
// three buffers.
TEST_F(Batch, workaround_gives_every_flush_a_fresh_pool_buffer)
{
    g_GR.batchWorkaround = true;
    Batch_SetMethod(BATCH_POOL);
    End_Frame(false);  // frame end applies the smaller pool size
    Start_Frame();
    // Has to come after the frame change, so that the count covers only the three flushes below.
    device->ClearLog();
    for (int i = 0; i < 3; ++i) {
        AppendQuads(gfx::PT_TRIANGLELIST, nullptr, 6);
        GraphicsFlush();
    }
    EXPECT_EQ(device->Count("CreateVertexBuffer"), 3);
    // The third number is the vertex format: 322 is 0x142, the 24-byte vertex. The size is a third
    // of the single buffer's 294912.
    EXPECT_NE(std::find(device->log.begin(), device->log.end(), "CreateVertexBuffer 98304 512 322 2"), device->log.end());
    Batch_SetMethod(BATCH_SINGLE);
}

// Batching works the same without a buffer: 6 + 3 vertices still become one draw, only passed to
// the device as a pointer to memory.
TEST_F(Batch, no_buffer_method_draws_from_memory)
{
    Batch_SetMethod(BATCH_NOBUFFER);
    EXPECT_EQ(Batch_GetMethod(), BATCH_NOBUFFER);
    AppendQuads(gfx::PT_TRIANGLELIST, nullptr, 6);
    AppendQuads(gfx::PT_TRIANGLELIST, nullptr, 3);
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_TRUE(device->draws[0].userPointer);
    EXPECT_EQ(device->draws[0].vertexCount, 9u);
    Batch_SetMethod(BATCH_SINGLE);
}

// Lives outside the test because the trap is a lambda without captures and can only reach static
// storage.
std::string s_trapped;

TEST_F(Batch, a_buffer_that_cannot_be_made_is_a_fatal_error_and_draws_nothing)
{
    // Set before the first request, since that request is what creates the buffer.
    device->failVertexBuffers = true;
    s_trapped.clear();
    Error_SetTrap([](const char* text) { s_trapped = text; });
    void* p = Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 6);
    Error_SetTrap(nullptr);
    // The size reported is that of the whole buffer, not the 6 * 24 = 144 bytes asked for.
    EXPECT_EQ(s_trapped, "Fatal Error: Can not create vertex buffer of size 294912 bytes\n"
                         "0 vertex buffers allocated with total size of 0 KB\n");
    // Fatal to the test, because the write below would go through a null pointer. Callers do not
    // check the result, so a failed request must still give them memory to write to.
    ASSERT_NE(p, nullptr);
    memset(p, 0xAB, 6 * 24);  // the caller can still write its vertices
    GraphicsFlush();
    EXPECT_TRUE(device->draws.empty());
}

TEST(BatchRules, primitive_counts_strides_and_colours)
{
    // Points give n, line lists n / 2, line strips n - 1, triangle lists n / 3, strips and fans n
    // - 2. Leftover vertices are dropped, so 7 in a triangle list make 2. The unknown kind 9
    // counts like points.
    const struct { int primitive, vertices, primitives; } counts[] = {
        {1, 5, 5}, {2, 5, 2}, {3, 5, 4}, {4, 7, 2}, {5, 5, 3}, {6, 5, 3}, {9, 5, 5}, {4, 2, 0},
    };
    for (auto c : counts) EXPECT_EQ(Batch_PrimitiveCount(c.primitive, c.vertices), c.primitives) << c.primitive;
    // The sizes 16, 24 and 36 are translated to format codes, while other values pass through as
    // codes already. For the three sizes the stride of the resulting code must lead back to the
    // size.
    const struct { uint32_t format, code, stride; } formats[] = {
        {16, 0x42, 16}, {24, 0x142, 24}, {36, 0x152, 36}, {0x4, 0x4, 16}, {0x44, 0x44, 20}, {0x4002, 0x4002, 28},
    };
    for (auto f : formats) {
        EXPECT_EQ(Batch_FormatFromSize(f.format), f.code);
        EXPECT_EQ(Batch_VertexStride(f.code), f.stride) << f.format;
    }
    // Colours come in with red in the low byte and leave with it above green and blue: 0x123456
    // becomes 563412. Alpha is clamped and then cut, not rounded: 0.5 * 255 = 127.5 gives 0x7F,
    // while 1.01 gives 0xFF and -0.5 gives 0.
    const struct { uint32_t colour; float alpha; uint32_t argb; } colours[] = {
        {0x0000FF, 0.5f, 0x7FFF0000}, {0x0000FF, 1.01f, 0xFFFF0000}, {0x123456, -0.5f, 0x00563412},
        {0xFFFFFF, 1.0f, 0xFFFFFFFF}, {0x000000, 0.0f, 0x00000000},
    };
    for (auto c : colours) EXPECT_EQ(Colour_ToARGBF(c.colour, c.alpha), c.argb) << std::hex << c.colour;
}

}  // namespace
