// The key-frame controllers of the host: Bezier float, position, point3 and scale, and TCB float, position,
// rotation and scale. One template holds keys, evaluates them, edits them (values, time edits, selection),
// answers IKeyControl, saves and loads them and records every edit for undo.
#include "ctrlcommon.h"

#include <orvane/hold.h>
#include <orvane/keyrun.h>
#include <orvane/trackedits.h>

#include <cstring>
#include <optional>

namespace {

int gDefaultTangent = BEZKEY_AUTO;
bool gFullKeyRebuild = false;

}  // namespace

namespace OrvaneSDK {
int GetDefaultTangentType() { return gDefaultTangent; }
void SetDefaultTangentType(int type) {
    if (type >= BEZKEY_SMOOTH && type <= BEZKEY_AUTO) gDefaultTangent = type;
}
}  // namespace OrvaneSDK

namespace ctrl {
// Makes every key edit rebuild the whole track's derived data (relative rotations, absolute values, tangents)
// instead of only what the edited keys reach. The results are the same; tests compare the two ways.
void SetFullKeyRebuild(bool on) { gFullKeyRebuild = on; }

namespace {

// ---------------------------------------------------------------- key component access
enum class Fld { Val, In, Out, InLen, OutLen };

template <class K>
struct KeyAcc;

template <>
struct KeyAcc<IBezFloatKey> {
    static constexpr int N = 1;
    static constexpr int kFloats = 5;
    static float& F(IBezFloatKey& k, Fld f, int) {
        switch (f) {
            case Fld::Val: return k.val;
            case Fld::In: return k.intan;
            case Fld::Out: return k.outtan;
            case Fld::InLen: return k.inLength;
            default: return k.outLength;
        }
    }
    static void Pack(const IBezFloatKey& k, float* o) {
        o[0] = k.val; o[1] = k.intan; o[2] = k.outtan; o[3] = k.inLength; o[4] = k.outLength;
    }
    static void Unpack(IBezFloatKey& k, const float* o) {
        k.val = o[0]; k.intan = o[1]; k.outtan = o[2]; k.inLength = o[3]; k.outLength = o[4];
    }
    static float Get(const IBezFloatKey& k) { return k.val; }
    static void Set(IBezFloatKey& k, float v) { k.val = v; }
};

template <>
struct KeyAcc<IBezPoint3Key> {
    static constexpr int N = 3;
    static constexpr int kFloats = 15;
    static float& F(IBezPoint3Key& k, Fld f, int c) {
        switch (f) {
            case Fld::Val: return k.val[c];
            case Fld::In: return k.intan[c];
            case Fld::Out: return k.outtan[c];
            case Fld::InLen: return k.inLength[c];
            default: return k.outLength[c];
        }
    }
    static void Pack(const IBezPoint3Key& k, float* o) {
        const Point3* p[5] = {&k.val, &k.intan, &k.outtan, &k.inLength, &k.outLength};
        for (int i = 0; i < 5; ++i) for (int c = 0; c < 3; ++c) o[i * 3 + c] = (*p[i])[c];
    }
    static void Unpack(IBezPoint3Key& k, const float* o) {
        Point3* p[5] = {&k.val, &k.intan, &k.outtan, &k.inLength, &k.outLength};
        for (int i = 0; i < 5; ++i) for (int c = 0; c < 3; ++c) (*p[i])[c] = o[i * 3 + c];
    }
    static Point3 Get(const IBezPoint3Key& k) { return k.val; }
    static void Set(IBezPoint3Key& k, const Point3& v) { k.val = v; }
};

template <>
struct KeyAcc<IBezScaleKey> {
    static constexpr int N = 3;
    static constexpr int kFloats = 19;
    static float& F(IBezScaleKey& k, Fld f, int c) {
        switch (f) {
            case Fld::Val: return k.val.s[c];
            case Fld::In: return k.intan[c];
            case Fld::Out: return k.outtan[c];
            case Fld::InLen: return k.inLength[c];
            default: return k.outLength[c];
        }
    }
    static void Pack(const IBezScaleKey& k, float* o) {
        for (int c = 0; c < 3; ++c) o[c] = k.val.s[c];
        for (int c = 0; c < 4; ++c) o[3 + c] = k.val.q[c];
        const Point3* p[4] = {&k.intan, &k.outtan, &k.inLength, &k.outLength};
        for (int i = 0; i < 4; ++i) for (int c = 0; c < 3; ++c) o[7 + i * 3 + c] = (*p[i])[c];
    }
    static void Unpack(IBezScaleKey& k, const float* o) {
        for (int c = 0; c < 3; ++c) k.val.s[c] = o[c];
        for (int c = 0; c < 4; ++c) k.val.q[c] = o[3 + c];
        Point3* p[4] = {&k.intan, &k.outtan, &k.inLength, &k.outLength};
        for (int i = 0; i < 4; ++i) for (int c = 0; c < 3; ++c) (*p[i])[c] = o[7 + i * 3 + c];
    }
    static ScaleValue Get(const IBezScaleKey& k) { return k.val; }
    static void Set(IBezScaleKey& k, const ScaleValue& v) { k.val = v; }
};

inline void PackTCB(const ITCBKey& k, float* o) {
    o[0] = k.tens; o[1] = k.cont; o[2] = k.bias; o[3] = k.easeIn; o[4] = k.easeOut;
}
inline void UnpackTCB(ITCBKey& k, const float* o) {
    k.tens = o[0]; k.cont = o[1]; k.bias = o[2]; k.easeIn = o[3]; k.easeOut = o[4];
}

template <>
struct KeyAcc<ITCBFloatKey> {
    static constexpr int N = 1;
    static constexpr int kFloats = 6;
    static float& F(ITCBFloatKey& k, Fld, int) { return k.val; }
    static void Pack(const ITCBFloatKey& k, float* o) { o[0] = k.val; PackTCB(k, o + 1); }
    static void Unpack(ITCBFloatKey& k, const float* o) { k.val = o[0]; UnpackTCB(k, o + 1); }
    static float Get(const ITCBFloatKey& k) { return k.val; }
    static void Set(ITCBFloatKey& k, float v) { k.val = v; }
};

template <>
struct KeyAcc<ITCBPoint3Key> {
    static constexpr int N = 3;
    static constexpr int kFloats = 8;
    static float& F(ITCBPoint3Key& k, Fld, int c) { return k.val[c]; }
    static void Pack(const ITCBPoint3Key& k, float* o) {
        for (int c = 0; c < 3; ++c) o[c] = k.val[c];
        PackTCB(k, o + 3);
    }
    static void Unpack(ITCBPoint3Key& k, const float* o) {
        for (int c = 0; c < 3; ++c) k.val[c] = o[c];
        UnpackTCB(k, o + 3);
    }
    static Point3 Get(const ITCBPoint3Key& k) { return k.val; }
    static void Set(ITCBPoint3Key& k, const Point3& v) { k.val = v; }
};

template <>
struct KeyAcc<ITCBScaleKey> {
    static constexpr int N = 3;
    static constexpr int kFloats = 12;
    static float& F(ITCBScaleKey& k, Fld, int c) { return k.val.s[c]; }
    static void Pack(const ITCBScaleKey& k, float* o) {
        for (int c = 0; c < 3; ++c) o[c] = k.val.s[c];
        for (int c = 0; c < 4; ++c) o[3 + c] = k.val.q[c];
        PackTCB(k, o + 7);
    }
    static void Unpack(ITCBScaleKey& k, const float* o) {
        for (int c = 0; c < 3; ++c) k.val.s[c] = o[c];
        for (int c = 0; c < 4; ++c) k.val.q[c] = o[3 + c];
        UnpackTCB(k, o + 7);
    }
    static ScaleValue Get(const ITCBScaleKey& k) { return k.val; }
    static void Set(ITCBScaleKey& k, const ScaleValue& v) { k.val = v; }
};

template <>
struct KeyAcc<ITCBRotKey> {
    static constexpr int N = 0;
    static constexpr int kFloats = 9;
    static void Pack(const ITCBRotKey& k, float* o) {
        for (int c = 0; c < 3; ++c) o[c] = k.val.axis[c];
        o[3] = k.val.angle;
        PackTCB(k, o + 4);
    }
    static void Unpack(ITCBRotKey& k, const float* o) {
        for (int c = 0; c < 3; ++c) k.val.axis[c] = o[c];
        k.val.angle = o[3];
        UnpackTCB(k, o + 4);
    }
};

constexpr float kThird = 1.0f / 3.0f;

inline float Clamp01(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : kThird; }

// u with T(u) = x for the time curve of a Bezier segment whose handles sit at p1 and p2 (fractions of the
// segment); T is monotone for p1, p2 in [0, 1].
double SolveBezierTime(double p1, double p2, double x) {
    if (std::fabs(p1 - 1.0 / 3.0) < 1e-6 && std::fabs(p2 - 2.0 / 3.0) < 1e-6) return x;
    auto T = [&](double u) {
        const double v = 1.0 - u;
        return 3.0 * u * v * v * p1 + 3.0 * u * u * v * p2 + u * u * u;
    };
    double lo = 0.0, hi = 1.0, u = x;
    for (int i = 0; i < 40; ++i) {
        const double f = T(u) - x;
        if (std::fabs(f) < 1e-9) break;
        if (f > 0.0) hi = u; else lo = u;
        // Newton step, kept inside the bracket; bisection when it leaves it.
        const double v = 1.0 - u;
        const double d = 3.0 * (v * v * p1 + 2.0 * u * v * (p2 - p1) + u * u * (1.0 - p2));
        double nu = d > 1e-12 ? u - f / d : 0.5 * (lo + hi);
        if (nu <= lo || nu >= hi) nu = 0.5 * (lo + hi);
        u = nu;
    }
    return u;
}

// The ease of a TCB segment: the parameter slows down over the ease-out fraction a at its start and the ease-in
// fraction b at its end.
double Ease(double u, double a, double b) {
    a = std::clamp(a, 0.0, 1.0);
    b = std::clamp(b, 0.0, 1.0);
    const double s = a + b;
    if (s <= 0.0) return u;
    if (s > 1.0) {
        a /= s;
        b /= s;
    }
    const double k = 1.0 / (2.0 - a - b);
    if (u < a) return (k / a) * u * u;
    if (u < 1.0 - b) return k * (2.0 * u - a);
    const double w = 1.0 - u;
    return 1.0 - (k / b) * w * w;
}

inline double Hermite(double p0, double d0, double p1, double d1, double u) {
    const double u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * d0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * d1;
}

// The shortest angle-axis rotation of a quaternion (angle in [0, pi]).
AngAxis ShortAngAxis(Quat q) {
    q.Normalize();
    if (q.w < 0.0f) q = -q;
    return AngAxis(q);
}

// Kochanek-Bartels tangents of one component around key i: the derivative with respect to the segment parameter
// of the segment ending at key i (in) and of the one starting there (out).
struct TCBParams {
    float t, c, b;
};

inline void KBTangents(double pPrev, double p, double pNext, double dtPrev, double dtNext, const TCBParams& k,
                       double& in, double& out) {
    const double T = std::clamp(k.t, -1.0f, 1.0f), C = std::clamp(k.c, -1.0f, 1.0f), B = std::clamp(k.b, -1.0f, 1.0f);
    const double g1 = p - pPrev, g2 = pNext - p;
    out = (1 - T) * ((1 + C) * (1 + B) * g1 + (1 - C) * (1 - B) * g2) / 2;
    in = (1 - T) * ((1 - C) * (1 + B) * g1 + (1 + C) * (1 - B) * g2) / 2;
    const double sum = dtPrev + dtNext;
    if (sum > 0) {
        out *= 2 * dtNext / sum;
        in *= 2 * dtPrev / sum;
    }
}

// ---------------------------------------------------------------- the key-frame controller
enum class Interp { Bezier, TCB, TCBRot };

template <class Kind, class Key, Interp I, const wchar_t* const* Name, const Class_ID* CID>
class KeyframeControl : public LockableStdControl, public IKeyControl, public IKeyRun {
public:
    using V = typename Kind::V;
    static constexpr bool kRot = I == Interp::TCBRot;
    static constexpr bool kBez = I == Interp::Bezier;
    static constexpr bool kScale = std::is_same_v<V, ScaleValue>;

    struct Entry {
        Key k;
        V abs{};  // the key's value (the absolute rotation for TCB rotation keys)
    };
    struct Snapshot {
        std::vector<Entry> keys;
        V value;
        DWORD trackFlags;
        bool unsorted;
    };

    explicit KeyframeControl(bool /*loading*/) : value(Kind::Identity()) {}

    // ---- identity
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = *Name; }
    Class_ID ClassID() override { return *CID; }
    SClass_ID SuperClassID() override { return Kind::kSuper; }
    using LockableStdControl::GetInterface;
    void* GetInterface(ULONG id) override {
        if (id == I_KEYCONTROL) return static_cast<IKeyControl*>(this);
        if (id == I_KEYRUN) return static_cast<IKeyRun*>(this);
        return LockableStdControl::GetInterface(id);
    }
    int NumRefs() override { return 0; }
    BOOL IsLeaf() override { return TRUE; }
    BOOL IsKeyable() override { return TRUE; }
    ParamDimension* GetParamDimension(int) override { return defaultDim; }

    // ---- state
    Snapshot TakeSnapshot() { return Snapshot{keys, value, trackFlags, unsorted}; }
    void ApplySnapshot(const Snapshot& s) {
        keys = s.keys;
        value = s.value;
        trackFlags = s.trackFlags;
        unsorted = s.unsorted;
        Rebuild(false);
        TouchTrackEdits();
    }

    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new KeyframeControl(true);
        c->keys = keys;
        c->value = value;
        c->trackFlags = trackFlags;
        c->unsorted = unsorted;
        c->mLocked = mLocked;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }

    void Copy(Control* from) override {
        if (!from || from == this || Locked()) return;
        if (from->SuperClassID() != SuperClassID()) return;
        HoldState(this);
        if (auto* same = dynamic_cast<KeyframeControl*>(from)) {
            keys = same->keys;
            value = same->value;
            trackFlags = same->trackFlags;
            unsorted = same->unsorted;
            CloneControlFrom(same);
            Rebuild(false);
        } else {
            // Another class: its value at time 0, and a key of its value at each of its key times.
            Interval iv = FOREVER;
            V v = Kind::Identity();
            from->GetValue(0, &v, iv, CTRL_ABSOLUTE);
            value = v;
            keys.clear();
            Tab<TimeValue> times;
            from->GetKeyTimes(times, FOREVER, 0);
            for (int i = 0; i < times.Count(); ++i) {
                V kv = Kind::Identity();
                Interval kiv = FOREVER;
                from->GetValue(times[i], &kv, kiv, CTRL_ABSOLUTE);
                InsertKey(times[i], kv, 0);
            }
            Rebuild(true);
        }
        Changed();
    }

    // ---- values
    // Inside the keyed range (or without keys) the value is read straight away (and applied onto a relative
    // caller's value without the temporary value the general path makes); out of range times take the general
    // path with its out-of-range types.
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (val) {
            SortIfNeeded();
            // Eval's steps, each check made once: the segment read last, then the search among sorted keys.
            if (InLastSegment(t)) {
                Put(val, InSegment(lastSegment, t, valid), method);
                return;
            }
            if (keys.empty() || !ORTsEnabled() || (t >= keys.front().k.time && t <= keys.back().k.time)) {
                Put(val, EvalSorted(t, valid), method);
                return;
            }
        }
        LockableStdControl::GetValue(t, val, valid, method);
    }
    static void Put(void* val, const V& v, GetSetMethod method) {
        if (method == CTRL_RELATIVE)
            Kind::Apply(val, v);
        else
            Kind::ToPtr(val, v);
    }

    void GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (!val) return;
        const V v = Eval(t, valid);
        if (method == CTRL_RELATIVE)
            Kind::Apply(val, v);
        else
            Kind::ToPtr(val, v);
    }

    void SetValueLocalTime(TimeValue t, void* val, int commit, GetSetMethod method) override {
        if (!val || Locked()) return;
        Interval iv = FOREVER;
        // The current value only where it is used: a relative change, or a move outside animate mode.
        const bool needCur = method == CTRL_RELATIVE || !AnimateModeOn();
        const V cur = needCur ? Eval(t, iv) : Kind::Identity();
        const V nv = method == CTRL_RELATIVE ? Kind::Relative(cur, val) : Kind::FromPtr(val);
        if (!Kind::Finite(nv)) return;  // a NaN or infinity never reaches the keys
        HoldState(this);
        SortIfNeeded();
        const int at = KeyAt(t);
        if (AnimateModeOn()) {
            if (at >= 0) {
                SetEntryValue(at, nv);
                RebuildAround(static_cast<size_t>(at), true);
            } else {
                RebuildAround(InsertKey(t, nv, 0), true);
            }
        } else if (keys.empty()) {
            value = nv;
        } else if (at >= 0) {
            SetEntryValue(at, nv);
            RebuildAround(static_cast<size_t>(at), true);
        } else {
            // Outside animate mode, between keys: the whole track moves by the difference.
            const V d = Kind::Diff(cur, nv);
            for (size_t i = 0; i < keys.size(); ++i)
                SetEntryValue(static_cast<int>(i), Kind::Held(Kind::Offset(keys[i].abs, d)));
            Rebuild(true);
        }
        Changed();
    }

    // ---- a run of keys (orvane/keyrun.h): the keys merged with the run in one pass, the derived data of the
    // stretch the run reaches rebuilt once; the same keys as SetValue in animate mode value after value.
    bool SetKeyRun(const TimeValue* times, const void* values, int count) override {
        if (!StrictlyIncreasing(times, count) || (count > 0 && !values)) return false;
        if (count == 0 || Locked()) return true;
        const V* vals = static_cast<const V*>(values);
        auto cycles = [](int ort) { return ort == ORT_CYCLE || ort == ORT_LOOP || ort == ORT_OSCILLATE; };
        if (ORTsEnabled() && (cycles(GetORT(ORT_BEFORE)) || cycles(GetORT(ORT_AFTER)))) {
            // Times outside the keyed range map into it, and the range grows with the keys: value after value.
            OrvaneSDK::AnimateScope on(true);
            for (int i = 0; i < count; ++i) {
                V v = vals[i];
                SetValue(times[i], &v, 1, CTRL_ABSOLUTE);
            }
            return true;
        }
        int first = 0;  // a NaN or infinity never reaches the keys
        while (first < count && !Kind::Finite(Kind::FromPtr(&vals[first]))) ++first;
        if (first == count) return true;
        HoldState(this);
        SortIfNeeded();
        size_t j = 0, lo = SIZE_MAX, hi = 0;
        // Where every time of the run has a key already, the keys change in place (a run loaded again).
        bool onKeys = true;
        for (int i = first; i < count && onKeys; ++i) {
            while (j < keys.size() && keys[j].k.time < times[i]) ++j;
            onKeys = j < keys.size() && keys[j].k.time == times[i];
        }
        if (onKeys) {
            j = 0;
            for (int i = first; i < count; ++i) {
                const V nv = Kind::FromPtr(&vals[i]);
                if (!Kind::Finite(nv)) continue;
                while (j + 1 < keys.size() && keys[j + 1].k.time <= times[i]) ++j;  // the last key at the time
                SetValueOf(keys[j], nv);
                hi = j;
                if (lo == SIZE_MAX) lo = j;
            }
            RebuildRange(lo, hi);
            Changed();
            return true;
        }
        j = 0;
        std::vector<Entry> merged;
        merged.reserve(keys.size() + static_cast<size_t>(count - first));
        for (int i = first; i < count; ++i) {
            const V nv = Kind::FromPtr(&vals[i]);
            if (!Kind::Finite(nv)) continue;
            const TimeValue t = times[i];
            while (j < keys.size() && keys[j].k.time <= t) merged.push_back(keys[j++]);
            if (!merged.empty() && merged.back().k.time == t) {
                SetValueOf(merged.back(), nv);  // the last key at t takes the value
            } else {
                Entry e;
                InitKey(e.k);
                e.k.time = t;
                SetValueOf(e, nv);
                merged.push_back(e);
            }
            hi = merged.size() - 1;  // the run's keys come in order: the first sets lo, the last hi
            if (lo == SIZE_MAX) lo = hi;
        }
        merged.insert(merged.end(), keys.begin() + static_cast<std::ptrdiff_t>(j), keys.end());
        keys.swap(merged);
        RebuildRange(lo, hi);
        Changed();
        return true;
    }

    void Extrapolate(Interval range, TimeValue t, void* val, Interval& valid, int type) override {
        if (!val) return;
        const TimeValue s = range.Start(), e = range.End();
        Interval local = FOREVER;
        V out;
        if (type == ORT_LINEAR && keys.size() >= 2) {
            out = LinearExtrapolate(t > e, t);
        } else if (type == ORT_RELATIVE_REPEAT && static_cast<long long>(e) - s > 0) {
            const long long len = static_cast<long long>(e) - s;
            const long long d = static_cast<long long>(t) - s;
            const long long r = d % len;  // takes the sign of d
            const TimeValue tm = static_cast<TimeValue>(t < s ? e + r : s + r);
            const long long n = t < s ? (static_cast<long long>(s) - t) / len + 1 : (static_cast<long long>(t) - e) / len + 1;
            const V vs = Eval(s, local), ve = Eval(e, local), vm = Eval(tm, local);
            const V step = t < s ? Kind::Diff(ve, vs) : Kind::Diff(vs, ve);
            out = Kind::Held(Kind::Offset(vm, Kind::Repeat(step, static_cast<float>(n))));
        } else {
            out = Eval(t, local);
        }
        valid &= Interval(t, t);
        Kind::ToPtr(val, out);
    }

    // A change of the out-of-range types moves the tracks' stamp, after the change and its message (what a hearer
    // kept while the message ran is dropped too).
    void SetORT(int ort, int type) override {
        LockableStdControl::SetORT(ort, type);
        TouchTrackEdits();
    }
    void EnableORTs(BOOL enable) override {
        LockableStdControl::EnableORTs(enable);
        TouchTrackEdits();
    }

    void* CreateTempValue() override { return new V(Kind::Identity()); }
    void DeleteTempValue(void* val) override { delete static_cast<V*>(val); }
    void ApplyValue(void* val, void* delta) override {
        if (val && delta) Kind::Apply(val, *static_cast<V*>(delta));
    }
    void MultiplyValue(void* val, float m) override {
        if (!val) return;
        V& v = *static_cast<V*>(val);
        if constexpr (std::is_same_v<V, Quat>)
            v = Kind::Repeat(v, m);
        else if constexpr (kScale)
            v.s *= m;
        else
            v = v * m;
    }

    void CommitValue(TimeValue) override { committed = TakeSnapshot(); }
    void RestoreValue(TimeValue) override {
        if (!committed || Locked()) return;
        HoldState(this);
        ApplySnapshot(*committed);
        Changed();
    }

    // ---- keys
    int NumKeys() override { return static_cast<int>(keys.size()); }
    TimeValue GetKeyTime(int index) override {
        SortIfNeeded();
        return Valid(index) ? keys[static_cast<size_t>(index)].k.time : 0;
    }
    int GetKeyIndex(TimeValue t) override {
        SortIfNeeded();
        return KeyAt(t);
    }
    BOOL GetNextKeyTime(TimeValue t, DWORD flags, TimeValue& nt) override {
        return NextKeyTimeOf(KeyTimes(), t, flags, nt);
    }
    void CopyKeysFromTime(TimeValue src, TimeValue dst, DWORD flags) override {
        if (Locked() || src == dst) return;
        Interval iv = FOREVER;
        const V v = Eval(src, iv);
        HoldState(this);
        const int at = KeyAt(dst);
        if (at >= 0) {
            SetEntryValue(at, v);
            RebuildAround(static_cast<size_t>(at), true);
        } else {
            RebuildAround(InsertKey(dst, v, 0), true);
        }
        Changed();
    }
    void DeleteKeyAtTime(TimeValue t) override {
        SortIfNeeded();
        const int at = KeyAt(t);
        if (at >= 0) DeleteKeyByIndex(at);
    }
    BOOL IsKeyAtTime(TimeValue t, DWORD) override {
        SortIfNeeded();
        return KeyAt(t) >= 0 ? TRUE : FALSE;
    }
    int GetKeyTimes(Tab<TimeValue>& times, Interval range, DWORD) override {
        times.SetCount(0);
        for (TimeValue t : KeyTimes())
            if (range.InInterval(t)) times.Append(1, &t);
        return times.Count();
    }
    int GetKeySelState(BitArray& sel, Interval range, DWORD flags) override { return 0; }
    void AddNewKey(TimeValue t, DWORD flags) override {
        if (Locked()) return;
        SortIfNeeded();
        if (KeyAt(t) >= 0) return;
        Interval iv = FOREVER;
        const V v = Eval(t, iv);
        HoldState(this);
        RebuildAround(InsertKey(t, v, (flags & ADDKEY_SELECT) ? SELKEYS_SELECT : 0), true);
        Changed();
    }
    void DeleteKeys(DWORD flags) override {
        if (Locked() || keys.empty()) return;
        const bool all = (flags & TRACK_DOALL) != 0;
        std::vector<Entry> kept;
        for (auto& e : keys)
            if (!all && !(e.k.flags & IKEY_SELECTED)) kept.push_back(e);
        if (kept.size() == keys.size()) return;
        HoldState(this);
        if (kept.empty()) {
            // Without keys the track keeps its value at time 0.
            Interval iv = FOREVER;
            value = Eval(0, iv);
        }
        keys.swap(kept);
        Rebuild(true);
        Changed();
    }
    void DeleteKeyByIndex(int index) override {
        if (Locked() || !Valid(index)) return;
        HoldState(this);
        SortIfNeeded();
        if (keys.size() == 1) value = keys[0].abs;
        keys.erase(keys.begin() + index);
        Rebuild(true);
        Changed();
    }
    void SelectKeys(TrackHitTab& sel, DWORD flags) override {
        HoldState(this);
        if (flags & SELKEYS_CLEARKEYS)
            for (auto& e : keys) e.k.flags &= ~IKEY_SELECTED;
        for (int i = 0; i < sel.Count(); ++i) {
            const int k = static_cast<int>(sel[i].hit);
            if (!Valid(k)) continue;
            DWORD& f = keys[static_cast<size_t>(k)].k.flags;
            if (flags & SELKEYS_DESELECT)
                f &= ~IKEY_SELECTED;
            else
                f |= IKEY_SELECTED;
        }
        NotifyDependents(FOREVER, PART_ALL, REFMSG_KEY_SELECTION_CHANGED);
    }
    void SelectKeyByIndex(int i, BOOL sel) override {
        if (!Valid(i)) return;
        HoldState(this);
        DWORD& f = keys[static_cast<size_t>(i)].k.flags;
        f = sel ? (f | IKEY_SELECTED) : (f & ~IKEY_SELECTED);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_KEY_SELECTION_CHANGED);
    }
    BOOL IsKeySelected(int index) override {
        return Valid(index) && (keys[static_cast<size_t>(index)].k.flags & IKEY_SELECTED) ? TRUE : FALSE;
    }
    int NumSelKeys() override {
        int n = 0;
        for (auto& e : keys) n += (e.k.flags & IKEY_SELECTED) ? 1 : 0;
        return n;
    }
    void FlagKey(TrackHitRecord hit) override {
        for (auto& e : keys) e.k.flags &= ~IKEY_FLAGGED;
        if (Valid(static_cast<int>(hit.hit))) keys[hit.hit].k.flags |= IKEY_FLAGGED;
    }
    int GetFlagKeyIndex() override {
        for (size_t i = 0; i < keys.size(); ++i)
            if (keys[i].k.flags & IKEY_FLAGGED) return static_cast<int>(i);
        return -1;
    }
    void MoveKeys(ParamDimensionBase* dim, float delta, DWORD flags) override {
        if constexpr (std::is_same_v<V, float>) {
            if (Locked()) return;
            const float d = dim ? dim->UnConvert(delta) : delta;
            HoldState(this);
            for (auto& e : keys)
                if (e.k.flags & IKEY_SELECTED) SetValueOf(e, e.abs + d);
            Rebuild(true);
            Changed();
        }
    }
    BOOL IsAnimated() override { return keys.empty() ? FALSE : TRUE; }

    // ---- time
    Interval GetTimeRange(DWORD flags) override {
        SortIfNeeded();
        if (!(flags & TIMERANGE_SELONLY))
            return keys.empty() ? NEVER : Interval(keys.front().k.time, keys.back().k.time);
        Interval r = NEVER;
        for (auto& e : keys)
            if (!(flags & TIMERANGE_SELONLY) || (e.k.flags & IKEY_SELECTED)) r += e.k.time;
        return r;
    }
    BOOL SupportTimeOperations() override { return TRUE; }
    void EditTimeRange(Interval range, DWORD flags) override {}

    void DeleteTime(Interval iv, DWORD flags) override {
        if (Locked() || keys.empty() || iv.Empty()) return;
        HoldState(this);
        const long long s = iv.Start(), e = iv.End();
        auto inner = [&](long long t) {
            const bool left = (flags & TIME_INCLEFT) ? t >= s : t > s;
            const bool right = (flags & TIME_INCRIGHT) ? t <= e : t < e;
            return left && right;
        };
        std::vector<Entry> kept;
        for (auto& en : keys) {
            if (inner(en.k.time)) continue;
            if (!(flags & TIME_NOSLIDE) && en.k.time >= e) en.k.time = ClampTime(en.k.time - (e - s));
            kept.push_back(en);
        }
        keys.swap(kept);
        FinishTimeEdit();
    }
    void ReverseTime(Interval iv, DWORD flags) override {
        if (Locked() || keys.empty() || iv.Empty()) return;
        HoldState(this);
        const long long s = iv.Start(), e = iv.End();
        for (auto& en : keys) {
            const long long t = en.k.time;
            const bool left = (flags & TIME_INCLEFT) ? t >= s : t > s;
            const bool right = (flags & TIME_INCRIGHT) ? t <= e : t < e;
            if (left && right) en.k.time = ClampTime(s + e - t);
        }
        FinishTimeEdit();
    }
    void ScaleTime(Interval iv, float sc) override {
        if (Locked() || keys.empty() || iv.Empty() || !std::isfinite(sc) || sc <= 0.0f) return;
        HoldState(this);
        const long long s = iv.Start(), e = iv.End();
        const long long shift = std::llround(static_cast<double>(e - s) * (sc - 1.0));
        for (auto& en : keys) {
            const long long t = en.k.time;
            if (t > e)
                en.k.time = ClampTime(t + shift);
            else if (t >= s)
                en.k.time = ClampTime(s + std::llround(static_cast<double>(t - s) * sc));
        }
        FinishTimeEdit();
    }
    void InsertTime(TimeValue ins, TimeValue amount) override {
        if (Locked() || keys.empty() || amount == 0) return;
        HoldState(this);
        for (auto& en : keys)
            if (en.k.time >= ins) en.k.time = ClampTime(static_cast<long long>(en.k.time) + amount);
        FinishTimeEdit();
    }
    void MapKeys(TimeMap* map, DWORD flags) override {
        if (!map || Locked() || keys.empty()) return;
        HoldState(this);
        SortIfNeeded();
        if (flags & TRACK_DOALL) {
            for (auto& en : keys) en.k.time = map->map(en.k.time);
        } else if (flags & TRACK_DOSEL) {
            long long slide = 0;
            bool moved = false;
            for (auto& en : keys) {
                if (en.k.flags & IKEY_SELECTED) {
                    const TimeValue nt = map->map(en.k.time);
                    slide = static_cast<long long>(nt) - en.k.time;
                    en.k.time = nt;
                    moved = true;
                } else if (moved && (flags & TRACK_SLIDEUNSEL)) {
                    en.k.time = ClampTime(en.k.time + slide);
                }
            }
        } else {
            return;
        }
        FinishTimeEdit();
    }

    // ---- IKeyControl
    int GetNumKeys() override { return static_cast<int>(keys.size()); }
    void SetNumKeys(int n) override {
        if (n < 0 || Locked()) return;
        HoldState(this);
        Entry blank;
        InitKey(blank.k);
        if constexpr (!kRot) blank.abs = Kind::Identity();
        keys.resize(static_cast<size_t>(n), blank);
        unsorted = true;
        Rebuild(false);
        Changed();
    }
    void GetKey(int i, IKey* key) override {
        auto* k = dynamic_cast<Key*>(key);
        if (!k || !Valid(i)) return;
        *k = keys[static_cast<size_t>(i)].k;
    }
    void SetKey(int i, IKey* key) override {
        auto* k = dynamic_cast<Key*>(key);
        if (!k || !Valid(i) || Locked() || !KeyFinite(*k)) return;
        HoldState(this);
        keys[static_cast<size_t>(i)].k = *k;
        CheckOrderAround(static_cast<size_t>(i));
        RebuildAround(static_cast<size_t>(i), false);
        Changed();
    }
    int AppendKey(IKey* key) override {
        auto* k = dynamic_cast<Key*>(key);
        if (!k || Locked() || !KeyFinite(*k)) return -1;
        HoldState(this);
        int index = KeyAt(k->time);
        if (index >= 0) {
            keys[static_cast<size_t>(index)].k = *k;
        } else {
            Entry e;
            e.k = *k;
            keys.push_back(e);
            index = static_cast<int>(keys.size()) - 1;
            CheckOrderAround(keys.size() - 1);
        }
        RebuildAround(static_cast<size_t>(index), false);
        Changed();
        return index;
    }
    // AppendKey on each record in turn, with the derived data of the stretch the records reach rebuilt once at the
    // end: each record's value, tangents and place in the rotation chain depend on its neighbours' records only,
    // which are final by then, so the keys are those of the calls one by one (orvane/keyrun.h).
    bool AppendKeyRun(IKey* first, int count, int keySize) override {
        if (count <= 0) return true;
        Key* recs = first ? dynamic_cast<Key*>(first) : nullptr;
        if (!recs || keySize != static_cast<int>(sizeof(Key))) return false;
        if (Locked()) return true;
        bool any = false;
        size_t lo = SIZE_MAX, hi = 0;
        keys.reserve(keys.size() + static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const Key& k = recs[i];
            if (!KeyFinite(k)) continue;
            if (!any) HoldState(this);
            any = true;
            // After the last key of a sorted track there is no key at the record's time.
            int index = !unsorted && (keys.empty() || keys.back().k.time < k.time) ? -1 : KeyAt(k.time);
            if (index >= 0) {
                keys[static_cast<size_t>(index)].k = k;
            } else {
                keys.emplace_back().k = k;  // made in place (a key record is not a plain copy)
                index = static_cast<int>(keys.size()) - 1;
                CheckOrderAround(keys.size() - 1);
            }
            lo = std::min(lo, static_cast<size_t>(index));
            hi = std::max(hi, static_cast<size_t>(index));
        }
        if (!any) return true;
        RebuildRange(lo, hi, false);
        Changed();
        return true;
    }
    void SortKeys() override {
        if (!unsorted) return;
        HoldState(this);
        SortIfNeeded();
        Changed();
    }
    DWORD& GetTrackFlags() override { return trackFlags; }
    int GetKeySize() override { return static_cast<int>(sizeof(Key)); }

    // ---- save and load
    static constexpr USHORT kValueChunk = 0x0100;
    static constexpr USHORT kKeysChunk = 0x0110;
    static constexpr USHORT kTrackFlagsChunk = 0x0120;
    static constexpr size_t kKeyBytes = 8 + 4 * KeyAcc<Key>::kFloats;

    IOResult Save(ISave* isave) override {
        IOResult r = SaveBase(isave, this, this);
        if (r != IO_OK) return r;
        SortIfNeeded();
        r = WriteValue(isave, kValueChunk, value);
        if (r != IO_OK) return r;
        r = WriteValue(isave, kTrackFlagsChunk, trackFlags);
        if (r != IO_OK) return r;
        std::vector<std::uint8_t> buf(4 + kKeyBytes * keys.size());
        const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
        std::memcpy(buf.data(), &n, 4);
        for (size_t i = 0; i < keys.size(); ++i) {
            std::uint8_t* p = buf.data() + 4 + i * kKeyBytes;
            const std::int32_t t = keys[i].k.time;
            const std::uint32_t f = keys[i].k.flags;
            float fl[KeyAcc<Key>::kFloats];
            KeyAcc<Key>::Pack(keys[i].k, fl);
            std::memcpy(p, &t, 4);
            std::memcpy(p + 4, &f, 4);
            std::memcpy(p + 8, fl, sizeof(fl));
        }
        return WriteChunk(isave, kKeysChunk, buf.data(), static_cast<ULONG>(buf.size()));
    }

    IOResult Load(ILoad* iload) override {
        TouchTrackEdits();  // the base chunk's out-of-range types are read before the keys
        std::vector<Entry> loaded;
        V v = Kind::Identity();
        DWORD tf = 0;
        const bool ok = LoadChunks(iload, this, this, [&](USHORT id) {
            if (id == kValueChunk) return ReadValue(iload, v) && Kind::Finite(v);
            if (id == kTrackFlagsChunk) return ReadValue(iload, tf);
            if (id != kKeysChunk) return true;
            const ULONG len = iload->CurChunkLength();
            std::uint32_t n = 0;
            if (!ReadValue(iload, n)) return false;
            // The count has to match the chunk exactly; anything else is a damaged file.
            if (len < 4 || (len - 4) % kKeyBytes != 0 || (len - 4) / kKeyBytes != n) return false;
            std::vector<std::uint8_t> buf(kKeyBytes);
            loaded.reserve(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                ULONG nb = 0;
                if (iload->Read(buf.data(), static_cast<ULONG>(kKeyBytes), &nb) != IO_OK || nb != kKeyBytes)
                    return false;
                Entry e;
                std::int32_t t;
                std::uint32_t f;
                float fl[KeyAcc<Key>::kFloats];
                std::memcpy(&t, buf.data(), 4);
                std::memcpy(&f, buf.data() + 4, 4);
                std::memcpy(fl, buf.data() + 8, sizeof(fl));
                for (float x : fl)
                    if (!std::isfinite(x)) return false;
                e.k.time = t;
                e.k.flags = f;
                KeyAcc<Key>::Unpack(e.k, fl);
                loaded.push_back(e);
            }
            return true;
        });
        if (!ok) return IO_ERROR;
        keys.swap(loaded);
        value = v;
        trackFlags = tf;
        unsorted = true;
        Rebuild(false);
        TouchTrackEdits();
        return IO_OK;
    }

private:
    bool Locked() const { return GetLocked(true); }
    bool Valid(int i) const { return i >= 0 && i < static_cast<int>(keys.size()); }
    static TimeValue ClampTime(long long t) {
        return static_cast<TimeValue>(std::clamp<long long>(t, TIME_NegInfinity + 1LL, TIME_PosInfinity - 1LL));
    }
    void CloneControlFrom(KeyframeControl* other) {
        ortBefore = other->ortBefore;
        ortAfter = other->ortAfter;
        ortsEnabled = other->ortsEnabled;
    }

    // Every edit ends here (messages on or off): the tracks' stamp moves with it, before the message (whose
    // hearers may evaluate the track anew).
    void Changed() {
        TouchTrackEdits();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    static bool KeyFinite(const Key& k) {
        float fl[KeyAcc<Key>::kFloats];
        KeyAcc<Key>::Pack(k, fl);
        for (float x : fl)
            if (!std::isfinite(x)) return false;
        return true;
    }

    void InitKey(Key& k) {
        k = Key();
        if constexpr (kBez) {
            const int tt = OrvaneSDK::GetDefaultTangentType();
            SetInTanType(k.flags, tt);
            SetOutTanType(k.flags, tt);
            for (int c = 0; c < KeyAcc<Key>::N; ++c) {
                KeyAcc<Key>::F(k, Fld::InLen, c) = kThird;
                KeyAcc<Key>::F(k, Fld::OutLen, c) = kThird;
            }
        }
        if constexpr (kRot) k.val = AngAxis(Point3(0, 0, 1), 0.0f);
    }

    void SetValueOf(Entry& e, const V& v) {
        e.abs = v;
        if constexpr (!kRot) KeyAcc<Key>::Set(e.k, v);
    }
    void SetEntryValue(int i, const V& v) { SetValueOf(keys[static_cast<size_t>(i)], v); }

    // Puts a key at t with value v at its place in time; returns its index.
    size_t InsertKey(TimeValue t, const V& v, DWORD sel) {
        SortIfNeeded();
        Entry e;
        InitKey(e.k);
        e.k.time = t;
        if (sel & SELKEYS_SELECT) e.k.flags |= IKEY_SELECTED;
        SetValueOf(e, v);
        auto it = std::upper_bound(keys.begin(), keys.end(), t,
                                   [](TimeValue tt, const Entry& en) { return tt < en.k.time; });
        return static_cast<size_t>(keys.insert(it, e) - keys.begin());
    }

    // The last key at time t, or -1.
    int KeyAt(TimeValue t) const {
        if (!unsorted) {
            auto it = std::upper_bound(keys.begin(), keys.end(), t,
                                       [](TimeValue tt, const Entry& en) { return tt < en.k.time; });
            if (it == keys.begin() || std::prev(it)->k.time != t) return -1;
            return static_cast<int>(it - keys.begin()) - 1;
        }
        for (size_t i = keys.size(); i-- > 0;)
            if (keys[i].k.time == t) return static_cast<int>(i);
        return -1;
    }

    std::vector<TimeValue> KeyTimes() {
        SortIfNeeded();
        std::vector<TimeValue> times;
        times.reserve(keys.size());
        for (auto& e : keys)
            if (times.empty() || times.back() != e.k.time) times.push_back(e.k.time);
        return times;
    }

    void CheckOrder() {
        for (size_t i = 1; i < keys.size(); ++i)
            if (keys[i - 1].k.time > keys[i].k.time) {
                unsorted = true;
                return;
            }
    }

    // CheckOrder after a change of key i's time alone: on a sorted track only its neighbours can be out of order.
    void CheckOrderAround(size_t i) {
        if (unsorted) return;
        if ((i > 0 && keys[i - 1].k.time > keys[i].k.time) || (i + 1 < keys.size() && keys[i].k.time > keys[i + 1].k.time))
            unsorted = true;
    }

    void SortIfNeeded() {
        if (!unsorted) return;
        unsorted = false;
        const bool wasSorted = std::is_sorted(keys.begin(), keys.end(),
                                              [](const Entry& a, const Entry& b) { return a.k.time < b.k.time; });
        if (wasSorted) return;
        std::stable_sort(keys.begin(), keys.end(), [](const Entry& a, const Entry& b) { return a.k.time < b.k.time; });
        // Rotation keys are relative to their predecessor: after reordering they are rebuilt from their
        // absolute rotations.
        Rebuild(kRot);
    }

    // After a time edit: sorted, one key per time (the later one in the former order wins).
    void FinishTimeEdit() {
        std::stable_sort(keys.begin(), keys.end(), [](const Entry& a, const Entry& b) { return a.k.time < b.k.time; });
        std::vector<Entry> out;
        for (auto& e : keys) {
            if (!out.empty() && out.back().k.time == e.k.time)
                out.back() = e;
            else
                out.push_back(e);
        }
        keys.swap(out);
        unsorted = false;
        Rebuild(true);
        Changed();
    }

    // Brings the derived data up to date after a change. fromAbs: the absolute rotations were edited (rotation
    // keys get new relative values that keep them); otherwise the key records were (absolute values follow).
    void Rebuild(bool fromAbs) {
        if constexpr (kRot) {
            RebuildChain(0, fromAbs);
        } else {
            for (auto& e : keys) e.abs = KeyAcc<Key>::Get(e.k);
        }
        if constexpr (kBez) UpdateTangents();
    }

    // Rebuild after a change of key i alone (its record, or its absolute value with fromAbs, or its insertion),
    // on a sorted track whose derived data was up to date before: what a full rebuild would give, recomputing
    // only what depends on key i. Rotation keys are relative to their predecessor, so the chain from i on is
    // redone; Bezier tangents depend on a key and its two neighbours only.
    void RebuildAround(size_t i, bool fromAbs) {
        if (unsorted || gFullKeyRebuild || i >= keys.size()) {
            Rebuild(fromAbs);
            return;
        }
        if constexpr (kRot) {
            RebuildChain(i, fromAbs);
        } else {
            keys[i].abs = KeyAcc<Key>::Get(keys[i].k);
        }
        if constexpr (kBez) {
            const size_t n = keys.size();
            for (size_t j = i > 0 ? i - 1 : 0; j <= i + 1 && j < n; ++j) KeyTangents(j);
        }
    }

    // Rebuild after a change of keys lo to hi (their records or absolute values, with fromAbs semantics for
    // rotations, or their insertion) on a sorted track that was up to date before: the chain from lo on, the
    // tangents of lo - 1 to hi + 1. An unsorted track is rebuilt whole.
    void RebuildRange(size_t lo, size_t hi, bool fromAbs = true) {
        if (unsorted || gFullKeyRebuild || hi >= keys.size() || lo > hi) {
            Rebuild(fromAbs);
            return;
        }
        if constexpr (kRot) {
            RebuildChain(lo, fromAbs);
        } else {
            for (size_t i = lo; i <= hi; ++i) keys[i].abs = KeyAcc<Key>::Get(keys[i].k);
        }
        if constexpr (kBez) {
            const size_t n = keys.size();
            for (size_t j = lo > 0 ? lo - 1 : 0; j <= hi + 1 && j < n; ++j) KeyTangents(j);
        }
    }

    // The relative and absolute rotations of keys from on (see Rebuild).
    void RebuildChain(size_t from, bool fromAbs) {
        if constexpr (kRot) {
            Quat prev = from > 0 ? keys[from - 1].abs : Quat();
            for (size_t j = from; j < keys.size(); ++j) {
                Entry& e = keys[j];
                if (fromAbs) {
                    const Quat cand = Normalize(prev * Quat(e.k.val));
                    // A key whose relative rotation still leads to its absolute one keeps it (with its extra turns).
                    // "Leads to" within float rounding: the rotation between the two, measured by its vector part
                    // (the sine of half its angle), not by a dot product that cannot tell angles below a tenth of a
                    // degree apart, so that a key set to a slightly different rotation takes it.
                    const Quat d = cand.Inverse() * e.abs;
                    if (!(d.x * d.x + d.y * d.y + d.z * d.z <= 4e-12f)) e.k.val = ShortAngAxis(prev.Inverse() * e.abs);
                }
                e.abs = Normalize(prev * Quat(e.k.val));
                prev = e.abs;
            }
        }
    }

    // ---- Bezier tangents
    void UpdateTangents() {
        if constexpr (kBez)
            for (size_t i = 0; i < keys.size(); ++i) KeyTangents(i);
    }

    // The tangents of key i from its neighbours (custom ones stay as stored).
    void KeyTangents(size_t i) {
        if constexpr (kBez) {
            const size_t n = keys.size();
            {
                Key& k = keys[i].k;
                const int inType = GetInTanType(k.flags), outType = GetOutTanType(k.flags);
                for (int c = 0; c < KeyAcc<Key>::N; ++c) {
                    const double v = KeyAcc<Key>::F(k, Fld::Val, c);
                    bool hasPrev = i > 0 && keys[i - 1].k.time < k.time;
                    bool hasNext = i + 1 < n && keys[i + 1].k.time > k.time;
                    const double dtp = hasPrev ? double(k.time) - keys[i - 1].k.time : 0.0;
                    const double dtn = hasNext ? double(keys[i + 1].k.time) - k.time : 0.0;
                    const double vp = hasPrev ? KeyAcc<Key>::F(keys[i - 1].k, Fld::Val, c) : v;
                    const double vn = hasNext ? KeyAcc<Key>::F(keys[i + 1].k, Fld::Val, c) : v;
                    const double mPrev = hasPrev ? (v - vp) / dtp : 0.0;
                    const double mNext = hasNext ? (vn - v) / dtn : 0.0;
                    auto smooth = [&](bool autoClamp) -> double {
                        if (hasPrev && hasNext) {
                            if (autoClamp && (v - vp) * (vn - v) <= 0.0) return 0.0;  // an extreme stays flat
                            double m = (vn - vp) / (dtp + dtn);
                            if (autoClamp) {
                                // No overshoot past the neighbours.
                                const double lim = 3.0 * std::min(std::fabs(mPrev), std::fabs(mNext));
                                m = std::clamp(m, -lim, lim);
                            }
                            return m;
                        }
                        if (autoClamp) return 0.0;
                        return hasNext ? mNext : mPrev;
                    };
                    auto slope = [&](int type, bool out) -> std::optional<double> {
                        switch (type) {
                            case BEZKEY_SMOOTH: return smooth(false);
                            case BEZKEY_AUTO: return smooth(true);
                            case BEZKEY_LINEAR: return out ? (hasNext ? mNext : mPrev) : (hasPrev ? mPrev : mNext);
                            case BEZKEY_FAST: return 3.0 * (out ? (hasNext ? mNext : mPrev) : (hasPrev ? mPrev : mNext));
                            case BEZKEY_SLOW:
                            case BEZKEY_FLAT:
                            case BEZKEY_STEP: return 0.0;
                            default: return std::nullopt;  // custom: as stored
                        }
                    };
                    // Both sides of one type take one slope, except the types that look at one side.
                    const std::optional<double> in = slope(inType, false);
                    const bool oneSided = outType == BEZKEY_LINEAR || outType == BEZKEY_FAST;
                    const std::optional<double> out = outType == inType && !oneSided ? in : slope(outType, true);
                    // Held at the float range: keys near the largest float one tick apart have steeper slopes.
                    if (in) KeyAcc<Key>::F(k, Fld::In, c) = HeldFloat(-*in);
                    if (out) KeyAcc<Key>::F(k, Fld::Out, c) = HeldFloat(*out);
                }
            }
        }
    }

    // ---- evaluation
    // True when t lies strictly inside the segment read last: successive reads mostly stay in one segment, and
    // this looks at its two keys only (no search, no look at the ends of the track). Keys edited since then are
    // caught by the check itself.
    bool InLastSegment(TimeValue t) const {
        const size_t i = lastSegment;
        return i + 1 < keys.size() && keys[i].k.time < t && t < keys[i + 1].k.time;
    }

    V Eval(TimeValue t, Interval& valid) {
        SortIfNeeded();
        if (InLastSegment(t)) return InSegment(lastSegment, t, valid);
        return EvalSorted(t, valid);
    }

    // Eval on sorted keys, t not strictly inside the segment read last.
    V EvalSorted(TimeValue t, Interval& valid) {
        const size_t n = keys.size();
        if (n == 0) return value;
        if (n == 1) return keys[0].abs;
        if (t <= keys.front().k.time) {
            valid &= Interval(TIME_NegInfinity, keys.front().k.time);
            return keys.front().abs;
        }
        if (t >= keys.back().k.time) {
            valid &= Interval(keys.back().k.time, TIME_PosInfinity);
            return keys.back().abs;
        }
        // A key's own time at either end of the segment read last (reads that step from key to key): the key the
        // search below would find, the last one at t, without the search.
        for (size_t j = lastSegment; j <= lastSegment + 1 && j + 1 < n; ++j) {
            if (keys[j].k.time == t && keys[j + 1].k.time > t) {
                lastSegment = j;
                valid &= Interval(t, t);
                return keys[j].abs;
            }
        }
        // The segment [i, i + 1] holding t.
        auto it = std::upper_bound(keys.begin(), keys.end(), t,
                                   [](TimeValue tt, const Entry& en) { return tt < en.k.time; });
        const size_t i = static_cast<size_t>(it - keys.begin()) - 1;
        lastSegment = i;
        if (keys[i].k.time == t) {
            valid &= Interval(t, t);
            return keys[i].abs;
        }
        return InSegment(i, t, valid);
    }

    // The value at t strictly inside segment [i, i + 1].
    V InSegment(size_t i, TimeValue t, Interval& valid) {
        const Entry& a = keys[i];
        const Entry& b = keys[i + 1];
        if constexpr (kBez) {
            if (GetOutTanType(a.k.flags) == BEZKEY_STEP || GetInTanType(b.k.flags) == BEZKEY_STEP) {
                valid &= Interval(a.k.time, b.k.time - 1);
                return a.abs;
            }
        }
        if constexpr (kBez) {
            if (FlatSegment(a, b)) {
                // The cubic of one value with level handles rounds back to that value (in double, cast to float),
                // so the value is the keys' own and holds between them.
                valid &= Interval(a.k.time + 1, b.k.time - 1);
                Key r = b.k;
                for (int c = 0; c < KeyAcc<Key>::N; ++c)
                    KeyAcc<Key>::F(r, Fld::Val, c) = KeyAcc<Key>::F(const_cast<Key&>(a.k), Fld::Val, c);
                V v = KeyAcc<Key>::Get(r);
                if constexpr (kScale) v.q = a.abs.q;
                return v;
            }
        }
        valid &= Interval(t, t);
        if constexpr (kBez) {
            // A Bezier segment's value depends on its two keys alone: the last one is kept with the bytes of the
            // keys it came from, and given again while they are the same (a time read again by several nodes, or
            // solved again by a chain).
            if (memo.has && memo.t == t && SameKeyBytes(memo.a, a) && SameKeyBytes(memo.b, b)) return memo.value;
        }
        const double dt = double(b.k.time) - a.k.time;
        const double x = (double(t) - a.k.time) / dt;
        if constexpr (kBez) {
            const V v = Segment(i, x, dt);
            KeepKeyBytes(memo.a, keys[i]);
            KeepKeyBytes(memo.b, keys[i + 1]);
            memo.t = t;
            memo.value = v;
            memo.has = true;
            return v;
        } else {
            return Segment(i, x, dt);
        }
    }

    // True for a Bezier segment that stays at one finite value: every component the same in both keys with the
    // handles between them level (out tangent of a, in tangent of b zero), and for scale keys the same axis.
    static bool FlatSegment(const Entry& a, const Entry& b) {
        auto& ka = const_cast<Key&>(a.k);
        auto& kb = const_cast<Key&>(b.k);
        for (int c = 0; c < KeyAcc<Key>::N; ++c) {
            const float v = KeyAcc<Key>::F(ka, Fld::Val, c);
            if (!std::isfinite(v) || !(v == KeyAcc<Key>::F(kb, Fld::Val, c)) ||
                KeyAcc<Key>::F(ka, Fld::Out, c) != 0.0f || KeyAcc<Key>::F(kb, Fld::In, c) != 0.0f)
                return false;
        }
        if constexpr (kScale) return a.abs.q == b.abs.q;
        return true;
    }

    // What the segment memo keeps of an entry: its key's fields from the time to the last handle length, then its
    // value, as two runs of bytes. The padding after each run (the key and the entry are aligned to the key's table of
    // virtual functions) is left out: nothing writes it, so its bytes are not the key's and may be uninitialised.
    // Both runs hold 4-byte numbers only, with no gap inside; their sizes are constants, so that the compares and
    // copies below are a few inline loads (a key is read at every evaluation).
    static const unsigned char* KeyFields(const Entry& e) {
        return reinterpret_cast<const unsigned char*>(&e.k.time);
    }
    static const unsigned char* ValueBytes(const Entry& e) { return reinterpret_cast<const unsigned char*>(&e.abs); }
    static bool SameKeyBytes(const unsigned char* kept, const Entry& e) {
        return std::memcmp(kept, KeyFields(e), kKeyBytes) == 0 &&
               std::memcmp(kept + kKeyBytes, ValueBytes(e), sizeof(V)) == 0;
    }
    static void KeepKeyBytes(unsigned char* kept, const Entry& e) {
        static_assert(sizeof(TimeValue) == 4 && sizeof(DWORD) == 4 && alignof(V) == alignof(float) &&
                          sizeof(V) % sizeof(float) == 0,
                      "a kept key holds 4-byte fields only");
        static_assert(sizeof(void*) + kKeyBytes <= sizeof(Key) &&
                          sizeof(Key) - sizeof(void*) - kKeyBytes < alignof(Key),
                      "a key's fields follow its table of virtual functions with padding only at the end");
        std::memcpy(kept, KeyFields(e), kKeyBytes);
        std::memcpy(kept + kKeyBytes, ValueBytes(e), sizeof(V));
    }

    // The value at fraction x of segment [i, i + 1].
    V Segment(size_t i, double x, double dt) {
        Entry& a = keys[i];
        Entry& b = keys[i + 1];
        if constexpr (kBez) {
            Key r = b.k;
            for (int c = 0; c < KeyAcc<Key>::N; ++c) {
                Key& ka = a.k;
                Key& kb = b.k;
                const double lo = Clamp01(KeyAcc<Key>::F(ka, Fld::OutLen, c));
                const double li = Clamp01(KeyAcc<Key>::F(kb, Fld::InLen, c));
                const double v0 = KeyAcc<Key>::F(ka, Fld::Val, c), v3 = KeyAcc<Key>::F(kb, Fld::Val, c);
                const double v1 = v0 + double(KeyAcc<Key>::F(ka, Fld::Out, c)) * lo * dt;
                const double v2 = v3 + double(KeyAcc<Key>::F(kb, Fld::In, c)) * li * dt;
                const double u = SolveBezierTime(lo, 1.0 - li, x);
                const double w = 1.0 - u;
                // In double and held at the float range: handles of keys near the largest float reach past it.
                KeyAcc<Key>::F(r, Fld::Val, c) =
                    HeldFloat(w * w * w * v0 + 3 * u * w * w * v1 + 3 * u * u * w * v2 + u * u * u * v3);
            }
            V v = KeyAcc<Key>::Get(r);
            if constexpr (kScale) v.q = Kind::Lerp(a.abs, b.abs, static_cast<float>(x)).q;
            return v;
        } else if constexpr (kRot) {
            const double u = Ease(x, a.k.easeOut, b.k.easeIn);
            const AngAxis& rel = b.k.val;
            if (std::fabs(rel.angle) > PI + 1e-4f) {
                // A spin beyond half a turn goes round its own axis.
                return Normalize(a.abs * Quat(AngAxis(rel.axis, static_cast<float>(rel.angle * u))));
            }
            Quat qa, qb;
            RotControls(i, qa, qb);
            Quat q1 = b.abs;
            q1.MakeClosest(a.abs);
            const float fu = static_cast<float>(u);
            Quat s1 = Slerp(a.abs, q1, fu);
            Quat s2 = qb;
            s2.MakeClosest(qa);
            s2 = Slerp(qa, s2, fu);
            s2.MakeClosest(s1);
            return Normalize(Slerp(s1, s2, 2.0f * fu * (1.0f - fu)));
        } else {
            const double u = Ease(x, a.k.easeOut, b.k.easeIn);
            Key r = b.k;
            for (int c = 0; c < KeyAcc<Key>::N; ++c) {
                double dOut, dIn;
                TCBSegTangents(i, c, dOut, dIn);
                const double p0 = KeyAcc<Key>::F(a.k, Fld::Val, c);
                const double p1 = KeyAcc<Key>::F(b.k, Fld::Val, c);
                KeyAcc<Key>::F(r, Fld::Val, c) = HeldFloat(Hermite(p0, dOut, p1, dIn, u));
            }
            V v = KeyAcc<Key>::Get(r);
            if constexpr (kScale) v.q = Kind::Lerp(a.abs, b.abs, static_cast<float>(u)).q;
            return v;
        }
    }

    // Tangents of component c for segment [i, i + 1]: the out tangent at key i and the in tangent at key i + 1,
    // both with respect to the segment parameter.
    void TCBSegTangents(size_t i, int c, double& dOut, double& dIn) {
        if constexpr (!kBez && !kRot) {
            const size_t n = keys.size();
            auto val = [&](size_t k) { return double(KeyAcc<Key>::F(keys[k].k, Fld::Val, c)); };
            auto tim = [&](size_t k) { return double(keys[k].k.time); };
            auto params = [&](size_t k) { return TCBParams{keys[k].k.tens, keys[k].k.cont, keys[k].k.bias}; };
            // Tangents of an inner key k (both neighbours), unscaled for its own segments.
            auto inner = [&](size_t k, double& in, double& out) {
                KBTangents(val(k - 1), val(k), val(k + 1), tim(k) - tim(k - 1), tim(k + 1) - tim(k), params(k), in, out);
            };
            const double p0 = val(i), p1 = val(i + 1);
            const double seg = p1 - p0;
            double in1 = 0, out1 = 0, in0 = 0, out0 = 0;
            const bool innerA = i > 0, innerB = i + 2 < n;
            if (innerA) inner(i, in0, out0);
            if (innerB) inner(i + 1, in1, out1);
            const double ta = 1.0 - std::clamp(keys[i].k.tens, -1.0f, 1.0f);
            const double tb = 1.0 - std::clamp(keys[i + 1].k.tens, -1.0f, 1.0f);
            // End keys: the natural end condition (curvature zero), or a straight segment between two keys.
            if (!innerA) out0 = innerB ? ta * (1.5 * seg - 0.5 * in1) : ta * seg;
            if (!innerB) in1 = innerA ? tb * (1.5 * seg - 0.5 * out0) : tb * seg;
            dOut = out0;
            dIn = in1;
        } else {
            dOut = dIn = 0;
        }
    }

    // The inner control rotations of a TCB rotation segment [i, i + 1] (squad).
    void RotControls(size_t i, Quat& qa, Quat& qb) {
        if constexpr (kRot) {
            const size_t n = keys.size();
            auto logStep = [&](size_t from, size_t to) {
                Quat b = keys[to].abs;
                b.MakeClosest(keys[from].abs);
                return QLog(Normalize(keys[from].abs.Inverse() * b));
            };
            auto controls = [&](size_t k, Quat& outCtl, Quat& inCtl) {
                const bool hp = k > 0, hn = k + 1 < n;
                Quat lNext = hn ? logStep(k, k + 1) : (hp ? logStep(k - 1, k) : Quat(0, 0, 0, 0));
                Quat lPrev = hp ? logStep(k - 1, k) : lNext;
                if (!hn) lNext = lPrev;
                const ITCBRotKey& key = keys[k].k;
                const double T = std::clamp(key.tens, -1.0f, 1.0f), C = std::clamp(key.cont, -1.0f, 1.0f),
                             B = std::clamp(key.bias, -1.0f, 1.0f);
                const float ao = float((1 - T) * (1 + C) * (1 + B) / 2), bo = float((1 - T) * (1 - C) * (1 - B) / 2);
                const float ai = float((1 - T) * (1 - C) * (1 + B) / 2), bi = float((1 - T) * (1 + C) * (1 - B) / 2);
                Quat td = lPrev * ao + lNext * bo;
                Quat ts = lPrev * ai + lNext * bi;
                if (hp && hn) {
                    const double dtp = double(keys[k].k.time) - keys[k - 1].k.time;
                    const double dtn = double(keys[k + 1].k.time) - keys[k].k.time;
                    if (dtp + dtn > 0) {
                        td = td * float(2 * dtn / (dtp + dtn));
                        ts = ts * float(2 * dtp / (dtp + dtn));
                    }
                }
                outCtl = Normalize(keys[k].abs * QExp((td - lNext) * 0.5f));
                inCtl = Normalize(keys[k].abs * QExp((lPrev - ts) * 0.5f));
            };
            Quat dummy;
            controls(i, qa, dummy);
            controls(i + 1, dummy, qb);
        }
    }

    V LinearExtrapolate(bool after, TimeValue t) {
        SortIfNeeded();
        Entry& end = after ? keys.back() : keys.front();
        const double dtick = double(t) - end.k.time;
        if constexpr (kRot) {
            const Entry& near = after ? keys[keys.size() - 2] : keys[1];
            const double span = std::fabs(double(end.k.time) - near.k.time);
            const TimeValue d = static_cast<TimeValue>(std::clamp(span, 1.0, 160.0));
            Interval iv = FOREVER;
            const Quat inside = Eval(after ? end.k.time - d : end.k.time + d, iv);
            const Quat step = after ? Kind::Diff(inside, end.abs) : Kind::Diff(inside, end.abs);
            return Kind::Offset(end.abs, Kind::Repeat(step, static_cast<float>(std::fabs(dtick) / d)));
        } else {
            Key r = end.k;
            const size_t i = after ? keys.size() - 1 : 0;
            for (int c = 0; c < KeyAcc<Key>::N; ++c) {
                double slope = 0.0;
                if constexpr (kBez) {
                    slope = after ? -double(KeyAcc<Key>::F(keys[i].k, Fld::In, c))
                                  : double(KeyAcc<Key>::F(keys[i].k, Fld::Out, c));
                } else {
                    double dOut, dIn;
                    const size_t seg = after ? keys.size() - 2 : 0;
                    TCBSegTangents(seg, c, dOut, dIn);
                    const double len = double(keys[seg + 1].k.time) - keys[seg].k.time;
                    if (len > 0) slope = (after ? dIn : dOut) / len;
                }
                KeyAcc<Key>::F(r, Fld::Val, c) = HeldFloat(KeyAcc<Key>::F(end.k, Fld::Val, c) + slope * dtick);
            }
            return KeyAcc<Key>::Get(r);
        }
    }

    // What a read looks at before the keys themselves (the keys' ends, the segment read last, the order mark, the
    // value of a track without keys) fills one cache line of the object, aligned: a scene of many rigs reads many
    // tracks at every time, most of them without keys, and each read then touches this line alone (with the
    // caller's look at the object's first line for the call).
    alignas(64) std::vector<Entry> keys;
    size_t lastSegment = 0;  // the segment of the last read inside the keys: only a hint, checked on use
    bool unsorted = false;
    V value;
    static_assert((sizeof(std::vector<Entry>) + sizeof(size_t) + sizeof(bool) + alignof(V) - 1) / alignof(V) * alignof(V) +
                          sizeof(V) <=
                      64,
                  "a track's first look spans two lines");
    DWORD trackFlags = 0;
    // The last Bezier segment value (InSegment): its time, the two keys as they were, the value.
    struct SegmentMemo {
        bool has = false;
        TimeValue t = 0;
        unsigned char a[sizeof(Entry)], b[sizeof(Entry)];
        V value{};
    } memo;
    std::optional<Snapshot> committed;
};

// ---------------------------------------------------------------- the classes
const wchar_t* const kBezFloatName = L"Bezier Float";
const wchar_t* const kBezPosName = L"Bezier Position";
const wchar_t* const kBezPoint3Name = L"Bezier Point3";
const wchar_t* const kBezColorName = L"Bezier Color";
const wchar_t* const kBezScaleName = L"Bezier Scale";
const wchar_t* const kTCBFloatName = L"TCB Float";
const wchar_t* const kTCBPosName = L"TCB Position";
const wchar_t* const kTCBRotName = L"TCB Rotation";
const wchar_t* const kTCBScaleName = L"TCB Scale";

constexpr Class_ID kBezFloatID = BEZIER_FLOAT_CLASS_ID;
constexpr Class_ID kBezPosID = BEZIER_POSITION_CLASS_ID;
constexpr Class_ID kBezPoint3ID = BEZIER_POINT3_CLASS_ID;
constexpr Class_ID kBezColorID = BEZIER_COLOR_CLASS_ID;
constexpr Class_ID kBezScaleID = BEZIER_SCALE_CLASS_ID;
constexpr Class_ID kTCBFloatID = TCB_FLOAT_CLASS_ID;
constexpr Class_ID kTCBPosID = TCB_POSITION_CLASS_ID;
constexpr Class_ID kTCBRotID = TCB_ROTATION_CLASS_ID;
constexpr Class_ID kTCBScaleID = TCB_SCALE_CLASS_ID;

using BezierFloat = KeyframeControl<FloatKind, IBezFloatKey, Interp::Bezier, &kBezFloatName, &kBezFloatID>;
using BezierPosition = KeyframeControl<PositionKind, IBezPoint3Key, Interp::Bezier, &kBezPosName, &kBezPosID>;
using BezierPoint3 = KeyframeControl<Point3Kind, IBezPoint3Key, Interp::Bezier, &kBezPoint3Name, &kBezPoint3ID>;
using BezierColor = KeyframeControl<Point3Kind, IBezPoint3Key, Interp::Bezier, &kBezColorName, &kBezColorID>;
using BezierScale = KeyframeControl<ScaleKind, IBezScaleKey, Interp::Bezier, &kBezScaleName, &kBezScaleID>;
using TCBFloat = KeyframeControl<FloatKind, ITCBFloatKey, Interp::TCB, &kTCBFloatName, &kTCBFloatID>;
using TCBPosition = KeyframeControl<PositionKind, ITCBPoint3Key, Interp::TCB, &kTCBPosName, &kTCBPosID>;
using TCBRotation = KeyframeControl<RotationKind, ITCBRotKey, Interp::TCBRot, &kTCBRotName, &kTCBRotID>;
using TCBScale = KeyframeControl<ScaleKind, ITCBScaleKey, Interp::TCB, &kTCBScaleName, &kTCBScaleID>;

template <class T>
ClassDesc* Desc(const wchar_t* name, SClass_ID sclass, const Class_ID& cid) {
    static StockDesc<T> desc(name, sclass, cid);
    return &desc;
}

ClassDesc* BezFloatDesc() { return Desc<BezierFloat>(kBezFloatName, CTRL_FLOAT_CLASS_ID, kBezFloatID); }
ClassDesc* BezPosDesc() { return Desc<BezierPosition>(kBezPosName, CTRL_POSITION_CLASS_ID, kBezPosID); }
ClassDesc* BezPoint3Desc() { return Desc<BezierPoint3>(kBezPoint3Name, CTRL_POINT3_CLASS_ID, kBezPoint3ID); }
ClassDesc* BezColorDesc() { return Desc<BezierColor>(kBezColorName, CTRL_POINT3_CLASS_ID, kBezColorID); }
ClassDesc* BezScaleDesc() { return Desc<BezierScale>(kBezScaleName, CTRL_SCALE_CLASS_ID, kBezScaleID); }
ClassDesc* TCBFloatDesc() { return Desc<TCBFloat>(kTCBFloatName, CTRL_FLOAT_CLASS_ID, kTCBFloatID); }
ClassDesc* TCBPosDesc() { return Desc<TCBPosition>(kTCBPosName, CTRL_POSITION_CLASS_ID, kTCBPosID); }
ClassDesc* TCBRotDesc() { return Desc<TCBRotation>(kTCBRotName, CTRL_ROTATION_CLASS_ID, kTCBRotID); }
ClassDesc* TCBScaleDesc() { return Desc<TCBScale>(kTCBScaleName, CTRL_SCALE_CLASS_ID, kTCBScaleID); }

OrvaneSDK::HostClassRegistration regBezFloat(&BezFloatDesc);
OrvaneSDK::HostClassRegistration regBezPos(&BezPosDesc);
OrvaneSDK::HostClassRegistration regBezPoint3(&BezPoint3Desc);
OrvaneSDK::HostClassRegistration regBezColor(&BezColorDesc);
OrvaneSDK::HostClassRegistration regBezScale(&BezScaleDesc);
OrvaneSDK::HostClassRegistration regTCBFloat(&TCBFloatDesc);
OrvaneSDK::HostClassRegistration regTCBPos(&TCBPosDesc);
OrvaneSDK::HostClassRegistration regTCBRot(&TCBRotDesc);
OrvaneSDK::HostClassRegistration regTCBScale(&TCBScaleDesc);

}  // namespace
}  // namespace ctrl
