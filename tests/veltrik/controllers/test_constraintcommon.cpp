// The weighted blend of the multi-target constraints: the shortcut for rotations with a scale and the remembered
// full decompositions give the blend of the full decomposition, and a target without stretch axes adds none.
#include "controllers/constraintcommon.h"

#include "maths.h"

#include <orvane/decomp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

using Veltrik::Constraints::TMBlend;

namespace {

::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float tol)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!(std::fabs(a.GetRow(r)[c] - b.GetRow(r)[c]) <= tol))
                return ::testing::AssertionFailure() << "row " << r << " column " << c << ": " << a.GetRow(r)[c]
                                                     << " vs " << b.GetRow(r)[c];
    return ::testing::AssertionSuccess();
}

Matrix3 Result(const TMBlend& b)
{
    Matrix3 m;
    ComposeTM(b.AveragePosition(), Veltrik::Constraints::ClosestToIdentity(b.rotation),
              ScaleValue(b.AverageScale(), b.stretch), m);
    return m;
}

// A random target: a rotation with distinct scale factors, then sheared or mirrored as asked, then moved.
Matrix3 RandomTarget(std::mt19937& rng, bool shear, bool mirror)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), factor(0.5f, 3.0f);
    const Quat q = QFromAngAxis(3.0f * unit(rng), Normalize(Point3(unit(rng), unit(rng), 1.5f)));
    const float k0 = factor(rng);
    Matrix3 m = ScaleMatrix(Point3(k0, k0 + 0.7f, k0 + 1.6f));
    if (shear)
        m.SetRow(1, m.GetRow(1) + Point3(0.5f * unit(rng), 0.0f, 0.4f));
    if (mirror)
        m.SetRow(2, -m.GetRow(2));
    m = m * RotateMatrix(q);
    m.SetTrans(Point3(5.0f * unit(rng), 5.0f * unit(rng), 5.0f * unit(rng)));
    return m;
}

}  // namespace

TEST(TMBlend, BlendsAsTheFullDecompositionDoes)
{
    // Pairs and triples of targets of every kind, blended through Add and through the full decomposition's parts.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> weight(5.0f, 100.0f);
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE("blend #" + std::to_string(i));
        const int n = 2 + i % 2;
        TMBlend fast, full;
        for (int k = 0; k < n; ++k) {
            const Matrix3 m = RandomTarget(rng, (i + k) % 3 == 1, (i + k) % 4 == 2);
            const float w = weight(rng);
            fast.Add(m, w);
            Point3 p;
            Quat q;
            ScaleValue s;
            DecomposeTM(m, p, q, s);
            full.AddParts(p, q, s, w);
        }
        EXPECT_TRUE(Near(Result(fast), Result(full), 2e-4f));
    }
}

TEST(TMBlend, RemembersFullDecompositionsByValueOnly)
{
    // More distinct sheared targets than the memo holds, read in several passes: every answer is the full
    // decomposition of that very matrix.
    std::mt19937 rng(5);
    std::vector<Matrix3> targets;
    for (int i = 0; i < 300; ++i)
        targets.push_back(RandomTarget(rng, true, i % 2 == 0));
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < targets.size(); i += 1 + pass) {
            TMBlend fast, full;
            fast.Add(targets[i], 1.0f);
            Point3 p;
            Quat q;
            ScaleValue s;
            DecomposeTM(targets[i], p, q, s);
            full.AddParts(p, q, s, 1.0f);
            EXPECT_EQ(fast.AveragePosition(), full.AveragePosition());
            EXPECT_EQ(fast.AverageScale(), full.AverageScale());
            EXPECT_EQ(fast.rotation, full.rotation);
            EXPECT_EQ(fast.stretch, full.stretch);
        }
    }
}

TEST(TMBlend, ATargetWithEqualScaleFactorsAddsNoStretchAxes)
{
    // A turned target (no stretch) blended with a stretched one: the stretch stays along the stretched target's
    // axes, whatever rounding the turned target's matrix carries.
    const Matrix3 stretched = ScaleMatrix(Point3(1.0f, 2.0f, 0.5f));
    for (float angle : {0.3f, 1.1f, 2.5f}) {
        Matrix3 turned = RotateMatrix(QFromAngAxis(angle, Normalize(Point3(0.2f, 0.5f, 1.0f))));
        turned = turned * RotateXMatrix(0.37f) * RotateYMatrix(-0.21f);
        for (const Matrix3& m : {turned, ScaleMatrix(Point3(2.0f, 2.0f, 2.0f)) * turned}) {
            TMBlend blend;
            blend.Add(m, 30.0f);
            blend.Add(stretched, 90.0f);
            EXPECT_TRUE(blend.stretch.IsIdentity()) << angle;
        }
        // A mirrored target with equal factors goes through the full decomposition and adds none either.
        TMBlend mirrored;
        mirrored.Add(ScaleMatrix(Point3(1.0f, 1.0f, -1.0f)) * turned, 30.0f);
        mirrored.Add(stretched, 90.0f);
        EXPECT_TRUE(mirrored.stretch.IsIdentity()) << angle;
    }
}
