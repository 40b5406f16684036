// What the control-helper and dynamics tests share: a Qt application, a fresh scene per test, helper and mesh
// nodes, a top viewport with its driver, scene-file round trips and matrix checks.
#pragma once

#include "helpers/controlhelper.h"
#include "helpers/dynamics.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/modes.h>
#include <orvane/node.h>
#include <orvane/polymesh.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <memory>
#include <vector>

namespace chtest {

// A cube of side 2s about the origin, 6 quads facing outwards: 0 -Z, 1 +Z, 2 -Y, 3 +X, 4 +Y, 5 -X.
MNMesh MakeCube(float s = 10.0f);
// A grid of n x n unit quads in the XY plane (facing +Z), from (0, 0) to (n * cell, n * cell); face i is at row
// i / n, column i % n.
MNMesh MakeGrid(int n, float cell = 10.0f);

class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    IObjParam* ip() { return GetCOREObjParam(); }
    Interface* core() { return GetCOREInterface(); }

    // A new control helper on a new node (the node's name when given).
    ControlHelper* MakeHelper(INode** node = nullptr, const MCHAR* name = nullptr);
    // A node holding an editable-poly object with the mesh, at the position given.
    INode* MakeMeshNode(const MNMesh& mesh, const Point3& pos = Point3(), const MCHAR* name = nullptr);
    // A node with a point helper.
    INode* MakePointNode(const MCHAR* name, const Point3& pos = Point3());
    // Sets the selector node of a helper and makes its selector active.
    void UseSelector(ControlHelper* h, INode* meshNode, bool active = true);

    // Saves the scene, resets, loads it back; false when either step failed. bytes gets the first save.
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

}  // namespace chtest
