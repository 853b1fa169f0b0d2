// Colour helpers: engine colours (0x00BBGGRR, red in the low byte) against byte triples and
// hue/saturation/value, and the channel blend behind merge_colour. Bits above 23 of an engine
// colour are ignored by every operation here.
#pragma once
#include <cstdint>

struct RGBTriple { uint8_t blue, green, red; };
struct HSVTriple { uint8_t hue, saturation, value; };  // hue 255 stands for a full turn

void RGB_Set(RGBTriple* triple, int red, int green, int blue);
void HSV_Set(HSVTriple* triple, int hue, int saturation, int value);
uint32_t RGB_ToColour(const RGBTriple& triple);
HSVTriple RGB_ToHSV(const RGBTriple& triple);
RGBTriple HSV_ToRGB(const HSVTriple& triple);
HSVTriple Colour_ToHSV(uint32_t colour);
uint32_t HSV_ToColour(const HSVTriple& triple);
// Per channel a·(1 - t) + b·t rounded half to even, low 8 bits kept (t outside 0..1 wraps).
uint32_t Colour_Merge(uint32_t a, uint32_t b, float t);
// make_colour for compiled game code: red + green·256 + blue·65536, unmasked.
inline int32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue)
{
    return int32_t(uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u);
}
// The physics debug drawer's form: each component masked to a byte.
inline uint32_t Colour_MakeRGBBytes(int red, int green, int blue)
{
    return uint32_t(red & 255) | uint32_t(green & 255) << 8 | uint32_t(blue & 255) << 16;
}
