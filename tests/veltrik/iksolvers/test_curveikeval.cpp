// Evaluation of a curve IK chain: spread and stretch, backwards, closed loops, slide, extrapolation, the samples of
// corner curves, squash, orientation, the wave, the cache and the kept reads, and degenerate input that must stay
// finite.
#include "test_curveik_fixture.h"

#include "maths.h"
#include "nodehelpers.h"
#include "scene_round_trip.h"

#include <orvane/hold.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace curveiktest {
namespace {

using rigtest::PointNear;

class CurveEvalTest : public CurveTest {};

const std::vector<Point3> kLine = {Point3(), Point3(10, 0, 0), Point3(20, 0, 0)};

TEST_F(CurveEvalTest, JointsSpreadOverTheWholeCurveWithAutoStretch)
{
    Curve c = MakeCurve(kLine, 3);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(0, 0, 0), 1e-3f));
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(10, 0, 0), 1e-3f));
    EXPECT_TRUE(PointNear(JointPos(c, 2), Point3(20, 0, 0), 1e-3f));
    // Longer curve, same spread.
    c.points[2]->SetNodeTM(0, TransMatrix(Point3(40, 0, 0)));
    EXPECT_TRUE(PointNear(JointPos(c, 2), Point3(40, 0, 0), 1e-3f));
    EXPECT_TRUE(rigtest::MatrixNear(c.chainNode->GetNodeTM(0), c.joints[2]->GetNodeTM(0), 1e-4f));
    // Controls left at percent 0 all sit at the start.
    Curve d = MakeCurve(kLine, 2, kCorner, false);
    EXPECT_TRUE(PointNear(JointPos(d, 1), Point3(), 1e-3f));
}

TEST_F(CurveEvalTest, RestLengthAndBackwardsChooseTheCoveredPart)
{
    Curve c = MakeCurve(kLine, 3);
    IParamBlock2* pb = c.chain->pblock;
    pb->SetValue(CurveIKChain::ci_auto_stretch, 0, 0.0f);
    pb->SetValue(CurveIKChain::ci_chain_length, 0, 10.0f);
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(5, 0, 0), 1e-3f));
    EXPECT_TRUE(PointNear(JointPos(c, 2), Point3(10, 0, 0), 1e-3f));
    pb->SetValue(CurveIKChain::ci_backwards, 0, 1.0f);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(10, 0, 0), 1e-3f));
    EXPECT_TRUE(PointNear(JointPos(c, 2), Point3(20, 0, 0), 1e-3f));
    // Past the end the joint continues along the end tangent.
    pb->SetValue(CurveIKChain::ci_backwards, 0, 0.0f);
    pb->SetValue(CurveIKChain::ci_chain_length, 0, 30.0f);
    EXPECT_TRUE(PointNear(JointPos(c, 2), Point3(30, 0, 0), 1e-3f));
    // ResetLength makes the current curve the rest length.
    c.chain->ResetLength();
    EXPECT_FLOAT_EQ(pb->GetFloat(CurveIKChain::ci_chain_length, 0), 20.0f);
    EXPECT_EQ(std::wstring(theHold.UndoLabel()), L"Curve IK Change");
}

TEST_F(CurveEvalTest, ClosedLoopWrapsFractions)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(10, 10, 0), Point3(0, 10, 0)}, 2, kCorner, false);
    c.chain->pblock->SetValue(CurveIKChain::ci_closed_loop, 0, TRUE);
    SetPercent(c, 0, 0.25f);
    SetPercent(c, 1, 1.25f);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(10, 0, 0), 1e-3f));
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(10, 0, 0), 1e-3f));
    // Four segments: the last one runs back to the first point.
    SetPercent(c, 1, 0.875f);
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(0, 5, 0), 1e-3f));
}

TEST_F(CurveEvalTest, CornerPointsGiveOneSampleEachAndStraightLines)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(10, 10, 0)}, 3);
    c.chain->Update(0);
    EXPECT_EQ(c.chain->vertices.Count(), 3);
    EXPECT_FLOAT_EQ(c.chain->curveLength, 20.0f);
    SetPercent(c, 1, 0.75f);
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(10, 5, 0), 1e-3f));
    // The wave switched on samples every segment, even at zero amplitude.
    c.chain->pblock->SetValue(CurveIKChain::ci_use_wave, 0, TRUE);
    c.chain->Update(0);
    EXPECT_EQ(c.chain->vertices.Count(), 2 * 16 + 1);
}

TEST_F(CurveEvalTest, SlideZeroGivesEverySegmentTheSameShare)
{
    Curve c = MakeCurve({Point3(), Point3(2, 0, 0), Point3(20, 0, 0)}, 2, kCorner, false);
    SetPercent(c, 0, 0.5f);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(10, 0, 0), 1e-3f));
    c.chain->pblock->SetValue(CurveIKChain::ci_slide_joints, 0, 0.0f);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(2, 0, 0), 1e-3f));
    SetPercent(c, 0, 0.25f);
    EXPECT_TRUE(PointNear(JointPos(c, 0), Point3(1, 0, 0), 1e-3f));
}

// The chain's squash enters twice: 0.5 with a control squash of 1 gives the exponent 0.25.
TEST_F(CurveEvalTest, SquashExponentIsControlSquashTimesSquashSquared)
{
    Curve c = MakeCurve(kLine, 1, kCorner, false);
    SetPercent(c, 0, 0.5f);
    IParamBlock2* pb = c.chain->pblock;
    pb->SetValue(CurveIKChain::ci_chain_length, 0, 40.0f);  // rest length twice the curve: base 2
    pb->SetValue(CurveIKChain::ci_squash, 0, 0.5f);
    const float expected = std::pow(2.0f, 0.25f);
    const Point3 rows = GetTMRowLengths(c.joints[0]->GetNodeTM(0));
    EXPECT_NEAR(rows.x, expected, 1e-4f);
    EXPECT_NEAR(rows.z, expected, 1e-4f);
    pb->SetValue(CurveIKChain::ci_squash, 0, 0.0f);
    EXPECT_NEAR(GetTMRowLengths(c.joints[0]->GetNodeTM(0)).y, 1.0f, 1e-5f);
}

TEST_F(CurveEvalTest, OrientationFollowsChildTangentAndTwist)
{
    Curve c = MakeCurve({Point3(), Point3(10, 10, 0), Point3(20, 0, 0)}, 4, kSmooth);
    for (int j = 0; j < 3; ++j) {
        const Matrix3 m = c.joints[static_cast<size_t>(j)]->GetNodeTM(0);
        const Point3 toNext = Normalize(JointPos(c, j + 1) - JointPos(c, j));
        EXPECT_TRUE(PointNear(Normalize(m.GetRow(0)), toNext, 1e-3f)) << "joint " << j;
    }
    EXPECT_TRUE(PointNear(Normalize(c.joints[3]->GetNodeTM(0).GetRow(0)),
                          Normalize(c.joints[2]->GetNodeTM(0).GetRow(0)), 1e-4f));
    // Follow type None with no twist: the chain-space rotation.
    c.chain->pblock->SetValue(CurveIKChain::ci_follow_type, 0, 0);
    EXPECT_TRUE(PointNear(c.joints[1]->GetNodeTM(0).GetRow(0), Point3(1, 0, 0), 1e-4f));
    // A twist of 90 degrees turns the last joint's Y onto Z; the first keeps its frame.
    c.chain->pblock->SetValue(CurveIKChain::ci_twist, 0, kVeltrikPi / 2.0f);
    EXPECT_TRUE(PointNear(c.joints[3]->GetNodeTM(0).GetRow(1), Point3(0, 0, 1), 1e-4f));
    EXPECT_TRUE(PointNear(c.joints[0]->GetNodeTM(0).GetRow(1), Point3(0, 1, 0), 1e-4f));
    // Aim axis Y: Y takes the place of X.
    c.chain->pblock->SetValue(CurveIKChain::ci_twist, 0, 0.0f);
    c.chain->pblock->SetValue(CurveIKChain::ci_aim_axis, 0, 1);
    EXPECT_TRUE(PointNear(c.joints[1]->GetNodeTM(0).GetRow(1), Point3(1, 0, 0), 1e-4f));
    // Tangent following on a straight line: X along the line.
    Curve t = MakeCurve(kLine, 2);
    t.chain->pblock->SetValue(CurveIKChain::ci_follow_type, 0, 1);
    t.points[0]->SetNodeTM(0, RotateZMatrix(1.0f));  // the point rotation is overridden by the tangent
    EXPECT_TRUE(PointNear(Normalize(t.joints[0]->GetNodeTM(0).GetRow(0)), Point3(1, 0, 0), 1e-3f));
}

TEST_F(CurveEvalTest, WaveMovesJointsAcrossTheCurve)
{
    Curve c = MakeCurve({Point3(), Point3(50, 0, 0), Point3(100, 0, 0)}, 5);
    IParamBlock2* pb = c.chain->pblock;
    pb->SetValue(CurveIKChain::ci_use_wave, 0, TRUE);
    pb->SetValue(CurveIKChain::ci_wave_amplitude, 0, 5.0f);
    pb->SetValue(CurveIKChain::ci_wave_length, 0, 100.0f);
    // Joint 1 sits a quarter period along the curve: sin(-pi/2) * 5.
    EXPECT_NEAR(JointPos(c, 1).z, -5.0f, 0.3f);
    EXPECT_NEAR(JointPos(c, 0).y, 0.0f, 1e-3f);
    // A point's amplitude of 0 flattens the wave at that point.
    c.chain->SetAmplitude(1, 0.0f);
    EXPECT_NEAR(JointPos(c, 2).z, 0.0f, 0.3f);
    // Orientation 90 degrees turns the wave into the Y direction.
    c.chain->SetAmplitude(1, 1.0f);
    pb->SetValue(CurveIKChain::ci_wave_orientation, 0, kVeltrikPi / 2.0f);
    EXPECT_NEAR(std::fabs(JointPos(c, 1).y), 5.0f, 0.3f);
}

TEST_F(CurveEvalTest, CacheIsKeptPerTimeAndDroppedOnChanges)
{
    Curve c = MakeCurve(kLine, 3);
    Interval valid = FOREVER;
    c.chain->GetJointTM(1, 0, valid);
    EXPECT_EQ(c.chain->cacheDirty, 0);
    c.chain->vertices.SetCount(0);  // a clean cache is not rebuilt
    c.chain->GetJointTM(1, 0, valid);
    EXPECT_EQ(c.chain->vertices.Count(), 0);
    c.points[1]->SetNodeTM(0, TransMatrix(Point3(10, 5, 0)));
    EXPECT_EQ(c.chain->cacheDirty, 1);
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(10, 5, 0), 1e-3f));
    // Out-of-range joints answer identity.
    EXPECT_TRUE(rigtest::MatrixNear(c.chain->GetJointTM(9, 0, valid), Matrix3()));
    // A point moved without a message (the nodes' caches dropped afterwards, as a load switching animation layers
    // does): the chain shows what the point shows.
    DisableRefMsgs();
    c.points[1]->SetNodeTM(0, TransMatrix(Point3(10, -4, 0)));
    EnableRefMsgs();
    EXPECT_EQ(c.chain->cacheDirty, 0);
    for (INode* n : c.points)
        n->InvalidateTM();
    for (INode* n : c.joints)
        n->InvalidateTM();
    EXPECT_TRUE(PointNear(JointPos(c, 1), Point3(10, -4, 0), 1e-3f));
}

TEST_F(CurveEvalTest, KeptReadsFollowEveryChange)
{
    // A chain keeps what it reads of its block from one time to the next; after each kind of change the joints at a
    // new time are what an evaluation that reads everything afresh gives, and the change shows.
    Curve c = MakeCurve({Point3(), Point3(30, 10, 0), Point3(60, 0, 5), Point3(90, 20, 0)}, 5, kSmooth);
    IParamBlock2* pb = c.chain->pblock;
    pb->SetValue(CurveIKChain::ci_use_wave, 0, TRUE);
    pb->SetValue(CurveIKChain::ci_wave_amplitude, 0, 3.0f);
    pb->SetValue(CurveIKChain::ci_follow_type, 0, 1);
    pb->SetValue(CurveIKChain::ci_use_points_scale, 0, TRUE);
    TimeValue t = 0;
    auto evaluate = [&](bool fresh) {
        if (fresh)
            c.chain->cacheDirty = 1;
        c.chain->Update(t);
        std::vector<Matrix3> joints;
        for (int j = 0; j < c.chain->jointTMs.Count(); ++j)
            joints.push_back(c.chain->jointTMs[j]);
        return joints;
    };
    auto expectFresh = [&](const char* what) {
        t += 160;
        const std::vector<Matrix3> kept = evaluate(false);
        const std::vector<Matrix3> fresh = evaluate(true);
        EXPECT_EQ(kept.size(), fresh.size()) << what;
        for (size_t j = 0; j < kept.size() && j < fresh.size(); ++j)
            EXPECT_TRUE(rigtest::MatrixNear(kept[j], fresh[j], 1e-4f)) << what << ", joint " << j;
        return kept;
    };
    auto same = [](const std::vector<Matrix3>& a, const std::vector<Matrix3>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t j = 0; j < a.size(); ++j)
            if (!rigtest::MatrixNear(a[j], b[j], 1e-3f))
                return false;
        return true;
    };
    std::vector<Matrix3> before = expectFresh("first evaluation");
    INode* extra = MakeNode(Point3(120, 0, 10));
    INode* tangent = MakeNode(Point3(40, 30, 0));
    struct Edit {
        const char* what;
        std::function<void()> apply;
    };
    const Edit edits[] = {
        {"point moved", [&] { c.points[1]->SetNodeTM(0, TransMatrix(Point3(30, -10, 0))); }},
        {"point type", [&] { c.chain->SetPointType(2, kCorner); }},
        {"point added", [&] { c.chain->AddPoint(extra, kSmooth, nullptr, nullptr, 0.0f, 1.0f, true); }},
        {"point twist", [&] { c.chain->SetTwist(1, 0.6f); }},
        {"point wave amplitude", [&] { c.chain->SetAmplitude(2, 0.2f); }},
        {"tangent node",
         [&] {
             c.chain->SetPointType(1, kBezier);
             c.chain->SetOutTangent(1, tangent);
         }},
        {"inner tangents", [&] { c.chain->SetUseTangentNodes(1, false); }},
        {"steps", [&] { pb->SetValue(CurveIKChain::ci_steps, 0, 3); }},
        {"chain rotation keyed",
         [&] {
             OrvaneSDK::AnimateScope on(true);
             pb->SetValue(CurveIKChain::ci_rotation, 0, 0.0f);
             pb->SetValue(CurveIKChain::ci_rotation, 4800, 2.0f);
         }},
        {"joint percent keyed",
         [&] {
             OrvaneSDK::AnimateScope on(true);
             CurveIKControl* control = GetCurveIKControlOfNode(c.joints[2]);
             control->pblock->SetValue(CurveIKControl::cc_percent, 0, 0.5f);
             control->pblock->SetValue(CurveIKControl::cc_percent, 4800, 0.1f);
         }},
        {"joint given a plain controller",
         [&] { c.joints[2]->SetTMController(NewDefaultMatrix3Controller()); }},
        {"joint removed", [&] { SetJoints(c, {c.joints[0], c.joints[1], c.joints[2], c.joints[4]}); }},
        {"follow the next joint", [&] { pb->SetValue(CurveIKChain::ci_follow_type, 0, 2); }},
        {"aim axis", [&] { pb->SetValue(CurveIKChain::ci_aim_axis, 0, 1); }},
        {"additive twist", [&] { pb->SetValue(CurveIKChain::ci_additive_twist, 0, TRUE); }},
        {"closed", [&] { pb->SetValue(CurveIKChain::ci_closed_loop, 0, TRUE); }},
        {"undo", [&] { GetCOREInterface()->Undo(); }},
        {"redo", [&] { GetCOREInterface()->Redo(); }},
    };
    for (const Edit& e : edits) {
        theHold.Begin();
        e.apply();
        theHold.Accept(L"Edit");
        const std::vector<Matrix3> after = expectFresh(e.what);
        EXPECT_FALSE(same(after, before)) << e.what << " changed nothing";
        before = after;
    }
}

// The rotation PointRotationAt reads between two points (or at the last point) is made once per point matrix and
// taken again while the matrix keeps its bytes: after every kind of change of the point matrices (a rotation, only
// the identity flags, fewer points, more points, back to an earlier matrix) it is to the bit what converting the
// matrices now gives.
TEST_F(CurveEvalTest, PointRotationsFollowThePointMatricesToTheBit)
{
    Curve c = MakeCurve({Point3(), Point3(10, 0, 0), Point3(20, 0, 0), Point3(30, 0, 0)}, 3);
    CurveIKChain* chain = c.chain;
    auto fresh = [&](int s, float w) {
        const int np = chain->pointTMs.Count();
        if (s >= 0 && s < np - 1) {
            Quat q0 = OrthoMatrixToQuat(chain->pointTMs[s]);
            Quat q1 = OrthoMatrixToQuat(chain->pointTMs[s + 1]);
            q0.Normalize();
            q1.Normalize();
            Quat r = SlerpClosest(q0, q1, w);
            r.Normalize();
            return r;
        }
        return np < 1 ? Quat() : OrthoMatrixToQuat(chain->pointTMs[np - 1]);
    };
    auto sameBytes = [](const Quat& a, const Quat& b) { return std::memcmp(&a, &b, sizeof(Quat)) == 0; };
    auto check = [&](const char* what) {
        for (int s = -1; s <= chain->pointTMs.Count(); ++s)
            for (float w : {0.0f, 0.3f, 1.0f}) {
                const Quat got = chain->PointRotationAt(s, w);
                const Quat want = fresh(s, w);
                EXPECT_TRUE(sameBytes(got, want)) << what << ": segment " << s << ", w " << w;
            }
    };
    auto turned = [](float a, const Point3& axis, const Point3& at) {
        Matrix3 m = RotateMatrix(Quat(AngAxis(Normalize(axis), a)));
        m.SetTrans(at);
        return m;
    };
    chain->pointTMs.SetCount(4);
    for (int i = 0; i < 4; ++i)
        chain->pointTMs[i] = turned(0.3f * float(i + 1), Point3(1.0f, 0.5f, float(i)), Point3(10.0f * float(i), 0, 0));
    check("first reading");
    check("read again");
    const Matrix3 second = chain->pointTMs[1];
    struct Edit {
        const char* what;
        std::function<void()> run;
    };
    const Edit edits[] = {
        {"a point turned", [&] { chain->pointTMs[1] = turned(-1.2f, Point3(0, 1, 1), Point3(10, 0, 0)); }},
        {"a point scaled along its axes", [&] { chain->pointTMs[2].PreScale(Point3(2.0f, 1.0f, 0.5f)); }},
        {"the identity flags alone",
         [&] {
             chain->pointTMs[0] = Matrix3();
             check("the identity");
             Matrix3 same = Matrix3();
             same.ClearIdentFlag(ROT_IDENT);
             chain->pointTMs[0] = same;
         }},
        {"fewer points", [&] { chain->pointTMs.SetCount(2); }},
        {"more points again",
         [&] {
             chain->pointTMs.SetCount(5);
             for (int i = 2; i < 5; ++i)
                 chain->pointTMs[i] = turned(0.7f * float(i), Point3(0, 0, 1), Point3(10.0f * float(i), 5, 0));
         }},
        {"back to an earlier matrix", [&] { chain->pointTMs[1] = second; }},
        {"no points", [&] { chain->pointTMs.SetCount(0); }},
    };
    for (const Edit& e : edits) {
        e.run();
        check(e.what);
    }
}

// Input that divides by zero in a plain reading of the formulas: every matrix stays finite.
TEST_F(CurveEvalTest, DegenerateChainsStayFinite)
{
    struct Case {
        const char* name;
        std::vector<Point3> points;
        int joints;
        std::function<void(Curve&)> setup;
    };
    const Point3 p(3, 4, 5);
    const std::vector<Case> cases = {
        {"no points", {}, 2, [](Curve&) {}},
        {"no points, closed", {}, 2,
         [](Curve& c) { c.chain->pblock->SetValue(CurveIKChain::ci_closed_loop, 0, TRUE); }},
        {"coincident points", {p, p, p}, 3,
         [](Curve& c) {
             c.chain->pblock->SetValue(CurveIKChain::ci_squash, 0, 1.0f);
             c.chain->pblock->SetValue(CurveIKChain::ci_auto_stretch, 0, 0.5f);
         }},
        {"coincident points, slide 0, before the start", {p, p}, 2,
         [&](Curve& c) {
             c.chain->pblock->SetValue(CurveIKChain::ci_slide_joints, 0, 0.0f);
             c.chain->pblock->SetValue(CurveIKChain::ci_percent, 0, -0.5f);
         }},
        {"lone joint without control", kLine, 1,
         [](Curve& c) { c.joints[0]->SetTMController(NewDefaultMatrix3Controller()); }},
        {"zero manual stretch with squash", kLine, 3,
         [](Curve& c) {
             c.chain->pblock->SetValue(CurveIKChain::ci_manual_stretch, 0, 0.0f);
             c.chain->pblock->SetValue(CurveIKChain::ci_squash, 0, 1.0f);
         }},
        {"negative manual stretch with squash", kLine, 3,
         [](Curve& c) {
             c.chain->pblock->SetValue(CurveIKChain::ci_manual_stretch, 0, -1.0f);
             c.chain->pblock->SetValue(CurveIKChain::ci_squash, 0, 0.5f);
         }},
        {"zero wave length", kLine, 3,
         [](Curve& c) {
             c.chain->pblock->SetValue(CurveIKChain::ci_use_wave, 0, TRUE);
             c.chain->pblock->SetValue(CurveIKChain::ci_wave_amplitude, 0, 2.0f);
             c.chain->pblock->SetValue(CurveIKChain::ci_wave_length, 0, 0.0f);
         }},
        {"single point, closed", {p}, 2,
         [](Curve& c) { c.chain->pblock->SetValue(CurveIKChain::ci_closed_loop, 0, TRUE); }},
    };
    for (const Case& k : cases) {
        Curve c = MakeCurve(k.points, k.joints);
        k.setup(c);
        for (INode* j : c.joints)
            EXPECT_TRUE(Finite(j->GetNodeTM(0))) << k.name;
        EXPECT_TRUE(Finite(c.chainNode->GetNodeTM(0))) << k.name;
    }
    // No points: the joints sit at the world origin.
    Curve none = MakeCurve({}, 2);
    EXPECT_TRUE(PointNear(JointPos(none, 1), Point3(), 1e-5f));
}


// Settings far past their ranges, every one at once: each number of the chain's block (the per-point tables and
// inner tangents too) and each joint control's percent and squash at 1e30, the largest float or 2^31-1 (and the
// negatives), with the switches all on or all off (and the choices of point type, following, space and aim axis
// given back, which far numbers turn off). Every node stays finite at three frames, and after a save and load. The first case is the shortest one a script meets: 100 steps and a percent near the largest float.
TEST_F(CurveEvalTest, FarSettingsLeaveEveryNodeFinite)
{
    auto expectFinite = [](const std::string& what) {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        int bad = 0;
        for (TimeValue t : {TimeValue(0), TimeValue(1600), TimeValue(3200)})
            for (int i = 0; i < nodes.Count(); ++i)
                if (!nodes[i]->IsRootNode() && !Finite(nodes[i]->GetNodeTM(t)))
                    ++bad;
        EXPECT_EQ(bad, 0) << what << ": node matrices not finite";
    };
    // A Bezier corner curve (inner tangents) of four points bent in two planes, five joints, a node below the last
    // joint turned off its axis, and the first joint under a turned node (the chain space).
    auto build = [&]() {
        OrvaneSDK::ResetScene();
        Curve c = MakeCurve({Point3(), Point3(10, 5, 0), Point3(20, 0, 5), Point3(30, -5, 0)}, 5, kBezierCorner);
        for (int i = 0; i < 4; ++i)
            c.chain->SetUseTangentNodes(i, false);
        INode* space = MakeNode(Point3(1, 2, 3));
        space->SetNodeTM(0, RotateZMatrix(0.7f) * RotateXMatrix(0.4f) * TransMatrix(Point3(1, 2, 3)));
        space->AttachChild(c.joints[0], 1);
        INode* tip = MakeNode(Point3(), c.joints[4]);
        tip->SetNodeTM(0, RotateYMatrix(0.5f) * RotateZMatrix(0.3f) * c.joints[4]->GetNodeTM(0) *
                              TransMatrix(Point3(1, 1, 1)));
        return c;
    };
    {
        SCOPED_TRACE("steps 100, percent near the largest float");
        Curve c = build();
        c.chain->pblock->SetValue(CurveIKChain::ci_steps, 0, 100);
        c.chain->pblock->SetValue(CurveIKChain::ci_percent, 0, 3.4e38f);
        expectFinite("set");
        ASSERT_TRUE(testsupport::SceneRoundTrip());
        expectFinite("loaded");
    }
    const double kMaxFloat = std::numeric_limits<float>::max();
    for (double v : {1e30, kMaxFloat, 2147483647.0, -1e30, -kMaxFloat}) {
        for (bool switches : {true, false}) {
            SCOPED_TRACE("every number at " + std::to_string(v) + (switches ? ", switches on" : ", switches off"));
            Curve c = build();
            auto setAll = [&](IParamBlock2* pb) {
                for (int i = 0; i < pb->NumParams(); ++i) {
                    const ParamDef d = pb->GetParamDef(pb->IndextoID(i));
                    if (d.BaseType() == TYPE_INDEX)  // a joint control's place in its chain: not a setting
                        continue;
                    for (int j = 0; j < (d.IsTab() ? pb->Count(d.ID) : 1); ++j) {
                        if (d.BaseType() == TYPE_BOOL)
                            pb->SetValue(d.ID, 0, switches ? TRUE : FALSE, j);
                        else if (IsFloatParamType(d.type))
                            pb->SetValue(d.ID, 0, static_cast<float>(v), j);
                        else if (IsIntParamType(d.type))
                            pb->SetValue(d.ID, 0, static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0)), j);
                        else if (d.BaseType() == TYPE_POINT3)
                            pb->SetValue(d.ID, 0, Point3(float(v), float(v), -float(v)), j);
                    }
                }
            };
            setAll(c.chain->pblock);
            // The choices that far numbers turn off, given back: Bezier corner points with their inner tangents in
            // use, and the joints following the next joint (switches on) or the tangent (off), in the first joint's
            // parent's space.
            IParamBlock2* pb = c.chain->pblock;
            for (int i = 0; i < 4; ++i) {
                pb->SetValue(CurveIKChain::ci_use_tangent_nodes, 0, FALSE, i);
                if (switches)
                    pb->SetValue(CurveIKChain::ci_points_types, 0, static_cast<int>(kBezierCorner), i);
            }
            pb->SetValue(CurveIKChain::ci_follow_type, 0, switches ? 2 : 1);
            pb->SetValue(CurveIKChain::ci_parent_space, 0, 1);
            pb->SetValue(CurveIKChain::ci_aim_axis, 0, 1);
            for (INode* j : c.joints)
                if (CurveIKControl* control = GetCurveIKControlOfNode(j))
                    setAll(control->pblock);
            expectFinite("set");
            ASSERT_TRUE(testsupport::SceneRoundTrip());
            expectFinite("loaded");
        }
    }
}

}  // namespace
}  // namespace curveiktest
