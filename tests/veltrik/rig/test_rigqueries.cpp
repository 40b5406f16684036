// Point queries and builder utilities: name lookup, positions along references, blends and curves, aim frames,
// indexed names, side and base-name rules, and the adders' chain generators.
#include "rigsystem_fixture.h"

#include "maths.h"

using namespace rigsys;

namespace {

// Point tables are built by hand here, so each test knows the index, parent and reference of every
// point it checks. In the AppendPoint calls the argument after the blend weight is the parent and
// the last one is the reference, with -1 for none.
class RigQueries : public Fixture {
protected:
    // A rig whose table holds exactly the points made by the test.
    RigSystem* EmptyRig()
    {
        RigSystem* rig = MakeRig();
        rig->SetType(RigType_Ears);
        // Tests count on their first appended point getting index 0, so the table must start
        // empty. EXPECT is used because ASSERT cannot appear in a function that returns a value.
        EXPECT_EQ(rig->GetNumPoints(), 0);
        return rig;
    }
};

TEST_F(RigQueries, FindPointComposesSideAndIndices)
{
    RigSystem* rig = MakeRig();
    // Indices are zero-based in the call and one-based in the name: finger, side 1, index 1, sub 2
    // gives l_finger_2_3. Side 0 gives r_, side 1 gives l_, and -1, 2 and 3 give no prefix.
    const struct {
        const wchar_t* base;
        int side, index, sub;
        const wchar_t* expect;
    } cases[] = {{L"finger", 1, 1, 2, L"l_finger_2_3"}, {L"spine", -1, 0, -1, L"spine_1"}, {L"head", 3, -1, -1, L"head"},
                 {L"clavicle", 0, -1, -1, L"r_clavicle"}, {L"head", 2, -1, -1, L"head"}};
    for (const auto& c : cases)
        EXPECT_EQ(rig->FindPoint(c.base, c.side, c.index, c.sub), rig->FindPointByName(c.expect)) << N(c.expect);
    // The loop above would also pass if both lookups returned -1, so this pins down that one
    // composed name really exists.
    EXPECT_GE(rig->FindPoint(L"finger", 1, 1, 2), 0);
    EXPECT_EQ(rig->FindPoint(L"nothing", -1, -1, -1), -1);
    // A sub-index without an index still adds its suffix.
    RigSystem* e = EmptyRig();
    e->AppendPoint(0, L"toe_1", 0, Point3(), 0, -1, -1, -1, -1);
    e->AppendPoint(0, L"toe_1", 0, Point3(1, 0, 0), 0, -1, -1, -1, -1);
    EXPECT_EQ(e->FindPoint(L"toe", -1, -1, 0), 0);  // the first of two equal names
    // Missing values outside the table.
    EXPECT_EQ(e->GetPointKind(-1), -1);
    // A missing point reports all bits set, so a mask test on the result succeeds for any flag;
    // check the index before testing flags.
    EXPECT_EQ(e->GetPointFlags(7), 0xFFFFFFFFu);
    EXPECT_EQ(e->GetPointName(-1), L"");
    EXPECT_TRUE(Near(e->ResolvePointPos(-1), Point3(0, 0, 0)));
}

TEST_F(RigQueries, NamesAndSides)
{
    EXPECT_EQ(MakeIndexedName(L"toe", 0), L"toe_1");
    EXPECT_EQ(MakeIndexedName(L"toe", -1), L"toe");
    // Only one trailing number is removed, so extra_1_2 keeps its _1. A bare trailing underscore
    // goes too, and the side prefix is recognised in either case.
    const struct {
        const wchar_t* name;
        const wchar_t* base;
    } bases[] = {{L"r_tail_3", L"tail"}, {L"extra_1_2", L"extra_1"}, {L"spine_1", L"spine"}, {L"r_hand", L"hand"},
                 {L"fin_bone_2", L"fin_bone"}, {L"tail_", L"tail"}, {L"L_arm_1", L"arm"}};
    for (const auto& b : bases)
        EXPECT_EQ(GetPointBaseName(b.name), b.base) << N(b.name);
    // The side prefix and the number survive the swap. A name whose base is not the one asked for,
    // like r_arm_3 below, comes back unchanged.
    EXPECT_EQ(ReplacePointBaseName(L"r_tail_3", L"tail", L"fin"), L"r_fin_3");
    EXPECT_EQ(ReplacePointBaseName(L"tail", L"tail", L"fin"), L"fin");
    EXPECT_EQ(ReplacePointBaseName(L"r_arm_3", L"tail", L"fin"), L"r_arm_3");
    EXPECT_EQ(GetSideFromName(L"R_hand"), RigSide_Right);
    EXPECT_EQ(GetSideFromName(L"l_foot"), RigSide_Left);
    EXPECT_EQ(GetSideFromName(L"spine_2"), RigSide_Center);
    EXPECT_EQ(GetSideFromName(nullptr), RigSide_Center);
    EXPECT_EQ(StripSidePrefix(L"L_hand"), L"hand");
    EXPECT_EQ(GetRigTypeName(19), L"");
    EXPECT_EQ(GetRigTypeName(-1), L"");
    EXPECT_EQ(GetRigTypeName(9), L"Front Legs");
    EXPECT_EQ(GetRigTypeFromName(L"Insect Legs"), 16);
    EXPECT_EQ(GetRigTypeFromName(L"Ant"), -1);
}

TEST_F(RigQueries, ReferencesBlendsAndCycles)
{
    RigSystem* rig = EmptyRig();
    const int a = rig->AppendPoint(0, L"a", 0, Point3(0, 0, 0), 0, -1, -1, -1, -1);
    const int b = rig->AppendPoint(0, L"b", 0, Point3(0, 0, 4), 0, a, -1, -1, -1);
    const int r = rig->AppendPoint(0, L"r", 0, Point3(9, 9, 9), 0, -1, -1, -1, b);
    // The blend decides the position even though q also has a reference: r resolves to z = 4, yet
    // q is expected at 0 + 0.25 * 4 = 1 on the line from a to b.
    const int q = rig->AppendPoint(0, L"q", RP_BLEND, Point3(), 0.25f, b, -1, -1, r);
    // The parent a is a root, so there is no grandparent to blend from; orphan below lacks even a
    // parent.
    const int lone = rig->AppendPoint(0, L"lone", RP_BLEND, Point3(), 0.5f, a, -1, -1, -1);
    const int orphan = rig->AppendPoint(0, L"orphan", RP_BLEND, Point3(), 0.5f, -1, -1, -1, -1);
    // The stored (9, 9, 9) is ignored while a reference is set; the position comes from b.
    EXPECT_TRUE(Near(rig->GetPointBasePos(r), Point3(0, 0, 4)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(r), Point3(0, 0, 4)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(q), Point3(0, 0, 1)));  // a quarter from grandparent to parent
    EXPECT_TRUE(Near(rig->ResolvePointPos(lone), Point3(0, 0, 0)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(orphan), Point3(0, 0, 0)));
    // Cycles from a damaged file end.
    rig->points[a].reference = r;
    // Now r refers to b and b back to r, with a leading into the loop. The two calls below check
    // no value, only that they return.
    rig->points[b].reference = r;
    rig->ResolvePointPos(r);
    rig->GetPointBasePos(r);
    // The parents loop as well, a to b to a, so an upward walk from q never meets a root to stop
    // at.
    rig->points[a].parent = b;
    EXPECT_FALSE(rig->IsPointInBranchOf(q, a));
    rig->UpdateBranchSelection();
    EXPECT_EQ(rig->IsInSelectedBranch(a), 0);
    // Long chains from a damaged scene neither overflow the stack nor take long.
    RigSystem* deep = EmptyRig();
    const int n = 20000;
    // Odd points blend through their parents and even ones refer forward to the next point, so
    // resolving one leads both ways along the chain. One recursive call per link could go
    // thousands deep, and following two links at each step could grow exponentially.
    for (int k = 0; k < n; ++k)
        deep->AppendPoint(0, L"d", k % 2 ? RP_BLEND : 0, Point3(1, 0, 0), 0.5f, k - 1, -1, -1, k + 1 < n ? k + 1 : -1);
    // The step is odd, so the samples alternate between plain and blended points.
    for (int k = 0; k < n; k += 997)
        EXPECT_TRUE(std::isfinite(deep->ResolvePointPos(k).x));
    deep->UpdatePointSamples();
    deep->UpdateBranchSelection();
    EXPECT_TRUE(Near(rig->GetPointAimDir(-1), Point3(1, 0, 0)));
    EXPECT_TRUE(Near(rig->GetPointAimDir(orphan), Point3(1, 0, 0)));
}

TEST_F(RigQueries, CurveSegments)
{
    RigSystem* rig = EmptyRig();
    const int a = rig->AppendPoint(0, L"a", 0, Point3(0, 0, 0), 0, -1, -1, -1, -1);
    const int b = rig->AppendPoint(0, L"b", RP_CURVE, Point3(0, 0, 1), 0, a, -1, -1, -1);
    Point3 p0, p1, p2, p3;
    // No neighbour on either side: not curved, the blend falls back to the straight line.
    EXPECT_FALSE(rig->GetSegmentBezier(b, p0, p1, p2, p3, 1.0f));
    const int c = rig->AppendPoint(0, L"c", RP_CURVE, Point3(1, 0, 2), 0, b, -1, -1, -1);
    // This gives the segment from a to b a neighbour beyond its end, which is enough to make it
    // curved.
    rig->points[b].child = c;
    // The last argument scales all the control points, so b at z = 1 comes out as p3 at z = 2.
    EXPECT_TRUE(rig->GetSegmentBezier(b, p0, p1, p2, p3, 2.0f));
    EXPECT_TRUE(Near(p0, Point3(0, 0, 0)));
    EXPECT_TRUE(Near(p3, Point3(0, 0, 2)));
    // The handle before b runs parallel to the line from c to a. Here a - c is (-1, 0, -2), so p2
    // is (-0.165, 0, 0.67) before scaling and (-0.33, 0, 1.34) after.
    EXPECT_TRUE(Near(p2, (Point3(0, 0, 1) + (Point3(0, 0, 0) - Point3(1, 0, 2)) * 0.165f) * 2.0f));
    const int m = rig->AppendPoint(0, L"m", RP_BLEND, Point3(), 0.5f, c, -1, -1, -1);
    Point3 q0, q1, q2, q3;
    // The checks below read q0 to q3, so the test must stop if there is no curve. Point c has no
    // child; the neighbour before b suffices.
    ASSERT_TRUE(rig->GetSegmentBezier(c, q0, q1, q2, q3, 1.0f));
    EXPECT_TRUE(Near(rig->ResolvePointPos(m), RigSystem::BezierPoint(q0, q1, q2, q3, 0.5f)));
    // The 17 display samples (the weights the first rig filled in) lie on the curve at t = k / 16.
    for (int k = 0; k <= 16; ++k)
        EXPECT_TRUE(Near(RigSystem::BezierSample(q0, q1, q2, q3, k),
                         RigSystem::BezierPoint(q0, q1, q2, q3, static_cast<float>(k) / 16.0f)))
            << k;
    rig->UpdatePointSamples();
    // A curved point keeps samples for k = 0 to 16. Point m lies on a curve but is not a curve
    // point itself, so it keeps one.
    EXPECT_EQ(rig->points[c].samples.size(), 17u);
    EXPECT_EQ(rig->points[m].samples.size(), 1u);
}

TEST_F(RigQueries, AimUpMatrix)
{
    const Point3 from(1, 2, 3), to(1, 2, 13), up(0, 1, 0);
    // The last two arguments pick the rows that receive the aim and up directions. The aim (0, 0,
    // 10) is normalised into row 2, and row 3 holds the origin.
    const Matrix3 m = BuildAimUpMatrix(from, to, up, 2, 1);
    EXPECT_TRUE(Near(m.GetRow(2), Point3(0, 0, 1)));
    EXPECT_TRUE(Near(m.GetRow(1), Point3(0, 1, 0)));
    EXPECT_TRUE(Near(m.GetRow(3), from));
    const Matrix3 x = BuildAimUpMatrix(from, Point3(5, 2, 3), Point3(0, 0, 1), 0, 1);
    EXPECT_TRUE(Near(x.GetRow(0), Point3(1, 0, 0)));
    EXPECT_TRUE(Near(x.GetRow(1), Point3(0, 0, 1)));
    // Axis 3 is outside 0 to 2, so rows 0 and 2 stay zero while the position is still written.
    const Matrix3 z = BuildAimUpMatrix(from, to, up, 3, 0);
    EXPECT_TRUE(Near(z.GetRow(0), Point3(0, 0, 0)));
    EXPECT_TRUE(Near(z.GetRow(2), Point3(0, 0, 0)));
    EXPECT_TRUE(Near(z.GetRow(3), from));
}

TEST_F(RigQueries, AddersAndChains)
{
    RigSystem* rig = EmptyRig();
    int r = -1, l = -1;
    const Matrix3 F(1);
    // Both sides get the same local offset, each through its own frame; the left frame negates x,
    // turning -0.1 into 0.1. The side is added to the flags 0x804 as 1 for right and 2 for left.
    rig->AddSidedPoint(5, L"thigh", -1, Point3(-0.1f, 0.2f, 0.3f), RigSide_Both, -1, -1, F,
                       F * ScaleMatrix(Point3(-1, 1, 1)), false, &r, &l, 0x804, 0);
    EXPECT_EQ(rig->GetPointName(r), L"r_thigh");
    EXPECT_EQ(rig->GetPointName(l), L"l_thigh");
    EXPECT_EQ(rig->GetPointFlags(r), 0x805u);
    EXPECT_EQ(rig->GetPointFlags(l), 0x806u);
    EXPECT_EQ(rig->GetPointMirror(r), l);
    EXPECT_TRUE(Near(rig->ResolvePointPos(l), Point3(0.1f, 0.2f, 0.3f)));
    int one = -1;
    rig->AddSidedPoint(4, L"finger_2", 0, Point3(), RigSide_Right, r, -1, F, F, false, &one, &l, 0, 0);
    EXPECT_EQ(rig->GetPointName(one), L"r_finger_2_1");
    EXPECT_EQ(rig->GetPointChild(r), one);
    int second = -1;
    rig->AddSidedPoint(4, L"x", -1, Point3(), RigSide_Right, r, -1, F, F, false, &second, &l, 0, 0);
    EXPECT_EQ(rig->GetPointChild(r), one);  // the first child stays the aim child
    // An unknown side must overwrite the output with -1, so the caller does not go on with the
    // index from the previous call.
    rig->AddSidedPoint(4, L"bad", -1, Point3(), 7, r, -1, F, F, false, &second, &l, 0, 0);
    EXPECT_EQ(second, -1);

    // A digit of 3 bones with curl -0.2.
    RigSystem* d = EmptyRig();
    d->AddDigitChain(4, L"finger", 0, 3, -0.2f, RigSide_Center, -1, -1, F, F, false, nullptr, nullptr, false);
    // Three bones need four joints. With t = j / 3, x is -t and z is curl * t * t, so joint 2 lies
    // at z = -0.2 * 4 / 9 = -0.0889.
    const Point3 joints[4] = {{0, 0, 0}, {-1.0f / 3, 0, -0.0222f}, {-2.0f / 3, 0, -0.0889f}, {-1, 0, -0.2f}};
    for (int j = 0; j < 4; ++j)
        EXPECT_TRUE(Near(d->ResolvePointPos(Pt(d, L"finger_1_" + std::to_wstring(j + 1))), joints[j])) << j;

    // Twist points of 3 bones.
    RigSystem* t = EmptyRig();
    const int s = t->AppendPoint(3, L"r_upper_arm", 1, Point3(0, 0, 0), 0, -1, -1, -1, -1);
    t->points[s].controlName = L"r_arm_ctrl";
    const int e = t->AppendPoint(3, L"r_forearm", 1, Point3(3, 0, 0), 0, s, -1, -1, -1);
    // Only the end point e is passed; the start is its parent s, which also supplies the control
    // name. Three bones give four points with blends 0, 1/3, 2/3 and 1, landing at x = 0, 1, 2 and
    // 3.
    t->AddTwistPoints(3, L"upper_arm_twist", 3, RigSide_Right, e, -1, F, F);
    for (int j = 0; j < 4; ++j) {
        const int k = Pt(t, L"r_upper_arm_twist_" + std::to_wstring(j + 1));
        EXPECT_NEAR(t->GetPointBlend(k), j / 3.0f, 1e-6f);
        EXPECT_EQ(t->GetPointFlags(k), 0x811u);
        EXPECT_EQ(t->points[k].controlName, L"r_arm_ctrl");
        EXPECT_NEAR(t->ResolvePointPos(k).x, j, 1e-5f);
    }

    // Chain bone points over 4 controls with 6 bones.
    RigSystem* c = EmptyRig();
    std::vector<int> ctrl, none(4, -1);
    for (int k = 0; k < 4; ++k) {
        ctrl.push_back(c->AppendPoint(7, L"c" + std::to_wstring(k), 0, Point3(0, 0, static_cast<float>(k)), 0,
                                      k ? ctrl.back() : -1, -1, -1, -1));
        c->points[ctrl.back()].controlName = L"ctrl" + std::to_wstring(k);
    }
    c->AddChainBonePoints(7, L"tail_bone", 4, 6, RigSide_Center, ctrl, none, F, F, L"tail");
    // Six bones give seven points over the three spans between controls, so point j lies at j * 3
    // / 6. Point 3 is at 1.5: parent control 2, blend 0.5. A point exactly on a control takes it
    // as parent with blend 1.
    const int parents[7] = {0, 1, 1, 2, 2, 3, 3};
    const float blends[7] = {1, 0.5f, 1, 0.5f, 1, 0.5f, 1};
    for (int j = 0; j < 7; ++j) {
        const int k = Pt(c, L"tail_bone_" + std::to_wstring(j + 1));
        EXPECT_EQ(c->GetPointParent(k), ctrl[parents[j]]);
        EXPECT_FLOAT_EQ(c->GetPointBlend(k), blends[j]);
        EXPECT_EQ(c->points[k].boneName, L"tail_" + std::to_wstring(j + 1));
        // The control is the one at the start of the span, one before the parent. Point 0 has no
        // such control and is skipped.
        if (j > 0)
            EXPECT_EQ(c->points[k].controlName, L"ctrl" + std::to_wstring(parents[j] - 1));
    }
}

TEST_F(RigQueries, FittingSpreadsAtEqualArcLength)
{
    RigSystem* rig = EmptyRig();
    std::vector<int> idx;
    for (int k = 0; k < 5; ++k)
        idx.push_back(rig->AppendPoint(0, L"p" + std::to_wstring(k), 0, Point3(), 0, -1, -1, -1, -1));
    const std::vector<Point3> prev{Point3(0, 0, 0), Point3(0, 0, 1), Point3(0, 0, 2)};
    // The old chain is 2 long and four gaps must fill it, so the points end up 0.5 apart. The
    // bulge leaves this three-point chain straight.
    rig->FitChainPoints(prev, idx, false, 0.075f);
    for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(Near(rig->ResolvePointPos(idx[k]), Point3(0, 0, 0.5f * k))) << k;
    // Two previous points, not straight: an arc that rises by bulge x length at its middle.
    rig->FitChainPoints({Point3(0, 0, 0), Point3(0, 2, 0)}, {idx[0], idx[1], idx[2]}, false, 0.1f);
    EXPECT_TRUE(Near(rig->ResolvePointPos(idx[1]), Point3(0, 1, 0.2f)));
    // A left chain fitted from the right one, mirrored.
    RigSystem* m = MakeRig();
    m->SetType(RigType_Tail);
    m->pblock->SetValue(rig_tails, 0, 2);
    // The tip is copied before the control count changes, because the refit moves it from point 4
    // to point 6 and the old name then means another joint.
    const Point3 rTip = m->ResolvePointPos(Pt(m, L"r_tail_4"));
    m->pblock->SetValue(rig_tail_controls, 0, 5);
    EXPECT_TRUE(Near(m->ResolvePointPos(Pt(m, L"r_tail_6")), rTip, 1e-3f));
    EXPECT_TRUE(Near(m->ResolvePointPos(Pt(m, L"l_tail_6")), Point3(-rTip.x, rTip.y, rTip.z), 1e-3f));
}

}  // namespace
