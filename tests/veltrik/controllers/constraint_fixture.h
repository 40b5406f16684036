// Shared pieces of the single-target constraint tests: a fresh scene per test, point nodes, matrix comparisons, a
// scene round trip.
#pragma once

#include "matrix_checks.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/math.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace singletest {

// A fresh scene (undo buffer, modes, selection, dialogs) before and after each test.
class ConstraintTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Interface* ip = nullptr;
};

// A point helper node under the scene root at pos.
INode* MakePointNode(const MCHAR* name, const Point3& pos = Point3(0.0f, 0.0f, 0.0f));
// A point helper named name at parent's position, linked below parent (keeping its place).
INode* MakeChildPointNode(INode* parent, const MCHAR* name);
// Sets a node's world transform at time 0.
void PlaceNode(INode* node, const Matrix3& tm);
Matrix3 TransMatrixAt(const Point3& p);

// The controller evaluated relative to parent at t.
Matrix3 EvaluateTM(Control* c, const Matrix3& parent, TimeValue t = 0);

using matrixcheck::MatrixNear;
using matrixcheck::PointNear;
using matrixcheck::QuatNear;

// Saves the scene, resets it, loads the bytes back and checks that saving again gives the same bytes.
void RoundTrip(Interface* ip);

}  // namespace singletest
