/*
 * Tests a float controller that combines two inputs, a and b, by a selectable operation and can
 * negate the result. Evaluation runs from the parameter block to the value; setting a value runs
 * the other way and solves for a while b stays. The tests compare both directions against tables,
 * including inputs without a real result, and then check the lock, the takeover of a replaced
 * track, undo, the scene file and the script interface. The fixture builds a controller from its
 * four parameters and reads a back.
 */
#include "wired_fixture.h"

#include "controllers/floatoperation.h"
#include "registry.h"

#include <orvane/fpublish.h>
#include <orvane/script.h>

#include <cfloat>
#include <cmath>

namespace wiredtest {
namespace {

class FloatOperationTest : public Fixture {
protected:
    // Writes the parameters straight into the block, so nothing is solved for and a and b hold
    // exactly what the test passed.
    FloatOperation* Op(float a, float b, int op, bool neg = false)
    {
        auto* c = Make<FloatOperation>(CTRL_FLOAT_CLASS_ID, FLOATOPERATION_CLASS_ID);
        c->pblock->SetValue(FloatOperation::fo_a, 0, a);
        c->pblock->SetValue(FloatOperation::fo_b, 0, b);
        c->pblock->SetValue(FloatOperation::fo_operation, 0, op);
        c->pblock->SetValue(FloatOperation::fo_negative, 0, neg ? 1 : 0);
        return c;
    }
    float A(FloatOperation* c) { return c->pblock->GetFloat(FloatOperation::fo_a, 0); }
};

TEST_F(FloatOperationTest, RegistryEntryCreatesTheClass)
{
    ClassDesc2* cd = GetFloatOperationDesc();
    ASSERT_FALSE(Veltrik::IsPlaceholderDesc(cd));
    EXPECT_EQ(cd->ClassID(), FLOATOPERATION_CLASS_ID);
    EXPECT_EQ(cd->SuperClassID(), CTRL_FLOAT_CLASS_ID);
    EXPECT_EQ(Veltrik::RegistryDescGetter(42), &GetFloatOperationDesc);
    auto* c = Make<FloatOperation>(CTRL_FLOAT_CLASS_ID, FLOATOPERATION_CLASS_ID);
    ASSERT_NE(c->pblock, nullptr);
    EXPECT_EQ(c->NumSubs(), 1);
    EXPECT_EQ(c->SubAnim(0), c->pblock);
    EXPECT_EQ(c->SubAnimName(0), WStr(L"Parameters"));
    WStr name;
    c->GetClassName(name);
    EXPECT_EQ(name, WStr(L"Float Operation"));
    EXPECT_EQ(F(c), 0.0f) << "defaults: Add of 0 and 0";
}

TEST_F(FloatOperationTest, OperationTable)
{
    // Mod rounds the quotient to the nearest integer, ties to even: 5 / 3 rounds to 2 and 5 - 6 =
    // -1, while 7 / 2 = 3.5 rounds to 4 and 7 - 8 = -1. A divisor close to zero is replaced by
    // +0.0001, whatever its sign, so 2 / 0 and 2 / -0.00005 both give 20000. Negation comes last:
    // -(2 - 3) = 1.
    struct Case {
        float a, b;
        int op;
        bool neg;
        float expected;
    } cases[] = {
        {5, 3, FloatOperation::kAdd, false, 8},         {5, 3, FloatOperation::kSubtract, false, 2},
        {5, 3, FloatOperation::kMultiply, false, 15},   {5, 3, FloatOperation::kDivide, false, 5.0f / 3.0f},
        {5, 3, FloatOperation::kAverage, false, 4},     {5, 3, FloatOperation::kPower, false, 125},
        {5, 3, FloatOperation::kMin, false, 3},         {5, 3, FloatOperation::kMax, false, 5},
        {5, 3, FloatOperation::kMod, false, -1},        {7, 2, FloatOperation::kMod, false, -1},
        {-5, 3, FloatOperation::kMod, false, 1},        {2, 0, FloatOperation::kDivide, false, 20000},
        {2, -0.00005f, FloatOperation::kDivide, false, 20000},
        {2, 3, FloatOperation::kSubtract, true, 1},
        // An operation outside 0..8 is stored as given and evaluates to 0 (-0 when negated).
        {5, 3, 9, false, 0},                            {5, 3, -1, false, 0},
        {5, 3, 9, true, 0},                             {5, 3, 0x7FFFFFFF, false, 0},
    };
    for (const Case& k : cases) {
        FloatOperation* c = Op(k.a, k.b, k.op, k.neg);
        EXPECT_NEAR(F(c), k.expected, 1e-3f) << "a " << k.a << " b " << k.b << " op " << k.op << " neg " << k.neg;
        EXPECT_EQ(c->GetOperation(), k.op);
    }
    // EXPECT_NEAR treats 0 and -0 as the same, so the sign of the negated zero needs its own
    // check.
    EXPECT_TRUE(std::signbit(F(Op(5, 3, 9, true))));
    // Setting the value of such an operation writes it into a.
    FloatOperation* c = Op(5, 3, 9);
    // With no operation to invert, 12 goes into a unchanged, yet the evaluation still gives 0.
    SetF(c, 12);
    EXPECT_EQ(A(c), 12.0f);
    EXPECT_EQ(F(c), 0.0f);
}

TEST_F(FloatOperationTest, TiesOfMinAndMaxGiveB)
{
    for (int op : {FloatOperation::kMin, FloatOperation::kMax}) {
        // The two zeros compare equal and differ only in the sign bit, which shows which input was
        // returned. A positive result means b, so a wins only when it is strictly smaller or
        // strictly larger.
        const float r = F(Op(-0.0f, 0.0f, op));
        EXPECT_EQ(r, 0.0f);
        EXPECT_FALSE(std::signbit(r)) << "op " << op;
    }
}

// The remainder by zero and a negative base under a fractional power have no real result: the track takes 0,
// never NaN. An overflow stays the largest float.
TEST_F(FloatOperationTest, NoNaNIntoTheTrack)
{
    EXPECT_EQ(F(Op(5, 0, FloatOperation::kMod)), 0.0f);
    EXPECT_EQ(F(Op(-8, 0.5f, FloatOperation::kPower)), 0.0f);
    // Negating must not bring the missing result back; the comparison accepts either sign of zero.
    EXPECT_EQ(F(Op(-8, 0.5f, FloatOperation::kPower, true)), 0.0f);
    EXPECT_EQ(F(Op(10, 100, FloatOperation::kPower)), FLT_MAX);
    EXPECT_EQ(F(Op(-3e38f, -3e38f, FloatOperation::kAdd)), -FLT_MAX);
    // The quotient overflows even with the divisor raised to 0.0001: 3e38 / 0.0001 = 3e42.
    EXPECT_EQ(F(Op(3e38f, 1e-30f, FloatOperation::kDivide)), FLT_MAX);
    // A negative base is fine as long as the exponent is whole, so the rule for missing results
    // must not catch this case.
    EXPECT_NEAR(F(Op(-2, 3, FloatOperation::kPower)), -8.0f, 1e-5f);
}

TEST_F(FloatOperationTest, SettingSolvesForA)
{
    // Each expected a gives back the set value when evaluated. Average: 2 × 10 - 3 = 17. Negated
    // Add: -(-13 + 3) = 10. Multiply by 0 solves with 0.0001 in place of b, so a = 10 / 0.0001 =
    // 100000, although the product with the stored b is still 0.
    struct Case {
        int op;
        bool neg;
        float b, set, expectedA;
    } cases[] = {
        {FloatOperation::kAdd, false, 3, 10, 7},
        {FloatOperation::kMultiply, false, 0, 10, 100000},
        {FloatOperation::kPower, false, 2, 10, std::sqrt(10.0f)},
        {FloatOperation::kAdd, true, 3, 10, -13},
        {FloatOperation::kSubtract, false, 3, 10, 13},
        {FloatOperation::kDivide, false, 4, 10, 40},
        {FloatOperation::kAverage, false, 3, 10, 17},
        {FloatOperation::kMax, false, 3, 10, 10},
        {FloatOperation::kPower, false, 3, -8, -2},  // an odd root of a negative value
    };
    for (const Case& k : cases) {
        // The starting a of 1 is not the answer of any row, so a set that did nothing would fail.
        FloatOperation* c = Op(1, k.b, k.op, k.neg);
        SetF(c, k.set);
        EXPECT_NEAR(A(c), k.expectedA, 1e-3f) << "op " << k.op;
    }
    // An even root of a negative value does not exist: a is left as it was.
    FloatOperation* c = Op(1, 2, FloatOperation::kPower);
    SetF(c, -4);
    EXPECT_EQ(A(c), 1.0f);
    // NaN must be refused before it reaches a, where it would spoil every later evaluation.
    SetF(c, NAN);
    EXPECT_EQ(A(c), 1.0f);
}

TEST_F(FloatOperationTest, RelativeSetAndGet)
{
    FloatOperation* c = Op(1, 3, FloatOperation::kAdd);  // evaluates to 4
    // Adding 1 to the current value 4 asks for 5, which Add reaches with a = 5 - 3 = 2. The
    // relative read below then adds that 5 to 10.
    SetF(c, 1, CTRL_RELATIVE);
    EXPECT_NEAR(A(c), 2.0f, 1e-6f);
    float v = 10;
    Interval iv = FOREVER;
    c->GetValue(0, &v, iv, CTRL_RELATIVE);
    EXPECT_NEAR(v, 15.0f, 1e-6f);
}

TEST_F(FloatOperationTest, LockRefusesSettingAndIsClonedAndSaved)
{
    FloatOperation* c = Op(1, 3, FloatOperation::kAdd);
    auto* lt = static_cast<ILockedTrack*>(c->GetInterface(I_LOCKED));
    ASSERT_NE(lt, nullptr);
    lt->SetLocked(true);
    SetF(c, 10);
    EXPECT_EQ(A(c), 1.0f);
    EXPECT_EQ(c->TrackParamsType(), 0);
    EXPECT_FALSE(c->IsReplaceable());
    DefaultRemapDir remap;
    auto* clone = static_cast<FloatOperation*>(c->Clone(remap));
    clone->IncKeepAlive();
    kept.push_back(clone);
    // Here the clone takes over the lock and gets a parameter block of its own, so editing one
    // controller leaves the other alone.
    EXPECT_TRUE(clone->GetLocked(false));
    EXPECT_NE(clone->pblock, c->pblock);
    EXPECT_NEAR(F(clone), 4.0f, 1e-6f);
    // The override is set on the class and not on c. It changes what TrackParamsType reports, from
    // 0 to 2, but does not open the track for setting.
    ILockedTrackImp::SetLockOverride(true);
    EXPECT_EQ(c->TrackParamsType(), 2);
    SetF(c, 10);  // the stored lock still refuses
    EXPECT_EQ(A(c), 1.0f);
}

TEST_F(FloatOperationTest, CopyTakesTheReplacedTrackAsA)
{
    INode* n = MakeNode(L"P");
    // Setting a visibility gives the node a visibility track, which the test needs as the one to
    // be replaced.
    n->SetVisibility(0, 0.0f);
    Control* bez = n->GetVisController();
    ASSERT_NE(bez, nullptr);
    {
        // The scope turns animation on for the two writes, so they become keys, and ends before
        // the new controller is made and assigned.
        OrvaneSDK::AnimateScope on(true);
        float v = 0.25f;
        bez->SetValue(10 * 160, &v, 1, CTRL_ABSOLUTE);
        v = 0.75f;
        bez->SetValue(20 * 160, &v, 1, CTRL_ABSOLUTE);
    }
    auto* c = Make<FloatOperation>(CTRL_FLOAT_CLASS_ID, FLOATOPERATION_CLASS_ID);
    n->SetVisController(c);  // takes over the keyed track it replaces
    // The same track object must now sit under a, not a copy of it. With b at its default 0 and
    // Add as the operation, the values at both keys come through unchanged.
    EXPECT_EQ(c->pblock->GetControllerByID(FloatOperation::fo_a), bez);
    EXPECT_NEAR(F(c, 10 * 160), 0.25f, 1e-5f);
    EXPECT_NEAR(F(c, 20 * 160), 0.75f, 1e-5f);
    Interval iv;
    F(c, 15 * 160, &iv);
    EXPECT_EQ(iv, Interval(15 * 160, 15 * 160)) << "a keyed input narrows the validity";

    // A controller of another kind is not taken.
    auto* other = Make<FloatOperation>(CTRL_FLOAT_CLASS_ID, FLOATOPERATION_CLASS_ID);
    // A position track does not yield a float, so it cannot serve as a, and a must stay without a
    // controller.
    Control* position = NewDefaultPositionController();
    OrvaneSDK::KeepAliveRef keepPosition(position);  // refused: the test owns it
    other->Copy(position);
    EXPECT_EQ(other->pblock->GetControllerByID(FloatOperation::fo_a), nullptr);

    ExpectSceneRoundTrip();
}

TEST_F(FloatOperationTest, SceneFileKeepsParametersAndLock)
{
    INode* n = MakeNode(L"P");
    auto* c = Make<FloatOperation>(CTRL_FLOAT_CLASS_ID, FLOATOPERATION_CLASS_ID);
    c->pblock->SetValue(FloatOperation::fo_a, 0, 5.0f);
    c->pblock->SetValue(FloatOperation::fo_b, 0, 3.0f);
    // Power makes the loaded result depend on all three settings: 5 to the power of 3 is 125,
    // while the default Add would give 8.
    c->SetOperation(FloatOperation::kPower);
    c->SetLocked(true);
    n->SetVisController(c);
    ExpectSceneRoundTrip();
    INode* loaded = GetCOREInterface()->GetINodeByName(L"P");
    ASSERT_NE(loaded, nullptr);
    auto* lc = dynamic_cast<FloatOperation*>(loaded->GetVisController());
    ASSERT_NE(lc, nullptr);
    EXPECT_NEAR(F(lc), 125.0f, 1e-3f);
    EXPECT_TRUE(lc->GetLocked(false));
    EXPECT_EQ(lc->GetOperation(), FloatOperation::kPower);
}

TEST_F(FloatOperationTest, EditsUndo)
{
    FloatOperation* c = Op(1, 3, FloatOperation::kAdd);
    theHold.Begin();
    SetF(c, 10);
    theHold.Accept(L"set");
    EXPECT_NEAR(A(c), 7.0f, 1e-6f);
    theHold.Begin();
    // The second step builds on the first: a is 7 by now, so Multiply gives 7 × 3 = 21.
    c->SetOperation(FloatOperation::kMultiply);
    theHold.Accept(L"op");
    EXPECT_NEAR(F(c), 21.0f, 1e-5f);
    GetCOREInterface()->Undo();
    EXPECT_EQ(c->GetOperation(), FloatOperation::kAdd);
    // Steps come back in reverse order, the operation first and then a. One Redo replays the older
    // step alone, which puts a at 7 again.
    GetCOREInterface()->Undo();
    EXPECT_EQ(A(c), 1.0f);
    GetCOREInterface()->Redo();
    EXPECT_NEAR(A(c), 7.0f, 1e-6f);
}

TEST_F(FloatOperationTest, ScriptInterface)
{
    auto* c = Make<FloatOperation>(CTRL_FLOAT_CLASS_ID, FLOATOPERATION_CLASS_ID);
    auto* fp = static_cast<FPMixinInterface*>(c->GetInterface(IFLOATOPERATION_INTERFACE_ID));
    ASSERT_NE(fp, nullptr);
    // The mixin must answer to its own interface id and to the general one with the same object.
    EXPECT_EQ(c->GetInterface(FPINTERFACE_ID), fp);
    FPParams p;
    FPValue five(TYPE_ENUM, 5);
    p.params.Append(1, &five);
    FPValue r;
    EXPECT_EQ(fp->Invoke(IFloatOperation::kSetOperation, 0, r, &p), FPS_OK);
    EXPECT_EQ(c->GetOperation(), 5);
    // The getter takes no arguments, so it is invoked without a parameter list and returns its
    // result in r.
    EXPECT_EQ(fp->Invoke(IFloatOperation::kGetOperation, 0, r, nullptr), FPS_OK);
    EXPECT_EQ(r.GetInt(), 5);
    // The setter stores any integer.
    for (int op : {9, -1}) {
        FPParams q;
        FPValue v(TYPE_ENUM, op);
        q.params.Append(1, &v);
        EXPECT_EQ(fp->Invoke(IFloatOperation::kSetOperation, 0, r, &q), FPS_OK);
        EXPECT_EQ(fp->Invoke(IFloatOperation::kGetOperation, 0, r, nullptr), FPS_OK);
        EXPECT_EQ(r.GetInt(), op);
    }
    EXPECT_EQ(fp->Invoke(7, 0, r, nullptr), FPS_NO_SUCH_FUNCTION);
}

}  // namespace
}  // namespace wiredtest
