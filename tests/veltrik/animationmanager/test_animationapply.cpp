// Applying: round trips of animation and poses, matching by tags, mirroring, retargeting, the scene range, layers
// and refused buffers.
#include "animationmanager_fixture.h"

#include "animationmanager/animationmanagerimpl.h"
#include "animationmanager/layers/layerenable.h"
#include "frame_scene_fixture.h"
#include "nodehelpers.h"

#include <orvane/core.h>
#include <orvane/fpublish.h>
#include <orvane/hold.h>
#include <orvane/hostui.h>
#include <orvane/scriptvalue.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace amtest;
using namespace Veltrik;
namespace AF = Veltrik::AnimFormat;

namespace {

using AnimApplyTest = AnimTest;

std::vector<INode*> Nodes(const Rig& r) { return {r.root, r.spine, r.arm}; }

// Every key of every Bezier (and TCB rotation) track below anim, as the bytes of its time, flags, value and
// tangents.
template <class... T>
void Append(std::vector<std::uint8_t>& out, const T&... v)
{
    (out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(&v),
                reinterpret_cast<const std::uint8_t*>(&v) + sizeof(v)),
     ...);
}
void KeyBytes(Animatable* anim, std::vector<std::uint8_t>& out)
{
    if (!anim)
        return;
    for (int i = 0; i < anim->NumSubs(); ++i)
        KeyBytes(anim->SubAnim(i), out);
    IKeyControl* kc = GetKeyControlInterface(anim);
    if (!kc)
        return;
    for (int k = 0; k < kc->GetNumKeys(); ++k) {
        const Class_ID id = anim->ClassID();
        if (id == BEZIER_FLOAT_CLASS_ID) {
            IBezFloatKey key;
            kc->GetKey(k, &key);
            Append(out, key.time, key.flags, key.val, key.intan, key.outtan, key.inLength, key.outLength);
        } else if (id == BEZIER_POSITION_CLASS_ID) {
            IBezPoint3Key key;
            kc->GetKey(k, &key);
            Append(out, key.time, key.flags, key.val, key.intan, key.outtan, key.inLength, key.outLength);
        } else if (id == BEZIER_SCALE_CLASS_ID) {
            IBezScaleKey key;
            kc->GetKey(k, &key);
            Append(out, key.time, key.flags, key.val.s, key.val.q, key.intan, key.outtan, key.inLength,
                   key.outLength);
        } else if (id == TCB_ROTATION_CLASS_ID) {
            ITCBRotKey key;
            kc->GetKey(k, &key);
            Append(out, key.time, key.flags, key.val.axis, key.val.angle, key.tens, key.cont, key.bias, key.easeIn,
                   key.easeOut);
        } else {
            ADD_FAILURE() << "a track of another class";
        }
    }
}

// The numbers of the key bytes above (times and flags included), for a comparison within a tolerance.
std::vector<double> KeyNumbers(const std::vector<std::uint8_t>& bytes)
{
    std::vector<double> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        float f;
        std::memcpy(&f, bytes.data() + 4 * i, 4);
        out[i] = f;
    }
    return out;
}

// A baked file loaded onto a rig keyed elsewhere, three ways: every key asking the nodes (the reference), key by
// key under the kept parent matrices (the same bytes), and one run per track (the same keys within float rounding:
// the parts of each key are read from the node's tracks instead of being decomposed from its matrix). Also with a
// stretched spine: its own keys take their scale from its track, the arm below it goes the general way.
void BakedLoadThreeWays(bool stretched)
{
    Rig rig = MakeRig(stretched ? L"S_" : L"");
    auto key = [&](std::initializer_list<int> frames) {
        KeyRig(rig, frames);
        if (!stretched)
            return;
        OrvaneSDK::AnimateScope on(true);
        for (int f : frames) {
            ScaleValue sv(Point3(1.3f, 0.8f + 0.01f * float(f), 1.0f));
            rig.spine->GetTMController()->GetScaleController()->SetValue(Frame(f), &sv, 1, CTRL_ABSOLUTE);
        }
    };
    SCOPED_TRACE(stretched ? "stretched spine" : "rigid");
    key({0, 7, 15, 30});
    Select({rig.spine});
    AnimationData baked;
    CollectAnimation(baked, 0x1 | 0x8 | 0x8000000);
    // The rig now holds other, sparser keys between which the baked ones land.
    ClearRig(Nodes(rig));
    key({0, 10, 20, 30});
    auto snapshot = [&] {
        std::vector<std::uint8_t> bytes;
        for (INode* n : Nodes(rig))
            KeyBytes(n->GetTMController(), bytes);
        return bytes;
    };
    const std::vector<std::uint8_t> before = snapshot();
    std::vector<std::vector<Matrix3>> worlds;
    auto load = [&](bool keep, bool runs) {
        AnimManagerImpl::TransformWorldCacheEnabled() = keep;
        AnimManagerImpl::TransformKeyRunsEnabled() = runs;
        theHold.Begin();
        EXPECT_TRUE(ApplyAnimation(baked, 0x49, FALSE, L"baked"));
        const std::vector<std::uint8_t> after = snapshot();
        worlds.clear();
        for (int f = 0; f <= 30; ++f) {
            worlds.push_back(WorldTMs(Nodes(rig), Frame(f)));
            worlds.push_back(WorldTMs(Nodes(rig), Frame(f) + Frame(1) / 2));
        }
        theHold.Cancel();
        AnimManagerImpl::TransformWorldCacheEnabled() = true;
        AnimManagerImpl::TransformKeyRunsEnabled() = true;
        EXPECT_EQ(snapshot(), before);
        return after;
    };
    const std::vector<std::uint8_t> reference = load(false, false);
    const std::vector<std::vector<Matrix3>> referenceWorlds = worlds;
    const std::vector<std::uint8_t> kept = load(true, false);
    ASSERT_NE(reference, before);
    EXPECT_EQ(kept.size(), reference.size());
    EXPECT_TRUE(kept == reference);

    const std::vector<double> a = KeyNumbers(reference), b = KeyNumbers(load(true, true));
    ASSERT_EQ(a.size(), b.size());
    // Under a stretched parent a child's stretch axis is ill-defined where two of its factors nearly agree, so
    // that rounding may turn it another way: there the matrices are compared, at and between the keys.
    if (!stretched) {
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(a[i], b[i], 1e-4 * std::max(1.0, std::fabs(a[i]))) << "key number " << i;
    }
    for (size_t i = 0; i < worlds.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectSameTMs(worlds[i], referenceWorlds[i]);
    }
}

TEST_F(AnimApplyTest, BakedTransformsLoadToTheSameKeysWithTheKeptParentMatricesAndTrackRuns)
{
    for (bool stretched : {false, true})
        BakedLoadThreeWays(stretched);
}

// A file whose transform keys are not in time order (made by hand or by another tool) loads key by key, to the
// same motion as the ordered file.
TEST_F(AnimApplyTest, TransformKeysOutOfOrderLoadToTheSameMotion)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 7, 15, 30});
    Select({rig.spine});
    AnimationData baked;
    CollectAnimation(baked, 0x1 | 0x8 | 0x8000000);
    std::unique_ptr<AF::AnimationDataRootT> root(AF::GetAnimationDataRoot(baked.data())->UnPack());
    int reversed = 0;
    for (auto& n : root->nodes)
        if (n && n->transform)
            if (AF::TransformDataT* t = n->transform->controller.AsTransformData()) {
                std::reverse(t->keys.begin(), t->keys.end());
                ++reversed;
            }
    ASSERT_EQ(reversed, 3);
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(AF::AnimationDataRoot::Pack(fbb, root.get()));
    const AnimationData shuffled(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());

    ClearRig(Nodes(rig));
    KeyRig(rig, {0, 10, 20, 30});
    auto load = [&](const AnimationData& data) {
        theHold.Begin();
        EXPECT_TRUE(ApplyAnimation(data, 0x49, FALSE, L"baked"));
        std::vector<std::vector<Matrix3>> worlds;
        for (int f = 0; f <= 30; ++f)
            worlds.push_back(WorldTMs(Nodes(rig), Frame(f) + Frame(1) / 3));
        theHold.Cancel();
        return worlds;
    };
    const auto ordered = load(baked);
    const auto unordered = load(shuffled);
    for (size_t f = 0; f < ordered.size(); ++f) {
        SCOPED_TRACE(f);
        ExpectSameTMs(unordered[f], ordered[f]);
    }
}

TEST_F(AnimApplyTest, AnimationFileRoundTripGivesTheSameWorldTransforms)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 5, 12, 30});
    const std::vector<int> frames{0, 5, 12, 30};
    std::vector<std::vector<Matrix3>> before;
    for (int f : frames)
        before.push_back(WorldTMs(Nodes(rig), Frame(f)));

    QTemporaryDir dir;
    const std::wstring path = dir.filePath("walk.anim").toStdWString();
    Select({rig.spine});
    ASSERT_TRUE(SaveAnimationFile(path, 0x09));
    ClearRig(Nodes(rig));
    ASSERT_FALSE(rigtest::MatrixNear(rig.arm->GetNodeTM(Frame(12)), before[2][2]));

    ASSERT_TRUE(LoadAnimationFile(path, 0x49));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(frames[i]);
        ExpectSameTMs(WorldTMs(Nodes(rig), Frame(frames[i])), before[i]);
    }
    EXPECT_FALSE(Animating());
}

// A baked load onto a rig keyed elsewhere: the transform keys at every frame keep the positions and scales the
// file's own tracks give at those frames (the keys written just before must not pull them along), for each of the
// two ways of writing them.
TEST_F(AnimApplyTest, BakedLoadKeepsThePositionsAndScalesBetweenTheSavedKeys)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 7, 15, 30});
    auto partsAt = [&] {
        std::vector<Point3> out;
        for (INode* n : Nodes(rig))
            for (int f = 0; f <= 30; ++f) {
                Interval iv = FOREVER;
                Point3 p;
                n->GetTMController()->GetPositionController()->GetValue(Frame(f), &p, iv, CTRL_ABSOLUTE);
                ScaleValue s;
                n->GetTMController()->GetScaleController()->GetValue(Frame(f), &s, iv, CTRL_ABSOLUTE);
                out.push_back(p);
                out.push_back(s.s);
            }
        return out;
    };
    const std::vector<Point3> saved = partsAt();
    const std::vector<std::vector<Matrix3>> savedWorld{WorldTMs(Nodes(rig), Frame(3)), WorldTMs(Nodes(rig), Frame(22))};
    Select({rig.spine});
    AnimationData baked;
    CollectAnimation(baked, 0x1 | 0x8 | 0x8000000);
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept parent matrices" : "asking the nodes");
        ClearRig(Nodes(rig));
        KeyRig(rig, {0, 10, 20, 30});
        AnimManagerImpl::TransformWorldCacheEnabled() = keep;
        EXPECT_TRUE(ApplyAnimation(baked, 0x49, FALSE, L"baked"));
        AnimManagerImpl::TransformWorldCacheEnabled() = true;
        const std::vector<Point3> loaded = partsAt();
        ASSERT_EQ(loaded.size(), saved.size());
        for (size_t i = 0; i < saved.size(); ++i)
            EXPECT_LT(Length(loaded[i] - saved[i]), 1e-4f) << "node " << i / 62 << " frame " << (i % 62) / 2;
        ExpectSameTMs(WorldTMs(Nodes(rig), Frame(3)), savedWorld[0]);
        ExpectSameTMs(WorldTMs(Nodes(rig), Frame(22)), savedWorld[1]);
    }
}

TEST_F(AnimApplyTest, PoseFileRoundTripAtOneTime)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 20});
    ip->SetTime(Frame(10), FALSE);
    const auto before = WorldTMs(Nodes(rig), Frame(10));
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("p.pose").toStdWString();
    Select({rig.root, rig.spine, rig.arm});
    ASSERT_TRUE(SaveAnimationFile(path, 0));
    ClearRig(Nodes(rig));
    ASSERT_TRUE(LoadAnimationFile(path, 0x48));
    ExpectSameTMs(WorldTMs(Nodes(rig), Frame(10)), before);
}

TEST_F(AnimApplyTest, CopyAndPasteBetweenTwoRigsMatchesByTags)
{
    Rig a = MakeRig(L"A_");
    Rig b = MakeRig(L"B_");
    {
        OrvaneSDK::AnimateScope off(false);
        Matrix3 tm(1);
        tm.RotateY(0.4f);
        tm.SetTrans(Point3(3, 4, 5));
        a.arm->SetNodeTM(0, tm);
    }
    Select({a.arm});
    ASSERT_TRUE(CopyAnimation(0));
    Select({b.arm});
    ASSERT_TRUE(PasteAnimation(0));
    // A pose pasted as such leaves the transform record alone (no 0x40): the tracks carry it.
    EXPECT_TRUE(rigtest::MatrixNear(b.arm->GetNodeTM(0) * Inverse(b.spine->GetNodeTM(0)),
                                    a.arm->GetNodeTM(0) * Inverse(a.spine->GetNodeTM(0))));

    Select({b.arm});
    AnimationData data;
    CollectAnimation(data, 0);
    Select({a.spine});
    GetCOREInterface()->ClearNodeSelection(FALSE);
    INodeTab found;
    Select({a.arm, a.spine});
    GetNodesInData(data, found, 0);
    ASSERT_EQ(found.Count(), 1);
    EXPECT_EQ(found[0], a.arm);  // by the tag arm_l
    found.SetCount(0);
    GetNodesInData(data, found, kAnimByNameOnly);
    EXPECT_EQ(found.Count(), 0);
}

TEST_F(AnimApplyTest, MirroredPastePutsThePoseOnTheMirrorNode)
{
    Rig rig = MakeRig(L"");
    INode* right = rigtest::MakePointNode(L"Arm_R", Point3(-5, 0, 18));
    rig.spine->AttachChild(right, TRUE);
    AnimationManagerMod* mod = AddMod(right, L"arm_r");
    IParamBlock2* pb = AnimManagerServices::GetAnimationManagerParams(
        AnimManagerServices::GetAnimationManagerMod(rig.arm));
    pb->SetValue(am_mirror_node, 0, right);
    pb->SetValue(am_use_mirror_pos, 0, TRUE);
    pb->SetValue(am_mirror_pos_axis, 0, 0);
    (void)mod;
    {
        OrvaneSDK::AnimateScope off(false);
        Matrix3 tm = rig.arm->GetNodeTM(0);
        tm.SetTrans(Point3(7, 1, 18));
        rig.arm->SetNodeTM(0, tm);
    }
    const Matrix3 armBefore = rig.arm->GetNodeTM(0);
    Select({rig.arm});
    ASSERT_TRUE(CopyAnimation(0));
    ASSERT_TRUE(PasteAnimation(kAnimMirror));
    EXPECT_TRUE(rigtest::MatrixNear(rig.arm->GetNodeTM(0), armBefore));
    // The local position (2, 1, 3) below the spine arrives with X negated.
    const Point3 local = (right->GetNodeTM(0) * Inverse(rig.spine->GetNodeTM(0))).GetTrans();
    EXPECT_TRUE(rigtest::PointNear(local, Point3(-7, 1, 3)));
}

// The same paste onto a mirror node whose tracks are layered: the pose goes mirrored into the active layer, and the
// layer's value is then set through the layer controller as the layer holds it, not mirrored a second time.
TEST_F(AnimApplyTest, AMirroredPasteOntoALayeredTrackIsMirroredOnce)
{
    Rig rig = MakeRig(L"");
    INode* right = rigtest::MakePointNode(L"Arm_R", Point3(-5, 0, 18));
    rig.spine->AttachChild(right, TRUE);
    AddMod(right, L"arm_r");
    IParamBlock2* pb = AnimManagerServices::GetAnimationManagerParams(
        AnimManagerServices::GetAnimationManagerMod(rig.arm));
    pb->SetValue(am_mirror_node, 0, right);
    pb->SetValue(am_use_mirror_pos, 0, TRUE);
    pb->SetValue(am_mirror_pos_axis, 0, 0);
    INodeTab layered;
    layered.Append(1, &right);
    EnableLayersOnNodes(layered);
    Control* pos = right->GetTMController()->GetPositionController();
    ASSERT_NE(GetAnimationLayersInterface(pos), nullptr);
    {
        OrvaneSDK::AnimateScope off(false);
        Matrix3 tm = rig.arm->GetNodeTM(0);
        tm.SetTrans(Point3(7, 1, 18));
        rig.arm->SetNodeTM(0, tm);
    }
    Select({rig.arm});
    ASSERT_TRUE(CopyAnimation(0));
    ASSERT_TRUE(PasteAnimation(kAnimMirror));
    const Point3 local = (right->GetNodeTM(0) * Inverse(rig.spine->GetNodeTM(0))).GetTrans();
    EXPECT_TRUE(rigtest::PointNear(local, Point3(-7, 1, 3)));
}

TEST_F(AnimApplyTest, RetargetFactorScalesPositions)
{
    Rig src = MakeRig(L"S_");
    Rig dst = MakeRig(L"D_");
    for (auto [node, size] : {std::pair{src.arm, 5.0f}, std::pair{dst.arm, 10.0f}}) {
        IParamBlock2* pb = AnimManagerServices::GetAnimationManagerParams(
            AnimManagerServices::GetAnimationManagerMod(node));
        pb->SetValue(am_use_retarget_size, 0, TRUE);
        pb->SetValue(am_retarget_size, 0, size);
    }
    EXPECT_FLOAT_EQ(GetNodeRetargetSize(dst.arm), 10.0f);
    Control* pos = src.arm->GetTMController()->GetPositionController();
    {
        OrvaneSDK::AnimateScope off(false);
        Point3 p(1, 2, 3);
        pos->SetValue(0, &p, 1, CTRL_ABSOLUTE);
    }
    Select({src.arm});
    ASSERT_TRUE(CopyAnimation(0));
    Select({dst.arm});
    ASSERT_TRUE(PasteAnimation(0));
    Point3 out;
    Interval iv = FOREVER;
    dst.arm->GetTMController()->GetPositionController()->GetValue(0, &out, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(rigtest::PointNear(out, Point3(2, 4, 6)));
}

TEST_F(AnimApplyTest, SceneRangeWidensByKeysButNotByPoses)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {120, 180});
    Select({rig.arm});
    AnimationData anim, pose;
    CollectAnimation(anim, kAnimOverTime);
    CollectAnimation(pose, 0);
    ip->SetAnimRange(Interval(0, Frame(100)));
    ASSERT_TRUE(ApplyAnimation(pose, 0, TRUE, L""));
    EXPECT_EQ(ip->GetAnimRange().End(), Frame(100));
    ASSERT_TRUE(ApplyAnimation(anim, kAnimOverTime | kAnimFromFile, TRUE, L""));
    EXPECT_EQ(ip->GetAnimRange().Start(), 0);
    EXPECT_EQ(ip->GetAnimRange().End(), Frame(180));
}

TEST_F(AnimApplyTest, ImportStartOffsetAppliesToItsImportOnly)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 50});
    Select({rig.arm});
    AnimationData anim;
    CollectAnimation(anim, kAnimOverTime);
    ip->SetAnimRange(Interval(0, Frame(100)));
    SetImportStartOffset(Frame(100));
    ASSERT_TRUE(ApplyAnimation(anim, kAnimOverTime | kAnimMotionImport, FALSE, L""));
    EXPECT_EQ(GetImportStartOffset(), 0);
    EXPECT_EQ(ip->GetAnimRange().End(), Frame(150));
    ip->SetAnimRange(Interval(0, Frame(100)));
    ASSERT_TRUE(ApplyAnimation(anim, kAnimOverTime | kAnimFromFile, FALSE, L""));
    EXPECT_EQ(ip->GetAnimRange().End(), Frame(100));  // a later load is not shifted
}

// Puts the rigs of the selection on animation layers and answers their layer set.
AnimationLayers* EnableLayersOnSelectedRigs()
{
    INodeTab nodes;
    GetNodes(nodes, kAnimWholeRigs);
    EnableLayersOnNodes(nodes);
    AnimLayersLocalWeights* w = nullptr;
    return FindAnimationLayersInNodes(nodes, w);
}

TEST_F(AnimApplyTest, AnimationIntoLayeredRigLandsAboveItsLayers)
{
    Rig src = MakeRig(L"");
    KeyRig(src, {0, 10});
    Select({src.root});
    AnimationLayers* set = EnableLayersOnSelectedRigs();
    ASSERT_TRUE(set);
    set->AddAdjustmentLayer(L"extra", -1);
    set->AddAdjustmentLayer(L"third", -1);
    ASSERT_EQ(set->GetLayerCount(), 3);
    AnimationData data;
    CollectAnimation(data, kAnimOverTime | kAnimWholeRigs);
    ASSERT_EQ(Root(data)->layer_sets()->size(), 1u);
    // Local weights: one entry per layer, so that entry k lands on layer k.
    ASSERT_GE(Root(data)->local_weights()->size(), 1u);
    for (const auto* lw : *Root(data)->local_weights()) {
        ASSERT_TRUE(lw->weights());
        EXPECT_EQ(lw->weights()->size(), 3u);
        EXPECT_EQ(lw->layer_set(), 0);
    }

    // The same rig now with two layers takes the three recorded layers as layers 2, 3 and 4.
    set->RemoveLayer(2);
    ASSERT_EQ(set->GetLayerCount(), 2);
    const int active = set->GetActiveLayer();
    const bool ignore = set->GetIgnoreAboveActive();
    ASSERT_TRUE(ApplyAnimation(data, kAnimOverTime | kAnimWholeRigs | kAnimFromFile, TRUE, L"C:\\anims\\walk.anim"));
    ASSERT_EQ(set->GetLayerCount(), 5);
    EXPECT_EQ(set->GetLayerName(2), MSTR(L"walk"));
    EXPECT_EQ(set->GetLayerName(3), MSTR(L"extra"));
    EXPECT_EQ(set->GetLayerName(4), MSTR(L"third"));
    EXPECT_EQ(set->GetIgnoreAboveActive(), ignore);
    (void)active;
}

// A rig with more layers than an old bound allowed (300): every layer comes back, and so does a key on the last.
TEST_F(AnimApplyTest, EveryLayerOfTheFileIsApplied)
{
    constexpr int kLayers = 300;
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.root});
    AnimationLayers* set = EnableLayersOnSelectedRigs();
    ASSERT_TRUE(set);
    {
        OrvaneSDK::HoldSuspend quiet;
        while (set->GetLayerCount() < kLayers)
            set->AddAdjustmentLayer(L"", -1);
        set->SetActiveLayer(kLayers - 1);
        OrvaneSDK::AnimateScope on(true);
        Matrix3 tm = rig.arm->GetNodeTM(Frame(10));
        tm.SetTrans(tm.GetTrans() + Point3(0, 0, 7));
        rig.arm->SetNodeTM(Frame(10), tm);
    }
    const auto before = WorldTMs(Nodes(rig), Frame(10));
    const auto before5 = WorldTMs(Nodes(rig), Frame(5));
    AnimationData data;
    CollectAnimation(data, kAnimOverTime | kAnimWholeRigs);
    ASSERT_EQ(Root(data)->layer_sets()->Get(0)->layers()->size(), static_cast<unsigned>(kLayers));

    GetCOREInterface()->ResetScene();
    Rig again = MakeRig(L"");
    Select({again.root});
    ASSERT_TRUE(ApplyAnimation(data, kAnimOverTime | kAnimWholeRigs | kAnimFromFile, TRUE, L"walk.anim"));
    INodeTab loaded;
    GetNodes(loaded, kAnimWholeRigs);
    AnimLayersLocalWeights* w = nullptr;
    AnimationLayers* made = FindAnimationLayersInNodes(loaded, w);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetLayerCount(), kLayers);
    ExpectSameTMs(WorldTMs(Nodes(again), Frame(10)), before);
    ExpectSameTMs(WorldTMs(Nodes(again), Frame(5)), before5);
}

// A set takes as many layers as a load may leave in it, and no more: the next layer is refused where it would be
// made (a script's call says why), so no file holds a set that a load would refuse.
TEST_F(AnimApplyTest, AFullSetTakesNoFurtherLayer)
{
    Rig rig = MakeRig(L"");
    Select({rig.root});
    AnimationLayers* set = EnableLayersOnSelectedRigs();
    ASSERT_TRUE(set);
    OrvaneSDK::HoldSuspend quiet;
    while (set->GetLayerCount() < kMaxAnimationLayers)
        set->AddAdjustmentLayer(L"", -1);
    set->AddOverrideLayer(L"one more", -1);
    EXPECT_EQ(set->GetLayerCount(), kMaxAnimationLayers);
    for (int fn : {28, 29}) {
        FPParams p;
        p.Add(TYPE_STRING, L"one more").Add(TYPE_INT, -1);
        try {
            GetCOREInterfaceByName(L"AnimationManager")->Invoke(fn, 0, &p);
            ADD_FAILURE() << "no script error";
        } catch (const OrvaneSDK::Script::ScriptError& e) {
            EXPECT_NE(e.text().find(L"at most 1024 layers"), std::wstring::npos);
        }
    }
    EXPECT_EQ(set->GetLayerCount(), kMaxAnimationLayers);
}

// Layers beyond what one set takes on a load: the whole file is refused as any failed load (the reason kept, no
// message box; from a script a script error carrying it), nothing changes.
TEST_F(AnimApplyTest, AnimationWithTooManyLayersIsRefusedAsAFailedLoad)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.root});
    flatbuffers::FlatBufferBuilder b;
    std::vector<flatbuffers::Offset<AF::AnimLayerData>> layers;
    for (int i = 0; i < 1025; ++i)
        layers.push_back(AF::CreateAnimLayerData(b, b.CreateString("layer"), 0, 0, 1.0f, false));
    auto set = AF::CreateAnimationLayersData(b, b.CreateVector(layers), 0, false, true);
    std::vector<flatbuffers::Offset<AF::NodeData>> nodeRecs{AF::CreateNodeData(b, b.CreateString("Hips"))};
    std::vector<flatbuffers::Offset<AF::AnimationLayersData>> sets{set};
    std::vector<flatbuffers::Offset<AF::AnimLayersLocalWeightsData>> weights;
    b.Finish(AF::CreateAnimationDataRoot(b, b.CreateVector(nodeRecs), b.CreateVector(sets), b.CreateVector(weights)));
    const AnimationData data(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    ASSERT_TRUE(VerifyAnimationData(data));

    QTemporaryDir dir;
    const std::wstring path = dir.filePath("many.anim").toStdWString();
    ASSERT_TRUE(WriteAnimationFile(data, path));
    const auto tms = WorldTMs(Nodes(rig), Frame(10));
    const int undoBefore = theHold.NumUndoEntries();
    OrvaneSDK::GetHostUI().ClearLog();
    EXPECT_FALSE(LoadAnimationFile(path, kAnimOverTime | kAnimWholeRigs | kAnimFromFile));
    EXPECT_NE(GetAnimationManagerError().find(L"1025 animation layers"), std::wstring::npos);
    EXPECT_TRUE(OrvaneSDK::GetHostUI().Messages().empty());
    FPParams p{FPValue(TYPE_FILENAME, path)};
    try {
        GetCOREInterfaceByName(L"AnimationManager")->Invoke(0, 0, &p);
        ADD_FAILURE() << "no script error";
    } catch (const OrvaneSDK::Script::ScriptError& e) {
        EXPECT_NE(e.text().find(L"1025 animation layers"), std::wstring::npos);
    }
    EXPECT_EQ(theHold.NumUndoEntries(), undoBefore);
    INodeTab nodes;
    GetNodes(nodes, kAnimWholeRigs);
    AnimLayersLocalWeights* w = nullptr;
    EXPECT_EQ(FindAnimationLayersInNodes(nodes, w), nullptr);
    ExpectSameTMs(WorldTMs(Nodes(rig), Frame(10)), tms);
}

TEST_F(AnimApplyTest, AnimationFileOnLayeredRigWithoutLayerSetsGetsANamedTopLayer)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.root});
    AnimationData data;
    CollectAnimation(data, kAnimOverTime | kAnimSingleTrack | kAnimWholeRigs);  // no layer sets recorded
    ASSERT_EQ(Root(data)->layer_sets()->size(), 0u);
    AnimationLayers* set = EnableLayersOnSelectedRigs();
    ASSERT_TRUE(set);
    const int before = set->GetLayerCount();
    ASSERT_TRUE(ApplyAnimation(data, kAnimOverTime | kAnimWholeRigs | kAnimFromFile, TRUE, L"/x/run.anim"));
    ASSERT_EQ(set->GetLayerCount(), before + 1);
    EXPECT_EQ(set->GetLayerName(before), MSTR(L"run"));
    EXPECT_EQ(set->GetActiveLayer(), before);
}

// The recorded active layer is stored as recorded, from the layer base on, as the set stores any index; the set
// answers it within its layers, and the animation lands on the layers as with an index inside them.
TEST_F(AnimApplyTest, RecordedActiveLayerIsStoredAsRecorded)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.root});
    AnimationLayers* source = EnableLayersOnSelectedRigs();
    ASSERT_TRUE(source);
    source->AddAdjustmentLayer(L"extra", -1);
    ASSERT_EQ(source->GetActiveLayer(), 1);
    const auto tms = WorldTMs(Nodes(rig), Frame(10));
    AnimationData data;
    ASSERT_TRUE(CollectAnimation(data, kAnimOverTime | kAnimWholeRigs));
    ASSERT_EQ(Root(data)->layer_sets()->Get(0)->active_layer(), 1);

    struct Case {
        int recorded;
        bool rigLayered;  // the rig already has two layers: the file's go to 2 and 3
        int stored, answered;
    };
    for (const Case c : {Case{7, false, 7, 1}, Case{-4, false, -4, 0}, Case{1, false, 1, 1}, Case{7, true, 9, 3},
                         Case{-4, true, -2, 0}, Case{2147483647, true, 2147483647, 3}}) {
        SCOPED_TRACE(std::to_string(c.recorded) + (c.rigLayered ? " onto a layered rig" : ""));
        std::unique_ptr<AF::AnimationDataRootT> root(AF::GetAnimationDataRoot(data.data())->UnPack());
        root->layer_sets[0]->active_layer = c.recorded;
        flatbuffers::FlatBufferBuilder fbb;
        fbb.Finish(AF::AnimationDataRoot::Pack(fbb, root.get()));
        const AnimationData edited(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());

        GetCOREInterface()->ResetScene();
        Rig again = MakeRig(L"");
        Select({again.root});
        INodeTab targets;
        GetNodes(targets, kAnimWholeRigs);
        AnimLayersLocalWeights* w = nullptr;
        if (c.rigLayered) {
            EnableLayersOnNodes(targets);
            AnimationLayers* own = FindAnimationLayersInNodes(targets, w);
            ASSERT_TRUE(own);
            own->AddAdjustmentLayer(L"own", -1);
            own->SetLayerGlobalWeight(1, 0, 0.0f);
        }
        ASSERT_TRUE(ApplyAnimation(edited, kAnimOverTime | kAnimWholeRigs | kAnimFromFile, TRUE, L"walk.anim"));
        AnimationLayers* set = FindAnimationLayersInNodes(targets, w);
        ASSERT_TRUE(set);
        ASSERT_EQ(set->GetLayerCount(), c.rigLayered ? 4 : 2);
        EXPECT_EQ(set->GetParamBlock(0)->GetInt(AnimationLayers::al_active_layer, 0), c.stored);
        EXPECT_EQ(set->GetActiveLayer(), c.answered);
        if (!c.rigLayered)
            ExpectSameTMs(WorldTMs(Nodes(again), Frame(10)), tms);
    }
}

TEST_F(AnimApplyTest, DamagedBuffersAreRefusedAndChangeNothing)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.root, rig.spine, rig.arm});
    AnimationData good;
    CollectAnimation(good, kAnimOverTime);
    ASSERT_TRUE(VerifyAnimationData(good));
    ClearRig(Nodes(rig));
    const auto cleared = WorldTMs(Nodes(rig), Frame(10));
    const int undoBefore = theHold.NumUndoEntries();

    std::vector<AnimationData> damaged;
    damaged.emplace_back(good.begin(), good.begin() + good.size() / 2);  // truncated
    AnimationData wrongRoot = good;
    wrongRoot[0] = 0xF0;
    wrongRoot[1] = 0xFF;
    damaged.push_back(wrongRoot);
    damaged.push_back(AnimationData{1, 2, 3});
    AnimationData bitmap(64, 0x42);
    damaged.push_back(bitmap);
    for (const AnimationData& d : damaged) {
        EXPECT_FALSE(VerifyAnimationData(d));
        EXPECT_FALSE(ApplyAnimation(d, kAnimOverTime, TRUE, L""));
    }
    ExpectSameTMs(WorldTMs(Nodes(rig), Frame(10)), cleared);
    EXPECT_EQ(theHold.NumUndoEntries(), undoBefore);
    // An empty buffer holds nothing and applies nothing.
    EXPECT_TRUE(ApplyAnimation(AnimationData{}, kAnimOverTime, FALSE, L""));
}

}  // namespace

namespace {

// The fixture's attribute under a name of its own, so that two of them can be told apart.
class NamedExtras : public framescene::Extras {
public:
    explicit NamedExtras(const MCHAR* n) : name(n) {}
    const MCHAR* GetName() override { return name.c_str(); }
    std::wstring name;
};

// A prop node (n) whose base object carries one attribute, "values", which is answered.
NamedExtras* PropWithValues(INode*& n)
{
    n = rigtest::MakePointNode(L"Prop");
    AddMod(n, L"prop");
    Object* base = GetNodeBaseObject(n);
    base->AllocCustAttribContainer();
    auto* ca = new NamedExtras(L"values");
    base->GetCustAttribContainer()->AppendCustAttrib(ca);
    return ca;
}

TEST_F(AnimApplyTest, EveryCustomAttributeRecordIsApplied)
{
    INode* n = rigtest::MakePointNode(L"Prop");
    AddMod(n, L"prop");
    Object* base = GetNodeBaseObject(n);
    base->AllocCustAttribContainer();
    std::vector<NamedExtras*> attribs;
    for (const MCHAR* name : {L"first", L"second", L"third"}) {
        auto* ca = new NamedExtras(name);
        ca->pblock->SetControllerByID(0, 0, NewDefaultFloatController(), TRUE);
        base->GetCustAttribContainer()->AppendCustAttrib(ca);
        attribs.push_back(ca);
    }
    for (size_t i = 0; i < attribs.size(); ++i)
        attribs[i]->pblock->SetValue(0, 0, 3.0f + float(i));
    Select({n});
    AnimationData pose;
    CollectAnimation(pose, 0);
    for (NamedExtras* ca : attribs)
        ca->pblock->SetValue(0, 0, 0.0f);
    ASSERT_TRUE(ApplyAnimation(pose, 0, TRUE, L""));
    for (size_t i = 0; i < attribs.size(); ++i)
        EXPECT_FLOAT_EQ(attribs[i]->pblock->GetFloat(0, 0), 3.0f + float(i)) << i;
}

// Attribute parameters that were never keyed: a pose brings their values back (no controller made, also under an
// animation load), and a keyed track loaded onto one gives it the recorded controller with the keys.
TEST_F(AnimApplyTest, AttributeValuesWithoutKeysComeBackAndKeyedRecordsMakeTheirController)
{
    INode* n = nullptr;
    NamedExtras* ca = PropWithValues(n);
    IParamBlock2* pb = ca->pblock;
    pb->SetValue(0, 0, 0.6f);
    ASSERT_EQ(pb->GetControllerByID(0), nullptr);
    Select({n});

    AnimationData pose;
    CollectAnimation(pose, 0);
    pb->SetValue(0, 0, 0.1f);
    ASSERT_TRUE(ApplyAnimation(pose, 0, TRUE, L""));
    EXPECT_FLOAT_EQ(pb->GetFloat(0, 0), 0.6f);
    EXPECT_EQ(pb->GetControllerByID(0), nullptr);

    AnimationData anim;
    CollectAnimation(anim, kAnimOverTime);
    pb->SetValue(0, 0, 0.1f);
    ASSERT_TRUE(ApplyAnimation(anim, kAnimOverTime | kAnimFromFile, TRUE, L""));
    EXPECT_FLOAT_EQ(pb->GetFloat(0, Frame(5)), 0.6f);
    EXPECT_EQ(pb->GetControllerByID(0), nullptr);  // animate mode made no key of a value

    {
        OrvaneSDK::AnimateScope on(true);
        pb->SetValue(0, Frame(0), 0.25f);
        pb->SetValue(0, Frame(10), 0.75f);
    }
    AnimationData track;
    CollectAnimation(track, kAnimOverTime | kAnimSingleTrack);
    pb->SetControllerByID(0, 0, nullptr, FALSE);
    pb->SetValue(0, 0, 0.0f);
    ASSERT_EQ(pb->GetControllerByID(0), nullptr);
    ASSERT_TRUE(ApplyAnimation(track, kAnimOverTime | kAnimSingleTrack | kAnimFromFile, TRUE, L""));
    Control* made = pb->GetControllerByID(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassID(), BEZIER_FLOAT_CLASS_ID);
    EXPECT_EQ(made->NumKeys(), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(0, Frame(0)), 0.25f);
    EXPECT_FLOAT_EQ(pb->GetFloat(0, Frame(10)), 0.75f);
    // Undo takes the made controller away again.
    theHold.Undo();
    EXPECT_EQ(pb->GetControllerByID(0), nullptr);
}

// Hears the change messages of its target and reads the attribute's value at frame 10 at each.
class AttributeListener : public ReferenceMaker {
public:
    AttributeListener(ReferenceTarget* t, IParamBlock2* block) : pb(block) { ReplaceReference(0, t); }
    ~AttributeListener() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    void SetReference(int, RefTargetHandle t) override { target = t; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage m, BOOL) override
    {
        if (m == REFMSG_CHANGE) {
            ++heard;
            seen = pb->GetFloat(0, Frame(10));
        }
        return REF_SUCCEED;
    }
    RefTargetHandle target = nullptr;
    IParamBlock2* pb;
    int heard = 0;
    float seen = 0.0f;
};

// A keyed attribute track loaded over other keys: with its messages held until its keys are written, the keys and
// values are those of the load that tells every step, and the attribute's dependents hear the change at the end,
// when the track already holds the loaded keys.
TEST_F(AnimApplyTest, KeyedAttributeTrackTellsItsDependentsOnceItHoldsTheLoadedKeys)
{
    INode* n = nullptr;
    NamedExtras* ca = PropWithValues(n);
    IParamBlock2* pb = ca->pblock;
    pb->SetControllerByID(0, 0, NewDefaultFloatController(), TRUE);
    ASSERT_EQ(pb->GetControllerByID(0)->ClassID(), BEZIER_FLOAT_CLASS_ID);
    auto key = [&](std::initializer_list<std::pair<int, float>> keys) {
        OrvaneSDK::AnimateScope on(true);
        for (auto [f, v] : keys)
            pb->SetValue(0, Frame(f), v);
    };
    key({{0, 0.25f}, {10, 0.75f}, {20, 0.5f}});
    Select({n});
    AnimationData anim;
    CollectAnimation(anim, kAnimOverTime);
    pb->GetControllerByID(0)->DeleteKeys(TRACK_DOALL);
    key({{0, -1.0f}, {5, 0.1f}, {10, 0.1f}});
    ASSERT_FLOAT_EQ(pb->GetFloat(0, Frame(10)), 0.1f);

    struct Result {
        std::vector<std::uint8_t> keys;
        std::vector<float> values;
        int heard = 0;
        float seen = 0.0f;
    };
    auto load = [&](bool held) {
        Result r;
        AnimManagerImpl::FloatTrackMessagesHeld() = held;
        AttributeListener listener(ca, pb);
        theHold.Begin();
        EXPECT_TRUE(ApplyAnimation(anim, kAnimOverTime | kAnimFromFile, FALSE, L""));
        KeyBytes(pb->GetControllerByID(0), r.keys);
        for (int f : {-5, 0, 3, 5, 10, 15, 20, 30})
            r.values.push_back(pb->GetFloat(0, Frame(f)));
        r.heard = listener.heard;
        r.seen = listener.seen;
        theHold.Cancel();
        AnimManagerImpl::FloatTrackMessagesHeld() = true;
        return r;
    };
    const Result told = load(false);
    const Result held = load(true);
    EXPECT_FALSE(told.keys.empty());
    EXPECT_EQ(held.keys, told.keys);
    ASSERT_EQ(held.values.size(), told.values.size());
    for (size_t i = 0; i < told.values.size(); ++i)
        EXPECT_EQ(std::memcmp(&held.values[i], &told.values[i], sizeof(float)), 0) << i;
    EXPECT_FLOAT_EQ(told.values[4], 0.75f);
    for (const Result* r : {&told, &held}) {
        EXPECT_GE(r->heard, 1);
        EXPECT_FLOAT_EQ(r->seen, 0.75f);  // the last message came with the loaded keys in place
    }
    EXPECT_LT(held.heard, told.heard);
    EXPECT_FLOAT_EQ(pb->GetFloat(0, Frame(10)), 0.1f);  // each load undone
}

// A prop's keyed position, TCB rotation and scale tracks loaded over other keys, four ways: with the tracks' messages
// told at every step or held to the end of each track's keys (TransformTrackMessagesHeld), and with the keys appended
// one by one or as one run (KeyRecordRunsEnabled). Each way gives the same key bytes and values; each track's
// dependents hear it change at least once, the last time with the loaded keys in place, and less often with the
// messages held.
TEST_F(AnimApplyTest, KeyedTransformTracksLoadTheSameKeysAndTellOnceTheyHoldThem)
{
    INode* n = nullptr;
    PropWithValues(n);
    Control* tm = n->GetTMController();
    Control* pos = tm->GetPositionController();
    Control* scl = tm->GetScaleController();
    ASSERT_TRUE(tm->SetRotationController(
        static_cast<Control*>(CreateInstance(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID))));
    Control* rot = tm->GetRotationController();
    ASSERT_EQ(pos->ClassID(), BEZIER_POSITION_CLASS_ID);
    ASSERT_EQ(rot->ClassID(), TCB_ROTATION_CLASS_ID);
    ASSERT_EQ(scl->ClassID(), BEZIER_SCALE_CLASS_ID);
    auto key = [&](float k) {
        OrvaneSDK::AnimateScope on(true);
        for (int f : {0, 4, 10, 17, 20}) {
            Point3 p(k * float(f), 2.0f - k * float(f % 3), 0.5f * k);
            pos->SetValue(Frame(f), &p, 1, CTRL_ABSOLUTE);
            Quat q(AngAxis(Normalize(Point3(1.0f, k, 0.5f)), 0.1f * k * float(f)));
            rot->SetValue(Frame(f), &q, 1, CTRL_ABSOLUTE);
            ScaleValue sv(Point3(1.0f + 0.02f * k * float(f), 1.0f, 1.0f - 0.01f * k * float(f)));
            scl->SetValue(Frame(f), &sv, 1, CTRL_ABSOLUTE);
        }
    };
    key(1.0f);
    Select({n});
    AnimationData anim;
    CollectAnimation(anim, kAnimOverTime);
    for (Control* c : {pos, rot, scl})
        c->DeleteKeys(TRACK_DOALL);
    key(-0.5f);

    // Hears its track's change messages and reads the track at frame 10 at each.
    class TrackListener : public ReferenceMaker {
    public:
        explicit TrackListener(Control* t) { ReplaceReference(0, t); }
        ~TrackListener() override { DeleteAllRefsFromMe(); }
        int NumRefs() override { return 1; }
        RefTargetHandle GetReference(int) override { return track; }
        void SetReference(int, RefTargetHandle t) override { track = static_cast<Control*>(t); }
        RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage m, BOOL) override
        {
            if (m == REFMSG_CHANGE) {
                ++heard;
                Interval iv = FOREVER;
                unsigned char v[sizeof(ScaleValue)] = {};
                track->GetValue(Frame(10), v, iv, CTRL_ABSOLUTE);
                seen.assign(v, v + sizeof(v));
            }
            return REF_SUCCEED;
        }
        Control* track = nullptr;
        int heard = 0;
        std::vector<unsigned char> seen;
    };
    struct Result {
        std::vector<std::uint8_t> keys;
        std::vector<float> values;
        int heard[3] = {0, 0, 0};
        std::vector<unsigned char> seen[3];
    };
    auto load = [&](bool held, bool runs) {
        Result r;
        AnimManagerImpl::TransformTrackMessagesHeld() = held;
        AnimManagerImpl::KeyRecordRunsEnabled() = runs;
        TrackListener lp(pos), lr(rot), ls(scl);
        const TrackListener* listeners[3] = {&lp, &lr, &ls};
        theHold.Begin();
        EXPECT_TRUE(ApplyAnimation(anim, kAnimOverTime | kAnimFromFile, FALSE, L""));
        for (Control* c : {pos, rot, scl})
            KeyBytes(c, r.keys);
        for (int f : {-5, 0, 3, 5, 10, 15, 20, 30}) {
            Interval iv = FOREVER;
            Point3 p;
            pos->GetValue(Frame(f), &p, iv, CTRL_ABSOLUTE);
            Quat q;
            rot->GetValue(Frame(f), &q, iv, CTRL_ABSOLUTE);
            ScaleValue sv;
            scl->GetValue(Frame(f), &sv, iv, CTRL_ABSOLUTE);
            r.values.insert(r.values.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w, sv.s.x, sv.s.y, sv.s.z});
        }
        for (int i = 0; i < 3; ++i) {
            r.heard[i] = listeners[i]->heard;
            r.seen[i] = listeners[i]->seen;
        }
        theHold.Cancel();
        AnimManagerImpl::TransformTrackMessagesHeld() = true;
        AnimManagerImpl::KeyRecordRunsEnabled() = true;
        return r;
    };
    const Result told = load(false, false);
    ASSERT_FALSE(told.keys.empty());
    for (auto [held, runs] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        SCOPED_TRACE(std::string(held ? "held" : "told") + (runs ? ", runs" : ", key by key"));
        const Result r = load(held, runs);
        EXPECT_EQ(r.keys, told.keys);
        ASSERT_EQ(r.values.size(), told.values.size());
        EXPECT_EQ(std::memcmp(r.values.data(), told.values.data(), r.values.size() * sizeof(float)), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_GE(r.heard[i], 1) << i;
            EXPECT_EQ(r.seen[i], told.seen[i]) << i << ": the last message came with the loaded keys in place";
            if (held)
                EXPECT_LT(r.heard[i], told.heard[i]) << i;
        }
    }
    Interval iv = FOREVER;
    Point3 p;
    pos->GetValue(Frame(10), &p, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(p.x, -5.0f);  // each load undone
}

}  // namespace

namespace {

// Every single-byte change of a real buffer is either refused or applied without harm (run under the sanitizers
// of the fuzz targets too); the rig keeps its nodes.
TEST_F(AnimApplyTest, ChangedBytesAreRefusedOrAppliedSafely)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 4});
    Select({rig.root});
    AnimationData good;
    CollectAnimation(good, kAnimOverTime | kAnimWholeRigs);
    ASSERT_GT(good.size(), 64u);
    int refused = 0;
    for (size_t i = 0; i < good.size(); i += std::max<size_t>(1, good.size() / 97)) {
        for (BYTE v : {BYTE(0x00), BYTE(0xFF), BYTE(good[i] ^ 0x10)}) {
            AnimationData bad = good;
            bad[i] = v;
            if (!ApplyAnimation(bad, kAnimOverTime | kAnimWholeRigs | kAnimFromFile, TRUE, L""))
                ++refused;
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(Animating());
    EXPECT_EQ(AnimManagerServices::GetRigRoot(rig.arm), rig.root);
}

}  // namespace

namespace {

// A keyable float track that fails every write.
class FailingFloat : public Control {
public:
    Class_ID ClassID() override { return Class_ID(0x7E571A01, 0x1); }
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    void GetValue(TimeValue, void* v, Interval&, GetSetMethod) override { *static_cast<float*>(v) = 1.0f; }
    void SetValue(TimeValue, void*, int, GetSetMethod) override { throw std::runtime_error("write refused"); }
    void Copy(Control*) override {}
};

TEST_F(AnimApplyTest, FailureInsideTheWalkRestoresAnimateModeAndState)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    {
        OrvaneSDK::AnimateScope off(false);
        Control* vis = NewDefaultFloatController();
        float one = 1.0f;
        vis->SetValue(0, &one, 1, CTRL_ABSOLUTE);
        rig.arm->SetVisController(vis);
    }
    Select({rig.arm});
    AnimationData data;
    CollectAnimation(data, kAnimOverTime);
    rig.arm->SetVisController(new FailingFloat);
    ASSERT_FALSE(Animating());
    EXPECT_TRUE(ApplyAnimation(data, kAnimOverTime | kAnimFromFile, TRUE, L""));
    EXPECT_FALSE(GetAnimationManagerError().empty());
    EXPECT_FALSE(Animating());
    // Reference messages are balanced again: a change still reaches the node's dependents.
    rig.arm->SetVisController(NewDefaultFloatController());
    const auto before = WorldTMs({rig.arm}, Frame(10));
    ClearRig({rig.arm});
    EXPECT_TRUE(ApplyAnimation(data, kAnimOverTime | kAnimFromFile, TRUE, L""));
    EXPECT_TRUE(GetAnimationManagerError().empty());
    ExpectSameTMs(WorldTMs({rig.arm}, Frame(10)), before);
}

}  // namespace
