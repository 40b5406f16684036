/*
 * Builds IK chains for the tests: nodes are placed in world space, then handed to the chain
 * through its parameter block, joints before goal and target.
 */
#include "ikfk_fixture.h"

#include <orvane/node.h>

namespace ikfktest {

INode* ChainTest::MakeNode(const Point3& pos, INode* parent)
{
    INode* n = GetCOREInterface()->CreateObjectNode(nullptr);
    if (parent)
        parent->AttachChild(n, 0);
    // Set after linking, so pos is a world position whatever the parent's transform.
    n->SetNodeTM(0, TransMatrix(pos));
    return n;
}

Chain ChainTest::MakeChain(const std::vector<Point3>& positions, bool withTarget, bool linked)
{
    Chain c;
    INode* parent = nullptr;
    for (const Point3& p : positions) {
        parent = MakeNode(p, linked ? parent : nullptr);
        c.joints.push_back(parent);
    }
    c.chainNode = MakeNode(Point3());
    c.chain = new IKFKChain(FALSE);
    c.chainNode->SetTMController(c.chain);
    // back() on an empty vector is undefined, so without positions the goal stands at the origin.
    c.goal = MakeNode(positions.empty() ? Point3() : positions.back());
    IParamBlock2* pb = c.chain->pblock;
    // Sized first, so each indexed SetValue has its entry.
    pb->SetCount(IKFKChain::ik_joints, static_cast<int>(c.joints.size()));
    for (size_t i = 0; i < c.joints.size(); ++i)
        pb->SetValue(IKFKChain::ik_joints, 0, c.joints[i], static_cast<int>(i));
    pb->SetValue(IKFKChain::ik_goal, 0, c.goal);
    if (withTarget) {
        c.target = MakeNode(Point3(0.0f, 10.0f, 0.0f));
        pb->SetValue(IKFKChain::ik_target, 0, c.target);
    }
    return c;
}

Point3 ChainTest::JointPos(const Chain& c, int i, TimeValue t) { return c.joints[i]->GetNodeTM(t).GetTrans(); }

void ChainTest::MoveGoal(const Chain& c, const Point3& pos, TimeValue t)
{
    // Read at t first, so the goal keeps its rotation and scale.
    Matrix3 m = c.goal->GetNodeTM(t);
    m.SetTrans(pos);
    c.goal->SetNodeTM(t, m);
}

}  // namespace ikfktest
