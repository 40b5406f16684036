// The rig transform's runs of keys: the same keys, to the byte, as its SetValue packet after packet, onto fresh
// tracks and onto tracks with keys already there, and undo of a run. Its rotation keys (a key given by its rotation
// under a rigid parent): the motion of the packets a load makes for them within float rounding, the packets' own
// keys to the byte, and what they refuse.
#include "keyrun_checks.h"
#include "rig_fixture.h"

#include "controllers/rigcontrol.h"
#include "controllers/rotationxyz.h"
#include "maths.h"

#include <orvane/euler.h>
#include <orvane/keyrun.h>
#include <orvane/ref.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace rigtest;
using namespace keyruncheck;

namespace {

constexpr float kTwoPi = 6.2831853f;
constexpr TimeValue kFrame = 160;

struct Options {
    const char* name;
    bool independent;
    bool straight;
    int order;
};

// Keys the controllers hold before the run.
enum class Old { None, AtTheRunsTimes, Between, Before, After, WholeTurns };

const char* OldName(Old o)
{
    switch (o) {
    case Old::None: return "fresh";
    case Old::AtTheRunsTimes: return "keys at the run's times";
    case Old::Between: return "keys between";
    case Old::Before: return "keys before";
    case Old::After: return "keys after";
    case Old::WholeTurns: return "keys a whole turn away";
    }
    return "";
}

Matrix3 Offset()
{
    Matrix3 off = RotateZMatrix(0.3f) * RotateXMatrix(-0.7f);
    off.PreScale(Point3(1.5f, 0.5f, 2.0f));
    off.SetTrans(Point3(4.0f, -2.0f, 7.0f));
    return off;
}

// A rig control with the options and an offset, free of any node.
RigControl* MakeControl(const Options& o)
{
    auto* rc = new RigControl(FALSE);
    rc->pblock->SetValue(RigControl::rc_independent_offset, 0, o.independent ? 1 : 0);
    rc->pblock->SetValue(RigControl::rc_straight_scale, 0, o.straight ? 1 : 0);
    rc->SetOffsetTM(Offset());
    if (auto* euler = dynamic_cast<RotationXYZ*>(rc->rotation))
        euler->SetOrder(o.order);
    return rc;
}

// The node's parent at key i: moving and turning, sometimes scaled unevenly.
Matrix3 ParentAt(int i)
{
    Matrix3 p = RotateYMatrix(0.1f * float(i)) * RotateZMatrix(0.4f);
    if (i % 4 == 3)
        p.PreScale(Point3(1.2f, 0.9f, 1.0f));
    p.SetTrans(Point3(float(i), 2.0f, -1.0f));
    return p;
}

// A world matrix of a motion that turns fast, jumps by nearly half a turn once, and scales a little.
Matrix3 WorldAt(int i, float phase)
{
    const float a = phase + 0.45f * float(i) + (i >= 6 ? 2.9f : 0.0f);
    Matrix3 m = RotateXMatrix(a) * RotateYMatrix(0.7f * std::sin(a)) * RotateZMatrix(0.3f * a);
    m.PreScale(Point3(1.0f + 0.05f * float(i % 3), 1.0f, 0.9f));
    m.SetTrans(Point3(2.0f * std::sin(a), float(i), 0.5f));
    return m * ParentAt(i);
}

std::vector<TimeValue> RunTimes()
{
    std::vector<TimeValue> t;
    for (int i = 0; i < 12; ++i)
        t.push_back(i * kFrame);
    return t;
}

std::vector<SetXFormPacket> RunPackets()
{
    std::vector<SetXFormPacket> p;
    for (int i = 0; i < 12; ++i)
        p.emplace_back(WorldAt(i, 0.0f), ParentAt(i));
    return p;
}

void KeyByKey(Control* c, const std::vector<TimeValue>& times, std::vector<SetXFormPacket> packets)
{
    OrvaneSDK::AnimateScope animate(true);
    for (size_t i = 0; i < times.size(); ++i)
        c->SetValue(times[i], &packets[i], 1, CTRL_ABSOLUTE);
}

// Puts the old keys on a controller (the same on both twins).
void KeyOld(RigControl* rc, Old old)
{
    std::vector<TimeValue> times;
    switch (old) {
    case Old::None: return;
    case Old::AtTheRunsTimes: times = RunTimes(); break;
    case Old::Between: times = {80, 400, 1200}; break;
    case Old::Before: times = {-800, -480}; break;
    case Old::After: times = {2400, 2720}; break;
    case Old::WholeTurns: times = {-160, 320, 960}; break;
    }
    std::vector<SetXFormPacket> packets;
    for (size_t i = 0; i < times.size(); ++i)
        packets.emplace_back(WorldAt(int(i) + 3, 1.3f), ParentAt(int(i)));
    KeyByKey(rc, times, packets);
    if (old == Old::WholeTurns) {
        // The angles a whole turn (or two) from where the rotation alone puts them: the keys written at and after
        // those times take their turns from them, not from the key written before.
        OrvaneSDK::AnimateScope animate(true);
        Control* x = rc->rotation->GetXController();
        Control* z = rc->rotation->GetZController();
        for (size_t i = 0; i < times.size(); ++i) {
            Interval iv = FOREVER;
            float v = 0.0f;
            x->GetValue(times[i], &v, iv, CTRL_ABSOLUTE);
            v += kTwoPi * float(i + 1);
            x->SetValue(times[i], &v, 1, CTRL_ABSOLUTE);
            z->GetValue(times[i], &v, iv, CTRL_ABSOLUTE);
            v -= kTwoPi;
            z->SetValue(times[i], &v, 1, CTRL_ABSOLUTE);
        }
    }
}

std::vector<TimeValue> EvaluationTimes()
{
    std::vector<TimeValue> t = {-800, -480, -160, 80, 400, 1200, 2400, 2720};
    for (TimeValue r : RunTimes())
        t.push_back(r);
    std::sort(t.begin(), t.end());
    return t;
}

using RigControlKeyRunTest = SceneTest;

TEST_F(RigControlKeyRunTest, RunsGiveTheKeysOfKeyByKeyWrites)
{
    const Options options[] = {
        {"plain", false, false, EULERTYPE_XYZ},
        {"independent offset", true, false, EULERTYPE_XYZ},
        {"straight scale", false, true, EULERTYPE_ZXY},
        {"independent, straight", true, true, EULERTYPE_YZX},
        {"repeated axes", false, false, EULERTYPE_XYX},
    };
    const Old layouts[] = {Old::None, Old::AtTheRunsTimes, Old::Between, Old::Before, Old::After, Old::WholeTurns};
    const std::vector<TimeValue> times = RunTimes();
    int variant = 0;
    for (const Options& o : options)
        for (Old old : layouts) {
            const std::vector<SetXFormPacket> packets = RunPackets();
            // Every other variant writes with change messages off, as a load does, after both controllers kept
            // their angles at every time.
            const bool messagesOff = (variant++ % 2) == 1;
            const std::string what = std::string(o.name) + ", " + OldName(old) + (messagesOff ? ", messages off" : "");
            RigControl* byKey = MakeControl(o);
            RigControl* byRun = MakeControl(o);
            OrvaneSDK::KeepAliveRef keepA(byKey), keepB(byRun);
            KeyOld(byKey, old);
            KeyOld(byRun, old);
            if (messagesOff) {
                ExpectSameValues(byKey, byRun, Matrix3(), EvaluationTimes(), what + ", before");
                DisableRefMsgs();
            }
            KeyByKey(byKey, times, packets);
            IKeyRun* run = GetKeyRunInterface(byRun);
            ASSERT_NE(run, nullptr);
            EXPECT_TRUE(run->SetKeyRun(times.data(), packets.data(), int(times.size()))) << what;
            if (messagesOff)
                EnableRefMsgs();
            ExpectSameKeys(byKey, byRun, what);
            ExpectSameValues(byKey, byRun, Matrix3(), EvaluationTimes(), what);
            EXPECT_EQ(byRun->position->NumKeys(), byKey->position->NumKeys()) << what;
        }
}

TEST_F(RigControlKeyRunTest, TimesOutOfOrderWriteNothing)
{
    const Options o{"plain", false, false, EULERTYPE_XYZ};
    RigControl* rc = MakeControl(o);
    OrvaneSDK::KeepAliveRef keep(rc);
    const TimeValue times[] = {0, 320, 320};
    const SetXFormPacket packets[] = {SetXFormPacket(WorldAt(0, 0.0f)), SetXFormPacket(WorldAt(1, 0.0f)),
                                      SetXFormPacket(WorldAt(2, 0.0f))};
    EXPECT_FALSE(GetKeyRunInterface(rc)->SetKeyRun(times, packets, 3));
    EXPECT_EQ(rc->position->NumKeys(), 0);
    EXPECT_EQ(rc->rotation->GetXController()->NumKeys(), 0);
}

// A run written inside a hold is undone to the old keys and redone to the run's, on every track.
TEST_F(RigControlKeyRunTest, UndoOfARunRestoresTheOldKeysAndRedoTheRunsKeys)
{
    const Options o{"independent offset", true, false, EULERTYPE_XYZ};
    const std::vector<TimeValue> times = RunTimes();
    const std::vector<SetXFormPacket> packets = RunPackets();
    for (Old old : {Old::None, Old::AtTheRunsTimes, Old::WholeTurns}) {
        RigControl* untouched = MakeControl(o);
        RigControl* byKey = MakeControl(o);
        RigControl* byRun = MakeControl(o);
        OrvaneSDK::KeepAliveRef keepA(untouched), keepB(byKey), keepC(byRun);
        KeyOld(untouched, old);
        KeyOld(byKey, old);
        KeyOld(byRun, old);
        KeyByKey(byKey, times, packets);
        theHold.ClearUndoBuffer();
        theHold.Begin();
        ASSERT_TRUE(GetKeyRunInterface(byRun)->SetKeyRun(times.data(), packets.data(), int(times.size())));
        theHold.Accept(L"Run");
        ip->Undo();
        if (old != Old::None)
            ExpectSameKeys(untouched, byRun, std::string("undone, ") + OldName(old));
        else
            EXPECT_EQ(byRun->position->NumKeys() + byRun->rotation->GetXController()->NumKeys(), 0);
        ExpectSameValues(untouched, byRun, Matrix3(), EvaluationTimes(), std::string("undone, ") + OldName(old));
        ip->Redo();
        ExpectSameKeys(byKey, byRun, std::string("redone, ") + OldName(old));
        ExpectSameValues(byKey, byRun, Matrix3(), EvaluationTimes(), std::string("redone, ") + OldName(old));
    }
}

// ---------------------------------------------------------------- rotation keys

// An offset that turns and moves, without scale.
Matrix3 RigidOffset()
{
    Matrix3 off = RotateZMatrix(0.3f) * RotateXMatrix(-0.7f);
    off.SetTrans(Point3(4.0f, -2.0f, 7.0f));
    return off;
}

// The rigid parent at key i: moving and turning.
Matrix3 RigidParentAt(int i)
{
    Matrix3 p = RotateYMatrix(0.1f * float(i)) * RotateZMatrix(0.4f);
    p.SetTrans(Point3(float(i), 2.0f, -1.0f));
    return p;
}

// The rotation relative to the parent at key i: turning fast, once by nearly half a turn, with row scales (a scaled
// node's local matrix) that the tracks' own scale replaces.
Matrix3 RotationAt(int i)
{
    const float a = 0.45f * float(i) + (i >= 6 ? 2.9f : 0.0f);
    Matrix3 m = RotateXMatrix(a) * RotateYMatrix(0.7f * std::sin(a)) * RotateZMatrix(0.3f * a);
    m.PreScale(Point3(1.0f + 0.05f * float(i % 3), 1.0f, 0.9f));
    return m;
}

// The packet a load makes for the rotation under the parent at t: the rotation's world matrix with the control's
// own position and scale there.
SetXFormPacket LoadPacket(RigControl* rc, TimeValue t, const Matrix3& rotation, const Matrix3& parent)
{
    Matrix3 cur = parent;
    Interval iv = FOREVER;
    rc->GetValue(t, &cur, iv, CTRL_RELATIVE);
    Matrix3 w = rotation * parent;
    w.SetTrans(cur.GetTrans());
    ApplyScaleValue(GetTMScaleValue(cur), w);
    return SetXFormPacket(w, parent);
}

// A rig control with the options and the offset, its position and scale tracks keyed at a few times besides the
// old keys of the layout, its scale keys uniform ones along turned axes (as a rig's tracks hold them).
RigControl* MakeKeyedControl(const Options& o, const Matrix3& offset, Old old)
{
    RigControl* rc = MakeControl(o);
    rc->SetOffsetTM(offset);
    KeyOld(rc, old);
    while (rc->scale->NumKeys() > 0)
        rc->scale->DeleteKeyAtTime(rc->scale->GetKeyTime(0));
    OrvaneSDK::AnimateScope animate(true);
    for (int f : {0, 5, 11}) {
        Point3 p(0.5f * float(f), -1.0f, 2.0f);
        ScaleValue sv(Point3(1.0f, 1.0f, 1.0f) * (1.0f + 0.02f * float(f)), Quat(0.1f, 0.2f, 0.3f, 0.9f));
        rc->position->SetValue(f * kFrame, &p, 1, CTRL_ABSOLUTE);
        rc->scale->SetValue(f * kFrame, &sv, 1, CTRL_ABSOLUTE);
    }
    return rc;
}

using RotationKeys = std::vector<RigControl::RotationKey>;

// Rotation keys under the rigid parents, every third key given as its packet instead.
RotationKeys MixedKeys(RigControl* rc)
{
    RotationKeys keys;
    const std::vector<TimeValue> times = RunTimes();
    for (int i = 0; i < int(times.size()); ++i) {
        RigControl::RotationKey k;
        k.rigid = i % 3 != 2;
        if (k.rigid)
            k.rotation = RotationAt(i);
        else
            k.packet = LoadPacket(rc, times[i], RotationAt(i), RigidParentAt(i));
        keys.push_back(k);
    }
    return keys;
}

// Keys given by their rotation move the control as the load's packets do within float rounding: its matrices under
// the parents at and between the key times within 2e-5 (positions up to 25 units), for the offset's options, the
// Euler orders and old keys, as a run and key after key.
TEST_F(RigControlKeyRunTest, RotationKeysMoveTheControlAsTheLoadsPackets)
{
    const Options options[] = {
        {"plain", false, false, EULERTYPE_XYZ},
        {"independent offset", true, false, EULERTYPE_XYZ},
        {"straight scale", false, true, EULERTYPE_ZXY},
        {"repeated axes", false, false, EULERTYPE_XYX},
    };
    const std::vector<TimeValue> times = RunTimes();
    for (const Options& o : options)
        for (Old old : {Old::None, Old::Between, Old::WholeTurns})
            for (bool asRun : {true, false}) {
                const std::string what = std::string(o.name) + ", " + OldName(old) + (asRun ? ", run" : ", key by key");
                RigControl* byPacket = MakeKeyedControl(o, RigidOffset(), old);
                RigControl* byRotation = MakeKeyedControl(o, RigidOffset(), old);
                OrvaneSDK::KeepAliveRef keepA(byPacket), keepB(byRotation);
                std::vector<SetXFormPacket> packets;
                for (int i = 0; i < int(times.size()); ++i)
                    packets.push_back(LoadPacket(byPacket, times[i], RotationAt(i), RigidParentAt(i)));
                const RotationKeys keys = MixedKeys(byRotation);
                if (asRun) {
                    ASSERT_TRUE(GetKeyRunInterface(byPacket)->SetKeyRun(times.data(), packets.data(),
                                                                        int(times.size())));
                } else {
                    KeyByKey(byPacket, times, packets);
                }
                {
                    OrvaneSDK::AnimateScope animate(true);
                    ASSERT_TRUE(byRotation->SetRotationKeys(times.data(), keys.data(), int(keys.size()), asRun))
                        << what;
                }
                EXPECT_EQ(byRotation->position->NumKeys(), byPacket->position->NumKeys()) << what;
                EXPECT_EQ(byRotation->rotation->GetXController()->NumKeys(),
                          byPacket->rotation->GetXController()->NumKeys())
                    << what;
                for (int i = 0; i < int(times.size()); ++i)
                    for (TimeValue t : {times[i], times[i] + kFrame / 2}) {
                        Matrix3 a = RigidParentAt(i), b = RigidParentAt(i);
                        Interval iv = FOREVER;
                        byPacket->GetValue(t, &a, iv, CTRL_RELATIVE);
                        byRotation->GetValue(t, &b, iv, CTRL_RELATIVE);
                        EXPECT_TRUE(MatrixNear(a, b, 2e-5f)) << what << ", at " << t;
                    }
            }
}

// Keys given only as packets are the packets' keys to the byte, and a locked control writes nothing.
TEST_F(RigControlKeyRunTest, RotationKeysOfPacketsAreThePacketsKeys)
{
    const Options o{"independent offset", true, false, EULERTYPE_XYZ};
    const std::vector<TimeValue> times = RunTimes();
    const std::vector<SetXFormPacket> packets = RunPackets();
    RotationKeys keys(times.size());
    for (size_t i = 0; i < times.size(); ++i)
        keys[i].packet = packets[i];
    for (bool asRun : {true, false}) {
        RigControl* byPacket = MakeControl(o);
        RigControl* byKeys = MakeControl(o);
        OrvaneSDK::KeepAliveRef keepA(byPacket), keepB(byKeys);
        KeyOld(byPacket, Old::Between);
        KeyOld(byKeys, Old::Between);
        if (asRun) {
            ASSERT_TRUE(GetKeyRunInterface(byPacket)->SetKeyRun(times.data(), packets.data(), int(times.size())));
            ASSERT_TRUE(byKeys->SetRotationKeys(times.data(), keys.data(), int(keys.size()), true));
        } else {
            KeyByKey(byPacket, times, packets);
            OrvaneSDK::AnimateScope animate(true);
            ASSERT_TRUE(byKeys->SetRotationKeys(times.data(), keys.data(), int(keys.size()), false));
        }
        ExpectSameKeys(byPacket, byKeys, asRun ? "run" : "key by key");
        ExpectSameValues(byPacket, byKeys, Matrix3(), EvaluationTimes(), asRun ? "run" : "key by key");
    }
    RigControl* locked = MakeControl(o);
    OrvaneSDK::KeepAliveRef keep(locked);
    locked->SetLocked(true);
    EXPECT_TRUE(locked->SetRotationKeys(times.data(), keys.data(), int(keys.size()), true));
    EXPECT_EQ(locked->position->NumKeys() + locked->rotation->GetXController()->NumKeys(), 0);
}

// A write takes the offset's rotation and stretch apart once for any number of keys and controls that share it: keys
// written to controls of other offsets in between, one key after another or run after run, still give every control
// the world matrices of its packets (offsets of uniform scale, under which a packet's world matrix comes back within
// float rounding).
TEST_F(RigControlKeyRunTest, ControlsOfOtherOffsetsWrittenInTurnGiveBackTheirPackets)
{
    Matrix3 turned = RotateZMatrix(0.3f) * RotateXMatrix(-0.7f);
    turned.PreScale(Point3(1.5f, 1.5f, 1.5f));
    turned.SetTrans(Point3(4.0f, -2.0f, 7.0f));
    Matrix3 other = RotateYMatrix(1.1f);
    other.PreScale(Point3(0.8f, 0.8f, 0.8f));
    other.SetTrans(Point3(-3.0f, 1.0f, 2.0f));
    struct Twin {
        Options o;
        Matrix3 offset;
    };
    const Twin twins[] = {
        {{"independent", true, false, EULERTYPE_XYZ}, turned},
        {{"the same offset, not independent", false, false, EULERTYPE_XYZ}, turned},
        {{"independent, another offset", true, false, EULERTYPE_XYZ}, other},
        {{"independent, the first offset again", true, false, EULERTYPE_ZXY}, turned},
    };
    const std::vector<TimeValue> times = RunTimes();
    const std::vector<SetXFormPacket> packets = RunPackets();
    for (bool runs : {false, true}) {
        std::vector<RigControl*> controls;
        std::vector<OrvaneSDK::KeepAliveRef> keep;
        for (const Twin& tw : twins) {
            controls.push_back(MakeControl(tw.o));
            controls.back()->SetOffsetTM(tw.offset);
            keep.emplace_back(controls.back());
        }
        if (runs) {
            for (RigControl* rc : controls)
                ASSERT_TRUE(GetKeyRunInterface(rc)->SetKeyRun(times.data(), packets.data(), int(times.size())));
        } else {
            OrvaneSDK::AnimateScope animate(true);
            for (size_t i = 0; i < times.size(); ++i)
                for (RigControl* rc : controls) {
                    SetXFormPacket p = packets[i];
                    rc->SetValue(times[i], &p, 1, CTRL_ABSOLUTE);
                }
        }
        for (size_t c = 0; c < controls.size(); ++c)
            for (size_t i = 0; i < times.size(); ++i) {
                Matrix3 m = packets[i].tmParent;
                Interval iv = FOREVER;
                controls[c]->GetValue(times[i], &m, iv, CTRL_RELATIVE);
                EXPECT_TRUE(MatrixNear(m, packets[i].tmAxis, 1e-4f))
                    << twins[c].o.name << (runs ? ", runs" : ", key by key") << ", key " << i;
            }
    }
}

// Where a key's rotation alone does not give its parts, nothing is written and the caller writes the packets.
TEST_F(RigControlKeyRunTest, RotationKeysRefuseWhatTheRotationDoesNotGive)
{
    const Options o{"plain", false, false, EULERTYPE_XYZ};
    const std::vector<TimeValue> times = RunTimes();
    struct Case {
        const char* name;
        void (*prepare)(RigControl*);
    };
    const Case cases[] = {
        {"scaled offset", [](RigControl* rc) { rc->SetOffsetTM(Offset()); }},
        {"figure mode", [](RigControl* rc) { rc->pblock->SetValue(RigControl::rc_figure_mode, 0, 1); }},
        {"uneven scale along turned axes",
         [](RigControl* rc) {
             OrvaneSDK::AnimateScope animate(true);
             ScaleValue sv(Point3(1.0f, 1.2f, 0.9f), Quat(0.1f, 0.2f, 0.3f, 0.9f));
             rc->scale->SetValue(3 * kFrame, &sv, 1, CTRL_ABSOLUTE);
         }},
        {"mirrored rotation", nullptr},
    };
    for (const Case& c : cases) {
        RigControl* rc = MakeControl(o);
        OrvaneSDK::KeepAliveRef keep(rc);
        rc->SetOffsetTM(RigidOffset());
        if (c.prepare)
            c.prepare(rc);
        std::vector<unsigned char> before, after;
        AppendKeyBytes(rc, before);
        RotationKeys keys(times.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i].rigid = true;
            keys[i].rotation = RotationAt(int(i));
        }
        if (!c.prepare)
            keys[4].rotation.Scale(Point3(-1.0f, 1.0f, 1.0f));
        EXPECT_FALSE(rc->SetRotationKeys(times.data(), keys.data(), int(keys.size()), true)) << c.name;
        AppendKeyBytes(rc, after);
        EXPECT_TRUE(before == after) << c.name;
    }
}

}  // namespace
