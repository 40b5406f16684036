// Undo and redo of the steps that change how many targets a multi-target constraint has, with "Keep Initial Offset"
// on: every way the count changes in a step (appendTarget, deleteTarget, the target node deleted, the rollup's Delete
// Target, a pick, a script writing target_list), undone and redone, gives the node back its places at every frame,
// live and after a save and load; and a history with edits outside undo between the steps and the undos.
//
// The scene: A keyed from (0,0,0) at frame 0 to (20,0,0) at 20 (for the scale constraint its scale from 1 to 3 as
// well); B at (10,0,0); C at (30,0,0) with scale 3, not a target; N at (12,4,0) constrained to A and B at 50 each, read first at frame 0. The places and
// scales below are worked from those numbers alone.
#include "multitarget_fixture.h"

#include "scene_fingerprint.h"

#include <orvane/modes.h>
#include <orvane/rollup.h>
#include <orvane/viewport.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QString>
#include <QTableWidget>

#include <array>
#include <functional>
#include <string>

using namespace constest;

namespace {

enum class Kind { Transform, Scale, Parent };

const TimeValue kFrame = GetTicksPerFrame();

// What N shows at frames 10, 0 and 20: its place's x (y stays 4, z 0) for the transform and parent constraints,
// its world scale for the scale constraint.
using Reading = std::array<float, 3>;

class TargetCountUndoTest : public MultiTargetTest {
protected:
    void SetUp() override
    {
        MultiTargetTest::SetUp();
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
    }
    void TearDown() override
    {
        if (token && *token && constraint && constraint->ip)
            constraint->EndEditParams(constraint->ip, END_EDIT_REMOVEUI, nullptr);
        delete panel;
        MultiTargetTest::TearDown();
    }

    void Build(Kind k)
    {
        kind = k;
        ip->SetTime(0);
        INode* a = MakeNodeAt(L"A", Point3(0.0f, 0.0f, 0.0f));
        AnimateOn();
        a->SetNodeTM(0, TransMatrix(Point3(0.0f, 0.0f, 0.0f)));
        const float scale = kind == Kind::Scale ? 3.0f : 1.0f;
        a->SetNodeTM(20 * kFrame, Scaled(Point3(scale, scale, scale), Point3(20.0f, 0.0f, 0.0f)));
        AnimateOff();
        MakeNodeAt(L"B", Point3(10.0f, 0.0f, 0.0f));
        MakeNode(L"C", Scaled(Point3(3.0f, 3.0f, 3.0f), Point3(30.0f, 0.0f, 0.0f)));
        INode* n = MakeNodeAt(L"N", Point3(12.0f, 4.0f, 0.0f));
        switch (kind) {
        case Kind::Transform:
            constraint = Constrain<TransformConstraint>(n);
            break;
        case Kind::Scale:
            constraint = ConstrainScale(n);
            break;
        case Kind::Parent:
            constraint = Constrain<ParentConstraint>(n);
            break;
        }
        token = constraint->LifeToken();
        constraint->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1);
        ASSERT_TRUE(constraint->AppendTarget(a, 50.0f));
        ASSERT_TRUE(constraint->AppendTarget(Node(L"B"), 50.0f));
        Read();  // the capture, at frame 0
        theHold.ClearUndoBuffer();
    }

public:
    INode* Node(const MCHAR* name) { return ip->GetINodeByName(name); }
    Interface* Core() { return ip; }

protected:

    // The constraint of the scene at hand (after a load too).
    MultiTargetConstraint* Constraint()
    {
        Control* tm = Node(L"N")->GetTMController();
        return dynamic_cast<MultiTargetConstraint*>(kind == Kind::Scale ? tm->GetScaleController() : tm);
    }

    // N read at the current time first (the first read captures when the count changed), then at 10, 0 and 20.
    Reading Read()
    {
        INode* n = Node(L"N");
        n->GetNodeTM(ip->GetTime());
        Reading r{};
        const TimeValue frames[3] = {10, 0, 20};
        for (int i = 0; i < 3; ++i) {
            const Matrix3 tm = n->GetNodeTM(frames[i] * kFrame);
            if (kind == Kind::Scale) {
                r[i] = RowLengths(tm).x;
                EXPECT_TRUE(PointNear(RowLengths(tm), Point3(r[i], r[i], r[i]), 1e-4f)) << "frame " << frames[i];
            } else {
                r[i] = tm.GetTrans().x;
                EXPECT_TRUE(PointNear(tm.GetTrans(), Point3(r[i], 4.0f, 0.0f), 1e-4f)) << "frame " << frames[i];
            }
        }
        return r;
    }

    ::testing::AssertionResult Reads(const Reading& want, const std::string& when)
    {
        const Reading got = Read();
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 1e-3f)
                return ::testing::AssertionFailure()
                       << when << ": N reads " << got[0] << " / " << got[1] << " / " << got[2] << " at frames 10 / 0 / 20, want "
                       << want[0] << " / " << want[1] << " / " << want[2];
        return ::testing::AssertionSuccess();
    }

    OrvaneSDK::QRollupPanel* panel = nullptr;
    Kind kind = Kind::Transform;
    MultiTargetConstraint* constraint = nullptr;
    std::shared_ptr<ReferenceMaker*> token;
};

// The constraint in script, as the routes that go through a script name it.
std::wstring ScriptName(Kind kind) { return kind == Kind::Scale ? L"$N.controller.Scale.controller" : L"$N.controller"; }

struct Route {
    const char* name;
    bool appends;  // C joins; otherwise B leaves
    std::function<void(TargetCountUndoTest&, MultiTargetConstraint*, Kind)> step;  // one undo step
    bool parentToo = true;
};

// A step of the test's own, for the routes that open no undo step themselves.
void AsStep(const std::function<void()>& f)
{
    theHold.Begin();
    f();
    theHold.Accept(L"Step");
}

const Route kRoutes[] = {
    {"deleteTarget", false,
     [](TargetCountUndoTest&, MultiTargetConstraint*, Kind k) {
         ASSERT_TRUE(testsupport::RunScript(L"undo \"d\" on (" + ScriptName(k) + L".deleteTarget 2)", "deleteTarget"));
     }},
    {"target node deleted", false,
     [](TargetCountUndoTest&, MultiTargetConstraint*, Kind) {
         ASSERT_TRUE(testsupport::RunScript(L"undo \"d\" on (delete $B)", "delete B"));
     }},
    {"rollup Delete Target", false,
     [](TargetCountUndoTest&, MultiTargetConstraint* c, Kind) {
         c->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION, nullptr);
         ASSERT_NE(c->rollup, nullptr);
         c->rollup->TargetTable()->selectRow(1);
         c->rollup->DeleteTargetButton()->click();
         QCoreApplication::processEvents();
     }},
    {"target_list written shorter", false,
     [](TargetCountUndoTest&, MultiTargetConstraint*, Kind k) {
         ASSERT_TRUE(testsupport::RunScript(L"undo \"d\" on (" + ScriptName(k) + L".target_list.count = 1)", "count"));
     }},
    {"entry deleted from the block", false,
     [](TargetCountUndoTest&, MultiTargetConstraint* c, Kind) {
         AsStep([c] { c->pblock->Delete(MultiTargetConstraint::kTargetList, 1, 1); });
     }},
    {"appendTarget", true,
     [](TargetCountUndoTest&, MultiTargetConstraint*, Kind k) {
         ASSERT_TRUE(testsupport::RunScript(L"undo \"a\" on (" + ScriptName(k) + L".appendTarget $C 50)", "append"));
     }},
    {"Copy of a constraint of its class with A alone", false,
     [](TargetCountUndoTest& t, MultiTargetConstraint* c, Kind k) {
         MultiTargetConstraint* other = nullptr;
         if (k == Kind::Scale)
             other = new ScaleConstraint(FALSE);
         else
             other = new TransformConstraint(FALSE);
         OrvaneSDK::KeepAliveRef keep(other);
         other->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1);
         ASSERT_TRUE(other->AppendTarget(t.Node(L"A"), 50.0f));
         AsStep([c, other] { c->Copy(other); });
     },
     false},
    {"pick", true,
     [](TargetCountUndoTest& t, MultiTargetConstraint* c, Kind) {
         MultiTargetPickNode& pick = c->PickMode();
         pick.SetOwner(c);
         ViewportDriver driver(t.Core()->GetActiveViewExp(), GetCOREObjParam());
         driver.SetPickMode(&pick);
         ASSERT_TRUE(driver.PickClickWorld(Point3(30.0f, 0.0f, 0.0f)).picked);
         driver.PickRightClick();
     }},
};

struct Expected {
    Kind kind;
    const char* name;
    Reading before;
    Reading deleted;   // after B left, captured at frame 10
    Reading appended;  // after C joined, captured at frame 10
};

// Transform: N = (12,4,0) + blend - blend at the capture. Before: blend (A + B) / 2, captured 5. B deleted: A alone,
// captured 10. C appended: (A + 40) / 3, captured 50 / 3.
// Scale: N = blend / blend at the capture. Before: (a + 1) / 2, captured 1. B deleted: a, captured 2. C appended:
// (a + 4) / 3, captured 2.
// Parent: the offsets are the block's: A carries (12,4,0), B (2,4,0); deleted, N follows A with its offset alone; C
// appended at frame 10 carries (-13,4,0), the blend of the three at 50 each.
const Expected kExpected[] = {
    {Kind::Transform, "Transform", {17.0f, 12.0f, 22.0f}, {12.0f, 2.0f, 22.0f}, {12.0f, 8.666667f, 15.333333f}},
    {Kind::Scale, "Scale", {1.5f, 1.0f, 2.0f}, {1.0f, 0.5f, 1.5f}, {1.0f, 0.833333f, 1.166667f}},
    {Kind::Parent, "Parent", {17.0f, 12.0f, 22.0f}, {22.0f, 12.0f, 32.0f}, {17.0f, 13.666667f, 20.333333f}},
};

// Each route at frame 10, the viewport redrawn after it; undo, redo and undo again, each state read live and kept,
// then every kept state loaded afresh reads the same.
TEST_F(TargetCountUndoTest, UndoAndRedoOfATargetCountStepGiveTheNodeItsPlacesBack)
{
    for (const Expected& e : kExpected)
        for (const Route& route : kRoutes) {
            if (e.kind == Kind::Parent && !route.parentToo)
                continue;  // its Copy goes to its Sub-Control
            SCOPED_TRACE(std::string(e.name) + ", " + route.name);
            ip->ResetScene();
            Build(e.kind);
            ASSERT_TRUE(Reads(e.before, "built"));
            const Reading& after = route.appends ? e.appended : e.deleted;

            ip->SetTime(10 * kFrame);
            route.step(*this, Constraint(), e.kind);
            ASSERT_EQ(theHold.NumUndoEntries(), 1);
            ASSERT_EQ(Constraint()->GetNumTargets(), route.appends ? 3 : 1);
            EXPECT_TRUE(Reads(after, "the step"));
            std::vector<std::pair<Reading, std::vector<std::uint8_t>>> kept;
            auto keep = [&](const Reading& want, const char* when) {
                EXPECT_TRUE(Reads(want, when));
                std::vector<std::uint8_t> bytes;
                EXPECT_TRUE(ip->SaveSceneToBytes(bytes));
                kept.emplace_back(want, std::move(bytes));
            };
            ASSERT_TRUE(theHold.Undo());
            keep(e.before, "undo");
            ip->SetTime(20 * kFrame);  // read first at another frame than the capture's
            ASSERT_TRUE(theHold.Redo());
            keep(after, "redo");
            ip->SetTime(0);
            ASSERT_TRUE(theHold.Undo());
            keep(e.before, "undo again");

            if (constraint && constraint->ip)
                constraint->EndEditParams(constraint->ip, END_EDIT_REMOVEUI, nullptr);
            for (auto& [want, bytes] : kept) {
                ip->ResetScene();
                ASSERT_TRUE(ip->LoadSceneFromBytes(bytes));
                ip->SetTime(20 * kFrame);
                EXPECT_TRUE(Reads(want, "loaded"));
            }
        }
}

// The "Keep Initial Offset" switch off and B deleted in one step, the viewport redrawn (one target without the offset
// is followed exactly), then undone: with the offset back on, N is where it was.
TEST_F(TargetCountUndoTest, AStepThatAlsoSwitchesTheOffsetOffIsUndoneWhole)
{
    for (const Expected& e : kExpected) {
        if (e.kind == Kind::Parent)
            continue;  // its offsets are the block's
        SCOPED_TRACE(e.name);
        ip->ResetScene();
        Build(e.kind);
        ip->SetTime(10 * kFrame);
        const std::wstring c = ScriptName(e.kind);
        ASSERT_TRUE(testsupport::RunScript(L"undo \"d\" on (" + c + L"." +
                                               (e.kind == Kind::Scale ? L"chk_relative" : L"relative") +
                                               L" = false; " + c + L".deleteTarget 2)",
                                           "switch off and delete"));
        // Without the offset N follows A exactly: its place, or its scale.
        INode* n = Node(L"N");
        n->GetNodeTM(10 * kFrame);
        const TimeValue frames[3] = {10, 0, 20};
        const float followsA[3] = {e.kind == Kind::Scale ? 2.0f : 10.0f, e.kind == Kind::Scale ? 1.0f : 0.0f,
                                   e.kind == Kind::Scale ? 3.0f : 20.0f};
        for (int i = 0; i < 3; ++i) {
            const Matrix3 tm = n->GetNodeTM(frames[i] * kFrame);
            if (e.kind == Kind::Scale)
                EXPECT_TRUE(PointNear(RowLengths(tm), Point3(followsA[i], followsA[i], followsA[i]), 1e-3f));
            else
                EXPECT_TRUE(PointNear(tm.GetTrans(), Point3(followsA[i], 0.0f, 0.0f), 1e-3f));
        }
        ASSERT_TRUE(theHold.Undo());
        EXPECT_TRUE(Reads(e.before, "undo"));
        SaveAndReload();
        EXPECT_TRUE(Reads(e.before, "loaded"));
    }
}

// A user's history in script: steps at frame 10 and 20, edits outside undo between them and between the undos and
// redos (a target moved, a weight changed, a target appended), the first read of each state at the frame at hand.
// Each state is read live and again once its own save is loaded afresh.
TEST_F(TargetCountUndoTest, AHistoryWithEditsOutsideUndo)
{
    Build(Kind::Transform);
    ASSERT_TRUE(testsupport::RunScript(L"tc = $N.controller", "name"));
    struct Move {
        const wchar_t* script;
        Reading want;
    };
    // N = (12,4,0) + blend - the blend captured when the count last changed, read first at the slider's frame.
    const Move moves[] = {
        // 1. B leaves: A alone, captured at 10.
        {L"sliderTime = 10; undo \"d\" on (tc.deleteTarget 2)", {12.0f, 2.0f, 22.0f}},
        // 2. B is no target: N stays.
        {L"$B.pos = [16, 0, 0]", {12.0f, 2.0f, 22.0f}},
        // 3. B back (at 16) with the capture of frame 0: N = 12 + (A + 16) / 2 - 5.
        {L"orvaneOps.undo()", {20.0f, 15.0f, 25.0f}},
        // 4. A weighs 150: N = 12 + (150 A + 800) / 200 - 5; the count stays, so does the capture.
        {L"tc.setWeight 1 150", {18.5f, 11.0f, 26.0f}},
        // 5. B leaves again, read first at 20: the capture of the step, made at 10.
        {L"sliderTime = 20; orvaneOps.redo()", {12.0f, 2.0f, 22.0f}},
        // 6. C joins outside undo and is captured at 20: N = 12 + (150 A + 1500) / 200 - 22.5.
        {L"tc.appendTarget $C 50", {4.5f, -3.0f, 12.0f}},
        // 7. B back beside C, a count no state had, captured at 20: N = 12 + (150 A + 800 + 1500) / 250 - 21.2.
        {L"orvaneOps.undo()", {6.0f, 0.0f, 12.0f}},
        // 8. B leaves, C stays: the state of 6.
        {L"orvaneOps.redo()", {4.5f, -3.0f, 12.0f}},
        // 9. A second step at frame 0: D at (0,10,0) joins, captured there: N = 12 + (150 A + 1500 + 0) / 250 - 6.
        {L"sliderTime = 0; d = Point name:\"D\" pos:[0, 10, 0]; undo \"a\" on (tc.appendTarget d 50)",
         {18.0f, 12.0f, 24.0f}},
        // 10. to 12. Both steps undone and redone, read first at 10: the states of 8, 7 and 9.
        {L"sliderTime = 10; orvaneOps.undo()", {4.5f, -3.0f, 12.0f}},
        {L"orvaneOps.undo()", {6.0f, 0.0f, 12.0f}},
        {L"orvaneOps.redo(); orvaneOps.redo()", {18.0f, 12.0f, 24.0f}},
    };
    std::vector<std::pair<Reading, std::vector<std::uint8_t>>> kept;
    for (const Move& m : moves) {
        SCOPED_TRACE(QString::fromWCharArray(m.script).toStdString());
        ASSERT_TRUE(testsupport::RunScript(m.script, "move"));
        EXPECT_TRUE(Reads(m.want, "live"));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(ip->SaveSceneToBytes(bytes));
        kept.emplace_back(m.want, std::move(bytes));
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        SCOPED_TRACE(QString::fromWCharArray(moves[i].script).toStdString());
        ip->ResetScene();
        ASSERT_TRUE(ip->LoadSceneFromBytes(kept[i].second));
        ip->SetTime(0);
        EXPECT_TRUE(Reads(kept[i].first, "loaded"));
    }
}

}  // namespace
