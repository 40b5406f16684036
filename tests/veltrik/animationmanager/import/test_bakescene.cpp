// Bake Scene: sample and key times, keys at gimbal lock, the one-frame bake of a reversed range, arguments refused with
// the scene untouched, modifiers removed below others, helpers replaced, one undo back to the rigged scene, and the
// dialog.
#include "animationmanager/import/bakescene.h"
#include "rig_fixture.h"
#include "settings.h"

#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QTemporaryDir>

#include <climits>

using namespace Veltrik;

namespace {

class BakeSceneTest : public rigtest::SceneTest {
protected:
    // The settings go to an ini file of this test's own.
    void SetUp() override
    {
        rigtest::SceneTest::SetUp();
        oldIniDir = ip->GetDir(APP_USER_SETTINGS_DIR);
        ip->SetDir(APP_USER_SETTINGS_DIR, iniDir.path().toStdWString());
    }
    void TearDown() override
    {
        ip->SetDir(APP_USER_SETTINGS_DIR, oldIniDir);
        rigtest::SceneTest::TearDown();
    }
    QTemporaryDir iniDir;
    MSTR oldIniDir;
    // A point node keyed at (0,0,0) at frame 0 and at (40,0,0) at frame 4.
    INode* MovingNode(const wchar_t* name)
    {
        INode* n = rigtest::MakePointNode(name);
        OrvaneSDK::AnimateScope on(true);
        n->SetNodeTM(0, TransMatrix(Point3(0, 0, 0)));
        n->SetNodeTM(4 * GetTicksPerFrame(), TransMatrix(Point3(40, 0, 0)));
        return n;
    }
    static std::vector<TimeValue> KeyTimes(INode* n)
    {
        Control* x = n->GetTMController()->GetPositionController();
        Animatable* sub = x ? x->SubAnim(0) : nullptr;
        std::vector<TimeValue> t;
        for (int i = 0; sub && i < sub->NumKeys(); ++i)
            t.push_back(sub->GetKeyTime(i));
        return t;
    }
};

TEST_F(BakeSceneTest, SubSamplesKeyEveryStepWithTheTransformOfItsOwnTime)
{
    INode* n = MovingNode(L"mover");
    std::vector<Point3> before;
    for (TimeValue t = 0; t <= 320; t += 80)
        before.push_back(n->GetNodeTM(t).GetTrans());
    INode* still = rigtest::MakePointNode(L"still", Point3(1, 2, 3));

    ASSERT_TRUE(BakeScene(0, 1, 2));
    EXPECT_EQ(n->GetTMController()->ClassID(), PRS_CONTROL_CLASS_ID);
    EXPECT_EQ(n->GetTMController()->GetPositionController()->ClassID(), IPOS_CONTROL_CLASS_ID);
    EXPECT_EQ(n->GetTMController()->GetRotationController()->ClassID(), EULER_XYZ_CLASS_ID);
    EXPECT_EQ((KeyTimes(n)), (std::vector<TimeValue>{0, 80, 160, 240}));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(rigtest::PointNear(n->GetNodeTM(i * 80).GetTrans(), before[i])) << i;
    // A node that does not move gets no keys, only its transform.
    EXPECT_TRUE(KeyTimes(still).empty());
    EXPECT_TRUE(rigtest::PointNear(still->GetNodeTM(0).GetTrans(), Point3(1, 2, 3)));
}

TEST_F(BakeSceneTest, AnyNumberOfSubSamplesFromOneIsTakenAndScriptsGetTheAnswer)
{
    // More sub-samples than the dialog offers: at 160 ticks a frame, a key at every 160 / 120 = 1 tick from each
    // frame's start.
    INode* n = MovingNode(L"mover");
    const Point3 at = n->GetNodeTM(119).GetTrans();
    ASSERT_TRUE(BakeScene(0, 1, 120)) << QString::fromStdWString(GetBakeError()).toStdString();
    const std::vector<TimeValue> keys = KeyTimes(n);
    ASSERT_EQ(keys.size(), 240u);
    EXPECT_EQ(keys[119], 119);
    EXPECT_EQ(keys[120], 160);
    EXPECT_TRUE(rigtest::PointNear(n->GetNodeTM(119).GetTrans(), at));

    // From a script a refused bake answers false and prints the reason, raising no error; a good one answers true.
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    OrvaneSDK::ScriptBridge::Install(engine);
    engine.listener().Clear();
    const OrvaneSDK::Script::RunResult refused = engine.Run(L"AnimationManager.BakeScene start_frame:0 end_frame:10 sub_samples:0");
    ASSERT_TRUE(refused.ok) << QString::fromStdWString(refused.ErrorReport()).toStdString();
    EXPECT_TRUE(refused.value.IsBool() && !refused.value.AsBool());
    const std::wstring printed = engine.listener().TakeOutput();
    EXPECT_NE(printed.find(L"sub-samples must be 1 or more"), std::wstring::npos)
        << QString::fromStdWString(printed).toStdString();
    const OrvaneSDK::Script::RunResult baked = engine.Run(L"AnimationManager.BakeScene end_frame:2 sub_samples:150");
    ASSERT_TRUE(baked.ok) << QString::fromStdWString(baked.ErrorReport()).toStdString();
    EXPECT_TRUE(baked.value.IsBool() && baked.value.AsBool());
}

// A bone under a turning head whose Y angle in the head's space stands at a quarter turn, or a few millionths of a
// radian from it, at a key: the baked Euler keys still give back, frame by frame, the world transform sampled.
TEST_F(BakeSceneTest, KeysAtGimbalLockGiveBackTheSampledTransform)
{
    INode* head = MovingNode(L"head");
    {
        OrvaneSDK::AnimateScope on(true);
        for (int f : {0, 2, 4}) {
            Matrix3 tm = RotateXMatrix(0.3f * float(f)) * RotateZMatrix(0.7f - 0.2f * float(f));
            tm.SetTrans(Point3(10.0f * float(f), 3.0f, -2.0f));
            head->SetNodeTM(f * GetTicksPerFrame(), tm);
        }
    }
    struct Case {
        const wchar_t* name;
        float y;  // the Y angle in the head's space at frame 2
    };
    const Case cases[] = {
        {L"lock", HALFPI},         {L"lockNegative", -HALFPI}, {L"below", HALFPI - 5e-6f},
        {L"above", HALFPI + 5e-6f}, {L"nearNegative", -HALFPI + 8e-6f}, {L"near", HALFPI - 2e-5f},
    };
    std::vector<INode*> bones;
    for (const Case& c : cases) {
        INode* bone = rigtest::MakePointNode(c.name);
        head->AttachChild(bone, 0);
        OrvaneSDK::AnimateScope on(true);
        for (int f : {0, 2, 4}) {
            const float y = f == 2 ? c.y : c.y + 0.2f * float(f - 2);
            const float angles[3] = {0.4f + 0.5f * float(f), y, -0.9f + 0.3f * float(f)};
            Matrix3 local;
            EulerToMatrix(angles, local);
            local.SetTrans(Point3(1.0f, 2.0f, 5.0f));
            const TimeValue t = f * GetTicksPerFrame();
            bone->SetNodeTM(t, local * head->GetNodeTM(t));
        }
        bones.push_back(bone);
    }
    std::vector<std::vector<Matrix3>> sampled;
    for (INode* b : bones) {
        sampled.emplace_back();
        for (int f = 0; f <= 4; ++f)
            sampled.back().push_back(b->GetNodeTM(f * GetTicksPerFrame()));
    }

    ASSERT_TRUE(BakeScene(0, 4, 1));
    for (size_t i = 0; i < bones.size(); ++i)
        for (int f = 0; f <= 4; ++f)
            EXPECT_TRUE(rigtest::MatrixNear(bones[i]->GetNodeTM(f * GetTicksPerFrame()), sampled[i][f], 2e-5f))
                << QString::fromWCharArray(cases[i].name).toStdString() << " at frame " << f;
}

TEST_F(BakeSceneTest, EndBeforeStartBakesTheStartFrameAlone)
{
    INode* n = MovingNode(L"mover");
    const Point3 atTwo = n->GetNodeTM(2 * GetTicksPerFrame()).GetTrans();
    ASSERT_TRUE(BakeScene(2, 1, 1));
    // One frame does not change over itself: no keys, the frame's transform everywhere.
    EXPECT_TRUE(KeyTimes(n).empty());
    EXPECT_TRUE(rigtest::PointNear(n->GetNodeTM(0).GetTrans(), atTwo));
    EXPECT_TRUE(rigtest::PointNear(n->GetNodeTM(4 * GetTicksPerFrame()).GetTrans(), atTwo));
}

TEST_F(BakeSceneTest, RefusedArgumentsLeaveTheSceneUntouched)
{
    INode* n = MovingNode(L"mover");
    Control* original = n->GetTMController();
    const int undo = theHold.NumUndoEntries();
    struct Case {
        const char* what;
        int start, end, sub;
    };
    const Case cases[] = {
        {"no sub-samples", 0, 10, 0},
        {"negative sub-samples", 0, 10, -3},
        {"start ticks overflow", INT_MIN, 0, 1},
        {"end ticks overflow", 0, INT_MAX, 1},
        {"samples beyond memory", -10000000, 10000000, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(BakeScene(c.start, c.end, c.sub));
        EXPECT_FALSE(GetBakeError().empty());
        EXPECT_EQ(n->GetTMController(), original);
        EXPECT_EQ(theHold.NumUndoEntries(), undo);
    }
}

TEST_F(BakeSceneTest, ManagerModifiersGoAtEveryDepthHelpersBecomePointsAndOneUndoRestores)
{
    INode* n = MovingNode(L"mover");
    Control* original = n->GetTMController();
    Object* base = n->GetObjectRef();
    const Point3 atThree = n->GetNodeTM(3 * GetTicksPerFrame()).GetTrans();
    rigtest::AddAnimMod(n, L"torso");  // the marker at the bottom of the stack
    auto* derived = dynamic_cast<IDerivedObject*>(n->GetObjectRef());
    ASSERT_NE(derived, nullptr);
    auto* other = static_cast<Modifier*>(ip->CreateInstance(OSM_CLASS_ID, ATTRIB_HOLDER_CLASS_ID));
    ASSERT_NE(other, nullptr);
    derived->AddModifier(other);  // above the marker
    rigtest::AddAnimMod(n, L"torso");
    ASSERT_EQ(derived->NumModifiers(), 3);

    ASSERT_TRUE(BakeScene(0, 4, 1));
    ASSERT_EQ(derived->NumModifiers(), 1);
    EXPECT_EQ(derived->GetModifier(0), other);
    Object* bottom = derived->GetObjRef();
    ASSERT_NE(bottom, nullptr);
    EXPECT_EQ(bottom->ClassID(), POINTHELP_CLASS_ID);
    EXPECT_NE(bottom, base);  // point helpers are replaced as well
    EXPECT_TRUE(rigtest::PointNear(n->GetNodeTM(3 * GetTicksPerFrame()).GetTrans(), atThree));

    ASSERT_TRUE(ip->Undo());
    EXPECT_EQ(n->GetTMController(), original);
    EXPECT_EQ(derived->NumModifiers(), 3);
    EXPECT_EQ(derived->GetObjRef(), base);
}

TEST_F(BakeSceneTest, DialogReadsAndWritesItsSettingsOnlyWhenConfirmed)
{
    WriteIniInt(L"BakeSceneUseActiveRange", 0);
    WriteIniInt(L"BakeSceneStartFrame", 3);
    WriteIniInt(L"BakeSceneEndFrame", 7);
    WriteIniInt(L"BakeSceneSubSamples", 2);
    QPointer<BakeSceneQtDialog> dlg = new BakeSceneQtDialog();
    EXPECT_EQ(dlg->cboTimeSegment->currentIndex(), 1);
    EXPECT_EQ(dlg->numStartFrame->value(), 3);
    EXPECT_TRUE(dlg->numStartFrame->isEnabled());
    dlg->cboTimeSegment->setCurrentIndex(0);
    EXPECT_FALSE(dlg->numStartFrame->isEnabled());
    EXPECT_FALSE(dlg->numEndFrame->isEnabled());
    EXPECT_EQ(dlg->numSubSamples->minimum(), 1);

    INode* n = MovingNode(L"mover");
    Control* original = n->GetTMController();
    QWidget mainWindow;
    ip->SetMainWindow(&mainWindow);
    dlg->show();
    dlg->OnBake();  // no answer: "No"
    EXPECT_EQ(n->GetTMController(), original);
    // The confirmation box is the main window's.
    const std::vector<OrvaneSDK::UIRecord> boxes = OrvaneSDK::GetHostUI().Messages();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().title, L"Confirm Bake");
    EXPECT_EQ(boxes.back().owner, ip->GetOrvaneHWnd());
    EXPECT_NE(boxes.back().owner, nullptr);
    ip->SetMainWindow(nullptr);
    int v = -1;
    ReadIniInt(L"BakeSceneUseActiveRange", &v);
    EXPECT_EQ(v, 0);
    ASSERT_FALSE(dlg.isNull());

    OrvaneSDK::GetHostUI().QueueAnswer(OrvaneSDK::UIAnswer::Button(IDYES));
    dlg->OnBake();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dlg.isNull());  // closed and deleted
    EXPECT_NE(n->GetTMController(), original);
    ReadIniInt(L"BakeSceneUseActiveRange", &v);
    EXPECT_EQ(v, 1);
    ReadIniInt(L"BakeSceneStartFrame", &v);
    EXPECT_EQ(v, 3);  // the spin box's value, not the active range
}

}  // namespace
