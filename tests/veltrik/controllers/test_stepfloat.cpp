// StepFloat: held values and their validity, relative sets, relative repeat, keys edited through the inner Bezier
// track, and the key marks in the curve editor.
#include "euler_fixture.h"

#include "controllers/stepfloat.h"

#include <orvane/stdctrl.h>

#include <QImage>
#include <QPainter>

using namespace eulertest;

namespace {

// Checks a float controller that holds the value of the last key at or before the asked time
// instead of blending between keys. Its keys live in an inner Bezier float track, returned by
// Inner, and key edits, the lock and undo all work on that track. KeyF sets a key, SetF sets a
// value and F reads one, with its validity interval if asked. A StepFloat built with TRUE has no
// inner track and must still answer calls.
class StepFloatTest : public Fixture {
protected:
    StepFloat* New() { return Make<StepFloat>(CTRL_FLOAT_CLASS_ID, STEPFLOAT_CLASS_ID); }
    // Keys (0, 1.0), (10, 2.0), (20, 5.0).
    StepFloat* Keyed()
    {
        StepFloat* s = New();
        KeyF(s, 0, 1.0f);
        KeyF(s, 10, 2.0f);
        KeyF(s, 20, 5.0f);
        return s;
    }
};

TEST_F(StepFloatTest, HoldsTheValueOfTheKeyAtOrBefore)
{
    StepFloat* s = Keyed();
    ASSERT_EQ(s->NumKeys(), 3);
    struct Case {
        TimeValue t;
        float value;
        Interval valid;
    };
    // A held value is valid from its key up to one tick before the next: at 15 the key at 10 holds
    // and the next is at 20, so the interval is 10 to 19. Before the first key that key's value
    // holds, up to tick -1.
    const Case cases[] = {
        {-5, 1.0f, Interval(TIME_NegInfinity, -1)},
        {0, 1.0f, Interval(0, 9)},
        {5, 1.0f, Interval(0, 9)},
        {10, 2.0f, Interval(10, 19)},
        {15, 2.0f, Interval(10, 19)},
        {19, 2.0f, Interval(10, 19)},
        {20, 5.0f, Interval(20, TIME_PosInfinity)},
        {25, 5.0f, Interval(20, TIME_PosInfinity)},
    };
    for (const Case& c : cases) {
        Interval iv;
        EXPECT_EQ(F(s, c.t, &iv), c.value) << c.t;
        EXPECT_EQ(iv, c.valid) << c.t;
    }
    // A float relative read adds the held value.
    float acc = 0.5f;
    Interval iv = FOREVER;
    s->GetValue(15, &acc, iv, CTRL_RELATIVE);
    EXPECT_EQ(acc, 2.5f);
}

TEST_F(StepFloatTest, OneKeyOrNoneNarrowsNothing)
{
    StepFloat* s = New();
    Interval iv;
    // With fewer than two keys the value cannot change over time, so the interval stays infinite.
    // No key at all reads as 0.
    EXPECT_EQ(F(s, 50, &iv), 0.0f);
    EXPECT_TRUE(iv.IsInfinite());
    KeyF(s, 30, 4.0f);
    EXPECT_EQ(F(s, -100, &iv), 4.0f);
    EXPECT_TRUE(iv.IsInfinite());
    EXPECT_EQ(F(s, 500, &iv), 4.0f);
    EXPECT_TRUE(iv.IsInfinite());
}

TEST_F(StepFloatTest, RelativeSetAddsToTheHeldValue)
{
    StepFloat* s = Keyed();
    {
        OrvaneSDK::AnimateScope on(true);
        // With animation on, the set makes a key at 15. The base is the held 2.0 and not a value
        // blended toward 5.0, so the key gets 2.0 + 0.5 = 2.5.
        SetF(s, 15, 0.5f, CTRL_RELATIVE);
    }
    EXPECT_EQ(F(s->Inner(), 15), 2.5f);
    EXPECT_EQ(F(s, 17), 2.5f);
    EXPECT_EQ(s->NumKeys(), 4);
    // Undo goes through the inner track.
    theHold.Begin();
    KeyF(s, 40, 9.0f);
    theHold.Accept(L"Key");
    EXPECT_EQ(s->NumKeys(), 5);
    theHold.Undo();
    EXPECT_EQ(s->NumKeys(), 4);
}

TEST_F(StepFloatTest, RelativeRepeatOffsetsEachRepetition)
{
    StepFloat* s = New();
    // One period is 10 ticks and rises by 1.0; each repetition after the range adds that rise, and
    // each one before it takes it away.
    KeyF(s, 0, 1.0f);
    KeyF(s, 10, 2.0f);
    s->SetORT(ORT_RELATIVE_REPEAT, ORT_AFTER);
    s->SetORT(ORT_RELATIVE_REPEAT, ORT_BEFORE);
    Interval iv;
    EXPECT_FLOAT_EQ(F(s, 25, &iv), 3.0f);  // tm 5, n 2: 2 x 1.0 + 1.0
    // In a repeated stretch the value is reported as valid for the asked tick alone.
    EXPECT_EQ(iv, Interval(25, 25));
    EXPECT_FLOAT_EQ(F(s, -5), 0.0f);  // tm 5, n 1: 1 x -1.0 + 1.0
    // Other out-of-range types extrapolate to the end keys.
    s->SetORT(ORT_LINEAR, ORT_AFTER);
    EXPECT_EQ(F(s, 100), 2.0f);
}

TEST_F(StepFloatTest, KeysAreTheInnerTracksKeys)
{
    StepFloat* s = Keyed();
    // The inner track is held as a reference but not listed as a sub-track, which is why
    // AssignController below has no slot to fill.
    EXPECT_EQ(s->NumSubs(), 0);
    EXPECT_EQ(s->NumRefs(), 1);
    EXPECT_EQ(s->GetReference(0), s->Inner());
    EXPECT_EQ(s->Inner()->ClassID(), BEZIER_FLOAT_CLASS_ID);
    // The key interface is the inner track's own object, so whoever edits keys through it changes
    // the inner keys directly.
    EXPECT_EQ(s->GetInterface(I_KEYCONTROL), s->Inner()->GetInterface(I_KEYCONTROL));
    EXPECT_NE(s->GetInterface(I_LOCKED), nullptr);
    EXPECT_EQ(s->GetInterface(I_CONTROL), static_cast<Control*>(s));
    EXPECT_FALSE(s->AssignController(BezFloat(), 0));
    EXPECT_TRUE(s->IsKeyable());
    EXPECT_EQ(s->GetTimeRange(TIMERANGE_ALL), Interval(0, 20));

    s->SelectKeyByIndex(1, TRUE);
    EXPECT_TRUE(s->IsKeySelected(1));
    EXPECT_EQ(s->NumSelKeys(), 1);
    s->DeleteKeys(TRACK_DOSEL);
    EXPECT_EQ(s->NumKeys(), 2);
    // With the key at 10 deleted, the key at 0 holds right up to 20.
    EXPECT_EQ(F(s, 15), 1.0f);
    // Ten ticks go in at tick 5: the key at 0 stays and the one at 20 moves to 30.
    s->InsertTime(5, 10);
    EXPECT_EQ(s->GetKeyTime(1), 30);
    TimeValue nt = 0;
    EXPECT_TRUE(s->GetNextKeyTime(0, NEXTKEY_RIGHT, nt));
    EXPECT_EQ(nt, 30);

    // The lock is the inner track's.
    static_cast<ILockedTrackImp*>(s->GetInterface(I_LOCKED))->SetLocked(true);
    SetF(s, 0, 7.0f);
    EXPECT_EQ(F(s, 0), 1.0f);
}

TEST_F(StepFloatTest, WithoutInnerTrackEverythingAnswersItsDefault)
{
    StepFloat* s = Keep(new StepFloat(TRUE));
    EXPECT_EQ(s->Inner(), nullptr);
    float v = 3.0f;
    Interval iv = FOREVER;
    // The read must leave its output as it was, so the 3.0 put in beforehand comes back.
    s->GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_EQ(v, 3.0f);
    SetF(s, 0, 1.0f);
    EXPECT_EQ(s->NumKeys(), 0);
    EXPECT_FALSE(s->IsKeyAtTime(0, 0));
    EXPECT_TRUE(s->GetTimeRange(0).Empty());
    EXPECT_FALSE(s->IsKeyable());
    EXPECT_TRUE(s->IsLeaf());
    EXPECT_EQ(s->GetInterface(I_KEYCONTROL), nullptr);
    QImage image(50, 50, QImage::Format_RGB32);
    QPainter painter(&image);
    Rect r(0, 0, 50, 50);
    EXPECT_EQ(s->PaintFCurves(nullptr, &painter, r, r, 1.0f, 0, 1.0f, 0, 0), 0);
    // Only a float controller is taken as the inner track.
    s->ReplaceReference(0, Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID));
    EXPECT_EQ(s->Inner(), nullptr);
}

TEST_F(StepFloatTest, CloneHasItsOwnKeys)
{
    StepFloat* s = Keyed();
    s->SetORT(ORT_CYCLE, ORT_AFTER);
    DefaultRemapDir remap;
    auto* c = Keep(static_cast<StepFloat*>(remap.CloneRef(s)));
    remap.Backpatch();
    ASSERT_NE(c->Inner(), nullptr);
    EXPECT_NE(c->Inner(), s->Inner());
    EXPECT_EQ(c->NumKeys(), 3);
    EXPECT_EQ(c->GetORT(ORT_AFTER), ORT_CYCLE);
    // The clone owns a separate inner track; if it shared one, this key would show up in the
    // source too.
    KeyF(c, 40, 8.0f);
    EXPECT_EQ(s->NumKeys(), 3);
}

TEST_F(StepFloatTest, CurveEditorMarksKeysWhiteWhenSelected)
{
    StepFloat* s = Keyed();
    s->SelectKeyByIndex(1, TRUE);
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        // The inner block ends the painter before the pixels are read from the image.
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        Rect graph(0, 0, 100, 100);
        Rect paint(0, 0, 100, 100);
        // 2 pixels per tick, 10 pixels per unit of value: key i at x = 2 t, y = 100 - 10 v.
        EXPECT_EQ(s->PaintFCurves(defaultDim, &painter, graph, paint, 2.0f, 0, 10.0f, 0, 0), 0);
    }
    // Tick 10 gives x = 2 x 10 = 20, and value 2.0 gives y = 100 - 10 x 2 = 80.
    EXPECT_EQ(image.pixelColor(20, 80), QColor(255, 255, 255));  // key 1 (10, 2.0), selected
    EXPECT_EQ(image.pixelColor(0, 90), QColor(128, 128, 128));   // key 0 (0, 1.0)
    EXPECT_EQ(image.pixelColor(40, 50), QColor(128, 128, 128));  // key 2 (20, 5.0)
    // No key lies at this point, and the held value there is at y 80, so the background must stay
    // black.
    EXPECT_EQ(image.pixelColor(30, 30), QColor(0, 0, 0));
}

}  // namespace
