#include "controllers/scaleconnection.h"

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

void ScaleConnection::GetSourceValue(TimeValue t, void* val, Interval& valid)
{
    if (!pblock || !owner)
        return;
    const TimeValue ts = SourceTime(t, valid);
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_SCALE_CLASS_ID))) {
        ScaleValue s;
        c->GetValue(ts, &s, valid, CTRL_ABSOLUTE);
        *static_cast<ScaleValue*>(val) = s;
    }
}

void ScaleConnection::SetSourceValue(TimeValue t, void* val, int commit, GetSetMethod method)
{
    if (!pblock || !owner)
        return;
    Interval scratch = FOREVER;
    const TimeValue ts = SourceTime(t, scratch);
    if (auto* c = dynamic_cast<Control*>(SourceSub(CTRL_SCALE_CLASS_ID)))
        c->SetValue(ts, val, commit, method);
}

void ScaleConnection::EvalValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    ScaleValue s;
    if (owner && !ringPass)
        GetSourceValue(t, &s, valid);
    if (ParamOn(vc_use_weight))
        for (int a = 0; a < 3; ++a)
            s.s[a] = (s.s[a] - 1.0f) * Weight(a, t, nullptr) + 1.0f;
    if (method == CTRL_RELATIVE)
        ApplyScaling(*static_cast<Matrix3*>(val), s);
    else
        *static_cast<ScaleValue*>(val) = s;
}

void ScaleConnection::WriteBack(TimeValue t, void* val, int commit, GetSetMethod method)
{
    ScaleValue s = *static_cast<ScaleValue*>(val);
    if (ParamOn(vc_use_weight))
        for (int a = 0; a < 3; ++a) {
            float w = Weight(a, t, nullptr);
            if (std::fabs(w) <= 0.001f)
                w = 0.001f;
            s.s[a] = (s.s[a] - 1.0f) / w + 1.0f;
        }
    SetSourceValue(t, &s, commit, method);
}
