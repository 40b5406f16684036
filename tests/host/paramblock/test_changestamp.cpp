// The change stamp of a block (what readers that keep values between evaluations rely on) and the plain-entry view.
#include "pb_fixture.h"

#include <orvane/scenefile.h>

#include <functional>
#include <set>

using namespace pbt;

namespace {

// One step of a test: the text names the step in failure messages, and the function applies it to
// the block it is given.
struct Change {
    const char* what;
    std::function<void(IParamBlock2*)> run;
};

}  // namespace

// Adds nothing to PB; it groups the stamp tests under a name of their own.
class Stamp : public PB {};

// Runs the steps in order on one block and checks after each that the stamp differs from the one
// just before it.
TEST_F(Stamp, MovesWithEveryKindOfChangeEvenWithoutNotifications) {
    auto* kept = NewTarget(L"kept");
    // Not made with NewTarget, because a later step deletes it for good.
    auto* gone = new Target(L"gone");
    auto* weak = NewTarget(L"weak");
    // The cast to the base class picks the overload of SetValue that takes a reference.
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(gone));
    pb->SetValue(p_weak, 0, static_cast<ReferenceTarget*>(weak));
    ReferenceTarget* two[] = {kept, gone};
    // Puts the target to be deleted at index 1, where the last step looks for it.
    pb->Append(p_targets, 2, two);

    // The order matters, as the steps build on each other. SetCount leaves the weights with six
    // entries, the controller goes on entry 0, the swap moves it to entry 1, and the removal then
    // finds it there.
    const std::vector<Change> changes = {
        {"a float", [](IParamBlock2* b) { b->SetValue(p_float, 0, 4.0f); }},
        {"an int, notifications off",
         [](IParamBlock2* b) {
             // The stamp must not depend on messages being sent. Notifications are turned on again
             // so that the following steps run as normal.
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
             // Taken after the change is accepted. The loop's own check would pass on the SetValue
             // alone, so this inner check is what shows that the undo moves the stamp.
             const std::uint64_t before = b->ChangeStamp();
             theHold.Undo();
             EXPECT_NE(b->ChangeStamp(), before);
         }},
        {"a redo", [](IParamBlock2*) { theHold.Redo(); }},
        {"a held target deleted",
         [](IParamBlock2* b) {
             b->GetReferenceTarget(p_targets, 0, 1)->DeleteMe();
             // Carries out the deletion now, so that the entry is already empty when it is
             // checked.
             OrvaneSDK::FlushDeferredDeletions();
             EXPECT_EQ(b->GetReferenceTarget(p_targets, 0, 1), nullptr);
         }},
    };
    for (const Change& c : changes) {
        // Read anew for each step, so a failure points to the step that left the stamp alone.
        const std::uint64_t before = pb->ChangeStamp();
        c.run(pb);
        EXPECT_NE(pb->ChangeStamp(), before) << c.what;
    }

    // A watched (weak) target going empties its entry: the stamp moves too.
    pb->SetValue(p_weak, 0, static_cast<ReferenceTarget*>(weak));
    // An earlier step had cleared the weak entry, so it is set again first. Reading the stamp
    // after that leaves the deletion as the sole cause of a difference.
    const std::uint64_t before = pb->ChangeStamp();
    weak->DeleteMe();
    OrvaneSDK::FlushDeferredDeletions();
    EXPECT_EQ(pb->GetReferenceTarget(p_weak), nullptr);
    EXPECT_NE(pb->ChangeStamp(), before);
}

// The opposite of the test above: a stamp that moved on a mere read would make readers throw away
// values that are still good.
TEST_F(Stamp, StaysThroughReadsSavesAndTheControllersOwnKeys) {
    auto* t = NewTarget(L"t");
    pb->SetValue(p_target, 0, static_cast<ReferenceTarget*>(t));
    auto* c = new KeyedFloat;
    pb->SetControllerByID(p_float, 0, c);
    // Read after the target and the controller are in place, since both of those calls move the
    // stamp.
    const std::uint64_t before = pb->ChangeStamp();

    Interval iv = FOREVER;
    float f = 0.0f;
    Matrix3 m;
    pb->GetValue(p_float, 5, f, iv);
    pb->GetValue(p_matrix, 0, m, iv);
    // This read goes through the accessor, which computes the value without storing it.
    pb->GetFloat(p_computed, 3);
    pb->GetReferenceTarget(p_target);
    pb->GetStr(p_string);
    pb->Count(p_floats);
    pb->GetTab(p_floats);
    pb->IsAnimated();
    pb->KeyFrameAtTime(p_float, 0);
    pb->GetControllerByID(p_float);
    // Fetching references must not count as a change either, whichever slot is asked for.
    for (int r = 0; r < pb->NumRefs(); ++r) pb->GetReference(r);
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    EXPECT_EQ(pb->ChangeStamp(), before);

    // The controller's keys are its own: readers evaluate entries with a controller each time.
    c->keys = {{0, 1.0f}, {10, 3.0f}};
    // The keys were written straight into the map without a notification, so nothing told the
    // block about them.
    EXPECT_EQ(pb->ChangeStamp(), before);
    // Halfway between 1 at time 0 and 3 at time 10 is 2, which shows that the value comes from the
    // controller's present keys.
    EXPECT_FLOAT_EQ(pb->GetFloat(p_float, 5), 2.0f);
}

// A reader that keeps just the stamp must not take one block for another, even when both hold
// equal values. Inserting into the set fails if the stamp was seen before.
TEST_F(Stamp, NoTwoBlocksShareAStamp) {
    std::set<std::uint64_t> seen = {pb->ChangeStamp()};
    auto* other = new Owner(false);
    other->IncKeepAlive();
    // This owner holds the same defaults as the fixture's, so equal contents must not lead to
    // equal stamps.
    EXPECT_TRUE(seen.insert(other->pblock->ChangeStamp()).second);
    DefaultRemapDir remap;
    auto* copy = static_cast<IParamBlock2*>(remap.CloneRef(pb));
    // Completes the clone by patching pointers that could not be set while objects were still
    // being copied.
    remap.Backpatch();
    // The copied block has no owner, so this hold is what keeps it alive until the end of the
    // test.
    copy->IncKeepAlive();
    EXPECT_TRUE(seen.insert(copy->ChangeStamp()).second);

    // A block loaded from a file has a stamp of its own, though it holds the same values.
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    OrvaneSDK::SceneLoadResult result;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), result, error));
    // A single root was saved, so it is the first one loaded; at() throws instead of reading past
    // the end if there is none.
    auto* loaded = dynamic_cast<Owner*>(result.roots.at(0));
    ASSERT_NE(loaded, nullptr);
    loaded->IncKeepAlive();
    EXPECT_TRUE(seen.insert(loaded->pblock->ChangeStamp()).second);

    // These three do not belong to the fixture, so the test gives back its holds itself.
    // MaybeAutoDelete then lets go of what nobody refers to, and the flush finishes the deletions.
    for (ReferenceTarget* r : {static_cast<ReferenceTarget*>(other), static_cast<ReferenceTarget*>(copy),
                               static_cast<ReferenceTarget*>(loaded)}) {
        r->DecKeepAlive();
        r->MaybeAutoDelete();
    }
    OrvaneSDK::FlushDeferredDeletions();
}

// A plain entry is a direct view of what the block stores, so the block must refuse one wherever
// the stored data may differ from what a read returns.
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
    // A parameter that is not a tab has entry 0 and no other.
    EXPECT_EQ(pb->PlainEntry(p_int, 1), nullptr);
    // The tab exists but starts empty, so even index 0 is past its end.
    EXPECT_EQ(pb->PlainEntry(p_matrices, 0), nullptr);
}

// Typed number reads and counts, read twice at each state (the block keeps a copy of its numbers from the second
// read at one stamp on), agree with a fresh full read of each entry after every kind of change: the kept copy is
// made again, never given for a state it was not made from.
TEST_F(PB, TypedNumberReadsAgreeWithFreshReadsAfterEveryChange) {
    // Covers plain floats, a tab and the accessor's computed value, so that kept numbers are tried
    // against each way a float can come about.
    const ParamID floats[] = {p_float, p_pcnt, p_angle, p_world, p_floats, p_computed};
    const ParamID ints[] = {p_int, p_bool, p_index, p_time};
    int checked = 0;
    // Compares the typed reads with a full read into a PB2Value. A failed ASSERT leaves this
    // lambda alone, so the rest of that check is skipped while the test carries on.
    auto check = [&](IParamBlock2* b, const char* what, TimeValue t) {
        for (int pass = 0; pass < 2; ++pass) {
            for (ParamID id : floats) {
                ASSERT_EQ(b->Count(id), b->GetTab(id)->Count()) << what << " " << id;
                for (int j = 0; j < b->Count(id); ++j) {
                    PB2Value fresh;
                    Interval freshIv = FOREVER, iv = FOREVER;
                    ASSERT_TRUE(b->GetValue(id, t, fresh, freshIv, j));
                    float f = -1.0f;
                    ASSERT_TRUE(b->GetValue(id, t, f, iv, j)) << what << " " << id;
                    // Compared exactly, without a tolerance: both reads should give the very same
                    // number.
                    EXPECT_EQ(f, fresh.f) << what << " " << id << "[" << j << "]";
                    // Validity must agree too, or a caller could hold on to an animated value for
                    // too long.
                    EXPECT_EQ(iv, freshIv) << what << " " << id << "[" << j << "]";
                    EXPECT_EQ(b->GetFloat(id, t, j), fresh.f) << what << " " << id << "[" << j << "]";
                    ++checked;
                }
            }
            for (ParamID id : ints) {
                ASSERT_EQ(b->Count(id), 1) << what;
                PB2Value fresh;
                Interval freshIv = FOREVER, iv = FOREVER;
                ASSERT_TRUE(b->GetValue(id, t, fresh, freshIv));
                int i = -1;
                ASSERT_TRUE(b->GetValue(id, t, i, iv)) << what << " " << id;
                EXPECT_EQ(i, fresh.i) << what << " " << id;
                EXPECT_EQ(iv, freshIv) << what << " " << id;
                EXPECT_EQ(b->GetInt(id, t), fresh.i) << what << " " << id;
            }
        }
    };
    // The pointer is kept so that a later step can change the keys behind the block's back. That
    // step has to come before the controller is removed, as the pointer may not be valid
    // afterwards.
    auto* keyed = new KeyedFloat;
    keyed->keys = {{0, 1.0f}, {10, 3.0f}};

    // The steps depend on their order. The tab is emptied and refilled to three entries, the
    // controller goes on entry 1, the swap moves it to entry 2, and the removal takes it from
    // there.
    const std::vector<Change> changes = {
        {"a float", [](IParamBlock2* b) { b->SetValue(p_float, 0, 4.0f); }},
        {"an int, notifications off",
         [](IParamBlock2* b) {
             b->EnableNotifications(FALSE);
             b->SetValue(p_int, 0, 11);
             b->EnableNotifications(TRUE);
         }},
        {"a bool and a time", [](IParamBlock2* b) {
             b->SetValue(p_bool, 0, FALSE);
             b->SetValue(p_time, 0, 320);
         }},
        {"a tab entry", [](IParamBlock2* b) { b->SetValue(p_floats, 0, 2.5f, 1); }},
        {"an append", [](IParamBlock2* b) { const float v = 1.5f; b->Append(p_floats, 1, &v); }},
        {"an insert", [](IParamBlock2* b) { const float v = 7.0f; b->Insert(p_floats, 0, 1, &v); }},
        {"a delete", [](IParamBlock2* b) { b->Delete(p_floats, 0, 1); }},
        {"a count", [](IParamBlock2* b) { b->SetCount(p_floats, 6); }},
        {"a tab emptied", [](IParamBlock2* b) { b->SetCount(p_floats, 0); }},
        {"a tab filled again", [](IParamBlock2* b) { b->SetCount(p_floats, 3); b->SetValue(p_floats, 0, -2.0f, 2); }},
        {"a controller", [keyed](IParamBlock2* b) { b->SetControllerByID(p_floats, 1, keyed); }},
        {"the controller's keys, the block unchanged",
         [keyed](IParamBlock2*) { keyed->keys = {{0, -4.0f}, {10, 6.0f}}; }},
        {"a controller on a float", [](IParamBlock2* b) { b->SetControllerByID(p_float, 0, new KeyedFloat); }},
        {"controllers swapped", [](IParamBlock2* b) { b->SwapControllers(p_floats, 1, p_floats, 2); }},
        {"a controller removed", [](IParamBlock2* b) { b->RemoveController(p_floats, 2); }},
        {"a reset", [](IParamBlock2* b) { b->Reset(p_float); }},
        {"a change undone",
         [](IParamBlock2* b) {
             theHold.Begin();
             b->SetValue(p_pcnt, 0, 0.25f);
             // A float and an integer change in one undo step, so both kinds of number must come
             // back together.
             b->SetValue(p_index, 0, 3);
             theHold.Accept(L"change");
             theHold.Undo();
         }},
        {"redone", [](IParamBlock2*) { theHold.Redo(); }},
        {"a tab change undone",
         [](IParamBlock2* b) {
             theHold.Begin();
             // Shrinking drops entries, so the undo has to bring back the count as well as their
             // values.
             b->SetCount(p_floats, 1);
             theHold.Accept(L"count");
             theHold.Undo();
         }},
    };
    // Time 0 falls on a key and time 5 halfway between two, so both exact and interpolated values
    // are compared.
    for (TimeValue t : {0, 5}) check(pb, "at first", t);
    for (const Change& c : changes) {
        c.run(pb);
        for (TimeValue t : {0, 5}) check(pb, c.what, t);
    }
    // Makes sure the loops did run: empty tabs or id lists would otherwise let the test pass
    // without comparing anything.
    EXPECT_GT(checked, 100);

    // A loaded block and a clone read as the block they came from.
    std::vector<std::uint8_t> bytes;
    std::wstring error;
    ASSERT_TRUE(OrvaneSDK::SaveSceneToBytes({owner}, bytes, error));
    OrvaneSDK::SceneLoadResult result;
    ASSERT_TRUE(OrvaneSDK::LoadSceneFromBytes(bytes.data(), bytes.size(), result, error));
    // Stays usable after the load because the test takes a hold on it below.
    auto* loaded = dynamic_cast<Owner*>(result.roots.at(0));
    ASSERT_NE(loaded, nullptr);
    loaded->IncKeepAlive();
    DefaultRemapDir remap;
    auto* copy = static_cast<IParamBlock2*>(remap.CloneRef(pb));
    remap.Backpatch();
    copy->IncKeepAlive();
    for (IParamBlock2* b : {loaded->pblock, copy}) {
        for (TimeValue t : {0, 5}) check(b, "loaded or cloned", t);
        // The check above compares a block with itself, so it would miss values lost on the way.
        // These loops compare with the source block, at time 5 to include interpolated keys.
        for (ParamID id : floats)
            for (int j = 0; j < pb->Count(id); ++j) EXPECT_EQ(b->GetFloat(id, 5, j), pb->GetFloat(id, 5, j)) << id;
        for (ParamID id : ints) EXPECT_EQ(b->GetInt(id, 5), pb->GetInt(id, 5)) << id;
    }
    // Both objects were held by this test and not by the fixture, so the holds are given back
    // before the flush.
    for (ReferenceTarget* r : {static_cast<ReferenceTarget*>(loaded), static_cast<ReferenceTarget*>(copy)}) {
        r->DecKeepAlive();
        r->MaybeAutoDelete();
    }
    OrvaneSDK::FlushDeferredDeletions();
}
