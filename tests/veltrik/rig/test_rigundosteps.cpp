// Random sequences of rig edits through the script interface: extras added, removed, renamed (names swapped and
// used again), given other sides and counts; the rig's counts, set to other values or to the ones they have; its
// type; guide points moved. One to three edits make a step, and edits outside undo come between steps. Each step is
// either undone and redone twice against the whole scene (SceneFingerprint), both its states loading back the same,
// or undone and redone around edits outside undo (between the step and its undo, and between the undo and the
// redo): then after the undo and after the redo the guides are laid out for the values and extras the rig holds
// (laying them out again, outside undo, changes nothing), and each state loads back the same. The seed is printed
// with every failure; VELTRIK_RIG_UNDO_SEED replays one.
#include "rigsystem_fixture.h"
#include "scene_fingerprint.h"

#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace rigsys;

namespace {

struct RigKind {
    const wchar_t* type;
    // Counts a step may set, with their lowest and highest values.
    std::vector<std::tuple<const wchar_t*, int, int>> counts;
};

const RigKind kKinds[] = {
    {L"#Biped", {{L"arm_pairs", 1, 3}, {L"spine_controls", 2, 5}, {L"tails", 0, 2}, {L"tail_controls", 2, 6},
                 {L"fingers", 0, 5}}},
    {L"#Tail", {{L"tails", 1, 3}, {L"tail_controls", 2, 6}, {L"tail_bones", 1, 4}}},
    {L"#Face", {{L"eyebrows_controls", 1, 4}, {L"lips_controls", 1, 4}, {L"nose_controls", 1, 3}}},
};

class RigUndoSteps : public Fixture {
protected:
    std::mt19937 rng;

    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // One edit of the rig as it stands.
    std::wstring Edit(RigSystem* rig, const RigKind& kind)
    {
        static const wchar_t* const names[] = {L"e1", L"e2", L"e3", L"t"};
        const int extras = rig->GetNumExtras();
        const std::wstring i = std::to_wstring(extras > 0 ? Pick(1, extras) : 1);
        const std::wstring name = L"\"" + std::wstring(names[Pick(0, 3)]) + L"\"";
        static const int withoutExtras[] = {0, 7, 9, 10};
        switch (extras > 0 ? Pick(0, 10) : withoutExtras[Pick(0, 3)]) {
        case 0:
            return L"$R.AddExtra name:" + name + L" num_controls:" + std::to_wstring(Pick(1, 6));
        case 1:
            return L"$R.RemoveExtra " + i;
        case 2:
            return L"$R.SetExtraName " + i + L" " + name;
        case 3:
            return L"$R.SetExtraSide " + i + L" " + std::to_wstring(Pick(0, 2));
        case 4:
            return L"$R.SetExtraNumControls " + i + L" " + std::to_wstring(Pick(1, 9));
        case 5:
            return L"$R.SetExtraNumBones " + i + L" " + std::to_wstring(Pick(1, 4));
        case 6:  // the script reaches an extra's bones switch only when adding one
            return L"$R.AddExtra name:" + name + L" num_controls:" + std::to_wstring(Pick(1, 6)) + L" use_bones:true";
        case 7: {
            const int n = static_cast<int>(kind.counts.size());
            const auto& [count, lo, hi] = kind.counts[static_cast<size_t>(Pick(0, n - 1))];
            return L"$R." + std::wstring(count) + L" = " + std::to_wstring(Pick(lo, hi));
        }
        case 9: {  // a count set to the value it has
            const auto& count = std::get<0>(kind.counts[static_cast<size_t>(Pick(0, static_cast<int>(kind.counts.size()) - 1))]);
            return L"$R." + std::wstring(count) + L" = $R." + count;
        }
        case 10: {
            static const wchar_t* const types[] = {L"#Biped", L"#Quadruped", L"#Tail", L"#Face"};
            return L"$R.type = " + std::wstring(types[Pick(0, 3)]);
        }
        default: {
            if (rig->points.empty())
                return L"$R.heads = $R.heads";
            const RigPoint& p = rig->points[static_cast<size_t>(Pick(0, static_cast<int>(rig->points.size()) - 1))];
            const std::wstring x = std::to_wstring(Pick(-20, 20)), y = std::to_wstring(Pick(-20, 20)),
                               z = std::to_wstring(Pick(0, 60));
            return L"$R.SetPointPos " + OrvaneSDK::Script::QuoteString(p.name) + L" [" + x + L"," + y + L"," + z + L"]";
        }
        }
    }

    // The guides are laid out for what the rig holds: laying them out again (a value set to itself, outside undo)
    // changes nothing; and the scene saves and loads back the same.
    bool CheckLaidOut(const std::string& label, const RigKind& kind, std::vector<testsupport::SavedState>& saved)
    {
        const std::string now = testsupport::SceneFingerprint();
        const std::wstring count = std::get<0>(kind.counts.front());
        testsupport::RunScript(L"undo off ($R." + count + L" = $R." + count + L")", label + ": laid out again");
        const ::testing::AssertionResult same =
            testsupport::SameFingerprint(now, testsupport::SceneFingerprint(), label + ": laid out again");
        EXPECT_TRUE(same);
        testsupport::SavedState state{label + ", saved and loaded", {}, now};
        if (GetCOREInterface()->SaveSceneToBytes(state.bytes))
            saved.push_back(std::move(state));
        else
            ADD_FAILURE() << label << ": save";
        return same;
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
        const auto maybeOutside = [&](const char* when) {
            RigSystem* rig = FirstRig();
            if (!rig || Pick(0, 2) == 0)
                return;
            const std::wstring edit = Edit(rig, kind);
            what += std::string(", ") + when + ": " + N(edit);
            testsupport::RunScript(L"undo off (try (" + edit + L") catch ())", what);
        };
        maybeOutside("outside undo before the undo");
        testsupport::RunScript(L"orvaneOps.undo()", what + ": undo");
        bool whole = CheckLaidOut(what + ": undone", kind, saved);
        maybeOutside("outside undo before the redo");
        testsupport::RunScript(L"orvaneOps.redo()", what + ": redo");
        whole = CheckLaidOut(what + ": redone", kind, saved) && whole;
        return whole;
    }
};

TEST_F(RigUndoSteps, RandomStepsUndoAndRedoWhole)
{
    const char* given = std::getenv("VELTRIK_RIG_UNDO_SEED");
    const unsigned seed = given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::cout << "rig undo steps: seed " << seed << " (VELTRIK_RIG_UNDO_SEED=" << seed << " replays it)\n";
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng.seed(seed);
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());

    for (const RigKind& kind : kKinds) {
        SCOPED_TRACE(N(kind.type));
        core()->ResetScene();
        theHold.ClearUndoBuffer();
        ASSERT_TRUE(testsupport::RunScript(L"r = Rig name:\"R\"; r.type = " + std::wstring(kind.type) +
                                               L"; r.AddExtra name:\"e1\" num_controls:3",
                                           "set-up"));
        std::vector<testsupport::SavedState> saved;
        for (int step = 0; step < 8; ++step) {
            RigSystem* rig = FirstRig();
            ASSERT_NE(rig, nullptr);
            if (Pick(0, 2) == 0) {
                const std::wstring outside = Edit(rig, kind);
                const std::wstring text = L"undo off (try (" + outside + L") catch ())";
                ASSERT_TRUE(testsupport::RunScript(text, "outside undo: " + N(outside)));
            }
            std::wstring script;
            for (int k = Pick(1, 3); k > 0; --k)
                // An edit that no longer fits (an extra an earlier edit removed) is refused; the rest go on.
                script += (script.empty() ? L"" : L"; ") + (L"try (" + Edit(rig, kind) + L") catch ()");
            const std::string label = "step " + std::to_string(step) + ": " + N(script);
            if (Pick(0, 1) == 0) {
                if (!CheckAroundEditsOutsideUndo(label, script, kind, saved))
                    break;
                continue;
            }
            if (!testsupport::CheckUndoStep(label, script, saved))
                break;  // the scene is no longer the one the steps were written for
            testsupport::RunScript(L"orvaneOps.redo()", "redo to go on");
        }
        testsupport::LoadSavedStates(saved);
    }
}

}  // namespace
