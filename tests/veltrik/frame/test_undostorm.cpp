// The undo storm over every registered class: each seed visits a few classes, each from its usual set (the rows of
// the registry's undo test), through random steps of the class's script operations (deletions, parameters, its own
// steps) and of what the scene holds besides (rig extras, counts, types and guide moves; panels and pose kits
// opened, closed and made active; a panel action's variables; IK/FK link entries), with the storm's own node
// operations, edits outside undo and undo and redo walks (testsupport::RunUndoStorm checks every state). Beside the
// classes' rows it draws, more often, sets of its own: constraints keeping their offset over keyed targets (targets
// appended and deleted, target nodes deleted, reads at other frames), a panel action reading a slider of another
// panel, controllers and a modifier (the slider deleted, the controllers replaced, the modifier deleted), and
// unbuilt rigs with joint chains (joint counts of every chain, for every type, around structure and type steps).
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
#include <iterator>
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
    // The counts a layout reads: structure counts, and the joints of each chain (toes, fingers, tails, ponytails,
    // neck and spine), drawn twice so that joint counts often change around a structure or type step.
    static const std::tuple<const wchar_t*, int, int> counts[] = {
        {L"arm_pairs", 1, 3}, {L"spine_controls", 2, 5}, {L"tails", 0, 2}, {L"tail_controls", 2, 6},
        {L"fingers", 0, 5}, {L"eyebrows_controls", 1, 4}, {L"lips_controls", 1, 4}, {L"leg_pairs", 1, 2},
        {L"toes", 0, 3}, {L"ponytails", 0, 2}, {L"neck_controls", 1, 3}};
    static const std::tuple<const wchar_t*, int, int> joints[] = {
        {L"toe_bones", 1, 4}, {L"finger_bones", 1, 4}, {L"tail_controls", 2, 6}, {L"tail_bones", 2, 8},
        {L"ponytail_controls", 1, 4}, {L"ponytail_bones", 2, 6}, {L"neck_controls", 1, 3}, {L"neck_bones", 1, 4},
        {L"spine_controls", 2, 5}, {L"spine_bones", 2, 8}};
    const auto& [count, lo, hi] = counts[Pick(rng, 0, static_cast<int>(std::size(counts)) - 1)];
    ops.push_back({"set a count", r + L"." + count + L" = " + num(lo, hi)});
    for (int k = 0; k < 2; ++k) {
        const auto& [joint, jlo, jhi] = joints[Pick(rng, 0, static_cast<int>(std::size(joints)) - 1)];
        ops.push_back({"set a joint count", r + L"." + joint + L" = " + num(jlo, jhi)});
    }
    // Every type with a guide layout.
    static const wchar_t* const types[] = {
        L"#Biped", L"#Hands", L"#Feet", L"#Arms", L"#Legs", L"#Spine", L"#Head", L"#Tail", L"#Ears", L"#FrontLegs",
        L"#BackLegs", L"#Quadruped", L"#Minotaur", L"#Centaur", L"#FrontPaws", L"#BackPaws", L"#InsectLeg",
        L"#Insect", L"#Face"};
    ops.push_back({"set the type", r + L".type = " + types[Pick(rng, 0, static_cast<int>(std::size(types)) - 1)]});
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

// Constraints keeping their offset over keyed targets: a transform, a scale and a parent constraint, each over two
// of three targets, with target appends and deletions, deletions of target nodes, weights, the offset switched, and
// reads at a frame (an evaluation at another time than the set's).
const wchar_t* const kConstraintSet =
    L"A = Point name:\"A\"; with animate on (at time 0 A.pos = [0,0,0]; at time 20 A.pos = [20,0,0]; "
    L"at time 20 A.scale = [2,2,2])\n"
    L"B = Point name:\"B\" pos:[10,0,0]; with animate on (at time 15 B.pos = [10,8,0]; at time 15 B.scale = [1,1.5,1])\n"
    L"C = Point name:\"C\" pos:[0,10,0]; C.rotation = eulerangles 0 0 30\n"
    L"N = Point name:\"N\" pos:[12,4,0]; N.controller = TransformConstraint(); N.controller.relative = true; "
    L"N.controller.appendTarget A 50; N.controller.appendTarget B 50\n"
    L"M = Point name:\"M\" pos:[4,12,0]; M.scale = [1.5,1.5,1.5]; M.scale.controller = ScaleConstraint(); "
    L"M.scale.controller.chk_relative = true; M.scale.controller.appendTarget A 50; M.scale.controller.appendTarget B 50\n"
    L"Q = Point name:\"Q\" pos:[6,-4,0]; Q.controller = ParentConstraint(); Q.controller.relative = true; "
    L"Q.controller.appendTarget A 50; Q.controller.appendTarget C 50\n";

std::vector<StormOp> ConstraintOps(std::mt19937& rng)
{
    std::vector<StormOp> ops;
    auto num = [&](int lo, int hi) { return std::to_wstring(Pick(rng, lo, hi)); };
    static const wchar_t* const targets[] = {L"$A", L"$B", L"$C"};
    auto target = [&]() { return std::wstring(targets[Pick(rng, 0, 2)]); };
    static const std::pair<const wchar_t*, const wchar_t*> constraints[] = {
        {L"$N.controller", L"relative"}, {L"$M.scale.controller", L"chk_relative"}, {L"$Q.controller", L"relative"}};
    const auto& [c, relative] = constraints[Pick(rng, 0, 2)];
    const std::wstring cs = c;
    ops.push_back({"append a target", cs + L".appendTarget " + target() + L" " + num(10, 90)});
    ops.push_back({"delete a target", cs + L".deleteTarget " + num(1, 3)});
    ops.push_back({"weigh a target", cs + L".setWeight " + num(1, 3) + L" " + num(0, 100)});
    ops.push_back({"switch the offset", cs + L"." + relative + L" = " + (Pick(rng, 0, 3) ? L"true" : L"false")});
    ops.push_back({"delete a target node", L"delete " + target()});
    ops.push_back({"key a target", L"with animate on (at time " + num(1, 25) + L" " + target() + L".pos = [" +
                                       num(-20, 20) + L"," + num(-20, 20) + L",0])"});
    static const wchar_t* const constrained[] = {L"$N", L"$M", L"$Q"};
    ops.push_back({"read at a frame", L"at time " + num(1, 25) + L" " + constrained[Pick(rng, 0, 2)] + L".transform"});
    return ops;
}

// A panel action whose variables read a slider of another panel, a controller, a sub-controller, a modifier and a
// node, and runs a script that notes the values it was given; steps delete the slider, replace the controllers,
// delete the modifier and add controls, modifiers and variables.
const wchar_t* const kActionSet =
    L"X = Point name:\"X\" pos:[20,0,0]; X.pos.controller = Position_XYZ(); X.pos = [20,5,0]; "
    L"addModifier X (EmptyModifier())\n"
    L"Q = UIPanel name:\"Q\"; S = Q.baseObject.interface.AddControl #HorizontalSlider [0,0]; S.value = 0.6\n"
    L"T = Q.baseObject.interface.AddControl #HorizontalSlider [0,40]; T.value = 0.25\n"
    L"P = UIPanel name:\"P\"; K = P.baseObject.interface.AddControl #Action [0,0]\n"
    L"K.interface.AddTarget \"v\" (getSubAnim (getSubAnim S 1) 1)\n"
    L"K.interface.AddTarget \"t\" X.pos.controller.Y_Position.controller\n"
    L"K.interface.AddObject \"o\" X.pos.controller\n"
    L"K.interface.AddObject \"m\" X.modifiers[1]\n"
    L"K.interface.AddNode \"n\" X\n"
    L"K.script = \"global stormActionRun = #(v, t, o, m, n, w, u, r) as string\"\n";

std::vector<StormOp> ActionOps(std::mt19937& rng)
{
    std::vector<StormOp> ops;
    auto num = [&](int lo, int hi) { return std::to_wstring(Pick(rng, lo, hi)); };
    INode* q = GetCOREInterface()->GetINodeByName(L"Q");
    auto* panel = q ? dynamic_cast<UIPanel*>(GetNodeBaseObject(q)) : nullptr;
    const int controls = panel ? panel->NumControls() : 0;
    const std::wstring c = std::to_wstring(controls > 0 ? Pick(rng, 1, controls) : 1);
    const std::wstring k = L"$P.baseObject.uiControls[1].interface";
    static const wchar_t* const names[] = {L"w", L"u", L"r", L"v"};
    const std::wstring name = Q(names[Pick(rng, 0, 3)]);
    ops.push_back({"delete a slider", L"$Q.baseObject.interface.DeleteControl " + c});
    ops.push_back({"add a slider", L"$Q.baseObject.interface.AddControl #HorizontalSlider [0," + num(50, 200) + L"]"});
    ops.push_back({"slide", L"$Q.baseObject.uiControls[" + c + L"].value = 0." + num(0, 9)});
    ops.push_back({"replace the controller", L"$X.pos.controller = " +
                                                 std::wstring(Pick(rng, 0, 1) ? L"Position_XYZ()" : L"Bezier_Position()")});
    ops.push_back({"replace a sub-controller", L"$X.pos.controller.Y_Position.controller = Bezier_Float()"});
    ops.push_back({"delete the modifier", L"deleteModifier $X 1"});
    ops.push_back({"add a modifier", L"addModifier $X (EmptyModifier())"});
    ops.push_back({"read a slider", k + L".AddTarget " + name + L" (getSubAnim (getSubAnim $Q.baseObject.uiControls[" +
                                        c + L"] 1) 1)"});
    ops.push_back({"read a sub-controller", k + L".AddTarget " + name + L" $X.pos.controller.X_Position.controller"});
    ops.push_back({"read a controller", k + L".AddObject " + name + L" $X.pos.controller"});
    ops.push_back({"read a modifier", k + L".AddObject " + name + L" $X.modifiers[1]"});
    ops.push_back({"point a variable at a slider",
                   k + L".SetTarget " + num(1, 5) + L" (getSubAnim (getSubAnim $Q.baseObject.uiControls[" + c +
                       L"] 1) 1)"});
    return ops;
}

// Unbuilt rigs whose chains have joints: a two-legged rig with a tail and a ponytail, a four-legged one, tails.
const wchar_t* const kRigSets[] = {
    L"r = Rig name:\"R\"; r.toes = 2; r.toe_bones = 2; r.tails = 1; r.ponytails = 1",
    L"r = Rig name:\"R\"; r.type = #Quadruped",
    L"r = Rig name:\"R\"; r.type = #Tail; r.tails = 2; r.tail_controls = 4",
};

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
    // The storm's own sets, drawn more often than one class's row.
    auto withScene = [](std::vector<StormOp> (*own)(std::mt19937&)) {
        return [own](std::mt19937& rng) {
            std::vector<StormOp> ops = own ? own(rng) : std::vector<StormOp>();
            for (StormOp& op : SceneOps(rng))
                ops.push_back(std::move(op));
            return ops;
        };
    };
    sources.push_back({"constraints keeping their offset", kConstraintSet, withScene(&ConstraintOps), 10});
    sources.push_back({"a panel action reading another panel, controllers and a modifier", kActionSet,
                       withScene(&ActionOps), 10});
    for (const wchar_t* set : kRigSets)
        sources.push_back({"a rig", set, withScene(nullptr), 4});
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
                  << " edits outside undo, " << counts.states << " states saved and loaded back, " << counts.rigs
                  << " rigs beside the same rig made again\n";
    }

    std::vector<testsupport::StormSource> sources;
    testsupport::StormCounts counts;
};

// Seeds that run clean, and seeds whose histories found faults:
// - 30005: a scale constraint keeping its offset, over keyed targets, after the undo of a step that changed its
//   targets (the node's scale not as before the step); 35087 finds the same with a transform constraint;
// - 30009: a panel action whose variable reads a slider deleted from its panel in a step (live as before, loaded
//   empty);
// - 30010: the same with a modifier deleted in a step;
// - 30032: the same with the position controller replaced in a step;
// - 35071: a finger chain after the redo of a `fingers` step, `finger_bones` changed outside undo between the undo
//   and the redo (the chain not as a rig given its values lays it out);
// - 80050: a curve IK chain whose first joint was linked under the chain node (read first at x -31.7, at -1.27e9
//   once the rest of the scene was read);
// - 70557: a panel action naming a modifier that the redo of its deletion took out, another modifier added outside
//   undo between (live the modifier, loaded none; the modifier added outside undo lost);
// - 70780: a built rig's hand linked to its thigh, then a foot pivot changed (the thigh live where it stood before
//   the change, loaded where the pivot puts it);
// - 90224: an extra's guide moved in a step, the type changed outside undo, the step undone (the guide back where the
//   old type's layout had put it);
// - 970155: a built rig whose knee control's space switch was given two targets, the first a leg bone of the other
//   side (the other leg live as built, loaded at the origin: the space switch read it while the file was half
//   linked);
// - 940391: a point made outside undo after a step (the type changed before the undo), moved by hand between the
//   undo and the redo (the move lost on the redo);
// - 1300558: position layers, a layer moved in a step that was undone, redone after a layer added outside undo, and
//   undone and redone again (the moved layer put back after the layer it followed when the step was made, so two
//   layers' weights and tracks stood swapped).
// And seeds whose rigs only an undo or redo written as values makes again: 940215 (extras told apart by tag, a
// renamed extra and a new one given its name; an extra put back on the values written) and 940397 (block values
// changed relatively, a type changed outside undo written over by an undo and given back by its redo). And seeds
// whose rigs an extra added outside undo, while a step in effect turned its parent point, makes only when it is added
// on the values then: 1400048 (`toes` turning a front foot) and 1400124 (`spine_controls` turning the pelvis; an undo
// writing the type back, which sets its presets' counts, written as the type and every value after it). And 1900022
// (an extra a step added, renamed outside undo before the step's undo and redo: a replay with the redone step after
// the rename has the redo put it back under its new name) and 1800030 (an extra added outside undo, laid out afresh by an undo writing
// the type back, that keeps those places through a later count: the undo written as values adds it again). And
// 1400386 (a step writing the type its rig has, an extra added outside undo while it stands: its undo, writing the
// same type back, lays the extra out afresh on the values put back) and 2100074 (the type set outside undo while a
// step's count stands, then that step undone: the chains laid out by the type keep their direction through the
// count set back, so the type's line is given on the values of then). And 2400048 (an extra a step added, removed
// outside undo while the step stood: the step's redo does not put it back, so its adding line is not replayed) and
// 2500002 (position layers: a node made in a step with layer edits, a node given to it outside undo, the step undone
// and redone twice: the child went back to its new parent where it stood once the step's records had run, drifting
// at each round). And 2700210 (an extra added outside undo while a type step stood, the step undone and redone with
// nothing between: the redo gives the chain back as it stood, on the values it was added on) and 3000075 (a step
// moving a tail guide and then taking the tails out, an extra added with no point to hang from: the move's undo left
// it unturned). And 3500130 (an extra added while another of a later name stood: the note of the name it got read
// the last of the sorted table) and 3500181 (a count, then a move of the guide an extra's guide aims at, in one
// step: its undo left the extra added since in the moved frame). And 3900055 (an extra's side set outside undo while
// a count step stood, the step undone later: the chain keeps the frame it was laid out in then). And 3600546 (an
// extra's side set in a step, the type changed outside undo, the step undone: the chain mirrored, not laid out afresh)
// and 4100104 (an extra hung from another one's first point on a type with no guides, that one's step undone: the
// chain moved with it, not laid out afresh). And 4000291 (an extra's guide moved in a step; the type and the extra's
// count changed outside undo: the move's undo put the refitted chain where the old type had it). And 4100222 (a
// step setting an extra's side, that extra removed outside undo while the step was undone and another given its
// name: the redo's record finds its own extra gone and leaves the other alone), 4600238 (an extra added outside undo
// between two type steps, its side set outside undo: each undo of the first step, the second time after a redo too,
// lays the chain out afresh on the values it puts back) and 4200056 (an extra added outside undo while a type step
// stood undone, with the defaults of the type then: the step's redo lays it out afresh on the values it leaves).
// And 4200136 (a type step redone after its toes were refitted outside undo while it stood: the redo puts that
// table back, which order 3 writes as the type on the table's counts, then today's). And 4700041 (an extra's guide moved in a step, its count written again outside undo: the undo left the chain
// fitted along the move) and 3800442 (a count written and an extra's guide moved in one step, the extra renamed
// outside undo: the undo kept the move and the redo lost it). And 3500136 (an extra added outside undo while a step
// took the tails out, that step undone: the other chains stand where they stood before the step, not moved by the
// values the extra was added on; then the step that added the extra it hung from undone) and 4500038 (an extra's
// count set outside undo while a step renaming it stood, the rename undone later: the count stays with the extra,
// under its old name).
// And 6300170 (an extra given both sides and fitted since a move: the undo fitted one side only), 6000346 (a move
// after a layout in one step, the extra given both sides: its mirror kept the undone move), 6200255 (an extra set to
// the other side after its guide's guide was moved) and 6400222 (an extra added on a tail refitted along a move).
// And 6400443 (a target's weight set outside undo after the step that appended it: that step undone and redone lost
// it), 6100512 (an extra's count and side set between the undo and the redo of a type step) and 6200350 (an extra on
// the pelvis laid out afresh between the undo and the redo of a spine count step).
// And 6400352 (an extra added outside undo on a moved tail guide while the type step stood, then the move's and the
// type step's undos and redos: the type's redo gives the chain back on the tail, so the extra is added after it).
// And 7000014 (a chain hung from a moved guide, its extra renamed and the tail laid out again: the undo moved it)
// and 8200199 (a count step redone on a layout for another type: a chain the step left alone kept another count).
// And 10300571 (an extra added outside undo, while a type step stood undone, under the name of one a step had
// removed; that step undone and redone: its redo removes the old extra under the free name its undo gave it, and the
// replay, which adds the new extra after the type's redo, removes the old one under the name it has there).
// And 9000104 (an undo written as values puts back the table the step's last redo found, a renamed extra's too),
// 9400688 (an extra given both sides after a step that moved the guide it hangs from and wrote its count or name),
// 8400321 (an extra added outside undo on a type without guides, hung from the extra a step added: the undo moves it
// as a plain removal does), 12300009 (a type set outside undo, written over by an undo and given back by its redo),
// 12300380 (a step's guide move that found no guide, an earlier line having renamed it) and 12000158 (an undo right
// after a redo on another type's layout gives back that layout).
// And 12000352 (an extra added outside undo while a type step stood undone, renamed and the spine count set after
// the step's redo: the undo laid the chain out afresh on the spine's new frame instead of where it stood before),
// and 12000517 (a step that adds an extra redone after a spine count set outside undo: the redo gives the chain back
// as the step laid it out, on the count of then), and 13200291 (a target's parent, set by a step that also deleted
// the constrained node, edited outside undo: the node, back by the undo, follows the target as it stands now).
// And 12000666 (a type set outside undo after a removal lays a chain out from a stand-in, the undo puts its parent
// back; a move on a chain hung from nothing, undone after another type).
TEST_F(UndoStorm, SuiteSeeds)
{
    for (unsigned seed : {1u, 2u, 3u, 30005u, 30009u, 30010u, 30032u, 35071u, 35087u, 80050u, 70557u, 70780u, 90224u,
                           970155u, 940391u, 940215u, 940397u, 1400048u, 1400124u, 1300558u,
                           1900022u, 1800030u, 1400386u, 2100074u, 2400048u, 2500002u,
                           2700210u, 3000075u, 3500130u, 3500181u,
                           3900055u, 3600546u, 4100104u, 4000291u, 4100222u, 4600238u, 4200056u, 4200136u,
                           4700041u, 3800442u, 3500136u, 4500038u, 6300170u, 6000346u, 6200255u, 6400222u,
                           6400443u, 6100512u, 6200350u, 6400352u, 7000014u, 8200199u, 9000104u, 9400688u, 8400321u,
                           10300571u, 12300009u, 12300380u, 12000158u, 12000352u, 12000517u, 13200291u,
                           12000666u})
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
