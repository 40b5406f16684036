// The change stamp of a block (what readers that keep values between evaluations rely on) and the plain-entry view.
#include "pb_fixture.h"

#include <orvane/scenefile.h>

#include <functional>
#include <set>

using namespace pbt;

namespace {

struct Change {
    const char* what;
    std::function<void(IParamBlock2*)> run;
};

}  // namespace

class Stamp : public PB {};

TEST_F(Stamp, MovesWithEveryKindOfChangeEvenWithoutNotifications) {
    auto* kept = NewTarget(L"kept");
    auto* gone = new Target(L"gone");
    auto* weak = NewTarget(L"weak");
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(gone));
    pb->SetValue(p_weak, 0, static_cast<ReferenceTarget*>(weak));
    ReferenceTarget* two[] = {kept, gone};
    pb->Append(p_targets, 2, two);

    const std::vector<Change> changes = {
        {"a float", [](IParamBlock2* b) { b->SetValue(p_float, 0, 4.0f); }},
        {"an int, notifications off",
         [](IParamBlock2* b) {
             b->EnableNotifications(FALSE);
             b->SetValue(p_int, 0, 11);
             b->EnableNotifications(TRUE);
         }},
        {"a matrix", [](IParamBlock2* b) { b->SetValue(p_matrix, 0, RotateXMatrix(0.5f)); }},
        {"a tab entry", [](IParamBlock2* b) { b->SetValue(p_floats, 0, 2.5f, 1); }},
        {"a reference", [kept](IParamBlock2* b) { b->SetValue(p_target, 0, static_cast<ReferenceTarget*>(kept)); }},
        {"a weak reference", [](IParamBlock2* b) { b->SetValue(p_weak, 0, static_cast<ReferenceTarget*>(nullptr)); }},
        {"an append", [](IParamBlock2* b) { const float v = 1.0f; b->Append(p_floats, 1, &v); }},
        {"an insert", [](IParamBlock2* b) { const float v = 2.0f; b->Insert(p_floats, 0, 1, &v); }},
        {"a delete", [](IParamBlock2* b) { b->Delete(p_floats, 0, 1); }},
        {"a count", [](IParamBlock2* b) { b->SetCount(p_floats, 6); }},
        {"a controller", [](IParamBlock2* b) { b->SetControllerByID(p_floats, 0, new KeyedFloat); }},
        {"controllers swapped", [](IParamBlock2* b) { b->SwapControllers(p_floats, 0, p_floats, 1); }},
        {"a controller removed", [](IParamBlock2* b) { b->RemoveController(p_floats, 1); }},
        {"a reset", [](IParamBlock2* b) { b->Reset(p_float); }},
        {"an undo",
         [](IParamBlock2* b) {
             theHold.Begin();
             b->SetValue(p_pcnt, 0, 0.25f);
             theHold.Accept(L"change");
             const std::uint64_t before = b->ChangeStamp();
             theHold.Undo();
             EXPECT_NE(b->ChangeStamp(), before);
         }},
        {"a redo", [](IParamBlock2*) { theHold.Redo(); }},
        {"a held target deleted",
         [](IParamBlock2* b) {
             b->GetReferenceTarget(p_targets, 0, 1)->DeleteMe();
             OrvaneSDK::FlushDeferredDeletions();
             EXPECT_EQ(b->GetReferenceTarget(p_targets, 0, 1), nullptr);
         }},
    };
    for (const Change& c : changes) {
        const std::uint64_t before = pb->ChangeStamp();
        c.run(pb);
        EXPECT_NE(pb->ChangeStamp(), before) << c.what;
    }

    // A watched (weak) target going empties its entry: the stamp moves too.
    pb->SetValue(p_weak, 0, static_cast<ReferenceTarget*>(weak));
    const std::uint64_t before = pb->ChangeStamp();
    weak->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pb->GetReferenceTarget(p_weak), nullptr);
    EXPECT_NE(pb->ChangeStamp(), before);
}

TEST_F(Stamp, StaysThroughReadsSavesAndTheControllersOwnKeys) {
    auto* t = NewTarget(L"t");
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t));
    auto* c = new KeyedFloat;
    pb->SetControllerByID(p_float, 0, c);
    const std::uint64_t before = pb->ChangeStamp();

    Interval iv = FOREVER;
    float f = 0.0f;
    Matrix3 m;
    pb->GetValue(p_float, 5, f, iv);
    pb->GetValue(p_matrix, 0, m, iv);
    pb->GetFloat(p_computed, 3);
    pb->GetReferenceTarget(p_target);
    pb->GetStr(p_string);
    pb->Count(p_floats);
    pb->GetTab(p_floats);
    pb->IsAnimated();
    pb->KeyFrameAtTime(p_float, 0);
    pb->GetControllerByID(p_float);
    for (int r = 0; r < pb->NumRefs(); ++r) pb->GetReference(r);
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    EXPECT_EQ(pb->ChangeStamp(), before);

    // The controller's keys are its own: readers evaluate entries with a controller each time.
    c->keys = {{0, 1.0f}, {10, 3.0f}};
    EXPECT_EQ(pb->ChangeStamp(), before);
    EXPECT_FLOAT_EQ(pb->GetFloat(p_float, 5), 2.0f);
}

TEST_F(Stamp, NoTwoBlocksShareAStamp) {
    std::set<std::uint64_t> seen = {pb->ChangeStamp()};
    auto* other = new Owner(false);
    other->IncKeepAlive();
    EXPECT_TRUE(seen.insert(other->pblock->ChangeStamp()).second);
    DefaultRemapDir remap;
    auto* copy = static_cast<IParamBlock2*>(remap.CloneRef(pb));
    remap.Backpatch();
    copy->IncKeepAlive();
    EXPECT_TRUE(seen.insert(copy->ChangeStamp()).second);

    // A block loaded from a file has a stamp of its own, though it holds the same values.
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    OrvaneSDK::SceneLoadResult result;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), result, error));
    auto* loaded = dynamic_cast<Owner*>(result.roots.at(0));
    ASSERT_NE(loaded, nullptr);
    loaded->IncKeepAlive();
    EXPECT_TRUE(seen.insert(loaded->pblock->ChangeStamp()).second);

    for (ReferenceTarget* r : {static_cast<ReferenceTarget*>(other), static_cast<ReferenceTarget*>(copy),
                               static_cast<ReferenceTarget*>(loaded)}) {
        r->DecKeepAlive();
        r->MaybeAutoDelete();
    }
    OrvaneSDK::FlushDeferredDeletions();
}

TEST_F(PB, PlainEntryOnlyWhereTheStoredEntryIsTheValue) {
    pb->SetValue(p_int, 0, 12);
    const PB2Value* e = pb->PlainEntry(p_int);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->i, 12);
    EXPECT_EQ(e->control, nullptr);

    // An entry with a controller is plain too: the controller is its value.
    auto* c = new KeyedFloat;
    pb->SetControllerByID(p_float, 0, c);
    ASSERT_NE(pb->PlainEntry(p_float), nullptr);
    EXPECT_EQ(pb->PlainEntry(p_float)->control, c);

    // An accessor that may change values, the owner's own reference, unknown ids and entries: none.
    EXPECT_EQ(pb->PlainEntry(p_computed), nullptr);
    EXPECT_EQ(pb->PlainEntry(p_owned), nullptr);
    EXPECT_EQ(pb->PlainEntry(ParamID(999)), nullptr);
    EXPECT_EQ(pb->PlainEntry(p_int, 1), nullptr);
    EXPECT_EQ(pb->PlainEntry(p_matrices, 0), nullptr);
}
