// The position and orientation constraints: the controlled object takes the weighted blend of its target nodes'
// world positions (or orientations). References 0..n-1 are the target nodes; the weights (percent) and the
// relative offset are kept by the constraint.
#include "ctrlcommon.h"

#include <orvane/core.h>
#include <orvane/node.h>

namespace ctrl {
namespace {

// The target list, weights and relative offset of a constraint before and after one edit.
template <class V>
struct ConstraintState {
    // Just the number of target slots is kept here, not the nodes: those are references, set and
    // cleared through ReplaceReference.
    int count = 0;
    std::vector<float> weights;
    bool relative = false;
    // True while relative is on but the offset is still to be measured by the next evaluation that
    // has a pulling target.
    bool pending = false;
    V offset{};
    V initial{};
};

template <class C, class V>
class ConstraintRestore : public RestoreObj {
public:
    ConstraintRestore(C* c, ConstraintState<V> b, ConstraintState<V> a)
        : token(c->LifeToken()), obj(c), before(std::move(b)), after(std::move(a)) {
        KeepAlive(c);
    }
    void Restore(int) override {
        // The token is tested before obj is touched, because an undo record can outlive the
        // constraint it points to.
        if (*token) obj->ApplyState(before);
    }
    void Redo() override {
        if (*token) obj->ApplyState(after);
    }
    WStr Description() override { return WStr(L"Constraint"); }

private:
    std::shared_ptr<ReferenceMaker*> token;
    C* obj;
    ConstraintState<V> before, after;
};

// The node whose transform this controller takes part in: the first node among its dependents (and theirs).
INode* FindOwnerNode(ReferenceTarget* ctrl) {
    struct Finder : DependentEnumProc {
        INode* node = nullptr;
        int proc(ReferenceMaker* rm) override {
            // A dependent reached by a second path is skipped with what lies beyond it, so shared
            // dependents are looked at once.
            if (CheckIfAndSetAsVisited(rm)) return DEP_ENUM_SKIP;
            if (auto* n = dynamic_cast<INode*>(rm)) {
                node = n;
                // The search stops at the first node, so a constraint shared by several nodes gets
                // one of them.
                return DEP_ENUM_HALT;
            }
            return DEP_ENUM_CONTINUE;
        }
    } finder;
    ctrl->DoEnumDependents(&finder);
    return finder.node;
}

// Kind: PositionKind or RotationKind.
template <class Kind, class Iface>
class TargetConstraint : public LockableControl, public Iface {
public:
    using V = typename Kind::V;
    using State = ConstraintState<V>;

    explicit TargetConstraint(bool) { initial = Kind::Identity(); offset = Kind::Identity(); }
    // The references are dropped here, while the targets vector and this class's SetReference
    // still exist; once the base destructors run, both are gone.
    ~TargetConstraint() override { DeleteAllRefsFromMe(); }

    void DeleteThis() override { delete this; }
    SClass_ID SuperClassID() override { return Kind::kSuper; }
    using LockableControl::GetInterface;
    BaseInterface* GetInterface(Interface_ID id) override {
        if (id == Iface::GetID()) return static_cast<Iface*>(this);
        return LockableControl::GetInterface(id);
    }
    Interface_ID GetID() override { return Iface::GetID(); }
    BOOL IsKeyable() override { return FALSE; }
    BOOL IsLeaf() override { return TRUE; }

    // ---- references: the targets
    int NumRefs() override { return static_cast<int>(targets.size()); }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < NumRefs() ? targets[static_cast<size_t>(i)] : nullptr; }
    void SetReference(int i, RefTargetHandle t) override {
        // Writes into an existing slot and does not grow the list, so slots must be made before
        // references are set. Something that is not a node leaves the slot null.
        if (i >= 0 && i < NumRefs()) targets[static_cast<size_t>(i)] = dynamic_cast<INode*>(t);
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage, BOOL) override {
        // No blend is kept between evaluations, so there is nothing to reset when a target
        // changes.
        return REF_SUCCEED;
    }

    // ---- the target interface
    int GetNumTargets() override { return NumRefs(); }
    INode* GetNode(int i) override { return i >= 0 && i < NumRefs() ? targets[static_cast<size_t>(i)] : nullptr; }
    // The time is ignored: a weight is one number for the whole animation.
    float GetTargetWeight(int i, TimeValue) override {
        return i >= 0 && i < NumRefs() ? weights[static_cast<size_t>(i)] : 0.0f;
    }
    BOOL SetTargetWeight(int i, float w, TimeValue) override {
        // An infinite or NaN weight would spoil the sum for all targets. A negative one is stored,
        // but Blend passes over it.
        if (i < 0 || i >= NumRefs() || !std::isfinite(w)) return FALSE;
        State b = GetState();
        weights[static_cast<size_t>(i)] = w;
        // Put reads the state after the edit by itself, so it must come after the change, with b
        // taken before it.
        Put(b);
        Changed();
        return TRUE;
    }
    BOOL AppendTarget(INode* node, float weight) override {
        if (!node || !std::isfinite(weight)) return FALSE;
        // A node may be a target once; a second append is refused and the weight of the first
        // stays.
        for (INode* t : targets)
            if (t == node) return FALSE;
        // Tested before the list is touched, so a node that depends on this constraint is refused
        // without leaving an empty slot.
        if (node->TestForLoop(FOREVER, this) != REF_SUCCEED) return FALSE;
        State b = GetState();
        targets.push_back(nullptr);
        weights.push_back(weight);
        // Recorded before the reference is made: undo runs records backwards, so the reference
        // goes first and the slot after it, while redo makes the slot before filling it.
        Put(b);
        if (ReplaceReference(NumRefs() - 1, node) != REF_SUCCEED) return FALSE;
        Changed();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        return TRUE;
    }
    BOOL DeleteTarget(int i) override {
        const int n = NumRefs();
        if (i < 0 || i >= n) return FALSE;
        State b = GetState();
        // Later targets move down one slot each through ReplaceReference. Deleting the first of A,
        // B, C gives B, C, C, then B, C, null, and the empty last slot is cut off.
        for (int j = i; j < n - 1; ++j) ReplaceReference(j, targets[static_cast<size_t>(j + 1)]);
        ReplaceReference(n - 1, nullptr);
        targets.pop_back();
        weights.erase(weights.begin() + i);
        // Recorded after the references were moved, the reverse of AppendTarget: undo first brings
        // back the slot, then the references have a place to return to.
        Put(b);
        Changed();
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        return TRUE;
    }
    BOOL GetRelative() override { return relative ? TRUE : FALSE; }
    void SetRelative(BOOL rel) override {
        if ((rel != FALSE) == relative) return;
        State b = GetState();
        relative = rel != FALSE;
        // Set before Blend, which clears it once the offset is measured. It stays set when no
        // owner node is found or no target has a positive weight.
        pending = relative;
        // The offset is taken now when the controlled node is known, else at the next evaluation.
        if (relative) {
            if (INode* n = FindOwnerNode(this)) {
                const TimeValue t = GetCOREInterface()->GetTime();
                Interval iv = FOREVER;
                Matrix3 parent = OwnerFrame(n, t);
                Blend(t, iv, &parent, true);
            }
        }
        // Comes after Blend so that the state recorded for redo holds the new offset.
        Put(b);
        Changed();
    }

    State GetState() const { return State{static_cast<int>(targets.size()), weights, relative, pending, offset, initial}; }
    void ApplyState(const State& s) {
        targets.resize(static_cast<size_t>(std::max(0, s.count)), nullptr);
        weights = s.weights;
        // Blend indexes weights by target slot, so both lists must have the same length.
        weights.resize(targets.size(), 0.0f);
        relative = s.relative;
        pending = s.pending;
        offset = s.offset;
        initial = s.initial;
        Changed();
    }

    // ---- values
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (!val) return;
        // For a relative call val is the parent's matrix and is changed in place; an absolute call
        // writes a Point3 or Quat instead.
        if (method == CTRL_RELATIVE) {
            Blend(t, valid, static_cast<Matrix3*>(val), false);
        } else {
            Matrix3 m;
            Blend(t, valid, &m, false);
            if constexpr (std::is_same_v<V, Point3>)
                *static_cast<Point3*>(val) = m.GetTrans();
            else
                *static_cast<Quat*>(val) = Normalize(Quat(m));
        }
    }
    // A constraint is driven by its targets: setting a value changes nothing.
    void SetValue(TimeValue, void*, int, GetSetMethod) override {}

    // Keeps the value of the controller it replaces, for the relative offset and for when it has no targets.
    void Copy(Control* from) override {
        // The superclass must match because GetValue below writes into a V through a void pointer;
        // another kind of controller would write another type.
        if (!from || from == this || GetLocked(true) || from->SuperClassID() != Kind::kSuper) return;
        State b = GetState();
        Interval iv = FOREVER;
        V v = Kind::Identity();
        // One sample at time 0 is taken over, not the animation of the old controller.
        from->GetValue(0, &v, iv, CTRL_ABSOLUTE);
        if (!Kind::Finite(v)) return;
        initial = v;
        Put(b);
        Changed();
    }

    static constexpr USHORT kWeightsChunk = 0x0100;
    static constexpr USHORT kFlagsChunk = 0x0110;
    static constexpr USHORT kOffsetChunk = 0x0120;
    static constexpr USHORT kInitialChunk = 0x0130;

    IOResult Save(ISave* isave) override {
        IOResult r = SaveBase(isave, this, this);
        if (r != IO_OK) return r;
        // No count is stored: Load works it out as the chunk length divided by 4.
        if ((r = WriteChunk(isave, kWeightsChunk, weights.data(), static_cast<ULONG>(weights.size() * 4))) != IO_OK)
            return r;
        const std::uint8_t flags[2] = {static_cast<std::uint8_t>(relative), static_cast<std::uint8_t>(pending)};
        if ((r = WriteValue(isave, kFlagsChunk, flags)) != IO_OK) return r;
        if ((r = WriteValue(isave, kOffsetChunk, offset)) != IO_OK) return r;
        return WriteValue(isave, kInitialChunk, initial);
    }
    IOResult Load(ILoad* iload) override {
        std::vector<float> w;
        std::uint8_t flags[2] = {0, 0};
        V off = Kind::Identity(), init = Kind::Identity();
        // The chunks are read into locals, and the fields are set after the whole load succeeds,
        // so a damaged chunk leaves the weights, flags and offsets as they were.
        const bool ok = LoadChunks(iload, this, this, [&](USHORT id) {
            if (id == kWeightsChunk) {
                const ULONG len = iload->CurChunkLength();
                // The length is checked before it sizes the vector, so a damaged file cannot ask
                // for more than 65536 weights.
                if (len % 4 != 0 || len > 4u * 65536u) return false;
                w.resize(len / 4);
                ULONG nb = 0;
                if (len && (iload->Read(w.data(), len, &nb) != IO_OK || nb != len)) return false;
                for (float x : w)
                    if (!std::isfinite(x)) return false;
                return true;
            }
            if (id == kFlagsChunk) return ReadValue(iload, flags);
            if (id == kOffsetChunk) return ReadValue(iload, off) && Kind::Finite(off);
            if (id == kInitialChunk) return ReadValue(iload, init) && Kind::Finite(init);
            return true;
        });
        if (!ok) return IO_ERROR;
        weights = w;
        // One empty slot per weight, so that SetReference has a place for each target when the
        // references are connected.
        targets.assign(weights.size(), nullptr);
        relative = flags[0] != 0;
        pending = flags[1] != 0;
        offset = off;
        initial = init;
        return IO_OK;
    }

protected:
    void CloneInto(TargetConstraint* c, RemapDir& remap) {
        // The clone's slots must exist before ReplaceReference fills them below.
        c->targets.assign(targets.size(), nullptr);
        c->weights = weights;
        c->relative = relative;
        c->pending = pending;
        c->offset = offset;
        c->initial = initial;
        // The targets are nodes of the scene: the clone uses the same ones unless they are cloned too.
        for (int i = 0; i < NumRefs(); ++i) {
            RefTargetHandle t = targets[static_cast<size_t>(i)];
            RefTargetHandle m = t ? remap.FindMapping(t) : nullptr;
            c->ReplaceReference(i, m ? m : t);
        }
        c->mLocked = mLocked;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
    }

private:
    void Changed() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }
    void Put(const State& before) {
        // With no hold open, nothing would own the record, so none is made.
        if (theHold.Holding()) theHold.Put(new ConstraintRestore<TargetConstraint, V>(this, before, GetState()));
    }

    // The frame the constraint's value is applied in for node n: its parent's world transform.
    static Matrix3 OwnerFrame(INode* n, TimeValue t) { return n->GetParentTM(t); }

    // Puts the blend of the targets into m (the translation, or the orientation keeping m's row lengths).
    // takeOffset: record the relative offset from the value m holds with the initial value applied.
    void Blend(TimeValue t, Interval& valid, Matrix3* m, bool takeOffset) {
        float sum = 0.0f;
        // Empty slots and weights of zero or less do not count, so the remaining targets share the
        // whole pull. Weights of 30 and 10 give shares of 0.75 and 0.25.
        for (size_t i = 0; i < targets.size(); ++i)
            if (targets[i] && weights[i] > 0.0f) sum += weights[i];
        // Taken before m is changed, since it serves both as the result without targets and as the
        // value the offset is measured from.
        Matrix3 withInitial = *m;
        Kind::Apply(&withInitial, initial);
        if (sum <= 0.0f) {
            // No target pulls: the value the constraint took over.
            *m = withInitial;
            // The initial value does not change with time, so valid is left as it came in. A
            // pending offset stays pending.
            return;
        }
        V blend = Kind::Identity();
        float acc = 0.0f;
        for (size_t i = 0; i < targets.size(); ++i) {
            INode* n = targets[i];
            if (!n || weights[i] <= 0.0f) continue;
            const Matrix3 tm = n->GetNodeTM(t, &valid);
            acc += weights[i];
            if constexpr (std::is_same_v<V, Point3>) {
                blend = blend + tm.GetTrans() * (weights[i] / sum);
            } else {
                Quat q = Normalize(Quat(tm));
                // True for the first pulling target, where acc has just risen from 0: its
                // orientation starts the blend, with no turn from the identity.
                if (acc == weights[i]) {
                    blend = q;
                } else {
                    // A quaternion and its negative are the same rotation, so the sign nearer to
                    // the blend is picked to turn the short way.
                    q.MakeClosest(blend);
                    // Each step turns by the target's share of the weight so far. Weights of 50,
                    // 30 and 20 turn by 30/80 and then 20/100, which leaves the first a share of
                    // 0.625 * 0.8 = 0.5.
                    blend = Slerp(blend, q, weights[i] / acc);
                }
            }
        }
        if (relative && (pending || takeOffset)) {
            // The offset that keeps the value the constraint took over where it was against the blend.
            if constexpr (std::is_same_v<V, Point3>)
                offset = withInitial.GetTrans() - blend;
            else
                offset = Normalize(Normalize(Quat(withInitial)) * blend.Inverse());
            // Cleared so that later evaluations keep this offset instead of measuring it again. If
            // the taken-over position was 10 and the blend 4, the offset is 6, and a blend of 7
            // then gives 13.
            pending = false;
        }
        if constexpr (std::is_same_v<V, Point3>) {
            m->SetTrans(relative ? blend + offset : blend);
        } else {
            // The multiplication order mirrors the measurement above: the offset was the old value
            // times the inverse of the blend, so offset times blend gives the old value back.
            const Quat q = relative ? Normalize(offset * blend) : blend;
            Matrix3 r;
            q.MakeMatrix(r);
            // The rows of r have length 1, so scaling them by the old row lengths keeps the scale
            // that m came with.
            for (int i = 0; i < 3; ++i) m->SetRow(i, r.GetRow(i) * Length(m->GetRow(i)));
        }
        // The blend is declared good for this instant alone, so another time has it worked out
        // again from the targets.
        valid &= Interval(t, t);
    }

    std::vector<INode*> targets;
    std::vector<float> weights;
    bool relative = false;
    bool pending = false;
    V offset;
    V initial;
};

const wchar_t* const kPosConstName = L"Position Constraint";
const wchar_t* const kOriConstName = L"Orientation Constraint";

class PositionConstraint : public TargetConstraint<PositionKind, IPosConstraint> {
public:
    using TargetConstraint::TargetConstraint;
    void GetClassName(WStr& s) override { s = kPosConstName; }
    Class_ID ClassID() override { return POSITION_CONSTRAINT_CLASS_ID; }
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new PositionConstraint(true);
        CloneInto(c, remap);
        return c;
    }
};

class OrientationConstraint : public TargetConstraint<RotationKind, IOrientConstraint> {
public:
    using TargetConstraint::TargetConstraint;
    void GetClassName(WStr& s) override { s = kOriConstName; }
    Class_ID ClassID() override { return ORIENTATION_CONSTRAINT_CLASS_ID; }
    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new OrientationConstraint(true);
        CloneInto(c, remap);
        return c;
    }
};

ClassDesc* PosConstDesc() {
    // A function-local static is built at the first call, so the descriptor does not depend on the
    // start-up order of other files.
    static StockDesc<PositionConstraint> d(kPosConstName, CTRL_POSITION_CLASS_ID, POSITION_CONSTRAINT_CLASS_ID);
    return &d;
}
ClassDesc* OriConstDesc() {
    static StockDesc<OrientationConstraint> d(kOriConstName, CTRL_ROTATION_CLASS_ID, ORIENTATION_CONSTRAINT_CLASS_ID);
    return &d;
}
OrvaneSDK::HostClassRegistration regPosConst(&PosConstDesc);
OrvaneSDK::HostClassRegistration regOriConst(&OriConstDesc);

}  // namespace
}  // namespace ctrl
