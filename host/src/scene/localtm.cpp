// The scene's own transform controller, used for new nodes only while the class directory has no default
// transform controller class. It keeps position, rotation and scale (static, or keys with linear interpolation and
// spherical rotation blending), sets keys in animate mode, follows ChangeParents and saves its keys.
#include "scene_internal.h"

#include <orvane/classdir.h>
#include <orvane/iosave.h>

#include <cmath>
#include <map>

using namespace OrvaneSDK::SceneImpl;

namespace {

// Holds a transform as position, rotation and scale parts, with a matrix at the interface.
// GetValue blends the parts through ValueAt and builds a matrix from them; SetValue works out a
// new local matrix, splits it with FromMatrix and hands the parts to Store. Store, ChangeParents
// and DeleteKeys give PutRestore whole before and after states, which undo and redo put back
// through Apply. The key map and the static value are the shared state, and the static value
// counts only while the map is empty. A descriptor and a registration object at the end offer the
// class to the host.
inline constexpr Class_ID LOCAL_TM_CLASS_ID(0x4F52564B, 0x544D4331);
// Both chunk ids are written into saved scenes, and Load passes over ids it does not know, so a
// changed id would silently lose the data of older files.
constexpr USHORT kValueChunk = 0x0200;
constexpr USHORT kKeysChunk = 0x0210;

struct PRS {
    Point3 p;
    Quat q;
    ScaleValue s;
    // The comparison is exact, with no tolerance; Store relies on it to tell whether an edit
    // changed anything.
    bool operator==(const PRS& o) const { return p == o.p && q == o.q && s == o.s; }
};

// Order matters: scale first, then rotation, and the translation last so that the position is
// itself neither scaled nor rotated.
Matrix3 ToMatrix(const PRS& v)
{
    Matrix3 m = ScaleValueMatrix(v.s);
    m = m * RotateMatrix(v.q);
    m.Translate(v.p);
    return m;
}

PRS FromMatrix(const Matrix3& m)
{
    AffineParts ap;
    decomp_affine(m, &ap);
    PRS v;
    v.p = ap.t;
    v.q = ap.q;
    // The decomposition keeps a mirroring apart as a sign in f. Multiplying it into the scale
    // keeps the mirror: a factor of 2, 2, 2 with f = -1 is stored as -2, -2, -2.
    v.s = ScaleValue(ap.k * ap.f, ap.u);
    return v;
}

class LocalTMControl : public Control {
public:
    // Instances must come from new, as Create, Clone and NewTMController make them.
    void DeleteThis() override { delete this; }
    void GetClassName(WStr& s) override { s = L"Transform"; }
    Class_ID ClassID() override { return LOCAL_TM_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    BOOL IsLeaf() override { return TRUE; }
    int NumKeys() override { return static_cast<int>(keys.size()); }
    TimeValue GetKeyTime(int i) override
    {
        // An index out of range gives 0, which looks the same as a key at time 0, so callers
        // should check against NumKeys first.
        if (i < 0 || i >= NumKeys())
            return 0;
        auto it = keys.begin();
        std::advance(it, i);
        return it->first;
    }
    BOOL IsKeyAtTime(TimeValue t, DWORD) override { return keys.count(t) ? TRUE : FALSE; }
    // A single key does not count as animation, because ValueAt returns it for every time.
    BOOL IsAnimated() override { return keys.size() > 1 ? TRUE : FALSE; }

    // Gives the parts at t and narrows valid to the span where they hold. With no key or just one
    // the result is constant, so valid is left as it came in.
    PRS ValueAt(TimeValue t, Interval& valid) const
    {
        if (keys.empty())
            return value;
        if (keys.size() == 1)
            return keys.begin()->second;
        // Finds the first key at or after t; having none means t lies past the last key, whose
        // value then holds onwards.
        auto hi = keys.lower_bound(t);
        if (hi == keys.end()) {
            valid &= Interval(keys.rbegin()->first, TIME_PosInfinity);
            return keys.rbegin()->second;
        }
        if (hi->first == t || hi == keys.begin()) {
            if (hi == keys.begin() && hi->first != t)
                valid &= Interval(TIME_NegInfinity, hi->first);
            else
                valid.SetInstant(t);
            return hi->second;
        }
        auto lo = std::prev(hi);
        valid.SetInstant(t);
        // The two keys have different times because the map holds each time once, so the divisor
        // is never zero. With keys at 0 and 100 and t = 25, u is 0.25, and an x going from 10 to
        // 30 gives 15.
        const float u = static_cast<float>(t - lo->first) / static_cast<float>(hi->first - lo->first);
        PRS v;
        v.p = lo->second.p + (hi->second.p - lo->second.p) * u;
        v.q = Slerp(lo->second.q, hi->second.q, u);
        // Only the scale factors are blended; the scale axes stay those of the earlier key until
        // the next key is reached.
        v.s = ScaleValue(lo->second.s.s + (hi->second.s.s - lo->second.s.s) * u, lo->second.s.q);
        return v;
    }

    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override
    {
        auto* m = static_cast<Matrix3*>(val);
        // In relative mode val comes in holding the parent's matrix and goes out as local times
        // parent, so it must be filled before the call.
        const Matrix3 local = ToMatrix(ValueAt(t, valid));
        *m = method == CTRL_RELATIVE ? local * *m : local;
    }

    // The type behind val depends on method: a Matrix3 for absolute, otherwise a SetXFormPacket.
    // Packet commands are worked out in world space and brought back under the parent at the end.
    void SetValue(TimeValue t, void* val, int commit, GetSetMethod method) override
    {
        PRS now;
        if (method == CTRL_ABSOLUTE) {
            now = FromMatrix(*static_cast<Matrix3*>(val));
        } else {
            const auto* pk = static_cast<SetXFormPacket*>(val);
            Interval iv = FOREVER;
            const Matrix3 parent = pk->tmParent;
            const Matrix3 world = ToMatrix(ValueAt(t, iv)) * parent;
            Matrix3 target = world;
            switch (pk->command) {
                case XFORM_SET: target = pk->tmAxis; break;
                case XFORM_MOVE: {
                    Matrix3 axis = pk->tmAxis;
                    // Only the directions of the axis system matter for a move; the offset is
                    // turned into world space before it is added.
                    axis.NoTrans();
                    target.Translate(VectorTransform(pk->p, axis));
                    break;
                }
                case XFORM_ROTATE:
                case XFORM_SCALE: {
                    Matrix3 axis = pk->tmAxis;
                    // Moves the centre of the operation to the node's own position while keeping
                    // the directions of the axis.
                    if (pk->localOrigin)
                        axis.SetTrans(world.GetTrans());
                    const Matrix3 op = pk->command == XFORM_ROTATE ? RotateMatrix(pk->q) : ScaleMatrix(pk->p);
                    // Goes into axis space, applies the rotation or scale there and comes back, so
                    // the axis origin stays fixed.
                    target = world * Inverse(axis) * op * axis;
                    break;
                }
            }
            now = FromMatrix(target * Inverse(parent));
        }
        Store(t, now);
    }

    void Store(TimeValue t, const PRS& now)
    {
        const auto oldKeys = keys;
        const PRS oldValue = value;
        if (::Animating()) {
            if (keys.empty())
                keys[t] = value;  // the first key keeps the value it replaces at its own time
            keys[t] = now;
        } else if (keys.empty()) {
            value = now;
        } else if (keys.count(t)) {
            keys[t] = now;
        } else {
            // Off a key outside animate mode: every key moves by the change at t.
            Interval iv = FOREVER;
            // Must be read before the loop, which changes the keys this value is blended from.
            const PRS at = ValueAt(t, iv);
            const Point3 dp = now.p - at.p;
            const Quat dq = Inverse(at.q) * now.q;
            for (auto& [kt, k] : keys) {
                k.p += dp;
                k.q = k.q * dq;
                // Scale changes by ratio, not by difference: if the value at t goes from 2 to 3,
                // keys of 1 and 3 become 1.5 and 4.5. A factor of zero has no ratio, so that axis
                // is left alone.
                for (int i = 0; i < 3; ++i)
                    if (at.s.s[i] != 0.0f)
                        k.s.s[i] *= now.s.s[i] / at.s.s[i];
            }
        }
        // An edit that changes nothing leaves no undo step and sends no message.
        if (keys == oldKeys && value == oldValue)
            return;
        const auto newKeys = keys;
        const PRS newValue = value;
        PutRestore(
            [this, oldKeys, oldValue] { Apply(oldKeys, oldValue); },
            [this, newKeys, newValue] { Apply(newKeys, newValue); }, {this}, L"Transform");
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    // Replaces the whole state and tells dependents, but records no undo itself, so the undo and
    // redo steps can call it freely.
    void Apply(const std::map<TimeValue, PRS>& k, const PRS& v)
    {
        keys = k;
        value = v;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    void Copy(Control* from) override
    {
        if (!from || from->SuperClassID() != CTRL_MATRIX3_CLASS_ID)
            return;
        Matrix3 m;
        Interval iv = FOREVER;
        // Only the source's value at the current time is taken, so its animation does not come
        // across and the existing keys are dropped.
        from->GetValue(GetCOREInterface()->GetTime(), &m, iv, CTRL_ABSOLUTE);
        Apply({}, FromMatrix(m));
    }

    BOOL ChangeParents(TimeValue t, const Matrix3& oldP, const Matrix3& newP, const Matrix3& tm) override
    {
        // Keeps the world position: new local times newP equals old local times oldP. With plain
        // translations, a parent going from x = 10 to x = 4 takes a local x of 5 to 11, and the
        // world x stays 15.
        const Matrix3 change = oldP * Inverse(newP);
        auto moved = [&](const PRS& v) { return FromMatrix(ToMatrix(v) * change); };
        std::map<TimeValue, PRS> newKeys;
        for (const auto& [kt, k] : keys)
            newKeys[kt] = moved(k);
        const auto oldKeys = keys;
        const PRS oldValue = value;
        const PRS newValue = moved(value);
        PutRestore([this, oldKeys, oldValue] { Apply(oldKeys, oldValue); },
                   [this, newKeys, newValue] { Apply(newKeys, newValue); }, {this}, L"Transform");
        Apply(newKeys, newValue);
        return TRUE;
    }

    void DeleteKeys(DWORD) override
    {
        if (keys.empty())
            return;
        Interval iv = FOREVER;
        // The pose at the current time becomes the static value, so the node does not jump when
        // its keys go.
        const PRS v = ValueAt(GetCOREInterface()->GetTime(), iv);
        const auto oldKeys = keys;
        const PRS oldValue = value;
        PutRestore([this, oldKeys, oldValue] { Apply(oldKeys, oldValue); }, [this, v] { Apply({}, v); }, {this});
        Apply({}, v);
    }

    RefTargetHandle Clone(RemapDir& remap) override
    {
        auto* c = new LocalTMControl();
        c->keys = keys;
        c->value = value;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }

    static void WritePRS(std::vector<float>& out, const PRS& v)
    {
        // This order is the file layout and must match ReadPRS: position 3, rotation 4, scale
        // factors 3, scale axes 4.
        const float f[14] = {v.p.x,   v.p.y,   v.p.z,   v.q.x,   v.q.y,   v.q.z,   v.q.w,
                             v.s.s.x, v.s.s.y, v.s.s.z, v.s.q.x, v.s.q.y, v.s.q.z, v.s.q.w};
        out.insert(out.end(), f, f + 14);
    }
    static PRS ReadPRS(const float* f)
    {
        PRS v;
        v.p = Point3(f[0], f[1], f[2]);
        v.q = Quat(f[3], f[4], f[5], f[6]);
        v.s = ScaleValue(Point3(f[7], f[8], f[9]), Quat(f[10], f[11], f[12], f[13]));
        return v;
    }

    IOResult Save(ISave* isave) override
    {
        ULONG nw = 0;
        std::vector<float> v;
        WritePRS(v, value);
        isave->BeginChunk(kValueChunk);
        isave->Write(v.data(), static_cast<ULONG>(v.size() * sizeof(float)), &nw);
        isave->EndChunk();
        if (!keys.empty()) {
            isave->BeginChunk(kKeysChunk);
            const std::uint32_t n = static_cast<std::uint32_t>(keys.size());
            isave->Write(&n, sizeof(n), &nw);
            for (const auto& [t, k] : keys) {
                // A fixed 32-bit time keeps the record the same size that Load reads back.
                const std::int32_t tt = t;
                isave->Write(&tt, sizeof(tt), &nw);
                std::vector<float> f;
                WritePRS(f, k);
                isave->Write(f.data(), static_cast<ULONG>(f.size() * sizeof(float)), &nw);
            }
            isave->EndChunk();
        }
        return IO_OK;
    }

    IOResult Load(ILoad* iload) override
    {
        ULONG nr = 0;
        IOResult res;
        while ((res = iload->OpenChunk()) == IO_OK) {
            if (iload->CurChunkID() == kValueChunk) {
                float f[14];
                if (iload->CurChunkLength() != sizeof(f) || iload->Read(f, sizeof(f), &nr) != IO_OK)
                    return IO_ERROR;
                value = ReadPRS(f);
            } else if (iload->CurChunkID() == kKeysChunk) {
                std::uint32_t n = 0;
                // Each key takes 4 bytes of time and 56 of floats, so two keys with the 4-byte
                // count make a chunk of 124 bytes.
                const ULONG per = sizeof(std::int32_t) + 14 * sizeof(float);
                if (iload->Read(&n, sizeof(n), &nr) != IO_OK || iload->CurChunkLength() != sizeof(n) + n * per)
                    return IO_ERROR;
                keys.clear();
                for (std::uint32_t i = 0; i < n; ++i) {
                    std::int32_t t = 0;
                    float f[14];
                    if (iload->Read(&t, sizeof(t), &nr) != IO_OK || iload->Read(f, sizeof(f), &nr) != IO_OK)
                        return IO_ERROR;
                    keys[t] = ReadPRS(f);
                }
            }
            iload->CloseChunk();
        }
        // Any result other than IO_ERROR that ends the loop counts as the normal end of the
        // chunks.
        return res == IO_ERROR ? IO_ERROR : IO_OK;
    }

    // Sorted by time with one key per time, which the search in ValueAt depends on.
    std::map<TimeValue, PRS> keys;
    PRS value;
};

class LocalTMClassDescImpl : public ClassDesc2 {
public:
    int IsPublic() override { return 0; }
    Animatable* Create(BOOL) override { return new LocalTMControl(); }
    const MCHAR* ClassName() override { return L"Transform"; }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }
    // Must be the same id the controller itself reports, so both use the one constant.
    Class_ID ClassID() override { return LOCAL_TM_CLASS_ID; }
    const MCHAR* Category() override { return L""; }
    const MCHAR* InternalName() override { return L"SceneTransform"; }
};

// Passes the function and not the descriptor, which is built at the first call.
OrvaneSDK::HostClassRegistration localTMRegistration(&LocalTMClassDesc);

}  // namespace

namespace OrvaneSDK::SceneImpl {

ClassDesc* LocalTMClassDesc()
{
    static LocalTMClassDescImpl desc;
    return &desc;
}

Control* NewTMController()
{
    if (Control* c = NewDefaultMatrix3Controller())
        return c;
    return new LocalTMControl();
}

}  // namespace OrvaneSDK::SceneImpl
