/*
 * Converts engine colours between packed words, byte triples and hue/saturation/value, and blends
 * two packed words channel by channel. The word conversions pass through RGBTriple, and the HSV
 * arithmetic runs on floats in 0..1 with hue in degrees, going back to bytes only at the end. No
 * state is kept, so the calls need no order.
 */
#include "graphics/colour.h"
#include <cmath>

namespace {

// Adding a half before the truncating cast rounds to nearest: 0.5 becomes 128.0 and gives 128. The
// range is tested first because casting an out-of-range float to uint8_t is undefined.
uint8_t ToByte(float x)
{
    float scaled = x * 255.0f + 0.5f;
    if (!(scaled > 0.0f)) return 0;  // negative and NaN
    if (scaled >= 255.0f) return 255;
    return uint8_t(scaled);
}

}  // namespace

void RGB_Set(RGBTriple* t, int red, int green, int blue)
{
    t->red = uint8_t(red);
    t->green = uint8_t(green);
    t->blue = uint8_t(blue);
}

void HSV_Set(HSVTriple* t, int hue, int saturation, int value)
{
    t->hue = uint8_t(hue);
    t->saturation = uint8_t(saturation);
    t->value = uint8_t(value);
}

uint32_t RGB_ToColour(const RGBTriple& t) { return uint32_t(t.blue) << 16 | uint32_t(t.green) << 8 | t.red; }

HSVTriple RGB_ToHSV(const RGBTriple& t)
{
    float r = t.red / 255.0f, g = t.green / 255.0f, b = t.blue / 255.0f;
    float max = std::fmax(r, std::fmax(g, b)), min = std::fmin(r, std::fmin(g, b));
    float delta = max - min;
    float saturation = 0.0f, hue = 0.0f;
    if (max != 0.0f) {
        saturation = delta / max;
        // A grey has delta 0, so this test also guards the divisions below and leaves hue at 0.
        if (saturation != 0.0f) {
            if (r == max) hue = (g - b) * 60.0f / delta;
            else if (g == max) hue = (b - r) * 60.0f / delta + 120.0f;
            else hue = (r - g) * 60.0f / delta + 240.0f;
            // Only the red branch can go negative: red 255, green 0, blue 128 gives about -30,
            // which becomes 330 and is stored as byte 234.
            if (hue < 0.0f) hue += 360.0f;
        }
    }
    HSVTriple out;
    out.value = ToByte(max);
    out.saturation = ToByte(saturation);
    float hueByte = hue * 255.0f / 360.0f + 0.5f;
    out.hue = hueByte >= 255.0f ? 255 : hueByte > 0.0f ? uint8_t(hueByte) : 0;
    return out;
}

RGBTriple HSV_ToRGB(const HSVTriple& t)
{
    float h = t.hue * 360.0f / 255.0f;
    // Without this, byte 255 would reach the switch as sector 6 and come out as magenta instead of
    // red.
    if (h == 360.0f) h = 0.0f;
    float s = t.saturation / 255.0f, v = t.value / 255.0f;
    float r, g, b;
    if (s == 0.0f) {
        r = g = b = v;
    } else {
        h = h / 60.0f;
        int i = int(h);
        float f = h - float(i);
        float p = (1.0f - s) * v, q = (1.0f - f * s) * v, u = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
        case 0: r = v; g = u; b = p; break;
        case 1: r = q; g = v; b = p; break;
        case 2: r = p; g = v; b = u; break;
        case 3: r = p; g = q; b = v; break;
        case 4: r = u; g = p; b = v; break;
        default: r = v; g = p; b = q; break;
        }
    }
    return RGBTriple{ToByte(b), ToByte(g), ToByte(r)};
}

HSVTriple Colour_ToHSV(uint32_t c)
{
    RGBTriple t;
    RGB_Set(&t, int(c & 255), int((c >> 8) & 255), int((c >> 16) & 255));
    return RGB_ToHSV(t);
}

uint32_t HSV_ToColour(const HSVTriple& t) { return RGB_ToColour(HSV_ToRGB(t)); }

uint32_t Colour_Merge(uint32_t a, uint32_t b, float t)
{
    float inverse = 1.0f - t;
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double c = double((a >> shift) & 255) * double(inverse) + double((b >> shift) & 255) * double(t);
        double rounded = std::nearbyint(c);  // the default rounding mode: halves to even
        int64_t whole = std::isfinite(rounded) && std::fabs(rounded) < 9e18 ? int64_t(rounded) : 0;
        out |= uint32_t(whole & 255) << shift;
    }
    return out;
}
