// A fresh scene per test with mesh nodes, a top viewport with its driver, scene-file round trips and point and
// matrix checks: what the tests of viewport-picked helpers and shapes share. Set-up gives every test its own home
// folder; tear-down leaves no edit object, no undo and no deferred deletions behind.
#pragma once

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/node.h>
#include <orvane/polymesh.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <vector>

namespace meshscene {

// A grid of n x n quads of side cell in the XY plane (facing +Z) from the origin; face i at row i / n, column i % n.
MNMesh MakeGrid(int n, float cell = 10.0f);

class MeshSceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    IObjParam* ip() { return GetCOREObjParam(); }
    Interface* core() { return GetCOREInterface(); }

    // A node holding an editable-poly object with the mesh, at the position given.
    INode* MakeMeshNode(const MNMesh& mesh, const Point3& pos = Point3(), const MCHAR* name = nullptr);

    // Saves the scene, resets, loads it back; false (with a test failure) when a step failed. bytes: the first
    // save, again: a save of the loaded scene.
    bool RoundTrip(std::vector<std::uint8_t>* bytes = nullptr, std::vector<std::uint8_t>* again = nullptr);

    QTemporaryDir home;
};

// A top viewport (200 units across 400 pixels) with a driver to turn world points into window points.
struct TopView {
    TopView() : vpt(VIEW_TOP, 400, 400), drive(vpt) {}
    IPoint2 At(const Point3& world) { return drive.ToScreen(world); }
    ViewExp vpt;
    ViewportDriver drive;
};

inline ::testing::AssertionResult Near(const Point3& a, const Point3& b, float eps = 1e-4f)
{
    for (int c = 0; c < 3; ++c)
        if (!(std::fabs(a[c] - b[c]) <= eps))
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const Matrix3& a, const Matrix3& b, float eps = 1e-4f)
{
    for (int r = 0; r < 4; ++r)
        if (!Near(a[r], b[r], eps))
            return ::testing::AssertionFailure() << "row " << r << ": " << Near(a[r], b[r], eps).message();
    return ::testing::AssertionSuccess();
}

}  // namespace meshscene
