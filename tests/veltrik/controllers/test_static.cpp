// The static value controllers: values at any time, relative reads and sets, the lock, one undo record per hold,
// copying, cloning and their chunks.
#include "euler_fixture.h"

#include "controllers/staticfloat.h"
#include "controllers/staticposition.h"
#include "controllers/staticrotation.h"
#include "controllers/staticscale.h"

#include <orvane/decomp.h>
#include <orvane/stdctrl.h>

using namespace eulertest;

namespace {

// Exercises the controllers that hold one constant value instead of keys, for float, position,
// rotation and scale. Values go in through SetValue, which respects the lock, or through
// SetStaticValue, which does not, and are read back with GetValue or GetStaticValue. The tests
// share the host's hold system and current time, so each hold is closed by Accept or Cancel before
// its result is checked. Chunk tests save one controller and load the result into a fresh one
// built for loading.
class StaticTest : public Fixture {
protected:
    // The IDs come from the class's own constants, so the type and the IDs can't disagree.
    template <class T>
    T* New()
    {
        return Make<T>(T::kSuperClass, T::kClassID);
    }
};

TEST_F(StaticTest, NewControllersHoldTheirDefaultsAtEveryTime)
{
    auto* f = New<StaticFloat>();
    auto* p = New<StaticPosition>();
    auto* r = New<StaticRotation>();
    auto* s = New<StaticScale>();
    // The element type is spelled out because the four pointers have different types and a plain
    // braced list could not deduce one.
    for (Control* c : std::initializer_list<Control*>{f, p, r, s}) {
        EXPECT_FALSE(c->IsKeyable());
        EXPECT_TRUE(c->IsLeaf());
        EXPECT_EQ(c->NumSubs(), 0);
        EXPECT_EQ(c->NumRefs(), 0);
        EXPECT_TRUE(c->IsReplaceable());
        // Out-of-range types change nothing: the value is everywhere the same.
        c->SetORT(ORT_RELATIVE_REPEAT, ORT_AFTER);
    }
    for (TimeValue t : {TIME_NegInfinity + 1, -4800, 0, 333, 1000000}) {
        // A controller may only narrow the interval it is given. Starting from FOREVER, an
        // infinite result shows that the value limits nothing.
        Interval iv = FOREVER;
        EXPECT_EQ(F(f, t, &iv), 0.0f);
        EXPECT_TRUE(iv.IsInfinite());
        // The starting 9s must vanish: an absolute read overwrites the caller's value, where a
        // relative one would build on it.
        Point3 pv(9, 9, 9);
        iv = FOREVER;
        p->GetValue(t, &pv, iv, CTRL_ABSOLUTE);
        EXPECT_EQ(pv, Point3(0, 0, 0));
        EXPECT_EQ(Q(r, t), Quat());
        ScaleValue sv(Point3(5, 5, 5));
        iv = FOREVER;
        s->GetValue(t, &sv, iv, CTRL_ABSOLUTE);
        EXPECT_EQ(sv.s, Point3(1, 1, 1));
        EXPECT_EQ(sv.q, Quat());
    }
    float out = 0.0f;
    Interval iv = FOREVER;
    // Relative repeat adds the change over the range once per cycle. A constant has no change, so
    // time 500, far outside 0 to 10, still gives the plain value.
    f->Extrapolate(Interval(0, 10), 500, &out, iv, ORT_RELATIVE_REPEAT);
    EXPECT_EQ(out, 0.0f);
}

TEST_F(StaticTest, RelativeReadsApplyTheValueInTheMatrixFrame)
{
    auto* p = New<StaticPosition>();
    Point3 one(1, 0, 0);
    p->SetValue(0, &one, 1, CTRL_ABSOLUTE);
    // The frame is a quarter turn about Z with an offset of 5 in X. The local point (1, 0, 0)
    // turns to (0, 1, 0) and lands on (5, 1, 0).
    const Matrix3 frame(Point3(0, 1, 0), Point3(-1, 0, 0), Point3(0, 0, 1), Point3(5, 0, 0));
    EXPECT_TRUE(Near(M(p, 0, frame).GetTrans(), Point3(5, 1, 0)));

    auto* r = New<StaticRotation>();
    Quat q(AngAxis(Point3(0, 0, 1), 0.5f));
    r->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    // Vectors are rows, so the controller's rotation stands on the left and acts before the frame.
    EXPECT_TRUE(NearM(M(r, 0, frame), RotateMatrix(q) * frame));

    auto* s = New<StaticScale>();
    ScaleValue sv(Point3(2, 3, 4));
    s->SetValue(0, &sv, 1, CTRL_ABSOLUTE);
    Matrix3 expect = frame;
    ApplyScaling(expect, sv);
    EXPECT_TRUE(NearM(M(s, 0, frame), expect));

    auto* f = New<StaticFloat>();
    SetF(f, 0, 2.0f);
    float acc = 1.5f;
    Interval iv = FOREVER;
    f->GetValue(0, &acc, iv, CTRL_RELATIVE);
    // A relative float read adds to what the caller passes in: 1.5 + 2.0 = 3.5.
    EXPECT_EQ(acc, 3.5f);
}

TEST_F(StaticTest, RelativeSetsAndTheLock)
{
    auto* f = New<StaticFloat>();
    SetF(f, 0, 2.0f);
    SetF(f, 0, 3.0f, CTRL_RELATIVE);
    EXPECT_EQ(F(f, 0), 5.0f);

    auto* p = New<StaticPosition>();
    Point3 a(1, 2, 3), d(0.5f, 0, -1);
    p->SetValue(0, &a, 1, CTRL_ABSOLUTE);
    p->SetValue(0, &d, 1, CTRL_RELATIVE);
    EXPECT_EQ(p->GetStaticValue(), Point3(1.5f, 2, 2));

    auto* r = New<StaticRotation>();
    Quat q0(AngAxis(Point3(1, 0, 0), 0.3f));
    r->SetValue(0, &q0, 1, CTRL_ABSOLUTE);
    AngAxis turn(Point3(0, 1, 0), 0.4f);
    // SetValue takes an untyped pointer, and the command decides how it is read: a relative
    // rotation is an AngAxis, an absolute one a Quat. Passing the wrong type would compile and be
    // misread.
    r->SetValue(0, &turn, 1, CTRL_RELATIVE);
    EXPECT_TRUE(SameRot(r->GetStaticValue(), q0 * Quat(turn)));

    auto* s = New<StaticScale>();
    ScaleValue s0(Point3(2, 2, 2), Quat(AngAxis(Point3(0, 0, 1), 0.2f)));
    s->SetValue(0, &s0, 1, CTRL_ABSOLUTE);
    ScaleValue ds(Point3(1, 3, 0.5f), Quat(AngAxis(Point3(0, 0, 1), 0.1f)));
    s->SetValue(0, &ds, 1, CTRL_RELATIVE);
    // Relative scale multiplies axis by axis: 2 * 1, 2 * 3 and 2 * 0.5 give (2, 6, 1). The axis
    // rotations are multiplied as well.
    EXPECT_TRUE(Near(s->GetStaticValue().s, Point3(2, 6, 1)));
    EXPECT_TRUE(SameRot(s->GetStaticValue().q, s0.q * ds.q));

    // Locked: no value, no record, no message. The rollup's path (SetStaticValue) still writes.
    Listener* listener = new Listener(f);
    // The listener was attached after the earlier sets, so its count starts at zero here.
    f->SetLocked(true);
    EXPECT_FALSE(f->IsReplaceable());
    EXPECT_FALSE(f->CanApplyEaseMultCurves());
    theHold.Begin();
    SetF(f, 0, 1.0f, CTRL_RELATIVE);
    theHold.Accept(L"Locked");
    EXPECT_EQ(F(f, 0), 5.0f);
    EXPECT_EQ(listener->Count(REFMSG_CHANGE), 0);
    // A hold that is accepted without any records leaves no undo entry.
    EXPECT_EQ(theHold.NumUndoEntries(), 0);
    f->SetStaticValue(7.0f, TRUE);
    EXPECT_EQ(F(f, 0), 7.0f);
    EXPECT_EQ(listener->Count(REFMSG_CHANGE), 1);
    listener->DeleteMe();

    // Values that are not numbers are not taken.
    auto* g = New<StaticFloat>();
    SetF(g, 0, std::nanf(""));
    EXPECT_EQ(F(g, 0), 0.0f);
}

TEST_F(StaticTest, OneRecordPerHoldUndoAndRedo)
{
    auto* p = New<StaticPosition>();
    Point3 start(1, 1, 1);
    p->SetValue(0, &start, 1, CTRL_ABSOLUTE);
    theHold.Begin();
    for (int i = 1; i <= 10; ++i) {
        Point3 v(static_cast<float>(i), 0, 0);
        p->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    }
    // The first set in a hold stores the old value and the other nine find it already stored, so
    // dragging a value doesn't pile up records.
    EXPECT_EQ(theHold.NumPendingRecords(), 1);
    theHold.Accept(L"Move");
    // A_HELD marks that this hold already has a record. It must be cleared when the hold ends, or
    // the next hold would record nothing and could not be undone.
    EXPECT_FALSE(p->TestAFlag(A_HELD));
    theHold.Undo();
    // Undo returns to the value before the first of the ten sets, and redo goes to the last one,
    // skipping the steps between.
    EXPECT_EQ(p->GetStaticValue(), start);
    theHold.Redo();
    EXPECT_EQ(p->GetStaticValue(), Point3(10, 0, 0));

    // A cancelled hold puts the value back and leaves no step.
    theHold.Begin();
    Point3 v(4, 4, 4);
    p->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    theHold.Cancel();
    EXPECT_EQ(p->GetStaticValue(), Point3(10, 0, 0));
    EXPECT_FALSE(p->TestAFlag(A_HELD));
    // The one entry left is the earlier move.
    EXPECT_EQ(theHold.NumUndoEntries(), 1);
}

TEST_F(StaticTest, CopyTakesTheValueAndTheLock)
{
    auto* from = New<StaticRotation>();
    Quat q(AngAxis(Point3(0, 1, 0), 0.9f));
    from->SetValue(0, &q, 1, CTRL_ABSOLUTE);
    from->SetLocked(true);
    auto* to = New<StaticRotation>();
    to->Copy(from);
    EXPECT_EQ(to->GetStaticValue(), q);
    EXPECT_TRUE(to->GetLocked());

    // From a key-frame controller: its value at the current time.
    Control* bez = Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    {
        // Animate mode is on so that the two sets make keys at 0 and 100 and the position really
        // changes over time.
        OrvaneSDK::AnimateScope on(true);
        Point3 a(0, 0, 0), b(10, 0, 0);
        bez->SetValue(0, &a, 1, CTRL_ABSOLUTE);
        bez->SetValue(100, &b, 1, CTRL_ABSOLUTE);
    }
    // The time must be set before the copy, which samples the source at the current time: 10 at
    // time 100, but 0 at time 0.
    GetCOREInterface()->SetTime(100);
    auto* p = New<StaticPosition>();
    p->Copy(bez);
    EXPECT_TRUE(Near(p->GetStaticValue(), Point3(10, 0, 0)));
    EXPECT_FALSE(p->GetLocked());

    // A controller of another kind gives nothing.
    auto* s = New<StaticScale>();
    // The source yields a position, which can't be read as a scale, so the default of 1 on each
    // axis stays.
    s->Copy(bez);
    EXPECT_EQ(s->GetStaticValue().s, Point3(1, 1, 1));
}

TEST_F(StaticTest, ClonesAreIndependent)
{
    auto* s = New<StaticScale>();
    ScaleValue sv(Point3(2, 3, 4), Quat(AngAxis(Point3(1, 0, 0), 0.5f)));
    s->SetValue(0, &sv, 1, CTRL_ABSOLUTE);
    s->SetLocked(true);
    DefaultRemapDir remap;
    auto* c = Keep(static_cast<StaticScale*>(remap.CloneRef(s)));
    EXPECT_NE(c, s);
    EXPECT_EQ(c->GetStaticValue(), sv);
    EXPECT_TRUE(c->GetLocked());
    // The clone took over the lock, and a locked controller ignores SetValue, so the write below
    // needs it off.
    c->SetLocked(false);
    ScaleValue other(Point3(1, 1, 1));
    c->SetValue(0, &other, 1, CTRL_ABSOLUTE);
    EXPECT_EQ(s->GetStaticValue(), sv);
}

TEST_F(StaticTest, TemporaryValuesCombineTracks)
{
    auto* r = New<StaticRotation>();
    // The buffer is untyped and belongs to the caller, who gives it back to the same controller
    // through DeleteTempValue.
    auto* q = static_cast<Quat*>(r->CreateTempValue());
    EXPECT_EQ(*q, Quat());
    *q = Quat(AngAxis(Point3(0, 0, 1), 1.0f));
    // Weighting a rotation scales its angle: half of 1.0 is 0.5 about the same axis.
    r->MultiplyValue(q, 0.5f);
    EXPECT_TRUE(SameRot(*q, Quat(AngAxis(Point3(0, 0, 1), 0.5f))));
    Matrix3 m;
    r->ApplyValue(&m, q);
    EXPECT_TRUE(NearM(m, RotateMatrix(*q)));
    r->DeleteTempValue(q);

    auto* s = New<StaticScale>();
    auto* sv = static_cast<ScaleValue*>(s->CreateTempValue());
    EXPECT_EQ(sv->s, Point3(0, 0, 0));
    *sv = ScaleValue(Point3(3, 3, 3));
    s->MultiplyValue(sv, 0.5f);
    // Scale is weighted by its distance from 1, not from 0: 1 + (3 - 1) * 0.5 = 2. A weight of 0
    // would thus mean no scaling.
    EXPECT_TRUE(Near(sv->s, Point3(2, 2, 2)));
    s->DeleteTempValue(sv);

    auto* p = New<StaticPosition>();
    auto* pv = static_cast<Point3*>(p->CreateTempValue());
    *pv = Point3(1, 2, 3);
    p->MultiplyValue(pv, 2.0f);
    EXPECT_EQ(*pv, Point3(2, 4, 6));
    Matrix3 frame = RotateZMatrix(HALFPI);
    p->ApplyValue(&frame, pv);
    // The offset is applied along the frame's axes. After a quarter turn about Z, x points to +Y
    // and y to -X, so (2, 4, 6) becomes (-4, 2, 6).
    EXPECT_TRUE(Near(frame.GetTrans(), Point3(-4, 2, 6)));
    p->DeleteTempValue(pv);
}

TEST_F(StaticTest, ChunksHoldTheValueAndTheLock)
{
    auto* s = New<StaticScale>();
    // The quaternion has unit length (0.36 + 0.64 = 1), so normalizing it would not change the
    // stored numbers.
    ScaleValue sv(Point3(2, 3, 4), Quat(0.0f, 0.6f, 0.0f, 0.8f));
    s->SetValue(0, &sv, 1, CTRL_ABSOLUTE);
    s->SetLocked(true);
    const auto chunks = SaveChunks(s);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].id, 0x0000);
    ASSERT_EQ(chunks[0].data.size(), 28u);
    // The chunk holds seven floats, the three scale factors and then the quaternion. Offset 4 is
    // the second factor, and q.y sits at 12 + 4 = 16.
    EXPECT_EQ(chunks[0].As<float>(4), 3.0f);
    EXPECT_EQ(chunks[0].As<float>(16), 0.6f);  // q.y
    EXPECT_EQ(chunks[1].id, 0x0001);
    ASSERT_EQ(chunks[1].data.size(), 1u);
    EXPECT_EQ(chunks[1].data[0], 1);

    auto* loaded = Keep(new StaticScale(TRUE));
    ASSERT_EQ(LoadChunks(loaded, chunks), IO_OK);
    EXPECT_EQ(loaded->GetStaticValue(), sv);
    EXPECT_TRUE(loaded->GetLocked());

    // Without the lock chunk: unlocked; unknown chunks are passed over.
    std::vector<Chunk> valueOnly = {chunks[0], Chunk{0x0777, {1, 2, 3}, {}}};
    auto* unlocked = Keep(new StaticScale(TRUE));
    ASSERT_EQ(LoadChunks(unlocked, valueOnly), IO_OK);
    EXPECT_FALSE(unlocked->GetLocked());

    // Sizes of the family and damaged values.
    struct Size {
        Control* c;
        size_t bytes;
    };
    // Each value is stored as bare 4-byte floats: one, three and four of them.
    for (const Size& z : {Size{New<StaticFloat>(), 4}, Size{New<StaticPosition>(), 12}, Size{New<StaticRotation>(), 16}})
        EXPECT_EQ(SaveChunks(z.c)[0].data.size(), z.bytes);

    std::vector<Chunk> shortValue = {Chunk{0x0000, {0, 0, 128}, {}}};
    // Three bytes can't fill a 4-byte float, so the load has to fail and not keep a partly read
    // value.
    EXPECT_EQ(LoadChunks(Keep(new StaticFloat(TRUE)), shortValue), IO_ERROR);
    Chunk nan{0x0000, {}, {}};
    nan.Set(std::nanf(""));
    // The size is right here, so only a check of the value itself can refuse it.
    EXPECT_EQ(LoadChunks(Keep(new StaticFloat(TRUE)), {nan}), IO_ERROR);
}

}  // namespace
