// Accessors, validators, notification with LastNotifyParamID, and undo of parameter changes.
#include "pb_fixture.h"

#include <orvane/paramrelay.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>

// Every allocation of this program is counted, so that a test can tell what a change costs the allocator.
namespace {
std::atomic<long> allocations{0};
}
void* operator new(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace pbt;

TEST_F(PB, SetNotifiesTheOwnerWithTheParameterAndTabIndex) {
    EXPECT_TRUE(pb->SetValue(p_int, 0, 11));
    EXPECT_EQ(owner->changes, 1);
    EXPECT_EQ(owner->lastParam, p_int);
    EXPECT_EQ(owner->lastTab, 0);
    EXPECT_TRUE(pb->SetValue(p_floats, 0, 2.0f, 1));
    EXPECT_EQ(owner->lastParam, p_floats);
    EXPECT_EQ(owner->lastTab, 1);
    int tab = -5;
    EXPECT_EQ(pb->LastNotifyParamID(tab), p_floats);
    EXPECT_EQ(tab, 1);

    // Switched off, changes are made silently.
    pb->EnableNotifications(FALSE);
    EXPECT_TRUE(pb->SetValue(p_int, 0, 12));
    EXPECT_EQ(owner->changes, 2);
    EXPECT_EQ(pb->GetInt(p_int), 12);
    pb->EnableNotifications(TRUE);
    pb->SetValue(p_int, 0, 13);
    EXPECT_EQ(owner->changes, 3);
}

TEST_F(PB, AccessorSetRunsOnceTheValueIsStored) {
    auto* t = NewTarget(L"t");
    EXPECT_TRUE(pb->SetValue(p_floats, 20, 4.5f, 1));
    ASSERT_EQ(Accessor().sets.size(), 1u);
    const SetCall& c = Accessor().sets[0];
    EXPECT_EQ(c.id, p_floats);
    EXPECT_EQ(c.tab, 1);
    EXPECT_FLOAT_EQ(c.f, 4.5f);
    EXPECT_FLOAT_EQ(c.storedF, 4.5f);  // the block already held the new value
    EXPECT_FALSE(c.restoring);
    EXPECT_TRUE(pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t)));
    EXPECT_EQ(Accessor().sets.back().r, t);
}

TEST_F(PB, ValidatorGuardsTheCheckedPathOnly) {
    auto* good = NewTarget(L"good");
    auto* bad = NewTarget(L"bad");
    EXPECT_TRUE(pb->SetValueChecked(p_target, 0, PB2Value::Ref(good)));
    Accessor().Clear();
    owner->changes = 0;
    // Refused: block, references, accessor and dependents untouched.
    EXPECT_FALSE(pb->SetValueChecked(p_target, 0, PB2Value::Ref(bad)));
    EXPECT_EQ(pb->GetReferenceTarget(p_target), good);
    EXPECT_EQ(bad->NumDependents(), 0);
    EXPECT_TRUE(Accessor().sets.empty());
    EXPECT_EQ(owner->changes, 0);
    PB2Value v = PB2Value::Ref(bad);
    EXPECT_FALSE(pb->Validate(p_target, v));
    // Clearing is accepted; a parameter without validator accepts anything.
    EXPECT_TRUE(pb->SetValueChecked(p_target, 0, PB2Value::Ref(nullptr)));
    PB2Value w = PB2Value::Int(5);
    EXPECT_TRUE(pb->Validate(p_int, w));
    // The owner's own code sets without the validator.
    EXPECT_TRUE(pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(bad)));
    EXPECT_EQ(pb->GetReferenceTarget(p_target), bad);
}

TEST_F(PB, UndoAndRedoOfValueChanges) {
    auto* t1 = NewTarget(L"one");
    auto* t2 = NewTarget(L"two");
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t1));

    theHold.Begin();
    pb->SetValue(p_float, 0, 8.0f);
    pb->SetValue(p_string, 0, L"changed");
    pb->SetValue(p_matrix, 0, RotateZMatrix(1.0f));
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t2));
    pb->SetValue(p_floats, 0, 3.0f, 1);
    theHold.Accept(L"Parameter Change");

    Accessor().Clear();
    owner->changes = 0;
    ASSERT_TRUE(theHold.Undo());
    EXPECT_FLOAT_EQ(F(p_float), 1.5f);
    EXPECT_STREQ(pb->GetStr(p_string), L"hello");
    EXPECT_TRUE(pb->GetMatrix3(p_matrix).IsIdentity());
    EXPECT_EQ(pb->GetReferenceTarget(p_target), t1);
    EXPECT_EQ(t2->NumDependents(), 0);
    EXPECT_FLOAT_EQ(F(p_floats, 0, 1), 1.0f);
    EXPECT_GT(owner->changes, 0);
    // The accessor heard the restored values while the undo ran.
    bool sawTarget = false;
    for (const auto& c : Accessor().sets) {
        EXPECT_TRUE(c.restoring);
        if (c.id == p_target) {
            sawTarget = true;
            EXPECT_EQ(c.r, t1);
        }
    }
    EXPECT_TRUE(sawTarget);

    ASSERT_TRUE(theHold.Redo());
    EXPECT_FLOAT_EQ(F(p_float), 8.0f);
    EXPECT_STREQ(pb->GetStr(p_string), L"changed");
    EXPECT_EQ(pb->GetReferenceTarget(p_target), t2);
    EXPECT_FLOAT_EQ(F(p_floats, 0, 1), 3.0f);
    EXPECT_EQ(owner->lastParam, p_floats);
}

// A value changed again with the hold suspended after a recorded change: redo gives back the value undo found.
TEST_F(PB, RedoRestoresTheValueUndoFound) {
    theHold.Begin();
    pb->SetValue(p_float, 0, 8.0f);
    pb->SetValue(p_matrix, 0, RotateZMatrix(1.0f));
    theHold.Suspend();
    pb->SetValue(p_float, 0, 9.0f);
    pb->SetValue(p_matrix, 0, RotateZMatrix(2.0f));
    theHold.Resume();
    theHold.Accept(L"Parameter Change");

    ASSERT_TRUE(theHold.Undo());
    EXPECT_FLOAT_EQ(F(p_float), 1.5f);
    EXPECT_TRUE(pb->GetMatrix3(p_matrix).IsIdentity());
    ASSERT_TRUE(theHold.Redo());
    EXPECT_FLOAT_EQ(F(p_float), 9.0f);
    EXPECT_TRUE(pb->GetMatrix3(p_matrix).Equals(RotateZMatrix(2.0f)));
}

TEST_F(PB, NoRecordsWithoutAHold) {
    pb->SetValue(p_int, 0, 50);
    EXPECT_EQ(theHold.NumPendingRecords(), 0);
    EXPECT_FALSE(theHold.CanUndo());
}

// Values are set at every step of a build: a change the hold does not record makes nothing of a record, and one it
// records takes one allocation for its record and one for what the record keeps alive.
TEST_F(PB, ValueRecordsCostOneAllocationAndNoneWithoutAHold) {
    auto* watched = NewTarget(L"watched");
    const auto setAll = [&](int k) {
        pb->SetValue(p_float, 0, 0.5f + static_cast<float>(k % 7));
        pb->SetValue(p_int, 0, k % 50);
        pb->SetValue(p_point3, 0, Point3(static_cast<float>(k), 0.0f, 1.0f));
        pb->SetValue(p_matrix, 0, RotateZMatrix(0.01f * static_cast<float>(k)));
        pb->SetValue(p_weak, 0, static_cast<ReferenceTarget*>(watched));
        pb->SetValue(p_floats, 0, static_cast<float>(k), 1);
    };
    constexpr int kSets = 6, kRounds = 40;
    setAll(0);
    long before = allocations;
    for (int k = 1; k <= kRounds; ++k) setAll(k);
    // (The fixture's accessor lists every set it hears: its list grows now and then.)
    EXPECT_LE(allocations - before, 16) << "changes outside undo";

    theHold.Begin();
    setAll(kRounds + 1);
    before = allocations;
    for (int k = kRounds + 2; k <= 2 * kRounds + 1; ++k) setAll(k);
    const long recorded = allocations - before;
    theHold.Accept(L"Parameter Change");
    // The hold's list of records grows now and then, and so does the accessor's; a weak target's record keeps the
    // target too (its list of objects kept grows once more).
    EXPECT_LE(recorded, (2 * kSets + 1) * kRounds + 32) << "changes in a hold";
    ASSERT_TRUE(theHold.Undo());
    EXPECT_FLOAT_EQ(F(p_float), 0.5f + static_cast<float>(kRounds % 7));
    EXPECT_EQ(pb->GetInt(p_int), kRounds % 50);
    EXPECT_EQ(pb->GetReferenceTarget(p_weak), watched);
    ASSERT_TRUE(theHold.Redo());
    EXPECT_FLOAT_EQ(F(p_float), 0.5f + static_cast<float>((2 * kRounds + 1) % 7));
    EXPECT_EQ(pb->GetInt(p_int), (2 * kRounds + 1) % 50);
}

TEST_F(PB, ResetPutsDefaultsBack) {
    pb->SetValue(p_float, 0, 9.0f);
    pb->SetValue(p_int, 0, 99);
    pb->SetValue(p_bool, 0, FALSE);
    pb->Append(p_floats, 3, static_cast<const float*>(nullptr));
    pb->Reset(p_bool);
    EXPECT_EQ(pb->GetInt(p_bool), TRUE);
    // Only the P_RESET_DEFAULT parameters.
    pb->SetValue(p_bool, 0, FALSE);
    pb->ResetAll(TRUE, TRUE, TRUE);
    EXPECT_FLOAT_EQ(F(p_float), 1.5f);
    EXPECT_EQ(pb->GetInt(p_int), 3);
    EXPECT_EQ(pb->GetInt(p_bool), FALSE);
    EXPECT_EQ(pb->Count(p_floats), 5);
    // All of them; tabs go back to their initial size.
    pb->ResetAll();
    EXPECT_EQ(pb->GetInt(p_bool), TRUE);
    EXPECT_EQ(pb->Count(p_floats), 2);
}

TEST_F(PB, CallSetsHandsEveryValueToTheAccessors) {
    pb->CallSets();
    int floats = 0;
    for (const auto& c : Accessor().sets)
        if (c.id == p_floats) ++floats;
    EXPECT_EQ(floats, 2);
}

TEST_F(PB, MapsRegisterAndAreInvalidatedOnChange) {
    struct Map : IParamMap2 {
        IParamBlock2* block = nullptr;
        int invalidated = 0;
        ParamID last = -1;
        IParamBlock2* GetParamBlock() override { return block; }
        MapID GetMapID() override { return 1; }
        void Invalidate(ParamID id, int) override {
            ++invalidated;
            last = id;
        }
    } map;
    map.block = pb;
    EXPECT_EQ(pb->GetMap(1), nullptr);
    pb->SetMap(&map, 1);
    EXPECT_EQ(pb->GetMap(1), &map);
    EXPECT_EQ(pb->GetMapID(&map), 1);
    EXPECT_EQ(pb->GetMap(1)->GetHWnd(), nullptr);
    pb->SetValue(p_world, 0, 3.0f);
    EXPECT_EQ(map.invalidated, 1);
    EXPECT_EQ(map.last, p_world);
    pb->SetMap(nullptr, 1);
    EXPECT_EQ(pb->GetMap(1), nullptr);
}

// A value set through a parameter's controller: the controller's change message reaches the owner through the block
// as that parameter's change. The block does not send it again where nothing runs between (no accessor) and the
// message it passed on named the written entry; otherwise, and with RelayedSetsSkipped off, it tells the owner after
// the set as always. Each case: the messages the owner hears per set (on, off) and the parameter the last one names.
namespace {
// A float controller whose set changes its value without telling anybody.
class SilentFloat : public KeyedFloat {
public:
    void SetValueLocalTime(TimeValue, void* val, int, GetSetMethod) override { value = *static_cast<float*>(val); }
};
}  // namespace

TEST_F(PB, SetThroughAControllerTellsTheOwnerOnceWithTheWrittenParameter) {
    struct Case {
        const char* name;
        ParamID id;
        int tab;
        std::function<void(IParamBlock2*)> setUp;
        int messagesOn, messagesOff;
        ParamID named;
    };
    const Case cases[] = {
        {"keyed, no accessor", p_float, 0, [](IParamBlock2* b) { b->SetControllerByID(p_float, 0, new KeyedFloat); },
         1, 2, p_float},
        {"keyed, with an accessor", p_floats, 1,
         [](IParamBlock2* b) { b->SetControllerByID(p_floats, 1, new KeyedFloat); }, 2, 2, p_floats},
        {"one controller on two parameters, the second written", p_angle, 0,
         [](IParamBlock2* b) {
             auto* c = new KeyedFloat;
             b->SetControllerByID(p_float, 0, c);
             b->SetControllerByID(p_angle, 0, c);
         },
         2, 2, p_angle},
        {"a controller that tells nobody", p_float, 0,
         [](IParamBlock2* b) { b->SetControllerByID(p_float, 0, new SilentFloat); }, 1, 1, p_float},
        {"without a controller", p_float, 0, [](IParamBlock2*) {}, 1, 1, p_float},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool on : {true, false}) {
            TearDown();  // a fresh owner and block for each case
            SetUp();
            c.setUp(pb);
            RelayedSetsSkipped() = on;
            const int before = owner->changes;
            EXPECT_TRUE(pb->SetValue(c.id, 0, 3.25f, c.tab));
            RelayedSetsSkipped() = true;
            EXPECT_EQ(owner->changes - before, on ? c.messagesOn : c.messagesOff) << (on ? "on" : "off");
            EXPECT_EQ(owner->lastParam, c.named);
            EXPECT_EQ(owner->lastTab, c.tab);
            int tab = -1;
            EXPECT_EQ(pb->LastNotifyParamID(tab), c.named);
            EXPECT_EQ(tab, c.tab);
            EXPECT_FLOAT_EQ(pb->GetFloat(c.id, 0, c.tab), 3.25f);
        }
    }
}
