// The static controllers' rollups, opened offscreen in the command panel: what they show, what typing and dragging
// write, and how edits become undo steps.
#include "euler_fixture.h"

#include "controllers/rotationxyz.h"
#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrollups.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"
#include "controllers/statictransform.h"

#include "maths.h"

#include <orvane/euler.h>
#include <orvane/qtwidgets.h>

using namespace eulertest;
using OrvaneSDK::QorvaneDoubleSpinBox;

namespace {

class StaticRollupTest : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        panel = new OrvaneSDK::QRollupPanel;
        panel->Install();
    }
    void TearDown() override
    {
        delete panel;
        Fixture::TearDown();
    }
    template <class T>
    T* New()
    {
        return Make<T>(T::kSuperClass, T::kClassID);
    }
    template <class R, class T>
    R* Open(T* c)
    {
        c->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION);
        auto* r = dynamic_cast<R*>(c->Rollup());
        EXPECT_NE(r, nullptr);
        return r;
    }
    // Types a value: the spin box takes it as if Enter was pressed.
    static void Type(QorvaneDoubleSpinBox* spin, double v) { spin->setValue(v); }
    // A drag through several values, ended or cancelled.
    static void Drag(QorvaneDoubleSpinBox* spin, std::initializer_list<double> values, bool cancel = false)
    {
        spin->beginInteractive();
        for (double v : values)
            spin->setValue(v);
        spin->endInteractive(cancel);
    }

    OrvaneSDK::QRollupPanel* panel = nullptr;
};

TEST_F(StaticRollupTest, FloatRollupTypesAndDragsAsUndoSteps)
{
    auto* f = New<StaticFloat>();
    f->SetStaticValue(1.5f, FALSE);
    auto* r = Open<StaticFloatRollup>(f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(panel->PageTitle(panel->IndexOf(r)), QString("Static Float"));
    EXPECT_DOUBLE_EQ(r->Spinner()->value(), 1.5);

    Type(r->Spinner(), 2.5);
    EXPECT_EQ(F(f, 0), 2.5f);
    ASSERT_EQ(theHold.NumUndoEntries(), 1);
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Parameter Change"));

    // A drag through ten values is one step; undo goes back to the value before it, redo to the last one.
    Drag(r->Spinner(), {3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(F(f, 0), 12.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), 2);
    theHold.Undo();
    EXPECT_EQ(F(f, 0), 2.5f);
    EXPECT_DOUBLE_EQ(r->Spinner()->value(), 2.5);
    theHold.Redo();
    EXPECT_EQ(F(f, 0), 12.0f);

    // A cancelled drag leaves the value and no step.
    Drag(r->Spinner(), {20, 30}, true);
    EXPECT_EQ(F(f, 0), 12.0f);
    EXPECT_EQ(theHold.NumUndoEntries(), 2);
    EXPECT_EQ(theHold.HoldLevel(), 0);

    // A locked controller is still edited from its rollup.
    f->SetLocked(true);
    Type(r->Spinner(), -1.0);
    EXPECT_EQ(F(f, 0), -1.0f);

    // An edit inside someone else's hold joins it.
    theHold.Begin();
    Type(r->Spinner(), 4.0);
    EXPECT_EQ(theHold.HoldLevel(), 1);
    theHold.Accept(L"Outer");
    EXPECT_EQ(theHold.UndoLabel(), WStr(L"Outer"));

    f->EndEditParams(GetCOREObjParam(), END_EDIT_REMOVEUI);
    EXPECT_EQ(f->Rollup(), nullptr);
    EXPECT_EQ(panel->NumPages(), 0);
}

TEST_F(StaticRollupTest, FloatRollupShowsTheOwnersDimension)
{
    // As the angle track of an Euler controller the value shows in degrees and is stored in radians.
    auto* rot = Make<RotationXYZ>(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID);
    auto* f = static_cast<StaticFloat*>(
        ClassDirectory::GetInstance().CreateInstance(CTRL_FLOAT_CLASS_ID, STATICFLOAT_CLASS_ID, FALSE));
    ASSERT_TRUE(rot->AssignController(f, 0));
    f->SetStaticValue(HALFPI, FALSE);
    auto* r = Open<StaticFloatRollup>(f);
    EXPECT_EQ(f->GetDimension(), stdAngleDim);
    EXPECT_NEAR(r->Spinner()->value(), 90.0, 1e-3);
    Type(r->Spinner(), 45.0);
    EXPECT_NEAR(F(f, 0), PI / 4.0f, 1e-6f);
    f->EndEditParams(GetCOREObjParam(), 0);
    EXPECT_EQ(f->GetDimension(), nullptr);

    // On its own it shows the raw value.
    auto* alone = New<StaticFloat>();
    alone->SetStaticValue(HALFPI, FALSE);
    auto* r2 = Open<StaticFloatRollup>(alone);
    EXPECT_NEAR(r2->Spinner()->value(), HALFPI, 1e-3);
}

TEST_F(StaticRollupTest, VectorRollupsShowPositionDegreesAndPercent)
{
    auto* p = New<StaticPosition>();
    p->SetStaticValue(Point3(1, 2, 3), FALSE);
    auto* rp = Open<StaticVectorRollup>(p);
    EXPECT_EQ(panel->PageTitle(panel->IndexOf(rp)), QString("Static Position"));
    EXPECT_DOUBLE_EQ(rp->Spinner(2)->value(), 3.0);
    Type(rp->Spinner(1), -7.5);
    EXPECT_EQ(p->GetStaticValue(), Point3(1, -7.5f, 3));

    auto* r = New<StaticRotation>();
    const float angles[3] = {DegToRad(90.0f), 0.0f, 0.0f};
    Quat q;
    EulerToQuat(angles, q);
    r->SetStaticValue(q, FALSE);
    auto* rr = Open<StaticVectorRollup>(r);
    EXPECT_NEAR(rr->Spinner(0)->value(), 90.0, 1e-3);
    EXPECT_NEAR(rr->Spinner(1)->value(), 0.0, 1e-3);
    Type(rr->Spinner(2), 30.0);
    float back[3];
    QuatToEuler(r->GetStaticValue(), back);
    EXPECT_NEAR(RadToDeg(back[0]), 90.0f, 1e-3f);
    EXPECT_NEAR(RadToDeg(back[2]), 30.0f, 1e-3f);

    auto* s = New<StaticScale>();
    auto* rs = Open<StaticVectorRollup>(s);
    EXPECT_DOUBLE_EQ(rs->Spinner(0)->value(), 100.0);
    Type(rs->Spinner(0), 250.0);
    EXPECT_NEAR(s->GetStaticValue().s.x, 2.5f, 1e-6f);
    EXPECT_EQ(s->GetStaticValue().s.y, 1.0f);

    // Every value typed was one step; undo refreshes the rollups.
    EXPECT_EQ(theHold.NumUndoEntries(), 3);
    theHold.Undo();
    EXPECT_DOUBLE_EQ(rs->Spinner(0)->value(), 100.0);
    theHold.Undo();
    EXPECT_NEAR(rr->Spinner(2)->value(), 0.0, 1e-3);
}

TEST_F(StaticRollupTest, TransformRollupEditsComponents)
{
    auto* c = New<StaticTransform>();
    Matrix3 m;
    ComposeTM(Point3(4, 5, 6), Quat(), ScaleValue(Point3(2, 2, 2)), m);
    SetXFormPacket set(m);
    c->SetValue(0, &set, 1, CTRL_RELATIVE);
    auto* r = Open<StaticTransformRollup>(c);
    EXPECT_EQ(panel->PageTitle(panel->IndexOf(r)), QString("Static Transform"));
    for (int i = 6; i < 9; ++i)
        EXPECT_NEAR(r->Spinner(i)->value(), 200.0, 1e-3);
    EXPECT_NEAR(r->Spinner(1)->value(), 5.0, 1e-6);

    Type(r->Spinner(5), 45.0);  // rotZ
    Point3 pos;
    float ang[3];
    ScaleValue sv;
    DecomposeTMToEuler(c->GetStaticValue(), pos, ang, sv);
    EXPECT_NEAR(RadToDeg(ang[2]), 45.0f, 1e-3f);
    EXPECT_NEAR(ang[0], 0.0f, 1e-5f);
    EXPECT_TRUE(Near(pos, Point3(4, 5, 6)));

    // A move tool drag shows in the rollup as it goes.
    SetXFormPacket move(Point3(1, 0, 0), Matrix3(), Matrix3());
    c->SetValue(0, &move, 1, CTRL_RELATIVE);
    EXPECT_NEAR(r->Spinner(0)->value(), 5.0, 1e-5);

    Drag(r->Spinner(6), {210, 220, 230});
    EXPECT_EQ(theHold.NumUndoEntries(), 2);
    DecomposeTMToEuler(c->GetStaticValue(), pos, ang, sv);
    EXPECT_NEAR(sv.s.x, 2.3f, 1e-4f);
    theHold.Undo();
    EXPECT_NEAR(r->Spinner(6)->value(), 200.0, 1e-3);

    // The rollup closed by the panel leaves the controller without one.
    panel->DeleteRollupPage(*r);
    EXPECT_EQ(c->Rollup(), nullptr);
    c->SetTransformComponent(0, 1.0f);
}

TEST_F(StaticRollupTest, RollupOutlivingItsControllerWritesNothing)
{
    auto* f = static_cast<StaticFloat*>(
        ClassDirectory::GetInstance().CreateInstance(CTRL_FLOAT_CLASS_ID, STATICFLOAT_CLASS_ID, FALSE));
    f->IncKeepAlive();
    f->BeginEditParams(GetCOREObjParam(), BEGIN_EDIT_MOTION);
    auto* r = dynamic_cast<StaticFloatRollup*>(f->Rollup());
    ASSERT_NE(r, nullptr);
    f->DecKeepAlive();
    f->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_FALSE(r->HasController());
    Type(r->Spinner(), 3.0);
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
}

}  // namespace
