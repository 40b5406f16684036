#include "undo_storm.h"

#include "rig_fresh.h"
#include "scene_fingerprint.h"

#include "nodehelpers.h"
#include "rig/rigsystem.h"
#include "rig/rigundo.h"
#include "controllers/multitarget.h"
#include "uipanel/uiaction.h"
#include "uipanel/uipanel.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/quat.h>
#include <orvane/scriptbridge.h>
#include <orvane/scriptengine.h>

#include <QString>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>

namespace testsupport {

std::vector<INode*> SceneNodes()
{
    INodeTab tab;
    CollectAllSceneNodes(tab);
    std::vector<INode*> nodes;
    for (int i = 0; i < tab.Count(); ++i)
        if (tab[i] && !tab[i]->IsRootNode())
            nodes.push_back(tab[i]);
    return nodes;
}

namespace {

constexpr TimeValue kTicks = 160;
constexpr TimeValue kFrames[] = {0, 10 * kTicks, 20 * kTicks};
const std::wstring kAll = L"*";  // a move that may touch every node

std::string Narrow(const std::wstring& s) { return QString::fromStdWString(s).toStdString(); }

constexpr auto Num = &FingerprintNumber;
constexpr auto P3 = &FingerprintPoint;
constexpr auto M3 = &FingerprintMatrix;

// The nodes of the scene by name; a name two nodes share maps to none.
std::map<std::wstring, INode*> UniqueNames()
{
    std::map<std::wstring, INode*> byName;
    std::set<std::wstring> twice;
    for (INode* n : SceneNodes())
        if (!byName.emplace(n->GetName(), n).second)
            twice.insert(n->GetName());
    for (const std::wstring& name : twice)
        byName.erase(name);
    return byName;
}

// The node names a script names: $Name and getNodeByName "Name"; kAll for a script that reaches every node
// (`objects`) or nodes it does not name (a pose applied, an animation layer's settings).
std::set<std::wstring> NamedNodes(const std::wstring& script)
{
    std::set<std::wstring> names;
    if (script.find(L"objects") != std::wstring::npos || script.find(L"ApplyPose") != std::wstring::npos)
        names.insert(kAll);
    // Animation layers are the scene's: adding, weighing, naming or ordering a layer through one node's track
    // reaches every layered node.
    static const std::wregex layers(LR"(\.controller\.[A-Za-z]*Layer[A-Za-z]*\s)");
    if (std::regex_search(script, layers))
        names.insert(kAll);
    static const std::wregex dollar(LR"(\$([A-Za-z_][A-Za-z0-9_]*))");
    static const std::wregex byName(LR"(getNodeByName\s+"([^"]*)\")");
    for (const std::wregex* re : {&dollar, &byName})
        for (std::wsregex_iterator it(script.begin(), script.end(), *re), end; it != end; ++it)
            names.insert((*it)[1].str());
    return names;
}

// ---------------------------------------------------------------- the value read first
struct Read {
    std::wstring node;      // a node of a name no other node has
    std::vector<int> path;  // sub-animatables from the node down to a controller; empty: the node's world place
    TimeValue t = 0;
};

std::string ControllerValue(Control* c, TimeValue t)
{
    Interval iv = FOREVER;
    switch (c->SuperClassID()) {
    case CTRL_FLOAT_CLASS_ID: {
        float v = 0.0f;
        c->GetValue(t, &v, iv);
        return Num(v);
    }
    case CTRL_POSITION_CLASS_ID:
    case CTRL_POINT3_CLASS_ID: {
        Point3 v(0.0f, 0.0f, 0.0f);
        c->GetValue(t, &v, iv);
        return P3(v);
    }
    case CTRL_ROTATION_CLASS_ID: {
        Quat q;
        c->GetValue(t, &q, iv);
        return "[" + Num(q.x) + "," + Num(q.y) + "," + Num(q.z) + "," + Num(q.w) + "]";
    }
    default:
        return "";
    }
}

bool Readable(Animatable* a)
{
    if (!dynamic_cast<Control*>(a))
        return false;
    const SClass_ID s = a->SuperClassID();
    return s == CTRL_FLOAT_CLASS_ID || s == CTRL_POSITION_CLASS_ID || s == CTRL_POINT3_CLASS_ID ||
           s == CTRL_ROTATION_CLASS_ID;
}

// The value `r` names in the scene at hand; "no node" or "no track" when it is gone.
std::string ReadValue(const Read& r)
{
    const auto names = UniqueNames();
    const auto it = names.find(r.node);
    if (it == names.end())
        return "no node";
    Animatable* a = it->second;
    if (r.path.empty())
        return "world " + P3(it->second->GetNodeTM(r.t).GetTrans());
    for (int i : r.path) {
        a = a && i < a->NumSubs() ? a->SubAnim(i) : nullptr;
        if (!a || dynamic_cast<INode*>(a))
            return "no track";
    }
    return Readable(a) ? "track " + ControllerValue(static_cast<Control*>(a), r.t) : "no track";
}

// The tracks below a node (not past another node), as sub-animatable paths.
void Tracks(Animatable* a, std::vector<int>& path, std::vector<std::vector<int>>& out, std::set<Animatable*>& seen)
{
    if (path.size() > 6)
        return;
    for (int i = 0; i < a->NumSubs(); ++i) {
        Animatable* sub = a->SubAnim(i);
        if (!sub || dynamic_cast<INode*>(sub) || !seen.insert(sub).second)
            continue;
        path.push_back(i);
        if (Readable(sub))
            out.push_back(path);
        Tracks(sub, path, out, seen);
        path.pop_back();
    }
}

// ---------------------------------------------------------------- what depends on what
// The nodes each node's own references reach (its controllers, object, modifiers, parent ...), not going on past a
// node.
void Reach(Animatable* a, std::set<Animatable*>& seen, std::set<INode*>& out)
{
    auto visit = [&](Animatable* r) {
        if (!r)
            return;
        if (auto* n = dynamic_cast<INode*>(r)) {
            out.insert(n);
            return;
        }
        if (seen.insert(r).second)
            Reach(r, seen, out);
    };
    if (auto* maker = dynamic_cast<ReferenceMaker*>(a))
        for (int i = 0; i < maker->NumRefs(); ++i)
            visit(maker->GetReference(i));
    if (auto* indirect = dynamic_cast<IIndirectReferenceMaker*>(a))
        for (int i = 0; i < indirect->NumIndirectRefs(); ++i)
            visit(indirect->GetIndirectReference(i));
    for (int i = 0; i < a->NumSubs(); ++i)
        visit(a->SubAnim(i));
    for (int i = 0; i < a->NumParamBlocks(); ++i)
        visit(a->GetParamBlock(i));
    visit(a->GetCustAttribContainer());
}

// What a move touched: the nodes its script names (by name), and for a step, the nodes those names stood for
// before and after it (an undo or redo of the step touches them under whatever names they have since).
struct Touched {
    std::set<std::wstring> names;
    std::set<INode*> nodes;
};

// A state's nodes: name, world matrices and the nodes each reaches.
struct Snapshot {
    std::map<INode*, std::wstring> names;
    std::map<INode*, std::string> tms;
    std::map<INode*, std::set<INode*>> reaches;
    std::map<INode*, std::set<Animatable*>> holds;  // the animatables each node's references lead to

    // A node reaches the nodes its references lead to, and those whose references lead to an animatable its own
    // lead to (a controller of another node that it reads, or one they share).
    static Snapshot Take()
    {
        Snapshot s;
        std::map<INode*, std::set<Animatable*>> seen;
        std::map<Animatable*, std::vector<INode*>> owners;
        for (INode* n : SceneNodes()) {
            s.names[n] = n->GetName();
            std::string tm;
            for (TimeValue t : kFrames)
                tm += M3(n->GetNodeTM(t));
            s.tms[n] = tm;
            Reach(n, seen[n], s.reaches[n]);
            for (Animatable* a : seen[n])
                owners[a].push_back(n);
        }
        for (auto& [n, reached] : s.reaches)
            for (Animatable* a : seen[n])
                for (INode* other : owners[a])
                    if (other != n)
                        reached.insert(other);
        s.holds = std::move(seen);
        return s;
    }

    // The nodes of the names, and every node whose references lead to one of them.
    std::set<INode*> Named(const std::set<std::wstring>& touched) const
    {
        std::set<INode*> out;
        for (const auto& [n, name] : names)
            if (touched.count(kAll) || touched.count(name))
                out.insert(n);
        return out;
    }

    std::set<INode*> Affected(const Touched& touched) const
    {
        std::set<INode*> out = Named(touched.names);
        for (INode* n : touched.nodes)
            if (names.count(n))
                out.insert(n);
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto& [n, reached] : reaches) {
                if (out.count(n))
                    continue;
                for (INode* r : reached)
                    if (out.count(r)) {
                        out.insert(n);
                        grew = true;
                        break;
                    }
            }
        }
        return out;
    }
};

// ---------------------------------------------------------------- constrained nodes
// The nodes under a multi-target constraint (their transform, position, rotation or scale track), with their world
// matrices at five frames and between two of them.
std::map<INode*, std::string> ConstrainedPlaces()
{
    std::map<INode*, std::string> places;
    for (INode* n : SceneNodes()) {
        Control* tm = n->GetTMController();
        if (!tm)
            continue;
        bool constrained = false;
        for (Control* c : {tm, tm->GetPositionController(), tm->GetRotationController(), tm->GetScaleController()})
            constrained = constrained || dynamic_cast<MultiTargetConstraint*>(c) != nullptr;
        if (!constrained)
            continue;
        std::string text;
        for (TimeValue t : {0, 5 * kTicks, 10 * kTicks, 15 * kTicks, 20 * kTicks, 7 * kTicks + kTicks / 2})
            text += M3(n->GetNodeTM(t));
        places[n] = text;
    }
    return places;
}

// ---------------------------------------------------------------- panel actions
// Every panel action of the scene, as everything reads it: per variable its name, description, target (and the
// target's value), object and node, the references table, and what the action's script is given when it runs
// (an action whose script notes its values in the global stormActionRun: other scripts act on the scene, and run
// only when the user asks). Read with the hold suspended: reading records nothing.
std::string ActionReads()
{
    std::string out;
    const auto names = UniqueNames();
    for (const auto& [name, node] : names) {
        auto* panel = dynamic_cast<UIPanel*>(GetNodeBaseObject(node));
        if (!panel)
            continue;
        for (int c = 0; c < panel->NumControls(); ++c) {
            if (!dynamic_cast<UIAction*>(panel->GetControl(c)))
                continue;
            const std::wstring k = L"(getNodeByName " + OrvaneSDK::Script::QuoteString(name) +
                                   L").baseObject.uiControls[" + std::to_wstring(c + 1) + L"]";
            auto seen = [](const std::wstring& e) { return L"(try ((" + e + L") as string) catch (\"error\"))"; };
            const std::wstring script =
                L"(local k = " + k + L"; local s = \"\"\n"
                L"for j in 1 to k.interface.NumVariables() do (\n"
                L"  s += (k.interface.GetName j) + \": \" + " + seen(L"k.interface.GetDescription j") +
                L" + \" | target \" + " + seen(L"k.interface.GetTarget j") + L" + \" \" + " +
                seen(L"(k.interface.GetTarget j).value") + L" + \" | object \" + " + seen(L"k.interface.GetObject j") +
                L" + \" | node \" + " + seen(L"k.interface.GetNode j") + L" + \"\\n\")\n"
                L"s += \"references \" + " + seen(L"k.references as array") + L" + \"\\n\"\n"
                L"global stormActionRun = \"not run\"\n"
                L"if findString k.script \"stormActionRun\" != undefined do k.interface.RunScript()\n"
                L"s + \"run \" + (stormActionRun as string))";
            OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
            std::string read;
            try {
                OrvaneSDK::HoldSuspend suspend;
                const OrvaneSDK::Script::Value v = engine.Evaluate(script);
                read = v.IsString() ? Narrow(v.AsString()) : "no answer";
            } catch (...) {
                read = "the read failed";
            }
            engine.listener().Clear();
            out += "action " + Narrow(name) + "[" + std::to_string(c + 1) + "]\n" + read + "\n";
        }
    }
    return out;
}

// The state as the storm compares it: the whole scene, and every panel action as it reads and runs.
std::string StateFingerprint()
{
    std::string state = SceneFingerprint();
    return state + ActionReads();
}

// ---------------------------------------------------------------- rig guides
// A guide moved by hand: by a step (the undo entry it made) or outside undo (-1). Whether it stands is known while
// no value its chain reads changed since (`certain`).
struct HandMove {
    INode* rig = nullptr;
    std::wstring guide;
    Point3 place{0.0f, 0.0f, 0.0f};
    int kind = -1;
    int step = -1;
    bool certain = true;
    long at = 0;  // when it was made (the moves counted)
};

// A guide's place: as the rig resolves it (what RigGuides prints) and as SetPointPos takes it.
struct GuidePlace {
    Point3 at{0.0f, 0.0f, 0.0f};
    Point3 set{0.0f, 0.0f, 0.0f};
};
using GuidePlaces = std::map<std::wstring, GuidePlace>;

// The places of a rig's body guides (not its extras').
GuidePlaces BodyPlaces(RigSystem* rig)
{
    GuidePlaces out;
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        const RigPoint& p = rig->points[static_cast<size_t>(i)];
        if (p.kind < RigComp_Extra)
            out[p.name] = {rig->ResolvePointPos(i), rig->GetPointPos(p.name, -1, -1, -1)};
    }
    return out;
}

// The places of each extra's guides, by the extra's tag.
std::map<std::uint64_t, GuidePlaces> ExtraPlaces(RigSystem* rig)
{
    std::map<std::wstring, std::uint64_t> byName;
    for (const RigExtra& e : rig->extras)
        byName[QString::fromStdWString(e.name).toLower().toStdWString()] = e.tag;
    std::map<std::uint64_t, GuidePlaces> out;
    for (int i = 0; i < rig->GetNumPoints(); ++i) {
        const RigPoint& p = rig->points[static_cast<size_t>(i)];
        const auto owner = byName.find(QString::fromStdWString(GetPointBaseName(p.name)).toLower().toStdWString());
        if (p.kind >= RigComp_Extra && owner != byName.end())
            out[owner->second][p.name] = {rig->ResolvePointPos(i), rig->GetPointPos(p.name, -1, -1, -1)};
    }
    return out;
}

// The values a rig is built from: type, every count and switch of its block, and its extras.
using RigValues = std::map<std::wstring, std::wstring>;

RigValues ValuesOf(RigSystem* rig)
{
    RigValues values;
    IParamBlock2* pb = rig->GetParamBlock(0);
    for (int i = 0; pb && i < pb->NumParams(); ++i) {
        const ParamID id = pb->IndextoID(i);
        const ParamDef& def = pb->GetParamDef(id);
        const int type = def.BaseType();
        if (def.IsTab() || id == rig_selected_component || id == rig_name || id == rig_active ||
            (id >= rig_color_1 && id <= rig_color_6))
            continue;
        const std::wstring name = def.int_name.empty() ? L"#" + std::to_wstring(id) : std::wstring(def.int_name.data());
        if (type == TYPE_BOOL || IsIntParamType(type))
            values[name] = std::to_wstring(pb->GetInt(id));
        else if (IsFloatParamType(type))
            values[name] = std::to_wstring(pb->GetFloat(id));
    }
    std::wstring extras;
    for (const RigExtra& e : rig->extras)
        extras += e.name + L"/" + e.parent + L"/" + std::to_wstring(e.side) + L"/" + std::to_wstring(e.numControls) +
                  L"/" + std::to_wstring(e.numBones) + L"/" + std::to_wstring(e.flags & RE_USE_BONES) + L";";
    values[L"extras"] = extras;
    return values;
}

// Whether a guide of the kind keeps a hand move through a change of the values named: the changes of chains it
// does not hang from leave it where it was moved. A change of the type, the extras or a value not listed here may
// lay anything out again.
bool KeepsMoveThrough(int kind, const std::set<std::wstring>& changed)
{
    static const std::set<std::wstring> spine = {L"spine_controls", L"spine_bones", L"use_spine_bones", L"ik_spine"};
    static const std::set<std::wstring> neck = {L"neck_controls", L"neck_bones", L"use_neck_bones"};
    static const std::map<int, std::vector<std::set<std::wstring>>> reads = {
        {RigComp_Spine, {spine}},
        {RigComp_Neck, {spine, neck}},
        {RigComp_Head, {spine, neck, {L"heads"}}},
        {RigComp_Arms, {spine, {L"arm_pairs"}}},
        {RigComp_Fingers, {spine, {L"arm_pairs", L"fingers", L"finger_bones", L"metacarpals"}}},
        {RigComp_Legs, {{L"leg_pairs"}}},
        {RigComp_Toes, {{L"leg_pairs", L"toes", L"toe_bones", L"metatarsals", L"reverse_foot"}}},
        {RigComp_Tail, {{L"tails", L"tail_controls", L"tail_bones", L"use_tail_bones"}}},
        {RigComp_Ponytail,
         {spine, neck, {L"heads", L"ponytails", L"ponytail_controls", L"ponytail_bones", L"use_ponytail_bones"}}},
    };
    std::set<std::wstring> known;
    for (const auto& [k, sets] : reads)
        for (const auto& set : sets)
            known.insert(set.begin(), set.end());
    const auto it = reads.find(kind);
    if (it == reads.end())
        return false;
    for (const std::wstring& name : changed) {
        if (!known.count(name))
            return false;
        for (const auto& set : it->second)
            if (set.count(name))
                return false;
    }
    return true;
}

// A layout fits a chain along the shape it has, so a rig whose values came by another path lies a rounding apart
// from one given them at once (a thousandth of its size, say); a chain folded along two layouts is a joint's spacing
// off (a hundredth and more). Places within this much of each other count as the same.
constexpr double kGuideSlack = 0.004;

// An extra's depth is written only where the extras are sorted, which a removal does not do: an extra whose parent
// extra went keeps its depth until the next sort, so the depth tells the path, not the rig.
std::string WithoutDepths(std::string guides)
{
    static const std::regex depth(" depth -?[0-9]+\n");
    return std::regex_replace(guides, depth, "\n");
}

// The rig's guides beside those of the same rig made again (ReplayedRigGuides): the same but for places a rounding
// apart (kGuideSlack) and the extras' depths.
::testing::AssertionResult GuidesAsReplayed(RigSystem* rig, const std::string& replayedGuides, const std::string& where)
{
    const std::string have = WithoutDepths(RigGuides(rig)), replayed = WithoutDepths(replayedGuides);
    if (SamePrintsWithin(replayed, have, kGuideSlack))
        return ::testing::AssertionSuccess();
    return SameFingerprint(replayed, have,
                           where + ": the rig's guides beside the same rig given the edits in effect outside undo");
}

// The edits of a rig, by the scripts of the operations that made them: a step's (the undo entry it made; undone
// steps count while undone as not in effect) or an edit made outside undo (-1). The set-up counts when it made the rig
// alone.
struct RigEdit {
    std::vector<std::wstring> ops;  // each operation's script, unguarded
    int step = -1;
    bool inEffect = true;
    long applied = 0;  // when last made or redone (the moves counted)
    long made = -1;    // when made (a step redone since has been applied later)
    long written = -1;  // a step's entry in the order of values written
    // An edit outside undo: the values its lines wrote (by the keys of WrittenKeys), and the undo entry whose undo
    // wrote over them all (0: none).
    std::map<INode*, std::map<std::wstring, std::wstring>> held;
    int overBy = 0;
    // An edit outside undo that adds an extra, or writes the type or side: the rig's values when it ran, by the rig's
    // name. The extra (the layout) is made on them and keeps the places it got there when a step in effect then is
    // undone later; the undo of a step that wrote the type or side lays such an extra out afresh on the values it
    // puts back, which stand for them from then on.
    std::map<std::wstring, RigValues> valuesThen;
    // A step's extras on either side, by tag (RigExtra::tag): an extra renamed, or a new one given a name another
    // had, is still told apart.
    std::map<INode*, std::set<std::uint64_t>> extrasBefore, extrasAfter;
    std::map<INode*, GuidePlaces> placesBefore, placesAfter;  // a step's body guides on either side
    std::map<INode*, std::map<std::uint64_t, GuidePlaces>> extraPlacesBefore, extraPlacesAfter;  // and extras' guides
    // A redone step's lines with each extra it added as the redo put it back (as its undo took it out: renamed since,
    // say), for the order of last making; empty while the step was not redone.
    std::vector<std::wstring> asRedone;
    // valuesThen as it stood before the undo of a step that wrote the type or side rewrote it, by that undo's entry:
    // the redo of the entry gives the chains back where they stood before the undo, so the values of then with them.
    std::map<int, std::map<std::wstring, RigValues>> valuesThenBeforeUndo;
    // A step's extras lines found by name, by their place in `ops`: the rig and the tag of the extra the name found
    // when the step was made. Its redo's record finds the extra by tag: gone, it leaves the line undone (another extra
    // given the name since is left alone); renamed, it sets the extra under its new name. An edit outside undo's
    // too: it changed that extra, whatever name a replay has given it by then (a rename in effect then and undone
    // since leaves it its old name).
    std::map<size_t, std::pair<INode*, std::uint64_t>> namedTags;
    // The extras a step or an edit outside undo added, by the place of the adding line in `ops`: the rig and the tag
    // of the extra the line made (the extras made, in the order made, stand for its adding lines in turn).
    std::map<size_t, std::pair<INode*, std::uint64_t>> addedTags;
    // The entries of valuesThenBeforeUndo given back by their redo: that undo, made again, lays the extra out afresh
    // on the values it puts back again, though the edit came before the step's last redo.
    std::set<int> restoredAt;
    // An edit outside undo that added an extra: its line naming every field the extra got (the name, and the parent,
    // side and counts it took by default too), for a replay where it stands after a redo that laid it out afresh.
    std::vector<std::wstring> addedAs;
    std::set<int> undoneThen;  // an edit outside undo: the undo entries of the steps out of effect when it was made
    // A step's values on either side (the values the table of either side was laid out for).
    std::map<INode*, RigValues> valuesBefore, valuesAfter;
    // An undo or redo as the values it wrote: valuesThen holds the values of the table it put back, and stands around
    // its lines that set an extra's side alone (the extra's chain comes back as that table had it, laid out on them).
    bool thenForExtraSides = false;
};

// The tags of a rig's extras, in the table's order.
std::vector<std::uint64_t> ExtraTags(RigSystem* rig)
{
    std::vector<std::uint64_t> tags;
    for (const RigExtra& e : rig->extras)
        tags.push_back(e.tag);
    return tags;
}

// Whether the rig's value of that name is a count or a switch of its block (an int or a bool a script sets by name).
bool IsCountOrSwitch(RigSystem* rig, const std::wstring& key)
{
    IParamBlock2* pb = rig->GetParamBlock(0);
    for (int i = 0; pb && i < pb->NumParams(); ++i) {
        const ParamDef& def = pb->GetParamDef(pb->IndextoID(i));
        if (!def.int_name.empty() && key == def.int_name.data())
            return def.BaseType() == TYPE_BOOL || (IsIntParamType(def.BaseType()) && def.BaseType() != TYPE_INDEX);
    }
    return false;
}

// Whether the rig's value of that name is a switch (a script writes it as true or false).
bool IsSwitch(RigSystem* rig, const std::wstring& key)
{
    IParamBlock2* pb = rig->GetParamBlock(0);
    for (int i = 0; pb && i < pb->NumParams(); ++i) {
        const ParamDef& def = pb->GetParamDef(pb->IndextoID(i));
        if (!def.int_name.empty() && key == def.int_name.data())
            return def.BaseType() == TYPE_BOOL;
    }
    return false;
}

// The values that differ between two sets of a rig's values: a block value by its name, an extra's setting as
// "extra NAME FIELD", an extra added or taken out as "extra NAME".
std::set<std::wstring> ChangedValues(const RigValues& was, const RigValues& now)
{
    std::set<std::wstring> out;
    auto entries = [](const RigValues& v) {
        std::map<std::wstring, std::wstring> byName;
        const auto it = v.find(L"extras");
        const std::wstring text = it == v.end() ? std::wstring() : it->second;
        for (size_t at = 0, end; (end = text.find(L';', at)) != std::wstring::npos; at = end + 1) {
            const std::wstring entry = text.substr(at, end - at);
            byName[entry.substr(0, entry.find(L'/'))] = entry;
        }
        return byName;
    };
    for (const auto& [key, value] : now)
        if (key != L"extras" && (!was.count(key) || was.at(key) != value))
            out.insert(key);
    for (const auto& [key, value] : was)
        if (key != L"extras" && !now.count(key))
            out.insert(key);
    const auto a = entries(was), b = entries(now);
    for (const auto& [name, entry] : b) {
        const auto old = a.find(name);
        if (old == a.end()) {
            out.insert(L"extra " + name);
            continue;
        }
        for (size_t k = 0, i = 0, j = 0; k < 6; ++k) {
            const size_t ie = old->second.find(L'/', i), je = entry.find(L'/', j);
            if (old->second.substr(i, ie - i) != entry.substr(j, je - j))
                out.insert(L"extra " + name + L" " + std::to_wstring(k));
            if (ie == std::wstring::npos || je == std::wstring::npos)
                break;
            i = ie + 1;
            j = je + 1;
        }
    }
    for (const auto& [name, entry] : a)
        if (!b.count(name))
            out.insert(L"extra " + name);
    return out;
}

// A script line that finds an extra of the rig by its name when it runs: (local r_ = RIG; ...; r_.CALL i_ REST).
std::wstring ByExtraName(const std::wstring& rig, const std::wstring& name, const std::wstring& call,
                         const std::wstring& rest)
{
    return L"(local r_ = " + rig + L"; local i_ = 0; for k_ = 1 to r_.GetNumExtras() do if r_.GetExtraName k_ == " +
           OrvaneSDK::Script::QuoteString(name) + L" do i_ = k_; r_." + call + L" i_" + rest + L")";
}

// A line made by ByExtraName: the rig, the extra's name (quoted), the call and the rest.
struct ExtraByName {
    std::wstring rig, quotedName, call, rest;
};
std::optional<ExtraByName> ExtraNamed(const std::wstring& op)
{
    static const std::wregex byName(
        LR"re(^\(local r_ = (\(getNodeByName\s+"[^"]*"\)); local i_ = 0; for k_ = 1 to r_\.GetNumExtras\(\) do if r_\.GetExtraName k_ == ("[^"]*") do i_ = k_; r_\.([A-Za-z]+) i_(.*)\)$)re");
    std::wsmatch m;
    if (!std::regex_match(op, m, byName))
        return std::nullopt;
    return ExtraByName{m[1].str(), m[2].str(), m[3].str(), m[4].str()};
}

// The names of the extras in a rig's values (as ValuesOf prints them), in the table's order.
std::vector<std::wstring> ExtraNames(const RigValues& values)
{
    std::vector<std::wstring> names;
    const auto it = values.find(L"extras");
    const std::wstring text = it == values.end() ? std::wstring() : it->second;
    for (size_t at = 0, end; (end = text.find(L';', at)) != std::wstring::npos; at = end + 1)
        names.push_back(text.substr(at, std::min(end, text.find(L'/', at)) - at));
    return names;
}

// The values a setter line writes on the rig `name`, by the keys of ChangedValues: `RIG.key = value` or an extra's
// setter found by name (ByExtraName). Nothing for any other line.
std::optional<std::set<std::wstring>> WrittenKeys(const std::wstring& op, const std::wstring& name)
{
    const std::wstring rig = L"(getNodeByName " + OrvaneSDK::Script::QuoteString(name) + L")";
    static const std::wregex value(LR"re(^(\(getNodeByName\s+"[^"]*"\))\.([A-Za-z_]+) = [-#A-Za-z0-9_.]+$)re");
    static const std::wregex extra(
        LR"re(^\(local r_ = (\(getNodeByName\s+"[^"]*"\)); local i_ = 0; for k_ = 1 to r_\.GetNumExtras\(\) do if r_\.GetExtraName k_ == "([^"]*)" do i_ = k_; r_\.(SetExtraParent|SetExtraSide|SetExtraNumControls|SetExtraNumBones|SetExtraUseBones) i_ [^;()]*\)$)re");
    std::wsmatch m;
    if (std::regex_match(op, m, value) && m[1].str() == rig)
        return std::set<std::wstring>{m[2].str() == L"type" ? L"#" + std::to_wstring(rig_type) : m[2].str()};
    if (std::regex_match(op, m, extra) && m[1].str() == rig) {
        static const std::map<std::wstring, int> field = {{L"SetExtraParent", 1},     {L"SetExtraSide", 2},
                                                          {L"SetExtraNumControls", 3}, {L"SetExtraNumBones", 4},
                                                          {L"SetExtraUseBones", 5}};
        return std::set<std::wstring>{L"extra " + m[2].str() + L" " + std::to_wstring(field.at(m[3].str()))};
    }
    return std::nullopt;
}

// Whether a line writes the type or the side of the rig `name` (WrittenKeys), which lays the rig out afresh whether
// or not the value changes; for an edit, whether one of its own lines does (its undo or redo writes them back).
bool WritesLayout(const std::wstring& op, const std::wstring& name)
{
    const auto keys = WrittenKeys(op, name);
    return keys && (keys->count(L"#" + std::to_wstring(rig_type)) || keys->count(L"side"));
}
// Whether a line sets the side of an extra of the rig `name`: the extra's chain gets new full names and is laid out
// afresh on the rig's values then.
bool SetsExtraSide(const std::wstring& op, const std::wstring& name)
{
    const auto keys = WrittenKeys(op, name);
    return keys && std::any_of(keys->begin(), keys->end(), [](const std::wstring& k) {
               return k.rfind(L"extra ", 0) == 0 && k.size() > 2 && k.compare(k.size() - 2, 2, L" 2") == 0;
           });
}
bool WritesLayout(const RigEdit& edit, const std::wstring& name)
{
    return std::any_of(edit.ops.begin(), edit.ops.end(),
                       [&name](const std::wstring& op) { return WritesLayout(op, name); });
}

// The value a key of ChangedValues names in a rig's values: a block value, or an extra's setting (by its name).
std::optional<std::wstring> KeyValue(const RigValues& values, const std::wstring& key)
{
    if (key.rfind(L"extra ", 0) != 0) {
        const auto it = values.find(key);
        return it == values.end() ? std::nullopt : std::optional<std::wstring>(it->second);
    }
    const size_t space = key.rfind(L' ');
    if (space <= 6)
        return std::nullopt;
    const std::wstring name = key.substr(6, space - 6);
    const size_t field = std::wcstoul(key.c_str() + space + 1, nullptr, 10);
    const auto it = values.find(L"extras");
    const std::wstring text = it == values.end() ? std::wstring() : it->second;
    for (size_t at = 0, end; (end = text.find(L';', at)) != std::wstring::npos; at = end + 1) {
        const std::wstring entry = text.substr(at, end - at);
        if (entry.substr(0, entry.find(L'/')) != name)
            continue;
        size_t from = 0;
        for (size_t k = 0; k < field && from != std::wstring::npos; ++k)
            from = entry.find(L'/', from) == std::wstring::npos ? std::wstring::npos : entry.find(L'/', from) + 1;
        if (from == std::wstring::npos)
            return std::nullopt;
        return entry.substr(from, entry.find(L'/', from) - from);
    }
    return std::nullopt;
}

// An extras operation by index (`(getNodeByName "R").SetExtraSide 2 1`): the rig, the call, the index and the rest.
struct ExtraByIndex {
    std::wstring rig, call, index, rest;
};
std::optional<ExtraByIndex> ExtraOperation(const std::wstring& op)
{
    static const std::wregex byIndex(
        LR"re(^(\(getNodeByName\s+"[^"]*"\))\.(SetExtraName|SetExtraParent|SetExtraSide|SetExtraNumControls|SetExtraNumBones|SetExtraUseBones|RemoveExtra) ([0-9]+)(.*)$)re");
    std::wsmatch m;
    if (!std::regex_match(op, m, byIndex))
        return std::nullopt;
    return ExtraByIndex{m[1].str(), m[2].str(), m[3].str(), m[4].str()};
}

// Whether a line sets the side of an extra of the rig `name` by its place in the table (as ExtrasWritten writes it).
bool SetsExtraSideAt(const std::wstring& op, const std::wstring& name)
{
    const std::optional<ExtraByIndex> x = ExtraOperation(op);
    return x && x->call == L"SetExtraSide" && x->rig == L"(getNodeByName " + OrvaneSDK::Script::QuoteString(name) + L")";
}

// Whether an operation's script only edits the rig `name` (its values, extras and guides): it names no other node,
// and neither deletes, links, moves nor keys.
bool EditsRigAlone(const std::wstring& op, const std::wstring& name)
{
    const std::wstring quoted = OrvaneSDK::Script::QuoteString(name);
    static const std::wregex named(LR"re(getNodeByName\s+"([^"]*)"|\$([A-Za-z0-9_]+))re");
    bool mentions = false;
    for (std::wsregex_iterator it(op.begin(), op.end(), named), end; it != end; ++it) {
        const std::wstring n = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
        if (n != name)
            return false;
        mentions = true;
    }
    if (!mentions)
        return false;
    for (const wchar_t* word : {L"delete", L".parent", L".pos", L".rotation", L".scale", L"animate", L"controller",
                                L"transform"})
        if (op.find(word) != std::wstring::npos)
            return false;
    return true;
}

// A set-up that makes the rig `name` and nothing else: `r = Rig name:"R"; r.<...>; ...`.
bool MakesRigAlone(const std::wstring& setUp, const std::wstring& name)
{
    const std::wstring made = L"r = Rig name:" + OrvaneSDK::Script::QuoteString(name);
    if (setUp.rfind(made, 0) != 0)
        return false;
    std::wstring rest = setUp.substr(made.size());
    static const std::wregex part(LR"re(^\s*(;\s*r\.[A-Za-z_]+( *= *[-#A-Za-z0-9_]+| [^;()$]*)?\s*)*$)re");
    return std::regex_match(rest, part);
}

// An undo or redo that took extras out, put them back or set their settings back, as script lines (`RemoveExtra`,
// `AddExtra`, the `SetExtra...` setters): false when it changed the extras otherwise. The extras as ValuesOf prints
// them: name/parent/side/controls/bones/use_bones; ... with their tags in the same order (ExtraTags): an extra is
// the same extra by its tag, whatever its name or place in the table.
bool ExtrasWritten(const std::wstring& before, const std::vector<std::uint64_t>& beforeTags, const std::wstring& after,
                   const std::vector<std::uint64_t>& afterTags, const std::wstring& rig, std::vector<std::wstring>& ops)
{
    using Fields = std::vector<std::wstring>;
    auto table = [](const std::wstring& text) {
        std::vector<Fields> out;
        for (size_t at = 0, end; (end = text.find(L';', at)) != std::wstring::npos; at = end + 1) {
            const std::wstring entry = text.substr(at, end - at);
            Fields f;
            for (size_t from = 0, stop; from <= entry.size(); from = stop + 1) {
                stop = entry.find(L'/', from);
                if (stop == std::wstring::npos)
                    stop = entry.size();
                f.push_back(entry.substr(from, stop - from));
            }
            out.push_back(f);
        }
        return out;
    };
    std::vector<Fields> now = table(before);
    const std::vector<Fields> wanted = table(after);
    std::vector<std::uint64_t> nowTags = beforeTags;
    if (now.size() != nowTags.size() || wanted.size() != afterTags.size())
        return false;
    for (const std::vector<Fields>* t : {static_cast<const std::vector<Fields>*>(&now), &wanted})
        for (const Fields& f : *t)
            if (f.size() != 6)
                return false;
    const auto bool_ = [](const std::wstring& v) { return std::wstring(v != L"0" ? L"true" : L"false"); };
    // Each setting of entry i that differs, as its setter writes it.
    auto set = [&](size_t i, const Fields& to) {
        static const wchar_t* const setters[] = {L".SetExtraName ",     L".SetExtraParent ",   L".SetExtraSide ",
                                                 L".SetExtraNumControls ", L".SetExtraNumBones ", L".SetExtraUseBones "};
        for (size_t k = 0; k < 6; ++k)
            if (now[i][k] != to[k])
                ops.push_back(rig + setters[k] + std::to_wstring(i + 1) + L" " +
                              (k < 2 ? OrvaneSDK::Script::QuoteString(to[k]) : k == 5 ? bool_(to[k]) : to[k]));
    };
    // By tag: those gone taken out, those kept set (a rename among them), those new added.
    auto tagged = [](const std::vector<std::uint64_t>& tags, std::uint64_t tag) {
        return std::find(tags.begin(), tags.end(), tag);
    };
    for (size_t i = now.size(); i-- > 0;)
        if (tagged(afterTags, nowTags[i]) == afterTags.end()) {
            ops.push_back(rig + L".RemoveExtra " + std::to_wstring(i + 1));
            now.erase(now.begin() + static_cast<std::ptrdiff_t>(i));
            nowTags.erase(nowTags.begin() + static_cast<std::ptrdiff_t>(i));
        }
    for (size_t i = 0; i < now.size(); ++i)
        set(i, wanted[static_cast<size_t>(tagged(afterTags, nowTags[i]) - afterTags.begin())]);
    for (size_t k = 0; k < wanted.size(); ++k)
        if (const Fields& f = wanted[k]; tagged(nowTags, afterTags[k]) == nowTags.end())
            ops.push_back(rig + L".AddExtra name:" + OrvaneSDK::Script::QuoteString(f[0]) + L" parent:" +
                          OrvaneSDK::Script::QuoteString(f[1]) + L" side:" + f[2] + L" num_controls:" + f[3] +
                          L" num_bones:" + f[4] + L" use_bones:" + bool_(f[5]));
    return true;
}

// The rig made again by the edits in effect: its guides, when it holds the values of the rig at hand. When the
// edits given again make other values (an extra added with the parent a point gave it then, a point another path
// laid out), no rig given them is the one the history made: `otherValues`, and nothing to compare.
struct Replayed {
    std::optional<std::string> guides;
    bool otherValues = false;
    std::string otherWhere;  // the values that differ, when they do
};

// The rig `name` made again outside undo, in a new node, by the edits in effect in their order (a step's where the
// step was made, or where it was last redone: a redo writes its values over what stands). An extra added outside undo
// is added on the values the rig had then (while the type and side are the same): a step in effect then and undone
// since leaves the extra where it was laid out, but for a step that wrote the type or side, whose undo laid it out
// afresh on the values put back (RigEdit::valuesThen). A line outside undo writing the type or side is given on the
// values of then too. Nothing when the edits cannot be given again alone (the rig was not
// made by a set-up of its own).
Replayed ReplayedRigGuides(RigSystem* rig, const std::wstring& name, const std::vector<RigEdit>& edits)
{
    static const std::wstring kCopy = L"StormReplayedRig";
    auto renamed = [&](std::wstring s) {
        for (const std::wstring& from : {L"\"" + name + L"\"", L"$" + name + L"."}) {
            const std::wstring to = from[0] == L'$' ? L"$" + kCopy + L"." : L"\"" + kCopy + L"\"";
            for (size_t at = s.find(from); at != std::wstring::npos; at = s.find(from, at + to.size()))
                s.replace(at, from.size(), to);
        }
        return s;
    };
    // The set-up first (a redo of it may have taken it after edits of other nodes), then the rig's edits, a line at
    // a time: the copy's values are read between them.
    std::wstring setUp;
    for (const RigEdit& e : edits)
        if (e.inEffect && e.ops.size() == 1 && MakesRigAlone(e.ops[0], name) && setUp.empty())
            setUp = L"(local r; " + renamed(e.ops[0]) + L")\n";
    if (setUp.empty())
        return {};
    OrvaneSDK::HoldSuspend suspend;
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    const auto run = [&engine](const std::wstring& script) {
        const bool ok = engine.Run(L"undo off (" + script + L")", L"storm replay").ok;
        engine.listener().Clear();
        return ok;
    };
    bool ok = run(setUp);
    INode* copy = GetCOREInterface()->GetINodeByName(kCopy.c_str());
    auto* replayed = ok && copy ? dynamic_cast<RigSystem*>(GetNodeBaseObject(copy)) : nullptr;
    const std::wstring copyRef = L"(getNodeByName " + OrvaneSDK::Script::QuoteString(kCopy) + L")";
    const std::wstring rigRef = L"(getNodeByName " + OrvaneSDK::Script::QuoteString(name) + L")";
    const std::wstring typeKey = L"#" + std::to_wstring(rig_type);
    std::map<std::uint64_t, std::uint64_t> copyTags;  // an extra of the rig by tag: the copy's extra its line made
    for (const RigEdit& e : edits) {
        if (!e.inEffect || !replayed)
            continue;
        const auto then = e.valuesThen.find(name);
        for (size_t k = 0; k < e.ops.size(); ++k) {
            std::wstring op = e.ops[k];
            if (!EditsRigAlone(op, name))
                continue;
            // A line on an extra found by name is made on the extra the name found then, under the name that extra
            // has in the copy now: outside undo, and a step's too (its redo's record finds the extra by tag; a line as
            // redone names it as the rig named it then, which an extra the copy adds later does not rename).
            const auto named = e.namedTags.find(k);
            const std::optional<ExtraByName> x = named != e.namedTags.end() ? ExtraNamed(op) : std::nullopt;
            if (const auto made = x && x->rig == rigRef ? copyTags.find(named->second.second) : copyTags.end();
                made != copyTags.end())
                for (const RigExtra& extra : replayed->extras)
                    if (extra.tag == made->second && OrvaneSDK::Script::QuoteString(extra.name) != x->quotedName)
                        op = ByExtraName(x->rig, extra.name, x->call, x->rest);
            const std::vector<std::uint64_t> tagsBefore = ExtraTags(replayed);
            // An extra added, or the rig laid out afresh by its type or side, on the values of then: those that
            // differ set to them around the line, and back after it where the line left them (the type's presets
            // set some).
            std::wstring toThen;
            std::map<std::wstring, std::pair<std::wstring, std::wstring>> back;  // key: (then, before), as written
            const bool onThen = e.thenForExtraSides ? SetsExtraSideAt(op, name)
                                                    : op.find(L".AddExtra ") != std::wstring::npos ||
                                                          WritesLayout(op, name) || SetsExtraSide(op, name);
            if (then != e.valuesThen.end() && onThen) {
                const RigValues held = ValuesOf(replayed);
                const auto same = [&](const std::wstring& key) {
                    return KeyValue(held, key) == KeyValue(then->second, key);
                };
                if (same(typeKey) && same(L"side"))
                    for (const auto& [key, value] : then->second) {
                        const auto now = held.find(key);
                        if (key == L"extras" || key.empty() || key[0] == L'#' || now == held.end() || now->second == value)
                            continue;
                        const bool isSwitch = IsSwitch(replayed, key);
                        const auto written = [isSwitch](const std::wstring& v) {
                            return isSwitch ? std::wstring(v != L"0" ? L"true" : L"false") : v;
                        };
                        toThen += copyRef + L"." + key + L" = " + written(value) + L"\n";
                        back[key] = {value, written(now->second)};
                    }
            }
            // The values of then lay out the other chains and the body guides too, and the values set back lay
            // them out again, which no edit in effect did: an extra added then keeps the others where they stood
            // (the undo of the step in effect then put them back). So each guide of a place of its own (not a blend,
            // not following another) that the lines around an extra added moved is set back where it stood before
            // them; the extra added keeps the places it got.
            const bool addsOnThen = !toThen.empty() && op.find(L".AddExtra ") != std::wstring::npos;
            std::map<std::wstring, Point3> stood;
            for (const RigPoint& p : addsOnThen ? replayed->points : std::vector<RigPoint>())
                if (!(p.flags & RP_BLEND) && p.reference < 0)
                    stood[p.name] = replayed->GetPointPos(p.name, -1, -1, -1);
            ok = run(toThen + L"try (" + renamed(op) + L"\n) catch ()") && ok;
            if (!back.empty()) {
                const RigValues after = ValuesOf(replayed);
                std::wstring lines;
                for (const auto& [key, was] : back)
                    if (const auto it = after.find(key); it != after.end() && it->second == was.first)
                        lines += copyRef + L"." + key + L" = " + was.second + L"\n";
                if (!lines.empty())
                    ok = run(lines) && ok;
            }
            // The extra a line added, in the copy.
            if (const auto added = e.addedTags.find(k); added != e.addedTags.end()) {
                std::vector<std::uint64_t> fresh;
                for (const std::uint64_t tag : ExtraTags(replayed))
                    if (std::find(tagsBefore.begin(), tagsBefore.end(), tag) == tagsBefore.end())
                        fresh.push_back(tag);
                if (fresh.size() == 1)
                    copyTags[added->second.second] = fresh[0];
            }
            std::wstring setBack;
            for (const RigPoint& p : stood.empty() ? std::vector<RigPoint>() : replayed->points) {
                const auto was = stood.find(p.name);
                if (was == stood.end() || (p.flags & RP_BLEND) || p.reference >= 0 ||
                    replayed->GetPointPos(p.name, -1, -1, -1) == was->second)
                    continue;
                wchar_t place[160];
                std::swprintf(place, 160, L"[%.9g,%.9g,%.9g]", double(was->second.x), double(was->second.y),
                              double(was->second.z));
                setBack += copyRef + L".SetPointPos " + OrvaneSDK::Script::QuoteString(p.name) + L" " + place + L"\n";
            }
            if (!setBack.empty())
                ok = run(setBack) && ok;
        }
    }
    Replayed out;
    if (!ok)
        replayed = nullptr;
    if (replayed && ValuesOf(replayed) == ValuesOf(rig)) {
        out.guides = RigGuides(replayed);
    } else {
        out.otherValues = true;
        const RigValues have = ValuesOf(rig), made = replayed ? ValuesOf(replayed) : RigValues();
        for (const std::wstring& key : ChangedValues(made, have))
            out.otherWhere += " " + Narrow(key);
    }
    if (copy) {
        INodeTab gone;
        gone.Append(1, &copy);
        GetCOREInterface()->DeleteNodes(gone, false, false);
        OrvaneSDK::FlushDeferredDeletions();
    }
    return out;
}

// ---------------------------------------------------------------- the episode
struct Saved {
    std::string what;
    std::vector<std::uint8_t> bytes;
    std::string fingerprint;
    Read read;
    std::string value;
};

class Episode {
public:
    Episode(unsigned seed, int number, const StormSource& source, std::mt19937& rng, StormCounts& counts)
        : seed(seed), number(number), source(source), rng(rng), counts(counts)
    {
    }

    bool Run(int steps)
    {
        OrvaneSDK::Script::Engine::Current().Run(L"global stormExtraNames_ = #()", L"storm");
        // The set, as a step or outside undo.
        if (Pick(0, 1)) {
            if (!Step({{"create", source.setUp}}))
                return false;
        } else if (!Outside({"create", source.setUp}, false)) {
            return false;
        }
        for (int s = 0; s < steps && ok; ++s) {
            if (Pick(0, 2) == 0 && !Outside(Draw(), true))
                return false;
            std::vector<StormOp> ops;
            for (int k = Pick(1, 3); k > 0; --k)
                ops.push_back(Draw());
            if (!Step(ops))
                return false;
            if (Pick(0, 1) && !Walk())
                return false;
        }
        return ok && LoadBack();
    }

private:
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // One operation of the scene at hand: the source's, or a node operation of the storm's own.
    StormOp Draw()
    {
        std::vector<StormOp> ops = source.ops ? source.ops(rng) : std::vector<StormOp>();
        if (ops.empty() || Pick(0, 3) == 0)
            return NodeOp();
        return ops[static_cast<size_t>(Pick(0, static_cast<int>(ops.size()) - 1))];
    }

    StormOp NodeOp()
    {
        std::vector<std::wstring> names;
        for (const auto& [name, node] : UniqueNames())
            names.push_back(name);
        auto node = [&]() {
            return L"(getNodeByName " + OrvaneSDK::Script::QuoteString(names[static_cast<size_t>(
                                            Pick(0, static_cast<int>(names.size()) - 1))]) + L")";
        };
        auto num = [&](int lo, int hi) { return std::to_wstring(Pick(lo, hi)); };
        const std::wstring place = L"[" + num(-30, 30) + L"," + num(-30, 30) + L"," + num(0, 30) + L"]";
        switch (names.empty() ? 0 : Pick(0, 6)) {
        case 0:
            return {"a new point", L"Point name:\"S" + std::to_wstring(++made) + L"\" pos:" + place};
        case 1:
            return {"link", node() + L".parent = " + node()};
        case 2:
            return {"unlink", node() + L".parent = undefined"};
        case 3:
            return {"delete with companions", L"delete #(" + node() + L", " + node() + L")"};
        case 4:
            return {"move", node() + L".pos = " + place};
        case 5:
            return {"key a move", L"with animate on (at time " + num(1, 20) + L" " + node() + L".pos = " + place + L")"};
        default:
            return {"turn", node() + L".rotation = eulerangles 0 0 " + num(-90, 90)};
        }
    }

    // The guide moves a script makes: `(getNodeByName "R").SetPointPos "guide" [x,y,z]` on a rig of the scene.
    static std::vector<HandMove> HandMoves(const std::wstring& script)
    {
        std::vector<HandMove> out;
        static const std::wregex move(
            LR"re(\(getNodeByName\s+"([^"]*)"\)\.SetPointPos\s+"([^"]*)"\s+\[(-?[0-9.]+),(-?[0-9.]+),(-?[0-9.]+)\])re");
        const auto names = UniqueNames();
        for (std::wsregex_iterator it(script.begin(), script.end(), move), end; it != end; ++it) {
            const auto node = names.find((*it)[1].str());
            auto* rig = node == names.end() ? nullptr : dynamic_cast<RigSystem*>(GetNodeBaseObject(node->second));
            if (!rig)
                continue;
            HandMove m;
            m.rig = node->second;
            m.guide = (*it)[2].str();
            m.place = Point3(std::stof((*it)[3].str()), std::stof((*it)[4].str()), std::stof((*it)[5].str()));
            for (const RigPoint& p : rig->points)
                if (p.name == m.guide)
                    m.kind = p.kind;
            out.push_back(m);
        }
        return out;
    }

    static std::wstring Guarded(const std::wstring& script) { return L"try (" + script + L"\n) catch ()"; }

    // An extra added under a name: the rig, the name asked for (quoted) and the rest.
    static std::optional<std::array<std::wstring, 3>> AddedExtra(const std::wstring& op)
    {
        static const std::wregex add(LR"re(^(\(getNodeByName\s+"[^"]*"\))\.AddExtra name:("[^"]*")(.*)$)re");
        std::wsmatch m;
        if (!std::regex_match(op, m, add))
            return std::nullopt;
        return std::array<std::wstring, 3>{m[1].str(), m[2].str(), m[3].str()};
    }

    // A block value changed from what it is (changeBlockParam: a count up by one, a switch flipped) on the node's
    // base object: the node's name, and the call's block and index.
    static std::optional<std::array<std::wstring, 3>> RelativeChange(const std::wstring& op)
    {
        static const std::wregex change(
            LR"re(^if not \(changeBlockParam \(\$([A-Za-z_][A-Za-z0-9_]*)\.baseObject\) ([0-9]+) ([0-9]+)\) do throw "the block refused the value"$)re");
        std::wsmatch m;
        if (!std::regex_match(op, m, change))
            return std::nullopt;
        return std::array<std::wstring, 3>{m[1].str(), m[2].str(), m[3].str()};
    }

    // An extras operation by index notes, as it runs, the name of the extra the index names then (ByNames): a replay
    // without some of the history makes it again on that extra, wherever it stands. An extra added notes the name
    // it got (another than asked for when that one is taken), and a rig's block value changed relatively the value
    // it got: a replay gives them as they were given.
    static std::wstring Probed(const std::wstring& op, size_t k)
    {
        const std::wstring note = L"stormExtraNames_[" + std::to_wstring(k + 1) + L"] = ";
        if (const auto x = ExtraOperation(op))
            return note + x->rig + L".GetExtraName " + x->index + L"; " + op;
        // The rig keeps its extras sorted by name: the one added is the name that was not there before (none when
        // the rig refused it), not the last.
        if (const auto a = AddedExtra(op)) {
            const std::wstring& r = (*a)[0];
            return L"local names_ = for k_ = 1 to " + r + L".GetNumExtras() collect " + r + L".GetExtraName k_; " + op +
                   L"; " + note + L"(local got_ = \"\"; for k_ = 1 to " + r + L".GetNumExtras() do (local x_ = " + r +
                   L".GetExtraName k_; if findItem names_ x_ == 0 do got_ = x_); got_)";
        }
        if (const auto c = RelativeChange(op))
            return op + L"; " + note + L"stormRigValue ($" + (*c)[0] + L".baseObject) " + (*c)[1] + L" " + (*c)[2];
        // A guide move notes, before it runs, whether the guide is there (an earlier line of the step may have
        // renamed it): one that found none moved nothing. (A host without the storm's primitive still moves it.)
        if (const auto g = MovedGuide(op))
            return L"try (" + note + L"stormGuideFound " + g->first + L" " + g->second + L") catch (); " + op;
        return op;
    }

    // A line that moves one guide by hand: the rig (as the script names it) and the guide's name (quoted).
    static std::optional<std::pair<std::wstring, std::wstring>> MovedGuide(const std::wstring& op)
    {
        static const std::wregex move(
            LR"re((\(getNodeByName\s+"[^"]*"\))\.SetPointPos\s+("[^"]*")\s+\[-?[0-9.]+,-?[0-9.]+,-?[0-9.]+\]\s*)re");
        std::wsmatch m;
        if (!std::regex_match(op, m, move))
            return std::nullopt;
        return std::pair{m[1].str(), m[2].str()};
    }

    // The pending extras operations by index as the same operations on the extra named by the probe; an extra added
    // as added under the name it got; a relative change of a rig's value as that value set.
    void ByNames()
    {
        OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
        for (size_t k = 0; k < pendingOps.size(); ++k) {
            const std::optional<ExtraByIndex> x = ExtraOperation(pendingOps[k]);
            const auto added = AddedExtra(pendingOps[k]);
            const auto change = RelativeChange(pendingOps[k]);
            const bool move = MovedGuide(pendingOps[k]).has_value();
            if (!x && !added && !change && !move)
                continue;
            const OrvaneSDK::Script::RunResult r = engine.Run(L"stormExtraNames_[" + std::to_wstring(k + 1) + L"]", L"storm");
            if (!r.ok || !r.value.IsString() || r.value.AsString().empty())
                continue;
            if (move)
                pendingOps[k] = L"()";  // the guide was not there: the line changed nothing
            else if (x)
                pendingOps[k] = ByExtraName(x->rig, r.value.AsString(), x->call, x->rest);
            else if (added)
                pendingOps[k] = (*added)[0] + L".AddExtra name:" + OrvaneSDK::Script::QuoteString(r.value.AsString()) +
                                (*added)[2];
            else
                pendingOps[k] = L"(getNodeByName " + OrvaneSDK::Script::QuoteString((*change)[0]) + L")." +
                                r.value.AsString();
        }
        engine.Run(L"global stormExtraNames_ = #()", L"storm");
        engine.listener().Clear();
    }

    // A redone step's lines with its `AddExtra` lines as the redo put those extras back: the redo brings back each
    // extra the step added as its undo took it out, so a rename outside undo between them, which a replay in the
    // order of last making gives before the step, has the extra under its new name; an extra removed outside undo
    // while the step stood stays out, and its line goes. On each rig, the extras the step added, in the order they
    // were made, stand for its adding lines in turn, written as ExtrasWritten writes them (nothing on a rig where
    // those do not pair up: an adding line the rig refused). Its lines on an extra found by name (namedTags) are
    // made on that extra: under the name it has now, and not at all when it is gone (the record finds it by tag,
    // and leaves alone another extra given its name since). Nothing when no line changes.
    static std::vector<std::wstring> AsRedone(const RigEdit& step, const std::map<INode*, RigValues>& values,
                                              const std::map<INode*, std::vector<std::uint64_t>>& tags,
                                              const std::map<INode*, RigValues>& valuesBefore,
                                              const std::map<INode*, std::vector<std::uint64_t>>& tagsBefore)
    {
        std::vector<std::wstring> out = step.ops;
        std::set<size_t> drop;
        for (const auto& [n, now] : values) {
            const auto before = step.extrasBefore.find(n), after = step.extrasAfter.find(n);
            const auto has = tags.find(n);
            const auto extras = now.find(L"extras");
            if (before == step.extrasBefore.end() || after == step.extrasAfter.end() || has == tags.end() ||
                extras == now.end())
                continue;
            std::vector<std::wstring> entries;
            for (size_t at = 0, end; (end = extras->second.find(L';', at)) != std::wstring::npos; at = end + 1)
                entries.push_back(extras->second.substr(at, end - at));
            if (entries.size() != has->second.size())
                continue;
            // An extra the rig had before the step is found as it stood before the redo (a line of the step may
            // take it out), one the step added as the redo put it back. A line is made under the extra's name then,
            // unless a line of the step renames it.
            const auto wasValues = valuesBefore.find(n);
            const auto wasTags = tagsBefore.find(n);
            if (wasValues != valuesBefore.end() && wasTags != tagsBefore.end())
                for (const auto& [k, named] : step.namedTags) {
                    const auto x = named.first == n && k < out.size() ? ExtraNamed(out[k]) : std::nullopt;
                    if (!x)
                        continue;
                    const std::uint64_t tag = named.second;
                    const bool ownedBefore = before->second.count(tag) > 0;
                    const std::vector<std::uint64_t>& in = ownedBefore ? wasTags->second : has->second;
                    const std::vector<std::wstring> names = ExtraNames(ownedBefore ? wasValues->second : now);
                    const auto at = std::find(in.begin(), in.end(), tag);
                    if (at == in.end()) {
                        drop.insert(k);
                        continue;
                    }
                    const bool renamedByStep = std::any_of(step.namedTags.begin(), step.namedTags.end(),
                                                           [&step, tag](const auto& other) {
                                                               const auto y = ExtraNamed(step.ops[other.first]);
                                                               return other.second.second == tag && y &&
                                                                      y->call == L"SetExtraName";
                                                           });
                    const size_t i = static_cast<size_t>(at - in.begin());
                    if (!renamedByStep && i < names.size() &&
                        OrvaneSDK::Script::QuoteString(names[i]) != x->quotedName)
                        out[k] = ByExtraName(x->rig, names[i], x->call, x->rest);
                }
            // The extras the step added, in the order they were made (tags rise as extras are made), stand for its
            // adding lines in turn.
            std::vector<std::uint64_t> addedTags;
            for (const std::uint64_t tag : after->second)
                if (!before->second.count(tag))
                    addedTags.push_back(tag);
            std::sort(addedTags.begin(), addedTags.end());
            std::vector<size_t> adding;
            for (size_t k = 0; k < out.size(); ++k)
                if (const auto a = AddedExtra(out[k]); a && (*a)[0] == L"(getNodeByName " +
                                                                           OrvaneSDK::Script::QuoteString(n->GetName()) + L")")
                    adding.push_back(k);
            if (addedTags.size() != adding.size())
                continue;
            std::vector<std::pair<size_t, std::wstring>> lines;
            std::vector<size_t> gone;
            bool fits = true;
            for (size_t k = 0; k < addedTags.size() && fits; ++k) {
                const auto at = std::find(has->second.begin(), has->second.end(), addedTags[k]);
                // Taken out outside undo while the step stood: the redo does not put it back.
                if (at == has->second.end()) {
                    gone.push_back(adding[k]);
                    continue;
                }
                const std::wstring& entry = entries[static_cast<size_t>(at - has->second.begin())];
                std::vector<std::wstring> f;
                for (size_t from = 0, stop; from <= entry.size(); from = stop + 1) {
                    stop = entry.find(L'/', from);
                    if (stop == std::wstring::npos)
                        stop = entry.size();
                    f.push_back(entry.substr(from, stop - from));
                }
                if (f.size() != 6) {
                    fits = false;
                    break;
                }
                const std::wstring useBones = f[5] != L"0" ? L"true" : L"false";
                lines.push_back({adding[k], L"(getNodeByName " + OrvaneSDK::Script::QuoteString(n->GetName()) +
                                                L").AddExtra name:" + OrvaneSDK::Script::QuoteString(f[0]) +
                                                L" parent:" + OrvaneSDK::Script::QuoteString(f[1]) + L" side:" + f[2] +
                                                L" num_controls:" + f[3] + L" num_bones:" + f[4] +
                                                L" use_bones:" + useBones});
            }
            if (!fits)
                continue;
            for (const auto& [k, line] : lines)
                out[k] = line;
            drop.insert(gone.begin(), gone.end());
        }
        for (auto k = drop.rbegin(); k != drop.rend(); ++k)
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(*k));
        return out == step.ops ? std::vector<std::wstring>() : out;
    }

    // A step of the operations (each one guarded: one that no longer fits is refused, the others go on).
    bool Step(const std::vector<StormOp>& ops)
    {
        std::wstring text;
        std::set<std::wstring> touched;
        for (const StormOp& op : ops) {
            pendingOps.push_back(op.script);
            const std::wstring run = Probed(op.script, pendingOps.size() - 1);
            text += (text.empty() ? L"" : L"; ") + (ops.size() == 1 && op.label == "create" ? run : Guarded(run));
            const std::set<std::wstring> named = NamedNodes(op.script);
            touched.insert(named.begin(), named.end());
        }
        if (ops.size() == 1 && ops[0].label == "create")
            touched.insert(kAll);
        const std::wstring script = L"undo \"storm\" on (" + text + L"\n)";
        if (!Move(script, "step", {touched, {}}))
            return false;
        ++counts.steps;
        return true;
    }

    bool Outside(const StormOp& op, bool guarded)
    {
        std::set<std::wstring> touched = NamedNodes(op.script);
        if (!guarded)
            touched.insert(kAll);
        pendingOps.push_back(op.script);
        const std::wstring run = Probed(op.script, pendingOps.size() - 1);
        if (!Move(L"undo off (" + (guarded ? Guarded(run) : run) + L"\n)", "edit outside undo", {touched, {}}))
            return false;
        ++counts.outside;
        return true;
    }

    // Undos, then redos, of random length, with an edit outside undo between them now and then.
    bool Walk()
    {
        for (int k = Pick(1, 4); k > 0 && theHold.CanUndo(); --k) {
            if (!Move(L"orvaneOps.undo()", "undo", touchedInto[static_cast<size_t>(Current())]))
                return false;
            ++counts.undos;
            if (Pick(0, 4) == 0 && !Outside(Draw(), true))
                return false;
        }
        for (int k = Pick(0, 4); k > 0 && theHold.CanRedo(); --k) {
            if (!Move(L"orvaneOps.redo()", "redo", touchedInto[static_cast<size_t>(Current() + 1)]))
                return false;
            ++counts.redos;
            if (Pick(0, 4) == 0 && !Outside(Draw(), true))
                return false;
        }
        return true;
    }

    int Current() const { return theHold.NumUndoEntries(); }

    // Runs one move (a step, an undo, a redo or an edit outside undo) and checks the state it leaves.
    bool Move(const std::wstring& script, const std::string& kind, Touched touched)
    {
        history.push_back(script);
        const int before = Current();
        std::vector<HandMove> made = kind == "step" || kind == "edit outside undo" ? HandMoves(script)
                                                                                   : std::vector<HandMove>();
        for (HandMove& m : made)
            m.at = static_cast<long>(history.size());
        const std::string what = kind + " " + std::to_string(history.size());
        {
            OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
            const OrvaneSDK::Script::RunResult r = engine.Run(script, L"storm");
            engine.listener().Clear();
            if (!r.ok)
                return Fail(what + ": the script failed: " + Narrow(r.ErrorReport()));
        }
        ByNames();
        // An operation on a node the scene did not hold when it ran did nothing.
        {
            std::set<std::wstring> held;
            for (const auto& [n, name] : last.snapshot.names)
                held.insert(name);
            std::erase_if(pendingOps, [&](const std::wstring& op) {
                for (const std::wstring& name : NamedNodes(op))
                    if (name != kAll && !held.count(name))
                        return true;
                return false;
            });
        }
        // The states the undo list holds now: a step that recorded drops the redos; one that recorded nothing
        // keeps them.
        const int now = Current();
        const size_t size = static_cast<size_t>(now + 1 + theHold.NumRedoEntries());
        const bool stepped = kind == "step" && now == before + 1;
        if (stepped) {
            fingerprints.resize(static_cast<size_t>(now));
            touchedInto.resize(static_cast<size_t>(now));
            movesInto.resize(static_cast<size_t>(now));
            placesAt.resize(std::min(placesAt.size(), static_cast<size_t>(now)));
            statesAt.resize(std::min(statesAt.size(), static_cast<size_t>(now)));
        }
        fingerprints.resize(size);
        touchedInto.resize(size);
        movesInto.resize(size);
        const auto rigRef = [](const std::wstring& name) {
            return L"(getNodeByName " + OrvaneSDK::Script::QuoteString(name) + L")";
        };
        // What the move changed of each rig there was at the last check.
        std::map<INode*, std::set<std::wstring>> changed;
        std::map<INode*, RigValues> valuesNow;
        std::map<INode*, std::vector<std::uint64_t>> tagsNow;
        std::map<INode*, GuidePlaces> placesNow;
        std::map<INode*, std::map<std::uint64_t, GuidePlaces>> extraPlacesNow;
        for (INode* n : SceneNodes()) {
            auto* rig = dynamic_cast<RigSystem*>(GetNodeBaseObject(n));
            const auto was = rig ? rigValues.find(n) : rigValues.end();
            if (was == rigValues.end() || !last.snapshot.names.count(n))
                continue;
            valuesNow[n] = ValuesOf(rig);
            tagsNow[n] = ExtraTags(rig);
            placesNow[n] = BodyPlaces(rig);
            extraPlacesNow[n] = ExtraPlaces(rig);
            changed[n] = ChangedValues(was->second, valuesNow[n]);
            // The type or side set outside undo to what it was lays the guides out afresh, and changes no value:
            // no replay of the values knows of it.
            if (kind == "edit outside undo" && changed[n].empty())
                for (const std::wstring& op : pendingOps)
                    if (op.find(rigRef(n->GetName()) + L".type =") != std::wstring::npos ||
                        op.find(rigRef(n->GetName()) + L".side =") != std::wstring::npos)
                        laidOutUnseen.insert(n);
        }
        // The edits of the rigs in effect now.
        long stepMadeAt = -1;  // for an undo or redo, when its step was last made or redone
        // A step that made no undo entry changed nothing.
        if (kind == "step" && !stepped)
            pendingOps.clear();
        if (kind == "step" || kind == "edit outside undo") {
            if (stepped)
                std::erase_if(rigEdits, [&](const RigEdit& e) { return e.step >= now; });
            if (stepped)
                for (RigEdit& e : rigEdits) {
                    std::erase_if(e.valuesThenBeforeUndo, [&](const auto& kv) { return kv.first >= now; });
                    std::erase_if(e.restoredAt, [&](int at) { return at >= now; });
                    std::erase_if(e.undoneThen, [&](int at) { return at >= now; });
                }
            RigEdit edit{pendingOps, stepped ? now : -1, true, static_cast<long>(history.size())};
            edit.made = edit.applied;
            if (stepped)
                edit.written = static_cast<long>(asWritten.size());
            if (kind == "edit outside undo")
                for (const std::wstring& op : pendingOps)
                    for (const auto& [n, values] : valuesNow)
                        if (const auto keys = WrittenKeys(op, n->GetName()))
                            for (const std::wstring& key : *keys)
                                if (const auto value = KeyValue(values, key))
                                    edit.held[n][key] = *value;
            if (kind == "edit outside undo")
                for (const std::wstring& op : pendingOps) {
                    const auto added = AddedExtra(op);
                    for (const auto& [n, values] : valuesNow)
                        if ((added && (*added)[0] == rigRef(n->GetName())) || WritesLayout(op, n->GetName()) ||
                            SetsExtraSide(op, n->GetName()))
                            edit.valuesThen[n->GetName()] = rigValues.at(n);
                }
            // An extra added outside undo, as a line naming every field it got.
            if (kind == "edit outside undo") {
                edit.addedAs = edit.ops;
                bool each = false;
                for (std::wstring& op : edit.addedAs) {
                    const auto added = AddedExtra(op);
                    for (const auto& [n, values] : valuesNow) {
                        if (!added || (*added)[0] != rigRef(n->GetName()))
                            continue;
                        std::vector<size_t> fresh;
                        const std::vector<std::uint64_t>& tags = tagsNow[n];
                        for (size_t i = 0; i < tags.size(); ++i)
                            if (std::find(rigTags[n].begin(), rigTags[n].end(), tags[i]) == rigTags[n].end())
                                fresh.push_back(i);
                        std::vector<std::wstring> lines;
                        const auto extras = values.find(L"extras");
                        if (fresh.size() != 1 || extras == values.end() ||
                            !ExtrasWritten(L"", {}, extras->second, tags, rigRef(n->GetName()), lines) ||
                            fresh[0] >= lines.size())
                            continue;
                        op = lines[fresh[0]];
                        each = true;
                    }
                }
                if (!each)
                    edit.addedAs.clear();
                for (const RigEdit& e : rigEdits)
                    if (e.step >= 0 && !e.inEffect)
                        edit.undoneThen.insert(e.step);
            }
            if (stepped)
                for (const auto& [n, values] : valuesNow) {
                    edit.extrasBefore[n] = {rigTags[n].begin(), rigTags[n].end()};
                    edit.extrasAfter[n] = {tagsNow[n].begin(), tagsNow[n].end()};
                    edit.placesBefore[n] = rigPlaces[n];
                    edit.placesAfter[n] = placesNow[n];
                    edit.extraPlacesBefore[n] = rigExtraPlaces[n];
                    edit.extraPlacesAfter[n] = extraPlacesNow[n];
                    edit.valuesBefore[n] = rigValues.at(n);
                    edit.valuesAfter[n] = values;
                }
            // The extra each line found by name names: one the rig had before the step (the edit), else one it added.
            if (stepped || kind == "edit outside undo")
                for (size_t k = 0; k < edit.ops.size(); ++k) {
                    const std::optional<ExtraByName> x = ExtraNamed(edit.ops[k]);
                    for (const auto& [n, values] : valuesNow) {
                        if (!x || x->rig != rigRef(n->GetName()))
                            continue;
                        for (const auto& [names, tags] :
                             {std::pair(ExtraNames(rigValues.at(n)), rigTags[n]), std::pair(ExtraNames(values), tagsNow[n])}) {
                            const auto at = std::find_if(names.begin(), names.end(), [&x](const std::wstring& name) {
                                return OrvaneSDK::Script::QuoteString(name) == x->quotedName;
                            });
                            const size_t i = static_cast<size_t>(at - names.begin());
                            if (at != names.end() && i < tags.size() && names.size() == tags.size()) {
                                edit.namedTags[k] = {n, tags[i]};
                                break;
                            }
                        }
                    }
                }
            // The extras each adding line made: on each rig, those made, in the order made (tags rise as extras are
            // made), for its adding lines in turn; none where they do not pair up (an adding line the rig refused).
            if (stepped || kind == "edit outside undo")
                for (const auto& [n, values] : valuesNow) {
                    std::vector<std::uint64_t> fresh;
                    for (const std::uint64_t tag : tagsNow[n])
                        if (std::find(rigTags[n].begin(), rigTags[n].end(), tag) == rigTags[n].end())
                            fresh.push_back(tag);
                    std::sort(fresh.begin(), fresh.end());
                    std::vector<size_t> adding;
                    for (size_t k = 0; k < edit.ops.size(); ++k)
                        if (const auto a = AddedExtra(edit.ops[k]); a && (*a)[0] == rigRef(n->GetName()))
                            adding.push_back(k);
                    if (fresh.size() == adding.size())
                        for (size_t i = 0; i < adding.size(); ++i)
                            edit.addedTags[adding[i]] = {n, fresh[i]};
                }
            rigEdits.push_back(std::move(edit));
        } else if ((kind == "undo" && now == before - 1) || (kind == "redo" && now == before + 1)) {
            const int entry = kind == "undo" ? before : now;
            long made = -1;
            for (RigEdit& e : rigEdits)
                if (e.step == entry) {
                    made = stepMadeAt = e.applied;
                    e.inEffect = kind == "redo";
                    // The table an undo (redo) puts back is the one the step's last redo (undo) found: what stood
                    // then, edits outside undo between them included, not what stood when the step was made.
                    for (auto& [n, places] : kind == "redo" ? e.placesBefore : e.placesAfter)
                        if (rigPlaces.count(n))
                            places = rigPlaces.at(n);
                    for (auto& [n, places] : kind == "redo" ? e.extraPlacesBefore : e.extraPlacesAfter)
                        if (rigExtraPlaces.count(n))
                            places = rigExtraPlaces.at(n);
                    if (kind == "redo") {
                        e.applied = static_cast<long>(history.size());
                        e.asRedone = AsRedone(e, valuesNow, tagsNow, rigValues, rigTags);
                    }
                }
            // The redo of a step whose undo laid such extras out afresh puts them back where they stood before the
            // undo (PointsRestore keeps the points then): they stand on the values they were added on again.
            if (kind == "redo")
                for (RigEdit& e : rigEdits)
                    if (const auto it = e.valuesThenBeforeUndo.find(entry); it != e.valuesThenBeforeUndo.end()) {
                        // An edit the undo wrote over stands again only where the redo gives its values back (below).
                        if (!e.inEffect && e.overBy == entry)
                            continue;
                        if (e.inEffect) {
                            for (const auto& [rigName, values] : it->second)
                                e.valuesThen[rigName] = values;
                            e.restoredAt.insert(entry);
                        }
                        e.valuesThenBeforeUndo.erase(it);
                    }
            // The undo of a step that wrote the type or side lays out afresh, on the values it puts back, the extras
            // added outside undo while the step was in effect: those are the values they were added on now. So does
            // its undo again after a redo that gave the values of before the undo back (restoredAt), though the
            // edit came before that redo.
            const RigEdit* undoneStep = nullptr;
            for (const RigEdit& e : rigEdits)
                if (kind == "undo" && e.step == entry)
                    undoneStep = &e;
            for (RigEdit& e : rigEdits) {
                if (!undoneStep || e.step != -1 || !e.inEffect || (e.applied < made && !e.restoredAt.count(entry)))
                    continue;
                for (auto& [rigName, values] : e.valuesThen)
                    for (const auto& [n, put] : valuesNow) {
                        const std::set<std::wstring>& keys = changed[n];
                        if (n->GetName() == rigName &&
                            (keys.count(L"#" + std::to_wstring(rig_type)) || keys.count(L"side") ||
                             WritesLayout(*undoneStep, rigName))) {
                            e.valuesThenBeforeUndo[entry][rigName] = values;
                            values = put;
                        }
                    }
            }
            // An edit outside undo since the step was made or redone whose every value the undo or redo wrote over
            // (a setting the step changed too, which its records write back) is no longer in effect.
            for (RigEdit& e : rigEdits) {
                if (made < 0 || e.step != -1 || !e.inEffect || e.applied < made)
                    continue;
                bool over = !e.ops.empty();
                for (const std::wstring& op : e.ops) {
                    bool written = false;
                    for (const auto& [n, wrote] : changed) {
                        const auto keys = WrittenKeys(op, n->GetName());
                        written = written || (keys && std::includes(wrote.begin(), wrote.end(), keys->begin(), keys->end()));
                    }
                    over = over && written;
                }
                if (over) {
                    e.inEffect = false;
                    e.overBy = kind == "undo" ? entry : 0;
                }
            }
            // A redo gives back the values as they stood at its undo: an edit outside undo that the undo wrote over
            // is in effect again when every value it wrote holds again, made again by the redo (the step's next undo
            // writes over it again). The redo puts back the chains as they stood before the undo, so such an edit
            // that wrote the type or side stands on the values it was made on again, as an edit in effect does
            // (valuesThenBeforeUndo above): the chains it laid out afresh then keep the places they got there.
            for (RigEdit& e : rigEdits) {
                if (kind != "redo" || e.inEffect || e.overBy != entry)
                    continue;
                bool holds = !e.held.empty();
                for (const auto& [n, keys] : e.held)
                    for (const auto& [key, value] : keys)
                        holds = holds && valuesNow.count(n) && KeyValue(valuesNow.at(n), key) == value;
                if (holds) {
                    e.inEffect = true;
                    e.overBy = 0;
                    e.applied = static_cast<long>(history.size());
                    if (const auto it = e.valuesThenBeforeUndo.find(entry); it != e.valuesThenBeforeUndo.end()) {
                        for (const auto& [rigName, values] : it->second)
                            e.valuesThen[rigName] = values;
                        e.restoredAt.insert(entry);
                    }
                }
                e.valuesThenBeforeUndo.erase(entry);
            }
        }
        // The same as values written in turn: an undo or redo as the values, extras and guide places it wrote over
        // what stood, while a script line can write each of them (else that rig has no such replay: `unwritten`).
        // An undo that directly follows its step's making or redo (nothing written since) gives back the state before
        // it: it takes the step's lines out; a redo that directly follows that undo puts them back.
        const int entry = kind == "undo" ? before : now;
        const bool undone = kind == "undo" && now == before - 1, redone = kind == "redo" && now == before + 1;
        if (kind == "step" || kind == "edit outside undo") {
            asWritten.push_back({pendingOps, -1, true, static_cast<long>(history.size())});
            writtenBy.push_back(stepped ? now : 0);
            takenOut.clear();
        } else if (undone && !writtenBy.empty() && writtenBy.back() == entry) {
            takenOut.push_back({entry, std::move(asWritten.back())});
            asWritten.pop_back();
            writtenBy.pop_back();
        } else if (redone && !takenOut.empty() && takenOut.back().first == entry) {
            asWritten.push_back(std::move(takenOut.back().second));
            writtenBy.push_back(entry);
            takenOut.pop_back();
        } else if (undone || redone) {
            const RigEdit* step = nullptr;
            for (const RigEdit& e : rigEdits)
                if (e.step == entry)
                    step = &e;
            RigEdit written;
            for (INode* n : SceneNodes()) {
                auto* rig = dynamic_cast<RigSystem*>(GetNodeBaseObject(n));
                const auto was = rig ? rigValues.find(n) : rigValues.end();
                if (was == rigValues.end())
                    continue;
                const std::wstring name = n->GetName();
                // A rig the step took out of the scene comes back as it was before the step: the step's lines on it
                // are as not made.
                if (!last.snapshot.names.count(n)) {
                    // The redo of the step that made it brings it back as it was at the undo that took it out (which
                    // wrote nothing of it): the lines written stand for it.
                    const bool madeByStep = kind == "redo" && step &&
                                            std::any_of(step->ops.begin(), step->ops.end(), [&](const std::wstring& op) {
                                                return MakesRigAlone(op, name);
                                            });
                    if (kind == "undo" && step && step->written >= 0 && static_cast<size_t>(step->written) < asWritten.size())
                        std::erase_if(asWritten[static_cast<size_t>(step->written)].ops,
                                      [&](const std::wstring& op) { return EditsRigAlone(op, name); });
                    else if (!madeByStep)
                        unwritten.insert(name);
                    continue;
                }
                // The type first: setting it sets the counts it lays out with (its presets), so with the type
                // written every other value is written after it, those the same on both sides of the undo (redo)
                // too. The extras last: an extra put back comes with the places of the table, laid out on the values
                // that table had, so it is added on the values written.
                const size_t first = written.ops.size();
                std::vector<std::wstring> extrasOps;
                const RigValues values = ValuesOf(rig);
                const std::wstring typeKey = L"#" + std::to_wstring(rig_type);
                const bool typeWritten = KeyValue(was->second, typeKey) != KeyValue(values, typeKey);
                for (const auto& [key, value] : values) {
                    const auto old = was->second.find(key);
                    if (old != was->second.end() && old->second == value &&
                        (!typeWritten || key == L"extras" || key.empty() || key[0] == L'#'))
                        continue;
                    if (key == L"extras" && old != was->second.end() &&
                        ExtrasWritten(old->second, rigTags[n], value, ExtraTags(rig), rigRef(name), extrasOps))
                        continue;
                    // The type has no script name in the block; a script sets it by its number.
                    const std::wstring set = key == L"#" + std::to_wstring(rig_type) ? std::wstring(L"type") : key;
                    if (set == L"extras" || set.empty() || set[0] == L'#' || old == was->second.end())
                        unwritten.insert(name);
                    else
                        written.ops.insert(set == L"type" ? written.ops.begin() + static_cast<std::ptrdiff_t>(first)
                                                          : written.ops.end(),
                                           rigRef(name) + L"." + set + L" = " +
                                               (IsSwitch(rig, key) ? (value != L"0" ? L"true" : L"false") : value));
                }
                // The table the undo (redo) puts back, of its step's side, was laid out for that side's values; a
                // type written back comes with it, and each count changed since is refitted as setting it does. So
                // the type is written on the table's values: each count or switch that differs from now set to the
                // table's before the type line, and to today's after it (the lines above).
                const RigValues* table = nullptr;
                if (step) {
                    const auto& sides = kind == "undo" ? step->valuesBefore : step->valuesAfter;
                    if (const auto it = sides.find(n); it != sides.end())
                        table = &it->second;
                }
                if (typeWritten && table) {
                    std::vector<std::wstring> laidOutFor;
                    for (const auto& [key, value] : *table) {
                        const auto stands = values.find(key);
                        if (key == L"side" || key == L"extras" || key.empty() || key[0] == L'#' || stands == values.end() ||
                            stands->second == value || !IsCountOrSwitch(rig, key))
                            continue;
                        laidOutFor.push_back(rigRef(name) + L"." + key + L" = " +
                                             (IsSwitch(rig, key) ? (value != L"0" ? L"true" : L"false") : value));
                    }
                    written.ops.insert(written.ops.begin() + static_cast<std::ptrdiff_t>(first), laidOutFor.begin(),
                                       laidOutFor.end());
                }
                // An extra's side written back: the chain comes back as the table had it (a redo: as its step laid
                // it out afresh), laid out on the table's values, not on today's; a count changed since leaves it
                // there where its parent point stays. Its line is given on them (around it alone).
                if (table && std::any_of(extrasOps.begin(), extrasOps.end(),
                                         [&name](const std::wstring& op) { return SetsExtraSideAt(op, name); })) {
                    written.valuesThen[name] = *table;
                    written.thenForExtraSides = true;
                }
                written.ops.insert(written.ops.end(), extrasOps.begin(), extrasOps.end());
                const bool addsBack = std::any_of(extrasOps.begin(), extrasOps.end(), [](const std::wstring& op) {
                    return op.find(L".AddExtra ") != std::wstring::npos;
                });
                // A type or side written back lays out afresh the extras added since the table put back was laid
                // out: each as added again on the values written. Written back where the value changes, and where
                // the step's own lines write it (the same value too: the undo or redo writes it all the same).
                const std::set<std::wstring>& keys = changed[n];
                const auto& then = step ? (kind == "undo" ? step->extrasBefore : step->extrasAfter)
                                        : std::map<INode*, std::set<std::uint64_t>>();
                const bool layoutWritten =
                    keys.count(typeKey) || keys.count(L"side") || (step && WritesLayout(*step, name));
                if (layoutWritten && then.count(n))
                    for (const RigExtra& e : rig->extras) {
                        if (then.at(n).count(e.tag))
                            continue;
                        written.ops.push_back(ByExtraName(rigRef(name), e.name, L"RemoveExtra", L""));
                        written.ops.push_back(rigRef(name) + L".AddExtra name:" + OrvaneSDK::Script::QuoteString(e.name) +
                                              L" parent:" + OrvaneSDK::Script::QuoteString(e.parent) + L" side:" +
                                              std::to_wstring(e.side) + L" num_controls:" + std::to_wstring(e.numControls) +
                                              L" num_bones:" + std::to_wstring(e.numBones) + L" use_bones:" +
                                              ((e.flags & RE_USE_BONES) ? L"true" : L"false"));
                    }
                // A type or side written back, or an extra added back, lays the extras out afresh, where the rig puts
                // back its table with the extras at the places they were laid out at: on a rig that has extras on
                // both sides of the undo (redo), no line writes that. Those added since the table put back are laid
                // out afresh by the rig too (the lines above): with the type or side written back and no extra put
                // back, only an extra of that table keeps places no line writes.
                const bool restoredKept =
                    addsBack || !then.count(n) || std::any_of(rig->extras.begin(), rig->extras.end(), [&](const RigExtra& e) {
                        return then.at(n).count(e.tag) > 0;
                    });
                if ((layoutWritten || addsBack) && !rigTags[n].empty() && !rig->extras.empty() && restoredKept)
                    unwritten.insert(name);
                // The undo (redo) puts back the body guides' places of the table before (after) its step where what
                // changed since lays nothing out again: each guide the rig has, that stands where the table had it
                // and that no hand move outside undo since names, as a line that writes its place. SetPointPos
                // stores a place and sets no flag: in the replay the line puts the guide where the table had it and
                // changes nothing a later layout reads. So are the guides of each extra of that table the rig kept
                // through the undo (redo), by tag, under the name the extra has now (the rig finds a chain point
                // under its extra's name in either table), unless the type or side is written back (that lays the
                // extras out afresh): a count written back moves the chain, where the rig puts the table's places
                // back.
                if (step) {
                    const auto& bodies = kind == "undo" ? step->placesBefore : step->placesAfter;
                    GuidePlaces places = bodies.count(n) ? bodies.at(n) : GuidePlaces();
                    const auto& extraTables = kind == "undo" ? step->extraPlacesBefore : step->extraPlacesAfter;
                    const auto table = extraTables.find(n);
                    for (const RigExtra& e : layoutWritten || table == extraTables.end() ? std::vector<RigExtra>()
                                                                                         : rig->extras) {
                        const auto guides = table->second.find(e.tag);
                        if (guides == table->second.end() ||
                            std::find(rigTags[n].begin(), rigTags[n].end(), e.tag) == rigTags[n].end())
                            continue;
                        for (const auto& [guide, place] : guides->second)
                            places[RenameChainPoint(guide, GetPointBaseName(guide), e.name)] = place;
                    }
                    for (const auto& [guide, place] : places) {
                        const int i = rig->FindPointByName(guide);
                        if (i < 0)
                            continue;
                        const Point3 at = rig->ResolvePointPos(i);
                        if (std::fabs(at.x - place.at.x) > kGuideSlack || std::fabs(at.y - place.at.y) > kGuideSlack ||
                            std::fabs(at.z - place.at.z) > kGuideSlack)
                            continue;
                        const std::wstring& guideName = guide;  // a structured binding is not captured by every compiler
                        const bool moved = std::any_of(moves.begin(), moves.end(), [&](const HandMove& m) {
                            return m.step == -1 && m.rig == n && m.guide == guideName && m.at > stepMadeAt;
                        });
                        if (moved)
                            continue;
                        wchar_t text[160];
                        std::swprintf(text, 160, L"[%.9g,%.9g,%.9g]", double(place.set.x), double(place.set.y),
                                      double(place.set.z));
                        written.ops.push_back(rigRef(name) + L".SetPointPos " + OrvaneSDK::Script::QuoteString(guide) +
                                              L" " + text);
                    }
                }
            }
            // The guides the step moved by hand: the undo or redo put them where they stand now.
            for (const RigEdit& e : rigEdits)
                for (const std::wstring& op : e.step == entry ? e.ops : std::vector<std::wstring>())
                    for (const HandMove& m : HandMoves(op)) {
                        auto* rig = dynamic_cast<RigSystem*>(GetNodeBaseObject(m.rig));
                        const std::wstring name = m.rig->GetName();
                        if (!rig || rig->FindPointByName(m.guide) < 0) {
                            unwritten.insert(name);
                            continue;
                        }
                        const Point3 p = rig->GetPointPos(m.guide, -1, -1, -1);
                        wchar_t place[160];
                        std::swprintf(place, 160, L"[%.9g,%.9g,%.9g]", double(p.x), double(p.y), double(p.z));
                        written.ops.push_back(rigRef(name) + L".SetPointPos " + OrvaneSDK::Script::QuoteString(m.guide) +
                                              L" " + place);
                    }
            if (!written.ops.empty()) {
                asWritten.push_back(std::move(written));
                writtenBy.push_back(kind == "redo" ? entry : 0);
                takenOut.clear();
            }
        }
        pendingOps.clear();
        // The guides moved by hand that stand now.
        if (stepped) {
            for (HandMove m : made) {
                m.step = now;
                movesInto[static_cast<size_t>(now)].push_back(m);
                moves.push_back(m);
            }
        } else if (kind == "edit outside undo") {
            moves.insert(moves.end(), made.begin(), made.end());
        } else if (kind == "undo" && now == before - 1) {
            // The step's moves go; a move made since of a guide the step moved goes back with them.
            std::vector<HandMove> kept;
            for (const HandMove& m : moves) {
                if (m.step == before)
                    continue;
                kept.push_back(m);
                for (const HandMove& gone : moves)
                    if (&gone < &m && gone.step == before && gone.rig == m.rig && gone.guide == m.guide)
                        kept.back().certain = false;
            }
            moves = kept;
        } else if (kind == "redo" && now == before + 1) {
            for (const HandMove& m : movesInto[static_cast<size_t>(now)])
                moves.push_back(m);
        }
        // What an undo and a redo are to give back: the states on either side of a step, as long as no edit outside
        // undo came since the step was made (a record may bring back the state it saw, without that edit).
        if (stepped) {
            touchedInto[static_cast<size_t>(now)] = touched;
            fingerprints[static_cast<size_t>(before)] = last.fingerprint;
        }
        // An undo past a step made before the last edit outside undo: the redos from there bring back what their
        // records saw, without the edit, so no state known since the edit is expected again.
        if (kind == "edit outside undo" || (kind == "undo" && now < edge)) {
            for (std::optional<std::string>& f : fingerprints)
                f.reset();
            edge = now;
        }
        if (kind == "step" && now > before + 1)
            return Fail(what + ": the step made " + std::to_string(now - before) + " undo entries");
        if (kind == "undo" && now != before - 1)
            return Fail(what + ": the undo left " + std::to_string(now) + " entries of " + std::to_string(before));
        if (kind == "redo" && now != before + 1)
            return Fail(what + ": the redo left " + std::to_string(now) + " entries of " + std::to_string(before));
        return Check(what, kind, touched, stepped);
    }

    bool Check(const std::string& what, const std::string& kind, Touched touched, bool stepped)
    {
        // One driven value, read before anything else.
        Read read;
        {
            const auto names = UniqueNames();
            if (!names.empty()) {
                auto it = names.begin();
                std::advance(it, Pick(0, static_cast<int>(names.size()) - 1));
                read.node = it->first;
                read.t = Pick(0, 25) * kTicks + (Pick(0, 3) == 0 ? Pick(1, kTicks - 1) : 0);
                if (Pick(0, 1)) {
                    std::vector<std::vector<int>> tracks;
                    std::vector<int> path;
                    std::set<Animatable*> seen;
                    Tracks(it->second, path, tracks, seen);
                    if (!tracks.empty())
                        read.path = tracks[static_cast<size_t>(Pick(0, static_cast<int>(tracks.size()) - 1))];
                }
            }
        }
        const std::string value = ReadValue(read);
        const int entries = Current(), redos = theHold.NumRedoEntries();
        const std::string fingerprint = StateFingerprint();
        if (Current() != entries || theHold.NumRedoEntries() != redos)
            return Fail(what + ": reading the state changed the undo list");
        const std::string again = ReadValue(read);
        if (again != value)
            return Fail(what + ": " + Describe(read) + " read " + value + " first, " + again + " after the scene");

        Saved s{what, {}, fingerprint, read, value};
        MSTR error;
        if (!GetCOREInterface()->SaveSceneToBytes(s.bytes, &error))
            return Fail(what + ": save: " + Narrow(error.data()));
        saved.push_back(std::move(s));

        std::optional<std::string>& expected = fingerprints[static_cast<size_t>(Current())];
        if (expected) {
            const ::testing::AssertionResult same = SameFingerprint(*expected, fingerprint, what);
            if (!same)
                return Fail(same.message());
        }
        if (stepped)
            expected = fingerprint;

        const Snapshot now = Snapshot::Take();
        if (!CheckConstrained(what, kind, touched, now))
            return false;
        if (!last.tms.empty()) {
            if (stepped) {
                std::set<INode*>& nodes = touchedInto[static_cast<size_t>(Current())].nodes;
                for (const Snapshot* at : {static_cast<const Snapshot*>(&last.snapshot), &now})
                    for (INode* n : at->Named(touched.names))
                        nodes.insert(n);
                // A node the step moved, by whatever path (a key written into its track through a two-way
                // connection of another node): its undo and redo move it again, also once that node is gone.
                for (const auto& [n, tm] : now.tms)
                    if (const auto was = last.tms.find(n); was != last.tms.end() && was->second != tm)
                        nodes.insert(n);
                // A node the step made is its own, whatever the script called it: its undo takes it out, and
                // the children given to it since go to the world from where they stand at the present frame.
                for (const auto& [n, name] : now.names)
                    if (!last.snapshot.names.count(n))
                        nodes.insert(n);
                // A node whose own references the step changed (a constraint that lost a deleted target, a child
                // handed on by its deleted parent) holds records of the step: its undo and redo write them back,
                // also once an edit outside undo has cut the node off from what the step named.
                for (const auto& [n, reached] : now.reaches) {
                    const auto was = last.snapshot.reaches.find(n);
                    if (was != last.snapshot.reaches.end() && was->second != reached)
                        nodes.insert(n);
                }
                // So does a node whose tracks the step added or took away (a layer added to every layered node of
                // the scene): its undo takes them with what was written into them since.
                for (const auto& [n, held] : now.holds) {
                    const auto was = last.snapshot.holds.find(n);
                    if (was != last.snapshot.holds.end() && was->second != held)
                        nodes.insert(n);
                }
            }
            std::set<INode*> affected = last.snapshot.Affected(touched);
            const std::set<INode*> affectedNow = now.Affected(touched);
            affected.insert(affectedNow.begin(), affectedNow.end());
            for (const auto& [n, tm] : now.tms) {
                const auto was = last.tms.find(n);
                if (was == last.tms.end() || affected.count(n) || last.snapshot.names.at(n) != now.names.at(n))
                    continue;
                if (was->second != tm)
                    return Fail(what + ": node " + Narrow(now.names.at(n)) +
                                " moved, though the move touched nothing it depends on\n  was " + was->second +
                                "\n  now " + tm);
            }
        }
        // A redo right after the undo of its step, nothing between, gives back the state before that undo: each
        // rig's guides as they were then stand for the rig the history made, whatever path its places took.
        if (kind == "undo")
            guidesBeforeUndo = {Current() + 1, guidesAtLastCheck};
        else if (kind != "redo" || (guidesBeforeUndo && guidesBeforeUndo->first != Current()))
            guidesBeforeUndo.reset();
        std::optional<std::pair<int, std::map<INode*, std::string>>> roundTrip;
        if (kind == "redo")
            roundTrip.swap(guidesBeforeUndo);
        guidesAtLastCheck.clear();
        for (INode* n : SceneNodes()) {
            auto* rig = dynamic_cast<RigSystem*>(GetNodeBaseObject(n));
            if (!rig)
                continue;
            guidesAtLastCheck[n] = RigGuides(rig);
            // A change of the values a moved guide's chain reads may have laid it out again.
            const RigValues values = ValuesOf(rig);
            const auto was = rigValues.find(n);
            if (was != rigValues.end() && was->second != values) {
                std::set<std::wstring> changed;
                for (const auto& [name, value] : values) {
                    const auto old = was->second.find(name);
                    if (old == was->second.end() || old->second != value)
                        changed.insert(name);
                }
                for (HandMove& m : moves)
                    if (m.rig == n && !KeepsMoveThrough(m.kind, changed))
                        m.certain = false;
            }
            // A rig back in the scene may have been laid out for other values while it was out (a step that set
            // its type and deleted it, redone): whether its moves stand is not known.
            if (!last.snapshot.names.empty() && !last.snapshot.names.count(n))
                for (HandMove& m : moves)
                    if (m.rig == n)
                        m.certain = false;
            rigValues[n] = values;
            rigTags[n] = ExtraTags(rig);
            rigPlaces[n] = BodyPlaces(rig);
            rigExtraPlaces[n] = ExtraPlaces(rig);
            bool known = !laidOutUnseen.count(n);
            for (const HandMove& m : moves)
                if (m.rig == n)
                    known = known && m.certain;
            // Compared after an undo or a redo: a step or an edit may keep a chain's places through a change of
            // the values, as the rig keeps edited chains.
            if (!known || (kind != "undo" && kind != "redo"))
                continue;
            if (const auto was = roundTrip ? roundTrip->second.find(n) : guidesAtLastCheck.end();
                roundTrip && was != roundTrip->second.end() && GuidesAsReplayed(rig, was->second, what)) {
                ++counts.rigs;
                continue;
            }
            // The edits in effect in the order they were made, and in the order they were last made or redone: a
            // redo puts back what the step's records hold (an extra as the step added it, laid out then) and writes
            // the step's values over what stands (a count laid out along the chain as it stands now). A rig made by
            // either order is one the history may give.
            std::vector<RigEdit> lastMade = rigEdits;
            std::stable_sort(lastMade.begin(), lastMade.end(),
                             [](const RigEdit& a, const RigEdit& b) { return a.applied < b.applied; });
            for (RigEdit& e : lastMade)
                if (!e.asRedone.empty()) {
                    if (e.asRedone.size() != e.ops.size())
                        e.addedTags.clear();  // lines dropped: the places no longer pair up
                    e.ops = e.asRedone;
                }
            // A redone step that only adds extras puts each back where the step laid it out, on the values the step
            // was made on (a count set outside undo since moves the chain as a later layout does): the step's adding
            // lines are given on those values, set back after them.
            for (RigEdit& e : lastMade) {
                const auto made = e.valuesBefore.find(n);
                if (e.step < 0 || !e.inEffect || e.asRedone.empty() || made == e.valuesBefore.end() ||
                    e.valuesThen.count(n->GetName()))
                    continue;
                bool addsOnly = false, other = false;
                for (const std::wstring& op : e.ops)
                    if (EditsRigAlone(op, n->GetName()))
                        (op.find(L".AddExtra ") != std::wstring::npos ? addsOnly : other) = true;
                if (addsOnly && !other)
                    e.valuesThen[n->GetName()] = made->second;
            }
            // The redo of a step that writes the type or side lays out afresh, on the values it leaves, an extra
            // added outside undo while the step was undone: that extra as added right after the step's last redo,
            // with every field it got then (the defaults it took on the values of then too). A later undo and redo
            // of the step give the chain back as it stood. So does the redo of such a step that was in effect at
            // the add and undone since (the undo laid the extra out afresh on the values it put back, the redo gave
            // back the chain and the values of then, restoredAt): the extra as added right after the redo, with
            // every field it got, on the values of then, and not where the add stands, where the type or side
            // the step wrote is not yet set (its parent would be another).
            for (size_t r = 0; r < lastMade.size(); ++r) {
                const RigEdit redone = lastMade[r];
                if (redone.step < 0 || !redone.inEffect || !WritesLayout(redone, n->GetName()))
                    continue;
                // The edits outside undo on such an extra by name, made before the redo, go with it.
                const std::wstring rig = L"(getNodeByName " + OrvaneSDK::Script::QuoteString(n->GetName()) + L")";
                std::vector<RigEdit> after;
                std::set<std::wstring> following;  // the names (quoted) the extras that go have by then
                for (size_t k = 0; k < r;) {
                    const RigEdit& e = lastMade[k];
                    const bool added = e.step == -1 && e.inEffect && !e.addedAs.empty() &&
                                       (e.undoneThen.count(redone.step) || e.restoredAt.count(redone.step)) &&
                                       e.applied < redone.applied;
                    bool onAdded = !added && e.step == -1 && e.inEffect && !e.ops.empty() && !following.empty();
                    for (const std::wstring& op : e.ops) {
                        const std::optional<ExtraByName> x = onAdded ? ExtraNamed(op) : std::nullopt;
                        onAdded = x && x->rig == rig && following.count(x->quotedName);
                    }
                    if (!added && !onAdded) {
                        ++k;
                        continue;
                    }
                    // Made while the step was undone: laid out afresh by the redo, on the values it leaves. Made
                    // while it was in effect: given back by the redo on the values of then.
                    after.push_back(e);
                    if (e.undoneThen.count(redone.step))
                        after.back().valuesThen.clear();
                    if (added) {
                        after.back().ops = e.addedAs;
                        for (const std::wstring& op : e.addedAs)
                            if (const auto a = AddedExtra(op))
                                following.insert(std::wstring((*a)[1]));
                    }
                    for (const std::wstring& op : e.ops)
                        if (const std::optional<ExtraByName> x = onAdded ? ExtraNamed(op) : std::nullopt;
                            x && x->call == L"SetExtraName" && x->rest.find(L'"') != std::wstring::npos) {
                            following.erase(x->quotedName);
                            following.insert(x->rest.substr(x->rest.find(L'"')));
                        }
                    lastMade.erase(lastMade.begin() + static_cast<std::ptrdiff_t>(k));
                    --r;
                }
                lastMade.insert(lastMade.begin() + static_cast<std::ptrdiff_t>(r + 1), after.begin(), after.end());
            }
            // Or the order made with each redone step that only moves guides after the edits made before its redo:
            // the redo makes the move again on the layout it finds (one that a type or side set outside undo since
            // laid out afresh), while a step redone before it that wrote values gave its chains back as the edits
            // made after it lay them out (a type set outside undo after an extra's removal, redone: the chains as
            // that type laid them out without the extra).
            std::vector<RigEdit> movesRedone = rigEdits;
            {
                std::vector<RigEdit> moves;
                for (size_t k = 0; k < movesRedone.size();) {
                    const RigEdit& e = movesRedone[k];
                    const auto movesAGuide = [](const std::wstring& op) { return MovedGuide(op).has_value(); };
                    if (e.step >= 0 && e.inEffect && e.applied != e.made && !e.ops.empty() &&
                        std::all_of(e.ops.begin(), e.ops.end(), movesAGuide)) {
                        moves.push_back(e);
                        movesRedone.erase(movesRedone.begin() + static_cast<std::ptrdiff_t>(k));
                    } else {
                        ++k;
                    }
                }
                std::stable_sort(moves.begin(), moves.end(),
                                 [](const RigEdit& a, const RigEdit& b) { return a.applied < b.applied; });
                for (const RigEdit& m : moves) {
                    size_t at = movesRedone.size();
                    while (at > 0 && movesRedone[at - 1].applied > m.applied)
                        --at;
                    movesRedone.insert(movesRedone.begin() + static_cast<std::ptrdiff_t>(at), m);
                }
            }
            // Or every edit, with each undo and redo as the values it wrote over what stood (a count set back by an
            // undo lays its chain out as setting it does), while the rig's undos and redos wrote only such values.
            std::optional<::testing::AssertionResult> verdict;
            std::string differences;  // each order's, when none agrees
            bool compared = false;
            const bool sameOrder = std::equal(rigEdits.begin(), rigEdits.end(), lastMade.begin(),
                                              [](const RigEdit& a, const RigEdit& b) {
                                                  return a.applied == b.applied && a.ops == b.ops;
                                              });
            const auto same = [](const std::vector<RigEdit>& x, const std::vector<RigEdit>& y) {
                return std::equal(x.begin(), x.end(), y.begin(), y.end(), [](const RigEdit& a, const RigEdit& b) {
                    return a.applied == b.applied && a.ops == b.ops;
                });
            };
            const bool movesAsMade = same(movesRedone, rigEdits) || same(movesRedone, lastMade);
            static const char* const kOrders[] = {"in the order made", "each redone step after the edits before its redo",
                                                  "each redone guide move after the edits before its redo",
                                                  "each undo and redo as the values it wrote"};
            for (const std::vector<RigEdit>* order : {&rigEdits, &lastMade, &movesRedone, &asWritten}) {
                const size_t which = order == &rigEdits ? 0 : order == &lastMade ? 1 : order == &movesRedone ? 2 : 3;
                if ((order == &lastMade && sameOrder) || (order == &movesRedone && movesAsMade) ||
                    (order == &asWritten && unwritten.count(n->GetName()))) {
                    if (order == &movesRedone)
                        continue;  // an order the others hold already
                    differences += std::string("(") + kOrders[which] + ": not replayed, " +
                                   (order == &lastMade ? "the same order" : "an undo or redo wrote what no line writes") +
                                   ")\n";
                    continue;
                }
                // A rig not made by a set-up of its own (one a build went on from) is made again by no script.
                const Replayed replayed = ReplayedRigGuides(rig, n->GetName(), *order);
                if (replayed.otherValues || !replayed.guides) {
                    differences += std::string("(") + kOrders[which] + ": not compared, " +
                                   (replayed.otherValues ? "its values differ:" + replayed.otherWhere
                                                         : std::string("no set-up of its own")) +
                                   ")\n";
                    continue;
                }
                compared = true;
                verdict = GuidesAsReplayed(rig, *replayed.guides,
                                           what + ": rig " + Narrow(n->GetName()) + " (" + kOrders[which] + ")");
                if (*verdict)
                    break;
                differences += verdict->message() + std::string("\n");
            }
            if (!compared)
                continue;
            if (!*verdict)
                return Fail(differences);
            ++counts.rigs;
        }
        last.snapshot = now;
        last.tms = now.tms;
        last.fingerprint = fingerprint;
        return true;
    }

    // The constrained nodes at several frames: after an undo as before its step, after a redo as after it, also
    // across edits outside undo, which take out of what is known the nodes they touched and those depending on them
    // (in the state known and the one at hand), for the rest of the episode (`edited`).
    bool CheckConstrained(const std::string& what, const std::string& kind, const Touched& touched, const Snapshot& now)
    {
        const size_t at = static_cast<size_t>(Current());
        placesAt.resize(fingerprints.size());
        statesAt.resize(fingerprints.size());
        const std::map<INode*, std::string> places = ConstrainedPlaces();
        if (kind == "edit outside undo") {
            Touched named = touched;
            for (const Snapshot* s : {static_cast<const Snapshot*>(&last.snapshot), &now})
                for (INode* n : s->Named(touched.names))
                    named.nodes.insert(n);
            std::set<INode*> affected = last.snapshot.Affected(named);
            for (INode* n : now.Affected(named))
                affected.insert(n);
            for (size_t k = 0; k < placesAt.size(); ++k) {
                if (!statesAt[k] || touched.names.count(kAll)) {
                    placesAt[k].clear();
                    continue;
                }
                // In that state a node may depend on one the edit reached only through links of the state at hand
                // (a node the step deleted, on a target the step parented to the node edited): the nodes affected
                // here count as touched there too.
                std::set<INode*> gone = affected;
                Touched there = named;
                there.nodes.insert(affected.begin(), affected.end());
                for (INode* n : statesAt[k]->Affected(there))
                    gone.insert(n);
                for (INode* n : gone) {
                    placesAt[k].erase(n);
                    edited.insert(n);
                }
            }
        } else {
            for (const auto& [n, expected] : placesAt[at]) {
                const auto have = places.find(n);
                if (have == places.end() || have->second == expected || edited.count(n))
                    continue;
                return Fail(what + ": constrained node " + Narrow(n->GetName()) + " at frames 0, 5, 10, 15, 20, 7.5 is not as the " +
                            (kind == "undo" ? "state before the step" : kind == "redo" ? "state after the step" : "state known") +
                            "\n  was " + expected + "\n  now " + have->second);
            }
        }
        placesAt[at] = places;
        statesAt[at] = now;
        return true;
    }

    // Every state saved, loaded into a fresh scene: the value read first, then the whole scene.
    bool LoadBack()
    {
        for (const Saved& s : saved) {
            MSTR error;
            if (!GetCOREInterface()->LoadSceneFromBytes(s.bytes, &error))
                return Fail(s.what + ": load: " + Narrow(error.data()));
            const std::string value = ReadValue(s.read);
            if (value != s.value)
                return Fail(s.what + ": saved and loaded, " + Describe(s.read) + " reads " + value + ", live " +
                            s.value);
            const ::testing::AssertionResult same =
                SameFingerprint(s.fingerprint, StateFingerprint(), s.what + ", saved and loaded");
            if (!same)
                return Fail(same.message());
            ++counts.states;
        }
        return true;
    }

    static std::string Describe(const Read& r)
    {
        std::string path;
        for (int i : r.path)
            path += "." + std::to_string(i);
        return "node " + Narrow(r.node) + (path.empty() ? " world place" : " track" + path) + " at tick " +
               std::to_string(r.t);
    }

    bool Fail(const std::string& message)
    {
        // The extras operations note the extra they named (Probed).
        std::string text = "global stormExtraNames_ = #()\n";
        for (const std::wstring& line : history)
            text += Narrow(line) + "\n";
        ADD_FAILURE() << "undo storm seed " << seed << " (VELTRIK_STORM_SEED=" << seed << " replays it), episode "
                      << number << " (" << source.name << "): " << message << "\n-- history (fresh scene):\n"
                      << text;
        ok = false;
        return false;
    }

    unsigned seed;
    int number;
    const StormSource& source;
    std::mt19937& rng;
    StormCounts& counts;
    bool ok = true;
    int made = 0;
    std::vector<std::wstring> history;
    // By number of undo entries: the fingerprint each state is known to hold, and what the step into it named.
    std::vector<std::optional<std::string>> fingerprints = {std::nullopt};
    std::vector<Touched> touchedInto = {{}};
    std::vector<std::vector<HandMove>> movesInto = {{}};  // by undo entry: the guides the step into it moved
    std::vector<HandMove> moves;                          // the guides moved by hand, in the order they were moved
    // By undo entry: the constrained nodes' places last seen in that state (less those an edit outside undo touched
    // since), and the state's nodes.
    std::vector<std::map<INode*, std::string>> placesAt = {{}};
    std::vector<std::optional<Snapshot>> statesAt = {std::nullopt};
    // The nodes an edit outside undo touched (and those depending on them), for the rest of the episode: a step's
    // undo or redo writes back the whole values its records saw, an outside edit's change of those values included
    // (a weight set outside undo after the step that appended its target goes back with that step's redo), so such
    // nodes are not compared again, even in states known afresh after the edit.
    std::set<INode*> edited;
    std::map<INode*, RigValues> rigValues;                // each rig's values when last checked
    std::map<INode*, std::vector<std::uint64_t>> rigTags;  // and its extras' tags, in the table's order
    std::map<INode*, GuidePlaces> rigPlaces;              // and its body guides' places
    std::map<INode*, std::map<std::uint64_t, GuidePlaces>> rigExtraPlaces;  // and its extras' guides', by tag
    std::vector<RigEdit> rigEdits;                        // the steps and edits outside undo, in history order
    std::vector<RigEdit> asWritten;                       // the edits, and undos and redos as the values they wrote
    std::vector<int> writtenBy;  // by line of asWritten: the undo entry whose making or redo wrote it (0: other)
    std::vector<std::pair<int, RigEdit>> takenOut;  // the lines of steps undone right after, while nothing came since
    std::set<std::wstring> unwritten;                     // rigs an undo or redo changed beyond such values
    std::set<INode*> laidOutUnseen;                       // rigs laid out afresh by an edit that changed no value
    std::map<INode*, std::string> guidesAtLastCheck;      // each rig's guides when last checked
    // Those before the last undo, by the undo entry it undid, while nothing else came since.
    std::optional<std::pair<int, std::map<INode*, std::string>>> guidesBeforeUndo;
    std::vector<std::wstring> pendingOps;                 // the operations of the move about to run
    int edge = 0;  // the undo entries there were at the last edit outside undo
    struct {
        Snapshot snapshot;
        std::map<INode*, std::string> tms;
        std::string fingerprint;
    } last;
    std::vector<Saved> saved;
};

// stormRigValue anim block index: a rig's block value (by index in the block) as its setter writes it,
// "name = value"; undefined for another object, a value without a script name or one the storm does not set.
void RegisterRigValuePrimitive()
{
    OrvaneSDK::Script::RegisterPrimitive(L"stormRigValue", [](OrvaneSDK::Script::Engine&,
                                                              OrvaneSDK::Script::Args& args) {
        using OrvaneSDK::Script::Value;
        auto* rig = args.count() == 3 ? dynamic_cast<RigSystem*>(OrvaneSDK::ScriptBridge::ToAnimatable(args[0]))
                                      : nullptr;
        IParamBlock2* pb = rig ? rig->GetParamBlock(args[1].ToInt()) : nullptr;
        if (!pb || args[2].ToInt() < 0 || args[2].ToInt() >= pb->NumParams())
            return Value::Undefined();
        const ParamDef& def = pb->GetParamDef(pb->IndextoID(args[2].ToInt()));
        const int type = def.BaseType();
        // The type has no script name in the block; a script sets it by its number.
        const std::wstring name = def.ID == rig_type     ? std::wstring(L"type")
                                  : def.int_name.empty() ? std::wstring()
                                                         : std::wstring(def.int_name.data());
        if (name.empty() || def.IsTab() || (type == TYPE_INDEX && def.ID != rig_type))
            return Value::Undefined();
        if (type == TYPE_BOOL)
            return Value::String(name + L" = " + (pb->GetInt(def.ID) ? L"true" : L"false"));
        if (IsIntParamType(type))
            return Value::String(name + L" = " + std::to_wstring(pb->GetInt(def.ID)));
        return Value::Undefined();
    });
}

// stormGuideFound rigNode "name": "" when the rig has a guide of that name, "gone" when not (or no rig).
void RegisterGuideFoundPrimitive()
{
    OrvaneSDK::Script::RegisterPrimitive(L"stormGuideFound", [](OrvaneSDK::Script::Engine&,
                                                                OrvaneSDK::Script::Args& args) {
        using OrvaneSDK::Script::Value;
        INode* node = args.count() == 2 ? OrvaneSDK::ScriptBridge::ToNode(args[0]) : nullptr;
        auto* rig = node ? dynamic_cast<RigSystem*>(GetNodeBaseObject(node)) : nullptr;
        const bool found = rig && args[1].IsString() && rig->FindPointByName(args[1].AsString()) >= 0;
        return Value::String(found ? L"" : L"gone");
    });
}

void Reset()
{
    GetCOREInterface()->ResetScene();
    theHold.Reset();
    theHold.ClearUndoBuffer();
    OrvaneSDK::FlushDeferredDeletions();
}

}  // namespace

bool RunUndoStorm(unsigned seed, std::span<const StormSource> sources, StormCounts& counts,
                  const StormOptions& options)
{
    if (sources.empty())
        return true;
    OrvaneSDK::ScriptBridge::Install(OrvaneSDK::Script::Engine::Current());
    RegisterRigValuePrimitive();
    RegisterGuideFoundPrimitive();
    std::mt19937 rng(seed);
    StormCounts mine;
    bool ok = true;
    for (int e = 0; e < options.episodes && ok; ++e) {
        Reset();
        std::vector<int> weights;
        for (const StormSource& s : sources)
            weights.push_back(std::max(s.weight, 0));
        const StormSource& source = sources[std::discrete_distribution<size_t>(weights.begin(), weights.end())(rng)];
        ok = Episode(seed, e, source, rng, mine).Run(options.stepsPerEpisode);
    }
    Reset();
    if (ok) {
        ++counts.seeds;
        counts.steps += mine.steps;
        counts.undos += mine.undos;
        counts.redos += mine.redos;
        counts.outside += mine.outside;
        counts.states += mine.states;
        counts.rigs += mine.rigs;
    }
    return ok;
}

std::optional<unsigned long> NumberFromEnvironment(const char* name)
{
    const char* given = std::getenv(name);
    if (!given || !*given)
        return std::nullopt;
    return std::strtoul(given, nullptr, 10);
}

}  // namespace testsupport
