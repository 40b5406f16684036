// Node helpers: object and modifier chains, nodes of controllers and objects, node walks, selection, the rest pose,
// node keys and the node makers.
#include "frame_scene_fixture.h"

#include "keyhelpers.h"
#include "maths.h"
#include "nodehelpers.h"
#include "registry.h"

#include <orvane/control.h>
#include <orvane/derivedobj.h>
#include <orvane/euler.h>
#include <orvane/modifier.h>
#include <orvane/stdctrl.h>
#include <orvane/stdobjects.h>

using namespace framescene;

namespace {

class Nodes : public FrameSceneTest {
protected:
    // Makes a bare modifier that belongs to no node yet; the tests hand it over with
    // AddModifierToNode. The name gives FindNodeModifierByName something to match.
    Modifier* NewModifier(const wchar_t* name)
    {
        auto* mod = new AttribHolderModifier;
        mod->SetName(name);
        return mod;
    }
    // Turns a node table into its names in table order, so one assertion checks the order, the
    // missing nodes and the duplicates together.
    static std::vector<std::wstring> Names(const INodeTab& nodes)
    {
        std::vector<std::wstring> names;
        for (INode* n : nodes)
            names.push_back(n->GetName());
        return names;
    }
};

// A transform controller without position, rotation and scale sub-controllers: one stored local matrix.
inline constexpr Class_ID kMatrixCtrlID(0x7E5700B3, 3);

// Keeps the transform as one matrix relative to the parent. With no separate tracks to write to, a
// change of this controller has to go through GetValue and SetValue as a whole transform.
class MatrixCtrl : public Control {
public:
    Matrix3 local;
    void DeleteThis() override { delete this; }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    Class_ID ClassID() override { return kMatrixCtrlID; }
    // With CTRL_RELATIVE the caller passes the parent's matrix in val and gets local * parent
    // back; otherwise val is overwritten with the local matrix. The validity interval stays as it
    // came in, because the stored matrix does not depend on time.
    void GetValue(TimeValue, void* val, Interval&, GetSetMethod method) override
    {
        auto* m = static_cast<Matrix3*>(val);
        *m = method == CTRL_RELATIVE ? local * *m : local;
    }
    void SetValue(TimeValue, void* val, int, GetSetMethod) override
    {
        // For a set, val points to a SetXFormPacket and not to a Matrix3 as in GetValue, so the
        // two casts must not be mixed up.
        auto* p = static_cast<SetXFormPacket*>(val);
        // The packet gives the wanted transform and the parent's. Multiplying by the parent's
        // inverse leaves the local part, so that local * parent in GetValue gives tmAxis back.
        // Other commands leave local as it is.
        if (p->command == XFORM_SET)
            local = p->tmAxis * Inverse(p->tmParent);
        // The change is reported for FOREVER since the one matrix holds at every time, not just at
        // the time of the call.
        NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    }
    void Copy(Control*) override {}
};

// Reads a float track at time 0. CTRL_ABSOLUTE makes the controller overwrite v instead of
// combining with it, so the starting 0 has no part in the result.
float Track(Control* c)
{
    float v = 0.0f;
    Interval iv = FOREVER;
    c->GetValue(0, &v, iv, CTRL_ABSOLUTE);
    return v;
}

}  // namespace

TEST_F(Nodes, ObjectAndModifierChains)
{
    auto* helper = new Watcher;
    INode* n = MakeNode(L"N", helper);
    // A pointer that is not null but must not be followed. The check below for null then proves
    // that the helper clears its output when the node has no derived object.
    IDerivedObject* derived = reinterpret_cast<IDerivedObject*>(1);
    EXPECT_EQ(GetNodeBaseObjectAndDerived(n, derived), helper);
    EXPECT_EQ(derived, nullptr);

    Modifier* lower = NewModifier(L"Lower");
    Modifier* upper = NewModifier(L"Upper");
    AddModifierToNode(n, lower);
    AddModifierToNode(n, upper);  // on top
    // Adding modifiers has put a derived object between the node and its helper, so the lookups of
    // the base object now have to step through it.
    ASSERT_EQ(n->GetObjectRef()->SuperClassID(), GEN_DERIVOB_CLASS_ID);
    EXPECT_EQ(GetNodeBaseObject(n), helper);
    EXPECT_EQ(GetNodeBaseObjectAndDerived(n, derived), helper);
    EXPECT_EQ(derived, n->GetObjectRef());

    Tab<Modifier*> mods;
    CollectNodeModifiers(n, mods);
    ASSERT_EQ(mods.Count(), 2);
    // Index 0 is the top of the stack: upper was added last and is listed first.
    EXPECT_EQ(mods[0], upper);
    EXPECT_EQ(mods[1], lower);
    EXPECT_EQ(FindNodeModifierByName(n, L"Lower"), lower);
    EXPECT_EQ(FindNodeModifierByName(n, L"Nothing"), nullptr);
    EXPECT_EQ(GetModifierName(upper), MSTR(L"Upper"));

    // Nodes of objects and modifiers are found through the derived object.
    EXPECT_EQ(FindFirstNodeOfObject(helper), n);
    // The node does not refer to the modifier directly; the search has to climb from the modifier
    // to the derived object and from there to the node.
    EXPECT_EQ(FindFirstNodeOfObject(lower), n);
    INode* twin = MakeNode(L"Twin", helper);  // an instance of the same object
    INodeTab nodes;
    // Twin is already in the table before the collecting starts. It keeps its first place and is
    // not added again, so just N is appended.
    nodes.Append(twin);
    CollectNodesOfObject(helper, nodes);
    EXPECT_EQ(Names(nodes), (std::vector<std::wstring>{L"Twin", L"N"}));

    // Nulls everywhere.
    EXPECT_EQ(GetNodeBaseObject(nullptr), nullptr);
    // These two calls return nothing to check. The test needs them to come back without using the
    // null node or the null modifier.
    AddModifierToNode(n, nullptr);
    AddModifierToNode(nullptr, lower);
    EXPECT_EQ(FindFirstNodeOfObject(nullptr), nullptr);
    EXPECT_EQ(FindNodeModifierByName(nullptr, L"Lower"), nullptr);
}

TEST_F(Nodes, ANodeIsFoundFromItsTransformControllerOrOneItHolds)
{
    INode* n = MakeNode(L"N");
    Control* tm = n->GetTMController();
    ASSERT_NE(tm, nullptr);
    EXPECT_EQ(FindNodeOfTMController(tm), n);
    // The rotation controller hangs below the transform controller, so the search goes up through
    // its owner before it reaches the node.
    EXPECT_EQ(FindNodeOfTMController(tm->GetRotationController()), n);
    Control* loose = NewDefaultRotationController();
    // No node refers to this controller, so the test holds a reference of its own while it is in
    // use.
    OrvaneSDK::KeepAliveRef keep(loose);
    EXPECT_EQ(FindNodeOfTMController(loose), nullptr);
    EXPECT_EQ(FindNodeOfTMController(nullptr), nullptr);
}

TEST_F(Nodes, WalksGoInPreOrderAndListEachNodeOnce)
{
    // A -> (B -> D), C
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    INode* d = MakeNode(L"D");
    // B is attached before C, which fixes the order of A's children that the walks below rely on.
    a->AttachChild(b, FALSE);
    a->AttachChild(c, FALSE);
    b->AttachChild(d, FALSE);

    INodeTab tree;
    CollectNodeTree(a, tree);
    // Pre-order finishes B's branch first, so D comes before C. A walk level by level would give
    // A, B, C, D.
    EXPECT_EQ(Names(tree), (std::vector<std::wstring>{L"A", L"B", L"D", L"C"}));
    INodeTab below;
    // D is put in beforehand. The walk meets it again below B, leaves it in its first place and
    // appends B and C. A, where the walk starts, is not one of its own descendants.
    below.Append(d);
    CollectDescendantNodes(a, below);
    EXPECT_EQ(Names(below), (std::vector<std::wstring>{L"D", L"B", L"C"}));
    INodeTab none;
    CollectNodeTree(nullptr, none);
    EXPECT_EQ(none.Count(), 0);

    INodeTab all;
    CollectAllSceneNodes(all);
    // The four nodes made here plus the scene's root, which comes first.
    ASSERT_EQ(all.Count(), 5);
    EXPECT_EQ(all[0], ip->GetRootNode());

    b->SetNodeTM(0, TransMatrix(Point3(1, 2, 3)));
    EXPECT_TRUE(PointNear(GetNodePosOrZero(b, 0), Point3(1, 2, 3)));
    EXPECT_TRUE(PointNear(GetNodePosOrZero(nullptr, 0), Point3(0, 0, 0)));
    EXPECT_TRUE(MatrixNear(GetNodeTMOrIdentity(nullptr, 0), Matrix3()));
    // After this call the transforms have to be worked out again from the controllers, and B must
    // come out where it was set.
    InvalidateAllNodeTMs();
    EXPECT_TRUE(MatrixNear(GetNodeTMOrIdentity(b, 0), TransMatrix(Point3(1, 2, 3))));
}

TEST_F(Nodes, SelectNodes)
{
    INode* a = MakeNode(L"A");
    INode* b = MakeNode(L"B");
    INode* c = MakeNode(L"C");
    ip->SelectNode(a);
    // Counted after the plain SelectNode, so a redraw of its own does not distort the comparisons
    // below.
    const int redraws = ip->RedrawCount(REDRAW_NORMAL);

    INodeTab bc;
    bc.Append(b);
    bc.Append(c);
    // The first flag clears the old selection and the second asks for a redraw. With both off, A
    // stays selected beside B and C, which makes three, and the redraw count does not move.
    SelectNodes(bc, false, false);
    EXPECT_EQ(ip->GetSelNodeCount(), 3);
    EXPECT_EQ(ip->RedrawCount(REDRAW_NORMAL), redraws);

    INodeTab justB;
    justB.Append(b);
    // Clearing first drops A and C and leaves B alone, and the whole change costs one redraw, not
    // one for each node.
    SelectNodes(justB, true, true);
    ASSERT_EQ(ip->GetSelNodeCount(), 1);
    EXPECT_EQ(ip->GetSelNode(0), b);
    EXPECT_EQ(ip->RedrawCount(REDRAW_NORMAL), redraws + 1);

    // An empty table still clears when the flag asks for it, so this is a way to select nothing.
    SelectNodes(INodeTab(), true, false);
    EXPECT_EQ(ip->GetSelNodeCount(), 0);
}

namespace {

// One layout of controllers under the node's transform. The expected rest pose is the same for
// each layout, so the cases differ in what is set up and not in what is checked.
struct RestCase {
    const char* label;
    bool positionXYZ;   // position with X, Y, Z tracks instead of one Bezier position
    bool rotationList;  // rotation as a list whose active entry is the Euler controller
};

// Takes the scene and the helpers from Nodes and adds the case as a parameter, so the plain Nodes
// tests are not repeated for each layout.
class RestPose : public Nodes, public ::testing::WithParamInterface<RestCase> {};

}  // namespace

TEST_P(RestPose, LockedAxesKeepTheirValues)
{
    const RestCase& rc = GetParam();
    INode* n = MakeNode(L"N");
    Control* prs = n->GetTMController();
    ASSERT_NE(prs, nullptr);
    if (rc.positionXYZ) {
        // The controller is swapped before values are set, so the position written below lands in
        // the X, Y and Z tracks.
        ASSERT_TRUE(prs->SetPositionController(
            static_cast<Control*>(ip->CreateInstance(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID))));
    }
    Control* euler = prs->GetRotationController();
    if (rc.rotationList) {
        // The list takes the node's rotation as its first entry; a second Euler entry is the active one.
        auto* list = static_cast<Control*>(ip->CreateInstance(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(prs->SetRotationController(list));
        // From here euler means the second entry of the list. The angles are written to it and
        // read back from it, because the active entry is the one the reset has to change.
        euler = NewDefaultRotationController();
        IListControl* il = GetIListControlInterface(list);
        il->AppendItem(euler);
        il->SetActive(1);
    }
    Point3 pos(5, 6, 7);
    prs->GetPositionController()->SetValue(0, &pos, 1, CTRL_ABSOLUTE);
    const float angles[3] = {0.3f, 0.4f, 0.5f};
    // Each angle goes to its own axis controller, so the check can read the axes one by one
    // without taking a rotation apart.
    for (int a = 0; a < 3; ++a) {
        float v = angles[a];
        Control* axis = a == 0 ? euler->GetXController() : a == 1 ? euler->GetYController() : euler->GetZController();
        axis->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    }
    ScaleValue sv(Point3(2, 3, 4));
    prs->GetScaleController()->SetValue(0, &sv, 1, CTRL_ABSOLUTE);
    // A different axis is locked for position, rotation and scale. If the reset mixed up the three
    // sets of locks, a wrong component would survive and show in the checks.
    n->SetTransformLock(INODE_LOCKPOS, INODE_LOCK_X, TRUE);
    n->SetTransformLock(INODE_LOCKROT, INODE_LOCK_Z, TRUE);
    n->SetTransformLock(INODE_LOCKSCL, INODE_LOCK_Y, TRUE);

    ResetNodeToDefaults(n, 0);

    Point3 p;
    Interval iv = FOREVER;
    prs->GetPositionController()->GetValue(0, &p, iv, CTRL_ABSOLUTE);
    // X is locked and keeps 5, while Y and Z go from 6 and 7 to 0.
    EXPECT_TRUE(PointNear(p, Point3(5, 0, 0)));
    EXPECT_NEAR(Track(euler->GetXController()), 0.0f, 1e-6f);
    EXPECT_NEAR(Track(euler->GetYController()), 0.0f, 1e-6f);
    EXPECT_NEAR(Track(euler->GetZController()), 0.5f, 1e-6f);
    ScaleValue s;
    prs->GetScaleController()->GetValue(0, &s, iv, CTRL_ABSOLUTE);
    // The rest value of scale is 1 and not 0: from (2, 3, 4) the locked Y keeps 3 and the other
    // two become 1.
    EXPECT_TRUE(PointNear(s.s, Point3(1, 3, 1)));
}

// The label becomes the end of the test's name, so labels must differ from each other and hold
// only characters that gtest accepts in names.
INSTANTIATE_TEST_SUITE_P(Controllers, RestPose,
                         ::testing::Values(RestCase{"bezier", false, false}, RestCase{"xyz", true, false},
                                           RestCase{"list", false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Nodes, RestPoseOfAWholeTransformController)
{
    INode* n = MakeNode(L"N");
    auto* ctrl = new MatrixCtrl;
    const float before[3] = {0.3f, 0.4f, 0.5f};
    // Composes the same pose as in LockedAxesKeepTheirValues straight into the stored matrix,
    // before the controller is given to the node.
    ComposeTMFromEuler(Point3(5, 6, 7), before, ScaleValue(Point3(2, 3, 4)), ctrl->local);
    ASSERT_TRUE(n->SetTMController(ctrl));
    n->SetTransformLock(INODE_LOCKPOS, INODE_LOCK_X, TRUE);
    n->SetTransformLock(INODE_LOCKROT, INODE_LOCK_Z, TRUE);
    n->SetTransformLock(INODE_LOCKSCL, INODE_LOCK_Y, TRUE);

    // There are no tracks to reset one by one here. The locked components have to be taken out of
    // the old matrix and composed with rest values into a new one.
    ResetNodeToDefaults(n, 0);

    const float after[3] = {0.0f, 0.0f, 0.5f};
    Matrix3 expected;
    // The expected matrix keeps position X 5, the Z angle 0.5 and scale Y 3; the other components
    // are at rest.
    ComposeTMFromEuler(Point3(5, 0, 0), after, ScaleValue(Point3(1, 3, 1)), expected);
    EXPECT_TRUE(MatrixNear(ctrl->local, expected));
}

TEST_F(Nodes, RestPoseResetsCustomAttributesOfTheStack)
{
    auto* helper = new Watcher;
    INode* n = MakeNode(L"N", helper);
    Modifier* mod = NewModifier(L"Attributes");
    AddModifierToNode(n, mod);
    // One set of attributes sits on the base object and one on the modifier, since the reset has
    // to go through the whole stack.
    Extras* onBase = AddExtras(helper);
    Extras* onMod = AddExtras(mod);
    // The three values differ from each other and from the 7 expected after the reset, so a block
    // that was skipped or wrongly reset is told apart.
    onBase->pblock->SetValue(0, 0, 1.0f);
    onMod->pblock->SetValue(0, 0, 2.0f);
    helper->pblock->SetValue(wp_amount, 0, 9.0f);

    ResetNodeToDefaults(n, 0);
    EXPECT_FLOAT_EQ(onBase->pblock->GetFloat(0), 7.0f);
    EXPECT_FLOAT_EQ(onMod->pblock->GetFloat(0), 7.0f);
    EXPECT_FLOAT_EQ(helper->pblock->GetFloat(wp_amount), 9.0f);  // the object's own block is not an attribute
    ResetNodeToDefaults(nullptr, 0);
}

TEST_F(Nodes, NodeKeysOnTransformAndAttributes)
{
    auto* helper = new Watcher;
    INode* n = MakeNode(L"N", helper);
    Modifier* mod = NewModifier(L"Attributes");
    AddModifierToNode(n, mod);
    Extras* onBase = AddExtras(helper);
    Extras* onMod = AddExtras(mod);
    // A time other than 0, so that a helper which ignored its time argument would fail the checks.
    const TimeValue t = 3200;

    // Keys the transform tracks and the attributes in one call; the checks below look at each
    // place on its own.
    AddNodeKeys(n, t);
    Control* prs = n->GetTMController();
    EXPECT_TRUE(prs->GetPositionController()->IsKeyAtTime(t, 0));
    EXPECT_TRUE(prs->GetRotationController()->GetXController()->IsKeyAtTime(t, 0));
    EXPECT_TRUE(prs->GetScaleController()->IsKeyAtTime(t, 0));
    EXPECT_TRUE(IsParamBlockKeyAtTime(onBase, t));
    EXPECT_TRUE(IsParamBlockKeyAtTime(onMod, t));
    EXPECT_FALSE(IsParamBlockKeyAtTime(helper, t));  // only attributes are keyed on objects
    // The transform controller is asked as a whole here, and the key has to be found in the
    // controllers below it.
    EXPECT_TRUE(IsKeyAtTimeRecursive(prs, t));
    AddNodeKeys(nullptr, t);
}

TEST_F(Nodes, BoneNodes)
{
    const Matrix3 tm = RotateZMatrix(0.5f) * TransMatrix(Point3(1, 2, 3));
    INode* bone = CreateBoneNode(tm, 25.0f, 3.0f, 40.0f);
    ASSERT_NE(bone, nullptr);
    // The second bone shares its base name with the first, so it has to be given a number to stay
    // unique.
    INode* second = CreateBoneNode(Matrix3(), 10.0f, 1.0f, 90.0f);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(MSTR(bone->GetName()), MSTR(L"Bone"));
    EXPECT_EQ(MSTR(second->GetName()), MSTR(L"Bone001"));
    EXPECT_EQ(bone->GetWireColor(), 0xCAB9ADu);
    EXPECT_TRUE(bone->GetBoneNodeOnOff());
    EXPECT_TRUE(MatrixNear(bone->GetNodeTM(0), tm));

    Object* obj = bone->GetObjectRef();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->ClassID(), BONEOBJ_CLASS_ID);
    IParamBlock2* pb = obj->GetParamBlockByID(0);
    ASSERT_NE(pb, nullptr);
    // Width and height both take the one thickness argument, 3; the length is 25 and the taper 40.
    EXPECT_FLOAT_EQ(pb->GetFloat(boneobj_width), 3.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(boneobj_height), 3.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(boneobj_length), 25.0f);
    EXPECT_FLOAT_EQ(pb->GetFloat(boneobj_taper), 40.0f);
    // The three fin switches are added up, so a zero sum means that none of them is on.
    EXPECT_EQ(pb->GetInt(boneobj_sidefins) + pb->GetInt(boneobj_frontfin) + pb->GetInt(boneobj_backfin), 0);
}

TEST_F(Nodes, ControlShapeNodes)
{
    // The nodes are listed before the call, so the placeholder branch can show that a refused
    // creation leaves no stray node in the scene.
    INodeTab before;
    CollectAllSceneNodes(before);
    INode* n = CreateControlShapeNode(3, L"Ctrl", 12.0f, 6, true, Point3(1.0f, 0.5f, 0.0f), Point3(0, 0, 4));
    if (Veltrik::IsPlaceholderDesc(GetControlShapeDesc())) {
        // The control shapes are not there yet: nothing is made.
        EXPECT_EQ(n, nullptr);
        INodeTab after;
        CollectAllSceneNodes(after);
        EXPECT_EQ(after.Count(), before.Count());
        return;
    }
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(MSTR(n->GetName()), MSTR(L"Ctrl"));
    // The red part sits in the lowest byte: 1.0 gives FF, green 0.5 gives 80 (127.5 rounded up to
    // 128) and blue 0 gives 00.
    EXPECT_EQ(n->GetWireColor(), 0x0080FFu);
    IParamBlock2* pb = n->GetObjectRef()->GetParamBlockByID(0);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->GetInt(0), 3);
    // The offset is stored as a matrix, so the point (0, 0, 4) comes back as a pure translation.
    EXPECT_TRUE(MatrixNear(pb->GetMatrix3(1), TransMatrix(Point3(0, 0, 4))));
    EXPECT_FLOAT_EQ(pb->GetFloat(3), 12.0f);
    EXPECT_EQ(pb->GetInt(14), 1);
}
