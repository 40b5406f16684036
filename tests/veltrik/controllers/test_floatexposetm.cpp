/*
 * Tests a float controller that reads one component of a node's transform and returns it times a
 * weight plus an offset. The fixture exposes a child node under a parent; the tests place nodes in
 * world space, choose type, axis and space in the parameter block and evaluate the controller.
 * Those settings stay in the block between reads, so the order of calls inside a test matters.
 * Further tests cover the refusal of a node the controller itself drives, deletion of the exposed
 * node, cloning, undo and a scene round trip.
 */
#include "wired_fixture.h"

#include "controllers/floatexposetm.h"
#include "registry.h"

#include <cfloat>
#include <cmath>

namespace wiredtest {
namespace {

constexpr float kHalfPi = 1.5707964f;

class FloatExposeTMTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        parent = MakeNode(L"Parent");
        child = MakeNode(L"Child");
        parent->AttachChild(child, 1);
        c = Make<FloatExposeTM>(CTRL_FLOAT_CLASS_ID, FLOATEXPOSETM_CLASS_ID);
        c->pblock->SetValue(FloatExposeTM::fe_expose_node, 0, child);
    }
    // The C++ type of the argument picks the overload, so a weight or offset needs a float
    // literal: a plain 1 would take the int form.
    void Set(ParamID id, int v) { c->pblock->SetValue(id, 0, v); }
    void Set(ParamID id, float v) { c->pblock->SetValue(id, 0, v); }
    // type, axis and space in one go.
    float Read(int type, int axis, int space = FloatExposeTM::kLocal)
    {
        // All three values remain in the block after the call, so a later plain F(c) evaluates
        // what the last Read asked for. Leaving out the space puts it back to kLocal.
        Set(FloatExposeTM::fe_type, type);
        Set(FloatExposeTM::fe_axis, axis);
        Set(FloatExposeTM::fe_local_world, space);
        return F(c);
    }

    INode* parent = nullptr;
    INode* child = nullptr;
    FloatExposeTM* c = nullptr;
};

TEST_F(FloatExposeTMTest, RegistryEntryAndEmptyNode)
{
    ASSERT_FALSE(Veltrik::IsPlaceholderDesc(GetFloatExposeTMDesc()));
    EXPECT_EQ(Veltrik::RegistryDescGetter(5), &GetFloatExposeTMDesc);
    auto* fresh = Make<FloatExposeTM>(CTRL_FLOAT_CLASS_ID, FLOATEXPOSETM_CLASS_ID);
    WStr name;
    fresh->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Float Expose TM"));
    // The 7 and FOREVER are markers: without an expose node the call must return with both
    // untouched, so the caller keeps its own value and validity.
    float v = 7.0f;
    Interval iv = FOREVER;
    fresh->GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_EQ(v, 7.0f) << "no expose node: nothing written";
    EXPECT_EQ(iv, FOREVER);
}

TEST_F(FloatExposeTMTest, PositionInLocalAndWorldSpace)
{
    child->SetNodeTM(0, TransMatrix(Point3(5, 2, 3)));
    EXPECT_NEAR(F(c), 5.0f, 1e-4f) << "defaults: local X position";
    parent->SetNodeTM(0, TransMatrix(Point3(10, 0, 0)));
    // Placing the child again after the parent moved fixes its world position at (5, 2, 3) whether
    // or not it followed the parent. Its local X is then 5 - 10 = -5.
    child->SetNodeTM(0, TransMatrix(Point3(5, 2, 3)));
    EXPECT_NEAR(F(c), -5.0f, 1e-4f) << "the parent moved +10 on X, the child stayed";
    EXPECT_NEAR(Read(FloatExposeTM::kPosition, 0, FloatExposeTM::kWorld), 5.0f, 1e-4f);
    EXPECT_NEAR(Read(FloatExposeTM::kPosition, 2, FloatExposeTM::kWorld), 3.0f, 1e-4f);

    // Local without use_parent and without a reference node is world space; a reference node takes its place.
    Set(FloatExposeTM::fe_use_parent, 0);
    // The default space argument matters here, as the two reads before left the block in world
    // space.
    EXPECT_NEAR(Read(FloatExposeTM::kPosition, 1), 2.0f, 1e-4f);
    INode* ref = MakeNode(L"Ref");
    ref->SetNodeTM(0, TransMatrix(Point3(1, 1, 1)));
    c->pblock->SetValue(FloatExposeTM::fe_local_reference_node, 0, ref);
    // Measured from the reference node, the child is at (5, 2, 3) - (1, 1, 1) = (4, 1, 2): X gives
    // 4 and the distance below is the root of 16 + 1 + 4.
    EXPECT_NEAR(Read(FloatExposeTM::kPosition, 0), 4.0f, 1e-4f);
    EXPECT_NEAR(Read(FloatExposeTM::kDistance, 0), std::sqrt(16.0f + 1.0f + 4.0f), 1e-4f);
    // World space ignores both reference choices.
    EXPECT_NEAR(Read(FloatExposeTM::kPosition, 0, FloatExposeTM::kWorld), 5.0f, 1e-4f);
}

TEST_F(FloatExposeTMTest, ScaleRotationAndTwist)
{
    child->SetNodeTM(0, ScaleMatrix(Point3(2, 1, 1)));
    EXPECT_NEAR(Read(FloatExposeTM::kScale, 0), 2.0f, 1e-4f);
    child->SetNodeTM(0, ScaleMatrix(Point3(-2, 1, 1)));
    EXPECT_NEAR(Read(FloatExposeTM::kScale, 0), 2.0f, 1e-4f) << "row lengths are never negative";

    child->SetNodeTM(0, RotateZMatrix(kHalfPi));
    // Only the size of the angle is checked, so the test does not depend on the sign convention of
    // the rotation. The other two axes must stay at zero.
    EXPECT_NEAR(std::fabs(Read(FloatExposeTM::kRotation, 2)), kHalfPi, 1e-3f);
    EXPECT_NEAR(Read(FloatExposeTM::kRotation, 0), 0.0f, 1e-3f);
    EXPECT_NEAR(Read(FloatExposeTM::kRotation, 1), 0.0f, 1e-3f);

    child->SetNodeTM(0, RotateXMatrix(kHalfPi));
    const float quarter = Read(FloatExposeTM::kQuaternion, 0);
    // Three quarters of a turn is 270 degrees, which wraps to -90, the exact opposite of the
    // quarter turn read before.
    child->SetNodeTM(0, RotateXMatrix(3.0f * kHalfPi));
    const float threeQuarters = Read(FloatExposeTM::kQuaternion, 0);
    EXPECT_NEAR(std::fabs(quarter), kHalfPi, 1e-3f);
    EXPECT_NEAR(threeQuarters, -quarter, 1e-3f) << "the twist wraps into -pi..pi";

    // An axis outside 0..2 (for every type that reads one) or a type outside 0..4 gives 0; the values are stored
    // as given.
    child->SetNodeTM(0, ScaleMatrix(Point3(2, 3, 4)) * RotateZMatrix(0.5f) * TransMatrix(Point3(5, 6, 7)));
    // The matrix above has scale, rotation and translation all different from identity, so a 0
    // here comes from the range rule and not from a component that happens to be zero.
    for (int type : {FloatExposeTM::kPosition, FloatExposeTM::kRotation, FloatExposeTM::kScale,
                     FloatExposeTM::kQuaternion})
        for (int axis : {3, 5, -1}) {
            EXPECT_EQ(Read(type, axis), 0.0f) << "type " << type << " axis " << axis;
            EXPECT_EQ(c->pblock->GetInt(FloatExposeTM::fe_axis, 0), axis);
        }
    // With the parent at the origin the distance is the root of 25 + 36 + 49, about 10.5, so even
    // axis 3 gives a real result.
    EXPECT_GT(Read(FloatExposeTM::kDistance, 3), 9.0f) << "Distance reads no axis";
    for (int type : {5, 9, -1}) {
        EXPECT_EQ(Read(type, 0), 0.0f) << "type " << type;
        EXPECT_EQ(c->pblock->GetInt(FloatExposeTM::fe_type, 0), type);
    }
}

TEST_F(FloatExposeTMTest, WeightOffsetAndRelative)
{
    child->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
    Set(FloatExposeTM::fe_weight, 0.5f);
    Set(FloatExposeTM::fe_offset, 1.0f);
    // 5 × 0.5 + 1 = 3.5. With weight 0 below, the position drops out and the offset alone remains,
    // which is why an exact comparison holds.
    EXPECT_NEAR(F(c), 3.5f, 1e-4f);
    Set(FloatExposeTM::fe_weight, 0.0f);
    EXPECT_EQ(F(c), 1.0f);
    float v = 10.0f;
    Interval iv = FOREVER;
    // The relative method adds the controller's result to the value passed in: 10 + 1 = 11.
    c->GetValue(0, &v, iv, CTRL_RELATIVE);
    EXPECT_EQ(v, 11.0f);
    SetF(c, 99.0f);
    EXPECT_EQ(F(c), 1.0f) << "the value cannot be set";

    // Weight and offset near the float limit: the result is held at the largest float, never infinite.
    Set(FloatExposeTM::fe_weight, 3.4e38f);
    // Both parameters are still finite floats, but 5 × 3.4e38 + 3.4e38 is about 2e39, beyond
    // FLT_MAX.
    Set(FloatExposeTM::fe_offset, 3.4e38f);
    EXPECT_EQ(F(c), FLT_MAX);
    Set(FloatExposeTM::fe_weight, -3.4e38f);
    Set(FloatExposeTM::fe_offset, -3.4e38f);
    EXPECT_EQ(F(c), -FLT_MAX);
    // The sum in the relative method has to be held too: -FLT_MAX plus another -FLT_MAX would
    // otherwise become minus infinity.
    v = -FLT_MAX;
    c->GetValue(0, &v, iv, CTRL_RELATIVE);
    EXPECT_EQ(v, -FLT_MAX);
}

TEST_F(FloatExposeTMTest, ValidatorRefusesTheDrivenNode)
{
    INode* driven = MakeNode(L"Driven");
    // Once c drives this node's visibility, reading the node's transform from c would make the
    // controller depend on a node that depends on it. Both node parameters must therefore refuse
    // it.
    driven->SetVisController(c);
    PB2Value v;
    v.r = driven;
    EXPECT_FALSE(c->pblock->Validate(FloatExposeTM::fe_expose_node, v));
    EXPECT_FALSE(c->pblock->Validate(FloatExposeTM::fe_local_reference_node, v));
    EXPECT_FALSE(c->pblock->SetValueChecked(FloatExposeTM::fe_expose_node, 0, v));
    // A refused checked write leaves the earlier node in the parameter instead of clearing it.
    EXPECT_EQ(c->pblock->GetINode(FloatExposeTM::fe_expose_node), child);
    v.r = parent;
    EXPECT_TRUE(c->pblock->Validate(FloatExposeTM::fe_local_reference_node, v));
    v.r = nullptr;
    EXPECT_TRUE(c->pblock->Validate(FloatExposeTM::fe_expose_node, v)) << "clearing is always allowed";
    // The value is still null here, which the block accepted for fe_expose_node just above. Called
    // directly, the validator refuses that same null when it gets no owner and parameter, and when
    // the parameter is not one of the node parameters.
    FloatExposeTMValidator validator;
    EXPECT_FALSE(validator.Validate(v));
    EXPECT_FALSE(validator.Validate(v, c, FloatExposeTM::fe_type, 0));
}

TEST_F(FloatExposeTMTest, DeletedExposeNodeLeavesTheValueAlone)
{
    child->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
    EXPECT_NEAR(F(c), 5.0f, 1e-4f);
    // The deletion is recorded as one undo step, so the single Undo below can restore both the
    // node and the reference to it.
    theHold.Begin();
    GetCOREInterface()->DeleteNode(child);
    theHold.Accept(L"delete");
    float v = 7.0f;
    Interval iv = FOREVER;
    c->GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_EQ(v, 7.0f);
    GetCOREInterface()->Undo();
    EXPECT_NEAR(F(c), 5.0f, 1e-4f) << "undo brings the node back into the parameter";
}

TEST_F(FloatExposeTMTest, CloneUndoAndFile)
{
    child->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
    c->SetLocked(true);
    DefaultRemapDir remap;
    auto* clone = static_cast<FloatExposeTM*>(c->Clone(remap));
    // The clone comes from Clone and not from Make, so the test adds the keep-alive count and
    // enters it in kept itself.
    clone->IncKeepAlive();
    kept.push_back(clone);
    EXPECT_FALSE(clone->GetLocked(false)) << "the class leaves the clone's lock as constructed";
    EXPECT_NE(clone->pblock, c->pblock);
    // The child was not cloned along, so the clone's own block must still point at the original
    // child to read 5.
    EXPECT_NEAR(F(clone), 5.0f, 1e-4f);

    theHold.Begin();
    Set(FloatExposeTM::fe_local_world, static_cast<int>(FloatExposeTM::kWorld));
    theHold.Accept(L"space");
    // These moves are made after Accept, outside the undo step. Undo therefore reverts the space
    // alone, and the parent stays at 10 for the last check.
    parent->SetNodeTM(0, TransMatrix(Point3(10, 0, 0)));
    child->SetNodeTM(0, TransMatrix(Point3(5, 0, 0)));
    EXPECT_NEAR(F(c), 5.0f, 1e-4f);
    GetCOREInterface()->Undo();
    EXPECT_EQ(c->pblock->GetInt(FloatExposeTM::fe_local_world), FloatExposeTM::kLocal);

    INode* driven = MakeNode(L"Driven");
    driven->SetVisController(c);
    ExpectSceneRoundTrip();
    auto* lc = dynamic_cast<FloatExposeTM*>(GetCOREInterface()->GetINodeByName(L"Driven")->GetVisController());
    ASSERT_NE(lc, nullptr);
    EXPECT_TRUE(lc->GetLocked(false));
    EXPECT_EQ(lc->pblock->GetINode(FloatExposeTM::fe_expose_node), GetCOREInterface()->GetINodeByName(L"Child"));
    // Loaded in local space with the parent at 10 and the child at 5, the value is 5 - 10 = -5; a
    // lost space, parent or expose node would show here.
    EXPECT_NEAR(F(lc), -5.0f, 1e-4f);
}

}  // namespace
}  // namespace wiredtest
