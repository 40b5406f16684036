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

void ScaleConnection::Weigh(TimeValue t, VectorValue& v, Interval& valid)
{
    if (!ParamOn(vc_use_weight))
        return;
    for (int a = 0; a < 3; ++a) {
        const float w = Weight(a, t, &valid);
        const float f = (v.s.s[a] - 1.0f) * w + 1.0f;
        // A weight far out can take a finite factor past the floats: held at the largest float.
        v.s.s[a] = std::isfinite(f) ? f : FiniteFloatOf((static_cast<double>(v.s.s[a]) - 1.0) * w + 1.0);
    }
}

namespace {

bool FiniteRows(const Matrix3& m)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(m[i][j]))
                return false;
    return true;
}

// m scaled by sv ahead of it (ApplyScaling), worked in double and held to the floats: factors near the largest
// float along a turned scale axis sum past it (inf, and inf - inf NaN) in the float product.
void ApplyScalingHeld(Matrix3& m, const ScaleValue& sv)
{
    Matrix3 r;
    sv.q.MakeMatrix(r);
    // The stretch: the axis' rotation turned back, the factors, the rotation (rows of r^T x diag(s) x r).
    double stretch[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += static_cast<double>(r[k][i]) * sv.s[k] * r[k][j];
            stretch[i][j] = sum;
        }
    Matrix3 out = m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += stretch[i][k] * m[k][j];
            out[i][j] = FiniteFloatOf(sum);
        }
    for (int j = 0; j < 3; ++j)
        out[3][j] = FiniteFloatOf(m[3][j]);
    out.ValidateFlags();
    m = out;
}

}  // namespace

void ScaleConnection::Output(const VectorValue& v, void* val, GetSetMethod method)
{
    if (method != CTRL_RELATIVE) {
        *static_cast<ScaleValue*>(val) = v.s;
        return;
    }
    Matrix3& m = *static_cast<Matrix3*>(val);
    const Matrix3 before = m;
    ApplyScaling(m, v.s);
    // A finite scaling of a finite matrix that leaves the floats is worked again, held at the largest float.
    if (!FiniteRows(m) && FiniteRows(before)) {
        m = before;
        ApplyScalingHeld(m, v.s);
    }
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
