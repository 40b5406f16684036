/*
 * Passes a rotation through from a source's rotation controller, optionally scaled per axis by
 * weights. On reading, ReadSourceAt fetches the quaternion, Weigh scales its XYZ Euler angles and
 * Output writes it in the form the caller's method expects. On writing, Inverse divides the
 * weights out again before WriteSourceAt hands the value to the same source controller.
 */
#include "controllers/rotationconnection.h"

#include "registry.h"

#include <orvane/euler.h>
#include <orvane/hold.h>

#include <cmath>

namespace {

class RotationConnectionClassDesc : public Veltrik::RegistryClassDesc {
public:
    RotationConnectionClassDesc() : RegistryClassDesc(46) {}
    Animatable* Create(BOOL loading) override { return new RotationConnection(loading); }
};

// Runs during static initialisation; the descriptor is a function-local static, so it is built on
// first use whatever the initialisation order.
struct RegisterRotationDescriptors {
    RegisterRotationDescriptors()
    {
        MakeVectorConnectionBlockDesc(GetRotationConnectionDesc());
        MakeVectorConnectionInterfaceDesc(Interface_ID(ROTATIONCONNECTION_CLASS_ID.PartA(),
                                                       ROTATIONCONNECTION_CLASS_ID.PartB()),
                                          GetRotationConnectionDesc());
    }
} registerRotationDescriptors;

}  // namespace

ClassDesc2* GetRotationConnectionDesc()
{
    static RotationConnectionClassDesc desc;
    return &desc;
}

RotationConnection::RotationConnection(BOOL loading) : VectorConnection(loading)
{
    if (!loading) {
        // Keeps the creation of the blocks out of the undo record.
        OrvaneSDK::HoldSuspend noUndo;
        GetRotationConnectionDesc()->MakeAutoParamBlocks(this);
    }
}

ClassDesc2* RotationConnection::Descriptor() { return GetRotationConnectionDesc(); }

void RotationConnection::UnboundValue(VectorValue& v) { v.q.Identity(); }

void RotationConnection::ReadSourceAt(TimeValue ts, VectorValue& v, Interval& valid)
{
    if (!pblock || !owner)
        return;
    // Without a rotation controller at the source, v and valid stay as the caller set them.
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_ROTATION_CLASS_ID))) {
        Quat q;
        c->GetValue(ts, &q, valid, CTRL_ABSOLUTE);
        v.q = q;
    }
}

void RotationConnection::WriteSourceAt(TimeValue ts, void* val, int commit, GetSetMethod method)
{
    if (!pblock || !owner)
        return;
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_ROTATION_CLASS_ID)))
        c->SetValue(ts, val, commit, method);
}

void RotationConnection::Weigh(TimeValue t, VectorValue& v, Interval& valid)
{
    if (!ParamOn(vc_use_weight))
        return;
    float ang[3] = {0.0f, 0.0f, 0.0f};
    QuatToEuler(v.q, ang, EULERTYPE_XYZ);
    // With weights 0.5, 1, 1, a turn of 90 degrees about X comes out as 45.
    for (int a = 0; a < 3; ++a)
        ang[a] *= Weight(a, t, &valid);
    EulerToQuat(ang, v.q, EULERTYPE_XYZ);
}

void RotationConnection::Output(const VectorValue& v, void* val, GetSetMethod method)
{
    // For a relative get, val is a Matrix3 and the rotation is applied before it; otherwise val is
    // a Quat to overwrite.
    if (method == CTRL_RELATIVE) {
        Matrix3 r;
        v.q.MakeMatrix(r);
        auto* m = static_cast<Matrix3*>(val);
        *m = r * *m;
    } else {
        *static_cast<Quat*>(val) = v.q;
    }
}

void* RotationConnection::Inverse(TimeValue t, void* val, VectorValue& out, GetSetMethod& method)
{
    // A relative change (an angle-axis) reaches the source unweighted.
    if (!ParamOn(vc_use_weight) || method == CTRL_RELATIVE)
        return val;
    Quat q = *static_cast<Quat*>(val);
    float ang[3] = {0.0f, 0.0f, 0.0f};
    QuatToEuler(q, ang, EULERTYPE_XYZ);
    for (int a = 0; a < 3; ++a) {
        // Keeps the divisor off zero: a weight of 0 divides by 0.001, while at 0.5 a requested 30
        // degrees is sent as 60, which Weigh halves back to 30.
        float w = Weight(a, t, nullptr);
        if (std::fabs(w) <= 0.001f)
            w = 0.001f;
        ang[a] /= w;
    }
    EulerToQuat(ang, q, EULERTYPE_XYZ);
    out.q = q;
    // The result points into out, so out must outlive its use; the caller's val is left unchanged.
    return &out.q;
}
