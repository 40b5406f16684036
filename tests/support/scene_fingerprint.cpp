#include "scene_fingerprint.h"

#include "controllers/connectioncontrol.h"
#include "nodehelpers.h"
#include "poses/posekit.h"
#include "rig/rigsystem.h"

#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/custattrib.h>
#include <orvane/derivedobj.h>
#include <orvane/hold.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/quat.h>
#include <orvane/scriptengine.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <cctype>
#include <sstream>
#include <vector>

namespace testsupport {

std::string FingerprintNumber(float v)
{
    if (!std::isfinite(v))
        return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(v));
    std::string s = buf;
    if (s == "-0.000")
        s = "0.000";
    return s;
}
std::string FingerprintPoint(const Point3& p)
{
    return "[" + FingerprintNumber(p.x) + "," + FingerprintNumber(p.y) + "," + FingerprintNumber(p.z) + "]";
}
std::string FingerprintMatrix(const Matrix3& m)
{
    return FingerprintPoint(m.GetRow(0)) + FingerprintPoint(m.GetRow(1)) + FingerprintPoint(m.GetRow(2)) +
           FingerprintPoint(m.GetRow(3));
}

namespace {

constexpr TimeValue kFrames[] = {0, 10 * 160, 20 * 160};

std::string Narrow(const std::wstring& s) { return QString::fromStdWString(s).toStdString(); }

constexpr auto Num = &FingerprintNumber;
constexpr auto P3 = &FingerprintPoint;
std::string P4(const Point4& p) { return "[" + Num(p.x) + "," + Num(p.y) + "," + Num(p.z) + "," + Num(p.w) + "]"; }
constexpr auto M3 = &FingerprintMatrix;

class Printer {
public:
    Printer()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        for (int i = 0; i < nodes.Count(); ++i)
            if (!nodes[i]->IsRootNode())
                inScene.insert(nodes[i]);
    }

    std::string Run()
    {
        std::vector<INode*> nodes(inScene.begin(), inScene.end());
        std::stable_sort(nodes.begin(), nodes.end(), [](INode* a, INode* b) {
            return std::wstring(a->GetName()) < std::wstring(b->GetName());
        });
        // Nodes that share a name go in the order of what each prints alone, so that a scene loaded back prints
        // them in the same order.
        for (auto from = nodes.begin(); from != nodes.end();) {
            auto to = std::find_if(from, nodes.end(), [&](INode* n) {
                return std::wstring(n->GetName()) != std::wstring((*from)->GetName());
            });
            if (to - from > 1) {
                std::map<INode*, std::string> alone;
                for (auto it = from; it != to; ++it) {
                    Printer one;
                    one.inScene = inScene;
                    one.Node(*it);
                    alone[*it] = one.out.str();
                }
                std::stable_sort(from, to, [&](INode* a, INode* b) { return alone[a] < alone[b]; });
            }
            from = to;
        }
        for (INode* n : nodes)
            Node(n);
        return out.str();
    }

private:
    void Node(INode* n)
    {
        INode* parent = n->GetParentNode();
        out << "node " << NodeName(n) << " parent " << (parent && !parent->IsRootNode() ? NodeName(parent) : "-")
            << "\n";
        for (TimeValue t : kFrames)
            out << "  tm@" << t / 160 << " " << M3(n->GetNodeTM(t)) << "\n";
        for (int i = 0; i < n->NumSubs(); ++i)
            Anim(n->SubAnim(i), Narrow(n->SubAnimName(i).data()), NodeName(n) + "." + std::to_string(i), 1);
    }

    std::string NodeName(INode* n)
    {
        if (!n)
            return "-";
        if (!inScene.count(n))
            return "dead";
        return Narrow(n->GetName());
    }

    static std::string ClassOf(Animatable* a)
    {
        WStr cls;
        a->GetClassName(cls);
        return Narrow(cls.data());
    }

    void Line(int depth, const std::string& text) { out << std::string(2 * depth, ' ') << text << "\n"; }

    void Anim(Animatable* a, const std::string& label, const std::string& path, int depth)
    {
        if (!a) {
            Line(depth, label + ": -");
            return;
        }
        if (auto* node = dynamic_cast<INode*>(a)) {
            Line(depth, label + ": node " + NodeName(node));
            return;
        }
        auto seenAt = seen.find(a);
        if (seenAt != seen.end()) {
            Line(depth, label + ": = " + seenAt->second);
            return;
        }
        seen[a] = path;
        Line(depth, label + ": " + ClassOf(a) + Values(a));
        if (auto* pb = dynamic_cast<IParamBlock2*>(a)) {
            Block(pb, path, depth + 1);
            return;
        }
        for (int i = 0; i < a->NumSubs(); ++i)
            Anim(a->SubAnim(i), Narrow(a->SubAnimName(i).data()), path + "." + std::to_string(i), depth + 1);
        // References, blocks, modifiers and attributes that are no sub-animatables of their owner.
        // A connection whose source's node is out of the scene keeps the binding only for an undo that brings the
        // node back: it reads no source, and no file can keep it, so it prints as none.
        auto* connection = dynamic_cast<ConnectionControl*>(a);
        const bool sourceAsleep = connection && connection->GetSourceOwner() && !connection->SourceHeld();
        if (auto* maker = dynamic_cast<ReferenceMaker*>(a))
            for (int i = 0; i < maker->NumRefs(); ++i)
                if (ReferenceTarget* r = maker->GetReference(i); r && !seen.count(r) &&
                    !(sourceAsleep && i == ConnectionControl::kRefOwner))
                    Anim(r, "ref " + std::to_string(i), path + ".r" + std::to_string(i), depth + 1);
        for (int i = 0; i < a->NumParamBlocks(); ++i)
            if (IParamBlock2* pb = a->GetParamBlock(i); pb && !seen.count(pb))
                Anim(pb, "block " + std::to_string(i), path + ".b" + std::to_string(i), depth + 1);
        if (a->SuperClassID() == GEN_DERIVOB_CLASS_ID) {
            auto* d = static_cast<IDerivedObject*>(a);
            for (int i = 0; i < d->NumModifiers(); ++i)
                Anim(d->GetModifier(i), "modifier " + std::to_string(i), path + ".m" + std::to_string(i), depth + 1);
            Anim(d->GetObjRef(), "base", path + ".o", depth + 1);
        }
        if (ICustAttribContainer* cc = a->GetCustAttribContainer(); cc && !seen.count(cc))
            for (int i = 0; i < cc->GetNumCustAttribs(); ++i)
                Anim(cc->GetCustAttrib(i), "attribute " + std::to_string(i), path + ".a" + std::to_string(i),
                     depth + 1);
        if (auto* rig = dynamic_cast<RigSystem*>(a))
            Rig(rig, depth + 1);
        if (auto* kit = dynamic_cast<PoseKit*>(a))
            Kit(kit, depth + 1);
    }

    // A controller's value at the three frames, for the kinds whose value stands alone.
    static std::string Values(Animatable* a)
    {
        auto* c = dynamic_cast<Control*>(a);
        if (!c)
            return "";
        std::string s;
        for (TimeValue t : kFrames) {
            Interval iv = FOREVER;
            switch (a->SuperClassID()) {
            case CTRL_FLOAT_CLASS_ID: {
                float v = 0.0f;
                c->GetValue(t, &v, iv);
                s += " " + Num(v);
                break;
            }
            case CTRL_POSITION_CLASS_ID:
            case CTRL_POINT3_CLASS_ID: {
                Point3 v(0.0f, 0.0f, 0.0f);
                c->GetValue(t, &v, iv);
                s += " " + P3(v);
                break;
            }
            case CTRL_ROTATION_CLASS_ID: {
                Quat q;
                c->GetValue(t, &q, iv);
                s += " " + P4(Point4(q.x, q.y, q.z, q.w));
                break;
            }
            default:
                return s;
            }
        }
        return s.empty() ? s : " =" + s;
    }

    std::string Entry(IParamBlock2* pb, const ParamDef& def, int k)
    {
        const int type = def.BaseType();
        const ParamID id = def.ID;
        if (type == TYPE_INODE)
            return NodeName(pb->GetINode(id, 0, k));
        if (IsFloatParamType(type))
            return Num(pb->GetFloat(id, 0, k));
        if (IsIntParamType(type))
            return std::to_string(pb->GetInt(id, 0, k));
        if (IsPoint3ParamType(type))
            return P3(pb->GetPoint3(id, 0, k));
        if (IsPoint4ParamType(type))
            return P4(pb->GetPoint4(id, 0, k));
        if (type == TYPE_POINT2) {
            const Point2 p = pb->GetPoint2(id, 0, k);
            return "[" + Num(p.x) + "," + Num(p.y) + "]";
        }
        if (IsStringParamType(type)) {
            const MCHAR* s = pb->GetStr(id, 0, k);
            return s ? "\"" + Narrow(s) + "\"" : "undefined";
        }
        if (type == TYPE_MATRIX3)
            return M3(pb->GetMatrix3(id, 0, k));
        return "";
    }

    void Block(IParamBlock2* pb, const std::string& path, int depth)
    {
        for (int i = 0; i < pb->NumParams(); ++i) {
            const ParamID id = pb->IndextoID(i);
            const ParamDef& def = pb->GetParamDef(id);
            const std::string name = def.int_name.empty() ? "#" + std::to_string(id) : Narrow(def.int_name.data());
            const int count = def.IsTab() ? pb->Count(id) : 1;
            const bool refs = IsRefParamType(def.BaseType()) && def.BaseType() != TYPE_INODE;
            std::string values;
            for (int k = 0; k < count; ++k)
                values += (k ? "," : "") + (refs ? std::string("ref") : Entry(pb, def, k));
            Line(depth, name + (def.IsTab() ? " (" + std::to_string(count) + ") " : " ") + values);
            if (refs)
                for (int k = 0; k < count; ++k)
                    Anim(pb->GetReferenceTarget(id, 0, k), name + "[" + std::to_string(k) + "]",
                         path + "." + name + std::to_string(k), depth + 1);
        }
        // The controllers of animated parameters.
        for (int i = 0; i < pb->NumSubs(); ++i)
            if (Animatable* sub = pb->SubAnim(i))
                Anim(sub, Narrow(pb->SubAnimName(i).data()), path + "." + std::to_string(i), depth);
    }

    void Rig(RigSystem* rig, int depth)
    {
        // Where each guide stands as the display and the builds read it (a guide that follows a reference
        // stands where the reference does, whatever it stores).
        for (int i = 0; i < static_cast<int>(rig->points.size()); ++i) {
            const RigPoint& p = rig->points[static_cast<size_t>(i)];
            Line(depth, "guide " + Narrow(p.name) + " kind " + std::to_string(p.kind) + " at " +
                            P3(rig->ResolvePointPos(i)) + " reference " + std::to_string(p.reference) +
                            " parent " + std::to_string(p.parent) + " mirror " + std::to_string(p.mirror) + " " +
                            Narrow(p.controlName) + " " + Narrow(p.boneName));
        }
        for (const RigExtra& e : rig->extras)
            Line(depth, "extra " + Narrow(e.name) + " parent " + Narrow(e.parent) + " side " + std::to_string(e.side) +
                            " controls " + std::to_string(e.numControls) + " bones " + std::to_string(e.numBones) +
                            " use_bones " + std::to_string((e.flags & RE_USE_BONES) != 0));
    }

    // A pose kit's poses: name, colour and the size and a digest of the pose's data.
    void Kit(PoseKit* kit, int depth)
    {
        for (int i = 0; i < kit->poses.Count(); ++i) {
            const Pose* p = kit->poses[i];
            std::uint64_t digest = 1469598103934665603ull;
            for (BYTE b : p->buffer)
                digest = (digest ^ b) * 1099511628211ull;
            Line(depth, "pose " + Narrow(p->name.data()) + " colour " + P3(Point3(p->color.r, p->color.g, p->color.b)) +
                            " data " + std::to_string(p->buffer.size()) + " " + std::to_string(digest));
        }
    }

    std::set<INode*> inScene;
    std::map<Animatable*, std::string> seen;
    std::ostringstream out;
};

std::vector<std::string> Lines(const std::string& s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

std::string SceneFingerprint() { return Printer().Run(); }

bool SamePrintsWithin(const std::string& a, const std::string& b, double slack)
{
    if (a == b)
        return true;
    size_t i = 0, j = 0;
    auto isNum = [](const std::string& s, size_t k) {
        return k < s.size() && (std::isdigit(static_cast<unsigned char>(s[k])) ||
                                (s[k] == '-' && k + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[k + 1]))));
    };
    while (i < a.size() && j < b.size()) {
        if (isNum(a, i) && isNum(b, j)) {
            size_t ai = 0, bj = 0;
            const double x = std::stod(a.substr(i, 32), &ai);
            const double y = std::stod(b.substr(j, 32), &bj);
            if (std::fabs(x - y) > slack)
                return false;
            i += ai;
            j += bj;
            continue;
        }
        if (a[i] != b[j])
            return false;
        ++i;
        ++j;
    }
    return i == a.size() && j == b.size();
}

::testing::AssertionResult SameFingerprintWithin(const std::string& want, const std::string& got, double slack,
                                                 const std::string& what)
{
    if (SamePrintsWithin(want, got, slack))
        return ::testing::AssertionSuccess();
    return SameFingerprint(want, got, what);
}

::testing::AssertionResult SameFingerprint(const std::string& want, const std::string& got, const std::string& what)
{
    if (want == got)
        return ::testing::AssertionSuccess();
    const std::vector<std::string> a = Lines(want), b = Lines(got);
    std::size_t first = 0;
    while (first < a.size() && first < b.size() && a[first] == b[first])
        ++first;
    std::ostringstream msg;
    msg << what << ": the scene differs from line " << first + 1 << " (" << a.size() << " lines wanted, " << b.size()
        << " found)\n";
    // Where the first difference stands: the lines above it that hold it (each indented less).
    if (first < a.size()) {
        std::vector<std::string> holders;
        std::size_t indent = a[first].find_first_not_of(' ');
        for (std::size_t i = first; i-- > 0 && indent > 0;) {
            const std::size_t here = a[i].find_first_not_of(' ');
            if (here < indent) {
                holders.push_back(a[i]);
                indent = here;
            }
        }
        msg << "--- in\n";
        for (auto it = holders.rbegin(); it != holders.rend(); ++it)
            msg << "   " << *it << "\n";
    }
    const std::size_t from = first >= 2 ? first - 2 : 0;
    msg << "--- wanted\n";
    for (std::size_t i = from; i < std::min(a.size(), first + 6); ++i)
        msg << (i < first ? "   " : " - ") << a[i] << "\n";
    msg << "--- found\n";
    for (std::size_t i = from; i < std::min(b.size(), first + 6); ++i)
        msg << (i < first ? "   " : " + ") << b[i] << "\n";
    return ::testing::AssertionFailure() << msg.str();
}

bool RunScript(const std::wstring& text, const std::string& what)
{
    OrvaneSDK::Script::Engine& engine = OrvaneSDK::Script::Engine::Current();
    const OrvaneSDK::Script::RunResult r = engine.Run(text, L"test");
    engine.listener().Clear();
    if (!r.ok)
        ADD_FAILURE() << what << ": " << Narrow(r.ErrorReport()) << "\n-- script: " << Narrow(text);
    return r.ok;
}

namespace {

void SaveState(const std::string& what, const std::string& fingerprint, std::vector<SavedState>& saved)
{
    SavedState s{what, {}, fingerprint};
    MSTR error;
    if (!GetCOREInterface()->SaveSceneToBytes(s.bytes, &error))
        ADD_FAILURE() << what << ": save: " << Narrow(error.data());
    else
        saved.push_back(std::move(s));
}

}  // namespace

bool CheckUndoStep(const std::string& label, const std::wstring& script, std::vector<SavedState>& saved)
{
    // A step that records nothing makes no entry: the undo and redo below would reach an older one.
    theHold.ClearUndoBuffer();
    const std::string before = SceneFingerprint();
    if (!RunScript(L"undo \"step\" on (" + script + L"\n)", label))
        return false;
    const std::string after = SceneFingerprint();
    bool whole = true;
    auto check = [&](const wchar_t* op, const std::string& want, const std::string& what) {
        RunScript(op, label + ": " + what);
        const ::testing::AssertionResult same = SameFingerprint(want, SceneFingerprint(), label + ": " + what);
        EXPECT_TRUE(same);
        whole = whole && same;
    };
    check(L"orvaneOps.undo()", before, "undo");
    check(L"orvaneOps.redo()", after, "redo");
    check(L"orvaneOps.undo()", before, "second undo");
    SaveState(label + ": undone, saved and loaded", before, saved);
    check(L"orvaneOps.redo()", after, "second redo");
    SaveState(label + ": done, saved and loaded", after, saved);
    RunScript(L"orvaneOps.undo()", label + ": third undo");
    return whole && SceneFingerprint() == before;
}

void LoadSavedStates(std::vector<SavedState>& saved)
{
    for (const SavedState& s : saved) {
        MSTR error;
        if (!GetCOREInterface()->LoadSceneFromBytes(s.bytes, &error))
            ADD_FAILURE() << s.what << ": load: " << Narrow(error.data());
        else
            EXPECT_TRUE(SameFingerprint(s.fingerprint, SceneFingerprint(), s.what));
    }
    saved.clear();
}

}  // namespace testsupport
