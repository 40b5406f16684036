// Controllers made of sub-controllers: Euler XYZ, Position/Scale XYZ, PRS with its transform packets, and the
// list controllers; what PRS and lists draw.
#include "ctrl_fixture.h"

#include <orvane/box3.h>
#include <orvane/node.h>
#include <orvane/object.h>
#include <orvane/paramblock.h>
#include <orvane/stdobjects.h>
#include <orvane/viewport.h>

#include <cmath>

using namespace ct;

namespace {

Matrix3 LocalOf(const Point3& p, const Quat& q, const Point3& s) {
    Matrix3 m = ScaleMatrix(s);
    PreRotateMatrix(m, Quat());  // keeps m
    Matrix3 r;
    q.MakeMatrix(r);
    return m * r * TransMatrix(p);
}

// A controller of a given superclass that draws one line at its node (from the node's origin to `tip`) and takes
// the tip into the box, counting the calls; its value is the identity.
class DrawingControl : public Control {
public:
    DrawingControl(SClass_ID sc, const Point3& tip) : sclass(sc), tip(tip) {}
    Class_ID ClassID() override { return Class_ID(0x7E571003, 0x1); }
    SClass_ID SuperClassID() override { return sclass; }
    void GetValue(TimeValue, void* v, Interval&, GetSetMethod method) override {
        if (method == CTRL_RELATIVE) return;
        if (sclass == CTRL_ROTATION_CLASS_ID) *static_cast<Quat*>(v) = Quat();
        else if (sclass == CTRL_SCALE_CLASS_ID) *static_cast<ScaleValue*>(v) = ScaleValue(Point3(1, 1, 1));
        else *static_cast<Point3*>(v) = Point3(0, 0, 0);
    }
    void SetValue(TimeValue, void*, int, GetSetMethod) override {}
    void Copy(Control*) override {}
    void DeleteThis() override { delete this; }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int) override {
        ++draws;
        drawnAt = inode;
        const Point3 pts[2] = {inode ? inode->GetNodeTM(t).GetTrans() : Point3(), tip};
        vpt->getGW()->polyline(2, pts, nullptr, FALSE, nullptr);
        return 1;
    }
    void GetWorldBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override { box += tip; }

    SClass_ID sclass;
    Point3 tip;
    int draws = 0;
    INode* drawnAt = nullptr;
};

}  // namespace

TEST_F(ControllerTest, EulerXYZAnglesOrdersAndKeys) {
    Control* e = Make(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
    ASSERT_TRUE(e);
    IEulerControl* ec = GetEulerControlInterface(e);
    ASSERT_TRUE(ec);
    EXPECT_FALSE(e->IsLeaf());
    ASSERT_EQ(e->NumSubs(), 3);
    EXPECT_EQ(e->SubAnimName(0), WStr(L"X Rotation"));
    ASSERT_TRUE(e->GetXController() && e->GetYController() && e->GetZController());
    EXPECT_EQ(e->GetXController()->ClassID(), BEZIER_FLOAT_CLASS_ID);

    Set(e->GetXController(), 0, 0.3f);
    Set(e->GetYController(), 0, -0.5f);
    Set(e->GetZController(), 0, 1.1f);
    const float xyz[3] = {0.3f, -0.5f, 1.1f};
    Quat expect;
    EulerToQuat(xyz, expect, EULERTYPE_XYZ);
    EXPECT_TRUE(SameRot(Q(e, 0), expect));

    // Changing the order keeps the angle tracks; the rotation becomes that of the new order, each track still
    // turning about its own axis.
    ec->SetOrder(EULERTYPE_ZXY);
    EXPECT_EQ(ec->GetOrder(), EULERTYPE_ZXY);
    EXPECT_FLOAT_EQ(F(e->GetXController(), 0), 0.3f);
    const float zxy[3] = {1.1f, 0.3f, -0.5f};
    EulerToQuat(zxy, expect, EULERTYPE_ZXY);
    EXPECT_TRUE(SameRot(Q(e, 0), expect));
    ec->SetOrder(42);  // refused
    EXPECT_EQ(ec->GetOrder(), EULERTYPE_ZXY);

    // Setting a rotation writes the angles of the current order, close to the previous ones.
    const Quat q = Quat(AngAxis(Normalize(Point3(1, 2, 3)), 0.8f));
    Set(e, 0, q);
    EXPECT_TRUE(SameRot(Q(e, 0), q));
    // A relative angle-axis turn is added after the current rotation.
    Set(e, 0, AngAxis(Point3(0, 0, 1), 0.25f), CTRL_RELATIVE);
    EXPECT_TRUE(SameRot(Q(e, 0), q * Quat(AngAxis(Point3(0, 0, 1), 0.25f))));

    // Undo of an order change.
    theHold.Begin();
    ec->SetOrder(EULERTYPE_XYZ);
    theHold.Accept(L"Order");
    theHold.Undo();
    EXPECT_EQ(ec->GetOrder(), EULERTYPE_ZXY);

    // Keys: animate mode keys all three tracks; the compound answers their union.
    {
        OrvaneSDK::AnimateScope on(true);
        Set(e, 10 * kFrame, Quat(AngAxis(Point3(1, 0, 0), 0.5f)));
    }
    EXPECT_EQ(e->NumKeys(), 1);
    EXPECT_TRUE(e->IsKeyAtTime(10 * kFrame, 0));
    EXPECT_EQ(e->GetZController()->NumKeys(), 1);
    e->AddNewKey(20 * kFrame, 0);
    EXPECT_EQ(e->NumKeys(), 2);
    e->DeleteKeyAtTime(20 * kFrame);
    EXPECT_EQ(e->GetXController()->NumKeys(), 1);

    // Sub-controllers can be replaced by float controllers only.
    Control* f = Make(CTRL_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID);
    EXPECT_TRUE(e->AssignController(f, 1));
    EXPECT_EQ(e->GetYController(), f);
    EXPECT_FALSE(e->AssignController(Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID), 2));
}

TEST_F(ControllerTest, RepeatedAxisOrdersUseTheTracksInTurn) {
    Control* e = Make(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
    GetEulerControlInterface(e)->SetOrder(EULERTYPE_XYX);
    Set(e->GetXController(), 0, 0.2f);
    Set(e->GetYController(), 0, 0.7f);
    Set(e->GetZController(), 0, -0.4f);
    const float a[3] = {0.2f, 0.7f, -0.4f};
    Quat expect;
    EulerToQuat(a, expect, EULERTYPE_XYX);
    EXPECT_TRUE(SameRot(Q(e, 0), expect));
}

TEST_F(ControllerTest, PositionAndScaleXYZ) {
    Control* p = Make(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
    Control* s = Make(CTRL_SCALE_CLASS_ID, ISCALE_CONTROL_CLASS_ID);
    ASSERT_TRUE(p && s);
    EXPECT_TRUE(Near(S(s, 0).s, Point3(1, 1, 1)));
    Set(p, 0, Point3(1, 2, 3));
    EXPECT_FLOAT_EQ(F(p->GetYController(), 0), 2.0f);
    Set(p, 0, Point3(1, 1, 1), CTRL_RELATIVE);
    EXPECT_TRUE(Near(P(p, 0), Point3(2, 3, 4)));
    Set(s, 0, ScaleValue(Point3(2, 3, 4)));
    Set(s, 0, ScaleValue(Point3(0.5f, 1, 2)), CTRL_RELATIVE);
    EXPECT_TRUE(Near(S(s, 0).s, Point3(1, 3, 8)));
    const Matrix3 m = M(s, 0);
    EXPECT_NEAR(Length(m.GetRow(2)), 8.0f, 1e-4f);

    // Copy from a Bezier position takes its keys.
    Control* bez = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    {
        OrvaneSDK::AnimateScope on(true);
        Set(bez, 0, Point3(0, 0, 0));
        Set(bez, 100, Point3(5, 6, 7));
    }
    p->Copy(bez);
    EXPECT_TRUE(Near(P(p, 100), Point3(5, 6, 7)));
    EXPECT_EQ(p->NumKeys(), 2);
}

TEST_F(ControllerTest, PRSEvaluatesRelativeToTheParent) {
    Control* prs = Make(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    ASSERT_TRUE(prs);
    ASSERT_TRUE(prs->GetPositionController() && prs->GetRotationController() && prs->GetScaleController());
    EXPECT_EQ(prs->GetRotationController()->ClassID(), EULER_XYZ_CLASS_ID);
    const Point3 pos(1, 2, 3);
    const Quat rot(AngAxis(Normalize(Point3(0, 1, 1)), 0.6f));
    const Point3 scl(2, 1, 0.5f);
    Set(prs->GetPositionController(), 0, pos);
    Set(prs->GetRotationController(), 0, rot);
    Set(prs->GetScaleController(), 0, ScaleValue(scl));
    const Matrix3 parent = RotateZMatrix(0.4f) * TransMatrix(Point3(10, 0, 0));
    const Matrix3 local = LocalOf(pos, rot, scl);
    EXPECT_TRUE(M(prs, 0, parent).Equals(local * parent, 1e-4f));
    Matrix3 abs;
    Interval iv = FOREVER;
    prs->GetValue(0, &abs, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(abs.Equals(local, 1e-4f));
    EXPECT_EQ(iv, FOREVER);
}

TEST_F(ControllerTest, PRSTransformPackets) {
    Control* prs = Make(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    const Matrix3 parent = RotateZMatrix(HALFPI) * TransMatrix(Point3(5, 0, 0));

    // XFORM_SET: the new world matrix, taken apart relative to the parent.
    const Matrix3 world = LocalOf(Point3(1, 2, 3), Quat(AngAxis(Point3(1, 0, 0), 0.5f)), Point3(2, 2, 2)) * parent;
    SetXFormPacket set(world, parent);
    prs->SetValue(0, &set, 1, CTRL_RELATIVE);
    EXPECT_TRUE(M(prs, 0, parent).Equals(world, 1e-4f));

    // XFORM_MOVE: a world move of (0, 1, 0) with world axes.
    Matrix3 before = M(prs, 0, parent);
    SetXFormPacket move(Point3(0, 1, 0), parent, Matrix3());
    prs->SetValue(0, &move, 1, CTRL_RELATIVE);
    EXPECT_TRUE(Near(M(prs, 0, parent).GetTrans(), before.GetTrans() + Point3(0, 1, 0)));

    // XFORM_ROTATE about the node's own pivot: the position stays, the world axes turn.
    before = M(prs, 0, parent);
    Matrix3 axis = before;
    axis.NoScale();
    const AngAxis turn(Point3(0, 0, 1), 0.3f);
    SetXFormPacket rotLocal(turn, TRUE, parent, Matrix3(Point3(1, 0, 0), Point3(0, 1, 0), Point3(0, 0, 1), before.GetTrans()));
    prs->SetValue(0, &rotLocal, 1, CTRL_RELATIVE);
    Matrix3 after = M(prs, 0, parent);
    EXPECT_TRUE(Near(after.GetTrans(), before.GetTrans()));
    const Matrix3 expectRot = before * TransMatrix(-before.GetTrans()) * RotateMatrix(Quat(turn)) *
                              TransMatrix(before.GetTrans());
    EXPECT_TRUE(after.Equals(expectRot, 1e-4f));

    // XFORM_ROTATE about the world origin carries the pivot round it.
    before = after;
    SetXFormPacket rotWorld(turn, FALSE, parent, Matrix3());
    prs->SetValue(0, &rotWorld, 1, CTRL_RELATIVE);
    after = M(prs, 0, parent);
    EXPECT_TRUE(after.Equals(before * RotateMatrix(Quat(turn)), 1e-4f));

    // XFORM_SCALE along the node's own axes about its pivot.
    before = after;
    Matrix3 ownAxes = before;
    ownAxes.NoScale();
    SetXFormPacket scale(Point3(2, 1, 1), TRUE, parent, ownAxes);
    prs->SetValue(0, &scale, 1, CTRL_RELATIVE);
    after = M(prs, 0, parent);
    EXPECT_TRUE(Near(after.GetTrans(), before.GetTrans()));
    EXPECT_NEAR(Length(after.GetRow(0)), 2.0f * Length(before.GetRow(0)), 1e-3f);
    EXPECT_NEAR(Length(after.GetRow(1)), Length(before.GetRow(1)), 1e-3f);

    // In animate mode a packet keys the tracks at the time.
    {
        OrvaneSDK::AnimateScope on(true);
        SetXFormPacket mv(Point3(1, 0, 0), parent, Matrix3());
        prs->SetValue(20 * kFrame, &mv, 1, CTRL_RELATIVE);
    }
    EXPECT_TRUE(prs->IsKeyAtTime(20 * kFrame, KEYAT_POSITION));
    EXPECT_FALSE(prs->IsKeyAtTime(20 * kFrame, KEYAT_ROTATION));

    // A locked PRS takes no packet.
    GetLockedTrackInterface(prs)->SetLocked(true);
    before = M(prs, 0, parent);
    prs->SetValue(0, &move, 1, CTRL_RELATIVE);
    EXPECT_TRUE(M(prs, 0, parent).Equals(before));
}

TEST_F(ControllerTest, PRSSubControllersAndCopy) {
    Control* prs = Make(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    Control* tcb = Make(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    EXPECT_TRUE(prs->SetRotationController(tcb));
    EXPECT_EQ(prs->GetRotationController(), tcb);
    EXPECT_FALSE(prs->SetPositionController(tcb));  // wrong kind
    Set(prs->GetPositionController(), 0, Point3(4, 5, 6));

    Control* other = Make(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    other->Copy(prs);
    EXPECT_TRUE(M(other, 0).Equals(M(prs, 0), 1e-5f));
    EXPECT_NE(other->GetPositionController(), prs->GetPositionController());

    // ChangeParents keeps the world transform.
    const Matrix3 oldP = TransMatrix(Point3(1, 0, 0)), newP = RotateYMatrix(0.7f) * TransMatrix(Point3(0, 3, 0));
    const Matrix3 world = M(prs, 0, oldP);
    EXPECT_TRUE(prs->ChangeParents(0, oldP, newP, world));
    EXPECT_TRUE(M(prs, 0, newP).Equals(world, 1e-4f));
}

TEST_F(ControllerTest, ListBlendingAndInterface) {
    Control* list = Make(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    ASSERT_TRUE(list);
    IListControl* li = GetIListControlInterface(list);
    ASSERT_TRUE(li);
    EXPECT_EQ(li->GetCount(), 0);
    EXPECT_EQ(list->NumSubs(), 2);  // Available, Weights

    Control* a = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    Control* b = Make(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
    Set(a, 0, Point3(1, 0, 0));
    Set(b, 0, Point3(0, 2, 0));
    // Assigning to the Available slot appends.
    EXPECT_TRUE(list->AssignController(a, 0));
    EXPECT_EQ(li->AppendItem(b, L"Second"), 1);
    EXPECT_EQ(li->AppendItem(Make(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID)), -1);  // wrong kind
    EXPECT_EQ(li->GetCount(), 2);
    EXPECT_EQ(list->SubAnimName(1), WStr(L"Second"));
    EXPECT_EQ(li->GetName(0), WStr(L"Bezier Position"));
    li->SetName(0, L"First");
    EXPECT_EQ(li->GetName(0), WStr(L"First"));
    EXPECT_EQ(list->SubAnimName(2), WStr(L"Available"));

    EXPECT_TRUE(Near(P(list, 0), Point3(1, 2, 0)));
    // Weights: the list's block 0, parameter 0.
    IParamBlock2* pb = list->GetParamBlock(0);
    ASSERT_TRUE(pb);
    EXPECT_EQ(pb->Count(0), 2);
    pb->SetValue(0, 0, 0.5f, 1);
    EXPECT_FLOAT_EQ(li->GetSubCtrlWeight(1, 0), 0.5f);
    EXPECT_TRUE(Near(P(list, 0), Point3(1, 1, 0)));
    // Relative evaluation adds to the matrix handed in.
    EXPECT_TRUE(Near(M(list, 0, TransMatrix(Point3(0, 0, 5))).GetTrans(), Point3(1, 1, 5)));

    // Setting the list's value moves the active entry so that the blend takes it.
    li->SetActive(1);
    EXPECT_EQ(li->GetActive(), 1);
    Set(list, 0, Point3(3, 3, 3));
    EXPECT_TRUE(Near(P(list, 0), Point3(3, 3, 3)));
    EXPECT_TRUE(Near(P(b, 0), Point3(4, 6, 6)));

    // Delete with undo.
    theHold.Begin();
    EXPECT_TRUE(li->DeleteItem(0));
    theHold.Accept(L"Delete");
    EXPECT_EQ(li->GetCount(), 1);
    EXPECT_EQ(li->GetSubCtrl(0), b);
    EXPECT_EQ(li->GetActive(), 0);
    theHold.Undo();
    ASSERT_EQ(li->GetCount(), 2);
    EXPECT_EQ(li->GetSubCtrl(0), a);
    EXPECT_EQ(li->GetSubCtrl(1), b);
    EXPECT_EQ(li->GetActive(), 1);
    theHold.Redo();
    EXPECT_EQ(li->GetCount(), 1);
    EXPECT_FALSE(li->DeleteItem(0));  // the last entry stays
    EXPECT_FALSE(li->DeleteItem(5));
}

// A list's undo and redo find their entries by identity: entries added or deleted outside undo between a step and its
// undo or redo stay, with their names and weights, and the step's own entries come and go around them.
TEST_F(ControllerTest, ListUndoAndRedoKeepEntriesEditedOutsideUndo) {
    struct Case {
        const char* name;
        std::function<void(IListControl*, std::vector<Control*>&)> step, outside;
        std::vector<int> undone, redone;  // the entries by their number in `made`
    };
    const std::vector<Case> cases = {
        {"a deletion, then an append outside undo",
         [](IListControl* l, auto&) { l->DeleteItem(1); },
         [](IListControl* l, auto& c) { l->AppendItem(c[3], L"3"); }, {0, 1, 2, 3}, {0, 2, 3}},
        {"an append, then the first entry deleted outside undo",
         [](IListControl* l, auto& c) { l->AppendItem(c[3], L"3"); },
         [](IListControl* l, auto&) { l->DeleteItem(0); }, {1, 2}, {1, 2, 3}},
        {"an append, then another append outside undo",
         [](IListControl* l, auto& c) { l->AppendItem(c[3], L"3"); },
         [](IListControl* l, auto& c) { l->AppendItem(c[4], L"4"); }, {0, 1, 2, 4}, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        theHold.ClearUndoBuffer();
        Control* list = Make(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
        IListControl* li = GetIListControlInterface(list);
        std::vector<Control*> made;
        for (int i = 0; i < 5; ++i) {
            made.push_back(Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID));
            Set(made.back(), 0, Point3(float(i), 0, 0));
        }
        for (int i = 0; i < 3; ++i) li->AppendItem(made[static_cast<size_t>(i)], std::to_wstring(i).c_str());
        auto entries = [&] {
            std::vector<int> out;
            for (int i = 0; i < li->GetCount(); ++i) {
                const auto it = std::find(made.begin(), made.end(), li->GetSubCtrl(i));
                out.push_back(it == made.end() ? -1 : static_cast<int>(it - made.begin()));
                EXPECT_EQ(li->GetName(i), WStr(std::to_wstring(out.back()))) << c.name;
            }
            EXPECT_EQ(list->GetParamBlock(0)->Count(0), li->GetCount()) << c.name;
            return out;
        };
        theHold.Begin();
        c.step(li, made);
        theHold.Accept(L"step");
        c.outside(li, made);
        ASSERT_TRUE(theHold.Undo()) << c.name;
        EXPECT_EQ(entries(), c.undone) << c.name;
        ASSERT_TRUE(theHold.Redo()) << c.name;
        EXPECT_EQ(entries(), c.redone) << c.name;
    }
}

TEST_F(ControllerTest, RotationListAppliesEntriesInOrder) {
    Control* list = Make(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID);
    IListControl* li = GetIListControlInterface(list);
    Control* r0 = Make(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
    Control* r1 = Make(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID);
    const Quat q0(AngAxis(Point3(0, 0, 1), 0.5f)), q1(AngAxis(Point3(1, 0, 0), 0.4f));
    Set(r0, 0, q0);
    Set(r1, 0, q1);
    list->AssignController(r0, 0);
    list->AssignController(r1, 1);
    // Entry 0 is the outer rotation: entry 1 turns inside the frame it leaves.
    EXPECT_TRUE(SameRot(Q(list, 0), q1 * q0));
    // Half weight on entry 1: half its turn.
    li->SetSubCtrlWeight(1, 0, 0.5f);
    EXPECT_TRUE(SameRot(Q(list, 0), Quat(AngAxis(Point3(1, 0, 0), 0.2f)) * q0));
    // Setting the list's rotation solves for the active entry.
    li->SetSubCtrlWeight(1, 0, 1.0f);
    li->SetActive(1);
    const Quat want(AngAxis(Normalize(Point3(1, 1, 0)), 0.9f));
    Set(list, 0, want);
    EXPECT_TRUE(SameRot(Q(list, 0), want));
    EXPECT_TRUE(SameRot(Q(r0, 0), q0));
}

TEST_F(ControllerTest, FloatAndScaleLists) {
    Control* fl = Make(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID);
    IListControl* li = GetIListControlInterface(fl);
    Control* a = BezFloat();
    Control* b = BezFloat();
    Set(a, 0, 2.0f);
    Set(b, 0, 10.0f);
    li->AppendItem(a);
    li->AppendItem(b);
    li->SetSubCtrlWeight(1, 0, 0.25f);
    EXPECT_FLOAT_EQ(F(fl, 0), 4.5f);
    Set(fl, 0, 1.0f);  // active entry 0 takes the rest
    EXPECT_FLOAT_EQ(F(a, 0), -1.5f);

    Control* sl = Make(CTRL_SCALE_CLASS_ID, SCALELIST_CONTROL_CLASS_ID);
    IListControl* ls = GetIListControlInterface(sl);
    Control* s0 = Make(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    Control* s1 = Make(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    Set(s0, 0, ScaleValue(Point3(2, 1, 1)));
    Set(s1, 0, ScaleValue(Point3(1, 3, 1)));
    ls->AppendItem(s0);
    ls->AppendItem(s1);
    EXPECT_TRUE(Near(S(sl, 0).s, Point3(2, 3, 1), 1e-3f));
    ls->SetSubCtrlWeight(1, 0, 0.5f);
    EXPECT_TRUE(Near(S(sl, 0).s, Point3(2, 2, 1), 1e-3f));
}

// PRS and the lists draw nothing of their own but what their sub-controllers draw (a constraint's view line), and
// their boxes are their sub-controllers' boxes; a PRS holding a list reaches the list's entries.
TEST_F(ControllerTest, PRSAndListsDrawWhatTheirSubControllersDraw) {
    INode* node = GetCOREInterface()->CreateObjectNode(
        static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID)));
    ASSERT_NE(node, nullptr);
    ViewExp vpt(VIEW_TOP, 100, 100);
    struct Case {
        const char* name;
        SClass_ID sclass;
        Class_ID listId;  // (0, 0): straight into the PRS slot; else appended to a list of that class there
    };
    const Case cases[] = {
        {"position", CTRL_POSITION_CLASS_ID, Class_ID(0, 0)},
        {"rotation", CTRL_ROTATION_CLASS_ID, Class_ID(0, 0)},
        {"scale", CTRL_SCALE_CLASS_ID, Class_ID(0, 0)},
        {"position list", CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID},
        {"rotation list", CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Control* prs = Make(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
        auto* drawing = new DrawingControl(c.sclass, Point3(7, -3, 2));
        Keep(drawing);
        const int index = c.sclass == CTRL_POSITION_CLASS_ID ? 0 : c.sclass == CTRL_ROTATION_CLASS_ID ? 1 : 2;
        if (c.listId == Class_ID(0, 0)) {
            ASSERT_TRUE(prs->AssignController(drawing, index));
        } else {
            // The list takes the PRS's controller over as its first entry; the drawing one comes after it.
            Control* list = Make(c.sclass, c.listId);
            ASSERT_TRUE(prs->AssignController(list, index));
            IListControl* entries = GetIListControlInterface(list);
            ASSERT_TRUE(list->AssignController(drawing, entries->GetCount()));
            ASSERT_EQ(entries->GetCount(), 2);
            ASSERT_EQ(entries->GetSubCtrl(1), drawing);
        }

        vpt.getGW()->clearRecording();
        EXPECT_EQ(prs->Display(0, node, &vpt, 0), 1);
        EXPECT_EQ(drawing->draws, 1);
        EXPECT_EQ(drawing->drawnAt, node);
        EXPECT_EQ(vpt.getGW()->getRecording().size(), 1u);
        Box3 box(Point3(-1, -1, -1), Point3(-1, -1, -1));
        prs->GetWorldBoundBox(0, node, &vpt, box);
        EXPECT_TRUE(Near(box.pmin, Point3(-1, -3, -1)));  // grown, not replaced
        EXPECT_TRUE(Near(box.pmax, Point3(7, -1, 2)));
    }
    // Controllers that draw nothing (the stock ones) answer 0 and leave the box alone.
    Control* plain = Make(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    EXPECT_EQ(plain->Display(0, node, &vpt, 0), 0);
    Box3 empty;
    plain->GetWorldBoundBox(0, node, &vpt, empty);
    EXPECT_TRUE(empty.IsEmpty());
}
