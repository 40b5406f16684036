/*
 * Tests a float controller that produces a periodic wave. Phase divided by wave length gives the
 * position in the cycle, the type turns that into a shape value w, the alignment shifts w, and the
 * result is amplitude times w plus offset. Time enters only through animated parameters, so an
 * unkeyed wave is constant. The tests check shapes and alignments against a table, then animation,
 * results near the float limit, and finally lock, clone, undo and the scene file.
 */
#include "wired_fixture.h"

#include "controllers/floatwave.h"
#include "registry.h"

#include <cfloat>
#include <cmath>

namespace wiredtest {
namespace {

class FloatWaveTest : public Fixture {
protected:
    // With the default length and amplitude of 100, phase reads as a percentage of one cycle and
    // the result as a percentage of the full swing.
    FloatWave* Wave(int type, int align, float phase, float len = 100, float amp = 100, float off = 0)
    {
        auto* c = Make<FloatWave>(CTRL_FLOAT_CLASS_ID, FLOATWAVE_CLASS_ID);
        c->pblock->SetValue(FloatWave::fw_type, 0, type);
        c->pblock->SetValue(FloatWave::fw_alignment, 0, align);
        c->pblock->SetValue(FloatWave::fw_phase, 0, phase);
        c->pblock->SetValue(FloatWave::fw_wave_length, 0, len);
        c->pblock->SetValue(FloatWave::fw_amplitude, 0, amp);
        c->pblock->SetValue(FloatWave::fw_offset, 0, off);
        return c;
    }
};

TEST_F(FloatWaveTest, RegistryEntryAndDefaults)
{
    ASSERT_FALSE(Veltrik::IsPlaceholderDesc(GetFloatWaveDesc()));
    EXPECT_EQ(Veltrik::RegistryDescGetter(43), &GetFloatWaveDesc);
    auto* c = Make<FloatWave>(CTRL_FLOAT_CLASS_ID, FLOATWAVE_CLASS_ID);
    ASSERT_NE(c->pblock, nullptr);
    WStr name;
    c->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Float Wave"));
    // Times on both sides of zero give the same value, since no parameter is keyed and time itself
    // does not move the wave.
    for (TimeValue t : {0, 4800, -9600}) {
        Interval iv;
        EXPECT_EQ(F(c, t, &iv), 0.0f);
        EXPECT_EQ(iv, FOREVER) << "nothing animated narrows nothing";
    }
}

TEST_F(FloatWaveTest, ShapesAndAlignments)
{
    using W = FloatWave;
    // Top adds 1 to w and Bottom subtracts 1, so a sine at phase 0 gives 100 and -100. Loop is a
    // sawtooth from -1 to 1: phase 25 gives 2 × 0.25 - 1 = -0.5. A negative phase wraps, so -25
    // counts as 75 and gives 0.5. A negative length runs the wave backwards: 25 / -100 is a
    // quarter cycle back, where the sine is -1.
    struct Case {
        int type, align;
        float phase, len, amp, off, expected;
    } cases[] = {
        {W::kSine, W::kCentered, 25, 100, 100, 0, 100},   {W::kSine, W::kCentered, 50, 100, 100, 0, 0},
        {W::kSine, W::kCentered, 75, 100, 100, 0, -100},  {W::kLoop, W::kCentered, 25, 100, 100, 0, -50},
        {W::kLoop, W::kCentered, -25, 100, 100, 0, 50},   {W::kZigZag, W::kCentered, 0, 100, 100, 0, -100},
        {W::kZigZag, W::kCentered, 25, 100, 100, 0, 0},   {W::kZigZag, W::kCentered, 50, 100, 100, 0, 100},
        {W::kZigZag, W::kCentered, 75, 100, 100, 0, 0},   {W::kHalfSine, W::kCentered, 0, 100, 100, 0, -100},
        {W::kHalfSine, W::kCentered, 50, 100, 100, 0, 100}, {W::kSine, W::kTop, 0, 100, 100, 0, 100},
        {W::kSine, W::kBottom, 0, 100, 100, 0, -100},     {W::kSine, W::kCentered, 25, -100, 100, 0, -100},
        // A type outside 0..3 gives w = 0, the value is the offset (alignment still moves w); an alignment outside
        // 0..2 leaves w.
        {7, W::kCentered, 50, 100, 100, 3, 3},            {4, W::kCentered, 10, 100, 100, 0, 0},
        {-1, W::kTop, 50, 100, 100, 3, 103},              {W::kSine, 3, 25, 100, 100, 0, 100},
        {W::kHalfSine, -1, 0, 100, 100, 0, -100},
    };
    for (const Case& k : cases)
        EXPECT_NEAR(F(Wave(k.type, k.align, k.phase, k.len, k.amp, k.off)), k.expected, 0.01f)
            << "type " << k.type << " align " << k.align << " phase " << k.phase << " length " << k.len;
    // A wave length of zero is replaced by a tiny positive one: a very fast wave, still finite.
    EXPECT_LE(std::fabs(F(Wave(W::kSine, W::kCentered, 25, 0))), 100.0f);
    // Minus zero equals zero in a comparison, so it needs the same replacement; dividing by it
    // would give minus infinity.
    EXPECT_LE(std::fabs(F(Wave(W::kZigZag, W::kCentered, 25, -0.0f))), 100.0f);
    // Offset 10 with amplitude 0: 10 for every type and alignment.
    for (int type = 0; type < 4; ++type)
        for (int align = 0; align < 3; ++align)
            EXPECT_EQ(F(Wave(type, align, 33, 100, 0, 10)), 10.0f) << type << " " << align;
}

TEST_F(FloatWaveTest, RelativeAddsAndSettingDoesNothing)
{
    FloatWave* c = Wave(FloatWave::kSine, FloatWave::kCentered, 25);
    float v = 5;
    Interval iv = FOREVER;
    c->GetValue(0, &v, iv, CTRL_RELATIVE);
    // A quarter cycle of the sine gives 100, which is added to the 5 passed in.
    EXPECT_NEAR(v, 105.0f, 1e-3f);
    SetF(c, 42);
    EXPECT_NEAR(F(c), 100.0f, 1e-3f);
}

TEST_F(FloatWaveTest, AnimatedPhaseRunsTheWave)
{
    FloatWave* c = Wave(FloatWave::kLoop, FloatWave::kCentered, 0);
    {
        // Only writes made inside this scope become keys; the evaluations below run after it has
        // ended.
        OrvaneSDK::AnimateScope on(true);
        c->pblock->SetValue(FloatWave::fw_phase, 2400, 50.0f);
        c->pblock->SetValue(FloatWave::fw_phase, 4800, 100.0f);
    }
    Interval iv;
    EXPECT_NEAR(F(c, 2400), 0.0f, 0.01f);   // half a cycle of the sawtooth
    EXPECT_NEAR(F(c, 4800), -100.0f, 0.01f);  // a whole cycle: back at the start
    // Between the keys the phase lies between 50 and 100, so the sawtooth is between 0 and 100.
    // The test checks just these bounds, because the exact value depends on how the keys
    // interpolate.
    const float mid = F(c, 3600, &iv);
    EXPECT_GT(mid, 0.0f);
    EXPECT_LT(mid, 100.0f);
    EXPECT_EQ(iv, Interval(3600, 3600)) << "the keyed phase narrows the validity";
    // A phase beyond what a float can split into cycles holds the wave finite.
    FloatWave* huge = Wave(FloatWave::kSine, FloatWave::kCentered, 3e38f, 0.00001f);
    // 3e38 / 0.00001 is 3e43 cycles, too large for a float and without any fraction left even in a
    // double.
    EXPECT_TRUE(std::isfinite(F(huge)));
}

TEST_F(FloatWaveTest, ResultsNearTheFloatLimitStayFinite)
{
    // A × w + O past the floats is held at the largest float of its sign; what fits is exact.
    using W = FloatWave;
    // Slightly below FLT_MAX, so each parameter is a valid float while a multiple such as 2 × kBig
    // is not.
    constexpr float kBig = 3.4e38f;
    // In the first row phase / length is 1, a whole cycle, so the half sine is at -1 and Bottom
    // makes it -2. The product -2 A lies outside the floats, but adding the offset A brings it
    // back to -A. Holding the product before the addition would lose that. With offset -A the sum
    // is -3 A and is held at -FLT_MAX.
    struct Case {
        int type, align;
        float phase, len, amp, off, expected;
    } cases[] = {
        {W::kHalfSine, W::kBottom, kBig, kBig, kBig, kBig, -kBig},  // -2 A + A
        {W::kHalfSine, W::kBottom, kBig, kBig, kBig, -kBig, -FLT_MAX},
        {W::kSine, W::kTop, 25, 100, kBig, kBig, FLT_MAX},
        {W::kLoop, W::kBottom, 0, 100, kBig, 0, -FLT_MAX},
        {0x7FFFFFFF, 0x7FFFFFFF, kBig, kBig, kBig, kBig, kBig},  // every parameter at its largest
    };
    for (const Case& k : cases) {
        const float v = F(Wave(k.type, k.align, k.phase, k.len, k.amp, k.off));
        EXPECT_TRUE(std::isfinite(v)) << "type " << k.type << " align " << k.align;
        // An absolute tolerance means little at this size, so the ratio to the expected value is
        // checked; it also catches a wrong sign.
        EXPECT_NEAR(v / k.expected, 1.0f, 1e-6f) << "type " << k.type << " align " << k.align << ": " << v;
    }
    // The relative method adds in double and holds the sum.
    FloatWave* c = Wave(W::kSine, W::kTop, 25, 100, kBig, kBig);
    float v = FLT_MAX;
    Interval iv = FOREVER;
    c->GetValue(0, &v, iv, CTRL_RELATIVE);
    EXPECT_EQ(v, FLT_MAX);
}

TEST_F(FloatWaveTest, LockCloneFileAndUndo)
{
    INode* n = MakeNode(L"W");
    // Halfway through its cycle the zigzag is at its peak of 1, and Top raises that to 2, hence
    // 200.
    FloatWave* c = Wave(FloatWave::kZigZag, FloatWave::kTop, 50);
    c->SetLocked(true);
    EXPECT_EQ(c->TrackParamsType(), 0);
    DefaultRemapDir remap;
    auto* clone = static_cast<FloatWave*>(c->Clone(remap));
    clone->IncKeepAlive();
    kept.push_back(clone);
    EXPECT_TRUE(clone->GetLocked(false));
    EXPECT_NEAR(F(clone), 200.0f, 1e-3f);

    theHold.Begin();
    // The lock set above does not stop a write straight into the block, so the type changes. A
    // sine is 0 at half a cycle, and Top makes it 1, hence 100.
    c->pblock->SetValue(FloatWave::fw_type, 0, static_cast<int>(FloatWave::kSine));
    theHold.Accept(L"type");
    EXPECT_NEAR(F(c), 100.0f, 1e-3f);
    GetCOREInterface()->Undo();
    EXPECT_NEAR(F(c), 200.0f, 1e-3f);

    // The controller has to sit on a node to be part of the scene. It is then looked up by the
    // node's name, so the checks read the track the scene holds after the round trip.
    n->SetVisController(c);
    ExpectSceneRoundTrip();
    auto* lc = dynamic_cast<FloatWave*>(GetCOREInterface()->GetINodeByName(L"W")->GetVisController());
    ASSERT_NE(lc, nullptr);
    EXPECT_TRUE(lc->GetLocked(false));
    EXPECT_NEAR(F(lc), 200.0f, 1e-3f);
}

}  // namespace
}  // namespace wiredtest
