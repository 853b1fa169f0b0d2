/*
 * Plays the loaded demo game through simulated mouse drags and steps, then checks instance slots,
 * live pieces, glyph quads and recorded device vertices. The fixture loads the world anew for each
 * test, so ids, lists and step counts start from a known state. SmallestPieces runs a figure to
 * its end, while DrawOneFrame sends one Draw pass through a recording device. The glyph sink and
 * the playback options are globals, so the code that sets them also clears them.
 */
#include <cmath>
#include <cstring>
#include <set>
#include "demo_fixture.h"
#include "demo_playback.h"
#include "support/python_oracle.h"
#include "world/command_line.h"
#include <unistd.h>
#include "core/random.h"
#include "graphics/font.h"
#include "graphics/font_table.h"
#include "graphics/text.h"
#include "graphics/batch.h"
#include "graphics/texture_slots.h"
#include "graphics/display.h"
#include "graphics/null/null_device.h"
#include "world/instance_commands.h"

namespace demo_test {
namespace {
using namespace demo;

TEST_F(DemoFixture, link_tables_resolve_to_slots_builtin_variables_and_registry_indices)
{
    // Slot ids run from 100000 in table order. An entry that names a built-in is passed over
    // without using one up, so the counter moves for user variables alone.
    int expectedSlot = 0;
    for (int k = 0; k < V_COUNT; ++k) {
        const LinkVariableEntry& e = g_Variables[k];
        int builtin = Variable_FindBuiltIn(e.name);
        if (builtin >= 0) {
            EXPECT_EQ(e.id, builtin) << e.name;
        } else {
            EXPECT_EQ(e.id, 100000 + expectedSlot) << e.name;
            ++expectedSlot;
        }
    }
    // The count has to agree with the Slot enum, because the tests index an instance's slots by
    // that enum.
    EXPECT_EQ(expectedSlot, S_COUNT);
    EXPECT_EQ(g_Variables[V_mx].id, 100007);  // mouse_x before it takes no slot
    for (int k = 0; k < F_COUNT; ++k) {
        const BuiltinFunction* entry = Function_Entry(g_Builtins[k].index);
        // Stops the test before the name of a null entry is read.
        ASSERT_NE(entry, nullptr) << g_Builtins[k].name;
        EXPECT_STREQ(entry->name, g_Builtins[k].name);
    }
    EXPECT_EQ(g_GameLoad.link->codeCount, 14);
    EXPECT_EQ(g_GameLoad.link->instanceVariableCount, 45);
}

TEST_F(DemoFixture, link_tables_that_do_not_match_the_slots_fail_the_load)
{
    struct Case {
        const char* what;
        int variableCount;
        const char* renamed;  // replaces the name of table entry 8 (mx)
        bool loads;
    };
    const Case cases[] = {
        {"as shipped", 45, nullptr, true},
        {"too few value slots", 44, nullptr, false},
        {"a user name that repeats an earlier one", 45, "color", false},
        {"a built-in that does not exist", 45, nullptr, false},
    };
    for (const Case& c : cases) {
        DemoWorld_Free();
        // Static because the fill hook below captures nothing yet must reach them, and because the
        // link tables still point at the two entries after the hook returns.
        static LinkVariableEntry renamed;
        static LinkBuiltinEntry missing{"no_such_builtin", 0};
        static const Case* current;
        current = &c;
        renamed = {c.renamed, 0};
        g_GameLinkFill = [](GameLinkRecord* record) {
            GameLink_Fill(record);
            record->instanceVariableCount = current->variableCount;
            if (current->renamed) record->variables[V_mx] = &renamed;
            // Picks out the last row: it must fail, renames nothing and has the full 45 slots. The
            // second row is ruled out here by its count of 44.
            if (!current->loads && !current->renamed && current->variableCount == 45) record->builtins[0] = &missing;
        };
        Variable_ClearNames();
        RunnerLoadGame();
        bool loaded = GameData_ReadHeader(g_GameLoad.data.data(), g_GameLoad.data.size()) &&
                      GameData_LoadChunks(g_GameLoad.data.data(), g_GameLoad.data.size());
        EXPECT_EQ(loaded, c.loads) << c.what;
        if (!c.loads) {
            // The error has to name the culprit, chosen in the order rename, short count, missing
            // built-in. For the row with 44 slots that is divideRatio.
            const char* named = c.renamed ? c.renamed : c.variableCount == 44 ? "divideRatio" : "no_such_builtin";
            EXPECT_NE(GameData_LastError().find(named), std::string::npos) << GameData_LastError();
        }
        // The tables are the program's static data: put the shipped entries back.
        GameLinkRecord shipped{};
        GameLink_Fill(&shipped);
        shipped.variables[V_mx] = &g_Variables[V_mx];
        shipped.builtins[0] = &g_Builtins[0];
    }
    // The last round freed the world and ended in a failed load, so the shipped game is loaded
    // again for TearDown to free.
    std::string error;
    ASSERT_TRUE(DemoWorld_Load(&error)) << error;
}

TEST_F(DemoFixture, the_loader_works_on_a_copy_of_the_embedded_container)
{
    GameLinkRecord record{};
    GameLink_Fill(&record);
    ASSERT_EQ(g_GameLoad.data.size(), size_t(record.gameDataSize));
    // Equal size at a different address shows that the loader has its own bytes, so writing to
    // them leaves the embedded array as it was.
    EXPECT_NE(g_GameLoad.data.data(), record.gameData);
    EXPECT_EQ(memcmp(record.gameData, "FORM", 4), 0);
    // The font page is the one texture page, 256 x 128.
    ASSERT_EQ(g_GameData.textureSlots.size(), 1u);
    TextureSlot* page = Texture_GetSlot(g_GameData.textureSlots[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->width, 256);
    EXPECT_EQ(page->height, 128);
}

TEST_F(DemoFixture, room_start_creates_both_controllers_idle_with_their_lists)
{
    CInstance* rects = Controller(OBJ_RECTANGLES);
    CInstance* tris = Controller(OBJ_TRIANGLES);
    EXPECT_EQ(rects->id, 100000);
    EXPECT_EQ(tris->id, 100001);
    EXPECT_EQ(rects->y, 32.0f);
    for (CInstance* c : {rects, tris}) {
        // A start of -100 lies outside the room and marks that no drag is under way; the left-drag
        // test finds startPosX back at this value after the release.
        for (Slot s : {S_startPosX, S_startPosY, S_endPosX, S_endPosY}) EXPECT_EQ(Var(c, s), -100.0);
        double colour = Var(c, S_color);
        EXPECT_GE(colour, 0);
        EXPECT_LE(colour, 0xFFFFFF);
    }
    EXPECT_NE(Var(rects, S_rectangles), Var(tris, S_triangles));
    // Object indices 2 and 3 are the pieces.
    int32_t id = Instance_CreateForCode(100.3f, 200.7f, OBJ_TRIANGLE);
    CInstance* piece = InstanceHash_Find(id);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->objectIndex, OBJ_TRIANGLE);
    // The controllers hold 100000 and 100001, yet the first piece gets 100003, so an id has been
    // passed over by then.
    EXPECT_EQ(id, 100003);
    EXPECT_EQ(piece->x, 100.3f);
    EXPECT_EQ(Var(piece, S_completeSpd), 0.02);
    // This is 0xFFFFFF, white, the colour of a piece made directly; one made by a drag has its
    // controller's colour instead.
    EXPECT_EQ(Var(piece, S_color), 16777215.0);
}

TEST_F(DemoFixture, a_left_drag_makes_a_triangle_centred_on_the_press_with_corner_a_at_the_release)
{
    Drag(400, 300, 500, 300 - 1, false);  // not quite horizontal: y must differ
    std::vector<CInstance*> pieces = Live(OBJ_TRIANGLE);
    ASSERT_EQ(pieces.size(), 1u);
    CInstance* t = pieces[0];
    EXPECT_EQ(t->x, 400.0f);
    EXPECT_EQ(t->y, 300.0f);
    double r = Var(t, S_r);
    EXPECT_NEAR(r, std::hypot(100.0, 1.0), 1e-4);
    double first = std::atan2(1.0, 100.0);  // direction counter-clockwise, y down
    for (int k = 0; k < 3; ++k) {
        // The corners lie 120 degrees apart. The first is at about 0.57 degrees, which puts the
        // others at about 120.57 and 240.57.
        double a = first + k * 2.0 * M_PI / 3.0;
        // Stepping by 2 relies on the enum keeping Ax, Ay, Bx, By, Cx and Cy next to each other in
        // this order; a slot put between them would make the loop read the wrong value.
        EXPECT_NEAR(Var(t, demo::Slot(S_Ax + 2 * k)), r * std::cos(a), 1e-3) << k;
        EXPECT_NEAR(Var(t, demo::Slot(S_Ay + 2 * k)), -r * std::sin(a), 1e-3) << k;
    }
    double spd = Var(t, S_completeSpd);
    EXPECT_GE(spd, 0.02);
    EXPECT_LT(spd, 0.17);
    CInstance* controller = Controller(OBJ_TRIANGLES);
    EXPECT_EQ(Var(t, S_color), Var(controller, S_color));
    EXPECT_EQ(Var(controller, S_startPosX), -100.0);
}

TEST_F(DemoFixture, a_right_drag_makes_a_square_with_corners_a_quarter_turn_apart)
{
    Drag(640, 360, 700, 400, true);
    std::vector<CInstance*> pieces = Live(OBJ_RECTANGLE);
    ASSERT_EQ(pieces.size(), 1u);
    CInstance* s = pieces[0];
    // Corner A is the drag offset, 700 - 640 and 400 - 360. With y pointing down, a quarter turn
    // counter-clockwise takes (x, y) to (y, -x), so (60, 40) becomes (40, -60), then (-60, -40),
    // then (-40, 60).
    EXPECT_NEAR(Var(s, S_Ax), 60, 1e-3);
    EXPECT_NEAR(Var(s, S_Ay), 40, 1e-3);
    EXPECT_NEAR(Var(s, S_Bx), 40, 1e-3);   // 90 degrees counter-clockwise on screen
    EXPECT_NEAR(Var(s, S_By), -60, 1e-3);
    EXPECT_NEAR(Var(s, S_Cx), -60, 1e-3);
    EXPECT_NEAR(Var(s, S_Cy), -40, 1e-3);
    EXPECT_NEAR(Var(s, S_Dx), -40, 1e-3);
    EXPECT_NEAR(Var(s, S_Dy), 60, 1e-3);
    EXPECT_TRUE(Live(OBJ_TRIANGLE).empty());
}

TEST_F(DemoFixture, drags_that_make_no_figure)
{
    struct Case {
        const char* what;
        int x0, y0, x1, y1;
    };
    // An equal x or an equal y is enough on its own to refuse the figure; the third row has both.
    const Case cases[] = {
        {"horizontal", 300, 300, 400, 300},
        {"vertical", 300, 300, 300, 400},
        {"held without moving", 300, 300, 300, 300},
    };
    for (const Case& c : cases) {
        Drag(c.x0, c.y0, c.x1, c.y1, false);
        EXPECT_TRUE(Live(OBJ_TRIANGLE).empty()) << c.what;
    }
    // A press held for one step only.
    Step(300, 300, true);
    Step(400, 400);
    EXPECT_TRUE(Live(OBJ_TRIANGLE).empty());
}

// Runs the figure to its end, collecting every smallest piece (r at or below the limit).
size_t SmallestPieces(int object, double limit, int maxSteps)
{
    // Keyed by id, because a small piece stays alive for many steps while it fades and would
    // otherwise be counted again in each of them.
    std::set<int> smallest;
    for (int step = 0; step < maxSteps; ++step) {
        // Fetched again in each round, since a step can destroy pieces and leave earlier pointers
        // dangling.
        std::vector<CInstance*> pieces = Live(object);
        if (pieces.empty()) break;
        for (CInstance* p : pieces)
            if (Var(p, S_r) <= limit) smallest.insert(p->id);
        Idle(1);
    }
    // Reached both when the figure is gone and when maxSteps runs out. In the second case pieces
    // are still live and the returned count may be too small.
    EXPECT_TRUE(Live(object).empty()) << "the figure did not fade out in time";
    return smallest.size();
}

TEST_F(DemoFixture, triangle_of_radius_100_ends_in_243_smallest_triangles)
{
    Drag(640, 360, 740, 360 + 0, false);
    ASSERT_TRUE(Live(OBJ_TRIANGLE).empty());  // horizontal: nothing
    Drag(640, 360, 700, 440, false);          // radius 100
    ASSERT_EQ(Live(OBJ_TRIANGLE).size(), 1u);
    EXPECT_NEAR(Var(Live(OBJ_TRIANGLE)[0], S_r), 100.0, 1e-9);
    // A triangle divides into three, so 243, which is 3 to the 5th, means five rounds of division
    // before the radius is 5 or less.
    EXPECT_EQ(SmallestPieces(OBJ_TRIANGLE, 5.0, 2000), 243u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(DemoFixture, triangle_of_radius_400_ends_in_2187_smallest_triangles)
{
    Drag(640, 360, 640 + 240, 360 + 320, false);  // radius 400, every piece inside the room
    ASSERT_EQ(Live(OBJ_TRIANGLE).size(), 1u);
    // Four times the radius takes two more rounds than the test with radius 100: 3 to the 7th is
    // 2187.
    EXPECT_EQ(SmallestPieces(OBJ_TRIANGLE, 5.0, 3000), 2187u);
}

TEST_F(DemoFixture, square_of_radius_100_ends_in_512_smallest_squares)
{
    Drag(640, 360, 700, 440, true);
    ASSERT_EQ(Live(OBJ_RECTANGLE).size(), 1u);
    // A square divides into eight, so three rounds give 8 * 8 * 8 = 512. The limit for squares is
    // 9, not the 5 used for triangles.
    EXPECT_EQ(SmallestPieces(OBJ_RECTANGLE, 9.0, 3000), 512u);
}

TEST_F(DemoFixture, square_of_radius_400_divides_four_times_into_4096_smallest_squares)
{
    // The corners fall at (880, 680), (960, 120), (400, 40) and (320, 600), inside the 1280 x 720
    // room, so no piece is lost to the rule that destroys those outside it.
    Drag(640, 360, 640 + 240, 360 + 320, true);
    ASSERT_EQ(Live(OBJ_RECTANGLE).size(), 1u);
    EXPECT_EQ(SmallestPieces(OBJ_RECTANGLE, 9.0, 3000), 4096u);
}

TEST_F(DemoFixture, pieces_with_every_corner_outside_the_room_are_destroyed)
{
    struct Case {
        int object;
        float x, y;
        bool kept;
    };
    // Corners are offsets; a piece with all of them at its position lies where it stands.
    const Case cases[] = {
        {OBJ_TRIANGLE, -50, 100, false},
        {OBJ_TRIANGLE, 1280 + 1, 100, false},
        {OBJ_TRIANGLE, 10, 10, true},
        {OBJ_RECTANGLE, 640, 721, false},
        {OBJ_RECTANGLE, 640, 700, true},
    };
    std::vector<int32_t> ids;
    // Ids are kept rather than pointers, because the step below destroys some of these pieces.
    for (const Case& c : cases) ids.push_back(Instance_CreateForCode(c.x, c.y, c.object));
    // A triangle over the whole room with all three corners outside it still goes.
    int32_t cover = Instance_CreateForCode(640, 360, OBJ_TRIANGLE);
    CInstance* big = InstanceHash_Find(cover);
    // Added to the position (640, 360), the offsets put the corners at (640, -1640), (-2360, 2360)
    // and (3640, 2360). The test looks at corners, not at whether the area overlaps the room.
    Value_SetReal(big->slots[S_Ax], 0);
    Value_SetReal(big->slots[S_Ay], -2000);
    Value_SetReal(big->slots[S_Bx], -3000);
    Value_SetReal(big->slots[S_By], 2000);
    Value_SetReal(big->slots[S_Cx], 3000);
    Value_SetReal(big->slots[S_Cy], 2000);
    Idle(1);
    for (size_t k = 0; k < ids.size(); ++k) {
        CInstance* i = InstanceHash_Find(ids[k]);
        // A piece counts as gone if the hash no longer finds it or if it is found but inactive.
        EXPECT_EQ(i != nullptr && Instance_IsActive(i), cases[k].kept) << k;
    }
    EXPECT_EQ(InstanceHash_Find(cover), nullptr);
}

TEST_F(DemoFixture, a_marked_piece_fades_out_and_goes_in_its_101st_step)
{
    int32_t id = Instance_CreateForCode(100, 100, OBJ_TRIANGLE);
    CInstance* p = InstanceHash_Find(id);
    // Fully faded in and already divided: together these two values put the piece into its
    // fade-out.
    Value_SetReal(p->slots[S_isComplete], 1);
    Value_SetReal(p->slots[S_hasDivided], 1);
    // Keep the controller from looking at it: it is in no list.
    for (int k = 0; k < 100; ++k) {
        Idle(1);
        ASSERT_NE(InstanceHash_Find(id), nullptr) << k;
    }
    // After 100 steps alpha is a hair above zero rather than at it, so the piece needs one more
    // step to go.
    EXPECT_GT(p->imageAlpha, 0.0f);
    EXPECT_LT(p->imageAlpha, 1e-5f);
    Idle(1);
    EXPECT_EQ(InstanceHash_Find(id), nullptr);
}

TEST_F(DemoFixture, a_piece_fades_in_to_exactly_one_at_the_51st_step_at_base_speed)
{
    int32_t id = Instance_CreateForCode(100, 100, OBJ_TRIANGLE);
    CInstance* p = InstanceHash_Find(id);
    for (int k = 0; k < 50; ++k) Idle(1);
    // Fifty steps of 0.02 add up to 1 apart from rounding in the doubles, so the value may lie
    // slightly above 1, but by less than one further step. The next step settles it at exactly 1.
    EXPECT_GE(Var(p, S_isComplete), 1.0);
    EXPECT_LT(Var(p, S_isComplete), 1.02);
    Idle(1);
    EXPECT_EQ(Var(p, S_isComplete), 1.0);
}

// Keeps a copy of each quad with its texture. The glyph pointer inside the copy still refers to
// the font's own glyph, which lets the hint test compare addresses.
struct QuadRecorder : GlyphSink {
    std::vector<GlyphQuad> quads;
    std::vector<D3DTexture*> textures;
    bool Quad(D3DTexture* texture, const GlyphQuad& q) override
    {
        quads.push_back(q);
        textures.push_back(texture);
        return true;
    }
};

TEST_F(DemoFixture, the_hint_text_is_thirty_glyph_quads_of_font0_at_the_bottom_left)
{
    CFontMV* font0 = Font_Get(0);
    ASSERT_NE(font0, nullptr);
    QuadRecorder recorder;
    // The recorder is a local, so the global has to be cleared right after the pass, before a
    // failing ASSERT can leave the function.
    g_GlyphSink = &recorder;
    Pass(EVENT_DRAW);
    g_GlyphSink = nullptr;
    const char hint[] = "USE LEFT OR RIGHT MOUSE BUTTON";
    // Spaces produce quads too: 25 letters and 5 spaces make 30.
    ASSERT_EQ(recorder.quads.size(), strlen(hint));
    for (size_t k = 0; k < recorder.quads.size(); ++k) {
        const GlyphQuad& q = recorder.quads[k];
        ASSERT_NE(q.glyph, nullptr);
        EXPECT_EQ(q.glyph->character, uint16_t(hint[k])) << k;
        bool inFont0 = false;
        // Compares addresses, so a glyph of another font with the same character would not match.
        for (int g = 0; g < font0->glyphCount; ++g) inFont0 |= font0->glyphs[g] == q.glyph;
        EXPECT_TRUE(inFont0) << k;
        EXPECT_EQ(q.colour[0] & 0xFFFFFFu, 0xFFFFFFu);
        // Taking y[0] as the top and y[2] as the bottom, the text stays in the lowest 20 rows of
        // the 720.
        EXPECT_GE(q.y[0], 700.0f);
        EXPECT_LT(q.y[2], 720.0f);
    }
    EXPECT_FLOAT_EQ(recorder.quads[0].x[0], 0.0f + float(recorder.quads[0].glyph->offset));
    // Every glyph comes from the font page, the container's one texture page.
    ASSERT_EQ(g_GameData.textureSlots.size(), 1u);
    D3DTexture* page = Texture_GetD3DTexture(g_GameData.textureSlots[0]);
    ASSERT_NE(page, nullptr);
    for (D3DTexture* t : recorder.textures) EXPECT_EQ(t, page);
}

// The body of the embedded container's chunk with this tag, found by walking the chunks.
const uint8_t* EmbeddedChunk(const char* tag, uint32_t* length)
{
    const std::vector<uint8_t>& data = g_GameLoad.data;
    // Starts at 8 to skip the outer FORM tag and its length. The condition makes sure that a whole
    // 8-byte chunk header can be read.
    for (size_t at = 8; at + 8 <= data.size();) {
        uint32_t n = 0;
        memcpy(&n, &data[at + 4], 4);
        // A chunk whose stated length runs past the end of the data is not returned, even if its
        // tag matches.
        if (memcmp(&data[at], tag, 4) == 0 && at + 8 + n <= data.size()) {
            *length = n;
            return &data[at + 8];
        }
        // The next header follows the body directly: a chunk at 8 with a length of 100 leads to
        // 116.
        at += 8 + size_t(n);
    }
    // The length is left untouched on this path, so a caller has to check the pointer first.
    return nullptr;
}

TEST_F(DemoFixture, font0_is_arial_12_with_the_record_words_the_container_lists)
{
    CFontMV* font0 = Font_Get(0);
    ASSERT_NE(font0, nullptr);
    EXPECT_STREQ(Font_GetName(0), "font0");
    EXPECT_STREQ(font0->name, "Arial");
    // The record's word at 20: first character, then the character-set byte and the
    // antialias byte (the level plus one).
    uint32_t length = 0;
    const uint8_t* body = EmbeddedChunk("FONT", &length);
    ASSERT_NE(body, nullptr);
    uint32_t record = 0, packed = 0;
    // The word at 4 in the chunk body counts from the start of the whole container, not from the
    // chunk, so it indexes the container's data below.
    memcpy(&record, body + 4, 4);
    // Keeps the four bytes at record + 20 inside the data.
    ASSERT_LT(record + 24, g_GameLoad.data.size());
    memcpy(&packed, &g_GameLoad.data[record + 20], 4);
    struct Field {
        const char* what;
        int got, want;
    };
    // The three stored rows come from one word: 32, 1 and 3 pack to 0x03010020. Characters 32 to
    // 127 make 127 - 32 + 1 = 96 glyphs.
    const Field fields[] = {
        {"size", font0->size, 12},
        {"bold", font0->bold, 0},
        {"italic", font0->italic, 0},
        {"first character", font0->first, 32},
        {"last character", font0->last, 127},
        {"character set", font0->charset, 1},
        {"antialias level", font0->antialias, 2},
        {"stored first character", int(packed & 0xFFFF), 32},
        {"stored character-set byte", int((packed >> 16) & 0xFF), 1},
        {"stored antialias byte", int(packed >> 24), 3},
        {"glyphs", font0->glyphCount, 96},
    };
    for (const Field& f : fields) EXPECT_EQ(f.got, f.want) << f.what;
    EXPECT_EQ(font0->xscale, 1.0f);
    EXPECT_EQ(font0->yscale, 1.0f);
}

TEST_F(DemoFixture, font0_glyph_rectangles_hold_the_ink_of_their_characters_on_the_page)
{
    // Pillow reads the committed page: for each glyph rectangle, the count of pixels with ink.
    CFontMV* font0 = Font_Get(0);
    ASSERT_NE(font0, nullptr);
    ASSERT_EQ(font0->glyphCount, 96);
    // Becomes the items of a Python list, one tuple per glyph. Python accepts a comma after the
    // last item, so the loop needs no special case.
    std::string rects;
    for (int g = 0; g < font0->glyphCount; ++g) {
        const FontGlyph* glyph = font0->glyphs[g];
        rects += "(" + std::to_string(glyph->character) + "," + std::to_string(glyph->x) + "," + std::to_string(glyph->y) +
                 "," + std::to_string(glyph->width) + "," + std::to_string(glyph->height) + "),";
    }
    // A pixel counts as ink when its alpha is above 64, which leaves out faint edges. The first
    // line printed is the image size, then one line per glyph follows.
    std::vector<std::string> lines = Python_Run(
        "from PIL import Image\n"
        "img = Image.open('" ENGINE_SOURCE_DIR "/src/game/font0.png').convert('RGBA')\n"
        "print(img.size[0], img.size[1])\n"
        "a = img.load()\n"
        "for c, x, y, w, h in [" + rects + "]:\n"
        "    ink = sum(1 for j in range(y, y + h) for i in range(x, x + w) if a[i, j][3] > 64)\n"
        "    print(c, ink)\n");
    // One size line and 96 glyph lines. Stopping here when the script printed something else keeps
    // the indexing below in range.
    ASSERT_EQ(lines.size(), 97u);
    EXPECT_EQ(lines[0], "256 128");
    for (int g = 0; g < 96; ++g) {
        int character = 0, ink = 0;
        ASSERT_EQ(sscanf(lines[size_t(g) + 1].c_str(), "%d %d", &character, &ink), 2);
        // Glyphs are stored in character order without gaps, so glyph 33 is character 65, the
        // letter A.
        EXPECT_EQ(character, 32 + g);
        // Space and DEL draw nothing; every printable character has ink inside its rectangle.
        if (character == 32 || character == 127) continue;
        EXPECT_GT(ink, 0) << char(character);
    }
}

TEST_F(DemoFixture, with_a_thousand_entries_in_the_list_a_drag_makes_nothing_but_division_goes_on)
{
    CInstance* controller = Controller(OBJ_TRIANGLES);
    RValue result = Value_Undefined();
    // 999 pieces that never finish fading in, and one ready to divide: 1000 entries.
    for (int k = 0; k < 1000; ++k) {
        // Creating an instance does not enter it in the controller's list; the ds_list_add call at
        // the end of the round does that.
        int32_t id = Instance_CreateForCode(640, 360, OBJ_TRIANGLE);
        CInstance* p = InstanceHash_Find(id);
        Value_SetReal(p->slots[S_Ax], 10);
        // A speed of 0 holds the fade-in where it starts, so the piece does not become ready to
        // divide.
        Value_SetReal(p->slots[S_completeSpd], 0);
        if (k == 999) {
            Value_SetReal(p->slots[S_isComplete], 1);
            Value_SetReal(p->slots[S_completeSpd], 0.02);
            // Far above the smallest radius of 5, so this piece divides instead of fading out.
            Value_SetReal(p->slots[S_r], 100);
        }
        RValue list = controller->slots[S_triangles];
        RValue item = Value_Real(id);
        RValue* args[2] = {&list, &item};
        Builtin_CallByIndex(controller, controller, &result, 2, g_Builtins[F_ds_list_add].index, args);
    }
    Drag(100, 100, 150, 150, false);
    // Nothing new: the ready piece was divided into three instead.
    EXPECT_EQ(Live(OBJ_TRIANGLE).size(), 999u + 3u);
    Value_Release(result);
}

// Vertices the Draw events sent to a recording device, with the text's glyph quads left out.
struct ShapeVertex {
    float x, y;
    uint32_t colour;
};
struct DrawnFrame {
    std::vector<gfx::NullDrawRecord> draws;
    std::vector<ShapeVertex> shapes;  // triangle-list vertices of both vertex formats
    std::vector<ShapeVertex> fans;    // triangle-fan vertices (wide lines)
};

// Sets up a 1280 x 720 recording device, runs the Draw events once and sorts the vertices by
// primitive type. Graphics are shut down again before the return, so a test can call this several
// times between steps. If the setup or the frame start fails, the result holds no draws.
DrawnFrame DrawOneFrame()
{
    auto* device = new gfx::NullDevice();
    device->captureVertices = true;
    DrawnFrame frame;
    if (!GR_D3D_InitWithDevice(device, 1280, 720, 0) || !Start_Frame()) return frame;
    // Pushes out whatever starting the frame has batched and then drops it, so that the records
    // hold just what the Draw events send.
    GraphicsFlush();
    device->draws.clear();
    QuadRecorder text;  // keeps the glyphs apart from the shapes
    g_GlyphSink = &text;
    Pass(EVENT_DRAW);
    g_GlyphSink = nullptr;
    // Shapes can still be waiting in the batch after the pass; without this flush they would be
    // missing from the copy taken next.
    GraphicsFlush();
    frame.draws = device->draws;
    for (const gfx::NullDrawRecord& d : frame.draws) {
        // A vertex smaller than this cannot hold the position and colour read below.
        if (d.stride < sizeof(BatchVertexColour)) continue;
        // Other primitive types give a null target, and the loop below then does not run for them.
        std::vector<ShapeVertex>* into = d.type == gfx::PT_TRIANGLELIST ? &frame.shapes
                                         : d.type == gfx::PT_TRIANGLEFAN  ? &frame.fans
                                                                          : nullptr;
        // Advances by the draw's own stride, since the formats differ in size, but copies just the
        // leading position and colour fields. A partial vertex at the end is left out.
        for (size_t at = 0; into && at + d.stride <= d.vertices.size(); at += d.stride) {
            BatchVertexColour v;
            memcpy(&v, &d.vertices[at], sizeof v);
            into->push_back({v.x, v.y, v.colour});
        }
    }
    End_Frame(false);
    GR_Shutdown();
    return frame;
}

TEST_F(DemoFixture, pieces_draw_as_triangle_lists_in_their_colour_with_alpha_of_their_fade)
{
    Drag(640, 360, 700, 440, false);
    Drag(300, 300, 360, 380, true);
    CInstance* t = Live(OBJ_TRIANGLE).at(0);
    CInstance* s = Live(OBJ_RECTANGLE).at(0);
    // No step runs between here and the draw, so the fade stays as set: 0.5 * 255 is 127.5, and
    // the check below accepts 127 or 128.
    Value_SetReal(t->slots[S_isComplete], 0.5);
    Value_SetReal(s->slots[S_isComplete], 1.0);
    DrawnFrame frame = DrawOneFrame();
    ASSERT_EQ(frame.shapes.size(), 3u + 6u);
    // Instances draw in list order: the triangle was made first.
    auto near = [](const ShapeVertex& v, double x, double y) { return std::fabs(v.x - x) < 1e-3 && std::fabs(v.y - y) < 1e-3; };
    const Slot tri[3][2] = {{S_Ax, S_Ay}, {S_Bx, S_By}, {S_Cx, S_Cy}};
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(near(frame.shapes[k], 640 + Var(t, tri[k][0]), 360 + Var(t, tri[k][1]))) << k;
    // The square is two triangles that share the diagonal from A to C: A, B, C and then A, C, D.
    const Slot quad[6][2] = {{S_Ax, S_Ay}, {S_Bx, S_By}, {S_Cx, S_Cy}, {S_Ax, S_Ay}, {S_Cx, S_Cy}, {S_Dx, S_Dy}};
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(near(frame.shapes[3 + k], 300 + Var(s, quad[k][0]), 300 + Var(s, quad[k][1]))) << k;
    // Swaps the red and blue bytes and keeps green, because the recorded vertices hold red in the
    // higher byte: 0x112233 becomes 0x332211.
    auto rgb = [](double bgr) {  // the engine's colours are 0xBBGGRR
        uint32_t c = uint32_t(bgr);
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    EXPECT_EQ(frame.shapes[0].colour & 0xFFFFFFu, rgb(Var(t, S_color)));
    EXPECT_NEAR(double(frame.shapes[0].colour >> 24), 127.5, 0.5);  // alpha 0.5
    EXPECT_EQ(frame.shapes[3].colour & 0xFFFFFFu, rgb(Var(s, S_color)));
    EXPECT_EQ(frame.shapes[3].colour >> 24, 255u);
}

TEST_F(DemoFixture, the_drag_outline_is_drawn_from_the_second_held_step_in_the_controller_colour)
{
    Step(400, 300, true);
    EXPECT_TRUE(DrawOneFrame().fans.empty());
    Step(500, 350, true);
    DrawnFrame frame = DrawOneFrame();
    ASSERT_EQ(frame.fans.size(), 3u * 4u);  // three lines of width 2, one quad each
    auto rgb = [](double bgr) {
        uint32_t c = uint32_t(bgr);
        return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    };
    // The top byte is 0xFF, so the outline is opaque at once, while a piece has to fade in.
    EXPECT_EQ(frame.fans[0].colour, 0xFF000000u | rgb(Var(Controller(OBJ_TRIANGLES), S_color)));
    // The first line starts at the release point (half its width to the side, plus the
    // primitives' pixel offset).
    EXPECT_LT(std::hypot(frame.fans[0].x - 500.0, frame.fans[0].y - 350.0), 2.5);
    // The button is up at the same position, which ends the drag: the outline is gone and the new
    // piece is drawn in the same frame.
    Step(500, 350);
    frame = DrawOneFrame();
    EXPECT_TRUE(frame.fans.empty());
    EXPECT_EQ(frame.shapes.size(), 3u);  // the new triangle
}

TEST_F(DemoFixture, a_playback_file_drives_both_drags)
{
    // The process id keeps test runs in the same directory from writing to one another's file.
    std::string path = "demo_playback_" + std::to_string(getpid()) + ".rec";
    std::vector<MouseStep> steps = DemoPlaybackSteps();
    ASSERT_TRUE(WritePlayback(path, steps));
    g_CommandLine.playbackInput = true;
    g_CommandLine.inputFile = path;
    IO_OpenInputFile();
    ASSERT_TRUE(IO_IsPlayingBack());
    size_t triangleMade = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        Step(0, 0);  // the live mouse is ignored while the file plays
        // Zero doubles as "not seen yet", which works because the expected index is 16.
        if (!triangleMade && !Live(OBJ_TRIANGLE).empty()) triangleMade = k;
    }
    IO_CloseInputFile();
    // Undone before the checks below, since the options outlive the test and a failing ASSERT
    // would leave the function early.
    g_CommandLine.playbackInput = false;
    g_CommandLine.inputFile.clear();
    unlink(path.c_str());
    EXPECT_EQ(triangleMade, 10u + 6u);  // the step after the release
    // These two checks guard the [0] lookups that follow.
    ASSERT_FALSE(Live(OBJ_TRIANGLE).empty());
    ASSERT_FALSE(Live(OBJ_RECTANGLE).empty());
    // The first square was made from the second drag: centre at its press point.
    EXPECT_EQ(Live(OBJ_RECTANGLE)[0]->x, 300.0f);
    EXPECT_EQ(Live(OBJ_RECTANGLE)[0]->y, 300.0f);
}

}  // namespace
}  // namespace demo_test
