/*
 * Computes a float from a node's transform and describes the parameters that steer it.
 * GetValueLocalTime fetches the node's matrix, brings it into the reference's space if asked, lets
 * Expose pick one number, then applies weight and offset and passes the result to Deliver. The
 * validator keeps out nodes that depend on the controller, since evaluating them would lead back
 * to it. The block descriptor is built once, on first use, and the constructor touches it before
 * creating a block.
 */
#include "controllers/floatexposetm.h"

#include "holdervalidator.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/euler.h>
#include <orvane/node.h>

#include <cfloat>
#include <cmath>

namespace {

class FloatExposeTMClassDesc : public Veltrik::RegistryClassDesc {
public:
    FloatExposeTMClassDesc() : RegistryClassDesc(5) {}
    Animatable* Create(BOOL loading) override { return new FloatExposeTM(loading); }
};

const MCHAR* Text(int id) { return GetString(static_cast<UINT>(id)); }

// A function-local static is built on first use, so it is ready even when a descriptor built
// during static initialization asks for it. NodeValidator is given its address.
FloatExposeTMValidator& TheValidator()
{
    static FloatExposeTMValidator validator;
    return validator;
}

// expose_node and local_reference_node take no node while the controller's node is out of the scene
// (Veltrik::HolderValidator): the controller would come back naming a node that an undo took out of the scene.
// Clearing either is taken at any time.
Veltrik::HolderValidator& NodeValidator()
{
    static Veltrik::HolderValidator validator(L"the controller's node", &TheValidator(),
                                              Veltrik::HolderValidator::Clearing::Taken);
    return validator;
}

// The ranges mirror the code that reads them: type 0 to 4 are the five cases of Expose, axis 0 to
// 2 indexes a vector, axis_order 0 to 8 picks one of nine Euler orders. Only offset and weight are
// animatable, which is why just these two are read with the validity interval.
ParamBlockDesc2& FloatExposeTMBlockDesc()
{
    using E = FloatExposeTM;
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetFloatExposeTMDesc(), P_AUTO_CONSTRUCT)
            .RefNo(0)
            .Strings(Text)
            .Param(E::fe_expose_node, L"expose_node", TYPE_INODE, 0, 468).Validator(&NodeValidator())
            .Param(E::fe_local_reference_node, L"local_reference_node", TYPE_INODE, 0, 469)
            .Validator(&NodeValidator())
            .Param(E::fe_use_parent, L"use_parent", TYPE_BOOL, P_RESET_DEFAULT, 470).Default(TRUE)
            .Param(E::fe_type, L"type", TYPE_INT, P_RESET_DEFAULT, 421).Default(0).Range(0, 4)
            .Param(E::fe_axis, L"axis", TYPE_INT, P_RESET_DEFAULT, 60).Default(0).Range(0, 2)
            .Param(E::fe_axis_order, L"axis_order", TYPE_INT, P_RESET_DEFAULT, 472).Default(0).Range(0, 8)
            .Param(E::fe_local_world, L"local_world", TYPE_INT, P_RESET_DEFAULT, 471).Default(0).Range(0, 1)
            .Param(E::fe_offset, L"offset", TYPE_FLOAT, P_ANIMATABLE | P_RESET_DEFAULT, 154)
            .Default(0.0f).Range(-FLT_MAX, FLT_MAX)
            .Param(E::fe_weight, L"weight", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 110)
            .Default(1.0f).Range(-FLT_MAX, FLT_MAX));
    return desc;
}

struct RegisterDescriptors {
    RegisterDescriptors() { FloatExposeTMBlockDesc(); }
} registerDescriptors;

}  // namespace

ClassDesc2* GetFloatExposeTMDesc()
{
    static FloatExposeTMClassDesc desc;
    return &desc;
}

template <>
WStr ParamFloatControl<FloatExposeTM>::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return s ? WStr(s) : WStr();
}

BOOL FloatExposeTMValidator::Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int)
{
    if (id != FloatExposeTM::fe_expose_node && id != FloatExposeTM::fe_local_reference_node)
        return FALSE;
    auto* node = dynamic_cast<INode*>(v.r);
    // The null test looks at v.r, not at the cast result: null means clearing and is accepted,
    // while a target that isn't a node is refused below.
    if (!v.r)
        return TRUE;
    if (!node)
        return FALSE;
    auto* ctrl = dynamic_cast<ReferenceTarget*>(owner);
    if (!ctrl)
        return TRUE;
    // The test message goes out to everything that depends on the controller. If it reaches the
    // node between Begin and End, the node depends on the controller, and reading its transform
    // would form a loop, so it is refused.
    node->BeginDependencyTest();
    ctrl->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY, NOTIFY_ALL, TRUE);
    return node->EndDependencyTest() ? FALSE : TRUE;
}

FloatExposeTM::FloatExposeTM(BOOL loading)
{
    FloatExposeTMBlockDesc();
    // When loading, no block is made here; pblock stays null until SetReference supplies one, so
    // the methods using it test it first.
    if (!loading)
        GetFloatExposeTMDesc()->MakeAutoParamBlocks(this);
}

void FloatExposeTM::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(106);
    s = name ? name : L"Float Expose TM";
}

// An unknown type or an index out of range gives 0. With a translation of (3, 4, 0), Position on
// axis 1 gives 4 and Distance gives 5.
float FloatExposeTM::Expose(const Matrix3& tm, int type, int axis, int axisOrder)
{
    const bool axisOK = axis >= 0 && axis <= 2;
    switch (type) {
    case kPosition:
        return axisOK ? tm.GetTrans()[axis] : 0.0f;
    case kRotation: {
        if (!axisOK || axisOrder < 0 || axisOrder >= EULERTYPE_COUNT)
            return 0.0f;
        const Quat q = OrthoMatrixToQuat(tm);
        float ang[3] = {0.0f, 0.0f, 0.0f};
        // The axis order sets how the rotation is split into three angles, and axis then picks one
        // of the three results.
        QuatToEuler(q, ang, axisOrder);
        return ang[axis];
    }
    case kScale:
        // The rows hold the node's axis vectors, so a row (0, 2, 0) has length 2, a scale of 2 on
        // that axis.
        return axisOK ? GetTMRowLengths(tm)[axis] : 0.0f;
    case kDistance:
        return Length(tm.GetTrans());
    case kQuaternion: {
        if (!axisOK)
            return 0.0f;
        const Quat q = OrthoMatrixToQuat(tm);
        return axis == 0 ? GetTwistAngleX(q) : axis == 1 ? GetTwistAngleY(q) : GetTwistAngleZ(q);
    }
    default:
        return 0.0f;
    }
}

void FloatExposeTM::GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    // Without a block or a node to read, val and valid are left as the caller passed them.
    if (!pblock || !val)
        return;
    INode* node = pblock->GetINode(fe_expose_node, t);
    if (!node)
        return;
    const int axis = pblock->GetInt(fe_axis, t);
    const int space = pblock->GetInt(fe_local_world, t);
    float offset = 0.0f, weight = 1.0f;
    pblock->GetValue(fe_offset, t, offset, valid);
    pblock->GetValue(fe_weight, t, weight, valid);
    Matrix3 tm = node->GetNodeTM(t, &valid);
    if (space == kLocal) {
        Matrix3 ref;
        MakeIdentityTM(ref);
        if (pblock->GetInt(fe_use_parent, t))
            ref = node->GetParentTM(t);
        else if (INode* refNode = pblock->GetINode(fe_local_reference_node, t))
            ref = refNode->GetNodeTM(t, &valid);
        // Multiplying by the inverse expresses the node in the reference's space: unrotated, with
        // the node at x = 10 and the reference at x = 4, x becomes 6. With no parent asked for and
        // no reference node, ref stays the identity and the result equals World.
        tm = tm * Inverse(ref);
    }
    const float value = Expose(tm, pblock->GetInt(fe_type, t), axis, pblock->GetInt(fe_axis_order, t));
    // The sum is done in double and held to the float range by Deliver. A value of 6 with weight
    // 0.5 and offset 2 gives 5.
    Deliver(val, static_cast<double>(value) * weight + offset, method);
}

// Runs once when the dialog opens and again when use_parent or type changes, the two parameters
// these states depend on.
void FloatExposeTM::UpdateDlgEnables()
{
    if (!pblock || !dlg)
        return;
    const int type = pblock->GetInt(fe_type, 0);
    Veltrik::TrackDlgCalls::Enable(dlg, fe_local_reference_node, pblock->GetInt(fe_use_parent, 0) == 0);
    Veltrik::TrackDlgCalls::Enable(dlg, fe_axis, type != kDistance);
    Veltrik::TrackDlgCalls::Enable(dlg, fe_axis_order, type == kRotation);
}
