#include "controllers/scaleconnection.h"

#include "maths.h"
#include "registry.h"

#include <orvane/decomp.h>
#include <orvane/hold.h>

#include <cmath>

namespace {

class ScaleConnectionClassDesc : public Veltrik::RegistryClassDesc {
public:
    ScaleConnectionClassDesc() : RegistryClassDesc(47) {}
    Animatable* Create(BOOL loading) override { return new ScaleConnection(loading); }
};

struct RegisterScaleDescriptors {
    RegisterScaleDescriptors()
    {
        MakeVectorConnectionBlockDesc(GetScaleConnectionDesc());
        MakeVectorConnectionInterfaceDesc(Interface_ID(SCALECONNECTION_CLASS_ID.PartA(),
                                                       SCALECONNECTION_CLASS_ID.PartB()),
                                          GetScaleConnectionDesc());
    }
} registerScaleDescriptors;

}  // namespace

ClassDesc2* GetScaleConnectionDesc()
{
    static ScaleConnectionClassDesc desc;
    return &desc;
}

ScaleConnection::ScaleConnection(BOOL loading) : VectorConnection(loading)
{
    if (!loading) {
        OrvaneSDK::HoldSuspend noUndo;
        GetScaleConnectionDesc()->MakeAutoParamBlocks(this);
    }
}

ClassDesc2* ScaleConnection::Descriptor() { return GetScaleConnectionDesc(); }

void ScaleConnection::UnboundValue(VectorValue& v) { v.s = ScaleValue(); }

void ScaleConnection::ReadSourceAt(TimeValue ts, VectorValue& v, Interval& valid)
{
    if (!pblock || !owner)
        return;
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_SCALE_CLASS_ID))) {
        ScaleValue s;
        c->GetValue(ts, &s, valid, CTRL_ABSOLUTE);
        v.s = s;
    }
}

void ScaleConnection::WriteSourceAt(TimeValue ts, void* val, int commit, GetSetMethod method)
{
    if (!pblock || !owner)
        return;
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_SCALE_CLASS_ID)))
        c->SetValue(ts, val, commit, method);
}

void ScaleConnection::Weigh(TimeValue t, VectorValue& v, Interval&)
{
    if (!ParamOn(vc_use_weight))
        return;
    for (int a = 0; a < 3; ++a) {
        const float w = Weight(a, t, nullptr);
        const float f = (v.s.s[a] - 1.0f) * w + 1.0f;
        // A weight far out can take a finite factor past the floats: held at the largest float.
        v.s.s[a] = std::isfinite(f) ? f : FiniteFloatOf((static_cast<double>(v.s.s[a]) - 1.0) * w + 1.0);
    }
}

void ScaleConnection::Output(const VectorValue& v, void* val, GetSetMethod method)
{
    if (method == CTRL_RELATIVE)
        ApplyScaling(*static_cast<Matrix3*>(val), v.s);
    else
        *static_cast<ScaleValue*>(val) = v.s;
}

void* ScaleConnection::Inverse(TimeValue t, void* val, VectorValue& out, GetSetMethod&)
{
    ScaleValue s = *static_cast<ScaleValue*>(val);
    if (ParamOn(vc_use_weight))
        for (int a = 0; a < 3; ++a) {
            float w = Weight(a, t, nullptr);
            if (std::fabs(w) <= 0.001f)
                w = 0.001f;
            s.s[a] = (s.s[a] - 1.0f) / w + 1.0f;
        }
    out.s = s;
    return &out.s;
}
