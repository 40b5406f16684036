// Layer controllers: creation from the controller a track held, key forwarding and the lock, the script
// interface's neutral answers.
#include "layers_fixture.h"

#include "controllers/rotationxyz.h"

using namespace layertest;

namespace {

using LayerControlTest = SceneTest;

// Gives a set of three layers: the base a new set starts with, plus two adjustment layers. The
// caller passes in the reference that holds the set and should declare it before any controller
// built on the set, so that it is released last.
AnimationLayers* SetOfThree(OrvaneSDK::KeepAliveRef& keep)
{
    auto* set = new AnimationLayers(FALSE);
    keep = OrvaneSDK::KeepAliveRef(set);
    set->AddAdjustmentLayer(L"", -1);
    set->AddAdjustmentLayer(L"", -1);
    return set;
}

TEST_F(LayerControlTest, CreatedControllerTakesTheGivenOneAsItsBase)
{
    OrvaneSDK::KeepAliveRef keepSet;
    AnimationLayers* set = SetOfThree(keepSet);
    auto* weights = new AnimLayersLocalWeights(set);
    // The weights are made after the layers were added, so they are synced to the set's three
    // layers before a controller takes them.
    weights->SyncLayerCount(false);
    Control* xyz = NewControl(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
    {
        OrvaneSDK::AnimateScope on(true);
        Point3 p(1.0f, 2.0f, 3.0f);
        xyz->SetValue(Frame(5), &p, 1, CTRL_ABSOLUTE);
    }
    Point3 before;
    Interval iv = FOREVER;
    // Read at frame 3, away from the key set at frame 5, so the later comparison covers the curve
    // and not just a stored key value.
    xyz->GetValue(Frame(3), &before, iv, CTRL_ABSOLUTE);

    auto* c = static_cast<AnimationLayersControl*>(CreatePositionLayers(set, weights, xyz));
    OrvaneSDK::KeepAliveRef keep(c);
    ASSERT_EQ(c->NumLayers(), 3);
    EXPECT_EQ(c->Layer(0), xyz);
    for (int i = 1; i < 3; ++i) {
        ASSERT_NE(c->Layer(i), nullptr);
        EXPECT_TRUE(c->Layer(i)->ClassID() == IPOS_CONTROL_CLASS_ID);
    }
    // Three layers give five references, numbered 0 to 4, with the weights in the last. A change
    // to the reference layout moves this index.
    EXPECT_EQ(c->GetReference(4), weights);
    EXPECT_EQ(c->NumRefs(), 5);
    Point3 now;
    c->GetValue(Frame(3), &now, iv, CTRL_ABSOLUTE);
    // Compared exactly, without a tolerance: the two fresh adjustment layers must add nothing to
    // the base.
    EXPECT_EQ(now, before);

    // A layer controller of another set gives only its base layer.
    OrvaneSDK::KeepAliveRef keepOther;
    AnimationLayers* other = SetOfThree(keepOther);
    // Neither weights nor a former controller are passed, so the factory supplies the base itself;
    // the last checks of this test look at that base.
    Control* otherRot = CreateRotationLayers(other, nullptr, nullptr);
    OrvaneSDK::KeepAliveRef keepRot(otherRot);
    auto* rot = static_cast<AnimationLayersControl*>(CreateRotationLayers(set, weights, otherRot));
    OrvaneSDK::KeepAliveRef keepRot2(rot);
    EXPECT_EQ(rot->Layer(0), static_cast<AnimationLayersControl*>(otherRot)->Layer(0));
    EXPECT_NE(rot->Layer(1), static_cast<AnimationLayersControl*>(otherRot)->Layer(1));

    // Nothing given: a new RotationXYZ in XYZ order.
    Control* base = static_cast<AnimationLayersControl*>(otherRot)->Layer(0);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->ClassID() == ROTATIONXYZ_CLASS_ID);
    EXPECT_EQ(GetEulerControlInterface(base)->GetOrder(), 0);
}

TEST_F(LayerControlTest, KeysGoToTheActiveLayerAndNotWhileLocked)
{
    OrvaneSDK::KeepAliveRef keepSet;
    AnimationLayers* set = SetOfThree(keepSet);
    auto* c = static_cast<AnimationLayersControl*>(CreateFloatLayers(set, nullptr, nullptr));
    OrvaneSDK::KeepAliveRef keep(c);
    // With layer 1 active, the key at frame 4 must land there and leave the base empty.
    set->SetActiveLayer(1);
    c->AddNewKey(Frame(4), 0);
    EXPECT_EQ(c->Layer(1)->NumKeys(), 1);
    EXPECT_EQ(c->Layer(0)->NumKeys(), 0);
    EXPECT_TRUE(c->IsKeyAtTime(Frame(4), 0));
    EXPECT_EQ(c->NumKeys(), 0);  // no keys of its own

    c->SetLocked(true);
    EXPECT_FALSE(c->IsReplaceable());
    // Both calls must be dropped by the lock. The count of 1 below does not prove it alone, since
    // adding frame 8 and deleting frame 4 would also leave one key.
    c->AddNewKey(Frame(8), 0);
    c->DeleteKeyAtTime(Frame(4));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c->Layer(i)->NumKeys(), i == 1 ? 1 : 0) << i;
    c->SetLocked(false);
    // Completes the proof: deleting frame 4 empties the layer only if that key outlived the lock
    // and frame 8 was never added.
    c->DeleteKeyAtTime(Frame(4));
    EXPECT_EQ(c->Layer(1)->NumKeys(), 0);
    EXPECT_TRUE(GetLockedTrackInterface(c) != nullptr);
}

TEST_F(LayerControlTest, InterfaceForwardsAndGuardsIndices)
{
    OrvaneSDK::KeepAliveRef keepSet;
    AnimationLayers* set = SetOfThree(keepSet);
    auto* weights = new AnimLayersLocalWeights(set);
    weights->SyncLayerCount(false);
    auto* c = static_cast<AnimationLayersControl*>(CreateFloatLayers(set, weights, nullptr));
    OrvaneSDK::KeepAliveRef keep(c);
    IAnimationLayers* al = GetAnimationLayersInterface(c);
    ASSERT_EQ(al, static_cast<IAnimationLayers*>(c));

    FPValue result;
    FPParams index;
    index.Add(TYPE_INDEX, 2);
    ASSERT_EQ(al->Invoke(IAnimationLayers::fnGetLayerName, result, &index), FPS_OK);
    EXPECT_EQ(WStr(result.GetString()), L"Anim Layer 02");
    ASSERT_EQ(al->Invoke(IAnimationLayers::fnGetLayerControl, result, &index), FPS_OK);
    EXPECT_EQ(result.GetControl(), c->Layer(2));

    // The undo count shows whether a call did anything. Valid indices are 0 to 2, so 3, 7 and -1
    // must each be refused without leaving an entry.
    const int entries = theHold.NumUndoEntries();
    Control* refused = NewControl(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    OrvaneSDK::KeepAliveRef keepRefused(refused);
    al->SetLayerControl(3, refused);
    al->SetLayerLocalWeightControl(7, nullptr);
    al->SetLayerGlobalWeight(-1, 0.5f);
    EXPECT_EQ(theHold.NumUndoEntries(), entries);
    Control* fresh = NewControl(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    al->SetLayerLocalWeightControl(1, fresh);
    EXPECT_EQ(weights->GetLayerLocalWeightControl(1), fresh);
    // The one valid call, on layer 1, adds exactly one undo entry.
    EXPECT_EQ(theHold.NumUndoEntries(), entries + 1);
    EXPECT_FLOAT_EQ(al->GetLayerLocalWeight(1), 0.0f);  // the new controller holds 0
    // Reads past the last layer do not fail but give fixed answers: type 1 and a null weight
    // controller.
    EXPECT_EQ(al->GetLayerType(7), 1);
    EXPECT_EQ(al->GetLayerGlobalWeightControl(9), nullptr);
}

}  // namespace
