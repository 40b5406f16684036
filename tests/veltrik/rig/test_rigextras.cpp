// Extras: naming and reserved names, sides, tree order, the extras layout, their undo, and the bounds on
// counts and parent links that come from scripts.
#include "rigsystem_fixture.h"

#include "matrix_checks.h"
#include "nodehelpers.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

using namespace rigsys;

namespace {

class RigExtras : public Fixture {};

TEST_F(RigExtras, AutomaticNamesAndReservedNames)
{
    RigSystem* rig = MakeRig();
    for (int k = 0; k < 3; ++k)
        rig->AddExtra(L"", L"", -1, 1, 2, false);
    EXPECT_EQ(rig->GetExtraName(0), L"extra_1");
    EXPECT_EQ(rig->GetExtraName(2), L"extra_3");
    rig->RemoveExtra(0);
    rig->AddExtra(L"", L"", -1, 1, 2, false);
    EXPECT_EQ(rig->GetExtraName(0), L"extra_1");
    rig->AddExtra(L"EXTRA_1", L"", -1, 1, 2, false);
    EXPECT_EQ(rig->GetNumExtras(), 4);
    EXPECT_EQ(rig->GetExtraName(3), L"extra_4");
    rig->AddExtra(L"tail", L"", -1, 1, 2, false);
    EXPECT_EQ(rig->GetExtraName(4), L"tail");
    for (const wchar_t* n : {L"tail", L"Tail_2", L"ikfk_leg_1_1", L"uipanel", L"Tail_01_3"})
        EXPECT_TRUE(RigSystem::IsReservedName(n)) << N(n);
    for (const wchar_t* n : {L"tail2", L"tails", L"my_tail"})
        EXPECT_FALSE(RigSystem::IsReservedName(n)) << N(n);
    EXPECT_FALSE(rig->SetExtraName(0, L"Tail_2"));
    EXPECT_FALSE(rig->SetExtraName(0, L"EXTRA_2"));
    EXPECT_TRUE(rig->SetExtraName(0, L"extra_1"));
    EXPECT_FALSE(rig->SetExtraName(9, L"x"));
    EXPECT_EQ(rig->GetExtraName(9), L"");
    EXPECT_EQ(rig->GetExtraSide(9), -1);
}

TEST_F(RigExtras, SidesFromParents)
{
    RigSystem* rig = MakeRig();
    rig->AddExtra(L"a", L"L_hand", -1, 1, 2, false);
    EXPECT_EQ(rig->GetExtraSide(0), RigSide_Left);
    rig->AddExtra(L"b", L"", -1, 1, 2, false);
    EXPECT_EQ(rig->GetExtraSide(1), RigSide_Center);
    EXPECT_EQ(rig->GetExtraParent(1), L"pelvis");
    rig->AddExtra(L"c", L"r_hand", -1, 1, 2, false);
    rig->AddExtra(L"d", L"c_2", -1, 1, 2, false);
    rig->AddExtra(L"e", L"r_hand", RigSide_Both, 1, 2, false);
    EXPECT_TRUE(rig->SetExtraParent(2, L"spine_2"));  // c: Right -> Center, with its child d
    EXPECT_EQ(rig->GetExtraSide(2), RigSide_Center);
    EXPECT_EQ(rig->GetExtraSide(3), RigSide_Center);
    EXPECT_TRUE(rig->SetExtraParent(4, L"l_foot"));  // Both stays Both
    EXPECT_EQ(rig->GetExtraSide(4), RigSide_Both);
    EXPECT_TRUE(rig->SetExtraParent(2, L"r_hand"));
    EXPECT_TRUE(rig->SetExtraSide(2, RigSide_Right));
    EXPECT_TRUE(rig->SetExtraParent(2, L"l_foot"));  // Right -> Left
    EXPECT_EQ(rig->GetExtraSide(2), RigSide_Left);
    EXPECT_EQ(rig->GetExtraSide(3), RigSide_Left);
    EXPECT_FALSE(rig->SetExtraParent(2, L"l_foot"));
}

TEST_F(RigExtras, TreeOrderAndSelectedExtra)
{
    RigSystem* rig = MakeRig();
    rig->AddExtra(L"b", L"spine_1", -1, 1, 2, false);
    rig->AddExtra(L"a", L"spine_1", -1, 1, 2, false);
    rig->AddExtra(L"c", L"a_2", -1, 1, 2, false);
    EXPECT_EQ(rig->GetExtraName(0), L"a");
    EXPECT_EQ(rig->GetExtraName(1), L"c");
    EXPECT_EQ(rig->GetExtraName(2), L"b");
    EXPECT_EQ(rig->extras[1].depth, 1);
    EXPECT_EQ(rig->extras[2].depth, 0);
    EXPECT_EQ(rig->GetParamInt(rig_selected_component), 1001);  // c, the last added
    rig->AddExtra(L"extra_10", L"spine_1", -1, 1, 2, false);
    rig->AddExtra(L"extra_2", L"spine_1", -1, 1, 2, false);
    EXPECT_EQ(rig->GetExtraName(3), L"extra_10");
    EXPECT_EQ(rig->GetExtraName(4), L"extra_2");
    // Removing the selected last extra selects the one before it.
    EXPECT_EQ(rig->GetParamInt(rig_selected_component), 1004);
    rig->RemoveExtra(4);
    EXPECT_EQ(rig->GetParamInt(rig_selected_component), 1003);
    EXPECT_FALSE(rig->RemoveExtra(4));
}

TEST_F(RigExtras, ParentLoopsAreRefusedAndBounded)
{
    RigSystem* rig = MakeRig();
    rig->AddExtra(L"a", L"spine_1", -1, 1, 2, false);
    rig->AddExtra(L"b", L"a_2", -1, 1, 2, false);
    EXPECT_FALSE(rig->SetExtraParent(0, L"a_1"));  // its own chain
    EXPECT_FALSE(rig->SetExtraParent(0, L"b_2"));  // an extra below it
    // A loop read from outside (two extras hanging from each other) still sorts and lays out; none is dropped.
    rig->extras[0].parent = L"b_1";
    rig->SortExtras();
    rig->RebuildGuides(false);
    EXPECT_EQ(rig->GetNumExtras(), 2);
    rig->PropagateExtraSide(0);
    EXPECT_FALSE(rig->IsPointInExtraBranch(1, 0));
    // Counts from scripts are bounded.
    EXPECT_FALSE(rig->SetExtraNumControls(0, 2000000000));
    EXPECT_EQ(rig->GetExtraNumControls(0), 1);
    rig->AddExtra(L"big", L"spine_1", -1, 2000000000, 2000000000, true);
    EXPECT_EQ(rig->GetExtraNumControls(rig->GetNumExtras() - 1), kMaxRigCount);
}

TEST_F(RigExtras, ExtrasLayout)
{
    RigSystem* rig = MakeRig();
    const int base = rig->GetNumPoints();
    rig->AddExtra(L"fin", L"spine_2", RigSide_Center, 4, 2, false);
    EXPECT_EQ(rig->GetNumPoints(), base + 5);
    const Point3 f1 = rig->ResolvePointPos(Pt(rig, L"fin_1")), f2 = rig->ResolvePointPos(Pt(rig, L"fin_2"));
    EXPECT_NEAR(Length(f2 - f1), 0.05f, 1e-4f);
    EXPECT_EQ(rig->GetPointKind(Pt(rig, L"fin_1")), 1000);
    EXPECT_EQ(rig->points[Pt(rig, L"fin_5")].boneName, L"fin_2");
    rig->SetExtraNumControls(0, 0);
    EXPECT_EQ(rig->GetNumPoints(), base + 2);
    // A Both extra on a centre point gives two parallel chains 0.08 apart.
    rig->AddExtra(L"wing", L"spine_3", RigSide_Both, 1, 2, false);
    const Point3 r1 = rig->ResolvePointPos(Pt(rig, L"r_wing_1")), l1 = rig->ResolvePointPos(Pt(rig, L"l_wing_1"));
    EXPECT_NEAR(Length(r1 - l1), 0.08f, 1e-4f);
    EXPECT_EQ(rig->GetPointMirror(Pt(rig, L"r_wing_1")), Pt(rig, L"l_wing_1"));
    // On "r_hand" the left chain takes "l_hand".
    rig->AddExtra(L"claw", L"r_hand", RigSide_Both, 1, 2, true);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"l_claw_1")), Pt(rig, L"l_hand"));
    EXPECT_GE(rig->FindPointByName(L"r_claw_bone_1"), 0);
    // A missing parent lays out from point 0 and is flagged.
    rig->AddExtra(L"lost", L"l_arm", RigSide_Left, 1, 2, false);
    int lost = 0;
    while (rig->GetExtraName(lost) != L"lost")
        ++lost;
    EXPECT_TRUE(rig->extras[lost].flags & RE_PARENT_MISSING);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"l_lost_1")), 0);
}

// A foot tip aims along world Y, about which the layout frames turn: a chain hung there stands up along world Z
// from it (not folded onto the tip), and another extra hung there first changes nothing (a chain's frame is its
// parent's part's, not the chain's before it).
TEST_F(RigExtras, AChainOnAPointAimingAlongWorldYStandsUpFromIt)
{
    const struct {
        const char* what;
        bool anotherFirst;
    } rows[] = {{"alone", false}, {"after another extra on the tip", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RigSystem* rig = MakeRig();
        const Point3 tip = rig->ResolvePointPos(Pt(rig, L"r_foot_tip"));
        if (row.anotherFirst)
            ASSERT_TRUE(rig->AddExtra(L"fin", L"r_foot_tip", RigSide_Right, 3, 2, false));
        ASSERT_TRUE(rig->AddExtra(L"t", L"r_foot_tip", RigSide_Right, 2, 2, false));
        EXPECT_TRUE(matrixcheck::PointNear(rig->ResolvePointPos(Pt(rig, L"r_t_1")), tip + Point3(0.0f, 0.0f, 0.02f), 1e-5f));
        EXPECT_TRUE(matrixcheck::PointNear(rig->ResolvePointPos(Pt(rig, L"r_t_2")), tip + Point3(0.0f, 0.0f, 0.12f), 1e-5f));
        EXPECT_TRUE(matrixcheck::PointNear(rig->ResolvePointPos(Pt(rig, L"r_t_3")), tip + Point3(0.0f, 0.0f, 0.22f), 1e-5f));
    }
}

TEST_F(RigExtras, RenameKeepsEditedPointsAndFollowers)
{
    RigSystem* rig = MakeRig();
    rig->AddExtra(L"antenna", L"head", RigSide_Both, 2, 2, false);
    rig->AddExtra(L"tip", L"r_antenna_3", -1, 1, 2, false);
    const int k = Pt(rig, L"r_antenna_2");
    rig->points[k].pos = Point3(-0.3f, -0.2f, 1.2f);
    EXPECT_TRUE(rig->SetExtraName(0, L"feeler"));
    EXPECT_EQ(rig->GetExtraParent(1), L"r_feeler_3");
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"r_feeler_2")), Point3(-0.3f, -0.2f, 1.2f)));
    EXPECT_EQ(rig->FindPointByName(L"r_antenna_2"), -1);
    // A copy of a renamed extra remembers its current name as the previous one.
    RigExtra e;
    e.name = L"x";
    e.Rename(L"y");
    EXPECT_EQ(e.previousName, L"x");
    RigExtra copy(e);
    EXPECT_EQ(copy.previousName, L"y");
}

TEST_F(RigExtras, UndoAndRedo)
{
    RigSystem* rig = MakeRig();
    rig->AddExtra(L"b", L"spine_1", -1, 1, 2, false);
    rig->AddExtra(L"a", L"spine_1", -1, 1, 2, false);  // sorted before b
    const int withTwo = rig->GetNumPoints();
    EXPECT_EQ(theHold.UndoLabel(), L"Rig System Change");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(rig->GetNumExtras(), 1);
    EXPECT_EQ(rig->GetExtraName(0), L"b");
    EXPECT_EQ(rig->FindPointByName(L"a_1"), -1);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(rig->GetExtraName(0), L"a");
    EXPECT_EQ(rig->GetNumPoints(), withTwo);
    rig->RemoveExtra(0);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(rig->GetExtraName(0), L"a");
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(rig->GetExtraName(0), L"b");
    rig->AddExtra(L"c", L"b_2", -1, 1, 2, false);
    rig->SetExtraName(0, L"d");
    EXPECT_EQ(rig->GetExtraParent(1), L"d_2");
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(rig->GetExtraName(0), L"b");
    EXPECT_EQ(rig->GetExtraParent(1), L"b_2");
    EXPECT_EQ(rig->extras[0].previousName, L"b");
    // A new parent re-sorts the tree: the depth goes with the order through undo and redo.
    ASSERT_EQ(rig->extras[1].depth, 1);
    ASSERT_TRUE(rig->SetExtraParent(1, L"spine_1"));
    EXPECT_EQ(rig->extras[1].depth, 0);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(rig->GetExtraName(1), L"c");
    EXPECT_EQ(rig->extras[1].depth, 1);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_EQ(rig->extras[1].depth, 0);
}

// The extras' records name the extras they change, never their places: an extra added or removed with the hold
// suspended between a step and its undo or redo stays as it is (with its chain points and their edited places),
// and the step's undo takes out, changes or puts back exactly the extra it took.
TEST_F(RigExtras, ExtrasAddedOrRemovedOutsideUndoStayThroughTheUndoOfAStep)
{
    const auto names = [](RigSystem* rig) {
        std::wstring s;
        for (int k = 0; k < rig->GetNumExtras(); ++k)
            s += rig->GetExtraName(k) + L":" + std::to_wstring(rig->GetExtraNumControls(k)) + L" ";
        return N(s);
    };
    const auto outside = [](const std::function<void()>& edit) {
        theHold.Suspend();
        edit();
        theHold.Resume();
    };
    const Point3 moved(0.3f, -0.2f, 0.9f);
    const struct {
        const char* what;
        std::function<void(RigSystem*)> step, edit;
        const char *afterUndo, *afterRedo;
    } rows[] = {
        {"an extra added outside undo after an added one",
         [](RigSystem* r) { r->AddExtra(L"m", L"spine_1", -1, 1, 2, false); },
         [](RigSystem* r) { r->AddExtra(L"b", L"spine_1", -1, 2, 2, false); }, "b:2 k:1 ", "b:2 k:1 m:1 "},
        {"an extra removed outside undo after an added one",
         [](RigSystem* r) { r->AddExtra(L"m", L"spine_1", -1, 1, 2, false); },
         [](RigSystem* r) { r->RemoveExtra(0); }, "", "m:1 "},
        {"an extra added outside undo after a removed one", [](RigSystem* r) { r->RemoveExtra(0); },
         [](RigSystem* r) { r->AddExtra(L"b", L"spine_1", -1, 2, 2, false); }, "b:2 k:1 ", "b:2 "},
        {"an extra added outside undo before a changed one", [](RigSystem* r) { r->SetExtraNumControls(0, 4); },
         [](RigSystem* r) { r->AddExtra(L"b", L"spine_1", -1, 2, 2, false); }, "b:2 k:1 ", "b:2 k:4 "},
        {"an extra added outside undo after a count's step",
         [](RigSystem* r) {
             theHold.Begin();
             r->pblock->SetValue(rig_spine_controls, 0, 5);
             theHold.Accept(L"Parameter Change");
         },
         [](RigSystem* r) { r->AddExtra(L"b", L"spine_1", -1, 2, 2, false); }, "b:2 k:1 ", "b:2 k:1 "},
        // Names stay unique: the extra put back takes a free name when one made outside undo holds its own, and a
        // name given back that is taken since is not (the extra keeps the one it has).
        {"an extra named as a removed one, added outside undo", [](RigSystem* r) { r->RemoveExtra(0); },
         [](RigSystem* r) { r->AddExtra(L"k", L"spine_1", -1, 2, 2, false); }, "extra_1:1 k:2 ", "k:2 "},
        {"a name a step gave up, taken outside undo", [](RigSystem* r) { r->SetExtraName(0, L"q"); },
         [](RigSystem* r) { r->AddExtra(L"k", L"spine_1", -1, 2, 2, false); }, "k:2 q:1 ", "k:2 q:1 "},
        // A record sets back only what its step changed: a name given outside undo stays.
        {"an extra renamed outside undo after its count's step", [](RigSystem* r) { r->SetExtraNumControls(0, 4); },
         [](RigSystem* r) { r->SetExtraName(0, L"zz"); }, "zz:1 ", "zz:4 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        RigSystem* rig = MakeRig();
        outside([&] { rig->AddExtra(L"k", L"spine_1", -1, 1, 2, false); });
        theHold.ClearUndoBuffer();
        row.step(rig);
        outside([&] {
            row.edit(rig);
            if (rig->FindPointByName(L"b_2") >= 0)
                rig->SetPointScaledPos(Pt(rig, L"b_2"), moved * rig->GetHelperSize());
        });
        const auto chains = [&](const char* when) {
            SCOPED_TRACE(when);
            for (int k = 0; k < rig->GetNumExtras(); ++k) {
                const std::wstring tip = rig->GetExtraName(k) + L"_" + std::to_wstring(rig->GetExtraNumControls(k) + 1);
                EXPECT_GE(rig->FindPointByName(tip), 0) << N(tip);
                EXPECT_EQ(rig->GetPointKind(rig->FindPointByName(tip)), RigComp_Extra + k) << N(tip);
            }
            for (const wchar_t* extra : {L"m", L"k", L"b"})
                if (!rig->IsExtraNameUsed(extra, -1))
                    EXPECT_EQ(rig->FindPointByName(std::wstring(extra) + L"_1"), -1) << N(extra);
            if (rig->FindPointByName(L"b_2") >= 0)
                EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"b_2")), moved));
        };
        ASSERT_TRUE(theHold.Undo());
        EXPECT_EQ(names(rig), row.afterUndo);
        chains("undo");
        ASSERT_TRUE(theHold.Redo());
        EXPECT_EQ(names(rig), row.afterRedo);
        chains("redo");
        ASSERT_TRUE(RoundTrip());
    }
}

// A rig as a whole: every guide point (kind and resolved place, by name), every extra's settings, and, once it is
// built, every node's place.
struct RigWhole {
    std::map<std::string, std::pair<int, Point3>> points;
    std::vector<std::string> extras;
    std::map<std::string, Matrix3> nodes;
};

RigWhole Whole(RigSystem* rig, bool built)
{
    RigWhole w;
    for (int i = 0; i < rig->GetNumPoints(); ++i)
        w.points.emplace(N(rig->GetPointName(i)), std::make_pair(rig->GetPointKind(i), rig->ResolvePointPos(i)));
    for (int k = 0; k < rig->GetNumExtras(); ++k)
        w.extras.push_back(N(rig->GetExtraName(k) + L" " + rig->GetExtraParent(k)) + " " +
                           std::to_string(rig->GetExtraSide(k)) + " " + std::to_string(rig->GetExtraNumControls(k)) +
                           " " + std::to_string(rig->GetExtraNumBones(k)) + " " +
                           std::to_string(rig->GetExtraUseBones(k)));
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    for (int i = 0; built && i < nodes.Count(); ++i)
        if (!dynamic_cast<RigSystem*>(GetNodeBaseObject(nodes[i])))
            w.nodes.emplace(N(nodes[i]->GetName()), nodes[i]->GetNodeTM(0));
    return w;
}

void ExpectSame(const RigWhole& got, const RigWhole& want)
{
    EXPECT_EQ(got.extras, want.extras);
    EXPECT_EQ(got.points.size(), want.points.size());
    for (const auto& [name, p] : want.points) {
        const auto it = got.points.find(name);
        if (it == got.points.end()) {
            ADD_FAILURE() << "no point " << name;
            continue;
        }
        EXPECT_EQ(it->second.first, p.first) << name;
        EXPECT_TRUE(Near(it->second.second, p.second)) << name;
    }
    EXPECT_EQ(got.nodes.size(), want.nodes.size());
    for (const auto& [name, tm] : want.nodes) {
        const auto it = got.nodes.find(name);
        if (it == got.nodes.end()) {
            ADD_FAILURE() << "no node " << name;
            continue;
        }
        for (int r = 0; r < 4; ++r)
            EXPECT_TRUE(Near(it->second.GetRow(r), tm.GetRow(r))) << name;
    }
}

// A step undone and redone around an edit made outside undo (between the step and its undo, or between the undo
// and the redo) leaves the rig as a rig given the same values directly: the guides laid out for the counts and
// extras it holds, each extra with its own chain's places and edits, a guide moved outside undo where it was moved
// unless the step moved it, and the same build.
TEST_F(RigExtras, StepsUndoneAndRedoneAroundEditsOutsideUndoLeaveTheRigAsMadeDirectly)
{
    const auto outside = [](const std::function<void()>& edit) {
        theHold.Suspend();
        edit();
        theHold.Resume();
    };
    const auto move = [](RigSystem* r, const wchar_t* name, const Point3& to) {
        const int i = r->FindPointByName(name);
        ASSERT_GE(i, 0) << N(name);
        r->SetPointScaledPos(i, to * r->GetHelperSize());
    };
    const auto set = [](RigSystem* r, ParamID id, int v) { r->pblock->SetValue(id, 0, v); };
    const auto add = [](RigSystem* r, const wchar_t* name, int controls) {
        ASSERT_TRUE(r->AddExtra(name, L"spine_1", -1, controls, 2, false));
    };
    const auto addToHead = [](RigSystem* r, const wchar_t* name, int controls) {
        ASSERT_TRUE(r->AddExtra(name, L"head", -1, controls, 2, false));
    };
    const Point3 p1(0.3f, -0.2f, 0.9f), p2(-0.4f, 0.1f, 0.2f);
    using Edit = std::function<void(RigSystem*)>;
    const Edit none = [](RigSystem*) {};
    // An edit outside undo made between the step and its undo (`beforeUndo`), and one between the undo and the redo
    // (`afterUndo`); the undone and redone rigs made directly. A parameter's record redoes the value the rig held
    // when it was undone, and so does an extra's settings record.
    const struct {
        const char* what;
        Edit setup, step, beforeUndo, afterUndo;
        Edit undone, redone;
    } rows[] = {
        {"a count changed and the extra removed in one step", [&](RigSystem* r) { add(r, L"a", 4), add(r, L"b", 5); },
         [](RigSystem* r) { r->SetExtraNumControls(0, 9), r->RemoveExtra(0); }, [&](RigSystem* r) { add(r, L"c", 2); },
         none, [&](RigSystem* r) { add(r, L"a", 4), add(r, L"b", 5), add(r, L"c", 2); },
         [&](RigSystem* r) { add(r, L"b", 5), add(r, L"c", 2); }},
        {"a rename, a side and a removal in one step", [&](RigSystem* r) { add(r, L"a", 4), add(r, L"b", 5); },
         [](RigSystem* r) { r->SetExtraName(0, L"zz"), r->SetExtraSide(0, RigSide_Right), r->RemoveExtra(0); },
         [&](RigSystem* r) { add(r, L"c", 2); }, none,
         [&](RigSystem* r) { add(r, L"a", 4), add(r, L"b", 5), add(r, L"c", 2); },
         [&](RigSystem* r) { add(r, L"c", 2), add(r, L"zz", 4); }},
        {"two names swapped in one step", [&](RigSystem* r) { add(r, L"x", 3), add(r, L"y", 6); },
         [](RigSystem* r) { r->SetExtraName(0, L"t"), r->SetExtraName(1, L"x"), r->SetExtraName(0, L"y"); },
         [&](RigSystem* r) { move(r, L"head", p1); }, none,
         [&](RigSystem* r) { add(r, L"x", 3), add(r, L"y", 6), move(r, L"head", p1); },
         [&](RigSystem* r) { add(r, L"x", 6), add(r, L"y", 3), move(r, L"head", p1); }},
        {"a removed extra put back beside one of its name made since",
         [&](RigSystem* r) { add(r, L"e1", 4), move(r, L"e1_3", p1); }, [](RigSystem* r) { r->RemoveExtra(0); },
         [&](RigSystem* r) { add(r, L"e1", 8), move(r, L"e1_2", p2); }, none,
         [&](RigSystem* r) { add(r, L"e1", 8), move(r, L"e1_2", p2), add(r, L"extra_1", 4), move(r, L"extra_1_3", p1); },
         [&](RigSystem* r) { add(r, L"e1", 8), move(r, L"e1_2", p2); }},
        {"an added extra redone beside one of its name made since", none, [&](RigSystem* r) { add(r, L"m", 3); },
         none, [&](RigSystem* r) { add(r, L"m", 5), move(r, L"m_2", p2); },
         [&](RigSystem* r) { add(r, L"m", 5), move(r, L"m_2", p2); },
         [&](RigSystem* r) { add(r, L"m", 5), move(r, L"m_2", p2), add(r, L"extra_1", 3); }},
        {"an added extra, then a count changed outside undo", none, [&](RigSystem* r) { add(r, L"m", 3); },
         [&](RigSystem* r) { set(r, rig_spine_controls, 5); }, none,
         [&](RigSystem* r) { set(r, rig_spine_controls, 5); },
         [&](RigSystem* r) { add(r, L"m", 3), set(r, rig_spine_controls, 5); }},
        {"a count in a step, then an extra added outside undo", none,
         [&](RigSystem* r) { set(r, rig_spine_controls, 5); }, [&](RigSystem* r) { addToHead(r, L"m", 3); }, none,
         [&](RigSystem* r) { addToHead(r, L"m", 3); },
         [&](RigSystem* r) { set(r, rig_spine_controls, 5), addToHead(r, L"m", 3); }},
        // (q hangs from the head, which the spine's count leaves where it is.)
        {"a count, an added extra and its point moved in one step", none,
         [&](RigSystem* r) {
             set(r, rig_spine_controls, 5), add(r, L"m", 3);
             r->SetPointScaledPosUndoable(r->FindPointByName(L"m_2"), p1 * r->GetHelperSize());
         },
         [&](RigSystem* r) { addToHead(r, L"q", 2), move(r, L"q_2", p2); }, none,
         [&](RigSystem* r) { addToHead(r, L"q", 2), move(r, L"q_2", p2); },
         [&](RigSystem* r) {
             set(r, rig_spine_controls, 5), add(r, L"m", 3), move(r, L"m_2", p1), addToHead(r, L"q", 2);
             move(r, L"q_2", p2);
         }},
        {"tail controls in a step, tails outside undo",
         [&](RigSystem* r) { r->SetType(RigType_Tail), set(r, rig_tails, 1); },
         [&](RigSystem* r) { set(r, rig_tail_controls, 5); }, [&](RigSystem* r) { set(r, rig_tails, 3); }, none,
         [&](RigSystem* r) { r->SetType(RigType_Tail), set(r, rig_tails, 3); },
         [&](RigSystem* r) { r->SetType(RigType_Tail), set(r, rig_tail_controls, 5), set(r, rig_tails, 3); }},
        {"eyebrows in a step, lips outside undo", [](RigSystem* r) { r->SetType(RigType_Face); },
         [&](RigSystem* r) { set(r, rig_eyebrows_controls, 5); }, [&](RigSystem* r) { set(r, rig_lips_controls, 4); },
         none, [&](RigSystem* r) { r->SetType(RigType_Face), set(r, rig_lips_controls, 4); },
         [&](RigSystem* r) {
             r->SetType(RigType_Face), set(r, rig_eyebrows_controls, 5), set(r, rig_lips_controls, 4);
         }},
        // (The extra hangs from the centre tail, which the side tails of the step's first value take away.)
        {"a count set and set back in one step, then an extra added",
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 1);
             ASSERT_TRUE(r->AddExtra(L"a", L"tail_1", -1, 4, 2, false));
         },
         [&](RigSystem* r) { set(r, rig_tails, 2), set(r, rig_tails, 1), add(r, L"n", 3); }, none, none,
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 1);
             ASSERT_TRUE(r->AddExtra(L"a", L"tail_1", -1, 4, 2, false));
         },
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 1);
             ASSERT_TRUE(r->AddExtra(L"a", L"tail_1", -1, 4, 2, false));
             add(r, L"n", 3);
         }},
        // (The tails' control count was changed after the guide moved, so the count's layout in the step keeps it.)
        {"an extra's side, a count set to the value it has and another extra's controls in one step",
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 3), add(r, L"a", 3), add(r, L"b", 3);
             move(r, L"r_tail_3", p1), set(r, rig_tail_controls, 2);
         },
         [&](RigSystem* r) { r->SetExtraSide(0, RigSide_Right), set(r, rig_tails, 3), r->SetExtraNumControls(1, 8); },
         none, none,
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 3), add(r, L"a", 3), add(r, L"b", 3);
             move(r, L"r_tail_3", p1), set(r, rig_tail_controls, 2);
         },
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 3), add(r, L"a", 3), add(r, L"b", 3);
             move(r, L"r_tail_3", p1), set(r, rig_tail_controls, 2);
             r->SetExtraSide(0, RigSide_Right), r->SetExtraNumControls(1, 8);
         }},
        {"eyebrows set and set back in one step, then an extra's bones",
         [&](RigSystem* r) { r->SetType(RigType_Face), set(r, rig_eyebrows_controls, 1), add(r, L"a", 3); },
         [&](RigSystem* r) {
             set(r, rig_eyebrows_controls, 2), set(r, rig_eyebrows_controls, 1), r->SetExtraNumBones(0, 3);
         },
         [&](RigSystem* r) { set(r, rig_lips_controls, 3); }, none,
         [&](RigSystem* r) {
             r->SetType(RigType_Face), set(r, rig_eyebrows_controls, 1), add(r, L"a", 3);
             set(r, rig_lips_controls, 3);
         },
         [&](RigSystem* r) {
             r->SetType(RigType_Face), set(r, rig_eyebrows_controls, 1), add(r, L"a", 3);
             r->SetExtraNumBones(0, 3), set(r, rig_lips_controls, 3);
         }},
        {"arm pairs in a step, the head moved outside undo", none, [&](RigSystem* r) { set(r, rig_arm_pairs, 2); },
         [&](RigSystem* r) { move(r, L"head", p1); }, none, [&](RigSystem* r) { move(r, L"head", p1); },
         [&](RigSystem* r) { set(r, rig_arm_pairs, 2), move(r, L"head", p1); }},
        {"arm pairs in a step, the head moved outside undo after the undo", none,
         [&](RigSystem* r) { set(r, rig_arm_pairs, 2); }, none, [&](RigSystem* r) { move(r, L"head", p1); },
         [&](RigSystem* r) { move(r, L"head", p1); },
         [&](RigSystem* r) { set(r, rig_arm_pairs, 2), move(r, L"head", p1); }},
        // A count set after an extra in one step, and another extra added between the undo and the redo: the redo
        // lays the guides out for both extras with the count its record is still to write.
        {"an extra and a count in one step, an extra added between undo and redo", none,
         [&](RigSystem* r) { addToHead(r, L"q", 2), set(r, rig_spine_controls, 5); }, none,
         [&](RigSystem* r) { addToHead(r, L"o", 2); }, [&](RigSystem* r) { addToHead(r, L"o", 2); },
         [&](RigSystem* r) { set(r, rig_spine_controls, 5), addToHead(r, L"o", 2), addToHead(r, L"q", 2); }},
        {"an extra and the type in one step, an extra added between undo and redo", none,
         [&](RigSystem* r) { addToHead(r, L"q", 2), r->SetType(RigType_Quadruped); }, none,
         [&](RigSystem* r) { addToHead(r, L"o", 2); }, [&](RigSystem* r) { addToHead(r, L"o", 2); },
         [&](RigSystem* r) { r->SetType(RigType_Quadruped), addToHead(r, L"o", 2), addToHead(r, L"q", 2); }},
        {"an extra and lips in one step, an extra added between undo and redo",
         [](RigSystem* r) { r->SetType(RigType_Face); },
         [&](RigSystem* r) { addToHead(r, L"q", 2), set(r, rig_lips_controls, 4); }, none,
         [&](RigSystem* r) { addToHead(r, L"o", 2); },
         [&](RigSystem* r) { r->SetType(RigType_Face), addToHead(r, L"o", 2); },
         [&](RigSystem* r) {
             r->SetType(RigType_Face), set(r, rig_lips_controls, 4), addToHead(r, L"o", 2), addToHead(r, L"q", 2);
         }},
        {"an extra and tails in one step, an extra added between undo and redo",
         [&](RigSystem* r) { r->SetType(RigType_Tail), set(r, rig_tails, 1); },
         [&](RigSystem* r) {
             ASSERT_TRUE(r->AddExtra(L"q", L"tail_1", -1, 2, 2, false));
             set(r, rig_tails, 3);
         },
         none, [&](RigSystem* r) { ASSERT_TRUE(r->AddExtra(L"o", L"tail_1", -1, 2, 2, false)); },
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 1);
             ASSERT_TRUE(r->AddExtra(L"o", L"tail_1", -1, 2, 2, false));
         },
         [&](RigSystem* r) {
             r->SetType(RigType_Tail), set(r, rig_tails, 3);
             ASSERT_TRUE(r->AddExtra(L"o", L"tail_1", -1, 2, 2, false));
             ASSERT_TRUE(r->AddExtra(L"q", L"tail_1", -1, 2, 2, false));
         }},
        // (The parameter's redo writes the value the rig held at the undo: the one set outside undo.)
        {"an extra and spine bones in one step, the bones set back before the undo, an extra added after it", none,
         [&](RigSystem* r) { addToHead(r, L"q", 2), set(r, rig_spine_bones, 8); },
         [&](RigSystem* r) { set(r, rig_spine_bones, 6); }, [&](RigSystem* r) { addToHead(r, L"o", 2); },
         [&](RigSystem* r) { addToHead(r, L"o", 2); },
         [&](RigSystem* r) { addToHead(r, L"o", 2), addToHead(r, L"q", 2); }},
        {"spine bones in a step, set back before the undo", none, [&](RigSystem* r) { set(r, rig_spine_bones, 8); },
         [&](RigSystem* r) { set(r, rig_spine_bones, 6); }, none, none, none},
        {"spine bones in a step, set back before the undo, an extra added after it", none,
         [&](RigSystem* r) { set(r, rig_spine_bones, 8); }, [&](RigSystem* r) { set(r, rig_spine_bones, 6); },
         [&](RigSystem* r) { addToHead(r, L"o", 2); }, [&](RigSystem* r) { addToHead(r, L"o", 2); },
         [&](RigSystem* r) { addToHead(r, L"o", 2); }},
        // A value set to the one it has is written back by its undo and redo all the same.
        {"lips set to their value, then changed outside undo", [](RigSystem* r) { r->SetType(RigType_Face); },
         [&](RigSystem* r) { set(r, rig_lips_controls, 1); }, [&](RigSystem* r) { set(r, rig_lips_controls, 4); },
         none, [](RigSystem* r) { r->SetType(RigType_Face); },
         [&](RigSystem* r) { r->SetType(RigType_Face), set(r, rig_lips_controls, 4); }},
        {"eyebrows set to their value, then changed outside undo", [](RigSystem* r) { r->SetType(RigType_Face); },
         [&](RigSystem* r) { set(r, rig_eyebrows_controls, 3); }, [&](RigSystem* r) { set(r, rig_eyebrows_controls, 1); },
         none, [](RigSystem* r) { r->SetType(RigType_Face); },
         [&](RigSystem* r) { r->SetType(RigType_Face), set(r, rig_eyebrows_controls, 1); }},
        {"eyebrows set to their value with an extra, changed outside undo, an extra added after the undo",
         [](RigSystem* r) { r->SetType(RigType_Face); },
         [&](RigSystem* r) { addToHead(r, L"q", 2), set(r, rig_eyebrows_controls, 3); },
         [&](RigSystem* r) { set(r, rig_eyebrows_controls, 1); }, [&](RigSystem* r) { addToHead(r, L"o", 2); },
         [&](RigSystem* r) { r->SetType(RigType_Face), addToHead(r, L"o", 2); },
         [&](RigSystem* r) {
             r->SetType(RigType_Face), set(r, rig_eyebrows_controls, 1), addToHead(r, L"o", 2), addToHead(r, L"q", 2);
         }},
        // An extra's settings record redoes the setting as the undo found it, as a parameter's does.
        {"an extra's side in a step, changed again outside undo", [&](RigSystem* r) { add(r, L"a", 3); },
         [](RigSystem* r) { r->SetExtraSide(0, RigSide_Right); }, [](RigSystem* r) { r->SetExtraSide(0, RigSide_Left); },
         none, [&](RigSystem* r) { add(r, L"a", 3); },
         [&](RigSystem* r) { add(r, L"a", 3), r->SetExtraSide(0, RigSide_Left); }},
        {"an extra's controls in a step, changed again outside undo", [&](RigSystem* r) { add(r, L"a", 3); },
         [](RigSystem* r) { r->SetExtraNumControls(0, 5); }, [](RigSystem* r) { r->SetExtraNumControls(0, 7); },
         none, [&](RigSystem* r) { add(r, L"a", 3); }, [&](RigSystem* r) { add(r, L"a", 7); }},
        // An extra's chain laid out again for the count it holds, fitted along its own chain only.
        {"a spine step, an extra's controls changed outside undo between the undo and the redo",
         [&](RigSystem* r) { addToHead(r, L"a", 3); }, [&](RigSystem* r) { set(r, rig_spine_controls, 5); }, none,
         [](RigSystem* r) { r->SetExtraNumControls(0, 6); },
         [&](RigSystem* r) { addToHead(r, L"a", 3), r->SetExtraNumControls(0, 6); },
         [&](RigSystem* r) { addToHead(r, L"a", 3), r->SetExtraNumControls(0, 6), set(r, rig_spine_controls, 5); }},
        {"a spine step, an extra's controls changed outside undo before the undo",
         [&](RigSystem* r) { addToHead(r, L"a", 5); }, [&](RigSystem* r) { set(r, rig_spine_controls, 4); },
         [](RigSystem* r) { r->SetExtraNumControls(0, 2); }, none,
         [&](RigSystem* r) { addToHead(r, L"a", 5), r->SetExtraNumControls(0, 2); },
         [&](RigSystem* r) { addToHead(r, L"a", 5), r->SetExtraNumControls(0, 2), set(r, rig_spine_controls, 4); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        OrvaneSDK::ResetScene();
        theHold.ClearUndoBuffer();
        RigSystem* rig = MakeRig();
        outside([&] { row.setup(rig); });
        theHold.Begin();
        row.step(rig);
        theHold.Accept(L"Step");
        outside([&] { row.beforeUndo(rig); });
        ASSERT_TRUE(theHold.Undo());
        outside([&] { row.afterUndo(rig); });
        const RigWhole undone = Whole(rig, false);
        ASSERT_TRUE(theHold.Redo());
        const RigWhole redone = Whole(rig, false);
        std::vector<std::uint8_t> redoneBytes;
        ASSERT_TRUE(core()->SaveSceneToBytes(redoneBytes));
        ASSERT_TRUE(theHold.Undo());
        const RigWhole undoneAgain = Whole(rig, false);
        ASSERT_TRUE(theHold.Redo());
        const RigWhole redoneAgain = Whole(rig, false);
        ASSERT_TRUE(theHold.Undo());
        ASSERT_TRUE(RoundTrip());
        rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        ASSERT_TRUE(rig->CreateRig());
        const RigWhole built = Whole(rig, true);
        ASSERT_TRUE(core()->LoadSceneFromBytes(redoneBytes));
        rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        const RigWhole redoneLoaded = Whole(rig, false);
        ASSERT_TRUE(rig->CreateRig());
        const RigWhole redoneBuilt = Whole(rig, true);

        const auto direct = [&](const Edit& make, bool build) {
            OrvaneSDK::ResetScene();
            theHold.ClearUndoBuffer();
            RigSystem* d = MakeRig();
            outside([&] { make(d); });
            if (build)
                EXPECT_TRUE(d->CreateRig());
            return Whole(d, build);
        };
        const RigWhole wantUndone = direct(row.undone, false), wantRedone = direct(row.redone, false);
        const struct {
            const char* what;
            const RigWhole& got;
            const RigWhole& want;
        } states[] = {{"undone", undone, wantUndone},        {"undone again", undoneAgain, wantUndone},
                      {"redone", redone, wantRedone},        {"redone again", redoneAgain, wantRedone},
                      {"redone, loaded", redoneLoaded, wantRedone}};
        for (const auto& state : states) {
            SCOPED_TRACE(state.what);
            ExpectSame(state.got, state.want);
        }
        {
            SCOPED_TRACE("undone, loaded and built");
            ExpectSame(built, direct(row.undone, true));
        }
        {
            SCOPED_TRACE("redone, loaded and built");
            ExpectSame(redoneBuilt, direct(row.redone, true));
        }
    }
}

// A moved point's record finds it by its name: points laid out before it outside undo (an extra sorted first) do
// not take its place back.
TEST_F(RigExtras, APointMoveUndoesOntoItsPointAfterTheTableChangedOutsideUndo)
{
    RigSystem* rig = MakeRig();
    rig->AddExtra(L"m", L"spine_1", -1, 1, 2, false);
    const Point3 before = rig->ResolvePointPos(Pt(rig, L"m_2"));
    theHold.Begin();
    rig->SetPointScaledPosUndoable(Pt(rig, L"m_2"), Point3(10.0f, 20.0f, 30.0f));
    theHold.Accept(L"Move");
    theHold.Suspend();
    rig->AddExtra(L"a", L"spine_1", -1, 3, 2, false);
    theHold.Resume();
    const Point3 a2 = rig->ResolvePointPos(Pt(rig, L"a_2"));
    ASSERT_TRUE(theHold.Undo());
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"m_2")), before));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"a_2")), a2));
    ASSERT_TRUE(theHold.Redo());
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"m_2")), Point3(0.1f, 0.2f, 0.3f)));
    EXPECT_TRUE(Near(rig->ResolvePointPos(Pt(rig, L"a_2")), a2));
}

// On a rig type without guides of its own a parentless extra has no point to hang from: its chain starts at the
// origin, hangs from nothing, and keeps its place and its symmetry through every later layout and the build.
TEST_F(RigExtras, ParentlessExtraOnARigWithoutGuides)
{
    RigSystem* rig = MakeRig();
    rig->SetType(RigType_Ant);
    ASSERT_EQ(rig->GetNumPoints(), 0);
    rig->AddExtra(L"", L"", RigSide_Both, 1, 2, false);
    const auto check = [&](const char* when) {
        const int r = Pt(rig, L"r_extra_1_1"), l = Pt(rig, L"l_extra_1_1");
        EXPECT_EQ(rig->GetPointParent(r), -1) << when;
        EXPECT_EQ(rig->GetPointParent(l), -1) << when;
        EXPECT_TRUE(Near(rig->GetPointPos(L"extra_1", RigSide_Right, 0, -1), Point3(-4.0f, 2.0f, 0.0f))) << when;
        EXPECT_TRUE(Near(rig->GetPointPos(L"extra_1", RigSide_Left, 0, -1), Point3(4.0f, 2.0f, 0.0f))) << when;
        EXPECT_TRUE(Near(rig->GetPointPos(L"extra_1", RigSide_Right, 1, -1), Point3(-4.0f, 22.0f, 0.0f))) << when;
        EXPECT_TRUE(Near(rig->GetPointPos(L"extra_1", RigSide_Left, 1, -1), Point3(4.0f, 22.0f, 0.0f))) << when;
    };
    check("added");
    rig->pblock->SetValue(rig_sub_controls, 0, TRUE);
    check("after a parameter write");
    rig->pblock->SetValue(rig_sub_controls, 0, FALSE);
    check("after a second write");
    ASSERT_TRUE(rig->CreateRig());
    check("after the build");
    // A second extra added without a parent takes point 0, now the first extra's, as on any rig.
    rig->AddExtra(L"", L"", RigSide_Center, 1, 2, false);
    EXPECT_EQ(rig->GetPointParent(Pt(rig, L"extra_2_1")), 0);
}

TEST_F(RigExtras, UndoOfAnExtraAtThePointLevelKeepsPointsInStep)
{
    INode* node = nullptr;
    RigSystem* rig = MakeRig(&node);
    BeginEdit(rig);
    core()->SetSubObjectLevel(1);
    const int before = rig->GetNumPoints();
    rig->AddExtra(L"fin", L"spine_2", RigSide_Center, 2, 2, false);
    EXPECT_EQ(rig->GetNumPoints(), before + 3);
    ASSERT_TRUE(theHold.Undo());
    EXPECT_EQ(rig->GetNumExtras(), 0);
    EXPECT_EQ(rig->GetNumPoints(), before);
    EXPECT_EQ(rig->FindPointByName(L"fin_1"), -1);
    EndEdit(rig);
}

}  // namespace
