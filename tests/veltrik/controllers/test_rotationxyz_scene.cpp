// The controllers in the registry and in scenes: their entries create them, nodes take them, and scene files
// keep them (save, load, save again gives the same bytes; damaged data is refused).
#include "euler_fixture.h"

#include "controllers/rotationxyz.h"
#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"
#include "controllers/statictransform.h"
#include "controllers/stepfloat.h"
#include "registry.h"

#include <orvane/stdctrl.h>

using namespace eulertest;

namespace {

// Checks that the controllers can be created through the class registry, survive a whole scene
// file and are duplicated with a node's transform. Instances come from the class directory and are
// then attached to a node or to a parent controller. The scene tests compare node matrices from
// before and after loading, then inspect the loaded controllers for what a matrix can't show, such
// as the lock. The shared interface holds the open scene, so node pointers are looked up again
// after a successful load.
class RotationXYZSceneTest : public Fixture {
protected:
    // Callers cast the result statically to a concrete class, so the class ID they pass must
    // belong to that class; nothing checks it at run time.
    static Control* New(SClass_ID sc, const Class_ID& id)
    {
        return static_cast<Control*>(ClassDirectory::GetInstance().CreateInstance(sc, id, FALSE));
    }
};

TEST_F(RotationXYZSceneTest, RegistryEntriesCreateTheClasses)
{
    struct Entry {
        int index;
        ClassDesc2* (*getter)();
        SClass_ID sclass;
        Class_ID cid;
        const wchar_t* name;
        const wchar_t* internal;
    };
    // The index is the entry's fixed place in the registry. The two names are separate on purpose:
    // the static and step classes drop the space in the internal name, while Rotation XYZ keeps
    // it.
    const Entry entries[] = {
        {0, &GetStaticFloatDesc, CTRL_FLOAT_CLASS_ID, STATICFLOAT_CLASS_ID, L"Static Float", L"StaticFloat"},
        {1, &GetStepFloatDesc, CTRL_FLOAT_CLASS_ID, STEPFLOAT_CLASS_ID, L"Step Float", L"StepFloat"},
        {9, &GetStaticPositionDesc, CTRL_POSITION_CLASS_ID, STATICPOSITION_CLASS_ID, L"Static Position",
         L"StaticPosition"},
        {10, &GetStaticRotationDesc, CTRL_ROTATION_CLASS_ID, STATICROTATION_CLASS_ID, L"Static Rotation",
         L"StaticRotation"},
        {11, &GetStaticScaleDesc, CTRL_SCALE_CLASS_ID, STATICSCALE_CLASS_ID, L"Static Scale", L"StaticScale"},
        {12, &GetStaticTransformDesc, CTRL_MATRIX3_CLASS_ID, STATICTRANSFORM_CLASS_ID, L"Static Transform",
         L"StaticTransform"},
        {67, &GetRotationXYZDesc, CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID, L"Rotation XYZ", L"Rotation XYZ"},
    };
    for (const Entry& e : entries) {
        ClassDesc2* cd = e.getter();
        // Descriptors are compared by address here and in the directory lookup below, so a getter
        // has to hand out the same object on every call.
        EXPECT_EQ(Veltrik::RegistryDescGetter(e.index)(), cd);
        EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
        EXPECT_EQ(ClassDirectory::GetInstance().FindClass(e.sclass, e.cid), cd);
        EXPECT_TRUE(cd->IsPublic());
        EXPECT_EQ(WStr(cd->ClassName()), WStr(e.name));
        EXPECT_EQ(WStr(cd->InternalName()), WStr(e.internal));
        EXPECT_EQ(WStr(cd->Category()), WStr(L"Animation"));
        // Both ways of construction are tried, since a file load creates the object with TRUE and
        // fills it from chunks afterwards.
        for (BOOL loading : {FALSE, TRUE}) {
            auto* c = dynamic_cast<Control*>(cd->Create(loading));
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->ClassID(), e.cid);
            EXPECT_EQ(c->SuperClassID(), e.sclass);
            WStr name;
            c->GetClassName(name);
            EXPECT_EQ(name, WStr(e.name));
            // Nothing references the instance, so the test deletes it itself.
            c->DeleteThis();
        }
    }
}

TEST_F(RotationXYZSceneTest, EveryClassThroughTheSceneFile)
{
    // A node on a static transform.
    INode* fixed = MakeNode(L"Fixed");
    auto* st = static_cast<StaticTransform*>(New(CTRL_MATRIX3_CLASS_ID, STATICTRANSFORM_CLASS_ID));
    ASSERT_TRUE(fixed->SetTMController(st));
    // The matrix is written before the lock goes on, so the lock can't get in the way of the
    // write.
    fixed->SetNodeTM(0, RotateYMatrix(0.3f) * TransMatrix(Point3(1, 2, 3)));
    st->SetLocked(true);

    // A node whose PRS holds the static position and scale and an Euler rotation with joint parameters, keys,
    // an order and step and static float tracks.
    INode* joint = MakeNode(L"Joint");
    // The child's matrix is composed with the parent's, so its samples below also depend on the
    // static transform.
    fixed->AttachChild(joint);
    Control* prs = joint->GetTMController();
    auto* sp = static_cast<StaticPosition*>(New(CTRL_POSITION_CLASS_ID, STATICPOSITION_CLASS_ID));
    ASSERT_TRUE(prs->SetPositionController(sp));
    sp->SetStaticValue(Point3(0, 5, 0), FALSE);
    auto* ss = static_cast<StaticScale*>(New(CTRL_SCALE_CLASS_ID, STATICSCALE_CLASS_ID));
    ASSERT_TRUE(prs->SetScaleController(ss));
    ss->SetStaticValue(ScaleValue(Point3(1, 2, 3), Quat(AngAxis(Point3(0, 0, 1), 0.1f))), FALSE);
    auto* rot = static_cast<RotationXYZ*>(New(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID));
    ASSERT_TRUE(prs->SetRotationController(rot));
    rot->SetOrder(EULERTYPE_ZXY);
    auto* step = static_cast<StepFloat*>(New(CTRL_FLOAT_CLASS_ID, STEPFLOAT_CLASS_ID));
    auto* sf = static_cast<StaticFloat*>(New(CTRL_FLOAT_CLASS_ID, STATICFLOAT_CLASS_ID));
    // Slot 0 is X and slot 2 is Z. Slot 1, the Y track, keeps the controller that the rotation
    // made for itself.
    ASSERT_TRUE(rot->AssignController(step, 0));
    ASSERT_TRUE(rot->AssignController(sf, 2));
    KeyF(step, 0, 0.2f);
    KeyF(step, 10 * kFrame, 0.9f);
    // The last step key is at frame 10 and one sample below is taken at frame 12, so the loop
    // setting takes part in the compared matrices.
    step->SetORT(ORT_LOOP, ORT_AFTER);
    KeyF(rot->GetYController(), 5 * kFrame, -0.4f);
    sf->SetStaticValue(0.6f, FALSE);
    InitJointData2 jd;
    jd.preferredAngle = Point3(0.1f, 0.2f, 0.3f);
    jd.limit[1] = TRUE;
    // This call creates the joint parameters, which the file then has to carry along with the
    // tracks.
    rot->InitIKJoints2(nullptr, &jd);

    // A node with a static rotation.
    INode* turned = MakeNode(L"Turned");
    auto* sr = static_cast<StaticRotation*>(New(CTRL_ROTATION_CLASS_ID, STATICROTATION_CLASS_ID));
    ASSERT_TRUE(turned->GetTMController()->SetRotationController(sr));
    sr->SetStaticValue(Quat(AngAxis(Point3(1, 1, 0).Normalize(), 0.5f)), FALSE);

    // Four times by three nodes give 12 matrices, with the node changing fastest. A failure at
    // index 7 therefore means frame 5 (7 / 3 = 2) and the joint node (7 % 3 = 1).
    std::vector<Matrix3> before;
    for (TimeValue t : {0, 3 * kFrame, 5 * kFrame, 12 * kFrame})
        for (INode* n : {fixed, joint, turned})
            before.push_back(n->GetNodeTM(t));

    ExpectSceneRoundTrip();

    std::vector<Matrix3> after;
    // Loading builds new nodes, so they are fetched by name and the earlier pointers are left
    // alone.
    INode* f2 = GetCOREInterface()->GetINodeByName(L"Fixed");
    INode* j2 = GetCOREInterface()->GetINodeByName(L"Joint");
    INode* t2 = GetCOREInterface()->GetINodeByName(L"Turned");
    ASSERT_TRUE(f2 && j2 && t2);
    // Times and nodes must run in the same order as in the first loop, because the matrices are
    // compared by index.
    for (TimeValue t : {0, 3 * kFrame, 5 * kFrame, 12 * kFrame})
        for (INode* n : {f2, j2, t2})
            after.push_back(n->GetNodeTM(t));
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_TRUE(NearM(before[i], after[i], 1e-5f)) << i;

    // Equal matrices don't prove that the same classes came back, so the casts check the type and
    // the getters check state that has no effect on the samples.
    auto* st2 = dynamic_cast<StaticTransform*>(f2->GetTMController());
    ASSERT_NE(st2, nullptr);
    EXPECT_TRUE(st2->GetLocked());
    auto* rot2 = dynamic_cast<RotationXYZ*>(j2->GetTMController()->GetRotationController());
    ASSERT_NE(rot2, nullptr);
    EXPECT_EQ(rot2->GetOrder(), EULERTYPE_ZXY);
    ASSERT_NE(rot2->GetJointParams(), nullptr);
    EXPECT_EQ(rot2->GetJointParams()->preferredAngle[2], 0.3f);
    auto* step2 = dynamic_cast<StepFloat*>(rot2->GetXController());
    ASSERT_NE(step2, nullptr);
    EXPECT_EQ(step2->NumKeys(), 2);
    EXPECT_EQ(step2->GetORT(ORT_AFTER), ORT_LOOP);
    EXPECT_NE(dynamic_cast<StaticFloat*>(rot2->GetZController()), nullptr);
}

TEST_F(RotationXYZSceneTest, DamagedControllerDataIsRefusedWhole)
{
    INode* node = MakeNode(L"Held");
    auto* sp = static_cast<StaticPosition*>(New(CTRL_POSITION_CLASS_ID, STATICPOSITION_CLASS_ID));
    ASSERT_TRUE(node->GetTMController()->SetPositionController(sp));
    // 1.25 has an exact binary form, so its bytes in the file are known and can be searched for.
    sp->SetStaticValue(Point3(1.25f, 0, 0), FALSE);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(bytes));

    // The value chunk (12 bytes: 1.25, 0, 0) made not a number.
    std::vector<std::uint8_t> nan = bytes;
    // Both patterns are 10 bytes long, so the patch moves nothing and the chunk sizes stay valid.
    // Matching the chunk header along with the value keeps other data from being hit.
    ASSERT_TRUE(PatchBytes(nan, {0x00, 0x00, 12, 0, 0, 0, 0x00, 0x00, 0xA0, 0x3F},
                           {0x00, 0x00, 12, 0, 0, 0, 0x00, 0x00, 0xC0, 0x7F}));
    // Without a matching checksum the load could fail before it ever reached the damaged value.
    FixSceneChecksum(nan);
    MSTR error;
    EXPECT_FALSE(GetCOREInterface()->LoadSceneFromBytes(nan, &error));
    // The open scene stays as it was.
    EXPECT_EQ(GetCOREInterface()->GetINodeByName(L"Held"), node);
    EXPECT_TRUE(Near(node->GetNodeTM(0).GetTrans(), Point3(1.25f, 0, 0)));
    // The unpatched bytes still load, which ties the refusal above to the changed value alone.
    EXPECT_TRUE(GetCOREInterface()->LoadSceneFromBytes(bytes));
}

TEST_F(RotationXYZSceneTest, ClonedNodesGetTheirOwnControllers)
{
    INode* node = MakeNode(L"Original");
    auto* rot = static_cast<RotationXYZ*>(New(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID));
    ASSERT_TRUE(node->GetTMController()->SetRotationController(rot));
    SetF(rot->GetZController(), 0, 0.5f);
    DefaultRemapDir remap;
    // Cloning starts at the node's transform controller, and the rotation below it has to be
    // cloned too instead of being shared.
    auto* copy = static_cast<Control*>(remap.CloneRef(node->GetTMController()));
    // Backpatch completes pointers that could not be mapped while cloning was under way, so it
    // comes before any use of the copy.
    remap.Backpatch();
    Keep(copy);
    auto* rot2 = dynamic_cast<RotationXYZ*>(copy->GetRotationController());
    ASSERT_NE(rot2, nullptr);
    EXPECT_NE(rot2, rot);
    // The write goes to the Z track of the copy; had the tracks been shared, the original would
    // read 1.0 instead of 0.5.
    SetF(rot2->GetZController(), 0, 1.0f);
    EXPECT_EQ(F(rot->GetZController(), 0), 0.5f);
}

}  // namespace
