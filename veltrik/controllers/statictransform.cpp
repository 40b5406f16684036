// StaticTransform: a fixed transform edited by transform packets, re-parenting and its rollup.
#include "controllers/statictransform.h"

#include "controllers/staticrollups.h"
#include "maths.h"
#include "registry.h"

#include <orvane/euler.h>

// Keeps one matrix relative to the parent and gives it out at every time, either as it is or
// placed in front of the caller's parent matrix. Tool packets, re-parenting and single-component
// edits each compute a complete new matrix and pass it to StoreMatrix. Copy instead samples
// another controller once and writes the value directly.
void StaticTransform::GetValueLocalTime(TimeValue, void* val, Interval&, GetSetMethod method)
{
    if (!val)
        return;
    Matrix3& out = *static_cast<Matrix3*>(val);
    if (method == CTRL_ABSOLUTE)
        out = value;
    else
        out = value * out;
}

void StaticTransform::StoreMatrix(const Matrix3& m)
{
    // The undo record has to be taken before value changes, or undo would bring back the new
    // matrix.
    HoldRestore();
    // A packet or component that is not a number leaves the matrix as it was.
    if (Traits::Finite(m))
        value = m;
    UpdateRollup();
    NotifyChange();
}

// The packet's command selects the operation, and method is not looked at. Each case computes a
// new parent-relative matrix from value, which stays unchanged until StoreMatrix.
void StaticTransform::SetValueLocalTime(TimeValue, void* val, int, GetSetMethod)
{
    if (!val || GetLocked(true))
        return;
    const SetXFormPacket& p = *static_cast<SetXFormPacket*>(val);
    Matrix3 m = value;
    switch (p.command) {
    case XFORM_MOVE: {
        // This brings the axis system into parent space, where value lives. The translation is
        // cleared because p.p is an offset, so only the axis directions matter.
        Matrix3 axis = p.tmAxis * Inverse(p.tmParent);
        axis.NoTrans();
        m.Translate(VectorTransform(p.p, axis));
        break;
    }
    case XFORM_ROTATE:
    case XFORM_SCALE: {
        Matrix3 op;
        if (p.command == XFORM_ROTATE) {
            p.q.MakeMatrix(op);
        } else {
            // Scale works on the matrix already there, so op must be the identity first;
            // MakeMatrix fills op by itself.
            op.IdentityMatrix();
            op.Scale(p.p);
        }
        const Matrix3 world = value * p.tmParent;
        Matrix3 axis = p.tmAxis;
        // With localOrigin the pivot is the object's own world position; otherwise it is the
        // origin of the axis system.
        if (p.localOrigin)
            axis.SetTrans(world.GetTrans());
        // Read from left to right: go to world space, into the axis frame, apply the operation
        // there, come back out, then return to parent space.
        m = world * Inverse(axis) * op * axis * Inverse(p.tmParent);
        break;
    }
    case XFORM_SET:
        m = p.tmAxis * Inverse(p.tmParent);
        break;
    default:
        break;
    }
    StoreMatrix(m);
}

BOOL StaticTransform::ChangeParents(TimeValue, const Matrix3& oldP, const Matrix3& newP, const Matrix3&)
{
    // value * oldP is the world transform, and the inverse of newP expresses it under the new
    // parent. With translations only, an offset of 5 under a parent at 10 is 15 in the world, and
    // becomes 3 under a parent at 12.
    StoreMatrix(value * oldP * Inverse(newP));
    return TRUE;
}

void StaticTransform::SetTransformComponent(int index, float v)
{
    if (index < 0 || index > 8)
        return;
    Point3 pos;
    Quat rot;
    ScaleValue sv;
    DecomposeTM(value, pos, rot, sv);
    float ang[3];
    QuatToEuler(rot, ang);
    if (index < 3)
        pos[index] = v;
    else if (index < 6)
        ang[index - 3] = v * 0.017453292f;
    else
        sv.s[index - 6] = v * 0.01f;
    EulerToQuat(ang, rot);
    Matrix3 m;
    ComposeTM(pos, rot, sv, m);
    StoreMatrix(m);
}

void StaticTransform::Copy(Control* from)
{
    if (!from || from == this || from->SuperClassID() != CTRL_MATRIX3_CLASS_ID)
        return;
    Matrix3 m;
    MakeIdentityTM(m);
    Interval iv = FOREVER;
    // A relative read applied to the identity leaves only the source's own transform, with no
    // parent mixed in.
    from->GetValue(GetCOREInterface()->GetTime(), &m, iv, CTRL_RELATIVE);
    if (Traits::Finite(m))
        value = m;
    if (ILockedTrack* lt = GetLockedTrackInterface(from))
        mLocked = lt->GetLocked(true);
}

void* StaticTransform::CreateTempValue() { return new Matrix3(); }
void StaticTransform::DeleteTempValue(void* val) { delete static_cast<Matrix3*>(val); }

void StaticTransform::ApplyValue(void* val, void* delta)
{
    if (val && delta) {
        Matrix3& m = *static_cast<Matrix3*>(val);
        // The delta goes in front, the same order as a relative read.
        m = *static_cast<Matrix3*>(delta) * m;
    }
}

void StaticTransform::MultiplyValue(void* val, float m)
{
    if (val) {
        Matrix3 identity;
        MakeIdentityTM(identity);
        Matrix3& v = *static_cast<Matrix3*>(val);
        v = InterpolateTM(identity, v, m);
    }
}

StaticRollupBase* StaticTransform::CreateRollup() { return new StaticTransformRollup(this, nullptr); }

namespace {

class StaticTransformClassDesc : public Veltrik::RegistryClassDesc {
public:
    StaticTransformClassDesc() : RegistryClassDesc(12) {}
    Animatable* Create(BOOL loading) override { return new StaticTransform(loading); }
};

}  // namespace

ClassDesc2* GetStaticTransformDesc()
{
    static StaticTransformClassDesc desc;
    return &desc;
}
