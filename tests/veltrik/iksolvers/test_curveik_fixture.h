// Shared set-up of the curve IK tests: a fresh scene per test (rig_fixture's SceneTest) and chains built from plain
// nodes: point nodes at given positions, joints (unlinked, each getting a CurveIKControl) and a chain node.
#pragma once

#include "rig_fixture.h"

#include "iksolvers/curveikchain.h"
#include "iksolvers/curveikcontrol.h"

#include <orvane/node.h>

#include <cmath>
#include <vector>

namespace curveiktest {

struct Curve {
    CurveIKChain* chain = nullptr;
    INode* chainNode = nullptr;
    std::vector<INode*> points;
    std::vector<INode*> joints;
};

class CurveTest : public rigtest::SceneTest {
protected:
    INode* MakeNode(const Point3& pos, INode* parent = nullptr)
    {
        INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
        if (parent)
            parent->AttachChild(n, 0);
        n->SetNodeTM(0, TransMatrix(pos));
        return n;
    }

    // Points of one type at the given positions (no tangent nodes) and `joints` joints whose controls' percents run
    // evenly from 0 to 1 (all at 0 with evenPercents off).
    Curve MakeCurve(const std::vector<Point3>& points, int joints, int type = kCorner, bool evenPercents = true)
    {
        Curve c;
        c.chainNode = MakeNode(Point3());
        c.chain = new CurveIKChain(FALSE);
        c.chainNode->SetTMController(c.chain);
        for (const Point3& p : points) {
            INode* n = MakeNode(p);
            c.points.push_back(n);
            c.chain->AddPoint(n, type, nullptr, nullptr, 0.0f, 1.0f, true);
        }
        for (int j = 0; j < joints; ++j)
            c.joints.push_back(MakeNode(Point3(0.0f, 0.0f, 50.0f + j)));
        SetJoints(c, c.joints);
        if (evenPercents)
            for (int j = 0; j < joints; ++j)
                SetPercent(c, j, joints > 1 ? static_cast<float>(j) / static_cast<float>(joints - 1) : 0.0f);
        return c;
    }

    void SetJoints(Curve& c, const std::vector<INode*>& nodes)
    {
        IParamBlock2* pb = c.chain->pblock;
        pb->SetCount(CurveIKChain::ci_joints, static_cast<int>(nodes.size()));
        for (size_t i = 0; i < nodes.size(); ++i)
            pb->SetValue(CurveIKChain::ci_joints, 0, nodes[i], static_cast<int>(i));
    }

    void SetPercent(const Curve& c, int j, float p)
    {
        CurveIKControl* control = GetCurveIKControlOfNode(c.joints[static_cast<size_t>(j)]);
        ASSERT_NE(control, nullptr);
        control->pblock->SetValue(CurveIKControl::cc_percent, 0, p);
    }

    Point3 JointPos(const Curve& c, int j, TimeValue t = 0)
    {
        return c.joints[static_cast<size_t>(j)]->GetNodeTM(t).GetTrans();
    }

    static bool Finite(const Matrix3& m)
    {
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
                if (!std::isfinite(m.GetRow(r)[k]))
                    return false;
        return true;
    }
};

}  // namespace curveiktest
