// Enabling and disabling layers on nodes: tracks, lists, modifiers, sets shared across rigs, the macro recorder,
// undo, and finding the sets of nodes and selections.
#include "layers_fixture.h"

#include "animationmanager/layers/layerenable.h"
#include "frame_scene_fixture.h"
#include "nodehelpers.h"

#include <orvane/custattrib.h>

using namespace layertest;

namespace {

using LayerEnableTest = SceneTest;

// Keeps the nodes in the order given, which matters where nodes on different sets are enabled
// together and one set has to win.
INodeTab Tab(std::initializer_list<INode*> nodes)
{
    INodeTab t;
    for (INode* n : nodes)
        t.Append(1, &n);
    return t;
}

// Track 1 is position, 2 is rotation and any other number is scale. The result is null when the
// track holds something other than a layer controller, such as a plain controller or a list, so a
// null check also tests whether the track is layered.
AnimationLayersControl* Track(INode* node, int track)
{
    Control* tm = node->GetTMController();
    Control* c = track == 1 ? tm->GetPositionController()
                            : (track == 2 ? tm->GetRotationController() : tm->GetScaleController());
    return dynamic_cast<AnimationLayersControl*>(c);
}

TEST_F(LayerEnableTest, EnablingMakesTheFormerControllersTheBaseLayer)
{
    INode* a = MakeNode(L"A");
    Control* tm = a->GetTMController();
    // The former controllers are remembered by pointer, because enabling must move these same
    // objects into layer 0 and disabling must put them back, not copies of them.
    Control* pos = tm->GetPositionController();
    Control* rot = tm->GetRotationController();
    Control* scl = tm->GetScaleController();
    {
        OrvaneSDK::AnimateScope on(true);
        Point3 p(1.0f, 2.0f, 3.0f);
        pos->SetValue(Frame(10), &p, 1, CTRL_ABSOLUTE);
    }
    const Matrix3 before = a->GetNodeTM(Frame(7));
    AnimMod* mod = AddAnimMod(a);
    auto nodes = Tab({a});
    const auto entries = theHold.NumUndoEntries();
    EnableLayersOnNodes(nodes);
    // Three tracks and a modifier change, yet the user gets a single undo step.
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    EXPECT_EQ(theHold.UndoLabel(), L"Animation Layers Change");

    ASSERT_NE(Track(a, 1), nullptr);
    ASSERT_NE(Track(a, 2), nullptr);
    ASSERT_NE(Track(a, 3), nullptr);
    EXPECT_EQ(Track(a, 1)->Layer(0), pos);
    EXPECT_EQ(Track(a, 2)->Layer(0), rot);
    EXPECT_EQ(Track(a, 3)->Layer(0), scl);
    AnimationLayers* set = Track(a, 1)->GetLayers();
    EXPECT_EQ(set->GetLayerCount(), 1);
    AnimLayersLocalWeights* weights = Track(a, 1)->GetLocalWeights();
    // The tracks of one node share one weights object, so a local weight applies to position,
    // rotation and scale together.
    EXPECT_EQ(Track(a, 3)->GetLocalWeights(), weights);
    EXPECT_EQ(weights->NumWeights(), 1);
    EXPECT_FLOAT_EQ(weights->GetLayerLocalWeight(0, 0), 1.0f);
    // The modifier refers to the set in slot 1 and to the node's weights in slot 2; disabling must
    // clear both.
    EXPECT_EQ(mod->refs[1], set);
    EXPECT_EQ(mod->refs[2], weights);
    EXPECT_EQ(a->GetNodeTM(Frame(7)), before);
    EXPECT_EQ(GetNodeAnimationLayers(a), set);

    // Enabling again changes no track.
    EnableLayersOnNodes(nodes);
    EXPECT_EQ(Track(a, 1)->GetLayers(), set);
    // If the second call wrapped the track again, layer 0 would be a layer controller instead of
    // the original position controller.
    EXPECT_EQ(Track(a, 1)->Layer(0), pos);
    EXPECT_EQ(Track(a, 1)->GetLocalWeights(), weights);

    auto all = Tab({a});
    DisableLayersOnNodes(all);
    EXPECT_EQ(tm->GetPositionController(), pos);
    EXPECT_EQ(tm->GetRotationController(), rot);
    EXPECT_EQ(tm->GetScaleController(), scl);
    EXPECT_EQ(mod->refs[1], nullptr);
    EXPECT_EQ(mod->refs[2], nullptr);
    // One undo takes back the disabling alone, so the tracks are layered again and the modifier
    // has its set back.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(Track(a, 1)->Layer(0), pos);
    EXPECT_EQ(mod->refs[1], set);
}

TEST_F(LayerEnableTest, EnablingAndDisablingUndoToTheSameSceneBytes)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    a->AttachChild(b);
    auto nodes = Tab({a, b});
    // Comparing the bytes of the scene catches leftovers that checks on single tracks would miss.
    const auto plain = SceneBytes();
    EnableLayersOnNodes(nodes);
    GetNodeAnimationLayers(a)->AddAdjustmentLayer(L"", -1);
    const auto layered = SceneBytes();
    // Guards the comparisons below: if layers did not alter the bytes, the equalities would prove
    // nothing.
    EXPECT_NE(layered, plain);
    DisableLayersOnNodes(nodes);
    EXPECT_EQ(SceneBytes(), plain);
    // Three steps are on the undo stack: enabling, adding the layer, disabling. The first undo
    // brings back the layered scene, and the next two remove the added layer and then the layers
    // themselves. Two redos then stop just before the disabling, at the layered bytes again.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(SceneBytes(), layered);
    ASSERT_TRUE(theHold.Undo());
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(SceneBytes(), plain);
    ASSERT_TRUE(theHold.Redo());
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(SceneBytes(), layered);
}

TEST_F(LayerEnableTest, TheMacroRecorderIsLeftAsItWas)
{
    MacroRecorder* recorder = ip->GetMacroRecorder();
    ASSERT_NE(recorder, nullptr);
    // Both states are tried, since code that simply switched the recorder on or off at the end
    // would pass one of them. Each pass uses a new node, so there are tracks to convert.
    for (bool on : {false, true}) {
        INode* a = MakeNode(on ? L"On" : L"Off");
        auto nodes = Tab({a});
        if (on)
            recorder->Enable();
        else
            recorder->Disable();
        EnableLayersOnNodes(nodes);
        EXPECT_EQ(recorder->Enabled() != FALSE, on);
    }
    // Leaves the recorder on for later tests, whatever the passes did.
    recorder->Enable();
}

TEST_F(LayerEnableTest, RigsEnabledTogetherShareTheSetFoundFirst)
{
    INode* first = MakeNode(L"First");
    INode* second = MakeNode(L"Second");
    auto secondOnly = Tab({second});
    EnableLayersOnNodes(secondOnly);
    AnimationLayers* set = GetNodeAnimationLayers(second);
    set->AddAdjustmentLayer(L"", -1);
    set->AddOverrideLayer(L"", -1);

    // The first node has no layers, so the search has to go on to the second node to find the set.
    auto both = Tab({first, second});
    EnableLayersOnNodes(both);
    EXPECT_EQ(GetNodeAnimationLayers(first), set);
    AnimationLayersControl* pos = Track(first, 1);
    // The new tracks are filled up to the set's three layers (base, adjustment, override), and
    // their weights grow to match.
    ASSERT_EQ(pos->NumLayers(), 3);
    EXPECT_NE(pos->Layer(1), nullptr);
    EXPECT_NE(pos->Layer(2), nullptr);
    EXPECT_EQ(pos->GetLocalWeights()->NumWeights(), 3);
    EXPECT_FLOAT_EQ(pos->GetLocalWeights()->GetLayerLocalWeight(2, 0), 1.0f);

    // A track on another set is rebuilt on the found one, keeping only its base layer.
    INode* other = MakeNode(L"Other");
    auto otherOnly = Tab({other});
    EnableLayersOnNodes(otherOnly);
    AnimationLayers* otherSet = GetNodeAnimationLayers(other);
    ASSERT_NE(otherSet, set);
    Control* otherBase = Track(other, 2)->Layer(0);
    otherSet->AddAdjustmentLayer(L"", -1);
    // Here both nodes have a set, and the one of the node listed first wins.
    auto mixed = Tab({second, other});
    EnableLayersOnNodes(mixed);
    EXPECT_EQ(Track(other, 2)->GetLayers(), set);
    EXPECT_EQ(Track(other, 2)->Layer(0), otherBase);
    // Three is the layer count of the shared set; the track had two on its old one.
    EXPECT_EQ(Track(other, 2)->NumLayers(), 3);
}

TEST_F(LayerEnableTest, ListsLayerTheirActiveEntryAndDisableEveryEntry)
{
    INode* a = MakeNode(L"A");
    Control* tm = a->GetTMController();
    Control* list = NewControl(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    // Assigned first, the list takes the node's position track as an entry; the others follow it.
    tm->SetPositionController(list);
    IListControl* il = GetIListControlInterface(list);
    Control* entries[3];
    for (Control*& e : entries) {
        e = NewControl(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
        il->AppendItem(e);
    }
    // Count from the end.
    const int n = il->GetCount();
    // The three appended entries are the last in the list, so n - 2 is entries[1]. With a count of
    // 4, for example, that is index 2. It is neither first nor last, so picking a fixed end of the
    // list would fail.
    il->SetActive(n - 2);
    auto nodes = Tab({a});
    EnableLayersOnNodes(nodes);
    // The list itself stays on the position track; only its active entry is replaced by a layer
    // controller.
    EXPECT_EQ(tm->GetPositionController(), list);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(GetAnimationLayersInterface(il->GetSubCtrl(i)) != nullptr, i == n - 2) << i;
    // The set is compared through the rotation track, because the position track holds the list
    // and Track would give null for it.
    EXPECT_EQ(GetNodeAnimationLayers(a), Track(a, 2)->GetLayers());

    DisableLayersOnNodes(nodes);
    EXPECT_EQ(il->GetSubCtrl(n - 2), entries[1]);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(GetAnimationLayersInterface(il->GetSubCtrl(i)), nullptr) << i;
}

TEST_F(LayerEnableTest, DisablingATrackThatLostItsBaseGivesAFreshController)
{
    INode* a = MakeNode(L"A");
    auto nodes = Tab({a});
    EnableLayersOnNodes(nodes);
    AnimationLayersControl* rot = Track(a, 2);
    // Empties layer 0, so disabling has no former controller to put back. The track must then get
    // a new plain controller rather than stay null or layered.
    rot->AssignController(nullptr, 0);
    ASSERT_EQ(rot->Layer(0), nullptr);
    DisableLayersOnNodes(nodes);
    Control* now = a->GetTMController()->GetRotationController();
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(GetAnimationLayersInterface(now), nullptr);
}

TEST_F(LayerEnableTest, AnAttributeParameterWithoutControllerKeepsItsValue)
{
    INode* a = MakeNode(L"A");
    framescene::Extras* extras = framescene::AddExtras(GetNodeBaseObject(a));
    IParamBlock2* pb = extras->pblock;
    ASSERT_EQ(pb->GetController(0, 0), nullptr);
    auto nodes = Tab({a});
    EnableLayersOnNodes(nodes);
    Control* layered = pb->GetController(0, 0);
    ASSERT_NE(GetAnimationLayersInterface(layered), nullptr);
    EXPECT_TRUE(layered->ClassID() == FLOATLAYERS_CLASS_ID);
    // The parameter had a value but no controller, so the new base layer has to take over that
    // value, here 7.
    EXPECT_FLOAT_EQ(pb->GetFloat(0, Frame(12)), 7.0f);
    // Attribute parameters use the same weights object as the node's transform tracks.
    EXPECT_EQ(static_cast<AnimationLayersControl*>(layered)->GetLocalWeights(), Track(a, 1)->GetLocalWeights());

    DisableLayersOnNodes(nodes);
    Control* base = pb->GetController(0, 0);
    // Disabling does not return the parameter to having no controller: it keeps the base one,
    // which still gives 7.
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(GetAnimationLayersInterface(base), nullptr);
    EXPECT_FLOAT_EQ(pb->GetFloat(0, Frame(12)), 7.0f);
}

TEST_F(LayerEnableTest, EmptySelectionStillFormsAStep)
{
    ip->ClearNodeSelection();
    // Cleared so that the count below covers only the two calls, each of which must leave a step
    // even with nothing selected.
    theHold.ClearUndoBuffer();
    EnableLayers();
    DisableLayers();
    EXPECT_EQ(theHold.NumUndoEntries(), 2);
    EXPECT_EQ(theHold.UndoLabel(), L"Animation Layers Change");
}

TEST_F(LayerEnableTest, SelectionSetsAndTheSeveralSetsFlag)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    auto ab = Tab({a, b});
    EnableLayersOnNodes(ab);
    auto conly = Tab({c});
    EnableLayersOnNodes(conly);
    AnimationLayers* setAB = GetNodeAnimationLayers(a);
    AnimationLayers* setC = GetNodeAnimationLayers(c);
    ASSERT_NE(setAB, setC);

    // Both outputs start with values the call must overwrite, so a result left unwritten shows up.
    // The pointer value 1 is just a non-null marker.
    bool several = true;
    AnimLayersLocalWeights* weights = reinterpret_cast<AnimLayersLocalWeights*>(1);
    EXPECT_EQ(CheckAnimationLayersInNodes(ab, several, weights), setAB);
    EXPECT_FALSE(several);
    // Two nodes give null weights even though they share a set; the single node below gives its
    // own.
    EXPECT_EQ(weights, nullptr);

    auto single = Tab({c});
    EXPECT_EQ(CheckAnimationLayersInNodes(single, several, weights), setC);
    EXPECT_EQ(weights, Track(c, 1)->GetLocalWeights());

    auto mixed = Tab({a, c});
    // With nodes on different sets the last node's set is returned, unlike enabling, where the
    // first one wins. The flag tells the caller that the answer is not the only set.
    EXPECT_EQ(CheckAnimationLayersInNodes(mixed, several, weights), setC);
    EXPECT_TRUE(several);

    INodeTab none;
    // An empty list resets the flag, still true from the call before, but leaves the caller's
    // weights as they were. They are set to a known pointer here to show that.
    weights = Track(c, 1)->GetLocalWeights();
    EXPECT_EQ(CheckAnimationLayersInNodes(none, several, weights), nullptr);
    EXPECT_FALSE(several);
    EXPECT_EQ(weights, Track(c, 1)->GetLocalWeights());

    ip->ClearNodeSelection();
    // With one node selected, the selection lookup gives that node's weights along with the set it
    // shares with the other.
    ip->SelectNode(b, 0);
    AnimLayersLocalWeights* selWeights = nullptr;
    EXPECT_EQ(GetSelectionAnimationLayers(&selWeights), setAB);
    EXPECT_EQ(selWeights, Track(b, 1)->GetLocalWeights());
}

}  // namespace
