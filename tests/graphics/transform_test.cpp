// Views, projections, the world transform and its stack, the matrix slots and clearing.
#include "graphics_fixture.h"
#include <climits>
#include <cmath>

namespace {

using Transforms = NullGraphics;

// Depth counts in 3D mode alone: outside it a request of 20000 is stored as 0, inside it the value
// is clamped to -16000 to 16000 and anything between passes unchanged. The Z test state follows
// the same switch.
TEST_F(Transforms, depth_is_clamped_in_3d_mode_and_zero_outside)
{
    GR_SetDepth(20000);
    EXPECT_EQ(g_Transform.depth, 0.0f);
    GR_Set3DMode(true);
    GR_SetDepth(20000);
    EXPECT_EQ(g_Transform.depth, 16000.0f);
    GR_SetDepth(-20000);
    EXPECT_EQ(g_Transform.depth, -16000.0f);
    GR_SetDepth(12.5f);
    EXPECT_EQ(g_Transform.depth, 12.5f);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ZENABLE), 1u);
    GR_Set3DMode(false);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ZENABLE), 0u);
}

TEST_F(Transforms, view_bounds_truncate_towards_zero)
{
    // The upright rows fit a rectangle widened by half a unit on each side and then truncated. A
    // left of 10 becomes 9.5 and gives 9, 0 becomes -0.5 and gives 0, -5.5 becomes -6, and a right
    // of 4.5 becomes 5.
    const struct { float x, y, w, h, angle; IntRect bounds; } cases[] = {
        {10, 20, 640, 480, 0, {9, 19, 650, 500}},
        {0, 0, 640, 480, 0, {0, 0, 640, 480}},
        {-5.5f, 0.5f, 10, 10, 0, {-6, 0, 5, 11}},
        // cos(90 degrees) in single precision is 4.4e-8, so the left edge lands just below 80.
        {0, 0, 640, 480, 90, {79, -80, 560, 560}},
        // Script values far outside the int range saturate instead of being undefined.
        {-1e20f, 0, 3e20f, 10, 0, {INT_MIN, 0, INT_MAX, 10}},
        {NAN, 0, 10, 10, 0, {0, 0, 0, 10}},
    };
    for (auto c : cases) {
        GR_ComputeViewBounds(c.x, c.y, c.w, c.h, c.angle);
        const IntRect& b = g_Transform.viewBounds;
        EXPECT_EQ(b.left, c.bounds.left) << c.x << "," << c.angle;
        EXPECT_EQ(b.top, c.bounds.top);
        EXPECT_EQ(b.right, c.bounds.right);
        EXPECT_EQ(b.bottom, c.bounds.bottom);
    }
}

TEST_F(Transforms, culling_rectangle_follows_the_inverse_world)
{
    GR_SetView(0, 0, 640, 480, 0);
    // A world that doubles sizes halves the area worth drawing: 640 by 480 in view units is 320 by
    // 240 before the transform. GR_UpdateViewBounds recomputes the rectangle, so each world change
    // here is followed by that call.
    Transform_SetScaling(2, 2, 1);
    GR_UpdateViewBounds();
    EXPECT_EQ(g_Transform.cullRect.right - g_Transform.cullRect.left, 320);
    EXPECT_EQ(g_Transform.cullRect.bottom - g_Transform.cullRect.top, 240);
    // A singular world stays as it is: the bounds go through the matrix itself.
    Transform_SetScaling(0, 1, 1);
    // With x scaled by 0 the matrix itself sends both 0 and 640 to 0, while y keeps its 480.
    GR_UpdateViewBounds();
    EXPECT_EQ(g_Transform.cullRect.left, 0);
    EXPECT_EQ(g_Transform.cullRect.right, 0);
    EXPECT_EQ(g_Transform.cullRect.bottom, 480);
}

TEST_F(Transforms, transform_stack_holds_51_matrices)
{
    TransformStack_Clear();
    EXPECT_FALSE(TransformStack_Pop());
    EXPECT_FALSE(TransformStack_Top());
    EXPECT_FALSE(TransformStack_Discard());
    for (int i = 0; i < 51; ++i) {
        // Each matrix carries its index as its x translation, so a later read shows which entry
        // came back.
        Transform_SetTranslation(float(i), 0, 0);
        ASSERT_TRUE(TransformStack_Push()) << i;
    }
    EXPECT_FALSE(TransformStack_Push());
    // Resetting the world first makes sure that the 50 read below was loaded from the stack and
    // not left over from the last loop pass.
    Transform_SetIdentity();
    ASSERT_TRUE(TransformStack_Top());
    EXPECT_EQ(g_MatrixSlots[MATRIX_WORLD].m[3][0], 50.0f);
    ASSERT_TRUE(TransformStack_Discard());
    // Top left its entry in place, so Discard removes 50 and Pop hands back 49.
    ASSERT_TRUE(TransformStack_Pop());
    EXPECT_EQ(g_MatrixSlots[MATRIX_WORLD].m[3][0], 49.0f);
    TransformStack_Clear();
    EXPECT_TRUE(TransformStack_Empty());
}

TEST_F(Transforms, added_transforms_apply_after_the_current_world)
{
    // The translation goes first: (1, 0) moves to (11, 0), and the 90 degree turn takes that to
    // (0, -11). In the other order the result would be (10, -1).
    Transform_SetTranslation(10, 0, 0);
    Transform_AddRotationZ(90);
    float x = 1, y = 0, z = 0;
    Transform_Vertex(&x, &y, &z);
    EXPECT_NEAR(x, 0.0f, 1e-4f);
    EXPECT_NEAR(y, -11.0f, 1e-4f);
    // The axis form turns the other way round, so it agrees with the principal-axis form.
    Transform_SetRotationAxis(0, 0, 1, 90);
    Matrix axis = g_MatrixSlots[MATRIX_WORLD];
    Transform_SetRotationZ(90);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(axis.m[i][j], g_MatrixSlots[MATRIX_WORLD].m[i][j], 1e-6f);
}

TEST_F(Transforms, projection_carries_the_half_pixel_shift_and_the_products_follow)
{
    GR_SetViewport(0, 0, 640, 480);
    Matrix p;
    Matrix_BuildOrtho(&p, 640, -480, 1, 32000);
    // Zeroed so that the 1.0 expected below has to come from setting the projection.
    g_PrimitiveOffsetX = 0;
    GR_SetMatrix(MATRIX_PROJECTION, p);
    Matrix got;
    GR_GetMatrix(MATRIX_PROJECTION, &got);
    // Clip space is 2 units wide over 640 pixels, so half a pixel is 1/640, and 1/480 in height.
    // The y term has the opposite sign because clip y grows upwards while pixel rows grow
    // downwards.
    EXPECT_EQ(got.m[3][0], p.m[3][0] - 1.0f / 640.0f);
    EXPECT_EQ(got.m[3][1], p.m[3][1] + 1.0f / 480.0f);
    EXPECT_EQ(g_PrimitiveOffsetX, 1.0f);
    // 64 bytes are the sixteen floats of a matrix. The device has to receive the shifted
    // projection, not the one passed in.
    EXPECT_EQ(memcmp(device->transforms[1], got.data(), 64), 0);
    Matrix wv, wvp;
    // Translations sit in row 3, so points are row vectors and the product is built from left to
    // right: world, view, then the projection with its shift.
    Matrix_Multiply(&wv, g_MatrixSlots[MATRIX_WORLD], g_MatrixSlots[MATRIX_VIEW]);
    Matrix_Multiply(&wvp, wv, got);
    EXPECT_EQ(memcmp(&g_MatrixSlots[MATRIX_WORLD_VIEW_PROJECTION], &wvp, 64), 0);
}

TEST_F(Transforms, a_view_sets_a_look_at_and_a_flipped_orthographic_projection)
{
    GR_SetViewport(0, 0, 640, 480);
    GR_SetView(100, 50, 640, 480, 0);
    // The view centre (420, 290) maps to the clip origin, shifted by half a pixel.
    Vector3 centre = Matrix_TransformPoint(g_MatrixSlots[MATRIX_VIEW], Vector3{420, 290, 0});
    Vector3 clip = Matrix_TransformPoint(g_MatrixSlots[MATRIX_PROJECTION], centre);
    EXPECT_NEAR(clip.x, -1.0f / 640.0f, 1e-6f);
    EXPECT_NEAR(clip.y, 1.0f / 480.0f, 1e-6f);
    Vector3 corner = Matrix_TransformPoint(g_MatrixSlots[MATRIX_WORLD_VIEW_PROJECTION], Vector3{100, 50, 0});
    EXPECT_NEAR(corner.x, -1.0f - 1.0f / 640.0f, 1e-5f);
    EXPECT_NEAR(corner.y, 1.0f + 1.0f / 480.0f, 1e-5f);  // room y grows downwards
    EXPECT_TRUE(g_Transform.orthographicFog);
}

TEST_F(Transforms, drawn_clear_restores_the_matrices_without_a_second_shift)
{
    g_GR.manualClears = true;
    GR_SetView(0, 0, 640, 480, 30);
    // The saved projection already holds the half-pixel shift. Putting it back through a setter
    // that shifts would move it by another 1/640 and fail the bytewise comparison.
    Matrix before[3] = {g_MatrixSlots[0], g_MatrixSlots[1], g_MatrixSlots[2]};
    device->ClearLog();
    GR_Clear(0xFF00FF00, 1.0f, 0, 7);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(memcmp(&g_MatrixSlots[s], &before[s], 64), 0) << s;
    EXPECT_TRUE(g_HalfPixel);
    EXPECT_EQ(device->Count("Clear"), 0);
    ASSERT_EQ(device->draws.size(), 1u);
    EXPECT_EQ(device->draws[0].type, uint32_t(gfx::PT_TRIANGLESTRIP));
    EXPECT_EQ(device->draws[0].fvf, 0x42u);
    // Blending and the other changed states are back as they were.
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(g_RenderStateCache.GetRenderState(ERS_ZFUNC), 4u);
}

TEST_F(Transforms, clear_needs_flags_and_exactly_one_open_scene)
{
    GR_Clear(0xFF000000, 1.0f, 0, 0);
    EXPECT_EQ(device->Count("Clear"), 0);
    g_SceneDepth = 2;
    GR_Clear(0xFF000000, 1.0f, 0, 1);
    EXPECT_EQ(device->Count("Clear"), 0);
    g_SceneDepth = 1;
    // 0x80123456 keeps its 0x80 and 0x34 while 0x12 and 0x56 change places. The whole log is
    // compared, so the two refused calls must have left nothing in it.
    GR_Clear(0x80123456, 1.0f, 0, 1);
    // Red and blue trade places; alpha stays.
    EXPECT_EQ(device->log, std::vector<std::string>{"Clear 1 80563412"});
}

TEST_F(Transforms, frame_end_pops_one_target_and_drops_unbalanced_ones)
{
    D3DTexture* rt = D3DTexture_Create(16, 16, true, TEXFMT_ARGB);
    RenderTarget_Push();
    RenderTarget_Set(0, rt);
    End_Frame(false);
    EXPECT_EQ(g_RenderTargetStackCount, 0);
    gfx::Surface* current = nullptr;
    gfx::Surface* back = nullptr;
    device->GetRenderTarget(0, &current);
    device->GetBackBuffer(&back);
    EXPECT_EQ(current, back);
    current->Release();
    back->Release();
    Start_Frame();
    // Two pushes meet one frame end here, so the count reaches zero only if the leftover entry is
    // dropped as well.
    RenderTarget_Push();
    RenderTarget_Set(0, rt);
    RenderTarget_Push();
    End_Frame(false);
    EXPECT_EQ(g_RenderTargetStackCount, 0);
    EXPECT_EQ(device->Count("Present"), 0);
    Start_Frame();
    D3DTexture_Free(rt);
}

TEST_F(Transforms, resize_to_the_current_size_does_nothing)
{
    GR_Resize(640, 480);
    EXPECT_TRUE(device->log.empty());
    GR_Resize(320, 200);
    EXPECT_EQ(g_GR.drawingWidth, 320);
    EXPECT_EQ(device->viewport.width, 320u);
    int w = 0, h = 0;
    GR_GetDrawingSize(&w, &h);
    EXPECT_EQ(h, 200);
}

TEST_F(Transforms, antialias_request_falls_back_when_the_device_refuses)
{
    Display_SetAntialias(8);  // the null device offers 2 and 4 only
    // The request changes the swap effect at once, as Direct3D allows multisampling only with
    // discard. The sample count is settled in GR_ResetDevice, which finds 8 unsupported and goes
    // back to no samples and a copying swap.
    EXPECT_EQ(g_GR.resetSwapEffect, uint32_t(gfx::SWAPEFFECT_DISCARD));
    ASSERT_TRUE(GR_ResetDevice());
    EXPECT_EQ(g_GR.multiSampleType, 0u);
    EXPECT_EQ(g_GR.resetSwapEffect, uint32_t(gfx::SWAPEFFECT_COPY));
    Display_SetAntialias(4);
    ASSERT_TRUE(GR_ResetDevice());
    EXPECT_EQ(g_GR.params.multiSampleType, 4u);
    EXPECT_EQ(g_GR.params.swapEffect, uint32_t(gfx::SWAPEFFECT_DISCARD));
    // The mask adds up the offered sample counts: 2 + 4 = 6.
    EXPECT_EQ(g_GR.supportedMultiSampleMask, 6u);
}

TEST_F(Transforms, present_happens_only_when_asked)
{
    End_Frame(false);
    EXPECT_TRUE(g_GR.firstShow);  // a frame that is not shown does not show the window either
    Start_Frame();
    End_Frame(true);
    EXPECT_FALSE(g_GR.firstShow);
    EXPECT_EQ(device->Count("Present"), 1);
    EXPECT_EQ(device->Count("EndScene"), 2);
    Start_Frame();
    Start_Frame();  // nested begins do nothing
    EXPECT_EQ(device->Count("BeginScene"), 2);
}

TEST(DeviceStart, no_device_means_no_frame_and_no_matrices)
{
    // There is no fixture here: resetting the globals leaves no device, and the calls below must
    // refuse or do nothing.
    ResetGraphicsGlobals();
    EXPECT_FALSE(Start_Frame());
    EXPECT_FALSE(End_Frame(true));
    Matrix m, before = g_MatrixSlots[MATRIX_WORLD];
    Matrix_BuildScaling(&m, 3, 3, 3);
    GR_SetMatrix(MATRIX_WORLD, m);
    EXPECT_EQ(memcmp(&g_MatrixSlots[MATRIX_WORLD], &before, 64), 0);
    // The batch still hands out memory (drawing code writes into it); nothing is drawn.
    EXPECT_NE(Batch_AllocVerts(gfx::PT_TRIANGLELIST, nullptr, 24, 3), nullptr);
    GraphicsFlush();
}

TEST(DeviceStart, intel_adapters_switch_to_manual_clears_unless_vanilla)
{
    UseOffscreenVideo();
    for (bool vanilla : {false, true}) {
        ResetGraphicsGlobals();
        g_GraphicsOptions.vanillaGFX = vanilla;
        auto* device = new gfx::NullDevice();
        // The name has to be set before initialisation, which chooses the workarounds from it.
        device->adapter = "Mesa Intel(R) UHD Graphics";
        ASSERT_TRUE(GR_D3D_InitWithDevice(device, 320, 240, kStartupInterpolate));
        EXPECT_EQ(g_GR.manualClears, !vanilla);
        EXPECT_EQ(g_GR.batchWorkaround, !vanilla);
        EXPECT_TRUE(GR_GetTextureInterpolation());
        EXPECT_EQ(g_GR.drawingWidth, 320);
        EXPECT_EQ(device->viewport.height, 240u);
        GR_Shutdown();
        EXPECT_EQ(GR_Device(), nullptr);
    }
}

}  // namespace
