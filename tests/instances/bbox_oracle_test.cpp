// Bounding boxes of scaled and rotated sprites against numpy's float32 arithmetic: every step
// of the box is single precision, so a double-precision slip shows up as an off-by-one.
#include <gtest/gtest.h>
#include <cmath>
#include <memory>
#include <random>
#include <sstream>
#include "sprite_fixture.h"
#include "support/python_oracle.h"
#include "world/instance.h"
#include "world/instance_collision.h"

namespace {

// Sprite size and origin in pixels, then position, scales and an angle in degrees; MakeCases fills
// the members by position, so their order matters.
struct Case {
    int w, h, ox, oy;
    float x, y, xs, ys, angle;
};

// The fixed seed makes a failing case index repeatable from run to run, and braced initialisers
// draw their random numbers left to right.
std::vector<Case> MakeCases()
{
    std::mt19937 random(11);
    auto pick = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    std::vector<Case> cases;
    for (int i = 0; i < 400; ++i) {
        // The + 1 keeps both sizes at least 1, which the modulo for the origin below also needs.
        // Every fourth angle is exactly 0 to reach the unrotated branch.
        Case c{int(random() % 64) + 1, int(random() % 64) + 1, 0, 0, pick(-500, 500), pick(-500, 500),
               pick(-3, 3), pick(-3, 3), i % 4 == 0 ? 0.0f : pick(-720, 720)};
        c.ox = int(random() % unsigned(c.w));
        c.oy = int(random() % unsigned(c.h));
        cases.push_back(c);
    }
    // Positions on halves put the sums on rounding ties, which go to the even neighbour.
    for (int i = 0; i < 100; ++i) {
        // The x scale is one of -1, -0.5, 0, 0.5 and 1, so mirrored and zero-width boxes occur
        // too.
        Case c{int(random() % 32) + 1, int(random() % 32) + 1, 0, 0, float(int(random() % 400) - 200) + 0.5f,
               float(int(random() % 400) - 200) + 0.5f, float(int(random() % 5) - 2) * 0.5f, 1.5f,
               i % 2 == 0 ? 0.0f : 90.0f};
        c.ox = int(random() % unsigned(c.w));
        c.oy = int(random() % unsigned(c.h));
        cases.push_back(c);
    }
    return cases;
}

TEST(BoundingBoxOracle, scaled_and_rotated_boxes_match_float32_arithmetic)
{
    std::vector<Case> cases = MakeCases();
    std::ostringstream script;
    // Nine significant digits are enough to bring any float32 back exactly from its decimal text.
    script.precision(9);
    // With angle 0 the left edge is rounded first and the width is added to the rounded value. For
    // w 4, ox 1, x 10.5 and xs 0.5, left is rint(10.0) = 10, the far edge is 10 + 2 = 12, and the
    // box ends at 11. With xs -0.5 the edges come out as 11 and 9, are swapped, and give 9 to 10.
    // Rotated boxes round only the final sums.
    script << "import numpy as np\nf = np.float32\nPI = f(3.1415927)\n"
              "def r(v): return int(np.rint(v))\n"
              "def box(w, h, ox, oy, x, y, xs, ys, a):\n"
              "    sl, st, sr, sb = 0, 0, w - 1, h - 1\n"
              "    if a == 0:\n"
              "        l = r(x + f(sl - ox) * xs); rt = r(f(l) + f(sr - sl + 1) * xs)\n"
              "        if rt < l: l, rt = rt, l\n"
              "        t = r(y + f(st - oy) * ys); b = r(f(t) + f(sb - st + 1) * ys)\n"
              "        if b < t: t, b = b, t\n"
              "        return l, t, rt - 1, b - 1\n"
              "    x1 = f(min(sl, sr) - ox) * xs; x2 = f(max(sl, sr) - ox + 1) * xs\n"
              "    y1 = f(min(st, sb) - oy) * ys; y2 = f(max(st, sb) - oy + 1) * ys\n"
              "    rad = a * PI / f(180); c = np.cos(rad); s = np.sin(rad)\n"
              "    return (r(x + min(c * x1, c * x2) + min(s * y1, s * y2)), r(y + min(c * y1, c * y2) - max(s * x1, s * x2)),\n"
              "            r(x + max(c * x1, c * x2) + max(s * y1, s * y2)) - 1, r(y + max(c * y1, c * y2) - min(s * x1, s * x2)) - 1)\n"
              "for c in [\n";
    for (const Case& c : cases)
        script << "(" << c.w << "," << c.h << "," << c.ox << "," << c.oy << ",f(" << c.x << "),f(" << c.y << "),f("
               << c.xs << "),f(" << c.ys << "),f(" << c.angle << ")),\n";
    script << "]:\n    print(*box(*c))\n";
    std::vector<std::string> lines = Python_Run(script.str());
    // Fatal, because the loop below indexes lines by case number.
    ASSERT_EQ(lines.size(), cases.size()) << "numpy oracle did not run";

    int mismatches = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        CInstance self(100001, 0, 0);
        self.spriteIndex = AddSprite(c.w, c.h, c.ox, c.oy);
        self.x = c.x;
        self.y = c.y;
        self.imageXScale = c.xs;
        self.imageYScale = c.ys;
        self.imageAngle = c.angle;
        Compute_BoundingBox(&self);
        std::ostringstream got;
        got << self.bboxLeft << " " << self.bboxTop << " " << self.bboxRight << " " << self.bboxBottom;
        // Compared as text: print separates the four integers by single spaces, in the same left,
        // top, right, bottom order.
        if (got.str() != lines[i]) {
            ++mismatches;
            ADD_FAILURE() << "case " << i << ": got " << got.str() << ", numpy " << lines[i];
        }
    }
    EXPECT_EQ(mismatches, 0);
    Sprite_Free();
}

} // namespace
