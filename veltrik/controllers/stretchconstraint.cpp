/*
 * Evaluates a transform that aims and stretches a node toward an end node, and wires it to the
 * parameter block, the script interface and the rollup. GetValue stores the parent matrix in
 * cachedParent and hands over to ComputeTM, which builds the frame, places it, aims it and, when
 * stretching, leaves the measured distance in currentLength. MeasureRestLength relies on those two
 * members: it runs an evaluation from cachedParent and writes currentLength into the length
 * parameter, from which later evaluations take their ratio. That measuring is reached from a pick
 * through the accessor, and from the button or a script through ResetLength. Controller and rollup
 * point at each other, so whichever is destroyed first clears the other's pointer.
 */
#include "controllers/stretchconstraint.h"

#include "controllers/aimconstraint.h"
#include "controllers/constraintcommon.h"
#include "holdervalidator.h"
#include "maths.h"
#include "qtutils.h"
#include "registry.h"
#include "stringtable.h"

#include "ui_StretchConstraintRollout.h"

#include <orvane/box3.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/viewport.h>

#include <QCoreApplication>
#include <QStringList>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// Save and Load have to agree on this chunk id; changing it would leave the lock byte of existing
// scene files unread.
constexpr USHORT kLockChunk = 0x0000;
// A scale factor that leaves the floats is held at their edge: an overflow at the largest float, an underflow (to 0
// or below the normal floats) at the smallest normal float, whose reciprocal is still a float. Every factor the
// floats hold stays as computed.
constexpr float kMinFactor = std::numeric_limits<float>::min();
constexpr float kMaxFactor = std::numeric_limits<float>::max();

// ---------------------------------------------------------------- the descriptor
class StretchConstraintClassDesc : public Veltrik::RegistryClassDesc {
public:
    StretchConstraintClassDesc() : RegistryClassDesc(3) {}
    Animatable* Create(BOOL loading) override { return new StretchConstraint(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID, MSTR& rollupTitle, int&,
                            int&) override
    {
        // Only a StretchConstraint and its block 0 get a widget; any other pairing returns null.
        auto* c = dynamic_cast<StretchConstraint*>(&owner);
        if (!c || paramBlock.ID() != 0)
            return nullptr;
        auto* w = new StretchConstraintRollup(c);
        // This back pointer lets the controller refresh the rollup and detach it on destruction.
        // The rollup's destructor clears it again.
        c->rollup = w;
        w->SetParamBlock(c, &paramBlock);
        Veltrik::AimLine::SetRollupTitle(rollupTitle, "StretchConstraintRollout", "Stretch Constraint");
        return w;
    }
};

// ---------------------------------------------------------------- accessor and validator of start and end
// Picking a start or end node measures the rest length at once, recorded as the pick is: with the pick inside an
// open hold, outside undo when no hold is open (a top-level statement). Undo and redo put the length back with its
// own record, so they measure nothing.
class StretchConstraintAccessor : public PBAccessor {
public:
    void Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue t) override
    {
        if (!owner)
            return;
        if ((id == StretchConstraint::sc_start || id == StretchConstraint::sc_end) && !theHold.RestoreOrRedoing())
            if (auto* c = dynamic_cast<StretchConstraint*>(owner))
                c->MeasureRestLength();
        // This stands outside the undo test above, so the views are redrawn even when nothing is
        // measured.
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(t, REDRAW_NORMAL);
    }
};

StretchConstraintAccessor& TheAccessor()
{
    static StretchConstraintAccessor accessor;
    return accessor;
}

class StretchConstraintValidator : public PBValidator {
public:
    // Without an owner there is nothing to test the dependency against, so this form accepts no
    // value.
    BOOL Validate(PB2Value&) override { return FALSE; }
    BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int) override
    {
        if (id != StretchConstraint::sc_start && id != StretchConstraint::sc_end)
            return FALSE;
        auto* node = dynamic_cast<INode*>(v.r);
        // A null reference means the parameter is being cleared, which is allowed; an object that
        // is not a node is refused.
        if (!node)
            return v.r ? FALSE : TRUE;
        // ComputeTM reads the transform of the picked node, so a node that itself depends on this
        // constraint would make the evaluation circular.
        return Veltrik::AimLine::DependsOn(node, dynamic_cast<ReferenceTarget*>(owner)) ? FALSE : TRUE;
    }
};

StretchConstraintValidator& TheValidator()
{
    static StretchConstraintValidator validator;
    return validator;
}

// start and end take no node while the constraint's node is out of the scene (Veltrik::HolderValidator):
// the constraint would come back naming a node that an undo took out of the scene meanwhile. Clearing either is
// taken at any time.
Veltrik::HolderValidator& NodeValidator()
{
    static Veltrik::HolderValidator validator(L"the constraint's node", &TheValidator(),
                                              Veltrik::HolderValidator::Clearing::Taken);
    return validator;
}

// The descriptor is a function-local static, built on the first call, which also brings the class
// descriptor, the accessor and the validators into being. This order holds whoever calls first.
ParamBlockDesc2& StretchConstraintBlockDesc()
{
    using SC = StretchConstraint;
    // The ranges of stretch and squash admit negative exponents, which reverse the effect: at
    // twice the rest length a stretch of -1 gives a factor of 0.5. The choices 0 to 3 of align and
    // inherit_scale are the values of StretchConstraint::Source, so both default to the start
    // node.
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetStretchConstraintDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(0)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Param(SC::sc_start, L"start", TYPE_INODE, 0, 165)
            .Accessor(&TheAccessor()).Validator(&NodeValidator())
            .Param(SC::sc_use_start, L"use_start", TYPE_BOOL, P_RESET_DEFAULT, 493).Default(TRUE)
            .Param(SC::sc_end, L"end", TYPE_INODE, 0, 167)
            .Accessor(&TheAccessor()).Validator(&NodeValidator())
            .Param(SC::sc_use_end, L"use_end", TYPE_BOOL, P_RESET_DEFAULT, 492).Default(TRUE)
            .Param(SC::sc_aim_axis, L"aim_axis", TYPE_INT, P_RESET_DEFAULT, 50).Default(0).Range(0, 2)
            .Param(SC::sc_aim_axis_flip, L"aim_axis_flip", TYPE_BOOL, P_RESET_DEFAULT, 51).Default(FALSE)
            .Param(SC::sc_align_axis, L"align_axis", TYPE_INT, P_RESET_DEFAULT, 52).Default(0).Range(0, 2)
            .Param(SC::sc_align_axis_flip, L"align_axis_flip", TYPE_BOOL, P_RESET_DEFAULT, 53).Default(FALSE)
            .Param(SC::sc_align, L"align", TYPE_INT, P_RESET_DEFAULT, 170).Default(2).Range(0, 3)
            .Param(SC::sc_inherit_scale, L"inherit_scale", TYPE_INT, P_RESET_DEFAULT, 171).Default(2).Range(0, 3)
            .Param(SC::sc_stretch_scale_active, L"stretch_scale_active", TYPE_BOOL, P_RESET_DEFAULT, 169)
            .Default(TRUE)
            .Param(SC::sc_stretch, L"stretch", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 155)
            .Default(1.0f).Range(-1000000.0f, 1000000.0f)
            .Param(SC::sc_squash, L"squash", TYPE_PCNT_FRAC, P_ANIMATABLE | P_RESET_DEFAULT, 102)
            .Default(1.0f).Range(-1000000.0f, 1000000.0f)
            .Param(SC::sc_length, L"length", TYPE_WORLD, P_ANIMATABLE | P_RESET_DEFAULT, 164)
            .Default(20.0f).Range(0.0f, 1000000.0f)
            .Param(SC::sc_viewline_length, L"viewline_length", TYPE_FLOAT, P_RESET_DEFAULT, 441)
            .Default(100.0f).Range(0.0f, 1.0e30f)
            .Param(SC::sc_viewline_length_abs, L"viewline_length_abs", TYPE_BOOL, P_RESET_DEFAULT, 53)
            .Default(TRUE));
    return desc;
}

FPInterfaceDesc& StretchConstraintInterfaceDesc()
{
    // ResetLength is published with no result and no arguments, which is why _dispatch_fn leaves
    // its value and parameter arguments untouched.
    static FPInterfaceDesc desc(FPInterfaceBuilder(ISTRETCHCONSTRAINT_INTERFACE_ID, L"StretchConstraint", 0,
                                                   GetStretchConstraintDesc(), 0)
                                    .Function(IStretchConstraint::kResetLength, L"ResetLength", TYPE_VOID));
    return desc;
}

// The file-scope object below runs this constructor during static initialisation, so both
// descriptors exist without waiting for a first constraint to be created.
struct RegisterDescriptors {
    RegisterDescriptors()
    {
        StretchConstraintBlockDesc();
        StretchConstraintInterfaceDesc();
    }
} registerDescriptors;

// NaN is tested first because it fails both comparisons below and would be returned as it is; it
// becomes the neutral factor 1. Infinity ends at kMaxFactor, while 0 ends at kMinFactor, so the
// scaled matrix does not collapse along an axis.
float BoundedFactor(float f)
{
    if (std::isnan(f))
        return 1.0f;
    if (f < kMinFactor)
        return kMinFactor;
    if (f > kMaxFactor)
        return kMaxFactor;
    return f;
}

}  // namespace

ClassDesc2* GetStretchConstraintDesc()
{
    static StretchConstraintClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- IStretchConstraint
FPInterfaceDesc* IStretchConstraint::GetDesc() { return &StretchConstraintInterfaceDesc(); }

FPStatus IStretchConstraint::_dispatch_fn(FunctionID fid, TimeValue, FPValue&, FPParams*)
{
    // Any id other than the single published function is reported as unknown, without touching the
    // constraint.
    if (fid != kResetLength)
        return FPS_NO_SUCH_FUNCTION;
    ResetLength();
    return FPS_OK;
}

// ---------------------------------------------------------------- construction
StretchConstraint::StretchConstraint(BOOL loading)
{
    // Repeating these calls costs nothing once the statics exist, and it covers a constraint
    // constructed before registerDescriptors has run. MakeAutoParamBlocks below needs the block
    // descriptor.
    StretchConstraintBlockDesc();
    StretchConstraintInterfaceDesc();
    if (loading)
        return;
    // Holding is suspended until the constructor returns, so creating the default block leaves no
    // undo record of its own.
    OrvaneSDK::HoldSuspend noUndo;
    GetStretchConstraintDesc()->MakeAutoParamBlocks(this);
}

StretchConstraint::~StretchConstraint()
{
    // The rollup may outlive the controller; without this its destructor and its refreshes would
    // follow a dangling owner pointer.
    if (rollup)
        rollup->DetachOwner();
    // References are dropped here, while the GetReference and SetReference of this class are still
    // in force; in a base class destructor these overrides could no longer be reached.
    DeleteAllRefsFromMe();
}

void StretchConstraint::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(104);
    s = name ? name : L"Stretch Constraint";
}

BaseInterface* StretchConstraint::GetInterface(Interface_ID id)
{
    // The cast selects the IStretchConstraint base explicitly, as the class has several bases. The
    // mixin and then Control are asked only for other ids.
    if (id == ISTRETCHCONSTRAINT_INTERFACE_ID)
        return static_cast<IStretchConstraint*>(this);
    if (BaseInterface* mixin = IStretchConstraint::FPMixinInterface::GetInterface(id))
        return mixin;
    return Control::GetInterface(id);
}

void* StretchConstraint::GetInterface(ULONG id)
{
    // The result travels as void*, so the pointer must be converted to the ILockedTrackImp base
    // first. With several bases that address can differ from this, and the caller casts back
    // without any adjustment.
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    return Control::GetInterface(id);
}

Animatable* StretchConstraint::SubAnim(int) { return pblock; }

WStr StretchConstraint::SubAnimName(int)
{
    const MCHAR* s = GetString(42);
    return s ? WStr(s) : WStr(L"Parameters");
}

IParamBlock2* StretchConstraint::GetParamBlockByID(BlockID id)
{
    return pblock && pblock->ID() == id ? pblock : nullptr;
}

RefTargetHandle StretchConstraint::GetReference(int) { return pblock; }

// The index is ignored because there is one reference. An object that is not a parameter block is
// stored as null, which the other methods take to mean there is no block.
void StretchConstraint::SetReference(int, RefTargetHandle rtarg) { pblock = dynamic_cast<IParamBlock2*>(rtarg); }

// ---------------------------------------------------------------- files
IOResult StretchConstraint::Save(ISave* isave)
{
    return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked);
}

IOResult StretchConstraint::Load(ILoad* iload)
{
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked);
}

RefTargetHandle StretchConstraint::Clone(RemapDir& remap)
{
    // Passing TRUE skips the automatic parameter block, so reference 0 is free for the cloned one.
    // cachedParent and currentLength are not carried over here; they keep their initial values
    // until the clone is evaluated.
    auto* c = new StretchConstraint(TRUE);
    c->ReplaceReference(0, remap.CloneRef(pblock));
    BaseClone(this, c, remap);
    return c;
}

// Nothing is taken from the other controller; dependents are only told to evaluate again.
void StretchConstraint::Copy(Control*) { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }

// ---------------------------------------------------------------- evaluation
void StretchConstraint::StretchFactors(float len, float rest, float stretch, float squash, float& along,
                                       float& across)
{
    // The negated tests also catch NaN.
    if (!(rest >= kMinLength))
        rest = kMinLength;
    // Both lengths are raised before either division, so neither ratio can divide by zero. With
    // len 0 and rest 20, len becomes 0.001 and the ratios are 0.00005 and 20000.
    if (!(len >= kMinLength))
        len = kMinLength;
    // With len 40, rest 20 and both exponents 1, along is 2 and across is 0.5. A squash of 0.5
    // gives across about 0.707, which keeps the volume: 2 x 0.707 x 0.707 is about 1. An exponent
    // of 0 switches its factor off, as the power is then 1.
    along = BoundedFactor(std::pow(len / rest, stretch));
    across = BoundedFactor(std::pow(rest / len, squash));
}

// Works in stages: frame, inherited scale, position, aim, stretch. It returns early after the
// position when there is no end node in use, and after the aim when stretching is off. The
// matrices use row vectors, so a factor multiplied on the left acts in the local space of the
// frame. valid is handed to each node and animatable parameter read, so that the result expires
// with its inputs.
Matrix3 StretchConstraint::ComputeTM(TimeValue t, const Matrix3& parent, Interval& valid)
{
    if (!pblock)
        return parent;
    INode* start = pblock->GetINode(sc_start, 0);
    INode* end = pblock->GetINode(sc_end, 0);
    // A start node that is picked but switched off is treated below as if none were picked, and
    // the parent takes its place.
    const bool useStart = start && pblock->GetInt(sc_use_start, 0) != 0;
    const bool useEnd = end && pblock->GetInt(sc_use_end, 0) != 0;
    const int align = pblock->GetInt(sc_align, 0);
    const int inherit = pblock->GetInt(sc_inherit_scale, 0);

    // Each node's transform is read once, when first needed.
    bool haveStart = false, haveEnd = false;
    Matrix3 startTM, endTM;
    // The lambda dereferences start unchecked, so callers must test useStart first. Reading on
    // demand also keeps a node that plays no part in the result from affecting valid.
    auto startMatrix = [&]() -> const Matrix3& {
        if (!haveStart) {
            startTM = start->GetNodeTM(t, &valid);
            haveStart = true;
        }
        return startTM;
    };
    // The same precondition applies here: end must be known to be non-null before the call.
    auto endMatrix = [&]() -> const Matrix3& {
        if (!haveEnd) {
            endTM = end->GetNodeTM(t, &valid);
            haveEnd = true;
        }
        return endTM;
    };

    // The frame.
    Matrix3 f;
    // f begins as the identity, which serves as the World frame and also remains when End is
    // chosen without an end node.
    switch (align) {
    case kParent:
        f = parent;
        break;
    case kStart:
        f = useStart ? startMatrix() : parent;
        break;
    case kEnd:
        if (end)
            f = endMatrix();
        break;
    default:
        break;
    }

    // The inherited scale, when it comes from elsewhere than the frame.
    if (inherit != align) {
        // A scale of 1 stands for World, and for End when no end node is in use. When the two
        // sources are the same this block is skipped, as the frame already carries that scale.
        ScaleValue sv(Point3(1.0f, 1.0f, 1.0f));
        switch (inherit) {
        case kParent:
            sv = GetTMScaleValue(parent);
            break;
        case kStart:
            sv = GetTMScaleValue(useStart ? startMatrix() : parent);
            break;
        case kEnd:
            if (useEnd)
                sv = GetTMScaleValue(endMatrix());
            break;
        default:
            break;
        }
        ApplyScaleValue(sv, f);
    }

    // The position: the start node's (the parent's without one), unless the frame is the start node's own.
    if (align != kStart)
        f.SetTrans(useStart ? startMatrix().GetTrans() : parent.GetTrans());

    if (!useEnd)
        return f;

    // The aim.
    f = AlignXToAxisTM(pblock->GetInt(sc_align_axis, 0), pblock->GetInt(sc_align_axis_flip, 0)) * f;
    // The end node's position is brought into the local space of the turned frame, so d holds both
    // the aim direction and the distance. Any scale in the frame is divided out: a target 40 world
    // units away in a frame scaled by 2 gives a length of 20.
    const Point3 d = endMatrix().GetTrans() * Inverse(f);
    const int aimAxis = pblock->GetInt(sc_aim_axis, 0);
    // The first rotation accounts for the chosen axis and its flip, the second turns toward d.
    // Multiplied on the left below, they turn the node about its own origin and leave its position
    // alone.
    const Quat q = AxisAlignQuat(aimAxis, pblock->GetInt(sc_aim_axis_flip, 0)) * QuatFromDirection(d);
    f = QuatToTM(q) * f;

    // Leaving here skips the measurement too, so currentLength keeps its earlier value.
    // MeasureRestLength switches the parameter on for this reason.
    if (!pblock->GetInt(sc_stretch_scale_active, 0))
        return f;

    // The stretch along the aim axis and the squash across it.
    float stretch = 1.0f, squash = 1.0f, rest = 20.0f;
    pblock->GetValue(sc_stretch, t, stretch, valid);
    pblock->GetValue(sc_squash, t, squash, valid);
    pblock->GetValue(sc_length, t, rest, valid);
    const float len = Length(d);
    // Evaluation has this side effect on the member. The comparison is written so that NaN also
    // falls to kMinLength; StretchFactors applies the same limit to the plain len itself.
    currentLength = len >= kMinLength ? len : kMinLength;
    float along = 1.0f, across = 1.0f;
    StretchFactors(len, rest, stretch, squash, along, across);
    Point3 scale(across, across, across);
    // The axis index is checked because it subscripts the Point3; a value outside 0 to 2 falls
    // back to x. With aim axis 1, along 2 and across 0.5 the scale is (0.5, 2, 0.5).
    scale[aimAxis >= 0 && aimAxis <= 2 ? aimAxis : 0] = along;
    // Each row scaled in double and held at the largest float: a factor near the float limit on a frame with a
    // scale of its own stays a number. The identity flags are the product's.
    const DWORD flags = f.GetIdentFlags() & ScaleMatrix(scale).GetIdentFlags();
    // Rows 0 to 2 are the local axes. Row 3, the translation, is left out so that stretching does
    // not move the node.
    for (int r = 0; r < 3; ++r) {
        const Point3 row = f.GetRow(r);
        const double k = scale[r];
        f.SetRow(r, Point3(Veltrik::Constraints::FiniteFloat(k * row.x), Veltrik::Constraints::FiniteFloat(k * row.y),
                           Veltrik::Constraints::FiniteFloat(k * row.z)));
    }
    // The flags were worked out before the loop from the unscaled f, and are set only once the
    // rows they describe are in place.
    f.SetIdentFlags(flags);
    return f;
}

void StretchConstraint::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod method)
{
    if (!pblock || !val)
        return;
    // val is both input and output: in a relative call it arrives holding the parent matrix, which
    // must be copied to cachedParent before the result overwrites it.
    Matrix3& m = *static_cast<Matrix3*>(val);
    if (method == CTRL_RELATIVE)
        cachedParent = m;
    else
        cachedParent = Matrix3();
    m = ComputeTM(t, cachedParent, valid);
}

// ---------------------------------------------------------------- ResetLength
void StretchConstraint::ResetLength()
{
    if (!pblock)
        return;
    INode* start = pblock->GetINode(sc_start, 0);
    INode* end = pblock->GetINode(sc_end, 0);
    // Tested before a hold is opened, since MeasureRestLength would do nothing without both nodes
    // and an empty undo step would be left behind.
    if (!start || !end)
        return;
    // Only a hold opened here is accepted here. If one is already open, the changes join it and
    // its opener decides whether to keep them.
    const bool opened = !theHold.Holding();
    if (opened)
        theHold.Begin();
    MeasureRestLength();
    if (opened) {
        const MCHAR* text = GetString(702);
        const WStr label = text ? text : L"Stretch Constraint Change";
        theHold.Accept(label.c_str());
    }
}

// Takes the length from a real evaluation rather than from the two node positions, so it comes out
// in the same frame units that ComputeTM later compares with it. Opening a hold is left to the
// caller.
void StretchConstraint::MeasureRestLength()
{
    if (!pblock)
        return;
    INode* start = pblock->GetINode(sc_start, 0);
    INode* end = pblock->GetINode(sc_end, 0);
    if (!start || !end)
        return;
    const TimeValue t = Veltrik::CurrentUITime();

    // GetValue overwrites its matrix, so it gets a copy. Being a relative call, it stores the same
    // parent back into cachedParent.
    Matrix3 m = cachedParent;
    const bool wasActive = pblock->GetInt(sc_stretch_scale_active, t) != 0;
    // currentLength is written only by a stretching evaluation, so stretching is switched on for
    // the measurement and put back straight after it.
    if (!wasActive)
        pblock->SetValue(sc_stretch_scale_active, t, 1);
    Interval iv = FOREVER;
    GetValue(t, &m, iv, CTRL_RELATIVE);
    if (!wasActive)
        pblock->SetValue(sc_stretch_scale_active, t, 0);
    // From here on the present distance counts as unstretched: a measured 35 stored as the rest
    // length gives a ratio of 35 / 35, and both factors are 1.
    pblock->SetValue(sc_length, t, currentLength);

    // A bone driven by this constraint keeps its bone child on the end node.
    std::vector<INode*> bones;
    // Bones are collected first and moved afterwards, so that the scene changes made by SetNodeTM
    // do not happen while the dependents are being walked.
    DependentIterator it(this);
    while (ReferenceMaker* maker = it.Next()) {
        if (maker->SuperClassID() != BASENODE_CLASS_ID)
            continue;
        auto* node = dynamic_cast<INode*>(maker);
        // Qualifying nodes are bones whose transform controller is this very constraint; a node
        // that merely refers to it, such as through another controller, is passed over. Only the
        // first child is considered.
        if (node && node->GetTMController() == this && node->GetBoneNodeOnOff() && node->NumberOfChildren() > 0) {
            INode* child = node->GetChildNode(0);
            if (child && child->GetBoneNodeOnOff())
                bones.push_back(node);
        }
    }
    for (INode* node : bones) {
        INode* child = node->GetChildNode(0);
        // The child is fetched again because moving the earlier bones may have changed the
        // hierarchy since the list was made.
        if (!child)
            continue;
        // Only the translation is replaced, so the child keeps its orientation and scale. The new
        // rest length is already stored at this point, and the bone is realigned only after its
        // child has moved.
        Matrix3 ctm = child->GetNodeTM(t);
        ctm.SetTrans(end->GetNodeTM(t).GetTrans());
        child->SetNodeTM(t, ctm);
        node->RealignBoneToChild(t);
    }
}

// ---------------------------------------------------------------- the view line
int StretchConstraint::Display(TimeValue t, INode* inode, ViewExp* vpt, int)
{
    // The line belongs to the end node, so nothing is drawn while use_end is off. Returning 0 also
    // covers the case where ViewLine yields no line.
    if (!pblock || !pblock->GetInt(sc_use_end, 0))
        return 0;
    Point3 from, to;
    if (!Veltrik::AimLine::ViewLine(inode, pblock->GetINode(sc_end, 0), pblock->GetFloat(sc_viewline_length, 0),
                                    pblock->GetInt(sc_viewline_length_abs, 0) != 0, t, from, to))
        return 0;
    return Veltrik::AimLine::DrawViewLine(vpt, from, to);
}

// Uses the same conditions and ViewLine arguments as Display. The two must stay in step, or the
// line could reach outside the reported bounds.
void StretchConstraint::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box)
{
    if (!pblock || !pblock->GetInt(sc_use_end, 0))
        return;
    Point3 from, to;
    if (!Veltrik::AimLine::ViewLine(inode, pblock->GetINode(sc_end, 0), pblock->GetFloat(sc_viewline_length, 0),
                                    pblock->GetInt(sc_viewline_length_abs, 0) != 0, t, from, to))
        return;
    box += from;
    box += to;
}

// ---------------------------------------------------------------- the Motion panel
void StretchConstraint::BeginEditParams(IObjParam* newIp, ULONG flags, Animatable* prev)
{
    // A locked controller opens no rollups, so its parameters cannot be edited from the panel.
    if (!GetLocked(true))
        Veltrik::Constraints::OpenMotionRollups(GetStretchConstraintDesc(), this, ip, newIp, flags, prev);
}

void StretchConstraint::EndEditParams(IObjParam* endIp, ULONG flags, Animatable* next)
{
    // The pointer is dropped only when the helper returns true; otherwise the rollup stays known
    // to RefreshRollup and the destructor.
    if (Veltrik::Constraints::CloseMotionRollups(GetStretchConstraintDesc(), this, ip, endIp, flags, next))
        rollup = nullptr;
}

void StretchConstraint::RefreshRollup(TimeValue t)
{
    if (rollup)
        rollup->RefreshEnabled(t);
}

// ---------------------------------------------------------------- the rollup
StretchConstraintRollup::StretchConstraintRollup(StretchConstraint* o, QWidget* parent)
    : QOrvaneParamBlockWidget(parent), ui(new Ui::StretchConstraintRollout), owner(o)
{
    ui->setupUi(this);
    const char* ctx = "StretchConstraintRollout";
    // The order must match StretchConstraint::Source, as the parameters hold these positions:
    // entry 2, Start, is kStart.
    const QStringList sources{QCoreApplication::translate(ctx, "World"), QCoreApplication::translate(ctx, "Parent"),
                              QCoreApplication::translate(ctx, "Start"), QCoreApplication::translate(ctx, "End")};
    FillComboBox(ui->align, sources, 0);
    FillComboBox(ui->inherit_scale, sources, 0);
    SetupAxisButtons(ui->aim_axis, ui->aim_axis_x, ui->aim_axis_y, ui->aim_axis_z);
    SetupAxisButtons(ui->align_axis, ui->align_axis_x, ui->align_axis_y, ui->align_axis_z);
    connect(ui->btnResetLength, &QAbstractButton::clicked, this, &StretchConstraintRollup::ResetLength);
    SetupRolloutWidgets(this);
}

StretchConstraintRollup::~StretchConstraintRollup()
{
    // The comparison protects a newer rollup that may have registered with the same controller
    // before this one was destroyed.
    if (owner && owner->rollup == this)
        owner->rollup = nullptr;
    delete ui;
}

void StretchConstraintRollup::SetParamBlock(ReferenceMaker* o, IParamBlock2* pb)
{
    // An object of another type leaves owner null, and RefreshEnabled and ResetLength then do
    // nothing.
    owner = dynamic_cast<StretchConstraint*>(o);
    QOrvaneParamBlockWidget::SetParamBlock(o, pb);
    if (ui && pb) {
        AttachNodeParamContextMenu(ui->start, pb, StretchConstraint::sc_start, 0);
        AttachNodeParamContextMenu(ui->end, pb, StretchConstraint::sc_end, 0);
    }
    RefreshEnabled(Veltrik::CurrentUITime());
}

void StretchConstraintRollup::UpdateUI(TimeValue t)
{
    QOrvaneParamBlockWidget::UpdateUI(t);
    RefreshEnabled(t);
}

void StretchConstraintRollup::UpdateParameterUI(TimeValue t, ParamID paramId, int)
{
    // These three switches are the only parameters that RefreshEnabled reads, so changes to others
    // need no refresh here.
    if (paramId == StretchConstraint::sc_use_start || paramId == StretchConstraint::sc_use_end ||
        paramId == StretchConstraint::sc_stretch_scale_active)
        RefreshEnabled(t);
}

void StretchConstraintRollup::RefreshEnabled(TimeValue t)
{
    if (!owner || !owner->pblock || !ui)
        return;
    IParamBlock2* pb = owner->pblock;
    ui->start->setEnabled(pb->GetInt(StretchConstraint::sc_use_start, t) != 0);
    ui->end->setEnabled(pb->GetInt(StretchConstraint::sc_use_end, t) != 0);
    const bool active = pb->GetInt(StretchConstraint::sc_stretch_scale_active, t) != 0;
    // The widgets have different classes, so each is cast to QWidget* to give the initializer list
    // a single element type.
    for (QWidget* w : {static_cast<QWidget*>(ui->lblStretch), static_cast<QWidget*>(ui->stretch),
                       static_cast<QWidget*>(ui->lblSquash), static_cast<QWidget*>(ui->squash),
                       static_cast<QWidget*>(ui->lblLength), static_cast<QWidget*>(ui->length),
                       static_cast<QWidget*>(ui->btnResetLength)})
        w->setEnabled(active);
}

void StretchConstraintRollup::ResetLength()
{
    // owner is null once the controller has called DetachOwner, so a late click is ignored.
    if (owner)
        owner->ResetLength();
}
