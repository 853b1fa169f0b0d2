// Particle systems drawn by the room draw pass on OpenGL, between the instances by depth.
#include "../drawing/drawing_fixture.h"
#include "world_fixture.h"
#include "assets/particles.h"
#include "core/random.h"
#include "world/command_line.h"
#include "world/room_draw.h"

namespace {

// Two painters drawing 16 x 16 squares: back (depth 10, red, at 4,4) and front (depth 0,
// green, at 20,20).
const char* kGame = R"({
  "objects": [
    {"name": "back", "depth": 10, "events": [{"type": 8, "number": 0, "code": 0}]},
    {"name": "front", "depth": 0, "events": [{"type": 8, "number": 0, "code": 0}]}
  ],
  "rooms": [{"name": "r", "width": 64, "height": 64, "colour": 0, "show_colour": 1,
             "instances": [{"x": 4, "y": 4, "object": 0, "id": 100001},
                           {"x": 20, "y": 20, "object": 1, "id": 100002}]}]
})";

// Checks on an OpenGL context that the room pass slots particle systems between instances by
// depth. The context is made once for the suite and shared through the static pointer, while
// graphics, room draw and particle state are set up afresh for each test. The test loads a small
// room, creates systems at chosen depths, draws the room and compares single pixels of the screen
// with the colour that should be on top there.
struct ParticleRoomPass : WorldFixture {
    static inline platform::GLContext* context = nullptr;
    static void SetUpTestSuite()
    {
        UseOffscreenVideo();
        platform::GLContextDesc desc;
        desc.width = desc.height = kScreen;
        std::string error;
        context = platform::GLContext_Create(desc, &error);
        ASSERT_NE(context, nullptr) << error;
    }
    static void TearDownTestSuite()
    {
        platform::GLContext_Destroy(context);
        context = nullptr;
    }
    void SetUp() override
    {
        WorldFixture::SetUp();
        // If the suite could not make its context the pointer is still null, so stop here rather
        // than start graphics on it.
        ASSERT_NE(context, nullptr);
        g_CommandLine.headless = true;
        ResetGraphicsGlobals();
        ASSERT_TRUE(GR_D3D_Init(context, kScreen, kScreen, 0));
        ASSERT_TRUE(Start_Frame());
        ResetDrawState();
        g_RoomDraw = RoomDrawState();
        RoomDraw_Reset();
        g_ApplicationSurfaceId = kNoApplicationSurface;
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = 0;
        // Both objects name code 0, so one hook paints both and picks the colour by instance id.
        // Draw colours hold red in the low byte: 0x0000FF here is the red that the probes read as
        // 0xFF0000. The far corner belongs to the square, so x + 15 gives 16 pixels, 4 to 19 for
        // the back painter.
        hooks[0] = [](CInstance* self, CInstance*) {
            Draw_SetColour(self->id == 100001 ? 0x0000FF : 0x00FF00);
            Draw_Rectangle(self->x, self->y, self->x + 15, self->y + 15, false);
        };
        Particle_Init();
        Particle_CreateTextures();
        Random_Seed(3);
    }
    void TearDown() override
    {
        // Particles and surfaces are released while graphics are still up, and the world fixture
        // goes last.
        Particle_Free();
        Surface_FreeAll();
        End_Frame(false);
        GR_Shutdown();
        WorldFixture::TearDown();
    }
};

TEST_F(ParticleRoomPass, systems_draw_between_instances_by_depth)
{
    Load(kGame);
    // Tests the hookup before the picture, so a missing link to the particle module fails here and
    // not as a puzzling wrong pixel.
    ASSERT_EQ(g_RoomDrawServices.nextParticleDepth, &ParticleSystem_GetNextDepth);
    // A white 32 x 32 square particle centred at (20, 20): over the back painter, under the front.
    int32_t s = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_Shape(t, 2);
    ParticleType_Size(t, 0.5f, 0.5f, 0, 0);
    ParticleSystem_Depth(s, 5);
    ParticleSystem_CreateParticles(s, 20, 20, t, 1);
    // A hidden system draws nothing; one at depth -20 draws over everything.
    int32_t hidden = ParticleSystem_Create();
    ParticleSystem_AutomaticDraw(hidden, false);
    ParticleSystem_CreateParticles(hidden, 50, 50, t, 1);
    int32_t top = ParticleSystem_Create(), blue = ParticleType_Create();
    ParticleType_Shape(blue, 2);
    ParticleType_Size(blue, 0.125f, 0.125f, 0, 0);
    ParticleType_Colour1(blue, 0xFF0000);
    // Larger depths draw first, giving the order 10 (back), 5 (white), 0 (front), -20 (blue).
    ParticleSystem_Depth(top, -20);
    ParticleSystem_CreateParticles(top, 28, 28, blue, 1);
    DrawRoom();
    auto img = GLDraw::Screen();
    struct Probe {
        int x, y;
        uint32_t rgb;
        const char* what;
    } probes[] = {
        {5, 5, 0xFF0000, "back alone"},
        {12, 12, 0xFFFFFF, "particle over back"},
        {21, 22, 0x00FF00, "front over particle"},
        {10, 30, 0xFFFFFF, "particle alone"},
        {28, 28, 0x0000FF, "top system over front"},
        {50, 50, 0x000000, "hidden system"},
    };
    for (const Probe& p : probes) EXPECT_EQ(GLDraw::At(img, p.x, p.y) & 0xFFFFFF, p.rgb) << p.what;
}

}  // namespace
