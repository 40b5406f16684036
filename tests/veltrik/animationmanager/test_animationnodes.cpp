// Tags, layer names, key lists, node sets and the mirror operations of the animation manager.
#include "animationmanager_fixture.h"
#include "matrix_checks.h"
#include "rig_fixture.h"

#include "maths.h"

#include <orvane/core.h>
#include <orvane/hold.h>

using namespace amtest;
using namespace Veltrik;

namespace {

using AnimNodesTest = AnimTest;

TEST(AnimationTags, SplitTagsTrimsBlanksAndDropsEmptyItems)
{
    struct Case {
        std::wstring first, list;
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {L"", L" a, , b ,", {L"a", L"b"}},
        {L"x", L"", {L"x"}},
        {L"A", L"X , Y", {L"A", L"X", L"Y"}},
        {L"", L"  ", {}},
        {L"", L"left arm,right arm", {L"left arm", L"right arm"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitTags(c.first, c.list), c.expected) << std::string(c.list.begin(), c.list.end());
}

TEST(AnimationTags, CompareTagsNeedsOneCommonTag)
{
    EXPECT_TRUE(CompareTags(L"torso, hips", L"hips"));
    EXPECT_FALSE(CompareTags(L"torso", L"Torso"));  // case-sensitive
    EXPECT_FALSE(CompareTags(L"", L""));
}

TEST(AnimationTags, LayerNameFromPath)
{
    EXPECT_EQ(GetLayerNameFromPath(L"C:\\anims\\walk.anim"), L"walk");
    EXPECT_EQ(GetLayerNameFromPath(L"C:\\anims\\walk.cycle.anim"), L"walk.cycle");
    EXPECT_EQ(GetLayerNameFromPath(L"/tmp/run.pose"), L"run");
    EXPECT_EQ(GetLayerNameFromPath(L"C:\\anims\\"), L"Animation");
    EXPECT_EQ(GetLayerNameFromPath(L""), L"Animation");
}

TEST(AnimationTags, Utf8RoundTrip)
{
    const std::wstring s = L"Bras_gauche_\u00e9\u4e2d";
    const std::string u = WStrToUtf8(s);
    EXPECT_EQ(Utf8ToWStr(u.data(), u.size()), s);
    EXPECT_EQ(Utf8ToWStr(nullptr, 3), L"");
}

TEST(AnimationKeys, InsertKeyByTimeMergesAndSorts)
{
    Tab<AMKey> keys;
    for (AMKey k : {AMKey{160, 0x08}, AMKey{0, 0x20}, AMKey{160, 0x10}, AMKey{80, 0x01}, AMKey{-40, 0x02}})
        InsertKeyByTime(keys, k);
    ASSERT_EQ(keys.Count(), 4);
    EXPECT_EQ(keys[0].time, -40);
    EXPECT_EQ(keys[1].time, 0);
    EXPECT_EQ(keys[2].time, 80);
    EXPECT_EQ(keys[3].time, 160);
    EXPECT_EQ(keys[3].flags, 0x18);
}

TEST_F(AnimNodesTest, CollectKeyTimesFlagsByTrack)
{
    INode* n = rigtest::MakePointNode(L"n");
    {
        OrvaneSDK::AnimateScope on(true);
        Matrix3 tm(1);
        tm.SetTrans(Point3(1, 2, 3));
        n->SetNodeTM(Frame(5), tm);
    }
    Tab<AMKey> keys;
    CollectKeyTimes(n->GetTMController(), keys, 0, true);
    ASSERT_GE(keys.Count(), 1);
    bool found = false;
    for (const AMKey& k : keys)
        if (k.time == Frame(5)) {
            found = true;
            EXPECT_TRUE(k.flags & 0x08) << int(k.flags);
        }
    EXPECT_TRUE(found);
    Interval range;
    range.SetEmpty();
    ExtendKeyRange(n, range);
    EXPECT_EQ(range.End(), Frame(5));
}

TEST_F(AnimNodesTest, GetNodesWidensToWholeRigsOnce)
{
    Rig rig = MakeRig(L"");
    INode* loose = rigtest::MakePointNode(L"Loose");
    Select({rig.arm, rig.spine});
    INodeTab nodes;
    GetNodes(nodes, kAnimWholeRigs);
    ASSERT_EQ(nodes.Count(), 3);
    EXPECT_EQ(nodes[0], rig.root);
    EXPECT_EQ(nodes[1], rig.spine);
    EXPECT_EQ(nodes[2], rig.arm);

    GetNodes(nodes, 0);
    ASSERT_EQ(nodes.Count(), 2);
    EXPECT_EQ(nodes[0], rig.arm);

    INodeTab all;
    GetNodes(all, kAnimAllNodes);
    EXPECT_EQ(all[0], GetCOREInterface()->GetRootNode());
    EXPECT_NE(std::find(all.begin(), all.end(), loose), all.end());

    GetCOREInterface()->ClearNodeSelection(FALSE);
    GetNodes(nodes, kAnimWholeRigs);  // an empty selection leaves the list alone
    EXPECT_EQ(nodes.Count(), 2);
}

// The look-ups and node routines the apply, the capture and the interface share.
TEST_F(AnimNodesTest, NamedRoutinesOfTheModule)
{
    Rig rig = MakeRig(L"");
    INode* loose = rigtest::MakePointNode(L"Loose");
    // AddRigOfNode: the rig below a root, once per node; a node without the modifier adds only marked descendants.
    INodeTab nodes;
    AddRigOfNode(rig.root, nodes);
    AddRigOfNode(rig.spine, nodes);
    ASSERT_EQ(nodes.Count(), 3);
    EXPECT_EQ(nodes[2], rig.arm);
    AddRigOfNode(loose, nodes);
    AddRigOfNode(nullptr, nodes);
    EXPECT_EQ(nodes.Count(), 3);

    // GetKeyRange: [0, 0] without keys, else the keys' span.
    Interval range = GetKeyRange(nodes);
    EXPECT_EQ(range.Start(), 0);
    EXPECT_EQ(range.End(), 0);
    KeyRig(rig, {5, 20});
    range = GetKeyRange(nodes);
    EXPECT_EQ(range.Start(), Frame(5));
    EXPECT_EQ(range.End(), Frame(20));

    // FindSubAnimByName: by the name the owner reports, with the index; null and -1 otherwise.
    Control* tm = rig.arm->GetTMController();
    int index = 7;
    EXPECT_EQ(FindSubAnimByName(tm, tm->SubAnimName(1).c_str(), index), tm->SubAnim(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(FindSubAnimByName(tm, L"no such track", index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(FindCustAttribByName(nullptr, L"any", index), nullptr);
    EXPECT_EQ(index, -1);

    // GetMirrorSettings: the modifier's bits ORed in, the mirror node only with use_mirror_node.
    IParamBlock2* pb = AnimManagerServices::GetAnimationManagerParams(AnimManagerServices::GetAnimationManagerMod(rig.arm));
    pb->SetValue(am_use_mirror_pos, 0, TRUE);
    pb->SetValue(am_mirror_pos_axis, 0, 0);
    pb->SetValue(am_mirror_node, 0, rig.spine);
    pb->SetValue(am_use_mirror_node, 0, FALSE);
    DWORD flags = kAnimMirror;
    EXPECT_EQ(GetMirrorSettings(rig.arm, flags), nullptr);
    EXPECT_EQ(flags & (kAnimMirrorPos | kAnimMirrorPosX), DWORD(kAnimMirrorPos | kAnimMirrorPosX));
    pb->SetValue(am_use_mirror_node, 0, TRUE);
    EXPECT_EQ(GetMirrorSettings(rig.arm, flags), rig.spine);
    flags = kAnimMirror;
    EXPECT_EQ(GetMirrorSettings(loose, flags), nullptr);
    EXPECT_EQ(flags, DWORD(kAnimMirror));

    // The retarget sizes: the modifier's size when used; -1 for what does not apply.
    EXPECT_EQ(GetModRetargetSize(rig.arm), -1.0f);
    pb->SetValue(am_use_retarget_size, 0, TRUE);
    pb->SetValue(am_retarget_size, 0, 12.5f);
    EXPECT_EQ(GetModRetargetSize(rig.arm), 12.5f);
    EXPECT_EQ(GetNodeRetargetSize(rig.arm), 12.5f);
    for (float (*size)(INode*) : {GetIKFKChainLength, GetCurveIKChainLength, GetParentConstraintOffsetLength})
        EXPECT_EQ(size(rig.arm), -1.0f);

    EXPECT_EQ(GetSelectionActiveLayer(), 0);  // no layer set
}

// A node below a parent scaled unevenly and turned (its world matrix has shear): the parts a write takes from a
// local matrix and those it keeps of the node are the node's own under its parent, for every choice of parts, and
// the node shows them once written.
TEST_F(AnimNodesTest, PartsUnderAnUnevenlyScaledParentAreTheNodesOwn)
{
    Rig rig = MakeRig(L"");
    Matrix3 parent(1);
    parent.Scale(Point3(1.0f, 0.8f, 1.2f));
    parent.RotateZ(0.7f);
    parent.RotateX(-0.4f);
    parent.SetTrans(Point3(3.0f, -2.0f, 5.0f));
    rig.spine->SetNodeTM(0, parent);
    const Matrix3 pm = rig.arm->GetParentTM(0);
    const Point3 p0(1.0f, 2.0f, 0.5f), p1(-4.0f, 0.25f, 3.0f);
    const Point3 s0(1.0f, 1.1f, 0.9f), s1(1.2f, 1.0f, 1.05f);
    const Quat r0 = QuatRotationZ(0.3f) * QuatRotationX(0.2f);
    const Quat r1 = QuatRotationY(-0.9f) * QuatRotationZ(0.5f);
    Matrix3 now, file;
    ComposeTMWithScale(p0, r0, s0, now);
    ComposeTMWithScale(p1, r1, s1, file);
    struct Case {
        const char* what;
        DWORD flags;
    };
    for (const Case& c : {Case{"rotation", 0x10}, Case{"position and rotation", 0x18},
                          Case{"rotation and scale", 0x30}, Case{"position", 0x8}, Case{"scale", 0x20}}) {
        SCOPED_TRACE(c.what);
        rig.arm->SetNodeTM(0, now * pm);
        ASSERT_TRUE(matrixcheck::MatrixNear(rig.arm->GetNodeTM(0) * Inverse(pm), now, 1e-5f));
        Matrix3 expected;
        ComposeTMWithScale((c.flags & 0x8) ? p1 : p0, (c.flags & 0x10) ? r1 : r0, (c.flags & 0x20) ? s1 : s0,
                           expected);
        EXPECT_TRUE(matrixcheck::MatrixNear(NodeTMPartsUnder(0, rig.arm, file, pm, c.flags) * Inverse(pm), expected,
                                            1e-5f));
        SetNodeTMPartsUnder(0, rig.arm, file, pm, c.flags);
        EXPECT_TRUE(matrixcheck::MatrixNear(rig.arm->GetNodeTM(0) * Inverse(pm), expected, 1e-5f));
    }
}

TEST_F(AnimNodesTest, RigWithoutRootFlagIsTheTopmostAncestorsTree)
{
    Rig rig = MakeRig(L"");
    rig.root->GetObjectRef();
    AnimManagerServices::GetAnimationManagerParams(AnimManagerServices::GetAnimationManagerMod(rig.root))
        ->SetValue(am_root, 0, FALSE);
    EXPECT_EQ(AnimManagerServices::GetRigRoot(rig.arm), rig.root);
    AnimManagerServices::GetAnimationManagerParams(AnimManagerServices::GetAnimationManagerMod(rig.spine))
        ->SetValue(am_root, 0, TRUE);
    EXPECT_EQ(AnimManagerServices::GetRigRoot(rig.arm), rig.spine);
    EXPECT_EQ(AnimManagerServices::GetRigRoot(nullptr), nullptr);
}

TEST_F(AnimNodesTest, SelectAllRigWithoutRootFlagTakesTheTopmostAncestorsMarkedTree)
{
    // No node carries the root flag: the rig is the marked part of the tree under the topmost ancestor below the
    // scene root (an unmarked group here), and a marked node outside that tree is no part of it.
    Rig rig = MakeRig(L"");
    AnimManagerServices::GetAnimationManagerParams(AnimManagerServices::GetAnimationManagerMod(rig.root))
        ->SetValue(am_root, 0, FALSE);
    INode* group = rigtest::MakePointNode(L"Group");
    group->AttachChild(rig.root, TRUE);
    INode* prop = rigtest::MakePointNode(L"Prop", Point3(20, 0, 0));
    AddMod(prop, L"prop");
    Select({rig.arm});
    theHold.ClearUndoBuffer();
    SelectAllRig(0);
    Interface* ip = GetCOREInterface();
    EXPECT_EQ(ip->GetSelNodeCount(), 3);
    for (INode* n : {rig.root, rig.spine, rig.arm})
        EXPECT_TRUE(n->Selected()) << n->GetName();
    EXPECT_FALSE(group->Selected());
    EXPECT_FALSE(prop->Selected());
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Select All Rig"));
}

// The key operations with nothing selected change nothing, and the host keeps no undo step that recorded nothing:
// the undo list stays as it was, its last step still on top.
TEST_F(AnimNodesTest, KeyOperationsWithNothingSelectedLeaveTheUndoListAsItWas)
{
    Rig rig = MakeRig(L"");
    KeyRig(rig, {0, 10});
    Select({rig.arm});
    GetCOREInterface()->SetTime(Frame(5), FALSE);
    theHold.ClearUndoBuffer();
    AddKey(0);  // a key at frame 5: one step
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    Select({});
    const std::vector<INode*> nodes{rig.root, rig.spine, rig.arm};
    const std::vector<Matrix3> before = WorldTMs(nodes, Frame(5));
    for (const auto& [name, op] : {std::pair{"Add Key", &AddKey}, std::pair{"Delete Key", &DeleteKey},
                                   std::pair{"Delete All Keys", &DeleteAllKeys}, std::pair{"Reset", &Reset}}) {
        SCOPED_TRACE(name);
        op(0);
        EXPECT_EQ(theHold.NumUndoEntries(), 1);
        EXPECT_EQ(theHold.UndoLabel(), WStr(L"Add Key"));
        ExpectSameTMs(WorldTMs(nodes, Frame(5)), before);
    }
}

// ---------------------------------------------------------------- mirroring
TEST(AnimationMirror, QuarterTurnAboutZMirroredAcrossX)
{
    const Quat q = QFromAngAxis(float(M_PI / 2), Point3(0, 0, 1));
    const Quat m = MirrorQuat(q, kAnimMirror | kAnimMirrorRot | kAnimMirrorRotX);
    const AngAxis aa(m);
    EXPECT_NEAR(aa.angle, float(M_PI / 2), 1e-5f);
    EXPECT_NEAR(aa.axis.z, -1.0f, 1e-5f);
    EXPECT_EQ(MirrorQuat(q, kAnimMirror), q);  // without the rotation bit nothing changes
}

TEST(AnimationMirror, PositionAxes)
{
    const Point3 p(1, 2, 3);
    EXPECT_EQ(MirrorPosition(p, kAnimMirrorPos | kAnimMirrorPosX), Point3(-1, 2, 3));
    EXPECT_EQ(MirrorPosition(p, kAnimMirrorPos | kAnimMirrorPosY), Point3(1, -2, 3));
    EXPECT_EQ(MirrorPosition(p, kAnimMirrorPos), Point3(1, 2, -3));
    EXPECT_EQ(MirrorPosition(p, kAnimMirrorPosX), p);
}

TEST(AnimationMirror, NegatedComponents)
{
    const DWORD m = kAnimMirror;
    struct Case {
        DWORD flags;
        bool negated;
    };
    const Case cases[] = {
        {m | kAnimMirrorPos | kAnimMirrorPosX | kAnimSubPosition | kAnimSubX, true},
        {m | kAnimMirrorPos | kAnimMirrorPosX | kAnimSubPosition | kAnimSubY, false},
        {kAnimMirrorPos | kAnimMirrorPosX | kAnimSubPosition | kAnimSubX, false},  // no mirror at all
        {m | kAnimMirrorRot | kAnimMirrorRotX | kAnimSubRotation | kAnimSubX, false},
        {m | kAnimMirrorRot | kAnimMirrorRotX | kAnimSubRotation | kAnimSubY, true},
        {m | kAnimMirrorRot | kAnimMirrorRotX | kAnimSubRotation | kAnimSubZ, true},
        {m | kAnimMirrorRot | kAnimMirrorRotX | kAnimSubRotation, false},
        {m | kAnimMirrorRot | kAnimMirrorRotX | kAnimSubX, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MirrorNegatesComponent(c.flags), c.negated) << std::hex << c.flags;
}

TEST(AnimationMirror, MirroringAPoseTwiceGivesItBack)
{
    Matrix3 m(1);
    m.RotateZ(0.7f);
    m.RotateX(-0.3f);
    m.SetTrans(Point3(1, -2, 3));
    for (DWORD axes : {kAnimMirrorPosX | kAnimMirrorRotX, kAnimMirrorPosY | kAnimMirrorRotY, DWORD(0)}) {
        const DWORD f = kAnimMirror | kAnimMirrorPos | kAnimMirrorRot | axes;
        const Matrix3 once = MirrorMatrix(m, f);
        EXPECT_FALSE(rigtest::MatrixNear(once, m));
        EXPECT_TRUE(rigtest::MatrixNear(MirrorMatrix(once, f), m));
    }
}

}  // namespace
