// What the morph modifier tests share on top of the fresh scene of rig_fixture.h: mesh nodes with modifiers, the
// points a node's pipeline gives, and scene-file round trips.
#pragma once

#include "modifiers/correctivemorph.h"
#include "modifiers/mirrormorph.h"
#include "rig_fixture.h"

#include <orvane/core.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/polymesh.h>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace morphtest {

// A mesh of the points given (one polygon over the first three when there are at least three, so it is a mesh).
MNMesh MeshOf(const std::vector<Point3>& pts);

class Fixture : public rigtest::SceneTest {
protected:
    void TearDown() override;

    Interface* core() { return GetCOREInterface(); }
    IObjParam* ip() { return GetCOREObjParam(); }

    INode* MakeMeshNode(const std::vector<Point3>& pts, const MCHAR* name = nullptr);
    // Puts the modifier on top of the node's stack (making the derived object when the node has none).
    void AddModifier(INode* node, Modifier* mod);
    // The points of the node's pipeline result at t.
    std::vector<Point3> Points(INode* node, TimeValue t = 0);
    // The editable-poly object at the bottom of the node's pipeline.
    PolyObject* Base(INode* node);

    // Saves the scene, resets, loads it back; false when either step failed.
    bool RoundTrip(std::vector<std::uint8_t>* bytes = nullptr, std::vector<std::uint8_t>* again = nullptr);

    QTemporaryDir home;  // for files a test writes
};

inline ::testing::AssertionResult Near(const Point3& a, const Point3& b, float eps = 1e-5f)
{
    for (int c = 0; c < 3; ++c)
        if (!(std::fabs(a[c] - b[c]) <= eps))
            return ::testing::AssertionFailure()
                   << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", " << b.y << ", " << b.z << ")";
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const std::vector<Point3>& a, const std::vector<Point3>& b, float eps = 1e-5f)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " points vs " << b.size();
    for (size_t i = 0; i < a.size(); ++i)
        if (!Near(a[i], b[i], eps))
            return ::testing::AssertionFailure() << "point " << i << ": " << Near(a[i], b[i], eps).message();
    return ::testing::AssertionSuccess();
}

}  // namespace morphtest
