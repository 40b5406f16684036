// The host's 4x3 transform matrix.
//
// Conventions (shared by the whole system):
// - Points are row vectors and transform as p' = p * M. Rows 0, 1 and 2 are the images of the X, Y and Z axes,
//   row 3 is the translation. A * B applies A first, then B.
// - RotateXMatrix(a) turns Y toward Z (counter-clockwise seen from +X): rows (1,0,0), (0,c,s), (0,-s,c).
//   Likewise RotateYMatrix(a) turns Z toward X and RotateZMatrix(a) turns X toward Y.
// - "Pre" operations multiply on the left (M = Op * M), the others on the right (M = M * Op).
// - Identity flags: POS_IDENT says row 3 is zero; ROT_IDENT says the 3x3 part is diagonal with positive entries
//   (no rotation, no mirror); SCL_IDENT says the 3x3 part is a pure rotation. Both ROT_IDENT and SCL_IDENT together
//   say the 3x3 part is exactly the identity. A product keeps the flags both factors have.
//   The flags never change a computed value (products and inverses always use the full matrix); they are what the
//   operations report. Writing a row through operator[] leaves them as they were: use SetRow, or call ValidateFlags.
#pragma once

#include <orvane/base.h>
#include <orvane/point.h>
#include <orvane/quat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline constexpr DWORD POS_IDENT = 1;
inline constexpr DWORD ROT_IDENT = 2;
inline constexpr DWORD SCL_IDENT = 4;
inline constexpr DWORD MAT_IDENT = POS_IDENT | ROT_IDENT | SCL_IDENT;

class Matrix3 {
public:
    // The identity with all identity flags.
    Matrix3() { IdentityMatrix(); }
    // Nonzero init: the identity; zero: the zero matrix.
    explicit Matrix3(int init) {
        if (init)
            IdentityMatrix();
        else
            Zero();
    }
    // Rows (images of X, Y, Z, and the translation); flags are computed from the values.
    Matrix3(const Point3& u, const Point3& v, const Point3& n, const Point3& t) {
        m[0] = u; m[1] = v; m[2] = n; m[3] = t;
        ValidateFlags();
    }
    explicit Matrix3(const float (*fp)[3]);

    static const Matrix3 Identity;

    // Row access (writing through it leaves the flags unchanged).
    Point3& operator[](int i) { return m[i]; }
    const Point3& operator[](int i) const { return m[i]; }
    Point3 GetRow(int i) const { return m[i]; }
    // Row 3 clears POS_IDENT; rows 0-2 clear ROT_IDENT and SCL_IDENT.
    void SetRow(int i, const Point3& p) {
        m[i] = p;
        flags &= (i == 3) ? ~POS_IDENT : ~(ROT_IDENT | SCL_IDENT);
    }
    // Column i of the 4x3 matrix as (m[0][i], m[1][i], m[2][i], m[3][i]).
    Point4 GetColumn(int i) const { return {m[0][i], m[1][i], m[2][i], m[3][i]}; }
    Point3 GetColumn3(int i) const { return {m[0][i], m[1][i], m[2][i]}; }
    void SetColumn(int i, const Point4& c) {
        m[0][i] = c.x; m[1][i] = c.y; m[2][i] = c.z; m[3][i] = c.w;
        flags = 0;
        ValidateFlags();
    }
    const Point3* GetAddr() const { return m; }

    DWORD GetIdentFlags() const { return flags; }
    void SetIdentFlags(DWORD f) { flags = f & MAT_IDENT; }
    void ClearIdentFlag(DWORD f) { flags &= ~f; }
    void SetIdentFlag(DWORD f) { flags |= (f & MAT_IDENT); }
    // Recomputes the identity flags from the values (exact tests; SCL_IDENT within 1e-6).
    void ValidateFlags();

    void IdentityMatrix() {
        m[0] = {1, 0, 0}; m[1] = {0, 1, 0}; m[2] = {0, 0, 1}; m[3] = {0, 0, 0};
        flags = MAT_IDENT;
    }
    // All zero; POS_IDENT only.
    void Zero() {
        m[0] = m[1] = m[2] = m[3] = Point3();
        flags = POS_IDENT;
    }
    // True when the matrix is exactly the identity.
    bool IsIdentity() const;
    bool Equals(const Matrix3& b, float eps = 1e-6f) const;
    bool operator==(const Matrix3& b) const { return m[0] == b.m[0] && m[1] == b.m[1] && m[2] == b.m[2] && m[3] == b.m[3]; }
    bool operator!=(const Matrix3& b) const { return !(*this == b); }

    // Translation.
    void SetTrans(const Point3& p) { m[3] = p; flags &= ~POS_IDENT; }
    void SetTrans(int i, float v) { m[3][i] = v; flags &= ~POS_IDENT; }
    Point3 GetTrans() const { return m[3]; }
    void NoTrans() { m[3] = Point3(); flags |= POS_IDENT; }
    // Keeps the row lengths as a diagonal scale and drops the rotation.
    void NoRot();
    // Normalizes the rows 0-2 (drops the scale, keeps the rotation).
    void NoScale();
    // M = M * T(p).
    void Translate(const Point3& p) { m[3] += p; flags &= ~POS_IDENT; }
    // M = T(p) * M. A translation that leaves the floats is held at the largest float (see operator*).
    void PreTranslate(const Point3& p) {
        const Point3 was = m[3];
        m[3] += p.x * m[0] + p.y * m[1] + p.z * m[2];
        flags &= ~POS_IDENT;
        // A component that is infinite or NaN gives NaN less itself, and the sum then compares with nothing.
        if (__builtin_expect((m[3].x - m[3].x) + (m[3].y - m[3].y) + (m[3].z - m[3].z) != 0.0f, 0))
            m[3] = HeldTranslation(was, p, m[0], m[1], m[2]);
    }
    // The identity with translation p.
    void SetTranslate(const Point3& p) { IdentityMatrix(); SetTrans(p); }

    // Rotations by an angle in radians (counter-clockwise seen from the tip of the axis).
    void RotateX(float angle);
    void RotateY(float angle);
    void RotateZ(float angle);
    void PreRotateX(float angle);
    void PreRotateY(float angle);
    void PreRotateZ(float angle);
    void SetRotateX(float angle);
    void SetRotateY(float angle);
    void SetRotateZ(float angle);
    void SetRotate(const Quat& q) { q.MakeMatrix(*this); }
    void SetRotate(const AngAxis& aa) { Quat(aa).MakeMatrix(*this); }

    // M = M * S(s): scales the columns; the translation row too when trans is TRUE.
    void Scale(const Point3& s, BOOL trans = FALSE);
    // M = S(s) * M: scales rows 0-2; the translation row is scaled by s too when trans is TRUE.
    void PreScale(const Point3& s, BOOL trans = FALSE);
    // The identity with scale s on the diagonal.
    void SetScale(const Point3& s);

    // Makes rows 0-2 orthonormal: the rotation factor of the polar decomposition (stretch removed, no axis
    // preferred; a mirroring matrix stays mirroring). A singular matrix gets its missing axes completed; the zero
    // matrix becomes the identity. The translation is kept.
    void Orthogonalize();
    // Inverts in place. A singular matrix gets its pseudo-inverse (never NaN; the zero matrix stays zero).
    void Invert();
    // 1 when the 3x3 part mirrors (negative determinant), else 0.
    int Parity() const;
    // Determinant of the 3x3 part.
    float Det() const;

    Point3 PointTransform(const Point3& p) const { return p.x * m[0] + p.y * m[1] + p.z * m[2] + m[3]; }
    Point3 VectorTransform(const Point3& p) const { return p.x * m[0] + p.y * m[1] + p.z * m[2]; }

    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    // Inline: products are the hot arithmetic of solvers and constraints. Row i of the product is
    // ((a.x * b0 + a.y * b1) + a.z * b2), plus b3 for the translation row, component by component in float.
    // Entries of finite factors that leave the floats (two scales near 1e20, a place far out in a scaled parent)
    // are worked out again in double and held at the largest float (HoldProduct), so that no overflow turns into
    // infinity, and no infinity into NaN further on; every finite entry keeps the float product's bits.
    Matrix3 operator*(const Matrix3& b) const {
        Matrix3 r;
#if defined(__SSE2__)
        // Four lanes per row, each lane the products and sums above in their order (the same bytes); the rows are
        // read and written four floats at a time inside the matrix (row i's fourth lane is row i + 1's x, or the
        // flags after row 3, written before the flags are), and only the first three lanes are kept.
        static_assert(sizeof(Point3) == 3 * sizeof(float) && sizeof(DWORD) == sizeof(float));
        const float* const bp = &b.m[0].x;
        const __m128 b0 = _mm_loadu_ps(bp);
        const __m128 b1 = _mm_loadu_ps(bp + 3);
        const __m128 b2 = _mm_loadu_ps(bp + 6);
        // Row 3's fourth lane holds the flags' bits: zeroed, so that no lane adds a denormal.
        const __m128 b3 = _mm_and_ps(_mm_loadu_ps(bp + 9), _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
        const float* const ap = &m[0].x;
        float* const rp = &r.m[0].x;
        auto rowOf = [&](int i) {
            const __m128 a = _mm_loadu_ps(ap + 3 * i);
            const __m128 row = _mm_add_ps(_mm_mul_ps(b0, _mm_shuffle_ps(a, a, 0x00)),
                                          _mm_mul_ps(b1, _mm_shuffle_ps(a, a, 0x55)));
            return _mm_add_ps(row, _mm_mul_ps(b2, _mm_shuffle_ps(a, a, 0xAA)));
        };
        const __m128 r0 = rowOf(0), r1 = rowOf(1), r2 = rowOf(2), r3 = _mm_add_ps(rowOf(3), b3);
        _mm_storeu_ps(rp, r0);
        _mm_storeu_ps(rp + 3, r1);
        _mm_storeu_ps(rp + 6, r2);
        _mm_storeu_ps(rp + 9, r3);
        // A lane that is infinite or NaN gives NaN less itself; the fourth lanes are not the product's.
        const __m128 off = _mm_or_ps(_mm_or_ps(_mm_sub_ps(r0, r0), _mm_sub_ps(r1, r1)),
                                     _mm_or_ps(_mm_sub_ps(r2, r2), _mm_sub_ps(r3, r3)));
        if (__builtin_expect((_mm_movemask_ps(_mm_cmpunord_ps(off, off)) & 7) != 0, 0))
            HoldProduct(r, *this, b);
#else
        r.m[0] = m[0].x * b.m[0] + m[0].y * b.m[1] + m[0].z * b.m[2];
        r.m[1] = m[1].x * b.m[0] + m[1].y * b.m[1] + m[1].z * b.m[2];
        r.m[2] = m[2].x * b.m[0] + m[2].y * b.m[1] + m[2].z * b.m[2];
        r.m[3] = m[3].x * b.m[0] + m[3].y * b.m[1] + m[3].z * b.m[2];
        r.m[3] += b.m[3];
        for (int i = 0; i < 4; ++i)
            if ((r.m[i].x - r.m[i].x) + (r.m[i].y - r.m[i].y) + (r.m[i].z - r.m[i].z) != 0.0f) {
                HoldProduct(r, *this, b);
                break;
            }
#endif
        r.flags = flags & b.flags;
        return r;
    }
    Matrix3 operator+(const Matrix3& b) const;
    Matrix3 operator-(const Matrix3& b) const;
    Matrix3 operator*(float f) const;

private:
    // The entries of r = a * b that left the floats though their sums in double stay finite: those sums, held at the
    // largest float. Other entries (finite, or made of a factor that is not finite) and the flags stay as they are.
    static void HoldProduct(Matrix3& r, const Matrix3& a, const Matrix3& b);
    // PreTranslate's translation from the row it had, each component held as HoldProduct holds an entry.
    static Point3 HeldTranslation(Point3 was, Point3 p, Point3 x, Point3 y, Point3 z);

    Point3 m[4];
    DWORD flags = MAT_IDENT;
};

// p * M (row vector, with translation).
inline Point3 operator*(const Point3& p, const Matrix3& mat) { return mat.PointTransform(p); }
inline Point3& operator*=(Point3& p, const Matrix3& mat) { return p = mat.PointTransform(p); }
inline Point3 TransformPoint(const Point3& p, const Matrix3& mat) { return mat.PointTransform(p); }
inline Point3 TransformPoint(const Matrix3& mat, const Point3& p) { return mat.PointTransform(p); }
// p * M without the translation.
inline Point3 VectorTransform(const Point3& p, const Matrix3& mat) { return mat.VectorTransform(p); }
inline Point3 VectorTransform(const Matrix3& mat, const Point3& p) { return mat.VectorTransform(p); }

Matrix3 Inverse(const Matrix3& m);
Matrix3 RotateXMatrix(float angle);
Matrix3 RotateYMatrix(float angle);
Matrix3 RotateZMatrix(float angle);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
// Rotation matrix of a quaternion / of an angle-axis value (the same as Quat::MakeMatrix).
Matrix3 RotateMatrix(const Quat& q);
Matrix3 RotateMatrix(const AngAxis& aa);
// Rotation matrix of the angle-axis value (axis, angle).
Matrix3 RotAngleAxisMatrix(const Point3& axis, float angle);
// mat = R(q) * mat (pre-rotation) and mat = mat * R(q) (post-rotation).
void PreRotateMatrix(Matrix3& mat, const Quat& q);
void RotateMatrix(Matrix3& mat, const Quat& q);
// The 3x3 part transposed (the inverse of a pure rotation); translation zero.
Matrix3 TransposeRot(const Matrix3& m);
