// FK/IK snapping from the limb attribute (the pose and the picture stay, the blend flips, one undo step), the link
// table's operations (named targets, world, names shown, deletion, a retime that re-sorts the entries and the row
// that follows its entry, an interactive retime cancelled), picking refused for a loop, and the link attribute's
// parameters through a scene file.
#include "rigsystem_fixture.h"

#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfklink.h"
#include "nodehelpers.h"
#include "rig/body/limbswitch.h"

#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/modifier.h>
#include <orvane/render.h>
#include <orvane/viewport.h>

#include <QImage>

using namespace rigsys;
using namespace Veltrik::RigBuilders;

namespace {

class LimbSwitch : public Fixture {
protected:
    INode* Find(const std::wstring& name) { return core()->GetINodeByName(name.c_str()); }
    void BuildLegs()
    {
        RigSystem* rig = MakeRig();
        rig->SetType(RigType_Legs);
        rig->pblock->SetValue(rig_side, 0, 0);
        ASSERT_TRUE(rig->CreateRig());
    }
    std::vector<Matrix3> JointTMs(IKFKChain* chain)
    {
        std::vector<Matrix3> out;
        for (int i = 0; i < chain->NumJoints(); ++i)
            out.push_back(chain->GetJoint(i)->GetNodeTM(core()->GetTime()));
        return out;
    }
    static void ExpectSame(const std::vector<Matrix3>& a, const std::vector<Matrix3>& b)
    {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            for (int r = 0; r < 4; ++r)
                EXPECT_TRUE(Near(a[i].GetRow(r), b[i].GetRow(r), 2e-3f)) << "joint " << i << " row " << r;
    }
    static int Differing(const QImage& a, const QImage& b)
    {
        if (a.size() != b.size())
            return -1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                if (a.pixel(x, y) != b.pixel(x, y))
                    ++n;
        return n;
    }
};

TEST_F(LimbSwitch, SnapBothWaysKeepsThePoseAndThePicture)
{
    BuildLegs();
    INode* sw = Find(L"Rig_r_ikfk_leg");
    ASSERT_NE(sw, nullptr);
    LimbAttrib* limb = FindAttrib<LimbAttrib>(sw);
    ASSERT_NE(limb, nullptr);
    auto* chain = dynamic_cast<IKFKChain*>(limb->GetIKFKChain());
    ASSERT_NE(chain, nullptr);

    // An IK pose at frame 10 that differs from the FK one: the foot goal raised and pulled forward.
    core()->SetTime(10 * GetTicksPerFrame());
    const TimeValue t = core()->GetTime();
    limb->pblock->SetValue(la_ikfk_blend, t, 1.0f);
    INode* foot = Find(L"Rig_r_ik_foot");
    ASSERT_NE(foot, nullptr);
    Matrix3 tm = foot->GetNodeTM(t);
    tm.SetTrans(tm.GetTrans() + Point3(0.0f, -8.0f, 12.0f));
    foot->SetNodeTM(t, tm);

    ViewExp vpt(VIEW_LEFT, 240, 240);
    OrvaneSDK::InstallSceneHooks(vpt);
    auto render = [&] { return RedrawViewport(vpt, [](ViewExp& v) { OrvaneSDK::DisplayScene(v, 10 * GetTicksPerFrame()); }); };
    render();
    vpt.ZoomExtentsRecording();
    const std::vector<Matrix3> ikPose = JointTMs(chain);
    const QImage before = render();
    // The FK controls alone pose the leg elsewhere (so the snap below has something to match).
    limb->pblock->SetValue(la_ikfk_blend, t, 0.0f);
    const std::vector<Matrix3> fkPose = JointTMs(chain);
    EXPECT_GT(Length(fkPose.back().GetTrans() - ikPose.back().GetTrans()), 1.0f);
    limb->pblock->SetValue(la_ikfk_blend, t, 1.0f);
    ExpectSame(ikPose, JointTMs(chain));

    const int undoBefore = theHold.NumUndoEntries();
    SwitchToFK(limb);
    EXPECT_FLOAT_EQ(limb->pblock->GetFloat(la_ikfk_blend, t), 0.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), undoBefore + 1);
    ExpectSame(ikPose, JointTMs(chain));
    // The joints are where they were; only the helpers' display may follow the blend, so the joints' picture is
    // compared by counting changed pixels against a small share of the image.
    const QImage fk = render();
    EXPECT_LT(Differing(before, fk), before.width() * before.height() / 50);

    // Back to IK: the goal takes the FK pose's end, the joints stay again.
    SwitchToIK(limb);
    EXPECT_FLOAT_EQ(limb->pblock->GetFloat(la_ikfk_blend, t), 1.0f);
    ExpectSame(ikPose, JointTMs(chain));

    // One undo takes the IK switch back as a whole.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_FLOAT_EQ(limb->pblock->GetFloat(la_ikfk_blend, t), 0.0f);
    ExpectSame(ikPose, JointTMs(chain));

    // Auto match follows the check, one step; a limb without a chain makes no step for it.
    SetAutoIKFKMatch(limb, true);
    EXPECT_TRUE(chain->GetParamBlock(0)->GetInt(IKFKChain::ik_auto_ikfk_match, 0));
    auto* lone = new LimbAttrib(FALSE);
    const int n = theHold.NumUndoEntries();
    SetAutoIKFKMatch(lone, true);
    EXPECT_EQ(theHold.NumUndoEntries(), n);
    SwitchToFK(lone);
    EXPECT_FLOAT_EQ(lone->pblock->GetFloat(la_ikfk_blend, 0), 0.0f);
    lone->DeleteThis();
}

class LinkTable : public LimbSwitch {
protected:
    void SetUp() override
    {
        LimbSwitch::SetUp();
        BuildLegs();
        knee = Find(L"Rig_r_ik_knee");
        ASSERT_NE(knee, nullptr);
        link = FindAttrib<LinkAttrib>(knee);
        ASSERT_NE(link, nullptr);
        ctrl = FindLinkController(link);
        ASSERT_NE(ctrl, nullptr);
        a = Find(L"Rig_main");
        b = Find(L"Rig_r_ik_foot");
        SetLinks(link, knee, b, a, nullptr, nullptr, L"Foot", L"Main", L"", L"");
        while (ctrl->GetNumTargets() > 0)
            ctrl->DeleteTarget(0, TRUE);
    }
    void AddAt(int frame, int which)
    {
        core()->SetTime(frame * GetTicksPerFrame());
        if (which == 0)
            ASSERT_TRUE(AddWorldLinkTarget(link));
        else
            ASSERT_TRUE(AddNamedLinkTarget(link, which));
    }
    std::vector<std::pair<int, std::wstring>> Rows()
    {
        std::vector<std::pair<int, std::wstring>> out;
        for (const LinkTableRow& r : LinkTableRows(link))
            out.emplace_back(r.frame, r.target);
        return out;
    }
    INode* knee = nullptr;
    LinkAttrib* link = nullptr;
    IKFKLink* ctrl = nullptr;
    INode *a = nullptr, *b = nullptr;
};

TEST_F(LinkTable, NamedTargetsWorldAndWholeFrames)
{
    AddAt(0, 1);
    AddAt(10, 0);
    core()->SetTime(20 * GetTicksPerFrame() + GetTicksPerFrame() / 2);
    ASSERT_TRUE(AddNamedLinkTarget(link, 2));
    // An empty slot adds nothing.
    EXPECT_FALSE(AddNamedLinkTarget(link, 3));
    using R = std::vector<std::pair<int, std::wstring>>;
    EXPECT_EQ(Rows(), (R{{0, L"Foot"}, {10, L"World"}, {20, L"Main"}}));

    // Delete needs a row in range.
    link->selectedRow = -1;
    EXPECT_FALSE(DeleteSelectedLink(link));
    link->selectedRow = 1;
    const int steps = theHold.NumUndoEntries();
    EXPECT_TRUE(DeleteSelectedLink(link));
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    EXPECT_EQ(Rows(), (R{{0, L"Foot"}, {20, L"Main"}}));
}

// Retiming re-sorts the entries; the row follows the retimed entry so that a second retime moves it again and
// leaves the others where they were.
TEST_F(LinkTable, RetimeFollowsTheEntry)
{
    AddAt(0, 1);
    AddAt(10, 0);
    AddAt(20, 2);
    using R = std::vector<std::pair<int, std::wstring>>;
    link->selectedRow = 0;
    ASSERT_TRUE(RetimeSelectedLink(link, 15));
    EXPECT_EQ(Rows(), (R{{10, L"World"}, {15, L"Foot"}, {20, L"Main"}}));
    EXPECT_EQ(link->selectedRow, 1);
    ASSERT_TRUE(RetimeSelectedLink(link, 30));
    EXPECT_EQ(Rows(), (R{{10, L"World"}, {20, L"Main"}, {30, L"Foot"}}));
    EXPECT_EQ(link->selectedRow, 2);

    // An interactive retime: value changes land in one step; a cancel puts the start back.
    BeginLinkRetime(link);
    ASSERT_TRUE(LinkRetimeOpen());
    RetimeSelectedLink(link, 5);
    RetimeSelectedLink(link, 4);
    EndLinkRetime(link, true, 4);
    EXPECT_FALSE(LinkRetimeOpen());
    EXPECT_EQ(Rows(), (R{{10, L"World"}, {20, L"Main"}, {30, L"Foot"}}));
    BeginLinkRetime(link);
    RetimeSelectedLink(link, 5);
    const int steps = theHold.NumUndoEntries();
    EndLinkRetime(link, false, 5);
    EXPECT_EQ(theHold.NumUndoEntries(), steps + 1);
    EXPECT_EQ(Rows(), (R{{5, L"Foot"}, {10, L"World"}, {20, L"Main"}}));
    EXPECT_EQ(link->selectedRow, 0);
}

// A drag of the start frame is one change: the entries it passes stay where they are, and only where the dragged
// entry ends on another's frame does that one go a frame earlier, as a typed frame leaves them. The row follows the
// dragged entry; the drag's undo gives the table back, its redo and a scene file the dragged one.
TEST_F(LinkTable, ADragPastAnotherEntryLeavesItInPlace)
{
    using R = std::vector<std::pair<int, std::wstring>>;
    const R start{{0, L"World"}, {10, L"Foot"}, {20, L"Main"}};
    struct Case {
        const char* what;
        int row;                  // the dragged entry
        std::vector<int> frames;  // the spin box's values, one at a time
        R want;
        int wantRow;
    };
    auto run = [](int from, int to) {
        std::vector<int> v;
        for (int f = from; f != to; f += from < to ? 1 : -1)
            v.push_back(f);
        v.push_back(to);
        return v;
    };
    std::vector<int> there = run(19, 5), back = run(6, 20);
    there.insert(there.end(), back.begin(), back.end());
    const Case cases[] = {
        {"down past the one below", 2, run(19, 5), {{0, L"World"}, {5, L"Main"}, {10, L"Foot"}}, 1},
        {"up past the one above", 0, run(1, 15), {{10, L"Foot"}, {15, L"World"}, {20, L"Main"}}, 1},
        {"down onto the one below", 2, run(19, 10), {{0, L"World"}, {9, L"Foot"}, {10, L"Main"}}, 2},
        {"past it and back", 2, there, start, 2},
        {"down past two", 2, run(19, -3), {{-3, L"Main"}, {0, L"World"}, {10, L"Foot"}}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            while (ctrl->GetNumTargets() > 0)
                ctrl->DeleteTarget(0, FALSE);
            ctrl->AddTarget(nullptr, 0, FALSE);
            ctrl->AddTarget(b, 10, FALSE);
            ctrl->AddTarget(a, 20, FALSE);
        }
        ASSERT_EQ(Rows(), start);
        theHold.ClearUndoBuffer();
        link->selectedRow = k.row;
        BeginLinkRetime(link);
        for (int f : k.frames)
            RetimeSelectedLink(link, f);
        EndLinkRetime(link, false, k.frames.back());
        EXPECT_EQ(Rows(), k.want);
        EXPECT_EQ(link->selectedRow, k.wantRow);
        EXPECT_EQ(theHold.NumUndoEntries(), 1);
        // An entry added outside undo meanwhile stays through the drag's undo and redo.
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            ctrl->AddTarget(nullptr, 30, FALSE);
        }
        auto withLater = [](R r) {
            r.emplace_back(30, L"World");
            return r;
        };
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(Rows(), withLater(start));
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(Rows(), withLater(k.want));
    }
    // The last table read back from a scene file.
    ASSERT_TRUE(RoundTrip());
    link = FindAttrib<LinkAttrib>(Find(L"Rig_r_ik_knee"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(Rows(), (R{{-3, L"Main"}, {0, L"World"}, {10, L"Foot"}, {30, L"World"}}));
}

TEST_F(LinkTable, PickingRefusesALoopAndFindsLinksThroughMatrixControllers)
{
    PickLinkNode& pick = PickLinkNode::Instance();
    pick.owner = link;
    // The knee itself depends on its own link: refused, nothing added.
    EXPECT_FALSE(pick.Filter(knee));
    EXPECT_FALSE(pick.AddPicked(knee));
    EXPECT_EQ(ctrl->GetNumTargets(), 0);
    EXPECT_TRUE(pick.Filter(a));
    EXPECT_TRUE(pick.AddPicked(a));
    EXPECT_EQ(ctrl->GetNumTargets(), 1);
    pick.owner = nullptr;
    EXPECT_FALSE(pick.Filter(a));

    EXPECT_EQ(FindIKFKLink(nullptr), nullptr);
    EXPECT_EQ(FindIKFKLink(knee->GetTMController()), ctrl);
    EXPECT_EQ(FindIKFKLink(a->GetTMController()), nullptr);
}

TEST_F(LinkTable, LinkParametersSurviveSaveAndLoad)
{
    SetLinks(link, knee, b, a, nullptr, b, L"Foot", L"Main", L"", L"Again");
    ASSERT_TRUE(RoundTrip());
    INode* k = Find(L"Rig_r_ik_knee");
    ASSERT_NE(k, nullptr);
    LinkAttrib* loaded = FindAttrib<LinkAttrib>(k);
    ASSERT_NE(loaded, nullptr);
    IParamBlock2* pb = loaded->pblock;
    EXPECT_EQ(pb->GetINode(lk_link_node, 0), k);
    EXPECT_EQ(pb->GetINode(4, 0), Find(L"Rig_r_ik_foot"));
    EXPECT_EQ(pb->GetINode(3, 0), Find(L"Rig_main"));
    EXPECT_EQ(pb->GetINode(2, 0), nullptr);
    EXPECT_EQ(pb->GetINode(1, 0), Find(L"Rig_r_ik_foot"));
    EXPECT_EQ(std::wstring(pb->GetStr(8, 0)), L"Foot");
    EXPECT_EQ(std::wstring(pb->GetStr(7, 0)), L"Main");
    EXPECT_EQ(std::wstring(pb->GetStr(6, 0)), L"");
    EXPECT_EQ(std::wstring(pb->GetStr(5, 0)), L"Again");
    EXPECT_NE(FindLinkController(loaded), nullptr);
}

}  // namespace
