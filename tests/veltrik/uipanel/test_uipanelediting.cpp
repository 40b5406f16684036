// The panel's editing functions: arrangement, values and parameters of the selection, copy and paste, keys; the
// holder of open panels; undo of every edit and scene files.
#include "uipanel_fixture.h"

#include "keyhelpers.h"
#include "nodehelpers.h"

#include <orvane/control.h>
#include <orvane/script.h>
#include <orvane/scriptbridge.h>
#include <orvane/trackview.h>

#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace uitest {
namespace {

using Editing = Fixture;

// Labels (made with AddControl) at given positions and sizes, none selected.
void AddBoxes(UIPanel* p, std::initializer_list<std::pair<Point2, Point2>> boxes)
{
    // AddControl takes only a position, so the size is written afterwards. Controls get their
    // indices in the order of the list.
    for (const auto& [pos, size] : boxes) {
        auto* c = AsUIControl(p->AddControl(kUICLabel, pos, false));
        c->pblock->SetValue(uic_size, 0, size);
    }
}

// The position is the corner the size runs from, so a centre is the position plus half the size.
// After a mirror the size is negative and the position lies on the opposite side: x 100 with width
// -10 covers 90 to 100.
Point2 Pos(UIPanel* p, int i) { return p->GetControlPBlock(i)->GetPoint2(uic_position, 0); }
Point2 Size(UIPanel* p, int i) { return p->GetControlPBlock(i)->GetPoint2(uic_size, 0); }

TEST_F(Editing, AlignMatchAndLayout)
{
    UIPanel* p = MakePanel();
    AddBoxes(p, {{Point2(0, 0), Point2(10, 10)}, {Point2(100, 40), Point2(30, 20)}});
    Select(p, {0, 1});
    p->TransformSelectedControls(kUITAlignVertical);
    // The centres lie at 0 + 5 = 5 and 100 + 15 = 115, with a mean of 60. Taking off half of each
    // width gives 55 and 45; y is left alone.
    EXPECT_EQ(Pos(p, 0), Point2(55, 0));
    EXPECT_EQ(Pos(p, 1), Point2(45, 40));
    p->TransformSelectedControls(kUITAlignHorizontal);
    // Half the heights, 5 and 10, are added because the centres must meet, not the positions.
    EXPECT_FLOAT_EQ(Pos(p, 0).y + 5.0f, Pos(p, 1).y + 10.0f);
    p->TransformSelectedControls(kUITMatchWidth);
    // The mean of the widths 10 and 30 is 20, and the height stays. Matching the size afterwards
    // also averages the heights 10 and 20 to 15.
    EXPECT_EQ(Size(p, 0), Point2(20, 10));
    p->TransformSelectedControls(kUITMatchSize);
    EXPECT_EQ(Size(p, 1), Point2(20, 15));

    UIPanel* q = MakePanel();
    AddBoxes(q, {{Point2(35, 0), Point2(10, 10)}, {Point2(45, 0), Point2(10, 10)}, {Point2(55, 0), Point2(10, 10)}});
    Select(q, {0, 1, 2});
    q->TransformSelectedControls(kUITLayoutHorizontal);
    // Each control takes its width of 10 and a gap of 3. Three of them take 39, the gap after the
    // last one included, and the mean centre is 50, so the row starts at 50 - 19.5 = 30.5 and goes
    // on in steps of 13.
    EXPECT_FLOAT_EQ(Pos(q, 0).x, 30.5f);
    EXPECT_FLOAT_EQ(Pos(q, 1).x, 43.5f);
    EXPECT_FLOAT_EQ(Pos(q, 2).x, 56.5f);
    q->TransformSelectedControls(kUITLayoutVertical);
    // The three boxes start at the same y, so the step of 13 comes from the layout alone: height
    // 10 plus the gap of 3.
    EXPECT_FLOAT_EQ(Pos(q, 1).y - Pos(q, 0).y, 13.0f);
}

TEST_F(Editing, MirrorsKeepExtentsAndUndoThemselves)
{
    UIPanel* p = MakePanel();
    AddBoxes(p, {{Point2(0, 0), Point2(10, 10)}, {Point2(90, 0), Point2(10, 10)}});
    Select(p, {0, 1});
    p->TransformSelectedControls(kUITMirrorHorizontal);
    // The selection spans x 0 to 100, so x becomes 100 - x: 0 goes to 100 and 90 to 10, with both
    // widths negated. The boxes have swapped places inside the same span.
    EXPECT_EQ(Pos(p, 0), Point2(100, 0));
    EXPECT_EQ(Size(p, 0), Point2(-10, 10));
    EXPECT_EQ(Pos(p, 1), Point2(10, 0));
    EXPECT_EQ(Size(p, 1), Point2(-10, 10));
    // Mirroring again restores the start only if the span is measured with the negative widths
    // counted: positions 100 and 10 with width -10 still cover 0 to 100.
    p->TransformSelectedControls(kUITMirrorHorizontal);
    EXPECT_EQ(Pos(p, 0), Point2(0, 0));
    EXPECT_EQ(Size(p, 1), Point2(10, 10));
    // The local mirror turns each control about its own centre. The first box still covers y 0 to
    // 10, now from 10 with height -10.
    p->TransformSelectedControls(kUITMirrorVerticalLocal);
    EXPECT_EQ(Pos(p, 0), Point2(0, 10));
    EXPECT_EQ(Size(p, 0), Point2(10, -10));
}

TEST_F(Editing, BringToFrontAndSendToBackKeepRelativeOrder)
{
    // The selected indices count from 0 and the order from 1. The front is the end of the list:
    // bringing 0 and 2 there takes out controls 1 and 3 and appends them, giving 2, 4, 1, 3.
    // Sending controls 2 and 4 to the back gives the same list from the other side.
    struct Case {
        int transform;
        std::initializer_list<int> selected;
        std::vector<int> order;  // 1-based original positions after the command
    } cases[] = {
        {kUITBringToFront, {0, 2}, {2, 4, 1, 3}},
        {kUITSendToBack, {1, 3}, {2, 4, 1, 3}},
        {kUITSendToBack, {3}, {4, 1, 2, 3}},
        {kUITBringToFront, {}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        UIPanel* p = MakePanel();
        // The controls are remembered by pointer, since their indices are what the command
        // changes.
        std::vector<ReferenceTarget*> made;
        for (int i = 0; i < 4; ++i)
            made.push_back(p->AddControl(kUICLabel, Point2(0, 0), false));
        Select(p, c.selected);
        p->TransformSelectedControls(c.transform);
        std::vector<int> order;
        for (int i = 0; i < 4; ++i)
            order.push_back(static_cast<int>(std::find(made.begin(), made.end(), p->GetControl(i)) - made.begin()) + 1);
        EXPECT_EQ(order, c.order) << c.transform;
    }
}

TEST_F(Editing, ArrangingNothingChangesNothing)
{
    UIPanel* p = MakePanel();
    AddBoxes(p, {{Point2(1, 2), Point2(3, 4)}});
    // The whole scene is compared, so a change in any saved data would show, not only one in
    // position or size.
    const auto before = SceneBytes();
    // Nothing is selected, so there are no sizes to average. The 99 after it matches none of the
    // transforms used in these tests and must be ignored too.
    p->TransformSelectedControls(kUITMatchSize);
    p->TransformSelectedControls(99);
    EXPECT_EQ(SceneBytes(), before);
}

TEST_F(Editing, PositionsAndSizesFromTablesCutToTheShortest)
{
    UIPanel* p = MakePanel();
    AddBoxes(p, {{Point2(0, 0), Point2(1, 1)}, {Point2(0, 0), Point2(1, 1)}});
    // The y table is the shortest with two entries, so only two rows are used. Row 0 gives control
    // 1 the position (5, 8) and the size (10, 13), and row 1 goes to control 0. The third row,
    // with index 7 in a panel of two controls, is dropped.
    p->SetControlsPositionSize(Ints({1, 0, 7}), Floats({5, 6, 7}), Floats({8, 9}), Floats({10, 11, 12}),
                               Floats({13, 14, 15}));
    EXPECT_EQ(Pos(p, 1), Point2(5, 8));
    EXPECT_EQ(Size(p, 1), Point2(10, 13));
    EXPECT_EQ(Pos(p, 0), Point2(6, 9));
    EXPECT_EQ(p->notifyChanges, 1);
}

TEST_F(Editing, ValuesGoToStateValueOrBothAxes)
{
    UIPanel* p = MakePanel();
    p->AddControl(kUICToggle, Point2(0, 0), false);
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    p->AddControl(kUIC2DSlider, Point2(0, 0), false);
    // Each row is an index, a first number and a second one. The 2D slider takes both numbers as x
    // and y; the toggle and the slider use only the first.
    p->SetControlsValues(Ints({0, 1, 2}), Floats({0.7f, 5.0f, 0.25f}), Floats({0, 0, -0.5f}));
    // 0.7 ends up as state 0, where rounding would give 1.
    EXPECT_EQ(PB(p, 0)->GetInt(uic_state, 0), 0);
    // SetSelectedControlsParam differs here: the next test has it cut the same 5 to the slider's
    // maximum of 1.
    EXPECT_FLOAT_EQ(PB(p, 1)->GetFloat(uic_value, 0), 5.0f);  // not clamped here
    EXPECT_FLOAT_EQ(PB(p, 2)->GetFloat(uic_y_value, 0), -0.5f);
}

TEST_F(Editing, ParametersOfTheSelectionAreClampedAndTypeChecked)
{
    UIPanel* p = MakePanel();
    INode* a = MakePointNode(L"A");
    p->AddControl(kUICHorizontalSlider, Point2(3, 4), false);
    auto* picker = AsUIControl(p->AddControl(kUICPicker, Point2(0, 0), false));
    picker->pblock->Append(uic_nodes, 1, &a);
    Select(p, {0, 1});

    p->SetSelectedControlsParam(uic_value, FPValue(TYPE_FLOAT, 5.0f));
    EXPECT_FLOAT_EQ(PB(p, 0)->GetFloat(uic_value, 0), 1.0f);

    // A pair with an undefined x moves along y only.
    FPValue pair;
    // The value must be made a table before entries can be appended to it.
    pair.LoadTab(TYPE_FPVALUE_TAB);
    FPValue undef;
    undef.Load(TYPE_VALUE, OrvaneSDK::Script::Value::Undefined());
    pair.Append(undef);
    // A whole number is accepted as a coordinate. The slider goes from (3, 4) to (3, 7), its x
    // kept because the first entry is undefined.
    pair.Append(FPValue(TYPE_INT, 7));
    p->SetSelectedControlsParam(uic_position, pair);
    EXPECT_EQ(Pos(p, 0), Point2(3, 7));

    // Values of the wrong kind change nothing: no undefined or text in a colour or a float.
    const Color before = PB(p, 0)->GetColor(uic_color, 0);
    p->SetSelectedControlsParam(uic_color, undef);
    p->SetSelectedControlsParam(uic_color, FPValue(TYPE_STRING, L"red"));
    EXPECT_EQ(PB(p, 0)->GetColor(uic_color, 0), before);
    p->SetSelectedControlsParam(uic_value, undef);
    p->SetSelectedControlsParam(uic_value, FPValue(TYPE_STRING, L"1"));
    EXPECT_FLOAT_EQ(PB(p, 0)->GetFloat(uic_value, 0), 1.0f);

    p->SetSelectedControlsParam(uic_label, FPValue(TYPE_STRING, L"Both"));
    // Checked on the picker, because a label belongs to both selected controls while the value
    // above was checked on the slider.
    EXPECT_EQ(WStr(PB(p, 1)->GetStr(uic_label, 0)), WStr(L"Both"));

    // A single node is not a node list: the pickers' lists are emptied.
    p->SetSelectedControlsParam(uic_nodes, FPValue(TYPE_INODE, static_cast<Animatable*>(a)));
    EXPECT_EQ(PB(p, 1)->Count(uic_nodes), 0);
    // The same node inside a table is accepted. The list was emptied just before, so entry 0 can
    // only come from this call.
    FPValue list;
    list.LoadTab(TYPE_FPVALUE_TAB);
    list.Append(FPValue(TYPE_INODE, static_cast<Animatable*>(a)));
    p->SetSelectedControlsParam(uic_nodes, list);
    EXPECT_EQ(PB(p, 1)->GetINode(uic_nodes, 0, 0), a);
}

TEST_F(Editing, ReadingTheSelectionTellsCountAndDifference)
{
    UIPanel* p = MakePanel();
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    p->AddControl(kUICLabel, Point2(0, 0), false);
    PB(p, 0)->SetValue(uic_value, 0, 0.2f);
    PB(p, 1)->SetValue(uic_value, 0, 0.2f);
    Select(p, {0, 1, 2});
    // Both start with values that the first call must not leave, so the checks fail if it does not
    // write its outputs.
    int count = -1;
    bool different = true;
    FPValue v = p->GetSelectedControlsParam(uic_value, count, different);
    EXPECT_FLOAT_EQ(v.GetFloat(), 0.2f);
    // Three controls are selected, but the label has no value to read and is not counted.
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(different);
    PB(p, 1)->SetValue(uic_value, 0, 0.3f);
    v = p->GetSelectedControlsParam(uic_value, count, different);
    // When the values differ, the one of the first control is returned, and the flag tells the
    // caller that it does not hold for all.
    EXPECT_FLOAT_EQ(v.GetFloat(), 0.2f);
    EXPECT_TRUE(different);
    // None of the selected controls has a script, so the count is 0 and the result is void, which
    // a caller can tell apart from a real value.
    v = p->GetSelectedControlsParam(uic_script, count, different);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(v.IsVoid());
}

TEST_F(Editing, CopiesPasteIntoAnyPanelMovedToThePoint)
{
    UIPanel* p = MakePanel();
    UIPanel* q = MakePanel();
    // What is copied is shared between panels, so the test first makes sure that nothing is left
    // from before.
    EXPECT_FALSE(p->IsControlCopied());
    AddBoxes(p, {{Point2(10, 20), Point2(5, 5)}, {Point2(30, 50), Point2(5, 5)}, {Point2(0, 0), Point2(5, 5)}});
    Select(p, {0, 1});
    p->CopySelectedControls();
    EXPECT_TRUE(p->IsControlCopied());
    // The copies move together so that their top left corner, (10, 20), lands on (100, 100). The
    // shift of (90, 80) takes (30, 50) to (120, 130). The unselected box at (0, 0) must not count;
    // with it the first copy would land on (110, 120).
    q->PasteControls(Point2(100, 100), true);
    ASSERT_EQ(q->NumControls(), 2);
    EXPECT_EQ(Pos(q, 0), Point2(100, 100));
    EXPECT_EQ(Pos(q, 1), Point2(120, 130));
    EXPECT_NE(q->GetControl(0), p->GetControl(0));
    EXPECT_EQ(q->GetSelectedControlsCount(), 2);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"UI Controls Paste"));
    // One undo takes back both controls, so the paste is a single step.
    theHold.Undo();
    EXPECT_EQ(q->NumControls(), 0);
}

TEST_F(Editing, KeysOfTheControlsAndOfPickerNodes)
{
    UIPanel* p = MakePanel();
    INode* a = MakePointNode(L"A");
    auto* picker = AsUIControl(p->AddControl(kUICPicker, Point2(0, 0), false));
    // A picker's keys are set on the nodes it lists, so it needs one for the key checks on a to
    // mean anything.
    picker->pblock->Append(uic_nodes, 1, &a);
    p->AddControl(kUICHorizontalSlider, Point2(0, 0), false);
    p->AddControl(kUIC2DSpinner, Point2(0, 0), false);
    p->AddControl(kUICToggle, Point2(0, 0), false);
    Select(p, {1});
    // true limits the keys to the selection, here the slider, so the 2D spinner gets no controller
    // yet.
    p->AddControlsKey(true);
    EXPECT_NE(PB(p, 1)->GetControllerByID(uic_value), nullptr);
    EXPECT_EQ(PB(p, 2)->GetControllerByID(uic_x_value), nullptr);
    // false takes in all controls whatever is selected. The toggle also notes its key in
    // uic_has_key, which deleting the keys must set back to 0.
    p->AddControlsKey(false);
    EXPECT_TRUE(IsKeyAtTimeRecursive(a, 0));
    EXPECT_NE(PB(p, 2)->GetControllerByID(uic_y_value), nullptr);
    EXPECT_NE(PB(p, 3)->GetControllerByID(uic_state), nullptr);
    EXPECT_EQ(PB(p, 3)->GetInt(uic_has_key, 0), 1);
    p->DeleteControlsKey(false, false);
    EXPECT_FALSE(IsKeyAtTimeRecursive(a, 0));
    // Deleting the keys empties the controller but leaves it on the parameter; the call would fail
    // on a null one.
    EXPECT_EQ(PB(p, 1)->GetControllerByID(uic_value)->NumKeys(), 0);
    EXPECT_EQ(PB(p, 3)->GetInt(uic_has_key, 0), 0);
}

TEST_F(Editing, EveryEditUndoesToTheSameSceneBytes)
{
    INode* node = nullptr;
    UIPanel* p = MakePanel(&node);
    INode* a = MakePointNode(L"A");
    for (int type : {kUICHorizontalSlider, kUICPicker, kUICToggle, kUICLabel})
        p->AddControl(type, Point2(10, 10), false);
    // Gives the key edit a node outside the panel to change, so undo has to restore that too.
    PB(p, 1)->Append(uic_nodes, 1, &a);
    GetUIPanelHolder();  // made on first use, outside the undo steps
    theHold.ClearUndoBuffer();
    // The edits run in this order on the same panel, and each is redone after its check, so later
    // ones work on what earlier ones left. Pasting needs the copy just before it.
    const std::vector<std::function<void()>> edits = {
        [&] { p->AddControl(kUIC2DSpinner, Point2(5, 5), true); },
        [&] { p->TransformSelectedControls(kUITMirrorHorizontal); },
        [&] { p->TransformSelectedControls(kUITSendToBack); },
        [&] { p->SetSelectedControlsParam(uic_value, FPValue(TYPE_FLOAT, 0.5f)); },
        [&] { p->SetControlsPositionSize(Ints({0}), Floats({1}), Floats({2}), Floats({3}), Floats({4})); },
        [&] { p->SelectControls(Ints({1}), true); },
        [&] { p->DeleteSelectedControls(); },
        [&] { p->DeleteControl(0); },
        [&] { p->AddGroup(Point2(0, 0), false); },
        [&] { p->ResetControls(false); },
        [&] { p->AddControlsKey(false); },
        [&] { p->CopySelectedControls(); },
        [&] { p->PasteControls(Point2(50, 50), true); },
        [&] { p->SetControlSelection(2); },
    };
    int step = 0;
    for (const auto& edit : edits) {
        // Selecting comes before the snapshot, so that the change of selection is not taken for
        // part of the edit.
        Select(p, {0, 2});
        const auto before = SceneBytes();
        const int entries = theHold.NumUndoEntries();
        edit();
        // An edit that records no undo step is skipped: undoing then would take back the edit
        // before it.
        if (theHold.NumUndoEntries() > entries) {
            theHold.Undo();
            EXPECT_EQ(SceneBytes(), before) << "edit " << step;
            theHold.Redo();
        }
        ++step;
    }
}

TEST_F(Editing, PanelsAndControlsSurviveASceneFile)
{
    INode* node = nullptr;
    UIPanel* p = MakePanel(&node);
    node->SetName(L"Panel");
    // Sixteen type numbers are tried and fifteen controls are expected below, so one of them makes
    // none and an index need not equal its type. The positions all differ, so controls that
    // changed places would change the bytes.
    for (int type = 0; type <= 15; ++type)
        p->AddControl(type, Point2(type, 2 * type), false);
    auto* action = static_cast<UIAction*>(p->GetControl(4));
    // The cast above checks nothing, so the class is confirmed before the pointer is used as an
    // action.
    ASSERT_EQ(action->ClassID(), UIACTION_CLASS_ID);
    // The action refers to the node of the panel that contains it, a loop the loader has to close
    // again on the loaded node.
    action->AddNode(L"self", node);
    action->AddConstant(L"k", L"42");
    GetUIPanelHolder()->AddPanel(node, true);
    const auto first = SceneBytes();
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(SceneBytes(), first);
    // Everything is looked up anew from here on, because the earlier pointers belong to the scene
    // before loading.
    INode* loaded = core()->GetINodeByName(L"Panel");
    ASSERT_NE(loaded, nullptr);
    auto* q = static_cast<UIPanel*>(GetNodeBaseObject(loaded));
    ASSERT_EQ(q->NumControls(), 15);
    auto* a2 = static_cast<UIAction*>(q->GetControl(4));
    EXPECT_EQ(a2->GetNode(FPValue(TYPE_STRING, L"self")), loaded);
    // The constant, added after the node, is found by the number 2 and not only by its name.
    EXPECT_EQ(a2->GetConstant(FPValue(TYPE_INT, 2)), WStr(L"42"));
    UIPanelHolder* h = GetUIPanelHolder();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->pblock->GetINode(uih_ui_panels, 0, 0), loaded);
}

TEST_F(Editing, HolderIsFoundByNameAndClass)
{
    UIPanelHolder* h = GetUIPanelHolder();
    ASSERT_NE(h, nullptr);
    // A second call must find the existing holder instead of making another.
    EXPECT_EQ(GetUIPanelHolder(), h);
    EXPECT_EQ(Veltrik::SceneUIPanelHolder(), h);
    ITrackViewNode* root = core()->GetTrackViewRootNode();
    // The lookups by name and by object must meet at the same item; a second holder under that
    // name could make them differ.
    EXPECT_EQ(root->FindItem(L"UIPanelManager"), root->FindItem(h));
}

TEST_F(Editing, HolderKeepsTheActiveTabValid)
{
    UIPanelHolder* h = GetUIPanelHolder();
    INode* n[3];
    // Takes the array entries by reference, so that MakePanel fills in the array itself.
    for (INode*& x : n)
        MakePanel(&x);
    for (INode* x : n)
        h->AddPanel(x, true);
    IParamBlock2* pb = h->pblock;
    EXPECT_EQ(pb->GetInt(uih_active, 0), 2);
    // Adding a panel that is already in the table makes no second entry; it only makes the
    // existing one active.
    h->AddPanel(n[1], true);
    EXPECT_EQ(pb->Count(uih_ui_panels), 3);
    EXPECT_EQ(pb->GetInt(uih_active, 0), 1);
    h->AddPanel(n[2], true);

    core()->DeleteNode(n[0]);
    // Completes the deletion before the table is read, as parts of it may be put off.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pb->Count(uih_ui_panels), 2);
    // n[2] was active at index 2. With n[0] gone it moves to index 1, and the active number must
    // follow it.
    EXPECT_EQ(pb->GetInt(uih_active, 0), 1);
    core()->DeleteNode(n[2]);
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pb->Count(uih_ui_panels), 1);
    // The active panel itself was deleted and only n[1] is left, so 1 would point past the end and
    // becomes 0.
    EXPECT_EQ(pb->GetInt(uih_active, 0), 0);
    h->RemoveAllPanels();
    EXPECT_EQ(pb->GetInt(uih_active, 0), -1);
}

// A redo that puts a panel back beside the entry of the same panel opened outside undo meanwhile keeps the one
// opened outside undo; when the panel was to be active, that entry becomes the active tab, live and after a scene file.
TEST_F(Editing, ARepeatPutBackLeavesTheActiveTabOnThePanelThatStays)
{
    INode *a = nullptr, *b = nullptr;
    UIPanel* pa = MakePanel(&a);
    UIPanel* pb = MakePanel(&b);
    a->SetName(L"PA");
    b->SetName(L"PB");
    theHold.ClearUndoBuffer();
    theHold.Begin();
    pa->OpenInManager();
    theHold.Accept(L"Open");
    // Leaves the opening of PA waiting as a redo. The edits that follow are outside undo and so do
    // not discard it.
    ASSERT_TRUE(core()->Undo());
    {
        OrvaneSDK::HoldSuspend outsideUndo;
        pb->OpenInManager();
        pa->OpenInManager();
    }
    // The table holds PB and PA when the redo puts PA back at the front. That entry leaves again,
    // so the order stays PB, PA and the active tab is 1.
    ASSERT_TRUE(core()->Redo());
    // Takes the nodes as arguments and fetches the holder anew, since loading the scene replaces
    // them all.
    auto check = [&](INode* first, INode* second) {
        IParamBlock2* h = GetUIPanelHolder()->pblock;
        ASSERT_EQ(h->Count(uih_ui_panels), 2);
        EXPECT_EQ(h->GetINode(uih_ui_panels, 0, 0), first);
        EXPECT_EQ(h->GetINode(uih_ui_panels, 0, 1), second);
        EXPECT_EQ(h->GetInt(uih_active, 0), 1);
    };
    check(b, a);
    ASSERT_TRUE(RoundTrip());
    check(core()->GetINodeByName(L"PB"), core()->GetINodeByName(L"PA"));
}

// After every undo or redo "active" names an entry of the table (the last past the end, the first for -1 beside
// entries), the one whose panel the manager shows, however an edit outside undo in between changed the table; each
// state saves and loads back the same.
TEST_F(Editing, AfterEveryUndoOrRedoActiveNamesThePanelShown)
{
    using Edit = std::function<void(UIPanel* a, UIPanel* b, UIPanel* c, INode* nb)>;
    // The step runs once before the order string starts. Each u and r uses up one expected state
    // and o uses none, so "uoru" needs three.
    struct Case {
        const char* what;
        Edit before, step, outside;  // before and outside: outside undo; step: one undo step
        const char* order;           // after the step: u undo, r redo, o the edit outside undo
        std::vector<const char*> want;  // after each undo and redo
    };
    // In the first case the tabs are A and B with A active, and the step deletes B. The undo gives
    // A,B; opening C makes it active at 2. The redo removes B, so C moves to 1. The last undo puts
    // B back at 1 while the number stays 1, so now B is shown.
    const std::vector<Case> cases = {
        {"a panel deleted, a third opened before the redo",
         [](UIPanel* a, UIPanel* b, UIPanel*, INode*) { a->OpenInManager(); b->OpenInManager(); a->OpenInManager(); },
         [this](UIPanel*, UIPanel*, UIPanel*, INode* nb) { core()->DeleteNode(nb); },
         [](UIPanel*, UIPanel*, UIPanel* c, INode*) { c->OpenInManager(); }, "uoru",
         {"A,B active 0 shown A", "A,C active 1 shown C", "A,B,C active 1 shown B"}},
        {"the first panel opened, another opened without its tab before the undo",
         [](UIPanel*, UIPanel*, UIPanel*, INode*) {},
         [](UIPanel* a, UIPanel*, UIPanel*, INode*) { a->OpenInManager(); },
         [](UIPanel*, UIPanel*, UIPanel*, INode* nb) { GetUIPanelHolder()->AddPanel(nb, false); }, "our",
         {"B active 0 shown B", "A,B active 0 shown A"}},
        {"every panel closed, one opened before the undo",
         [](UIPanel* a, UIPanel* b, UIPanel*, INode*) { a->OpenInManager(); b->OpenInManager(); },
         [](UIPanel*, UIPanel*, UIPanel*, INode*) { GetUIPanelHolder()->RemoveAllPanels(); },
         [](UIPanel*, UIPanel*, UIPanel* c, INode*) { c->OpenInManager(); }, "our",
         {"A,B,C active 1 shown B", "C active 0 shown C"}},
        // A script's table written whole (the count, then each entry in place): the entry the redo writes for a
        // panel opened outside undo since leaves, as a repeat put back does.
        {"the table written whole, its new panel opened before the redo",
         [](UIPanel* a, UIPanel*, UIPanel*, INode*) { a->OpenInManager(); },
         [this](UIPanel*, UIPanel*, UIPanel*, INode* nb) {
             IParamBlock2* h = GetUIPanelHolder()->pblock;
             INode* ab[] = {core()->GetINodeByName(L"A"), nb};
             // Growing the table from one entry to two leaves the new one empty until the loop
             // writes B there; A is written again over itself.
             h->SetCount(uih_ui_panels, 2);
             for (int j = 0; j < 2; ++j)
                 h->SetValue(uih_ui_panels, 0, ab[j], j);
         },
         [](UIPanel*, UIPanel* b, UIPanel*, INode*) { b->OpenInManager(); }, "uor",
         {"A active 0 shown A", "A,B active 1 shown B"}},
        // The undo's entry leaves as a repeat; the redo then finds no entry of its own to write.
        {"an entry rewritten, its old panel opened before the undo",
         [](UIPanel* a, UIPanel* b, UIPanel*, INode*) { a->OpenInManager(); b->OpenInManager(); },
         [this](UIPanel*, UIPanel*, UIPanel*, INode*) {
             // The step turns A,B into A,C, and opening B outside undo makes it A,C,B with tab 2
             // active. The undo writes B over C; that entry leaves as a repeat, so A,B stays with
             // tab 1 active.
             GetUIPanelHolder()->pblock->SetValue(uih_ui_panels, 0, core()->GetINodeByName(L"C"), 1);
         },
         [](UIPanel*, UIPanel* b, UIPanel*, INode*) { b->OpenInManager(); }, "our",
         {"A,B active 1 shown B", "A,B active 1 shown B"}},
    };
    auto name = [](INode* n) { return n ? QString::fromWCharArray(n->GetName()).toStdString() : std::string("-"); };
    // The shown panel is added only for the live scene; states compared after loading cover the
    // table and the active number.
    auto state = [&](bool live) {
        IParamBlock2* h = GetUIPanelHolder()->pblock;
        std::string s;
        for (int i = 0; i < h->Count(uih_ui_panels); ++i)
            s += (s.empty() ? "" : ",") + name(h->GetINode(uih_ui_panels, 0, i));
        s += " active " + std::to_string(h->GetInt(uih_active, 0));
        if (live)
            s += " shown " + (GetActiveUIPanelNode() ? name(GetActiveUIPanelNode()) : std::string("none"));
        return s;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        INode *na = nullptr, *nb = nullptr, *nc = nullptr;
        UIPanel* a = MakePanel(&na);
        UIPanel* b = MakePanel(&nb);
        UIPanel* c = MakePanel(&nc);
        na->SetName(L"A");
        nb->SetName(L"B");
        nc->SetName(L"C");
        // Holds on to B while the case runs: the first case deletes it, and its pointer is still
        // passed to the later edit.
        OrvaneSDK::KeepAliveRef keep(nb);
        {
            OrvaneSDK::HoldSuspend outsideUndo;
            k.before(a, b, c, nb);
        }
        // Whatever the step does is gathered into one entry, so that each u or r covers it whole,
        // even the separate writes to the table.
        theHold.Begin();
        k.step(a, b, c, nb);
        theHold.Accept(L"Step");
        std::vector<std::pair<std::string, std::vector<std::uint8_t>>> saved;
        size_t next = 0;
        for (const char* o = k.order; *o; ++o) {
            if (*o == 'o') {
                OrvaneSDK::HoldSuspend outsideUndo;
                k.outside(a, b, c, nb);
                continue;
            }
            ASSERT_TRUE(*o == 'u' ? core()->Undo() : core()->Redo());
            // Guards the reading of the next expected state when a case lists too few.
            ASSERT_LT(next, k.want.size());
            EXPECT_EQ(state(true), k.want[next++]) << "after " << (o - k.order) << " of " << k.order;
            // The bytes are only collected here. Loading them at once would replace the scene that
            // the rest of the order still works on.
            saved.emplace_back(state(false), SceneBytes());
        }
        // Each state is loaded into an emptied scene, so a table or active number that was right
        // only in memory shows up here.
        for (const auto& [want, bytes] : saved) {
            core()->ResetScene();
            ASSERT_TRUE(core()->LoadSceneFromBytes(bytes));
            EXPECT_EQ(state(false), want);
        }
    }
}

}  // namespace
}  // namespace uitest
