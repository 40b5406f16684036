// The host's decompositions, inverses and quaternion conversions against the frozen reference (reference_math.h),
// bit for bit, over a table of matrices of every kind the scene meets: rotations with scales and stretches, exact
// rotations and axis swaps, mirrors, shears, near-singular and collapsed matrices, huge and tiny ones, and values that
// are not numbers.
#include <gtest/gtest.h>
#include <orvane/math.h>
#include <orvane/polarparts.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "math_test_util.h"
#include "reference_math.h"

namespace {

// The frozen product with the host's hold on top: an entry the float product leaves infinite or NaN while the same
// sums in double stay finite (finite factors whose product passes the largest float) is the double sum held at the
// largest float of its sign; every other entry is the frozen product's, bit for bit.
Matrix3 HeldProduct(const Matrix3& a, const Matrix3& b) {
    Matrix3 r = reference::Product(a, b);
    constexpr double kMax = std::numeric_limits<float>::max();
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) {
            double x = double(a[i].x) * b[0][c] + double(a[i].y) * b[1][c] + double(a[i].z) * b[2][c];
            if (i == 3) x += b[3][c];
            if (!std::isfinite(r[i][c]) && std::isfinite(x)) r[i][c] = static_cast<float>(std::clamp(x, -kMax, kMax));
        }
    return r;
}


using mathtest::Rng;

constexpr float kPi = 3.14159265f;

bool SameBits(const void* a, const void* b, std::size_t n) { return std::memcmp(a, b, n) == 0; }

bool SameMatrix(const Matrix3& a, const Matrix3& b) {
    return SameBits(a.GetAddr(), b.GetAddr(), 4 * sizeof(Point3)) && a.GetIdentFlags() == b.GetIdentFlags();
}

// A matrix's entries as their bits, for the messages of a mismatch.
std::string Bits(const Matrix3& m) {
    std::string out;
    char buf[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            std::uint32_t u;
            std::memcpy(&u, &m[i][j], sizeof u);
            std::snprintf(buf, sizeof buf, "%08x ", u);
            out += buf;
        }
    return out + "flags " + std::to_string(m.GetIdentFlags());
}

bool SameParts(const AffineParts& a, const AffineParts& b) {
    return SameBits(&a.t, &b.t, sizeof a.t) && SameBits(&a.q, &b.q, sizeof a.q) && SameBits(&a.u, &b.u, sizeof a.u) &&
           SameBits(&a.k, &b.k, sizeof a.k) && SameBits(&a.f, &b.f, sizeof a.f);
}

Matrix3 Rows(const Point3& x, const Point3& y, const Point3& z, const Point3& t = Point3()) { return {x, y, z, t}; }

// The table. Each kind comes with enough random members that the iterative paths (several Newton steps, Jacobi
// sweeps, every branch of the quaternion extraction) are all taken.
std::vector<Matrix3> Table() {
    std::vector<Matrix3> t;
    Rng rng(20261213);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Exact matrices: identity, quarter and half turns, axis swaps, diagonal scales (also negative and zero).
    t.push_back(Matrix3());
    for (int k = 0; k < 4; ++k) {
        t.push_back(RotateXMatrix(k * kPi / 2));
        t.push_back(RotateYMatrix(k * kPi / 2));
        t.push_back(RotateZMatrix(k * kPi / 2));
    }
    t.push_back(Rows({0, 1, 0}, {0, 0, 1}, {1, 0, 0}));
    t.push_back(Rows({0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {1, 2, 3}));
    t.push_back(Rows({-1, 0, 0}, {0, -1, 0}, {0, 0, 1}));
    t.push_back(Rows({2, 0, 0}, {0, 3, 0}, {0, 0, 0.5f}, {4, 5, 6}));
    t.push_back(Rows({-2, 0, 0}, {0, 3, 0}, {0, 0, 0.5f}));
    t.push_back(Rows({2, 0, 0}, {0, 0, 0}, {0, 0, 2}));
    t.push_back(Rows({0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}));
    t.push_back(Rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-0.0f, 0, -0.0f}));
    t.push_back(Rows({-0.0f, 1, 0}, {1, -0.0f, 0}, {0, 0, -1}));
    for (int i = 0; i < 400; ++i) {
        const Quat q = rng.Rotation();
        const Point3 pos = rng.Vec(-100, 100);
        Matrix3 r = RotateMatrix(q);
        // Rotation alone, and with a uniform and an axis scale (rows perpendicular).
        Matrix3 m = r;
        m.SetTrans(pos);
        t.push_back(m);
        m.PreScale(Point3(1, 1, 1) * rng.Uniform(0.1f, 4.0f));
        t.push_back(m);
        Matrix3 s = r;
        s.PreScale(rng.Vec(0.05f, 5.0f));
        s.SetTrans(pos);
        t.push_back(s);
        // A stretch along rotated axes (rows not perpendicular), and its mirror.
        const Matrix3 st = ScaleValueMatrix(ScaleValue(rng.Vec(0.2f, 3.0f), rng.Rotation())) * r;
        t.push_back(st);
        Matrix3 mirror = st;
        mirror.SetRow(1, -st.GetRow(1));
        t.push_back(mirror);
        Matrix3 mirror2 = s;
        mirror2.PreScale(Point3(-1, 1, 1));
        t.push_back(mirror2);
        // Products of rotations: rows perpendicular only up to float rounding.
        t.push_back(r * RotateMatrix(rng.Rotation()) * RotateMatrix(rng.Rotation()) * s);
        // Shears.
        Matrix3 sh = r;
        sh.SetRow(0, r.GetRow(0) + r.GetRow(1) * rng.Uniform(-2.0f, 2.0f));
        t.push_back(sh);
        Matrix3 sh2 = st;
        sh2.SetRow(2, st.GetRow(2) + st.GetRow(0) * rng.Uniform(-0.5f, 0.5f));
        t.push_back(sh2);
        // Random matrices.
        t.push_back(Rows(rng.Vec(-2, 2), rng.Vec(-2, 2), rng.Vec(-2, 2), rng.Vec()));
        if (i % 4 == 0) {
            // Near-singular and collapsed: one row tiny or a combination of the others; a rank-one matrix.
            Matrix3 ns = s;
            ns.SetRow(i % 3, s.GetRow(i % 3) * (i % 8 == 0 ? 1e-6f : 1e-20f));
            t.push_back(ns);
            Matrix3 rank2 = s;
            rank2.SetRow(2, s.GetRow(0) * 0.5f + s.GetRow(1) * -1.5f);
            t.push_back(rank2);
            const Point3 v = rng.Vec(-1, 1);
            t.push_back(Rows(v, v * 2.0f, v * -0.5f));
            t.push_back(Rows(r.GetRow(0), Point3(), Point3()));
            // Huge and tiny magnitudes.
            Matrix3 big = st;
            big.PreScale(Point3(1e18f, 1e18f, 1e18f));
            t.push_back(big);
            Matrix3 tiny = st;
            tiny.PreScale(Point3(1e-18f, 1e-18f, 1e-18f));
            t.push_back(tiny);
            // Not a number and infinite, in one entry or all.
            Matrix3 n1 = st;
            n1[i % 3][(i / 4) % 3] = nan;
            t.push_back(n1);
            Matrix3 i1 = s;
            i1[(i / 4) % 3][i % 3] = (i % 8 == 0) ? inf : -inf;
            t.push_back(i1);
        }
    }
    t.push_back(Rows({nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}, {1, 2, 3}));
    t.push_back(Rows({inf, 0, 0}, {0, inf, 0}, {0, 0, inf}));
    // Every matrix also with its flags as the constructor computes them and with stale ones (rows written directly).
    const std::size_t n = t.size();
    for (std::size_t i = 0; i < n; i += 7) {
        Matrix3 stale = t[i];
        stale.SetIdentFlags(MAT_IDENT);
        t.push_back(stale);
    }
    return t;
}

const std::vector<Matrix3>& Matrices() {
    static const std::vector<Matrix3> t = Table();
    return t;
}

std::vector<Quat> Quats() {
    std::vector<Quat> q = {Quat(), Quat(0, 0, 0, -1), Quat(0, 0, 0, 0), Quat(1, 0, 0, 0), Quat(0, 0.70710677f, 0, 0.70710677f),
                           Quat(2, 0, 0, 0), Quat(1e-20f, 0, 0, 1e-20f), Quat(1e20f, 1e20f, 0, 0), Quat(-0.0f, 0, 0, 1),
                           Quat(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1),
                           Quat(std::numeric_limits<float>::infinity(), 0, 0, 1)};
    Rng rng(77);
    for (int i = 0; i < 300; ++i) {
        const Quat r = rng.Rotation();
        q.push_back(r);
        q.push_back(r * rng.Uniform(0.5f, 2.0f));
    }
    return q;
}

// Counts the matrices of the table on which live and reference disagree, naming the first few.
using Check = std::function<bool(const Matrix3&)>;
int Mismatches(const Check& same, std::string& first) {
    int bad = 0;
    for (std::size_t i = 0; i < Matrices().size(); ++i)
        if (!same(Matrices()[i])) {
            if (++bad <= 3) first += " #" + std::to_string(i);
        }
    return bad;
}

AffineParts LiveDecomp(const Matrix3& m) {
    AffineParts p;
    decomp_affine(m, &p);
    return p;
}
AffineParts ReferenceDecomp(const Matrix3& m) {
    AffineParts p;
    reference::DecompAffine(m, &p);
    return p;
}

}  // namespace

TEST(DecompositionReference, TableCoversEveryKind) {
    // The table's random part must reach the iterative paths: mirrored, non-perpendicular, singular, not finite.
    int mirrored = 0, sheared = 0, singular = 0, notFinite = 0;
    for (const Matrix3& m : Matrices()) {
        const float d = m.Det();
        if (!std::isfinite(d)) ++notFinite;
        else if (d < 0) ++mirrored;
        else if (std::fabs(d) < 1e-6f) ++singular;
        if (std::fabs(DotProd(m[0], m[1])) > 1e-3f) ++sheared;
    }
    EXPECT_GT(mirrored, 100);
    EXPECT_GT(sheared, 400);
    EXPECT_GT(singular, 50);
    EXPECT_GT(notFinite, 100);
}

TEST(DecompositionReference, DecompAffineAndSpectralDecompMatchBitForBit) {
    std::string first;
    EXPECT_EQ(Mismatches([](const Matrix3& m) { return SameParts(LiveDecomp(m), ReferenceDecomp(m)); }, first), 0)
        << first;
    first.clear();
    EXPECT_EQ(Mismatches(
                  [](const Matrix3& m) {
                      Point3 s1, s2;
                      Quat q1, q2;
                      SpectralDecomp(m, s1, q1);
                      reference::SpectralDecomp(m, s2, q2);
                      return SameBits(&s1, &s2, sizeof s1) && SameBits(&q1, &q2, sizeof q1);
                  },
                  first),
              0)
        << first;
    // A null output is ignored.
    decomp_affine(Matrices()[5], nullptr);
    // The stretch alone is the decomposition's stretch.
    first.clear();
    EXPECT_EQ(Mismatches(
                  [](const Matrix3& m) {
                      ScaleValue live;
                      decomp_stretch(m, live);
                      const AffineParts ref = ReferenceDecomp(m);
                      return SameBits(&live.s, &ref.k, sizeof ref.k) && SameBits(&live.q, &ref.u, sizeof ref.u);
                  },
                  first),
              0)
        << first;
}

TEST(DecompositionReference, OrthogonalizeInvertAndFlagsMatchBitForBit) {
    std::string first;
    EXPECT_EQ(Mismatches(
                  [](const Matrix3& m) {
                      Matrix3 live = m;
                      live.Orthogonalize();
                      return SameMatrix(live, reference::Orthogonalized(m));
                  },
                  first),
              0)
        << first;
    first.clear();
    EXPECT_EQ(Mismatches([](const Matrix3& m) { return SameMatrix(Inverse(m), reference::Inverted(m)); }, first), 0)
        << first;
    first.clear();
    EXPECT_EQ(Mismatches(
                  [](const Matrix3& m) {
                      Matrix3 live = m;
                      live.ValidateFlags();
                      return live.GetIdentFlags() == reference::ValidFlags(m) &&
                             SameMatrix(TransposeRot(m), reference::TransposeRot(m));
                  },
                  first),
              0)
        << first;
}

TEST(DecompositionReference, QuaternionConversionsMatchBitForBit) {
    std::string first;
    EXPECT_EQ(Mismatches(
                  [](const Matrix3& m) {
                      const Quat live(m), ref = reference::QuatOfMatrix(m);
                      return SameBits(&live, &ref, sizeof live);
                  },
                  first),
              0)
        << first;
    // The rotation of the orthogonalized matrix, taken without building it.
    first.clear();
    EXPECT_EQ(Mismatches(
                  [](const Matrix3& m) {
                      const Quat live = QuatOfOrthogonalized(m);
                      const Quat ref = reference::QuatOfMatrix(reference::Orthogonalized(m));
                      return SameBits(&live, &ref, sizeof live);
                  },
                  first),
              0)
        << first;
    // MakeMatrix into a fresh matrix and into one with a translation, kept or not.
    const Matrix3 withTrans = Rows({1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {1, -2, 3});
    for (const Quat& q : Quats())
        for (const Matrix3& start : {Matrix3(), withTrans})
            for (bool keep : {false, true}) {
                Matrix3 live = start, ref = start;
                q.MakeMatrix(live, keep);
                reference::MakeMatrix(q, ref, keep);
                EXPECT_TRUE(SameMatrix(live, ref)) << q.x << " " << q.y << " " << q.z << " " << q.w << " keep " << keep;
            }
}

// Products against the frozen scalar product: every pair of a stride through the table (not numbers, infinities,
// huge and tiny entries), and matrices made for the signs of zeros and denormals, each way round.
TEST(DecompositionReference, ProductsMatchBitForBit) {
    const float denormal = std::numeric_limits<float>::denorm_min() * 5.0f;
    std::vector<Matrix3> special = {
        Matrix3(),
        Rows({-0.0f, 1, 0}, {1, -0.0f, 0}, {0, 0, -0.0f}, {-0.0f, -0.0f, 0}),
        Rows({1, -0.0f, -0.0f}, {-0.0f, 1, -0.0f}, {-0.0f, -0.0f, 1}, {-0.0f, -0.0f, -0.0f}),
        Rows({denormal, 0, 0}, {0, -denormal, 0}, {0, 0, 1}, {denormal, 0, -denormal}),
        Rows({1e-20f, 1e-20f, 0}, {0, 1e-19f, 1e-20f}, {1, 0, 1e-25f}, {1e-30f, 0, 0}),
        Rows({3e38f, 3e38f, 0}, {-3e38f, 3e38f, 1}, {0, 0, 2}, {3e38f, 0, 0}),
    };
    Matrix3 flagged = RotateZMatrix(0.7f);  // flags other than the rows would give
    flagged.SetIdentFlags(MAT_IDENT);
    special.push_back(flagged);
    std::vector<Matrix3> all = special;
    for (std::size_t i = 0; i < Matrices().size(); i += 23) all.push_back(Matrices()[i]);
    int seen = 0;
    for (const Matrix3& a : all)
        for (const Matrix3& b : all) {
            ++seen;
            const bool finite = mathtest::FiniteMatrix(a) && mathtest::FiniteMatrix(b);
            auto same = [&](const Matrix3& x, const Matrix3& y) {
                return finite ? SameMatrix(x, y) : mathtest::SameUpToNaNPayloads(x, y);
            };
            const Matrix3 want = HeldProduct(a, b);
            ASSERT_TRUE(same(a * b, want)) << seen << "\n  a " << Bits(a) << "\n  b " << Bits(b) << "\n  live "
                                           << Bits(a * b) << "\n  ref  " << Bits(want);
            Matrix3 c = a;
            c *= b;
            ASSERT_TRUE(same(c, want)) << seen;
        }
    EXPECT_GT(seen, 10000);
}

// The comparison sees a product summed in another order: (a.x b0 + (a.y b1 + a.z b2)) differs from the reference on
// many pairs of random rotations with stretches.
TEST(DecompositionReference, ProductInAnotherOrderIsSeen) {
    auto regrouped = [](const Matrix3& a, const Matrix3& b) {
        Matrix3 r = reference::Product(a, b);
        for (int i = 0; i < 3; ++i) r[i] = b[0] * a[i].x + (b[1] * a[i].y + b[2] * a[i].z);
        return r;
    };
    int differ = 0, pairs = 0;
    for (std::size_t i = 30; i + 1 < 330; i += 2, ++pairs)
        differ += !SameMatrix(regrouped(Matrices()[i], Matrices()[i + 1]),
                              reference::Product(Matrices()[i], Matrices()[i + 1]));
    EXPECT_GT(differ, pairs / 4);
}

// Scales of every kind: unit, uniform, along the axes, negative, zero and negative zero, denormal, tiny, huge,
// infinite and not a number.
std::vector<Point3> Scales() {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min() * 3.0f;
    std::vector<Point3> scales = {{1, 1, 1},         {2, 2, 2},         {1, 2, 3},      {-1, 1, 1},
                                  {0, 1, 1},         {-0.0f, 1, 1},     {1, 1, -0.0f},  {1e-20f, 1, 5},
                                  {denormal, 1, 1},  {1, -denormal, 2}, {1e30f, 1, 1},  {inf, 1, 1},
                                  {1, 1, -inf},      {nan, 1, 1},       {1, nan, 1},    {nan, nan, nan},
                                  {1, 1, 1.0000001f}, {0.99999994f, 1, 1}};
    Rng rng(5);
    for (int i = 0; i < 20; ++i) scales.push_back(rng.Vec(-3, 3));
    return scales;
}

TEST(DecompositionReference, ScaleMatricesAndTheirFlagsMatchBitForBit) {
    // SetScale's and ScaleMatrix's flags are those ValidateFlags gives the diagonal; the table reaches every outcome
    // (unit, positive, neither), so a wrong one among them is seen.
    int unit = 0, positive = 0, neither = 0;
    for (const Point3& s : Scales()) {
        const Matrix3 ref = reference::ScaleMatrix(s);
        Matrix3 set(1);
        set.SetTrans(Point3(1, 2, 3));
        set.SetScale(s);
        EXPECT_TRUE(SameMatrix(ScaleMatrix(s), ref)) << s.x << " " << s.y << " " << s.z;
        EXPECT_TRUE(SameMatrix(set, ref)) << s.x << " " << s.y << " " << s.z;
        const DWORD f = ref.GetIdentFlags();
        unit += f == MAT_IDENT;
        positive += f == (POS_IDENT | ROT_IDENT);
        neither += f == POS_IDENT;
    }
    EXPECT_GT(unit, 0);
    EXPECT_GT(positive, 3);
    EXPECT_GT(neither, 8);
}

TEST(DecompositionReference, ScaleValueMatricesMatchBitForBit) {
    const std::vector<Quat> quats = Quats();
    std::vector<Quat> axes = {Quat(), Quat(0, 0, 0, -1)};
    for (std::size_t i = 0; i < quats.size(); i += 3) axes.push_back(quats[i]);
    for (const Point3& s : Scales())
        for (std::size_t i = 0; i < axes.size(); ++i) {
            const ScaleValue sv(s, axes[i]);
            const Matrix3& m = Matrices()[i % Matrices().size()];
            const Quat& q = axes[i];
            const bool finiteValue = std::isfinite(s.x) && std::isfinite(s.y) && std::isfinite(s.z) &&
                                     std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                                     std::isfinite(q.w);
            const bool finite = finiteValue && mathtest::FiniteMatrix(m);
            auto same = [](bool exact, const Matrix3& x, const Matrix3& y) {
                return exact ? SameMatrix(x, y) : mathtest::SameUpToNaNPayloads(x, y);
            };
            Matrix3 stretch = reference::ScaleMatrix(sv.s);
            if (!sv.q.IsIdentity()) {
                Matrix3 r;
                reference::MakeMatrix(sv.q, r);
                stretch = HeldProduct(HeldProduct(reference::TransposeRot(r), stretch), r);
            }
            EXPECT_TRUE(same(finiteValue, ScaleValueMatrix(sv), stretch)) << s.x << " " << s.y << " " << s.z << " axis " << i;
            Matrix3 live = m;
            ApplyScaling(live, sv);
            const Matrix3 ref = HeldProduct(stretch, m);
            EXPECT_TRUE(same(finite, live, ref)) << s.x << " " << s.y << " " << s.z << " axis " << i << "\n  live "
                                                 << Bits(live) << "\n  ref  " << Bits(ref);
        }
}

// The comparison is worth something only if it sees a fault: a decomposition of a matrix moved by a single float
// step in one entry must already be told apart from the reference on most of the table.
TEST(DecompositionReference, OneFloatStepIsSeen) {
    std::string first;
    const int bad = Mismatches(
        [](const Matrix3& m) {
            Matrix3 nudged = m;
            nudged[1][2] = std::nextafter(m[1][2], 10.0f);
            return SameParts(LiveDecomp(nudged), ReferenceDecomp(m));
        },
        first);
    EXPECT_GT(bad, static_cast<int>(Matrices().size()) / 2);
}

// The same for the stretch alone and the orthogonalized rotation: a float step in one entry of a matrix that is not
// already a rotation with row scales changes them.
TEST(DecompositionReference, OneFloatStepIsSeenInTheStretchAndTheOrthogonalizedRotation) {
    std::string first;
    const int stretch = Mismatches(
        [](const Matrix3& m) {
            Matrix3 nudged = m;
            nudged[1][2] = std::nextafter(m[1][2], 10.0f);
            ScaleValue live;
            decomp_stretch(nudged, live);
            const AffineParts ref = ReferenceDecomp(m);
            return SameBits(&live.s, &ref.k, sizeof ref.k) && SameBits(&live.q, &ref.u, sizeof ref.u);
        },
        first);
    EXPECT_GT(stretch, static_cast<int>(Matrices().size()) / 2);
    const int rotation = Mismatches(
        [](const Matrix3& m) {
            Matrix3 nudged = m;
            nudged[1][2] = std::nextafter(m[1][2], 10.0f);
            const Quat live = QuatOfOrthogonalized(nudged);
            const Quat ref = reference::QuatOfMatrix(reference::Orthogonalized(m));
            return SameBits(&live, &ref, sizeof live);
        },
        first);
    EXPECT_GT(rotation, static_cast<int>(Matrices().size()) / 4);
}
