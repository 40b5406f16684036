// A small owner class with one automatic block holding every parameter type, a keyed float controller, a plain
// reference target, a recording accessor and a validator, for the parameter-block tests.
#pragma once

#include <orvane/classdesc.h>
#include <orvane/classdir.h>
#include <orvane/control.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/paramblock.h>
#include <orvane/ref.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pbt {

// ---------------------------------------------------------------- parameter ids
enum : ParamID {
    // Ids run without gaps from 0 to 25, and TheBlockDesc declares one parameter for each. Id 999
    // must stay unused, as a test takes it for an unknown parameter.
    p_float = 0,
    p_int,
    p_bool,
    p_pcnt,
    p_angle,
    p_world,
    p_index,
    p_color,
    p_acolor,
    p_point3,
    p_point2,
    p_matrix,
    p_string,
    p_file,
    p_time,
    p_target,
    p_floats,
    p_targets,
    p_weak,
    p_owned,
    p_readonly,
    p_transient,
    p_strings,
    p_matrices,
    p_points,
    p_computed,
};

inline constexpr Class_ID kOwnerID{0x50B10C01, 0x1};
inline constexpr Class_ID kTargetID{0x50B10C02, 0x2};
inline constexpr Class_ID kKeyedFloatID{0x50B10C03, 0x3};
// RegisterClasses adds no descriptor for this id, so tests create a ConstPoint3 directly.
inline constexpr Class_ID kConstPoint3ID{0x50B10C04, 0x4};

// ---------------------------------------------------------------- a plain reference target
class Target : public ReferenceTarget {
public:
    explicit Target(const std::wstring& n = L"") : name(n) {}
    Class_ID ClassID() override { return kTargetID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void GetClassName(WStr& s) override { s = L"Target"; }
    // The name gets a suffix so that a test can tell the copy from its source: "a" becomes "a
    // copy".
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* t = new Target(name + L" copy");
        BaseClone(this, t, remap);
        return t;
    }
    // Writes the name as chunk 1, the id that Load looks for; the two must change together.
    IOResult Save(ISave* isave) override {
        isave->BeginChunk(1);
        isave->WriteWString(name.c_str());
        isave->EndChunk();
        return IO_OK;
    }
    IOResult Load(ILoad* iload) override {
        // Runs until no chunk is left to open. Chunks with other ids are closed unread, so extra
        // data does not stop the load.
        while (iload->OpenChunk() == IO_OK) {
            if (iload->CurChunkID() == 1) {
                WStr s;
                iload->ReadWStringChunk(s);
                name = s;
            }
            // Each opened chunk must be closed before the next OpenChunk, whether or not it was
            // read.
            iload->CloseChunk();
        }
        return IO_OK;
    }
    // Announces a change without making one, for tests that look at how messages travel.
    void Touch() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }
    std::wstring name;
};

// ---------------------------------------------------------------- a keyed float controller
// Keys interpolate linearly; constant value without keys. In animate mode SetValue keys (the first key at t != 0
// also keys time 0 with the previous value); otherwise it changes the key at t or moves all keys by the change.
class KeyedFloat : public StdControl {
public:
    // Ordered by time, which At, GetTimeRange and GetKeyTime rely on. Tests may write to the map
    // directly; that sends no notification and leaves no undo record.
    std::map<TimeValue, float> keys;
    // Counts while there are no keys; once a key exists, At no longer looks at it.
    float value = 0.0f;

    Class_ID ClassID() override { return kKeyedFloatID; }
    SClass_ID SuperClassID() override { return CTRL_FLOAT_CLASS_ID; }
    void GetClassName(WStr& s) override { s = L"KeyedFloat"; }
    // Takes the other controller's value at time 0. Its keys are not copied, and keys already here
    // stay.
    void Copy(Control* from) override {
        float f = 0.0f;
        Interval iv = FOREVER;
        from->GetValue(0, &f, iv);
        value = f;
    }
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new KeyedFloat;
        // The map is copied by value, so later key edits on either controller do not reach the
        // other.
        c->keys = keys;
        c->value = value;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }

    // Gives the value at t from the two keys around it; before the first key and after the last,
    // the end key's value holds. With keys {0: 1, 10: 3} and t = 5, hi is the key at 10, lo the
    // key at 0, u is 0.5 and the result is 1 + 2 * 0.5 = 2.
    float At(TimeValue t) const {
        if (keys.empty()) return value;
        auto hi = keys.lower_bound(t);
        // Must come before the std::prev calls: the first key has no predecessor.
        if (hi == keys.begin()) return hi->second;
        if (hi == keys.end()) return std::prev(hi)->second;
        if (hi->first == t) return hi->second;
        auto lo = std::prev(hi);
        const float u = static_cast<float>(t - lo->first) / static_cast<float>(hi->first - lo->first);
        return lo->second + (hi->second - lo->second) * u;
    }

    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod) override {
        *static_cast<float*>(val) = At(t);
        // With no key or one key the value is the same at all times, so the caller's interval is
        // left as it is. With more keys the result is promised for this instant alone.
        if (keys.size() > 1) valid &= Interval(t, t);
    }
    void SetValueLocalTime(TimeValue t, void* val, int, GetSetMethod method) override {
        float v = *static_cast<float*>(val);
        // Turns a relative set into an absolute one, so the branches below deal with a single
        // case.
        if (method == CTRL_RELATIVE) v += At(t);
        // Taken before any branch touches the keys, since undo puts this state back.
        Snapshot before(*this);
        if (Animating()) {
            // Without this key the new one would stand alone and change the value at all times.
            // With value 1, setting 3 at time 10 gives keys {0: 1, 10: 3}, so time 0 keeps its old
            // value.
            if (keys.empty() && t != 0) keys[0] = value;
            keys[t] = v;
        } else if (keys.count(t)) {
            keys[t] = v;
        } else if (!keys.empty()) {
            // Worked out before the loop, because At(t) changes as the keys move. With keys {0: 1,
            // 10: 3}, setting 4 at time 5 gives a delta of 4 - 2 = 2 and keys {0: 3, 10: 5}, which
            // read 4 at time 5.
            const float delta = v - At(t);
            for (auto& k : keys) k.second += delta;
        } else {
            value = v;
        }
        // The second snapshot is the state for redo. Putting the record before notifying places it
        // ahead of any that dependents add in response.
        if (theHold.Holding()) theHold.Put(new Record(this, before, Snapshot(*this)));
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
    // Gives the value for a time outside the range. Identity gives 0, linear goes on from the
    // nearer end, and any other type repeats the curve with an offset for each cycle.
    void Extrapolate(Interval range, TimeValue t, void* val, Interval& valid, int type) override {
        const float vs = At(range.Start()), ve = At(range.End());
        float& out = *static_cast<float*>(val);
        if (type == ORT_IDENTITY) {
            out = 0.0f;
        } else if (type == ORT_LINEAR) {
            const TimeValue e = t < range.Start() ? range.Start() : range.End();
            // The slope is the average over the whole range, not that of the last key segment. A
            // range without duration gives a flat line instead of a division by zero.
            const float slope = range.Duration() > 0 ? (ve - vs) / static_cast<float>(range.Duration()) : 0.0f;
            out = At(e) + slope * static_cast<float>(t - e);
        } else {  // relative repeat
            const TimeValue len = range.End() - range.Start();
            const TimeValue d = t - range.Start();
            // The remainder keeps the sign of d, so it is zero or negative before the range. That
            // is why the next line counts back from the end in that case.
            TimeValue r = len > 0 ? d % len : 0;
            const TimeValue tm = len > 0 ? (t < range.Start() ? range.End() + r : range.Start() + r) : t;
            // Counts the cycles between t and the range. For keys {0: 1, 10: 3} over 0 to 10, time
            // 25 gives r = 5, tm = 5, n = 2 and 2 * 2 + 2 = 6. Time -5 gives r = -5, tm = 5, n = 1
            // and 1 * (1 - 3) + 2 = 0. A range of zero length counts as one cycle.
            const int n = len > 0 ? (t < range.Start() ? (range.Start() - t) / len + 1 : (t - range.End()) / len + 1) : 1;
            out = (t < range.Start() ? n * (vs - ve) : n * (ve - vs)) + At(tm);
        }
        valid &= Interval(t, t);
    }
    // The caller owns the result and must hand it to DeleteTempValue, which casts back to float;
    // both must name the same type.
    void* CreateTempValue() override { return new float(0.0f); }
    void DeleteTempValue(void* v) override { delete static_cast<float*>(v); }
    void ApplyValue(void* val, void* delta) override { *static_cast<float*>(val) += *static_cast<float*>(delta); }
    void MultiplyValue(void* val, float m) override { *static_cast<float*>(val) *= m; }

    Interval GetTimeRange(DWORD) override {
        // No keys means no range at all, while a single key gives a range that starts and ends at
        // its time.
        if (keys.empty()) return NEVER;
        return Interval(keys.begin()->first, keys.rbegin()->first);
    }
    int NumKeys() override { return static_cast<int>(keys.size()); }
    TimeValue GetKeyTime(int i) override {
        auto it = keys.begin();
        // An index outside the range is clamped: 7 with two keys gives the second key's time.
        // Without keys the iterator stays at the end and the result is 0.
        std::advance(it, std::clamp(i, 0, std::max(0, NumKeys() - 1)));
        return it == keys.end() ? 0 : it->first;
    }
    BOOL IsKeyAtTime(TimeValue t, DWORD) override { return keys.count(t) ? TRUE : FALSE; }
    // One key is still a constant, so it does not count as animation, in line with the validity
    // rule in GetValueLocalTime.
    BOOL IsAnimated() override { return keys.size() > 1 ? TRUE : FALSE; }

    // Writes the value and then a time and value pair for each key, with no count: two keys make 4
    // + 2 * 8 = 20 bytes. The base class adds its own data after this chunk is closed.
    IOResult Save(ISave* isave) override {
        ULONG nb = 0;
        isave->BeginChunk(0x100);
        isave->Write(&value, sizeof(float), &nb);
        for (auto& k : keys) {
            isave->Write(&k.first, sizeof(TimeValue), &nb);
            isave->Write(&k.second, sizeof(float), &nb);
        }
        isave->EndChunk();
        return StdControl::Save(isave);
    }
    IOResult Load(ILoad* iload) override {
        ULONG nb = 0;
        while (iload->OpenChunk() == IO_OK) {
            if (iload->CurChunkID() == 0x100) {
                iload->Read(&value, sizeof(float), &nb);
                // The number of keys follows from the chunk length: (20 - 4) / 8 = 2. Any field
                // added to the chunk must be allowed for here.
                const ULONG n = (iload->CurChunkLength() - sizeof(float)) / 8;
                for (ULONG k = 0; k < n; ++k) {
                    TimeValue t = 0;
                    float v = 0.0f;
                    iload->Read(&t, sizeof(t), &nb);
                    iload->Read(&v, sizeof(v), &nb);
                    // Adds to the map without clearing it, so Load expects a controller without
                    // keys, such as one fresh from its class descriptor.
                    keys[t] = v;
                }
            } else if (iload->CurChunkID() == CONTROLBASE_ORT_CHUNK) {
                // This Load does not call the base class's Load, so the base chunk has to be
                // picked out here.
                LoadORTs(iload);
            }
            iload->CloseChunk();
        }
        return IO_OK;
    }

private:
    // A full copy of the curve, so that undo and redo assign a whole state instead of reversing
    // single key edits.
    struct Snapshot {
        explicit Snapshot(const KeyedFloat& c) : keys(c.keys), value(c.value) {}
        std::map<TimeValue, float> keys;
        float value;
    };
    class Record : public RestoreObj {
    public:
        // Keeps the life token instead of a plain pointer, so that Put can find out whether the
        // controller still exists.
        Record(KeyedFloat* c, Snapshot b, Snapshot a) : token(c->LifeToken()), before(std::move(b)), after(std::move(a)) {
            KeepAlive(c);
        }
        void Restore(int) override { Put(before); }
        void Redo() override { Put(after); }

    private:
        void Put(const Snapshot& s) {
            // Does nothing when the token no longer points to a controller.
            if (auto* c = static_cast<KeyedFloat*>(*token)) {
                c->keys = s.keys;
                c->value = s.value;
                // Undo and redo change the value as much as SetValue does, so dependents must hear
                // of it here too.
                c->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
            }
        }
        std::shared_ptr<ReferenceMaker*> token;
        Snapshot before, after;
    };
};

// A point3 controller that only holds a constant value.
class ConstPoint3 : public Control {
public:
    Point3 value;
    Class_ID ClassID() override { return kConstPoint3ID; }
    SClass_ID SuperClassID() override { return CTRL_POINT3_CLASS_ID; }
    void Copy(Control*) override {}
    // A relative read adds to what the caller passed in, any other read replaces it. The interval
    // is left alone because the value does not depend on time.
    void GetValue(TimeValue, void* val, Interval&, GetSetMethod method) override {
        if (method == CTRL_RELATIVE)
            *static_cast<Point3*>(val) += value;
        else
            *static_cast<Point3*>(val) = value;
    }
    void SetValue(TimeValue, void* val, int, GetSetMethod) override {
        value = *static_cast<Point3*>(val);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }
};

// ---------------------------------------------------------------- accessor and validator
struct SetCall {
    ParamID id;
    int tab;
    float f;
    int i;
    ReferenceTarget* r;
    float storedF;  // what the block held for the parameter while Set ran
    // True when the call came during undo or redo.
    bool restoring;
};
struct TabCall {
    tab_changes code;
    ParamID id;
    int tabIndex;
    int count;
    int tabCount;  // entries of the tab while TabChanged ran
};

class RecordingAccessor : public PBAccessor {
public:
    std::vector<SetCall> sets;
    std::vector<TabCall> tabs;
    // With removeOnRefDeleted the accessor deletes an entry whose target went, as a holder of nodes does.
    bool removeOnRefDeleted = false;

    // Computes p_computed from the time alone: at time 5 it gives 42 + 5 = 47, whatever the block
    // stores. As the result differs at each time, validity shrinks to that instant. Other
    // parameters pass through unchanged.
    void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t, Interval& valid) override {
        if (id == p_computed) {
            v.f = 42.0f + static_cast<float>(t);
            valid &= Interval(t, t);
        }
    }
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override;
    void TabChanged(tab_changes code, Tab<PB2Value>* tab, ReferenceMaker* owner, ParamID id, int tabIndex,
                    int count) override;
    WStr GetLocalName(ReferenceMaker*, ParamID id, int tabIndex, bool) override {
        // The index counts from 0, so the first entry is "Point #0".
        if (id == p_points) return WStr(L"Point #") + std::to_wstring(tabIndex);
        return WStr();
    }
    // Leaves removeOnRefDeleted as it is. The accessor outlives each test, so a test that turns
    // the flag on must turn it off again.
    void Clear() {
        sets.clear();
        tabs.clear();
    }
};

class RefusingValidator : public PBValidator {
public:
    // Refuses everything, so a caller that uses this short form instead of the one with the
    // parameter id shows up as a refused value.
    BOOL Validate(PB2Value&) override { return FALSE; }
    // Refuses targets named "bad"; a cleared value is accepted.
    BOOL Validate(PB2Value& v, ReferenceMaker*, ParamID id, int) override {
        if (id != p_target) return FALSE;
        // Casting null gives null, so a cleared value passes, and so does an object that is not a
        // Target.
        auto* t = dynamic_cast<Target*>(v.r);
        return !(t && t->name == L"bad");
    }
};

RecordingAccessor& Accessor();

// ---------------------------------------------------------------- the owner
class Owner : public ReferenceTarget {
public:
    explicit Owner(bool loading = false);
    // References must go here, while the virtual reference methods still resolve to Owner; in a
    // base class destructor they no longer would.
    ~Owner() override { DeleteAllRefsFromMe(); }

    Class_ID ClassID() override { return kOwnerID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    void GetClassName(WStr& s) override { s = L"PBOwner"; }
    int NumRefs() override { return 2; }
    // Slot 0 is the block and slot 1 is where p_owned lives, since its descriptor names the
    // owner's reference 1.
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : i == 1 ? extra : nullptr; }
    void SetReference(int i, RefTargetHandle t) override {
        // The cast is unchecked: slot 0 must be given a parameter block or null.
        if (i == 0) pblock = static_cast<IParamBlock2*>(t);
        if (i == 1) extra = t;
    }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int) override { return pblock; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID id) override { return pblock && pblock->ID() == id ? pblock : nullptr; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle from, PartID&, RefMessage msg, BOOL) override {
        // Counts messages from the block itself; changes reported by extra are ignored. The
        // parameter is asked for while the message is being handled, and the tab index comes back
        // through lastTab.
        if (from == pblock && msg == REFMSG_CHANGE) {
            ++changes;
            lastParam = pblock->LastNotifyParamID(lastTab);
        }
        return REF_SUCCEED;
    }
    RefTargetHandle Clone(RemapDir& remap) override {
        // Passing true suppresses the automatic block, because the cloned one goes into slot 0 on
        // the next line. The extra reference is not cloned here.
        auto* o = new Owner(true);
        o->ReplaceReference(0, remap.CloneRef(pblock));
        BaseClone(this, o, remap);
        return o;
    }

    IParamBlock2* pblock = nullptr;
    RefTargetHandle extra = nullptr;
    int changes = 0;
    // Stays -1 until the block first reports a change.
    ParamID lastParam = -1;
    int lastTab = -1;
};

class OwnerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL loading) override { return new Owner(loading != FALSE); }
    const MCHAR* ClassName() override { return L"PBOwner"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return kOwnerID; }
    const MCHAR* Category() override { return L"Test"; }
};

OwnerDesc& TheOwnerDesc();
ParamBlockDesc2& TheBlockDesc();
// Enters the test classes into the class directory (once).
void RegisterClasses();

// ---------------------------------------------------------------- fixture
class PB : public ::testing::Test {
protected:
    // Registration must come before the owner is made, as its constructor needs the block
    // descriptor. Undo and animate mode are global, so whatever an earlier test left is removed
    // first. The accessor is cleared last, so calls made while the block is built do not show up
    // in a test's logs.
    void SetUp() override {
        RegisterClasses();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        AnimateOff();
        owner = new Owner(false);
        // Nothing references the owner, so this hold keeps it from being deleted as unused during
        // a test.
        owner->IncKeepAlive();
        pb = owner->pblock;
        Accessor().Clear();
    }
    // The undo buffer goes first because its records may hold on to objects of the test. The
    // keep-alive is then given back before the owner is deleted, and the final flush carries out
    // deletions that were put off.
    void TearDown() override {
        AnimateOff();
        theHold.Reset();
        theHold.ClearUndoBuffer();
        owner->DecKeepAlive();
        owner->DeleteMe();
        OrvaneSDK::FlushDeferredDeletions();
    }
    // A target kept alive by the test (released in TearDown through the deletion queue).
    Target* NewTarget(const std::wstring& name) {
        auto* t = new Target(name);
        // The fixture holds the target through this list, so the caller gets a plain pointer and
        // must not delete it with delete.
        targets.push_back(OrvaneSDK::KeepAliveRef(t));
        return t;
    }
    // Time comes before the tab index: entry 1 of the weights at time 0 is F(p_floats, 0, 1).
    float F(ParamID id, TimeValue t = 0, int tab = 0) { return pb->GetFloat(id, t, tab); }

    Owner* owner = nullptr;
    // Borrowed from the owner, and not to be used after the owner is gone.
    IParamBlock2* pb = nullptr;
    std::vector<OrvaneSDK::KeepAliveRef> targets;
};

}  // namespace pbt
