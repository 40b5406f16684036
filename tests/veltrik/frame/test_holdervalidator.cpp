// The node tables whose owner must stand in the scene to take nodes: a panel's picker and visibility switch, and the
// dynamics helper; and the node parameters of one node, which take clearing at any time.
#include "frame_scene_fixture.h"

#include "controllers/aimconstraint.h"
#include "controllers/floatexposetm.h"
#include "controllers/rootconstraint.h"
#include "controllers/rotationspace.h"
#include "controllers/stretchconstraint.h"
#include "controllers/twistposesfloat.h"
#include "controllers/twistposesrotation.h"
#include "helpers/controlhelper.h"
#include "helpers/controlshape.h"
#include "helpers/dynamics.h"
#include "uipanel/uinodecontrols.h"
#include "uipanel/uipanel.h"

#include <orvane/control.h>
#include <orvane/scriptvalue.h>
#include <orvane/stdctrl.h>
#include <orvane/validatorrule.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace framescene;

namespace {

using HolderTables = FrameSceneTest;

// A holder on a node of its own: the node, and the block whose "nodes" (id) the holder lists.
struct Holder {
    INode* node = nullptr;
    IParamBlock2* pb = nullptr;
    ParamID id = 0;
};

Holder PanelControl(Interface* ip, int type)
{
    auto* panel = new UIPanel(FALSE);
    Holder h;
    h.node = ip->CreateObjectNode(panel);
    h.pb = AsUIControl(panel->AddControl(type, Point2(0.0f, 0.0f), false))->pblock;
    h.id = uic_nodes;
    return h;
}

Holder DynamicsHelper(Interface* ip)
{
    auto* d = new Dynamics(FALSE);
    Holder h;
    h.node = ip->CreateObjectNode(d);
    h.pb = d->pblock;
    h.id = dyn_nodes;
    return h;
}

struct Kind {
    const char* name;
    Holder (*make)(Interface* ip);
    const wchar_t* rule;
    bool takesEmpty;  // an empty entry (clearing, a table shortened or grown by empties) is taken while out
};

const Kind kKinds[] = {
    {"picker", [](Interface* ip) { return PanelControl(ip, kUICPicker); },
     L"nothing while the panel's node is out of the scene", true},
    {"visibility", [](Interface* ip) { return PanelControl(ip, kUICVisibility); },
     L"nothing while the panel's node is out of the scene", true},
    {"dynamics", &DynamicsHelper, L"nothing while the helper's node is out of the scene", false},
};

// While the holder's node is out of the scene (its deletion a step of the undo list), the table takes no node on
// the checked path, and says why; the dynamics helper takes no new count either, while the panel's controls take
// empty entries (what a deletion of their nodes would leave); a node created after the deletion and taken out by its
// undo so never reaches a holder that comes back. Every state of the undo list saves; once the node is back, the
// table takes nodes again.
TEST_F(HolderTables, AHolderOutOfTheSceneTakesNoNodes)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        INode* a = MakeNode(L"A");
        Holder h = k.make(ip);
        h.pb->Append(h.id, 1, &a);
        ReferenceMaker* owner = h.pb->GetOwner();
        const ParamDef& def = h.pb->GetParamDef(h.id);
        auto* rule = dynamic_cast<PBValidatorRule*>(def.validator);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->Rule(owner, h.id, 0), WStr());

        theHold.Begin();
        ip->DeleteNode(h.node);
        theHold.Accept(L"Delete");
        theHold.Begin();
        INode* x = MakeNode(L"X");
        theHold.Accept(L"Create");
        OrvaneSDK::KeepAliveRef keepX(x);

        PB2Value entry;
        entry.r = x;
        EXPECT_FALSE(h.pb->SetValueChecked(h.id, 0, entry, 0));
        EXPECT_FALSE(h.pb->Validate(h.id, entry, 1));
        PB2Value empty;
        EXPECT_EQ(h.pb->Validate(h.id, empty, 1), k.takesEmpty ? TRUE : FALSE) << "a longer table";
        EXPECT_EQ(h.pb->Validate(h.id, empty, 0), k.takesEmpty ? TRUE : FALSE) << "an entry cleared";
        EXPECT_EQ(rule->Rule(owner, h.id, 0), WStr(k.rule));
        ASSERT_EQ(h.pb->Count(h.id), 1);
        EXPECT_EQ(h.pb->GetINode(h.id, 0, 0), a);

        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "now";
        ASSERT_TRUE(theHold.Undo());
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "X taken out";
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(h.node->IsInScene());
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "holder back";
        EXPECT_TRUE(h.pb->Validate(h.id, entry, 1));
        EXPECT_EQ(rule->Rule(owner, h.id, 0), WStr());
    }
}

// Which nodes decide: those that hold the owner. A control that no node holds takes nodes, and so does one whose
// panel a node of the scene still holds beside a node out of it.
TEST_F(HolderTables, OnlyOwnersWhoseNodesAreAllOutOfTheSceneRefuse)
{
    auto* panel = new UIPanel(FALSE);
    OrvaneSDK::KeepAliveRef keep(panel);
    IParamBlock2* pb = AsUIControl(panel->AddControl(kUICPicker, Point2(0.0f, 0.0f), false))->pblock;
    PB2Value entry;
    entry.r = MakeNode(L"A");
    EXPECT_TRUE(pb->Validate(uic_nodes, entry, 0)) << "no node";

    INode* first = ip->CreateObjectNode(panel);
    INode* second = ip->CreateObjectNode(panel);
    theHold.Begin();
    ip->DeleteNode(first);
    theHold.Accept(L"Delete");
    EXPECT_TRUE(pb->Validate(uic_nodes, entry, 0)) << "one node left in the scene";
    theHold.Begin();
    ip->DeleteNode(second);
    theHold.Accept(L"Delete");
    EXPECT_FALSE(pb->Validate(uic_nodes, entry, 0)) << "both out";
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(pb->Validate(uic_nodes, entry, 0)) << "one back";
}

// A parameter's own validator behind the holder's: asked, and its rule told, only while the owner stands in the
// scene; while it is out the holder refuses alone, and the published calls refuse with the same words.
TEST_F(HolderTables, TheParametersOwnRuleHoldsWhileTheOwnerIsInTheScene)
{
    struct OnlyNothing : PBValidator, PBValidatorRule {
        int asked = 0;
        BOOL Validate(PB2Value&) override { return FALSE; }
        BOOL Validate(PB2Value& v, ReferenceMaker*, ParamID, int) override
        {
            ++asked;
            return v.r ? FALSE : TRUE;
        }
        WStr Rule(ReferenceMaker*, ParamID, int) override { return L"only nothing"; }
    } own;
    Veltrik::HolderValidator v(L"the panel's node", &own);
    Holder h = PanelControl(ip, kUICPicker);
    ReferenceMaker* owner = h.pb->GetOwner();
    PB2Value node;
    node.r = MakeNode(L"A");
    PB2Value none;
    EXPECT_FALSE(v.Validate(node, owner, h.id, 0));
    EXPECT_TRUE(v.Validate(none, owner, h.id, 0));
    EXPECT_EQ(v.Rule(owner, h.id, 0), WStr(L"only nothing"));
    EXPECT_NO_THROW(Veltrik::RefuseWhileOutOfScene(owner, L"AddNode", L"the panel's node"));

    theHold.Begin();
    ip->DeleteNode(h.node);
    theHold.Accept(L"Delete");
    const int asked = own.asked;
    EXPECT_FALSE(v.Validate(none, owner, h.id, 0));
    EXPECT_EQ(own.asked, asked);
    EXPECT_EQ(v.Rule(owner, h.id, 0), WStr(L"nothing while the panel's node is out of the scene"));
    try {
        Veltrik::RefuseWhileOutOfScene(owner, L"AddNode", L"the panel's node");
        ADD_FAILURE() << "no refusal";
    } catch (const OrvaneSDK::Script::ScriptError& e) {
        EXPECT_EQ(e.text(), L"-- Runtime error: AddNode takes nothing while the panel's node is out of the scene");
    }

    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(v.Validate(none, owner, h.id, 0));
    EXPECT_GT(own.asked, asked);
}

// A control that a step took out of its panel stands out of the scene as one of a panel whose node is out: taken
// out by the step, put back by its undo, taken out again by the redo, and free when nothing recorded its removal.
// Every state of the undo list saves.
TEST_F(HolderTables, AControlTakenOutOfItsPanelByAStepTakesNoNodes)
{
    for (const int type : {kUICPicker, kUICVisibility}) {
        SCOPED_TRACE(type);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        auto* panel = new UIPanel(FALSE);
        ip->CreateObjectNode(panel);
        ReferenceTarget* control = panel->AddControl(type, Point2(0.0f, 0.0f), false);
        OrvaneSDK::KeepAliveRef keep(control);
        IParamBlock2* pb = AsUIControl(control)->pblock;
        auto* rule = dynamic_cast<PBValidatorRule*>(pb->GetParamDef(uic_nodes).validator);
        ASSERT_NE(rule, nullptr);
        PB2Value entry;
        entry.r = MakeNode(L"A");
        EXPECT_TRUE(pb->Validate(uic_nodes, entry, 0)) << "in its panel";

        panel->DeleteControl(0);  // one step
        ASSERT_EQ(panel->NumControls(), 0);
        EXPECT_FALSE(pb->Validate(uic_nodes, entry, 0)) << "taken out";
        EXPECT_EQ(rule->Rule(control, uic_nodes, 0), WStr(L"nothing while the control is out of its panel"));
        PB2Value empty;
        EXPECT_TRUE(pb->Validate(uic_nodes, empty, 0)) << "clearing while taken out";
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes));
        ASSERT_TRUE(theHold.Undo());
        ASSERT_EQ(panel->NumControls(), 1);
        EXPECT_TRUE(pb->Validate(uic_nodes, entry, 0)) << "put back";
        ASSERT_TRUE(theHold.Redo());
        EXPECT_FALSE(pb->Validate(uic_nodes, entry, 0)) << "taken out by the redo";
        ASSERT_TRUE(theHold.Undo());

        {
            OrvaneSDK::HoldSuspend suspend;
            panel->DeleteControl(0);
        }
        ASSERT_EQ(panel->NumControls(), 0);
        EXPECT_TRUE(pb->Validate(uic_nodes, entry, 0)) << "taken out with nothing recorded";
    }
}

// Parameters of one node behind a holder validator, one row per holder: a float controller on a position axis,
// rotation controllers, transform controllers, and the two objects with a selector. While the holder's node is out
// of the scene (its deletion a step of the undo list) each parameter still takes no node, and takes clearing: an
// empty value names no node the holder could come back with. Cleared outside undo, it stays cleared when the undo
// brings the holder back, and every state of the undo list saves.
struct OneNodeHolder {
    const char* name;
    // The holder on node (made here), and its block; the parameters are given by id.
    IParamBlock2* (*make)(Interface* ip, INode** node);
    std::vector<ParamID> ids;
};

IParamBlock2* OnPositionAxis(Interface* ip, INode** node, Control* c)
{
    *node = ip->CreateObjectNode(nullptr);
    Control* pos = dynamic_cast<Control*>(CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID));
    (*node)->GetTMController()->SetPositionController(pos);
    pos->AssignController(c, 2);
    return c->GetParamBlock(0);
}

IParamBlock2* OnNode(Interface* ip, INode** node, Object* obj)
{
    *node = ip->CreateObjectNode(obj);
    return obj->GetParamBlock(0);
}

IParamBlock2* AsTransform(Interface* ip, INode** node, Control* c)
{
    *node = ip->CreateObjectNode(nullptr);
    (*node)->SetTMController(c);
    return c->GetParamBlock(0);
}

const OneNodeHolder kOneNodeHolders[] = {
    {"FloatExposeTM", [](Interface* ip, INode** n) { return OnPositionAxis(ip, n, new FloatExposeTM(FALSE)); },
     {FloatExposeTM::fe_expose_node, FloatExposeTM::fe_local_reference_node}},
    {"TwistPosesFloat", [](Interface* ip, INode** n) { return OnPositionAxis(ip, n, new TwistPosesFloat(FALSE)); },
     {Veltrik::TwistPoses::tp_target_node, Veltrik::TwistPoses::tp_local_reference_node}},
    {"TwistPosesRotation",
     [](Interface* ip, INode** n) {
         auto* c = new TwistPosesRotation(FALSE);
         *n = ip->CreateObjectNode(nullptr);
         (*n)->GetTMController()->SetRotationController(c);
         return c->GetParamBlock(0);
     },
     {Veltrik::TwistPoses::tp_target_node, Veltrik::TwistPoses::tp_local_reference_node}},
    {"ControlHelper", [](Interface* ip, INode** n) { return OnNode(ip, n, new ControlHelper(FALSE)); },
     {ch_selector_node}},
    {"ControlShape", [](Interface* ip, INode** n) { return OnNode(ip, n, new ControlShape(FALSE)); },
     {ch_selector_node}},
    {"AimConstraint",
     [](Interface* ip, INode** n) {
         auto* c = new AimConstraint(FALSE);
         *n = ip->CreateObjectNode(nullptr);
         (*n)->GetTMController()->SetRotationController(c);
         return c->GetParamBlock(0);
     },
     {AimConstraint::ac_target, AimConstraint::ac_align_node}},
    {"StretchConstraint", [](Interface* ip, INode** n) { return AsTransform(ip, n, new StretchConstraint(FALSE)); },
     {StretchConstraint::sc_start, StretchConstraint::sc_end}},
    {"RootConstraint", [](Interface* ip, INode** n) { return AsTransform(ip, n, new RootConstraint(FALSE)); },
     {RootConstraint::rt_target}},
    {"RotationSpace", [](Interface* ip, INode** n) { return AsTransform(ip, n, new RotationSpace(FALSE)); },
     {RotationSpace::rs_target}},
};

TEST_F(HolderTables, OneNodeParametersTakeClearingWhileTheHolderIsOutOfTheScene)
{
    for (const OneNodeHolder& k : kOneNodeHolders) {
        SCOPED_TRACE(k.name);
        ip->ResetScene();
        theHold.ClearUndoBuffer();
        INode* a = MakeNode(L"A");
        INode* holder = nullptr;
        IParamBlock2* pb = k.make(ip, &holder);
        ASSERT_NE(pb, nullptr);
        PB2Value empty;
        PB2Value node;
        node.r = a;
        for (ParamID id : k.ids) {
            EXPECT_TRUE(pb->SetValueChecked(id, 0, node, 0)) << "id " << id;
            EXPECT_TRUE(pb->SetValueChecked(id, 0, empty, 0)) << "cleared in the scene, id " << id;
            EXPECT_EQ(pb->GetINode(id, 0, 0), nullptr);
            pb->SetValue(id, 0, a);
        }

        theHold.Begin();
        ip->DeleteNode(holder);
        theHold.Accept(L"Delete");
        ASSERT_FALSE(holder->IsInScene());
        PB2Value other;
        other.r = MakeNode(L"B");
        std::vector<std::uint8_t> bytes;
        for (ParamID id : k.ids) {
            SCOPED_TRACE(id);
            EXPECT_FALSE(pb->SetValueChecked(id, 0, other, 0));
            EXPECT_EQ(pb->GetINode(id, 0, 0), a);
            EXPECT_TRUE(pb->SetValueChecked(id, 0, empty, 0));
            EXPECT_EQ(pb->GetINode(id, 0, 0), nullptr);
            EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "out";
        }
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(holder->IsInScene());
        for (ParamID id : k.ids)
            EXPECT_EQ(pb->GetINode(id, 0, 0), nullptr) << "id " << id;
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "back";
        ASSERT_TRUE(theHold.Redo());
        EXPECT_TRUE(ip->SaveSceneToBytes(bytes)) << "redone";
    }
}

}  // namespace
