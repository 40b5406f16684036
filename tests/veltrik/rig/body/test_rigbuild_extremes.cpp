// Built rigs with every number at the far end of the floats or ints at once: a rig of each type is built, then
// every value control of its panels is moved to the value (as a drag past a slider's end, or a script, writes
// it through the control's wiring), then every number parameter of every object, controller, modifier and
// attribute of the scene is set to it, and then every track under every node's transform controller (places,
// scales, angles, transforms kept whole). The values: +-1e30, +-the largest float and the largest int. After each
// step every node stands at a finite place at three frames, and the scene saves, loads and stands finite again.
#include "rigsystem_fixture.h"

#include "nodehelpers.h"
#include "uipanel/uicontrol.h"

#include <orvane/custattrib.h>
#include <orvane/interval.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <vector>

using namespace rigsys;

namespace {

const TimeValue kTimes[] = {0, 15 * 160, 30 * 160};

bool Finite(const Point3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Every node evaluated at the three times: succeeds when each world matrix is finite, else counts the node-frames
// that are not and names the first few.
::testing::AssertionResult EveryNodeFinite()
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    std::ostringstream out;
    int bad = 0;
    for (TimeValue t : kTimes)
        for (int i = 0; i < nodes.Count(); ++i) {
            INode* n = nodes[i];
            if (n->IsRootNode())
                continue;
            n->EvalWorldState(t);
            const Matrix3 tm = n->GetNodeTM(t);
            bool ok = true;
            for (int r = 0; r < 4; ++r)
                ok = ok && Finite(tm.GetRow(r));
            if (!ok && ++bad <= 8)
                out << N(n->GetName()) << " at " << t << "; ";
        }
    if (bad == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " node-frames not finite: " << out.str();
}

// Every parameter block reachable from the scene's nodes: through references (controllers and their
// sub-controllers, objects, modifiers, panels) and custom attributes; other nodes are reached as nodes.
std::vector<IParamBlock2*> SceneBlocks()
{
    std::vector<IParamBlock2*> blocks;
    std::set<ReferenceTarget*> seen;
    std::vector<ReferenceTarget*> todo;
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    for (int i = 0; i < nodes.Count(); ++i)
        todo.push_back(nodes[i]);
    while (!todo.empty()) {
        ReferenceTarget* t = todo.back();
        todo.pop_back();
        if (!t || !seen.insert(t).second)
            continue;
        if (auto* pb = dynamic_cast<IParamBlock2*>(t))
            if (pb->GetDesc())
                blocks.push_back(pb);
        for (int k = 0; k < t->NumRefs(); ++k) {
            if (ReferenceTarget* r = t->GetReference(k))
                todo.push_back(r);
        }
        if (ICustAttribContainer* cc = t->GetCustAttribContainer())
            for (int i = 0; i < cc->GetNumCustAttribs(); ++i)
                todo.push_back(cc->GetCustAttrib(i));
    }
    return blocks;
}

bool IsNumber(const ParamDef& d)
{
    return IsFloatParamType(d.type) || (IsIntParamType(d.type) && d.BaseType() != TYPE_BOOL);
}

bool IsPoint(const ParamDef& d)
{
    switch (d.BaseType()) {
    case TYPE_POINT3:
    case TYPE_POINT4:
    case TYPE_POINT2:
        return true;
    default:
        return false;
    }
}

int AsInt(double v)
{
    // Held at both ends of the int range: a far negative value is no int either.
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Sets every number entry (floats, ints but flags, and the components of points) of every block to v.
int SetEveryNumber(double v)
{
    int n = 0;
    const float f = static_cast<float>(v);
    for (IParamBlock2* pb : SceneBlocks()) {
        for (int i = 0; i < pb->NumParams(); ++i) {
            const ParamDef d = pb->GetParamDef(pb->IndextoID(i));
            for (int j = 0; j < pb->Count(d.ID); ++j) {
                if (IsNumber(d)) {
                    if (IsFloatParamType(d.type))
                        pb->SetValue(d.ID, 0, f, j);
                    else
                        pb->SetValue(d.ID, 0, AsInt(v), j);
                    ++n;
                } else if (d.BaseType() == TYPE_POINT3) {
                    pb->SetValue(d.ID, 0, Point3(f, f, f), j);
                    ++n;
                } else if (d.BaseType() == TYPE_POINT2) {
                    pb->SetValue(d.ID, 0, Point2(f, f), j);
                    ++n;
                } else if (d.BaseType() == TYPE_POINT4) {
                    pb->SetValue(d.ID, 0, Point4(f, f, f, f), j);
                    ++n;
                }
            }
        }
    }
    return n;
}

// Sets the value of every leaf track under every node's transform controller to v at the three times: positions
// and points to [v, v, v], scales to v on each axis, floats (angles of Euler rotations among them) to v, and a
// transform kept whole to a scale of v with the place [v, v, v]. Answers the number of tracks set.
int SetEveryNodeTrack(double v)
{
    const float f = static_cast<float>(v);
    int n = 0;
    std::set<Animatable*> seen;
    std::vector<Animatable*> todo;
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    for (int i = 0; i < nodes.Count(); ++i)
        if (!nodes[i]->IsRootNode())
            todo.push_back(nodes[i]->GetTMController());
    while (!todo.empty()) {
        Animatable* a = todo.back();
        todo.pop_back();
        if (!a || !seen.insert(a).second)
            continue;
        for (int i = 0; i < a->NumSubs(); ++i)
            if (auto* sub = dynamic_cast<Control*>(a->SubAnim(i)))
                todo.push_back(sub);
        auto* c = dynamic_cast<Control*>(a);
        if (!c || !c->IsLeaf())
            continue;
        for (TimeValue t : kTimes) {
            switch (c->SuperClassID()) {
            case CTRL_FLOAT_CLASS_ID: {
                float x = f;
                c->SetValue(t, &x, 1, CTRL_ABSOLUTE);
                break;
            }
            case CTRL_POSITION_CLASS_ID:
            case CTRL_POINT3_CLASS_ID: {
                Point3 p(f, f, f);
                c->SetValue(t, &p, 1, CTRL_ABSOLUTE);
                break;
            }
            case CTRL_SCALE_CLASS_ID: {
                ScaleValue sv(Point3(f, f, f));
                c->SetValue(t, &sv, 1, CTRL_ABSOLUTE);
                break;
            }
            case CTRL_MATRIX3_CLASS_ID: {
                Matrix3 m = ScaleMatrix(Point3(f, f, f));
                m.SetTrans(Point3(f, f, f));
                SetXFormPacket packet(m);
                c->SetValue(t, &packet, 1, CTRL_ABSOLUTE);
                break;
            }
            default:
                continue;
            }
        }
        ++n;
    }
    return n;
}

// Moves every value control of every panel to v, at each of the three times, through its value parameters (and
// so through their wiring into the rig).
int MoveEveryValueControl(double v)
{
    int n = 0;
    const float f = static_cast<float>(v);
    for (IParamBlock2* pb : SceneBlocks()) {
        ReferenceMaker* owner = pb->GetOwner();
        auto* a = owner ? dynamic_cast<Animatable*>(owner) : nullptr;
        if (!a || !IsUIValueControlClass(a->ClassID()))
            continue;
        for (ParamID id : {uic_value, uic_x_value, uic_y_value}) {
            if (!HasParam(pb, id))
                continue;
            for (TimeValue t : kTimes)
                pb->SetValue(id, t, f);
            ++n;
        }
    }
    return n;
}

class RigBuildExtremes : public Fixture, public ::testing::WithParamInterface<int> {};

TEST_P(RigBuildExtremes, EveryNumberAtItsFarEndLeavesEveryNodeFinite)
{
    RigSystem* rig = MakeRig();
    rig->SetType(GetParam());
    ASSERT_TRUE(rig->CreateRig());
    ASSERT_TRUE(EveryNodeFinite()) << "as built";
    constexpr double kMaxFloat = std::numeric_limits<float>::max();
    for (double v : {1e30, -1e30, kMaxFloat, -kMaxFloat, static_cast<double>(std::numeric_limits<int>::max())}) {
        SCOPED_TRACE("every number at " + std::to_string(v));
        MoveEveryValueControl(v);
        EXPECT_TRUE(EveryNodeFinite()) << "with the panel's controls moved";
        EXPECT_GT(SetEveryNumber(v), 0);
        EXPECT_TRUE(EveryNodeFinite()) << "with every parameter set";
        EXPECT_GT(SetEveryNodeTrack(v), 0);
        EXPECT_TRUE(EveryNodeFinite()) << "with every track of every node set";
        ASSERT_TRUE(RoundTrip()) << "the scene does not save and load";
        EXPECT_TRUE(EveryNodeFinite()) << "after a save and load";
    }
}

INSTANTIATE_TEST_SUITE_P(RigTypes, RigBuildExtremes, ::testing::Range(0, static_cast<int>(RigType_Count)),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return N(GetRigTypeScriptName(info.param));
                         });

}  // namespace
