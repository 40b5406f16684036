// Points and vectors of the host SDK: Point2, Point3, Point4, IPoint2, the angle constants and the vector helpers.
// Points are row vectors; see matrix3.h for how they are transformed.
#pragma once

#include <cmath>
#include <concepts>
#include <type_traits>

// Single-precision angle constants.
inline constexpr float PI = 3.14159265358979323846f;      // 3.1415927
inline constexpr float TWOPI = 6.28318530717958647692f;   // 6.2831855
inline constexpr float HALFPI = 1.57079632679489661923f;  // 1.5707964

// The factor PI / 180 is worked out first, in single precision, and then applied, so 180 gives PI
// and 90 gives about HALFPI. RadToDeg uses its own rounded factor, so a round trip may differ in
// the last bits.
inline constexpr float DegToRad(float deg) { return deg * (PI / 180.0f); }
inline constexpr float RadToDeg(float rad) { return rad * (180.0f / PI); }

// Square root that answers 0 for zero or negative input (never NaN).
inline float Sqrt(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }
// Sine and cosine of one angle at once.
inline void SinCos(float angle, float* sine, float* cosine) {
    *sine = std::sin(angle);
    *cosine = std::cos(angle);
}
// acos/asin with the argument clamped to [-1, 1] (never NaN).
inline float SafeAcos(float x) { return std::acos(x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x)); }
// Rounding can push a computed sine just past the range: 1.0000001 is clamped to 1 and answers
// HALFPI.
inline float SafeAsin(float x) { return std::asin(x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x)); }

// Lets the point constructors below take any mix of int, float and double. Each argument is cast
// explicitly, so a braced list such as {i, 0.5} compiles where plain float parameters would reject
// the int variable as narrowing. Pointers and points do not match.
template <class T>
concept OrvaneArithmetic = std::is_arithmetic_v<T>;

// ---------------------------------------------------------------- IPoint2
class IPoint2 {
public:
    int x = 0, y = 0;

    constexpr IPoint2() = default;
    constexpr IPoint2(int ix, int iy) : x(ix), y(iy) {}

    // Every index other than 0 answers y, so no index reads outside the object.
    int& operator[](int i) { return i == 0 ? x : y; }
    const int& operator[](int i) const { return i == 0 ? x : y; }
    constexpr IPoint2 operator-() const { return {-x, -y}; }
    constexpr IPoint2 operator+(const IPoint2& b) const { return {x + b.x, y + b.y}; }
    constexpr IPoint2 operator-(const IPoint2& b) const { return {x - b.x, y - b.y}; }
    constexpr IPoint2 operator*(int f) const { return {x * f, y * f}; }
    // Integer division truncates toward zero, so (-7, 7) / 2 is (-3, 3). A zero divisor answers
    // (0, 0) instead of dividing.
    constexpr IPoint2 operator/(int f) const { return f ? IPoint2{x / f, y / f} : IPoint2{}; }
    IPoint2& operator+=(const IPoint2& b) { x += b.x; y += b.y; return *this; }
    IPoint2& operator-=(const IPoint2& b) { x -= b.x; y -= b.y; return *this; }
    constexpr bool operator==(const IPoint2&) const = default;
};

// ---------------------------------------------------------------- Point2
class Point2 {
public:
    // The declaration order matters: operator[] and data() reach y by stepping on from &x, so no
    // member may be put before or between these two.
    float x = 0.0f, y = 0.0f;

    constexpr Point2() = default;
    template <OrvaneArithmetic A, OrvaneArithmetic B>
    constexpr Point2(A ax, B ay) : x(static_cast<float>(ax)), y(static_cast<float>(ay)) {}
    // Reads two floats from af, which must not be null. Being explicit, it keeps a bare pointer
    // from turning into a point unnoticed.
    explicit Point2(const float* af) : x(af[0]), y(af[1]) {}

    // Only declared here, because the class is still incomplete at this point; the definitions
    // follow the class.
    static const Point2 Origin, XAxis, YAxis;

    // i must be 0 or 1; it is not checked, unlike the index of IPoint2.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* data() { return &x; }
    const float* data() const { return &x; }

    constexpr Point2 operator-() const { return {-x, -y}; }
    constexpr Point2 operator+() const { return *this; }
    constexpr Point2 operator+(const Point2& b) const { return {x + b.x, y + b.y}; }
    constexpr Point2 operator-(const Point2& b) const { return {x - b.x, y - b.y}; }
    // Component by component, giving a point: (1, 2) * (3, 4) is (3, 8). The dot product, 11 here,
    // is DotProd.
    constexpr Point2 operator*(const Point2& b) const { return {x * b.x, y * b.y}; }
    // There is no test for zero as in IPoint2: a zero component in b gives an infinity or NaN on
    // that axis, by the usual floating-point rules.
    constexpr Point2 operator/(const Point2& b) const { return {x / b.x, y / b.y}; }
    constexpr Point2 operator*(float f) const { return {x * f, y * f}; }
    constexpr Point2 operator/(float f) const { return {x / f, y / f}; }
    constexpr Point2 operator+(float f) const { return {x + f, y + f}; }
    constexpr Point2 operator-(float f) const { return {x - f, y - f}; }
    Point2& operator+=(const Point2& b) { x += b.x; y += b.y; return *this; }
    Point2& operator-=(const Point2& b) { x -= b.x; y -= b.y; return *this; }
    Point2& operator*=(float f) { x *= f; y *= f; return *this; }
    Point2& operator/=(float f) { x /= f; y /= f; return *this; }
    // Exact comparison of both components: 0 equals -0, and a point holding NaN is not equal even
    // to itself. Equals is the form with a tolerance.
    constexpr bool operator==(const Point2&) const = default;

    Point2& Set(float ax, float ay) { x = ax; y = ay; return *this; }
    float Length() const { return std::sqrt(x * x + y * y); }
    float LengthSquared() const { return x * x + y * y; }
    // Unit vector in the same direction; the zero vector stays zero.
    Point2 Normalize() const {
        const float l = Length();
        // (3, 4) has length 5 and gives (0.6, 0.8). The test also fails for a NaN length and for
        // components so small that their squares underflow to 0; those answer the zero vector too.
        return l > 0.0f ? Point2(x / l, y / l) : Point2();
    }
    Point2& Unify() { *this = Normalize(); return *this; }
    // The tolerance is absolute and applies to each axis separately, limit included; it does not
    // grow with the values. Near 1000 neighbouring floats are about 0.00006 apart, so there the
    // default eps accepts only identical components.
    bool Equals(const Point2& p, float eps = 1e-6f) const {
        return std::fabs(x - p.x) <= eps && std::fabs(y - p.y) <= eps;
    }
};
inline constexpr Point2 operator*(float f, const Point2& a) { return a * f; }
// inline gives the whole program one shared object although the header is included in many places.
// The constexpr constructor with constant arguments means the value is set before any dynamic
// initialisation runs.
inline const Point2 Point2::Origin(0, 0);
inline const Point2 Point2::XAxis(1, 0);
inline const Point2 Point2::YAxis(0, 1);
inline float Length(const Point2& p) { return p.Length(); }
inline float LengthSquared(const Point2& p) { return p.LengthSquared(); }
inline Point2 Normalize(const Point2& p) { return p.Normalize(); }
inline float DotProd(const Point2& a, const Point2& b) { return a.x * b.x + a.y * b.y; }

// ---------------------------------------------------------------- Point3
class Point3 {
public:
    // Keep x, y, z first and in this order: operator[], data() and the indices from MaxComponent
    // and MinComponent depend on it.
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Point3() = default;
    template <OrvaneArithmetic A, OrvaneArithmetic B, OrvaneArithmetic C>
    constexpr Point3(A ax, B ay, C az)
        : x(static_cast<float>(ax)), y(static_cast<float>(ay)), z(static_cast<float>(az)) {}
    explicit Point3(const float* af) : x(af[0]), y(af[1]), z(af[2]) {}
    // Lifts a 2D point to height az. Being explicit, it keeps a Point2 from passing silently where
    // a Point3 is expected.
    explicit constexpr Point3(const Point2& p, float az = 0.0f) : x(p.x), y(p.y), z(az) {}

    static const Point3 Origin, XAxis, YAxis, ZAxis;

    // i must be 0, 1 or 2; it is not checked.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* data() { return &x; }
    const float* data() const { return &x; }

    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator+() const { return *this; }
    constexpr Point3 operator+(const Point3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    constexpr Point3 operator-(const Point3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    // Component-wise product and quotient.
    constexpr Point3 operator*(const Point3& b) const { return {x * b.x, y * b.y, z * b.z}; }
    constexpr Point3 operator/(const Point3& b) const { return {x / b.x, y / b.y, z / b.z}; }
    constexpr Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
    // Adds f to each component, which moves the point along the diagonal (1, 1, 1) and does not
    // lengthen it by f.
    constexpr Point3 operator+(float f) const { return {x + f, y + f, z + f}; }
    constexpr Point3 operator-(float f) const { return {x - f, y - f, z - f}; }
    // Dot product (a % b) and cross product (a ^ b).
    constexpr float operator%(const Point3& b) const { return x * b.x + y * b.y + z * b.z; }
    // XAxis ^ YAxis is ZAxis, and swapping the operands flips the sign. In C++ ^ binds more
    // loosely than +, - and ==, so a ^ b + c means a ^ (b + c): put the cross product in
    // parentheses.
    constexpr Point3 operator^(const Point3& b) const {
        return {y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x};
    }
    Point3& operator+=(const Point3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    Point3& operator-=(const Point3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    Point3& operator*=(const Point3& b) { x *= b.x; y *= b.y; z *= b.z; return *this; }
    Point3& operator/=(const Point3& b) { x /= b.x; y /= b.y; z /= b.z; return *this; }
    Point3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    // f is taken by value, so p /= p.x divides all three components by the x from before the call.
    Point3& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }
    constexpr bool operator==(const Point3&) const = default;

    Point3& Set(float ax, float ay, float az) { x = ax; y = ay; z = az; return *this; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float FLength() const { return Length(); }
    float LengthSquared() const { return x * x + y * y + z * z; }
    // Index of the component with the largest (smallest) absolute value; the first one on ties.
    int MaxComponent() const;
    int MinComponent() const;
    // Unit vector in the same direction; the zero vector stays zero.
    Point3 Normalize() const {
        const float l2 = LengthSquared();
        // Written as a negated test so that a NaN squared length also ends here, as does one that
        // underflowed to 0. Past this line the divisor is above zero.
        if (!(l2 > 0.0f)) return Point3();
        const float l = std::sqrt(l2);
        return {x / l, y / l, z / l};
    }
    Point3 FNormalize() const { return Normalize(); }
    // Normalizes in place and returns the point.
    Point3& Unify() { *this = Normalize(); return *this; }
    // Normalizes in place and returns the length it had.
    float LengthUnify() {
        // Must be read before the next line overwrites the components.
        const float l = Length();
        *this = Normalize();
        // A result of 0 tells the caller that there was no direction and the point is now the zero
        // vector.
        return l;
    }
    bool Equals(const Point3& p, float eps = 1e-6f) const {
        return std::fabs(x - p.x) <= eps && std::fabs(y - p.y) <= eps && std::fabs(z - p.z) <= eps;
    }
};
inline constexpr Point3 operator*(float f, const Point3& a) { return a * f; }
inline const Point3 Point3::Origin(0, 0, 0);
inline const Point3 Point3::XAxis(1, 0, 0);
inline const Point3 Point3::YAxis(0, 1, 0);
inline const Point3 Point3::ZAxis(0, 0, 1);

// Compares absolute values, and >= lets the earlier axis win a tie: (-3, 3, 1) answers 0, and (1,
// -5, 5) answers 1.
inline int Point3::MaxComponent() const {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az) return 0;
    return ay >= az ? 1 : 2;
}
// The mirror of MaxComponent, with <= favouring the earlier axis: (2, -1, 1) answers 1.
inline int Point3::MinComponent() const {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax <= ay && ax <= az) return 0;
    return ay <= az ? 1 : 2;
}

inline float Length(const Point3& p) { return p.Length(); }
inline float FLength(const Point3& p) { return p.Length(); }
inline float LengthSquared(const Point3& p) { return p.LengthSquared(); }
inline int MaxComponent(const Point3& p) { return p.MaxComponent(); }
inline int MinComponent(const Point3& p) { return p.MinComponent(); }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline Point3 FNormalize(const Point3& p) { return p.Normalize(); }
inline constexpr float DotProd(const Point3& a, const Point3& b) { return a % b; }
// Order matters as with the operator, but the named form avoids its precedence trap.
inline constexpr Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }

// ---------------------------------------------------------------- Point4
class Point4 {
public:
    // w is a plain fourth component: the arithmetic, lengths and dot product treat it like the
    // others, and nothing here divides by it. The order must stay, since operator[] and data()
    // count on from &x.
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Point4() = default;
    template <OrvaneArithmetic A, OrvaneArithmetic B, OrvaneArithmetic C, OrvaneArithmetic D>
    constexpr Point4(A ax, B ay, C az, D aw)
        : x(static_cast<float>(ax)), y(static_cast<float>(ay)), z(static_cast<float>(az)),
          w(static_cast<float>(aw)) {}
    constexpr Point4(const Point3& p, float aw) : x(p.x), y(p.y), z(p.z), w(aw) {}
    explicit Point4(const float* af) : x(af[0]), y(af[1]), z(af[2]), w(af[3]) {}

    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    float* data() { return &x; }
    const float* data() const { return &x; }

    constexpr Point4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Point4 operator+(const Point4& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    constexpr Point4 operator-(const Point4& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    constexpr Point4 operator*(const Point4& b) const { return {x * b.x, y * b.y, z * b.z, w * b.w}; }
    constexpr Point4 operator*(float f) const { return {x * f, y * f, z * f, w * f}; }
    // Scales w as well, so this is not a way to divide only the x, y, z part.
    constexpr Point4 operator/(float f) const { return {x / f, y / f, z / f, w / f}; }
    Point4& operator+=(const Point4& b) { x += b.x; y += b.y; z += b.z; w += b.w; return *this; }
    Point4& operator-=(const Point4& b) { x -= b.x; y -= b.y; z -= b.z; w -= b.w; return *this; }
    Point4& operator*=(float f) { x *= f; y *= f; z *= f; w *= f; return *this; }
    constexpr bool operator==(const Point4&) const = default;

    Point4& Set(float ax, float ay, float az, float aw) { x = ax; y = ay; z = az; w = aw; return *this; }
    // Includes w: (1, 2, 2, 4) has length 5, while its x, y, z part alone has length 3.
    float Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }
    float LengthSquared() const { return x * x + y * y + z * z + w * w; }
    Point4 Normalize() const {
        const float l = Length();
        // All four components are divided, so (1, 2, 2, 4) becomes (0.2, 0.4, 0.4, 0.8); a zero
        // length answers the zero vector.
        return l > 0.0f ? Point4(x / l, y / l, z / l, w / l) : Point4();
    }
    Point4& Unify() { *this = Normalize(); return *this; }
};
inline constexpr Point4 operator*(float f, const Point4& a) { return a * f; }
inline float Length(const Point4& p) { return p.Length(); }
inline Point4 Normalize(const Point4& p) { return p.Normalize(); }
// The w product counts too: (1, 0, 0, 1) with itself gives 2. For a purely 3D result one of the
// two w values has to be 0.
inline float DotProd(const Point4& a, const Point4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
