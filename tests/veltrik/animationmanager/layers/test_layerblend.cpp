// Layer blending: the float, position, quaternion, Euler and scale blends, weights, and how edits of the track's
// value reach the active layer.
#include "layers_fixture.h"

#include "controllers/rotationxyz.h"
#include "maths.h"

#include <orvane/euler.h>

#include <cmath>
#include <limits>
#include <string>

using namespace layertest;

namespace {

// Turns degrees into radians, the unit of the angle tracks here: 90 * kDeg is about 1.5708.
constexpr float kDeg = 3.14159265f / 180.0f;

// Only the controller is held, through keep. The set and the weights are plain pointers that this
// struct does not keep alive itself, so use them only while the Layered exists. weights is null
// when Make is told to leave local weights out.
struct Layered {
    AnimationLayers* set = nullptr;
    AnimLayersLocalWeights* weights = nullptr;
    AnimationLayersControl* ctrl = nullptr;
    OrvaneSDK::KeepAliveRef keep;
};

// A layer controller of the kind made by create on a new set, with local weights unless told otherwise.
template <class Create>
void Make(Layered& l, Create create, Control* base, bool withLocalWeights = true)
{
    // The order is fixed by what each step takes: the weights are built on the set, and the
    // controller on both.
    l.set = new AnimationLayers(FALSE);
    l.weights = withLocalWeights ? new AnimLayersLocalWeights(l.set) : nullptr;
    // Synced once, while the set is still new. Tests add layers later and set local weights on
    // them without another sync, so they rely on the weights following the set from here on.
    if (l.weights)
        l.weights->SyncLayerCount(false);
    // The cast is unchecked: create must return a controller derived from AnimationLayersControl.
    l.ctrl = static_cast<AnimationLayersControl*>(create(l.set, l.weights, base));
    l.keep = OrvaneSDK::KeepAliveRef(l.ctrl);
}

// Animate mode is off for the length of the call, so the number becomes the track's plain value
// rather than a key at time 0.
void SetFloat(Control* c, float v)
{
    OrvaneSDK::AnimateScope off(false);
    c->SetValue(0, &v, 1, CTRL_ABSOLUTE);
}

// Angles are in radians and go straight into the three float tracks. No quaternion is involved, so
// each track holds exactly the angle given, whatever the order.
Control* Euler(int order, float x, float y, float z)
{
    Control* c = NewControl(CTRL_ROTATION_CLASS_ID, ROTATIONXYZ_CLASS_ID);
    GetEulerControlInterface(c)->SetOrder(order);
    SetFloat(c->GetXController(), x);
    SetFloat(c->GetYController(), y);
    SetFloat(c->GetZController(), z);
    return c;
}

// Starts from 0, so a controller that writes nothing reads as 0. The validity interval is needed
// for the call but is dropped.
float Value(Control* c, TimeValue t = 0)
{
    float v = 0.0f;
    Interval iv = FOREVER;
    c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
    return v;
}

Quat Rotation(Control* c)
{
    Quat q;
    Interval iv = FOREVER;
    c->GetValue(0, &q, iv, CTRL_ABSOLUTE);
    return q;
}

// Angle in radians of the turn that leads from a to b. q and -q are the same rotation, hence fabs;
// rounding can push the dot product just over 1, where acos gives NaN, hence min. A dot product of
// 0.9239 gives 2 * 22.5 = 45 degrees. Near 1 the result is coarse: one float step below 1 already
// reads as about 7e-4, so tolerances much under 1e-3 would fail on rounding alone.
float AngleBetween(const Quat& a, const Quat& b)
{
    const float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(1.0f, d));
}

using LayerBlendTest = SceneTest;

TEST_F(LayerBlendTest, FloatAdjustmentAddsAndOverrideBlendsTowardsItsValue)
{
    Layered l;
    Make(l, CreateFloatLayers, ConstantFloat(10.0f));
    l.set->AddAdjustmentLayer(L"", -1);
    SetFloat(l.ctrl->Layer(1), 2.0f);
    l.set->SetLayerGlobalWeight(1, 0, 0.5f, false);
    // 10 + 0.5 * 2 = 11: an adjustment adds its value times its weight.
    EXPECT_FLOAT_EQ(Value(l.ctrl), 11.0f);

    // The new override layer starts at the blended value: the track does not move.
    l.set->AddOverrideLayer(L"", -1);
    EXPECT_FLOAT_EQ(Value(l.ctrl), 11.0f);
    SetFloat(l.ctrl->Layer(2), 0.0f);
    l.set->SetLayerGlobalWeight(2, 0, 0.25f, false);
    // 11 + 0.25 * (0 - 11) = 8.25: an override moves the blend so far by its weight's share of the
    // distance to its own value.
    EXPECT_FLOAT_EQ(Value(l.ctrl), 8.25f);

    // Relative: the base override blends towards what is passed in plus its value.
    Layered r;
    Make(r, CreateFloatLayers, ConstantFloat(1.0f));
    // v is input as well as output here. At weight 1 the base goes the whole way from 5 to 5 + 1 =
    // 6; an absolute read would give 1.
    float v = 5.0f;
    Interval iv = FOREVER;
    r.ctrl->GetValue(0, &v, iv, CTRL_RELATIVE);
    EXPECT_FLOAT_EQ(v, 6.0f);
}

TEST_F(LayerBlendTest, NewOverrideLayerStartsAtTheBlendOfTheEvaluatedLayers)
{
    for (bool ignoreAbove : {true, false}) {
        SCOPED_TRACE(ignoreAbove ? "ignore above active" : "all layers");
        Layered l;
        Make(l, CreateFloatLayers, ConstantFloat(10.0f));
        l.set->AddAdjustmentLayer(L"", -1);
        l.set->AddAdjustmentLayer(L"", -1);
        SetFloat(l.ctrl->Layer(1), 2.0f);
        SetFloat(l.ctrl->Layer(2), 3.0f);
        l.weights->SetLayerLocalWeight(2, 0, 0.5f, false);
        l.set->SetIgnoreAboveActive(ignoreAbove);
        // Must come before the add: with -1 the new layer goes just above the active one, so it
        // takes index 2 and the old layer 2 moves up to 3.
        l.set->SetActiveLayer(1);
        l.set->AddOverrideLayer(L"", -1);
        ASSERT_EQ(l.ctrl->NumLayers(), 4);
        // Up to the active layer the blend is 10 + 2 = 12; with the layer above it is 10 + 2 + 0.5
        // * 3 = 13.5.
        EXPECT_FLOAT_EQ(Value(l.ctrl->Layer(2)), ignoreAbove ? 12.0f : 13.5f);
        // The local weight has to move with its layer, from index 2 to 3. Left behind, it would
        // halve the new override instead.
        EXPECT_FLOAT_EQ(l.weights->GetLayerLocalWeight(3, 0), 0.5f);
        // With every layer evaluated the new layer takes the blend that includes the layer above it, which then
        // adds its share again on top: the pose moves from 13.5 to 15.
        EXPECT_FLOAT_EQ(Value(l.ctrl), ignoreAbove ? 12.0f : 15.0f);
    }
}

TEST_F(LayerBlendTest, EffectiveWeightIsGlobalTimesLocal)
{
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "with local weights" : "global weights only");
        Layered l;
        Make(l, CreateFloatLayers, ConstantFloat(0.0f), local);
        l.set->AddAdjustmentLayer(L"", -1);
        SetFloat(l.ctrl->Layer(1), 4.0f);
        l.set->SetLayerGlobalWeight(1, 0, 0.5f, false);
        if (local)
            l.weights->SetLayerLocalWeight(1, 0, 0.5f, false);
        // 4 * 0.5 * 0.5 = 1 with both weights; without local weights only the global one counts, 4
        // * 0.5 = 2.
        EXPECT_FLOAT_EQ(Value(l.ctrl), local ? 1.0f : 2.0f);
    }
}

TEST_F(LayerBlendTest, BaseOfWeightZeroAndLayersAboveTheActiveOneDoNotCount)
{
    Layered l;
    Make(l, CreateFloatLayers, ConstantFloat(3.0f));
    l.set->SetLayerGlobalWeight(0, 0, 0.0f, false);
    // The base blends like an override that starts from 0, so at weight 0 its value of 3 drops out
    // altogether.
    EXPECT_FLOAT_EQ(Value(l.ctrl), 0.0f);
    // Back to full weight, because the sums below count the base's 3.
    l.set->SetLayerGlobalWeight(0, 0, 1.0f, false);

    l.set->AddAdjustmentLayer(L"", -1);
    l.set->AddAdjustmentLayer(L"", -1);
    SetFloat(l.ctrl->Layer(1), 1.0f);
    SetFloat(l.ctrl->Layer(2), 100.0f);
    l.set->SetActiveLayer(1);
    // 3 + 1 = 4: layer 2 lies above the active layer and is left out. Once layers above count, its
    // 100 comes in (104), until its own ignore flag takes it out again.
    EXPECT_FLOAT_EQ(Value(l.ctrl), 4.0f);
    l.set->SetIgnoreAboveActive(false);
    EXPECT_FLOAT_EQ(Value(l.ctrl), 104.0f);
    l.set->SetLayerIgnore(2, true);
    EXPECT_FLOAT_EQ(Value(l.ctrl), 4.0f);
}

TEST_F(LayerBlendTest, RotationOfNinetyDegreesAtHalfWeightGivesFortyFive)
{
    // One expected value serves all four cases: over a base of no rotation, adding half of 90
    // degrees and going halfway from 0 to 90 both end at 45.
    const Quat expected = OrthoMatrixToQuat(RotateZMatrix(45.0f * kDeg));
    for (bool euler : {false, true})
        for (int type : {0, 1}) {
            SCOPED_TRACE(std::string(euler ? "Euler" : "quaternion") + (type ? " override" : " adjustment"));
            Layered l;
            Make(l, CreateRotationLayers, Euler(0, 0.0f, 0.0f, 0.0f));
            l.set->SetEulerBlending(euler);
            l.set->AddLayer(type, L"", -1);
            Control* layer = l.ctrl->Layer(1);
            SetFloat(layer->GetZController(), 90.0f * kDeg);
            l.set->SetLayerGlobalWeight(1, 0, 0.5f, false);
            EXPECT_LT(AngleBetween(Rotation(l.ctrl), expected), 2e-3f);
            if (euler) {
                float x = 0, y = 0, z = 0;
                // Starts at a value that is no order, so reading 0 afterwards shows that the call
                // wrote the base's order.
                int order = -1;
                Interval iv = FOREVER;
                static_cast<RotationLayers*>(l.ctrl)->BlendEulerAngles(0, x, y, z, order, iv, 0, 2);
                EXPECT_NEAR(z, 45.0f * kDeg, 1e-5f);
                EXPECT_EQ(order, 0);
            }
        }
}

TEST_F(LayerBlendTest, PositionAndScaleBlend)
{
    Layered p;
    Control* base = NewControl(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
    Point3 at(10.0f, 0.0f, 0.0f);
    base->SetValue(0, &at, 1, CTRL_ABSOLUTE);
    Make(p, CreatePositionLayers, base);
    p.set->AddAdjustmentLayer(L"", -1);
    Point3 offset(0.0f, 4.0f, 0.0f);
    p.ctrl->Layer(1)->SetValue(0, &offset, 1, CTRL_ABSOLUTE);
    p.set->SetLayerGlobalWeight(1, 0, 0.5f, false);
    Point3 got;
    Interval iv = FOREVER;
    p.ctrl->GetValue(0, &got, iv, CTRL_ABSOLUTE);
    EXPECT_NEAR(got.x, 10.0f, 1e-5f);
    // 0 + 0.5 * 4 = 2, while x keeps the base's 10 because the offset has none.
    EXPECT_NEAR(got.y, 2.0f, 1e-5f);

    Layered s;
    Control* sbase = NewControl(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    ScaleValue two(Point3(2.0f, 2.0f, 2.0f));
    sbase->SetValue(0, &two, 1, CTRL_ABSOLUTE);
    Make(s, CreateScaleLayers, sbase);
    s.set->AddOverrideLayer(L"", -1);
    ScaleValue four(Point3(4.0f, 4.0f, 4.0f));
    s.ctrl->Layer(1)->SetValue(0, &four, 1, CTRL_ABSOLUTE);
    s.set->SetLayerGlobalWeight(1, 0, 0.5f, false);
    ScaleValue sv;
    s.ctrl->GetValue(0, &sv, iv, CTRL_ABSOLUTE);
    // 2 + 0.5 * (4 - 2) = 3 on each axis.
    EXPECT_NEAR(sv.s.x, 3.0f, 1e-4f);
    EXPECT_NEAR(sv.s.z, 3.0f, 1e-4f);
}

TEST_F(LayerBlendTest, FloatEditsGoToTheActiveLayerCorrectedForWhatLiesBelow)
{
    Layered l;
    Make(l, CreateFloatLayers, ConstantFloat(5.0f));
    l.set->AddAdjustmentLayer(L"", -1);
    float seven = 7.0f;
    l.ctrl->SetValue(0, &seven, 1, CTRL_ABSOLUTE);
    // The layer stores what is missing above the base, 7 - 5 = 2, and not the 7 that was passed
    // in.
    EXPECT_FLOAT_EQ(Value(l.ctrl->Layer(1)), 2.0f);
    EXPECT_FLOAT_EQ(Value(l.ctrl), 7.0f);

    // A stored type that is neither 0 nor 1: blends as an adjustment, takes edits as an override.
    l.set->SetLayerType(1, 5);
    EXPECT_FLOAT_EQ(Value(l.ctrl), 7.0f);
    l.ctrl->SetValue(0, &seven, 1, CTRL_ABSOLUTE);
    // As an override the layer takes the 7 uncorrected. As an adjustment it would have kept 2.
    EXPECT_FLOAT_EQ(Value(l.ctrl->Layer(1)), 7.0f);

    // Locked, or the active layer ignored: nothing changes.
    l.set->SetLayerType(1, 0);
    l.ctrl->SetLocked(true);
    float nine = 9.0f;
    l.ctrl->SetValue(0, &nine, 1, CTRL_ABSOLUTE);
    // Type 0 is an adjustment again, so an edit that got through would have left 9 - 5 = 4 here.
    EXPECT_FLOAT_EQ(Value(l.ctrl->Layer(1)), 7.0f);
    // Unlocked first, so that the next edit can be stopped only by the ignore flag.
    l.ctrl->SetLocked(false);
    l.set->SetLayerIgnore(1, true);
    l.ctrl->SetValue(0, &nine, 1, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(Value(l.ctrl->Layer(1)), 7.0f);
}

TEST_F(LayerBlendTest, AbsoluteRotationEditsReadBackInEveryEulerOrder)
{
    // Three different angles, one of them negative, so that a swapped axis or a lost sign shows in
    // the result.
    const Quat wanted = OrthoMatrixToQuat(RotateXMatrix(0.4f) * RotateYMatrix(-0.7f) * RotateZMatrix(1.1f));
    for (int order = 0; order < 9; ++order)
        for (int type : {0, 1}) {
            SCOPED_TRACE("order " + std::to_string(order) + " type " + std::to_string(type));
            Layered l;
            Make(l, CreateRotationLayers, Euler(order, 0.2f, 0.3f, -0.1f));
            l.set->AddLayer(type, L"", -1);
            // Only part of the layer's value reaches the result, so the edit must be enlarged
            // before it is stored. For a single angle, a change of 0.3 needs 0.3 / 0.75 = 0.4 on
            // the layer.
            l.set->SetLayerGlobalWeight(1, 0, 0.75f, false);
            Quat q = wanted;
            l.ctrl->SetValue(0, &q, 1, CTRL_ABSOLUTE);
            EXPECT_LT(AngleBetween(Rotation(l.ctrl), wanted), 1e-3f);
        }
}

TEST_F(LayerBlendTest, LargeRelativeEulerEditKeepsTheWholeTurn)
{
    Layered l;
    Make(l, CreateRotationLayers, Euler(0, 0.0f, 0.0f, 0.0f));
    l.set->AddAdjustmentLayer(L"", -1);
    // Relative rotation edits are passed as an angle and axis, which can hold more than a full
    // turn. A quaternion would fold 400 degrees to 40 before the layer saw it.
    AngAxis turn(Point3(0.0f, 0.0f, 1.0f), 400.0f * kDeg);
    l.ctrl->SetValue(0, &turn, 1, CTRL_RELATIVE);
    Control* layer = l.ctrl->Layer(1);
    const float z = Value(layer->GetZController());
    // The sign follows the host's angle-axis convention; the size is the whole 400 degrees, not 40.
    EXPECT_NEAR(std::fabs(z), 400.0f * kDeg, 1e-3f);
    EXPECT_NEAR(Value(layer->GetXController()), 0.0f, 1e-4f);

    // A turn of zero on top must leave the stored 400 degrees alone and not wrap them into one
    // turn.
    AngAxis none(Point3(0.0f, 0.0f, 1.0f), 0.0f);
    l.ctrl->SetValue(0, &none, 1, CTRL_RELATIVE);
    EXPECT_NEAR(Value(layer->GetZController()), z, 1e-4f);
}

TEST_F(LayerBlendTest, ScaleEditOverAZeroFactorBelowStaysFinite)
{
    Layered l;
    Control* base = NewControl(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
    ScaleValue flat(Point3(0.0f, 2.0f, 0.0f));
    base->SetValue(0, &flat, 1, CTRL_ABSOLUTE);
    Make(l, CreateScaleLayers, base);
    l.set->AddAdjustmentLayer(L"", -1);
    ScaleValue three(Point3(3.0f, 3.0f, 3.0f));
    l.ctrl->SetValue(0, &three, 1, CTRL_ABSOLUTE);
    ScaleValue got;
    Interval iv = FOREVER;
    l.ctrl->Layer(1)->GetValue(0, &got, iv, CTRL_ABSOLUTE);
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(std::isfinite(got.s[k])) << k;
    // Scale layers multiply, so the edit is divided by what lies below: 3 / 2 = 1.5. Where that is
    // 0 there is nothing to divide by, and the wanted 3 is stored as it is.
    EXPECT_NEAR(got.s.y, 1.5f, 1e-4f);
    EXPECT_NEAR(got.s.x, 3.0f, 1e-4f);
}

// Weights of any finite size, global and local: every blend stays finite, and a blended rotation stays a rotation
// (its matrix orthonormal), whether the weight stands on the set, on the node or on both.
TEST_F(LayerBlendTest, WeightsNearTheFloatLimitGiveFiniteValuesAndRotations)
{
    constexpr float kMax = std::numeric_limits<float>::max();
    auto finite = [](const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); };
    auto finiteTM = [&](const Matrix3& m) {
        return finite(m.GetRow(0)) && finite(m.GetRow(1)) && finite(m.GetRow(2)) && finite(m.GetRow(3));
    };
    // Unit rows, and each pair of rows at right angles; (i + 1) % 3 also pairs row 2 with row 0.
    // NaN fails both comparisons and would pass as a rotation, so finiteTM has to be checked
    // alongside. Handedness is not tested: a mirrored matrix passes.
    auto isRotation = [](const Matrix3& m) {
        for (int i = 0; i < 3; ++i) {
            if (std::fabs(Length(m.GetRow(i)) - 1.0f) > 1e-4f)
                return false;
            if (std::fabs(DotProd(m.GetRow(i), m.GetRow((i + 1) % 3))) > 1e-4f)
                return false;
        }
        return true;
    };
    struct Case {
        float global, local;
    };
    // The pairs reach different limits. 1e30 * 1e30 is beyond the float range of about 3.4e38,
    // kMax overflows as soon as it multiplies a difference such as 7 - 1, and 1e-30 * 1e30 is an
    // ordinary weight of about 1 made from extreme factors.
    for (const Case w : {Case{1e10f, 1.0f}, Case{1e30f, 1.0f}, Case{kMax, 1.0f}, Case{-kMax, 1.0f},
                         Case{1e30f, 1e30f}, Case{1e-30f, 1e30f}})
        for (int type : {0, 1}) {
            SCOPED_TRACE(std::to_string(w.global) + " x " + std::to_string(w.local) + (type ? " override" : ""));
            Interval iv = FOREVER;

            Layered f;
            Control* fbase = NewControl(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
            SetFloat(fbase, 1.0f);
            Make(f, CreateFloatLayers, fbase);
            f.set->AddLayer(type, L"", -1);
            SetFloat(f.ctrl->Layer(1), 7.0f);
            f.set->SetLayerGlobalWeight(1, 0, w.global, false);
            f.weights->SetLayerLocalWeight(1, 0, w.local, false);
            EXPECT_TRUE(std::isfinite(Value(f.ctrl)));

            Layered p;
            Control* pbase = NewControl(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID);
            Point3 at(10.0f, 0.0f, 0.0f);
            pbase->SetValue(0, &at, 1, CTRL_ABSOLUTE);
            Make(p, CreatePositionLayers, pbase);
            p.set->AddLayer(type, L"", -1);
            Point3 offset(0.0f, 4.0f, 0.0f);
            p.ctrl->Layer(1)->SetValue(0, &offset, 1, CTRL_ABSOLUTE);
            p.set->SetLayerGlobalWeight(1, 0, w.global, false);
            p.weights->SetLayerLocalWeight(1, 0, w.local, false);
            Point3 pos;
            p.ctrl->GetValue(0, &pos, iv, CTRL_ABSOLUTE);
            EXPECT_TRUE(finite(pos));
            // Only for adjustments: an override at x 0 pulls the base's 10 towards 0. An infinite
            // weight would show up here, since 0 times infinity is NaN.
            if (type == 0)
                EXPECT_EQ(pos.x, 10.0f);  // an additive layer of x 0 moves nothing: 0 times any weight is 0

            for (bool euler : {false, true}) {
                SCOPED_TRACE(euler ? "Euler" : "quaternion");
                Layered r;
                Make(r, CreateRotationLayers, Euler(0, 0.0f, 0.0f, 10.0f * kDeg));
                r.set->SetEulerBlending(euler);
                r.set->AddLayer(type, L"", -1);
                SetFloat(r.ctrl->Layer(1)->GetZController(), 90.0f * kDeg);
                r.set->SetLayerGlobalWeight(1, 0, w.global, false);
                r.weights->SetLayerLocalWeight(1, 0, w.local, false);
                Matrix3 tm;
                tm.SetTrans(Point3(1.0f, 2.0f, 3.0f));
                // The relative read applies the blend to the matrix passed in, which is a
                // different path from the absolute quaternion read below; both have to stay a
                // rotation.
                r.ctrl->GetValue(0, &tm, iv, CTRL_RELATIVE);
                EXPECT_TRUE(finiteTM(tm));
                EXPECT_TRUE(isRotation(tm));
                const Quat q = Rotation(r.ctrl);
                EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-4f);
            }

            Layered s;
            Control* sbase = NewControl(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID);
            ScaleValue two(Point3(2.0f, 2.0f, 2.0f));
            sbase->SetValue(0, &two, 1, CTRL_ABSOLUTE);
            Make(s, CreateScaleLayers, sbase);
            s.set->AddLayer(type, L"", -1);
            ScaleValue four(Point3(4.0f, 4.0f, 4.0f));
            s.ctrl->Layer(1)->SetValue(0, &four, 1, CTRL_ABSOLUTE);
            s.set->SetLayerGlobalWeight(1, 0, w.global, false);
            s.weights->SetLayerLocalWeight(1, 0, w.local, false);
            ScaleValue sv;
            s.ctrl->GetValue(0, &sv, iv, CTRL_ABSOLUTE);
            EXPECT_TRUE(finite(sv.s));
            // The same blend applied to a matrix, where an overflow could also come from the
            // multiplication.
            Matrix3 stm;
            s.ctrl->GetValue(0, &stm, iv, CTRL_RELATIVE);
            EXPECT_TRUE(finiteTM(stm));
        }
}

// A scale adjustment layer that holds no change (no key, or a unit scale about turned axes, as a rotation edit in
// animate mode keys it) leaves a turned matrix as it is at any weight: read back from the matrix, the scale so far
// differs from itself by a few float steps, which a weight of 1e8 made a scale of 10, mirrored.
TEST_F(LayerBlendTest, AScaleLayerOfNoChangeScalesNothingAtAnyWeight)
{
    Matrix3 turned = RotateXMatrix(20.0f * kDeg) * RotateYMatrix(10.0f * kDeg) * RotateZMatrix(30.0f * kDeg);
    turned.SetTrans(Point3(1.0f, -2.0f, 3.0f));
    // Works on a copy, so every weight starts from the same turned matrix. Row lengths show a
    // change of scale; the triple product shows a mirror, which lengths cannot; the row
    // differences also catch a turn or a shift.
    const auto checkUnchanged = [&](Control* c) {
        Matrix3 m = turned;
        Interval iv = FOREVER;
        c->GetValue(0, &m, iv, CTRL_RELATIVE);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Length(m.GetRow(i)), 1.0f, 1e-5f) << "row " << i;
        EXPECT_GT(DotProd(CrossProd(m.GetRow(0), m.GetRow(1)), m.GetRow(2)), 0.0f);  // not mirrored
        for (int r = 0; r < 4; ++r)
            EXPECT_LT(Length(m.GetRow(r) - turned.GetRow(r)), 1e-4f) << "row " << r;
    };
    for (float w : {1e2f, 1e8f, 1e28f}) {
        SCOPED_TRACE(w);
        for (bool unitKey : {false, true}) {
            SCOPED_TRACE(unitKey ? "unit scale key about turned axes" : "no key");
            Layered s;
            Make(s, CreateScaleLayers, NewControl(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID));
            s.set->AddAdjustmentLayer(L"", -1);
            if (unitKey) {
                // A scale of 1 about any axes is no change, yet turned axes send it through the
                // rotation arithmetic, where rounding creeps in.
                ScaleValue unit(Point3(1.0f, 1.0f, 1.0f), Quat(-0.226290286f, -0.275729179f, 0.135629982f, 0.924321711f));
                // Lasts until the end of this block, so the layer's value is keyed but the weight
                // set after it is not.
                OrvaneSDK::AnimateScope on(true);
                s.ctrl->Layer(1)->SetValue(0, &unit, 1, CTRL_ABSOLUTE);
            }
            s.set->SetLayerGlobalWeight(1, 0, w, false);
            checkUnchanged(s.ctrl);
        }
    }
}

TEST_F(LayerBlendTest, NoSetLeavesTheValueAlone)
{
    // Made directly by class ID and not by a create function, so the controller has no set.
    auto* c = static_cast<AnimationLayersControl*>(NewControl(CTRL_FLOAT_CLASS_ID, FLOATLAYERS_CLASS_ID));
    OrvaneSDK::KeepAliveRef keep(c);
    // 42 is neither 0 nor 1, so a default written by the controller would be noticed.
    float v = 42.0f;
    Interval iv = FOREVER;
    c->GetValue(0, &v, iv, CTRL_ABSOLUTE);
    EXPECT_FLOAT_EQ(v, 42.0f);
    EXPECT_EQ(c->NumSubs(), 0);
    EXPECT_EQ(c->GetLayerCount(), 0);
    EXPECT_EQ(c->GetLayerName(0), L"");
    FPValue result;
    EXPECT_EQ(c->Invoke(31, result, nullptr), FPS_NO_SUCH_FUNCTION);
}

}  // namespace
