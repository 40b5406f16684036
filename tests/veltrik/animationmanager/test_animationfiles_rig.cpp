// A rig's animation saved to a file and loaded back onto the same rig: the default two-legged rig with a small wave
// keyed on every control shape at every frame, its limbs in IK and in FK. Every node's world matrix, every panel
// control's value and every rig attribute's value comes back as it was at every keyed frame. So do a leg held just
// short of full reach under a root scaled a few parts in a million below one (where the knee's bend turns the
// smallest change of the goal's distance into a visible move) and limbs whose joints carry uneven scales.
#include "animationmanager_fixture.h"
#include "keyrun_checks.h"

#include "animationmanager/animationmanagerimpl.h"
#include "matrix_checks.h"

#include "helpers/controlshape.h"
#include "iksolvers/ikfkchain.h"
#include "iksolvers/ikfkcontrol.h"
#include "nodehelpers.h"
#include "rig/body/rigattribs.h"
#include "rig/rigsystem.h"
#include "uipanel/uicontrol.h"
#include "uipanel/uinodecontrols.h"
#include "uipanel/uipanel.h"

#include <orvane/custattrib.h>
#include <orvane/hold.h>
#include <orvane/modifier.h>
#include <orvane/paramrelay.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>

using namespace amtest;

namespace {

constexpr int kFrames = 60;

std::string Narrow(const std::wstring& s) { return std::string(s.begin(), s.end()); }

// Every value the round trip must keep, by a readable key, at every frame.
using Snapshot = std::map<std::string, std::vector<float>>;

void AddBlockValues(Snapshot& out, const std::string& prefix, IParamBlock2* pb, TimeValue t)
{
    for (int p = 0; pb && p < pb->NumParams(); ++p) {
        const ParamID id = pb->IndextoID(p);
        const ParamDef& def = pb->GetParamDef(id);
        if (def.IsTab())
            continue;
        const std::string key = prefix + Narrow(def.int_name.c_str());
        switch (def.BaseType()) {
        case TYPE_FLOAT: case TYPE_ANGLE: case TYPE_PCNT_FRAC: case TYPE_WORLD:
            out[key].push_back(pb->GetFloat(id, t));
            break;
        case TYPE_INT: case TYPE_BOOL: case TYPE_INDEX:
            out[key].push_back(static_cast<float>(pb->GetInt(id, t)));
            break;
        default:
            break;
        }
    }
}

Snapshot Take()
{
    INodeTab nodes;
    CollectAllSceneNodes(nodes);
    Snapshot out;
    for (int f = 0; f < kFrames; ++f) {
        const TimeValue t = Frame(f);
        for (INode* n : nodes) {
            if (!n || n->IsRootNode())
                continue;
            const std::string name = Narrow(n->GetName());
            const Matrix3 tm = n->GetNodeTM(t);
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 3; ++c)
                    out[name + " tm" + std::to_string(r) + std::to_string(c)].push_back(tm.GetRow(r)[c]);
            Tab<Modifier*> mods;
            CollectNodeModifiers(n, mods);
            for (Modifier* m : mods)
                if (ICustAttribContainer* cc = m ? m->GetCustAttribContainer() : nullptr)
                    for (int i = 0; i < cc->GetNumCustAttribs(); ++i)
                        if (CustAttrib* ca = cc->GetCustAttrib(i))
                            AddBlockValues(out, name + " " + Narrow(ca->GetName()) + ".", ca->GetParamBlock(0), t);
            if (auto* panel = dynamic_cast<UIPanel*>(GetNodeBaseObject(n)))
                for (int i = 0; i < panel->NumControls(); ++i)
                    if (UIControl* c = panel->GetControl(i); c && c->pblock)
                        for (ParamID id : {uic_value, uic_x_value, uic_y_value, uic_state})
                            if (c->pblock->GetParamDef(id).ID == id) {
                                const std::string key = name + " control " + std::to_string(i) + "." +
                                                        Narrow(c->pblock->GetParamDef(id).int_name.c_str());
                                out[key].push_back(id == uic_state
                                                       ? static_cast<float>(c->pblock->GetInt(id, t))
                                                       : c->pblock->GetFloat(id, t));
                            }
        }
    }
    return out;
}

// The values that moved by more than tol, worst first (at most ten).
std::string Differences(const Snapshot& a, const Snapshot& b, float tol)
{
    std::vector<std::pair<float, std::string>> moved;
    for (const auto& [key, values] : a) {
        auto it = b.find(key);
        if (it == b.end() || it->second.size() != values.size()) {
            moved.emplace_back(1e30f, key + " missing");
            continue;
        }
        float worst = 0.0f;
        int at = 0;
        for (size_t f = 0; f < values.size(); ++f)
            if (const float d = std::fabs(values[f] - it->second[f]); !(d <= worst)) {
                worst = d;
                at = static_cast<int>(f);
            }
        if (!(worst <= tol)) {
            std::ostringstream s;
            s << key << " by " << worst << " at frame " << at;
            moved.emplace_back(worst, s.str());
        }
    }
    std::sort(moved.begin(), moved.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::string out;
    for (size_t i = 0; i < moved.size() && i < 10; ++i)
        out += "  " + moved[i].second + "\n";
    if (moved.size() > 10)
        out += "  ... " + std::to_string(moved.size()) + " values in all\n";
    return out;
}

class RigRoundTrip : public AnimTest {
protected:
    // The default two-legged rig with its root bone, the limbs set to blend (1 IK, 0 FK; below 0 as built: the arms
    // in FK, the legs in IK).
    void Build(float ikfk)
    {
        auto* rig = new RigSystem(FALSE);
        rigNode = GetCOREInterface()->CreateObjectNode(rig);
        rig->SetType(RigType_Biped);
        rig->pblock->SetValue(rig_root_bone, 0, TRUE);
        ASSERT_TRUE(rig->CreateRig());
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        for (INode* n : nodes) {
            if (!n || n->IsRootNode())
                continue;
            Object* base = GetNodeBaseObject(n);
            if (base && base->ClassID() == CONTROLSHAPE_CLASS_ID)
                controls.push_back(n);
            Tab<Modifier*> mods;
            CollectNodeModifiers(n, mods);
            for (Modifier* m : mods)
                if (ICustAttribContainer* cc = m ? m->GetCustAttribContainer() : nullptr)
                    for (int i = 0; i < cc->GetNumCustAttribs(); ++i)
                        if (CustAttrib* ca = cc->GetCustAttrib(i);
                            ca && ca->ClassID() == LIMBATTRIB_CLASS_ID && ikfk >= 0.0f)
                            ca->GetParamBlock(0)->SetValue(la_ikfk_blend, 0, ikfk);
        }
    }
    // A small wave on every control at every step-th frame, parents before children; phase gives another motion,
    // turn another size of its turns (radians).
    void Key(float phase = 0.0f, int step = 1, float turn = 0.05f)
    {
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f < kFrames; f += step)
            for (size_t i = 0; i < controls.size(); ++i) {
                INode* n = controls[i];
                const TimeValue t = Frame(f);
                const float a = turn * std::sin(0.3f * float(f) + float(i) + phase);
                const Matrix3 cur = n->GetNodeTM(t);
                Matrix3 wave(1);
                wave.RotateX(a);
                wave.RotateY(0.5f * a);
                Matrix3 tm = wave * cur;
                tm.SetTrans(cur.GetTrans() +
                            Point3(0.0f, 0.0f, 0.2f * std::sin(0.25f * float(f) + 0.5f * float(i) + phase)));
                n->SetNodeTM(t, tm);
            }
    }
    // Saves the selection's rigs and loads them back: every value within tol of what it was.
    void RoundTrip(float tol = 2e-3f)
    {
        QTemporaryDir dir;
        const std::wstring path = dir.filePath("rig.anim").toStdWString();
        Select({controls.front()});
        const Snapshot before = Take();
        ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x9)) << Narrow(Veltrik::GetAnimationManagerError());
        ASSERT_TRUE(Veltrik::LoadAnimationFile(path, 0x49)) << Narrow(Veltrik::GetAnimationManagerError());
        const Snapshot after = Take();
        EXPECT_EQ(Differences(before, after, tol), "");
    }

    INode* Named(const wchar_t* name) { return GetCOREInterface()->GetINodeByName(name); }

    // The rig's animation (keyed at every frame) saved and undone, the rig keyed with another motion at every
    // otherStep-th frame, then the file loaded twice (each load undone) onto every node of the rig selected in a
    // shuffled order: asking the nodes for every matrix at every key, and with the nodes' matrices kept over the
    // whole load (and with the rig controls' rotation keys, within their tolerance). Each write moves the nodes
    // below it and those that follow it (constraints, chains), and in that order the nodes written later hang below
    // nodes kept before such a write, so a kept matrix that outlived its write shows. Where the other motion's keys are sparser than the file's, a key written moves the element's
    // dependents at the next key times, which its loop asks next: a matrix of theirs kept from before the loop
    // and answered during it shows too. Both loads write key after key, and give the same bytes when captured.
    void LoadAskingAndKeeping(int otherStep)
    {
        QTemporaryDir dir;
        const std::wstring path = dir.filePath("rig.anim").toStdWString();
        Select({controls.front()});
        theHold.Begin();
        Key();
        ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x9)) << Narrow(Veltrik::GetAnimationManagerError());
        theHold.Cancel();
        Key(1.0f, otherStep);
        Veltrik::AnimationData file, before;
        ASSERT_TRUE(Veltrik::ReadAnimationFile(file, path));
        Veltrik::CollectAnimation(before, 0x9);
        INodeTab all;
        CollectAllSceneNodes(all);
        std::vector<INode*> order;
        for (INode* n : all)
            if (n && !n->IsRootNode())
                order.push_back(n);
        std::mt19937 random(7);
        std::shuffle(order.begin(), order.end(), random);
        GetCOREInterface()->ClearNodeSelection(FALSE);
        for (INode* n : order)
            GetCOREInterface()->SelectNode(n, 0);
        auto load = [&](bool keep, bool rotationKeys, Snapshot* seen) {
            Veltrik::AnimManagerImpl::TransformWorldCacheEnabled() = keep;
            Veltrik::AnimManagerImpl::TransformKeyRunsEnabled() = false;
            Veltrik::AnimManagerImpl::RigRotationKeysEnabled() = rotationKeys;
            theHold.Begin();
            EXPECT_TRUE(Veltrik::ApplyAnimation(file, 0x41, FALSE, L"rig"));
            Veltrik::AnimationData after;
            Veltrik::CollectAnimation(after, 0x9);
            if (seen)
                *seen = Take();
            theHold.Cancel();
            Veltrik::AnimManagerImpl::TransformWorldCacheEnabled() = true;
            Veltrik::AnimManagerImpl::TransformKeyRunsEnabled() = true;
            Veltrik::AnimManagerImpl::RigRotationKeysEnabled() = true;
            return after;
        };
        // The rig controls' rotation keys (equal within float rounding only) read the kept matrices too: their
        // motion stays with the asked one's.
        Snapshot seenAsked, seenRotationKeys;
        const Veltrik::AnimationData asked = load(false, false, &seenAsked);
        const Veltrik::AnimationData kept = load(true, false, nullptr);
        load(true, true, &seenRotationKeys);
        EXPECT_FALSE(asked == before);
        EXPECT_EQ(kept.size(), asked.size());
        EXPECT_TRUE(kept == asked);
        EXPECT_EQ(Differences(seenAsked, seenRotationKeys, 5e-4f), "");
        Veltrik::AnimationData undone;
        Veltrik::CollectAnimation(undone, 0x9);
        EXPECT_TRUE(undone == before);
    }

    // What the reload comparisons start from: the rig's file saved and read back, the rig keyed with another motion
    // (once more at every other frame when sparse, so that loads land between old keys too), its keys then, and
    // every node, all selected.
    struct Reload {
        Veltrik::AnimationData file, before;
        INodeTab all;
    };
    void SaveAndKeyAnew(Reload& r, bool sparse)
    {
        QTemporaryDir dir;
        const std::wstring path = dir.filePath("rig.anim").toStdWString();
        Select({controls.front()});
        ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x9)) << Narrow(Veltrik::GetAnimationManagerError());
        Key(1.0f);
        if (sparse)
            for (INode* n : controls)
                for (int f = 1; f < kFrames; f += 2)
                    n->GetTMController()->DeleteKeyAtTime(f * GetTicksPerFrame());
        ASSERT_TRUE(Veltrik::ReadAnimationFile(r.file, path));
        Veltrik::CollectAnimation(r.before, 0x9);
        CollectAllSceneNodes(r.all);
        GetCOREInterface()->ClearNodeSelection(FALSE);
        for (INode* n : r.all)
            if (n && !n->IsRootNode())
                GetCOREInterface()->SelectNode(n, 0);
    }

    // The rig's file loaded onto the rig keyed with another motion once with a fast path's switch on and once off
    // (each load undone): every key of every node's transform tracks is the same to the byte, and so is the capture.
    // The switches: keys written as runs or key by key (`TransformKeyRunsEnabled`), float tracks' messages held to
    // the end of each track's keys or told at every step (`FloatTrackMessagesHeld`), the same for position, rotation
    // and scale tracks (`TransformTrackMessagesHeld`), key records appended as one run or one by one
    // (`KeyRecordRunsEnabled`). The rig keyed once more at every other frame (sparse) makes the runs land between
    // old keys too.
    // Every panel picker has looked at its node's keys since the last change (none waits for it) and shows what a
    // fresh look at the current time shows.
    static void ExpectPickerMarksFresh()
    {
        INodeTab nodes;
        CollectAllSceneNodes(nodes);
        Interface* core = GetCOREInterface();
        int pickers = 0;
        for (INode* n : nodes)
            if (auto* panel = n ? dynamic_cast<UIPanel*>(GetNodeBaseObject(n)) : nullptr)
                for (int i = 0; i < panel->NumControls(); ++i)
                    if (auto* picker = dynamic_cast<UIPicker*>(panel->GetControl(i)); picker && picker->pblock) {
                        ++pickers;
                        EXPECT_FALSE(picker->hasKeyStale) << Narrow(n->GetName()) << " control " << i;
                        const int cached = picker->hasKeyCache;
                        const int fresh = picker->pblock->GetInt(uic_has_key, core ? core->GetTime() : 0);
                        EXPECT_EQ(cached != 0, fresh != 0) << Narrow(n->GetName()) << " control " << i;
                    }
        EXPECT_GT(pickers, 0);
    }

    void LoadWithSwitchOnAndOff(bool& fastPath, bool sparse)
    {
        Reload r;
        SaveAndKeyAnew(r, sparse);
        if (testing::Test::HasFatalFailure())
            return;
        const Veltrik::AnimationData& file = r.file;
        const Veltrik::AnimationData& before = r.before;
        const INodeTab& all = r.all;
        auto load = [&](bool on, std::vector<unsigned char>& keys) {
            fastPath = on;
            theHold.Begin();
            EXPECT_TRUE(Veltrik::ApplyAnimation(file, 0x41, FALSE, L"rig"));
            ExpectPickerMarksFresh();
            Veltrik::AnimationData after;
            Veltrik::CollectAnimation(after, 0x9);
            for (INode* n : all)
                if (n && !n->IsRootNode())
                    keyruncheck::AppendKeyBytes(n->GetTMController(), keys);
            theHold.Cancel();
            fastPath = true;
            return after;
        };
        std::vector<unsigned char> keysOn, keysOff;
        const Veltrik::AnimationData on = load(true, keysOn);
        const Veltrik::AnimationData off = load(false, keysOff);
        EXPECT_FALSE(off == before);
        EXPECT_GT(keysOff.size(), 100000u);
        EXPECT_TRUE(keysOn == keysOff);
        EXPECT_TRUE(on == off);
        Veltrik::AnimationData undone;
        Veltrik::CollectAnimation(undone, 0x9);
        EXPECT_TRUE(undone == before);
    }

    // The rig's file loaded onto the rig keyed with another motion once with the rig controls' rotation keys
    // (`RigRotationKeysEnabled`) and once through their world matrices, with flags (over time, from the file, the
    // mirror's bits) and key runs on or off; the rig keyed once more at every other frame (sparse) makes the keys land
    // between old keys too. Both loads put every node at every frame within tol of the other, and their keys are the
    // same bytes exactly when byteEqual (no rig control under rigid parents) and differ otherwise. Each load is undone
    // to the keys before it; the first is redone to its own keys.
    void LoadWithRotationKeysOnAndOff(DWORD flags, bool sparse, bool runs, float tol, bool byteEqual)
    {
        Reload r;
        SaveAndKeyAnew(r, sparse);
        if (testing::Test::HasFatalFailure())
            return;
        const Veltrik::AnimationData& file = r.file;
        const Veltrik::AnimationData& before = r.before;
        const INodeTab& all = r.all;
        struct Loaded {
            Snapshot seen;
            Veltrik::AnimationData captured;
            std::vector<unsigned char> keys;
        };
        auto load = [&](bool on, bool redo) {
            Loaded out;
            Veltrik::AnimManagerImpl::RigRotationKeysEnabled() = on;
            Veltrik::AnimManagerImpl::TransformKeyRunsEnabled() = runs;
            theHold.ClearUndoBuffer();
            theHold.Begin();
            EXPECT_TRUE(Veltrik::ApplyAnimation(file, flags, FALSE, L"rig"));
            theHold.Accept(L"Load");
            Veltrik::AnimManagerImpl::RigRotationKeysEnabled() = true;
            Veltrik::AnimManagerImpl::TransformKeyRunsEnabled() = true;
            out.seen = Take();
            Veltrik::CollectAnimation(out.captured, 0x9);
            for (INode* n : all)
                if (n && !n->IsRootNode())
                    keyruncheck::AppendKeyBytes(n->GetTMController(), out.keys);
            EXPECT_TRUE(theHold.Undo());
            Veltrik::AnimationData undone;
            Veltrik::CollectAnimation(undone, 0x9);
            EXPECT_TRUE(undone == before) << "undone";
            if (redo) {
                EXPECT_TRUE(theHold.Redo());
                Veltrik::AnimationData redone;
                Veltrik::CollectAnimation(redone, 0x9);
                EXPECT_TRUE(redone == out.captured) << "redone";
                EXPECT_TRUE(theHold.Undo());
            }
            return out;
        };
        const Loaded on = load(true, true);
        const Loaded off = load(false, false);
        EXPECT_FALSE(off.captured == before);
        EXPECT_GT(off.keys.size(), 100000u);
        EXPECT_EQ(Differences(off.seen, on.seen, tol), "");
        EXPECT_EQ(on.keys == off.keys, byteEqual);
        if (byteEqual)
            EXPECT_TRUE(on.captured == off.captured);
    }

    INode* rigNode = nullptr;
    std::vector<INode*> controls;
};

TEST_F(RigRoundTrip, TwoLeggedRigInIK)
{
    Build(1.0f);
    ASSERT_GE(controls.size(), 70u);
    Key();
    RoundTrip();
}

// The rig's root turned a little at every frame and scaled so that its axes' squared lengths fall 0.97e-5 to 1.03e-5
// short of one (the size a long take of keyed turns leaves), the left IK foot held 0.003 short of the leg's full
// reach. The leg solve must take such a frame as it is: had it counted it as unscaled, the foot would miss its goal
// by about 5e-4, and the file's rounding, which moves a frame across that line, would bend the knee by 0.02.
TEST_F(RigRoundTrip, LegNearFullReachUnderNearUnitScale)
{
    Build(1.0f);
    INode* root = Named(L"Rig_main");
    INode* thigh = Named(L"Rig_l_thigh");
    INode* calf = Named(L"Rig_l_calf");
    INode* foot = Named(L"Rig_l_foot");
    INode* goal = Named(L"Rig_l_ik_foot");
    ASSERT_TRUE(root && thigh && calf && foot && goal);
    {
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f < kFrames; ++f) {
            const TimeValue t = Frame(f);
            const double shortBy = 0.97e-5 + 0.06e-5 * f / (kFrames - 1);
            const float s = static_cast<float>(std::sqrt(1.0 - shortBy));
            const Matrix3 cur = root->GetNodeTM(t);
            Matrix3 turn(1);
            turn.RotateX(0.3f * std::sin(0.7f * float(f)));
            turn.RotateZ(0.2f * std::cos(0.5f * float(f)));
            const Matrix3 turned = turn * cur;
            const Point3 x = Normalize(turned.GetRow(0));
            const Point3 y = Normalize(CrossProd(turned.GetRow(2), x));
            Matrix3 tm(x * s, y * s, CrossProd(x, y) * s, cur.GetTrans());
            root->SetNodeTM(t, tm);
            const Point3 hip = thigh->GetNodeTM(t).GetTrans();
            const float reach = Length(calf->GetNodeTM(t).GetTrans() - hip) +
                                Length(foot->GetNodeTM(t).GetTrans() - calf->GetNodeTM(t).GetTrans());
            Matrix3 g = goal->GetNodeTM(t);
            g.SetTrans(hip + Normalize(g.GetTrans() - hip) * (reach - 0.003f));
            goal->SetNodeTM(t, g);
        }
    }
    for (int f = 0; f < kFrames; ++f) {
        const TimeValue t = Frame(f);
        EXPECT_LT(Length(foot->GetNodeTM(t).GetTrans() - goal->GetNodeTM(t).GetTrans()), 1e-4f) << "frame " << f;
    }
    RoundTrip();
}

// The left limbs' upper joints keyed with uneven scales (a few percent apart on their axes) besides a small turn at
// every frame, the limbs in IK and in FK. Loading must leave the joints' FK tracks as their own records set them: the
// matrices the chain shows carry the scales down the limb, and written back into the FK tracks they would stretch
// and turn the joints below (by 0.48 at the knee in IK, 0.16 at the fingers in FK).
class RigRoundTripUnevenScales : public RigRoundTrip, public testing::WithParamInterface<float> {};

TEST_P(RigRoundTripUnevenScales, LimbsComeBack)
{
    Build(GetParam());
    std::vector<INode*> joints;
    for (const wchar_t* name : {L"Rig_l_thigh", L"Rig_l_calf", L"Rig_l_upper_arm", L"Rig_l_forearm"}) {
        joints.push_back(Named(name));
        ASSERT_TRUE(joints.back());
    }
    {
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f < kFrames; ++f)
            for (size_t i = 0; i < joints.size(); ++i) {
                INode* n = joints[i];
                const TimeValue t = Frame(f);
                const Matrix3 cur = n->GetNodeTM(t);
                Matrix3 turn(1);
                turn.RotateY(0.05f * std::sin(0.3f * float(f) + float(i)));
                const Matrix3 turned = turn * cur;
                const Point3 x = Normalize(turned.GetRow(0));
                const Point3 y = Normalize(CrossProd(turned.GetRow(2), x));
                const float a = i % 2 ? 0.97f : 1.03f;
                n->SetNodeTM(t, Matrix3(x * a, y * (2.0f - a), CrossProd(x, y), cur.GetTrans()));
            }
    }
    RoundTrip();
}

INSTANTIATE_TEST_SUITE_P(IKAndFK, RigRoundTripUnevenScales, testing::Values(1.0f, 0.0f),
                         [](const testing::TestParamInfo<float>& i) { return i.param > 0.5f ? "IK" : "FK"; });

// The main control scaled unevenly, by up to a given part per axis (constant on one axis, changing over time on the
// other two), keyed every fifth frame, the controls keyed at every frame below it; saved, the rig keyed with another
// motion turned further, and the file loaded back. Every value comes back within float rounding: 1e-3 on a rig about
// 150 units tall, where the round trip of the unscaled rig leaves 3e-4 in IK. (The parts a load takes from a file's
// local matrix are taken under the parent, PartsUnderAnUnevenlyScaledParentAreTheNodesOwn.)
struct UnevenMainCase {
    const char* name;
    float part;
    float ikfk;
};

class RigRoundTripUnderUnevenMain : public RigRoundTrip, public testing::WithParamInterface<UnevenMainCase> {};

TEST_P(RigRoundTripUnderUnevenMain, EveryControlComesBackOverAnotherMotion)
{
    Build(GetParam().ikfk);
    INode* main = Named(L"Rig_main");
    ASSERT_TRUE(main);
    const float a = GetParam().part;
    {
        OrvaneSDK::AnimateScope on(true);
        for (int f = 0; f < kFrames; f += 5) {
            Matrix3 tm = main->GetNodeTM(Frame(f));
            const float x = 1.0f + a * std::sin(0.11f * float(f));
            const float y = 1.0f - a * std::cos(0.07f * float(f));
            tm.PreScale(Point3(x, y, 1.0f + a), TRUE);
            main->SetNodeTM(Frame(f), tm);
        }
    }
    Key();
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    Select({controls.front()});
    const Snapshot before = Take();
    ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x9)) << Narrow(Veltrik::GetAnimationManagerError());
    Key(1.0f, 1, 0.4f);
    ASSERT_TRUE(Veltrik::LoadAnimationFile(path, 0x49)) << Narrow(Veltrik::GetAnimationManagerError());
    EXPECT_EQ(Differences(before, Take(), 1e-3f), "");
}

INSTANTIATE_TEST_SUITE_P(Scales, RigRoundTripUnderUnevenMain,
                         testing::Values(UnevenMainCase{"NoneInIK", 0.0f, 1.0f},
                                         UnevenMainCase{"FivePercentInIK", 0.05f, 1.0f},
                                         UnevenMainCase{"FivePercentInFK", 0.05f, 0.0f},
                                         UnevenMainCase{"TwentyPercentInIK", 0.2f, 1.0f},
                                         UnevenMainCase{"TwentyPercentInFK", 0.2f, 0.0f}),
                         [](const testing::TestParamInfo<UnevenMainCase>& i) { return i.param.name; });

TEST_F(RigRoundTrip, TwoLeggedRigInFK)
{
    Build(0.0f);
    Key();
    RoundTrip();
}

TEST_F(RigRoundTrip, KeptMatricesLoadTheKeysOfAskingTheNodesInIK)
{
    Build(1.0f);
    LoadAskingAndKeeping(1);
}

TEST_F(RigRoundTrip, KeptMatricesLoadTheKeysOfAskingTheNodesInFK)
{
    Build(0.0f);
    LoadAskingAndKeeping(1);
}

TEST_F(RigRoundTrip, KeptMatricesLoadTheKeysOfAskingTheNodesOverSparserKeysInIK)
{
    Build(1.0f);
    LoadAskingAndKeeping(4);
}

// Each fast path's switch, on a rig in IK or FK (0 or 1), keyed at every frame or between old keys (sparse).
struct SwitchCase {
    const char* name;
    bool& (*fastPath)();
    float ikfk;
    bool sparse;
};

class RigLoadSwitch : public RigRoundTrip, public testing::WithParamInterface<SwitchCase> {};

TEST_P(RigLoadSwitch, LoadsTheKeysOfThePlainPath)
{
    Build(GetParam().ikfk);
    Key();
    LoadWithSwitchOnAndOff(GetParam().fastPath(), GetParam().sparse);
}

INSTANTIATE_TEST_SUITE_P(
    Loads, RigLoadSwitch,
    testing::Values(SwitchCase{"KeyRunsInIK", &Veltrik::AnimManagerImpl::TransformKeyRunsEnabled, 1.0f, false},
                    SwitchCase{"KeyRunsInFKBetweenOldKeys", &Veltrik::AnimManagerImpl::TransformKeyRunsEnabled, 0.0f,
                               true},
                    SwitchCase{"HeldFloatTrackMessagesInIK", &Veltrik::AnimManagerImpl::FloatTrackMessagesHeld, 1.0f,
                               false},
                    SwitchCase{"HeldTransformTrackMessagesInIK",
                               &Veltrik::AnimManagerImpl::TransformTrackMessagesHeld, 1.0f, false},
                    SwitchCase{"KeyRecordRunsInFKBetweenOldKeys", &Veltrik::AnimManagerImpl::KeyRecordRunsEnabled,
                               0.0f, true},
                    SwitchCase{"KeptChainSolvesInIK", &Veltrik::AnimManagerImpl::ChainSolvesKept, 1.0f, false},
                    SwitchCase{"KeptChainSolvesHalfwayBetweenOldKeys", &Veltrik::AnimManagerImpl::ChainSolvesKept,
                               0.5f, true},
                    SwitchCase{"RelayedParamSetsInIK", &RelayedSetsSkipped, 1.0f, false},
                    SwitchCase{"RelayedParamSetsInFKBetweenOldKeys", &RelayedSetsSkipped, 0.0f, true},
                    SwitchCase{"HeldAfterNotificationsInIK", &Veltrik::AnimManagerImpl::AfterNotificationsHeld, 1.0f,
                               false}),
    [](const testing::TestParamInfo<SwitchCase>& i) { return i.param.name; });

// A rig control's keys under rigid parents take its tracks' own position and scale and the file's local rotation
// without the offset's, not the world matrices evaluated and taken apart: the same motion within float rounding, in
// IK and FK, between old keys, as runs and key by key, mirrored. Every node's world matrix stays within 5e-4 of the
// world matrices' path, a few units in the sixth digit of the rig's positions (8e-5 seen in FK; in IK, where the
// knee's bend near full reach magnifies the goal's rounding, 2.2e-4).
struct RotationKeysCase {
    const char* name;
    float ikfk;
    DWORD flags;
    bool sparse;
    bool runs;
};

constexpr DWORD kMirrorX = Veltrik::kAnimMirror | Veltrik::kAnimMirrorPos | Veltrik::kAnimMirrorRot |
                           Veltrik::kAnimMirrorPosX | Veltrik::kAnimMirrorRotX;

class RigRotationKeys : public RigRoundTrip, public testing::WithParamInterface<RotationKeysCase> {};

TEST_P(RigRotationKeys, LoadTheMotionOfWorldMatrices)
{
    Build(GetParam().ikfk);
    Key();
    LoadWithRotationKeysOnAndOff(GetParam().flags, GetParam().sparse, GetParam().runs, 5e-4f, false);
}

INSTANTIATE_TEST_SUITE_P(Loads, RigRotationKeys,
                         testing::Values(RotationKeysCase{"IKRuns", 1.0f, 0x41, false, true},
                                         RotationKeysCase{"FKRunsBetweenOldKeys", 0.0f, 0x41, true, true},
                                         RotationKeysCase{"IKKeyByKeyBetweenOldKeys", 1.0f, 0x41, true, false},
                                         RotationKeysCase{"FKMirrored", 0.0f, 0x41 | kMirrorX, false, true}),
                         [](const testing::TestParamInfo<RotationKeysCase>& i) { return i.param.name; });

// Keys the rig's root with a scale that differs per axis and changes over time.
void ScaleUnevenly(INode* root)
{
    OrvaneSDK::AnimateScope on(true);
    for (int f = 0; f < kFrames; f += 5) {
        Matrix3 tm = root->GetNodeTM(Frame(f));
        tm.PreScale(Point3(1.0f, 1.1f + 0.01f * float(f), 0.9f), TRUE);
        root->SetNodeTM(Frame(f), tm);
    }
}

// Under a root scaled unevenly no rig control below it has a rigid parent: the rotation keys give way to the world
// matrices, the same bytes.
TEST_F(RigRoundTrip, RotationKeysGiveWayUnderAScaledRoot)
{
    Build(0.0f);
    INode* root = Named(L"Rig_main");
    ASSERT_TRUE(root);
    ScaleUnevenly(root);
    Key();
    LoadWithRotationKeysOnAndOff(0x41, false, true, 0.0f, true);
}

// The left thigh (its chain's first joint, the limb in FK) keyed at frames 0 and 2 only, the calf at 0, 1 and 2. The
// file has the thigh turned at 0 and at 1 where it stood between its two keys, and lacks the records of the thigh's
// own tracks: loading it writes the thigh's key at 0 through the chain, which moves the thigh at 1, where it has no
// key yet. The load must see that move and key the file's pose there, though the calf's record, loaded first, had
// the chain solved at 1 before the write. Both with the chains' solves kept over the load and without.
TEST_F(RigRoundTrip, JointKeyWrittenMovesItsChainAtTheNextKeyTime)
{
    Build(0.0f);
    INode* thigh = Named(L"Rig_l_thigh");
    INode* calf = Named(L"Rig_l_calf");
    ASSERT_TRUE(thigh && calf);
    // n's matrix at frame f turned by a about the world's Y axis, in place.
    auto turned = [](INode* n, int f, float a) {
        const Matrix3 cur = n->GetNodeTM(Frame(f));
        Matrix3 turn(1);
        turn.RotateY(a);
        Matrix3 m = cur;
        m.SetTrans(Point3());
        m = m * turn;
        m.SetTrans(cur.GetTrans());
        return m;
    };
    {
        OrvaneSDK::AnimateScope on(true);
        for (int f : {0, 2})
            thigh->SetNodeTM(Frame(f), turned(thigh, f, 0.1f + 0.05f * float(f)));
        for (int f : {0, 1, 2})
            calf->SetNodeTM(Frame(f), turned(calf, f, 0.08f));
    }
    const Matrix3 between = thigh->GetNodeTM(Frame(1));
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    Select({calf, thigh});
    theHold.Begin();
    Matrix3 first;
    {
        OrvaneSDK::AnimateScope on(true);
        first = turned(thigh, 0, 0.4f);
        thigh->SetNodeTM(Frame(0), first);
        ASSERT_FALSE(matrixcheck::MatrixNear(thigh->GetNodeTM(Frame(1)), between, 1e-3f));
        thigh->SetNodeTM(Frame(1), between);
    }
    ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x1)) << Narrow(Veltrik::GetAnimationManagerError());
    theHold.Cancel();
    ASSERT_FALSE(matrixcheck::MatrixNear(thigh->GetNodeTM(Frame(0)), first, 1e-3f));

    Veltrik::AnimationData file;
    ASSERT_TRUE(Veltrik::ReadAnimationFile(file, path));
    {
        namespace AF = Veltrik::AnimFormat;
        std::unique_ptr<AF::AnimationDataRootT> root = AF::UnPackAnimationDataRoot(file.data());
        bool stripped = false;
        for (auto& n : root->nodes)
            if (n && n->name == "Rig_l_thigh" && n->transform && !n->transform->subanims.empty()) {
                n->transform->subanims.clear();
                stripped = true;
            }
        ASSERT_TRUE(stripped);
        flatbuffers::FlatBufferBuilder b;
        AF::FinishAnimationDataRootBuffer(b, AF::AnimationDataRoot::Pack(b, root.get()));
        file.assign(b.GetBufferPointer(), b.GetBufferPointer() + b.GetSize());
    }
    auto load = [&](bool keep, std::vector<unsigned char>& keys) {
        Veltrik::AnimManagerImpl::ChainSolvesKept() = keep;
        theHold.Begin();
        EXPECT_TRUE(Veltrik::ApplyAnimation(file, 0x41, FALSE, L"rig"));
        EXPECT_TRUE(matrixcheck::MatrixNear(thigh->GetNodeTM(Frame(0)), first, 1e-4f)) << "kept " << keep;
        EXPECT_TRUE(matrixcheck::MatrixNear(thigh->GetNodeTM(Frame(1)), between, 1e-4f)) << "kept " << keep;
        for (INode* n : {thigh, calf})
            keyruncheck::AppendKeyBytes(n->GetTMController(), keys);
        theHold.Cancel();
        Veltrik::AnimManagerImpl::ChainSolvesKept() = true;
    };
    std::vector<unsigned char> keysOn, keysOff;
    load(true, keysOn);
    load(false, keysOff);
    EXPECT_FALSE(keysOn.empty());
    EXPECT_TRUE(keysOn == keysOff);
}


// The rig keyed, saved and loaded back, twice, as built (arms in FK, legs in IK) and wholly in IK: every joint keeps
// the file's keys to the byte, and every limb ends with its blend. The joints' own tracks' records set their keys;
// their transform records find a joint in FK where it stands, and a joint in IK is not written (its FK rotation does
// not show). Two faults broke this: the panel holds one slider of each name per limb ("IKFK Blend" four times), and
// every slider record went to the first of the name, so the legs' blend of 1 switched the right arm to IK until its
// chain's own record, and the arm's joints, read in IK, were written through the chain; and the legs' joints in IK,
// whose solve near full reach moves a few parts in 100,000 with the rounding of the keys above them, were written
// with the rotations they show.
class RigReloadJointKeys : public RigRoundTrip, public testing::WithParamInterface<float> {};

TEST_P(RigReloadJointKeys, AreTheFilesKeys)
{
    Build(GetParam());
    Key();
    INodeTab all;
    CollectAllSceneNodes(all);
    std::vector<INode*> joints;
    std::vector<std::pair<IKFKChain*, float>> blends;
    for (INode* n : all) {
        if (IKFKControl* c = n ? AsIKFKControl(n->GetTMController()) : nullptr; c && c->GetType() == kIKFKJoint)
            joints.push_back(n);
        if (IKFKChain* c = n ? AsIKFKChain(n->GetTMController()) : nullptr)
            blends.emplace_back(c, c->pblock->GetFloat(IKFKChain::ik_ikfk_blend, 0));
    }
    ASSERT_EQ(joints.size(), 12u);
    ASSERT_EQ(blends.size(), 4u);
    auto keyBytes = [&] {
        std::vector<unsigned char> out;
        for (INode* n : joints)
            keyruncheck::AppendKeyBytes(n->GetTMController(), out);
        return out;
    };
    const std::vector<unsigned char> before = keyBytes();
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    Select({controls.front()});
    ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x9)) << Narrow(Veltrik::GetAnimationManagerError());
    const Snapshot seen = Take();
    for (int load = 0; load < 2; ++load) {
        ASSERT_TRUE(Veltrik::LoadAnimationFile(path, 0x49)) << Narrow(Veltrik::GetAnimationManagerError());
        EXPECT_TRUE(keyBytes() == before) << "load " << load;
        for (const auto& [chain, blend] : blends)
            EXPECT_EQ(chain->pblock->GetFloat(IKFKChain::ik_ikfk_blend, 0), blend);
    }
    EXPECT_EQ(Differences(seen, Take(), 2e-3f), "");
}

INSTANTIATE_TEST_SUITE_P(AsBuiltAndIK, RigReloadJointKeys, testing::Values(-1.0f, 1.0f),
                         [](const testing::TestParamInfo<float>& i) { return i.param > 0.5f ? "IK" : "AsBuilt"; });

// A panel's sliders are its sub-animatables, named by their labels, and a rig's panel repeats labels: each record of
// a repeated name goes to the slider of that name that stands where the record stands among them, and a record
// beyond the sliders of its name goes nowhere (sent to the first of the name, the last record of a name would win).
TEST_F(RigRoundTrip, PanelSlidersOfOneLabelTakeTheirOwnRecords)
{
    auto* panel = static_cast<UIPanel*>(GetUIPanelDesc()->Create(FALSE));
    ASSERT_TRUE(panel);
    INode* node = GetCOREInterface()->CreateObjectNode(panel);
    std::vector<IParamBlock2*> sliders;
    const std::pair<const wchar_t*, float> made[] = {{L"Blend", 0.25f}, {L"Other", 0.5f}, {L"Blend", 0.75f}};
    for (const auto& [label, value] : made) {
        auto* c = dynamic_cast<UIControl*>(panel->AddControl(kUICHorizontalSlider, Point2(0.0f, 0.0f), false));
        ASSERT_TRUE(c && c->pblock);
        c->pblock->SetValue(uic_label, 0, label);
        c->pblock->SetValue(uic_value, 0, value);
        sliders.push_back(c->pblock);
    }
    Select({node});
    Veltrik::AnimationData pose;
    Veltrik::CollectAnimation(pose, 0x1);
    auto values = [&] {
        std::vector<float> out;
        for (IParamBlock2* pb : sliders)
            out.push_back(pb->GetFloat(uic_value, 0));
        return out;
    };
    for (IParamBlock2* pb : sliders)
        pb->SetValue(uic_value, 0, 0.0f);
    ASSERT_TRUE(Veltrik::ApplyAnimation(pose, 0x1, FALSE, L"pose"));
    EXPECT_EQ(values(), (std::vector<float>{0.25f, 0.5f, 0.75f}));
    // Relabelled, the panel has one "Blend": the file's second goes nowhere.
    sliders[2]->SetValue(uic_label, 0, L"Else");
    for (IParamBlock2* pb : sliders)
        pb->SetValue(uic_value, 0, 0.0f);
    ASSERT_TRUE(Veltrik::ApplyAnimation(pose, 0x1, FALSE, L"pose"));
    EXPECT_EQ(values(), (std::vector<float>{0.25f, 0.5f, 0.0f}));
}

// The rig's own file loaded back onto it (every track rewritten with the keys it holds) with the chains' kept
// solves on and off, in IK and FK: the same key bytes and capture, and with them on, the elements' own tracks that
// end as they were leave their chain's solves kept, so that its elements' records share them.
class RigReloadSameKeys : public RigRoundTrip, public testing::WithParamInterface<float> {};

TEST_P(RigReloadSameKeys, ChainsSolveOncePerTime)
{
    Build(GetParam());
    Key();
    INodeTab all;
    CollectAllSceneNodes(all);
    std::vector<IKFKChain*> chains;
    int joints = 0;
    GetCOREInterface()->ClearNodeSelection(FALSE);
    for (INode* n : all) {
        if (!n || n->IsRootNode())
            continue;
        GetCOREInterface()->SelectNode(n, 0);
        if (IKFKChain* c = AsIKFKChain(n->GetTMController()))
            chains.push_back(c);
        if (IKFKControl* c = AsIKFKControl(n->GetTMController()); c && c->GetType() == kIKFKJoint)
            ++joints;
    }
    ASSERT_GE(chains.size(), 4u);
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("rig.anim").toStdWString();
    ASSERT_TRUE(Veltrik::SaveAnimationFile(path, 0x9)) << Narrow(Veltrik::GetAnimationManagerError());
    Veltrik::AnimationData file, before;
    ASSERT_TRUE(Veltrik::ReadAnimationFile(file, path));
    Veltrik::CollectAnimation(before, 0x9);
    auto load = [&](bool on, std::vector<unsigned char>& keys, unsigned long long& solves) {
        Veltrik::AnimManagerImpl::ChainSolvesKept() = on;
        solves = 0;
        for (IKFKChain* c : chains)
            solves -= c->solveCount;
        theHold.Begin();
        EXPECT_TRUE(Veltrik::ApplyAnimation(file, 0x41, FALSE, L"rig"));
        for (IKFKChain* c : chains)
            solves += c->solveCount;
        Veltrik::AnimationData after;
        Veltrik::CollectAnimation(after, 0x9);
        for (INode* n : all)
            if (n && !n->IsRootNode())
                keyruncheck::AppendKeyBytes(n->GetTMController(), keys);
        theHold.Cancel();
        Veltrik::AnimManagerImpl::ChainSolvesKept() = true;
        return after;
    };
    std::vector<unsigned char> keysOn, keysOff;
    unsigned long long solvesOn = 0, solvesOff = 0;
    const Veltrik::AnimationData on = load(true, keysOn, solvesOn);
    const Veltrik::AnimationData off = load(false, keysOff, solvesOff);
    EXPECT_GT(keysOff.size(), 100000u);
    EXPECT_TRUE(keysOn == keysOff);
    EXPECT_TRUE(on == off);
    // On, one solve per chain and time (no joint key is written through its chain). Off, in FK every joint's record
    // solves its chain at every key time; in IK the joints' records are not read against their chain (their FK
    // rotations do not show), and the other records solve each chain once per time.
    EXPECT_GE(joints, 12);
    EXPECT_LE(solvesOn, chains.size() * (kFrames + 1));
    if (GetParam() < 0.5f) {
        EXPECT_GE(solvesOff, static_cast<unsigned long long>(joints) * kFrames);
        EXPECT_LT(solvesOn, solvesOff);
    }
}

INSTANTIATE_TEST_SUITE_P(IKAndFK, RigReloadSameKeys, testing::Values(1.0f, 0.0f),
                         [](const testing::TestParamInfo<float>& i) { return i.param > 0.5f ? "IK" : "FK"; });

}  // namespace
