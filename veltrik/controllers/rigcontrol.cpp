#include "controllers/rigcontrol.h"

#include "controllers/constraintcommon.h"
#include "controllers/rigcontrolrollups.h"
#include "controllers/rotationxyz.h"
#include "gimbalproxy.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"

#include <orvane/decomp.h>
#include <orvane/euler.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/modifier.h>
#include <orvane/node.h>
#include <orvane/stdctrl.h>
#include <orvane/viewport.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <vector>

int RigControl::canMirror = 1;
int RigControl::connectGuard = 1;
int RigControl::editedSubIndex = 0;

namespace {

using namespace Veltrik::AnimManagerServices;

constexpr USHORT kLockChunk = 0x0000;

// ---------------------------------------------------------------- the descriptor
class RigControlClassDesc : public Veltrik::RegistryClassDesc {
public:
    RigControlClassDesc() : RegistryClassDesc(44) {}
    Animatable* Create(BOOL loading) override { return new RigControl(loading); }

    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        auto* rc = dynamic_cast<RigControl*>(&owner);
        if (!rc || paramBlock.ID() != 0)
            return nullptr;
        auto title = [&rollupTitle](UINT id) {
            const MCHAR* s = GetString(id);
            rollupTitle = s ? s : L"";
        };
        switch (paramMapID) {
        case 0: {
            auto* w = new RigControlTransformRollup(rc, false);
            rc->transformRollup = w;
            title(743);
            return w;
        }
        case 1: {
            auto* w = new RigControlTransformRollup(rc, true);
            rc->offsetRollup = w;
            title(742);
            return w;
        }
        case 2: {
            auto* w = new RigControlRollup(rc);
            rc->rigRollup = w;
            w->SetParamBlock(rc, &paramBlock);
            title(740);
            return w;
        }
        default:
            return nullptr;
        }
    }
};

// ---------------------------------------------------------------- the accessor of connect_mirror_offset
// Ticking the option on one control ticks it on every control of the rig; every change redraws the views.
class RigControlAccessor : public PBAccessor {
public:
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) override
    {
        if (!owner)
            return;
        auto* rc = dynamic_cast<RigControl*>(owner);
        // Undo and redo put every control's value back by itself: no walk then.
        if (rc && id == RigControl::rc_connect_mirror_offset && RigControl::connectGuard &&
            !theHold.RestoreOrRedoing()) {
            RigControl::connectGuard = 0;
            try {
                rc->SetConnectMirrorOffsetForRig(v.i);
            } catch (...) {
                RigControl::connectGuard = 1;
                throw;
            }
            RigControl::connectGuard = 1;
        }
        if (Interface* ip = GetCOREInterface())
            ip->RedrawViews(t, REDRAW_NORMAL);
    }
};

RigControlAccessor& TheAccessor()
{
    static RigControlAccessor accessor;
    return accessor;
}

ParamBlockDesc2& RigControlBlockDesc()
{
    static ParamBlockDesc2 desc(
        PBBuilder(0, L"params", 0, GetRigControlDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT)
            .RefNo(RigControl::kRefParams)
            .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
            .Map(0, 743)
            .Map(1, 742)
            .Map(2, 740)
            .Param(RigControl::rc_figure_mode, L"figure_mode", TYPE_BOOL, P_RESET_DEFAULT).Default(FALSE)
            .Param(RigControl::rc_offset_tm, L"offsetTM", TYPE_MATRIX3, P_RESET_DEFAULT, 741)
            .Param(RigControl::rc_independent_offset, L"independent_offset", TYPE_BOOL, P_RESET_DEFAULT, 744)
            .Default(TRUE)
            .Param(RigControl::rc_straight_scale, L"straight_scale", TYPE_BOOL, P_RESET_DEFAULT, 752).Default(FALSE)
            .Param(RigControl::rc_connect_mirror_offset, L"connect_mirror_offset", TYPE_BOOL, P_RESET_DEFAULT, 755)
            .Default(TRUE)
            .Accessor(&TheAccessor()));
    return desc;
}

FPInterfaceDesc& RigControlInterfaceDesc()
{
    static FPInterfaceDesc desc(
        FPInterfaceBuilder(IRIGCONTROL_INTERFACE_ID, L"interface", 0, GetRigControlDesc(), FP_MIXIN)
            .Property(L"offset_pos", IRigControl::kGetOffsetPos, IRigControl::kSetOffsetPos, TYPE_POINT3_BV)
            .Property(L"offset_rot", IRigControl::kGetOffsetRot, IRigControl::kSetOffsetRot, TYPE_QUAT_BV)
            .Property(L"offset_scale", IRigControl::kGetOffsetScale, IRigControl::kSetOffsetScale, TYPE_POINT3_BV)
            .Property(L"offset_tm", IRigControl::kGetOffsetTM, IRigControl::kSetOffsetTM, TYPE_MATRIX3_BV)
            .Property(L"figure_mode", IRigControl::kGetFigureMode, IRigControl::kSetFigureMode, TYPE_BOOL));
    return desc;
}

// The descriptors are registered with the class descriptor when the library loads, so that scripts and the
// automatic rollups find them before the first controller is made.
struct RegisterDescriptors {
    RegisterDescriptors()
    {
        RigControlBlockDesc();
        RigControlInterfaceDesc();
    }
} registerDescriptors;

TimeValue CurrentTime()
{
    Interface* ip = GetCOREInterface();
    return ip ? ip->GetTime() : 0;
}

// The controller of a sub-controller choice (0 position, 1 rotation, 2 scale).
Control* SubOfIndex(RigControl* rc, int index)
{
    switch (index) {
    case 0:
        return rc->position;
    case 1:
        return rc->rotation;
    case 2:
        return rc->scale;
    default:
        return nullptr;
    }
}

// A new RotationXYZ; the host's Euler XYZ while that class is not there.
Control* NewEulerRotation()
{
    if (ClassDesc2* cd = GetRotationXYZDesc())
        if (Animatable* a = cd->Create(FALSE)) {
            if (auto* c = dynamic_cast<Control*>(a); c && c->SuperClassID() == CTRL_ROTATION_CLASS_ID)
                return c;
            a->DeleteThis();
        }
    return NewDefaultRotationController();
}

// Every node of the tree from root, parents before children.
template <class Fn>
void ForEachNodeDepthFirst(INode* root, Fn&& fn)
{
    std::vector<INode*> stack{root};
    while (!stack.empty()) {
        INode* n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        fn(n);
        for (int i = n->NumberOfChildren() - 1; i >= 0; --i)
            stack.push_back(n->GetChildNode(i));
    }
}

bool IsAxis(int a) { return a >= 0 && a <= 2; }

// tags of at least two characters beginning with "r_", case aside.
bool IsRightSideTag(const MCHAR* tags)
{
    return tags && tags[0] && tags[1] && std::towlower(static_cast<wint_t>(tags[0])) == L'r' && tags[1] == L'_';
}

bool FiniteQuat(const Quat& q)
{
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

Point3 NormalizedOr(const Point3& p, const Point3& fallback)
{
    const float len = p.Length();
    return len > 1e-12f ? p / len : fallback;
}

}  // namespace

ClassDesc2* GetRigControlDesc()
{
    static RigControlClassDesc desc;
    return &desc;
}

// ---------------------------------------------------------------- finding rig controls and their nodes
RigControl* FindRigControl(Control* c)
{
    // Nested transform controllers go only as deep as a rig builds them; the bound keeps a damaged nesting from
    // looping.
    for (int depth = 0; c && depth < 256; ++depth) {
        if (c->SuperClassID() == CTRL_MATRIX3_CLASS_ID && c->ClassID() == RIGCONTROL_CLASS_ID)
            return dynamic_cast<RigControl*>(c);
        Control* next = nullptr;
        for (int i = 0; i < c->NumSubs() && !next; ++i) {
            Animatable* s = c->SubAnim(i);
            if (s && s->SuperClassID() == CTRL_MATRIX3_CLASS_ID)
                next = dynamic_cast<Control*>(s);
        }
        c = next;
    }
    return nullptr;
}

RigControl* FindRigControlOfNode(INode* node) { return node ? FindRigControl(node->GetTMController()) : nullptr; }

namespace Veltrik {

INode* FindNodeOfTMControllerLocal(Control* c)
{
    std::vector<Control*> todo{c};
    std::vector<Control*> seen;
    while (!todo.empty()) {
        Control* cur = todo.front();
        todo.erase(todo.begin());
        if (!cur || std::find(seen.begin(), seen.end(), cur) != seen.end())
            continue;
        seen.push_back(cur);
        DependentIterator it(cur);
        while (ReferenceMaker* m = it.Next()) {
            if (m->SuperClassID() == BASENODE_CLASS_ID) {
                auto* node = dynamic_cast<INode*>(m);
                if (node && node->GetTMController() == cur)
                    return node;
            } else if (m->SuperClassID() == CTRL_MATRIX3_CLASS_ID) {
                todo.push_back(dynamic_cast<Control*>(m));
            }
        }
    }
    return nullptr;
}

}  // namespace Veltrik

// ---------------------------------------------------------------- construction
RigControl::RigControl(BOOL loading)
{
    RigControlBlockDesc();
    if (loading)
        return;
    OrvaneSDK::HoldSuspend noUndo;
    GetRigControlDesc()->MakeAutoParamBlocks(this);
    ReplaceReference(kRefPosition, NewDefaultPositionController());
    ReplaceReference(kRefRotation, NewEulerRotation());
    ReplaceReference(kRefScale, NewDefaultScaleController());
}

RigControl::~RigControl()
{
    if (ip)
        ip->UnRegisterTimeChangeCallback(this);
    if (transformRollup)
        transformRollup->DetachOwner();
    if (offsetRollup)
        offsetRollup->DetachOwner();
    if (rigRollup)
        rigRollup->DetachOwner();
    DeleteAllRefsFromMe();
}

void RigControl::GetClassName(WStr& s)
{
    const MCHAR* name = GetString(739);
    s = name ? name : L"Rig Transform";
}

BaseInterface* RigControl::GetInterface(Interface_ID id)
{
    if (id == IRIGCONTROL_INTERFACE_ID)
        return static_cast<IRigControl*>(this);
    if (BaseInterface* mixin = IRigControl::FPMixinInterface::GetInterface(id))
        return mixin;
    return Control::GetInterface(id);
}

void* RigControl::GetInterface(ULONG id)
{
    if (id == I_LOCKED)
        return static_cast<ILockedTrackImp*>(this);
    if (id == I_KEYRUN)
        return static_cast<IKeyRun*>(this);
    return Control::GetInterface(id);
}

// ---------------------------------------------------------------- references and sub-animatables
Animatable* RigControl::SubAnim(int i) { return GetReference(i); }

WStr RigControl::SubAnimName(int i)
{
    static const UINT ids[kNumRefs] = {42, 250, 430, 277};
    if (i < 0 || i >= kNumRefs)
        return WStr();
    const MCHAR* s = GetString(ids[i]);
    return s ? WStr(s) : WStr();
}

RefTargetHandle RigControl::GetReference(int i)
{
    switch (i) {
    case kRefParams:
        return pblock;
    case kRefPosition:
        return position;
    case kRefRotation:
        return rotation;
    case kRefScale:
        return scale;
    default:
        return nullptr;
    }
}

void RigControl::SetReference(int i, RefTargetHandle rtarg)
{
    // What the sub-controllers answered is theirs alone.
    reads.subsKept = false;
    keptCover.stamp = 0;
    switch (i) {
    case kRefParams:
        pblock = dynamic_cast<IParamBlock2*>(rtarg);
        break;
    case kRefPosition:
        position = dynamic_cast<Control*>(rtarg);
        break;
    case kRefRotation:
        rotation = dynamic_cast<Control*>(rtarg);
        break;
    case kRefScale:
        scale = dynamic_cast<Control*>(rtarg);
        break;
    default:
        break;
    }
}

IParamBlock2* RigControl::GetParamBlockByID(BlockID id) { return pblock && pblock->ID() == id ? pblock : nullptr; }

BOOL RigControl::AssignController(Animatable* control, int subAnim)
{
    // Only the three sub-controllers are assignable, each with a controller of its kind: a controller of another
    // kind would be evaluated with the wrong value type.
    static const SClass_ID kinds[3] = {CTRL_POSITION_CLASS_ID, CTRL_ROTATION_CLASS_ID, CTRL_SCALE_CLASS_ID};
    if (subAnim < kRefPosition || subAnim > kRefScale)
        return FALSE;
    auto* c = dynamic_cast<Control*>(control);
    if (control && (!c || c->SuperClassID() != kinds[subAnim - 1]))
        return FALSE;
    Control* old = static_cast<Control*>(GetReference(subAnim));
    if (ReplaceReference(subAnim, c, TRUE) != REF_SUCCEED)
        return FALSE;
    if (ip && old && old == LiveEditedSub() && old != c) {
        // The rollups shown below this controller's belong to the controller that went.
        old->EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
        SetEditedSub(nullptr);
        if (c && subAnim - 1 == editedSubIndex) {
            c->BeginEditParams(ip, editFlags, nullptr);
            SetEditedSub(c);
        }
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    return TRUE;
}

IOResult RigControl::Save(ISave* isave)
{
    return Veltrik::Constraints::SaveLockByte(isave, kLockChunk, mLocked);
}

IOResult RigControl::Load(ILoad* iload)
{
    return Veltrik::Constraints::LoadLockByteOnly(iload, kLockChunk, mLocked);
}

RefResult RigControl::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message, BOOL)
{
    if (message != REFMSG_CHANGE)
        return REF_SUCCEED;
    if (hTarget && hTarget == pblock) {
        if (pblock->LastNotifyParamID() == rc_offset_tm)
            RefreshOffsetRollup();
        else
            RefreshRollups();
    } else {
        RefreshTransformRollup();
    }
    return REF_SUCCEED;
}

RefTargetHandle RigControl::Clone(RemapDir& remap)
{
    // A controller made for loading has no block or sub-controllers of its own to release first.
    auto* c = new RigControl(TRUE);
    for (int i = 0; i < kNumRefs; ++i)
        c->ReplaceReference(i, remap.CloneRef(GetReference(i)));
    BaseClone(this, c, remap);
    return c;
}

// ---------------------------------------------------------------- parameters
bool RigControl::ReadBool(ParamID id) { return pblock && pblock->GetInt(id, 0) != 0; }

Matrix3 RigControl::ReadOffset(TimeValue t) { return pblock ? pblock->GetMatrix3(rc_offset_tm, t) : Matrix3(); }

const RigControl::OffsetParts& RigControl::SplitOffset(const Matrix3& off)
{
    float rows[12];
    TMRowsToFloats(off, rows);
    OffsetParts& k = offsetParts;
    if (!k.known || std::memcmp(k.rows, rows, sizeof rows) != 0) {
        Quat rot;
        ScaleValue scale;
        DecomposeTMFast(off, k.pos, rot, scale);
        k.rotTM = QuatToTM(rot);
        k.scaleTM = ScaleValueToTM(scale);
        std::memcpy(k.rows, rows, sizeof rows);
        k.known = true;
    }
    return k;
}

// ---------------------------------------------------------------- IRigControl
FPInterfaceDesc* IRigControl::GetDesc() { return &RigControlInterfaceDesc(); }

FPStatus IRigControl::_dispatch_fn(FunctionID fid, TimeValue t, FPValue& result, FPParams* p)
{
    switch (fid) {
    case kGetOffsetPos:
        result.Load(TYPE_POINT3_BV, GetOffsetPos());
        break;
    case kSetOffsetPos:
        SetOffsetPos(p->GetPoint3(0));
        break;
    case kGetOffsetRot:
        result.Load(TYPE_QUAT_BV, GetOffsetRot());
        break;
    case kSetOffsetRot:
        SetOffsetRot(p->GetQuat(0));
        break;
    case kGetOffsetScale:
        result.Load(TYPE_POINT3_BV, GetOffsetScale());
        break;
    case kSetOffsetScale:
        SetOffsetScale(p->GetPoint3(0));
        break;
    case kGetOffsetTM:
        result.Load(TYPE_MATRIX3_BV, GetOffsetTM());
        break;
    case kSetOffsetTM:
        SetOffsetTM(p->GetMatrix3(0));
        break;
    case kGetFigureMode:
        result.Load(TYPE_BOOL, static_cast<int>(GetFigureMode()));
        break;
    case kSetFigureMode:
        SetFigureMode(p->GetBool(0) ? TRUE : FALSE);
        break;
    default:
        return FPS_NO_SUCH_FUNCTION;
    }
    return FPS_OK;
}

Point3 RigControl::GetOffsetPos() { return pblock ? ReadOffset(0).GetTrans() : Point3(0.0f, 0.0f, 0.0f); }

void RigControl::SetOffsetPos(Point3 p)
{
    if (!pblock)
        return;
    Matrix3 tm = ReadOffset(0);
    tm.SetTrans(p);
    SetOffsetTM(tm);
}

Quat RigControl::GetOffsetRot() { return pblock ? OrthoMatrixToQuat(ReadOffset(0)) : Quat(0.0f, 0.0f, 0.0f, 1.0f); }

void RigControl::SetOffsetRot(Quat q)
{
    if (!pblock)
        return;
    Matrix3 tm = ReadOffset(0);
    SetTMRotation(q, tm);
    SetOffsetTM(tm);
}

Point3 RigControl::GetOffsetScale()
{
    return pblock ? GetTMScaleValue(ReadOffset(0)).s : Point3(0.0f, 0.0f, 0.0f);
}

void RigControl::SetOffsetScale(Point3 s)
{
    if (!pblock)
        return;
    Matrix3 tm = ReadOffset(0);
    tm.Orthogonalize();
    tm.PreScale(s, FALSE);
    SetOffsetTM(tm);
}

Matrix3 RigControl::GetOffsetTM() { return ReadOffset(0); }

void RigControl::SetOffsetTM(Matrix3 tm) { StoreOffsetTM(tm, false); }

BOOL RigControl::GetFigureMode() { return ReadBool(rc_figure_mode) ? TRUE : FALSE; }

void RigControl::SetFigureMode(BOOL on) { SetFigureModeForRig(on ? 1 : 0); }

// ---------------------------------------------------------------- rig-wide switches
void RigControl::WalkRig(ParamID id, int value)
{
    INode* node = Veltrik::FindNodeOfTMControllerLocal(this);
    if (!node)
        return;
    INode* root = GetRigRoot(node);
    ForEachNodeDepthFirst(root ? root : node, [id, value](INode* n) {
        RigControl* rc = FindRigControl(n->GetTMController());
        if (rc && rc->pblock)
            rc->pblock->SetValue(id, 0, value);
    });
}

void RigControl::SetFigureModeForRig(int on)
{
    const int value = on ? 1 : 0;
    WalkRig(rc_figure_mode, value);
    if (pblock && pblock->GetInt(rc_figure_mode, 0) != value)
        pblock->SetValue(rc_figure_mode, 0, value);
}

void RigControl::SetConnectMirrorOffsetForRig(int on) { WalkRig(rc_connect_mirror_offset, on ? 1 : 0); }

// ---------------------------------------------------------------- mirroring
bool RigControl::GetMirrorAxes(TimeValue t, int& posAxis, int& rotAxis)
{
    posAxis = rotAxis = -1;
    if (!canMirror)
        return false;
    Interface* core = GetCOREInterface();
    if (!core || core->GetRefCoordSys() != COORDS_LOCAL)
        return false;
    INode* node = Veltrik::FindNodeOfTMControllerLocal(this);
    if (!node || !node->Selected())
        return false;
    IParamBlock2* mp = GetAnimationManagerParams(GetAnimationManagerMod(node));
    if (!mp)
        return false;
    INode* mirror = mp->GetINode(kAMMirrorNode, t);
    if (!mirror || !mirror->Selected())
        return false;
    if (!IsRightSideTag(mp->GetStr(kAMTags, t)))
        return false;
    if (mp->GetInt(kAMUseMirrorPos, t))
        posAxis = mp->GetInt(kAMMirrorPosAxis, t);
    if (mp->GetInt(kAMUseMirrorRot, t))
        rotAxis = mp->GetInt(kAMMirrorRotAxis, t);
    return true;
}

void RigControl::StoreOffsetTM(const Matrix3& tm, bool interactive)
{
    if (!pblock)
        return;
    if (ReadBool(rc_connect_mirror_offset)) {
        INode* node = Veltrik::FindNodeOfTMControllerLocal(this);
        IParamBlock2* mp = node ? GetAnimationManagerParams(GetAnimationManagerMod(node)) : nullptr;
        const bool usePos = mp && mp->GetInt(kAMUseMirrorPos, 0) != 0;
        const bool useRot = mp && mp->GetInt(kAMUseMirrorRot, 0) != 0;
        if (usePos || useRot) {
            Matrix3 delta = tm * Inverse(ReadOffset(0));
            INode* mirror = mp->GetINode(kAMMirrorNode, 0);
            // An interactive edit with the partner selected: the host transforms the partner itself.
            if (mirror && !(interactive && mirror->Selected())) {
                RigControl* partner = FindRigControlOfNode(mirror);
                if (partner && partner != this && partner->pblock) {
                    if (usePos)
                        switch (mp->GetInt(kAMMirrorPosAxis, 0)) {
                        case 0:
                            NegateTMPosX(delta);
                            break;
                        case 1:
                            NegateTMPosY(delta);
                            break;
                        case 2:
                            NegateTMPosZ(delta);
                            break;
                        default:
                            break;
                        }
                    if (useRot) {
                        const int axis = mp->GetInt(kAMMirrorRotAxis, 0);
                        if (axis != 0)
                            NegateTMEulerX(delta);
                        if (axis != 1)
                            NegateTMEulerY(delta);
                        if (axis != 2)
                            NegateTMEulerZ(delta);
                    }
                    partner->pblock->SetValue(rc_offset_tm, 0, delta * partner->ReadOffset(0));
                }
            }
        }
    }
    pblock->SetValue(rc_offset_tm, 0, tm);
}

// ---------------------------------------------------------------- evaluation
const RigControl::EvalReads& RigControl::Reads()
{
    reads.block.Update(pblock, [this] {
        EvalReads& r = reads;
        r.offsetRead.Take(pblock, rc_offset_tm);
        r.figureRead.Take(pblock, rc_figure_mode);
        r.independentRead.Take(pblock, rc_independent_offset);
        r.straightRead.Take(pblock, rc_straight_scale);
        // Kept plain when no entry is read through the block at each time: the reads then answer without the block
        // and without the time.
        r.plain = r.offsetRead.IsKept() && r.figureRead.IsKept() && r.independentRead.IsKept() &&
                  r.straightRead.IsKept();
        if (r.plain) {
            r.offset = r.offsetRead.Value(pblock, 0, Matrix3());
            r.figureMode = r.figureRead.Value(pblock, 0, 0) != 0;
            r.independent = r.independentRead.Value(pblock, 0, 0) != 0;
            r.straight = r.straightRead.Value(pblock, 0, 0) != 0;
            if (r.independent && !r.figureMode) {
                Quat rot;
                DecomposeTMFast(r.offset, r.offsetPos, rot, r.offsetScale);
                const Matrix3 rotTM = QuatToTM(rot);
                for (int i = 0; i < 3; ++i)
                    r.offsetRotRows[i] = rotTM[i];
                r.offsetRotFlags = static_cast<std::uint8_t>(rotTM.GetIdentFlags());
                r.offsetStretchTurned = !r.offsetScale.q.IsIdentity();
                r.offsetStretch = r.offsetScale.s;
            }
        }
    });
    return reads;
}

namespace {
bool KeyframeTrackOf(Control* c, const Class_ID& bezier, const Class_ID& tcb)
{
    if (!c)
        return true;
    const Class_ID id = c->ClassID();
    return id == bezier || id == tcb;
}
}  // namespace

bool RigControl::SubsKeepable()
{
    // Whether the sub-controllers are of kinds whose changes move the stamp changes only when the stamp moves (a
    // new sub-controller or angle track moves it), so the answer is kept with it.
    const std::uint64_t stamp = TrackEditStamp();
    if (keptCover.stamp == stamp)
        return keptCover.keepable;
    bool ok = KeyframeTrackOf(position, BEZIER_POSITION_CLASS_ID, TCB_POSITION_CLASS_ID) &&
              KeyframeTrackOf(scale, BEZIER_SCALE_CLASS_ID, TCB_SCALE_CLASS_ID);
    if (ok && rotation) {
        auto* euler = rotation->ClassID() == Veltrik::kRotationXYZClassID ? dynamic_cast<RotationXYZ*>(rotation)
                                                                           : nullptr;
        ok = euler != nullptr;
        for (int k = 0; k < 3 && ok; ++k)
            ok = KeyframeTrackOf(k == 0 ? euler->GetXController() : k == 1 ? euler->GetYController() : euler->GetZController(),
                                 BEZIER_FLOAT_CLASS_ID, TCB_FLOAT_CLASS_ID);
    }
    keptCover.stamp = stamp;
    keptCover.keepable = ok;
    return ok;
}

bool RigControl::KeepSubs(TimeValue t)
{
    EvalReads& r = reads;
    r.subsKept = false;
    if (!SubsKeepable())
        return false;
    // In GetValue's order, each as its relative evaluation reads it.
    const std::uint64_t stamp = TrackEditStamp();
    Interval iv = FOREVER;
    if (position)
        position->GetValue(t, &r.subsPos, iv, CTRL_ABSOLUTE);
    if (rotation) {
        auto* euler = static_cast<RotationXYZ*>(rotation);
        if (!euler->AnglesAt(t, r.subsAngles, iv))
            return false;
        r.subsOrder = euler->GetOrder();
    }
    if (scale)
        scale->GetValue(t, &r.subsScale, iv, CTRL_ABSOLUTE);
    // A read that edited a track (none of these does) leaves nothing kept.
    if (TrackEditStamp() != stamp)
        return false;
    r.subsHasPos = position != nullptr;
    r.subsHasRot = rotation != nullptr;
    r.subsHasScale = scale != nullptr;
    r.subsStamp = stamp;
    r.subsValid = iv;
    r.subsKept = true;
    return true;
}

void RigControl::GetValue(TimeValue t, void* val, Interval& valid, GetSetMethod)
{
    if (!pblock || !val)
        return;
    Matrix3& m = *static_cast<Matrix3*>(val);
    const EvalReads& r = Reads();
    Matrix3 slowOffset;
    const Matrix3* off = &r.offset;
    bool figure = r.figureMode;
    bool independent = r.independent;
    bool straight = r.straight;
    if (!r.plain) {
        slowOffset = r.offsetRead.Value(pblock, 0, Matrix3());
        off = &slowOffset;
        figure = r.figureRead.Value(pblock, 0, 0) != 0;
        independent = r.independentRead.Value(pblock, 0, 0) != 0;
        straight = r.straightRead.Value(pblock, 0, 0) != 0;
    }
    if (figure) {
        m = Veltrik::Constraints::FiniteTM(*off * m);
        return;
    }
    // The independent offset's rotation and stretch matrices, from the kept reads or the offset's parts.
    Matrix3 offRot(0), offScale(0);
    if (independent) {
        if (r.plain) {
            m.PreTranslate(r.offsetPos);
            for (int i = 0; i < 3; ++i)
                offRot[i] = r.offsetRotRows[i];
            offRot.SetIdentFlags(r.offsetRotFlags);
            if (r.offsetStretchTurned)
                offScale = ScaleValueToTM(r.offsetScale);
            else
                offScale.SetScale(r.offsetStretch);
        } else {
            const OffsetParts& parts = SplitOffset(*off);
            offRot = parts.rotTM;
            offScale = parts.scaleTM;
            m.PreTranslate(parts.pos);
        }
    } else {
        m = *off * m;
    }
    // The sub-controllers' answers as kept while the tracks' stamp stays and t lies in their validity, else read
    // anew (and kept where they can be).
    const bool kept = (r.subsKept && r.subsStamp == TrackEditStamp() && r.subsValid.InInterval(t)) || KeepSubs(t);
    if (kept)
        valid &= r.subsValid;
    if (kept) {
        if (r.subsHasPos)
            m.PreTranslate(r.subsPos);
    } else if (position) {
        position->GetValue(t, &m, valid, CTRL_RELATIVE);
    }
    Point3 s1(1.0f, 1.0f, 1.0f);
    if (straight) {
        s1 = GetTMRowLengths(m);
        m.Orthogonalize();
    }
    if (independent)
        m = offRot * m;
    if (kept) {
        if (r.subsHasRot)
            m = RotationXYZ::AnglesMatrixOf(r.subsOrder, r.subsAngles) * m;
    } else if (rotation) {
        rotation->GetValue(t, &m, valid, CTRL_RELATIVE);
    }
    if (independent)
        m = offScale * m;
    if (kept) {
        if (r.subsHasScale) {
            // As the key-frame scale track applies its value.
            if (r.subsScale.q.IsIdentity())
                m.PreScale(r.subsScale.s, FALSE);
            else
                ApplyScaling(m, r.subsScale);
        }
    } else if (scale) {
        scale->GetValue(t, &m, valid, CTRL_RELATIVE);
    }
    if (straight) {
        const Point3 s2 = GetTMRowLengths(m);
        m.Orthogonalize();
        m.PreScale(Point3(s1.x * s2.x, s1.y * s2.y, s1.z * s2.z), FALSE);
    }
    // A parent already at the far end of the floats (a constraint held there) and an offset or a track of its own
    // overflow the product: it is held at the largest floats, as the constraints hold theirs.
    m = Veltrik::Constraints::FiniteTM(m);
}

namespace {

// The offset's rotation QuatToTM(OrthoMatrixToQuat(off)) and, for an independent offset, its stretch
// ScaleValueToTM(GetTMScaleValue(off)), as the writes take them apart. Both depend on the offset's rows alone, so
// the last ones are kept by the rows' bytes: the keys of one control, written one after the other, share an offset.
void OffsetPartsForSet(const Matrix3& off, bool independent, Matrix3& rotation, Matrix3& scale)
{
    static struct {
        float rows[12];
        bool known = false, hasScale = false;
        Matrix3 rotation, scale;
    } last;
    float rows[12];
    TMRowsToFloats(off, rows);
    if (!last.known || std::memcmp(rows, last.rows, sizeof rows) != 0) {
        std::memcpy(last.rows, rows, sizeof rows);
        last.rotation = QuatToTM(OrthoMatrixToQuat(off));
        last.known = true;
        last.hasScale = false;
    }
    if (independent && !last.hasScale) {
        last.scale = ScaleValueToTM(GetTMScaleValue(off));
        last.hasScale = true;
    }
    rotation = last.rotation;
    if (independent)
        scale = last.scale;
}

}  // namespace

void RigControl::SetValue(TimeValue t, void* val, int commit, GetSetMethod)
{
    if (!val || !pblock || GetLocked(true))
        return;
    const auto& packet = *static_cast<SetXFormPacket*>(val);
    const bool figure = ReadBool(rc_figure_mode);
    const bool independent = ReadBool(rc_independent_offset);
    const bool straight = ReadBool(rc_straight_scale);
    Matrix3 off = ReadOffset(t);
    int posAxis = -1;
    int rotAxis = -1;
    const bool mirror = GetMirrorAxes(t, posAxis, rotAxis);

    Matrix3 tmParent = packet.tmParent;
    auto prependOffset = [&] {
        if (independent)
            tmParent.PreTranslate(off.GetTrans());
        else
            tmParent = off * tmParent;
    };
    Matrix3 offsetRotation, offsetScale;
    OffsetPartsForSet(off, independent, offsetRotation, offsetScale);

    switch (packet.command) {
    case XFORM_MOVE: {
        if (!figure)
            prependOffset();
        Point3 p = packet.p;
        if (mirror && IsAxis(posAxis))
            p[posAxis] = -p[posAxis];
        Point3 lp = VectorTransform(packet.tmAxis * Inverse(tmParent), p);
        if (!figure) {
            if (position)
                position->SetValue(t, &lp, commit, CTRL_RELATIVE);
        } else {
            off.Translate(lp);
            StoreOffsetTM(off, true);
        }
        break;
    }
    case XFORM_ROTATE: {
        if (!figure) {
            prependOffset();
            if (independent)
                tmParent = offsetRotation * tmParent;
        }
        AngAxis aa = packet.aa;
        if (mirror && IsAxis(rotAxis))
            for (int k = 0; k < 3; ++k)
                if (k != rotAxis)
                    aa.axis[k] = -aa.axis[k];
        tmParent.Orthogonalize();
        aa.axis = NormalizedOr(VectorTransform(packet.tmAxis * Inverse(tmParent), aa.axis), aa.axis);
        if (!figure) {
            if (rotation)
                rotation->SetValue(t, &aa, commit, CTRL_RELATIVE);
        } else {
            const Quat q = OrthoMatrixToQuat(off) * Quat(aa);
            SetTMRotation(q, off);
            StoreOffsetTM(off, true);
        }
        break;
    }
    case XFORM_SCALE: {
        const Point3& p = packet.p;
        if (figure) {
            if (straight) {
                const Point3 s = GetTMRowLengths(off);
                ApplyScaleValue(ScaleValue(Point3(s.x * p.x, s.y * p.y, s.z * p.z)), off);
            } else {
                const Matrix3 m = packet.tmAxis * Inverse(tmParent);
                off = off * Inverse(m);
                off.Scale(p, FALSE);
                off = off * m;
            }
            StoreOffsetTM(off, true);
            break;
        }
        prependOffset();
        if (!scale)
            break;
        Interval iv = FOREVER;
        if (independent) {
            tmParent = offsetRotation * tmParent;
            if (rotation)
                rotation->GetValue(t, &tmParent, iv, CTRL_RELATIVE);
            tmParent = offsetScale * tmParent;
        } else if (rotation) {
            rotation->GetValue(t, &tmParent, iv, CTRL_RELATIVE);
        }
        ScaleValue sv(p);
        if (!straight)
            sv.q = OrthoMatrixToQuat(packet.tmAxis * Inverse(tmParent));
        scale->SetValue(t, &sv, commit, CTRL_RELATIVE);
        break;
    }
    case XFORM_SET: {
        if (figure) {
            SetOffsetTM(packet.tmAxis * Inverse(tmParent));
            break;
        }
        SetReads sr;
        sr.offset = off;
        sr.offsetRotation = offsetRotation;
        if (independent)
            sr.offsetScale = offsetScale;
        sr.independent = independent;
        sr.straight = straight;
        Point3 pos;
        Quat q;
        ScaleValue sv;
        PartsForSet(sr, packet, pos, q, sv);
        const ScaleValue exact = sv;
        PartsKeepingScale(t, sr, packet, exact, q, sv);
        if (position)
            position->SetValue(t, &pos, commit, CTRL_ABSOLUTE);
        if (rotation)
            rotation->SetValue(t, &q, commit, CTRL_ABSOLUTE);
        if (scale)
            scale->SetValue(t, &sv, commit, CTRL_ABSOLUTE);
        break;
    }
    default:
        break;
    }
}

void RigControl::PartsForSet(const SetReads& r, const SetXFormPacket& packet, Point3& pos, Quat& q, ScaleValue& sv)
{
    if (r.independent) {
        Matrix3 P = packet.tmParent;
        P.PreTranslate(r.offset.GetTrans());
        pos = (packet.tmAxis * Inverse(P)).GetTrans();
        P.PreTranslate(pos);
        P = r.offsetRotation * P;
        q = OrthoMatrixToQuat(packet.tmAxis * Inverse(P));
        P = QuatToTM(q) * P;
        P = r.offsetScale * P;
        sv = GetTMScaleValue(packet.tmAxis * Inverse(P));
    } else {
        DecomposeTM(packet.tmAxis * Inverse(r.offset * packet.tmParent), pos, q, sv);
    }
    if (r.straight)
        sv.q.Identity();
}

Matrix3 RigControl::LinearPartUnder(const SetReads& r, const SetXFormPacket& packet)
{
    Matrix3 under = r.independent ? packet.tmParent : r.offset * packet.tmParent;
    under.NoTrans();
    return under;
}

namespace {

// Whether the rows of m are perpendicular within 1e-5 of their lengths' product (a zero row is perpendicular to
// any): what a rotation write builds, the rotation's rows each with a length of its own.
bool PerpendicularRows(const Matrix3& m)
{
    const Point3 r[3] = {m.GetRow(0), m.GetRow(1), m.GetRow(2)};
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b) {
            const float d = DotProd(r[a], r[b]);
            const float tol = 1e-5f * r[a].Length() * r[b].Length();
            if (!(std::fabs(d) <= tol))
                return false;
        }
    return true;
}

}  // namespace

bool RigControl::MayKeepScale(const SetReads& r, const SetXFormPacket& packet)
{
    return !r.straight && PerpendicularRows(packet.tmAxis) && !UniformScaleTM(LinearPartUnder(r, packet));
}

namespace {

float LargestRowDifference(const Matrix3& a, const Matrix3& b)
{
    float d = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const Point3 e = a.GetRow(i) - b.GetRow(i);
        d = std::max({d, std::fabs(e.x), std::fabs(e.y), std::fabs(e.z)});
    }
    return d;
}

bool FiniteRows(const Matrix3& m)
{
    return IsFinite(m.GetRow(0)) && IsFinite(m.GetRow(1)) && IsFinite(m.GetRow(2));
}

}  // namespace

bool RigControl::PartsKeepingScale(TimeValue t, const SetReads& r, const SetXFormPacket& packet,
                                   const ScaleValue& exact, Quat& q, ScaleValue& sv)
{
    if (!rotation || !MayKeepScale(r, packet))
        return false;
    // A rotated child of a parent with unequal scale is sheared, and a rotation write (the node's own row lengths
    // along the rows of a new rotation) asks for a matrix without that shear: no rotation and own scale give it
    // exactly. Taking it apart exactly would move the shear into the own scale (and the node's children with it);
    // the write keeps the own scale instead and turns the node until its rotation is the packet's. A sheared matrix
    // (the node's own, moved or turned as a whole) is not one a rotation write builds: it is taken apart exactly.
    Interval iv = FOREVER;
    ScaleValue own(Point3(1.0f, 1.0f, 1.0f));
    if (scale)
        scale->GetValue(t, &own, iv, CTRL_ABSOLUTE);
    Quat now;
    rotation->GetValue(t, &now, iv, CTRL_ABSOLUTE);
    const Matrix3 ownTM = ScaleValueToTM(own);
    Matrix3 below = ownTM;
    if (r.independent)
        below = ownTM * r.offsetScale;
    const Matrix3 above = r.independent ? r.offsetRotation * LinearPartUnder(r, packet) : LinearPartUnder(r, packet);
    auto worldOf = [&](const Matrix3& rot) { return below * rot * above; };

    Matrix3 rot = QuatToTM(now);
    // A write that changes the row lengths sets a scale: the exact parts stand.
    const Point3 want = GetTMRowLengths(packet.tmAxis);
    const Point3 have = GetTMRowLengths(worldOf(rot));
    for (int i = 0; i < 3; ++i)
        if (!(std::fabs(want[i] - have[i]) <= 1e-5f * have[i]))
            return false;
    // The rotation wanted: that of the packet's polar decomposition, as scripts read a node's rotation.
    Point3 p;
    ScaleValue k;
    Quat wanted;
    DecomposeTM(packet.tmAxis, p, wanted, k);
    const Matrix3 target = QuatToTM(wanted);
    auto polarOf = [&](const Matrix3& r3) {
        Quat f;
        DecomposeTM(worldOf(r3), p, f, k);
        return QuatToTM(f);
    };
    // The node's own rotation within a few float roundings (its own rotation or position written back): the
    // tracks' rotation and scale stay as they are, so that writing them back again and again does not wander.
    if (LargestRowDifference(polarOf(rot), target) <= 1e-6f) {
        q = now;
        sv = own;
        return true;
    }
    // Exact parts that keep the own scale (the packet's matrix is one the tracks can give) stand.
    const Matrix3 exactTM = ScaleValueToTM(exact);
    const float largest = std::max({std::fabs(own.s.x), std::fabs(own.s.y), std::fabs(own.s.z)});
    if (LargestRowDifference(exactTM, ownTM) <= 1e-5f * largest)
        return false;

    // The rotation R with polar rotation of (below * R * above) equal to the packet's: R <- target * F^-1 * R, F
    // the polar rotation R gives now. Exact in one step where the stretch does not depend on R (one scale factor),
    // and contracting by the parent's unevenness otherwise.
    for (int i = 0; i < 40; ++i) {
        const Matrix3 fm = polarOf(rot);
        if (!FiniteRows(fm) || LargestRowDifference(fm, target) <= 2e-7f)
            break;
        Matrix3 next = target * Inverse(fm) * rot;
        next.Orthogonalize();
        if (!FiniteRows(next))
            return false;
        rot = next;
    }
    const Quat result = OrthoMatrixToQuat(rot);
    if (!FiniteQuat(result))
        return false;
    q = result;
    sv = own;
    return true;
}

// ---------------------------------------------------------------- runs of keys
namespace {

// A track whose run writer gives the keys of SetValue value after value in animate mode to the bit: the host's
// Bezier and TCB float, position and scale tracks (not the rotations: a TCB rotation's run is equal only within
// float rounding).
bool ExactRunTrack(Control* c)
{
    if (!c || !GetKeyRunInterface(c))
        return false;
    const Class_ID id = c->ClassID();
    return id == BEZIER_FLOAT_CLASS_ID || id == TCB_FLOAT_CLASS_ID || id == BEZIER_POSITION_CLASS_ID ||
           id == TCB_POSITION_CLASS_ID || id == BEZIER_SCALE_CLASS_ID || id == TCB_SCALE_CLASS_ID;
}

bool TrackLocked(Control* c)
{
    ILockedTrack* lt = GetLockedTrackInterface(c);
    return lt && lt->GetLocked(true);
}

// The angles RotationXYZ::SetValue writes for the rotations qs at the increasing times, one after the other in
// animate mode, computed before any of them is written: by track (X, Y, Z) in angles, at the times kept in keyed
// (a rotation that is not a number writes nothing). Each key's angles are the rotation's Euler angles nearest to
// the tracks' value at its time as the keys written before it leave them: at the first key, at an old key's time,
// or past an old last key, the value the tracks have now; past the key written before, with no old key after it,
// that key's angles (a constant out-of-range type after the keys). False where the value would be an
// interpolation reaching a key written before (an old key after the time, none at it), and for angle tracks that
// are not plain unlocked key-frame tracks, a locked controller or the key-reference switch: the caller then writes
// key by key.
bool RotationXYZRunAngles(RotationXYZ* rot, const std::vector<TimeValue>& times, const std::vector<Quat>& qs,
                          std::vector<TimeValue>& keyed, std::vector<float> angles[3])
{
    if (!rot || rot->Locked())
        return false;
    Control* tracks[3] = {rot->GetXController(), rot->GetYController(), rot->GetZController()};
    for (Control* c : tracks)
        if (!ExactRunTrack(c) || c->SuperClassID() != CTRL_FLOAT_CLASS_ID || TrackLocked(c))
            return false;
    const int order = rot->GetOrder();
    const bool repeated = order >= EULERTYPE_XYX;
    if (!repeated && GetCOREInterface()->GetKeyReferenceSwitch())
        return false;
    std::vector<TimeValue> old[3];
    bool constantAfter[3];
    for (int k = 0; k < 3; ++k) {
        const int n = tracks[k]->NumKeys();
        old[k].reserve(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            old[k].push_back(tracks[k]->GetKeyTime(i));
        if (!std::is_sorted(old[k].begin(), old[k].end()))
            std::sort(old[k].begin(), old[k].end());
        constantAfter[k] = !tracks[k]->ORTsEnabled() || tracks[k]->GetORT(ORT_AFTER) == ORT_CONSTANT;
    }
    int trackOf[3];
    for (int n = 0; n < 3; ++n)
        trackOf[n] = rot->TrackOfPosition(n);
    auto valueNow = [&](int k, TimeValue t) {
        float v = 0.0f;
        Interval iv = FOREVER;
        tracks[k]->GetValue(t, &v, iv, CTRL_ABSOLUTE);
        return v;
    };
    float last[3] = {0.0f, 0.0f, 0.0f};  // by position, the angles of the key written before
    // By track, where the old keys at or after the last time looked up start: the times increase, so the next
    // look-up starts there.
    size_t from[3] = {0, 0, 0};
    for (size_t i = 0; i < times.size(); ++i) {
        if (!FiniteQuat(qs[i]))
            continue;
        const TimeValue t = times[i];
        float e[3];
        if (repeated) {
            QuatToEuler(qs[i], e, order, false);
        } else {
            if (keyed.empty())
                rot->GetAngles(t, e);  // as SetValue reads them (its angles kept from the last read, if any)
            for (int n = 0; n < 3 && !keyed.empty(); ++n) {
                const int k = trackOf[n];
                const std::vector<TimeValue>& o = old[k];
                const auto after = std::lower_bound(o.begin() + static_cast<std::ptrdiff_t>(from[k]), o.end(), t);
                from[k] = static_cast<size_t>(after - o.begin());
                if (after != o.end() && *after == t) {
                    e[n] = valueNow(k, t);
                } else if (after == o.end()) {
                    if (!constantAfter[k])
                        return false;
                    const bool oldLast = after != o.begin() && *(after - 1) > keyed.back();
                    e[n] = oldLast ? valueNow(k, t) : last[n];
                } else {
                    return false;
                }
            }
            ContinuousQuatToEuler(qs[i], e, order);
        }
        for (int n = 0; n < 3; ++n)
            if (!std::isfinite(e[n]))
                return false;
        keyed.push_back(t);
        for (int n = 0; n < 3; ++n) {
            angles[trackOf[n]].push_back(e[n]);
            last[n] = e[n];
        }
    }
    return true;
}

}  // namespace

bool RigControl::SetKeyRun(const TimeValue* times, const void* values, int count)
{
    if (count < 0 || (count > 0 && (!times || !values)))
        return false;
    for (int i = 1; i < count; ++i)
        if (times[i] <= times[i - 1])
            return false;
    if (count == 0 || !pblock || GetLocked(true))
        return true;
    const auto* packets = static_cast<const SetXFormPacket*>(values);
    OrvaneSDK::AnimateScope animate(true);
    auto keyByKey = [&] {
        for (int i = 0; i < count; ++i) {
            SetXFormPacket p = packets[i];
            SetValue(times[i], &p, 1, CTRL_ABSOLUTE);
        }
        return true;
    };
    for (int i = 0; i < count; ++i)
        if (packets[i].command != XFORM_SET)
            return keyByKey();
    // The block's values as SetValue reads them at every key: kept plain, they do not depend on the time.
    const EvalReads& r = Reads();
    if (!r.plain || r.figureMode)
        return keyByKey();
    // The offset as SetValue reads it (the same matrix at any time, its flags included).
    const SetReads sr = PlainSetReads(r, times[0]);
    // A key that may keep the own scale reads the tracks as the keys before it left them.
    for (int i = 0; i < count; ++i)
        if (MayKeepScale(sr, packets[i]))
            return keyByKey();

    const size_t n = static_cast<size_t>(count);
    std::vector<TimeValue> kt(times, times + n);
    std::vector<Point3> pos(n);
    std::vector<Quat> rot(n);
    std::vector<ScaleValue> scl(n);
    for (size_t i = 0; i < n; ++i)
        PartsForSet(sr, packets[i], pos[i], rot[i], scl[i]);
    WritePartsRun(kt, pos, rot, scl);
    return true;
}

RigControl::SetReads RigControl::PlainSetReads(const EvalReads& r, TimeValue t)
{
    SetReads sr;
    sr.offset = ReadOffset(t);
    OffsetPartsForSet(sr.offset, r.independent, sr.offsetRotation, sr.offsetScale);
    sr.independent = r.independent;
    sr.straight = r.straight;
    return sr;
}

void RigControl::WritePartsKeyByKey(const std::vector<TimeValue>& kt, const std::vector<Point3>& pos,
                                    const std::vector<Quat>& rot, const std::vector<ScaleValue>& scl)
{
    for (size_t i = 0; i < kt.size(); ++i) {
        if (position)
            position->SetValue(kt[i], const_cast<Point3*>(&pos[i]), 1, CTRL_ABSOLUTE);
        if (rotation)
            rotation->SetValue(kt[i], const_cast<Quat*>(&rot[i]), 1, CTRL_ABSOLUTE);
        if (scale)
            scale->SetValue(kt[i], const_cast<ScaleValue*>(&scl[i]), 1, CTRL_ABSOLUTE);
    }
}

void RigControl::WritePartsRun(const std::vector<TimeValue>& kt, const std::vector<Point3>& pos,
                               const std::vector<Quat>& rot, const std::vector<ScaleValue>& scl)
{
    const size_t n = kt.size();
    const int count = static_cast<int>(n);
    bool finite = true;
    for (size_t i = 0; i < n && finite; ++i)
        finite = std::isfinite(pos[i].x) && std::isfinite(pos[i].y) && std::isfinite(pos[i].z) &&
                 FiniteQuat(rot[i]) && std::isfinite(scl[i].s.x) && std::isfinite(scl[i].s.y) &&
                 std::isfinite(scl[i].s.z) && FiniteQuat(scl[i].q);

    // The tracks take runs when every one of them gives the keys of its SetValue; otherwise key after key, the
    // parts taken apart above (the sub-controllers then see their writes in SetValue's order).
    auto* euler = rotation && rotation->ClassID() == Veltrik::kRotationXYZClassID ? dynamic_cast<RotationXYZ*>(rotation)
                                                                                   : nullptr;
    std::vector<TimeValue> rotTimes;
    std::vector<float> angles[3];
    // Parts that are not numbers go key by key: a track takes what is finite of them as its SetValue does.
    const bool runs = finite && (!position || ExactRunTrack(position)) && (!scale || ExactRunTrack(scale)) &&
                      (!rotation || (euler && RotationXYZRunAngles(euler, kt, rot, rotTimes, angles)));
    if (!runs) {
        WritePartsKeyByKey(kt, pos, rot, scl);
        return;
    }
    if (position)
        GetKeyRunInterface(position)->SetKeyRun(kt.data(), pos.data(), count);
    if (euler) {
        Control* tracks[3] = {euler->GetXController(), euler->GetYController(), euler->GetZController()};
        for (int k = 0; k < 3; ++k)
            GetKeyRunInterface(tracks[k])->SetKeyRun(rotTimes.data(), angles[k].data(),
                                                     static_cast<int>(rotTimes.size()));
        // The controller keeps the angles it read last; its tracks' change messages may be off (a load).
        PartID part = PART_ALL;
        euler->NotifyRefChanged(FOREVER, tracks[0], part, REFMSG_CHANGE, FALSE);
    }
    if (scale)
        GetKeyRunInterface(scale)->SetKeyRun(kt.data(), scl.data(), count);
}

bool RigControl::SetRotationKeys(const TimeValue* times, const RotationKey* keys, int count, bool asRun)
{
    if (count < 0 || (count > 0 && (!times || !keys)) || !pblock)
        return false;
    if (asRun)
        for (int i = 1; i < count; ++i)
            if (times[i] <= times[i - 1])
                return false;
    for (int i = 0; i < count; ++i)
        if (!keys[i].rigid && keys[i].packet.command != XFORM_SET)
            return false;
    if (GetLocked(true))
        return true;
    // The block's values as SetValue and SetKeyRun read them: kept plain, they do not depend on the time.
    const EvalReads& r = Reads();
    if (!r.plain || r.figureMode)
        return false;
    if ((position && !ExactRunTrack(position)) || (scale && !ExactRunTrack(scale)) ||
        (rotation && rotation->ClassID() != Veltrik::kRotationXYZClassID))
        return false;
    const SetReads sr = PlainSetReads(r, count > 0 ? times[0] : 0);
    // A rigid offset's translation, applied on either side of the tracks, moves nothing the tracks take, and its
    // rotation comes out of the packets' rotation as a whole.
    const bool rigidOffset = RigidTM(sr.offset);
    const Quat offInverse = OrthoMatrixToQuat(sr.offset).Inverse();

    // A packet that may keep the own scale takes its parts from what the keys before it wrote (PartsKeepingScale):
    // packets alone are then written as SetValue writes them, one after the other; among rigid keys, whose parts
    // are all taken first, not at all.
    bool anyRigid = false, keepScale = false;
    for (int i = 0; i < count; ++i) {
        if (keys[i].rigid)
            anyRigid = true;
        else if (MayKeepScale(sr, keys[i].packet))
            keepScale = true;
    }
    if (keepScale) {
        if (anyRigid)
            return false;
        auto write = [&] {
            for (int i = 0; i < count; ++i) {
                SetXFormPacket p = keys[i].packet;
                SetValue(times[i], &p, 1, CTRL_ABSOLUTE);
            }
        };
        if (asRun) {
            OrvaneSDK::AnimateScope animate(true);
            write();
        } else {
            write();
        }
        return true;
    }

    const size_t n = static_cast<size_t>(count);
    std::vector<TimeValue> kt(times, times + n);
    std::vector<Point3> pos(n);
    std::vector<Quat> rot(n);
    std::vector<ScaleValue> scl(n);
    // The packets' parts are arithmetic alone, taken once the rigid keys have read their tracks.
    bool packets = false;
    for (size_t i = 0; i < n; ++i) {
        const RotationKey& key = keys[i];
        if (!key.rigid) {
            packets = true;
            continue;
        }
        if (!rigidOffset)
            return false;
        Interval iv = FOREVER;
        if (position)
            position->GetValue(kt[i], &pos[i], iv, CTRL_ABSOLUTE);
        if (scale) {
            scale->GetValue(kt[i], &scl[i], iv, CTRL_ABSOLUTE);
            // The stretch's axes matter only for unequal factors: a uniform scale, whatever its axes, commutes
            // with the rotation.
            const Point3& k = scl[i].s;
            const float tol = 1e-5f * std::max({std::fabs(k.x), std::fabs(k.y), std::fabs(k.z)});
            if (!scl[i].q.IsIdentity() &&
                !(std::fabs(k.x - k.y) <= tol && std::fabs(k.y - k.z) <= tol && std::fabs(k.x - k.z) <= tol))
                return false;
        }
        if (r.straight)
            scl[i].q.Identity();
        // The rotation of the rows; rows not quite perpendicular (a file's rounding) are orthogonalized.
        Point3 mp;
        ScaleValue ms;
        Quat mq;
        const Matrix3& m = key.rotation;
        if (!DecomposeTMSimple(m, mp, mq, ms)) {
            if (!(DotProd(CrossProd(m.GetRow(0), m.GetRow(1)), m.GetRow(2)) > 0.0f))
                return false;
            mq = OrthoMatrixToQuat(m);
        }
        rot[i] = mq * offInverse;
    }
    if (packets)
        for (size_t i = 0; i < n; ++i)
            if (!keys[i].rigid)
                PartsForSet(sr, keys[i].packet, pos[i], rot[i], scl[i]);
    if (!asRun) {
        WritePartsKeyByKey(kt, pos, rot, scl);
        return true;
    }
    OrvaneSDK::AnimateScope animate(true);
    WritePartsRun(kt, pos, rot, scl);
    return true;
}

BOOL RigControl::ChangeParents(TimeValue t, const Matrix3&, const Matrix3& newP, const Matrix3& tm)
{
    SetXFormPacket packet(tm, newP);
    SetValue(t, &packet, TRUE, CTRL_RELATIVE);
    return TRUE;
}

Control* RigControl::GetRotationController()
{
    if (IsGimbalProxyRequested() && pblock) {
        if (ReadBool(rc_figure_mode))
            return nullptr;
        return GetGimbalRotationProxy(ReadOffset(0), rotation, true, CurrentTime());
    }
    return rotation;
}

void RigControl::Copy(Control* from)
{
    if (!from || from == this)
        return;
    const TimeValue t = CurrentTime();
    Matrix3 m;
    Interval iv = FOREVER;
    from->GetValue(t, &m, iv, CTRL_RELATIVE);
    Point3 pos;
    Quat q;
    ScaleValue sv;
    DecomposeTM(m, pos, q, sv);
    if (position)
        position->SetValue(t, &pos, TRUE, CTRL_ABSOLUTE);
    if (rotation)
        rotation->SetValue(t, &q, TRUE, CTRL_ABSOLUTE);
    if (scale)
        scale->SetValue(t, &sv, TRUE, CTRL_ABSOLUTE);
    if (ILockedTrack* lt = GetLockedTrackInterface(from))
        mLocked = lt->GetLocked(false);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

int RigControl::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    if (!pblock)
        return 0;
    if (!vpt || !ReadBool(rc_figure_mode))
        return 1;
    INode* node = inode ? inode : Veltrik::FindNodeOfTMControllerLocal(this);
    if (!node || !node->Selected())
        return 1;
    GraphicsWindow* gw = vpt->getGW();
    if (!gw)
        return 1;
    gw->setTransform(Matrix3());
    gw->setColor(TEXT_COLOR, 1.0f, 1.0f, 0.0f);
    const COLORREF c = GetUIColor(COLOR_SELECTION);
    gw->setColor(LINE_COLOR, static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                 static_cast<float>((c >> 16) & 0xFF) / 255.0f);
    Point3 at(static_cast<float>(static_cast<int>(static_cast<float>(gw->getWinSizeX()) * 0.5f)),
              static_cast<float>(static_cast<int>(static_cast<float>(gw->getWinSizeY()) * 0.95f)), 0.0f);
    if (const MCHAR* text = GetString(757))
        gw->wText(&at, text);
    return 1;
}

// ---------------------------------------------------------------- the Motion panel
void RigControl::BeginEditParams(IObjParam* newIp, ULONG flags, Animatable* prev)
{
    if (GetLocked(true) || !(flags & BEGIN_EDIT_MOTION))
        return;
    if (!newIp)
        newIp = GetCOREObjParam();
    if (ip)
        EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
    ip = newIp;
    editFlags = flags;
    GetRigControlDesc()->BeginEditParams(ip, this, flags, prev);
    if (Control* sub = SubOfIndex(this, editedSubIndex)) {
        sub->BeginEditParams(ip, flags, prev);
        SetEditedSub(sub);
    }
    ip->RegisterTimeChangeCallback(this);
}

void RigControl::EndEditParams(IObjParam* endIp, ULONG flags, Animatable* next)
{
    if (!ip)
        return;
    IObjParam* was = ip;
    if (!endIp)
        endIp = was;
    GetRigControlDesc()->EndEditParams(endIp, this, flags | END_EDIT_REMOVEUI, next);
    ip = nullptr;
    editFlags = 0;
    transformRollup = nullptr;
    offsetRollup = nullptr;
    rigRollup = nullptr;
    if (Control* sub = LiveEditedSub())
        sub->EndEditParams(endIp, flags, next);
    SetEditedSub(nullptr);
    was->UnRegisterTimeChangeCallback(this);
}

void RigControl::ShowSubControllerUI()
{
    if (!ip)
        return;
    if (Control* sub = LiveEditedSub())
        sub->EndEditParams(ip, END_EDIT_REMOVEUI, nullptr);
    SetEditedSub(nullptr);
    if (Control* sub = SubOfIndex(this, editedSubIndex)) {
        sub->BeginEditParams(ip, editFlags, nullptr);
        SetEditedSub(sub);
    }
    RefreshRollups();
}

Control* RigControl::LiveEditedSub()
{
    if (editedSub && !(editedSubToken && *editedSubToken))
        SetEditedSub(nullptr);
    return editedSub;
}

void RigControl::SetEditedSub(Control* c)
{
    editedSub = c;
    editedSubToken = c ? c->LifeToken() : nullptr;
}

void RigControl::RefreshTransformRollup()
{
    if (transformRollup)
        transformRollup->Refresh();
}

void RigControl::RefreshOffsetRollup()
{
    if (offsetRollup)
        offsetRollup->Refresh();
}

void RigControl::RefreshRigRollup()
{
    if (rigRollup)
        rigRollup->Refresh();
}

void RigControl::RefreshRollups()
{
    RefreshRigRollup();
    RefreshTransformRollup();
    RefreshOffsetRollup();
}

// ---------------------------------------------------------------- edits from the rollups
void RigControl::SetTransformComponent(RigControl* rc, int component, float value, bool offsetMode, TimeValue t)
{
    if (!rc || component < 0 || component > 8)
        return;
    float v = value;
    if (component >= 3 && component <= 5)
        v = value * 0.017453292f;
    else if (component >= 6)
        v = value * 0.01f;
    const int axis = component % 3;

    if (!offsetMode) {
        Point3 pos(0.0f, 0.0f, 0.0f);
        Quat q(0.0f, 0.0f, 0.0f, 1.0f);
        ScaleValue sv(Point3(0.0f, 0.0f, 0.0f));
        Interval iv = FOREVER;
        if (rc->position)
            rc->position->GetValue(t, &pos, iv, CTRL_ABSOLUTE);
        if (rc->rotation)
            rc->rotation->GetValue(t, &q, iv, CTRL_ABSOLUTE);
        if (rc->scale)
            rc->scale->GetValue(t, &sv, iv, CTRL_ABSOLUTE);
        if (component < 3) {
            pos[axis] = v;
            if (rc->position)
                rc->position->SetValue(t, &pos, TRUE, CTRL_ABSOLUTE);
        } else if (component < 6) {
            float angles[3];
            QuatToEuler(q, angles, EULERTYPE_XYZ);
            angles[axis] = v;
            EulerToQuat(angles, q, EULERTYPE_XYZ);
            if (rc->rotation)
                rc->rotation->SetValue(t, &q, TRUE, CTRL_ABSOLUTE);
        } else {
            sv.s[axis] = v;
            if (rc->scale)
                rc->scale->SetValue(t, &sv, TRUE, CTRL_ABSOLUTE);
        }
        return;
    }

    if (!rc->pblock)
        return;
    Point3 pos;
    Quat q;
    ScaleValue sv;
    DecomposeTM(rc->ReadOffset(t), pos, q, sv);
    float angles[3];
    QuatToEuler(q, angles, EULERTYPE_XYZ);
    if (component < 3)
        pos[axis] = v;
    else if (component < 6)
        angles[axis] = v;
    else
        sv.s[axis] = v;
    EulerToQuat(angles, q, EULERTYPE_XYZ);
    Matrix3 tm;
    ComposeTM(pos, q, sv, tm);
    rc->SetOffsetTM(tm);
}
