// Controllers in the scene: constraints following their target nodes, and every controller class through the
// scene file (save, load, save again gives the same bytes; damaged data is refused).
#include "ctrl_fixture.h"

#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>
#include <orvane/scenefile.h>
#include <orvane/stdobjects.h>
#include <orvane/tracklimits.h>

#include <cstring>
#include <functional>
#include <map>

using namespace ct;

namespace {

// The point helper only gives the node something to hold; the tests read nothing but its
// transform. The position is set at time 0 through the node's own transform controller, so a test
// that wants to swap in a constraint does so after this call.
INode* MakeNode(const Point3& pos) {
    Object* obj = static_cast<Object*>(CreateInstance(HELPER_CLASS_ID, POINTHELP_CLASS_ID));
    INode* n = GetCOREInterface()->CreateObjectNode(obj);
    n->SetNodeTM(0, TransMatrix(pos));
    return n;
}

// A new controller that the scene will own (no keep-alive of the test).
Control* NewController(SClass_ID sc, const Class_ID& id) {
    // The cast is unchecked, so sc must be a controller superclass. Use this for a controller
    // handed to a node, a list or an axis that will keep it; one that is expected to be refused is
    // created with Make instead.
    return static_cast<Control*>(ClassDirectory::GetInstance().CreateInstance(sc, id, FALSE));
}

// Values of a controller at a few times, whatever its kind, as floats.
std::vector<float> Sample(Control* c) {
    // The length depends on the kind: a float controller gives 7 values, one per time, and the
    // others give 7 x 12 = 84, the four rows of three of a matrix.
    std::vector<float> out;
    // Times before the first key, between keys and after the last one. The latest key set by the
    // cases below is at 320, so 333 and 900 read the out-of-range behaviour of each of them.
    for (TimeValue t : {-200, 0, 37, 80, 160, 333, 900}) {
        // A fresh interval for each time, so that nothing one call leaves in it reaches the next.
        Interval iv = FOREVER;
        switch (c->SuperClassID()) {
            case CTRL_FLOAT_CLASS_ID: {
                float v = 0;
                c->GetValue(t, &v, iv, CTRL_ABSOLUTE);
                out.push_back(v);
                break;
            }
            // Position, rotation, scale and PRS controllers have different value types. Asked for
            // a relative value, each applies itself to a matrix, so one branch can read them all
            // without knowing the type.
            default: {
                Matrix3 m;
                c->GetValue(t, &m, iv, CTRL_RELATIVE);
                for (int r = 0; r < 4; ++r)
                    for (int k = 0; k < 3; ++k) out.push_back(m[r][k]);
            }
        }
    }
    return out;
}

}  // namespace

TEST_F(ControllerTest, PositionConstraintFollowsItsTargets) {
    INode* a = MakeNode(Point3(0, 0, 0));
    INode* b = MakeNode(Point3(10, 0, 0));
    INode* c = MakeNode(Point3(0, 5, 0));
    Control* pc = Make(CTRL_POSITION_CLASS_ID, POSITION_CONSTRAINT_CLASS_ID);
    IPosConstraint* ip = GetPosConstraintInterface(pc);
    ASSERT_TRUE(ip);
    EXPECT_FALSE(pc->IsKeyable());
    // Equal weights put the node midway: (0 x 50 + 10 x 50) / 100 = 5 on X, which is checked once
    // the constraint drives c.
    EXPECT_TRUE(ip->AppendTarget(a, 50.0f));
    EXPECT_TRUE(ip->AppendTarget(b, 50.0f));
    EXPECT_FALSE(ip->AppendTarget(a, 10.0f));   // already a target
    EXPECT_FALSE(ip->AppendTarget(nullptr));
    // Only from here on is c the constrained node. The refusal of c as a target below depends on
    // this assignment having been made first.
    ASSERT_TRUE(c->GetTMController()->SetPositionController(pc));
    EXPECT_TRUE(Near(c->GetNodeTM(0).GetTrans(), Point3(5, 0, 0)));
    // A target may not be the constrained node itself (its transform depends on the constraint).
    EXPECT_FALSE(ip->AppendTarget(c));

    // Moving a target moves the constrained node.
    b->SetNodeTM(0, TransMatrix(Point3(20, 0, 0)));
    // Nothing is reassigned or told to update between the move and this read, so the constraint
    // itself has to notice that its target changed: (0 + 20) / 2 = 10.
    EXPECT_TRUE(Near(c->GetNodeTM(0).GetTrans(), Point3(10, 0, 0)));
    // Weights are relative to their sum; a weight of zero leaves that target out.
    ip->SetTargetWeight(1, 150.0f);
    // With weights 50 and 150 the second target counts for 150 / 200 of the result: 20 x 0.75 =
    // 15.
    EXPECT_TRUE(Near(c->GetNodeTM(0).GetTrans(), Point3(15, 0, 0)));
    ip->SetTargetWeight(0, 0.0f);
    EXPECT_TRUE(Near(c->GetNodeTM(0).GetTrans(), Point3(20, 0, 0)));

    // Undo of a removed target.
    theHold.Begin();
    // Target 0 is the one removed, so b slides down to index 0. Undo has to put a back in front of
    // b, not at the end, and b has to keep its weight of 150 at index 1.
    EXPECT_TRUE(ip->DeleteTarget(0));
    theHold.Accept(L"Delete target");
    EXPECT_EQ(ip->GetNumTargets(), 1);
    EXPECT_EQ(ip->GetNode(0), b);
    theHold.Undo();
    ASSERT_EQ(ip->GetNumTargets(), 2);
    EXPECT_EQ(ip->GetNode(0), a);
    EXPECT_FLOAT_EQ(ip->GetTargetWeight(1), 150.0f);
}

TEST_F(ControllerTest, OrientationConstraintBlendsAndKeepsARelativeOffset) {
    INode* a = MakeNode(Point3(0, 0, 0));
    INode* b = MakeNode(Point3(1, 0, 0));
    INode* c = MakeNode(Point3(3, 0, 0));
    a->SetNodeTM(0, RotateZMatrix(0.0f));
    // Rotation first, then translation: the node turns in place and stays at (1, 0, 0). In the
    // other order the turn would also swing its position around the origin.
    b->SetNodeTM(0, RotateZMatrix(1.0f) * TransMatrix(Point3(1, 0, 0)));
    Control* oc = Make(CTRL_ROTATION_CLASS_ID, ORIENTATION_CONSTRAINT_CLASS_ID);
    IOrientConstraint* io = GetOrientConstraintInterface(oc);
    ASSERT_TRUE(io);
    io->AppendTarget(a, 50.0f);
    io->AppendTarget(b, 50.0f);
    ASSERT_TRUE(c->GetTMController()->SetRotationController(oc));
    Matrix3 tm = c->GetNodeTM(0);
    // Half way between 0 and 1 radian about Z. The constraint sits on the rotation track only, so
    // the position c was created with must come through unchanged.
    EXPECT_TRUE(SameRot(Quat(tm), Quat(RotateZMatrix(0.5f))));
    EXPECT_TRUE(Near(tm.GetTrans(), Point3(3, 0, 0)));

    // Relative: the rotation it took over on assignment is kept as an offset from the blend.
    Control* rel = Make(CTRL_ROTATION_CLASS_ID, ORIENTATION_CONSTRAINT_CLASS_ID);
    IOrientConstraint* ir = GetOrientConstraintInterface(rel);
    ir->AppendTarget(b, 100.0f);
    // Set before the constraint is assigned, since the offset is measured against the blend at the
    // moment of assignment.
    ir->SetRelative(TRUE);
    INode* d = MakeNode(Point3(0, 0, 0));
    // This goes to the rotation controller d already has. The constraint that replaces it on the
    // next line takes this 0.4 about X as the rotation to preserve.
    Set(d->GetTMController()->GetRotationController(), 0, Quat(AngAxis(Point3(1, 0, 0), 0.4f)));
    d->GetTMController()->SetRotationController(rel);
    // Read before b turns again. With b at 1.0 about Z, d still shows its own 0.4 about X, and
    // this value is the base for the check after the turn to 1.5.
    const Quat start = Quat(d->GetNodeTM(0));
    EXPECT_TRUE(SameRot(start, Quat(AngAxis(Point3(1, 0, 0), 0.4f))));
    b->SetNodeTM(0, RotateZMatrix(1.5f) * TransMatrix(Point3(1, 0, 0)));
    // The target turned by 0.5 about Z: so does d, keeping its offset.
    EXPECT_TRUE(SameRot(Quat(d->GetNodeTM(0)), start * Quat(RotateZMatrix(0.5f))));
}

TEST_F(ControllerTest, EveryControllerSurvivesTheSceneFile) {
    using Builder = std::function<Control*()>;
    // Wraps a fill function into a builder that runs later, inside the loop. The captures are
    // copies because sc, id and fill are parameters of this lambda and are gone by the time the
    // builder is called; the animate scope lasts until the builder returns, so it covers every Set
    // in fill.
    auto keyed = [this](SClass_ID sc, Class_ID id, std::function<void(Control*)> fill) -> Builder {
        return [=, this]() {
            Control* c = Make(sc, id);
            OrvaneSDK::AnimateScope on(true);
            fill(c);
            return c;
        };
    };
    // Each builder makes its controller only when its turn comes, so the failure trace names the
    // right case. A new controller class is covered by adding an entry here, with enough state set
    // that losing any of it would show.
    const std::vector<std::pair<const char*, Builder>> cases = {
        {"bezier float", keyed(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID,
                               [](Control* c) {
                                   Set(c, 0, 1.0f);
                                   Set(c, 100, -2.0f);
                                   Set(c, 300, 4.0f);
                                   c->SetORT(ORT_OSCILLATE, ORT_AFTER);
                                   // The one case that locks its track, which gives the lock
                                   // comparison at the end of the loop a true value to carry
                                   // through the file.
                                   GetLockedTrackInterface(c)->SetLocked(true);
                               })},
        {"tcb float", keyed(CTRL_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID,
                            [](Control* c) {
                                Set(c, 0, 1.0f);
                                Set(c, 200, 3.0f);
                                Set(c, 250, 0.0f);
                            })},
        {"bezier position", keyed(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID,
                                  [](Control* c) {
                                      Set(c, 0, Point3(1, 2, 3));
                                      Set(c, 160, Point3(-1, 0, 5));
                                  })},
        {"tcb position", keyed(CTRL_POSITION_CLASS_ID, TCB_POSITION_CLASS_ID,
                               [](Control* c) {
                                   Set(c, 0, Point3(1, 2, 3));
                                   Set(c, 160, Point3(-1, 0, 5));
                                   Set(c, 320, Point3(0, 0, 0));
                               })},
        {"tcb rotation", keyed(CTRL_ROTATION_CLASS_ID, TCB_ROTATION_CLASS_ID,
                               [](Control* c) {
                                   Set(c, 0, Quat());
                                   Set(c, 100, Quat(AngAxis(Point3(0, 1, 0), 1.0f)));
                                   c->SetORT(ORT_CYCLE, ORT_AFTER);
                               })},
        {"bezier scale", keyed(CTRL_SCALE_CLASS_ID, BEZIER_SCALE_CLASS_ID,
                               [](Control* c) {
                                   Set(c, 0, ScaleValue(Point3(1, 2, 3)));
                                   Set(c, 200, ScaleValue(Point3(2, 2, 2)));
                               })},
        {"tcb scale", keyed(CTRL_SCALE_CLASS_ID, TCB_SCALE_CLASS_ID,
                            [](Control* c) {
                                Set(c, 0, ScaleValue(Point3(1, 2, 3)));
                                Set(c, 200, ScaleValue(Point3(2, 2, 2)));
                            })},
        {"euler", keyed(CTRL_ROTATION_CLASS_ID, EULER_XYZ_CLASS_ID,
                        [](Control* c) {
                            // The order is chosen before any key is set, so both rotations are
                            // split into angles in YZX order from the start.
                            GetEulerControlInterface(c)->SetOrder(EULERTYPE_YZX);
                            Set(c, 0, Quat(AngAxis(Point3(1, 0, 0), 0.2f)));
                            Set(c, 300, Quat(AngAxis(Point3(0, 1, 1), 1.2f)));
                        })},
        {"position xyz", keyed(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID,
                               [](Control* c) {
                                   Set(c, 0, Point3(1, 0, 0));
                                   Set(c, 100, Point3(0, 4, 0));
                               })},
        {"scale xyz", keyed(CTRL_SCALE_CLASS_ID, ISCALE_CONTROL_CLASS_ID,
                            [](Control* c) { Set(c, 50, ScaleValue(Point3(3, 1, 2))); })},
        {"prs", keyed(CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID,
                      [](Control* c) {
                          // This packet carries a whole transform, so one call at 80 feeds both
                          // the position and the rotation part. The second packet only moves, by 4
                          // along Z at 300, and so reaches the parts by the other route.
                          SetXFormPacket set(RotateYMatrix(0.5f) * TransMatrix(Point3(1, 2, 3)));
                          c->SetValue(80, &set, 1, CTRL_RELATIVE);
                          SetXFormPacket mv(Point3(0, 0, 4), Matrix3(), Matrix3());
                          c->SetValue(300, &mv, 1, CTRL_RELATIVE);
                      })},
        {"position list", [this]() {
             Control* c = Make(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
             IListControl* li = GetIListControlInterface(c);
             Control* a = NewDefaultPositionController();
             Control* b = NewDefaultPositionController();
             Set(a, 0, Point3(1, 0, 0));
             {
                 // Only the second entry is set with animate on; the first is given its value at
                 // time 0 outside the scope. The list thus mixes entries set in both ways.
                 OrvaneSDK::AnimateScope on(true);
                 Set(b, 100, Point3(0, 3, 0));
             }
             li->AppendItem(a, L"Base");
             li->AppendItem(b, L"Offset");
             li->SetSubCtrlWeight(1, 0, 0.5f);
             // The active index is not compared directly after loading. If it were lost, the
             // comparison of the two saved byte arrays is what would tell.
             li->SetActive(1);
             return c;
         }},
        {"rotation list", [this]() {
             Control* c = Make(CTRL_ROTATION_CLASS_ID, ROTLIST_CONTROL_CLASS_ID);
             IListControl* li = GetIListControlInterface(c);
             Control* a = NewDefaultRotationController();
             Set(a, 0, Quat(AngAxis(Point3(0, 0, 1), 0.7f)));
             // No name is given here, while the next entry has one, so both named and unnamed
             // entries pass through the file.
             li->AppendItem(a);
             li->AppendItem(NewDefaultRotationController(), L"Euler");
             return c;
         }},
    };
    for (const auto& [name, build] : cases) {
        SCOPED_TRACE(name);
        Control* c = build();
        ASSERT_TRUE(c);
        // Sampled before the first save, so the reference values cannot be affected by anything
        // saving does.
        const std::vector<float> before = Sample(c);
        std::vector<std::uint8_t> bytes, again;
        std::wstring error;
        ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({c}, bytes, error)) << std::string(error.begin(), error.end());
        OrvaneSDK::SceneLoadResult loaded;
        ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), loaded, error));
        ASSERT_EQ(loaded.roots.size(), 1u);
        // Loaded roots are not typed as controllers. The dynamic cast turns a wrong class into a
        // failed assertion rather than a bad pointer.
        auto* back = dynamic_cast<Control*>(loaded.roots[0]);
        ASSERT_TRUE(back);
        Keep(back);
        EXPECT_EQ(back->ClassID(), c->ClassID());
        const std::vector<float> after = Sample(back);
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) EXPECT_NEAR(before[i], after[i], 1e-5f) << "sample " << i;
        // Samples alone could agree although a key, the out-of-range type or the lock was lost, so
        // these are compared on their own.
        EXPECT_EQ(back->NumKeys(), c->NumKeys());
        EXPECT_EQ(back->GetORT(ORT_AFTER), c->GetORT(ORT_AFTER));
        EXPECT_EQ(IsTrackLocked(back), IsTrackLocked(c));
        // Saves the loaded controller, not the original. State that the loader drops or alters
        // shows here as a difference, even where no check above looks at it.
        ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({back}, again, error));
        EXPECT_EQ(bytes, again);
    }
}

TEST_F(ControllerTest, ConstraintsAndListsSurviveTheSceneWithTheirNodes) {
    INode* a = MakeNode(Point3(2, 0, 0));
    INode* b = MakeNode(Point3(0, 4, 0));
    INode* c = MakeNode(Point3(0, 0, 0));
    Control* pc = NewController(CTRL_POSITION_CLASS_ID, POSITION_CONSTRAINT_CLASS_ID);
    GetPosConstraintInterface(pc)->AppendTarget(a, 25.0f);
    GetPosConstraintInterface(pc)->AppendTarget(b, 75.0f);
    // The list takes the node's position track as its first entry; the constraint is added after it.
    Control* list = NewController(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    c->GetTMController()->SetPositionController(list);
    GetIListControlInterface(list)->AppendItem(pc, L"Constraint");
    const Matrix3 before = c->GetNodeTM(0);
    // The weights 25 and 75 give (2 x 0.25, 4 x 0.75, 0) = (0.5, 3, 0). The list's first entry is
    // the node's old track at the origin and adds nothing.
    EXPECT_TRUE(Near(before.GetTrans(), Point3(0.5f, 3, 0)));
    // The name and the matrix are copies, taken because the scene is reset below. The node and
    // controller pointers from before the reset are not used after it; the node is found again by
    // name.
    const std::wstring name = c->GetName();

    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(GetCOREInterface()->SaveSceneToBytes(bytes));
    OrvaneSDK::ResetScene();
    ASSERT_TRUE(GetCOREInterface()->LoadSceneFromBytes(bytes));
    INode* back = GetCOREInterface()->GetINodeByName(name.c_str());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->GetNodeTM(0).Equals(before, 1e-5f));
    IListControl* li = GetIListControlInterface(back->GetTMController()->GetPositionController());
    ASSERT_TRUE(li);
    // Index 1, because index 0 holds the track the list took over from the node. The constraint
    // must come back at the same place, under its name.
    EXPECT_EQ(li->GetName(1), WStr(L"Constraint"));
    IPosConstraint* ip = GetPosConstraintInterface(li->GetSubCtrl(1));
    ASSERT_TRUE(ip);
    EXPECT_EQ(ip->GetNumTargets(), 2);
    // Weight 75 at index 1 shows that the targets kept their order as well as their weights.
    EXPECT_FLOAT_EQ(ip->GetTargetWeight(1), 75.0f);
}

namespace {

// Feeds one object's chunks to its Load, as the scene file would: (id, bytes) in order.
class FakeLoad : public ILoad {
public:
    explicit FakeLoad(std::vector<std::pair<USHORT, std::vector<std::uint8_t>>> c) : chunks(std::move(c)) {}
    // IO_END after the last chunk is what ends a loader's loop. Opening a chunk also rewinds the
    // read position, so a loader may leave a chunk half read. The chunk id and length are valid
    // only after a successful open.
    IOResult OpenChunk() override {
        if (next >= chunks.size()) return IO_END;
        cur = next++;
        pos = 0;
        return IO_OK;
    }
    USHORT CurChunkID() override { return chunks[cur].first; }
    ULONG CurChunkLength() override { return static_cast<ULONG>(chunks[cur].second.size()); }
    IOResult CloseChunk() override { return IO_OK; }
    // A short read copies what is left, reports that count and returns IO_ERROR: asking for 4
    // bytes with 3 left gives 3 and an error. nread is written on every call, so it must point to
    // a variable.
    IOResult Read(void* buf, ULONG n, ULONG* nread) override {
        const auto& d = chunks[cur].second;
        // k is at most what remains, so pos cannot pass the end of the chunk and the subtraction
        // cannot wrap below zero.
        const size_t k = std::min<size_t>(n, d.size() - pos);
        std::memcpy(buf, d.data() + pos, k);
        pos += k;
        *nread = static_cast<ULONG>(k);
        return k == n ? IO_OK : IO_ERROR;
    }
    IOResult ReadWStringChunk(wchar_t*&) override { return IO_ERROR; }
    IOResult ReadWStringChunk(WStr&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(char*&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    // Callbacks are dropped and no references are resolved, so this loader suits only chunks of
    // plain data that do not point to other objects.
    void RegisterPostLoadCallback(PostLoadCallback*) override {}
    void* GetAddr(int) override { return nullptr; }
    void RecordBackpatch(int, void**) override {}

private:
    std::vector<std::pair<USHORT, std::vector<std::uint8_t>>> chunks;
    // next is the chunk to open next, cur the one now open, pos the read position within cur.
    size_t next = 0, cur = 0, pos = 0;
};

// Writes each word as four bytes, lowest first, whatever the byte order of the host: 1 becomes 01
// 00 00 00.
std::vector<std::uint8_t> Bytes(std::initializer_list<std::uint32_t> words) {
    std::vector<std::uint8_t> b;
    for (std::uint32_t w : words)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
    return b;
}

}  // namespace

TEST_F(ControllerTest, DamagedKeyDataIsRefused) {
    const std::uint32_t nan = 0x7FC00000u, one = 0x3F800000u, third = 0x3EAAAAABu;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> keys;
        IOResult expect;
    };
    // The first word is the key count, and the good case has seven words, 28 bytes, for its one
    // key. A count of 5 would need 140 bytes where 28 follow; the truncated key has three words of
    // seven; 0xFFFFFFFF times the key size would wrap in 32 bits.
    const Case cases[] = {
        {"one good key", Bytes({1, 0, 0, one, 0, 0, third, third}), IO_OK},
        {"count larger than the data", Bytes({5, 0, 0, one, 0, 0, third, third}), IO_ERROR},
        {"huge count", Bytes({0xFFFFFFFFu}), IO_ERROR},
        {"truncated key", Bytes({1, 0, 0, one}), IO_ERROR},
        {"not a number", Bytes({1, 0, 0, nan, 0, 0, third, third}), IO_ERROR},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Animatable* a = ClassDirectory::GetInstance().CreateInstance(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID, TRUE);
        auto* c = static_cast<Control*>(a);
        FakeLoad load({{0x0110, k.keys}});
        EXPECT_EQ(c->Load(&load), k.expect);
        // Holds for the refused cases too: after an error the controller must still evaluate to a
        // finite number, so the bad value may not have been left in it.
        EXPECT_TRUE(std::isfinite(F(c, 0)));
        // Created directly from the class directory and not through Make, so the test deletes it
        // itself.
        c->DeleteThis();
    }
    // A list whose stored count is absurd is refused rather than allocating without bound.
    Animatable* l = ClassDirectory::GetInstance().CreateInstance(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID, TRUE);
    // The largest positive signed 32-bit value: a check for negative counts alone would let it
    // pass.
    FakeLoad bad({{0x0100, Bytes({0x7FFFFFFFu})}});
    EXPECT_EQ(static_cast<Control*>(l)->Load(&bad), IO_ERROR);
    l->DeleteThis();
}

// Tracks nest at most kMaxTrackDepth levels below their node, wherever a controller is assigned: a list's entry,
// an XYZ axis, a PRS part, and whether the nesting is built from the node down or from the bottom up. The refusal
// names the limit; a controller that fits exactly is taken.
TEST_F(ControllerTest, TracksNestNoDeeperThanTheLimit) {
    using OrvaneSDK::kMaxTrackDepth;
    auto list = [](Control* c) { return GetIListControlInterface(c); };
    INode* node = MakeNode(Point3(0, 0, 0));
    Control* prs = node->GetTMController();
    // From the node down: the position track is a list at depth 1, each list the entry of the one above.
    Control* bottom = NewController(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    ASSERT_TRUE(prs->AssignController(bottom, 0));
    Control* above = nullptr;
    // Runs d from 2 to 511. At the end bottom is the list at depth 511 and above is its parent at
    // 510; both are needed for the checks on either side of the limit.
    for (int d = 2; d < kMaxTrackDepth; ++d) {
        Control* inner = NewController(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
        ASSERT_GE(list(bottom)->AppendItem(inner), 0) << d;
        above = bottom;
        bottom = inner;
    }
    EXPECT_EQ(OrvaneSDK::TrackDepth(bottom), kMaxTrackDepth - 1);
    EXPECT_EQ(OrvaneSDK::TrackDepth(prs), 0);
    // An entry of the list at depth 511 would lie at the limit and its weight (a track of the list's weights block)
    // one level past it: refused, a list or a plain track alike. The list above takes a plain track.
    Control* tooDeep = Make(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    EXPECT_EQ(list(bottom)->AppendItem(tooDeep), -1);
    // The same refusal through the other entry point, assignment by index, so that neither way in
    // can exceed the limit.
    EXPECT_FALSE(bottom->AssignController(tooDeep, 0));
    const std::wstring why = OrvaneSDK::TrackLimitRefusal(bottom, 0, tooDeep);
    EXPECT_NE(why.find(L"at most 512 levels"), std::wstring::npos);
    EXPECT_EQ(list(bottom)->AppendItem(Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID)), -1);
    ASSERT_NE(above, nullptr);
    EXPECT_GE(list(above)->AppendItem(Make(CTRL_POSITION_CLASS_ID, BEZIER_POSITION_CLASS_ID)), 0);
    // The plain track just added lies at 511 and its weight at 512, which uses the limit up
    // exactly.
    EXPECT_EQ(OrvaneSDK::TrackHeight(prs), kMaxTrackDepth);

    // From the bottom up: a chain of lists off the scene grows to the limit, and a PRS part takes it only where
    // it fits.
    Control* top = Make(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    // After step k the chain is k levels high. The first step already gives 2, since the inner
    // list lies at 1 and its weight at 2; the last gives 512. None of this hangs below a node, so
    // the height of the chain is all there is to check.
    for (int k = 2; k <= kMaxTrackDepth; ++k) {
        Control* outer = Make(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
        ASSERT_EQ(list(outer)->AppendItem(top), 0) << k;
        top = outer;
    }
    EXPECT_EQ(OrvaneSDK::TrackHeight(top), kMaxTrackDepth);
    Control* outer = Make(CTRL_POSITION_CLASS_ID, POSLIST_CONTROL_CLASS_ID);
    // One more list around it would make 513 levels, so the limit holds off the scene as well.
    EXPECT_EQ(list(outer)->AppendItem(top), -1);
    INode* other = MakeNode(Point3(0, 0, 0));
    Control* otherPRS = other->GetTMController();
    EXPECT_FALSE(otherPRS->AssignController(top, 0));  // the position track lies at depth 1
    // Taking the outermost list off leaves 511 levels, and 1 + 511 = 512 just fits.
    ASSERT_TRUE(otherPRS->AssignController(top->SubAnim(0), 0));

    // An XYZ axis at depth 2 takes a float chain reaching 510 levels further, not 511.
    Control* xyz = NewController(CTRL_POSITION_CLASS_ID, IPOS_CONTROL_CLASS_ID);
    // Replaces the deep nest of lists from the first part on the same position track. The XYZ
    // controller now lies at depth 1 and its axes at depth 2.
    ASSERT_TRUE(prs->AssignController(xyz, 0));
    Control* chain = Make(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID);
    // Stops two short of the limit, at a chain 510 levels high. The wrap below makes it 511, which
    // at depth 2 reaches 513 and is refused, while the chain itself ends at 512.
    for (int k = 2; k <= kMaxTrackDepth - 2; ++k) {
        Control* f = Make(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID);
        ASSERT_EQ(list(f)->AppendItem(chain), 0);
        chain = f;
    }
    Control* wrap = Make(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID);
    ASSERT_EQ(list(wrap)->AppendItem(chain), 0);
    EXPECT_FALSE(xyz->AssignController(wrap, 0));
    EXPECT_NE(OrvaneSDK::TrackLimitRefusal(xyz, 0, wrap).find(L"512"), std::wstring::npos);
    EXPECT_TRUE(xyz->AssignController(chain, 0));
}

// A list at its limit (65,536 entries): the next entry is refused by a reason that names the limit. A list that
// reports itself full stands in for one filled entry by entry, which takes minutes in the debug build.
struct FullList : Animatable, IListControl {
    using Animatable::GetInterface;
    BaseInterface* GetInterface(Interface_ID id) override {
        // With two base classes the list interface is a separate part of the object, and the cast
        // gives the pointer to that part.
        return id == LIST_CONTROLLER_INTERFACE ? static_cast<IListControl*>(this) : Animatable::GetInterface(id);
    }
    int GetCount() override { return OrvaneSDK::kMaxListEntries; }
    int GetActive() override { return 0; }
    void SetActive(int) override {}
    MSTR GetName(int) override { return MSTR(); }
    void SetName(int, const MSTR&) override {}
    Control* GetSubCtrl(int) override { return nullptr; }
    BOOL SetSubCtrl(int, Control*) override { return FALSE; }
    int AppendItem(Control*, const MSTR&) override { return -1; }
    BOOL DeleteItem(int) override { return FALSE; }
    float GetSubCtrlWeight(int, TimeValue) override { return 1.0f; }
    void SetSubCtrlWeight(int, TimeValue, float) override {}
};

TEST_F(ControllerTest, AFullListRefusesTheNextEntryNamingItsLimit) {
    FullList full;
    Control* next = Make(CTRL_FLOAT_CLASS_ID, BEZIER_FLOAT_CLASS_ID);
    // An index equal to the count means an append, which would make 65,537 entries. An empty
    // string means no refusal, as in the checks that follow.
    EXPECT_EQ(OrvaneSDK::TrackLimitRefusal(&full, OrvaneSDK::kMaxListEntries, next),
              L"a list controller holds at most 65536 entries");
    EXPECT_TRUE(OrvaneSDK::TrackLimitRefusal(&full, 0, next).empty());  // replacing an entry adds none
    // A real, empty list takes the same controller at index 0, so the refusal above comes from the
    // count and not from the controller.
    Control* real = Make(CTRL_FLOAT_CLASS_ID, FLOATLIST_CONTROL_CLASS_ID);
    EXPECT_TRUE(OrvaneSDK::TrackLimitRefusal(real, 0, next).empty());
}
