// The mirror morph modifier: registry entry and block, the mirror table (pairing, points on the plane, tie rules,
// already paired points, agreement with the all-pairs search), the three mirror types, partners past the object's
// point count, what rebuilds the table, animated main models, undo, cloning and scene files.
#include "morph_fixture.h"
#include "time_lift.h"

#include "registry.h"

#include <orvane/mesh.h>

#include <random>

using namespace morphtest;

namespace {

// Symmetric along X: 0/1 and 3/4 pair exactly, 7/8 within the tolerance; 2 and 5 lie on the plane; 6 is alone.
const std::vector<Point3> kMain = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},     {2, 1, 1},        {-2, 1, 1},
                                   {0.003f, 2, 0}, {3, 0, 0}, {-0.5f, 3, 0}, {0.5f, 3.002f, 0}};
const std::vector<int> kTable = {1, -2, -3, 4, -2, -3, -1, 8, -2};
// The main model with points 0, 2 and 4 edited.
const std::vector<Point3> kTarget = {{1.2f, 0.1f, 0}, {-1, 0, 0}, {0.1f, 1, 0},     {2, 1, 1},        {-2.5f, 1, 1},
                                     {0.003f, 2, 0},  {3, 0, 0},  {-0.5f, 3, 0}, {0.5f, 3.002f, 0}};

// The pairing as plainly stated: every point against every other, in order.
std::vector<int> AllPairsTable(const std::vector<Point3>& pts, int a, float tol)
{
    const int n = static_cast<int>(pts.size());
    std::vector<int> t(pts.size(), -1);
    auto mirror = [a](Point3 p) {
        p[a] = -p[a];
        return p;
    };
    for (int i = 0; i < n; ++i) {
        if (t[i] == -2)
            continue;
        int best = -1;
        float bestDist = tol;
        for (int j = 0; j < n; ++j) {
            if (j == i || t[j] >= 0 || t[j] == -2)
                continue;
            const float d = Length(mirror(pts[j]) - pts[i]);
            if (a == 0 ? d <= bestDist : d <= tol) {
                best = j;
                bestDist = d;
                if (a != 0)
                    break;
            }
        }
        if (best >= 0) {
            t[i] = best;
            t[best] = -2;
        } else if (std::fabs(pts[i][a]) <= tol) {
            t[i] = -3;
        }
    }
    return t;
}

// Every primary's partner is marked a partner, and every partner belongs to exactly one primary.
::testing::AssertionResult Consistent(const std::vector<int>& t)
{
    std::vector<int> claims(t.size(), 0);
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] >= 0) {
            if (t[i] >= static_cast<int>(t.size()) || t[static_cast<size_t>(t[i])] != -2)
                return ::testing::AssertionFailure() << "partner of " << i << " is not marked";
            ++claims[static_cast<size_t>(t[i])];
        }
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i] == -2 && claims[i] != 1)
            return ::testing::AssertionFailure() << "point " << i << " claimed " << claims[i] << " times";
    return ::testing::AssertionSuccess();
}

class MirrorMorphTest : public Fixture {
protected:
    // A target node (kTarget unless given) with a mirror morph whose main model is a new node of kMain (unless
    // withMain is false).
    MirrorMorphMod* Make(INode** target, INode** mainNode = nullptr, bool withMain = true,
                         const std::vector<Point3>& targetPts = kTarget)
    {
        *target = MakeMeshNode(targetPts, L"Target");
        auto* mod = new MirrorMorphMod(FALSE);
        AddModifier(*target, mod);
        if (withMain) {
            INode* m = MakeMeshNode(kMain, L"Main");
            mod->pblock->SetValue(mm_main_model, 0, m);
            if (mainNode)
                *mainNode = m;
        }
        return mod;
    }
};

}  // namespace

TEST_F(MirrorMorphTest, RegistryEntry48MakesTheModifierWithItsBlock)
{
    ClassDesc* cd = Veltrik::RegistryDescGetter(48)();
    ASSERT_EQ(cd, GetMirrorMorphDesc());
    EXPECT_FALSE(Veltrik::IsPlaceholderDesc(cd));
    EXPECT_EQ(std::wstring(cd->ClassName()), L"Mirror Morph");
    EXPECT_EQ(std::wstring(cd->InternalName()), L"MirrorMorph");
    auto* mod = dynamic_cast<MirrorMorphMod*>(cd->Create(FALSE));
    ASSERT_NE(mod, nullptr);
    INode* target = MakeMeshNode(kTarget);
    AddModifier(target, mod);
    EXPECT_EQ(mod->ClassID(), Class_ID(0x45596D58, 0x1E847B01));
    EXPECT_EQ(mod->SuperClassID(), OSM_CLASS_ID);
    EXPECT_EQ(std::wstring(mod->GetObjectName()), L"Mirror Morph");
    EXPECT_EQ(mod->NumRefs(), 2);
    EXPECT_EQ(mod->SubAnimName(0), L"Parameters");
    EXPECT_EQ(mod->pblock->GetInt(mm_axis), 0);
    EXPECT_FLOAT_EQ(mod->pblock->GetFloat(mm_tolerance), 0.005f);
    EXPECT_EQ(mod->pblock->GetInt(mm_mirror_type), 2);
    // A new modifier: empty table, not dirty, valid for ever; no main model: the object passes unchanged.
    EXPECT_TRUE(mod->mirrorTable.empty());
    EXPECT_FALSE(mod->tableDirty);
    EXPECT_EQ(mod->tableValid, FOREVER);
    EXPECT_TRUE(Near(Points(target), kTarget));
    EXPECT_TRUE(mod->mirrorTable.empty());

    // The main model parameter is the modifier's reference 1.
    INode* m = MakeMeshNode(kMain);
    mod->pblock->SetValue(mm_main_model, 0, m);
    EXPECT_EQ(mod->mainModel, m);
    EXPECT_EQ(mod->GetReference(1), m);
    EXPECT_EQ(mod->pblock->GetINode(mm_main_model), m);
    EXPECT_TRUE(mod->tableDirty);
}

TEST_F(MirrorMorphTest, PairsASymmetricModelAndAppliesEachMirrorType)
{
    struct Case {
        int type;
        std::vector<Point3> expected;
    } cases[] = {
        // "+ to -": the positive side drives; points on the plane stay.
        {0, {{1.2f, 0.1f, 0}, {-1.2f, 0.1f, 0}, {0.1f, 1, 0}, {2, 1, 1}, {-2, 1, 1}, {0.003f, 2, 0}, {3, 0, 0},
             {-0.5f, 3.002f, 0}, {0.5f, 3.002f, 0}}},
        // "- to +".
        {1, {{1, 0, 0}, {-1, 0, 0}, {0.1f, 1, 0}, {2.5f, 1, 1}, {-2.5f, 1, 1}, {0.003f, 2, 0}, {3, 0, 0},
             {-0.5f, 3, 0}, {0.5f, 3, 0}}},
        // "Flip": pairs swap, points on the plane are reflected in place, point 6 stays.
        {2, {{1, 0, 0}, {-1.2f, 0.1f, 0}, {-0.1f, 1, 0}, {2.5f, 1, 1}, {-2, 1, 1}, {-0.003f, 2, 0}, {3, 0, 0},
             {-0.5f, 3.002f, 0}, {0.5f, 3, 0}}},
    };
    for (const Case& c : cases) {
        OrvaneSDK::ResetScene();
        INode* target = nullptr;
        MirrorMorphMod* mod = Make(&target);
        mod->pblock->SetValue(mm_mirror_type, 0, c.type);
        EXPECT_TRUE(Near(Points(target), c.expected)) << "type " << c.type;
        EXPECT_EQ(mod->mirrorTable, kTable);
        EXPECT_FALSE(mod->tableDirty);
    }

    // Values outside the listed kinds are stored as given: a mirror type outside 0..2 changes no point; an axis
    // outside 0..2 leaves every entry -1, and then no mirror type changes a point.
    for (int type : {3, -1}) {
        OrvaneSDK::ResetScene();
        INode* target = nullptr;
        MirrorMorphMod* mod = Make(&target);
        mod->pblock->SetValue(mm_mirror_type, 0, type);
        EXPECT_EQ(mod->pblock->GetInt(mm_mirror_type), type);
        EXPECT_TRUE(Near(Points(target), kTarget)) << "type " << type;
        EXPECT_EQ(mod->mirrorTable, kTable);
    }
    for (int axis : {3, -1}) {
        OrvaneSDK::ResetScene();
        INode* target = nullptr;
        MirrorMorphMod* mod = Make(&target);
        mod->pblock->SetValue(mm_axis, 0, axis);
        EXPECT_EQ(mod->pblock->GetInt(mm_axis), axis);
        for (int type = 0; type < 3; ++type) {
            mod->pblock->SetValue(mm_mirror_type, 0, type);
            EXPECT_TRUE(Near(Points(target), kTarget)) << "axis " << axis << " type " << type;
            EXPECT_EQ(mod->mirrorTable, std::vector<int>(kTarget.size(), -1)) << "axis " << axis;
        }
    }
}

TEST_F(MirrorMorphTest, FlipTwiceGivesTheShapeBack)
{
    INode* target = nullptr;
    Make(&target);
    auto* second = new MirrorMorphMod(FALSE);
    second->pblock->SetValue(mm_main_model, 0, core()->GetINodeByName(L"Main"));
    AddModifier(target, second);
    EXPECT_TRUE(Near(Points(target), kTarget));
}

TEST_F(MirrorMorphTest, TieRulesAlongEachAxis)
{
    std::vector<int> t;
    // X: the nearest within the tolerance, the later one of equal distances.
    Veltrik::BuildMirrorTable({{1, 0, 0}, {-1.002f, 0, 0}, {-1.001f, 0, 0}, {-1.003f, 0, 0}}, 0, 0.005f, t);
    EXPECT_EQ(t, (std::vector<int>{2, -1, -2, -1}));
    Veltrik::BuildMirrorTable({{1, 0, 0}, {-1, 0.001f, 0}, {-1, -0.001f, 0}}, 0, 0.005f, t);
    EXPECT_EQ(t, (std::vector<int>{2, -1, -2}));
    // Y and Z: the first one in point order, even when a later one is nearer.
    Veltrik::BuildMirrorTable({{0, 1, 0}, {0.004f, -1, 0}, {0, -1, 0}}, 1, 0.005f, t);
    EXPECT_EQ(t, (std::vector<int>{1, -2, -1}));
    Veltrik::BuildMirrorTable({{0, 0, 1}, {0, 0.004f, -1}, {0, 0, -1}, {5, 5, 0.001f}}, 2, 0.005f, t);
    EXPECT_EQ(t, (std::vector<int>{1, -2, -1, -3}));
    // Beyond the tolerance nothing pairs; other axes and a tolerance that is not a number pair nothing.
    Veltrik::BuildMirrorTable({{1, 0, 0}, {-1.01f, 0, 0}}, 0, 0.005f, t);
    EXPECT_EQ(t, (std::vector<int>{-1, -1}));
    Veltrik::BuildMirrorTable({{1, 0, 0}, {-1, 0, 0}}, 3, 0.005f, t);
    EXPECT_EQ(t, (std::vector<int>{-1, -1}));
    Veltrik::BuildMirrorTable({{1, 0, 0}, {-1, 0, 0}}, 0, std::nanf(""), t);
    EXPECT_EQ(t, (std::vector<int>{-1, -1}));
    // A tolerance of 0 pairs exact mirrors only.
    Veltrik::BuildMirrorTable({{1, 2, 3}, {-1, 2, 3}, {0, 1, 1}}, 0, 0.0f, t);
    EXPECT_EQ(t, (std::vector<int>{1, -2, -3}));
}

TEST_F(MirrorMorphTest, APointAlreadyPairedIsNeverClaimedAgain)
{
    // Coincident seam points: 1 and 2 lie on top of each other, as do 3 and 4 on the plane.
    const std::vector<Point3> seam = {{1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}, {0, 2, 0}, {0, 2, 0}};
    for (int a = 0; a < 3; ++a) {
        std::vector<Point3> pts = seam;
        for (Point3& p : pts)
            std::swap(p[0], p[a]);
        std::vector<int> t;
        Veltrik::BuildMirrorTable(pts, a, 0.005f, t);
        EXPECT_TRUE(Consistent(t)) << "axis " << a;
        EXPECT_EQ(t[0], a == 0 ? 2 : 1) << "axis " << a;
        EXPECT_EQ(t[3], 4) << "axis " << a;  // the two plane points pair with each other
    }
}

TEST_F(MirrorMorphTest, NearbySearchGivesTheSameTableAsTheAllPairsSearch)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
    std::uniform_real_distribution<float> jitter(-0.004f, 0.004f);
    for (int round = 0; round < 6; ++round) {
        const int a = round % 3;
        const float tol = round < 3 ? 0.005f : 0.5f;
        std::vector<Point3> pts;
        for (int k = 0; k < 300; ++k) {
            Point3 p(coord(rng), coord(rng), coord(rng));
            pts.push_back(p);
            Point3 q = p;
            q[a] = -q[a];
            q += Point3(jitter(rng), jitter(rng), jitter(rng));
            pts.push_back(q);
            if (k % 10 == 0)
                pts.push_back(q);  // a seam duplicate
            if (k % 17 == 0) {
                Point3 on = p;
                on[a] = jitter(rng);
                pts.push_back(on);
            }
        }
        std::shuffle(pts.begin(), pts.end(), rng);
        pts.push_back(Point3(std::nanf(""), 0, 0));
        pts.push_back(Point3(0, 1e30f, 0));
        std::vector<int> t;
        Veltrik::BuildMirrorTable(pts, a, tol, t);
        EXPECT_EQ(t, AllPairsTable(pts, a, tol)) << "round " << round;
        EXPECT_TRUE(Consistent(t)) << "round " << round;
    }
}

TEST_F(MirrorMorphTest, PartnersPastTheObjectsPointCountAreSkipped)
{
    // The main model pairs 0 with 3 and 1 with 2; the target has 3 points only.
    INode* target = MakeMeshNode({{1, 5, 0}, {2, 0, 0}, {-2.5f, 0, 0}}, L"Short");
    auto* mod = new MirrorMorphMod(FALSE);
    AddModifier(target, mod);
    mod->pblock->SetValue(mm_main_model, 0, MakeMeshNode({{1, 0, 0}, {2, 0, 0}, {-2, 0, 0}, {-1, 0, 0}}));
    for (int type = 0; type < 3; ++type) {
        mod->pblock->SetValue(mm_mirror_type, 0, type);
        const std::vector<Point3> pts = Points(target);
        EXPECT_EQ(mod->mirrorTable, (std::vector<int>{3, 2, -2, -2}));
        ASSERT_EQ(pts.size(), 3u);
        EXPECT_TRUE(Near(pts[0], Point3(1, 5, 0))) << "type " << type;
    }
    EXPECT_TRUE(Near(Points(target)[1], Point3(2.5f, 0, 0)));  // the pair that fits still flips
}

TEST_F(MirrorMorphTest, WhatRebuildsTheTable)
{
    INode* target = nullptr;
    INode* mainNode = nullptr;
    MirrorMorphMod* mod = Make(&target, &mainNode);
    Points(target);
    ASSERT_FALSE(mod->tableDirty);

    mod->pblock->SetValue(mm_mirror_type, 0, 0);
    EXPECT_FALSE(mod->tableDirty);
    Matrix3 tm(1);
    tm.SetTrans(Point3(50, 0, 0));
    mainNode->SetNodeTM(0, tm);  // moving the node is no change of its geometry
    EXPECT_FALSE(mod->tableDirty);

    mod->pblock->SetValue(mm_axis, 0, 1);
    EXPECT_TRUE(mod->tableDirty);
    Points(target);
    EXPECT_FALSE(mod->tableDirty);
    // Across Y nothing pairs; the points with y = 0 lie on the plane.
    EXPECT_EQ(mod->mirrorTable, (std::vector<int>{-3, -3, -1, -1, -1, -1, -3, -1, -1}));
    mod->pblock->SetValue(mm_axis, 0, 0);
    Points(target);
    EXPECT_EQ(mod->mirrorTable, kTable);

    mod->pblock->SetValue(mm_tolerance, 0, 0.001f);
    EXPECT_TRUE(mod->tableDirty);
    Points(target);
    EXPECT_EQ(mod->mirrorTable, (std::vector<int>{1, -2, -3, 4, -2, -1, -1, -1, -1}));

    // Editing the main model's geometry.
    ASSERT_TRUE(OrvaneSDK::SetPolyVertex(Base(mainNode), 8, Point3(0.5f, 3, 0)));
    EXPECT_TRUE(mod->tableDirty);
    Points(target);
    EXPECT_EQ(mod->mirrorTable, (std::vector<int>{1, -2, -3, 4, -2, -1, -1, 8, -2}));

    // Removing the main model marks the table, which then stays as it was.
    core()->DeleteNode(mainNode, FALSE);
    EXPECT_EQ(mod->mainModel, nullptr);
    EXPECT_TRUE(mod->tableDirty);
    Points(target);
    EXPECT_EQ(mod->mirrorTable, (std::vector<int>{1, -2, -3, 4, -2, -1, -1, 8, -2}));
}

TEST_F(MirrorMorphTest, AnAnimatedMainModelRebuildsWhenTheTimeLeavesItsSpan)
{
    INode* target = nullptr;
    INode* mainNode = nullptr;
    MirrorMorphMod* mod = Make(&target, &mainNode);
    AddModifier(mainNode, new TimeLift);
    Points(target, 0);
    EXPECT_EQ(mod->tableValid, Interval(0, 0));
    EXPECT_EQ(target->EvalWorldState(0).obj->ChannelValidity(0, GEOM_CHAN_NUM), Interval(0, 0));
    Points(target, 160);
    EXPECT_EQ(mod->tableValid, Interval(160, 160));
    EXPECT_EQ(mod->mirrorTable, kTable);  // rising along Z keeps the pairing across X
}

TEST_F(MirrorMorphTest, UndoOfEveryEdit)
{
    INode* target = nullptr;
    MirrorMorphMod* mod = Make(&target, nullptr, false);
    INode* mainNode = MakeMeshNode(kMain, L"Main");
    struct Step {
        const char* what;
        std::function<void()> edit;
    } steps[] = {
        {"pick", [&] { mod->pblock->SetValue(mm_main_model, 0, mainNode); }},
        {"axis", [&] { mod->pblock->SetValue(mm_axis, 0, 2); }},
        {"tolerance", [&] { mod->pblock->SetValue(mm_tolerance, 0, 2.0f); }},
        {"type", [&] { mod->pblock->SetValue(mm_mirror_type, 0, 0); }},
    };
    std::vector<std::vector<Point3>> shapes{Points(target)};
    for (const Step& s : steps) {
        theHold.Begin();
        s.edit();
        theHold.Accept(L"Parameter Change");
        shapes.push_back(Points(target));
    }
    for (int k = 3; k >= 1; --k) {
        ASSERT_TRUE(theHold.Undo()) << steps[k].what;
        EXPECT_TRUE(Near(Points(target), shapes[static_cast<size_t>(k)])) << "undo " << steps[k].what;
    }
    EXPECT_EQ(mod->pblock->GetInt(mm_axis), 0);
    EXPECT_FLOAT_EQ(mod->pblock->GetFloat(mm_tolerance), 0.005f);
    EXPECT_EQ(mod->pblock->GetInt(mm_mirror_type), 2);
    // Undoing the pick takes the main model away; like a removed main model it leaves the last table in use.
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(mod->mainModel, nullptr);
    EXPECT_TRUE(Near(Points(target), shapes[1]));
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(theHold.Redo()) << steps[k].what;
        EXPECT_TRUE(Near(Points(target), shapes[static_cast<size_t>(k) + 1])) << "redo " << steps[k].what;
    }
}

TEST_F(MirrorMorphTest, CloneAndSceneFileRebuildTheTable)
{
    INode* target = nullptr;
    INode* mainNode = nullptr;
    MirrorMorphMod* mod = Make(&target, &mainNode);
    mod->pblock->SetValue(mm_mirror_type, 0, 0);
    const std::vector<Point3> before = Points(target);

    DefaultRemapDir remap;
    auto* copy = static_cast<MirrorMorphMod*>(remap.CloneRef(mod));
    remap.Backpatch();
    EXPECT_EQ(copy->mainModel, mainNode);
    EXPECT_NE(copy->pblock, mod->pblock);
    EXPECT_TRUE(copy->tableDirty);
    INode* other = MakeMeshNode(kTarget);
    AddModifier(other, copy);
    EXPECT_TRUE(Near(Points(other), before));

    std::vector<std::uint8_t> first, second;
    ASSERT_TRUE(RoundTrip(&first, &second));
    EXPECT_EQ(first, second);
    INode* back = core()->GetINodeByName(L"Target");
    ASSERT_NE(back, nullptr);
    auto* loaded = dynamic_cast<MirrorMorphMod*>(dynamic_cast<IDerivedObject*>(back->GetObjectRef())->GetModifier(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->mainModel, core()->GetINodeByName(L"Main"));
    EXPECT_TRUE(loaded->tableDirty);
    EXPECT_TRUE(loaded->mirrorTable.empty());
    EXPECT_TRUE(Near(Points(back), before));
    EXPECT_EQ(loaded->mirrorTable, kTable);
    EXPECT_EQ(loaded->pblock->GetInt(mm_mirror_type), 0);
}
