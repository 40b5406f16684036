// The dummy controllers and the gimbal rotation proxy built from them.
#include "rig_fixture.h"

#include "controllers/dummyfloat.h"
#include "controllers/dummyrotation.h"
#include "controllers/rigcontrol.h"
#include "gimbalproxy.h"
#include "registry.h"
#include "veltrik.h"

#include <orvane/classdir.h>
#include <orvane/euler.h>
#include <orvane/stdctrl.h>

#include <cmath>

using namespace rigtest;

namespace {

// Tests the two dummy controllers alone, then the two-item list that stands in for a rotation
// controller while the gimbal coordinate system is active. The list's Euler item forwards reads
// and writes to the real angle tracks, and its parent item holds the rotation that comes before
// them. List and items are reached through static accessors and are shared between requests, so a
// test must inspect them before asking for another proxy. KeepAliveRef holds the controllers a
// test creates for as long as its scope lasts.
constexpr float kHalfPi = 1.5707964f;

// The controller is returned without a reference on it, so the caller has to hold it with a
// KeepAliveRef.
Control* NewFloat(float v)
{
    Control* c = NewDefaultFloatController();
    c->SetValue(0, &v, TRUE, CTRL_ABSOLUTE);
    return c;
}

// The buffer starts at 0 because a DummyFloat without a track adds its offset to whatever value it
// is handed.
float ValueOf(Control* c, TimeValue t = 0)
{
    float v = 0.0f;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    return v;
}

// Gives null when creation fails or the instance is not a Control.
Control* NewController(SClass_ID sclass, Class_ID cid)
{
    return dynamic_cast<Control*>(GetCOREInterface()->CreateInstance(sclass, cid));
}

// ---------------------------------------------------------------- DummyFloat
TEST(DummyFloat, ForwardsToTheWrappedTrackShiftedByTheOffset)
{
    DummyFloat fresh;
    float v = 5.0f;
    Interval iv = FOREVER;
    fresh.GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(v, 5.0f);  // no track, offset 0: the value handed in

    Control* real = NewFloat(0.5f);
    OrvaneSDK::KeepAliveRef keep(real);
    DummyFloat d;
    d.SetWrapped(real);
    d.offset = 0.25f;
    EXPECT_FLOAT_EQ(ValueOf(&d), 0.75f);

    // Reading adds the offset (0.5 + 0.25), so an absolute write takes it off again: 1.0 is stored
    // in the real track as 0.75. Without this, a value read and written back would drift by the
    // offset.
    float one = 1.0f;
    d.SetValue(0, &one, TRUE, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(ValueOf(real), 0.75f);
    EXPECT_FLOAT_EQ(one, 0.75f);  // the caller's value is shifted in place

    // A relative step is a difference and does not depend on the offset, so it passes through
    // unshifted (0.75 + 0.1) and the caller's value stays as it was.
    float step = 0.1f;
    d.SetValue(0, &step, TRUE, CTRL_RELATIVE);
    EXPECT_FLOAT_EQ(ValueOf(real), 0.85f);
    EXPECT_FLOAT_EQ(step, 0.1f);
}

TEST(DummyFloat, ForgetsADeletedTrack)
{
    DummyFloat d;
    d.offset = 0.5f;
    {
        // DummyFloat does not keep its track alive: once this block's KeepAliveRef ends, the track
        // is free to go.
        Control* real = NewFloat(3.0f);
        OrvaneSDK::KeepAliveRef keep(real);
        d.SetWrapped(real);
        EXPECT_FLOAT_EQ(ValueOf(&d), 3.5f);
    }
    // Deletion is deferred, so the queue has to be flushed before the wrapped pointer can be
    // expected to be null.
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(d.Wrapped(), nullptr);
    float v = 1.0f;
    Interval iv = FOREVER;
    d.GetValue(0, &v, iv, CTRL_ABSOLUTE);
    // With the track gone, the value handed in still gets the offset: 1.0 + 0.5.
    EXPECT_FLOAT_EQ(v, 1.5f);
    d.SetValue(0, &v, TRUE, CTRL_ABSOLUTE);  // nothing to write to: no crash
}

TEST(DummyFloat, CloneForwardsNothing)
{
    Control* real = NewFloat(3.0f);
    OrvaneSDK::KeepAliveRef keep(real);
    auto* d = new DummyFloat;
    d->SetWrapped(real);
    d->offset = 1.0f;
    OrvaneSDK::KeepAliveRef keepD(d);
    DefaultRemapDir remap;
    auto* c = static_cast<DummyFloat*>(remap.CloneRef(d));
    OrvaneSDK::KeepAliveRef keepC(c);
    // Neither the track nor the offset is copied, so a clone cannot write into the tracks of the
    // original's controller. It hands 2.0 back unchanged.
    EXPECT_EQ(c->Wrapped(), nullptr);
    EXPECT_FLOAT_EQ(c->offset, 0.0f);
    float v = 2.0f;
    Interval iv = FOREVER;
    c->GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(v, 2.0f);
}

// ---------------------------------------------------------------- DummyRotation
TEST(DummyRotation, HoldsARotationAndAppliesItRelatively)
{
    DummyRotation r;
    // Seeded with something other than the identity, so the check proves that an absolute read
    // overwrites the caller's value.
    Quat q(1.0f, 1.0f, 1.0f, 0.0f);
    Interval iv = FOREVER;
    r.GetValue(0, &q, iv, CTRL_ABSOLUTE);
    EXPECT_TRUE(q.IsIdentity());

    Matrix3 m;
    m.SetTrans(Point3(1.0f, 2.0f, 3.0f));
    // A relative read applies the held rotation to the incoming matrix. It is still the identity
    // here, so the translation survives.
    r.GetValue(0, &m, iv, CTRL_RELATIVE);
    EXPECT_TRUE(MatrixNear(m, TransMatrix(Point3(1.0f, 2.0f, 3.0f))));

    // Relative writes accumulate: two quarter turns about Z make the half turn checked below.
    AngAxis quarter(Point3(0.0f, 0.0f, 1.0f), kHalfPi);
    r.SetValue(0, &quarter, TRUE, CTRL_RELATIVE);
    r.SetValue(0, &quarter, TRUE, CTRL_RELATIVE);
    Matrix3 half;
    r.rotation.MakeMatrix(half);
    EXPECT_TRUE(MatrixNear(half, RotateZMatrix(2.0f * kHalfPi)));

    // Not relative: the incoming matrix is replaced, translation included.
    r.relative = false;
    Matrix3 parent = TransMatrix(Point3(5.0f, 0.0f, 0.0f));
    r.GetValue(0, &parent, iv, CTRL_RELATIVE);
    EXPECT_TRUE(MatrixNear(parent, half));

    auto* held = new DummyRotation;
    held->rotation = Quat(AngAxis(Point3(1.0f, 0.0f, 0.0f), 0.5f));
    held->relative = false;
    OrvaneSDK::KeepAliveRef keep(held);
    DefaultRemapDir remap;
    auto* c = static_cast<DummyRotation*>(remap.CloneRef(held));
    OrvaneSDK::KeepAliveRef keepC(c);
    EXPECT_TRUE(c->rotation.Equals(held->rotation, 1e-6f));
    // The clone keeps the rotation, but relative is true again although the source had it false.
    EXPECT_TRUE(c->relative);
}

TEST(DummyControllers, RegistryEntriesCreateTheClassesAndAreNotOffered)
{
    struct Entry {
        int index;
        SClass_ID sclass;
        Class_ID cid;
        const wchar_t* name;
    };
    for (const Entry& e : {Entry{57, CTRL_FLOAT_CLASS_ID, DUMMYFLOAT_CLASS_ID, L"Dummy Float"},
                           Entry{58, CTRL_ROTATION_CLASS_ID, DUMMYROTATION_CLASS_ID, L"Dummy Rotation"}}) {
        ClassDesc* cd = Veltrik::GetClassDescByIndex(e.index);
        ASSERT_NE(cd, nullptr);
        // A descriptor alone proves little, since an index may also yield a placeholder. The entry
        // must be the real class, which the instance created below confirms by name and class ID.
        EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
        EXPECT_EQ(cd->IsPublic(), 0);
        EXPECT_EQ(cd->SuperClassID(), e.sclass);
        Animatable* a = GetCOREInterface()->CreateInstance(e.sclass, e.cid);
        ASSERT_NE(a, nullptr);
        WStr name;
        a->GetClassName(name);
        EXPECT_EQ(name, e.name);
        EXPECT_EQ(a->ClassID(), e.cid);
        // No reference was ever taken on the instance, so nothing else would delete it.
        a->DeleteThis();
    }
}

// ---------------------------------------------------------------- the proxy
class GimbalTest : public SceneTest {
protected:
    // The base set-up runs first because ip is used straight after it. The two settings below are
    // what a proxy request depends on, so the tests start with the proxy available and switch it
    // off where they need to.
    void SetUp() override
    {
        SceneTest::SetUp();
        ip->SetRefCoordSys(COORDS_GIMBAL);
        ip->SetPivotMode(0);
    }
};

// An Euler rotation with its three angle tracks set.
Control* NewEuler(float x, float y, float z, int order = 0)
{
    Control* e = NewDefaultRotationController();
    GetEulerControlInterface(e)->SetOrder(order);
    const float a[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        // The tracks are chosen by axis, not by the rotation order: x goes to the X controller
        // whatever order is set.
        Control* track = i == 0 ? e->GetXController() : i == 1 ? e->GetYController() : e->GetZController();
        float v = a[i];
        track->SetValue(0, &v, TRUE, CTRL_ABSOLUTE);
    }
    return e;
}

TEST_F(GimbalTest, RequestedOnlyInGimbalWithoutAffectPivot)
{
    EXPECT_TRUE(IsGimbalProxyRequested());
    ip->SetPivotMode(1);
    EXPECT_FALSE(IsGimbalProxyRequested());
    // Pivot mode goes back to 0 first, so that the coordinate system alone accounts for the second
    // refusal.
    ip->SetPivotMode(0);
    ip->SetRefCoordSys(COORDS_LOCAL);
    EXPECT_FALSE(IsGimbalProxyRequested());
}

// Sets the order and the three angle tracks of an Euler controller.
void SetEulerTracks(Control* e, float x, float y, float z, int order)
{
    GetEulerControlInterface(e)->SetOrder(order);
    const float a[3] = {x, y, z};
    Control* tracks[3] = {e->GetXController(), e->GetYController(), e->GetZController()};
    for (int i = 0; i < 3; ++i) {
        float v = a[i];
        tracks[i]->SetValue(0, &v, TRUE, CTRL_ABSOLUTE);
    }
}

TEST_F(GimbalTest, ProxyShowsTheRealTracksInTheirOrderAndWritesThem)
{
    // The rig control's own rotation (a RotationXYZ), then the host's Euler XYZ in its place.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "host Euler" : "own rotation");
        auto* rc = new RigControl(FALSE);
        OrvaneSDK::KeepAliveRef keep(rc);
        if (replace) {
            ASSERT_TRUE(rc->SetRotationController(NewDefaultRotationController()));
        }
        // Read after the possible replacement, because the proxy has to lead to the controller
        // that is in place now.
        Control* euler = rc->rotation;
        ASSERT_NE(GetEulerControlInterface(euler), nullptr);
        // Three different angles and an order other than the default make a swapped axis or a lost
        // order show up.
        SetEulerTracks(euler, 0.1f, 0.2f, 0.3f, 4);  // ZXY
        Matrix3 off = RotateZMatrix(kHalfPi);
        off.SetTrans(Point3(1.0f, 2.0f, 3.0f));
        rc->SetOffsetTM(off);

        // What comes back is the shared list and not rc->rotation, which still points to the real
        // controller and is used below to check the writes.
        Control* proxy = rc->GetRotationController();
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy, Veltrik::GimbalProxy::ProxyList());
        IListControl* list = GetIListControlInterface(proxy);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->GetCount(), 2);
        EXPECT_EQ(list->GetName(0), L"Parent Rot");
        EXPECT_EQ(list->GetName(1), L"Euler Rot");
        EXPECT_EQ(list->GetActive(), 1);

        Control* eulerItem = list->GetSubCtrl(1);
        EXPECT_EQ(GetEulerControlInterface(eulerItem)->GetOrder(), 4);
        EXPECT_FLOAT_EQ(ValueOf(eulerItem->GetXController()), 0.1f);
        EXPECT_FLOAT_EQ(ValueOf(eulerItem->GetYController()), 0.2f);
        EXPECT_FLOAT_EQ(ValueOf(eulerItem->GetZController()), 0.3f);
        // A write to the proxy's Z track must arrive in the rig control's own Z track.
        float z = 0.5f;
        eulerItem->GetZController()->SetValue(0, &z, TRUE, CTRL_ABSOLUTE);
        EXPECT_FLOAT_EQ(ValueOf(euler->GetZController()), 0.5f);

        DummyRotation* parent = Veltrik::GimbalProxy::ParentItem();
        EXPECT_TRUE(parent->relative);
        // Only the rotation of the offset matrix is kept. Its translation (1, 2, 3) has no place
        // in a rotation item.
        EXPECT_TRUE(parent->rotation.Equals(Quat(off), 1e-5f));

        // The proxy's own Euler item as the rotation: its tracks lead to the real ones, never to dummies.
        Matrix3 frame;
        Control* x = nullptr;
        Control* y = nullptr;
        Control* zc = nullptr;
        float angles[3] = {0.0f, 0.0f, 0.0f};
        int order = -1;
        ASSERT_TRUE(FindEulerTracks(eulerItem, frame, x, y, zc, angles, order, 0));
        EXPECT_EQ(x, euler->GetXController());
        EXPECT_EQ(zc, euler->GetZController());
        EXPECT_EQ(order, 4);
    }
}

TEST_F(GimbalTest, NoProxyForPivotModeFigureModeOrTheRealControllerCall)
{
    auto* rc = new RigControl(FALSE);
    OrvaneSDK::KeepAliveRef keep(rc);
    Control* real = rc->rotation;
    ip->SetPivotMode(1);
    EXPECT_EQ(rc->GetRotationController(), real);
    ip->SetPivotMode(0);
    EXPECT_NE(rc->GetRotationController(), real);
    // The gimbal settings still allow a proxy here, so the real controller is returned because of
    // the call itself. ProxyAllowed() must read 1 afterwards, or later requests would go without
    // their proxy.
    EXPECT_EQ(GetRotationControllerNoProxy(rc), real);
    EXPECT_EQ(Veltrik::GimbalProxy::ProxyAllowed(), 1);
    EXPECT_EQ(GetRotationControllerNoProxy(nullptr), nullptr);

    // In figure mode GetRotationController returns null rather than the real controller, while the
    // call that bypasses the proxy still reaches it.
    rc->pblock->SetValue(RigControl::rc_figure_mode, 0, 1);
    EXPECT_EQ(rc->GetRotationController(), nullptr);
    EXPECT_EQ(GetRotationControllerNoProxy(rc), real);
}

TEST_F(GimbalTest, RotationListItemsBeforeTheActiveOneGoIntoTheParentItem)
{
    Control* list = NewController(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID);
    OrvaneSDK::KeepAliveRef keep(list);
    IListControl* li = GetIListControlInterface(list);
    Control* first = NewEuler(0.0f, 0.0f, 0.4f);
    Control* second = NewEuler(0.3f, 0.0f, 0.0f);
    Control* active = NewEuler(0.0f, 0.2f, 0.0f);
    li->AppendItem(first);
    li->AppendItem(second);
    li->AppendItem(active);
    // With item 2 active, items 0 and 1 come before it and must be folded into the parent
    // rotation.
    li->SetActive(2);

    Control* proxy = GetGimbalRotationProxy(Matrix3(), list, false, 0);
    ASSERT_EQ(proxy, Veltrik::GimbalProxy::ProxyList());
    Matrix3 folded;
    Interval iv = FOREVER;
    // Applied in list order, 0.4 about Z and then 0.3 about X. Rotations do not commute, so
    // swapping these two lines would give a different expected value.
    first->GetValue(0, &folded, iv, CTRL_RELATIVE);
    second->GetValue(0, &folded, iv, CTRL_RELATIVE);
    EXPECT_TRUE(Veltrik::GimbalProxy::ParentItem()->rotation.Equals(Quat(folded), 1e-5f));
    // With relative false the parent item replaces the incoming matrix instead of adding to it,
    // unlike the rig control's proxy above.
    EXPECT_FALSE(Veltrik::GimbalProxy::ParentItem()->relative);
    // The axis items wrap the tracks of the active list item, not those of the folded ones.
    EXPECT_EQ(Veltrik::GimbalProxy::AxisItem(1)->Wrapped(), active->GetYController());
}

TEST_F(GimbalTest, ControllersWithoutEulerTracksAreHandedBack)
{
    // A TCB rotation has no separate X, Y and Z angle tracks to forward to, so the caller gets the
    // same pointer back. Null also comes back as null.
    Control* bezier = NewController(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID);
    OrvaneSDK::KeepAliveRef keep(bezier);
    EXPECT_EQ(GetGimbalRotationProxy(Matrix3(), bezier, true, 0), bezier);
    EXPECT_EQ(GetGimbalRotationProxy(Matrix3(), nullptr, true, 0), nullptr);
}

}  // namespace
