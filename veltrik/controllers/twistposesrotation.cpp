#include "controllers/twistposesrotation.h"

#include "holdervalidator.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/hold.h>

using namespace Veltrik::TwistPoses;

namespace {

class TwistPosesRotationClassDesc : public Veltrik::RegistryClassDesc {
public:
    TwistPosesRotationClassDesc() : RegistryClassDesc(55) {}
    Animatable* Create(BOOL loading) override { return new TwistPosesRotation(loading); }
};

// target_node and local_reference_node take no node while the controller's node is out of the scene
// (Veltrik::HolderValidator): the controller would come back naming a node that an undo took out of the scene.
// Clearing either is taken at any time.
Veltrik::HolderValidator& RotationValidator()
{
    static NodeValidator loops;
    static Veltrik::HolderValidator validator(L"the controller's node", &loops,
                                              Veltrik::HolderValidator::Clearing::Taken);
    return validator;
}

ParamBlockDesc2& RotationBlockDesc()
{
    static ParamBlockDesc2 desc(BlockBuilder(GetTwistPosesRotationDesc(), &RotationValidator()));
    return desc;
}

FPInterfaceDesc& RotationInterfaceDesc()
{
    static FPInterfaceDesc desc(InterfaceBuilder(ITWISTPOSESROTATION_INTERFACE_ID, GetTwistPosesRotationDesc()));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors()
    {
        RotationBlockDesc();
        RotationInterfaceDesc();
    }
} registerDescriptors;

}  // namespace

ClassDesc2* GetTwistPosesRotationDesc()
{
    static TwistPosesRotationClassDesc desc;
    return &desc;
}

FPInterfaceDesc* ITwistPosesRotation::GetDesc() { return &RotationInterfaceDesc(); }

TwistPosesRotation::TwistPosesRotation(BOOL loading)
{
    RotationBlockDesc();
    RotationInterfaceDesc();
    if (loading)
        return;
    OrvaneSDK::HoldSuspend noUndo;
    GetTwistPosesRotationDesc()->MakeAutoParamBlocks(this);
}

void TwistPosesRotation::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(906);
    s = name ? name : L"Twist Poses Rotation";
}

Quat TwistPosesRotation::Evaluate(TimeValue t, Interval& valid)
{
    const Veltrik::TwistPoses::PoseReads& reads = Reads();
    int axis = reads.Axis(pblock, t);
    if (axis < 0 || axis > 2)
        axis = 0;  // outside the range (a damaged block): X
    const Matrix3 R = reads.TargetTM(pblock, t, valid);
    const Quat own = OrthoMatrixToQuat(R);
    Quat q = own;
    if (reads.PoseCount() > 0) {
        const PoseBlend blend = reads.Blend(pblock, R, axis);
        // The target's rotation with its own twist removed; a degenerate frame (up along the axis) keeps the
        // target's rotation as it is.
        Matrix3 frame;
        if (BuildPoseFrame(R, blend.up, axis, frame))
            q = Quat(frame);
        q = AxisRotation(axis, blend.twist) * q;
        float weight = 1.0f;
        reads.Weight(pblock, t, weight, valid);
        q = SlerpClosest(own, q, weight);
    }
    float offset = 0.0f;
    reads.Offset(pblock, t, offset, valid);
    return AxisRotation(axis, offset) * q;
}

void TwistPosesRotation::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    const Quat q = Evaluate(t, valid);
    if (method == CTRL_RELATIVE)
        SetTMRotation(q, *static_cast<Matrix3*>(val));
    else
        *static_cast<Quat*>(val) = q;
}
