/*
 * Sets up and clears the state that pose kit tests run in, and makes the scene pieces they work
 * on. SetUp and TearDown both reset the globals that would outlive a test: active kit, dialog
 * runner and animate mode. MakeChain keys three nodes, Disturb pushes them off those transforms,
 * and WorldTMs with ExpectSameTMs compares snapshots taken before and after.
 */
#include "posekit_fixture.h"

#include "poses/posekitdialogs.h"

#include <orvane/hostui.h>
#include <orvane/modes.h>

#include <QApplication>

namespace posetest {

void PoseKitTest::SetUp()
{
    rigtest::SceneTest::SetUp();
    // The home folder is the test's own temporary directory, so what the kit writes below it goes
    // away with the fixture.
    GetCOREInterface()->SetHomeDir(WStr(home.path().toStdWString()));
    ip->SetTime(0, FALSE);
    AnimateOff();
    SetActivePoseKit(nullptr);
    poseKitDialogRunner = nullptr;
}

void PoseKitTest::TearDown()
{
    // The dialog goes before the active kit is cleared and the scene is torn down, so it is not
    // left showing a kit that is gone.
    if (QPoseKitManagerDlg* dlg = GetPoseKitManagerDlg())
        delete dlg;
    poseKitDialogRunner = nullptr;
    SetActivePoseKit(nullptr);
    AnimateOff();
    rigtest::SceneTest::TearDown();
}

PoseKit* PoseKitTest::MakeKit(INode** node, const MCHAR* name)
{
    auto* kit = new PoseKit(FALSE);
    INode* n = GetCOREInterface()->CreateObjectNode(kit);
    if (name)
        n->SetName(name);
    if (node)
        *node = n;
    return kit;
}

Chain PoseKitTest::MakeChain(const std::wstring& prefix)
{
    Chain c;
    c.root = rigtest::MakePointNode((prefix + L"Root").c_str(), Point3(0, 0, 10));
    c.mid = rigtest::MakePointNode((prefix + L"Mid").c_str(), Point3(10, 0, 10));
    c.tip = rigtest::MakePointNode((prefix + L"Tip").c_str(), Point3(20, 0, 10));
    c.root->AttachChild(c.mid, TRUE);
    c.mid->AttachChild(c.tip, TRUE);
    // With animate on, each SetNodeTM below sets a key at its own time. All() lists parents first,
    // so a child is read and set after its parent has moved. The turn is 0.2 radians at frame 0
    // and 0.2 + 1.0 = 1.2 at frame 10, with a shift of 5 along X.
    OrvaneSDK::AnimateScope on(true);
    for (int f : {0, 10}) {
        const TimeValue t = f * GetTicksPerFrame();
        for (INode* n : c.All()) {
            Matrix3 tm = n->GetNodeTM(t);
            Matrix3 rot(1);
            rot.RotateZ(0.2f + 0.1f * float(f));
            rot.SetTrans(tm.GetTrans() + Point3(0.5f * float(f), 0.0f, 0.0f));
            n->SetNodeTM(t, rot);
        }
    }
    return c;
}

void PoseKitTest::Select(const std::vector<INode*>& nodes)
{
    ip->ClearNodeSelection(FALSE);
    for (INode* n : nodes)
        ip->SelectNode(n, FALSE);
}

void PoseKitTest::Disturb(const Chain& c)
{
    OrvaneSDK::HoldSuspend suspend;
    OrvaneSDK::AnimateScope off(false);
    for (INode* n : c.All()) {
        Matrix3 tm = n->GetNodeTM(ip->GetTime());
        tm.RotateX(0.7f);
        tm.Translate(Point3(3.0f, -4.0f, 5.0f));
        n->SetNodeTM(ip->GetTime(), tm);
    }
}

std::vector<Matrix3> PoseKitTest::WorldTMs(const std::vector<INode*>& nodes, TimeValue t)
{
    std::vector<Matrix3> out;
    for (INode* n : nodes)
        out.push_back(n->GetNodeTM(t));
    return out;
}

void PoseKitTest::ExpectSameTMs(const std::vector<Matrix3>& a, const std::vector<Matrix3>& b, float tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_TRUE(rigtest::MatrixNear(a[i], b[i], tol)) << "node " << i;
}

Pose* PoseKitTest::AddPlainPose(PoseKit* kit, const wchar_t* name, Color color, std::vector<BYTE> thumb,
                                std::vector<BYTE> buffer)
{
    auto* p = new Pose;
    p->name = name;
    p->color = color;
    p->thumbnail = std::move(thumb);
    p->buffer = std::move(buffer);
    // The table holds the pointer, so the pose returned is the kit's own object and not a copy.
    kit->poses.Append(1, &p);
    return p;
}

std::wstring PoseKitTest::TempPath(const wchar_t* name) const
{
    return home.path().toStdWString() + L"/" + name;
}

}  // namespace posetest
