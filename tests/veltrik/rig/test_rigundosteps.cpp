// Random histories of rig edits through the script interface: extras added, removed, renamed (names swapped and
// used again), given other sides and counts; the rig's counts, set to other values or to the ones they have; its
// type; guides moved by hand. One to three edits make a step, and edits outside undo come between steps. Each step is
// either undone and redone twice against the whole scene (SceneFingerprint), both its states loading back the same,
// or undone and redone around edits outside undo (between the step and its undo, and between the undo and the
// redo). Every state's rig is compared, place by place, with a rig built afresh from its values alone and the guides
// the history moved by hand (testsupport::FreshRigGuides), and loads back the same. The seed is printed with every
// failure; VELTRIK_RIG_UNDO_SEED replays one.
//
// A layout fits a chain whose joint count changes along the chain as it stands, so a chain's places depend on the
// counts it went through; the histories keep to those whose places a rig given the values alone has: a joint count
// of a fitted chain goes from its default to one other value (and back only by undo), the type changes only while
// those counts are at their defaults (and not between an undo and its redo, which may set them), extras hang from a
// point whose frame no drawn count turns, and the guides moved by hand are ones no layout of the drawn counts reads.
#include "rigsystem_fixture.h"
#include "rig_fresh.h"
#include "scene_fingerprint.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace rigsys;

namespace {

struct Count {
    const wchar_t* name;
    ParamID id;
    int lo, hi;
    bool once;  // a count of a fitted chain: set only from its default, to one other value per history
};

struct RigKind {
    const wchar_t* what;
    const wchar_t* setup;  // script lines after `r = Rig name:"R"`
    // The point extras hang from: one whose frame none of the drawn counts turns (an extra keeps the places it was
    // laid out at when its parent's part is laid out again). None: no extras.
    const wchar_t* extraParent;
    std::vector<Count> counts;
    std::vector<const wchar_t*> types;    // types a step or an edit outside undo may set (none: the type stays)
    std::vector<const wchar_t*> movable;  // guides moved by hand (outside undo)
};

const RigKind kKinds[] = {
    {L"two-legged", L"r.AddExtra name:\"e1\" parent:\"r_foot_tip\" num_controls:3", L"r_foot_tip",
     {{L"spine_controls", rig_spine_controls, 2, 5, false}, {L"spine_bones", rig_spine_bones, 3, 8, false},
      {L"toe_bones", rig_toe_bones, 1, 4, true}, {L"finger_bones", rig_finger_bones, 1, 5, true}},
     {}, {L"head", L"head_end"}},
    {L"two-legged with a ponytail", L"r.ponytails = 1; r.AddExtra name:\"e1\" parent:\"r_foot_tip\" num_controls:3",
     L"r_foot_tip",
     {{L"neck_controls", rig_neck_controls, 1, 3, true}, {L"ponytail_controls", rig_ponytail_controls, 2, 5, true},
      {L"spine_bones", rig_spine_bones, 3, 8, false}, {L"toe_bones", rig_toe_bones, 1, 3, true}},
     {}, {L"l_foot_inner"}},
    {L"two- and four-legged", L"r.AddExtra name:\"e1\" num_controls:3", L"",
     {{L"toe_bones", rig_toe_bones, 1, 4, true}}, {L"#Biped", L"#Quadruped"}, {}},
    {L"tail", L"r.type = #Tail", nullptr,
     {{L"tail_controls", rig_tail_controls, 2, 6, true}, {L"tail_bones", rig_tail_bones, 1, 4, false}}, {}, {}},
    {L"face", L"r.type = #Face; r.AddExtra name:\"e1\" num_controls:3", L"",
     {{L"eyebrows_controls", rig_eyebrows_controls, 1, 4, false}, {L"lips_controls", rig_lips_controls, 1, 4, false},
      {L"nose_controls", rig_nose_controls, 1, 3, false}},
     {}, {L"r_cheek", L"jaw_2"}},
};

class RigUndoSteps : public Fixture {
protected:
    std::mt19937 rng;
    // The history's guides moved by hand, in order; the defaults of the counts set once.
    std::vector<testsupport::GuideMove> moves;
    std::vector<int> defaults;
    // The counts set once (by index) and whether a type was set, in the script being drawn (it runs after); and
    // whether the type must stay (between an undo and its redo, which may set such counts again).
    std::vector<char> drawnOnce;
    bool drawnType = false;
    bool typeStays = false;

    // The guides of a rig "R" made afresh, in an empty scene, by plain edits outside undo.
    std::string PlainEditsGuides(const std::wstring& edits)
    {
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        EXPECT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + edits + L")", "plain edits"));
        return FirstRig() ? testsupport::RigGuides(FirstRig()) : std::string();
    }

    void NewScript(bool keepType = false)
    {
        drawnOnce.assign(defaults.size(), 0);
        drawnType = false;
        typeStays = keepType;
    }

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // One edit of the rig as it stands; a guide is moved by hand only outside undo (`outside`), and listed.
    std::wstring Edit(RigSystem* rig, const RigKind& kind, bool outside)
    {
        static const wchar_t* const names[] = {L"e1", L"e2", L"e3", L"t"};
        const int extras = rig->GetNumExtras();
        const std::wstring i = std::to_wstring(extras > 0 ? Pick(1, extras) : 1);
        const std::wstring name = L"\"" + std::wstring(names[Pick(0, 3)]) + L"\"";
        const std::wstring parent = kind.extraParent && *kind.extraParent
                                        ? L" parent:\"" + std::wstring(kind.extraParent) + L"\""
                                        : std::wstring();
        for (;;) {
            const int what = Pick(0, 11);
            if (!kind.extraParent && what <= 6)
                continue;
            switch (what) {
            case 0:
                return L"$R.AddExtra name:" + name + parent + L" num_controls:" + std::to_wstring(Pick(1, 6));
            case 1:
                if (extras > 0)
                    return L"$R.RemoveExtra " + i;
                break;
            case 2:
                if (extras > 0)
                    return L"$R.SetExtraName " + i + L" " + name;
                break;
            case 3:
                if (extras > 0)
                    return L"$R.SetExtraSide " + i + L" " + std::to_wstring(Pick(0, 2));
                break;
            case 4:
                if (extras > 0)
                    return L"$R.SetExtraNumControls " + i + L" " + std::to_wstring(Pick(1, 9));
                break;
            case 5:
                if (extras > 0)
                    return L"$R.SetExtraNumBones " + i + L" " + std::to_wstring(Pick(1, 4));
                break;
            case 6:  // the script reaches an extra's bones switch only when adding one
                return L"$R.AddExtra name:" + name + parent + L" num_controls:" + std::to_wstring(Pick(1, 6)) +
                       L" use_bones:true";
            case 7:
            case 8: {
                const size_t k = static_cast<size_t>(Pick(0, static_cast<int>(kind.counts.size()) - 1));
                const Count& c = kind.counts[k];
                const int now = rig->pblock->GetInt(c.id, 0);
                if (c.once && (now != defaults[k] || drawnOnce[k]))
                    break;
                const int v = Pick(c.lo, c.hi);
                if (c.once && v == defaults[k])
                    break;
                if (c.once)
                    drawnOnce[k] = 1;
                return L"$R." + std::wstring(c.name) + L" = " + std::to_wstring(v);
            }
            case 9: {  // a count set to the value it has
                const Count& c = kind.counts[static_cast<size_t>(Pick(0, static_cast<int>(kind.counts.size()) - 1))];
                return L"$R." + std::wstring(c.name) + L" = $R." + c.name;
            }
            case 10:
                if (!kind.types.empty() && !typeStays && AtDefaults(rig, kind) && !drawnType &&
                    std::find(drawnOnce.begin(), drawnOnce.end(), 1) == drawnOnce.end())
                    return drawnType = true, L"$R.type = " + std::wstring(kind.types[static_cast<size_t>(
                                               Pick(0, static_cast<int>(kind.types.size()) - 1))]);
                break;
            default: {
                if (!outside || kind.movable.empty())
                    break;
                testsupport::GuideMove m{kind.movable[static_cast<size_t>(
                                             Pick(0, static_cast<int>(kind.movable.size()) - 1))],
                                         Point3(static_cast<float>(Pick(-20, 20)), static_cast<float>(Pick(-20, 20)),
                                                static_cast<float>(Pick(0, 60)))};
                if (rig->FindPointByName(m.point) < 0)
                    break;
                moves.push_back(m);
                return L"$R.SetPointPos " + OrvaneSDK::Script::QuoteString(m.point) + L" [" +
                       std::to_wstring(static_cast<int>(m.pos.x)) + L"," + std::to_wstring(static_cast<int>(m.pos.y)) +
                       L"," + std::to_wstring(static_cast<int>(m.pos.z)) + L"]";
            }
            }
        }
    }

    // Whether every count set once is at its default (the type may change).
    bool AtDefaults(RigSystem* rig, const RigKind& kind)
    {
        for (size_t k = 0; k < kind.counts.size(); ++k)
            if (kind.counts[k].once && rig->pblock->GetInt(kind.counts[k].id, 0) != defaults[k])
                return false;
        return true;
    }

    // The rig as it stands is the rig built afresh from its values and the history's hand moves; the scene is saved
    // to be loaded back (and compared whole) at the end.
    bool CheckAsFresh(const std::string& label, std::vector<testsupport::SavedState>& saved)
    {
        RigSystem* rig = FirstRig();
        if (!rig) {
            ADD_FAILURE() << label << ": no rig";
            return false;
        }
        // A unit in the last printed decimal: a place worked along another path may round the other way.
        const ::testing::AssertionResult same = testsupport::SameFingerprintWithin(
            testsupport::FreshRigGuides(rig, moves), testsupport::RigGuides(rig), 0.0011,
            label + ": the rig beside one built afresh from its values");
        EXPECT_TRUE(same);
        testsupport::SavedState state{label + ", saved and loaded", {}, testsupport::SceneFingerprint()};
        if (GetCOREInterface()->SaveSceneToBytes(state.bytes))
            saved.push_back(std::move(state));
        else
            ADD_FAILURE() << label << ": save";
        return same;
    }

    // An edit outside undo, made or not at random; its text added to `what`.
    void MaybeOutside(const RigKind& kind, const char* when, bool beforeRedo, std::string& what)
    {
        RigSystem* rig = FirstRig();
        if (!rig || Pick(0, 2) == 0)
            return;
        NewScript(beforeRedo);
        const std::wstring edit = Edit(rig, kind, true);
        what += std::string(", ") + when + ": " + N(edit);
        testsupport::RunScript(L"undo off (try (" + edit + L") catch ())", what);
    }

    // The step undone and redone around edits outside undo: one between the step and its undo, one between the undo
    // and the redo (each made or not at random). Leaves the step redone.
    bool CheckAroundEditsOutsideUndo(const std::string& label, const std::wstring& script, const RigKind& kind,
                                     std::vector<testsupport::SavedState>& saved)
    {
        theHold.ClearUndoBuffer();
        if (!testsupport::RunScript(L"undo \"step\" on (" + script + L"\n)", label))
            return false;
        if (!theHold.CanUndo())
            return true;  // the step recorded nothing
        std::string what = label;
        MaybeOutside(kind, "outside undo before the undo", false, what);
        testsupport::RunScript(L"orvaneOps.undo()", what + ": undo");
        bool whole = CheckAsFresh(what + ": undone", saved);
        MaybeOutside(kind, "outside undo before the redo", true, what);
        testsupport::RunScript(L"orvaneOps.redo()", what + ": redo");
        whole = CheckAsFresh(what + ": redone", saved) && whole;
        return whole;
    }
};

// A joint count changed outside undo around a structure or type step: after the undo and after the redo every chain
// lies as a rig given the values it then holds lays it out, and the guides moved by hand outside undo stay.
TEST_F(RigUndoSteps, ChainsAfterUndoAndRedoLieAsARigGivenTheValues)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    using testsupport::GuideMove;
    const GuideMove head{L"head", Point3(12.0f, -8.0f, 170.0f)};
    const GuideMove hand{L"r_hand", Point3(-70.0f, 10.0f, 120.0f)};
    const GuideMove toe{L"r_toe_1_2", Point3(-25.0f, -30.0f, 8.0f)};
    const GuideMove finger{L"r_finger_1_2", Point3(-95.0f, 20.0f, 110.0f)};
    const GuideMove tail{L"tail_2", Point3(0.0f, 40.0f, 30.0f)};
    const GuideMove extra{L"e1_2", Point3(30.0f, 10.0f, 40.0f)};
    const struct {
        const char* what;
        const wchar_t* setup;       // outside undo, on `r = Rig name:"R"`
        const wchar_t* step;        // the undo step
        const wchar_t* beforeUndo;  // outside undo, between the step and its undo
        const wchar_t* beforeRedo;  // outside undo, between the undo and the redo
        std::vector<GuideMove> moves;  // by hand, outside undo, just before the undo (with beforeUndo)
        std::vector<GuideMove> stepMoves = {};  // by hand, in the step (after `step`): back out on undo, in on redo
    } rows[] = {
        {"toe bones between the undo and the redo of a spine step", L"", L"$R.spine_controls = 4", L"",
         L"$R.toe_bones = 4", {}},
        {"toe bones before the undo of a spine step", L"", L"$R.spine_controls = 4", L"$R.toe_bones = 4", L"", {}},
        {"finger bones between the undo and the redo of a spine step", L"", L"$R.spine_controls = 4", L"",
         L"$R.finger_bones = 5", {}},
        {"finger bones before the undo of an arm pairs step", L"", L"$R.arm_pairs = 2", L"$R.finger_bones = 5", L"",
         {}},
        {"toe bones between the undo and the redo of a type step", L"", L"$R.type = #Quadruped", L"",
         L"$R.toe_bones = 4", {}},
        {"toe bones before the undo of a type step", L"", L"$R.type = #Quadruped", L"$R.toe_bones = 3", L"", {}},
        {"tail controls between the undo and the redo of a tail bones step", L"$R.type = #Tail",
         L"$R.tail_bones = 3", L"", L"$R.tail_controls = 5", {}},
        {"tail controls before the undo of a tails step", L"$R.type = #Tail", L"$R.tails = 3",
         L"$R.tail_controls = 6", L"", {}},
        {"ponytail controls around a spine step", L"$R.ponytails = 1", L"$R.spine_controls = 4",
         L"$R.ponytail_controls = 5", L"$R.ponytail_controls = 2", {}},
        {"neck controls between the undo and the redo of a spine step", L"", L"$R.spine_controls = 5", L"",
         L"$R.neck_controls = 3", {}},
        {"a guide moved and toe bones changed before the undo of an arm pairs step", L"", L"$R.arm_pairs = 2",
         L"$R.toe_bones = 4", L"", {head}},
        {"a guide moved and finger bones changed before the undo of a spine step", L"", L"$R.spine_controls = 4",
         L"$R.finger_bones = 2", L"$R.toe_bones = 3", {head}},
        {"a hand guide moved and toes changed before the undo of a spine step", L"", L"$R.spine_controls = 4",
         L"$R.toes = 3", L"", {hand}},
        // A guide of a chain moved in the step, and the chain's joint count changed outside undo: the undo lays the
        // chain out as the count says without the move, the redo with it.
        {"a toe guide moved in the step, toe bones before the undo", L"", L"", L"$R.toe_bones = 4", L"", {}, {toe}},
        {"a toe guide moved in the step, toe bones between the undo and the redo", L"", L"", L"",
         L"$R.toe_bones = 4", {}, {toe}},
        {"a finger guide moved in the step, finger bones before the undo", L"", L"", L"$R.finger_bones = 5", L"", {},
         {finger}},
        {"a finger guide moved in the step, finger bones between the undo and the redo", L"", L"", L"",
         L"$R.finger_bones = 5", {}, {finger}},
        {"a tail guide moved in the step, tail controls before the undo", L"$R.type = #Tail", L"",
         L"$R.tail_controls = 6", L"", {}, {tail}},
        {"a tail guide moved in the step, tail controls between the undo and the redo", L"$R.type = #Tail", L"", L"",
         L"$R.tail_controls = 6", {}, {tail}},
        {"a ponytail guide moved in the step, ponytail controls before the undo", L"$R.ponytails = 1", L"",
         L"$R.ponytail_controls = 5", L"", {}, {{L"ponytail_2", Point3(0.0f, 10.0f, 175.0f)}}},
        {"a toe guide moved in the step, toes before the undo", L"", L"", L"$R.toes = 3", L"", {}, {toe}},
        // The head is the neck's last point: a neck laid out for another count lays it out again.
        {"the head moved in the step, neck controls before the undo", L"", L"", L"$R.neck_controls = 3", L"", {},
         {head}},
        {"an extra's guide moved in the step, its count before the undo", L"$R.AddExtra name:\"e1\" num_controls:3",
         L"", L"$R.SetExtraNumControls 1 5", L"", {}, {extra}},
        {"an extra's guide moved in the step, its count between the undo and the redo",
         L"$R.AddExtra name:\"e1\" num_controls:3", L"", L"", L"$R.SetExtraNumControls 1 5", {}, {extra}},
        // An extra's chain hangs from another point, or from one laid out elsewhere, after the type changed outside
        // undo: the undo lays the chain out where the new type puts it, without the move.
        {"an extra's guide moved in the step, the type before the undo",
         L"$R.AddExtra name:\"e1\" parent:\"hand\" num_controls:3", L"", L"$R.type = #Hands", L"", {}, {extra}},
        // A point laid out from a point the step moved (a toe from its foot) goes back with it.
        {"a foot guide moved in the step, leg pairs before the undo", L"$R.type = #Quadruped", L"",
         L"$R.leg_pairs = 2", L"", {}, {{L"l_foot", Point3(12.0f, -11.0f, 40.0f)}}},
        // An extra added since hangs from a point whose frame the step's move turned (a point aims at the next).
        {"a tail guide moved in the step, an extra added on the tail before the undo",
         L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4", L"", L"$R.AddExtra name:\"t\" num_controls:6", L"",
         {}, {{L"r_tail_2", Point3(-10.0f, -15.0f, 13.0f)}}},
        {"an extra's guide moved in the step, another type before the undo",
         L"$R.AddExtra name:\"e1\" parent:\"pelvis\" num_controls:3", L"", L"$R.type = #Quadruped", L"", {},
         {extra}},
        // An extra's count step, the extra given both sides outside undo: the new side, laid out for the step's
        // count, is fitted for the count put back with the side the table has.
        {"an extra's count step, both sides before the undo", L"$R.AddExtra name:\"e1\" num_controls:3",
         L"$R.SetExtraNumControls 1 9", L"$R.SetExtraSide 1 2", L"", {}},
        {"an extra's count step, its count again before the undo and both sides before the redo",
         L"$R.AddExtra name:\"e1\" parent:\"r_foot_tip\" num_controls:2", L"$R.SetExtraNumControls 1 7",
         L"$R.SetExtraNumControls 1 7", L"$R.SetExtraSide 1 2", {}},
        // Each face part is laid out from its own counts: a cheek moved by hand stays through the undo and redo of
        // a nose step, with the nose's count changed outside undo.
        {"a cheek guide moved and nose controls changed before the undo of a nose step", L"$R.type = #Face",
         L"$R.nose_controls = 1", L"$R.nose_controls = 2", L"", {{L"r_cheek", Point3(-13.0f, 2.0f, 0.0f)}}},
        // The cheeks share the cheekbones' kind but lie with the head alone: brows changed outside undo around a
        // brows step leave a cheek moved by hand where it was.
        {"a cheek guide moved and eyebrows controls changed before the undo of an eyebrows step", L"$R.type = #Face",
         L"$R.eyebrows_controls = 4", L"$R.eyebrows_controls = 2", L"", {{L"r_cheek", Point3(8.0f, 17.0f, 23.0f)}}},
    };
    // The rig beside one built afresh from its values and the hand moves; the scene saved to be loaded back later.
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> saved;
    const auto expectAsFresh = [&](const std::string& what, const std::vector<GuideMove>& moves) {
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr) << what;
        EXPECT_TRUE(testsupport::SameFingerprint(testsupport::FreshRigGuides(rig, moves), testsupport::RigGuides(rig),
                                                 what + ": the rig beside one built afresh from its values"));
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(core()->SaveSceneToBytes(bytes)) << what;
        saved.emplace_back(what, std::move(bytes));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\n" + std::wstring(row.setup), "set-up"));
        const auto script = [](const std::vector<GuideMove>& list) {
            std::wstring lines;
            for (const GuideMove& m : list)
                lines += L"\n$R.SetPointPos " + OrvaneSDK::Script::QuoteString(m.point) + L" [" +
                         std::to_wstring(m.pos.x) + L"," + std::to_wstring(m.pos.y) + L"," +
                         std::to_wstring(m.pos.z) + L"]";
            return lines;
        };
        ASSERT_TRUE(testsupport::RunScript(
            L"undo \"step\" on (" + std::wstring(row.step) + script(row.stepMoves) + L"\n)", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.beforeUndo) + script(row.moves) + L"\n)",
                                           "before the undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        expectAsFresh(std::string(row.what) + ": undone", row.moves);
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.beforeRedo) + L"\n)", "before the redo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        std::vector<GuideMove> redone = row.moves;
        redone.insert(redone.end(), row.stepMoves.begin(), row.stepMoves.end());
        expectAsFresh(std::string(row.what) + ": redone", redone);
        for (size_t k = 0; k < saved.size(); ++k) {
            const auto& [what, bytes] = saved[k];
            ASSERT_TRUE(core()->LoadSceneFromBytes(bytes)) << what;
            RigSystem* rig = FirstRig();
            ASSERT_NE(rig, nullptr) << what;
            EXPECT_TRUE(testsupport::SameFingerprint(testsupport::FreshRigGuides(rig, k == 0 ? row.moves : redone),
                                                     testsupport::RigGuides(rig), what + ", saved and loaded"));
        }
        saved.clear();
    }
}

// Steps undone and redone around a count changed outside undo, where the rig's places depend on the path its values
// took, so that no rig built from the values alone serves: each state is compared with the rig made by plain edits
// in the order that gives it.
TEST_F(RigUndoSteps, StepsAroundACountChangedOutsideUndoLeaveTheRigAsPlainEditsMakeIt)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring one = L"$R.AddExtra name:\"e1\" num_controls:5";
    const std::wstring two = one + L"; $R.AddExtra name:\"e2\" num_controls:6 use_bones:true";
    const std::wstring three = two + L"; $R.AddExtra name:\"e3\" parent:\"r_hand\" num_controls:2";
    const std::wstring spine = L"$R.spine_controls = 4";
    const std::wstring tail = L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4";
    const std::wstring moveTail = L"$R.SetPointPos \"r_tail_5\" [-6,-3,19]";
    const std::wstring moveExtra = L"$R.SetPointPos \"e1_6\" [30,10,40]";
    // The undone rig is made by the set-up and the edit before the undo, the redone one by the set-up, the step and
    // the edits outside undo, in that order.
    const struct {
        const char* what;
        std::wstring setup, step, beforeUndo, beforeRedo;
    } rows[] = {
        // A step that adds or removes several extras, a count that turns the frame of the point they hang from
        // changed outside undo: each extra's chain keeps the places it was laid out at (moved with its parent
        // point), whichever of the step's records puts its extra back first.
        {"one extra added, the count between the undo and the redo", L"", one, L"", spine},
        {"two extras added, the count between the undo and the redo", L"", two, L"", spine},
        {"three extras added, the count between the undo and the redo", L"", three, L"", spine},
        {"two extras added, the count before the undo", L"", two, spine, L""},
        {"one extra removed, the count before the undo", one, L"$R.RemoveExtra 1", spine, L""},
        {"two extras removed, the count before the undo", two, L"$R.RemoveExtra 2; $R.RemoveExtra 1", spine, L""},
        {"three extras removed, the count before the undo", three,
         L"$R.RemoveExtra 1; $R.RemoveExtra 1; $R.RemoveExtra 1", spine, L""},
        {"two extras removed, the count between the undo and the redo", two, L"$R.RemoveExtra 2; $R.RemoveExtra 1",
         L"", spine},
        // An extra removed in the step held the point another extra hangs from; the type set outside undo laid the
        // other extra out afresh from a stand-in point. The undo puts the removed extra back and the other hangs
        // from its point again, as that type lays it out with the extra there; the redo takes it out again.
        {"an extra holding another's parent point removed, the type before the undo",
         L"$R.type = #Ears; $R.AddExtra name:\"t\" num_controls:6; "
         L"$R.AddExtra name:\"u\" parent:\"t_1\" num_controls:4",
         L"$R.RemoveExtra 1", L"$R.type = #InsectLeg", L""},
        {"an extra holding another's parent point removed and the other renamed, the type before the undo",
         L"$R.AddExtra name:\"t\" parent:\"pelvis\" num_controls:3; "
         L"$R.AddExtra name:\"u\" parent:\"t_1\" num_controls:2; "
         L"$R.AddExtra name:\"v\" parent:\"u_2\" num_controls:2",
         L"$R.RemoveExtra 1; $R.SetExtraName 1 \"w\"", L"$R.type = #Quadruped", L""},
        // A chain's last point moved in the step and taken away by its count outside undo: the undo lays the chain
        // out from its shape before the step (tail controls 4, then 3, no move), the redo from its shape with the
        // move.
        {"a tail's last guide moved, tail controls taking it away before the undo", tail, moveTail,
         L"$R.tail_controls = 3", L""},
        {"a tail's last guide moved, tail controls taking it away between the undo and the redo", tail, moveTail, L"",
         L"$R.tail_controls = 3"},
        {"an extra's last guide moved, its count taking it away before the undo", one, moveExtra,
         L"$R.SetExtraNumControls 1 3", L""},
        {"an extra's last guide moved, its count taking it away between the undo and the redo", one, moveExtra, L"",
         L"$R.SetExtraNumControls 1 3"},
        // On the other side since, with another count: the chain is fitted along the mirror of its shape.
        {"an extra's guide moved, the extra set to the other side and given another count before the undo",
         tail + L"; $R.AddExtra name:\"e2\" num_controls:3", L"$R.SetPointPos \"r_e2_2\" [-8,-8,52]",
         L"$R.SetExtraSide 1 1; $R.SetExtraNumControls 1 4", L""},
    };
    const auto made = [this](const std::vector<std::wstring>& edits, const std::string& what) {
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        std::wstring script = L"r = Rig name:\"R\"";
        for (const std::wstring& e : edits)
            script += L"\n" + e;
        EXPECT_TRUE(testsupport::RunScript(L"undo off (" + script + L"\n)", what));
        return testsupport::RigGuides(FirstRig());
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string undone = made({row.setup, row.beforeUndo}, "undone, made plainly");
        const std::string redone = made({row.setup, row.step, row.beforeUndo, row.beforeRedo}, "redone, made plainly");
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\n" + row.setup, "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"step\" on (" + row.step + L"\n)", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.beforeUndo + L"\n)", "before the undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        EXPECT_TRUE(testsupport::SameFingerprint(undone, testsupport::RigGuides(FirstRig()), "undone"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.beforeRedo + L"\n)", "before the redo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        EXPECT_TRUE(testsupport::SameFingerprint(redone, testsupport::RigGuides(FirstRig()), "redone"));
    }
}

// A point made outside undo after a step (its type or a count changed before the undo), moved by hand between the
// undo and the redo: the redo did not make it, so the move stays, as plain edits keep it.
TEST_F(RigUndoSteps, APointMadeOutsideUndoKeepsItsHandMoveThroughTheRedo)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        const wchar_t* setup;
        const wchar_t* step;
        const wchar_t* beforeUndo;  // makes the point
        const wchar_t* point;
    } rows[] = {
        {"the type changed", L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4", L"$R.tail_controls = 5",
         L"$R.type = #Arms", L"r_finger_3_4"},
        {"a finger added", L"", L"$R.spine_controls = 4", L"$R.fingers = 6", L"r_finger_6_2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        const testsupport::GuideMove move{row.point, Point3(-8.0f, 5.0f, 53.0f)};
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + std::wstring(row.setup) + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + std::wstring(row.step) + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.beforeUndo) + L")", "before the undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.SetPointPos " + OrvaneSDK::Script::QuoteString(row.point) +
                                               L" [-8,5,53])",
                                           "move"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        EXPECT_TRUE(testsupport::SameFingerprint(testsupport::FreshRigGuides(rig, {move}), testsupport::RigGuides(rig),
                                                 "redone: the rig beside one built afresh"));
    }
}

// A step that took points out, undone; an edit outside undo lays them out again or moves one; the step redone (they
// go again) and undone: they come back where they stood before that redo, as the rig given the values lays them out
// with the move kept.
TEST_F(RigUndoSteps, PointsARedoTookOutComeBackWhereTheyStoodBeforeIt)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        const wchar_t* setup;
        const wchar_t* step;
        const wchar_t* between;  // outside undo, between the undo and the redo
        std::vector<testsupport::GuideMove> moves;
    } rows[] = {
        {"an extra removed, the type written again (its chain laid out afresh)",
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e1\" num_controls:2", L"$R.RemoveExtra 1",
         L"$R.type = #Tail", {}},
        {"tail points a count took out, one moved by hand", L"$R.type = #Tail; $R.tail_controls = 5",
         L"$R.tail_controls = 3", L"$R.SetPointPos \"tail_5\" [1,2,3]", {{L"tail_5", Point3(1.0f, 2.0f, 3.0f)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + std::wstring(row.setup) + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + std::wstring(row.step) + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.between) + L")", "between"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        EXPECT_TRUE(testsupport::SameFingerprint(testsupport::FreshRigGuides(rig, row.moves), testsupport::RigGuides(rig),
                                                 "undone again: the rig beside one built afresh"));
    }
}

// A count step taken while its part is off, the part switched on outside undo (laid out for the step's count), then
// the step undone, or undone and redone: the part lies as the rig given the values lays it out, not at the places of
// the other count kept under the count put back.
TEST_F(RigUndoSteps, APartSwitchedOnOutsideUndoLiesForTheCountTheUndoPutsBack)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        const wchar_t* step;
        const wchar_t* on;
    } rows[] = {
        {"nose", L"$R.nose_controls = 2", L"$R.face = true"},
        {"lips", L"$R.lips_controls = 3", L"$R.face = true"},
        {"eyebrows", L"$R.eyebrows_controls = 2", L"$R.face = true"},
        {"ponytail", L"$R.ponytail_controls = 4", L"$R.ponytails = 1"},
    };
    for (const auto& row : rows)
        for (const bool redo : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (redo ? ", redone" : ", undone"));
            core()->ResetScene();
            theHold.ClearUndoBuffer();
            ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"", "set-up"));
            ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + std::wstring(row.step) + L")", "step"));
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.on) + L")", "switched on"));
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
            if (redo)
                ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
            RigSystem* rig = FirstRig();
            ASSERT_NE(rig, nullptr);
            // Within a unit of the last printed decimal: a chain refitted to a count may round the other way.
            EXPECT_TRUE(testsupport::SameFingerprintWithin(testsupport::FreshRigGuides(rig, {}),
                                                           testsupport::RigGuides(rig), 0.0011,
                                                           "the rig beside one built afresh"));
        }
}

// A step that moves a tail guide, alone or after laying the guides out, an extra added on that guide outside undo,
// the step undone: the extra's chain turns back with its guide's frame whichever record holds the move. (A step that
// lays the guide's own part out again moves the chain by its translation, as a layout does.)
TEST_F(RigUndoSteps, AChainAddedOutsideUndoTurnsBackWithAMoveTheUndoTakesBack)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        const wchar_t* before;  // in the step, before the move
    } rows[] = {
        {"the move alone", L""},
        {"an extra added first", L"$R.AddExtra name:\"e2\" num_controls:5; "},
        {"ponytail controls set first", L"$R.ponytail_controls = 4; "},
    };
    // The guide the chain's point aims at moved instead (its frame turns with it).
    const struct {
        const char* what;
        const wchar_t* before;
    } aimRows[] = {
        {"the aim moved alone", L""},
        {"the aim moved after a count", L"$R.ponytail_controls = 2; "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::wstring before = row.before;
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(
            L"r = Rig name:\"R\"\nundo off ($R.type = #Tail; $R.tails = 2; $R.tail_controls = 4)", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(
            L"undo \"s\" on (" + std::wstring(before) + L"$R.SetPointPos \"r_tail_1\" [-8,18,47])", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.AddExtra name:\"e3\" parent:\"r_tail_1\" num_controls:4)",
                                           "extra"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(testsupport::FreshRigGuides(rig, {}), testsupport::RigGuides(rig),
                                                       0.0011, "undone: the rig beside one built afresh"));
    }
    for (const auto& row : aimRows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(
            L"r = Rig name:\"R\"\nundo off ($R.type = #Tail; $R.tails = 2; $R.tail_controls = 4)", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(
            L"undo \"s\" on (" + std::wstring(row.before) + L"$R.SetPointPos \"r_tail_2\" [-14,8,50])", "step"));
        ASSERT_TRUE(testsupport::RunScript(
            L"undo off ($R.AddExtra name:\"e1\" parent:\"r_tail_1\" num_controls:3 use_bones:true)", "extra"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(testsupport::FreshRigGuides(rig, {}), testsupport::RigGuides(rig),
                                                       0.0011, "undone: the rig beside one built afresh"));
    }
}

// A count step undone, a guide of the part it lays out moved outside undo, the step redone: the part lies as setting
// the count after the move lays it (refitted along the moved shape), with the step's own moves made again; the next
// undo gives back the part as it stood before the redo, the move kept.
TEST_F(RigUndoSteps, ARedoOfACountAfterAMoveOutsideUndoRefitsAlongTheMove)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const testsupport::GuideMove outside{L"r_finger_1_2", Point3(4.0f, -9.0f, 37.0f)};
    const struct {
        const char* what;
        const wchar_t* step;
        const wchar_t* plainAfterMove;  // the step as plain edits after the move
    } rows[] = {
        {"the count alone", L"$R.finger_bones = 2", L"$R.finger_bones = 2"},
        {"the count, then a move of another joint", L"$R.finger_bones = 2; $R.SetPointPos \"r_finger_1_3\" [10,-20,30]",
         L"$R.finger_bones = 2; $R.SetPointPos \"r_finger_1_3\" [10,-20,30]"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off ($R.type = #Quadruped; "
                                           L"$R.SetPointPos \"r_finger_1_2\" [4,-9,37]; " +
                                               std::wstring(row.plainAfterMove) + L")",
                                           "plain"));
        ASSERT_NE(FirstRig(), nullptr);
        const std::string redone = testsupport::RigGuides(FirstRig());
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off ($R.type = #Quadruped)", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + std::wstring(row.step) + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.SetPointPos \"r_finger_1_2\" [4,-9,37])", "move"));
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        const std::string beforeRedo = testsupport::RigGuides(rig);
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        EXPECT_TRUE(testsupport::SameFingerprintWithin(redone, testsupport::RigGuides(rig), 0.0011,
                                                       "redone: the rig beside one made by plain edits"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
        EXPECT_TRUE(testsupport::SameFingerprintWithin(beforeRedo, testsupport::RigGuides(rig), 0.0011,
                                                       "undone again: the rig as before the redo"));
        EXPECT_TRUE(testsupport::SameFingerprintWithin(testsupport::FreshRigGuides(rig, {outside}),
                                                       testsupport::RigGuides(rig), 0.0011,
                                                       "undone again: the rig beside one built afresh"));
    }
}

// A guide moved by hand in a step before the step sets the type (the move has a record of its own), the step undone
// and redone, an extra added outside undo, the step undone again: the type's record lays the extra out afresh on the
// guide as the step moved it, and the move's record turns it back with the guide; the guide is not put back under the
// extra first.
TEST_F(RigUndoSteps, AnExtraLaidOutAfreshOnAMovedGuideTurnsBackWithItAfterARedo)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off ($R.type = #Quadruped)", "set-up"));
    ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on ($R.SetPointPos \"pelvis\" [6,6,59]; $R.type = #InsectLeg)",
                                       "step"));
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()\norvaneOps.redo()", "undo and redo"));
    ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.AddExtra name:\"e3\" num_controls:5 use_bones:true)", "extra"));
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
    RigSystem* rig = FirstRig();
    ASSERT_NE(rig, nullptr);
    EXPECT_TRUE(testsupport::SameFingerprintWithin(testsupport::FreshRigGuides(rig, {}), testsupport::RigGuides(rig),
                                                   0.0011, "undone again: the rig beside one built afresh"));
}

// A step that moves a tail guide and then takes every tail out, an extra added outside undo (laid out with no point to
// hang from), the step undone: the extra keeps its places, as setting the tails back after adding it does; it was
// never laid out in the frame the move's undo turns.
TEST_F(RigUndoSteps, AChainLaidOutWithNoAnchorKeepsItsPlacesThroughTheUndoOfAMove)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring setup = L"r = Rig name:\"R\"\nundo off ($R.type = #Tail; $R.tails = 2; $R.tail_controls = 4)";
    ASSERT_TRUE(testsupport::RunScript(setup + L"\nundo off ($R.tails = 0; $R.AddExtra name:\"e2\" num_controls:1; "
                                               L"$R.tails = 2)",
                                       "plain"));
    ASSERT_NE(FirstRig(), nullptr);
    const std::string plain = testsupport::RigGuides(FirstRig());
    core()->ResetScene();
    theHold.ClearUndoBuffer();
    ASSERT_TRUE(testsupport::RunScript(setup, "set-up"));
    ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on ($R.SetPointPos \"r_tail_2\" [-8,-10,2]; $R.tails = 0)", "step"));
    ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.AddExtra name:\"e2\" num_controls:1)", "extra"));
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
    ASSERT_NE(FirstRig(), nullptr);
    EXPECT_TRUE(testsupport::SameFingerprintWithin(plain, testsupport::RigGuides(FirstRig()), 0.0011,
                                                   "undone: the rig beside one made by plain edits"));
}

// An extra's guide moved in a step, undone; the type and the extra's count changed outside undo; the step redone and
// undone again: the undo gives back the rig as it stood before the redo (the chain refitted for the new count moves
// with the point it hangs from, as one that kept its count does).
TEST_F(RigUndoSteps, ARefittedChainGoesBackWithItsAnchorOnTheUndoOfAMove)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        const wchar_t* between;
    } rows[] = {
        {"the type", L"$R.type = #Biped"},
        {"the count", L"$R.SetExtraNumControls 1 7"},
        {"the type and the count", L"$R.type = #Biped; $R.SetExtraNumControls 1 7"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(
            L"r = Rig name:\"R\"\nundo off ($R.type = #Feet; $R.AddExtra name:\"t\" num_controls:4)", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"B\" on ($R.SetPointPos \"r_t_2\" [-3,-18,30])", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.between) + L")", "between"));
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        const std::string beforeRedo = testsupport::RigGuides(rig);
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()\norvaneOps.undo()", "redo and undo"));
        EXPECT_TRUE(testsupport::SameFingerprintWithin(beforeRedo, testsupport::RigGuides(rig), 0.0011,
                                                       "undone again: the rig as before the redo"));
    }
}

// A guide moved in a step, the type changed outside undo, the step undone and redone (the move made again on the
// new type's layout) and undone again: each undo gives the new type's layout without the move, the redo with it.
TEST_F(RigUndoSteps, AMoveMadeAgainOnAnotherTypesLayoutGoesWithTheNextUndo)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const testsupport::GuideMove neck{L"neck_1", Point3(-8.0f, 15.0f, 47.0f)};
    ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"", "set-up"));
    ASSERT_TRUE(testsupport::RunScript(L"undo \"m\" on ($R.SetPointPos \"neck_1\" [-8,15,47])", "step"));
    ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.type = #Head)", "type"));
    for (const char* move : {"undo", "redo", "undo", "redo", "undo"}) {
        SCOPED_TRACE(move);
        ASSERT_TRUE(testsupport::RunScript(std::string(move) == "undo" ? L"orvaneOps.undo()" : L"orvaneOps.redo()", move));
        RigSystem* rig = FirstRig();
        ASSERT_NE(rig, nullptr);
        const std::vector<testsupport::GuideMove> moves =
            std::string(move) == "redo" ? std::vector<testsupport::GuideMove>{neck} : std::vector<testsupport::GuideMove>{};
        EXPECT_TRUE(testsupport::SameFingerprint(testsupport::FreshRigGuides(rig, moves), testsupport::RigGuides(rig),
                                                 std::string(move) + ": the rig beside one built afresh"));
    }
}

// A guide of an extra's chain that hangs from nothing (a type without guides of its own) moved in a step, another
// type set outside undo (it lays the chain out afresh from a point of its own), the step undone and redone in turn:
// each undo gives that type's layout without the move, each redo the move made again on it, as plain edits in that
// order make them.
TEST_F(RigUndoSteps, AMoveOnAChainHungFromNothingGoesWithEachUndoAfterAnotherType)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring setup =
        L"r = Rig name:\"R\"\nundo off ($R.type = #Ears; $R.AddExtra name:\"e1\" num_controls:4)";
    const std::wstring move = L"$R.SetPointPos \"e1_3\" [-14,-17,60]";
    for (const auto& [what, type] : {std::pair{"an insect leg", L"#InsectLeg"}, std::pair{"a biped", L"#Biped"}}) {
        SCOPED_TRACE(what);
        const std::wstring retype = L"$R.type = " + std::wstring(type);
        const auto plain = [&](const std::wstring& edits) {
            core()->ResetScene();
            theHold.ClearUndoBuffer();
            EXPECT_TRUE(testsupport::RunScript(setup + L"\nundo off (" + edits + L")", "plain"));
            return FirstRig() ? testsupport::RigGuides(FirstRig()) : std::string();
        };
        const std::string undone = plain(retype), redone = plain(retype + L"; " + move);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(setup, "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"m\" on (" + move + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + retype + L")", "type"));
        for (const char* step : {"undo", "redo", "undo", "redo", "undo"}) {
            SCOPED_TRACE(step);
            const bool isUndo = std::string(step) == "undo";
            ASSERT_TRUE(testsupport::RunScript(isUndo ? L"orvaneOps.undo()" : L"orvaneOps.redo()", step));
            ASSERT_NE(FirstRig(), nullptr);
            EXPECT_TRUE(testsupport::SameFingerprintWithin(isUndo ? undone : redone,
                                                           testsupport::RigGuides(FirstRig()), 0.0011,
                                                           std::string(step) + ": the rig made by plain edits"));
        }
    }
}

// An extra added outside undo around a step that lays its parent's part out again: after the undo or the redo its
// chain lies where plain edits giving that state lay it. A count moves it with its parent point; a type written (the
// same one too, which sets the preset counts) lays it out afresh.
TEST_F(RigUndoSteps, AnExtraAddedOutsideUndoLiesAsPlainEditsLayItOut)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring setup = L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4";
    const struct {
        const char* what;
        const wchar_t* step;
        bool undone;        // compared after the undo (the extra added before it), else after the redo
        const wchar_t* plain;  // outside undo after the set-up: the same state made directly
        bool extraOnly = false;  // only the extra and its chain compared (the body's plain edits refit its chains)
    } rows[] = {
        {"the type set again, redone", L"$R.type = #Tail", false,
         L"$R.AddExtra name:\"e2\" num_controls:3; $R.type = #Tail"},
        {"the type set again, undone", L"$R.type = #Tail", true,
         L"$R.AddExtra name:\"e2\" parent:\"tail_1\" num_controls:3"},
        {"one tail, redone", L"$R.tails = 1", false, L"$R.AddExtra name:\"e2\" num_controls:3; $R.tails = 1"},
        // The undo puts back the side tails as they were laid out before the step; plain edits setting `tails` back
        // to 2 refit them along the one tail, a thousandth apart.
        {"one tail, undone", L"$R.tails = 1", true,
         L"$R.tails = 1; $R.AddExtra name:\"e2\" num_controls:3; $R.tails = 2", true},
    };
    // The lines of a print of guides that tell of the extra e2 and its chain.
    const auto extraLines = [](const std::string& guides) {
        std::string kept, line;
        for (std::istringstream in(guides); std::getline(in, line);)
            if (line.rfind("extra e2 ", 0) == 0 || line.find(" e2_") != std::string::npos ||
                line.find("_e2_") != std::string::npos)
                kept += line + "\n";
        return kept;
    };
    const std::wstring add = L"$R.AddExtra name:\"e2\" num_controls:3";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + setup + L"; " + row.plain + L")",
                                           "plain edits"));
        ASSERT_NE(FirstRig(), nullptr);
        const std::string plain = row.extraOnly ? extraLines(testsupport::RigGuides(FirstRig()))
                                                : testsupport::RigGuides(FirstRig());
        ASSERT_NE(extraLines(plain), "");
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + setup + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"step\" on (" + std::wstring(row.step) + L")", "step"));
        if (row.undone)
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + add + L")", "before the undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        if (!row.undone) {
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + add + L")", "before the redo"));
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        }
        ASSERT_NE(FirstRig(), nullptr);
        const std::string got = testsupport::RigGuides(FirstRig());
        EXPECT_TRUE(testsupport::SameFingerprint(plain, row.extraOnly ? extraLines(got) : got,
                                                 std::string(row.what) + ": the rig beside one made by plain edits"));
    }
}

// A count step, the type changed outside undo (every guide laid out afresh) and an extra added or kept, then the
// undo or the redo: the step wrote no type, so the rig lies as plain edits setting the count on the new type's layout
// lay it (an extra's chain moves by its parent's translation), not laid out afresh again.
TEST_F(RigUndoSteps, ACountStepAroundATypeChangedOutsideUndoLeavesTheNewTypesLayout)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        const wchar_t* setup;
        const wchar_t* outside;  // after the step
        bool redo;
        const wchar_t* plain;  // the same state by plain edits
        const wchar_t* step = L"$R.spine_controls = 5";
    } rows[] = {
        {"an extra added after the type, undone", L"$R.type = #Tail",
         L"$R.type = #Biped; $R.AddExtra name:\"e2\" num_controls:2 use_bones:true", false,
         L"$R.type = #Biped; $R.spine_controls = 5; $R.AddExtra name:\"e2\" num_controls:2 use_bones:true; "
         L"$R.spine_controls = 3"},
        {"an extra added before the type, undone", L"$R.type = #Tail; $R.tails = 2",
         L"$R.AddExtra name:\"e1\" num_controls:2; $R.type = #Biped", false,
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e1\" num_controls:2; $R.spine_controls = 5; "
         L"$R.type = #Biped; $R.spine_controls = 5; $R.spine_controls = 3"},
        {"an extra added after the type, undone and redone", L"$R.type = #Tail",
         L"$R.type = #Biped; $R.AddExtra name:\"e2\" num_controls:2 use_bones:true", true,
         L"$R.type = #Biped; $R.spine_controls = 5; $R.AddExtra name:\"e2\" num_controls:2 use_bones:true"},
        // An extra the step took out comes back laid out afresh on the new type, as adding it there lays it.
        {"an extra removed, undone", L"$R.type = #Tail; $R.AddExtra name:\"e1\" parent:\"tail_1\" num_controls:2",
         L"$R.type = #Biped", false, L"$R.type = #Biped; $R.AddExtra name:\"e1\" parent:\"tail_1\" num_controls:2",
         L"$R.RemoveExtra 1"},
        // An extra's side set in the step: the undo puts the side the new type's layout laid it out for back, laid
        // out afresh (not mirrored about its parent).
        {"an extra's side set, undone", L"$R.type = #InsectLeg; $R.AddExtra name:\"e3\" num_controls:4 use_bones:true; "
         L"$R.type = #Head", L"$R.type = #Arms", false,
         L"$R.type = #InsectLeg; $R.AddExtra name:\"e3\" num_controls:4 use_bones:true; $R.type = #Head; "
         L"$R.type = #Arms", L"$R.SetExtraSide 1 1"},
        // An extra added in the step, first in the table of a type with no guides of its own: another extra hung
        // from its first point; the undo lays that one out as the type lays it out without the step's extra.
        {"the extra others hung from, undone", L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"t\" num_controls:1",
         L"$R.type = #Ears", false,
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"t\" num_controls:1; $R.type = #Ears",
         L"$R.AddExtra name:\"e1\" num_controls:1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + std::wstring(row.plain) + L")", "plain"));
        ASSERT_NE(FirstRig(), nullptr);
        const std::string plain = testsupport::RigGuides(FirstRig());
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + std::wstring(row.setup) + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + std::wstring(row.step) + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.outside) + L")", "outside"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        if (row.redo)
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(plain, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "the rig beside one made by plain edits"));
    }
}

// A step that writes the type and adds an extra; the type set again outside undo while the spine had another count
// (a Centaur's pelvis turns with it), the count set back since; then the step undone and redone with nothing between:
// the redo gives back the chain the type set outside undo laid out, as plain edits in that order lay it out, not one
// laid out afresh on the count that stands now.
TEST_F(RigUndoSteps, TheRedoOfATypeStepGivesBackTheChainsATypeSetOutsideUndoLaidOut)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const wchar_t* const step = L"undo \"s\" on ($R.type = #Minotaur; $R.AddExtra name:\"e2\" num_controls:6)\n";
    const wchar_t* const plain = L"$R.type = #Minotaur; $R.AddExtra name:\"e2\" num_controls:6; $R.spine_controls = 2; "
                                 L"$R.type = #Centaur; $R.spine_controls = 3";
    const struct {
        const char* what;
        const wchar_t* script;  // on `r = Rig name:"R"`; ends with the undo and redo of the type step
    } rows[] = {
        {"the count set back outside undo",
         L"undo off ($R.spine_controls = 2; $R.type = #Centaur; $R.spine_controls = 3)\n"
         L"orvaneOps.undo()\norvaneOps.redo()"},
        {"the count set back by the undo of its step",
         L"undo \"c\" on ($R.spine_controls = 2)\nundo off ($R.type = #Centaur)\n"
         L"orvaneOps.undo()\norvaneOps.undo()\norvaneOps.redo()"},
    };
    core()->ResetScene();
    theHold.ClearUndoBuffer();
    ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + std::wstring(plain) + L")", "plain"));
    ASSERT_NE(FirstRig(), nullptr);
    const std::string made = testsupport::RigGuides(FirstRig());
    // The chain runs one way from the pelvis of a Centaur laid out with two spine controls, the other way with three.
    const Point3 first = FirstRig()->GetPointPos(L"e2_1", -1, -1, -1);
    const Point3 second = FirstRig()->GetPointPos(L"e2_2", -1, -1, -1);
    EXPECT_GT(second.z, first.z + 1.0f);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\n" + std::wstring(step) + row.script, "history"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(made, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "the rig beside one made by plain edits"));
    }
}

// An extra whose parent point the rig lacks hangs from the first point of the layout, here another extra's chain
// (an Ears rig has no guide points of its own). When an undo or redo takes that extra out, the chain hung from it
// moves by its stand-in's translation, as a plain removal moves it.
TEST_F(RigUndoSteps, AChainHungFromAnExtraTheUndoTakesOutMovesAsAPlainRemovalMovesIt)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring e1 = L"$R.AddExtra name:\"e1\" parent:\"r_thigh\" num_controls:2";
    const std::wstring e3 = L"$R.AddExtra name:\"e3\" parent:\"r_thigh\" num_controls:3";
    const struct {
        const char* what;
        std::wstring before;  // outside undo, before the step
        std::wstring step;
        bool redone;          // e3 added between the undo and the redo (else after the step, before the undo)
    } rows[] = {
        {"the redo of a removal", e1, L"$R.RemoveExtra 1", true},
        {"the undo of an addition", L"", e1, false},
    };
    core()->ResetScene();
    theHold.ClearUndoBuffer();
    ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; $R.type = #Ears; " + e1 + L"; " + e3 +
                                           L"; $R.RemoveExtra 1)",
                                       "plain edits"));
    const std::string plain = testsupport::RigGuides(FirstRig());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; $R.type = #Ears)", "set-up"));
        if (!row.before.empty())
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.before + L")", "before the step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + row.step + L")", "step"));
        if (!row.redone)
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + e3 + L")", "before the undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        if (row.redone) {
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + e3 + L")", "before the redo"));
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        }
        EXPECT_TRUE(testsupport::SameFingerprint(plain, testsupport::RigGuides(FirstRig()),
                                                 std::string(row.what) + ": the rig beside plain edits"));
    }
}

// An extra added in the step on a Tail, the type then set outside undo to one with no guides of its own (the step's
// extra hangs from nothing and leads the layout) and extras added outside undo hanging from its first point: the
// undo takes the step's extra out as a plain removal does (each chain added since moves by its parent point's
// translation and keeps the direction it was laid out in), and the redo gives back the rig the step and those edits
// made.
TEST_F(RigUndoSteps, ChainsAddedSinceATypeChangedOutsideUndoMoveAsAPlainRemovalMovesThem)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring tail = L"$R.type = #Tail; $R.tails = 2";
    const std::wstring e1 = L"$R.AddExtra name:\"e1\" num_controls:1";
    const std::wstring e3 = L"$R.AddExtra name:\"e3\" num_controls:3";
    const struct {
        const char* what;
        std::wstring type;   // set outside undo after the step
        std::wstring step;   // adds e1
        std::wstring since;  // outside undo after the type
    } rows[] = {
        {"three controls", L"#Ears", e1, e3},
        {"one control", L"#Ears", e1, L"$R.AddExtra name:\"e3\" num_controls:1"},
        {"two controls", L"#Ears", e1, L"$R.AddExtra name:\"e3\" num_controls:2"},
        {"the parent named", L"#Ears", e1, L"$R.AddExtra name:\"e3\" parent:\"r_e1_1\" num_controls:3"},
        {"a missing parent named", L"#Ears", e1, L"$R.AddExtra name:\"e3\" parent:\"r_thigh\" num_controls:3"},
        {"two extras added since", L"#Ears", e1, e3 + L"; $R.AddExtra name:\"e2\" num_controls:2"},
        {"the step's extra with two controls", L"#Ears", L"$R.AddExtra name:\"e1\" num_controls:2", e3},
        {"another type without guides", L"#Snake", e1, e3},
    };
    // A plain removal leaves the depth an extra had below the one removed until the table is sorted again (an undo
    // sorts it): the depths are not compared.
    const auto guides = [this](bool depths) {
        std::string kept, line;
        for (std::istringstream in(testsupport::RigGuides(FirstRig())); std::getline(in, line);)
            kept += (depths || line.rfind("extra ", 0) != 0 ? line : line.substr(0, line.rfind(" depth "))) + "\n";
        return kept;
    };
    const auto plain = [&](const std::wstring& edits, bool depths) {
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        EXPECT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + edits + L")", "plain edits"));
        return FirstRig() ? guides(depths) : std::string();
    };
    // The step's extra removed in the step, given back by the undo; the type and the extras set between the undo
    // and the redo: the redo takes it out again as a plain removal does.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.what) + ", a removal redone");
        const std::wstring made = tail + L"; " + row.step + L"; $R.type = " + row.type + L"; " + row.since;
        const std::string removed = plain(made + L"; $R.RemoveExtra 1", false);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + tail + L"; " + row.step + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on ($R.RemoveExtra 1)", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.type = " + row.type + L"; " + row.since + L")", "since"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprint(removed, guides(false),
                                                 std::string(row.what) + ": redone, beside plain edits"));
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The redone rig: the step's extra added, then the type and the extras since; the undone one: that rig with
        // the step's extra removed (it leads the table).
        const std::wstring made = tail + L"; " + row.step + L"; $R.type = " + row.type + L"; " + row.since;
        const std::string redone = plain(made, true);
        const std::string undone = plain(made + L"; $R.RemoveExtra 1", false);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + tail + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + row.step + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.type = " + row.type + L"; " + row.since + L")", "since"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprint(undone, guides(false),
                                                 std::string(row.what) + ": undone, beside plain edits"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        EXPECT_TRUE(testsupport::SameFingerprint(redone, guides(true),
                                                 std::string(row.what) + ": redone, beside plain edits"));
    }
}

// The same removal undone, the type then set outside undo to one with no guides of its own and extras added hanging
// from the removed extra's first point, then redone and undone twice with nothing between: each undo gives back the
// rig exactly as it stood before its redo (the chains added since where they were laid out, not where the redo's
// removal moved them), and each redo the rig a plain removal makes.
TEST_F(RigUndoSteps, AnUndoRightAfterTheRedoOfARemovalGivesBackTheRigBeforeTheRedo)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring setup = L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e1\" num_controls:1";
    const std::wstring e3 = L"$R.AddExtra name:\"e3\" num_controls:3";
    const struct {
        const char* what;
        std::wstring step;   // removes e1
        std::wstring type;   // set outside undo after the undo
        std::wstring since;  // outside undo after the type
    } rows[] = {
        {"three controls", L"$R.RemoveExtra 1", L"#Ears", e3},
        {"one control", L"$R.RemoveExtra 1", L"#Ears", L"$R.AddExtra name:\"e3\" num_controls:1"},
        {"two controls", L"$R.RemoveExtra 1", L"#Ears", L"$R.AddExtra name:\"e3\" num_controls:2"},
        {"the parent named", L"$R.RemoveExtra 1", L"#Ears",
         L"$R.AddExtra name:\"e3\" parent:\"r_e1_1\" num_controls:3"},
        {"two extras added since", L"$R.RemoveExtra 1", L"#Ears", e3 + L"; $R.AddExtra name:\"e2\" num_controls:2"},
        {"another type without guides", L"$R.RemoveExtra 1", L"#Snake", e3},
        {"the step also writing a count", L"$R.RemoveExtra 1; $R.tails = 3", L"#Ears", e3},
        {"the step also writing the count it has", L"$R.RemoveExtra 1; $R.tails = 2", L"#Ears", e3},
    };
    // A plain removal leaves the depth an extra had below the one removed until the table is sorted again (an undo
    // sorts it): the depths are not compared after a removal. (A count the step wrote is written back by its own
    // parameter record, the value before the step: only the guides are compared.)
    const auto guides = [this](bool depths) {
        std::string kept, line;
        for (std::istringstream in(testsupport::RigGuides(FirstRig())); std::getline(in, line);)
            kept += (depths || line.rfind("extra ", 0) != 0 ? line : line.substr(0, line.rfind(" depth "))) + "\n";
        return kept;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + setup + L"; $R.type = " + row.type +
                                               L"; " + row.since + L"; " + row.step + L")",
                                           "plain edits"));
        ASSERT_NE(FirstRig(), nullptr);
        const std::string removed = guides(false);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + setup + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + row.step + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.type = " + row.type + L"; " + row.since + L")", "since"));
        ASSERT_NE(FirstRig(), nullptr);
        const std::string beforeRedo = guides(true);
        for (int cycle = 1; cycle <= 2; ++cycle) {
            const std::string when = "cycle " + std::to_string(cycle);
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
            ASSERT_NE(FirstRig(), nullptr);
            EXPECT_TRUE(testsupport::SameFingerprint(removed, guides(false), when + ": redone, beside plain edits"));
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
            ASSERT_NE(FirstRig(), nullptr);
            EXPECT_TRUE(testsupport::SameFingerprint(beforeRedo, guides(true),
                                                     when + ": undone again, beside the rig before the redo"));
        }
    }
    // A joint of a chain added since moved by hand between the redo and the undo keeps its place; the rest of the
    // chain goes back where it stood before the redo: the rig those edits make with the move made last.
    SCOPED_TRACE("a joint moved by hand between the redo and the undo");
    const std::wstring since = L"$R.type = #Ears; " + e3;
    const std::wstring move = L"$R.SetPointPos \"r_e3_2\" [1,2,30]";
    core()->ResetScene();
    theHold.ClearUndoBuffer();
    ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + setup + L"; " + since + L"; " + move + L")",
                                       "plain edits"));
    ASSERT_NE(FirstRig(), nullptr);
    const std::string moved = guides(true);
    core()->ResetScene();
    theHold.ClearUndoBuffer();
    ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + setup + L")", "set-up"));
    ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on ($R.RemoveExtra 1)", "step"));
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
    ASSERT_TRUE(testsupport::RunScript(L"undo off (" + since + L")", "since"));
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
    ASSERT_TRUE(testsupport::RunScript(L"undo off (" + move + L")", "moved by hand"));
    ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
    ASSERT_NE(FirstRig(), nullptr);
    EXPECT_TRUE(testsupport::SameFingerprint(moved, guides(true), "undone again, beside plain edits"));
}

// A type step undone, an extra added outside undo on the type put back, the step redone (the new type lays the
// chain out afresh) and undone again: the undo gives back the chain where it stood before the redo, moved by hand
// there too, and a count set outside undo around the redo (which leaves the pelvis where it was) keeps it there, as
// plain edits that add the extra on that type and then set the count lay it. The redo lies as those edits with the
// step's type written last.
TEST_F(RigUndoSteps, AChainAddedWhileATypeStepWasUndoneComesBackWhereItStoodBeforeItsRedo)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring setup = L"$R.type = #Minotaur";
    const std::wstring step = L"$R.type = #InsectLeg";
    const std::wstring add = L"$R.AddExtra name:\"t\" num_controls:3";
    const std::wstring move = L"$R.SetPointPos \"t_2\" [3,10,60]";
    const std::wstring spine = L"$R.spine_controls = 2";
    const struct {
        const char* what;
        std::wstring beforeRedo;  // outside undo, after the extra is added and before the redo
        std::wstring beforeUndo;  // outside undo, between the redo and the undo again
    } rows[] = {
        {"nothing else", L"", L""},
        {"a joint moved by hand before the redo", move, L""},
        {"the spine count set between the redo and the undo", L"", spine},
        {"the spine count set before the redo", spine, L""},
        {"a joint moved before the redo, the spine count after it", move, spine},
        {"the extra renamed and the spine count set between the redo and the undo", move,
         L"$R.SetExtraName 1 \"u\"; " + spine},
    };
    const auto plain = [this](const std::wstring& edits) { return PlainEditsGuides(edits); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::wstring edits = setup + L"; " + add;
        for (const std::wstring& e : {row.beforeRedo, row.beforeUndo})
            if (!e.empty())
                edits += L"; " + e;
        const std::string undone = plain(edits);
        const std::string redone = plain(setup + L"; " + add + (row.beforeRedo.empty() ? L"" : L"; " + row.beforeRedo) +
                                         L"; " + step);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"; " + setup + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + step + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + add + L"\n" + row.beforeRedo + L"\n)", "before the redo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(redone, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "redone, beside plain edits"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.beforeUndo + L"\n)", "before the undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(undone, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "undone again, beside plain edits"));
    }
}

TEST_F(RigUndoSteps, RandomStepsUndoAndRedoWhole)
{
    const char* given = std::getenv("VELTRIK_RIG_UNDO_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::cout << "rig undo steps: seed " << seed << " (VELTRIK_RIG_UNDO_SEED=" << seed << " replays it)\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng.seed(seed);
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());

    for (const RigKind& kind : kKinds) {
        SCOPED_TRACE(N(kind.what));
        for (int history = 0; history < 3; ++history) {
            core()->ResetScene();
            theHold.ClearUndoBuffer();
            moves.clear();
            ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"; " + std::wstring(kind.setup), "set-up"));
            defaults.clear();
            for (const Count& c : kind.counts)
                defaults.push_back(FirstRig()->pblock->GetInt(c.id, 0));
            std::vector<testsupport::SavedState> saved;
            for (int step = 0; step < 8; ++step) {
                RigSystem* rig = FirstRig();
                ASSERT_NE(rig, nullptr);
                if (Pick(0, 2) == 0) {
                    NewScript();
                    const std::wstring outside = Edit(rig, kind, true);
                    const std::wstring text = L"undo off (try (" + outside + L") catch ())";
                    ASSERT_TRUE(testsupport::RunScript(text, "outside undo: " + N(outside)));
                }
                std::wstring script;
                NewScript();
                for (int k = Pick(1, 3); k > 0; --k)
                    // An edit that no longer fits (an extra an earlier edit removed) is refused; the rest go on.
                    script += (script.empty() ? L"" : L"; ") + (L"try (" + Edit(rig, kind, false) + L") catch ()");
                const std::string label = "history " + std::to_string(history) + ", step " + std::to_string(step) +
                                          ": " + N(script);
                if (Pick(0, 1) == 0) {
                    if (!CheckAroundEditsOutsideUndo(label, script, kind, saved))
                        break;
                    continue;
                }
                if (!testsupport::CheckUndoStep(label, script, saved))
                    break;  // the scene is no longer the one the steps were written for
                testsupport::RunScript(L"orvaneOps.redo()", "redo to go on");
                if (!CheckAsFresh(label + ": redone", saved))
                    break;
            }
            testsupport::LoadSavedStates(saved);
        }
    }
}

}  // namespace

// A guide move undone, redone and undone again after an extra's side, name or set of extras changed outside undo:
// the rig is the one plain edits outside undo make, in an order that gives the same state. An extra's chain found
// under its new name or side takes back its place before the move (mirrored for the other side); a chain laid out
// afresh since (an extra added, or one whose side changed from or to the centre) turns with the frame it was laid
// out in; one laid out before the redo stays as it lies.
TEST_F(RigUndoSteps, GuideMoveUndoneAfterAnExtraChangedOutsideUndoLiesAsPlainEdits)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring tail = L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; "
                              L"$R.AddExtra name:\"e2\" num_controls:1";
    const std::wstring tailMove = L"$R.SetPointPos \"r_e2_2\" [-8,-8,52]";
    // FrontPaws has no pelvis: an extra on it hangs from point 0, the right front foot, which the toe move turns.
    const std::wstring paws = L"$R.type = #FrontPaws; $R.AddExtra name:\"x\" parent:\"pelvis\" num_controls:1";
    const std::wstring toeMove = L"$R.SetPointPos \"r_front_toe_1_1\" [-3,-14,49]";
    // The pelvis aims at the first spine point: the spine move turns the frame of an extra on the pelvis.
    const std::wstring pelvis = L"$R.AddExtra name:\"x\" parent:\"pelvis\" num_controls:1";
    const std::wstring spineMove = L"$R.SetPointPos \"spine_1\" [5,3,110]";
    const struct {
        const char* what;
        std::wstring setup;    // outside undo, on `r = Rig name:"R"`
        std::wstring step;     // the undo step
        std::wstring outside;  // outside undo, between the step and its undo
        std::wstring undone;   // plain edits after `setup` giving the state after the undo
        std::wstring redone;   // and after the redo
        bool betweenUndoAndRedo = false;  // `outside` comes after the undo (compared after it) instead
    } rows[] = {
        {"a right extra's guide moved, its side set to left", tail, tailMove, L"$R.SetExtraSide 1 1",
         L"$R.SetExtraSide 1 1", tailMove + L"; $R.SetExtraSide 1 1"},
        {"a right extra's guide moved, the extra renamed", tail, tailMove, L"$R.SetExtraName 1 \"x\"",
         L"$R.SetExtraName 1 \"x\"", tailMove + L"; $R.SetExtraName 1 \"x\""},
        {"a right extra's guide moved, the extra renamed and set to left", tail, tailMove,
         L"$R.SetExtraName 1 \"x\"; $R.SetExtraSide 1 1", L"$R.SetExtraName 1 \"x\"; $R.SetExtraSide 1 1",
         tailMove + L"; $R.SetExtraName 1 \"x\"; $R.SetExtraSide 1 1"},
        {"a left extra's guide moved, its side set to right",
         L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; $R.AddExtra name:\"e2\" side:1 num_controls:1",
         L"$R.SetPointPos \"l_e2_2\" [8,-8,52]", L"$R.SetExtraSide 1 0", L"$R.SetExtraSide 1 0",
         L"$R.SetPointPos \"l_e2_2\" [8,-8,52]; $R.SetExtraSide 1 0"},
        // From both sides to one the side's own point stays: the move of the other side's goes with it.
        {"a both-sides extra's right guide moved, its side set to left",
         L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; $R.AddExtra name:\"e2\" side:2 num_controls:1",
         tailMove, L"$R.SetExtraSide 1 1", L"$R.SetExtraSide 1 1", tailMove + L"; $R.SetExtraSide 1 1"},
        // From one side to both the new side's chain is laid out as the mirror of the moved one: the undo gives it
        // the mirror of the place before the move.
        {"a right extra's guide moved, the extra given both sides", tail, tailMove, L"$R.SetExtraSide 1 2",
         L"$R.SetExtraSide 1 2", tailMove + L"; $R.SetExtraSide 1 2"},
        // The guide the chain hangs from moved: the new side's chain, laid out as the mirror of the moved side's
        // from the moved guide, moves by the mirror of the guide's way back, and of its way again on the redo.
        {"a right extra's parent guide moved, the extra given both sides", tail,
         L"$R.SetPointPos \"r_tail_1\" [-14,-3,32]", L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2",
         L"$R.SetPointPos \"r_tail_1\" [-14,-3,32]; $R.SetExtraSide 1 2"},
        {"a left extra's parent guide moved, the extra given both sides",
         L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; $R.AddExtra name:\"e2\" side:1 num_controls:2",
         L"$R.SetPointPos \"l_tail_1\" [14,-3,32]", L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2",
         L"$R.SetPointPos \"l_tail_1\" [14,-3,32]; $R.SetExtraSide 1 2"},
        // A side set between the undo and the redo: the redo makes the move on the chain's new side, mirrored.
        {"a right extra's guide moved, its side set to left between the undo and the redo", tail, tailMove,
         L"$R.SetExtraSide 1 1", L"$R.SetExtraSide 1 1", tailMove + L"; $R.SetExtraSide 1 1", true},
        {"a spine point moved, a central extra on the pelvis set to left", pelvis, spineMove,
         L"$R.SetExtraSide 1 1", L"$R.SetExtraSide 1 1", L"$R.SetExtraSide 1 1; " + spineMove},
        {"a spine point moved, a left extra on the pelvis set to the centre", pelvis + L" side:1", spineMove,
         L"$R.SetExtraSide 1 3", L"$R.SetExtraSide 1 3", L"$R.SetExtraSide 1 3; " + spineMove},
        {"a spine point moved, a left extra added on the pelvis", pelvis, spineMove,
         L"$R.AddExtra name:\"y\" parent:\"pelvis\" side:1 num_controls:1",
         L"$R.AddExtra name:\"y\" parent:\"pelvis\" side:1 num_controls:1",
         L"$R.AddExtra name:\"y\" parent:\"pelvis\" side:1 num_controls:1; " + spineMove},
        {"a toe moved, a central extra on a missing parent set to left", paws, toeMove, L"$R.SetExtraSide 1 1",
         L"$R.SetExtraSide 1 1", L"$R.SetExtraSide 1 1; " + toeMove},
        {"a toe moved, a left extra added on a missing parent", paws, toeMove,
         L"$R.AddExtra name:\"y\" parent:\"pelvis\" side:1 num_controls:1",
         L"$R.AddExtra name:\"y\" parent:\"pelvis\" side:1 num_controls:1",
         L"$R.AddExtra name:\"y\" parent:\"pelvis\" side:1 num_controls:1; " + toeMove},
        {"a toe moved, a left extra on a missing parent set to the centre", paws + L" side:1", toeMove,
         L"$R.SetExtraSide 1 3", L"$R.SetExtraSide 1 3", L"$R.SetExtraSide 1 3; " + toeMove},
    };
    const auto guides = [&](const std::string& what) {
        RigSystem* rig = FirstRig();
        return rig ? testsupport::RigGuides(rig) : what + ": no rig";
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string want[2];
        const std::wstring* plain[2] = {&row.undone, &row.redone};
        for (int k = 0; k < 2; ++k) {
            core()->ResetScene();
            theHold.ClearUndoBuffer();
            ASSERT_TRUE(testsupport::RunScript(
                L"undo off (r = Rig name:\"R\"\n" + row.setup + L"\n" + *plain[k] + L"\n)", "plain edits"));
            want[k] = guides("plain edits");
        }
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"undo off (r = Rig name:\"R\"\n" + row.setup + L"\n)", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"step\" on (" + row.step + L"\n)", "step"));
        if (!row.betweenUndoAndRedo)
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.outside + L"\n)", "before the undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        if (row.betweenUndoAndRedo)
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.outside + L"\n)", "before the redo"));
        EXPECT_TRUE(testsupport::SameFingerprint(want[0], guides("undone"), std::string(row.what) + ": undone"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        EXPECT_TRUE(testsupport::SameFingerprint(want[1], guides("redone"), std::string(row.what) + ": redone"));
        // A chain laid out before the redo made the move again lies as laid out without it: the next undo leaves it.
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
        EXPECT_TRUE(
            testsupport::SameFingerprint(want[0], guides("undone again"), std::string(row.what) + ": undone again"));
    }
}

// A step that moves a guide by hand; outside undo, a chain fitted afresh (its count written, the same one too), an
// extra renamed, given another side or added, a part laid out again; then the undo, or the undo, an edit or none,
// and the redo. The rig lies as plain edits giving that state lay it: a chain fitted along the move is fitted again along
// the shape without it, a renamed extra's point keeps the step's move through the redo and gives it back on the
// undo, a chain laid out since as the mirror of one hung from the moved guide, or mirroring the moved point, or
// laid out in the frame the move gave a guide goes back with it.
TEST_F(RigUndoSteps, AChainChangedSinceAMoveLiesAsPlainEditsLayIt)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring kTail4E3 =
        L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; $R.AddExtra name:\"e3\" num_controls:1";
    const std::wstring kMoveRTail1 = L"$R.SetPointPos \"r_tail_1\" [-14,-3,32]";
    const std::wstring kMoveLTail1 = L"$R.SetPointPos \"l_tail_1\" [14,-3,32]";
    const std::wstring kCountRename = L"$R.SetExtraNumControls 1 6; $R.SetExtraName 1 \"e1\"";
    const struct {
        const char* what;
        std::wstring setup;
        std::wstring step;
        std::wstring outside;  // after the step, before its undo
        std::wstring plain;    // the state after the undo by plain edits (after the set-up)
        const wchar_t* beforeRedo = nullptr;  // an edit between the undo and a redo (empty: none, the redo follows)
        std::wstring plainRedone = {};         // the state after that redo by plain edits
    } rows[] = {
        {"the count written again after a move alone", L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e2\" num_controls:2",
         L"$R.SetPointPos \"r_e2_1\" [5,18,51]", L"$R.SetExtraNumControls 1 2", L"$R.SetExtraNumControls 1 2"},
        {"counts 3 then 2 after a move alone", L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e2\" num_controls:2",
         L"$R.SetPointPos \"r_e2_1\" [5,18,51]", L"$R.SetExtraNumControls 1 3; $R.SetExtraNumControls 1 2",
         L"$R.SetExtraNumControls 1 3; $R.SetExtraNumControls 1 2"},
        {"the count written again after an extra added and a move",
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e2\" num_controls:2",
         L"$R.AddExtra name:\"e1\" num_controls:1; $R.SetPointPos \"r_e2_1\" [5,18,51]",
         L"$R.SetExtraNumControls 2 2", L"$R.SetExtraNumControls 1 2"},
        {"another count after its bones and a move", L"$R.type = #Tail; $R.AddExtra name:\"e3\" parent:\"r_tail\" num_controls:1",
         L"$R.SetExtraNumBones 1 4; $R.SetPointPos \"r_e3_2\" [-5,12,35]", L"$R.SetExtraNumControls 1 4",
         L"$R.SetExtraNumControls 1 4"},
        {"renamed after a count and a move", L"$R.type = #Feet; $R.AddExtra name:\"t\" parent:\"r_foot\" num_controls:2",
         L"$R.toes = $R.toes; $R.SetPointPos \"r_t_2\" [12,-10,53]", L"$R.SetExtraName 1 \"e3\"",
         L"$R.SetExtraName 1 \"e3\""},
        {"renamed between the undo and the redo", L"$R.type = #Feet; $R.AddExtra name:\"t\" parent:\"r_foot\" num_controls:2",
         L"$R.toes = $R.toes; $R.SetPointPos \"r_t_2\" [12,-10,53]", L"", L"", L"$R.SetExtraName 1 \"e3\"",
         L"$R.SetExtraName 1 \"e3\"; $R.SetPointPos \"r_e3_2\" [12,-10,53]"},
        {"the guide a chain hangs from moved, the extra set to the other side",
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"t\" num_controls:2",
         L"$R.SetPointPos \"r_tail_1\" [-4,-20,55]", L"$R.SetExtraSide 1 1", L"$R.SetExtraSide 1 1"},
        {"the guide a chain hangs from moved, the extra given both sides",
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"t\" num_controls:2",
         L"$R.SetPointPos \"r_tail_1\" [-4,-20,55]", L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2"},
        {"a tail guide moved, the tail refitted and an extra added on it", L"$R.type = #Tail; $R.tails = 2",
         L"$R.SetPointPos \"r_tail_3\" [-20,0,15]", L"$R.tail_controls = 5; $R.AddExtra name:\"e1\" num_controls:2",
         L"$R.tail_controls = 5; $R.AddExtra name:\"e1\" num_controls:2"},
        {"an extra's guide moved after a layout in the step, the extra given both sides",
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e1\" num_controls:4 use_bones:true",
         L"$R.SetExtraNumControls 1 4; $R.SetPointPos \"r_e1_5\" [-11,10,13]", L"$R.SetExtraSide 1 2",
         L"$R.SetExtraSide 1 2"},
        {"the guide a chain hangs from moved, the extra renamed and the tail laid out again",
         L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; $R.AddExtra name:\"a\" num_controls:3",
         L"$R.SetPointPos \"r_tail_1\" [-14,17,60]", L"$R.SetExtraName 1 \"e1\"; $R.tail_controls = 2",
         L"$R.SetExtraName 1 \"e1\"; $R.tail_controls = 2"},
        {"the guide a chain hangs from moved, the extra on both sides renamed and the tail laid out again",
         L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; $R.AddExtra name:\"a\" side:2 num_controls:3",
         L"$R.SetPointPos \"r_tail_1\" [-14,17,60]", L"$R.SetExtraName 1 \"e1\"; $R.tail_controls = 2",
         L"$R.SetExtraName 1 \"e1\"; $R.tail_controls = 2"},
        {"an extra's guide moved after a body count in the step, the extra given both sides",
         L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e1\" num_controls:4 use_bones:true",
         L"$R.tail_controls = 5; $R.SetPointPos \"r_e1_5\" [-11,10,13]", L"$R.SetExtraSide 1 2",
         L"$R.SetExtraSide 1 2"},
        // The guide a one-sided chain hangs from moved in a step that also renames the extra or sets its count, the
        // extra given the other side since (laid out as the mirror of the moved side): the undo lays that side out
        // as the mirror of the chain put back, fitted for the count it has; the redo as the step then the side.
        {"the guide a chain hangs from moved after a rename, the extra given both sides", kTail4E3,
         L"$R.SetExtraName 1 \"e1\"; " + kMoveRTail1, L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2", L"",
         L"$R.SetExtraName 1 \"e1\"; " + kMoveRTail1 + L"; $R.SetExtraSide 1 2"},
        {"the guide a chain hangs from moved after a count, the extra given both sides", kTail4E3,
         L"$R.SetExtraNumControls 1 6; " + kMoveRTail1, L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2", L"",
         L"$R.SetExtraNumControls 1 6; " + kMoveRTail1 + L"; $R.SetExtraSide 1 2"},
        {"the guide a chain hangs from moved after a count and a rename, the extra given both sides", kTail4E3,
         kCountRename + L"; " + kMoveRTail1, L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2", L"",
         kCountRename + L"; " + kMoveRTail1 + L"; $R.SetExtraSide 1 2"},
        {"the guide a chain hangs from moved before a count and a rename, the extra given both sides", kTail4E3,
         kMoveRTail1 + L"; " + kCountRename, L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2", L"",
         kMoveRTail1 + L"; " + kCountRename + L"; $R.SetExtraSide 1 2"},
        {"the guide a chain hangs from moved after three controls, the extra given both sides", kTail4E3,
         L"$R.SetExtraNumControls 1 3; " + kMoveRTail1, L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2", L"",
         L"$R.SetExtraNumControls 1 3; " + kMoveRTail1 + L"; $R.SetExtraSide 1 2"},
        {"the guide a chain hangs from moved after a count and a rename, the extra set to the other side", kTail4E3,
         kCountRename + L"; " + kMoveRTail1, L"$R.SetExtraSide 1 1", L"$R.SetExtraSide 1 1", L"",
         kCountRename + L"; " + kMoveRTail1 + L"; $R.SetExtraSide 1 1"},
        {"a left chain's guide moved after a count and a rename, the extra given both sides", kTail4E3 + L" side:1",
         kCountRename + L"; " + kMoveLTail1, L"$R.SetExtraSide 1 2", L"$R.SetExtraSide 1 2", L"",
         kCountRename + L"; " + kMoveLTail1 + L"; $R.SetExtraSide 1 2"},
        {"a left chain's guide moved after a rename, the extra set to the other side", kTail4E3 + L" side:1",
         L"$R.SetExtraName 1 \"e1\"; " + kMoveLTail1, L"$R.SetExtraSide 1 0", L"$R.SetExtraSide 1 0", L"",
         L"$R.SetExtraName 1 \"e1\"; " + kMoveLTail1 + L"; $R.SetExtraSide 1 0"},
    };
    const auto plainGuides = [this](const std::wstring& setup, const std::wstring& edits) {
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        EXPECT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + setup + L"; " + edits + L")", "plain edits"));
        return FirstRig() ? testsupport::RigGuides(FirstRig()) : std::string();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string undone = plainGuides(row.setup, row.plain);
        const std::string redone = row.beforeRedo ? plainGuides(row.setup, row.plainRedone) : std::string();
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + row.setup + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"step\" on (" + row.step + L")", "step"));
        if (!row.outside.empty())
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.outside + L")", "outside undo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(undone, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "undone: the rig beside one made by plain edits"));
        if (!row.beforeRedo)
            continue;
        if (*row.beforeRedo)
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + std::wstring(row.beforeRedo) + L")", "before the redo"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(redone, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "redone: the rig beside one made by plain edits"));
    }
}

// A step that moves an extra's guide (with other edits or alone), undone and redone; the extra given both sides
// outside undo (between the undo and the redo, or after the redo) and its count changed after the redo; the step
// undone again: both chains lie as plain edits without the move lay them, the new side the mirror of the other.
TEST_F(RigUndoSteps, AChainGivenBothSidesAndFittedSinceAMoveTakesItsMirrorThroughTheUndo)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring setup = L"$R.type = #Tail; $R.tails = 2; $R.tail_controls = 4; "
                               L"$R.AddExtra name:\"e3\" parent:\"r_tail_1\" num_controls:1";
    const std::wstring move = L"$R.SetPointPos \"r_e3_2\" [-5,12,35]";
    const struct {
        const char* what;
        std::wstring step;
        bool sideBeforeRedo;
    } rows[] = {
        {"a move alone, both sides before the redo", move, true},
        {"a move and a count of the body, both sides before the redo", move + L"; $R.tail_controls = 3", true},
        {"bones and a move, both sides before the redo", L"$R.SetExtraNumBones 1 4; " + move, true},
        {"bones, a move and a count of the body, both sides after the redo",
         L"$R.SetExtraNumBones 1 4; " + move + L"; $R.tail_controls = 3", false},
    };
    core()->ResetScene();
    theHold.ClearUndoBuffer();
    ASSERT_TRUE(testsupport::RunScript(
        L"r = Rig name:\"R\"\nundo off (" + setup + L"; $R.SetExtraSide 1 2; $R.SetExtraNumControls 1 8)", "plain edits"));
    ASSERT_NE(FirstRig(), nullptr);
    const std::string plain = testsupport::RigGuides(FirstRig());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + setup + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"step\" on (" + row.step + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        if (row.sideBeforeRedo)
            ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.SetExtraSide 1 2)", "both sides"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_TRUE(testsupport::RunScript(std::wstring(L"undo off (") + (row.sideBeforeRedo ? L"" : L"$R.SetExtraSide 1 2; ") +
                                               L"$R.SetExtraNumControls 1 8)",
                                           "the count"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(plain, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "the rig beside one made by plain edits"));
    }
}

// A step undone, edits outside undo between the undo and the redo (and, before the undo, while the step stood), the
// step redone: the rig lies as the same edits made in the order of the redo lay it. A chain laid out on one side and
// given both sides since is fitted for the count it has; an extra whose part was laid out for other counts keeps
// the places an edit outside undo gave it while the point it hangs from stays.
TEST_F(RigUndoSteps, EditsBetweenAnUndoAndItsRedoStayAsPlainEditsLayThem)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const std::wstring typed = L"$R.type = #Tail; $R.tails = 2; $R.AddExtra name:\"e\" parent:\"r_tail_1\" num_controls:3; "
                               L"$R.type = #FrontLegs";
    const struct {
        const char* what;
        std::wstring setup, step, beforeUndo, between;
        std::wstring plain;  // after the set-up: the state after the redo made directly
    } rows[] = {
        {"a type step, another count and both sides", typed, L"$R.type = #Tail", L"$R.SetExtraNumControls 1 4",
         L"$R.SetExtraSide 1 2", L"$R.type = #Tail; $R.SetExtraNumControls 1 4; $R.SetExtraSide 1 2"},
        {"a type step, another count and the other side", typed, L"$R.type = #Tail", L"",
         L"$R.SetExtraNumControls 1 4; $R.SetExtraSide 1 1", L"$R.type = #Tail; $R.SetExtraNumControls 1 4; $R.SetExtraSide 1 1"},
        {"a spine count, an extra on the pelvis, the type written", L"", L"$R.spine_controls = 5",
         L"$R.AddExtra name:\"t\" parent:\"pelvis\" num_controls:1", L"$R.type = #Biped",
         L"$R.spine_controls = 5; $R.AddExtra name:\"t\" parent:\"pelvis\" num_controls:1; $R.spine_controls = 3; "
         L"$R.type = #Biped; $R.spine_controls = 5"},
        {"a spine count, an extra on the pelvis, its guide moved", L"", L"$R.spine_controls = 5",
         L"$R.AddExtra name:\"t\" parent:\"pelvis\" num_controls:1", L"$R.SetPointPos \"t_2\" [0,30,70]",
         L"$R.spine_controls = 5; $R.AddExtra name:\"t\" parent:\"pelvis\" num_controls:1; $R.spine_controls = 3; "
         L"$R.SetPointPos \"t_2\" [0,30,70]; $R.spine_controls = 5"},
    };
    const auto run = [](const char* what, const std::wstring& lines) {
        return lines.empty() || testsupport::RunScript(L"undo off (" + lines + L")", what);
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"", "rig"));
        ASSERT_TRUE(run("set-up", row.setup) && run("plain edits", row.plain));
        ASSERT_NE(FirstRig(), nullptr);
        const std::string plain = testsupport::RigGuides(FirstRig());
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"", "rig"));
        ASSERT_TRUE(run("set-up", row.setup));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"step\" on (" + row.step + L")", "step"));
        ASSERT_TRUE(run("before the undo", row.beforeUndo));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(run("between", row.between));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(plain, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "redone: the rig beside one made by plain edits"));
    }
}

// A count step, the type changed outside undo while it stood (or after its undo), the step undone and redone: every
// chain of the part lies as the count laid out on the new type's layout, also one the step's own tables left alone.
TEST_F(RigUndoSteps, ACountRedoneOnAnotherTypesLayoutLaysOutTheWholePart)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        const wchar_t* step;
        bool typeBeforeUndo;
        const wchar_t* plain;
    } rows[] = {
        {"toe bones 2 to 1, the type before the undo", L"$R.toe_bones = 1", true,
         L"$R.toe_bones = 1; $R.type = #BackLegs; $R.toe_bones = 2; $R.toe_bones = 1"},
        {"toe bones 2 to 1, the type after the undo", L"$R.toe_bones = 1", false,
         L"$R.type = #BackLegs; $R.toe_bones = 2; $R.toe_bones = 1"},
        {"toe bones 2 to 3, the type before the undo", L"$R.toe_bones = 3", true,
         L"$R.toe_bones = 3; $R.type = #BackLegs; $R.toe_bones = 2; $R.toe_bones = 3"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off ($R.toes = 2; $R.toe_bones = 2; " +
                                               std::wstring(row.plain) + L")",
                                           "plain edits"));
        ASSERT_NE(FirstRig(), nullptr);
        const std::string plain = testsupport::RigGuides(FirstRig());
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off ($R.toes = 2; $R.toe_bones = 2)", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"step\" on (" + std::wstring(row.step) + L")", "step"));
        if (row.typeBeforeUndo)
            ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.type = #BackLegs)", "type"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        if (!row.typeBeforeUndo)
            ASSERT_TRUE(testsupport::RunScript(L"undo off ($R.type = #BackLegs)", "type"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
        ASSERT_NE(FirstRig(), nullptr);
        EXPECT_TRUE(testsupport::SameFingerprintWithin(plain, testsupport::RigGuides(FirstRig()), 0.0011,
                                                       "redone: the rig beside one made by plain edits"));
    }
}

// A count step made on a type without that part, undone, the type changed outside undo to one with it: the redo
// lays the new type's part out for the step's count, and the undo right after gives back that type's layout as it
// stood before the redo (not the redo's chain fitted back for the count put back). A guide of the part moved by hand
// between the redo and the undo keeps its place: the part is fitted along it, as setting the count after the move
// does.
TEST_F(RigUndoSteps, AnUndoRightAfterARedoOnAnotherTypesLayoutGivesBackThatLayout)
{
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    const struct {
        const char* what;
        std::wstring setup, step, type;
        std::wstring moved = L"";  // outside undo, between the redo and the undo
        std::wstring undone = L"";  // the undone rig by plain edits, when the move makes it other than setup + type
    } rows[] = {
        {"finger bones on a spine, hands", L"$R.type = #Spine", L"$R.finger_bones = 2", L"$R.type = #Hands"},
        {"finger bones up on a spine, hands", L"$R.type = #Spine", L"$R.finger_bones = 5", L"$R.type = #Hands"},
        {"toe bones on hands, feet", L"$R.type = #Hands", L"$R.toe_bones = 4", L"$R.type = #Feet"},
        {"tail controls on a spine, a tail", L"$R.type = #Spine", L"$R.tail_controls = 6",
         L"$R.type = #Tail; $R.tails = 2"},
        {"finger bones on a biped, hands", L"", L"$R.finger_bones = 2", L"$R.type = #Hands"},
        {"finger bones on a spine, hands, a finger moved after the redo", L"$R.type = #Spine", L"$R.finger_bones = 2",
         L"$R.type = #Hands", L"$R.SetPointPos \"r_finger_1_2\" [-50,-10,-20]",
         L"$R.type = #Spine; $R.type = #Hands; $R.finger_bones = 2; $R.SetPointPos \"r_finger_1_2\" [-50,-10,-20]; "
         L"$R.finger_bones = 3"},
    };
    const auto plain = [this](const std::wstring& edits) { return PlainEditsGuides(edits); };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string undone =
            plain(row.undone.empty() ? row.setup + L"; " + row.type : row.undone);
        const std::string redone = plain(row.setup + L"; " + row.type + L"; " + row.step + L"; " + row.moved);
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"\nundo off (" + row.setup + L")", "set-up"));
        ASSERT_TRUE(testsupport::RunScript(L"undo \"s\" on (" + row.step + L")", "step"));
        ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo"));
        ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.type + L")", "type"));
        for (int cycle = 1; cycle <= 2; ++cycle) {
            const std::string when = "cycle " + std::to_string(cycle);
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.redo()", "redo"));
            ASSERT_TRUE(testsupport::RunScript(L"undo off (" + row.moved + L")", "moved"));
            ASSERT_NE(FirstRig(), nullptr);
            EXPECT_TRUE(testsupport::SameFingerprint(redone, testsupport::RigGuides(FirstRig()),
                                                     when + ": redone, beside plain edits"));
            ASSERT_TRUE(testsupport::RunScript(L"orvaneOps.undo()", "undo again"));
            ASSERT_NE(FirstRig(), nullptr);
            EXPECT_TRUE(testsupport::SameFingerprint(undone, testsupport::RigGuides(FirstRig()),
                                                     when + ": undone again, beside plain edits"));
            if (!row.moved.empty())
                break;  // the next redo lays the part out from the move
        }
    }
}
