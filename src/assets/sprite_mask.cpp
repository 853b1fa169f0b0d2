// Collision masks (one byte per frame pixel, 1 solid) and the precise tests the world's
// collision code asks for once the bounding boxes meet.
//
// Local coordinates that are not finite or fall outside the frame count as empty, so a zero or
// NaN scale (whose reciprocal or quotient is infinite or NaN) never collides precisely instead
// of turning into an undefined integer conversion.
#include <algorithm>
#include <cmath>
#include "assets/bitmap32.h"
#include "assets/sprite.h"
#include "net/profiler.h"

namespace {

constexpr float kPi = 3.1415927f;

// A local coordinate truncated toward zero (so -1 < v < 0 lands on pixel 0); false outside 0..limit-1.
inline bool TruncPixel(double v, int32_t limit, int32_t* out)
{
    if (!(v > -1.0 && v < double(limit))) return false;
    *out = int32_t(v);
    return true;
}

// The same, floored.
inline bool FloorPixel(double v, int32_t limit, int32_t* out)
{
    if (!(v >= 0.0 && v < double(limit))) return false;
    *out = int32_t(v);
    return true;
}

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

// The mask byte at a frame pixel; every pixel is solid for a sprite without masks.
inline bool Solid(const uint8_t* mask, const CSprite* sprite, int32_t lx, int32_t ly)
{
    return !mask || mask[size_t(ly) * size_t(sprite->width) + size_t(lx)] != 0;
}

// The rectangle and ellipse tests share this walk over the intersection of the instance box
// and a rectangle; `skip` drops pixels outside the shape.
template <typename Skip>
bool WalkRectangle(const CSprite* sprite, const uint8_t* mask, const SpriteMaskPlacement& at, int32_t x1, int32_t y1,
                   int32_t x2, int32_t y2, Skip skip)
{
    const int64_t left = std::max(at.left, x1), top = std::max(at.top, y1);
    const int64_t right = std::min(at.right, x2), bottom = std::min(at.bottom, y2);
    const bool direct = at.xscale == 1.0f && at.yscale == 1.0f && std::fabs(at.angle) < 0.0001f;
    const Transform t(at, sprite);
    for (int64_t px = left; px <= right; ++px)
        for (int64_t py = top; py <= bottom; ++py) {
            if (skip(px, py)) continue;
            int32_t lx, ly;
            if (direct) {
                int64_t ix = int64_t(sprite->xOrigin) + px - at.x, iy = int64_t(sprite->yOrigin) + py - at.y;
                if (ix < 0 || ix >= sprite->width || iy < 0 || iy >= sprite->height) continue;
                lx = int32_t(ix);
                ly = int32_t(iy);
            } else {
                float fx, fy;
                t.Local(float(px), float(py), &fx, &fy);
                if (!FloorPixel(std::floor(fx), sprite->width, &lx) || !FloorPixel(std::floor(fy), sprite->height, &ly))
                    continue;
            }
            if (mask[size_t(ly) * size_t(sprite->width) + size_t(lx)] == 1) return true;
        }
    return false;
}

// The rules every single-sprite test starts with: a sprite without masks answers true at once,
// one without frames false. Returns the frame's mask, or null with the answer set.
const uint8_t* TestMask(const CSprite* sprite, const SpriteMaskPlacement& at, bool* answer)
{
    *answer = sprite->hasMasks ? sprite->frameCount > 0 : true;
    if (!sprite->hasMasks || sprite->frameCount <= 0) return nullptr;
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
    } else if (maskKind <= 3) {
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
    int32_t lx, ly;
    if (std::fabs(at.angle) < 0.0001f) {
        float fx = float(px - int64_t(at.x)) / at.xscale + float(sprite->xOrigin);
        float fy = float(py - int64_t(at.y)) / at.yscale + float(sprite->yOrigin);
        if (!FloorPixel(std::floor(fx), sprite->width, &lx) || !FloorPixel(std::floor(fy), sprite->height, &ly))
            return false;
    } else {
        float fx, fy;
        Transform(at, sprite).Local(float(px), float(py), &fx, &fy);
        if (!FloorPixel(std::floor(fx), sprite->width, &lx) || !FloorPixel(std::floor(fy), sprite->height, &ly))
            return false;
    }
    return Solid(mask, sprite, lx, ly);
}

bool Sprite_RectangleCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                               int32_t y2)
{
    bool answer;
    const uint8_t* mask = TestMask(sprite, at, &answer);
    if (!mask) return answer;
    return WalkRectangle(sprite, mask, at, x1, y1, x2, y2, [](int64_t, int64_t) { return false; });
}

bool Sprite_EllipseCollision(CSprite* sprite, const SpriteMaskPlacement& at, int32_t x1, int32_t y1, int32_t x2,
                             int32_t y2)
{
    bool answer;
    const uint8_t* mask = TestMask(sprite, at, &answer);
    if (!mask) return answer;
    const float cx = float((int64_t(x1) + x2) / 2), rx = float((int64_t(x2) - x1) / 2);
    const float cy = float((int64_t(y1) + y2) / 2), ry = float((int64_t(y2) - y1) / 2);
    return WalkRectangle(sprite, mask, at, x1, y1, x2, y2, [&](int64_t px, int64_t py) {
        double u = double((float(px) - cx) / rx), v = double((float(py) - cy) / ry);
        return u * u + v * v > 1.0;
    });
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
    const Transform t(at, sprite);
    auto test = [&](float px, float py) {
        float fx, fy;
        int32_t lx, ly;
        t.Local(px, py, &fx, &fy);
        return FloorPixel(std::floor(fx), sprite->width, &lx) && FloorPixel(std::floor(fy), sprite->height, &ly) &&
               mask[size_t(ly) * size_t(sprite->width) + size_t(lx)] == 1;
    };
    if (std::abs(int64_t(x2) - x1) >= std::abs(int64_t(y2) - y1)) {
        if (x1 > x2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float slope = float(y2 - int64_t(y1)) / float(x2 - int64_t(x1));
        for (int64_t px = std::max(at.left, x1); px <= std::min(at.right, x2); ++px)
            if (test(float(px), float(px - x1) * slope + float(y1))) return true;
    } else {
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const float step = float(x2 - int64_t(x1)) / float(y2 - int64_t(y1));
        for (int64_t py = std::max(at.top, y1); py <= std::min(at.bottom, y2); ++py)
            if (test(float(py - y1) * step + float(x1), float(py))) return true;
    }
    return false;
}

bool Sprite_SpriteCollision(CSprite* a, const SpriteMaskPlacement& at1, CSprite* b, const SpriteMaskPlacement& at2)
{
    ProfilerScope zone(PROFILE_ENGINE, PROF_PRECISE_COLLISION);
    if (a->frameCount <= 0 || b->frameCount <= 0) return false;
    const uint8_t* mask1 = a->MaskOf(Sprite_FrameOfImage(at1.imageIndex));
    const uint8_t* mask2 = b->MaskOf(Sprite_FrameOfImage(at2.imageIndex));
    const float rx1 = float(1.0 / double(at1.xscale)), ry1 = float(1.0 / double(at1.yscale));
    const float rx2 = float(1.0 / double(at2.xscale)), ry2 = float(1.0 / double(at2.yscale));
    const int64_t left = std::max(at1.left, at2.left), top = std::max(at1.top, at2.top);
    const int64_t right = std::min(at1.right, at2.right), bottom = std::min(at1.bottom, at2.bottom);
    const bool unrotated = at1.angle == 0.0f && at2.angle == 0.0f;
    const bool direct = unrotated && rx1 == 1.0f && ry1 == 1.0f && rx2 == 1.0f && ry2 == 1.0f;
    const Transform t1(at1, a), t2(at2, b);

    // Frame pixel of world pixel (x, y) for one sprite; false outside its frame.
    auto local = [&](const CSprite* s, const SpriteMaskPlacement& at, const Transform& t, float rx, float ry,
                     int64_t x, int64_t y, int32_t* lx, int32_t* ly) {
        if (direct) {
            int64_t ix = int64_t(s->xOrigin) - at.x + x, iy = int64_t(s->yOrigin) - at.y + y;
            if (ix < 0 || ix >= s->width || iy < 0 || iy >= s->height) return false;
            *lx = int32_t(ix);
            *ly = int32_t(iy);
            return true;
        }
        if (unrotated)
            return TruncPixel(double(x - at.x) * double(rx) + double(s->xOrigin), s->width, lx) &&
                   TruncPixel(double(y - at.y) * double(ry) + double(s->yOrigin), s->height, ly);
        float fx, fy;
        t.Local(float(x), float(y), &fx, &fy);
        return TruncPixel(fx, s->width, lx) && TruncPixel(fy, s->height, ly);
    };
    for (int64_t x = left; x <= right; ++x)
        for (int64_t y = top; y <= bottom; ++y) {
            int32_t lx1, ly1, lx2, ly2;
            if (!local(a, at1, t1, rx1, ry1, x, y, &lx1, &ly1) || !Solid(mask1, a, lx1, ly1)) continue;
            if (local(b, at2, t2, rx2, ry2, x, y, &lx2, &ly2) && Solid(mask2, b, lx2, ly2)) return true;
        }
    return false;
}
