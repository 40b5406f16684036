// Colours of the host: floating colours (0..1 per channel) and packed 8-bit colours 0x00BBGGRR.
#pragma once

#include <orvane/base.h>
#include <orvane/point.h>

using COLORREF = DWORD;

// Packs 8-bit channels as 0x00BBGGRR.
inline constexpr COLORREF RGB(int r, int g, int b) {
    // Each channel is masked to its low 8 bits, so out-of-range input wraps instead of clamping:
    // 256 becomes 0. RGB(255, 128, 0) gives 0x000080FF.
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
inline constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
inline constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
// The mask drops the top byte, so an alpha packed there by AColor::toRGBA does not leak into blue.
inline constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// A channel 0..1 as 0..255, clamped and rounded to nearest.
inline constexpr int ColorChannelTo255(float v) {
    // The cast truncates, so adding 0.5 first makes it round: 0.5 becomes 127.5, then 128.
    return v <= 0.0f ? 0 : (v >= 1.0f ? 255 : static_cast<int>(v * 255.0f + 0.5f));
}

class Color {
public:
    // Keep this order: operator[] steps on from r, so indices 0, 1 and 2 must be r, g and b.
    float r = 0.0f, g = 0.0f, b = 0.0f;

    constexpr Color() = default;
    // Takes mixed number types but only casts them, without rescaling: Color(255, 0, 0) has r =
    // 255, not 1.
    template <OrvaneArithmetic R, OrvaneArithmetic G, OrvaneArithmetic B>
    constexpr Color(R ar, G ag, B ab) : r(static_cast<float>(ar)), g(static_cast<float>(ag)), b(static_cast<float>(ab)) {}
    // From a packed 0x00BBGGRR colour.
    explicit constexpr Color(COLORREF rgb)
        : r(GetRValue(rgb) / 255.0f), g(GetGValue(rgb) / 255.0f), b(GetBValue(rgb) / 255.0f) {}
    constexpr Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    // Reads three consecutive floats, so af must point to at least that many.
    explicit Color(const float* af) : r(af[0]), g(af[1]), b(af[2]) {}

    constexpr operator Point3() const { return {r, g, b}; }
    // Packed 0x00BBGGRR, each channel clamped to 0..1 and rounded.
    constexpr COLORREF toRGB() const { return RGB(ColorChannelTo255(r), ColorChannelTo255(g), ColorChannelTo255(b)); }

    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    void Black() { r = g = b = 0.0f; }
    void White() { r = g = b = 1.0f; }
    // Raises negative channels only; values above 1 stay until ClampMax.
    void ClampMin() { if (r < 0) r = 0; if (g < 0) g = 0; if (b < 0) b = 0; }
    void ClampMax() { if (r > 1) r = 1; if (g > 1) g = 1; if (b > 1) b = 1; }
    void ClampMinMax() { ClampMin(); ClampMax(); }

    constexpr Color operator-() const { return {-r, -g, -b}; }
    constexpr Color operator+(const Color& c) const { return {r + c.r, g + c.g, b + c.b}; }
    constexpr Color operator-(const Color& c) const { return {r - c.r, g - c.g, b - c.b}; }
    constexpr Color operator*(const Color& c) const { return {r * c.r, g * c.g, b * c.b}; }
    constexpr Color operator*(float f) const { return {r * f, g * f, b * f}; }
    // There is no check for zero, so f must be nonzero for a finite result.
    constexpr Color operator/(float f) const { return {r / f, g / f, b / f}; }
    // The compound forms reuse the binary operators and do not clamp, so channels may leave 0..1
    // until a Clamp call or toRGB.
    Color& operator+=(const Color& c) { return *this = *this + c; }
    Color& operator-=(const Color& c) { return *this = *this - c; }
    Color& operator*=(const Color& c) { return *this = *this * c; }
    Color& operator*=(float f) { return *this = *this * f; }
    Color& operator/=(float f) { return *this = *this / f; }
    // Compares the floats exactly: 0.5 and 0.501 differ here although both pack to 128.
    constexpr bool operator==(const Color&) const = default;
};
inline constexpr Color operator*(float f, const Color& c) { return c * f; }

class AColor {
public:
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;

    constexpr AColor() = default;
    template <OrvaneArithmetic R, OrvaneArithmetic G, OrvaneArithmetic B>
    constexpr AColor(R ar, G ag, B ab, float aa = 1.0f)
        : r(static_cast<float>(ar)), g(static_cast<float>(ag)), b(static_cast<float>(ab)), a(aa) {}
    // This conversion is implicit, so a Color handed to an AColor operator arrives with alpha 1,
    // and adding it raises the alpha by 1.
    constexpr AColor(const Color& c, float aa = 1.0f) : r(c.r), g(c.g), b(c.b), a(aa) {}
    // From a packed 0x00BBGGRR colour with the given alpha.
    explicit constexpr AColor(COLORREF rgb, float aa = 1.0f) : AColor(Color(rgb), aa) {}
    constexpr AColor(const Point4& p) : r(p.x), g(p.y), b(p.z), a(p.w) {}

    // Drops alpha without multiplying it into the channels.
    constexpr operator Color() const { return {r, g, b}; }
    constexpr operator Point4() const { return {r, g, b, a}; }
    constexpr COLORREF toRGB() const { return Color(r, g, b).toRGB(); }
    // Packed 0xAABBGGRR.
    constexpr DWORD toRGBA() const { return toRGB() | (static_cast<DWORD>(ColorChannelTo255(a)) << 24); }

    // Valid indices are 0 to 3, with alpha last.
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    void ClampMinMax() {
        // Unlike Color::ClampMinMax, this limits alpha as well.
        for (float* c : {&r, &g, &b, &a}) *c = *c < 0 ? 0 : (*c > 1 ? 1 : *c);
    }

    constexpr AColor operator+(const AColor& c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
    constexpr AColor operator-(const AColor& c) const { return {r - c.r, g - c.g, b - c.b, a - c.a}; }
    constexpr AColor operator*(const AColor& c) const { return {r * c.r, g * c.g, b * c.b, a * c.a}; }
    // Alpha is scaled too: halving an opaque colour leaves alpha at 0.5.
    constexpr AColor operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
    AColor& operator+=(const AColor& c) { return *this = *this + c; }
    AColor& operator*=(float f) { return *this = *this * f; }
    constexpr bool operator==(const AColor&) const = default;
};
inline constexpr AColor operator*(float f, const AColor& c) { return c * f; }
