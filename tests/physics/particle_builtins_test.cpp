// The physics_particle_* built-ins on a room's world: the group table, particle data records
// decoded by Python's struct, drawing on the null device, and every text without a world.
#include <gtest/gtest.h>
#include <cstring>
#include <sstream>
#include "physics_fixture.h"
#include "files/buffer.h"
#include "graphics/batch.h"
#include "support/python_oracle.h"

namespace {

// Each test starts on a room world without particles. Calls go through the built-ins in pixels,
// and many checks then look into World(), where lengths are metres. Groups are built in steps that
// share state in the world: begin fills groupDef, a shape call sets groupShape, and end makes the
// group and returns its slot in groupTable.
struct Particles : PhysicsFixture {
    void SetUp() override
    {
        PhysicsFixture::SetUp();
        Start(Game(R"({"name": "o", "events": []})", ""));
        ASSERT_NE(World(), nullptr);
    }
    // physics_particle_create(flags, x, y, vx, vy, colour, alpha, category)
    static int32_t Make(double flags, double x, double y, double vx, double vy, double colour, double alpha, double category)
    {
        return int32_t(Call("physics_particle_create", {R(flags), R(x), R(y), R(vx), R(vy), R(colour), R(alpha), R(category)}));
    }
    static int32_t BoxGroup(double x, double y)
    {
        Call("physics_particle_group_begin", {R(0), R(0), R(x), R(y), R(0), R(0), R(0), R(0), R(0xFFFFFF), R(1), R(1), R(0)});
        Call("physics_particle_group_box", {R(10), R(10), R(0)});
        return int32_t(Call("physics_particle_group_end", {}));
    }
};

TEST_F(Particles, group_slots_grow_0_1_3_6_and_reuse_empty_ones)
{
    // The table grows when no slot is free, and the sizes fit (size + 1) * 3 / 2 rounded down: 0
    // to 1, 1 to 3, 3 to 6, 6 to 10. Groups 2, 4 and 5 find a free slot and leave the size alone.
    const size_t sizes[] = {1, 3, 3, 6, 6, 6, 10};
    for (int32_t k = 0; k < 7; ++k) {
        EXPECT_EQ(BoxGroup(100 + 30 * k, 100), k);
        EXPECT_EQ(World()->groupTable.size(), sizes[k]) << k;
    }
    Call("physics_particle_group_delete", {R(0)});
    EXPECT_EQ(Call("physics_particle_group_count", {R(0)}), 0);
    // Slot 0 is taken again although slots 7 to 9 are empty as well, so the lowest free index
    // wins.
    EXPECT_EQ(BoxGroup(400, 400), 0);
    // A join empties the joined slot and keeps the particles in one range.
    const double before = Call("physics_particle_group_count", {R(1)}) + Call("physics_particle_group_count", {R(2)});
    Call("physics_particle_group_join", {R(1), R(2)});
    EXPECT_EQ(Call("physics_particle_group_count", {R(1)}), before);
    EXPECT_EQ(Call("physics_particle_group_count", {R(2)}), 0);
    EXPECT_EQ(BoxGroup(500, 500), 2);
    // A box with half extents (0, 5) is 1 x 5 pixels (times the scale) to each side.
    Call("physics_particle_group_box", {R(0), R(5), R(0)});
    const auto* box = static_cast<const b2PolygonShape*>(World()->groupShape.get());
    // SetAsBox puts the corner with both coordinates positive at index 2, so it shows the half
    // extents directly. The half width of 0 was raised to 1 pixel; Box2D cannot make a polygon
    // without area.
    EXPECT_NEAR(box->m_vertices[2].x, 1 * kScale, 1e-6);
    EXPECT_NEAR(box->m_vertices[2].y, 5 * kScale, 1e-6);
}

TEST_F(Particles, group_definition_converts_units_and_angles)
{
    Call("physics_particle_group_begin",
         {R(1 << 5), R(2), R(100), R(200), R(90), R(10), R(20), R(45), R(0x302010), R(0.5), R(2), R(7)});
    const ParticleGroupDef& d = World()->groupDef;
    EXPECT_EQ(d.flags, 1u << 5);
    EXPECT_EQ(d.groupFlags, 2u);
    EXPECT_NEAR(d.position.x, 10, 1e-5);
    EXPECT_NEAR(d.position.y, 20, 1e-5);
    // The angle changes sign on the way to Box2D (90 degrees become minus half pi), the angular
    // velocity does not (45 degrees become plus a quarter pi).
    EXPECT_NEAR(d.angle, -3.14159265 / 2, 1e-5);
    EXPECT_NEAR(d.angularVelocity, 3.14159265 / 4, 1e-5);
    EXPECT_NEAR(d.linearVelocity.y, 2, 1e-5);
    // Colours come with red in the lowest byte, so 0x302010 is red 0x10, green 0x20 and blue 0x30.
    // The alpha of 0.5 gives 127.5, cut to 127.
    EXPECT_EQ(d.colour.r, 0x10);
    EXPECT_EQ(d.colour.g, 0x20);
    EXPECT_EQ(d.colour.b, 0x30);
    EXPECT_EQ(d.colour.a, 127);
    EXPECT_EQ(d.userData, 7);
}

// The alpha byte of a particle and of a group is alpha x 255 as an integer, saturated far
// outside 0..1: a huge alpha is opaque, not whatever an overflowing conversion leaves.
TEST_F(Particles, alpha_far_outside_its_range_saturates_to_a_byte)
{
    // An alpha of 2 gives 510, whose low byte is 254: the byte is cut out of an integer, not
    // clamped to 255. The extreme rows fit an integer clamped first, as the largest int ends in
    // the byte 255 and the smallest in 0.
    const struct {
        double alpha;
        int byte;
    } cases[] = {{0.5, 127}, {1, 255}, {0, 0}, {2, 254}, {1e10, 255}, {3e38, 255}, {-1e10, 0}};
    for (const auto& c : cases) {
        const int32_t i = Make(0, 10, 10, 0, 0, 0xFFFFFF, c.alpha, 0);
        ASSERT_GE(i, 0);
        EXPECT_EQ(World()->particles.Colours()[i].a, c.byte) << "particle, alpha " << c.alpha;
        Call("physics_particle_group_begin",
             {R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0), R(0xFFFFFF), R(c.alpha), R(1), R(0)});
        EXPECT_EQ(World()->groupDef.colour.a, c.byte) << "group, alpha " << c.alpha;
    }
}

// Every combination of the five field bits over three particles, decoded by Python's struct.
TEST_F(Particles, data_records_hold_the_selected_fields_in_order)
{
    Make(0, 10, 20, 1, 2, 0x0000FF, 1, 3);
    Make(1 << 5, 30.5, 40, -3, 4, 0x00FF00, 0.5, 4);
    Make(1 << 6, 50, 60.25, 5, -6, 0xFF0000, 0, 0);
    // Starts at 16 bytes, while the largest combination needs 4 + 3 * 28 = 88, so the writes have
    // to make it grow.
    const int32_t buffer = Buffer_Create(16, 1, 1);
    std::ostringstream script;
    script << "import struct\n";
    for (int flags = 0; flags < 32; ++flags) {
        IBuffer* b = Buffer_Get(buffer);
        b->Seek(0, 0);
        b->Seek(0, 4);  // records start at the buffer's position, which comes back afterwards
        // The built-in returns -1 on success as well, so the result says nothing about failure;
        // the bytes and the position do.
        EXPECT_EQ(Call("physics_particle_get_data", {R(buffer), R(flags)}), -1);
        EXPECT_EQ(b->Tell(), 4);
        // The used size can still include bytes of an earlier, larger combination, which is why
        // the script asks for at least three records and not exactly three.
        const int64_t used = b->GetUsedSize();
        std::string hex;
        char two[3];
        for (int64_t i = 4; i < used; ++i) {
            snprintf(two, sizeof two, "%02x", b->GetData()[i]);
            hex += two;
        }
        // The little-endian mark also turns off padding in struct, so a record is the plain sum of
        // its fields: bit 1 is the flags, 2 the position, 4 the velocity, 8 the colour and 16 the
        // category, 28 bytes together. The fields keep this order whatever the combination.
        std::string format = "<";
        if (flags & 1) format += "I";
        if (flags & 2) format += "ff";
        if (flags & 4) format += "ff";
        if (flags & 8) format += "I";
        if (flags & 16) format += "i";
        // The code for the 32 combinations goes into one script, so Python starts once and line n
        // of its output answers flags n. With no bits set the format is just the mark; its size
        // counts as 0 and the row list stays empty.
        script << "f = '" << format << "'\n"
               << "data = bytes.fromhex('" << hex << "')\n"
               << "size = struct.calcsize(f) if len(f) > 1 else 0\n"
               << "rows = [struct.unpack_from(f, data, k * size) for k in range(3)] if size else []\n"
               << "print(" << flags << ", len(data) >= 3 * size, ' '.join(repr(v) for r in rows for v in r))\n";
        // A fresh buffer for the next combination: the records must not lean on old bytes.
        b->Fill(0, b->Size(), BUFFER_U8, Value_Real(0), 1, false);
    }
    std::vector<std::string> lines = Python_Run(script.str());
    ASSERT_EQ(lines.size(), 32u);
    const char* expected[] = {
        "",
        "0 32 64",
        "10.0 20.0 30.5 40.0 50.0 60.25",
    };
    EXPECT_EQ(lines[0], "0 True ");
    EXPECT_EQ(lines[1], std::string("1 True ") + expected[1]);
    EXPECT_EQ(lines[2], std::string("2 True ") + expected[2]);
    EXPECT_EQ(lines[4], "4 True 1.0 2.0 -3.0 4.0 5.0 -6.0");
    // Colour: alpha << 24 | red << 16 | green << 8 | blue.
    EXPECT_EQ(lines[8], "8 True " + std::to_string(0xFFFF0000u) + " " + std::to_string(0x7F00FF00u) + " " + std::to_string(0x000000FFu));
    EXPECT_EQ(lines[16], "16 True 3 4 0");
    // Records come one particle after another, each with its five fields together. Red, given as
    // 0x0000FF, comes out as 0xFFFF0000: moved up to bits 16 to 23, with the alpha above it.
    EXPECT_EQ(lines[31], "31 True 0 10.0 20.0 1.0 2.0 " + std::to_string(0xFFFF0000u) + " 3 32 30.5 40.0 -3.0 4.0 " +
                             std::to_string(0x7F00FF00u) + " 4 64 50.0 60.25 5.0 -6.0 " + std::to_string(0x000000FFu) + " 0");
    // Positions only: 3 particles, 24 bytes.
    IBuffer* b = Buffer_Get(buffer);
    b->Seek(0, 0);
    // The marker 0xAB shows how far the writing went: byte 23, the last of the third position, has
    // changed and byte 24 has not.
    b->Fill(0, b->Size(), BUFFER_U8, Value_Real(0xAB), 1, false);
    Call("physics_particle_get_data", {R(buffer), R(2)});
    EXPECT_EQ(b->Tell(), 0);
    EXPECT_NE(b->GetData()[23], 0xAB);
    EXPECT_EQ(b->GetData()[24], 0xAB);
    // One particle, and an index equal to the count writes nothing.
    b->Fill(0, b->Size(), BUFFER_U8, Value_Real(0xAB), 1, false);
    Call("physics_particle_get_data_particle", {R(3), R(buffer), R(2)});
    EXPECT_EQ(b->GetData()[0], 0xAB);
    Call("physics_particle_get_data_particle", {R(1), R(buffer), R(16)});
    int32_t category;
    std::memcpy(&category, b->GetData(), 4);
    EXPECT_EQ(category, 4);
    // A buffer index that names no buffer.
    errors.clear();
    EXPECT_EQ(Call("physics_particle_get_data", {R(9999), R(2)}), -1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Illegal Buffer Index");
}

TEST_F(Particles, category_flags_and_deletion_by_region)
{
    // The particles sit at x 10, 30, 50, 70, 90 and 110 with the categories 0, 1, 2, 0, 1, 2, so
    // each category has two.
    for (int i = 0; i < 6; ++i) Make(0, 10 + 20 * i, 10, 0, 0, 0, 1, i % 3);
    Call("physics_particle_set_category_flags", {R(1), R(1 << 5)});
    int viscous = 0;
    for (int32_t i = 0; i < World()->ParticleCount(); ++i) viscous += World()->particles.Flags()[i] == (1u << 5);
    EXPECT_EQ(viscous, 2);
    // Category 0 stands for all particles, not just the two made with 0. The exact comparison
    // shows that the new flags replace the old: the two changed above lose bit 5.
    Call("physics_particle_set_category_flags", {R(0), R(1 << 6)});
    for (int32_t i = 0; i < World()->ParticleCount(); ++i) EXPECT_EQ(World()->particles.Flags()[i], 1u << 6);
    // Regions: the circle takes the first, the box the second and third; the polygon list the last.
    Call("physics_particle_delete_region_circle", {R(10), R(10), R(5)});
    // The box reaches 15 to each side of 40, from 25 to 55, and so takes the particles at 30 and
    // 50.
    Call("physics_particle_delete_region_box", {R(40), R(10), R(15), R(5)});
    errors.clear();
    // This list does not exist, so the call reports an error and deletes nothing; the three
    // particles at 70, 90 and 110 remain.
    Call("physics_particle_delete_region_poly", {R(12345)});
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "Data structure with index does not exist.");
    World()->Update(60, false);
    EXPECT_EQ(Call("physics_particle_count", {}), 3);
}

// (The vertices themselves are checked on the recording device in particle_draw_test.cpp.)
TEST_F(Particles, drawing_without_a_loaded_texture_page_draws_nothing)
{
    // Without a loaded texture page nothing is drawn (the null device has no pages here).
    Make(0, 10, 20, 0, 0, 0xFFFFFF, 1, 0);
    const int before = g_BatchStats.drawCalls;
    Call("physics_particle_draw", {R(1), R(0), R(0), R(0)});
    Call("physics_particle_draw", {R(1), R(0), R(99), R(0)});
    Call("physics_particle_draw_ext", {R(1), R(0), R(0), R(5), R(1), R(1), R(0.01), R(0xFFFFFF), R(1)});
    // Drawing is batched, so the counter is compared after a flush; before it, pending vertices
    // would not have been counted.
    GraphicsFlush();
    EXPECT_EQ(g_BatchStats.drawCalls, before);
}

// Without a world every particle built-in reports its text and returns its default.
TEST_F(Particles, every_builtin_reports_a_missing_world)
{
    // The room stays current and just its world goes, so each built-in gets as far as its check
    // for a world.
    Physics_DestroyRoomWorld(CurrentRoom);
    // args is how many arguments the built-in is called with. The name in the text is stored
    // separately because some differ from the built-in's own: physics_particle_draw and its _ext
    // form both report physics_particles_draw. Where minusOne is false the result is not checked.
    struct Row {
        const char* name;
        int args;
        const char* reported;  // the name in the text, or null for the bare text
        bool minusOne;
    };
    const Row rows[] = {
        {"physics_particle_create", 8, "physics_particle_create", true},
        {"physics_particle_delete", 1, "physics_particle_delete", false},
        {"physics_particle_delete_region_circle", 3, "physics_particle_delete_region_circle", false},
        {"physics_particle_delete_region_box", 4, "physics_particle_delete_region_box", false},
        {"physics_particle_delete_region_poly", 1, "physics_particle_delete_region_poly", false},
        {"physics_particle_set_flags", 2, nullptr, false},
        {"physics_particle_set_category_flags", 2, nullptr, false},
        {"physics_particle_draw", 4, "physics_particles_draw", false},
        {"physics_particle_draw_ext", 9, "physics_particles_draw", false},
        {"physics_particle_count", 0, "physics_particle_count", true},
        {"physics_particle_get_data", 2, "physics_particle_data", true},
        {"physics_particle_get_data_particle", 3, "physics_particle_get_data_particle", true},
        {"physics_particle_group_begin", 12, "physics_particle_group_begin", false},
        {"physics_particle_group_circle", 2, "physics_particle_group_circle", false},
        {"physics_particle_group_box", 3, "physics_particle_group_box", false},
        {"physics_particle_group_polygon", 1, "physics_particle_group_polygon", false},
        {"physics_particle_group_add_point", 3, "physics_particle_group_add_point", false},
        {"physics_particle_group_end", 0, "physics_particle_group_end", true},
        {"physics_particle_group_join", 2, "physics_particle_group_join", false},
        {"physics_particle_group_delete", 1, "physics_particle_group_delete", false},
        {"physics_particle_group_count", 1, "physics_particle_group_count", true},
        {"physics_particle_group_get_data", 3, "physics_particle_group_get_data", true},
        {"physics_particle_group_get_mass", 1, "physics_particle_group_get_mass", true},
        {"physics_particle_group_get_inertia", 1, "physics_particle_group_get_inertia", true},
        {"physics_particle_group_get_centre_x", 1, "physics_particle_group_get_centre_x", true},
        {"physics_particle_group_get_centre_y", 1, "physics_particle_group_get_centre_y", true},
        {"physics_particle_group_get_vel_x", 1, "physics_particle_group_get_vel_x", true},
        {"physics_particle_group_get_vel_y", 1, "physics_particle_group_get_vel_y", true},
        {"physics_particle_group_get_ang_vel", 1, nullptr, true},
        {"physics_particle_group_get_x", 1, "physics_particle_group_get_x", true},
        {"physics_particle_group_get_y", 1, "physics_particle_group_get_y", true},
        {"physics_particle_group_get_angle", 1, "physics_particle_group_get_angle", true},
        {"physics_particle_set_group_flags", 2, nullptr, false},
        {"physics_particle_get_group_flags", 1, nullptr, true},
        {"physics_particle_get_max_count", 0, "physics_particle_max_count", true},
        {"physics_particle_get_radius", 0, "physics_particle_radius", true},
        {"physics_particle_get_density", 0, "physics_particle_density", true},
        {"physics_particle_get_damping", 0, "physics_particle_damping", true},
        {"physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale", true},
        {"physics_particle_set_max_count", 1, "physics_particle_set_max_count", false},
        {"physics_particle_set_radius", 1, "physics_particle_set_radius", false},
        {"physics_particle_set_density", 1, nullptr, false},
        {"physics_particle_set_damping", 1, "physics_particle_set_damping", false},
        {"physics_particle_set_gravity_scale", 1, "physics_particle_set_gravity_scale", false},
    };
    EXPECT_EQ(std::size(rows), 44u);
    for (const Row& row : rows) {
        errors.clear();
        std::vector<RValue> args(size_t(row.args), R(1));
        const double result = Call(row.name, args);
        ASSERT_EQ(errors.size(), 1u) << row.name;
        const std::string text = "The current room does not have a physics world representation";
        EXPECT_EQ(errors[0], row.reported ? std::string(row.reported) + "() " + text : text) << row.name;
        if (row.minusOne) {
            EXPECT_EQ(result, -1) << row.name;
        }
    }
}

TEST_F(Particles, system_settings_convert_through_the_scale)
{
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 0);
    // The radius starts at 1 metre, which at a scale of 0.1 is 10 pixels.
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 1 / kScale, 1e-3);
    Call("physics_particle_set_radius", {R(5)});
    EXPECT_NEAR(World()->particles.Radius(), 5 * kScale, 1e-6);
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 5, 1e-4);
    // Rounded to the nearest, not cut: 2.6 gives 3.
    Call("physics_particle_set_max_count", {R(2.6)});
    EXPECT_EQ(Call("physics_particle_get_max_count", {}), 3);
    // These three pass unscaled and start at 1. The 0.25 is exact in a float, so the comparison
    // can be exact too.
    for (const char* name : {"density", "damping", "gravity_scale"}) {
        EXPECT_EQ(Call(("physics_particle_get_" + std::string(name)).c_str(), {}), 1) << name;
        Call(("physics_particle_set_" + std::string(name)).c_str(), {R(0.25)});
        EXPECT_EQ(Call(("physics_particle_get_" + std::string(name)).c_str(), {}), 0.25) << name;
    }
}

// Points Box2D would weld to fewer than three (it asserts on them) delete nothing and make a
// group without particles.
TEST_F(Particles, polygons_box2d_would_weld_away_make_nothing)
{
    // At the scale of 0.1, 0.02 pixels are 0.002 metres, under the 0.0025 (half its linear slop)
    // within which Box2D merges points. The first polygon shrinks to one point, the second to two,
    // as (50, 50) is left standing.
    const std::vector<std::pair<double, double>> polygons[] = {
        {{0, 0}, {0.02, 0}, {0, 0.02}},
        {{0, 0}, {0.01, 0}, {0, 0.01}, {50, 50}},
    };
    for (const auto& points : polygons) {
        SCOPED_TRACE(points.size());
        Make(0, 0, 0, 0, 0, 0, 1, 0);
        const double count = Call("physics_particle_count", {});
        const double list = Call("ds_list_create", {});
        for (auto [x, y] : points) {
            Call("ds_list_add", {R(list), R(x)});
            Call("ds_list_add", {R(list), R(y)});
        }
        Call("physics_particle_delete_region_poly", {R(list)});
        World()->Update(60, false);
        EXPECT_EQ(Call("physics_particle_count", {}), count);
        Call("physics_particle_group_begin", {R(0), R(0), R(100), R(100), R(0), R(0), R(0), R(0), R(0xFFFFFF), R(1), R(1), R(0)});
        Call("physics_particle_group_polygon", {R(0)});
        for (auto [x, y] : points) Call("physics_particle_group_add_point", {R(x), R(y), R(0)});
        const double group = Call("physics_particle_group_end", {});
        // The group still gets a slot and is merely empty, so the returned index works in later
        // calls.
        EXPECT_GE(group, 0);
        EXPECT_EQ(Call("physics_particle_group_count", {R(group)}), 0);
    }
}

// Far enough out, adding the grid step to a float coordinate leaves it where it was: such a
// group is made without particles, as one too large to fill.
TEST_F(Particles, a_group_beyond_the_grid_steps_float_reach_is_empty)
{
    // x is in pixels. 4e8 of them are 4e7 metres, where neighbouring floats lie 4 metres apart, so
    // a step of less than half that is lost and a loop adding it would stand still. At 1e5 pixels,
    // 10000 metres, the gap is about a millimetre.
    struct Case {
        double x;
        bool filled;
    } cases[] = {{320, true}, {1e5, true}, {4e8, false}, {-4e8, false}};
    for (const Case& c : cases) {
        Call("physics_particle_group_begin", {R(0), R(0), R(c.x), R(c.x), R(0), R(0), R(0), R(0), R(0xFFFFFF), R(1), R(1), R(0)});
        Call("physics_particle_group_circle", {R(100), R(0)});
        const double group = Call("physics_particle_group_end", {});
        EXPECT_EQ(Call("physics_particle_group_count", {R(group)}) > 0, c.filled) << c.x;
    }
}

// Reals beyond float range arrive as infinities: a particle made of them is nowhere and must
// leave the bodies of the world and far-off particles as they were.
TEST_F(Particles, infinite_particles_touch_no_body_and_no_other_particle)
{
    // The body below spans 190 to 210 in x and particles have a radius of 10 pixels, so one at 185
    // is in reach of it from the start, while one at 150 has to get there by its velocity.
    struct Case {
        const char* name;
        double x, y, vx, vy, density;
    } cases[] = {
        {"infinite velocity", 150, 100, 1e300, 1e300, 1},
        {"two at an infinite position", 1e300, 1e300, 0, 0, 1},
        {"infinite density", 185, 100, 100, 0, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(200 * kScale, 100 * kScale);
        b2Body* body = World()->world->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(10 * kScale, 10 * kScale);
        body->CreateFixture(&box, 1);
        Call("physics_particle_set_density", {R(c.density)});
        // Far enough out that its grid cell lies beyond the int range, as an infinite one's does.
        const int32_t far = Make(0, -1e12, -1e12, 0, 0, 0, 1, 0);
        Make(0, c.x, c.y, c.vx, c.vy, 0, 1, 0);
        Make(0, c.x, c.y, c.vx, c.vy, 0, 1, 0);
        for (int step = 0; step < 5; ++step) World()->Update(60, false);
        EXPECT_TRUE(body->GetPosition().IsValid());
        EXPECT_TRUE(body->GetLinearVelocity().IsValid());
        // far was made first in an empty system, so it has index 0, ahead of the two particles
        // under test.
        EXPECT_TRUE(World()->particles.Positions()[far].IsValid());
        World()->world->DestroyBody(body);
        // Deleting takes effect in the step that follows, so the count and the indices hold still
        // during this loop. The next case relies on starting with none.
        for (int32_t i = 0; i < World()->ParticleCount(); ++i) Call("physics_particle_delete", {R(i)});
        World()->Update(60, false);
        ASSERT_EQ(World()->ParticleCount(), 0);
    }
}

}  // namespace
