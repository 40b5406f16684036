// The control helper object: descriptor, parameter block, published interface, references, the saved face
// selection, cloning, change notification, bounding boxes, creation and drawing. The sub-objects (gizmo and
// selector) are in controlhelpersubobj.cpp, the rollups in controlhelperrollups.cpp.
#include "helpers/controlhelper.h"
#include "helpers/selectorshared.h"

#include "helperdisplay.h"
#include "helpers/controlhelperrollups.h"
#include "keyhelpers.h"
#include "maths.h"
#include "registry.h"
#include "stringtable.h"
#include "veltrikinterface.h"

#include <orvane/classdesc.h>
#include <orvane/control.h>
#include <orvane/core.h>
#include <orvane/hold.h>
#include <orvane/iosave.h>
#include <orvane/node.h>
#include <orvane/paramblock.h>

#include <QWidget>

#include <cstdlib>
#include <vector>

namespace {

// ---------------------------------------------------------------- descriptor
class ControlHelperClassDesc : public Veltrik::RegistryClassDesc {
public:
    // Turns one parameter block and a watched selector node into a drawn control shape with its
    // boxes. Shape values are read from the block anew for each box and draw request, while the
    // selector's polygon selection lives on the object and its meshes are rebuilt after dirty
    // flags are set. Changes arrive on two paths, NotifyRefChanged for the block and SetWeakNode
    // or OnWeakRefMessage for the selector node, and lead to dirty flags, notifications or rollup
    // refreshes. Drawing, box and notification code has to cope with a missing block.
    ControlHelperClassDesc() : RegistryClassDesc(15) {}
    Animatable* Create(BOOL loading) override { return new ControlHelper(loading); }
    QWidget* CreateQtWidget(ReferenceMaker& owner, IParamBlock2& paramBlock, MapID paramMapID, MSTR& rollupTitle,
                            int& rollupFlags, int& rollupCategory) override
    {
        auto* helper = dynamic_cast<ControlHelper*>(&owner);
        if (!helper)
            return nullptr;
        return CreateControlHelperRollup(helper, &paramBlock, paramMapID, rollupTitle);
    }
};

// ---------------------------------------------------------------- parameter block
ControlHelperAccessor theTypeAccessor;

// theTypeAccessor is defined above because objects of one source file are initialised from top to
// bottom and this block takes its address. The descriptor comes from a function with a local
// static, which is ready whenever it is first asked for.
ParamBlockDesc2 controlHelperPB(AddControlShapeParams(
    PBBuilder(0, L"params", 0, GetControlHelperDesc(), P_AUTO_CONSTRUCT | P_AUTO_UI_QT | P_MULTIMAP)
        .RefNo(0)
        .Strings([](int id) { return GetString(static_cast<UINT>(id)); })
        .Map(kControlHelperParamsMap, 42)
        .Map(kControlHelperSelectorMap, 324),
    kControlHelperSelectorMap, &theTypeAccessor));

// ---------------------------------------------------------------- published interface
FPInterfaceDesc& ControlHelperInterfaceDesc()
{
    static FPInterfaceDesc desc(GizmoSelectorInterface(CONTROLHELPER_INTERFACE, GetControlHelperDesc()));
    static bool filled = false;
    if (!filled) {
        filled = true;
        FillShapeTypeEnum(desc);
    }
    return desc;
}

// Built with the library, so that scripts find the interface on every helper.
FPInterfaceDesc& theControlHelperInterface = ControlHelperInterfaceDesc();

bool GetBool(IParamBlock2* pb, ParamID id, TimeValue t) { return pb && pb->GetInt(id, t) != 0; }

}  // namespace

ClassDesc2* GetControlHelperDesc()
{
    static ControlHelperClassDesc desc;
    return &desc;
}

ParamBlockDesc2* GetControlHelperParamBlockDesc() { return &controlHelperPB; }
FPInterfaceDesc* GetControlHelperInterfaceDesc() { return &ControlHelperInterfaceDesc(); }

CreateMouseCallBack* Veltrik::GetHelperCreateCallBack(ReferenceTarget* obj)
{
    ObjectCreateCallBack& cb = GetObjectCreateCallBack();
    cb.SetObject(obj);
    return &cb;
}

// ================================================================ IControlHelper dispatch
FPInterfaceDesc* IControlHelper::GetDesc() { return &ControlHelperInterfaceDesc(); }

// ================================================================ construction and identity
GizmoEditModes ControlHelper::modes;

ControlHelper::ControlHelper(BOOL loading)
{
    // When loading, no default block is made here; pblock stays unset until the block arrives as
    // reference 0.
    if (!loading)
        GetControlHelperDesc()->MakeAutoParamBlocks(this);
}

ControlHelper::~ControlHelper()
{
    // The rollups outlive nothing they point at.
    if (rollup)
        rollup->DetachOwner();
    if (selectorRollup)
        selectorRollup->DetachOwner();
    // Released after both rollups are detached, so neither can reach a helper that has already
    // lost its block.
    DeleteAllRefsFromMe();
}

BaseInterface* ControlHelper::GetInterface(Interface_ID id)
{
    if (id == CONTROLHELPER_INTERFACE || id == FPINTERFACE_ID || id == FPMIXININTERFACE_ID)
        return static_cast<IControlHelper*>(this);
    if (id == FPINTERFACEDESC_ID)
        return IControlHelper::GetDesc();
    return IControlHelper::GetInterface(id);
}

void* ControlHelper::GetInterface(ULONG id)
{
    if (void* w = WeakRefInterface(id))
        return w;
    return HelperObject::GetInterface(id);
}

void ControlHelper::GetClassName(WStr& s)
{
    const MCHAR* text = GetString(172);
    s = text ? text : L"";
}

WStr ControlHelper::SubAnimName(int)
{
    const MCHAR* text = GetString(42);
    return WStr(text ? text : L"");
}

const MCHAR* ControlHelper::GetObjectName() { return GetString(172); }

void ControlHelper::InitNodeName(MSTR& s)
{
    const MCHAR* text = GetString(600);
    s = text ? text : L"ControlHelper";
}

CreateMouseCallBack* ControlHelper::GetCreateMouseCallBack() { return Veltrik::GetHelperCreateCallBack(this); }

// ================================================================ files and cloning
IOResult ControlHelper::Save(ISave* isave)
{
    isave->BeginChunk(kControlHelperFaceSelChunk);
    const IOResult r = selectorFaceSel.Save(isave);
    isave->EndChunk();
    return r == IO_OK ? IO_OK : r;
}

IOResult ControlHelper::Load(ILoad* iload)
{
    IOResult r;
    // Chunks with other ids are opened and closed unread, which skips them. The loop ends on the
    // first result that is not IO_OK; IO_END is the normal end and becomes IO_OK below.
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kControlHelperFaceSelChunk) {
            // Read into a local first, so a failed load leaves the current selection as it was.
            BitArray sel;
            const IOResult lr = sel.Load(iload);
            if (lr != IO_OK) {
                iload->CloseChunk();
                return lr;
            }
            selectorFaceSel = sel;
        }
        iload->CloseChunk();
    }
    return r == IO_END ? IO_OK : r;
}

RefTargetHandle ControlHelper::Clone(RemapDir& remap)
{
    // The constructor gives the clone a default block, which ReplaceReference then swaps for the
    // cloned one.
    auto* clone = new ControlHelper(FALSE);
    clone->ReplaceReference(0, remap.CloneRef(pblock));
    // The clone watches the same selector node (or its clone), but chooses its own polygons: it starts with none,
    // so it neither draws nor picks the polygons of this helper.
    CloneWeakRefs(clone, remap);
    BaseClone(this, clone, remap);
    return clone;
}

// ================================================================ notifications
RefResult ControlHelper::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message,
                                          BOOL)
{
    if (!pblock || message != REFMSG_CHANGE || hTarget != pblock)
        return REF_SUCCEED;
    // The block remembers the parameter that changed last. The first four cases refresh the
    // rollups, while the push value affects the selector mesh and marks it for a rebuild.
    switch (pblock->LastNotifyParamID()) {
    case ch_type:
    case ch_uniform:
    case ch_selector_active:
    case ch_selector_use_wire_color:
        UpdateRollups();
        break;
    case ch_selector_push_value:
        selectorMeshDirty = 1;
        break;
    default:
        break;
    }
    return REF_SUCCEED;
}

void ControlHelper::SetWeakNode(INode* node, ParamID id, int tabIndex)
{
    // The base stores the node first, so the button refreshed next can read the new one. That
    // refresh also runs during undo and redo, which the restoring test below would cut off.
    WeakRefOwner::SetWeakNode(node, id, tabIndex);
    if (id == ch_selector_node && selectorRollup)
        selectorRollup->UpdateNodeButton();
    // The rest would record a new step and clear the selection while undo or redo is putting state
    // back.
    if (IsHoldRestoring())
        return;
    // The selection is recorded before it is emptied, so undo can return it. It is emptied because
    // its polygon numbers belong to the previous node's mesh.
    Faces().Hold();
    selectorFaceSel.SetSize(0);
    selectorMeshDirty = 1;
    selectorPickMeshDirty = 1;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    UpdateRollups();
}

RefResult ControlHelper::OnWeakRefMessage(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                                          RefMessage message, bool propagate)
{
    if (!pblock)
        return REF_STOP;
    if (message == REFMSG_WEAKREF_TARGET_DELETED) {
        // The selector node goes: the caches are built again for whatever the entry holds next (nothing, or the
        // node brought back by undo).
        selectorMeshDirty = 1;
        selectorPickMeshDirty = 1;
        return REF_SUCCEED;
    }
    // Changes to topology, geometry or transform alter the selector mesh; a change to none of
    // these passes without a rebuild or a notice to dependents.
    if (target && target == GetSelectorNode() && message == REFMSG_CHANGE &&
        (partID & (PART_TOPO | PART_GEOM | PART_TM))) {
        selectorMeshDirty = 1;
        NotifyDependents(changeInt, partID, REFMSG_CHANGE, NOTIFY_ALL, propagate ? TRUE : FALSE, target);
    }
    return REF_SUCCEED;
}

// ================================================================ IControlHelper
void ControlHelper::SetSelectorFaceSel(BitArray sel)
{
    Faces().Set(sel, GetString(607));
}

void ControlHelperAccessor::Set(PB2Value&, ReferenceMaker* owner, ParamID id, int, TimeValue t)
{
    auto* helper = dynamic_cast<ControlHelper*>(owner);
    // The rollup shows the current type, so it has to follow when the value is set from outside
    // it. The redraw below happens for any parameter that uses this accessor.
    if (helper && id == ch_type && helper->rollup)
        helper->rollup->SelectCurrentType();
    if (Interface* core = GetCOREInterface())
        core->RedrawViews(t, REDRAW_NORMAL);
}

// ================================================================ shape values, matrix and boxes
ControlShapeParams ControlHelper::ReadShapeParams(TimeValue t)
{
    ControlShapeParams params;
    ReadControlShapeParams(pblock, t, params);
    return params;
}

ControlShapeDrawState ControlHelper::GetDrawState(TimeValue t, INode* node)
{
    // The IK/FK part is added to the node's plain state. A joint control gives a display weight,
    // and a blend too if it has a chain; a chain control gives the blend alone; any other
    // controller leaves the state unchanged.
    ControlShapeDrawState state = GetControlShapeDrawState(t, node);
    Control* ctrl = node ? node->GetTMController() : nullptr;
    if (!ctrl)
        return state;
    Interval iv = FOREVER;
    if (ctrl->ClassID() == kIKFKControlClassID) {
        state.drivenByIKFKControl = true;
        state.ikfkDisplayWeight = Veltrik::IKFKServices::GetHelperDisplayWeight(ctrl, t);
        if (Control* chain = Veltrik::IKFKServices::GetChain(ctrl)) {
            state.hasIKFKChain = true;
            state.ikfkBlend = Veltrik::IKFKServices::GetIKFKBlend(chain, t, iv);
        }
    } else if (ctrl->ClassID() == kIKFKChainClassID) {
        state.hasIKFKChain = true;
        state.ikfkBlend = Veltrik::IKFKServices::GetIKFKBlend(ctrl, t, iv);
    }
    return state;
}

// objTM is an in-out argument: the bounding box methods pass a copy of the object transform and go
// on to use it as the shape transform. Without a block it is left alone and the identity is
// returned.
Matrix3 ControlHelper::GetShapeTM(TimeValue t, Matrix3& objTM, ViewExp* vpt)
{
    if (!pblock)
        return Matrix3(1);
    const ControlShapeParams params = ReadShapeParams(t);
    return GetControlShapeTM(params, objTM, vpt ? vpt->getGW() : nullptr);
}

Box3 ControlHelper::GetShapeBox(TimeValue t)
{
    if (!pblock)
        return Box3();
    return GetControlShapeBox(ReadShapeParams(t));
}

namespace {

// True when the node's helper is drawn as a point: driven by an IK/FK joint control whose display weight is below 0.1.
bool HiddenByIKFKWeight(INode* node, TimeValue t)
{
    Control* ctrl = node ? node->GetTMController() : nullptr;
    return ctrl && ctrl->ClassID() == kIKFKControlClassID &&
           Veltrik::IKFKServices::GetHelperDisplayWeight(ctrl, t) < 0.1f;
}

}  // namespace

void ControlHelper::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    box.Init();
    if (!pblock)
        return;
    const Matrix3 objTM = inode ? inode->GetObjectTM(t) : Matrix3(1);
    const Matrix3 inv = Inverse(objTM);
    Matrix3 shapeTM = objTM;
    GetShapeTM(t, shapeTM, vpt);
    // This return comes before the selector is added, so the box stays empty even with an active
    // selector.
    if (HiddenByIKFKWeight(inode, t))
        return;
    // The flag is read at time 0, as in GetWorldBoundBox and Display, so boxes and drawing agree
    // on it. The selector box is in world space and has to be brought back by the inverse.
    if (GetBool(pblock, ch_selector_active, 0))
        box += GetSelectorBox(t) * inv;
    // Goes from the shape's frame to world, then into the node's frame, which leaves the shape's
    // placement relative to the node.
    box += (GetShapeBox(t) * shapeTM) * inv;
    // The offset line reaches the node's pivot, which is the origin in this frame;
    // GetWorldBoundBox adds the same point as the transform's translation.
    if (GetBool(pblock, ch_offset_line, t))
        box += Point3(0.0f, 0.0f, 0.0f);
}

void ControlHelper::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box)
{
    box.Init();
    if (!pblock)
        return;
    const Matrix3 objTM = inode ? inode->GetObjectTM(t) : Matrix3(1);
    Matrix3 shapeTM = objTM;
    GetShapeTM(t, shapeTM, vpt);
    if (HiddenByIKFKWeight(inode, t))
        return;
    if (GetBool(pblock, ch_selector_active, 0))
        box += GetSelectorBox(t);
    box += GetShapeBox(t) * shapeTM;
    if (GetBool(pblock, ch_offset_line, t))
        box += objTM.GetTrans();
}

void ControlHelper::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box, ModContext*)
{
    GetWorldBoundBox(t, inode, vpt, box);
}

void ControlHelper::GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm, BOOL)
{
    // At level 1 the box covers the shape, placed by tm; otherwise it is the selector's world box
    // and tm is not applied. The copy m keeps the caller's matrix from being changed by
    // GetShapeTM.
    if (subObjectLevel == 1) {
        Matrix3 m = tm ? *tm : Matrix3(1);
        const Matrix3 shapeTM = GetShapeTM(t, m, nullptr);
        box = GetShapeBox(t) * shapeTM;
        return;
    }
    box = GetSelectorBox(t);
}

// ================================================================ drawing
int ControlHelper::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags)
{
    if (!pblock || !vpt || !vpt->IsAlive())
        return 0;
    GraphicsWindow* gw = vpt->getGW();
    const ControlShapeParams params = ReadShapeParams(t);
    const ControlShapeDrawState state = GetDrawState(t, inode);
    int result = 0;
    // An unknown type draws no shape, but the selector and marker below can still be drawn; the
    // result tells about the shape alone.
    if (IsControlShapeType(params.type))
        result = DrawControlShape(gw, params, state, flags);
    if (GetBool(pblock, ch_selector_active, 0))
        DrawSelector(t, inode, vpt, flags);
    if (subObjectLevel == 1)
        DrawControlShapeGizmoMarker(gw, state.objectTM);
    return result;
}

void ControlHelper::UpdateRollups()
{
    if (!pblock)
        return;
    Interface* core = GetCOREInterface();
    // Without a host interface the rollups show the values of time 0. Either rollup may be absent,
    // hence the separate tests.
    const TimeValue t = core ? core->GetTime() : 0;
    if (rollup)
        rollup->UpdateUI(t);
    if (selectorRollup)
        selectorRollup->UpdateUI(t);
}
