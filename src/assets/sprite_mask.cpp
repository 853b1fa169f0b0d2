// Collision masks (one byte per frame pixel, 1 solid) and the precise tests the world's
// collision code asks for once the bounding boxes meet.
//
// Local coordinates that are not finite or fall outside the frame count as empty, so a zero or
// NaN scale (whose reciprocal or quotient is infinite or NaN) never collides precisely instead
// of turning into an undefined integer conversion.
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "net/profiler.h"

namespace {

constexpr float kPi = 3.1415927f;

// World pixel to frame pixel through the rotation and scale of a placement, in single
// precision as the engine has always computed it.
struct Transform {
    float s, c, xscale, yscale;
    int32_t x, y, ox, oy;
    Transform(const SpriteMaskPlacement& at, const CSprite* sprite)
        : xscale(at.xscale), yscale(at.yscale), x(at.x), y(at.y), ox(sprite->xOrigin), oy(sprite->yOrigin)
    {
        float theta = -at.angle * kPi / 180.0f;
        s = std::sin(theta);
        c = std::cos(theta);
    }
    void Local(float px, float py, float* lx, float* ly) const
    {
        float dx = px - float(x), dy = py - float(y);
        *lx = (dx * c + dy * s) / xscale + float(ox);
        *ly = (dy * c - dx * s) / yscale + float(oy);
    }
};

// The frame pixel a world pixel lands on, one number per axis: -1 before the frame, the frame's
// size past it.
struct Cell {
    int32_t x, y;
    bool operator==(const Cell&) const = default;
};

inline int32_t FloorCell(double v, int32_t limit)
{
    if (!(v >= 0.0)) return -1;
    return v < double(limit) ? int32_t(v) : limit;
}

inline int32_t TruncCell(double v, int32_t limit)
{
    if (!(v > -1.0)) return -1;
    return v < double(limit) ? int32_t(v) : limit;
}

// Whether a frame pixel's mask byte is solid: any non-zero byte, or exactly 1 (the rule of the
// walks); every pixel is solid for a sprite without masks.
inline bool SolidByte(const CSprite* sprite, const uint8_t* mask, bool anyNonZero, int32_t lx, int32_t ly)
{
    if (!mask) return true;
    const uint8_t b = mask[size_t(ly) * size_t(sprite->width) + size_t(lx)];
    return anyNonZero ? b != 0 : b == 1;
}

// Whether a frame pixel lies in the frame and is solid.
inline bool SolidCell(const CSprite* sprite, const uint8_t* mask, bool anyNonZero, Cell c)
{
    return c.x >= 0 && c.y >= 0 && c.x < sprite->width && c.y < sprite->height &&
           SolidByte(sprite, mask, anyNonZero, c.x, c.y);
}

// How the tests map world pixels onto a placed mask: by offsets (scale 1, not turned); through
// the turn and scale, rounded down (the rectangle, ellipse and line tests) or toward zero (the
// sprite test); or, for the sprite test of unturned sprites, through the reciprocal scales in
// double precision.
enum class MaskMapping : uint8_t { OFFSET, FLOORED, TRUNCATED, RECIPROCAL };

// One placed mask as a test sees it. Every mapping is monotonic along each world row and column
// (each step is a rounding, a sum with a constant or a product with one), which the search
// below relies on; `never` is set for the placements whose mapping lands nowhere in the frame
// (a zero, NaN or vanishing scale, a turn with no finite sine), where that would not hold.
struct PlacedMask {
    const CSprite* sprite;
    const uint8_t* mask;  // null: the whole frame is solid
    MaskMapping mapping;
    bool anyNonZero;      // a solid byte is any non-zero one, else exactly 1
    bool never = false;
    int32_t x, y, ox, oy;
    double rx = 0, ry = 0;
    Transform t;

    PlacedMask(const CSprite* s, const uint8_t* m, const SpriteMaskPlacement& at, MaskMapping how, bool nonZero)
        : sprite(s), mask(m), mapping(how), anyNonZero(nonZero), x(at.x), y(at.y), ox(s->xOrigin), oy(s->yOrigin),
          t(at, s)
    {
        if (how == MaskMapping::RECIPROCAL) {
            rx = double(float(1.0 / double(at.xscale)));
            ry = double(float(1.0 / double(at.yscale)));
            never = !(std::isfinite(rx) && std::isfinite(ry));
        } else if (how != MaskMapping::OFFSET) {
            never = !(std::fabs(at.xscale) > 0 && std::fabs(at.yscale) > 0 && std::isfinite(t.s) && std::isfinite(t.c));
        }
    }
    Cell At(int64_t px, int64_t py) const
    {
        const int32_t w = sprite->width, h = sprite->height;
        switch (mapping) {
        case MaskMapping::OFFSET: {
            const int64_t ix = int64_t(ox) + px - x, iy = int64_t(oy) + py - y;
            return {int32_t(std::clamp<int64_t>(ix, -1, w)), int32_t(std::clamp<int64_t>(iy, -1, h))};
        }
        case MaskMapping::RECIPROCAL:
            return {TruncCell(double(px - x) * rx + double(ox), w), TruncCell(double(py - y) * ry + double(oy), h)};
        case MaskMapping::FLOORED: return AtLocal(float(px), float(py));
        case MaskMapping::TRUNCATED: {
            float fx, fy;
            t.Local(float(px), float(py), &fx, &fy);
            return {TruncCell(fx, w), TruncCell(fy, h)};
        }
        }
        return {-1, -1};
    }
    // A world point through the turn and scale, rounded down.
    Cell AtLocal(float px, float py) const
    {
        float fx, fy;
        t.Local(px, py, &fx, &fy);
        return {FloorCell(std::floor(fx), sprite->width), FloorCell(std::floor(fy), sprite->height)};
    }
    bool Solid(Cell c) const { return SolidCell(sprite, mask, anyNonZero, c); }
    // Whether any frame pixel between `a` and `b` (as corners) may be solid: false when the
    // range misses the frame, or is small enough to look through and has no solid pixel.
    bool MaybeSolid(Cell a, Cell b) const
    {
        const int32_t x0 = std::max(std::min(a.x, b.x), 0), x1 = std::min(std::max(a.x, b.x), sprite->width - 1);
        const int32_t y0 = std::max(std::min(a.y, b.y), 0), y1 = std::min(std::max(a.y, b.y), sprite->height - 1);
        if (x0 > x1 || y0 > y1) return false;
        if (!mask || int64_t(x1 - x0 + 1) * (y1 - y0 + 1) > 64) return true;
        for (int32_t ly = y0; ly <= y1; ++ly)
            for (int32_t lx = x0; lx <= x1; ++lx)
                if (SolidByte(sprite, mask, anyNonZero, lx, ly)) return true;
        return false;
    }
};

// Walks of more world pixels than this look for solid pixels by parts (SolidSearch) instead.
constexpr double kWalkPixels = 4096;

// Looks through a rectangle of world pixels for one that lands on a solid pixel of every mask
// and that the shape keeps. A part whose four corners land on the same frame pixels lands on
// them everywhere, as each mapping is monotonic along rows and columns, so one pixel decides
// it; a part whose corners span only pixels off the frame or clear ones is passed over; other
// parts are halved. The answer is the one the pixel-by-pixel walk gives, found in work that
// grows with the masks' pixels met rather than with the world pixels covered. Masks turned
// against each other can need a part for each world pixel along edges that run side by side
// without meeting: past kParts parts, each part left is judged by its corners and centre.
template <size_t N, typename Shape>
class SolidSearch {
public:
    SolidSearch(const std::array<const PlacedMask*, N>& masks, const Shape& shape) : masks_(masks), shape_(shape) {}

    bool Find(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
    {
        if (x0 > x1 || y0 > y1 || !shape_.MayKeep(x0, y0, x1, y1)) return false;
        if (x1 - x0 < 4 && y1 - y0 < 4) {
            for (int64_t py = y0; py <= y1; ++py)
                for (int64_t px = x0; px <= x1; ++px)
                    if (Pixel(px, py)) return true;
            return false;
        }
        if (--partsLeft_ < 0) {
            const int64_t mx = x0 + (x1 - x0) / 2, my = y0 + (y1 - y0) / 2;
            return Pixel(x0, y0) || Pixel(x1, y0) || Pixel(x0, y1) || Pixel(x1, y1) || Pixel(mx, my);
        }
        bool uniform = true;
        for (const PlacedMask* m : masks_) {
            const Cell a = m->At(x0, y0), b = m->At(x1, y0), c = m->At(x0, y1), d = m->At(x1, y1);
            const Cell lo{std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y})};
            const Cell hi{std::max({a.x, b.x, c.x, d.x}), std::max({a.y, b.y, c.y, d.y})};
            if (!m->MaybeSolid(lo, hi)) return false;
            uniform = uniform && a == b && a == c && a == d;
        }
        // (Corners all on one frame pixel passed the look above only if that pixel is solid.)
        if (uniform) return true;
        if (x1 - x0 >= y1 - y0) {
            const int64_t mx = x0 + (x1 - x0) / 2;
            return Find(x0, y0, mx, y1) || Find(mx + 1, y0, x1, y1);
        }
        const int64_t my = y0 + (y1 - y0) / 2;
        return Find(x0, y0, x1, my) || Find(x0, my + 1, x1, y1);
    }

    bool Pixel(int64_t px, int64_t py) const
    {
        if (!shape_.MayKeep(px, py, px, py)) return false;
        for (const PlacedMask* m : masks_)
            if (!m->Solid(m->At(px, py))) return false;
        return true;
    }

private:
    static constexpr int64_t kParts = int64_t(1) << 20;
    std::array<const PlacedMask*, N> masks_;
    const Shape& shape_;
    int64_t partsLeft_ = kParts;
};

// Keeps every pixel.
struct AnyPixel {
    bool MayKeep(int64_t, int64_t, int64_t, int64_t) const { return true; }
};

// Looks through the intersection of the masks' boxes with a rectangle, pixel by pixel while it
// is small, else by parts.
template <size_t N, typename Shape>
bool AnySolidPixel(const std::array<const PlacedMask*, N>& masks, const Shape& shape, int64_t left, int64_t top,
                   int64_t right, int64_t bottom)
{
    for (const PlacedMask* m : masks)
        if (m->never) return false;
    if (left > right || top > bottom) return false;
    SolidSearch<N, Shape> search(masks, shape);
    if (double(right - left + 1) * double(bottom - top + 1) > kWalkPixels) return search.Find(left, top, right, bottom);
    for (int64_t px = left; px <= right; ++px)
        for (int64_t py = top; py <= bottom; ++py)
            if (search.Pixel(px, py)) return true;
    return false;
}

// The rules every single-sprite test starts with: a sprite without masks answers true at once,
// one without frames false, and so does one whose masks cover a frame without pixels (a zero
// width or height), where no point lands inside. Returns the frame's mask, or null with the
// answer set.
const uint8_t* TestMask(const CSprite* sprite, const SpriteMaskPlacement& at, bool* answer)
{
    *answer = sprite->hasMasks ? sprite->frameCount > 0 : true;
    if (!sprite->hasMasks || sprite->frameCount <= 0) return nullptr;
    if (sprite->width <= 0 || sprite->height <= 0) {
        *answer = false;
        return nullptr;
    }
    const uint8_t* mask = sprite->MaskOf(Sprite_FrameOfImage(at.imageIndex));
    *answer = true;
    return mask;
}

}  // namespace

const uint8_t* CSprite::MaskOf(int32_t frame) const
{
    if (!hasMasks || masks.empty()) return nullptr;
    int32_t m = int32_t(masks.size());
    int32_t f = frame % m;
    if (f < 0) f += m;
    const std::vector<uint8_t>& mask = masks[size_t(f)];
    return mask.size() >= size_t(width) * size_t(height) ? mask.data() : nullptr;
}

void CSprite::FreeMasks()
{
    if (!hasMasks) return;
    masks.clear();
    hasMasks = false;
}

void CSprite::CreateMasks()
{
    masks.clear();
    hasMasks = false;
    if (!precise || !transparent) return;
    if (frameCount == 0 || kind != SPRITE_BITMAP || HasSharedPageEntries()) return;
    masks.assign(size_t(std::max(frameCount, 0)), std::vector<uint8_t>(size_t(width) * size_t(height), 0));
    for (size_t f = 0; f < masks.size(); ++f) BuildMask(nullptr, masks[f], f < frameBitmaps.size() ? frameBitmaps[f] : nullptr, 0, 0);
    hasMasks = true;
}

void CSprite::SetPrecise(bool flag)
{
    if (flag == precise) return;
    precise = flag;
    if (kind == SPRITE_BITMAP) CreateMasks();
}

void CSprite::BuildMask(const std::vector<uint8_t>* base, std::vector<uint8_t>& target, const CBitmap32* bitmap,
                        int32_t maskKind, uint32_t tolerance) const
{
    const int32_t W = width, H = height;
    target.assign(size_t(std::max(W, 0)) * size_t(std::max(H, 0)), 0);
    if (maskKind == 0) {
        if (bitmap && bitmap->IsValid()) {
            const int32_t w = std::min(W, bitmap->GetWidth()), h = std::min(H, bitmap->GetHeight());
            // The alpha byte against the tolerance: 0 makes every pixel with any alpha solid.
            const int64_t limit = int64_t(int32_t(tolerance));
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    target[size_t(y) * size_t(W) + size_t(x)] = int64_t(bitmap->At(x, y) >> 24) > limit ? 1 : 0;
        }
    } else if (maskKind >= 1 && maskKind <= 3) {
        // A box from the game data may reach past the frame: only the frame's pixels are marked.
        const int32_t l = bboxLeft, t = bboxTop, r = bboxRight, b = bboxBottom;
        const int32_t cx = int32_t((int64_t(l) + r) / 2), cy = int32_t((int64_t(t) + b) / 2);
        const float rx = float(cx - int64_t(l)) + 0.5f, ry = float(cy - int64_t(t)) + 0.5f;
        for (int64_t y = std::max(t, 0); y <= std::min<int64_t>(b, H - 1); ++y)
            for (int64_t x = std::max(l, 0); x <= std::min<int64_t>(r, W - 1); ++x) {
                uint8_t v = 1;
                if (maskKind >= 2) {
                    v = 0;
                    if (rx > 0 && ry > 0) {
                        float u = float(x - cx) / rx, w = float(y - cy) / ry;
                        if (maskKind == 2) v = double(u) * double(u) + double(w) * double(w) < 1.0;
                        else v = std::fabs(u) + std::fabs(w) < 1.0f;
                    }
                }
                target[size_t(y) * size_t(W) + size_t(x)] = v;
            }
    }
    if (base)
        for (size_t k = 0; k < target.size() && k < base->size(); ++k)
            if ((*base)[k]) target[k] = 1;
}

void CSprite::CreateCollisionMask(bool separate, int32_t mode, const SpriteBox& box, int32_t maskKind,
                                  uint32_t tolerance)
{
    if (kind != SPRITE_BITMAP) return;
    masks.clear();
    hasMasks = false;
    if (HasSharedPageEntries()) return;
    if (mode == 0 || mode == 1) {
        bboxLeft = bboxTop = 0;
        bboxRight = width - 1;
        bboxBottom = height - 1;
    } else if (mode == 2) {
        bboxLeft = std::clamp(box.left, 0, std::max(width - 1, 0));
        bboxRight = std::clamp(box.right, 0, std::max(width - 1, 0));
        bboxTop = std::clamp(box.top, 0, std::max(height - 1, 0));
        bboxBottom = std::clamp(box.bottom, 0, std::max(height - 1, 0));
    }
    masks.resize(size_t(std::max(frameCount, 0)));
    auto bitmap = [&](size_t f) -> const CBitmap32* { return f < frameBitmaps.size() ? frameBitmaps[f] : nullptr; };
    for (size_t f = 0; f < masks.size(); ++f) {
        // Joined masks add frame 0's shape to each later frame, not a running union.
        const std::vector<uint8_t>* base = !separate && f > 0 ? &masks[0] : nullptr;
        BuildMask(base, masks[f], bitmap(f), maskKind, tolerance);
    }
    hasMasks = true;
}

void CSprite::SetMasksFromRuns(const uint8_t* const* runs, const int32_t* lengths, int32_t count)
{
    if (!runs || !lengths) return;
    masks.clear();
    hasMasks = false;
    if (!precise || count <= 0) return;
    const size_t size = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    masks.assign(size_t(count), std::vector<uint8_t>(size, 0));
    for (int32_t i = 0; i < count; ++i) {
        size_t at = 0;
        for (int32_t k = 0; k < lengths[i] && at < size && runs[i]; ++k) {
            uint8_t b = runs[i][k];
            size_t n = std::min<size_t>(size_t(b & 0x7F) + 1, size - at);
            std::fill_n(masks[size_t(i)].begin() + ptrdiff_t(at), n, uint8_t(b >> 7));
            at += n;
        }
    }
    hasMasks = true;
}

// ---- The tests --------------------------------------------------------------------------------------

bool Sprite_PointCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t px, int32_t py)
{
    bool answer;
    const uint8_t* mask = TestMask(sprite, at, &answer);
    if (!mask) return answer;
    float fx, fy;
    if (std::fabs(at.angle) < 0.0001f) {
        fx = float(px - int64_t(at.x)) / at.xscale + float(sprite->xOrigin);
        fy = float(py - int64_t(at.y)) / at.yscale + float(sprite->yOrigin);
    } else {
        Transform(at, sprite).Local(float(px), float(py), &fx, &fy);
    }
    return SolidCell(sprite, mask, true,
                     {FloorCell(std::floor(fx), sprite->width), FloorCell(std::floor(fy), sprite->height)});
}

// A rectangle test's walk mapping: offsets for a sprite shown at scale 1 and not turned.
static PlacedMask RectangleWalkMask(const CSprite* sprite, const uint8_t* mask, const SpriteMaskPlacement& at)
{
    const bool offsets = at.xscale == 1.0f && at.yscale == 1.0f && std::fabs(at.angle) < 0.0001f;
    return PlacedMask(sprite, mask, at, offsets ? MaskMapping::OFFSET : MaskMapping::FLOORED, false);
}

bool Sprite_RectangleCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2)
{
    bool answer;
    const uint8_t* mask = TestMask(sprite, at, &answer);
    if (!mask) return answer;
    const PlacedMask placed = RectangleWalkMask(sprite, mask, at);
    return AnySolidPixel<1>({&placed}, AnyPixel{}, std::max(at.left, x1), std::max(at.top, y1),
                            std::min(at.right, x2), std::min(at.bottom, y2));
}

namespace {

// The pixels an ellipse test keeps: those whose offsets from the centre over the half axes
// have squares summing to no more than 1, in the test's own arithmetic (a zero half axis makes
// the centre's row or column NaN, which is kept).
struct EllipsePixels {
    float cx, rx, cy, ry;
    bool Keeps(int64_t px, int64_t py) const
    {
        const double u = double((float(px) - cx) / rx), v = double((float(py) - cy) / ry);
        return !(u * u + v * v > 1.0);
    }
    // The pixel nearest the centre has the smallest offset along each axis, so it decides.
    bool MayKeep(int64_t x0, int64_t y0, int64_t x1, int64_t y1) const
    {
        return Keeps(std::clamp(int64_t(cx), x0, x1), std::clamp(int64_t(cy), y0, y1));
    }
};

}  // namespace

bool Sprite_EllipseCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2)
{
    bool answer;
    const uint8_t* mask = TestMask(sprite, at, &answer);
    if (!mask) return answer;
    const EllipsePixels ellipse{float((int64_t(x1) + x2) / 2), float((int64_t(x2) - x1) / 2),
                                float((int64_t(y1) + y2) / 2), float((int64_t(y2) - y1) / 2)};
    const PlacedMask placed = RectangleWalkMask(sprite, mask, at);
    return AnySolidPixel<1>({&placed}, ellipse, std::max(at.left, x1), std::max(at.top, y1), std::min(at.right, x2),
                            std::min(at.bottom, y2));
}

// Looks along a line's pixels p0..p1 (`point` gives each one's world point) for one on a solid
// pixel, pixel by pixel while the stretch is short. A longer one is halved until both ends of a
// part land on the same frame pixel, which then decides it: exact while the sprite is not
// turned (each point's frame pixel then moves one way only along the line); a turned one can
// differ from the walk where a point's rounding lands it on a frame pixel's very edge.
template <typename Point>
static bool LineMeetsSolid(const PlacedMask& placed, int64_t p0, int64_t p1, const Point& point)
{
    auto cell = [&](int64_t p) {
        const auto [px, py] = point(p);
        return placed.AtLocal(px, py);
    };
    if (double(p1) - double(p0) <= kWalkPixels) {
        for (int64_t p = p0; p <= p1; ++p)
            if (placed.Solid(cell(p))) return true;
        return false;
    }
    struct Part {
        int64_t p0, p1;
    };
    std::vector<Part> parts{{p0, p1}};
    while (!parts.empty()) {
        const Part part = parts.back();
        parts.pop_back();
        const Cell a = cell(part.p0), b = cell(part.p1);
        if (placed.Solid(a) || placed.Solid(b)) return true;
        if (a == b || part.p1 - part.p0 < 2 || !placed.MaybeSolid(a, b)) continue;
        const int64_t mid = part.p0 + (part.p1 - part.p0) / 2;
        parts.push_back({mid, part.p1});
        parts.push_back({part.p0, mid});
    }
    return false;
}

bool Sprite_LineCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                          int32_t y2)
{
    if (x1 == x2 || y1 == y2)
        return Sprite_RectangleCollision(sprite, at, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2),
                                         std::max(y1, y2));
    bool answer;
    const uint8_t* mask = TestMask(sprite, at, &answer);
    if (!mask) return answer;
    const PlacedMask placed(sprite, mask, at, MaskMapping::FLOORED, false);
    if (placed.never) return false;
    if (std::abs(int64_t(x2) - x1) >= std::abs(int64_t(y2) - y1)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = float(y2 - int64_t(y1)) / float(x2 - int64_t(x1));
        return LineMeetsSolid(placed, std::max(at.left, x1), std::min(at.right, x2), [&](int64_t px) {
            return std::pair<float, float>(float(px), float(px - x1) * slope + float(y1));
        });
    }
    if (y1 > y2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const float step = float(x2 - int64_t(x1)) / float(y2 - int64_t(y1));
    return LineMeetsSolid(placed, std::max(at.top, y1), std::min(at.bottom, y2), [&](int64_t py) {
        return std::pair<float, float>(float(py - y1) * step + float(x1), float(py));
    });
}

bool Sprite_SpriteCollision(CSprite* a, const SpriteMaskPlacement& at1, CSprite* b, const SpriteMaskPlacement& at2)
{
    ProfilerScope zone(PROFILE_ENGINE, PROF_PRECISE_COLLISION);
    if (a->frameCount <= 0 || b->frameCount <= 0) return false;
    const uint8_t* mask1 = a->MaskOf(Sprite_FrameOfImage(at1.imageIndex));
    const uint8_t* mask2 = b->MaskOf(Sprite_FrameOfImage(at2.imageIndex));
    const bool unrotated = at1.angle == 0.0f && at2.angle == 0.0f;
    auto unit = [](float scale) { return float(1.0 / double(scale)) == 1.0f; };
    const bool offsets = unrotated && unit(at1.xscale) && unit(at1.yscale) && unit(at2.xscale) && unit(at2.yscale);
    const MaskMapping how = offsets     ? MaskMapping::OFFSET
                            : unrotated ? MaskMapping::RECIPROCAL
                                        : MaskMapping::TRUNCATED;
    const PlacedMask placed1(a, mask1, at1, how, true), placed2(b, mask2, at2, how, true);
    return AnySolidPixel<2>({&placed1, &placed2}, AnyPixel{}, std::max(at1.left, at2.left), std::max(at1.top, at2.top),
                            std::min(at1.right, at2.right), std::min(at1.bottom, at2.bottom));
}
