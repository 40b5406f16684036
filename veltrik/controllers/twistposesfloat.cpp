/*
 * Computes a twist angle by comparing a target node's orientation with a table of stored poses,
 * and edits that table. Evaluation runs from the target's matrix in the chosen space, through a
 * blend of the poses weighted by how closely their axes agree, to a frame built from the blended
 * up direction, in which the remaining turn about the axis is measured. The pose maths are
 * templates over two readers, so the dialog's direct reads and the controller's kept reads cannot
 * drift apart. The editing functions check their arguments first, then make their changes under
 * one undo hold, so poses, twists and selection change together.
 */
#include "controllers/twistposesfloat.h"

#include "controllers/constraintcommon.h"
#include "holdervalidator.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Veltrik::TwistPoses {

namespace {

constexpr USHORT kLockChunk = 0x0000;

// Pi / 2 in single precision: a pose this far from the target's axis or further gets no weight.
constexpr float kQuarterTurn = 1.5707964f;

DialogFactory& Factory()
{
    // Another source file registers its factory during static initialisation. A function-local
    // static exists at the first call, whichever file is initialised first.
    static DialogFactory factory = nullptr;
    return factory;
}

TimeValue CurrentTime()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

const MCHAR* UndoLabel()
{
    const MCHAR* s = GetString(101);
    return s ? s : L"Parameter Change";
}

// A null block or an index outside the table is refused here, before the editing functions open a
// hold, so a refused call leaves no undo entry.
bool ValidPose(IParamBlock2* pb, int index) { return pb && index >= 0 && index < pb->Count(tp_poses); }

// The block's entries as an evaluation reads them: through the block (Fresh) or from the kept reads (PoseReads).
// Both answer what the block's typed reads answer; the pose maths below are written once over either.
struct FreshReads {
    // Not checked in the reads below, so it must not be null; BlendPoses, GetTargetTM and
    // SetTargetTM test it first. The pose and twist tables are read at time 0 whatever time is
    // evaluated.
    IParamBlock2* pb;
    INode* Target(TimeValue t) const { return pb->GetINode(tp_target_node, t); }
    INode* Reference(TimeValue t) const { return pb->GetINode(tp_local_reference_node, t); }
    int UseParent(TimeValue t) const { return pb->GetInt(tp_use_parent, t); }
    int LocalWorld(TimeValue t) const { return pb->GetInt(tp_local_world, t); }
    int Poses() const { return pb->Count(tp_poses); }
    int Twists() const { return pb->Count(tp_twists); }
    Matrix3 Pose(int i) const { return pb->GetMatrix3(tp_poses, 0, i); }
    float Twist(int i) const { return pb->GetFloat(tp_twists, 0, i); }
};

// The reference of the Local space at t: the parent's transform, the reference node's or the identity.
template <class Reads>
Matrix3 LocalReference(const Reads& reads, INode* target, TimeValue t, Interval* valid)
{
    Matrix3 ref;
    // use_parent wins over the reference node, which is then not even read. With neither, Local
    // space is the same as World space.
    if (reads.UseParent(t)) {
        ref = target->GetParentTM(t);
    } else if (INode* refNode = reads.Reference(t)) {
        ref = refNode->GetNodeTM(t, valid);
    }
    return ref;
}

template <class Reads>
Matrix3 TargetTMOf(const Reads& reads, TimeValue t, Interval& valid)
{
    Matrix3 result;
    MakeIdentityTM(result);
    INode* target = reads.Target(t);
    // Without a target the result is the identity and valid is left as it came in.
    if (!target)
        return result;
    const Matrix3 T = target->GetNodeTM(t, &valid);
    if (reads.LocalWorld(t) == 1)
        return T;
    // Expresses the target relative to the reference: a target at X = 10 with an unrotated
    // reference at X = 4 gives X = 6. SetTargetTM multiplies by the same reference to go back, so
    // the two must keep the same order.
    return T * Inverse(LocalReference(reads, target, t, &valid));
}

// The blend of the poses of reads for R about axis; work is the table of what each pose gives.
template <class Reads>
PoseBlend BlendOf(const Reads& reads, const Matrix3& R, int axis, std::vector<PoseWork>& work)
{
    PoseBlend blend;
    const int r = ReferenceAxis(axis);
    const int n = reads.Poses();
    const int numTwists = reads.Twists();
    blend.poses = n;
    if (n <= 0)
        return blend;

    // The table is only scratch space. Its n entries are rewritten below before they are read, so
    // a vector kept from an earlier call saves the allocation and brings nothing along.
    work.resize(static_cast<size_t>(n));
    const Point3 dir = R.GetRow(axis);
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        const Matrix3 P = reads.Pose(i);
        PoseWork w;
        w.up = P.GetRow(r);
        w.twist = i < numTwists ? reads.Twist(i) : 0.0f;
        // Only the directions of the measured axis are compared, so a turn about that axis does
        // not affect the weight. The weight falls in a straight line: 1 at 0 degrees, 0.5 at 45
        // and 0 from 90 on.
        w.angle = AngleBetweenVectors(dir, P.GetRow(axis));
        // A NaN angle fails the comparison and weighs nothing.
        w.weight = w.angle < kQuarterTurn ? 1.0f - w.angle / kQuarterTurn : 0.0f;
        sum += w.weight;
        work[static_cast<size_t>(i)] = w;
    }

    // Dividing by the sum makes the weights add up to 1. Poses at 0 and 45 degrees weigh 1 and
    // 0.5, so they count for 2/3 and 1/3, and twists of 30 and 0 degrees blend to 20.
    if (sum > 0.0f) {
        for (int i = 0; i < n; ++i) {
            const float w = work[static_cast<size_t>(i)].weight / sum;
            blend.up += work[static_cast<size_t>(i)].up * w;
            blend.twist += work[static_cast<size_t>(i)].twist * w;
        }
        return blend;
    }
    // Every pose points 90 degrees or more away: the closest one alone, the first of equally close ones.
    int k = 0;
    float best = std::numeric_limits<float>::max();
    // With angles of 100 and 120 degrees the first pose is taken whole, not blended. If no angle
    // compares less, as when they are NaN, k stays 0 and the first pose is used.
    for (int i = 0; i < n; ++i) {
        if (work[static_cast<size_t>(i)].angle < best) {
            best = work[static_cast<size_t>(i)].angle;
            k = i;
        }
    }
    blend.up = work[static_cast<size_t>(k)].up;
    blend.twist = work[static_cast<size_t>(k)].twist;
    return blend;
}

}  // namespace

// Pairs the measured axis with the one that serves as up: X with Z, Y with X, Z with Y. BlendOf
// takes the up row from the poses with it and BuildPoseFrame builds the frame with it, so both
// must use this same pairing. The two axes always differ, as a frame needs.
int ReferenceAxis(int axis)
{
    switch (axis) {
    case 0:
        return 2;
    case 1:
        return 0;
    default:
        return 1;
    }
}

Quat AxisRotation(int axis, float angle)
{
    switch (axis) {
    case 0:
        return QuatRotationX(angle);
    case 1:
        return QuatRotationY(angle);
    default:
        return QuatRotationZ(angle);
    }
}

PoseBlend BlendPoses(IParamBlock2* pb, const Matrix3& R, int axis)
{
    if (!pb)
        return PoseBlend();
    // Callers of this form keep no table between calls, so the scratch space lives only for this
    // one.
    std::vector<PoseWork> work;
    return BlendOf(FreshReads{pb}, R, axis, work);
}

// ---------------------------------------------------------------- the kept reads
// The kept reads answer as FreshReads does: a failed read gives the typed read's fallback (null, 0, the identity).
struct KeptReads {
    // The other members refer to the tables of a PoseReads, so this object must not outlive it;
    // the methods below build one for a single call.
    IParamBlock2* pb;
    const KeptParam<INode*>& target;
    const KeptParam<INode*>& reference;
    const KeptParam<int>& useParent;
    const KeptParam<int>& localWorld;
    const std::vector<KeptParam<Matrix3>>& poses;
    const std::vector<KeptParam<float>>& twists;
    INode* Target(TimeValue t) const { return target.Value(pb, t, nullptr); }
    INode* Reference(TimeValue t) const { return reference.Value(pb, t, nullptr); }
    int UseParent(TimeValue t) const { return useParent.Value(pb, t, 0); }
    int LocalWorld(TimeValue t) const { return localWorld.Value(pb, t, 0); }
    int Poses() const { return static_cast<int>(poses.size()); }
    int Twists() const { return static_cast<int>(twists.size()); }
    Matrix3 Pose(int i) const { return poses[static_cast<size_t>(i)].Value(pb, 0, Matrix3()); }
    float Twist(int i) const { return twists[static_cast<size_t>(i)].Value(pb, 0, 0.0f); }
};

void PoseReads::Update(IParamBlock2* pb)
{
    // What evaluation uses must be taken here. tp_selpose is left out because the selected pose
    // has no influence on the value.
    block.Update(pb, [&] {
        target.Take(pb, tp_target_node);
        reference.Take(pb, tp_local_reference_node);
        useParent.Take(pb, tp_use_parent);
        axis.Take(pb, tp_axis);
        localWorld.Take(pb, tp_local_world);
        offset.Take(pb, tp_offset);
        weight.Take(pb, tp_weight);
        TakeTab(poses, pb, tp_poses);
        TakeTab(twists, pb, tp_twists);
    });
}

Matrix3 PoseReads::TargetTM(IParamBlock2* pb, TimeValue t, Interval& valid) const
{
    return TargetTMOf(KeptReads{pb, target, reference, useParent, localWorld, poses, twists}, t, valid);
}

PoseBlend PoseReads::Blend(IParamBlock2* pb, const Matrix3& R, int axis) const
{
    // The scratch table belongs to the object and is overwritten by each blend, although the
    // method is const.
    return BlendOf(KeptReads{pb, target, reference, useParent, localWorld, poses, twists}, R, axis, work);
}

// Returns false, with frame left as the identity, when no twist can be measured; Evaluate then
// counts the measured part as 0.
bool BuildPoseFrame(const Matrix3& R, const Point3& up, int axis, Matrix3& frame)
{
    MakeIdentityTM(frame);
    const Point3 dir = R.GetRow(axis);
    const float dirLength = Length(dir);
    const float upLength = Length(up);
    // The comparisons are negated so that a NaN length fails them too. An infinite length would
    // pass, so it is tested separately.
    if (!(dirLength > 1e-6f) || !(upLength > 1e-6f) || !std::isfinite(dirLength) || !std::isfinite(upLength))
        return false;
    // Up parallel to the axis leaves no plane to measure in.
    const Point3 normal = CrossProd(dir / dirLength, up / upLength);
    // Both vectors have unit length here, so the length of the cross product is the sine of the
    // angle between them; the limit is roughly 0.0006 degrees.
    if (!(Length(normal) > 1e-5f))
        return false;
    frame = BuildAimFrameTM(dir, up, axis, ReferenceAxis(axis));
    return true;
}

float MeasureTwist(const Matrix3& R, const Matrix3& frame, int axis)
{
    // D is the target seen from the frame. When both share the measured axis, D is a pure turn
    // about it, and two of its entries give the angle. For Z, rows 0 and 1 of (0, 1, 0) and (-1,
    // 0, 0) give atan2(-1, 0) = -90 degrees. The result stays between -180 and 180 degrees, so
    // whole turns are not counted.
    const Matrix3 D = R * Inverse(frame);
    switch (axis) {
    case 0:
        return std::atan2(D.GetRow(2)[1], D.GetRow(2)[2]);
    case 1:
        return std::atan2(D.GetRow(0)[2], D.GetRow(2)[2]);
    default:
        return std::atan2(D.GetRow(1)[0], D.GetRow(0)[0]);
    }
}

Matrix3 GetTargetTM(IParamBlock2* pb, TimeValue t, Interval& valid)
{
    if (!pb) {
        Matrix3 result;
        MakeIdentityTM(result);
        return result;
    }
    return TargetTMOf(FreshReads{pb}, t, valid);
}

Matrix3 GetPoseTM(IParamBlock2* pb, int index)
{
    Matrix3 m;
    MakeIdentityTM(m);
    // An index that names no pose gives the identity, which cannot be told apart from a stored
    // identity pose; callers that care check the index first.
    if (ValidPose(pb, index))
        m = pb->GetMatrix3(tp_poses, 0, index);
    return m;
}

void SetTargetTM(IParamBlock2* pb, TimeValue t, const Matrix3& relative)
{
    if (!pb)
        return;
    INode* target = pb->GetINode(tp_target_node, t);
    if (!target)
        return;
    // W is the world matrix wanted. In Local space the relative matrix is put back on top of the
    // reference that TargetTMOf divided out; no interval is needed for a write.
    Matrix3 W = relative;
    if (pb->GetInt(tp_local_world, t) == 0)
        W = relative * LocalReference(FreshReads{pb}, target, t, nullptr);
    const Matrix3 N = target->GetNodeTM(t);
    // N * Inverse(N) * W = W, so this is the turn that follows the current matrix, measured on
    // world axes. That is why tmAxis below is the identity. Only the rotation is passed on, so a
    // difference in position does not move the target.
    const Quat q = OrthoMatrixToQuat(Inverse(N) * W);

    SetXFormPacket packet;
    packet.command = XFORM_ROTATE;
    packet.tmParent = target->GetParentTM(t);
    MakeIdentityTM(packet.tmAxis);
    packet.q = q;
    packet.aa = AngAxis(q);
    packet.localOrigin = TRUE;
    // A target without a transform controller is left as it is.
    if (Control* tm = target->GetTMController())
        tm->SetValue(t, &packet, TRUE, CTRL_RELATIVE);
}

void SetPoseOnTarget(IParamBlock2* pb, int index) { SetTargetTM(pb, CurrentTime(), GetPoseTM(pb, index)); }

bool AddPose(IParamBlock2* pb, DialogLink* dlg)
{
    if (!pb)
        return false;
    theHold.Begin();
    const int n = pb->Count(tp_poses);
    // Both tables must have the new entry before it is written. The twist table is set to n + 1
    // even if its length had differed, so with two poses the new pose and its twist are both at
    // index 2.
    pb->SetCount(tp_poses, n + 1);
    if (pb->Count(tp_twists) != n + 1)
        pb->SetCount(tp_twists, n + 1);
    Interval scratch = FOREVER;
    const TimeValue t = CurrentTime();
    // The pose is stored in the space local_world names at this moment; the interval is required
    // by the call and then discarded.
    pb->SetValue(tp_poses, t, GetTargetTM(pb, t, scratch), n);
    pb->SetValue(tp_twists, t, 0.0f, n);
    pb->SetValue(tp_selpose, t, n);
    theHold.Accept(UndoLabel());
    // The dialog is refreshed after the hold is accepted, when the count, the values and the
    // selection agree.
    if (dlg)
        dlg->UpdateWidgets();
    return true;
}

bool SetPose(IParamBlock2* pb, int index)
{
    if (!ValidPose(pb, index))
        return false;
    theHold.Begin();
    Interval scratch = FOREVER;
    const TimeValue t = CurrentTime();
    // Only the matrix is replaced; the pose keeps its twist and the selection stays where it was.
    pb->SetValue(tp_poses, t, GetTargetTM(pb, t, scratch), index);
    theHold.Accept(UndoLabel());
    return true;
}

bool DeletePose(IParamBlock2* pb, int index, DialogLink* dlg)
{
    if (!ValidPose(pb, index))
        return false;
    theHold.Begin();
    const int n = pb->Count(tp_poses);
    // The same index is about to be deleted from both tables, so they must have the same length
    // first; otherwise later poses would be paired with the wrong twists.
    if (pb->Count(tp_twists) != n)
        pb->SetCount(tp_twists, n);
    pb->Delete(tp_poses, index, 1);
    pb->Delete(tp_twists, index, 1);
    // The selection goes to the pose before the deleted one: deleting 2 selects 1, and deleting 0
    // selects 0. Unlike SelectPose this does not turn the target.
    pb->SetValue(tp_selpose, CurrentTime(), index - 1 < 0 ? 0 : index - 1);
    theHold.Accept(UndoLabel());
    if (dlg)
        dlg->UpdateWidgets();
    return true;
}

bool SelectPose(IParamBlock2* pb, int index, DialogLink* dlg)
{
    // Only a pose can be selected: an empty table or a bad index would turn the target to the identity.
    if (!ValidPose(pb, index))
        return false;
    // The new selection and the turn of the target share one hold, so a single undo takes back
    // both.
    theHold.Begin();
    pb->SetValue(tp_selpose, CurrentTime(), index);
    SetPoseOnTarget(pb, index);
    theHold.Accept(UndoLabel());
    if (dlg)
        dlg->UpdateWidgets();
    return true;
}

bool NextPose(IParamBlock2* pb, DialogLink* dlg)
{
    if (!pb || pb->Count(tp_poses) <= 0)
        return false;
    const int n = pb->Count(tp_poses);
    int k = pb->GetInt(tp_selpose, 0) + 1;
    // Stops at the last pose instead of wrapping round. On pose 2 of 3 it selects 2 again, which
    // still turns the target back to that pose.
    if (k > n - 1)
        k = n - 1;
    // Catches a stored index far below zero: -5 becomes -4 and then 0.
    if (k < 0)
        k = 0;
    return SelectPose(pb, k, dlg);
}

bool PrevPose(IParamBlock2* pb, DialogLink* dlg)
{
    if (!pb || pb->Count(tp_poses) <= 0)
        return false;
    const int n = pb->Count(tp_poses);
    int k = pb->GetInt(tp_selpose, 0) - 1;
    if (k < 0)
        k = 0;
    // Catches a stored index beyond the table: 9 with three poses becomes 8 and then 2.
    if (k > n - 1)
        k = n - 1;
    return SelectPose(pb, k, dlg);
}

BOOL NodeValidator::Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int)
{
    // Relies on the two node parameters having the lowest numbers in the block. A parameter
    // inserted before them, or another node parameter after them, needs this test changed.
    if (id > tp_local_reference_node)
        return FALSE;
    if (!v.r)
        return TRUE;
    auto* node = dynamic_cast<INode*>(v.r);
    auto* self = dynamic_cast<ReferenceTarget*>(owner);
    // Something that is not a node is refused. A node without an owner to test is accepted, since
    // no loop can be checked.
    if (!node || !self)
        return node ? TRUE : FALSE;
    // The test message travels from the controller to what depends on it. If it reaches the node,
    // the node already depends on this controller, and taking it as a target would close a loop.
    // The three calls must stay in this order.
    node->BeginDependencyTest();
    self->NotifyDependents(FOREVER, 0, REFMSG_TEST_DEPENDENCY, NOTIFY_ALL, TRUE);
    return node->EndDependencyTest() ? FALSE : TRUE;
}

PBBuilder BlockBuilder(ClassDesc2* cd, PBValidator* validator)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Both tables start empty. Twist and offset have no limits, so angles beyond a full turn are
    // kept, and weight may go below 0 or above 1. Among these parameters only offset and weight
    // are declared animatable.
    PBBuilder b(0, L"params", 0, cd, P_AUTO_CONSTRUCT);
    b.RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Param(tp_target_node, L"target_node", TYPE_INODE, 0, 39).Validator(validator)
        .Param(tp_local_reference_node, L"local_reference_node", TYPE_INODE, 0, 469).Validator(validator)
        .Param(tp_use_parent, L"use_parent", TYPE_BOOL, P_RESET_DEFAULT, 470).Default(TRUE)
        .Param(tp_axis, L"axis", TYPE_INT, P_RESET_DEFAULT, 60).Default(0).Range(0, 2)
        .Param(tp_local_world, L"local_world", TYPE_INT, P_RESET_DEFAULT, 471).Default(0).Range(0, 1)
        .Param(tp_poses, L"poses", TYPE_MATRIX3_TAB, P_VARIABLE_SIZE | P_RESET_DEFAULT, 901).TabSizeVariable(0)
        .Param(tp_twists, L"twists", TYPE_ANGLE_TAB, P_VARIABLE_SIZE | P_RESET_DEFAULT, 902).TabSizeVariable(0)
        .Default(0.0f).Range(-inf, inf)
        .Param(tp_offset, L"offset", TYPE_ANGLE, P_ANIMATABLE | P_RESET_DEFAULT, 154).Default(0.0f).Range(-inf, inf)
        .Param(tp_weight, L"weight", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 110).Default(1.0f)
        .Range(-inf, inf)
        .Param(tp_selpose, L"selpose", TYPE_INDEX, P_RESET_DEFAULT).Default(0).Range(1.0f, inf);
    return b;
}

FPInterfaceBuilder InterfaceBuilder(Interface_ID id, ClassDesc2* cd)
{
    FPInterfaceBuilder b(id, L"interface", 0, cd, 0);
    b.Function(ITwistPoses::kAddPose, L"AddPose", TYPE_bool)
        .Function(ITwistPoses::kSetPose, L"SetPose", TYPE_bool).Param(L"index", TYPE_INDEX)
        .Function(ITwistPoses::kDeletePose, L"DeletePose", TYPE_bool).Param(L"index", TYPE_INDEX);
    return b;
}

void SetDialogFactory(DialogFactory factory) { Factory() = factory; }
DialogFactory GetDialogFactory() { return Factory(); }

void EditTrackParams(ITwistPoses* controller, ReferenceTarget* owner, IParamBlock2* pb, bool locked,
                     DialogLink*& dlg, HWND parent, const MCHAR* title)
{
    if (!pb || locked)
        return;
    // dlg is the controller's own link, passed by reference, so a controller has one dialog at
    // most; asking again shows the one that is open.
    if (dlg) {
        dlg->ShowDlg();
        return;
    }
    DialogFactory factory = Factory();
    if (!factory)
        return;
    dlg = factory(controller, owner, pb, parent, title);
    if (dlg) {
        dlg->UpdateWidgets();
        dlg->ShowDlg();
    }
}

RefResult NotifyRefChanged(IParamBlock2* pb, DialogLink*& dlg, RefTargetHandle hTarget, PartID partID,
                           RefMessage message)
{
    if (!pb || hTarget != pb)
        return REF_SUCCEED;
    switch (message) {
    case REFMSG_CHANGE:
        if (dlg) {
            const ParamID id = pb->LastNotifyParamID();
            dlg->UpdateParam(id);
            // These parameters decide the pose list, the twist shown and which widgets are
            // enabled, which UpdateParam for a single parameter does not cover.
            if (id == tp_use_parent || id == tp_poses || id == tp_twists || id == tp_selpose)
                dlg->UpdateWidgets();
        }
        return REF_SUCCEED;
    case REFMSG_REF_DELETED:
        // A dialog that closes by itself sends its own ClosingPartID, so the link is dropped only
        // for that dialog; a notice with another partID leaves it alone.
        if ((dlg && partID == dlg->ClosingPartID()) || (!dlg && partID == 0)) {
            dlg = nullptr;
            return REF_STOP;
        }
        return REF_SUCCEED;
    default:
        return REF_SUCCEED;
    }
}

void CloseDialog(DialogLink*& dlg)
{
    if (!dlg)
        return;
    // The link is cleared before the dialog closes, so notices sent during the close find no
    // dialog and do not come back to one half closed.
    DialogLink* d = dlg;
    dlg = nullptr;
    d->CloseDlg();
}

IOResult SaveLock(ISave* isave, bool locked) { return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, locked); }

IOResult LoadLock(ILoad* iload, bool& locked)
{
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, locked);
}

}  // namespace Veltrik::TwistPoses

using namespace Veltrik::TwistPoses;

// ---------------------------------------------------------------- the script interface
FPStatus ITwistPoses::_dispatch_fn(FunctionID fid, TimeValue, FPValue& result, FPParams* p)
{
    bool ok = false;
    switch (fid) {
    case kAddPose:
        ok = AddPose();
        break;
    case kSetPose:
        ok = SetPose(p->GetInt(0));
        break;
    case kDeletePose:
        ok = DeletePose(p->GetInt(0));
        break;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
    // A refused edit, such as a bad index, is reported as false in the result; the status only
    // says whether the function number was known.
    result.Load(TYPE_bool, ok);
    return FPS_OK;
}

namespace {

class TwistPosesFloatClassDesc : public Veltrik::RegistryClassDesc {
public:
    TwistPosesFloatClassDesc() : RegistryClassDesc(54) {}
    Animatable* Create(BOOL loading) override { return new TwistPosesFloat(loading); }
};

// target_node and local_reference_node take no node while the controller's node is out of the scene
// (Veltrik::HolderValidator): the controller would come back naming a node that an undo took out of the scene.
// Clearing either is taken at any time.
Veltrik::HolderValidator& FloatValidator()
{
    // The loop test is handed to the outer validator by address, so it is static as well and is
    // built first.
    static NodeValidator loops;
    static Veltrik::HolderValidator validator(L"the controller's node", &loops,
                                              Veltrik::HolderValidator::Clearing::Taken);
    return validator;
}

ParamBlockDesc2& FloatBlockDesc()
{
    static ParamBlockDesc2 desc(BlockBuilder(GetTwistPosesFloatDesc(), &FloatValidator()));
    return desc;
}

FPInterfaceDesc& FloatInterfaceDesc()
{
    static FPInterfaceDesc desc(InterfaceBuilder(ITWISTPOSESFLOAT_INTERFACE_ID, GetTwistPosesFloatDesc()));
    return desc;
}

// Builds the descriptors during static initialisation; the constructor asks for them again, which
// is harmless because they are function-local statics.
struct RegisterDescriptors {
    RegisterDescriptors()
    {
        FloatBlockDesc();
        FloatInterfaceDesc();
    }
} registerDescriptors;

}  // namespace

ClassDesc2* GetTwistPosesFloatDesc()
{
    static TwistPosesFloatClassDesc desc;
    return &desc;
}

FPInterfaceDesc* ITwistPosesFloat::GetDesc() { return &FloatInterfaceDesc(); }

WStr Veltrik::TwistPoses::BlockSubAnimName()
{
    const MCHAR* s = GetString(42);
    return s ? WStr(s) : WStr();
}

// ---------------------------------------------------------------- the float controller
TwistPosesFloat::TwistPosesFloat(BOOL loading)
{
    FloatBlockDesc();
    FloatInterfaceDesc();
    if (loading)
        return;
    // Creating the block is part of creating the controller and must not add undo records.
    OrvaneSDK::HoldSuspend noUndo;
    GetTwistPosesFloatDesc()->MakeAutoParamBlocks(this);
}

void TwistPosesFloat::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(904);
    s = name ? name : L"Twist Poses Float";
}

float TwistPosesFloat::Evaluate(TimeValue t, Interval& valid)
{
    const Veltrik::TwistPoses::PoseReads& reads = Reads();
    int axis = reads.Axis(pblock, t);
    if (axis < 0 || axis > 2)
        axis = 0;  // outside the range (a damaged block): X
    const Matrix3 R = reads.TargetTM(pblock, t, valid);
    const PoseBlend blend = reads.Blend(pblock, R, axis);
    // Without poses, or with an up direction along the axis, there is no frame to measure in: no twist.
    Matrix3 frame;
    // R and the stored poses have to be in the same space for this to mean anything; both come
    // from TargetTMOf with the current local_world.
    const float theta = BuildPoseFrame(R, blend.up, axis, frame) ? MeasureTwist(R, frame, axis) : 0.0f;
    // The starting values stand if a read leaves them untouched: no offset and full weight. Both
    // reads take valid, so their animation limits how long the result holds.
    float offset = 0.0f, weight = 1.0f;
    reads.Offset(pblock, t, offset, valid);
    reads.Weight(pblock, t, weight, valid);
    // The weight scales the measured and the blended twist but not the offset. With 20 and 10
    // degrees, a weight of 0.5 and an offset of 5, the result is 30 * 0.5 + 5 = 20 degrees; the
    // sum is in radians.
    return (theta + blend.twist) * weight + offset;
}

void TwistPosesFloat::GetValueLocalTime(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    const float value = Evaluate(t, valid);
    float& out = *static_cast<float*>(val);
    // A relative call adds to the float already in val; any other method overwrites it.
    if (method == CTRL_RELATIVE)
        out += value;
    else
        out = value;
}

void TwistPosesFloat::Extrapolate(Interval, TimeValue t, void* val, Interval& valid, int)
{
    // The value is computed for whatever time is asked, so there is no key range to extend and the
    // interval and the type of extrapolation are ignored.
    GetValueLocalTime(t, val, valid, CTRL_ABSOLUTE);
}

void TwistPosesFloat::ApplyValue(void* val, void* delta)
{
    *static_cast<float*>(val) += *static_cast<float*>(delta);
}

void TwistPosesFloat::MultiplyValue(void* val, float m) { *static_cast<float*>(val) *= m; }
