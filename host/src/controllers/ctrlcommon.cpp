// Shared pieces of the stock controllers: base chunks, key-time unions and the compound-controller key forwarding.
#include "ctrlcommon.h"

#include <orvane/classdir.h>
#include <orvane/trackedits.h>

#include <atomic>

namespace {
// Starts at 1, so a stamp of 0 differs from the count until the 64-bit counter wraps.
std::atomic<std::uint64_t> gTrackEdits{1};
}  // namespace

// Relaxed order is enough for a count that is only compared for change. It publishes no other
// data, so a new stamp does not prove that another thread's track edits are visible yet.
std::uint64_t TrackEditStamp() { return gTrackEdits.load(std::memory_order_relaxed); }
void TouchTrackEdits() { gTrackEdits.fetch_add(1, std::memory_order_relaxed); }

namespace ctrl {

// ---------------------------------------------------------------- chunks
IOResult SaveBase(ISave* isave, Control* c, ILockedTrackImp* lock) {
    if (!isave) return IO_ERROR;
    // The qualified calls skip the virtual GetORT: in a CompoundControl that one answers for the
    // first sub-controller, while this chunk must hold the controller's own types. The order
    // before, after, enabled is the one ReadORTChunk expects.
    std::int32_t data[3] = {c->Control::GetORT(ORT_BEFORE), c->Control::GetORT(ORT_AFTER), c->ORTsEnabled() ? 1 : 0};
    IOResult r = WriteChunk(isave, CONTROLBASE_ORT_CHUNK, data, sizeof(data));
    // The lock chunk is written only once the first chunk succeeded, so r keeps the first error.
    // Controllers without a lock pass null and get no such chunk.
    if (r == IO_OK && lock) {
        const std::uint8_t l = lock->mLocked ? 1 : 0;
        r = WriteValue(isave, kLockChunk, l);
    }
    return r;
}

void ReadORTChunk(ILoad* iload, Control* c) {
    std::int32_t data[3] = {ORT_CONSTANT, ORT_CONSTANT, 1};
    // A chunk that is too short leaves the controller's current types alone and does not fail the
    // load, unlike a short lock chunk in LoadChunks.
    if (!ReadValue(iload, data)) return;
    auto valid = [](std::int32_t o) { return o >= ORT_CONSTANT && o <= ORT_RELATIVE_REPEAT; };
    // An out-of-range type falls back to constant, each side on its own. The qualified calls set
    // this controller only; the virtual SetORT of a compound would also overwrite the types of its
    // sub-controllers.
    c->Control::SetORT(valid(data[0]) ? data[0] : ORT_CONSTANT, ORT_BEFORE);
    c->Control::SetORT(valid(data[1]) ? data[1] : ORT_CONSTANT, ORT_AFTER);
    c->Control::EnableORTs(data[2] != 0);
}

bool LoadChunks(ILoad* iload, Control* c, ILockedTrackImp* lock, const std::function<bool(USHORT id)>& handle) {
    if (!iload) return false;
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        const USHORT id = iload->CurChunkID();
        if (id == CONTROLBASE_ORT_CHUNK) {
            ReadORTChunk(iload, c);
        } else if (id == kLockChunk && lock) {
            std::uint8_t l = 0;
            if (!ReadValue(iload, l)) return false;
            // Any nonzero byte counts as locked.
            lock->mLocked = l != 0;
        } else if (handle && !handle(id)) {
            return false;
        }
        if (iload->CloseChunk() != IO_OK) return false;
    }
    // The loop ends on any answer but IO_OK; only the regular end of the chunks counts as success,
    // a read error does not.
    return r == IO_END;
}

// ---------------------------------------------------------------- key times
std::vector<TimeValue> UnionKeyTimes(const std::vector<Animatable*>& subs, Interval range) {
    std::vector<TimeValue> times;
    for (Animatable* a : subs) {
        if (!a) continue;
        Tab<TimeValue> t;
        // The flags are 0 because any filtering was already done by choosing subs.
        a->GetKeyTimes(t, range, 0);
        for (int i = 0; i < t.Count(); ++i) times.push_back(t[i]);
    }
    std::sort(times.begin(), times.end());
    // unique drops only equal neighbours, so the sort must come first. Keys {0, 160} and {160,
    // 320} give {0, 160, 320}.
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// Needs times sorted and distinct, as UnionKeyTimes returns them. nt is left untouched when there
// are no keys; with a single key the answer can be t itself.
BOOL NextKeyTimeOf(const std::vector<TimeValue>& times, TimeValue t, DWORD flags, TimeValue& nt) {
    if (times.empty()) return FALSE;
    // Past the last key the search wraps around to the first (and before the first to the last), as the host's
    // track bar steps through keys; callers that must not wrap compare the answer with t.
    if (flags & NEXTKEY_LEFT) {
        // lower_bound finds the first key at or after t, so the one before it is strictly earlier.
        // In {0, 160, 320}, t = 160 gives 0 and t = 0 wraps to 320.
        auto it = std::lower_bound(times.begin(), times.end(), t);
        nt = it == times.begin() ? times.back() : *(it - 1);
        return TRUE;
    }
    // upper_bound skips a key exactly at t: in {0, 160, 320}, t = 160 gives 320, t = 100 gives 160
    // and t = 320 wraps to 0.
    auto it = std::upper_bound(times.begin(), times.end(), t);
    nt = it == times.end() ? times.front() : *it;
    return TRUE;
}

// ---------------------------------------------------------------- CompoundControl
int CompoundControl::NumKeys() { return static_cast<int>(UnionKeyTimes(KeySubs()).size()); }

// An index outside the union answers 0, which can also be a real key time, so callers check
// against NumKeys first. Indices refer to the union as it is now and shift when a sub-controller
// gains or loses keys.
TimeValue CompoundControl::GetKeyTime(int index) {
    const auto times = UnionKeyTimes(KeySubs());
    return index >= 0 && index < static_cast<int>(times.size()) ? times[static_cast<size_t>(index)] : 0;
}

int CompoundControl::GetKeyIndex(TimeValue t) {
    const auto times = UnionKeyTimes(KeySubs());
    auto it = std::lower_bound(times.begin(), times.end(), t);
    // Only an exact match counts; a time between two keys answers -1, not the nearest index.
    return it != times.end() && *it == t ? static_cast<int>(it - times.begin()) : -1;
}

BOOL CompoundControl::GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt) {
    // The NEXTKEY_* bits are translated to the KEYAT_* filter KeySubs takes. With none of the
    // three set, which stays 0 and all sub-controllers are searched.
    DWORD which = 0;
    if (flags & NEXTKEY_POS) which |= KEYAT_POSITION;
    if (flags & NEXTKEY_ROT) which |= KEYAT_ROTATION;
    if (flags & NEXTKEY_SCALE) which |= KEYAT_SCALE;
    return NextKeyTimeOf(UnionKeyTimes(KeySubs(which)), t, flags, nt);
}

void CompoundControl::CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags) {
    for (Animatable* a : KeySubs()) if (a) a->CopyKeysFromTime(src, dst, flags);
}

void CompoundControl::DeleteKeyAtTime(TimeValue t) {
    for (Animatable* a : KeySubs()) if (a) a->DeleteKeyAtTime(t);
}

BOOL CompoundControl::IsKeyAtTime(TimeValue t, DWORD flags) {
    // flags serves to pick the sub-controllers, so each one is then asked with 0.
    for (Animatable* a : KeySubs(flags)) if (a && a->IsKeyAtTime(t, 0)) return TRUE;
    return FALSE;
}

int CompoundControl::GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD flags) {
    const auto all = UnionKeyTimes(KeySubs(flags), range);
    // The caller's table is replaced, not appended to.
    times.SetCount(0);
    for (TimeValue t : all) times.Append(1, &t);
    return times.Count();
}

void CompoundControl::AddNewKey(TimeValue t, DWORD flags) {
    for (Animatable* a : KeySubs()) if (a) a->AddNewKey(t, flags);
}

void CompoundControl::DeleteKeys(DWORD flags) {
    for (Animatable* a : KeySubs()) if (a) a->DeleteKeys(flags);
}

void CompoundControl::DeleteKeyByIndex(int index) {
    const auto times = UnionKeyTimes(KeySubs());
    // The union index is turned into a time first, because the same key can have a different index
    // in each sub-controller. The sub-controllers are then all told to delete at that time.
    if (index >= 0 && index < static_cast<int>(times.size())) DeleteKeyAtTime(times[static_cast<size_t>(index)]);
}

BOOL CompoundControl::IsAnimated() {
    for (Animatable* a : KeySubs()) if (a && a->IsAnimated()) return TRUE;
    return FALSE;
}

Interval CompoundControl::GetTimeRange(DWORD flags) {
    Interval range = NEVER;
    for (Animatable* a : KeySubs()) {
        if (!a) continue;
        const Interval r = a->GetTimeRange(flags);
        // Tracks with an empty range must not stretch the result. Ranges [0, 160] and [320, 480]
        // combine to [0, 480], gap included; if all are empty the answer stays NEVER.
        if (r.Empty()) continue;
        if (range.Empty()) {
            range = r;
        } else {
            range += r.Start();
            range += r.End();
        }
    }
    return range;
}

void CompoundControl::EditTimeRange(Interval range, DWORD flags) {
    for (Animatable* a : KeySubs()) if (a) a->EditTimeRange(range, flags);
}
void CompoundControl::DeleteTime(Interval iv, DWORD flags) {
    for (Animatable* a : KeySubs()) if (a) a->DeleteTime(iv, flags);
}
void CompoundControl::ReverseTime(Interval iv, DWORD flags) {
    for (Animatable* a : KeySubs()) if (a) a->ReverseTime(iv, flags);
}
void CompoundControl::ScaleTime(Interval iv, float s) {
    for (Animatable* a : KeySubs()) if (a) a->ScaleTime(iv, s);
}
void CompoundControl::InsertTime(TimeValue ins, TimeValue amount) {
    for (Animatable* a : KeySubs()) if (a) a->InsertTime(ins, amount);
}
void CompoundControl::MapKeys(TimeMap* map, DWORD flags) {
    for (Animatable* a : KeySubs()) if (a) a->MapKeys(map, flags);
}
int CompoundControl::NumSelKeys() {
    int n = 0;
    // This is a sum, not a union: two sub-controllers with a selected key at the same time count
    // as 2 here but as one key in NumKeys.
    for (Animatable* a : KeySubs()) if (a) n += a->NumSelKeys();
    return n;
}
void CompoundControl::SelectKeys(TrackHitTab& sel, DWORD flags) {
    // Hits name key indices of this track (the union); they select the sub-controllers' keys at those times.
    const auto times = UnionKeyTimes(KeySubs());
    for (Animatable* a : KeySubs()) {
        if (!a) continue;
        TrackHitTab sub;
        for (int i = 0; i < sel.Count(); ++i) {
            const DWORD h = sel[i].hit;
            // A hit beyond the union names no key and is skipped; the check also guards the access
            // to times.
            if (h >= times.size()) continue;
            // Translates the union index to the sub-controller's own. With union {0, 160, 320} and
            // a sub-controller keyed at {0, 320}, hit 2 becomes index 1, while hit 1 gives a
            // negative index and is left out.
            const int k = a->GetKeyIndex(times[h]);
            if (k >= 0) {
                TrackHitRecord rec(static_cast<DWORD>(k), sel[i].flags);
                sub.Append(1, &rec);
            }
        }
        // Called even when sub is empty, so flags still reach sub-controllers that no hit falls
        // on.
        a->SelectKeys(sub, flags);
    }
}

// The first sub-controller that is a Control speaks for all, even if the others differ. The
// controller's own type answers only when there is none; a null entry fails the cast and is passed
// over.
int CompoundControl::GetORT(int type) {
    for (Animatable* a : KeySubs()) {
        if (auto* c = dynamic_cast<Control*>(a)) return c->GetORT(type);
    }
    return Control::GetORT(type);
}
void CompoundControl::SetORT(int ort, int type) {
    for (Animatable* a : KeySubs()) if (auto* c = dynamic_cast<Control*>(a)) c->SetORT(ort, type);
    // The own copy is kept in step too, since SaveBase writes it and GetORT falls back on it.
    Control::SetORT(ort, type);
}
void CompoundControl::EnableORTs(BOOL enable) {
    for (Animatable* a : KeySubs()) if (auto* c = dynamic_cast<Control*>(a)) c->EnableORTs(enable);
    Control::EnableORTs(enable);
}
void CompoundControl::CommitValue(TimeValue t) {
    for (Animatable* a : KeySubs()) if (auto* c = dynamic_cast<Control*>(a)) c->CommitValue(t);
}
void CompoundControl::RestoreValue(TimeValue t) {
    for (Animatable* a : KeySubs()) if (auto* c = dynamic_cast<Control*>(a)) c->RestoreValue(t);
}

// ---------------------------------------------------------------- drawing of held controllers
int DisplaySubControls(const std::vector<Animatable*>& subs, TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    int drawn = 0;
    for (Animatable* a : subs)
        if (auto* c = dynamic_cast<Control*>(a)) drawn = std::max(drawn, c->Display(t, inode, vpt, flags));
    return drawn;
}

void SubControlsWorldBoundBox(const std::vector<Animatable*>& subs, TimeValue t, INode* inode, ViewExp* vpt,
                              Box3& box) {
    for (Animatable* a : subs)
        if (auto* c = dynamic_cast<Control*>(a)) c->GetWorldBoundBox(t, inode, vpt, box);
}

// ---------------------------------------------------------------- creation
Control* NewStockController(SClass_ID sclass, const Class_ID& cid) {
    Animatable* a = ClassDirectory::GetInstance().CreateInstance(sclass, cid, FALSE);
    if (!a) return nullptr;
    auto* c = dynamic_cast<Control*>(a);
    // The instance was created here, so one that is not a Control has to be deleted before null is
    // returned, or it would leak.
    if (!c) a->DeleteThis();
    return c;
}

Control* NewFloatHolding(float v) {
    Control* c = NewDefaultFloatController();
    if (c) {
        // Both guards last to the end of this block: setting the start value then records nothing
        // for undo and makes no key even while the user is animating.
        OrvaneSDK::HoldSuspend suspend;
        OrvaneSDK::AnimateScope off(false);
        c->SetValue(0, &v, 1, CTRL_ABSOLUTE);
    }
    return c;
}

}  // namespace ctrl
