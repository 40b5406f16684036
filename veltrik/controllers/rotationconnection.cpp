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
        OrvaneSDK::HoldSuspend noUndo;
        GetRotationConnectionDesc()->MakeAutoParamBlocks(this);
    }
}

ClassDesc2* RotationConnection::Descriptor() { return GetRotationConnectionDesc(); }

void RotationConnection::GetSourceValue(TimeValue t, void* val, Interval& valid)
{
    if (!pblock || !owner)
        return;
    const TimeValue ts = SourceTime(t, valid);
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_ROTATION_CLASS_ID))) {
        Quat q;
        c->GetValue(ts, &q, valid, CTRL_ABSOLUTE);
        *static_cast<Quat*>(val) = q;
    }
}

void RotationConnection::SetSourceValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!pblock || !owner)
        return;
    Interval scratch = FOREVER;
    const TimeValue ts = SourceTime(t, scratch);
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_ROTATION_CLASS_ID)))
        c->SetValue(ts, val, commit, method);
}

void RotationConnection::EvalValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    Quat q;
    q.Identity();
    if (owner && !ringPass)
        GetSourceValue(t, &q, valid);
    if (ParamOn(vc_use_weight)) {
        float ang[3] = {0.0f, 0.0f, 0.0f};
        QuatToEuler(q, ang, EULERTYPE_XYZ);
        for (int a = 0; a < 3; ++a)
            ang[a] *= Weight(a, t, &valid);
        EulerToQuat(ang, q, EULERTYPE_XYZ);
    }
    if (method == CTRL_RELATIVE) {
        Matrix3 r;
        q.MakeMatrix(r);
        auto* m = static_cast<Matrix3*>(val);
        *m = r * *m;
    } else {
        *static_cast<Quat*>(val) = q;
    }
}

void RotationConnection::WriteBack(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!ParamOn(vc_use_weight) || method == CTRL_RELATIVE) {
        // A relative change (an angle-axis) reaches the source unweighted.
        SetSourceValue(t, val, commit, method);
        return;
    }
    Quat q = *static_cast<Quat*>(val);
    float ang[3] = {0.0f, 0.0f, 0.0f};
    QuatToEuler(q, ang, EULERTYPE_XYZ);
    for (int a = 0; a < 3; ++a) {
        float w = Weight(a, t, nullptr);
        if (std::fabs(w) <= 0.001f)
            w = 0.001f;
        ang[a] /= w;
    }
    EulerToQuat(ang, q, EULERTYPE_XYZ);
    SetSourceValue(t, &q, commit, method);
}
