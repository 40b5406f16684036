/*
 * Builds and poses a three-node marked chain for the animation manager tests. A typical path makes
 * the rig, keys it, takes world matrices, clears or changes the nodes and compares the matrices
 * within a tolerance. The helpers work on the current scene, so the fixture's set-up has to run
 * first.
 */
#include "animationmanager_fixture.h"

#include "nodehelpers.h"

#include <orvane/clipboard.h>

namespace amtest {

void AnimTest::SetUp()
{
    layertest::SceneTest::SetUp();
    OrvaneSDK::ClipboardClear();
    // Put back to zero before each test, so an offset one test sets does not shift the next one's
    // import.
    Veltrik::SetImportStartOffset(0);
}

void AnimTest::TearDown()
{
    OrvaneSDK::ClipboardClear();
    layertest::SceneTest::TearDown();
}

AnimationManagerMod* AddMod(INode* node, const MCHAR* tags, bool root)
{
    auto* mod = new AnimationManagerMod(FALSE);
    AddModifierToNode(node, mod);
    mod->pblock->SetValue(am_tags, 0, tags);
    mod->pblock->SetValue(am_root, 0, root ? TRUE : FALSE);
    return mod;
}

Rig MakeRig(const std::wstring& prefix)
{
    Rig r;
    r.root = rigtest::MakePointNode((prefix + L"Hips").c_str(), Point3(0, 0, 10));
    r.spine = rigtest::MakePointNode((prefix + L"Spine").c_str(), Point3(0, 0, 15));
    r.arm = rigtest::MakePointNode((prefix + L"Arm_L").c_str(), Point3(5, 0, 18));
    // TRUE keeps the world place while linking, so the arm stays at (5, 0, 18).
    r.root->AttachChild(r.spine, TRUE);
    r.spine->AttachChild(r.arm, TRUE);
    AddMod(r.root, L"torso", true);
    AddMod(r.spine, L"spine");
    AddMod(r.arm, L"arm_l");
    return r;
}

void KeyRig(const Rig& rig, std::initializer_list<int> frames)
{
    OrvaneSDK::AnimateScope on(true);
    int i = 0;
    for (int f : frames) {
        for (INode* n : {rig.root, rig.spine, rig.arm}) {
            Matrix3 tm = n->GetNodeTM(Frame(f));
            Matrix3 rot(1);
            // Angles and offsets follow the frame's position in the list, not its number: for {0,
            // 10}, frame 10 has i = 1 and gets 0.2 radians about Z, then 0.05 about X.
            rot.RotateZ(0.1f * float(i + 1));
            rot.RotateX(0.05f * float(i));
            rot.SetTrans(tm.GetTrans() + Point3(float(i), 0.5f * float(i), 0.0f));
            n->SetNodeTM(Frame(f), rot);
        }
        ++i;
    }
}

void Select(std::initializer_list<INode*> nodes)
{
    Interface* ip = GetCOREInterface();
    // An empty list therefore leaves nothing selected.
    ip->ClearNodeSelection(FALSE);
    for (INode* n : nodes)
        ip->SelectNode(n, FALSE);
}

std::vector<Matrix3> WorldTMs(const std::vector<INode*>& nodes, TimeValue t)
{
    std::vector<Matrix3> out;
    for (INode* n : nodes)
        out.push_back(n->GetNodeTM(t));
    return out;
}

void ExpectSameTMs(const std::vector<Matrix3>& a, const std::vector<Matrix3>& b, float tol)
{
    // Stops only this function on a size mismatch, before b is indexed; the calling test runs on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(rigtest::MatrixNear(a[i], b[i], tol)) << "node " << i;
}

void ClearRig(const std::vector<INode*>& nodes)
{
    OrvaneSDK::AnimateScope off(false);
    // List parents before children, since moving a parent later carries its children off the
    // origin.
    for (INode* n : nodes) {
        Veltrik::ClearAnimationRecursive(n);
        n->SetNodeTM(0, Matrix3(1));
    }
}

}  // namespace amtest
