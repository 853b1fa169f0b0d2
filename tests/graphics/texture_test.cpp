// Device textures, their memory copies and the render-target stack, over the null device.
#include "graphics_fixture.h"
#include "graphics/readback.h"
#include "core/memory.h"
#include <cstring>

namespace {

using Textures = NullGraphics;

// The result is a 16-byte header of four 32-bit words followed by pixelBytes of zeroed payload.
// pixelBytes is not checked against width and height, so a test can build a block whose header
// promises more than it holds. Kind 0 goes with 4 bytes per pixel here, kind 1 with 2.
std::vector<uint8_t> RawBlock(uint32_t width, uint32_t height, uint32_t kind, size_t pixelBytes)
{
    std::vector<uint8_t> block(16 + pixelBytes);
    const uint32_t header[4] = {0x20574152, width, height, kind};
    memcpy(block.data(), header, 16);
    return block;
}

TEST_F(Textures, raw_image_is_enlarged_to_powers_of_two_unless_made_on_demand)
{
    for (bool onDemand : {false, true}) {
        g_GraphicsOptions.texturesOnDemand = onDemand;
        std::vector<uint8_t> block = RawBlock(100, 60, 0, 100 * 60 * 4);
        // Starts at 16 to leave the header alone. The pattern repeats every 256 bytes while a row
        // is 400 bytes long, so neighbouring rows differ and a wrong row offset shows up.
        for (size_t i = 16; i < block.size(); ++i) block[i] = uint8_t(i);
        ImageInfo info;
        D3DTexture* t = D3DTexture_CreateFromImage(block.data(), block.size(), &info, TEXFMT_ARGB);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Width(), onDemand ? 100 : 128);
        EXPECT_EQ(t->Height(), onDemand ? 60 : 64);
        EXPECT_EQ(info.width, 100);
        EXPECT_EQ(info.bitsPerPixel, 32);
        // On demand, creation leaves the device texture unmade, yet the reads below must still
        // return the image.
        EXPECT_EQ(t->texture == nullptr, onDemand);
        // The image sits in the top-left corner of the texture.
        uint8_t* p = GR_ReadTexturePixels(t, 0, 0, 100, 60);
        ASSERT_NE(p, nullptr);
        // The block is compared as it stands after creation: the call converts the pixels in
        // place, so it now holds the same byte order as the texture.
        EXPECT_EQ(memcmp(p, block.data() + 16, 100 * 60 * 4), 0);
        MemFree(p);
        // Only the first pixel of this 4 by 4 read lies in the image: (99, 59) is its last pixel,
        // bytes 23996 to 23999 of the 24000-byte payload.
        uint8_t* edge = GR_ReadTexturePixels(t, 99, 59, 4, 4);
        ASSERT_NE(edge, nullptr);
        EXPECT_EQ(memcmp(edge, block.data() + 16 + (59 * 100 + 99) * 4, 4), 0);
        // Byte 20 belongs to pixel (1, 1) of the read, texture position (100, 60). That position
        // exists only in the enlarged 128 by 64 texture, hence the condition.
        if (!onDemand) {
            EXPECT_EQ(edge[4 * 4 + 4], 0);  // beyond the image: zero
        }
        MemFree(edge);
        D3DTexture_Free(t);
    }
}

TEST_F(Textures, raw_blocks_are_converted_in_place)
{
    std::vector<uint8_t> rgba = RawBlock(1, 1, 0, 4);
    const uint8_t pixel[4] = {10, 20, 30, 40};
    memcpy(rgba.data() + 16, pixel, 4);
    D3DTexture* t = D3DTexture_CreateFromImage(rgba.data(), rgba.size(), nullptr, TEXFMT_ARGB);
    ASSERT_NE(t, nullptr);
    // Kind 0 swaps the first and third byte of each pixel and leaves the fourth alone.
    const uint8_t bgra[4] = {30, 20, 10, 40};
    EXPECT_EQ(memcmp(rgba.data() + 16, bgra, 4), 0);
    D3DTexture_Free(t);

    std::vector<uint8_t> packed = RawBlock(1, 1, 1, 2);
    // Read as a little-endian word this is 0x4321. Kind 1 reverses the order of the nibbles,
    // giving 0x1234, stored as 0x34, 0x12. The block's kind, not the requested TEXFMT_ARGB,
    // decides the resulting format.
    packed[16] = 0x21;
    packed[17] = 0x43;
    ImageInfo info;
    t = D3DTexture_CreateFromImage(packed.data(), packed.size(), &info, TEXFMT_ARGB);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->formatCode, uint32_t(TEXFMT_ARGB4444));
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(packed[16], 0x34);
    EXPECT_EQ(packed[17], 0x12);
    D3DTexture_Free(t);
}

// A 16-bit raw image on a texture enlarged to powers of two keeps its rows: each starts at the
// texture's row, the columns beyond the image stay 0.
TEST_F(Textures, sixteen_bit_raw_image_keeps_its_rows_on_an_enlarged_texture)
{
    // 3 by 2 becomes 4 by 2 and 5 by 3 becomes 8 by 4, while 4 by 2 already fits and serves as the
    // control. Keep new cases to 15 pixels or fewer: pixel numbers must fit in one nibble.
    const struct {
        uint32_t width, height;
    } cases[] = {{3, 2}, {5, 3}, {4, 2}};
    for (const auto& c : cases) {
        std::vector<uint8_t> block = RawBlock(c.width, c.height, 1, c.width * c.height * 2);
        // Pixel i holds i + 1 in its lowest nibble, which the conversion moves to the highest.
        for (uint32_t i = 0; i < c.width * c.height; ++i) block[16 + i * 2] = uint8_t(i + 1);
        D3DTexture* t = D3DTexture_CreateFromImage(block.data(), block.size(), nullptr, TEXFMT_ARGB);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->texture, nullptr);
        gfx::LockedRect lr;
        ASSERT_TRUE(gfx::Succeeded(t->texture->LockRect(0, &lr, nullptr, 0)));
        // Mismatches are counted, so a broken size gives one message instead of one per pixel.
        int wrong = 0;
        for (int y = 0; y < t->Height(); ++y)
            for (int x = 0; x < t->Width(); ++x) {
                uint16_t v;
                memcpy(&v, static_cast<uint8_t*>(lr.bits) + y * lr.pitch + x * 2, 2);
                bool inside = uint32_t(x) < c.width && uint32_t(y) < c.height;
                // In the 5 by 3 case, pixel (2, 1) has index 7, holds 8 and must read 0x8000. Rows
                // are found through the locked pitch, which need not equal the width times 2.
                wrong += v != (inside ? uint16_t((y * c.width + x + 1) << 12) : 0);
            }
        t->texture->UnlockRect(0);
        EXPECT_EQ(wrong, 0) << c.width << " x " << c.height;
        D3DTexture_Free(t);
    }
}

TEST_F(Textures, malformed_raw_blocks_are_refused)
{
    // The header asks for 100 rows, but the payload has only 99: 39600 bytes instead of 40000.
    std::vector<uint8_t> shortBlock = RawBlock(100, 100, 0, 100 * 99 * 4);
    EXPECT_EQ(D3DTexture_CreateFromImage(shortBlock.data(), shortBlock.size(), nullptr, TEXFMT_ARGB), nullptr);
    std::vector<uint8_t> badKind = RawBlock(1, 1, 2, 4);
    EXPECT_EQ(D3DTexture_CreateFromImage(badKind.data(), badKind.size(), nullptr, TEXFMT_ARGB), nullptr);
    // The byte count is 2 to the power of 62, which wraps to 0 in 32 bits. A size check done in
    // 32-bit arithmetic would let this block through.
    std::vector<uint8_t> huge = RawBlock(0x40000000, 0x40000000, 0, 4);
    EXPECT_EQ(D3DTexture_CreateFromImage(huge.data(), huge.size(), nullptr, TEXFMT_ARGB), nullptr);
    // Eight bytes cannot hold the 16-byte header, so this input is not refused as a malformed raw
    // block but takes the path of an unrecognised image.
    uint8_t tiny[8] = {0x52, 0x41, 0x57, 0x20};
    D3DTexture* t = D3DTexture_CreateFromImage(tiny, sizeof tiny, nullptr, TEXFMT_ARGB);
    ASSERT_NE(t, nullptr);  // not an image any decoder reads: a record without a texture
    EXPECT_EQ(t->texture, nullptr);
    D3DTexture_Free(t);
}

TEST_F(Textures, sizes_are_capped_at_what_the_packed_size_holds)
{
    device->caps.maxTextureWidth = device->caps.maxTextureHeight = 16384;
    EXPECT_EQ(GR_GetMaxTextureSize(), 8192);
    // With the height still at 16384, the smaller of the two limits wins.
    device->caps.maxTextureWidth = 2048;
    EXPECT_EQ(GR_GetMaxTextureSize(), 2048);
    // A reported limit of 0 counts as no limit, not as a maximum size of zero.
    device->caps.maxTextureWidth = 0;
    EXPECT_EQ(GR_GetMaxTextureSize(), 8192);
    device->caps.maxTextureWidth = device->caps.maxTextureHeight = 1024;
    D3DTexture* t = D3DTexture_Create(1500, 3, false, TEXFMT_ARGB);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Width(), 1024);  // the doubling that passes the limit gives the limit
    EXPECT_EQ(t->Height(), 4);
    D3DTexture_Free(t);
    // The constructor clamps to 8192 by itself and ignores the device limit, which is still 1024
    // here.
    D3DTexture big(20000, 9000, 1);
    EXPECT_EQ(big.Width(), 8192);
    EXPECT_EQ(big.Height(), 8192);
}

TEST_F(Textures, render_target_keeps_its_size_and_has_its_own_depth_surface)
{
    D3DTexture* rt = D3DTexture_Create(300, 200, true, TEXFMT_ARGB);
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(rt->Width(), 300);
    EXPECT_EQ(rt->Height(), 200);
    ASSERT_NE(rt->depthSurface, nullptr);
    EXPECT_EQ(rt->depthSurface->width, 300u);
    EXPECT_EQ(rt->depthSurface->format, uint32_t(gfx::FMT_D24S8));
    EXPECT_NE(rt->renderSurface, nullptr);
    // Direct3D resources in the default pool must be released before a device reset, so the record
    // has to be marked as such.
    EXPECT_TRUE(rt->flags & D3DTexture::DEFAULT_POOL);
    EXPECT_EQ(device->Count("CreateDepthStencilSurface"), 1);
    D3DTexture_Free(rt);
}

TEST_F(Textures, a_drawn_render_target_is_resolved_once_when_bound)
{
    D3DTexture* rt = D3DTexture_Create(16, 16, true, TEXFMT_ARGB);
    // Nothing is drawn: being set as the target between push and pop is enough to leave a resolve
    // pending.
    ASSERT_TRUE(RenderTarget_Push());
    ASSERT_TRUE(RenderTarget_Set(0, rt));
    ASSERT_TRUE(RenderTarget_Pop());
    // Clearing the log here makes the count below cover only the two binds. The first resolves and
    // clears the flag, so the second finds nothing to do.
    device->ClearLog();
    D3DTexture_SetStage(0, rt);
    D3DTexture_SetStage(0, rt);
    EXPECT_EQ(device->Count("StretchRect"), 1);
    EXPECT_FALSE(rt->flags & D3DTexture::RESOLVE_PENDING);
    D3DTexture_Free(rt);
}

TEST_F(Textures, the_ninth_push_fails_and_pops_restore_the_back_buffer)
{
    gfx::Surface* back = nullptr;
    device->GetBackBuffer(&back);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(RenderTarget_Push()) << i;
    // The stack holds eight entries, and a refused push must leave the count unchanged.
    EXPECT_FALSE(RenderTarget_Push());
    EXPECT_EQ(g_RenderTargetStackCount, 8);
    D3DTexture* rt = D3DTexture_Create(16, 16, true, TEXFMT_ARGB);
    // Replaces the target at full depth, so the back buffer can return only through the saved
    // entries.
    ASSERT_TRUE(RenderTarget_Set(0, rt));
    RenderTarget_PopAll();
    EXPECT_EQ(g_RenderTargetStackCount, 0);
    gfx::Surface* current = nullptr;
    device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, back);
    // GetRenderTarget and GetBackBuffer each hand out a counted reference, so both are released,
    // even though they point to the same surface.
    current->Release();
    back->Release();
    D3DTexture_Free(rt);
}

TEST_F(Textures, freeing_a_texture_drops_it_from_the_batch_key)
{
    D3DTexture* t = D3DTexture_Create(8, 8, false, TEXFMT_ARGB);
    // Saved before the free, because t cannot be read afterwards. It is only compared as an
    // address.
    const gfx::Texture* made = t->texture;
    // The quads are only queued at this point. With no flush in between, the draw expected below
    // must come from D3DTexture_Free.
    AppendQuads(gfx::PT_TRIANGLELIST, t, 6);
    D3DTexture_Free(t);
    // The quads batched with it are drawn with it before it goes, never after.
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].texture, made);
    // A texture made next (perhaps at the freed one's address) starts a batch of its own.
    D3DTexture* next = D3DTexture_Create(8, 8, false, TEXFMT_ARGB);
    AppendQuads(gfx::PT_TRIANGLELIST, next, 6);
    GraphicsFlush();
    ASSERT_EQ(device->draws.size(), 2u);
    EXPECT_EQ(device->draws[1].texture, next->texture);
    D3DTexture_Free(next);
}

// The list of live textures, newest first, after frees in every position: the middle, the
// oldest, the newest, and the last one left.
TEST_F(Textures, freed_textures_leave_the_list_of_live_ones_wherever_they_stand)
{
    auto listed = [] {
        std::vector<D3DTexture*> all;
        for (D3DTexture* t = g_TextureList; t; t = t->next) all.push_back(t);
        return all;
    };
    // Textures that already exist are appended to each expected list, so the test does not depend
    // on starting with an empty one.
    const std::vector<D3DTexture*> before = listed();
    std::vector<D3DTexture*> made;
    for (int i = 0; i < 5; ++i) made.push_back(D3DTexture_Create(4, 4, false, TEXFMT_ARGB));
    auto expect = [&](const std::vector<int>& live) {
        std::vector<D3DTexture*> want;
        for (int i : live) want.push_back(made[size_t(i)]);
        want.insert(want.end(), before.begin(), before.end());
        EXPECT_EQ(listed(), want);
    };
    expect({4, 3, 2, 1, 0});
    // Each pair names the index to free and the survivors, newest first. Freeing 4 removes the
    // head at that moment, so g_TextureList itself must move on to 3.
    for (const auto& [freed, live] : std::vector<std::pair<int, std::vector<int>>>{
             {2, {4, 3, 1, 0}}, {0, {4, 3, 1}}, {4, {3, 1}}, {1, {3}}, {3, {}}}) {
        D3DTexture_Free(made[size_t(freed)]);
        expect(live);
    }
    D3DTexture* again = D3DTexture_Create(4, 4, false, TEXFMT_ARGB);
    EXPECT_EQ(g_TextureList, again);
    D3DTexture_Free(again);
    EXPECT_EQ(listed(), before);
}

TEST_F(Textures, update_rect_copies_only_the_clipped_rectangle)
{
    D3DTexture* t = D3DTexture_Create(8, 8, false, TEXFMT_ARGB);
    ASSERT_NE(t->pixels, nullptr);
    // Changes only the memory copy. The device texture keeps its zeros until UpdateRect copies a
    // part across.
    memset(t->pixels, 0x7F, 8 * 8 * 4);
    // The arguments are x, y, width and height: columns -2 to 1 and rows 6 to 15 are clipped to
    // columns 0 to 1 and rows 6 to 7, four pixels in all.
    EXPECT_TRUE(D3DTexture_UpdateRect(t, -2, 6, 4, 10));
    uint8_t* p = GR_ReadTexturePixels(t, 0, 0, 8, 8);
    ASSERT_NE(p, nullptr);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(p[(y * 8 + x) * 4], (x < 2 && y >= 6) ? 0x7F : 0) << x << "," << y;
    MemFree(p);
    EXPECT_TRUE(D3DTexture_UpdateRect(t, 20, 20, 4, 4));  // outside: nothing, and no failure
    D3DTexture_Free(t);
}

TEST_F(Textures, copy_rect_clips_against_both_textures)
{
    D3DTexture* src = D3DTexture_Create(64, 64, true, TEXFMT_ARGB);
    D3DTexture* dst = D3DTexture_Create(64, 64, true, TEXFMT_ARGB);
    std::vector<uint8_t> block(64 * 64 * 4);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y) block[(y * 64 + x) * 4] = uint8_t(x);
    GR_WriteTexturePixels(block.data(), src, 0, 0, 64, 64);
    // Cutting 16 columns off the left of the destination must also advance the source by 16.
    // Source columns 16 to 63 land in columns 0 to 47, and column 48 onwards stays untouched.
    GR_CopyTextureRect(dst, -16, 0, src, 0, 0, 64, 64);
    uint8_t* p = GR_ReadTexturePixels(dst, 0, 0, 64, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 16);
    EXPECT_EQ(p[47 * 4], 63);
    EXPECT_EQ(p[48 * 4], 0);
    MemFree(p);
    D3DTexture_Free(src);
    D3DTexture_Free(dst);
}

}  // namespace
