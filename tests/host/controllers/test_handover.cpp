// The hand-over when a controller replaces another: the new one takes over the old one (Copy) in every slot,
// inside the assignment's undo step; an instance in use elsewhere is not overwritten; a refused assignment
// changes nothing.
#include "ctrl_fixture.h"

#include <orvane/node.h>
#include <orvane/stdctrl.h>

#include <functional>
#include <orvane/stdobjects.h>

using namespace ct;

namespace {

INode* MakeNodeAt(const Matrix3& tm) {
    Object* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    INode* n = GetCOREInterface()->CreateObjectNode(obj);
    n->SetNodeTM(0, tm);
    return n;
}

Control* New(SClass_ID sc, const Class_ID& id) {
    return static_cast<Control*>(ClassDirectory::GetInstance().CreateInstance(sc, id, FALSE));
}

// A float track keyed 1 at frame 0 and 3 at frame 10.
void KeyTrack(Control* c) {
    OrvaneSDK::AnimateScope on(true);
    float v = 1.0f;
    c->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    v = 3.0f;
    c->SetValue(10 * kFrame, &v, 1, CTRL_ABSOLUTE);
}

}  // namespace

TEST_F(ControllerTest, EverySlotHandsItsControllerOverInsideTheUndoStep) {
    const Matrix3 placed = RotateZMatrix(0.7f) * TransMatrix(Point3(1, 2, 3));
    // Each case: the slot's current controller, and an assignment of a fresh one to it.
    struct Slot {
        const char* name;
        std::function<Control*(INode*)> current;
        std::function<BOOL(INode*, Control*)> assign;
        SClass_ID sclass;
        Class_ID cls;
    };
    const Slot cases[] = {
        {"node transform", [](INode* n) { return n->GetTMController(); },
         [](INode* n, Control* c) { return n->SetTMController(c); }, CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID},
        {"node transform as sub-animatable", [](INode* n) { return n->GetTMController(); },
         [](INode* n, Control* c) { return n->AssignController(c, NODE_TM_SUBANIM); }, CTRL_MATRIX3_CLASS_ID,
         PRS_CONTROL_CLASS_ID},
        {"PRS rotation", [](INode* n) { return n->GetTMController()->GetRotationController(); },
         [](INode* n, Control* c) { return n->GetTMController()->SetRotationController(c); }, CTRL_ROTATION_CLASS_ID,
         EULER_XYZ_CLASS_ID},
        {"PRS position", [](INode* n) { return n->GetTMController()->GetPositionController(); },
         [](INode* n, Control* c) { return n->GetTMController()->AssignController(c, 0); }, CTRL_POSITION_CLASS_ID,
         IPOS_CONTROL_CLASS_ID},
    };
    for (const Slot& s : cases) {
        SCOPED_TRACE(s.name);
        INode* n = MakeNodeAt(placed);
        Control* old = s.current(n);
        Control* fresh = New(s.sclass, s.cls);
        theHold.Begin();
        ASSERT_TRUE(s.assign(n, fresh));
        theHold.Accept(L"Assign");
        EXPECT_EQ(s.current(n), fresh);
        EXPECT_TRUE(n->GetNodeTM(0).Equals(placed, 1e-4f));
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(s.current(n), old);
        EXPECT_TRUE(n->GetNodeTM(0).Equals(placed, 1e-4f));
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(s.current(n), fresh);
        EXPECT_TRUE(n->GetNodeTM(0).Equals(placed, 1e-4f));
    }
}

TEST_F(ControllerTest, ListEntriesAndVisibilityTakeOverTheirTrack) {
    INode* n = MakeNodeAt(Matrix3());
    // A float list in place of the visibility track: the keyed track becomes its entry; a new entry in its place
    // takes over the keys.
    Control* vis = New(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    n->SetVisController(vis);
    KeyTrack(vis);
    Control* list = New(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID);
    n->SetVisController(list);
    IListControl* il = GetIListControlInterface(list);
    ASSERT_NE(il, nullptr);
    EXPECT_EQ(il->GetSubCtrl(0), vis);
    Control* entry = New(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    ASSERT_TRUE(il->SetSubCtrl(0, entry));
    EXPECT_EQ(entry->NumKeys(), 2);
    EXPECT_FLOAT_EQ(F(list, 10 * kFrame), 3.0f);
    // A fresh visibility track in place of the list: the list's value.
    Control* back = New(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    n->SetVisController(back);
    EXPECT_FLOAT_EQ(F(back, 10 * kFrame), 3.0f);

    // A track of an XYZ controller set from C++ is taken as it is (bakes build their tracks before they assign
    // them); scripts hand the old track over there too.
    Control* xyz = New(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
    n->GetTMController()->SetPositionController(xyz);
    KeyTrack(xyz->GetXController());
    Control* x = New(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    ASSERT_TRUE(xyz->AssignController(x, 0));
    EXPECT_EQ(x->NumKeys(), 0);
}

TEST_F(ControllerTest, AWrapperHoldingTheOldControllerIsTakenAsItIs) {
    // A list built around the node's position track already holds it: the assignment copies nothing more.
    INode* n = MakeNodeAt(TransMatrix(Point3(4, 0, 0)));
    Control* prs = n->GetTMController();
    Control* pos = prs->GetPositionController();
    Control* list = New(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    IListControl* il = GetIListControlInterface(list);
    ASSERT_GE(il->AppendItem(pos), 0);
    const int count = il->GetCount();
    ASSERT_TRUE(prs->SetPositionController(list));
    EXPECT_EQ(il->GetCount(), count);
    EXPECT_TRUE(Near(n->GetNodeTM(0).GetTrans(), Point3(4, 0, 0)));
}

TEST_F(ControllerTest, AnInstanceInUseIsSharedNotOverwritten) {
    INode* a = MakeNodeAt(TransMatrix(Point3(10, 0, 0)));
    INode* b = MakeNodeAt(TransMatrix(Point3(20, 0, 0)));
    Control* shared = a->GetTMController()->GetPositionController();
    ASSERT_TRUE(b->GetTMController()->SetPositionController(shared));
    EXPECT_TRUE(Near(a->GetNodeTM(0).GetTrans(), Point3(10, 0, 0)));
    EXPECT_TRUE(Near(b->GetNodeTM(0).GetTrans(), Point3(10, 0, 0)));
}

TEST_F(ControllerTest, ARefusedAssignmentCopiesNothing) {
    // The child's transform in its own parent's slot would close a loop: refused before any hand-over.
    INode* n = MakeNodeAt(TransMatrix(Point3(5, 0, 0)));
    Control* prs = n->GetTMController();
    Control* pos = prs->GetPositionController();
    const Point3 before = P(pos, 0);
    Control* list = New(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    Keep(list);
    ASSERT_TRUE(prs->SetPositionController(list));
    // The list itself as an entry of itself.
    EXPECT_FALSE(GetIListControlInterface(list)->SetSubCtrl(0, list));
    EXPECT_EQ(GetIListControlInterface(list)->GetSubCtrl(0), pos);
    EXPECT_TRUE(Near(P(pos, 0), before));
    // A controller of the wrong kind.
    Control* wrong = New(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    EXPECT_FALSE(n->SetTMController(wrong));
    EXPECT_EQ(n->GetTMController(), prs);
    wrong->DeleteThis();  // refused, so nothing took it over
}
