// What the multi-target constraint tests share: a fresh scene per test, point-helper nodes, nodes carrying
// a constraint, and matrix comparisons.
#pragma once

#include "matrix_checks.h"

#include "controllers/parentconstraint.h"
#include "controllers/scaleconstraint.h"
#include "controllers/transformconstraint.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/math.h>
#include <orvane/node.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace constest {

class MultiTargetTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Saves the scene, resets it, loads the bytes back (asserting both steps) and answers the bytes.
    std::vector<std::uint8_t> SaveAndReload();

    Interface* ip = nullptr;
};

// A point helper under the scene root (or under parent) with the given world matrix.
INode* MakeNode(const MCHAR* name, const Matrix3& tm = Matrix3(), INode* parent = nullptr);
INode* MakeNodeAt(const MCHAR* name, const Point3& pos, INode* parent = nullptr);

// A node whose transform controller is a new constraint of class C (it takes over the previous controller on
// assignment).
template <class C>
C* Constrain(INode* node)
{
    auto* c = new C(FALSE);
    EXPECT_TRUE(node->SetTMController(c));
    return c;
}

// A node carrying a scale constraint: its transform controller's scale controller is replaced.
ScaleConstraint* ConstrainScale(INode* node);

Matrix3 Scaled(const Point3& s, const Point3& pos = Point3(0.0f, 0.0f, 0.0f));
Point3 RowLengths(const Matrix3& m);

using matrixcheck::AllFinite;
using matrixcheck::MatrixNear;
using matrixcheck::PointNear;

}  // namespace constest
