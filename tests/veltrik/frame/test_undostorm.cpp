// The undo storm over every registered class: each seed visits a few classes, each from its usual set (the rows of
// the registry's undo test), through random steps of the class's script operations (deletions, parameters, its own
// steps) and of what the scene holds besides (rig extras, counts, types and guide moves; panels and pose kits
// opened, closed and made active; a panel action's variables; IK/FK link entries), with the storm's own node
// operations, edits outside undo and undo and redo walks (testsupport::RunUndoStorm checks every state).
//
// The suite runs a handful of seeds. VELTRIK_STORM_SEED=N replays seed N; VELTRIK_STORM_SECONDS=S runs seeds from
// VELTRIK_STORM_FIRST_SEED (else a random one) on for S seconds, and names those that failed (tools/storm).
#include "registryundo_rows.h"
#include "scene_fingerprint.h"
#include "undo_storm.h"

#include "nodehelpers.h"
#include "rig/rigsystem.h"
#include "uipanel/uiaction.h"
#include "uipanel/uipanel.h"
#include "poses/posekit.h"
#include "poses/posekitmanager.h"
#include "uipanel/uipanelmanager.h"
#include "iksolvers/ikfkcontrol.h"
#include "registrytable.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QString>

#include <chrono>
#include <iostream>
#include <random>

namespace {

using OrvaneSDK::Script::Engine;
using testsupport::StormOp;

std::wstring Q(const std::wstring& s) { return OrvaneSDK::Script::QuoteString(s); }
std::wstring NodeRef(INode* n) { return L"(getNodeByName " + Q(n->GetName()) + L")"; }

int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// ---------------------------------------------------------------- what the scene holds besides the class's steps
void RigOps(INode* node, RigSystem* rig, std::mt19937& rng, std::vector<StormOp>& ops)
{
    const std::wstring r = NodeRef(node);
    static const wchar_t* const names[] = {L"e1", L"e2", L"e3", L"t"};
    const std::wstring name = Q(names[Pick(rng, 0, 3)]);
    const int extras = rig->GetNumExtras();
    const std::wstring i = std::to_wstring(extras > 0 ? Pick(rng, 1, extras) : 1);
    auto num = [&](int lo, int hi) { return std::to_wstring(Pick(rng, lo, hi)); };
    ops.push_back({"add an extra", r + L".AddExtra name:" + name + L" num_controls:" + num(1, 6)});
    ops.push_back({"add an extra with bones",
                   r + L".AddExtra name:" + name + L" num_controls:" + num(1, 6) + L" use_bones:true"});
    if (extras > 0) {
        ops.push_back({"remove an extra", r + L".RemoveExtra " + i});
        ops.push_back({"rename an extra", r + L".SetExtraName " + i + L" " + name});
        ops.push_back({"side an extra", r + L".SetExtraSide " + i + L" " + num(0, 2)});
        ops.push_back({"count an extra", r + L".SetExtraNumControls " + i + L" " + num(1, 9)});
        ops.push_back({"an extra's bones", r + L".SetExtraNumBones " + i + L" " + num(1, 4)});
    }
    static const std::tuple<const wchar_t*, int, int> counts[] = {
        {L"arm_pairs", 1, 3}, {L"spine_controls", 2, 5}, {L"tails", 0, 2}, {L"tail_controls", 2, 6},
        {L"fingers", 0, 5}, {L"eyebrows_controls", 1, 4}, {L"lips_controls", 1, 4}};
    const auto& [count, lo, hi] = counts[Pick(rng, 0, 6)];
    ops.push_back({"set a count", r + L"." + count + L" = " + num(lo, hi)});
    static const wchar_t* const types[] = {L"#Biped", L"#Tail", L"#Face"};
    ops.push_back({"set the type", r + L".type = " + types[Pick(rng, 0, 2)]});
    if (rig->GetNumPoints() > 0) {
        const RigPoint& p = rig->points[static_cast<size_t>(Pick(rng, 0, rig->GetNumPoints() - 1))];
        ops.push_back({"move a guide", r + L".SetPointPos " + Q(p.name) + L" [" + num(-20, 20) + L"," +
                                           num(-20, 20) + L"," + num(0, 60) + L"]"});
    }
}

void PanelOps(INode* node, UIPanel* panel, std::mt19937& rng, const std::vector<INode*>& nodes,
              std::vector<StormOp>& ops)
{
    const std::wstring p = NodeRef(node);
    ops.push_back({"open a panel", p + L".baseObject.interface.OpenInManager()"});
    ops.push_back({"close a panel", p + L".baseObject.interface.CloseInManager()"});
    ops.push_back({"make a panel active", L"Veltrik.activeUIPanel = " + p});
    auto other = [&]() { return NodeRef(nodes[static_cast<size_t>(Pick(rng, 0, static_cast<int>(nodes.size()) - 1))]); };
    static const wchar_t* const names[] = {L"v", L"w", L"arm"};
    const std::wstring name = Q(names[Pick(rng, 0, 2)]);
    for (int c = 0; c < panel->NumControls(); ++c) {
        auto* action = dynamic_cast<UIAction*>(panel->GetControl(c));
        if (!action)
            continue;
        const std::wstring a = p + L".baseObject.uiControls[" + std::to_wstring(c + 1) + L"].interface";
        const int vars = action->NumVariables();
        const std::wstring which = std::to_wstring(vars > 0 ? Pick(rng, 1, vars) : 1);
        ops.push_back({"add a node variable", a + L".AddNode " + name + L" " + other()});
        ops.push_back({"add a track variable", a + L".AddTarget " + name + L" " + other() + L"[3][1] undefined"});
        ops.push_back({"add a constant", a + L".AddConstant " + name + L" \"1+2\""});
        if (vars > 0) {
            ops.push_back({"set a node variable", a + L".SetNode " + which + L" " + other()});
            ops.push_back({"rename a variable", a + L".RenameVariable " + which + L" \"r\""});
            ops.push_back({"delete a variable", a + L".DeleteVariable " + which});
        }
    }
}

void KitOps(INode* node, std::vector<StormOp>& ops)
{
    const std::wstring k = NodeRef(node);
    ops.push_back({"open a pose kit", k + L".baseObject.interface.OpenInManager()"});
    ops.push_back({"close a pose kit", k + L".baseObject.interface.CloseInManager()"});
    ops.push_back({"make a pose kit active", L"Veltrik.activePoseKit = " + k});
}

// IK/FK goals' link entries: a link to a node at a frame, a link removed.
void LinkOps(INode* node, std::mt19937& rng, const std::vector<INode*>& nodes, std::vector<StormOp>& ops)
{
    const std::wstring l = NodeRef(node) + L".controller.Links.controller";
    const std::wstring other = NodeRef(nodes[static_cast<size_t>(Pick(rng, 0, static_cast<int>(nodes.size()) - 1))]);
    ops.push_back({"add a link", l + L".AddTarget " + other + L" " + std::to_wstring(Pick(rng, 0, 25))});
    ops.push_back({"remove a link", l + L".DeleteTarget " + std::to_wstring(Pick(rng, 0, 2))});
}

std::vector<StormOp> SceneOps(std::mt19937& rng)
{
    std::vector<StormOp> ops;
    const std::vector<INode*> nodes = testsupport::SceneNodes();
    for (INode* n : nodes) {
        Object* base = GetNodeBaseObject(n);
        if (auto* rig = dynamic_cast<RigSystem*>(base))
            RigOps(n, rig, rng, ops);
        else if (auto* panel = dynamic_cast<UIPanel*>(base))
            PanelOps(n, panel, rng, nodes, ops);
        else if (dynamic_cast<PoseKit*>(base))
            KitOps(n, ops);
        if (n->GetTMController() && n->GetTMController()->ClassID() == IKFKCONTROL_CLASS_ID)
            LinkOps(n, rng, nodes, ops);
    }
    return ops;
}

// ---------------------------------------------------------------- the sources
std::vector<testsupport::StormSource> Sources()
{
    std::vector<testsupport::StormSource> sources;
    for (const registryundo::Row& row : registryundo::Rows()) {
        // The gimbal proxy's rotation holds its quaternion without undo records or a place in the file: a node
        // turned through it keeps the turn across an undo and loses it in a file, as the class means to.
        if (row.index == 58)
            continue;
        const Veltrik::RegistryEntry* e = Veltrik::RegistryEntryAt(row.index);
        sources.push_back({std::string(e ? e->className : "row") + " " + std::to_string(row.index), row.setUp,
                           [&row](std::mt19937& rng) {
                               std::vector<StormOp> ops;
                               for (const registryundo::Step& s :
                                    registryundo::RowSteps(row, Engine::Current(), false))
                                   ops.push_back({s.label, s.script});
                               for (StormOp& op : SceneOps(rng))
                                   ops.push_back(std::move(op));
                               return ops;
                           }});
    }
    return sources;
}

class UndoStorm : public ::testing::Test {
protected:
    void SetUp() override
    {
        Engine& engine = Engine::Current();
        OrvaneSDK::ScriptBridge::Install(engine);
        registryundo::RegisterChangePrimitive();
        const QString examples = QStringLiteral(VELTRIK_SOURCE_DIR "/examples");
        ASSERT_TRUE(testsupport::RunScript(
            L"global examplesDir = " + OrvaneSDK::Script::QuoteString(examples.toStdWString()), "examples folder"));
        sources = Sources();
    }

    // The storm opens panels and pose kits in their managers: the windows go with it.
    void TearDown() override
    {
        delete GetPanelManagerDlg();
        delete GetPoseKitManagerDlg();
    }

    bool Seed(unsigned seed)
    {
        SCOPED_TRACE("undo storm seed " + std::to_string(seed));
        return testsupport::RunUndoStorm(seed, sources, counts);
    }

    void Report(const char* what) const
    {
        std::cout << "undo storm: " << what << ": " << counts.seeds << " seeds ran clean, " << counts.steps
                  << " steps, " << counts.undos << " undos, " << counts.redos << " redos, " << counts.outside
                  << " edits outside undo, " << counts.states << " states saved and loaded back\n";
    }

    std::vector<testsupport::StormSource> sources;
    testsupport::StormCounts counts;
};

// Seeds that run clean on the code as it stands.
TEST_F(UndoStorm, SuiteSeeds)
{
    for (unsigned seed : {1u, 2u, 3u})
        Seed(seed);
    Report("suite seeds");
}

// One seed replayed (VELTRIK_STORM_SEED), or seeds for a number of seconds (VELTRIK_STORM_SECONDS).
TEST_F(UndoStorm, GivenSeeds)
{
    const std::optional<unsigned long> replay = testsupport::NumberFromEnvironment("VELTRIK_STORM_SEED");
    const std::optional<unsigned long> seconds = testsupport::NumberFromEnvironment("VELTRIK_STORM_SECONDS");
    if (!replay && !seconds)
        GTEST_SKIP() << "VELTRIK_STORM_SEED or VELTRIK_STORM_SECONDS gives the seeds";
    if (replay) {
        Seed(static_cast<unsigned>(*replay));
        Report("replay");
        return;
    }
    const std::optional<unsigned long> first = testsupport::NumberFromEnvironment("VELTRIK_STORM_FIRST_SEED");
    unsigned seed = first ? static_cast<unsigned>(*first) : std::random_device()();
    std::cout << "undo storm: seeds from " << seed << " for " << *seconds << " s" << std::endl;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(*seconds);
    std::string failed;
    for (; std::chrono::steady_clock::now() < end; ++seed)
        if (!Seed(seed)) {
            std::cout << "undo storm: seed " << seed << " failed; replay it with VELTRIK_STORM_SEED=" << seed
                      << " test_veltrik_frame --gtest_filter=UndoStorm.GivenSeeds" << std::endl;
            failed += " " + std::to_string(seed);
        }
    Report("seeds");
    if (!failed.empty())
        std::cout << "undo storm: seeds that failed:" << failed << std::endl;
}

}  // namespace
