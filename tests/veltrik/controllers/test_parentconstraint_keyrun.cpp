// The parent constraint's runs of keys: the targets blended at every key time, the Sub-Control's keys those of
// SetValue packet after packet (a rig transform taking them as a run, any other key by key), and undo of a run.
#include "keyrun_checks.h"
#include "multitarget_fixture.h"

#include "controllers/rigcontrol.h"

#include <orvane/keyrun.h>
#include <orvane/ref.h>

#include <cmath>
#include <string>
#include <vector>

using namespace constest;
using namespace keyruncheck;

namespace {

class ParentKeyRunTest : public MultiTargetTest {};

constexpr TimeValue kFrame = 160;

// Two targets keyed on a motion of their own; the blend's weight keyed too.
struct Targets {
    INode* a = nullptr;
    INode* b = nullptr;
};

Targets MakeTargets()
{
    Targets t;
    t.a = MakeNodeAt(L"A", Point3(3.0f, 0.0f, 0.0f));
    t.b = MakeNodeAt(L"B", Point3(0.0f, -2.0f, 4.0f));
    OrvaneSDK::AnimateScope animate(true);
    for (int f = 0; f <= 12; f += 3) {
        Matrix3 ma = RotateZMatrix(0.2f * float(f)) * TransMatrix(Point3(3.0f + float(f), 0.0f, 0.0f));
        Matrix3 mb = RotateXMatrix(-0.15f * float(f)) * TransMatrix(Point3(0.0f, -2.0f, 4.0f - float(f)));
        t.a->SetNodeTM(f * kFrame, ma);
        t.b->SetNodeTM(f * kFrame, mb);
    }
    return t;
}

// A node under a parent constraint on both targets (keeping its offsets), its Sub-Control a rig transform or the
// node's stock transform controller.
ParentConstraint* MakeConstrained(const MCHAR* name, const Targets& t, bool rigSub)
{
    INode* node = MakeNodeAt(name, Point3(1.0f, 1.0f, 1.0f));
    if (rigSub)
        EXPECT_TRUE(node->SetTMController(new RigControl(FALSE)));
    auto* pc = Constrain<ParentConstraint>(node);
    pc->SetRelative(TRUE);
    EXPECT_TRUE(pc->AppendTarget(t.a, 60.0f));
    EXPECT_TRUE(pc->AppendTarget(t.b, 40.0f));
    return pc;
}

std::vector<TimeValue> RunTimes()
{
    std::vector<TimeValue> times;
    for (int i = 0; i < 10; ++i)
        times.push_back(i * kFrame + 40);
    return times;
}

// World matrices to key; the parent each packet carries is the node's hierarchy parent, which the constraint
// replaces by its blend.
std::vector<SetXFormPacket> RunPackets()
{
    std::vector<SetXFormPacket> p;
    for (int i = 0; i < 10; ++i) {
        Matrix3 m = RotateYMatrix(0.5f * float(i)) * RotateXMatrix(0.2f);
        m.SetTrans(Point3(float(i), 1.0f, -float(i)));
        p.emplace_back(m, TransMatrix(Point3(100.0f, 0.0f, 0.0f)));
    }
    return p;
}

void KeyOld(ParentConstraint* pc, bool old)
{
    if (!old)
        return;
    OrvaneSDK::AnimateScope animate(true);
    for (TimeValue t : {TimeValue(40), TimeValue(360), TimeValue(5000)}) {
        SetXFormPacket p(RotateZMatrix(0.1f * float(t)) * TransMatrix(Point3(0.0f, 2.0f, 0.0f)));
        pc->SetValue(t, &p, 1, CTRL_ABSOLUTE);
    }
}

void KeyByKey(Control* c, const std::vector<TimeValue>& times, std::vector<SetXFormPacket> packets)
{
    OrvaneSDK::AnimateScope animate(true);
    for (size_t i = 0; i < times.size(); ++i)
        c->SetValue(times[i], &packets[i], 1, CTRL_ABSOLUTE);
}

TEST_F(ParentKeyRunTest, RunsGiveTheKeysOfKeyByKeyWrites)
{
    const Targets t = MakeTargets();
    const std::vector<TimeValue> times = RunTimes();
    const std::vector<SetXFormPacket> packets = RunPackets();
    std::vector<TimeValue> evaluated = times;
    evaluated.push_back(5000);
    for (bool rigSub : {true, false})
        for (bool old : {false, true})
            for (bool messagesOff : {false, true}) {
                const std::string what = std::string(rigSub ? "rig transform" : "stock transform") +
                                         (old ? ", old keys" : ", fresh") + (messagesOff ? ", messages off" : "");
                ParentConstraint* byKey = MakeConstrained(L"K", t, rigSub);
                ParentConstraint* byRun = MakeConstrained(L"R", t, rigSub);
                KeyOld(byKey, old);
                KeyOld(byRun, old);
                if (messagesOff) {
                    ExpectSameValues(byKey, byRun, Matrix3(), evaluated, what + ", before");
                    DisableRefMsgs();
                }
                KeyByKey(byKey, times, packets);
                IKeyRun* run = GetKeyRunInterface(byRun);
                ASSERT_NE(run, nullptr);
                EXPECT_TRUE(run->SetKeyRun(times.data(), packets.data(), int(times.size()))) << what;
                if (messagesOff)
                    EnableRefMsgs();
                ExpectSameKeys(byKey->subControl, byRun->subControl, what);
                ExpectSameValues(byKey, byRun, Matrix3(), evaluated, what);
                // The keys follow the targets: the node sits where the packets put it.
                Interval iv = FOREVER;
                Matrix3 m;
                byRun->GetValue(times[4], &m, iv, CTRL_RELATIVE);
                EXPECT_TRUE(MatrixNear(m, packets[4].tmAxis, 1e-3f)) << what;
            }
}

TEST_F(ParentKeyRunTest, UndoOfARunRestoresTheSubControlsKeys)
{
    const Targets t = MakeTargets();
    ParentConstraint* untouched = MakeConstrained(L"U", t, true);
    ParentConstraint* byRun = MakeConstrained(L"R", t, true);
    KeyOld(untouched, true);
    KeyOld(byRun, true);
    const std::vector<TimeValue> times = RunTimes();
    const std::vector<SetXFormPacket> packets = RunPackets();
    theHold.ClearUndoBuffer();
    theHold.Begin();
    ASSERT_TRUE(GetKeyRunInterface(byRun)->SetKeyRun(times.data(), packets.data(), int(times.size())));
    theHold.Accept(L"Run");
    ip->Undo();
    ExpectSameKeys(untouched->subControl, byRun->subControl, "undone");
    ExpectSameValues(untouched, byRun, Matrix3(), times, "undone");
}

}  // namespace
