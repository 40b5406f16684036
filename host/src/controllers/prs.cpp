// The position/rotation/scale transform controller: a node's local transform made of a position, a rotation and
// a scale controller (references and sub-animatables 0, 1, 2), applied to the parent's matrix as
// scale x rotation x translation x parent.
#include "ctrlcommon.h"

#include <orvane/keyrun.h>
#include <orvane/tracklimits.h>

namespace ctrl {
namespace {

// Builds a node's matrix by passing it through the three sub-controllers in sub, and takes a new
// matrix, move, turn or scale apart into changes of those same tracks. SetValue is the centre of
// the writing side: ChangeParents, Copy from a controller without parts and the one-by-one branch
// of SetKeyRun go through it, while a plain run of matrices is split in SetKeyRun and handed to
// the tracks whole. A slot can be empty, so reading and writing values test it first.
// AssignController checks a new track before it replaces the old one.
const wchar_t* const kPRSName = L"PRS";

// The axis permutation closest to a rotation: perm[i] is the local axis that axis i of the rotated frame lies
// along.
void ClosestAxes(const Matrix3& rot, int perm[3]) {
    for (int i = 0; i < 3; ++i) {
        // Signs do not count and a tie keeps the lower axis: a row of (0.1, -0.9, 0.3) gives 1.
        const Point3 r = Normalize(rot.GetRow(i));
        int best = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(r[k]) > std::fabs(r[best])) best = k;
        perm[i] = best;
    }
}

class PRSControl : public CompoundControl, public IKeyRun {
public:
    explicit PRSControl(bool loading) {
        // While loading, the slots stay null for the loader or Clone to fill, so no default
        // controllers are built just to be replaced.
        if (loading) return;
        OrvaneSDK::HoldSuspend suspend;
        ReplaceReference(0, NewDefaultPositionController());
        ReplaceReference(1, NewDefaultRotationController());
        ReplaceReference(2, NewDefaultScaleController());
    }
    // The references are dropped here, while this class's GetReference and SetReference still
    // answer; in a base destructor virtual calls would no longer reach them.
    ~PRSControl() override { DeleteAllRefsFromMe(); }

    void DeleteThis() override { delete this; }
    using CompoundControl::GetInterface;
    void* GetInterface(ULONG id) override {
        // IKeyRun is a second base at its own address inside the object, and the void* loses the
        // type, so the cast has to be made before returning.
        if (id == I_KEYRUN) return static_cast<IKeyRun*>(this);
        return CompoundControl::GetInterface(id);
    }
    void GetClassName(WStr& s) override { s = kPRSName; }
    Class_ID ClassID() override { return PRS_CONTROL_CLASS_ID; }
    SClass_ID SuperClassID() override { return CTRL_MATRIX3_CLASS_ID; }

    // ---- structure
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override { return i >= 0 && i < 3 ? sub[i] : nullptr; }
    void SetReference(int i, RefTargetHandle t) override {
        // A target that is not a Control becomes null through the dynamic_cast, so the slot is
        // emptied and does not hold a pointer of the wrong type.
        if (i >= 0 && i < 3) sub[i] = dynamic_cast<Control*>(t);
    }
    SClass_ID LoadedRefSuperClass(int i) override { return i >= 0 && i < 3 ? kSubSuper[i] : 0; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg, BOOL) override {
        // A change of a sub-controller is a change of the node's transform.
        if (msg == REFMSG_CHANGE) part |= PART_TM;
        return REF_SUCCEED;
    }
    int NumSubs() override { return 3; }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    WStr SubAnimName(int i) override {
        static const wchar_t* names[3] = {L"Position", L"Rotation", L"Scale"};
        return i >= 0 && i < 3 ? WStr(names[i]) : WStr();
    }
    int SubNumToRefNum(int i) override { return i >= 0 && i < 3 ? i : -1; }
    BOOL CanAssignController(int i) override { return i >= 0 && i < 3 ? TRUE : FALSE; }
    BOOL AssignController(Animatable* control, int i) override {
        auto* c = dynamic_cast<Control*>(control);
        // The superclass must match the slot, since GetValue and SetValue pass each track a value
        // of its slot's type through a void*.
        if (!c || i < 0 || i >= 3 || c->SuperClassID() != kSubSuper[i]) return FALSE;
        if (c == sub[i]) return TRUE;
        if (c->TestForLoop(FOREVER, this) != REF_SUCCEED) return FALSE;
        // The new track lies one level below this controller. With this controller at depth 2 and
        // a c that reaches 1 level down, 3 + 1 must not exceed kMaxTrackDepth.
        if (!OrvaneSDK::TrackNestingFits(this, c)) return FALSE;
        // Has to be built before ReplaceReference, while sub[i] still is the outgoing controller.
        OrvaneSDK::HandOverScope handOver(c, sub[i]);
        if (ReplaceReference(i, c) != REF_SUCCEED) return FALSE;
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
        NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
        return TRUE;
    }
    Control* GetPositionController() override { return sub[0]; }
    Control* GetRotationController() override { return sub[1]; }
    Control* GetScaleController() override { return sub[2]; }
    BOOL SetPositionController(Control* c) override { return AssignController(c, 0); }
    BOOL SetRotationController(Control* c) override { return AssignController(c, 1); }
    BOOL SetScaleController(Control* c) override { return AssignController(c, 2); }
    std::vector<Animatable*> KeySubs(DWORD which) override {
        // A mask of 0 means all three tracks. Otherwise the bits choose, so KEYAT_POSITION with
        // KEYAT_SCALE gives sub[0] and sub[2]. An empty slot comes out as a null entry.
        if (!which) return {sub[0], sub[1], sub[2]};
        std::vector<Animatable*> v;
        if (which & KEYAT_POSITION) v.push_back(sub[0]);
        if (which & KEYAT_ROTATION) v.push_back(sub[1]);
        if (which & KEYAT_SCALE) v.push_back(sub[2]);
        return v;
    }
    BOOL InheritsParentTransform() override { return TRUE; }

    // ---- drawing: what the position, rotation and scale controllers draw
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override {
        return DisplaySubControls(KeySubs(0), t, inode, vpt, flags);
    }
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override {
        SubControlsWorldBoundBox(KeySubs(0), t, inode, vpt, box);
    }

    // ---- values
    void GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method) override {
        if (!val) return;
        Matrix3& out = *static_cast<Matrix3*>(val);
        // Relative starts from the matrix passed in, which holds the parent; absolute starts from
        // a fresh Matrix3, so the result is the local transform alone.
        Matrix3 m = method == CTRL_RELATIVE ? out : Matrix3();
        // Each sub-controller applies itself ahead of what is there: translation, then rotation, then scale,
        // giving scale x rotation x translation x parent.
        if (sub[0]) sub[0]->GetValue(t, &m, valid, CTRL_RELATIVE);
        if (sub[1]) sub[1]->GetValue(t, &m, valid, CTRL_RELATIVE);
        if (sub[2]) sub[2]->GetValue(t, &m, valid, CTRL_RELATIVE);
        out = m;
    }

    bool GetLocalTMComponents(TimeValue t, TMComponentsArg& cmpts, Matrix3Indirect&) override {
        // A component is filled if the caller gave a place for it and the slot has a controller;
        // otherwise it is left as it was. Where the caller gives no validity interval, a local one
        // takes its place.
        if (cmpts.position && sub[0]) {
            Interval iv = FOREVER;
            sub[0]->GetValue(t, cmpts.position, cmpts.posValidity ? *cmpts.posValidity : iv, CTRL_ABSOLUTE);
        }
        if (cmpts.rotation && sub[1]) {
            Interval iv = FOREVER;
            Interval& v = cmpts.rotValidity ? *cmpts.rotValidity : iv;
            IEulerControl* ec = GetEulerControlInterface(sub[1]);
            // Orders below EULERTYPE_XYX use three different axes and can be given as angles. The
            // orders that repeat an axis, and rotation controllers without Euler angles, go out as
            // a quaternion, which fills four floats of rotation.
            if (ec && ec->GetOrder() < EULERTYPE_XYX) {
                for (int i = 0; i < 3; ++i) {
                    cmpts.rotation[i] = 0.0f;
                    Control* axis = i == 0 ? sub[1]->GetXController()
                                   : i == 1 ? sub[1]->GetYController()
                                            : sub[1]->GetZController();
                    if (axis) axis->GetValue(t, &cmpts.rotation[i], v, CTRL_ABSOLUTE);
                }
                // The cast relies on RotationRep giving the Euler orders the same numbers as
                // GetOrder does.
                cmpts.rotRep = static_cast<RotationRep>(ec->GetOrder());
                // The angles in the order's positions.
                int axes[3];
                GetEulerOrderAxes(ec->GetOrder(), axes);
                // The copy is needed because the angles are reordered in place. With axes {1, 2,
                // 0}, angles 0.1, 0.2, 0.3 become 0.2, 0.3, 0.1; without it the last step would
                // read the 0.2 already written over the 0.1.
                const float byAxis[3] = {cmpts.rotation[0], cmpts.rotation[1], cmpts.rotation[2]};
                for (int k = 0; k < 3; ++k) cmpts.rotation[k] = byAxis[axes[k]];
            } else {
                Quat q;
                sub[1]->GetValue(t, &q, v, CTRL_ABSOLUTE);
                for (int i = 0; i < 4; ++i) cmpts.rotation[i] = q[i];
                cmpts.rotRep = kQuat;
            }
        }
        if (cmpts.scale && sub[2]) {
            Interval iv = FOREVER;
            sub[2]->GetValue(t, cmpts.scale, cmpts.sclValidity ? *cmpts.sclValidity : iv, CTRL_ABSOLUTE);
        }
        return true;
    }

    void SetValue(TimeValue t, void* val, int commit, GetSetMethod method) override {
        // val must point to a SetXFormPacket. The packet's command, not method, decides whether
        // the tracks are set relative or absolute.
        if (!val || GetLocked(true)) return;
        const SetXFormPacket& pk = *static_cast<SetXFormPacket*>(val);
        Matrix3 parent = pk.tmParent;
        const Matrix3 parentInv = Inverse(parent);
        switch (pk.command) {
            // Directions ignore translation but feel scale: under a parent scaled by 2, a world
            // move of 10 along an axis becomes 5 on the position track.
            case XFORM_MOVE: {
                // The move is given in the axis system; the position track moves in the parent's.
                Point3 d = VectorTransform(VectorTransform(pk.p, pk.tmAxis), parentInv);
                if (sub[0] && Finite(d)) sub[0]->SetValue(t, &d, commit, CTRL_RELATIVE);
                break;
            }
            case XFORM_ROTATE: {
                Matrix3 axisToParent = pk.tmAxis * parentInv;
                // Without this, an uneven scale of the parent or the axis system would tilt the
                // rotation axis: a parent scaled by (2, 1, 1) would turn (1, 1, 0) towards (0.5,
                // 1, 0).
                axisToParent.NoScale();
                AngAxis aa = pk.aa;
                // The angle and axis come first; the quaternion is read when the angle is exactly
                // 0 and q holds a turn.
                if (aa.angle == 0.0f && !pk.q.IsIdentity()) aa = AngAxis(pk.q);
                aa.axis = Normalize(VectorTransform(aa.axis, axisToParent));
                if (!Finite(aa.axis) || !std::isfinite(aa.angle) || aa.axis.LengthSquared() == 0.0f) break;
                if (!pk.localOrigin && sub[0]) {
                    // Turning about the axis system's origin carries the pivot round it.
                    Interval iv = FOREVER;
                    Point3 pos;
                    sub[0]->GetValue(t, &pos, iv, CTRL_ABSOLUTE);
                    const Point3 c = pk.tmAxis.GetTrans() * parentInv;
                    // The pivot is turned about c in the parent's space. A pivot at (10, 0, 0)
                    // turned by 180 degrees about z round the origin lands at (-10, 0, 0), so the
                    // position track gets a change of (-20, 0, 0). A pivot lying on the centre
                    // gives a zero change, which is not written.
                    const Point3 np = VectorTransform(pos - c, RotateMatrix(Quat(aa))) + c;
                    Point3 d = np - pos;
                    if (Finite(d) && d.LengthSquared() > 0.0f) sub[0]->SetValue(t, &d, commit, CTRL_RELATIVE);
                }
                // A relative turn reaches the track as an AngAxis, while XFORM_SET below hands it
                // a Quat; a rotation controller tells them apart by the method.
                if (sub[1]) sub[1]->SetValue(t, &aa, commit, CTRL_RELATIVE);
                break;
            }
            case XFORM_SCALE: {
                if (!Finite(pk.p)) break;
                // Factors along the axis system's axes, given to the local axes they lie closest to.
                Interval iv = FOREVER;
                Matrix3 local;
                GetValue(t, &local, iv, CTRL_ABSOLUTE);
                Matrix3 world = local * parent;
                // The rows of this matrix are the axis system's axes seen from the node's local
                // frame, which ClosestAxes matches to the local axes.
                Matrix3 axisInLocal = pk.tmAxis * Inverse(world);
                int perm[3];
                ClosestAxes(axisInLocal, perm);
                Point3 f(1.0f, 1.0f, 1.0f);
                // With perm {1, 0, 2} and factors (2, 1, 1), f becomes (1, 2, 1). Two axes can lie
                // closest to the same local axis; multiplying then keeps both factors, where
                // assigning would lose one.
                for (int i = 0; i < 3; ++i) f[perm[i]] *= pk.p[i];
                if (!pk.localOrigin && sub[0]) {
                    Point3 pos;
                    sub[0]->GetValue(t, &pos, iv, CTRL_ABSOLUTE);
                    const Point3 w = pos * parent;
                    // The position goes to world space, into the axis system, is scaled there and
                    // comes back. With no parent transform, a pivot at x = 10 and an axis origin
                    // at x = 4, a factor of 2 makes the distance 6 into 12, so the pivot moves to
                    // 16 and d is 6.
                    Point3 inAxis = w * Inverse(pk.tmAxis);
                    inAxis = Point3(inAxis.x * pk.p.x, inAxis.y * pk.p.y, inAxis.z * pk.p.z);
                    Point3 d = (inAxis * pk.tmAxis) * parentInv - pos;
                    if (Finite(d) && d.LengthSquared() > 0.0f) sub[0]->SetValue(t, &d, commit, CTRL_RELATIVE);
                }
                ScaleValue sv(f);
                if (sub[2]) sub[2]->SetValue(t, &sv, commit, CTRL_RELATIVE);
                break;
            }
            case XFORM_SET: {
                // tmAxis is the new world matrix; the tracks take its parts relative to the parent.
                AffineParts ap;
                decomp_affine(pk.tmAxis * parentInv, &ap);
                Quat q = ap.q;
                // decomp_affine keeps a mirroring as the sign f, apart from the factors k, so the
                // product is needed: k (1, 1, 1) with f = -1 gives (-1, -1, -1). ap.u holds the
                // axes the scale acts along.
                ScaleValue sv(ap.k * ap.f, ap.u);
                // All three parts are tested before the first write, so a bad matrix does not
                // leave the tracks half set.
                if (!Finite(ap.t) || !RotationKind::Finite(q) || !ScaleKind::Finite(sv)) break;
                if (sub[0]) sub[0]->SetValue(t, &ap.t, commit, CTRL_ABSOLUTE);
                if (sub[1]) sub[1]->SetValue(t, &q, commit, CTRL_ABSOLUTE);
                if (sub[2]) sub[2]->SetValue(t, &sv, commit, CTRL_ABSOLUTE);
                break;
            }
        }
    }

    // A run of world matrices (XFORM_SET packets, orvane/keyrun.h): each is taken apart as SetValue does, and the
    // position, rotation and scale tracks take their runs at once.
    bool SetKeyRun(const TimeValue* times, const void* values, int count) override {
        // False means a malformed run. An empty run or a locked controller answers true with
        // nothing written.
        if (!StrictlyIncreasing(times, count) || (count > 0 && !values)) return false;
        if (count == 0 || GetLocked(true)) return true;
        const SetXFormPacket* pk = static_cast<const SetXFormPacket*>(values);
        bool sets = true;
        for (int i = 0; i < count && sets; ++i) sets = pk[i].command == XFORM_SET;
        // Moves, turns and scales build on the value at their time, so one such packet sends the
        // whole run through SetValue, as does a track that cannot take runs. Animate mode is on
        // there so that the values become keys.
        if (!sets || !AllRunWriters(sub, 3)) {
            OrvaneSDK::AnimateScope on(true);
            for (int i = 0; i < count; ++i) {
                SetXFormPacket p = pk[i];
                SetValue(times[i], &p, 1, CTRL_ABSOLUTE);
            }
            return true;
        }
        const size_t n = static_cast<size_t>(count);
        std::vector<TimeValue> kt;
        std::vector<Point3> pos;
        std::vector<Quat> rot;
        std::vector<ScaleValue> scl;
        kt.reserve(n);
        pos.reserve(n);
        rot.reserve(n);
        scl.reserve(n);
        for (int i = 0; i < count; ++i) {
            AffineParts ap;
            decomp_affine(pk[i].tmAxis * Inverse(pk[i].tmParent), &ap);
            ScaleValue sv(ap.k * ap.f, ap.u);
            // A bad matrix drops its time along with its three parts, so the four arrays stay in
            // step index by index. Five packets with one bad give m = 4.
            if (!Finite(ap.t) || !RotationKind::Finite(ap.q) || !ScaleKind::Finite(sv)) continue;
            kt.push_back(times[i]);
            pos.push_back(ap.t);
            rot.push_back(ap.q);
            scl.push_back(sv);
        }
        const int m = static_cast<int>(kt.size());
        if (sub[0]) OrvaneSDK::SetKeyRun(sub[0], kt.data(), pos.data(), m);
        if (sub[1]) OrvaneSDK::SetKeyRun(sub[1], kt.data(), rot.data(), m);
        if (sub[2]) OrvaneSDK::SetKeyRun(sub[2], kt.data(), scl.data(), m);
        return true;
    }

    BOOL ChangeParents(TimeValue t, const Matrix3& oldP, const Matrix3& newP, const Matrix3& tm) override {
        // The node keeps its world transform at t: the tracks take the local transform under the new parent
        // (keyed tracks move as a whole, as outside animate mode).
        OrvaneSDK::AnimateScope off(false);
        // SetValue multiplies tm by the inverse of newP; oldP is not needed because tm already is
        // the world matrix. A world position of x = 10 under a new parent at x = 4 puts 6 on the
        // position track.
        SetXFormPacket pk(tm, newP);
        SetValue(t, &pk, 1, CTRL_ABSOLUTE);
        return TRUE;
    }

    void Copy(Control* from) override {
        if (!from || from == this || GetLocked(true) || from->SuperClassID() != CTRL_MATRIX3_CLASS_ID) return;
        Control* parts[3] = {from->GetPositionController(), from->GetRotationController(),
                             from->GetScaleController()};
        if (parts[0] || parts[1] || parts[2]) {
            for (int i = 0; i < 3; ++i) {
                // A part that the source lacks leaves this controller's own track in place, and a
                // track that both already share needs no copying.
                if (!parts[i] || parts[i] == sub[i]) continue;
                // The same class copies into the existing controller, which stays in its slot.
                // Another class is cloned, so that later edits of one transform do not reach the
                // other.
                if (sub[i] && sub[i]->ClassID() == parts[i]->ClassID()) {
                    sub[i]->Copy(parts[i]);
                } else {
                    DefaultRemapDir remap;
                    Control* c = static_cast<Control*>(remap.CloneRef(parts[i]));
                    remap.Backpatch();
                    ReplaceReference(i, c);
                }
            }
        } else {
            // A transform controller without parts: its local transform at time 0.
            Interval iv = FOREVER;
            Matrix3 m;
            from->GetValue(0, &m, iv, CTRL_ABSOLUTE);
            OrvaneSDK::AnimateScope off(false);
            // The fresh Matrix3 stands for no parent, so the matrix goes to the tracks as a local
            // transform.
            SetXFormPacket pk(m, Matrix3());
            SetValue(0, &pk, 1, CTRL_ABSOLUTE);
        }
        NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    }

    RefTargetHandle Clone(RemapDir& remap) override {
        auto* c = new PRSControl(true);
        for (int i = 0; i < 3; ++i) c->ReplaceReference(i, remap.CloneRef(sub[i]));
        c->mLocked = mLocked;
        CloneControl(c, remap);
        BaseClone(this, c, remap);
        return c;
    }

    IOResult Save(ISave* isave) override { return SaveBase(isave, this, this); }
    IOResult Load(ILoad* iload) override { return LoadChunks(iload, this, this, nullptr) ? IO_OK : IO_ERROR; }

private:
    static bool Finite(const Point3& p) { return Point3Kind::Finite(p); }
    // The order must match the slots in sub and the names in SubAnimName; the loader's answer and
    // AssignController's test both read this table.
    static constexpr SClass_ID kSubSuper[3] = {CTRL_POSITION_CLASS_ID, CTRL_ROTATION_CLASS_ID, CTRL_SCALE_CLASS_ID};
    Control* sub[3] = {nullptr, nullptr, nullptr};
};

ClassDesc* PRSDesc() {
    static StockDesc<PRSControl> desc(kPRSName, CTRL_MATRIX3_CLASS_ID, PRS_CONTROL_CLASS_ID);
    return &desc;
}
// Registration gets the function and not the descriptor, which is built on the first call to
// PRSDesc.
OrvaneSDK::HostClassRegistration regPRS(&PRSDesc);

}  // namespace
}  // namespace ctrl
