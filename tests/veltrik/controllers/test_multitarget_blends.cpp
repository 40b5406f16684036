// What the scale and transform constraints compute: the worked examples of their blends, the modes, the kept
// offset and the stored values, on nodes in a scene.
#include "multitarget_fixture.h"

#include "maths.h"

#include <orvane/decomp.h>
#include <orvane/stdctrl.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <vector>

using namespace constest;

namespace {

class BlendTest : public MultiTargetTest {};

constexpr float kPi = 3.14159265f;

// ================================================================ scale constraint
TEST_F(BlendTest, ScaleBlendsWorldScalesByWeight)
{
    struct Case {
        const char* what;
        float w0, w1;
        int weightEntries;  // entries kept in the weight tab
        Point3 expected;
    };
    const Case cases[] = {
        {"50/50 of 1 and 3", 50.0f, 50.0f, 2, Point3(2.0f, 2.0f, 2.0f)},
        {"100/0 takes the first", 100.0f, 0.0f, 2, Point3(1.0f, 1.0f, 1.0f)},
        {"0/0 keeps the stored scale", 0.0f, 0.0f, 2, Point3(4.0f, 4.0f, 4.0f)},
        {"a missing weight counts 1", 100.0f, 0.0f, 1, Point3(103.0f / 101.0f, 103.0f / 101.0f, 103.0f / 101.0f)},
        // Weights as given: only their ratios matter, negative ones included; a sum of 0 or below keeps the stored
        // scale; weights at the float limit are summed without overflow.
        {"300/100", 300.0f, 100.0f, 2, Point3(1.5f, 1.5f, 1.5f)},
        {"-50/100", -50.0f, 100.0f, 2, Point3(5.0f, 5.0f, 5.0f)},
        {"50/-50 sums to 0", 50.0f, -50.0f, 2, Point3(4.0f, 4.0f, 4.0f)},
        {"-50/20 sums below 0", -50.0f, 20.0f, 2, Point3(4.0f, 4.0f, 4.0f)},
        {"largest floats", FLT_MAX, FLT_MAX, 2, Point3(2.0f, 2.0f, 2.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ip->ResetScene();
        INode* a = MakeNode(L"A", Scaled(Point3(1.0f, 1.0f, 1.0f), Point3(5.0f, 0.0f, 0.0f)));
        INode* b = MakeNode(L"B", Scaled(Point3(3.0f, 3.0f, 3.0f)));
        INode* node = MakeNode(L"N", Scaled(Point3(4.0f, 4.0f, 4.0f), Point3(0.0f, 2.0f, 0.0f)));
        ScaleConstraint* sc = ConstrainScale(node);
        ASSERT_TRUE(sc->AppendTarget(a, c.w0));
        ASSERT_TRUE(sc->AppendTarget(b, c.w1));
        sc->pblock->SetCount(MultiTargetConstraint::kWeight, c.weightEntries);
        const Matrix3 tm = node->GetNodeTM(0);
        EXPECT_TRUE(PointNear(RowLengths(tm), c.expected));
        EXPECT_TRUE(PointNear(tm.GetTrans(), Point3(0.0f, 2.0f, 0.0f)));
    }
}

TEST_F(BlendTest, ScaleBlendsTheStretchAxesOfNonUniformScalesByWeight)
{
    // Both targets stretch by 3 along one axis: A along Y, B along Y turned 0.6 about Z. Weights 25 and 75 turn
    // the blend's stretch axis three quarters of the way, 0.45 about Z; the amounts stay 1, 3, 1.
    const Matrix3 alongY = ScaleMatrix(Point3(1.0f, 3.0f, 1.0f));
    INode* a = MakeNode(L"A", alongY);
    INode* b = MakeNode(L"B", RotateZMatrix(0.6f) * alongY * RotateZMatrix(-0.6f));
    INode* node = MakeNode(L"N");
    ScaleConstraint* sc = ConstrainScale(node);
    ASSERT_TRUE(sc->AppendTarget(a, 25.0f));
    ASSERT_TRUE(sc->AppendTarget(b, 75.0f));
    ScaleValue r;
    Interval iv = FOREVER;
    sc->GetValue(0, &r, iv, CTRL_ABSOLUTE);
    const ScaleValue sb = GetTMScaleValue(b->GetNodeTM(0));
    ASSERT_FALSE(sb.q.IsIdentity());
    AngAxis aa(r.q);
    EXPECT_NEAR(std::fabs(aa.angle), 0.45f, 1e-3f);
    EXPECT_NEAR(std::fabs(aa.axis.z), 1.0f, 1e-3f);
    EXPECT_TRUE(PointNear(r.s, GetTMScaleValue(alongY).s));
    // The node shows the same stretch: 3 along the blended axis.
    const Matrix3 tm = node->GetNodeTM(0);
    const Point3 axis = VectorTransform(tm, Point3(std::sin(0.45f), std::cos(0.45f), 0.0f));
    EXPECT_NEAR(Length(axis), 3.0f, 1e-3f);
}

TEST_F(BlendTest, ScaleLocalModeBlendsScalesUnderTheParents)
{
    INode* parent = MakeNode(L"P", Scaled(Point3(3.0f, 3.0f, 3.0f)));
    INode* a = MakeNode(L"A", Scaled(Point3(1.0f, 1.0f, 1.0f)));
    INode* b = MakeNode(L"B", Scaled(Point3(3.0f, 3.0f, 3.0f)));
    INode* node = MakeNode(L"N", Matrix3(), parent);
    ScaleConstraint* sc = ConstrainScale(node);
    sc->pblock->SetValue(ScaleConstraint::kLocalWorld, 0, 1);
    sc->AppendTarget(a, 50.0f);
    sc->AppendTarget(b, 50.0f);
    ScaleValue local;
    Interval iv = FOREVER;
    sc->GetValue(0, &local, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(PointNear(local.s, Point3(2.0f, 2.0f, 2.0f)));
    EXPECT_TRUE(PointNear(RowLengths(node->GetNodeTM(0)), Point3(6.0f, 6.0f, 6.0f)));
}

TEST_F(BlendTest, ScaleKeepsItsInitialOffsetAndFollowsTheChange)
{
    INode* a = MakeNode(L"A", Scaled(Point3(1.0f, 1.0f, 1.0f)));
    INode* node = MakeNode(L"N", Scaled(Point3(4.0f, 4.0f, 4.0f)));
    ScaleConstraint* sc = ConstrainScale(node);
    sc->pblock->SetValue(ScaleConstraint::kChkRelative, 0, 1);
    sc->AppendTarget(a, 50.0f);
    // The capturing evaluation leaves the node at its stored scale.
    EXPECT_TRUE(PointNear(RowLengths(node->GetNodeTM(0)), Point3(4.0f, 4.0f, 4.0f)));
    a->SetNodeTM(0, Scaled(Point3(2.0f, 2.0f, 2.0f)));
    EXPECT_TRUE(PointNear(RowLengths(node->GetNodeTM(0)), Point3(8.0f, 8.0f, 8.0f)));
}

TEST_F(BlendTest, ScaleRatiosNeverDivideByZero)
{
    // The target is flat along X when the blend is captured: that axis keeps the stored factor.
    INode* a = MakeNode(L"A", Scaled(Point3(0.0f, 1.0f, 1.0f)));
    INode* node = MakeNode(L"N", Scaled(Point3(4.0f, 4.0f, 4.0f)));
    ScaleConstraint* sc = ConstrainScale(node);
    sc->pblock->SetValue(ScaleConstraint::kChkRelative, 0, 1);
    sc->AppendTarget(a, 50.0f);
    node->GetNodeTM(0);
    a->SetNodeTM(0, Scaled(Point3(2.0f, 2.0f, 2.0f)));
    const Matrix3 tm = node->GetNodeTM(0);
    ASSERT_TRUE(AllFinite(tm));
    EXPECT_TRUE(PointNear(RowLengths(tm), Point3(4.0f, 8.0f, 8.0f)));
}

TEST_F(BlendTest, AScaleConstraintNeverCopiedKeepsTheUnitScale)
{
    // Created and evaluated directly: a usable unit scale, not a node collapsed to nothing.
    auto* sc = new ScaleConstraint(FALSE);
    OrvaneSDK::KeepAliveRef keep(sc);
    ScaleValue sv(Point3(7.0f, 7.0f, 7.0f));
    Interval iv = FOREVER;
    sc->GetValue(0, &sv, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(PointNear(sv.s, Point3(1.0f, 1.0f, 1.0f)));
    Matrix3 m = Scaled(Point3(1.0f, 1.0f, 1.0f), Point3(1.0f, 2.0f, 3.0f));
    sc->GetValue(0, &m, iv, CTRL_RELATIVE);
    EXPECT_TRUE(MatrixNear(m, TransMatrix(Point3(1.0f, 2.0f, 3.0f))));

    // Copy from a controller of another kind takes nothing over.
    Control* prs = NewDefaultMatrix3Controller();
    OrvaneSDK::KeepAliveRef keepPrs(prs);
    sc->Copy(prs);
    EXPECT_FALSE(sc->capture);
    EXPECT_TRUE(PointNear(sc->localValue.s, Point3(1.0f, 1.0f, 1.0f)));
}

// ================================================================ transform constraint
TEST_F(BlendTest, TransformWithoutTargetsKeepsWhatTheNodeHad)
{
    INode* parent = MakeNode(L"P");
    INode* node = MakeNodeAt(L"N", Point3(5.0f, 0.0f, 0.0f), parent);
    auto* tc = Constrain<TransformConstraint>(node);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(5.0f, 0.0f, 0.0f)));
    parent->SetNodeTM(0, TransMatrix(Point3(10.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(5.0f, 0.0f, 0.0f)));  // World: stays
    tc->SetLocalWorld(1);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(15.0f, 0.0f, 0.0f)));  // Local: follows
}

TEST_F(BlendTest, TransformFollowsOneTargetExactlyWhateverItsWeight)
{
    Matrix3 sheared(Point3(1.0f, 0.5f, 0.0f), Point3(0.0f, 2.0f, 0.0f), Point3(0.3f, 0.0f, 0.7f),
                    Point3(4.0f, 5.0f, 6.0f));
    INode* a = MakeNode(L"A", sheared);
    INode* node = MakeNodeAt(L"N", Point3(-3.0f, 0.0f, 0.0f));
    auto* tc = Constrain<TransformConstraint>(node);
    tc->AppendTarget(a, 0.0f);
    EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), a->GetNodeTM(0)));
}

TEST_F(BlendTest, TransformBlendsPositionsByWeight)
{
    struct Case {
        float w0, w1;
        Point3 expected;
    };
    const Case cases[] = {
        {50.0f, 50.0f, Point3(5.0f, 0.0f, 0.0f)},
        {25.0f, 75.0f, Point3(7.5f, 0.0f, 0.0f)},
        {0.0f, 0.0f, Point3(0.0f, 9.0f, 0.0f)},  // no weight: the stored value
        // Weights as given, only their ratios matter: above 100, negative, at the float limit.
        {25.0f, 300.0f, Point3(3000.0f / 325.0f, 0.0f, 0.0f)},
        {-25.0f, 75.0f, Point3(15.0f, 0.0f, 0.0f)},
        {75.0f, -25.0f, Point3(-5.0f, 0.0f, 0.0f)},
        {FLT_MAX, FLT_MAX, Point3(5.0f, 0.0f, 0.0f)},
        {-FLT_MAX, -FLT_MAX, Point3(0.0f, 9.0f, 0.0f)},
        // A sum of 0 or below: the stored value.
        {25.0f, -25.0f, Point3(0.0f, 9.0f, 0.0f)},
        {-50.0f, 25.0f, Point3(0.0f, 9.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        ip->ResetScene();
        INode* a = MakeNodeAt(L"A", Point3(0.0f, 0.0f, 0.0f));
        INode* b = MakeNodeAt(L"B", Point3(10.0f, 0.0f, 0.0f));
        INode* node = MakeNodeAt(L"N", Point3(0.0f, 9.0f, 0.0f));
        auto* tc = Constrain<TransformConstraint>(node);
        tc->AppendTarget(a, c.w0);
        tc->AppendTarget(b, c.w1);
        EXPECT_TRUE(MatrixNear(node->GetNodeTM(0), TransMatrix(c.expected))) << c.w0 << "/" << c.w1;
    }
}

// Targets, weights and offsets at the far end of the floats: each family member's node stays finite. Positions of
// the largest float blended by weights of opposite signs whose sum is tiny would be far past the floats: they are
// held at the largest float, and the rotation blend turns by a held factor.
TEST_F(BlendTest, BlendsAtTheFloatLimitsStayFinite)
{
    struct Case {
        const char* what;
        float x0, x1, w0, w1;
    };
    const Case cases[] = {
        {"largest weights", 0.0f, 10.0f, FLT_MAX, FLT_MAX},
        {"largest positions", -FLT_MAX, FLT_MAX, 1.0f, 3.0f},
        {"a tiny sum of opposite weights", FLT_MAX, -FLT_MAX, 1.0f, -0.999999f},
        {"the smallest sum", FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX + 2e31f},
        {"weights of all sizes", 1e-30f, FLT_MAX, 1e-45f, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ip->ResetScene();
        Matrix3 ra = RotateZMatrix(0.3f), rb = RotateXMatrix(2.5f) * ScaleMatrix(Point3(1e30f, 2.0f, 3e38f));
        ra.SetTrans(Point3(c.x0, 1.0f, 0.0f));
        rb.SetTrans(Point3(c.x1, -FLT_MAX, 0.0f));
        INode* a = MakeNode(L"A", ra);
        INode* b = MakeNode(L"B", rb);
        INode* nt = MakeNodeAt(L"NT", Point3(0.0f, 9.0f, 0.0f));
        INode* np = MakeNodeAt(L"NP", Point3(0.0f, 9.0f, 0.0f));
        INode* ns = MakeNode(L"NS", Scaled(Point3(4.0f, 4.0f, 4.0f)));
        auto* tc = Constrain<TransformConstraint>(nt);
        auto* pc = Constrain<ParentConstraint>(np);
        ScaleConstraint* sc = ConstrainScale(ns);
        for (MultiTargetConstraint* m : {static_cast<MultiTargetConstraint*>(tc),
                                         static_cast<MultiTargetConstraint*>(pc),
                                         static_cast<MultiTargetConstraint*>(sc)}) {
            ASSERT_TRUE(m->AppendTarget(a, c.w0));
            ASSERT_TRUE(m->AppendTarget(b, c.w1));
            EXPECT_EQ(m->GetWeight(0), c.w0);
            EXPECT_EQ(m->GetWeight(1), c.w1);
        }
        for (bool relative : {false, true}) {
            tc->pblock->SetValue(MultiTargetConstraint::kRelative, 0, relative ? 1 : 0);
            pc->SetRelative(relative ? TRUE : FALSE);
            sc->pblock->SetValue(ScaleConstraint::kChkRelative, 0, relative ? 1 : 0);
            for (INode* n : {nt, np, ns}) {
                const Matrix3 tm = n->GetNodeTM(0);
                EXPECT_TRUE(AllFinite(tm)) << "relative " << relative;
            }
            Matrix3 moved = ra;  // moved after the capture: the relative offsets apply
            moved.SetTrans(Point3(0.5f * c.x0 + 7.0f, 2.0f, 0.0f));
            a->SetNodeTM(0, moved);
        }
    }
}

TEST_F(BlendTest, TransformKeepsItsOffsetAndRecapturesWhenTargetsChange)
{
    INode* a = MakeNodeAt(L"A", Point3(0.0f, 0.0f, 0.0f));
    INode* b = MakeNodeAt(L"B", Point3(20.0f, 0.0f, 0.0f));
    INode* node = MakeNodeAt(L"N", Point3(0.0f, 3.0f, 0.0f));
    auto* tc = Constrain<TransformConstraint>(node);
    tc->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1);
    tc->AppendTarget(a, 50.0f);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(0.0f, 3.0f, 0.0f)));
    a->SetNodeTM(0, TransMatrix(Point3(10.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(10.0f, 3.0f, 0.0f)));
    // A second target of equal weight: back at the stored value, then half of each move.
    tc->AppendTarget(b, 50.0f);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(0.0f, 3.0f, 0.0f)));
    b->SetNodeTM(0, TransMatrix(Point3(24.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(2.0f, 3.0f, 0.0f)));
    // A missing weight counts 1 in the general path.
    tc->pblock->SetCount(MultiTargetConstraint::kWeight, 1);
    tc->pblock->SetValue(MultiTargetConstraint::kWeight, 0, 1.0f, 0);
    tc->recordedCount = 2;
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetTrans(), Point3(2.0f, 3.0f, 0.0f)));
}

TEST_F(BlendTest, TransformRotationBlendTakesTheShortWay)
{
    Matrix3 ra, rb;
    ra.SetRotateZ(170.0f * kPi / 180.0f);
    rb.SetRotateZ(-170.0f * kPi / 180.0f);
    INode* a = MakeNode(L"A", ra);
    INode* b = MakeNode(L"B", rb);
    INode* node = MakeNode(L"N");
    auto* tc = Constrain<TransformConstraint>(node);
    tc->AppendTarget(a, 50.0f);
    tc->AppendTarget(b, 50.0f);
    EXPECT_TRUE(PointNear(node->GetNodeTM(0).GetRow(0), Point3(-1.0f, 0.0f, 0.0f), 1e-3f));
}

TEST_F(BlendTest, TransformScaleRatiosNeverDivideByZero)
{
    INode* a = MakeNode(L"A", Scaled(Point3(1.0f, 0.0f, 1.0f)));
    INode* node = MakeNode(L"N", Scaled(Point3(2.0f, 2.0f, 2.0f)));
    auto* tc = Constrain<TransformConstraint>(node);
    tc->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1);
    tc->AppendTarget(a, 50.0f);
    node->GetNodeTM(0);
    a->SetNodeTM(0, Scaled(Point3(3.0f, 3.0f, 3.0f)));
    const Matrix3 tm = node->GetNodeTM(0);
    ASSERT_TRUE(AllFinite(tm));
    EXPECT_TRUE(PointNear(RowLengths(tm), Point3(6.0f, 2.0f, 6.0f)));
}

// ================================================================ block edits between evaluations
// The parent and transform constraints keep what they read of their block between evaluations. Whatever changes the
// block (notifications off, undo, tab edits, a keyed weight, a target deleted from the scene), the next evaluation
// answers what a fresh read gives. Fresh here: Resize moves the block's stamp without changing a value.
TEST_F(BlendTest, BlockEditsBetweenEvaluationsShowAtTheNextOneEvenUnannounced)
{
    struct Edit {
        const char* what;
        std::function<void(MultiTargetConstraint*)> run;
        bool changes = true;  // the edit changes the constraint's value
    };
    const TimeValue t = 40;
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "parent" : "transform");
        ip->ResetScene();
        INode* a = MakeNode(L"A", RotateZMatrix(0.4f) * TransMatrix(Point3(5.0f, 0.0f, 0.0f)));
        INode* b = MakeNode(L"B", RotateXMatrix(-0.7f) * TransMatrix(Point3(0.0f, 3.0f, 1.0f)));
        INode* c = MakeNode(L"C", Scaled(Point3(2.0f, 2.0f, 2.0f), Point3(0.0f, 0.0f, 6.0f)));
        INode* node = MakeNodeAt(L"N", Point3(1.0f, 1.0f, 1.0f));
        MultiTargetConstraint* mc = kind == 0 ? static_cast<MultiTargetConstraint*>(Constrain<ParentConstraint>(node))
                                              : Constrain<TransformConstraint>(node);
        ASSERT_TRUE(mc->AppendTarget(a, 30.0f));
        ASSERT_TRUE(mc->AppendTarget(b, 70.0f));
        IParamBlock2* pb = mc->pblock;
        auto eval = [&](TimeValue at) {
            Matrix3 m;
            Interval iv = FOREVER;
            mc->GetValue(at, &m, iv, CTRL_RELATIVE);
            return m;
        };
        auto fresh = [&](TimeValue at) {
            pb->Resize(MultiTargetConstraint::kTargetList, pb->Count(MultiTargetConstraint::kTargetList));
            return eval(at);
        };
        auto quietly = [](IParamBlock2* block, const std::function<void()>& f) {
            block->EnableNotifications(FALSE);
            f();
            block->EnableNotifications(TRUE);
        };
        const std::vector<Edit> edits = {
            {"a weight, unannounced",
             [&](MultiTargetConstraint* m) { quietly(pb, [&] { m->pblock->SetValue(MultiTargetConstraint::kWeight, 0, 5.0f, 1); }); }},
            {"keep offset, unannounced",
             [&](MultiTargetConstraint* m) { quietly(pb, [&] { m->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 1); }); }},
            // (Kept offsets hold the node where it is when targets come and go: off again for the rest.)
            {"keep offset off, unannounced",
             [&](MultiTargetConstraint* m) { quietly(pb, [&] { m->pblock->SetValue(MultiTargetConstraint::kRelative, 0, 0); }); }},
            {"an appended target", [&](MultiTargetConstraint* m) { m->AppendTarget(c, 50.0f); }},
            {"a deleted target", [&](MultiTargetConstraint* m) { m->DeleteTarget(0); }},
            {"the deletion undone",
             [&](MultiTargetConstraint* m) {
                 theHold.Begin();
                 m->DeleteTarget(1);
                 theHold.Accept(L"delete");
                 eval(t);
                 theHold.Undo();
             },
             false},
            {"a keyed weight",
             [&](MultiTargetConstraint* m) {
                 m->pblock->SetControllerByID(MultiTargetConstraint::kWeight, 0, NewDefaultFloatController());
                 OrvaneSDK::AnimateScope animate(true);
                 m->pblock->SetValue(MultiTargetConstraint::kWeight, 0, 1.0f, 0);
                 m->pblock->SetValue(MultiTargetConstraint::kWeight, 80, 200.0f, 0);
                 // Evaluated at each time, not kept.
                 const Matrix3 early = eval(10);
                 EXPECT_FALSE(MatrixNear(early, eval(70), 1e-4f));
                 EXPECT_TRUE(MatrixNear(early, fresh(10), 0.0f));
             }},
            {"a target deleted from the scene", [&](MultiTargetConstraint*) { ip->DeleteNode(c); }},
        };
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.what);
            const Matrix3 before = eval(t);
            e.run(mc);
            const Matrix3 after = eval(t);
            EXPECT_TRUE(AllFinite(after));
            EXPECT_EQ(!MatrixNear(after, before, 1e-4f), e.changes);
            EXPECT_TRUE(MatrixNear(after, fresh(t), 0.0f));
        }
    }
}

// One target without the offset is the transform constraint's own path (the target's matrix as it stands); what it
// keeps of its block (the target and local_world) follows every change as a fresh read does.
TEST_F(BlendTest, OneTargetFollowsBlockEditsBetweenEvaluations)
{
    const TimeValue t = 40;
    INode* parentA = MakeNode(L"PA", RotateYMatrix(0.5f) * TransMatrix(Point3(0.0f, 0.0f, 2.0f)));
    INode* a = MakeNode(L"A", RotateZMatrix(0.4f) * TransMatrix(Point3(5.0f, 0.0f, 0.0f)));
    parentA->AttachChild(a, TRUE);
    INode* b = MakeNode(L"B", Scaled(Point3(1.0f, 2.0f, 1.0f), Point3(0.0f, 3.0f, 1.0f)));
    INode* node = MakeNodeAt(L"N", Point3(1.0f, 1.0f, 1.0f));
    TransformConstraint* tc = Constrain<TransformConstraint>(node);
    ASSERT_TRUE(tc->AppendTarget(a, 50.0f));
    IParamBlock2* pb = tc->pblock;
    const Matrix3 parent = RotateXMatrix(0.3f) * TransMatrix(Point3(1.0f, 0.0f, 0.0f));
    auto eval = [&] {
        Matrix3 m = parent;
        Interval iv = FOREVER;
        tc->GetValue(t, &m, iv, CTRL_RELATIVE);
        return m;
    };
    auto fresh = [&] {
        pb->Resize(MultiTargetConstraint::kTargetList, pb->Count(MultiTargetConstraint::kTargetList));
        return eval();
    };
    auto quietly = [&](const std::function<void()>& f) {
        pb->EnableNotifications(FALSE);
        f();
        pb->EnableNotifications(TRUE);
    };
    struct Edit {
        const char* what;
        std::function<void()> run;
        bool changes = true;  // the edit changes the constraint's value
    };
    const Edit edits[] = {
        {"local, unannounced", [&] { quietly([&] { pb->SetValue(TransformConstraint::kLocalWorld, 0, 1); }); }},
        {"another target, unannounced",
         [&] { quietly([&] { pb->SetValue(MultiTargetConstraint::kTargetList, 0, b, 0); }); }},
        {"the target's change undone",
         [&] {
             theHold.Begin();
             pb->SetValue(MultiTargetConstraint::kTargetList, 0, a, 0);
             theHold.Accept(L"target");
             eval();
             theHold.Undo();
         },
         false},
        {"redone", [&] { theHold.Redo(); }},
        {"world again, unannounced", [&] { quietly([&] { pb->SetValue(TransformConstraint::kLocalWorld, 0, 0); }); }},
        {"the target deleted from the scene", [&] { ip->DeleteNode(a); }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.what);
        const Matrix3 before = eval();
        e.run();
        const Matrix3 after = eval();
        EXPECT_TRUE(AllFinite(after));
        EXPECT_EQ(!MatrixNear(after, before, 1e-4f), e.changes);
        EXPECT_TRUE(MatrixNear(after, fresh(), 0.0f));
    }
    // The deleted target took its entry with it.
    EXPECT_EQ(tc->GetNumTargets(), 0);
}

}  // namespace
