// The panel object and its interface: creating, labelling, sub-animatables, selection with the scene, actions,
// assignments, reset and the panel's messages.
#include "uipanel_fixture.h"

#include "nodehelpers.h"
#include "scene_bytes.h"

#include <orvane/control.h>
#include <orvane/script.h>
#include <orvane/rollup.h>
#include <orvane/spinbox.h>
#include <orvane/viewport.h>

#include <QPushButton>
#include <QWidget>

#include <cmath>
#include <set>

namespace uitest {
namespace {

using Panel = Fixture;

// Reads the label of control i at time 0. The block is used without a check, so i has to be the
// index of an existing control.
WStr Label(UIPanel* p, int i) { return WStr(p->GetControlPBlock(i)->GetStr(uic_label, 0)); }

TEST_F(Panel, LabelsAreNumberedAndReused)
{
    UIPanel* p = MakePanel();
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    EXPECT_EQ(Label(p, 0), WStr(L"Slider 001"));
    EXPECT_EQ(Label(p, 1), WStr(L"Slider 002"));
    // Frees the number 001 and moves "Slider 002" down to index 0. The next slider therefore lands
    // at index 1 and takes 001, the lowest free number, although it is of another kind: horizontal
    // and vertical sliders share one numbering.
    p->DeleteControl(0);
    p->AddControl(kUICVerticalSlider, Point2(0, 0), false);
    EXPECT_EQ(Label(p, 1), WStr(L"Slider 001"));
    // With 001 and 002 both in use, the next free label is 003.
    EXPECT_EQ(p->MakeUniqueControlLabel(L"Slider"), WStr(L"Slider 003"));
    // Picker and image keep their empty default label.
    p->AddControl(kUICPicker, Point2(0, 0), false);
    EXPECT_EQ(Label(p, 2), WStr(L""));
}

TEST_F(Panel, SliderKindsShapeTheDefaultSize)
{
    UIPanel* p = MakePanel();
    p->AddControl(kUICVerticalSlider, Point2(3, 4), false);
    p->AddControl(kUICDiagonalSlider, Point2(0, 0), false);
    p->AddControl(kUICHorizontalSpinner, Point2(0, 0), false);
    // A vertical slider is tall and narrow, 20 by 100, and the position given to AddControl is
    // stored unchanged.
    EXPECT_EQ(PB(p, 0)->GetPoint2(uic_size, 0), Point2(20, 100));
    EXPECT_EQ(PB(p, 0)->GetPoint2(uic_position, 0), Point2(3, 4));
    EXPECT_EQ(PB(p, 0)->GetInt(uic_type, 0), 1);
    EXPECT_EQ(p->GetControlType(0), kUICVerticalSlider);
    // The default diagonal slider is a square with sides of 100 / sqrt(2) = 70.7107, so its
    // diagonal is 100 long, the same as the height of the vertical one.
    const Point2 d = PB(p, 1)->GetPoint2(uic_size, 0);
    EXPECT_NEAR(d.x, 70.7107f, 1e-3f);
    EXPECT_EQ(d.x, d.y);
    EXPECT_EQ(p->GetControlType(1), kUICDiagonalSlider);
    EXPECT_EQ(PB(p, 2)->GetPoint2(uic_size, 0), Point2(30, 30));

    // A group selection is no control that AddControl can make, and 16 lies past the last type,
    // 15. Both give null and add nothing, so the count stays at 3.
    EXPECT_EQ(p->AddControl(kUICGroupSelect, Point2(0, 0), false), nullptr);
    EXPECT_EQ(p->AddControl(16, Point2(0, 0), false), nullptr);
    EXPECT_EQ(p->NumControls(), 3);
    // An index outside the table answers kUICGroup instead of failing, so callers cannot tell a
    // missing control from a group by this result alone.
    EXPECT_EQ(p->GetControlType(7), kUICGroup);
}

TEST_F(Panel, EveryControlTypeRoundTripsThroughGetControlType)
{
    UIPanel* p = MakePanel();
    // The index is counted apart from the type, because the skipped type leaves no control behind
    // and the two drift apart from there on.
    int index = 0;
    for (int type = 0; type <= 15; ++type) {
        if (type == kUICGroupSelect)
            continue;
        ASSERT_NE(p->AddControl(type, Point2(0, 0), false), nullptr) << type;
        EXPECT_EQ(p->GetControlType(index++), type);
    }
}

// A crafted file that gives a control, the panel or the holder something other than its own block is refused
// whole at load (the open scene stays as it was), never linked for a later call to take it for a block.
TEST_F(Panel, AFileGivingAnObjectTheWrongBlockIsRefused)
{
    UIPanel* p = MakePanel();
    UIControl* slider = AsUIControl(p->AddControl(kUICHorizontalSlider, Point2(0, 0), false));
    UIPanelHolder* holder = GetUIPanelHolder();
    ASSERT_NE(holder, nullptr);
    // The good bytes are taken once; every case below changes its own copy, so the cases do not
    // build on each other.
    const scenebytes::Bytes good = SceneBytes();
    const auto objects = scenebytes::Objects(good);
    // Objects are found in the file by their super class and class, which is why the scene holds
    // just one slider, one panel and one holder.
    auto number = [&](Animatable* a) { return scenebytes::FindObject(objects, a->SuperClassID(), a->ClassID()); };
    // The first reference stored for an object is the number of its parameter block, so reading
    // one U32 at the start of its references gives that block's object number.
    auto blockOf = [&](int object) { return int(scenebytes::U32(good, objects[size_t(object)].refsAt)); };
    const int sliderNo = number(slider), panelNo = number(p), holderNo = number(holder);
    ASSERT_GE(sliderNo, 0);
    ASSERT_GE(panelNo, 0);
    ASSERT_GE(holderNo, 0);
    // Each case turns the first reference of an object to a wrong target. Some targets are no
    // parameter block at all, others are a block that belongs to a different class, so both kinds
    // of mismatch are covered.
    const struct {
        const char* what;
        int object, target;
    } cases[] = {
        {"a slider on the panel object", sliderNo, panelNo},
        {"a slider on the panel's block", sliderNo, blockOf(panelNo)},
        {"the panel on a slider", panelNo, sliderNo},
        {"the panel on the slider's block", panelNo, blockOf(sliderNo)},
        {"the holder on the panel's block", holderNo, blockOf(panelNo)},
        {"the holder on the slider", holderNo, sliderNo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scenebytes::Bytes bytes = good;
        ASSERT_TRUE(scenebytes::SetLink(bytes, objects[size_t(c.object)], 0, c.target));
        // The bytes are resealed after the edit, so that the refusal has to come from the link.
        // The error text checked below confirms it by naming the number of the target object.
        scenebytes::Reseal(bytes);
        MSTR error;
        EXPECT_FALSE(core()->LoadSceneFromBytes(bytes, &error));
        EXPECT_NE(std::wstring(error).find(L"cannot hold object " + std::to_wstring(c.target)), std::wstring::npos)
            << QString::fromStdWString(std::wstring(error)).toStdString();
        // The panel made before the loads still answers with its one slider: a refused file must
        // not have replaced or emptied the open scene.
        EXPECT_EQ(p->NumControls(), 1);
        EXPECT_EQ(p->GetControlType(0), kUICHorizontalSlider);
    }
    // The untouched bytes load, and their controls answer.
    ASSERT_TRUE(RoundTrip());
}

TEST_F(Panel, OnlySelectedValueControlsAreTracksOfTheActivePanel)
{
    INode* node = nullptr;
    UIPanel* p = MakePanel(&node);
    for (int type : {kUICHorizontalSlider, kUICToggle, kUIC2DSlider, kUICHorizontalSpinner, kUIC2DSpinner})
        p->AddControl(type, Point2(0, 0), false);
    p->AddControl(kUICLabel, Point2(0, 0), false);
    SetActiveUIPanel(node);
    // Counts the sub-animatables that are present, starting at 1 because slot 0 is the panel's own
    // "Parameters". Control i sits in slot i + 1.
    auto tracks = [&] {
        int n = 0;
        for (int i = 1; i < p->NumSubs(); ++i)
            n += p->SubAnim(i) != nullptr;
        return n;
    };
    // One slot for the parameters plus six controls makes 7. The label is no track, yet it keeps
    // its slot, which answers null; so the slot numbers do not shift when tracks come and go.
    EXPECT_EQ(p->NumSubs(), 7);
    // With no control selected, the active panel offers all five value controls.
    EXPECT_EQ(tracks(), 5);
    // Controls 1 and 3 are slots 2 and 4, so slot 2 answers while slot 1, the unselected slider,
    // is null.
    Select(p, {1, 3});
    EXPECT_EQ(tracks(), 2);
    EXPECT_NE(p->SubAnim(2), nullptr);
    EXPECT_EQ(p->SubAnim(1), nullptr);
    // This switch lifts the filter by selection. It is global, so it is put back right after the
    // check; otherwise the key test below would reach the unselected controls too.
    uiPanelAllSubAnims = true;
    EXPECT_EQ(tracks(), 5);
    uiPanelAllSubAnims = false;
    EXPECT_EQ(WStr(p->SubAnimName(1)), Label(p, 0));
    EXPECT_EQ(WStr(p->SubAnimName(0)), WStr(L"Parameters"));

    // Keys given to the panel go to its tracks only.
    p->AddNewKey(0, 0);
    // Controls 1 and 3 are still the selected ones. They get a controller on the parameter that
    // holds their value, uic_state for the toggle and uic_value for the spinner, while the
    // unselected slider stays without one.
    EXPECT_EQ(PB(p, 0)->GetControllerByID(uic_value), nullptr);
    EXPECT_NE(PB(p, 1)->GetControllerByID(uic_state), nullptr);
    EXPECT_NE(PB(p, 3)->GetControllerByID(uic_value), nullptr);

    // A panel that is not active shows every value control.
    SetActiveUIPanel(nullptr);
    EXPECT_EQ(tracks(), 5);
}

TEST_F(Panel, AGroupIsFittedAroundTheSelection)
{
    UIPanel* p = MakePanel();
    p->AddControl(kUICLabel, Point2(0, 0), false);
    p->AddControl(kUICLabel, Point2(50, 20), false);
    {
        // The sizes are set to round numbers so that the frame can be worked out by hand.
        OrvaneSDK::HoldSuspend suspend;
        PB(p, 0)->SetValue(uic_size, 0, Point2(10, 10));
        PB(p, 1)->SetValue(uic_size, 0, Point2(20, 20));
    }
    Select(p, {0, 1});
    p->AddGroup(Point2(500, 500), false);
    ASSERT_EQ(p->NumControls(), 3);
    // The labels cover (0, 0) to (10, 10) and (50, 20) to (70, 40), together 70 by 40. The group
    // adds 10 on the left and right and 15 above and below: it starts at (-10, -15) and measures
    // 90 by 70. The position passed in, (500, 500), plays no part when controls are selected.
    EXPECT_EQ(PB(p, 2)->GetPoint2(uic_position, 0), Point2(-10, -15));
    EXPECT_EQ(PB(p, 2)->GetPoint2(uic_size, 0), Point2(90, 70));
    // The two labels stay selected and the new group joins them.
    EXPECT_EQ(p->GetSelectedControlsCount(), 3);
    EXPECT_EQ(Label(p, 2), WStr(L"Group 001"));
}

TEST_F(Panel, SelectedNodesBecomeColumnsOfTenPickers)
{
    UIPanel* p = MakePanel();
    INodeTab nodes;
    for (int i = 0; i < 25; ++i) {
        INode* n = MakePointNode((L"N" + std::to_wstring(i)).c_str());
        nodes.Append(1, &n);
    }
    core()->SelectNodeTab(nodes, TRUE, FALSE);
    // Selecting the new pickers first deselects the controls (and so the scene); the nodes were taken before.
    Tab<ReferenceTarget*> made = p->AddSelectedNodes(Point2(5, 7), true);
    ASSERT_EQ(made.Count(), 25);
    EXPECT_EQ(p->GetSelectedControlsCount(), 25);
    // The distinct x positions are gathered to count the columns. All coordinates are small whole
    // numbers, so comparing floats exactly is sound here.
    std::set<float> columns;
    for (int i = 0; i < 25; ++i) {
        IParamBlock2* pb = PB(p, i);
        const Point2 pos = pb->GetPoint2(uic_position, 0);
        columns.insert(pos.x);
        // Every tenth picker starts a new column at the y passed in; the others sit 18 below the
        // one before. Picker 13, for example, is the fourth of the second column, at x = 5 + 18 =
        // 23 and y = 7 + 3 * 18 = 61.
        if (i % 10 == 0)
            EXPECT_EQ(pos.y, 7.0f) << i;
        else
            EXPECT_EQ(pos.y, PB(p, i - 1)->GetPoint2(uic_position, 0).y + 18.0f) << i;
        // The pickers follow the order of the selected nodes, one node each, and so have type 0,
        // the single picker.
        EXPECT_EQ(pb->GetINode(uic_nodes, 0, 0), nodes[i]);
        EXPECT_EQ(pb->GetInt(uic_type, 0), 0);
    }
    EXPECT_EQ(columns, (std::set<float>{5.0f, 23.0f, 41.0f}));
}

TEST_F(Panel, PickersSelectTheirNodesAndValueControlsThePanelNode)
{
    INode* panelNode = nullptr;
    UIPanel* p = MakePanel(&panelNode);
    INode* a = MakePointNode(L"A");
    INode* other = MakePointNode(L"Other");
    auto* picker = AsUIControl(p->AddControl(kUICPicker, Point2(0, 0), false));
    picker->pblock->Append(uic_nodes, 1, &a);
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    core()->SelectNode(other, 1);

    // Selecting the picker replaces the scene selection with the picker's nodes, so Other drops
    // out. The whole change is one undo step under the panel's own label.
    p->SelectControls(Ints({0}), true);
    EXPECT_TRUE(a->Selected());
    EXPECT_FALSE(other->Selected());
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Selection"));
    // Again: the node is already selected and hears of it by the reselect message.
    Recorder rec(a);
    p->SelectControls(Ints({0}), true);
    bool reselect = false;
    for (const auto& [msg, part] : rec.got)
        reselect = reselect || msg == REFMSG_UIPANEL_RESELECT;
    EXPECT_TRUE(reselect);

    // A slider has no nodes of its own. Selecting it selects the node that carries the panel, and
    // deselecting it takes that node out again.
    p->SelectControls(Ints({1}), false);
    EXPECT_TRUE(panelNode->Selected());
    p->DeselectControls(Ints({1}));
    EXPECT_FALSE(panelNode->Selected());

    // Transforming: only the controls change.
    core()->ClearNodeSelection(FALSE);
    // The scene selection was emptied just before, so A being unselected afterwards shows that the
    // call did not reach the scene, while the control's own flag did change.
    SetUIPanelTransforming(TRUE);
    p->SelectControls(Ints({0}), true);
    EXPECT_EQ(PB(p, 0)->GetInt(uic_selected, 0), 1);
    EXPECT_FALSE(a->Selected());
}

TEST_F(Panel, SceneSelectionClearsControlsButNotThePanelsOwnSelecting)
{
    INode* panelNode = nullptr;
    UIPanel* p = MakePanel(&panelNode);
    INode* other = MakePointNode(L"Other");
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    // The panel is registered with the holder before anything is selected, so the test runs with
    // the holder knowing the panel.
    GetUIPanelHolder()->AddPanel(panelNode, true);
    // Selecting the slider also selects the panel's node in the scene. That selection change must
    // not clear the control which caused it; the one made from outside, through SelectNode below,
    // must.
    p->SelectControls(Ints({0}), true);
    EXPECT_EQ(PB(p, 0)->GetInt(uic_selected, 0), 1);
    core()->SelectNode(other, 1);
    EXPECT_EQ(PB(p, 0)->GetInt(uic_selected, 0), 0);
}

TEST_F(Panel, SelectionTypesAndInvert)
{
    UIPanel* p = MakePanel();
    for (int i = 0; i < 3; ++i)
        p->AddControl(kUICLabel, Point2(0, 0), false);
    // The argument picks the kind of selection: 0 selects all controls, 1 none, and 2 inverts.
    // Starting from all three, the first invert leaves 0 selected.
    p->SetControlSelection(0);
    EXPECT_EQ(p->GetSelectedControlsCount(), 3);
    p->SetControlSelection(2);
    EXPECT_EQ(p->GetSelectedControlsCount(), 0);
    Select(p, {1});
    // With only control 1 selected, inverting turns it off and controls 0 and 2 on, hence a count
    // of 2.
    p->SetControlSelection(2);
    EXPECT_EQ(p->GetSelectedControlsCount(), 2);
    EXPECT_EQ(PB(p, 1)->GetInt(uic_selected, 0), 0);
    p->SetControlSelection(1);
    EXPECT_EQ(p->GetSelectedControlsCount(), 0);
    // An unknown kind changes nothing. The count is 0 beforehand, so selecting all or inverting by
    // mistake would show as 3.
    p->SetControlSelection(7);
    EXPECT_EQ(p->GetSelectedControlsCount(), 0);
}

TEST_F(Panel, SecondaryActionSelectsNodesWithChildren)
{
    UIPanel* p = MakePanel();
    INode* a = MakePointNode(L"A");
    INode* child = MakePointNode(L"Child");
    INode* grandChild = MakePointNode(L"GrandChild");
    INode* other = MakePointNode(L"Other");
    // A chain of three generations, so that the test tells a walk through all descendants from one
    // that stops at the direct children.
    a->AttachChild(child);
    child->AttachChild(grandChild);
    auto* picker = AsUIControl(p->AddControl(kUICPicker, Point2(0, 0), false));
    picker->pblock->Append(uic_nodes, 1, &a);
    core()->SelectNode(other, 1);
    // The picker lists A alone; the children come from the scene hierarchy. The earlier selection
    // is replaced, which is why Other ends up unselected.
    p->SecondaryAction(Ints({0}));
    EXPECT_TRUE(a->Selected() && child->Selected() && grandChild->Selected());
    EXPECT_FALSE(other->Selected());
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Panel Select Children"));
}

TEST_F(Panel, AssignedObjectsMakeSingleOrGroupPickers)
{
    UIPanel* p = MakePanel();
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    p->AddControl(kUICPicker, Point2(0, 0), false);
    core()->SelectNode(a, 1);
    core()->SelectNode(b, 0);
    // Takes the current scene selection as the picker's nodes and sets the type from their number:
    // two nodes give type 1, the group picker.
    p->AssignSelectedObjects(0);
    EXPECT_EQ(PB(p, 0)->Count(uic_nodes), 2);
    EXPECT_EQ(PB(p, 0)->GetInt(uic_type, 0), 1);
    core()->SelectNode(a, 1);
    // The new list replaces the old one instead of adding to it: the count drops from 2 to 1 and
    // the type returns to 0.
    p->AssignSelectedObjects(0);
    EXPECT_EQ(PB(p, 0)->Count(uic_nodes), 1);
    EXPECT_EQ(PB(p, 0)->GetInt(uic_type, 0), 0);
    p->AssignSelectedObjects(5);  // outside the table: nothing
}

TEST_F(Panel, GroupPickerTakesTheSelectionAndItsMeanColour)
{
    UIPanel* p = MakePanel();
    INode* a = MakePointNode(L"A");
    INode* b = MakePointNode(L"B");
    a->SetWireColor(RGB(255, 0, 0));
    b->SetWireColor(RGB(0, 0, 255));
    p->AddControl(kUICLabel, Point2(0, 0), false);
    Select(p, {0});
    core()->SelectNode(a, 1);
    core()->SelectNode(b, 0);
    IGammaMgr* gm = core()->GetGammaManager();
    // The expected colour is a plain mean, so gamma is switched off for the one call that works it
    // out. The old setting is put back straight after it and ahead of the assert, which would
    // leave the test early on failure.
    const bool wasOn = gm->IsEnabled();
    gm->Enable(false);
    UIControl* g = AsUIControl(p->AddGroupSelection(Point2(4, 4), true));
    gm->Enable(wasOn);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->pblock->GetInt(uic_type, 0), 1);
    EXPECT_EQ(g->pblock->Count(uic_nodes), 2);
    // The mean of red (1, 0, 0) and blue (0, 0, 1) is (0.5, 0, 0.5).
    EXPECT_EQ(g->pblock->GetColor(uic_color, 0), Color(0.5f, 0.0f, 0.5f));
    // The label that was selected at the call becomes an entry of the new picker, next to the two
    // nodes.
    EXPECT_EQ(g->pblock->GetReferenceTarget(uic_ui_controls, 0, 0), p->GetControl(0));
    // The selection then moves from the label to the new picker, so the flag must be off on one
    // and on at the other.
    EXPECT_EQ(PB(p, 0)->GetInt(uic_selected, 0), 0);
    EXPECT_EQ(g->pblock->GetInt(uic_selected, 0), 1);
}

TEST_F(Panel, CallActionsRunsOnlyActions)
{
    UIPanel* p = MakePanel();
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    auto* action = static_cast<UIAction*>(AsUIControl(p->AddControl(kUICAction, Point2(0, 0), false)));
    // The script counts its own runs in a global, so a double call would show as 2 and a missing
    // one as undefined. The global is reset before the call, since it outlives a single test.
    action->pblock->SetValue(uic_script, 0, L"global uiCalled = (if uiCalled == undefined then 1 else uiCalled + 1)");
    OrvaneSDK::Script::Execute(L"global uiCalled = undefined", true, nullptr);
    // Index 0 is a slider and 9 lies outside the table. Both are passed over, and the action at 1
    // runs exactly once.
    p->CallActions(Ints({0, 1, 9}));
    OrvaneSDK::Script::Value v;
    OrvaneSDK::Script::Execute(L"uiCalled", true, &v);
    EXPECT_EQ(v.AsInteger(), 1);
}

TEST_F(Panel, ResetPutsValuesBackAndLeavesPickersWhenAsked)
{
    UIPanel* p = MakePanel();
    INode* a = MakePointNode(L"A");
    {
        Matrix3 tm(1);
        // Moves the node away from the origin, so that a reset of its transform can be told from
        // one that leaves it alone.
        tm.SetTrans(Point3(5, 0, 0));
        a->SetNodeTM(0, tm);
    }
    auto* picker = AsUIControl(p->AddControl(kUICPicker, Point2(0, 0), false));
    picker->pblock->Append(uic_nodes, 1, &a);
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    p->AddControl(kUICToggle, Point2(0, 0), false);
    p->AddControl(kUIC2DSpinner, Point2(0, 0), false);
    PB(p, 1)->SetValue(uic_default, 0, 0.25f);
    PB(p, 1)->SetValue(uic_value, 0, 0.9f);
    PB(p, 2)->SetValue(uic_state, 0, 1);
    PB(p, 3)->SetValue(uic_x_default, 0, 2.0f);
    PB(p, 3)->SetValue(uic_x_value, 0, 7.0f);
    PB(p, 3)->SetValue(uic_y_value, 0, 7.0f);
    // Resets the value controls and leaves the picker's node at x = 5. Each value goes back to its
    // own default: the slider to 0.25, the toggle to 0, the spinner's x to 2 and its y to 0, whose
    // default was not set here.
    p->ResetControlsImpl(false, false);
    EXPECT_FLOAT_EQ(PB(p, 1)->GetFloat(uic_value, 0), 0.25f);
    EXPECT_EQ(PB(p, 2)->GetInt(uic_state, 0), 0);
    EXPECT_FLOAT_EQ(PB(p, 3)->GetFloat(uic_x_value, 0), 2.0f);
    EXPECT_FLOAT_EQ(PB(p, 3)->GetFloat(uic_y_value, 0), 0.0f);
    EXPECT_FLOAT_EQ(a->GetNodeTM(0).GetTrans().x, 5.0f);

    PB(p, 1)->SetValue(uic_value, 0, 0.9f);
    // Only the picker is selected, so this reset moves its node back to x = 0, while the
    // unselected slider keeps the 0.9 just written.
    Select(p, {0});
    p->ResetControls(true);
    EXPECT_FLOAT_EQ(a->GetNodeTM(0).GetTrans().x, 0.0f);
    EXPECT_FLOAT_EQ(PB(p, 1)->GetFloat(uic_value, 0), 0.9f);
}

TEST_F(Panel, ActivePanelStopsControlMessagesAndCountsControls)
{
    INode* node = nullptr;
    UIPanel* p = MakePanel(&node);
    p->AddControl(kUICLabel, Point2(0, 0), false);
    // Attached after the control is added, so that the messages of adding it are not recorded.
    Recorder rec(p);
    PB(p, 0)->SetValue(uic_label, 0, L"a");
    bool passed = false;
    for (const auto& [msg, part] : rec.got)
        passed = passed || msg == REFMSG_UICONTROL_CHANGED;
    EXPECT_TRUE(passed);

    SetActiveUIPanel(node);
    rec.got.clear();
    PB(p, 0)->SetValue(uic_label, 0, L"b");
    // Only this one message is ruled out for the active panel; others may still arrive, so the
    // list is not expected to be empty.
    for (const auto& [msg, part] : rec.got)
        EXPECT_NE(msg, REFMSG_UICONTROL_CHANGED);
    // With notifyChanges at 0 the panel passes on nothing at all, which is stricter than being
    // active. It is set back to 1 before the next control is added.
    p->notifyChanges = 0;
    rec.got.clear();
    PB(p, 0)->SetValue(uic_position, 0, Point2(1, 1));
    EXPECT_TRUE(rec.got.empty());
    p->notifyChanges = 1;
    p->AddControl(kUICLabel, Point2(0, 0), false);
    // The stored count has to keep up with the table: one control from the start and one added
    // now.
    EXPECT_EQ(p->controlCount, 2);
}

TEST_F(Panel, MarkerAndBoundingBox)
{
    INode* node = nullptr;
    UIPanel* p = MakePanel(&node);
    Box3 box;
    p->GetLocalBoundBox(0, node, nullptr, box);
    // The default size is 20, so the box reaches 10 to each side in x and y. Its height of 1 up
    // and down goes away as well when the size is 0, and the box shrinks to a point.
    EXPECT_EQ(box.pmax, Point3(10, 10, 1));
    EXPECT_EQ(box.pmin, Point3(-10, -10, -1));
    p->pblock->SetValue(uip_size, 0, 0.0f);
    p->GetLocalBoundBox(0, node, nullptr, box);
    EXPECT_EQ(box.pmax, box.pmin);
    EXPECT_EQ(WStr(p->GetObjectName()), WStr(L"UI Panel"));

    // The marker: a square, four ticks and a circle of 32 points, a point when the size is 0.
    ViewExp vpt(VIEW_TOP, 400, 400);
    GraphicsWindow* gw = vpt.getGW();
    gw->clearRecording();
    EXPECT_EQ(p->Display(0, node, &vpt, 0), 1);
    // At size 0 the marker may draw nothing or draw everything in one spot; both pass.
    EXPECT_TRUE(gw->getRecordedBounds().IsEmpty() || Length(gw->getRecordedBounds().Width()) < 1e-5f);
    p->pblock->SetValue(uip_size, 0, 8.0f);
    gw->clearRecording();
    p->Display(0, node, &vpt, 0);
    // Sorts the recorded polylines by shape: the four ticks are open, the square and the circle
    // are closed. A square has four points, so more than four marks the circle.
    int closed = 0, open = 0, circlePoints = 0;
    for (const GWPrimitive& prim : gw->getRecording())
        if (prim.kind == GWPrimKind::Polyline) {
            (prim.closed ? closed : open) += 1;
            if (prim.closed && prim.world.size() > 4)
                circlePoints += static_cast<int>(prim.world.size());
        }
    EXPECT_EQ(open, 4);
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(circlePoints, 32);
    // The drawn marker is as wide as the size parameter, 8, not twice that.
    EXPECT_NEAR(gw->getRecordedBounds().Width().x, 8.0f, 1e-4f);
    // Without a viewport there is nothing to draw into, and the result is 0 instead of the 1
    // returned after drawing.
    EXPECT_EQ(p->Display(0, node, nullptr, 0), 0);
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

TEST_F(Panel, RollupShowsTheSizeAndOpensThePanel)
{
    INode* node = nullptr;
    UIPanel* p = MakePanel(&node);
    MSTR title;
    int flags = 0, category = 0;
    // The title, flags and category are filled in by the call, so the title can be checked only
    // after it.
    QWidget* w = GetUIPanelDesc()->CreateQtWidget(*p, *p->pblock, 0, title, flags, category);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(WStr(title), WStr(L"Parameters"));
    auto* rollout = static_cast<UIPanelQtRollout*>(w);
    // The spin box is found by its object name, which ties this test to the name "size" given in
    // the rollup. It shows the panel's default size, 20.
    auto* size = w->findChild<OrvaneSDK::QorvaneWorldSpinBox*>(QStringLiteral("size"));
    ASSERT_NE(size, nullptr);
    EXPECT_DOUBLE_EQ(size->value(), 20.0);
    // The click has taken effect when the call returns, so the holder can be read at once: opening
    // the manager has put the panel's node into its list.
    rollout->btnOpenManager->click();
    UIPanelHolder* h = GetUIPanelHolder();
    ASSERT_EQ(h->pblock->Count(uih_ui_panels), 1);
    EXPECT_EQ(h->pblock->GetINode(uih_ui_panels, 0, 0), node);
    // The widget was made directly and not by the command panel, so the test has to delete it
    // itself, before the edit session below opens a rollup of its own.
    delete w;

    // Through the command panel: one rollup while the panel is edited, none after.
    p->BeginEditParams(GetCOREObjParam(), 0, nullptr);
    // BeginEditParams and EndEditParams work as a pair: the rollup opened by the first has to be
    // closed by the second, or it would be left showing a panel no longer edited.
    EXPECT_EQ(OrvaneSDK::OpenAutoRollups(p).size(), 1u);
    p->EndEditParams(GetCOREObjParam(), 0, nullptr);
    EXPECT_TRUE(OrvaneSDK::OpenAutoRollups(p).empty());
}

}  // namespace
}  // namespace uitest
