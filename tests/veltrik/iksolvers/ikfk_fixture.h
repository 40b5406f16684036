// Shared set-up of the IK/FK tests: a fresh scene per test (rig_fixture's SceneTest) and chains built from plain
// nodes: joints linked one under the other, a chain node, a goal and, when asked, a target.
#pragma once

#include "rig_fixture.h"

#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkcontrol.h"
#include "iksolvers/ikfklink.h"

#include <vector>

namespace ikfktest {

struct Chain {
    IKFKChain* chain = nullptr;
    INode* chainNode = nullptr;
    INode* goal = nullptr;
    INode* target = nullptr;
    std::vector<INode*> joints;
};

class ChainTest : public rigtest::SceneTest {
protected:
    // A node without object at world position pos (under parent when given).
    INode* MakeNode(const Point3& pos, INode* parent = nullptr);
    // Joints at the given world positions, each a child of the one before; the chain gets them, a goal at the last
    // joint and, with withTarget, a target (use_target stays on). The goal is not matched.
    Chain MakeChain(const std::vector<Point3>& positions, bool withTarget = false, bool linked = true);
    // World position of joint i at t.
    Point3 JointPos(const Chain& c, int i, TimeValue t = 0);
    // Moves the goal to a world position at t.
    void MoveGoal(const Chain& c, const Point3& pos, TimeValue t = 0);
};

}  // namespace ikfktest
