// Guide editing: selection operations, transforms with affect-children and mirror, helper-size scaling of
// SetPointPos, the undo of edits (selection and positions in one step, several points), the pick pass and boxes.
#include "rigsystem_fixture.h"

#include <orvane/hostui.h>
#include <orvane/viewport.h>

using namespace rigsys;

namespace {

class RigEditing : public Fixture {
protected:
    void Select(RigSystem* rig, std::initializer_list<const wchar_t*> names)
    {
        for (RigPoint& p : rig->points)
            p.selected = 0;
        for (const wchar_t* n : names)
            rig->points[Pt(rig, n)].selected = 1;
        rig->numSelectedPoints = rig->CountSelectedPoints();
        rig->UpdateBranchSelection();
    }
    void MoveBy(RigSystem* rig, const Point3& offset)
    {
        Matrix3 partm(1), axis(1);
        Point3 v = offset;
        rig->Move(0, partm, axis, v);
    }
};

TEST_F(RigEditing, MirrorEdits)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_mirror_relative_to_parent, 0, 0);
    Select(rig, {L"r_hand"});
    const Point3 before = rig->ResolvePointPos(Pt(rig, L"r_hand"));
    const Point3 finger = rig->ResolvePointPos(Pt(rig, L"r_finger_3_1"));
    MoveBy(rig, Point3(-10, 5, 20));  // helper size 100: (-0.1, 0.05, 0.2) in guide units
    const Point3 moved = before + Point3(-0.1f, 0.05f, 0.2f);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), moved));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"l_hand")), Point3(-moved.x, moved.y, moved.z)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_finger_3_1")), finger + Point3(-0.1f, 0.05f, 0.2f)));

    // Relative to the parents: the partner keeps the same offset from its own parent, mirrored.
    rig->pblock->SetValue(rig_mirror_relative_to_parent, 0, 1);
    rig->points[Pt(rig, L"l_forearm")].pos.x += 0.05f;
    Select(rig, {L"r_hand"});
    MoveBy(rig, Point3(-5, 0, 0));
    const float x = rig->ResolvePointPos(Pt(rig, L"r_hand")).x;
    const float a = rig->ResolvePointPos(Pt(rig, L"r_forearm")).x;
    const float b = rig->ResolvePointPos(Pt(rig, L"l_forearm")).x;
    EXPECT_NEAR(rig->ResolvePointPos(Pt(rig, L"l_hand")).x, b - (x - a), 1e-5f);

    // Both partners selected: both move by the same matrix and neither is mirrored.
    Select(rig, {L"r_hand", L"l_hand"});
    const Point3 l = rig->ResolvePointPos(Pt(rig, L"l_hand"));
    MoveBy(rig, Point3(0, 0, 10));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"l_hand")), l + Point3(0, 0, 0.1f)));

    // Affect Children off: the children stay.
    rig->pblock->SetValue(rig_affect_children, 0, 0);
    Select(rig, {L"r_hand"});
    const Point3 f = rig->ResolvePointPos(Pt(rig, L"r_finger_3_1"));
    MoveBy(rig, Point3(0, 0, 10));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_finger_3_1")), f));
}

TEST_F(RigEditing, SetPointPosScalesByHelperSize)
{
    RigSystem* rig = MakeRig();
    rig->pblock->SetValue(rig_helper_size, 0, 50.0f);
    const int h = Pt(rig, L"head_end");
    rig->points[h].pos = Point3(1, 2, 0);
    EXPECT_TRUE(Near(rig->GetPointPos(L"head_end", -1, -1, -1), Point3(50, 100, 0)));
    rig->SetPointPos(L"head_end", Point3(25, 0, 0), -1, -1, -1);
    EXPECT_TRUE(Near(rig->points[h].pos, Point3(0.5f, 0, 0)));
    EXPECT_TRUE(Near(rig->GetPointPos(L"clavicle", 0, -1, -1), rig->ResolvePointPos(Pt(rig, L"r_clavicle")) * 50.0f));
    EXPECT_TRUE(Near(rig->GetPointPos(L"nothing", -1, -1, -1), Point3(0, 0, 0)));
    // A size of 0 never makes a position infinite: the edit is ignored.
    rig->pblock->SetValue(rig_helper_size, 0, 0.0f);
    rig->SetPointPos(L"head_end", Point3(25, 0, 0), -1, -1, -1);
    EXPECT_TRUE(Near(rig->points[h].pos, Point3(0.5f, 0, 0)));
    Select(rig, {L"head_end"});
    MoveBy(rig, Point3(10, 10, 10));
    for (const RigPoint& p : rig->points)
        ASSERT_TRUE(std::isfinite(p.pos.x) && std::isfinite(p.pos.y) && std::isfinite(p.pos.z)) << N(p.name);
    EXPECT_TRUE(Near(rig->points[h].pos, Point3(0.5f, 0, 0)));

    // By index: the undoable form holds the position, the plain store alone does not; an index outside the table
    // changes nothing.
    rig->pblock->SetValue(rig_helper_size, 0, 50.0f);
    theHold.Begin();
    rig->SetPointScaledPos(h, Point3(50, 0, 0));
    EXPECT_EQ(theHold.NumPendingRecords(), 0);
    EXPECT_TRUE(Near(rig->points[h].pos, Point3(1, 0, 0)));
    rig->SetPointScaledPosUndoable(h, Point3(100, 0, 0));
    EXPECT_EQ(theHold.NumPendingRecords(), 1);
    EXPECT_TRUE(Near(rig->GetPointPos(L"head_end", -1, -1, -1), Point3(100, 0, 0)));
    for (int outside : {-1, rig->GetNumPoints()}) {
        rig->SetPointScaledPosUndoable(outside, Point3(1, 1, 1));
        rig->SetPointScaledPos(outside, Point3(1, 1, 1));
    }
    EXPECT_EQ(theHold.NumPendingRecords(), 1);
    theHold.Accept(L"Move");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(Near(rig->points[h].pos, Point3(1, 0, 0)));
}

TEST_F(RigEditing, UndoRestoresEverythingAStepChanged)
{
    RigSystem* rig = MakeRig();
    const int a = Pt(rig, L"head_end"), b = Pt(rig, L"r_hand");
    const Point3 pa = rig->ResolvePointPos(a), pb = rig->ResolvePointPos(b);
    // Two points moved by script in one step: both come back.
    theHold.Begin();
    rig->SetPointPos(L"head_end", Point3(1, 2, 3), -1, -1, -1);
    rig->SetPointPos(L"head_end", Point3(4, 5, 6), -1, -1, -1);
    rig->SetPointPos(L"hand", Point3(7, 8, 9), 0, -1, -1);
    theHold.Accept(L"Move");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(Near(rig->ResolvePointPos(a), pa));
    EXPECT_TRUE(Near(rig->ResolvePointPos(b), pb));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_TRUE(Near(rig->ResolvePointPos(a), Point3(0.04f, 0.05f, 0.06f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(b), Point3(0.07f, 0.08f, 0.09f)));

    // A selection change and a move in one step: both come back.
    ASSERT_TRUE(theHold.Undo());
    rig->ClearSelection(1);
    theHold.ClearUndoBuffer();
    theHold.Begin();
    HitLog log;
    log.LogHit(nullptr, nullptr, 0, static_cast<ULONG>(b));
    rig->SelectSubComponent(log.First(), TRUE, FALSE);
    rig->UpdateBranchSelection();
    MoveBy(rig, Point3(0, 0, 50));
    theHold.Accept(L"Move");
    EXPECT_TRUE(rig->IsPointSelected(b));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_FALSE(rig->IsPointSelected(b));
    EXPECT_TRUE(Near(rig->ResolvePointPos(b), pb));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"l_hand")), Point3(-pb.x, pb.y, pb.z)));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_TRUE(rig->IsPointSelected(b));
    EXPECT_TRUE(Near(rig->ResolvePointPos(b), pb + Point3(0, 0, 0.5f)));
}

TEST_F(RigEditing, TypeChangeUndoRestoresTheGuides)
{
    RigSystem* rig = MakeRig();
    rig->points[Pt(rig, L"r_hand")].pos = Point3(-1, 0, 1);
    theHold.Begin();
    rig->SetType(RigType_Insect);
    theHold.Accept(L"Type");
    EXPECT_EQ(rig->GetNumPoints(), 70);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(rig->GetType(), 0);
    EXPECT_EQ(rig->GetParamInt(rig_arm_pairs), 1);
    EXPECT_EQ(rig->GetNumPoints(), 112);
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), Point3(-1, 0, 1)));
    // The next rebuild after the undo compares the counts with those of the guides the undo brought back: a change
    // that leaves the arms' counts keeps the edited hand.
    rig->pblock->SetValue(rig_color_1, 0, Point3(0.1f, 0.2f, 0.3f));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), Point3(-1, 0, 1)));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(rig->GetNumPoints(), 70);
    ASSERT_TRUE(theHold.Undo());
    rig->pblock->SetValue(rig_color_2, 0, Point3(0.3f, 0.2f, 0.1f));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_hand")), Point3(-1, 0, 1)));
}

TEST_F(RigEditing, SelectionOperationsAndComponents)
{
    RigSystem* rig = MakeRig();
    BeginEdit(rig);
    core()->SetSubObjectLevel(1);
    rig->SelectAll(1);
    EXPECT_EQ(rig->GetParamInt(rig_selected_component), 0);
    EXPECT_FALSE(rig->IsPointSelected(Pt(rig, L"spine_bone_1")));  // blend points never
    EXPECT_EQ(rig->points[Pt(rig, L"spine_bone_1")].selected, 0);
    rig->ClearSelection(1);
    EXPECT_EQ(rig->CountSelectedPoints(), 0);
    // Choosing a component at the point level selects exactly its points.
    rig->pblock->SetValue(rig_selected_component, 0, RigComp_Legs);
    for (int i = 0; i < rig->GetNumPoints(); ++i)
        EXPECT_EQ(rig->IsPointSelected(i) != 0, rig->GetPointKind(i) == RigComp_Legs && !(rig->GetPointFlags(i) & RP_BLEND));
    rig->InvertSelection(1);
    EXPECT_FALSE(rig->IsPointSelected(Pt(rig, L"r_thigh")));
    EXPECT_TRUE(rig->IsPointSelected(Pt(rig, L"pelvis")));
    // Inverting a full selection shows the component of the last blend point: blend points count as not selected.
    rig->SelectAll(1);
    int lastBlend = -1;
    for (int i = 0; i < rig->GetNumPoints(); ++i)
        if (rig->GetPointFlags(i) & RP_BLEND)
            lastBlend = i;
    ASSERT_GE(lastBlend, 0);
    rig->InvertSelection(1);
    EXPECT_EQ(rig->CountSelectedPoints(), 0);
    EXPECT_EQ(rig->GetParamInt(rig_selected_component), rig->GetPointKind(lastBlend));
    rig->InvertSelection(1);
    EXPECT_TRUE(rig->IsPointSelected(Pt(rig, L"pelvis")));
    HitLog log;
    log.LogHit(nullptr, nullptr, 0, static_cast<ULONG>(Pt(rig, L"pelvis")));
    rig->SelectSubComponent(log.First(), FALSE, FALSE);
    EXPECT_EQ(rig->GetParamInt(rig_selected_component), -1);
    EndEdit(rig);
    // Away from the point level a component choice selects nothing.
    rig->ClearSelection(1);
    rig->pblock->SetValue(rig_selected_component, 0, RigComp_Arms);
    EXPECT_EQ(rig->CountSelectedPoints(), 0);
}

TEST_F(RigEditing, PickPassAndBoxes)
{
    INode* node = nullptr;
    RigSystem* rig = MakeRig(&node);
    ViewExp vpt(VIEW_FRONT, 400, 400);
    ViewportDriver drive(vpt);
    // A sub-object pick at the head logs the head and only one hit with abort-on-hit.
    const IPoint2 at = drive.ToScreen(rig->GetScaledPointPos(Pt(rig, L"head_end")));
    IPoint2 p = at;
    vpt.ClearSubObjHitList();
    rig->HitTest(0, node, HITTYPE_POINT, 0, HIT_ABORTONHIT, &p, &vpt, nullptr);
    ASSERT_EQ(vpt.GetSubObjHitList().Count(), 1);
    EXPECT_EQ(static_cast<int>(vpt.GetSubObjHitList().First()->hitInfo), Pt(rig, L"head_end"));
    // Built rig: only the icon, no point hits.
    rig->pblock->SetValue(rig_active, 0, 0);
    vpt.ClearSubObjHitList();
    rig->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &vpt, nullptr);
    EXPECT_EQ(vpt.GetSubObjHitList().Count(), 0);
    rig->pblock->SetValue(rig_active, 0, 1);
    // Boxes: the guides and at least the icon's square.
    Box3 box;
    box.Init();
    rig->GetLocalBoundBox(0, node, &vpt, box);
    EXPECT_NEAR(box.pmax.z, 100.0f, 1.0f);
    rig->SetType(RigType_Ears);
    box.Init();
    rig->GetLocalBoundBox(0, node, &vpt, box);
    EXPECT_TRUE(Near(box.pmin, Point3(-10, -10, 0)));
    EXPECT_TRUE(Near(box.pmax, Point3(10, 10, 0)));
    // A closed viewport: the assertion, no hit and the answer 0.
    OrvaneSDK::HostUI& ui = OrvaneSDK::GetHostUI();
    ui.Reset();
    rig->SetType(RigType_Biped);
    vpt.Invalidate();
    vpt.ClearSubObjHitList();
    EXPECT_EQ(rig->HitTest(0, node, HITTYPE_POINT, 0, 0, &p, &vpt, nullptr), 0);
    EXPECT_EQ(vpt.GetSubObjHitList().Count(), 0);
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text, L"Invalid viewport!");
}

}  // namespace

namespace {

class RigParentPick : public rigsys::Fixture {};

TEST_F(RigParentPick, PicksAParentButNeverTheExtrasOwnBranch)
{
    INode* node = nullptr;
    RigSystem* rig = MakeRig(&node);
    rig->AddExtra(L"a", L"spine_2", RigSide_Center, 2, 2, false);
    rig->AddExtra(L"b", L"a_3", RigSide_Center, 1, 2, false);
    rig->pblock->SetValue(rig_selected_component, 0, 1000);  // "a"
    BeginEdit(rig);
    ViewExp vpt(VIEW_TOP, 400, 400);  // the extras' chains run along Y: seen from above they stand apart
    ViewportDriver drive(vpt);
    core()->SetSubObHitTester([&](TimeValue t, int type, int crossing, int flags, IPoint2* p, ViewExp* v) {
        return rig->HitTest(t, node, type, crossing, flags, p, v, nullptr);
    });
    ASSERT_NE(rig->extraParentMode, nullptr);
    core()->PushCommandMode(rig->extraParentMode);
    int n = 0;
    MouseCallBack* proc = rig->extraParentMode->MouseProc(&n);
    // The selection cursor over a point the click would take, the arrow over the extra's own branch and elsewhere.
    OrvaneSDK::HostUI& ui = OrvaneSDK::GetHostUI();
    const struct { const wchar_t* point; int cursor; } moves[] = {{L"r_hand", OrvaneSDK::kSysCursorSelect},
                                                                 {L"b_1", OrvaneSDK::kSysCursorArrow},
                                                                 {L"l_hand", OrvaneSDK::kSysCursorSelect},
                                                                 {nullptr, OrvaneSDK::kSysCursorArrow}};
    for (const auto& m : moves) {
        const Point3 at = m.point ? rig->GetScaledPointPos(Pt(rig, m.point)) : Point3(5000.0f, 5000.0f, 0.0f);
        EXPECT_EQ(drive.SendMouseWorld(proc, MOUSE_FREEMOVE, 0, 0, at), TRUE);
        EXPECT_EQ(ui.SysCursor(), m.cursor) << (m.point ? N(m.point) : "nowhere");
    }
    // A click makes its viewport the active one.
    ASSERT_NE(&core()->GetActiveViewExp(), &vpt);
    // A point of the extra itself or of the extra hanging from it is refused: the mode stays.
    EXPECT_EQ(drive.SendMouseWorld(proc, MOUSE_POINT, 0, 0, rig->GetScaledPointPos(Pt(rig, L"b_1"))), TRUE);
    EXPECT_EQ(rig->GetExtraParent(0), L"spine_2");
    EXPECT_EQ(&core()->GetActiveViewExp(), &vpt);
    // Any other point becomes the parent; the mode ends with the arrow back.
    drive.SendMouseWorld(proc, MOUSE_FREEMOVE, 0, 0, rig->GetScaledPointPos(Pt(rig, L"r_hand")));
    EXPECT_EQ(ui.SysCursor(), OrvaneSDK::kSysCursorSelect);
    EXPECT_EQ(drive.SendMouseWorld(proc, MOUSE_POINT, 0, 0, rig->GetScaledPointPos(Pt(rig, L"r_hand"))), FALSE);
    EXPECT_EQ(rig->GetExtraParent(0), L"r_hand");
    EXPECT_EQ(ui.SysCursor(), OrvaneSDK::kSysCursorArrow);
    EXPECT_EQ(theHold.UndoLabel(), L"Rig System Change");
    // In a closed viewport the pick gives up on a move and on a click, each with the assertion, and the parent
    // stays.
    core()->PushCommandMode(rig->extraParentMode);
    ui.Reset();
    vpt.Invalidate();
    EXPECT_EQ(drive.SendMouseWorld(proc, MOUSE_MOVE, 0, 0, rig->GetScaledPointPos(Pt(rig, L"l_hand"))), FALSE);
    EXPECT_EQ(drive.SendMouseWorld(proc, MOUSE_POINT, 0, 0, rig->GetScaledPointPos(Pt(rig, L"l_hand"))), FALSE);
    EXPECT_EQ(rig->GetExtraParent(0), L"r_hand");
    ASSERT_EQ(ui.Messages().size(), 2u);
    EXPECT_EQ(ui.Messages()[0].text, L"Invalid viewport!");
    EXPECT_EQ(ui.Messages()[1].text, L"Invalid viewport!");
    core()->PopCommandMode();
    core()->SetActiveViewExp(nullptr);
    core()->SetSubObHitTester({});
    EndEdit(rig);
}

}  // namespace

namespace {

class RigDisplay : public rigsys::Fixture {};

TEST_F(RigDisplay, IconLinksMarkersLabelAndBendLines)
{
    INode* node = nullptr;
    RigSystem* rig = MakeRig(&node);
    ViewExp vpt(VIEW_FRONT, 400, 400);
    GraphicsWindow* gw = vpt.getGW();
    const auto count = [gw](GWPrimKind kind, MarkerType marker = POINT_MRKR) {
        int n = 0;
        for (const GWPrimitive& p : gw->getRecording())
            if (p.kind == kind && (kind != GWPrimKind::Marker || p.marker == marker))
                ++n;
        return n;
    };
    gw->clearRecording();
    rig->Display(0, node, &vpt, 0);
    // Six icon lines, a link or curve per linked non-blend point, a circle per drawn joint, a dot per blend point.
    int circles = 0, dots = 0;
    for (const RigPoint& p : rig->points)
        (p.flags & RP_BLEND ? dots : circles) += p.reference < 0 ? 1 : 0;
    EXPECT_EQ(count(GWPrimKind::Marker, CIRCLE_MRKR), circles);
    EXPECT_EQ(count(GWPrimKind::Marker, DOT_MRKR), dots);
    EXPECT_GT(count(GWPrimKind::Polyline), 6);
    EXPECT_EQ(count(GWPrimKind::Text), 0);
    // At the point level with one selected point: its name, and the bend line of the elbow.
    BeginEdit(rig);
    core()->SetSubObjectLevel(1);
    rig->points[Pt(rig, L"r_forearm")].selected = 1;
    rig->SelectionChanged();
    gw->clearRecording();
    rig->Display(0, node, &vpt, 0);
    int labels = 0, bends = 0;
    for (const GWPrimitive& p : gw->getRecording()) {
        if (p.kind == GWPrimKind::Text && p.text == L"   r_forearm")
            ++labels;
        if (p.kind == GWPrimKind::Polyline && Near(p.color, Point3(0.496f, 0.564f, 0.661f)))
            ++bends;
    }
    EXPECT_EQ(labels, 1);
    EXPECT_EQ(bends, 1);
    EndEdit(rig);
    // A built rig shows only its icon.
    rig->pblock->SetValue(rig_active, 0, 0);
    gw->clearRecording();
    rig->Display(0, node, &vpt, 0);
    EXPECT_EQ(count(GWPrimKind::Polyline), 6);
    EXPECT_EQ(count(GWPrimKind::Marker, CIRCLE_MRKR), 0);
}

}  // namespace
